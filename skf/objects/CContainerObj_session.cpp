// SPDX-License-Identifier: Apache-2.0
// SKF objects: session keys of a container: a new key exported under an
// outside RSA or SM2 public key, the import of a key enveloped for the
// exchange key, and SM2 encryption with the signing key on the token.
#include <cstring>

#include "skf/objects/CContainerObj.h"
#include "skf/objects/SkfBlobs.h"
#include "skf/objects/SkfCommon.h"
#include "utility/crypto/facade/rsa_ext.h"
#include "utility/crypto/sm/sm2_bytes.h"

using namespace skfobj;

namespace {

constexpr unsigned int kSessionKeyLength = 16;
constexpr unsigned int kSm2Overhead = 96;  // x1 || y1 || C3 around C2

// A fresh session key from the token's random generator.
bool tokenRandom(Handle dev, ByteArrayBuffer& key)
{
    return T_GetRandom(dev, kSessionKeyLength, key).code() == 0 &&
           key.length() == kSessionKeyLength;
}

}  // namespace

ULONG CContainerObj::RSAExportSessionKey(unsigned int algId, RSAPUBLICKEYBLOB* pub,
                                         unsigned char* out, unsigned int* outLen, void** phKey,
                                         UKeyPin&)
{
    if (m_ctntype == CTN_TYPE_SM2) return SAR_FAIL;
    void* hKey = nullptr;
    if (!genSessionKeyHandle(&hKey)) return SAR_FAIL;
    setSessionKeyHandle(0, m_sessionKeys.empty() ? Handle() : m_sessionKeys[0].hObj, hKey);
    int algType = 0, mode = 0;
    unsigned int keyLen = 0;
    if (!getAlgInfo(algId, algType, mode, keyLen)) return SAR_FAIL;
    ByteArrayBuffer key(kSessionKeyLength);
    if (!tokenRandom(m_devHandle, key)) return SAR_FAIL;
    setSessionKeyHandle(0, Handle(), hKey);  // the key is stored nowhere
    if (pub->AlgID != SGD_RSA || (pub->BitLen != 1024 && pub->BitLen != 2048))
        return SAR_INDATAERR;

    RsaExtKey rsa;
    if (!rsaBlobModulus(*pub, rsa.n)) return SAR_INDATAERR;
    rsa.e = ByteArray(pub->PublicExponent, MAX_RSA_EXPONENT_LEN);
    ByteArray wrapped;
    const int rc = RsaExtPkcs1Encrypt(rsa, key.toByteArray(), wrapped);
    key.clear();
    if (rc == RSA_EXT_ERR_RANDOM || rc == RSA_EXT_ERR_KEY) return SAR_FAIL;
    if (rc != RSA_EXT_OK) return SAR_RSADECERR;
    if (*outLen < wrapped.length()) return SAR_BUFFER_TOO_SMALL;
    std::memcpy(out, wrapped.data(), wrapped.length());
    *outLen = wrapped.length();
    *phKey = hKey;
    return SAR_OK;
}

ULONG CContainerObj::ECCExportSessionKey(unsigned int algId, ECCPUBLICKEYBLOB* pub,
                                         ECCCIPHERBLOB* out, void** phKey, UKeyPin&)
{
    if (m_ctntype == CTN_TYPE_RSA) return SAR_FAIL;
    void* hKey = nullptr;
    if (!genSessionKeyHandle(&hKey)) return SAR_FAIL;
    setSessionKeyHandle(0, m_sessionKeys.empty() ? Handle() : m_sessionKeys[0].hObj, hKey);
    int algType = 0, mode = 0;
    unsigned int keyLen = 0;
    if (!getAlgInfo(algId, algType, mode, keyLen)) return SAR_FAIL;
    ByteArrayBuffer key(kSessionKeyLength);
    if (!tokenRandom(m_devHandle, key)) return SAR_FAIL;
    setSessionKeyHandle(0, Handle(), hKey);
    *phKey = hKey;
    if (writeRecord(m_ctntype, m_hSigKey, m_hExcKey).code() != 0) return SAR_GENRSAKEYERR;

    unsigned char point[65];
    eccBlobPoint(*pub, point);
    ByteArray cipher;  // C1 || C2 || C3
    const int rc = SM2_EncryptMessage(point, key.data(), key.length(), cipher);
    key.clear();
    if (rc == -1) return SAR_INDATAERR;  // not a point of the curve
    if (rc != 0 || cipher.length() != 65 + kSessionKeyLength + 32) return SAR_FAIL;
    std::memset(out, 0, ECCCIPHERBLOB_HEADER_LEN + 1);
    std::memcpy(out->XCoordinate + 32, cipher.data() + 1, 32);
    std::memcpy(out->YCoordinate + 32, cipher.data() + 33, 32);
    std::memcpy(out->HASH, cipher.data() + 65 + kSessionKeyLength, 32);
    out->CipherLen = kSessionKeyLength;
    std::memcpy(out->Cipher, cipher.data() + 65, kSessionKeyLength);
    return SAR_OK;
}

