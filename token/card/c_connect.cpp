// SPDX-License-Identifier: Apache-2.0
// Token layer, card command interface: enumeration, connection and
// disconnection of a token.
#include "token/apdu/cmd_builders.h"
#include "token/card/c_card.h"
#include "token/card/c_send.h"
#include "token/channel/dev_channel.h"
#include "token/transport/dev_enumDevice.h"

namespace {

constexpr unsigned short kFileP2 = 0x5032;

}  // namespace

bool c_enumDevice(std::vector<DeviceDescription>& list)
{
    dev_enumDevice(list);
    return true;
}

bool c_connectDevice(const DeviceDescription& description, DeviceHandle& handle)
{
    if (dev_connectDevice(description, handle) != 0) return false;
    return dev_resetDevice(handle) == 0;
}

bool c_disconnectDevice(DeviceHandle& handle)
{
    if (handle._hTransport != nullptr) {
        // The token expects a last touch of "P2" before it is let go; its
        // answer does not matter: the transport is closed either way, so a
        // token that stopped answering leaves no descriptor behind.
        ByteArray apdu;
        cmdFileSelect(apdu, kFileP2);
        if (tok::card::send(handle, apdu, tok::ERROR_FO_PARAM) == tok::LITVAL_RTN_OK) {
            cmdReadBinary(apdu, 256, 256);
            (void)tok::card::send(handle, apdu, tok::ERROR_FO_PARAM);
        }
    }
    dev_disconnectDevice(handle);
    return true;
}
