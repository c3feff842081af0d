// SPDX-License-Identifier: Apache-2.0
// SM3 in both interfaces: the published examples, byte-by-byte absorption,
// the padding boundary, random inputs against OpenSSL, state export.
#include "utility/crypto/sm/sm3.h"
#include "utility/crypto/sm/sm3_lib.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

#include "sm_test_util.h"

using namespace smtest;

namespace {

// Expected digests of "abc" and of "abcd" repeated 16 times (64 bytes), the two published
// examples.
const std::string kAbcDigest = "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0";
const std::string kAbcd16Digest =
    "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732";

// Reference digest from OpenSSL's one-shot EVP_Digest with SM3.
Bytes opensslSm3(const Bytes& in)
{
    Bytes out(32);
    unsigned int n = 0;
    EXPECT_EQ(1, EVP_Digest(in.data(), in.size(), out.data(), &n, EVP_sm3(), nullptr));
    return out;
}

// Feeds the input in chunks of step bytes, with a shorter last chunk taken by min. step must be
// nonzero or the loop never advances.
Bytes plainSm3(const unsigned char* data, std::size_t n, std::size_t step)
{
    _SM3_CTX ctx;
    SM3_HASH_INIT(&ctx);
    for (std::size_t off = 0; off < n; off += step) {
        SM3_HASH_UPDATE(&ctx, data + off, std::min(step, n - off));
    }
    Bytes out(32);
    SM3_HASH_FINAL(out.data(), &ctx);
    return out;
}

// Same chunking through the library-style context, in the order init, starts, update, finish,
// free.
Bytes libSm3(const unsigned char* data, std::size_t n, std::size_t step)
{
    mbedtls_sm3_context ctx;
    mbedtls_sm3_init(&ctx);
    mbedtls_sm3_starts(&ctx);
    for (std::size_t off = 0; off < n; off += step) {
        mbedtls_sm3_update(&ctx, data + off, std::min(step, n - off));
    }
    Bytes out(32);
    mbedtls_sm3_finish(&ctx, out.data());
    mbedtls_sm3_free(&ctx);
    return out;
}

}  // namespace

TEST(Sm3, PublishedExamplesInOneCallAndByteByByte)
{
    std::string abcd16;
    for (int i = 0; i < 16; ++i) abcd16 += "abcd";
    const struct {
        std::string message, digest;
    } cases[] = {{"abc", kAbcDigest}, {abcd16, kAbcd16Digest}};
    for (const auto& c : cases) {
        const auto* p = reinterpret_cast<const unsigned char*>(c.message.data());
        const std::size_t n = c.message.size();
        // Steps of the whole message, 1 byte and 3 bytes. 3 does not divide 64, so chunks straddle
        // block edges.
        for (std::size_t step : {n, std::size_t(1), std::size_t(3)}) {
            EXPECT_EQ(c.digest, toHex(plainSm3(p, n, step))) << step;
            EXPECT_EQ(c.digest, toHex(libSm3(p, n, step))) << step;
        }
        Bytes oneShot(32);
        mbedtls_sm3(p, n, oneShot.data());
        EXPECT_EQ(c.digest, toHex(oneShot));
    }
}

TEST(Sm3, RandomInputsMatchOpenSsl)
{
    std::mt19937 gen(99);
    // Lengths around the padding boundary (55/56/63/64) and longer ones.
    for (std::size_t n : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 16384u}) {
        const Bytes in = randomBytes(gen, n);
        const Bytes expect = opensslSm3(in);
        // For empty input, n ? n : 1 keeps step nonzero; the loop then runs zero times and only
        // the padding is hashed.
        EXPECT_EQ(expect, plainSm3(in.data(), n, n ? n : 1)) << n;
        // Chunks of 13 and 17 bytes never line up with the 64-byte blocks, which exercises the
        // buffering.
        EXPECT_EQ(expect, plainSm3(in.data(), n, 13)) << n;
        EXPECT_EQ(expect, libSm3(in.data(), n, 17)) << n;
    }
}

