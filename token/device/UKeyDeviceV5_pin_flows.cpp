// SPDX-License-Identifier: Apache-2.0
// Token layer, device objects: the V5 token's two PIN flows. Verification
// and change take the PIN from the caller when it has one, else from the
// user through the pop-up program (protected in transit: the dialog returns
// a PIN transport block that only this process can open). A wrong PIN typed
// in the pop-up program is asked for again with the tries left shown; a
// caller's wrong PIN ends the flow. The card steps run under the token lock
// (UKeyDeviceV5_pin.cpp); the dialogs run outside it unless the caller
// already holds it for a whole locked operation.
#include "token/device/UKeyDeviceV5.h"

#include "token/card/c_card.h"
#include "token/device/DeviceHandleManage.h"
#include "token/objects/AuthObjectV5.h"
#include "token/popup/UtilForUI.h"
#include "token/popup/popup_protocol.h"
#include "token/types/TokenResult.h"
#include "tok_settings.h"

namespace {

constexpr unsigned int kWrongPinPauseMs = 500;
constexpr unsigned int kVerifyBlockCapacity = 512;
constexpr unsigned int kChangeBlockCapacity = 256;
constexpr unsigned int kNonceLength = 16;

/// Marks a PIN the pop-up program returned: its transport block travels
/// with the nonce of the protection block it was made for.
void markTransported(UKeyPin& pin, const ByteArrayBuffer& block)
{
    pin._encrypted = 1;
    pin._nonce.clear();
    pin._nonce.append(block.data(), kNonceLength);
}

bool protectionBlockOk(const UKeyError& rc, const ByteArrayBuffer& block)
{
    return rc == 0 && block.length() == popup::PROTECT_BLOCK_LENGTH;
}

}  // namespace

// ---- Helpers of both flows ---------------------------------------------------------

int UKeyDeviceV5::triesAfter(int sw)
{
    if (sw >= tok::SW_PIN_RETRY && sw <= tok::SW_PIN_RETRY + 0xF) return sw - tok::SW_PIN_RETRY;
    // An answer without the count (6988): ask the token.
    return getPinRetryTimes(true);
}

int UKeyDeviceV5::reportWrongPin(int tries)
{
    if (tries < 0) return tok::E_T_FAIL;
    pauseMs(kWrongPinPauseMs);
    return UtilForUI().showPinRetryTimes(tries);
}

UKeyError UKeyDeviceV5::reportLocked(int sw, bool pause)
{
    if (pause) pauseMs(kWrongPinPauseMs);
    (void)UtilForUI().showPinRetryTimes(0);
    return UKeyError(tok::E_T_PIN_LOCKED, sw);
}

UKeyError UKeyDeviceV5::askPin(UKeyPin& out)
{
    ByteArrayBuffer block(kVerifyBlockCapacity);
    if (!protectionBlockOk(getProtectKey(block), block)) return tok::E_T_FAIL;
    out.clearPin();
    const int shown = UtilForUI().showUiForInputPin(block.toByteArray(), out._pin);
    if (shown != 0) return shown;
    markTransported(out, block);
    return 0;
}

UKeyError UKeyDeviceV5::askChange(bool initMode, UKeyPin& oldPin, UKeyPin& newPin)
{
    ByteArrayBuffer block(kChangeBlockCapacity);
    if (!protectionBlockOk(getProtectKey(block), block)) return tok::E_T_FAIL;
    oldPin.clearPin();
    newPin.clearPin();
    UtilForUI ui;
    int shown;
    if (initMode) {
        oldPin = ByteArray(tok::settings::kDefaultUserPin);
        shown = ui.showUiForChangeInitPin(block.toByteArray(), newPin._pin);
    } else {
        shown = ui.showUiForChangePin(block.toByteArray(), oldPin._pin, newPin._pin);
    }
    if (shown != 0) return shown;
    if (!initMode) markTransported(oldPin, block);
    markTransported(newPin, block);
    return 0;
}

// ---- Verification --------------------------------------------------------------------

