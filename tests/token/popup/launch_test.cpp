// SPDX-License-Identifier: Apache-2.0
// Starting the pop-up program: directly from its absolute path, detached,
// with its streams on /dev/null and nothing else of ours open; not when it
// already runs (its running lock), not without a display.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "popup_fixture.h"
#include "token/popup/UtilForUI.h"
#include "token/popup/popup_launch.h"
#include "token/types/TokenResult.h"

using popup::StartResult;

namespace {

class PopupLaunchTest : public popuptest::PopupTest {
protected:
    void SetUp() override
    {
        PopupTest::SetUp();
        marker_ = base_ + "/started";
        setenv("TOK_FAKE_PROMPT_OUT", marker_.c_str(), 1);
        setenv("DISPLAY", ":97", 1);
        config_.programPath = TOK_FAKE_PROMPT;
        ASSERT_EQ(popup::checkPipFile(config_), 0);
    }
    void TearDown() override
    {
        unsetenv("DISPLAY");
        PopupTest::TearDown();
    }
    /// The stand-in's lines, once at least n are there (10 s at most).
    std::vector<std::string> startLines(std::size_t n) const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < 1000; ++i) {
            lines.clear();
            std::ifstream in(marker_);
            for (std::string l; std::getline(in, l);) lines.push_back(l);
            if (lines.size() >= n) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }

    std::string marker_;
};

}  // namespace

TEST_F(PopupLaunchTest, StartsTheProgramDetachedWithQuietStreams)
{
    ASSERT_EQ(checkdll_load(config_), StartResult::Started);
    const auto lines = startLines(1);
    ASSERT_EQ(lines.size(), 1u);
    std::istringstream in(lines[0]);
    int pid = 0, ppid = 0, sid = 0, fds = 0;
    std::string in0, out1, err2;
    in >> pid >> ppid >> sid >> in0 >> out1 >> err2 >> fds;
    EXPECT_NE(ppid, getpid());       // not our child
    EXPECT_NE(sid, getsid(0));       // a session of its own
    EXPECT_EQ(in0, "/dev/null");
    EXPECT_EQ(out1, "/dev/null");
    EXPECT_EQ(err2, "/dev/null");
    EXPECT_EQ(fds, 3);               // none of the host's descriptors
}

namespace {
std::atomic<int> g_forkHandlerCalls{0};
void countForkHandler() { ++g_forkHandlerCalls; }
}  // namespace

TEST_F(PopupLaunchTest, StartingRunsNoForkHandlers)
{
    // The start runs inside calls of the libraries: a handler of the host
    // (or of tokp11) may take a lock the calling thread already holds.
    static const int registered =
        pthread_atfork(countForkHandler, countForkHandler, countForkHandler);
    ASSERT_EQ(registered, 0);
    g_forkHandlerCalls = 0;
    ASSERT_EQ(popup::startPopupProgram(config_), StartResult::Started);
    EXPECT_EQ(startLines(1).size(), 1u);
    EXPECT_EQ(g_forkHandlerCalls, 0);
}

TEST_F(PopupLaunchTest, StartsNothingWhenRunningOrImpossible)
{
    popup::PopupInstanceLock running;
    ASSERT_TRUE(running.acquire(config_.dir));
    EXPECT_TRUE(popup::isPopupRunning(config_.dir));
    EXPECT_EQ(checkdll_load(config_), StartResult::AlreadyRunning);
    running.release();
    EXPECT_FALSE(popup::isPopupRunning(config_.dir));

    unsetenv("DISPLAY");
    EXPECT_EQ(checkdll_load(config_), StartResult::NoDisplay);
    setenv("DISPLAY", ":97", 1);
    for (const char* path : {"", "relative/tokprompt", "/nonexistent/tokprompt"}) {
        config_.programPath = path;
        EXPECT_EQ(checkdll_load(config_), StartResult::NoProgram) << path;
    }
    EXPECT_EQ(startLines(0).size(), 0u);
}

TEST_F(PopupLaunchTest, RequestWithoutReaderStartsTheProgramOnceThenGivesUp)
{
    UtilForUI ui(config_);
    EXPECT_EQ(ui.showTipsForGeneral(3), tok::E_T_POPUP_IO);
    // The stand-in never reads: started once, then the bounded wait ended.
    EXPECT_EQ(startLines(1).size(), 1u);
}

TEST_F(PopupLaunchTest, AFailedExecIsReportedAlsoWithoutStandardStreams)
{
    // Executable by its mode, but no program: execve fails (ENOEXEC).
    config_.programPath = base_ + "/broken";
    std::ofstream(config_.programPath) << std::string(64, '\x01');
    ASSERT_EQ(chmod(config_.programPath.c_str(), 0755), 0);
    for (bool streamsClosed : {false, true}) {
        SCOPED_TRACE(streamsClosed ? "0..2 closed" : "0..2 open");
        const pid_t pid = fork();
        if (pid == 0) {
            if (streamsClosed) {
                for (int fd = 0; fd <= 2; ++fd) close(fd);
            }
            const StartResult r = popup::startPopupProgram(config_);
            _exit(r == StartResult::Failed ? 0 : 10 + static_cast<int>(r));
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a failed start reported otherwise";
    }
}
