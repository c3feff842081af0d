// SPDX-License-Identifier: Apache-2.0
// tokprompt's start on a channel it cannot use: a directory or file planted
// at its channel paths (a link, another user's, the wrong kind) is named on
// standard error with the reason, and the program ends with a failure
// status; another instance serving the channel is still a quiet success.
// Runs the real program (offscreen, no display needed).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/scratch_dir.h"
#include "tok_settings.h"
#include "utility/popup/popup_paths.h"
#include "utility/popup/popup_protocol.h"

namespace {

constexpr uid_t kOtherUid = 65534;

class PromptStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(runtime_.empty());
        dir_ = popup::popupDirectoryFor(runtime_.c_str(), geteuid());
    }

    testrun::Outcome start(int uid = -1)
    {
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "DISPLAY"};
        env.push_back(uid < 0 ? "XDG_RUNTIME_DIR=" + runtime_ : "XDG_RUNTIME_DIR");
        return testrun::runProgram(TOK_PROMPT_PROGRAM, env, 10000, uid);
    }
    std::string inDir(const char* name) const { return dir_ + "/" + name; }

    testsupport::ScratchDir scratch_;
    const std::string runtime_ = scratch_.path();
    std::string dir_;
};

TEST_F(PromptStart, ARefusedChannelPathIsNamedAndTheStartFails)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
    const std::string elsewhere = runtime_ + "/elsewhere";
    const std::string lock = popup::popupRunningLockPath(dir_);
    const struct {
        const char* name;
        std::function<void()> plant;
        std::string path;
        std::string reason;
    } cases[] = {
        {"directory is a link",
         [&] {
             ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
             ASSERT_EQ(symlink(elsewhere.c_str(), dir_.c_str()), 0);
         },
         dir_, "it is a symbolic link"},
        {"directory of another user",
         [&] {
             ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
             ASSERT_EQ(chown(dir_.c_str(), kOtherUid, kOtherUid), 0);
         },
         dir_, "it belongs to user 65534, not to user 0"},
        {"directory of another user, open to all",
         [&] {
             ASSERT_EQ(mkdir(dir_.c_str(), 0777), 0);
             ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
             ASSERT_EQ(chown(dir_.c_str(), kOtherUid, kOtherUid), 0);
         },
         dir_, "it belongs to user 65534, not to user 0"},
        {"directory is a regular file",
         [&] { std::ofstream(dir_) << "x"; },
         dir_, "it is a regular file, not a directory"},
        {"running lock is a link",
         [&] {
             ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
             ASSERT_EQ(symlink(elsewhere.c_str(), lock.c_str()), 0);
         },
         lock, "it is a symbolic link"},
        {"request FIFO is a regular file",
         [&] {
             ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
             std::ofstream(inDir(popup::REQUEST_FIFO_NAME)) << "x";
         },
         inDir(popup::REQUEST_FIFO_NAME), "it is a regular file, not a FIFO"},
        {"reply FIFO of another user",
         [&] {
             ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
             ASSERT_EQ(mkfifo(inDir(popup::REPLY_FIFO_NAME).c_str(), 0600), 0);
             ASSERT_EQ(chown(inDir(popup::REPLY_FIFO_NAME).c_str(), kOtherUid, kOtherUid), 0);
         },
         inDir(popup::REPLY_FIFO_NAME), "it belongs to user 65534, not to user 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_);
        std::filesystem::remove_all(elsewhere);
        c.plant();
        const testrun::Outcome run = start();
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("tokprompt: refused " + c.path + ": " + c.reason + "\n"), std::string::npos)
            << run.err;
        EXPECT_NE(access((elsewhere + "/" + tok::settings::kPopupLockName).c_str(), F_OK), 0)
            << "followed the link";
    }
}

TEST_F(PromptStart, ADirectoryPlantedUnderTmpForAnotherUserIsNamed)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    // The user has no runtime directory: its channel is /tmp/vorn_pelta-<uid>,
    // where root (for this test: someone else) made a directory first.
    // A user id nobody has, a different one for each run of the test.
    const int user = 50000 + static_cast<int>(getpid() % 10000);
    const std::string planted = popup::popupDirectoryFor(nullptr, static_cast<uid_t>(user));
    std::filesystem::remove_all(planted);
    ASSERT_EQ(mkdir(planted.c_str(), 0777), 0);
    const testrun::Outcome run = start(user);
    std::filesystem::remove_all(planted);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("tokprompt: refused " + planted + ": it belongs to user 0, not to user " +
                           std::to_string(user) + "\n"),
              std::string::npos)
        << run.err;
}

TEST_F(PromptStart, AnotherInstanceServingTheChannelIsAQuietSuccess)
{
    popup::PopupInstanceLock running;
    ASSERT_TRUE(running.acquire(dir_));
    const testrun::Outcome run = start();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

}  // namespace
