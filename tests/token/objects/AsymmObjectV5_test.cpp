// SPDX-License-Identifier: Apache-2.0
// Key-pair objects against the emulated card, with RSA-1024, RSA-2048 and
// SM2 keys checked by OpenSSL (RSA numbers travel least significant byte
// first; SM2 with the distinguishing id 1234567812345678), and the
// attribute and certificate files byte for byte.
#include <gtest/gtest.h>

#include "card_fixture.h"
#include "key_ossl.h"
#include "tok_settings.h"
#include "token/objects/AsymmObjectV5.h"
#include "token/objects/AttrManager.h"
#include "token/objects/AuthObjectV5.h"
#include "token/types/TokenResult.h"

using namespace objtest;

namespace {

// Fixture for key-pair objects on the emulated card. SetUp verifies the user PIN first, and keys
// are made through slot() and generated() the way the device builds them.
class AsymmObjectV5Card : public CardTest {
protected:
    tokemu::CardOptions cardOptions() const override
    {
        tokemu::CardOptions o;
        o.tradeWithoutButton = true;
        return o;
    }
    void SetUp() override
    {
        CardTest::SetUp();
        UKeyPin pin;
        pin = ByteArray(tok::settings::kDefaultUserPin);
        // Object 1 is the user PIN. Verifying it here with the default from settings lets every
        // test go straight to key operations.
        ASSERT_EQ(AuthObjectV5(nullptr, 1, &h_).verifyPin(pin), 0);
    }
    // The object of a slot as the device makes it: info from the card.
    std::unique_ptr<AsymmObjectV5> slot(unsigned char id, unsigned char state = tok::STATE_IDLE)
    {
        // The object is built from the algorithm id and file ids the card reports for the slot.
        // The state is not read from the card, so the caller passes it, STATE_IDLE when omitted.
        ByteArray answer;
        EXPECT_EQ(c_readSoidInfo(h_, id, answer), 0x9000);
        SecureObjectInfo info;
        EXPECT_TRUE(info.parse(answer));
        auto obj = std::make_unique<AsymmObjectV5>(nullptr, id, info, &h_);
        obj->setState(state);
        return obj;
    }
    // Generates a key as the device does: the object then holds a key pair.
    std::unique_ptr<AsymmObjectV5> generated(unsigned char id, int type)
    {
        auto obj = slot(id);
        // After genKeyPair the algorithm id is set in the object's info from the requested type,
        // and the state is moved to STATE_GEN_KEYPAIR. The idle-slot test shows that an object
        // left in STATE_IDLE refuses signing, encryption and decryption.
        EXPECT_EQ(obj->genKeyPair(type), 0);
        SecureObjectInfo info = obj->getSoInfo();
        info._algId = SecureObject::getAlgoId(type);
        obj->setSoInfo(info);
        obj->setState(tok::STATE_GEN_KEYPAIR);
        return obj;
    }
    static ByteArray digestInfoSha256(const Bytes& digest)
    {
        // Prepends a fixed 19-byte prefix to the digest, so a 32-byte SHA-256 digest becomes the
        // 51-byte block that verifySignature is given with algorithm 0 below.
        Bytes di = hex("3031300d060960864801650304020105000420");
        di.insert(di.end(), digest.begin(), digest.end());
        return arrayOf(di);
    }
};

}  // namespace

