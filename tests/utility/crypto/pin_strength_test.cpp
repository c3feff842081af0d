// SPDX-License-Identifier: Apache-2.0
// PIN strength rating: a table of PINs and their ratings.
#include <gtest/gtest.h>

#include <clocale>

#include "utility/crypto/pin/pin_strength.h"

TEST(PinStrength, Table)
{
    struct Case { const char* pin; int rating; };
    const Case cases[] = {
        {"12345", -1},        {"", -1},            {"123456", 1},       {"abcDEF", 1},
        {"!@#$%^", 1},        {"abc123", 2},       {"123!@#", 2},       {"abc!@#", 2},
        {"AbCd12", 2},        {"AbCd!?", 2},       {"abc12!", 3},       {"ABC12!", 3},
        {"abC12!", 0},        {"pass word 1", 3},  {"\xe4\xb8\xad\xe6\x96\x87", 1},
        {"\xe4\xb8\xad" "ab1", 3}, {"\xe4\xb8\xad" "aB1", 0}, {"12345\xff", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(getPinIntensity(c.pin), c.rating) << c.pin;
    EXPECT_EQ(getPinIntensity(nullptr), -1);
}

TEST(PinStrength, IndependentOfLocale)
{
    // Under a Latin-1 locale isalpha() would call 0xE4 a letter; the rating must not.
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = old ? old : "C";
    std::setlocale(LC_CTYPE, "C.UTF-8");
    EXPECT_EQ(getPinIntensity("\xe4\xe4\xe4" "123"), 2);
    EXPECT_EQ(getPinIntensity("\xc4\xe4" "ab12"), 3);
    std::setlocale(LC_CTYPE, saved.c_str());
}
