// Default print formats: a snapshot of [VoucherFormatDef] of UserDef.ini, taken again after each change.
#include "core/UserDefINI.h"

#include "core/VelmoraINI.h"
#include "platform/classes/IniFiles.h"
#include "platform/rtl/SysUtils.h"

// Keeps the default formats in memory and treats the file as the master copy. Reads go to the
// snapshot alone; a change writes or deletes one key in the file and then calls Load, which
// rebuilds path and snapshot together. Writing and looking up both build the name through KeyOf,
// so the escaping matches on both sides.
std::string EscapeIniKey(std::string_view key) { return StringReplace(key, "=", "$EQUAL$", rfReplaceAll); }

TUserDefIni::TUserDefIni() { Load(); }

std::string TUserDefIni::KeyOf(std::string_view programId, std::string_view reportKey) {
    // Program "P1" with report key "A=B" gives "P1_A$EQUAL$B".
    return std::string(programId) + "_" + EscapeIniKey(reportKey);
}

void TUserDefIni::Load() {
    // Cleared before the early return, so a missing file leaves no entries of an earlier load
    // behind.
    entries_.clear();
    TVelmoraIniC config;
    // Without a client root the name would land in whatever the current folder is.
    filePath_ = config.RootPath.empty() ? std::string() : ConfigFolder(config.RootPath) + "UserDef.ini";
    if (filePath_.empty() || !FileExists(filePath_)) return;
    TIniFile ini(filePath_);
    for (const std::string& key : ini.ReadSection(VoucherFormatSection))
        entries_.emplace_back(key, ini.ReadString(VoucherFormatSection, key, ""));
}

std::string TUserDefIni::GetDefaultFormat(std::string_view programId, std::string_view reportKey) const {
    std::string key = KeyOf(programId, reportKey);
    for (const auto& [name, value] : entries_)
        if (SameText(name, key)) return value;
    return NoDefaultFormat;
}

void TUserDefIni::RequireFile() const {
    if (filePath_.empty()) throw EIniFileException("Unable to write to UserDef.ini: no client root is configured");
}

void TUserDefIni::SetDefaultFormat(std::string_view programId, std::string_view reportKey, std::string_view format) {
    RequireFile();
    TIniFile ini(filePath_);
    if (SameText(format, NoDefaultFormat))
        ini.DeleteKey(VoucherFormatSection, KeyOf(programId, reportKey));
    else
        ini.WriteString(VoucherFormatSection, KeyOf(programId, reportKey), format);
    Load();
}

void TUserDefIni::ClearDefaultFormat(std::string_view programId, std::string_view reportKey) {
    // Without a path there is nothing to delete, so unlike SetDefaultFormat this does not raise.
    if (!filePath_.empty()) {
        TIniFile ini(filePath_);
        ini.DeleteKey(VoucherFormatSection, KeyOf(programId, reportKey));
    }
    Load();
}
