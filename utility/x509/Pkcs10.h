// SPDX-License-Identifier: Apache-2.0
// Utility layer: PKCS#10 certification requests, read and made.
#pragma once

#include "utility/asn1/Asn1Item.h"
#include "utility/x509/AlgorithmIdentifier.h"
#include "utility/x509/DistinguishName.h"

namespace PKCS10 {

class CertificationRequestInfo {
public:
    CertificationRequestInfo();

    /// False above 3.
    bool setVersion(unsigned int version);
    /// The version INTEGER's one-byte value (0 when it is not one byte).
    unsigned int getVersion() const;
    bool setSuject(const DistinguishName& subject);
    DistinguishName getSubject() const { return subject_; }
    /// False when the key bits or the algorithm OID are empty.
    bool setPublicKeyInfo(const SubjectPublicKeyInfo& info);
    SubjectPublicKeyInfo getPublicKeyInfo() const { return subjectPKInfo_; }
    /// Appends one Attribute's DER to the request's attributes.
    bool addAttributes(const CAsn1ItemBase& attribute);
    CAsn1ItemBase getAttributes() const { return attributes_; }

    bool parse(const CAsn1ItemBase& item);
    /// SEQUENCE { version, subject, subjectPKInfo, [0] attributes }.
    ByteArray make() const;

private:
    Asn1Integer version_;
    DistinguishName subject_;
    SubjectPublicKeyInfo subjectPKInfo_;
    CAsn1ItemBase attributes_;
};

class CertificationRequest {
public:
    bool parse(const CAsn1ItemBase& item);
    ByteArray make() const;
    /// A request over info signed with algo; empty for an algorithm outside
    /// the table. SM2 is written as SM2-with-SM3 with absent parameters,
    /// the others with NULL parameters.
    static ByteArray make(const CertificationRequestInfo& info, SignatureAlgo algo,
                          const ByteArray& signature);

    CertificationRequestInfo getCertificationRequestInfo() const { return info_; }
    AlgorithmIdentifier getSignatureAlgorithm() const { return signatureAlgorithm_; }
    Asn1BitString getSignature() const { return signature_; }

private:
    CertificationRequestInfo info_;
    AlgorithmIdentifier signatureAlgorithm_;
    Asn1BitString signature_;
};

}  // namespace PKCS10
