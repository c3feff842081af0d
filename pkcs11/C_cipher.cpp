// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: software block ciphers (DES, triple DES, AES) with keys
// given as objects with a 4-byte key type. The objects rebuilt from the
// token carry 8-byte key types, so for them both starts answer
// CKR_KEY_TYPE_INCONSISTENT. The cipher belongs to the session.
#include "pkcs11/p11_export.h"

using namespace p11;

namespace {

struct CipherChoice {
    // Filled by chooseMechanism with one family flag and the block mode; cipherCode reads the
    // flags.
    int mode = 0;
    bool des = false, des3 = false, aes = false;
};

bool chooseMechanism(CK_MECHANISM_TYPE type, CipherChoice& c)
{
    // Each known mechanism sets one family flag and its mode; an unknown one returns false and
    // leaves c unchanged.
    switch (type) {
    case CKM_DES_ECB: c.des = true; c.mode = MODE_ECB; return true;
    case CKM_DES_CBC: c.des = true; c.mode = MODE_CBC; return true;
    case CKM_DES_CBC_PAD: c.des = true; c.mode = MODE_CBC_PAD; return true;
    case CKM_DES3_ECB: c.des3 = true; c.mode = MODE_ECB; return true;
    case CKM_DES3_CBC: c.des3 = true; c.mode = MODE_CBC; return true;
    case CKM_DES3_CBC_PAD: c.des3 = true; c.mode = MODE_CBC_PAD; return true;
    case CKM_AES_ECB: c.aes = true; c.mode = MODE_ECB; return true;
    case CKM_AES_CBC: c.aes = true; c.mode = MODE_CBC; return true;
    case CKM_AES_CBC_PAD: c.aes = true; c.mode = MODE_CBC_PAD; return true;
    default: return false;
    }
}

/// Cipher code 1..6 for the mechanism family and key length, or 0.
int cipherCode(const CipherChoice& c, unsigned int keyLen)
{
    // The last line serves AES, reached when neither DES flag is set. Example: AES with a 24-byte
    // value gives 5, DES3 with 16 bytes gives 2, DES with 16 bytes gives 0.
    if (c.des) return keyLen == 8 ? 1 : 0;
    if (c.des3) return keyLen == 16 ? 2 : keyLen == 24 ? 3 : 0;
    return keyLen == 16 ? 4 : keyLen == 24 ? 5 : keyLen == 32 ? 6 : 0;
}

bool keyFits(int keyType, unsigned int keyLen)
{
    // Checks the key's own type against its value length, without regard to the mechanism;
    // cipherCode covers the mechanism side.
    switch (keyType) {
    case 19: return keyLen == 8;
    case 20: return keyLen == 16;
    case 21: return keyLen == 24;
    case 31: return keyLen == 16 || keyLen == 24 || keyLen == 32;
    default: return false;
    }
}

bool codeFitsKeyType(int keyType, int code)
{
    // Each key type accepts only the codes its lengths can produce; for example key type 31 with a
    // 16-byte value under CKM_DES3_ECB gives code 2, which fails here.
    return (keyType == 19 && code == 1) || (keyType == 20 && code == 2) ||
           (keyType == 21 && code == 3) || (keyType == 31 && code >= 4 && code <= 6);
}

CK_RV cipherInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey,
                 int direction)
{
    if (pMechanism == nullptr) return CKR_ARGUMENTS_BAD;
    // Checked before the parameter is copied into a ByteArray whose length is an unsigned int.
    if (!ByteArray::canHold(pMechanism->ulParameterLen)) return CKR_MECHANISM_PARAM_INVALID;
    SessionRef ref;
    const CK_RV rv = findSession(hSession, ref);
    if (rv != CKR_OK) return rv;
    SessionObject& s = *ref.session;
    // Any active operation, a digest included, blocks a new cipher start, so a session runs one
    // operation at a time.
    if (s.activeOps != 0) return CKR_OPERATION_ACTIVE;
    // Only the software block ciphers run here; RSA keys do not decrypt
    // through this library.
    CipherChoice choice;
    if (!chooseMechanism(pMechanism->mechanism, choice)) return CKR_MECHANISM_INVALID;
    const SecretObject* key = ref.slot->getSecretObject(hKey);
    if (key == nullptr) return CKR_KEY_HANDLE_INVALID;
    const ByteArray rawType = key->m_attrs.getAttribute(CKA_KEY_TYPE);
    if (rawType.length() != 4) return CKR_KEY_TYPE_INCONSISTENT;
    const int keyType = rawType.toNumber();
    const ByteArray value = key->m_attrs.getAttribute(CKA_VALUE);
    // An empty value, or one whose length does not match the key type, is refused before a cipher
    // code is chosen.
    if (value.isEmpty() || !keyFits(keyType, value.length())) return CKR_KEY_TYPE_INCONSISTENT;
    const int code = cipherCode(choice, value.length());
    // The pairing check runs only for encryption; for decryption a nonzero code is enough.
    if (code == 0 || (direction == DIR_ENCRYPT && !codeFitsKeyType(keyType, code)))
        return CKR_KEY_TYPE_INCONSISTENT;
    // A null parameter is accepted only with length 0, and then gives an empty IV.
    if (pMechanism->pParameter == nullptr && pMechanism->ulParameterLen > 0)
        return CKR_ARGUMENTS_BAD;
    const ByteArray iv(static_cast<const unsigned char*>(pMechanism->pParameter),
                       static_cast<unsigned int>(pMechanism->ulParameterLen));
    // If cryptInit fails nothing below runs, so the session keeps no active bit and its padding
    // and key settings stay as they were.
    const CK_RV crv = s.cryptInit(code, direction, choice.mode, value, iv);
    if (crv != CKR_OK) return crv;
    s.m_context.m_usePadding = choice.mode == MODE_CBC_PAD ? 1 : 0;
    s.m_context.m_hObject = key->m_hKey;
    // Clears any result left by an earlier operation, so finishingStep computes a new one instead
    // of handing out the old.
    s.m_pendingOut.clear();
    s.m_hasPendingOut = false;
    // Sets only this direction's bit, which cipherSession checks on every later call.
    s.activeOps |= direction == DIR_ENCRYPT ? OP_ENCRYPT : OP_DECRYPT;
    return CKR_OK;
}

