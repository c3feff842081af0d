// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the PIN transport block and the PIN replies.
#include "prompt/core/pin_transport.h"

#include <cstring>

#include "utility/bytes/ByteArrayBuffer.h"
#include "utility/crypto/facade/crypto_facade.h"
#include "utility/crypto/rsa/rsa_calc.h"
#include "utility/popup/popup_protocol.h"
#include "utility/secure/secure_wipe.h"

namespace tokprompt {

namespace {

// The request's nonce occupies the first kNonce bytes of the block.
constexpr unsigned kNonce = 16;
constexpr unsigned kBlock = popup::TRANSPORT_BLOCK_LENGTH;
// With the 128-byte block this caps the message at 117 bytes, so a PIN may be at most 100 bytes
// (117 - 16 nonce - 1 length byte).
constexpr unsigned kMaxMessage = kBlock - 11;  // at least eight filler bytes

/// count random bytes, none of them zero.
bool nonZeroRandom(unsigned char* out, unsigned count)
{
    // Each round draws count bytes and keeps only the nonzero ones, so a round with zeros simply
    // loops again; a failing generator ends the call with false.
    unsigned done = 0;
    while (done < count) {
        ByteArrayBuffer rnd(count);
        if (GenRandomByLength(static_cast<int>(count), rnd) != 0) return false;
        ByteArray bytes;
        bytes = rnd;
        for (unsigned i = 0; i < bytes.length() && done < count; ++i)
            if (bytes.at(i) != 0) out[done++] = bytes.at(i);
    }
    return true;
}

}  // namespace

int paddingAndEncrypt(const ByteArray& pin, const ByteArray& nonce, const ByteArray& modulus,
                      ByteArray& block)
{
    // m counts the nonce, the length byte and the PIN.
    const unsigned m = kNonce + 1 + pin.length();
    if (pin.isEmpty() || m > kMaxMessage || nonce.length() != kNonce ||
        modulus.length() != kBlock)
        return -1;
    // The little-endian form of the PKCS#1 type-2 block 00 02 filler 00 M':
    // M, 00, filler, 02, 00 in memory order (M' is M reversed).
    unsigned char le[kBlock] = {};
    std::memcpy(le, nonce.data(), kNonce);
    // The single length byte always fits, since the size check caps the PIN at 100 bytes.
    le[kNonce] = static_cast<unsigned char>(pin.length());
    std::memcpy(le + kNonce + 1, pin.data(), pin.length());
    // Example: a 6-byte PIN gives m = 23 and filler = 128 - 3 - 23 = 102, filling indices 24..125;
    // le[23] and le[127] stay zero from the initialiser and le[126] becomes 02.
    const unsigned filler = kBlock - 3 - m;
    bool ok = nonZeroRandom(le + m + 1, filler);
    le[kBlock - 2] = 0x02;

    // 65537 least significant byte first, like the modulus and the block.
    static const unsigned char kExponent[4] = {0x01, 0x00, 0x01, 0x00};
    unsigned char mod[256] = {};
    std::memcpy(mod, modulus.data(), kBlock);
    const RSA_PUBLIC_PARAM key{kBlock * 8, mod, kExponent};
    unsigned char out[256] = {};
    unsigned outLen = sizeof out;
    // Carrying the filler result in ok lets le be wiped on every path before returning; an output
    // of any other length is refused.
    ok = ok && RSA_PublicKeyCalc(&key, le, kBlock, out, &outLen) == 0 && outLen == kBlock;
    tok::secure_wipe(le, sizeof le);
    if (!ok) return -1;
    // block is written only here, so any failure leaves the caller's block as it was.
    block = ByteArray(out, kBlock);
    return 0;
}

int encryptPin(const ByteArray& pin, const ByteArray& request, ByteArray& block)
{
    // The request copy is split as nonce then modulus; built reaches block only on success.
    if (request.length() != popup::PROTECT_BLOCK_LENGTH) return -1;
    ByteArray built;
    if (paddingAndEncrypt(pin, request.left(kNonce), request.sub(kNonce, kBlock), built) != 0 ||
        built.length() != kBlock)
        return -1;
    block = built;
    return 0;
}

ByteArray pinReply(const ByteArray& block)
{
    if (block.length() != kBlock) return ByteArray();
    // The initialiser sets the status byte and zeros every other byte of the record.
    unsigned char r[popup::PIN_REPLY_LENGTH] = {popup::POP_STATUS_OK};
    popup::putLe32(r + popup::REP_OFF_FIRSTLEN, kBlock);
    popup::putLe32(r + popup::REP_OFF_SECONDLEN, 0);
    // The block length is recorded twice: as a 32-bit little-endian field and as a single length
    // byte before the block.
    r[popup::REP_OFF_FIRST_LENBYTE] = kBlock;
    std::memcpy(r + popup::REP_OFF_FIRST_BLOCK, block.data(), kBlock);
    return ByteArray(r, sizeof r);
}

ByteArray changePinReply(const ByteArray& oldBlock, const ByteArray& newBlock)
{
    // Both blocks must be complete; a short one yields an empty reply instead of a half-filled
    // record.
    if (oldBlock.length() != kBlock || newBlock.length() != kBlock) return ByteArray();
    unsigned char r[popup::CHANGE_REPLY_LENGTH] = {popup::POP_STATUS_OK};
    popup::putLe32(r + popup::REP_OFF_FIRSTLEN, kBlock);
    popup::putLe32(r + popup::REP_OFF_SECONDLEN, kBlock);
    r[popup::REP_OFF_FIRST_LENBYTE] = kBlock;
    std::memcpy(r + popup::REP_OFF_FIRST_BLOCK, oldBlock.data(), kBlock);
    r[popup::REP_OFF_SECOND_LENBYTE] = kBlock;
    std::memcpy(r + popup::REP_OFF_SECOND_BLOCK, newBlock.data(), kBlock);
    return ByteArray(r, sizeof r);  // the last byte stays 0
}

}  // namespace tokprompt
