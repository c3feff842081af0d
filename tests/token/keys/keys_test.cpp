// SPDX-License-Identifier: Apache-2.0
// Key generation (RSA-1024, RSA-2048, SM2), with and without the token's
// button, signing and the token's signature check, public-key encryption
// and private-key decryption, all checked with OpenSSL.
#include "keys_fixture.h"

#include "token/card/c_card.h"

#include <openssl/rsa.h>

using keytest::Bytes;
using keytest::KeysTest;
using keytest::PKey;
using keytest::userPin;

namespace {

struct KeyCase {
    int algType;
    unsigned char cardId;
    bool sm2;
};

const KeyCase kKeyCases[] = {
    {tok::ALGOTYPE_RSA1024, tok::ALGO_RSA1024, false},
    {tok::ALGOTYPE_RSA2048, tok::ALGO_RSA2048, false},
    {20, tok::ALGO_SM2, true},  // 18..20 are all SM2
};

/// A key-pair slot whose token makes the user confirm a new key on its
/// button. The emulated card has no such key generation; its wait for a
/// screen-confirmed signature stands in for it (same 6F00, same poll).
class ButtonKey : public AsymmObjectV5 {
public:
    ButtonKey(UKeyDevice* d, int soId, const SecureObjectInfo& info, const DeviceHandle* h)
        : AsymmObjectV5(d, soId, info, h), h_(h)
    {
    }
    UKeyError genKeyPair(int type) override
    {
        UKeyError rc = AsymmObjectV5::genKeyPair(type);
        if (rc != 0) return rc;
        ByteArray out;
        const unsigned char hash = type >= tok::ALGOTYPE_SM2 ? tok::ALGO_SM3 : tok::ALGO_SHA256;
        const int sw = c_lcdSign(*h_, static_cast<unsigned char>(getSoId()), hash,
                                 ByteArray("new key"), out, 0);
        return UKeyError(sw == 0x6F00 ? tok::E_T_PENDING : tok::E_T_FAIL, sw);
    }

private:
    const DeviceHandle* h_;
};

class ButtonDevice : public UKeyDeviceV5 {
public:
    using UKeyDeviceV5::UKeyDeviceV5;
    using UKeyDeviceV5::createSoInstance;
    SecureObject* createSoInstance(int type, int soId, SecureObjectInfo info) override
    {
        SecureObject* obj = UKeyDeviceV5::createSoInstance(type, soId, info);
        if (dynamic_cast<AsymmObjectV5*>(obj) == nullptr) return obj;
        auto* key = new ButtonKey(this, soId, info, &m_hDev);
        key->setState(obj->getState());
        delete obj;
        return key;
    }
};

class ButtonKeysTest : public KeysTest {
protected:
    tokemu::CardOptions cardOptions() const override
    {
        tokemu::CardOptions o;
        o.tradeNeedsChangedPin = false;
        return o;
    }
    std::shared_ptr<UKeyDeviceV5> buttonDevice()
    {
        auto d = std::make_shared<ButtonDevice>(devtest::sg0());
        EXPECT_EQ(d->open().code(), 0);
        opened_.push_back(d);
        return d;
    }
};

}  // namespace

TEST_F(KeysTest, GeneratedKeysSignAsOpenSslExpects)
{
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.algType);
        const Handle h = newKey(c.algType);
        SecureObject* obj = dev_->getSecureObject(h);
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(obj->getState(), tok::STATE_GEN_KEYPAIR);
        EXPECT_EQ(obj->getSoInfo()._algId, c.cardId);
        EXPECT_EQ(p2State(static_cast<unsigned>(h.getId())), tok::STATE_GEN_KEYPAIR);
        PKey key(opensslKey(h, c.sm2));
        ASSERT_NE(key.key, nullptr);

        const Bytes message = objtest::pattern(100, static_cast<unsigned>(c.algType));
        ByteArray sig;
        UKeyPin pin = userPin();
        if (c.sm2) {
            // The host hashes Z || M; Z comes from the token (OpenSSL makes
            // its own from the distinguishing id, so a wrong Z fails here).
            ByteArray z;
            Handle hz = h;
            ASSERT_EQ(dev_->eccGetZ(hz, ByteArray("1234567812345678"), z).code(), 0);
            Bytes zm = objtest::bytesOf(z);
            zm.insert(zm.end(), message.begin(), message.end());
            const ByteArray e = objtest::arrayOf(objtest::evpDigest(EVP_sm3(), zm));
            ASSERT_EQ(dev_->signature(h, tok::ALGOTYPE_SM3, e, sig, pin).code(), 0);
            EXPECT_TRUE(objtest::sm2VerifyMessage(key.key, message, objtest::bytesOf(sig)));
            bool ok = false;
            ASSERT_EQ(dev_->verifySignature(h, e, tok::ALGOTYPE_SM3, sig, ok).code(), 0);
            EXPECT_TRUE(ok);
        } else {
            const Bytes digest = objtest::evpDigest(EVP_sha256(), message);
            ASSERT_EQ(dev_->signature(h, tok::ALGOTYPE_SHA256, objtest::arrayOf(digest), sig, pin)
                          .code(),
                      0);
            // The token answers least significant byte first.
            EXPECT_TRUE(objtest::rsaVerifyDigest(key.key, EVP_sha256(), digest,
                                                 objtest::reversedBytes(objtest::bytesOf(sig))));
            bool ok = false;
            ASSERT_EQ(dev_->verifySignature(h, objtest::arrayOf(digest), tok::ALGOTYPE_SHA256, sig,
                                            ok).code(),
                      0);
            EXPECT_TRUE(ok);
        }
        // A changed signature does not pass the token's check.
        ByteArray bad = sig;
        bad.setAt(5, static_cast<unsigned char>(bad.at(5) ^ 0x01));
        bool ok = true;
        const ByteArray data = c.sm2 ? ByteArray(static_cast<unsigned char>(1), 32)
                                     : objtest::arrayOf(objtest::evpDigest(EVP_sha256(), message));
        (void)dev_->verifySignature(h, data, tok::ALGOTYPE_SHA256, bad, ok).code();
        EXPECT_FALSE(ok);
    }
    EXPECT_EQ(responder_->requestCount(), 0u);  // the caller's PIN: no dialog
}

