// SPDX-License-Identifier: Apache-2.0
// SKF objects: key pairs of a container: RSA and SM2 generation on the
// token, the import of an SM2 exchange key pair enveloped for the signing
// key, and the public-key export.
#include <cstring>
#include <map>

#include "skf/objects/CContainerObj.h"
#include "skf/objects/SkfAttributeWrap.h"
#include "skf/objects/SkfCommon.h"

using namespace skfobj;

namespace {

constexpr unsigned int kEnvelopeArea = 4096;
constexpr unsigned int kEnvelopeHeader = 244;
// 4096 - 244 = 3852, the largest ECC cipher an envelope may carry.
constexpr unsigned int kMaxEnvelopedCipher = kEnvelopeArea - kEnvelopeHeader;  // 3852

void putBE32(ByteArray& out, uint32_t v)
{
    // Most significant byte first: 0x00000100 becomes 00 00 01 00.
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    out.append(b, 4);
}

// The last 32 bytes of a 64-byte coordinate field.
void putCoordinate(ByteArray& out, const BYTE field[64]) { out.append(field + 32, 32); }

int envelopeSymmCode(ULONG symmAlgId)
{
    // Only these three ECB identifiers map to a token code. Any other returns 0, which
    // importECCKeyPair rejects as an invalid parameter.
    switch (symmAlgId) {
    case SGD_SM1_ECB: return 33;
    case SGD_SSF33_ECB: return 34;
    case SGD_SMS4_ECB: return 35;
    default: return 0;
    }
}

// The enveloped import block the token reads.
ByteArray envelopeBlock(const ENVELOPEDKEYBLOB& env, int symmCode)
{
    // The fixed part totals 244 bytes: three words (12), the 64-byte private key, the bit-length
    // word (4), four 32-byte coordinates (128), the 32-byte hash and the length word (4). So a
    // 3852-byte cipher fills exactly 4096 bytes.
    ByteArray block;
    putBE32(block, env.Version);
    putBE32(block, static_cast<uint32_t>(symmCode));
    putBE32(block, env.ulBits);
    block.append(env.cbEncryptedPriKey, 64);
    putBE32(block, env.PubKey.BitLen);
    putCoordinate(block, env.PubKey.XCoordinate);
    putCoordinate(block, env.PubKey.YCoordinate);
    putCoordinate(block, env.ECCCipherBlob.XCoordinate);
    putCoordinate(block, env.ECCCipherBlob.YCoordinate);
    block.append(env.ECCCipherBlob.HASH, 32);
    putBE32(block, env.ECCCipherBlob.CipherLen);
    if (env.ECCCipherBlob.CipherLen > 0)
        block.append(env.ECCCipherBlob.Cipher, env.ECCCipherBlob.CipherLen);
    return block;
}

// BitLen comes from the byte count, so 256 bytes give 2048. rightAligned places the modulus at the
// end of the MAX_RSA_MODULUS_LEN field; otherwise it starts at offset 0. The exponent is always
// written as 65537.
void fillRsaBlob(RSAPUBLICKEYBLOB* blob, const ByteArray& modulusBE, bool rightAligned)
{
    std::memset(blob, 0, sizeof *blob);
    blob->AlgID = SGD_RSA;
    blob->BitLen = 8 * modulusBE.length();
    const unsigned int at = rightAligned ? MAX_RSA_MODULUS_LEN - modulusBE.length() : 0;
    std::memcpy(blob->Modulus + at, modulusBE.data(), modulusBE.length());
    const unsigned char e[4] = {0x00, 0x01, 0x00, 0x01};
    std::memcpy(blob->PublicExponent, e, 4);
}

void fillEccBlob(ECCPUBLICKEYBLOB* blob, const unsigned char* xy)
{
    // xy holds X then Y, 32 bytes each; each goes into the lower half of its 64-byte field, and
    // BitLen is fixed at 256.
    std::memset(blob, 0, sizeof *blob);
    blob->BitLen = 256;
    std::memcpy(blob->XCoordinate + 32, xy, 32);
    std::memcpy(blob->YCoordinate + 32, xy + 32, 32);
}

// Accepts moduli of 128 or 256 bytes, that is 1024 or 2048 bits.
bool rsaModulusLength(unsigned int n) { return n == 128 || n == 256; }

}  // namespace

ULONG CContainerObj::readPublicValue(Handle key, ByteArrayBuffer& value)
{
    std::map<int, ByteArrayBuffer> attrs{{ATTR_PUBLIC_VALUE, ByteArrayBuffer()}};
    UKeyPin none;
    // Reads with an empty PIN; a token error code is returned as the ULONG result.
    UKeyError rc = Wrap_T_ReadObjAttribute(m_devHandle, key, attrs, none);
    if (rc.code() != 0) return static_cast<ULONG>(rc.code());
    value = attrs[ATTR_PUBLIC_VALUE];
    return SAR_OK;
}

