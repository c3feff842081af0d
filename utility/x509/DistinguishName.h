// SPDX-License-Identifier: Apache-2.0
// Utility layer: an X.500 Name (issuer or subject) held as a fixed set of
// attributes. make() gives back the bytes the name was read from, unless a
// setter has run since; then the name is encoded afresh in a fixed order.
#pragma once

#include "utility/asn1/Asn1ItemBase.h"

class DistinguishName {
public:
    static constexpr unsigned int kMaxRepeated = 10;

    /// String type of a value.
    enum EncodeType : int {
        PrintableString = 0,
        BMPString = 1,
        UTF8String = 2,
        IA5String = 5,
    };

    enum NameEntryType : int {
        COUNTRY = 0,
        LOCALITY = 1,
        STATE = 2,
        ORGANIZATION = 3,
        ORGANIZATION_UNIT = 4,
        COMMON_NAME = 5,
        EMAIL_ADDRESS = 6,
        DOMAIN_COMPONENT = 7,
    };

    struct NameEntry {
        EncodeType type = UTF8String;
        /// The text. For a BMPString read from DER this is UTF-8, unless the
        /// content did not convert; then it is the raw content and raw is set.
        ByteArray value;
        bool raw = false;

        /// Stores a value read under an ASN.1 string tag.
        void setValue(unsigned int tag, const ByteArray& content);
        bool isEmpty() const { return value.isEmpty(); }
        void print() const;
        static bool tagToType(EncodeType& type, unsigned int tag);
    };

    DistinguishName();

    bool parse(const CAsn1ItemBase& item);
    ByteArray make() const;

    bool setConturyName(const ByteArray& value, EncodeType type);
    bool setLocalityName(const ByteArray& value, EncodeType type);
    bool setStateName(const ByteArray& value, EncodeType type);
    bool setOrganizationName(const ByteArray& value, EncodeType type);
    bool setCommonName(const ByteArray& value, EncodeType type);
    bool setEmailAddress(const ByteArray& value);
    /// False (nothing changed) when ten are already held.
    bool addOrganizationUnitName(const ByteArray& value, EncodeType type);
    bool addDomainComponent(const ByteArray& value, EncodeType type);

    ByteArray getConturyName() const { return country_.value; }
    ByteArray getLocalityName() const { return locality_.value; }
    ByteArray getStateName() const { return state_.value; }
    ByteArray getOrganizationName() const { return organization_.value; }
    ByteArray getCommonName() const { return commonName_.value; }
    ByteArray getEmailAddress() const { return email_.value; }
    unsigned int getOrganizationUnitNameCount() const { return ouCount_; }
    unsigned int getDomainComponentCount() const { return dcCount_; }
    ByteArray getOrganizationUnitName(unsigned int i) const;
    ByteArray getDomainComponent(unsigned int i) const;

    /// SET { SEQUENCE { OID, string } } of one attribute; false with out
    /// cleared for an empty value, an unknown type or text that does not
    /// convert to the string type.
    static bool encodeNameEntry(NameEntryType type, const NameEntry& entry, ByteArray& out);
    static void getDnOID(NameEntryType type, CAsn1ItemBase& out);
    /// Reads one relative distinguished name holding a single attribute.
    bool parseSubItem(const CAsn1ItemBase& item);

private:
    NameEntry country_, locality_, state_, organization_;
    NameEntry units_[kMaxRepeated];
    NameEntry commonName_, email_;
    NameEntry components_[kMaxRepeated];
    unsigned char ouCount_ = 0;
    unsigned char dcCount_ = 0;
    CAsn1ItemBase parsed_;
    int modified_ = 0;
};
