// SPDX-License-Identifier: Apache-2.0
// PKCS#7 ContentInfo and the content types read through it: data,
// encryptedData and the PKCS#1-shaped DigestInfo.
#include "utility/x509/Pkcs7.h"

#include <cstring>

#include "utility/x509/pkcs_util.h"

namespace PKCS7 {

// Each full identifier below is this prefix plus one final byte, 0x01 for data through 0x06 for
// encrypted, matching the contentType values setContentType appends.
const unsigned char OID_PKCS7[8] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07};
const unsigned char OID_PKCS7_DATA[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
const unsigned char OID_PKCS7_SIGNED[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
const unsigned char OID_PKCS7_ENVELOPED[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7,
                                              0x0D, 0x01, 0x07, 0x03};
const unsigned char OID_PKCS7_SIGNED_AND_ENVELOPED[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7,
                                                         0x0D, 0x01, 0x07, 0x04};
const unsigned char OID_PKCS7_DIGEST[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x05};
const unsigned char OID_PKCS7_ENCRYPTED[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7,
                                              0x0D, 0x01, 0x07, 0x06};

namespace {

using pkcs_util::kTagOid;
using pkcs_util::kTagSequence;
using pkcs_util::readVersion;
using pkcs_util::splitSequence;

// Content type of a PKCS#7 type OID; NONE for anything else.
contentType getContentTypeFromOID(const ByteArray& oid)
{
    // Only the prefix plus one arc byte can name a PKCS#7 type.
    if (oid.length() != sizeof OID_PKCS7 + 1) return NONE;
    if (std::memcmp(oid.data(), OID_PKCS7, sizeof OID_PKCS7) != 0) return NONE;
    const unsigned char last = oid.at(sizeof OID_PKCS7);
    // For example, a final byte of 7 gives NONE.
    return last >= DATA && last <= ENCRYPTED ? last : contentType(NONE);
}

}  // namespace

// ---- ContentInfo --------------------------------------------------------------

ContentInfo::ContentInfo() : type_(NONE) {}

// type_ starts as NONE, so an out-of-range type leaves NONE and an empty OID, and make then
// returns empty.
ContentInfo::ContentInfo(contentType type) : type_(NONE) { setContentType(type); }

ContentInfo::~ContentInfo() = default;

bool ContentInfo::setContentType(contentType type)
{
    // Only DATA to ENCRYPTED are accepted; NONE is refused as well.
    if (type < DATA || type > ENCRYPTED) return false;
    type_ = type;
    typeOid_ = ByteArray(OID_PKCS7, sizeof OID_PKCS7);
    // The type value itself is the final arc byte.
    typeOid_.append(type);
    return true;
}

bool ContentInfo::setContentTypeOID(const ByteArray& oid)
{
    const contentType type = getContentTypeFromOID(oid);
    // On failure both type_ and typeOid_ keep their earlier values.
    if (type == NONE) return false;
    type_ = type;
    typeOid_ = oid;
    return true;
}

bool ContentInfo::parse(const CAsn1ItemBase& item)
{
    CAsn1ItemContainer parts;
    // Exactly the OID and the content wrapper; a ContentInfo with absent content is refused here.
    if (!splitSequence(item, parts) || parts.itemCount() != 2) return false;
    if (parts.item(0).getTag() != kTagOid) return false;
    // The type is stored before the wrapper is checked, so a failed wrapper still leaves the new
    // type set.
    if (!setContentTypeOID(parts.item(0).getValue())) return false;
    Asn1Attribute wrapper;
    if (!wrapper.parse(parts.item(1))) return false;
    // content_ holds the wrapper's value, the DER of the inner content, which subclasses read
    // again.
    content_ = wrapper.getValue();
    return true;
}

ByteArray ContentInfo::make() const
{
    // A ContentInfo whose type was never set, or was refused, has no encoding.
    if (typeOid_.isEmpty()) return ByteArray();
    CAsn1ItemBase oid(kTagOid), seq(kTagSequence);
    oid.setValue(typeOid_);
    ByteArray body = oid.getEncodingData();
    // Empty content leaves the [0] field out, giving just SEQUENCE { OID }.
    if (!content_.isEmpty()) {
        Asn1Attribute wrapper(ASN_ATTRIBUTE_0);
        wrapper.setValue(content_);
        body.append(wrapper.make());
    }
    seq.setValue(body);
    return seq.getEncodingData();
}

// ---- Data -----------------------------------------------------------------------

Data::Data() : ContentInfo(DATA) {}

bool Data::parse(const CAsn1ItemBase& item)
{
    // The base parse runs first, so on a type mismatch type_ and content_ are already overwritten
    // though false comes back.
    return ContentInfo::parse(item) && type_ == DATA;
}

// ---- EncryptedData ------------------------------------------------------------

EncryptedData::EncryptedData() : ContentInfo(ENCRYPTED), version_(0) {}

bool EncryptedData::parse(const CAsn1ItemBase& item)
{
    // Only the base fields are checked here; the content type is not required to be encrypted.
    if (!ContentInfo::parse(item)) return false;
    CAsn1ItemBase body;
    CAsn1ItemContainer parts;
    // The content must hold a SEQUENCE of exactly version and EncryptedContentInfo.
    if (!CAsn1ItemBase::dump(content_, body) || !splitSequence(body, parts) ||
        parts.itemCount() != 2)
        return false;
    int version = 0;
    // version_ changes only once the version reads; a later failure keeps the new version.
    if (!readVersion(parts.item(0), version)) return false;
    version_ = version;
    return encryptedContentInfo_.parse(parts.item(1));
}

// The optional [0] field is IMPLICIT OCTET STRING: its content is the
// ciphertext itself, kept as the [0] item.
bool EncryptedContentInfo::parse(const CAsn1ItemBase& item)
{
    CAsn1ItemContainer parts;
    if (!splitSequence(item, parts)) return false;
    // OID, algorithm and the optional encrypted content.
    if (parts.itemCount() != 2 && parts.itemCount() != 3) return false;
    if (parts.item(0).getTag() != kTagOid) return false;
    const contentType type = getContentTypeFromOID(parts.item(0).getValue());
    if (type == NONE || !algorithm_.parse(parts.item(1))) return false;
    // A zero-length third item counts as absent, and encryptedContent_ then keeps whatever it held
    // before.
    if (parts.itemCount() == 3 && parts.item(2).getLength() != 0) {
        // Only context tag 0 is accepted for the ciphertext.
        if (parts.item(2).getTag() != 0) return false;
        encryptedContent_ = parts.item(2);
    }
    // type_ is set only when every check has passed.
    type_ = type;
    return true;
}

// ---- DigestInfo ---------------------------------------------------------------

DigestInfo::DigestInfo() : ContentInfo(DIGEST) {}

bool DigestInfo::parse(const CAsn1ItemBase& item)
{
    CAsn1ItemContainer parts;
    // The base parse is not used: type_ stays DIGEST from the constructor and content_ stays
    // empty.
    if (!splitSequence(item, parts) || parts.itemCount() != 2) return false;
    return digestAlgorithm_.parse(parts.item(0)) && digest_.parse(parts.item(1));
}

}  // namespace PKCS7
