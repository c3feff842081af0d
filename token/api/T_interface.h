// SPDX-License-Identifier: Apache-2.0
// Token layer: the T_* interface, the only door front ends use into the
// token library. Each function resolves its device Handle in the registry
// (DeviceHandleManage), forwards to the device object and copies results
// into the caller's fixed-capacity buffers; it keeps no state of its own.
//
// Common rules:
// - an invalid or unregistered device Handle gives E_T_INVALID_HANDLE and
//   never reaches a device; object and session Handles are tested for
//   validity in the same step;
// - a result bound for a ByteArrayBuffer: on success the buffer is cleared,
//   and when the result does not fit the answer is E_T_BUFFER_TOO_SMALL with
//   the buffer left empty; when the device operation fails its result is
//   returned and the buffer is not touched.
#pragma once

#include "token/types/ContainerInfo.h"
#include "token/types/DeviceDescription.h"
#include "token/types/DeviceInfo.h"
#include "token/types/Handle.h"
#include "token/types/UKeyError.h"
#include "token/types/UKeyObjectAttribute.h"
#include "token/types/UKeyPin.h"
#include "utility/bytes/ByteArray.h"
#include "utility/bytes/ByteArrayBuffer.h"

#include <vector>

/// Control codes of T_ControlDev.
constexpr unsigned int CTRL_SET_QUICK_LOGIN = 0x1001;   ///< in: non-null turns it on
constexpr unsigned int CTRL_GET_QUICK_LOGIN = 0x1002;   ///< in: int*, set to 1 or 0
/// in: the SO id as the pointer value itself; out: int*, the card algorithm id
constexpr unsigned int CTRL_GET_SO_ALGORITHM = 0x1003;
constexpr unsigned int CTRL_GET_SERIAL = 0x1004;        ///< in: DeviceDescription*; out: ByteArray*

/// Capacity of the device list that callers hand T_EnumDevice.
constexpr unsigned int DEVICE_LIST_CAPACITY = 2048;

// ---- Devices ----------------------------------------------------------------

/// Appends the tokens present to list (not cleared first), entries joined
/// by "$". False when none is found, or when an entry does not fit: the
/// entries that fitted stay, and no "$" is left without its entry.
bool T_EnumDevice(ByteArrayBuffer& list);
/// The device list parsed back into descriptions.
std::vector<DeviceDescription> Wrap_T_EnumDevice();
/// Opens the token, or shares it when it is open and answers; each success
/// adds one reference.
UKeyError T_OpenDevice(const DeviceDescription& desc, Handle& out);
/// Drops one reference; the last one closes the device. -1 when nothing is
/// registered under dev.
UKeyError T_CloseDevice(Handle dev);
/// Closes the device whatever its reference count. -1 when nothing is
/// registered under dev.
UKeyError T_RealCloseDevice(Handle dev);
UKeyError T_GetInfo(Handle dev, DeviceInfo& info);
UKeyError T_SetTokenName(Handle dev, ByteArray& name);
UKeyError T_InitToken(Handle dev, UKeyPin& pin);
/// Random bytes into out: n above out's capacity gives E_T_BUFFER_TOO_SMALL,
/// n 0 E_T_INVALID_PARAM, both before any card command.
UKeyError T_GetRandom(Handle dev, unsigned int n, ByteArrayBuffer& out);
/// Device controls (CTRL_*); a pointer a code needs that is null gives
/// E_T_INVALID_PARAM; any other code E_T_NOT_SUPPORT.
UKeyError T_ControlDev(Handle dev, unsigned int code, void* in, void* out);
UKeyError T_SetLanguageAndCharset(Handle dev, int language, int charset);
/// Not offered: E_T_NOT_SUPPORT.
UKeyError T_SendCommand(Handle dev, const ByteArray& apdu, ByteArrayBuffer& out);
/// Not offered: E_T_NOT_SUPPORT.
UKeyError T_ExportCipherPublicKeys(Handle dev, const ByteArray& in, ByteArrayBuffer& out);

// ---- Secure objects and keys --------------------------------------------------

/// Lists the objects of a type (2 symmetric, 3 key pair) into list[0..count).
/// When count is too small it becomes the number needed and the answer is
/// E_T_BUFFER_TOO_SMALL.
UKeyError T_EnumObject(Handle dev, int type, Handle* list, unsigned int& count);
UKeyError T_GetIdleObject(Handle dev, int type, Handle& out, UKeyPin& pin);
UKeyError T_ReadObjAttribute(Handle dev, Handle obj, UKeyObjectAttributeContainer& attrs,
                             UKeyPin& pin);
