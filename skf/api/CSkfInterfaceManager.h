// SPDX-License-Identifier: Apache-2.0
// SKF library: the interface manager behind every SKF_* export. It keeps the
// connected tokens (each with its device object and its own login state and
// cached user PIN), the last enumeration, hands out device handles and turns
// every handle an application passes into the object that serves it.
//
// Definitions by area: handles and lookups (CSkfInterfaceManager.cpp),
// devices and events (_device.cpp), PIN and login (_pin.cpp), signing
// (_sign.cpp), containers and keys (_container.cpp), plain forwards
// (_forward.cpp).
#pragma once

#include "skf/objects/CDeviceObj.h"
#include "skf_types.h"
#include "token/api/T_interface.h"
#include "utility/base/Singleton.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/// One connected token. Owned through a unique_ptr and never copied, so the
/// objects it holds have one owner and stay where they are while the table
/// grows.
struct DevInfo {
    DevInfo() = default;
    DevInfo(const DevInfo&) = delete;
    DevInfo& operator=(const DevInfo&) = delete;
    ~DevInfo();

    /// Forgets the login and wipes the cached PIN.
    void logout();

    DeviceDescription devDesc;
    CDeviceObj devObj;
    void* extDevHandle = nullptr;
    /// The user PIN this token last verified (empty: none) and whether the
    /// next signature may use it. They belong to this token alone and last
    /// until its last connection closes.
    UKeyPin userPin;
    bool loggedIn = false;
    /// Connections the application holds open to this token.
    unsigned int connections = 0;
};

class CSkfInterfaceManager : public Singleton<CSkfInterfaceManager> {
public:
    /// Pause of the calling thread in milliseconds; tests replace it.
    using PauseHook = std::function<void(unsigned int ms)>;

    CSkfInterfaceManager();
    ~CSkfInterfaceManager() override;
    CSkfInterfaceManager(const CSkfInterfaceManager&) = delete;
    CSkfInterfaceManager& operator=(const CSkfInterfaceManager&) = delete;

    bool init();
    bool isReady() const { return m_ready; }

    // ---- Handles and lookups ---------------------------------------------------
    bool genDevHandle(void** phDev);
    bool getDevObjByDevHandle(void* hDev, CDeviceObj** dev);
    static void* getDevHandleFromAppHandle(void* h);
    bool getAppObjByAppHandle(void* hApp, CApplicationObj** app);
    bool getCtnObjByCtnHandle(void* hCtn, CContainerObj** ctn);
    bool getAppObjByCtnHandle(void* hCtn, CApplicationObj** app);
    bool getCtnObjByObjHandle(void* hKey, CContainerObj** ctn);
    /// The login-state PIN of the application h belongs to; null when none is open.
    UKeyPin* getAppPin(void* h);

    // ---- Devices and events ---------------------------------------------------------
    void enumDev(ByteArrayBuffer& out);
    ULONG connectDev(const ByteArray& name, void** phDev);
    bool disconnectDev(void* hDev);
    void getDevState(const ByteArray& name, ULONG* state);
    ULONG getDevInfo(void* hDev, DEVINFO* info);
    ULONG setTokenInfo(void* hDev, char* label);
    ULONG initDev(void* hDev);
    /// The polling wait of SKF_WaitForDevEvent (uses no manager state).
    static ULONG waitForDevEvent(char* name, ULONG* nameLen, ULONG* event);
    /// Replaces the pause used between polls and after a confirmed RSA
    /// signature (null restores the real sleep); returns the previous one.
    static PauseHook setPauseHook(PauseHook hook);
    static void pause(unsigned int ms);

    // ---- PIN and login -------------------------------------------------------------------
    ULONG verifyPIN(void* hApp, ULONG type, char* pin, ULONG* retry);
    ULONG changPIN(void* hApp, ULONG type, char* oldPin, char* newPin, ULONG* retry);
    ULONG getPinInfo(void* hApp, ULONG type, ULONG* maxRetry, ULONG* remainRetry,
                     bool* isDefault);
    ULONG unblockPIN(void* hApp, char* adminPin, char* newUserPin, ULONG* retry);
    ULONG clearSecureState(void* hApp);

    // ---- Applications ----------------------------------------------------------------------
    ULONG enumApplication(void* hDev, char* list, ULONG* len);
    ULONG openApplication(void* hDev, char* name, void** phApp);
    ULONG closeApplication(void* hApp);

