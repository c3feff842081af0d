// SPDX-License-Identifier: Apache-2.0
// RSA engine and its little-endian front: generated keys checked for
// consistency with OpenSSL's BIGNUM and its key check, raw operations
// compared both ways with libcrypto, and the result codes of the front.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "ossl_ref.h"
#include "utility/crypto/rsa/GeneratePrime.h"
#include "utility/crypto/rsa/RSA.h"
#include "utility/crypto/rsa/rsa_calc.h"

using ref::Bytes;

namespace {

// Storage for one RSA-1024 key in the engine's big-endian record form.
struct KeyStore {
    // The sizes fit RSA-1024: d, spare and n are 128 bytes; p, q and the CRT parts are 64 bytes; e
    // is 4 bytes. The vectors must never be resized, because priv() and pub() hand out raw
    // pointers into them.
    Bytes d = Bytes(128), spare = Bytes(128), p = Bytes(64), q = Bytes(64), dp = Bytes(64),
          dq = Bytes(64), qinv = Bytes(64), e = Bytes(4), n = Bytes(128);
    // The braces fill RSAPrivateKey in field order: d, the spare component, prime1, prime2, the
    // two CRT exponents, then the coefficient. The engine writes its results straight into this
    // store through these pointers.
    RSAPrivateKey priv() { return {d.data(), spare.data(), p.data(), q.data(), dp.data(),
                                   dq.data(), qinv.data()}; }
    RSAPublicKey pub() { return {e.data(), n.data()}; }
};

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// The key as an OpenSSL key pair (fails the test when libcrypto refuses it).
Pkey toOpenSsl(const KeyStore& k)
{
    // Passes all eight parts, so libcrypto uses the engine's own CRT values rather than deriving
    // its own. If libcrypto refuses the data, the test fails through EXPECT and the returned Pkey
    // holds null.
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    ref::Bn n = ref::fromBytes(k.n), e = ref::fromBytes(k.e), d = ref::fromBytes(k.d),
            p = ref::fromBytes(k.p), q = ref::fromBytes(k.q), dp = ref::fromBytes(k.dp),
            dq = ref::fromBytes(k.dq), qi = ref::fromBytes(k.qinv);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, d.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR1, p.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR2, q.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qi.get());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    EXPECT_EQ(EVP_PKEY_fromdata_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params), 1);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    return Pkey(raw, &EVP_PKEY_free);
}

// Raw (unpadded) RSA through libcrypto; big-endian blocks.
Bytes opensslRaw(EVP_PKEY* key, const Bytes& in, bool encrypt)
{
    // RSA_NO_PADDING needs the input to be exactly the modulus length. The output buffer is sized
    // to the input, and the real length is written back through outLen.
    PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr), &EVP_PKEY_CTX_free);
    EXPECT_EQ(encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING), 1);
    Bytes out(in.size());
    size_t outLen = out.size();
    const int rc = encrypt ? EVP_PKEY_encrypt(ctx.get(), out.data(), &outLen, in.data(), in.size())
                           : EVP_PKEY_decrypt(ctx.get(), out.data(), &outLen, in.data(), in.size());
    EXPECT_EQ(rc, 1);
    out.resize(outLen);
    return out;
}

// A random big-endian value below the modulus.
Bytes belowModulus(const Bytes& n)
{
    Bytes x = ref::randomBytes(n.size());
    // Taking the leading byte modulo n's leading byte keeps x below n, whatever the other bytes
    // are. For example, n[0] = 0xC5 and x[0] = 0xFE give 0xFE % 0xC5 = 0x39.
    x[0] = static_cast<unsigned char>(x[0] % n[0]);
    return x;
}

class RsaKey : public ::testing::Test {
protected:
    // One key is made for the whole suite and shared by every RsaKey test. It lives on the heap,
    // so the pointers in priv and pub stay valid until TearDownTestSuite.
    static void SetUpTestSuite()
    {
        key_ = new KeyStore;
        RSAPrivateKey priv = key_->priv();
        RSAPublicKey pub = key_->pub();
        // The engine returns 0 for success; the nonzero result codes are checked in ResultCodes.
        ASSERT_EQ(RSA_GenerateKey(&priv, &pub), 0);
    }
    static void TearDownTestSuite() { delete key_; }
    static KeyStore* key_;
};
KeyStore* RsaKey::key_ = nullptr;

}  // namespace

