// SPDX-License-Identifier: Apache-2.0
// Utility layer: AlgorithmIdentifier (an OID with optional parameters) and
// SubjectPublicKeyInfo, with the small table of signature and key
// algorithms the token middleware names.
#pragma once

#include "utility/asn1/Asn1Item.h"

enum SignatureAlgo : int {
    rsaEncryption = 0,
    sha1WithRSAEncryption = 1,
    md2WithRSAEncryption = 2,
    md4WithRSAEncryption = 3,
    md5WithRSAEncryption = 4,
    SM2 = 5,
};

class AlgorithmIdentifier {
public:
    AlgorithmIdentifier();

    /// SEQUENCE { OID, parameters } or SEQUENCE { OID } (absent parameters,
    /// as SM2 and ECDSA signature algorithms are written).
    bool parse(const CAsn1ItemBase& item);
    /// Empty when no algorithm is set; absent parameters stay absent.
    ByteArray make() const;

    void setAlgorithmOID(const ByteArray& oid) { algorithm_ = oid; }
    ByteArray getAlgorithmOID() const { return algorithm_; }
    /// Dotted decimal text of the OID; empty when it cannot be read.
    ByteArray getAlgorithmOIDString() const;
    /// DER of the parameters item; empty when the parameters are absent.
    void setParameters(const ByteArray& der) { parameters_ = der; }
    ByteArray getParameters() const { return parameters_; }

    /// The table's OID becomes the algorithm; false outside the table.
    bool setAlgorithm(SignatureAlgo algo);
    /// OID content octets of a table entry; empty outside the table.
    static ByteArray getSignatureOID(SignatureAlgo algo);

    /// Dotted decimal text of OID content octets.
    static ByteArray oidToString(const ByteArray& oid);

private:
    ByteArray algorithm_;   // OID content octets
    ByteArray parameters_;  // DER of the parameters; 05 00 by default
};

class SubjectPublicKeyInfo {
public:
    bool parse(const CAsn1ItemBase& item);
    /// Empty when either part makes empty.
    ByteArray make() const;

    /// The key becomes the DER of SEQUENCE { INTEGER modulus, INTEGER 65537 }.
    void setPublicKey(const ByteArray& modulus);
    void setPublicKey(const Asn1BitString& key) { subjectPublicKey_ = key; }
    /// The BIT STRING; after parse its content keeps the unused-bits octet.
    Asn1BitString getPublicKey() const { return subjectPublicKey_; }
    void setAlgorithmIdentifier(const AlgorithmIdentifier& a) { algorithm_ = a; }
    AlgorithmIdentifier getAlgorithmIdentifier() const { return algorithm_; }

private:
    AlgorithmIdentifier algorithm_;
    Asn1BitString subjectPublicKey_;
};
