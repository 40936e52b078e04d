// The code-page byte boundary: in memory every text is UTF-8; code-page bytes exist only where a file,
// a codec or a field size counts them. Conversions go through iconv, pair by pair.
#pragma once
#include <string>
#include <string_view>

// Code pages in use: 936 (GBK), 950 (Big5), 437 (treated as Windows-1252), 1252, 65001 (UTF-8).
// Unknown numbers raise EConvertError.
bool IsSupportedCodePage(int codePage);
// Length of the well-formed UTF-8 sequence at s[at] (no overlongs, no surrogates); 0 when ill-formed.
size_t Utf8SequenceLength(std::string_view s, size_t at);
// Whether the whole text is well-formed UTF-8: what a text from outside must be before anything counts
// or stores its characters.
bool IsValidUtf8(std::string_view s);
// Appends the UTF-8 form of a code point (up to U+10FFFF; callers have already replaced surrogates).
void AppendUtf8(std::string& out, char32_t cp);

// Bytes of the code page for a UTF-8 text; a character the code page lacks becomes "?".
std::string ToCodePage(std::string_view utf8, int codePage);
// UTF-8 for code-page bytes; an undefined byte or pair becomes "?".
std::string FromCodePage(std::string_view bytes, int codePage);
// Length in bytes of the text once written in the code page (a Chinese character in 936 counts 2).
int ByteLengthInCodePage(std::string_view utf8, int codePage);

// A codec of a module's own that takes the place of the platform's conversion for one code page in
// ToCodePage, FromCodePage and ByteLengthInCodePage (the Big5 fix). Installed and removed by the module
// that owns it; the functions must stay valid while installed. nullptr restores the platform's own.
struct TCodePageCodec {
    std::string (*toCodePage)(std::string_view utf8);
    std::string (*fromCodePage)(std::string_view bytes);
};
void SetCodePageCodec(int codePage, const TCodePageCodec* codec);
const TCodePageCodec* GetCodePageCodec(int codePage);
// The platform's own conversions, passing by any installed codec (what a codec wraps).
std::string PlatformToCodePage(std::string_view utf8, int codePage);
std::string PlatformFromCodePage(std::string_view bytes, int codePage);

// The system code page of the platform stand-in (default 936; QW_SYSTEM_CODEPAGE sets the start value).
int SystemCodePage();
void SetSystemCodePage(int codePage);

// Text held as code-page bytes at a real byte boundary.
struct CodePageText {
    int codePage = 936;
    std::string bytes;
    static CodePageText FromUtf8(std::string_view utf8, int codePage) { return {codePage, ToCodePage(utf8, codePage)}; }
    std::string ToUtf8() const { return FromCodePage(bytes, codePage); }
};
