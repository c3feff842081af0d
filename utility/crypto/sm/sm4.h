// SPDX-License-Identifier: Apache-2.0
// Utility layer: the SM4 block cipher (GB/T 32907) in ECB and CBC mode.
// Plain functions over a caller-owned key schedule; no dependencies. Used by
// the pop-up channel, the software SM4 key object and the cipher facade.
#pragma once

#include <cstdint>

/// SM4 key schedule. Filled by sm4_setkey_enc / sm4_setkey_dec.
struct SM4_CTX {
    int32_t mode;             ///< set to 1 by both key set-ups; not read
    uint64_t roundKeys[32];   ///< one 32-bit round key in the low half of each
};

/// Mode value asking sm4_crypt_cbc to encrypt (any other value decrypts).
constexpr int SM4_ENCRYPT = 1;
constexpr int SM4_DECRYPT = 0;

/// Encryption round keys for a 16-byte key.
void sm4_setkey_enc(SM4_CTX* ctx, const unsigned char key[16]);
/// Decryption round keys: the encryption keys in reverse order.
void sm4_setkey_dec(SM4_CTX* ctx, const unsigned char key[16]);

/// Processes length bytes in 16-byte blocks; the key schedule decides the
/// direction, mode is ignored. in and out may be the same buffer.
/// \return 0, or -1 (nothing written) when ctx/in/out is null with a
///         non-zero length, or length is negative or not a multiple of 16.
int sm4_crypt_ecb(SM4_CTX* ctx, int mode, int length, const unsigned char* in,
                  unsigned char* out);

/// CBC over length bytes. mode SM4_ENCRYPT encrypts, anything else decrypts
/// (the schedule must match). iv is read and then replaced by the last
/// ciphertext block, so consecutive calls continue one chain. in and out may
/// be the same buffer.
/// \return 0, or -1 (nothing written, iv unchanged) on the same bad input as
///         sm4_crypt_ecb or a null iv.
int sm4_crypt_cbc(SM4_CTX* ctx, int mode, int length, unsigned char iv[16],
                  const unsigned char* in, unsigned char* out);

// Building blocks of the cipher (reference forms; the block functions above
// use tables derived from them).

/// One S-box lookup.
unsigned char sm4Sbox(unsigned char in);
/// Round transform T: S-box on each byte, then the linear map L.
uint32_t sm4Lt(uint32_t in);
/// One round: x0 ^ T(x1 ^ x2 ^ x3 ^ rk).
uint32_t sm4F(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t rk);
/// Key-schedule transform T' (S-box, then L').
uint32_t sm4CalciRK(uint32_t in);
/// The 32 encryption round keys of a 16-byte key.
void sm4_setkey(uint64_t roundKeys[32], const unsigned char key[16]);
/// One 16-byte block: 32 rounds and the final reversal.
void sm4_one_round(const uint64_t roundKeys[32], const unsigned char in[16],
                   unsigned char out[16]);
