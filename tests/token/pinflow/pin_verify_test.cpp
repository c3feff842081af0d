// SPDX-License-Identifier: Apache-2.0
// User PIN verification end to end: the caller's PIN, the PIN typed in the
// scripted pop-up program (wrong then right, cancel, locked), the token's
// button with its notice and close, the protection block, tries left, and
// that no PIN crosses the bus or the pop-up channel in clear.
#include "pinflow_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace pinflow;
using popsim::Action;

namespace {

// The emulated token starts with this PIN, and the caller-PIN and button tests expect it to
// verify.
const std::string kDefault = tok::settings::kDefaultUserPin;
const std::string kWrong = "73915482";

}  // namespace

// ---- Protection block and tries left ---------------------------------------------

TEST_F(PinFlowTest, ProtectionBlockIsAFreshNonceAndTheReversedHostModulus)
{
    auto dev = open();
    // Both buffers are larger than the 144-byte block, so only the 100-byte one below is too
    // small.
    ByteArrayBuffer a(512), b(512);
    ASSERT_EQ(dev->getProtectKey(a).code(), 0);
    ASSERT_EQ(dev->getProtectKey(b).code(), 0);
    // The block is a 16-byte nonce followed by the 128-byte reversed modulus.
    ASSERT_EQ(a.length(), 144u);
    ASSERT_EQ(b.length(), 144u);
    EXPECT_NE(ByteArray(a.data(), 16), ByteArray(b.data(), 16));
    // A new nonce each call, but the same host key, so the modulus part matches.
    EXPECT_EQ(ByteArray(a.data() + 16, 128), ByteArray(b.data() + 16, 128));
    // Least significant byte first: an RSA-1024 modulus is odd and full length.
    EXPECT_EQ(a.data()[16] & 1, 1);
    EXPECT_GE(a.data()[143], 0x80);

    ByteArrayBuffer small(100);
    // A too-small buffer fails and is left empty rather than partly filled.
    EXPECT_EQ(dev->getProtectKey(small).code(), tok::E_T_FAIL);
    EXPECT_TRUE(small.isEmpty());
    // No usable host key pair: no block, so no dialog could be answered.
    dev->dropHostKey();
    EXPECT_EQ(dev->getProtectKey(a).code(), tok::E_T_FAIL);
    EXPECT_TRUE(a.isEmpty());
}

TEST_F(PinFlowTest, TriesLeftAndDefaultPinFlag)
{
    auto dev = open();
    // With the default card options both counters start at 6.
    EXPECT_EQ(dev->getPinRetryTimes(true), 6);
    EXPECT_EQ(dev->getPinRetryTimes(false), 6);
    bool isDefault = false;
    UKeyError rc = dev->isDefaultPin(isDefault);
    EXPECT_EQ(rc.code(), 0);
    EXPECT_EQ(rc.sw(), 0x9000);
    EXPECT_TRUE(isDefault);

    UKeyPin wrong = plainPin(kWrong);
    // A wrong user PIN lowers only the true-side counter: 6 becomes 5, while the false side stays
    // 6.
    EXPECT_EQ(dev->verifyPin(wrong, true).code(), tok::E_T_PIN_INCORRECT);
    EXPECT_EQ(dev->getPinRetryTimes(true), 5);
    EXPECT_EQ(dev->getPinRetryTimes(false), 6);

    // This device is never opened: every call gets E_T_INVALID_HANDLE, and getPinRetryTimes
    // returns -1.
    UKeyDeviceV5 closed(devtest::sg0());
    EXPECT_EQ(closed.getPinRetryTimes(true), -1);
    EXPECT_EQ(closed.isDefaultPin(isDefault).code(), tok::E_T_INVALID_HANDLE);
    ByteArray data;
    EXPECT_EQ(closed.getUserOperator(data), tok::E_T_INVALID_HANDLE);
    UKeyPin pin = plainPin(kDefault);
    EXPECT_EQ(closed.verifyPin(pin, true).code(), tok::E_T_INVALID_HANDLE);
    EXPECT_EQ(closed.reloadPin(pin, pin).code(), tok::E_T_INVALID_HANDLE);
}

