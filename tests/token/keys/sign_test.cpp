// SPDX-License-Identifier: Apache-2.0
// Signing confirmed on the token's screen: the text the token shows, the
// notice around the wait for its button, the user's confirmation or
// refusal, the default-PIN refusal, the piece size, and the signatures
// checked with OpenSSL.
#include "keys_fixture.h"

#include <string>

using keytest::Bytes;
using keytest::KeysTest;
using keytest::PKey;
using keytest::userPin;

namespace {

// Screen-signing fixture: its token is built from options_ with tradeNeedsChangedPin turned off,
// so the default user PIN from userPin() is enough to sign on the screen. Subclasses change
// options_ before the base SetUp runs.
class ScreenSignTest : public KeysTest {
protected:
    tokemu::CardOptions cardOptions() const override
    {
        tokemu::CardOptions o = options_;
        o.tradeNeedsChangedPin = false;
        return o;
    }
    /// What the token was given to show: the data of its screen-signing
    /// pieces (80 2A FF 9A / 9B), in order.
    std::vector<tokemu::Bytes> pieces()
    {
        std::vector<tokemu::Bytes> out;
        for (const auto& c : commandsStarting({0x80, 0x2A, 0xFF})) {
            // Short or extended Lc.
            const std::size_t at = c[4] == 0 && c.size() > 7 ? 7 : 5;
            out.emplace_back(c.begin() + static_cast<long>(at), c.end());
        }
        return out;
    }
    // Concatenates the pieces in log order, so that the whole can be compared with the text that
    // was passed in.
    static Bytes joined(const std::vector<tokemu::Bytes>& parts)
    {
        Bytes all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    }
    tokemu::CardOptions options_;
};

class WideScreenTest : public ScreenSignTest {
protected:
    void SetUp() override
    {
        // Selector 103 is what switches the token to 950-byte pieces. It has to be set before
        // ScreenSignTest::SetUp, because that is where cardOptions() builds the token.
        options_.pieceSelector = 103;
        ScreenSignTest::SetUp();
    }
};

class DefaultPinTest : public KeysTest {};

// The transaction text that the token shows. Both the piece check and the OpenSSL check use
// exactly these bytes.
const std::string kTransfer =
    "<T><D><M><k>Payee</k><v>Zhang San</v></M><M><k>Amount</k><v>1,000.00</v></M></D></T>";

}  // namespace

TEST_F(ScreenSignTest, ConfirmedTransactionsAreSignedOverTheTextShown)
{
    struct Case {
        int algType;
        int hashType;
    } cases[] = {{tok::ALGOTYPE_RSA1024, tok::ALGOTYPE_SHA256},
                 {tok::ALGOTYPE_SM2, tok::ALGOTYPE_SM3}};
    // RSA-1024 is signed with SHA-256 and SM2 with SM3, so both signature paths run over the same
    // text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algType);
        const Handle h = newKey(c.algType);
        const bool sm2 = c.algType == tok::ALGOTYPE_SM2;
        PKey key(opensslKey(h, sm2));
        // Clearing the log and taking the request count after newKey means the checks see only
        // this signing's commands and dialogs.
        clearLog();
        const std::size_t before = responder_->requestCount();
        ByteArray sig;
        UKeyPin pin = userPin();
        const ByteArray shown(kTransfer.c_str());
        ASSERT_EQ(dev_->lcdSignature(h, c.hashType, shown, sig, pin).code(), 0);

        // Splitting into pieces must neither drop nor change any byte of the text.
        EXPECT_EQ(joined(pieces()), Bytes(kTransfer.begin(), kTransfer.end()));
        const auto reqs = responder_->requests();
        ASSERT_EQ(reqs.size(), before + 2);
        EXPECT_EQ(reqs[before].wndType, 119);      // the key-screen notice
        EXPECT_EQ(reqs[before + 1].wndType, 0xA3); // closed after the button
        const Bytes text(kTransfer.begin(), kTransfer.end());
        // The SM2 signature is checked over the raw text. For RSA, the token's little-endian
        // answer is reversed before OpenSSL checks it against the SHA-256 digest.
        if (sm2) {
            EXPECT_TRUE(objtest::sm2VerifyMessage(key.key, text, objtest::bytesOf(sig)));
        } else {
            EXPECT_TRUE(objtest::rsaVerifyDigest(key.key, EVP_sha256(),
                                                 objtest::evpDigest(EVP_sha256(), text),
                                                 objtest::reversedBytes(objtest::bytesOf(sig))));
        }
    }
}

