// SPDX-License-Identifier: Apache-2.0
// Test helper: X.509 certificates made by OpenSSL for the manager tool's
// list, with a chosen subject CN, issuer O, validity and DER size.
#pragma once

#include <string>
#include <vector>

namespace admintest {

struct CertSpec {
    std::string cn = "Holder";   ///< empty: the subject has no CN
    std::string org = "Issuer";  ///< issuer O
    std::string notBefore = "20240305000000Z";
    std::string notAfter = "20290106000000Z";
    std::size_t size = 0;        ///< exact DER size wanted; 0: as it comes
};

/// A self-issued RSA certificate; empty on failure.
std::vector<unsigned char> makeCert(const CertSpec& spec);

}  // namespace admintest
