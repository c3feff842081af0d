// SPDX-License-Identifier: Apache-2.0
// SKF objects: an application's PIN calls and login state, its open
// containers, and the inert file calls.
#include "skf/objects/CApplicationObj.h"

#include <cstring>

#include "skf/objects/SkfCommon.h"
#include "skf/objects/SkfIndex.h"
#include "tok_settings.h"

using namespace skfobj;

namespace {

// Limit handed to allocIndex for container indices. Each index is stored in bits 8 to 15 of a
// container handle and read back masked with 0xFF, so it has to stay below 256.
constexpr unsigned int kMaxContainerIndex = 240;

// Turns a C string into a UKeyPin through textBytes, for the calls that pass a PIN to the token.
UKeyPin plainPin(const char* text)
{
    UKeyPin pin;
    pin = textBytes(text);
    return pin;
}

/// Writes the tries the token has left; a count the token could not give
/// (the channel or transport failed) leaves the caller's value as it was.
void writeRetriesLeft(Handle dev, unsigned int* retry)
{
    const int tries = T_GetPinRetryTimes(dev);
    if (tries >= 0) *retry = static_cast<unsigned int>(tries);
}

}  // namespace

// Name used only by openVirtualContainer; that record lives in m_openContainers and is never
// created on the token by this class.
const char* const CApplicationObj::VIRTUAL_CONTAINER_NAME = "VORN_VIRTUAL_CONTAINER_PELTA";

// Container handles are built from m_appHandle by newContainerHandle.
CApplicationObj::CApplicationObj() : m_appHandle(nullptr) {}

// ---- PIN ----------------------------------------------------------------------------

ULONG CApplicationObj::verifyPIN(unsigned int type, UKeyPin& pin, unsigned int* retry)
{
    if (!m_devHandle.isValid()) return SAR_INVALIDHANDLEERR;
    const unsigned int length = pin._pin.length();
    // Lengths 1 to 5 are refused, but an empty PIN passes, since the token's pop-up program
    // collects the PIN itself. For example, "12345" returns SAR_INVALIDPARAMERR and "" goes on to
    // T_VerifyPin.
    if (length >= 1 && length <= 5) return SAR_INVALIDPARAMERR;
    if (type == PIN_TYPE_ADMIN) return SAR_NOTSUPPORTYETERR;
    UKeyError rc = T_VerifyPin(m_devHandle, pin);
    if (rc.code() == 0) {
        // Success marks the application as logged in and keeps the PIN, which deleteContainer
        // later hands to T_DeleteContainer.
        m_loginState.m_loginStatus = 1;
        *retry = MAX_RETRY;
        m_loginState.m_pin = pin;
        return SAR_OK;
    }
    // On failure the token's remaining tries are read first, and then the login state is reset, so
    // a failed attempt also ends an earlier login.
    writeRetriesLeft(m_devHandle, retry);
    m_loginState.reset();
    if (rc.code() == TOKEN_USER_CANCEL) return SAR_USER_CANCELLED;
    // The token's own codes pass unchanged; a failure below them (the
    // channel or transport, never a judgement of the PIN) is the device's.
    return rc.code() < 0 ? SAR_FAIL : static_cast<ULONG>(rc.code());
}

ULONG CApplicationObj::changPIN(unsigned int type, char* oldPin, char* newPin,
                                unsigned int* retry)
{
    if (!m_devHandle.isValid()) return SAR_INVALIDHANDLEERR;
    // The login state is reset before any check, so even a rejected call logs the application out.
    m_loginState.reset();
    if (type != PIN_TYPE_USER) return SAR_NOTSUPPORTYETERR;
    // Both PINs need at least 6 characters, and a new PIN that contains the default user PIN
    // anywhere is refused. For example, a newPin of "abc" returns SAR_INVALIDPARAMERR.
    if (std::strlen(oldPin) <= 5 || std::strlen(newPin) <= 5 ||
        std::strstr(newPin, tok::settings::kDefaultUserPin) != nullptr)
        return SAR_INVALIDPARAMERR;
    UKeyPin oldP = plainPin(oldPin), newP = plainPin(newPin);
    UKeyError rc = T_ChangePin(m_devHandle, false, oldP, newP);
    // Retries are written whatever the outcome, so after a successful change *retry holds the
    // token's count, not MAX_RETRY as in verifyPIN.
    writeRetriesLeft(m_devHandle, retry);
    switch (rc.code()) {
    case 0: return SAR_OK;
    case TOKEN_USER_CANCEL: return SAR_USER_CANCELLED;
    case TOKEN_KEY_CANCEL: return SAR_KEY_CANCELLED;
    case TOKEN_PIN_INCORRECT:
    // Only these two token codes pass through unchanged; every other non-zero code becomes
    // SAR_FAIL, unlike verifyPIN, which passes every non-negative code.
    case TOKEN_PIN_LOCKED: return static_cast<ULONG>(rc.code());
    default: return SAR_FAIL;
    }
}