std::uint64_t opBit(int direction) { return direction == DIR_ENCRYPT ? OP_ENCRYPT : OP_DECRYPT; }

/// The answer to an input longer than the byte strings below can take.
CK_RV inputTooLong(int direction)
{
    // Encryption input is data and decryption input is ciphertext, hence the two range codes.
    return direction == DIR_ENCRYPT ? CKR_DATA_LEN_RANGE : CKR_ENCRYPTED_DATA_LEN_RANGE;
}

CK_RV cipherSession(CK_SESSION_HANDLE hSession, int direction, SessionRef& ref)
{
    const CK_RV rv = findSession(hSession, ref);
    if (rv != CKR_OK) return rv;
    // A session started for the other direction answers CKR_OPERATION_NOT_INITIALIZED.
    return ref.session->activeOps & opBit(direction) ? CKR_OK : CKR_OPERATION_NOT_INITIALIZED;
}

void endCipher(SessionObject& s, int direction) { s.endOperation(opBit(direction)); }

/// Single-part and final steps: the result is made once and kept until a
/// buffer large enough takes it. last: the step that runs the cipher.
CK_RV finishingStep(SessionObject& s, int direction, CK_BYTE_PTR pOut, CK_ULONG_PTR pulOutLen,
                    CK_ULONG queryLength, CK_RV (*last)(SessionObject&, ByteArray&, void*),
                    void* arg)
{
    // With no buffer and no stored result this is a pure length query: the estimate is returned
    // and the cipher does not run.
    if (pOut == nullptr && !s.m_hasPendingOut) {
        *pulOutLen = queryLength;
        return CKR_OK;
    }
    if (!s.m_hasPendingOut) {
        // The cipher runs once; its output goes into m_pendingOut, and later calls reuse it
        // instead of running again.
        const CK_RV rv = last(s, s.m_pendingOut, arg);
        if (rv != CKR_OK) {
            // A failed cipher step ends the operation, so the caller must start again with an Init
            // call.
            endCipher(s, direction);
            return rv;
        }
        s.m_hasPendingOut = true;
    }
    const CK_RV rv = deliver(s.m_pendingOut, pOut, pulOutLen);
    // The operation ends only on CKR_OK with a non-null buffer; any other outcome leaves the
    // operation and its stored result in place.
    if (rv == CKR_OK && pOut != nullptr) endCipher(s, direction);
    return rv;
}

CK_ULONG singlePartLength(const SessionObject& s, int direction, CK_ULONG n)
{
    const CK_ULONG block = s.getBlockLen();
    if (direction == DIR_DECRYPT || block == 0) return n;
    // Padded encryption always adds a block: with 16-byte blocks, 20 bytes give (1+1)*16 = 32 and
    // 16 bytes also give 32. Unpadded encryption, all decryption and a zero block length report
    // the input length.
    return s.m_context.m_usePadding ? (n / block + 1) * block : n;
}

CK_RV singlePart(CK_SESSION_HANDLE hSession, int direction, CK_BYTE_PTR pIn, CK_ULONG ulInLen,
                 CK_BYTE_PTR pOut, CK_ULONG_PTR pulOutLen)
{
    if (pulOutLen == nullptr || (pIn == nullptr && ulInLen > 0)) return CKR_ARGUMENTS_BAD;
    if (!ByteArray::canHold(ulInLen)) return inputTooLong(direction);
    SessionRef ref;
    const CK_RV rv = cipherSession(hSession, direction, ref);
    if (rv != CKR_OK) return rv;
    SessionObject& s = *ref.session;
    ByteArray input(pIn, static_cast<unsigned int>(ulInLen));
    // The input travels through the void pointer, so finishingStep can serve both the single-part
    // and the final calls.
    auto run = [](SessionObject& session, ByteArray& out, void* data) {
        return session.crypt(*static_cast<ByteArray*>(data), out);
    };
    return finishingStep(s, direction, pOut, pulOutLen,
                         singlePartLength(s, direction, ulInLen), run, &input);
}

