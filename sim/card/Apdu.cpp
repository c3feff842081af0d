// SPDX-License-Identifier: Apache-2.0
// Emulated token: APDU length forms.
#include "sim/card/Apdu.h"

namespace tokemu {

// out is reset first, so no field from an earlier parse is left behind. A trailing Le after short
// Lc data matches no branch and yields false.
bool parseApdu(const Bytes& raw, Apdu& out)
{
    if (raw.size() < 4) return false;
    out = Apdu{};
    out.cla = raw[0];
    out.ins = raw[1];
    out.p1 = raw[2];
    out.p2 = raw[3];
    const std::size_t l = raw.size() - 4;
    if (l == 0) return true;
    const std::uint8_t b4 = raw[4];
    if (l == 1) {
        // A lone byte is Le, except for 80 2A with empty data where it is Lc 0.
        if (out.cla == 0x80 && out.ins == 0x2A && b4 == 0) return true;
        out.hasLe = true;
        out.le = b4 ? b4 : 256;
        return true;
    }
    // Example: 00 A4 04 00 02 3F 00 gives l = 3 and b4 = 2, so the two bytes after Lc become the
    // data.
    if (b4 != 0 && l == 1u + b4) {
        out.data.assign(raw.begin() + 5, raw.end());
        return true;
    }
    // A zero byte followed by exactly two bytes is an extended Le, where 00 00 means 65536.
    if (b4 == 0 && l == 3) {
        out.hasLe = true;
        out.le = (unsigned(raw[5]) << 8) | raw[6];
        if (out.le == 0) out.le = 65536;
        return true;
    }
    if (b4 == 0 && l >= 3 && l == 3u + ((std::size_t(raw[5]) << 8) | raw[6])) {
        out.data.assign(raw.begin() + 7, raw.end());
        return true;
    }
    return false;
}

Bytes withSw(Bytes data, unsigned s)
{
    data.push_back(static_cast<std::uint8_t>(s >> 8));
    data.push_back(static_cast<std::uint8_t>(s));
    return data;
}

unsigned swOf(const Bytes& a)
{
    // An answer shorter than two bytes yields 0.
    return a.size() < 2 ? 0 : (unsigned(a[a.size() - 2]) << 8) | a.back();
}

}  // namespace tokemu
