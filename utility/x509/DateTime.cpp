// SPDX-License-Identifier: Apache-2.0
// Gregorian dates, certificate validity periods and PKCS#11 dates.
#include "utility/x509/DateTime.h"

#include <cstdio>

#include "utility/asn1/Asn1ItemContainer.h"

namespace {

// Days per month for January to December in a common year; daysIn adds February's leap day.
constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr unsigned int kUtcTimeLength = 13;
constexpr unsigned int kGeneralizedTimeLength = 15;
// UTCTime two-digit years 50..99 read as 1950..1999 and 00..49 as 2000..2049.
constexpr int kUtcPivot = 49;  // two-digit years above this are 19xx

int daysIn(int year, int month)
{
    // month must be 1..12; isValidDate checks that range before this call, as its conditions
    // short-circuit.
    return month == 2 && CDateTime::isLeapYear(year) ? 29 : kDaysInMonth[month - 1];
}

// Decimal value of n digits at p; -1 when any of them is not a digit.
int digits(const unsigned char* p, unsigned int n)
{
    int v = 0;
    for (unsigned int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return -1;
        v = 10 * v + (p[i] - '0');
    }
    return v;
}

}  // namespace

// ---- CDateTime ----------------------------------------------------------------

// 1 January 1900 was a Monday.
CDateTime::CDateTime()
    : year_(1900), month_(1), day_(1), dayOfYear_(1), dayOfWeek_(1), hour_(0), minute_(0),
      second_(0)
{
}

bool CDateTime::isLeapYear(int year)
{
    // Gregorian rule: 2000 and 2024 are leap years, 1900 is not.
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

bool CDateTime::isValidDate(int year, int month, int day)
{
    return year > 0 && month >= 1 && month <= 12 && day >= 1 && day <= daysIn(year, month);
}

bool CDateTime::isValidTime(int hour, int minute, int second)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
           second <= 59;
}

int CDateTime::getDayOfYear(int year, int month, int day)
{
    if (!isValidDate(year, month, day)) return 0;
    // Example: 1 March 2024 gives 1 + 31 + 29 = 61.
    int n = day;
    for (int m = 1; m < month; ++m) n += daysIn(year, m);
    return n;
}

int CDateTime::getDayOfWeek(int year, int month, int day)
{
    if (!isValidDate(year, month, day)) return 0;
    // Zeller's congruence, with January and February as months 13 and 14
    // of the previous year; h = 0 is Saturday.
    if (month < 3) {
        month += 12;
        year -= 1;
    }
    // year is at least 1 before the shift, so it stays non-negative and the divisions and % below
    // see no negative operand.
    const int k = year % 100, j = year / 100;
    // Example: 1 January 1900 becomes month 13 of 1899, k = 99, j = 18, h = (1 + 36 + 99 + 24 + 4
    // + 90) % 7 = 2, Monday, returned as (2 + 6) % 7 = 1.
    const int h = (day + 13 * (month + 1) / 5 + k + k / 4 + j / 4 + 5 * j) % 7;
    return (h + 6) % 7;
}

bool CDateTime::setData(int year, int month, int day)
{
    if (!isValidDate(year, month, day)) return false;
    year_ = year;
    month_ = month;
    day_ = day;
    // Day of year and weekday are recomputed here, so they stay in step with the stored date.
    dayOfYear_ = getDayOfYear(year, month, day);
    dayOfWeek_ = getDayOfWeek(year, month, day);
    return true;
}

bool CDateTime::setTime(int hour, int minute, int second)
{
    if (!isValidTime(hour, minute, second)) return false;
    hour_ = hour;
    minute_ = minute;
    second_ = second;
    return true;
}

bool CDateTime::operator>(const CDateTime& o) const
{
    // Fields are compared in order of significance; day of year and weekday play no part, and
    // equal times give false.
    const int a[6] = {year_, month_, day_, hour_, minute_, second_};
    const int b[6] = {o.year_, o.month_, o.day_, o.hour_, o.minute_, o.second_};
    for (int i = 0; i < 6; ++i)
        if (a[i] != b[i]) return a[i] > b[i];
    return false;
}

C_CK_DATE CDateTime::toCK_DATE() const
{
    // A year outside 1901..9998 is refused by setDate, leaving d unset, so its data() is empty.
    C_CK_DATE d;
    d.setDate(year_, month_, day_);
    return d;
}

// ---- ValidateTime -------------------------------------------------------------

bool ValidateTime::parseTime(const ByteArray& text, CDateTime& out)
{
    const unsigned char* p = text.data();
    int year = 0;
    // Fractional seconds or time offsets change the length and are refused here.
    if (text.length() == kUtcTimeLength) {
        const int yy = digits(p, 2);
        if (yy < 0) return false;
        year = yy > kUtcPivot ? 1900 + yy : 2000 + yy;
        p += 2;
    } else if (text.length() == kGeneralizedTimeLength) {
        // A non-digit year gives -1 and is caught with the other fields below.
        year = digits(p, 4);
        p += 4;
    } else {
        return false;
    }
    const int month = digits(p, 2), day = digits(p + 2, 2), hour = digits(p + 4, 2),
              minute = digits(p + 6, 2), second = digits(p + 8, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return false;
    // p now points at MMDDhhmmss, so p[10] is the last character, inside the length checked above.
    if (p[10] != 'Z') return false;
    return out.setData(year, month, day) && out.setTime(hour, minute, second);
}

bool ValidateTime::setValidate(const CDateTime& start, const CDateTime& end)
{
    // end must be strictly later; equal times are refused.
    if (!(end > start)) return false;
    start_ = start;
    end_ = end;
    return true;
}

bool ValidateTime::parse(const CAsn1ItemBase& item)
{
    // 16 is the SEQUENCE tag; the tags of the two time items are not checked.
    if (item.getTag() != 16) return false;
    CAsn1ItemContainer times;
    if (!times.parse(item.getValue()) || times.itemCount() != 2) return false;
    CDateTime start, end;
    if (!parseTime(times.item(0).getValue(), start)) return false;
    if (!parseTime(times.item(1).getValue(), end)) return false;
    return setValidate(start, end);
}

// ---- C_CK_DATE ----------------------------------------------------------------

bool C_CK_DATE::setDate(int year, int month, int day)
{
    // The day is checked against 31 whatever the month.
    if (year < 1901 || year > 9998 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    year_ = year;
    month_ = static_cast<unsigned short>(month);
    day_ = static_cast<unsigned short>(day);
    set_ = true;
    return true;
}

ByteArray C_CK_DATE::data() const
{
    if (!set_) return ByteArray();
    char text[16];
    // Within the accepted ranges this is exactly 8 characters, e.g. 2024-03-01 as 20240301; the
    // terminating NUL is not copied.
    std::snprintf(text, sizeof text, "%04lld%02u%02u", year_, unsigned(month_), unsigned(day_));
    return ByteArray(reinterpret_cast<const unsigned char*>(text), 8);
}
