// SPDX-License-Identifier: Apache-2.0
// The token lock across real processes, nested holders, and lock files that
// must be refused.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "utility/base/RobustFileLock.h"

namespace {

// Each test gets its own mkdtemp directory with path_ as the lock file inside it; helpers fork
// children so the lock can be probed from a separate process.
class LockFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/toklock-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/lock";
    }
    void TearDown() override
    {
        // A name may be a file, link, FIFO or directory, so both unlink and rmdir are tried and
        // whichever does not apply just fails.
        for (const char* name : {"/lock", "/link", "/sub"}) {
            std::string p = dir_ + name;
            unlink(p.c_str());
            rmdir(p.c_str());
        }
        rmdir(dir_.c_str());
    }

    // Runs fn in a child process and returns its exit status.
    template <typename Fn>
    static int inChild(Fn fn)
    {
        pid_t pid = fork();
        // _exit skips exit handlers and the test framework's cleanup in the child; the callable's
        // result becomes the exit status.
        if (pid == 0) _exit(fn());
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal yields -1, which no caller treats as success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Whether another process would have to wait for the lock at path.
    bool heldElsewhere() const
    {
        const std::string path = path_;
        return inChild([&] {
                   int fd = open(path.c_str(), O_RDONLY);
                   if (fd < 0) return 2;
                   // A fresh open in another process gets its own file description, so a
                   // non-blocking flock fails with EWOULDBLOCK while a hold exists; only that
                   // result, status 1, counts as held, while 0, 2 and 3 mean free, unopenable or
                   // another error.
                   if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
                   return errno == EWOULDBLOCK ? 1 : 3;
               }) == 1;
    }

    static bool readable(int fd, int timeoutMs)
    {
        pollfd p{fd, POLLIN, 0};
        // True only when the descriptor becomes readable within timeoutMs; a timeout or poll error
        // gives false.
        return poll(&p, 1, timeoutMs) == 1;
    }

    std::string dir_;
    std::string path_;
};

}  // namespace

// While the parent holds `lock`, a forked child runs childLock(); the child
// must get the lock only after the parent lets go.
static void expectChildWaitsForTheHolder(RobustFileLock& lock, const std::function<bool()>& childLock,
                                         const char* failure)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // The guard lives on the heap so reset() below can end the hold at a chosen moment, after the
    // child has been seen waiting.
    auto guard = std::make_unique<LockGuard>(lock);
    ASSERT_TRUE(guard->locked());
    pid_t pid = fork();
    if (pid == 0) {
        char c = childLock() ? 'L' : 'F';
        (void)!write(pipeFds[1], &c, 1);
        _exit(0);
    }
    pollfd p{pipeFds[0], POLLIN, 0};
    // For 300 ms nothing may arrive: the child must still be blocked in childLock().
    EXPECT_EQ(poll(&p, 1, 300), 0) << failure;
    guard.reset();
    // Once released, the child has 10 seconds to report; 'F' would mean its lock call gave up
    // instead of waiting.
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    char c = 0;
    ASSERT_EQ(read(pipeFds[0], &c, 1), 1);
    EXPECT_EQ(c, 'L');
    waitpid(pid, nullptr, 0);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST_F(LockFileTest, SecondProcessWaitsForTheHolder)
{
    RobustFileLock lock(path_);
    ASSERT_TRUE(lock.isOpen());
    const std::string path = path_;
    expectChildWaitsForTheHolder(
        lock, [&] { return RobustFileLock(path).lock(); }, "the child took a held lock");
}

TEST_F(LockFileTest, AForkedChildWaitsForItsParent)
{
    // The child inherits the lock object, descriptor included; it must still
    // wait for the parent's hold instead of sharing it.
    RobustFileLock lock(path_);
    // The child calls lock() on the very object it inherited through fork instead of opening the
    // path again.
    expectChildWaitsForTheHolder(
        lock, [&] { return lock.lock(); }, "the child shared its parent's lock");
}

TEST_F(LockFileTest, AKilledHolderReleasesTheLock)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        RobustFileLock own(path_);
        LockGuard guard(own);
        char c = guard.locked() ? 'L' : 'F';
        (void)!write(pipeFds[1], &c, 1);
        // Keeps the child alive, still holding the lock, until SIGKILL arrives.
        for (;;) pause();
    }
    char c = 0;
    ASSERT_TRUE(readable(pipeFds[0], 10000));
    ASSERT_EQ(read(pipeFds[0], &c, 1), 1);
    ASSERT_EQ(c, 'L');
    EXPECT_TRUE(heldElsewhere());

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // The child never unlocked; its hold must vanish with the process, so the parent can then take
    // the lock itself.
    EXPECT_FALSE(heldElsewhere());
    RobustFileLock lock(path_);
    LockGuard guard(lock);
    EXPECT_TRUE(guard.locked());
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST_F(LockFileTest, NestedGuardsKeepTheLockUntilTheOutermostEnds)
{
    RobustFileLock lock(path_);
    {
        LockGuard outer(lock);
        ASSERT_TRUE(outer.locked());
        {
            LockGuard inner(lock);
            EXPECT_TRUE(inner.locked());
        }
        // The inner guard's end must leave the lock held, as seen from a child process.
        EXPECT_TRUE(heldElsewhere()) << "the inner guard released the outer guard's lock";
    }
    EXPECT_FALSE(heldElsewhere());
    // With every guard gone there is no hold left to release, so unlock() reports false.
    EXPECT_FALSE(lock.unlock()) << "unlock without a hold";
}

