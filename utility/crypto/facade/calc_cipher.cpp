// SPDX-License-Identifier: Apache-2.0
// Utility layer: one-call triple DES, AES (mbed TLS) and SM4 (ours). The
// result is built in a wiped temporary and only then replaces out, so a
// refused call leaves out as it was.
#include <mbedtls/aes.h>
#include <mbedtls/des.h>

#include <cstring>
#include <new>

#include "utility/crypto/facade/crypto_facade.h"
#include "utility/crypto/sm/sm4.h"
#include "utility/secure/secure_wipe.h"

namespace {

// The four operations are numbered 1 to 4, so this range test accepts exactly them.
bool validOp(SYMM_OP_TYPE op) { return op >= SYMM_ECB_ENCRYPT && op <= SYMM_CBC_DECRYPT; }
bool isCbc(SYMM_OP_TYPE op) { return op == SYMM_CBC_ENCRYPT || op == SYMM_CBC_DECRYPT; }
bool encrypts(SYMM_OP_TYPE op) { return op == SYMM_ECB_ENCRYPT || op == SYMM_CBC_ENCRYPT; }

// Wiped heap temporary for a result.
class Scratch {
public:
    // Allocates at least one byte, so get() is null only when allocation fails, even for an empty
    // result. n_ keeps the true size for the wipe.
    explicit Scratch(unsigned int n) : n_(n), p_(new (std::nothrow) unsigned char[n == 0 ? 1 : n]) {}
    ~Scratch()
    {
        tok::secure_wipe(p_, n_);
        delete[] p_;
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    unsigned char* get() const { return p_; }

private:
    unsigned int n_;
    unsigned char* p_;
};

// Empties out, then appends. An empty result gives 0 with out empty; a failed append gives -1 with
// out already cleared.
int replaceWith(ByteArray& out, const unsigned char* data, unsigned int n)
{
    out.clear();
    return n == 0 || out.append(data, n) ? 0 : -1;
}

// Sets the key for the direction: two-key for 16 bytes, three-key otherwise (the caller admits
// only 24). It then writes len bytes to res. ECB goes block by block and stops at the first
// failure. CBC runs on a local copy of the IV, because the library overwrites the IV it is given
// and the caller's iv must stay as it was.
int des3Run(mbedtls_des3_context* ctx, SYMM_OP_TYPE op, const unsigned char* in, unsigned int len,
            const ByteArray& key, const ByteArray& iv, unsigned char* res)
{
    const bool enc = encrypts(op);
    const unsigned char* k = key.data();
    int rc = key.length() == 16 ? (enc ? mbedtls_des3_set2key_enc(ctx, k)
                                       : mbedtls_des3_set2key_dec(ctx, k))
                                : (enc ? mbedtls_des3_set3key_enc(ctx, k)
                                       : mbedtls_des3_set3key_dec(ctx, k));
    if (rc != 0) return -1;
    if (!isCbc(op)) {
        for (unsigned int i = 0; i < len && rc == 0; i += 8)
            rc = mbedtls_des3_crypt_ecb(ctx, in + i, res + i);
        return rc == 0 ? 0 : -1;
    }
    unsigned char chain[8];
    std::memcpy(chain, iv.data(), 8);
    rc = mbedtls_des3_crypt_cbc(ctx, enc ? MBEDTLS_DES_ENCRYPT : MBEDTLS_DES_DECRYPT, len, chain,
                                in, res);
    tok::secure_wipe(chain, sizeof chain);
    return rc == 0 ? 0 : -1;
}

int aesRun(mbedtls_aes_context* ctx, SYMM_OP_TYPE op, const ByteArray& in, const ByteArray& key,
           const ByteArray& iv, unsigned char* res)
{
    const bool enc = encrypts(op);
    // Key length in bits: 16, 24 or 32 bytes give 128, 192 or 256.
    const unsigned int bits = key.length() * 8;
    int rc = enc ? mbedtls_aes_setkey_enc(ctx, key.data(), bits)
                 : mbedtls_aes_setkey_dec(ctx, key.data(), bits);
    if (rc != 0) return -1;
    const int mode = enc ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT;
    if (!isCbc(op)) {
        for (unsigned int i = 0; i < in.length() && rc == 0; i += 16)
            rc = mbedtls_aes_crypt_ecb(ctx, mode, in.data() + i, res + i);
        return rc == 0 ? 0 : -1;
    }
    unsigned char chain[16];
    std::memcpy(chain, iv.data(), 16);
    rc = mbedtls_aes_crypt_cbc(ctx, mode, in.length(), chain, in.data(), res);
    tok::secure_wipe(chain, sizeof chain);
    return rc == 0 ? 0 : -1;
}

}  // namespace

// All checks come before any allocation. len may be shorter than in, and only the first len bytes
// are processed. The library context is freed whatever the result.
int CalcDes3(ByteArray& out, SYMM_OP_TYPE op, const ByteArray& in, unsigned int len,
             const ByteArray& key, const ByteArray& iv)
{
    if (!validOp(op) || in.length() < len || len % 8 != 0 ||
        (key.length() != 16 && key.length() != 24) || (isCbc(op) && iv.length() != 8))
        return -1;
    Scratch res(len);
    if (res.get() == nullptr) return -1;
    mbedtls_des3_context ctx;
    mbedtls_des3_init(&ctx);
    int rc = des3Run(&ctx, op, in.data(), len, key, iv, res.get());
    mbedtls_des3_free(&ctx);
    return rc == 0 ? replaceWith(out, res.get(), len) : -1;
}

int CalcAES(ByteArray& out, SYMM_OP_TYPE op, const ByteArray& in, const ByteArray& key,
            const ByteArray& iv)
{
    const unsigned int kl = key.length();
    if (!validOp(op) || in.length() % 16 != 0 || (kl != 16 && kl != 24 && kl != 32) ||
        (isCbc(op) && iv.length() != 16))
        return -1;
    Scratch res(in.length());
    if (res.get() == nullptr) return -1;
    mbedtls_aes_context ctx;
    mbedtls_aes_init(&ctx);
    int rc = aesRun(&ctx, op, in, key, iv, res.get());
    mbedtls_aes_free(&ctx);
    return rc == 0 ? replaceWith(out, res.get(), in.length()) : -1;
}

int CalcSM4(ByteArrayBuffer& out, SYMM_OP_TYPE op, const ByteArray& in, const ByteArray& key,
            const ByteArray& iv)
{
    const unsigned int len = in.length();
    // The upper bound keeps len representable as the int the SM4 calls take.
    if (!validOp(op) || len % 16 != 0 || len > 0x7FFFFFF0u || key.length() != 16 ||
        (isCbc(op) && iv.length() != 16))
        return -1;
    // Checked before any work, so -2 leaves out untouched.
    if (len > out.capacity()) return -2;
    Scratch res(len);
    if (res.get() == nullptr) return -1;
    SM4_CTX ctx;
    if (encrypts(op))
        sm4_setkey_enc(&ctx, key.data());
    else
        sm4_setkey_dec(&ctx, key.data());
    // Zeroed, so the wipe below always covers a defined buffer even in ECB, which never uses it.
    // CBC fills it from the IV, so the caller's IV is never modified.
    unsigned char chain[16] = {};
    if (isCbc(op)) std::memcpy(chain, iv.data(), 16);
    const int n = static_cast<int>(len);
    const int rc = isCbc(op) ? sm4_crypt_cbc(&ctx, encrypts(op) ? SM4_ENCRYPT : SM4_DECRYPT, n,
                                             chain, in.data(), res.get())
                             : sm4_crypt_ecb(&ctx, 0, n, in.data(), res.get());
    // The key schedule and chain are wiped whether or not the cipher succeeded.
    tok::secure_wipe(&ctx, sizeof ctx);
    tok::secure_wipe(chain, sizeof chain);
    if (rc != 0) return -1;
    out.clear();
    if (len != 0) out.append(res.get(), len);
    return 0;
}
