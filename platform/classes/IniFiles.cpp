// INI files with the Windows profile rules over an in-memory document of lines; the code-page
// boundary and the atomic rewrite are here, the rules of the lines in TIniDocument.
#include "platform/classes/IniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

namespace {

// It is cut off on reading and put back on writing, so Parse does not meet it in front of the
// first section header.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Only spaces and tabs count as blanks. Text made of nothing else ends with b equal to e and gives
// an empty string.
std::string TrimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

// The profile functions drop one pair of matching quotes around a value.
std::string Unquote(std::string value) {
    // The length test keeps a lone quote from being taken as its own partner. One pair goes per
    // call, so ""a"" becomes "a", and 'a" with unlike ends stays whole.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The explicit length 3 keeps the NUL in the set; without it the literal would end there and only
// CR and LF would be looked for.
bool HasLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

void CheckName(std::string_view what, std::string_view name) {
    if (TrimBlanks(name).empty()) throw EIniFileException("Empty INI " + std::string(what) + " name");
    if (HasLineBreakOrNul(name))
        throw EIniFileException("INI " + std::string(what) + " name holds a line break: " + std::string(name));
}

void CheckSection(std::string_view section) {
    CheckName("section", section);
    // Parse ends a section name at the first "]", so a header [a]b] would come back as section a.
    if (section.find(']') != section.npos) throw EIniFileException("INI section name holds \"]\": " + std::string(section));
}

void CheckKey(std::string_view key) {
    CheckName("key", key);
    std::string t = TrimBlanks(key);
    // CheckName has already refused a blank key, so t[0] exists. Parse would cut the key at "="
    // and take a line led by ";" or "[" for a comment or a header.
    if (key.find('=') != key.npos || t[0] == ';' || t[0] == '[')
        throw EIniFileException("Not a valid INI key: " + std::string(key));
}

void CheckValue(std::string_view value) {
    // A line break would split the entry into two lines at the next Parse. An empty value passes,
    // and so does one with "=", since Parse cuts at the first "=" only.
    if (HasLineBreakOrNul(value)) throw EIniFileException("INI value holds a line break");
}

int EffectiveCodePage(int codePage) { return codePage == 0 ? SystemCodePage() : codePage; }

struct FileText {
    bool exists = false;
    std::string text;  // UTF-8
    bool utf8Bom = false;
};

// A file that cannot be read answers as missing: the profile functions then give every default.
FileText ReadFileText(const std::string& path, int codePage) {
    FileText result;
    std::ifstream in(path, std::ios::binary);
    if (!in) return result;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return result;
    std::string bytes = buffer.str();
    result.exists = true;
    // compare clips at the end of the bytes, so a file shorter than the mark simply differs. The
    // mark outranks the codePage argument.
    if (bytes.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) {
        result.utf8Bom = true;
        result.text = bytes.substr(kUtf8Bom.size());
    } else {
        try {
            result.text = FromCodePage(bytes, EffectiveCodePage(codePage));
        } catch (const Exception&) {
            result.text = bytes;  // an unknown code page: the bytes as they are
        }
    }
    return result;
}

std::string EncodeFileText(const std::string& path, const std::string& text, int codePage, bool utf8Bom) {
    // The text is UTF-8 in memory already, so it goes out without the conversion and the
    // round-trip check below.
    if (utf8Bom) return std::string(kUtf8Bom) + text;
    int cp = EffectiveCodePage(codePage);
    std::string bytes = ToCodePage(text, cp);
    // A character the file's code page lacks would come back as "?": refuse rather than lose it.
    if (FromCodePage(bytes, cp) != text)
        throw EIniFileException("Unable to write to " + path + ": text not representable in code page " +
                                IntToStr(cp));
    return bytes;
}

}  // namespace

// The rename comes last because it is the step that puts the new content under path; a failure in
// any step before it throws with the old content still in place.
void WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t newFileMode) {
    auto fail = [&](const char* step) -> void {
        throw EIniFileException("Unable to write to " + path + " (" + step + ": " + std::strerror(errno) + ")");
    };
    mode_t mode = newFileMode;
    struct stat st {};
    // 07777 keeps the permission, set-id and sticky bits and drops the file type. When stat fails,
    // newFileMode stands.
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

    // The folder keeps its trailing slash: conf/app.ini gives dir conf/, base app.ini and the
    // template conf/.app.ini.XXXXXX, while a bare app.ini gives an empty dir. The temporary file
    // shares the target's folder because rename cannot cross file systems.
    std::string dir = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    std::string base = path.substr(dir.size());
    std::string tmp = dir + "." + base + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) fail("create");
    std::string tmpPath(name.data());
    // Runs on every exit once the file exists, the throws of fail included. It refers to fd
    // itself, so a later fd = -1 is seen here, and tmpPath is declared earlier so that it outlives
    // this object.
    struct Cleanup {
        int& fd;
        const std::string& tmp;
        bool done = false;
        ~Cleanup() {
            if (fd >= 0) ::close(fd);
            if (!done) ::unlink(tmp.c_str());
        }
    } cleanup{fd, tmpPath};

    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped; EINTR
        // means nothing was taken and the call is repeated.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write");
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // mkstemp creates the file for its owner alone. Setting the mode on the descriptor also keeps
    // the umask out of it.
    if (::fchmod(fd, mode) != 0) fail("chmod");
    // Synced before the rename, so that the target's name does not come to stand for content that
    // has not reached the disk.
    if (::fsync(fd) != 0) fail("sync");
    int rc = ::close(fd);
    // Cleared even when close failed, or Cleanup would close the same number again, which may by
    // then belong to another file.
    fd = -1;
    if (rc != 0) fail("close");
    if (::rename(tmpPath.c_str(), path.c_str()) != 0) fail("rename");
    cleanup.done = true;
}

