// SPDX-License-Identifier: Apache-2.0
// Utility layer, private to the PKCS structure readers: small position
// checks they share.
#pragma once

#include "utility/asn1/Asn1ItemContainer.h"

namespace pkcs_util {

constexpr unsigned int kTagInteger = 2;
constexpr unsigned int kTagBitString = 3;
constexpr unsigned int kTagOctetString = 4;
constexpr unsigned int kTagOid = 6;
constexpr unsigned int kTagSequence = 16;
constexpr unsigned int kTagSet = 17;

/// Splits the content of a SEQUENCE item; false for any other tag.
inline bool splitSequence(const CAsn1ItemBase& item, CAsn1ItemContainer& out)
{
    return item.getTag() == kTagSequence && out.parse(item.getValue());
}

/// An INTEGER of one content byte (a version field).
inline bool readVersion(const CAsn1ItemBase& item, int& version)
{
    if (item.getTag() != kTagInteger || item.getLength() != 1) return false;
    version = item.contentData()[0];
    return true;
}

/// Wraps content under a tag number.
inline ByteArray wrap(unsigned int tag, const ByteArray& content)
{
    CAsn1ItemBase item(tag);
    item.setValue(content);
    return item.getEncodingData();
}

}  // namespace pkcs_util
