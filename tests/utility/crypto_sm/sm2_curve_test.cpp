// SPDX-License-Identifier: Apache-2.0
// SM2 curve: the loader, the curve rows, and the fast reduction against the
// library's generic modular reduction.
#include "utility/crypto/sm/sm2_curve.h"

#include <gtest/gtest.h>
#include <mbedtls/bignum.h>
#include <mbedtls/ecp.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <random>

#include "sm_test_util.h"

using namespace smtest;

namespace {

// Each test loads the SM2 group into a fresh group object, and TearDown frees it.
class Group : public ::testing::Test {
protected:
    void SetUp() override
    {
        mbedtls_ecp_group_init(&grp);
        ASSERT_EQ(0, sm2_ecp_group_load(&grp, SM2_ECP_DP_GMSM2));
    }
    void TearDown() override { mbedtls_ecp_group_free(&grp); }
    mbedtls_ecp_group grp;
};

// The library's final step after a modp: into [0, p).
void finalStep(mbedtls_mpi* n, const mbedtls_mpi* p)
{
    while (n->s < 0 && mbedtls_mpi_cmp_int(n, 0) != 0) ASSERT_EQ(0, mbedtls_mpi_add_mpi(n, n, p));
    while (mbedtls_mpi_cmp_mpi(n, p) >= 0) ASSERT_EQ(0, mbedtls_mpi_sub_abs(n, n, p));
}

// The fast reduction runs on a copy, and mbedtls_mpi_mod_mpi gives the reference. The fast result
// may be negative or a few multiples of p too large; finalStep brings it into [0, p) before the
// two are compared.
void expectReduces(const mbedtls_ecp_group& grp, const mbedtls_mpi& value)
{
    mbedtls_mpi fast, ref;
    mbedtls_mpi_init(&fast);
    mbedtls_mpi_init(&ref);
    ASSERT_EQ(0, mbedtls_mpi_copy(&fast, &value));
    ASSERT_EQ(0, mbedtls_mpi_mod_mpi(&ref, &value, &grp.P));
    ASSERT_EQ(0, ecp_mod_gmsm2(&fast));
    // Close to 256 bits, so a couple of corrections suffice.
    EXPECT_LE(mbedtls_mpi_bitlen(&fast), 258u);
    finalStep(&fast, &grp.P);
    EXPECT_EQ(0, mbedtls_mpi_cmp_mpi(&fast, &ref));
    mbedtls_mpi_free(&fast);
    mbedtls_mpi_free(&ref);
}

}  // namespace

TEST_F(Group, LoadsTheRecommendedCurve)
{
    EXPECT_EQ(SM2_ECP_DP_GMSM2, grp.id);
    EXPECT_EQ(256u, grp.pbits);
    EXPECT_EQ(256u, grp.nbits);
    // The group's modp hook is the fast reduction, so every field operation on this group goes
    // through it.
    EXPECT_EQ(ecp_mod_gmsm2, grp.modp);
    // G passing the public-key check shows that the loaded a, b and p agree with G.
    EXPECT_EQ(0, mbedtls_ecp_check_pubkey(&grp, &grp.G));

    // Same curve as OpenSSL's SM2.
    EC_GROUP* ref = EC_GROUP_new_by_curve_name(NID_sm2);
    BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new();
    ASSERT_EQ(1, EC_GROUP_get_curve(ref, p, a, b, nullptr));
    Bytes pb(32), ab(32), bb(32), nb(32), gb(65);
    BN_bn2binpad(p, pb.data(), 32);
    BN_bn2binpad(a, ab.data(), 32);
    BN_bn2binpad(b, bb.data(), 32);
    BN_bn2binpad(EC_GROUP_get0_order(ref), nb.data(), 32);
    // Writes the generator as 0x04 || X || Y, so X is bytes 1–32 and Y is bytes 33–64.
    EC_POINT_point2oct(ref, EC_GROUP_get0_generator(ref), POINT_CONVERSION_UNCOMPRESSED, gb.data(),
                       65, nullptr);
    const auto bytesOf = [](const mbedtls_mpi& x) {
        Bytes out(32);
        EXPECT_EQ(0, mbedtls_mpi_write_binary(&x, out.data(), 32));
        return out;
    };
    EXPECT_EQ(pb, bytesOf(grp.P));
    EXPECT_EQ(ab, bytesOf(grp.A));
    EXPECT_EQ(bb, bytesOf(grp.B));
    EXPECT_EQ(nb, bytesOf(grp.N));
    EXPECT_EQ(Bytes(gb.begin() + 1, gb.begin() + 33), bytesOf(grp.G.X));
    EXPECT_EQ(Bytes(gb.begin() + 33, gb.end()), bytesOf(grp.G.Y));
    BN_free(p);
    BN_free(a);
    BN_free(b);
    EC_GROUP_free(ref);
}

