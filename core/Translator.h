// GB/Big5 translation: TTranslator binds the conversion library (Deviriredu.so, loaded by absolute path
// from the installation root); the table translator converts through the "Language" code table. Both
// are byte engines over code-page bytes (GB = 936, Big5 = 950) with a UTF-8 facade around them.
// Leans on the code-page boundary of platform/rtl and the client configuration (VelmoraINI).
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "core/deviriredu/Deviriredu.h"
#include "platform/rtl/CodePage.h"

// The conversion library's file, looked for only in the installation root.
inline constexpr const char* DevirireduFileName = "Deviriredu.so";

class TTranslator {
public:
    // Loads the library from the installation root (GetInstallRoot); raises when it cannot.
    TTranslator();
    // Loads the library from this folder, which must be absolute.
    explicit TTranslator(std::string libraryFolder);
    ~TTranslator();
    TTranslator(const TTranslator&) = delete;
    TTranslator& operator=(const TTranslator&) = delete;

    // Nothing when already loaded. Raises Exception "Load Library <path> Error!" or
    // "Get Library Procedure Address Error!" (the library is then released again).
    void LoadLibrary();
    void UnloadLibrary();
    const std::string& LibraryPath() const { return path_; }

    // Byte engines: GB (936) bytes to Big5 (950) bytes and back; an unbound entry gives the text itself.
    void GBToBIG5(const CodePageText& text, CodePageText& result) const;
    void BIG5ToGB(const CodePageText& text, CodePageText& result) const;
    // The UTF-8 facade: simplified to traditional and back; a character without a mapping stays itself.
    std::string GBToBIG5(std::string_view utf8) const;
    std::string BIG5ToGB(std::string_view utf8) const;

private:
    std::string Call(TDevirireduConvert entry, std::string_view bytes) const;

    void* handle_ = nullptr;
    TDevirireduConvert gbToBig5_ = nullptr;
    TDevirireduConvert big5ToGb_ = nullptr;
    int (*getBig5Data_)() = nullptr;  // bound, never called
    int (*getGBData_)() = nullptr;
    int (*saveOrder_)() = nullptr;
    std::string folder_;
    std::string path_;
};

// ---- the "Language" table ----

// Entries of a complete table: every Big5 lead 0xA1-0xFE, every GB index of the four ranges.
inline constexpr int LanguageBig5EntryCount = 94 * 157;
inline constexpr int LanguageGBEntryCount = 22535 + 2 * 97;

// Character indexes in the table; -1 when the pair has none.
int GBKIndex(unsigned char lead, unsigned char trail);
int BIG5Index(unsigned char lead, unsigned char trail);
// Whether s[at] and s[at + 1] form a pair of that code page, as the table translator walks.
bool IsGBKPair(std::string_view s, size_t at);
bool IsBIG5Pair(std::string_view s, size_t at);

// The table file: RootPath of the client configuration + "Language", else the program's folder +
// "Language"; "" when in neither.
std::string LanguageTableFile();
// Loads both tables. A missing file shows the plain message "Can't find file Language !!" (through the
// message service) and leaves them empty, so the
// next conversion tries again. A code that is not four upper-case hexadecimal digits raises
// EConvertError; the entries read before it stay.
void LoadLanguageTable();
// Empties both tables (module unload; tests).
void ReleaseLanguageTable();
int LanguageBig5Count();
int LanguageGBCount();

// Byte engines over the table, falling back to the system conversion for pairs without an entry.
void GBToBIG5Table(const CodePageText& text, CodePageText& result);
void BIG5ToGBTable(const CodePageText& text, CodePageText& result);
// UTF-8 facades of the two.
std::string GBToBIG5Table(std::string_view utf8);
std::string BIG5ToGBTable(std::string_view utf8);

// One character through the system conversion: UTF-8 of one character to code-page bytes and back
// (in memory a wide character is its UTF-8 form).
std::string WideCharToCodePage(int codePage, std::string_view wideChar);
std::string CodePageCharToWide(int codePage, std::string_view text);

// ---- the UTF-8 facade ----

using TByteEngine = std::function<void(const CodePageText& text, CodePageText& result)>;
// UTF-8 in, bytes of fromCodePage through the engine, bytes of toCodePage back to UTF-8. A character
// that fromCodePage lacks, or that comes back as "?" without having been one, stays itself. The
// engine is expected to map character for character; when it does not, its output is taken as it is.
std::string TranslateUtf8(std::string_view utf8, int fromCodePage, int toCodePage, const TByteEngine& engine);
