// SPDX-License-Identifier: Apache-2.0
// "P2" against the emulated card, byte for byte: the factory image, the
// cached areas, the token name and the quick-login flag.
#include <gtest/gtest.h>

#include "card_fixture.h"
#include "objects_ossl.h"
#include "token/config/DeviceConfigFile.h"
#include "token/types/TokenResult.h"

using namespace objtest;

namespace {

// Each test gets a DeviceConfigFile bound to the fixture's card handle. The base SetUp runs first
// because init takes h_ from it.
class DeviceConfigFileCard : public CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        cfg_.init(h_);
    }
    DeviceConfigFile cfg_;
};

// These are only the leading bytes of the factory image. The tests pad them with zeros to the full
// 1312-byte file before comparing.
const Bytes kFactoryTable = hex("010101020101810301820301830301840301850301860301870301880301");

}  // namespace

TEST_F(DeviceConfigFileCard, ResetWritesTheFactoryImage)
{
    // A patterned file makes every byte differ from the factory image, so a reset that skipped any
    // part of the file would show.
    Bytes dirty = pattern(1312, 7);
    setFile(kP2, dirty);
    ASSERT_TRUE(cfg_.resetDeviceConfigFile());
    Bytes want = kFactoryTable;
    want.resize(1312, 0);
    EXPECT_EQ(file(kP2), want);
    EXPECT_EQ(bytesOf(DeviceConfigFile::factoryImage()), want);
}

TEST_F(DeviceConfigFileCard, CachesTheTableAndTheContainerAreaUntilCleared)
{
    Bytes p2 = pattern(1312, 3);
    setFile(kP2, p2);
    ByteArray table, image;
    ASSERT_TRUE(cfg_.getSoidState(table));
    EXPECT_EQ(bytesOf(table), Bytes(p2.begin(), p2.begin() + 126));
    ASSERT_TRUE(cfg_.getContainerInfo(image));
    // The image is eight records of 69 bytes. Each joins a 4-byte header from offset 256 with a
    // 65-byte name from offset 320. Slot 2, for instance, takes bytes 264..267 and 450..514 and
    // lands at image offset 138.
    ASSERT_EQ(image.length(), 552u);
    for (int slot = 0; slot < 8; ++slot) {
        Bytes rec(p2.begin() + 256 + 4 * slot, p2.begin() + 260 + 4 * slot);
        rec.insert(rec.end(), p2.begin() + 320 + 65 * slot, p2.begin() + 385 + 65 * slot);
        EXPECT_EQ(bytesOf(image.sub(69 * slot, 69)), rec) << slot;
    }
    // Cached: a changed file is not read again until the caches are cleared.
    const Bytes changed = pattern(1312, 4);
    setFile(kP2, changed);
    // Clearing the log first means an empty command list proves both reads came from the caches.
    clearLog();
    ByteArray again;
    ASSERT_TRUE(cfg_.getSoidState(again));
    ASSERT_TRUE(cfg_.getContainerInfo(again));
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(bytesOf(again), bytesOf(image));
    // After clearIdxData the table is read from the card again and shows the changed bytes.
    cfg_.clearIdxData();
    ASSERT_TRUE(cfg_.getSoidState(again));
    EXPECT_EQ(bytesOf(again), Bytes(changed.begin(), changed.begin() + 126));
}

TEST_F(DeviceConfigFileCard, TokenName)
{
    ByteArrayBuffer name;
    ASSERT_TRUE(cfg_.getTokenName(name));
    EXPECT_EQ(name.toByteArray(), ByteArray("SAVIX Ukey"));

    setFile(kP2, pattern(1312, 5));
    const Bytes before = file(kP2);
    // Thirty-one characters is the longest accepted name: they fill offsets 127..157 and the
    // terminator lands at 158, 32 bytes in all.
    const std::string text31(31, 'n');
    ASSERT_TRUE(cfg_.setTokenName(ByteArray(text31.c_str())));
    Bytes want = before;
    std::copy(text31.begin(), text31.end(), want.begin() + 127);
    want[158] = 0;
    EXPECT_EQ(file(kP2), want);  // exactly 32 bytes at 127, nothing else
    ASSERT_TRUE(cfg_.getTokenName(name));
    EXPECT_EQ(name.toByteArray(), ByteArray(text31.c_str()));

    // Thirty-two characters would need 33 bytes with the terminator, so the call fails and the
    // file is left as it was.
    EXPECT_FALSE(cfg_.setTokenName(ByteArray(std::string(32, 'x').c_str())));
    EXPECT_EQ(file(kP2), want);

    // A shorter name after a longer one reads back without any of the earlier characters.
    ASSERT_TRUE(cfg_.setTokenName(ByteArray("abc")));
    ASSERT_TRUE(cfg_.getTokenName(name));
    EXPECT_EQ(name.toByteArray(), ByteArray("abc"));
}

TEST_F(DeviceConfigFileCard, QuickLoginFlag)
{
    const struct {
        unsigned char stored;
        bool on;
    } cases[] = {{0, true}, {1, true}, {2, false}, {7, false}};
    for (const auto& c : cases) {
        Bytes p2 = file(kP2);
        p2[255] = c.stored;
        setFile(kP2, p2);
        // Starting from the opposite value makes a call that leaves the flag untouched fail the
        // check.
        bool on = !c.on;
        ASSERT_EQ(cfg_.getQuickLoginFlag(on), 0);
        EXPECT_EQ(on, c.on) << int(c.stored);
    }
    setFile(kP2, pattern(1312, 9));
    Bytes want = file(kP2);
    // Byte 255 holds the flag: off is written as 2, on as 1, and no other byte changes.
    ASSERT_EQ(cfg_.setQuickLoginFlag(false), 0);
    want[255] = 2;
    EXPECT_EQ(file(kP2), want);
    ASSERT_EQ(cfg_.setQuickLoginFlag(true), 0);
    want[255] = 1;
    EXPECT_EQ(file(kP2), want);
}

TEST_F(DeviceConfigFileCard, FailuresAreReported)
{
    // The next exchange with card 0 fails on send, and both flag calls report it as
    // E_T_SELECT_FILE.
    bus().failNext(0, tokemu::Fault::IoctlError, tokemu::Phase::Send);
    bool on = false;
    EXPECT_EQ(cfg_.getQuickLoginFlag(on), tok::E_T_SELECT_FILE);
    bus().failNext(0, tokemu::Fault::IoctlError, tokemu::Phase::Send);
    EXPECT_EQ(cfg_.setQuickLoginFlag(true), tok::E_T_SELECT_FILE);
    bus().failNext(0, tokemu::Fault::IoctlError, tokemu::Phase::Send);
    ByteArray table;
    EXPECT_FALSE(cfg_.getSoidState(table));
    // A file too short for the container area cannot be read.
    replaceFile(kP2, Bytes(600, 0));
    cfg_.init(h_);
    EXPECT_FALSE(cfg_.getContainerInfo(table));
    EXPECT_TRUE(cfg_.getSoidState(table));
}
