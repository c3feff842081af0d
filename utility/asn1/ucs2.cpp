// SPDX-License-Identifier: Apache-2.0
// UCS-2 big-endian <-> UTF-8. Strict in both directions: overlong forms,
// surrogates and truncated sequences do not convert.
#include "utility/asn1/ucs2.h"

namespace {

bool isSurrogate(unsigned int c) { return c >= 0xD800 && c <= 0xDFFF; }

// A UCS-2 unit is at most 0xFFFF, so three bytes always suffice: U+00E9 becomes C3 A9 and U+20AC
// becomes E2 82 AC.
void appendUtf8(ByteArray& out, unsigned int c)
{
    if (c < 0x80) {
        out.append(static_cast<unsigned char>(c));
    } else if (c < 0x800) {
        out.append(static_cast<unsigned char>(0xC0 | (c >> 6)));
        out.append(static_cast<unsigned char>(0x80 | (c & 0x3F)));
    } else {
        out.append(static_cast<unsigned char>(0xE0 | (c >> 12)));
        out.append(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
        out.append(static_cast<unsigned char>(0x80 | (c & 0x3F)));
    }
}

// Decodes one UTF-8 character of at most three bytes at p[i]; i advances.
bool nextUtf8(const unsigned char* p, unsigned int n, unsigned int& i, unsigned int& c)
{
    const unsigned char b = p[i];
    unsigned int extra = 0, min = 0;
    if (b < 0x80) {
        c = b;
    } else if ((b & 0xE0) == 0xC0) {
        c = b & 0x1F, extra = 1, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F, extra = 2, min = 0x800;
    } else {
        return false;  // continuation byte, or a character beyond U+FFFF
    }
    // The caller keeps i below n, so n - i - 1 cannot wrap. A lead byte whose continuation bytes
    // would run past the end fails here.
    if (extra > n - i - 1) return false;
    for (unsigned int k = 1; k <= extra; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) return false;
        c = (c << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms decode below the minimum for their length: C0 80 gives 0, under 0x80, and is
    // rejected. ED A0 80 gives 0xD800 and is rejected as a surrogate.
    if (c < min || isSurrogate(c)) return false;
    i += 1 + extra;
    return true;
}

}  // namespace

namespace tok {

bool ucs2beToUtf8(const ByteArray& in, ByteArray& out)
{
    // Cleared first, so every failure below leaves out empty rather than half converted.
    out.clear();
    if (in.length() % 2 != 0) return false;
    const unsigned char* p = in.data();
    for (unsigned int i = 0; i < in.length(); i += 2) {
        // High byte first: 00 41 becomes 0x0041, which is written as the single byte 'A'.
        const unsigned int c = unsigned(p[i]) << 8 | p[i + 1];
        if (isSurrogate(c)) {
            out.clear();
            return false;
        }
        appendUtf8(out, c);
    }
    return true;
}

bool utf8ToUcs2be(const ByteArray& in, ByteArray& out)
{
    out.clear();
    const unsigned char* p = in.data();
    for (unsigned int i = 0; i < in.length();) {
        unsigned int c = 0;
        if (!nextUtf8(p, in.length(), i, c)) {
            out.clear();
            return false;
        }
        // Big-endian, two bytes per character, so on success out is twice as long as the number of
        // characters.
        out.append(static_cast<unsigned char>(c >> 8));
        out.append(static_cast<unsigned char>(c));
    }
    return true;
}

}  // namespace tok
