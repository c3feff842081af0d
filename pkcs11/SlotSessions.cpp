// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: session numbers, handles and states of a slot.
#include "pkcs11/SlotObject.h"

namespace p11 {

int SlotObject::genSessionID()
{
    for (int i = 0; i < kSessionsPerSlot; ++i) {
        if (!m_sessions[i].m_used) {
            m_sessions[i].m_used = 1;
            // The number is the index plus one, which keeps 0 free to mean that all sixteen are
            // taken.
            return i + 1;
        }
    }
    return 0;
}

CK_RV SlotObject::genSessionHandle(CK_SLOT_ID slotID, CK_SESSION_HANDLE& handle)
{
    const int number = genSessionID();
    if (number == 0) return CKR_SESSION_COUNT;
    // Slot 2 and session 3 give the base plus 515; get_slot_from_session recovers the slot by
    // shifting right by 8.
    handle = kSessionHandleBase + slotID * 256 + static_cast<CK_ULONG>(number);
    return CKR_OK;
}

CK_RV SlotObject::getSessionIndex(CK_SESSION_HANDLE hSession, int& index) const
{
    if (hSession <= 0x0FFFFFFF) return CKR_SESSION_HANDLE_INVALID;
    // The low byte is read as the session number. It must lie between 1 and kSessionsPerSlot and
    // name a session in use.
    const int number = static_cast<int>(hSession & 0xFF);
    if (number < 1 || number > kSessionsPerSlot) return CKR_SESSION_HANDLE_INVALID;
    if (!m_sessions[number - 1].m_used) return CKR_SESSION_HANDLE_INVALID;
    index = number - 1;
    return CKR_OK;
}

void SlotObject::update_session_state(int index)
{
    SessionObject& s = m_sessions[index];
    const bool rw = (s.m_flags & CKF_RW_SESSION) != 0;
    if (s.m_userLogin) s.m_state = rw ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
    else if (s.m_soLogin) {
        if (rw) s.m_state = CKS_RW_SO_FUNCTIONS;
    } else
        s.m_state = rw ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
}

void SlotObject::resetSessions()
{
    for (SessionObject& s : m_sessions) s.reset();
}

}  // namespace p11
