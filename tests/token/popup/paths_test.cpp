// SPDX-License-Identifier: Apache-2.0
// The per-user channel directory and its FIFOs: where they are, how they
// are made, and what is refused (links, other owners, non-FIFOs).
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "popup_fixture.h"
#include "token/popup/UtilForUI.h"
#include "token/popup/popup_protocol.h"
#include "token/types/TokenResult.h"

using popuptest::PopupTest;

namespace {

// A uid other than root's, given to files by chown in the root-only cases, so that their owner
// differs from the caller.
constexpr uid_t kOtherUid = 65534;

// lstat reports a link as a link rather than as its target. A path that cannot be examined gives
// 0, which matches none of the expected modes.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

}  // namespace

TEST_F(PopupTest, DirectoryFollowsTheRuntimeDirectoryRule)
{
    const uid_t me = geteuid();
    // With no runtime directory, the path falls back to /tmp with the uid appended.
    EXPECT_EQ(popup::popupDirectoryFor(nullptr, 1234), "/tmp/vorn_pelta-1234");
    EXPECT_EQ(popup::popupDirectoryFor(base_.c_str(), me), base_ + "/vorn_pelta");
    // A trailing slash on the runtime directory yields the same path as without it.
    EXPECT_EQ(popup::popupDirectoryFor((base_ + "/").c_str(), me), base_ + "/vorn_pelta");

    const std::string fallback = "/tmp/vorn_pelta-" + std::to_string(me);
    // A relative path, a path that does not exist, a symbolic link, and a directory checked
    // against a different uid each fall back to the /tmp form.
    EXPECT_EQ(popup::popupDirectoryFor("relative/dir", me), fallback);
    EXPECT_EQ(popup::popupDirectoryFor((base_ + "/missing").c_str(), me), fallback);
    const std::string link = base_ + "/link";
    ASSERT_EQ(symlink(base_.c_str(), link.c_str()), 0);
    EXPECT_EQ(popup::popupDirectoryFor(link.c_str(), me), fallback);
    EXPECT_EQ(popup::popupDirectoryFor(base_.c_str(), me + 1),
              "/tmp/vorn_pelta-" + std::to_string(me + 1));
}

TEST_F(PopupTest, CheckPipFileMakesPrivateDirectoryAndFifos)
{
    // With umask 0, a created mode comes only from the code's own arguments. The 0700 and 0600
    // checks below therefore prove those modes are set explicitly.
    const mode_t old = umask(0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int first = popup::checkPipFile(config_);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    umask(old);
    ASSERT_EQ(first, 0);
    // One line is printed for each FIFO created, and nothing goes to stdout.
    EXPECT_EQ(err, "Create the fifo pipe.\nCreate the fifo pipe.\n");
    EXPECT_EQ(out, "");
    EXPECT_EQ(modeOf(config_.dir), S_IFDIR | 0700);
    EXPECT_EQ(modeOf(config_.dir + "/vorn_pelta_fifow"), S_IFIFO | 0600);
    EXPECT_EQ(modeOf(config_.dir + "/vorn_pelta_fifor"), S_IFIFO | 0600);

    testing::internal::CaptureStderr();
    // Everything exists now, so the second call creates nothing and prints nothing.
    EXPECT_EQ(popup::checkPipFile(config_), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Someone widened the access: it is taken back.
    ASSERT_EQ(chmod(config_.dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod((config_.dir + "/vorn_pelta_fifor").c_str(), 0666), 0);
    EXPECT_EQ(popup::checkPipFile(config_), 0);
    EXPECT_EQ(modeOf(config_.dir), S_IFDIR | 0700);
    EXPECT_EQ(modeOf(config_.dir + "/vorn_pelta_fifor"), S_IFIFO | 0600);
}

TEST_F(PopupTest, RefusesDirectoriesAndFifosThatAreNotOurs)
{
    // chown to another user needs root, so without it the test is skipped.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
    const std::string req = config_.dir + "/vorn_pelta_fifow";
    const std::string elsewhere = base_ + "/elsewhere";
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"directory is a link", [&] {
             ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
             ASSERT_EQ(symlink(elsewhere.c_str(), config_.dir.c_str()), 0);
         }},
        {"directory of another user", [&] {
             ASSERT_EQ(mkdir(config_.dir.c_str(), 0700), 0);
             ASSERT_EQ(chown(config_.dir.c_str(), kOtherUid, kOtherUid), 0);
         }},
        {"request FIFO is a regular file", [&] {
             ASSERT_EQ(mkdir(config_.dir.c_str(), 0700), 0);
             const int fd = open(req.c_str(), O_CREAT | O_WRONLY, 0600);
             ASSERT_GE(fd, 0);
             close(fd);
         }},
        {"request FIFO is a link to a FIFO", [&] {
             ASSERT_EQ(mkdir(config_.dir.c_str(), 0700), 0);
             ASSERT_EQ(mkfifo(elsewhere.c_str(), 0600), 0);
             ASSERT_EQ(symlink(elsewhere.c_str(), req.c_str()), 0);
         }},
        {"request FIFO of another user", [&] {
             ASSERT_EQ(mkdir(config_.dir.c_str(), 0700), 0);
             ASSERT_EQ(mkfifo(req.c_str(), 0600), 0);
             ASSERT_EQ(chown(req.c_str(), kOtherUid, kOtherUid), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty state, so what one case arranged cannot affect the next.
        std::filesystem::remove_all(config_.dir);
        std::filesystem::remove_all(elsewhere);
        c.arrange();
        EXPECT_EQ(popup::checkPipFile(config_), -1);
        // The client reports it as a channel failure and sends nothing.
        UtilForUI ui(config_);
        // After the refusal, the client call fails as E_T_POPUP_IO.
        EXPECT_EQ(ui.showTipsForGeneral(popup::MSG_CHANGE_OK), tok::E_T_POPUP_IO);
    }
}
