// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: slot list, slot and token information, mechanisms.
#include "pkcs11/Mechanisms.h"
#include "pkcs11/p11_export.h"

#include "token/api/T_interface.h"

#include <cstring>

using namespace p11;

// The tokenPresent argument is not read: the list is always built from the devices enumerated on
// this call. It follows the two-call convention: a size query first, then a fill.
CK_RV C_GetSlotList(CK_BBOOL /*tokenPresent*/, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount)
{
    return callExport([&]() -> CK_RV {
        if (pulCount == nullptr) return CKR_ARGUMENTS_BAD;
        SlotManage* table = SlotManage::getInstance();
        const std::vector<DeviceDescription> present = Wrap_T_EnumDevice();
        // When nothing is enumerated, every device is dropped from the table and the count is 0,
        // even if a list buffer was passed.
        if (present.empty()) {
            table->removedAllDevices();
            *pulCount = 0;
            return CKR_OK;
        }
        // The table is brought in line with this enumeration before any ids are read. removeDevice
        // is given the present list, then each device that getInsertedDevice reports is added, so
        // getDevSlotId below can find new tokens.
        table->removeDevice(present);
        std::vector<DeviceDescription> inserted;
        table->getInsertedDevice(present, inserted);
        for (const DeviceDescription& d : inserted) table->addDevice(d);
        // Only slots that exist: a token that could not be opened is left out.
        std::vector<CK_SLOT_ID> ids;
        for (const DeviceDescription& d : present) {
            const CK_SLOT_ID id = table->getDevSlotId(d);
            if (id != 0) ids.push_back(id);
        }
        const CK_ULONG n = ids.size();
        if (pSlotList == nullptr) {
            *pulCount = n;
            return CKR_OK;
        }
        // Example: the caller offers room for 1 and two slots exist, so *pulCount becomes 2,
        // CKR_BUFFER_TOO_SMALL is returned and pSlotList is left unwritten.
        if (*pulCount < n) {
            *pulCount = n;
            return CKR_BUFFER_TOO_SMALL;
        }
        for (CK_ULONG i = 0; i < n; ++i) pSlotList[i] = ids[i];
        *pulCount = n;
        return CKR_OK;
    });
}

CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo)
{
    return callExport([&]() -> CK_RV {
        if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
        // The firmware version, description and manufacturer are filled before the slot is looked
        // up, so a caller still gets them with CKR_DEVICE_REMOVED, with flags set to 0.
        pInfo->firmwareVersion = {2, 0};
        fillText(pInfo->slotDescription, sizeof pInfo->slotDescription, kSlotDescription);
        fillText(pInfo->manufacturerID, sizeof pInfo->manufacturerID, kManufacturerID);
        SlotPtr slot = get_slot_from_slotid(slotID);
        if (!slot) {
            pInfo->flags = 0;
            return CKR_DEVICE_REMOVED;
        }
        pInfo->flags = CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
        pInfo->hardwareVersion = {3, 0};
        UKeyPin none;
        // Each slot-info query calls RecoverObjectFromToken with an empty PIN. On failure the
        // flags are cleared but the hardware version set above stays.
        if (!slot->RecoverObjectFromToken(none)) {
            pInfo->flags = 0;
            return CKR_DEVICE_ERROR;
        }
        return CKR_OK;
    });
}

CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo)
{
    return callExport([&]() -> CK_RV {
        if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
        SlotPtr slot = get_slot_from_slotid(slotID);
        if (!slot) return CKR_DEVICE_REMOVED;
        // m_present must be exactly 1. A false result from getTokenInfo becomes
        // CKR_FUNCTION_FAILED.
        if (slot->m_present != 1) return CKR_TOKEN_NOT_PRESENT;
        return slot->getTokenInfo(pInfo) ? CKR_OK : CKR_FUNCTION_FAILED;
    });
}

CK_RV C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList,
                         CK_ULONG_PTR pulCount)
{
    return callExport([&]() -> CK_RV {
        if (pulCount == nullptr) return CKR_ARGUMENTS_BAD;
        // An unknown slot here gives CKR_SLOT_ID_INVALID, while the info calls above answer
        // CKR_DEVICE_REMOVED.
        if (!get_slot_from_slotid(slotID)) return CKR_SLOT_ID_INVALID;
        // The room is read before *pulCount is overwritten. The count is reported on every path
        // past this point, including CKR_BUFFER_TOO_SMALL: room 10 against 17 rows gives 17 and
        // too small.
        const CK_ULONG room = *pulCount;
        *pulCount = kMechanismCount;
        if (pMechanismList == nullptr) return CKR_OK;
        if (room < kMechanismCount) return CKR_BUFFER_TOO_SMALL;
        for (CK_ULONG i = 0; i < kMechanismCount; ++i)
            pMechanismList[i] = support_mechanisms[i].type;
        return CKR_OK;
    });
}

CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo)
{
    return callExport([&]() -> CK_RV {
        if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
        if (!get_slot_from_slotid(slotID)) return CKR_SLOT_ID_INVALID;
        // A linear scan that stops at the first row of the type. A type not in the table leaves
        // pInfo untouched.
        for (const MechanismRow& row : support_mechanisms) {
            if (row.type != type) continue;
            pInfo->ulMinKeySize = row.minKeySize;
            pInfo->ulMaxKeySize = row.maxKeySize;
            pInfo->flags = row.flags;
            return CKR_OK;
        }
        return CKR_MECHANISM_INVALID;
    });
}
