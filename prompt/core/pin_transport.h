// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the PIN transport block and the PIN replies. A PIN leaves
// the program only as an RSA block under the requester's host PIN key: the
// request's nonce, the PIN length and the PIN, in a PKCS#1 type-2 block
// (least significant byte first) raised to 65537.
#pragma once

#include "utility/bytes/ByteArray.h"

namespace tokprompt {

/// Builds the 128-byte transport block for pin under the 16-byte nonce and
/// the 128-byte little-endian modulus. 0, or -1 (block untouched) for a PIN
/// that is empty or longer than a block carries, a bad nonce or modulus, or
/// a failing RSA operation. The filler is random and never zero.
int paddingAndEncrypt(const ByteArray& pin, const ByteArray& nonce, const ByteArray& modulus,
                      ByteArray& block);

/// Splits the 144-byte request copy (nonce, modulus) and builds the block;
/// 0 only when the result is exactly 128 bytes, else -1 (block untouched).
int encryptPin(const ByteArray& pin, const ByteArray& request, ByteArray& block);

/// Reply records: one block (138 bytes), two blocks (268 bytes); empty
/// when a block is not 128 bytes.
ByteArray pinReply(const ByteArray& block);
ByteArray changePinReply(const ByteArray& oldBlock, const ByteArray& newBlock);

}  // namespace tokprompt
