// SPDX-License-Identifier: Apache-2.0
// Test helper: X.509 certificates made by OpenSSL for a given public key,
// issued by a throw-away RSA test CA. Header-only; tests link libcrypto.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

namespace osslref {

/// DER certificate for subjectKey with CN=cn (no CN when cn is empty; the
/// subject then holds only O), valid for a year.
inline std::vector<std::uint8_t> makeCertificate(EVP_PKEY* subjectKey, const std::string& cn)
{
    static EVP_PKEY* ca = EVP_RSA_gen(2048);
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 0x1234);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 365L * 24 * 3600);
    X509_NAME* subject = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Test Bank"), -1, -1, 0);
    if (!cn.empty())
        // A plain string type skips OpenSSL's 64-character bound on CN.
        X509_NAME_add_entry_by_txt(subject, "CN", V_ASN1_UTF8STRING,
                                   reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_NAME* issuer = X509_get_issuer_name(x);
    X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Test CA"), -1, -1, 0);
    X509_set_pubkey(x, subjectKey);
    std::vector<std::uint8_t> der;
    if (X509_sign(x, ca, EVP_sha256()) > 0) {
        const int n = i2d_X509(x, nullptr);
        der.resize(n > 0 ? n : 0);
        unsigned char* p = der.data();
        i2d_X509(x, &p);
    }
    X509_free(x);
    return der;
}

}  // namespace osslref
