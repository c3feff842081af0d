// SPDX-License-Identifier: Apache-2.0
// Test helpers: block ciphers and digests through OpenSSL's EVP interface
// (inside tests only). Single DES sits in OpenSSL 3's legacy provider.
#pragma once

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "ossl_ref.h"

namespace ref {

/// Loads the default and legacy providers once (single DES needs legacy);
/// they are unloaded at exit so leak checks stay quiet.
inline bool loadLegacy()
{
    struct Providers {
        OSSL_PROVIDER* def = OSSL_PROVIDER_load(nullptr, "default");
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        ~Providers()
        {
            if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
            if (def != nullptr) OSSL_PROVIDER_unload(def);
        }
    };
    static const Providers providers;
    return providers.def != nullptr && providers.legacy != nullptr;
}

/// Unpadded encryption or decryption of whole blocks.
inline Bytes evpCrypt(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv,
                      const Bytes& in, bool encrypt)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(in.size() + 32);
    int len = 0, fin = 0;
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                      encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + len, &fin);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(len + fin));
    return out;
}

inline Bytes evpDigest(const EVP_MD* md, const Bytes& in)
{
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EVP_Digest(in.data(), in.size(), out.data(), &len, md, nullptr);
    out.resize(len);
    return out;
}

inline Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes hex(const char* text)
{
    Bytes b;
    for (const char* p = text; p[0] && p[1]; p += 2) {
        const char pair[3] = {p[0], p[1], 0};
        b.push_back(static_cast<unsigned char>(strtoul(pair, nullptr, 16)));
    }
    return b;
}

}  // namespace ref
