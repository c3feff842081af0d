// SPDX-License-Identifier: Apache-2.0
// Token layer, device objects: the V5 token, the one concrete device. It
// opens and closes the token, builds its secure objects from the SO state
// table of "P2", keeps the container records, and runs every token
// operation through the card command interface, taking the token lock where
// a command sequence must not interleave with another process's.
//
// Member definitions are split by area: UKeyDeviceV5.cpp (life cycle,
// factories, information, flags), _objects.cpp (key-pair slots, attributes,
// reset), _containers.cpp, _init.cpp (initialisation and the button poll),
// _pin.cpp and _pin_flows.cpp (PIN operations and flows), _keys.cpp (key generation, encryption,
// decryption), _keys_sign.cpp (signing, screen-confirmed signing, Z) and
// _keys_cert.cpp (certificates, PKCS#10, key import, display language).
#pragma once

#include "token/config/ContainerManager.h"
#include "token/config/DeviceConfigFile.h"
#include "token/config/SoidStateManager.h"
#include "token/device/UKeyDevice.h"

#include <functional>
#include <memory>

class AsymmObjectV5;
class AuthObjectV5;

class UKeyDeviceV5 : public UKeyDevice {
public:
    explicit UKeyDeviceV5(const DeviceDescription& description);
    ~UKeyDeviceV5() override;

    UKeyError open() override;
    UKeyError close() override;
    UKeyError getRandom(int n, ByteArray& out) override;
    UKeyError getDeviceInfo(DeviceInfo& out) override;
    UKeyError setTokenName(ByteArray& name) override;

    UKeyError enumObjects(int type, std::list<Handle>& out) override;
    UKeyError getIdleObject(int type, Handle& out, UKeyPin& pin) override;
    UKeyError readSecureObjectAttributes(Handle obj, std::map<int, ByteArrayBuffer>& attrs,
                                         UKeyPin& pin) override;
    UKeyError updateSecureObjectAttributes(Handle obj, const std::map<int, ByteArray>& attrs,
                                           UKeyPin& pin) override;
    UKeyError resetObject(Handle obj, UKeyPin& pin) override;

    UKeyError enumContainers(std::vector<ContainerInfo>& out) override;
    UKeyError connectContainer(const ByteArray& name, ContainerInfo& out) override;
    UKeyError createContainer(const ByteArray& name, ContainerInfo& out) override;
    UKeyError updateContainer(const ContainerInfo& info) override;
    UKeyError deleteContainer(const ContainerInfo& info, UKeyPin& pin) override;

    UKeyError initToken(UKeyPin& pin) override;

    // Key pairs, signing, certificates, import (UKeyDeviceV5_keys*.cpp).
    UKeyError genKeyPair(Handle obj, int algType, UKeyPin& pin) override;
    UKeyError pubKeyEncrypt(Handle obj, bool pad, const ByteArray& in, ByteArray& out) override;
    UKeyError prvKeyDecrypt(Handle obj, bool pad, const ByteArray& in, ByteArray& out,
                            UKeyPin& pin) override;
    UKeyError signature(Handle obj, int hashType, const ByteArray& data, ByteArray& out,
                        UKeyPin& pin) override;
    UKeyError verifySignature(Handle obj, const ByteArray& data, int hashType,
                              const ByteArray& sig, bool& ok) override;
    UKeyError lcdSignature(Handle obj, int hashType, const ByteArray& data, ByteArray& out,
                           UKeyPin& pin) override;
    UKeyError writeCert(Handle obj, const ByteArray& cert, UKeyPin& pin) override;
    UKeyError eccGetZ(Handle& obj, const ByteArray& id, ByteArray& out) override;
    UKeyError genPKCS10(Handle& obj, unsigned char algType, ByteArray& out, UKeyPin& pin) override;
    UKeyError importKeyPair(Handle keyObj, Handle symmObj, const ByteArray& blob,
                            const ByteArray& extra, UKeyPin& pin) override;
    UKeyError importSM2ExKeyPair(Handle signObj, Handle exObj, ByteArray blob,
                                 ByteArray& out) override;
    UKeyError setLanguageAndCharset(unsigned char language, unsigned char charset) override;
    UKeyError setQuickLoginConfig(bool on) override;
    UKeyError getQuickLoginConfig(bool& on) override;
    UKeyError setCacheFlag(bool flag) override;
    UKeyError getCacheFlag(bool* out) override;

    // PIN operations (UKeyDeviceV5_pin.cpp; the flows in _pin_flows.cpp).
    /// The 144-byte PIN protection block: a fresh 16-byte nonce, then the
    /// host PIN key pair's modulus least significant byte first. -1 (out
    /// empty) when no usable host key pair or random bytes are at hand.
    UKeyError getProtectKey(ByteArrayBuffer& out) override;
    /// The user PIN check; on failure pin is emptied (bool unused).
    UKeyError verifyPin(UKeyPin& pin, bool user) override;
    UKeyError changePin(bool initMode, UKeyPin& oldPin, UKeyPin& newPin) override;
    /// Admin PIN as given (no dialog), then the new user PIN; a reload the
    /// token makes the user confirm waits for its button.
    UKeyError reloadPin(UKeyPin& adminPin, UKeyPin& newPin) override;
    /// Tries left 0..10, or -1 (not connected, unexpected answer).
    int getPinRetryTimes(bool user) override;
    UKeyError isDefaultPin(bool& out) override;
    /// One 80 32: the card's status word; the int E_T_INVALID_HANDLE when
    /// not connected.
    int getUserOperator(ByteArray& out);
    /// Replaces the pauses of the PIN flows (500 ms after a wrong PIN,
    /// 100 ms between button polls), so tests count them instead of
    /// waiting. An empty hook: real sleeps.
    void setPauseHook(std::function<void(unsigned int ms)> hook);
    /// Result of the button poll of a PIN command for its final status
    /// word; 6A87 is E_T_KEY_CANCEL only for a change (changeFlow).
    static int pinPollResult(int sw, bool changeFlow);

