// SPDX-License-Identifier: Apache-2.0
// Token layer, device objects: the V5 token's life cycle (open, close, the
// object map), its object factories, device information, token name,
// random bytes and the quick-login and cache flags.
#include "token/device/UKeyDeviceV5.h"

#include "token/card/c_card.h"
#include "token/channel/dev_channel.h"
#include "token/objects/AsymmObjectV5.h"
#include "token/objects/AuthObjectV5.h"
#include "token/objects/HashObject.h"
#include "token/objects/SymmObjectSoft.h"
#include "token/objects/SymmObjectV5.h"
#include "token/types/TokenResult.h"

#include <vector>

namespace {

constexpr int kHostSessionBase = 0x1000;
constexpr int kSoftSm4Type = 41;

}  // namespace

UKeyDeviceV5::UKeyDeviceV5(const DeviceDescription& description) : UKeyDevice(1)
{
    setDescription(description);
    m_cacheFlag = true;
    m_configFile.setCacheFlag(true);
}

UKeyDeviceV5::~UKeyDeviceV5()
{
    // close() is the orderly end (it touches "P2" and takes the token lock).
    // A device dropped without it, for example by a caller that never closed
    // it before the process ends, still gives back its descriptor and
    // transport record; nothing is sent to the token here.
    clearObjectMap();
    if (connected()) dev_disconnectDevice(m_hDev);
}

// ---- Open and close -----------------------------------------------------------

UKeyError UKeyDeviceV5::open()
{
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    // A re-open replaces the connection: the old transport goes first, so
    // no descriptor is left behind.
    if (connected()) c_disconnectDevice(m_hDev);
    if (!c_connectDevice(description(), m_hDev)) {
        // A failed channel set-up leaves the transport open.
        if (connected()) c_disconnectDevice(m_hDev);
        return tok::E_T_CONNECT_DEVICE;
    }
    UKeyError rc = openSteps();
    if (rc != 0) {
        clearObjectMap();
        c_disconnectDevice(m_hDev);
    }
    return rc;
}

UKeyError UKeyDeviceV5::openSteps()
{
    const int sw = c_getDeviceInfo(m_hDev, m_deviceInfo);
    if (sw != tok::LITVAL_RTN_OK) return UKeyError(tok::E_T_GET_DEVICE_INFO, sw);
    m_configFile.init(m_hDev);
    ByteArray table;
    if (!m_configFile.getSoidState(table)) return tok::E_T_GET_SOID_STATE;
    ByteArray area;
    if (!m_configFile.getContainerInfo(area)) return tok::E_T_GET_CONTAINER_INFO;
    m_soidStates.init(table);
    m_containers.init(area);
    return makeObjectMap() == 0 ? UKeyError(0) : UKeyError(tok::E_T_FAIL);
}

UKeyError UKeyDeviceV5::makeObjectMap()
{
    clearObjectMap();
    if (!m_cacheFlag) {
        m_configFile.clearIdxData();
        m_cacheFlag = true;
    }
    std::vector<unsigned char> ids;
    if (!m_soidStates.enumSoidByType(m_hDev, tok::OBJECT_TYPE_ASYMM, ids)) return tok::E_T_FAIL;
    Handle h;
    for (unsigned char id : ids) {
        SecureObject* obj = createSoInstance(tok::OBJECT_TYPE_ASYMM, id);
        if (obj == nullptr) return tok::E_T_OBJECT_ERROR;
        if (!addSecureObject(obj, h)) {
            delete obj;
            return tok::E_T_OBJECT_ERROR;
        }
    }
    for (int pinId : {PIN_TYPE_USER, PIN_TYPE_ADMIN}) {
        if (!addSecureObject(createSoInstance(tok::OBJECT_TYPE_AUTH, pinId), h))
            return tok::E_T_OBJECT_ERROR;
    }
    ids.clear();
    if (!m_soidStates.enumSoidByType(m_hDev, tok::OBJECT_TYPE_SYMM, ids)) return tok::E_T_FAIL;
    for (unsigned char id : ids) {
        SecureObject* obj = createSoInstance(tok::OBJECT_TYPE_SYMM, id);
        if (obj != nullptr && !addSecureObject(obj, h)) delete obj;
    }
    return 0;
}

UKeyError UKeyDeviceV5::close()
{
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    clearObjectMap();
    setDescription(DeviceDescription());
    return c_disconnectDevice(m_hDev) ? UKeyError(0) : UKeyError(tok::E_T_DISCONNECT_DEVICE);
}

