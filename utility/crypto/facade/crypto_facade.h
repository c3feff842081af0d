// SPDX-License-Identifier: Apache-2.0
// Utility layer: one-call software ciphers, digests, random bytes and the
// RSA public operation on byte strings. Built on mbed TLS (triple DES, AES,
// MD5, SHA-1/2, RSA, CTR-DRBG) and on our own SM3 and SM4. No function
// pads; CBC starts a fresh chain from a copy of the caller's IV each call.
#pragma once

#include "utility/bytes/ByteArray.h"
#include "utility/bytes/ByteArrayBuffer.h"

/// Operation selector of the cipher functions.
enum SYMM_OP_TYPE {
    SYMM_ECB_ENCRYPT = 1,
    SYMM_ECB_DECRYPT = 2,
    SYMM_CBC_ENCRYPT = 3,
    SYMM_CBC_DECRYPT = 4,
};

// Ciphers: 0, or -1 (out untouched) for an unknown operation, a length that
// is not whole blocks, a wrong key length or, for CBC, a wrong IV length.

/// Triple DES on the first len bytes of in (len a multiple of 8); a 16-byte
/// key is two-key, a 24-byte key three-key; 8-byte IV.
int CalcDes3(ByteArray& out, SYMM_OP_TYPE op, const ByteArray& in, unsigned int len,
             const ByteArray& key, const ByteArray& iv);
/// AES with a 16, 24 or 32-byte key on all of in; 16-byte IV.
int CalcAES(ByteArray& out, SYMM_OP_TYPE op, const ByteArray& in, const ByteArray& key,
            const ByteArray& iv);
/// SM4 with a 16-byte key on all of in; 16-byte IV. -2 (out untouched)
/// when the result does not fit out's capacity.
int CalcSM4(ByteArrayBuffer& out, SYMM_OP_TYPE op, const ByteArray& in, const ByteArray& key,
            const ByteArray& iv);

/// MD5 of the first len bytes of in; -1 when in is shorter than len.
int CalcMd5(ByteArray& out, const ByteArray& in, unsigned int len);
// Digests of all of in: 0; -1 for an empty input; -2 (out untouched) when
// out's capacity is below the digest length.
int CalcSha1(ByteArrayBuffer& out, const ByteArray& in);
int CalcSha256(ByteArrayBuffer& out, const ByteArray& in);
int CalcSha384(ByteArrayBuffer& out, const ByteArray& in);
int CalcSha512(ByteArrayBuffer& out, const ByteArray& in);
int CalcSM3(ByteArrayBuffer& out, const ByteArray& in);

/// n random bytes from a freshly seeded CTR-DRBG into out (cleared first).
/// 0; -1 for n < 1; -2 when out's capacity is below n; -3 when the entropy
/// source or the generator fails. On failure out is untouched.
int GenRandomByLength(int n, ByteArrayBuffer& out);

/// Raw RSA public operation with exponent 65537 on little-endian numbers.
/// 0 with the modulus-length result in out (little-endian); -1 when the
/// modulus is not 128 or 256 bytes; -2 when data is not as long as the
/// modulus; -3 when the key check refuses the modulus; otherwise the crypto
/// library's (negative) error code, out untouched (e.g. data not below it).
int RSAPublicKeyEncrypt(const ByteArray& modulus, const ByteArray& data, ByteArray& out);
