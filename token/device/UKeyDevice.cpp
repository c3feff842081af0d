// SPDX-License-Identifier: Apache-2.0
// Token layer, device objects: the device base: construction, holders, the
// description, the default answers of the token operations and the object
// map.
#include "token/device/UKeyDevice.h"

#include "token/device/UKeyDeviceV5.h"
#include "token/types/TokenResult.h"

// With the token lock null, tokenLock() uses the process-wide lock; the holder count starts at
// zero until T_OpenDevice adds one.
UKeyDevice::UKeyDevice(int cardSymmAllowed)
    : m_lastError(0),
      m_cacheFlag(false),
      m_cardSymmAllowed(cardSymmAllowed),
      m_refCount(0),
      m_tokenLock(nullptr)
{
}

UKeyDevice::~UKeyDevice()
{
    // UKeyDeviceV5 empties the map first; whatever a device left behind is
    // still ours to free.
    for (auto& entry : m_objectMap) delete entry.second;
    // Emptying the map after the deletes ensures no dangling pointer is left in it.
    m_objectMap.clear();
}

UKeyDevice* UKeyDevice::createInstance(const DeviceDescription& description)
{
    // The description is passed to a V5 device whatever it describes; the new device is not yet
    // opened.
    return new UKeyDeviceV5(description);
}

// The count is atomic and the new value is returned: two opens followed by one close leave 1.
int UKeyDevice::addRef() { return ++m_refCount; }

int UKeyDevice::reduceRef() { return --m_refCount; }

DeviceDescription UKeyDevice::description() const
{
    std::lock_guard<std::mutex> hold(m_descriptionLock);
    // The copy is taken under the lock, so a reader never sees a half-written description from
    // setDescription.
    return m_description;
}

void UKeyDevice::setDescription(const DeviceDescription& description)
{
    std::lock_guard<std::mutex> hold(m_descriptionLock);
    m_description = description;
}

RobustFileLock& UKeyDevice::tokenLock() const
{
    // A lock handed in through setTokenLock takes precedence; null falls back to the singleton.
    return m_tokenLock != nullptr ? *m_tokenLock : *RobustFileLock::getInstance();
}

// ---- Default answers -------------------------------------------------------

UKeyError UKeyDevice::open() { return tok::E_T_NOT_SUPPORT; }
UKeyError UKeyDevice::close() { return tok::E_T_NOT_SUPPORT; }
// None of the default answers writes its out arguments, so a caller must check the code before
// reading them.
UKeyError UKeyDevice::getRandom(int, ByteArray&) { return tok::E_T_NOT_SUPPORT; }
UKeyError UKeyDevice::getDeviceInfo(DeviceInfo&) { return tok::E_T_NOT_SUPPORT; }
UKeyError UKeyDevice::setTokenName(ByteArray&) { return tok::E_T_NOT_SUPPORT; }
UKeyError UKeyDevice::enumObjects(int, std::list<Handle>&) { return tok::E_T_NOT_SUPPORT; }
UKeyError UKeyDevice::getIdleObject(int, Handle&, UKeyPin&) { return tok::E_T_NOT_SUPPORT; }

UKeyError UKeyDevice::readSecureObjectAttributes(Handle, std::map<int, ByteArrayBuffer>&, UKeyPin&)
{
    return tok::E_T_NOT_SUPPORT;
}

UKeyError UKeyDevice::updateSecureObjectAttributes(Handle, const std::map<int, ByteArray>&,
                                                   UKeyPin&)
{
    return tok::E_T_NOT_SUPPORT;
}

UKeyError UKeyDevice::resetObject(Handle, UKeyPin&) { return tok::E_T_NOT_SUPPORT; }
UKeyError UKeyDevice::genKeyPair(Handle, int, UKeyPin&) { return tok::E_T_NOT_SUPPORT; }

UKeyError UKeyDevice::signature(Handle, int, const ByteArray&, ByteArray&, UKeyPin&)
{
    return tok::E_T_NOT_SUPPORT;
}

UKeyError UKeyDevice::verifySignature(Handle, const ByteArray&, int, const ByteArray&, bool&)
{
    return tok::E_T_NOT_SUPPORT;
}

UKeyError UKeyDevice::pubKeyEncrypt(Handle, bool, const ByteArray&, ByteArray&)
{
    return tok::E_T_NOT_SUPPORT;
}

UKeyError UKeyDevice::prvKeyDecrypt(Handle, bool, const ByteArray&, ByteArray&, UKeyPin&)
{
    return tok::E_T_NOT_SUPPORT;
}

UKeyError UKeyDevice::lcdSignature(Handle, int, const ByteArray&, ByteArray&, UKeyPin&)
{
    return tok::E_T_NOT_SUPPORT;
}