CK_RV update(CK_SESSION_HANDLE hSession, int direction, CK_BYTE_PTR pIn, CK_ULONG ulInLen,
             CK_BYTE_PTR pOut, CK_ULONG_PTR pulOutLen)
{
    if (pulOutLen == nullptr || (pIn == nullptr && ulInLen > 0)) return CKR_ARGUMENTS_BAD;
    if (!ByteArray::canHold(ulInLen)) return inputTooLong(direction);
    SessionRef ref;
    const CK_RV rv = cipherSession(hSession, direction, ref);
    if (rv != CKR_OK) return rv;
    SessionObject& s = *ref.session;
    // need is computed before anything runs, so a too-small buffer reports the needed length
    // without consuming the part.
    const CK_ULONG need = s.cryptUpdateLength(ulInLen);
    if (pOut == nullptr || *pulOutLen < need) {
        *pulOutLen = need;
        // A null buffer is a length query answered with CKR_OK, and a short buffer gets
        // CKR_BUFFER_TOO_SMALL; either way the operation stays active.
        return pOut == nullptr ? CKR_OK : CKR_BUFFER_TOO_SMALL;
    }
    ByteArray out;
    const CK_RV urv = s.cryptUpdate(ByteArray(pIn, static_cast<unsigned int>(ulInLen)), out);
    if (urv != CKR_OK) {
        endCipher(s, direction);
        // Any update failure is reported as CKR_DEVICE_ERROR and ends the operation.
        return CKR_DEVICE_ERROR;
    }
    return deliver(out, pOut, pulOutLen);
}

CK_RV final(CK_SESSION_HANDLE hSession, int direction, CK_BYTE_PTR pOut, CK_ULONG_PTR pulOutLen)
{
    if (pulOutLen == nullptr) return CKR_ARGUMENTS_BAD;
    SessionRef ref;
    const CK_RV rv = cipherSession(hSession, direction, ref);
    if (rv != CKR_OK) return rv;
    SessionObject& s = *ref.session;
    auto run = [](SessionObject& session, ByteArray& out, void*) { return session.cryptFinal(out); };
    // The final step's length estimate is one block, whatever the padding.
    return finishingStep(s, direction, pOut, pulOutLen, s.getBlockLen(), run, nullptr);
}

}  // namespace

CK_RV C_EncryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    return callExport([&]() { return cipherInit(hSession, pMechanism, hKey, DIR_ENCRYPT); });
}

CK_RV C_Encrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                CK_BYTE_PTR pEncryptedData, CK_ULONG_PTR pulEncryptedDataLen)
{
    return callExport([&]() {
        return singlePart(hSession, DIR_ENCRYPT, pData, ulDataLen, pEncryptedData,
                          pulEncryptedDataLen);
    });
}

CK_RV C_EncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen,
                      CK_BYTE_PTR pEncryptedPart, CK_ULONG_PTR pulEncryptedPartLen)
{
    return callExport([&]() {
        return update(hSession, DIR_ENCRYPT, pPart, ulPartLen, pEncryptedPart, pulEncryptedPartLen);
    });
}

CK_RV C_EncryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastEncryptedPart,
                     CK_ULONG_PTR pulLastEncryptedPartLen)
{
    return callExport([&]() {
        return final(hSession, DIR_ENCRYPT, pLastEncryptedPart, pulLastEncryptedPartLen);
    });
}

CK_RV C_DecryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    return callExport([&]() { return cipherInit(hSession, pMechanism, hKey, DIR_DECRYPT); });
}

CK_RV C_Decrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData, CK_ULONG ulEncryptedDataLen,
                CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen)
{
    return callExport([&]() {
        return singlePart(hSession, DIR_DECRYPT, pEncryptedData, ulEncryptedDataLen, pData,
                          pulDataLen);
    });
}

CK_RV C_DecryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart,
                      CK_ULONG ulEncryptedPartLen, CK_BYTE_PTR pPart, CK_ULONG_PTR pulPartLen)
{
    return callExport([&]() {
        return update(hSession, DIR_DECRYPT, pEncryptedPart, ulEncryptedPartLen, pPart, pulPartLen);
    });
}

CK_RV C_DecryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastPart, CK_ULONG_PTR pulLastPartLen)
{
    return callExport([&]() { return final(hSession, DIR_DECRYPT, pLastPart, pulLastPartLen); });
}
