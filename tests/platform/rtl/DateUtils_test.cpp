// The day-count date-time value: known day numbers, round trips, leap years, negative values and
// the formatting subset.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Exceptions.h"

namespace {

TEST(DateTest, KnownDayNumbersRoundTrip) {
    struct Case {
        int y, m, d;
        double serial;
        int dayOfWeek;
    };
    // Day 0 is 1899-12-30, earlier days are negative, and weekdays run from 1 for Sunday to 7 for
    // Saturday. 1900-03-01 is 61: January 1 is 2, plus 31 and 28 days, as 1900 has no February 29.
    // The negative rows check that the weekday remainder is folded back into 1 to 7.
    const Case cases[] = {
        {1899, 12, 30, 0, 7},        {1899, 12, 31, 1, 1},       {1900, 1, 1, 2, 2},
        {1899, 12, 29, -1, 6},       {1900, 3, 1, 61, 5},        {2000, 1, 1, 36526, 7},
        {2024, 2, 29, 45351, 5},     {2023, 12, 31, 45291, 1},   {1, 1, 1, -693593, 2},
        {9999, 12, 31, 2958465, 6},  {1600, 2, 29, -109512, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        DecodeDate(c.serial, y, m, d);
        // Year, month and day are packed into one number, such as 20240229, so a single comparison
        // covers all three.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.serial;
        EXPECT_EQ(DayOfWeek(c.serial), c.dayOfWeek) << c.serial;
    }
}

TEST(DateTest, EveryDayOfFourCenturiesRoundTrips) {
    TDateTime start = EncodeDate(1800, 1, 1), end = EncodeDate(2200, 12, 31);
    // The day before the start, so that the first pass is accepted as a turn of the year.
    int py = 1799, pm = 12, pd = 31;
    for (TDateTime t = start; t <= end; t += 1) {
        int y, m, d;
        DecodeDate(t, y, m, d);
        // ASSERT stops at the first bad day; the loop covers some 146,000 of them.
        ASSERT_EQ(EncodeDate(y, m, d), t);
        // Only three steps count as the next day: one day on, the first of the next month, or New
        // Year's Day. How long the month was is not checked here; the next test looks at month
        // lengths.
        bool next = (y == py && m == pm && d == pd + 1) || (y == py && m == pm + 1 && d == 1) ||
                    (y == py + 1 && m == 1 && d == 1);
        ASSERT_TRUE(next) << y << "-" << m << "-" << d;
        py = y, pm = m, pd = d;
    }
}

TEST(DateTest, LeapYearsAndMonthLengths) {
    struct Case {
        int year;
        bool leap;
    };
    // Century years are leap only when 400 divides them: 1900 and 2100 are not, 2000 and 2400 are.
    const Case cases[] = {{1900, false}, {2000, true}, {2023, false}, {2024, true}, {2100, false}, {2400, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
        EXPECT_EQ(DaysInAMonth(c.year, 2), c.leap ? 29 : 28) << c.year;
        TDateTime t;
        EXPECT_EQ(TryEncodeDate(c.year, 2, 29, t), c.leap) << c.year;
    }
    EXPECT_EQ(DaysInAMonth(2023, 4), 30);
    EXPECT_EQ(DaysInAMonth(2023, 12), 31);
    // A month that does not exist gives 0 days and raises nothing.
    EXPECT_EQ(DaysInAMonth(2023, 13), 0);
}

TEST(DateTest, InvalidDatesAndTimes) {
    struct Case {
        int y, m, d;
    };
    // Years run from 1 to 9999. The Try form reports a bad date by returning false, the plain form
    // by raising.
    const Case dates[] = {{2023, 0, 1}, {2023, 13, 1}, {2023, 4, 31}, {2023, 1, 0}, {0, 1, 1}, {10000, 1, 1}};
    for (const auto& c : dates) {
        TDateTime t = -7;
        EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, t));
        EXPECT_EQ(t, -7);  // untouched
        EXPECT_THROW(EncodeDate(c.y, c.m, c.d), EConvertError);
    }
    struct TimeCase {
        int h, n, s, ms;
    };
    const TimeCase times[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
    for (const auto& c : times) {
        TDateTime t;
        EXPECT_FALSE(TryEncodeTime(c.h, c.n, c.s, c.ms, t));
        EXPECT_THROW(EncodeTime(c.h, c.n, c.s, c.ms), EConvertError);
    }
}

TEST(DateTest, ValuesOutsideTheCalendarDecodeAsZero) {
    // The first two lie one day outside each end of the calendar. Infinities, NaN and huge values
    // have to be caught before any conversion to an integer, which C++ leaves undefined for them.
    const double values[] = {-693594.0, 2958466.0, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (double v : values) {
        // Starting at -1 shows that the zeros were really written.
        int y = -1, m = -1, d = -1;
        DecodeDate(v, y, m, d);
        EXPECT_EQ(y, 0) << v;
        EXPECT_EQ(m, 0) << v;
        EXPECT_EQ(d, 0) << v;
    }
    int y, m, d;
    DecodeDate(2958465.0, y, m, d);  // the last day there is
    EXPECT_EQ(y * 10000 + m * 100 + d, 99991231);
}

TEST(TimeTest, EncodeDecodeRoundTrip) {
    struct Case {
        int h, n, s, ms;
        double fraction;
    };
    // A fraction of -1 marks a row without an expected value, where only the round trip is
    // checked.
    const Case cases[] = {{0, 0, 0, 0, 0}, {6, 0, 0, 0, 0.25}, {12, 0, 0, 0, 0.5}, {18, 0, 0, 0, 0.75},
                          {23, 59, 59, 999, (86400000.0 - 1) / 86400000.0}, {13, 7, 42, 123, -1}};
    for (const auto& c : cases) {
        TDateTime t = EncodeTime(c.h, c.n, c.s, c.ms);
        if (c.fraction >= 0) {
            EXPECT_DOUBLE_EQ(t, c.fraction);
        }
        int h, n, s, ms;
        // With a date of about 45,000 added, the time loses low bits of the double, so decoding
        // has to round to the millisecond and not cut off.
        DecodeTime(EncodeDate(2024, 5, 1) + t, h, n, s, ms);
        EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, c.h * 10000000 + c.n * 100000 + c.s * 1000 + c.ms);
    }
}

TEST(TimeTest, NegativeValuesKeepTheFractionAsTimeOfDay) {
    struct Case {
        double value;
        const char* expected;
    };
    // The whole part names the day and the size of the fraction the time, whatever the sign: -1.25
    // is day -1 at 0.25, six in the morning. That makes -0.5 and 0.5 the same moment.
    const Case cases[] = {
        {-1.25, "1899-12-29 06:00:00"},
        {-1.75, "1899-12-29 18:00:00"},
        {-0.5, "1899-12-30 12:00:00"},
        {0.5, "1899-12-30 12:00:00"},
        {-2, "1899-12-28"},
        {-0.99999999999, "1899-12-31"},  // rounds to midnight: the next calendar day
        {0.99999999999, "1899-12-31"},
    };
    for (const auto& c : cases) EXPECT_EQ(DateTimeToStr(c.value), c.expected) << c.value;
    // For a negative day the time is subtracted: -1 and 0.25 give -1.25. Plain addition would give
    // -0.75, which reads as 18:00 on the following day.
    EXPECT_DOUBLE_EQ(ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0)), -1.25);
    EXPECT_DOUBLE_EQ(ComposeDateTime(EncodeDate(2000, 1, 1), EncodeTime(6, 0, 0, 0)), 36526.25);
}

