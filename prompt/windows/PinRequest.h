// SPDX-License-Identifier: Apache-2.0
// Pop-up program: what the three PIN dialogs keep of their request, the
// 144-byte PIN protection block, and how they accept it.
#pragma once

#include <cstring>

#include "prompt/core/pop_msg.h"
#include "utility/bytes/ByteArray.h"
#include "utility/popup/popup_protocol.h"
#include "utility/secure/secure_wipe.h"

namespace tokprompt {

class PinRequest {
public:
    ~PinRequest() { clear(); }

    /// Accepts a request whose param is 144 and copies its payload.
    bool accept(const tagPopMsgStruct* msg)
    {
        if (!msg || msg->param != popup::PROTECT_BLOCK_LENGTH) return false;
        std::memcpy(copy_, msg->payload, sizeof copy_);
        valid_ = true;
        return true;
    }
    void clear()
    {
        valid_ = false;
        tok::secure_wipe(copy_, sizeof copy_);
    }
    bool valid() const { return valid_; }
    ByteArray bytes() const { return ByteArray(copy_, sizeof copy_); }

private:
    unsigned char copy_[popup::PROTECT_BLOCK_LENGTH] = {};
    bool valid_ = false;
};

}  // namespace tokprompt
