// The class library's date-time value: a double counting days from 1899-12-30, the fraction the time of day.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

using TDateTime = double;

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);   // raises EConvertError for a date that does not exist
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// A date plus a time of day; before 1899-12-30 the time is subtracted (the fraction stays the time of day).
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
// Day of the week, 1 Sunday .. 7 Saturday.
int DayOfWeek(TDateTime value);

TDateTime Now();    // local time
TDateTime Date();   // today, no time part
TDateTime Time();   // time of day only

// Subset of FormatDateTime: yyyy yy mm m dd d hh h nn n ss s zzz, "/" and ":" literal, quoted text.
std::string FormatDateTime(std::string_view format, TDateTime value);
// "yyyy-mm-dd hh:nn:ss" style text the variant layer uses for dates; the date alone when there is no time.
std::string DateTimeToStr(TDateTime value);
