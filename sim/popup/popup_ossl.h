// SPDX-License-Identifier: Apache-2.0
// Scripted pop-up responder: the pop-up program's cryptography, done with
// OpenSSL's libcrypto so that it checks the library's own routines: the
// channel cipher (SM4-ECB with the k-bytes-of-k padding) and the PIN
// transport block (nonce || L || PIN, type-2 block with 0x80 filler, raw
// RSA with exponent 65537, numbers least significant byte first).
#pragma once

#include <string>
#include <vector>

namespace popsim {

using Bytes = std::vector<unsigned char>;

/// Pads and encrypts a plain message under the FIFO key.
Bytes channelEncrypt(const Bytes& plain);
/// Decrypts a message and drops as many bytes as the last one says (the
/// other pad bytes are not examined). False for an empty or ragged input
/// or a pad count larger than the message.
bool channelDecrypt(const Bytes& cipher, Bytes& plain);

/// The 128-byte PIN transport block for a PIN under a 144-byte PIN
/// protection block (nonce || little-endian modulus). False when the PIN
/// does not fit one block or the RSA operation fails.
bool buildTransportBlock(const Bytes& protection, const std::string& pin, Bytes& block);

}  // namespace popsim
