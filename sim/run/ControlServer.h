// SPDX-License-Identifier: Apache-2.0
// Emulated token: the launcher's control socket. Each connection carries one
// request line and gets the answer text back before the server closes it:
//   list | insert ID | remove ID | fault ID KIND send|read | log ID
//   violations ID | button ID confirm|cancel [POLLS] | save ID PATH
// KIND is ioctl, check, host, short or resid.
#pragma once

#include "sim/bus/Bus.h"

#include <atomic>
#include <string>
#include <thread>

namespace tokemu {

class ControlServer {
public:
    explicit ControlServer(Bus& bus) : bus_(bus) {}
    ~ControlServer();

    /// Listens on a Unix socket at path; false when it cannot.
    bool start(const std::string& path);
    void stop();

    /// Runs one request and returns the answer (also used by tests).
    std::string handle(const std::string& line);

private:
    void serve();

    Bus& bus_;
    std::string path_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

/// Text form of a token's APDU log: "> " outer, "< " answer, and for opened
/// envelopes ">> " inner and "<< " inner answer, one hex line each.
std::string formatLog(const std::vector<ApduLogEntry>& log);

}  // namespace tokemu
