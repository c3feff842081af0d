// SPDX-License-Identifier: Apache-2.0
// SKF library: what every export file includes. The exports get default
// visibility (the rest of the library is hidden); each export checks its
// arguments, takes the ready manager and never lets an exception out.
#pragma once

#define DEVAPI __attribute__((visibility("default")))
#include "skf.h"

#include "skf/api/CSkfInterfaceManager.h"
#include "utility/bytes/ByteArray.h"

namespace skfapi {

/// Runs an export body; any exception (byte-string index errors, failed
/// allocations) becomes SAR_FAIL.
template <class F>
ULONG guard(F&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return SAR_FAIL;
    }
}

/// Calls op with the manager when it is ready, else SAR_FAIL.
template <class F>
ULONG withManager(F&& op)
{
    CSkfInterfaceManager* m = CSkfInterfaceManager::getInstance();
    if (!m->isReady()) return SAR_FAIL;
    return op(*m);
}

/// Only the low byte of a BOOL argument counts.
inline bool isTrue(BOOL b) { return static_cast<unsigned char>(b) != 0; }

}  // namespace skfapi

/// The argument checks of an export: the first that fails answers
/// SAR_INVALIDPARAMERR.
#define SKF_REQUIRE(condition)                            \
    do {                                                  \
        if (!(condition)) return ULONG(SAR_INVALIDPARAMERR); \
    } while (0)

/// An input length the byte strings below cannot take (0xFFFFFFFF would
/// read as "no data") answers SAR_INDATALENERR before the input is read.
#define SKF_REQUIRE_LENGTH(n)                                       \
    do {                                                            \
        if (!ByteArray::canHold(n)) return ULONG(SAR_INDATALENERR); \
    } while (0)
