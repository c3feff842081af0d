// SPDX-License-Identifier: Apache-2.0
// Software algorithm facade: ciphers and digests against OpenSSL's EVP, the
// random generator's size rules, the RSA public operation against
// BN_mod_exp, and the result codes of every refusal.
#include <gtest/gtest.h>

#include "evp_ref.h"
#include "utility/crypto/facade/crypto_facade.h"

using ref::Bytes;

namespace {

// Converts a test vector into the facade's ByteArray, narrowing its size to unsigned int, so
// random and EVP-derived bytes can be fed straight in.
ByteArray ba(const Bytes& b) { return ByteArray(b.data(), static_cast<unsigned int>(b.size())); }
// Turns results back into vectors so gtest can compare them byte for byte with the EVP reference
// and print both on a mismatch.
Bytes bytes(const ByteArray& a) { return Bytes(a.data(), a.data() + a.length()); }
Bytes bytes(const ByteArrayBuffer& a) { return Bytes(a.data(), a.data() + a.length()); }

}  // namespace

// Checks two-key (16-byte) and three-key (24-byte) triple DES, in ECB and CBC, against EVP. Each
// result is then decrypted back to the input. The 40 bytes are five 8-byte blocks.
TEST(Facade, Des3MatchesOpenSsl)
{
    const Bytes data = ref::randomBytes(40), iv = ref::randomBytes(8);
    struct Case { SYMM_OP_TYPE op; size_t keyLen; const EVP_CIPHER* cipher; };
    const Case cases[] = {{SYMM_ECB_ENCRYPT, 16, EVP_des_ede_ecb()},
                          {SYMM_ECB_ENCRYPT, 24, EVP_des_ede3_ecb()},
                          {SYMM_CBC_ENCRYPT, 16, EVP_des_ede_cbc()},
                          {SYMM_CBC_ENCRYPT, 24, EVP_des_ede3_cbc()}};
    for (const Case& c : cases) {
        const Bytes key = ref::randomBytes(c.keyLen);
        const bool cbc = c.op == SYMM_CBC_ENCRYPT;
        // Starting from "stale" shows that CalcDes3 replaces out's contents rather than appending
        // to them.
        ByteArray out("stale"), back;
        ASSERT_EQ(CalcDes3(out, c.op, ba(data), 40, ba(key), ba(iv)), 0);
        // ECB passes an empty IV, which evpCrypt turns into a null IV for EVP.
        EXPECT_EQ(bytes(out), ref::evpCrypt(c.cipher, key, cbc ? iv : Bytes{}, data, true));
        const SYMM_OP_TYPE dec = cbc ? SYMM_CBC_DECRYPT : SYMM_ECB_DECRYPT;
        ASSERT_EQ(CalcDes3(back, dec, out, 40, ba(key), ba(iv)), 0);
        EXPECT_EQ(bytes(back), data);
    }
    // in longer than len is cut to len.
    const Bytes key = ref::randomBytes(16);
    ByteArray out;
    // data holds 40 bytes but len is 16, so only the first two blocks are encrypted; an empty IV
    // is fine in ECB.
    ASSERT_EQ(CalcDes3(out, SYMM_ECB_ENCRYPT, ba(data), 16, ba(key), ByteArray()), 0);
    EXPECT_EQ(bytes(out), ref::evpCrypt(EVP_des_ede_ecb(), key, {}, Bytes(data.begin(), data.begin() + 16), true));
    // The IV is only looked at in CBC.
    const ByteArray iv7(iv.data(), 7);
    // A 7-byte IV is refused in CBC (second Bad row) but passes here.
    EXPECT_EQ(CalcDes3(out, SYMM_ECB_ENCRYPT, ba(data), 8, ba(key), iv7), 0);

    // Each row breaks one rule. 12 is not a multiple of 8. The CBC IV has 7 bytes. len 48 exceeds
    // the 40 input bytes. The key is 8 bytes. Op 5 is none of the four modes used above.
    struct Bad { SYMM_OP_TYPE op; unsigned int len; size_t keyLen; unsigned int ivLen; };
    for (const Bad& b : {Bad{SYMM_ECB_ENCRYPT, 12, 16, 8}, Bad{SYMM_CBC_ENCRYPT, 16, 16, 7},
                         Bad{SYMM_ECB_ENCRYPT, 48, 16, 8}, Bad{SYMM_ECB_ENCRYPT, 8, 8, 8},
                         Bad{static_cast<SYMM_OP_TYPE>(5), 8, 16, 8}}) {
        // The "keep" marker shows that a refused call leaves out untouched.
        ByteArray o("keep");
        EXPECT_EQ(CalcDes3(o, b.op, ba(data), b.len, ba(ref::randomBytes(b.keyLen)),
                           ByteArray(iv.data(), b.ivLen)), -1);
        EXPECT_TRUE(o == "keep");
    }
}

