// SPDX-License-Identifier: Apache-2.0
// PKCS#12 PFX, MacData, authenticated safe, SafeContents and SafeBag.
#include "utility/x509/Pkcs12.h"

#include <cstring>

#include "utility/x509/pkcs_util.h"

namespace PKCS12 {

// Each bag OID is these bytes followed by one arc byte, checked against the BagKind range in
// isBagOid.
const unsigned char OID_P12_KEYBAG_PREFIX[10] = {0x2A, 0x86, 0x48, 0x86, 0xF7,
                                                 0x0D, 0x01, 0x0C, 0x0A, 0x01};

namespace {

using pkcs_util::kTagInteger;
using pkcs_util::kTagOid;
using pkcs_util::kTagSequence;
using pkcs_util::splitSequence;

// The SEQUENCE inside the OCTET STRING that a data ContentInfo carries.
bool openDataContent(const ByteArray& content, CAsn1ItemContainer& out)
{
    // content is the DER of the OCTET STRING; its content is read again as one DER item, which
    // must split as a SEQUENCE.
    Asn1OctetString octets;
    CAsn1ItemBase outer, inner;
    if (!CAsn1ItemBase::dump(content, outer) || !octets.parse(outer)) return false;
    if (!CAsn1ItemBase::dump(octets.contentData(), octets.getLength(), inner)) return false;
    return splitSequence(inner, out);
}

bool isBagOid(const CAsn1ItemBase& oid)
{
    const unsigned int prefix = sizeof OID_P12_KEYBAG_PREFIX;
    // Exactly one byte after the prefix, so only a single-byte final arc can match.
    if (oid.getTag() != kTagOid || oid.getLength() != prefix + 1) return false;
    const unsigned char* p = oid.contentData();
    // The final arc must fall from 1 to 6; for example 7 or 0 is refused.
    return std::memcmp(p, OID_P12_KEYBAG_PREFIX, prefix) == 0 && p[prefix] >= OID_P12_keyBag &&
           p[prefix] <= OID_P12_safeContentsBag;
}

}  // namespace

bool AuthSafe::parse(const CAsn1ItemBase& item)
{
    CAsn1ItemContainer contentInfos;
    // The inner ContentInfos are only split, not read one by one, and the split result is thrown
    // away.
    return PKCS7::Data::parse(item) && openDataContent(content_, contentInfos);
}

bool MacData::parse(const ByteArray& der)
{
    CAsn1ItemBase item;
    CAsn1ItemContainer parts;
    // The first item's value is split with no check of its own tag.
    if (!CAsn1ItemBase::dump(der, item) || !parts.parse(item.getValue())) return false;
    if (parts.itemCount() != 2 && parts.itemCount() != 3) return false;
    if (!mac_.parse(parts.item(0)) || !macSalt_.parse(parts.item(1))) return false;
    // With two parts the iteration count is left as it was, which for a new MacData is empty.
    return parts.itemCount() == 2 || iterations_.parse(parts.item(2));
}

bool SafeBag::parse(const CAsn1ItemBase& item)
{
    CAsn1ItemContainer parts;
    // A third, attributes, item is allowed but never read.
    if (!splitSequence(item, parts) || parts.itemCount() < 2) return false;
    Asn1Attribute value;
    // Only the bag kind and the wrapper are checked; what the bag value holds is not read.
    return isBagOid(parts.item(0)) && value.parse(parts.item(1));
}

bool SafeContents::parse(const CAsn1ItemBase& item)
{
    PKCS7::ContentInfo info;
    if (!info.parse(item)) return false;
    // Encrypted contents cannot be read without a key, so they pass unread.
    if (info.getContentType() == PKCS7::ENCRYPTED) return true;
    if (info.getContentType() != PKCS7::DATA) return false;
    CAsn1ItemContainer bags;
    if (!openDataContent(info.getContent(), bags)) return false;
    // Stops at the first bag that fails.
    for (unsigned int i = 0; i < bags.itemCount(); ++i)
        if (!SafeBag::parse(bags.item(i))) return false;
    return true;
}

bool Pfx::parse(const ByteArray& der)
{
    CAsn1ItemBase item;
    CAsn1ItemContainer parts;
    if (!CAsn1ItemBase::dump(der, item) || !splitSequence(item, parts)) return false;
    if (parts.itemCount() != 2 && parts.itemCount() != 3) return false;
    const CAsn1ItemBase& version = parts.item(0);
    // The version must be one content byte, for example 0x03 for version 3.
    if (version.getTag() != kTagInteger || version.getLength() != 1) return false;
    AuthSafe authSafe;
    // The Data parse is called directly, so the inner SEQUENCE of ContentInfos that
    // AuthSafe::parse would check is not checked here.
    if (!authSafe.PKCS7::Data::parse(parts.item(1))) return false;
    // Version and authenticated safe are stored only after both pass; MacData may still fail
    // below.
    version_ = version.contentData()[0];
    authSafe_ = authSafe;
    hasMacData_ = parts.itemCount() == 3;
    // A PFX protected by public-key integrity has no MacData.
    return !hasMacData_ || macData_.parse(parts.item(2).getEncodingData());
}

}  // namespace PKCS12
