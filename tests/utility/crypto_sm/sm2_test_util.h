// SPDX-License-Identifier: Apache-2.0
// Test helpers for SM2: a seeded random source in the library's style, key
// conversion between the elliptic-curve library and OpenSSL, and OpenSSL's
// SM2 signing/verification with a user identity.
#pragma once

#include <gtest/gtest.h>
#include <mbedtls/bignum.h>
#include <mbedtls/ecp.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>
#include <random>

#include "sm_test_util.h"
#include "utility/crypto/sm/sm2.h"
#include "utility/crypto/sm/sm2_curve.h"

namespace smtest {

/// Random source over a std::mt19937 (tests only).
inline int testRng(void* p, unsigned char* buf, std::size_t len)
{
    // Each output byte is the low 8 bits of one mt19937 draw, and the function always returns 0,
    // so the same seed gives the same bytes.
    auto* gen = static_cast<std::mt19937*>(p);
    for (std::size_t i = 0; i < len; ++i) buf[i] = static_cast<unsigned char>((*gen)());
    return 0;
}

/// Random source that hands out one fixed byte string (a fixed nonce).
struct FixedBytes {
    Bytes bytes;
};
inline int fixedRng(void* p, unsigned char* buf, std::size_t len)
{
    // Each call copies the same leading bytes, so every draw returns the same prefix. A request
    // longer than the stored bytes returns -1 and writes nothing.
    const Bytes& b = static_cast<FixedBytes*>(p)->bytes;
    if (len > b.size()) return -1;
    std::memcpy(buf, b.data(), len);
    return 0;
}

inline Bytes mpiBytes(const mbedtls_mpi& x, std::size_t n = 32)
{
    // Writes big-endian and zero-padded to n bytes. A value wider than n makes write_binary fail,
    // which is reported by EXPECT.
    Bytes out(n);
    EXPECT_EQ(0, mbedtls_mpi_write_binary(&x, out.data(), n));
    return out;
}

inline Bytes pointBytes(const mbedtls_ecp_point& P)
{
    // Uncompressed encoding: 0x04, then the X and Y fields of the point, each padded to 32 bytes.
    Bytes out = {0x04};
    const Bytes x = mpiBytes(P.X), y = mpiBytes(P.Y);
    out.insert(out.end(), x.begin(), x.end());
    out.insert(out.end(), y.begin(), y.end());
    return out;
}

/// Our SM2 key pair from raw d (or none) and 04 || x || y.
struct Sm2Key {
    mbedtls_sm2_context key;
    // Loads the SM2 group into key.grp before anything else, because set parses the public point
    // against that group.
    Sm2Key() { mbedtls_sm2_init(&key); EXPECT_EQ(0, sm2_ecp_group_load(&key.grp, SM2_ECP_DP_GMSM2)); }
    ~Sm2Key() { mbedtls_sm2_free(&key); }
    Sm2Key(const Sm2Key&) = delete;
    Sm2Key& operator=(const Sm2Key&) = delete;
    void set(const Bytes& d, const Bytes& pub)
    {
        // An empty d leaves the private scalar as initialised, giving a key usable only for
        // verification.
        if (!d.empty()) {
            EXPECT_EQ(0, mbedtls_mpi_read_binary(&key.d, d.data(), d.size()));
        }
        EXPECT_EQ(0, mbedtls_ecp_point_read_binary(&key.grp, &key.Q, pub.data(), pub.size()));
    }
};

/// An OpenSSL SM2 key, made fresh or built from raw values.
struct OsslKey {
    EVP_PKEY* pkey = nullptr;
    OsslKey() = default;
    ~OsslKey() { EVP_PKEY_free(pkey); }
    OsslKey(const OsslKey&) = delete;
    OsslKey& operator=(const OsslKey&) = delete;

    // Creates a fresh pair on OpenSSL's SM2 curve. ASSERT_NE in a void function returns early if
    // generation fails.
    void generate() { pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"); ASSERT_NE(nullptr, pkey); }

    void fromRaw(const Bytes& d, const Bytes& pub)
    {
        OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
        // A null bn marks a public-only import. It skips the PRIV_KEY parameter and selects
        // EVP_PKEY_PUBLIC_KEY below.
        BIGNUM* bn = d.empty() ? nullptr : BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr);
        OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
        if (bn != nullptr) OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, bn);
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
        ASSERT_EQ(1, EVP_PKEY_fromdata_init(ctx));
        ASSERT_EQ(1, EVP_PKEY_fromdata(ctx, &pkey, bn ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                                       params));
        EVP_PKEY_CTX_free(ctx);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(bld);
        // Clears the private value before freeing it, and accepts a null bn.
        BN_clear_free(bn);
    }

    Bytes privateKey() const
    {
        BIGNUM* bn = nullptr;
        EXPECT_EQ(1, EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &bn));
        Bytes out(32);
        // Left-pads to 32 bytes so that a small scalar keeps the fixed width
        // mbedtls_mpi_read_binary gets in Sm2Key::set.
        BN_bn2binpad(bn, out.data(), 32);
        BN_clear_free(bn);
        return out;
    }

    Bytes publicKey() const
    {
        // 65 bytes fits an uncompressed SM2 point, and the buffer is trimmed to the length OpenSSL
        // reports.
        Bytes out(65);
        std::size_t n = 0;
        EXPECT_EQ(1, EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, out.data(),
                                                     out.size(), &n));
        out.resize(n);
        return out;
    }
};

/// OpenSSL's SM2 signature (DER) over message with user identity id.
inline Bytes opensslSign(EVP_PKEY* pkey, const Bytes& id, const Bytes& message)
{
    EVP_MD_CTX* mctx = EVP_MD_CTX_new();
    // The identity is set on a key context attached to the digest context, so the Z that OpenSSL
    // computes uses this id. set_pkey_ctx does not take ownership, so both contexts are freed at
    // the end.
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(pkey, nullptr);
    EXPECT_GT(EVP_PKEY_CTX_set1_id(pctx, id.data(), id.size()), 0);
    EVP_MD_CTX_set_pkey_ctx(mctx, pctx);
    EXPECT_EQ(1, EVP_DigestSignInit(mctx, nullptr, EVP_sm3(), nullptr, pkey));
    Bytes sig(80);
    // n carries the buffer size in and the signature's length out.
    std::size_t n = sig.size();
    EXPECT_EQ(1, EVP_DigestSign(mctx, sig.data(), &n, message.data(), message.size()));
    sig.resize(n);
    EVP_MD_CTX_free(mctx);
    EVP_PKEY_CTX_free(pctx);
    return sig;
}

/// 1 when OpenSSL accepts the DER signature, 0 when it rejects it.
inline int opensslVerify(EVP_PKEY* pkey, const Bytes& id, const Bytes& message, const Bytes& sig)
{
    EVP_MD_CTX* mctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(pkey, nullptr);
    EXPECT_GT(EVP_PKEY_CTX_set1_id(pctx, id.data(), id.size()), 0);
    EVP_MD_CTX_set_pkey_ctx(mctx, pctx);
    EXPECT_EQ(1, EVP_DigestVerifyInit(mctx, nullptr, EVP_sm3(), nullptr, pkey));
    // Returns EVP_DigestVerify's result unchanged: 1 accepts, 0 rejects, and a negative value
    // reports other errors, which is why rejection checks use EXPECT_NE(1, ...).
    const int rc = EVP_DigestVerify(mctx, sig.data(), sig.size(), message.data(), message.size());
    EVP_MD_CTX_free(mctx);
    EVP_PKEY_CTX_free(pctx);
    return rc;
}

}  // namespace smtest
