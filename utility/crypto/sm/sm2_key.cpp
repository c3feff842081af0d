// SPDX-License-Identifier: Apache-2.0
// Utility layer: SM2 key pairs (set-up, generation, copy) and the digests
// Z and e on the library's points. Z is hashed piece by piece.
#include "utility/crypto/sm/sm2.h"

#include <mbedtls/bignum.h>
#include <mbedtls/ecp.h>

#include "utility/crypto/sm/sm2_curve.h"
#include "utility/crypto/sm/sm2_digest.h"
#include "utility/crypto/sm/sm2_internal.h"
#include "utility/crypto/sm/sm3_lib.h"
#include "utility/secure/secure_wipe.h"

// The SM2 context is handed straight to the library's key-pair init, so every key-pair field
// starts empty.
void mbedtls_sm2_init(mbedtls_sm2_context* key) { mbedtls_ecp_keypair_init(key); }

void mbedtls_sm2_free(mbedtls_sm2_context* key) { mbedtls_ecp_keypair_free(key); }

int mbedtls_sm2_genkey(mbedtls_sm2_context* key, sm2_rng_func f_rng, void* p_rng)
{
    // Failures here return 1 rather than an SM2_ERR code, so callers can only test for non-zero.
    if (key == nullptr || f_rng == nullptr) return 1;
    // The SM2 group is loaded on each call and replaces whatever group the context held;
    // gen_keypair then draws d and computes Q = dG on that group.
    if (sm2_ecp_group_load(&key->grp, SM2_ECP_DP_GMSM2) != 0) return 1;
    return mbedtls_ecp_gen_keypair(&key->grp, &key->d, &key->Q, f_rng, p_rng) == 0 ? 0 : 1;
}

int mbedtls_sm2_from_keypair(mbedtls_sm2_context* dst, const mbedtls_sm2_context* src)
{
    int ret = 0;
    // If any copy fails, dst is freed as a whole, so no half-copied key remains; dst must already
    // be initialized before the call.
    MBEDTLS_MPI_CHK(sm2_ecp_group_copy(&dst->grp, &src->grp));
    MBEDTLS_MPI_CHK(mbedtls_mpi_copy(&dst->d, &src->d));
    MBEDTLS_MPI_CHK(mbedtls_ecp_copy(&dst->Q, &src->Q));
cleanup:
    if (ret != 0) mbedtls_ecp_keypair_free(dst);
    return ret;
}

namespace {

int absorbMpi(mbedtls_sm3_context* ctx, const mbedtls_mpi* x, std::size_t len)
{
    // len must not exceed MBEDTLS_ECP_MAX_BYTES, the size of this buffer.
    unsigned char buf[MBEDTLS_ECP_MAX_BYTES];
    // Writes x big-endian, left-padded with zeros to exactly len bytes, so each value enters the
    // hash at full field width; a value needing more than len bytes makes the write fail and
    // nothing is hashed.
    const int ret = mbedtls_mpi_write_binary(x, buf, len);
    if (ret == 0) mbedtls_sm3_update(ctx, buf, len);
    return ret;
}

}  // namespace

int mbedtls_sm2_get_z(const mbedtls_ecp_group* grp, unsigned char out[32],
                      const unsigned char* id, std::size_t idLength, const mbedtls_ecp_point* Q)
{
    if (grp == nullptr || grp->P.p == nullptr || out == nullptr || Q == nullptr) {
        return SM2_ERR_BAD_INPUT;
    }
    if (idLength > SM2_MAX_ID_LENGTH || (id == nullptr && idLength > 0)) return SM2_ERR_BAD_INPUT;
    const std::size_t len = tok::sm2::fieldBytes(grp);
    // ENTL is the ID's bit length as two big-endian bytes: a 16-byte ID gives 128 bits, written as
    // 0x00 0x80.
    const unsigned char entl[2] = {static_cast<unsigned char>((idLength * 8) >> 8),
                                   static_cast<unsigned char>(idLength * 8)};
    int ret = 0;
    mbedtls_mpi a;
    mbedtls_sm3_context ctx;
    mbedtls_mpi_init(&a);
    mbedtls_sm3_init(&ctx);
    mbedtls_sm3_starts(&ctx);
    mbedtls_sm3_update(&ctx, entl, 2);
    mbedtls_sm3_update(&ctx, id, idLength);
    // a is fetched through groupA because the library may leave A empty for a = -3 curves; from
    // here the order is a, b, G.x, G.y, Q.x, Q.y, and any other order gives a different Z.
    MBEDTLS_MPI_CHK(tok::sm2::groupA(grp, &a));
    MBEDTLS_MPI_CHK(absorbMpi(&ctx, &a, len));
    MBEDTLS_MPI_CHK(absorbMpi(&ctx, &grp->B, len));
    MBEDTLS_MPI_CHK(absorbMpi(&ctx, &grp->G.X, len));
    MBEDTLS_MPI_CHK(absorbMpi(&ctx, &grp->G.Y, len));
    MBEDTLS_MPI_CHK(absorbMpi(&ctx, &Q->X, len));
    MBEDTLS_MPI_CHK(absorbMpi(&ctx, &Q->Y, len));
    // Reached only after every absorb succeeded; on failure out is left unwritten and ret carries
    // the error.
    mbedtls_sm3_finish(&ctx, out);
cleanup:
    mbedtls_mpi_free(&a);
    mbedtls_sm3_free(&ctx);
    return ret;
}

int mbedtls_sm2_get_e(const mbedtls_ecp_group* /*grp*/, unsigned char out[32],
                      const unsigned char* message, std::size_t length, const unsigned char Z[32])
{
    // e = SM3(Z || message); the group argument is unused, and an empty message may come with a
    // null pointer.
    if (out == nullptr || Z == nullptr || (message == nullptr && length > 0)) {
        return SM2_ERR_BAD_INPUT;
    }
    mbedtls_sm3_context ctx;
    mbedtls_sm3_init(&ctx);
    mbedtls_sm3_starts(&ctx);
    mbedtls_sm3_update(&ctx, Z, 32);
    mbedtls_sm3_update(&ctx, message, length);
    mbedtls_sm3_finish(&ctx, out);
    mbedtls_sm3_free(&ctx);
    return 0;
}
