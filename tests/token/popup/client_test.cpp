// SPDX-License-Identifier: Apache-2.0
// The request client against the scripted responder: every request kind
// end to end, the reply checks, failures of the pop-up side, bounded waits,
// one exchange at a time, and no PIN in clear on the FIFOs.
#include <atomic>
#include <functional>
#include <memory>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "popup_fixture.h"
#include "sim/popup/Responder.h"
#include "token/popup/UtilForUI.h"
#include "token/popup/popup_legacy.h"
#include "token/popup/popup_lock.h"
#include "token/popup/popup_transport.h"
#include "token/popup/popup_protocol.h"
#include "token/types/TokenResult.h"

using popsim::Action;
using popsim::Responder;
using popuptest::Bytes;
using popuptest::PopupTest;

namespace {

class PopupClientTest : public popuptest::PopupTest {
protected:
    void SetUp() override
    {
        PopupTest::SetUp();
        // The responder serves the same channel directory the client uses, so it must be ready and
        // started before any test sends a request.
        responder_ = std::make_unique<Responder>(config_.dir);
        ASSERT_TRUE(responder_->ready());
        ASSERT_TRUE(responder_->start());
        // Every PIN reply is checked against this nonce; the protection block sent with PIN
        // requests is built from it.
        nonce_ = popuptest::randomBytes(16);
        block_ = popuptest::protectionBlock(nonce_);
    }
    void TearDown() override
    {
        responder_.reset();
        PopupTest::TearDown();
    }
    ByteArray block() const { return ByteArray(block_.data(), static_cast<unsigned>(block_.size())); }
    popsim::Request last() const { return responder_->requests().back(); }
    // A PIN output must be one 128-byte transport block that opens to the plaintext expected for
    // this fixture's nonce and the given PIN.
    void expectBlockHolds(const ByteArrayBuffer& b, const std::string& pin) const
    {
        ASSERT_EQ(b.length(), 128u);
        EXPECT_EQ(popuptest::openTransportBlock(b.data()), popuptest::expectedTransportPlain(nonce_, pin));
    }

    std::unique_ptr<Responder> responder_;
    Bytes nonce_;
    Bytes block_;
};

// Builds the 10-byte plain request the client should send: the window type in byte 0, then the
// sub-value and the parameter as little-endian 32-bit words at offsets 1 and 5.
Bytes shortRequest(unsigned char wnd, unsigned sub, unsigned param)
{
    Bytes r(10, 0);
    r[0] = wnd;
    popup::putLe32(r.data() + 1, sub);
    popup::putLe32(r.data() + 5, param);
    return r;
}

// Builds a PIN reply of the given total size with status byte 0 left at zero and the two block
// lengths at offsets 1 and 5. The length bytes at 9 and 138 are set to 128 only when the reply
// reaches them. A full change reply is 268 bytes.
Bytes pinReplyHeader(std::size_t length, unsigned firstLen, unsigned secondLen)
{
    Bytes r(length, 0);
    popup::putLe32(r.data() + 1, firstLen);
    popup::putLe32(r.data() + 5, secondLen);
    if (length > 9) r[9] = 128;
    if (length > 138) r[138] = 128;
    return r;
}

}  // namespace