TEST_F(AsymmObjectV5Card, RsaKeysSignVerifyAndCipherAsOpenSslExpects)
{
    const struct {
        int type;
        unsigned bytes;
    } cases[] = {{tok::ALGOTYPE_RSA1024, 128}, {tok::ALGOTYPE_RSA2048, 256}};
    // Each case gets its own slot: 0x81 for RSA-1024, 0x82 for RSA-2048.
    unsigned char id = 0x81;
    for (const auto& c : cases) {
        auto key = generated(id++, c.type);
        ByteArray pub;
        ASSERT_EQ(key->readPublicKey(pub), 0);
        // The public key is the modulus in c.bytes bytes followed by four more, so 132 bytes for
        // RSA-1024 and 260 for RSA-2048. rsaFromCard turns it into the OpenSSL reference key.
        ASSERT_EQ(pub.length(), c.bytes + 4);
        EVP_PKEY* ref = rsaFromCard(bytesOf(pub));
        ASSERT_NE(ref, nullptr);

        // Modulus and its size through the attribute interface.
        std::map<int, ByteArrayBuffer> attrs;
        // emplace does not replace an existing entry, so each id is erased first. Each buffer's
        // size is the room given for that attribute's value.
        attrs.erase(0x120);
    attrs.emplace(0x120, ByteArrayBuffer(512));
        attrs.erase(0x121);
    attrs.emplace(0x121, ByteArrayBuffer(8));
        ASSERT_EQ(key->readAttr(attrs), 0);
        EXPECT_EQ(attrs[0x120].toByteArray(), pub.left(c.bytes));
        EXPECT_EQ(bytesOf(attrs[0x121].toByteArray()),
                  c.bytes == 128 ? hex("0400") : hex("0800"));

        // Signature of a SHA-256 digest, reversed, checked by OpenSSL.
        const Bytes digest = evpDigest(EVP_sha256(), pattern(100));
        ByteArray sig;
        ASSERT_EQ(key->signature(arrayOf(digest), tok::ALGOTYPE_SHA256, sig), 0);
        ASSERT_EQ(sig.length(), c.bytes);
        // The card returns the signature least significant byte first, so it is reversed before
        // OpenSSL checks it against the same digest.
        EXPECT_TRUE(rsaVerifyDigest(ref, EVP_sha256(), digest, reversedBytes(bytesOf(sig))));

        // The card opens it; the whole block must match.
        bool valid = false;
        EXPECT_EQ(key->verifySignature(arrayOf(digest), tok::ALGOTYPE_SHA256, sig, valid), 0);
        EXPECT_TRUE(valid);
        // With algorithm 0 the input is compared as given. The prefixed block therefore matches,
        // while the last 20 digest bytes alone do not.
        EXPECT_EQ(key->verifySignature(digestInfoSha256(digest), 0, sig, valid), 0);
        EXPECT_TRUE(valid);  // the caller passed the DigestInfo itself
        const Bytes tail(digest.end() - 20, digest.end());
        EXPECT_EQ(key->verifySignature(arrayOf(tail), 0, sig, valid), 0);
        EXPECT_FALSE(valid);  // the tail alone is not the signed payload
        Bytes bad = bytesOf(sig);
        bad[5] ^= 1;
        // A signature with one bit changed is not an error: the call returns 0, the card answers
        // 0x9000, and only valid is false.
        UKeyError rc = key->verifySignature(arrayOf(digest), tok::ALGOTYPE_SHA256, arrayOf(bad), valid);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(rc.sw(), 0x9000);
        EXPECT_FALSE(valid);

        // Raw private and public operations, little-endian both ways.
        Bytes x = pattern(c.bytes, 8);
        // x is in OpenSSL's order, most significant byte first, so x[0] is the top byte. It is
        // reversed before going to the card, and the card's answer is reversed back.
        x[0] = 0x01;  // below the modulus
        const Bytes y = rsaRawPublic(ref, x);
        ByteArray out;
        ASSERT_EQ(key->decrypt(arrayOf(reversedBytes(y)), out), 0);
        EXPECT_EQ(reversedBytes(bytesOf(out)), x);
        ASSERT_EQ(key->encrypt(arrayOf(reversedBytes(x)), out), 0);
        EXPECT_EQ(reversedBytes(bytesOf(out)), y);
        // Input one byte shorter or longer than the modulus is refused, e.g. 127 or 129 bytes for
        // RSA-1024.
        EXPECT_EQ(key->encrypt(arrayOf(pattern(c.bytes - 1)), out), tok::E_T_OBJECT_ERROR);
        EXPECT_EQ(key->decrypt(arrayOf(pattern(c.bytes + 1)), out), tok::E_T_OBJECT_ERROR);
        EVP_PKEY_free(ref);
    }
}

