// SPDX-License-Identifier: Apache-2.0
// Token layer, device channel: the record of one open token: the transport
// connection, the channel key (empty: the token talks in clear) and its
// wrapped form (to hand it to the token again), the token
// PIN key and the connection's copy of the host PIN key pair. A value type;
// its key material is wiped when it is destroyed.
#pragma once

#include "token/channel/PinKeyPair.h"
#include "token/types/DeviceDescription.h"
#include "utility/bytes/ByteArray.h"
#include "utility/bytes/ByteArrayBuffer.h"

#include <cstdint>

class DeviceHandle {
public:
    DeviceHandle();
    DeviceHandle(const DeviceHandle&) = default;
    DeviceHandle& operator=(const DeviceHandle&) = default;
    ~DeviceHandle() = default;

    void* _hTransport;               ///< transport connection; null when not connected
    ByteArrayBuffer _channelKey;     ///< 16-byte channel key, capacity 32
    ByteArrayBuffer _spareKey;       ///< capacity 32; copied, never used
    ByteArray _wrappedChannelKey;    ///< the channel key as the token accepted it, wrapped
    DeviceDescription _description;  ///< what the connection was opened from
    ByteArrayBuffer _tokenPinKey;    ///< token PIN key modulus, little-endian, 128 bytes
    PinKeyPair _pinKeyPair;          ///< copy of the host PIN key pair
    std::uint8_t _spareFlag;         ///< copied, never used
};
