// SPDX-License-Identifier: Apache-2.0
// Token discovery and the SCSI transport, end to end against emulated tokens
// on a umockdev testbed.
#include "sim/fixture/EmuTest.h"
#include "tok_settings.h"
#include "token/transport/dev_enumDevice.h"
#include "token/transport/massio_libudev.h"

#include <cstring>
#include <string>

namespace {

using tokemu::Bytes;
using tokemu::Fault;
using tokemu::Phase;
using tokemu::Placement;

// The list holds NUL-separated paths, so it is built from an explicit length rather than read as
// one C string.
std::string listText(const char* buf, int len) { return std::string(buf, buf + len); }

class Transport : public tokemu::EmuTest {
protected:
    // One exchange on a fresh connection to token 0.
    int exchange(const Bytes& apdu, Bytes& answer, unsigned capacity = 2048)
    {
        // Each call connects, sends and disconnects, so tests share no handle; the answer is
        // prefilled with 0xEE up to capacity, then cut to the reported length, or emptied when rc
        // is non-zero.
        void* h = nullptr;
        EXPECT_EQ(tk_mass_connect(bus().devnode(0).c_str(), &h), 0);
        answer.assign(capacity, 0xEE);
        unsigned len = capacity;
        const int rc = tk_mass_sendcmd(h, apdu.data(), static_cast<unsigned>(apdu.size()),
                                       answer.data(), &len);
        answer.resize(rc == 0 ? len : 0);
        EXPECT_EQ(tk_mass_disconnect(h), 0);
        return rc;
    }
    const Bytes kDevInfo{0x80, 0x30, 0x00, 0x00, 0x00};
};

TEST_F(Transport, ListsTokensWholeInUdevOrderAndSkipsDecoys)
{
    struct Case {
        unsigned firstSg, secondSg;
        const char* expected;
    };
    // The second case adds sg10 first, and the list follows that order rather than sorting by
    // device number.
    for (const Case& c : {Case{2, 10, "/dev/sg2\0/dev/sg10\0"}, Case{10, 2, "/dev/sg10\0/dev/sg2\0"}}) {
        SCOPED_TRACE(c.firstSg);
        // Each case starts on a fresh testbed, so the tokens of the first case are gone before the
        // second.
        SetUp();
        // Besides the decoy, one device pairs an unlisted vendor with a listed product and another
        // pairs the listed vendor with an unlisted product; neither is counted.
        ASSERT_TRUE(bus().addDecoyNoParent(0));
        ASSERT_GE(bus().addToken(Placement{c.firstSg, 1, 0, 0}), 0);
        ASSERT_GE(bus().addForeign(Placement{3, 2, 0x1234, tok::settings::kProductIds[0]}), 0);
        ASSERT_GE(bus().addForeign(Placement{4, 3, tok::settings::kVendorId, 0x7777}), 0);
        ASSERT_GE(bus().addToken(Placement{c.secondSg, 4, 0, tok::settings::kProductIds[2]}), 0);

        char buf[64];
        std::memset(buf, 0x55, sizeof buf);
        int len = sizeof buf, count = -1;
        ASSERT_EQ(tk_mass_enumdevice(buf, &len, &count), 0);
        EXPECT_EQ(count, 2);
        // 19 = 9 bytes for "/dev/sg2" with its NUL plus 10 for "/dev/sg10" with its NUL; the 20th
        // byte must be the list's final NUL.
        EXPECT_EQ(len, 19);
        EXPECT_EQ(listText(buf, 20), std::string(c.expected, 19) + '\0');

        std::vector<DeviceDescription> list;
        EXPECT_EQ(dev_enumDevice(list), 0);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(list[0]._path.data())),
                  "/dev/sg" + std::to_string(c.firstSg));
        EXPECT_EQ(list[1]._protocol, DeviceDescription::PROTOCOL_SCSI_GENERIC);
        TearDown();
    }
}

