// SPDX-License-Identifier: Apache-2.0
// RSA with caller-held keys: generated keys are keys OpenSSL accepts, the
// raw operations agree with OpenSSL's, PKCS#1 encryption opens with it.
#include <gtest/gtest.h>

#include "tests/support/ossl_ref.h"
#include "utility/crypto/facade/rsa_ext.h"

using osslref::Bytes;

namespace {

// The size is narrowed to unsigned int to fit the ByteArray constructor.
ByteArray ba(const Bytes& b) { return ByteArray(b.data(), static_cast<unsigned int>(b.size())); }
Bytes bytes(const ByteArray& a) { return Bytes(a.data(), a.data() + a.length()); }

// Copies only n, e, d, p and q out of an OpenSSL-generated key; the CRT exponents and coefficient
// are left out, so the RsaExt calls below run with just these five parts set.
RsaExtKey fromOpenSsl(EVP_PKEY* key)
{
    RsaExtKey k;
    k.n = ba(osslref::rsaPart(key, OSSL_PKEY_PARAM_RSA_N));
    k.e = ba(osslref::rsaPart(key, OSSL_PKEY_PARAM_RSA_E));
    k.d = ba(osslref::rsaPart(key, OSSL_PKEY_PARAM_RSA_D));
    k.p = ba(osslref::rsaPart(key, OSSL_PKEY_PARAM_RSA_FACTOR1));
    k.q = ba(osslref::rsaPart(key, OSSL_PKEY_PARAM_RSA_FACTOR2));
    return k;
}

}  // namespace

TEST(RsaExt, GeneratedKeyWorksInOpenSsl)
{
    for (unsigned bits : {1024u, 2048u}) {
        RsaExtKey key;
        ASSERT_EQ(RsaExtGenerate(bits, key), RSA_EXT_OK);
        EXPECT_EQ(RsaExtModulusLength(key.n), bits / 8);
        EXPECT_EQ(bytes(key.e), (Bytes{0x01, 0x00, 0x01}));
        osslref::PKey pkey = osslref::rsaFromParts(bytes(key.n), bytes(key.e), bytes(key.d));
        ASSERT_TRUE(pkey);
        // The block is exactly the modulus length. Zeroing the leading byte keeps the value below
        // n, because a full-length modulus has a nonzero top byte.
        Bytes block(bits / 8, 0x11);
        block[0] = 0x00;
        ByteArray sealed;
        ASSERT_EQ(RsaExtPublic(key, ba(block), sealed), RSA_EXT_OK);
        Bytes opened;
        // OpenSSL opens the block with raw (unpadded) RSA, using a key rebuilt from the generated
        // n, e and d. This shows that RsaExtPublic computes the same x^e mod n that libcrypto
        // does.
        ASSERT_TRUE(osslref::rsaDecrypt(pkey.get(), RSA_NO_PADDING, bytes(sealed), opened));
        EXPECT_EQ(opened, block);
        ByteArray back;
        ASSERT_EQ(RsaExtPrivate(key, sealed, back), RSA_EXT_OK);
        EXPECT_EQ(bytes(back), block);
    }
}

TEST(RsaExt, OperationsAgreeWithOpenSsl)
{
    EVP_PKEY* raw = EVP_RSA_gen(1024);
    ASSERT_NE(raw, nullptr);
    osslref::PKey pkey(raw, &EVP_PKEY_free);
    RsaExtKey key = fromOpenSsl(raw);

    const Bytes message = {'s', 'e', 's', 's', 'i', 'o', 'n'};
    ByteArray wrapped;
    ASSERT_EQ(RsaExtPkcs1Encrypt(key, ba(message), wrapped), RSA_EXT_OK);
    // PKCS#1 output always has the full modulus length: 1024 / 8 = 128 bytes, even for a 7-byte
    // message.
    ASSERT_EQ(wrapped.length(), 128u);
    Bytes opened;
    ASSERT_TRUE(osslref::rsaDecrypt(raw, RSA_PKCS1_PADDING, bytes(wrapped), opened));
    EXPECT_EQ(opened, message);

    // Input not below the modulus, wrong length, no key.
    ByteArray out;
    // 128 bytes of 0xFF are above any 1024-bit modulus. Both this and the 127-byte input are
    // reported as the same calculation error, not as separate codes.
    EXPECT_EQ(RsaExtPublic(key, ByteArray(static_cast<unsigned char>(0xFF), 128), out),
              RSA_EXT_ERR_CALC);
    EXPECT_EQ(RsaExtPublic(key, ByteArray(static_cast<unsigned char>(0x01), 127), out),
              RSA_EXT_ERR_CALC);
    RsaExtKey empty;
    // A default-constructed key has no modulus, so the call fails with a key error before any
    // arithmetic.
    EXPECT_EQ(RsaExtPublic(empty, ByteArray(static_cast<unsigned char>(0x01), 128), out),
              RSA_EXT_ERR_KEY);
    RsaExtKey badPrivate = key;
    // Replacing p with 7 makes the private parts inconsistent with n, and the private operation
    // reports this as a key error.
    badPrivate.p = ba({0x07});
    EXPECT_EQ(RsaExtPrivate(badPrivate, ByteArray(static_cast<unsigned char>(0x01), 128), out),
              RSA_EXT_ERR_KEY);
}