UKeyError UKeyDeviceV5::getUserPinAndVerify(UKeyPin& pin)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    AuthObjectV5* user = pinObject(PIN_TYPE_USER);
    if (user == nullptr) return tok::E_T_INVALID_HANDLE;
    const bool callerMode = !pin.isEmpty();
    DeviceHandleManage::getInstance()->setActiveDevice(this);

    for (;;) {
        const int tries = getPinRetryTimes(true);
        if (tries < 0) return tok::E_T_FAIL;
        if (tries == 0) return reportLocked(0, false);
        UKeyPin used;
        if (callerMode) {
            used = pin;
        } else {
            UKeyError asked = askPin(used);
            if (asked != 0) return asked;
        }
        bool viaButton = false;
        UKeyError rc = pinCardSteps(
            [&] { return user->verifyPin(used); },
            [tries] { return UtilForUI().showTipsForLastTwoTimes(tries); }, false, viaButton);
        if (rc == 0) {
            if (viaButton) pauseMs(kWrongPinPauseMs);
            pin = used;
            return rc;
        }
        if (rc == tok::E_T_PIN_LOCKED) return reportLocked(rc.sw(), !viaButton);
        if (rc != tok::E_T_PIN_INCORRECT || callerMode) return rc;
        const int shown = reportWrongPin(triesAfter(rc.sw()));
        if (shown != 0) return shown;
    }
}

// ---- Change --------------------------------------------------------------------------

UKeyError UKeyDeviceV5::getUserPinAndChange(bool initMode, UKeyPin& oldPin, UKeyPin& newPin)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    int tries = getPinRetryTimes(true);
    if (tries < 0) return tok::E_T_FAIL;
    if (!newPin.isEmpty() && oldPin.isEmpty()) return tok::E_T_INVALID_PARAM;
    // An old PIN given alone is not used: the pop-up program asks for both.
    const bool callerMode = !oldPin.isEmpty() && !newPin.isEmpty();
    if (pinObject(PIN_TYPE_USER) == nullptr) return tok::E_T_INVALID_HANDLE;
    DeviceHandleManage::getInstance()->setActiveDevice(this);

    for (;;) {
        bool retry = false;
        UKeyError rc = changePass(initMode, callerMode, oldPin, newPin, tries, retry);
        if (!retry) return rc;
    }
}

UKeyError UKeyDeviceV5::changePass(bool initMode, bool callerMode, UKeyPin& oldPin,
                                   UKeyPin& newPin, int& tries, bool& retry)
{
    if (tries == 0) return reportLocked(0, false);
    UKeyPin oldUsed, newUsed;
    if (callerMode) {
        oldUsed = oldPin;
        newUsed = newPin;
    } else {
        UKeyError asked = askChange(initMode, oldUsed, newUsed);
        if (asked != 0) return asked;
    }
    if (oldUsed.isEmpty() || newUsed.isEmpty()) {
        oldUsed.clearPin();
        newUsed.clearPin();
    }
    AuthObjectV5* user = pinObject(PIN_TYPE_USER);
    if (user == nullptr) return tok::E_T_INVALID_HANDLE;
    // With one or two tries left the old PIN is checked on its own first.
    if (tries == 1 || tries == 2) {
        UKeyError rc = verifyOldPin(*user, oldUsed, callerMode, tries, retry);
        if (rc != 0 || retry) return rc;
    }

    bool viaButton = false;
    UKeyError rc = pinCardSteps([&] { return user->changePin(oldUsed, newUsed); },
                                [] { return UtilForUI().showTipsForChangePin(); }, true,
                                viaButton);
    if (rc == tok::E_T_PIN_LOCKED && viaButton) return reportLocked(rc.sw(), true);
    if (rc != tok::E_T_PIN_INCORRECT || callerMode) return rc;
    tries = viaButton ? triesAfter(rc.sw()) : tries - 1;
    const int shown = reportWrongPin(tries);
    if (shown != 0) return shown;
    retry = true;
    return rc;
}

UKeyError UKeyDeviceV5::verifyOldPin(AuthObjectV5& user, const UKeyPin& oldPin, bool callerMode,
                                     int& tries, bool& retry)
{
    const int shownTries = tries;
    bool viaButton = false;
    UKeyError rc = pinCardSteps(
        [&] { return user.verifyPin(oldPin); },
        [shownTries] { return UtilForUI().showTipsForLastTwoTimes(shownTries); }, false,
        viaButton);
    if (rc == tok::E_T_PIN_LOCKED) return reportLocked(rc.sw(), true);
    if (rc != tok::E_T_PIN_INCORRECT || callerMode) return rc;
    // The token's count, so the next pass starts from what it says.
    tries = triesAfter(rc.sw());
    const int shown = reportWrongPin(tries);
    if (shown != 0) return shown;
    retry = true;
    return rc;
}
