// GB/Big5 translation: the library translator, the "Language" table translator and the UTF-8 facade.
// The tables are module-wide, loaded on first use; a mutex guards them although the system converts on
// the GUI thread only, because the message box is shown with the lock released.
#include "core/Translator.h"

#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <vector>

#include "core/LibStrs.h"
#include "core/VelmoraINI.h"
#include "platform/classes/MessageService.h"
#include "platform/rtl/Rtl.h"

// ---- TTranslator ----

TTranslator::TTranslator() : TTranslator(NormalizePath(GetInstallRoot())) {}

TTranslator::TTranslator(std::string libraryFolder) : folder_(std::move(libraryFolder)) { LoadLibrary(); }

TTranslator::~TTranslator() { UnloadLibrary(); }

void TTranslator::LoadLibrary() {
    if (handle_) return;
    // Only an absolute path under the installation root: a bare name would let the loader's search
    // path decide which library runs inside the module.
    const bool absolute = !folder_.empty() && NormalizePath(folder_)[0] == '/';
    path_ = absolute ? IncludeTrailingPathDelimiter(folder_) + DevirireduFileName : std::string(DevirireduFileName);
    if (absolute) handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw Exception(Format("Load Library %s Error!", {path_}));
    gbToBig5_ = reinterpret_cast<TDevirireduConvert>(dlsym(handle_, "GBtoBIG5"));
    big5ToGb_ = reinterpret_cast<TDevirireduConvert>(dlsym(handle_, "BIG5toGB"));
    getBig5Data_ = reinterpret_cast<int (*)()>(dlsym(handle_, "GetBIG5Data"));
    getGBData_ = reinterpret_cast<int (*)()>(dlsym(handle_, "GetGBData"));
    saveOrder_ = reinterpret_cast<int (*)()>(dlsym(handle_, "SaveOrder"));
    if (!gbToBig5_ || !big5ToGb_) {
        UnloadLibrary();
        throw Exception("Get Library Procedure Address Error!");
    }
}

void TTranslator::UnloadLibrary() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    gbToBig5_ = big5ToGb_ = nullptr;
    getBig5Data_ = getGBData_ = saveOrder_ = nullptr;
}

std::string TTranslator::Call(TDevirireduConvert entry, std::string_view bytes) const {
    std::string out(bytes.size() * 2 + 16, '\0');
    size_t need = entry(bytes.data(), bytes.size(), out.data(), out.size());
    if (need > out.size()) {  // the library promised at most twice the input; ask again all the same
        out.resize(need);
        need = entry(bytes.data(), bytes.size(), out.data(), out.size());
    }
    out.resize(std::min(need, out.size()));
    return out;
}

void TTranslator::GBToBIG5(const CodePageText& text, CodePageText& result) const {
    result = {950, gbToBig5_ ? Call(gbToBig5_, text.bytes) : text.bytes};
}

void TTranslator::BIG5ToGB(const CodePageText& text, CodePageText& result) const {
    result = {936, big5ToGb_ ? Call(big5ToGb_, text.bytes) : text.bytes};
}

std::string TTranslator::GBToBIG5(std::string_view utf8) const {
    return TranslateUtf8(utf8, 936, 950, [this](const CodePageText& in, CodePageText& out) { GBToBIG5(in, out); });
}

std::string TTranslator::BIG5ToGB(std::string_view utf8) const {
    return TranslateUtf8(utf8, 950, 936, [this](const CodePageText& in, CodePageText& out) { BIG5ToGB(in, out); });
}

// ---- indexes and pairs ----

int GBKIndex(unsigned char l, unsigned char t) {
    if (((l >= 0xA1 && l <= 0xA9) || (l >= 0xB0 && l <= 0xF7)) && t >= 0xA1 && t <= 0xFE)
        return (l - 0xA1) * 94 + (t - 0xA1);
    if (l >= 0x81 && l <= 0xA0 && t >= 0x40 && t <= 0xFE) return 8178 + (l - 0x81) * 191 + (t - 0x40);
    if (l >= 0xAA && l <= 0xFE && t >= 0x40 && t <= 0xA0) return 14290 + (l - 0xAA) * 97 + (t - 0x40);
    if (l >= 0xA8 && l <= 0xA9 && t >= 0x40 && t <= 0xA0) return 22535 + (l - 0xA8) * 97 + (t - 0x40);
    return -1;
}

int BIG5Index(unsigned char l, unsigned char t) {
    int index = -1;
    if (t >= 0x40 && t <= 0x7E) index = (l - 0xA1) * 157 + (t - 0x40);
    else if (t >= 0xA1 && t <= 0xFE) index = (l - 0xA1) * 157 + 63 + (t - 0xA1);
    return index < 0 ? -1 : index;
}

