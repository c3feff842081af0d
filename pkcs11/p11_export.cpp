// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: the library-wide mutex, fork handling and the export
// helpers. A fork waits until no export runs; the child gets a free mutex
// and drops its copies of the parent's slots at its C_Initialize.
#include "pkcs11/p11_export.h"

#include <pthread.h>

#include <cstring>
#include <new>

namespace p11 {
namespace {

alignas(std::mutex) unsigned char g_mutexStorage[sizeof(std::mutex)];
std::mutex* g_mutex = nullptr;
bool g_forked = false;

void beforeFork() { g_mutex->lock(); }
void afterForkParent() { g_mutex->unlock(); }
void afterForkChild()
{
    // The forking thread held the mutex; in the child it is the only
    // thread, so a fresh mutex is the same state without the owner.
    g_mutex = new (g_mutexStorage) std::mutex();
    g_forked = true;
}

void setUp()
{
    g_mutex = new (g_mutexStorage) std::mutex();
    pthread_atfork(beforeFork, afterForkParent, afterForkChild);
}

}  // namespace

std::mutex& libraryMutex()
{
    static std::once_flag once;
    std::call_once(once, setUp);
    return *g_mutex;
}

bool forkedChild() { return g_forked; }
void clearForkedChild() { g_forked = false; }

CK_RV findSession(CK_SESSION_HANDLE hSession, SessionRef& ref, CK_RV noSlot)
{
    ref.slot = get_slot_from_session(hSession);
    if (!ref.slot) return noSlot;
    const CK_RV rv = ref.slot->getSessionIndex(hSession, ref.index);
    if (rv != CKR_OK) return rv;
    ref.session = &ref.slot->m_sessions[ref.index];
    return CKR_OK;
}

CK_RV deliver(const ByteArray& bytes, CK_BYTE_PTR pOut, CK_ULONG_PTR pulLen)
{
    const CK_ULONG n = bytes.length();
    if (pOut == nullptr) {
        *pulLen = n;
        return CKR_OK;
    }
    if (*pulLen < n) {
        *pulLen = n;
        return CKR_BUFFER_TOO_SMALL;
    }
    if (n > 0) std::memcpy(pOut, bytes.data(), n);
    *pulLen = n;
    return CKR_OK;
}

void fillText(unsigned char* field, std::size_t size, const char* text)
{
    std::memset(field, ' ', size);
    const std::size_t n = std::strlen(text);
    std::memcpy(field, text, n < size ? n : size);
}

}  // namespace p11
