// SPDX-License-Identifier: Apache-2.0
// Utility layer: the SM2 user-identity digest Z and message digest e over
// the recommended 256-bit curve, on plain byte strings (no big numbers).
#pragma once

/// Longest user identity: its bit length must fit the 16-bit ENTL field.
constexpr unsigned int SM2_MAX_ID_LENGTH = 8191;

/// Z = SM3(ENTL || id || a || b || xG || yG || xA || yA).
/// \return 0, or -1 (Z untouched) when a pointer is null or idLength
///         exceeds SM2_MAX_ID_LENGTH.
int SM2_Get_Z(const unsigned char* id, unsigned short idLength, const unsigned char xA[32],
              const unsigned char yA[32], unsigned char Z[32]);

/// e = SM3(Z || message). \return 0, or -1 (e untouched) on a null pointer.
int SM2_Get_E(const unsigned char Z[32], const unsigned char* message, unsigned int length,
              unsigned char e[32]);
