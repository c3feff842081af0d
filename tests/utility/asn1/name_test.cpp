// SPDX-License-Identifier: Apache-2.0
// Distinguished names: attribute matching, repeated attributes, BMPString
// conversion and the two ways make() writes a name.
#include <gtest/gtest.h>

#include "asn1_test_support.h"
#include "utility/x509/DistinguishName.h"

using asn1test::hex;
using asn1test::str;
using asn1test::toHex;

namespace {

// SET { SEQUENCE { OID, value } } with the given OID content and string.
ByteArray rdn(const char* oidHex, unsigned int tag, const ByteArray& value)
{
    CAsn1ItemBase oid(6), v(tag), pair(16), set(17);
    oid.setValue(hex(oidHex));
    v.setValue(value);
    pair.setValue(oid.getEncodingData() + v.getEncodingData());
    set.setValue(pair.getEncodingData());
    return set.getEncodingData();
}

CAsn1ItemBase name(const ByteArray& content)
{
    CAsn1ItemBase n(16);
    n.setValue(content);
    return n;
}

}  // namespace

TEST(DistinguishName, ReadsAttributesAndRepeatedUnits)
{
    const ByteArray der = name(rdn("550406", 19, "CN") + rdn("55040A", 12, "Bank") +
                               rdn("55040B", 12, "Retail") + rdn("55040B", 12, "Online") +
                               rdn("550403", 12, "Alice") + rdn("550405", 19, "42") +
                               rdn("0992268993F22C640119", 22, "example") +
                               rdn("2A864886F70D010901", 22, "a@example.com"))
                              .getEncodingData();
    CAsn1ItemBase item;
    ASSERT_TRUE(CAsn1ItemBase::dump(der, item));
    DistinguishName dn;
    ASSERT_TRUE(dn.parse(item));
    EXPECT_EQ(str(dn.getConturyName()), "CN");
    EXPECT_EQ(str(dn.getOrganizationName()), "Bank");
    EXPECT_EQ(dn.getOrganizationUnitNameCount(), 2u);
    EXPECT_EQ(str(dn.getOrganizationUnitName(0)), "Retail");
    EXPECT_EQ(str(dn.getOrganizationUnitName(1)), "Online");
    EXPECT_TRUE(dn.getOrganizationUnitName(2).isEmpty());
    EXPECT_EQ(str(dn.getCommonName()), "Alice");
    EXPECT_EQ(str(dn.getDomainComponent(0)), "example");
    EXPECT_EQ(str(dn.getEmailAddress()), "a@example.com");
    EXPECT_TRUE(dn.getLocalityName().isEmpty());
    EXPECT_EQ(dn.make(), der);  // untouched: the bytes it was read from
}

// Only an OID of equal length and bytes names an attribute: one that merely
// begins with a known OID, or is shorter than it, is skipped.
TEST(DistinguishName, OidsMatchExactly)
{
    const ByteArray content = rdn("55040301", 12, "longer") + rdn("5504", 12, "shorter") +
                              rdn("2A864886F70D0109", 12, "cut email") +
                              rdn("0992268993F22C64011901", 12, "long dc") +
                              rdn("550403", 12, "real");
    DistinguishName dn;
    ASSERT_TRUE(dn.parse(name(content)));
    EXPECT_EQ(str(dn.getCommonName()), "real");
    EXPECT_TRUE(dn.getEmailAddress().isEmpty());
    EXPECT_EQ(dn.getDomainComponentCount(), 0u);
}

TEST(DistinguishName, RefusedShapes)
{
    DistinguishName dn;
    EXPECT_FALSE(dn.parse(name(ByteArray())));                     // 30 00
    EXPECT_FALSE(dn.parse(name(hex("3003020105"))));              // not a SET
    ByteArray multi = rdn("550403", 12, "a");                      // two values in one SET
    CAsn1ItemBase set(17);
    CAsn1ItemBase inner;
    ASSERT_TRUE(CAsn1ItemBase::dump(multi, inner));
    set.setValue(inner.getValue() + inner.getValue());
    EXPECT_FALSE(dn.parse(name(set.getEncodingData())));
    CAsn1ItemBase notName(17);
    notName.setValue(multi);
    EXPECT_FALSE(dn.parse(notName));

    ByteArray units;
    for (int i = 0; i < 11; ++i) units.append(rdn("55040B", 12, "u"));
    DistinguishName fresh;
    EXPECT_FALSE(fresh.parse(name(units)));
    EXPECT_EQ(fresh.getOrganizationUnitNameCount(), 10u);
}

