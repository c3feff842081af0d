// SPDX-License-Identifier: Apache-2.0
// SM2_Get_Z / SM2_Get_E: the ENTL prefix, the composition e = SM3(Z || M),
// refused identities and null pointers.
#include "utility/crypto/sm/sm2_digest.h"
#include "utility/crypto/sm/sm2_params.h"
#include "utility/crypto/sm/sm3.h"

#include <gtest/gtest.h>

#include "sm_test_util.h"

using namespace smtest;

namespace {

// Hashes the whole buffer in a single INIT, UPDATE, FINAL pass through the plain SM3 interface,
// giving the reference digest that Z and e are checked against.
Bytes sm3Of(const Bytes& in)
{
    _SM3_CTX ctx;
    SM3_HASH_INIT(&ctx);
    SM3_HASH_UPDATE(&ctx, in.data(), in.size());
    Bytes out(32);
    SM3_HASH_FINAL(out.data(), &ctx);
    return out;
}

}  // namespace

TEST(Sm2Digest, ZIsSm3OfTheConcatenation)
{
    std::mt19937 gen(3);
    const Bytes xA = randomBytes(gen, 32), yA = randomBytes(gen, 32);
    // The identity length goes into two bytes as a bit count, so 8191 bytes (65528 bits) is the
    // largest that fits; 8192 would need 65536 bits, which is why the next test expects it to be
    // refused.
    for (std::size_t idLength : {0u, 16u, 1000u, 8191u}) {
        Bytes id = randomBytes(gen, idLength + 1);  // non-null even when empty
        // Dropping the extra byte restores the wanted length but keeps the buffer allocated.
        id.pop_back();
        // ENTL is the identity's bit length as two big-endian bytes: 16 bytes is 128 bits, which
        // gives 0x00 0x80; 8191 bytes is 65528 bits, which gives 0xFF 0xF8.
        Bytes expect = {static_cast<unsigned char>((idLength * 8) >> 8),
                        static_cast<unsigned char>(idLength * 8)};
        if (idLength == 16) {
            EXPECT_EQ(0x00, expect[0]);
            EXPECT_EQ(0x80, expect[1]);
        }
        expect.insert(expect.end(), id.begin(), id.end());
        // After ENTL and the identity, Z hashes the curve's a, b, Gx and Gy at 32 bytes each, then
        // the public key's x and y.
        for (const unsigned char* part : {SM2_CURVE_A, SM2_CURVE_B, SM2_CURVE_GX, SM2_CURVE_GY}) {
            expect.insert(expect.end(), part, part + 32);
        }
        expect.insert(expect.end(), xA.begin(), xA.end());
        expect.insert(expect.end(), yA.begin(), yA.end());
        Bytes z(32);
        ASSERT_EQ(0, SM2_Get_Z(id.data(), static_cast<unsigned short>(idLength), xA.data(),
                               yA.data(), z.data()));
        EXPECT_EQ(sm3Of(expect), z) << idLength;

        // ze starts as a copy of Z, so appending the message gives exactly Z || M for the check of
        // e.
        Bytes e(32), message = randomBytes(gen, 77), ze = z;
        ASSERT_EQ(0, SM2_Get_E(z.data(), message.data(), 77, e.data()));
        ze.insert(ze.end(), message.begin(), message.end());
        EXPECT_EQ(sm3Of(ze), e);
    }
}

TEST(Sm2Digest, RefusesBadArgumentsAndWritesNothing)
{
    const Bytes id(8192, 'a'), x(32, 1), y(32, 2);
    // Pre-filling z with 0xEE lets the checks below see whether any refused call wrote to the
    // output.
    Bytes z(32, 0xEE);
    EXPECT_EQ(-1, SM2_Get_Z(id.data(), 8192, x.data(), y.data(), z.data()));
    EXPECT_EQ(-1, SM2_Get_Z(id.data(), 65535, x.data(), y.data(), z.data()));
    EXPECT_EQ(-1, SM2_Get_Z(nullptr, 16, x.data(), y.data(), z.data()));
    EXPECT_EQ(-1, SM2_Get_Z(id.data(), 16, nullptr, y.data(), z.data()));
    EXPECT_EQ(-1, SM2_Get_Z(id.data(), 16, x.data(), nullptr, z.data()));
    EXPECT_EQ(-1, SM2_Get_Z(id.data(), 16, x.data(), y.data(), nullptr));
    EXPECT_EQ(Bytes(32, 0xEE), z);
    EXPECT_EQ(-1, SM2_Get_E(nullptr, id.data(), 3, z.data()));
    EXPECT_EQ(-1, SM2_Get_E(x.data(), nullptr, 3, z.data()));
    EXPECT_EQ(-1, SM2_Get_E(x.data(), id.data(), 3, nullptr));
    EXPECT_EQ(Bytes(32, 0xEE), z);
}
