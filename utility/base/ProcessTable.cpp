// SPDX-License-Identifier: Apache-2.0
// Utility layer: the process table (ProcessTable.h).
#include "utility/base/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tok {

// Short reads are continued and interrupted reads retried, until cap bytes or the end of the file.
// buf is not zero-terminated, so callers go by the returned count.
long readSmallFile(const char* path, char* buf, std::size_t cap) noexcept
{
    // O_CLOEXEC keeps this descriptor out of any program the host executes while the file is open.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    std::size_t got = 0;
    while (got < cap) {
        const ssize_t n = ::read(fd, buf + got, cap - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return -1;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return static_cast<long>(got);
}

namespace {

/// A process id: digits only, above 0.
pid_t pidOf(const char* entry)
{
    // An empty name, and names such as "." or "self", give 0, which the caller skips.
    if (!*entry) return 0;
    long pid = 0;
    for (const char* p = entry; *p; ++p) {
        // The bound is tested before multiplying, so a long run of digits cannot overflow the
        // long.
        if (*p < '0' || *p > '9' || pid > 4194304) return 0;  // beyond any pid_max
        pid = pid * 10 + (*p - '0');
    }
    return static_cast<pid_t>(pid);
}

/// The first line of the process's comm file.
bool readName(const std::string& dir, std::string& name)
{
    // The kernel's name is at most 15 characters plus a line feed, well inside 64 bytes.
    char line[64];
    const long n = readSmallFile((dir + "/comm").c_str(), line, sizeof line);
    if (n <= 0) return false;
    const auto* end = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(n)));
    name.assign(line, end ? static_cast<std::size_t>(end - line) : static_cast<std::size_t>(n));
    return true;
}

}  // namespace

void forEachOwnProcess(const char* procRoot, const std::function<bool(const OwnProcess&)>& visit)
{
    DIR* table = ::opendir(procRoot);
    if (!table) return;
    const uid_t me = ::getuid();
    // It is reused for each entry, so visit must copy whatever it keeps beyond its call.
    OwnProcess process;
    while (const dirent* entry = ::readdir(table)) {
        process.pid = pidOf(entry->d_name);
        if (process.pid <= 0) continue;
        process.dir = std::string(procRoot) + "/" + entry->d_name;
        struct stat st {};
        // A process that ended between readdir and stat fails here and is skipped, as is any
        // folder whose owner is not the caller's real user id.
        if (::stat(process.dir.c_str(), &st) != 0 || st.st_uid != me) continue;
        if (!readName(process.dir, process.name)) continue;
        if (!visit(process)) break;
    }
    ::closedir(table);
}

std::string programName(const OwnProcess& process)
{
    char args[4096];
    const long n = readSmallFile((process.dir + "/cmdline").c_str(), args, sizeof args);
    if (n <= 0) return std::string();
    // cmdline holds the arguments separated by zero bytes. strnlen keeps only the first, and a
    // first argument that fills all 4096 bytes is cut there.
    const std::string path(args, ::strnlen(args, static_cast<std::size_t>(n)));
    // "/usr/bin/tool" gives "tool"; a name without a slash is returned whole.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace tok
