// SPDX-License-Identifier: Apache-2.0
// Utility layer: the token lock, an exclusive flock on a shared file that
// keeps the processes using our libraries from interleaving card commands.
//
// The kernel drops the lock when its holder dies. Inside one process the lock
// is counted: nested holders share it, and it is released when the outermost
// holder lets go. A forked child opens the file again: an inherited
// descriptor would share the parent's lock instead of waiting for it.
#pragma once

#include <mutex>
#include <string>
#include <sys/types.h>

#include "utility/base/Singleton.h"

class RobustFileLock : public Singleton<RobustFileLock> {
public:
    /// Opens the configured token lock file.
    RobustFileLock();
    /// Opens the lock file at path (used by tests and tools).
    explicit RobustFileLock(const std::string& path);
    ~RobustFileLock() override;

    /// Blocks until this process holds the lock. False when the lock file
    /// could not be opened or flock failed: the lock is then not held.
    bool lock();
    /// Gives up one hold; the file lock is released with the last one.
    bool unlock();
    /// Whether the lock file is open.
    bool isOpen() const { return fd_ >= 0; }

private:
    void reopenAfterFork();

    std::string path_;
    int fd_;
    pid_t owner_;
    unsigned int depth_;
    std::mutex mutex_;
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
