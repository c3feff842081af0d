// SPDX-License-Identifier: Apache-2.0
// Base64 encoding and decoding. The reverse table is read with unsigned
// bytes only; bytes of 0x80 and above are invalid.
#include "utility/asn1/base64.h"

#include <climits>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The markers sit above 63, so a table entry can never be mistaken for a sextet value.
constexpr unsigned char kInvalid = 0xFF;
constexpr unsigned char kEnd = 0xFE;   // "="
constexpr unsigned char kSkip = 0xFD;  // carriage return, line feed

struct ReverseTable {
    unsigned char v[128];
    ReverseTable()
    {
        // Every byte starts out invalid. Only the 64 alphabet characters, "=", carriage return and
        // line feed are then given other entries.
        for (unsigned char& e : v) e = kInvalid;
        for (unsigned char i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = i;
        v[static_cast<unsigned char>('=')] = kEnd;
        v[static_cast<unsigned char>('\r')] = kSkip;
        v[static_cast<unsigned char>('\n')] = kSkip;
    }
};

unsigned char lookup(unsigned char c)
{
    static const ReverseTable table;
    // Bytes of 128 and above would index past the 128-entry table, so they are rejected before any
    // read.
    return c < 128 ? table.v[c] : kInvalid;
}

// One group of 1 to 3 bytes into 4 characters with "=" padding.
void to_base64(const unsigned char* in, unsigned int n, unsigned char* out)
{
    // Missing bytes count as zero. For "Ma" (n = 2), v is 0x4D6100, whose first three sextets 19,
    // 22, 4 give "TWE", and the fourth place gets "=".
    const unsigned int v = unsigned(in[0]) << 16 | (n > 1 ? unsigned(in[1]) << 8 : 0u) |
                           (n > 2 ? unsigned(in[2]) : 0u);
    out[0] = kAlphabet[(v >> 18) & 0x3F];
    out[1] = kAlphabet[(v >> 12) & 0x3F];
    out[2] = n > 1 ? kAlphabet[(v >> 6) & 0x3F] : '=';
    out[3] = n > 2 ? kAlphabet[v & 0x3F] : '=';
}

// Four (or, for a short final group, 2 or 3) sextets into 1 to 3 bytes.
unsigned int from_base64(const unsigned char* sextets, unsigned int n, unsigned char* out)
{
    unsigned int v = 0;
    // Missing sextets shift in as zeros. "TWE" (n = 3) rebuilds 0x4D6100 and returns 2, so the
    // caller keeps 0x4D 0x61 and drops the zero byte.
    for (unsigned int i = 0; i < 4; ++i) v = (v << 6) | (i < n ? sextets[i] : 0u);
    out[0] = static_cast<unsigned char>(v >> 16);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v);
    return n - 1;
}

}  // namespace

int sc_base64_encode(const unsigned char* in, unsigned int len, unsigned char* out,
                     unsigned int outLen, unsigned int lineLen)
{
    if (out == nullptr || (in == nullptr && len != 0)) return -1;
    // Below 4 there is no wrapping. A lineLen of 10 gives 2 groups, so a line feed follows every 8
    // characters.
    const unsigned int groupsPerLine = lineLen >= 4 ? lineLen / 4 : 0;
    unsigned int written = 0, inLine = 0;
    for (unsigned int done = 0; done < len;) {
        const unsigned int n = len - done < 3 ? len - done : 3;
        // written never passes outLen, so this subtraction cannot wrap; each group needs 4 free
        // places.
        if (outLen - written < 4) return -1;
        to_base64(in + done, n, out + written);
        written += 4;
        done += n;
        if (groupsPerLine != 0 && ++inLine == groupsPerLine) {
            if (written >= outLen) return -1;
            out[written++] = '\n';
            inLine = 0;
        }
    }
    // A last line shorter than a full line still gets its line feed.
    if (groupsPerLine != 0 && inLine != 0) {
        if (written >= outLen) return -1;
        out[written++] = '\n';
    }
    // Room for the terminating zero is needed too: 5 input bytes without wrapping need an outLen
    // of at least 9.
    if (written >= outLen) return -1;
    out[written] = 0;
    return 0;
}

int sc_base64_decode(const char* in, unsigned char* out, unsigned int outLen)
{
    if (in == nullptr || out == nullptr) return -1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
    unsigned int written = 0;
    unsigned char sextets[4];
    unsigned int have = 0;
    if (outLen > unsigned(INT_MAX)) outLen = unsigned(INT_MAX);  // the count must fit the result
    for (; *p != 0; ++p) {
        const unsigned char v = lookup(*p);
        if (v == kSkip) continue;
        if (v == kInvalid) return -1;
        // Decoding stops at the first "=", and nothing after it is looked at. Input without
        // padding is accepted as well.
        if (v == kEnd) break;
        sextets[have++] = v;
        if (have < 4) continue;
        if (outLen - written < 3) return -1;
        from_base64(sextets, 4, out + written);
        written += 3;
        have = 0;
    }
    if (have == 1) return -1;  // six bits cannot make a byte
    // A final group of 2 or 3 sextets yields 1 or 2 bytes, checked against the room left before
    // any byte is written.
    if (have > 1) {
        unsigned char bytes[3];
        const unsigned int n = from_base64(sextets, have, bytes);
        if (outLen - written < n) return -1;
        for (unsigned int i = 0; i < n; ++i) out[written++] = bytes[i];
    }
    return static_cast<int>(written);
}
