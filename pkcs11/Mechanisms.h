// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: the mechanisms the library announces.
#pragma once

#include "pkcs11/p11_types.h"

namespace p11 {

// One announced mechanism: its type, key size bounds and flags, copied as they are by
// C_GetMechanismInfo.
struct MechanismRow {
    CK_MECHANISM_TYPE type;
    CK_ULONG minKeySize;
    CK_ULONG maxKeySize;
    CK_FLAGS flags;
};

// Row order is the order C_GetMechanismList reports. A type listed twice would be reported twice,
// but C_GetMechanismInfo answers only from its first row. Digest rows carry key sizes of 0.
constexpr MechanismRow support_mechanisms[] = {
    {CKM_RSA_PKCS_KEY_PAIR_GEN, 1024, 2048, 0x10001},
    {CKM_RSA_PKCS, 1024, 2048, 0x62B00},
    {CKM_MD5_RSA_PKCS, 1024, 2048, 0x2800},
    {CKM_SHA1_RSA_PKCS, 1024, 2048, 0x2800},
    {CKM_SHA256_RSA_PKCS, 128, 0xFFFFFFFF, 0x2800},
    {CKM_SHA384_RSA_PKCS, 128, 0xFFFFFFFF, 0x2800},
    {CKM_SHA512_RSA_PKCS, 128, 0xFFFFFFFF, 0x2800},
    {CKM_DES_KEY_GEN, 8, 8, 0x8000},
    {CKM_DES_ECB, 8, 8, 0x60300},
    {CKM_DES_CBC, 8, 8, 0x60300},
    {CKM_DES_CBC_PAD, 8, 8, 0x60300},
    {CKM_DES3_KEY_GEN, 24, 24, 0x8000},
    {CKM_DES3_ECB, 24, 24, 0x60300},
    {CKM_DES3_CBC, 24, 24, 0x60300},
    {CKM_DES3_CBC_PAD, 24, 24, 0x60300},
    {CKM_MD5, 0, 0, 0x400},
    {CKM_SHA_1, 0, 0, 0x400},
};
// The count is computed from the array, so adding a row needs no other change. It is 17 for the
// rows shown.
constexpr CK_ULONG kMechanismCount = sizeof support_mechanisms / sizeof support_mechanisms[0];

}  // namespace p11
