// SPDX-License-Identifier: Apache-2.0
// Two processes updating containers on one token at once. Each child opens
// the token with a device object of its own and rewrites its own container
// record in a loop, taking the token lock as the library does; afterwards
// "P2" must hold both children's last records and nothing else changed.
#include "sim/fixture/EmuTest.h"
#include "token/device/UKeyDeviceV5.h"
#include "token/types/TokenResult.h"

#include <string>

namespace {

constexpr std::uint16_t kP2 = 0x5032;
constexpr int kRounds = 40;

DeviceDescription sg0()
{
    DeviceDescription d;
    d._path = "/dev/sg0";
    d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
    return d;
}

void putRecord(tokemu::Bytes& p2, unsigned slot, const std::string& name, std::uint8_t type)
{
    p2[256 + 4 * slot] = 1;
    p2[256 + 4 * slot + 3] = type;
    std::copy(name.begin(), name.end(), p2.begin() + 320 + 65 * slot);
}

/// The child's work; its exit status: 0, or the step that failed.
int childRun(const char* name)
{
    UKeyDeviceV5 dev(sg0());
    if (dev.open() != 0) return 11;
    for (int i = 0; i < kRounds; ++i) {
        ContainerInfo info;
        if (dev.connectContainer(ByteArray(name), info) != 0) return 12;
        info._soType = i % 3;
        if (dev.updateContainer(info) != 0) return 13;
        DeviceInfo di;
        if (dev.getDeviceInfo(di) != 0) return 14;
        ByteArray r;
        if (dev.getRandom(16, r) != 0) return 15;
    }
    return dev.close() == 0 ? 0 : 16;
}

class MultiProcessTest : public tokemu::EmuTest {};

}  // namespace

TEST_F(MultiProcessTest, ContainerUpdatesFromTwoProcessesKeepP2Consistent)
{
    ASSERT_EQ(plugToken(0), 0);
    tokemu::Bytes p2;
    bus().withCard(0, [&](tokemu::Card& c) { p2 = *c.file(kP2); });
    putRecord(p2, 0, "alpha", 1);
    putRecord(p2, 1, "beta", 1);
    bus().withCard(0, [&](tokemu::Card& c) { ASSERT_TRUE(c.setFile(kP2, p2)); });

    const char* names[2] = {"alpha", "beta"};
    const std::vector<int> statuses = tokemu::runTogether(2, [&](int i) { return childRun(names[i]); });
    for (int status : statuses) EXPECT_EQ(status, 0);

    tokemu::Bytes expect = p2;
    expect[256 + 3] = (kRounds - 1) % 3;
    expect[256 + 4 + 3] = (kRounds - 1) % 3;
    tokemu::Bytes now;
    bus().withCard(0, [&](tokemu::Card& c) { now = *c.file(kP2); });
    EXPECT_EQ(now, expect);
}
