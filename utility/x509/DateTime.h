// SPDX-License-Identifier: Apache-2.0
// Utility layer: certificate dates. CDateTime is a checked Gregorian date and
// time of day, ValidateTime a certificate's validity period read from DER,
// C_CK_DATE the date form of PKCS#11 date attributes. Times are taken as
// written in the certificate (UTC); no clock or time zone is consulted.
#pragma once

#include "utility/asn1/Asn1ItemBase.h"

class C_CK_DATE;

class CDateTime {
public:
    CDateTime();

    static bool isLeapYear(int year);
    static bool isValidDate(int year, int month, int day);
    static bool isValidTime(int hour, int minute, int second);
    /// 1 for 1 January; 0 for an invalid date.
    static int getDayOfYear(int year, int month, int day);
    /// 0 Sunday .. 6 Saturday; 0 for an invalid date.
    static int getDayOfWeek(int year, int month, int day);

    /// False (nothing changed) for an invalid date.
    bool setData(int year, int month, int day);
    /// False (nothing changed) for an invalid time.
    bool setTime(int hour, int minute, int second);

    int year() const { return year_; }
    int month() const { return month_; }
    int day() const { return day_; }
    int dayOfYear() const { return dayOfYear_; }
    int dayOfWeek() const { return dayOfWeek_; }
    int hour() const { return hour_; }
    int minute() const { return minute_; }
    int second() const { return second_; }

    bool operator>(const CDateTime& other) const;
    C_CK_DATE toCK_DATE() const;

private:
    int year_, month_, day_, dayOfYear_, dayOfWeek_, hour_, minute_, second_;
};

class ValidateTime {
public:
    /// SEQUENCE of two times (UTCTime or GeneralizedTime, told apart by
    /// length); the end must be later than the start.
    bool parse(const CAsn1ItemBase& item);
    /// False (nothing changed) unless end is later than start.
    bool setValidate(const CDateTime& start, const CDateTime& end);
    CDateTime getStartTime() const { return start_; }
    CDateTime getEndTime() const { return end_; }

    /// Reads YYMMDDhhmmssZ or YYYYMMDDhhmmssZ into out; every field must be
    /// digits. out may have received its date when the time then fails.
    static bool parseTime(const ByteArray& text, CDateTime& out);

private:
    CDateTime start_;
    CDateTime end_;
};

class C_CK_DATE {
public:
    /// Years 1901..9998, months 1..12, days 1..31; else false, nothing changed.
    bool setDate(int year, int month, int day);
    /// The 8 ASCII digits YYYYMMDD, or empty when no date was accepted.
    ByteArray data() const;

private:
    long long year_ = 0;
    unsigned short month_ = 0;
    unsigned short day_ = 0;
    bool set_ = false;
};
