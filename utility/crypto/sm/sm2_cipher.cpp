// SPDX-License-Identifier: Apache-2.0
// Utility layer: SM2 public-key encryption (GM/T 0003.4) with its KDF.
// Ciphertext layout C1 || C2 || C3: the point kG uncompressed (65 bytes),
// the masked message, and SM3(x2 || M || y2).
#include "utility/crypto/sm/sm2.h"

#include <mbedtls/bignum.h>
#include <mbedtls/ecp.h>

#include <cstring>

#include "utility/crypto/sm/sm2_internal.h"
#include "utility/crypto/sm/sm3_lib.h"
#include "utility/secure/secure_wipe.h"

namespace {

// Every buffer here assumes 32-byte coordinates, which supported() enforces on the group.
constexpr std::size_t kCoord = 32;  // field bytes of the SM2 curve

// ORs every byte with no early exit and is true for n == 0. It rejects an all-zero KDF output t,
// which would leave the message unmasked.
bool allZero(const unsigned char* p, std::size_t n)
{
    unsigned char acc = 0;
    for (std::size_t i = 0; i < n; ++i) acc |= p[i];
    return acc == 0;
}

// Compares without an early exit, so timing does not reveal where they differ.
bool equalConstTime(const unsigned char* a, const unsigned char* b, std::size_t n)
{
    // volatile keeps each OR as a real store, so the loop cannot be turned into one that stops at
    // the first difference.
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < n; ++i) diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

// x2 || y2 of the shared point as 64 bytes.
int sharedPoint(mbedtls_ecp_group* grp, const mbedtls_mpi* m, const mbedtls_ecp_point* P,
                unsigned char xy[2 * kCoord], sm2_rng_func f_rng, void* p_rng)
{
    int ret = 0;
    mbedtls_ecp_point S;
    mbedtls_ecp_point_init(&S);
    // The random generator is passed on to the library's multiplication. Each coordinate is
    // written as exactly 32 big-endian bytes, padded with leading zeros.
    MBEDTLS_MPI_CHK(mbedtls_ecp_mul(grp, &S, m, P, f_rng, p_rng));
    MBEDTLS_MPI_CHK(mbedtls_mpi_write_binary(&S.X, xy, kCoord));
    MBEDTLS_MPI_CHK(mbedtls_mpi_write_binary(&S.Y, xy + kCoord, kCoord));
cleanup:
    mbedtls_ecp_point_free(&S);
    return ret;
}

// C3 = SM3(x2 || M || y2)
void checkValue(const unsigned char xy[2 * kCoord], const unsigned char* m, std::size_t len,
                unsigned char out[32])
{
    mbedtls_sm3_context ctx;
    mbedtls_sm3_init(&ctx);
    mbedtls_sm3_starts(&ctx);
    mbedtls_sm3_update(&ctx, xy, kCoord);
    mbedtls_sm3_update(&ctx, m, len);
    mbedtls_sm3_update(&ctx, xy + kCoord, kCoord);
    mbedtls_sm3_finish(&ctx, out);
    mbedtls_sm3_free(&ctx);
}

bool supported(const mbedtls_ecp_group* grp)
{
    // An unloaded group has no limbs in N; the width check pins the 32-byte layout of the buffers.
    return grp->N.p != nullptr && tok::sm2::fieldBytes(grp) == kCoord;
}

}  // namespace

int mbedtls_sm2_kdf(const unsigned char* Z, std::size_t zLength, std::size_t kBits,
                    unsigned char* out)
{
    // Only whole bytes are produced: kBits 100 gives 12 bytes. A zero count returns 0 before any
    // pointer is checked.
    const std::size_t total = kBits / 8;
    if (total == 0) return 0;
    if (out == nullptr || (Z == nullptr && zLength > 0)) return SM2_ERR_BAD_INPUT;
    mbedtls_sm3_context base, ctx;
    mbedtls_sm3_init(&base);
    mbedtls_sm3_starts(&base);
    // Z is hashed once into base; each block clones that state and adds only the counter, so Z is
    // never hashed again.
    mbedtls_sm3_update(&base, Z, zLength);
    unsigned char block[32];
    // The 32-bit counter starts at 1 and goes into ct big-endian.
    uint32_t counter = 1;
    for (std::size_t done = 0; done < total; done += 32, ++counter) {
        const unsigned char ct[4] = {static_cast<unsigned char>(counter >> 24),
                                     static_cast<unsigned char>(counter >> 16),
                                     static_cast<unsigned char>(counter >> 8),
                                     static_cast<unsigned char>(counter)};
        mbedtls_sm3_clone(&ctx, &base);
        mbedtls_sm3_update(&ctx, ct, 4);
        mbedtls_sm3_finish(&ctx, block);
        // The last block may be partial: a total of 40 copies 32 bytes from counter 1, then 8
        // bytes from counter 2.
        const std::size_t n = total - done < 32 ? total - done : 32;
        std::memcpy(out + done, block, n);
    }
    mbedtls_sm3_free(&base);
    mbedtls_sm3_free(&ctx);
    tok::secure_wipe(block, sizeof block);
    return 0;
}

