// SPDX-License-Identifier: Apache-2.0
// Token layer, pop-up channel: starting tokprompt (popup_launch.h).
//
// Double fork: the intermediate child makes a new session and exits at once,
// so the program is no child of the host (no zombie, nothing for the host's
// wait calls) and no terminal signal reaches it. Between fork and exec only
// async-signal-safe calls are made; everything else is prepared before.
//
// The forks are _Fork, which runs no fork handlers: the start happens inside
// calls of the libraries, and a handler of the host or of tokp11 may wait for
// a lock that the calling thread holds. posix_spawn runs none either, but the
// program would then be the host's child.
#include "token/popup/popup_launch.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace popup {

namespace {

bool displayAvailable()
{
    const char* display = ::secure_getenv("DISPLAY");
    return display && display[0] != '\0';
}

void closeDescriptorsFrom(int first, int keep, int maxFd)
{
    if (keep >= first) {
        if (keep > first && ::close_range(first, keep - 1, 0) != 0)
            for (int fd = first; fd < keep; ++fd) ::close(fd);
        first = keep + 1;
    }
    if (::close_range(first, ~0U, 0) != 0)
        for (int fd = first; fd < maxFd; ++fd) ::close(fd);
}

/// The grandchild: streams to /dev/null, nothing else of the host open,
/// default signal handling, then the program. Reports a failed exec on
/// errPipe. Never returns.
[[noreturn]] void execProgram(const char* path, char* const argv[], int errPipe, int maxFd)
{
    const int nul = ::open("/dev/null", O_RDWR);
    if (nul >= 0) {
        ::dup2(nul, 0);
        ::dup2(nul, 1);
        ::dup2(nul, 2);
        if (nul > 2) ::close(nul);
    }
    closeDescriptorsFrom(3, errPipe, maxFd);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path, argv, environ);
    const int err = errno;
    while (::write(errPipe, &err, sizeof(err)) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

int maxDescriptor()
{
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY ||
        rl.rlim_cur > 65536)
        return 65536;
    return static_cast<int>(rl.rlim_cur);
}

/// Moves fd above the standard streams (a host running without them, as
/// daemons do, gets 0..2 for new descriptors, which the program's streams
/// then replace). False, fd closed, when that fails.
bool aboveStandardStreams(int& fd)
{
    if (fd > 2) return true;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    fd = moved;
    return moved >= 0;
}

/// The close-on-exec pipe on which the grandchild reports a failed exec;
/// both ends above 2.
bool execErrorPipe(int fds[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    const bool readOk = aboveStandardStreams(fds[0]);
    const bool writeOk = aboveStandardStreams(fds[1]);
    if (readOk && writeOk) return true;
    if (readOk) ::close(fds[0]);
    if (writeOk) ::close(fds[1]);
    return false;
}

/// Waits for the intermediate child and reads the exec result: end-of-file
/// (the close-on-exec end went away) means the program runs.
StartResult collect(pid_t child, int readEnd)
{
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // A host that ignores SIGCHLD has its children reaped for it (ECHILD).
    const bool forkedOn = waited < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
    int err = 0;
    ssize_t n;
    do {
        n = ::read(readEnd, &err, sizeof(err));
    } while (n < 0 && errno == EINTR);
    ::close(readEnd);
    return forkedOn && n == 0 ? StartResult::Started : StartResult::Failed;
}

}  // namespace

StartResult startPopupProgram(const PopupConfig& config)
{
    if (config.requireDisplay && !displayAvailable()) return StartResult::NoDisplay;
    const std::string& path = config.programPath;
    if (path.empty() || path[0] != '/' || ::access(path.c_str(), X_OK) != 0)
        return StartResult::NoProgram;

    int fds[2];
    if (!execErrorPipe(fds)) return StartResult::Failed;
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const int maxFd = maxDescriptor();

    const pid_t child = ::_Fork();
    if (child == 0) {
        ::close(fds[0]);
        ::setsid();
        const pid_t grandchild = ::_Fork();
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        execProgram(argv[0], argv, fds[1], maxFd);
    }
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        return StartResult::Failed;
    }
    return collect(child, fds[0]);
}

}  // namespace popup

popup::StartResult checkdll_load(const popup::PopupConfig& config)
{
    if (popup::isPopupRunning(config.dir)) return popup::StartResult::AlreadyRunning;
    return popup::startPopupProgram(config);
}

popup::StartResult checkdll_load() { return checkdll_load(popup::popupConfig()); }
