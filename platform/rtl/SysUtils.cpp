// String, number and file-name routines with the class library's rules (1-based positions, ASCII case).
// Number parsing is locale-free (from_chars), since Qt sets the C locale from the environment.
#include "platform/rtl/SysUtils.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
// The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there,
// count as blanks and be trimmed away.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The class library's integer reader: leading blanks, a sign, decimal digits or "$"/"0x" hex, nothing
// after. Hex wraps to the width of the target (so "$FFFFFFFF" is -1 as an Integer).
bool ParseInteger(std::string_view text, int bits, int64_t& out) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Empty text, blanks alone, and a sign or prefix with nothing after it, such as "-" or "$",
    // are no numbers.
    if (i >= text.size()) return false;
    uint64_t acc = 0;
    // Two limits are kept: hex may fill all bits of the target, while decimal text must fit the
    // signed range. At 32 bits "$FFFFFFFF" passes and "4294967295" does not.
    const uint64_t unsignedMax = bits == 64 ? UINT64_MAX : 0xFFFFFFFFull;
    const uint64_t signedLimit = bits == 64 ? static_cast<uint64_t>(INT64_MAX) : static_cast<uint64_t>(INT32_MAX);
    for (; i < text.size(); ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        unsigned base = hex ? 16 : 10;
        // Tested before the multiplication so that acc cannot wrap. In 32-bit hex an acc of
        // 0x10000000 is already above (0xFFFFFFFF - digit) / 16, so a ninth significant digit
        // fails, while leading zeros cost nothing.
        if (acc > (unsignedMax - digit) / base) return false;
        acc = acc * base + digit;
        // The negative side reaches one further: "-2147483648" is read at 32 bits, "2147483648" is
        // refused.
        if (!hex && acc > signedLimit + (negative ? 1 : 0)) return false;
    }
    int64_t value;
    if (hex) {
        // Two's complement wrap within the target width.
        value = bits == 64 ? static_cast<int64_t>(acc) : static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(acc)));
        // Negated as unsigned, since negating the smallest signed value would overflow. At 32 bits
        // "-$80000000" stays -2147483648 and "-$1" gives -1.
        if (negative) value = bits == 64 ? static_cast<int64_t>(0 - static_cast<uint64_t>(value))
                                         : static_cast<int64_t>(static_cast<int32_t>(0u - static_cast<uint32_t>(value)));
    } else if (negative) {
        // The magnitude 2^63 has no positive int64_t, so it is mapped to INT64_MIN directly
        // instead of being cast and negated.
        value = acc == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(acc);
    } else {
        value = static_cast<int64_t>(acc);
    }
    // Written only on success, so the caller's variable keeps its value when the text is refused.
    out = value;
    return true;
}

[[noreturn]] void RaiseNotInteger(std::string_view text) {
    throw EConvertError(Format("'%s' is not a valid integer value", {std::string(text)}));
}

// HOME counts only as an absolute path; otherwise the password database is asked. The result is
// empty when neither names a folder, and UserStateFolder tests for that before it adds to the
// path.
std::string Home() {
    if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

}  // namespace

std::string IntToStr(int64_t value) { return std::to_string(value); }