int mbedtls_sm2_encrypt(mbedtls_ecp_group* grp, const unsigned char* message, std::size_t length,
                        unsigned char* out, std::size_t* outLength, const mbedtls_ecp_point* Q,
                        sm2_rng_func f_rng, void* p_rng)
{
    if (message == nullptr || out == nullptr || outLength == nullptr) return SM2_ERR_NULL_ARGUMENT;
    if (length == 0) return SM2_ERR_BAD_INPUT;
    // Capacity is checked before the group, so a short buffer reports SM2_ERR_BUFFER_TOO_SMALL
    // even when the group is also bad.
    if (*outLength < length + SM2_CIPHER_OVERHEAD) return SM2_ERR_BUFFER_TOO_SMALL;
    if (!supported(grp) || Q == nullptr || f_rng == nullptr) return SM2_ERR_BAD_INPUT;
    int ret = 0;
    unsigned char xy[2 * kCoord];
    // The KDF output t is written straight into the C2 area of out and later XORed with the
    // message in place.
    unsigned char* c2 = out + SM2_C1_LENGTH;
    std::size_t c1Length = 0;
    mbedtls_mpi k;
    mbedtls_ecp_point kG;
    mbedtls_mpi_init(&k);
    mbedtls_ecp_point_init(&kG);
    // A fresh k is drawn whenever t is all zero; after kMaxTries + 1 attempts the call gives up
    // with SM2_ERR_RANDOM_FAILED.
    for (int tries = 0;; ++tries) {
        if (tries > tok::sm2::kMaxTries) {
            ret = SM2_ERR_RANDOM_FAILED;
            goto cleanup;
        }
        MBEDTLS_MPI_CHK(mbedtls_ecp_gen_keypair(grp, &k, &kG, f_rng, p_rng));
        MBEDTLS_MPI_CHK(sharedPoint(grp, &k, Q, xy, f_rng, p_rng));
        MBEDTLS_MPI_CHK(mbedtls_sm2_kdf(xy, sizeof xy, length * 8, c2));
        if (!allZero(c2, length)) break;
    }
    MBEDTLS_MPI_CHK(mbedtls_ecp_point_write_binary(grp, &kG, MBEDTLS_ECP_PF_UNCOMPRESSED,
                                                   &c1Length, out, SM2_C1_LENGTH));
    for (std::size_t i = 0; i < length; ++i) c2[i] ^= message[i];
    // C3 goes right after C2, at offset 65 + length; for 10 message bytes the ciphertext is 107
    // bytes.
    checkValue(xy, message, length, c2 + length);
    *outLength = length + SM2_CIPHER_OVERHEAD;
cleanup:
    // On failure the whole ciphertext area, already checked to fit, is wiped; xy is wiped on every
    // path.
    if (ret != 0) tok::secure_wipe(out, length + SM2_CIPHER_OVERHEAD);
    tok::secure_wipe(xy, sizeof xy);
    mbedtls_mpi_free(&k);
    mbedtls_ecp_point_free(&kG);
    return ret;
}

int mbedtls_sm2_decrypt(mbedtls_ecp_group* grp, const unsigned char* ciphertext,
                        std::size_t length, unsigned char* out, std::size_t* outLength,
                        const mbedtls_mpi* d, sm2_rng_func f_rng, void* p_rng)
{
    if (ciphertext == nullptr || out == nullptr || outLength == nullptr) {
        return SM2_ERR_NULL_ARGUMENT;
    }
    // A ciphertext carries at least one message byte.
    if (length <= SM2_CIPHER_OVERHEAD || !supported(grp) || d == nullptr) return SM2_ERR_BAD_INPUT;
    // mlen is the C2 length: a 100-byte ciphertext holds 3 message bytes.
    const std::size_t mlen = length - SM2_CIPHER_OVERHEAD;
    if (*outLength < mlen) return SM2_ERR_BUFFER_TOO_SMALL;
    int ret = 0;
    unsigned char xy[2 * kCoord], u[32];
    const unsigned char* c2 = ciphertext + SM2_C1_LENGTH;
    mbedtls_ecp_point C1;
    mbedtls_ecp_point_init(&C1);
    // C1 must decode and pass the curve check before d is applied to it.
    MBEDTLS_MPI_CHK(mbedtls_ecp_point_read_binary(grp, &C1, ciphertext, SM2_C1_LENGTH));
    MBEDTLS_MPI_CHK(mbedtls_ecp_check_pubkey(grp, &C1));  // on the curve, not infinity
    MBEDTLS_MPI_CHK(sharedPoint(grp, d, &C1, xy, f_rng, p_rng));
    // t is built in out so that the XOR below recovers M in place; an all-zero t fails here
    // instead of being retried.
    MBEDTLS_MPI_CHK(mbedtls_sm2_kdf(xy, sizeof xy, mlen * 8, out));
    if (allZero(out, mlen)) {
        ret = SM2_ERR_VERIFY_FAILED;
        goto cleanup;
    }
    for (std::size_t i = 0; i < mlen; ++i) out[i] ^= c2[i];
    // u = SM3(x2 || M || y2) is recomputed from the recovered plaintext and must match the C3
    // stored after C2.
    checkValue(xy, out, mlen, u);
    if (!equalConstTime(u, c2 + mlen, SM2_C3_LENGTH)) {
        ret = SM2_ERR_VERIFY_FAILED;
        goto cleanup;
    }
    *outLength = mlen;
cleanup:
    if (ret != 0) tok::secure_wipe(out, mlen);  // no unverified plaintext left behind
    tok::secure_wipe(xy, sizeof xy);
    mbedtls_ecp_point_free(&C1);
    return ret;
}