// ---- TIniDocument ---------------------------------------------------------------------------------

TIniDocument TIniDocument::Parse(std::string_view text) {
    TIniDocument doc;
    size_t crlf = text.find("\r\n"), lf = text.find('\n');
    // The first line feed decides for the whole text: in a\r\nb, crlf is 1 and lf is 2, so CR LF
    // is used. Text() puts this one ending after each line, so mixed endings become uniform on
    // writing.
    doc.eol_ = (lf != text.npos && crlf == lf - 1) || lf == text.npos ? "\r\n" : "\n";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a line feed runs to the end of the text, and a text ending in one
        // gives no extra empty line. Text() therefore adds an ending to a last line that had none.
        std::string_view raw = text.substr(pos, end == text.npos ? text.npos : end - pos);
        pos = end == text.npos ? text.size() : end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        Line line;
        line.raw = std::string(raw);
        std::string t = TrimBlanks(raw);
        if (!t.empty() && t[0] == '[') {
            size_t close = t.find(']');
            // A header without "]" stays Other, so the lines after it still belong to the section
            // before.
            if (close != t.npos) {
                line.kind = LineKind::Section;
                line.name = TrimBlanks(std::string_view(t).substr(1, close - 1));
            }
        } else if (!t.empty() && t[0] != ';') {
            size_t eq = t.find('=');
            // t is trimmed, so "=" at index 0 means there is no key. Cutting at the first one
            // turns a = b=c into key a with value b=c.
            if (eq != t.npos && eq > 0) {
                std::string key = TrimBlanks(std::string_view(t).substr(0, eq));
                if (!key.empty()) {
                    line.kind = LineKind::Entry;
                    line.name = key;
                    line.value = Unquote(TrimBlanks(std::string_view(t).substr(eq + 1)));
                }
            }
        }
        doc.lines_.push_back(std::move(line));
    }
    return doc;
}

std::string TIniDocument::Text() const {
    std::string out;
    for (const Line& line : lines_) {
        out += line.raw;
        out += eol_;
    }
    return out;
}

// Stops at the first match, which makes the first of equally named sections the one that is read,
// changed and erased.
int TIniDocument::FindSection(std::string_view section) const {
    std::string name = TrimBlanks(section);
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == LineKind::Section && SameText(lines_[i].name, name)) return static_cast<int>(i);
    return -1;
}

// Expects the index of a found header. Blank lines and comments before the next header count as
// part of this section, and the last section ends at lines_.size().
int TIniDocument::SectionEnd(int header) const {
    size_t i = static_cast<size_t>(header) + 1;
    while (i < lines_.size() && lines_[i].kind != LineKind::Section) ++i;
    return static_cast<int>(i);
}

