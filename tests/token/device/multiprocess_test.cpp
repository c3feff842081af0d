// SPDX-License-Identifier: Apache-2.0
// Two processes updating containers on one token at once. Each child opens
// the token with a device object of its own and rewrites its own container
// record in a loop, taking the token lock as the library does; afterwards
// "P2" must hold both children's last records and nothing else changed.
// The parent opens no token lock before it forks: a lock inherited across
// fork would be shared by the children instead of separating them.
#include "sim/fixture/EmuTest.h"
#include "token/device/UKeyDeviceV5.h"
#include "token/types/TokenResult.h"

#include <sys/wait.h>
#include <unistd.h>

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
int childRun(const char* name, int startFd)
{
    char go = 0;
    if (read(startFd, &go, 1) != 1) return 10;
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

    int start[2];
    ASSERT_EQ(pipe(start), 0);
    pid_t children[2];
    const char* names[2] = {"alpha", "beta"};
    for (int i = 0; i < 2; ++i) {
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            close(start[1]);
            _exit(childRun(names[i], start[0]));
        }
    }
    close(start[0]);
    ASSERT_EQ(write(start[1], "gg", 2), 2);  // both start together
    close(start[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "child " << child;
    }

    tokemu::Bytes expect = p2;
    expect[256 + 3] = (kRounds - 1) % 3;
    expect[256 + 4 + 3] = (kRounds - 1) % 3;
    tokemu::Bytes now;
    bus().withCard(0, [&](tokemu::Card& c) { now = *c.file(kP2); });
    EXPECT_EQ(now, expect);
}
