// SPDX-License-Identifier: Apache-2.0
// Token layer, PIN protection: block-padding routines of the token library
// (PKCS#5, ISO/IEC 9797-1 method 2, little-endian PKCS#1 v1.5 blocks for the
// card's RSA operations). Static routines, no state; they call the utility
// layer's random generator only.
#pragma once

#include "utility/bytes/ByteArray.h"

class Padding {
public:
    /// data followed by p bytes of value p, p = n - (length mod n) (a whole
    /// block when aligned). n outside 1..255: an unchanged copy.
    static ByteArray doPKCS5Padding(const ByteArray& data, int n);
    /// Checks and cuts PKCS#5 padding: length a multiple of n, last byte p in
    /// 1..n, the last p bytes all p. False (data unchanged) otherwise.
    static bool removePKCS5Padding(ByteArray& data, int n);

    /// 0x80, then zero bytes up to a multiple of n. n outside 1..255: copy.
    static ByteArray doPBOCPadding(const ByteArray& data, int n);
    /// Removes the trailing zeros and the 0x80 before them; the length must
    /// be a non-zero multiple of n. False (data unchanged) otherwise.
    static bool removePBOCPadding(ByteArray& data, int n);

    /// PKCS#1 v1.5 type-2 block for the card's public-key encryption:
    /// 00 02 PS 00 data with random non-zero PS, reversed (least significant
    /// byte first). k 128 or 256; data 1..k-11 bytes.
    static bool paddingForRsaPubKeyEnc(const ByteArray& data, int k, ByteArray& out);
    /// Opens a decrypted little-endian block of k bytes: reversed it must
    /// read 00 02, at least 8 non-zero filler bytes, 00, then the message.
    static bool removePaddingForRsaPrvKeyDec(const ByteArray& block, int k, ByteArray& out);
    /// PKCS#1 v1.5 type-1 block 00 01 FF.. 00 DigestInfo digest, reversed.
    /// hashType 48 MD5, 49 SHA-1, 50 SHA-256, 51 SHA-384, 52 SHA-512, or 55
    /// (no DigestInfo); the digest length must match; k 128 or 256.
    static bool paddingForRsaSignature(const ByteArray& digest, int hashType, int k,
                                       ByteArray& out);
};
