// SPDX-License-Identifier: Apache-2.0
// User PIN change, first PIN and reload end to end: the caller's PINs and
// the PINs typed in the scripted pop-up program, the old PIN checked first
// at one or two tries left, the change notice around the token's button,
// and that no PIN crosses the bus or the pop-up channel in clear.
#include "pinflow_fixture.h"

using namespace pinflow;
using popsim::Action;

namespace {

// The emulated token starts out with this user PIN, so every flow that fails must end with
// userPinIs(kDefault) still true.
const std::string kDefault = tok::settings::kDefaultUserPin;
// These must be non-empty and distinct: contains() never matches an empty needle, so seenInClear
// could not catch an empty PIN.
const std::string kWrong = "73915482";
const std::string kNew = "46820571";
// reloadPin accepts this admin PIN; kWrong given in its place is refused with status 63C5.
const std::string kAdmin = "12345678";

}  // namespace

// ---- Caller's PINs ---------------------------------------------------------------

TEST_F(PinFlowTest, CallerChangeWaitsForTheButtonBetweenNoticeAndClose)
{
    auto dev = open();
    // The card leaves one poll unconfirmed before confirming, which is where the single 100 ms
    // pause recorded in pauses_ comes from.
    button(true, 1);
    UKeyPin oldPin = plainPin(kDefault), newPin = plainPin(kNew);
    // With both PINs given, no PIN dialog opens; the pop-up program only sees the change notice
    // around the button, then the close.
    ASSERT_EQ(dev->changePin(false, oldPin, newPin).code(), 0);
    EXPECT_EQ(seen(), (std::vector<Seen>{kChangeNotice, kClose}));
    EXPECT_EQ(pauses_, std::vector<unsigned>{100});
    // Nothing copied back.
    EXPECT_EQ(oldPin._pin.toByteArray(), ByteArray(kDefault.c_str()));
    EXPECT_EQ(newPin._pin.toByteArray(), ByteArray(kNew.c_str()));
    // Starting at true makes the check fail if isDefaultPin leaves the flag untouched.
    bool isDefault = true;
    ASSERT_EQ(dev->isDefaultPin(isDefault).code(), 0);
    EXPECT_FALSE(isDefault);
    EXPECT_FALSE(seenInClear(kDefault));
    EXPECT_FALSE(seenInClear(kNew));
    // userPinIs closes every device this test opened, so dev cannot be used after it.
    EXPECT_TRUE(userPinIs(kNew));
}

TEST_F(PinFlowTest, CallerChangeFailures)
{
    // pinBlocks is how many PIN commands (80 20 or 80 24, longer than five bytes) reached the
    // card: one when the token judged the change, none when the input is refused first.
    const struct {
        const char* name;
        std::string oldPin, newPin;
        bool confirm;
        int result;
        int pinBlocks;
    } cases[] = {
        // The token answers a wrong old PIN after the button with 6988.
        {"wrong old PIN", kWrong, kNew, true, tok::E_T_PIN_INCORRECT, 1},
        {"refused on the token", kDefault, kNew, false, tok::E_T_KEY_CANCEL, 1},
        {"only a new PIN", "", kNew, true, tok::E_T_INVALID_PARAM, 0},
    };
    // One device serves all three cases; clearLog resets the per-case command counts, but the
    // token's state carries over between cases.
    auto dev = open();
    for (const auto& c : cases) {
        clearLog();
        button(c.confirm, 0);
        // plainPin("") leaves the UKeyPin empty, so the third case passes only a new PIN.
        UKeyPin oldPin = plainPin(c.oldPin), newPin = plainPin(c.newPin);
        UKeyError rc = dev->changePin(false, oldPin, newPin);
        EXPECT_EQ(rc.code(), c.result) << c.name;
        EXPECT_EQ(pinBlocks(), c.pinBlocks) << c.name;
        // Even the invalid-parameter case reads the tries once, so that read comes before the
        // parameter check.
        EXPECT_EQ(count({0x80, 0x20, 0x00, 0x01}), 1) << c.name;  // the tries read
    }
    // Asked nothing but the change notices.
    for (const Seen& s : seen()) EXPECT_TRUE(s == kChangeNotice || s == kClose) << s;
    EXPECT_TRUE(userPinIs(kDefault));
}

// ---- PINs from the pop-up program ----------------------------------------------------

