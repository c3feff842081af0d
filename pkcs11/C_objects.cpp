// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: object search and attribute values.
#include "pkcs11/p11_export.h"

#include <cstring>

using namespace p11;

namespace {

// True for CKA_VALUE and for every type numbered from CKA_PRIVATE_EXPONENT through
// CKA_COEFFICIENT, the RSA private-key components; C_GetAttributeValue refuses these on protected
// keys.
bool isSecretPart(CK_ATTRIBUTE_TYPE type)
{
    return type == CKA_VALUE || (type >= CKA_PRIVATE_EXPONENT && type <= CKA_COEFFICIENT);
}

/// A property stored as a one-byte or eight-byte number, read as the
/// decimal text reading of the byte string (what the objects always held).
bool flagOf(const ObjectAttribute& attrs, CK_ATTRIBUTE_TYPE type, bool absent)
{
    // A missing attribute yields the caller's default rather than false, so CKA_EXTRACTABLE can
    // default to true.
    if (!attrs.hasAttribute(type)) return absent;
    return attrs.getAttribute(type).toNumber() != 0;
}

}  // namespace

CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount)
{
    return callExport([&]() -> CK_RV {
        // A null template is accepted only with a zero count, which gives an empty template.
        if (pTemplate == nullptr && ulCount > 0) return CKR_ARGUMENTS_BAD;
        AttributeTemplate tmpl;
        for (CK_ULONG i = 0; i < ulCount; ++i) {
            const CK_ATTRIBUTE& a = pTemplate[i];
            // Each entry is checked before use; a null value with zero length is stored as an
            // empty ByteArray, and a type repeated in the template keeps only its last value.
            if ((a.pValue == nullptr && a.ulValueLen > 0) || !ByteArray::canHold(a.ulValueLen))
                return CKR_ARGUMENTS_BAD;
            tmpl[a.type] = a.pValue ? ByteArray(static_cast<const unsigned char*>(a.pValue),
                                                static_cast<unsigned int>(a.ulValueLen))
                                    : ByteArray();
        }
        SessionRef ref;
        const CK_RV rv = findSession(hSession, ref, CKR_SLOT_ID_INVALID);
        if (rv != CKR_OK) return rv;
        // Any active operation, an unfinished search included, refuses a new search.
        if (ref.session->activeOps != 0) return CKR_OPERATION_ACTIVE;
        // Objects are read from the token on first use, with an empty PIN; a failed read returns
        // CKR_DEVICE_ERROR and starts no search.
        if (!ref.slot->m_objectsBuilt) {
            UKeyPin none;
            if (!ref.slot->RecoverObjectFromToken(none)) return CKR_DEVICE_ERROR;
        }
        // Either kind of login counts as loggedIn for findObject; its result is discarded, and
        // C_FindObjects reads only the session's m_search.
        const bool loggedIn = ref.session->m_userLogin || ref.session->m_soLogin;
        (void)ref.slot->findObject(ref.index, loggedIn, tmpl);
        ref.session->activeOps |= OP_FIND;
        return CKR_OK;
    });
}

CK_RV C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject,
                    CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount)
{
    return callExport([&]() -> CK_RV {
        if (pulObjectCount == nullptr) return CKR_ARGUMENTS_BAD;
        SessionRef ref;
        const CK_RV rv = findSession(hSession, ref, CKR_SLOT_ID_INVALID);
        if (rv != CKR_OK) return rv;
        if (!(ref.session->activeOps & OP_FIND)) return CKR_OPERATION_NOT_INITIALIZED;
        *pulObjectCount = 0;
        // No results gives CKR_OK with a zero count even when phObject is null; a null phObject
        // with results pending gets CKR_HOST_MEMORY.
        if (ref.session->m_search.isEmpty()) return CKR_OK;
        if (phObject == nullptr) return CKR_HOST_MEMORY;
        std::uint32_t handle = 0;
        CK_ULONG n = 0;
        // Example: handle 0x80000001 becomes 0xFFFFFFFF80000001 where CK_OBJECT_HANDLE is 64 bits,
        // while handles below 0x80000000 pass unchanged. Results beyond ulMaxObjectCount stay in
        // m_search for the next call.
        while (n < ulMaxObjectCount && ref.session->m_search.getNextResult(handle)) {
            // Handed out sign-extended, as a 32-bit handle widened.
            phObject[n++] = static_cast<CK_OBJECT_HANDLE>(
                static_cast<std::int64_t>(static_cast<std::int32_t>(handle)));
        }
        *pulObjectCount = n;
        return CKR_OK;
    });
}

CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE hSession)
{
    return callExport([&]() -> CK_RV {
        SessionRef ref;
        const CK_RV rv = findSession(hSession, ref, CKR_SLOT_ID_INVALID);
        if (rv != CKR_OK) return rv;
        if (!(ref.session->activeOps & OP_FIND)) return CKR_OPERATION_NOT_INITIALIZED;
        ref.session->m_search.clear();
        ref.session->activeOps &= ~OP_FIND;
        return CKR_OK;
    });
}

CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                          CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount)
{
    return callExport([&]() -> CK_RV {
        if (hSession == 0) return CKR_SESSION_HANDLE_INVALID;
        if (hObject == 0) return CKR_OBJECT_HANDLE_INVALID;
        if (pTemplate == nullptr || ulCount == 0) return CKR_ARGUMENTS_BAD;
        SessionRef ref;
        const CK_RV rv = findSession(hSession, ref, CKR_SLOT_ID_INVALID);
        if (rv != CKR_OK) return rv;
        const SecretObject* object = ref.slot->getSecretObject(hObject);
        if (object == nullptr) return CKR_OBJECT_HANDLE_INVALID;
        const ObjectAttribute& attrs = object->m_attrs;
        // An object without CKA_CLASS is refused as a general error before any template entry is
        // touched.
        if (!attrs.hasAttribute(CKA_CLASS)) return CKR_GENERAL_ERROR;
        const bool sensitive = flagOf(attrs, CKA_SENSITIVE, false);
        const bool extractable = flagOf(attrs, CKA_EXTRACTABLE, true);
        const bool isPrivate = flagOf(attrs, CKA_PRIVATE, false);
        // In PKCS#11 numbering, class 3 is CKO_PRIVATE_KEY and class 4 is CKO_SECRET_KEY.
        const int cls = attrs.getAttribute(CKA_CLASS).toNumber();
        // Private objects need a read-write user session, so a read-only user session is refused
        // as well.
        if (isPrivate && ref.session->m_state != CKS_RW_USER_FUNCTIONS) return CKR_GENERAL_ERROR;
        // A first pass checks every entry before any is written. A private key never gives up its
        // secret parts, and a secret key gives them up only when it is not sensitive and is
        // extractable. A refusal leaves the template unchanged.
        for (CK_ULONG i = 0; i < ulCount; ++i) {
            if (!isSecretPart(pTemplate[i].type)) continue;
            if (cls == 3 || (cls == 4 && (sensitive || !extractable)))
                return CKR_ATTRIBUTE_SENSITIVE;
        }
        bool absent = false, tooSmall = false;
        for (CK_ULONG i = 0; i < ulCount; ++i) {
            CK_ATTRIBUTE& a = pTemplate[i];
            const ByteArray value = ref.slot->attributeValue(*object, a.type);
            // An empty value counts as absent, so a zero-length attribute cannot be told apart
            // from a missing one.
            if (value.isEmpty()) {
                a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
                absent = true;
                continue;
            }
            // A null pValue is a length query, so only ulValueLen is set.
            if (a.pValue != nullptr) {
                if (a.ulValueLen < value.length()) {
                    a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
                    tooSmall = true;
                    continue;
                }
                std::memcpy(a.pValue, value.data(), value.length());
            }
            a.ulValueLen = value.length();
        }
        // CKR_OK would tell the caller that every entry holds a length.
        if (tooSmall) return CKR_BUFFER_TOO_SMALL;
        return absent ? CKR_ATTRIBUTE_TYPE_INVALID : CKR_OK;
    });
}