TEST_F(ScreenSignTest, RefusedOnTheTokenGivesNoSignature)
{
    const Handle h = newKey(tok::ALGOTYPE_RSA1024);
    bus().withCard(0, [](tokemu::Card& c) { c.setButton(false, 1); });
    ByteArray sig;
    UKeyPin pin = userPin();
    const UKeyError rc = dev_->lcdSignature(h, tok::ALGOTYPE_SHA256, ByteArray("pay 5"), sig, pin);
    EXPECT_EQ(rc.code(), tok::E_T_KEY_CANCEL);
    EXPECT_EQ(rc.sw(), 0x6A87);
    EXPECT_TRUE(sig.isEmpty());
    EXPECT_FALSE(pin.isEmpty());  // screen signing keeps the caller's PIN
    EXPECT_EQ(dev_->getLastError().code(), tok::E_T_KEY_CANCEL);

    // The key's own fault status comes back as its result.
    bus().withCard(0, [](tokemu::Card& c) { c.injectButtonStatus(0x6987); });
    EXPECT_EQ(dev_->lcdSignature(h, tok::ALGOTYPE_SHA256, ByteArray("pay 6"), sig, pin).code(),
              tok::E_T_KEY_STATUS_6987);
    EXPECT_TRUE(sig.isEmpty());
}

TEST_F(ScreenSignTest, PiecesOf256BytesUpToSelector102)
{
    // 1000 bytes in 256-byte pieces: 256 + 256 + 256 + 232 makes four pieces, and the last one
    // holds 1000 - 768 bytes.
    const Handle h = newKey(tok::ALGOTYPE_SM2);
    clearLog();
    ByteArray sig;
    UKeyPin pin = userPin();
    const ByteArray text(static_cast<unsigned char>('x'), 1000);
    ASSERT_EQ(dev_->lcdSignature(h, tok::ALGOTYPE_SM3, text, sig, pin).code(), 0);
    const auto parts = pieces();
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].size(), 256u);
    EXPECT_EQ(parts[3].size(), 1000u - 768u);
}

TEST_F(WideScreenTest, PiecesOf950BytesFromSelector103)
{
    // With the 950-byte size, 1000 bytes split into 950 + 50: two pieces, which still join back to
    // the whole text.
    const Handle h = newKey(tok::ALGOTYPE_SM2);
    clearLog();
    ByteArray sig;
    UKeyPin pin = userPin();
    const ByteArray text(static_cast<unsigned char>('x'), 1000);
    ASSERT_EQ(dev_->lcdSignature(h, tok::ALGOTYPE_SM3, text, sig, pin).code(), 0);
    const auto parts = pieces();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].size(), 950u);
    EXPECT_EQ(joined(parts), objtest::bytesOf(text));
}

// No cardOptions override here, so the token keeps its own options and the user PIN is still the
// default. Exactly one dialog, of type 118, reports the refusal, and its subCode's low byte is
// 0xE2.
TEST_F(DefaultPinTest, TokenOnItsDefaultPinRefusesAndTheUserIsTold)
{
    // The emulated token refuses screen signing while the PIN is the default.
    const Handle h = newKey(tok::ALGOTYPE_RSA1024);
    ByteArray sig;
    UKeyPin pin = userPin();
    const std::size_t before = responder_->requestCount();
    const UKeyError rc = dev_->lcdSignature(h, tok::ALGOTYPE_SHA256, ByteArray("pay"), sig, pin);
    EXPECT_EQ(rc.code(), tok::E_T_DEFAULT_PIN);
    EXPECT_TRUE(sig.isEmpty());
    const auto reqs = responder_->requests();
    ASSERT_EQ(reqs.size(), before + 1);
    EXPECT_EQ(reqs[before].wndType, 118);
    EXPECT_EQ(reqs[before].subCode & 0xFF, 0xE2u);
}

TEST_F(KeysTest, ZNeedsAnSm2KeyAndScreenSigningAKey)
{
    const Handle rsa = newKey(tok::ALGOTYPE_RSA1024);
    ByteArray z;
    Handle h = rsa;
    // Z is defined only for SM2, so an RSA handle is a bad parameter. A handle the device never
    // listed is reported as an invalid handle instead.
    EXPECT_EQ(dev_->eccGetZ(h, ByteArray("1234567812345678"), z).code(), tok::E_T_INVALID_PARAM);
    Handle unknown = Handle::createHandle(2, 0x70);
    EXPECT_EQ(dev_->eccGetZ(unknown, ByteArray("1234567812345678"), z).code(),
              tok::E_T_INVALID_HANDLE);

    // An idle slot holds no key: refused by the object, before the token.
    Handle idle;
    UKeyPin none;
    ASSERT_EQ(dev_->getIdleObject(3, idle, none).code(), 0);
    // Setting the state explicitly means the refusal rests only on STATE_IDLE, not on whatever
    // state getIdleObject left. Both signing paths must then give E_T_OBJECT_ERROR.
    dev_->getSecureObject(idle)->setState(tok::STATE_IDLE);
    ByteArray sig;
    UKeyPin pin = userPin();
    EXPECT_EQ(dev_->lcdSignature(idle, tok::ALGOTYPE_SHA256, ByteArray("x"), sig, pin).code(),
              tok::E_T_OBJECT_ERROR);
    EXPECT_EQ(dev_->signature(idle, tok::ALGOTYPE_SHA256, ByteArray("x"), sig, pin).code(),
              tok::E_T_OBJECT_ERROR);
}
