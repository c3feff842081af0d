// SPDX-License-Identifier: Apache-2.0
// Token layer, device objects: the abstract token device. It holds the
// connection record and caches every device needs, owns the device's secure
// objects (keyed by Handle), counts the T_* holders and runs the host-side
// computation sessions (symmetric ciphers, digests). Every token operation
// is virtual and answers E_T_NOT_SUPPORT here; UKeyDeviceV5 implements them.
// Calls the object layer (token/objects) and the token lock (utility/base).
#pragma once

#include "token/channel/DeviceHandle.h"
#include "token/objects/SecureObject.h"
#include "token/types/ContainerInfo.h"
#include "token/types/DeviceDescription.h"
#include "token/types/DeviceInfo.h"
#include "token/types/Handle.h"
#include "token/types/TokenResult.h"
#include "token/types/UKeyError.h"
#include "token/types/UKeyPin.h"
#include "utility/base/RobustFileLock.h"
#include "utility/bytes/ByteArray.h"
#include "utility/bytes/ByteArrayBuffer.h"

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <vector>

class UKeyDevice {
public:
    explicit UKeyDevice(int cardSymmAllowed);
    virtual ~UKeyDevice();
    UKeyDevice(const UKeyDevice&) = delete;
    UKeyDevice& operator=(const UKeyDevice&) = delete;

    /// A new (unopened) V5 device for the description; the caller owns it.
    static UKeyDevice* createInstance(const DeviceDescription& description);

    /// Holders of the device (T_OpenDevice adds, T_CloseDevice drops); both
    /// return the new count. Safe from several threads.
    int addRef();
    int reduceRef();
    int refCount() const { return m_refCount.load(); }
    UKeyError getLastError() const { return m_lastError; }

    /// A copy of the description the device was opened from (empty once
    /// closed). Safe from several threads: the registry looks devices up by
    /// path while another thread may be closing one.
    DeviceDescription description() const;
    /// Whether the transport is open.
    bool connected() const { return m_hDev._hTransport != nullptr; }

    /// Serialises the threads of this process on the device: every T_* call
    /// holds it for its whole run (close and re-open too), before the token
    /// lock, which only keeps processes apart. Recursive, so a call may
    /// reach the device more than once.
    std::unique_lock<std::recursive_mutex> useLock()
    {
        return std::unique_lock<std::recursive_mutex>(m_useLock);
    }

    /// The token lock this device takes: the process-wide one unless a tool
    /// or test hands in its own (null: back to the process-wide one).
    void setTokenLock(RobustFileLock* lock) { m_tokenLock = lock; }

    // ---- Token operations (E_T_NOT_SUPPORT unless a device implements them) ----
    virtual UKeyError open();
    virtual UKeyError close();
    virtual UKeyError getRandom(int n, ByteArray& out);
    virtual UKeyError getDeviceInfo(DeviceInfo& out);
    virtual UKeyError setTokenName(ByteArray& name);
    virtual UKeyError enumObjects(int type, std::list<Handle>& out);
    virtual UKeyError getIdleObject(int type, Handle& out, UKeyPin& pin);
    virtual UKeyError readSecureObjectAttributes(Handle obj, std::map<int, ByteArrayBuffer>& attrs,
                                                 UKeyPin& pin);
    virtual UKeyError updateSecureObjectAttributes(Handle obj, const std::map<int, ByteArray>& attrs,
                                                   UKeyPin& pin);
    virtual UKeyError resetObject(Handle obj, UKeyPin& pin);
    virtual UKeyError genKeyPair(Handle obj, int algType, UKeyPin& pin);
    virtual UKeyError signature(Handle obj, int hashType, const ByteArray& data, ByteArray& out,
                                UKeyPin& pin);
    virtual UKeyError verifySignature(Handle obj, const ByteArray& data, int hashType,
                                      const ByteArray& sig, bool& ok);
    virtual UKeyError pubKeyEncrypt(Handle obj, bool pad, const ByteArray& in, ByteArray& out);
    virtual UKeyError prvKeyDecrypt(Handle obj, bool pad, const ByteArray& in, ByteArray& out,
                                    UKeyPin& pin);
    virtual UKeyError lcdSignature(Handle obj, int hashType, const ByteArray& data, ByteArray& out,
                                   UKeyPin& pin);
    virtual UKeyError writeCert(Handle obj, const ByteArray& cert, UKeyPin& pin);
    virtual UKeyError getProtectKey(ByteArrayBuffer& out);
    virtual UKeyError initToken(UKeyPin& pin);
    virtual UKeyError enumContainers(std::vector<ContainerInfo>& out);
    virtual UKeyError connectContainer(const ByteArray& name, ContainerInfo& out);
    virtual UKeyError createContainer(const ByteArray& name, ContainerInfo& out);
    virtual UKeyError updateContainer(const ContainerInfo& info);
    virtual UKeyError deleteContainer(const ContainerInfo& info, UKeyPin& pin);
    virtual UKeyError verifyPin(UKeyPin& pin, bool user);
    virtual UKeyError changePin(bool initMode, UKeyPin& oldPin, UKeyPin& newPin);
    virtual UKeyError reloadPin(UKeyPin& adminPin, UKeyPin& newPin);
    /// Tries left; the int E_T_NOT_SUPPORT here.
    virtual int getPinRetryTimes(bool user);
    virtual UKeyError isDefaultPin(bool& out);

