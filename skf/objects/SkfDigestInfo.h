// SPDX-License-Identifier: Apache-2.0
// SKF objects: the DER DigestInfo prefixes of PKCS#1 v1.5 signatures
// (MD5, SHA-1, SHA-256, SHA-384, SHA-512) with their token algorithm types
// and SGD digest identifiers.
#pragma once

#include <cstddef>

namespace skfobj {

struct DigestInfoPrefix {
    const unsigned char* prefix;
    unsigned int prefixLength;
    unsigned int hashLength;
    int tokenAlg;          ///< token algorithm type (48 MD5 .. 52 SHA-512)
    unsigned int sgdAlg;   ///< digest identifier of SKF_DigestInit (32 MD5, 2, 4, 8, 16)
};

/// The five prefixes; count is set to their number.
const DigestInfoPrefix* digestInfoPrefixes(std::size_t& count);

}  // namespace skfobj