bool IsGBKPair(std::string_view s, size_t at) {
    return at + 1 < s.size() && static_cast<unsigned char>(s[at]) >= 0x81 && static_cast<unsigned char>(s[at + 1]) != 0x7F;
}

bool IsBIG5Pair(std::string_view s, size_t at) {
    if (at + 1 >= s.size() || static_cast<unsigned char>(s[at]) < 0x80) return false;
    unsigned char t = static_cast<unsigned char>(s[at + 1]);
    return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE);
}

// ---- system conversion of one character ----

std::string WideCharToCodePage(int codePage, std::string_view wideChar) { return ToCodePage(wideChar, codePage); }

std::string CodePageCharToWide(int codePage, std::string_view text) {
    std::string utf8 = FromCodePage(text, codePage);
    size_t n = Utf8SequenceLength(utf8, 0);
    return utf8.substr(0, n == 0 ? std::min<size_t>(1, utf8.size()) : n);
}

namespace {

std::string SystemPair(std::string_view pair, int from, int to) {
    return WideCharToCodePage(to, CodePageCharToWide(from, pair));
}

// ---- the table ----

struct LanguageTables {
    std::mutex mutex;
    std::vector<std::string> big5;  // entry i: the GB bytes of the Big5 character of index i ("" unset)
    std::vector<std::string> gb;    // entry i: the Big5 bytes of the GB character of index i
};

LanguageTables& Tables() {
    static LanguageTables tables;
    return tables;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Characters 2-5 of the value, four upper-case hexadecimal digits, as two bytes high first.
std::string ParseCode(const std::string& line) {
    std::string value = GetToken(line, "=", 2);
    int code = 0;
    bool ok = value.size() >= 5;
    for (size_t i = 1; ok && i < 5; ++i) {
        int d = HexDigit(value[i]);
        ok = d >= 0;
        code = code * 16 + d;
    }
    if (!ok) throw EConvertError(Format("'%s' is not a valid integer value", {value}));
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// Loads with the lock held; false when the file was not found (the caller shows the message).
bool LoadLocked(LanguageTables& t) {
    t.big5.clear();
    t.gb.clear();
    std::string path = LanguageTableFile();
    if (path.empty()) return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::vector<std::string> kept;
    size_t big5Count = 0, gbCount = 0;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') continue;
        if (Trim(line).empty()) continue;
        if (line.compare(0, 4, "BIG5") == 0) ++big5Count;
        else if (line.compare(0, 2, "GB") == 0) ++gbCount;
        kept.push_back(std::move(line));
    }
    t.big5.assign(big5Count, std::string());
    t.gb.assign(gbCount, std::string());
    for (size_t i = 0; i < big5Count; ++i) t.big5[i] = ParseCode(kept[i]);
    for (size_t i = 0; i < gbCount; ++i) t.gb[i] = ParseCode(kept[big5Count + i]);
    return true;
}

// Loads the tables when the wanted one is empty; the message is shown at most once per call.
void EnsureLoaded(std::unique_lock<std::mutex>& lock, bool big5Side) {
    LanguageTables& t = Tables();
    if (!(big5Side ? t.big5 : t.gb).empty()) return;
    if (!LoadLocked(t)) {
        lock.unlock();
        ShowMessage("Can't find file Language !!");
        lock.lock();
    }
}

bool Usable(const std::vector<std::string>& table, int index) {
    return index >= 0 && index < static_cast<int>(table.size()) && !Trim(table[static_cast<size_t>(index)]).empty();
}

}  // namespace

std::string LanguageTableFile() {
    TVelmoraIniC config;
    for (const std::string& folder : {config.RootPath, ApplicationFolder()}) {
        if (folder.empty()) continue;
        std::string path = IncludeTrailingPathDelimiter(folder) + "Language";
        if (FileExists(path)) return path;
    }
    return {};
}

void LoadLanguageTable() {
    std::unique_lock<std::mutex> lock(Tables().mutex);
    if (!LoadLocked(Tables())) {
        lock.unlock();
        ShowMessage("Can't find file Language !!");
    }
}

void ReleaseLanguageTable() {
    std::lock_guard<std::mutex> lock(Tables().mutex);
    Tables().big5.clear();
    Tables().gb.clear();
}

int LanguageBig5Count() {
    std::lock_guard<std::mutex> lock(Tables().mutex);
    return static_cast<int>(Tables().big5.size());
}

int LanguageGBCount() {
    std::lock_guard<std::mutex> lock(Tables().mutex);
    return static_cast<int>(Tables().gb.size());
}

void GBToBIG5Table(const CodePageText& text, CodePageText& result) {
    std::unique_lock<std::mutex> lock(Tables().mutex);
    EnsureLoaded(lock, false);
    const std::vector<std::string>& gb = Tables().gb;
    const std::string& s = text.bytes;
    std::string out;
    out.reserve(s.size() + 8);
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b == 0x80) {  // the euro sign of each code page
            out += "\xA3\xE1";
            ++i;
        } else if (IsGBKPair(s, i)) {
            int index = GBKIndex(b, static_cast<unsigned char>(s[i + 1]));
            out += Usable(gb, index) ? gb[static_cast<size_t>(index)] : SystemPair(std::string_view(s).substr(i, 2), 936, 950);
            i += 2;
        } else {
            out += static_cast<char>(b);
            ++i;
        }
    }
    result = {950, std::move(out)};
}

