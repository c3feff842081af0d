// SPDX-License-Identifier: Apache-2.0
// The emulated card keeps its key slots and secret objects across a save
// and load of its state file, as the launcher does between runs.
#include "tests/token/card/card_fixture.h"

#include <cstdio>
#include <unistd.h>

namespace {

using cardtest::arrayOf;
using cardtest::CardIf;

TEST_F(CardIf, KeysAndSecretsSurviveTheStateFile)
{
    ASSERT_TRUE(open());
    ASSERT_EQ(verifyUser(), 0x9000);
    ASSERT_EQ(c_generateKeyPair(h_, 0x81, 0xD1), 0x9000);
    ASSERT_EQ(c_generateKeyPair(h_, 0x82, 0xD3), 0x9000);
    ASSERT_EQ(c_reloadSO(h_, 0xA9, 0x23, ByteArray(0x2B, 16)), 0x9000);
    char path[] = "/tmp/tokemu-state-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    tokemu::Bytes rsa, sm2;
    card([&](tokemu::Card& c) {
        ASSERT_TRUE(c.save(path));
        rsa = c.keySlot(0x81)->rsa.modulus();
        sm2 = c.keySlot(0x82)->sm2.publicXY();
    });
    tokemu::Card copy;
    ASSERT_TRUE(copy.load(path));
    std::remove(path);
    ASSERT_NE(copy.keySlot(0x81), nullptr);
    EXPECT_EQ(copy.keySlot(0x81)->alg, 0xD1);
    EXPECT_EQ(copy.keySlot(0x81)->rsa.modulus(), rsa);
    ASSERT_NE(copy.keySlot(0x82), nullptr);
    EXPECT_EQ(copy.keySlot(0x82)->alg, 0xD3);
    EXPECT_EQ(copy.keySlot(0x82)->sm2.publicXY(), sm2);
    ASSERT_NE(copy.secretValue(0xA9), nullptr);
    EXPECT_EQ(*copy.secretValue(0xA9), tokemu::Bytes(16, 0x2B));
}

}  // namespace
