// String, number and file-name routines with the class library's rules: 1-based positions, Pos of an
// empty text is 0 (not found), Trim drops control characters and blanks, ASCII-only case folding.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string IntToStr(int64_t value);
std::string IntToHex(int64_t value, int digits);
// Raises EConvertError "'<text>' is not a valid integer value". Accepts leading blanks (not trailing ones,
// as the class library), a sign, and "$" or "0x" hex (which wraps: "$FFFFFFFF" is -1).
int StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
int StrToIntDef(std::string_view text, int defaultValue);
int64_t StrToInt64Def(std::string_view text, int64_t defaultValue);
bool TryStrToInt(std::string_view text, int& value);
bool TryStrToInt64(std::string_view text, int64_t& value);
// Raises EConvertError "'<text>' is not a valid floating point value". Decimal separator ".", blanks around
// skipped, an exponent allowed, no thousands separators.
double StrToFloat(std::string_view text);
double StrToFloatDef(std::string_view text, double defaultValue);
bool TryStrToFloat(std::string_view text, double& value);
// General format with 15 significant digits, as the class library writes floats ("0.1", "1E20", "-2.5").
std::string FloatToStr(double value);

std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);  // ignoring ASCII case; <0, 0, >0
int CompareStr(std::string_view a, std::string_view b);   // ordinal byte order
std::string QuotedStr(std::string_view s);                // 'it''s'

// 1-based position of sub in s, 0 when absent or when sub is empty.
int Pos(std::string_view sub, std::string_view s);
int PosEx(std::string_view sub, std::string_view s, int offset);
// Copy(s, index, count): 1-based, clamped like the class library.
std::string Copy(std::string_view s, int index, int count = 0x7FFFFFFF);
void Delete(std::string& s, int index, int count);
void Insert(std::string_view source, std::string& s, int index);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
// An empty old pattern replaces nothing.
std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          unsigned flags);

// Paths: "\" and "/" are both separators; results use "/".
std::string NormalizePath(std::string_view path);
std::string ExtractFilePath(std::string_view path);   // with the trailing separator
std::string ExtractFileName(std::string_view path);
std::string ExtractFileExt(std::string_view path);    // with the dot
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
bool FileExists(std::string_view path);
bool DirectoryExists(std::string_view path);
bool ForceDirectories(std::string_view path);  // user-only rights for folders it creates
// Why folder may not take the files the client writes: "" when it is a folder in its own right (no
// link in its place), owned by this user and closed to writes of others; the reason otherwise. With
// from given (a leading part of folder), every level from it down to folder is held to the same.
std::string PrivateFolderFault(std::string_view folder, std::string_view from = {});
// Writes bytes as the file name of folder, whole or not at all: made new as name + ".part" through
// the folder's descriptor (O_EXCL, O_NOFOLLOW), then renamed over name. A plain file of this user in
// the place of either is replaced; a link or anything else is refused, as is a folder PrivateFolderFault
// finds fault with. Raises EInOutError with the reason; nothing is written through a link.
void WritePrivateFile(std::string_view folder, std::string_view name, std::string_view bytes);
// A name safe to use as one path component: separators, "..", NUL and control characters replaced by "_".
std::string SanitizeFileNameComponent(std::string_view name);
// Folder of the running executable, with the trailing separator.
std::string ApplicationFolder();
// Per-user state folder ($XDG_STATE_HOME or ~/.local/state) + "/velmora/", created user-only.
std::string UserStateFolder();
