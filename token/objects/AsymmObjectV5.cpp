// SPDX-License-Identifier: Apache-2.0
// Token layer: key-pair objects: key generation and import, the public key,
// and the card's private- and public-key operations.
#include "token/objects/AsymmObjectV5.h"

#include "token/card/c_card.h"
#include "token/pin/Padding.h"
#include "token/types/TokenResult.h"

namespace {

/// Answers of key generation and of the reset, which share a table.
int keyOperationResult(int sw, int fallback)
{
    switch (sw) {
    // Maps only the status words shared by key generation and reset. Every other word becomes the
    // caller's fallback code.
    case tok::LITVAL_RTN_OK: return 0;
    case tok::SW_WAIT_BUTTON: return tok::E_T_PENDING;
    case tok::SW_KEY_STATUS_6987: return tok::E_T_KEY_STATUS_6987;
    case tok::SW_DEFAULT_PIN: return tok::E_T_DEFAULT_PIN;
    case tok::SW_KEY_CANCEL: return tok::E_T_KEY_CANCEL;
    default: return fallback;
    }
}

UKeyError byStatus(int sw, int failure)
{
    // Any status other than OK maps to the single failure code. The card's status word always
    // travels with the result.
    return UKeyError(sw == tok::LITVAL_RTN_OK ? 0 : failure, sw);
}

}  // namespace

AsymmObjectV5::AsymmObjectV5(UKeyDevice* device, int soId, const SecureObjectInfo& info,
                             const DeviceHandle* connection)
    : SecureObject(device, tok::OBJECT_TYPE_ASYMM), CardLink(connection)
{
    setSoId(soId);
    setSoInfo(info);
}

AsymmObjectV5::~AsymmObjectV5() = default;

bool AsymmObjectV5::idle() const { return getState() == tok::STATE_IDLE; }

UKeyError AsymmObjectV5::genKeyPair(int type)
{
    // The SO id is cut to one byte for the card; the same truncation recurs in each command below.
    const unsigned char id = static_cast<unsigned char>(getSoId());
    int sw;
    if (type == tok::ALGOTYPE_RSA1024 || type == tok::ALGOTYPE_RSA2048)
        sw = c_generateKeyPair(connection(), id, static_cast<unsigned char>(getAlgoId(type)));
    else if (type >= tok::ALGOTYPE_SM2 && type <= tok::ALGOTYPE_SM2 + 2)
        sw = c_generateSm2KeyPair(connection(), id, tok::ALGO_SM2, false);
    else
        return tok::E_T_NOT_SUPPORT;
    // A key generation still waiting for the token's button returns E_T_PENDING rather than a
    // failure. Unsupported types return E_T_NOT_SUPPORT before any card command is sent.
    return UKeyError(keyOperationResult(sw, tok::E_T_GEN_KEYPAIR), sw);
}

UKeyError AsymmObjectV5::importKeyPair(int wrapSoId, const ByteArray& keyBlob,
                                       const ByteArray& second)
{
    const int sw = c_importKeyPair(connection(), getSoId(), wrapSoId, keyBlob, second);
    return byStatus(sw, tok::E_T_FAIL);
}

UKeyError AsymmObjectV5::readPublicKey(ByteArray& out)
{
    // An idle slot returns 0 without asking the card, and out keeps whatever it held before.
    if (idle()) return 0;
    const int sw = c_readPlainPubKey(connection(), static_cast<unsigned char>(getSoId()), out);
    return byStatus(sw, tok::E_T_READ_PUBLIC_KEY);
}

UKeyError AsymmObjectV5::reset()
{
    // Resetting an idle slot succeeds without sending a delete to the card.
    if (idle()) return 0;
    const int sw = c_deleteCertAndKeyPair(connection(), static_cast<unsigned char>(getSoId()));
    return UKeyError(keyOperationResult(sw, tok::E_T_RESET_OBJECT), sw);
}

UKeyError AsymmObjectV5::encrypt(const ByteArray& data, ByteArray& out)
{
    if (idle()) return tok::E_T_OBJECT_ERROR;
    // Only RSA keys get a length check, and it must be exact. Data for any other key type goes to
    // the card whatever its length.
    if ((keyType() == tok::ALGO_RSA1024 && data.length() != tok::ASYM_RSA_1024) ||
        (keyType() == tok::ALGO_RSA2048 && data.length() != tok::ASYM_RSA_2048))
        return tok::E_T_OBJECT_ERROR;
    const int sw = c_asymm_encrypt(connection(), static_cast<unsigned char>(getSoId()), data, out);
    return byStatus(sw, tok::E_T_PUBLIC_KEY_OP);
}

UKeyError AsymmObjectV5::decrypt(const ByteArray& data, ByteArray& out)
{
    if (idle()) return tok::E_T_OBJECT_ERROR;
    if ((keyType() == tok::ALGO_RSA1024 && data.length() != tok::ASYM_RSA_1024) ||
        (keyType() == tok::ALGO_RSA2048 && data.length() != tok::ASYM_RSA_2048))
        return tok::E_T_OBJECT_ERROR;
    const int sw = c_asymm_decrypt(connection(), static_cast<unsigned char>(getSoId()), data, out);
    return byStatus(sw, tok::E_T_PRIVATE_KEY_OP);
}

