// SPDX-License-Identifier: Apache-2.0
// Calendar dates, certificate time fields and PKCS#11 dates.
#include <gtest/gtest.h>

#include <ctime>

#include "asn1_test_support.h"
#include "utility/x509/DateTime.h"

using asn1test::str;

TEST(CDateTime, CalendarRules)
{
    // 1900 is divisible by 100 but not by 400, so it is not leap; 2000 is divisible by 400.
    EXPECT_FALSE(CDateTime::isLeapYear(1900));
    EXPECT_TRUE(CDateTime::isLeapYear(2000));
    EXPECT_TRUE(CDateTime::isLeapYear(2024));
    CDateTime d;
    // dayOfWeek counts Sunday as 0, as tm_wday does in the next test.
    EXPECT_EQ(d.year(), 1900);
    EXPECT_EQ(d.dayOfWeek(), 1);  // 1 January 1900 was a Monday
    // A refused date leaves the stored one unchanged.
    EXPECT_FALSE(d.setData(2023, 2, 29));
    EXPECT_EQ(d.year(), 1900);
    ASSERT_TRUE(d.setData(2024, 2, 29));
    // 31 days of January plus 29 gives 60, and 29 February 2024 fell on a Thursday, day 4.
    EXPECT_EQ(d.dayOfYear(), 60);
    EXPECT_EQ(d.dayOfWeek(), 4);
    // Hours run 0 to 23 and minutes 0 to 59, so 23:59:59 is the largest time accepted.
    EXPECT_FALSE(d.setTime(24, 0, 0));
    EXPECT_FALSE(d.setTime(0, 60, 0));
    EXPECT_TRUE(d.setTime(23, 59, 59));
    EXPECT_EQ(CDateTime::getDayOfYear(2023, 12, 31), 365);
    // An invalid month gives 0 rather than a day count.
    EXPECT_EQ(CDateTime::getDayOfYear(2023, 13, 1), 0);
}

// Day of week against the C library over four centuries of first days.
TEST(CDateTime, DayOfWeekAgreesWithTimegm)
{
    // 400 years of 12 months each; day 28 exists in every month, and timegm reads the tm as UTC so
    // gmtime_r fills tm_wday and tm_yday without time-zone shifts.
    for (int year = 1901; year <= 2300; ++year) {
        for (int month = 1; month <= 12; ++month) {
            std::tm t{};
            t.tm_year = year - 1900;
            t.tm_mon = month - 1;
            t.tm_mday = 28;
            const std::time_t s = timegm(&t);
            std::tm back{};
            gmtime_r(&s, &back);
            ASSERT_EQ(CDateTime::getDayOfWeek(year, month, 28), back.tm_wday) << year << "-" << month;
            // tm_yday counts from 0, hence the added one.
            ASSERT_EQ(CDateTime::getDayOfYear(year, month, 28), back.tm_yday + 1);
        }
    }
}

TEST(CDateTime, Ordering)
{
    CDateTime a, b;
    // Two defaults are equal, so neither is greater.
    EXPECT_FALSE(a > b);
    b.setTime(0, 0, 1);
    EXPECT_TRUE(b > a);
    EXPECT_FALSE(a > b);
    a.setData(1901, 1, 1);
    // a now has a later date but an earlier time than b, so the date decides before the time.
    EXPECT_TRUE(a > b);
}

TEST(ValidateTime, ParsesTimeForms)
{
    struct {
        const char* text;
        int y, mo, d, h, mi, s;
    } good[] = {
        {"491231235959Z", 2049, 12, 31, 23, 59, 59},
        {"500101000000Z", 1950, 1, 1, 0, 0, 0},
        {"99991231235959Z", 9999, 12, 31, 23, 59, 59},
        {"20240229120000Z", 2024, 2, 29, 12, 0, 0},
    };
    // Two-digit years pivot: 49 reads as 2049 and 50 as 1950; fourteen digits carry a four-digit
    // year.
    for (const auto& c : good) {
        CDateTime t;
        ASSERT_TRUE(ValidateTime::parseTime(ByteArray(c.text), t)) << c.text;
        EXPECT_EQ(t.year(), c.y);
        EXPECT_EQ(t.month(), c.mo);
        EXPECT_EQ(t.day(), c.d);
        EXPECT_EQ(t.hour(), c.h);
        EXPECT_EQ(t.minute(), c.mi);
        EXPECT_EQ(t.second(), c.s);
    }
    const char* bad[] = {
        "240101000000+0800", "20240101000000.5Z", "240101000000", "2401010000Z",
        "241301000000Z",     "240101240000Z",     "230229000000Z", "2401010000:0Z",
        "24010100000/Z",     "2 0101000000Z",     "24-101000000Z", "240101000000z",
        "2024010100000AZ",   "",
    };
    // Refused: time-zone offsets, fractional seconds, a missing or lowercase Z, missing seconds,
    // month 13, hour 24, 29 February of a non-leap year, non-digit characters and empty input.
    for (const char* text : bad) {
        CDateTime t;
        EXPECT_FALSE(ValidateTime::parseTime(ByteArray(text), t)) << text;
    }
}

TEST(ValidateTime, PeriodMustMoveForward)
{
    // SEQUENCE { UTCTime 240101000000Z, GeneralizedTime 20250101000000Z }
    auto period = [](const char* a, const char* b) {
        // Tags 23 and 24 are UTCTime and GeneralizedTime, wrapped together in a SEQUENCE (16).
        CAsn1ItemBase t1(23), t2(24), seq(16);
        t1.setValue(ByteArray(a));
        t2.setValue(ByteArray(b));
        seq.setValue(t1.getEncodingData() + t2.getEncodingData());
        return seq;
    };
    ValidateTime v;
    ASSERT_TRUE(v.parse(period("240101000000Z", "20250101000000Z")));
    EXPECT_EQ(v.getStartTime().year(), 2024);
    EXPECT_EQ(v.getEndTime().year(), 2025);
    EXPECT_FALSE(v.parse(period("240101000000Z", "20240101000000Z")));  // equal
    EXPECT_FALSE(v.parse(period("250101000000Z", "20240101000000Z")));  // backwards
    // Refused parses keep the start time of the last good one.
    EXPECT_EQ(v.getStartTime().year(), 2024);  // unchanged
    // Tag 17 is a SET; the same contents under it are refused.
    CAsn1ItemBase notSeq(17);
    notSeq.setValue(period("240101000000Z", "20250101000000Z").getValue());
    EXPECT_FALSE(v.parse(notSeq));
}

TEST(C_CK_DATE, DigitsOrNothing)
{
    C_CK_DATE d;
    // A new date is empty; setDate writes eight ASCII digits YYYYMMDD.
    EXPECT_TRUE(d.data().isEmpty());
    ASSERT_TRUE(d.setDate(2024, 3, 5));
    EXPECT_EQ(str(d.data()), "20240305");
    // Years 1900 and 9999 are refused and the earlier digits kept.
    EXPECT_FALSE(d.setDate(1900, 1, 1));
    EXPECT_FALSE(d.setDate(9999, 12, 31));
    EXPECT_EQ(str(d.data()), "20240305");

    CDateTime t;
    t.setData(2024, 12, 31);
    EXPECT_EQ(str(t.toCK_DATE().data()), "20241231");
    t.setData(9999, 12, 31);
    // toCK_DATE follows the same limits: 9999 and the default 1900 give no digits.
    EXPECT_TRUE(t.toCK_DATE().data().isEmpty());
    EXPECT_TRUE(CDateTime().toCK_DATE().data().isEmpty());  // 1900
}
