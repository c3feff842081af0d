// SPDX-License-Identifier: Apache-2.0
// Token layer: the device information a device caches and hands out by copy.
#pragma once

#include "utility/bytes/ByteArrayBuffer.h"

class DeviceInfo {
public:
    static constexpr unsigned int FIELD_CAPACITY = 64;

    DeviceInfo();
    DeviceInfo(const DeviceInfo&) = default;
    DeviceInfo& operator=(const DeviceInfo&) = default;
    virtual ~DeviceInfo() = default;

    ByteArrayBuffer _serialNumber;  ///< serial number text
    ByteArrayBuffer _infoHead;      ///< first eight bytes of the device information
    int _freeSpace;                 ///< never filled by the token
    int _infoByte8;
    int _defaultPinFlag;            ///< 1 while the user PIN is the default PIN
    ByteArrayBuffer _tokenName;
    ByteArrayBuffer _serialHex;     ///< serial number as hexadecimal text
    int _infoValid;                 ///< 1 after a successful read
};
