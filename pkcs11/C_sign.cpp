// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: signing and verification. CKM_RSA_PKCS signs the hash
// inside a DigestInfo and verifies against the DigestInfo itself, whole or
// in parts; CKM_SHA1_RSA_PKCS and CKM_SHA256_RSA_PKCS digest in software
// and sign the finished digest on the token. Every outcome but a length
// query and CKR_BUFFER_TOO_SMALL ends a signing operation.
#include "pkcs11/p11_export.h"

#include <algorithm>

using namespace p11;

namespace {

// One DigestInfo prefix: only the first length bytes of bytes are used, at most 19, and the rest
// stay zero.
struct DigestPrefix {
    int code;
    unsigned char length;
    unsigned char bytes[19];
};

// DER prefixes of the PKCS#1 v1.5 DigestInfo, in the order they are tried.
constexpr DigestPrefix kPrefixes[] = {
    {ALG_MD5, 18, {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02,
                   0x05, 0x05, 0x00, 0x04, 0x10}},
    {ALG_SHA1, 15, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00,
                    0x04, 0x14}},
    {ALG_SHA256, 19, {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03,
                      0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20}},
    {ALG_SHA384, 19, {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03,
                      0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30}},
    {ALG_SHA512, 19, {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03,
                      0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40}},
};

/// The algorithm code of a mechanism for signing or verifying, or 0.
int mechanismCode(CK_MECHANISM_TYPE type, bool sign)
{
    // CKM_RSA_PKCS gives a different code for each direction. Signing gets ALG_RAW_RSA, and C_Sign
    // then strips the DigestInfo. Verifying gets ALG_SHAMD5, which comparesDigestInfo takes as the
    // sign to compare the caller's DigestInfo itself.
    switch (type) {
    case CKM_RSA_PKCS: return sign ? ALG_RAW_RSA : ALG_SHAMD5;
    case CKM_SHA1_RSA_PKCS: return ALG_SHA1;
    case CKM_SHA256_RSA_PKCS: return ALG_SHA256;
    // The token signs SHA-1 and SHA-256 digests only.
    case CKM_MD5_RSA_PKCS: return sign ? 0 : ALG_MD5;
    case CKM_SHA384_RSA_PKCS: return sign ? 0 : ALG_SHA384;
    case CKM_SHA512_RSA_PKCS: return sign ? 0 : ALG_SHA512;
    default: return 0;
    }
}

// Checks run in a fixed order: mechanism pointer, session, no operation active, key handle, key
// type, modulus size, mechanism. The activeOps bit is set last, so any refusal leaves no operation
// started, though m_operation may already hold the new direction; activeSession checks both, so
// m_operation alone starts nothing.
CK_RV operationInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey,
                    bool sign)
{
    if (pMechanism == nullptr) return CKR_ARGUMENTS_BAD;
    SessionRef ref;
    const CK_RV rv = findSession(hSession, ref);
    if (rv != CKR_OK) return rv;
    SessionObject& s = *ref.session;
    if (s.activeOps != 0) return CKR_OPERATION_ACTIVE;
    s.m_context.m_operation = sign ? SessionContext::OPERATION_SIGN : SessionContext::OPERATION_VERIFY;
    const SecretObject* key = ref.slot->getSecretObject(hKey);
    if (key == nullptr) return CKR_KEY_HANDLE_INVALID;
    CK_ULONG keyType = 0, bits = 0;
    if (!readUlong(key->m_attrs, CKA_KEY_TYPE, keyType)) return CKR_KEY_TYPE_INCONSISTENT;
    // Only 1024-bit and 2048-bit keys pass, and a missing CKA_MODULUS_BITS fails the same way.
    if (!readUlong(key->m_attrs, CKA_MODULUS_BITS, bits) || (bits != 1024 && bits != 2048))
        return CKR_KEY_TYPE_INCONSISTENT;
    const int code = mechanismCode(pMechanism->mechanism, sign);
    if (code == 0) return CKR_MECHANISM_INVALID;
    // CKM_RSA_PKCS takes the caller's DigestInfo as it is: no digest.
    if (pMechanism->mechanism != CKM_RSA_PKCS) {
        // For the hashing mechanisms the digest starts here, so C_Sign, C_SignUpdate and their
        // verify counterparts can feed it.
        const CK_RV drv = s.digestInit(code);
        if (drv != CKR_OK) return drv;
    }
    // This is the signature length in bytes: 2048 bits gives 256 and 1024 gives 128. Both
    // lengthAnswer and collectDigestInfo use it.
    s.m_context.m_outLen = static_cast<int>(bits / 8);
    s.m_context.m_algo = code;
    s.m_context.m_usePadding = 1;
    s.m_context.m_hObject = key->m_hKey;
    s.activeOps |= sign ? OP_SIGN : OP_VERIFY;
    return CKR_OK;
}