ULONG CContainerObj::genRSAKeyPair(unsigned int bits, RSAPUBLICKEYBLOB* blob, UKeyPin& pin)
{
    if (m_ctntype == CTN_TYPE_SM2) return SAR_FAIL;
    // A typeless container becomes RSA here even if generation then fails. Any bits value other
    // than 1024 yields a 2048-bit key.
    m_ctntype = CTN_TYPE_RSA;
    Handle obj;
    if (T_GetIdleObject(m_devHandle, OBJ_KEY_PAIR, obj, pin).code() != 0) return SAR_OBJERR;
    if (T_GenKeyPair(m_devHandle, obj, bits == 1024 ? ALG_RSA1024 : ALG_RSA2048, pin).code() != 0) {
        (void)T_ResetObject(m_devHandle, obj, pin);
        return SAR_GENRSAKEYERR;
    }
    // The record as it was, to put back should the key turn out unusable.
    ContainerInfo before;
    const bool hadRecord = T_ConnectContainer(m_devHandle, m_ctnName, before).code() == 0;
    // The new key becomes the signing key while the exchange handle is kept. If the public value
    // cannot be used afterwards, the object is reset, the handles are restored and, when one
    // existed, the old record is written back.
    if (writeRecord(CTN_TYPE_RSA, obj, m_hExcKey).code() != 0) {
        (void)T_ResetObject(m_devHandle, obj, pin);
        return SAR_GENRSAKEYERR;
    }
    const Handle oldSign = m_hSigKey, oldSigExc = m_SigExcKey;
    m_hSigKey = m_SigExcKey = obj;

    UKeyObjectAttributeContainer attrs(1);
    attrs.getItem(0)->_attrType = ATTR_PUBLIC_VALUE;
    const bool read = T_ReadObjAttribute(m_devHandle, obj, attrs, pin).code() == 0;
    ByteArray modulus = attrs.getItem(0)->_attrValue.toByteArray();
    if (!read || !rsaModulusLength(modulus.length())) {
        (void)T_ResetObject(m_devHandle, obj, pin);
        m_hSigKey = oldSign;
        m_SigExcKey = oldSigExc;
        if (hadRecord) (void)T_UpdateContainerInfo(m_devHandle, before);
        return SAR_GENRSAKEYERR;
    }
    modulus.reverse();  // the token answers least significant byte first
    fillRsaBlob(blob, modulus, true);
    // isKeyFresh reports this until something clears it.
    m_keyFresh = 1;
    return SAR_OK;
}

ULONG CContainerObj::genECCKeyPair(unsigned int, ECCPUBLICKEYBLOB* blob, UKeyPin& pin)
{
    if (m_ctntype == CTN_TYPE_RSA) return SAR_FAIL;
    // Unlike the RSA path, the handles switch before the record is written; the algorithm argument
    // is ignored. The public value must be exactly 64 bytes, X then Y.
    m_ctntype = CTN_TYPE_SM2;
    Handle obj;
    if (T_GetIdleObject(m_devHandle, OBJ_KEY_PAIR, obj, pin).code() != 0) return SAR_OBJERR;
    if (T_GenKeyPair(m_devHandle, obj, ALG_SM2_KEY, pin).code() != 0) {
        (void)T_ResetObject(m_devHandle, obj, pin);
        return SAR_GENRSAKEYERR;
    }
    const Handle oldSign = m_hSigKey, oldSigExc = m_SigExcKey;
    m_hSigKey = m_SigExcKey = obj;
    ContainerInfo before;
    const bool hadRecord = T_ConnectContainer(m_devHandle, m_ctnName, before).code() == 0;
    bool ok = writeRecord(CTN_TYPE_SM2, obj, m_hExcKey).code() == 0;
    std::map<int, ByteArrayBuffer> attrs{{ATTR_PUBLIC_VALUE, ByteArrayBuffer()}};
    if (ok) {
        ok = Wrap_T_ReadObjAttribute(m_devHandle, obj, attrs, pin).code() == 0 &&
             attrs[ATTR_PUBLIC_VALUE].length() == 64;
        // Only a written record needs restoring; a failed write leaves the old one in place.
        if (!ok && hadRecord) (void)T_UpdateContainerInfo(m_devHandle, before);
    }
    if (!ok) {
        (void)T_ResetObject(m_devHandle, obj, pin);
        m_hSigKey = oldSign;
        m_SigExcKey = oldSigExc;
        return SAR_GENRSAKEYERR;
    }
    fillEccBlob(blob, attrs[ATTR_PUBLIC_VALUE].data());
    m_keyFresh = 1;
    return SAR_OK;
}

