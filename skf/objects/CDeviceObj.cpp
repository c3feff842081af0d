// SPDX-License-Identifier: Apache-2.0
// SKF objects: the device object's set-up, device calls and applications.
#include "skf/objects/CDeviceObj.h"

#include <cstring>

#include "skf/objects/SkfCommon.h"
#include "skf/objects/SkfIndex.h"
#include "skf/objects/SkfPause.h"
#include "tok_settings.h"

using namespace skfobj;

namespace {

// Application indexes live in four bits (16 to 19) of an application handle, so 15 is the largest
// that fits.
constexpr unsigned int kMaxAppIndex = 15;
constexpr unsigned int kRandomCapacity = ByteArrayBuffer::DEFAULT_CAPACITY;

void putText(CHAR* field, size_t size, const char* text, size_t length)
{
    // Zero-fills the field first, so a shorter text ends with zeros. A text of size bytes or more
    // fills the field with no terminator.
    std::memset(field, 0, size);
    std::memcpy(field, text, length < size ? length : size);
}

}  // namespace

const char* const CDeviceObj::APPLICATION_NAME = "SAVIX_APPLICATION_SM2";

// m_hashAlg -1 means no digest session is running.
CDeviceObj::CDeviceObj() : m_extDevHandle(nullptr), m_hashHandle(nullptr), m_hashAlg(-1) {}

CDeviceObj::~CDeviceObj() = default;

// Linear search by handle. The pointer returned points into m_apps, so any later push_back or
// erase can invalidate it.
bool CDeviceObj::getAppObj(void* hApp, CApplicationObj** app)
{
    for (AppInfo& a : m_apps) {
        if (a.appObj.getAppHandle() == hApp) {
            *app = &a.appObj;
            return true;
        }
    }
    return false;
}

ULONG CDeviceObj::getDevInfo(DEVINFO* info)
{
    if (!m_innerDevHandle.isValid()) return SAR_INVALIDHANDLEERR;
    DeviceInfo dev;
    if (T_GetInfo(m_innerDevHandle, dev).code() != 0) return SAR_FAIL;
    // Every field is fixed except the serial number and free space, which come from the token's
    // answer.
    std::memset(info, 0, sizeof *info);
    info->Version = {1, 0};
    putText(info->Manufacturer, sizeof info->Manufacturer, "VORN", 4);
    putText(info->Issuer, sizeof info->Issuer, "VORN USBKEY", 11);
    putText(info->Label, sizeof info->Label, "VORN_UKEY", 9);
    putText(info->SerialNumber, sizeof info->SerialNumber,
            reinterpret_cast<const char*>(dev._serialNumber.data()), dev._serialNumber.length());
    info->HWVersion = {1, 0};
    info->FirmwareVersion = {1, 0};
    info->AlgSymCap = 0x102;
    info->AlgAsymCap = 0x20400;
    info->AlgHashCap = 1;
    info->DevAuthAlgId = 0x101;
    info->TotalSpace = 1024;
    info->FreeSpace = static_cast<ULONG>(dev._freeSpace);
    info->MaxECCBufferSize = 64;
    info->MaxBufferSize = 2048;
    // Exactly 17 bytes are copied with no terminator of their own; the earlier memset supplies the
    // zero after them.
    std::memcpy(info->Reserved, "VORN_UKEY|1.0.0.1", 17);
    return SAR_OK;
}

ULONG CDeviceObj::setDevInfo(char* label)
{
    if (!m_innerDevHandle.isValid()) return SAR_INVALIDHANDLEERR;
    ByteArray name = textBytes(label);
    UKeyError rc = T_SetTokenName(m_innerDevHandle, name);
    // A token failure is returned as its raw token code, not mapped to an SKF error.
    return rc.code() == 0 ? SAR_OK : static_cast<ULONG>(rc.code());
}

ULONG CDeviceObj::initDev()
{
    if (!m_innerDevHandle.isValid()) return SAR_INVALIDHANDLEERR;
    UKeyPin pin;
    // The token is initialised with the default user PIN from the settings.
    pin = ByteArray(tok::settings::kDefaultUserPin);
    UKeyError rc = T_InitToken(m_innerDevHandle, pin);
    // Waits two seconds whether initialisation succeeded or failed.
    tok::skf::pauseSeconds(2);
    return rc.code() == 0 ? SAR_OK : SAR_FAIL;
}

ULONG CDeviceObj::genRandom(unsigned char* out, unsigned int n)
{
    if (!m_innerDevHandle.isValid()) return SAR_INVALIDHANDLEERR;
    // n must be between 1 and the buffer capacity, and the token must return exactly n bytes.
    if (n == 0 || n > kRandomCapacity) return SAR_FAIL;
    ByteArrayBuffer random(kRandomCapacity);
    if (T_GetRandom(m_innerDevHandle, n, random).code() != 0 || random.length() != n)
        return SAR_FAIL;
    std::memcpy(out, random.data(), n);
    return SAR_OK;
}

