// SPDX-License-Identifier: Apache-2.0
// Token layer, PIN protection: the card PIN block (PIN or secret value under
// the token PIN key, bound to a fresh card challenge), the opening of PIN
// transport blocks from the pop-up program (host PIN key pair), and the
// piece arithmetic of the card command interface. Calls the utility RSA and
// padding routines; sends nothing itself.
#pragma once

#include "token/channel/DeviceHandle.h"
#include "token/types/UKeyPin.h"
#include "utility/bytes/ByteArray.h"

#include <vector>

/// Card PIN block layouts.
constexpr int PE_RELOADSO = 0;   ///< unblock a PIN, or load a secret object's value
constexpr int PE_VERIFYPIN = 1;
constexpr int PE_CHANGEPIN = 2;
constexpr int PE_INITDEV = 3;

/// Longest message a 128-byte card PIN block carries: the type-2 block
/// keeps at least eight filler bytes.
constexpr int PIN_BLOCK_MAX_MESSAGE = 117;
constexpr int PIN_BLOCK_LENGTH = 128;
constexpr int PIN_NONCE_LENGTH = 16;
constexpr int PIN_CHALLENGE_LENGTH = 16;

/// Builds the 128-byte card PIN block into out.
/// - pin: the PIN (modes 1, 3) or the old PIN (mode 2);
/// - second: the new PIN (mode 2) or the new PIN / secret value (mode 0);
/// - challenge: the 16-byte card challenge fetched right before;
/// - reloadPin: mode 0 only, true for a PIN unblock, false for a secret object;
/// - ids: mode 0 secret object only, soId and algId (2 bytes).
/// \return 0, or -1 (out emptied) for an unknown mode, a challenge that is
///         not 16 bytes, a message longer than PIN_BLOCK_MAX_MESSAGE, a
///         token PIN key that is not 128 bytes or an RSA failure.
int paddingAndEncrypt(const DeviceHandle& h, const ByteArray& pin, const ByteArray& second,
                      const ByteArray& challenge, ByteArray& out, int mode, bool reloadPin,
                      ByteArray& ids);

/// Opens a PIN transport block (pin._encrypted 1, 128-byte pin._pin) with
/// the connection's host PIN key pair and checks it against pin._nonce.
/// \return 0 with the 6..8 PIN bytes in out, or -1 (out emptied).
int getPlainPIN(const DeviceHandle& h, const UKeyPin& pin, ByteArray& out);

/// The PIN bytes of a UKeyPin: opened from its transport block when it is
/// encrypted, else its plain bytes. 0 or -1 (out emptied). An empty PIN is
/// returned as such; the card commands refuse it.
int plainPinOf(const DeviceHandle& h, const UKeyPin& pin, ByteArray& out);

// Piece arithmetic: count whole pieces of the size, and the remainder
// (rest is 0 when count is 0: a short length is one piece of itself).

/// Read pieces of 196 bytes.
void randomBlock(int n, int& count, int& rest);
/// Write pieces of 256 bytes.
void writeFileBlock(int n, int& count, int& rest);
/// Symmetric-cipher pieces of 240 bytes; empty data leaves both untouched.
void dataBlock(const ByteArray& data, int& count, int& rest);
/// Screen-confirmation pieces: 256 bytes, or 950 when selector > 102; the
/// last piece is the remainder; empty data gives no piece. Always true.
bool tradeDataBlock(const ByteArray& data, std::vector<ByteArray>& list, int selector);
