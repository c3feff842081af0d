// SPDX-License-Identifier: Apache-2.0
// Emulated token: control requests on a Unix socket.
#include "sim/run/ControlServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <sstream>

namespace tokemu {

namespace {

// Maps a request's KIND word to a Fault. An unknown word returns false and leaves out untouched.
bool parseFault(const std::string& kind, Fault& out)
{
    static const std::map<std::string, Fault> kinds = {
        {"ioctl", Fault::IoctlError},   {"check", Fault::CheckCondition},
        {"host", Fault::HostNoConnect}, {"short", Fault::ShortRead},
        {"resid", Fault::ResidOverflow}};
    auto it = kinds.find(kind);
    if (it == kinds.end()) return false;
    out = it->second;
    return true;
}

// Reads one byte at a time until a newline, end of stream, a read error or 4096 bytes. The newline
// is dropped, and anything past the limit is left unread when the connection closes.
std::string readLine(int fd)
{
    std::string line;
    char c;
    while (line.size() < 4096 && read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        // A failed or zero-length write drops the rest of the answer, because the client is closed
        // right after.
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

// Entries keep their log order: a wrapped entry takes four lines and any other entry takes two.
std::string formatLog(const std::vector<ApduLogEntry>& log)
{
    std::string out;
    for (const auto& e : log) {
        out += "> " + toHex(e.outer) + "\n";
        if (e.wrapped) {
            out += ">> " + toHex(e.inner) + "\n";
            out += "<< " + toHex(e.innerAnswer) + "\n";
        }
        out += "< " + toHex(e.outerAnswer) + "\n";
    }
    return out;
}

// Only list works without an ID. Every other request reads an ID first and range-checks it, so
// "remove 99" with one token answers "error: no token 99". An unknown word with a valid ID falls
// through to "error: unknown request".
std::string ControlServer::handle(const std::string& line)
{
    std::istringstream in(line);
    std::string cmd, arg, arg2;
    int id = -1;
    in >> cmd;
    if (cmd == "list") {
        std::string out;
        for (int i = 0; i < bus_.count(); ++i) {
            out += std::to_string(i) + " " + bus_.devnode(i) +
                   (bus_.present(i) ? " present\n" : " removed\n");
        }
        return out;
    }
    in >> id;
    if (id < 0 || id >= bus_.count()) return "error: no token " + std::to_string(id) + "\n";
    if (cmd == "insert") return bus_.insert(id) ? "ok\n" : "error: already present\n";
    if (cmd == "remove") return bus_.remove(id) ? "ok\n" : "error: not present\n";
    if (cmd == "log") return formatLog(bus_.apduLog(id));
    if (cmd == "violations") {
        std::string out;
        for (const auto& cdb : bus_.violations(id)) out += toHex(cdb) + "\n";
        return out;
    }
    if (cmd == "fault") {
        in >> arg >> arg2;
        Fault kind;
        if (!parseFault(arg, kind) || (arg2 != "send" && arg2 != "read")) {
            return "error: fault ID ioctl|check|host|short|resid send|read\n";
        }
        bus_.failNext(id, kind, arg2 == "send" ? Phase::Send : Phase::Read);
        return "ok\n";
    }
    if (cmd == "button") {
        // polls stays 2 when the line ends after the button word.
        unsigned polls = 2;
        in >> arg >> polls;
        if (arg != "confirm" && arg != "cancel") return "error: button ID confirm|cancel [POLLS]\n";
        bus_.withCard(id, [&](Card& c) { c.setButton(arg == "confirm", polls); });
        return "ok\n";
    }
    if (cmd == "save") {
        in >> arg;
        bool ok = false;
        bus_.withCard(id, [&](Card& c) { ok = c.save(arg); });
        return ok ? "ok\n" : "error: cannot write " + arg + "\n";
    }
    return "error: unknown request\n";
}

bool ControlServer::start(const std::string& path)
{
    sockaddr_un addr{};
    // sun_path needs room for the terminating NUL, so the path must be strictly shorter than it.
    if (path.size() >= sizeof addr.sun_path) return false;
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Early returns leave any descriptors already opened in fd_ and wake_; stop(), which the
    // destructor also runs, closes them.
    if (fd_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) return false;
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // Removes a socket file left at this path so that bind does not find the address in use.
    unlink(path.c_str());
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 8) != 0) {
        return false;
    }
    // path_ is set only after bind, so stop() unlinks only a socket this server bound.
    path_ = path;
    thread_ = std::thread([this] { serve(); });
    return true;
}

// Serves one client at a time: each connection gets one line and its answer before it is closed,
// so a client that never sends a newline holds up the others.
void ControlServer::serve()
{
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // Poll errors such as an interrupted call simply retry.
        if (poll(fds, 2, -1) < 0) continue;
        // Any event on the wake pipe ends the loop, even while a client is waiting to connect.
        if (fds[1].revents) return;
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        writeAll(client, handle(readLine(client)));
        close(client);
    }
}

void ControlServer::stop()
{
    if (thread_.joinable()) {
        const char c = 'x';
        // The byte only needs to wake poll in serve(); join then waits for serve() to return.
        if (write(wake_[1], &c, 1) != 1) {
        }
        thread_.join();
    }
    // Each descriptor is reset to -1, so a second stop(), such as the destructor's after an
    // explicit call, closes nothing twice.
    for (int* fd : {&fd_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
}

ControlServer::~ControlServer() { stop(); }

}  // namespace tokemu
