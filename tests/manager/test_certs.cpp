// SPDX-License-Identifier: Apache-2.0
// Test helper: certificates made by OpenSSL.
#include "tests/manager/test_certs.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace admintest {

namespace {

// One RSA-1024 key is generated on the first call and kept in a function-local static; it serves
// as both the public key and the signing key of every certificate built here.
EVP_PKEY* sharedKey()
{
    static EVP_PKEY* key = EVP_RSA_gen(1024);
    return key;
}

void addName(X509_NAME* name, const char* field, const std::string& value)
{
    // An empty value adds no entry, so a CertSpec with cn "" gives a subject without CN.
    if (value.empty()) return;
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(value.data()),
                               static_cast<int>(value.size()), -1, 0);
}

/// One certificate with a private extension of pad bytes to set its size.
std::vector<unsigned char> build(const CertSpec& spec, std::size_t pad)
{
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    // Version value 2 means X.509 v3, since the field counts from zero; the padding extension
    // below needs v3.
    X509_set_version(cert.get(), 2);
    // Every certificate made here carries the same serial, 4711.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 4711);
    ASN1_TIME_set_string(X509_getm_notBefore(cert.get()), spec.notBefore.c_str());
    ASN1_TIME_set_string(X509_getm_notAfter(cert.get()), spec.notAfter.c_str());
    X509_NAME* subject = X509_get_subject_name(cert.get());
    addName(subject, "C", "CN");
    addName(subject, "CN", spec.cn);
    X509_NAME* issuer = X509_get_issuer_name(cert.get());
    addName(issuer, "C", "CN");
    addName(issuer, "O", spec.org);
    addName(issuer, "CN", "Test CA");
    X509_set_pubkey(cert.get(), sharedKey());
    if (pad > 0) {
        // The padding is a non-critical extension under a private OID whose octet string holds pad
        // bytes of 'x', so it changes only the DER size.
        ASN1_OBJECT* oid = OBJ_txt2obj("1.3.6.1.4.1.55555.1", 1);
        ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
        const std::string filler(pad, 'x');
        ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>(filler.data()),
                              static_cast<int>(pad));
        X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, value);
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
        ASN1_OCTET_STRING_free(value);
        ASN1_OBJECT_free(oid);
    }
    if (X509_sign(cert.get(), sharedKey(), EVP_sha256()) <= 0) return {};
    // The first i2d_X509 call with a null output only measures; the second writes into der through
    // p.
    const int n = i2d_X509(cert.get(), nullptr);
    if (n <= 0) return {};
    std::vector<unsigned char> der(static_cast<std::size_t>(n));
    unsigned char* p = der.data();
    i2d_X509(cert.get(), &p);
    return der;
}

}  // namespace

std::vector<unsigned char> makeCert(const CertSpec& spec)
{
    std::vector<unsigned char> der = build(spec, 0);
    // Size 0 or a failed build returns the first result unchanged.
    if (spec.size == 0 || der.empty()) return der;
    // Length octets grow with the content, so home in on the size.
    std::size_t pad = spec.size > der.size() + 20 ? spec.size - der.size() - 20 : 1;
    // At most 8 rebuilds, each moving pad by the size error; the length octets can grow by a byte
    // as content crosses a boundary, so a step may overshoot, and an overshoot that pad cannot
    // absorb ends the search.
    for (int i = 0; i < 8 && der.size() != spec.size; ++i) {
        der = build(spec, pad);
        if (der.size() < spec.size) pad += spec.size - der.size();
        else if (der.size() > spec.size && pad > der.size() - spec.size) pad -= der.size() - spec.size;
        else if (der.size() > spec.size) break;
    }
    // Anything but the exact size gives an empty vector.
    return der.size() == spec.size ? der : std::vector<unsigned char>{};
}

}  // namespace admintest
