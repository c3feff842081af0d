// SPDX-License-Identifier: Apache-2.0
// The device list: its text form, T_EnumDevice with several tokens and with
// buffers too small, and Wrap_T_EnumDevice reading it back.
#include "tests/token/api/api_fixture.h"

#include <algorithm>
#include <string>

namespace {

// Copies exactly length() bytes out of the buffer, so the result needs no terminator and can be
// compared directly with a string literal in EXPECT_EQ.
std::string text(const ByteArrayBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.data()), b.length());
}

// Same copy for a ByteArray, used on the parsed DeviceDescription fields and on serialization()
// results.
std::string text(const ByteArray& b)
{
    return std::string(reinterpret_cast<const char*>(b.data()), b.length());
}

TEST(DeviceListText, EntriesParseBackOrGiveAnEmptyDescription)
{
    // Each case is one raw list entry of the form path|protocol|vidPid and the fields
    // reserialization is expected to give back.
    struct Case {
        const char* entry;
        const char* path;
        unsigned protocol;
        const char* vidPid;
    };
    // As the cases show, fewer than two bars yields an all-empty description with protocol 0. A
    // protocol that is not a number, or that overflows unsigned int, also becomes 0 but keeps the
    // path.
    const Case cases[] = {
        {"/dev/sg2|1|", "/dev/sg2", 1, ""},
        {"/dev/sg2|1|3a59:0101", "/dev/sg2", 1, "3a59:0101"},
        {"/dev/sg2|12|ab|cd", "/dev/sg2", 12, "ab"},  // a third bar ends _vidPid
        {"|1|", "", 1, ""},
        {"/dev/sg2|x|", "/dev/sg2", 0, ""},           // not a number
        {"/dev/sg2|99999999999|", "/dev/sg2", 0, ""}, // does not fit an unsigned int
        {"/dev/sg2", "", 0, ""},                      // no bar
        {"/dev/sg2|1", "", 0, ""},                    // one bar
        {"", "", 0, ""},
    };
    for (const Case& c : cases) {
        // Names the failing entry in the gtest output, since all cases share one loop.
        SCOPED_TRACE(c.entry);
        const DeviceDescription d = DeviceDescription::reserialization(ByteArray(c.entry));
        EXPECT_EQ(text(d._path), c.path);
        EXPECT_EQ(d._protocol, c.protocol);
        EXPECT_EQ(text(d._vidPid), c.vidPid);
    }
}

TEST(DeviceListText, SerialisationRoundTrips)
{
    DeviceDescription d;
    d._path = "/dev/sg7";
    d._protocol = 1;
    // With an empty _vidPid the serialized form still ends in the second bar, which is what the
    // "|1|" cases above parse back.
    EXPECT_EQ(text(d.serialization()), "/dev/sg7|1|");
    d._vidPid = "3a59:0103";
    const DeviceDescription back = DeviceDescription::reserialization(d.serialization());
    // Relies on DeviceDescription equality covering _vidPid as well. The next line checks that
    // field on its own.
    EXPECT_EQ(back, d);
    EXPECT_EQ(text(back._vidPid), "3a59:0103");
}

class DeviceListTest : public tapitest::TApiTest {};

TEST_F(DeviceListTest, ThreeTokensGiveThreeEntriesJoinedByTwoSeparators)
{
    // Together with the fixture's own token at /dev/sg0, the two plugged tokens make the three
    // entries the list must hold.
    ASSERT_GE(plugToken(1, {}, 2), 0);
    ASSERT_GE(plugToken(2, {}, 3), 0);
    ByteArrayBuffer list(DEVICE_LIST_CAPACITY);
    ASSERT_TRUE(T_EnumDevice(list));
    const std::string s = text(list);
    EXPECT_EQ(std::count(s.begin(), s.end(), '$'), 2);
    // Every path here has the same length as "/dev/sg0|1|" (11 characters), so three entries plus
    // two '$' separators give 3*11+2 = 35.
    EXPECT_EQ(s.size(), 3 * std::string("/dev/sg0|1|").size() + 2);
    EXPECT_NE(s.front(), '$');
    EXPECT_NE(s.back(), '$');

    const std::vector<DeviceDescription> tokens = Wrap_T_EnumDevice();
    ASSERT_EQ(tokens.size(), 3u);
    std::vector<std::string> paths;
    for (const DeviceDescription& d : tokens) {
        EXPECT_EQ(d._protocol, 1u);
        paths.push_back(text(d._path));
        // Each parsed entry, serialized again, must appear verbatim in the raw list. This ties
        // Wrap_T_EnumDevice's result to T_EnumDevice's text.
        EXPECT_NE(s.find(text(d.serialization())), std::string::npos);
    }
    // Enumeration order is not asserted, so the paths are sorted before comparing.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/sg0", "/dev/sg1", "/dev/sg2"}));
}

TEST_F(DeviceListTest, AListThatDoesNotFitKeepsWholeEntriesOnly)
{
    ASSERT_GE(plugToken(1, {}, 2), 0);
    // entry is 11, so exact is 23 bytes (two entries and one '$'), shortBy1 is 22 and tiny is 10.
    const unsigned entry = std::string("/dev/sg0|1|").size();
    {
        ByteArrayBuffer exact(2 * entry + 1);
        EXPECT_TRUE(T_EnumDevice(exact));
        EXPECT_EQ(exact.length(), 2 * entry + 1);
    }
    {
        // Room for the first entry and the separator, not for the second
        // entry: the separator is not left dangling.
        ByteArrayBuffer shortBy1(2 * entry);
        // 22 bytes hold the first entry and the separator but only 10 of the 11 bytes of the
        // second entry. The call reports failure and keeps just the 11-byte first entry.
        EXPECT_FALSE(T_EnumDevice(shortBy1));
        EXPECT_EQ(shortBy1.length(), entry);
        EXPECT_EQ(text(shortBy1).find('$'), std::string::npos);
    }
    {
        ByteArrayBuffer tiny(entry - 1);
        EXPECT_FALSE(T_EnumDevice(tiny));
        // With room for less than one entry nothing is written at all.
        EXPECT_TRUE(tiny.isEmpty());
    }
}

TEST_F(DeviceListTest, OneTokenOrNone)
{
    std::vector<DeviceDescription> tokens = Wrap_T_EnumDevice();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0], devtest::sg0());

    // Unplugs the fixture's only token, so enumeration finds no device, returns false and leaves
    // the buffer empty.
    bus().remove(0);
    ByteArrayBuffer list(DEVICE_LIST_CAPACITY);
    EXPECT_FALSE(T_EnumDevice(list));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(Wrap_T_EnumDevice().empty());
}

}  // namespace
