// SPDX-License-Identifier: Apache-2.0
// Token layer, T_* interface: the user PIN (verification, change, reload,
// tries left, default-PIN test) and containers. PIN dialogs are the device
// object's business; nothing here talks to the pop-up program.
#include "token/api/T_interface.h"

#include "token/api/T_common.h"

using tapi::device;

UKeyError T_VerifyPin(Handle h, UKeyPin& pin)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    // Any prompting, and the emptying of pin on failure, happen inside verifyPin; this wrapper
    // only resolves the Handle.
    return dev->verifyPin(pin, true);
}

UKeyError T_ChangePin(Handle h, bool initMode, UKeyPin& oldPin, UKeyPin& newPin)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    return dev->changePin(initMode, oldPin, newPin);
}

UKeyError T_ReloadPin(Handle h, UKeyPin& adminPin, UKeyPin& newPin)
{
    // The Handle is tested before the PINs, so a bad Handle wins over an empty PIN. Both PINs must
    // be non-empty before the device is looked up.
    if (!h.isValid()) return tok::E_T_INVALID_HANDLE;
    if (adminPin._pin.isEmpty() || newPin._pin.isEmpty()) return tok::E_T_INVALID_PARAM;
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    UKeyError rc = dev->reloadPin(adminPin, newPin);
    return rc != 0 ? rc : UKeyError(0);
}

int T_GetPinRetryTimes(Handle h)
{
    tapi::DeviceUse dev = device(h);
    // The return value mixes kinds: a tries-left count or -1 from the device, or the error code
    // E_T_INVALID_HANDLE cast to int.
    if (!dev) return tok::E_T_INVALID_HANDLE;
    return dev->getPinRetryTimes(true);
}

UKeyError T_IsDefaultPin(Handle h, bool& isDefault)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    return dev->isDefaultPin(isDefault);
}

UKeyError T_EnumContainer(Handle h, std::vector<ContainerInfo>& out)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    return dev->enumContainers(out);
}

UKeyError T_ConnectContainer(Handle h, const ByteArray& name, ContainerInfo& out)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    return dev->connectContainer(name, out);
}

UKeyError T_CreateContainer(Handle h, const ByteArray& name, ContainerInfo& out)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    return dev->createContainer(name, out);
}

UKeyError T_UpdateContainerInfo(Handle h, const ContainerInfo& info)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    return dev->updateContainer(info);
}

UKeyError T_DeleteContainer(Handle h, const ByteArray& name, UKeyPin& pin)
{
    tapi::DeviceUse dev = device(h);
    if (!dev) return tok::E_T_INVALID_HANDLE;
    ContainerInfo info;
    // The container is first resolved by name. A name the device cannot connect returns that
    // failure, and deleteContainer receives the resolved ContainerInfo rather than the name.
    UKeyError rc = dev->connectContainer(name, info);
    if (rc != 0) return rc;
    return dev->deleteContainer(info, pin);
}