    // ---- Computation sessions (implemented here) ----
    virtual UKeyError symmCalcInit(bool encrypt, int algType, int mode, int padding, int reserved,
                                   const ByteArray& key, const ByteArray& iv, Handle& session);
    virtual UKeyError symmCalcUpdate(Handle session, const ByteArray& in, ByteArray& out);
    virtual UKeyError symmCalcFinal(Handle session, ByteArray& out);
    virtual UKeyError hashCalcInit(Handle& session, int algType);
    virtual UKeyError hashCalcUpdate(Handle session, const ByteArray& data);
    virtual UKeyError hashCalcFinal(Handle session, ByteArray& out);

    virtual UKeyError setLanguageAndCharset(unsigned char language, unsigned char charset);
    virtual UKeyError eccGetZ(Handle& obj, const ByteArray& id, ByteArray& out);
    virtual UKeyError setQuickLoginConfig(bool on);
    virtual UKeyError getQuickLoginConfig(bool& on);
    virtual UKeyError genPKCS10(Handle& obj, unsigned char algType, ByteArray& out, UKeyPin& pin);
    virtual UKeyError setCacheFlag(bool flag);
    virtual UKeyError getCacheFlag(bool* out);
    virtual UKeyError importKeyPair(Handle keyObj, Handle symmObj, const ByteArray& blob,
                                    const ByteArray& extra, UKeyPin& pin);
    virtual UKeyError importSM2ExKeyPair(Handle signObj, Handle exObj, ByteArray blob,
                                         ByteArray& out);
    /// The card's description of a secure object (T_ControlDev asks it for
    /// the card algorithm id).
    virtual UKeyError readSoInfo(int /*soId*/, SecureObjectInfo& /*info*/)
    {
        return tok::E_T_NOT_SUPPORT;
    }

    // ---- Object map (the device owns the objects) ----
    /// Key of the first entry, in id order, whose object has this SO id;
    /// an invalid Handle when none.
    virtual Handle getSecureObjectHandle(int soId) const;
    virtual SecureObject* getSecureObject(Handle h) const;
    /// Stores obj under createHandle(2, its SO id), deleting an object stored
    /// there before; false (nothing stored) for null.
    virtual bool addSecureObject(SecureObject* obj, Handle& out);
    /// Forgets the entry without deleting its object.
    virtual bool removeSecureObject(Handle h);
    /// Deletes every object; 0.
    virtual int clearObjectMap();

    /// Object factories of the concrete device: null when no object fits.
    virtual SecureObject* createSoInstance(int type, int soId) = 0;
    virtual SecureObject* createSoInstance(int type, int soId, SecureObjectInfo info) = 0;

protected:
    RobustFileLock& tokenLock() const;
    /// Sets the description under its lock.
    void setDescription(const DeviceDescription& description);
    /// Session object for id: the existing one (its info replaced) or a new
    /// one registered with state 0. Fills code on failure.
    SecureObject* sessionObject(int type, int id, const SecureObjectInfo& info, UKeyError& code);

    DeviceHandle m_hDev;
    DeviceInfo m_deviceInfo;
    UKeyError m_lastError;
    ByteArray m_operatorResult;
    std::map<Handle, SecureObject*> m_objectMap;
    bool m_cacheFlag;
    int m_cardSymmAllowed;

private:
    DeviceDescription m_description;
    mutable std::mutex m_descriptionLock;
    std::atomic<int> m_refCount;
    std::recursive_mutex m_useLock;
    RobustFileLock* m_tokenLock;
};
