// SPDX-License-Identifier: Apache-2.0
// Two device objects on one token, as two processes would hold them: each
// keeps its own copy of the container records, so each change must start
// from what the token holds now. Created containers must all survive.
#include "keys_fixture.h"

using keytest::KeysTest;

namespace {

std::vector<std::string> names(UKeyDeviceV5& dev)
{
    std::vector<ContainerInfo> list;
    EXPECT_EQ(dev.enumContainers(list).code(), 0);
    std::vector<std::string> out;
    for (const auto& c : list) {
        const ByteArray n = c._name.toByteArray();
        out.emplace_back(reinterpret_cast<const char*>(n.data()), n.length());
    }
    return out;
}

}  // namespace

TEST_F(KeysTest, ContainersCreatedThroughTwoDevicesAllSurvive)
{
    auto other = openDevice();
    // Both claim a slot before either writes its record.
    ContainerInfo a, b, c;
    ASSERT_EQ(dev_->createContainer(ByteArray("alpha"), a).code(), 0);
    ASSERT_EQ(other->createContainer(ByteArray("beta"), b).code(), 0);
    ASSERT_EQ(dev_->createContainer(ByteArray("gamma"), c).code(), 0);
    a._soType = ContainerInfo::SO_TYPE_RSA;
    b._soType = ContainerInfo::SO_TYPE_SM2;
    ASSERT_EQ(dev_->updateContainer(a).code(), 0);
    ASSERT_EQ(other->updateContainer(b).code(), 0);
    ASSERT_EQ(dev_->updateContainer(c).code(), 0);

    // A name the other device wrote meanwhile is that container, not a new one.
    ContainerInfo again;
    ASSERT_EQ(dev_->createContainer(ByteArray("beta"), again).code(), 0);
    EXPECT_EQ(again._soType, 0);  // a created record reports no keys yet

    // Deleting through a device that never saw the record.
    ContainerInfo del;
    del._name = ByteArray("gamma");
    UKeyPin none;
    ASSERT_EQ(other->deleteContainer(del, none).code(), 0);

    auto fresh = openDevice();
    EXPECT_EQ(names(*fresh), (std::vector<std::string>{"alpha", "beta"}));
    ContainerInfo got;
    ASSERT_EQ(fresh->connectContainer(ByteArray("alpha"), got).code(), 0);
    EXPECT_EQ(got._soType, ContainerInfo::SO_TYPE_RSA);
    ASSERT_EQ(fresh->connectContainer(ByteArray("beta"), got).code(), 0);
    EXPECT_EQ(got._soType, ContainerInfo::SO_TYPE_SM2);
}

TEST_F(KeysTest, ClaimsThatNoLongerFitAreDroppedCleanly)
{
    auto other = openDevice();
    ContainerInfo mine;
    ASSERT_EQ(dev_->createContainer(ByteArray("mine"), mine).code(), 0);
    // The other device fills all eight slots on the token.
    for (int i = 0; i < 8; ++i) {
        ContainerInfo c;
        const std::string name = "o" + std::to_string(i);
        ASSERT_EQ(other->createContainer(ByteArray(name.c_str()), c).code(), 0);
        ASSERT_EQ(other->updateContainer(c).code(), 0);
    }
    EXPECT_EQ(dev_->updateContainer(mine).code(), tok::E_T_FAIL);
    ContainerInfo late;
    EXPECT_EQ(dev_->createContainer(ByteArray("late"), late).code(), tok::E_T_NO_FREE_CONTAINER);
    EXPECT_EQ(names(*openDevice()).size(), 8u);
}
