// SPDX-License-Identifier: Apache-2.0
#include "utility/base/RobustFileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tok_settings.h"

namespace {

int openLockFile(const std::string& path)
{
    // O_NONBLOCK: anyone may plant a FIFO or a device at the shared path,
    // and a plain open of those waits (for a writer, for a device) for ever.
    const int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0666);
    // A lock file made by another user may not be writable for us: flock
    // needs no write access, so read access is enough.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = ::open(path.c_str(), O_RDONLY | flags);
    if (fd < 0) return -1;

    struct stat st {};
    const int fl = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fl < 0 ||
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int flockRetrying(int fd, int operation)
{
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

}  // namespace

RobustFileLock::RobustFileLock() : RobustFileLock(tok::settings::kLockPath) {}

RobustFileLock::RobustFileLock(const std::string& path)
    : path_(path), fd_(openLockFile(path)), owner_(::getpid()), depth_(0)
{
}

void RobustFileLock::reopenAfterFork()
{
    if (owner_ == ::getpid()) return;
    // Closing our copy leaves the parent's lock alone: it is released only
    // when every descriptor of the open file description is closed. The
    // thread that held it in the parent does not exist here.
    if (fd_ >= 0) ::close(fd_);
    fd_ = openLockFile(path_);
    owner_ = ::getpid();
    holder_ = std::thread::id();
    depth_ = 0;
}

RobustFileLock::~RobustFileLock()
{
    if (fd_ < 0) return;
    // A forked child must not release the lock its parent holds.
    if (depth_ != 0 && owner_ == ::getpid()) flockRetrying(fd_, LOCK_UN);
    ::close(fd_);
}

bool RobustFileLock::lock()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(mutex_);
    reopenAfterFork();
    if (fd_ < 0) return false;
    if (depth_ != 0 && holder_ == self) {
        ++depth_;
        return true;
    }
    released_.wait(hold, [this] { return depth_ == 0 || owner_ != ::getpid(); });
    reopenAfterFork();
    if (fd_ < 0) return false;
    // Claimed for this thread before the wait for other processes, which
    // runs without the mutex so that nothing else of ours blocks on it.
    holder_ = self;
    depth_ = 1;
    const int fd = fd_;
    hold.unlock();
    const bool locked = flockRetrying(fd, LOCK_EX) == 0;
    hold.lock();
    if (!locked) {
        depth_ = 0;
        holder_ = std::thread::id();
        released_.notify_one();
    }
    return locked;
}

bool RobustFileLock::unlock()
{
    std::lock_guard<std::mutex> hold(mutex_);
    reopenAfterFork();
    if (fd_ < 0 || depth_ == 0 || holder_ != std::this_thread::get_id()) return false;
    if (--depth_ != 0) return true;
    holder_ = std::thread::id();
    const bool unlocked = flockRetrying(fd_, LOCK_UN) == 0;
    released_.notify_one();
    return unlocked;
}

LockGuard::LockGuard() : LockGuard(*RobustFileLock::getInstance()) {}

LockGuard::LockGuard(RobustFileLock& lock) : lock_(lock), locked_(lock.lock()) {}

LockGuard::~LockGuard()
{
    if (locked_) lock_.unlock();
}
