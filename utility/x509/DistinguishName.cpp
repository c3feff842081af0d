// SPDX-License-Identifier: Apache-2.0
// Distinguished names: reading a Name into its attributes and writing it
// back. Attribute OIDs match only on equal length and bytes.
#include "utility/x509/DistinguishName.h"

#include <cstdio>
#include <cstring>

#include "utility/asn1/Asn1ItemContainer.h"
#include "utility/asn1/ucs2.h"

namespace {

// Universal tags: 6 OBJECT IDENTIFIER, 16 SEQUENCE, 17 SET, 12 UTF8String, 19 PrintableString, 22
// IA5String, 30 BMPString.
constexpr unsigned int kTagOid = 6;
constexpr unsigned int kTagSequence = 16;
constexpr unsigned int kTagSet = 17;
constexpr unsigned int kTagUtf8 = 12;
constexpr unsigned int kTagPrintable = 19;
constexpr unsigned int kTagIa5 = 22;
constexpr unsigned int kTagBmp = 30;

// Row of kOids: the attribute and the content octets of its OID, of which only the first length
// are used.
struct OidEntry {
    DistinguishName::NameEntryType type;
    unsigned char length;
    unsigned char bytes[10];
};

constexpr OidEntry kOids[] = {
    {DistinguishName::COUNTRY, 3, {0x55, 0x04, 0x06}},
    {DistinguishName::LOCALITY, 3, {0x55, 0x04, 0x07}},
    {DistinguishName::STATE, 3, {0x55, 0x04, 0x08}},
    {DistinguishName::ORGANIZATION, 3, {0x55, 0x04, 0x0A}},
    {DistinguishName::ORGANIZATION_UNIT, 3, {0x55, 0x04, 0x0B}},
    {DistinguishName::COMMON_NAME, 3, {0x55, 0x04, 0x03}},
    {DistinguishName::EMAIL_ADDRESS, 9, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01}},
    {DistinguishName::DOMAIN_COMPONENT, 10,
     {0x09, 0x92, 0x26, 0x89, 0x93, 0xF2, 0x2C, 0x64, 0x01, 0x19}},
};

// Exact match on length and bytes; nullptr for an attribute outside the table, which parseSubItem
// then skips.
const OidEntry* findOid(const ByteArray& oid)
{
    for (const OidEntry& e : kOids)
        if (oid.length() == e.length && std::memcmp(oid.data(), e.bytes, e.length) == 0) return &e;
    return nullptr;
}

// First row for the attribute; nullptr makes encodeNameEntry fail and getDnOID write an empty OID.
const OidEntry* findType(DistinguishName::NameEntryType type)
{
    for (const OidEntry& e : kOids)
        if (e.type == type) return &e;
    return nullptr;
}

// ASN.1 string tag of an encode type; 0 for a type outside the table.
unsigned int typeToTag(DistinguishName::EncodeType type)
{
    switch (type) {
    case DistinguishName::PrintableString: return kTagPrintable;
    case DistinguishName::BMPString: return kTagBmp;
    case DistinguishName::UTF8String: return kTagUtf8;
    case DistinguishName::IA5String: return kTagIa5;
    }
    return 0;
}

// The value is stored as given in the named encode type, with no conversion or check;
// encodeNameEntry converts BMPString at write time.
DistinguishName::NameEntry makeEntry(const ByteArray& value, DistinguishName::EncodeType type)
{
    DistinguishName::NameEntry e;
    e.type = type;
    e.value = value;
    return e;
}

}  // namespace

// ---- NameEntry ----------------------------------------------------------------

bool DistinguishName::NameEntry::tagToType(EncodeType& type, unsigned int tag)
{
    // Tags other than PrintableString, IA5String and BMPString, UTF8String included, are all taken
    // as UTF8String, so this never fails.
    switch (tag) {
    case kTagPrintable: type = PrintableString; break;
    case kTagIa5: type = IA5String; break;
    case kTagBmp: type = BMPString; break;
    default: type = UTF8String; break;
    }
    return true;
}

