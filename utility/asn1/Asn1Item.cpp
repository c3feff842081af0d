// SPDX-License-Identifier: Apache-2.0
// Typed DER items: INTEGER, BIT STRING, OBJECT IDENTIFIER, OCTET STRING and
// the context-specific wrapper.
#include "utility/asn1/Asn1Item.h"

namespace {

constexpr unsigned int kTagInteger = 2;
constexpr unsigned int kTagBitString = 3;
constexpr unsigned int kTagOctetString = 4;
constexpr unsigned int kTagOid = 6;
// Asn1Attribute accepts wrapper numbers below this, that is [0] to [3].
constexpr unsigned int kAttributeCount = 4;
// Largest unused-bits count accepted by parse, setUnusedBits and make.
constexpr unsigned char kMaxUnusedBits = 8;
// OR'd with the wrapper number when writing, so wrapper [2] gets the identifier octet 0xA2.
constexpr unsigned char kContextConstructed = 0xA0;

}  // namespace

// ---- Asn1Item ---------------------------------------------------------------

Asn1Item::Asn1Item(unsigned int tag) : CAsn1ItemBase(tag) {}

bool Asn1Item::parse(const CAsn1ItemBase& item)
{
    // The whole encoding of item is re-read through dump, so tag and lengths come from the data,
    // not from the tag this item was built with.
    const ByteArray der = item.getEncodingData();
    return dump(der, *this);
}

ByteArray Asn1Item::make() const { return getEncodingData(); }

// ---- Asn1Integer ------------------------------------------------------------

Asn1Integer::Asn1Integer() : Asn1Item(kTagInteger) {}

void Asn1Integer::setValue(const ByteArray& value)
{
    // A leading 00 keeps a top-bit value positive: 80 01 is stored as 00 80 01. An empty value is
    // stored as it is, with zero content octets.
    if (!value.isEmpty() && (value.at(0) & 0x80) != 0) {
        ByteArray padded(static_cast<unsigned char>(0), 1);
        padded.append(value);
        CAsn1ItemBase::setValue(padded);
        return;
    }
    CAsn1ItemBase::setValue(value);
}

void Asn1Integer::setValue(unsigned int value)
{
    ByteArray bytes;
    // Big-endian, most significant byte first: 0x12345 needs 3 bytes and gives 01 23 45; 200 gives
    // C8, which setValue then pads to 00 C8.
    for (unsigned int i = checkIntegerBytes(value); i > 0; --i)
        bytes.append(static_cast<unsigned char>(value >> (8 * (i - 1))));
    setValue(bytes);
}

unsigned int Asn1Integer::checkIntegerBytes(unsigned int value) const
{
    unsigned int n = 1;
    while (n < 4 && (value >> (8 * n)) != 0) ++n;
    return n;
}

bool Asn1Integer::parse(const CAsn1ItemBase& item)
{
    return item.getTag() == kTagInteger && Asn1Item::parse(item);
}

// ---- Asn1BitString ----------------------------------------------------------

Asn1BitString::Asn1BitString() : Asn1Item(kTagBitString), unusedBits_(0), carriesCount_(false) {}

void Asn1BitString::setValue(const ByteArray& bits)
{
    CAsn1ItemBase::setValue(bits);
    carriesCount_ = false;
}

bool Asn1BitString::parse(const CAsn1ItemBase& item)
{
    // At least two content octets are required, the count and one data byte, so content holding
    // only the count is refused.
    if (item.getTag() != kTagBitString || item.getLength() < 2) return false;
    const unsigned char count = item.contentData()[0];
    // The count is checked before the item is read, and dump changes nothing on failure, so a
    // refused item leaves this one as it was.
    if (count > kMaxUnusedBits) return false;
    if (!Asn1Item::parse(item)) return false;
    unusedBits_ = count;
    carriesCount_ = true;
    return true;
}

bool Asn1BitString::setUnusedBits(unsigned char count)
{
    if (count > kMaxUnusedBits) return false;
    unusedBits_ = count;
    return true;
}

ByteArray Asn1BitString::make() const
{
    if (unusedBits_ > kMaxUnusedBits) return ByteArray();
    if (encoding_.isEmpty()) return ByteArray();  // nothing was ever stored
    // When parsed content already starts with the current count, the stored encoding is returned
    // untouched.
    if (carriesCount_ && contentLength_ > 0 && contentData()[0] == unusedBits_) return encoding_;

    // Otherwise the content is rebuilt as the count followed by the bits: setValue(FF 80) and
    // setUnusedBits(7) give 03 03 07 FF 80.
    ByteArray content(&unusedBits_, 1);
    const ByteArray value = getValue();
    if (carriesCount_) {
        // After parse the first content byte is the old count, so it is skipped and only the bits
        // after it are kept.
        if (value.length() > 1) content.append(value.data() + 1, value.length() - 1);
    } else {
        content.append(value);
    }
    CAsn1ItemBase out(tag_);
    out.setValue(content);
    return out.getEncodingData();
}

// ---- Asn1ObjectIdentifier and Asn1OctetString -------------------------------

Asn1ObjectIdentifier::Asn1ObjectIdentifier() : Asn1Item(kTagOid) {}

bool Asn1ObjectIdentifier::parse(const CAsn1ItemBase& item)
{
    return item.getTag() == kTagOid && Asn1Item::parse(item);
}

Asn1OctetString::Asn1OctetString() : Asn1Item(kTagOctetString) {}

bool Asn1OctetString::parse(const CAsn1ItemBase& item)
{
    return item.getTag() == kTagOctetString && Asn1Item::parse(item);
}

ByteArray Asn1OctetString::make(const ByteArray& value) const
{
    if (value.isEmpty()) return ByteArray();
    CAsn1ItemBase out(kTagOctetString);
    out.setValue(value);
    return out.getEncodingData();
}

// ---- Asn1Attribute ----------------------------------------------------------

Asn1Attribute::Asn1Attribute() : Asn1Item(ASN_ATTRIBUTE_0) {}

Asn1Attribute::Asn1Attribute(ASN_ATTRIBUTE_TYPE n) : Asn1Item(n) {}

bool Asn1Attribute::parse(const CAsn1ItemBase& item)
{
    // Only wrapper numbers 0 to 3 are read; the class bits are not kept.
    return item.getTag() < kAttributeCount && Asn1Item::parse(item);
}

ByteArray Asn1Attribute::make() const
{
    if (tag_ >= kAttributeCount) return ByteArray();
    const ByteArray content = getValue();
    // makeHeader is used because encodeTag would give only the bare tag number; wrapper [1] around
    // 5 content bytes starts A1 05.
    ByteArray out = makeHeader(static_cast<unsigned char>(kContextConstructed | tag_),
                               content.length());
    out.append(content);
    return out;
}
