// SPDX-License-Identifier: Apache-2.0
// Token layer, device objects: the computation sessions every device runs:
// symmetric ciphers (in the card for SM1 and SM4 type 40, on the host
// otherwise) and digests (always on the host). One session object per
// algorithm type and device; a new init restarts it.
#include "token/device/UKeyDevice.h"

#include "token/objects/HashObject.h"
#include "token/objects/SymmObject.h"
#include "token/types/TokenResult.h"

namespace {

constexpr int kSoftSessionBase = 0x1000;
constexpr int kCardSm1Session = 0xA7;
constexpr int kCardSm4Session = 0xA9;

/// Session id of a symmetric algorithm type; 0 when it has none.
int symmSessionId(int algType, bool cardAllowed, UKeyError& code)
{
    // The code is preset to E_T_NOT_SUPPORT so that every 0 return already carries its reason;
    // callers read it only when the id is 0.
    code = tok::E_T_NOT_SUPPORT;
    switch (algType) {
    // When cardAllowed is false, SM1 and SM4 get id 0, so symmCalcInit returns E_T_NOT_SUPPORT for
    // them.
    case tok::ALGOTYPE_SM1: return cardAllowed ? kCardSm1Session : 0;
    case tok::ALGOTYPE_SM4: return cardAllowed ? kCardSm4Session : 0;
    case 41:
    case tok::ALGOTYPE_DES:
    case tok::ALGOTYPE_DES2:
    case tok::ALGOTYPE_DES3:
    case tok::ALGOTYPE_AES_128:
    case tok::ALGOTYPE_AES_192:
    // Host ciphers are keyed by type: type 41 gives 0x1000 + 41 = 0x1029. Each algorithm type
    // therefore has exactly one session id per device, and a second init of the same type reuses
    // that object.
    case tok::ALGOTYPE_AES_256: return algType + kSoftSessionBase;
    default: return 0;
    }
}

/// The running session object of the given kind behind a session Handle.
template <typename Session>
Session* sessionOf(const UKeyDevice& device, Handle session, int type, UKeyError& code)
{
    // The code moves through three values as each check passes. A missing connection, handle or
    // object gives E_T_INVALID_HANDLE, a wrong object type gives E_T_NOT_SUPPORT, and a failed
    // cast gives E_T_OBJECT_ERROR. On success the code is left as E_T_OBJECT_ERROR, but callers
    // ignore it whenever the pointer is non-null.
    code = tok::E_T_INVALID_HANDLE;
    if (!device.connected() || !session.isValid()) return nullptr;
    SecureObject* obj = device.getSecureObject(session);
    if (obj == nullptr) return nullptr;
    code = tok::E_T_NOT_SUPPORT;
    if (obj->getType() != type) return nullptr;
    code = tok::E_T_OBJECT_ERROR;
    return dynamic_cast<Session*>(obj);
}

bool isHashType(int algType)
{
    // The MD5..SHA512 test is a range, so it accepts every algorithm type whose value falls
    // between those two.
    return (algType >= tok::ALGOTYPE_MD5 && algType <= tok::ALGOTYPE_SHA512) ||
           algType == tok::ALGOTYPE_SM3;
}

}  // namespace

SecureObject* UKeyDevice::sessionObject(int type, int id, const SecureObjectInfo& info,
                                        UKeyError& code)
{
    const Handle key = Handle::createHandle(Handle::KIND_OBJECT, id);
    // The object is found again through the same id-based handle that init hands out. It is
    // created only the first time a given type is used.
    SecureObject* obj = getSecureObject(key);
    if (obj == nullptr) {
        obj = createSoInstance(type, id, info);
        if (obj == nullptr) {
            code = tok::E_T_INVALID_PARAM;
            return nullptr;
        }
        // Only a newly created object is set to STATE_UNDEFINE; a reused one keeps its state until
        // its own init runs.
        obj->setState(tok::STATE_UNDEFINE);
        Handle stored;
        if (!addSecureObject(obj, stored)) {
            // The device did not take the object, so it is freed here. After a successful add, the
            // device owns it.
            delete obj;
            code = tok::E_T_OBJECT_ERROR;
            return nullptr;
        }
    }
    // Runs on reuse too, so the object always carries the algorithm id of the current init.
    obj->setSoInfo(info);
    return obj;
}

