// SPDX-License-Identifier: Apache-2.0
// Utility layer, pop-up channel: the per-user channel directory, its FIFOs
// and the pop-up program's running lock (see popup_paths.h).
#include "utility/popup/popup_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "tok_settings.h"
#include "utility/popup/popup_protocol.h"

namespace popup {

namespace {

// The process-wide configuration is made on first use, so a library's
// load-time initialiser may read or set it before this file's own statics
// would have been constructed; it is never destroyed, so calls from a host's
// exit handler still find it.
struct ConfigState {
    std::mutex mutex;
    bool set = false;
    PopupConfig config;
};

ConfigState& configState()
{
    static ConfigState* const state = new ConfigState;
    return *state;
}

bool ownedByUs(const struct stat& st) { return st.st_uid == ::geteuid(); }

int closeAndFail(int fd, int err)
{
    ::close(fd);
    errno = err;
    return -1;
}

int fcntlRetrying(int fd, int command, struct flock* lock)
{
    int rc;
    do {
        rc = ::fcntl(fd, command, lock);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

struct flock wholeFileLock(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however long the file grows
    lock.l_pid = 0;  // required by the open-file-description commands
    return lock;
}

}  // namespace

PopupConfig PopupConfig::standard()
{
    PopupConfig c;
    c.dir = popupDirectory();
    c.programPath = std::string(tok::settings::kInstallDir) + "/" + PROGRAM_NAME;
    c.openWaitMs = tok::settings::kPopupOpenWaitMs;
    return c;
}

PopupConfig popupConfig()
{
    ConfigState& state = configState();
    std::lock_guard<std::mutex> hold(state.mutex);
    if (!state.set) {
        state.config = PopupConfig::standard();
        state.set = true;
    }
    return state.config;
}

void setPopupConfig(const PopupConfig& config)
{
    ConfigState& state = configState();
    std::lock_guard<std::mutex> hold(state.mutex);
    state.config = config;
    state.set = true;
}

std::string popupDirectoryFor(const char* xdgRuntimeDir, uid_t uid)
{
    struct stat st {};
    if (xdgRuntimeDir && xdgRuntimeDir[0] == '/' && ::lstat(xdgRuntimeDir, &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_uid == uid) {
        std::string base(xdgRuntimeDir);
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        return base + "/" + tok::settings::kPopupDirName;
    }
    return std::string("/tmp/") + tok::settings::kPopupDirName + "-" + std::to_string(uid);
}

std::string popupDirectory()
{
    // secure_getenv: a set-id host gets the /tmp directory, never one that
    // its caller's environment chose.
    return popupDirectoryFor(::secure_getenv("XDG_RUNTIME_DIR"), ::geteuid());
}

std::string popupRunningLockPath(const std::string& dir)
{
    return dir + "/" + tok::settings::kPopupLockName;
}

int openChannelDir(const std::string& dir, bool create)
{
    if (dir.empty()) {
        errno = EINVAL;
        return -1;
    }
    if (create && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !ownedByUs(st))
        return closeAndFail(fd, EPERM);
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) return closeAndFail(fd, EPERM);
    return fd;
}

int ensureFifo(int dirFd, const char* name)
{
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return -1;
        // Standard error: the host application's standard output is its own.
        std::fputs("Create the fifo pipe.\n", stderr);
        if (::mkfifoat(dirFd, name, 0600) != 0 && errno != EEXIST) return -1;
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    }
    if (!S_ISFIFO(st.st_mode) || !ownedByUs(st)) {
        errno = EPERM;
        return -1;
    }
    if ((st.st_mode & 077) != 0 && ::fchmodat(dirFd, name, 0600, 0) != 0) return -1;
    return 0;
}

int openFifo(int dirFd, const char* name, int flags)
{
    int fd;
    do {
        fd = ::openat(dirFd, name, flags | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || !ownedByUs(st))
        return closeAndFail(fd, EPERM);
    return fd;
}

int checkPipFile(const PopupConfig& config)
{
    const int dirFd = openChannelDir(config.dir, true);
    if (dirFd < 0) return -1;
    const int rc = (ensureFifo(dirFd, REQUEST_FIFO_NAME) == 0 &&
                    ensureFifo(dirFd, REPLY_FIFO_NAME) == 0) ? 0 : -1;
    ::close(dirFd);
    return rc;
}

int checkPipFile() { return checkPipFile(popupConfig()); }

namespace {

/// Opens (creating) the running-lock file of a channel directory.
int openRunningLock(const std::string& dir, bool create)
{
    const int dirFd = openChannelDir(dir, create);
    if (dirFd < 0) return -1;
    const int fd = ::openat(dirFd, tok::settings::kPopupLockName,
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dirFd);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ownedByUs(st))
        return closeAndFail(fd, EPERM);
    return fd;
}

}  // namespace

// The running lock is an open-file-description record lock on the whole
// file: it belongs to the program's descriptor, ends with the process, and
// can be asked about (F_OFD_GETLK) without being taken, so probes never
// collide with each other or with a starting program.
bool isPopupRunning(const std::string& dir)
{
    const int fd = openRunningLock(dir, false);
    if (fd < 0) return false;
    struct flock query = wholeFileLock(F_WRLCK);
    const bool running = fcntlRetrying(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
    ::close(fd);
    return running;
}

bool PopupInstanceLock::acquire(const std::string& dir)
{
    release();
    const int fd = openRunningLock(dir, true);
    if (fd < 0) return false;
    struct flock take = wholeFileLock(F_WRLCK);
    if (fcntlRetrying(fd, F_OFD_SETLK, &take) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void PopupInstanceLock::release()
{
    if (fd_ < 0) return;
    struct flock drop = wholeFileLock(F_UNLCK);
    fcntlRetrying(fd_, F_OFD_SETLK, &drop);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace popup