int TIniDocument::FindEntry(int header, std::string_view key) const {
    // Accepts -1 so that callers can pass on FindSection's answer untested; a missing section then
    // reads as a missing key.
    if (header < 0) return -1;
    std::string name = TrimBlanks(key);
    int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (lines_[i].kind == LineKind::Entry && SameText(lines_[i].name, name)) return i;
    return -1;
}

bool TIniDocument::SectionExists(std::string_view section) const { return FindSection(section) >= 0; }

bool TIniDocument::ValueExists(std::string_view section, std::string_view key) const {
    return FindEntry(FindSection(section), key) >= 0;
}

std::optional<std::string> TIniDocument::Read(std::string_view section, std::string_view key) const {
    int i = FindEntry(FindSection(section), key);
    if (i < 0) return std::nullopt;
    return lines_[i].value;
}

std::vector<std::string> TIniDocument::Sections() const {
    std::vector<std::string> out;
    for (const Line& line : lines_) {
        if (line.kind != LineKind::Section) continue;
        bool seen = false;
        // The first spelling is kept: [Main] followed by [MAIN] gives the one name Main.
        for (const std::string& s : out) seen = seen || SameText(s, line.name);
        if (!seen) out.push_back(line.name);
    }
    return out;
}

std::vector<std::string> TIniDocument::Keys(std::string_view section) const {
    std::vector<std::string> out;
    for (auto& kv : Values(section)) out.push_back(kv.first);
    return out;
}

std::vector<std::pair<std::string, std::string>> TIniDocument::Values(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    int header = FindSection(section);
    if (header < 0) return out;
    int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (lines_[i].kind == LineKind::Entry) out.emplace_back(lines_[i].name, lines_[i].value);
    return out;
}

void TIniDocument::Write(std::string_view section, std::string_view key, std::string_view value) {
    // All checks come before the first change, so a refused write leaves the lines as they were.
    CheckSection(section);
    CheckKey(key);
    CheckValue(value);
    Line entry;
    entry.kind = LineKind::Entry;
    entry.name = TrimBlanks(key);
    entry.raw = entry.name + "=" + std::string(value);
    // Trimmed and unquoted as in Parse, while raw keeps the value as given. Writing "a" with its
    // quotes stores them in the line and reads back as a, both now and after the file is parsed
    // again.
    entry.value = Unquote(TrimBlanks(value));

    int header = FindSection(section);
    if (header < 0) {
        Line head;
        head.kind = LineKind::Section;
        head.name = TrimBlanks(section);
        head.raw = "[" + head.name + "]";
        lines_.push_back(std::move(head));
        lines_.push_back(std::move(entry));
        return;
    }
    int i = FindEntry(header, key);
    if (i >= 0) {
        entry.name = lines_[i].name;  // keep the spelling of the file
        // Blanks the old line had around "=" are not kept, because raw is built anew.
        entry.raw = entry.name + "=" + std::string(value);
        lines_[i] = std::move(entry);
        return;
    }
    // After the section's last non-blank line, so blank lines before the next section stay between them.
    int at = SectionEnd(header);
    while (at > header + 1 && TrimBlanks(lines_[at - 1].raw).empty()) --at;
    // With a header at 0, an entry at 1, a blank line at 2 and the next header at 3, at goes from
    // 3 to 2 and the new entry lands above the blank line. Comment lines are not blank, so the
    // entry follows them.
    lines_.insert(lines_.begin() + at, std::move(entry));
}

bool TIniDocument::DeleteKey(std::string_view section, std::string_view key) {
    int i = FindEntry(FindSection(section), key);
    if (i < 0) return false;
    // Only the first entry of that name goes; a duplicate further down in the section is then the
    // one that is read.
    lines_.erase(lines_.begin() + i);
    return true;
}

bool TIniDocument::EraseSection(std::string_view section) {
    int header = FindSection(section);
    if (header < 0) return false;
    // The range takes the section's comments and blank lines with it. A later section of the same
    // name is then the one FindSection finds.
    lines_.erase(lines_.begin() + header, lines_.begin() + SectionEnd(header));
    return true;
}

// ---- TCustomIniFile -------------------------------------------------------------------------------

bool TCustomIniFile::SectionExists(std::string_view section) {
    for (const std::string& s : ReadSections())
        if (SameText(s, TrimBlanks(section))) return true;
    return false;
}

bool TCustomIniFile::ValueExists(std::string_view section, std::string_view key) {
    for (const std::string& k : ReadSection(section))
        if (SameText(k, TrimBlanks(key))) return true;
    return false;
}