TEST_F(PinFlowTest, PopupChangeWrongOldPinThenRight)
{
    auto dev = open();
    button(true, 0);
    responder_->pushPin(Action::changeReply(kWrong, kNew));
    responder_->pushPin(Action::changeReply(kDefault, kNew));
    // Empty PINs make changePin ask the pop-up program; the two queued replies answer the first
    // and second dialog in order.
    UKeyPin oldPin, newPin;
    ASSERT_EQ(dev->changePin(false, oldPin, newPin).code(), 0);
    // The wrong old PIN still gets the notice and close, because the token rejects it only after
    // the button, then the message shows five tries left.
    EXPECT_EQ(seen(), (std::vector<Seen>{kAskChange, kChangeNotice, kClose, triesMessage(5),
                                         kAskChange, kChangeNotice, kClose}));
    EXPECT_EQ(pauses_, std::vector<unsigned>{500});
    // PINs typed in the dialog are not handed back through the caller's objects.
    EXPECT_TRUE(oldPin.isEmpty());
    EXPECT_TRUE(newPin.isEmpty());
    EXPECT_FALSE(seenInClear(kDefault));
    EXPECT_FALSE(seenInClear(kWrong));
    EXPECT_FALSE(seenInClear(kNew));
    EXPECT_TRUE(userPinIs(kNew));
}

TEST_F(PinFlowTest, PopupChangeCancelledAndOldPinAloneIsNotUsed)
{
    auto dev = open();
    responder_->pushPin(Action::cancel());
    // An old PIN alone is not used: the dialog still opens, and the cancel ends the call before
    // any PIN block reaches the card.
    UKeyPin oldPin = plainPin(kDefault), newPin;
    EXPECT_EQ(dev->changePin(false, oldPin, newPin).code(), tok::E_T_USER_CANCEL);
    EXPECT_EQ(seen(), std::vector<Seen>{kAskChange});
    EXPECT_EQ(pinBlocks(), 0);
    EXPECT_TRUE(userPinIs(kDefault));
}

TEST_F(PinFlowTest, FirstPinReplacesTheDefaultPin)
{
    auto dev = open();
    button(true, 0);
    responder_->pushPin(Action::pinReply(kNew));
    UKeyPin oldPin, newPin;
    // true selects the first-PIN dialog, which asks for the new PIN only.
    ASSERT_EQ(dev->changePin(true, oldPin, newPin).code(), 0);
    // The default PIN went to the token as the old PIN: the change took.
    EXPECT_EQ(seen(), (std::vector<Seen>{kAskFirstPin, kChangeNotice, kClose}));
    EXPECT_FALSE(seenInClear(kNew));
    EXPECT_FALSE(seenInClear(kDefault));
    EXPECT_TRUE(userPinIs(kNew));
}

// At two tries left the old PIN is verified first; here the token takes
// it at once (no button for verification).
class TwoTriesNoVerifyButtonTest : public PinFlowTest {
protected:
    tokemu::CardOptions options() const override
    {
        tokemu::CardOptions o;
        o.maxTries = 2;
        // The base fixture keeps the card's default here, so TwoTriesTest waits for the button on
        // every user PIN check while this group does not.
        o.buttonVerifyTries = 0;
        return o;
    }
};

TEST_F(TwoTriesNoVerifyButtonTest, OldPinVerifiedAtOnceThenChanged)
{
    auto dev = open();
    button(true, 0);
    UKeyPin oldPin = plainPin(kDefault), newPin = plainPin(kNew);
    ASSERT_EQ(dev->changePin(false, oldPin, newPin).code(), 0);
    EXPECT_EQ(count({0x80, 0x20, 0x00, 0x01, 0x80}), 1);  // the old PIN's verification
    EXPECT_EQ(count({0x80, 0x24, 0x00, 0x01}), 1);
    // No tries notice appears, since the verification needed no button; only the change itself
    // goes through the button.
    EXPECT_EQ(seen(), (std::vector<Seen>{kChangeNotice, kClose}));
    EXPECT_TRUE(userPinIs(kNew));
}

