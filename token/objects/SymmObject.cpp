// SPDX-License-Identifier: Apache-2.0
// Token layer: the block framing shared by every symmetric cipher session,
// software or card.
#include "token/objects/SymmObject.h"

#include "token/objects/SymmObjectSoft.h"
#include "token/pin/Padding.h"
#include "token/types/TokenResult.h"

namespace {

// Lengths in bytes for one internal algorithm type.
struct AlgoParam {
    int type;
    int block;
    int iv;
    int key;
};

// SSF33 (39) has no row here, so getAlgoParam refuses it; 40 and 41, the two SM4 types, both use
// 16-byte block, IV and key.
constexpr AlgoParam kAlgoParams[] = {
    {tok::ALGOTYPE_DES, 8, 8, 8},          {tok::ALGOTYPE_DES2, 8, 8, 16},
    {tok::ALGOTYPE_DES3, 8, 8, 24},        {tok::ALGOTYPE_AES_128, 16, 16, 16},
    {tok::ALGOTYPE_AES_192, 16, 16, 24},   {tok::ALGOTYPE_AES_256, 16, 16, 32},
    {tok::ALGOTYPE_SM1, 16, 16, 16},       {40, 16, 16, 16},
    {41, 16, 16, 16},
};

}  // namespace

SymmObject* SymmObject::createObject(UKeyDevice* device, int soId, const SecureObjectInfo& info)
{
    // The card id is first mapped to an internal type. For example, 0x05 gives 36, which builds an
    // AES session whose variant is picked later from the key length.
    switch (SecureObject::getAlgoType(info._algId)) {
    case tok::ALGOTYPE_DES: return new SymmObjectDes(device, soId, info);
    case tok::ALGOTYPE_DES2: return new SymmObjectDes2(device, soId, info);
    case tok::ALGOTYPE_DES3: return new SymmObjectDes3(device, soId, info);
    case tok::ALGOTYPE_AES_128:
    case tok::ALGOTYPE_AES_192:
    case tok::ALGOTYPE_AES_256: return new SymmObjectAes(device, soId, info);
    // The SM4 card id maps back to 40, which the card session keeps; this
    // branch only serves callers that ask for the software SM4 by type 41.
    case 41: return new SymmObjectSM4(device, soId, info);
    default: return nullptr;
    }
}

// The object kind is always SYMM; the SO id and the card's info are stored for the later algorithm
// lookup.
SymmObject::SymmObject(UKeyDevice* device, int soId, const SecureObjectInfo& info)
    : SecureObject(device, tok::OBJECT_TYPE_SYMM)
{
    setSoId(soId);
    setSoInfo(info);
}

SymmObject::~SymmObject() = default;

UKeyError SymmObject::init(bool, int, int, int, const ByteArray&, const ByteArray&)
{
    return tok::E_T_NOT_SUPPORT;
}

UKeyError SymmObject::update(const ByteArray&, ByteArray&) { return tok::E_T_NOT_SUPPORT; }

UKeyError SymmObject::final(ByteArray&) { return tok::E_T_NOT_SUPPORT; }

void SymmObject::clear()
{
    // With _key empty, keyed() becomes false; the block, IV and key lengths are kept.
    _key.clear();
    _iv.clear();
    _remainder.clear();
}

bool SymmObject::getAlgoParam()
{
    const int type = SecureObject::getAlgoType(_info._algId);
    for (const auto& p : kAlgoParams) {
        if (p.type != type) continue;
        _blockLen = p.block;
        _ivLen = p.iv;
        _keyLen = p.key;
        return true;
    }
    return false;
}

UKeyError SymmObject::initPrepare(bool encrypt, int mode, int padding, int, const ByteArray& key,
                                  const ByteArray& iv)
{
    // Clearing first means a refused init leaves no key from an earlier session, so the object
    // stays unkeyed.
    clear();
    if (!getAlgoParam()) return tok::E_T_NOT_SUPPORT;
    // Key lengths must match exactly; for example, AES-192 needs 24 bytes. The IV is checked only
    // in CBC, and in ECB whatever IV is given is stored as is.
    if (static_cast<int>(key.length()) != _keyLen) return tok::E_T_INVALID_PARAM;
    if (mode == MODE_CBC && static_cast<int>(iv.length()) != _ivLen) return tok::E_T_INVALID_PARAM;
    _encrypt = encrypt;
    _key = key;
    _iv = iv;
    _mode = mode;
    _padding = padding;
    return 0;
}

UKeyError SymmObject::updatePrepare(const ByteArray& in, ByteArray& prepared)
{
    prepared.clear();
    if (!keyed()) return tok::E_T_OBJECT_ERROR;
    // Input held back by the previous call goes in front of the new bytes.
    ByteArray data = _remainder;
    data.append(in);
    const unsigned int n = data.length();
    // Encrypting with 16-byte blocks, 5 held bytes plus 30 new ones give n=35 and r=3, so 32 bytes
    // go out and 3 wait. Decrypting, r grows by one block, so n=32 sends 16 and holds 16.
    unsigned int r = n % static_cast<unsigned int>(_blockLen);
    if (!_encrypt) r += static_cast<unsigned int>(_blockLen);
    // When nothing whole can be released, everything is kept. This covers n=0 when encrypting, and
    // any decryption input of at most one block.
    if (r >= n) {
        _remainder = data;
        return 0;
    }
    _remainder = data.right(r);
    prepared = data.left(n - r);
    return 0;
}

UKeyError SymmObject::finalPrepare(ByteArray& last)
{
    if (!keyed()) return tok::E_T_OBJECT_ERROR;
    last = _remainder;
    const unsigned int block = static_cast<unsigned int>(_blockLen);
    // The held-back part is always shorter than a block when encrypting, so PKCS#5 turns it into
    // exactly one block. For example, 3 bytes become 16 bytes ending in thirteen 0x0D, and an
    // empty remainder becomes a full block of 0x10.
    if (_encrypt) {
        if (_padding == PADDING_NONE) {
            // Without padding every whole block already left through update;
            // only a partial block left over is an error.
            if (!last.isEmpty()) return tok::E_T_OBJECT_ERROR;
        } else if (_padding != PADDING_PKCS5) {
            return tok::E_T_NOT_SUPPORT;
        } else {
            last = Padding::doPKCS5Padding(last, _blockLen);
        }
    } else if (last.length() % block != 0) {
        return tok::E_T_OBJECT_ERROR;
    }
    // final processes at most one block.
    if (last.length() > block) return tok::E_T_OBJECT_ERROR;
    return 0;
}

UKeyError SymmObject::finishDecrypted(ByteArray& result) const
{
    // Only decryption with PKCS#5 padding strips anything; encryption and PADDING_NONE leave the
    // result untouched.
    if (_encrypt || _padding != PADDING_PKCS5) return 0;
    // An empty result means decryption saw no ciphertext at all, so no padding can be present.
    if (result.isEmpty() || !Padding::removePKCS5Padding(result, _blockLen)) return tok::E_T_OBJECT_ERROR;
    return 0;
}
