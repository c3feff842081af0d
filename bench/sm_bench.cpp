// SPDX-License-Identifier: Apache-2.0
// Benchmarks: our SM3, SM4 (ECB, CBC) and SM2 (sign, verify) beside OpenSSL's
// libcrypto doing the same work in the same binary. Compare the pairs:
// *_Ours against *_OpenSsl.
#include <benchmark/benchmark.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <vector>

#include "utility/crypto/sm/sm2.h"
#include "utility/crypto/sm/sm2_curve.h"
#include "utility/crypto/sm/sm3.h"
#include "utility/crypto/sm/sm3_lib.h"
#include "utility/crypto/sm/sm4.h"

namespace {

// Each SM3 and SM4 iteration processes 16 KiB of 0x5a bytes; SetBytesProcessed turns that into a
// throughput figure.
constexpr std::size_t kBulk = 16 * 1024;
const std::vector<unsigned char> kData(kBulk, 0x5a);
const unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const unsigned char kId[16] = {'1', '2', '3', '4', '5', '6', '7', '8',
                               '1', '2', '3', '4', '5', '6', '7', '8'};
// 32 bytes: 0x42 followed by 31 zero bytes.
const unsigned char kMessage[32] = {0x42};

void BM_Sm3_Ours(benchmark::State& state)
{
    unsigned char out[32];
    for (auto _ : state) {
        // A fresh context per iteration, so init, update and final are all timed, matching the
        // OpenSSL side's DigestInit_ex per iteration.
        _SM3_CTX ctx;
        SM3_HASH_INIT(&ctx);
        SM3_HASH_UPDATE(&ctx, kData.data(), kData.size());
        SM3_HASH_FINAL(out, &ctx);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBulk);
}
BENCHMARK(BM_Sm3_Ours);

void BM_Sm3_OpenSsl(benchmark::State& state)
{
    unsigned char out[32];
    unsigned int n = 0;
    // One OpenSSL context is allocated outside the loop; EVP_DigestInit_ex resets it each
    // iteration, so the allocation is not timed.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const EVP_MD* md = EVP_sm3();
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, kData.data(), kData.size());
        EVP_DigestFinal_ex(ctx, out, &n);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBulk);
}
BENCHMARK(BM_Sm3_OpenSsl);

