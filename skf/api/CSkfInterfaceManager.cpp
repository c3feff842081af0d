// SPDX-License-Identifier: Apache-2.0
// SKF library, interface manager: construction, the device table, handle
// allocation and the lookups that turn a handle into its object. Every
// handle is a 32-bit code in a pointer-sized value; a parent is found by
// masking, and every lookup ends with an exact comparison of the whole value.
#include "skf/api/CSkfInterfaceManager.h"

#include "skf/objects/SkfIndex.h"

#include <cstdint>

using tok::skf::codeHandle;
using tok::skf::handleCode;

namespace {
constexpr unsigned long long kDeviceBase = 0x80000000ULL;
constexpr unsigned int kDeviceShift = 20;
constexpr unsigned int kMaxDeviceIndex = 255;
constexpr unsigned long long kAppToDevice = 0xFFF00000ULL;
constexpr unsigned long long kToApplication = 0x8FFF0000ULL;
constexpr unsigned long long kKeyToContainer = 0x8FFFFF00ULL;

void* masked(void* h, unsigned long long mask) { return codeHandle(handleCode(h) & mask); }
}  // namespace

DevInfo::~DevInfo() { userPin.clearPin(); }

void DevInfo::logout()
{
    loggedIn = false;
    userPin.clearPin();
    userPin = UKeyPin();
}

CSkfInterfaceManager::CSkfInterfaceManager() { m_ready = init(); }

CSkfInterfaceManager::~CSkfInterfaceManager()
{
    // Closes no token: the process is ending or the library unloading.
    for (auto& dev : m_devices) dev->logout();
}

bool CSkfInterfaceManager::init() { return true; }

bool CSkfInterfaceManager::genDevHandle(void** phDev)
{
    std::vector<unsigned int> used;
    used.reserve(m_devices.size());
    for (const auto& dev : m_devices)
        used.push_back((handleCode(dev->extDevHandle) >> kDeviceShift) & 0xFF);
    unsigned int index = 0;
    if (!tok::skf::allocIndex(used, kMaxDeviceIndex, index)) {
        *phDev = nullptr;
        return false;
    }
    *phDev = codeHandle(kDeviceBase | (static_cast<unsigned long long>(index) << kDeviceShift));
    return true;
}

DevInfo* CSkfInterfaceManager::findByExtHandle(void* hDev)
{
    for (auto& dev : m_devices)
        if (dev->extDevHandle == hDev) return dev.get();
    return nullptr;
}

bool CSkfInterfaceManager::getDevObjByDevHandle(void* hDev, CDeviceObj** dev)
{
    DevInfo* info = findByExtHandle(hDev);
    if (!info) return false;
    *dev = &info->devObj;
    return true;
}

void* CSkfInterfaceManager::getDevHandleFromAppHandle(void* h) { return masked(h, kAppToDevice); }

bool CSkfInterfaceManager::getAppObjByAppHandle(void* hApp, CApplicationObj** app)
{
    CDeviceObj* dev = nullptr;
    if (!getDevObjByDevHandle(getDevHandleFromAppHandle(hApp), &dev)) return false;
    return dev->getAppObj(hApp, app);
}

bool CSkfInterfaceManager::getCtnObjByCtnHandle(void* hCtn, CContainerObj** ctn)
{
    CApplicationObj* app = nullptr;
    if (!getAppObjByCtnHandle(hCtn, &app)) return false;
    return app->getCtnObj(hCtn, ctn);
}

bool CSkfInterfaceManager::getAppObjByCtnHandle(void* hCtn, CApplicationObj** app)
{
    return getAppObjByAppHandle(masked(hCtn, kToApplication), app);
}

bool CSkfInterfaceManager::getCtnObjByObjHandle(void* hKey, CContainerObj** ctn)
{
    // Masking drops the upper half: a handle carrying one names nothing.
    if (handleCode(hKey) >> 32) return false;
    CApplicationObj* app = nullptr;
    if (!getAppObjByAppHandle(masked(hKey, kToApplication), &app)) return false;
    return app->getCtnObj(masked(hKey, kKeyToContainer), ctn);
}

UKeyPin* CSkfInterfaceManager::getAppPin(void* h)
{
    CApplicationObj* app = nullptr;
    if (!getAppObjByAppHandle(masked(h, kToApplication), &app)) return nullptr;
    return app->getUserPin();
}

DevInfo* CSkfInterfaceManager::ownerOf(void* h)
{
    // Only handles whose upper half is zero name anything.
    if (handleCode(h) >> 32) return nullptr;
    return findByExtHandle(getDevHandleFromAppHandle(h));
}