TEST_F(Transport, NoTokenGivesAnEmptyList)
{
    ASSERT_TRUE(bus().addDecoyNoParent(1));
    char buf[16];
    std::memset(buf, 0x55, sizeof buf);
    int len = sizeof buf, count = -1;
    ASSERT_EQ(tk_mass_enumdevice(buf, &len, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(buf[0], '\0');
    // The vector starts with one element to show that dev_enumDevice clears it rather than
    // appending.
    std::vector<DeviceDescription> list(1);
    EXPECT_EQ(dev_enumDevice(list), 0);
    EXPECT_TRUE(list.empty());
}

TEST_F(Transport, NeverWritesPastTheCallersBuffer)
{
    ASSERT_GE(plugToken(2, {}, 1), 0);
    ASSERT_GE(plugToken(10, {}, 2), 0);
    struct Case {
        int capacity, count, used;
    };
    // "/dev/sg2" needs 9 bytes plus the final NUL; "/dev/sg10" 10 more.
    for (const Case& c : {Case{1, 0, 0}, Case{9, 0, 0}, Case{10, 1, 9}, Case{19, 1, 9},
                          Case{20, 2, 19}}) {
        SCOPED_TRACE(c.capacity);
        char buf[32];
        std::memset(buf, 0x55, sizeof buf);
        int len = c.capacity, count = -1;
        ASSERT_EQ(tk_mass_enumdevice(buf, &len, &count), 0);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(len, c.used);
        EXPECT_EQ(buf[c.used], '\0');
        // Every byte from the caller's capacity onward must still hold the 0x55 fill, so nothing
        // was written beyond len.
        for (int i = c.capacity; i < 32; ++i) EXPECT_EQ(buf[i], 0x55) << i;
    }
    int len = 0, count = 0;
    char one[1];
    // Both a zero length and a null buffer are rejected with -1 instead of giving an empty list.
    EXPECT_EQ(tk_mass_enumdevice(one, &len, &count), -1);
    len = 8;
    EXPECT_EQ(tk_mass_enumdevice(nullptr, &len, &count), -1);
}

TEST_F(Transport, ExchangesOneApduAndItsAnswer)
{
    ASSERT_EQ(plugToken(2), 0);
    Bytes answer;
    ASSERT_EQ(exchange(kDevInfo, answer), 0);
    ASSERT_EQ(answer.size(), 66u);
    // 64 data bytes come first, followed by the status word 90 00.
    EXPECT_EQ(answer[64], 0x90);
    EXPECT_EQ(answer[65], 0x00);
    const auto log = bus().apduLog(0);
    ASSERT_EQ(log.size(), 1u);
    // Exactly one log entry means the transport sent the APDU once, and outer is the APDU as it
    // reached the card.
    EXPECT_EQ(log[0].outer, kDevInfo);
    EXPECT_TRUE(bus().violations(0).empty());
}

TEST_F(Transport, ReportsFailuresAtTheSendAndAtTheRead)
{
    ASSERT_EQ(plugToken(2), 0);
    struct Case {
        Fault kind;
        Phase phase;
        int rc;
        std::size_t cardSaw;
    };
    // A fault at the send returns -1 before the card sees anything; a fault at the read returns -2
    // after the card has already processed the command.
    const Case cases[] = {
        {Fault::IoctlError, Phase::Send, -1, 0},      {Fault::CheckCondition, Phase::Send, -1, 0},
        {Fault::HostNoConnect, Phase::Send, -1, 0},   {Fault::IoctlError, Phase::Read, -2, 1},
        {Fault::CheckCondition, Phase::Read, -2, 1},  {Fault::HostNoConnect, Phase::Read, -2, 1},
    };
    for (const Case& c : cases) {
        // kind * 10 + phase gives each case its own trace number.
        SCOPED_TRACE(static_cast<int>(c.kind) * 10 + static_cast<int>(c.phase));
        // The log is cleared for each case, so cardSaw counts only that case's command.
        bus().withCard(0, [](tokemu::Card& card) { card.clearLog(); });
        bus().failNext(0, c.kind, c.phase);
        Bytes answer;
        EXPECT_EQ(exchange(kDevInfo, answer), c.rc);
        EXPECT_EQ(bus().apduLog(0).size(), c.cardSaw);
    }
    Bytes answer;
    EXPECT_EQ(exchange(kDevInfo, answer), 0) << "a fault hits one request only";
}

TEST_F(Transport, ReportsReceivedLengthFromTheResidualCount)
{
    ASSERT_EQ(plugToken(2), 0);
    Bytes answer;
    // A short read reports one byte fewer through the residual count, so 65 of the 66 bytes
    // arrive.
    bus().failNext(0, Fault::ShortRead, Phase::Read);
    ASSERT_EQ(exchange(kDevInfo, answer), 0);
    EXPECT_EQ(answer.size(), 65u);
    // A residual count beyond the request is clamped: nothing was received.
    bus().failNext(0, Fault::ResidOverflow, Phase::Read);
    ASSERT_EQ(exchange(kDevInfo, answer, 100), 0);
    EXPECT_EQ(answer.size(), 0u);
    // An answer larger than the buffer is a failed read, not a cut answer.
    EXPECT_EQ(exchange(kDevInfo, answer, 10), -2);
}

TEST_F(Transport, UnplugAndReplug)
{
    ASSERT_EQ(plugToken(2), 0);
    void* h = nullptr;
    ASSERT_EQ(tk_mass_connect("/dev/sg2", &h), 0);
    ASSERT_TRUE(bus().remove(0));
    unsigned char answer[128];
    unsigned len = sizeof answer;
    // After removal, sending on a handle opened before fails with -1, while disconnect still
    // succeeds.
    EXPECT_EQ(tk_mass_sendcmd(h, kDevInfo.data(), 5, answer, &len), -1);
    EXPECT_EQ(tk_mass_disconnect(h), 0);
    std::vector<DeviceDescription> list;
    EXPECT_EQ(dev_enumDevice(list), 0);
    EXPECT_TRUE(list.empty());

    // Re-inserting token 0 makes it visible to enumeration and usable again without violations.
    ASSERT_TRUE(bus().insert(0));
    EXPECT_EQ(dev_enumDevice(list), 0);
    EXPECT_EQ(list.size(), 1u);
    Bytes out;
    EXPECT_EQ(exchange(kDevInfo, out), 0);
    EXPECT_TRUE(bus().violations(0).empty());
}

TEST_F(Transport, RefusesWhatCannotBeOpenedOrSent)
{
    void* h = reinterpret_cast<void*>(1);
    EXPECT_EQ(tk_mass_connect("/dev/sg99", &h), -1);
    EXPECT_EQ(tk_mass_connect(nullptr, &h), -1);
    unsigned char a[8];
    unsigned len = sizeof a;
    EXPECT_EQ(tk_mass_sendcmd(nullptr, a, 1, a, &len), -1);
}

TEST(HexAttribute, ReadsFourDigitsAndTreatsOthersAsZero)
{
    // Up to four hex digits are read, high digit first; a non-hex character, including 'x' and the
    // end of a short string, counts as 0, so "0x12" gives 0x0012 and "12" gives 0x1200.
    EXPECT_EQ(atoiHex("3a59"), 0x3A59);
    EXPECT_EQ(atoiHex("3A59\n"), 0x3A59);
    EXPECT_EQ(atoiHex("0x12"), 0x0012);
    EXPECT_EQ(atoiHex("12"), 0x1200);
    EXPECT_EQ(atoiHex(""), 0);
    EXPECT_EQ(charTohex('g'), 0);
    EXPECT_EQ(charTohex('F'), 15);
}

}  // namespace
