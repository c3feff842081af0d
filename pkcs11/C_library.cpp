// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: initialisation, finalisation, library information and
// the function list.
#include "pkcs11/p11_export.h"

#include "token/api/T_interface.h"

#include <cstring>

using namespace p11;

namespace {

/// Gives each device-list entry between "$" separators a slot.
void addListedDevices(const ByteArray& list)
{
    // Splits the list at each '$' and reserializes every piece before a separator into a device
    // description for the slot table, whatever its length; the piece after the last '$' is added
    // only when it has at least two bytes. Example: "AB$CD" adds "AB" at the separator, then "CD"
    // as the two-byte tail; "AB$" adds "AB" and drops the empty tail.
    SlotManage* table = SlotManage::getInstance();
    unsigned int start = 0;
    // Each search starts one byte past the previous separator, so two separators in a row yield an
    // empty piece.
    for (int sep = list.indexOf('$', 0); sep >= 0; sep = list.indexOf('$', start)) {
        const auto end = static_cast<unsigned int>(sep);
        table->addDevice(DeviceDescription::reserialization(list.sub(start, end - start)));
        start = end + 1;
    }
    const ByteArray last = list.sub(start, ByteArray::npos);
    if (last.length() >= 2) table->addDevice(DeviceDescription::reserialization(last));
}

}  // namespace

CK_RV C_Initialize(CK_VOID_PTR /*pInitArgs*/)
{
    return callExport([]() -> CK_RV {
        // A child of a process that used the library starts from no slots:
        // its copies of the parent's sessions and PIN caches are not its own.
        if (forkedChild()) {
            // This runs once per child: the mark is cleared right after, so later calls keep the
            // slots they build.
            SlotManage::getInstance()->forgetAllDevices();
            clearForkedChild();
        }
        ByteArrayBuffer list(DEVICE_LIST_CAPACITY);
        (void)T_EnumDevice(list);
        addListedDevices(list.toByteArray());
        return CKR_OK;
    });
}

CK_RV C_Finalize(CK_VOID_PTR /*pReserved*/)
{
    return callExport([]() -> CK_RV {
        // Sessions, logins and every PIN cache end with the slots.
        SlotManage::getInstance()->removedAllDevices();
        return CKR_OK;
    });
}

CK_RV C_GetInfo(CK_INFO_PTR pInfo)
{
    return callExport([&]() -> CK_RV {
        if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
        PackedInfo info{};
        info.cryptokiMajor = 2;
        info.cryptokiMinor = 0x20;
        fillText(info.manufacturerID, sizeof info.manufacturerID, kManufacturerID);
        info.flags = 0;
        fillText(info.libraryDescription, sizeof info.libraryDescription, kLibraryDescription);
        info.libraryMajor = 1;
        info.libraryMinor = 0;
        // The copy is byte for byte, so PackedInfo must keep the exact field layout of the
        // caller's CK_INFO.
        std::memcpy(static_cast<void*>(pInfo), &info, sizeof info);
        return CKR_OK;
    });
}

namespace {

// The initialiser is positional: the entries must stay in the order of the CK_FUNCTION_LIST fields
// after the version, or callers reach the wrong function through the table.
CK_FUNCTION_LIST sftk_funcList = {
    {2, 20},
    C_Initialize, C_Finalize, C_GetInfo, C_GetFunctionList, C_GetSlotList, C_GetSlotInfo,
    C_GetTokenInfo, C_GetMechanismList, C_GetMechanismInfo, C_InitToken, C_InitPIN, C_SetPIN,
    C_OpenSession, C_CloseSession, C_CloseAllSessions, C_GetSessionInfo, C_GetOperationState,
    C_SetOperationState, C_Login, C_Logout, C_CreateObject, C_CopyObject, C_DestroyObject,
    C_GetObjectSize, C_GetAttributeValue, C_SetAttributeValue, C_FindObjectsInit, C_FindObjects,
    C_FindObjectsFinal, C_EncryptInit, C_Encrypt, C_EncryptUpdate, C_EncryptFinal, C_DecryptInit,
    C_Decrypt, C_DecryptUpdate, C_DecryptFinal, C_DigestInit, C_Digest, C_DigestUpdate,
    C_DigestKey, C_DigestFinal, C_SignInit, C_Sign, C_SignUpdate, C_SignFinal,
    C_SignRecoverInit, C_SignRecover, C_VerifyInit, C_Verify, C_VerifyUpdate, C_VerifyFinal,
    C_VerifyRecoverInit, C_VerifyRecover, C_DigestEncryptUpdate, C_DecryptDigestUpdate,
    C_SignEncryptUpdate, C_DecryptVerifyUpdate, C_GenerateKey, C_GenerateKeyPair, C_WrapKey,
    C_UnwrapKey, C_DeriveKey, C_SeedRandom, C_GenerateRandom, C_GetFunctionStatus,
    C_CancelFunction, C_WaitForSlotEvent,
};

}  // namespace

// Hands out the address of the static table, which lives as long as the library; it touches no
// slot state and is not wrapped in callExport.
CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList)
{
    if (ppFunctionList == nullptr) return CKR_ARGUMENTS_BAD;
    *ppFunctionList = &sftk_funcList;
    return CKR_OK;
}
