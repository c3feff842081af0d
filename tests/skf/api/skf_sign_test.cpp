// SPDX-License-Identifier: Apache-2.0
// SKF signing through the exports against an emulated token, with OpenSSL
// as the judge: which inputs SKF_RSASignData takes and what it signs,
// SKF_RSASignDataEx hashing on the host (and its pause), and the SM2 calls
// with and without the Z digest.
#include "tests/skf/api/skf_fixture.h"
#include "tests/token/objects/key_ossl.h"

#include <openssl/evp.h>

namespace {

using objtest::Bytes;
using skftest::defaultPin;
using skftest::SkfTest;

Bytes prefixed(const Bytes& prefix, const Bytes& digest)
{
    Bytes out = prefix;
    out.insert(out.end(), digest.begin(), digest.end());
    return out;
}

class SkfSignTest : public SkfTest {
protected:
    void SetUp() override
    {
        SkfTest::SetUp();
        token_ = plugToken(0);
        app_ = openApp(connect());
    }

    /// An RSA-1024 container and its key as OpenSSL sees it.
    HCONTAINER rsaContainer(EVP_PKEY** key)
    {
        HCONTAINER ctn = newContainer(app_, "rsa");
        RSAPUBLICKEYBLOB pub{};
        EXPECT_EQ(SKF_GenRSAKeyPair(ctn, 1024, &pub), SAR_OK);
        ULONG len = sizeof pub;
        EXPECT_EQ(SKF_ExportPublicKey(ctn, 1, reinterpret_cast<BYTE*>(&pub), &len), SAR_OK);
        // The exported modulus fills the first BitLen/8 bytes, most significant first.
        Bytes answer(pub.Modulus, pub.Modulus + pub.BitLen / 8);
        answer = objtest::reversedBytes(answer);
        answer.insert(answer.end(), {0, 0, 0, 0});
        *key = objtest::rsaFromCard(answer);
        return ctn;
    }

    HCONTAINER sm2Key(EVP_PKEY** key, ECCPUBLICKEYBLOB* blob)
    {
        HCONTAINER ctn = newContainer(app_, "sm2");
        EXPECT_EQ(SKF_GenECCKeyPair(ctn, SGD_SM2_1, blob), SAR_OK);
        Bytes xy(blob->XCoordinate + 32, blob->XCoordinate + 64);
        xy.insert(xy.end(), blob->YCoordinate + 32, blob->YCoordinate + 64);
        *key = objtest::sm2FromCard(xy);
        return ctn;
    }

    std::size_t cardCommands() { return bus().apduLog(token_).size(); }