TEST(PinPoll, CardAnswers)
{
    // -1 is what pinPollResult returns for a status it maps to no result. 63C6 is not a wrong PIN,
    // unlike 63C1 and 63C5, and 6A87 counts only in change mode, as a cancel.
    const struct {
        int sw;
        int verify;
        int change;
    } cases[] = {
        {0x9000, 0, 0},
        {0x63C1, tok::E_T_PIN_INCORRECT, tok::E_T_PIN_INCORRECT},
        {0x63C5, tok::E_T_PIN_INCORRECT, tok::E_T_PIN_INCORRECT},
        {0x6988, tok::E_T_PIN_INCORRECT, tok::E_T_PIN_INCORRECT},
        {0x63C6, -1, -1},
        {0x63C0, tok::E_T_PIN_LOCKED, tok::E_T_PIN_LOCKED},
        {0x6983, tok::E_T_PIN_LOCKED, tok::E_T_PIN_LOCKED},
        {0x6A87, -1, tok::E_T_KEY_CANCEL},
        {0x6A86, -1, -1},
        {-1, -1, -1},
    };
    // Each status is checked in both verify mode (false) and change mode (true).
    for (const auto& c : cases) {
        EXPECT_EQ(UKeyDeviceV5::pinPollResult(c.sw, false), c.verify) << std::hex << c.sw;
        EXPECT_EQ(UKeyDeviceV5::pinPollResult(c.sw, true), c.change) << std::hex << c.sw;
    }
}

// ---- Caller's PIN ---------------------------------------------------------------------

TEST_F(PinFlowTest, CallerPinIsCheckedWithoutAnyDialog)
{
    auto dev = open();
    UKeyPin wrong = plainPin(kWrong);
    UKeyError rc = dev->verifyPin(wrong, true);
    EXPECT_EQ(rc.code(), tok::E_T_PIN_INCORRECT);
    // After one wrong try from six, the status's low nibble shows the same five tries that
    // getPinRetryTimes reports.
    EXPECT_EQ(rc.sw(), 0x63C5);
    EXPECT_TRUE(wrong.isEmpty());  // not offered again

    UKeyPin right = plainPin(kDefault);
    ASSERT_EQ(dev->verifyPin(right, true).code(), 0);
    // A right caller PIN stays in its object as plain text with _encrypted 0, and no dialog or
    // pause is involved.
    EXPECT_EQ(right._pin.toByteArray(), ByteArray(kDefault.c_str()));
    EXPECT_EQ(right._encrypted, 0);
    EXPECT_EQ(responder_->requestCount(), 0u);
    EXPECT_TRUE(pauses_.empty());
    EXPECT_FALSE(seenInClear(kDefault));
    EXPECT_FALSE(seenInClear(kWrong));
}

// ---- PIN from the pop-up program --------------------------------------------------------

TEST_F(PinFlowTest, PopupWrongPinThenRightShowsTriesLeftAndKeepsTheTransportBlock)
{
    auto dev = open();
    responder_->pushPin(Action::pinReply(kWrong));
    responder_->pushPin(Action::pinReply(kDefault));
    UKeyPin pin;
    ASSERT_EQ(dev->verifyPin(pin, true).code(), 0);

    // The wrong reply brings a five-tries message and a second dialog. The only pause is 500 ms.
    EXPECT_EQ(seen(), (std::vector<Seen>{kAskPin, triesMessage(5), kAskPin}));
    EXPECT_EQ(pauses_, std::vector<unsigned>{500});
    // The caller now holds the second answer: block and the nonce it was made for.
    const auto requests = responder_->requests();
    EXPECT_EQ(pin._encrypted, 1);
    EXPECT_EQ(pin._pin.length(), 128u);
    // The kept nonce is the first 16 bytes of that request's payload, the protection block it was
    // made for.
    EXPECT_EQ(devtest::bytes(pin._nonce.toByteArray()),
              tokemu::Bytes(requests[2].payload.begin(), requests[2].payload.begin() + 16));
    // The 128-byte block is taken from the decrypted reply at offsets 10 to 137.
    EXPECT_EQ(tokemu::Bytes(pin._pin.data(), pin._pin.data() + 128),
              tokemu::Bytes(requests[2].replyPlain.begin() + 10, requests[2].replyPlain.begin() + 138));
    EXPECT_FALSE(seenInClear(kDefault));
    EXPECT_FALSE(seenInClear(kWrong));

    // Passed again, the kept PIN needs no dialog.
    ASSERT_EQ(dev->verifyPin(pin, true).code(), 0);
    EXPECT_EQ(responder_->requestCount(), 3u);
    // Success also restores the count from five to six.
    EXPECT_EQ(tries(), 6u);
}

