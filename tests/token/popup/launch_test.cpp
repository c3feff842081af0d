// SPDX-License-Identifier: Apache-2.0
// Starting the pop-up program: directly from its absolute path, detached,
// with its streams on /dev/null and nothing else of ours open; not when it
// already runs (its running lock), not without a display.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

TEST_F(PopupLaunchTest, TheExecResultIsReportedWithoutStandardStreamsAndWithChildrenIgnored)
{
    // Executable by its mode, but no program: execve fails (ENOEXEC).
    const std::string broken = base_ + "/broken";
    std::ofstream(broken) << std::string(64, '\x01');
    ASSERT_EQ(chmod(broken.c_str(), 0755), 0);
    struct Case {
        bool programRuns;
        bool streamsClosed;  // a daemon without 0..2
        bool childrenIgnored;  // SIGCHLD ignored: children are reaped for the host
    };
    const Case cases[] = {{false, false, false}, {false, true, false}, {false, false, true},
                          {true, true, false},   {true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "runs " << c.programRuns << ", 0..2 closed "
                                          << c.streamsClosed << ", SIGCHLD ignored "
                                          << c.childrenIgnored);
        config_.programPath = c.programRuns ? TOK_FAKE_PROMPT : broken;
        const StartResult expected = c.programRuns ? StartResult::Started : StartResult::Failed;
        const pid_t pid = fork();
        if (pid == 0) {
            if (c.streamsClosed) {
                for (int fd = 0; fd <= 2; ++fd) close(fd);
            }
            if (c.childrenIgnored) signal(SIGCHLD, SIG_IGN);
            const StartResult r = popup::startPopupProgram(config_);
            _exit(r == expected ? 0 : 10 + static_cast<int>(r));
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the start was reported otherwise";
    }
    EXPECT_EQ(startLines(2).size(), 2u);
}

TEST_F(PopupLaunchTest, StartsDoNotWaitForChildrenThatOtherHostThreadsFork)
{
    // Other threads of the host fork children (without exec) while the
    // program starts; the children live until the starts are over. A start
    // that waited for a descriptor such a child inherited would not return
    // before they end, so the starts run in a thread of their own, watched.
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    std::atomic<bool> stop{false};
    std::mutex childrenMutex;
    std::vector<pid_t> children;
    std::vector<std::thread> forkers;
    for (int t = 0; t < 8; ++t) {
        forkers.emplace_back([&] {
            for (int i = 0; i < 40 && !stop; ++i) {
                const pid_t pid = fork();
                if (pid == 0) {
                    close(release[1]);
                    char c;
                    while (read(release[0], &c, 1) < 0 && errno == EINTR) {
                    }
                    _exit(0);
                }
                if (pid > 0) {
                    std::lock_guard<std::mutex> hold(childrenMutex);
                    children.push_back(pid);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    constexpr int kStarts = 20;
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    int done = 0, started = 0;
    std::thread starter([&] {
        for (int i = 0; i < kStarts; ++i) {
            const bool ok = popup::startPopupProgram(config_) == StartResult::Started;
            std::lock_guard<std::mutex> hold(doneMutex);
            ++done;
            started += ok ? 1 : 0;
            doneChanged.notify_all();
        }
    });
    {
        std::unique_lock<std::mutex> hold(doneMutex);
        doneChanged.wait_for(hold, std::chrono::seconds(60), [&] { return done == kStarts; });
        EXPECT_EQ(done, kStarts) << "a start waited for a child of another thread";
    }
    stop = true;
    for (auto& t : forkers) t.join();
    close(release[1]);  // the children end; a start still waiting returns now
    starter.join();
    close(release[0]);
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    EXPECT_EQ(started, kStarts);
    EXPECT_EQ(startLines(kStarts).size(), static_cast<std::size_t>(kStarts));
}
