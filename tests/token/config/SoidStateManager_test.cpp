// SPDX-License-Identifier: Apache-2.0
// The SO state table: building the map, idle slots, state changes written
// to "P2" (and kept back on failure), and the listing that probes key-pair
// slots whose state is not recorded.
#include <gtest/gtest.h>

#include "card_fixture.h"
#include "objects_ossl.h"
#include "token/config/SoidStateManager.h"
#include "token/objects/algorithms.h"
#include "tok_settings.h"
#include "token/types/TokenResult.h"

using namespace objtest;

TEST(SoidMap, BuildsFromTheStoredTableOrTheDefault)
{
    SoidStateManager m;
    ASSERT_TRUE(m.init(arrayOf(hex("00010101"))));
    EXPECT_EQ(bytesOf(m.serialise()),
              bytesOf(ByteArray(SoidStateManager::kDefaultTable, SoidStateManager::kDefaultTableSize)));
    EXPECT_EQ(m.serialise().length(), 57u);  // 19 entries, A1..A9 symmetric
    int state = 0;
    EXPECT_EQ(m.getSoidState(0xA9, state), 0);
    EXPECT_EQ(state, 1);

    ASSERT_TRUE(m.init(arrayOf(hex("010101000201"))));
    EXPECT_EQ(bytesOf(m.serialise()), hex("010101"));
    EXPECT_EQ(m.getSoidState(0x02, state), tok::E_T_OBJECT_ERROR);

    // A later triple of the same id wins; triples end at a zero byte in any place.
    ASSERT_TRUE(m.init(arrayOf(hex("81030182030181030302000101010101"))));
    EXPECT_EQ(bytesOf(m.serialise()), hex("810303820301"));
}

TEST(SoidMap, IdleSlots)
{
    SoidStateManager m;
    unsigned char id = 0;
    EXPECT_EQ(m.getIdleSoid(3, id), tok::E_T_NO_SOID_TABLE);
    ASSERT_TRUE(m.init(arrayOf(hex("0101017F0301810302820303830301840301A10201"))));
    EXPECT_EQ(m.getIdleSoid(3, id), 0);
    EXPECT_EQ(id, 0x83);  // above 0x80, key-pair type, idle
    for (int type : {1, 2, 4}) EXPECT_EQ(m.getIdleSoid(type, id), tok::E_T_NOT_SUPPORT);
    for (int type : {0, 5, -1}) EXPECT_EQ(m.getIdleSoid(type, id), tok::E_T_INVALID_PARAM);
    ASSERT_TRUE(m.init(arrayOf(hex("810302"))));
    EXPECT_EQ(m.getIdleSoid(3, id), tok::E_T_NO_IDLE_OBJECT);
}

namespace {

class SoidOnCard : public CardTest {};

}  // namespace