ULONG CApplicationObj::getPinInfo(unsigned int type, unsigned int* maxRetry,
                                  unsigned int* remainRetry, bool* isDefault)
{
    if (!m_devHandle.isValid()) return SAR_INVALIDHANDLEERR;
    if (type == PIN_TYPE_ADMIN) return SAR_NOTSUPPORTYETERR;
    bool defaultPin = false;
    if (T_IsDefaultPin(m_devHandle, defaultPin).code() != 0) return SAR_FAIL;
    const int tries = T_GetPinRetryTimes(m_devHandle);
    // Only -1 is mapped to SAR_UNKNOWNERR. The outputs are written only after both token queries
    // succeed, so they stay untouched on any failure.
    if (tries == -1) return SAR_UNKNOWNERR;
    *isDefault = defaultPin;
    *remainRetry = static_cast<unsigned int>(tries);
    *maxRetry = MAX_RETRY;
    return SAR_OK;
}

ULONG CApplicationObj::unblockPIN(char* adminPin, char* newUserPin, unsigned int* retry)
{
    if (!m_devHandle.isValid()) return SAR_INVALIDHANDLEERR;
    m_loginState.reset();
    UKeyPin admin = plainPin(adminPin), user = plainPin(newUserPin);
    UKeyError rc = T_ReloadPin(m_devHandle, admin, user);
    if (rc.code() == 0) return SAR_OK;
    writeRetriesLeft(m_devHandle, retry);
    // Unlike changPIN, every token code is passed through unchanged, and *retry is updated only on
    // failure.
    return static_cast<ULONG>(rc.code());
}

ULONG CApplicationObj::clearSecureState()
{
    m_loginState.reset();
    return SAR_OK;
}

// ---- Containers -------------------------------------------------------------------

bool CApplicationObj::newContainerHandle(void** phCtn) const
{
    // Collects the index byte (bits 8 to 15) of every open container's handle, so the new handle
    // avoids those.
    std::vector<unsigned int> used;
    for (const CtnInfo& c : m_openContainers)
        used.push_back(
            static_cast<unsigned int>((tok::skf::handleCode(c.ctnObj.getCtnHandle()) >> 8) & 0xFF));
    unsigned int index = 0;
    if (!tok::skf::allocIndex(used, kMaxContainerIndex, index)) {
        *phCtn = nullptr;
        return false;
    }
    *phCtn = tok::skf::codeHandle(tok::skf::handleCode(m_appHandle) | (index << 8));
    return true;
}

void CApplicationObj::appendContainer(const ByteArray& name, void* hCtn, const ContainerInfo& info,
                                      int type)
{
    CtnInfo record;
    record.ctnName = name;
    record.ctnObj.setCtnName(name);
    record.ctnObj.setDevHandle(m_devHandle);
    record.ctnObj.setCtnHandle(hCtn);
    // The sign and exchange key handles come from the token's container record, and the third key
    // handle is left empty.
    record.ctnObj.setKeyHandle(info._hSignObj, info._hExObj, Handle());
    record.ctnObj.setCtnType(type);
    m_openContainers.push_back(record);
}

void CApplicationObj::dropOpenContainers(const ByteArray& name)
{
    for (auto it = m_openContainers.begin(); it != m_openContainers.end();)
        it = it->ctnName == name ? m_openContainers.erase(it) : it + 1;
}

ULONG CApplicationObj::createContainer(char* name, int type, void** phCtn)
{
    if (!isLoggedIn()) return SAR_USER_NOT_LOGGED_IN;
    const ByteArray ctnName = textBytes(name);
    ContainerInfo info;
    UKeyError rc = T_CreateContainer(m_devHandle, ctnName, info);
    // A full token is reported with its own code; any other token failure becomes SAR_FAIL.
    if (rc.code() == TOKEN_NO_FREE_CONTAINER) return SAR_REACH_MAX_CONTAINER_COUNT;
    if (rc.code() != 0) return SAR_FAIL;
    if (!newContainerHandle(phCtn)) return SAR_FAIL;
    // A container that already exists keeps the key type its record holds.
    ContainerInfo stored;
    if (T_ConnectContainer(m_devHandle, ctnName, stored).code() == 0 && stored._soType != 0)
        type = stored._soType;
    appendContainer(ctnName, *phCtn, info, type);
    return SAR_OK;
}

ULONG CApplicationObj::deleteContainer(char* name)
{
    if (!isLoggedIn()) return SAR_USER_NOT_LOGGED_IN;
    const ByteArray ctnName = textBytes(name);
    // Deleting on the token needs the PIN kept by the last successful verifyPIN.
    if (T_DeleteContainer(m_devHandle, ctnName, m_loginState.m_pin).code() != 0) return SAR_FAIL;
    // Only the first record with that name is removed.
    for (auto it = m_openContainers.begin(); it != m_openContainers.end(); ++it) {
        if (it->ctnName == ctnName) {
            m_openContainers.erase(it);
            break;
        }
    }
    return SAR_OK;
}