    // ---- Containers, keys and certificates ------------------------------------------------------
    ULONG createContainer(void* hApp, char* name, void** phCtn);
    ULONG deleteContainer(void* hApp, char* name);
    ULONG openContainer(void* hApp, char* name, void** phCtn);
    ULONG closeContainer(void* hCtn);
    ULONG enumContainer(void* hApp, char* list, ULONG* len);
    ULONG getContainerType(void* hCtn, ULONG* type);
    ULONG genRSAKeyPair(void* hCtn, ULONG bits, RSAPUBLICKEYBLOB* blob);
    ULONG genECCKeyPair(void* hCtn, ULONG algId, ECCPUBLICKEYBLOB* blob);
    ULONG importCertificate(void* hCtn, bool sign, BYTE* cert, ULONG len);
    ULONG exportCertificate(void* hCtn, bool sign, BYTE* cert, ULONG* len);
    ULONG exportPublicKey(void* hCtn, bool sign, BYTE* blob, ULONG* len);
    ULONG importRSAKeyPair(void* hCtn, ULONG symAlgId, BYTE* wrapped, ULONG wrappedLen,
                           BYTE* data, ULONG dataLen);
    ULONG importECCKeyPair(void* hCtn, ENVELOPEDKEYBLOB* blob);
    ULONG generateAgreementDataWithECC(void* hCtn, ULONG algId, ECCPUBLICKEYBLOB* tempPub,
                                       BYTE* id, ULONG idLen, void** phAgreement);
    ULONG generateAgreementDataAndKeyWithECC(void* hCtn, ULONG algId, ECCPUBLICKEYBLOB* sponsorPub,
                                             ECCPUBLICKEYBLOB* sponsorTempPub,
                                             ECCPUBLICKEYBLOB* tempPub, BYTE* id, ULONG idLen,
                                             BYTE* sponsorId, ULONG sponsorIdLen, void** phKey);
    ULONG generateKeyWithECC();

    // ---- Signing
    // ---------------------------------------------------------------------------------
    ULONG RSASignData(void* hCtn, BYTE* data, ULONG len, BYTE* sig, ULONG* sigLen);
    ULONG RSASignDataEx(void* hCtn, ULONG algId, BYTE* data, ULONG len, BYTE* sig,
                        ULONG* sigLen);
    ULONG ECCSignData(void* hCtn, bool extended, BYTE* data, ULONG len, ECCSIGNATUREBLOB* sig);

    // ---- Device-level cryptography
    // ------------------------------------------------------------------
    ULONG genRandom(void* hDev, BYTE* out, ULONG n);
    ULONG genExtRSAKey(void* hDev, ULONG bits, RSAPRIVATEKEYBLOB* blob);
    ULONG RSAVerify(void* hDev, RSAPUBLICKEYBLOB* pub, BYTE* data, ULONG len, BYTE* sig,
                    ULONG sigLen);
    ULONG extRSAPubKeyOperation(void* hDev, RSAPUBLICKEYBLOB* pub, BYTE* in, ULONG inLen,
                                BYTE* out, ULONG* outLen);
    ULONG extRSAPriKeyOperation(void* hDev, RSAPRIVATEKEYBLOB* pri, BYTE* in, ULONG inLen,
                                BYTE* out, ULONG* outLen);
    ULONG ECCVerify(void* hDev, ECCPUBLICKEYBLOB* pub, BYTE* data, ULONG len,
                    ECCSIGNATUREBLOB* sig);
    ULONG extECCSign(void* hDev, ECCPRIVATEKEYBLOB* pri, BYTE* data, ULONG len,
                     ECCSIGNATUREBLOB* sig);
    ULONG extECCVerify(void* hDev, ECCPUBLICKEYBLOB* pub, BYTE* data, ULONG len,
                       ECCSIGNATUREBLOB* sig);

