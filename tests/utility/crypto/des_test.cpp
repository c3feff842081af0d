// SPDX-License-Identifier: Apache-2.0
// DES engine: known answers of the standard, every context mode against
// OpenSSL's EVP ciphers, the two MACs against a composition of EVP calls,
// and the one-call routines' padding and result codes.
#include <gtest/gtest.h>

#include "evp_ref.h"
#include "utility/crypto/des/des.h"

using ref::Bytes;

namespace {

// Single-DES ECB through EVP, the reference for results built from single-DES steps.
Bytes desEcb(const Bytes& key8, const Bytes& in, bool encrypt)
{
    // Single DES as three-key EDE with K1 = K2 = K3 (no legacy provider needed).
    const Bytes k = ref::concat(ref::concat(key8, key8), key8);
    return ref::evpCrypt(EVP_des_ede3_ecb(), k, {}, in, encrypt);
}

// Runs one whole buffer through a context with a null IV when iv is empty; the output is sized to
// the input, so the call must neither pad nor report another length.
Bytes runContext(int mode, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in)
{
    DESContextStr* ctx = DES_CreateContext(key.data(), iv.empty() ? nullptr : iv.data(), mode,
                                           encrypt);
    EXPECT_NE(ctx, nullptr);
    Bytes out(in.size());
    unsigned int outLen = 0;
    const int rc = encrypt ? DES_Encrypt(ctx, out.data(), &outLen, out.size(), in.data(), in.size())
                           : DES_Decrypt(ctx, out.data(), &outLen, out.size(), in.data(), in.size());
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(outLen, in.size());
    DES_DestroyContext(ctx, true);
    return out;
}

}  // namespace

TEST(Des, KnownAnswers)
{
    struct Kat { const char *key, *plain, *cipher; };
    const Kat kats[] = {
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},  // variable plaintext
        {"0101010101010101", "0000000000000001", "166b40b44aba4bd6"},
        {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},  // variable key
    };
    for (const Kat& k : kats) {
        unsigned int enc[32], dec[32];
        const Bytes key = ref::hex(k.key), plain = ref::hex(k.plain), cipher = ref::hex(k.cipher);
        // Encryption and decryption use separate schedules built from the same key.
        DES_MakeSchedule(enc, key.data(), DES_DIR_ENCRYPT);
        DES_MakeSchedule(dec, key.data(), DES_DIR_DECRYPT);
        Bytes out(8);
        DES_Do1Block(enc, plain.data(), out.data());
        EXPECT_EQ(out, cipher) << k.key << " " << k.plain;
        DES_Do1Block(dec, out.data(), out.data());  // in place
        EXPECT_EQ(out, plain);
    }
}

TEST(Des, ContextModesMatchOpenSsl)
{
    // The single-DES and two-key EVP references below depend on loadLegacy succeeding.
    ASSERT_TRUE(ref::loadLegacy());
    const Bytes key = ref::randomBytes(24), iv = ref::randomBytes(8), data = ref::randomBytes(64);
    const Bytes k1(key.begin(), key.begin() + 8);
    const Bytes k2key(key.begin(), key.begin() + 16);
    struct Case { int mode; const EVP_CIPHER* cipher; Bytes key; bool cbc; };
    // Modes 0 to 5 are single, three-key and two-key DES, each in ECB then CBC; the context always
    // gets the full 24-byte key and the mode decides how much of it is used, matching the 8-, 24-
    // and 16-byte reference keys.
    const Case cases[] = {
        {0, EVP_des_ecb(), k1, false},           {1, EVP_des_cbc(), k1, true},
        {2, EVP_des_ede3_ecb(), key, false},     {3, EVP_des_ede3_cbc(), key, true},
        {4, EVP_des_ede_ecb(), k2key, false},    {5, EVP_des_ede_cbc(), k2key, true},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.cipher, nullptr) << c.mode;
        const Bytes useIv = c.cbc ? iv : Bytes{};
        // 64 random bytes are 8 whole blocks, so no padding enters the comparison.
        const Bytes want = ref::evpCrypt(c.cipher, c.key, useIv, data, true);
        const Bytes got = runContext(c.mode, true, key, useIv, data);
        EXPECT_EQ(got, want) << "mode " << c.mode;
        // Decrypting our ciphertext in the same mode must restore the plain data.
        EXPECT_EQ(runContext(c.mode, false, key, useIv, got), data) << "mode " << c.mode;
    }
}