void BIG5ToGBTable(const CodePageText& text, CodePageText& result) {
    std::unique_lock<std::mutex> lock(Tables().mutex);
    EnsureLoaded(lock, true);
    const std::vector<std::string>& big5 = Tables().big5;
    const std::string& s = text.bytes;
    std::string out;
    out.reserve(s.size() + 8);
    for (size_t i = 0; i < s.size();) {
        if (IsBIG5Pair(s, i)) {
            unsigned char l = static_cast<unsigned char>(s[i]), t = static_cast<unsigned char>(s[i + 1]);
            int index = BIG5Index(l, t);
            bool inTable = index >= 0 && index < static_cast<int>(big5.size());
            if (inTable && l == 0xA3 && t == 0xE1) out += '\x80';
            else if (Usable(big5, index)) out += big5[static_cast<size_t>(index)];
            // A pair outside the table is converted by the system too: copied as it is, its Big5
            // bytes would read as some other GB character.
            else out += SystemPair(std::string_view(s).substr(i, 2), 950, 936);
            i += 2;
        } else {
            out += s[i];
            ++i;
        }
    }
    result = {936, std::move(out)};
}

std::string GBToBIG5Table(std::string_view utf8) {
    return TranslateUtf8(utf8, 936, 950, [](const CodePageText& in, CodePageText& out) { GBToBIG5Table(in, out); });
}

std::string BIG5ToGBTable(std::string_view utf8) {
    return TranslateUtf8(utf8, 950, 936, [](const CodePageText& in, CodePageText& out) { BIG5ToGBTable(in, out); });
}

// ---- the UTF-8 facade ----

namespace {

// Start offsets of the characters of code-page bytes (a byte 0x81-0xFE and a following byte from 0x40
// make one character), with the end offset last.
std::vector<size_t> CodePageStarts(std::string_view s) {
    std::vector<size_t> starts;
    starts.reserve(s.size() + 1);
    for (size_t i = 0; i < s.size();) {
        starts.push_back(i);
        unsigned char b = static_cast<unsigned char>(s[i]);
        i += (b >= 0x81 && b <= 0xFE && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x40) ? 2 : 1;
    }
    starts.push_back(s.size());
    return starts;
}

// Start offsets of the UTF-8 characters (an ill-formed byte counts as one), with the end offset last.
std::vector<size_t> Utf8Starts(std::string_view s) {
    std::vector<size_t> starts;
    starts.reserve(s.size() + 1);
    for (size_t i = 0; i < s.size();) {
        starts.push_back(i);
        size_t n = Utf8SequenceLength(s, i);
        i += n == 0 ? 1 : n;
    }
    starts.push_back(s.size());
    return starts;
}

bool OnlyQuestionMarks(std::string_view s) { return !s.empty() && s.find_first_not_of('?') == std::string_view::npos; }

}  // namespace

std::string TranslateUtf8(std::string_view utf8, int fromCodePage, int toCodePage, const TByteEngine& engine) {
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return std::string(utf8);  // both engines copy ASCII

    CodePageText source = CodePageText::FromUtf8(utf8, fromCodePage);
    CodePageText target;
    engine(source, target);
    std::string decoded = FromCodePage(target.bytes, toCodePage);

    std::vector<size_t> units = Utf8Starts(utf8);
    std::vector<size_t> sourceChars = CodePageStarts(source.bytes);
    std::vector<size_t> targetChars = CodePageStarts(target.bytes);
    if (sourceChars.size() != units.size() || targetChars.size() != units.size()) return decoded;
    std::vector<size_t> decodedUnits = Utf8Starts(decoded);
    const bool aligned = decodedUnits.size() == units.size();

    std::string out;
    out.reserve(decoded.size() + 16);
    for (size_t i = 0; i + 1 < units.size(); ++i) {
        std::string_view unit = utf8.substr(units[i], units[i + 1] - units[i]);
        std::string piece = aligned ? decoded.substr(decodedUnits[i], decodedUnits[i + 1] - decodedUnits[i])
                                    : FromCodePage(std::string_view(target.bytes).substr(targetChars[i], targetChars[i + 1] - targetChars[i]), toCodePage);
        // A "?" that was not one before means the character had no form on one side: keep it.
        if (OnlyQuestionMarks(piece) && unit != "?") out.append(unit);
        else out += piece;
    }
    return out;
}
