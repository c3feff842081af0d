// SPDX-License-Identifier: Apache-2.0
// Certificates written and read back, the PKCS#10 request the token makes
// (parsed and checked with OpenSSL), key import (the SM2 exchange key in
// the token's envelope; the general import the emulated token refuses) and
// the display language.
#include "keys_fixture.h"

#include "sim/card/ossl.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>

using keytest::Bytes;
using keytest::KeysTest;
using keytest::PKey;
using keytest::userPin;

namespace {

/// A DER-shaped certificate file content of n bytes (30 82 length ...).
Bytes derBlob(unsigned n)
{
    Bytes b = objtest::pattern(n, 3);
    b[0] = 0x30;
    b[1] = 0x82;
    b[2] = static_cast<unsigned char>((n - 4) >> 8);
    b[3] = static_cast<unsigned char>((n - 4) & 0xFF);
    return b;
}

void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

/// The token's envelope of an SM2 exchange key pair for the signing key
/// signXY: version, algorithm 35, bits, the SM4-encrypted private key, the
/// public key, the SM2 ciphertext (C1 || C3, length, C2) of the SM4 key.
Bytes envelope(const Bytes& signXY, const tokemu::Sm2Key& exchange)
{
    const Bytes sm4Key = objtest::pattern(16, 9);
    Bytes plain(32, 0);
    const Bytes d = exchange.privateScalar();
    plain.insert(plain.end(), d.begin(), d.end());
    Bytes encPriv;
    EXPECT_TRUE(tokemu::blockCipher("SM4-ECB", sm4Key, {}, plain, true, encPriv));
    const Bytes c = tokemu::Sm2Key::fromPublic(signXY).encrypt(sm4Key);  // C1 || C3 || C2
    Bytes b(244, 0);
    put32(b, 0, 1);
    put32(b, 4, 35);
    put32(b, 8, 256);
    std::copy(encPriv.begin(), encPriv.end(), b.begin() + 12);
    const Bytes xy = exchange.publicXY();
    std::copy(xy.begin(), xy.end(), b.begin() + 80);
    std::copy(c.begin(), c.begin() + 96, b.begin() + 144);
    put32(b, 240, static_cast<std::uint32_t>(c.size() - 96));
    b.insert(b.end(), c.begin() + 96, c.end());
    return b;
}

}  // namespace

TEST_F(KeysTest, CertificateIsWrittenAndReadBack)
{
    const Handle h = newKey(tok::ALGOTYPE_RSA1024);
    const Bytes cert = derBlob(1189);
    UKeyPin pin = userPin();
    ASSERT_EQ(dev_->writeCert(h, objtest::arrayOf(cert), pin).code(), 0);
    EXPECT_EQ(p2State(static_cast<unsigned>(h.getId())), tok::STATE_WRITE_CERT);
    EXPECT_EQ(dev_->getSecureObject(h)->getState(), tok::STATE_WRITE_CERT);

    std::map<int, ByteArrayBuffer> attrs;
    attrs[AsymmObjectV5::ATTR_VALUE] = ByteArrayBuffer();
    UKeyPin none;
    ASSERT_EQ(dev_->readSecureObjectAttributes(h, attrs, none).code(), 0);
    EXPECT_EQ(attrs[AsymmObjectV5::ATTR_VALUE].toByteArray(), objtest::arrayOf(cert));

    // A wrong PIN writes nothing, records nothing and empties the PIN.
    UKeyPin wrong;
    wrong = ByteArray("11111111");
    EXPECT_EQ(dev_->writeCert(h, objtest::arrayOf(derBlob(300)), wrong).code(),
              tok::E_T_PIN_INCORRECT);
    EXPECT_TRUE(wrong.isEmpty());
    ASSERT_EQ(dev_->readSecureObjectAttributes(h, attrs, none).code(), 0);
    EXPECT_EQ(attrs[AsymmObjectV5::ATTR_VALUE].toByteArray(), objtest::arrayOf(cert));
}

