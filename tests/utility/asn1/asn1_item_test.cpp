// SPDX-License-Identifier: Apache-2.0
// DER item model: reading, writing, typed items, content splitting, and a
// table of malformed inputs that must be refused without reading outside
// the input.
#include <gtest/gtest.h>

#include "asn1_test_support.h"
#include "utility/asn1/Asn1Item.h"
#include "utility/asn1/Asn1ItemContainer.h"

using asn1test::hex;
using asn1test::toHex;

TEST(Asn1Item, ReadsFirstItemAndIgnoresTrailingBytes)
{
    for (const char* in : {"3003020105", "3003020105FFFF"}) {
        CAsn1ItemBase item;
        ASSERT_TRUE(CAsn1ItemBase::dump(hex(in), item)) << in;
        EXPECT_EQ(item.getTag(), 16u);
        EXPECT_EQ(item.getLength(), 3u);
        EXPECT_EQ(item.getHeaderLength(), 2u);
        EXPECT_EQ(toHex(item.getValue()), "020105");
        EXPECT_EQ(toHex(item.getEncodingData()), "3003020105");
    }
}

TEST(Asn1Item, LengthForms)
{
    CAsn1ItemBase item;
    ASSERT_TRUE(CAsn1ItemBase::dump(hex("0480"), item));  // indefinite: empty content
    EXPECT_EQ(item.getLength(), 0u);
    ASSERT_TRUE(CAsn1ItemBase::dump(hex("04820003414243"), item));  // non-minimal accepted
    EXPECT_EQ(toHex(item.getValue()), "414243");
    ASSERT_TRUE(CAsn1ItemBase::dump(hex("9F8101020102"), item));  // multi-byte tag
    EXPECT_EQ(item.getTag(), 129u);
    EXPECT_EQ(item.getHeaderLength(), 4u);
}

// Inputs that must be refused cleanly, with the output item unchanged.
TEST(Asn1Item, MalformedInputsAreRefused)
{
    const char* cases[] = {
        "",                      // nothing
        "30",                    // no length octet
        "0405010203",            // content longer than the input
        "048500000000010000",    // five length octets
        "0481",                  // length octet announced, missing
        "048200",                // two length octets announced, one present
        "0484FFFFFFFF00",        // length near 2^32: must not wrap the fit check
        "0484FFFFFFFE",          // header + length overflows 32 bits
        "1F",                    // high tag number, nothing follows
        "1F81",                  // high tag number cut in the middle
        "1F88808080000100",      // tag number beyond 0xFFFFFF before its last octet
    };
    for (const char* in : cases) {
        CAsn1ItemBase item(5);
        item.setValue(hex("AA"));
        EXPECT_FALSE(CAsn1ItemBase::dump(hex(in), item)) << in;
        EXPECT_EQ(toHex(item.getEncodingData()), "0501AA") << in;
    }
}

TEST(Asn1Item, WritesHeaders)
{
    CAsn1ItemBase item(4);
    item.setValue(ByteArray(static_cast<unsigned char>(1), 200));
    EXPECT_EQ(toHex(item.getEncodingData().left(3)), "0481C8");
    item.setValue(ByteArray(static_cast<unsigned char>(1), 300));
    EXPECT_EQ(toHex(item.getEncodingData().left(4)), "0482012C");
    EXPECT_EQ(item.getHeaderLength(), 4u);
    EXPECT_EQ(item.getObjectLength(4, 300), 304u);
    EXPECT_EQ(item.getObjectLength(31, 1), 4u);

    EXPECT_TRUE(item.setTag(31));
    item.setValue(hex("05"));
    EXPECT_EQ(toHex(item.getEncodingData()), "DF1F0105");
    EXPECT_FALSE(item.setTag(32));
    EXPECT_EQ(item.getTag(), 31u);

    CAsn1ItemBase set(17);
    set.setValue(hex("020105"));
    EXPECT_EQ(toHex(set.getEncodingData()), "3103020105");
}

TEST(Asn1Item, AppendValueReencodes)
{
    CAsn1ItemBase item(4);
    item.setValue(hex("05"));
    EXPECT_FALSE(item.appendValue(ByteArray()));
    EXPECT_TRUE(item.appendValue(hex("0102")));
    EXPECT_EQ(toHex(item.getEncodingData()), "0403050102");
    item.setValue(ByteArray(static_cast<unsigned char>(7), 127));
    EXPECT_TRUE(item.appendValue(hex("08")));
    EXPECT_EQ(toHex(item.getEncodingData().left(3)), "048180");
    EXPECT_EQ(item.getLength(), 128u);
}

TEST(Asn1Integer, SetValue)
{
    struct {
        unsigned int number;
        const char* der;
    } numbers[] = {{0, "020100"}, {300, "0202012C"}, {200, "020200C8"},
                   {0x7FFFFFFF, "02047FFFFFFF"}, {0xFFFFFFFF, "020500FFFFFFFF"}};
    for (const auto& c : numbers) {
        Asn1Integer i;
        i.setValue(c.number);
        EXPECT_EQ(toHex(i.getEncodingData()), c.der) << c.number;
    }
    Asn1Integer i;
    i.setValue(hex("8001"));
    EXPECT_EQ(toHex(i.getValue()), "008001");
    i.setValue(ByteArray());
    EXPECT_EQ(toHex(i.getEncodingData()), "0200");
    EXPECT_EQ(i.checkIntegerBytes(0), 1u);
    EXPECT_EQ(i.checkIntegerBytes(0x10000), 3u);
}

