// SPDX-License-Identifier: Apache-2.0
// Token layer: a PIN of the token (SO id 1 the user PIN, 2 the
// administrator PIN; the id is also the card's PIN type). Turns the card's
// answers to verification, change and unblock into token results; the
// status word always travels along so callers can read the tries left.
// Calls the card command interface; retries and dialogs are the device's.
#pragma once

#include "token/objects/CardLink.h"
#include "token/objects/SecureObject.h"
#include "token/types/UKeyError.h"
#include "token/types/UKeyPin.h"

class AuthObjectV5 : public SecureObject, private CardLink {
public:
    AuthObjectV5(UKeyDevice* device, int soId, const DeviceHandle* connection);
    ~AuthObjectV5() override;

    /// 0; 1 pending (the token waits for its button); E_T_PIN_INCORRECT
    /// (63C1..63CF: wrong, tries left); E_T_PIN_LOCKED (63C0, 6983); else -1.
    UKeyError verifyPin(const UKeyPin& pin);
    /// 0; 1 pending; E_T_PIN_INCORRECT (6988, 63C1..63CF); E_T_PIN_LOCKED
    /// (63C0, 6983); 0x8104 (6987); E_T_DEFAULT_PIN (6A86); E_T_KEY_CANCEL
    /// (6A87); else -1.
    UKeyError changePin(const UKeyPin& oldPin, const UKeyPin& newPin);
    /// Unblock with a new value: 0; 1 pending; 0x8104 (6987);
    /// E_T_DEFAULT_PIN (6A86); E_T_KEY_CANCEL (6A87); else -1.
    UKeyError reload(const UKeyPin& newPin);
    /// True when the card reports the user PIN is still the default.
    bool isDefaultPin();

    /// The result code of each operation for a card status word.
    static int verifyResult(int sw);
    static int changeResult(int sw);
    static int reloadResult(int sw);
};
