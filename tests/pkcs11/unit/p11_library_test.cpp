// SPDX-License-Identifier: Apache-2.0
// The function list, the library information, the functions the library
// does not offer and the pointer checks of the exports.
#include "pkcs11/p11_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The function list must be one fixed table. Its entries are checked by raw offset, independent of
// the struct's member names.
TEST(P11Library, FunctionListIsConstantWithVersion220InStandardOrder)
{
    CK_FUNCTION_LIST_PTR a = nullptr, b = nullptr;
    ASSERT_EQ(C_GetFunctionList(&a), CKR_OK);
    ASSERT_EQ(C_GetFunctionList(&b), CKR_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->version.major, 2);
    EXPECT_EQ(a->version.minor, 20);
    // The entry points follow the 8-byte version field in the standard order.
    const auto* entries = reinterpret_cast<void* const*>(reinterpret_cast<const char*>(a) + 8);
    // Indices 0, 7, 42 and 67 spot-check the first entry, two in between, and the last of the 68.
    EXPECT_EQ(entries[0], reinterpret_cast<void*>(&C_Initialize));
    EXPECT_EQ(entries[7], reinterpret_cast<void*>(&C_GetMechanismList));
    EXPECT_EQ(entries[42], reinterpret_cast<void*>(&C_SignInit));
    EXPECT_EQ(entries[67], reinterpret_cast<void*>(&C_WaitForSlotEvent));
    // An 8-byte header and exactly 68 pointers, with no extra fields.
    EXPECT_EQ(sizeof(CK_FUNCTION_LIST), 8 + 68 * sizeof(void*));
    // A null output pointer is refused instead of written through.
    EXPECT_EQ(C_GetFunctionList(nullptr), CKR_ARGUMENTS_BAD);
}

TEST(P11Library, InfoIsWrittenInThePackedLayout)
{
    // 0xFF filling plus 8 spare bytes make any write past the packed structure visible.
    unsigned char raw[sizeof(CK_INFO) + 8];
    std::memset(raw, 0xFF, sizeof raw);
    ASSERT_EQ(C_GetInfo(reinterpret_cast<CK_INFO_PTR>(raw)), CKR_OK);
    // The packed layout is: version at 0–1, a 32-byte space-padded manufacturer at 2–33, 8 zero
    // flag bytes at 34–41, a 32-byte space-padded description at 42–73, and the library version at
    // 74–75, for 76 bytes in all.
    EXPECT_EQ(raw[0], 2);
    EXPECT_EQ(raw[1], 0x20);
    EXPECT_EQ(std::memcmp(raw + 2, "VORN QUON", 9), 0);
    for (int i = 11; i < 34; ++i) EXPECT_EQ(raw[i], ' ') << i;
    for (int i = 34; i < 42; ++i) EXPECT_EQ(raw[i], 0) << i;
    EXPECT_EQ(std::memcmp(raw + 42, "QUON PKCS#11 DLL V2", 19), 0);
    for (int i = 61; i < 74; ++i) EXPECT_EQ(raw[i], ' ') << i;
    EXPECT_EQ(raw[74], 1);
    EXPECT_EQ(raw[75], 0);
    EXPECT_EQ(raw[76], 0xFF);  // nothing beyond the 76 bytes
    EXPECT_EQ(C_GetInfo(nullptr), CKR_ARGUMENTS_BAD);
}

TEST(P11Library, FunctionsNotOfferedSaySo)
{
    // Arguments are plausible but irrelevant; each call must answer not supported.
    CK_BYTE buf[16] = {};
    CK_ULONG len = sizeof buf;
    CK_MECHANISM mech = {CKM_RSA_PKCS, nullptr, 0};
    CK_OBJECT_HANDLE h = 0;
    const std::vector<CK_RV> answers = {
        C_InitToken(1, buf, 8, buf), C_InitPIN(1, buf, 8), C_GetOperationState(1, buf, &len),
        C_SetOperationState(1, buf, 1, 0, 0), C_CreateObject(1, nullptr, 0, &h),
        C_CopyObject(1, 1, nullptr, 0, &h), C_DestroyObject(1, 1), C_GetObjectSize(1, 1, &len),
        C_SetAttributeValue(1, 1, nullptr, 0), C_DigestKey(1, 1), C_SignRecoverInit(1, &mech, 1),
        C_SignRecover(1, buf, 1, buf, &len), C_VerifyRecoverInit(1, &mech, 1),
        C_VerifyRecover(1, buf, 1, buf, &len), C_DigestEncryptUpdate(1, buf, 1, buf, &len),
        C_DecryptDigestUpdate(1, buf, 1, buf, &len), C_SignEncryptUpdate(1, buf, 1, buf, &len),
        C_DecryptVerifyUpdate(1, buf, 1, buf, &len), C_GenerateKey(1, &mech, nullptr, 0, &h),
        C_GenerateKeyPair(1, &mech, nullptr, 0, nullptr, 0, &h, &h),
        C_WrapKey(1, &mech, 1, 1, buf, &len), C_UnwrapKey(1, &mech, 1, buf, 1, nullptr, 0, &h),
        C_DeriveKey(1, &mech, 1, nullptr, 0, &h), C_GetFunctionStatus(1), C_CancelFunction(1),
        C_WaitForSlotEvent(0, nullptr, nullptr)};
    // The index in the message names which call in the list answered otherwise.
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], CKR_FUNCTION_NOT_SUPPORTED) << "entry " << i;
    // C_SeedRandom is the exception: it accepts the seed and answers OK.
    EXPECT_EQ(C_SeedRandom(1, buf, 4), CKR_OK);
}

TEST(P11Library, MissingPointersAreRefused)
{
    CK_ULONG n = 0;
    CK_MECHANISM mech = {CKM_SHA_1, nullptr, 0};
    // A session handle for the calls below; each of them passes a null for a required pointer.
    const CK_SESSION_HANDLE h = 0x10000101;
    const std::vector<CK_RV> answers = {
        C_GetSlotList(CK_FALSE, nullptr, nullptr), C_GetSlotInfo(1, nullptr),
        C_GetTokenInfo(1, nullptr), C_GetMechanismList(1, nullptr, nullptr),
        C_GetMechanismInfo(1, CKM_SHA_1, nullptr), C_OpenSession(1, CKF_SERIAL_SESSION, nullptr,
                                                                 nullptr, nullptr),
        C_GetSessionInfo(h, nullptr), C_DigestInit(h, nullptr), C_SignInit(h, nullptr, 1),
        C_VerifyInit(h, nullptr, 1), C_EncryptInit(h, nullptr, 1),
        C_FindObjects(h, nullptr, 1, nullptr), C_Digest(h, nullptr, 4, nullptr, &n),
        C_SetPIN(h, nullptr, 6, nullptr, 6)};
    // Every call must answer CKR_ARGUMENTS_BAD; the index tells which did not.
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], CKR_ARGUMENTS_BAD) << "entry " << i;
    (void)mech;
}

}  // namespace
