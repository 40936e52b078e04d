// The module's free routines and the alert log. Every routine here answers its documented empty
// result instead of raising; the alert log is the only one that touches the disk.
#include "core/LibStrs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/classes/Registry.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Byte offset of sub in s from 'from', npos when absent; an empty sub is never found (Pos of "" is 0).
size_t Find(std::string_view s, std::string_view sub, size_t from = 0) {
    if (sub.empty()) return std::string_view::npos;
    return s.find(sub, from);
}

// The first character of a text as a whole UTF-8 sequence ("" for an empty text).
std::string FirstChar(std::string_view s) {
    if (s.empty()) return {};
    unsigned char c = static_cast<unsigned char>(s[0]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    return std::string(s.substr(0, std::min(n, s.size())));
}

std::string Pad(int value, int width) { return FormatIntZero(width, value); }

int ByteWidth(std::string_view s) {
    try {
        return ByteLengthInCodePage(s, SystemCodePage());
    } catch (const Exception&) {
        return static_cast<int>(s.size());
    }
}

std::string PadText(std::string_view s, const std::vector<int>& args) {
    if (args.empty()) return {};
    int missing = args[0] - ByteWidth(s);
    if (missing <= 0) return {};
    int code = args.size() > 1 ? args[1] : ' ';
    std::string ch;
    if (code >= 0 && code < 0x80) {
        ch = std::string(1, static_cast<char>(code));
    } else {
        try {
            ch = FromCodePage(std::string(1, static_cast<char>(code & 0xFF)), SystemCodePage());
        } catch (const Exception&) {
            ch = "?";
        }
    }
    std::string out;
    for (int i = 0; i < missing; ++i) out += ch;
    return out;
}

// Year, month and day of a storage text "yyyymmdd" read field by field, 0 for a part that is no number.
void ReadYMDParts(std::string_view ymd, int& y, int& m, int& d) {
    y = StrToIntDef(Copy(ymd, 1, 4), 0);
    m = StrToIntDef(Copy(ymd, 5, 2), 0);
    d = StrToIntDef(Copy(ymd, 7, 2), 0);
}

bool Digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string YMDText(int y, int m, int d) {
    if (y < 1 || y > 9999) return {};
    return Pad(y, 4) + Pad(m, 2) + Pad(d, 2);
}

std::string YMDOf(TDateTime value) {
    int y = 0, m = 0, d = 0;
    DecodeDate(value, y, m, d);
    return YMDText(y, m, d);
}

std::string DatePart(TDateFormatKind kind, const std::string& sep, int y, int m, int d) {
    switch (kind) {
        case 1: return Pad(y, 4) + sep + Pad(m, 2) + sep + Pad(d, 2);
        case 2: return Pad(m, 2) + sep + Pad(d, 2) + sep + Pad(y, 4);
        case 3: return Pad(d, 2) + sep + Pad(m, 2) + sep + Pad(y, 4);
        case 4: return Pad(y - 1911, 2) + sep + Pad(m, 2) + sep + Pad(d, 2);
        case 5: return Pad(y - 1911, 3) + sep + Pad(m, 2) + sep + Pad(d, 2);
        default: return {};
    }
}

// The general format with 15 significant digits and back: drops the noise of binary fractions.
long double RoundTrip15(long double x) {
    if (!std::isfinite(x)) return x;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
    long double v = x;
    std::from_chars(buf, r.ptr, v);
    return v;
}

// Elements of a one-dimensional array are walked into nested arrays; in two dimensions only the
// elements themselves are converted, as the variant layer of the server expects.
template <class Convert>
void WalkArray(OleVariant& array, Convert convert) {
    int dims = array.DimCount();
    if (dims == 1) {
        for (int i : VarArrayIndexes(array, 1)) {
            OleVariant element = array.GetElement({i});
            if (element.IsArray()) {
                WalkArray(element, convert);
                array.PutElement({i}, element);
            } else if (convert(element)) {
                array.PutElement({i}, element);
            }
        }
    } else if (dims == 2) {
        for (int i : VarArrayIndexes(array, 1))
            for (int j : VarArrayIndexes(array, 2)) {
                OleVariant element = array.GetElement({i, j});
                if (!element.IsArray() && convert(element)) array.PutElement({i, j}, element);
            }
    }
}

int CodePageOrSystem(int codePage) {
    if (codePage == 0) return SystemCodePage();
    try {
        ToCodePage("", codePage);
        return codePage;
    } catch (const Exception&) {
        return SystemCodePage();  // the system's default conversion for a code page it does not know
    }
}

}  // namespace

