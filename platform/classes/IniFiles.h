// Stand-in for the class library's INI files over the Windows profile functions: section and key names
// ignore case, values trimmed and enclosing quotes dropped, ";" is data inside a value, the first of
// duplicate keys wins. Files are in a code page (the system's by default) and UTF-8 in memory; every
// write goes through a temporary file and a rename. Leans on platform/rtl for code pages.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/classes/Classes.h"
#include "platform/rtl/Exceptions.h"

QW_DECLARE_EXCEPTION(EIniFileException, Exception)

// Writes the whole file through a temporary file in the same folder, synced and renamed over the
// target, so a reader sees the old file or the new one, never half of one. An existing file keeps its
// permission bits; a new one gets newFileMode. Raises EIniFileException "Unable to write to <path>".
void WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t newFileMode = 0644);

// The lines of an INI text, kept as written so that a rewrite changes only what was written.
// Lines before the first section, comment lines (";" first) and lines without "=" take no part in
// reading; they are kept on writing. Only the first of sections with the same name is read.
class TIniDocument {
public:
    static TIniDocument Parse(std::string_view utf8Text);
    // The text with the line ends the parsed text used (CR LF for a new one).
    std::string Text() const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    std::optional<std::string> Read(std::string_view section, std::string_view key) const;
    std::vector<std::string> Sections() const;
    // Keys in file order, duplicates included.
    std::vector<std::string> Keys(std::string_view section) const;
    // Key and value of each key line, in file order.
    std::vector<std::pair<std::string, std::string>> Values(std::string_view section) const;

    // Replaces the first key of that name, or adds the key after the section's last entry, or adds the
    // section at the end. Raises EIniFileException for a name or value that cannot stand in an INI
    // file (line breaks or NUL anywhere, "=" in a key, "]" in a section, a key starting with ";" or "[",
    // an empty or blank key or section).
    void Write(std::string_view section, std::string_view key, std::string_view value);
    bool DeleteKey(std::string_view section, std::string_view key);
    bool EraseSection(std::string_view section);

private:
    enum class LineKind { Other, Section, Entry };
    struct Line {
        LineKind kind = LineKind::Other;
        std::string raw;
        std::string name;   // section name or key, trimmed
        std::string value;  // entry value as the profile functions answer it
    };
    int FindSection(std::string_view section) const;        // index of its header line, -1 when absent
    int SectionEnd(int header) const;                        // index after its last line
    int FindEntry(int header, std::string_view key) const;  // -1 when absent

    std::vector<Line> lines_;
    std::string eol_ = "\r\n";
};

// Shared by TIniFile and TMemIniFile: typed reads over ReadString with the class library's rules.
class TCustomIniFile : public TObject {
public:
    explicit TCustomIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
    std::string ClassName() const override { return "TCustomIniFile"; }
    const std::string& FileName() const { return fileName_; }

    virtual std::string ReadString(std::string_view section, std::string_view key, std::string_view def) = 0;
    virtual void WriteString(std::string_view section, std::string_view key, std::string_view value) = 0;
    virtual std::vector<std::string> ReadSection(std::string_view section) = 0;
    virtual std::vector<std::string> ReadSections() = 0;
    // "key=value" lines in file order.
    virtual std::vector<std::string> ReadSectionValues(std::string_view section) = 0;
    virtual void EraseSection(std::string_view section) = 0;
    virtual void DeleteKey(std::string_view section, std::string_view key) = 0;
    virtual void UpdateFile() = 0;
    virtual bool SectionExists(std::string_view section);
    virtual bool ValueExists(std::string_view section, std::string_view key);

    // A value that is not an integer gives the default; "0x" introduces hex as "$" does.
    int ReadInteger(std::string_view section, std::string_view key, int def);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    // ReadInteger(..., Ord(def)) <> 0.
    bool ReadBool(std::string_view section, std::string_view key, bool def);
    void WriteBool(std::string_view section, std::string_view key, bool value);

private:
    std::string fileName_;
};

// Each call sees the file as it is on disk, and each write reaches the disk before it returns, as the
// profile functions do. A missing or unreadable file reads as empty; a write failure raises.
class TIniFile : public TCustomIniFile {
public:
    // codePage 0: the system code page. A file that starts with a UTF-8 byte-order mark is UTF-8.
    explicit TIniFile(std::string fileName, int codePage = 0);
    std::string ClassName() const override { return "TIniFile"; }
    // Mode of a file this object creates (0644 unless set; a file holding secrets wants 0600).
    void SetNewFileMode(mode_t mode) { newFileMode_ = mode; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) override;
    void WriteString(std::string_view section, std::string_view key, std::string_view value) override;
    std::vector<std::string> ReadSection(std::string_view section) override;
    std::vector<std::string> ReadSections() override;
    std::vector<std::string> ReadSectionValues(std::string_view section) override;
    void EraseSection(std::string_view section) override;
    void DeleteKey(std::string_view section, std::string_view key) override;
    void UpdateFile() override {}  // nothing is held back

private:
    const TIniDocument& Current();
    void Store(const TIniDocument& doc);

    int codePage_;
    mode_t newFileMode_ = 0644;
    TIniDocument doc_;
    bool utf8Bom_ = false;
};

// Reads the file once; writes stay in memory until UpdateFile.
class TMemIniFile : public TCustomIniFile {
public:
    explicit TMemIniFile(std::string fileName, int codePage = 0);
    std::string ClassName() const override { return "TMemIniFile"; }
    void SetNewFileMode(mode_t mode) { newFileMode_ = mode; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) override;
    void WriteString(std::string_view section, std::string_view key, std::string_view value) override;
    std::vector<std::string> ReadSection(std::string_view section) override;
    std::vector<std::string> ReadSections() override;
    std::vector<std::string> ReadSectionValues(std::string_view section) override;
    void EraseSection(std::string_view section) override;
    void DeleteKey(std::string_view section, std::string_view key) override;
    void UpdateFile() override;
    bool Modified() const { return modified_; }

private:
    int codePage_;
    mode_t newFileMode_ = 0644;
    TIniDocument doc_;
    bool utf8Bom_ = false;
    bool modified_ = false;
};
