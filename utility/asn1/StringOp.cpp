// SPDX-License-Identifier: Apache-2.0
// Hexadecimal text routines. Lengths are counted in 16 bits, so texts are
// never read beyond 65535 pairs.
#include "utility/asn1/StringOp.h"

#include <cstring>
#include <vector>

namespace {

// Upper bound on pairs read from any text, matching the 16-bit counts used by callers.
constexpr unsigned int kMaxPairs = 0xFFFF;

// -1 marks a character that is not a hex digit in either case.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Number of whole pairs in a zero-terminated text, at most kMaxPairs.
unsigned int pairCount(const char* text)
{
    // strnlen stops after 131071 characters even when no zero is found; an odd last digit is
    // dropped, so "ABC" counts as 1 pair.
    const std::size_t len = strnlen(text, 2 * std::size_t(kMaxPairs) + 1);
    return len / 2 > kMaxPairs ? kMaxPairs : static_cast<unsigned int>(len / 2);
}

int writeHex(const char* bytes, unsigned short n, char* out, int outLen, bool reversed)
{
    if (bytes == nullptr || out == nullptr || outLen <= 0) return -1;
    // Two digits per byte plus the terminator: n = 3 needs outLen 7 and returns 6.
    if (2 * unsigned(n) + 1 > unsigned(outLen)) return -1;
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned int i = 0; i < n; ++i) {
        // The reversed form reads from the last byte back to the first.
        const unsigned char b = static_cast<unsigned char>(bytes[reversed ? n - 1 - i : i]);
        out[2 * i] = digits[b >> 4];
        out[2 * i + 1] = digits[b & 0x0F];
    }
    out[2 * unsigned(n)] = 0;
    return 2 * n;
}

}  // namespace

int StringOp::str2byte(const char* text, char* out, unsigned int outLen)
{
    if (text == nullptr || out == nullptr) return -1;
    const unsigned int pairs = pairCount(text);
    // A size failure writes nothing; a bad digit returns -1 after the earlier bytes have already
    // been written.
    if (pairs > outLen) return -1;
    for (unsigned int i = 0; i < pairs; ++i) {
        const int hi = hexValue(text[2 * i]), lo = hexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return -1;
        out[i] = static_cast<char>(hi << 4 | lo);
    }
    return static_cast<int>(pairs);
}

int StringOp::byte2str(const char* bytes, unsigned short n, char* out, int outLen)
{
    return writeHex(bytes, n, out, outLen, false);
}

int StringOp::byte2str_reverse(const char* bytes, unsigned short n, char* out, int outLen)
{
    return writeHex(bytes, n, out, outLen, true);
}

unsigned char StringOp::getbyte(const char* text, unsigned short i)
{
    // i is 1-based, so i = 1 reads text[0] and text[1]; a 00 pair and a missing pair both give 0.
    if (text == nullptr || i == 0 || i > pairCount(text)) return 0;
    const int hi = hexValue(text[2 * (i - 1)]), lo = hexValue(text[2 * (i - 1) + 1]);
    if (hi < 0 || lo < 0) return 0;
    return static_cast<unsigned char>(hi << 4 | lo);
}

unsigned char StringOp::getbyte2(const char* text, unsigned short i) { return getbyte(text, i); }

bool StringOp::checkhexstr(const char* text)
{
    if (text == nullptr) return false;
    const std::size_t len = std::strlen(text);
    // Odd lengths are refused outright, unlike str2byte, which drops the last digit; an empty text
    // passes.
    if (len % 2 != 0) return false;
    for (std::size_t i = 0; i < len; ++i)
        if (hexValue(text[i]) < 0) return false;
    return true;
}

void StringOp::byte_reverse(const unsigned char* in, unsigned short n, unsigned char* out)
{
    if (in == nullptr || out == nullptr || n == 0) return;
    // in and out may be the same buffer: reverse a copy.
    const std::vector<unsigned char> copy(in, in + n);
    for (unsigned int i = 0; i < n; ++i) out[i] = copy[n - 1 - i];
}
