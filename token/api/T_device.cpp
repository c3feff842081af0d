// SPDX-License-Identifier: Apache-2.0
// Token layer, T_* interface: opening and closing devices, device
// information, token name, initialisation, random bytes and device
// controls. Opening and closing hold the registry's lifecycle lock for
// their whole find-probe-open-register or release-close-remove sequence,
// and take the device's use lock inside it. No call that holds a device's
// use lock takes the lifecycle lock, so the order is always lifecycle lock,
// use lock, token lock.
#include "token/api/T_interface.h"

#include "token/api/T_common.h"
#include "token/card/c_card.h"

#include <cstdint>
#include <memory>

using tapi::device;

namespace {

constexpr int kProbeLength = 16;

/// Opens dev (new, or registered and no longer answering) and registers it.
UKeyError openAndRegister(const tapi::DeviceUse& dev, bool registered, Handle& out)
{
    DeviceHandleManage& registry = *DeviceHandleManage::getInstance();
    UKeyError rc = dev->open();
    if (rc != 0) {
        if (registered) registry.removeDevice(registry.getHandle(dev.ptr().get()));
        return rc;
    }
    dev->addRef();
    out = registry.addDevice(dev.ptr());
    DeviceInfo info;
    (void)dev->getDeviceInfo(info);  // fills the device's cache
    return 0;
}

/// Closes dev and takes it out of the registry; the last holder frees it.
void closeAndRemove(const tapi::DeviceUse& dev, Handle h)
{
    (void)dev->close();
    DeviceHandleManage::getInstance()->removeDevice(h);
}

UKeyError getQuickLoginConfig(Handle h, bool& on)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    return dev->getQuickLoginConfig(on);
}

UKeyError setQuickLoginConfig(Handle h, bool on)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    return dev->setQuickLoginConfig(on);
}

UKeyError soAlgorithm(Handle h, void* in, int* algId)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    SecureObjectInfo info;
    // The SO id travels as the pointer value itself.
    UKeyError rc = dev->readSoInfo(static_cast<int>(reinterpret_cast<std::intptr_t>(in)), info);
    if (rc != 0) return rc;
    *algId = info._algId;
    return 0;
}

}  // namespace

UKeyError T_OpenDevice(const DeviceDescription& desc, Handle& out)
{
    DeviceHandleManage& registry = *DeviceHandleManage::getInstance();
    auto lifecycle = registry.lifecycleLock();
    const Handle h = registry.getHandle(desc._path);
    if (h.isValid()) {
        tapi::DeviceUse dev = device(h);
        if (!dev) return tok::E_T_INVALID_HANDLE;
        ByteArray probe;
        if (dev->getRandom(kProbeLength, probe) == 0) {
            dev->addRef();
            out = h;
            return 0;
        }
        return openAndRegister(dev, true, out);
    }
    const tapi::DeviceUse dev{tapi::DevicePtr(UKeyDevice::createInstance(desc))};
    if (!dev) return tok::E_T_NOT_SUPPORT;
    return openAndRegister(dev, false, out);
}

UKeyError T_CloseDevice(Handle h)
{
    if (!h.isValid()) return tok::E_T_INVALID_HANDLE;
    auto lifecycle = DeviceHandleManage::getInstance()->lifecycleLock();
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_FAIL;
    if (dev->reduceRef() < 1) closeAndRemove(dev, h);
    return 0;
}

UKeyError T_RealCloseDevice(Handle h)
{
    if (!h.isValid()) return tok::E_T_INVALID_HANDLE;
    auto lifecycle = DeviceHandleManage::getInstance()->lifecycleLock();
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_FAIL;
    closeAndRemove(dev, h);
    return 0;
}

UKeyError T_GetInfo(Handle h, DeviceInfo& info)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    return dev->getDeviceInfo(info);
}

UKeyError T_SetTokenName(Handle h, ByteArray& name)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    return dev->setTokenName(name);
}

UKeyError T_InitToken(Handle h, UKeyPin& pin)
{
    if (!h.isValid()) return tok::E_T_INVALID_HANDLE;
    if (pin._pin.isEmpty()) return tok::E_T_INVALID_PARAM;
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    return dev->initToken(pin);
}

UKeyError T_GetRandom(Handle h, unsigned int n, ByteArrayBuffer& out)
{
    if (!h.isValid()) return tok::E_T_INVALID_HANDLE;
    if (n > out.capacity()) return tok::E_T_BUFFER_TOO_SMALL;
    if (n == 0) return tok::E_T_INVALID_PARAM;
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    ByteArray bytes;
    return tapi::deliverOnSuccess(dev->getRandom(static_cast<int>(n), bytes), bytes, out);
}

UKeyError T_ControlDev(Handle h, unsigned int code, void* in, void* out)
{
    if (!h.isValid()) return tok::E_T_INVALID_HANDLE;
    switch (code) {
    case CTRL_SET_QUICK_LOGIN:
        return setQuickLoginConfig(h, in != nullptr);  // the pointer is the flag
    case CTRL_GET_QUICK_LOGIN: {
        if (in == nullptr) return tok::E_T_INVALID_PARAM;
        bool on = true;
        UKeyError rc = getQuickLoginConfig(h, on);
        if (rc == 0) *static_cast<int*>(in) = on ? 1 : 0;
        return rc;
    }
    case CTRL_GET_SO_ALGORITHM:
        if (out == nullptr) return tok::E_T_INVALID_PARAM;
        return soAlgorithm(h, in, static_cast<int*>(out));
    case CTRL_GET_SERIAL: {
        if (in == nullptr || out == nullptr) return tok::E_T_INVALID_PARAM;
        ByteArray serial;
        const int rc = c_ca_getSN(static_cast<const DeviceDescription*>(in), serial);
        if (rc != 0) return rc;
        *static_cast<ByteArray*>(out) = serial;
        return 0;
    }
    default:
        return tok::E_T_NOT_SUPPORT;
    }
}

UKeyError T_SetLanguageAndCharset(Handle h, int language, int charset)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    return dev->setLanguageAndCharset(static_cast<unsigned char>(language & 0xFF),
                                      static_cast<unsigned char>(charset & 0xFF));
}

UKeyError T_SendCommand(Handle, const ByteArray&, ByteArrayBuffer&)
{
    return tok::E_T_NOT_SUPPORT;
}

UKeyError T_ExportCipherPublicKeys(Handle, const ByteArray&, ByteArrayBuffer&)
{
    return tok::E_T_NOT_SUPPORT;
}