TEST(Sm3, StateExportAndRestart)
{
    std::mt19937 gen(5);
    const Bytes in = randomBytes(gen, 150);
    _SM3_CTX ctx;
    SM3_HASH_INIT(&ctx);
    SM3_HASH_UPDATE(&ctx, in.data(), in.size());
    unsigned char v[32], pending[64];
    int pendingLength = -1;
    long long bits = -1;
    // 150 = 2 * 64 + 22, so two blocks (1024 bits) have been compressed and the 22 bytes from
    // offset 128 are still buffered.
    SM3_HASH_GETSTATE(&ctx, v, pending, &pendingLength, &bits);
    EXPECT_EQ(22, pendingLength);
    EXPECT_EQ(2 * 512, bits);
    EXPECT_EQ(0, std::memcmp(pending, in.data() + 128, 22));

    // The exported state is the chaining value after the two whole blocks.
    _SM3_CTX manual;
    SM3_HASH_INIT(&manual);
    // Compressing the first two blocks directly must give the same chaining value. GETSTATE
    // accepts null pointers for the parts that are not wanted.
    ProcessOneGroup(in.data(), &manual);
    ProcessOneGroup(in.data() + 64, &manual);
    unsigned char v2[32];
    SM3_HASH_GETSTATE(&manual, v2, nullptr, nullptr, nullptr);
    EXPECT_EQ(toHex(v, 32), toHex(v2, 32));

    // A library-style context started again gives the digest of new data alone.
    mbedtls_sm3_context lib;
    mbedtls_sm3_init(&lib);
    mbedtls_sm3_starts(&lib);
    mbedtls_sm3_update(&lib, in.data(), in.size());
    unsigned char out[32];
    mbedtls_sm3_finish(&lib, out);
    // starts resets the context, so the 150 bytes hashed before have no effect on the next digest.
    mbedtls_sm3_starts(&lib);
    mbedtls_sm3_update(&lib, reinterpret_cast<const unsigned char*>("abc"), 3);
    mbedtls_sm3_finish(&lib, out);
    EXPECT_EQ(kAbcDigest, toHex(out, 32));
    mbedtls_sm3_free(&lib);
}

TEST(Sm3, DescriptorForwardsToTheFunctions)
{
    const sm3_md_info_t& info = mbedtls_sm3_info;
    EXPECT_STREQ("SM3", info.name);
    EXPECT_EQ(10, info.type);
    EXPECT_EQ(32, info.size);
    EXPECT_EQ(64, info.block_size);
    void* ctx = info.ctx_alloc_func();
    ASSERT_NE(nullptr, ctx);
    void* copy = info.ctx_alloc_func();
    ASSERT_EQ(0, info.starts_func(ctx));
    ASSERT_EQ(0, info.update_func(ctx, reinterpret_cast<const unsigned char*>("ab"), 2));
    // The clone takes the state after "ab". Finishing it after "c" gives the digest of "abc",
    // which shows the buffered bytes were copied.
    info.clone_func(copy, ctx);
    ASSERT_EQ(0, info.update_func(copy, reinterpret_cast<const unsigned char*>("c"), 1));
    unsigned char out[32];
    ASSERT_EQ(0, info.finish_func(copy, out));
    EXPECT_EQ(kAbcDigest, toHex(out, 32));
    ASSERT_EQ(0, info.digest_func(reinterpret_cast<const unsigned char*>("abc"), 3, out));
    EXPECT_EQ(kAbcDigest, toHex(out, 32));
    // One-block processing through the descriptor equals ProcessOneGroup.
    std::mt19937 gen(12);
    const Bytes block = randomBytes(gen, 64);
    ASSERT_EQ(0, info.starts_func(ctx));
    ASSERT_EQ(0, info.process_func(ctx, block.data()));
    _SM3_CTX plain;
    SM3_HASH_INIT(&plain);
    ProcessOneGroup(block.data(), &plain);
    // ctx is cast to the library context so its 32-byte state can be compared word for word with
    // the plain context's.
    EXPECT_EQ(0, std::memcmp(plain.state, static_cast<mbedtls_sm3_context*>(ctx)->state, 32));
    info.ctx_free_func(ctx);
    info.ctx_free_func(copy);
}
