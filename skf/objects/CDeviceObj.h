// SPDX-License-Identifier: Apache-2.0
// SKF objects: one connected token. Owns the open applications, answers the
// device-level calls, runs the device's single software digest session,
// installs SKF_SetSymmKey keys, verifies signatures and runs the external
// RSA operations in software, and recognises transaction data.
// Device calls: CDeviceObj.cpp; digests and symmetric key: CDeviceObj_digest.cpp;
// software verification and external keys: CDeviceObj_verify.cpp,
// CDeviceObj_extrsa.cpp; transaction data: CDeviceObj_trade.cpp.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "skf/objects/CApplicationObj.h"

namespace tok::soft {
class CObjHashBase;
}

/// Pending-signature record; emptied by digests and the manager's signing.
struct SignInfo {
    unsigned char flag = 0;
    ByteArray first;
    ByteArray second;
    void clear()
    {
        flag = 0;
        first.clear();
        second.clear();
    }
};

/// One open application: the name it was opened under and its object.
struct AppInfo {
    ByteArray appName;
    CApplicationObj appObj;
};

class CDeviceObj {
public:
    /// The one application the token has.
    static const char* const APPLICATION_NAME;
    /// Low 16 bits of every hash-session handle.
    static constexpr unsigned int HASH_HANDLE_CODE = 0xF112;

    CDeviceObj();
    CDeviceObj(const CDeviceObj&) = default;
    CDeviceObj& operator=(const CDeviceObj&) = default;
    ~CDeviceObj();

    // ---- Set-up and lookup ------------------------------------------------------
    void setInnerDevHandle(Handle dev) { m_innerDevHandle = dev; }
    Handle getInnerDevHandle() const { return m_innerDevHandle; }
    void setExtDevHandle(void* hDev) { m_extDevHandle = hDev; }
    void* getExtDevHandle() const { return m_extDevHandle; }
    bool getAppObj(void* hApp, CApplicationObj** app);
    void clearSignInfo() { m_signInfo.clear(); }

    // ---- Device calls --------------------------------------------------------------
    ULONG getDevInfo(DEVINFO* info);
    ULONG setDevInfo(char* label);
    ULONG initDev();
    ULONG genRandom(unsigned char* out, unsigned int n);
    ULONG enumApplication(char* list, unsigned int* len);
    ULONG openApplication(char* name, void** phApp);
    ULONG closeApplication(void* hApp);
    ULONG createApplication(char* name, char* adminPin, unsigned int adminRetry, char* userPin,
                            unsigned int userRetry, unsigned int createFileRights, void** phApp);
    ULONG deleteApplication(char* name);
    ULONG changeDevAuthKey(unsigned char* key, unsigned int len);
    ULONG devAuth(unsigned char* data, unsigned int len);

    // ---- Digest session ----------------------------------------------------------------
    ULONG digestInit(unsigned int alg, ECCPUBLICKEYBLOB* pub, unsigned char* id,
                     unsigned int idLen, void** phHash);
    ULONG digestUpdate(void* hHash, unsigned char* data, unsigned int len);
    ULONG digest(void* hHash, unsigned char* data, unsigned int len, unsigned char* out,
                 unsigned int* outLen);
    ULONG digestFinal(void* hHash, unsigned char* out, unsigned int* outLen);

    // ---- Symmetric key set-up -------------------------------------------------------------
    ULONG setSymmKey(unsigned char* key, unsigned int alg, void** phKey);

    // ---- Verification in software ----------------------------------------------------------
    ULONG RSAVerify(RSAPUBLICKEYBLOB* pub, unsigned char* data, unsigned int dataLen,
                    unsigned char* sig, unsigned int sigLen);
    ULONG ECCVerify(ECCPUBLICKEYBLOB* pub, unsigned char* data, unsigned int dataLen,
                    ECCSIGNATUREBLOB* sig);

    // ---- External key operations ----------------------------------------------------------
    ULONG genExtRSAKey(unsigned int bits, RSAPRIVATEKEYBLOB* blob);
    ULONG extRSAPubKeyOperation(RSAPUBLICKEYBLOB* pub, unsigned char* in, unsigned int inLen,
                                unsigned char* out, unsigned int* outLen);
    ULONG extRSAPriKeyOperation(RSAPRIVATEKEYBLOB* pri, unsigned char* in, unsigned int inLen,
                                unsigned char* out, unsigned int* outLen);
    ULONG extECCEncrypt(ECCPUBLICKEYBLOB* pub, unsigned char* plain, unsigned int plainLen,
                        ECCCIPHERBLOB* cipher);
    ULONG extECCDecrypt(ECCPRIVATEKEYBLOB* pri, ECCCIPHERBLOB* cipher, unsigned char* plain,
                        unsigned int* plainLen);
    ULONG extECCSign(ECCPRIVATEKEYBLOB* pri, unsigned char* data, unsigned int dataLen,
                     ECCSIGNATUREBLOB* sig);
    ULONG extECCVerify(ECCPUBLICKEYBLOB* pub, unsigned char* data, unsigned int dataLen,
                       ECCSIGNATUREBLOB* sig);

    // ---- Transaction-data recognition (stateless) --------------------------------------------
    /// 1 trade data, 0 plain data, -1 refused. utf8 is left true or set false.
    static int isSignFormat(unsigned int alg, const unsigned char* data, unsigned int len,
                            ByteArray& text, bool& utf8);
    static bool isTradeData(const unsigned char* data, unsigned int len);
    /// True when the XML trade data is malformed.
    static bool isXmlFormat(const char* data, unsigned int len, ByteArray& text, bool& utf8);
    static bool isOldFormat(const char* data, unsigned int len, ByteArray& text, bool& utf8);
    static bool isTradeAlgo(unsigned int alg);
    /// UTF-8 to GBK of the zero-terminated in, into out of outCapacity bytes
    /// (always zero-terminated when outCapacity > 0); false when the converter
    /// cannot be opened or the conversion stops with an error.
    static bool utf8_to_gbk(char* in, char* out, std::size_t outCapacity);

    // Fields in the documented order.
    SignInfo m_signInfo;
    Handle m_innerDevHandle;
    void* m_extDevHandle;
    std::vector<AppInfo> m_apps;
    void* m_hashHandle;
    std::shared_ptr<tok::soft::CObjHashBase> m_hashObj;
    int m_hashAlg;

private:
    ULONG newApplication(const ByteArray& name, void** phApp);
    void endDigest();
    ULONG finishDigest(unsigned char* out, unsigned int* outLen);
};
