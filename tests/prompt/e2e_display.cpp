// SPDX-License-Identifier: Apache-2.0
// End-to-end tests of tokprompt: display, processes and X tools (see
// e2e_display.h).
#include "tests/prompt/e2e_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace prompttest {

namespace {

using Clock = std::chrono::steady_clock;

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

std::string sh(const std::string& display, const std::string& command, int* status)
{
    const std::string full = "DISPLAY=" + display + " timeout 15 " + command + " 2>/dev/null";
    FILE* p = ::popen(full.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return std::string();
    }
    std::string out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = ::pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

pid_t spawn(const std::string& path, const std::vector<std::string>& env)
{
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    if (!std::getenv("TOK_E2E_VERBOSE")) ::dup2(null, 2);
    ::setpgid(0, 0);
    ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
}

int waitExit(pid_t pid, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 || Clock::now() >= end) return -1;
        pause(20);
    }
}

void stop(pid_t pid)
{
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (waitExit(pid, 5000) == -1 && ::kill(pid, 0) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

PrivateDisplay::PrivateDisplay()
{
    // The server picks a free display number itself and writes it to the
    // pipe, so tests running side by side never share a display.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    xvfb_ = ::fork();
    if (xvfb_ == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
        ::setpgid(0, 0);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten",
                 "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (xvfb_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty() || ::kill(xvfb_, 0) != 0) return;
    name_ = ":" + number;
    wm_ = spawn("/usr/bin/openbox", {"DISPLAY=" + name_});
    int status = -1;
    for (int i = 0; i < 100 && status != 0; ++i) {
        sh(name_, "wmctrl -m", &status);
        if (status != 0) pause(50);
    }
    ok_ = status == 0;
}

PrivateDisplay::~PrivateDisplay()
{
    stop(wm_);
    stop(xvfb_);
}

std::vector<std::string> promptWindows(const std::string& display, int ms, bool gone)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        std::vector<std::string> ids;
        std::istringstream out(sh(display, "xdotool search --onlyvisible --class tokprompt"));
        for (std::string id; out >> id;) ids.push_back(id);
        if (ids.empty() == gone || Clock::now() >= end) return ids;
        pause(50);
    }
}

void screenshot(const std::string& display, const std::string& name)
{
    sh(display, "mkdir -p " + std::string(TOK_ARTIFACT_DIR));
    // Give the window a moment to paint; the picture is an artifact, not a check.
    pause(400);
    sh(display, "import -window root " + std::string(TOK_ARTIFACT_DIR) + "/" + name + ".png");
}

}  // namespace prompttest
