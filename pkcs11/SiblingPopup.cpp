// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: finding and stopping a sibling pop-up program by name.
#include "pkcs11/SiblingPopup.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace p11 {
namespace {

/// The process name (as the kernel keeps it, at most 15 characters).
bool processName(const std::string& dir, std::string& name)
{
    std::FILE* f = std::fopen((dir + "/comm").c_str(), "r");
    if (!f) return false;
    char line[64] = {};
    const bool ok = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!ok) return false;
    line[std::strcspn(line, "\n")] = 0;
    name = line;
    return true;
}

/// The file name of the program the process was started as (argv[0]).
std::string programName(const std::string& dir)
{
    std::FILE* f = std::fopen((dir + "/cmdline").c_str(), "r");
    if (!f) return std::string();
    char arg0[4096] = {};
    const std::size_t n = std::fread(arg0, 1, sizeof arg0 - 1, f);
    std::fclose(f);
    const std::string path(arg0, ::strnlen(arg0, n));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ownedByUs(const std::string& dir)
{
    struct stat st{};
    return ::stat(dir.c_str(), &st) == 0 && st.st_uid == ::getuid();
}

}  // namespace

int stopSiblingPopup(const char* name)
{
    if (name == nullptr || *name == 0) return 0;
    // The kernel keeps the first 15 characters of a name; a longer one is
    // checked against the name the program was started as.
    const std::string full(name);
    const std::string wanted = full.substr(0, 15);
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    int signalled = 0;
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != 0 || pid == self) continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        std::string comm;
        if (!ownedByUs(dir) || !processName(dir, comm) || comm != wanted) continue;
        if (full.size() > wanted.size() && programName(dir) != full) continue;
        if (::kill(static_cast<pid_t>(pid), SIGTERM) == 0) ++signalled;
    }
    ::closedir(proc);
    return signalled;
}

}  // namespace p11