TEST_F(RsaKey, GeneratedKeyIsConsistent)
{
    const KeyStore& k = *key_;
    auto ctx = ref::bnCtx();
    ref::Bn n = ref::fromBytes(k.n), e = ref::fromBytes(k.e), d = ref::fromBytes(k.d),
            p = ref::fromBytes(k.p), q = ref::fromBytes(k.q), t = ref::bn(), u = ref::bn(),
            pm1 = ref::bn(), qm1 = ref::bn(), phi = ref::bn(), g = ref::bn(), lcm = ref::bn();
    // e is held big-endian in four bytes: 65537 = 0x00010001.
    EXPECT_EQ(k.e, (Bytes{0, 1, 0, 1}));
    EXPECT_EQ(BN_num_bits(n.get()), 1024);
    // The generator puts the larger prime in prime1.
    EXPECT_GT(BN_cmp(p.get(), q.get()), 0);
    for (const Bytes* prime : {&k.p, &k.q}) {
        // Both top bits set in each 512-bit prime guarantee a full 1024-bit product: each prime is
        // at least 0.75 * 2^512, so the product is at least 0.5625 * 2^1024, which is above
        // 2^1023.
        EXPECT_EQ((*prime)[0] & 0xC0, 0xC0);
        EXPECT_EQ(prime->back() & 1, 1);
        EXPECT_EQ(BN_check_prime(ref::fromBytes(*prime).get(), ctx.get(), nullptr), 1);
    }
    BN_mul(t.get(), p.get(), q.get(), ctx.get());
    EXPECT_TRUE(ref::equal(t.get(), n.get()));
    BN_sub(pm1.get(), p.get(), BN_value_one());
    BN_sub(qm1.get(), q.get(), BN_value_one());
    BN_mul(phi.get(), pm1.get(), qm1.get(), ctx.get());
    BN_gcd(g.get(), pm1.get(), qm1.get(), ctx.get());
    BN_div(lcm.get(), nullptr, phi.get(), g.get(), ctx.get());
    // d must invert e both modulo phi = (p-1)(q-1) and modulo lcm(p-1, q-1) = phi / gcd. The lcm
    // is found by dividing phi by the gcd.
    for (BIGNUM* m : {phi.get(), lcm.get()}) {
        BN_mod_mul(t.get(), d.get(), e.get(), m, ctx.get());
        EXPECT_TRUE(BN_is_one(t.get()));
    }
    BN_mod(t.get(), d.get(), pm1.get(), ctx.get());
    EXPECT_TRUE(ref::equal(t.get(), ref::fromBytes(k.dp).get()));
    BN_mod(t.get(), d.get(), qm1.get(), ctx.get());
    EXPECT_TRUE(ref::equal(t.get(), ref::fromBytes(k.dq).get()));
    // qinv must satisfy qinv * q ≡ 1 (mod p), which is the coefficient convention OpenSSL keeps as
    // COEFFICIENT1.
    BN_mod_mul(u.get(), ref::fromBytes(k.qinv).get(), q.get(), p.get(), ctx.get());
    EXPECT_TRUE(BN_is_one(u.get()));
    // The spare component is passed to the generator, but the test expects it to stay all zero.
    EXPECT_EQ(k.spare, Bytes(128));  // never written

    Pkey pkey = toOpenSsl(k);
    PkeyCtx check(EVP_PKEY_CTX_new(pkey.get(), nullptr), &EVP_PKEY_CTX_free);
    // EVP_PKEY_check runs libcrypto's full key-pair validation over all the parts supplied by
    // toOpenSsl.
    EXPECT_EQ(EVP_PKEY_check(check.get()), 1);
}

