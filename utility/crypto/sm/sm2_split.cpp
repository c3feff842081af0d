// SPDX-License-Identifier: Apache-2.0
// Utility layer: the two-party split SM2 signature. The key holder splits d
// into shares (expandkey); the client makes r and its partial values; the
// server combines them into s. With A = X1, B = Y1, C = Z1 on the client
// and P1 = r, P2 = S1, P3 = T, P4 = Z2, P5 = W on the server, (r, s) is an
// ordinary SM2 signature under d.
#include "utility/crypto/sm/sm2.h"

#include <mbedtls/bignum.h>
#include <mbedtls/ecp.h>

#include <initializer_list>

#include "utility/crypto/sm/sm2_internal.h"

namespace {

// A random value of the group's byte length, shifted to n's bit length.
int drawValue(const mbedtls_ecp_group* grp, mbedtls_mpi* x, sm2_rng_func f_rng, void* p_rng)
{
    int ret = 0;
    const std::size_t bytes = (grp->nbits + 7) / 8;
    MBEDTLS_MPI_CHK(mbedtls_mpi_fill_random(x, bytes, f_rng, p_rng));
    MBEDTLS_MPI_CHK(mbedtls_mpi_shift_r(x, 8 * bytes - grp->nbits));
cleanup:
    return ret;
}

// low := value mod m; high := (m - low) mod m
int splitMod(const mbedtls_mpi* value, const mbedtls_mpi* m, mbedtls_mpi* low, mbedtls_mpi* high)
{
    int ret = 0;
    MBEDTLS_MPI_CHK(mbedtls_mpi_mod_mpi(low, value, m));
    MBEDTLS_MPI_CHK(mbedtls_mpi_sub_mpi(high, m, low));
    MBEDTLS_MPI_CHK(mbedtls_mpi_mod_mpi(high, high, m));
cleanup:
    return ret;
}

}  // namespace

int mbedtls_sm2_expandkey(mbedtls_ecp_group* grp, const mbedtls_mpi* d, mbedtls_mpi* X1,
                          mbedtls_mpi* Y1, mbedtls_mpi* Y2, mbedtls_mpi* Z1, mbedtls_mpi* Z2,
                          mbedtls_mpi* W, sm2_rng_func f_rng, void* p_rng)
{
    if (grp->N.p == nullptr || f_rng == nullptr) return SM2_ERR_BAD_INPUT;
    int ret = 0;
    mbedtls_mpi r1, r2, r3, D2, V;
    for (mbedtls_mpi* x : {&r1, &r2, &r3, &D2, &V}) mbedtls_mpi_init(x);
    MBEDTLS_MPI_CHK(drawValue(grp, &r1, f_rng, p_rng));
    MBEDTLS_MPI_CHK(drawValue(grp, &r2, f_rng, p_rng));
    MBEDTLS_MPI_CHK(drawValue(grp, &r3, f_rng, p_rng));
    MBEDTLS_MPI_CHK(splitMod(&r1, d, X1, &D2));
    MBEDTLS_MPI_CHK(splitMod(&r2, &D2, Y1, Y2));
    MBEDTLS_MPI_CHK(mbedtls_mpi_add_int(&V, d, 1));
    MBEDTLS_MPI_CHK(mbedtls_mpi_inv_mod(&V, &V, &grp->N));
    MBEDTLS_MPI_CHK(splitMod(&r3, &V, Z1, Z2));
    MBEDTLS_MPI_CHK(mbedtls_mpi_add_mpi(W, Z1, Z2));
    MBEDTLS_MPI_CHK(mbedtls_mpi_mul_mpi(W, W, Y2));
    MBEDTLS_MPI_CHK(mbedtls_mpi_mod_mpi(W, W, &grp->N));
cleanup:
    for (mbedtls_mpi* x : {&r1, &r2, &r3, &D2, &V}) mbedtls_mpi_free(x);
    return ret;
}

int mbedtls_sm2_sign_client(mbedtls_ecp_group* grp, mbedtls_mpi* r, mbedtls_mpi* S1,
                            mbedtls_mpi* T, const mbedtls_mpi* A, const mbedtls_mpi* B,
                            const mbedtls_mpi* C, const unsigned char* hash,
                            std::size_t hashLength, sm2_rng_func f_rng, void* p_rng)
{
    if (grp->N.p == nullptr || hash == nullptr || f_rng == nullptr) return SM2_ERR_BAD_INPUT;
    int ret = 0;
    mbedtls_mpi e, k, t;
    for (mbedtls_mpi* x : {&e, &k, &t}) mbedtls_mpi_init(x);
    MBEDTLS_MPI_CHK(tok::sm2::deriveMpi(grp, &e, hash, hashLength));
    for (int tries = 0;; ++tries) {
        if (tries > tok::sm2::kMaxTries) {
            ret = SM2_ERR_RANDOM_FAILED;
            break;
        }
        MBEDTLS_MPI_CHK(tok::sm2::drawNonce(grp, &e, &k, r, false, f_rng, p_rng));
        // T = (k - r (A + B)) mod n; S1 = (C T) mod n
        MBEDTLS_MPI_CHK(mbedtls_mpi_add_mpi(&t, A, B));
        MBEDTLS_MPI_CHK(mbedtls_mpi_mul_mpi(&t, &t, r));
        MBEDTLS_MPI_CHK(mbedtls_mpi_sub_mpi(T, &k, &t));
        MBEDTLS_MPI_CHK(mbedtls_mpi_mod_mpi(T, T, &grp->N));
        MBEDTLS_MPI_CHK(mbedtls_mpi_mul_mpi(S1, C, T));
        MBEDTLS_MPI_CHK(mbedtls_mpi_mod_mpi(S1, S1, &grp->N));
        if (mbedtls_mpi_cmp_int(S1, 0) != 0 && mbedtls_mpi_cmp_int(T, 0) != 0) break;
    }
cleanup:
    for (mbedtls_mpi* x : {&e, &k, &t}) mbedtls_mpi_free(x);
    return ret;
}

int mbedtls_sm2_sign_server(mbedtls_ecp_group* grp, mbedtls_mpi* s, const mbedtls_mpi* P1,
                            const mbedtls_mpi* P2, const mbedtls_mpi* P3, const mbedtls_mpi* P4,
                            const mbedtls_mpi* P5)
{
    if (grp->N.p == nullptr) return SM2_ERR_BAD_INPUT;
    int ret = 0;
    mbedtls_mpi t;
    mbedtls_mpi_init(&t);
    // s = (P2 + P4 P3 - P1 P5) mod n
    MBEDTLS_MPI_CHK(mbedtls_mpi_mul_mpi(s, P4, P3));
    MBEDTLS_MPI_CHK(mbedtls_mpi_add_mpi(s, s, P2));
    MBEDTLS_MPI_CHK(mbedtls_mpi_mul_mpi(&t, P1, P5));
    MBEDTLS_MPI_CHK(mbedtls_mpi_sub_mpi(s, s, &t));
    MBEDTLS_MPI_CHK(mbedtls_mpi_mod_mpi(s, s, &grp->N));
cleanup:
    mbedtls_mpi_free(&t);
    return ret;
}
