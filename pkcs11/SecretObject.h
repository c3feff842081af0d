// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: the objects rebuilt from a token's key pairs. Each holds
// the token Handle of its key pair and its attributes as raw bytes (classes
// and key types as native CK_ULONG, booleans as one byte).
#pragma once

#include "pkcs11/p11_types.h"
#include "token/types/Handle.h"
#include "utility/bytes/ByteArray.h"

#include <map>

namespace p11 {

class ObjectAttribute {
public:
    /// A copy of the value, or an empty ByteArray when the type is absent.
    ByteArray getAttribute(CK_ATTRIBUTE_TYPE type) const;
    bool hasAttribute(CK_ATTRIBUTE_TYPE type) const { return m_values.count(type) != 0; }
    void setAttribute(CK_ATTRIBUTE_TYPE type, const ByteArray& value) { m_values[type] = value; }
    void setAttribute(CK_ATTRIBUTE_TYPE type, const void* data, unsigned int n);
    void setBool(CK_ATTRIBUTE_TYPE type, bool value);
    void setUlong(CK_ATTRIBUTE_TYPE type, CK_ULONG value);
    const std::map<CK_ATTRIBUTE_TYPE, ByteArray>& all() const { return m_values; }

private:
    std::map<CK_ATTRIBUTE_TYPE, ByteArray> m_values;
};

class SecretObject {
public:
    SecretObject(CK_OBJECT_CLASS cls, const Handle& key) : m_class(cls), m_hKey(key) {}

    CK_OBJECT_CLASS m_class;
    Handle m_hKey;
    ObjectAttribute m_attrs;
};

/// The ulong value of an attribute stored as a native CK_ULONG; false when
/// absent or of another length.
bool readUlong(const ObjectAttribute& attrs, CK_ATTRIBUTE_TYPE type, CK_ULONG& value);

}  // namespace p11
