// SPDX-License-Identifier: Apache-2.0
// Emulated token: sends one control request to a running tokemu-run and
// prints the answer.  tokemu-ctl [--socket PATH] REQUEST WORDS...
// Without --socket the path comes from TOKEMU_SOCKET.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    int first = 1;
    const char* path = std::getenv("TOKEMU_SOCKET");
    if (argc > 2 && std::strcmp(argv[1], "--socket") == 0) {
        path = argv[2];
        first = 3;
    }
    if (!path || first >= argc) {
        std::fprintf(stderr, "usage: tokemu-ctl [--socket PATH] REQUEST...\n");
        return 2;
    }
    std::string line;
    for (int i = first; i < argc; ++i) line += std::string(i > first ? " " : "") + argv[i];
    line += "\n";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        std::perror("tokemu-ctl");
        return 1;
    }
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
    close(fd);
    std::fputs(answer.c_str(), stdout);
    return answer.compare(0, 6, "error:") == 0 ? 1 : 0;
}
