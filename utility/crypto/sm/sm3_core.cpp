// SPDX-License-Identifier: Apache-2.0
// Utility layer: SM3 compression (GB/T 32905). The 64 rounds are written
// out with the message words expanded on the fly in sixteen locals, which
// keeps the working set in registers.
#include "utility/crypto/sm/sm3_core.h"

#include <cstring>

#include "utility/secure/secure_wipe.h"

namespace tok::sm {

// The standard SM3 initial value V(0), copied into each new context.
const uint32_t kSm3Iv[8] = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                            0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};

namespace {

// Masking both shift counts keeps n = 0 defined: x >> 32 would be undefined, while (32 - 0) & 31 =
// 0 gives x | x.
inline uint32_t rotl(uint32_t x, unsigned n) { return (x << (n & 31)) | (x >> ((32 - n) & 31)); }
inline uint32_t p0(uint32_t x) { return x ^ rotl(x, 9) ^ rotl(x, 17); }
inline uint32_t p1(uint32_t x) { return x ^ rotl(x, 15) ^ rotl(x, 23); }
// In rounds 0-15 both boolean functions are plain XOR, so ff0 serves as FF and as GG.
inline uint32_t ff0(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
// Majority: each result bit takes the value held by at least two of the three inputs.
inline uint32_t ff1(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
// Bitwise choice, written with fewer operations: where x is 1 the bit comes from y, else from z.
inline uint32_t gg1(uint32_t x, uint32_t y, uint32_t z) { return ((y ^ z) & x) ^ z; }

inline uint32_t load32(const unsigned char* p)
{
    // Big-endian: the bytes 01 02 03 04 load as 0x01020304.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// T_j rotated left by j mod 32, computed once.
struct RoundConstants {
    uint32_t k[64];
};

// Evaluated at compile time; round j uses T_j rotated by j mod 32, so round 33 rotates the second
// constant by 1, and rounds 0 and 32 use unrotated constants.
constexpr RoundConstants makeConstants()
{
    RoundConstants c{};
    for (unsigned j = 0; j < 64; ++j) {
        const uint32_t t = j < 16 ? 0x79cc4519u : 0x7a879d8au;
        const unsigned n = j % 32;
        // The n == 0 case is split off because a shift by 32 is undefined for a 32-bit value.
        c.k[j] = n == 0 ? t : ((t << n) | (t >> (32 - n)));
    }
    return c;
}

constexpr RoundConstants kK = makeConstants();

// W[j+16] from W[j], W[j+7], W[j+13], W[j+3] and W[j+10].
inline uint32_t expand(uint32_t w0, uint32_t w7, uint32_t w13, uint32_t w3, uint32_t w10)
{
    // W[j+16] = P1(W[j] ^ W[j+7] ^ (W[j+13] <<< 15)) ^ (W[j+3] <<< 7) ^ W[j+10]; the caller passes
    // the locals that currently hold those indices.
    return p1(w0 ^ w7 ^ rotl(w13, 15)) ^ rotl(w3, 7) ^ w10;
}

// One round j with Wj and Wj+4; the state words are renamed by the caller
// instead of moved.
#define SM3_ROUND(FF, GG, A, B, C, D, E, F, G, H, J, WJ, WJ4)              \
    do {                                                                   \
        const uint32_t a12 = rotl(A, 12);                                  \
        const uint32_t ss1 = rotl(a12 + E + kK.k[J], 7);                   \
        const uint32_t ss2 = ss1 ^ a12;                                    \
        const uint32_t tt1 = FF(A, B, C) + D + ss2 + ((WJ) ^ (WJ4));       \
        const uint32_t tt2 = GG(E, F, G) + H + ss1 + (WJ);                 \
        B = rotl(B, 9);                                                    \
        F = rotl(F, 19);                                                   \
        D = tt1;                                                           \
        H = p0(tt2);                                                       \
    } while (0)
// Rounds 0-15: XOR for both boolean functions and the first round constant, through kK.
#define R0(A, B, C, D, E, F, G, H, J, WJ, WJ4) SM3_ROUND(ff0, ff0, A, B, C, D, E, F, G, H, J, WJ, WJ4)
// Rounds 16-63: majority and choice.
#define R1(A, B, C, D, E, F, G, H, J, WJ, WJ4) SM3_ROUND(ff1, gg1, A, B, C, D, E, F, G, H, J, WJ, WJ4)

void compressOne(uint32_t state[8], const unsigned char* p)
{
    // Fully unrolled with the last 16 message words in locals, each word
    // expanded in place once its round has used it (a 16-word window).
    uint32_t w00 = load32(p), w01 = load32(p + 4), w02 = load32(p + 8), w03 = load32(p + 12);
    uint32_t w04 = load32(p + 16), w05 = load32(p + 20), w06 = load32(p + 24);
    uint32_t w07 = load32(p + 28), w08 = load32(p + 32), w09 = load32(p + 36);
    uint32_t w10 = load32(p + 40), w11 = load32(p + 44), w12 = load32(p + 48);
    uint32_t w13 = load32(p + 52), w14 = load32(p + 56), w15 = load32(p + 60);
    // Working copies; state itself is untouched until the final XOR.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

    // Each round leaves its new A in the D argument and its new E in H, and the next call shifts
    // the names by one place; after four rounds a..h are back in their first roles, and 64 is a
    // multiple of four.
    R0(a, b, c, d, e, f, g, h, 0, w00, w04);
    // Once round j has read W[j], its slot is overwritten with W[j+16]; slot j mod 16 thus always
    // holds the next unused word, which round j+12 reads as its Wj+4.
    w00 = expand(w00, w07, w13, w03, w10);
    R0(d, a, b, c, h, e, f, g, 1, w01, w05);
    w01 = expand(w01, w08, w14, w04, w11);
    R0(c, d, a, b, g, h, e, f, 2, w02, w06);
    w02 = expand(w02, w09, w15, w05, w12);
    R0(b, c, d, a, f, g, h, e, 3, w03, w07);
    w03 = expand(w03, w10, w00, w06, w13);
    R0(a, b, c, d, e, f, g, h, 4, w04, w08);
    w04 = expand(w04, w11, w01, w07, w14);
    R0(d, a, b, c, h, e, f, g, 5, w05, w09);
    w05 = expand(w05, w12, w02, w08, w15);
    R0(c, d, a, b, g, h, e, f, 6, w06, w10);
    w06 = expand(w06, w13, w03, w09, w00);
    R0(b, c, d, a, f, g, h, e, 7, w07, w11);
    w07 = expand(w07, w14, w04, w10, w01);
    R0(a, b, c, d, e, f, g, h, 8, w08, w12);
    w08 = expand(w08, w15, w05, w11, w02);
    R0(d, a, b, c, h, e, f, g, 9, w09, w13);
    w09 = expand(w09, w00, w06, w12, w03);
    R0(c, d, a, b, g, h, e, f, 10, w10, w14);
    w10 = expand(w10, w01, w07, w13, w04);
    R0(b, c, d, a, f, g, h, e, 11, w11, w15);
    w11 = expand(w11, w02, w08, w14, w05);
    R0(a, b, c, d, e, f, g, h, 12, w12, w00);
    w12 = expand(w12, w03, w09, w15, w06);
    R0(d, a, b, c, h, e, f, g, 13, w13, w01);
    w13 = expand(w13, w04, w10, w00, w07);
    R0(c, d, a, b, g, h, e, f, 14, w14, w02);
    w14 = expand(w14, w05, w11, w01, w08);
    R0(b, c, d, a, f, g, h, e, 15, w15, w03);
    w15 = expand(w15, w06, w12, w02, w09);
    // From here on the words come from the expanded window, e.g. w00 now holds W[16].
    R1(a, b, c, d, e, f, g, h, 16, w00, w04);
    w00 = expand(w00, w07, w13, w03, w10);
    R1(d, a, b, c, h, e, f, g, 17, w01, w05);
    w01 = expand(w01, w08, w14, w04, w11);
    R1(c, d, a, b, g, h, e, f, 18, w02, w06);
    w02 = expand(w02, w09, w15, w05, w12);
    R1(b, c, d, a, f, g, h, e, 19, w03, w07);
    w03 = expand(w03, w10, w00, w06, w13);
    R1(a, b, c, d, e, f, g, h, 20, w04, w08);
    w04 = expand(w04, w11, w01, w07, w14);
    R1(d, a, b, c, h, e, f, g, 21, w05, w09);
    w05 = expand(w05, w12, w02, w08, w15);
    R1(c, d, a, b, g, h, e, f, 22, w06, w10);
    w06 = expand(w06, w13, w03, w09, w00);
    R1(b, c, d, a, f, g, h, e, 23, w07, w11);
    w07 = expand(w07, w14, w04, w10, w01);
    R1(a, b, c, d, e, f, g, h, 24, w08, w12);
    w08 = expand(w08, w15, w05, w11, w02);
    R1(d, a, b, c, h, e, f, g, 25, w09, w13);
    w09 = expand(w09, w00, w06, w12, w03);
    R1(c, d, a, b, g, h, e, f, 26, w10, w14);
    w10 = expand(w10, w01, w07, w13, w04);
    R1(b, c, d, a, f, g, h, e, 27, w11, w15);
    w11 = expand(w11, w02, w08, w14, w05);
    R1(a, b, c, d, e, f, g, h, 28, w12, w00);
    w12 = expand(w12, w03, w09, w15, w06);
    R1(d, a, b, c, h, e, f, g, 29, w13, w01);
    w13 = expand(w13, w04, w10, w00, w07);
    R1(c, d, a, b, g, h, e, f, 30, w14, w02);
    w14 = expand(w14, w05, w11, w01, w08);
    R1(b, c, d, a, f, g, h, e, 31, w15, w03);
    w15 = expand(w15, w06, w12, w02, w09);
    R1(a, b, c, d, e, f, g, h, 32, w00, w04);
    w00 = expand(w00, w07, w13, w03, w10);
    R1(d, a, b, c, h, e, f, g, 33, w01, w05);
    w01 = expand(w01, w08, w14, w04, w11);
    R1(c, d, a, b, g, h, e, f, 34, w02, w06);
    w02 = expand(w02, w09, w15, w05, w12);
    R1(b, c, d, a, f, g, h, e, 35, w03, w07);
    w03 = expand(w03, w10, w00, w06, w13);
    R1(a, b, c, d, e, f, g, h, 36, w04, w08);
    w04 = expand(w04, w11, w01, w07, w14);
    R1(d, a, b, c, h, e, f, g, 37, w05, w09);
    w05 = expand(w05, w12, w02, w08, w15);
    R1(c, d, a, b, g, h, e, f, 38, w06, w10);
    w06 = expand(w06, w13, w03, w09, w00);
    R1(b, c, d, a, f, g, h, e, 39, w07, w11);
    w07 = expand(w07, w14, w04, w10, w01);
    R1(a, b, c, d, e, f, g, h, 40, w08, w12);
    w08 = expand(w08, w15, w05, w11, w02);
    R1(d, a, b, c, h, e, f, g, 41, w09, w13);
    w09 = expand(w09, w00, w06, w12, w03);
    R1(c, d, a, b, g, h, e, f, 42, w10, w14);
    w10 = expand(w10, w01, w07, w13, w04);
    R1(b, c, d, a, f, g, h, e, 43, w11, w15);
    w11 = expand(w11, w02, w08, w14, w05);
    R1(a, b, c, d, e, f, g, h, 44, w12, w00);
    w12 = expand(w12, w03, w09, w15, w06);
    R1(d, a, b, c, h, e, f, g, 45, w13, w01);
    w13 = expand(w13, w04, w10, w00, w07);
    R1(c, d, a, b, g, h, e, f, 46, w14, w02);
    w14 = expand(w14, w05, w11, w01, w08);
    R1(b, c, d, a, f, g, h, e, 47, w15, w03);
    w15 = expand(w15, w06, w12, w02, w09);
    R1(a, b, c, d, e, f, g, h, 48, w00, w04);
    w00 = expand(w00, w07, w13, w03, w10);
    R1(d, a, b, c, h, e, f, g, 49, w01, w05);
    w01 = expand(w01, w08, w14, w04, w11);
    R1(c, d, a, b, g, h, e, f, 50, w02, w06);
    w02 = expand(w02, w09, w15, w05, w12);
    R1(b, c, d, a, f, g, h, e, 51, w03, w07);
    // This yields W[67] in w03, the highest word needed (round 63 reads it as Wj+4), so rounds
    // 52-63 expand nothing.
    w03 = expand(w03, w10, w00, w06, w13);
    R1(a, b, c, d, e, f, g, h, 52, w04, w08);
    R1(d, a, b, c, h, e, f, g, 53, w05, w09);
    R1(c, d, a, b, g, h, e, f, 54, w06, w10);
    R1(b, c, d, a, f, g, h, e, 55, w07, w11);
    R1(a, b, c, d, e, f, g, h, 56, w08, w12);
    R1(d, a, b, c, h, e, f, g, 57, w09, w13);
    R1(c, d, a, b, g, h, e, f, 58, w10, w14);
    R1(b, c, d, a, f, g, h, e, 59, w11, w15);
    R1(a, b, c, d, e, f, g, h, 60, w12, w00);
    R1(d, a, b, c, h, e, f, g, 61, w13, w01);
    R1(c, d, a, b, g, h, e, f, 62, w14, w02);
    R1(b, c, d, a, f, g, h, e, 63, w15, w03);

    // The feed-forward combines with the previous chaining value by XOR, not by addition.
    state[0] ^= a;
    state[1] ^= b;
    state[2] ^= c;
    state[3] ^= d;
    state[4] ^= e;
    state[5] ^= f;
    state[6] ^= g;
    state[7] ^= h;
}

#undef R0
#undef R1
#undef SM3_ROUND

}  // namespace

void sm3Compress(uint32_t state[8], const unsigned char* data, std::size_t blocks)
{
    // The blocks are consecutive 64-byte pieces of data; blocks = 0 does nothing.
    for (std::size_t i = 0; i < blocks; ++i) compressOne(state, data + 64 * i);
}

std::size_t sm3Absorb(uint32_t state[8], unsigned char buffer[64], std::size_t fill,
                      const unsigned char* data, std::size_t length, uint64_t* blocks)
{
    // With no input the fill is returned unchanged, so data may be null here.
    if (length == 0) return fill;
    // A total under 64 bytes just stays buffered, so the buffer is never left full and the result
    // is always 0..63; for example, fill 10 plus 20 bytes returns 30.
    if (fill + length < 64) {
        std::memcpy(buffer + fill, data, length);
        return fill + length;
    }
    // Completes the partial block first: fill 10 with 100 new bytes takes 54, compresses the
    // buffer and leaves 46 bytes.
    if (fill > 0) {
        const std::size_t take = 64 - fill;
        std::memcpy(buffer + fill, data, take);
        sm3Compress(state, buffer, 1);
        ++*blocks;
        data += take;
        length -= take;
    }
    // Whole blocks are compressed straight from the caller's data without copying, and only the
    // tail is buffered; the 46 bytes above give 0 whole blocks and return 46.
    const std::size_t whole = length / 64;
    sm3Compress(state, data, whole);
    *blocks += whole;
    const std::size_t rest = length % 64;
    std::memcpy(buffer, data + whole * 64, rest);
    return rest;
}

void sm3Finish(uint32_t state[8], const unsigned char* pending, std::size_t fill, uint64_t bits,
               unsigned char out[32])
{
    // Two zeroed blocks cover both padding cases; the zeros between 0x80 and the length are the
    // padding itself.
    unsigned char work[128] = {};
    std::memcpy(work, pending, fill);
    work[fill] = 0x80;
    // The 0x80 byte and the 8-byte length fit in one block only when fill < 56: fill 55 puts 0x80
    // at 55 and the length at 56..63, while fill 56 spills into a second block with the length at
    // 120..127.
    const std::size_t blocks = fill < 56 ? 1 : 2;
    unsigned char* len = work + blocks * 64 - 8;
    // The bit count is stored big-endian in the last 8 bytes of the final block.
    for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    // The caller's state is consumed here and holds the finished chaining value afterwards, which
    // is why a context must be started again before reuse.
    sm3Compress(state, work, blocks);
    sm3StoreState(state, out);
    // work held message bytes, so it is wiped before returning.
    tok::secure_wipe(work, sizeof work);
}

void sm3StoreState(const uint32_t state[8], unsigned char out[32])
{
    for (unsigned i = 0; i < 8; ++i) {
        // Each word is written big-endian, most significant byte first.
        out[4 * i] = static_cast<unsigned char>(state[i] >> 24);
        out[4 * i + 1] = static_cast<unsigned char>(state[i] >> 16);
        out[4 * i + 2] = static_cast<unsigned char>(state[i] >> 8);
        out[4 * i + 3] = static_cast<unsigned char>(state[i]);
    }
}

}  // namespace tok::sm
