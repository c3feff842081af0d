// SPDX-License-Identifier: Apache-2.0
// Token layer: the layout of a key pair's attribute file: where each
// attribute (by its PKCS#11 type) sits and how many bytes it may take.
// One process-wide, read-only table.
#pragma once

#include "utility/base/Singleton.h"

#include <vector>

struct AttrItem {
    int _type = 0;
    int _offset = 0;
    int _length = 0;
};

class AttrManager : public Singleton<AttrManager> {
public:
    /// Size of the attribute area the layout covers.
    static constexpr int kLayoutSize = 973;

    AttrManager();

    /// Copies the item of that type; false when the layout has none.
    bool findAttrItem(int type, AttrItem& out) const;
    int count() const { return static_cast<int>(_items.size()); }

private:
    /// Appends an item right after the previous one; false for a type
    /// already present.
    bool addAttrItem(int type, int length);

    std::vector<AttrItem> _items;
};
