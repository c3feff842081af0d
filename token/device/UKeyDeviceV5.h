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
// _pin.cpp (PIN flows).
#pragma once

#include "token/config/ContainerManager.h"
#include "token/config/DeviceConfigFile.h"
#include "token/config/SoidStateManager.h"
#include "token/device/UKeyDevice.h"

class AsymmObjectV5;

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
    UKeyError setQuickLoginConfig(bool on) override;
    UKeyError getQuickLoginConfig(bool& on) override;
    UKeyError setCacheFlag(bool flag) override;
    UKeyError getCacheFlag(bool* out) override;

    SecureObject* createSoInstance(int type, int soId) override;
    SecureObject* createSoInstance(int type, int soId, SecureObjectInfo info) override;

    /// The card's description of a secure object (80 B1 01): 0, or -1 when
    /// the card refuses or answers neither 1 nor 5 bytes. No lock.
    UKeyError readSoInfo(int soId, SecureObjectInfo& info);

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
    /// The two Handles of a container record as the map knows them.
    void fillContainer(const ContainerConfigData& record, ContainerInfo& out) const;

    SoidStateManager m_soidStates;
    ContainerManager m_containers;
    DeviceConfigFile m_configFile;
};
