// SPDX-License-Identifier: Apache-2.0
// Emulated token: one emulated device node and what its SG_IO handler works
// on. Shared by the bus (test thread) and umockdev's handler thread, so every
// field after `lock` is touched only under it.
#pragma once

#include "sim/bus/Bus.h"

#include <deque>

namespace tokemu {

struct PendingFault {
    Fault kind;
    Phase phase;
};

struct TokenSlot {
    std::mutex lock;
    std::unique_ptr<Card> card;   // null for a node that is not a token
    bool present = false;
    bool hasLatch = false;
    Bytes latch;                  // the answer waiting for the read CDB
    std::deque<PendingFault> faults;
    std::vector<Bytes> violations;

    Placement where;
    std::string devnode;          // /dev/sgN
    std::string records;          // umockdev text records
    std::vector<std::string> syspaths;  // top-down
    void* handler = nullptr;      // UMockdevIoctlBase
};

/// Creates the SG_IO handler object for a slot (a UMockdevIoctlBase).
void* newSgHandler(TokenSlot* slot);

}  // namespace tokemu
