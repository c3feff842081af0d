// SPDX-License-Identifier: Apache-2.0
// Stand-in for tokprompt in the start-up tests: appends one line telling
// how it was started (parent, session, standard streams, open descriptors)
// to the file named by TOK_FAKE_PROMPT_OUT, then exits.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

std::string target(int fd)
{
    char link[64];
    char buf[256] = {};
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("closed");
}

int openDescriptors()
{
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int count = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++count;
    closedir(d);
    return count - 1;  // the listing's own descriptor
}

}  // namespace

int main()
{
    const int fds = openDescriptors();
    const char* out = std::getenv("TOK_FAKE_PROMPT_OUT");
    if (!out) return 1;
    std::FILE* f = std::fopen(out, "a");
    if (!f) return 1;
    std::fprintf(f, "%d %d %d %s %s %s %d\n", static_cast<int>(getpid()), static_cast<int>(getppid()),
                 static_cast<int>(getsid(0)), target(0).c_str(), target(1).c_str(),
                 target(2).c_str(), fds);
    std::fclose(f);
    return 0;
}
