// SPDX-License-Identifier: Apache-2.0
// Utility layer: one DER item (tag number, lengths and the whole encoding).
// Reading takes the first item off the front of a byte string; writing
// re-encodes from the tag number and the content. Only the tag number is
// kept: class and constructed bits follow from it when writing.
#pragma once

#include "utility/bytes/ByteArray.h"

class CAsn1ItemBase {
public:
    CAsn1ItemBase();
    explicit CAsn1ItemBase(unsigned int tag);
    CAsn1ItemBase(const CAsn1ItemBase&) = default;
    CAsn1ItemBase& operator=(const CAsn1ItemBase&) = default;
    virtual ~CAsn1ItemBase();

    /// Replaces the content and re-encodes the item from its tag number.
    virtual void setValue(const ByteArray& value);
    /// Appends to the content and re-encodes; false for an empty argument.
    virtual bool appendValue(const ByteArray& more);
    virtual unsigned int getTag() const;
    /// Tag numbers of 32 and above are refused. The encoding is not rebuilt.
    virtual bool setTag(unsigned int tag);
    /// Number of content octets.
    virtual unsigned int getLength() const;
    /// A copy of the content octets.
    virtual ByteArray getValue() const;
    virtual unsigned int getEncodingDataSize() const;
    /// A copy of the whole encoding (header and content).
    virtual ByteArray getEncodingData() const;

    unsigned int getHeaderLength() const { return headerLength_; }
    /// Content octets in place; valid until the item changes or dies.
    const unsigned char* contentData() const { return encoding_.data() + headerLength_; }

    /// DER size of an item with this tag number and content length.
    unsigned int getObjectLength(unsigned int tag, unsigned int length) const;
    bool isStructEncodeTag(unsigned int tag) const;
    void EncodingByDER(unsigned char* out, unsigned int outLen) const;

    /// Reads the first item of in into out; bytes after it are ignored.
    /// On failure out is unchanged.
    static bool dump(const ByteArray& in, CAsn1ItemBase& out);
    /// The same on a raw range; never reads outside [data, data + n).
    static bool dump(const unsigned char* data, unsigned int n, CAsn1ItemBase& out);
    bool parse(const ByteArray& in);

    /// Header octets (identifier and length) of an item under a raw
    /// identifier octet; used by writers that need a class or
    /// constructed bit the tag number alone does not give.
    static ByteArray makeHeader(unsigned char identifier, unsigned int length);
    /// Length octets of a content length, minimal form.
    static ByteArray encodeLength(unsigned int length);

protected:
    /// Identifier octets for a tag number (16 and 17 as SEQUENCE and SET).
    static ByteArray encodeTag(unsigned int tag);
    /// Re-encodes under the current tag number without any override.
    void encode(const ByteArray& value);

    unsigned int tag_;
    unsigned int contentLength_;
    unsigned int headerLength_;
    ByteArray encoding_;
    unsigned int constructed_;
};
