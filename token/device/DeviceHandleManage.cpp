// SPDX-License-Identifier: Apache-2.0
// Token layer, device objects: the device registry.
#include "token/device/DeviceHandleManage.h"

DeviceHandleManage::~DeviceHandleManage()
{
    // Only the registry's references are dropped; a device still held by another thread outlives
    // the registry entry.
    std::lock_guard<std::mutex> hold(mutex_);
    devices_.clear();
}

Handle DeviceHandleManage::keyOf(const UKeyDevice* device) const
{
    for (const auto& entry : devices_)
        if (entry.second.get() == device) return entry.first;
    return Handle();
}

Handle DeviceHandleManage::addDevice(const DevicePtr& device)
{
    if (!device) return Handle();
    std::lock_guard<std::mutex> hold(mutex_);
    // Registering the same device again returns its existing Handle, so one device never gets two
    // Handles.
    const Handle existing = keyOf(device.get());
    if (existing.isValid()) return existing;
    const Handle h = Handle::createHandle(Handle::KIND_DEVICE, 0);
    devices_.emplace(h, device);
    // After each add, the active device becomes the entry with the lowest key, which is not
    // necessarily the device just added.
    active_ = devices_.begin()->first;
    return h;
}

bool DeviceHandleManage::removeDevice(Handle h)
{
    DevicePtr released;  // freed after the mutex is given up
    {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto it = devices_.find(h);
        // find matches by the map's ordering; the entry counts only when its key also equals h as
        // a whole Handle.
        if (it == devices_.end() || !(it->first == h)) return false;
        // Moving the pointer out means that, when this was the last reference, the device's
        // destructor runs after the lock is given up and not while other registry calls wait on
        // it.
        released = std::move(it->second);
        devices_.erase(it);
        if (active_ == h) active_ = Handle();
    }
    return true;
}

DeviceHandleManage::DevicePtr DeviceHandleManage::getDevice(Handle h) const
{
    std::lock_guard<std::mutex> hold(mutex_);
    const auto it = devices_.find(h);
    return it != devices_.end() && it->first == h ? it->second : DevicePtr();
}

Handle DeviceHandleManage::getHandle(const ByteArray& path) const
{
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& entry : devices_) {
        // description() returns a copy taken under the device's own lock, so a device being closed
        // on another thread can be checked safely; its empty path never matches.
        const DeviceDescription d = entry.second->description();
        if (!d._path.isEmpty() && d._path == path) return entry.first;
    }
    return Handle();
}

Handle DeviceHandleManage::getHandle(const UKeyDevice* device) const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return keyOf(device);
}

void DeviceHandleManage::setActiveDevice(Handle h)
{
    std::lock_guard<std::mutex> hold(mutex_);
    const auto it = devices_.find(h);
    if (it != devices_.end() && it->first == h) active_ = it->first;
}

void DeviceHandleManage::setActiveDevice(const UKeyDevice* device)
{
    std::lock_guard<std::mutex> hold(mutex_);
    const Handle h = keyOf(device);
    if (h.isValid()) active_ = h;
}

DeviceHandleManage::DevicePtr DeviceHandleManage::getActiveDevice() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    // active_ is invalid after the active device was removed, and then no device is returned.
    if (!active_.isValid()) return DevicePtr();
    const auto it = devices_.find(active_);
    return it != devices_.end() && it->first == active_ ? it->second : DevicePtr();
}

std::size_t DeviceHandleManage::size() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return devices_.size();
}