// Checks AES-128/192/256 in ECB and CBC against EVP over 64 bytes, which is four 16-byte blocks.
// CalcAES has no length argument, so the whole input is used.
TEST(Facade, AesMatchesOpenSsl)
{
    const Bytes data = ref::randomBytes(64), iv = ref::randomBytes(16);
    struct Case { size_t keyLen; const EVP_CIPHER* ecb; const EVP_CIPHER* cbc; };
    for (const Case& c : {Case{16, EVP_aes_128_ecb(), EVP_aes_128_cbc()},
                          Case{24, EVP_aes_192_ecb(), EVP_aes_192_cbc()},
                          Case{32, EVP_aes_256_ecb(), EVP_aes_256_cbc()}}) {
        const Bytes key = ref::randomBytes(c.keyLen);
        ByteArray e, d;
        ASSERT_EQ(CalcAES(e, SYMM_ECB_ENCRYPT, ba(data), ba(key), ByteArray()), 0);
        EXPECT_EQ(bytes(e), ref::evpCrypt(c.ecb, key, {}, data, true));
        ASSERT_EQ(CalcAES(d, SYMM_ECB_DECRYPT, e, ba(key), ByteArray()), 0);
        EXPECT_EQ(bytes(d), data);
        // e is reused after the ECB step and must match EVP's CBC output exactly, so each call
        // replaces the previous result.
        ASSERT_EQ(CalcAES(e, SYMM_CBC_ENCRYPT, ba(data), ba(key), ba(iv)), 0);
        EXPECT_EQ(bytes(e), ref::evpCrypt(c.cbc, key, iv, data, true));
        ASSERT_EQ(CalcAES(d, SYMM_CBC_DECRYPT, e, ba(key), ba(iv)), 0);
        EXPECT_EQ(bytes(d), data);
    }
    ByteArray o;
    // These are refused with -1: 15 bytes is not a whole block, a 20-byte key is none of 16/24/32,
    // and a CBC IV of 8 bytes is not 16.
    EXPECT_EQ(CalcAES(o, SYMM_ECB_ENCRYPT, ba(ref::randomBytes(15)), ba(ref::randomBytes(16)), ByteArray()), -1);
    EXPECT_EQ(CalcAES(o, SYMM_ECB_ENCRYPT, ba(data), ba(ref::randomBytes(20)), ByteArray()), -1);
    EXPECT_EQ(CalcAES(o, SYMM_CBC_ENCRYPT, ba(data), ba(ref::randomBytes(16)), ba(ref::randomBytes(8))), -1);
}

