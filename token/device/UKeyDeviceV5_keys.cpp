// SPDX-License-Identifier: Apache-2.0
// Token layer, device objects: the V5 token's key pairs: generation (with
// the token's button when it asks for one), public-key encryption and
// private-key decryption, and the steps every key operation shares (PIN
// then token lock, recording a slot's state in "P2", the button wait).
#include "token/device/UKeyDeviceV5.h"

#include "token/device/DeviceHandleManage.h"
#include "token/objects/AsymmObjectV5.h"
#include "token/pin/Padding.h"
#include "token/popup/UtilForUI.h"
#include "token/types/TokenResult.h"
#include "utility/secure/secure_wipe.h"

namespace {

bool keyGenType(int algType)
{
    return algType == tok::ALGOTYPE_RSA1024 || algType == tok::ALGOTYPE_RSA2048 ||
           (algType >= tok::ALGOTYPE_SM2 && algType <= tok::ALGOTYPE_SM2 + 2);
}

/// Modulus length of an RSA card algorithm id; 0 for other keys.
int rsaBlockLength(int cardId)
{
    if (cardId == tok::ALGO_RSA1024) return 128;
    if (cardId == tok::ALGO_RSA2048) return 256;
    return 0;
}

/// Forgets a result that may hold plaintext.
void wipe(ByteArray& b)
{
    if (!b.isEmpty()) tok::secure_wipe(b.data(), b.length());
    b.clear();
}

}  // namespace

UKeyError UKeyDeviceV5::verifyThenLock(UKeyPin& pin, bool emptying,
                                       std::unique_ptr<LockGuard>& guard)
{
    // A PIN in hand needs no dialog: check it and use it in one hold, so
    // no other process comes in between.
    if (!pin.isEmpty()) guard = std::make_unique<LockGuard>(tokenLock());
    if (guard && !guard->locked()) return tok::E_T_FAIL;
    UKeyError rc = getUserPinAndVerify(pin);
    if (rc != 0) {
        if (emptying) pin = UKeyPin();
        return rc;
    }
    if (!guard) guard = std::make_unique<LockGuard>(tokenLock());
    return guard->locked() ? UKeyError(0) : UKeyError(tok::E_T_FAIL);
}

UKeyError UKeyDeviceV5::recordKeyState(SecureObject* key, unsigned char state, int algId)
{
    const auto soId = static_cast<unsigned char>(key->getSoId());
    // The whole table is written: start from what the token holds now, so
    // no other process's slot goes back to an older state.
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    if (!m_soidStates.refresh(m_configFile)) return tok::E_T_WRITE_FILE;
    if (m_soidStates.updateSoidState(m_hDev, soId, state) != 0) return tok::E_T_WRITE_FILE;
    key->setState(state);
    if (algId != 0) {
        SecureObjectInfo info = key->getSoInfo();
        info._algId = algId;
        key->setSoInfo(info);
    }
    return 0;
}

UKeyError UKeyDeviceV5::confirmOnToken()
{
    UtilForUI ui;
    const int shown = ui.showTipsForLcdSignature();
    if (shown != 0) return shown;
    DeviceHandleManage::getInstance()->setActiveDevice(this);
    const int polled = waitForButton();
    (void)ui.closeTipsForLcdSignature();
    return polled == 0 ? UKeyError(0) : m_lastError;
}

UKeyError UKeyDeviceV5::genKeyPair(Handle obj, int algType, UKeyPin& pin)
{
    if (!keyGenType(algType)) return tok::E_T_NOT_SUPPORT;
    UKeyError rc;
    AsymmObjectV5* key = keyPairObject(obj, rc);
    if (key == nullptr) return rc;
    std::unique_ptr<LockGuard> guard;
    rc = verifyThenLock(pin, true, guard);
    if (rc != 0) return rc;
    // Another process may have made its key in this slot since it was
    // handed out: generating here would destroy that key.
    rc = m_soidStates.checkSlotFree(m_configFile, static_cast<unsigned char>(key->getSoId()),
                                    key->getState());
    if (rc != 0) return rc;
    rc = key->genKeyPair(algType);
    if (rc == tok::E_T_PENDING) {
        // The key exists only once the user confirms on the token.
        rc = confirmOnToken();
        wipe(m_operatorResult);
    }
    if (rc != 0) return rc;
    return recordKeyState(key, tok::STATE_GEN_KEYPAIR, SecureObject::getAlgoId(algType));
}

UKeyError UKeyDeviceV5::pubKeyEncrypt(Handle obj, bool pad, const ByteArray& in, ByteArray& out)
{
    UKeyError rc;
    AsymmObjectV5* key = keyPairObject(obj, rc);
    if (key == nullptr) return rc;
    const int algType = SecureObject::getAlgoType(key->getSoInfo()._algId);
    ByteArray block;
    if (algType == tok::ALGOTYPE_RSA1024 || algType == tok::ALGOTYPE_RSA2048) {
        const int k = algType == tok::ALGOTYPE_RSA1024 ? 128 : 256;
        if (pad) {
            if (!Padding::paddingForRsaPubKeyEnc(in, k, block)) return tok::E_T_OBJECT_ERROR;
        } else if (in.length() != static_cast<unsigned>(k)) {
            return tok::E_T_OBJECT_ERROR;
        } else {
            block = in;
        }
    } else if (algType == tok::ALGOTYPE_SM2) {
        block = in;
    } else {
        return tok::E_T_NOT_SUPPORT;
    }
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    rc = key->encrypt(block, out);
    wipe(block);
    return rc;
}

UKeyError UKeyDeviceV5::prvKeyDecrypt(Handle obj, bool pad, const ByteArray& in, ByteArray& out,
                                      UKeyPin& pin)
{
    UKeyError rc;
    AsymmObjectV5* key = keyPairObject(obj, rc);
    if (key == nullptr) return rc;
    const int k = rsaBlockLength(key->getSoInfo()._algId);
    if (k != 0 && in.length() != static_cast<unsigned>(k)) return tok::E_T_OBJECT_ERROR;
    std::unique_ptr<LockGuard> guard;
    rc = verifyThenLock(pin, true, guard);
    if (rc != 0) return rc;
    ByteArray plain;
    rc = key->decrypt(in, plain);
    if (rc != 0) {
        wipe(plain);
        return rc;
    }
    if (k != 0 && pad) {
        ByteArray message;
        const bool ok = Padding::removePaddingForRsaPrvKeyDec(plain, k, message);
        wipe(plain);
        // A malformed block is not handed out: it is decrypted key material.
        if (!ok) {
            wipe(message);
            return tok::E_T_OBJECT_ERROR;
        }
        plain = message;
        wipe(message);
    }
    out = plain;
    wipe(plain);
    return 0;
}
