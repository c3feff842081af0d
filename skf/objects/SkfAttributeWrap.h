// SPDX-License-Identifier: Apache-2.0
// SKF objects: key-object attributes moved between a map and the token
// library's attribute container, items in ascending order of type.
#pragma once

#include <map>

#include "token/api/T_interface.h"

/// Reads the attributes named by the map's keys into its values; an empty
/// map succeeds at once. On failure the map is left as it was.
UKeyError Wrap_T_ReadObjAttribute(Handle hDev, Handle hObj,
                                  std::map<int, ByteArrayBuffer>& attributes, UKeyPin& pin);
/// Writes the map's values as the attributes named by its keys; an empty
/// map succeeds at once.
UKeyError Wrap_T_UpdateObjAttribute(Handle hDev, Handle hObj,
                                    const std::map<int, ByteArray>& attributes, UKeyPin& pin);