UKeyError UKeyDevice::writeCert(Handle, const ByteArray&, UKeyPin&) { return tok::E_T_NOT_SUPPORT; }
UKeyError UKeyDevice::getProtectKey(ByteArrayBuffer&) { return tok::E_T_NOT_SUPPORT; }
UKeyError UKeyDevice::initToken(UKeyPin&) { return tok::E_T_NOT_SUPPORT; }
UKeyError UKeyDevice::enumContainers(std::vector<ContainerInfo>&) { return tok::E_T_NOT_SUPPORT; }

UKeyError UKeyDevice::connectContainer(const ByteArray&, ContainerInfo&)
{
    return tok::E_T_NOT_SUPPORT;
}

UKeyError UKeyDevice::createContainer(const ByteArray&, ContainerInfo&)
{
    return tok::E_T_NOT_SUPPORT;
}

UKeyError UKeyDevice::updateContainer(const ContainerInfo&) { return tok::E_T_NOT_SUPPORT; }

UKeyError UKeyDevice::deleteContainer(const ContainerInfo&, UKeyPin&)
{
    return tok::E_T_NOT_SUPPORT;
}

UKeyError UKeyDevice::verifyPin(UKeyPin&, bool) { return tok::E_T_NOT_SUPPORT; }
UKeyError UKeyDevice::changePin(bool, UKeyPin&, UKeyPin&) { return tok::E_T_NOT_SUPPORT; }
UKeyError UKeyDevice::reloadPin(UKeyPin&, UKeyPin&) { return tok::E_T_NOT_SUPPORT; }
int UKeyDevice::getPinRetryTimes(bool) { return tok::E_T_NOT_SUPPORT; }
UKeyError UKeyDevice::isDefaultPin(bool&) { return tok::E_T_NOT_SUPPORT; }

UKeyError UKeyDevice::setLanguageAndCharset(unsigned char, unsigned char)
{
    return tok::E_T_NOT_SUPPORT;
}

UKeyError UKeyDevice::eccGetZ(Handle&, const ByteArray&, ByteArray&) { return tok::E_T_NOT_SUPPORT; }
UKeyError UKeyDevice::setQuickLoginConfig(bool) { return tok::E_T_NOT_SUPPORT; }
UKeyError UKeyDevice::getQuickLoginConfig(bool&) { return tok::E_T_NOT_SUPPORT; }

UKeyError UKeyDevice::genPKCS10(Handle&, unsigned char, ByteArray&, UKeyPin&)
{
    return tok::E_T_NOT_SUPPORT;
}

UKeyError UKeyDevice::setCacheFlag(bool) { return tok::E_T_NOT_SUPPORT; }
UKeyError UKeyDevice::getCacheFlag(bool*) { return tok::E_T_NOT_SUPPORT; }

UKeyError UKeyDevice::importKeyPair(Handle, Handle, const ByteArray&, const ByteArray&, UKeyPin&)
{
    return tok::E_T_NOT_SUPPORT;
}

UKeyError UKeyDevice::importSM2ExKeyPair(Handle, Handle, ByteArray, ByteArray&)
{
    return tok::E_T_NOT_SUPPORT;
}

// ---- Object map --------------------------------------------------------------

Handle UKeyDevice::getSecureObjectHandle(int soId) const
{
    // This is a linear scan in key order that skips null entries; if two entries carry the same SO
    // id, the first one wins.
    for (const auto& entry : m_objectMap)
        if (entry.second != nullptr && entry.second->getSoId() == soId) return entry.first;
    return Handle();
}

SecureObject* UKeyDevice::getSecureObject(Handle h) const
{
    // Keys compare by id alone; the entry must also be equal as a Handle,
    // so an invalid Handle never finds anything.
    const auto it = m_objectMap.find(h);
    return it != m_objectMap.end() && it->first == h ? it->second : nullptr;
}

bool UKeyDevice::addSecureObject(SecureObject* obj, Handle& out)
{
    if (obj == nullptr) return false;
    // The key is built from the SO id, so two objects with one SO id share an entry: adding B with
    // SO id 0x81 after A with 0x81 deletes A, and out gets the same Handle.
    const Handle key = Handle::createHandle(Handle::KIND_OBJECT, obj->getSoId());
    auto it = m_objectMap.find(key);
    if (it != m_objectMap.end()) {
        // The old object is deleted only when it is a different pointer, so storing the same
        // object twice does not free it.
        if (it->second != obj) delete it->second;
        // The old entry is erased before the new one is placed, because emplace would leave an
        // existing key untouched.
        m_objectMap.erase(it);
    }
    m_objectMap.emplace(key, obj);
    out = key;
    return true;
}

bool UKeyDevice::removeSecureObject(Handle h)
{
    const auto it = m_objectMap.find(h);
    if (it == m_objectMap.end() || !(it->first == h)) return false;
    // The object is not deleted, so whoever removes it takes over freeing it.
    m_objectMap.erase(it);
    return true;
}

int UKeyDevice::clearObjectMap()
{
    for (auto& entry : m_objectMap) delete entry.second;
    // Clearing after the deletes ensures the map never keeps pointers to freed objects.
    m_objectMap.clear();
    return 0;
}
