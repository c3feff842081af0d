// SPDX-License-Identifier: Apache-2.0
// Token layer, device objects: the V5 token's containers, kept as the eight
// records of "P2" (ContainerManager) and reported with the Handles of their
// key-pair objects.
#include "token/device/UKeyDeviceV5.h"

#include "token/types/TokenResult.h"

namespace {

/// SO id of the object behind h; 0 when the map has none.
unsigned char soIdOf(const UKeyDevice& device, Handle h)
{
    const SecureObject* obj = device.getSecureObject(h);
    return obj != nullptr ? static_cast<unsigned char>(obj->getSoId()) : 0;
}

/// Another process may have changed the records since we read them: take
/// the token's current ones (our unwritten claims kept) before a change.
/// Runs under the token lock.
bool reloadContainers(DeviceConfigFile& config, ContainerManager& containers)
{
    config.clearIdxData();
    ByteArray area;
    return config.getContainerInfo(area) && containers.reload(area);
}

}  // namespace

void UKeyDeviceV5::fillContainer(const ContainerConfigData& record, ContainerInfo& out) const
{
    out._name = record._conName;
    out._hSignObj = getSecureObjectHandle(record._signSoId);
    out._hExObj = getSecureObjectHandle(record._exSoId);
    out._soType = record._conType;
}

UKeyError UKeyDeviceV5::enumContainers(std::vector<ContainerInfo>& out)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    std::vector<ContainerConfigData> records;
    const int rc = m_containers.enumContainer(records);
    if (rc != 0) return rc;
    out.clear();
    for (const auto& record : records) {
        ContainerInfo info;
        fillContainer(record, info);
        // An idle slot holds no key: report none rather than an empty object.
        for (Handle* h : {&info._hSignObj, &info._hExObj}) {
            const SecureObject* obj = getSecureObject(*h);
            int state = 0;
            if (obj == nullptr ||
                m_soidStates.getSoidState(static_cast<unsigned char>(obj->getSoId()), state) != 0 ||
                state == tok::STATE_IDLE) {
                *h = Handle();
            }
        }
        out.push_back(info);
    }
    return 0;
}

UKeyError UKeyDeviceV5::connectContainer(const ByteArray& name, ContainerInfo& out)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    ContainerConfigData record;
    const int rc = m_containers.connectContainer(m_hDev, name, record);
    if (rc != 0) return rc;
    fillContainer(record, out);
    out._name = name;
    return 0;
}

UKeyError UKeyDeviceV5::createContainer(const ByteArray& name, ContainerInfo& out)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    if (!reloadContainers(m_configFile, m_containers)) return tok::E_T_GET_CONTAINER_INFO;
    ContainerConfigData record;
    const int rc = m_containers.createContainer(m_hDev, name, record);
    if (rc != 0) return rc;
    fillContainer(record, out);
    out._name = name;
    out._soType = ContainerInfo::SO_TYPE_NONE;
    return 0;
}

UKeyError UKeyDeviceV5::updateContainer(const ContainerInfo& info)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    ContainerConfigData record;
    record._conName = info._name.toByteArray();
    record._signSoId = soIdOf(*this, info._hSignObj);
    record._exSoId = soIdOf(*this, info._hExObj);
    record._conType = static_cast<unsigned char>(info._soType);
    // Select and write of "P2" must not interleave with another process.
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    if (!reloadContainers(m_configFile, m_containers)) return tok::E_T_FAIL;
    return m_containers.updateContainer(m_hDev, record);
}

UKeyError UKeyDeviceV5::deleteContainer(const ContainerInfo& info, UKeyPin& pin)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    // A PIN the first reset obtained from the user comes back in pin, so
    // the second reset does not ask again.
    for (Handle h : {info._hExObj, info._hSignObj}) {
        if (!h.isValid()) continue;
        UKeyError rc = resetObject(h, pin);
        if (rc != 0) return rc;
    }
    if (!reloadContainers(m_configFile, m_containers)) return tok::E_T_FAIL;
    return m_containers.deleteContainer(m_hDev, info._name.toByteArray());
}
