// SPDX-License-Identifier: Apache-2.0
// SM4: the published examples, ECB/CBC against OpenSSL on random inputs,
// CBC chaining across calls, and refused lengths.
#include "utility/crypto/sm/sm4.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "sm_test_util.h"

using namespace smtest;

namespace {

// The key also serves as the plaintext of the published single-block example.
const Bytes kKey = fromHex("0123456789abcdeffedcba9876543210");

Bytes opensslSm4(const EVP_CIPHER* cipher, bool enc, const Bytes& key, const Bytes& iv,
                 const Bytes& in)
{
    // Padding is turned off, so the output length equals the input length. The extra 16 bytes only
    // leave room for Final. An empty iv is passed as null for ECB.
    Bytes out(in.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                                   enc ? 1 : 0));
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(1, EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())));
    EXPECT_EQ(1, EVP_CipherFinal_ex(ctx, out.data() + n, &m));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}

}  // namespace

TEST(Sm4, PublishedExamples)
{
    SM4_CTX enc, dec;
    sm4_setkey_enc(&enc, kKey.data());
    sm4_setkey_dec(&dec, kKey.data());
    Bytes block = kKey;
    // Encrypts in place, with the same buffer as input and output.
    ASSERT_EQ(0, sm4_crypt_ecb(&enc, SM4_ENCRYPT, 16, block.data(), block.data()));
    EXPECT_EQ("681edf34d206965e86b3e94f536e4246", toHex(block));
    ASSERT_EQ(0, sm4_crypt_ecb(&dec, SM4_DECRYPT, 16, block.data(), block.data()));
    EXPECT_EQ(kKey, block);

    // The published second example: one block encrypted one million times in a row with the
    // encryption round keys.
    for (int i = 0; i < 1000000; ++i) sm4_one_round(enc.roundKeys, block.data(), block.data());
    EXPECT_EQ("595298c7c6fd271f0402f804c33d3f66", toHex(block));
    EXPECT_EQ(1, enc.mode);
}

TEST(Sm4, BuildingBlocksAgreeWithTheCipher)
{
    // One round through sm4F must match the first round of the table form:
    // check the key schedule's first round key and S-box corner values.
    EXPECT_EQ(0xd6, sm4Sbox(0x00));
    EXPECT_EQ(0x48, sm4Sbox(0xff));
    uint64_t rk[32];
    sm4_setkey(rk, kKey.data());
    EXPECT_EQ(0xf12186f9u, uint32_t(rk[0]));  // first round key of the published example
    EXPECT_EQ(0x9124a012u, uint32_t(rk[31]));
    // Run one block with sm4F and compare with sm4_one_round.
    uint32_t x[36] = {0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};
    for (int i = 0; i < 32; ++i) x[i + 4] = sm4F(x[i], x[i + 1], x[i + 2], x[i + 3], uint32_t(rk[i]));
    unsigned char out[16];
    sm4_one_round(rk, kKey.data(), out);
    // The cipher output is the last four words in reverse order: x35, x34, x33, x32.
    const uint32_t expect[4] = {x[35], x[34], x[33], x[32]};
    for (int i = 0; i < 4; ++i) {
        // Each output word is read big-endian from four bytes.
        const uint32_t w = (uint32_t(out[4 * i]) << 24) | (uint32_t(out[4 * i + 1]) << 16) |
                           (uint32_t(out[4 * i + 2]) << 8) | out[4 * i + 3];
        EXPECT_EQ(expect[i], w);
    }
}

