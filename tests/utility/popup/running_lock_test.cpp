// SPDX-License-Identifier: Apache-2.0
// The pop-up program's running lock: asking whether it runs never takes the
// lock, so probes from many threads and processes neither see each other as
// a running program nor keep a starting program from taking its lock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "utility/popup/popup_paths.h"

namespace {

constexpr int kProbes = 3000;
constexpr int kThreads = 4;
constexpr int kProcesses = 2;

class RunningLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/tok-running-lock-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base_ = tmpl;
        dir_ = base_ + "/channel";
        const int fd = popup::openChannelDir(dir_, true);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    void TearDown() override
    {
        unlink(popup::popupRunningLockPath(dir_).c_str());
        rmdir(dir_.c_str());
        rmdir(base_.c_str());
    }

    // Probes from kThreads threads and kProcesses child processes while
    // `during` runs on this thread; returns the number of probes whose
    // answer was not `expected` (-1 when a child failed).
    template <typename During>
    int probeWhile(bool expected, During during)
    {
        int go[2];
        if (pipe(go) != 0) return -1;
        std::vector<pid_t> children;
        for (int p = 0; p < kProcesses; ++p) {
            const pid_t pid = fork();
            if (pid == 0) {
                char c;
                close(go[1]);
                if (read(go[0], &c, 1) != 0) _exit(100);
                int wrong = 0;
                for (int i = 0; i < kProbes; ++i)
                    wrong += popup::isPopupRunning(dir_) != expected ? 1 : 0;
                _exit(wrong > 99 ? 99 : wrong);
            }
            children.push_back(pid);
        }
        close(go[0]);
        std::atomic<bool> start{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                while (!start.load()) std::this_thread::yield();
                for (int i = 0; i < kProbes; ++i)
                    if (popup::isPopupRunning(dir_) != expected) wrong.fetch_add(1);
            });
        close(go[1]);  // releases the children
        start.store(true);
        during();
        for (auto& t : threads) t.join();
        int total = wrong.load();
        for (pid_t pid : children) {
            int status = 0;
            if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
                WEXITSTATUS(status) == 100)
                return -1;
            total += WEXITSTATUS(status);
        }
        return total;
    }

    std::string base_;
    std::string dir_;
};

TEST_F(RunningLockTest, ProbesOfAnIdleChannelNeverSeeARunningProgram)
{
    EXPECT_EQ(probeWhile(false, [] {}), 0);
}

TEST_F(RunningLockTest, StartingProgramTakesItsLockWhileProbesRun)
{
    int refused = 0;
    // The probes' answers depend on when the lock is held: only the starts count.
    const int wrong = probeWhile(false, [&] {
        for (int i = 0; i < kProbes; ++i) {
            popup::PopupInstanceLock lock;
            if (!lock.acquire(dir_)) ++refused;
        }
    });
    EXPECT_GE(wrong, 0);
    EXPECT_EQ(refused, 0);
}

TEST_F(RunningLockTest, EveryProbeSeesAHolderAndASecondInstanceIsRefused)
{
    popup::PopupInstanceLock holder;
    ASSERT_TRUE(holder.acquire(dir_));
    int secondTaken = 0;
    const int wrong = probeWhile(true, [&] {
        for (int i = 0; i < 100; ++i) {
            popup::PopupInstanceLock second;
            if (second.acquire(dir_)) ++secondTaken;
        }
    });
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(secondTaken, 0);
    EXPECT_TRUE(holder.held());

    holder.release();
    EXPECT_FALSE(popup::isPopupRunning(dir_));
    // A released lock may be taken again.
    EXPECT_TRUE(holder.acquire(dir_));
}

TEST_F(RunningLockTest, AChannelWithoutLockFileIsNotRunningAndStaysUntouched)
{
    EXPECT_FALSE(popup::isPopupRunning(dir_ + "/missing"));
    EXPECT_NE(access((dir_ + "/missing").c_str(), F_OK), 0);
}

}  // namespace
