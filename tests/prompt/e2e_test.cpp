// SPDX-License-Identifier: Apache-2.0
// tokprompt end to end: the real program on a private X display answers the
// token library's own request client; xdotool types into the real windows;
// the PIN transport blocks are opened with the library's PIN opening.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/prompt/e2e_display.h"
#include "tests/prompt/host_key.h"
#include "token/popup/UtilForUI.h"
#include "token/types/TokenResult.h"
#include "utility/bytes/ByteArrayBuffer.h"
#include "utility/popup/popup_paths.h"
#include "utility/popup/popup_protocol.h"

namespace {

using namespace prompttest;

// One private display, one tokprompt and one runtime directory are shared by the whole suite
// through static members. Each test gets its own key_ for making and opening PIN blocks.
class PromptE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The display starts first. tokprompt is only spawned if the display came up, and SetUp
        // then fails every test with the reason.
        display_ = new PrivateDisplay;
        char tmpl[] = "/tmp/tok-prompt-e2e-XXXXXX";
        runtime_ = mkdtemp(tmpl);
        env_ = {"DISPLAY=" + display_->name(), "XDG_RUNTIME_DIR=" + runtime_,
                "QT_QPA_PLATFORM=xcb", "LANG=C.UTF-8"};
        if (display_->ok()) prompt_ = spawn(TOK_PROMPT_PROGRAM, env_);
        // The channel directory the client talks to comes from the runtime directory and the
        // effective uid. tokprompt gets the same runtime directory through XDG_RUNTIME_DIR.
        config_.dir = popup::popupDirectoryFor(runtime_.c_str(), geteuid());
        config_.programPath.clear();  // the test started it; nothing else may
        config_.requireDisplay = false;
        config_.openWaitMs = 15000;
        // Waits at most 300 × 20 ms = 6 s for tokprompt to show as running.
        for (int i = 0; i < 300 && !popup::isPopupRunning(config_.dir); ++i) usleep(20000);
    }
    static void TearDownTestSuite()
    {
        // tokprompt is stopped before the display it draws on, and the directory is removed last.
        stop(prompt_);
        delete display_;
        std::system(("rm -rf " + runtime_).c_str());
    }
    void SetUp() override
    {
        ASSERT_TRUE(display_->ok()) << "no private X display";
        ASSERT_TRUE(popup::isPopupRunning(config_.dir)) << "tokprompt does not run";
    }

    // Runs a request on its own thread and, while it waits, `play` on this
    // one. A request still open after 30 s fails the test: tokprompt is
    // killed, which ends the library's wait.
    template <typename Request, typename Play>
    int exchange(Request request, Play play)
    {
        // launch::async runs the blocking request on its own thread, while play drives the X tools
        // from this one.
        auto result = std::async(std::launch::async, request);
        play();
        // The 30 s bound counts from when play returns.
        if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "request still open: tokprompt is stopped";
            kill(prompt_, SIGKILL);
        }
        // Gives the request's return value; after a kill, the library's wait ends and get returns.
        return result.get();
    }

    // The one visible window of tokprompt, activated.
    std::string window()
    {
        // Waits up to 10 s for visible tokprompt windows. Expecting exactly one also catches a
        // window left over from an earlier test.
        const auto ids = promptWindows(display_->name(), 10000);
        EXPECT_EQ(ids.size(), 1u);
        if (ids.empty()) return std::string();
        // --sync waits until the window is active, so typed keys and clicks reach it.
        sh(display_->name(), "xdotool windowactivate --sync " + ids[0]);
        return ids[0];
    }
    // The text is wrapped in single quotes for the shell, so it must not contain one.
    void type(const std::string& text) { sh(display_->name(), "xdotool type --delay 30 '" + text + "'"); }
    void key(const std::string& k) { sh(display_->name(), "xdotool key " + k); }
    // The coordinates are relative to the window's top-left corner and follow the dialog's layout.
    void click(const std::string& id, int x, int y)
    {
        sh(display_->name(), "xdotool mousemove --window " + id + " " + std::to_string(x) + " " +
                                 std::to_string(y) + " click 1");
    }
    // True once no visible tokprompt window remains, waiting at most 10 s.
    bool windowGone() { return promptWindows(display_->name(), 10000, true).empty(); }
    // A visible window with this title, waiting at most 10 s for it.
    std::string windowNamed(const std::string& title)
    {
        // 200 tries × 50 ms = 10 s. The title is anchored with ^ and $, so it must match the whole
        // window name as a pattern.
        for (int i = 0; i < 200; ++i) {
            std::istringstream out(sh(display_->name(), "xdotool search --onlyvisible --name '^" + title + "$'"));
            std::string id;
            if (out >> id) return id;
            usleep(50 * 1000);
        }
        return std::string();
    }
    // Whether the window manager stacks `upper` above `lower`.
    bool stackedAbove(const std::string& upper, const std::string& lower)
    {
        // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x..., 0x...", bottom to top
        const std::string list = sh(display_->name(), "xprop -root _NET_CLIENT_LIST_STACKING");
        std::vector<unsigned long> order;
        // Collects every hex window id from bottom to top; searching from at + 2 moves past the
        // "0x" just found.
        for (size_t at = list.find("0x"); at != std::string::npos; at = list.find("0x", at + 2))
            order.push_back(std::stoul(list.substr(at), nullptr, 16));
        const auto place = [&](const std::string& id) {
            // xdotool prints ids in decimal, so the id is parsed in base 10 and the list in base
            // 16. An id that is absent gets order.size().
            return std::find(order.begin(), order.end(), std::stoul(id)) - order.begin();
        };
        // upper must be in the list and higher than lower. If lower is absent, its place is
        // order.size(), so the answer is false.
        return place(upper) < static_cast<long>(order.size()) && place(upper) > place(lower);
    }

    // Shared by all tests; set in SetUpTestSuite and released in TearDownTestSuite.
    static PrivateDisplay* display_;
    static std::string runtime_;
    static std::vector<std::string> env_;
    static pid_t prompt_;
    static popup::PopupConfig config_;
    HostKey key_;
};