TEST_F(KeysTest, RefusedGenerationsChangeNothing)
{
    Handle h;
    UKeyPin none;
    ASSERT_EQ(dev_->getIdleObject(3, h, none).code(), 0);
    clearLog();

    // An unknown type is refused before the PIN: nothing sent, nothing asked.
    UKeyPin empty;
    EXPECT_EQ(dev_->genKeyPair(h, 21, empty).code(), tok::E_T_NOT_SUPPORT);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(responder_->requestCount(), 0u);

    // A wrong PIN ends it before key generation and empties the PIN.
    UKeyPin wrong;
    wrong = ByteArray("00000000");
    const UKeyError rc = dev_->genKeyPair(h, tok::ALGOTYPE_RSA1024, wrong);
    EXPECT_EQ(rc.code(), tok::E_T_PIN_INCORRECT);
    EXPECT_TRUE(wrong.isEmpty());
    bus().withCard(0, [](tokemu::Card& c) {
        const tokemu::KeySlot* slot = c.keySlot(0x81);
        EXPECT_TRUE(slot == nullptr || !slot->present());
    });
    EXPECT_EQ(p2State(0x81), tok::STATE_IDLE);

    // A Handle the device does not know.
    UKeyPin pin = userPin();
    EXPECT_EQ(dev_->genKeyPair(Handle::createHandle(2, 0x70), 16, pin).code(),
              tok::E_T_INVALID_HANDLE);
    // Not a key pair.
    UKeyPin pin2 = userPin();
    EXPECT_EQ(dev_->genKeyPair(Handle::createHandle(2, PIN_TYPE_USER), 16, pin2).code(),
              tok::E_T_NOT_SUPPORT);
}

TEST_F(ButtonKeysTest, GenerationWaitsForTheButtonAndRecordsOnlyAConfirmedKey)
{
    auto dev = buttonDevice();
    Handle h;
    UKeyPin none;
    ASSERT_EQ(dev->getIdleObject(3, h, none).code(), 0);

    // Refused on the token: no key recorded.
    bus().withCard(0, [](tokemu::Card& c) { c.setButton(false, 2); });
    UKeyPin pin = userPin();
    UKeyError rc = dev->genKeyPair(h, tok::ALGOTYPE_SM2, pin);
    EXPECT_EQ(rc.code(), tok::E_T_KEY_CANCEL);
    EXPECT_EQ(rc.sw(), 0x6A87);
    EXPECT_EQ(p2State(static_cast<unsigned>(h.getId())), tok::STATE_IDLE);
    EXPECT_NE(dev->getSecureObject(h)->getState(), tok::STATE_GEN_KEYPAIR);
    EXPECT_EQ(windows(), (std::vector<int>{119, 0xA3}));  // notice shown, then closed

    // Confirmed after a few polls: the key is recorded.
    bus().withCard(0, [](tokemu::Card& c) { c.setButton(true, 3); });
    clearLog();
    rc = dev->genKeyPair(h, tok::ALGOTYPE_RSA1024, pin);
    EXPECT_EQ(rc.code(), 0);
    EXPECT_EQ(commandsStarting({0x80, 0x32}).size(), 4u);  // 3 times 6F00, then the answer
    EXPECT_EQ(p2State(static_cast<unsigned>(h.getId())), tok::STATE_GEN_KEYPAIR);
    EXPECT_EQ(dev->getSecureObject(h)->getState(), tok::STATE_GEN_KEYPAIR);
    EXPECT_EQ(dev->getSecureObject(h)->getSoInfo()._algId, tok::ALGO_RSA1024);
    EXPECT_EQ(windows(), (std::vector<int>{119, 0xA3, 119, 0xA3}));
}

