// SPDX-License-Identifier: Apache-2.0
// PKCS#1 block padding: blocks built here parsed by OpenSSL's PKCS#1 checks
// (after reversal to big-endian), OpenSSL's type-1 blocks accepted here,
// and the refusal rules (data that does not fit, short or malformed blocks).
#define OPENSSL_SUPPRESS_DEPRECATED  // the raw PKCS#1 padding helpers
#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include "ossl_ref.h"
#include "utility/crypto/padding/tk_padding.h"

using ref::Bytes;

// The data sits at the low end of the buffer, which is the little-endian form. Reversed, the block
// reads 00 02, then 109 filler bytes, then 00, then 16 data bytes (2+109+1+16=128).
TEST(Padding, Type2BlockParsedByOpenSsl)
{
    const Bytes data = ref::randomBytes(16);
    // Filling with 0xEE shows that every byte past the data gets overwritten.
    Bytes buf(128, 0xEE);
    std::copy(data.begin(), data.end(), buf.begin());
    ASSERT_EQ(Tk_AddPadding(buf.data(), 16, 128, PAD_PKCS1_TYPE2, nullptr, 0), 0);
    const Bytes be = ref::reversed(buf);
    EXPECT_EQ(be[0], 0x00);
    EXPECT_EQ(be[1], 0x02);
    // The filler is the constant 0x80, not random; OpenSSL's type-2 check only needs it to be
    // non-zero.
    EXPECT_EQ(Bytes(be.begin() + 2, be.begin() + 111), Bytes(109, 0x80));  // constant filler
    EXPECT_EQ(be[111], 0x00);
    Bytes to(128);
    // OpenSSL is given the big-endian form and should return the 16 data bytes.
    const int n = RSA_padding_check_PKCS1_type_2(to.data(), 128, be.data(), 128, 128);
    ASSERT_EQ(n, 16);
    EXPECT_EQ(Bytes(to.begin(), to.begin() + 16), data);

    std::int16_t outLen = 0;
    // DelPadding works on the little-endian buffer, moves the data to the start and reports its
    // length.
    ASSERT_EQ(Tk_DelPadding(buf.data(), 128, &outLen, PAD_PKCS1_TYPE2), 0);
    EXPECT_EQ(outLen, 16);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 16), data);
}

// OpenSSL's type-1 block over prefix plus digest must equal Tk_AddPadding given only the digest,
// so each mode adds its own prefix. TYPE1 pads raw bytes with no prefix.
TEST(Padding, DigestInfoBlocksMatchOpenSsl)
{
    struct Case { std::int16_t mode; int digestLen; const char* prefix; };
    const Case cases[] = {
        {PAD_PKCS1_SHA1, 20, "3021300906052b0e03021a05000414"},
        {PAD_PKCS1_MD5, 16, "3020300c06082a864886f70d020505000410"},
        {PAD_PKCS1_MD2, 16, "3020300c06082a864886f70d020205000410"},
        {PAD_PKCS1_SHA256, 32, "3031300d060960864801650304020105000420"},
        {PAD_PKCS1_SHA384, 48, "3041300d060960864801650304020205000430"},
        {PAD_PKCS1_SHA512, 64, "3051300d060960864801650304020305000440"},
        {PAD_PKCS1_TYPE1, 40, ""},
    };
    for (const Case& c : cases) {
        const Bytes digest = ref::randomBytes(static_cast<size_t>(c.digestLen));
        // Builds the reference payload by parsing the hex prefix two digits at a time, then
        // appending the digest.
        const Bytes payload = [&] {
            Bytes p;
            for (const char* h = c.prefix; h[0]; h += 2) {
                const char pair[3] = {h[0], h[1], 0};
                p.push_back(static_cast<unsigned char>(strtoul(pair, nullptr, 16)));
            }
            p.insert(p.end(), digest.begin(), digest.end());
            return p;
        }();
        Bytes want(128);
        ASSERT_EQ(RSA_padding_add_PKCS1_type_1(want.data(), 128, payload.data(),
                                               static_cast<int>(payload.size())), 1);
        Bytes buf(128);
        std::copy(digest.begin(), digest.end(), buf.begin());
        ASSERT_EQ(Tk_AddPadding(buf.data(), static_cast<std::int16_t>(c.digestLen), 128, c.mode,
                                nullptr, 0), 0);
        EXPECT_EQ(ref::reversed(buf), want) << std::hex << c.mode;
        std::int16_t outLen = 0;
        ASSERT_EQ(Tk_DelPadding(buf.data(), 128, &outLen, c.mode), 0) << std::hex << c.mode;
        // DelPadding strips the prefix as well and returns just the digest.
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + outLen), digest);
    }
}

// Each row gives the expected fill byte and count. PKCS7 pads to 16: 32 bytes get a full block of
// 0x10, and 20 get 12 bytes of 0x0C. PKCS5 pads to 8: 8 bytes get 8 of 0x08, and 3 get 5 of 0x05.
// Passing a block length of 0 still works.
TEST(Padding, TrailerModes)
{
    struct Case { std::int16_t mode; std::int16_t len; unsigned char value; int count; };
    for (const Case& c : {Case{PAD_PKCS7, 32, 0x10, 16}, Case{PAD_PKCS7, 20, 0x0C, 12},
                          Case{PAD_PKCS5, 8, 0x08, 8}, Case{PAD_PKCS5, 3, 0x05, 5}}) {
        Bytes buf(64, 0xEE);
        for (int i = 0; i < c.len; ++i) buf[i] = static_cast<unsigned char>(i);
        ASSERT_EQ(Tk_AddPadding(buf.data(), c.len, 0, c.mode, nullptr, 0), 0);
        for (int i = 0; i < c.len; ++i) EXPECT_EQ(buf[i], i);  // nothing reversed
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(buf[c.len + i], c.value);
        // The 0xEE after the trailer shows no byte past it was written.
        EXPECT_EQ(buf[c.len + c.count], 0xEE);
    }
}

