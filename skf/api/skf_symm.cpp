// SPDX-License-Identifier: Apache-2.0
// SKF exports: symmetric keys, ciphers, MACs and digests.
#include "skf/api/skf_export.h"

using skfapi::guard;
using skfapi::withManager;

// ulAlgID is not checked here. The key bytes are read by the manager, whose length depends on that
// algorithm.
ULONG DEVAPI SKF_SetSymmKey(DEVHANDLE hDev, BYTE* pbKey, ULONG ulAlgID, HANDLE* phKey)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hDev && pbKey && phKey);
        return withManager(
            [&](CSkfInterfaceManager& m) { return m.setSymmKey(hDev, pbKey, ulAlgID, phKey); });
    });
}

ULONG DEVAPI SKF_EncryptInit(HANDLE hKey, BLOCKCIPHERPARAM EncryptParam)
{
    return guard([&]() -> ULONG {
        // EncryptParam arrives by value, so only the key handle can be checked.
        SKF_REQUIRE(hKey);
        return withManager(
            [&](CSkfInterfaceManager& m) { return m.encryptInit(hKey, EncryptParam); });
    });
}

ULONG DEVAPI SKF_Encrypt(HANDLE hKey, BYTE* pbData, ULONG ulDataLen, BYTE* pbEncryptedData,
                         ULONG* pulEncryptedLen)
{
    return guard([&]() -> ULONG {
        // pbEncryptedData may be null, while pulEncryptedLen is required. Zero-length data answers
        // SAR_INVALIDPARAMERR before the length check runs.
        SKF_REQUIRE(hKey && pbData && ulDataLen && pulEncryptedLen);
        SKF_REQUIRE_LENGTH(ulDataLen);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.encrypt(hKey, pbData, ulDataLen, pbEncryptedData, pulEncryptedLen);
        });
    });
}

ULONG DEVAPI SKF_EncryptUpdate(HANDLE hKey, BYTE* pbData, ULONG ulDataLen, BYTE* pbEncryptedData,
                               ULONG* pulEncryptedLen)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hKey && pbData && ulDataLen && pulEncryptedLen);
        // Each update's length is checked on its own; nothing here tracks totals across calls.
        SKF_REQUIRE_LENGTH(ulDataLen);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.encryptUpdate(hKey, pbData, ulDataLen, pbEncryptedData, pulEncryptedLen);
        });
    });
}

ULONG DEVAPI SKF_EncryptFinal(HANDLE hKey, BYTE* pbEncryptedData, ULONG* pulEncryptedDataLen)
{
    return guard([&]() -> ULONG {
        // The final step takes no input data, so only the handle and the length pointer are
        // required.
        SKF_REQUIRE(hKey && pulEncryptedDataLen);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.encryptFinal(hKey, pbEncryptedData, pulEncryptedDataLen);
        });
    });
}

ULONG DEVAPI SKF_DecryptInit(HANDLE hKey, BLOCKCIPHERPARAM DecryptParam)
{
    return guard([&]() -> ULONG {
        // This mirrors SKF_EncryptInit: the parameter block is copied in and left unchecked.
        SKF_REQUIRE(hKey);
        return withManager(
            [&](CSkfInterfaceManager& m) { return m.decryptInit(hKey, DecryptParam); });
    });
}

ULONG DEVAPI SKF_Decrypt(HANDLE hKey, BYTE* pbEncryptedData, ULONG ulEncryptedLen, BYTE* pbData,
                         ULONG* pulDataLen)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hKey && pbEncryptedData && ulEncryptedLen && pulDataLen);
        // The length check applies to the ciphertext length, and pbData may be null.
        SKF_REQUIRE_LENGTH(ulEncryptedLen);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.decrypt(hKey, pbEncryptedData, ulEncryptedLen, pbData, pulDataLen);
        });
    });
}

ULONG DEVAPI SKF_DecryptUpdate(HANDLE hKey, BYTE* pbEncryptedData, ULONG ulEncryptedLen,
                               BYTE* pbData, ULONG* pulDataLen)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hKey && pbEncryptedData && ulEncryptedLen && pulDataLen);
        // Like the encrypt update, each ciphertext chunk is length-checked separately.
        SKF_REQUIRE_LENGTH(ulEncryptedLen);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.decryptUpdate(hKey, pbEncryptedData, ulEncryptedLen, pbData, pulDataLen);
        });
    });
}

