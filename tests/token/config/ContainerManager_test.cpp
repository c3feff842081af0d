// SPDX-License-Identifier: Apache-2.0
// Container records against the emulated card: records written at their
// offsets, the memory image kept as it was when a write fails, names that
// do not fit refused.
#include <gtest/gtest.h>

#include "card_fixture.h"
#include "objects_ossl.h"
#include "token/config/ContainerManager.h"
#include "token/config/DeviceConfigFile.h"
#include "token/types/TokenResult.h"

using namespace objtest;

namespace {

class ContainerManagerCard : public CardTest {
protected:
    void load()
    {
        DeviceConfigFile cfg;
        cfg.init(h_);
        ByteArray image;
        ASSERT_TRUE(cfg.getContainerInfo(image));
        ASSERT_TRUE(m_.init(image));
    }
    // The file as it must look with one record written.
    static void putRecord(Bytes& p2, int slot, Bytes header, const std::string& name)
    {
        std::copy(header.begin(), header.end(), p2.begin() + 256 + 4 * slot);
        std::fill(p2.begin() + 320 + 65 * slot, p2.begin() + 385 + 65 * slot, 0);
        std::copy(name.begin(), name.end(), p2.begin() + 320 + 65 * slot);
    }
    ContainerManager m_;
};

ContainerConfigData data(const char* name, unsigned char type, unsigned char sign, unsigned char ex)
{
    ContainerConfigData d;
    d._conName = name;
    d._conType = type;
    d._signSoId = sign;
    d._exSoId = ex;
    return d;
}

}  // namespace

TEST_F(ContainerManagerCard, CreateUpdateRenameDeleteAtTheirOffsets)
{
    Bytes p2 = file(kP2);
    load();
    ContainerConfigData out;
    ASSERT_EQ(m_.createContainer(h_, "alpha", out), 0);
    EXPECT_EQ(out._conName, ByteArray("alpha"));
    EXPECT_EQ(file(kP2), p2);  // created in memory only

    ASSERT_EQ(m_.updateContainer(h_, data("alpha", 2, 0x81, 0x82)), 0);
    putRecord(p2, 0, {1, 0x81, 0x82, 2}, "alpha");
    EXPECT_EQ(file(kP2), p2);

    ASSERT_EQ(m_.createContainer(h_, "beta", out), 0);
    ASSERT_EQ(m_.updateContainer(h_, data("beta", 1, 0x83, 0x84)), 0);
    putRecord(p2, 1, {1, 0x83, 0x84, 1}, "beta");
    EXPECT_EQ(file(kP2), p2);

    // An existing name is returned unchanged.
    ASSERT_EQ(m_.createContainer(h_, "alpha", out), 0);
    EXPECT_EQ(out._signSoId, 0x81);
    EXPECT_EQ(out._exSoId, 0x82);
    EXPECT_EQ(out._conType, 2);

    ASSERT_EQ(m_.deleteContainer(h_, "alpha"), 0);
    putRecord(p2, 0, {0, 0, 0, 0}, "");
    EXPECT_EQ(file(kP2), p2);
    EXPECT_EQ(m_.connectContainer(h_, "alpha", out), tok::E_T_GET_CONTAINER_INFO);
    ASSERT_EQ(m_.connectContainer(h_, "beta", out), 0);
    EXPECT_EQ(out._signSoId, 0x83);
    EXPECT_EQ(m_.deleteContainer(h_, "alpha"), -1);
    EXPECT_EQ(m_.updateContainer(h_, data("gamma", 1, 1, 1)), -1);

    // What the file holds reads back as the same image.
    ContainerManager reread;
    DeviceConfigFile cfg;
    cfg.init(h_);
    ByteArray image;
    ASSERT_TRUE(cfg.getContainerInfo(image));
    EXPECT_EQ(bytesOf(image), bytesOf(m_.image()));
}

