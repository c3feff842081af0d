// SPDX-License-Identifier: Apache-2.0
// Test support: the card command interface against one emulated token at
// /dev/sg0, the inner APDUs it sent, and libcrypto references for the keys
// the card reports (RSA moduli least significant byte first, SM2 X || Y).
#pragma once

#include "sim/card/Apdu.h"
#include "sim/fixture/EmuTest.h"
#include "tests/token/pin/ossl_rsa.h"
#include "tok_settings.h"
#include "token/card/c_card.h"

#include <openssl/ec.h>
#include <openssl/param_build.h>

#include <cstring>
#include <string>

namespace cardtest {

using tokemu::Bytes;

inline Bytes bytesOf(const ByteArray& a) { return Bytes(a.data(), a.data() + a.length()); }
inline ByteArray arrayOf(const Bytes& b) { return ByteArray(b.data(), static_cast<unsigned>(b.size())); }
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline UKeyPin plainPin(const char* pin)
{
    UKeyPin p;
    p = ByteArray(pin);
    return p;
}

class CardIf : public tokemu::EmuTest {
protected:
    /// Plugs a token and connects; true when the channel is up.
    bool open(const tokemu::CardOptions& card = {})
    {
        if (plugToken(0, card) != 0) return false;
        DeviceDescription d;
        d._path = "/dev/sg0";
        d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
        return c_connectDevice(d, h_);
    }
    void TearDown() override
    {
        if (h_._hTransport) c_disconnectDevice(h_);
        if (bus_ && bus_->count() > 0) {
            EXPECT_TRUE(bus().violations(0).empty());
        }
        EmuTest::TearDown();
    }
    /// Forgets the card's APDU log; sent() then lists what follows.
    void mark()
    {
        bus().withCard(0, [](tokemu::Card& c) { c.clearLog(); });
    }
    /// The inner commands sent since mark(), in order.
    std::vector<Bytes> sent()
    {
        std::vector<Bytes> out;
        for (const tokemu::ApduLogEntry& e : bus().apduLog(0)) out.push_back(e.wrapped ? e.inner : e.outer);
        return out;
    }
    /// True when the bytes appear anywhere in what crossed the bus, inner or outer.
    bool seenOnBus(const Bytes& needle)
    {
        auto has = [&](const Bytes& hay) {
            return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
        };
        for (const tokemu::ApduLogEntry& e : bus().apduLog(0)) {
            if (has(e.outer) || has(e.inner) || has(e.outerAnswer) || has(e.innerAnswer)) return true;
        }
        return false;
    }
    template <typename Fn>
    void card(Fn fn)
    {
        bus().withCard(0, fn);
    }
    /// Polls the button result until the card stops answering 6F00.
    int pollButton(ByteArray& out)
    {
        int sw = tok::SW_WAIT_BUTTON;
        for (int i = 0; i < 20 && sw == tok::SW_WAIT_BUTTON; ++i) sw = c_getUserOperator(h_, out);
        return sw;
    }
    int verifyUser(const char* pin = tok::settings::kDefaultUserPin)
    {
        return c_verifyPin(h_, PIN_TYPE_USER, plainPin(pin));
    }

    DeviceHandle h_;
};

/// An RSA public key from the card's answer: n little-endian || 00 01 00 01.
inline EVP_PKEY* rsaPublic(const ByteArray& answer)
{
    if (answer.length() != 132 && answer.length() != 260) return nullptr;
    const Bytes n = osslref::reversed(bytesOf(answer.left(answer.length() - 4)));
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    BIGNUM* bn = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
    BIGNUM* be = BN_new();
    BN_set_word(be, 65537);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata_init(ctx) <= 0 || EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) <= 0) {
        key = nullptr;
    }
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(bn);
    BN_free(be);
    return key;
}

/// SM2 signature check of a message with the default user id, by libcrypto.
inline bool sm2VerifyMessage(const Bytes& xy, const Bytes& msg, const Bytes& rs)
{
    Bytes pub = {0x04};
    pub.insert(pub.end(), xy.begin(), xy.end());
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    EVP_PKEY* key = nullptr;
    bool ok = rs.size() == 64 && EVP_PKEY_fromdata_init(kctx) > 0 &&
              EVP_PKEY_fromdata(kctx, &key, EVP_PKEY_PUBLIC_KEY, params) > 0;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    if (rs.size() == 64) {
        ECDSA_SIG_set0(sig, BN_bin2bn(rs.data(), 32, nullptr), BN_bin2bn(rs.data() + 32, 32, nullptr));
    }
    unsigned char* der = nullptr;
    const int derLen = ok ? i2d_ECDSA_SIG(sig, &der) : 0;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    ok = ok && derLen > 0 && EVP_DigestVerifyInit_ex(md, &pctx, "SM3", nullptr, nullptr, key, nullptr) == 1 &&
         EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16) == 1 &&
         EVP_DigestVerify(md, der, static_cast<std::size_t>(derLen), msg.data(), msg.size()) == 1;
    EVP_MD_CTX_free(md);
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(kctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    return ok;
}

inline Bytes sha256(const Bytes& m)
{
    Bytes out(32);
    unsigned int len = 0;
    EVP_Digest(m.data(), m.size(), out.data(), &len, EVP_sha256(), nullptr);
    return out;
}

inline Bytes sm3(const Bytes& m)
{
    Bytes out(32);
    unsigned int len = 0;
    EVP_Digest(m.data(), m.size(), out.data(), &len, EVP_sm3(), nullptr);
    return out;
}

}  // namespace cardtest
