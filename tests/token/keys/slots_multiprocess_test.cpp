// SPDX-License-Identifier: Apache-2.0
// Two processes making key pairs on one token at once, each through a
// device object of its own. In every round both take an idle slot before
// either makes its key, so both are offered the same slot: one key goes
// there, the other process is told the slot is taken and asks again. In the
// end every key of both is on the token, in a slot of its own, recorded
// with state 2 in "P2". The parent opens no token lock before it forks.
#include "sim/fixture/EmuTest.h"
#include "token/device/UKeyDeviceV5.h"
#include "token/objects/AsymmObjectV5.h"
#include "token/types/TokenResult.h"
#include "tok_settings.h"

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::uint16_t kP2 = 0x5032;
constexpr int kRounds = 3;  // per child: six of the eight slots in all
constexpr int kRetries = 8;

DeviceDescription sg0()
{
    DeviceDescription d;
    d._path = "/dev/sg0";
    d._protocol = DeviceDescription::PROTOCOL_SCSI_GENERIC;
    return d;
}

/// The public key of the slot behind h, as the library reads it.
Bytes publicKey(UKeyDeviceV5& dev, Handle h)
{
    std::map<int, ByteArrayBuffer> attrs;
    attrs[AsymmObjectV5::ATTR_MODULUS] = ByteArrayBuffer();
    UKeyPin none;
    if (dev.readSecureObjectAttributes(h, attrs, none) != 0) return {};
    const ByteArrayBuffer& b = attrs[AsymmObjectV5::ATTR_MODULUS];
    return Bytes(b.data(), b.data() + b.length());
}

/// One made key as a child reports it: SO id, key length, key.
bool report(int fd, unsigned char soId, const Bytes& key)
{
    Bytes rec{soId, static_cast<unsigned char>(key.size())};
    rec.insert(rec.end(), key.begin(), key.end());
    return write(fd, rec.data(), rec.size()) == static_cast<ssize_t>(rec.size());
}

/// Both children have taken their slot for this round.
bool meet(int toOther, int fromOther)
{
    char c = 'r';
    return write(toOther, &c, 1) == 1 && read(fromOther, &c, 1) == 1;
}

/// Makes one key: the slot taken before the meeting first, then, when
/// another process used it meanwhile, the next idle one.
int makeKey(UKeyDeviceV5& dev, Handle h, int resultFd)
{
    for (int attempt = 0; attempt < kRetries; ++attempt) {
        UKeyPin pin;
        pin = ByteArray(tok::settings::kDefaultUserPin);
        const UKeyError rc = dev.genKeyPair(h, tok::ALGOTYPE_SM2, pin);
        if (rc == 0) {
            const Bytes key = publicKey(dev, h);
            return !key.empty() && report(resultFd, static_cast<unsigned char>(h.getId()), key)
                       ? 0
                       : 23;
        }
        if (rc != tok::E_T_NO_IDLE_OBJECT) return 22;
        UKeyPin none;
        if (dev.getIdleObject(3, h, none) != 0) return 21;
    }
    return 24;
}

/// The child's work; its exit status: 0, or the step that failed.
int childRun(int startFd, int toOther, int fromOther, int resultFd)
{
    char go = 0;
    if (read(startFd, &go, 1) != 1) return 10;
    UKeyDeviceV5 dev(sg0());
    if (dev.open() != 0) return 11;
    for (int round = 0; round < kRounds; ++round) {
        Handle h;
        UKeyPin none;
        if (dev.getIdleObject(3, h, none) != 0) return 20;
        if (!meet(toOther, fromOther)) return 12;
        const int rc = makeKey(dev, h, resultFd);
        if (rc != 0) return rc;
    }
    return dev.close() == 0 ? 0 : 13;
}

/// The records the children reported: SO id to key; false on a slot
/// reported twice.
bool readReports(int fd, std::map<int, Bytes>& out, int& total)
{
    unsigned char head[2];
    bool unique = true;
    while (read(fd, head, 2) == 2) {
        Bytes key(head[1]);
        if (read(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) break;
        unique = out.emplace(head[0], key).second && unique;
        ++total;
    }
    return unique;
}

class SlotsMultiProcessTest : public tokemu::EmuTest {};

}  // namespace

TEST_F(SlotsMultiProcessTest, KeysMadeAtOnceEachKeepTheirSlot)
{
    ASSERT_EQ(plugToken(0), 0);
    int start[2], results[2], ab[2], ba[2];
    ASSERT_EQ(pipe(start), 0);
    ASSERT_EQ(pipe(results), 0);
    ASSERT_EQ(pipe(ab), 0);
    ASSERT_EQ(pipe(ba), 0);
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            close(start[1]);
            close(results[0]);
            // Only its own ends stay open, so a child that dies ends the
            // other's wait instead of leaving it blocked.
            close(i == 0 ? ab[0] : ba[0]);
            close(i == 0 ? ba[1] : ab[1]);
            _exit(i == 0 ? childRun(start[0], ab[1], ba[0], results[1])
                         : childRun(start[0], ba[1], ab[0], results[1]));
        }
    }
    for (int fd : {start[0], results[1], ab[0], ab[1], ba[0], ba[1]}) close(fd);
    ASSERT_EQ(write(start[1], "gg", 2), 2);  // both start together
    close(start[1]);
    std::map<int, Bytes> made;
    int total = 0;
    EXPECT_TRUE(readReports(results[0], made, total)) << "a slot was handed out twice";
    close(results[0]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "child " << child;
    }
    EXPECT_EQ(total, 2 * kRounds);

    // Every key is recorded as made, and still the key its maker read back.
    tokemu::Bytes p2;
    bus().withCard(0, [&](tokemu::Card& c) { p2 = *c.file(kP2); });
    std::map<int, int> states;
    for (std::size_t i = 0; i + 2 < 126 && p2[i] != 0; i += 3) states[p2[i]] = p2[i + 2];
    UKeyDeviceV5 dev(sg0());
    ASSERT_EQ(dev.open(), 0);
    std::set<int> listed;
    std::list<Handle> keys;
    ASSERT_EQ(dev.enumObjects(3, keys), 0);
    for (Handle h : keys) listed.insert(static_cast<int>(h.getId()));
    for (const auto& [soId, key] : made) {
        EXPECT_EQ(states[soId], tok::STATE_GEN_KEYPAIR) << std::hex << soId;
        EXPECT_EQ(listed.count(soId), 1u) << std::hex << soId;
        EXPECT_EQ(publicKey(dev, Handle::createHandle(2, soId)), key) << std::hex << soId;
    }
    EXPECT_EQ(listed.size(), made.size());
    ASSERT_EQ(dev.close(), 0);
}
