// SPDX-License-Identifier: Apache-2.0
// Routines the pop-up program carries without using them: published
// vectors (RFC 3174 SHA-1, RFC 4648 Base64) and agreement with the
// utility layer (SM3, the channel cipher).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "prompt/core/spare_routines.h"
#include "prompt/core/prompt_channel.h"
#include "utility/bytes/ByteArrayBuffer.h"
#include "utility/crypto/facade/crypto_facade.h"

namespace {

using namespace tokprompt;

// byte2String writes the hex text into a 129-char buffer, room for 64 bytes at two characters each
// plus a terminator; callers pass 20 or 32 bytes.
std::string hex(const unsigned char* d, int n)
{
    char text[129];
    byte2String(d, n, text);
    return text;
}

// The inputs include the empty string and 64 'a's, exactly one block, so both boundary cases of
// the padding are exercised; the digests are compared as uppercase hex.
TEST(SpareRoutines, Sha1Vectors)
{
    const struct {
        std::string in;
        const char* digest;
    } cases[] = {
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {std::string(64, 'a'), "0098BA824B5C16427BD7A1122A5A442A25EC644D"},
    };
    for (const auto& c : cases) {
        unsigned char d[20];
        SHA1(reinterpret_cast<const unsigned char*>(c.in.data()), static_cast<unsigned>(c.in.size()), d);
        EXPECT_EQ(hex(d, 20), c.digest) << c.in;
    }
}

// Passing -1 as the length makes each routine measure the string itself, as the empty case shows
// by returning 0. The encode result is the text length and the decode result is the byte count;
// back is zero-filled so the decoded bytes read as a C string.
TEST(SpareRoutines, Base64Vectors)
{
    const struct {
        const char* plain;
        const char* text;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        char text[16];
        EXPECT_EQ(base64_encode(reinterpret_cast<const unsigned char*>(c.plain), -1, text),
                  static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(text, c.text);
        unsigned char back[16] = {};
        EXPECT_EQ(base64_decode(c.text, -1, back), static_cast<int>(std::strlen(c.plain)));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back)), c.plain);
    }
    unsigned char out[16];
    // Spaces, CR, LF and a tab are skipped while decoding, so the eight Base64 characters still
    // give 6 bytes, while a '*' makes the whole decode fail with -1.
    EXPECT_EQ(base64_decode(" Zm9v\r\nYmFy\t", -1, out), 6);
    EXPECT_EQ(base64_decode("Zm9v*mFy", -1, out), -1);
}

TEST(SpareRoutines, DigestCipherAndProbesAgreeWithTheUtilityLayer)
{
    const unsigned char data[3] = {'a', 'b', 'c'};
    unsigned char digest[32];
    // SM2_Get returns 0 for data and -1 for a null pointer; its digest must equal CalcSM3 over the
    // 32-byte prefix table followed by the same three bytes.
    ASSERT_EQ(SM2_Get(data, 3, digest), 0);
    EXPECT_EQ(SM2_Get(nullptr, 3, digest), -1);
    ByteArrayBuffer ref(32);
    unsigned char prefix[32] = {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                                0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC};
    ASSERT_EQ(CalcSM3(ref, ByteArray(prefix, 32) + ByteArray(data, 3)), 0);
    EXPECT_EQ(hex(digest, 32), hex(ref.data(), 32));

    unsigned char key[16];
    ASSERT_EQ(GetSM4Key(key), 0);
    unsigned char a[32], b[32];
    int aLen = 0, bLen = 0;
    // Encrypting with the key from GetSM4Key must give the same ciphertext as msg_Encrypt, so both
    // paths use that key.
    ASSERT_EQ(msg_EncryptPin(a, &aLen, key, data, 3), 0);
    ASSERT_EQ(msg_Encrypt(b, &bLen, data, 3), 0);
    EXPECT_EQ(hex(a, aLen), hex(b, bLen));

    // A parsable JSON object gives 0 and broken text gives -1, both with a null third argument;
    // WriteLog only has to run without failing.
    EXPECT_EQ(Transform("{\"FunName\":\"x\"}", -1, nullptr), 0);
    EXPECT_EQ(Transform("{not json", -1, nullptr), -1);
    WriteLog("%s", "nothing");
}

}  // namespace