// ---- texts and tokens -----------------------------------------------------------------------------

std::string PadLeft(std::string_view s, const std::vector<int>& args) { return PadText(s, args) + std::string(s); }

std::string PadRight(std::string_view s, const std::vector<int>& args) { return std::string(s) + PadText(s, args); }

std::string GetToken(std::string_view s, std::string_view delimiter, int index) {
    size_t pos = 0;
    std::string_view current;
    int taken = 0;
    while (taken < index && pos < s.size()) {
        size_t hit = Find(s, delimiter, pos);
        ++taken;
        if (hit == std::string_view::npos) {
            current = s.substr(pos);
            pos = s.size();
            break;
        }
        current = s.substr(pos, hit - pos);
        pos = hit + delimiter.size();
    }
    return taken < index ? std::string() : std::string(current);
}

int GetTokenCount(std::string_view s, std::string_view delimiter) {
    if (s.empty()) return 0;
    if (delimiter.empty()) return 1;
    // Each hit is spoilt at its first character, so hits may overlap. The marker differs from the
    // delimiter's first character, or a delimiter starting with it would be found forever.
    const char marker = delimiter[0] == '#' ? '*' : '#';
    std::string copy(s);
    int hits = 0;
    size_t from = 0;
    for (;;) {
        size_t hit = copy.find(delimiter, from);
        if (hit == std::string::npos) break;
        ++hits;
        copy[hit] = marker;
        // A new hit can only overlap the spoilt character; nothing before it changed.
        from = hit >= delimiter.size() ? hit - delimiter.size() + 1 : 0;
    }
    return hits + 1;
}

void SplitHead(std::string& s, std::string_view delimiter, std::string& head) {
    size_t hit = Find(s, delimiter);
    if (hit == std::string::npos) {
        head = s;
        s.clear();
        return;
    }
    head = s.substr(0, hit);
    s.erase(0, hit + delimiter.size());
}

std::string StrReplaceAll(std::string_view s, std::string_view oldText, std::string_view newText, bool trim) {
    std::string out(s);
    if (!oldText.empty() && !SameText(oldText, newText)) {
        if (newText.find(oldText) != std::string_view::npos) {
            // Rescanning would never end: one pass from the left, replaced text not searched again.
            std::string result;
            size_t pos = 0;
            for (size_t hit; (hit = out.find(oldText, pos)) != std::string::npos; pos = hit + oldText.size())
                result.append(out, pos, hit - pos).append(newText);
            out = result + out.substr(pos);
        } else {
            // Each replacement may form a new occurrence; it can only start within the old text's
            // length before the replaced place, so the search restarts there rather than at the start.
            size_t from = 0;
            for (size_t hit; (hit = out.find(oldText, from)) != std::string::npos;) {
                out.replace(hit, oldText.size(), newText);
                from = hit >= oldText.size() ? hit - oldText.size() + 1 : 0;
            }
        }
    }
    return trim ? Trim(out) : out;
}

std::string FormatIntZero(int width, int64_t value) {
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    if (width > static_cast<int>(digits.size())) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return value < 0 ? "-" + digits : digits;
}

// ---- dates and times ------------------------------------------------------------------------------

