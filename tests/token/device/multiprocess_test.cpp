// SPDX-License-Identifier: Apache-2.0
// Two connections to one token at once. Two processes update containers:
// each child opens the token with a device object of its own and rewrites
// its own container record in a loop, taking the token lock as the library
// does; afterwards "P2" must hold both children's last records and nothing
// else changed. Two threads of one process, each with a connection of its
// own, verify the PIN and sign in a loop while the other sets its channel up
// again now and then (which hands the token a new key and clears its PIN
// state): every round must work.
#include "sim/fixture/EmuTest.h"
#include "tok_settings.h"
#include "token/device/UKeyDeviceV5.h"
#include "token/types/TokenResult.h"

#include <array>
#include <string>
#include <thread>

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

UKeyPin userPin()
{
    UKeyPin pin;
    pin = ByteArray(tok::settings::kDefaultUserPin);
    return pin;
}

/// One connection's rounds; the first round that failed and how, or "".
std::string signRounds(Handle key, int rounds, int reopenEvery)
{
    UKeyDeviceV5 dev(sg0());
    if (dev.open() != 0) return "open";
    const ByteArray digest(static_cast<unsigned char>(0x5A), 32);
    for (int i = 0; i < rounds; ++i) {
        const std::string round = " in round " + std::to_string(i);
        if (i % reopenEvery == reopenEvery - 1 && dev.open() != 0) return "re-open" + round;
        UKeyPin pin = userPin();
        UKeyError rc = dev.verifyPin(pin, true);
        if (rc != 0) return "verify PIN " + std::to_string(rc.code()) + round;
        ByteArray sig;
        rc = dev.signature(key, tok::ALGOTYPE_SHA256, digest, sig, pin);
        if (rc != 0) return "sign " + std::to_string(rc.code()) + round;
        bool ok = false;
        if (dev.verifySignature(key, digest, tok::ALGOTYPE_SHA256, sig, ok) != 0 || !ok)
            return "signature check" + round;
        if (dev.getPinRetryTimes(true) != 6) return "tries left" + round;
    }
    return dev.close() == 0 ? "" : "close";
}

}  // namespace

TEST_F(MultiProcessTest, TwoConnectionsOfOneProcessSignAtOnce)
{
    ASSERT_EQ(plugToken(0), 0);
    Handle key;
    {
        UKeyDeviceV5 dev(sg0());
        ASSERT_EQ(dev.open().code(), 0);
        UKeyPin pin = userPin();
        ASSERT_EQ(dev.getIdleObject(3, key, pin).code(), 0);
        ASSERT_EQ(dev.genKeyPair(key, tok::ALGOTYPE_RSA1024, pin).code(), 0);
        ASSERT_EQ(dev.close().code(), 0);
    }
    std::array<std::string, 2> failures;
    std::thread a([&] { failures[0] = signRounds(key, kRounds, 7); });
    std::thread b([&] { failures[1] = signRounds(key, kRounds, 11); });
    a.join();
    b.join();
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
}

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
