// SPDX-License-Identifier: Apache-2.0
// Test helpers for the pop-up program: the requester's side of a PIN
// request with the token library's own host PIN key pair and its own
// opening of PIN transport blocks, and request records.
#pragma once

#include <string>

#include "token/channel/DeviceHandle.h"
#include "utility/bytes/ByteArray.h"

namespace prompttest {

class HostKey {
public:
    HostKey();
    /// The 144-byte PIN protection block for nonce (16 bytes).
    ByteArray protectionBlock(const ByteArray& nonce) const;
    /// Opens a transport block made for nonce; the PIN, or "<refused>".
    std::string open(const ByteArray& block, const ByteArray& nonce) const;
    /// The raw RSA opening of a block: 128 bytes, least significant first.
    ByteArray rawOpen(const ByteArray& block) const;

private:
    DeviceHandle h_;
};

/// A 16-byte nonce (fixed pattern, different per seed).
ByteArray nonce(unsigned char seed);

/// Request record: type, subCode and param little-endian, then payload.
ByteArray request(unsigned char type, unsigned subCode, unsigned param, const ByteArray& payload);

}  // namespace prompttest
