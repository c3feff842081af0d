// SPDX-License-Identifier: Apache-2.0
// Emulated token: SM2 (GM/T 0003) through libcrypto: keys, signatures over
// a given e, encryption in C1 || C3 || C2 order, the Z value; SM3 and the
// block ciphers the card's secret objects use.
#include "sim/card/ossl.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <memory>

namespace tokemu {

namespace {

// Byte width of a field element and of a scalar on this curve; X || Y is 64 bytes and the
// uncompressed point 65.
constexpr std::size_t kField = 32;

EVP_PKEY* pk(void* p) { return static_cast<EVP_PKEY*>(p); }

// Holds the curve and a scratch BN_CTX, created per call and freed at scope end; each method that
// needs point arithmetic builds its own.
struct Group {
    EC_GROUP* g = EC_GROUP_new_by_curve_name(NID_sm2);
    BN_CTX* ctx = BN_CTX_new();
    ~Group()
    {
        EC_GROUP_free(g);
        BN_CTX_free(ctx);
    }
};

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
using PointPtr = std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)>;

// Values are released with BN_clear_free because they can hold private scalars or nonces; the
// input is read as big-endian.
BnPtr bn(const Bytes& b) { return BnPtr(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr), BN_clear_free); }
PointPtr point(const Group& g) { return PointPtr(EC_POINT_new(g.g), EC_POINT_free); }

Bytes fixed(const BIGNUM* v)
{
    // Left-pads to 32 bytes, so a value below 2^248 still keeps its leading zero byte.
    Bytes out(kField);
    BN_bn2binpad(v, out.data(), static_cast<int>(kField));
    return out;
}

// X || Y of a point; empty for the point at infinity.
Bytes xyOf(const Group& g, const EC_POINT* p)
{
    unsigned char buf[1 + 2 * kField];
    // The uncompressed form is 0x04 || X || Y. The point at infinity encodes to a single byte, so
    // the length check rejects it, and dropping the first byte leaves X || Y.
    if (EC_POINT_point2oct(g.g, p, POINT_CONVERSION_UNCOMPRESSED, buf, sizeof buf, g.ctx) !=
        sizeof buf) {
        return {};
    }
    return Bytes(buf + 1, buf + sizeof buf);
}

// The point of X || Y, or null when it is not on the curve.
PointPtr pointOf(const Group& g, const Bytes& xy)
{
    PointPtr p = point(g);
    Bytes oct = {0x04};
    oct.insert(oct.end(), xy.begin(), xy.end());
    // oct2point checks that the point lies on the curve; a wrong length is refused as well.
    if (xy.size() != 2 * kField ||
        EC_POINT_oct2point(g.g, p.get(), oct.data(), oct.size(), g.ctx) != 1) {
        return PointPtr(nullptr, EC_POINT_free);
    }
    return p;
}

// Builds an SM2 key from the group name, the 65-byte public encoding and, when d is non-null, the
// private scalar. The selection follows d, and null comes back on failure.
EVP_PKEY* fromParams(const BIGNUM* d, const Bytes& xy)
{
    Bytes pub = {0x04};
    pub.insert(pub.end(), xy.begin(), xy.end());
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
    if (d) OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx) <= 0 ||
        EVP_PKEY_fromdata(ctx, &key, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) <= 0) {
        key = nullptr;
    }
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    return key;
}

Bytes kdf(const Bytes& z, std::size_t len)
{
    Bytes out;
    // Counter KDF: SM3(z || ct) for ct = 1, 2, ... as 4-byte big-endian, concatenated and cut to
    // len. For len 40 it hashes twice (64 bytes) and keeps 40; for len 0 it hashes nothing.
    for (std::uint32_t ct = 1; out.size() < len; ++ct) {
        Bytes in = z;
        for (int i = 3; i >= 0; --i) in.push_back(static_cast<std::uint8_t>(ct >> (8 * i)));
        const Bytes h = digest("SM3", in);
        out.insert(out.end(), h.begin(), h.end());
    }
    out.resize(len);
    return out;
}

// Shared point k*P as X || Y.
Bytes multiply(const Group& g, const BIGNUM* k, const EC_POINT* p)
{
    PointPtr r = point(g);
    // Empty when the multiplication fails or gives the point at infinity, which xyOf cannot
    // encode.
    if (EC_POINT_mul(g.g, r.get(), nullptr, p, k, g.ctx) != 1) return {};
    return xyOf(g, r.get());
}

}  // namespace

Sm2Key::Sm2Key() : key_(nullptr) {}
Sm2Key::~Sm2Key() { EVP_PKEY_free(pk(key_)); }
Sm2Key::Sm2Key(Sm2Key&& o) noexcept : key_(o.key_), hasPrivate_(o.hasPrivate_) { o.key_ = nullptr; }
Sm2Key& Sm2Key::operator=(Sm2Key&& o) noexcept
{
    if (this != &o) {
        EVP_PKEY_free(pk(key_));
        key_ = o.key_;
        hasPrivate_ = o.hasPrivate_;
        o.key_ = nullptr;
    }
    return *this;
}

