// SPDX-License-Identifier: Apache-2.0
// TLV records with an 8-byte little-endian header. Record lengths come from
// outside, so every length is checked against the bytes actually present
// without any sum that could wrap.
#include "utility/asn1/TLVStruct.h"

#include <cstring>

namespace {

// Little-endian: 02 01 00 00 reads as 0x102.
unsigned int readLe32(const unsigned char* p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24;
}

void writeLe32(unsigned char* p, unsigned int v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

// size_ 0 marks "no record": Encoding fails and getEncodingData is empty. The tag constructor sets
// 8, so an empty-valued record still encodes as a bare header.
TLVStruct::TLVStruct() : tag_(0), size_(0), value_() {}

TLVStruct::TLVStruct(unsigned int tag) : tag_(tag), size_(kHeaderSize), value_() {}

TLVStruct::TLVStruct(const TLVStruct& other)
    : tag_(other.tag_), size_(other.size_), value_(other.value_)
{
}

TLVStruct& TLVStruct::operator=(const TLVStruct& other)
{
    if (this != &other) {
        tag_ = other.tag_;
        size_ = other.size_;
        value_ = other.value_;
    }
    return *this;
}

TLVStruct::~TLVStruct() { value_.clear(); }

// Resets size_ to 0, so the record no longer encodes until setValue, appendValue or setTag sets a
// size again.
bool TLVStruct::clear()
{
    tag_ = 0;
    size_ = 0;
    value_.clear();
    return true;
}

bool TLVStruct::setValue(const ByteArray& value)
{
    // Keeps size_, the value length plus the 8 header bytes, within 32 bits.
    if (value.length() > 0xFFFFFFFFu - kHeaderSize) return false;
    value_ = value;
    size_ = value_.length() + kHeaderSize;
    return true;
}

bool TLVStruct::appendValue(const ByteArray& more)
{
    if (more.isEmpty()) return false;
    // value_.length() is at most 0xFFFFFFFF - 8 by the checks on every write, so this subtraction
    // cannot wrap.
    if (more.length() > 0xFFFFFFFFu - kHeaderSize - value_.length()) return false;
    if (!value_.append(more)) return false;
    size_ = value_.length() + kHeaderSize;
    return true;
}

bool TLVStruct::setTag(unsigned int tag)
{
    tag_ = tag;
    // Recomputing size_ makes a default-constructed or cleared record encodable once it has a tag.
    size_ = value_.length() + kHeaderSize;
    return true;
}

unsigned int TLVStruct::getTag() const { return tag_; }
unsigned int TLVStruct::getLength() const { return value_.length(); }
ByteArray TLVStruct::getValue() const { return value_; }
unsigned int TLVStruct::getEncodingDataSize() const { return size_; }

// The header is always 8 bytes, whatever the tag.
unsigned int TLVStruct::getObjectLength(unsigned int, unsigned int n) const
{
    return n + kHeaderSize;
}

bool TLVStruct::Encoding(unsigned char* out, unsigned int outLen) const
{
    // out must hold the whole record; a size_ of 0 writes nothing.
    if (out == nullptr || size_ == 0 || outLen < size_) return false;
    writeLe32(out, tag_);
    // The length field counts only the value: tag 5 with a 3-byte value is 05 00 00 00 03 00 00 00
    // and then the value, 11 bytes.
    writeLe32(out + 4, value_.length());
    if (!value_.isEmpty()) std::memcpy(out + kHeaderSize, value_.data(), value_.length());
    return true;
}

ByteArray TLVStruct::getEncodingData() const
{
    if (size_ == 0) return ByteArray();
    unsigned char header[kHeaderSize];
    writeLe32(header, tag_);
    writeLe32(header + 4, value_.length());
    ByteArray out(header, kHeaderSize);
    out.append(value_);
    return out;
}

unsigned int TLVStruct::parse(const unsigned char* data, unsigned int n, TLVStruct& out)
{
    // 0 signals failure; any record that is read takes at least 8 bytes, so 0 is never a valid
    // size.
    if (data == nullptr || n < kHeaderSize) return 0;
    const unsigned int length = readLe32(data + 4);
    // n >= 8 here, so n - kHeaderSize cannot wrap.
    if (length > n - kHeaderSize) return 0;
    out.tag_ = readLe32(data);
    out.value_ = ByteArray(data + kHeaderSize, length);
    out.size_ = length + kHeaderSize;
    return out.size_;
}

unsigned int TLVStruct::parse(const ByteArray& in, TLVStruct& out)
{
    return parse(in.data(), in.length(), out);
}

unsigned int TLVStructContainer::parseStream(const ByteArray& in)
{
    // Records from an earlier stream are cleared before reading.
    for (unsigned int i = 0; i < count_; ++i) records_[i].clear();
    count_ = 0;
    // Input of 8 bytes or fewer yields no records, even a lone header with length zero.
    if (in.length() <= TLVStruct::kHeaderSize) return 0;
    unsigned int used = 0;
    // Stops at kMaxRecords, at the end of input or at the first record that does not fit; records
    // already read are kept and the remaining bytes are ignored.
    while (count_ < kMaxRecords && used < in.length()) {
        const unsigned int n = TLVStruct::parse(in.data() + used, in.length() - used,
                                                records_[count_]);
        if (n == 0) break;
        used += n;
        ++count_;
    }
    return count_;
}

bool TLVStructContainer::getItem(unsigned int i, TLVStruct& out) const
{
    // Out of range leaves out unchanged.
    if (i >= count_) return false;
    out = records_[i];
    return true;
}
