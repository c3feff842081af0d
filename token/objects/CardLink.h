// SPDX-License-Identifier: Apache-2.0
// Token layer: how a secure object that works through the card reaches its
// token. The owning device hands each such object a pointer to its own
// connection record, which lives as long as the device and so outlives
// the object; a null pointer gives a connection that is not open, so every
// card command fails cleanly.
#pragma once

#include "token/channel/DeviceHandle.h"
#include "utility/base/LibraryLifetime.h"

class CardLink {
public:
    explicit CardLink(const DeviceHandle* connection) : _connection(connection) {}

    /// The connection the card commands go through.
    const DeviceHandle& connection() const
    {
        // Kept until the library is unloaded: calls from a host's exit
        // handler may still get here.
        static const DeviceHandle* const kClosed = keptUntilUnload(new DeviceHandle);
        return _connection != nullptr ? *_connection : *kClosed;
    }

private:
    const DeviceHandle* _connection;
};
