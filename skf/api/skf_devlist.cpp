// SPDX-License-Identifier: Apache-2.0
// SKF library: building and splitting device name lists.
#include "skf/api/skf_devlist.h"

#include <cstring>

namespace skfapi {

// Each path is followed by one zero byte, and a non-empty list gets one more zero at the end. For
// paths "a" and "bc" the list is a\0bc\0\0, which is 6 bytes. No devices give an empty list, with
// no terminator at all.
ByteArray buildNameList(const std::vector<DeviceDescription>& devices)
{
    ByteArray list;
    for (const auto& d : devices) {
        list.append(d._path);
        list.append(static_cast<unsigned char>(0));
    }
    if (!list.isEmpty()) list.append(static_cast<unsigned char>(0));
    return list;
}

void getStringList(const char* list, unsigned int size, std::vector<std::string>& out)
{
    unsigned int pos = 0;
    while (pos < size) {
        const char* start = list + pos;
        // The search is bounded by size - pos, so it never reads past size. A final string with no
        // zero takes all the remaining bytes.
        const void* end = std::memchr(start, 0, size - pos);
        const unsigned int n = end ? static_cast<const char*>(end) - start : size - pos;
        // An empty string is the list's closing zero, so reading stops there. pos += n + 1 then
        // steps over each string's own zero.
        if (n == 0) break;
        out.emplace_back(start, n);
        pos += n + 1;
    }
}

}  // namespace skfapi
