// SPDX-License-Identifier: Apache-2.0
// Token layer, pop-up channel: starting tokprompt (popup_launch.h).
//
// Double fork: the intermediate child makes a new session, starts the
// program in a child of its own and ends, so the program is no child of the
// host (no zombie, nothing for the host's wait calls) and no terminal signal
// reaches it. The intermediate child learns whether the exec worked from a
// close-on-exec pipe that it makes itself: it has a single thread, so no
// other process can hold that pipe open. It passes the result to the host
// as one word, which the host reads once the intermediate child has ended;
// the host never waits for the end of a pipe that a child forked by another
// of its threads might hold.
//
// The first fork is _Fork, which runs no fork handlers: the start happens
// inside calls of the libraries (and in their load routine, under the
// dynamic loader's lock), and a handler of the host or of tokp11 may wait for
// a lock the calling thread holds. After it, the children make direct
// system calls only (raw_syscall.h); everything else is prepared before.
// posix_spawn runs no handlers either, but the program would then be the
// host's child.
#include "token/popup/popup_launch.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "token/popup/raw_syscall.h"

extern char** environ;

namespace popup {

namespace {

using namespace popup::raw;

bool displayAvailable()
{
    const char* display = ::secure_getenv("DISPLAY");
    return display && display[0] != '\0';
}

/// What the program start needs after the fork, made before it.
struct Launch {
    const char* path;
    char* const* argv;
    char* const* envp;
    int maxFd;       ///< descriptor bound for kernels without close_range
    int resultPipe;  ///< write end: the intermediate child's report to the host
};

/// Closes every descriptor from first on except keep.
void closeDescriptorsFrom(int first, int keep, int maxFd)
{
    for (int fd = first; fd < keep; ++fd) rawClose(fd);
    if (keep >= first) first = keep + 1;
    if (rawCloseFrom(first) != 0)
        for (int fd = first; fd < maxFd; ++fd) rawClose(fd);
}

/// Moves fd above the standard streams (a host running without them, as
/// daemons do, gets 0..2 for new descriptors, which the program's streams
/// then replace). Negative, fd closed, when that fails.
int aboveStandardStreams(int fd)
{
    if (fd > 2) return fd;
    const int moved = rawDupAbove(fd, 3);
    rawClose(fd);
    return moved;
}

/// The grandchild: streams to /dev/null, nothing else of the host open,
/// default signal handling, then the program. Reports a failed exec on
/// errPipe. Never returns.
[[noreturn]] void execProgram(const Launch& launch, int errPipe)
{
    const int nul = rawOpen("/dev/null", O_RDWR);
    if (nul >= 0) {
        for (int fd = 0; fd <= 2; ++fd)
            if (nul != fd) rawDup3(nul, fd);
        if (nul > 2) rawClose(nul);
    }
    closeDescriptorsFrom(3, errPipe, launch.maxFd);
    for (int sig = 1; sig < NSIG; ++sig) rawSignalDefault(sig);
    rawUnblockAllSignals();
    const int err = -rawExecve(launch.path, launch.argv, launch.envp);
    while (rawWrite(errPipe, &err, sizeof(err)) == -EINTR) {
    }
    rawExit(127);
}

/// The intermediate child: a session of its own, the program started in a
/// child, the exec result (0, or the errno of the failure) written to the
/// host. Never returns.
[[noreturn]] void startDetached(const Launch& launch)
{
    rawSetsid();
    int result = EIO;
    int fds[2];
    if (rawPipe(fds) == 0) {
        const int readEnd = aboveStandardStreams(fds[0]);
        const int writeEnd = aboveStandardStreams(fds[1]);
        if (readEnd >= 0 && writeEnd >= 0) {
            const int child = rawFork();
            if (child == 0) {
                rawClose(readEnd);
                execProgram(launch, writeEnd);
            }
            rawClose(writeEnd);
            int err = 0;
            long n;
            while ((n = rawRead(readEnd, &err, sizeof(err))) == -EINTR) {
            }
            // End-of-file: the close-on-exec end went away, the program runs.
            if (child < 0)
                result = -child;
            else if (n == 0)
                result = 0;
            else if (n == static_cast<long>(sizeof(err)))
                result = err;
        }
    }
    while (rawWrite(launch.resultPipe, &result, sizeof(result)) == -EINTR) {
    }
    rawExit(0);
}

int maxDescriptor()
{
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY ||
        rl.rlim_cur > 65536)
        return 65536;
    return static_cast<int>(rl.rlim_cur);
}

/// The pipe on which the intermediate child reports; the read end does not
/// block (the report is read after the child ended), both ends above 2.
bool resultPipe(int fds[2])
{
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    fds[0] = aboveStandardStreams(fds[0]);
    fds[1] = aboveStandardStreams(fds[1]);
    if (fds[0] >= 0 && fds[1] >= 0) return true;
    if (fds[0] >= 0) ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
    return false;
}

/// Waits for the intermediate child, then reads its report. Nothing there
/// (it was killed) counts as a failure.
StartResult collect(pid_t child, int readEnd)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A host that ignores SIGCHLD has its children reaped for it (ECHILD);
    // the report is there all the same.
    int result = -1;
    ssize_t n;
    do {
        n = ::read(readEnd, &result, sizeof(result));
    } while (n < 0 && errno == EINTR);
    ::close(readEnd);
    const bool reported = n == static_cast<ssize_t>(sizeof(result));
    return reported && result == 0 ? StartResult::Started : StartResult::Failed;
}

}  // namespace

StartResult startPopupProgram(const PopupConfig& config)
{
    if (config.requireDisplay && !displayAvailable()) return StartResult::NoDisplay;
    const std::string& path = config.programPath;
    if (path.empty() || path[0] != '/' || ::access(path.c_str(), X_OK) != 0)
        return StartResult::NoProgram;

    int fds[2];
    if (!resultPipe(fds)) return StartResult::Failed;
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const Launch launch{path.c_str(), argv, environ, maxDescriptor(), fds[1]};

    // The children run with every signal blocked until the exec: a handler
    // of the host has nothing to do in them.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t child = ::_Fork();
    if (child == 0) startDetached(launch);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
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
