// SPDX-License-Identifier: Apache-2.0
// Utility layer: SM2 signature generation and verification on a ready
// digest e (GM/T 0003.2), plain and deterministic, over the elliptic-curve
// library's numbers and points.
#include "utility/crypto/sm/sm2.h"

#include <mbedtls/bignum.h>
#include <mbedtls/ecp.h>
#include <mbedtls/hmac_drbg.h>
#include <mbedtls/md.h>

#include "utility/crypto/sm/sm2_internal.h"
#include "utility/secure/secure_wipe.h"

namespace tok::sm2 {

// Rounds bits up to whole bytes: 256 bits gives 32, and a 255-bit prime would also give 32.
std::size_t fieldBytes(const mbedtls_ecp_group* grp) { return (grp->pbits + 7) / 8; }

int groupA(const mbedtls_ecp_group* grp, mbedtls_mpi* a)
{
    // The library marks a = -3 curves by leaving A unallocated; a is then rebuilt as p - 3, the
    // same value mod p.
    if (grp->A.p != nullptr) return mbedtls_mpi_copy(a, &grp->A);
    return mbedtls_mpi_sub_int(a, &grp->P, 3);
}

int deriveMpi(const mbedtls_ecp_group* grp, mbedtls_mpi* x, const unsigned char* hash,
              std::size_t hashLength)
{
    int ret = 0;
    // Only the leftmost nBytes of the digest are used; with a 256-bit order, a 64-byte digest is
    // cut to its first 32 bytes.
    const std::size_t nBytes = (grp->nbits + 7) / 8;
    const std::size_t use = hashLength > nBytes ? nBytes : hashLength;
    MBEDTLS_MPI_CHK(mbedtls_mpi_read_binary(x, hash, use));
    // When n's bit length is not a whole number of bytes, this drops the surplus low bits and
    // keeps the top nbits bits.
    if (use * 8 > grp->nbits) MBEDTLS_MPI_CHK(mbedtls_mpi_shift_r(x, use * 8 - grp->nbits));
    // After the shift x < 2^nbits, which is below 2n, so one subtraction brings x under n.
    if (mbedtls_mpi_cmp_mpi(x, &grp->N) >= 0) MBEDTLS_MPI_CHK(mbedtls_mpi_sub_mpi(x, x, &grp->N));
cleanup:
    return ret;
}

int drawNonce(mbedtls_ecp_group* grp, const mbedtls_mpi* e, mbedtls_mpi* k, mbedtls_mpi* r,
              bool rejectRPlusK, sm2_rng_func f_rng, void* p_rng)
{
    int ret = 0;
    mbedtls_ecp_point kG;
    mbedtls_mpi sum;
    mbedtls_ecp_point_init(&kG);
    mbedtls_mpi_init(&sum);
    for (int tries = 0;; ++tries) {
        // tries starts at 0 and fails only once it exceeds kMaxTries: with kMaxTries = 10, draws
        // happen at tries 0 through 10, eleven in all.
        if (tries > kMaxTries) {
            ret = SM2_ERR_RANDOM_FAILED;
            break;
        }
        // gen_keypair picks k in [1, n-1] and computes kG in one call, so the nonce comes from the
        // library's key draw.
        MBEDTLS_MPI_CHK(mbedtls_ecp_gen_keypair(grp, k, &kG, f_rng, p_rng));
        MBEDTLS_MPI_CHK(mbedtls_mpi_add_mpi(r, e, &kG.X));
        // r = (e + x1) mod n; the library's modulo leaves r in [0, n-1].
        MBEDTLS_MPI_CHK(mbedtls_mpi_mod_mpi(r, r, &grp->N));
        if (mbedtls_mpi_cmp_int(r, 0) == 0) continue;
        if (rejectRPlusK) {
            MBEDTLS_MPI_CHK(mbedtls_mpi_add_mpi(&sum, r, k));
            // The sum is compared without reduction; since r and k are both below n, it equals n
            // exactly when (r + k) mod n is 0.
            if (mbedtls_mpi_cmp_mpi(&sum, &grp->N) == 0) continue;
        }
        break;
    }
cleanup:
    mbedtls_ecp_point_free(&kG);
    mbedtls_mpi_free(&sum);
    return ret;
}

}  // namespace tok::sm2