PrivateDisplay* PromptE2E::display_ = nullptr;
std::string PromptE2E::runtime_;
std::vector<std::string> PromptE2E::env_;
pid_t PromptE2E::prompt_ = -1;
popup::PopupConfig PromptE2E::config_;

TEST_F(PromptE2E, PinEntryAnswersTheTypedPin)
{
    // The same nonce goes into the protection block and into open, so only the block answered for
    // this request opens to the typed text.
    const ByteArray n = nonce(11);
    ByteArrayBuffer out(256);
    const int rc = exchange([&] { return UtilForUI(config_).showUiForInputPin(key_.protectionBlock(n), out); },
                            [&] {
                                const std::string id = window();
                                type("abc123");
                                screenshot(display_->name(), "GetUserPin");
                                // The click at (162, 143) is the OK button, by the existing
                                // comment.
                                click(id, 162, 143);  // OK
                            });
    ASSERT_EQ(rc, 0);
    // The returned block, opened with the request's nonce, must give exactly the typed text.
    EXPECT_EQ(key_.open(out.toByteArray(), n), "abc123");
}

TEST_F(PromptE2E, PinEntryCancelled)
{
    ByteArrayBuffer out(256);
    const int rc = exchange(
        [&] { return UtilForUI(config_).showUiForInputPin(key_.protectionBlock(nonce(12)), out); },
        [&] {
            const std::string id = window();
            // Escape must not close the dialog; only the Cancel click ends it, with a cancel
            // result and an empty output.
            key("Escape");  // ignored
            type("abc");
            click(id, 342, 143);  // Cancel
        });
    EXPECT_EQ(rc, tok::E_T_USER_CANCEL);
    EXPECT_EQ(out.length(), 0u);
}