std::string DateToStrByKind(TDateFormatKind kind, std::string_view separator, TDateTime value) {
    if (value == 0 || kind < 1 || kind > 5) return {};
    try {
        int y = 0, m = 0, d = 0;
        DecodeDate(value, y, m, d);
        return DatePart(kind, FirstChar(separator), y, m, d);
    } catch (const std::exception&) {
        return {};
    }
}

std::string DateTimeToStrByKind(TDateFormatKind kind, std::string_view separator, TDateTime value) {
    if (value == 0 || kind < 1 || kind > 5) return {};
    try {
        int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
        DecodeDate(value, y, m, d);
        DecodeTime(value, h, n, s, ms);
        return DatePart(kind, FirstChar(separator), y, m, d) + " " + Pad(h, 2) + ":" + Pad(n, 2) + ":" + Pad(s, 2) +
               ":" + Pad(ms, 3);
    } catch (const std::exception&) {
        return {};
    }
}

TDateTime StrToDateByKind(std::string_view text, TDateFormatKind kind, std::string_view delimiter) {
    if (Trim(text).empty()) return 0;
    std::string rest(text), piece;
    int f[3];
    for (int& field : f) {
        SplitHead(rest, delimiter, piece);
        field = StrToIntDef(Trim(piece), -1);
    }
    if (f[0] <= 0 || f[1] <= 0 || f[2] <= 0 || kind < 1 || kind > 5) return 0;
    int year = 0, month = 0, day = 0;
    switch (kind) {
        case 1: year = f[0], month = f[1], day = f[2]; break;
        case 2: year = f[2], month = f[0], day = f[1]; break;
        case 3: year = f[2], month = f[1], day = f[0]; break;
        default: year = f[0] + 1911, month = f[1], day = f[2]; break;
    }
    TDateTime first = 0;
    if (!TryEncodeDate(year, month, 1, first)) return 0;
    // The day is an offset from the first of the month, so 2024/02/31 rolls into March.
    return first + (day - 1);
}

std::string DateStrToYMD(std::string_view text, TDateFormatKind kind, std::string_view delimiter) {
    std::string trimmed = Trim(text);
    if (trimmed.empty()) return "0";
    std::string piece[3];
    if (!delimiter.empty()) {
        std::string rest(text);
        for (std::string& p : piece) SplitHead(rest, delimiter, p);
    } else {
        piece[0] = Copy(trimmed, 1, 4);
        piece[1] = Copy(trimmed, 5, 2);
        piece[2] = Copy(trimmed, 7, 2);
    }
    int f[3];
    for (int i = 0; i < 3; ++i) f[i] = StrToIntDef(Trim(piece[i]), 0);
    if (f[0] <= 0 || f[1] <= 0 || f[2] <= 0) return "0";
    int year = f[0], month = f[1], day = f[2];
    switch (kind) {
        case 2: year = f[2], month = f[0], day = f[1]; break;
        case 3: year = f[2], month = f[1], day = f[0]; break;
        case 4:
        case 5: year = f[0] + 1911; break;
        default: break;
    }
    return Pad(year, 4) + Pad(month, 2) + Pad(day, 2);
}

TDateTime YMDToDate(std::string_view ymd) {
    if (ymd.size() != 8) return 0;
    int y, m, d;
    ReadYMDParts(ymd, y, m, d);
    TDateTime value = 0;
    if (y == 0 || m == 0 || d == 0 || !TryEncodeDate(y, m, d, value)) return 0;
    return value;
}

bool IsValidYMD(std::string_view ymd) {
    if (ymd.empty()) return true;
    // Only eight ASCII digits can be a storage date: "+2024101" or " 2024 1 1" would read as numbers.
    if (ymd.size() != 8 || !Digits(ymd)) return false;
    int y, m, d;
    ReadYMDParts(ymd, y, m, d);
    TDateTime value;
    if (!TryEncodeDate(y, m, d, value)) return false;
    return ymd >= "17530101" && ymd <= "99991231";
}

