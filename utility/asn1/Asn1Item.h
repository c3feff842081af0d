// SPDX-License-Identifier: Apache-2.0
// Utility layer: typed DER items built on CAsn1ItemBase. Each checks its tag
// number when it parses and re-encodes itself when it is made. Used by the
// certificate, name and PKCS structures.
#pragma once

#include "utility/asn1/Asn1ItemBase.h"

class Asn1Item : public CAsn1ItemBase {
public:
    explicit Asn1Item(unsigned int tag);

    /// Reads item's encoding into this item; false when it does not read.
    virtual bool parse(const CAsn1ItemBase& item);
    /// A copy of the encoding.
    virtual ByteArray make() const;
};

class Asn1Integer : public Asn1Item {
public:
    Asn1Integer();

    using Asn1Item::setValue;
    /// Stores big-endian bytes, with a 00 in front when the top bit is set.
    void setValue(const ByteArray& value) override;
    /// Stores the minimal two's-complement form of a non-negative number.
    void setValue(unsigned int value);
    bool parse(const CAsn1ItemBase& item) override;
    /// Bytes the number needs (1 for 0, else 1 to 4).
    unsigned int checkIntegerBytes(unsigned int value) const;
};

/// BIT STRING. The item remembers whether its content carries the
/// unused-bits octet (after parse) or only the bits (after setValue), so
/// make() never has to guess from the first content byte.
class Asn1BitString : public Asn1Item {
public:
    Asn1BitString();

    void setValue(const ByteArray& bits) override;
    bool parse(const CAsn1ItemBase& item) override;
    ByteArray make() const override;
    /// False for counts above 8.
    bool setUnusedBits(unsigned char count);
    unsigned char getUnusedBits() const { return unusedBits_; }
    /// True when the content starts with the unused-bits octet.
    bool hasUnusedBitsOctet() const { return carriesCount_; }

private:
    unsigned char unusedBits_;
    bool carriesCount_;
};

class Asn1ObjectIdentifier : public Asn1Item {
public:
    Asn1ObjectIdentifier();
    bool parse(const CAsn1ItemBase& item) override;
};

class Asn1OctetString : public Asn1Item {
public:
    Asn1OctetString();
    bool parse(const CAsn1ItemBase& item) override;
    using Asn1Item::make;
    /// DER OCTET STRING holding value; empty for an empty value. The item
    /// itself is left as it is.
    virtual ByteArray make(const ByteArray& value) const;
};

/// Context-specific wrapper number [0] to [3].
enum ASN_ATTRIBUTE_TYPE : unsigned int {
    ASN_ATTRIBUTE_0 = 0,
    ASN_ATTRIBUTE_1 = 1,
    ASN_ATTRIBUTE_2 = 2,
    ASN_ATTRIBUTE_3 = 3,
};

/// An explicit context-specific wrapper; its tag number is the wrapper
/// number, and make() writes it as a constructed context-specific item.
class Asn1Attribute : public Asn1Item {
public:
    Asn1Attribute();
    explicit Asn1Attribute(ASN_ATTRIBUTE_TYPE n);
    bool parse(const CAsn1ItemBase& item) override;
    ByteArray make() const override;
};