TEST_F(RsaKey, RoundTripsAgainstOpenSsl)
{
    KeyStore& k = *key_;
    Pkey pkey = toOpenSsl(k);
    const RSAPrivateKey priv = k.priv();
    // The RSA_PUBLIC_PARAM front and both calc functions work on little-endian blocks, while the
    // key record is big-endian, so every value is reversed on the way in and out.
    const Bytes nLe = ref::reversed(k.n), eLe = ref::reversed(k.e);
    const RSA_PUBLIC_PARAM pub{1024, nLe.data(), eLe.data()};
    for (int rep = 0; rep < 8; ++rep) {
        const Bytes x = belowModulus(k.n);  // big-endian
        const Bytes xLe = ref::reversed(x);
        Bytes c(128), m(128);
        unsigned int cLen = 128, mLen = 128;
        // cLen is in/out: it carries the buffer capacity in and the written length out.
        ASSERT_EQ(RSA_PublicKeyCalc(&pub, xLe.data(), 128, c.data(), &cLen), 0);
        EXPECT_EQ(cLen, 128u);
        EXPECT_EQ(ref::reversed(c), opensslRaw(pkey.get(), x, true));
        ASSERT_EQ(RSA_PrivateKeyCalcForPin(&priv, c.data(), 128, m.data(), &mLen), 0);
        EXPECT_EQ(m, xLe);
        // libcrypto's ciphertext opened by us, ours opened by libcrypto.
        const Bytes c2 = opensslRaw(pkey.get(), x, true);
        const Bytes c2Le = ref::reversed(c2);
        ASSERT_EQ(RSA_PrivateKeyCalcForPin(&priv, c2Le.data(), 128, m.data(), &mLen), 0);
        EXPECT_EQ(m, xLe);
        // Decrypting in the other direction: libcrypto opens the engine's ciphertext once it has
        // been turned back to big-endian.
        EXPECT_EQ(opensslRaw(pkey.get(), ref::reversed(c), false), x);
    }
}

