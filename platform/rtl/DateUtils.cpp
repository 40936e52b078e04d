// The day-count date-time value: whole days from 1899-12-30, the fraction the time of day. For negative
// values the fraction is still the time of day (-1.25 is 1899-12-29 06:00), as in the class library.
#include "platform/rtl/DateUtils.h"

#include <cmath>
#include <ctime>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace {

// Turns calendar dates and clock times into a day-count value, takes such values apart again and
// formats them as text. Decoding runs through Split, which separates the day number from the
// milliseconds, and DaysToDate, which finds the calendar date; DayOfWeek works from the day number
// alone. The Try encoders report bad fields by returning false, and the plain ones turn that into
// an exception. Encoding and decoding rely on the same day offset and month table, so a change to
// either affects both directions.
constexpr int kDateDelta = 693594;  // days from 0001-01-01 to 1899-12-30
constexpr int64_t kMSecsPerDay = 86400000;

const int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                               {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Days since 0001-01-01 (which is day 0) and milliseconds of the day.
void Split(TDateTime value, int64_t& dayNumber, int64_t& msec) {
    // NaN, infinities and values far outside the calendar would overflow the integer conversions:
    // they split as an invalid day, which decodes as year, month and day 0.
    if (!(std::fabs(value) < 1e9)) {
        dayNumber = -1;
        msec = 0;
        return;
    }
    double whole = std::trunc(value);
    // The distance from the whole part is taken without its sign: -1.25 gives 0.25, or 21600000
    // ms, which is 06:00. Rounding to the nearest millisecond absorbs the small errors of binary
    // fractions.
    msec = static_cast<int64_t>(std::llround(std::fabs(value - whole) * kMSecsPerDay));
    // The offset counts 0001-01-01 as day 1 while dayNumber starts at 0, hence the extra 1: value
    // 0 becomes 693593.
    dayNumber = static_cast<int64_t>(whole) + kDateDelta - 1;
    if (msec >= kMSecsPerDay) {  // rounding reached midnight: the next calendar day
        msec = 0;
        ++dayNumber;
    }
}

void DaysToDate(int64_t dayNumber, int& year, int& month, int& day) {
    if (dayNumber < 0 || dayNumber >= 3652059) {  // outside 0001-01-01 .. 9999-12-31
        year = month = day = 0;
        return;
    }
    int64_t t = dayNumber;
    int64_t y = 1;
    int64_t n400 = t / 146097; t %= 146097; y += n400 * 400;
    int64_t n100 = t / 36524; t %= 36524;
    // The last day of a 400-year cycle would count as a fifth century. For 0400-12-31, t is
    // 146096, which gives 4 centuries and rest 0; it is put back to 3 and 36524. The same step
    // below for n1 keeps December 31 of a leap year from opening a fifth year.
    if (n100 == 4) { n100 = 3; t += 36524; }
    y += n100 * 100;
    int64_t n4 = t / 1461; t %= 1461; y += n4 * 4;
    int64_t n1 = t / 365; t %= 365;
    if (n1 == 4) { n1 = 3; t += 365; }
    y += n1;
    year = static_cast<int>(y);
    const int* md = kMonthDays[IsLeapYear(year) ? 1 : 0];
    int m = 0;
    while (t >= md[m]) t -= md[m++];
    month = m + 1;
    day = static_cast<int>(t) + 1;
}

TDateTime FromTm(const std::tm& tm, long nsec) {
    TDateTime d = EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    // tm_sec may be 60 in a leap second, which EncodeTime refuses, so it is held at 59.
    TDateTime t = EncodeTime(tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59), static_cast<int>(nsec / 1000000));
    return d + t;
}