TEST(FormatDateTimeTest, Subset) {
    TDateTime t = EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 45);
    struct Case {
        const char* format;
        const char* expected;
    };
    // "mm" is the month, except after an hour, where it means minutes: "hh:mm" gives 07:08. Letter
    // case does not matter, and quoted text is copied as it stands.
    const Case cases[] = {
        {"yyyy-mm-dd", "2024-03-05"},   {"yymmdd", "240305"},          {"yyyymmdd", "20240305"},
        {"d/m/yyyy", "5/3/2024"},       {"hh:nn:ss", "07:08:09"},      {"h:n:s", "7:8:9"},
        {"hh:mm", "07:08"},             {"zzz", "045"},                {"yyyy\"年\"m\"月\"", "2024年3月"},
        {"'at' hh", "at 07"},           {"YYYY-MM-DD HH:NN", "2024-03-05 07:08"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, t), c.expected) << c.format;
    EXPECT_EQ(DateTimeToStr(t), "2024-03-05 07:08:09");
    // A value at midnight prints without a time part.
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), "2024-03-05");
}

TEST(ClockTest, NowDateTimeAgree) {
    TDateTime n = Now();
    TDateTime d = Date();
    TDateTime t = Time();
    EXPECT_EQ(d, std::trunc(d));
    EXPECT_GE(n, d);
    EXPECT_LT(n - d, 1.0 + 1e-6);  // tolerate a midnight between the calls
    EXPECT_GE(t, 0);
    EXPECT_LT(t, 1);
    // A clock that was never set, starting at 1970 for instance, fails here.
    EXPECT_GT(d, EncodeDate(2020, 1, 1));
}

}  // namespace
