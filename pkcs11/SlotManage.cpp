// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: the slot table and slot teardown.
#include "pkcs11/SlotManage.h"

#include "token/api/T_interface.h"

namespace p11 {

// Slot ID 1 is registered as free from the start, so the first token gets ID 1 and 0 is never
// handed out, which lets addDevice and getDevSlotId use 0 to mean no slot.
SlotManage::SlotManage() { m_slotIds[1] = false; }

CK_SLOT_ID SlotManage::addDevice(const DeviceDescription& desc)
{
    // A token that already has a slot is not opened a second time; its existing ID is returned.
    const CK_SLOT_ID existing = getDevSlotId(desc);
    if (existing != 0) return existing;
    Handle h;
    // When the open fails, no slot is created and no ID is taken.
    if (T_OpenDevice(desc, h) != 0) return 0;
    auto slot = std::make_shared<SlotObject>();
    slot->m_devDesc = desc;
    slot->m_hDev = h;
    slot->m_present = 1;
    const CK_SLOT_ID id = getIdleSlotId();
    m_slots[id] = slot;
    return id;
}

CK_SLOT_ID SlotManage::getIdleSlotId()
{
    // The map iterates in ascending ID order, so the lowest free ID wins: with IDs 1, 2 and 3
    // where 2 was reset, 2 is marked used and returned.
    for (auto& [id, used] : m_slotIds) {
        if (!used) {
            used = true;
            return id;
        }
    }
    // All IDs are in use here, so they run from 1 to size. With IDs 1 to 3 taken, the new ID is 4.
    const CK_SLOT_ID id = m_slotIds.size() + 1;
    m_slotIds[id] = true;
    return id;
}

void SlotManage::resetSlotId(CK_SLOT_ID id) { m_slotIds[id] = false; }

void SlotManage::teardown(std::map<CK_SLOT_ID, SlotPtr>::iterator it)
{
    SlotObject& slot = *it->second;
    // The active device is cleared while the slot's handle can still be compared, before that
    // handle is closed.
    if (m_activeDevice == slot.m_hDev) m_activeDevice = Handle();
    slot.clearPinCache();
    slot.resetSessions();
    slot.m_sessionCount = 0;
    (void)T_RealCloseDevice(slot.m_hDev);
    // A call that still holds this slot through its shared pointer checks this flag and stops
    // using the slot.
    slot.m_removed = true;
    // The ID is freed before the erase, because the erase invalidates the iterator that holds it.
    resetSlotId(it->first);
    m_slots.erase(it);  // a call still holding the slot keeps it until it returns
}

bool SlotManage::removeSlotDevice(const DeviceDescription& desc)
{
    for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
        if (it->second->m_devDesc == desc) {
            teardown(it);
            return true;
        }
    }
    return false;
}

void SlotManage::removeDevice(const std::vector<DeviceDescription>& present)
{
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        bool found = false;
        for (const DeviceDescription& d : present) found = found || d == it->second->m_devDesc;
        // The next position is taken before teardown, which erases the current entry and
        // invalidates it.
        auto next = std::next(it);
        if (!found) teardown(it);
        it = next;
    }
}

void SlotManage::getInsertedDevice(const std::vector<DeviceDescription>& present,
                                   std::vector<DeviceDescription>& inserted) const
{
    for (const DeviceDescription& d : present)
        if (getDevSlotId(d) == 0) inserted.push_back(d);
}

void SlotManage::removedAllDevices()
{
    while (!m_slots.empty()) teardown(m_slots.begin());
    m_activeDevice = Handle();
}

void SlotManage::forgetAllDevices()
{
    // Unlike teardown, no device handle is closed and the session count is left as it is. Only the
    // cached state is dropped and the IDs are freed for reuse.
    for (auto& [id, slot] : m_slots) {
        slot->clearPinCache();
        slot->resetSessions();
        slot->m_removed = true;
        resetSlotId(id);
    }
    m_slots.clear();
    m_activeDevice = Handle();
}

SlotPtr SlotManage::getDevice(CK_SLOT_ID id) const
{
    auto it = m_slots.find(id);
    // An unknown ID yields null rather than inserting an entry.
    return it == m_slots.end() ? nullptr : it->second;
}

CK_SLOT_ID SlotManage::getDevSlotId(const DeviceDescription& desc) const
{
    // This is a linear scan comparing descriptions; 0 means no slot matches.
    for (const auto& [id, slot] : m_slots)
        if (slot->m_devDesc == desc) return id;
    return 0;
}

void SlotManage::setActiveDevice(CK_SLOT_ID id)
{
    // For an unknown ID, the active device stays unchanged.
    if (SlotPtr slot = getDevice(id)) m_activeDevice = slot->m_hDev;
}

SlotPtr get_slot_from_slotid(CK_SLOT_ID id) { return SlotManage::getInstance()->getDevice(id); }

SlotPtr get_slot_from_session(CK_SESSION_HANDLE hSession)
{
    if (hSession <= 0x0FFFFFFF) return nullptr;
    // Reverses genSessionHandle. For slot 2 and session 3 the handle is the base plus 2*256+3;
    // subtracting the base leaves 515, and shifting right by 8 gives 2. Session numbers stay at 16
    // or below and never reach bit 8.
    return get_slot_from_slotid((hSession - kSessionHandleBase) >> 8);
}

}  // namespace p11
