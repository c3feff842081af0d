// SPDX-License-Identifier: Apache-2.0
// Utility layer: SM2 signatures in their DER form SEQUENCE { r, s }, made
// and checked with a key pair.
#include "utility/crypto/sm/sm2.h"

#include <mbedtls/asn1.h>
#include <mbedtls/asn1write.h>
#include <mbedtls/bignum.h>
#include <mbedtls/ecp.h>

#include <cstring>

#include "utility/crypto/sm/sm3_lib.h"

namespace {

// Large enough for two INTEGERs of any curve the library knows.
constexpr std::size_t kDerWorkArea = 141;

}  // namespace

int sm2_signature_to_asn1(const mbedtls_mpi* r, const mbedtls_mpi* s, unsigned char* out,
                          std::size_t* outLength)
{
    if (out == nullptr || outLength == nullptr) return SM2_ERR_BAD_INPUT;
    unsigned char buf[kDerWorkArea];
    // The ASN.1 writers fill buf backwards from its end, so s is written before r and the length
    // and tag come last; p finishes at the first byte of the encoding.
    unsigned char* p = buf + sizeof buf;
    std::size_t len = 0;
    int ret;
    MBEDTLS_ASN1_CHK_ADD(len, mbedtls_asn1_write_mpi(&p, buf, s));
    MBEDTLS_ASN1_CHK_ADD(len, mbedtls_asn1_write_mpi(&p, buf, r));
    MBEDTLS_ASN1_CHK_ADD(len, mbedtls_asn1_write_len(&p, buf, len));
    MBEDTLS_ASN1_CHK_ADD(len, mbedtls_asn1_write_tag(&p, buf,
                                                     MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE));
    // The caller's room is sized for this curve; never write past it.
    if (len > SM2_MAX_DER_SIGNATURE) return SM2_ERR_BUFFER_TOO_SMALL;
    // Only the finished encoding, from p to the end of buf, is copied.
    std::memcpy(out, p, len);
    *outLength = len;
    return 0;
}

int mbedtls_sm2_write_signature(mbedtls_sm2_context* key, int mdType, const unsigned char* hash,
                                std::size_t hashLength, unsigned char* sig,
                                std::size_t* sigLength, sm2_rng_func f_rng, void* p_rng)
{
    // Only 32-byte SM3 digests are signed; any other type or length is rejected before the key is
    // used.
    if (mdType != SM3_MD_TYPE || hashLength != 32) return SM2_ERR_BAD_INPUT;
    int ret = 0;
    mbedtls_mpi r, s;
    mbedtls_mpi_init(&r);
    mbedtls_mpi_init(&s);
    // A signing failure skips the encoding; r and s are freed on every path.
    MBEDTLS_MPI_CHK(mbedtls_sm2_sign(&key->grp, &r, &s, &key->d, hash, hashLength, f_rng, p_rng));
    MBEDTLS_MPI_CHK(sm2_signature_to_asn1(&r, &s, sig, sigLength));
cleanup:
    mbedtls_mpi_free(&r);
    mbedtls_mpi_free(&s);
    return ret;
}

int mbedtls_sm2_read_signature(mbedtls_sm2_context* key, const unsigned char* hash,
                               std::size_t hashLength, const unsigned char* sig,
                               std::size_t sigLength)
{
    if (sig == nullptr) return SM2_ERR_BAD_INPUT;
    int ret = 0;
    // The cast only fits the parser's signature; the parser moves p but does not write through it.
    unsigned char* p = const_cast<unsigned char*>(sig);
    const unsigned char* end = sig + sigLength;
    std::size_t len = 0;
    mbedtls_mpi r, s;
    mbedtls_mpi_init(&r);
    mbedtls_mpi_init(&s);
    if ((ret = mbedtls_asn1_get_tag(&p, end, &len,
                                    MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE)) != 0) {
        // The ASN.1 error is added to SM2_ERR_BAD_INPUT, so the result carries both codes.
        ret += SM2_ERR_BAD_INPUT;
        goto cleanup;
    }
    // The sequence must end exactly at sigLength; any bytes after it give SM2_ERR_DER_LENGTH.
    if (p + len != end) {
        ret = SM2_ERR_DER_LENGTH;
        goto cleanup;
    }
    if ((ret = mbedtls_asn1_get_mpi(&p, end, &r)) != 0 ||
        (ret = mbedtls_asn1_get_mpi(&p, end, &s)) != 0) {
        ret += SM2_ERR_BAD_INPUT;
        goto cleanup;
    }
    // A verification error is returned as it is, before the trailing-byte check, so
    // SM2_ERR_SIG_LEN_MISMATCH is reported only for a signature that verifies.
    if ((ret = mbedtls_sm2_verify(&key->grp, hash, hashLength, &key->Q, &r, &s)) != 0) {
        goto cleanup;
    }
    // A valid signature followed by more bytes inside the sequence.
    if (p != end) ret = SM2_ERR_SIG_LEN_MISMATCH;
cleanup:
    mbedtls_mpi_free(&r);
    mbedtls_mpi_free(&s);
    return ret;
}