ULONG CContainerObj::importECCKeyPair(ENVELOPEDKEYBLOB* env, UKeyPin& pin)
{
    if (m_ctntype == CTN_TYPE_RSA) return SAR_FAIL;
    m_ctntype = CTN_TYPE_SM2;
    // The envelope is opened by m_SigExcKey into a fresh idle object. A round trip of sixteen 0x31
    // bytes must then decrypt back to the same bytes before the key is accepted.
    const int symmCode = envelopeSymmCode(env->ulSymmAlgID);
    if (symmCode == 0 || env->ECCCipherBlob.CipherLen > kMaxEnvelopedCipher)
        return SAR_INVALIDPARAMERR;
    const ByteArray block = envelopeBlock(*env, symmCode);

    Handle exch;
    UKeyError rc = T_GetIdleObject(m_devHandle, OBJ_KEY_PAIR, exch, pin);
    if (rc.code() != 0) return static_cast<ULONG>(rc.code());
    ULONG result = SAR_OK;
    if (T_ImportSM2ExKeyPair(m_devHandle, m_SigExcKey, exch, block, pin).code() != 0) {
        result = SAR_FAIL;
    } else {
        // The key must open what its public half sealed.
        const ByteArray probe(static_cast<unsigned char>(0x31), 16);
        ByteArrayBuffer sealed, opened;
        if (T_PublicKeyEncrypt(m_devHandle, exch, false, probe, sealed).code() != 0 ||
            T_PrivateKeyDecrypt(m_devHandle, exch, false, pin, sealed.toByteArray(), opened)
                    .code() != 0 ||
            opened.length() < 16 || std::memcmp(opened.data(), probe.data(), 16) != 0)
            result = SAR_FAIL;
    }
    if (result == SAR_OK) {
        ContainerInfo info;
        rc = T_ConnectContainer(m_devHandle, m_ctnName, info);
        // A missing record (TOKEN_GET_CONTAINER_INFO) gets a new container, whose record then
        // pairs the current signing key with the new exchange key.
        if (rc.code() == TOKEN_GET_CONTAINER_INFO)
            rc = T_CreateContainer(m_devHandle, m_ctnName, info);
        if (rc.code() != 0)
            result = SAR_FAIL;
        else if (writeRecord(CTN_TYPE_SM2, m_hSigKey, exch).code() != 0)
            result = SAR_GENRSAKEYERR;
    }
    // Every failure past the idle-object lookup resets that object, so no key is left in an object
    // no record names.
    if (result != SAR_OK) {
        (void)T_ResetObject(m_devHandle, exch, pin);
        return result;
    }
    m_hExcKey = exch;
    return SAR_OK;
}

Handle CContainerObj::keyForExport(bool sign) const
{
    const Handle key = sign ? m_hSigKey : m_hExcKey;
    if (key.isValid()) return key;
    // The fallback only changes sign requests, because an exchange request has already tested
    // m_hExcKey.
    if (m_ctntype == CTN_TYPE_RSA && m_hExcKey.isValid()) return m_hExcKey;
    return Handle();
}

ULONG CContainerObj::exportPublicKey(bool sign, unsigned char* blob, unsigned int* len)
{
    if (m_ctntype == CTN_TYPE_NONE) return SAR_KEYNOTFOUNTERR;
    const Handle key = keyForExport(sign);
    if (!key.isValid()) return SAR_KEYNOTFOUNTERR;
    const bool rsa = m_ctntype == CTN_TYPE_RSA;
    const unsigned int size = rsa ? sizeof(RSAPUBLICKEYBLOB) : sizeof(ECCPUBLICKEYBLOB);
    // A null blob is a size query: *len is set without touching the token.
    if (blob == nullptr) {
        *len = size;
        return SAR_OK;
    }
    if (*len < size) return SAR_BUFFER_TOO_SMALL;
    ByteArrayBuffer value;
    const ULONG rc = readPublicValue(key, value);
    if (rc != SAR_OK) return rc;
    if (rsa) {
        if (!rsaModulusLength(value.length())) return SAR_FAIL;
        ByteArray modulus = value.toByteArray();
        // The token gives the modulus least significant byte first; after reversal it is written
        // left-aligned, unlike the right-aligned blob from generation.
        modulus.reverse();
        RSAPUBLICKEYBLOB out;
        fillRsaBlob(&out, modulus, false);
        std::memcpy(blob, &out, sizeof out);
    } else {
        if (value.length() != 64) return SAR_FAIL;
        ECCPUBLICKEYBLOB out;
        fillEccBlob(&out, value.data());
        std::memcpy(blob, &out, sizeof out);
    }
    *len = size;
    return SAR_OK;
}