TEST(DistinguishName, BmpStringBecomesUtf8)
{
    // "张三 Z" as UCS-2 big-endian.
    const ByteArray ucs2 = hex("5F204E0900200020005A");
    DistinguishName dn;
    ASSERT_TRUE(dn.parse(name(rdn("550403", 30, ucs2) + rdn("55040A", 30, hex("00D8")))));
    EXPECT_EQ(str(dn.getCommonName()), "\xE5\xBC\xA0\xE4\xB8\x89  Z");
    EXPECT_EQ(str(dn.getOrganizationName()), "\xC3\x98");

    // Odd length or a lone surrogate: the raw bytes are kept, and written
    // back unchanged when the name is made afresh.
    DistinguishName raw;
    ASSERT_TRUE(raw.parse(name(rdn("550403", 30, hex("004141")) + rdn("55040A", 30, hex("D800")))));
    EXPECT_EQ(toHex(raw.getCommonName()), "004141");
    EXPECT_EQ(toHex(raw.getOrganizationName()), "D800");
    raw.setLocalityName("Here", DistinguishName::UTF8String);
    EXPECT_NE(raw.make().indexOf(rdn("55040A", 30, hex("D800")), 0), -1);
}

TEST(DistinguishName, MakesFixedOrderAfterASetter)
{
    DistinguishName dn;
    EXPECT_TRUE(dn.make().isEmpty());  // never parsed, never set
    dn.setCommonName("Alice", DistinguishName::UTF8String);
    dn.setConturyName("CN", DistinguishName::PrintableString);
    dn.setEmailAddress("a@example.com");
    ASSERT_TRUE(dn.addOrganizationUnitName("Retail", DistinguishName::UTF8String));
    ASSERT_TRUE(dn.addDomainComponent("example", DistinguishName::IA5String));
    dn.setOrganizationName("\xE9\x93\xB6\xE8\xA1\x8C", DistinguishName::BMPString);
    const ByteArray expected =
        name(rdn("550406", 19, "CN") + rdn("55040A", 30, hex("94F6884C")) +
             rdn("55040B", 12, "Retail") + rdn("550403", 12, "Alice") +
             rdn("0992268993F22C640119", 22, "example") +
             rdn("2A864886F70D010901", 22, "a@example.com"))
            .getEncodingData();
    EXPECT_EQ(toHex(dn.make()), toHex(expected));

    for (int i = 1; i < 10; ++i) ASSERT_TRUE(dn.addOrganizationUnitName("u", DistinguishName::UTF8String));
    EXPECT_FALSE(dn.addOrganizationUnitName("eleventh", DistinguishName::UTF8String));

    // Text that cannot be written as the chosen string type refuses the name
    // rather than silently dropping the attribute.
    dn.setCommonName("\xF0\x9F\x98\x80", DistinguishName::BMPString);
    EXPECT_TRUE(dn.make().isEmpty());
    ByteArray out("stale");
    DistinguishName::NameEntry e;
    e.type = static_cast<DistinguishName::EncodeType>(3);
    e.value = "x";
    EXPECT_FALSE(DistinguishName::encodeNameEntry(DistinguishName::COMMON_NAME, e, out));
    EXPECT_TRUE(out.isEmpty());
}

TEST(DistinguishName, SetterAfterParseRewrites)
{
    // A name in an unusual order: make() keeps it until a setter runs.
    const ByteArray der = name(rdn("550403", 12, "Alice") + rdn("550406", 19, "CN")).getEncodingData();
    CAsn1ItemBase item;
    ASSERT_TRUE(CAsn1ItemBase::dump(der, item));
    DistinguishName dn;
    ASSERT_TRUE(dn.parse(item));
    EXPECT_EQ(dn.make(), der);
    dn.setCommonName("Alice", DistinguishName::UTF8String);
    EXPECT_EQ(dn.make(), name(rdn("550406", 19, "CN") + rdn("550403", 12, "Alice")).getEncodingData());
}
