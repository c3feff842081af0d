// SPDX-License-Identifier: Apache-2.0
// SKF objects: key-object attributes between a map and the token library.
#include "skf/objects/SkfAttributeWrap.h"

namespace {
// Returned when the map holds more items than UKeyObjectAttributeContainer::MAX_ITEMS.
constexpr int kInvalidParam = 0x8001;  // more items than one request carries
}

UKeyError Wrap_T_ReadObjAttribute(Handle hDev, Handle hObj,
                                  std::map<int, ByteArrayBuffer>& attributes, UKeyPin& pin)
{
    const int n = static_cast<int>(attributes.size());
    // An empty map returns success without calling the token library.
    if (n == 0) return UKeyError(0);
    if (n > UKeyObjectAttributeContainer::MAX_ITEMS) return UKeyError(kInvalidParam);
    UKeyObjectAttributeContainer items(n);
    int i = 0;
    for (const auto& [type, value] : attributes) {  // ascending order of type
        items.getItem(i)->_attrType = type;
        items.getItem(i)->_attrValue = value;
        ++i;
    }
    // On failure, the map is returned untouched.
    UKeyError rc = T_ReadObjAttribute(hDev, hObj, items, pin);
    if (rc.code() != 0) return rc;
    for (i = 0; i < n; ++i) {
        const UKeyObjectAttribute* item = items.getItem(i);
        // Values are stored under the type each returned item carries; operator[] inserts an entry
        // if that type was not requested.
        attributes[item->_attrType] = item->_attrValue;
    }
    return rc;
}

UKeyError Wrap_T_UpdateObjAttribute(Handle hDev, Handle hObj,
                                    const std::map<int, ByteArray>& attributes, UKeyPin& pin)
{
    const int n = static_cast<int>(attributes.size());
    if (n == 0) return UKeyError(0);
    if (n > UKeyObjectAttributeContainer::MAX_ITEMS) return UKeyError(kInvalidParam);
    UKeyObjectAttributeContainer items(n);
    int i = 0;
    // The items follow the map's ascending key order, as in the read wrapper.
    for (const auto& [type, value] : attributes) {
        items.getItem(i)->_attrType = type;
        items.getItem(i)->_attrValue = value;
        ++i;
    }
    return T_UpdateObjAttribute(hDev, hObj, items, pin);
}
