// SPDX-License-Identifier: Apache-2.0
// Token layer: card symmetric cipher sessions.
#include "token/objects/SymmObjectV5.h"

#include "token/card/c_card.h"
#include "token/types/TokenResult.h"

// Card ids 0x21 (SM1, 38) and 0x23 (SM4, 40) give a card session. 0x01 to 0x06 (types 32 to 37) go
// to the software factory, and SSF33 gets null.
SymmObject* SymmObjectV5::createObject(UKeyDevice* device, int soId, const SecureObjectInfo& info,
                                       const DeviceHandle* connection)
{
    const int type = SecureObject::getAlgoType(info._algId);
    if (type == tok::ALGOTYPE_SM1 || type == tok::ALGOTYPE_SM4)
        return new SymmObjectV5(device, soId, info, connection);
    if ((type >= tok::ALGOTYPE_DES && type <= tok::ALGOTYPE_AES_256) || type == 41)
        return SymmObject::createObject(device, soId, info);
    return nullptr;
}

SymmObjectV5::SymmObjectV5(UKeyDevice* device, int soId, const SecureObjectInfo& info,
                           const DeviceHandle* connection)
    : SymmObject(device, soId, info), CardLink(connection)
{
}

SymmObjectV5::~SymmObjectV5() = default;

UKeyError SymmObjectV5::init(bool encrypt, int mode, int padding, int reserved,
                             const ByteArray& key, const ByteArray& iv)
{
    // Key and IV lengths are checked on the host before the card is contacted.
    UKeyError rc = initPrepare(encrypt, mode, padding, reserved, key, iv);
    if (rc != 0) return rc;
    // A refused key load clears the session, so update and final see it as unkeyed.
    rc = reload(key);
    if (rc != 0) clear();
    return rc;
}

UKeyError SymmObjectV5::reload(const ByteArray& key)
{
    // The SO id and the card algorithm id are each narrowed to one byte for the command.
    const int sw = c_reloadSO(connection(), static_cast<unsigned char>(getSoId()),
                              static_cast<unsigned char>(_info._algId), key);
    // The card status word travels with the result even on success.
    return UKeyError(sw == tok::LITVAL_RTN_OK ? 0 : tok::E_T_FAIL, sw);
}

UKeyError SymmObjectV5::crypt(const ByteArray& in, ByteArray& out)
{
    // update and final have already refused modes other than ECB and CBC, so any other mode is
    // treated as ECB here.
    const bool cbc = _mode == MODE_CBC;
    const int sw = _encrypt ? c_symm_encrypt(connection(), static_cast<unsigned char>(getSoId()),
                                             cbc, in, _iv, out)
                            : c_symm_decrypt(connection(), static_cast<unsigned char>(getSoId()),
                                             cbc, in, _iv, out);
    if (sw != tok::LITVAL_RTN_OK) {
        out.clear();
        return UKeyError(tok::E_T_FAIL, sw);
    }
    // A cipher answers exactly as many bytes as it was given.
    if (out.length() != in.length()) {
        out.clear();
        return UKeyError(tok::E_T_FAIL, sw);
    }
    // The next piece chains on the last ciphertext block.
    const unsigned block = static_cast<unsigned>(_blockLen);
    // For example, with 32 bytes and 16-byte blocks, bytes 16 to 31 of the ciphertext become the
    // next chaining value: the output when encrypting, the input when decrypting.
    _iv = _encrypt ? out.right(block) : in.right(block);
    return UKeyError(0, sw);
}

UKeyError SymmObjectV5::update(const ByteArray& in, ByteArray& out)
{
    out.clear();
    // The mode is checked before framing, so a refused call holds back no input.
    if (_mode != MODE_ECB && _mode != MODE_CBC) return tok::E_T_NOT_SUPPORT;
    ByteArray prepared;
    UKeyError rc = updatePrepare(in, prepared);
    if (rc != 0) return rc;
    // Nothing whole to send yet: the card is not asked and the chain stays.
    if (prepared.isEmpty()) return 0;
    return crypt(prepared, out);
}

UKeyError SymmObjectV5::final(ByteArray& out)
{
    ByteArray last;
    UKeyError rc = finalPrepare(last);
    if (rc != 0) return rc;
    if (_mode != MODE_ECB && _mode != MODE_CBC) return tok::E_T_NOT_SUPPORT;
    // crypt advances _iv, so the chain is saved first so that a padding failure can restore it.
    const ByteArray chain = _iv;
    ByteArray result;
    // When no block is left, no card command is sent, and the empty result then goes through the
    // padding check.
    if (!last.isEmpty()) {
        rc = crypt(last, result);
        if (rc != 0) return rc;
    }
    rc = finishDecrypted(result);
    if (rc != 0) {
        _iv = chain;  // bad padding leaves the session as it was
        return rc;
    }
    out = result;
    // On success the stored key, chain and held-back input are forgotten; a new init is needed to
    // continue.
    clear();
    return 0;
}
