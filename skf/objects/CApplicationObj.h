// SPDX-License-Identifier: Apache-2.0
// SKF objects: one open application of a token: its login state, its open
// containers and the container naming scheme (real containers named after
// the token serial, temporary containers of the caller's naming, and the
// in-memory virtual container of SKF_SetSymmKey). PIN and container calls:
// CApplicationObj.cpp; real and temporary containers: CApplicationObj_real.cpp.
#pragma once

#include <vector>

#include "skf/objects/CContainerObj.h"

/// Login state of an application.
struct LoginState {
    UKeyPin m_pin;                  ///< PIN of the last successful user verification
    unsigned int m_loginStatus = 0; ///< 1 after a successful user verification
    void reset()
    {
        m_loginStatus = 0;
        m_pin.clearPin();
    }
};

/// One open container: the name it was opened under and its object.
struct CtnInfo {
    ByteArray ctnName;
    CContainerObj ctnObj;
};

class CApplicationObj {
public:
    static constexpr unsigned int PIN_TYPE_ADMIN = 0;
    static constexpr unsigned int PIN_TYPE_USER = 1;
    static constexpr unsigned int MAX_RETRY = 6;
    /// Name of the in-memory container that holds SKF_SetSymmKey keys.
    static const char* const VIRTUAL_CONTAINER_NAME;

    CApplicationObj();

    void setDevHandle(Handle dev) { m_devHandle = dev; }
    Handle getDevHandle() const { return m_devHandle; }
    void setAppHandle(void* hApp) { m_appHandle = hApp; }
    void* getAppHandle() const { return m_appHandle; }
    void setKeySN(const ByteArray& serial) { m_keySN = serial; }
    const ByteArray& getKeySN() const { return m_keySN; }
    UKeyPin* getUserPin() { return &m_loginState.m_pin; }
    bool isLoggedIn() const { return m_loginState.m_loginStatus == 1; }

    // ---- PIN --------------------------------------------------------------------
    ULONG verifyPIN(unsigned int type, UKeyPin& pin, unsigned int* retry);
    ULONG changPIN(unsigned int type, char* oldPin, char* newPin, unsigned int* retry);
    ULONG getPinInfo(unsigned int type, unsigned int* maxRetry, unsigned int* remainRetry,
                     bool* isDefault);
    ULONG unblockPIN(char* adminPin, char* newUserPin, unsigned int* retry);
    ULONG clearSecureState();

    // ---- Containers ------------------------------------------------------------
    ULONG createContainer(char* name, int type, void** phCtn);
    ULONG deleteContainer(char* name);
    ULONG openContainer(char* name, void** phCtn);
    ULONG closeContainer(void* hCtn);
    ULONG enumContainer(char* list, unsigned int* len);
    bool getCtnObj(void* hCtn, CContainerObj** ctn);
    ULONG getContainerName(void* hCtn, ByteArray& name);
    bool openVirtualContainer(void*& hCtn);

    // ---- Real and temporary containers --------------------------------------------
    ULONG resetUnUsedKey(bool isSM2, ByteArray ctnName, ByteArray& out);
    bool MID_ResetUnusedObj(bool isSM2, ByteArray ctnName, std::vector<ContainerInfo> containers);
    ULONG createRealContainer(bool isSM2, ByteArray ctnName, ByteArray& realName);
    bool genRealCon(bool isSM2, std::vector<ContainerInfo> containers, ByteArray& realName);
    bool FindConSpecial(bool isSM2, std::vector<ContainerInfo>& containers, ByteArray& name,
                        ContainerInfo& info);

    // ---- Inert file calls (no export reaches them) -----------------------------------
    ULONG createFile(char* name, unsigned int readRights, unsigned int writeRights);
    ULONG deleteFile(char* name);
    ULONG enumFiles(char* list, unsigned int* len);
    ULONG getFileInfo(char* name, FILEATTRIBUTE* info);
    ULONG readFile(char* name, unsigned int offset, unsigned int size, unsigned char* out,
                   unsigned int* outLen);
    ULONG writeFile(char* name, unsigned int offset, unsigned char* data, unsigned int size);
    void getContainerSecureObjectHandles(std::vector<Handle>& out);
    void registerAllSecureObjects();

    // Fields in the documented order.
    Handle m_devHandle;
    void* m_appHandle;
    std::vector<CtnInfo> m_openContainers;
    LoginState m_loginState;
    ByteArray m_keySN;

private:
    bool newContainerHandle(void** phCtn) const;
    void appendContainer(const ByteArray& name, void* hCtn, const ContainerInfo& info, int type);
    void dropOpenContainers(const ByteArray& name);
};
