// SPDX-License-Identifier: Apache-2.0
// Emulated token: splits a command APDU into header, data and expected length
// the way the card does (short and extended Lc/Le).
#pragma once

#include "sim/card/ossl.h"

namespace tokemu {

struct Apdu {
    std::uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    Bytes data;
    bool hasLe = false;
    unsigned le = 0;  // 00 in a short Le means 256
};

/// False when the length fields do not match the command's size (6700).
bool parseApdu(const Bytes& raw, Apdu& out);

/// Status word helpers: data followed by SW1 SW2.
Bytes withSw(Bytes data, unsigned sw);
inline Bytes sw(unsigned s) { return withSw({}, s); }
unsigned swOf(const Bytes& answer);

}  // namespace tokemu
