// SPDX-License-Identifier: Apache-2.0
// Emulated token: libcrypto wrappers for RSA, triple DES and random bytes.
#include "sim/card/ossl.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>

namespace tokemu {

namespace {

// Recovers the EVP_PKEY behind the void* that RsaKey stores.
EVP_PKEY* pk(void* p) { return static_cast<EVP_PKEY*>(p); }

// Raw RSA (no padding) through the EVP interface; input must be k bytes.
bool rawOp(EVP_PKEY* key, const Bytes& in, Bytes& out, bool priv)
{
    // k is the modulus length in bytes; a shorter input is left-padded with zeros, which keeps its
    // big-endian value (3 bytes for a 256-byte key get 253 leading zeros).
    const std::size_t k = static_cast<std::size_t>(EVP_PKEY_get_size(key));
    if (in.size() > k) return false;
    Bytes padded(k - in.size(), 0);
    padded.insert(padded.end(), in.begin(), in.end());
    // With n also written as k big-endian bytes, comparing the two equal-length vectors
    // lexicographically is the numeric comparison, so an input >= n is refused here.
    Bytes mod(k);
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
    BN_bn2binpad(n, mod.data(), static_cast<int>(k));
    BN_free(n);
    if (padded >= mod) return false;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    // Without padding, decrypt computes c^d mod n and encrypt computes m^e mod n, which is why the
    // private path goes through decrypt.
    bool ok = ctx && (priv ? EVP_PKEY_decrypt_init(ctx) : EVP_PKEY_encrypt_init(ctx)) > 0 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) > 0;
    std::size_t outLen = k;
    out.assign(k, 0);
    if (ok) {
        ok = (priv ? EVP_PKEY_decrypt(ctx, out.data(), &outLen, padded.data(), k)
                   : EVP_PKEY_encrypt(ctx, out.data(), &outLen, padded.data(), k)) > 0;
    }
    EVP_PKEY_CTX_free(ctx);
    // A result with leading zero bytes can come back shorter than k; the zeros are put back in
    // front so out is k bytes from here on.
    if (ok && outLen < k) out.insert(out.begin(), k - outLen, 0);
    out.resize(k);
    return ok;
}

}  // namespace

RsaKey::RsaKey() : key_(nullptr) {}
RsaKey::~RsaKey() { EVP_PKEY_free(pk(key_)); }
RsaKey::RsaKey(RsaKey&& o) noexcept : key_(o.key_) { o.key_ = nullptr; }
RsaKey& RsaKey::operator=(RsaKey&& o) noexcept
{
    // Without this check a self-move would free the key and keep the freed pointer.
    if (this != &o) {
        EVP_PKEY_free(pk(key_));
        key_ = o.key_;
        o.key_ = nullptr;
    }
    return *this;
}

// Any failing step leaves r without a key, so callers must check valid().
RsaKey RsaKey::generate(unsigned bits)
{
    RsaKey r;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    EVP_PKEY* key = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx) > 0 &&
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, static_cast<int>(bits)) > 0 &&
        EVP_PKEY_keygen(ctx, &key) > 0) {
        r.key_ = key;
    }
    EVP_PKEY_CTX_free(ctx);
    return r;
}

RsaKey RsaKey::fromPemFile(const std::string& path)
{
    RsaKey r;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return r;
    r.key_ = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    return r;
}

RsaKey RsaKey::fromDer(const Bytes& der)
{
    RsaKey r;
    // The parser advances the pointer it is given, hence the local copy; a parse failure leaves
    // key_ null.
    const unsigned char* p = der.data();
    r.key_ = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
    return r;
}

Bytes RsaKey::toDer() const
{
    unsigned char* buf = nullptr;
    int n = i2d_PrivateKey(pk(key_), &buf);
    Bytes out;
    if (n > 0) out.assign(buf, buf + n);
    // buf holds private key material, so it is wiped before it is freed.
    OPENSSL_clear_free(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

unsigned RsaKey::sizeBytes() const
{
    return key_ ? static_cast<unsigned>(EVP_PKEY_get_size(pk(key_))) : 0;
}

Bytes RsaKey::modulus() const
{
    Bytes out(sizeBytes());
    BIGNUM* n = nullptr;
    if (key_ && EVP_PKEY_get_bn_param(pk(key_), OSSL_PKEY_PARAM_RSA_N, &n) > 0) {
        BN_bn2binpad(n, out.data(), static_cast<int>(out.size()));
    }
    BN_free(n);
    return out;
}

bool RsaKey::rawPrivate(const Bytes& c, Bytes& out) const
{
    return key_ && rawOp(pk(key_), c, out, true);
}

bool RsaKey::rawPublic(const Bytes& m, Bytes& out) const
{
    return key_ && rawOp(pk(key_), m, out, false);
}

Bytes RsaKey::signSha256(const Bytes& msg) const
{
    Bytes sig(sizeBytes());
    // len enters as the buffer capacity and leaves as the signature length, to which sig is
    // trimmed; any failure gives an empty vector.
    std::size_t len = sig.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, pk(key_)) > 0 &&
              EVP_DigestSign(ctx, sig.data(), &len, msg.data(), msg.size()) > 0;
    EVP_MD_CTX_free(ctx);
    if (!ok) return {};
    sig.resize(len);
    return sig;
}

Bytes des3Ecb(const Bytes& key16, const Bytes& data, bool encrypt)
{
    // Padding is switched off below, so data must be whole 8-byte blocks; empty data passes and
    // yields an empty vector.
    if (key16.size() != 16 || data.size() % 8 != 0) return {};
    unsigned char key24[24];
    // K1 || K2 becomes K1 || K2 || K1: key bytes 0..15 turn into 0..15 followed by 0..7.
    std::copy(key16.begin(), key16.end(), key24);
    std::copy(key16.begin(), key16.begin() + 8, key24 + 16);
    Bytes out(data.size() + 8);
    int n1 = 0, n2 = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = ctx && EVP_CipherInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, key24, nullptr,
                                       encrypt ? 1 : 0) > 0 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) > 0 &&
              EVP_CipherUpdate(ctx, out.data(), &n1, data.data(),
                               static_cast<int>(data.size())) > 0 &&
              EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) > 0;
    EVP_CIPHER_CTX_free(ctx);
    // Wipes the expanded key on success and failure alike.
    OPENSSL_cleanse(key24, sizeof key24);
    if (!ok) return {};
    out.resize(static_cast<std::size_t>(n1 + n2));
    return out;
}

Bytes randomBytes(std::size_t n)
{
    Bytes out(n);
    if (n) RAND_bytes(out.data(), static_cast<int>(n));
    return out;
}

std::string toHex(const Bytes& b)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(b.size() * 2);
    for (std::uint8_t v : b) {
        // High nibble first, lowercase: 0xA5 gives "a5".
        s.push_back(digits[v >> 4]);
        s.push_back(digits[v & 15]);
    }
    return s;
}

bool fromHex(const std::string& hex, Bytes& out)
{
    // Odd lengths fail before out is touched; after that a bad pair leaves out holding only the
    // bytes parsed before it. "0aFF" gives {0x0a, 0xff}.
    if (hex.size() % 2) return false;
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1) return false;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

}  // namespace tokemu
