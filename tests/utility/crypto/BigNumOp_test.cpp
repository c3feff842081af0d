// SPDX-License-Identifier: Apache-2.0
// Big-number arithmetic of the RSA engine against OpenSSL's BIGNUM on random
// operands, plus the word-level contracts callers rely on.
#include <gtest/gtest.h>

#include "ossl_ref.h"
#include "utility/crypto/rsa/BigNumOp.h"

using tok::rsa::BigNumOp;
using tok::rsa::Word;
using tok::rsa::WordCount;
using Words = std::vector<Word>;

namespace {

// A random number of exactly `bits` bits (top bit set), optionally odd.
Words randomWords(unsigned int bits, WordCount n, bool odd = false)
{
    ref::Bn v = ref::bn();
    // BN_RAND_BOTTOM_ODD forces bit 0 on when odd is asked; the value is then converted into n
    // words.
    BN_rand(v.get(), static_cast<int>(bits), BN_RAND_TOP_ONE, odd ? BN_RAND_BOTTOM_ODD : 0);
    return ref::toWords(v.get(), n);
}

}  // namespace

TEST(BigNumOp, WordContracts)
{
    BigNumOp op;
    Word a[3] = {1, 2, 3}, b[3] = {1, 2, 3}, r[3] = {};
    // Compare works from the highest index down, so raising b[2] alone makes b larger, giving -1
    // one way and 1 the other.
    EXPECT_EQ(op.Compare(a, b, 3), 0);
    b[2] = 4;
    EXPECT_EQ(op.Compare(a, b, 3), -1);
    EXPECT_EQ(op.Compare(b, a, 3), 1);
    // LeftShift returns the bits pushed out of the top word; a shift of 0 copies a unchanged.
    EXPECT_EQ(op.LeftShift(r, a, 0, 3), 0u);
    EXPECT_EQ(op.Compare(r, a, 3), 0);
    EXPECT_EQ(op.LeftShift(r, a, 32, 3), 0u);  // out of range: nothing done
    Word top[1] = {0xC0000001u};
    // 0xC0000001 shifted left by 2 pushes out its two top bits, 3, and leaves 4 in the word.
    EXPECT_EQ(op.LeftShift(r, top, 2, 1), 3u);
    EXPECT_EQ(r[0], 4u);
    // RightShift returns the bits pushed out of the bottom, placed at the top of a word: shifting
    // 0xC0000001 by 1 drops bit 0, giving 0x80000000.
    EXPECT_EQ(op.RightShift(r, top, 1, 1), 0x80000000u);
    EXPECT_EQ(op.SigBitsLen(0), 0u);
    // SigBitsLen is a word's bit length; SigLen counts words up to the highest nonzero one.
    EXPECT_EQ(op.SigBitsLen(0x80000000u), 32u);
    Word z[3] = {5, 0, 0};
    EXPECT_EQ(op.SigLen(z, 3), 1);
    Word carry[2] = {0xFFFFFFFFu, 7};
    // INC carries from word 0 into word 1, so index 0 is least significant: 0xFFFFFFFF, 7 becomes
    // 0, 8, and DEC borrows it back.
    op.INC(carry, 2);
    EXPECT_EQ(carry[0], 0u);
    EXPECT_EQ(carry[1], 8u);
    op.DEC(carry, 2);
    EXPECT_EQ(carry[0], 0xFFFFFFFFu);
    Word m[2];
    // Mul gives the 64-bit product in two words, low first: 0xFFFFFFFF squared is
    // 0xFFFFFFFE00000001.
    op.Mul(m, 0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_EQ(m[0], 1u);
    EXPECT_EQ(m[1], 0xFFFFFFFEu);
    EXPECT_EQ(op.AddMul(r, a, 0, b, 3), 0u);  // c = 0 leaves a unwritten
}

TEST(BigNumOp, ByteConversions)
{
    BigNumOp op;
    const Word v[2] = {0x05060708u, 0x01020304u};
    unsigned char out[10];
    // long2char writes bytes most significant first and pads on the left: 8 value bytes in 10 give
    // two leading zeros.
    op.long2char(2, v, sizeof out, out);
    const unsigned char want[10] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, memcmp(out, want, sizeof out));
    // With room for 3 bytes only the lowest three, 06 07 08, are kept.
    op.long2char(2, v, 3, out);  // top bytes dropped
    EXPECT_EQ(out[0], 6);
    Word back[3];
    // char2long reads the same big-endian bytes back and sets the unused third word to 0.
    ASSERT_TRUE(op.char2long(sizeof want, want, 3, back));
    EXPECT_EQ(back[0], v[0]);
    EXPECT_EQ(back[1], v[1]);
    EXPECT_EQ(back[2], 0u);
    EXPECT_FALSE(op.char2long(sizeof want, want, 1, back));  // does not fit
    unsigned char s[3] = {0x00, 0xFF, 0xFE};
    // AddChar adds to a big-endian byte string with carry: 0x00FFFE + 3 = 0x010001.
    op.AddChar(s, 3, 3);
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], 1);
}

