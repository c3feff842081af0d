// SPDX-License-Identifier: Apache-2.0
// Token layer: the digest sessions of a token device. They run on the host
// (no card command): MD5 and SHA-1/2 on the utility layer's mbed TLS digest
// objects, SM3 on our own. One object per algorithm and device; init()
// starts a new session on the same object.
#pragma once

#include "token/objects/SecureObject.h"
#include "token/types/UKeyError.h"
#include "utility/crypto/objects/CObjHash.h"

class HashObject : public SecureObject {
public:
    /// The object for the info's card algorithm id (MD5, SHA-1, SHA-256,
    /// SHA-384, SHA-512, SM3), or null for any other algorithm.
    static HashObject* createObject(UKeyDevice* device, int soId, const SecureObjectInfo& info);

    HashObject(UKeyDevice* device, int soId, const SecureObjectInfo& info);
    ~HashObject() override;

    /// (Re)starts the digest.
    virtual UKeyError init() { return 0; }
    /// Feeds all bytes of data.
    virtual UKeyError update(const ByteArray& data);
    /// Finishes the digest into out (cleared first); init() before reuse.
    virtual UKeyError final(ByteArray& out);
};

/// A digest session over one of the utility layer's digest objects.
template <class Digest>
class HashObjectOn : public HashObject {
public:
    using HashObject::HashObject;

    UKeyError init() override;
    UKeyError update(const ByteArray& data) override;
    UKeyError final(ByteArray& out) override;

private:
    Digest digest_;
};

class HashObjectMD5 final : public HashObjectOn<tok::soft::CObjMd5> {
public:
    using HashObjectOn::HashObjectOn;
};
class HashObjectSHA1 final : public HashObjectOn<tok::soft::CObjSha1> {
public:
    using HashObjectOn::HashObjectOn;
};
class HashObjectSHA256 final : public HashObjectOn<tok::soft::CObjSha256> {
public:
    using HashObjectOn::HashObjectOn;
};
class HashObjectSHA384 final : public HashObjectOn<tok::soft::CObjSha384> {
public:
    using HashObjectOn::HashObjectOn;
};
class HashObjectSHA512 final : public HashObjectOn<tok::soft::CObjSha512> {
public:
    using HashObjectOn::HashObjectOn;
};
class HashObjectSM3 final : public HashObjectOn<tok::soft::CObjSm3> {
public:
    using HashObjectOn::HashObjectOn;
};
