// SPDX-License-Identifier: Apache-2.0
// SKF library, interface manager: listing, connecting and disconnecting
// tokens, their information, label and initialisation, and the polling wait
// for a token to arrive or leave.
#include "skf/api/CSkfInterfaceManager.h"
#include "skf/api/skf_devlist.h"
#include "utility/base/LibraryLifetime.h"

#include <unistd.h>

#include <cstring>
#include <mutex>

std::atomic<unsigned char> g_bWaitEvent{0};

namespace {
// Token language byte for the manager's language 0x804; no character set.
constexpr int kTokenLanguage = 0x81;
constexpr unsigned int kProbeBytes = 16;
constexpr unsigned int kPollMs = 50;

std::mutex& hookMutex()
{
    static std::mutex m;
    return m;
}
CSkfInterfaceManager::PauseHook& pauseHook()
{
    // Kept until the library is unloaded: a wait may run from a host's exit
    // handler.
    static CSkfInterfaceManager::PauseHook* const hook =
        keptUntilUnload(new CSkfInterfaceManager::PauseHook);
    return *hook;
}
}  // namespace

CSkfInterfaceManager::PauseHook CSkfInterfaceManager::setPauseHook(PauseHook hook)
{
    std::lock_guard<std::mutex> lock(hookMutex());
    PauseHook previous = std::move(pauseHook());
    pauseHook() = std::move(hook);
    return previous;
}

void CSkfInterfaceManager::pause(unsigned int ms)
{
    PauseHook hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        hook = pauseHook();
    }
    if (hook)
        hook(ms);
    else
        usleep(ms * 1000U);
}

void CSkfInterfaceManager::enumDev(ByteArrayBuffer& out)
{
    m_lastEnum = Wrap_T_EnumDevice();
    ByteArray list = skfapi::buildNameList(m_lastEnum);
    out.append(list);  // a list beyond the buffer's capacity is not appended
}

ULONG CSkfInterfaceManager::connectDev(const ByteArray& name, void** phDev)
{
    DevInfo* connected = nullptr;
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
        DevInfo& dev = **it;
        if (dev.devDesc._path != name) continue;
        ByteArrayBuffer probe;
        if (T_GetRandom(dev.devObj.getInnerDevHandle(), kProbeBytes, probe) == 0) {
            *phDev = dev.extDevHandle;
            connected = &dev;
        } else {
            (void)T_CloseDevice(dev.devObj.getInnerDevHandle());
            m_devices.erase(it);
        }
        break;
    }

    m_lastEnum = Wrap_T_EnumDevice();
    const DeviceDescription* desc = nullptr;
    for (const auto& d : m_lastEnum)
        if (d._path == name) {
            desc = &d;
            break;
        }
    // Only a token of the current enumeration is ever opened: a name the
    // caller made up never reaches the device layer.
    if (!desc) return SAR_FAIL;
    const DeviceDescription chosen = *desc;

    Handle inner;
    if (T_OpenDevice(chosen, inner) != 0) return SAR_FAIL;
    if (connected) {
        ++connected->connections;
        return SAR_OK;
    }

    (void)T_SetLanguageAndCharset(inner, kTokenLanguage, 0);
    if (!genDevHandle(phDev)) return SAR_UNKNOWNERR;

    auto dev = std::make_unique<DevInfo>();
    dev->devDesc = chosen;
    dev->devObj.setInnerDevHandle(inner);
    dev->devObj.setExtDevHandle(*phDev);
    dev->extDevHandle = *phDev;
    dev->connections = 1;
    m_devices.push_back(std::move(dev));
    return SAR_OK;
}

bool CSkfInterfaceManager::disconnectDev(void* hDev)
{
    DevInfo* dev = findByExtHandle(hDev);
    if (!dev) return false;
    // The login and the PIN go with the last connection: a call that
    // connects and disconnects on its own leaves the others logged in.
    if (dev->connections > 0) --dev->connections;
    if (dev->connections == 0) dev->logout();
    (void)T_CloseDevice(dev->devObj.getInnerDevHandle());
    return true;
}

void CSkfInterfaceManager::getDevState(const ByteArray& name, ULONG* state)
{
    m_lastEnum = Wrap_T_EnumDevice();
    *state = 0;
    for (const auto& d : m_lastEnum)
        if (d._path == name) *state = 1;
}

ULONG CSkfInterfaceManager::getDevInfo(void* hDev, DEVINFO* info)
{
    return withDev(hDev, [&](CDeviceObj& d) { return d.getDevInfo(info); });
}

ULONG CSkfInterfaceManager::setTokenInfo(void* hDev, char* label)
{
    return withDev(hDev, [&](CDeviceObj& d) { return d.setDevInfo(label); });
}

ULONG CSkfInterfaceManager::initDev(void* hDev)
{
    DevInfo* dev = findByExtHandle(hDev);
    if (!dev) return SAR_INVALIDHANDLEERR;
    ULONG rv = dev->devObj.initDev();
    if (rv == SAR_OK) dev->logout();
    return rv;
}

ULONG CSkfInterfaceManager::waitForDevEvent(char* name, ULONG* nameLen, ULONG* event)
{
    g_bWaitEvent = 1;
    const std::vector<DeviceDescription> snapshot = Wrap_T_EnumDevice();
    for (;;) {
        if (g_bWaitEvent == 0) return SAR_FAIL;
        std::vector<DeviceDescription> current = Wrap_T_EnumDevice();
        if (current.size() == snapshot.size()) {
            pause(kPollMs);
            continue;
        }
        int direction = 0;
        DeviceDescription changed = skfapi::CompareVector(current, snapshot, direction);
        *event = direction > 0 ? 1 : 2;
        const ULONG length = changed._path.length();
        const ULONG room = *nameLen;
        *nameLen = length + 1;
        if (room <= length) return SAR_BUFFER_TOO_SMALL;
        std::memcpy(name, changed._path.data(), length);
        name[length] = '\0';
        return SAR_OK;
    }
}
