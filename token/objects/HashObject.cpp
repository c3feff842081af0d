// SPDX-License-Identifier: Apache-2.0
// Token layer: digest session objects. The digest objects report their own
// failures with negative results; those become E_T_FAIL here so that a
// broken digest never passes as a good one.
#include "token/objects/HashObject.h"

#include "token/types/TokenResult.h"
#include "utility/bytes/ByteArrayBuffer.h"

HashObject* HashObject::createObject(UKeyDevice* device, int soId, const SecureObjectInfo& info)
{
    // The subclass is chosen by the algorithm type behind the info's card algorithm id. Any other
    // type returns nullptr, and the caller must handle that.
    switch (SecureObject::getAlgoType(info._algId)) {
    case tok::ALGOTYPE_MD5: return new HashObjectMD5(device, soId, info);
    case tok::ALGOTYPE_SHA1: return new HashObjectSHA1(device, soId, info);
    case tok::ALGOTYPE_SHA256: return new HashObjectSHA256(device, soId, info);
    case tok::ALGOTYPE_SHA384: return new HashObjectSHA384(device, soId, info);
    case tok::ALGOTYPE_SHA512: return new HashObjectSHA512(device, soId, info);
    case tok::ALGOTYPE_SM3: return new HashObjectSM3(device, soId, info);
    default: return nullptr;
    }
}

HashObject::HashObject(UKeyDevice* device, int soId, const SecureObjectInfo& info)
    : SecureObject(device, tok::OBJECT_TYPE_HASH)
{
    setSoId(soId);
    setSoInfo(info);
}

HashObject::~HashObject() = default;

// These base versions do nothing and report success; the digest-backed subclasses override them.
UKeyError HashObject::update(const ByteArray&) { return 0; }

UKeyError HashObject::final(ByteArray&) { return 0; }

template <class Digest>
UKeyError HashObjectOn<Digest>::init()
{
    // Any nonzero result from the digest becomes E_T_FAIL.
    return digest_.init(nullptr, nullptr, 0) == 0 ? UKeyError(0) : UKeyError(tok::E_T_FAIL);
}

template <class Digest>
UKeyError HashObjectOn<Digest>::update(const ByteArray& data)
{
    return digest_.hashUpdate(data) == 0 ? UKeyError(0) : UKeyError(tok::E_T_FAIL);
}

template <class Digest>
UKeyError HashObjectOn<Digest>::final(ByteArray& out)
{
    // out is cleared first, so a failed final leaves it empty rather than holding stale bytes.
    out.clear();
    // The buffer is sized to this digest's output length before the digest is finished.
    ByteArrayBuffer digest(digest_.getDigestLen());
    if (digest_.hashFinal(digest) != 0) return tok::E_T_FAIL;
    out = digest.toByteArray();
    return 0;
}

// The member templates are defined in this file, so each digest subclass needs an explicit
// instantiation here to link.
template class HashObjectOn<tok::soft::CObjMd5>;
template class HashObjectOn<tok::soft::CObjSha1>;
template class HashObjectOn<tok::soft::CObjSha256>;
template class HashObjectOn<tok::soft::CObjSha384>;
template class HashObjectOn<tok::soft::CObjSha512>;
template class HashObjectOn<tok::soft::CObjSm3>;
