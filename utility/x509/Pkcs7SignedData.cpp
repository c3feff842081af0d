// SPDX-License-Identifier: Apache-2.0
// PKCS#7 SignedData and SignerInfo readers. SM2 signatures (SM3 digests)
// are kept as the 64-byte r || s form the token works with.
#include "utility/x509/Pkcs7.h"

#include "utility/x509/pkcs_util.h"

namespace PKCS7 {

namespace {

using pkcs_util::kTagInteger;
using pkcs_util::kTagSequence;
using pkcs_util::kTagSet;
using pkcs_util::readVersion;
using pkcs_util::splitSequence;
using pkcs_util::wrap;

// SignedData body items: version, digest algorithms and content info, then at least one further
// field and at most six in all.
constexpr unsigned int kMinSignedItems = 4;
constexpr unsigned int kMaxSignedItems = 6;
// SignerInfo items: version, issuer and serial, two algorithms and the encrypted digest, plus at
// most two more.
constexpr unsigned int kMinSignerItems = 5;
constexpr unsigned int kMaxSignerItems = 7;
// Each of r and s takes 32 bytes, giving the 64-byte r || s form.
constexpr unsigned int kSm2CoordinateSize = 32;
// Matched against the dotted string of the digest algorithm OID, so only an exact match takes the
// SM2 path.
constexpr char kSm3Oid[] = "1.2.156.10197.1.401";

// An SM2 signature component as exactly 32 big-endian bytes: sign and
// leading zero octets dropped, short values left-padded with zeros.
bool toSm2Coordinate(const CAsn1ItemBase& integer, ByteArray& out)
{
    // An empty INTEGER has no value to convert and is refused.
    if (integer.getTag() != kTagInteger || integer.getLength() == 0) return false;
    const unsigned char* p = integer.contentData();
    unsigned int n = integer.getLength();
    while (n > kSm2CoordinateSize && *p == 0) ++p, --n;
    // A value still longer than 32 bytes after dropping zeros cannot fit and is refused.
    if (n > kSm2CoordinateSize) return false;
    out = ByteArray(static_cast<unsigned char>(0), kSm2CoordinateSize - n);
    out.append(p, n);
    return true;
}

}  // namespace

// ---- SignerInfo ---------------------------------------------------------------

SignerInfo::SignerInfo() : version_(0) {}

bool SignerInfo::parseSm2Signature(const CAsn1ItemBase& item)
{
    CAsn1ItemBase sequence;
    CAsn1ItemContainer rs;
    // The encrypted digest's content is read again as the DER of SEQUENCE { r, s }.
    if (!CAsn1ItemBase::dump(item.contentData(), item.getLength(), sequence)) return false;
    if (!splitSequence(sequence, rs) || rs.itemCount() != 2) return false;
    ByteArray r, s;
    if (!toSm2Coordinate(rs.item(0), r) || !toSm2Coordinate(rs.item(1), s)) return false;
    // The stored digest is r followed by s, 64 bytes, replacing the DER form.
    encryptedDigest_.setValue(r + s);
    return true;
}

bool SignerInfo::parse(const CAsn1ItemBase& item)
{
    CAsn1ItemContainer parts, issuerAndSerial;
    if (!splitSequence(item, parts)) return false;
    if (parts.itemCount() < kMinSignerItems || parts.itemCount() > kMaxSignerItems) return false;
    // readVersion writes version_ directly, so a later failure leaves the new version in place.
    if (!readVersion(parts.item(0), version_)) return false;
    // The second item's value must split into exactly issuer and serial; its own tag is not
    // checked.
    if (!issuerAndSerial.parse(parts.item(1).getValue()) || issuerAndSerial.itemCount() != 2)
        return false;
    IssuerAndSerialNumber id;
    if (!id.issuer.parse(issuerAndSerial.item(0))) return false;
    // The serial is kept as INTEGER content octets, so a leading sign byte stays in it.
    id.serialNumber = issuerAndSerial.item(1).getValue();
    // Issuer and serial are stored before the algorithms are checked.
    issuerAndSerial_ = id;
    // Authenticated attributes would stand where the encryption algorithm
    // is expected and are refused there.
    if (!digestAlgorithm_.parse(parts.item(2)) || !encryptionAlgorithm_.parse(parts.item(3)))
        return false;
    if (digestAlgorithm_.getAlgorithmOIDString() == kSm3Oid)
        return parseSm2Signature(parts.item(4));
    // Non-SM3 digests are kept as read, through the base item parse.
    return encryptedDigest_.Asn1Item::parse(parts.item(4));
}

ByteArray SignerInfo::make() const
{
    Asn1Integer version, serial;
    // Version 1 is always written, whatever version was read, and neither attribute field is
    // written.
    version.setValue(1u);
    // The serial content octets go back into an INTEGER exactly as held.
    serial.setValue(issuerAndSerial_.serialNumber);
    const ByteArray id =
        wrap(kTagSequence, issuerAndSerial_.issuer.make() + serial.getEncodingData());
    return wrap(kTagSequence, version.getEncodingData() + id + digestAlgorithm_.make() +
                                  encryptionAlgorithm_.make() + encryptedDigest_.make());
}

// ---- SignedData ---------------------------------------------------------------

SignedData::SignedData() : ContentInfo(SIGNED), version_(1) {}

// No writer: the result is always empty whatever was parsed or added.
ByteArray SignedData::make() const { return ByteArray(); }

bool SignedData::walkOptionalFields(const CAsn1ItemContainer& items)
{
    // Cleared first, so a field the body lacks reads as empty rather than as what an earlier parse
    // left.
    certificates_.clear();
    crls_.clear();
    signerInfos_.clear();
    // Fields from the fourth item on are optional and told apart by tag.
    for (unsigned int i = 3; i < items.itemCount(); ++i) {
        const CAsn1ItemBase& field = items.item(i);
        // An empty SET ends the walk; any items after it are ignored.
        if (field.getTag() == kTagSet && field.getLength() == 0) break;
        // [0] holds certificates, [1] CRLs and a SET the signer infos; any other tag is skipped.
        CAsn1ItemContainer* target = field.getTag() == 0   ? &certificates_
                                     : field.getTag() == 1 ? &crls_
                                     : field.getTag() == kTagSet ? &signerInfos_
                                                                 : nullptr;
        // A field's value must split into items; one that does not fails the whole parse.
        if (target != nullptr && !target->parse(field.getValue())) return false;
    }
    return true;
}

bool SignedData::parse(const CAsn1ItemBase& item)
{
    if (!ContentInfo::parse(item)) return false;
    CAsn1ItemBase body;
    CAsn1ItemContainer items;
    // content_ holds the DER of the SignedData SEQUENCE, read again here.
    if (!CAsn1ItemBase::dump(content_, body) || !splitSequence(body, items)) return false;
    int version = 0;
    if (!readVersion(items.item(0), version)) return false;
    if (items.itemCount() < kMinSignedItems || items.itemCount() > kMaxSignedItems) return false;
    // Certificates, CRLs and signer infos are replaced even if the parse fails later.
    if (!walkOptionalFields(items)) return false;
    version_ = version;
    // The return value is ignored, so digest algorithms that do not split leave whatever the
    // container then holds.
    digestAlgorithms_.parse(items.item(1).getValue());  // an empty SET is allowed
    // The content info is kept as an item and not parsed.
    contentInfo_ = items.item(2);
    return true;
}

unsigned int SignedData::getDigestAlgorithmIdentifierCount() const
{
    return digestAlgorithms_.itemCount();
}

AlgorithmIdentifier SignedData::getDigestAlgorithmIdentifier(unsigned int i) const
{
    AlgorithmIdentifier a;
    // An out-of-range i gives a default identifier, and so does an entry that fails to parse.
    if (i < digestAlgorithms_.itemCount() && !a.parse(digestAlgorithms_.item(i)))
        return AlgorithmIdentifier();
    return a;
}

bool SignedData::addDigestAlgorithmIdentifier(const AlgorithmIdentifier& a)
{
    CAsn1ItemBase item;
    // The identifier's own encoding is read back into an item and appended after any held ones.
    if (!CAsn1ItemBase::dump(a.make(), item)) return false;
    digestAlgorithms_.addItem(item);
    return true;
}

bool SignedData::setContentInfo(const ContentInfo& info)
{
    CAsn1ItemBase item;
    // The content info is stored as the item read back from info's encoding; on failure the old
    // one stays.
    if (!CAsn1ItemBase::dump(info.make(), item)) return false;
    contentInfo_ = item;
    return true;
}

ByteArray SignedData::getCertificates(unsigned int i) const
{
    // The certificate is returned as the DER of its item.
    return i < certificates_.itemCount() ? certificates_.item(i).getEncodingData() : ByteArray();
}

bool SignedData::addCertificate(const ByteArray& der)
{
    CAsn1ItemBase item;
    if (!CAsn1ItemBase::dump(der, item)) return false;
    certificates_.addItem(item);
    return true;
}

SignerInfo SignedData::getSignerInfo(unsigned int i) const
{
    SignerInfo info;
    // Each call parses the stored item again; nothing parsed is kept in SignedData.
    if (i >= signerInfos_.itemCount() || !info.parse(signerInfos_.item(i))) return SignerInfo();
    return info;
}

}  // namespace PKCS7
