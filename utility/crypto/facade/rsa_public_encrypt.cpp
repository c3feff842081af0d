// SPDX-License-Identifier: Apache-2.0
// Utility layer: the raw RSA public operation with exponent 65537 through
// mbed TLS, on little-endian numbers as the token speaks them.
#include <mbedtls/bignum.h>
#include <mbedtls/rsa.h>

#include "utility/crypto/facade/crypto_facade.h"
#include "utility/secure/secure_wipe.h"

namespace {

int publicOp(mbedtls_rsa_context* ctx, const ByteArray& modulusBe, const ByteArray& dataBe,
             unsigned char* result)
{
    mbedtls_mpi n, e;
    mbedtls_mpi_init(&n);
    mbedtls_mpi_init(&e);
    int rc = mbedtls_mpi_read_binary(&n, modulusBe.data(), modulusBe.length());
    if (rc == 0) rc = mbedtls_mpi_lset(&e, 65537);
    if (rc == 0) rc = mbedtls_rsa_import(ctx, &n, nullptr, nullptr, nullptr, &e);
    if (rc == 0) rc = mbedtls_rsa_complete(ctx);
    // A modulus shorter than its byte string (leading zero) is no key of that size.
    if (rc != 0 || mbedtls_rsa_check_pubkey(ctx) != 0 ||
        mbedtls_rsa_get_len(ctx) != modulusBe.length())
        rc = -3;
    else
        rc = mbedtls_rsa_public(ctx, dataBe.data(), result);
    mbedtls_mpi_free(&n);
    mbedtls_mpi_free(&e);
    return rc;
}

}  // namespace

int RSAPublicKeyEncrypt(const ByteArray& modulus, const ByteArray& data, ByteArray& out)
{
    const unsigned int len = modulus.length();
    if (len != 128 && len != 256) return -1;
    if (data.length() != len) return -2;
    ByteArray modulusBe = modulus;
    ByteArray dataBe = data;
    modulusBe.reverse();
    dataBe.reverse();
    mbedtls_rsa_context ctx;
    mbedtls_rsa_init(&ctx, MBEDTLS_RSA_PKCS_V15, 0);
    unsigned char result[256] = {};
    const int rc = publicOp(&ctx, modulusBe, dataBe, result);
    mbedtls_rsa_free(&ctx);
    if (rc == 0) {
        out.clear();
        out.append(result, len);
        out.reverse();
    }
    tok::secure_wipe(result, sizeof result);
    return rc;
}
