// SPDX-License-Identifier: Apache-2.0
// SM2 on byte strings: signatures made by OpenSSL verify (and fail when the
// message, identity or key differ); ciphertexts open with OpenSSL.
#include <openssl/ecdsa.h>

#include "sm2_test_util.h"
#include "tests/support/ossl_ref.h"
#include "utility/crypto/sm/sm2_bytes.h"

using namespace smtest;

namespace {

// r || s from OpenSSL's DER signature.
Bytes rawSignature(const Bytes& der)
{
    // d2i_ECDSA_SIG parses OpenSSL's DER signature. r and s are each left-padded to 32 bytes to
    // build the 64-byte r || s that SM2_VerifyMessage takes.
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    Bytes rs(64);
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), rs.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), rs.data() + 32, 32);
    ECDSA_SIG_free(sig);
    return rs;
}

// The calls below pass this identity with the length 16.
const Bytes kDefaultId(SM2_DEFAULT_USER_ID, SM2_DEFAULT_USER_ID + SM2_DEFAULT_USER_ID_LENGTH);

}  // namespace

TEST(Sm2Bytes, VerifiesOpenSslSignaturesOnly)
{
    OsslKey key, other;
    key.generate();
    other.generate();
    const Bytes pub = key.publicKey(), otherPub = other.publicKey();
    const Bytes msg = {'t', 'r', 'a', 'd', 'e'};
    const Bytes rs = rawSignature(opensslSign(key.pkey, kDefaultId, msg));
    const Bytes otherId = {'a', 'l', 'i', 'c', 'e'};

    // The results are 0 for a valid signature, -2 for a signature that does not match, and -1 for
    // an unusable key or pointer.
    EXPECT_EQ(SM2_VerifyMessage(pub.data(), kDefaultId.data(), 16, msg.data(), msg.size(),
                                rs.data()), 0);
    Bytes changed = msg;
    changed[0] ^= 1;
    EXPECT_EQ(SM2_VerifyMessage(pub.data(), kDefaultId.data(), 16, changed.data(), changed.size(),
                                rs.data()), -2);
    EXPECT_EQ(SM2_VerifyMessage(pub.data(), otherId.data(), 5, msg.data(), msg.size(), rs.data()),
              -2);
    EXPECT_EQ(SM2_VerifyMessage(otherPub.data(), kDefaultId.data(), 16, msg.data(), msg.size(),
                                rs.data()), -2);
    Bytes offCurve = pub;
    // The key is 0x04 || x || y in 65 bytes. Flipping the last bit of y moves the point off the
    // curve, which gives -1 rather than -2.
    offCurve[64] ^= 1;
    EXPECT_EQ(SM2_VerifyMessage(offCurve.data(), kDefaultId.data(), 16, msg.data(), msg.size(),
                                rs.data()), -1);
    EXPECT_EQ(SM2_VerifyMessage(nullptr, kDefaultId.data(), 16, msg.data(), msg.size(), rs.data()),
              -1);
}

TEST(Sm2Bytes, CiphertextOpensWithOpenSsl)
{
    OsslKey key;
    key.generate();
    const Bytes pub = key.publicKey();
    for (std::size_t len : {1u, 16u, 100u}) {
        Bytes msg(len);
        for (std::size_t i = 0; i < len; ++i) msg[i] = static_cast<std::uint8_t>(i * 7 + 1);
        ByteArray cipher;
        ASSERT_EQ(SM2_EncryptMessage(pub.data(), msg.data(), len, cipher), 0);
        // The layout is C1 || C2 || C3: a 65-byte uncompressed point, the ciphertext of the same
        // length as the message, then the 32-byte check value.
        ASSERT_EQ(cipher.length(), 65 + len + 32);
        ASSERT_EQ(cipher.at(0), 0x04);
        const unsigned char* c = cipher.data();
        // Pulls out x at offset 1, y at 33, C3 after the message bytes and C2 at 65, and packs
        // them into OpenSSL's DER form.
        const Bytes der = osslref::sm2CipherDer(c + 1, c + 33, c + 65 + len, c + 65, len);
        Bytes plain;
        ASSERT_TRUE(osslref::sm2Decrypt(key.pkey, der, plain)) << len;
        EXPECT_EQ(plain, msg);
    }
    ByteArray out;
    const unsigned char one = 1;
    Bytes offCurve = pub;
    offCurve[64] ^= 1;
    EXPECT_EQ(SM2_EncryptMessage(offCurve.data(), &one, 1, out), -1);
    // An empty message is refused with -1, just like a point off the curve.
    EXPECT_EQ(SM2_EncryptMessage(pub.data(), &one, 0, out), -1);
}