using tok::sm2::kMaxTries;

namespace {

// s = ((1 + d)^-1 * (k - r*d)) mod n
int signatureS(const mbedtls_ecp_group* grp, mbedtls_mpi* s, const mbedtls_mpi* d,
               const mbedtls_mpi* k, const mbedtls_mpi* r)
{
    int ret = 0;
    mbedtls_mpi inv, t;
    mbedtls_mpi_init(&inv);
    mbedtls_mpi_init(&t);
    MBEDTLS_MPI_CHK(mbedtls_mpi_add_int(&inv, d, 1));
    // Fails with the library's error for a missing inverse when 1 + d is a multiple of n, e.g. d =
    // n - 1.
    MBEDTLS_MPI_CHK(mbedtls_mpi_inv_mod(&inv, &inv, &grp->N));
    MBEDTLS_MPI_CHK(mbedtls_mpi_mul_mpi(&t, r, d));
    MBEDTLS_MPI_CHK(mbedtls_mpi_sub_mpi(&t, k, &t));
    // k - r*d is usually negative; the library's modulo returns the non-negative residue, so t
    // ends in [0, n-1].
    MBEDTLS_MPI_CHK(mbedtls_mpi_mod_mpi(&t, &t, &grp->N));
    MBEDTLS_MPI_CHK(mbedtls_mpi_mul_mpi(s, &inv, &t));
    MBEDTLS_MPI_CHK(mbedtls_mpi_mod_mpi(s, s, &grp->N));
cleanup:
    mbedtls_mpi_free(&inv);
    mbedtls_mpi_free(&t);
    return ret;
}

}  // namespace

int mbedtls_sm2_sign(mbedtls_ecp_group* grp, mbedtls_mpi* r, mbedtls_mpi* s, const mbedtls_mpi* d,
                     const unsigned char* hash, std::size_t hashLength, sm2_rng_func f_rng,
                     void* p_rng)
{
    if (grp->N.p == nullptr || hash == nullptr || f_rng == nullptr) return SM2_ERR_BAD_INPUT;
    int ret = 0;
    mbedtls_mpi e, k;
    mbedtls_mpi_init(&e);
    mbedtls_mpi_init(&k);
    // e is derived once; every retry reuses it and only draws a new nonce.
    MBEDTLS_MPI_CHK(tok::sm2::deriveMpi(grp, &e, hash, hashLength));
    for (int tries = 0;; ++tries) {
        if (tries > kMaxTries) {
            ret = SM2_ERR_RANDOM_FAILED;
            break;
        }
        // true makes drawNonce also reject r + k = n; each call has its own retry budget, so one
        // signing may draw many nonces.
        MBEDTLS_MPI_CHK(tok::sm2::drawNonce(grp, &e, &k, r, true, f_rng, p_rng));
        MBEDTLS_MPI_CHK(signatureS(grp, s, d, &k, r));
        // s = 0 is not a valid signature component, so such a draw is discarded and the loop draws
        // again.
        if (mbedtls_mpi_cmp_int(s, 0) != 0) break;
    }
cleanup:
    mbedtls_mpi_free(&e);
    mbedtls_mpi_free(&k);  // wipes the nonce
    return ret;
}

