// SPDX-License-Identifier: Apache-2.0
// Emulated token: the platform side. A umockdev testbed with sysfs records
// for emulated tokens (a scsi_generic node under a USB device with the
// maker's identifiers) and decoys, an SG_IO handler per node that carries
// the two vendor CDBs to the card model, insertion and removal, and fault
// injection. The owning process must run under libumockdev-preload.
#pragma once

#include "sim/card/Card.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tokemu {

/// Faults the next matching SCSI request suffers.
enum class Fault {
    IoctlError,     // the ioctl fails with EIO
    CheckCondition, // SCSI status 0x02
    HostNoConnect,  // host_status DID_NO_CONNECT
    ShortRead,      // the answer is delivered one byte short (residual count set)
    ResidOverflow,  // the residual count is reported larger than the request
};
enum class Phase { Send, Read };

struct TokenSlot;

/// Where a token sits: its node /dev/sg<sg> and its USB port (udev lists
/// devices in the order of their sysfs paths, so the port sets the order).
struct Placement {
    unsigned sg = 0;
    unsigned port = 1;
    unsigned vid = 0;   // 0: the configured vendor identifier
    unsigned pid = 0;   // 0: the first configured product identifier
};

class Bus {
public:
    Bus();
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool ok() const { return testbed_ != nullptr; }

    /// Adds and plugs in a token; returns its id (0, 1, ...) or -1.
    int addToken(const Placement& where, const CardOptions& card = {});
    /// Decoys: a scsi_generic node with no USB parent; a USB device with
    /// other identifiers (it answers like a token but must not be picked).
    bool addDecoyNoParent(unsigned sg);
    int addForeign(const Placement& where);

    bool remove(int id);   // unplug: later requests on open nodes get ENODEV
    bool insert(int id);   // plug back in, card power-cycled
    bool present(int id) const;
    std::string devnode(int id) const;
    int count() const { return static_cast<int>(slots_.size()); }

    void failNext(int id, Fault kind, Phase phase);
    /// Runs fn on the card of token id under its lock.
    void withCard(int id, const std::function<void(Card&)>& fn);
    std::vector<ApduLogEntry> apduLog(int id);
    /// CDBs other than the two vendor commands seen by token id.
    std::vector<Bytes> violations(int id);

private:
    TokenSlot* slot(int id) const;
    bool plug(TokenSlot& s);

    void* testbed_;  // UMockdevTestbed
    std::vector<std::unique_ptr<TokenSlot>> slots_;
};

}  // namespace tokemu
