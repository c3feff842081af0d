// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: its own software digest objects. They differ from the
// utility library's family in that init() takes no arguments, and they add
// CObjShaMd5 (MD5 and SHA-1 of the same data, 36 bytes). The digests
// themselves are the utility library's objects.
#pragma once

#include "utility/bytes/ByteArray.h"
#include "utility/bytes/ByteArrayBuffer.h"
#include "utility/crypto/objects/CObjHash.h"

#include <memory>

namespace tok::p11 {

class CObjHashBase {
public:
    virtual ~CObjHashBase() = default;
    /// Starts a fresh digest. 0, or -1.
    virtual int init() = 0;
    /// Absorbs data (empty data is fine). 0, or -1.
    virtual int hashUpdate(const ByteArray& data) = 0;
    /// Finishes into out (cleared first). 0, or -1 / -2 as the utility objects.
    virtual int hashFinal(ByteArrayBuffer& out) = 0;
    /// hashUpdate then hashFinal, without starting again.
    virtual int hash(const ByteArray& data, ByteArrayBuffer& out);
    virtual unsigned int getDigestLen() = 0;

protected:
    CObjHashBase() = default;
    CObjHashBase(const CObjHashBase&) = delete;
    CObjHashBase& operator=(const CObjHashBase&) = delete;
};

/// One digest of the utility library behind this family's interface.
template <typename Soft>
class CObjSoftHash : public CObjHashBase {
public:
    int init() override { return soft_.init(nullptr, nullptr, 0); }
    int hashUpdate(const ByteArray& data) override { return soft_.hashUpdate(data); }
    int hashFinal(ByteArrayBuffer& out) override { return soft_.hashFinal(out); }
    unsigned int getDigestLen() override { return soft_.getDigestLen(); }

private:
    Soft soft_;
};

using CObjMd5 = CObjSoftHash<tok::soft::CObjMd5>;
using CObjSha1 = CObjSoftHash<tok::soft::CObjSha1>;
using CObjSha256 = CObjSoftHash<tok::soft::CObjSha256>;
using CObjSha384 = CObjSoftHash<tok::soft::CObjSha384>;
using CObjSha512 = CObjSoftHash<tok::soft::CObjSha512>;

/// MD5 and SHA-1 together: the MD5 digest followed by the SHA-1 digest.
class CObjShaMd5 final : public CObjHashBase {
public:
    int init() override;
    int hashUpdate(const ByteArray& data) override;
    int hashFinal(ByteArrayBuffer& out) override;
    unsigned int getDigestLen() override { return 36; }

private:
    tok::soft::CObjMd5 md5_;
    tok::soft::CObjSha1 sha1_;
};

/// The object of a token-library digest code (48..52, 55), or null.
std::unique_ptr<CObjHashBase> makeHash(int code);

}  // namespace tok::p11
