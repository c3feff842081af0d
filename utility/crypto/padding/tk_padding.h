// SPDX-License-Identifier: Apache-2.0
// Utility layer: PKCS#1 v1.5 block formatting and checking for the RSA
// blocks exchanged with tokens and the pop-up program. Those RSA numbers
// travel least significant byte first, so the block modes build the usual
// big-endian block and then reverse it; checking reverses a copy first.
#pragma once

#include <cstdint>

constexpr std::int16_t PAD_PKCS1_SHA1 = 0x1101;
constexpr std::int16_t PAD_PKCS1_MD5 = 0x1102;
constexpr std::int16_t PAD_PKCS1_MD2 = 0x1103;
constexpr std::int16_t PAD_PKCS1_TYPE1 = 0x1104;
constexpr std::int16_t PAD_PKCS1_SHA256 = 0x1105;
constexpr std::int16_t PAD_PKCS1_SHA384 = 0x1106;
constexpr std::int16_t PAD_PKCS1_SHA512 = 0x1107;
constexpr std::int16_t PAD_PKCS1_TYPE2 = 0x2105;  ///< filler: constant 0x80 bytes
constexpr std::int16_t PAD_PKCS5 = 0x2107;        ///< trailer to a multiple of 8
constexpr std::int16_t PAD_PKCS7 = 0x2108;        ///< trailer to a multiple of 16

/// Block modes: rewrites buf (dataLen bytes of data, room for blockLen) into
/// the blockLen-byte block, reversed. Trailer modes: appends the trailer
/// (room for dataLen + 8 or + 16 bytes). The last two arguments are unused.
/// \return 0, or -1 with buf untouched for an unknown mode, a null buffer, a
///         negative length or data that does not fit the block with at least
///         eight filler bytes.
int Tk_AddPadding(unsigned char* buf, std::int16_t dataLen, std::int16_t blockLen,
                  std::int16_t mode, const void* reserved, std::int16_t reservedValue);

/// Checks a reversed block of blockLen bytes and moves its payload (in
/// big-endian block order) to the start of buf, setting *outLen.
/// \return 0, or -1 with buf and *outLen untouched for a malformed block, a
///         block shorter than 11 bytes, an unsupported mode or no storage.
int Tk_DelPadding(unsigned char* buf, std::int16_t blockLen, std::int16_t* outLen,
                  std::int16_t mode);

/// Reverses len bytes in place (nothing for null or len <= 0).
void Tk_ByteRev(unsigned char* buf, int len);
