// SPDX-License-Identifier: Apache-2.0
// Token layer: host cipher sessions over the utility layer's block ciphers
// and our SM4.
#include "token/objects/SymmObjectSoft.h"

#include "token/types/TokenResult.h"
#include "utility/bytes/ByteArrayBuffer.h"
#include "utility/secure/secure_wipe.h"

UKeyError SymmObjectSoft::init(bool encrypt, int mode, int padding, int reserved,
                               const ByteArray& key, const ByteArray& iv)
{
    // initPrepare checks the key and IV lengths and stores direction, mode and padding before any
    // key schedule is built.
    UKeyError rc = initPrepare(encrypt, mode, padding, reserved, key, iv);
    if (rc != 0) return rc;
    // If keying fails, both the cipher state and the stored key are dropped, so the session stays
    // unkeyed.
    if (!cipherInit()) {
        cipherRelease();
        clear();
        return tok::E_T_INVALID_PARAM;
    }
    return 0;
}

UKeyError SymmObjectSoft::update(const ByteArray& in, ByteArray& out)
{
    out.clear();
    // The mode is checked before framing, so a call refused here consumes no input.
    if (_mode != MODE_ECB && _mode != MODE_CBC) return tok::E_T_NOT_SUPPORT;
    ByteArray prepared;
    UKeyError rc = updatePrepare(in, prepared);
    if (rc != 0) return rc;
    // With no whole block ready, the cipher is not called and out stays empty.
    if (prepared.isEmpty()) return 0;
    return cipherRun(prepared, out) ? UKeyError(0) : UKeyError(tok::E_T_FAIL);
}

UKeyError SymmObjectSoft::final(ByteArray& out)
{
    ByteArray last;
    // An unkeyed session is refused here with E_T_OBJECT_ERROR before the mode is looked at.
    UKeyError rc = finalPrepare(last);
    if (rc != 0) return rc;
    if (_mode != MODE_ECB && _mode != MODE_CBC) return tok::E_T_NOT_SUPPORT;
    ByteArray result;
    // An empty last block, as in encryption without padding that ended on a block boundary, skips
    // the cipher and yields empty output.
    if (!last.isEmpty() && !cipherRun(last, result)) return tok::E_T_FAIL;
    // A bad padding returns before release and clear, so the session stays keyed.
    rc = finishDecrypted(result);
    if (rc != 0) return rc;
    out = result;
    // The session ends here: the key schedule is released, key and held-back input are forgotten,
    // and a new init is needed.
    cipherRelease();
    clear();
    return 0;
}

bool SymmObjectBlock::cipherInit()
{
    // A fresh cipher object per init keeps no key schedule or chain from an earlier session; a
    // null from makeCipher fails the init.
    cipher_.reset(makeCipher());
    if (!cipher_) return false;
    // The utility objects decrypt for direction 2 and encrypt otherwise.
    const int direction = _encrypt ? 1 : 2;
    return cipher_->init(direction, cipherMode(), _key, _iv) == 0;
}

bool SymmObjectBlock::cipherRun(const ByteArray& in, ByteArray& out)
{
    out.clear();
    if (!cipher_) return false;
    // The buffer is sized to the input because the cipher returns as many bytes as it gets.
    ByteArrayBuffer result(in.length());
    if (cipher_->crypt(in, result) != 0) return false;
    out = result.toByteArray();
    return true;
}

tok::soft::CObjSymKeyBase* SymmObjectAes::makeCipher() const
{
    // The key length picks the AES variant; initPrepare has already matched it to the algorithm's
    // key length.
    switch (_key.length()) {
    case 16: return new tok::soft::CObjAes128;
    case 24: return new tok::soft::CObjAes192;
    case 32: return new tok::soft::CObjAes256;
    default: return nullptr;
    }
}

// The SM4 key schedule lives inside the object, so it is wiped on destruction as well as at the
// end of a session.
SymmObjectSM4::~SymmObjectSM4() { cipherRelease(); }

void SymmObjectSM4::cipherRelease() { tok::secure_wipe(&ctx_, sizeof ctx_); }

bool SymmObjectSM4::cipherInit()
{
    // The direction is fixed when the key is scheduled, so encryption and decryption need separate
    // inits.
    if (_key.length() != 16) return false;
    if (_encrypt)
        sm4_setkey_enc(&ctx_, _key.data());
    else
        sm4_setkey_dec(&ctx_, _key.data());
    return true;
}

bool SymmObjectSM4::cipherRun(const ByteArray& in, ByteArray& out)
{
    const int n = static_cast<int>(in.length());
    // Output is a zero-filled buffer of the input's length that the SM4 call writes into.
    ByteArray result(static_cast<unsigned char>(0), in.length());
    int rc;
    if (cipherMode() == MODE_ECB) {
        rc = sm4_crypt_ecb(&ctx_, 0, n, in.data(), result.data());
    } else {
        // The IV field carries the chain: the cipher leaves the last
        // ciphertext block in it.
        if (_iv.length() != 16) return false;
        rc = sm4_crypt_cbc(&ctx_, _encrypt ? SM4_ENCRYPT : SM4_DECRYPT, n, _iv.data(), in.data(),
                           result.data());
    }
    if (rc != 0) return false;
    out = result;
    return true;
}
