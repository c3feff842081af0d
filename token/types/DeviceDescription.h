// SPDX-License-Identifier: Apache-2.0
// Token layer: one enumerated token, from enumeration to opening.
#pragma once

#include "utility/bytes/ByteArray.h"

class DeviceDescription {
public:
    static constexpr unsigned int PROTOCOL_NONE = 0;
    static constexpr unsigned int PROTOCOL_SCSI_GENERIC = 1;

    DeviceDescription() : _protocol(PROTOCOL_NONE) {}
    DeviceDescription(const DeviceDescription&) = default;
    DeviceDescription& operator=(const DeviceDescription&) = default;

    /// Same token: same path and protocol (_vidPid is not compared).
    bool operator==(const DeviceDescription& other) const
    {
        return _path == other._path && _protocol == other._protocol;
    }
    bool operator!=(const DeviceDescription& other) const { return !(*this == other); }

    /// Device-list entry: the path, "|", the protocol in decimal, "|",
    /// _vidPid (defined with the device list, token/api/T_deviceList.cpp).
    ByteArray serialization() const;
    /// Parses one entry; an empty description (empty path, protocol 0)
    /// when the first or the second "|" is missing.
    static DeviceDescription reserialization(const ByteArray& text);

    ByteArray _path;
    unsigned int _protocol;
    ByteArray _vidPid;
};
