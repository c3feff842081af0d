// SPDX-License-Identifier: Apache-2.0
// Test helper: runs a program as a child with changes to the inherited
// environment (and, as root, under another user id), and collects its
// standard error and exit status. The run is bounded: a child still
// running at the limit is killed and reported as such. Header-only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace testrun {

struct Outcome {
    int status = -1;  ///< exit status; -1 when it did not end by itself in time
    std::string err;  ///< everything it wrote to standard error
};

/// env entries "NAME=value" set, "NAME" removed; uid >= 0 runs it as that
/// user (and group).
inline Outcome runProgram(const std::string& path, const std::vector<std::string>& env,
                          int timeoutMs = 10000, int uid = -1)
{
    Outcome out;
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return out;
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const std::string& e : env) {
            const auto eq = e.find('=');
            if (eq == std::string::npos)
                ::unsetenv(e.c_str());
            else
                ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err[1], 2);
        if (uid >= 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
        ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(err[1]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now()).count();
        pollfd p{err[0], POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[512];
        const ssize_t n = ::read(err[0], buf, sizeof buf);
        if (n <= 0) break;  // the child (and whatever it started) closed it
        out.err.append(buf, static_cast<size_t>(n));
    }
    ::close(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return out;
        }
        ::usleep(20 * 1000);
    }
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace testrun