TEST_F(AsymmObjectV5Card, Sm2KeySignsAsOpenSslExpects)
{
    auto key = generated(0x83, tok::ALGOTYPE_SM2 + 1);
    ByteArray pub;
    ASSERT_EQ(key->readPublicKey(pub), 0);
    ASSERT_EQ(pub.length(), 64u);
    EVP_PKEY* ref = sm2FromCard(bytesOf(pub));
    ASSERT_NE(ref, nullptr);
    std::map<int, ByteArrayBuffer> attrs;
    attrs.erase(0x121);
    attrs.emplace(0x121, ByteArrayBuffer(2));
    ASSERT_EQ(key->readAttr(attrs), 0);
    EXPECT_EQ(bytesOf(attrs[0x121].toByteArray()), hex("0100"));

    // e = SM3(Z || M), Z from the card for the standard id.
    ByteArray z;
    // The card computes Z from the key and the id, and sm2VerifyMessage uses the same id. Hashing
    // Z followed by the message here therefore gives the e the card signs, and OpenSSL can check
    // the signature over the message itself.
    ASSERT_EQ(key->getZ("1234567812345678", z), 0);
    ASSERT_EQ(z.length(), 32u);
    const Bytes message = pattern(77);
    Bytes zm = bytesOf(z);
    zm.insert(zm.end(), message.begin(), message.end());
    const Bytes e = evpDigest(EVP_sm3(), zm);
    ByteArray sig;
    ASSERT_EQ(key->signature(arrayOf(e), tok::ALGOTYPE_SM3, sig), 0);
    ASSERT_EQ(sig.length(), 64u);
    EXPECT_TRUE(sm2VerifyMessage(ref, message, bytesOf(sig)));

    bool valid = false;
    EXPECT_EQ(key->verifySignature(arrayOf(e), tok::ALGOTYPE_SM3, sig, valid), 0);
    EXPECT_TRUE(valid);
    Bytes bad = bytesOf(sig);
    bad[40] ^= 1;
    // Unlike RSA above, a changed SM2 signature makes the call fail with E_T_PUBLIC_KEY_OP rather
    // than return 0 with valid false.
    EXPECT_EQ(key->verifySignature(arrayOf(e), tok::ALGOTYPE_SM3, arrayOf(bad), valid),
              tok::E_T_PUBLIC_KEY_OP);
    EXPECT_FALSE(valid);

    // Encryption to the card's key and back.
    ByteArray c, back;
    const ByteArray text("a message of forty bytes for the SM2 key");
    // The 40-byte text is encrypted to the card's key and decrypted by the card; only the round
    // trip is checked.
    ASSERT_EQ(key->encrypt(text, c), 0);
    ASSERT_EQ(key->decrypt(c, back), 0);
    EXPECT_EQ(back, text);
    EVP_PKEY_free(ref);
}