TEST_F(LockFileTest, AnotherThreadWaitsForTheHolder)
{
    RobustFileLock lock(path_);
    auto guard = std::make_unique<LockGuard>(lock);
    ASSERT_TRUE(guard->locked());
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    std::thread other([&] {
        LockGuard theirs(lock);
        char c = theirs.locked() ? 'L' : 'F';
        (void)!write(pipeFds[1], &c, 1);
    });
    // The other thread shares this lock object yet must stay blocked for 300 ms while this
    // thread's guard holds it.
    EXPECT_FALSE(readable(pipeFds[0], 300)) << "a second thread took the lock while it was held";
    guard.reset();
    ASSERT_TRUE(readable(pipeFds[0], 10000));
    char c = 0;
    ASSERT_EQ(read(pipeFds[0], &c, 1), 1);
    EXPECT_EQ(c, 'L');
    other.join();
    EXPECT_FALSE(heldElsewhere());
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST_F(LockFileTest, OnlyTheHoldingThreadReleases)
{
    RobustFileLock lock(path_);
    LockGuard guard(lock);
    ASSERT_TRUE(guard.locked());
    // Starts true so only an explicit false from the other thread's unlock() passes.
    bool released = true;
    std::thread other([&] { released = lock.unlock(); });
    other.join();
    EXPECT_FALSE(released);
    EXPECT_TRUE(heldElsewhere());
}

TEST_F(LockFileTest, UnusableLockFilesAreRefused)
{
    struct Case {
        const char* what;
        std::string path;
    };
    // The link points at path_, which does not exist yet, so following it would create the lock
    // file.
    ASSERT_EQ(symlink(path_.c_str(), (dir_ + "/link").c_str()), 0);
    ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
    const Case cases[] = {
        {"symbolic link", dir_ + "/link"},
        {"directory", dir_ + "/sub"},
        {"missing directory", dir_ + "/nowhere/lock"},
    };
    for (const auto& c : cases) {
        RobustFileLock lock(c.path);
        EXPECT_FALSE(lock.isOpen()) << c.what;
        EXPECT_FALSE(lock.lock()) << c.what;
        LockGuard guard(lock);
        EXPECT_FALSE(guard.locked()) << c.what;
    }
    struct stat st {};
    // lstat fails only if path_ still does not exist, showing the link was not followed to create
    // its target.
    EXPECT_NE(lstat(path_.c_str(), &st), 0) << "the link target must not be created";
}

TEST_F(LockFileTest, AReadOnlyLockFileStillLocks)
{
    // A lock file created by another user: we may read it but not write it.
    int fd = open(path_.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    // mkdtemp made the directory 0700; 0755 lets the unprivileged user below reach the 0444 file.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(path_.c_str(), 0444), 0);

    const std::string path = path_;
    int status = inChild([&] {
        // As root, the child switches to user 65534 so write permission is really denied; status 2
        // means the switch failed, 3 that the file is still writable and the case proves nothing.
        if (getuid() == 0 && setuid(65534) != 0) return 2;
        if (access(path.c_str(), W_OK) == 0) return 3;
        RobustFileLock lock(path);
        LockGuard guard(lock);
        return guard.locked() ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(LockFileTest, ForeignFifoOrDeviceAtThePathIsRefusedWithoutWaiting)
{
    // Another user's FIFO that we may read but not write: a blocking open
    // would wait for a writer that never comes. The parent bounds the wait
    // only to report a hang instead of hanging itself.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(path_.c_str(), 0444), 0);
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {{"read-only FIFO", path_}, {"device", "/dev/null"}};
    for (const auto& c : cases) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const std::string path = c.path;
        pid_t pid = fork();
        if (pid == 0) {
            // Drops root the same way so the FIFO cannot be opened for writing.
            if (getuid() == 0 && setuid(65534) != 0) _exit(2);
            RobustFileLock lock(path);
            // 'O' if the path opened or could be locked, 'R' only when both are refused.
            char r = lock.isOpen() || lock.lock() ? 'O' : 'R';
            (void)!write(pipeFds[1], &r, 1);
            _exit(0);
        }
        char r = 0;
        const bool answered = readable(pipeFds[0], 30000);
        EXPECT_TRUE(answered) << c.what << ": the lock hangs on open";
        if (answered) {
            EXPECT_EQ(read(pipeFds[0], &r, 1), 1);
        }
        // Without an answer r stays 0, so a hang also fails this check.
        EXPECT_EQ(r, 'R') << c.what;
        // The child may still be stuck in open, so it is killed before being reaped.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
}
