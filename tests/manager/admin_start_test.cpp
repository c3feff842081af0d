// SPDX-License-Identifier: Apache-2.0
// tokenadmin's start on a channel directory it cannot use, and a second
// start whose lock or refresh file is refused: the refused path is named on
// standard error with the reason and the start fails; a second start that
// can ask the running instance to show itself is still a quiet success.
// Runs the real program (offscreen, no display, so it starts no pop-up).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "manager/AdminInstance.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_dir.h"
#include "tok_settings.h"
#include "utility/popup/popup_paths.h"

namespace {

// This user id owns planted files, and the expected refusal reasons name it as "user 65534".
constexpr uid_t kOtherUid = 65534;

// runtime_ is a scratch directory handed to the program as XDG_RUNTIME_DIR. dir_ is the channel
// directory popupDirectoryFor derives from it and the effective user id. elsewhere_ serves as a
// link target.
class AdminStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(runtime_.empty());
        dir_ = popup::popupDirectoryFor(runtime_.c_str(), geteuid());
        elsewhere_ = runtime_ + "/elsewhere";
    }

    testrun::Outcome start()
    {
        // The program runs offscreen with its runtime directory set to the scratch directory, so
        // it meets whatever the test planted at dir_.
        return testrun::runProgram(TOK_ADMIN_PROGRAM,
                                   {"QT_QPA_PLATFORM=offscreen", "DISPLAY", "XDG_RUNTIME_DIR=" + runtime_});
    }
    void makeChannelDirectory()
    {
        // Only the returned descriptor is checked, and it is closed at once.
        const int fd = popup::openChannelDir(dir_, true);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    void expectRefused(const testrun::Outcome& run, const std::string& path, const std::string& reason)
    {
        // A refusal means exit status 1 and the line "tokenadmin: refused <path>: <reason>"
        // somewhere in standard error.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("tokenadmin: refused " + path + ": " + reason + "\n"), std::string::npos)
            << run.err;
    }

    testsupport::ScratchDir scratch_;
    // scratch_ is declared before runtime_, so it is built first and runtime_ can read its path.
    const std::string runtime_ = scratch_.path();
    std::string dir_;
    std::string elsewhere_;
};

TEST_F(AdminStart, ARefusedChannelDirectoryIsNamedAndTheStartFails)
{
    // chown to another user needs root, and the reasons expect the program to run as user 0.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
    const struct {
        const char* name;
        std::function<void()> plant;
        const char* reason;
    } cases[] = {
        {"a link",
         [&] {
             ASSERT_EQ(mkdir(elsewhere_.c_str(), 0700), 0);
             ASSERT_EQ(symlink(elsewhere_.c_str(), dir_.c_str()), 0);
         },
         "it is a symbolic link"},
        {"another user's, open to all",
         [&] {
             // mkdir's mode is reduced by the umask, so chmod sets 0777 explicitly.
             ASSERT_EQ(mkdir(dir_.c_str(), 0777), 0);
             ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
             ASSERT_EQ(chown(dir_.c_str(), kOtherUid, kOtherUid), 0);
         },
         "it belongs to user 65534, not to user 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the same paths, so both are cleared before each one is planted.
        std::filesystem::remove_all(dir_);
        std::filesystem::remove_all(elsewhere_);
        c.plant();
        expectRefused(start(), dir_, c.reason);
        // elsewhere_ exists only in the link case. If it is non-empty after the refusal, the
        // program wrote through the link.
        if (std::filesystem::is_directory(elsewhere_)) {
            EXPECT_TRUE(std::filesystem::is_empty(elsewhere_)) << "wrote through the link";
        }
    }
}

TEST_F(AdminStart, ASecondStartWhoseFilesAreRefusedSaysWhichAndWhy)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
    // Refresh-file cases run with another instance already holding the lock, so the program takes
    // the second-start path that writes the refresh file. The lock-link case has no holder, so the
    // program meets the link while taking the lock itself.
    const std::string refresh = admin::refreshFilePath(dir_);
    const std::string lock = dir_ + "/" + tok::settings::kAdminLockName;
    const struct {
        const char* name;
        bool firstRuns;  // another instance holds the lock
        std::function<void()> plant;
        std::string path;
        const char* reason;
    } cases[] = {
        {"refresh file is a link", true,
         [&] { ASSERT_EQ(symlink(elsewhere_.c_str(), refresh.c_str()), 0); }, refresh,
         "it is a symbolic link"},
        {"refresh file is a directory", true,
         [&] { ASSERT_EQ(mkdir(refresh.c_str(), 0700), 0); }, refresh,
         "it is a directory, not a regular file"},
        {"refresh file of another user", true,
         [&] {
             std::ofstream(refresh) << "";
             ASSERT_EQ(chown(refresh.c_str(), kOtherUid, kOtherUid), 0);
         },
         refresh, "it belongs to user 65534, not to user 0"},
        {"instance lock is a link", false,
         [&] { ASSERT_EQ(symlink(elsewhere_.c_str(), lock.c_str()), 0); }, lock,
         "it is a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_);
        makeChannelDirectory();
        // A fresh lock object for each case, declared in the loop body so it goes out of scope
        // before the next case removes the directory.
        admin::InstanceLock first;
        if (c.firstRuns) {
            ASSERT_TRUE(first.acquire(dir_));
        }
        c.plant();
        expectRefused(start(), c.path, c.reason);
        // None of these cases creates elsewhere_, so its existence would mean a link was followed.
        EXPECT_FALSE(std::filesystem::exists(elsewhere_)) << "followed the link";
    }
}

// With a lock holder and clean files, the second start exits 0 without any refusal line. It leaves
// the refresh file for the running instance to take.
TEST_F(AdminStart, ASecondStartAsksTheRunningInstanceQuietly)
{
    makeChannelDirectory();
    admin::InstanceLock first;
    ASSERT_TRUE(first.acquire(dir_));
    const testrun::Outcome run = start();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err.find("refused"), std::string::npos) << run.err;
    EXPECT_TRUE(admin::refreshFilePresent(dir_));
}

}  // namespace
