// SPDX-License-Identifier: Apache-2.0
// PKCS#10 certification requests.
#include "utility/x509/Pkcs10.h"

#include "utility/x509/pkcs_util.h"

namespace PKCS10 {

namespace {

using pkcs_util::kTagSequence;
using pkcs_util::splitSequence;
using pkcs_util::wrap;

// The highest version setVersion accepts; every value from 0 to this fits in the one content byte
// that getVersion reads back.
constexpr unsigned int kMaxVersion = 3;
// make always writes this header, so a request with no attributes still ends with an empty [0]
// field.
constexpr unsigned char kAttributesTag = 0xA0;  // [0] IMPLICIT SET OF Attribute
// 1.2.156.10197.1.501, SM2 signature with SM3.
const unsigned char kSm2WithSm3[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75};

}  // namespace

// ---- CertificationRequestInfo -------------------------------------------------

CertificationRequestInfo::CertificationRequestInfo() : attributes_(kTagSequence)
{
    // A fresh request info starts at version 0.
    version_.setValue(0u);
}

bool CertificationRequestInfo::setVersion(unsigned int version)
{
    // For example, 4 returns false and leaves the stored version as it was.
    if (version > kMaxVersion) return false;
    version_.setValue(version);
    return true;
}

unsigned int CertificationRequestInfo::getVersion() const
{
    // A version read by parse that takes more than one content byte reads back as 0 here.
    return version_.getLength() == 1 ? version_.contentData()[0] : 0;
}

bool CertificationRequestInfo::setSuject(const DistinguishName& subject)
{
    subject_ = subject;
    return true;
}

bool CertificationRequestInfo::setPublicKeyInfo(const SubjectPublicKeyInfo& info)
{
    if (info.getPublicKey().getValue().isEmpty() ||
        info.getAlgorithmIdentifier().getAlgorithmOID().isEmpty())
        return false;
    subjectPKInfo_ = info;
    return true;
}

bool CertificationRequestInfo::addAttributes(const CAsn1ItemBase& attribute)
{
    return attributes_.appendValue(attribute.getEncodingData());
}

bool CertificationRequestInfo::parse(const CAsn1ItemBase& item)
{
    CAsn1ItemContainer parts;
    // Version, subject and key info must be present; a fifth or later item is not looked at.
    if (!splitSequence(item, parts) || parts.itemCount() < 3) return false;
    // Members are parsed in place, so a failure part way leaves the fields before it already
    // replaced.
    if (!version_.parse(parts.item(0)) || !subject_.parse(parts.item(1)) ||
        !subjectPKInfo_.parse(parts.item(2)))
        return false;
    // Keep the attributes, so a request read and made again keeps them.
    CAsn1ItemBase attributes(kTagSequence);
    // Only a context tag 0 fourth item is kept; anything else leaves the attributes empty, which
    // also drops any held before this parse.
    if (parts.itemCount() > 3 && parts.item(3).getTag() == 0)
        attributes.setValue(parts.item(3).getValue());
    attributes_ = attributes;
    return true;
}

ByteArray CertificationRequestInfo::make() const
{
    // The held attributes are written as the content of the [0] field, not under their SEQUENCE
    // tag.
    const ByteArray attributes = attributes_.getValue();
    ByteArray body = version_.getEncodingData() + subject_.make() + subjectPKInfo_.make();
    body.append(CAsn1ItemBase::makeHeader(kAttributesTag, attributes.length()));
    body.append(attributes);
    return wrap(kTagSequence, body);
}

// ---- CertificationRequest -----------------------------------------------------

bool CertificationRequest::parse(const CAsn1ItemBase& item)
{
    CAsn1ItemContainer parts;
    // Exactly info, signature algorithm and signature; any other count is refused.
    if (!splitSequence(item, parts) || parts.itemCount() != 3) return false;
    return info_.parse(parts.item(0)) && signatureAlgorithm_.parse(parts.item(1)) &&
           signature_.parse(parts.item(2));
}

ByteArray CertificationRequest::make() const
{
    return wrap(kTagSequence, info_.make() + signatureAlgorithm_.make() + signature_.make());
}

ByteArray CertificationRequest::make(const CertificationRequestInfo& info, SignatureAlgo algo,
                                     const ByteArray& signature)
{
    AlgorithmIdentifier algorithm;
    // An algorithm outside the table makes the whole request empty before info is encoded.
    if (!algorithm.setAlgorithm(algo)) return ByteArray();
    if (algo == SM2) {
        // setAlgorithm has already filled the OID and parameters; for SM2 both are replaced.
        algorithm.setAlgorithmOID(ByteArray(kSm2WithSm3, sizeof kSm2WithSm3));
        algorithm.setParameters(ByteArray());
    }
    Asn1BitString bits;
    // The signature bytes go in as given; nothing here checks them against info.
    bits.setValue(signature);
    return wrap(kTagSequence, info.make() + algorithm.make() + bits.make());
}

}  // namespace PKCS10