// The cases share one client and one responder, so each case leaves its request as the newest one
// in the log.
TEST_F(PopupClientTest, StatusRequestsSendTheirRecordsAndMapTheAnswer)
{
    UtilForUI ui(config_);
    const struct {
        const char* name;
        std::function<int()> call;
        Bytes request;
        Action answer;
        int result;
    } cases[] = {
        {"tries-left notice", [&] { return ui.showTipsForLastTwoTimes(2); }, shortRequest(116, 0, 2), Action::ok(), 0},
        {"close it", [&] { return ui.closeTips(); }, shortRequest(0xA3, 0, 0), Action::ok(), 0},
        {"change notice", [&] { return ui.showTipsForChangePin(); }, shortRequest(116, 1, 0), Action::ok(), 0},
        {"close it, refused", [&] { return ui.closeTips(); }, shortRequest(0xA3, 0, 0), Action::cancel(), tok::E_T_USER_CANCEL},
        {"screen notice", [&] { return ui.showTipsForLcdSignature(); }, shortRequest(119, 0, 1), Action::ok(), 0},
        {"close screen notice", [&] { return ui.closeTipsForLcdSignature(); }, shortRequest(0xA3, 0, 1), Action::ok(), 0},
        {"notice refused", [&] { return ui.showTipsForLastTwoTimes(1); }, shortRequest(116, 0, 1), Action::error(), tok::E_T_USER_CANCEL},
        {"default-PIN message", [&] { return ui.showTipsForGeneral(226); }, shortRequest(118, 0xE2, 0), Action::ok(), 0},
        {"message cancelled", [&] { return ui.showTipsForGeneral(3); }, shortRequest(118, 3, 0), Action::cancel(), tok::E_T_USER_CANCEL},
        {"tries left", [&] { return ui.showPinRetryTimes(4); }, shortRequest(118, 0xE1, 4), Action::ok(), 0},
        {"tries left, cancelled", [&] { return ui.showPinRetryTimes(0); }, shortRequest(118, 0xE1, 0), Action::cancel(), 0},
        {"empty reply", [&] { return ui.showTipsForGeneral(5); }, shortRequest(118, 5, 0), Action::rawReply({}), tok::E_T_POPUP_REPLY},
    };
    // Each answer is queued just before its call, so an answer meant for one case cannot be
    // consumed by another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        responder_->pushAny(c.answer);
        EXPECT_EQ(c.call(), c.result);
        const auto req = last();
        EXPECT_EQ(req.plain, c.request);
        // The 10-byte plain record is expected to reach the FIFO as 16 bytes of cipher.
        EXPECT_EQ(req.cipher.size(), 16u);
    }
    // These two calls still return 0, but the count below equals the number of table rows, so
    // neither of them writes a request.
    EXPECT_EQ(ui.showModelessUiForGenKeyPair(), 0);
    EXPECT_EQ(ui.showTipsForInitPin(), 0);
    EXPECT_EQ(responder_->requestCount(), std::size(cases));
}

// One client serves all three PIN kinds in turn, and each reply is checked against the same nonce.
TEST_F(PopupClientTest, PinRequestsReturnTransportBlocksForTheRequest)
{
    UtilForUI ui(config_);
    ByteArrayBuffer out(512), oldPin(512), newPin(512);

    responder_->pushPin(Action::pinReply("917253"));
    ASSERT_EQ(ui.showUiForInputPin(block(), out), 0);
    // The header is window type 113, sub-value 0, and a parameter equal to the length of the
    // protection block, which is 144 bytes here. The block itself follows.
    Bytes expected{113, 0, 0, 0, 0, 144, 0, 0, 0};
    expected.insert(expected.end(), block_.begin(), block_.end());
    EXPECT_EQ(last().plain, expected);
    // 9 header bytes plus 144 block bytes make 153 bytes of plain, and the cipher is expected to
    // be 160 bytes.
    EXPECT_EQ(last().cipher.size(), 160u);
    expectBlockHolds(out, "917253");

    responder_->pushPin(Action::pinReply("12345678"));
    ASSERT_EQ(ui.showUiForChangeInitPin(block(), out), 0);
    EXPECT_EQ(last().wndType, 115);
    expectBlockHolds(out, "12345678");

    responder_->pushPin(Action::changeReply("917253", "1122334"));
    ASSERT_EQ(ui.showUiForChangePin(block(), oldPin, newPin), 0);
    EXPECT_EQ(last().wndType, 114);
    // The change reply carries two blocks, so it is 268 bytes long, against 138 for a single-block
    // reply.
    EXPECT_EQ(last().replyPlain.size(), 268u);
    expectBlockHolds(oldPin, "917253");
    expectBlockHolds(newPin, "1122334");
}

