// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: the cryptoki types (p11-kit's header, which every Debian
// system ships) and the library's own constants. The export declarations
// are given default visibility here; the version script keeps the dynamic
// symbol table to exactly the C_* functions.
#pragma once

#pragma GCC visibility push(default)
#include <p11-kit/pkcs11.h>
#pragma GCC visibility pop

#include <cstdint>

namespace p11 {

/// CK_INFO as this library writes it: packed, 76 bytes.
#pragma pack(push, 1)
struct PackedInfo {
    unsigned char cryptokiMajor;
    unsigned char cryptokiMinor;
    unsigned char manufacturerID[32];
    std::uint64_t flags;
    unsigned char libraryDescription[32];
    unsigned char libraryMajor;
    unsigned char libraryMinor;
};
#pragma pack(pop)
static_assert(sizeof(PackedInfo) == 76, "packed CK_INFO is 76 bytes");

constexpr char kManufacturerID[] = "VORN QUON";
constexpr char kLibraryDescription[] = "QUON PKCS#11 DLL V2";
constexpr char kSlotDescription[] = "VORN QUON USBKey SLOT 2G";
constexpr char kTokenModel[] = "USB Key";
constexpr char kDefaultLabel[] = "VORN";

/// Sessions per slot and the handle forms the caller sees.
constexpr int kSessionsPerSlot = 16;
constexpr CK_ULONG kSessionHandleBase = 0x10000000;
constexpr std::uint32_t kObjectHandleBase = 0x80000000u;

/// PIN lengths the token accepts.
constexpr CK_ULONG kMinPinLen = 6;
constexpr CK_ULONG kMaxPinLen = 8;

/// Token library algorithm types used by this library.
constexpr int ALG_MD5 = 48;
constexpr int ALG_SHA1 = 49;
constexpr int ALG_SHA256 = 50;
constexpr int ALG_SHA384 = 51;
constexpr int ALG_SHA512 = 52;
constexpr int ALG_SHAMD5 = 55;
/// Raw RSA of CKM_RSA_PKCS signing; the hash code joins it in the second byte.
constexpr int ALG_RAW_RSA = 0x38;

/// Token library results this library tells apart.
constexpr int TOKEN_FAIL = -1;
constexpr int TOKEN_NO_CERT = 0x8012;
constexpr int TOKEN_POPUP_IO = 0x8100;
constexpr int TOKEN_USER_CANCEL = 0x8101;
constexpr int TOKEN_KEY_CANCEL = 0x8102;
constexpr int TOKEN_PIN_INCORRECT = 0x8103;
constexpr int TOKEN_PIN_LOCKED = 0x8105;
/// Card status words 63Cx: x tries left.
constexpr int SW_TRIES_LEFT_BASE = 0x63C0;

/// Token library object type of key pairs.
constexpr int TOKEN_OBJECT_KEYPAIR = 3;

}  // namespace p11