UKeyError UKeyDevice::symmCalcInit(bool encrypt, int algType, int mode, int padding, int reserved,
                                   const ByteArray& key, const ByteArray& iv, Handle& session)
{
    UKeyError code;
    const int id = symmSessionId(algType, m_cardSymmAllowed != 0, code);
    if (id == 0) return code;
    SecureObjectInfo info;
    info._algId = SecureObject::getAlgoId(algType);
    SecureObject* obj = sessionObject(tok::OBJECT_TYPE_SYMM, id, info, code);
    if (obj == nullptr) return code;
    auto* symm = dynamic_cast<SymmObject*>(obj);
    if (symm == nullptr) return tok::E_T_INVALID_HANDLE;

    // The token lock is held only for the cipher call itself. If it cannot be taken, the call
    // fails with E_T_FAIL and the session is left as it was.
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    UKeyError rc = symm->init(encrypt, mode, padding, reserved, key, iv);
    // The session handle is written only when init succeeds; on failure the caller's handle stays
    // unchanged.
    if (rc == 0) session = Handle::createHandle(Handle::KIND_OBJECT, id);
    return rc;
}

UKeyError UKeyDevice::symmCalcUpdate(Handle session, const ByteArray& in, ByteArray& out)
{
    UKeyError code;
    // Validates the connection, the handle, and that the handle names a symmetric object, all
    // before the lock is taken.
    auto* symm = sessionOf<SymmObject>(*this, session, tok::OBJECT_TYPE_SYMM, code);
    if (symm == nullptr) return code;

    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    return symm->update(in, out);
}

UKeyError UKeyDevice::symmCalcFinal(Handle session, ByteArray& out)
{
    UKeyError code;
    auto* symm = sessionOf<SymmObject>(*this, session, tok::OBJECT_TYPE_SYMM, code);
    if (symm == nullptr) return code;

    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    // Like update, this passes the cipher's own result through unchanged.
    return symm->final(out);
}

UKeyError UKeyDevice::hashCalcInit(Handle& session, int algType)
{
    if (!isHashType(algType)) return tok::E_T_NOT_SUPPORT;
    // Digests are keyed like host ciphers: the type plus 0x1000.
    const int id = algType + kSoftSessionBase;
    SecureObjectInfo info;
    info._algId = SecureObject::getAlgoId(algType);
    UKeyError code;
    SecureObject* obj = sessionObject(tok::OBJECT_TYPE_HASH, id, info, code);
    if (obj == nullptr) return code;
    auto* hash = dynamic_cast<HashObject*>(obj);
    if (hash == nullptr) return tok::E_T_INVALID_HANDLE;
    // Unlike the cipher path, no token lock is taken around any digest call.
    UKeyError rc = hash->init();
    if (rc == 0) session = Handle::createHandle(Handle::KIND_OBJECT, id);
    return rc;
}

UKeyError UKeyDevice::hashCalcUpdate(Handle session, const ByteArray& data)
{
    UKeyError code;
    auto* hash = sessionOf<HashObject>(*this, session, tok::OBJECT_TYPE_HASH, code);
    if (hash == nullptr) return code;
    // The digest object's result is returned as is.
    return hash->update(data);
}

UKeyError UKeyDevice::hashCalcFinal(Handle session, ByteArray& out)
{
    UKeyError code;
    auto* hash = sessionOf<HashObject>(*this, session, tok::OBJECT_TYPE_HASH, code);
    if (hash == nullptr) return code;
    return hash->final(out);
}
