// SPDX-License-Identifier: Apache-2.0
// Utility layer: reader of DER X.509 certificates (version 2 or 3) for
// display and for building attribute values. It checks structure only: no
// signature is verified and extensions are ignored.
#pragma once

#include "utility/asn1/Asn1Item.h"
#include "utility/x509/AlgorithmIdentifier.h"
#include "utility/x509/DateTime.h"
#include "utility/x509/DistinguishName.h"
#include "utility/x509/X509ParseError.h"

class TBSCertificate {
public:
    bool parse(const CAsn1ItemBase& item);
    /// Reads the [0] version field: content 02 01 v, version v + 1.
    bool parseVersion(const CAsn1ItemBase& item);

    unsigned int version = 0;
    Asn1Integer serialNumber;
    AlgorithmIdentifier signature;
    DistinguishName issuer;
    ValidateTime validity;
    DistinguishName subject;
    SubjectPublicKeyInfo subjectPublicKeyInfo;
    CAsn1ItemBase item;
    X509ParseError error;
};

class CX509Certificate {
public:
    CX509Certificate();

    /// Each load first forgets any certificate held before.
    bool loadFromData(const ByteArray& der);
    bool loadFromData(const unsigned char* der, unsigned int n);
    bool loadFromFile(const char* path);
    /// Parses the stored bytes; bytes after the certificate are ignored.
    bool parse();

    /// DER size of the certificate; defined after a successful parse.
    unsigned int length() const { return length_; }
    unsigned int version() const { return tbs_.version; }
    Asn1Integer getSerialNumber() const { return tbs_.serialNumber; }
    ByteArray serialNumberByteArray() const { return tbs_.serialNumber.getValue(); }
    /// The serial number's content octets in place; valid until the next
    /// load or the certificate's destruction.
    const unsigned char* serialNumber() const { return tbs_.serialNumber.contentData(); }
    DistinguishName issuer() const { return tbs_.issuer; }
    DistinguishName subject() const { return tbs_.subject; }
    ValidateTime validate() const { return tbs_.validity; }
    SubjectPublicKeyInfo publicKeyInfo() const { return tbs_.subjectPublicKeyInfo; }
    /// OID content octets of the outer signature algorithm.
    ByteArray signatureAlgorithm() const { return signatureAlgorithm_.getAlgorithmOID(); }
    /// Content of the signature BIT STRING (unused-bits octet first).
    ByteArray signatureValue() const { return signatureValue_.getValue(); }
    const char* errorMsg() const { return error_.getErrorMsg(); }
    const X509ParseError& error() const { return error_; }

private:
    void reset();

    ByteArray der_;
    unsigned int length_;
    TBSCertificate tbs_;
    AlgorithmIdentifier signatureAlgorithm_;
    Asn1BitString signatureValue_;
    X509ParseError error_;
};

/// Loads a certificate from n bytes; its DER size, or 0 when it does not load.
unsigned int parseCert(CX509Certificate& cert, const unsigned char* der, int n);

/// The value of one PKCS#11 certificate attribute (start or end date,
/// subject, issuer, serial number, or the vendor public key attribute).
bool BuildCertTLV(ByteArray& out, int type, const CX509Certificate& cert);
