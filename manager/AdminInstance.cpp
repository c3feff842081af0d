// SPDX-License-Identifier: Apache-2.0
// Manager tool: single instance and the refresh file.
#include "manager/AdminInstance.h"

#include "tok_settings.h"
#include "token/popup/popup_paths.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace admin {

namespace {

// A regular file whose owner is the effective uid.
bool regularAndOurs(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); }

/// Opens (creating 0600) a file of the directory without following links;
/// -1 unless it is a regular file of ours, described in *refusal when given.
int openOwnFile(const std::string& path, int flags, std::string* refusal)
{
    // O_NOFOLLOW makes the open fail when the final component is a link, O_NONBLOCK keeps it from
    // hanging on a FIFO, and the absence of O_TRUNC keeps any content; 0600 applies only when the
    // file is created.
    const int fd = ::open(path.c_str(), flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    // errno is saved at once, because the fstat and close below can change it.
    int err = errno;
    struct stat st {};
    // The type and owner are checked with fstat on the opened descriptor, so the file checked is
    // the one opened, not whatever the path names later.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && regularAndOurs(st)) return fd;
    if (fd >= 0) {
        ::close(fd);
        // A file that opened but is not a regular file of ours is reported as EPERM.
        err = EPERM;
    }
    if (refusal) *refusal = popup::describeRefusal(path, S_IFREG, err);
    return -1;
}

}  // namespace

std::string instanceDirectory(std::string* refusal)
{
    const std::string dir = popup::popupDirectory();
    // openChannelDir makes and checks the directory; its descriptor is only needed for that check
    // and is closed at once.
    const int fd = popup::openChannelDir(dir, true, refusal);
    if (fd < 0) return std::string();
    ::close(fd);
    return dir;
}

bool InstanceLock::acquire(const std::string& dir, std::string* refusal)
{
    // Any lock already held is dropped first, so a failed acquire leaves nothing held.
    release();
    if (refusal) refusal->clear();
    if (dir.empty()) return false;
    const int fd = openOwnFile(dir + "/" + tok::settings::kAdminLockName, O_RDWR, refusal);
    if (fd < 0) return false;
    int rc;
    do {
        // LOCK_NB fails at once when another instance holds the lock; the call is retried only
        // when a signal interrupts it.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    // The descriptor stays open for as long as the lock is to be held.
    m_fd = fd;
    return true;
}

void InstanceLock::release()
{
    if (m_fd < 0) return;
    ::close(m_fd);  // the lock goes with the last descriptor
    m_fd = -1;
}

std::string refreshFilePath(const std::string& dir)
{
    return dir + "/" + tok::settings::kAdminRefreshName;
}

bool touchRefreshFile(const std::string& dir, std::string* refusal)
{
    if (dir.empty()) return false;
    const int fd = openOwnFile(refreshFilePath(dir), O_WRONLY, refusal);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool refreshFilePresent(const std::string& dir)
{
    struct stat st {};
    // lstat, not stat, so a link at that path counts as absent rather than as the file it points
    // to.
    return !dir.empty() && ::lstat(refreshFilePath(dir).c_str(), &st) == 0 && regularAndOurs(st);
}

bool takeRefreshFile(const std::string& dir)
{
    return refreshFilePresent(dir) && ::unlink(refreshFilePath(dir).c_str()) == 0;
}

bool terminateProcess(long long pid)
{
    // A value that changes when narrowed to pid_t is refused too: with a 32-bit pid_t, 4294967301
    // would otherwise become 5.
    if (pid <= 0 || static_cast<pid_t>(pid) != pid) return false;  // never a group or everyone
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

}  // namespace admin