TEST(Sm2Curve, RowsAndOtherIds)
{
    // The SM2 row has group id 13, TLS id 128 and 256 bits, and the lookups by name, group id and
    // TLS id all return the same row.
    const mbedtls_ecp_curve_info* row = sm2_ecp_curve_info_from_name("gmsm2");
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(13, row->grp_id);
    EXPECT_EQ(128, row->tls_id);
    EXPECT_EQ(256, row->bit_size);
    EXPECT_EQ(row, sm2_ecp_curve_info_from_grp_id(13));
    EXPECT_EQ(row, sm2_ecp_curve_info_from_tls_id(128));
    // The library's own rows are still found, and the list ends with our row.
    ASSERT_NE(nullptr, sm2_ecp_curve_info_from_name("secp256r1"));
    EXPECT_EQ(MBEDTLS_ECP_DP_SECP256R1, sm2_ecp_curve_info_from_name("secp256r1")->grp_id);
    const mbedtls_ecp_curve_info* last = nullptr;
    int count13 = 0;
    // The list ends with an entry whose grp_id is MBEDTLS_ECP_DP_NONE.
    for (const mbedtls_ecp_curve_info* c = sm2_ecp_curve_list(); c->grp_id != MBEDTLS_ECP_DP_NONE;
         ++c) {
        last = c;
        count13 += c->grp_id == 13;
    }
    EXPECT_EQ(row, last);
    // Id 13 appears exactly once in the list.
    EXPECT_EQ(1, count13);

    // Other ids go to the library; an id without parameters is refused.
    mbedtls_ecp_group g;
    mbedtls_ecp_group_init(&g);
    EXPECT_EQ(0, sm2_ecp_group_load(&g, MBEDTLS_ECP_DP_SECP256R1));
    EXPECT_EQ(256u, g.pbits);
    // Loading an id that has no parameters fails, and the group is left freed even though it held
    // secp256r1 before the call.
    EXPECT_EQ(-0x4E80, sm2_ecp_group_load(&g, 99));
    EXPECT_EQ(nullptr, g.P.p);  // freed
    // A copy of the SM2 group stays on the SM2 curve.
    mbedtls_ecp_group src, dst;
    mbedtls_ecp_group_init(&src);
    mbedtls_ecp_group_init(&dst);
    ASSERT_EQ(0, sm2_ecp_group_load(&src, 13));
    // The copy keeps the same P, and G passes the check against the copied group.
    ASSERT_EQ(0, sm2_ecp_group_copy(&dst, &src));
    EXPECT_EQ(0, mbedtls_mpi_cmp_mpi(&src.P, &dst.P));
    EXPECT_EQ(0, mbedtls_ecp_check_pubkey(&dst, &src.G));
    mbedtls_ecp_group_free(&g);
    mbedtls_ecp_group_free(&src);
    mbedtls_ecp_group_free(&dst);
}