ULONG CApplicationObj::openContainer(char* name, void** phCtn)
{
    const ByteArray ctnName = textBytes(name);
    for (const CtnInfo& c : m_openContainers) {
        // A container that is already open gets its existing handle back and no new record; no
        // login is needed here.
        if (c.ctnName == ctnName) {
            *phCtn = c.ctnObj.getCtnHandle();
            return SAR_OK;
        }
    }
    DeviceInfo dev;
    // The device information is fetched only as a check; a failure returns SAR_KEYINFOTYPEERR, and
    // the result is not used otherwise.
    if (T_GetInfo(m_devHandle, dev).code() != 0) return SAR_KEYINFOTYPEERR;
    ContainerInfo info;
    if (T_ConnectContainer(m_devHandle, ctnName, info).code() != 0) return SAR_FAIL;
    if (!newContainerHandle(phCtn)) return SAR_FAIL;
    appendContainer(ctnName, *phCtn, info, info._soType);
    return SAR_OK;
}

ULONG CApplicationObj::closeContainer(void* hCtn)
{
    // An unknown handle still returns SAR_OK; only the first matching record is removed.
    for (auto it = m_openContainers.begin(); it != m_openContainers.end(); ++it) {
        if (it->ctnObj.getCtnHandle() == hCtn) {
            m_openContainers.erase(it);
            break;
        }
    }
    return SAR_OK;
}

ULONG CApplicationObj::enumContainer(char* list, unsigned int* len)
{
    std::vector<ContainerInfo> all;
    if (T_EnumContainer(m_devHandle, all).code() != 0) return SAR_FAIL;
    ByteArray names;
    for (const ContainerInfo& c : all) {
        names.append(c._name.toByteArray());
        names.append(static_cast<unsigned char>(0));
    }
    // The result is a list of NUL-terminated names closed by one more NUL, so "a" and "bc" give
    // "a\0bc\0\0", six bytes. With no containers the list is zero bytes long.
    if (!names.isEmpty()) names.append(static_cast<unsigned char>(0));
    return copyOut(names.data(), names.length(), reinterpret_cast<unsigned char*>(list), len,
                   true);
}

bool CApplicationObj::getCtnObj(void* hCtn, CContainerObj** ctn)
{
    for (CtnInfo& c : m_openContainers) {
        if (c.ctnObj.getCtnHandle() == hCtn) {
            *ctn = &c.ctnObj;
            return true;
        }
    }
    return false;
}

ULONG CApplicationObj::getContainerName(void* hCtn, ByteArray& name)
{
    CContainerObj* ctn = nullptr;
    if (!getCtnObj(hCtn, &ctn)) return SAR_FAIL;
    name = ctn->getContainerName();
    return SAR_OK;
}

bool CApplicationObj::openVirtualContainer(void*& hCtn)
{
    const ByteArray name(VIRTUAL_CONTAINER_NAME);
    for (const CtnInfo& c : m_openContainers) {
        if (c.ctnName == name) {
            hCtn = c.ctnObj.getCtnHandle();
            return true;
        }
    }
    void* h = nullptr;
    if (!newContainerHandle(&h)) return false;
    // The virtual container gets an empty ContainerInfo and CTN_TYPE_NONE, with no token call and
    // no login check.
    appendContainer(name, h, ContainerInfo(), CContainerObj::CTN_TYPE_NONE);
    hCtn = h;
    return true;
}

// ---- Inert file calls ------------------------------------------------------------------

ULONG CApplicationObj::createFile(char*, unsigned int, unsigned int)
{
    // Nothing is created or stored; only the device handle is checked.
    return m_devHandle.isValid() ? SAR_OK : SAR_INVALIDHANDLEERR;
}

ULONG CApplicationObj::deleteFile(char*)
{
    return m_devHandle.isValid() ? SAR_OK : SAR_INVALIDHANDLEERR;
}

ULONG CApplicationObj::enumFiles(char*, unsigned int* len)
{
    *len = 0;
    return SAR_OK;
}

ULONG CApplicationObj::getFileInfo(char* name, FILEATTRIBUTE* info)
{
    std::memset(info, 0, sizeof *info);
    // At most 32 bytes of the name are copied over the zeroed structure, so a name of 32 or more
    // characters fills FileName with no terminating NUL.
    if (name) std::memcpy(info->FileName, name, strnlen(name, sizeof info->FileName));
    return SAR_OK;
}

ULONG CApplicationObj::readFile(char*, unsigned int, unsigned int, unsigned char*,
                                unsigned int* outLen)
{
    *outLen = 0;
    return SAR_OK;
}

ULONG CApplicationObj::writeFile(char*, unsigned int offset, unsigned char*, unsigned int size)
{
    // Any write that would store a byte returns SAR_NO_ROOM. The sum is unsigned, so offset 1 with
    // size 0xFFFFFFFF wraps to 0 and returns SAR_OK, just as offset 0 with size 0 does.
    return offset + size != 0 ? SAR_NO_ROOM : SAR_OK;
}

// Always hands back an empty list.
void CApplicationObj::getContainerSecureObjectHandles(std::vector<Handle>& out) { out.clear(); }

void CApplicationObj::registerAllSecureObjects() {}
