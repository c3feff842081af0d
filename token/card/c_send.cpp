// SPDX-License-Identifier: Apache-2.0
// Token layer, card command interface: sending one built APDU.
#include "token/card/c_send.h"

#include "token/channel/dev_channel.h"

namespace tok::card {

int send(const DeviceHandle& h, const ByteArray& apdu, ByteArray& out, int paramError)
{
    out.clear();
    if (apdu.isEmpty()) return paramError;
    return dev_sendCommand(h, apdu, out);
}

int send(const DeviceHandle& h, const ByteArray& apdu, int paramError)
{
    ByteArray ignored;
    return send(h, apdu, ignored, paramError);
}

}  // namespace tok::card
