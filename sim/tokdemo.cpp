// SPDX-License-Identifier: Apache-2.0
// Demo: lists the tokens present through the token library, opens each one
// (device channel set up when the token has one), reads its device
// information and closes it. Run it under tokemu-run to see an emulated token.
#include "token/channel/dev_channel.h"
#include "token/transport/dev_enumDevice.h"

#include <cstdio>
#include <string>

namespace {

std::string hex(const unsigned char* p, unsigned n)
{
    std::string s;
    char b[4];
    for (unsigned i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

bool showToken(const DeviceDescription& d)
{
    const char* path = reinterpret_cast<const char*>(d._path.data());
    DeviceHandle h;
    if (dev_connectDevice(d, h) != 0) {
        std::printf("%s: cannot connect\n", path);
        return false;
    }
    const int reset = dev_resetDevice(h);
    std::printf("%s: connected; device channel %s\n", path,
                reset != 0 ? "set-up FAILED" : h._channelKey.isEmpty() ? "absent (clear)" : "set up");
    bool ok = reset == 0;
    ByteArray info;
    static const unsigned char getDeviceInfo[5] = {0x80, 0x30, 0x00, 0x00, 0x00};
    const int sw = ok ? dev_sendCommand(h, ByteArray(getDeviceInfo, 5), info) : 0;
    if (ok && sw == 0x9000 && info.length() >= 58) {
        std::printf("  device information: head %s, serial \"%.16s\", default PIN %s\n",
                    hex(info.data(), 8).c_str(), reinterpret_cast<const char*>(info.data() + 25),
                    info.at(57) == 1 ? "yes" : "no");
        std::printf("  token PIN key: %u bytes, host PIN key pair %s\n", h._tokenPinKey.length(),
                    h._pinKeyPair.usable() ? "ready" : "MISSING");
    } else if (ok) {
        std::printf("  device information: failed (0x%04x)\n", static_cast<unsigned>(sw));
        ok = false;
    }
    dev_disconnectDevice(h);
    return ok;
}

}  // namespace

int main()
{
    std::vector<DeviceDescription> tokens;
    dev_enumDevice(tokens);
    std::printf("%zu token(s) found\n", tokens.size());
    bool ok = !tokens.empty();
    for (const auto& d : tokens) ok = showToken(d) && ok;
    return ok ? 0 : 1;
}
