// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: attribute storage of the rebuilt objects.
#include "pkcs11/SecretObject.h"

#include <cstring>

namespace p11 {

ByteArray ObjectAttribute::getAttribute(CK_ATTRIBUTE_TYPE type) const
{
    // An absent type and a present empty value both give an empty array; hasAttribute tells them
    // apart.
    auto it = m_values.find(type);
    return it == m_values.end() ? ByteArray() : it->second;
}

void ObjectAttribute::setAttribute(CK_ATTRIBUTE_TYPE type, const void* data, unsigned int n)
{
    // Replaces any earlier value of the same type with a copy of n bytes from data.
    m_values[type] = ByteArray(static_cast<const unsigned char*>(data), n);
}

void ObjectAttribute::setBool(CK_ATTRIBUTE_TYPE type, bool value)
{
    // Stored as a single CK_BBOOL byte.
    const CK_BBOOL b = value ? CK_TRUE : CK_FALSE;
    setAttribute(type, &b, sizeof b);
}

void ObjectAttribute::setUlong(CK_ATTRIBUTE_TYPE type, CK_ULONG value)
{
    // Stored with the native width and byte order of CK_ULONG, which is what readUlong expects.
    setAttribute(type, &value, sizeof value);
}

bool readUlong(const ObjectAttribute& attrs, CK_ATTRIBUTE_TYPE type, CK_ULONG& value)
{
    const ByteArray raw = attrs.getAttribute(type);
    // The length must equal sizeof(CK_ULONG), so a one-byte boolean or a value of another width
    // reads as false. On false, value is left untouched.
    if (raw.length() != sizeof(CK_ULONG)) return false;
    std::memcpy(&value, raw.data(), sizeof value);
    return true;
}

}  // namespace p11