std::string DateAddYMD(const OleVariant& value, std::string_view part, int count) {
    try {
        TDateTime date = 0;
        if (value.IsText()) {
            date = YMDToDate(value.AsString());
        } else if (value.BaseType() == varDate && !value.IsArray()) {
            date = value.AsDateTime();
        } else {
            return {};
        }
        if (date == 0) return {};
        std::string letter = UpperCase(part);
        int y = 0, m = 0, d = 0;
        DecodeDate(date, y, m, d);
        if (letter == "D") return YMDOf(date + count);
        if (letter == "M") {
            int64_t t = static_cast<int64_t>(y) * 12 + m + count;
            int64_t newMonth = t % 12, newYear = t / 12;
            if (newMonth == 0) {
                newMonth = 12;
                --newYear;
            }
            // Beyond the calendar's years there is no month to land on.
            if (newYear < 1 || newYear > 9999 || newMonth < 1) return {};
            int day = std::min(d, DaysInAMonth(static_cast<int>(newYear), static_cast<int>(newMonth)));
            return YMDText(static_cast<int>(newYear), static_cast<int>(newMonth), day);
        }
        if (letter == "Y") {
            if (static_cast<int64_t>(y) + count < 1 || static_cast<int64_t>(y) + count > 9999) return {};
            TDateTime shifted;
            if (TryEncodeDate(y + count, m, d, shifted)) return YMDText(y + count, m, d);
            return YMDText(y, m, d);  // 29 February into a common year: unshifted
        }
        return {};
    } catch (const std::exception&) {
        return {};
    }
}

TDateTime YMDHMSToDateTime(std::string_view text) {
    int y, m, d;
    ReadYMDParts(text, y, m, d);
    int h = StrToIntDef(Copy(text, 9, 2), 0);
    int n = StrToIntDef(Copy(text, 11, 2), 0);
    int s = StrToIntDef(Copy(text, 13, 2), 0);
    int ms = StrToIntDef(Copy(text, 15, 3), 0);
    TDateTime time = 0, date = 0;
    if (!TryEncodeTime(h, n, s, ms, time)) return 0;
    if (y != 0 && m != 0 && d != 0) {
        if (!TryEncodeDate(y, m, d, date)) return 0;
        // Before 1899-12-30 the time of day counts away from zero (1899-12-29 12:00 is -1.5).
        return ComposeDateTime(date, time);
    }
    return time;
}

std::string SecondsToTimeStr(int64_t seconds) {
    if (seconds == 0) return "0000:00:00";
    uint64_t s = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
    uint64_t minutes = s / 60, secs = s % 60, hours = minutes / 60;
    minutes %= 60;
    std::string h = std::to_string(hours);
    if (h.size() < 4) h.insert(0, 4 - h.size(), '0');
    return (seconds < 0 ? "-" : "") + h + ":" + Pad(static_cast<int>(minutes), 2) + ":" + Pad(static_cast<int>(secs), 2);
}

OleVariant TimeStrAdd(std::string_view t1, std::string_view t2, int sign) {
    const OleVariant initial = OleVariant::ArrayOf({OleVariant(0LL), OleVariant("000:00:00")});
    auto seconds = [](std::string_view text, int64_t& total) {
        std::string t = Trim(text);
        if (t.size() < 8) return false;
        int colons = 0;
        for (char c : t) {
            if (c == ':') ++colons;
            else if (c < '0' || c > '9') return false;
        }
        if (colons != 2) return false;
        int64_t f[3];
        std::string rest = t, piece;
        for (int64_t& field : f) {
            SplitHead(rest, ":", piece);
            if (!TryStrToInt64(Trim(piece), field)) return false;
        }
        int64_t h = 0, m = 0;
        return !__builtin_mul_overflow(f[0], int64_t{3600}, &h) && !__builtin_mul_overflow(f[1], int64_t{60}, &m) &&
               !__builtin_add_overflow(h, m, &total) && !__builtin_add_overflow(total, f[2], &total);
    };
    int64_t a = 0, b = 0, total = 0;
    if (!seconds(t1, a) || !seconds(t2, b) || (sign != 1 && sign != -1)) return initial;
    if (__builtin_add_overflow(a, sign * b, &total)) return initial;
    return OleVariant::ArrayOf({OleVariant(static_cast<long long>(total)), OleVariant(SecondsToTimeStr(total))});
}

