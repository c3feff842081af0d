// SPDX-License-Identifier: Apache-2.0
// SKF objects: one open container of an application. It names the token's
// key-pair objects of the container (signing and exchange key), its type,
// its session-key records and the software key installed by SKF_SetSymmKey.
// Key pairs, public keys and certificates: CContainerObj_keys.cpp,
// CContainerObj_cert.cpp; signing: CContainerObj_sign.cpp; session keys,
// ciphers and MACs: CContainerObj_session.cpp and CContainerObj_symm.cpp.
#pragma once

#include <vector>

#include "skf_types.h"
#include "token/api/T_interface.h"

/// One session-key record: the SKF handle and the token object behind it.
struct SessionKey {
    void* hKey = nullptr;
    Handle hObj;  ///< invalid when the key names no token object
};

class CContainerObj {
public:
    static constexpr int CTN_TYPE_NONE = 0;
    static constexpr int CTN_TYPE_RSA = 1;
    static constexpr int CTN_TYPE_SM2 = 2;

    CContainerObj();
    CContainerObj(const CContainerObj&) = default;
    CContainerObj& operator=(const CContainerObj&) = default;
    ~CContainerObj();

    // ---- Identity and records --------------------------------------------
    void setCtnHandle(void* hCtn) { m_hCtn = hCtn; }
    void* getCtnHandle() const { return m_hCtn; }
    void setDevHandle(Handle dev) { m_devHandle = dev; }
    void setCtnType(int type) { m_ctntype = type; }
    int getCtnType() const { return m_ctntype; }
    void setCtnName(const ByteArray& name) { m_ctnName = name; }
    ByteArray getContainerName() const { return m_ctnName; }
    bool isKeyFresh() const { return m_keyFresh != 0; }
    /// Signing and exchange key from the token's record; appends the first
    /// session-key record with sessionObj as its token object.
    void setKeyHandle(Handle sign, Handle exch, Handle sessionObj);

    // ---- Key pairs, public keys, certificates --------------------------------
    ULONG genRSAKeyPair(unsigned int bits, RSAPUBLICKEYBLOB* blob, UKeyPin& pin);
    ULONG genECCKeyPair(unsigned int alg, ECCPUBLICKEYBLOB* blob, UKeyPin& pin);
    ULONG importECCKeyPair(ENVELOPEDKEYBLOB* env, UKeyPin& pin);
    ULONG importRSAKeyPair(unsigned int symAlgId, unsigned char* wrappedKey,
                           unsigned int wrappedKeyLen, unsigned char* encryptedData,
                           unsigned int encryptedDataLen, UKeyPin& pin);
    ULONG exportPublicKey(bool sign, unsigned char* blob, unsigned int* len);
    ULONG importCertificate(bool sign, unsigned char* cert, unsigned int len, UKeyPin& pin);
    ULONG exportCertificate(bool sign, unsigned char* cert, unsigned int* len, UKeyPin& pin);
    ULONG generateAgreementDataWithECC(unsigned int algId, ECCPUBLICKEYBLOB* tempPub,
                                       unsigned char* id, unsigned int idLen,
                                       void** phAgreement);
    ULONG generateAgreementDataAndKeyWithECC(unsigned int algId, ECCPUBLICKEYBLOB* sponsorPub,
                                             ECCPUBLICKEYBLOB* sponsorTempPub,
                                             ECCPUBLICKEYBLOB* tempPub, unsigned char* id,
                                             unsigned int idLen, unsigned char* sponsorId,
                                             unsigned int sponsorIdLen, void** phKey);

    /// SHA-1 of the certificate bytes (20 bytes); *outLen = 20.
    ULONG GetCertID(const unsigned char* cert, unsigned int len, unsigned char* out,
                    unsigned int* outLen);
    /// The subject's common name: true with its bytes in out and its length in
    /// *outLen when the certificate parses, the name is not empty and it fits
    /// the *outLen bytes out has room for; false otherwise.
    bool GetCertLabel(const unsigned char* cert, unsigned int len, char* out,
                      unsigned int* outLen);
    bool isTrade(const ByteArray& data);
    /// Whether name is a real container name of type (0 either, 1 RSA, 2 SM2)
    /// for the token with this serial; an empty serial tests the suffix only.
    static bool isRealConName(const ByteArray& serial, int type, const ByteArray& name);

