// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: what every export shares. Each export runs under the
// one library-wide mutex (the library accepts CKF_OS_LOCKING_OK, so
// applications may call it from several threads) and catches every
// exception. Helpers look up a session and hand results to the caller's
// buffer with the cryptoki length rules.
#pragma once

#include "pkcs11/SlotManage.h"
#include "pkcs11/SlotObject.h"
#include "pkcs11/p11_types.h"
#include "utility/bytes/ByteArray.h"

#include <mutex>

namespace p11 {

std::mutex& libraryMutex();
/// Set in a child process after fork until its C_Initialize.
bool forkedChild();
void clearForkedChild();

template <typename Body>
CK_RV callExport(Body&& body) noexcept
{
    try {
        std::lock_guard<std::mutex> lock(libraryMutex());
        return body();
    } catch (...) {
        return CKR_GENERAL_ERROR;
    }
}

/// An open session: its slot (kept alive for the call) and its record.
struct SessionRef {
    SlotPtr slot;
    int index = -1;
    SessionObject* session = nullptr;
};

/// Finds an open session; noSlot is the answer when the handle names no
/// slot, CKR_SESSION_HANDLE_INVALID when the session is not open.
CK_RV findSession(CK_SESSION_HANDLE hSession, SessionRef& ref,
                  CK_RV noSlot = CKR_SESSION_HANDLE_INVALID);

/// Hands out bytes with the cryptoki length rules: pOut null answers the
/// length (CKR_OK); a short buffer answers CKR_BUFFER_TOO_SMALL with the
/// length; otherwise the bytes are copied.
CK_RV deliver(const ByteArray& bytes, CK_BYTE_PTR pOut, CK_ULONG_PTR pulLen);

/// Blank-filled text field: the text over the first bytes.
void fillText(unsigned char* field, std::size_t size, const char* text);

}  // namespace p11
