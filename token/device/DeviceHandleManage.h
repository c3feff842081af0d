// SPDX-License-Identifier: Apache-2.0
// Token layer, device objects: the process-wide registry of open devices.
// It maps the device Handles the T_* interface hands out onto the device
// objects, finds an open device again by its path and remembers the device
// that last started a user interaction (the active device).
//
// Safe from several threads: every call takes the registry's mutex, and the
// registry shares ownership of its devices, so a device that one thread is
// using stays alive after another thread removed it; it is freed when its
// last holder lets go. What is inside the device (objects, transport) is
// kept whole by the device's use lock, which every T_* call holds.
#pragma once

#include "token/device/UKeyDevice.h"
#include "token/types/Handle.h"
#include "utility/base/Singleton.h"
#include "utility/bytes/ByteArray.h"

#include <map>
#include <memory>
#include <mutex>

class DeviceHandleManage : public Singleton<DeviceHandleManage> {
public:
    using DevicePtr = std::shared_ptr<UKeyDevice>;

    DeviceHandleManage() = default;
    ~DeviceHandleManage() override;

    /// Registers a device: a fresh device Handle, or the Handle it already
    /// has; an invalid Handle (nothing stored) for null.
    Handle addDevice(const DevicePtr& device);
    /// Forgets the entry (true) or answers false; the device is freed when
    /// its last holder lets go. Removing the active device leaves none.
    bool removeDevice(Handle h);
    /// The device registered under h, or null (always for an invalid h).
    DevicePtr getDevice(Handle h) const;
    /// First device, in id order, whose description has this path; an
    /// invalid Handle when none (a closed device has no path).
    Handle getHandle(const ByteArray& path) const;
    Handle getHandle(const UKeyDevice* device) const;
    void setActiveDevice(Handle h);
    void setActiveDevice(const UKeyDevice* device);
    DevicePtr getActiveDevice() const;
    /// Number of registered devices.
    std::size_t size() const;

    /// Held by T_OpenDevice and the close functions around their whole
    /// find-open-register or release-close-remove sequence, so that two
    /// threads opening one token make one device, and a device is not
    /// re-registered while another thread closes it.
    std::unique_lock<std::recursive_mutex> lifecycleLock()
    {
        return std::unique_lock<std::recursive_mutex>(lifecycle_);
    }

private:
    /// Key of the entry holding device; the map must be locked.
    Handle keyOf(const UKeyDevice* device) const;

    mutable std::mutex mutex_;
    std::recursive_mutex lifecycle_;
    std::map<Handle, DevicePtr> devices_;
    Handle active_;
};