TEST(Sm4, RandomInputsMatchOpenSsl)
{
    std::mt19937 gen(4711);
    for (std::size_t blocks : {1u, 2u, 7u, 64u, 1024u}) {
        const Bytes key = randomBytes(gen, 16), iv = randomBytes(gen, 16);
        const Bytes plain = randomBytes(gen, 16 * blocks);
        SM4_CTX enc, dec;
        sm4_setkey_enc(&enc, key.data());
        sm4_setkey_dec(&dec, key.data());
        // The crypt functions take the length as int.
        const int len = static_cast<int>(plain.size());

        Bytes ecb(plain.size()), back(plain.size());
        ASSERT_EQ(0, sm4_crypt_ecb(&enc, 1, len, plain.data(), ecb.data()));
        EXPECT_EQ(opensslSm4(EVP_sm4_ecb(), true, key, {}, plain), ecb);
        ASSERT_EQ(0, sm4_crypt_ecb(&dec, 0, len, ecb.data(), back.data()));
        EXPECT_EQ(plain, back);

        Bytes cbc(plain.size()), chain = iv;
        ASSERT_EQ(0, sm4_crypt_cbc(&enc, SM4_ENCRYPT, len, chain.data(), plain.data(), cbc.data()));
        EXPECT_EQ(opensslSm4(EVP_sm4_cbc(), true, key, iv, plain), cbc);
        EXPECT_EQ(Bytes(cbc.end() - 16, cbc.end()), chain);  // last block left in the IV
        chain = iv;
        back = cbc;  // decrypt in place
        ASSERT_EQ(0, sm4_crypt_cbc(&dec, SM4_DECRYPT, len, chain.data(), back.data(), back.data()));
        EXPECT_EQ(plain, back);
        EXPECT_EQ(Bytes(cbc.end() - 16, cbc.end()), chain);
    }
}

TEST(Sm4, CbcChainsAcrossCalls)
{
    std::mt19937 gen(7);
    const Bytes key = randomBytes(gen, 16), iv = randomBytes(gen, 16), plain = randomBytes(gen, 96);
    SM4_CTX enc;
    sm4_setkey_enc(&enc, key.data());
    Bytes whole(96), halves(96), chain = iv;
    ASSERT_EQ(0, sm4_crypt_cbc(&enc, SM4_ENCRYPT, 96, chain.data(), plain.data(), whole.data()));
    chain = iv;
    // After the first 48 bytes, chain holds the third ciphertext block, so the second call
    // continues the chain as if the 96 bytes were one call.
    ASSERT_EQ(0, sm4_crypt_cbc(&enc, SM4_ENCRYPT, 48, chain.data(), plain.data(), halves.data()));
    ASSERT_EQ(0, sm4_crypt_cbc(&enc, SM4_ENCRYPT, 48, chain.data(), plain.data() + 48,
                               halves.data() + 48));
    EXPECT_EQ(whole, halves);
}

TEST(Sm4, RefusedLengthsWriteNothing)
{
    SM4_CTX ctx;
    sm4_setkey_enc(&ctx, kKey.data());
    unsigned char in[32] = {}, out[32], iv[16] = {};
    // Negative lengths and lengths that are not multiples of 16 are refused with -1 and leave out
    // untouched.
    for (int len : {-16, -1, 1, 15, 17, 31}) {
        std::fill(out, out + 32, 0xAA);
        EXPECT_EQ(-1, sm4_crypt_ecb(&ctx, 1, len, in, out)) << len;
        EXPECT_EQ(-1, sm4_crypt_cbc(&ctx, 1, len, iv, in, out)) << len;
        EXPECT_EQ(std::vector<unsigned char>(32, 0xAA), std::vector<unsigned char>(out, out + 32));
    }
    // A null IV for CBC, or a null context for ECB, is also refused.
    EXPECT_EQ(-1, sm4_crypt_cbc(&ctx, 1, 16, nullptr, in, out));
    EXPECT_EQ(-1, sm4_crypt_ecb(nullptr, 1, 16, in, out));
    // Length 0 succeeds and writes nothing, even without buffers.
    EXPECT_EQ(0, sm4_crypt_ecb(&ctx, 1, 0, nullptr, nullptr));
    EXPECT_EQ(0, sm4_crypt_cbc(&ctx, 1, 0, iv, in, out));
    // out[0] still holds the 0xAA fill from the last loop pass, so the zero-length CBC call wrote
    // nothing.
    EXPECT_EQ(0xAA, out[0]);
}
