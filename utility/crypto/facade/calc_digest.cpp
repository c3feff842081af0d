// SPDX-License-Identifier: Apache-2.0
// Utility layer: one-call digests, MD5 and SHA-1/2 from mbed TLS, SM3 ours.
#include <mbedtls/md5.h>
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>
#include <mbedtls/sha512.h>

#include "utility/crypto/facade/crypto_facade.h"
#include "utility/crypto/sm/sm3.h"
#include "utility/secure/secure_wipe.h"

namespace {

// Shared checks and output of the buffer-returning digests; hash(in, len, md)
// fills md and returns the library's result.
template <typename HashFn>
int digestInto(ByteArrayBuffer& out, const ByteArray& in, unsigned int mdLen, HashFn hash)
{
    // An empty input is refused before out is checked, so it gives -1 even when out is also too
    // small.
    if (in.isEmpty()) return -1;
    if (out.capacity() < mdLen) return -2;
    // 64 bytes hold the largest digest computed here, SHA-512.
    unsigned char md[64];
    if (hash(in.data(), in.length(), md) != 0) return -1;
    out.clear();
    // Only the first mdLen bytes of md are copied, e.g. 48 for SHA-384.
    out.append(md, mdLen);
    return 0;
}

}  // namespace

int CalcMd5(ByteArray& out, const ByteArray& in, unsigned int len)
{
    // Unlike the other digests, len 0 is accepted here; only a len beyond in is refused. out is
    // cleared only after hashing succeeds.
    if (in.length() < len) return -1;
    unsigned char md[16];
    if (mbedtls_md5_ret(in.data(), len, md) != 0) return -1;
    out.clear();
    return out.append(md, sizeof md) ? 0 : -1;
}

int CalcSha1(ByteArrayBuffer& out, const ByteArray& in)
{
    return digestInto(out, in, 20, [](const unsigned char* d, unsigned int n, unsigned char* md) {
        return mbedtls_sha1_ret(d, n, md);
    });
}

int CalcSha256(ByteArrayBuffer& out, const ByteArray& in)
{
    return digestInto(out, in, 32, [](const unsigned char* d, unsigned int n, unsigned char* md) {
        // 0 selects SHA-256 rather than SHA-224.
        return mbedtls_sha256_ret(d, n, md, 0);
    });
}

int CalcSha384(ByteArrayBuffer& out, const ByteArray& in)
{
    return digestInto(out, in, 48, [](const unsigned char* d, unsigned int n, unsigned char* md) {
        // The final 1 makes the library's SHA-512 routine produce SHA-384; CalcSha512 passes 0.
        return mbedtls_sha512_ret(d, n, md, 1);
    });
}

int CalcSha512(ByteArrayBuffer& out, const ByteArray& in)
{
    return digestInto(out, in, 64, [](const unsigned char* d, unsigned int n, unsigned char* md) {
        return mbedtls_sha512_ret(d, n, md, 0);
    });
}

int CalcSM3(ByteArrayBuffer& out, const ByteArray& in)
{
    return digestInto(out, in, 32, [](const unsigned char* d, unsigned int n, unsigned char* md) {
        // Runs SM3 init, update and final in turn, then wipes the context; this path always
        // reports success.
        _SM3_CTX ctx;
        SM3_HASH_INIT(&ctx);
        SM3_HASH_UPDATE(&ctx, d, n);
        SM3_HASH_FINAL(md, &ctx);
        tok::secure_wipe(&ctx, sizeof ctx);
        return 0;
    });
}