    SecureObject* createSoInstance(int type, int soId) override;
    SecureObject* createSoInstance(int type, int soId, SecureObjectInfo info) override;

    /// The card's description of a secure object (80 B1 01): 0, or -1 when
    /// the card refuses or answers neither 1 nor 5 bytes. No lock.
    UKeyError readSoInfo(int soId, SecureObjectInfo& info) override;

    /// The button poll: one 80 32 to learn the outcome of an operation that
    /// waits for the token's button. 1 while it still waits (6F00); else the
    /// result, also kept in m_lastError with the status. Data the card
    /// returns with 9000 goes to m_operatorResult. device null: -1.
    static int getUserOperator(void* device);
    /// Result of the button poll for a status word.
    static int operatorResult(int sw);
    /// Result of the initialisation command for its direct status word.
    static int initResult(int sw);

protected:
    /// Verifies the user PIN: the caller's PIN when it has one (copied back
    /// into pin on success), else the PIN the user enters in the pop-up
    /// program. 0 or the failure.
    UKeyError getUserPinAndVerify(UKeyPin& pin);
    /// Changes the user PIN: the caller's two PINs, else the PINs the user
    /// enters in the pop-up program (initMode: the first PIN, the old one
    /// being the default). Nothing is copied back.
    UKeyError getUserPinAndChange(bool initMode, UKeyPin& oldPin, UKeyPin& newPin);
    /// Sleeps ms milliseconds, or hands them to the pause hook.
    void pauseMs(unsigned int ms);

private:
    UKeyError makeObjectMap();
    UKeyError openSteps();
    /// The key-pair object behind obj: E_T_INVALID_HANDLE (not connected,
    /// no such object), E_T_NOT_SUPPORT (not type 3) or -1 (not a key pair).
    AsymmObjectV5* keyPairObject(Handle obj, UKeyError& code) const;
    /// Sends 80 32 and maps the answer (see getUserOperator(void*)).
    int pollButton();
    /// Polls every 100 ms while the token waits for its button.
    int waitForButton();
    /// The reset of resetObject after the PIN was verified.
    UKeyError resetVerified(AsymmObjectV5* key);
    /// Verifies the user PIN for a key operation and takes the token lock
    /// into guard: a caller's PIN is checked under the lock, a PIN the user
    /// must enter is asked before it (no dialog holds other processes
    /// back). emptying: a failure also empties pin.
    UKeyError verifyThenLock(UKeyPin& pin, bool emptying, std::unique_ptr<LockGuard>& guard);
    /// Records state (and, when algId is non-zero, the card algorithm id)
    /// for a key pair: "P2" first, then the object. E_T_WRITE_FILE.
    UKeyError recordKeyState(SecureObject* key, unsigned char state, int algId);
    /// The token waits for its button: notice, poll, close. 0 when the user
    /// confirmed (the card's data in m_operatorResult), else m_lastError or
    /// the notice's failure.
    UKeyError confirmOnToken();
    /// The two Handles of a container record as the map knows them.
    void fillContainer(const ContainerConfigData& record, ContainerInfo& out) const;

    // PIN flow steps (UKeyDeviceV5_pin*.cpp).
    AuthObjectV5* pinObject(int soId) const;
    /// The card steps of one PIN command under the token lock: the command
    /// (run), and when the token waits for its button the notice (notice),
    /// the poll and the close. viaButton tells whether the button decided.
    UKeyError pinCardSteps(const std::function<UKeyError()>& run,
                           const std::function<int()>& notice, bool changeFlow, bool& viaButton);
    /// Polls every 100 ms while the token waits for its button.
    UKeyError waitPinButton(bool changeFlow);
    /// Asks the user for the PIN (request 113): a PIN transport block.
    UKeyError askPin(UKeyPin& out);
    /// Asks for a change (114) or a first PIN (115, old = the default).
    UKeyError askChange(bool initMode, UKeyPin& oldPin, UKeyPin& newPin);
    /// Tries left after a wrong PIN answered sw (63Cx: x; else asked anew).
    int triesAfter(int sw);
    /// Wrong PIN in the pop-up flows: pause, tries-left message; 0 or the
    /// failure of the message exchange.
    int reportWrongPin(int tries);
    /// Locked PIN: (pause,) locked message, E_T_PIN_LOCKED with sw.
    UKeyError reportLocked(int sw, bool pause);
    /// One pass of the change flow; retry set when the user is asked again.
    UKeyError changePass(bool initMode, bool callerMode, UKeyPin& oldPin, UKeyPin& newPin,
                         int& tries, bool& retry);
    UKeyError verifyOldPin(AuthObjectV5& user, const UKeyPin& oldPin, bool callerMode,
                           int& tries, bool& retry);

    std::function<void(unsigned int)> m_pauseHook;
    SoidStateManager m_soidStates;
    ContainerManager m_containers;
    DeviceConfigFile m_configFile;
};
