// SPDX-License-Identifier: Apache-2.0
// Utility layer: RSA with keys the caller holds (big-endian byte strings),
// on the crypto library's RSA with a CTR-DRBG freshly seeded from its
// entropy collector: key generation, the raw public and private operations
// and PKCS#1 v1.5 encryption. For callers that must not see its headers.
#pragma once

#include "utility/bytes/ByteArray.h"

/// An RSA key, every part a big-endian number without leading zero bytes
/// (as the library writes them); the private parts are empty for a public key.
struct RsaExtKey {
    ByteArray n, e, d, p, q, dp, dq, qp;
};

// Results of the functions below.
constexpr int RSA_EXT_OK = 0;
constexpr int RSA_EXT_ERR_RANDOM = -1;  ///< the generator could not be seeded
constexpr int RSA_EXT_ERR_KEY = -2;     ///< the key parts do not make a key
constexpr int RSA_EXT_ERR_CALC = -3;    ///< the operation failed (e.g. input not below n)

/// Generates a key of bits bits with exponent 65537.
int RsaExtGenerate(unsigned int bits, RsaExtKey& key);
/// The byte length of the modulus n (leading zero bytes not counted).
unsigned int RsaExtModulusLength(const ByteArray& n);
/// out := in ^ e mod n, as many bytes as n has; in must be that long.
int RsaExtPublic(const RsaExtKey& key, const ByteArray& in, ByteArray& out);
/// out := in ^ d mod n with the CRT parts; in as long as n.
int RsaExtPrivate(const RsaExtKey& key, const ByteArray& in, ByteArray& out);
/// PKCS#1 v1.5 encryption (block type 2, random non-zero padding) of
/// message under (n, e); out as long as n.
int RsaExtPkcs1Encrypt(const RsaExtKey& key, const ByteArray& message, ByteArray& out);