TEST_F(PromptE2E, ChangePinAnswersOldAndNew)
{
    const ByteArray n = nonce(13);
    ByteArrayBuffer oldPin(256), newPin(256);
    // The dialog has three fields in Tab order: old PIN, new PIN and confirmation; both returned
    // blocks are opened with the same nonce.
    const int rc = exchange(
        [&] { return UtilForUI(config_).showUiForChangePin(key_.protectionBlock(n), oldPin, newPin); },
        [&] {
            const std::string id = window();
            type("old123");
            key("Tab");
            type("new456");
            key("Tab");
            type("new456");
            screenshot(display_->name(), "ChangePinDlg");
            // The click at (120, 232) submits the filled dialog; rc must then be 0.
            click(id, 120, 232);
        });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(key_.open(oldPin.toByteArray(), n), "old123");
    EXPECT_EQ(key_.open(newPin.toByteArray(), n), "new456");
}

TEST_F(PromptE2E, FirstPinAnswersTheNewPin)
{
    const ByteArray n = nonce(14);
    ByteArrayBuffer out(256);
    const int rc = exchange(
        [&] { return UtilForUI(config_).showUiForChangeInitPin(key_.protectionBlock(n), out); },
        [&] {
            const std::string id = window();
            type("Qwe1234");
            key("Tab");
            type("Qwe1234");
            screenshot(display_->name(), "KeyInitDlg");
            // Submits both matching entries; the single returned block must open to the new PIN.
            click(id, 130, 242);
        });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(key_.open(out.toByteArray(), n), "Qwe1234");
}

// Notices do not wait for the user: showing returns 0 at once. A window-manager close request and
// Escape must both leave the notice up; only the matching close command removes it.
TEST_F(PromptE2E, NoticesStayUntilTheirClosingCommand)
{
    UtilForUI client(config_);
    auto triesNotice = [](UtilForUI& c) { return c.showTipsForLastTwoTimes(2); };
    for (int which = 0; which < 2; ++which) {
        const char* name = which == 0 ? "PinConfirm" : "XmlShow";
        ASSERT_EQ(which == 0 ? triesNotice(client) : client.showTipsForLcdSignature(), 0) << name;
        const std::string id = window();
        screenshot(display_->name(), name);
        // wmctrl -i -c asks the window manager to close the window with this id.
        sh(display_->name(), "wmctrl -i -c " + id);
        key("Escape");
        sh(display_->name(), "xdotool windowactivate --sync " + id);
        // A wait of 0 ms makes this a single check that the notice is still there.
        EXPECT_EQ(promptWindows(display_->name(), 0).size(), 1u) << name << ": closed by the window manager";
        EXPECT_EQ(which == 0 ? client.closeTips() : client.closeTipsForLcdSignature(), 0) << name;
        EXPECT_TRUE(windowGone()) << name;
    }
}

// Cancelling the first-PIN dialog asks a question in a second window, which must be stacked above
// the dialog. Answering it with Return gives a cancel result and no PIN, and leaves no window.
TEST_F(PromptE2E, FirstPinCancelAsksAboveTheDialog)
{
    ByteArrayBuffer out(256);
    const int rc = exchange(
        [&] { return UtilForUI(config_).showUiForChangeInitPin(key_.protectionBlock(nonce(15)), out); },
        [&] {
            const std::string dialog = window();
            type("abc");
            click(dialog, 270, 242);  // 取消
            // Waits up to 10 s for the question box by its exact title.
            const std::string box = windowNamed("温馨提示");
            // An ASSERT here returns only from the lambda; exchange still waits for the request.
            ASSERT_FALSE(box.empty()) << "no question box";
            screenshot(display_->name(), "KeyInitDlg_cancel_question");
            EXPECT_TRUE(stackedAbove(box, dialog)) << "the question box opened behind its dialog";
            key("Return");  // 确定: leave without a PIN
        });
    EXPECT_EQ(rc, tok::E_T_USER_CANCEL);
    EXPECT_EQ(out.length(), 0u);
    EXPECT_TRUE(windowGone());
}