// ---- numbers --------------------------------------------------------------------------------------

double RoundFloat(int digits, long double x) {
    if (!std::isfinite(x)) return static_cast<double>(x);
    // Rounded on the value's decimal text (15 significant digits), as Format's %f. Rounding the binary
    // value instead sends an exact half to even, and from 2^25 on no nudge fits in the value to prevent it.
    const std::string text = FormatFixed(x, std::clamp(digits, 0, 18), 15);
    double out = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    // Beyond the largest double (its 15-digit form rounds up past it) there is no fraction to round.
    if (r.ec != std::errc()) return static_cast<double>(x);
    return out == 0 ? 0.0 : out;  // the text of a zero has no minus; never answer -0
}

int CompareFloat(long double a, long double b) {
    long double x = RoundTrip15(a), y = RoundTrip15(b);
    if (std::fabs(x - y) < 1e-10L) return 0;
    return x > y ? 1 : -1;
}

// ---- variants and code pages ------------------------------------------------------------------------

OleVariant IIF(bool condition, const OleVariant& a, const OleVariant& b) { return condition ? a : b; }

bool VarIsNullOrEmpty(const OleVariant& v) { return v.IsEmpty() || v.IsNull(); }

std::string WideToCodePage(std::string_view wide, int codePage) {
    int cp = CodePageOrSystem(codePage);
    return FromCodePage(ToCodePage(wide, cp), cp);
}

std::string CodePageToWide(std::string_view text, int /*codePage*/) {
    // The 8-bit text is already decoded (UTF-8 in memory); every character of it has a wide form.
    return std::string(text);
}

namespace {
// Both directions of the variant walk: a single text is always converted, array elements only when
// of elementType. A failure is logged under the caller's line tag; result keeps what it held.
template <class Convert>
void ConvertVariantTexts(const OleVariant& value, OleVariant& result, TVarType elementType, const char* logTag,
                         Convert convert) {
    result = value.Deref();
    try {
        if (VarIsNullOrEmpty(result)) return;
        if (result.IsArray()) {
            WalkArray(result, [&](OleVariant& element) {
                if (element.VarType() != elementType) return false;
                element = convert(element.AsString());
                return true;
            });
        } else if (result.IsText()) {
            result = convert(result.AsString());
        }
    } catch (const std::exception& e) {
        WriteAlertLog("libstrs", logTag + std::string(e.what()), "D");
    }
}
}  // namespace

void VariantWideToCodePage(const OleVariant& value, int codePage, OleVariant& result) {
    ConvertVariantTexts(value, result, varOleStr, "LINE[2735] ",
                        [&](const std::string& text) { return OleVariant::AnsiText(WideToCodePage(text, codePage)); });
}

void VariantCodePageToWide(const OleVariant& value, int codePage, OleVariant& result) {
    ConvertVariantTexts(value, result, varString, "LINE[115] ",
                        [&](const std::string& text) { return OleVariant::WideText(CodePageToWide(text, codePage)); });
}

// ---- other ----------------------------------------------------------------------------------------

std::string SqlLiteral(std::string_view text, bool numeric) {
    if (!numeric) {
        if (text.find('\0') != std::string_view::npos) throw EConvertError("A text value with a NUL character cannot be a literal");
        return QuotedStr(text);
    }
    std::string t = Trim(text);
    size_t i = t.size() > 0 && t[0] == '-' ? 1 : 0;
    auto digits = [&](size_t from) {
        size_t j = from;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
        return j;
    };
    size_t end = digits(i);
    bool ok = end > i;
    if (ok && end < t.size() && t[end] == '.') {
        size_t frac = digits(end + 1);
        ok = frac > end + 1;
        end = frac;
    }
    if (!ok || end != t.size()) throw EConvertError("'" + t + "' is not a valid number");
    return t;
}