TEST(Des, CbcChainCarriesAcrossCalls)
{
    const Bytes key = ref::randomBytes(24), iv = ref::randomBytes(8), data = ref::randomBytes(32);
    DESContextStr* ctx = DES_CreateContext(key.data(), iv.data(), 3, true);
    ASSERT_NE(ctx, nullptr);
    Bytes out(32);
    // outLen may be null; the context keeps the chaining value between calls, so two 16-byte calls
    // equal one 32-byte CBC pass.
    ASSERT_EQ(DES_Encrypt(ctx, out.data(), nullptr, 16, data.data(), 16), 0);
    ASSERT_EQ(DES_Encrypt(ctx, out.data() + 16, nullptr, 16, data.data() + 16, 16), 0);
    DES_DestroyContext(ctx, false);
    EXPECT_EQ(out, ref::evpCrypt(EVP_des_ede3_cbc(), key, iv, data, true));
}

TEST(Des, MacsMatchEvpComposition)
{
    const Bytes key = ref::randomBytes(16), iv = ref::randomBytes(8), data = ref::randomBytes(24);
    const Bytes k1(key.begin(), key.begin() + 8), k2(key.begin() + 8, key.end());
    const Bytes k111 = ref::concat(ref::concat(k1, k1), k1);
    // With all three keys equal to K1 this is single-DES CBC, and its last block is the plain
    // CBC-MAC.
    const Bytes cbc = ref::evpCrypt(EVP_des_ede3_cbc(), k111, iv, data, true);
    const Bytes last(cbc.end() - 8, cbc.end());
    for (int mode : {6, 7}) {
        // Modes 6 and 7 must give that last block in the first 8 bytes of output sized to the 24
        // input bytes.
        const Bytes mac = runContext(mode, true, key, iv, data);
        EXPECT_EQ(Bytes(mac.begin(), mac.begin() + 8), last);
    }
    // The retail MAC takes the CBC-MAC, decrypts it with K2 and encrypts again with K1.
    const Bytes retail = desEcb(k1, desEcb(k2, last, false), true);
    for (int mode : {8, 9}) {
        const Bytes mac = runContext(mode, true, key, iv, data);
        EXPECT_EQ(Bytes(mac.begin(), mac.begin() + 8), retail);
    }

    // Cal3DES op 5: retail MAC with a zero IV over 16 bytes.
    const Bytes zero(8), sixteen = ref::randomBytes(16);
    const Bytes c2 = ref::evpCrypt(EVP_des_ede3_cbc(), k111, zero, sixteen, true);
    Bytes in = sixteen, out(16);
    // Op 5 writes the MAC into the first 8 bytes of out.
    ASSERT_EQ(Cal3DES(in.data(), out.data(), 5, 16, k1.data(), k2.data(), zero.data()), 0);
    const Bytes want = desEcb(k1, desEcb(k2, Bytes(c2.end() - 8, c2.end()), false), true);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), want);
}