/// A session in the middle of the operation (sign or verify).
CK_RV activeSession(CK_SESSION_HANDLE hSession, bool sign, SessionRef& ref)
{
    const CK_RV rv = findSession(hSession, ref);
    if (rv != CKR_OK) return rv;
    const std::uint64_t bit = sign ? OP_SIGN : OP_VERIFY;
    const int op = sign ? SessionContext::OPERATION_SIGN : SessionContext::OPERATION_VERIFY;
    // The bit and the recorded direction must both match, so a verifying session asked to sign
    // gets CKR_OPERATION_NOT_INITIALIZED.
    if (!(ref.session->activeOps & bit) || ref.session->m_context.m_operation != op)
        return CKR_OPERATION_NOT_INITIALIZED;
    return CKR_OK;
}

/// Length query and short-buffer answers, which keep the operation.
bool lengthAnswer(const SessionObject& s, CK_BYTE_PTR pSignature, CK_ULONG_PTR pulLen, CK_RV& rv)
{
    // Example with a 2048-bit key, where need is 256. A null pSignature sets *pulLen to 256 and
    // returns CKR_OK. A 128-byte buffer sets it to 256 with CKR_BUFFER_TOO_SMALL. A buffer of 256
    // or more returns false and signing goes on. Both true cases keep the operation.
    const auto need = static_cast<CK_ULONG>(s.m_context.m_outLen);
    if (pSignature != nullptr && *pulLen >= need) return false;
    rv = pSignature == nullptr ? CKR_OK : CKR_BUFFER_TOO_SMALL;
    *pulLen = need;
    return true;
}

/// Signs the digest (set up by the caller) and ends the operation.
CK_RV signAndEnd(SessionRef& ref, const ByteArray& digest, CK_BYTE_PTR pSignature,
                 CK_ULONG_PTR pulLen)
{
    ByteArray sig;
    const bool ok = ref.slot->signature(ref.index, digest, sig);
    // The operation ends before the result is checked, so a failed signature also ends it and the
    // caller must call C_SignInit again.
    ref.session->endOperation(OP_SIGN);
    if (!ok) return CKR_DEVICE_ERROR;
    return deliver(sig, pSignature, pulLen);
}

/// CKM_RSA_PKCS: the hash inside the DigestInfo, with the code it names.
bool RemovePaddingOID(const ByteArray& data, ByteArray& hash, int* code)
{
    // Prefixes are tried in table order and the first match wins; the hash is whatever follows,
    // with no length check. Example: a 35-byte SHA-1 DigestInfo matches the 15-byte prefix,
    // leaving a 20-byte hash and ALG_SHA1.
    for (const DigestPrefix& p : kPrefixes) {
        const ByteArray prefix(p.bytes, p.length);
        // Data shorter than the prefix is skipped before any comparison.
        if (data.length() < prefix.length() || !data.startsWith(prefix)) continue;
        hash = data.sub(prefix.length(), ByteArray::npos);
        *code = p.code;
        return true;
    }
    return false;
}

}  // namespace

CK_RV C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    return callExport([&]() { return operationInit(hSession, pMechanism, hKey, true); });
}

CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
             CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen)
{
    return callExport([&]() -> CK_RV {
        if (pulSignatureLen == nullptr || (pData == nullptr && ulDataLen > 0))
            return CKR_ARGUMENTS_BAD;
        if (!ByteArray::canHold(ulDataLen)) return CKR_DATA_LEN_RANGE;
        SessionRef ref;
        CK_RV rv = activeSession(hSession, true, ref);
        if (rv != CKR_OK) return rv;
        // The length check comes before the data is read, so a length query or a short buffer
        // leaves the operation ready for the same call again.
        if (lengthAnswer(*ref.session, pSignature, pulSignatureLen, rv)) return rv;
        SessionContext& ctx = ref.session->m_context;
        const ByteArray data(pData, static_cast<unsigned int>(ulDataLen));
        ByteArray digest;
        if (ctx.m_algo == ALG_RAW_RSA) {
            int code = 0;
            // For CKM_RSA_PKCS the hash algorithm comes from the DigestInfo, not from the
            // mechanism, so MD5, SHA-384 and SHA-512 DigestInfos are signed here too. Unrecognised
            // data ends the operation.
            if (!RemovePaddingOID(data, digest, &code)) {
                ref.session->endOperation(OP_SIGN);
                return CKR_DATA_INVALID;
            }
            // The token's algorithm value is the hash code times 256 plus ALG_RAW_RSA. m_algo is
            // overwritten here, and signAndEnd then ends the operation either way.
            ctx.m_algo = code * 256 + ALG_RAW_RSA;
        } else {
            rv = ref.session->digest(data, digest);
            if (rv != CKR_OK) {
                ref.session->endOperation(OP_SIGN);
                return rv;
            }
            // The same encoding, using the hash code chosen at init.
            ctx.m_algo = ctx.m_algo * 256 + ALG_RAW_RSA;
        }
        return signAndEnd(ref, digest, pSignature, pulSignatureLen);
    });
}

CK_RV C_SignUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen)
{
    return callExport([&]() -> CK_RV {
        if (hSession == 0 || (pPart == nullptr && ulPartLen > 0)) return CKR_ARGUMENTS_BAD;
        if (!ByteArray::canHold(ulPartLen)) return CKR_DATA_LEN_RANGE;
        SessionRef ref;
        const CK_RV rv = activeSession(hSession, true, ref);
        if (rv != CKR_OK) return rv;
        const CK_RV urv =
            ref.session->digestUpdate(ByteArray(pPart, static_cast<unsigned int>(ulPartLen)));
        // A failed update ends the signing operation; a successful one keeps it open for more
        // parts or for C_SignFinal.
        if (urv != CKR_OK) ref.session->endOperation(OP_SIGN);
        return urv;
    });
}

CK_RV C_SignFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen)
{
    return callExport([&]() -> CK_RV {
        if (hSession == 0 || pulSignatureLen == nullptr) return CKR_ARGUMENTS_BAD;
        SessionRef ref;
        CK_RV rv = activeSession(hSession, true, ref);
        if (rv != CKR_OK) return rv;
        // This is checked before digestFinal, so a length query does not finish the digest.
        if (lengthAnswer(*ref.session, pSignature, pulSignatureLen, rv)) return rv;
        ByteArray digest;
        rv = ref.session->digestFinal(digest);
        if (rv != CKR_OK) {
            ref.session->endOperation(OP_SIGN);
            return rv;
        }
        // C_SignFinal only finishes a digest, so m_algo takes the same hash-code encoding as in
        // C_Sign.
        ref.session->m_context.m_algo = ref.session->m_context.m_algo * 256 + ALG_RAW_RSA;
        return signAndEnd(ref, digest, pSignature, pulSignatureLen);
    });
}

CK_RV C_VerifyInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    return callExport([&]() { return operationInit(hSession, pMechanism, hKey, false); });
}

