// SPDX-License-Identifier: Apache-2.0
// Card command interface end to end: secret objects loaded under a card PIN
// block, then ECB and CBC ciphers in 240-byte pieces, checked against
// libcrypto over the whole data.
#include "tests/token/card/card_fixture.h"

namespace {

using cardtest::arrayOf;
using cardtest::Bytes;
using cardtest::bytesOf;
using cardtest::CardIf;

// Runs the whole buffer through one libcrypto cipher in a single update and final, so the output
// is the reference for data the card handles in pieces. The 32 spare bytes leave room for both
// writes before the vector shrinks to n1 + n2. An empty IV is passed as null, which is how the ECB
// checks call it.
Bytes ossl(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, const Bytes& in, bool enc)
{
    Bytes out(in.size() + 32);
    int n1 = 0, n2 = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc ? 1 : 0);
    // Padding is off so the output length equals the input length (480 in, 480 out), matching the
    // card's raw block output.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n1 + n2));
    return out;
}

// Makes deterministic test bytes: byte i is the low eight bits of i * 31 + seed. For example, seed
// 7 gives 07, 26, 45, so each seed yields a different key.
Bytes pattern(std::size_t n, unsigned seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 31 + seed);
    return b;
}

// One row per secret object under test: its id, its card algorithm code, key and IV lengths, and
// the libcrypto ECB and CBC ciphers it is checked against.
struct Secret {
    unsigned char id, alg;
    std::size_t keyLen, ivLen;
    const EVP_CIPHER* (*ecb)();
    const EVP_CIPHER* (*cbc)();
};

// Covers 16-byte keys with 16-byte IVs and a 24-byte key with an 8-byte IV, so the chaining checks
// below run for both block sizes.
const Secret kSecrets[] = {
    {0xA9, 0x23, 16, 16, EVP_sm4_ecb, EVP_sm4_cbc},
    {0xA4, 0x04, 16, 16, EVP_aes_128_ecb, EVP_aes_128_cbc},
    {0xA3, 0x03, 24, 8, EVP_des_ede3_ecb, EVP_des_ede3_cbc},
};

class CardSymm : public CardIf {
protected:
    void SetUp() override
    {
        // The card is opened before every test, so each test starts with a connected handle.
        CardIf::SetUp();
        ASSERT_TRUE(open());
    }
};

TEST_F(CardSymm, SecretValueIsLoadedUnderACardPinBlock)
{
    const Bytes key = pattern(16, 7);
    ASSERT_EQ(c_reloadSO(h_, 0xA9, 0x23, arrayOf(key)), 0x9000);
    // Reads the loaded value straight out of the emulated card rather than trusting the command's
    // status.
    card([&](tokemu::Card& c) {
        ASSERT_NE(c.secretValue(0xA9), nullptr);
        EXPECT_EQ(*c.secretValue(0xA9), key);
    });
    // The key bytes must never appear in clear in the recorded traffic.
    EXPECT_FALSE(seenOnBus(key));
    // A mismatched algorithm code and a 15-byte key for a 16-byte algorithm are both refused with
    // 6A80.
    EXPECT_EQ(c_reloadSO(h_, 0xA9, 0x21, arrayOf(key)), 0x6A80) << "the object's algorithm must match";
    EXPECT_EQ(c_reloadSO(h_, 0xA9, 0x23, arrayOf(pattern(15, 1))), 0x6A80);
}

TEST_F(CardSymm, EcbAndCbcMatchLibcryptoAcrossPieces)
{
    for (const Secret& s : kSecrets) {
        SCOPED_TRACE(int(s.id));
        // 480 data bytes are exactly two 240-byte pieces.
        const Bytes key = pattern(s.keyLen, s.id), iv = pattern(s.ivLen, 99), data = pattern(480, 3);
        ASSERT_EQ(c_reloadSO(h_, s.id, s.alg, arrayOf(key)), 0x9000);

        // mark() starts a fresh window for sent(), so the counts below cover only this operation.
        mark();
        ByteArray out, back;
        ASSERT_EQ(c_symm_encrypt(h_, s.id, false, arrayOf(data), ByteArray(), out), 0x9000);
        EXPECT_EQ(bytesOf(out), ossl(s.ecb(), key, {}, data, true));
        // ECB needs one environment command and then one command per piece: 1 + 2 = 3.
        EXPECT_EQ(sent().size(), 3u) << "one environment, two pieces";
        ASSERT_EQ(c_symm_decrypt(h_, s.id, false, out, ByteArray(), back), 0x9000);
        EXPECT_EQ(bytesOf(back), data);

        mark();
        ASSERT_EQ(c_symm_encrypt(h_, s.id, true, arrayOf(data), arrayOf(iv), out), 0x9000);
        const Bytes expected = ossl(s.cbc(), key, iv, data, true);
        EXPECT_EQ(bytesOf(out), expected);
        const auto e = sent();
        ASSERT_EQ(e.size(), 4u) << "environment, piece, environment, piece";
        // The first CBC environment carries the caller's IV after a six-byte header. Its fifth
        // byte is the IV length plus one (17 for 16-byte blocks, 9 for 8-byte blocks) and its
        // sixth byte is the object id.
        Bytes firstIv = {0x80, 0x22, 0x81, 0xB8, static_cast<unsigned char>(s.ivLen + 1), s.id};
        firstIv.insert(firstIv.end(), iv.begin(), iv.end());
        EXPECT_EQ(e[0], firstIv);
        // The second environment must end with the last block of the first piece's ciphertext:
        // expected[224..240) for 16-byte blocks, or expected[232..240) for triple DES.
        EXPECT_EQ(Bytes(e[2].end() - static_cast<long>(s.ivLen), e[2].end()),
                  Bytes(expected.begin() + 240 - static_cast<long>(s.ivLen), expected.begin() + 240))
            << "the second piece chains on the first piece's last block";

        mark();
        ASSERT_EQ(c_symm_decrypt(h_, s.id, true, out, arrayOf(iv), back), 0x9000);
        EXPECT_EQ(bytesOf(back), data);
        const auto d = sent();
        ASSERT_EQ(d.size(), 4u);
        // The decryption's second environment keeps 0xB8 at index 3 but carries 0x41 at index 2,
        // where the encryption header carries 0x81.
        EXPECT_EQ(d[2][3], 0xB8);
        EXPECT_EQ(d[2][2], 0x41);
    }
}

TEST_F(CardSymm, OddCases)
{
    const Bytes key = pattern(16, 5);
    ByteArray out;
    // Ciphering before any key is loaded returns 6985.
    EXPECT_EQ(c_symm_encrypt(h_, 0xA9, false, ByteArray(0x01, 16), ByteArray(), out), 0x6985)
        << "no key loaded";
    ASSERT_EQ(c_reloadSO(h_, 0xA9, 0x23, arrayOf(key)), 0x9000);
    mark();
    // CBC with an empty IV is refused on the host with the library's own error, and no command
    // reaches the card.
    EXPECT_EQ(c_symm_encrypt(h_, 0xA9, true, ByteArray(0x01, 16), ByteArray(), out), tok::ERROR_SO_PARAM);
    EXPECT_TRUE(sent().empty());
    // Fifteen bytes is not a whole block, so the call returns 6700.
    EXPECT_EQ(c_symm_encrypt(h_, 0xA9, false, ByteArray(0x01, 15), ByteArray(), out), 0x6700);
    // Empty data succeeds and yields empty output.
    EXPECT_EQ(c_symm_encrypt(h_, 0xA9, false, ByteArray(), ByteArray(), out), 0x9000);
    EXPECT_TRUE(out.isEmpty());
}

}  // namespace
