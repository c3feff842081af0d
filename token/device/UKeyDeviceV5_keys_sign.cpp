// SPDX-License-Identifier: Apache-2.0
// Token layer, device objects: the V5 token's signatures: signing, the
// check of a signature, signing confirmed on the token's own screen and
// button, and the SM2 Z value.
#include "token/device/UKeyDeviceV5.h"

#include "token/objects/AsymmObjectV5.h"
#include "token/popup/UtilForUI.h"
#include "token/popup/popup_protocol.h"
#include "token/types/TokenResult.h"

namespace {

constexpr unsigned kSelectorByte = 7;

}  // namespace

UKeyError UKeyDeviceV5::signature(Handle obj, int hashType, const ByteArray& data, ByteArray& out,
                                  UKeyPin& pin)
{
    UKeyError rc;
    AsymmObjectV5* key = keyPairObject(obj, rc);
    if (key == nullptr) return rc;
    std::unique_ptr<LockGuard> guard;
    rc = verifyThenLock(pin, true, guard);
    if (rc != 0) return rc;
    return key->signature(data, hashType, out);
}

UKeyError UKeyDeviceV5::verifySignature(Handle obj, const ByteArray& data, int hashType,
                                        const ByteArray& sig, bool& ok)
{
    ok = false;
    UKeyError rc;
    AsymmObjectV5* key = keyPairObject(obj, rc);
    if (key == nullptr) return rc;
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    return key->verifySignature(data, hashType, sig, ok);
}

UKeyError UKeyDeviceV5::lcdSignature(Handle obj, int hashType, const ByteArray& data,
                                     ByteArray& out, UKeyPin& pin)
{
    UKeyError rc;
    AsymmObjectV5* key = keyPairObject(obj, rc);
    if (key == nullptr) return rc;
    // Newer tokens take the transaction text in larger pieces.
    int selector = 0;
    DeviceInfo info;
    if (getDeviceInfo(info) == 0 && info._infoHead.length() > kSelectorByte)
        selector = info._infoHead[kSelectorByte];
    {
        std::unique_ptr<LockGuard> guard;
        rc = verifyThenLock(pin, false, guard);
        if (rc != 0) return rc;
        ByteArray answer;
        rc = key->lcdSignature(hashType, data, answer, selector);
        if (rc == 0) {
            out = answer;
            return 0;
        }
        if (rc == tok::E_T_PENDING) {
            // The token shows the transaction and waits for the user's
            // answer on its button: the lock stays until it has answered.
            rc = confirmOnToken();
            if (rc == 0) out = m_operatorResult;
            m_operatorResult.clear();
            return rc;
        }
    }
    // The message box waits for the user: shown after the lock is given up.
    if (rc == tok::E_T_DEFAULT_PIN) (void)UtilForUI().showTipsForGeneral(popup::MSG_DEFAULT_PIN);
    return rc;
}

UKeyError UKeyDeviceV5::eccGetZ(Handle& obj, const ByteArray& id, ByteArray& out)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    const SecureObject* so = obj.isValid() ? getSecureObject(obj) : nullptr;
    if (so == nullptr) return tok::E_T_INVALID_HANDLE;
    if (SecureObject::getAlgoType(so->getSoInfo()._algId) != tok::ALGOTYPE_SM2)
        return tok::E_T_INVALID_PARAM;
    UKeyError rc;
    AsymmObjectV5* key = keyPairObject(obj, rc);
    if (key == nullptr) return rc;
    return key->getZ(id, out);
}