void sm4Ours(benchmark::State& state, bool cbc)
{
    std::vector<unsigned char> out(kBulk);
    SM4_CTX ctx;
    // The key schedule is set up once, outside timing.
    sm4_setkey_enc(&ctx, kKey);
    unsigned char iv[16] = {};
    for (auto _ : state) {
        if (cbc) {
            sm4_crypt_cbc(&ctx, SM4_ENCRYPT, int(kBulk), iv, kData.data(), out.data());
        } else {
            sm4_crypt_ecb(&ctx, SM4_ENCRYPT, int(kBulk), kData.data(), out.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBulk);
}

void sm4OpenSsl(benchmark::State& state, const EVP_CIPHER* cipher)
{
    // 16 spare bytes, because EVP_EncryptUpdate may write up to one block more than its input;
    // with padding off and 16 KiB a whole number of blocks, no partial block is held back, so
    // EVP_EncryptFinal is never needed.
    std::vector<unsigned char> out(kBulk + 16);
    const unsigned char iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The context is keyed once and reused, so in CBC mode the chaining carries on from one
    // iteration to the next.
    EVP_EncryptInit_ex(ctx, cipher, nullptr, kKey, iv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx, out.data(), &n, kData.data(), int(kBulk));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBulk);
}

void BM_Sm4Ecb_Ours(benchmark::State& state) { sm4Ours(state, false); }
void BM_Sm4Ecb_OpenSsl(benchmark::State& state) { sm4OpenSsl(state, EVP_sm4_ecb()); }
void BM_Sm4Cbc_Ours(benchmark::State& state) { sm4Ours(state, true); }
void BM_Sm4Cbc_OpenSsl(benchmark::State& state) { sm4OpenSsl(state, EVP_sm4_cbc()); }
BENCHMARK(BM_Sm4Ecb_Ours);
BENCHMARK(BM_Sm4Ecb_OpenSsl);
BENCHMARK(BM_Sm4Cbc_Ours);
BENCHMARK(BM_Sm4Cbc_OpenSsl);

// One key pair on both sides; our side loads the group once, as a caller
// that keeps its key would.
struct Sm2Fixture {
    // Random source for our key generation and for each of our signatures.
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_sm2_context key;
    // The same key pair as key, imported into OpenSSL.
    EVP_PKEY* pkey = nullptr;
    // One signature from each side, made in the constructor; the verify benchmarks check these.
    std::vector<unsigned char> ourSig, theirSig;

    Sm2Fixture()
    {
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, nullptr, 0);
        mbedtls_sm2_init(&key);
        mbedtls_sm2_genkey(&key, mbedtls_ctr_drbg_random, &drbg);
        unsigned char d[32], q[65];
        std::size_t qlen = 0;
        // d as 32 big-endian bytes and Q as a 65-byte uncompressed point (0x04, then x and y), the
        // forms OpenSSL imports below.
        mbedtls_mpi_write_binary(&key.d, d, 32);
        mbedtls_ecp_point_write_binary(&key.grp, &key.Q, MBEDTLS_ECP_PF_UNCOMPRESSED, &qlen, q, 65);
        OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
        BIGNUM* bn = BN_bin2bn(d, 32, nullptr);
        OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, q, qlen);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, bn);
        OSSL_PARAM* all = OSSL_PARAM_BLD_to_param(bld);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
        EVP_PKEY_fromdata_init(ctx);
        // OpenSSL gets the pair as an SM2 key pair built from the group name, the public point and
        // the private scalar.
        EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_KEYPAIR, all);
        EVP_PKEY_CTX_free(ctx);
        OSSL_PARAM_free(all);
        OSSL_PARAM_BLD_free(bld);
        // The temporary builder and parameters are freed here; pkey is kept until the destructor,
        // and BN_clear_free wipes the scalar copy.
        BN_clear_free(bn);
        // These calls come last because signOpenSsl needs pkey to exist.
        ourSig = signOurs();
        theirSig = signOpenSsl();
    }

    ~Sm2Fixture()
    {
        EVP_PKEY_free(pkey);
        mbedtls_sm2_free(&key);
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }

    // e is the SM3 hash of Z and the message, where Z comes from kId and the public key. It is
    // recomputed in every sign and verify, so the timed work matches OpenSSL, which derives both
    // from the id set on its context.
    void digest(unsigned char e[32])
    {
        unsigned char z[32];
        mbedtls_sm2_get_z(&key.grp, z, kId, sizeof kId, &key.Q);
        mbedtls_sm2_get_e(&key.grp, e, kMessage, sizeof kMessage, z);
    }

    std::vector<unsigned char> signOurs()
    {
        unsigned char e[32];
        digest(e);
        // Sized for the largest DER signature, then shrunk to the n bytes written.
        std::vector<unsigned char> sig(SM2_MAX_DER_SIGNATURE);
        std::size_t n = 0;
        mbedtls_sm2_write_signature(&key, SM3_MD_TYPE, e, 32, sig.data(), &n,
                                    mbedtls_ctr_drbg_random, &drbg);
        sig.resize(n);
        return sig;
    }

    int verifyOurs()
    {
        unsigned char e[32];
        digest(e);
        // Returns 0 when the signature verifies; BM_Sm2Verify_Ours treats anything else as
        // failure.
        return mbedtls_sm2_read_signature(&key, e, 32, ourSig.data(), ourSig.size());
    }

    // The id must be on a pkey context attached before DigestSignInit or DigestVerifyInit, so that
    // init uses that context instead of creating its own. The md context does not take ownership
    // of it, which is why release() frees both.
    EVP_MD_CTX* openSslCtx(bool sign)
    {
        EVP_MD_CTX* mctx = EVP_MD_CTX_new();
        EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(pkey, nullptr);
        EVP_PKEY_CTX_set1_id(pctx, kId, sizeof kId);
        EVP_MD_CTX_set_pkey_ctx(mctx, pctx);
        if (sign) {
            EVP_DigestSignInit(mctx, nullptr, EVP_sm3(), nullptr, pkey);
        } else {
            EVP_DigestVerifyInit(mctx, nullptr, EVP_sm3(), nullptr, pkey);
        }
        return mctx;
    }

    static void release(EVP_MD_CTX* mctx)
    {
        // pctx is fetched before mctx is freed, then freed on its own.
        EVP_PKEY_CTX* pctx = EVP_MD_CTX_get_pkey_ctx(mctx);
        EVP_MD_CTX_free(mctx);
        EVP_PKEY_CTX_free(pctx);
    }

    std::vector<unsigned char> signOpenSsl()
    {
        EVP_MD_CTX* mctx = openSslCtx(true);
        // 80 bytes is more than the longest DER encoding of a 256-bit signature, which is 72
        // bytes.
        std::vector<unsigned char> sig(80);
        std::size_t n = sig.size();
        EVP_DigestSign(mctx, sig.data(), &n, kMessage, sizeof kMessage);
        sig.resize(n);
        release(mctx);
        return sig;
    }

    int verifyOpenSsl()
    {
        EVP_MD_CTX* mctx = openSslCtx(false);
        // EVP_DigestVerify returns 1 on success, not 0 as on our side.
        const int rc = EVP_DigestVerify(mctx, theirSig.data(), theirSig.size(), kMessage,
                                        sizeof kMessage);
        release(mctx);
        return rc;
    }
};

Sm2Fixture& sm2()
{
    // A function-local static: it is built on the first SM2 benchmark call, not at program start,
    // so the SM3 and SM4 runs do not pay for its setup; it is destroyed at exit.
    static Sm2Fixture fixture;
    return fixture;
}

void BM_Sm2Sign_Ours(benchmark::State& state)
{
    // Each iteration makes a new signature with a fresh random nonce, including the Z and e
    // computation.
    for (auto _ : state) benchmark::DoNotOptimize(sm2().signOurs());
}
void BM_Sm2Sign_OpenSsl(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(sm2().signOpenSsl());
}
void BM_Sm2Verify_Ours(benchmark::State& state)
{
    for (auto _ : state) {
        if (sm2().verifyOurs() != 0) state.SkipWithError("our verification failed");
    }
}
void BM_Sm2Verify_OpenSsl(benchmark::State& state)
{
    for (auto _ : state) {
        if (sm2().verifyOpenSsl() != 1) state.SkipWithError("OpenSSL verification failed");
    }
}
BENCHMARK(BM_Sm2Sign_Ours);
BENCHMARK(BM_Sm2Sign_OpenSsl);
BENCHMARK(BM_Sm2Verify_Ours);
BENCHMARK(BM_Sm2Verify_OpenSsl);

}  // namespace