// The digits are taken from the low end and put in front; the width asked for is a minimum and
// cuts nothing. 10 with width 4 gives "000A"; -1 shows all 64 bits, so it gives sixteen F even
// with width 2.
std::string IntToHex(int64_t value, int digits) {
    static const char kHex[] = "0123456789ABCDEF";
    uint64_t v = static_cast<uint64_t>(value);
    std::string s;
    do {
        s.insert(s.begin(), kHex[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
    return s;
}

bool TryStrToInt64(std::string_view text, int64_t& value) { return ParseInteger(text, 64, value); }

bool TryStrToInt(std::string_view text, int& value) {
    int64_t v;
    if (!ParseInteger(text, 32, v)) return false;
    value = static_cast<int>(v);
    return true;
}

int StrToInt(std::string_view text) {
    int v;
    if (!TryStrToInt(text, v)) RaiseNotInteger(text);
    return v;
}

int64_t StrToInt64(std::string_view text) {
    int64_t v;
    if (!TryStrToInt64(text, v)) RaiseNotInteger(text);
    return v;
}

int StrToIntDef(std::string_view text, int defaultValue) {
    int v;
    return TryStrToInt(text, v) ? v : defaultValue;
}

int64_t StrToInt64Def(std::string_view text, int64_t defaultValue) {
    int64_t v;
    return TryStrToInt64(text, v) ? v : defaultValue;
}

bool TryStrToFloat(std::string_view text, double& value) {
    // Blanks around are skipped; then sign, digits with one optional ".", optional exponent.
    size_t b = 0, e = text.size();
    while (b < e && IsBlankOrControl(text[b])) ++b;
    while (e > b && IsBlankOrControl(text[e - 1])) --e;
    std::string_view t = text.substr(b, e - b);
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." or
    // "+" alone does not.
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    if (i != t.size()) return false;
    // from_chars takes neither "+" nor a bare "." start; hand it a normalised copy.
    std::string norm(t[0] == '+' ? t.substr(1) : t);
    size_t dot = norm.find('.');
    // The zero goes right before the point and so after a sign: ".5" becomes "0.5" and "-.5"
    // becomes "-0.5".
    if (dot != std::string::npos && (dot == 0 || norm[dot - 1] < '0' || norm[dot - 1] > '9')) norm.insert(dot, "0");
    double v = 0;
    auto r = std::from_chars(norm.data(), norm.data() + norm.size(), v);
    // A number beyond the range of double, such as "1e999", comes back as an error code and is
    // refused rather than turned into infinity.
    if (r.ec != std::errc() || r.ptr != norm.data() + norm.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

double StrToFloat(std::string_view text) {
    double v;
    if (!TryStrToFloat(text, v))
        throw EConvertError(Format("'%s' is not a valid floating point value", {std::string(text)}));
    return v;
}

double StrToFloatDef(std::string_view text, double defaultValue) {
    double v;
    return TryStrToFloat(text, v) ? v : defaultValue;
}

std::string FloatToStr(double value) { return Format("%g", {value}); }

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlankOrControl(s[b])) ++b;
    while (e > b && IsBlankOrControl(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && IsBlankOrControl(s[b])) ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && IsBlankOrControl(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

std::string UpperCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = AsciiUpper(c);
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = AsciiLower(c);
    return r;
}

// Folding goes to upper case, which settles where the signs between "Z" and "a" sort: "_" (95)
// comes after the ASCII letters, since "a" counts as 65. Bytes are compared unsigned, so non-ASCII
// text follows ASCII.
int CompareText(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = static_cast<unsigned char>(AsciiUpper(a[i]));
        int cb = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (ca != cb) return ca - cb;
    }
    // When one text is the start of the other, the shorter comes first. "ab" against "abcd" gives
    // -2, so only the sign of the result has a meaning.
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

int CompareStr(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = static_cast<unsigned char>(a[i]);
        int cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) return ca - cb;
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

std::string QuotedStr(std::string_view s) {
    std::string r = "'";
    for (char c : s) {
        r += c;
        if (c == '\'') r += '\'';
    }
    r += '\'';
    return r;
}

int Pos(std::string_view sub, std::string_view s) { return PosEx(sub, s, 1); }

int PosEx(std::string_view sub, std::string_view s, int offset) {
    // An empty text is never found (std::string_view::find would answer 0, "found at the start").
    if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size()) return 0;
    // The offset and the answer are both 1-based: PosEx("a", "banana", 3) searches from index 2,
    // finds the letter at index 3 and returns 4.
    size_t p = s.find(sub, static_cast<size_t>(offset - 1));
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

std::string Copy(std::string_view s, int index, int count) {
    // An index below 1 moves to 1 without shortening count, so Copy("abcd", -1, 2) is "ab". Delete
    // does nothing for such an index.
    if (index < 1) index = 1;
    if (count <= 0 || static_cast<size_t>(index) > s.size()) return {};
    return std::string(s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

void Delete(std::string& s, int index, int count) {
    if (index < 1 || count <= 0 || static_cast<size_t>(index) > s.size()) return;
    s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

void Insert(std::string_view source, std::string& s, int index) {
    if (index < 1) index = 1;
    // An index past the end appends: putting "X" at 9 into "abc" gives "abcX".
    size_t at = std::min(static_cast<size_t>(index - 1), s.size());
    s.insert(at, source);
}

std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          unsigned flags) {
    // An empty pattern would match at from without moving it forward, and with rfReplaceAll the
    // loop would not end.
    if (oldPattern.empty()) return std::string(s);
    const bool ignoreCase = flags & rfIgnoreCase;
    // Matches are looked for in the folded copy, but the kept text is taken from s. This works
    // because ASCII folding leaves every byte in its place, so an offset in hay is the same offset
    // in s.
    const std::string hay = ignoreCase ? UpperCase(s) : std::string();
    const std::string pat = ignoreCase ? UpperCase(oldPattern) : std::string(oldPattern);
    std::string_view searchIn = ignoreCase ? std::string_view(hay) : s;
    std::string result;
    size_t from = 0;
    while (true) {
        size_t p = searchIn.find(pat, from);
        if (p == std::string_view::npos) break;
        result.append(s.substr(from, p - from));
        result.append(newPattern);
        // The search goes on behind the match in the source, so inserted text is not searched
        // again and matches do not overlap: replacing all "aa" by "b" in "aaa" gives "ba".
        from = p + pat.size();
        if (!(flags & rfReplaceAll)) break;
    }
    result.append(s.substr(from));
    return result;
}

std::string NormalizePath(std::string_view path) {
    std::string r(path);
    for (char& c : r)
        if (c == '\\') c = '/';
    return r;
}

namespace {
size_t LastSeparator(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1])) return i - 1;
    return std::string_view::npos;
}
}  // namespace

std::string ExtractFilePath(std::string_view path) {
    size_t p = LastSeparator(path);
    return p == std::string_view::npos ? std::string() : NormalizePath(path.substr(0, p + 1));
}

std::string ExtractFileName(std::string_view path) {
    size_t p = LastSeparator(path);
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFileExt(std::string_view path) {
    size_t sep = LastSeparator(path);
    size_t dot = path.rfind('.');
    // A point before the last separator belongs to a folder, so "v1.2/readme" has no extension. A
    // name whose only point is its first character, such as ".profile", is all extension.
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return {};
    return std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    std::string cur = ExtractFileExt(path);
    std::string base(path.substr(0, path.size() - cur.size()));
    return NormalizePath(base) + std::string(ext);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string r = NormalizePath(path);
    // An empty path gives "/" here, while ExcludeTrailingPathDelimiter leaves it empty.
    if (r.empty() || r.back() != '/') r += '/';
    return r;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    std::string r = NormalizePath(path);
    // Drops one separator and keeps a lone "/", which would otherwise turn from the root into an
    // empty path.
    if (!r.empty() && r.back() == '/' && r.size() > 1) r.pop_back();
    return r;
}

bool FileExists(std::string_view path) {
    struct stat st {};
    return !path.empty() && stat(NormalizePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
    struct stat st {};
    return !path.empty() && stat(NormalizePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(std::string_view path) {
    std::string p = ExcludeTrailingPathDelimiter(path);
    if (p.empty()) return false;
    if (DirectoryExists(p)) return true;
    // Starts past a leading "/" so that the first part is not empty. mkdir makes one level at a
    // time, so "/a/b/c" is taken as "/a", "/a/b" and "/a/b/c".
    size_t i = p[0] == '/' ? 1 : 0;
    while (i <= p.size()) {
        size_t next = p.find('/', i);
        if (next == std::string::npos) next = p.size();
        std::string part = p.substr(0, next);
        if (!part.empty() && !DirectoryExists(part)) {
            // Folders the system creates hold logs and profiles: user-only.
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
            // EEXIST can mean that another process has just made the folder or that a plain file
            // has the name; this look tells the two apart.
            if (!DirectoryExists(part)) return false;
        }
        i = next + 1;
    }
    return DirectoryExists(p);
}

namespace {

// Gives the first fault found, or an empty text. The link test needs a result of lstat, since stat
// would describe the target of the link.
std::string FolderStatFault(const struct stat& st, const std::string& folder) {
    if (S_ISLNK(st.st_mode)) return folder + " is a link";
    if (!S_ISDIR(st.st_mode)) return folder + " is no folder";
    if (st.st_uid != ::getuid()) return folder + " belongs to another account";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return folder + " is writable by others";
    return {};
}

// Closes the descriptor on every way out.
struct TFd {
    int fd = -1;
    ~TFd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string PrivateFolderFault(std::string_view folder, std::string_view from) {
    // Without the trailing separator: "link/" would be followed even by lstat.
    const std::string target = ExcludeTrailingPathDelimiter(folder);
    if (target.empty()) return "no folder is named";
    std::string base = ExcludeTrailingPathDelimiter(from);
    // The start counts only when it ends at a separator of target or is all of it: "/home/us" is
    // no start of "/home/user". Otherwise base becomes target and just that one folder is
    // examined.
    if (base.empty() || target.compare(0, base.size(), base) != 0 ||
        (target.size() > base.size() && target[base.size()] != '/'))
        base = target;
    // Walks down from base. With target "/srv/a/b" and from "/srv" the levels are "/srv", "/srv/a"
    // and "/srv/a/b"; the last comes when find gives npos and substr takes the whole text.
    for (size_t end = base.size();; end = target.find('/', end + 1)) {
        const std::string level = target.substr(0, end);
        struct stat st {};
        if (::lstat(level.c_str(), &st) != 0) return level + " cannot be read: " + std::strerror(errno);
        if (std::string why = FolderStatFault(st, level); !why.empty()) return why;
        if (end >= target.size() || end == std::string::npos) return {};
    }
}

void WritePrivateFile(std::string_view folder, std::string_view name, std::string_view bytes) {
    const std::string dirName = ExcludeTrailingPathDelimiter(folder), file(name), part = file + ".part";
    const std::string shown = IncludeTrailingPathDelimiter(dirName) + file;
    // This throws in every case, so nothing after a call to it runs, and the TFd objects close
    // their descriptors as the stack unwinds.
    auto refuse = [&](const std::string& why) { throw EInOutError("Cannot write " + shown + ": " + why); };
    if (dirName.empty() || file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos)
        refuse("no file name of one folder");
    // From here on the folder is reached through this descriptor, so the tests and the rename
    // concern the same folder even if its path comes to name another one meanwhile.
    TFd dir{::open(dirName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (dir.fd < 0) refuse(dirName + (errno == ELOOP || errno == ENOTDIR ? " is a link or no folder" : " cannot be opened"));
    struct stat st {};
    if (::fstat(dir.fd, &st) != 0) refuse(dirName + " cannot be read");
    if (std::string why = FolderStatFault(st, dirName); !why.empty()) refuse(why);
    for (const std::string& n : {file, part}) {
        if (::fstatat(dir.fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) refuse(n + " cannot be read");
        } else if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
            refuse(n + " is a link or no plain file of this user");
        }
    }
    ::unlinkat(dir.fd, part.c_str(), 0);  // a plain file left by an earlier failure
    // O_EXCL fails if the name has come back since the unlink, so the bytes go only into a file
    // created by this call.
    TFd out{::openat(dir.fd, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600)};
    if (out.fd < 0) refuse(part + " cannot be made: " + std::strerror(errno));
    int err = 0;
    for (size_t done = 0; !err && done < bytes.size();) {
        const ssize_t n = ::write(out.fd, bytes.data() + done, bytes.size() - done);
        // A write broken off by a signal before it took a byte is tried again; a short write just
        // moves done forward.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) err = n < 0 ? errno : ENOSPC;
        else done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so the result is checked, and before
    // the rename. An error from the loop above takes precedence.
    if (::close(out.fd) != 0 && !err) err = errno;
    // Keeps the destructor from closing the same number again, when it may already belong to
    // another file.
    out.fd = -1;
    if (!err && ::renameat(dir.fd, part.c_str(), dir.fd, file.c_str()) != 0) err = errno;
    if (err) {
        ::unlinkat(dir.fd, part.c_str(), 0);
        refuse(std::strerror(err));
    }
}

std::string SanitizeFileNameComponent(std::string_view name) {
    std::string r;
    r.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // A run of two or more points shrinks to one "_", while a single point stays: "../x"
        // becomes "__x" and "a.b" is unchanged.
        if (c == '.' && i + 1 < name.size() && name[i + 1] == '.') {
            r += '_';
            while (i + 1 < name.size() && name[i + 1] == '.') ++i;
        } else if (IsSeparator(c) || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            r += '_';
        } else {
            r += c;
        }
    }
    if (r.empty() || r == ".") r = "_";
    return r;
}

std::string ApplicationFolder() {
    char buf[4096];
    // readlink adds no closing zero, so the length n is carried into the string_view.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    return ExtractFilePath(std::string_view(buf, static_cast<size_t>(n)));
}

std::string UserStateFolder() {
    std::string base;
    // A relative value is passed over, as the folder would then depend on the working folder.
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x == '/') {
        base = x;
    } else {
        std::string home = Home();
        if (home.empty()) throw EInOutError("No home folder for the per-user state folder");
        base = home + "/.local/state";
    }
    std::string folder = IncludeTrailingPathDelimiter(base) + "velmora/";
    if (!ForceDirectories(folder)) throw EInOutError(Format("Unable to create directory '%s'", {folder}));
    return folder;
}