TEST_F(AsymmObjectV5Card, IdleSlotsAndScreenSigning)
{
    // Slot 0x84 is still idle. readPublicKey succeeds without touching out, reset succeeds, and
    // every key operation is refused with E_T_OBJECT_ERROR.
    auto idle = slot(0x84);
    ByteArray out("unchanged");
    EXPECT_EQ(idle->readPublicKey(out), 0);
    EXPECT_EQ(out, ByteArray("unchanged"));
    EXPECT_EQ(idle->reset(), 0);
    bool valid = true;
    EXPECT_EQ(idle->signature("x", tok::ALGOTYPE_SHA1, out), tok::E_T_OBJECT_ERROR);
    EXPECT_EQ(idle->encrypt("x", out), tok::E_T_OBJECT_ERROR);
    EXPECT_EQ(idle->decrypt("x", out), tok::E_T_OBJECT_ERROR);
    EXPECT_EQ(idle->verifySignature("x", 0, "y", valid), tok::E_T_OBJECT_ERROR);
    EXPECT_EQ(idle->lcdSignature(tok::ALGOTYPE_SHA1, "x", out, 0), tok::E_T_OBJECT_ERROR);
    EXPECT_EQ(idle->genKeyPair(tok::ALGOTYPE_DES), tok::E_T_NOT_SUPPORT);

    auto key = generated(0x84, tok::ALGOTYPE_RSA1024);
    // While the PIN is the factory one the card refuses screen signing.
    UKeyError rc = key->lcdSignature(tok::ALGOTYPE_SHA1, "pay 10", out, 0);
    EXPECT_EQ(rc, tok::E_T_DEFAULT_PIN);
    EXPECT_EQ(rc.sw(), 0x6985);
    UKeyPin oldPin, newPin;
    oldPin = ByteArray(tok::settings::kDefaultUserPin);
    newPin = ByteArray("86420975");
    AuthObjectV5 user(nullptr, 1, &h_);
    // The change waits for the token's button and returns E_T_PENDING. The result is then polled
    // while the card answers 0x6F00, stopping after 20 such answers so a stuck card fails the
    // assertion instead of looping.
    ASSERT_EQ(user.changePin(oldPin, newPin), tok::E_T_PENDING);  // the token's button
    ByteArray result;
    int polls = 0;
    while (c_getUserOperator(h_, result) == 0x6F00 && ++polls < 20) {
    }
    ASSERT_LT(polls, 20);
    // The new PIN must be verified before screen signing. The signature covers the SHA-1 of the
    // shown text and is reversed for OpenSSL.
    ASSERT_EQ(user.verifyPin(newPin), 0);
    ASSERT_EQ(key->lcdSignature(tok::ALGOTYPE_SHA1, "pay 10", out, 0), 0);
    ByteArray pub;
    ASSERT_EQ(key->readPublicKey(pub), 0);
    EVP_PKEY* ref = rsaFromCard(bytesOf(pub));
    const Bytes text{'p', 'a', 'y', ' ', '1', '0'};
    EXPECT_TRUE(rsaVerifyDigest(ref, EVP_sha1(), evpDigest(EVP_sha1(), text),
                                reversedBytes(bytesOf(out))));
    EVP_PKEY_free(ref);
    EXPECT_EQ(key->reset(), 0);  // the card keeps the key; the device clears the rest
}

TEST_F(AsymmObjectV5Card, AttributeFileAtItsOffsets)
{
    auto key = generated(0x85, tok::ALGOTYPE_RSA1024);
    const AttrManager& layout = *AttrManager::getInstance();
    // The layout has 41 attributes, and 0x161 ends exactly at kLayoutSize, so it is the last one
    // in the file.
    EXPECT_EQ(layout.count(), 41);
    AttrItem last;
    ASSERT_TRUE(layout.findAttrItem(0x161, last));
    EXPECT_EQ(last._offset + last._length, AttrManager::kLayoutSize);

    std::map<int, ByteArray> values;
    values[0x3] = "my label";                    // LABEL at 7
    values[0x102] = ByteArray(0xAB, 20);         // ID at 157, whole slot
    values[0x121] = ByteArray(0x44, 4);          // MODULUS_BITS is written like any other
    // The whole attribute file is read before and after, so every byte outside the three written
    // ranges must stay as it was.
    const Bytes before = file(0x0A85);
    ASSERT_EQ(key->writeAttr(values), 0);
    Bytes want = before;
    // A label shorter than its field overwrites only its own 8 bytes at offset 7, and the rest of
    // the field keeps its old contents.
    std::copy_n("my label", 8, want.begin() + 7);
    std::fill_n(want.begin() + 157, 20, 0xAB);
    std::fill_n(want.begin() + 580, 4, 0x44);
    EXPECT_EQ(file(0x0A85), want);

    // Refused before anything is written.
    std::map<int, ByteArray> tooLong{{0x102, ByteArray(0x01, 21)}, {0x3, "changed"}};
    EXPECT_EQ(key->writeAttr(tooLong), tok::E_T_OBJECT_ERROR);
    std::map<int, ByteArray> cert{{0x11, "cert"}};
    EXPECT_EQ(key->writeAttr(cert), tok::E_T_OBJECT_ERROR);
    EXPECT_EQ(file(0x0A85), want);

    std::map<int, ByteArrayBuffer> read;
    read.erase(0x3);
    read.emplace(0x3, ByteArrayBuffer(128));
    read.erase(0x102);
    read.emplace(0x102, ByteArrayBuffer(20));
    ASSERT_EQ(key->readAttr(read), 0);
    ByteArray label = read[0x3].toByteArray();
    // A read returns the whole 128-byte label field with the 8 written bytes first. A 16-byte
    // buffer is too small for it, and an id not in the layout is an object error.
    EXPECT_EQ(label.length(), 128u);
    EXPECT_EQ(label.left(8), ByteArray("my label"));
    EXPECT_EQ(read[0x102].toByteArray(), ByteArray(0xAB, 20));
    std::map<int, ByteArrayBuffer> small;
    small.erase(0x3);
    small.emplace(0x3, ByteArrayBuffer(16));
    EXPECT_EQ(key->readAttr(small), tok::E_T_BUFFER_TOO_SMALL);
    std::map<int, ByteArrayBuffer> unknown;
    unknown.erase(0x999);
    unknown.emplace(0x999, ByteArrayBuffer(16));
    EXPECT_EQ(key->readAttr(unknown), tok::E_T_OBJECT_ERROR);
}

