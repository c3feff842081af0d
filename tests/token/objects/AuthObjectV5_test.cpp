// SPDX-License-Identifier: Apache-2.0
// PIN objects against the emulated card: verify, every wrong PIN with tries
// left reported as a wrong PIN, the lock, change and unblock; and the whole
// status table of each operation.
#include <gtest/gtest.h>

#include "card_fixture.h"
#include "objects_ossl.h"
#include "tok_settings.h"
#include "token/objects/AuthObjectV5.h"
#include "token/types/TokenResult.h"

using namespace objtest;

namespace {

// Builds a PIN object holding the given text as plain bytes.
UKeyPin plain(const char* text)
{
    UKeyPin pin;
    pin = ByteArray(text);
    return pin;
}

class AuthObjectV5Card : public CardTest {
protected:
    tokemu::CardOptions cardOptions() const override
    {
        tokemu::CardOptions o;
        o.maxTries = 12;           // 63CB..63C1 all occur
        o.buttonVerifyTries = 0;   // no button on the last tries
        o.buttonOnChange = false;
        return o;
    }
};

}  // namespace

TEST(AuthObjectV5Results, StatusTables)
{
    // Each row is a status word with the expected result of verifyResult, changeResult and
    // reloadResult. Tries-left words 63C1 to 63CA give 0x8103 for verify and change, while 63C0
    // and 6983 give 0x8105. Reload gives something other than -1 only for 9000, 6F00, 6987, 6A86
    // and 6A87.
    struct Case {
        int sw;
        int verify, change, reload;
    } cases[] = {
        {0x9000, 0, 0, 0},
        {0x6F00, 1, 1, 1},
        {0x63C1, 0x8103, 0x8103, -1},
        {0x63C5, 0x8103, 0x8103, -1},
        {0x63C6, 0x8103, 0x8103, -1},
        {0x63C9, 0x8103, 0x8103, -1},
        {0x63CA, 0x8103, 0x8103, -1},
        {0x63C0, 0x8105, 0x8105, -1},
        {0x6983, 0x8105, 0x8105, -1},
        {0x6988, -1, 0x8103, -1},
        {0x6987, -1, 0x8104, 0x8104},
        {0x6A86, -1, 0x8106, 0x8106},
        {0x6A87, -1, 0x8102, 0x8102},
        {0x6A88, -1, -1, -1},
        {0x0201, -1, -1, -1},
        {0x0301, -1, -1, -1},
        {-1, -1, -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AuthObjectV5::verifyResult(c.sw), c.verify) << std::hex << c.sw;
        EXPECT_EQ(AuthObjectV5::changeResult(c.sw), c.change) << std::hex << c.sw;
        EXPECT_EQ(AuthObjectV5::reloadResult(c.sw), c.reload) << std::hex << c.sw;
    }
}

TEST_F(AuthObjectV5Card, VerifyWrongPinsThenLocked)
{
    AuthObjectV5 user(nullptr, 1, &h_);
    EXPECT_EQ(user.getType(), tok::OBJECT_TYPE_AUTH);
    EXPECT_EQ(user.getSoId(), 1);
    EXPECT_TRUE(user.isDefaultPin());
    UKeyError rc = user.verifyPin(plain(tok::settings::kDefaultUserPin));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(rc.sw(), 0x9000);
    // After one good verify, 11 wrong PINs report the tries left in the status word, from 0x63CB
    // down to 0x63C1. The twelfth gives 0x6983 and the lock, after which even the right PIN is
    // refused.
    for (int left = 11; left >= 1; --left) {
        rc = user.verifyPin(plain("000000"));
        EXPECT_EQ(rc, tok::E_T_PIN_INCORRECT) << left;
        EXPECT_EQ(rc.sw(), 0x63C0 + left);
    }
    rc = user.verifyPin(plain("000000"));
    EXPECT_EQ(rc, tok::E_T_PIN_LOCKED);
    EXPECT_EQ(rc.sw(), 0x6983);
    rc = user.verifyPin(plain(tok::settings::kDefaultUserPin));
    EXPECT_EQ(rc, tok::E_T_PIN_LOCKED);

    // The administrator unblocks with a new user PIN.
    AuthObjectV5 admin(nullptr, 2, &h_);
    ASSERT_EQ(admin.verifyPin(plain("12345678")), 0);
    EXPECT_EQ(user.reload(plain("24681357")), 0);
    EXPECT_EQ(user.verifyPin(plain("24681357")), 0);
    EXPECT_FALSE(user.isDefaultPin());
}

TEST_F(AuthObjectV5Card, Change)
{
    AuthObjectV5 user(nullptr, 1, &h_);
    // A wrong old PIN on change comes back as status 0x6988, reported as a wrong PIN.
    UKeyError rc = user.changePin(plain("999999"), plain("11223344"));
    EXPECT_EQ(rc, tok::E_T_PIN_INCORRECT);
    EXPECT_EQ(rc.sw(), 0x6988);
    EXPECT_EQ(user.changePin(plain(tok::settings::kDefaultUserPin), plain("11223344")), 0);
    EXPECT_EQ(user.verifyPin(plain("11223344")), 0);
    EXPECT_EQ(user.verifyPin(plain(tok::settings::kDefaultUserPin)), tok::E_T_PIN_INCORRECT);
    // Back to the default: the card refuses it.
    EXPECT_EQ(user.changePin(plain("11223344"), plain(tok::settings::kDefaultUserPin)),
              tok::E_T_DEFAULT_PIN);
}

TEST_F(AuthObjectV5Card, NoPinIsSentInClear)
{
    AuthObjectV5 user(nullptr, 1, &h_);
    // The log is cleared so only the APDUs of these two calls are scanned. Both the outer and
    // inner form of each must lack either PIN as plain bytes.
    clearLog();
    ASSERT_EQ(user.verifyPin(plain(tok::settings::kDefaultUserPin)), 0);
    ASSERT_EQ(user.changePin(plain(tok::settings::kDefaultUserPin), plain("77553311")), 0);
    const std::string pins[] = {tok::settings::kDefaultUserPin, "77553311"};
    for (const auto& e : bus().apduLog(0)) {
        for (const Bytes* b : {&e.outer, &e.inner}) {
            for (const auto& p : pins) {
                EXPECT_EQ(std::search(b->begin(), b->end(), p.begin(), p.end()), b->end());
            }
        }
    }
}

TEST(AuthObjectV5Unconnected, FailsWithoutAConnection)
{
    // With no card handle, verify fails with E_T_FAIL and the PIN is not reported as the default.
    AuthObjectV5 user(nullptr, 1, nullptr);
    EXPECT_EQ(user.verifyPin(plain("123456")), tok::E_T_FAIL);
    EXPECT_FALSE(user.isDefaultPin());
}
