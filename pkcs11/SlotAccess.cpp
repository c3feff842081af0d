// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: the token wrappers per slot and the pop-up messages.
#include "pkcs11/SlotAccess.h"

#include "pkcs11/SlotManage.h"
#include "token/api/T_interface.h"
#include "token/popup/UtilForUI.h"
#include "token/popup/popup_protocol.h"

namespace p11 {

namespace {

/// Whether the token is still plugged in: listed among the tokens now.
bool tokenPresent(const DeviceDescription& desc)
{
    for (const DeviceDescription& d : Wrap_T_EnumDevice())
        if (d._path == desc._path) return true;
    return false;
}

}  // namespace

UKeyError openDevice(SlotObject* slot)
{
    if (slot->m_removed) return TOKEN_FAIL;
    UKeyError rc = ::T_OpenDevice(slot->m_devDesc, slot->m_hDev);
    slot->m_reopen = rc != 0;
    // A token that is still there keeps its slot whatever went wrong (the
    // channel, another connection, a busy token): the next call opens it
    // again. Only a token that has gone takes its slot with it.
    if (rc != 0 && !tokenPresent(slot->m_devDesc)) {
        const DeviceDescription desc = slot->m_devDesc;
        SlotManage::getInstance()->removeSlotDevice(desc);
        slot->m_removed = true;
    }
    return rc;
}

namespace {

/// Runs a token call for the slot. The token is proved present by the
/// call itself; only when it fails is the token re-opened, which tears the
/// slot down when the token is gone (and reconnects a token that was
/// pulled out and put back). The call's own failure is returned otherwise.
/// A slot whose last re-open failed is opened again before the call.
template <typename Call>
UKeyError forward(SlotObject* slot, Call call)
{
    if (slot->m_removed) return TOKEN_FAIL;
    if (slot->m_reopen) {
        UKeyError open = openDevice(slot);
        if (open != 0) return open;
    }
    UKeyError rc = call();
    if (rc == 0) return rc;
    UKeyError open = openDevice(slot);
    return open != 0 ? open : rc;
}

}  // namespace

UKeyError T_GetInfo(SlotObject* slot, DeviceInfo& info)
{
    return forward(slot, [&] { return ::T_GetInfo(slot->m_hDev, info); });
}

UKeyError T_GetRandom(SlotObject* slot, unsigned int n, ByteArrayBuffer& out)
{
    return forward(slot, [&] { return ::T_GetRandom(slot->m_hDev, n, out); });
}

UKeyError T_EnumObject(SlotObject* slot, int type, Handle* list, unsigned int& count)
{
    return forward(slot, [&] { return ::T_EnumObject(slot->m_hDev, type, list, count); });
}

UKeyError Wrap_T_ReadObjAttribute(SlotObject* slot, Handle obj,
                                  std::map<int, ByteArrayBuffer>& attrs, UKeyPin& pin)
{
    if (slot->m_removed) return TOKEN_FAIL;
    if (attrs.empty()) return 0;
    UKeyObjectAttributeContainer items(static_cast<int>(attrs.size()));
    if (items.count() != static_cast<int>(attrs.size())) return TOKEN_FAIL;
    int i = 0;
    for (const auto& [type, buffer] : attrs) {
        UKeyObjectAttribute* item = items.getItem(i++);
        item->_attrType = type;
        item->_attrValue = ByteArrayBuffer(buffer.capacity());
    }
    UKeyError rc = forward(slot, [&] { return ::T_ReadObjAttribute(slot->m_hDev, obj, items, pin); });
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
    if (slot->m_removed) return TOKEN_FAIL;
    if (attrs.empty()) return 0;
    UKeyObjectAttributeContainer items(static_cast<int>(attrs.size()));
    if (items.count() != static_cast<int>(attrs.size())) return TOKEN_FAIL;
    int i = 0;
    for (const auto& [type, value] : attrs) {
        UKeyObjectAttribute* item = items.getItem(i++);
        item->_attrType = type;
        item->_attrValue = value;
    }
    return forward(slot, [&] { return ::T_UpdateObjAttribute(slot->m_hDev, obj, items, pin); });
}

UKeyError T_Signature(SlotObject* slot, Handle obj, int hashType, UKeyPin& pin,
                      const ByteArray& data, ByteArrayBuffer& out)
{
    return forward(slot, [&] { return ::T_Signature(slot->m_hDev, obj, hashType, pin, data, out); });
}

UKeyError T_VerifySignature(SlotObject* slot, Handle obj, const ByteArray& data, int hashType,
                            const ByteArray& sig, bool& ok)
{
    return forward(slot, [&] { return ::T_VerifySignature(slot->m_hDev, obj, data, hashType, sig, ok); });
}

UKeyError T_VerifyPin(SlotObject* slot, UKeyPin& pin)
{
    return forward(slot, [&] { return ::T_VerifyPin(slot->m_hDev, pin); });
}

UKeyError T_ChangePin(SlotObject* slot, UKeyPin& oldPin, UKeyPin& newPin)
{
    return forward(slot, [&] { return ::T_ChangePin(slot->m_hDev, false, oldPin, newPin); });
}

int T_GetPinRetryTimes(SlotObject* slot)
{
    if (slot->m_removed) return -1;
    if (slot->m_reopen && openDevice(slot) != 0) return -1;
    const int tries = ::T_GetPinRetryTimes(slot->m_hDev);
    if (tries >= 0 && tries <= 15) return tries;
    return openDevice(slot) != 0 ? -1 : tries;
}

UKeyError T_GetIdleObject(SlotObject* slot, int type, Handle& out, UKeyPin& pin)
{
    return forward(slot, [&] { return ::T_GetIdleObject(slot->m_hDev, type, out, pin); });
}

UKeyError T_WriteCert(SlotObject* slot, Handle obj, const ByteArray& cert, UKeyPin& pin)
{
    return forward(slot, [&] { return ::T_WriteCert(slot->m_hDev, obj, cert, pin); });
}

UKeyError T_IsDefaultPin(SlotObject* slot, bool& isDefault)
{
    return forward(slot, [&] { return ::T_IsDefaultPin(slot->m_hDev, isDefault); });
}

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
