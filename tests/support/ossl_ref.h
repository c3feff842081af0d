// SPDX-License-Identifier: Apache-2.0
// Test helpers: OpenSSL as the reference for SM2 ciphertexts and RSA keys
// (DER form of an SM2 ciphertext, RSA keys from big-endian parts, raw and
// PKCS#1 decryption, signature checks). Header-only; tests link libcrypto.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace osslref {

using Bytes = std::vector<std::uint8_t>;
using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

inline void derLength(Bytes& out, std::size_t n)
{
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    }
}

inline void derItem(Bytes& out, std::uint8_t tag, const Bytes& content)
{
    out.push_back(tag);
    derLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
}

inline Bytes derInteger(const std::uint8_t* be, std::size_t n)
{
    std::size_t skip = 0;
    while (skip + 1 < n && be[skip] == 0) ++skip;
    Bytes v(be + skip, be + n);
    if (v[0] & 0x80) v.insert(v.begin(), 0);
    Bytes out;
    derItem(out, 0x02, v);
    return out;
}

/// SEQUENCE { x INTEGER, y INTEGER, C3 OCTET STRING, C2 OCTET STRING }.
inline Bytes sm2CipherDer(const std::uint8_t x[32], const std::uint8_t y[32],
                          const std::uint8_t c3[32], const std::uint8_t* c2, std::size_t c2Len)
{
    Bytes body = derInteger(x, 32);
    const Bytes yi = derInteger(y, 32);
    body.insert(body.end(), yi.begin(), yi.end());
    derItem(body, 0x04, Bytes(c3, c3 + 32));
    derItem(body, 0x04, Bytes(c2, c2 + c2Len));
    Bytes out;
    derItem(out, 0x30, body);
    return out;
}

/// Decrypts with an SM2 private key; false when OpenSSL refuses.
inline bool sm2Decrypt(EVP_PKEY* key, const Bytes& der, Bytes& plain)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    std::size_t n = 0;
    bool ok = EVP_PKEY_decrypt_init(ctx) == 1 &&
              EVP_PKEY_decrypt(ctx, nullptr, &n, der.data(), der.size()) == 1;
    if (ok) {
        plain.resize(n);
        ok = EVP_PKEY_decrypt(ctx, plain.data(), &n, der.data(), der.size()) == 1;
        plain.resize(n);
    }
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

/// An RSA key from big-endian parts (public when d is empty).
inline PKey rsaFromParts(const Bytes& n, const Bytes& e, const Bytes& d = {})
{
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    BIGNUM* bn = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
    BIGNUM* be = BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr);
    BIGNUM* bd = d.empty() ? nullptr : BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be);
    if (bd) OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, bd);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata_init(ctx) == 1)
        EVP_PKEY_fromdata(ctx, &key, bd ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(bn);
    BN_free(be);
    BN_clear_free(bd);
    return PKey(key, &EVP_PKEY_free);
}

/// A big-endian RSA part of key by parameter name (e.g. OSSL_PKEY_PARAM_RSA_N).
inline Bytes rsaPart(EVP_PKEY* key, const char* name)
{
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) return {};
    Bytes out(BN_num_bytes(bn));
    BN_bn2bin(bn, out.data());
    BN_clear_free(bn);
    return out;
}

/// RSA decryption or signing primitive with the given padding
/// (RSA_NO_PADDING, RSA_PKCS1_PADDING); false when OpenSSL refuses.
inline bool rsaDecrypt(EVP_PKEY* key, int padding, const Bytes& in, Bytes& out)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    std::size_t n = 0;
    bool ok = EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, padding) == 1 &&
              EVP_PKEY_decrypt(ctx, nullptr, &n, in.data(), in.size()) == 1;
    if (ok) {
        out.resize(n);
        ok = EVP_PKEY_decrypt(ctx, out.data(), &n, in.data(), in.size()) == 1;
        out.resize(n);
    }
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

/// PKCS#1 v1.5 signature check of a digest under the named hash.
inline bool rsaVerifyDigest(EVP_PKEY* key, const EVP_MD* md, const Bytes& digest, const Bytes& sig)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    const bool ok = EVP_PKEY_verify_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                    EVP_PKEY_CTX_set_signature_md(ctx, md) == 1 &&
                    EVP_PKEY_verify(ctx, sig.data(), sig.size(), digest.data(), digest.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

/// PKCS#1 v1.5 signature (big-endian) of message under the named hash.
inline Bytes rsaSign(EVP_PKEY* key, const EVP_MD* md, const Bytes& message)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Bytes sig(EVP_PKEY_get_size(key));
    std::size_t n = sig.size();
    if (EVP_DigestSignInit(ctx, nullptr, md, nullptr, key) != 1 ||
        EVP_DigestSign(ctx, sig.data(), &n, message.data(), message.size()) != 1)
        sig.clear();
    EVP_MD_CTX_free(ctx);
    sig.resize(sig.empty() ? 0 : n);
    return sig;
}

}  // namespace osslref