ULONG CContainerObj::importSessionKey(unsigned int algId, unsigned char* wrapped,
                                      unsigned int len, void** phKey, UKeyPin& pin)
{
    if (m_ctntype != CTN_TYPE_SM2) return SAR_FAIL;
    // The blob must hold its header and the CipherLen bytes it claims.
    if (len < ECCCIPHERBLOB_HEADER_LEN) return SAR_INVALIDPARAMERR;
    ECCCIPHERBLOB head;
    std::memcpy(&head, wrapped, ECCCIPHERBLOB_HEADER_LEN);
    if (head.CipherLen > len - ECCCIPHERBLOB_HEADER_LEN) return SAR_INVALIDPARAMERR;
    // The card's order, as its own SM2 encryption answers: x1 || y1 || C3 || C2.
    ByteArray cipher(head.XCoordinate + 32, 32);
    cipher.append(head.YCoordinate + 32, 32);
    cipher.append(head.HASH, 32);
    if (head.CipherLen > 0) cipher.append(wrapped + ECCCIPHERBLOB_HEADER_LEN, head.CipherLen);

    int algType = 0, mode = 0;
    unsigned int keyLen = 0;
    if (!getAlgInfo(algId, algType, mode, keyLen)) return SAR_FAIL;
    ByteArrayBuffer key;
    if (T_PrivateKeyDecrypt(m_devHandle, m_hExcKey, true, pin, cipher, key).code() != 0)
        return SAR_FAIL;
    key.clear();  // nowhere to keep it: see below
    void* hKey = nullptr;
    if (!genSessionKeyHandle(&hKey)) return SAR_FAIL;
    setSessionKeyHandle(0, m_sessionKeys.empty() ? Handle() : m_sessionKeys[0].hObj, hKey);
    // The record names no token object, so a free symmetric object is asked
    // for; the token library offers none, and the key cannot be imported.
    Handle obj;
    (void)T_GetIdleObject(m_devHandle, OBJ_SYMMETRIC, obj, pin);
    (void)phKey;
    return SAR_OBJERR;
}

ULONG CContainerObj::eccPubEncrypt(unsigned char* data, unsigned int len, ECCCIPHERBLOB* out)
{
    if (!m_hSigKey.isValid()) return SAR_FAIL;
    ByteArrayBuffer result;
    if (T_PublicKeyEncrypt(m_devHandle, m_hSigKey, false, ByteArray(data, len), result).code() != 0)
        return SAR_FAIL;
    if (result.length() != len + kSm2Overhead) return SAR_FAIL;
    const unsigned char* r = result.data();
    std::memset(out, 0, ECCCIPHERBLOB_HEADER_LEN + len);
    std::memcpy(out->XCoordinate + 32, r, 32);
    std::memcpy(out->YCoordinate + 32, r + 32, 32);
    std::memcpy(out->HASH, r + 64, 32);
    out->CipherLen = result.length() - kSm2Overhead;
    std::memcpy(out->Cipher, r + kSm2Overhead, len);
    return SAR_OK;
}
