// SPDX-License-Identifier: Apache-2.0
// Test helpers for the pop-up program (see host_key.h).
#include "tests/prompt/host_key.h"

#include "token/channel/PinKeyPair.h"
#include "token/pin/auxiliary.h"
#include "token/types/UKeyPin.h"
#include "utility/crypto/rsa/rsa_calc.h"
#include "utility/popup/popup_protocol.h"

namespace prompttest {

HostKey::HostKey() { PinPairStaic::instance().copyTo(h_._pinKeyPair); }

// The constructor copies the pair held by PinPairStaic::instance() into h_, so protectionBlock,
// open and rawOpen all work from that one key pair.
ByteArray HostKey::protectionBlock(const ByteArray& n) const
{
    // The result is the nonce followed by the modulus byte-reversed; n's length is not checked, so
    // it alone decides where the modulus starts (16 + 128 gives the header's 144 bytes).
    ByteArray modulus(h_._pinKeyPair.modulus, sizeof h_._pinKeyPair.modulus);
    modulus.reverse();  // least significant byte first on the channel
    return n + modulus;
}

std::string HostKey::open(const ByteArray& block, const ByteArray& n) const
{
    UKeyPin pin;
    // getPlainPIN receives the block and nonce together, so a block made for another nonce is
    // refused; any nonzero return becomes "<refused>".
    pin._encrypted = 1;
    pin._pin = block;
    pin._nonce = n;
    ByteArray out;
    if (getPlainPIN(h_, pin, out) != 0) return "<refused>";
    // The string is built from the full length, so zero bytes inside the PIN are kept.
    return std::string(reinterpret_cast<const char*>(out.data()), out.length());
}

ByteArray HostKey::rawOpen(const ByteArray& block) const
{
    PinKeyPair p = h_._pinKeyPair;
    // The private components go straight to RSA_PrivateKeyCalcForPin with no nonce involved, so
    // tests can inspect the padding bytes that open would hide.
    RSAPrivateKey key{p.privateExponent, p.spareComponent, p.prime1, p.prime2,
                      p.exponent1,       p.exponent2,      p.coefficient};
    unsigned char out[128];
    unsigned outLen = sizeof out;
    // A block that is not exactly 128 bytes, or a failing calculation, gives an empty ByteArray;
    // otherwise the result is cut to the length the call leaves in outLen.
    if (block.length() != 128 ||
        RSA_PrivateKeyCalcForPin(&key, block.data(), 128, out, &outLen) != 0)
        return ByteArray();
    return ByteArray(out, outLen);
}

ByteArray nonce(unsigned char seed)
{
    ByteArray n;
    // Byte i is seed * 31 + i, wrapping as unsigned char: seed 3 gives 93 to 108 and seed 4 gives
    // 124 to 139, so nearby seeds never share a byte.
    for (unsigned char i = 0; i < 16; ++i) n.append(static_cast<unsigned char>(seed * 31 + i));
    return n;
}

ByteArray request(unsigned char type, unsigned subCode, unsigned param, const ByteArray& payload)
{
    // Aggregate initialization puts type at offset 0 and zeroes the rest of the header; subCode
    // and param are then written little-endian and the payload is appended unchanged.
    unsigned char head[popup::REQ_OFF_PAYLOAD] = {type};
    popup::putLe32(head + popup::REQ_OFF_SUBCODE, subCode);
    popup::putLe32(head + popup::REQ_OFF_PARAM, param);
    return ByteArray(head, sizeof head) + payload;
}

}  // namespace prompttest
