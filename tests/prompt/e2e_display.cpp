// SPDX-License-Identifier: Apache-2.0
// End-to-end tests of tokprompt: display, processes and X tools (see
// e2e_display.h).
#include "tests/prompt/e2e_display.h"

#include <fcntl.h>
#include <poll.h>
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
    const std::string full = "DISPLAY=" + display + " timeout -k 5 15 " + command + " 2>/dev/null";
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

namespace {

// Runs the command every 50 ms until it succeeds, at most `ms` long.
bool shUntil(const std::string& display, const std::string& command, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = -1;
        sh(display, command, &status);
        if (status == 0) return true;
        if (Clock::now() >= end) return false;
        pause(50);
    }
}

}  // namespace

pid_t spawn(const std::string& path, const std::vector<std::string>& env,
            const std::vector<std::string>& args)
{
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    if (!std::getenv("TOK_E2E_VERBOSE")) ::dup2(null, 2);
    ::setpgid(0, 0);
    ::execv(path.c_str(), argv.data());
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
    for (int attempt = 1; attempt <= 3 && !ok_; ++attempt) {
        ok_ = startOnce();
        if (ok_) break;
        std::fprintf(stderr, "private display: start %d did not come up\n", attempt);
        stopAll();
    }
}

PrivateDisplay::~PrivateDisplay() { stopAll(); }

bool PrivateDisplay::startOnce()
{
    // The server picks a free display number itself and writes it to the
    // pipe, so tests running side by side never share a display. -noreset:
    // without it the server resets whenever its last client leaves, as the
    // probes below do, and a client connecting during the reset is refused.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    xvfb_ = ::fork();
    if (xvfb_ == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
        ::setpgid(0, 0);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    const auto end = Clock::now() + std::chrono::seconds(10);
    pollfd in{fds[0], POLLIN, 0};
    char c = 0;
    while (xvfb_ > 0 && Clock::now() < end && ::poll(&in, 1, 100) >= 0) {
        if (!(in.revents & (POLLIN | POLLHUP))) continue;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty() || ::kill(xvfb_, 0) != 0) return false;
    name_ = ":" + number;
    if (!shUntil(name_, "xdpyinfo >/dev/null", 5000)) return false;
    // A window shown while openbox is still starting up (after it has taken
    // over the screen) can be lost: openbox never manages it and it stays
    // unmapped. openbox runs its start-up command once it is ready; the
    // tests show their windows only after that.
    wm_ = spawn("/usr/bin/openbox", {"DISPLAY=" + name_},
                {"--startup", "xprop -root -f _E2E_WM_READY 8s -set _E2E_WM_READY yes"});
    return shUntil(name_, "xprop -root _E2E_WM_READY | grep -q '\"yes\"'", 10000);
}

void PrivateDisplay::stopAll()
{
    stop(wm_);
    stop(xvfb_);
    wm_ = xvfb_ = -1;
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
