// SPDX-License-Identifier: Apache-2.0
// The pop-up channel's message cipher against libcrypto's SM4-ECB, whose
// standard padding is the channel's k-bytes-of-k scheme.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "popup_fixture.h"
#include "token/popup/popup_cipher.h"

using popuptest::Bytes;

namespace {

// The documented FIFO key; the setting must still hold it.
const unsigned char kFifoKey[16] = {0x9e, 0x1f, 0x27, 0xa0, 0xc5, 0x8b, 0x64, 0xd2,
                                    0xe0, 0xb9, 0xf3, 0x16, 0x7a, 0xc5, 0x2d, 0x8b};

Bytes referenceSm4Ecb(const Bytes& in, bool encrypt, bool padding)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(in.size() + 16);
    int n1 = 0, n2 = 0;
    EVP_CipherInit_ex(ctx, EVP_sm4_ecb(), nullptr, kFifoKey, nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0);
    EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

}  // namespace

TEST(PopupCipher, KeyIsTheDocumentedFifoKey)
{
    unsigned char key[16];
    ASSERT_EQ(GetSM4Key(key), 0);
    EXPECT_EQ(Bytes(key, key + 16), Bytes(kFifoKey, kFifoKey + 16));
}

TEST(PopupCipher, EncryptsAndDecryptsLikeLibcrypto)
{
    // 10: short request (16 bytes out), 153: PIN request (160), 144: a
    // whole extra block (160), 4095: the largest message.
    const struct { int plain; int cipher; } cases[] = {
        {0, 16}, {1, 16}, {10, 16}, {15, 16}, {16, 32}, {138, 144},
        {144, 160}, {153, 160}, {268, 272}, {4095, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        const Bytes plain = popuptest::randomBytes(static_cast<size_t>(c.plain));
        unsigned char out[4096 + 16];
        int outLen = 0;
        ASSERT_EQ(msg_Encrypt(out, &outLen, plain.data(), c.plain), 0);
        ASSERT_EQ(outLen, c.cipher);
        EXPECT_EQ(Bytes(out, out + outLen), referenceSm4Ecb(plain, true, true));

        const Bytes theirs = referenceSm4Ecb(plain, true, true);
        unsigned char back[4096];
        int backLen = -1;
        ASSERT_EQ(msg_Decrypt(theirs.data(), static_cast<int>(theirs.size()), back, &backLen), 0);
        EXPECT_EQ(Bytes(back, back + backLen), plain);
    }
}

TEST(PopupCipher, RefusesMalformedMessages)
{
    unsigned char out[64];
    int outLen = 7;
    const Bytes any = popuptest::randomBytes(32);
    EXPECT_EQ(msg_Decrypt(any.data(), 0, out, &outLen), -1);
    EXPECT_EQ(msg_Decrypt(any.data(), 17, out, &outLen), -1);
    EXPECT_EQ(outLen, 0);

    // Last plain byte 0 or above 16: no valid pad count.
    for (unsigned char last : {0x00, 0x11, 0xFF}) {
        Bytes plain(16, 0x41);
        plain[15] = last;
        const Bytes cipher = referenceSm4Ecb(plain, true, false);
        EXPECT_EQ(msg_Decrypt(cipher.data(), 16, out, &outLen), -1) << int(last);
    }
    // Only the last byte counts: other pad bytes are not examined.
    Bytes loose(16, 0x41);
    loose[15] = 0x03;
    const Bytes cipher = referenceSm4Ecb(loose, true, false);
    ASSERT_EQ(msg_Decrypt(cipher.data(), 16, out, &outLen), 0);
    EXPECT_EQ(outLen, 13);

    unsigned char big[4096 + 32] = {};
    EXPECT_EQ(msg_Encrypt(big, &outLen, big, 4096), -1);
    EXPECT_EQ(msg_Encrypt(big, &outLen, big, -1), -1);
}