int TCustomIniFile::ReadInteger(std::string_view section, std::string_view key, int def) {
    std::string text = ReadString(section, key, "");
    // StrToIntDef knows hex by its "$", so 0x1F becomes $1F and gives 31. A bare 0x is too short
    // to be rewritten and is passed on as it is.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = "$" + text.substr(2);
    return StrToIntDef(text, def);
}

void TCustomIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, IntToStr(value));
}

bool TCustomIniFile::ReadBool(std::string_view section, std::string_view key, bool def) {
    // Any integer other than 0 is true. A word such as yes is not an integer and so gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

// ---- TIniFile -------------------------------------------------------------------------------------

TIniFile::TIniFile(std::string fileName, int codePage) : TCustomIniFile(std::move(fileName)), codePage_(codePage) {}

// Read on every call: a stat stamp can miss a same-size rewrite within one clock tick, and the files
// are small.
const TIniDocument& TIniFile::Current() {
    FileText file = ReadFileText(FileName(), codePage_);
    // The returned reference is to doc_, which the next call overwrites. The call also sets
    // utf8Bom_, which Store uses, so a write has to go Current, change, Store.
    doc_ = TIniDocument::Parse(file.text);
    utf8Bom_ = file.utf8Bom;
    return doc_;
}

void TIniFile::Store(const TIniDocument& doc) {
    WriteFileAtomically(FileName(), EncodeFileText(FileName(), doc.Text(), codePage_, utf8Bom_), newFileMode_);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) {
    auto v = Current().Read(section, key);
    return v ? *v : std::string(def);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    TIniDocument doc = Current();
    // Works on a copy of doc_. If Write throws, Store is not reached and the file stays untouched.
    doc.Write(section, key, value);
    Store(doc);
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) { return Current().Keys(section); }
std::vector<std::string> TIniFile::ReadSections() { return Current().Sections(); }

std::vector<std::string> TIniFile::ReadSectionValues(std::string_view section) {
    std::vector<std::string> out;
    for (auto& kv : Current().Values(section)) out.push_back(kv.first + "=" + kv.second);
    return out;
}

void TIniFile::EraseSection(std::string_view section) {
    TIniDocument doc = Current();
    // When nothing was found the file is not rewritten at all.
    if (doc.EraseSection(section)) Store(doc);
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
    TIniDocument doc = Current();
    if (doc.DeleteKey(section, key)) Store(doc);
}

// ---- TMemIniFile ----------------------------------------------------------------------------------

TMemIniFile::TMemIniFile(std::string fileName, int codePage)
    : TCustomIniFile(std::move(fileName)), codePage_(codePage) {
    // The base class has taken fileName over by move, so the path is read back through FileName().
    FileText file = ReadFileText(FileName(), codePage_);
    doc_ = TIniDocument::Parse(file.text);
    utf8Bom_ = file.utf8Bom;
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) {
    auto v = doc_.Read(section, key);
    return v ? *v : std::string(def);
}

void TMemIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    doc_.Write(section, key, value);
    // Reached only when Write did not throw; a refused name or value changes nothing and leaves
    // the flag alone.
    modified_ = true;
}

std::vector<std::string> TMemIniFile::ReadSection(std::string_view section) { return doc_.Keys(section); }
std::vector<std::string> TMemIniFile::ReadSections() { return doc_.Sections(); }

std::vector<std::string> TMemIniFile::ReadSectionValues(std::string_view section) {
    std::vector<std::string> out;
    for (auto& kv : doc_.Values(section)) out.push_back(kv.first + "=" + kv.second);
    return out;
}

// The document call must stay left of ||: the other way round, short-circuiting would skip the
// erase once modified_ is true. DeleteKey keeps the same order.
void TMemIniFile::EraseSection(std::string_view section) { modified_ = doc_.EraseSection(section) || modified_; }

void TMemIniFile::DeleteKey(std::string_view section, std::string_view key) {
    modified_ = doc_.DeleteKey(section, key) || modified_;
}

void TMemIniFile::UpdateFile() {
    // Writes whether or not modified_ is set. The flag is cleared only after the file is in place,
    // so a failed write still shows as modified.
    WriteFileAtomically(FileName(), EncodeFileText(FileName(), doc_.Text(), codePage_, utf8Bom_), newFileMode_);
    modified_ = false;
}
