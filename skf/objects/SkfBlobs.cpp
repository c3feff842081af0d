// SPDX-License-Identifier: Apache-2.0
// SKF objects: numbers and points out of the SKF key blobs.
#include "skf/objects/SkfBlobs.h"

#include <cstring>

namespace skfobj {

namespace {

bool allZero(const unsigned char* p, unsigned int n)
{
    for (unsigned int i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

}  // namespace

bool rsaBlobModulus(const RSAPUBLICKEYBLOB& blob, ByteArray& modulus)
{
    if (blob.BitLen != 1024 && blob.BitLen != 2048) return false;
    const unsigned int n = blob.BitLen / 8;
    const unsigned int spare = MAX_RSA_MODULUS_LEN - n;
    if (allZero(blob.Modulus, spare))
        modulus = ByteArray(blob.Modulus + spare, n);  // right-aligned (or full field)
    else if (allZero(blob.Modulus + n, spare))
        modulus = ByteArray(blob.Modulus, n);  // left-aligned
    else
        return false;
    return true;
}

void eccBlobPoint(const ECCPUBLICKEYBLOB& blob, unsigned char point[65])
{
    point[0] = 0x04;
    std::memcpy(point + 1, blob.XCoordinate + 32, 32);
    std::memcpy(point + 33, blob.YCoordinate + 32, 32);
}

}  // namespace skfobj