TEST_F(AsymmObjectV5Card, CertificateFile)
{
    auto key = generated(0x86, tok::ALGOTYPE_RSA2048);
    // The head's two-byte length 0x04A1 is 1185, and adding the 4 head bytes gives 1189. A short
    // length form and a head cut off after 0x81 both give 0.
    EXPECT_EQ(AsymmObjectV5::getCertLen(arrayOf(hex("308204A100"))), 1189u);
    EXPECT_EQ(AsymmObjectV5::getCertLen(arrayOf(hex("307F000000"))), 0u);
    EXPECT_EQ(AsymmObjectV5::getCertLen(arrayOf(hex("3081"))), 0u);

    ByteArray out;
    // A freshly generated key's certificate file is empty, reported as E_T_NO_CERT.
    EXPECT_EQ(key->readCert(out), tok::E_T_NO_CERT);  // an empty file
    Bytes der = hex("308204A1");
    const Bytes body = pattern(1189 - 4, 3);
    der.insert(der.end(), body.begin(), body.end());
    ASSERT_EQ(key->writeCert(arrayOf(der)), 0);
    const Bytes stored = file(0x0C86);
    // The file is larger than the certificate, so only its first 1189 bytes are compared.
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 1189), der);
    ASSERT_EQ(key->readCert(out), 0);
    EXPECT_EQ(bytesOf(out), der);

    // Through the attribute interface: a buffer that is too small is refused
    // before the certificate is read.
    std::map<int, ByteArrayBuffer> attrs;
    attrs.erase(0x11);
    attrs.emplace(0x11, ByteArrayBuffer(1000));
    // With a 1000-byte buffer for a 1189-byte certificate, every READ BINARY (00 B0) sent must ask
    // for 5 bytes. Only the head is read to learn the length before the buffer is refused.
    clearLog();
    EXPECT_EQ(key->readAttr(attrs), tok::E_T_BUFFER_TOO_SMALL);
    for (const auto& cmd : commands()) {
        if (cmd.size() >= 5 && cmd[0] == 0x00 && cmd[1] == 0xB0) {
            EXPECT_EQ(cmd[4], 5) << "only the head";
        }
    }
    attrs.erase(0x11);
    attrs.emplace(0x11, ByteArrayBuffer(2000));
    ASSERT_EQ(key->readAttr(attrs), 0);
    EXPECT_EQ(bytesOf(attrs[0x11].toByteArray()), der);

    // A stored length no file can hold.
    ASSERT_EQ(key->writeCert(arrayOf(hex("308301000000"))), 0);
    clearLog();
    EXPECT_EQ(key->readCert(out), tok::E_T_NO_CERT);
    EXPECT_EQ(commands().size(), 2u);  // select and the 5-byte head only
}
