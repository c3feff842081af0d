// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: the token wrappers per slot and the pop-up messages.
#include "pkcs11/SlotAccess.h"

#include "pkcs11/SlotManage.h"
#include "token/api/T_interface.h"
#include "token/popup/UtilForUI.h"
#include "token/popup/popup_protocol.h"

namespace p11 {

UKeyError openDevice(SlotObject* slot)
{
    if (slot->m_removed) return TOKEN_FAIL;
    UKeyError rc = ::T_OpenDevice(slot->m_devDesc, slot->m_hDev);
    if (rc != 0) {
        const DeviceDescription desc = slot->m_devDesc;
        SlotManage::getInstance()->removeSlotDevice(desc);
        slot->m_removed = true;
    }
    return rc;
}

// Each wrapper: re-open first, then forward unchanged.
#define P11_OPEN_OR_RETURN(slot)               \
    do {                                       \
        UKeyError open_rc = openDevice(slot);  \
        if (open_rc != 0) return open_rc;      \
    } while (0)

UKeyError T_GetInfo(SlotObject* slot, DeviceInfo& info)
{
    P11_OPEN_OR_RETURN(slot);
    return ::T_GetInfo(slot->m_hDev, info);
}

UKeyError T_GetRandom(SlotObject* slot, unsigned int n, ByteArrayBuffer& out)
{
    P11_OPEN_OR_RETURN(slot);
    return ::T_GetRandom(slot->m_hDev, n, out);
}

UKeyError T_EnumObject(SlotObject* slot, int type, Handle* list, unsigned int& count)
{
    P11_OPEN_OR_RETURN(slot);
    return ::T_EnumObject(slot->m_hDev, type, list, count);
}

UKeyError Wrap_T_ReadObjAttribute(SlotObject* slot, Handle obj,
                                  std::map<int, ByteArrayBuffer>& attrs, UKeyPin& pin)
{
    P11_OPEN_OR_RETURN(slot);
    if (attrs.empty()) return 0;
    UKeyObjectAttributeContainer items(static_cast<int>(attrs.size()));
    if (items.count() != static_cast<int>(attrs.size())) return TOKEN_FAIL;
    int i = 0;
    for (const auto& [type, buffer] : attrs) {
        UKeyObjectAttribute* item = items.getItem(i++);
        item->_attrType = type;
        item->_attrValue = ByteArrayBuffer(buffer.capacity());
    }
    UKeyError rc = ::T_ReadObjAttribute(slot->m_hDev, obj, items, pin);
    if (rc != 0) return rc;
    for (i = 0; i < items.count(); ++i) {
        const UKeyObjectAttribute* item = items.getItem(i);
        attrs[item->_attrType] = item->_attrValue;
    }
    return rc;
}

UKeyError Wrap_T_UpdateObjAttribute(SlotObject* slot, Handle obj,
                                    const std::map<int, ByteArray>& attrs, UKeyPin& pin)
{
    P11_OPEN_OR_RETURN(slot);
    if (attrs.empty()) return 0;
    UKeyObjectAttributeContainer items(static_cast<int>(attrs.size()));
    if (items.count() != static_cast<int>(attrs.size())) return TOKEN_FAIL;
    int i = 0;
    for (const auto& [type, value] : attrs) {
        UKeyObjectAttribute* item = items.getItem(i++);
        item->_attrType = type;
        item->_attrValue = value;
    }
    return ::T_UpdateObjAttribute(slot->m_hDev, obj, items, pin);
}

UKeyError T_Signature(SlotObject* slot, Handle obj, int hashType, UKeyPin& pin,
                      const ByteArray& data, ByteArrayBuffer& out)
{
    P11_OPEN_OR_RETURN(slot);
    return ::T_Signature(slot->m_hDev, obj, hashType, pin, data, out);
}

UKeyError T_VerifySignature(SlotObject* slot, Handle obj, const ByteArray& data, int hashType,
                            const ByteArray& sig, bool& ok)
{
    P11_OPEN_OR_RETURN(slot);
    return ::T_VerifySignature(slot->m_hDev, obj, data, hashType, sig, ok);
}

UKeyError T_VerifyPin(SlotObject* slot, UKeyPin& pin)
{
    P11_OPEN_OR_RETURN(slot);
    return ::T_VerifyPin(slot->m_hDev, pin);
}

UKeyError T_ChangePin(SlotObject* slot, UKeyPin& oldPin, UKeyPin& newPin)
{
    P11_OPEN_OR_RETURN(slot);
    return ::T_ChangePin(slot->m_hDev, false, oldPin, newPin);
}

int T_GetPinRetryTimes(SlotObject* slot)
{
    if (openDevice(slot) != 0) return -1;
    return ::T_GetPinRetryTimes(slot->m_hDev);
}

UKeyError T_GetIdleObject(SlotObject* slot, int type, Handle& out, UKeyPin& pin)
{
    P11_OPEN_OR_RETURN(slot);
    return ::T_GetIdleObject(slot->m_hDev, type, out, pin);
}

UKeyError T_WriteCert(SlotObject* slot, Handle obj, const ByteArray& cert, UKeyPin& pin)
{
    P11_OPEN_OR_RETURN(slot);
    return ::T_WriteCert(slot->m_hDev, obj, cert, pin);
}

UKeyError T_IsDefaultPin(SlotObject* slot, bool& isDefault)
{
    P11_OPEN_OR_RETURN(slot);
    return ::T_IsDefaultPin(slot->m_hDev, isDefault);
}

#undef P11_OPEN_OR_RETURN

int showMessage(int code)
{
    UtilForUI ui;
    // Closed with OK or Cancel alike; only a channel failure counts.
    return ui.showTipsForGeneral(static_cast<unsigned int>(code)) == TOKEN_POPUP_IO ? 5 : 0;
}

int showPinLenError() { return showMessage(static_cast<int>(popup::MSG_PIN_LENGTH)); }

void showPinErrorTime(int tries)
{
    UtilForUI ui;
    (void)ui.showPinRetryTimes(tries);
}

}  // namespace p11