TEST_F(KeysTest, Pkcs10RequestsVerifyWithOpenSsl)
{
    for (int algType : {tok::ALGOTYPE_RSA2048, tok::ALGOTYPE_SM2}) {
        SCOPED_TRACE(algType);
        const bool sm2 = algType == tok::ALGOTYPE_SM2;
        Handle h = newKey(algType);
        PKey ours(opensslKey(h, sm2));
        ByteArray der;
        UKeyPin pin = userPin();
        ASSERT_EQ(dev_->genPKCS10(h, static_cast<unsigned char>(algType), der, pin).code(), 0);
        const unsigned char* p = der.data();
        X509_REQ* req = d2i_X509_REQ(nullptr, &p, static_cast<long>(der.length()));
        ASSERT_NE(req, nullptr);
        EXPECT_EQ(p, der.data() + der.length());
        if (sm2) {
            ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
            const auto* distid = reinterpret_cast<const unsigned char*>("1234567812345678");
            ASN1_OCTET_STRING_set(id, distid, 16);
            X509_REQ_set0_distinguishing_id(req, id);
        }
        // Signed by the key of the slot, and carrying that key.
        EVP_PKEY* inside = X509_REQ_get0_pubkey(req);
        ASSERT_NE(inside, nullptr);
        EXPECT_EQ(EVP_PKEY_eq(inside, ours.key), 1);
        EXPECT_EQ(X509_REQ_verify(req, inside), 1);
        X509_REQ_free(req);
    }

    // A wrong PIN: no request, and the caller keeps its PIN.
    Handle h = newKey(tok::ALGOTYPE_RSA1024);
    UKeyPin wrong;
    wrong = ByteArray("22222222");
    ByteArray der;
    EXPECT_EQ(dev_->genPKCS10(h, tok::ALGOTYPE_RSA1024, der, wrong).code(), tok::E_T_PIN_INCORRECT);
    EXPECT_FALSE(wrong.isEmpty());
    EXPECT_TRUE(der.isEmpty());
}

TEST_F(KeysTest, Sm2ExchangeKeyImportInTheTokensEnvelope)
{
    const Handle sign = newKey(tok::ALGOTYPE_SM2);
    Handle ex;
    UKeyPin none;
    ASSERT_EQ(dev_->getIdleObject(3, ex, none).code(), 0);
    ASSERT_NE(ex, sign);
    const tokemu::Sm2Key exchange = tokemu::Sm2Key::generate();
    const Bytes blob = envelope(publicKey(sign), exchange);
    ASSERT_EQ(blob.size(), 260u);

    clearLog();
    ByteArray unused("untouched");
    ASSERT_EQ(dev_->importSM2ExKeyPair(sign, ex, objtest::arrayOf(blob), unused).code(), 0);
    EXPECT_EQ(unused, ByteArray("untouched"));
    // 00 D2 signing-slot exchange-slot, Lc in three bytes (260 = 01 04).
    const auto sent = commandsStarting({0x00, 0xD2});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(tokemu::Bytes(sent[0].begin(), sent[0].begin() + 7),
              (tokemu::Bytes{0x00, 0xD2, static_cast<unsigned char>(sign.getId()),
                             static_cast<unsigned char>(ex.getId()), 0x00, 0x01, 0x04}));
    EXPECT_EQ(sent[0].size(), 7u + 260u);
    EXPECT_EQ(p2State(static_cast<unsigned>(ex.getId())), tok::STATE_GEN_KEYPAIR);
    EXPECT_EQ(dev_->getSecureObject(ex)->getSoInfo()._algId, tok::ALGO_SM2);
    EXPECT_EQ(publicKey(ex), exchange.publicXY());

    // The token refuses a damaged envelope: nothing recorded.
    Handle third;
    ASSERT_EQ(dev_->getIdleObject(3, third, none).code(), 0);
    Bytes bad = blob;
    bad[100] ^= 0x01;  // public key no longer matches the private one
    const UKeyError rc = dev_->importSM2ExKeyPair(sign, third, objtest::arrayOf(bad), unused);
    EXPECT_EQ(rc.code(), tok::E_T_NOT_SUPPORT);
    EXPECT_EQ(rc.sw(), 0x6A80);
    EXPECT_EQ(p2State(static_cast<unsigned>(third.getId())), tok::STATE_IDLE);

    // Unknown exchange object; a closed device.
    EXPECT_EQ(dev_->importSM2ExKeyPair(sign, Handle::createHandle(2, 0x70), objtest::arrayOf(blob),
                                       unused).code(),
              tok::E_T_INVALID_HANDLE);
    ASSERT_EQ(dev_->close().code(), 0);
    EXPECT_EQ(dev_->importSM2ExKeyPair(sign, ex, objtest::arrayOf(blob), unused).code(),
              tok::E_T_INVALID_HANDLE);
}

