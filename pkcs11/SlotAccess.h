// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: token access per slot. Every token operation goes
// through a wrapper that forwards to the T_* function of the same name with
// the slot's device Handle. When the call fails, the wrapper re-opens the
// token: a token that has gone away tears its slot down on the spot (the
// caller sees SlotObject::m_removed and stops using it), one that was put
// back is connected again for the next call, and one still plugged in that
// cannot be opened now keeps its slot for the next call to try again.
// Also the two messages this library shows through the pop-up program.
#pragma once

#include "pkcs11/SlotObject.h"
#include "token/types/DeviceInfo.h"
#include "token/types/UKeyError.h"
#include "utility/bytes/ByteArrayBuffer.h"

#include <map>

namespace p11 {

/// Re-opens the slot's token (proving it is there). On failure the slot is
/// torn down when the token is gone; a token still plugged in keeps its
/// slot and is opened again by the next call.
UKeyError openDevice(SlotObject* slot);

UKeyError T_GetInfo(SlotObject* slot, DeviceInfo& info);
UKeyError T_GetRandom(SlotObject* slot, unsigned int n, ByteArrayBuffer& out);
UKeyError T_EnumObject(SlotObject* slot, int type, Handle* list, unsigned int& count);
/// Reads the map's attributes (each buffer's capacity bounds its value);
/// the map changes only on success. An empty map asks nothing.
UKeyError Wrap_T_ReadObjAttribute(SlotObject* slot, Handle obj,
                                  std::map<int, ByteArrayBuffer>& attrs, UKeyPin& pin);
UKeyError Wrap_T_UpdateObjAttribute(SlotObject* slot, Handle obj,
                                    const std::map<int, ByteArray>& attrs, UKeyPin& pin);
UKeyError T_Signature(SlotObject* slot, Handle obj, int hashType, UKeyPin& pin,
                      const ByteArray& data, ByteArrayBuffer& out);
UKeyError T_VerifySignature(SlotObject* slot, Handle obj, const ByteArray& data, int hashType,
                            const ByteArray& sig, bool& ok);
UKeyError T_VerifyPin(SlotObject* slot, UKeyPin& pin);
UKeyError T_ChangePin(SlotObject* slot, UKeyPin& oldPin, UKeyPin& newPin);
/// Tries left, or -1 (also when the token is gone).
int T_GetPinRetryTimes(SlotObject* slot);
UKeyError T_GetIdleObject(SlotObject* slot, int type, Handle& out, UKeyPin& pin);
UKeyError T_WriteCert(SlotObject* slot, Handle obj, const ByteArray& cert, UKeyPin& pin);
UKeyError T_IsDefaultPin(SlotObject* slot, bool& isDefault);

/// Message box with a message code: 0 once the user closed it, 5 when the
/// pop-up channel failed.
int showMessage(int code);
/// The PIN-length rule.
int showPinLenError();
/// The tries left after a wrong PIN.
void showPinErrorTime(int tries);

}  // namespace p11
