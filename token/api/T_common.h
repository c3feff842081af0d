// SPDX-License-Identifier: Apache-2.0
// Token layer, T_* interface: the two steps every T_* function shares,
// the device lookup (which also takes the device for the call) and the copy
// of a result into the caller's buffer.
// Private to token/api.
#pragma once

#include "token/device/DeviceHandleManage.h"
#include "token/types/Handle.h"
#include "token/types/TokenResult.h"
#include "token/types/UKeyError.h"
#include "utility/bytes/ByteArray.h"
#include "utility/bytes/ByteArrayBuffer.h"

#include <mutex>
#include <utility>

namespace tapi {

using DevicePtr = DeviceHandleManage::DevicePtr;

/// One T_* call's use of a registered device. The shared pointer keeps the
/// device object alive; the device's use lock, held until the call ends,
/// keeps every other thread of the process off the device, so that no
/// close frees the objects or the transport this call is using. Empty when
/// the Handle is unknown, also when the device was closed while this call
/// waited for it.
class DeviceUse {
public:
    DeviceUse() = default;
    DeviceUse(DevicePtr dev, Handle h);
    explicit DeviceUse(DevicePtr dev);

    explicit operator bool() const { return dev_ != nullptr; }
    UKeyDevice* operator->() const { return dev_.get(); }
    const DevicePtr& ptr() const { return dev_; }

private:
    DevicePtr dev_;                              // released after the lock
    std::unique_lock<std::recursive_mutex> use_;
};

inline DeviceUse::DeviceUse(DevicePtr dev) : dev_(std::move(dev))
{
    if (dev_) use_ = dev_->useLock();
}

inline DeviceUse::DeviceUse(DevicePtr dev, Handle h) : DeviceUse(std::move(dev))
{
    if (dev_ && DeviceHandleManage::getInstance()->getDevice(h) != dev_) {
        use_ = std::unique_lock<std::recursive_mutex>();
        dev_.reset();
    }
}

/// The device registered under h, in use by this call until the result is
/// destroyed; empty for an invalid or unknown Handle.
inline DeviceUse device(Handle h)
{
    if (!h.isValid()) return DeviceUse();
    return DeviceUse(DeviceHandleManage::getInstance()->getDevice(h), h);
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
