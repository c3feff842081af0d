// SPDX-License-Identifier: Apache-2.0
// SKF library: name lists of the device calls (names each ended by a zero
// byte, the list by one more) and the comparison of two enumerations that
// the device-event wait uses.
#pragma once

#include "token/types/DeviceDescription.h"

#include <string>
#include <vector>

namespace skfapi {

/// The name list of an enumeration: every path followed by a zero byte and
/// one more zero byte after the last; empty when there is no token.
ByteArray buildNameList(const std::vector<DeviceDescription>& devices);

/// Appends each zero-terminated string of a list of at most size bytes,
/// stopping at the first empty one or at the end.
void getStringList(const char* list, unsigned int size, std::vector<std::string>& out);

/// The first element of the longer list that the shorter one lacks;
/// direction 1 when a is the longer, -1 when b is, 0 (and an empty
/// description) for equal lengths. Empty when the longer list has nothing new.
template <class T>
T CompareVector(const std::vector<T>& a, const std::vector<T>& b, int& direction)
{
    direction = 0;
    if (a.size() == b.size()) return T();
    const std::vector<T>* longer = &a;
    const std::vector<T>* shorter = &b;
    direction = 1;
    if (a.size() < b.size()) {
        std::swap(longer, shorter);
        direction = -1;
    }
    for (const T& item : *longer) {
        bool found = false;
        for (const T& other : *shorter)
            if (item == other) {
                found = true;
                break;
            }
        if (!found) return item;
    }
    return T();
}

}  // namespace skfapi