TEST(Asn1Item, TypedParseChecksTag)
{
    CAsn1ItemBase integer, octets, oid;
    ASSERT_TRUE(CAsn1ItemBase::dump(hex("020105"), integer));
    ASSERT_TRUE(CAsn1ItemBase::dump(hex("0401AA"), octets));
    ASSERT_TRUE(CAsn1ItemBase::dump(hex("0603550403"), oid));
    Asn1Integer i;
    Asn1OctetString o;
    Asn1ObjectIdentifier d;
    EXPECT_TRUE(i.parse(integer));
    EXPECT_FALSE(i.parse(octets));
    EXPECT_TRUE(o.parse(octets));
    EXPECT_FALSE(o.parse(oid));
    EXPECT_TRUE(d.parse(oid));
    EXPECT_FALSE(d.parse(integer));
    // A default item has nothing to read: refused, not reported as read.
    EXPECT_FALSE(i.parse(CAsn1ItemBase(2)));

    EXPECT_EQ(toHex(o.make(hex("6162"))), "04026162");
    EXPECT_TRUE(o.make(ByteArray()).isEmpty());
    EXPECT_EQ(toHex(o.getEncodingData()), "0401AA");  // the item itself is unchanged
}

TEST(Asn1BitString, ParseAndMake)
{
    CAsn1ItemBase item;
    Asn1BitString bits;
    ASSERT_TRUE(CAsn1ItemBase::dump(hex("030209FF"), item));
    EXPECT_FALSE(bits.parse(item));  // more than 8 unused bits
    ASSERT_TRUE(CAsn1ItemBase::dump(hex("030100"), item));
    EXPECT_FALSE(bits.parse(item));  // content shorter than 2
    ASSERT_TRUE(CAsn1ItemBase::dump(hex("030204F0"), item));
    ASSERT_TRUE(bits.parse(item));
    EXPECT_TRUE(bits.hasUnusedBitsOctet());
    EXPECT_EQ(bits.getUnusedBits(), 4);
    EXPECT_EQ(toHex(bits.getValue()), "04F0");
    EXPECT_EQ(toHex(bits.make()), "030204F0");
    EXPECT_FALSE(bits.setUnusedBits(9));
}

// The unused-bits octet is tracked, not guessed: raw bits whose first byte
// happens to equal the count still get their octet in front.
TEST(Asn1BitString, RawBitsAlwaysGainTheirCountOctet)
{
    Asn1BitString bits;
    EXPECT_TRUE(bits.make().isEmpty());  // nothing stored yet
    bits.setValue(hex("00C1"));
    EXPECT_FALSE(bits.hasUnusedBitsOctet());
    EXPECT_EQ(toHex(bits.make()), "030300" "00C1");
    ASSERT_TRUE(bits.setUnusedBits(3));
    bits.setValue(hex("0308"));
    EXPECT_EQ(toHex(bits.make()), "0303030308");

    // A parsed string whose count is changed is written with the new count.
    CAsn1ItemBase item;
    Asn1BitString parsed;
    ASSERT_TRUE(CAsn1ItemBase::dump(hex("030200F0"), item));
    ASSERT_TRUE(parsed.parse(item));
    ASSERT_TRUE(parsed.setUnusedBits(4));
    EXPECT_EQ(toHex(parsed.make()), "030204F0");
}

TEST(Asn1Attribute, WrapsUnderContextTag)
{
    Asn1Attribute one(ASN_ATTRIBUTE_1);
    one.setValue(hex("020105"));
    EXPECT_EQ(toHex(one.make()), "A103020105");

    CAsn1ItemBase wrapped, seq;
    ASSERT_TRUE(CAsn1ItemBase::dump(hex("A203020105"), wrapped));
    Asn1Attribute a;
    ASSERT_TRUE(a.parse(wrapped));
    EXPECT_EQ(a.getTag(), 2u);
    EXPECT_EQ(toHex(a.make()), "A203020105");
    ASSERT_TRUE(CAsn1ItemBase::dump(hex("A403020105"), wrapped));
    EXPECT_FALSE(a.parse(wrapped));  // [4] is not a wrapper
    ASSERT_TRUE(CAsn1ItemBase::dump(hex("3003020105"), seq));
    EXPECT_FALSE(a.parse(seq));
}

TEST(Asn1ItemContainer, SplitsContentExactly)
{
    CAsn1ItemContainer c;
    ASSERT_TRUE(c.parse(hex("020105020107")));
    EXPECT_EQ(c.itemCount(), 2u);
    CAsn1ItemBase second;
    ASSERT_TRUE(c.getItem(1, second));
    EXPECT_EQ(toHex(second.getValue()), "07");
    EXPECT_FALSE(c.getItem(2, second));

    for (const char* bad : {"", "0201050201", "02010502", "020105FF", "02010504850000000001"}) {
        EXPECT_FALSE(c.parse(hex(bad))) << bad;
        EXPECT_EQ(c.itemCount(), 0u) << bad;
    }
    c.addItem(second);
    EXPECT_EQ(c.itemCount(), 1u);
    c.clear();
    EXPECT_EQ(c.itemCount(), 0u);
}