UKeyError T_UpdateObjAttribute(Handle dev, Handle obj, const UKeyObjectAttributeContainer& attrs,
                               UKeyPin& pin);
UKeyError T_ResetObject(Handle dev, Handle obj, UKeyPin& pin);
UKeyError T_GenKeyPair(Handle dev, Handle obj, int algType, UKeyPin& pin);
UKeyError T_PublicKeyEncrypt(Handle dev, Handle obj, bool pad, const ByteArray& in,
                             ByteArrayBuffer& out);
UKeyError T_PrivateKeyDecrypt(Handle dev, Handle obj, bool pad, UKeyPin& pin, const ByteArray& in,
                              ByteArrayBuffer& out);
UKeyError T_Signature(Handle dev, Handle obj, int hashType, UKeyPin& pin, const ByteArray& data,
                      ByteArrayBuffer& out);
UKeyError T_VerifySignature(Handle dev, Handle obj, const ByteArray& data, int hashType,
                            const ByteArray& sig, bool& ok);
/// Signing confirmed on the token's own screen and button.
UKeyError T_LcdSignature(Handle dev, Handle obj, int hashType, UKeyPin& pin, const ByteArray& data,
                         ByteArrayBuffer& out);
UKeyError T_WriteCert(Handle dev, Handle obj, const ByteArray& cert, UKeyPin& pin);
/// SM2 Z value; an empty id stands for the built-in default user ID, any
/// other length than 16 gives E_T_INVALID_PARAM.
UKeyError T_ECCGetZ(Handle dev, Handle obj, const ByteArray& id, ByteArrayBuffer& out);
/// PKCS#10 request made on the card; when it does not fit, out is untouched.
UKeyError T_GenPKCS10(Handle dev, Handle obj, int algType, ByteArrayBuffer& out, UKeyPin& pin);
UKeyError T_ImportKeyPair(Handle dev, Handle keyObj, Handle symmObj, const ByteArray& blob,
                          const ByteArray& extra, UKeyPin& pin);
/// Verifies the PIN first; any failure of that empties pin and answers
/// E_T_PIN_INCORRECT.
UKeyError T_ImportSM2ExKeyPair(Handle dev, Handle signObj, Handle exObj, const ByteArray& blob,
                               UKeyPin& pin);

// ---- Computation sessions ------------------------------------------------------

UKeyError T_SymmCalcInit(Handle dev, Handle& session, bool encrypt, int algType, int mode,
                         int padding, int reserved, const ByteArray& key, const ByteArray& iv);
UKeyError T_SymmCalcUpdate(Handle dev, Handle session, const ByteArray& in, ByteArrayBuffer& out);
UKeyError T_SymmCalcFinal(Handle dev, Handle session, ByteArrayBuffer& out);
UKeyError T_HashInit(Handle dev, Handle& session, int algType);
UKeyError T_HashUpdate(Handle dev, Handle session, const ByteArray& data);
UKeyError T_HashFinal(Handle dev, Handle session, ByteArrayBuffer& out);

// ---- PIN ---------------------------------------------------------------------------

/// An empty pin asks the user through the pop-up program; on success pin
/// holds the PIN used, on failure it is emptied.
UKeyError T_VerifyPin(Handle dev, UKeyPin& pin);
UKeyError T_ChangePin(Handle dev, bool initMode, UKeyPin& oldPin, UKeyPin& newPin);
UKeyError T_ReloadPin(Handle dev, UKeyPin& adminPin, UKeyPin& newPin);
/// Tries left (0..10) or -1; the int E_T_INVALID_HANDLE for a bad Handle.
int T_GetPinRetryTimes(Handle dev);
UKeyError T_IsDefaultPin(Handle dev, bool& isDefault);

// ---- Containers -------------------------------------------------------------------

UKeyError T_EnumContainer(Handle dev, std::vector<ContainerInfo>& out);
UKeyError T_ConnectContainer(Handle dev, const ByteArray& name, ContainerInfo& out);
UKeyError T_CreateContainer(Handle dev, const ByteArray& name, ContainerInfo& out);
UKeyError T_UpdateContainerInfo(Handle dev, const ContainerInfo& info);
UKeyError T_DeleteContainer(Handle dev, const ByteArray& name, UKeyPin& pin);