// Cancellation, failure and malformed replies are each mapped to a result code. Every failing case
// must also leave all outputs empty.
TEST_F(PopupClientTest, PinRepliesAreCheckedBeforeUse)
{
    UtilForUI ui(config_);
    ByteArrayBuffer out(512), oldPin(512), newPin(512);
    Bytes goodChange = pinReplyHeader(268, 128, 128);
    // This copy is identical to a good change reply except that the second length byte is 127, so
    // only that byte can cause the rejection.
    Bytes badSecondByte = goodChange;
    badSecondByte[138] = 127;
    const struct {
        const char* name;
        int wnd;
        Action answer;
        int result;
    } cases[] = {
        {"entry cancelled", 113, Action::cancel(), tok::E_T_USER_CANCEL},
        {"entry failed", 113, Action::error(), tok::E_T_POPUP_REPLY},
        {"initial PIN cancelled", 115, Action::cancel(), tok::E_T_USER_CANCEL},
        {"initial PIN failed", 115, Action::error(), tok::E_T_USER_CANCEL},
        {"change cancelled", 114, Action::cancel(), tok::E_T_USER_CANCEL},
        {"entry: status-only OK", 113, Action::ok(), tok::E_T_POPUP_REPLY},
        {"entry: first length 127", 113, Action::rawReply(pinReplyHeader(138, 127, 0)), tok::E_T_POPUP_REPLY},
        {"entry: reply shorter than its block", 113, Action::rawReply(pinReplyHeader(60, 128, 0)), tok::E_T_POPUP_REPLY},
        {"change: second length 0", 114, Action::rawReply(pinReplyHeader(268, 128, 0)), tok::E_T_OBJECT_ERROR},
        {"change: length byte 138 wrong", 114, Action::rawReply(badSecondByte), tok::E_T_POPUP_REPLY},
        {"change: reply shorter than its blocks", 114, Action::rawReply(pinReplyHeader(200, 128, 128)), tok::E_T_POPUP_REPLY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The outputs are filled with "stale" before each call, so an output that is not cleared
        // on failure makes the emptiness check below fail.
        out = ByteArray("stale");
        oldPin = ByteArray("stale");
        newPin = ByteArray("stale");
        responder_->pushAny(c.answer);
        // Cases for type 113 use the entry call and cases for 115 use the initial-PIN call. Every
        // other case is 114, the change call, which fills two outputs.
        const int rc = c.wnd == 113   ? ui.showUiForInputPin(block(), out)
                       : c.wnd == 115 ? ui.showUiForChangeInitPin(block(), out)
                                      : ui.showUiForChangePin(block(), oldPin, newPin);
        EXPECT_EQ(rc, c.result);
        // Only the outputs of the call made in this case are checked.
        if (c.wnd == 114) {
            EXPECT_TRUE(oldPin.isEmpty());
            EXPECT_TRUE(newPin.isEmpty());
        } else {
            EXPECT_TRUE(out.isEmpty());
        }
    }
}

// Three failures come in order: end-of-file on the reply, a popup that goes away after reading,
// and then a channel with no reader left.
TEST_F(PopupClientTest, PopupThatStopsAnsweringFailsTheExchange)
{
    UtilForUI ui(config_);
    ByteArrayBuffer out(512);
    // Closes the reply FIFO without writing: end-of-file, no spinning.
    responder_->pushAny(Action::eof());
    EXPECT_EQ(ui.showUiForInputPin(block(), out), tok::E_T_POPUP_IO);
    EXPECT_TRUE(out.isEmpty());
    // Reads the request and dies before answering.
    responder_->pushAny(Action::vanish());
    EXPECT_EQ(ui.showTipsForGeneral(3), tok::E_T_POPUP_IO);
    // Two requests are logged here: the popup read both before failing. The third call below must
    // fail without adding one.
    EXPECT_EQ(responder_->requestCount(), 2u);
    // Nobody reads now and nothing can be started: a prompt failure.
    EXPECT_EQ(ui.showTipsForGeneral(3), tok::E_T_POPUP_IO);
}

// The PINs are searched for in the cipher and in the plain of both directions. This covers the
// fixture's captured bytes, not just what travels on the FIFOs.
TEST_F(PopupClientTest, NoPinInClearOnTheFifos)
{
    UtilForUI ui(config_);
    ByteArrayBuffer out(512), oldPin(512), newPin(512);
    responder_->pushPin(Action::pinReply("917253"));
    ASSERT_EQ(ui.showUiForInputPin(block(), out), 0);
    responder_->pushPin(Action::changeReply("917253", "564738"));
    ASSERT_EQ(ui.showUiForChangePin(block(), oldPin, newPin), 0);
    for (const auto& r : responder_->requests()) {
        for (const Bytes* seen : {&r.cipher, &r.plain, &r.replyCipher, &r.replyPlain}) {
            EXPECT_FALSE(popuptest::contains(*seen, "917253"));
            EXPECT_FALSE(popuptest::contains(*seen, "564738"));
        }
    }
}

// The signature notice keeps the exchange held until it is closed, so a second client has to wait
// behind it.
TEST_F(PopupClientTest, SecondRequesterWaitsForTheNoticeToClose)
{
    UtilForUI ui(config_);
    ASSERT_EQ(ui.showTipsForLcdSignature(), 0);
    std::atomic<int> other{-1};
    std::thread second([&] {
        UtilForUI mine(config_);
        other = mine.showTipsForGeneral(popup::MSG_CHANGE_OK);
    });
    // Whatever the timing, the second request cannot come before the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(responder_->requestCount(), 1u);
    EXPECT_EQ(other.load(), -1);
    // Closing the notice frees the exchange. The waiting thread then sends its request and gets 0.
    ASSERT_EQ(ui.closeTipsForLcdSignature(), 0);
    second.join();
    EXPECT_EQ(other.load(), 0);
    const auto log = responder_->requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].wndType, 119);
    EXPECT_EQ(log[1].wndType, 0xA3);
    EXPECT_EQ(log[2].wndType, 118);
}

