// SPDX-License-Identifier: Apache-2.0
// Utility layer: looking through the kernel's process table (/proc) for
// processes of the calling user. Both libraries do so from inside their
// hosts, so the files are read with plain open/read/close: a file stream
// throws, and catches again, an exception when a process ends while its
// files are read, and a host with a sanitizer runtime preloaded stops on
// that throw.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

namespace tok {

/// Reads at most cap bytes from the start of a small file; the number of
/// bytes read, or -1 when the file cannot be opened or read (a process that
/// ended meanwhile included).
long readSmallFile(const char* path, char* buf, std::size_t cap) noexcept;

/// One process of the calling user, as the process table shows it.
struct OwnProcess {
    pid_t pid = 0;
    std::string dir;   ///< its folder in the table, such as /proc/1234
    std::string name;  ///< its name as the kernel keeps it (at most 15 characters)
};

/// Calls visit for every process of the calling user in the table at
/// procRoot whose name can be read, until visit returns false. A table
/// that cannot be opened has no processes.
void forEachOwnProcess(const char* procRoot, const std::function<bool(const OwnProcess&)>& visit);

/// The file name of the program the process was started as (its argv[0]
/// without folders); empty when it cannot be read.
std::string programName(const OwnProcess& process);

}  // namespace tok
