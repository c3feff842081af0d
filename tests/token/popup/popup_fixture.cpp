// SPDX-License-Identifier: Apache-2.0
// Shared set-up of the pop-up channel tests (popup_fixture.h).
#include "popup_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

namespace popuptest {

// Each test gets its own base directory and a fresh configuration, so no channel state carries
// over between tests.
void PopupTest::SetUp()
{
    // mkdtemp replaces the trailing XXXXXX in place, so tmpl holds the created directory's name
    // afterwards; if creation fails, the ASSERT ends SetUp and base_ stays empty.
    char tmpl[] = "/tmp/popup_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    // The channel directory lies inside base_, so removing base_ in TearDown removes the channel
    // as well.
    config_.dir = base_ + "/chan";
    config_.programPath.clear();
    config_.requireDisplay = true;
    config_.openWaitMs = 300;
    config_.retryStepMs = 10;
    config_.livenessMs = 50;
}

void PopupTest::TearDown()
{
    // The error_code overload of remove_all ignores a failure instead of throwing, which covers an
    // empty base_ left by a failed SetUp.
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
}

EVP_PKEY* hostKey()
{
    // A function-local static is created on the first call and shared by every later call and
    // test, so all protection and transport blocks in the process use one key pair.
    static EVP_PKEY* key = EVP_RSA_gen(1024);
    return key;
}

Bytes protectionBlock(const Bytes& nonce)
{
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(hostKey(), OSSL_PKEY_PARAM_RSA_N, &n);
    Bytes block(nonce);
    Bytes modulus(128, 0);
    // BN_bn2binpad writes big-endian, zero-padded on the left to exactly 128 bytes, the size of a
    // 1024-bit modulus.
    BN_bn2binpad(n, modulus.data(), 128);
    BN_free(n);
    // Appending in reverse puts the least significant byte first; with a 16-byte nonce the block
    // is 16 + 128 = 144 bytes.
    block.insert(block.end(), modulus.rbegin(), modulus.rend());
    return block;
}

Bytes openTransportBlock(const unsigned char* block)
{
    // Exactly 128 bytes are read, so the caller must supply at least that many; they are reversed
    // because the block is little-endian and OpenSSL expects big-endian.
    Bytes be(block, block + 128);
    std::reverse(be.begin(), be.end());
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(hostKey(), nullptr);
    Bytes out(128, 0);
    size_t outLen = out.size();
    // This is a raw private-key operation with no padding, and it must yield all 128 bytes;
    // failure at any step gives an empty result.
    const bool ok = ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
                    EVP_PKEY_decrypt(ctx, out.data(), &outLen, be.data(), be.size()) == 1 &&
                    outLen == 128;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) return Bytes();
    // The output is turned back to little-endian so it can be compared directly with
    // expectedTransportPlain.
    std::reverse(out.begin(), out.end());
    return out;
}

Bytes expectedTransportPlain(const Bytes& nonce, const std::string& pin)
{
    Bytes p(nonce);
    p.push_back(static_cast<unsigned char>(pin.size()));
    p.insert(p.end(), pin.begin(), pin.end());
    p.push_back(0x00);
    // The filler pads the block to a fixed size: with a 16-byte nonce and a 6-digit PIN, 16 + 1 +
    // 6 + 1 + 102 + 2 = 128 bytes, matching a decrypted block.
    p.insert(p.end(), 108 - pin.size(), 0x80);
    p.push_back(0x02);
    p.push_back(0x00);
    return p;
}

Bytes randomBytes(std::size_t n)
{
    Bytes b(n);
    RAND_bytes(b.data(), static_cast<int>(n));
    return b;
}

bool contains(const Bytes& hay, const std::string& needle)
{
    // An empty needle matches at the start of any non-empty hay, but in an empty hay begin equals
    // end, so the result there is false.
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

}  // namespace popuptest
