// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the request as the windows read it. The request loop
// decrypts each request to the start of one 2048-byte buffer; the windows
// see it through this record (layout of the channel's request record).
#pragma once

#include <cstdint>

#include "utility/popup/popup_protocol.h"

namespace tokprompt {

constexpr int REQUEST_BUFFER_SIZE = 2048;

#pragma pack(push, 1)
struct tagPopMsgStruct {
    std::uint8_t wndType;
    std::uint32_t subCode;  ///< little-endian on the wire, as on every host we build for
    std::uint32_t param;
    unsigned char payload[REQUEST_BUFFER_SIZE - popup::REQ_OFF_PAYLOAD];
};
#pragma pack(pop)
static_assert(sizeof(tagPopMsgStruct) == REQUEST_BUFFER_SIZE, "request record layout");

}  // namespace tokprompt
