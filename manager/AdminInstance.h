// SPDX-License-Identifier: Apache-2.0
// Manager tool: one running instance per user, and the refresh file by
// which a second start asks it to show itself. Both live in the user's
// private pop-up channel directory: the running instance holds an flock on
// its lock file; a second start makes the refresh file (never following a
// link, never truncating), and the running instance's watcher removes it
// and refreshes, but only when it is a regular file of ours.
#pragma once

#include <string>

namespace admin {

/// The channel directory of the calling user, made (0700) when missing;
/// empty when it is refused (a link, not ours), with the refused path and
/// why in *refusal when given (popup::describeRefusal).
std::string instanceDirectory(std::string* refusal = nullptr);

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock() { release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    /// Takes the lock without waiting: false when another instance holds it
    /// or the lock file is refused. A refusal is described in *refusal when
    /// given; it stays empty when another instance holds the lock.
    bool acquire(const std::string& dir, std::string* refusal = nullptr);
    void release();
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

std::string refreshFilePath(const std::string& dir);
/// Makes the refresh file (0600) if missing, leaving any content alone;
/// when it is refused, false with the path and why in *refusal when given.
bool touchRefreshFile(const std::string& dir, std::string* refusal = nullptr);
/// True when the refresh file is there as a regular file of ours.
bool refreshFilePresent(const std::string& dir);
/// Removes the refresh file when it is a regular file of ours; true when it
/// was removed.
bool takeRefreshFile(const std::string& dir);

/// Ends a process with SIGKILL through kill(2); true when the signal went.
bool terminateProcess(long long pid);

}  // namespace admin
