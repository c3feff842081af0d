// SPDX-License-Identifier: Apache-2.0
// SKF library: looking for one of our own processes by name in /proc.
#include "skf/api/skf_sibling.h"

#include "utility/base/ProcessTable.h"

namespace skfapi {

bool ownProcessRuns(const char* name, const char* procRoot)
{
    bool found = false;
    tok::forEachOwnProcess(procRoot, [&](const tok::OwnProcess& process) {
        found = process.name == name;
        return !found;
    });
    return found;
}

}  // namespace skfapi