bool IsLocalHostAddress(std::string_view address) { return address == "127.0.0.1"; }

std::string GetButtonCaption(std::string_view name) {
    static const std::pair<std::string_view, std::string_view> captions[] = {
        {"Yes", "是(&Y)"},       {"No", "否(&N)"},       {"OK", "确定"},          {"Cancel", "取消"},
        {"Abort", "中断(&A)"},   {"Retry", "重试(&R)"},  {"Ignore", "忽略(&I)"},  {"All", "全部(&A)"},
        {"NoToAll", "全否(&o)"}, {"YesToAll", "全是(&A)"}, {"Help", "帮助(&H)"},
    };
    for (auto& [n, caption] : captions)
        if (n == name) return std::string(caption);
    return std::string(name);
}

// ---- alert log --------------------------------------------------------------------------------------

std::string GetInstallRoot() {
    // Read-only, closed on every path by the object's lifetime; an unreadable registry or a value of
    // another type counts as not set, since the log must never fail its caller.
    try {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly("Software\\QWK\\Velmora")) return {};
        auto text = [&](const char* name) {
            return reg.GetDataType(name) == TRegDataType::rdString ? reg.ReadString(name) : std::string();
        };
        std::string root = text("ClientPath");
        if (root.empty()) root = text("ServerPath");
        return root;
    } catch (const std::exception&) {
        return {};
    }
}

std::string AlertLogFileName(std::string_view sourceTag, std::string_view period, TDateTime today) {
    int y = 0, m = 0, d = 0;
    DecodeDate(today, y, m, d);
    std::string stamp = period == "M" ? Pad(y, 4) + Pad(m, 2) : period == "Y" ? Pad(y, 4) : Pad(y, 4) + Pad(m, 2) + Pad(d, 2);
    std::string tag = SanitizeFileNameComponent(sourceTag);
    std::string name = "Alert_" + tag + "_" + stamp;
    if (tag.find('.') == std::string::npos) name += ".log";
    return name;
}

bool AppendLogLine(const std::string& folder, const std::string& fileName, std::string_view line) {
    try {
        if (folder.empty() || fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." ||
            fileName == "..")
            return false;
        if (!DirectoryExists(folder)) ForceDirectories(folder);
        int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0) return false;
        // O_NONBLOCK: a FIFO planted under the name must not hang the caller; it is refused below.
        int fd = ::openat(dir, fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                          0600);
        ::close(dir);
        if (fd < 0) return false;
        struct stat st {};
        bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        std::string bytes;
        if (ok) {
            try {
                bytes = ToCodePage(line, SystemCodePage());
            } catch (const Exception&) {
                bytes = std::string(line);
            }
            bytes += "\r\n";
        }
        const char* p = bytes.data();
        size_t left = bytes.size();
        while (ok && left > 0) {
            ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        if (::close(fd) != 0) ok = false;
        return ok;
    } catch (...) {
        return false;  // the log never changes the outcome of what it logs
    }
}

bool WriteAlertLog(std::string_view sourceTag, std::string_view text, std::string_view period) {
    try {
        std::string root = GetInstallRoot();
        if (root.empty()) root = UserStateFolder();
        if (root.empty()) return false;
        TDateTime now = Now();
        int y, mo, d, h, mi, s, ms;
        DecodeDate(now, y, mo, d);
        DecodeTime(now, h, mi, s, ms);
        std::string stamp = Pad(y, 4) + "/" + Pad(mo, 2) + "/" + Pad(d, 2) + " " + Pad(h, 2) + ":" + Pad(mi, 2) + ":" +
                            Pad(s, 2) + ":" + Pad(ms, 3);
        return AppendLogLine(IncludeTrailingPathDelimiter(root) + "Log", AlertLogFileName(sourceTag, period, now),
                             "[" + stamp + "] " + std::string(text));
    } catch (...) {
        return false;
    }
}
