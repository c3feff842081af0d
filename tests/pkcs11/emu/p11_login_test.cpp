// SPDX-License-Identifier: Apache-2.0
// Login and logout, the PIN cache's lifetime (signing needs it), the PIN
// change and re-verification for one operation.
#include "tests/pkcs11/emu/p11_fixture.h"

#include "token/popup/popup_paths.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

/// The exit status of child pid, or -1 when it is still running after the
/// deadline (it is then killed).
int exitStatusWithin(pid_t pid, std::chrono::seconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using p11test::P11Test;

class P11LoginTest : public P11Test {
protected:
    void SetUp() override
    {
        P11Test::SetUp();
        keys_ = putKeyPairs();
        slot_ = firstSlot();
        a_ = open(slot_);
        b_ = open(slot_, CKF_SERIAL_SESSION);
    }

    /// A SHA-256 signature in session h with the RSA-2048 key; its result.
    CK_RV sign(CK_SESSION_HANDLE h)
    {
        const CK_OBJECT_HANDLE key = keyHandle(h);
        CK_MECHANISM m = {CKM_SHA256_RSA_PKCS, nullptr, 0};
        if (C_SignInit(h, &m, key) != CKR_OK) return CKR_GENERAL_ERROR;
        unsigned char msg[] = "pay 1.00", sig[256];
        CK_ULONG len = sizeof sig;
        return C_Sign(h, msg, 8, sig, &len);
    }
    /// The public key of the RSA-2048 pair serves as the key Handle: it
    /// carries the same token key pair and needs no login to be found.
    CK_OBJECT_HANDLE keyHandle(CK_SESSION_HANDLE h)
    {
        const p11test::Bytes id = p11test::keyId(1);
        CK_OBJECT_CLASS cls = CKO_PUBLIC_KEY;
        const auto found = find(h, {{CKA_CLASS, &cls, sizeof cls},
                                    {CKA_ID, const_cast<unsigned char*>(id.data()), id.size()}});
        return found.empty() ? 0 : found[0];
    }
    CK_STATE state(CK_SESSION_HANDLE h)
    {
        CK_SESSION_INFO info{};
        EXPECT_EQ(C_GetSessionInfo(h, &info), CKR_OK);
        return info.state;
    }

    p11test::KeyMaterial keys_;
    CK_SLOT_ID slot_ = 0;
    CK_SESSION_HANDLE a_ = 0, b_ = 0;
};

TEST_F(P11LoginTest, LoginRulesAndStates)
{
    EXPECT_EQ(login(a_, p11test::kPin, 7), CKR_USER_TYPE_INVALID);
    EXPECT_EQ(login(0x0FFFFFFF), CKR_DEVICE_ERROR);
    EXPECT_EQ(login(b_, p11test::kPin, CKU_SO), CKR_ARGUMENTS_BAD);  // read-only session
    EXPECT_EQ(login(a_, p11test::kPin, CKU_CONTEXT_SPECIFIC), CKR_USER_NOT_LOGGED_IN);
    ASSERT_EQ(login(a_), CKR_OK);
    EXPECT_EQ(state(a_), CKS_RW_USER_FUNCTIONS);
    EXPECT_EQ(state(b_), CKS_RO_PUBLIC_SESSION);  // login is per session
    EXPECT_EQ(login(a_), CKR_USER_ALREADY_LOGGED_IN);
    EXPECT_EQ(login(a_, p11test::kPin, CKU_SO), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
    // Re-verification for one operation checks the PIN on the token again.
    EXPECT_EQ(login(a_, "00000000", CKU_CONTEXT_SPECIFIC), CKR_PIN_INVALID);
    EXPECT_EQ(login(a_, p11test::kPin, CKU_CONTEXT_SPECIFIC), CKR_OK);
    ASSERT_EQ(C_Logout(a_), CKR_OK);
    EXPECT_EQ(C_Logout(a_), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(state(a_), CKS_RW_PUBLIC_SESSION);
    ASSERT_EQ(login(a_, p11test::kPin, CKU_SO), CKR_OK);  // the token checks its user PIN
    EXPECT_EQ(state(a_), CKS_RW_SO_FUNCTIONS);
    EXPECT_EQ(C_Logout(a_), CKR_OK);
}

TEST_F(P11LoginTest, OnlyTheTokensRefusalIsAnInvalidPin)
{
    auto triesLeft = [this] {
        unsigned tries = 0;
        bus().withCard(0, [&](tokemu::Card& c) { tries = c.tries(1); });
        return tries;
    };
    EXPECT_EQ(login(a_, "00000000"), CKR_PIN_INVALID);
    EXPECT_EQ(triesLeft(), 5u);
    ASSERT_EQ(login(a_), CKR_OK);
    ASSERT_EQ(C_Logout(a_), CKR_OK);
    // The transport fails under the verification: the PIN was never
    // judged, the tries stay, the slot stays and the next login works.
    bus().failNext(0, tokemu::Fault::IoctlError, tokemu::Phase::Send);
    EXPECT_EQ(login(a_), CKR_DEVICE_ERROR);
    EXPECT_EQ(triesLeft(), 6u);
    ASSERT_EQ(login(a_), CKR_OK);
    ASSERT_EQ(C_Logout(a_), CKR_OK);
    // A token that is gone.
    ASSERT_TRUE(bus().remove(0));
    EXPECT_EQ(login(a_), CKR_DEVICE_REMOVED);
}

TEST_F(P11LoginTest, PinOfWrongLengthIsRefusedWithTheLengthMessage)
{
    for (const char* pin : {"12345", "123456789"}) {
        EXPECT_EQ(login(a_, pin), CKR_DATA_LEN_RANGE);
        const auto requests = responder_->requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().wndType, 118);
        EXPECT_EQ(requests.back().subCode, 7u);
    }
    EXPECT_EQ(C_Login(a_, CKU_USER, nullptr, 8), CKR_ARGUMENTS_BAD);
}

TEST_F(P11LoginTest, SigningUsesThePinCachedByAnySessionUntilItIsWiped)
{
    EXPECT_EQ(sign(b_), CKR_DEVICE_ERROR);  // no login on the slot
    ASSERT_EQ(login(a_), CKR_OK);
    EXPECT_EQ(sign(b_), CKR_OK);  // session B signs with A's login
    EXPECT_EQ(sign(a_), CKR_OK);

    // Wiped on logout ...
    ASSERT_EQ(C_Logout(a_), CKR_OK);
    EXPECT_EQ(sign(b_), CKR_DEVICE_ERROR);
    // ... on the SO's logout too ...
    ASSERT_EQ(login(a_, p11test::kPin, CKU_SO), CKR_OK);
    EXPECT_EQ(sign(b_), CKR_OK);
    ASSERT_EQ(C_Logout(a_), CKR_OK);
    EXPECT_EQ(sign(b_), CKR_DEVICE_ERROR);
    // ... when the slot's last session closes ...
    ASSERT_EQ(login(a_), CKR_OK);
    ASSERT_EQ(C_CloseSession(b_), CKR_OK);
    EXPECT_EQ(sign(a_), CKR_OK);  // A still open: the cache stays
    ASSERT_EQ(C_CloseSession(a_), CKR_OK);
    const CK_SESSION_HANDLE c = open(slot_);
    EXPECT_EQ(sign(c), CKR_DEVICE_ERROR);
    // ... and on C_Finalize.
    ASSERT_EQ(login(c), CKR_OK);
    EXPECT_EQ(sign(c), CKR_OK);
    ASSERT_EQ(C_Finalize(nullptr), CKR_OK);
    const CK_SESSION_HANDLE d = open(firstSlot());
    EXPECT_EQ(sign(d), CKR_DEVICE_ERROR);
}

TEST_F(P11LoginTest, PinChangeWipesTheCacheAndEndsOnlyTheLogin)
{
    ASSERT_EQ(login(a_), CKR_OK);
    CK_UTF8CHAR oldPin[8], newPin[] = "13572468", wrong[] = "00000000";
    std::memcpy(oldPin, p11test::kPin, 8);
    EXPECT_EQ(C_SetPIN(a_, wrong, 8, newPin, 8), CKR_PIN_INCORRECT);
    EXPECT_EQ(sign(b_), CKR_OK);  // a refused change keeps the cache
    ASSERT_EQ(C_SetPIN(a_, oldPin, 8, newPin, 8), CKR_OK);
    CK_SESSION_INFO info;
    ASSERT_EQ(C_GetSessionInfo(a_, &info), CKR_OK);
    EXPECT_EQ(info.flags, CKF_SERIAL_SESSION | CKF_RW_SESSION);  // the session stays as it was
    EXPECT_EQ(info.state, CKS_RW_PUBLIC_SESSION);
    EXPECT_EQ(sign(b_), CKR_DEVICE_ERROR);
    EXPECT_EQ(login(a_, p11test::kPin), CKR_PIN_INVALID);
    ASSERT_EQ(login(a_, "13572468"), CKR_OK);
    EXPECT_EQ(sign(b_), CKR_OK);
}

TEST_F(P11LoginTest, NewPinOutsideTheAnnouncedLengthsIsRefusedBeforeTheToken)
{
    CK_TOKEN_INFO info;
    ASSERT_EQ(C_GetTokenInfo(slot_, &info), CKR_OK);
    ASSERT_EQ(info.ulMinPinLen, 6u);
    ASSERT_EQ(info.ulMaxPinLen, 8u);
    CK_UTF8CHAR oldPin[8];
    std::memcpy(oldPin, p11test::kPin, 8);
    for (const char* text : {"1", "123", "12345", "123456789", "1234567890123456"}) {
        const std::size_t sent = bus().apduLog(0).size();
        const std::size_t asked = responder_->requests().size();
        std::string newPin = text;
        EXPECT_EQ(C_SetPIN(a_, oldPin, 8, reinterpret_cast<CK_UTF8CHAR_PTR>(newPin.data()),
                           newPin.size()),
                  CKR_PIN_LEN_RANGE)
            << text;
        EXPECT_EQ(bus().apduLog(0).size(), sent) << text;  // the token was not asked
        EXPECT_EQ(responder_->requests().size(), asked) << text;
    }
    // The PIN is unchanged; the shortest and the longest length are taken.
    ASSERT_EQ(login(a_), CKR_OK);
    std::string current = p11test::kPin;
    for (std::string newPin : {"135724", "24681357"}) {
        ASSERT_EQ(C_SetPIN(a_, reinterpret_cast<CK_UTF8CHAR_PTR>(current.data()), current.size(),
                           reinterpret_cast<CK_UTF8CHAR_PTR>(newPin.data()), newPin.size()),
                  CKR_OK)
            << newPin;
        ASSERT_EQ(login(a_, newPin), CKR_OK);
        current = newPin;
    }
    // No PIN from the caller: the pop-up program asks for both.
    responder_->pushPin(popsim::Action::changeReply(current, "13579246"));
    EXPECT_EQ(C_SetPIN(a_, nullptr, 0, nullptr, 0), CKR_OK);
    EXPECT_EQ(login(a_, "13579246"), CKR_OK);
}

TEST_F(P11LoginTest, ACallThatMustStartThePopupProgramReturns)
{
    // No pop-up program runs, a stand-in is installed and a display is set:
    // each message starts the stand-in from inside C_Login, which must then
    // come back (the stand-in never reads, so the message is not shown).
    responder_.reset();
    popup::PopupConfig config = popup::popupConfig();
    config.programPath = TOK_FAKE_PROMPT;
    popup::setPopupConfig(config);
    const std::string marker = base_ + "/started";
    setenv("TOK_FAKE_PROMPT_OUT", marker.c_str(), 1);
    setenv("DISPLAY", ":97", 1);
    struct Case {
        const char* pin;
        CK_RV rv;
    };
    for (const Case& c : {Case{"123", CKR_DATA_LEN_RANGE}, Case{"00000000", CKR_PIN_INVALID}}) {
        SCOPED_TRACE(c.pin);
        // In a child, so that a call that never returns fails the test.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) _exit(login(a_, c.pin) == c.rv ? 0 : 1);
        EXPECT_EQ(exitStatusWithin(pid, std::chrono::seconds(20)), 0);
    }
    unsetenv("DISPLAY");
    // The stand-in runs detached: give it a moment to note its start.
    std::size_t starts = 0;
    for (int i = 0; i < 500 && starts < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(marker);
        starts = 0;
        for (std::string line; std::getline(in, line);) ++starts;
    }
    EXPECT_EQ(starts, 2u);
}

}  // namespace