// ---- Object factories --------------------------------------------------------

SecureObject* UKeyDeviceV5::createSoInstance(int type, int soId)
{
    SecureObjectInfo info;
    if ((type == tok::OBJECT_TYPE_ASYMM || type == tok::OBJECT_TYPE_SYMM) &&
        readSoInfo(soId, info) != 0) {
        return nullptr;
    }
    return createSoInstance(type, soId, info);
}

SecureObject* UKeyDeviceV5::createSoInstance(int type, int soId, SecureObjectInfo info)
{
    const int algType = SecureObject::getAlgoType(info._algId);
    switch (type) {
    case tok::OBJECT_TYPE_ASYMM: {
        if (algType != tok::ALGOTYPE_RSA1024 && algType != tok::ALGOTYPE_RSA2048 &&
            algType != tok::ALGOTYPE_SM2) {
            return nullptr;
        }
        int state = 0;
        if (soId < 0 || soId > 0xFF ||
            m_soidStates.getSoidState(static_cast<unsigned char>(soId), state) != 0) {
            return nullptr;
        }
        auto* key = new AsymmObjectV5(this, soId, info, &m_hDev);
        key->setState(static_cast<unsigned char>(state));
        return key;
    }
    case tok::OBJECT_TYPE_SYMM:
        // Session ids above the card's one-byte range are host sessions: the
        // card algorithm id alone would send SM4 type 41 to the card.
        if (soId >= kHostSessionBase) {
            if (soId == kHostSessionBase + kSoftSm4Type) return new SymmObjectSM4(this, soId, info);
            return SymmObject::createObject(this, soId, info);
        }
        return SymmObjectV5::createObject(this, soId, info, &m_hDev);
    case tok::OBJECT_TYPE_HASH: return HashObject::createObject(this, soId, info);
    case tok::OBJECT_TYPE_AUTH:
        if (soId != PIN_TYPE_USER && soId != PIN_TYPE_ADMIN) return nullptr;
        return new AuthObjectV5(this, soId, &m_hDev);
    default: return nullptr;
    }
}

UKeyError UKeyDeviceV5::readSoInfo(int soId, SecureObjectInfo& info)
{
    ByteArray answer;
    const int sw = c_readSoidInfo(m_hDev, static_cast<unsigned char>(soId), answer);
    if (sw != tok::LITVAL_RTN_OK || !info.parse(answer)) return tok::E_T_FAIL;
    return 0;
}

// ---- Information, name, random -----------------------------------------------

UKeyError UKeyDeviceV5::getDeviceInfo(DeviceInfo& out)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    {
        // Select-then-read of "P2": kept whole against other processes.
        LockGuard guard(tokenLock());
        if (!guard.locked()) return tok::E_T_FAIL;
        if (m_deviceInfo._serialNumber.isEmpty()) {
            const int sw = c_getDeviceInfo(m_hDev, m_deviceInfo);
            if (sw != tok::LITVAL_RTN_OK) return UKeyError(tok::E_T_GET_DEVICE_INFO, sw);
        }
        if (!m_configFile.getTokenName(m_deviceInfo._tokenName)) return tok::E_T_GET_TOKEN_NAME;
    }
    out = m_deviceInfo;
    return 0;
}

UKeyError UKeyDeviceV5::setTokenName(ByteArray& name)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    if (!m_configFile.setTokenName(name)) return tok::E_T_FAIL;
    m_deviceInfo._tokenName = name;
    return 0;
}

UKeyError UKeyDeviceV5::getRandom(int n, ByteArray& out)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    const int sw = c_getRandom(m_hDev, n, out);
    if (sw != tok::LITVAL_RTN_OK) return UKeyError(tok::E_T_GET_RANDOM, sw);
    return 0;
}

// ---- Flags ------------------------------------------------------------------------

UKeyError UKeyDeviceV5::setQuickLoginConfig(bool on)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    return m_configFile.setQuickLoginFlag(on);
}

UKeyError UKeyDeviceV5::getQuickLoginConfig(bool& on)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    return m_configFile.getQuickLoginFlag(on);
}

UKeyError UKeyDeviceV5::setCacheFlag(bool flag)
{
    m_cacheFlag = flag;
    m_configFile.setCacheFlag(flag);
    return 0;
}

UKeyError UKeyDeviceV5::getCacheFlag(bool* out)
{
    // A null pointer would crash the caller's thread; refuse it instead.
    if (out == nullptr) return tok::E_T_INVALID_PARAM;
    *out = m_cacheFlag;
    return 0;
}
