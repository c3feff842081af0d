// SPDX-License-Identifier: Apache-2.0
// Utility layer: the consecutive items inside the content of a constructed
// DER item. The structures above walk these items by position.
#pragma once

#include <vector>

#include "utility/asn1/Asn1ItemBase.h"

class CAsn1ItemContainer {
public:
    /// Splits content into items; false (and no items) unless the items
    /// cover the content exactly.
    bool parse(const ByteArray& content);
    bool parse(const unsigned char* data, unsigned int n);
    unsigned int itemCount() const { return static_cast<unsigned int>(items_.size()); }
    /// False when i is out of range; out is then unchanged.
    bool getItem(unsigned int i, CAsn1ItemBase& out) const;
    /// Item i in place (i must be below itemCount()).
    const CAsn1ItemBase& item(unsigned int i) const { return items_[i]; }
    void addItem(const CAsn1ItemBase& item);
    void clear();

private:
    std::vector<CAsn1ItemBase> items_;
};