TEST_F(ContainerManagerCard, EightSlotsAndNamesThatFit)
{
    load();
    ContainerConfigData out;
    EXPECT_EQ(m_.createContainer(h_, "", out), tok::E_T_OBJECT_ERROR);
    EXPECT_EQ(m_.connectContainer(h_, "", out), tok::E_T_OBJECT_ERROR);
    EXPECT_EQ(m_.createContainer(h_, ByteArray(std::string(65, 'n').c_str()), out),
              tok::E_T_INVALID_PARAM);
    const std::string longest(64, 'L');
    ASSERT_EQ(m_.createContainer(h_, longest.c_str(), out), 0);
    ASSERT_EQ(m_.updateContainer(h_, data(longest.c_str(), 1, 0x81, 0x81)), 0);
    const Bytes p2 = file(kP2);
    EXPECT_EQ(Bytes(p2.begin() + 320, p2.begin() + 384), Bytes(longest.begin(), longest.end()));
    EXPECT_EQ(p2[384], 0);
    for (int i = 1; i < 8; ++i)
        ASSERT_EQ(m_.createContainer(h_, ("c" + std::to_string(i)).c_str(), out), 0) << i;
    EXPECT_EQ(m_.createContainer(h_, "ninth", out), tok::E_T_NO_FREE_CONTAINER);
    std::vector<ContainerConfigData> all;
    ASSERT_EQ(m_.enumContainer(all), 0);
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[0]._conName, ByteArray(longest.c_str()));
    EXPECT_EQ(all[7]._conName, ByteArray("c7"));

    ContainerManager none;
    EXPECT_FALSE(none.init(ByteArray("short")));
    EXPECT_EQ(none.enumContainer(all), tok::E_T_OBJECT_ERROR);
    EXPECT_EQ(none.createContainer(h_, "x", out), tok::E_T_OBJECT_ERROR);
    EXPECT_EQ(none.modifyContainer(h_, 0, "x", 1, 1, 1, false), -1);
    EXPECT_EQ(m_.modifyContainer(h_, 8, "x", 1, 1, 1, false), -1);
    EXPECT_EQ(m_.modifyContainer(h_, -1, "x", 1, 1, 1, false), -1);
}

TEST_F(ContainerManagerCard, FailedWritesLeaveTheImageAsItWas)
{
    // Records in slots 0 and 5; then a file whose end stops short of the
    // names of slots 4 to 7, so that those name writes fail.
    Bytes p2 = file(kP2);
    putRecord(p2, 0, {1, 0x81, 0x82, 2}, "first");
    putRecord(p2, 5, {1, 0x83, 0x84, 1}, "sixth");
    setFile(kP2, p2);
    load();
    const ByteArray image = m_.image();
    Bytes shortP2(p2.begin(), p2.begin() + 600);
    replaceFile(kP2, shortP2);

    // Update: the name goes first and fails; nothing changes.
    EXPECT_EQ(m_.updateContainer(h_, data("sixth", 2, 0x85, 0x86)), -1);
    EXPECT_EQ(bytesOf(m_.image()), bytesOf(image));
    EXPECT_EQ(file(kP2), shortP2);

    // Delete: the header goes first, so the slot is freed on the token and
    // never left in use without its name; memory keeps the old record.
    EXPECT_EQ(m_.deleteContainer(h_, "sixth"), -1);
    EXPECT_EQ(bytesOf(m_.image()), bytesOf(image));
    Bytes want = shortP2;
    std::fill(want.begin() + 256 + 20, want.begin() + 256 + 24, 0);
    EXPECT_EQ(file(kP2), want);

    // A select failure writes nothing at all.
    bus().failNext(0, tokemu::Fault::IoctlError, tokemu::Phase::Send);
    EXPECT_EQ(m_.updateContainer(h_, data("first", 1, 0x87, 0x88)), -1);
    EXPECT_EQ(bytesOf(m_.image()), bytesOf(image));
    EXPECT_EQ(file(kP2), want);
    // The slot still in reach works.
    ASSERT_EQ(m_.updateContainer(h_, data("first", 1, 0x87, 0x88)), 0);
    const Bytes after = file(kP2);
    EXPECT_EQ(Bytes(after.begin() + 256, after.begin() + 260), (Bytes{1, 0x87, 0x88, 1}));
}
