// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: finding and stopping a sibling pop-up program by name.
#include "pkcs11/SiblingPopup.h"

#include <signal.h>
#include <unistd.h>

#include <string>

#include "utility/base/ProcessTable.h"

namespace p11 {

int stopSiblingPopup(const char* name)
{
    if (name == nullptr || *name == 0) return 0;
    // The kernel keeps the first 15 characters of a name; a longer one is
    // checked against the name the program was started as.
    const std::string full(name);
    const std::string wanted = full.substr(0, 15);
    const pid_t self = ::getpid();
    int signalled = 0;
    tok::forEachOwnProcess("/proc", [&](const tok::OwnProcess& process) {
        if (process.pid == self || process.name != wanted) return true;
        if (full.size() > wanted.size() && tok::programName(process) != full) return true;
        if (::kill(process.pid, SIGTERM) == 0) ++signalled;
        return true;
    });
    return signalled;
}

}  // namespace p11
