// SPDX-License-Identifier: Apache-2.0
// Utility layer, pop-up channel: the per-user channel directory, its FIFOs
// and the pop-up program's running lock (see popup_paths.h).
#include "utility/popup/popup_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "tok_settings.h"
#include "utility/base/LibraryLifetime.h"
#include "utility/popup/popup_protocol.h"

namespace popup {

namespace {

// The process-wide configuration is made on first use, so a library's
// load-time initialiser may read or set it before this file's own statics
// would have been constructed; it is kept until the library is unloaded,
// so calls from a host's exit handler still find it.
struct ConfigState {
    std::mutex mutex;
    bool set = false;
    PopupConfig config;
};

ConfigState& configState()
{
    static ConfigState* const state = keptUntilUnload(new ConfigState);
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

/// Fails with err, describing the refused path in *refusal when given.
int refuse(std::string* refusal, const std::string& path, mode_t expectedType, int err)
{
    if (refusal) *refusal = describeRefusal(path, expectedType, err);
    errno = err;
    return -1;
}

const char* kindOf(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR: return "a directory";
    case S_IFREG: return "a regular file";
    case S_IFIFO: return "a FIFO";
    case S_IFLNK: return "a symbolic link";
    case S_IFSOCK: return "a socket";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    default: return "an unknown kind of file";
    }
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

int openChannelDir(const std::string& dir, bool create, std::string* refusal)
{
    if (dir.empty()) return refuse(refusal, dir, S_IFDIR, EINVAL);
    if (create && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return refuse(refusal, dir, S_IFDIR, errno);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return refuse(refusal, dir, S_IFDIR, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !ownedByUs(st) ||
        ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)) {
        ::close(fd);
        return refuse(refusal, dir, S_IFDIR, EPERM);
    }
    return fd;
}

std::string describeRefusal(const std::string& path, mode_t expectedType, int err)
{
    std::string reason;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        reason = std::strerror(err);
    } else if ((st.st_mode & S_IFMT) != (expectedType & S_IFMT)) {
        reason = std::string("it is ") + kindOf(st.st_mode);
        if (!S_ISLNK(st.st_mode)) reason += std::string(", not ") + kindOf(expectedType);
    } else if (!ownedByUs(st)) {
        reason = "it belongs to user " + std::to_string(st.st_uid) + ", not to user " +
                 std::to_string(::geteuid());
    } else if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        reason = std::string("it is open to other users (mode ") + mode + ")";
    } else {
        reason = std::strerror(err);
    }
    return "refused " + path + ": " + reason;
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
int openRunningLock(const std::string& dir, bool create, std::string* refusal = nullptr)
{
    const int dirFd = openChannelDir(dir, create, refusal);
    if (dirFd < 0) return -1;
    const int fd = ::openat(dirFd, tok::settings::kPopupLockName,
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int openError = errno;
    ::close(dirFd);
    if (fd < 0) return refuse(refusal, popupRunningLockPath(dir), S_IFREG, openError);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ownedByUs(st)) {
        ::close(fd);
        return refuse(refusal, popupRunningLockPath(dir), S_IFREG, EPERM);
    }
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

bool PopupInstanceLock::acquire(const std::string& dir, std::string* refusal)
{
    release();
    if (refusal) refusal->clear();
    const int fd = openRunningLock(dir, true, refusal);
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
