// SPDX-License-Identifier: Apache-2.0
// The token library's block paddings and piece arithmetic. RSA blocks are
// checked against libcrypto: what we pad, it must accept; what it pads, we
// must open.
#include "tests/token/pin/ossl_rsa.h"
#include "token/pin/Padding.h"
#include "token/pin/auxiliary.h"

#include <gtest/gtest.h>

namespace {

using osslref::Bytes;

// Copies length() bytes in each direction; the RSA blocks from the token library are in
// little-endian order, so these are paired with osslref::reversed to reach libcrypto's big-endian
// order.
Bytes bytesOf(const ByteArray& a) { return Bytes(a.data(), a.data() + a.length()); }
ByteArray arrayOf(const Bytes& b) { return ByteArray(b.data(), static_cast<unsigned>(b.size())); }

TEST(Padding, Pkcs5AddsOneToNBytesAndRemovesOnlyValidPadding)
{
    // Three data bytes in an 8-byte block leave five to fill, so five bytes of value 5 are added.
    EXPECT_EQ(bytesOf(Padding::doPKCS5Padding(ByteArray("abc"), 8)),
              (Bytes{'a', 'b', 'c', 5, 5, 5, 5, 5}));
    // Input already on a boundary gains a whole block of sixteen 0x10 bytes, 16 + 16 = 32.
    EXPECT_EQ(Padding::doPKCS5Padding(ByteArray(0x11, 16), 16).length(), 32u);
    // A block size of zero returns the input unchanged.
    EXPECT_EQ(Padding::doPKCS5Padding(ByteArray("abc"), 0), ByteArray("abc"));

    struct Case {
        Bytes tail;     // last bytes of a 16-byte block (the rest 0x41)
        bool ok;
        unsigned left;  // length after removal
    };
    // Each case is one 16-byte block; a failed removal must leave the length at 16. 0x00 is no
    // valid count, 01 02 claims two bytes whose first is not 2, and 0x11 (17) is longer than the
    // block; sixteen 0x10 bytes strip the whole block to zero.
    for (const Case& c : {Case{{0x01}, true, 15}, Case{{0x00}, false, 16},
                          Case{{0x02, 0x02}, true, 14}, Case{{0x01, 0x02}, false, 16},
                          Case{{0x11}, false, 16}, Case{Bytes(16, 0x10), true, 0}}) {
        Bytes block(16 - c.tail.size(), 0x41);
        block.insert(block.end(), c.tail.begin(), c.tail.end());
        ByteArray data = arrayOf(block);
        EXPECT_EQ(Padding::removePKCS5Padding(data, 16), c.ok);
        EXPECT_EQ(data.length(), c.left);
    }
    // Appending one byte gives a length that is not a multiple of 8, which is refused even though
    // the last byte is a valid pad value of 1.
    ByteArray unaligned("abcdefg\x01");
    unaligned.append(static_cast<unsigned char>(1));
    EXPECT_FALSE(Padding::removePKCS5Padding(unaligned, 8));
}

TEST(Padding, PbocPadsWithA80AndZeros)
{
    // The 0x80 marker follows the data and zeros fill to the boundary: 3 + 1 + 4 = 8.
    ByteArray padded = Padding::doPBOCPadding(ByteArray("abc"), 8);
    EXPECT_EQ(bytesOf(padded), (Bytes{'a', 'b', 'c', 0x80, 0, 0, 0, 0}));
    EXPECT_TRUE(Padding::removePBOCPadding(padded, 8));
    EXPECT_EQ(padded, ByteArray("abc"));
    // Aligned input gains a full block of marker and zeros, 8 to 16.
    ByteArray aligned = Padding::doPBOCPadding(ByteArray(0x41, 8), 8);
    EXPECT_EQ(aligned.length(), 16u);
    // Trailing zero with no 0x80 before it is refused.
    ByteArray noMarker = arrayOf(Bytes{1, 2, 3, 4, 5, 6, 7, 0});
    EXPECT_FALSE(Padding::removePBOCPadding(noMarker, 8));
}

TEST(Padding, PublicKeyBlockIsTakenByLibcrypto)
{
    EVP_PKEY* key = osslref::genrsa(1024);
    ASSERT_NE(key, nullptr);
    ByteArray block;
    // For a 128-byte modulus the message limit is 128 - 11 = 117 (00 02, eight filler bytes, 00),
    // so 118 fails; an empty message and a 16-byte one under a 64-byte modulus are refused too.
    EXPECT_FALSE(Padding::paddingForRsaPubKeyEnc(ByteArray(0x41, 118), 128, block));
    EXPECT_FALSE(Padding::paddingForRsaPubKeyEnc(ByteArray(), 128, block));
    EXPECT_FALSE(Padding::paddingForRsaPubKeyEnc(ByteArray(0x41, 16), 64, block));
    ASSERT_TRUE(Padding::paddingForRsaPubKeyEnc(ByteArray(0x41, 117), 128, block));
    // A 117-byte message leaves exactly eight filler bytes, so in big-endian order the separator
    // must sit at index 10.
    const Bytes be = osslref::reversed(bytesOf(block));
    ASSERT_EQ(be.size(), 128u);
    EXPECT_EQ(be[0], 0x00);
    EXPECT_EQ(be[1], 0x02);
    EXPECT_EQ(std::count(be.begin() + 2, be.begin() + 10, 0), 0) << "8 non-zero filler bytes";
    EXPECT_EQ(be[10], 0x00);

    // Encrypt our block raw, let libcrypto strip PKCS#1 v1.5.
    const ByteArray msg("token payload");
    ASSERT_TRUE(Padding::paddingForRsaPubKeyEnc(msg, 128, block));
    // Our block goes through libcrypto's raw public operation; libcrypto's own PKCS#1 decryption
    // must then strip it back to the message.
    const Bytes c = osslref::raw(key, osslref::reversed(bytesOf(block)), false);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    Bytes out(128);
    std::size_t outLen = out.size();
    ASSERT_TRUE(ctx && EVP_PKEY_decrypt_init(ctx) > 0 &&
                EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
                EVP_PKEY_decrypt(ctx, out.data(), &outLen, c.data(), c.size()) > 0);
    EVP_PKEY_CTX_free(ctx);
    out.resize(outLen);
    EXPECT_EQ(out, bytesOf(msg));
    EVP_PKEY_free(key);
}

TEST(Padding, DecryptedBlockNeedsTypeTwoEightFillerBytesAndASeparator)
{
    // Builds a big-endian block of 00, type, filler 0x5A bytes, an optional 00 separator and 0x33
    // up to 128 bytes, then reverses it into the library's order.
    auto block = [](unsigned filler, bool separator, unsigned char type) {
        Bytes be = {0x00, type};
        be.insert(be.end(), filler, 0x5A);
        if (separator) be.push_back(0x00);
        be.resize(128, 0x33);
        return arrayOf(osslref::reversed(be));
    };
    struct Case {
        unsigned filler;
        bool separator;
        unsigned char type;
        bool ok;
    };
    // Seven filler bytes are too few; 125 filler plus three header bytes fill all 128, leaving an
    // empty message; 126 filler leave no room for a separator; type 1 is refused.
    for (const Case& c : {Case{8, true, 2, true}, Case{7, true, 2, false}, Case{125, true, 2, true},
                          Case{126, false, 2, false}, Case{8, true, 1, false}}) {
        SCOPED_TRACE(c.filler);
        ByteArray out("untouched");
        ByteArray in = block(c.filler, c.separator, c.type);
        EXPECT_EQ(Padding::removePaddingForRsaPrvKeyDec(in, 128, out), c.ok);
        // On success the output is 128 - 3 - filler bytes; on failure it keeps its nine-byte
        // "untouched" content.
        EXPECT_EQ(out.length(), c.ok ? 128u - 3 - c.filler : 9u);
    }
    // The block may be its own output, as the device layer calls it.
    ByteArray self = block(8, true, 2);
    // Input and output are the same object; 8 filler bytes leave 117 bytes of 0x33.
    ASSERT_TRUE(Padding::removePaddingForRsaPrvKeyDec(self, 128, self));
    EXPECT_EQ(self, ByteArray(0x33, 117));
    // A block one byte short of the modulus length is refused.
    ByteArray shortBlock(0x01, 127);
    EXPECT_FALSE(Padding::removePaddingForRsaPrvKeyDec(shortBlock, 128, self));
}

TEST(Padding, SignatureBlockVerifiesWithLibcrypto)
{
    EVP_PKEY* key = osslref::genrsa(1024);
    ASSERT_NE(key, nullptr);
    struct Case {
        int hashType;
        const EVP_MD* md;
        unsigned len;
    };
    // Each hash type is paired with the digest libcrypto checks it under; our block is signed with
    // the raw private operation and must verify as PKCS#1 v1.5.
    for (const Case& c : {Case{48, EVP_md5(), 16}, Case{49, EVP_sha1(), 20},
                          Case{50, EVP_sha256(), 32}, Case{51, EVP_sha384(), 48},
                          Case{52, EVP_sha512(), 64}}) {
        SCOPED_TRACE(c.hashType);
        const ByteArray digest(0x3C, c.len);
        ByteArray block;
        ASSERT_TRUE(Padding::paddingForRsaSignature(digest, c.hashType, 128, block));
        const Bytes sig = osslref::raw(key, osslref::reversed(bytesOf(block)), true);
        EXPECT_TRUE(osslref::verifyPkcs1(key, c.md, bytesOf(digest), sig));
        // A digest one byte longer than its hash's length is refused.
        EXPECT_FALSE(Padding::paddingForRsaSignature(ByteArray(0x3C, c.len + 1), c.hashType, 128, block));
    }
    ByteArray block;
    // Type 55 takes 36 bytes into a 256-byte block, while type 54 refuses a 32-byte digest under
    // 128.
    EXPECT_TRUE(Padding::paddingForRsaSignature(ByteArray(0x3C, 36), 55, 256, block));
    EXPECT_EQ(block.length(), 256u);
    EXPECT_FALSE(Padding::paddingForRsaSignature(ByteArray(0x3C, 32), 54, 128, block));
    EVP_PKEY_free(key);
}

TEST(Pieces, CountWholePiecesAndARest)
{
    struct Case {
        int n, count, rest;
    };
    // 400 gives the same two pieces as 392 plus a rest of 8; 100 and 0 give zero for both.
    for (const Case& c : {Case{392, 2, 0}, Case{400, 2, 8}, Case{100, 0, 0}, Case{0, 0, 0}}) {
        int count = -1, rest = -1;
        randomBlock(c.n, count, rest);
        EXPECT_EQ(count, c.count) << c.n;
        EXPECT_EQ(rest, c.rest) << c.n;
    }
    int count = -1, rest = -1;
    // 300 bytes give one whole piece and a rest of 44.
    writeFileBlock(300, count, rest);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(rest, 44);
    count = rest = 0;
    // Empty data gives no pieces and no rest; 480 bytes give two whole pieces.
    dataBlock(ByteArray(), count, rest);
    EXPECT_EQ(count + rest, 0);
    dataBlock(ByteArray(0x01, 480), count, rest);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(rest, 0);

    std::vector<ByteArray> list;
    // 1000 bytes with argument 103 split into 950 and 50.
    EXPECT_TRUE(tradeDataBlock(ByteArray(0x01, 1000), list, 103));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].length(), 950u);
    EXPECT_EQ(list[1].length(), 50u);
    // With 102 the same data splits into four pieces, the last 232 bytes.
    EXPECT_TRUE(tradeDataBlock(ByteArray(0x01, 1000), list, 102));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[3].length(), 232u);
    // The list held four entries before this call and ends empty, so the call replaces its
    // contents.
    EXPECT_TRUE(tradeDataBlock(ByteArray(), list, 0));
    EXPECT_TRUE(list.empty());
}

}  // namespace