UKeyError AsymmObjectV5::signature(const ByteArray& data, int hashType, ByteArray& out)
{
    if (idle()) return tok::E_T_OBJECT_ERROR;
    // The card receives the card algorithm id of hashType as one byte, next to the slot id.
    const int sw = c_sign(connection(), static_cast<unsigned char>(getSoId()),
                          static_cast<unsigned char>(getAlgoId(hashType)), data, out);
    return byStatus(sw, tok::E_T_PRIVATE_KEY_OP);
}

bool AsymmObjectV5::isSignatureBlockOf(const ByteArray& block, const ByteArray& data,
                                       int hashType)
{
    // The expected block is built at the length the card returned.
    const int k = static_cast<int>(block.length());
    // Known digests: the whole expected block, DigestInfo included.
    ByteArray expected;
    // The first branch compares the DigestInfo-padded block with block in the order the card
    // returned it. Only the fallback below reverses the bytes.
    if (hashType >= tok::ALGOTYPE_MD5 && hashType <= tok::ALGOTYPE_SHA512 &&
        Padding::paddingForRsaSignature(data, hashType, k, expected) && expected == block)
        return true;
    // Otherwise the payload is data itself: 00 01, at least 8 FF, 00, data.
    ByteArray b = block;
    // The card returns the least significant byte first; reversing puts the 00 01 header at index
    // 0.
    b.reverse();
    const unsigned n = b.length();
    // The minimum length is 2 header bytes, 8 FF bytes, 1 separator and the data, which gives data
    // + 11.
    if (n < data.length() + 11 || b.at(0) != 0x00 || b.at(1) != 0x01) return false;
    // Worked example: a 128-byte block with 36 data bytes gives sep = 128 - 36 - 1 = 91. Bytes
    // 2..90 must then be FF, byte 91 must be 00, and the last 36 bytes must equal data.
    const unsigned sep = n - data.length() - 1;
    for (unsigned i = 2; i < sep; ++i)
        if (b.at(i) != 0xFF) return false;
    return b.at(sep) == 0x00 && b.right(data.length()) == data;
}

UKeyError AsymmObjectV5::verifySignature(const ByteArray& data, int hashType,
                                         const ByteArray& signature, bool& valid)
{
    // valid is cleared first, so it reads false on every early return.
    valid = false;
    if (idle()) return tok::E_T_OBJECT_ERROR;
    const unsigned char id = static_cast<unsigned char>(getSoId());
    ByteArray out;
    if (keyType() == tok::ALGO_RSA1024 || keyType() == tok::ALGO_RSA2048) {
        const int sw = c_verifySignature(connection(), id, signature, out);
        // Only a card failure to open the signature is an error. A block that does not match
        // returns 0 with valid false.
        if (sw != tok::LITVAL_RTN_OK) return UKeyError(tok::E_T_PUBLIC_KEY_OP, sw);
        // Empty data never verifies, whatever the card returned.
        valid = !data.isEmpty() && isSignatureBlockOf(out, data, hashType);
        return UKeyError(0, sw);
    }
    if (keyType() == tok::ALGO_SM2) {
        const int sw = c_ecc_verifySignature(connection(), id, data, signature, out);
        // For SM2 the card does the whole check, so valid simply mirrors its status.
        valid = sw == tok::LITVAL_RTN_OK;
        return byStatus(sw, tok::E_T_PUBLIC_KEY_OP);
    }
    // Key types other than RSA and SM2 are rejected without any card command.
    return tok::E_T_INVALID_PARAM;
}

UKeyError AsymmObjectV5::lcdSignature(int hashType, const ByteArray& data, ByteArray& out,
                                      int selector)
{
    if (idle()) return tok::E_T_OBJECT_ERROR;
    const int sw = c_lcdSign(connection(), static_cast<unsigned char>(getSoId()),
                             static_cast<unsigned char>(getAlgoId(hashType)), data, out, selector);
    switch (sw) {
    case tok::SW_WAIT_BUTTON: return UKeyError(tok::E_T_PENDING, sw);
    // The signature arrives later when the token still waits for its button.
    case tok::LITVAL_RTN_OK: return UKeyError(out.isEmpty() ? tok::E_T_PENDING : 0, sw);
    case tok::SW_KEY_STATUS_6A88: return UKeyError(tok::E_T_KEY_STATUS_6A88, sw);
    case tok::SW_CONDITIONS_NOT_SATISFIED: {
        // On conditions not satisfied, the card is asked whether the PIN is still the default. If
        // that query itself fails, the PIN is treated as not default. Either way, the returned
        // status word is the one from the signing command.
        bool isDefault = false;
        const bool defaultPin =
            c_isDefaultPin(connection(), isDefault) == tok::LITVAL_RTN_OK && isDefault;
        return UKeyError(defaultPin ? tok::E_T_DEFAULT_PIN : tok::E_T_CONDITIONS_NOT_SATISFIED, sw);
    }
    default: return UKeyError(tok::E_T_LCD_SIGN, sw);
    }
}

UKeyError AsymmObjectV5::getZ(const ByteArray& userId, ByteArray& out)
{
    // The userId and the slot id go to the card; any status other than OK becomes E_T_FAIL, with
    // the status word kept.
    const int sw = c_ecc_getZ(connection(), static_cast<unsigned char>(getSoId()), userId, out);
    return byStatus(sw, tok::E_T_FAIL);
}