Sm2Key Sm2Key::generate()
{
    Sm2Key k;
    k.key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
    k.hasPrivate_ = k.key_ != nullptr;
    return k;
}

Sm2Key Sm2Key::fromPrivate(const Bytes& d)
{
    Sm2Key k;
    Group g;
    BnPtr bd = bn(d);
    // Accepts only 32-byte scalars in [1, n-1] for the group order n; 32 zero bytes, or a value >=
    // n, give an invalid key.
    if (d.size() != kField || BN_is_zero(bd.get()) ||
        BN_cmp(bd.get(), EC_GROUP_get0_order(g.g)) >= 0) {
        return k;
    }
    PointPtr p = point(g);
    // The public point is computed as d*G, so it always matches the scalar.
    if (EC_POINT_mul(g.g, p.get(), bd.get(), nullptr, nullptr, g.ctx) != 1) return k;
    k.key_ = fromParams(bd.get(), xyOf(g, p.get()));
    k.hasPrivate_ = k.key_ != nullptr;
    return k;
}

Sm2Key Sm2Key::fromPublic(const Bytes& xy)
{
    Sm2Key k;
    Group g;
    // Only the point is checked. hasPrivate_ stays false, so signDigest and decrypt refuse this
    // key.
    if (!pointOf(g, xy)) return k;
    k.key_ = fromParams(nullptr, xy);
    return k;
}

Bytes Sm2Key::privateScalar() const
{
    BIGNUM* d = nullptr;
    if (!key_ || EVP_PKEY_get_bn_param(pk(key_), OSSL_PKEY_PARAM_PRIV_KEY, &d) <= 0) return {};
    Bytes out = fixed(d);
    BN_clear_free(d);
    return out;
}

Bytes Sm2Key::publicXY() const
{
    unsigned char buf[1 + 2 * kField];
    std::size_t len = 0;
    // Only the 65-byte uncompressed encoding is accepted; any other length gives an empty result.
    if (!key_ || EVP_PKEY_get_octet_string_param(pk(key_), OSSL_PKEY_PARAM_PUB_KEY, buf,
                                                 sizeof buf, &len) <= 0 ||
        len != sizeof buf) {
        return {};
    }
    return Bytes(buf + 1, buf + sizeof buf);
}

Bytes Sm2Key::signDigest(const Bytes& e) const
{
    // e goes straight to EVP_PKEY_sign, so it is signed as the digest with no Z and no hashing;
    // the caller must prepare it.
    if (!hasPrivate_ || e.size() != kField) return {};
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pk(key_), nullptr);
    unsigned char der[128];
    std::size_t len = sizeof der;
    const bool ok = ctx && EVP_PKEY_sign_init(ctx) > 0 &&
                    EVP_PKEY_sign(ctx, der, &len, e.data(), e.size()) > 0;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) return {};
    const unsigned char* p = der;
    // libcrypto returns a DER sequence of r and s; each is re-encoded as 32 fixed bytes to form r
    // || s.
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len));
    if (!sig) return {};
    Bytes rs = fixed(ECDSA_SIG_get0_r(sig));
    const Bytes s = fixed(ECDSA_SIG_get0_s(sig));
    rs.insert(rs.end(), s.begin(), s.end());
    ECDSA_SIG_free(sig);
    return rs;
}

bool Sm2Key::verifyDigest(const Bytes& e, const Bytes& rs) const
{
    if (!key_ || e.size() != kField || rs.size() != 2 * kField) return false;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // The fixed r || s form is turned back into DER, the form EVP_PKEY_verify takes.
    ECDSA_SIG_set0(sig, BN_bin2bn(rs.data(), kField, nullptr),
                   BN_bin2bn(rs.data() + kField, kField, nullptr));
    unsigned char* der = nullptr;
    const int derLen = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pk(key_), nullptr);
    // Compared with 1 because verify returns 0 for a bad signature and a negative value on error.
    const bool ok = derLen > 0 && ctx && EVP_PKEY_verify_init(ctx) > 0 &&
                    EVP_PKEY_verify(ctx, der, static_cast<std::size_t>(derLen), e.data(),
                                    e.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    OPENSSL_free(der);
    return ok;
}

Bytes Sm2Key::encrypt(const Bytes& msg) const
{
    Group g;
    PointPtr pb = pointOf(g, publicXY());
    if (!pb || msg.empty()) return {};
    // Up to eight tries: k is drawn from [0, n) and zero is redrawn; C1 = k*G and the shared point
    // is k*PB. If every try fails, the result is empty.
    for (int attempt = 0; attempt < 8; ++attempt) {
        BnPtr k(BN_new(), BN_clear_free);
        if (BN_priv_rand_range(k.get(), EC_GROUP_get0_order(g.g)) != 1 || BN_is_zero(k.get())) continue;
        const Bytes c1 = multiply(g, k.get(), EC_GROUP_get0_generator(g.g));
        const Bytes s = multiply(g, k.get(), pb.get());
        if (c1.empty() || s.empty()) return {};
        const Bytes t = kdf(s, msg.size());
        // An all-zero t would leave C2 equal to the message, so this k is dropped.
        if (std::all_of(t.begin(), t.end(), [](std::uint8_t v) { return v == 0; })) continue;
        // C3 = SM3(x2 || M || y2). The output is C1 (64) || C3 (32) || C2, e.g. 101 bytes for a
        // 5-byte message.
        Bytes h(s.begin(), s.begin() + kField);
        h.insert(h.end(), msg.begin(), msg.end());
        h.insert(h.end(), s.begin() + kField, s.end());
        Bytes out = c1;
        const Bytes c3 = digest("SM3", h);
        out.insert(out.end(), c3.begin(), c3.end());
        for (std::size_t i = 0; i < msg.size(); ++i) out.push_back(msg[i] ^ t[i]);
        return out;
    }
    return {};
}