// Runs a fixed SM4 vector and then compares CBC and ECB with EVP. The 64-byte buffer capacity fits
// the 48-byte data.
TEST(Facade, Sm4MatchesStandardAndOpenSsl)
{
    const Bytes key = ref::hex("0123456789abcdeffedcba9876543210");
    ByteArrayBuffer out(64);
    // The key also serves as the 16-byte plaintext of the fixed vector.
    ASSERT_EQ(CalcSM4(out, SYMM_ECB_ENCRYPT, ba(key), ba(key), ByteArray()), 0);
    EXPECT_EQ(bytes(out), ref::hex("681edf34d206965e86b3e94f536e4246"));

    const Bytes data = ref::randomBytes(48), iv = ref::randomBytes(16), k = ref::randomBytes(16);
    ASSERT_EQ(CalcSM4(out, SYMM_CBC_ENCRYPT, ba(data), ba(k), ba(iv)), 0);
    EXPECT_EQ(bytes(out), ref::evpCrypt(EVP_sm4_cbc(), k, iv, data, true));
    ByteArrayBuffer back(64);
    // toByteArray gives the read-only form that CalcSM4 takes as input, so the ciphertext can go
    // straight back in.
    ASSERT_EQ(CalcSM4(back, SYMM_CBC_DECRYPT, out.toByteArray(), ba(k), ba(iv)), 0);
    EXPECT_EQ(bytes(back), data);
    // ECB decryption of random data is compared with EVP decryption directly (encrypt=false), with
    // no round trip.
    ASSERT_EQ(CalcSM4(out, SYMM_ECB_DECRYPT, ba(data), ba(k), ByteArray()), 0);
    EXPECT_EQ(bytes(out), ref::evpCrypt(EVP_sm4_ecb(), k, {}, data, false));

    // A result that does not fit is refused, not dropped silently.
    ByteArrayBuffer small(15);
    // A capacity of 15 against a 16-byte result gives -2, a code kept apart from -1 for bad
    // arguments, and nothing is written.
    EXPECT_EQ(CalcSM4(small, SYMM_ECB_ENCRYPT, ba(Bytes(16)), ba(k), ByteArray()), -2);
    EXPECT_TRUE(small.isEmpty());
    // The remaining -1 cases are 17 bytes (not whole blocks), a 15-byte key, and an 8-byte CBC IV.
    EXPECT_EQ(CalcSM4(out, SYMM_ECB_ENCRYPT, ba(Bytes(17)), ba(k), ByteArray()), -1);
    EXPECT_EQ(CalcSM4(out, SYMM_ECB_ENCRYPT, ba(Bytes(16)), ba(Bytes(15)), ByteArray()), -1);
    EXPECT_EQ(CalcSM4(out, SYMM_CBC_ENCRYPT, ba(Bytes(16)), ba(k), ba(Bytes(8))), -1);
}

// Checks the five facade digests against EVP at 1, 3, 64 and 1000 bytes, so both single-call and
// multi-block inputs are covered.
TEST(Facade, DigestsMatchOpenSsl)
{
    // All digest functions share one signature; len is the digest size and sets the one-short
    // capacity test.
    struct Case { int (*fn)(ByteArrayBuffer&, const ByteArray&); const EVP_MD* md; unsigned int len; };
    const Case cases[] = {{CalcSha1, EVP_sha1(), 20},     {CalcSha256, EVP_sha256(), 32},
                          {CalcSha384, EVP_sha384(), 48}, {CalcSha512, EVP_sha512(), 64},
                          {CalcSM3, EVP_sm3(), 32}};
    for (const Case& c : cases)
        for (size_t n : {size_t(1), size_t(3), size_t(64), size_t(1000)}) {
            const Bytes data = ref::randomBytes(n);
            // 64 bytes is the largest digest here, so every case fits.
            ByteArrayBuffer out(64);
            ASSERT_EQ(c.fn(out, ba(data)), 0);
            EXPECT_EQ(bytes(out), ref::evpDigest(c.md, data)) << EVP_MD_get0_name(c.md) << " " << n;

            ByteArrayBuffer small(c.len - 1);
            EXPECT_EQ(c.fn(small, ba(data)), -2);
            // The facade refuses empty input with -1, unlike the hash objects, which accept it.
            EXPECT_EQ(c.fn(out, ByteArray()), -1);
        }
    ByteArrayBuffer out(64);
    ASSERT_EQ(CalcSM3(out, ByteArray("abc")), 0);
    EXPECT_EQ(bytes(out), ref::hex("66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"));

    // CalcMd5 writes to a ByteArray and takes an explicit length. The "x" start shows the result
    // replaces old contents.
    ByteArray md5("x");
    // A length of 0 is accepted and still gives a 16-byte result, which is compared with a fixed
    // value.
    ASSERT_EQ(CalcMd5(md5, ByteArray("abcdef"), 0), 0);
    EXPECT_EQ(bytes(md5), ref::hex("d41d8cd98f00b204e9800998ecf8427e"));
    ASSERT_EQ(CalcMd5(md5, ByteArray("abcdef"), 3), 0);  // exactly len bytes
    EXPECT_EQ(bytes(md5), ref::evpDigest(EVP_md5(), Bytes{'a', 'b', 'c'}));
    // A len of 4 is more than the 3 bytes given, so the call is refused.
    EXPECT_EQ(CalcMd5(md5, ByteArray("abc"), 4), -1);
}