ULONG CDeviceObj::enumApplication(char* list, unsigned int* len)
{
    if (!m_innerDevHandle.isValid()) return SAR_INVALIDHANDLEERR;
    const unsigned int nameLength = static_cast<unsigned int>(std::strlen(APPLICATION_NAME));
    // A multi-string list: the one name, its zero, and a final zero. The 21-character name needs
    // 23 bytes.
    const unsigned int size = nameLength + 2;
    const unsigned int room = *len;
    *len = size;
    if (list == nullptr) return SAR_OK;
    if (room < size) return SAR_BUFFER_TOO_SMALL;
    std::memcpy(list, APPLICATION_NAME, nameLength);
    list[nameLength] = 0;
    list[nameLength + 1] = 0;
    return SAR_OK;
}

ULONG CDeviceObj::newApplication(const ByteArray& name, void** phApp)
{
    if (!m_innerDevHandle.isValid()) return SAR_INVALIDHANDLEERR;
    std::vector<unsigned int> used;
    // Collects the indexes already taken from bits 16 to 19 of the existing application handles.
    for (const AppInfo& a : m_apps)
        used.push_back(
            static_cast<unsigned int>((tok::skf::handleCode(a.appObj.getAppHandle()) >> 16) & 0xF));
    unsigned int index = 0;
    if (!tok::skf::allocIndex(used, kMaxAppIndex, index)) return SAR_FAIL;
    DeviceInfo dev;
    if (T_GetInfo(m_innerDevHandle, dev).code() != 0) return SAR_FAIL;
    const unsigned long long base = tok::skf::handleCode(m_extDevHandle) & 0xFFFFFFFFull;
    // The handle keeps the low 32 bits of the device handle's code and puts the index at bit 16.
    // For example, device code 0x1234 with index 2 gives 0x21234.
    void* hApp = tok::skf::codeHandle(base | (static_cast<unsigned long long>(index) << 16));
    AppInfo record;
    record.appName = name;
    record.appObj.setAppHandle(hApp);
    record.appObj.setDevHandle(m_innerDevHandle);
    record.appObj.setKeySN(dev._serialNumber.toByteArray());
    m_apps.push_back(record);
    *phApp = hApp;
    return SAR_OK;
}

ULONG CDeviceObj::openApplication(char* name, void** phApp)
{
    const ByteArray appName = textBytes(name);
    // An open application with the same name is returned again. Otherwise a new record is made, so
    // any name opens.
    for (const AppInfo& a : m_apps) {
        if (a.appName == appName) {
            *phApp = a.appObj.getAppHandle();
            return SAR_OK;
        }
    }
    return newApplication(appName, phApp);
}

ULONG CDeviceObj::closeApplication(void* hApp)
{
    for (auto it = m_apps.begin(); it != m_apps.end(); ++it) {
        if (it->appObj.getAppHandle() == hApp) {
            // Erasing destroys the application object, and any pointer from getAppObj to this or a
            // later record.
            m_apps.erase(it);
            return SAR_OK;
        }
    }
    return SAR_INVALIDHANDLEERR;
}

ULONG CDeviceObj::createApplication(char* name, char*, unsigned int, char*, unsigned int,
                                    unsigned int, void** phApp)
{
    return newApplication(textBytes(name), phApp);
}

ULONG CDeviceObj::deleteApplication(char* name)
{
    const ByteArray appName = textBytes(name);
    // Removes every record with the name and reports success even when none matched.
    for (auto it = m_apps.begin(); it != m_apps.end();)
        it = it->appName == appName ? m_apps.erase(it) : it + 1;
    return SAR_OK;
}

ULONG CDeviceObj::changeDevAuthKey(unsigned char*, unsigned int)
{
    // Only the device handle is checked; the key bytes are not used.
    return m_innerDevHandle.isValid() ? SAR_OK : SAR_INVALIDHANDLEERR;
}

ULONG CDeviceObj::devAuth(unsigned char*, unsigned int)
{
    return m_innerDevHandle.isValid() ? SAR_OK : SAR_INVALIDHANDLEERR;
}

ULONG CDeviceObj::extECCEncrypt(ECCPUBLICKEYBLOB*, unsigned char*, unsigned int, ECCCIPHERBLOB*)
{
    return SAR_OK;
}

ULONG CDeviceObj::extECCDecrypt(ECCPRIVATEKEYBLOB*, ECCCIPHERBLOB*, unsigned char*,
                                unsigned int*)
{
    return SAR_OK;
}

ULONG CDeviceObj::extECCSign(ECCPRIVATEKEYBLOB*, unsigned char*, unsigned int, ECCSIGNATUREBLOB*)
{
    return SAR_FAIL;
}

ULONG CDeviceObj::extECCVerify(ECCPUBLICKEYBLOB*, unsigned char*, unsigned int, ECCSIGNATUREBLOB*)
{
    return SAR_NOTSUPPORTYETERR;
}
