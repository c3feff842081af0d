// SPDX-License-Identifier: Apache-2.0
// Token layer: PIN objects.
#include "token/objects/AuthObjectV5.h"

#include "token/card/c_card.h"
#include "token/types/TokenResult.h"

namespace {

/// 63Cx: a wrong PIN with x tries left; x = 0: none left.
bool wrongPinTriesLeft(int sw) { return sw > tok::SW_PIN_RETRY && sw <= tok::SW_PIN_RETRY + 0xF; }
bool pinLocked(int sw) { return sw == tok::SW_PIN_RETRY || sw == tok::SW_PIN_BLOCKED; }

/// Answers shared by change and unblock.
int keyStatusResult(int sw)
{
    switch (sw) {
    case tok::LITVAL_RTN_OK: return 0;
    case tok::SW_WAIT_BUTTON: return tok::E_T_PENDING;
    case tok::SW_KEY_STATUS_6987: return tok::E_T_KEY_STATUS_6987;
    case tok::SW_DEFAULT_PIN: return tok::E_T_DEFAULT_PIN;
    case tok::SW_KEY_CANCEL: return tok::E_T_KEY_CANCEL;
    default: return tok::E_T_FAIL;
    }
}

}  // namespace

AuthObjectV5::AuthObjectV5(UKeyDevice* device, int soId, const DeviceHandle* connection)
    : SecureObject(device, tok::OBJECT_TYPE_AUTH), CardLink(connection)
{
    setSoId(soId);
}

AuthObjectV5::~AuthObjectV5() = default;

int AuthObjectV5::verifyResult(int sw)
{
    if (sw == tok::LITVAL_RTN_OK) return 0;
    if (sw == tok::SW_WAIT_BUTTON) return tok::E_T_PENDING;
    // Whatever the number of tries left, a wrong PIN is a wrong PIN: the
    // PIN flows ask again on this code.
    if (wrongPinTriesLeft(sw)) return tok::E_T_PIN_INCORRECT;
    if (pinLocked(sw)) return tok::E_T_PIN_LOCKED;
    return tok::E_T_FAIL;
}

int AuthObjectV5::changeResult(int sw)
{
    if (sw == tok::SW_PIN_WRONG || wrongPinTriesLeft(sw)) return tok::E_T_PIN_INCORRECT;
    if (pinLocked(sw)) return tok::E_T_PIN_LOCKED;
    return keyStatusResult(sw);
}

int AuthObjectV5::reloadResult(int sw) { return keyStatusResult(sw); }

UKeyError AuthObjectV5::verifyPin(const UKeyPin& pin)
{
    const int sw = c_verifyPin(connection(), getSoId(), pin);
    return UKeyError(verifyResult(sw), sw);
}

UKeyError AuthObjectV5::changePin(const UKeyPin& oldPin, const UKeyPin& newPin)
{
    const int sw = c_changePin(connection(), getSoId(), oldPin, newPin);
    return UKeyError(changeResult(sw), sw);
}

UKeyError AuthObjectV5::reload(const UKeyPin& newPin)
{
    const int sw = c_reloadPin(connection(), getSoId(), newPin);
    return UKeyError(reloadResult(sw), sw);
}

bool AuthObjectV5::isDefaultPin()
{
    bool isDefault = false;
    return c_isDefaultPin(connection(), isDefault) == tok::LITVAL_RTN_OK && isDefault;
}
