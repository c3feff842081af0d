// SPDX-License-Identifier: Apache-2.0
// The pop-up program's PIN transport block and reply records, opened with
// the token library's own routines; and its end of the channel: malformed
// requests are ignored, replies without a reader are dropped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "prompt/core/pin_transport.h"
#include "prompt/core/prompt_channel.h"
#include "tests/prompt/host_key.h"
#include "tests/support/scratch_dir.h"
#include "token/popup/popup_lock.h"
#include "token/popup/popup_transport.h"
#include "utility/popup/popup_cipher.h"
#include "utility/popup/popup_paths.h"
#include "utility/popup/popup_protocol.h"

namespace {

using prompttest::HostKey;

const HostKey& key()
{
    static const HostKey k;
    return k;
}

TEST(PinTransport, BlockOpensWithTheLibraryForEveryLength)
{
    for (const char* pin : {"abc123", "Ab3$%^7", "12345678"}) {
        const ByteArray n = prompttest::nonce(3);
        ByteArray block;
        ASSERT_EQ(tokprompt::encryptPin(pin, key().protectionBlock(n), block), 0) << pin;
        ASSERT_EQ(block.length(), 128u);
        EXPECT_EQ(key().open(block, n), pin);
        // A block made for another request's nonce is refused.
        EXPECT_EQ(key().open(block, prompttest::nonce(4)), "<refused>");
    }
}

TEST(PinTransport, FillerIsRandomAndNeverZero)
{
    const ByteArray n = prompttest::nonce(5);
    ByteArray first, second;
    ASSERT_EQ(tokprompt::encryptPin("abc123", key().protectionBlock(n), first), 0);
    ASSERT_EQ(tokprompt::encryptPin("abc123", key().protectionBlock(n), second), 0);
    EXPECT_FALSE(first == second);
    // Little-endian plaintext: M (23 bytes), 00, filler (102 bytes), 02, 00.
    const ByteArray plain = key().rawOpen(first);
    ASSERT_EQ(plain.length(), 128u);
    EXPECT_EQ(plain.at(127), 0x00);
    EXPECT_EQ(plain.at(126), 0x02);
    EXPECT_EQ(plain.at(23), 0x00);
    unsigned eighty = 0;
    for (unsigned i = 24; i < 126; ++i) {
        EXPECT_NE(plain.at(i), 0x00) << i;
        eighty += plain.at(i) == 0x80 ? 1 : 0;
    }
    EXPECT_LT(eighty, 20u);  // not the constant 0x80 filler
}

TEST(PinTransport, RefusalsLeaveTheBlockUntouched)
{
    const ByteArray n = prompttest::nonce(6);
    const ByteArray good = key().protectionBlock(n);
    const ByteArray zeroModulus = n + ByteArray(static_cast<unsigned char>(0), 128);
    const struct {
        const char* what;
        ByteArray pin;
        ByteArray request;
    } cases[] = {
        {"empty PIN", ByteArray(), good},
        {"PIN too long for a block", ByteArray('7', 101), good},
        {"short request copy", "abc123", good.left(143)},
        {"zero modulus", "abc123", zeroModulus},
    };
    for (const auto& c : cases) {
        ByteArray block("unchanged");
        EXPECT_EQ(tokprompt::encryptPin(c.pin, c.request, block), -1) << c.what;
        EXPECT_TRUE(block == "unchanged") << c.what;
    }
}

TEST(PinTransport, ReplyRecords)
{
    const ByteArray a(static_cast<unsigned char>(0xAA), 128), b(static_cast<unsigned char>(0xBB), 128);
    const ByteArray one = tokprompt::pinReply(a);
    ASSERT_EQ(one.length(), 138u);
    EXPECT_EQ(one.at(0), 0);
    EXPECT_EQ(popup::getLe32(one.data() + 1), 128u);
    EXPECT_EQ(popup::getLe32(one.data() + 5), 0u);
    EXPECT_EQ(one.at(9), 128);
    EXPECT_TRUE(one.sub(10, 128) == a);

    const ByteArray two = tokprompt::changePinReply(a, b);
    ASSERT_EQ(two.length(), 268u);
    EXPECT_EQ(popup::getLe32(two.data() + 5), 128u);
    EXPECT_EQ(two.at(9), 128);
    EXPECT_EQ(two.at(138), 128);
    EXPECT_TRUE(two.sub(10, 128) == a);
    EXPECT_TRUE(two.sub(139, 128) == b);
    EXPECT_EQ(two.at(267), 0);

    EXPECT_TRUE(tokprompt::pinReply(a.left(127)).isEmpty());
    EXPECT_TRUE(tokprompt::changePinReply(a, ByteArray()).isEmpty());
}

class PromptChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.path().empty());
        dir_ = scratch_.file("chan");
        ASSERT_EQ(tokprompt::checkPipFile(dir_), 0);
        tokprompt::setReplyRetryPauseMs(1);
    }
    void TearDown() override { tokprompt::setReplyRetryPauseMs(100); }

    // Writes raw bytes into the request FIFO as a requester does, while
    // the program side receives; returns the receive's result.
    int deliver(const ByteArray& raw, unsigned char* buffer, int capacity)
    {
        std::thread writer([&] {
            const int fd = open((dir_ + "/" + popup::REQUEST_FIFO_NAME).c_str(), O_WRONLY);
            if (fd < 0) return;
            if (raw.length() > 0) (void)!write(fd, raw.data(), raw.length());
            close(fd);
        });
        const int n = tokprompt::pipRecvMsg(buffer, capacity);
        writer.join();
        return n;
    }

    static ByteArray cipherOf(const ByteArray& plain)
    {
        unsigned char out[4200];
        int outLen = 0;
        EXPECT_EQ(msg_Encrypt(out, &outLen, plain.data(), static_cast<int>(plain.length())), 0);
        return ByteArray(out, static_cast<unsigned>(outLen));
    }

    testsupport::ScratchDir scratch_;  // the channel directory and its files go with it
    std::string dir_;
};