namespace {

/// CKM_RSA_PKCS verifies against the caller's DigestInfo, not a digest.
bool comparesDigestInfo(const SessionObject& s) { return s.m_context.m_algo == ALG_SHAMD5; }

/// Keeps a part of a DigestInfo. Input longer than the signature can never
/// match it, so no more than one byte beyond that length is kept.
void collectDigestInfo(SessionContext& ctx, CK_BYTE_PTR pPart, CK_ULONG ulPartLen)
{
    // Example: an m_outLen of 256 gives a limit of 257. With 250 bytes held, a 10-byte part adds
    // 7, and every later part adds none.
    const CK_ULONG limit = static_cast<CK_ULONG>(ctx.m_outLen) + 1;
    const CK_ULONG have = ctx.m_digestInfo.length();
    const CK_ULONG take = have >= limit ? 0 : std::min(ulPartLen, limit - have);
    ctx.m_digestInfo.append(ByteArray(pPart, static_cast<unsigned int>(take)));
}

/// Verifies the digest (or, for CKM_RSA_PKCS, the DigestInfo) and ends.
CK_RV verifyAndEnd(SessionRef& ref, const ByteArray& digest, CK_BYTE_PTR pSignature,
                   CK_ULONG ulSignatureLen)
{
    const ByteArray sig(pSignature, static_cast<unsigned int>(ulSignatureLen));
    // The operation ends whatever verifySig answers, and any failure there is reported as
    // CKR_SIGNATURE_INVALID.
    const bool ok = ref.slot->verifySig(ref.index, digest, sig);
    ref.session->endOperation(OP_VERIFY);
    return ok ? CKR_OK : CKR_SIGNATURE_INVALID;
}

}  // namespace

CK_RV C_Verify(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
               CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen)
{
    return callExport([&]() -> CK_RV {
        // The signature pointer must be non-null even when its length is zero.
        if ((pData == nullptr && ulDataLen > 0) || pSignature == nullptr) return CKR_ARGUMENTS_BAD;
        if (!ByteArray::canHold(ulDataLen)) return CKR_DATA_LEN_RANGE;
        if (!ByteArray::canHold(ulSignatureLen)) return CKR_SIGNATURE_LEN_RANGE;
        SessionRef ref;
        const CK_RV rv = activeSession(hSession, false, ref);
        if (rv != CKR_OK) return rv;
        const ByteArray data(pData, static_cast<unsigned int>(ulDataLen));
        ByteArray digest;
        // A failed digest is not reported: the digest is cleared and verification runs with it.
        if (comparesDigestInfo(*ref.session)) digest = data;
        else if (ref.session->digest(data, digest) != CKR_OK) digest.clear();
        return verifyAndEnd(ref, digest, pSignature, ulSignatureLen);
    });
}

CK_RV C_VerifyUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen)
{
    return callExport([&]() -> CK_RV {
        if (hSession == 0 || (pPart == nullptr && ulPartLen > 0)) return CKR_ARGUMENTS_BAD;
        if (!ByteArray::canHold(ulPartLen)) return CKR_DATA_LEN_RANGE;
        SessionRef ref;
        const CK_RV rv = activeSession(hSession, false, ref);
        if (rv != CKR_OK) return rv;
        // Once the session is verifying this always returns CKR_OK: the digestUpdate result is
        // discarded and the operation never ends here.
        if (comparesDigestInfo(*ref.session))
            collectDigestInfo(ref.session->m_context, pPart, ulPartLen);
        else
            (void)ref.session->digestUpdate(ByteArray(pPart, static_cast<unsigned int>(ulPartLen)));
        return CKR_OK;
    });
}

CK_RV C_VerifyFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen)
{
    return callExport([&]() -> CK_RV {
        if (hSession == 0 || pSignature == nullptr) return CKR_ARGUMENTS_BAD;
        if (!ByteArray::canHold(ulSignatureLen)) return CKR_SIGNATURE_LEN_RANGE;
        SessionRef ref;
        const CK_RV rv = activeSession(hSession, false, ref);
        if (rv != CKR_OK) return rv;
        ByteArray digest;
        // For CKM_RSA_PKCS the parts collected by C_VerifyUpdate are the data compared; otherwise
        // the digest is finished and its result ignored.
        if (comparesDigestInfo(*ref.session)) digest = ref.session->m_context.m_digestInfo;
        else (void)ref.session->digestFinal(digest);
        return verifyAndEnd(ref, digest, pSignature, ulSignatureLen);
    });
}
