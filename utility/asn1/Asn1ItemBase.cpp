// SPDX-License-Identifier: Apache-2.0
// DER item reading and writing. The reader works on a pointer and a length
// and checks every octet against the bytes left, so hostile input from a
// token or an application can never make it read past its end.
#include "utility/asn1/Asn1ItemBase.h"

namespace {

constexpr unsigned int kStructSequence = 16;
constexpr unsigned int kStructSet = 17;
// setTag refuses numbers from here up; dump can still store larger numbers read from data.
constexpr unsigned int kMaxTagNumber = 32;      // setTag accepts numbers below this
// Keeps value << 7 within 32 bits before the next group is shifted in.
constexpr unsigned int kMaxTagBeforeLast = 0xFFFFFF;

// Number of 7-bit groups: 127 needs 1, 128 needs 2.
unsigned int base128Groups(unsigned int v)
{
    unsigned int n = 1;
    while (v >>= 7) ++n;
    return n;
}

// Number of octets, at least one: 0 and 255 need 1, 256 needs 2.
unsigned int lengthBytes(unsigned int v)
{
    unsigned int n = 0;
    do {
        ++n;
        v >>= 8;
    } while (v != 0);
    return n;
}

// Reads the identifier octets; pos advances past them.
bool readTag(const unsigned char* p, unsigned int n, unsigned int& pos, unsigned int& tag)
{
    // The caller must ensure pos < n; dump does so by refusing n == 0 with pos 0.
    const unsigned char first = p[pos++];
    // Low five bits not all ones: the tag number is those bits, and the class and constructed bits
    // are dropped.
    if ((first & 0x1F) != 0x1F) {
        tag = first & 0x1F;
        return true;
    }
    unsigned int value = 0;
    for (;;) {
        if (pos >= n) return false;
        const unsigned char b = p[pos++];
        // Each octet adds 7 bits: 1F 81 00 gives (1 << 7) | 0 = 128.
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) break;
        if (value > kMaxTagBeforeLast) return false;
    }
    tag = value;
    return true;
}

// Reads the length octets; pos advances past them. The indefinite form is
// taken as an empty content.
bool readLength(const unsigned char* p, unsigned int n, unsigned int& pos, unsigned int& len)
{
    if (pos >= n) return false;
    const unsigned char first = p[pos++];
    if (first == 0x80) {
        len = 0;
        return true;
    }
    if ((first & 0x80) == 0) {
        len = first;
        return true;
    }
    const unsigned int count = first & 0x7F;
    // More than four length octets would overflow, and a count beyond the bytes left means
    // truncated input. For example 82 01 00 gives 256.
    if (count > 4 || count > n - pos) return false;
    len = 0;
    for (unsigned int i = 0; i < count; ++i) len = (len << 8) | p[pos++];
    return true;
}

}  // namespace

CAsn1ItemBase::CAsn1ItemBase()
    : tag_(0), contentLength_(0), headerLength_(0), encoding_(), constructed_(0)
{
}

CAsn1ItemBase::CAsn1ItemBase(unsigned int tag) : CAsn1ItemBase() { setTag(tag); }

CAsn1ItemBase::~CAsn1ItemBase() = default;

bool CAsn1ItemBase::setTag(unsigned int tag)
{
    if (tag >= kMaxTagNumber) return false;
    tag_ = tag;
    // Only SEQUENCE and SET set constructed_, and nothing here clears it again.
    if (isStructEncodeTag(tag)) constructed_ = 1;
    return true;
}

unsigned int CAsn1ItemBase::getTag() const { return tag_; }
unsigned int CAsn1ItemBase::getLength() const { return contentLength_; }
unsigned int CAsn1ItemBase::getEncodingDataSize() const { return encoding_.length(); }
ByteArray CAsn1ItemBase::getEncodingData() const { return encoding_; }

ByteArray CAsn1ItemBase::getValue() const
{
    // An empty encoding, or a header with no content, gives an empty value.
    if (encoding_.length() <= headerLength_) return ByteArray();
    return encoding_.sub(headerLength_, ByteArray::npos);
}