// Even when the closing request fails, it must release the exchange that the notice took.
TEST_F(PopupClientTest, AClosingExchangeThatFailsEarlyStillEndsTheNotice)
{
    UtilForUI ui(config_);
    ASSERT_EQ(ui.showTipsForLcdSignature(), 0);
    // The reply FIFO is replaced by a regular file: the close fails before
    // it reaches the pop-up program.
    const std::string reply = config_.dir + "/" + popup::REPLY_FIFO_NAME;
    ASSERT_EQ(unlink(reply.c_str()), 0);
    std::ofstream(reply) << "not a FIFO";
    // Any nonzero result is accepted here, because the point of this case is the lock state, not
    // the exact code.
    EXPECT_NE(ui.closeTipsForLcdSignature(), 0);
    const std::string lockPath = config_.dir + "/" + popup::EXCHANGE_LOCK_NAME;
    // flock locks held through separate opens of the same file conflict even inside one process. A
    // non-blocking exclusive lock taken here therefore succeeds only if the client has released
    // it.
    const int probe = open(lockPath.c_str(), O_RDWR);
    ASSERT_GE(probe, 0);
    EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0) << "the notice still holds the exchange";
    close(probe);
    unlink(reply.c_str());
}

TEST_F(PopupClientTest, RequesterWaitsWhileAnotherProcessHoldsTheExchange)
{
    // Taking the lock through a separate open of the lock file blocks the client in the same way
    // another process's lock would.
    const int held = open((config_.dir + "/vorn_pelta_exchange.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::atomic<int> result{-1};
    std::thread requester([&] {
        UtilForUI ui(config_);
        result = ui.showTipsForGeneral(popup::MSG_SET_OK);
    });
    // While the lock is held, no request may reach the responder.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(responder_->requestCount(), 0u);
    // Once the lock is released, the waiting request goes through and is answered.
    flock(held, LOCK_UN);
    close(held);
    requester.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(responder_->requestCount(), 1u);
}

TEST_F(PopupTest, NoPopupAndNothingToStartFailsAtOnce)
{
    // With no display, no program can be started, so a failure that takes less than 30 seconds
    // shows this 60-second wait is skipped.
    config_.openWaitMs = 60000;  // not waited for: nothing could ever read
    unsetenv("DISPLAY");
    config_.programPath = TOK_FAKE_PROMPT;
    UtilForUI ui(config_);
    ByteArrayBuffer out(512);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ui.showUiForInputPin(ByteArray("x"), out), tok::E_T_POPUP_IO);
    EXPECT_EQ(ui.showPinRetryTimes(3), tok::E_T_POPUP_IO);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(PopupTest, RunningPopupThatNeverReadsFailsAfterTheBound)
{
    // Holding the instance lock makes the popup count as running, so the client starts nothing. It
    // waits only the configured bound for a reader that never comes.
    popup::PopupInstanceLock running;  // "running", but never opens the FIFO
    ASSERT_EQ(popup::checkPipFile(config_), 0);
    ASSERT_TRUE(running.acquire(config_.dir));
    UtilForUI ui(config_);
    EXPECT_EQ(ui.showTipsForGeneral(popup::MSG_TIMEOUT), tok::E_T_POPUP_IO);
}

TEST_F(PopupTest, LegacyRequestsFailWithoutTheirFifos)
{
    // checkPipFile creates only the two channel FIFOs, so both legacy forms return -1.
    ASSERT_EQ(popup::checkPipFile(config_), 0);
    const int values[2] = {0, 3};
    EXPECT_EQ(popup::legacyRequest(config_, values, 2, true), -1);
    EXPECT_EQ(popup::legacyRequest(config_, values, 1, false), -1);
}

TEST_F(PopupTest, ResponderProcessServesAScript)
{
    const std::string script = base_ + "/script";
    const std::string log = base_ + "/log";
    {
        std::ofstream s(script);
        // A scripted answer is queued for each request: two PIN requests and one other. With
        // --count 3 the simulator exits after three requests.
        s << "# wrong PIN, then the right one\npin:pin 111111\nother:ok\npin:pin 917253\n";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // If execl returns, the child leaves with 127, and the exit-status check below fails.
        execl(TOK_POPUP_SIM, TOK_POPUP_SIM, "--dir", config_.dir.c_str(), "--script",
              script.c_str(), "--log", log.c_str(), "--count", "3", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The client waits up to 1000 × 10 ms for the simulator to take its running lock. A request
    // sent any earlier could make the client try to start a program itself.
    for (int i = 0; i < 1000 && !popup::isPopupRunning(config_.dir); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const Bytes nonce = popuptest::randomBytes(16);
    const Bytes pb = popuptest::protectionBlock(nonce);
    const ByteArray block(pb.data(), static_cast<unsigned>(pb.size()));
    UtilForUI ui(config_);
    ByteArrayBuffer out(512);
    ASSERT_EQ(ui.showUiForInputPin(block, out), 0);
    EXPECT_EQ(popuptest::openTransportBlock(out.data()), popuptest::expectedTransportPlain(nonce, "111111"));
    // The "other:ok" line answers this request. The script's second PIN line is then still queued
    // for the next PIN request.
    EXPECT_EQ(ui.showPinRetryTimes(4), 0);
    ASSERT_EQ(ui.showUiForInputPin(block, out), 0);
    EXPECT_EQ(popuptest::openTransportBlock(out.data()), popuptest::expectedTransportPlain(nonce, "917253"));

    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 3u);
    // Each log line begins with the window type, the sub-value and the parameter. 144 is the
    // protection block's length, and 225 is the 0xE1 sub-value used for tries left.
    EXPECT_EQ(lines[0].substr(0, 10), "113 0 144 ");
    EXPECT_EQ(lines[1], "118 225 4 00");
}

TEST_F(PopupClientTest, ResponderRefusesMalformedPinRequestsAndDropsUnknownOnes)
{
    // A protection block of 143 bytes: refused at once, no window.
    UtilForUI ui(config_);
    ByteArrayBuffer out(512);
    responder_->pushPin(Action::pinReply("917253"));
    // A block one byte short of 144 is passed in. The 10-byte reply has a nonzero first byte and
    // maps to E_T_POPUP_REPLY, while the queued PIN stays unused.
    EXPECT_EQ(ui.showUiForInputPin(ByteArray(block_.data(), 143), out), tok::E_T_POPUP_REPLY);
    EXPECT_EQ(last().param, 143u);
    EXPECT_EQ(last().replyPlain, Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // A type no window serves is dropped without an answer; the loop goes on
    // and the scripted PIN is still there for the next PIN request.
    const unsigned char unknown[10] = {120};
    {
        // The lock is held only inside this block while sending straight to the FIFO, so the
        // client's next request is not kept waiting on it.
        popup::ExchangeLock lock(config_.dir);
        // One 10-byte record goes out as 16 bytes of cipher.
        ASSERT_EQ(pipSendMsg(config_, unknown, sizeof(unknown)), 16);
        // Waits up to 10000 ms for the responder to log this second request before its reply field
        // is checked.
        ASSERT_TRUE(responder_->waitForRequests(2, 10000));
    }
    EXPECT_EQ(last().wndType, 120);
    EXPECT_TRUE(last().replyPlain.empty());
    EXPECT_EQ(ui.showUiForInputPin(block(), out), 0);
    expectBlockHolds(out, "917253");
}
