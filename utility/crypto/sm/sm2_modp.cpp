// SPDX-License-Identifier: Apache-2.0
// Utility layer: fast reduction modulo the SM2 prime
// p = 2^256 - 2^224 - 2^96 + 2^64 - 1, installed as the group's modp. It is
// in the innermost loop of every point operation, so it works on the limbs
// in place without allocating.
#include "utility/crypto/sm/sm2_curve.h"

#include <mbedtls/bignum.h>

#include <cstdint>

// The word loops have fixed trip counts; unrolled, the whole reduction
// stays in registers (it runs for every field multiplication).
#define TOK_UNROLL _Pragma("GCC unroll 16")

namespace {

constexpr unsigned kWordsPerLimb = sizeof(mbedtls_mpi_uint) / 4;

inline int64_t getWord(const mbedtls_mpi_uint* p, unsigned i)
{
    return static_cast<uint32_t>(p[i / kWordsPerLimb] >> (32 * (i % kWordsPerLimb)));
}

// Writes words 0..8 (word 8 is the top carry) and clears the limbs above.
void storeWords(mbedtls_mpi* n, const uint32_t w[9])
{
    mbedtls_mpi_uint* p = n->p;
    const unsigned used = (9 + kWordsPerLimb - 1) / kWordsPerLimb;
    TOK_UNROLL
    for (unsigned limb = 0; limb < used; ++limb) p[limb] = 0;
    TOK_UNROLL
    for (unsigned i = 0; i < 9; ++i) {
        p[i / kWordsPerLimb] |= static_cast<mbedtls_mpi_uint>(w[i]) << (32 * (i % kWordsPerLimb));
    }
    for (size_t limb = used; limb < n->n; ++limb) p[limb] = 0;
}

// Propagates a signed carry through eight word sums; returns the carry out
// of word 7 (the multiple of 2^256 still to be accounted for).
inline int64_t propagate(const int64_t sums[8], uint32_t r[8])
{
    int64_t carry = 0;
    TOK_UNROLL
    for (unsigned i = 0; i < 8; ++i) {
        carry += sums[i];
        r[i] = static_cast<uint32_t>(carry);
        carry >>= 32;  // arithmetic shift: floor division by 2^32
    }
    return carry;
}

}  // namespace

int ecp_mod_gmsm2(mbedtls_mpi* N)
{
    const int ret = mbedtls_mpi_grow(N, 16 / kWordsPerLimb);
    if (ret != 0) return ret;
    int64_t a[16];
    TOK_UNROLL
    for (unsigned i = 0; i < 16; ++i) a[i] = getWord(N->p, i);

    // A8..A15 folded down with 2^256 == 2^224 + 2^96 - 2^64 + 1 (mod p).
    const int64_t first[8] = {
        a[0] + a[8] + a[9] + a[10] + a[11] + a[12] + 2 * (a[13] + a[14] + a[15]),
        a[1] + a[9] + a[10] + a[11] + a[12] + a[13] + 2 * (a[14] + a[15]),
        a[2] - a[8] - a[9] - a[13] - a[14],
        a[3] + a[8] + a[11] + a[12] + 2 * a[13] + a[14] + a[15],
        a[4] + a[9] + a[12] + a[13] + 2 * a[14] + a[15],
        a[5] + a[10] + a[13] + a[14] + 2 * a[15],
        a[6] + a[11] + a[14] + a[15],
        a[7] + a[8] + a[9] + a[10] + a[11] + 2 * (a[12] + a[13] + a[14]) + 3 * a[15],
    };
    uint32_t r[8];
    int64_t c = propagate(first, r);

    // Fold that carry the same way, so at most a carry of one is left and
    // the library's final step needs at most two corrections.
    const int64_t second[8] = {r[0] + c, r[1], int64_t(r[2]) - c, r[3] + c, r[4], r[5], r[6],
                               r[7] + c};
    c = propagate(second, r);

    uint32_t w[9];
    if (c >= 0) {
        TOK_UNROLL
        for (unsigned i = 0; i < 8; ++i) w[i] = r[i];
        w[8] = static_cast<uint32_t>(c);
        storeWords(N, w);
        N->s = 1;
        return 0;
    }
    // Negative carry c: N := -(|c| * 2^256 - R), the 256-bit complement of
    // R with the borrow taken from |c|.
    uint64_t borrow = 0;
    TOK_UNROLL
    for (unsigned i = 0; i < 8; ++i) {
        const uint64_t d = uint64_t(0) - r[i] - borrow;
        w[i] = static_cast<uint32_t>(d);
        borrow = (d >> 32) & 1;
    }
    w[8] = static_cast<uint32_t>(static_cast<uint64_t>(-c) - borrow);
    storeWords(N, w);
    N->s = -1;
    return 0;
}
