// SPDX-License-Identifier: Apache-2.0
// SKF objects: the real and temporary containers of an application. Before
// a key generation leftover temporary containers and key objects no
// container names are cleared away; before a certificate import the real
// container of the key's algorithm is opened or made.
#include <algorithm>

#include "skf/objects/CApplicationObj.h"
#include "skf/objects/SkfCommon.h"

using namespace skfobj;

namespace {

// Capacity of the handle array handed to T_EnumObject; count goes in as this value, and the loop
// after the call reads it back as the number of key objects listed.
constexpr unsigned int kMaxKeyObjects = 16;

// Whether a temporary container of this type goes before a key generation.
bool clearedBeforeKeyGen(int type, bool isSM2)
{
    // A typeless temporary container is always cleared, while a typed one is cleared only when its
    // algorithm matches the coming generation. For example, with isSM2 true, an RSA temporary
    // gives false and survives.
    return type == CContainerObj::CTN_TYPE_NONE ||
           (type == CContainerObj::CTN_TYPE_SM2 && isSM2) ||
           (type == CContainerObj::CTN_TYPE_RSA && !isSM2);
}

// True when any container record names obj as its signing or exchange key. Such a key object is in
// use, so the reset loop skips it.
bool namedByAny(const std::vector<ContainerInfo>& containers, const Handle& obj)
{
    return std::any_of(containers.begin(), containers.end(), [&](const ContainerInfo& c) {
        return c._hSignObj == obj || c._hExObj == obj;
    });
}

// For example, serial "K1" with isSM2 true gives "K1_SM2". isRealConName accepts that name for
// this token under type 0 or 2.
ByteArray realContainerName(const ByteArray& serial, bool isSM2)
{
    return serial + (isSM2 ? "_SM2" : "_RSA");
}

}  // namespace

// Needs a prior successful user verification, because the resets pass the PIN stored at login.
// Containers are listed fresh from the token, and any listing or cleanup failure becomes
// SAR_UNKNOWNERR.
ULONG CApplicationObj::resetUnUsedKey(bool isSM2, ByteArray ctnName, ByteArray&)
{
    if (m_loginState.m_loginStatus == 0) return SAR_USER_NOT_LOGGED_IN;
    std::vector<ContainerInfo> containers;
    if (T_EnumContainer(m_devHandle, containers).code() != 0) return SAR_UNKNOWNERR;
    return MID_ResetUnusedObj(isSM2, ctnName, containers) ? SAR_OK : SAR_UNKNOWNERR;
}

bool CApplicationObj::MID_ResetUnusedObj(bool isSM2, ByteArray ctnName,
                                         std::vector<ContainerInfo> containers)
{
    // The loop advances by hand because erase returns the next element. Erasing a deleted
    // container also drops its record from the list namedByAny sees, so its key objects count as
    // unnamed and get reset below.
    for (auto it = containers.begin(); it != containers.end();) {
        const ByteArray name = it->_name.toByteArray();
        // Kept: every real container of either algorithm (type 0), the container named ctnName,
        // and temporaries the generation does not clear.
        if (CContainerObj::isRealConName(m_keySN, 0, name) || name == ctnName ||
            !clearedBeforeKeyGen(it->_soType, isSM2)) {
            ++it;
            continue;
        }
        // A failure stops the sweep; containers deleted before it stay deleted. dropOpenContainers
        // then removes any open entries under that name.
        if (deleteContainer(reinterpret_cast<char*>(name.data())) != SAR_OK) return false;
        dropOpenContainers(name);
        it = containers.erase(it);
    }
    Handle objects[kMaxKeyObjects];
    unsigned int count = kMaxKeyObjects;
    if (T_EnumObject(m_devHandle, OBJ_KEY_PAIR, objects, count).code() != 0) return false;
    for (unsigned int i = 0; i < count; ++i) {
        if (namedByAny(containers, objects[i])) continue;
        // Each reset gets its own copy of the PIN from the login state.
        UKeyPin pin = m_loginState.m_pin;
        if (T_ResetObject(m_devHandle, objects[i], pin).code() != 0) return false;
    }
    return true;
}

// Same login and listing checks as resetUnUsedKey. The container name argument is not used;
// realName receives the name of the real container.
ULONG CApplicationObj::createRealContainer(bool isSM2, ByteArray, ByteArray& realName)
{
    if (m_loginState.m_loginStatus == 0) return SAR_USER_NOT_LOGGED_IN;
    std::vector<ContainerInfo> containers;
    if (T_EnumContainer(m_devHandle, containers).code() != 0) return SAR_UNKNOWNERR;
    return genRealCon(isSM2, containers, realName) ? SAR_OK : SAR_UNKNOWNERR;
}

// Returns the first container carrying this token's serial as prefix and the key algorithm's
// suffix, copying out its name and record.
bool CApplicationObj::FindConSpecial(bool isSM2, std::vector<ContainerInfo>& containers,
                                     ByteArray& name, ContainerInfo& info)
{
    const int type = isSM2 ? CContainerObj::CTN_TYPE_SM2 : CContainerObj::CTN_TYPE_RSA;
    for (const ContainerInfo& c : containers) {
        const ByteArray candidate = c._name.toByteArray();
        if (CContainerObj::isRealConName(m_keySN, type, candidate)) {
            name = candidate;
            info = c;
            return true;
        }
    }
    return false;
}

bool CApplicationObj::genRealCon(bool isSM2, std::vector<ContainerInfo> containers,
                                 ByteArray& realName)
{
    ByteArray name;
    ContainerInfo found;
    void* hCtn = nullptr;
    if (FindConSpecial(isSM2, containers, name, found)) {
        // An existing real container is only opened; its record is left as it is.
        if (openContainer(reinterpret_cast<char*>(name.data()), &hCtn) != SAR_OK) return false;
    } else {
        name = realContainerName(m_keySN, isSM2);
        const int type = isSM2 ? CContainerObj::CTN_TYPE_SM2 : CContainerObj::CTN_TYPE_RSA;
        if (createContainer(reinterpret_cast<char*>(name.data()), type, &hCtn) != SAR_OK)
            return false;
        ContainerInfo record;
        record._name = name;
        record._soType = type;
        // The fresh record holds just the name and type, with both key handles left default.
        if (T_UpdateContainerInfo(m_devHandle, record).code() != 0) return false;
    }
    realName = name;
    return true;
}
