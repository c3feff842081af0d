// SPDX-License-Identifier: Apache-2.0
// Token layer, card command interface: PIN verification, change, unblock,
// secret-object loading and token initialisation. Each PIN command gets a
// fresh card challenge and a card PIN block made for it, so no PIN crosses
// in clear and no block can be replayed.
#include "token/apdu/cmd_builders.h"
#include "token/card/c_card.h"
#include "token/card/c_send.h"
#include "token/pin/auxiliary.h"

using tok::ERROR_SO_PARAM;
using tok::LITVAL_RTN_OK;

namespace {

// Any other type is a parameter error before any card traffic; the casts to the command's P2 byte
// below rely on this.
bool pinTypeOk(int pinType) { return pinType == PIN_TYPE_USER || pinType == PIN_TYPE_ADMIN; }

// Message bytes besides the PIN fields, per layout.
constexpr unsigned int kVerifyOverhead = PIN_CHALLENGE_LENGTH + 1;
// The old PIN's length is added to this in c_changePin. With a 6-byte old PIN, the new PIN plus
// PIN_CHALLENGE_LENGTH + 2 + 6 must stay within PIN_BLOCK_MAX_MESSAGE.
constexpr unsigned int kChangeOverhead = PIN_CHALLENGE_LENGTH + 2;
constexpr unsigned int kReloadOverhead = PIN_CHALLENGE_LENGTH + 11 + 1;

// A PIN the card can take: not empty, and fitting one card PIN block.
bool fits(const ByteArray& pin, unsigned int overhead)
{
    return !pin.isEmpty() && pin.length() + overhead <= PIN_BLOCK_MAX_MESSAGE;
}

// Exactly PIN_CHALLENGE_LENGTH random bytes are asked for. A 9000 answer of any other length gives
// -1, so no block is built on a short challenge.
int challenge(const DeviceHandle& h, ByteArray& r)
{
    ByteArray apdu;
    cmdGetRandom(apdu, PIN_CHALLENGE_LENGTH);
    const int sw = tok::card::send(h, apdu, r, ERROR_SO_PARAM);
    if (sw == LITVAL_RTN_OK && r.length() != PIN_CHALLENGE_LENGTH) return -1;
    return sw;
}

// Challenge, block, then the command the builder makes of the block.
template <typename Build>
int sendWithBlock(const DeviceHandle& h, const ByteArray& pin, const ByteArray& second, int mode,
                  bool reloadPin, ByteArray ids, Build build)
{
    ByteArray r, block, apdu;
    // The challenge must come first because the block is made for it.
    int sw = challenge(h, r);
    if (sw != LITVAL_RTN_OK) return sw;
    // A block that cannot be made gives -1, and no PIN command is sent.
    if (paddingAndEncrypt(h, pin, second, r, block, mode, reloadPin, ids) != 0) return -1;
    // An APDU the builder left empty becomes ERROR_SO_PARAM in send.
    build(apdu, block);
    return tok::card::send(h, apdu, ERROR_SO_PARAM);
}

}  // namespace

int c_verifyPin(const DeviceHandle& handle, int pinType, const UKeyPin& pin)
{
    if (!pinTypeOk(pinType)) return ERROR_SO_PARAM;
    ByteArray plain;
    // A PIN that cannot be recovered, is empty or is too long gives -1 before the challenge is
    // asked for.
    if (plainPinOf(handle, pin, plain) != 0 || !fits(plain, kVerifyOverhead)) return -1;
    const auto p2 = static_cast<unsigned char>(pinType);
    return sendWithBlock(handle, plain, ByteArray(), PE_VERIFYPIN, false, ByteArray(),
                         [p2](ByteArray& a, const ByteArray& b) { cmdVerifyPwd(a, p2, b); });
}

int c_getPinRetryTimes(const DeviceHandle& handle, int pinType)
{
    if (!pinTypeOk(pinType)) return ERROR_SO_PARAM;
    ByteArray apdu;
    // Only the card's status word is returned; no answer data is kept.
    cmdRetryPwd(apdu, static_cast<unsigned char>(pinType));
    return tok::card::send(handle, apdu, ERROR_SO_PARAM);
}

int c_changePin(const DeviceHandle& handle, int pinType, const UKeyPin& oldPin,
                const UKeyPin& newPin)
{
    if (!pinTypeOk(pinType)) return ERROR_SO_PARAM;
    ByteArray oldPlain, newPlain;
    // The old PIN goes first and the new one second in the block. The old PIN only has to be
    // non-empty, but its length counts against the new PIN's limit.
    if (plainPinOf(handle, oldPin, oldPlain) != 0 || plainPinOf(handle, newPin, newPlain) != 0 ||
        oldPlain.isEmpty() || !fits(newPlain, kChangeOverhead + oldPlain.length())) {
        return -1;
    }
    const auto p2 = static_cast<unsigned char>(pinType);
    return sendWithBlock(handle, oldPlain, newPlain, PE_CHANGEPIN, false, ByteArray(),
                         [p2](ByteArray& a, const ByteArray& b) { cmdModifyPwd(a, p2, b); });
}

int c_reloadPin(const DeviceHandle& handle, int pinType, const UKeyPin& newPin)
{
    if (!pinTypeOk(pinType)) return ERROR_SO_PARAM;
    ByteArray plain;
    if (plainPinOf(handle, newPin, plain) != 0 || !fits(plain, kReloadOverhead)) return -1;
    const auto p2 = static_cast<unsigned char>(pinType);
    // No current PIN goes into the block. The new PIN is the second field, and reloadPin is set.
    return sendWithBlock(handle, ByteArray(), plain, PE_RELOADSO, true, ByteArray(),
                         [p2](ByteArray& a, const ByteArray& b) { cmdReloadSecretyObj(a, p2, b); });
}

int c_reloadSO(const DeviceHandle& handle, unsigned char soId, unsigned char algId,
               const ByteArray& value)
{
    if (!fits(value, kReloadOverhead)) return -1;
    // The object id and algorithm id go into the block as two bytes. soId is also the command's
    // P2, and the value is not treated as a PIN.
    const unsigned char idBytes[2] = {soId, algId};
    return sendWithBlock(handle, ByteArray(), value, PE_RELOADSO, false, ByteArray(idBytes, 2),
                         [soId](ByteArray& a, const ByteArray& b) { cmdReloadSecretyObj(a, soId, b); });
}

int c_initDevice(const DeviceHandle& handle, const UKeyPin& pin)
{
    ByteArray plain;
    // Initialisation takes no PIN type. The PIN obeys the same size rule as verification.
    if (plainPinOf(handle, pin, plain) != 0 || !fits(plain, kVerifyOverhead)) return -1;
    return sendWithBlock(handle, plain, ByteArray(), PE_INITDEV, false, ByteArray(),
                         [](ByteArray& a, const ByteArray& b) { cmdInit(a, b); });
}
