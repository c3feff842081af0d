// SPDX-License-Identifier: Apache-2.0
// libcrypto reference routines of the PKCS tests.
#include "openssl_ref.h"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace opensslref {

bool rsaSha256Verifies(const ByteArray& spki, const ByteArray& sig, const std::string& msg)
{
    const unsigned char* p = spki.data();
    // d2i_PUBKEY advances p past what it reads; a null result means spki is not a DER
    // SubjectPublicKeyInfo.
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, long(spki.length()));
    if (key == nullptr) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // EVP_DigestVerify hashes msg with SHA-256 and checks sig in one call; an RSA key uses PKCS#1
    // v1.5 padding by default, and any result other than 1 counts as not verified.
    const bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                    EVP_DigestVerify(ctx, sig.data(), sig.length(),
                                     reinterpret_cast<const unsigned char*>(msg.data()),
                                     msg.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

ByteArray ecdsaSigToRs(const ByteArray& der)
{
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, long(der.length()));
    if (sig == nullptr) return ByteArray();
    unsigned char rs[64];
    // BN_bn2binpad left-pads with zeros to 32 bytes and returns -1 when a value needs more, so a
    // half over 32 bytes gives an empty result.
    const bool ok = BN_bn2binpad(ECDSA_SIG_get0_r(sig), rs, 32) == 32 &&
                    BN_bn2binpad(ECDSA_SIG_get0_s(sig), rs + 32, 32) == 32;
    ECDSA_SIG_free(sig);
    return ok ? ByteArray(rs, sizeof rs) : ByteArray();
}

// key_ is a void* so the header needs no OpenSSL includes; EVP_RSA_gen uses exponent 65537.
RsaSigner::RsaSigner() : key_(EVP_RSA_gen(2048)) {}

RsaSigner::~RsaSigner() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

ByteArray RsaSigner::spki() const
{
    unsigned char* der = nullptr;
    // With der null, i2d_PUBKEY allocates the buffer, which goes back through OPENSSL_free once
    // copied.
    const int n = i2d_PUBKEY(static_cast<EVP_PKEY*>(key_), &der);
    if (n <= 0) return ByteArray();
    ByteArray out(der, unsigned(n));
    OPENSSL_free(der);
    return out;
}

ByteArray RsaSigner::signSha1(const ByteArray& data) const
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t len = 0;
    ByteArray sig;
    // The first EVP_DigestSign call, with a null buffer, only reports the signature size; the
    // second signs into a buffer of that size.
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, static_cast<EVP_PKEY*>(key_)) == 1 &&
        EVP_DigestSign(ctx, nullptr, &len, data.data(), data.length()) == 1) {
        sig = ByteArray(static_cast<unsigned char>(0), unsigned(len));
        if (EVP_DigestSign(ctx, sig.data(), &len, data.data(), data.length()) != 1) sig.clear();
    }
    EVP_MD_CTX_free(ctx);
    return sig;
}

}  // namespace opensslref
