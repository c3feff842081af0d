// SPDX-License-Identifier: Apache-2.0
// Utility layer: the RSA functions the rest of the system calls. They speak
// little-endian byte strings (least significant byte first), the order in
// which RSA numbers travel to tokens and to the pop-up program, and answer
// with the numeric result codes below. The RSA engine underneath works
// big-endian.
#pragma once

#include "utility/crypto/rsa/rsa_keys.h"

constexpr int RSALIB_ERR_KEY_PART = 1028;   ///< a key part pointer is missing
constexpr int RSALIB_ERR_CALC = 1029;       ///< the calculation failed
constexpr int RSALIB_ERR_LENGTH = 1030;     ///< input length or output capacity wrong
constexpr int RSALIB_ERR_BITS = 1031;       ///< modulus length not supported
constexpr int RSALIB_ERR_NULL = 1038;       ///< key, input or length pointer missing
constexpr int RSALIB_ERR_NO_MEMORY = 1039;  ///< no storage for the byte-order copies

/// Generates an RSA-1024 key pair with exponent 65537 into the caller's
/// parts, big-endian (spareComponent untouched). 0; RSALIB_ERR_NULL or
/// RSALIB_ERR_KEY_PART for missing pointers; RSALIB_ERR_CALC when generation
/// failed, with every part zeroed.
int RSA_GenerateKey(RSAPrivateKey* priv, RSAPublicKey* pub);

/// Private operation of an RSA-1024 key (parts big-endian) on exactly 128
/// little-endian bytes. out null: *outLen := 128 (size query). On success
/// out receives 128 little-endian bytes and *outLen is 128.
int RSA_PrivateKeyCalcForPin(const RSAPrivateKey* key, const unsigned char* in,
                             unsigned int inLen, unsigned char* out, unsigned int* outLen);

/// Public operation on exactly bits/8 little-endian bytes with a
/// little-endian modulus and exponent. out null: *outLen := bits/8.
/// bits must be a multiple of 32 from 32 to 2048.
int RSA_PublicKeyCalc(const RSA_PUBLIC_PARAM* key, const unsigned char* in, unsigned int inLen,
                      unsigned char* out, unsigned int* outLen);
