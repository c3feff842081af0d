// SPDX-License-Identifier: Apache-2.0
// The manager tool's token and certificate list against emulated tokens
// holding OpenSSL-made certificates: device-list order and paths, both key
// pairs of a container, certificates that are too large or have no CN,
// dates, texts cut at a character boundary, and a token failing to open.
#include "tests/manager/admin_fixture.h"

#include <QString>
#include <cstring>

namespace {

using admintest::AdminTest;
using admintest::CertSpec;
using admintest::makeCert;

// Token 0 comes from the fixture, and plugging 1 to 3 gives four tokens at /dev/sg0 to /dev/sg3.
// Each one must be listed in path order as a device node with a valid handle and no certificates.
TEST_F(AdminTest, FourTokensAreListedInDeviceListOrderWithTheirPaths)
{
    for (unsigned n = 1; n < 4; ++n) plug(n);
    ASSERT_EQ(RefreshDevNodeList(), 0);
    ASSERT_EQ(DevNode::s_DevNodeList.size(), 4u);
    for (unsigned n = 0; n < 4; ++n) {
        const DevNode* node = DevNode::s_DevNodeList[n];
        EXPECT_EQ(node->type(), TkNode::TYPE_DEV);
        EXPECT_EQ(std::string(node->path), "/dev/sg" + std::to_string(n));
        EXPECT_STREQ(node->label, "SAVIX Ukey");
        EXPECT_TRUE(node->certs.empty());  // no containers
        EXPECT_TRUE(node->hDev.isValid());
    }
    // plug formats "EMU%013u" with n + 1, so token 3 gets "EMU" and 4 padded to 13 digits. That is
    // 16 characters, which fits the 17-byte buffer with its zero.
    EXPECT_STREQ(DevNode::s_DevNodeList[3]->serial, "EMU0000000000004");

    // A rebuild closes the old tokens and retires their records.
    const DevNode* first = DevNode::s_DevNodeList[0];
    // A rebuild does not free the previous four records at once. It keeps them in s_retired, in
    // their old order, until freeRetired frees them.
    ASSERT_EQ(RefreshDevNodeList(), 0);
    EXPECT_EQ(DevNode::s_retired.size(), 4u);
    EXPECT_EQ(DevNode::s_retired[0], first);
    DevNode::freeRetired();
}

// There are four containers: one with both key pairs, one holding a 6000-byte certificate, one
// whose certificate has an empty CN, and one with no key pairs. Only the signing, exchange and
// empty-CN certificates are listed, with the signing one before the exchange one. The empty-CN
// certificate keeps its issuer organisation.
TEST_F(AdminTest, CertificatesOfBothKeyPairsAreListedAndUnfitOnesLeftOut)
{
    CertSpec sign{"张三 Zhang San", "Ostra农信测试CA", "20240305000000Z", "20290106235959Z", 1100};
    CertSpec ex{"Exchange", "Issuer Two", "20231231120000Z", "20251001000000Z", 900};
    CertSpec large{"Too Large", "X", "20240305000000Z", "20290106000000Z", 6000};
    CertSpec noCn{"", "No CN Org", "20240305000000Z", "20290106000000Z", 0};
    const auto signDer = makeCert(sign), exDer = makeCert(ex), largeDer = makeCert(large);
    ASSERT_EQ(signDer.size(), 1100u);
    ASSERT_EQ(exDer.size(), 900u);
    ASSERT_EQ(largeDer.size(), 6000u);
    fill(0, {{signDer, exDer}, {largeDer, {}}, {makeCert(noCn), {}}, {{}, {}}});

    ASSERT_EQ(RefreshDevNodeList(), 0);
    ASSERT_EQ(DevNode::s_DevNodeList.size(), 1u);
    const DevNode* node = DevNode::s_DevNodeList[0];
    EXPECT_EQ(holders(node), (std::vector<std::string>{"张三 Zhang San", "Exchange", ""}));
    const CertNode* first = node->certs[0];
    EXPECT_EQ(first->type(), TkNode::TYPE_CERT);
    EXPECT_STREQ(first->issuerOrg, "Ostra农信测试CA");
    // The date "20240305000000Z" becomes "2024-3-5": no leading zeros, and the time of day is
    // dropped, as in "20231231120000Z" giving "2023-12-31".
    EXPECT_STREQ(first->startDate, "2024-3-5");
    EXPECT_STREQ(first->endDate, "2029-1-6");
    EXPECT_STREQ(node->certs[1]->startDate, "2023-12-31");
    EXPECT_STREQ(node->certs[2]->issuerOrg, "No CN Org");
}

TEST_F(AdminTest, LongNamesAreCutAtACharacterBoundary)
{
    std::string longCn;
    std::string longOrg;
    // A CN of 60 three-byte characters is 180 bytes and an organisation of 50 is 150 bytes. Both
    // come back as their first 126 bytes.
    for (int i = 0; i < 60; ++i) longCn += "证";  // 180 bytes
    for (int i = 0; i < 50; ++i) longOrg += "信";  // 150 bytes
    fill(0, {{makeCert({longCn, longOrg, "20240305000000Z", "20290106000000Z", 0}), {}}});
    ASSERT_EQ(RefreshDevNodeList(), 0);
    const CertNode* cert = DevNode::s_DevNodeList[0]->certs.at(0);
    EXPECT_EQ(std::string(cert->holder), longCn.substr(0, 126));  // 42 whole characters
    EXPECT_EQ(std::string(cert->issuerOrg), longOrg.substr(0, 126));
    // Round-tripping through QString leaves the text unchanged, so no partial UTF-8 sequence is
    // left at the end.
    EXPECT_TRUE(QString::fromUtf8(cert->holder).toUtf8() == QByteArray(cert->holder));
}

// copyText writes at most cap bytes including the terminating zero and never splits a UTF-8
// sequence. Example: "a" plus a three-byte character with cap 4 leaves room for three bytes, so
// only "a" fits. Two two-byte characters with cap 4 keep one.
TEST(AdminCopyText, CutsOnlyBetweenCharacters)
{
    struct Case {
        const char* text;
        std::size_t cap;
        const char* expected;
    } cases[] = {
        {"abc", 4, "abc"},            // fits exactly with its zero
        {"abcd", 4, "abc"},           // ASCII cut anywhere
        {"a\xE8\xAF\x81", 4, "a"},    // a three-byte character does not fit: dropped whole
        {"a\xE8\xAF\x81", 5, "a\xE8\xAF\x81"},
        {"\xC3\xA9\xC3\xA9", 4, "\xC3\xA9"},
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        char field[8];
        // Filling with 'Z' first makes a missing terminator show up as trailing Zs in the
        // comparison.
        std::memset(field, 'Z', sizeof field);
        copyText(field, c.cap, ByteArray(c.text));
        EXPECT_STREQ(field, c.expected) << c.text << " in " << c.cap;
    }
}

TEST_F(AdminTest, BytesThatAreNoCertificateLeaveTheRecordUnchanged)
{
    CertNode node;
    std::strcpy(node.holder, "kept");
    // On bytes that are not a certificate, parseCert returns -1 and does not touch the record. A
    // real certificate returns 0 and overwrites holder.
    EXPECT_EQ(parseCert(ByteArray("not a certificate"), &node), -1);
    EXPECT_STREQ(node.holder, "kept");
    const auto der = makeCert({"Short", "O", "20240305000000Z", "20290106000000Z", 0});
    EXPECT_EQ(parseCert(ByteArray(der.data(), static_cast<unsigned>(der.size())), &node), 0);
    EXPECT_STREQ(node.holder, "Short");
}

TEST_F(AdminTest, AFailureOpeningTheSecondOfThreeListsOnlyTheFirst)
{
    plug(1);
    plug(2);
    bus().remove(1);
    bus().insert(1);
    // The next send to token 1 fails, so the refresh stops at the second token. It returns
    // E_T_CONNECT_DEVICE and lists neither that token nor /dev/sg2.
    bus().failNext(1, tokemu::Fault::HostNoConnect, tokemu::Phase::Send);
    EXPECT_EQ(RefreshDevNodeList(), tok::E_T_CONNECT_DEVICE);
    ASSERT_EQ(DevNode::s_DevNodeList.size(), 1u);
    EXPECT_STREQ(DevNode::s_DevNodeList[0]->path, "/dev/sg0");
}

TEST_F(AdminTest, NoTokenGivesAnEmptyList)
{
    bus().remove(0);
    // With no token, refresh returns REFRESH_NO_DEVICE rather than 0, and the list is empty.
    EXPECT_EQ(RefreshDevNodeList(), REFRESH_NO_DEVICE);
    EXPECT_TRUE(DevNode::s_DevNodeList.empty());
}

TEST_F(AdminTest, DefaultPinQuestionFollowsTheToken)
{
    plug(1, false);
    ASSERT_EQ(RefreshDevNodeList(), 0);
    // Token 0's flag was cleared by setUserPin, so it answers 0. Token 1 was plugged without
    // changing its PIN and answers 1.
    EXPECT_EQ(DevNode::s_DevNodeList[0]->isDefaultPin(), 0);
    EXPECT_EQ(DevNode::s_DevNodeList[1]->isDefaultPin(), 1);
    // This handle is built directly rather than by opening a device, and isDefaultPin reports it
    // as an invalid handle.
    DevNode stale(Handle::createHandle(Handle::KIND_DEVICE, 0));
    EXPECT_EQ(stale.isDefaultPin(), tok::E_T_INVALID_HANDLE);
}

}  // namespace
