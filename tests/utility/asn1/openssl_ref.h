// SPDX-License-Identifier: Apache-2.0
// libcrypto as the reference of the PKCS tests, behind plain functions:
// OpenSSL's own PKCS7 type would clash with our PKCS7 namespace in one
// translation unit.
#pragma once

#include <string>

#include "utility/bytes/ByteArray.h"

namespace opensslref {

/// True when sig is a valid RSA PKCS#1 v1.5 SHA-256 signature of msg under
/// the key in spki (DER SubjectPublicKeyInfo).
bool rsaSha256Verifies(const ByteArray& spki, const ByteArray& sig, const std::string& msg);

/// r || s, 32 bytes each, of a DER SEQUENCE { r, s } signature; empty on failure.
ByteArray ecdsaSigToRs(const ByteArray& der);

/// A fresh RSA-2048 key pair.
class RsaSigner {
public:
    RsaSigner();
    ~RsaSigner();
    RsaSigner(const RsaSigner&) = delete;
    RsaSigner& operator=(const RsaSigner&) = delete;
    /// DER SubjectPublicKeyInfo of the key.
    ByteArray spki() const;
    /// RSA PKCS#1 v1.5 SHA-1 signature of data.
    ByteArray signSha1(const ByteArray& data) const;

private:
    void* key_;
};

}  // namespace opensslref
