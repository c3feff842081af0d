// SPDX-License-Identifier: Apache-2.0
// TLV records, base64 (checked against libcrypto's encoder and decoder) and
// the hexadecimal text routines.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "asn1_test_support.h"
#include "utility/asn1/StringOp.h"
#include "utility/asn1/TLVStruct.h"
#include "utility/asn1/base64.h"

using asn1test::hex;
using asn1test::toHex;

// The record is a 4-byte little-endian tag, a 4-byte little-endian length, then the value: tag 5
// with no value is 8 bytes, and with value 41 42 it becomes 05000000 02000000 4142, 10 bytes.
TEST(TLVStruct, EncodesAndParses)
{
    TLVStruct r(5);
    EXPECT_EQ(r.getEncodingDataSize(), 8u);
    ASSERT_TRUE(r.setValue(hex("4142")));
    const ByteArray der = r.getEncodingData();
    EXPECT_EQ(toHex(der), "05000000020000004142");
    unsigned char buf[10];
    // Encoding needs room for the whole record, so 9 bytes for a 10-byte record fails.
    EXPECT_FALSE(r.Encoding(buf, 9));
    ASSERT_TRUE(r.Encoding(buf, sizeof buf));
    EXPECT_EQ(std::memcmp(buf, der.data(), sizeof buf), 0);

    TLVStruct back;
    EXPECT_EQ(TLVStruct::parse(der, back), 10u);
    EXPECT_EQ(back.getTag(), 5u);
    EXPECT_EQ(toHex(back.getValue()), "4142");
    // A default-constructed record yields an empty encoding, not an 8-byte header.
    EXPECT_TRUE(TLVStruct().getEncodingData().isEmpty());
    // An empty append is refused, while one byte grows the value to 3 bytes and the record from 10
    // to 11.
    EXPECT_FALSE(back.appendValue(ByteArray()));
    EXPECT_TRUE(back.appendValue(hex("43")));
    EXPECT_EQ(back.getEncodingDataSize(), 11u);
}

TEST(TLVStruct, RefusesRecordsLongerThanTheInput)
{
    TLVStruct out(9);
    // Each input claims more than it holds: no header, a tag alone, length 2 with one value byte,
    // length 0xFFFFFFFF, and length 0xFFFFFFF9, which plus the 8 header bytes wraps to 1 in 32
    // bits.
    for (const char* bad : {"", "05000000", "0500000002000000" "41", "05000000FFFFFFFF41",
                            "05000000F9FFFFFF" "4142434445464748"}) {
        EXPECT_EQ(TLVStruct::parse(hex(bad), out), 0u) << bad;
        // The unchanged tag 9 shows that a refused parse leaves the output record as it was.
        EXPECT_EQ(out.getTag(), 9u) << bad;
    }
}

TEST(TLVStructContainer, ParsesAtMostThirtyRecords)
{
    TLVStructContainer c;
    EXPECT_EQ(c.parseStream(hex("0500000000000000")), 0u);  // 8 bytes or less
    ByteArray stream;
    // Thirty-one records with tags 0 through 30, one more than the container keeps.
    for (unsigned int i = 0; i < 31; ++i) {
        TLVStruct r(i);
        r.setValue(ByteArray(static_cast<unsigned char>(i), i % 3));
        stream.append(r.getEncodingData());
    }
    // Parsing stops at 30 records; getItem counts from zero, so 29 is the last and 30 is refused.
    EXPECT_EQ(c.parseStream(stream), 30u);
    TLVStruct r;
    ASSERT_TRUE(c.getItem(29, r));
    EXPECT_EQ(r.getTag(), 29u);
    EXPECT_FALSE(c.getItem(30, r));
    // A damaged record ends the stream; what came before it stays.
    stream = hex("01000000010000004102000000FF000000");
    // The second record claims length 0xFF but carries no value bytes, so only the first, tag 1
    // with value 41, is counted.
    EXPECT_EQ(c.parseStream(stream), 1u);
}

namespace {

// Encodes into a buffer of room bytes and returns the text, or <fail> when sc_base64_encode
// returns nonzero.
std::string encode(const std::string& in, unsigned int lineLen, unsigned int room = 1024)
{
    std::vector<unsigned char> out(room);
    if (sc_base64_encode(reinterpret_cast<const unsigned char*>(in.data()),
                         static_cast<unsigned int>(in.size()), out.data(), room, lineLen) != 0)
        return "<fail>";
    // The buffer is read as a zero-terminated string, so a successful encode must have written the
    // final zero.
    return reinterpret_cast<const char*>(out.data());
}

}  // namespace

TEST(Base64, EncodesKnownTexts)
{
    EXPECT_EQ(encode("abc", 0), "YWJj");
    EXPECT_EQ(encode("ab", 0), "YWI=");
    EXPECT_EQ(encode("a", 0), "YQ==");
    EXPECT_EQ(encode("", 64), "");
    // With a line length, a newline follows every full line including the last: 6 bytes give two
    // 4-character groups, each ended by a newline.
    EXPECT_EQ(encode("abcdef", 4), "YWJj\nZGVm\n");
    EXPECT_EQ(encode("abcdefg", 9), "YWJjZGVm\nZw==\n");  // 9 rounds down to 8
    // Room for everything but the final zero byte is too little.
    EXPECT_EQ(encode("abc", 0, 4), "<fail>");
    EXPECT_EQ(encode("abc", 0, 5), "YWJj");
    // With line length 4 the output is YWJj, a newline and the zero, 6 bytes, so 5 is too little.
    EXPECT_EQ(encode("abc", 4, 5), "<fail>");
}

