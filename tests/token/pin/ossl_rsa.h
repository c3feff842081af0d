// SPDX-License-Identifier: Apache-2.0
// Test support: RSA keys from the openssl command line and libcrypto's raw
// and PKCS#1 operations, as an outside reference for the token library's
// PIN blocks and paddings. Big-endian unless a name says otherwise.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace osslref {

using Bytes = std::vector<unsigned char>;

inline Bytes reversed(Bytes b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

/// A fresh key made by `openssl genrsa`, independent of every routine of ours.
inline EVP_PKEY* genrsa(int bits)
{
    const std::string cmd = "openssl genrsa " + std::to_string(bits) + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return nullptr;
    std::string pem;
    char buf[512];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) pem.append(buf, n);
    pclose(p);
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

/// A key parameter as a big-endian number of exactly len bytes.
inline Bytes param(EVP_PKEY* key, const char* name, int len)
{
    BIGNUM* v = nullptr;
    Bytes out(static_cast<std::size_t>(len), 0);
    if (EVP_PKEY_get_bn_param(key, name, &v) > 0) BN_bn2binpad(v, out.data(), len);
    BN_clear_free(v);
    return out;
}

/// m^e mod n (public) or m^d mod n (private) without padding, big-endian.
inline Bytes raw(EVP_PKEY* key, const Bytes& m, bool priv)
{
    const std::size_t k = static_cast<std::size_t>(EVP_PKEY_get_size(key));
    Bytes in(k - std::min(k, m.size()), 0);
    in.insert(in.end(), m.begin(), m.end());
    Bytes out(k);
    std::size_t outLen = k;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    const bool ok = ctx && (priv ? EVP_PKEY_decrypt_init(ctx) : EVP_PKEY_encrypt_init(ctx)) > 0 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) > 0 &&
                    (priv ? EVP_PKEY_decrypt(ctx, out.data(), &outLen, in.data(), k)
                          : EVP_PKEY_encrypt(ctx, out.data(), &outLen, in.data(), k)) > 0;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) return {};
    out.resize(outLen);
    return out;
}

/// PKCS#1 v1.5 signature check of a digest with libcrypto.
inline bool verifyPkcs1(EVP_PKEY* key, const EVP_MD* md, const Bytes& digest, const Bytes& sig)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    const bool ok = ctx && EVP_PKEY_verify_init(ctx) > 0 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
                    EVP_PKEY_CTX_set_signature_md(ctx, md) > 0 &&
                    EVP_PKEY_verify(ctx, sig.data(), sig.size(), digest.data(), digest.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

}  // namespace osslref