TEST(Rsa, PublicOperationMatchesBnModExp)
{
    auto ctx = ref::bnCtx();
    for (unsigned int bits : {1024u, 2048u, 512u}) {
        ref::Bn n = ref::bn(), x = ref::bn(), y = ref::bn();
        // TOP_ONE gives n exactly `bits` bits and BOTTOM_ODD makes it odd. n need not be a product
        // of two primes, because the public operation is just x^e mod n.
        BN_rand(n.get(), static_cast<int>(bits), BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
        BN_rand_range(x.get(), n.get());
        ref::Bn e = ref::fromBytes(Bytes{0x01, 0x00, 0x01});
        BN_mod_exp(y.get(), x.get(), e.get(), n.get(), ctx.get());
        const Bytes nLe = ref::reversed(ref::toBytes(n.get(), bits / 8));
        const Bytes xLe = ref::reversed(ref::toBytes(x.get(), bits / 8));
        // 65537 written little-endian in four bytes.
        const unsigned char eLe[4] = {0x01, 0x00, 0x01, 0x00};
        const RSA_PUBLIC_PARAM pub{bits, nLe.data(), eLe};
        Bytes out(bits / 8);
        unsigned int outLen = bits / 8;
        ASSERT_EQ(RSA_PublicKeyCalc(&pub, xLe.data(), bits / 8, out.data(), &outLen), 0);
        EXPECT_EQ(out, ref::reversed(ref::toBytes(y.get(), bits / 8))) << bits;
    }
}

TEST_F(RsaKey, ResultCodes)
{
    KeyStore& k = *key_;
    RSAPrivateKey priv = k.priv();
    const Bytes nLe = ref::reversed(k.n);
    const unsigned char eLe[4] = {0x01, 0x00, 0x01, 0x00};
    RSA_PUBLIC_PARAM pub{1024, nLe.data(), eLe};
    Bytes in(128, 0x01), out(256);
    // The odd starting value shows that the size query overwrites outLen.
    unsigned int outLen = 999;

    // Private front: size query, lengths, null pointers, input not below p*q.
    EXPECT_EQ(RSA_PrivateKeyCalcForPin(&priv, in.data(), 128, nullptr, &outLen), 0);
    EXPECT_EQ(outLen, 128u);
    EXPECT_EQ(RSA_PrivateKeyCalcForPin(&priv, in.data(), 127, out.data(), &outLen),
              RSALIB_ERR_LENGTH);
    EXPECT_EQ(RSA_PrivateKeyCalcForPin(&priv, in.data(), 129, out.data(), &outLen),
              RSALIB_ERR_LENGTH);
    EXPECT_EQ(RSA_PrivateKeyCalcForPin(nullptr, in.data(), 128, out.data(), &outLen),
              RSALIB_ERR_NULL);
    EXPECT_EQ(RSA_PrivateKeyCalcForPin(&priv, in.data(), 128, out.data(), nullptr),
              RSALIB_ERR_NULL);
    // A null spare component is refused, even though the generator leaves it unwritten.
    RSAPrivateKey noSpare = priv;
    noSpare.spareComponent = nullptr;
    EXPECT_EQ(RSA_PrivateKeyCalcForPin(&noSpare, in.data(), 128, out.data(), &outLen),
              RSALIB_ERR_KEY_PART);
    const Bytes big(128, 0xFF);
    outLen = 128;
    // 0xFF repeated 128 times is not below p*q, so the calculation fails.
    EXPECT_EQ(RSA_PrivateKeyCalcForPin(&priv, big.data(), 128, out.data(), &outLen),
              RSALIB_ERR_CALC);
    // When the output capacity is too small, the call fails with a length error and sets outLen to
    // the needed 128.
    outLen = 127;
    EXPECT_EQ(RSA_PrivateKeyCalcForPin(&priv, in.data(), 128, out.data(), &outLen),
              RSALIB_ERR_LENGTH);
    EXPECT_EQ(outLen, 128u);

    // Public front.
    pub.bits = 2049;
    pub.modulus = nullptr;
    // The bit count is checked before the modulus pointer: with bits 2049 and a null modulus, the
    // error is BITS, not KEY_PART.
    EXPECT_EQ(RSA_PublicKeyCalc(&pub, in.data(), 128, out.data(), &outLen), RSALIB_ERR_BITS);
    pub.bits = 0;
    EXPECT_EQ(RSA_PublicKeyCalc(&pub, in.data(), 128, out.data(), &outLen), RSALIB_ERR_BITS);
    // The bit count is also rejected before the 125-byte input length is looked at.
    pub.bits = 1000;  // not whole words
    EXPECT_EQ(RSA_PublicKeyCalc(&pub, in.data(), 125, out.data(), &outLen), RSALIB_ERR_BITS);
    pub.bits = 1024;
    // With a valid bit count, the null modulus is what gets reported.
    EXPECT_EQ(RSA_PublicKeyCalc(&pub, in.data(), 128, out.data(), &outLen), RSALIB_ERR_KEY_PART);
    pub.modulus = nLe.data();
    EXPECT_EQ(RSA_PublicKeyCalc(&pub, in.data(), 127, out.data(), &outLen), RSALIB_ERR_LENGTH);
    EXPECT_EQ(RSA_PublicKeyCalc(nullptr, in.data(), 128, out.data(), &outLen), RSALIB_ERR_NULL);
    // The public front answers a size query the same way as the private one.
    EXPECT_EQ(RSA_PublicKeyCalc(&pub, in.data(), 128, nullptr, &outLen), 0);
    EXPECT_EQ(outLen, 128u);
    outLen = 127;
    EXPECT_EQ(RSA_PublicKeyCalc(&pub, in.data(), 128, out.data(), &outLen), RSALIB_ERR_LENGTH);
    EXPECT_EQ(outLen, 128u);
    outLen = 128;
    // A calculation failure leaves outLen at 128.
    EXPECT_EQ(RSA_PublicKeyCalc(&pub, big.data(), 128, out.data(), &outLen), RSALIB_ERR_CALC);
    EXPECT_EQ(outLen, 128u);

    // Key generation: missing record or part.
    RSAPublicKey rpub = k.pub();
    // A missing private record is a null error. A record with a null part is a key-part error.
    EXPECT_EQ(RSA_GenerateKey(nullptr, &rpub), RSALIB_ERR_NULL);
    RSAPrivateKey noPrime = priv;
    noPrime.prime2 = nullptr;
    EXPECT_EQ(RSA_GenerateKey(&noPrime, &rpub), RSALIB_ERR_KEY_PART);
}

TEST(Rsa, CompleteKeyRebuildsTheParts)
{
    // a gets a full key; b starts empty apart from the primes copied into it.
    KeyStore a, b;
    RSAPrivateKey pa = a.priv(), pb = b.priv();
    RSAPublicKey ua = a.pub(), ub = b.pub();
    tok::rsa::RSA rsa;
    // The second field picks the exponent: 1 gives 65537 and 0 gives 3, as
    // SmallExponentKeysAndOtherSizes checks.
    ASSERT_EQ(rsa.GenerateKey({512 * 2, 1}, pa, ua), 0);
    b.p = a.q;  // reordered on purpose: the larger prime ends up in prime1
    b.q = a.p;
    // CompleteKey rebuilds n, d and the CRT values from the two primes alone. It also swaps them
    // back so that prime1 holds the larger one, as the next check confirms.
    ASSERT_EQ(rsa.CompleteKey({1024, 1}, &pb, &ub), 0);
    EXPECT_EQ(b.p, a.p);
    EXPECT_EQ(b.n, a.n);
    EXPECT_EQ(b.d, a.d);
    EXPECT_EQ(b.qinv, a.qinv);
    // A null private record makes CompleteKey return -1.
    EXPECT_EQ(rsa.CompleteKey({1024, 1}, nullptr, &ub), -1);
    b.q = b.p;  // equal primes make no key
    EXPECT_EQ(rsa.CompleteKey({1024, 1}, &pb, &ub), -1);
}

TEST(Rsa, SmallExponentKeysAndOtherSizes)
{
    // Exponent 3 and a 2048-bit modulus: the engine's general paths.
    struct Case { std::uint16_t bits; std::int32_t e65537; };
    // Exponent 3 is tried with 1024 bits and 65537 with 2048 bits.
    for (const Case& c : {Case{1024, 0}, Case{2048, 1}}) {
        // n is the modulus length in bytes and h is the length of each prime and CRT part.
        const unsigned int n = c.bits / 8, h = c.bits / 16;
        Bytes d(n), spare(n), p(h), q(h), dp(h), dq(h), qi(h), e(4), mod(n);
        RSAPrivateKey priv{d.data(), spare.data(), p.data(), q.data(), dp.data(), dq.data(),
                           qi.data()};
        RSAPublicKey pub{e.data(), mod.data()};
        tok::rsa::RSA rsa;
        ASSERT_EQ(rsa.GenerateKey({c.bits, c.e65537}, priv, pub), 0);
        // The exponent is big-endian, so its last byte is 1 for 0x00010001 and 3 for exponent 3.
        EXPECT_EQ(e.back(), c.e65537 ? 1 : 3);
        // belowModulus reads mod[0] as the top byte, which is right because the class works on the
        // big-endian record form.
        const Bytes x = belowModulus(mod);
        Bytes y(n), z(n);
        ASSERT_EQ(rsa.Encrypt({c.bits, c.e65537}, pub, x.data(), n, y.data(), n), 0);
        ASSERT_EQ(rsa.Decrypt({c.bits, c.e65537}, priv, y.data(), n, z.data(), n), 0);
        EXPECT_EQ(z, x);
    }
    // Every part points at one 64-byte buffer; only the refusal of 1000 bits is checked here.
    Bytes part(64);
    RSAPrivateKey priv{part.data(), part.data(), part.data(), part.data(), part.data(),
                       part.data(), part.data()};
    RSAPublicKey pub{part.data(), part.data()};
    EXPECT_EQ(tok::rsa::RSA().GenerateKey({1000, 1}, priv, pub), -1);  // not a multiple of 64
}

TEST(GeneratePrime, MillerRabinSeparatesPrimesFromComposites)
{
    tok::rsa::GeneratePrime gp;
    auto ctx = ref::bnCtx();
    // Carmichael numbers fool a Fermat test but not Miller-Rabin.
    for (tok::rsa::Word w : {561u, 41041u, 825265u, 321197185u, 3215031751u}) {
        // MillerRabinTest takes a word array and its word count; it returns 0 for composite and 1
        // for probably prime. Each value here fits in one 32-bit word.
        EXPECT_EQ(gp.MillerRabinTest(&w, 1, 8), 0) << w;
    }
    for (tok::rsa::Word w : {65537u, 2147483647u, 4294967291u}) EXPECT_EQ(gp.MillerRabinTest(&w, 1, 8), 1);
    tok::rsa::Word even = 1u << 20;
    // 2^20 is even and must be reported composite.
    EXPECT_EQ(gp.MillerRabinTest(&even, 1, 8), 0);

    std::vector<tok::rsa::Word> p(16);
    ASSERT_EQ(gp.GenPrime(p.data(), 16), 0);
    EXPECT_EQ(BN_check_prime(ref::fromWords(p.data(), 16).get(), ctx.get(), nullptr), 1);
    // Sixteen words make a 512-bit prime with its top bit set.
    EXPECT_EQ(BN_num_bits(ref::fromWords(p.data(), 16).get()), 512);
    // TestSmallPrime returns 1 when no small factor is found. 251 * 65537 = 16449787 has the
    // factor 251, and a null array is also answered with 0.
    EXPECT_EQ(gp.TestSmallPrime(p.data(), 16), 1);
    tok::rsa::Word composite[2] = {251u * 65537u, 0};
    EXPECT_EQ(gp.TestSmallPrime(composite, 2), 0);
    EXPECT_EQ(gp.TestSmallPrime(nullptr, 2), 0);
}
