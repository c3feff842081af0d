// SPDX-License-Identifier: Apache-2.0
// Utility layer: little-endian front of the RSA engine. Reverses the caller's
// numbers into big-endian working copies, runs the engine and reverses the
// result back. Copies of inputs and results are wiped before release.
#include "utility/crypto/rsa/rsa_calc.h"

#include <cstring>
#include <new>

#include "utility/crypto/rsa/RSA.h"
#include "utility/secure/secure_wipe.h"

namespace {

constexpr unsigned int kPinKeyBytes = 128;  // the host PIN key is RSA-1024

// Heap byte copy that never throws and wipes itself.
class ByteCopy {
public:
    explicit ByteCopy(unsigned int n) : n_(n), p_(new (std::nothrow) unsigned char[n]()) {}
    ~ByteCopy()
    {
        tok::secure_wipe(p_, n_);
        delete[] p_;
    }
    ByteCopy(const ByteCopy&) = delete;
    ByteCopy& operator=(const ByteCopy&) = delete;
    unsigned char* get() const { return p_; }

private:
    unsigned int n_;
    unsigned char* p_;
};

// Swaps byte order between the callers' little-endian form and the engine's big-endian form; for
// example, {01, 02, 03} becomes {03, 02, 01}. dst and src must not overlap.
void reverseInto(unsigned char* dst, const unsigned char* src, unsigned int n)
{
    for (unsigned int i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
}

}  // namespace

// Parts are checked here so that missing buffers give RSALIB_ERR_KEY_PART rather than the engine's
// single failure code.
int RSA_GenerateKey(RSAPrivateKey* priv, RSAPublicKey* pub)
{
    if (priv == nullptr || pub == nullptr) return RSALIB_ERR_NULL;
    if (!priv->privateExponent || !priv->prime1 || !priv->prime2 || !priv->exponent1 ||
        !priv->exponent2 || !priv->coefficient || !pub->exponent || !pub->modulus)
        return RSALIB_ERR_KEY_PART;
    // A 1024-bit key with a nonzero exponent flag, which makes the engine use 65537.
    const R_RSA_PROTO_KEY proto{1024, 1};
    return tok::rsa::RSA().GenerateKey(proto, *priv, *pub) == 0 ? 0 : RSALIB_ERR_CALC;
}

// spareComponent and privateExponent must be present even though Decrypt reads neither. A null out
// is a size query that reports 128 after the other checks pass.
int RSA_PrivateKeyCalcForPin(const RSAPrivateKey* key, const unsigned char* in,
                             unsigned int inLen, unsigned char* out, unsigned int* outLen)
{
    if (key == nullptr || in == nullptr || outLen == nullptr) return RSALIB_ERR_NULL;
    if (!key->privateExponent || !key->spareComponent || !key->prime1 || !key->prime2 ||
        !key->exponent1 || !key->exponent2 || !key->coefficient)
        return RSALIB_ERR_KEY_PART;
    if (inLen != kPinKeyBytes) return RSALIB_ERR_LENGTH;
    if (out == nullptr) {
        *outLen = kPinKeyBytes;
        return 0;
    }
    ByteCopy input(kPinKeyBytes), result(kPinKeyBytes);
    if (!input.get() || !result.get()) return RSALIB_ERR_NO_MEMORY;
    reverseInto(input.get(), in, kPinKeyBytes);
    const R_RSA_PROTO_KEY proto{1024, 1};
    // Only the input and the result are reversed; the key parts go to the engine as stored.
    if (tok::rsa::RSA().Decrypt(proto, *key, input.get(), kPinKeyBytes, result.get(),
                                kPinKeyBytes) != 0)
        return RSALIB_ERR_CALC;
    // *outLen is set to 128 even when the buffer is too small, so the caller learns the needed
    // size. out is left untouched in that case.
    const bool fits = *outLen >= kPinKeyBytes;
    *outLen = kPinKeyBytes;
    if (!fits) return RSALIB_ERR_LENGTH;
    reverseInto(out, result.get(), kPinKeyBytes);
    return 0;
}

// Performs the raw public operation for any multiple of 32 bits up to 2048. A null out works as a
// size query.
int RSA_PublicKeyCalc(const RSA_PUBLIC_PARAM* key, const unsigned char* in, unsigned int inLen,
                      unsigned char* out, unsigned int* outLen)
{
    if (key == nullptr || in == nullptr || outLen == nullptr) return RSALIB_ERR_NULL;
    // Only whole 32-bit words: the engine's numbers are word arrays.
    if (key->bits == 0 || key->bits > 2048 || key->bits % 32 != 0) return RSALIB_ERR_BITS;
    if (key->modulus == nullptr || key->exponent == nullptr) return RSALIB_ERR_KEY_PART;
    // For example, 1024 bits gives 128 bytes and 2048 bits gives 256.
    const unsigned int len = key->bits / 8;
    if (inLen != len) return RSALIB_ERR_LENGTH;
    if (out == nullptr) {
        *outLen = len;
        return 0;
    }
    ByteCopy input(len), modulus(len), result(len);
    // The exponent is always 4 bytes. It is reversed into big-endian form, and Encrypt reads it as
    // one word.
    unsigned char exponent[4];
    if (!input.get() || !modulus.get() || !result.get()) return RSALIB_ERR_NO_MEMORY;
    reverseInto(input.get(), in, len);
    reverseInto(modulus.get(), key->modulus, len);
    reverseInto(exponent, key->exponent, 4);
    // Encrypt takes its exponent from pub, so the flag value 1 has no effect here.
    const R_RSA_PROTO_KEY proto{static_cast<std::uint16_t>(key->bits), 1};
    const RSAPublicKey pub{exponent, modulus.get()};
    if (tok::rsa::RSA().Encrypt(proto, pub, input.get(), len, result.get(), len) != 0)
        return RSALIB_ERR_CALC;
    // As in the private path, the required length is reported before the size check fails.
    const bool fits = *outLen >= len;
    *outLen = len;
    if (!fits) return RSALIB_ERR_LENGTH;
    reverseInto(out, result.get(), len);
    return 0;
}