int mbedtls_sm2_sign_det(mbedtls_ecp_group* grp, mbedtls_mpi* r, mbedtls_mpi* s,
                         const mbedtls_mpi* d, const unsigned char* hash, std::size_t hashLength,
                         int mdType)
{
    const mbedtls_md_info_t* md = mbedtls_md_info_from_type(static_cast<mbedtls_md_type_t>(mdType));
    if (md == nullptr || grp->N.p == nullptr || hash == nullptr) return SM2_ERR_BAD_INPUT;
    int ret = 0;
    // Holds d and then the reduced digest, each padded to len bytes; 2*len fits because len is at
    // most the library's largest byte count.
    unsigned char seed[2 * MBEDTLS_ECP_MAX_BYTES];
    const std::size_t len = (grp->nbits + 7) / 8;
    mbedtls_hmac_drbg_context drbg;
    mbedtls_mpi h;
    mbedtls_hmac_drbg_init(&drbg);
    mbedtls_mpi_init(&h);
    // Seeding HMAC-DRBG with d || h makes the nonce depend only on key and digest: the same
    // digest, key and md type yield the same (r, s).
    MBEDTLS_MPI_CHK(mbedtls_mpi_write_binary(d, seed, len));
    MBEDTLS_MPI_CHK(tok::sm2::deriveMpi(grp, &h, hash, hashLength));
    MBEDTLS_MPI_CHK(mbedtls_mpi_write_binary(&h, seed + len, len));
    MBEDTLS_MPI_CHK(mbedtls_hmac_drbg_seed_buf(&drbg, md, seed, 2 * len));
    // The DRBG serves as the random source, so any retries inside sign draw further bytes from the
    // same deterministic stream.
    ret = mbedtls_sm2_sign(grp, r, s, d, hash, hashLength, mbedtls_hmac_drbg_random, &drbg);
cleanup:
    mbedtls_hmac_drbg_free(&drbg);
    mbedtls_mpi_free(&h);
    // Both d and the digest passed through seed, so it is wiped on every path, including early
    // failures.
    tok::secure_wipe(seed, sizeof seed);
    return ret;
}

int mbedtls_sm2_verify(mbedtls_ecp_group* grp, const unsigned char* hash, std::size_t hashLength,
                       const mbedtls_ecp_point* Q, const mbedtls_mpi* r, const mbedtls_mpi* s)
{
    if (grp->N.p == nullptr || hash == nullptr) return SM2_ERR_BAD_INPUT;
    // An r or s outside [1, n-1] is reported as a verification failure, not as bad input.
    if (mbedtls_mpi_cmp_int(r, 1) < 0 || mbedtls_mpi_cmp_mpi(r, &grp->N) >= 0 ||
        mbedtls_mpi_cmp_int(s, 1) < 0 || mbedtls_mpi_cmp_mpi(s, &grp->N) >= 0) {
        return SM2_ERR_VERIFY_FAILED;
    }
    // Rejects a Q that is not a valid point of the group before any arithmetic is done with it.
    int ret = mbedtls_ecp_check_pubkey(grp, Q);
    if (ret != 0) return ret;
    mbedtls_mpi e, t;
    mbedtls_ecp_point P;
    mbedtls_mpi_init(&e);
    mbedtls_mpi_init(&t);
    mbedtls_ecp_point_init(&P);
    MBEDTLS_MPI_CHK(tok::sm2::deriveMpi(grp, &e, hash, hashLength));
    MBEDTLS_MPI_CHK(mbedtls_mpi_add_mpi(&t, r, s));
    MBEDTLS_MPI_CHK(mbedtls_mpi_mod_mpi(&t, &t, &grp->N));
    // t = 0 happens when r + s = n; such a signature is rejected.
    if (mbedtls_mpi_cmp_int(&t, 0) == 0) {
        ret = SM2_ERR_VERIFY_FAILED;
        goto cleanup;
    }
    // P = s*G + t*Q, computed as one combined multiplication.
    MBEDTLS_MPI_CHK(mbedtls_ecp_muladd(grp, &P, s, &grp->G, &t, Q));
    // The point at infinity has no x coordinate to compare, so it fails.
    if (mbedtls_ecp_is_zero(&P)) {
        ret = SM2_ERR_VERIFY_FAILED;
        goto cleanup;
    }
    // R = (e + x(P)) mod n, reusing e.
    MBEDTLS_MPI_CHK(mbedtls_mpi_add_mpi(&e, &e, &P.X));
    MBEDTLS_MPI_CHK(mbedtls_mpi_mod_mpi(&e, &e, &grp->N));
    // A mismatch gives VERIFY_FAILED; a match leaves ret at 0 from the last successful step.
    if (mbedtls_mpi_cmp_mpi(&e, r) != 0) ret = SM2_ERR_VERIFY_FAILED;
cleanup:
    mbedtls_mpi_free(&e);
    mbedtls_mpi_free(&t);
    mbedtls_ecp_point_free(&P);
    return ret;
}
