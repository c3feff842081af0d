// SPDX-License-Identifier: Apache-2.0
// Token layer: attribute items read from or written to a key pair's
// attribute file.
#pragma once

#include <memory>

#include "utility/bytes/ByteArrayBuffer.h"

class UKeyObjectAttribute {
public:
    UKeyObjectAttribute() : _attrType(0) {}

    int _attrType;               ///< attribute type; 0 or negative: unused item
    ByteArrayBuffer _attrValue;  ///< default capacity
};

/// A fixed number of attribute items, owned; not copyable.
class UKeyObjectAttributeContainer {
public:
    static constexpr int MAX_ITEMS = 99;

    /// n items for 0 < n <= MAX_ITEMS; no items otherwise.
    explicit UKeyObjectAttributeContainer(int n);
    ~UKeyObjectAttributeContainer();
    UKeyObjectAttributeContainer(const UKeyObjectAttributeContainer&) = delete;
    UKeyObjectAttributeContainer& operator=(const UKeyObjectAttributeContainer&) = delete;

    int count() const { return _itemCount; }
    /// Item i, or null when i is outside 0..count-1.
    UKeyObjectAttribute* getItem(int i) const;

private:
    int _itemCount;
    std::unique_ptr<UKeyObjectAttribute[]> _items;
};
