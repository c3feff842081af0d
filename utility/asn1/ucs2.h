// SPDX-License-Identifier: Apache-2.0
// Utility layer: conversions between UCS-2 big-endian (the content of an
// ASN.1 BMPString) and UTF-8, done directly so they do not depend on the
// process locale.
#pragma once

#include "utility/bytes/ByteArray.h"

namespace tok {

/// False (out cleared) for an odd length or a surrogate code unit.
bool ucs2beToUtf8(const ByteArray& in, ByteArray& out);
/// False (out cleared) for malformed UTF-8 or a character beyond U+FFFF.
bool utf8ToUcs2be(const ByteArray& in, ByteArray& out);

}  // namespace tok
