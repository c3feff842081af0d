// SPDX-License-Identifier: Apache-2.0
// tokpopup-sim: the scripted pop-up responder as a process, standing in
// for tokprompt when whole programs run against emulated tokens.
//
//   tokpopup-sim [--dir DIR] [--pin PIN] [--script FILE] [--log FILE]
//                [--count N] [--no-lock]
//
// DIR defaults to the calling user's channel directory. Script lines (one
// answer each, in order): "ok", "cancel", "error", "eof", "vanish",
// "pin PIN", "change OLD NEW", each optionally prefixed by "pin:" (answers
// the next PIN request) or "other:" (the next notice, message or close).
// The log gets one line per request: type, sub-code, param, payload in hex.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/popup/Responder.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

bool parseAction(const std::string& line, popsim::Action& a)
{
    std::istringstream in(line);
    std::string word, p1, p2;
    in >> word >> p1 >> p2;
    if (word == "ok") a = popsim::Action::ok();
    else if (word == "cancel") a = popsim::Action::cancel();
    else if (word == "error") a = popsim::Action::error();
    else if (word == "eof") a = popsim::Action::eof();
    else if (word == "vanish") a = popsim::Action::vanish();
    else if (word == "pin" && !p1.empty()) a = popsim::Action::pinReply(p1);
    else if (word == "change" && !p2.empty()) a = popsim::Action::changeReply(p1, p2);
    else return false;
    return true;
}

bool loadScript(const char* path, popsim::Responder& r)
{
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        int queue = 0;
        if (line.rfind("pin:", 0) == 0) queue = 1, line = line.substr(4);
        else if (line.rfind("other:", 0) == 0) queue = 2, line = line.substr(6);
        popsim::Action a;
        if (!parseAction(line, a)) {
            std::fprintf(stderr, "tokpopup-sim: bad script line: %s\n", line.c_str());
            return false;
        }
        if (queue == 1) r.pushPin(a);
        else if (queue == 2) r.pushOther(a);
        else r.pushAny(a);
    }
    return true;
}

void writeLog(std::FILE* log, const popsim::Request& q)
{
    if (!log) return;
    std::fprintf(log, "%u %u %u ", q.wndType, q.subCode, q.param);
    for (unsigned char b : q.payload) std::fprintf(log, "%02x", b);
    std::fprintf(log, "\n");
    std::fflush(log);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dir = popup::popupDirectory();
    const char* pin = nullptr;
    const char* script = nullptr;
    const char* logPath = nullptr;
    long count = -1;
    bool lock = true;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--dir") && hasValue) dir = argv[++i];
        else if (!std::strcmp(argv[i], "--pin") && hasValue) pin = argv[++i];
        else if (!std::strcmp(argv[i], "--script") && hasValue) script = argv[++i];
        else if (!std::strcmp(argv[i], "--log") && hasValue) logPath = argv[++i];
        else if (!std::strcmp(argv[i], "--count") && hasValue) count = std::strtol(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--no-lock")) lock = false;
        else {
            std::fprintf(stderr, "usage: tokpopup-sim [--dir DIR] [--pin PIN] [--script FILE] "
                                 "[--log FILE] [--count N] [--no-lock]\n");
            return 2;
        }
    }
    popsim::Responder r(dir, lock);
    if (!r.ready()) {
        std::fprintf(stderr, "tokpopup-sim: cannot serve %s\n", dir.c_str());
        return 1;
    }
    if (pin) r.setDefaultPin(pin);
    if (script && !loadScript(script, r)) return 1;
    std::FILE* log = logPath ? std::fopen(logPath, "a") : nullptr;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::size_t seen = 0;
    while (!g_stop && (count < 0 || static_cast<long>(seen) < count)) {
        const bool more = r.serveOne(200);
        const auto all = r.requests();
        for (; seen < all.size(); ++seen) writeLog(log, all[seen]);
        if (!more && !r.serving()) break;
    }
    if (log) std::fclose(log);
    return 0;
}
