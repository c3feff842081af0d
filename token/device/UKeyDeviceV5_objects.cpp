// SPDX-License-Identifier: Apache-2.0
// Token layer, device objects: the V5 token's key-pair and symmetric slots:
// listing them, handing out an idle key-pair slot, attribute reads and
// writes and the reset of a key pair.
#include "token/device/UKeyDeviceV5.h"

#include "token/objects/AsymmObjectV5.h"
#include "token/types/TokenResult.h"

namespace {

bool listableType(int type)
{
    return type == tok::OBJECT_TYPE_SYMM || type == tok::OBJECT_TYPE_ASYMM;
}

}  // namespace

AsymmObjectV5* UKeyDeviceV5::keyPairObject(Handle obj, UKeyError& code) const
{
    code = tok::E_T_INVALID_HANDLE;
    if (!connected() || !obj.isValid()) return nullptr;
    SecureObject* so = getSecureObject(obj);
    if (so == nullptr) return nullptr;
    code = tok::E_T_NOT_SUPPORT;
    if (so->getType() != tok::OBJECT_TYPE_ASYMM) return nullptr;
    code = tok::E_T_FAIL;
    return dynamic_cast<AsymmObjectV5*>(so);
}

UKeyError UKeyDeviceV5::enumObjects(int type, std::list<Handle>& out)
{
    if (!listableType(type)) return tok::E_T_INVALID_PARAM;
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    out.clear();
    std::vector<unsigned char> ids;
    m_soidStates.enumSoidByType(m_hDev, type, ids);
    for (unsigned char id : ids) {
        SecureObject* obj = createSoInstance(type, id);
        if (obj == nullptr) return tok::E_T_CREATE_OBJECT;
        Handle h;
        if (!addSecureObject(obj, h)) return tok::E_T_OBJECT_ERROR;
        out.push_back(h);
    }
    return 0;
}

UKeyError UKeyDeviceV5::getIdleObject(int type, Handle& out, UKeyPin&)
{
    if (!listableType(type)) return tok::E_T_INVALID_PARAM;
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    // Another process may have taken a slot since we read the table.
    if (!m_soidStates.refresh(m_configFile)) return tok::E_T_GET_SOID_STATE;
    unsigned char soId = 0;
    const int rc = m_soidStates.getIdleSoid(type, soId);
    if (rc != 0) return rc;
    const Handle existing = getSecureObjectHandle(soId);
    if (existing.isValid()) {
        // Handed out as idle, like a new object: its key (if it held one
        // here) was deleted elsewhere, and a slot taken meanwhile must be
        // recognised when a key is made in it.
        getSecureObject(existing)->setState(tok::STATE_UNDEFINE);
        out = existing;
        return 0;
    }
    SecureObject* obj = createSoInstance(type, soId);
    if (obj == nullptr) return tok::E_T_CREATE_OBJECT;
    obj->setState(tok::STATE_UNDEFINE);
    Handle h;
    if (!addSecureObject(obj, h)) {
        delete obj;
        return tok::E_T_OBJECT_ERROR;
    }
    out = h;
    return 0;
}

UKeyError UKeyDeviceV5::readSecureObjectAttributes(Handle obj,
                                                   std::map<int, ByteArrayBuffer>& attrs, UKeyPin&)
{
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    UKeyError code;
    AsymmObjectV5* key = keyPairObject(obj, code);
    if (key == nullptr) return code;
    return key->readAttr(attrs);
}

UKeyError UKeyDeviceV5::updateSecureObjectAttributes(Handle obj,
                                                     const std::map<int, ByteArray>& attrs,
                                                     UKeyPin& pin)
{
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    UKeyError code;
    AsymmObjectV5* key = keyPairObject(obj, code);
    if (key == nullptr) return code;
    UKeyError rc = getUserPinAndVerify(pin);
    if (rc != 0) return rc;
    return key->writeAttr(attrs);
}

UKeyError UKeyDeviceV5::resetObject(Handle obj, UKeyPin& pin)
{
    UKeyError code;
    AsymmObjectV5* key = keyPairObject(obj, code);
    if (key == nullptr) return code;
    // The PIN may need the user: no token lock across that dialog.
    UKeyError rc = getUserPinAndVerify(pin);
    if (rc != 0) return rc;
    return resetVerified(key);
}

UKeyError UKeyDeviceV5::resetVerified(AsymmObjectV5* key)
{
    // Card deletion, "P2" write and certificate-file write each select a
    // file first: another process must not come in between.
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    // The whole table is written: start from what the token holds now.
    if (!m_soidStates.refresh(m_configFile)) return tok::E_T_GET_SOID_STATE;
    (void)key->reset();
    const int soId = key->getSoId();
    if (m_soidStates.updateSoidState(m_hDev, static_cast<unsigned char>(soId), tok::STATE_IDLE) !=
        0) {
        return tok::E_T_WRITE_FILE;
    }
    key->setState(tok::STATE_IDLE);
    (void)key->writeCert(ByteArray(static_cast<unsigned char>(0), 4));
    return 0;
}