void DistinguishName::NameEntry::setValue(unsigned int tag, const ByteArray& content)
{
    tagToType(type, tag);
    // raw is cleared first so an entry reused after an unconvertible BMPString is treated as text
    // again.
    raw = false;
    if (type != BMPString) {
        value = content;
        return;
    }
    // BMPString content is UCS-2 big-endian; held as UTF-8 text. Content
    // that does not convert is kept as it came, so make() can write it back.
    if (!tok::ucs2beToUtf8(content, value)) {
        value = content;
        raw = true;
    }
}

void DistinguishName::NameEntry::print() const
{
    if (!value.isEmpty()) std::puts(reinterpret_cast<const char*>(value.data()));
}

// ---- DistinguishName ----------------------------------------------------------

DistinguishName::DistinguishName() = default;

bool DistinguishName::setConturyName(const ByteArray& value, EncodeType type)
{
    country_ = makeEntry(value, type);
    // modified_ = 1 makes make() rebuild the name from the entries instead of returning the parsed
    // DER.
    modified_ = 1;
    return true;
}

bool DistinguishName::setLocalityName(const ByteArray& value, EncodeType type)
{
    locality_ = makeEntry(value, type);
    modified_ = 1;
    return true;
}

bool DistinguishName::setStateName(const ByteArray& value, EncodeType type)
{
    state_ = makeEntry(value, type);
    modified_ = 1;
    return true;
}

bool DistinguishName::setOrganizationName(const ByteArray& value, EncodeType type)
{
    organization_ = makeEntry(value, type);
    modified_ = 1;
    return true;
}

bool DistinguishName::setCommonName(const ByteArray& value, EncodeType type)
{
    commonName_ = makeEntry(value, type);
    modified_ = 1;
    return true;
}

bool DistinguishName::setEmailAddress(const ByteArray& value)
{
    // This setter always uses IA5String.
    email_ = makeEntry(value, IA5String);
    modified_ = 1;
    return true;
}

bool DistinguishName::addOrganizationUnitName(const ByteArray& value, EncodeType type)
{
    // Once kMaxRepeated units are held the call fails and changes nothing, modified_ included.
    if (ouCount_ >= kMaxRepeated) return false;
    units_[ouCount_++] = makeEntry(value, type);
    modified_ = 1;
    return true;
}

bool DistinguishName::addDomainComponent(const ByteArray& value, EncodeType type)
{
    if (dcCount_ >= kMaxRepeated) return false;
    components_[dcCount_++] = makeEntry(value, type);
    modified_ = 1;
    return true;
}

ByteArray DistinguishName::getOrganizationUnitName(unsigned int i) const
{
    // An index at or past the count gives an empty value rather than a stale slot.
    return i < ouCount_ ? units_[i].value : ByteArray();
}

ByteArray DistinguishName::getDomainComponent(unsigned int i) const
{
    return i < dcCount_ ? components_[i].value : ByteArray();
}

void DistinguishName::getDnOID(NameEntryType type, CAsn1ItemBase& out)
{
    const OidEntry* e = findType(type);
    out.setTag(kTagOid);
    // The tag is set to OBJECT IDENTIFIER even when the type has no OID.
    out.setValue(e ? ByteArray(e->bytes, e->length) : ByteArray());
}

bool DistinguishName::encodeNameEntry(NameEntryType type, const NameEntry& entry, ByteArray& out)
{
    // out is cleared first, so every failure leaves it empty.
    out.clear();
    const unsigned int tag = typeToTag(entry.type);
    // Fails for an empty entry, an encode type without a tag, or an attribute outside the table.
    if (entry.isEmpty() || tag == 0 || findType(type) == nullptr) return false;
    ByteArray content = entry.value;
    // Text held for BMPString goes back to UCS-2 big-endian; raw content is written as it was
    // read.
    if (entry.type == BMPString && !entry.raw && !tok::utf8ToUcs2be(entry.value, content))
        return false;
    // Builds SET { SEQUENCE { OID, value } }: one attribute per relative distinguished name.
    CAsn1ItemBase oid, value(tag), pair(kTagSequence), set(kTagSet);
    getDnOID(type, oid);
    value.setValue(content);
    pair.setValue(oid.getEncodingData() + value.getEncodingData());
    set.setValue(pair.getEncodingData());
    out = set.getEncodingData();
    return true;
}

