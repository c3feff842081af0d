// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: sessions, login and logout, PIN change, random bytes.
// A login verifies the user PIN on the token and keeps it in the slot's PIN
// cache for later signatures; the cache is wiped on logout, when the slot's
// last session closes, on a PIN change and on C_Finalize.
#include "pkcs11/SlotAccess.h"
#include "pkcs11/p11_export.h"

#include "utility/secure/secure_wipe.h"

#include <sys/random.h>

using namespace p11;

namespace {

constexpr unsigned int kRandomCapacity = 1024;
constexpr unsigned int kCacheRandomLength = 16;

UKeyPin plainPin(CK_UTF8CHAR_PTR p, CK_ULONG n)
{
    UKeyPin pin;
    if (p != nullptr && n > 0) pin = ByteArray(p, static_cast<unsigned int>(n));
    return pin;
}

/// Keeps the verified PIN in the slot, encrypted under fresh key material.
/// The material comes from the kernel's random generator: it never leaves
/// the process (no token round trip), and it costs microseconds where a
/// freshly seeded generator per login would cost half a millisecond.
CK_RV cachePin(SlotObject& slot, const UKeyPin& pin)
{
    unsigned char random[kCacheRandomLength + 1];
    if (getrandom(random, sizeof random, 0) != sizeof random) return CKR_RANDOM_NO_RNG;
    slot.setSm4Key(ByteArray(random, kCacheRandomLength));
    slot.setOffset(random[kCacheRandomLength] % 15);
    tok::secure_wipe(random, sizeof random);
    (void)slot.cacheUserPin(pin);
    return CKR_OK;
}

CK_RV closeSession(SessionRef& ref)
{
    SlotObject& slot = *ref.slot;
    if (slot.m_sessionCount > 0) --slot.m_sessionCount;
    ref.session->reset();
    if (slot.m_sessionCount == 0) slot.clearPinCache();
    return CKR_OK;
}

/// A failed verification: the token's refusal of the PIN (or the user's, on
/// its button or in the pop-up program) is CKR_PIN_INVALID; a token that is
/// gone, or a channel or transport that failed, says so instead, since the
/// PIN was never judged.
CK_RV loginFailure(const SlotObject& slot, const UKeyError& rc)
{
    if (slot.m_removed) return CKR_DEVICE_REMOVED;
    switch (rc.code()) {
    case TOKEN_PIN_INCORRECT:
    case TOKEN_PIN_LOCKED:
    case TOKEN_USER_CANCEL:
    case TOKEN_KEY_CANCEL: return CKR_PIN_INVALID;
    default: return CKR_DEVICE_ERROR;
    }
}

CK_RV login(SessionRef& ref, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen)
{
    SessionObject& s = *ref.session;
    SlotObject& slot = *ref.slot;
    if (!(s.m_flags & CKF_SERIAL_SESSION)) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    if (userType == CKU_SO && !(s.m_flags & CKF_RW_SESSION)) return CKR_ARGUMENTS_BAD;
    const bool contextSpecific = userType == CKU_CONTEXT_SPECIFIC;
    if (contextSpecific) {
        // Re-verification for one operation: only for a user already in.
        if (!s.m_userLogin) return CKR_USER_NOT_LOGGED_IN;
    } else {
        const bool user = userType == CKU_USER;
        if ((s.m_userLogin && user) || (s.m_soLogin && !user)) return CKR_USER_ALREADY_LOGGED_IN;
        if (s.m_userLogin || s.m_soLogin) return CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    }
    if (ulPinLen < kMinPinLen || ulPinLen > kMaxPinLen) {
        (void)showPinLenError();
        return CKR_DATA_LEN_RANGE;
    }
    if (pPin == nullptr) return CKR_ARGUMENTS_BAD;
    UKeyPin pin = plainPin(pPin, ulPinLen);
    const UKeyPin verified = pin;
    const UKeyError rc = T_VerifyPin(&slot, pin);
    if (rc != 0) {
        if (!slot.m_removed && rc == TOKEN_PIN_INCORRECT) showPinErrorTime(rc.sw() - SW_TRIES_LEFT_BASE);
        return loginFailure(slot, rc);
    }
    if (userType == CKU_SO) s.m_soLogin = 1;
    else s.m_userLogin = 1;
    const CK_RV rv = cachePin(slot, verified);
    if (rv != CKR_OK) return rv;
    slot.update_session_state(ref.index);
    return CKR_OK;
}

}  // namespace

CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR /*pApplication*/,
                    CK_NOTIFY /*Notify*/, CK_SESSION_HANDLE_PTR phSession)
{
    return callExport([&]() -> CK_RV {
        if (phSession == nullptr) return CKR_ARGUMENTS_BAD;
        SlotPtr slot = get_slot_from_slotid(slotID);
        if (!slot) return CKR_SLOT_ID_INVALID;
        if (!(flags & CKF_SERIAL_SESSION)) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
        CK_SESSION_HANDLE h = 0;
        const CK_RV rv = slot->genSessionHandle(slotID, h);
        if (rv != CKR_OK) return rv;
        const int index = static_cast<int>(h & 0xFF) - 1;
        ++slot->m_sessionCount;
        slot->m_sessions[index].m_flags = flags;
        slot->update_session_state(index);
        *phSession = h;
        return CKR_OK;
    });
}

