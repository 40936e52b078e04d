// The module's toolbox of free routines: padding and tokens, storage and display date texts, date
// arithmetic, durations, float rounding and comparison, variant and code-page helpers, message-button
// captions, and the alert log. Leans on platform/rtl, the variant and the registry stand-in.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateUtils.h"
#include "platform/variant/OleVariant.h"

// Date-format kind 1-5: 1 y/m/d, 2 m/d/y, 3 d/m/y, 4 and 5 y/m/d with the year minus 1911.
using TDateFormatKind = int;

// ---- texts and tokens -----------------------------------------------------------------------------
// Widths count bytes in the system code page (a Chinese character in 936 counts 2).
// Args[0] the width, optional Args[1] the character code of the pad character (default blank).
std::string PadLeft(std::string_view s, const std::vector<int>& args);
std::string PadRight(std::string_view s, const std::vector<int>& args);
// Fields numbered from 1; an empty delimiter finds nothing, so the whole text is field 1.
std::string GetToken(std::string_view s, std::string_view delimiter, int index);
int GetTokenCount(std::string_view s, std::string_view delimiter);
// head := text before the first delimiter, s := text after it; without one head := s, s := "".
void SplitHead(std::string& s, std::string_view delimiter, std::string& head);
std::string StrReplaceAll(std::string_view s, std::string_view oldText, std::string_view newText, bool trim);
// "%.*d": zero-padded to width, a minus sign ahead of the digits.
std::string FormatIntZero(int width, int64_t value);

// ---- dates and times ------------------------------------------------------------------------------
std::string DateToStrByKind(TDateFormatKind kind, std::string_view separator, TDateTime value);
std::string DateTimeToStrByKind(TDateFormatKind kind, std::string_view separator, TDateTime value);
TDateTime StrToDateByKind(std::string_view text, TDateFormatKind kind, std::string_view delimiter);
std::string DateStrToYMD(std::string_view text, TDateFormatKind kind, std::string_view delimiter);
TDateTime YMDToDate(std::string_view ymd);
bool IsValidYMD(std::string_view ymd);
// value: a storage text or a date inside the variant; part "Y", "M" or "D" (any case).
std::string DateAddYMD(const OleVariant& value, std::string_view part, int count);
// "yyyymmddhhnnsszzz" (the time part optional, a date of zeros for a time alone); date and time composed
// as ComposeDateTime does, so before 1899-12-30 the fraction is still the time of day. 0 when invalid.
TDateTime YMDHMSToDateTime(std::string_view text);
std::string SecondsToTimeStr(int64_t seconds);
// [seconds (64-bit integer), duration text] of t1 + sign * t2; [0, "000:00:00"] for bad input.
OleVariant TimeStrAdd(std::string_view t1, std::string_view t2, int sign);

// ---- numbers --------------------------------------------------------------------------------------
// Rounds the value's decimal text (15 significant digits) half away from zero at every magnitude, with
// Format's routine (FormatFixed); never answers -0, non-finite values pass through. Decimals outside
// 0..18 are clamped.
double RoundFloat(int digits, long double x);
int CompareFloat(long double a, long double b);

// ---- variants and code pages ------------------------------------------------------------------------
OleVariant IIF(bool condition, const OleVariant& a, const OleVariant& b);
bool VarIsNullOrEmpty(const OleVariant& v);
// In memory both sides are UTF-8: WideToCodePage answers what survives the trip into the code page
// (characters it lacks become "?"); CodePageToWide answers the text as a wide string would hold it.
// Code page 0 or one the platform does not know: the system code page.
std::string WideToCodePage(std::string_view wide, int codePage);
std::string CodePageToWide(std::string_view text, int codePage);
// Wide strings inside the value become 8-bit strings (varString) of the code page, and the reverse.
void VariantWideToCodePage(const OleVariant& value, int codePage, OleVariant& result);
void VariantCodePageToWide(const OleVariant& value, int codePage, OleVariant& result);

// ---- SQL literals ---------------------------------------------------------------------------------
// The one writer of the literals in conditions built from values. A text is quoted with its quotes
// doubled; a number must be one (an optional minus, digits, an optional point with digits) and is
// written as it stands, so a value can never end the literal and add to the statement. Raises
// EConvertError for a number that is not one and for a text holding a NUL character.
std::string SqlLiteral(std::string_view text, bool numeric);

// ---- other ----------------------------------------------------------------------------------------
bool IsLocalHostAddress(std::string_view address);
std::string GetButtonCaption(std::string_view name);

// ---- alert log --------------------------------------------------------------------------------------
// Appends "[yyyy/mm/dd hh:nn:ss:zzz] text" to Log/Alert_<tag>_<stamp>[.log] under the installation
// root (the per-user state folder when none is configured). True when the line reached the file;
// never raises.
bool WriteAlertLog(std::string_view sourceTag, std::string_view text, std::string_view period);
// Registry ClientPath, else ServerPath, of the installation key; "" when neither is set.
std::string GetInstallRoot();
// File name (no folder) for a tag and period on a day: "Alert_" + tag + "_" + stamp, ".log" unless the
// tag holds a "."; the tag cleaned of separators and "..".
std::string AlertLogFileName(std::string_view sourceTag, std::string_view period, TDateTime today);
// Appends one line (CR LF added) in the system code page to folder/fileName: the folder is created
// user-only, neither it nor the file is reached through a link, the file is created owner-only.
// Shared by the module's logs. Never raises.
bool AppendLogLine(const std::string& folder, const std::string& fileName, std::string_view line);