bool DistinguishName::parseSubItem(const CAsn1ItemBase& item)
{
    if (item.getTag() != kTagSet) return false;
    CAsn1ItemContainer rdn, pair;
    // Only single-attribute RDNs are accepted; a SET holding several attributes fails the whole
    // parse.
    if (!rdn.parse(item.getValue()) || rdn.itemCount() != 1) return false;
    if (!pair.parse(rdn.item(0).getValue()) || pair.itemCount() != 2) return false;
    const OidEntry* e = findOid(pair.item(0).getValue());
    if (e == nullptr) return true;  // an attribute we do not keep
    const CAsn1ItemBase& value = pair.item(1);
    // A repeated single-valued attribute overwrites the earlier one; repeated units and components
    // are appended up to kMaxRepeated, beyond which parsing fails.
    switch (e->type) {
    case COUNTRY: country_.setValue(value.getTag(), value.getValue()); break;
    case LOCALITY: locality_.setValue(value.getTag(), value.getValue()); break;
    case STATE: state_.setValue(value.getTag(), value.getValue()); break;
    case ORGANIZATION: organization_.setValue(value.getTag(), value.getValue()); break;
    case COMMON_NAME: commonName_.setValue(value.getTag(), value.getValue()); break;
    case EMAIL_ADDRESS: email_.setValue(value.getTag(), value.getValue()); break;
    case ORGANIZATION_UNIT:
        if (ouCount_ >= kMaxRepeated) return false;
        units_[ouCount_++].setValue(value.getTag(), value.getValue());
        break;
    case DOMAIN_COMPONENT:
        if (dcCount_ >= kMaxRepeated) return false;
        components_[dcCount_++].setValue(value.getTag(), value.getValue());
        break;
    }
    return true;
}

bool DistinguishName::parse(const CAsn1ItemBase& item)
{
    if (item.getTag() != kTagSequence) return false;
    // The item is kept before its contents are read, so make() can return its exact encoding; on
    // failure the entries read so far stay set.
    parsed_ = item;
    CAsn1ItemContainer rdns;
    if (!rdns.parse(item.getValue())) return false;
    for (unsigned int i = 0; i < rdns.itemCount(); ++i)
        if (!parseSubItem(rdns.item(i))) return false;
    // Only a full success clears modified_; the setters set it again.
    modified_ = 0;
    return true;
}

ByteArray DistinguishName::make() const
{
    if (modified_ != 1) return parsed_.getEncodingData();
    struct Place {
        NameEntryType type;
        const NameEntry* entry;
    };
    // Four single entries, every unit slot, the common name, every component slot and the email:
    // exactly the slots filled below.
    Place order[4 + kMaxRepeated + 1 + kMaxRepeated + 1];
    unsigned int n = 0;
    // Output order is C, L, ST, O, each OU, CN, each DC, then email, whatever the order in which
    // they were parsed or set.
    order[n++] = {COUNTRY, &country_};
    order[n++] = {LOCALITY, &locality_};
    order[n++] = {STATE, &state_};
    order[n++] = {ORGANIZATION, &organization_};
    // All slots of units_ and components_ are listed; slots with no value are skipped by the
    // isEmpty test below.
    for (const NameEntry& e : units_) order[n++] = {ORGANIZATION_UNIT, &e};
    order[n++] = {COMMON_NAME, &commonName_};
    for (const NameEntry& e : components_) order[n++] = {DOMAIN_COMPONENT, &e};
    order[n++] = {EMAIL_ADDRESS, &email_};

    ByteArray content;
    for (unsigned int i = 0; i < n; ++i) {
        if (order[i].entry->isEmpty()) continue;
        ByteArray rdnDer;
        // A value that cannot be written would silently drop out of the
        // name; refuse the whole name instead.
        if (!encodeNameEntry(order[i].type, *order[i].entry, rdnDer)) return ByteArray();
        content.append(rdnDer);
    }
    // With no entry set the content is empty and an empty SEQUENCE is produced.
    CAsn1ItemBase name(kTagSequence);
    name.setValue(content);
    return name.getEncodingData();
}
