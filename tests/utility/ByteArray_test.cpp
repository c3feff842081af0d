// SPDX-License-Identifier: Apache-2.0
// Byte string behaviour: growth, bounds, searching and editing, conversions,
// aliasing (self-append, self-insert) and wiping.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "utility/bytes/ByteArray.h"
#include "utility/bytes/ByteArrayBuffer.h"

namespace {

// The string is built from the explicit length so embedded zero bytes survive.
std::string str(const ByteArray& a)
{
    return std::string(reinterpret_cast<const char*>(a.data()), a.length());
}

// This goes through the pointer-and-length constructor, so the test literals can hold any byte
// values.
ByteArray bytes(std::initializer_list<unsigned char> list)
{
    return ByteArray(list.begin(), static_cast<unsigned int>(list.size()));
}

// Each operation must keep a zero byte right after the content; reading it relies on the
// allocation being capacity + 1.
bool zeroAfterContent(const ByteArray& a) { return a.data()[a.length()] == 0; }

}  // namespace

TEST(ByteArray, ConstructionStates)
{
    ByteArray def;
    EXPECT_EQ(def.capacity(), 64u);
    EXPECT_TRUE(def.isEmpty());

    ByteArray fromEmptyText("");
    // An empty C string gives capacity 0, while null pointers fall back to the default 64; copying
    // the zero-capacity array gives 64 again.
    EXPECT_EQ(fromEmptyText.capacity(), 0u);
    ByteArray fromNull(static_cast<const char*>(nullptr));
    EXPECT_EQ(fromNull.capacity(), 64u);
    EXPECT_EQ(ByteArray(static_cast<const unsigned char*>(nullptr), 5).capacity(), 64u);

    // The fill value comes first and the count second; capacity equals the count exactly.
    ByteArray filled(0xAB, 3);
    EXPECT_EQ(filled, bytes({0xAB, 0xAB, 0xAB}));
    EXPECT_EQ(filled.capacity(), 3u);
    EXPECT_TRUE(zeroAfterContent(filled));

    ByteArray copyOfEmpty(fromEmptyText);
    EXPECT_EQ(copyOfEmpty.capacity(), 64u);
}

TEST(ByteArray, GrowthDoublesTheRoomNeeded)
{
    ByteArray tiny("");
    ASSERT_TRUE(tiny.append(static_cast<unsigned char>('x')));
    EXPECT_EQ(tiny.capacity(), 2u);  // allocation 3

    ByteArray a;
    ByteArray hundred(0x11, 100);
    // 100 bytes do not fit in 64, so the room is doubled to 200, and the 101st byte then fits
    // without growing again.
    ASSERT_TRUE(a.append(hundred));
    EXPECT_EQ(a.capacity(), 200u);  // allocation 201
    ASSERT_TRUE(a.append(static_cast<unsigned char>(1)));
    EXPECT_EQ(a.capacity(), 200u);
    EXPECT_EQ(a.length(), 101u);
    EXPECT_TRUE(zeroAfterContent(a));

    // resize changes only the capacity, never the length, and a smaller request succeeds without
    // shrinking.
    EXPECT_TRUE(a.resize(1000));
    EXPECT_EQ(a.capacity(), 1000u);
    EXPECT_EQ(a.length(), 101u);
    EXPECT_TRUE(a.resize(10));  // only ever grows
    EXPECT_EQ(a.capacity(), 1000u);
}

