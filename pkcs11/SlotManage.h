// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: the slot table. Gives slot IDs (lowest free first),
// finds a slot from its ID or a session handle, and follows insertions and
// removals. Slots are shared: a call that holds one keeps the record alive
// even when its token is pulled out and the slot torn down meanwhile.
#pragma once

#include "pkcs11/SlotObject.h"
#include "token/types/DeviceDescription.h"
#include "token/types/Handle.h"
#include "utility/base/Singleton.h"

#include <cstdint>
#include <map>
#include <vector>

namespace p11 {

class SlotManage : public Singleton<SlotManage> {
public:
    SlotManage();
    ~SlotManage() override = default;

    /// The slot ID of the token: an existing slot's, or a new slot's after
    /// the token was opened; 0 when it cannot be opened.
    CK_SLOT_ID addDevice(const DeviceDescription& desc);
    CK_SLOT_ID getIdleSlotId();
    void resetSlotId(CK_SLOT_ID id);
    /// Tears down the slot of the description; false when none matches.
    bool removeSlotDevice(const DeviceDescription& desc);
    /// Tears down every slot whose token is not in present.
    void removeDevice(const std::vector<DeviceDescription>& present);
    /// Appends to inserted, in order, the descriptions of present without a slot.
    void getInsertedDevice(const std::vector<DeviceDescription>& present,
                           std::vector<DeviceDescription>& inserted) const;
    void removedAllDevices();
    /// Drops every slot without talking to the tokens (a forked child's
    /// copies of its parent's slots).
    void forgetAllDevices();
    SlotPtr getDevice(CK_SLOT_ID id) const;
    CK_SLOT_ID getDevSlotId(const DeviceDescription& desc) const;
    void setActiveDevice(CK_SLOT_ID id);
    Handle getActiveDevice() const { return m_activeDevice; }
    std::size_t slotCount() const { return m_slots.size(); }

private:
    void teardown(std::map<CK_SLOT_ID, SlotPtr>::iterator it);

    std::map<CK_SLOT_ID, SlotPtr> m_slots;
    Handle m_activeDevice;
    std::map<CK_SLOT_ID, bool> m_slotIds;
};

SlotPtr get_slot_from_slotid(CK_SLOT_ID id);
/// The slot a session handle names, or null for any other form.
SlotPtr get_slot_from_session(CK_SESSION_HANDLE hSession);

}  // namespace p11
