// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: the token information of a slot: fixed texts, the
// token's serial number (read once), the PIN state flags and the clock.
#include "pkcs11/SlotAccess.h"
#include "pkcs11/SlotObject.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace p11 {
namespace {

/// Flags the tries left add to the token flags.
CK_FLAGS retryFlags(int tries)
{
    CK_FLAGS flags = CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;
    if (tries <= 5) flags |= CKF_USER_PIN_COUNT_LOW;
    if (tries == 1) flags |= CKF_USER_PIN_FINAL_TRY;
    if (tries == 0) flags |= CKF_USER_PIN_LOCKED;
    return flags;
}

/// CKR_OK with the serial number stored, or CKR_DEVICE_ERROR.
CK_RV Tk_GetTokenInfo(SlotObject* slot)
{
    DeviceInfo info;
    if (T_GetInfo(slot, info) != 0) return CKR_DEVICE_ERROR;
    slot->m_serial = info._serialNumber.toByteArray();
    return CKR_OK;
}

CK_RV Tk_GetStateInfo(SlotObject* slot, CK_FLAGS* flags)
{
    const int tries = T_GetPinRetryTimes(slot);
    if (tries < 0) return CKR_FUNCTION_FAILED;
    *flags |= retryFlags(tries);
    return CKR_OK;
}

void copyText(unsigned char* field, const ByteArray& text, std::size_t limit)
{
    const std::size_t n = text.length() < limit ? text.length() : limit;
    std::memcpy(field, text.data(), n);
}

}  // namespace

/// The local time as the 16 characters YYYYMMDDhhmmss00, written into a
/// buffer of size bytes without passing its end (no terminating zero when
/// exactly 16 bytes are given).
void my_GetCurrentTime(char* out, int size)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d00", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n < static_cast<std::size_t>(size) ? n : static_cast<std::size_t>(size));
}

bool SlotObject::getTokenInfo(CK_TOKEN_INFO* info)
{
    std::memset(info, 0, sizeof *info);
    std::memset(info->label, ' ', sizeof info->label - 1);
    std::memset(info->manufacturerID, ' ', sizeof info->manufacturerID - 1);
    std::memset(info->model, ' ', sizeof info->model - 1);
    std::memset(info->serialNumber, ' ', sizeof info->serialNumber - 1);
    std::memcpy(info->manufacturerID, kManufacturerID, sizeof kManufacturerID - 1);
    std::memcpy(info->model, kTokenModel, sizeof kTokenModel - 1);
    if (m_serial.isEmpty()) {
        if (Tk_GetTokenInfo(this) != CKR_OK) return false;
        const int tries = T_GetPinRetryTimes(this);
        if (tries < 0) return false;
        m_pinState |= CKF_LOGIN_REQUIRED | retryFlags(tries);
    }
    copyText(info->serialNumber, m_serial, sizeof info->serialNumber);
    if (m_serial.length() < sizeof info->serialNumber) info->serialNumber[m_serial.length()] = 0;
    info->ulMaxSessionCount = 0;
    info->ulSessionCount = static_cast<CK_ULONG>(m_sessionCount);
    info->ulMaxRwSessionCount = 0;
    info->ulRwSessionCount = static_cast<CK_ULONG>(m_sessionCount);
    info->firmwareVersion = {2, 0};
    copyText(info->label, m_label, sizeof info->label - 1);
    if (m_label.length() < sizeof info->label) info->label[m_label.length()] = 0;
    info->hardwareVersion = {3, 0};
    info->ulMaxPinLen = kMaxPinLen;
    info->ulMinPinLen = kMinPinLen;
    my_GetCurrentTime(reinterpret_cast<char*>(info->utcTime), sizeof info->utcTime);
    info->flags = CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;
    if (m_refreshPinState) {
        m_pinState = 5;
        if (Tk_GetStateInfo(this, &m_pinState) != CKR_OK) return false;
        m_refreshPinState = 0;
    }
    info->flags |= m_pinState;
    info->ulTotalPublicMemory = 0x2800;
    info->ulFreePublicMemory = 0;
    info->ulTotalPrivateMemory = 0x2800;
    info->ulFreePrivateMemory = 0;
    return true;
}

}  // namespace p11
