// SPDX-License-Identifier: Apache-2.0
// Utility layer: SM4 block cipher, key schedule and ECB/CBC modes. The block
// function uses four 1 KiB tables (S-box followed by the linear map L) that
// the compiler derives from the S-box, so the tables cannot drift from it.
#include "utility/crypto/sm/sm4.h"

#include <cstring>

#include "utility/secure/secure_wipe.h"

namespace {

// One byte-substitution table, read both by tau and, at compile time, by makeTables.
constexpr unsigned char kSbox[256] = {
    0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c, 0x05,
    0x2b, 0x67, 0x9a, 0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
    0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef, 0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, 0xcf, 0xac, 0x62,
    0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80, 0xdf, 0x94, 0xfa, 0x75, 0x8f, 0x3f, 0xa6,
    0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, 0x19, 0xe6, 0x85, 0x4f, 0xa8,
    0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, 0x0f, 0x4b, 0x70, 0x56, 0x9d, 0x35,
    0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, 0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87,
    0xd4, 0x00, 0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, 0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e,
    0xea, 0xbf, 0x8a, 0xd2, 0x40, 0xc7, 0x38, 0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1,
    0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, 0x1a, 0x55, 0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3,
    0x1d, 0xf6, 0xe2, 0x2e, 0x82, 0x66, 0xca, 0x60, 0xc0, 0x29, 0x23, 0xab, 0x0d, 0x53, 0x4e, 0x6f,
    0xd5, 0xdb, 0x37, 0x45, 0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c, 0x5b, 0x51,
    0x8d, 0x1b, 0xaf, 0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8,
    0x0a, 0xc1, 0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0,
    0x89, 0x69, 0x97, 0x4a, 0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84,
    0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d, 0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, 0x48,
};

// XORed into the four key words before the first schedule round.
constexpr uint32_t kFK[4] = {0xa3b1bac6, 0x56aa3350, 0x677d9197, 0xb27022dc};

// One constant per schedule round; only the low 32 bits are used, through the uint32_t casts.
constexpr uint64_t kCK[32] = {
    0x00070e15, 0x1c232a31, 0x383f464d, 0x545b6269, 0x70777e85, 0x8c939aa1, 0xa8afb6bd, 0xc4cbd2d9,
    0xe0e7eef5, 0xfc030a11, 0x181f262d, 0x343b4249, 0x50575e65, 0x6c737a81, 0x888f969d, 0xa4abb2b9,
    0xc0c7ced5, 0xdce3eaf1, 0xf8ff060d, 0x141b2229, 0x30373e45, 0x4c535a61, 0x686f767d, 0x848b9299,
    0xa0a7aeb5, 0xbcc3cad1, 0xd8dfe6ed, 0xf4fb0209, 0x10171e25, 0x2c333a41, 0x484f565d, 0x646b7279,
};

// n must lie in 1..31; a shift by 32 is undefined in C++. Every call here passes 2 to 24.
constexpr uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// L is linear over XOR, L(a ^ b) = L(a) ^ L(b), which lets T be split into four per-byte table
// lookups.
constexpr uint32_t linearL(uint32_t b)
{
    return b ^ rotl(b, 2) ^ rotl(b, 10) ^ rotl(b, 18) ^ rotl(b, 24);
}

// Substitutes each of the four bytes through kSbox and keeps them in place.
constexpr uint32_t tau(uint32_t a)
{
    return (uint32_t(kSbox[a >> 24]) << 24) | (uint32_t(kSbox[(a >> 16) & 0xff]) << 16) |
           (uint32_t(kSbox[(a >> 8) & 0xff]) << 8) | uint32_t(kSbox[a & 0xff]);
}

// T-tables: entry j of table i is L applied to S(j) placed in byte i (byte 0
// most significant). L is linear, so T(x) is the XOR of four lookups.
struct TTables {
    uint32_t t[4][256];
};

constexpr TTables makeTables()
{
    // Entry j of table i is linearL(kSbox[j] shifted into byte i); for j = 0, i = 1 that is
    // linearL(0x00d60000).
    TTables tables{};
    for (unsigned j = 0; j < 256; ++j) {
        for (unsigned i = 0; i < 4; ++i) {
            tables.t[i][j] = linearL(uint32_t(kSbox[j]) << (24 - 8 * i));
        }
    }
    return tables;
}

// Built by the compiler from kSbox: four tables of 256 words, 4096 bytes in all.
constexpr TTables kT = makeTables();

// Gives the same result as sm4Lt(x): XOR of the four byte positions' lookups.
inline uint32_t tFast(uint32_t x)
{
    return kT.t[0][x >> 24] ^ kT.t[1][(x >> 16) & 0xff] ^ kT.t[2][(x >> 8) & 0xff] ^
           kT.t[3][x & 0xff];
}

// Big-endian: p[0] becomes the most significant byte.
inline uint32_t load32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void store32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline bool badLength(const SM4_CTX* ctx, int length, const void* in, const void* out)
{
    // Negative or non-multiple-of-16 lengths are refused first; length 20 fails here.
    if (length < 0 || length % 16 != 0) return true;
    // A zero length passes even with null pointers, so ECB and CBC then process no blocks and
    // return 0.
    return length > 0 && (ctx == nullptr || in == nullptr || out == nullptr);
}

}  // namespace

