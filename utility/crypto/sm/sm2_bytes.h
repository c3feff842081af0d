// SPDX-License-Identifier: Apache-2.0
// Utility layer: SM2 on plain byte strings for callers that must not see the
// elliptic-curve library: signature check of a message with a 65-byte
// uncompressed public key and r || s, and encryption under such a key.
#pragma once

#include <cstddef>

#include "utility/bytes/ByteArray.h"

/// The default user identity of SM2 signatures (16 bytes).
constexpr char SM2_DEFAULT_USER_ID[] = "1234567812345678";
constexpr unsigned int SM2_DEFAULT_USER_ID_LENGTH = 16;

/// Checks the signature r || s (32 bytes each) of message under the public
/// key 04 || X || Y, with e = SM3(Z || message) and Z over id. 0 when the
/// signature is valid; -1 for a null pointer or a key that is no point of
/// the curve; -2 for a signature that does not verify.
int SM2_VerifyMessage(const unsigned char pub[65], const unsigned char* id, unsigned int idLength,
                      const unsigned char* message, std::size_t length,
                      const unsigned char rs[64]);

/// Encrypts length (> 0) bytes under the public key 04 || X || Y, drawing k
/// from a freshly seeded CTR-DRBG. out := C1 (65) || C2 (length) || C3 (32).
/// 0; -1 for bad input or a key that is no point of the curve; -2 when the
/// random generator cannot be seeded; -3 when the encryption fails.
int SM2_EncryptMessage(const unsigned char pub[65], const unsigned char* message,
                       std::size_t length, ByteArray& out);