    // ---- Session keys, ciphers, MACs and digests
    // ------------------------------------------------------
    ULONG RSAExportSessionKey(void* hCtn, ULONG algId, RSAPUBLICKEYBLOB* pub, BYTE* out,
                              ULONG* outLen, void** phKey);
    ULONG ECCExportSessionKey(void* hCtn, ULONG algId, ECCPUBLICKEYBLOB* pub,
                              ECCCIPHERBLOB* out, void** phKey);
    ULONG importSessionKey(void* hCtn, ULONG algId, BYTE* wrapped, ULONG len, void** phKey);
    ULONG eccpubEncrypt(void* hCtn, BYTE* data, ULONG len, ECCCIPHERBLOB* out);
    ULONG setSymmKey(void* hDev, BYTE* key, ULONG algId, void** phKey);
    ULONG encryptInit(void* hKey, const BLOCKCIPHERPARAM& param);
    ULONG encrypt(void* hKey, BYTE* in, ULONG len, BYTE* out, ULONG* outLen);
    ULONG encryptUpdate(void* hKey, BYTE* in, ULONG len, BYTE* out, ULONG* outLen);
    ULONG encryptFinal(void* hKey, BYTE* out, ULONG* outLen);
    ULONG decryptInit(void* hKey, const BLOCKCIPHERPARAM& param);
    ULONG decrypt(void* hKey, BYTE* in, ULONG len, BYTE* out, ULONG* outLen);
    ULONG decryptUpdate(void* hKey, BYTE* in, ULONG len, BYTE* out, ULONG* outLen);
    ULONG decryptFinal(void* hKey, BYTE* out, ULONG* outLen);
    ULONG macInit(void* hKey, BLOCKCIPHERPARAM* param, void** phMac);
    ULONG mac(void* hMac, BYTE* in, ULONG len, BYTE* out, ULONG* outLen);
    ULONG macUpdate(void* hMac, BYTE* in, ULONG len);
    ULONG macFinal(void* hMac, BYTE* out, ULONG* outLen);
    ULONG digestInit(void* hDev, ULONG algId, ECCPUBLICKEYBLOB* pub, BYTE* id, ULONG idLen,
                     void** phHash);
    ULONG digest(void* hHash, BYTE* in, ULONG len, BYTE* out, ULONG* outLen);
    ULONG digestUpdate(void* hHash, BYTE* in, ULONG len);
    ULONG digestFinal(void* hHash, BYTE* out, ULONG* outLen);

    /// Number of entries in the connected-device table (for tests).
    std::size_t deviceCount() const { return m_devices.size(); }

private:
    DevInfo* findByExtHandle(void* hDev);
    /// The record of the device a (valid) application or container handle
    /// belongs to.
    DevInfo* ownerOf(void* h);
    ULONG signClosing(DevInfo& dev, bool keyWasFresh, ULONG result);
    UKeyPin pinForSigning(DevInfo& dev, const CContainerObj& ctn);

    template <class F>
    ULONG withDev(void* hDev, F&& f)
    {
        CDeviceObj* dev = nullptr;
        return getDevObjByDevHandle(hDev, &dev) ? f(*dev) : ULONG(SAR_INVALIDHANDLEERR);
    }
    template <class F>
    ULONG withApp(void* hApp, F&& f)
    {
        CApplicationObj* app = nullptr;
        return getAppObjByAppHandle(hApp, &app) ? f(*app) : ULONG(SAR_INVALIDHANDLEERR);
    }
    template <class F>
    ULONG withCtn(void* hCtn, F&& f)
    {
        CContainerObj* ctn = nullptr;
        return getCtnObjByCtnHandle(hCtn, &ctn) ? f(*ctn) : ULONG(SAR_INVALIDHANDLEERR);
    }
    /// A container operation that takes the owning token's cached PIN.
    template <class F>
    ULONG withCtnPin(void* hCtn, F&& f)
    {
        CContainerObj* ctn = nullptr;
        DevInfo* dev = ownerOf(hCtn);
        if (!getCtnObjByCtnHandle(hCtn, &ctn) || !dev) return SAR_INVALIDHANDLEERR;
        return f(*ctn, dev->userPin);
    }
    template <class F>
    ULONG withKey(void* hKey, F&& f)
    {
        CContainerObj* ctn = nullptr;
        return getCtnObjByObjHandle(hKey, &ctn) ? f(*ctn) : ULONG(SAR_INVALIDHANDLEERR);
    }

    bool m_ready = false;
    std::vector<DeviceDescription> m_lastEnum;
    std::vector<std::unique_ptr<DevInfo>> m_devices;
};

/// The exported flag of SKF_WaitForDevEvent: 1 while a wait runs, 0 after a
/// cancel.
extern "C" __attribute__((visibility("default"))) std::atomic<unsigned char> g_bWaitEvent;
