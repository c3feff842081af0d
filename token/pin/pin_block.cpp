// SPDX-License-Identifier: Apache-2.0
// Token layer: the card PIN block. The message (card challenge, mode fields,
// PIN or secret value) is type-2 formatted with the constant 0x80 filler the
// card expects and encrypted under the token PIN key, little-endian.
#include "token/pin/auxiliary.h"

#include "utility/crypto/padding/tk_padding.h"
#include "utility/crypto/rsa/rsa_calc.h"
#include "utility/secure/secure_wipe.h"

namespace {

// Header of a PIN unblock; the token defines these bytes.
const unsigned char kUnblockHeader[11] = {0x01, 0x01, 0x00, 0x01, 0x00, 0x02,
                                          0x00, 0x00, 0x00, 0x06, 0x06};

// A length-prefixed field; false when the length does not fit its byte.
bool appendField(ByteArray& m, const ByteArray& value)
{
    if (value.length() > 0xFF) return false;
    m.append(static_cast<unsigned char>(value.length()));
    m.append(value);
    return true;
}

bool appendSecretHeader(ByteArray& m, const ByteArray& ids)
{
    if (ids.length() != 2) return false;
    const unsigned char header[11] = {ids[0], 0x02, 0x00, 0x00, ids[1], 0x01,
                                      0x00, 0x00, 0x00, 0x0A, 0x0A};
    m.append(header, sizeof header);
    return true;
}

bool buildMessage(ByteArray& m, const ByteArray& pin, const ByteArray& second,
                  const ByteArray& challenge, int mode, bool reloadPin, const ByteArray& ids)
{
    if (challenge.length() != PIN_CHALLENGE_LENGTH) return false;
    m.append(challenge);
    switch (mode) {
    case PE_VERIFYPIN:
    case PE_INITDEV:
        return appendField(m, pin);
    case PE_CHANGEPIN:
        return appendField(m, pin) && appendField(m, second);
    case PE_RELOADSO:
        if (reloadPin) {
            m.append(kUnblockHeader, sizeof kUnblockHeader);
        } else if (!appendSecretHeader(m, ids)) {
            return false;
        }
        return appendField(m, second);
    default:
        return false;
    }
}

// Formats m (at most 125 bytes) into a 128-byte block and encrypts it.
bool sealBlock(const DeviceHandle& h, ByteArray& m, ByteArray& out)
{
    if (m.length() > PIN_BLOCK_MAX_MESSAGE || h._tokenPinKey.length() != PIN_BLOCK_LENGTH) {
        return false;
    }
    unsigned char block[PIN_BLOCK_LENGTH] = {0};
    m.reverse();
    for (unsigned int i = 0; i < m.length(); ++i) block[i] = m[i];
    bool ok = Tk_AddPadding(block, static_cast<std::int16_t>(m.length()), PIN_BLOCK_LENGTH,
                            PAD_PKCS1_TYPE2, nullptr, 0) == 0;
    const unsigned char exponent[4] = {0x01, 0x00, 0x01, 0x00};
    const RSA_PUBLIC_PARAM key = {PIN_BLOCK_LENGTH * 8, h._tokenPinKey.data(), exponent};
    unsigned char sealed[PIN_BLOCK_LENGTH] = {0};
    unsigned int sealedLen = sizeof sealed;
    ok = ok && RSA_PublicKeyCalc(&key, block, sizeof block, sealed, &sealedLen) == 0 &&
         sealedLen == PIN_BLOCK_LENGTH;
    tok::secure_wipe(block, sizeof block);
    if (ok) out = ByteArray(sealed, sealedLen);
    return ok;
}

}  // namespace

int paddingAndEncrypt(const DeviceHandle& h, const ByteArray& pin, const ByteArray& second,
                      const ByteArray& challenge, ByteArray& out, int mode, bool reloadPin,
                      ByteArray& ids)
{
    out.clear();
    ByteArray m;  // wiped by ByteArray on destruction
    if (!buildMessage(m, pin, second, challenge, mode, reloadPin, ids)) return -1;
    return sealBlock(h, m, out) ? 0 : -1;
}