TEST_F(PinFlowTest, PopupFailuresEndTheFlowAndLeaveTheTokenAlone)
{
    const struct {
        const char* name;
        Action answer;
        int result;
    } cases[] = {
        {"cancel", Action::cancel(), tok::E_T_USER_CANCEL},
        {"no block", Action::error(), tok::E_T_POPUP_REPLY},
        {"pop-up gone", Action::eof(), tok::E_T_POPUP_IO},
    };
    // The cases share one device; each failure must leave the PIN empty and the card untouched.
    auto dev = open();
    for (const auto& c : cases) {
        responder_->pushPin(c.answer);
        UKeyPin pin;
        EXPECT_EQ(dev->verifyPin(pin, true).code(), c.result) << c.name;
        EXPECT_TRUE(pin.isEmpty()) << c.name;
        EXPECT_EQ(pinBlocks(), 0) << c.name;
    }
    // No try was used, since no PIN block reached the card.
    EXPECT_EQ(tries(), 6u);
}

TEST_F(PinFlowTest, NoHostKeyPairMeansNoDialog)
{
    auto dev = open();
    dev->dropHostKey();
    UKeyPin pin;
    // Without the host key pair there is no protection block, so both calls fail before any pop-up
    // request.
    EXPECT_EQ(dev->verifyPin(pin, true).code(), tok::E_T_FAIL);
    UKeyPin oldPin, newPin;
    EXPECT_EQ(dev->changePin(false, oldPin, newPin).code(), tok::E_T_FAIL);
    EXPECT_EQ(responder_->requestCount(), 0u);
    EXPECT_EQ(pinBlocks(), 0);
}

TEST_F(OneTryTest, LockedPinIsReportedWithAndWithoutAWrongPin)
{
    auto dev = open();
    // The last try goes on a wrong PIN from the pop-up program.
    responder_->pushPin(Action::pinReply(kWrong));
    UKeyPin pin;
    UKeyError rc = dev->verifyPin(pin, true);
    EXPECT_EQ(rc.code(), tok::E_T_PIN_LOCKED);
    // The lock comes back as status 6983 alongside E_T_PIN_LOCKED.
    EXPECT_EQ(rc.sw(), 0x6983);
    EXPECT_EQ(seen(), (std::vector<Seen>{kAskPin, triesMessage(0)}));
    EXPECT_EQ(pauses_, std::vector<unsigned>{500});

    // Locked before anything is asked: the message only, in both modes.
    for (const std::string& given : {std::string(), kDefault}) {
        UKeyPin again = plainPin(given);
        EXPECT_EQ(dev->verifyPin(again, true).code(), tok::E_T_PIN_LOCKED);
    }
    EXPECT_EQ(seen(), (std::vector<Seen>{kAskPin, triesMessage(0), triesMessage(0), triesMessage(0)}));
}

// ---- The token's button -------------------------------------------------------------------

TEST_F(TwoTriesTest, ButtonConfirmsThePinBetweenNoticeAndClose)
{
    auto dev = open();
    // Three unconfirmed polls give three 100 ms waits and four polls in all. The 500 ms pause
    // comes after them.
    button(true, 3);
    responder_->pushPin(Action::pinReply(kDefault));
    UKeyPin pin;
    ASSERT_EQ(dev->verifyPin(pin, true).code(), 0);
    EXPECT_EQ(seen(), (std::vector<Seen>{kAskPin, triesNotice(2), kClose}));
    EXPECT_EQ(polls(), 4);
    EXPECT_EQ(pauses_, (std::vector<unsigned>{100, 100, 100, 500}));
    // The PIN typed in the dialog is kept as a 128-byte encrypted block.
    EXPECT_EQ(pin._encrypted, 1);
    EXPECT_EQ(pin._pin.length(), 128u);
    EXPECT_FALSE(seenInClear(kDefault));
}

TEST_F(TwoTriesTest, ButtonPathWrongPinThenRight)
{
    auto dev = open();
    button(true, 0);
    responder_->pushPin(Action::pinReply(kWrong));
    responder_->pushPin(Action::pinReply(kDefault));
    UKeyPin pin;
    ASSERT_EQ(dev->verifyPin(pin, true).code(), 0);
    EXPECT_EQ(seen(), (std::vector<Seen>{kAskPin, triesNotice(2), kClose, triesMessage(1), kAskPin,
                                         triesNotice(1), kClose}));
    EXPECT_EQ(pauses_, (std::vector<unsigned>{500, 500}));
    // The right PIN brings the count back to maxTries, 2.
    EXPECT_EQ(tries(), 2u);
}

