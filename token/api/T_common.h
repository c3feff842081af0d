// SPDX-License-Identifier: Apache-2.0
// Token layer, T_* interface: the two steps every T_* function shares,
// the device lookup and the copy of a result into the caller's buffer.
// Private to token/api.
#pragma once

#include "token/device/DeviceHandleManage.h"
#include "token/types/Handle.h"
#include "token/types/TokenResult.h"
#include "token/types/UKeyError.h"
#include "utility/bytes/ByteArray.h"
#include "utility/bytes/ByteArrayBuffer.h"

namespace tapi {

using DevicePtr = DeviceHandleManage::DevicePtr;

/// The device registered under h; null for an invalid or unknown Handle.
/// The shared pointer keeps the device alive for the call even when
/// another thread closes it meanwhile.
inline DevicePtr device(Handle h)
{
    if (!h.isValid()) return DevicePtr();
    return DeviceHandleManage::getInstance()->getDevice(h);
}

/// After a successful device operation: out is cleared and takes result,
/// or stays empty with E_T_BUFFER_TOO_SMALL when result does not fit.
inline UKeyError deliver(const ByteArray& result, ByteArrayBuffer& out)
{
    out.clear();
    if (result.length() > out.capacity()) return tok::E_T_BUFFER_TOO_SMALL;
    if (!result.isEmpty()) out.append(result);
    return 0;
}

/// rc when the device operation failed; else the delivery of result, rc
/// itself (with its status word) when it fits.
inline UKeyError deliverOnSuccess(const UKeyError& rc, const ByteArray& result,
                                  ByteArrayBuffer& out)
{
    if (rc != 0) return rc;
    UKeyError copied = deliver(result, out);
    return copied != 0 ? copied : rc;
}

}  // namespace tapi
