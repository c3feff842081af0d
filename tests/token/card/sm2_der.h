// SPDX-License-Identifier: Apache-2.0
// Test support: SM2 ciphertexts between the card's C1 || C3 || C2 bytes and
// libcrypto's DER form (SEQUENCE of x, y, C3, C2), so libcrypto can check
// what the card encrypts and make what the card decrypts.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <vector>

namespace cardtest {

using DerBytes = std::vector<unsigned char>;

inline DerBytes sm2CipherToDer(const DerBytes& c)
{
    // At least 97 bytes are needed: 32 for x, 32 for y, 32 for C3, and at least one byte of C2.
    // Anything shorter yields an empty result.
    if (c.size() < 97) return {};
    STACK_OF(ASN1_TYPE)* seq = sk_ASN1_TYPE_new_null();
    for (int i = 0; i < 2; ++i) {
        // The first two 32-byte fields become INTEGERs through BIGNUM, so leading zero bytes are
        // dropped, as DER requires.
        BIGNUM* v = BN_bin2bn(c.data() + 32 * i, 32, nullptr);
        ASN1_TYPE* t = ASN1_TYPE_new();
        ASN1_TYPE_set(t, V_ASN1_INTEGER, BN_to_ASN1_INTEGER(v, nullptr));
        BN_free(v);
        sk_ASN1_TYPE_push(seq, t);
    }
    // Offset and length pairs for C3 and C2. For a 100-byte ciphertext these are 64/32 and 96/4.
    const std::size_t at[2][2] = {{64, 32}, {96, c.size() - 96}};
    for (const auto& part : at) {
        ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(s, c.data() + part[0], static_cast<int>(part[1]));
        ASN1_TYPE* t = ASN1_TYPE_new();
        ASN1_TYPE_set(t, V_ASN1_OCTET_STRING, s);
        sk_ASN1_TYPE_push(seq, t);
    }
    unsigned char* der = nullptr;
    // i2d allocates the encoding. It is copied out and then freed, and a non-positive length
    // leaves the result empty.
    const int len = i2d_ASN1_SEQUENCE_ANY(seq, &der);
    DerBytes out;
    if (len > 0) out.assign(der, der + len);
    OPENSSL_free(der);
    sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
    return out;
}

// Reverses sm2CipherToDer. Only a four-element sequence is read, and anything else gives an empty
// result.
inline DerBytes sm2DerToCipher(const DerBytes& der)
{
    const unsigned char* p = der.data();
    STACK_OF(ASN1_TYPE)* seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size()));
    DerBytes out;
    if (seq && sk_ASN1_TYPE_num(seq) == 4) {
        for (int i = 0; i < 2; ++i) {
            BIGNUM* v = ASN1_INTEGER_to_BN(sk_ASN1_TYPE_value(seq, i)->value.integer, nullptr);
            DerBytes f(32);
            // Left-pads each coordinate back to 32 bytes, so an x or y with a leading zero byte
            // round-trips to the card's fixed layout.
            BN_bn2binpad(v, f.data(), 32);
            BN_free(v);
            out.insert(out.end(), f.begin(), f.end());
        }
        for (int i = 2; i < 4; ++i) {
            const ASN1_OCTET_STRING* s = sk_ASN1_TYPE_value(seq, i)->value.octet_string;
            out.insert(out.end(), s->data, s->data + s->length);
        }
    }
    sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
    return out;
}

/// Encrypts or decrypts with an SM2 EVP_PKEY by libcrypto (DER ciphertexts).
inline bool sm2Crypt(EVP_PKEY* key, bool encrypt, const DerBytes& in, DerBytes& out)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    std::size_t len = 0;
    // A first call with no output buffer asks libcrypto for the needed size. The second call
    // writes into a buffer of that size.
    bool ok = ctx && (encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) > 0 &&
              (encrypt ? EVP_PKEY_encrypt(ctx, nullptr, &len, in.data(), in.size())
                       : EVP_PKEY_decrypt(ctx, nullptr, &len, in.data(), in.size())) > 0;
    out.assign(len, 0);
    ok = ok && (encrypt ? EVP_PKEY_encrypt(ctx, out.data(), &len, in.data(), in.size())
                        : EVP_PKEY_decrypt(ctx, out.data(), &len, in.data(), in.size())) > 0;
    EVP_PKEY_CTX_free(ctx);
    // On any failure the output is emptied and false is returned.
    out.resize(ok ? len : 0);
    return ok;
}

}  // namespace cardtest
