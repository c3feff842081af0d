// SPDX-License-Identifier: Apache-2.0
#include "token/types/DeviceInfo.h"

// Every text field gets 64 bytes of capacity; every integer field starts at 0.
DeviceInfo::DeviceInfo()
    : _serialNumber(FIELD_CAPACITY), _infoHead(FIELD_CAPACITY), _freeSpace(0), _infoByte8(0),
      _defaultPinFlag(0), _tokenName(FIELD_CAPACITY), _serialHex(FIELD_CAPACITY), _infoValid(0)
{
}
