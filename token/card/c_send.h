// SPDX-License-Identifier: Apache-2.0
// Token layer, card command interface (internal): the one way a c_ function
// sends a built APDU. A builder that refused its arguments leaves the APDU
// empty; that becomes a parameter error here and nothing is sent.
#pragma once

#include "token/channel/DeviceHandle.h"
#include "utility/bytes/ByteArray.h"

namespace tok::card {

/// Sends apdu; out receives the answer data (emptied first). An empty apdu
/// gives paramError without a command.
int send(const DeviceHandle& h, const ByteArray& apdu, ByteArray& out, int paramError);
/// The same, discarding the answer data.
int send(const DeviceHandle& h, const ByteArray& apdu, int paramError);

}  // namespace tok::card
