// SPDX-License-Identifier: Apache-2.0
// Token layer, device objects: what the V5 token keeps beside a key pair
// and what it takes from outside: certificates, the PKCS#10 request the
// card makes, key-pair import (general and the SM2 exchange key) and the
// token's display language.
#include "token/device/UKeyDeviceV5.h"

#include "token/card/c_card.h"
#include "token/objects/AsymmObjectV5.h"
#include "token/types/TokenResult.h"

namespace {

constexpr unsigned kShortLcLimit = 256;

/// Key type of a general import blob by its length; 0 when none fits.
int importKeyType(unsigned length)
{
    switch (length) {
    case 260: return tok::ALGOTYPE_RSA2048;
    case 132: return tok::ALGOTYPE_RSA1024;
    case 128: return tok::ALGOTYPE_SM2;
    default: return 0;
    }
}

/// 00 D2 signId exId Lc blob (no Le); Lc in three bytes from 256 on.
ByteArray exchangeImportApdu(int signId, int exId, const ByteArray& blob)
{
    ByteArray apdu;
    apdu.append(static_cast<unsigned char>(0x00));
    apdu.append(static_cast<unsigned char>(0xD2));
    apdu.append(static_cast<unsigned char>(signId & 0xFF));
    apdu.append(static_cast<unsigned char>(exId & 0xFF));
    const unsigned n = blob.length();
    if (n < kShortLcLimit) {
        apdu.append(static_cast<unsigned char>(n));
    } else {
        apdu.append(static_cast<unsigned char>(0x00));
        apdu.append(static_cast<unsigned char>((n >> 8) & 0xFF));
        apdu.append(static_cast<unsigned char>(n & 0xFF));
    }
    apdu.append(blob);
    return apdu;
}

}  // namespace

UKeyError UKeyDeviceV5::writeCert(Handle obj, const ByteArray& cert, UKeyPin& pin)
{
    UKeyError rc;
    AsymmObjectV5* key = keyPairObject(obj, rc);
    if (key == nullptr) return rc;
    std::unique_ptr<LockGuard> guard;
    rc = verifyThenLock(pin, true, guard);
    if (rc != 0) return rc;
    rc = key->writeCert(cert);
    if (rc != 0) return rc;
    return recordKeyState(key, tok::STATE_WRITE_CERT, 0);
}

UKeyError UKeyDeviceV5::genPKCS10(Handle& obj, unsigned char algType, ByteArray& out, UKeyPin& pin)
{
    UKeyError rc;
    AsymmObjectV5* key = keyPairObject(obj, rc);
    if (key == nullptr) return rc;
    std::unique_ptr<LockGuard> guard;
    rc = verifyThenLock(pin, false, guard);
    if (rc != 0) return rc;
    const int sw = c_genPkcs10(m_hDev, static_cast<unsigned char>(key->getSoId()),
                               static_cast<unsigned char>(SecureObject::getAlgoId(algType)), out);
    if (sw != tok::LITVAL_RTN_OK) {
        out.clear();
        return UKeyError(tok::E_T_GEN_PKCS10, sw);
    }
    return 0;
}

UKeyError UKeyDeviceV5::importKeyPair(Handle keyObj, Handle symmObj, const ByteArray& blob,
                                      const ByteArray& extra, UKeyPin& pin)
{
    if (!connected() || !keyObj.isValid() || !symmObj.isValid()) return tok::E_T_INVALID_HANDLE;
    const SecureObject* wrap = getSecureObject(symmObj);
    if (wrap == nullptr) return tok::E_T_INVALID_HANDLE;
    if (wrap->getType() != tok::OBJECT_TYPE_SYMM) return tok::E_T_NOT_SUPPORT;
    UKeyError rc;
    AsymmObjectV5* key = keyPairObject(keyObj, rc);
    if (key == nullptr) return rc;
    std::unique_ptr<LockGuard> guard;
    rc = verifyThenLock(pin, true, guard);
    if (rc != 0) return rc;
    const int keyType = importKeyType(blob.length());
    if (keyType == 0) return tok::E_T_FAIL;
    // Importing into a slot another process has just used would destroy its key.
    rc = m_soidStates.checkSlotFree(m_configFile, static_cast<unsigned char>(key->getSoId()),
                                    key->getState());
    if (rc != 0) return rc;
    rc = key->importKeyPair(wrap->getSoId(), blob, extra);
    if (rc != 0) return rc;
    return recordKeyState(key, tok::STATE_GEN_KEYPAIR, SecureObject::getAlgoId(keyType));
}

UKeyError UKeyDeviceV5::importSM2ExKeyPair(Handle signObj, Handle exObj, ByteArray blob,
                                           ByteArray&)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    SecureObject* target = exObj.isValid() ? getSecureObject(exObj) : nullptr;
    if (target == nullptr) return tok::E_T_INVALID_HANDLE;
    const ByteArray apdu = exchangeImportApdu(signObj.getId(), exObj.getId(), blob);
    // The command and the "P2" write select files: no other process may
    // come in between. The PIN was checked by the caller, so no dialog.
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    const int free = m_soidStates.checkSlotFree(
        m_configFile, static_cast<unsigned char>(target->getSoId()), target->getState());
    if (free != 0) return free;
    ByteArray answer;
    const int sw = c_sendCommandDirect(m_hDev, apdu, answer);
    if (sw != tok::LITVAL_RTN_OK) return UKeyError(tok::E_T_NOT_SUPPORT, sw);
    return recordKeyState(target, tok::STATE_GEN_KEYPAIR, tok::ALGO_SM2);
}

UKeyError UKeyDeviceV5::setLanguageAndCharset(unsigned char language, unsigned char charset)
{
    if (!connected()) return tok::E_T_INVALID_HANDLE;
    LockGuard guard(tokenLock());
    if (!guard.locked()) return tok::E_T_FAIL;
    const int sw = c_setLanguage(m_hDev, language, charset);
    if (sw != tok::LITVAL_RTN_OK) return UKeyError(tok::E_T_INVALID_PARAM, sw);
    return 0;
}
