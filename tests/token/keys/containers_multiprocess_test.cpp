// SPDX-License-Identifier: Apache-2.0
// Two processes creating containers on one token at once, each through a
// device object of its own: every container of both must survive in "P2".
#include "sim/fixture/EmuTest.h"
#include "token/device/UKeyDeviceV5.h"
#include "token/types/TokenResult.h"

#include <set>
#include <string>

namespace {

constexpr std::uint16_t kP2 = 0x5032;
constexpr int kPerChild = 4;

DeviceDescription sg0()
{
    DeviceDescription d;
    d._path = "/dev/sg0";
    d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
    return d;
}

std::string nameOf(char prefix, int i) { return std::string(1, prefix) + std::to_string(i); }

/// The child's work; its exit status: 0, or the step that failed. Every
/// container is claimed before any is written, the way an application
/// creates a container and writes it when its first key arrives.
int childRun(char prefix)
{
    UKeyDeviceV5 dev(sg0());
    if (dev.open() != 0) return 11;
    ContainerInfo info[kPerChild];
    for (int i = 0; i < kPerChild; ++i)
        if (dev.createContainer(ByteArray(nameOf(prefix, i).c_str()), info[i]) != 0) return 12;
    for (int i = 0; i < kPerChild; ++i) {
        info[i]._soType = ContainerInfo::SO_TYPE_SM2;
        if (dev.updateContainer(info[i]) != 0) return 13;
    }
    return dev.close() == 0 ? 0 : 14;
}

class ContainersMultiProcessTest : public tokemu::EmuTest {};

}  // namespace

TEST_F(ContainersMultiProcessTest, ContainersCreatedAtOnceAllSurvive)
{
    ASSERT_EQ(plugToken(0), 0);
    const char prefixes[2] = {'a', 'b'};
    const std::vector<int> statuses = tokemu::runTogether(2, [&](int i) { return childRun(prefixes[i]); });
    for (int status : statuses) EXPECT_EQ(status, 0);

    tokemu::Bytes p2;
    bus().withCard(0, [&](tokemu::Card& c) { p2 = *c.file(kP2); });
    std::set<std::string> found;
    for (unsigned slot = 0; slot < 8; ++slot) {
        if (p2[256 + 4 * slot] != 1) continue;
        EXPECT_EQ(p2[256 + 4 * slot + 3], ContainerInfo::SO_TYPE_SM2) << slot;
        found.insert(reinterpret_cast<const char*>(p2.data() + 320 + 65 * slot));
    }
    std::set<std::string> expect;
    for (char p : prefixes)
        for (int i = 0; i < kPerChild; ++i) expect.insert(nameOf(p, i));
    EXPECT_EQ(found, expect);
}
