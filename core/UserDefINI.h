// The machine's default print format per program and report, kept in UserDef.ini of the client root,
// section [VoucherFormatDef]. Leans on the client configuration snapshot and the INI stand-in.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/classes/Classes.h"

// Stands for "no default"; never stored.
inline constexpr const char* NoDefaultFormat = "<New>";
inline constexpr const char* VoucherFormatSection = "VoucherFormatDef";

// "=" cannot stand in an INI key: each is written "$EQUAL$".
std::string EscapeIniKey(std::string_view key);

class TUserDefIni : public TObject {
public:
    TUserDefIni();  // loads
    std::string ClassName() const override { return "TUserDefIni"; }

    // Path from a fresh client configuration; the snapshot of the section in file order.
    // Without a configured client root there is no file and no default.
    void Load();
    // NoDefaultFormat when the snapshot has no entry of that name (names ignore case).
    std::string GetDefaultFormat(std::string_view programId, std::string_view reportKey) const;
    // "<New>" in any letter case deletes the key. Reloads. Raises EIniFileException when it cannot write.
    void SetDefaultFormat(std::string_view programId, std::string_view reportKey, std::string_view format);
    // Deletes the key and reloads, so a later read sees no default.
    void ClearDefaultFormat(std::string_view programId, std::string_view reportKey);

    const std::string& FilePath() const { return filePath_; }
    const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }

private:
    static std::string KeyOf(std::string_view programId, std::string_view reportKey);
    void RequireFile() const;

    std::string filePath_;
    std::vector<std::pair<std::string, std::string>> entries_;
};
