// SPDX-License-Identifier: Apache-2.0
#include "token/types/Handle.h"

#include <atomic>

Handle Handle::createHandle(int kind, int id)
{
    Handle h;
    if (kind != KIND_DEVICE && kind != KIND_OBJECT) return h;
    h._kind = kind;
    h._valid = 1;
    h._id = kind == KIND_DEVICE ? genUID() : id;
    return h;
}

int Handle::genUID()
{
    // Device ids start above the object id ranges only for readability of
    // traces; uniqueness within the process is what matters.
    static std::atomic<int> next{0x10001};
    return next.fetch_add(1, std::memory_order_relaxed);
}
