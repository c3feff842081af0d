// SPDX-License-Identifier: Apache-2.0
// Splitting the content of a constructed item into its items.
#include "utility/asn1/Asn1ItemContainer.h"

bool CAsn1ItemContainer::parse(const ByteArray& content)
{
    return parse(content.data(), content.length());
}

bool CAsn1ItemContainer::parse(const unsigned char* data, unsigned int n)
{
    clear();
    if (data == nullptr || n == 0) return false;
    std::vector<CAsn1ItemBase> found;
    unsigned int used = 0;
    while (used < n) {
        CAsn1ItemBase item;
        // Every item read holds at least its two header octets, so the walk
        // always advances.
        if (!CAsn1ItemBase::dump(data + used, n - used, item)) return false;
        used += item.getEncodingDataSize();
        found.push_back(item);
    }
    items_.swap(found);
    return true;
}

bool CAsn1ItemContainer::getItem(unsigned int i, CAsn1ItemBase& out) const
{
    if (i >= items_.size()) return false;
    out = items_[i];
    return true;
}

void CAsn1ItemContainer::addItem(const CAsn1ItemBase& item) { items_.push_back(item); }

void CAsn1ItemContainer::clear() { items_.clear(); }