TEST(Padding, Refusals)
{
    const Bytes original = ref::randomBytes(128);
    struct Add { std::int16_t dataLen, blockLen, mode; };
    const Add adds[] = {
        {118, 128, PAD_PKCS1_TYPE2},  // leaves only seven filler bytes
        {100, 128, PAD_PKCS1_SHA256},
        {0, 10, PAD_PKCS1_TYPE2},     // block too short
        {-1, 128, PAD_PKCS1_TYPE2},
        {16, 128, 0x1234},            // unknown mode
        {-4, 0, PAD_PKCS7},
    };
    for (const Add& a : adds) {
        Bytes buf = original;
        EXPECT_EQ(Tk_AddPadding(buf.data(), a.dataLen, a.blockLen, a.mode, nullptr, 0), -1)
            << a.dataLen << "/" << a.blockLen;
        // Every refused call leaves the buffer byte for byte as it was.
        EXPECT_EQ(buf, original);
    }
    Bytes fits = original;
    EXPECT_EQ(Tk_AddPadding(fits.data(), 117, 128, PAD_PKCS1_TYPE2, nullptr, 0), 0);
    EXPECT_EQ(Tk_AddPadding(nullptr, 1, 128, PAD_PKCS1_TYPE2, nullptr, 0), -1);

    // Malformed blocks (big-endian form; reversed before the call).
    Bytes good(128, 0x80);
    good[0] = 0;
    good[1] = 2;
    good[100] = 0;
    // del reverses to little-endian and checks that a failed call leaves the buffer and the
    // sentinel 77 untouched. It returns the stripped length or -1.
    auto del = [](Bytes be, std::int16_t mode, std::int16_t len) {
        Bytes buf = ref::reversed(be);
        const Bytes before = buf;
        std::int16_t outLen = 77;
        const int rc = Tk_DelPadding(buf.data(), len, &outLen, mode);
        if (rc != 0) {
            EXPECT_EQ(buf, before);
            EXPECT_EQ(outLen, 77);
        }
        return rc == 0 ? outLen : -1;
    };
    EXPECT_EQ(del(good, PAD_PKCS1_TYPE2, 128), 27);
    EXPECT_EQ(del(good, PAD_PKCS1_TYPE1, 128), -1);  // byte 1 is 02
    Bytes bad = good;
    bad[0] = 1;
    EXPECT_EQ(del(bad, PAD_PKCS1_TYPE2, 128), -1);
    bad = good;
    bad[100] = 0x80;  // no separator
    EXPECT_EQ(del(bad, PAD_PKCS1_TYPE2, 128), -1);
    bad = good;
    bad[20] = 0;  // a zero inside the filler cuts the block there
    // A zero at byte 20 ends the filler, so data runs from 21 to 127, which is 107 bytes.
    EXPECT_EQ(del(bad, PAD_PKCS1_TYPE2, 128), 107);
    // This 10-byte block is well formed but has only six filler bytes, and it is refused.
    EXPECT_EQ(del(Bytes{0, 2, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 1}, PAD_PKCS1_TYPE2, 10), -1);
    EXPECT_EQ(del(good, PAD_PKCS5, 128), -1);
    // Type 1 needs at least nine 0xFF bytes; eight are refused.
    Bytes t1(40, 0xAB);
    t1[0] = 0;
    t1[1] = 1;
    // Bytes 2..9 are eight 0xFF with the separator at byte 10; one byte short of nine.
    for (int i = 2; i < 10; ++i) t1[i] = 0xFF;
    t1[10] = 0;
    EXPECT_EQ(del(t1, PAD_PKCS1_TYPE1, 40), -1);
    t1[10] = 0xFF;
    t1[11] = 0;
    // Nine 0xFF bytes and the separator at byte 11 leave 28 data bytes (12..39).
    EXPECT_EQ(del(t1, PAD_PKCS1_TYPE1, 40), 28);
    t1[5] = 0xFE;  // filler must be all 0xFF
    EXPECT_EQ(del(t1, PAD_PKCS1_TYPE1, 40), -1);
    std::int16_t outLen = 0;
    EXPECT_EQ(Tk_DelPadding(nullptr, 128, &outLen, PAD_PKCS1_TYPE2), -1);
}

TEST(Padding, ByteRev)
{
    Bytes b = {1, 2, 3, 4, 5};
    // Tk_ByteRev reverses in place; a length of 0 and a null pointer are both no-ops, leaving b as
    // it was.
    Tk_ByteRev(b.data(), 5);
    EXPECT_EQ(b, (Bytes{5, 4, 3, 2, 1}));
    Tk_ByteRev(b.data(), 0);
    Tk_ByteRev(nullptr, 5);
    EXPECT_EQ(b, (Bytes{5, 4, 3, 2, 1}));
}
