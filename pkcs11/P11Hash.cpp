// SPDX-License-Identifier: Apache-2.0
// PKCS#11 library: the combined MD5 and SHA-1 digest and the digest factory.
#include "pkcs11/P11Hash.h"

#include "pkcs11/p11_types.h"

namespace tok::p11 {

// Does not call init: the caller must have started the digest. An update failure is returned
// without finishing the digest.
int CObjHashBase::hash(const ByteArray& data, ByteArrayBuffer& out)
{
    const int rc = hashUpdate(data);
    return rc != 0 ? rc : hashFinal(out);
}

int CObjShaMd5::init()
{
    // Both inits run even when the first fails. Any nonzero code collapses to -1, so the utility
    // object's own code is lost.
    const int a = md5_.init(nullptr, nullptr, 0);
    const int b = sha1_.init(nullptr, nullptr, 0);
    return a == 0 && b == 0 ? 0 : -1;
}

int CObjShaMd5::hashUpdate(const ByteArray& data)
{
    const int a = md5_.hashUpdate(data);
    const int b = sha1_.hashUpdate(data);
    return a == 0 && b == 0 ? 0 : -1;
}

int CObjShaMd5::hashFinal(ByteArrayBuffer& out)
{
    out.clear();
    // out is cleared before the check, so a buffer below 36 bytes returns -2 with out empty and
    // both digests still unfinished.
    if (out.capacity() < getDigestLen()) return -2;
    ByteArrayBuffer md5(16), sha1(20);
    if (md5_.hashFinal(md5) != 0 || sha1_.hashFinal(sha1) != 0) return -1;
    // The output is the 16 MD5 bytes followed by the 20 SHA-1 bytes, 36 in all, which matches
    // getDigestLen.
    out.append(md5.data(), md5.length());
    out.append(sha1.data(), sha1.length());
    return 0;
}

// Any other code returns null, which digestInit turns into CKR_GENERAL_ERROR.
std::unique_ptr<CObjHashBase> makeHash(int code)
{
    switch (code) {
    case ::p11::ALG_MD5: return std::make_unique<CObjMd5>();
    case ::p11::ALG_SHA1: return std::make_unique<CObjSha1>();
    case ::p11::ALG_SHA256: return std::make_unique<CObjSha256>();
    case ::p11::ALG_SHA384: return std::make_unique<CObjSha384>();
    case ::p11::ALG_SHA512: return std::make_unique<CObjSha512>();
    case ::p11::ALG_SHAMD5: return std::make_unique<CObjShaMd5>();
    default: return nullptr;
    }
}

}  // namespace tok::p11
