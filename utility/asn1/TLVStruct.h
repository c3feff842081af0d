// SPDX-License-Identifier: Apache-2.0
// Utility layer: tag-length-value records with a fixed 8-byte header (tag
// and value length, each 32-bit little-endian) and a container that splits
// a stream of them.
#pragma once

#include "utility/bytes/ByteArray.h"

class TLVStruct {
public:
    static constexpr unsigned int kHeaderSize = 8;

    TLVStruct();
    explicit TLVStruct(unsigned int tag);
    TLVStruct(const TLVStruct& other);
    TLVStruct& operator=(const TLVStruct& other);
    virtual ~TLVStruct();

    virtual bool setValue(const ByteArray& value);
    /// False for an empty argument.
    virtual bool appendValue(const ByteArray& more);
    virtual unsigned int getTag() const;
    virtual bool setTag(unsigned int tag);
    virtual unsigned int getLength() const;
    virtual ByteArray getValue() const;
    virtual unsigned int getEncodingDataSize() const;
    /// The whole record, or empty when nothing was set.
    virtual ByteArray getEncodingData() const;

    bool clear();
    unsigned int getObjectLength(unsigned int tag, unsigned int n) const;
    /// Writes the record into out; false (nothing written) when the record
    /// is empty or outLen cannot hold it.
    bool Encoding(unsigned char* out, unsigned int outLen) const;

    /// Reads the first record of in; the number of bytes used, or 0 when
    /// in does not hold a whole record (out is then unchanged).
    static unsigned int parse(const ByteArray& in, TLVStruct& out);
    static unsigned int parse(const unsigned char* data, unsigned int n, TLVStruct& out);

private:
    unsigned int tag_;
    unsigned int size_;
    ByteArray value_;
};

class TLVStructContainer {
public:
    static constexpr unsigned int kMaxRecords = 30;

    /// Reads up to 30 records from the front of in; the number read.
    unsigned int parseStream(const ByteArray& in);
    unsigned int count() const { return count_; }
    bool getItem(unsigned int i, TLVStruct& out) const;

private:
    TLVStruct records_[kMaxRecords];
    unsigned int count_ = 0;
};
