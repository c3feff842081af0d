// SPDX-License-Identifier: Apache-2.0
// Test helpers for the secure-object tests: OpenSSL as the reference for
// digests and block ciphers, and conversions between ByteArray and vectors.
#pragma once

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdlib>
#include <vector>

#include "utility/bytes/ByteArray.h"

namespace objtest {

using Bytes = std::vector<unsigned char>;

inline Bytes bytesOf(const ByteArray& a) { return Bytes(a.data(), a.data() + a.length()); }
inline ByteArray arrayOf(const Bytes& b)
{
    return ByteArray(b.data(), static_cast<unsigned int>(b.size()));
}

inline Bytes hex(const char* text)
{
    Bytes b;
    for (const char* p = text; p[0] && p[1]; p += 2) {
        const char pair[3] = {p[0], p[1], 0};
        b.push_back(static_cast<unsigned char>(std::strtoul(pair, nullptr, 16)));
    }
    return b;
}

inline Bytes pattern(std::size_t n, unsigned seed = 1)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 31 + seed * 7 + 3);
    return b;
}

/// Single DES lives in OpenSSL 3's legacy provider.
inline void loadProviders()
{
    static OSSL_PROVIDER* def = OSSL_PROVIDER_load(nullptr, "default");
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    (void)def;
    (void)legacy;
}

inline Bytes evpDigest(const EVP_MD* md, const Bytes& in)
{
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EVP_Digest(in.data(), in.size(), out.data(), &len, md, nullptr);
    out.resize(len);
    return out;
}

/// One-shot encryption or decryption; padding on or off (PKCS#7 == PKCS#5
/// to the cipher's block).
inline Bytes evpCrypt(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv,
                      const Bytes& in, bool encrypt, bool pad)
{
    loadProviders();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(in.size() + 32);
    int len = 0, fin = 0;
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                      encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
    EVP_CipherUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + len, &fin);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(len + fin));
    return out;
}

}  // namespace objtest