TEST(ByteArray, AppendRefusals)
{
    ByteArray a("ab");
    EXPECT_FALSE(a.append(static_cast<const unsigned char*>(nullptr), 1));
    // A zero length is refused, yet appending an empty C string or an empty ByteArray returns
    // true.
    EXPECT_FALSE(a.append(a.data(), 0));
    EXPECT_FALSE(a.append(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(a.append(""));
    EXPECT_TRUE(a.append(ByteArray()));
    unsigned char byte = 1;
    // A request whose doubled size cannot be represented is refused, not wrapped.
    EXPECT_FALSE(a.append(&byte, UINT_MAX - 1));
    EXPECT_FALSE(a.append(&byte, UINT_MAX / 2));
    // The content is unchanged after all these refusals.
    EXPECT_EQ(str(a), "ab");
    // resizeBuffer rejects both 0 and UINT_MAX.
    EXPECT_FALSE(a.resizeBuffer(0));
    EXPECT_FALSE(a.resizeBuffer(UINT_MAX));
}

TEST(ByteArray, SelfAliasingAppendInsertReplace)
{
    ByteArray a("abc");  // capacity 3: appending itself must regrow
    // The source is the array itself, and capacity 3 forces a regrowth while the old bytes are
    // still being read.
    ASSERT_TRUE(a.append(a));
    EXPECT_EQ(str(a), "abcabc");

    ByteArray b("0123456789");
    // Bytes 2 to 9 of its own buffer, "23456789", are appended.
    ASSERT_TRUE(b.append(b.data() + 2, 8));  // a range of its own buffer, across a regrowth
    EXPECT_EQ(str(b), "012345678923456789");

    ByteArray c("xy");
    // Inserting "xy" at position 1 gives "x" + "xy" + "y".
    ASSERT_TRUE(c.insert(1, c));
    EXPECT_EQ(str(c), "xxyy");

    ByteArray d("abc");
    // Replacing "b" at position 1 with the original "abc" gives "a" + "abc" + "c".
    d.replace(1, 1, d);
    EXPECT_EQ(str(d), "aabcc");

    ByteArray e("aXa");
    // Each "a" is replaced by the original "aXa", so the pattern must be taken before editing:
    // "aXa" + "X" + "aXa".
    e.replace(ByteArray("a"), e);
    EXPECT_EQ(str(e), "aXaXaXa");

    ByteArray f("hello");
    // Assigning from a pointer into its own buffer must copy before overwriting.
    f = reinterpret_cast<const char*>(f.data() + 1);
    EXPECT_EQ(str(f), "ello");
}

TEST(ByteArray, InsertRules)
{
    ByteArray a("ad");
    EXPECT_TRUE(a.insert(1, ByteArray("bc")));
    EXPECT_EQ(str(a), "abcd");
    // Any position past the end appends.
    EXPECT_TRUE(a.insert(99, static_cast<unsigned char>('e')));  // past the end appends
    EXPECT_EQ(str(a), "abcde");
    EXPECT_TRUE(a.insert(0, "_"));
    EXPECT_EQ(str(a), "_abcde");
    // An empty insert is refused, and the terminator stays in place.
    EXPECT_FALSE(a.insert(0, ByteArray()));
    EXPECT_TRUE(zeroAfterContent(a));
}

TEST(ByteArray, IndexBounds)
{
    ByteArray empty;
    // The byte at the length is readable; one beyond it throws the int 1, as the try block below
    // shows.
    EXPECT_EQ(empty.at(0), 0);  // the terminating zero byte
    EXPECT_THROW(empty.at(1), int);
    // setAt writes only within the content, so index 0 of an empty array fails.
    EXPECT_FALSE(empty.setAt(0, 'x'));  // never writes past the content
    EXPECT_EQ(empty.data()[0], 0);

    ByteArray a("abc");
    EXPECT_EQ(a[2], 'c');
    EXPECT_THROW(a[3], int);
    EXPECT_THROW(a.at(UINT_MAX), int);
    EXPECT_FALSE(a.setAt(3, 'x'));
    EXPECT_TRUE(a.setAt(2, 'z'));
    EXPECT_EQ(str(a), "abz");
    try {
        a.at(3);
    } catch (int code) {
        EXPECT_EQ(code, 1);
    }
}

TEST(ByteArray, Search)
{
    ByteArray s("xxabc");
    EXPECT_EQ(s.indexOf(ByteArray("abc"), 2), 2);
    // 3 + 3 exceeds the length 5, so no match is possible.
    EXPECT_EQ(s.indexOf(ByteArray("abc"), 3), -1);  // from + needle length > length
    EXPECT_EQ(s.indexOf(ByteArray("xxabc"), 0), 0);
    // An empty needle is never found.
    EXPECT_EQ(s.indexOf(ByteArray(), 0), -1);
    EXPECT_EQ(ByteArray().indexOf(ByteArray("a"), 0), -1);
    EXPECT_EQ(s.indexOf(ByteArray("abcd"), 0), -1);
    EXPECT_EQ(s.indexOf(static_cast<unsigned char>('x'), 1), 1);
    EXPECT_EQ(s.indexOf(static_cast<unsigned char>('x'), 5), -1);
    EXPECT_EQ(s.lastIndexOf(static_cast<unsigned char>('x')), 1);
    EXPECT_EQ(s.lastIndexOf(static_cast<unsigned char>('q')), -1);
    EXPECT_EQ(ByteArray("abab").lastIndexOf(ByteArray("ab")), 2);
    EXPECT_EQ(ByteArray("ab").lastIndexOf(ByteArray("abc")), -1);

    // Matches are counted without overlap: "aa" at 0 and 2.
    EXPECT_EQ(ByteArray("aaaa").count(ByteArray("aa")), 2);  // non-overlapping
    EXPECT_EQ(ByteArray("aaaa").count(ByteArray()), 0);
    EXPECT_EQ(ByteArray("abca").count('a'), 2);
    EXPECT_EQ(ByteArray("abca").statistics('a'), 2);

    EXPECT_TRUE(s.startsWith(ByteArray("xx")));
    // An empty prefix counts as no match.
    EXPECT_FALSE(s.startsWith(ByteArray()));
    EXPECT_TRUE(s.endsWith(ByteArray("bc")));
    EXPECT_FALSE(s.endsWith(ByteArray("xxxabc")));
}

TEST(ByteArray, SubLeftRight)
{
    ByteArray a("abc");
    // A range past the end yields empty instead of being clipped; npos means up to the end.
    EXPECT_TRUE(a.sub(1, 5).isEmpty());  // not clipped
    EXPECT_EQ(str(a.sub(1, ByteArray::npos)), "bc");
    EXPECT_EQ(str(a.sub(1, 2)), "bc");
    EXPECT_EQ(str(a.sub(0, 1)), "a");
    EXPECT_TRUE(a.sub(3, 0).isEmpty());
    // pos + n would overflow here.
    EXPECT_TRUE(a.sub(1, UINT_MAX - 1).isEmpty());  // no overflow of pos + n
    EXPECT_TRUE(ByteArray().sub(1, 1).isEmpty());
    // left of more than the length is empty, while right of more than the length returns the whole
    // array.
    EXPECT_TRUE(a.left(4).isEmpty());
    EXPECT_EQ(str(a.left(2)), "ab");
    EXPECT_EQ(str(a.right(10)), "abc");
    EXPECT_EQ(str(a.right(1)), "c");
}

TEST(ByteArray, RemoveAndReplace)
{
    struct Case {
        const char* start;
        unsigned int pos, n;
        bool ok;
        const char* result;
    } cases[] = {
        {"abcdef", 1, 2, true, "adef"},
        {"abcdef", 4, 99, true, "abcd"},            // clipped to the end
        {"abcdef", 2, ByteArray::npos, true, "ab"},
        {"abcdef", 6, ByteArray::npos, true, "abcdef"},
        {"abcdef", 7, ByteArray::npos, false, "abcdef"},
        {"abcdef", 6, 1, false, "abcdef"},
        {"", 0, 1, true, ""},
        {"", 1, 1, false, ""},
    };
    // n is clipped to the end and a pos past the end fails; at the end itself, npos is a no-op
    // that succeeds while 1 fails, except on an empty array.
    for (const auto& c : cases) {
        ByteArray a(c.start);
        EXPECT_EQ(a.remove(c.pos, c.n), c.ok) << c.start << " " << c.pos << " " << c.n;
        EXPECT_EQ(str(a), c.result);
        EXPECT_TRUE(zeroAfterContent(a));
    }

    ByteArray r("aXb");
    EXPECT_EQ(str(r.replace(ByteArray("X"), ByteArray("Y"))), "aYb");
    ByteArray xx("XX");
    EXPECT_EQ(str(xx.replace(ByteArray("X"), ByteArray("Y"))), "YY");
    ByteArray shrink("a--b--c");
    // An empty replacement deletes each occurrence.
    EXPECT_EQ(str(shrink.replace(ByteArray("--"), ByteArray())), "abc");
    ByteArray none("abc");
    // An empty pattern leaves the array unchanged.
    EXPECT_EQ(str(none.replace(ByteArray(), ByteArray("z"))), "abc");

    ByteArray p("abc");
    EXPECT_EQ(str(p.replace(1, 2, ByteArray("Z"))), "aZ");
    EXPECT_EQ(p.data()[3], 0);  // the dropped byte is gone from memory too
    ByteArray q("abc");
    EXPECT_EQ(str(q.replace(1, 1, ByteArray("XYZ"))), "aXYZc");
    EXPECT_EQ(str(q.replace(4, 2, ByteArray("!"))), "aXYZc");  // pos + n past the end
    // A count of 0 replaces nothing.
    EXPECT_EQ(str(q.replace(1, 0, ByteArray("!"))), "aXYZc");
    // An empty replacement removes the range: "XYZ" is dropped.
    EXPECT_EQ(str(q.replace(1, 3, ByteArray())), "ac");
}

TEST(ByteArray, Trim)
{
    struct Case {
        const char* in;
        const char* left;
        const char* right;
        const char* both;
    } cases[] = {
        {"   ", " ", "", ""},
        {" a b ", "a b ", " a b", "a b"},
        {"\t\r\nx", "x", "\t\r\nx", "x"},
        {"", "", "", ""},
    };
    // Tab, CR and LF count as whitespace alongside the space.
    for (const auto& c : cases) {
        EXPECT_EQ(str(ByteArray(c.in).trimLeft()), c.left) << '"' << c.in << '"';
        EXPECT_EQ(str(ByteArray(c.in).trimRight()), c.right) << '"' << c.in << '"';
        EXPECT_EQ(str(ByteArray(c.in).trim()), c.both) << '"' << c.in << '"';
    }
}

TEST(ByteArray, HexAndNumberConversions)
{
    // Pairs of hex digits are read in either case; an odd length or a non-hex digit gives an empty
    // result, and byteToString writes lower case.
    EXPECT_EQ(ByteArray("0A1b").stringToByte(), bytes({0x0A, 0x1B}));
    EXPECT_TRUE(ByteArray("0G").stringToByte().isEmpty());
    EXPECT_TRUE(ByteArray("abc").stringToByte().isEmpty());
    EXPECT_EQ(str(bytes({0x00, 0xFF, 0x5a}).byteToString()), "00ff5a");
    EXPECT_TRUE(ByteArray().byteToString().isEmpty());

    struct Case {
        int value;
        unsigned int base;
        const char* text;
    } numbers[] = {
        {-1, 16, "ffffffff"}, {255, 2, "11111111"}, {0, 10, "0"},
        {8, 8, "10"},         {5, 17, ""},          {5, 1, ""},
    };
    // A negative value is written as 32-bit two's complement in base 16; bases 1 and 17 give empty
    // text, and each case replaces the old content "old".
    for (const auto& n : numbers) {
        ByteArray a("old");
        EXPECT_EQ(str(a.fromNumber(n.value, n.base)), n.text) << n.value << " base " << n.base;
    }
    // Only the leading digits are read.
    EXPECT_EQ(ByteArray("123abc").toNumber(), 123);

    ByteArray d;
    EXPECT_EQ(str(d.fromDouble(3.14159, 2)), "3.14");
    // A value far longer than the precision + 32 characters of scratch space.
    d.fromDouble(1e300, 3);
    // 301 digits, the point and 3 decimals make 305, so the result is not cut to the scratch size.
    EXPECT_EQ(d.length(), 301u + 4u);
    EXPECT_DOUBLE_EQ(ByteArray("2.5").toDouble(), 2.5);

    EXPECT_EQ(str(ByteArray("aZ09-").toUpper()), "AZ09-");
    EXPECT_EQ(str(ByteArray("aZ09-").toLower()), "az09-");
    EXPECT_EQ(str(ByteArray("abc").reverse()), "cba");
}

TEST(ByteArray, ComparisonAndConcatenation)
{
    // A shorter array sorts first whatever its bytes are; arrays of equal length compare byte by
    // byte.
    EXPECT_TRUE(ByteArray("b") < ByteArray("aa"));
    EXPECT_FALSE(ByteArray("aa") < ByteArray("b"));
    EXPECT_TRUE(ByteArray("ab") < ByteArray("ac"));
    // Default and empty-text arrays are equal despite their different capacities.
    EXPECT_EQ(ByteArray(), ByteArray(""));
    EXPECT_TRUE(ByteArray("abc") == "abc");
    EXPECT_FALSE(ByteArray("abc") == "ab");
    // Comparison with a null pointer is false, even for an empty array.
    EXPECT_FALSE(ByteArray() == static_cast<const char*>(nullptr));
    EXPECT_TRUE(ByteArray("a") != ByteArray("b"));

    ByteArray a("ab");
    EXPECT_EQ(str(a + "cd"), "abcd");
    EXPECT_EQ(str("<" + a), "<ab");
    // Adding a null pointer appends nothing.
    EXPECT_EQ(str(a + static_cast<const char*>(nullptr)), "ab");
    a += ByteArray("!");
    a += "?";
    EXPECT_EQ(str(a), "ab!?");
}

TEST(ByteArray, AssignmentKeepsTheLargerAllocation)
{
    ByteArray big(0x55, 100);
    ByteArray small("x");
    big = small;
    EXPECT_EQ(str(big), "x");
    // Assigning a smaller value keeps the capacity of 100 and zeroes the old tail.
    EXPECT_EQ(big.capacity(), 100u);
    EXPECT_EQ(big.data()[1], 0);  // the old content is gone

    ByteArray grown("y");
    grown = ByteArray(0x66, 10);
    EXPECT_EQ(grown.length(), 10u);
    EXPECT_TRUE(zeroAfterContent(grown));

    grown = ByteArray();
    EXPECT_TRUE(grown.isEmpty());
    EXPECT_EQ(grown.data()[0], 0);

    ByteArrayBuffer buffer(8);
    buffer.append(bytes({1, 2, 3}));
    ByteArray fromBuffer("zzzzzz");
    // Assigning from a ByteArrayBuffer copies only its content.
    fromBuffer = buffer;
    EXPECT_EQ(fromBuffer, bytes({1, 2, 3}));
}

TEST(ByteArray, ClearWipesTheContent)
{
    ByteArray a("secret-pin");
    const unsigned char* p = a.data();
    a.clear();
    // The bytes are zeroed through the pointer taken before clear, and the capacity stays 10.
    for (unsigned int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0) << i;
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(a.capacity(), 10u);
}

TEST(ByteArray, AttachTakesOwnershipAndKeepsATerminator)
{
    auto* raw = new unsigned char[3]{'k', 'e', 'y'};
    ByteArray a;
    // The array takes over the new[] buffer and still keeps a zero byte after the 3 bytes, so
    // later appends work.
    ASSERT_TRUE(a.attach(raw, 3));
    EXPECT_EQ(str(a), "key");
    EXPECT_TRUE(zeroAfterContent(a));
    ASSERT_TRUE(a.append(static_cast<unsigned char>('s')));
    EXPECT_EQ(str(a), "keys");

    EXPECT_FALSE(a.attach(nullptr, 3));
    auto* other = new unsigned char[1]{'z'};
    // A zero count is refused, so the caller still owns other and deletes it.
    EXPECT_FALSE(a.attach(other, 0));
    delete[] other;
    // Attaching its own buffer is refused and leaves the content as it was.
    EXPECT_FALSE(a.attach(a.data(), a.length()));  // never its own buffer
    EXPECT_EQ(str(a), "keys");
}
