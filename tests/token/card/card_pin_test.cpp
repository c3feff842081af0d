// SPDX-License-Identifier: Apache-2.0
// Card command interface end to end: PIN verification, tries, lock, change,
// unblock and initialisation against the emulated card, which opens every
// card PIN block with libcrypto; the APDU log must never show a PIN.
#include "tests/token/card/card_fixture.h"

#include <openssl/bn.h>

namespace {

using cardtest::arrayOf;
using cardtest::Bytes;
using cardtest::bytesOf;
using cardtest::CardIf;
using cardtest::plainPin;
using cardtest::text;

const char* const kDefault = tok::settings::kDefaultUserPin;

// Options for a token that never waits for the button on verify or change, and that checks the
// filler bytes of every PIN block strictly.
tokemu::CardOptions noButton()
{
    tokemu::CardOptions o;
    o.buttonVerifyTries = 0;
    o.buttonOnChange = false;
    o.strictFiller = true;  // our blocks carry the constant 0x80 filler
    return o;
}

// A PIN transport block for the connection's host key pair, made by libcrypto.
UKeyPin transportPin(const DeviceHandle& h, const Bytes& nonce, const Bytes& pin)
{
    Bytes m = nonce;
    m.push_back(static_cast<unsigned char>(pin.size()));
    // The message is nonce || PIN length || PIN; for example, a 16-byte nonce and an 8-byte PIN
    // give 25 bytes.
    m.insert(m.end(), pin.begin(), pin.end());
    Bytes be = {0x00, 0x02};
    // The block is 00 02, then 125 - m.size() filler bytes of 0x80, then 00, then the reversed
    // message, for 2 + (125 - m) + 1 + m = 128 bytes, the size of the modulus.
    be.insert(be.end(), 125 - m.size(), 0x80);
    be.push_back(0x00);
    const Bytes rm = osslref::reversed(m);
    be.insert(be.end(), rm.begin(), rm.end());
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* bm = BN_bin2bn(be.data(), 128, nullptr);
    BIGNUM* bn = BN_bin2bn(h._pinKeyPair.modulus, 128, nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    BIGNUM* c = BN_new();
    // This is raw RSA with e = 65537 over the connection's 128-byte host modulus; the result is
    // padded to 128 bytes and reversed into the card's byte order.
    BN_mod_exp(c, bm, e, bn, ctx);
    Bytes out(128);
    BN_bn2binpad(c, out.data(), 128);
    BN_free(bm);
    BN_free(bn);
    BN_free(e);
    BN_free(c);
    BN_CTX_free(ctx);
    UKeyPin p;
    // The block is marked encrypted and carries its nonce so that the interface can tell whether
    // it was made for this request.
    p._encrypted = 1;
    p._pin = arrayOf(osslref::reversed(out));
    p._nonce = arrayOf(nonce);
    return p;
}

TEST_F(CardIf, VerifyCountsTriesAndLocks)
{
    ASSERT_TRUE(open(noButton()));
    // 0x63C0 | n reports n tries left, and the emulated token starts with six.
    EXPECT_EQ(c_getPinRetryTimes(h_, PIN_TYPE_USER), 0x63C6);
    EXPECT_EQ(verifyUser("00000000"), 0x63C5);
    EXPECT_EQ(c_getPinRetryTimes(h_, PIN_TYPE_USER), 0x63C5);
    EXPECT_EQ(verifyUser(), 0x9000);
    EXPECT_EQ(c_getPinRetryTimes(h_, PIN_TYPE_USER), 0x63C6) << "a right PIN restores the tries";
    // Five more wrong PINs count down from 5 to 1, and the sixth one locks the PIN with 0x6983.
    for (int left = 5; left >= 1; --left) EXPECT_EQ(verifyUser("00000000"), 0x63C0 | left);
    EXPECT_EQ(verifyUser("00000000"), 0x6983);
    EXPECT_EQ(verifyUser(), 0x6983) << "locked: even the right PIN is refused";
    EXPECT_EQ(c_getPinRetryTimes(h_, PIN_TYPE_USER), 0x6983);
    // Neither PIN may appear in plain form in any logged command or answer, inner or outer.
    EXPECT_FALSE(seenOnBus(text(kDefault)));
    EXPECT_FALSE(seenOnBus(text("00000000")));
}

TEST_F(CardIf, VerifyOnTheLastTriesWaitsForTheButton)
{
    ASSERT_TRUE(open());
    // After four wrong PINs have left two tries, the next wrong one waits for the button (0x6F00),
    // and its result of 0x63C1 only arrives through polling.
    for (int left = 5; left >= 2; --left) EXPECT_EQ(verifyUser("00000000"), 0x63C0 | left);
    EXPECT_EQ(verifyUser("00000000"), 0x6F00);
    ByteArray out;
    EXPECT_EQ(c_getUserOperator(h_, out), 0x6F00);
    EXPECT_EQ(pollButton(out), 0x63C1);
    // With one try left, even the right PIN waits for the button: refusing on the token gives
    // 0x6A87, and accepting gives 0x9000.
    EXPECT_EQ(verifyUser(), 0x6F00);
    card([](tokemu::Card& c) { c.setButton(false, 0); });
    EXPECT_EQ(pollButton(out), 0x6A87) << "refused on the token";
    card([](tokemu::Card& c) { c.setButton(true, 1); });
    EXPECT_EQ(verifyUser(), 0x6F00);
    EXPECT_EQ(pollButton(out), 0x9000);
    EXPECT_EQ(c_getUserOperator(h_, out), 0x6985) << "nothing pending any more";
}

TEST_F(CardIf, ACapturedPinBlockCannotBeReplayed)
{
    ASSERT_TRUE(open(noButton()));
    mark();
    ASSERT_EQ(verifyUser(), 0x9000);
    const auto s = sent();
    // A verify first asks for a 16-byte challenge and then sends the 128-byte PIN block.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], (Bytes{0x00, 0x84, 0x00, 0x00, 0x10})) << "a fresh challenge first";
    ASSERT_EQ(s[1].size(), 5u + 128u);
    EXPECT_EQ(Bytes(s[1].begin(), s[1].begin() + 5), (Bytes{0x80, 0x20, 0x00, 0x01, 0x80}));
    ByteArray out;
    // Replaying the captured block fails with 0x6984, whether or not a new challenge was fetched
    // in between, and costs no try.
    EXPECT_EQ(c_sendCommandDirect(h_, arrayOf(s[1]), out), 0x6984);
    ByteArray r;
    ASSERT_EQ(c_getRandom(h_, 16, r), 0x9000);
    EXPECT_EQ(c_sendCommandDirect(h_, arrayOf(s[1]), out), 0x6984) << "bound to its own challenge";
    EXPECT_EQ(c_getPinRetryTimes(h_, PIN_TYPE_USER), 0x63C6) << "a refused block costs no try";
}

TEST_F(CardIf, ChangeSetsTheNewPinAndClearsTheDefaultFlag)
{
    ASSERT_TRUE(open(noButton()));
    // A wrong old PIN gives 0x6988, and a new PIN equal to the old one gives 0x6A86.
    EXPECT_EQ(c_changePin(h_, PIN_TYPE_USER, plainPin("11111111"), plainPin("13572468")), 0x6988);
    EXPECT_EQ(c_changePin(h_, PIN_TYPE_USER, plainPin(kDefault), plainPin(kDefault)), 0x6A86);
    ASSERT_EQ(c_changePin(h_, PIN_TYPE_USER, plainPin(kDefault), plainPin("13572468")), 0x9000);
    bool isDefault = true;
    EXPECT_EQ(c_isDefaultPin(h_, isDefault), 0x9000);
    EXPECT_FALSE(isDefault);
    // After the change, the old default PIN counts as wrong and costs a try.
    EXPECT_EQ(verifyUser(kDefault), 0x63C5);
    EXPECT_EQ(verifyUser("13572468"), 0x9000);
    for (const char* pin : {kDefault, "13572468", "11111111"}) EXPECT_FALSE(seenOnBus(text(pin))) << pin;
}

TEST_F(CardIf, ChangeWaitsForTheButtonOnTokensThatAsk)
{
    ASSERT_TRUE(open());
    // With the default options the change waits for the button, and after it the card's
    // default-PIN flag is cleared.
    EXPECT_EQ(c_changePin(h_, PIN_TYPE_USER, plainPin(kDefault), plainPin("24681357")), 0x6F00);
    ByteArray out;
    EXPECT_EQ(pollButton(out), 0x9000);
    card([](tokemu::Card& c) { EXPECT_FALSE(c.defaultPinFlag()); });
}

TEST_F(CardIf, UnblockNeedsTheAdminPin)
{
    ASSERT_TRUE(open(noButton()));
    // Six wrong PINs lock the user PIN; the return values are ignored because the lock is checked
    // on the next line.
    for (int i = 0; i < 6; ++i) (void)verifyUser("00000000");
    ASSERT_EQ(c_getPinRetryTimes(h_, PIN_TYPE_USER), 0x6983);
    // Reloading the user PIN is refused with 0x6982 until the admin PIN has been verified.
    EXPECT_EQ(c_reloadPin(h_, PIN_TYPE_USER, plainPin("86427531")), 0x6982);
    ASSERT_EQ(c_verifyPin(h_, PIN_TYPE_ADMIN, plainPin("12345678")), 0x9000);
    ASSERT_EQ(c_reloadPin(h_, PIN_TYPE_USER, plainPin("86427531")), 0x9000);
    EXPECT_EQ(verifyUser("86427531"), 0x9000);
    EXPECT_FALSE(seenOnBus(text("86427531")));
    EXPECT_FALSE(seenOnBus(text("12345678")));
}

TEST_F(CardIf, TransportBlockFromThePopupIsOpenedAndReEncrypted)
{
    ASSERT_TRUE(open(noButton()));
    const Bytes nonce(16, 0x4D);
    // A block built for this nonce is accepted: the interface opens it with the connection's host
    // key and re-encrypts the PIN for the card.
    EXPECT_EQ(c_verifyPin(h_, PIN_TYPE_USER, transportPin(h_, nonce, text(kDefault))), 0x9000);

    mark();
    UKeyPin stale = transportPin(h_, Bytes(16, 0x4E), text(kDefault));
    // The block was made for the 4E nonce but claims the 4D one; the mismatch is caught before any
    // command, so nothing is sent and no try is used.
    stale._nonce = arrayOf(nonce);
    EXPECT_EQ(c_verifyPin(h_, PIN_TYPE_USER, stale), -1) << "a block made for another request";
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(c_getPinRetryTimes(h_, PIN_TYPE_USER), 0x63C6);
}

TEST_F(CardIf, PinArgumentsTheCardCannotTakeSendNothing)
{
    ASSERT_TRUE(open(noButton()));
    mark();
    // The PIN types 3, 0, 7 and -1 are refused locally with ERROR_SO_PARAM.
    EXPECT_EQ(c_verifyPin(h_, 3, plainPin(kDefault)), tok::ERROR_SO_PARAM);
    EXPECT_EQ(c_getPinRetryTimes(h_, 0), tok::ERROR_SO_PARAM);
    EXPECT_EQ(c_changePin(h_, 7, plainPin(kDefault), plainPin("1")), tok::ERROR_SO_PARAM);
    EXPECT_EQ(c_reloadPin(h_, -1, plainPin(kDefault)), tok::ERROR_SO_PARAM);
    EXPECT_EQ(c_verifyPin(h_, PIN_TYPE_USER, UKeyPin()), -1) << "an empty PIN would cost a try";
    UKeyPin longPin;
    // A 101-byte PIN is refused with -1 by verify, change and initialisation alike.
    longPin = ByteArray(0x31, 101);
    EXPECT_EQ(c_verifyPin(h_, PIN_TYPE_USER, longPin), -1);
    EXPECT_EQ(c_changePin(h_, PIN_TYPE_USER, longPin, plainPin("123456")), -1);
    EXPECT_EQ(c_initDevice(h_, longPin), -1);
    // c_reloadSO with empty data is refused too; none of these calls sends an APDU or uses a try.
    EXPECT_EQ(c_reloadSO(h_, 0xA9, 0x23, ByteArray()), -1);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(c_getPinRetryTimes(h_, PIN_TYPE_USER), 0x63C6);
}

TEST_F(CardIf, AChallengeOfTheWrongSizeStopsThePinCommand)
{
    tokemu::CardOptions o = noButton();
    // The card answers challenges with 8 bytes instead of 16, so both the PIN command and
    // c_getRandom stop with -1 after their challenge, and the random output stays empty.
    o.challengeLength = 8;
    ASSERT_TRUE(open(o));
    mark();
    EXPECT_EQ(verifyUser(), -1);
    ByteArray r;
    EXPECT_EQ(c_getRandom(h_, 16, r), -1);
    EXPECT_TRUE(r.isEmpty());
    const auto s = sent();
    ASSERT_EQ(s.size(), 2u) << "two challenges, no PIN command";
    EXPECT_EQ(s[0][1], 0x84);
    EXPECT_EQ(s[1][1], 0x84);
}

TEST_F(CardIf, InitialisationSetsTheFirstPinAfterTheButton)
{
    ASSERT_TRUE(open());
    ASSERT_EQ(verifyUser(), 0x9000);
    // A key is generated first so that the test can show initialisation removes it.
    ASSERT_EQ(c_generateKeyPair(h_, 0x81, 0xD3), 0x9000);
    // Initialisation waits for the button; afterwards the default-PIN flag is cleared, the key in
    // slot 0x81 is gone, and the new PIN verifies.
    EXPECT_EQ(c_initDevice(h_, plainPin("97531864")), 0x6F00);
    ByteArray out;
    EXPECT_EQ(pollButton(out), 0x9000);
    card([](tokemu::Card& c) {
        EXPECT_FALSE(c.defaultPinFlag());
        const tokemu::KeySlot* s = c.keySlot(0x81);
        EXPECT_TRUE(s == nullptr || !s->present()) << "the keys are gone";
    });
    EXPECT_EQ(verifyUser("97531864"), 0x9000);
    EXPECT_FALSE(seenOnBus(text("97531864")));
}

}  // namespace
