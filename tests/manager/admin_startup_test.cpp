// SPDX-License-Identifier: Apache-2.0
// The manager tool's start-up pieces: the instance lock, the refresh file
// and its watcher, stopping a process, and the hot-plug reactions and
// thread (libusb events from the emulated bus; a token of another vendor
// causes no refresh).
#include "manager/AdminInstance.h"
#include "manager/BackgroundThreads.h"
#include "sim/fixture/EmuTest.h"
#include "tok_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/admin_startup_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string refresh() const { return admin::refreshFilePath(dir_); }
    std::string dir_;
};

bool eventually(const std::function<bool()>& cond)
{
    for (int i = 0; i < 1500 && !cond(); ++i) std::this_thread::sleep_for(10ms);
    return cond();
}

TEST_F(ScratchDir, OneInstanceHoldsTheLockUntilItLetsGo)
{
    admin::InstanceLock first, second;
    ASSERT_TRUE(first.acquire(dir_));
    EXPECT_FALSE(second.acquire(dir_));
    struct stat st {};
    ASSERT_EQ(stat((dir_ + "/" + tok::settings::kAdminLockName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    first.release();
    EXPECT_TRUE(second.acquire(dir_));
    EXPECT_FALSE(admin::InstanceLock().acquire(""));
}

TEST_F(ScratchDir, TheRefreshFileIsMadeSafelyAndOnlyARegularFileOfOursIsTaken)
{
    ASSERT_TRUE(admin::touchRefreshFile(dir_));
    struct stat st {};
    ASSERT_EQ(lstat(refresh().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An existing file is not truncated.
    std::ofstream(refresh()) << "kept";
    ASSERT_TRUE(admin::touchRefreshFile(dir_));
    std::ifstream in(refresh());
    std::string content;
    in >> content;
    EXPECT_EQ(content, "kept");
    EXPECT_TRUE(admin::refreshFilePresent(dir_));
    EXPECT_TRUE(admin::takeRefreshFile(dir_));
    EXPECT_FALSE(admin::refreshFilePresent(dir_));
    EXPECT_FALSE(admin::takeRefreshFile(dir_));

    // A link in its place is neither followed nor taken.
    const std::string target = dir_ + "/target";
    ASSERT_EQ(symlink(target.c_str(), refresh().c_str()), 0);
    EXPECT_FALSE(admin::touchRefreshFile(dir_));
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    EXPECT_FALSE(admin::refreshFilePresent(dir_));
    EXPECT_FALSE(admin::takeRefreshFile(dir_));
    ASSERT_EQ(unlink(refresh().c_str()), 0);

    // Nor is a directory or a FIFO.
    ASSERT_EQ(mkdir(refresh().c_str(), 0700), 0);
    EXPECT_FALSE(admin::touchRefreshFile(dir_));
    EXPECT_FALSE(admin::takeRefreshFile(dir_));
    ASSERT_EQ(rmdir(refresh().c_str()), 0);
    ASSERT_EQ(mkfifo(refresh().c_str(), 0600), 0);
    EXPECT_FALSE(admin::touchRefreshFile(dir_));
    EXPECT_FALSE(admin::takeRefreshFile(dir_));
}

TEST_F(ScratchDir, TheWatcherTakesTheRefreshFileAndStopsOnRequest)
{
    admin::StopSignal stop;
    std::atomic<int> shown{0};
    std::thread watcher([&] { admin::watchRefreshFile(dir_, stop, [&] { ++shown; }); });
    ASSERT_TRUE(admin::touchRefreshFile(dir_));
    EXPECT_TRUE(eventually([&] { return shown == 1; }));
    EXPECT_FALSE(admin::refreshFilePresent(dir_));
    stop.request();
    watcher.join();
    EXPECT_EQ(shown, 1);
}

TEST(AdminTerminate, KillsOneProcessAndNeverAGroup)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    EXPECT_TRUE(admin::terminateProcess(child));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(admin::terminateProcess(child));  // gone
    EXPECT_FALSE(admin::terminateProcess(0));
    EXPECT_FALSE(admin::terminateProcess(-1));
    EXPECT_FALSE(admin::terminateProcess(1LL << 40));
}

/// Reactions whose pauses are recorded and return at once.
struct Recorded {
    std::vector<long> pauses;
    int refreshes = 0;
    int count = 1;
    int changeAfter = 0;  ///< the count changes after this many refreshes (0: never)
    bool stopAt = false;
    admin::HotplugReactions reactions{[this] {
                                          if (++refreshes == changeAfter) ++count;
                                      },
                                      [this] { return count; },
                                      [this](std::chrono::milliseconds d) {
                                          pauses.push_back(static_cast<long>(d.count()));
                                          return stopAt && pauses.size() == 2;
                                      }};
};

TEST(AdminHotplugReactions, ArrivalRefreshesUntilTheCountChangesAtMostFiveTimes)
{
    struct Case {
        int changeAfter;
        bool stop;
        int refreshes;
        std::size_t pauses;
    } cases[] = {
        {1, false, 1, 2},  // first refresh lists it: one second, refresh, one second
        {3, false, 3, 4},
        {0, false, 5, 6},  // never appears: five refreshes
        {0, true, 1, 2},   // quitting during a pause ends it
    };
    for (const Case& c : cases) {
        Recorded r;
        r.changeAfter = c.changeAfter;
        r.stopAt = c.stop;
        r.reactions.arrived();
        EXPECT_EQ(r.refreshes, c.refreshes) << c.changeAfter;
        EXPECT_EQ(r.pauses, std::vector<long>(c.pauses, 1000)) << c.changeAfter;
    }
    Recorded left;
    left.reactions.left();
    EXPECT_EQ(left.refreshes, 1);
    EXPECT_TRUE(left.pauses.empty());
}

class AdminHotplug : public tokemu::EmuTest {};

TEST_F(AdminHotplug, TokensOfTheVendorAreFollowedAndQuittingWakesTheThread)
{
    ASSERT_EQ(plugToken(0), 0);
    std::atomic<int> arrivals{0}, removals{0};
    admin::StopSignal stop;
    admin::HotplugReactions reactions([&] { ++removals; }, [] { return 0; },
                                      [&](std::chrono::milliseconds) {
                                          ++arrivals;
                                          return true;  // one pause per arrival, then done
                                      });
    admin::HotplugThread hotplug(reactions, stop);
    std::thread thread([&] { hotplug.run(); });
    ASSERT_TRUE(eventually([&] { return hotplug.listening(); }));
    EXPECT_EQ(arrivals, 0);  // present tokens are not reported

    ASSERT_TRUE(bus().remove(0));
    EXPECT_TRUE(eventually([&] { return removals == 1; }));
    ASSERT_TRUE(bus().insert(0));
    EXPECT_TRUE(eventually([&] { return arrivals == 1; }));

    tokemu::Placement other;
    other.sg = 3;
    other.port = 4;
    other.vid = 0x1d6b;
    const int foreign = bus().addForeign(other);
    ASSERT_GE(foreign, 0);
    ASSERT_TRUE(bus().remove(foreign));
    tokemu::Placement second;
    second.sg = 2;
    second.port = 3;
    second.pid = tok::settings::kProductIds[2];
    ASSERT_GE(bus().addToken(second), 0);  // the third product identifier: seen
    EXPECT_TRUE(eventually([&] { return arrivals == 2; }));
    EXPECT_EQ(removals, 1);  // the foreign device's removal was not reported

    // The thread waits in libusb's event handling: quitting must wake it.
    const auto start = std::chrono::steady_clock::now();
    stop.request();
    hotplug.interrupt();
    thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // libusb alone waits 60 s
}

}  // namespace
