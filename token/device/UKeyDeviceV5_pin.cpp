// SPDX-License-Identifier: Apache-2.0
// Token layer, device objects: the V5 token's user-PIN verification as the
// other operations need it. A PIN the caller supplies is checked here; a
// PIN that must come from the user (pop-up program) and a verification the
// token makes the user confirm on its button are answered E_T_NOT_SUPPORT
// until the PIN dialogs are wired in.
#include "token/device/UKeyDeviceV5.h"

#include "token/card/c_card.h"
#include "token/device/DeviceHandleManage.h"
#include "token/objects/AuthObjectV5.h"
#include "token/types/TokenResult.h"

UKeyError UKeyDeviceV5::getUserPinAndVerify(UKeyPin& pin)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    auto* user = dynamic_cast<AuthObjectV5*>(
        getSecureObject(Handle::createHandle(Handle::KIND_OBJECT, PIN_TYPE_USER)));
    if (user == nullptr) return tok::E_T_INVALID_HANDLE;
    DeviceHandleManage::getInstance()->setActiveDevice(this);
    if (pin.isEmpty()) return tok::E_T_NOT_SUPPORT;

    const int sw = c_getPinRetryTimes(m_hDev, PIN_TYPE_USER);
    if (sw == 0x63C0 || sw == 0x6983) return UKeyError(tok::E_T_PIN_LOCKED, sw);
    if (sw < 0x63C1 || sw > 0x63CA) return tok::E_T_FAIL;
    UKeyError rc = user->verifyPin(pin);
    if (rc == tok::E_T_PENDING) return tok::E_T_NOT_SUPPORT;
    return rc;
}
