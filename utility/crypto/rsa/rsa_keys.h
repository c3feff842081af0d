// SPDX-License-Identifier: Apache-2.0
// Utility layer, RSA engine: the key records the engine reads and writes.
// Every part is a caller-owned big-endian byte string; the records only
// point at them.
#pragma once

#include <cstdint>

/// Key generation parameters: modulus bits (a multiple of 64, at most 2048)
/// and the public exponent (non-zero: 65537, zero: 3).
struct R_RSA_PROTO_KEY {
    std::uint16_t bits;
    std::int32_t useExponent65537;
};

/// Private key parts. Lengths for an n-bit modulus: privateExponent and
/// spareComponent n/8 bytes; the primes, CRT exponents and coefficient n/16.
/// spareComponent is never read or written by the engine.
struct RSAPrivateKey {
    unsigned char* privateExponent;
    unsigned char* spareComponent;
    unsigned char* prime1;       ///< p, the larger prime
    unsigned char* prime2;       ///< q
    unsigned char* exponent1;    ///< d mod (p - 1)
    unsigned char* exponent2;    ///< d mod (q - 1)
    unsigned char* coefficient;  ///< q^-1 mod p
};

/// Public key parts: a 4-byte exponent and an n/8-byte modulus.
struct RSAPublicKey {
    unsigned char* exponent;
    unsigned char* modulus;
};

/// Key of RSA_PublicKeyCalc; unlike the records above its numbers are
/// little-endian (least significant byte first).
struct RSA_PUBLIC_PARAM {
    std::uint32_t bits;
    const unsigned char* modulus;   ///< bits/8 bytes, little-endian
    const unsigned char* exponent;  ///< 4 bytes, little-endian 32-bit value
};