bool Sm2Key::decrypt(const Bytes& cipher, Bytes& msg) const
{
    Group g;
    // Needs at least 97 bytes: 64 for C1, 32 for C3, and one or more for C2.
    if (!hasPrivate_ || cipher.size() <= 3 * kField) return false;
    PointPtr c1 = pointOf(g, Bytes(cipher.begin(), cipher.begin() + 2 * kField));
    if (!c1) return false;
    BnPtr d = bn(privateScalar());
    // d*C1 equals the sender's k*PB, so the same KDF stream undoes the XOR.
    const Bytes s = multiply(g, d.get(), c1.get());
    if (s.empty()) return false;
    const Bytes c3(cipher.begin() + 2 * kField, cipher.begin() + 3 * kField);
    const Bytes c2(cipher.begin() + 3 * kField, cipher.end());
    const Bytes t = kdf(s, c2.size());
    Bytes m(c2.size());
    for (std::size_t i = 0; i < c2.size(); ++i) m[i] = c2[i] ^ t[i];
    Bytes h(s.begin(), s.begin() + kField);
    h.insert(h.end(), m.begin(), m.end());
    h.insert(h.end(), s.begin() + kField, s.end());
    // msg is written only after C3 matches; a wrong key or changed ciphertext leaves it untouched.
    if (digest("SM3", h) != c3) return false;
    msg = m;
    return true;
}

Bytes digest(const char* name, const Bytes& data)
{
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const bool ok = md && EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) == 1;
    EVP_MD_free(md);
    return ok ? Bytes(out, out + len) : Bytes();
}

Bytes sm2Z(const Bytes& id, const Bytes& publicXY)
{
    Group g;
    BnPtr a(BN_new(), BN_clear_free), b(BN_new(), BN_clear_free), p(BN_new(), BN_clear_free);
    // id is capped at 0x1FFF bytes so its bit length fits ENTL's two bytes: 0x1FFF * 8 = 0xFFF8.
    if (publicXY.size() != 2 * kField || id.size() > 0x1FFF ||
        EC_GROUP_get_curve(g.g, p.get(), a.get(), b.get(), g.ctx) != 1) {
        return {};
    }
    const std::size_t bits = id.size() * 8;
    // ENTL is the bit length, big-endian: a 16-byte id gives 0x00 0x80.
    Bytes in = {static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    in.insert(in.end(), id.begin(), id.end());
    // a, b and xG || yG come from the curve, 32 bytes per value, followed by the given public key.
    for (const Bytes& part : {fixed(a.get()), fixed(b.get()),
                              xyOf(g, EC_GROUP_get0_generator(g.g)), publicXY}) {
        in.insert(in.end(), part.begin(), part.end());
    }
    return digest("SM3", in);
}

bool blockCipher(const char* name, const Bytes& key, const Bytes& iv, const Bytes& data,
                 bool encrypt, Bytes& out)
{
    EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!c) return false;
    // Sizes are checked against the cipher's own. ECB modes report IV length 0, so iv must be
    // empty there, and it is then passed as null.
    const bool shapeOk =
        key.size() == static_cast<std::size_t>(EVP_CIPHER_get_key_length(c)) &&
        iv.size() == static_cast<std::size_t>(EVP_CIPHER_get_iv_length(c)) &&
        data.size() % static_cast<std::size_t>(EVP_CIPHER_get_block_size(c)) == 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Leaves room beyond the input for update and final, then trims to n1 + n2. With padding off,
    // aligned data gives the same length back, and out changes only on success.
    Bytes buf(data.size() + 32);
    int n1 = 0, n2 = 0;
    const bool ok = shapeOk && ctx &&
                    EVP_CipherInit_ex2(ctx, c, key.data(), iv.empty() ? nullptr : iv.data(),
                                       encrypt ? 1 : 0, nullptr) > 0 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) > 0 &&
                    EVP_CipherUpdate(ctx, buf.data(), &n1, data.data(),
                                     static_cast<int>(data.size())) > 0 &&
                    EVP_CipherFinal_ex(ctx, buf.data() + n1, &n2) > 0;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
    if (!ok) return false;
    buf.resize(static_cast<std::size_t>(n1 + n2));
    out = buf;
    return true;
}

}  // namespace tokemu
