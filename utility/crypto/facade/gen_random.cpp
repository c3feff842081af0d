// SPDX-License-Identifier: Apache-2.0
// Utility layer: random bytes from a CTR-DRBG seeded by mbed TLS's entropy
// collector. The generator is made anew for every call (no shared state);
// requests above the generator's per-call limit are drawn in pieces.
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "utility/crypto/facade/crypto_facade.h"
#include "utility/secure/secure_wipe.h"

namespace {

// Personalisation: a per-call value in hex text, then the label. The value
// only separates calls; the entropy comes from the collector.
ByteArray personalisation()
{
    static std::atomic<std::uint32_t> calls{0};
    timeval tv{};
    gettimeofday(&tv, nullptr);
    const std::uint32_t value = static_cast<std::uint32_t>(tv.tv_usec) ^
                                (static_cast<std::uint32_t>(tv.tv_sec) << 20) ^
                                (calls.fetch_add(1) * 0x9E3779B9u);
    ByteArray text;
    text.fromNumber(static_cast<int>(value), 16);
    return text.byteToString() + "RANDOM_GEN";
}

int draw(unsigned char* buf, unsigned int n)
{
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    const ByteArray pers = personalisation();
    int rc = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, pers.data(),
                                   pers.length());
    mbedtls_ctr_drbg_set_prediction_resistance(&drbg, MBEDTLS_CTR_DRBG_PR_OFF);
    for (unsigned int done = 0; rc == 0 && done < n;) {
        const unsigned int chunk =
            n - done < MBEDTLS_CTR_DRBG_MAX_REQUEST ? n - done : MBEDTLS_CTR_DRBG_MAX_REQUEST;
        rc = mbedtls_ctr_drbg_random(&drbg, buf + done, chunk);
        done += chunk;
    }
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
    return rc;
}

}  // namespace

int GenRandomByLength(int n, ByteArrayBuffer& out)
{
    if (n < 1) return -1;
    const unsigned int len = static_cast<unsigned int>(n);
    if (len > out.capacity()) return -2;
    unsigned char* buf = new (std::nothrow) unsigned char[len];
    if (buf == nullptr) return -3;
    const int rc = draw(buf, len);
    if (rc == 0) {
        out.clear();
        out.append(buf, len);
    }
    tok::secure_wipe(buf, len);
    delete[] buf;
    return rc == 0 ? 0 : -3;
}