TEST_F(KeysTest, GeneralImportRefusalIsReportedCleanly)
{
    // A token whose table also lists a secret (wrapping) object A1.
    tokemu::Bytes p2 = file(devtest::kP2);
    const tokemu::Bytes secret = {0xA1, 0x02, 0x01};
    std::copy(secret.begin(), secret.end(), p2.begin() + 30);
    setFile(devtest::kP2, p2);
    dev_ = openDevice();
    Handle key;
    UKeyPin none;
    ASSERT_EQ(dev_->getIdleObject(3, key, none).code(), 0);
    std::list<Handle> symm;
    ASSERT_EQ(dev_->enumObjects(2, symm).code(), 0);
    ASSERT_FALSE(symm.empty());
    const Handle wrap = symm.front();

    // Wrong kinds of object.
    UKeyPin pin = userPin();
    EXPECT_EQ(dev_->importKeyPair(wrap, wrap, ByteArray(static_cast<unsigned char>(1), 132),
                                  ByteArray(), pin).code(),
              tok::E_T_NOT_SUPPORT);
    EXPECT_EQ(dev_->importKeyPair(key, key, ByteArray(static_cast<unsigned char>(1), 132),
                                  ByteArray(), pin).code(),
              tok::E_T_NOT_SUPPORT);
    EXPECT_EQ(dev_->importKeyPair(key, Handle(), ByteArray(static_cast<unsigned char>(1), 132),
                                  ByteArray(), pin).code(),
              tok::E_T_INVALID_HANDLE);

    // A blob of no known length: -1 once the PIN is verified.
    clearLog();
    EXPECT_EQ(dev_->importKeyPair(key, wrap, ByteArray(static_cast<unsigned char>(1), 200),
                                  ByteArray(), pin).code(),
              tok::E_T_FAIL);
    EXPECT_TRUE(commandsStarting({0x00, 0xD2}).empty());

    // The emulated token does not know the general blob layout (6D00).
    const ByteArray blob(static_cast<unsigned char>(1), 132);
    const UKeyError rc =
        dev_->importKeyPair(key, wrap, blob, ByteArray(static_cast<unsigned char>(2), 16), pin);
    EXPECT_EQ(rc.code(), tok::E_T_FAIL);
    EXPECT_EQ(rc.sw(), 0x6D00);
    EXPECT_EQ(p2State(static_cast<unsigned>(key.getId())), tok::STATE_IDLE);
    EXPECT_NE(dev_->getSecureObject(key)->getState(), tok::STATE_GEN_KEYPAIR);
}

TEST_F(KeysTest, DisplayLanguageAndCharacterSet)
{
    ASSERT_EQ(dev_->setLanguageAndCharset(2, 32).code(), 0);
    bus().withCard(0, [](tokemu::Card& c) {
        EXPECT_EQ(c.language(), 2);
        EXPECT_EQ(c.charset(), 32);
    });
    const UKeyError rc = dev_->setLanguageAndCharset(0, 99);
    EXPECT_EQ(rc.code(), tok::E_T_INVALID_PARAM);
    EXPECT_EQ(rc.sw(), 0x6A80);
}
