// SPDX-License-Identifier: Apache-2.0
// Utility layer: the token lock, an exclusive flock on a shared file that
// keeps the processes using our libraries from interleaving card commands.
//
// The kernel drops the lock when its holder dies. Inside one process the lock
// belongs to one thread at a time: other threads wait for it as other
// processes do, and the holding thread may take it again (nested holds are
// counted; the file lock is released when the outermost one ends). A forked
// child opens the file again: an inherited descriptor would share the
// parent's lock instead of waiting for it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

#include "utility/base/Singleton.h"

class RobustFileLock : public Singleton<RobustFileLock> {
public:
    /// Opens the configured token lock file.
    RobustFileLock();
    /// Opens the lock file at path (used by tests and tools).
    explicit RobustFileLock(const std::string& path);
    ~RobustFileLock() override;

    /// Blocks until this thread holds the lock (no other thread of this
    /// process and no other process does). False when the lock file could
    /// not be opened or flock failed: the lock is then not held.
    bool lock();
    /// Gives up one hold of this thread; the lock is released with the last.
    bool unlock();
    /// Whether the lock file is open.
    bool isOpen() const { return fd_ >= 0; }

private:
    void reopenAfterFork();

    std::string path_;
    int fd_;
    pid_t owner_;
    std::thread::id holder_;  ///< the thread holding the lock while depth_ > 0
    unsigned int depth_;
    std::mutex mutex_;
    std::condition_variable released_;
};

/// Holds the token lock for a scope.
class LockGuard {
public:
    LockGuard();
    explicit LockGuard(RobustFileLock& lock);
    virtual ~LockGuard();
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

    /// True when the guard really holds the lock.
    bool locked() const { return locked_; }

private:
    RobustFileLock& lock_;
    bool locked_;
};