TEST_F(TwoTriesTest, ButtonPathOutcomes)
{
    const struct {
        const char* name;
        bool confirm;
        unsigned injected;  // status the button answers instead
        bool noticeRefused;
        int result;
        std::vector<Seen> requests;  // after the PIN request
        std::vector<unsigned> pauses;
        int polls;
    } cases[] = {
        {"refused on the token", false, 0, false, tok::E_T_FAIL, {triesNotice(2), kClose}, {100}, 2},
        // A lock after the button is shown at once.
        {"token locks", true, 0x6983, false, tok::E_T_PIN_LOCKED,
         {triesNotice(2), kClose, triesMessage(0)}, {100}, 2},
        {"notice refused", true, 0, true, tok::E_T_USER_CANCEL, {triesNotice(2)}, {}, 0},
    };
    auto dev = open();
    for (const auto& c : cases) {
        // Pop-up requests are not cleared between cases, so each case compares only the requests
        // it added.
        const std::size_t before = responder_->requestCount();
        // clearLog does not touch pauses_, so it is emptied here.
        pauses_.clear();
        clearLog();
        // Each case gets one unconfirmed poll: one 100 ms wait and two polls, unless the notice is
        // refused.
        bus().withCard(0, [&](tokemu::Card& card) {
            card.setButton(c.confirm, 1);
            if (c.injected != 0) card.injectButtonStatus(c.injected);
        });
        // Cancelling the notice ends the flow before any button poll, so there is no close, no
        // pause and no poll.
        if (c.noticeRefused) responder_->pushOther(Action::cancel());
        // The caller's PIN is given, so no PIN dialog opens; refusing on the button in verify
        // gives E_T_FAIL, where changePin gives E_T_KEY_CANCEL.
        UKeyPin pin = plainPin(kDefault);
        EXPECT_EQ(dev->verifyPin(pin, true).code(), c.result) << c.name;
        // The caller's PIN is emptied on every failure path.
        EXPECT_TRUE(pin.isEmpty()) << c.name;
        auto all = seen();
        EXPECT_EQ(std::vector<Seen>(all.begin() + static_cast<long>(before), all.end()), c.requests)
            << c.name;
        EXPECT_EQ(pauses_, c.pauses) << c.name;
        EXPECT_EQ(polls(), c.polls) << c.name;
    }
}

// ---- Locks ---------------------------------------------------------------------------------------

// Another holder keeps the token lock: the PIN dialogs of verify and change
// still run; the card steps wait until the lock is free.
TEST_F(PinFlowTest, DialogsRunWithoutTheTokenLockCardStepsUnderIt)
{
    const std::string lockPath = base_ + "/token.lock";
    RobustFileLock tokenLock(lockPath);
    auto dev = open();
    // The device takes this lock around its card steps; see the setTokenLock(nullptr) below.
    dev->setTokenLock(&tokenLock);
    for (bool change : {false, true}) {
        // The verify round runs first and leaves the PIN at kDefault, so the change round can
        // still use it as the old PIN.
        responder_->pushPin(change ? Action::changeReply(kDefault, "24681357")
                                   : Action::pinReply(kDefault));
        const std::size_t before = responder_->requestCount();
        // A second open file description is needed, so that flock here conflicts with the device's
        // own lock on the same file.
        const int other = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_EX), 0);
        clearLog();
        UKeyError rc;
        // The call blocks on the held lock, so it runs on a thread while the main thread watches
        // the dialog.
        std::thread worker([&] {
            UKeyPin a, b;
            rc = change ? dev->changePin(false, a, b) : dev->verifyPin(a, true);
        });
        // The dialog request arrives while the lock is still held, so the dialog does not wait for
        // the lock.
        EXPECT_TRUE(responder_->waitForRequests(before + 1, 10000)) << change;
        EXPECT_EQ(pinBlocks(), 0) << change;  // the card has not been asked yet
        ::flock(other, LOCK_UN);
        ::close(other);
        // Joining only after the release; the card steps can run only then.
        worker.join();
        EXPECT_EQ(rc.code(), 0) << change;
        EXPECT_EQ(pinBlocks(), 1) << change;
    }
    // tokenLock is destroyed at the end of the test while the fixture keeps dev, so the device
    // must not keep its pointer.
    dev->setTokenLock(nullptr);
}
