// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: software digests. The digest belongs to the session; a
// finished digest that did not fit the caller's buffer is kept until a call
// with a large enough buffer takes it.
#include "pkcs11/p11_export.h"

using namespace p11;

namespace {

// Unknown mechanisms map to 0, which C_DigestInit turns into CKR_MECHANISM_INVALID.
int digestCode(CK_MECHANISM_TYPE type)
{
    switch (type) {
    case CKM_MD5: return ALG_MD5;
    case CKM_SHA_1: return ALG_SHA1;
    case CKM_SHA256: return ALG_SHA256;
    case CKM_SHA384: return ALG_SHA384;
    case CKM_SHA512: return ALG_SHA512;
    default: return 0;
    }
}

CK_RV digestSession(CK_SESSION_HANDLE hSession, SessionRef& ref)
{
    const CK_RV rv = findSession(hSession, ref);
    if (rv != CKR_OK) return rv;
    // The session must have OP_DIGEST set by C_DigestInit; otherwise every digest call answers
    // CKR_OPERATION_NOT_INITIALIZED.
    return ref.session->activeOps & OP_DIGEST ? CKR_OK : CKR_OPERATION_NOT_INITIALIZED;
}

/// Hands out the finished digest; a short buffer keeps it for a retry.
CK_RV handOut(SessionObject& s, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen)
{
    const CK_RV rv = deliver(s.m_pendingOut, pDigest, pulDigestLen);
    // The operation ends only when deliver succeeds into a non-null buffer; every other outcome
    // leaves the stored digest for the next call.
    if (rv == CKR_OK && pDigest != nullptr) s.endOperation(OP_DIGEST);
    return rv;
}

/// Length query before the digest is finished.
bool lengthQuery(SessionObject& s, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen, CK_RV& rv)
{
    // Returns true when it has answered the call itself, which happens only for a null buffer
    // before any digest exists; after that, null-buffer calls go to handOut.
    if (pDigest != nullptr || s.m_hasPendingOut) return false;
    const unsigned int n = s.getDigestLen();
    // A zero length ends the digest with CKR_GENERAL_ERROR.
    if (n == 0) {
        s.endOperation(OP_DIGEST);
        rv = CKR_GENERAL_ERROR;
    } else {
        *pulDigestLen = n;
        rv = CKR_OK;
    }
    return true;
}

}  // namespace

CK_RV C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism)
{
    return callExport([&]() -> CK_RV {
        if (pMechanism == nullptr) return CKR_ARGUMENTS_BAD;
        SessionRef ref;
        const CK_RV rv = findSession(hSession, ref);
        if (rv != CKR_OK) return rv;
        SessionObject& s = *ref.session;
        // Any active operation on the session, a cipher included, blocks a new digest.
        if (s.activeOps != 0) return CKR_OPERATION_ACTIVE;
        const int code = digestCode(pMechanism->mechanism);
        if (code == 0) return CKR_MECHANISM_INVALID;
        // m_algo is set before digestInit, so it changes even when digestInit fails; the OP_DIGEST
        // bit is set only on success.
        s.m_context.m_algo = code;
        const CK_RV drv = s.digestInit(code);
        if (drv != CKR_OK) return drv;
        // Drops a result left by an earlier operation, so C_Digest and C_DigestFinal compute a
        // fresh one.
        s.m_pendingOut.clear();
        s.m_hasPendingOut = false;
        s.activeOps |= OP_DIGEST;
        return CKR_OK;
    });
}

CK_RV C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
               CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen)
{
    return callExport([&]() -> CK_RV {
        // A zero session handle is refused here as bad arguments, before any lookup.
        if (hSession == 0 || pulDigestLen == nullptr || (pData == nullptr && ulDataLen > 0))
            return CKR_ARGUMENTS_BAD;
        if (!ByteArray::canHold(ulDataLen)) return CKR_DATA_LEN_RANGE;
        SessionRef ref;
        CK_RV rv = digestSession(hSession, ref);
        if (rv != CKR_OK) return rv;
        SessionObject& s = *ref.session;
        if (lengthQuery(s, pDigest, pulDigestLen, rv)) return rv;
        if (!s.m_hasPendingOut) {
            // The whole input is digested in one step and stored; a retry with a bigger buffer
            // skips this and reuses the stored digest without hashing the new input.
            rv = s.digest(ByteArray(pData, static_cast<unsigned int>(ulDataLen)), s.m_pendingOut);
            if (rv != CKR_OK) {
                // A failed digest ends the operation.
                s.endOperation(OP_DIGEST);
                return rv;
            }
            s.m_hasPendingOut = true;
        }
        return handOut(s, pDigest, pulDigestLen);
    });
}

CK_RV C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen)
{
    return callExport([&]() -> CK_RV {
        if (pPart == nullptr && ulPartLen > 0) return CKR_ARGUMENTS_BAD;
        if (!ByteArray::canHold(ulPartLen)) return CKR_DATA_LEN_RANGE;
        SessionRef ref;
        const CK_RV rv = digestSession(hSession, ref);
        if (rv != CKR_OK) return rv;
        SessionObject& s = *ref.session;
        // Once a digest is stored, further parts are refused with CKR_OPERATION_ACTIVE, and that
        // refusal also ends the operation.
        const CK_RV urv = s.m_hasPendingOut
                              ? CKR_OPERATION_ACTIVE
                              : s.digestUpdate(ByteArray(pPart, static_cast<unsigned int>(ulPartLen)));
        if (urv != CKR_OK) s.endOperation(OP_DIGEST);
        return urv;
    });
}

CK_RV C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen)
{
    return callExport([&]() -> CK_RV {
        if (pulDigestLen == nullptr) return CKR_ARGUMENTS_BAD;
        SessionRef ref;
        CK_RV rv = digestSession(hSession, ref);
        if (rv != CKR_OK) return rv;
        SessionObject& s = *ref.session;
        if (lengthQuery(s, pDigest, pulDigestLen, rv)) return rv;
        if (!s.m_hasPendingOut) {
            // Finishes the parts fed through C_DigestUpdate and stores the result, so a later call
            // with a bigger buffer gets the same bytes.
            rv = s.digestFinal(s.m_pendingOut);
            if (rv != CKR_OK) {
                s.endOperation(OP_DIGEST);
                return rv;
            }
            s.m_hasPendingOut = true;
        }
        return handOut(s, pDigest, pulDigestLen);
    });
}