TEST_F(KeysTest, EncryptionAndDecryptionAgreeWithOpenSsl)
{
    const Handle rsa = newKey(tok::ALGOTYPE_RSA1024);
    PKey key(opensslKey(rsa, false));
    const Bytes message = objtest::pattern(40, 7);

    // OpenSSL encrypts with PKCS#1 v1.5; the token takes the block reversed.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.key, nullptr);
    Bytes cipher(128);
    std::size_t len = cipher.size();
    ASSERT_EQ(EVP_PKEY_encrypt_init(ctx), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING), 1);
    ASSERT_EQ(EVP_PKEY_encrypt(ctx, cipher.data(), &len, message.data(), message.size()), 1);
    EVP_PKEY_CTX_free(ctx);
    ByteArray plain;
    UKeyPin pin = userPin();
    ASSERT_EQ(dev_->prvKeyDecrypt(rsa, true, objtest::arrayOf(objtest::reversedBytes(cipher)),
                                  plain, pin).code(),
              0);
    EXPECT_EQ(objtest::bytesOf(plain), message);

    // Our padding, the token's public operation, then its private one.
    ByteArray enc;
    ASSERT_EQ(dev_->pubKeyEncrypt(rsa, true, objtest::arrayOf(message), enc).code(), 0);
    ASSERT_EQ(enc.length(), 128u);
    ASSERT_EQ(dev_->prvKeyDecrypt(rsa, true, enc, plain, pin).code(), 0);
    EXPECT_EQ(objtest::bytesOf(plain), message);

    // Without padding the block must be one modulus long; a raw block that
    // is not a type-2 block is refused, and nothing of it handed out.
    ByteArray raw;
    EXPECT_EQ(dev_->pubKeyEncrypt(rsa, false, ByteArray(static_cast<unsigned char>(1), 127), raw)
                  .code(),
              tok::E_T_OBJECT_ERROR);
    ASSERT_EQ(dev_->pubKeyEncrypt(rsa, false, ByteArray(static_cast<unsigned char>(1), 128), raw)
                  .code(),
              0);
    ByteArray out("left over");
    EXPECT_EQ(dev_->prvKeyDecrypt(rsa, true, raw, out, pin).code(), tok::E_T_OBJECT_ERROR);
    EXPECT_EQ(out, ByteArray("left over"));
    ASSERT_EQ(dev_->prvKeyDecrypt(rsa, false, raw, out, pin).code(), 0);
    EXPECT_EQ(out, ByteArray(static_cast<unsigned char>(1), 128));

    // A wrong length is refused before the PIN is asked for.
    UKeyPin empty;
    EXPECT_EQ(dev_->prvKeyDecrypt(rsa, false, ByteArray(static_cast<unsigned char>(1), 127), out,
                                  empty).code(),
              tok::E_T_OBJECT_ERROR);
    EXPECT_EQ(responder_->requestCount(), 0u);

    // SM2: any length, the token's own ciphertext form.
    const Handle sm2 = newKey(tok::ALGOTYPE_SM2);
    ASSERT_EQ(dev_->pubKeyEncrypt(sm2, false, objtest::arrayOf(message), enc).code(), 0);
    EXPECT_EQ(enc.length(), message.size() + 96);
    ASSERT_EQ(dev_->prvKeyDecrypt(sm2, false, enc, plain, pin).code(), 0);
    EXPECT_EQ(objtest::bytesOf(plain), message);
}

TEST_F(KeysTest, Rsa2048EncryptionPadsToTheModulus)
{
    const Handle rsa = newKey(tok::ALGOTYPE_RSA2048);
    ByteArray out;
    EXPECT_EQ(dev_->pubKeyEncrypt(rsa, false, ByteArray(static_cast<unsigned char>(1), 255), out)
                  .code(),
              tok::E_T_OBJECT_ERROR);
    ASSERT_EQ(dev_->pubKeyEncrypt(rsa, true, ByteArray("abc"), out).code(), 0);
    EXPECT_EQ(out.length(), 256u);
    ByteArray plain;
    UKeyPin pin = userPin();
    ASSERT_EQ(dev_->prvKeyDecrypt(rsa, true, out, plain, pin).code(), 0);
    EXPECT_EQ(plain, ByteArray("abc"));
}
