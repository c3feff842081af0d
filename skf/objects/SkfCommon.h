// SPDX-License-Identifier: Apache-2.0
// SKF objects: the token-library codes and algorithm types the objects
// speak, the key attributes they read, and small helpers for the SKF
// output-size rule.
#pragma once

#include <cstring>

#include "skf_types.h"
#include "token/api/T_interface.h"

namespace skfobj {

// Token-library results the objects tell apart.
constexpr int TOKEN_GET_CONTAINER_INFO = 0x8009;
constexpr int TOKEN_NO_FREE_CONTAINER = 0x801B;
constexpr int TOKEN_USER_CANCEL = 0x8101;
constexpr int TOKEN_KEY_CANCEL = 0x8102;
constexpr int TOKEN_PIN_INCORRECT = 0x8103;
constexpr int TOKEN_PIN_LOCKED = 0x8105;
constexpr int TOKEN_NO_IDLE_OBJECT = 0x8201;

// Token algorithm types.
constexpr int ALG_RSA1024 = 16;
constexpr int ALG_RSA2048 = 17;
constexpr int ALG_SM2_KEY = 19;
constexpr int ALG_SM1 = 38;
constexpr int ALG_SSF33 = 39;
constexpr int ALG_SM4 = 40;
constexpr int ALG_MD5 = 48;
constexpr int ALG_SHA1 = 49;
constexpr int ALG_SHA256 = 50;
constexpr int ALG_SHA384 = 51;
constexpr int ALG_SHA512 = 52;
constexpr int ALG_SM3 = 54;

// Symmetric modes.
constexpr int MODE_ECB = 1;
constexpr int MODE_CBC = 2;
constexpr int MODE_OFB = 3;
constexpr int MODE_CFB = 4;

// Secure-object types of T_GetIdleObject / T_EnumObject.
constexpr int OBJ_SYMMETRIC = 2;
constexpr int OBJ_KEY_PAIR = 3;

// Key-pair attributes.
constexpr int ATTR_LABEL = 3;
constexpr int ATTR_CERTIFICATE = 17;
constexpr int ATTR_ID = 0x102;
constexpr int ATTR_PUBLIC_VALUE = 0x120;

// Card algorithm ids of RSA key slots (T_ControlDev 0x1003).
constexpr int CARD_ALG_RSA1024 = 0xD1;
constexpr int CARD_ALG_RSA2048 = 0xD2;

/// An invalid token Handle.
inline Handle noHandle() { return Handle(); }

/// Copies n bytes when out is given and *outLen is at least n; reports n.
/// Without out: *outLen = n, SAR_OK. Short: SAR_BUFFER_TOO_SMALL, *outLen
/// untouched unless updateOnShort.
inline ULONG copyOut(const unsigned char* src, unsigned int n, unsigned char* out,
                     unsigned int* outLen, bool updateOnShort)
{
    if (out == nullptr) {
        *outLen = n;
        return SAR_OK;
    }
    if (*outLen < n) {
        if (updateOnShort) *outLen = n;
        return SAR_BUFFER_TOO_SMALL;
    }
    if (n > 0) std::memcpy(out, src, n);
    *outLen = n;
    return SAR_OK;
}

/// The bytes of a C string, without its terminator (empty for null).
inline ByteArray textBytes(const char* text)
{
    return text ? ByteArray(reinterpret_cast<const unsigned char*>(text),
                            static_cast<unsigned int>(std::strlen(text)))
                : ByteArray();
}

}  // namespace skfobj