CK_RV C_CloseSession(CK_SESSION_HANDLE hSession)
{
    return callExport([&]() -> CK_RV {
        SessionRef ref;
        const CK_RV rv = findSession(hSession, ref);
        return rv != CKR_OK ? rv : closeSession(ref);
    });
}

CK_RV C_CloseAllSessions(CK_SLOT_ID slotID)
{
    return callExport([&]() -> CK_RV {
        SlotPtr slot = get_slot_from_slotid(slotID);
        if (!slot) return CKR_SESSION_HANDLE_INVALID;
        slot->resetSessions();
        slot->m_sessionCount = 0;
        slot->clearPinCache();
        return CKR_OK;
    });
}

CK_RV C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo)
{
    return callExport([&]() -> CK_RV {
        if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
        SessionRef ref;
        const CK_RV rv = findSession(hSession, ref);
        if (rv != CKR_OK) return rv;
        pInfo->slotID = SlotManage::getInstance()->getDevSlotId(ref.slot->m_devDesc);
        pInfo->state = ref.session->m_state;
        pInfo->flags = ref.session->m_flags;
        pInfo->ulDeviceError = 0;
        return CKR_OK;
    });
}

CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin,
              CK_ULONG ulPinLen)
{
    return callExport([&]() -> CK_RV {
        if (userType != CKU_SO && userType != CKU_USER && userType != CKU_CONTEXT_SPECIFIC)
            return CKR_USER_TYPE_INVALID;
        SessionRef ref;
        const CK_RV rv = findSession(hSession, ref, CKR_DEVICE_ERROR);
        return rv != CKR_OK ? rv : login(ref, userType, pPin, ulPinLen);
    });
}

CK_RV C_Logout(CK_SESSION_HANDLE hSession)
{
    return callExport([&]() -> CK_RV {
        SessionRef ref;
        const CK_RV rv = findSession(hSession, ref);
        if (rv != CKR_OK) return rv;
        SessionObject& s = *ref.session;
        if (!s.m_userLogin && !s.m_soLogin) return CKR_USER_NOT_LOGGED_IN;
        s.m_userLogin = 0;
        s.m_soLogin = 0;
        ref.slot->clearPinCache();
        ref.slot->update_session_state(ref.index);
        return CKR_OK;
    });
}

CK_RV C_SetPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen,
               CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen)
{
    return callExport([&]() -> CK_RV {
        if (hSession == 0) return CKR_ARGUMENTS_BAD;
        if ((pOldPin == nullptr && ulOldLen > 0) || (pNewPin == nullptr && ulNewLen > 0))
            return CKR_ARGUMENTS_BAD;
        if (!ByteArray::canHold(ulOldLen) || !ByteArray::canHold(ulNewLen)) return CKR_ARGUMENTS_BAD;
        SessionRef ref;
        const CK_RV rv = findSession(hSession, ref);
        if (rv != CKR_OK) return rv;
        // A new PIN that C_Login could never take would lock the user out.
        // No new PIN at all has the pop-up program ask for both, within
        // the same lengths.
        if (ulNewLen != 0 && (ulNewLen < kMinPinLen || ulNewLen > kMaxPinLen))
            return CKR_PIN_LEN_RANGE;
        UKeyPin oldPin = plainPin(pOldPin, ulOldLen);
        UKeyPin newPin = plainPin(pNewPin, ulNewLen);
        const UKeyError rc = T_ChangePin(ref.slot.get(), oldPin, newPin);
        if (rc != 0 || ref.slot->m_removed) return CKR_PIN_INCORRECT;
        // The cached PIN is the old one now: forget it, and the session's
        // login with it; the session itself stays as it was.
        ref.slot->clearPinCache();
        ref.session->m_userLogin = 0;
        ref.session->m_soLogin = 0;
        ref.slot->update_session_state(ref.index);
        ref.slot->m_refreshPinState = 1;
        return CKR_OK;
    });
}

CK_RV C_GenerateRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pRandomData, CK_ULONG ulRandomLen)
{
    return callExport([&]() -> CK_RV {
        SlotPtr slot = get_slot_from_session(hSession);
        if (!slot) return CKR_SESSION_HANDLE_INVALID;
        if (ulRandomLen == 0) return CKR_OK;
        if (pRandomData == nullptr) return CKR_ARGUMENTS_BAD;
        if (ulRandomLen > kRandomCapacity) return CKR_FUNCTION_FAILED;
        ByteArrayBuffer random(kRandomCapacity);
        if (T_GetRandom(slot.get(), static_cast<unsigned int>(ulRandomLen), random) != 0 ||
            random.length() != ulRandomLen)
            return CKR_FUNCTION_FAILED;
        std::copy(random.data(), random.data() + ulRandomLen, pRandomData);
        return CKR_OK;
    });
}