TEST(Des, OneCallRoutines)
{
    const Bytes k1 = ref::randomBytes(8), k2 = ref::randomBytes(8), iv = ref::randomBytes(8);
    const Bytes block = ref::randomBytes(8);
    Bytes in = block, enc(8), dec(8);
    // EDE with equal halves collapses to single DES.
    ASSERT_EQ(Cal3DES(in.data(), enc.data(), 1, 8, k1.data(), k1.data(), nullptr), 0);
    EXPECT_EQ(enc, desEcb(k1, block, true));
    // CalDES op 1 with K1 must give the same block as Cal3DES op 1 with K1 twice.
    ASSERT_EQ(CalDES(in.data(), dec.data(), 1, 8, k1.data(), nullptr), 0);
    EXPECT_EQ(dec, enc);
    // One PIN character per block: encrypt, then decrypt back.
    ASSERT_EQ(Cal3DES(in.data(), enc.data(), 1, 8, k1.data(), k2.data(), nullptr), 0);
    // Op 2 with the same two keys decrypts op 1's output back to the block.
    ASSERT_EQ(Cal3DES(enc.data(), dec.data(), 2, 8, k1.data(), k2.data(), nullptr), 0);
    EXPECT_EQ(dec, block);

    // A partial block is padded in place (0x80 then zeros) before CBC.
    Bytes five = {1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE}, out(8, 0);
    ASSERT_EQ(Cal3DES(five.data(), out.data(), 3, 5, k1.data(), k2.data(), iv.data()), 0);
    // The five data bytes are followed by 0x80 and two zeros, overwriting the EE bytes in the
    // input buffer.
    EXPECT_EQ(five, (Bytes{1, 2, 3, 4, 5, 0x80, 0, 0}));
    const Bytes k2key = ref::concat(k1, k2);
    // Op 3 is two-key EDE CBC with key K1 then K2, as the reference shows.
    EXPECT_EQ(out, ref::evpCrypt(EVP_des_ede_cbc(), k2key, iv, five, true));
    Bytes round(8);
    ASSERT_EQ(Cal3DES(out.data(), round.data(), 4, 8, k1.data(), k2.data(), iv.data()), 0);
    // Op 4 decrypts but keeps the padding: the result is the padded block, not the 5 data bytes.
    EXPECT_EQ(round, five);

    // Result codes: decrypting a partial block touches nothing; bad ops and lengths.
    Bytes partial = {9, 9, 9, 9, 9, 0xEE, 0xEE, 0xEE}, untouched(8, 0x77);
    // A 5-byte length is not a whole block, so the decrypt ops 2 and 4 return -3.
    EXPECT_EQ(Cal3DES(partial.data(), untouched.data(), 4, 5, k1.data(), k2.data(), iv.data()), -3);
    EXPECT_EQ(Cal3DES(partial.data(), untouched.data(), 2, 5, k1.data(), k2.data(), nullptr), -3);
    EXPECT_EQ(partial, (Bytes{9, 9, 9, 9, 9, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(untouched, Bytes(8, 0x77));
    // -2 covers an unknown op (7 or 0 here), a negative length, and a CBC op without an IV.
    EXPECT_EQ(CalDES(partial.data(), untouched.data(), 7, 5, k1.data(), iv.data()), -2);
    EXPECT_EQ(CalDES(partial.data(), untouched.data(), 0, 8, k1.data(), iv.data()), -2);
    EXPECT_EQ(CalDES(partial.data(), untouched.data(), 1, -8, k1.data(), iv.data()), -2);
    EXPECT_EQ(Cal3DES(partial.data(), untouched.data(), 2, -1, k1.data(), k2.data(), nullptr), -2);
    EXPECT_EQ(CalDES(partial.data(), untouched.data(), 3, 8, k1.data(), nullptr), -2);  // no IV
    EXPECT_EQ(untouched, Bytes(8, 0x77));
}

TEST(Des, ContextErrors)
{
    const Bytes key = ref::randomBytes(24), iv(8), data(16);
    Bytes out(16);
    // Modes outside 0 to 9 are refused, as is CBC mode 1 without an IV.
    EXPECT_EQ(DES_CreateContext(key.data(), iv.data(), 10, true), nullptr);
    EXPECT_EQ(DES_CreateContext(key.data(), iv.data(), -1, true), nullptr);
    EXPECT_EQ(DES_CreateContext(key.data(), nullptr, 1, true), nullptr);
    EXPECT_EQ(DES_InitContext(nullptr, key.data(), 24, iv.data(), 0, 1, 0), -1);
    // Mode 2 is ECB and needs no IV; this context is made for decryption only.
    DESContextStr* dec = DES_CreateContext(key.data(), nullptr, 2, false);
    ASSERT_NE(dec, nullptr);
    // Each refusal returns -1: wrong direction, room 8 for 16 bytes, 12 bytes not a multiple of 8,
    // and a null context.
    EXPECT_EQ(DES_Encrypt(dec, out.data(), nullptr, 16, data.data(), 16), -1);  // wrong direction
    EXPECT_EQ(DES_Decrypt(dec, out.data(), nullptr, 8, data.data(), 16), -1);   // no room
    EXPECT_EQ(DES_Decrypt(dec, out.data(), nullptr, 16, data.data(), 12), -1);  // partial block
    EXPECT_EQ(DES_Decrypt(nullptr, out.data(), nullptr, 16, data.data(), 16), -1);
    EXPECT_EQ(DES_Decrypt(dec, out.data(), nullptr, 16, data.data(), 16), 0);
    DES_DestroyContext(dec, true);
    // DES_DestroyContext accepts a null context.
    DES_DestroyContext(nullptr, true);
}

TEST(Des, Padding)
{
    struct Case { int length; int padded; };
    // padding always adds at least one byte, 0x80 then zeros up to the next multiple of 8, so 8
    // grows to 16 and 0 to 8.
    for (const Case& c : {Case{0, 8}, Case{5, 8}, Case{8, 16}, Case{13, 16}}) {
        Bytes buf(24, 0xEE);
        EXPECT_EQ(padding(buf.data(), c.length), c.padded);
        EXPECT_EQ(buf[c.length], 0x80);
        for (int i = c.length + 1; i < c.padded; ++i) EXPECT_EQ(buf[i], 0);
        // The byte at the padded end stays 0xEE, so nothing past the padding is written.
        EXPECT_EQ(buf[c.padded], 0xEE);
    }
    Bytes buf(24, 0xEE);
    // paddingpbocEnc leaves an aligned length of 8 as it is, writing nothing, and pads 3 up to 8.
    EXPECT_EQ(paddingpbocEnc(buf.data(), 8), 8);
    EXPECT_EQ(buf[8], 0xEE);
    EXPECT_EQ(paddingpbocEnc(buf.data(), 3), 8);
    // A negative length or a null buffer returns -1.
    EXPECT_EQ(padding(buf.data(), -1), -1);
    EXPECT_EQ(padding(nullptr, 1), -1);
}