TEST_F(PromptChannel, MalformedReadsAreIgnoredAndTheBufferIsCleared)
{
    const ByteArray request = prompttest::request(popup::WND_MESSAGE, 1, 0, ByteArray(static_cast<unsigned char>(0), 1));
    const ByteArray good = cipherOf(request);
    ByteArray badPad = good;
    {
        // Re-encrypt a last block whose pad byte is 0x20.
        unsigned char last[16] = {};
        last[15] = 0x20;
        unsigned char enc[32];
        int encLen = 0;
        msg_Encrypt(enc, &encLen, last, 16);
        badPad = ByteArray(enc, 16);
    }
    unsigned char buffer[64];
    const struct {
        const char* what;
        ByteArray raw;
        int capacity;
    } cases[] = {
        {"nothing", ByteArray(), 64},
        {"not whole blocks", good.left(15), 64},
        {"padding outside 1..16", badPad, 64},
        {"longer than the buffer", good, 8},
    };
    for (const auto& c : cases) {
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(deliver(c.raw, buffer, c.capacity), -1) << c.what;
        EXPECT_EQ(buffer[0], 0) << c.what << ": cleared before the read";
    }
    ASSERT_EQ(deliver(good, buffer, sizeof buffer), 10);
    EXPECT_EQ(std::memcmp(buffer, request.data(), 10), 0);
}

TEST_F(PromptChannel, ReplyWithoutReaderIsDroppedAndTheNextOneArrives)
{
    const unsigned char status[10] = {popup::POP_STATUS_OK};
    EXPECT_EQ(tokprompt::pipSendMsg(status, sizeof status), -1);

    // A reader: the requester's reply wait.
    int got = -1;
    unsigned char cipher[64];
    std::thread reader([&] {
        const int fd = open((dir_ + "/" + popup::REPLY_FIFO_NAME).c_str(), O_RDONLY);
        got = static_cast<int>(read(fd, cipher, sizeof cipher));
        close(fd);
    });
    int sent = -1;
    while ((sent = tokprompt::pipSendMsg(status, sizeof status)) < 0) {
    }
    reader.join();
    EXPECT_EQ(sent, 16);
    ASSERT_EQ(got, 16);  // 10 bytes and 6 pad bytes of 6
    unsigned char plain[16];
    int plainLen = 0;
    ASSERT_EQ(msg_Decrypt(cipher, 16, plain, &plainLen), 0);
    EXPECT_EQ(plainLen, 10);
}

// A notice's reader gives up once the exchange lock is free (its requester
// left). A requester that takes the lock at that moment must not lose its
// request in the reader that is closing: here the next requester begins
// right after the look, and the reader is slow to close.
TEST_F(PromptChannel, ReaderThatGivesUpLosesNoRequestOfTheNextRequester)
{
    popup::PopupInstanceLock running;  // the program runs: requesters wait for its reader
    ASSERT_TRUE(running.acquire(dir_));
    popup::PopupConfig config;
    config.dir = dir_;
    config.programPath.clear();
    config.openWaitMs = 20000;
    config.retryStepMs = 5;
    const unsigned char request[10] = {popup::WND_MESSAGE, 7};
    std::atomic<int> sent{0};
    std::thread requester;
    tokprompt::ExchangeWatch watch;
    const std::function<bool()> requesterThere = [&] {
        const bool held = watch.held();
        if (!held && !requester.joinable()) {
            requester = std::thread([&] {
                popup::ExchangeLock lock(config.dir);
                sent = lock.held() ? pipSendMsg(config, request, sizeof request) : -1;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return held;
    };
    unsigned char buffer[64];
    EXPECT_EQ(tokprompt::pipRecvMsgWhile(buffer, sizeof buffer, requesterThere), tokprompt::RECEIVE_GAVE_UP);
    watch.release();

    // The program's loop reads again (bounded here): the request arrives whole.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const int n = tokprompt::pipRecvMsgWhile(buffer, sizeof buffer,
                                             [&] { return std::chrono::steady_clock::now() < deadline; });
    ASSERT_TRUE(requester.joinable());
    requester.join();
    EXPECT_EQ(sent.load(), 16);
    ASSERT_EQ(n, 10);
    EXPECT_EQ(std::memcmp(buffer, request, sizeof request), 0);
}

}  // namespace