TEST_F(PromptE2E, NoticeOfARequesterThatDiedEndsAndPinRequestsAreServedAgain)
{
    for (int which = 0; which < 2; ++which) {
        const char* name = which == 0 ? "PinConfirm" : "XmlShow";
        // A requester in a process of its own shows the notice and waits.
        int ready[2];
        // The pipe carries the show result from the forked requester to the test.
        ASSERT_EQ(pipe(ready), 0);
        const pid_t requester = fork();
        if (requester == 0) {
            UtilForUI client(config_);
            const char shown = static_cast<char>(which == 0 ? client.showTipsForChangePin()
                                                            : client.showTipsForLcdSignature());
            // The show result is sent as one byte, so 0 means shown. The child then sleeps until
            // it is killed, keeping its request open.
            if (write(ready[1], &shown, 1) != 1) _exit(1);
            for (;;) pause();
        }
        // With the write end closed here, read sees end of file if the child dies before writing.
        close(ready[1]);
        // Starts at 1, so a failed read counts as not shown.
        char shown = 1;
        const bool answered = read(ready[0], &shown, 1) == 1;
        close(ready[0]);
        if (!answered || shown != 0) {
            // The child is killed and reaped before FAIL, so no requester outlives the test.
            kill(requester, SIGKILL);
            waitpid(requester, nullptr, 0);
            FAIL() << name << ": the notice was not shown";
        }
        window();
        // While its requester lives, the notice stays.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // After 1.5 s, the notice must still be the one visible window.
        EXPECT_EQ(promptWindows(display_->name(), 0).size(), 1u) << name;

        kill(requester, SIGKILL);
        waitpid(requester, nullptr, 0);
        // After the requester dies, all windows must vanish within 5 s.
        EXPECT_TRUE(promptWindows(display_->name(), 5000, true).empty())
            << name << ": the notice outlived its requester";

        // Nonces 20 and 21 keep the two rounds apart.
        const ByteArray n = nonce(static_cast<unsigned char>(20 + which));
        ByteArrayBuffer out(256);
        // tokprompt must still answer a PIN request after the dead requester's notice has ended.
        const int rc = exchange([&] { return UtilForUI(config_).showUiForInputPin(key_.protectionBlock(n), out); },
                                [&] {
                                    const std::string id = window();
                                    type("pin789");
                                    if (which == 0) screenshot(display_->name(), "GetUserPin_after_dead_requester");
                                    click(id, 162, 143);  // OK
                                });
        ASSERT_EQ(rc, 0) << name;
        EXPECT_EQ(key_.open(out.toByteArray(), n), "pin789") << name;
    }
}

TEST_F(PromptE2E, MessageBoxAnswersItsButtons)
{
    // Each case gives the request code, the key pressed, the expected result, and an optional
    // screenshot name. Return answers 0, and Escape answers user cancel.
    const struct {
        unsigned code;
        const char* keys;
        int result;
        const char* shot;
    } cases[] = {
        {popup::MSG_DEFAULT_PIN | 0x100, "Return", 0, "msgDlg"},
        {popup::MSG_DEFAULT_PIN | 0x100, "Escape", tok::E_T_USER_CANCEL, nullptr},
        {popup::MSG_CHANGE_OK, "Return", 0, "msgDlg_change_ok"},
    };
    for (const auto& c : cases) {
        const int rc = exchange([&] { return UtilForUI(config_).showTipsForGeneral(c.code); },
                                [&] {
                                    window();
                                    if (c.shot) screenshot(display_->name(), c.shot);
                                    key(c.keys);
                                });
        // Every case must end with its window gone before the next one is shown.
        EXPECT_EQ(rc, c.result) << c.code << " " << c.keys;
        EXPECT_TRUE(windowGone());
    }
}

TEST_F(PromptE2E, SecondStartExitsAtOnce)
{
    // A second copy with the same environment must exit with status 0 within 10 s.
    const pid_t second = spawn(TOK_PROMPT_PROGRAM, env_);
    EXPECT_EQ(waitExit(second, 10000), 0);
    // Signal 0 only tests that the first copy still exists.
    EXPECT_EQ(kill(prompt_, 0), 0);
    EXPECT_TRUE(popup::isPopupRunning(config_.dir));
    // The running copy still serves.
    UtilForUI client(config_);
    // The first copy must still show a notice and close it on request.
    EXPECT_EQ(client.showTipsForChangePin(), 0);
    EXPECT_EQ(promptWindows(display_->name(), 10000).size(), 1u);
    EXPECT_EQ(client.closeTips(), 0);
    EXPECT_TRUE(windowGone());
}

}  // namespace