std::string TwoDigits(int v) { return Format("%.2d", {v}); }

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
    if (month < 1 || month > 12) return 0;
    // The month check comes first because month - 1 indexes the table.
    return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    // DaysInAMonth is reached only with a valid month. On failure result is left untouched.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    const int* md = kMonthDays[IsLeapYear(year) ? 1 : 0];
    int64_t days = day;
    for (int m = 0; m < month - 1; ++m) days += md[m];
    int64_t y = year - 1;
    // Adds the days of the full years before this one, with their leap days. For 1900-01-01 that
    // is 693135 + 474 - 18 + 4, plus 1 for the day itself: 693596, or 2 after the offset.
    days += y * 365 + y / 4 - y / 100 + y / 400;
    result = static_cast<TDateTime>(days - kDateDelta);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        return false;
    // The largest input, 23:59:59.999, gives 86399999 / 86400000, so the result stays below 1.
    result = static_cast<TDateTime>(((hour * 60 + min) * 60 + sec) * 1000LL + msec) / kMSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime r;
    if (!TryEncodeTime(hour, min, sec, msec, r)) throw EConvertError("Invalid argument to time encode");
    return r;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    int64_t dayNumber, msec;
    Split(value, dayNumber, msec);
    DaysToDate(dayNumber, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
    int64_t dayNumber, ms;
    Split(value, dayNumber, ms);
    // Split keeps ms below a full day, so the hour never reaches 24.
    hour = static_cast<int>(ms / 3600000);
    min = static_cast<int>(ms / 60000 % 60);
    sec = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    // Before the epoch the time of day is still added away from zero.
    return date < 0 ? date - std::fabs(time) : date + std::fabs(time);
}

int DayOfWeek(TDateTime value) {
    int64_t dayNumber, msec;
    Split(value, dayNumber, msec);
    // The result runs from 1 for Sunday to 7 for Saturday. Value 0 has day number 693593; 693594 %
    // 7 is 6, so 1899-12-30 gives 7, a Saturday.
    int64_t r = (dayNumber + 1) % 7;  // 0001-01-01 was a Monday
    if (r < 0) r += 7;
    return static_cast<int>(r) + 1;
}

TDateTime Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    return FromTm(tm, ts.tv_nsec);
}

// Truncation drops the time of day and leaves midnight of the local date.
TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
    TDateTime n = Now();
    return n - std::trunc(n);
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
    int y, mo, d, h, mi, s, ms;
    DecodeDate(value, y, mo, d);
    DecodeTime(value, h, mi, s, ms);
    std::string out;
    bool afterHour = false;  // "m" right after an hour means minutes
    size_t i = 0;
    // Counts the repeats of a letter from position i in either case without moving i; each branch
    // advances it by the count.
    auto run = [&](char c) {
        size_t n = 0;
        while (i + n < format.size() && (format[i + n] | 0x20) == c) ++n;
        return n;
    };
    while (i < format.size()) {
        char c = format[i];
        // Setting this bit lowers ASCII letters. Bytes of multi-byte UTF-8 characters stay at 80
        // or above, match no letter and are copied unchanged.
        char lc = static_cast<char>(c | 0x20);
        if (c == '"' || c == '\'') {
            size_t end = format.find(c, i + 1);
            // A quote that is never closed takes in the rest of the format; i then passes the end
            // and the loop stops.
            if (end == std::string_view::npos) end = format.size();
            out.append(format.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (lc == 'y') {
            size_t n = run('y');
            out += n <= 2 ? TwoDigits(y % 100) : Format("%.4d", {y});
            i += n;
            afterHour = false;
        } else if (lc == 'm') {
            size_t n = run('m');
            // Separators leave afterHour set, so in "yyyy-mm-dd hh:mm" the first "mm" is the month
            // and the second the minutes. In "mm:ss" it is the month; "n" means minutes anywhere.
            int v = afterHour ? mi : mo;
            out += n >= 2 ? TwoDigits(v) : std::to_string(v);
            i += n;
            afterHour = false;
        } else if (lc == 'd') {
            size_t n = run('d');
            out += n >= 2 ? TwoDigits(d) : std::to_string(d);
            i += n;
            afterHour = false;
        } else if (lc == 'h') {
            size_t n = run('h');
            out += n >= 2 ? TwoDigits(h) : std::to_string(h);
            i += n;
            afterHour = true;
        } else if (lc == 'n') {
            size_t n = run('n');
            out += n >= 2 ? TwoDigits(mi) : std::to_string(mi);
            i += n;
            afterHour = false;
        } else if (lc == 's') {
            size_t n = run('s');
            out += n >= 2 ? TwoDigits(s) : std::to_string(s);
            i += n;
            afterHour = false;
        } else if (lc == 'z') {
            size_t n = run('z');
            out += n >= 3 ? Format("%.3d", {ms}) : std::to_string(ms);
            i += n;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string DateTimeToStr(TDateTime value) {
    int h, mi, s, ms;
    DecodeTime(value, h, mi, s, ms);
    // Midnight is taken as a date without a time, so a value at exactly 00:00 prints no clock
    // part.
    if (h == 0 && mi == 0 && s == 0 && ms == 0) return FormatDateTime("yyyy-mm-dd", value);
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", value);
}