ULONG DEVAPI SKF_DecryptFinal(HANDLE hKey, BYTE* pbPlainText, ULONG* pulPlainTextLen)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hKey && pulPlainTextLen);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.decryptFinal(hKey, pbPlainText, pulPlainTextLen);
        });
    });
}

ULONG DEVAPI SKF_DigestInit(DEVHANDLE hDev, ULONG ulAlgID, ECCPUBLICKEYBLOB* pPubKey,
                            BYTE* pucID, ULONG ulIDLen, HANDLE* phHash)
{
    return guard([&]() -> ULONG {
        // pPubKey and pucID are optional, and ulIDLen is passed on unchecked. Only the device and
        // the output handle are required.
        SKF_REQUIRE(hDev && phHash);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.digestInit(hDev, ulAlgID, pPubKey, pucID, ulIDLen, phHash);
        });
    });
}

ULONG DEVAPI SKF_Digest(HANDLE hHash, BYTE* pbData, ULONG ulDataLen, BYTE* pbHashData,
                        ULONG* pulHashLen)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hHash && pbData && ulDataLen && pulHashLen);
        // A one-shot digest needs non-empty input. pbHashData may be null as long as pulHashLen is
        // given.
        SKF_REQUIRE_LENGTH(ulDataLen);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.digest(hHash, pbData, ulDataLen, pbHashData, pulHashLen);
        });
    });
}

ULONG DEVAPI SKF_DigestUpdate(HANDLE hHash, BYTE* pbData, ULONG ulDataLen)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hHash && pbData && ulDataLen);
        // An update has no output, so a non-empty chunk of acceptable length is all that is
        // checked.
        SKF_REQUIRE_LENGTH(ulDataLen);
        return withManager(
            [&](CSkfInterfaceManager& m) { return m.digestUpdate(hHash, pbData, ulDataLen); });
    });
}

ULONG DEVAPI SKF_DigestFinal(HANDLE hHash, BYTE* pHashData, ULONG* pulHashLen)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hHash && pulHashLen);
        // pHashData is optional here, just as the output buffers are for the cipher finals.
        return withManager(
            [&](CSkfInterfaceManager& m) { return m.digestFinal(hHash, pHashData, pulHashLen); });
    });
}

ULONG DEVAPI SKF_MacInit(HANDLE hKey, BLOCKCIPHERPARAM* pMacParam, HANDLE* phMac)
{
    return guard([&]() -> ULONG {
        // Unlike the cipher inits, the parameter block arrives by pointer, so it must be non-null.
        SKF_REQUIRE(hKey && pMacParam && phMac);
        return withManager(
            [&](CSkfInterfaceManager& m) { return m.macInit(hKey, pMacParam, phMac); });
    });
}

ULONG DEVAPI SKF_Mac(HANDLE hMac, BYTE* pbData, ULONG ulDataLen, BYTE* pbMacData, ULONG* pulMacLen)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hMac && pbData && ulDataLen && pulMacLen);
        // pbMacData may be null; the input must be non-empty and within the length limit.
        SKF_REQUIRE_LENGTH(ulDataLen);
        return withManager([&](CSkfInterfaceManager& m) {
            return m.mac(hMac, pbData, ulDataLen, pbMacData, pulMacLen);
        });
    });
}

ULONG DEVAPI SKF_MacUpdate(HANDLE hMac, BYTE* pbData, ULONG ulDataLen)
{
    return guard([&]() -> ULONG {
        SKF_REQUIRE(hMac && pbData && ulDataLen);
        // Like SKF_DigestUpdate, this checks only the handle and a non-empty chunk of acceptable
        // length.
        SKF_REQUIRE_LENGTH(ulDataLen);
        return withManager(
            [&](CSkfInterfaceManager& m) { return m.macUpdate(hMac, pbData, ulDataLen); });
    });
}

ULONG DEVAPI SKF_MacFinal(HANDLE hMac, BYTE* pbMacData, ULONG* pulMacDataLen)
{
    return guard([&]() -> ULONG {
        // Only the handle and the length pointer are required to finish a MAC.
        SKF_REQUIRE(hMac && pulMacDataLen);
        return withManager(
            [&](CSkfInterfaceManager& m) { return m.macFinal(hMac, pbMacData, pulMacDataLen); });
    });
}

// Any handle, including null, answers SAR_OK. No guard is used and the manager is not consulted.
ULONG DEVAPI SKF_CloseHandle(HANDLE) { return SAR_OK; }