TEST(BigNumOp, DivisionMatchesOpenSsl)
{
    struct Case { unsigned int cBits, dBits; WordCount cn, dn; };
    // The cases include a divisor one bit past a word (33 bits in 2 words), a single 31-bit word,
    // and dividend and divisor of equal size.
    const Case cases[] = {{64, 32, 2, 1},    {1024, 512, 32, 16}, {2048, 1024, 64, 32},
                          {2048, 33, 64, 2}, {512, 500, 16, 16},  {1000, 31, 32, 1},
                          {512, 512, 16, 16}};
    BigNumOp op;
    auto ctx = ref::bnCtx();
    for (const Case& k : cases)
        for (int rep = 0; rep < 20; ++rep) {
            Words c = randomWords(k.cBits, k.cn), d = randomWords(k.dBits, k.dn);
            // The quotient gets as many words as the dividend and the remainder as many as the
            // divisor.
            Words q(k.cn), r(k.dn);
            ASSERT_TRUE(op.DivBigNum(q.data(), r.data(), c.data(), k.cn, d.data(), k.dn));
            ref::Bn rq = ref::bn(), rr = ref::bn();
            BN_div(rq.get(), rr.get(), ref::fromWords(c.data(), k.cn).get(),
                   ref::fromWords(d.data(), k.dn).get(), ctx.get());
            EXPECT_TRUE(ref::equal(ref::fromWords(q.data(), k.cn).get(), rq.get()));
            EXPECT_TRUE(ref::equal(ref::fromWords(r.data(), k.dn).get(), rr.get()));
        }
    Words zero(2), q(2, 7), r(2, 7), c = randomWords(64, 2);
    EXPECT_FALSE(op.DivBigNum(q.data(), r.data(), c.data(), 2, zero.data(), 2));
    EXPECT_EQ(q[0], 7u);  // zero divisor: nothing written
}

TEST(BigNumOp, ModExpInverseGcdMatchOpenSsl)
{
    BigNumOp op;
    auto ctx = ref::bnCtx();
    for (WordCount n : {WordCount(1), WordCount(16), WordCount(32), WordCount(64)})
        for (bool odd : {true, false})
            for (int rep = 0; rep < 4; ++rep) {
                Words d = randomWords(32u * n, n, odd);
                // Clearing bit 0 makes the modulus even, so both odd and even moduli are checked.
                if (!odd) d[0] &= ~1u;
                // The base has 3 fewer bits than the modulus, so it is already reduced.
                Words b = randomWords(32u * n - 3, n), e = randomWords(32u * n, n), a(n);
                ASSERT_TRUE(op.ModExp(a.data(), b.data(), e.data(), n, d.data(), n));
                ref::Bn want = ref::bn();
                BN_mod_exp(want.get(), ref::fromWords(b.data(), n).get(),
                           ref::fromWords(e.data(), n).get(), ref::fromWords(d.data(), n).get(),
                           ctx.get());
                EXPECT_TRUE(ref::equal(ref::fromWords(a.data(), n).get(), want.get()))
                    << "n=" << n << " odd=" << odd;

                Words g(n), inv(n);
                ASSERT_TRUE(op.gcd(g.data(), b.data(), d.data(), n));
                BN_gcd(want.get(), ref::fromWords(b.data(), n).get(),
                       ref::fromWords(d.data(), n).get(), ctx.get());
                EXPECT_TRUE(ref::equal(ref::fromWords(g.data(), n).get(), want.get()));
                // An inverse exists only when the gcd is 1, so other draws skip ModInv.
                if (!BN_is_one(want.get())) continue;
                ASSERT_TRUE(op.ModInv(inv.data(), b.data(), d.data(), n));
                BN_mod_inverse(want.get(), ref::fromWords(b.data(), n).get(),
                               ref::fromWords(d.data(), n).get(), ctx.get());
                EXPECT_TRUE(ref::equal(ref::fromWords(inv.data(), n).get(), want.get()));
            }
}

TEST(BigNumOp, ModExpEdgeExponents)
{
    BigNumOp op;
    Words d = randomWords(512, 16, true), b = randomWords(300, 16), a(16), zero(16);
    // An all-zero exponent must give 1, held as a single nonzero low word.
    ASSERT_TRUE(op.ModExp(a.data(), b.data(), zero.data(), 16, d.data(), 16));
    EXPECT_EQ(a[0], 1u);  // b^0 = 1
    EXPECT_EQ(op.SigLen(a.data(), 16), 1);
    Word one = 1;
    // The exponent length may differ from the modulus length; b has 300 bits against a 512-bit
    // modulus, so b^1 mod d is b itself.
    ASSERT_TRUE(op.ModExp(a.data(), b.data(), &one, 1, d.data(), 16));
    EXPECT_EQ(op.Compare(a.data(), b.data(), 16), 0);
}