TEST_F(Group, FastReductionMatchesGenericReduction)
{
    mbedtls_mpi x, a, b;
    mbedtls_mpi_init(&x);
    mbedtls_mpi_init(&a);
    mbedtls_mpi_init(&b);
    // Edge values: 0, (p-1)^2, 2^512 - 1, p, 2^256.
    ASSERT_EQ(0, mbedtls_mpi_lset(&x, 0));
    expectReduces(grp, x);
    ASSERT_EQ(0, mbedtls_mpi_sub_int(&a, &grp.P, 1));
    // (p-1)^2 is the largest product of two reduced field elements.
    ASSERT_EQ(0, mbedtls_mpi_mul_mpi(&x, &a, &a));
    expectReduces(grp, x);
    ASSERT_EQ(0, mbedtls_mpi_lset(&x, 1));
    ASSERT_EQ(0, mbedtls_mpi_shift_l(&x, 512));
    // 2^512 - 1 is the largest 512-bit input.
    ASSERT_EQ(0, mbedtls_mpi_sub_int(&x, &x, 1));
    expectReduces(grp, x);
    // p must reduce to 0.
    expectReduces(grp, grp.P);
    ASSERT_EQ(0, mbedtls_mpi_lset(&x, 1));
    ASSERT_EQ(0, mbedtls_mpi_shift_l(&x, 256));
    expectReduces(grp, x);

    // Products of random values below p, and word patterns built from 0,
    // all-ones and random 32-bit words that drive the signed carries to
    // both extremes.
    std::mt19937 gen(2024);
    unsigned char buf[64];
    for (int i = 0; i < 3000; ++i) {
        for (auto& c : buf) c = static_cast<unsigned char>(gen());
        ASSERT_EQ(0, mbedtls_mpi_read_binary(&a, buf, 32));
        ASSERT_EQ(0, mbedtls_mpi_read_binary(&b, buf + 32, 32));
        // Reducing a and b first keeps their product below p^2, like the products that field
        // multiplication feeds to the reduction.
        ASSERT_EQ(0, mbedtls_mpi_mod_mpi(&a, &a, &grp.P));
        ASSERT_EQ(0, mbedtls_mpi_mod_mpi(&b, &b, &grp.P));
        ASSERT_EQ(0, mbedtls_mpi_mul_mpi(&x, &a, &b));
        expectReduces(grp, x);

        // Fills 16 words, each 0, all ones or random, then reads all 64 bytes as one 512-bit
        // value.
        for (int w = 0; w < 16; ++w) {
            const unsigned kind = gen() % 3;
            const uint32_t v = kind == 0 ? 0 : kind == 1 ? 0xffffffffu : uint32_t(gen());
            for (int j = 0; j < 4; ++j) buf[4 * w + j] = static_cast<unsigned char>(v >> (8 * j));
        }
        ASSERT_EQ(0, mbedtls_mpi_read_binary(&x, buf, 64));
        expectReduces(grp, x);
    }
    mbedtls_mpi_free(&x);
    mbedtls_mpi_free(&a);
    mbedtls_mpi_free(&b);
}

TEST_F(Group, PointArithmeticMatchesOpenSsl)
{
    // k*G through the library with our reduction equals OpenSSL's k*G.
    EC_GROUP* ref = EC_GROUP_new_by_curve_name(NID_sm2);
    std::mt19937 gen(11);
    for (int i = 0; i < 20; ++i) {
        Bytes k = randomBytes(gen, 32);
        // Clearing the top bit gives k < 2^255. Since n has 256 bits, n ≥ 2^255 > k.
        k[0] &= 0x7f;  // below n
        mbedtls_mpi m;
        mbedtls_ecp_point R;
        mbedtls_mpi_init(&m);
        mbedtls_ecp_point_init(&R);
        ASSERT_EQ(0, mbedtls_mpi_read_binary(&m, k.data(), 32));
        // The library's point multiplication runs its field arithmetic through the group's modp,
        // so it uses the fast reduction.
        ASSERT_EQ(0, mbedtls_ecp_mul(&grp, &R, &m, &grp.G, nullptr, nullptr));
        Bytes ours(65);
        std::size_t n = 0;
        ASSERT_EQ(0, mbedtls_ecp_point_write_binary(&grp, &R, MBEDTLS_ECP_PF_UNCOMPRESSED, &n,
                                                    ours.data(), 65));
        BIGNUM* bk = BN_bin2bn(k.data(), 32, nullptr);
        EC_POINT* P = EC_POINT_new(ref);
        ASSERT_EQ(1, EC_POINT_mul(ref, P, bk, nullptr, nullptr, nullptr));
        Bytes theirs(65);
        EC_POINT_point2oct(ref, P, POINT_CONVERSION_UNCOMPRESSED, theirs.data(), 65, nullptr);
        // Comparing hex strings makes a mismatch readable in the failure message.
        EXPECT_EQ(toHex(theirs), toHex(ours));
        EC_POINT_free(P);
        BN_free(bk);
        mbedtls_mpi_free(&m);
        mbedtls_ecp_point_free(&R);
    }
    EC_GROUP_free(ref);
}
