// SPDX-License-Identifier: Apache-2.0
// SKF objects: RSA with keys the caller holds: software key generation and
// the raw public and private operations.
#include <cstring>

#include "skf/objects/CDeviceObj.h"
#include "skf/objects/SkfBlobs.h"
#include "skf/objects/SkfCommon.h"
#include "utility/crypto/facade/rsa_ext.h"
#include "utility/secure/secure_wipe.h"

using namespace skfobj;

namespace {

// Writes a big-endian number right-aligned into its field; false when it
// does not fit.
bool putRight(BYTE* field, unsigned int size, const ByteArray& number)
{
    // Copies the trailing length bytes of number, with length taken from RsaExtModulusLength, and
    // zeroes the bytes before them; example: 3 bytes in an 8-byte field land at offsets 5 to 7.
    const unsigned int length = RsaExtModulusLength(number);
    if (length > size) return false;
    std::memset(field, 0, size);
    std::memcpy(field + size - length, number.data() + number.length() - length, length);
    return true;
}

// Only SGD_RSA blobs of 1024 or 2048 bits are accepted.
bool validFrame(ULONG algId, ULONG bits) { return algId == SGD_RSA && (bits == 1024 || bits == 2048); }

// The output of either raw operation is BitLen/8 bytes (128 for 1024, 256 for 2048); unlike
// copyOut, a short buffer leaves *outLen unchanged.
ULONG sizeRule(ULONG bits, unsigned char* out, unsigned int* outLen)
{
    if (out == nullptr) {
        *outLen = bits / 8;
        return SAR_OK;
    }
    return *outLen < bits / 8 ? SAR_BUFFER_TOO_SMALL : SAR_OK;
}

ULONG finishOperation(int rc, const ByteArray& result, unsigned char* out, unsigned int* outLen)
{
    // Random-source and key errors map to SAR_FAIL; any other nonzero code maps to SAR_RSADECERR.
    if (rc == RSA_EXT_ERR_RANDOM || rc == RSA_EXT_ERR_KEY) return SAR_FAIL;
    if (rc != RSA_EXT_OK) return SAR_RSADECERR;
    // Relies on result fitting in the BitLen/8 bytes that sizeRule made room for.
    std::memcpy(out, result.data(), result.length());
    *outLen = result.length();
    return SAR_OK;
}

}  // namespace

ULONG CDeviceObj::genExtRSAKey(unsigned int bits, RSAPRIVATEKEYBLOB* blob)
{
    if (bits != 1024 && bits != 2048) return SAR_INVALIDPARAMERR;
    RsaExtKey key;
    if (RsaExtGenerate(bits, key) != RSA_EXT_OK) return SAR_FAIL;
    RSAPRIVATEKEYBLOB out;
    // Zeroing first leaves every field's leading bytes zero, which is the right-aligned placement
    // rsaBlobModulus accepts.
    std::memset(&out, 0, sizeof out);
    out.AlgID = SGD_RSA;
    out.BitLen = bits;
    // The && chain stops at the first number that does not fit its field.
    const bool ok = putRight(out.Modulus, sizeof out.Modulus, key.n) &&
                    putRight(out.PublicExponent, sizeof out.PublicExponent, key.e) &&
                    putRight(out.PrivateExponent, sizeof out.PrivateExponent, key.d) &&
                    putRight(out.Prime1, sizeof out.Prime1, key.p) &&
                    putRight(out.Prime2, sizeof out.Prime2, key.q) &&
                    putRight(out.Prime1Exponent, sizeof out.Prime1Exponent, key.dp) &&
                    putRight(out.Prime2Exponent, sizeof out.Prime2Exponent, key.dq) &&
                    putRight(out.Coefficient, sizeof out.Coefficient, key.qp);
    // The caller's blob is written only when all eight numbers fit; otherwise it is left
    // unchanged.
    if (ok) std::memcpy(blob, &out, sizeof out);
    // The local copy holding the private numbers is wiped on both paths.
    tok::secure_wipe(&out, sizeof out);
    return ok ? SAR_OK : SAR_FAIL;
}

ULONG CDeviceObj::extRSAPubKeyOperation(RSAPUBLICKEYBLOB* pub, unsigned char* in,
                                        unsigned int inLen, unsigned char* out,
                                        unsigned int* outLen)
{
    if (!validFrame(pub->AlgID, pub->BitLen)) return SAR_INDATAERR;
    const ULONG size = sizeRule(pub->BitLen, out, outLen);
    // A null out returns here with *outLen set to BitLen/8 and nothing computed.
    if (out == nullptr || size != SAR_OK) return size;
    RsaExtKey key;
    // The modulus may be right- or left-aligned in a public blob.
    if (!rsaBlobModulus(*pub, key.n)) return SAR_INDATAERR;
    key.e = ByteArray(pub->PublicExponent, MAX_RSA_EXPONENT_LEN);
    // The input must be exactly BitLen/8 bytes; shorter inputs are not padded.
    if (inLen != pub->BitLen / 8) return SAR_INDATAERR;
    ByteArray result;
    const int rc = RsaExtPublic(key, ByteArray(in, inLen), result);
    return finishOperation(rc, result, out, outLen);
}

ULONG CDeviceObj::extRSAPriKeyOperation(RSAPRIVATEKEYBLOB* pri, unsigned char* in,
                                        unsigned int inLen, unsigned char* out,
                                        unsigned int* outLen)
{
    if (!validFrame(pri->AlgID, pri->BitLen)) return SAR_INDATAERR;
    const ULONG size = sizeRule(pri->BitLen, out, outLen);
    if (out == nullptr || size != SAR_OK) return size;
    RsaExtKey key;
    key.n = ByteArray(pri->Modulus, sizeof pri->Modulus);
    // Private blobs are written right-aligned; a modulus longer than BitLen
    // (a left-aligned number) is refused.
    if (RsaExtModulusLength(key.n) != pri->BitLen / 8 || inLen != pri->BitLen / 8)
        return SAR_INDATAERR;
    // Only n, e, d, p and q go into the key; the blob's CRT exponents and coefficient are not
    // read.
    key.e = ByteArray(pri->PublicExponent, sizeof pri->PublicExponent);
    key.d = ByteArray(pri->PrivateExponent, sizeof pri->PrivateExponent);
    key.p = ByteArray(pri->Prime1, sizeof pri->Prime1);
    key.q = ByteArray(pri->Prime2, sizeof pri->Prime2);
    ByteArray result;
    const int rc = RsaExtPrivate(key, ByteArray(in, inLen), result);
    return finishOperation(rc, result, out, outLen);
}
