// SPDX-License-Identifier: Apache-2.0
// Test and demo equipment for the manager tool, run under tokemu-run: puts
// certificates on an emulated token through the T_* interface, and lists
// what the tokens hold.
//
//   tokseed seed --token N --pin PIN --sign CERT.der [--ex CERT.der]
//       one container: an RSA-1024 signing key pair with the certificate
//       CERT.der, and an exchange key pair with its own when --ex is given
//   tokseed list
//       one line per token: "path|name|default-pin flag|serial"
#include "token/api/T_interface.h"
#include "token/objects/algorithms.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

DeviceDescription sg(const std::string& n)
{
    DeviceDescription d;
    // The --token value is used as written, so "2" opens /dev/sg2.
    d._path = ByteArray(("/dev/sg" + n).c_str());
    d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
    return d;
}

bool check(const char* what, const UKeyError& rc)
{
    // A UKeyError equal to 0 is success; otherwise the step's name and the code in hex go to
    // stderr.
    if (rc == 0) return true;
    std::fprintf(stderr, "tokseed: %s failed: 0x%x\n", what, static_cast<unsigned>(rc.code()));
    return false;
}

bool readFile(const std::string& path, ByteArray& out)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes.
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A stream error other than end-of-file fails the read.
    if (!in.good() && !in.eof()) return false;
    out = ByteArray(reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned>(data.size()));
    // An empty file also counts as unreadable.
    return !data.empty();
}

bool keyWithCert(Handle dev, UKeyPin& pin, const std::string& certPath, Handle& key)
{
    ByteArray cert;
    if (!readFile(certPath, cert)) {
        std::fprintf(stderr, "tokseed: cannot read %s\n", certPath.c_str());
        return false;
    }
    // The three steps run in order and stop at the first failure: find an idle object, generate an
    // RSA-1024 pair into it, then write the certificate to it; key receives the object's handle.
    return check("find an idle key pair", T_GetIdleObject(dev, 3, key, pin)) &&
           check("generate a key pair", T_GenKeyPair(dev, key, tok::ALGOTYPE_RSA1024, pin)) &&
           check("write the certificate", T_WriteCert(dev, key, cert, pin));
}

int seed(int argc, char** argv)
{
    std::string token = "0", pinText, sign, ex;
    // Options are read in pairs from argv[2]; an unknown option returns 2, and a final option
    // without a value is ignored.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--token") token = argv[i + 1];
        else if (opt == "--pin") pinText = argv[i + 1];
        else if (opt == "--sign") sign = argv[i + 1];
        else if (opt == "--ex") ex = argv[i + 1];
        else return 2;
    }
    // PIN and --sign are required; the token defaults to 0.
    if (pinText.empty() || sign.empty()) return 2;
    Handle dev;
    if (!check("open the token", T_OpenDevice(sg(token), dev))) return 1;
    UKeyPin pin;
    pin = ByteArray(pinText.c_str());
    std::vector<ContainerInfo> existing;
    (void)T_EnumContainer(dev, existing);
    ContainerInfo info;
    const std::string name = "seed" + std::to_string(existing.size());
    bool ok = check("create a container", T_CreateContainer(dev, ByteArray(name.c_str()), info));
    // The type and both key handles are set in info here and stored on the token only by
    // T_UpdateContainerInfo at the end.
    info._soType = ContainerInfo::SO_TYPE_RSA;
    ok = ok && keyWithCert(dev, pin, sign, info._hSignObj);
    if (ok && !ex.empty()) ok = keyWithCert(dev, pin, ex, info._hExObj);
    ok = ok && check("record the container", T_UpdateContainerInfo(dev, info));
    (void)T_CloseDevice(dev);
    return ok ? 0 : 1;
}

int list()
{
    for (const DeviceDescription& d : Wrap_T_EnumDevice()) {
        Handle dev;
        DeviceInfo info;
        bool isDefault = false;
        // If opening or either query fails, the line keeps the path and prints "?" for the other
        // three fields.
        if (T_OpenDevice(d, dev) != 0 || T_GetInfo(dev, info) != 0 ||
            T_IsDefaultPin(dev, isDefault) != 0) {
            std::printf("%s|?|?|?\n", reinterpret_cast<const char*>(d._path.data()));
            continue;
        }
        // The name and serial are printed as C strings after conversion with toByteArray; the flag
        // is 1 or 0.
        std::printf("%s|%s|%d|%s\n", reinterpret_cast<const char*>(d._path.data()),
                    reinterpret_cast<const char*>(info._tokenName.toByteArray().data()), isDefault ? 1 : 0,
                    reinterpret_cast<const char*>(info._serialNumber.toByteArray().data()));
        (void)T_CloseDevice(dev);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // "seed" accepts any further arguments, while "list" must stand alone; anything else prints
    // the usage and exits with 2.
    if (argc >= 2 && std::strcmp(argv[1], "seed") == 0) return seed(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "list") == 0) return list();
    std::fprintf(stderr, "usage: tokseed seed --token N --pin PIN --sign CERT.der [--ex CERT.der]\n"
                         "       tokseed list\n");
    return 2;
}
