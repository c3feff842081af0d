// SPDX-License-Identifier: Apache-2.0
// Token layer, device channel: a new, unconnected device record.
#include "token/channel/DeviceHandle.h"

DeviceHandle::DeviceHandle()
    : _hTransport(nullptr), _channelKey(32), _spareKey(32), _tokenPinKey(128), _spareFlag(0)
{
}
