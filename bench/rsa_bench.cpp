// SPDX-License-Identifier: Apache-2.0
// RSA-1024 key generation (the host PIN key pair made at every library load):
// ours beside OpenSSL's EVP_PKEY_keygen in the same binary. Key generation
// time varies widely with the primes found, so compare the means over many
// iterations. Also the raw public and CRT private operations.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <vector>

#include "utility/crypto/rsa/rsa_calc.h"

namespace {

// Owns the buffers of one 1024-bit key. priv() and pub() return raw pointers into these vectors,
// so a PinKey must outlive the structs made from it; the vectors are never resized, so the
// pointers stay valid.
struct PinKey {
    // Members initialize in declaration order, so "= d" and "= p" copy an already-sized zeroed
    // vector: d, spare and n are 128 bytes; p, q, dp, dq and qi are 64; e is 4.
    std::vector<unsigned char> d = std::vector<unsigned char>(128), spare = d, n = d,
                               p = std::vector<unsigned char>(64), q = p, dp = p, dq = p, qi = p,
                               e = std::vector<unsigned char>(4);
    RSAPrivateKey priv() { return {d.data(), spare.data(), p.data(), q.data(), dp.data(),
                                   dq.data(), qi.data()}; }
    RSAPublicKey pub() { return {e.data(), n.data()}; }
};

void BM_Rsa1024Keygen_Ours(benchmark::State& state)
{
    PinKey key;
    RSAPrivateKey priv = key.priv();
    RSAPublicKey pub = key.pub();
    // Every iteration writes a fresh key over the same buffers.
    for (auto _ : state)
        if (RSA_GenerateKey(&priv, &pub) != 0) state.SkipWithError("key generation failed");
}

void BM_Rsa1024Keygen_OpenSsl(benchmark::State& state)
{
    for (auto _ : state) {
        // The context is created and freed inside the loop, so its allocation is part of the timed
        // work; when generation fails, key stays null and EVP_PKEY_free does nothing.
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        EVP_PKEY* key = nullptr;
        if (EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 1024) != 1 ||
            EVP_PKEY_keygen(ctx, &key) != 1)
            state.SkipWithError("OpenSSL key generation failed");
        EVP_PKEY_free(key);
        EVP_PKEY_CTX_free(ctx);
    }
}

void BM_Rsa1024Private_Ours(benchmark::State& state)
{
    PinKey key;
    RSAPrivateKey priv = key.priv();
    RSAPublicKey pub = key.pub();
    // The key is made once, before timing; only the private operation is measured.
    if (RSA_GenerateKey(&priv, &pub) != 0) state.SkipWithError("key generation failed");
    std::vector<unsigned char> in(128, 0x5A), out(128);
    in[127] = 0x01;  // little-endian: top byte small, below the modulus
    for (auto _ : state) {
        unsigned int len = 128;
        // len is passed by pointer, so it is set back to 128 before every call.
        benchmark::DoNotOptimize(RSA_PrivateKeyCalcForPin(&priv, in.data(), 128, out.data(), &len));
    }
}

void BM_Rsa1024Public_Ours(benchmark::State& state)
{
    PinKey key;
    RSAPrivateKey priv = key.priv();
    RSAPublicKey pub = key.pub();
    if (RSA_GenerateKey(&priv, &pub) != 0) state.SkipWithError("key generation failed");
    // nLe is n with its byte order reversed, the little-endian form that this parameter block
    // takes, like eLe.
    std::vector<unsigned char> nLe(key.n.rbegin(), key.n.rend()), in(128, 0x5A), out(128);
    in[127] = 0x01;
    // Read little-endian, these bytes are 0x00010001, which is 65537.
    const unsigned char eLe[4] = {0x01, 0x00, 0x01, 0x00};
    const RSA_PUBLIC_PARAM param{1024, nLe.data(), eLe};
    for (auto _ : state) {
        unsigned int len = 128;
        benchmark::DoNotOptimize(RSA_PublicKeyCalc(&param, in.data(), 128, out.data(), &len));
    }
}

}  // namespace

// Key generation time varies widely, so these two run for at least 3 seconds each.
BENCHMARK(BM_Rsa1024Keygen_Ours)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Rsa1024Keygen_OpenSsl)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Rsa1024Private_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rsa1024Public_Ours)->Unit(benchmark::kMicrosecond);
