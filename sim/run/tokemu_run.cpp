// SPDX-License-Identifier: Apache-2.0
// Emulated token: the launcher. Brings up a umockdev testbed with emulated
// tokens, runs a command under it and serves control requests on a socket
// (its path is handed to the command in TOKEMU_SOCKET):
//   tokemu-run [--tokens N] [--state DIR] [--socket PATH] [--clear-token]
//              [--no-pin-key] [--bad-root-signature] [--get-response T]
//              -- COMMAND [ARGS...]
// Token i sits at /dev/sg<i>; with --state, token i's card is loaded from and
// saved to DIR/token<i>.state.
#include "sim/fixture/preload.h"
#include "sim/run/ControlServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Options {
    int tokens = 1;
    std::string stateDir;
    std::string socketPath;
    tokemu::CardOptions card;
    char** command = nullptr;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: tokemu-run [--tokens N] [--state DIR] [--socket PATH] [--clear-token]\n"
                 "                  [--no-pin-key] [--bad-root-signature] [--get-response T]\n"
                 "                  -- COMMAND [ARGS...]\n");
    return 2;
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--") {
            o.command = argv + i + 1;
            return i + 1 < argc;
        } else if (a == "--tokens" && hasValue) {
            o.tokens = std::atoi(argv[++i]);
        } else if (a == "--state" && hasValue) {
            o.stateDir = argv[++i];
        } else if (a == "--socket" && hasValue) {
            o.socketPath = argv[++i];
        } else if (a == "--get-response" && hasValue) {
            o.card.getResponseThreshold = static_cast<unsigned>(std::atoi(argv[++i]));
        } else if (a == "--clear-token") {
            o.card.clearToken = true;
        } else if (a == "--no-pin-key") {
            o.card.noPinKey = true;
        } else if (a == "--bad-root-signature") {
            o.card.badRootSignature = true;
        } else {
            return false;
        }
    }
    return false;
}

std::string statePath(const Options& o, int i)
{
    return o.stateDir + "/token" + std::to_string(i) + ".state";
}

bool plugTokens(tokemu::Bus& bus, const Options& o)
{
    for (int i = 0; i < o.tokens; ++i) {
        tokemu::Placement where;
        where.sg = static_cast<unsigned>(i);
        where.port = static_cast<unsigned>(i + 1);
        tokemu::CardOptions card = o.card;
        char serial[17];
        std::snprintf(serial, sizeof serial, "EMU%013d", i + 1);
        card.serial = serial;
        const int id = bus.addToken(where, card);
        if (id < 0) return false;
        if (!o.stateDir.empty() && access(statePath(o, i).c_str(), R_OK) == 0) {
            bool ok = false;
            bus.withCard(id, [&](tokemu::Card& c) { ok = c.load(statePath(o, i)); });
            if (!ok) std::fprintf(stderr, "tokemu-run: cannot load %s\n", statePath(o, i).c_str());
        }
    }
    return true;
}

void saveTokens(tokemu::Bus& bus, const Options& o)
{
    if (o.stateDir.empty()) return;
    mkdir(o.stateDir.c_str(), 0700);
    for (int i = 0; i < bus.count(); ++i) {
        bus.withCard(i, [&](tokemu::Card& c) {
            if (!c.save(statePath(o, i))) {
                std::fprintf(stderr, "tokemu-run: cannot save %s\n", statePath(o, i).c_str());
            }
        });
    }
}

pid_t g_child = -1;

void forward(int sig)
{
    if (g_child > 0) kill(g_child, sig);
}

// The command may be any program: the sanitizer runtime this launcher may
// carry is not forced on it. An instrumented command loads its own runtime
// and is told not to insist on coming first.
void childEnvironment()
{
    const char* preload = std::getenv("LD_PRELOAD");
    std::string kept;
    std::string rest = preload ? preload : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string item = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        if (item.empty() || item.find("/libasan.so") != std::string::npos) continue;
        kept += (kept.empty() ? "" : ":") + item;
    }
    setenv("LD_PRELOAD", kept.c_str(), 1);
    if (preload && std::strstr(preload, "/libasan.so")) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string opts = std::string(asan && *asan ? asan : "") +
                                 (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
        setenv("ASAN_OPTIONS", opts.c_str(), 1);
    }
}

int runChild(char** command)
{
    g_child = fork();
    if (g_child == 0) {
        childEnvironment();
        execvp(command[0], command);
        std::perror("tokemu-run: cannot start the command");
        _exit(127);
    }
    if (g_child < 0) return 127;
    std::signal(SIGTERM, forward);
    std::signal(SIGINT, forward);
    int status = 0;
    while (waitpid(g_child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o) || o.tokens < 1 || o.tokens > 16) return usage();
    if (!tokemu::underPreload()) {
        tokemu::reexecUnderPreload(argv);
        return 1;
    }
    // The preload sleeps for the timer slack after every request; children inherit it.
    prctl(PR_SET_TIMERSLACK, 1);
    tokemu::Bus bus;
    if (!bus.ok() || !plugTokens(bus, o)) {
        std::fprintf(stderr, "tokemu-run: cannot set up the emulated tokens\n");
        return 1;
    }
    if (o.socketPath.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        o.socketPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/tokemu-" +
                       std::to_string(getpid()) + ".sock";
    }
    tokemu::ControlServer control(bus);
    if (!control.start(o.socketPath)) {
        std::fprintf(stderr, "tokemu-run: cannot listen on %s\n", o.socketPath.c_str());
        return 1;
    }
    setenv("TOKEMU_SOCKET", o.socketPath.c_str(), 1);
    const int rc = runChild(o.command);
    control.stop();
    saveTokens(bus, o);
    return rc;
}
