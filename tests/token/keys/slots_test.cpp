// SPDX-License-Identifier: Apache-2.0
// Two device objects on one token, as two processes would hold them: each
// keeps its own copy of the SO state table of "P2". A slot one of them has
// used must not be handed out or overwritten by the other, and writing one
// slot's state must not put back another slot's older state.
#include "keys_fixture.h"

using keytest::Bytes;
using keytest::KeysTest;
using keytest::userPin;

namespace {

constexpr int kSm2 = tok::ALGOTYPE_SM2;

}  // namespace

TEST_F(KeysTest, SlotHandedOutToBothIsKeptByTheFirstKey)
{
    auto other = openDevice();
    Handle mine, theirs;
    UKeyPin none;
    // Neither has made a key yet: both are offered the same idle slot.
    ASSERT_EQ(dev_->getIdleObject(3, mine, none).code(), 0);
    ASSERT_EQ(other->getIdleObject(3, theirs, none).code(), 0);
    ASSERT_EQ(mine.getId(), 0x81);
    ASSERT_EQ(theirs.getId(), 0x81);

    UKeyPin pin = userPin();
    ASSERT_EQ(dev_->genKeyPair(mine, kSm2, pin).code(), 0);
    const Bytes key = publicKey(mine);
    ASSERT_FALSE(key.empty());

    // The other device learns the slot is taken instead of replacing the key,
    // and asking again gives it the next slot.
    pin = userPin();
    EXPECT_EQ(other->genKeyPair(theirs, kSm2, pin).code(), tok::E_T_NO_IDLE_OBJECT);
    EXPECT_EQ(publicKey(mine), key);
    ASSERT_EQ(other->getIdleObject(3, theirs, none).code(), 0);
    EXPECT_EQ(theirs.getId(), 0x82);
    pin = userPin();
    ASSERT_EQ(other->genKeyPair(theirs, kSm2, pin).code(), 0);

    EXPECT_EQ(p2State(0x81), tok::STATE_GEN_KEYPAIR);
    EXPECT_EQ(p2State(0x82), tok::STATE_GEN_KEYPAIR);
    EXPECT_EQ(publicKey(mine), key);
    // Neither device is offered either slot again.
    Handle next;
    ASSERT_EQ(dev_->getIdleObject(3, next, none).code(), 0);
    EXPECT_EQ(next.getId(), 0x83);
}

TEST_F(KeysTest, StateWritesKeepOtherDevicesSlots)
{
    const Handle a = newKey(kSm2);
    // Opened now, the second device knows 0x81; the first never learns of
    // the key the second makes.
    auto other = openDevice();
    Handle b;
    UKeyPin none;
    ASSERT_EQ(other->getIdleObject(3, b, none).code(), 0);
    ASSERT_EQ(b.getId(), 0x82);
    UKeyPin pin = userPin();
    ASSERT_EQ(other->genKeyPair(b, kSm2, pin).code(), 0);
    EXPECT_EQ(p2State(0x81), tok::STATE_GEN_KEYPAIR);

    // A certificate on the first device's key leaves the second's key alone.
    pin = userPin();
    ASSERT_EQ(dev_->writeCert(a, objtest::arrayOf({0x30, 0x03, 0x02, 0x01, 0x01}), pin).code(), 0);
    EXPECT_EQ(p2State(0x81), tok::STATE_WRITE_CERT);
    EXPECT_EQ(p2State(0x82), tok::STATE_GEN_KEYPAIR);

    // So does a reset through the second device.
    pin = userPin();
    ASSERT_EQ(other->resetObject(b, pin).code(), 0);
    EXPECT_EQ(p2State(0x81), tok::STATE_WRITE_CERT);
    EXPECT_EQ(p2State(0x82), tok::STATE_IDLE);

    // A device opened now sees exactly the first key; the freed slot is
    // offered again.
    auto fresh = openDevice();
    std::list<Handle> keys;
    ASSERT_EQ(fresh->enumObjects(3, keys).code(), 0);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys.front().getId(), 0x81);
    Handle idle;
    ASSERT_EQ(dev_->getIdleObject(3, idle, none).code(), 0);
    EXPECT_EQ(idle.getId(), 0x82);
}

TEST_F(KeysTest, SlotFreedElsewhereIsRecognisedWhenReused)
{
    // The first device holds a key at 0x81; the second frees the slot, then
    // the first is offered the slot again and must not take it for its own
    // old key when the second has meanwhile made a new one there.
    const Handle a = newKey(kSm2);
    auto other = openDevice();
    UKeyPin pin = userPin();
    ASSERT_EQ(other->resetObject(a, pin).code(), 0);  // same SO id, its own object
    Handle mine, theirs;
    UKeyPin none;
    ASSERT_EQ(dev_->getIdleObject(3, mine, none).code(), 0);
    ASSERT_EQ(mine.getId(), 0x81);
    ASSERT_EQ(other->getIdleObject(3, theirs, none).code(), 0);
    pin = userPin();
    ASSERT_EQ(other->genKeyPair(theirs, kSm2, pin).code(), 0);
    pin = userPin();
    EXPECT_EQ(dev_->genKeyPair(mine, kSm2, pin).code(), tok::E_T_NO_IDLE_OBJECT);
    EXPECT_EQ(p2State(0x81), tok::STATE_GEN_KEYPAIR);
}

TEST(SoidStateReload, TokenEntriesReplaceOursOthersStay)
{
    SoidStateManager states;
    states.init(ByteArray(SoidStateManager::kFactoryTable, SoidStateManager::kFactoryTableSize));
    states.setEntry(0x89, tok::OBJECT_TYPE_ASYMM, tok::STATE_GEN_KEYPAIR);  // only we know it
    const unsigned char fresh[] = {0x81, 0x03, 0x01, 0x82, 0x03, 0x02, 0x00, 0x03, 0x03};
    ASSERT_TRUE(states.reload(ByteArray(fresh, sizeof fresh)));
    const unsigned char expect[] = {0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x81, 0x03, 0x01,
                                    0x82, 0x03, 0x02, 0x83, 0x03, 0x01, 0x84, 0x03, 0x01,
                                    0x85, 0x03, 0x01, 0x86, 0x03, 0x01, 0x87, 0x03, 0x01,
                                    0x88, 0x03, 0x01, 0x89, 0x03, 0x02};
    EXPECT_EQ(devtest::bytes(states.serialise()), tokemu::Bytes(expect, expect + sizeof expect));
    unsigned char idle = 0;
    ASSERT_EQ(states.getIdleSoid(tok::OBJECT_TYPE_ASYMM, idle), 0);
    EXPECT_EQ(idle, 0x81);
}