    int token_ = 0;
    HAPPLICATION app_ = nullptr;
};

Bytes rs(const ECCSIGNATUREBLOB& sig)
{
    Bytes out(sig.r + 32, sig.r + 64);
    out.insert(out.end(), sig.s + 32, sig.s + 64);
    return out;
}

TEST_F(SkfSignTest, RsaSignDataTakesHashesAndDigestInfos)
{
    EVP_PKEY* key = nullptr;
    HCONTAINER ctn = rsaContainer(&key);
    ASSERT_NE(key, nullptr);
    const Bytes message = objtest::pattern(100);
    const struct {
        const char* name;
        const EVP_MD* md;
        const char* prefix;  // DigestInfo prefix in hex, empty for a bare hash
    } cases[] = {
        {"MD5", EVP_md5(), ""},
        {"SHA-1 DigestInfo", EVP_sha1(), "3021300906052b0e03021a05000414"},
        {"SHA-256", EVP_sha256(), ""},
        {"SHA-384 DigestInfo", EVP_sha384(), "3041300d060960864801650304020205000430"},
        {"SHA-512", EVP_sha512(), ""},
    };
    for (const auto& c : cases) {
        const Bytes digest = objtest::evpDigest(c.md, message);
        Bytes input = prefixed(objtest::hex(c.prefix), digest);
        BYTE sig[128];
        ULONG sigLen = sizeof sig;
        ASSERT_EQ(SKF_RSASignData(ctn, input.data(), input.size(), sig, &sigLen), SAR_OK) << c.name;
        EXPECT_TRUE(objtest::rsaVerifyDigest(key, c.md, digest, Bytes(sig, sig + sigLen)))
            << c.name;
    }

    // Refused before the token hears of it.
    const std::size_t commands = cardCommands();
    const std::size_t asked = pinRequests();
    Bytes sha1Info = prefixed(objtest::hex("3021300906052b0e03021a05000414"), Bytes(20, 7));
    sha1Info[3] = 0x0a;  // not the SHA-1 prefix any more
    Bytes odd(36, 1);
    BYTE sig[128];
    ULONG sigLen = sizeof sig;
    EXPECT_EQ(SKF_RSASignData(ctn, odd.data(), odd.size(), sig, &sigLen), SAR_INVALIDPARAMERR);
    EXPECT_EQ(SKF_RSASignData(ctn, sha1Info.data(), sha1Info.size(), sig, &sigLen),
              SAR_INVALIDPARAMERR);
    EXPECT_EQ(cardCommands(), commands);
    EXPECT_EQ(pinRequests(), asked);
    EVP_PKEY_free(key);
}

TEST_F(SkfSignTest, RsaSignDataExHashesTheMessageAndPauses)
{
    EVP_PKEY* key = nullptr;
    HCONTAINER ctn = rsaContainer(&key);
    Bytes message = objtest::pattern(300, 5);
    BYTE sig[128];
    ULONG sigLen = sizeof sig;
    EXPECT_EQ(SKF_RSASignDataEx(ctn, 3, message.data(), message.size(), sig, &sigLen),
              SAR_INVALIDPARAMERR);
    EXPECT_TRUE(skftest::pausedSeconds().empty());
    ASSERT_EQ(SKF_RSASignDataEx(ctn, SGD_MD5_SIGN_EX, message.data(), message.size(), sig, &sigLen),
              SAR_OK);
    EXPECT_TRUE(objtest::rsaVerifyDigest(key, EVP_md5(), objtest::evpDigest(EVP_md5(), message),
                                         Bytes(sig, sig + sigLen)));
    EXPECT_EQ(skftest::pausedSeconds(), std::vector<unsigned>{2});
    EVP_PKEY_free(key);
}

TEST_F(SkfSignTest, Sm2SignaturesWithAndWithoutTheZDigest)
{
    EVP_PKEY* key = nullptr;
    ECCPUBLICKEYBLOB pub{};
    HCONTAINER ctn = sm2Key(&key, &pub);
    ASSERT_NE(key, nullptr);
    Bytes message = objtest::pattern(77, 9);

    // The extended call hashes Z || message with the default user ID.
    ECCSIGNATUREBLOB sig{};
    ASSERT_EQ(SKF_SM2SignDataEx(ctn, message.data(), message.size(), &sig), SAR_OK);
    EXPECT_TRUE(objtest::sm2VerifyMessage(key, message, rs(sig)));

    // The plain call signs what it is given: here the library's own digest
    // of Z || message.
    HANDLE hash = nullptr;
    BYTE id[] = "1234567812345678";
    BYTE e[32];
    ULONG eLen = sizeof e;
    ASSERT_EQ(SKF_DigestInit(connected_[0], SGD_SM3, &pub, id, 16, &hash), SAR_OK);
    ASSERT_EQ(SKF_Digest(hash, message.data(), message.size(), e, &eLen), SAR_OK);
    ECCSIGNATUREBLOB plain{};
    ASSERT_EQ(SKF_ECCSignData(ctn, e, eLen, &plain), SAR_OK);
    EXPECT_TRUE(objtest::sm2VerifyMessage(key, message, rs(plain)));
    EXPECT_EQ(SKF_ECCSignDataEx(ctn, SGD_SM3, message.data(), message.size(), &sig), SAR_OK);
    EXPECT_TRUE(objtest::sm2VerifyMessage(key, message, rs(sig)));
    EVP_PKEY_free(key);
}

TEST_F(SkfSignTest, AFailedSignatureEndsTheLoginToo)
{
    HCONTAINER ctn = sm2Container(app_, "sm2");
    ASSERT_EQ(verify(app_, defaultPin()), SAR_OK);
    const std::size_t verified = pinRequests();
    BYTE digest[20] = {0};
    BYTE sig[256];
    ULONG sigLen = sizeof sig;
    EXPECT_NE(SKF_RSASignData(ctn, digest, sizeof digest, sig, &sigLen), SAR_OK);  // no RSA key
    EXPECT_EQ(signSm2(ctn), SAR_OK);
    EXPECT_EQ(pinRequests(), verified + 1);
}

}  // namespace
