// SPDX-License-Identifier: Apache-2.0
// Token layer, card command interface: symmetric ciphers run by the card with
// a secret object's key, in 240-byte pieces. In CBC mode each piece gets its
// own security environment carrying the chaining value, so the card needs no
// memory between pieces.
#include "token/apdu/cmd_builders.h"
#include "token/card/c_card.h"
#include "token/card/c_send.h"
#include "token/pin/auxiliary.h"

using tok::ERROR_SO_PARAM;
using tok::LITVAL_RTN_OK;

namespace {

std::vector<ByteArray> pieces(const ByteArray& data)
{
    int count = 0, rest = 0;
    // With no full piece counted, the data goes to the card as a single piece.
    dataBlock(data, count, rest);
    if (count == 0) return {data};
    std::vector<ByteArray> list;
    const unsigned int size = tok::MAX_PACK;
    // Full pieces are MAX_PACK bytes long; the remainder, if any, comes last.
    for (int i = 0; i < count; ++i) list.push_back(data.sub(unsigned(i) * size, size));
    if (rest > 0) list.push_back(data.right(static_cast<unsigned int>(rest)));
    return list;
}

int setEnvironment(const DeviceHandle& h, bool encrypt, unsigned char keyId, bool cbc,
                   const ByteArray& iv)
{
    ByteArray apdu;
    if (!cbc && encrypt) cmdSymEncSetSO(apdu, keyId);
    if (!cbc && !encrypt) cmdSymDecSetSO(apdu, keyId);
    // In CBC mode the current chaining value rides in the environment, so this command is sent
    // before every piece.
    if (cbc) cmdSetSE(apdu, encrypt ? 0x81 : 0x41, 0xB8, keyId, 0, true, iv, 0);
    return tok::card::send(h, apdu, ERROR_SO_PARAM);
}

int cipher(const DeviceHandle& h, bool encrypt, unsigned char keyId, bool cbc,
           const ByteArray& data, const ByteArray& iv, ByteArray& out)
{
    out.clear();
    // CBC needs a chaining value; without one, nothing is sent.
    if (cbc && iv.isEmpty()) return ERROR_SO_PARAM;
    ByteArray chain(iv), apdu, answer;
    int sw = LITVAL_RTN_OK;
    // Outside CBC, the environment is set once before all the pieces.
    if (!cbc) sw = setEnvironment(h, encrypt, keyId, false, chain);
    for (const ByteArray& piece : pieces(data)) {
        if (sw != LITVAL_RTN_OK) break;
        if (cbc) sw = setEnvironment(h, encrypt, keyId, true, chain);
        if (sw != LITVAL_RTN_OK) break;
        if (encrypt) cmdSymEnc(apdu, piece.length(), piece);
        if (!encrypt) cmdSymDec(apdu, piece.length(), piece);
        sw = tok::card::send(h, apdu, answer, ERROR_SO_PARAM);
        if (sw != LITVAL_RTN_OK) break;
        // Answers are appended in order; after a failure, out keeps the pieces already done.
        out.append(answer);
        // The next chaining value is the last iv.length() bytes of the ciphertext: the answer when
        // encrypting, the input piece when decrypting. With an 8-byte IV, the last 8 ciphertext
        // bytes of piece 1 chain into piece 2.
        chain = (encrypt ? answer : piece).right(iv.length());
    }
    return sw;
}

}  // namespace

int c_symm_encrypt(const DeviceHandle& handle, unsigned char keyId, bool cbc,
                   const ByteArray& data, const ByteArray& iv, ByteArray& out)
{
    return cipher(handle, true, keyId, cbc, data, iv, out);
}

int c_symm_decrypt(const DeviceHandle& handle, unsigned char keyId, bool cbc,
                   const ByteArray& data, const ByteArray& iv, ByteArray& out)
{
    return cipher(handle, false, keyId, cbc, data, iv, out);
}
