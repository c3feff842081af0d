// SPDX-License-Identifier: Apache-2.0
// SKF objects: reading numbers and points out of the SKF key blobs.
#pragma once

#include "skf_types.h"
#include "utility/bytes/ByteArray.h"

namespace skfobj {

/// The BitLen/8-byte big-endian modulus of an RSA public-key blob, from
/// either placement this library writes: right-aligned (key generation) or
/// left-aligned (public-key export). False when BitLen is not 1024 or 2048
/// or the field holds bytes outside both placements.
bool rsaBlobModulus(const RSAPUBLICKEYBLOB& blob, ByteArray& modulus);
/// 04 || X || Y from the last 32 bytes of each coordinate field.
void eccBlobPoint(const ECCPUBLICKEYBLOB& blob, unsigned char point[65]);

}  // namespace skfobj
