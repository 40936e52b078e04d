// Reads a written spreadsheet back through tests/support/read_xlsx.py (openpyxl, an independent
// reader), so tests compare what another program sees: sheet titles, cells with their number formats
// and fonts, and column widths.
#pragma once
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct TReadCell {
    std::string Kind;   // "n" number, "s" text, "b" Boolean
    std::string Value, NumberFormat, FontName, FontSize, Bold, Italic, Underline, Strike, Color;
};

struct TReadBook {
    bool Ok = false;                       // the reader opened the file
    std::vector<std::string> Sheets;
    std::map<std::string, TReadCell> Cells;   // of every sheet, by name ("A1")
    std::map<std::string, std::string> Widths;
    std::string Output;                    // what the reader printed (errors included)

    const TReadCell& At(const std::string& name) const {
        static const TReadCell none{};
        auto it = Cells.find(name);
        return it == Cells.end() ? none : it->second;
    }
};

inline TReadBook ReadXlsx(const std::filesystem::path& file) {
    TReadBook book;
    const std::filesystem::path script = std::filesystem::path(QW_TEST_SUPPORT_DIR) / "read_xlsx.py";
    // The system interpreter: python3-openpyxl is a Debian package, another python3 on the PATH lacks it.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string command = python + " '" + script.string() + "' '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return book;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) book.Output += buffer;
    book.Ok = ::pclose(pipe) == 0;
    std::istringstream lines(book.Output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::string field;
        std::istringstream parts(line);
        while (std::getline(parts, field, '\t')) f.push_back(field);
        if (f.size() >= 2 && f[0] == "sheet") book.Sheets.push_back(f[1]);
        if (f.size() >= 3 && f[0] == "width") book.Widths[f[1]] = f[2];
        if (f.size() >= 11 && f[0] == "cell") {   // a trailing empty field is not split off
            f.resize(12);
            book.Cells[f[1]] = TReadCell{f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11]};
        }
    }
    return book;
}
