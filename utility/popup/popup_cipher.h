// SPDX-License-Identifier: Apache-2.0
// Utility layer, pop-up channel: the message cipher. Every message in either
// direction is padded (k bytes of value k, 1 <= k <= 16) and encrypted with
// SM4-ECB under the FIFO key. Depends on the utility SM4 routines only, so
// the pop-up program can share it.
#pragma once

/// Copies the 16-byte FIFO key into key. Returns 0 (-1 for a null pointer).
int GetSM4Key(unsigned char* key);

/// Pads and encrypts len bytes of in into out, which must hold len + 16
/// bytes; *outLen receives the ciphertext length.
/// \return 0, or -1 (nothing written) for a null pointer or a length outside
///         0..4095 (the ciphertext must fit the 4096-byte cipher buffers).
int msg_Encrypt(unsigned char* out, int* outLen, const unsigned char* in, int len);

/// Decrypts len bytes of in into out, which must hold len bytes, and drops
/// the padding; *outLen receives the plain length.
/// \return 0, or -1 (out wiped, *outLen 0) for a null pointer, a length that
///         is not a positive multiple of 16, or a last plain byte of 0 or
///         above 16.
int msg_Decrypt(const unsigned char* in, int len, unsigned char* out, int* outLen);
