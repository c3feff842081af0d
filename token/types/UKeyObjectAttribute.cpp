// SPDX-License-Identifier: Apache-2.0
#include "token/types/UKeyObjectAttribute.h"

UKeyObjectAttributeContainer::UKeyObjectAttributeContainer(int n) : _itemCount(0)
{
    // For n outside 1..MAX_ITEMS nothing is allocated and the count stays 0, so getItem then
    // returns null for every index.
    if (n > 0 && n <= MAX_ITEMS) {
        _items.reset(new UKeyObjectAttribute[n]);
        _itemCount = n;
    }
}

UKeyObjectAttributeContainer::~UKeyObjectAttributeContainer()
{
    _items.reset();
    _itemCount = 0;
}

UKeyObjectAttribute* UKeyObjectAttributeContainer::getItem(int i) const
{
    return i >= 0 && i < _itemCount ? &_items[i] : nullptr;
}