bool CAsn1ItemBase::isStructEncodeTag(unsigned int tag) const
{
    return tag == kStructSequence || tag == kStructSet;
}

unsigned int CAsn1ItemBase::getObjectLength(unsigned int tag, unsigned int length) const
{
    // One identifier octet and one length octet plus the content: tag 4 with 200 content bytes
    // gives 200 + 2 + 1 = 203, as in 04 81 C8.
    unsigned int size = length + 1 + 1;
    // Long-form numbers add their base-128 groups after the 1F-style lead octet.
    if (tag > 30) size += base128Groups(tag);
    if (length >= 128) size += lengthBytes(length);
    return size;
}

void CAsn1ItemBase::EncodingByDER(unsigned char*, unsigned int) const {}

ByteArray CAsn1ItemBase::encodeTag(unsigned int tag)
{
    ByteArray out;
    if (tag > 30) {
        out.append(static_cast<unsigned char>(0xDF));
        // Base-128 groups, most significant first, with the high bit set on every group but the
        // last.
        for (unsigned int i = base128Groups(tag); i > 0; --i) {
            unsigned char b = static_cast<unsigned char>((tag >> (7 * (i - 1))) & 0x7F);
            out.append(static_cast<unsigned char>(i > 1 ? b | 0x80 : b));
        }
    } else if (tag == kStructSequence || tag == kStructSet) {
        // The constructed bit is added, so SEQUENCE is written as 0x30 and SET as 0x31.
        out.append(static_cast<unsigned char>(0x20 | tag));
    } else {
        // Any other number becomes one octet equal to the tag number.
        out.append(static_cast<unsigned char>(tag));
    }
    return out;
}

ByteArray CAsn1ItemBase::encodeLength(unsigned int length)
{
    ByteArray out;
    // Short form below 128; otherwise 0x80 | count and then the big-endian octets: 300 gives 82 01
    // 2C.
    if (length < 128) {
        out.append(static_cast<unsigned char>(length));
        return out;
    }
    const unsigned int n = lengthBytes(length);
    out.append(static_cast<unsigned char>(0x80 | n));
    for (unsigned int i = n; i > 0; --i)
        out.append(static_cast<unsigned char>(length >> (8 * (i - 1))));
    return out;
}

ByteArray CAsn1ItemBase::makeHeader(unsigned char identifier, unsigned int length)
{
    ByteArray out(&identifier, 1);
    out.append(encodeLength(length));
    return out;
}

void CAsn1ItemBase::encode(const ByteArray& value)
{
    ByteArray header = encodeTag(tag_);
    header.append(encodeLength(value.length()));
    // headerLength_ is how getValue and contentData find where the content begins.
    headerLength_ = header.length();
    contentLength_ = value.length();
    encoding_ = header;
    encoding_.append(value);
}

void CAsn1ItemBase::setValue(const ByteArray& value) { encode(value); }

bool CAsn1ItemBase::appendValue(const ByteArray& more)
{
    // An empty argument is refused and the encoding is left as it was.
    if (more.isEmpty()) return false;
    ByteArray content = getValue();
    content.append(more);
    encode(content);
    return true;
}

bool CAsn1ItemBase::dump(const unsigned char* data, unsigned int n, CAsn1ItemBase& out)
{
    if (data == nullptr || n == 0) return false;
    unsigned int pos = 0, tag = 0, length = 0;
    if (!readTag(data, n, pos, tag) || !readLength(data, n, pos, length)) return false;
    // pos <= n here, so n - pos cannot wrap; the sum pos + length could.
    if (length > n - pos) return false;
    // Fields are written only after every check has passed, so a failed read leaves out unchanged.
    out.tag_ = tag;
    out.contentLength_ = length;
    out.headerLength_ = pos;
    // Only pos + length bytes are copied; anything after the first item is ignored.
    out.encoding_ = ByteArray(data, pos + length);
    return true;
}

bool CAsn1ItemBase::dump(const ByteArray& in, CAsn1ItemBase& out)
{
    return dump(in.data(), in.length(), out);
}

bool CAsn1ItemBase::parse(const ByteArray& in) { return dump(in, *this); }
