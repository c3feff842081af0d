// SPDX-License-Identifier: Apache-2.0
// PIN protection in transit against an outside reference: card PIN blocks
// made by the token library are opened with libcrypto under a key from
// `openssl genrsa`, and PIN transport blocks made with libcrypto are opened
// by the token library with that key as the host PIN key pair.
#include "tests/token/pin/ossl_rsa.h"
#include "token/pin/auxiliary.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using osslref::Bytes;

// text copies a C string's bytes without its terminating zero.
Bytes bytesOf(const ByteArray& a) { return Bytes(a.data(), a.data() + a.length()); }
ByteArray arrayOf(const Bytes& b) { return ByteArray(b.data(), static_cast<unsigned>(b.size())); }
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Every test shares one key pair, used both to make blocks and to open them.
class PinBlocks : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Generated once per suite, since each genrsa call runs the openssl program.
        key_ = osslref::genrsa(1024);
        ASSERT_NE(key_, nullptr);
    }
    static void TearDownTestSuite() { EVP_PKEY_free(key_); }

    void SetUp() override
    {
        // The same key plays the token PIN key and the host PIN key pair.
        const Bytes n = osslref::param(key_, OSSL_PKEY_PARAM_RSA_N, 128);
        // The token PIN key takes the modulus reversed into little-endian order.
        h_._tokenPinKey = arrayOf(osslref::reversed(n));
        // The pair's fields take big-endian values as libcrypto exports them, padded to 128 bytes
        // for n and d and 64 for each CRT part; put copies v.size() bytes, so each field must hold
        // that many.
        PinKeyPair& p = h_._pinKeyPair;
        auto put = [](unsigned char* dst, const Bytes& v) { std::memcpy(dst, v.data(), v.size()); };
        put(p.modulus, n);
        put(p.privateExponent, osslref::param(key_, OSSL_PKEY_PARAM_RSA_D, 128));
        put(p.prime1, osslref::param(key_, OSSL_PKEY_PARAM_RSA_FACTOR1, 64));
        put(p.prime2, osslref::param(key_, OSSL_PKEY_PARAM_RSA_FACTOR2, 64));
        put(p.exponent1, osslref::param(key_, OSSL_PKEY_PARAM_RSA_EXPONENT1, 64));
        put(p.exponent2, osslref::param(key_, OSSL_PKEY_PARAM_RSA_EXPONENT2, 64));
        put(p.coefficient, osslref::param(key_, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, 64));
    }

    // Opens a card PIN block with libcrypto: the filler bytes and M.
    static bool openCardBlock(const ByteArray& block, Bytes& filler, Bytes& m)
    {
        // Reverses the block to big-endian, applies the private exponent and requires 00 02; the
        // first zero after those is the separator, the bytes before it are filler and the rest is
        // M, reversed back.
        if (block.length() != 128) return false;
        const Bytes p = osslref::raw(key_, osslref::reversed(bytesOf(block)), true);
        if (p.size() != 128 || p[0] != 0x00 || p[1] != 0x02) return false;
        const auto sep = std::find(p.begin() + 2, p.end(), 0x00);
        if (sep == p.end()) return false;
        filler.assign(p.begin() + 2, sep);
        m = osslref::reversed(Bytes(sep + 1, p.end()));
        return true;
    }

    // A PIN transport block as the pop-up program makes it, by libcrypto.
    static ByteArray transportBlock(const Bytes& nonce, unsigned char len, const Bytes& pin)
    {
        // M is nonce, length byte, PIN; e.g. 16 + 1 + 6 = 23 bytes leave 128 - 3 - 23 = 102 filler
        // bytes of 0x80.
        Bytes m = nonce;
        m.push_back(len);
        m.insert(m.end(), pin.begin(), pin.end());
        Bytes be = {0x00, 0x02};
        be.insert(be.end(), 128 - 3 - m.size(), 0x80);
        be.push_back(0x00);
        const Bytes rm = osslref::reversed(m);
        be.insert(be.end(), rm.begin(), rm.end());
        // The big-endian block is encrypted with the public key and reversed into the order
        // getPlainPIN reads.
        return arrayOf(osslref::reversed(osslref::raw(key_, be, false)));
    }

    // Freed in TearDownTestSuite.
    static EVP_PKEY* key_;
    DeviceHandle h_;
    const Bytes challenge_ = Bytes(16, 0xC7);
};

EVP_PKEY* PinBlocks::key_ = nullptr;

