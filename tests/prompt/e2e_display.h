// SPDX-License-Identifier: Apache-2.0
// End-to-end tests of tokprompt: a private X display (Xvfb on a free display
// number, openbox as window manager), the real program serving a private
// channel directory, and the X tools that play the user. Every wait is
// bounded.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace prompttest {

/// Runs a shell command with DISPLAY set (bounded by `timeout`); its
/// standard output, and its exit status in *status when given.
std::string sh(const std::string& display, const std::string& command, int* status = nullptr);

class PrivateDisplay {
public:
    /// Starts Xvfb, then openbox once the display answers; ok() tells
    /// whether both came up. A start that does not come up is ended and
    /// begun again, a few times at most.
    PrivateDisplay();
    ~PrivateDisplay();
    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }

private:
    bool startOnce();
    void stopAll();

    std::string name_;
    pid_t xvfb_ = -1;
    pid_t wm_ = -1;
    bool ok_ = false;
};

/// Starts a program with extra environment entries and arguments; its pid,
/// or -1.
pid_t spawn(const std::string& path, const std::vector<std::string>& env,
            const std::vector<std::string>& args = {});
/// Waits at most `ms` for the child to end; its exit status, or -1.
int waitExit(pid_t pid, int ms);
/// Stops a child we started and reaps it.
void stop(pid_t pid);

/// Visible windows of tokprompt, waiting at most `ms` for one to appear
/// (or, with `gone`, for all to disappear).
std::vector<std::string> promptWindows(const std::string& display, int ms, bool gone = false);

/// Saves a picture of the whole screen to <artifact dir>/<name>.png.
void screenshot(const std::string& display, const std::string& name);

}  // namespace prompttest
