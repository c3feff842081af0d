// SPDX-License-Identifier: Apache-2.0
// SKF library: looking for one of our own processes by name in /proc.
#include "skf/api/skf_sibling.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <string>

namespace skfapi {

namespace {
bool isPid(const char* entry)
{
    if (!*entry) return false;
    for (const char* p = entry; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    return true;
}
}  // namespace

bool ownProcessRuns(const char* name, const char* procRoot)
{
    DIR* dir = opendir(procRoot);
    if (!dir) return false;
    const uid_t me = getuid();
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        if (!isPid(entry->d_name)) continue;
        const std::string base = std::string(procRoot) + "/" + entry->d_name;
        struct stat st {};
        if (stat(base.c_str(), &st) != 0 || st.st_uid != me) continue;
        std::ifstream comm(base + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace skfapi