unsigned char sm4Sbox(unsigned char in) { return kSbox[in]; }

uint32_t sm4Lt(uint32_t in) { return linearL(tau(in)); }

uint32_t sm4F(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t rk)
{
    return x0 ^ sm4Lt(x1 ^ x2 ^ x3 ^ rk);
}

// The schedule's L' uses rotations 13 and 23, unlike the cipher's L.
uint32_t sm4CalciRK(uint32_t in)
{
    const uint32_t b = tau(in);
    return b ^ rotl(b, 13) ^ rotl(b, 23);
}

void sm4_setkey(uint64_t roundKeys[32], const unsigned char key[16])
{
    uint32_t k[4];
    for (int i = 0; i < 4; ++i) k[i] = load32(key + 4 * i) ^ kFK[i];
    for (int i = 0; i < 32; ++i) {
        // Each round key becomes the newest word of the four-word window, so round i+1 mixes it
        // in; round 0 uses k1 ^ k2 ^ k3 ^ CK[0].
        const uint32_t rk = k[0] ^ sm4CalciRK(k[1] ^ k[2] ^ k[3] ^ uint32_t(kCK[i]));
        roundKeys[i] = rk;
        k[0] = k[1];
        k[1] = k[2];
        k[2] = k[3];
        k[3] = rk;
    }
    // The working words derive from the key and are wiped.
    tok::secure_wipe(k, sizeof k);
}

void sm4_one_round(const uint64_t roundKeys[32], const unsigned char in[16], unsigned char out[16])
{
    uint32_t x0 = load32(in), x1 = load32(in + 4), x2 = load32(in + 8), x3 = load32(in + 12);
    // Four rounds per step keep the words in registers without shuffling.
    for (int i = 0; i < 32; i += 4) {
        x0 ^= tFast(x1 ^ x2 ^ x3 ^ uint32_t(roundKeys[i]));
        x1 ^= tFast(x2 ^ x3 ^ x0 ^ uint32_t(roundKeys[i + 1]));
        x2 ^= tFast(x3 ^ x0 ^ x1 ^ uint32_t(roundKeys[i + 2]));
        x3 ^= tFast(x0 ^ x1 ^ x2 ^ uint32_t(roundKeys[i + 3]));
    }
    // The words leave in reverse order, x3 first.
    store32(out, x3);
    store32(out + 4, x2);
    store32(out + 8, x1);
    store32(out + 12, x0);
}

void sm4_setkey_enc(SM4_CTX* ctx, const unsigned char key[16])
{
    ctx->mode = 1;
    sm4_setkey(ctx->roundKeys, key);
}

void sm4_setkey_dec(SM4_CTX* ctx, const unsigned char key[16])
{
    // mode gets the same value as for encryption; only the key order sets the direction.
    ctx->mode = 1;
    sm4_setkey(ctx->roundKeys, key);
    // Swaps keys i and 31 - i for the first 16, reversing the order; the same 32 rounds then
    // decrypt.
    for (int i = 0; i < 16; ++i) {
        const uint64_t t = ctx->roundKeys[i];
        ctx->roundKeys[i] = ctx->roundKeys[31 - i];
        ctx->roundKeys[31 - i] = t;
    }
}

int sm4_crypt_ecb(SM4_CTX* ctx, int /*mode*/, int length, const unsigned char* in,
                  unsigned char* out)
{
    if (badLength(ctx, length, in, out)) return -1;
    // Each block stands alone; in == out works because all four input words are loaded before any
    // output is stored.
    for (int off = 0; off < length; off += 16) sm4_one_round(ctx->roundKeys, in + off, out + off);
    return 0;
}

int sm4_crypt_cbc(SM4_CTX* ctx, int mode, int length, unsigned char iv[16],
                  const unsigned char* in, unsigned char* out)
{
    // iv is only required when there is at least one block.
    if (badLength(ctx, length, in, out) || (length > 0 && iv == nullptr)) return -1;
    unsigned char block[16];
    for (int off = 0; off < length; off += 16) {
        if (mode == SM4_ENCRYPT) {
            // Plaintext XOR previous ciphertext, then encrypt; the new ciphertext becomes iv,
            // chaining the next block and the next call.
            for (int i = 0; i < 16; ++i) block[i] = in[off + i] ^ iv[i];
            sm4_one_round(ctx->roundKeys, block, out + off);
            std::memcpy(iv, out + off, 16);
        } else {
            // Keep the ciphertext block before out (possibly == in) is written.
            unsigned char next[16];
            std::memcpy(next, in + off, 16);
            sm4_one_round(ctx->roundKeys, next, block);
            // The decrypted block XOR the previous ciphertext gives the plaintext; next then
            // becomes iv.
            for (int i = 0; i < 16; ++i) out[off + i] = block[i] ^ iv[i];
            std::memcpy(iv, next, 16);
        }
    }
    // block last held plaintext data and is wiped.
    tok::secure_wipe(block, sizeof block);
    return 0;
}