TEST(Base64, DecodesAndRefuses)
{
    unsigned char out[16];
    EXPECT_EQ(sc_base64_decode("YWJj", out, sizeof out), 3);
    EXPECT_EQ(std::memcmp(out, "abc", 3), 0);
    // Newlines and carriage returns are skipped, while a space is rejected.
    EXPECT_EQ(sc_base64_decode("YW\nJj\r\n", out, sizeof out), 3);
    EXPECT_EQ(sc_base64_decode("YWI=", out, sizeof out), 2);
    // Missing padding is accepted: three characters carry 18 bits, enough for 2 whole bytes.
    EXPECT_EQ(sc_base64_decode("YWI", out, sizeof out), 2);
    EXPECT_EQ(sc_base64_decode("YQ==", out, sizeof out), 1);
    EXPECT_EQ(sc_base64_decode("", out, sizeof out), 0);
    EXPECT_EQ(sc_base64_decode("YW Jj", out, sizeof out), -1);     // space
    // Five characters leave a final group of one character, only 6 bits, which cannot form a byte.
    EXPECT_EQ(sc_base64_decode("YWJjZ", out, sizeof out), -1);     // final group of one
    EXPECT_EQ(sc_base64_decode("YWJjZ=", out, sizeof out), -1);
    EXPECT_EQ(sc_base64_decode("YWJj\xC3\xA9", out, sizeof out), -1);  // bytes above 0x7F
    EXPECT_EQ(sc_base64_decode("\x80\x81", out, sizeof out), -1);
    EXPECT_EQ(sc_base64_decode("YWJjZGVm", out, 5), -1);           // output full
    // Room is checked against the bytes actually decoded: YWJjZGU= gives 5, so 4 fails and 5
    // succeeds although two groups could hold 6.
    EXPECT_EQ(sc_base64_decode("YWJjZGU=", out, 4), -1);
    EXPECT_EQ(sc_base64_decode("YWJjZGU=", out, 5), 5);
}

// Random data: our text equals libcrypto's, and decodes back.
TEST(Base64, AgreesWithLibcrypto)
{
    // A fixed seed makes every run use the same data.
    std::mt19937 rng(7);
    for (unsigned int len = 0; len < 200; ++len) {
        std::vector<unsigned char> in(len);
        for (auto& b : in) b = static_cast<unsigned char>(rng());
        // 4 * (len / 3 + 1) + 1 covers the padded text and its zero; for len 3 that is 9, for 4
        // characters plus the zero.
        std::vector<unsigned char> ours(4 * (len / 3 + 1) + 1), ref(ours.size() + 1);
        ASSERT_EQ(sc_base64_encode(in.data(), len, ours.data(), unsigned(ours.size()), 0), 0);
        EVP_EncodeBlock(ref.data(), in.data(), int(len));
        ASSERT_STREQ(reinterpret_cast<char*>(ours.data()), reinterpret_cast<char*>(ref.data()));
        std::vector<unsigned char> back(len + 3);
        ASSERT_EQ(sc_base64_decode(reinterpret_cast<char*>(ours.data()), back.data(),
                                   unsigned(back.size())),
                  int(len));
        ASSERT_TRUE(std::equal(in.begin(), in.end(), back.begin()));
    }
}

TEST(StringOp, HexRoutines)
{
    char bytes[4];
    // Hex digits of either case pair into bytes, and the result is the byte count, 3 for six
    // digits.
    EXPECT_EQ(StringOp::str2byte("0a1BfF", bytes, sizeof bytes), 3);
    EXPECT_EQ(std::memcmp(bytes, "\x0A\x1B\xFF", 3), 0);
    EXPECT_EQ(StringOp::str2byte("0a1", bytes, sizeof bytes), 1);  // whole pairs only
    EXPECT_EQ(StringOp::str2byte("0g", bytes, sizeof bytes), -1);
    // Five bytes do not fit the 4-byte buffer, so the call fails instead of truncating.
    EXPECT_EQ(StringOp::str2byte("0102030405", bytes, sizeof bytes), -1);  // no room

    char text[8];
    // Output is uppercase with a terminating zero, so 3 bytes need 7 characters and a size of 6 is
    // refused.
    EXPECT_EQ(StringOp::byte2str("\x0A\xFF\x01", 3, text, sizeof text), 6);
    EXPECT_STREQ(text, "0AFF01");
    EXPECT_EQ(StringOp::byte2str_reverse("\x0A\xFF\x01", 3, text, sizeof text), 6);
    EXPECT_STREQ(text, "01FF0A");
    EXPECT_EQ(StringOp::byte2str("\x0A\xFF\x01", 3, text, 6), -1);

    EXPECT_EQ(StringOp::getbyte("0a1BfF", 2), 0x1B);
    EXPECT_EQ(StringOp::getbyte("0a1BfF", 4), 0);
    // An offset past the end of the string gives 0.
    EXPECT_EQ(StringOp::getbyte2("0a1B", 9), 0);
    // checkhexstr needs an even count of hex digits; an odd length or a non-hex character fails.
    EXPECT_TRUE(StringOp::checkhexstr("0a1B"));
    EXPECT_FALSE(StringOp::checkhexstr("0a1"));
    EXPECT_FALSE(StringOp::checkhexstr("0g"));

    unsigned char in[3] = {1, 2, 3}, out[3];
    StringOp::byte_reverse(in, 3, out);
    EXPECT_EQ(out[0], 3);
    // Reversal must also work when the output is the input buffer itself: 1 2 3 becomes 3 2 1.
    StringOp::byte_reverse(in, 3, in);  // in place
    EXPECT_EQ(in[0], 3);
    EXPECT_EQ(in[2], 1);
}