TEST(Facade, RandomBytes)
{
    ByteArrayBuffer out(16);
    ASSERT_EQ(GenRandomByLength(16, out), 0);
    EXPECT_EQ(out.length(), 16u);
    const Bytes first = bytes(out);
    ASSERT_EQ(GenRandomByLength(16, out), 0);
    // Two 16-byte draws matching by chance has probability 2^-128, so equality means the generator
    // repeated itself.
    EXPECT_NE(bytes(out), first);

    // The length is a signed int; zero and negative values are refused with -1 before capacity is
    // checked.
    EXPECT_EQ(GenRandomByLength(0, out), -1);
    EXPECT_EQ(GenRandomByLength(-5, out), -1);
    EXPECT_EQ(GenRandomByLength(17, out), -2);  // too small a buffer is reported
    EXPECT_EQ(bytes(out).size(), 16u);          // and out is left as it was

    // Above the generator's 1024-byte limit: served in pieces.
    ByteArrayBuffer big(4000);
    // 3000 bytes needs several calls to a generator capped at 1024. The window at 2000..2064 lies
    // past the first 1024 bytes, so it being non-zero shows the later pieces were really filled;
    // all zeros would have odds of 2^-512.
    ASSERT_EQ(GenRandomByLength(3000, big), 0);
    EXPECT_EQ(big.length(), 3000u);
    const Bytes b = bytes(big);
    EXPECT_NE(Bytes(b.begin() + 2000, b.begin() + 2064), Bytes(64));
}

// Compares the facade's RSA public operation with x^65537 mod n. The exponent is the big-endian
// bytes 01 00 01. The facade takes little-endian bytes, so the big-endian values are reversed on
// the way in and out.
TEST(Facade, RsaPublicKeyEncrypt)
{
    auto ctx = ref::bnCtx();
    for (int bits : {1024, 2048}) {
        ref::Bn n = ref::bn(), x = ref::bn(), y = ref::bn();
        // TOP_ONE fixes the bit length, so n fills exactly bits/8 bytes, and BOTTOM_ODD makes it
        // odd. n need not be a product of primes for modular exponentiation.
        BN_rand(n.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
        BN_rand_range(x.get(), n.get());
        BN_mod_exp(y.get(), x.get(), ref::fromBytes(Bytes{1, 0, 1}).get(), n.get(), ctx.get());
        // 1024 bits gives 128 bytes and 2048 gives 256.
        const size_t len = static_cast<size_t>(bits / 8);
        ByteArray out;
        ASSERT_EQ(RSAPublicKeyEncrypt(ba(ref::reversed(ref::toBytes(n.get(), len))),
                                      ba(ref::reversed(ref::toBytes(x.get(), len))), out), 0);
        EXPECT_EQ(bytes(out), ref::reversed(ref::toBytes(y.get(), len)));
    }
    const Bytes mod = ref::randomBytes(128);
    Bytes oddMod = mod;
    oddMod[0] |= 1;   // little-endian: lowest byte first
    oddMod[127] |= 0x80;
    Bytes evenMod = oddMod;
    evenMod[0] &= 0xFE;
    ByteArray out("keep");
    // A 64-byte (512-bit) modulus is refused with -1.
    EXPECT_EQ(RSAPublicKeyEncrypt(ba(ref::randomBytes(64)), ba(ref::randomBytes(64)), out), -1);
    // The input is 127 bytes against a 128-byte modulus, giving -2.
    EXPECT_EQ(RSAPublicKeyEncrypt(ba(oddMod), ba(ref::randomBytes(127)), out), -2);
    EXPECT_EQ(RSAPublicKeyEncrypt(ba(evenMod), ba(ref::randomBytes(128)), out), -3);
    // 128 bytes of 0xFF is the largest 128-byte value, so it is at least n.
    EXPECT_LT(RSAPublicKeyEncrypt(ba(oddMod), ba(Bytes(128, 0xFF)), out), -3);  // not below n
    // out still holds "keep" after all four refusals.
    EXPECT_TRUE(out == "keep");
}