TEST_F(SoidOnCard, StateChangesAreWrittenAndKeptBackOnFailure)
{
    Bytes p2 = pattern(1312, 2);
    const Bytes table = hex("010101020101810301820301");
    std::copy(table.begin(), table.end(), p2.begin());
    p2[12] = 0;  // end of the stored table
    setFile(kP2, p2);
    SoidStateManager m;
    ASSERT_TRUE(m.init(arrayOf(Bytes(p2.begin(), p2.begin() + 126))));

    ASSERT_EQ(m.updateSoidState(h_, 0x82, tok::STATE_GEN_KEYPAIR), 0);
    Bytes want = p2;
    want[11] = 2;  // the whole table is rewritten; bytes beyond it stay
    EXPECT_EQ(file(kP2), want);

    bus().failNext(0, tokemu::Fault::IoctlError, tokemu::Phase::Send);
    EXPECT_EQ(m.updateSoidState(h_, 0x81, tok::STATE_WRITE_CERT), tok::E_T_SELECT_FILE);
    int state = 0;
    ASSERT_EQ(m.getSoidState(0x81, state), 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(file(kP2), want);

    EXPECT_EQ(m.updateSoidState(h_, 0x85, 1), tok::E_T_OBJECT_ERROR);
    // A zero state would end the stored table and lose every later entry.
    EXPECT_EQ(m.updateSoidState(h_, 0x81, 0), tok::E_T_INVALID_PARAM);
    EXPECT_EQ(file(kP2), want);
}

TEST_F(SoidOnCard, ListsByType)
{
    SoidStateManager m;
    std::vector<unsigned char> ids;
    EXPECT_FALSE(m.enumSoidByType(h_, 3, ids));
    ASSERT_TRUE(m.init(arrayOf(hex("010101020103810301820302830303A10201A20203"))));
    ASSERT_TRUE(m.enumSoidByType(h_, 3, ids));
    EXPECT_EQ(ids, (std::vector<unsigned char>{0x82, 0x83}));
    ASSERT_TRUE(m.enumSoidByType(h_, 1, ids));
    EXPECT_EQ(ids, (std::vector<unsigned char>{0x01, 0x02}));
    ASSERT_TRUE(m.enumSoidByType(h_, 2, ids));
    EXPECT_EQ(ids, (std::vector<unsigned char>{0xA1, 0xA2}));
    ASSERT_TRUE(m.enumSoidByType(h_, 4, ids));
    EXPECT_TRUE(ids.empty());
}

TEST_F(SoidOnCard, UnrecordedKeySlotsWithoutKeysBecomeIdle)
{
    SoidStateManager m;
    ASSERT_TRUE(m.init(arrayOf(hex("010101"))));
    m.setEntry(0x81, tok::OBJECT_TYPE_ASYMM, tok::STATE_UNDEFINE);
    m.setEntry(0x82, tok::OBJECT_TYPE_ASYMM, tok::STATE_UNDEFINE);
    const Bytes p2 = file(kP2);
    std::vector<unsigned char> ids;
    // A failed exchange says nothing about the slot: it stays unsettled.
    bus().failNext(0, tokemu::Fault::IoctlError, tokemu::Phase::Send);
    ASSERT_TRUE(m.enumSoidByType(h_, 3, ids));
    int state = -1;
    ASSERT_EQ(m.getSoidState(0x81, state), 0);
    EXPECT_EQ(state, tok::STATE_UNDEFINE);
    // The card reports no key: idle, in memory only.
    ASSERT_TRUE(m.enumSoidByType(h_, 3, ids));
    EXPECT_TRUE(ids.empty());
    for (unsigned char id : {0x81, 0x82}) {
        ASSERT_EQ(m.getSoidState(id, state), 0);
        EXPECT_EQ(state, tok::STATE_IDLE) << int(id);
    }
    unsigned char idle = 0;
    EXPECT_EQ(m.getIdleSoid(3, idle), 0);
    EXPECT_EQ(idle, 0x81);
    EXPECT_EQ(file(kP2), p2);
}

TEST_F(SoidOnCard, AnUnrecordedSlotHoldingAKeyIsListedAtOnce)
{
    UKeyPin pin;
    pin = ByteArray(tok::settings::kDefaultUserPin);
    ASSERT_EQ(c_verifyPin(h_, 1, pin), 0x9000);
    ASSERT_EQ(c_generateKeyPair(h_, 0x81, tok::ALGO_RSA1024), 0x9000);
    SoidStateManager m;
    ASSERT_TRUE(m.init(arrayOf(hex("010101"))));
    m.setEntry(0x81, tok::OBJECT_TYPE_ASYMM, tok::STATE_UNDEFINE);
    m.setEntry(0x82, tok::OBJECT_TYPE_ASYMM, tok::STATE_UNDEFINE);
    std::vector<unsigned char> ids;
    ASSERT_TRUE(m.enumSoidByType(h_, 3, ids));
    EXPECT_EQ(ids, std::vector<unsigned char>{0x81});
    ASSERT_TRUE(m.enumSoidByType(h_, 3, ids));
    EXPECT_EQ(ids, std::vector<unsigned char>{0x81});
    int state = 0;
    ASSERT_EQ(m.getSoidState(0x81, state), 0);
    EXPECT_EQ(state, tok::STATE_GEN_KEYPAIR);
    unsigned char idle = 0;
    ASSERT_EQ(m.getIdleSoid(3, idle), 0);
    EXPECT_EQ(idle, 0x82);
}

TEST(SoidProbe, AKeyStartingWithAZeroByteIsAKey)
{
    // The probe looks at the whole answer, not at its first byte: one SM2
    // key in 256 starts with 0.
    EXPECT_TRUE(SoidStateManager::answerHoldsKey(arrayOf(hex("00112233"))));
    EXPECT_FALSE(SoidStateManager::answerHoldsKey(arrayOf(hex("00000000"))));
    EXPECT_FALSE(SoidStateManager::answerHoldsKey(ByteArray()));
}