TEST_F(TwoTriesTest, PopupChangeOldPinWrongOnTheButtonThenRight)
{
    auto dev = open();
    button(true, 0);
    responder_->pushPin(Action::changeReply(kWrong, kNew));
    responder_->pushPin(Action::changeReply(kDefault, kNew));
    UKeyPin oldPin, newPin;
    ASSERT_EQ(dev->changePin(false, oldPin, newPin).code(), 0);
    // Each verification of the old PIN shows the current tries around the button; the wrong one
    // leaves one try, and after the right one comes the change's own notice.
    EXPECT_EQ(seen(), (std::vector<Seen>{kAskChange, triesNotice(2), kClose, triesMessage(1),
                                         kAskChange, triesNotice(1), kClose, kChangeNotice,
                                         kClose}));
    EXPECT_EQ(pauses_, std::vector<unsigned>{500});
    EXPECT_TRUE(userPinIs(kNew));
}

TEST_F(OneTryTest, ChangeWithALockedPinAsksNothing)
{
    auto dev = open();
    UKeyPin wrong = plainPin(kWrong);
    // The single try goes on a wrong PIN, so the call reports a lock rather than a wrong PIN.
    EXPECT_EQ(dev->verifyPin(wrong, true).code(), tok::E_T_PIN_LOCKED);
    UKeyPin oldPin, newPin;
    // With empty PINs a dialog would normally open; a locked token only gets the zero-tries
    // message.
    EXPECT_EQ(dev->changePin(false, oldPin, newPin).code(), tok::E_T_PIN_LOCKED);
    EXPECT_EQ(seen(), (std::vector<Seen>{triesMessage(0), triesMessage(0)}));
    // The one PIN block is the wrong verify's; the change sent none.
    EXPECT_EQ(pinBlocks(), 1);
}

// ---- Reload ------------------------------------------------------------------------------

TEST_F(PinFlowTest, ReloadWithTheAdminPin)
{
    auto dev = open();
    UKeyPin wrongAdmin = plainPin(kWrong), newPin = plainPin(kNew);
    UKeyError rc = dev->reloadPin(wrongAdmin, newPin);
    EXPECT_EQ(rc.code(), tok::E_T_PIN_INCORRECT);
    // The token's status word is kept in the UKeyError beside the code.
    EXPECT_EQ(rc.sw(), 0x63C5);
    // A wrong admin PIN lowers the false-side counter from 6 to 5, the counter that a wrong user
    // PIN leaves alone in TriesLeftAndDefaultPinFlag.
    EXPECT_EQ(dev->getPinRetryTimes(false), 5);

    UKeyPin admin = plainPin(kAdmin);
    ASSERT_EQ(dev->reloadPin(admin, newPin).code(), 0);
    // With the default card options, a reload opens no dialog and no notice.
    EXPECT_EQ(responder_->requestCount(), 0u);
    EXPECT_FALSE(seenInClear(kAdmin));
    EXPECT_FALSE(seenInClear(kNew));
    EXPECT_TRUE(userPinIs(kNew));
}

// A token that makes the user confirm the reload on its button.
class ButtonReloadTest : public PinFlowTest {
protected:
    tokemu::CardOptions options() const override
    {
        tokemu::CardOptions o;
        o.buttonOnUnblock = true;
        return o;
    }
};

TEST_F(ButtonReloadTest, ReloadCountsOnlyOnceTheButtonConfirms)
{
    auto dev = open();
    UKeyPin admin = plainPin(kAdmin), newPin = plainPin(kNew);
    // The first reload is refused on the button and must leave the PIN unchanged; only the second
    // one, which is confirmed, sets kNew.
    button(false, 1);
    EXPECT_EQ(dev->reloadPin(admin, newPin).code(), tok::E_T_KEY_CANCEL);
    button(true, 1);
    ASSERT_EQ(dev->reloadPin(admin, newPin).code(), 0);
    EXPECT_EQ(seen(), (std::vector<Seen>{kChangeNotice, kClose, kChangeNotice, kClose}));
    // Each attempt waits 100 ms for its one unconfirmed poll.
    EXPECT_EQ(pauses_, (std::vector<unsigned>{100, 100}));
    EXPECT_TRUE(userPinIs(kNew));
}

TEST_F(TwoTriesTest, ReloadWithAnAdminPinTheButtonConfirms)
{
    auto dev = open();
    button(true, 0);
    UKeyPin admin = plainPin(kAdmin), newPin = plainPin(kNew);
    ASSERT_EQ(dev->reloadPin(admin, newPin).code(), 0);
    // Under two tries the reload shows the tries notice rather than the change notice.
    EXPECT_EQ(seen(), (std::vector<Seen>{triesNotice(2), kClose}));
    EXPECT_EQ(polls(), 1);
    EXPECT_TRUE(userPinIs(kNew));
}
