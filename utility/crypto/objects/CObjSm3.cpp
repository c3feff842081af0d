// SPDX-License-Identifier: Apache-2.0
// Utility layer: the SM3 digest object and the identity digest Z of a public
// key blob, on our SM3 and SM2 digest routines.
#include <cstring>

#include "utility/crypto/objects/CObjHash.h"
#include "utility/crypto/sm/sm2_digest.h"
#include "utility/secure/secure_wipe.h"

namespace tok::soft {

CObjSm3::CObjSm3() { SM3_HASH_INIT(&ctx_); }

CObjSm3::~CObjSm3() { tok::secure_wipe(&ctx_, sizeof ctx_); }

int CObjSm3::init(void* publicKey, unsigned char* id, unsigned int idLength)
{
    SM3_HASH_INIT(&ctx_);
    if (publicKey == nullptr || id == nullptr || idLength == 0) return 0;  // plain SM3
    unsigned char z[SM3_DIGEST_LENGTH];
    if (SoftSM_GetZ(id, idLength, static_cast<const EccPublicKeyBlob*>(publicKey), z) != 0)
        return -1;
    SM3_HASH_UPDATE(&ctx_, z, sizeof z);
    return 0;
}

int CObjSm3::hashUpdate(const ByteArray& data)
{
    SM3_HASH_UPDATE(&ctx_, data.data(), data.length());
    return 0;
}

int CObjSm3::hashFinal(ByteArrayBuffer& out)
{
    out.clear();
    if (out.capacity() < SM3_DIGEST_LENGTH) return -2;
    unsigned char md[SM3_DIGEST_LENGTH];
    SM3_HASH_FINAL(md, &ctx_);
    out.append(md, sizeof md);
    return 0;
}

int SoftSM_GetZ(const unsigned char* id, unsigned int idLength, const EccPublicKeyBlob* blob,
                unsigned char Z[32])
{
    if (id == nullptr || blob == nullptr || Z == nullptr || idLength > SM2_MAX_ID_LENGTH)
        return -1;
    // The coordinates are right-aligned in their 64-byte fields.
    return SM2_Get_Z(id, static_cast<unsigned short>(idLength), blob->x + 32, blob->y + 32, Z);
}

void R(unsigned char* p, int length, unsigned char* dst)
{
    if (p == nullptr || length <= 0) return;
    if (dst != nullptr && dst != p) {
        std::memmove(dst, p, static_cast<size_t>(length));
        p = dst;
    }
    for (int i = 0, j = length - 1; i < j; ++i, --j) {
        const unsigned char t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

}  // namespace tok::soft
