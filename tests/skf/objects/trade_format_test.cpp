// SPDX-License-Identifier: Apache-2.0
// Transaction-data recognition: XML trade documents, "~|~" field lists and
// plain data, with the hash algorithms the confirmation path offers.
#include <gtest/gtest.h>

#include <string>

#include "skf/objects/CDeviceObj.h"

namespace {

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string kFields =
    "<Fields><Field name=\"amount\">100.00</Field><Field name=\"to\">A</Field></Fields>";

// Wraps the inner elements in a SignData root after the XML declaration. kFields supplies the two
// Field elements.
std::string doc(const std::string& inner) { return kHead + "<SignData>" + inner + "</SignData>"; }

// Returns isSignFormat's result and discards the text it produces. From the cases: 1 is a trade
// format, -1 is refused, 0 is plain data. utf8 is set true first so callers see whether the call
// cleared it.
int recognise(unsigned alg, const std::string& data, bool& utf8)
{
    ByteArray text;
    utf8 = true;
    return CDeviceObj::isSignFormat(alg, reinterpret_cast<const unsigned char*>(data.data()),
                                    static_cast<unsigned>(data.size()), text, utf8);
}

}  // namespace

TEST(TradeFormat, Cases)
{
    // A complete document: TradeType, Timestamp and Fields, in that order.
    const std::string full = doc("<TradeType>pay</TradeType><Timestamp>1</Timestamp>" + kFields);
    const struct {
        const char* name;
        unsigned alg;
        std::string data;
        // The expected results show that hash 5 is refused for both the XML and the "~|~" forms,
        // that Timestamp may follow Fields, and that only content between separators counts. A
        // leading or doubled separator gives plain data; a trailing one still counts.
        int expected;
    } cases[] = {
        {"xml, SHA-256", 4, full, 1},
        {"xml, SM3", 1, full, 1},
        {"xml, hash 5 refused", 5, full, -1},
        {"comment among fields", 4,
         doc("<TradeType/><Timestamp/><Fields><F>1</F><!-- c --><F>2</F></Fields>"), -1},
        {"text among fields", 4, doc("<TradeType/><Timestamp/><Fields>x<F>1</F></Fields>"), -1},
        {"no Timestamp", 4, doc("<TradeType>pay</TradeType>" + kFields), -1},
        {"Timestamp after Fields", 4, doc("<TradeType>pay</TradeType>" + kFields + "<Timestamp/>"),
         1},
        {"wrong root", 4, kHead + "<Sign><TradeType/><Timestamp/><Fields/></Sign>", -1},
        {"malformed xml", 4, kHead + "<SignData><TradeType></SignData>", -1},
        {"ends inside a UTF-8 sequence", 4, "<?xml\"><SignData><TradeType>\xE4\xB8\xAD\xE6=", -1},
        {"space before <?xml, no separator", 4, " " + full, 0},
        {"BOM before <?xml", 4, "\xEF\xBB\xBF" + full, 0},
        {"two fields", 2, "pay~|~100", 1},
        {"field list, SM3", 1, "pay~|~100", 1},
        {"field list, hash 5", 5, "pay~|~100", -1},
        {"starts with separator", 2, "~|~pay", 0},
        {"final separator", 2, "pay~|~", 1},
        {"two separators in a row", 2, "pay~|~~|~100", 0},
        {"plain", 2, "hello", 0},
        {"short", 2, "<?xm", 0},
        {"empty", 2, "", 0},
    };
    // utf8 starts false here, but recognise resets it to true. The check below therefore shows a
    // recognised input leaves it true.
    for (const auto& c : cases) {
        bool utf8 = false;
        EXPECT_EQ(recognise(c.alg, c.data, utf8), c.expected) << c.name;
        if (c.expected == 1) {
            EXPECT_TRUE(utf8) << c.name;
        }
    }
}

TEST(TradeFormat, DocumentReadOnlyAfterTheGbkConversion)
{
    // The parser skips U+FEFF and fails on what follows; the conversion to
    // GBK stops at that character, and what came before it is a document.
    const std::string full = doc("<TradeType>pay</TradeType><Timestamp>1</Timestamp>" + kFields);
    bool utf8 = true;
    // With the BOM, the text before it is converted to GBK (utf8 false) and recognised. Without
    // it, the malformed tail makes the input refused and utf8 stays true.
    EXPECT_EQ(recognise(4, full + "\xEF\xBB\xBF<a b=>", utf8), 1);
    EXPECT_FALSE(utf8);
    EXPECT_EQ(recognise(4, full + "<a b=>", utf8), -1);
    EXPECT_TRUE(utf8);
}

TEST(TradeFormat, UnterminatedInputIsReadOnlyWithinItsLength)
{
    // The bytes after the given length would complete the document.
    const std::string whole = doc("<TradeType/><Timestamp/><Fields/>");
    bool utf8 = true;
    ByteArray text;
    const auto* p = reinterpret_cast<const unsigned char*>(whole.data());
    // One byte short drops the closing '>' of SignData, so parsing fails. The full length is
    // recognised.
    EXPECT_EQ(CDeviceObj::isSignFormat(4, p, static_cast<unsigned>(whole.size()) - 1, text, utf8), -1);
    EXPECT_EQ(CDeviceObj::isSignFormat(4, p, static_cast<unsigned>(whole.size()), text, utf8), 1);
}

TEST(TradeFormat, Utf8ToGbkIsBounded)
{
    char in[] = "\xE4\xB8\xAD\xE6\x96\x87";  // two CJK characters in UTF-8
    char out[8];
    // Six UTF-8 bytes for two characters become four GBK bytes plus a terminator, which fits in 8.
    ASSERT_TRUE(CDeviceObj::utf8_to_gbk(in, out, sizeof out));
    EXPECT_EQ(std::string(out), "\xD6\xD0\xCE\xC4");
    char tiny[3];
    // A 3-byte buffer holds the first character's two bytes and the terminator. The call returns
    // false with that partial output.
    EXPECT_FALSE(CDeviceObj::utf8_to_gbk(in, tiny, sizeof tiny));
    EXPECT_EQ(std::string(tiny), "\xD6\xD0");
    char bad[] = "ab\xFF";
    // The invalid 0xFF byte stops the conversion with false. The bytes before it remain in out.
    EXPECT_FALSE(CDeviceObj::utf8_to_gbk(bad, out, sizeof out));
    EXPECT_EQ(std::string(out), "ab");
}
