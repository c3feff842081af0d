// SPDX-License-Identifier: Apache-2.0
// Utility layer: readers (and for ContentInfo a writer) of the PKCS#7
// content types, walked by position on the DER item model.
#pragma once

#include "utility/asn1/Asn1Item.h"
#include "utility/asn1/Asn1ItemContainer.h"
#include "utility/x509/AlgorithmIdentifier.h"
#include "utility/x509/DistinguishName.h"

namespace PKCS7 {

using contentType = unsigned char;

enum : contentType {
    NONE = 0,
    DATA = 1,
    SIGNED = 2,
    ENVELOPED = 3,
    SIGNED_AND_ENVELOPED = 4,
    DIGEST = 5,
    ENCRYPTED = 6,
};

/// 1.2.840.113549.1.7 and the full content type identifiers.
extern const unsigned char OID_PKCS7[8];
extern const unsigned char OID_PKCS7_DATA[9];
extern const unsigned char OID_PKCS7_SIGNED[9];
extern const unsigned char OID_PKCS7_ENVELOPED[9];
extern const unsigned char OID_PKCS7_SIGNED_AND_ENVELOPED[9];
extern const unsigned char OID_PKCS7_DIGEST[9];
extern const unsigned char OID_PKCS7_ENCRYPTED[9];

enum pkcs7_version_number : int {
    PKCS7_VERSION_0 = 0,
    PKCS7_VERSION_1 = 1,
    PKCS7_VERSION_2 = 2,
    PKCS7_VERSION_3 = 3,
    PKCS7_VERSION_4 = 4,
    PKCS7_VERSION_5 = 5,
};

class ContentInfo {
public:
    ContentInfo();
    explicit ContentInfo(contentType type);
    virtual ~ContentInfo();

    /// SEQUENCE { OID, [0] content }; [0] left out for an empty content;
    /// empty when no type is set.
    virtual ByteArray make() const;
    /// Needs exactly the type OID and a [0]..[3] wrapper.
    virtual bool parse(const CAsn1ItemBase& item);

    bool setContentType(contentType type);
    /// Accepts only 1.2.840.113549.1.7.1 to .6.
    bool setContentTypeOID(const ByteArray& oid);
    contentType getContentType() const { return type_; }
    ByteArray getContentTypeOID() const { return typeOid_; }
    /// The bytes inside the [0] field.
    void setContent(const ByteArray& content) { content_ = content; }
    ByteArray getContent() const { return content_; }

protected:
    contentType type_;
    ByteArray typeOid_;
    ByteArray content_;
};

class Data : public ContentInfo {
public:
    Data();
    bool parse(const CAsn1ItemBase& item) override;
};

struct IssuerAndSerialNumber {
    DistinguishName issuer;
    ByteArray serialNumber;  // INTEGER content octets
};

class SignerInfo {
public:
    SignerInfo();
    virtual ~SignerInfo() = default;
    SignerInfo(const SignerInfo&) = default;
    SignerInfo& operator=(const SignerInfo&) = default;
    virtual ByteArray make() const;
    /// Refuses authenticated attributes. For SM3 digests the signature is
    /// kept as r || s, each left-padded to 32 bytes.
    virtual bool parse(const CAsn1ItemBase& item);

    int getVersion() const { return version_; }
    IssuerAndSerialNumber getIssuerAndSerialNumber() const { return issuerAndSerial_; }
    AlgorithmIdentifier getDigestAlgorithmIdentifier() const { return digestAlgorithm_; }
    AlgorithmIdentifier getDigestEncryptionAlgorithm() const { return encryptionAlgorithm_; }
    ByteArray getEncyptDigestData() const { return encryptedDigest_.getValue(); }

private:
    bool parseSm2Signature(const CAsn1ItemBase& item);

    int version_;
    IssuerAndSerialNumber issuerAndSerial_;
    AlgorithmIdentifier digestAlgorithm_;
    AlgorithmIdentifier encryptionAlgorithm_;
    CAsn1ItemBase authenticatedAttributes_;
    Asn1OctetString encryptedDigest_;
    CAsn1ItemBase unauthenticatedAttributes_;
};

class SignedData : public ContentInfo {
public:
    SignedData();
    /// No writer: always empty.
    ByteArray make() const override;
    bool parse(const CAsn1ItemBase& item) override;

    int getVersion() const { return version_; }
    void setVersion(pkcs7_version_number v) { version_ = v; }
    unsigned int getDigestAlgorithmIdentifierCount() const;
    AlgorithmIdentifier getDigestAlgorithmIdentifier(unsigned int i) const;
    bool addDigestAlgorithmIdentifier(const AlgorithmIdentifier& a);
    CAsn1ItemBase getContentInfo() const { return contentInfo_; }
    bool setContentInfo(const ContentInfo& info);
    unsigned int getCertificatesCount() const { return certificates_.itemCount(); }
    /// DER of certificate i; empty when out of range.
    ByteArray getCertificates(unsigned int i) const;
    bool addCertificate(const ByteArray& der);
    unsigned int getCRLCount() const { return 0; }
    ByteArray getCRLs(unsigned int) const { return ByteArray(); }
    void addCRL(const ByteArray&) {}
    unsigned int getSignerInfoCount() const { return signerInfos_.itemCount(); }
    /// A default SignerInfo when i is out of range or does not parse.
    SignerInfo getSignerInfo(unsigned int i) const;

private:
    bool walkOptionalFields(const CAsn1ItemContainer& items);

    int version_;
    CAsn1ItemContainer digestAlgorithms_;
    CAsn1ItemBase contentInfo_;
    CAsn1ItemContainer certificates_;
    CAsn1ItemContainer crls_;
    CAsn1ItemContainer signerInfos_;
};

class EncryptedContentInfo {
public:
    bool parse(const CAsn1ItemBase& item);
    contentType getContentType() const { return type_; }
    AlgorithmIdentifier getContentEncryptionAlgorithm() const { return algorithm_; }
    CAsn1ItemBase getEncryptedContent() const { return encryptedContent_; }

private:
    contentType type_ = NONE;
    AlgorithmIdentifier algorithm_;
    CAsn1ItemBase encryptedContent_;
};

class EncryptedData : public ContentInfo {
public:
    EncryptedData();
    bool parse(const CAsn1ItemBase& item) override;
    int getVersion() const { return version_; }
    EncryptedContentInfo getEncryptContentInfo() const { return encryptedContentInfo_; }

private:
    int version_;
    EncryptedContentInfo encryptedContentInfo_;
};

/// DigestInfo in its PKCS#1 shape: SEQUENCE { AlgorithmIdentifier,
/// OCTET STRING digest }, as the mac of a PKCS#12 MacData carries it.
class DigestInfo : public ContentInfo {
public:
    DigestInfo();
    bool parse(const CAsn1ItemBase& item) override;
    AlgorithmIdentifier getDigestAlgorithm() const { return digestAlgorithm_; }
    Asn1OctetString getDigest() const { return digest_; }

private:
    AlgorithmIdentifier digestAlgorithm_;
    Asn1OctetString digest_;
};

}  // namespace PKCS7