TEST_F(PinBlocks, CardBlockOfEveryModeOpensWithLibcrypto)
{
    const Bytes r = challenge_;
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        int mode;
        bool reloadPin;
        Bytes pin, second, ids, expected;
    };
    // Each expected M begins with the 16-byte challenge; the eleven bytes after it in the two
    // reload cases are taken as given.
    const Case cases[] = {
        {PE_VERIFYPIN, false, text("123456"), {}, {}, cat({r, {6}, text("123456")})},
        {PE_INITDEV, false, text("60917253"), {}, {}, cat({r, {8}, text("60917253")})},
        {PE_CHANGEPIN, false, text("11111111"), text("22222222"), {},
         cat({r, {8}, text("11111111"), {8}, text("22222222")})},
        {PE_RELOADSO, true, {}, text("654321"), {},
         cat({r, {1, 1, 0, 1, 0, 2, 0, 0, 0, 6, 6}, {6}, text("654321")})},
        {PE_RELOADSO, false, {}, Bytes(16, 0x5A), {0xA9, 0x23},
         cat({r, {0xA9, 2, 0, 0, 0x23, 1, 0, 0, 0, 0x0A, 0x0A}, {16}, Bytes(16, 0x5A)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ByteArray block, ids = arrayOf(c.ids);
        ASSERT_EQ(paddingAndEncrypt(h_, arrayOf(c.pin), arrayOf(c.second), arrayOf(r), block,
                                    c.mode, c.reloadPin, ids),
                  0);
        Bytes filler, m;
        ASSERT_TRUE(openCardBlock(block, filler, m));
        EXPECT_EQ(m, c.expected);
        // All remaining room is filler: 125 minus the message length, each byte 0x80.
        EXPECT_EQ(filler, Bytes(125 - c.expected.size(), 0x80)) << "constant 0x80 filler";
    }
}

// 16 + 1 + 8 + 1 + 8 = 34 bytes of M leave 128 - 3 - 34 = 91 filler bytes.
TEST_F(PinBlocks, ChangeBlockOfTwoEightBytePinsHas91FillerBytes)
{
    ByteArray block, ids;
    ASSERT_EQ(paddingAndEncrypt(h_, "12345678", "87654321", arrayOf(challenge_), block,
                                PE_CHANGEPIN, false, ids),
              0);
    Bytes filler, m;
    ASSERT_TRUE(openCardBlock(block, filler, m));
    EXPECT_EQ(m.size(), 34u);
    EXPECT_EQ(filler.size(), 91u);
}

TEST_F(PinBlocks, CardBlockRefusesWhatItCannotCarry)
{
    ByteArray block("stale"), ids;
    const ByteArray r = arrayOf(challenge_);
    // Mode 4 is refused, and a refusal clears the block of its stale content.
    EXPECT_EQ(paddingAndEncrypt(h_, "123456", "", r, block, 4, false, ids), -1);
    EXPECT_TRUE(block.isEmpty());
    // A 15-byte challenge is refused.
    EXPECT_EQ(paddingAndEncrypt(h_, "123456", "", r.left(15), block, PE_VERIFYPIN, false, ids), -1);
    // A PIN whose message passes the block's room, and one far beyond it.
    EXPECT_EQ(paddingAndEncrypt(h_, ByteArray(0x31, 100), "", r, block, PE_VERIFYPIN, false, ids), 0);
    // 16 + 1 + 100 = 117 is exactly the 128 - 11 limit, so one byte more fails.
    EXPECT_EQ(paddingAndEncrypt(h_, ByteArray(0x31, 101), "", r, block, PE_VERIFYPIN, false, ids), -1);
    EXPECT_EQ(paddingAndEncrypt(h_, ByteArray(0x31, 300), "", r, block, PE_VERIFYPIN, false, ids), -1);
    EXPECT_EQ(paddingAndEncrypt(h_, "", ByteArray(0x5A, 16), r, block, PE_RELOADSO, false, ids), -1)
        << "a secret object needs its two ids";
    // A default handle carries no token PIN key.
    DeviceHandle noKey;
    EXPECT_EQ(paddingAndEncrypt(noKey, "123456", "", r, block, PE_VERIFYPIN, false, ids), -1);
}

TEST_F(PinBlocks, TransportBlockFromLibcryptoOpens)
{
    const Bytes nonce(16, 0x9E);
    for (const char* pin : {"123456", "1234567", "12345678"}) {
        SCOPED_TRACE(pin);
        UKeyPin p;
        p._encrypted = 1;
        // PINs of 6, 7 and 8 bytes all open to their text.
        p._pin = transportBlock(nonce, static_cast<unsigned char>(std::strlen(pin)), text(pin));
        p._nonce = arrayOf(nonce);
        ByteArray out;
        ASSERT_EQ(getPlainPIN(h_, p, out), 0);
        EXPECT_EQ(out, ByteArray(pin));
    }
}

TEST_F(PinBlocks, TransportBlockIsRefusedUnlessItAnswersThisRequest)
{
    const Bytes nonce(16, 0x9E);
    struct Case {
        const char* what;
        Bytes blockNonce;
        unsigned char len;
        Bytes pin;
    };
    // Of the lengths tried, 5 and 9 bytes are refused, as are a nonce from another request and a
    // length byte that disagrees with the PIN.
    const Case cases[] = {
        {"another request's nonce", Bytes(16, 0x9F), 6, text("123456")},
        {"length byte disagrees", nonce, 7, text("123456")},
        {"5-byte PIN", nonce, 5, text("12345")},
        {"9-byte PIN", nonce, 9, text("123456789")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UKeyPin p;
        p._encrypted = 1;
        p._pin = transportBlock(c.blockNonce, c.len, c.pin);
        p._nonce = arrayOf(nonce);
        ByteArray out("x");
        // A refusal returns -1 and leaves the output empty.
        EXPECT_EQ(getPlainPIN(h_, p, out), -1);
        EXPECT_TRUE(out.isEmpty());
    }
    UKeyPin p;
    p._encrypted = 1;
    // One byte short of the 128-byte block.
    p._pin = transportBlock(nonce, 6, text("123456")).left(127);
    p._nonce = arrayOf(nonce);
    ByteArray out;
    EXPECT_EQ(getPlainPIN(h_, p, out), -1) << "127 bytes";
    p._pin = transportBlock(nonce, 6, text("123456"));
    p._encrypted = 0;
    EXPECT_EQ(getPlainPIN(h_, p, out), -1) << "not marked encrypted";
    p._encrypted = 1;
    DeviceHandle noPair;
    EXPECT_EQ(getPlainPIN(noPair, p, out), -1) << "no host key pair";
    // The same block marked encrypted, opened with h_'s key pair, gives back the PIN.
    EXPECT_EQ(plainPinOf(h_, p, out), 0);
    EXPECT_EQ(out, ByteArray("123456"));
}

}  // namespace
