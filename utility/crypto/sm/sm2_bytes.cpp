// SPDX-License-Identifier: Apache-2.0
// Utility layer: SM2 signature check and encryption on byte strings.
#include "utility/crypto/sm/sm2_bytes.h"

#include <mbedtls/bignum.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>

#include <vector>

#include "utility/crypto/sm/sm2.h"
#include "utility/crypto/sm/sm2_curve.h"
#include "utility/crypto/sm/sm2_digest.h"
#include "utility/secure/secure_wipe.h"

namespace {

// The SM2 group and a public point loaded from 04 || X || Y.
class Sm2Point {
public:
    // Both members are initialised here, so the destructor can free them even when load fails part
    // way or is never called.
    Sm2Point()
    {
        mbedtls_ecp_group_init(&grp);
        mbedtls_ecp_point_init(&Q);
    }
    ~Sm2Point()
    {
        mbedtls_ecp_point_free(&Q);
        mbedtls_ecp_group_free(&grp);
    }
    // Copying is barred because both members hold library storage that the destructor frees; a
    // copy would free it twice.
    Sm2Point(const Sm2Point&) = delete;
    Sm2Point& operator=(const Sm2Point&) = delete;

    // The checks short-circuit in order: the 0x04 prefix marks the uncompressed form, the group
    // must be loaded before the point is read against it, and the curve check rejects coordinates
    // that are no point of the curve.
    bool load(const unsigned char pub[65])
    {
        return pub != nullptr && pub[0] == 0x04 &&
               sm2_ecp_group_load(&grp, SM2_ECP_DP_GMSM2) == 0 &&
               mbedtls_ecp_point_read_binary(&grp, &Q, pub, 65) == 0 &&
               mbedtls_ecp_check_pubkey(&grp, &Q) == 0;
    }

    mbedtls_ecp_group grp;
    mbedtls_ecp_point Q;
};

}  // namespace

int SM2_VerifyMessage(const unsigned char pub[65], const unsigned char* id, unsigned int idLength,
                      const unsigned char* message, std::size_t length,
                      const unsigned char rs[64])
{
    // length is capped at 32 bits because SM2_Get_E takes an unsigned int; a null message is
    // accepted only with length 0.
    if (rs == nullptr || (message == nullptr && length > 0) || id == nullptr ||
        idLength > SM2_MAX_ID_LENGTH || length > 0xFFFFFFFFu)
        return -1;
    Sm2Point point;
    if (!point.load(pub)) return -1;
    unsigned char z[32], e[32];
    // SM2_Get_E refuses a null pointer, so an empty message is hashed from this array with length
    // 0.
    static const unsigned char kEmpty[1] = {0};
    // Z is taken over X and Y, the 32 bytes after the prefix and the 32 after those.
    if (SM2_Get_Z(id, static_cast<unsigned short>(idLength), pub + 1, pub + 33, z) != 0 ||
        SM2_Get_E(z, message ? message : kEmpty, static_cast<unsigned int>(length), e) != 0)
        return -1;
    mbedtls_mpi r, s;
    mbedtls_mpi_init(&r);
    mbedtls_mpi_init(&s);
    // Every failure from here on, including an r or s that cannot be read, reports -2, the same as
    // a signature that does not verify.
    int rc = -2;
    if (mbedtls_mpi_read_binary(&r, rs, 32) == 0 && mbedtls_mpi_read_binary(&s, rs + 32, 32) == 0 &&
        mbedtls_sm2_verify(&point.grp, e, sizeof e, &point.Q, &r, &s) == 0)
        rc = 0;
    mbedtls_mpi_free(&r);
    mbedtls_mpi_free(&s);
    return rc;
}

int SM2_EncryptMessage(const unsigned char pub[65], const unsigned char* message,
                       std::size_t length, ByteArray& out)
{
    // The upper bound keeps length + 97 within 0x7FFFFFFF, so the ciphertext length survives the
    // cast to unsigned int when it is appended.
    if (message == nullptr || length == 0 || length > 0x7FFFFFFFu - SM2_CIPHER_OVERHEAD) return -1;
    Sm2Point point;
    if (!point.load(pub)) return -1;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    int rc = -2;
    if (mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, nullptr, 0) == 0) {
        // Exactly the capacity mbedtls_sm2_encrypt demands: for example, 10 message bytes need 65
        // + 10 + 32 = 107.
        std::vector<unsigned char> cipher(length + SM2_CIPHER_OVERHEAD);
        std::size_t cipherLength = cipher.size();
        rc = mbedtls_sm2_encrypt(&point.grp, message, length, cipher.data(), &cipherLength,
                                 &point.Q, mbedtls_ctr_drbg_random, &drbg) == 0
                 ? 0
                 : -3;
        if (rc == 0) {
            // out is cleared only after encryption succeeds; if the append then fails, out is left
            // empty and -3 is returned.
            out.clear();
            if (!out.append(cipher.data(), static_cast<unsigned int>(cipherLength))) rc = -3;
        }
        tok::secure_wipe(cipher.data(), cipher.size());
    }
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
    return rc;
}