    // ---- Signing ----------------------------------------------------------------
    ULONG RSASignData(bool trade, bool hostHash, bool utf8, unsigned int algType,
                      unsigned char* data, unsigned int len, unsigned char* sig,
                      unsigned int* sigLen, UKeyPin& pin);
    ULONG ECCSignData(bool trade, bool utf8, unsigned char* data, unsigned int len,
                      ECCSIGNATUREBLOB* sig, UKeyPin& pin);

    // ---- Session-key records ----------------------------------------------------
    bool genSessionKeyHandle(void** phKey);
    void setSessionKeyHandle(int i, Handle obj, void* hKey);
    Handle getSessionKeyInnerHandle(void* hKey) const;
    /// The identifier map: algorithm type, mode and key length of an SGD
    /// symmetric identifier; false for any other identifier.
    static bool getAlgInfo(unsigned int algId, int& algType, int& mode, unsigned int& keyLen);

    // ---- Session keys -------------------------------------------------------------
    ULONG RSAExportSessionKey(unsigned int algId, RSAPUBLICKEYBLOB* pub, unsigned char* out,
                              unsigned int* outLen, void** phKey, UKeyPin& pin);
    ULONG ECCExportSessionKey(unsigned int algId, ECCPUBLICKEYBLOB* pub, ECCCIPHERBLOB* out,
                              void** phKey, UKeyPin& pin);
    ULONG importSessionKey(unsigned int algId, unsigned char* wrapped, unsigned int len,
                           void** phKey, UKeyPin& pin);
    ULONG eccPubEncrypt(unsigned char* data, unsigned int len, ECCCIPHERBLOB* out);

    // ---- Symmetric ciphers and MAC ------------------------------------------------
    ULONG encryptInit(void* hKey, BLOCKCIPHERPARAM param);
    ULONG decryptInit(void* hKey, BLOCKCIPHERPARAM param);
    ULONG encrypt(void* hKey, unsigned char* in, unsigned int len, unsigned char* out,
                  unsigned int* outLen);
    ULONG decrypt(void* hKey, unsigned char* in, unsigned int len, unsigned char* out,
                  unsigned int* outLen);
    ULONG encryptUpdate(void* hKey, unsigned char* in, unsigned int len, unsigned char* out,
                        unsigned int* outLen);
    ULONG decryptUpdate(void* hKey, unsigned char* in, unsigned int len, unsigned char* out,
                        unsigned int* outLen);
    ULONG encryptFinal(void* hKey, unsigned char* out, unsigned int* outLen);
    ULONG decryptFinal(void* hKey, unsigned char* out, unsigned int* outLen);
    ULONG macInit(void* hKey, BLOCKCIPHERPARAM* param, void** phMac);
    ULONG mac(void* hMac, unsigned char* data, unsigned int len, unsigned char* out,
              unsigned int* outLen);
    ULONG macUpdate(void* hMac, unsigned char* data, unsigned int len);
    ULONG macFinal(void* hMac, unsigned char* out, unsigned int* outLen);

    // Fields in the documented order; the device object installs the
    // SKF_SetSymmKey key (m_symmAlg, m_symmKey, m_symmMode) directly.
    unsigned char m_keyFresh;
    int m_symmAlg;
    ByteArray m_symmKey;
    int m_symmMode;
    void* m_hCtn;
    Handle m_devHandle;
    Handle m_hSigKey;
    Handle m_SigExcKey;
    Handle m_hExcKey;
    std::vector<SessionKey> m_sessionKeys;
    int m_ctntype;
    ByteArray m_ctnName;

private:
    void forgetSymmKey();
    ULONG symmOneShot(bool encrypting, unsigned char* in, unsigned int len, unsigned char* out,
                      unsigned int* outLen);
    ULONG symmOnToken(Handle key, unsigned char* in, unsigned int len, unsigned char* out,
                      unsigned int* outLen);
    ULONG finalOnToken(void* hKey, unsigned char* out, unsigned int* outLen);
    ULONG updateOnToken(void* hKey, unsigned char* in, unsigned int len, unsigned char* out,
                        unsigned int* outLen);
    UKeyError writeRecord(int soType, Handle sign, Handle exch);
    ULONG readPublicValue(Handle key, ByteArrayBuffer& value);
    Handle keyForExport(bool sign) const;
    ULONG moveKeyToRealContainer(bool sign, Handle moved, UKeyPin& pin);
};
