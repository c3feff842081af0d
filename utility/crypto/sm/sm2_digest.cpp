// SPDX-License-Identifier: Apache-2.0
// Utility layer: the SM2 digests Z and e on byte strings, over the system's
// SM3. Z is hashed piece by piece, so the identity needs no work area.
#include "utility/crypto/sm/sm2_digest.h"

#include <initializer_list>

#include "utility/crypto/sm/sm2_params.h"
#include "utility/crypto/sm/sm3.h"
#include "utility/secure/secure_wipe.h"

int SM2_Get_Z(const unsigned char* id, unsigned short idLength, const unsigned char xA[32],
              const unsigned char yA[32], unsigned char Z[32])
{
    if (id == nullptr || xA == nullptr || yA == nullptr || Z == nullptr) return -1;
    if (idLength > SM2_MAX_ID_LENGTH) return -1;
    const unsigned int bits = idLength * 8u;
    const unsigned char entl[2] = {static_cast<unsigned char>(bits >> 8),
                                   static_cast<unsigned char>(bits)};
    _SM3_CTX ctx;
    SM3_HASH_INIT(&ctx);
    SM3_HASH_UPDATE(&ctx, entl, 2);
    SM3_HASH_UPDATE(&ctx, id, idLength);
    for (const unsigned char* part : {SM2_CURVE_A, SM2_CURVE_B, SM2_CURVE_GX, SM2_CURVE_GY, xA, yA}) {
        SM3_HASH_UPDATE(&ctx, part, 32);
    }
    SM3_HASH_FINAL(Z, &ctx);
    tok::secure_wipe(&ctx, sizeof ctx);
    return 0;
}

int SM2_Get_E(const unsigned char Z[32], const unsigned char* message, unsigned int length,
              unsigned char e[32])
{
    if (Z == nullptr || message == nullptr || e == nullptr) return -1;
    _SM3_CTX ctx;
    SM3_HASH_INIT(&ctx);
    SM3_HASH_UPDATE(&ctx, Z, 32);
    SM3_HASH_UPDATE(&ctx, message, length);
    SM3_HASH_FINAL(e, &ctx);
    tok::secure_wipe(&ctx, sizeof ctx);
    return 0;
}
