// A workbook held in memory and written once as an Office Open spreadsheet (.xlsx) through
// libxlsxwriter: sheets of typed cells (number, text, Boolean), each cell with an interned format
// (number format and font), and column widths. Both spreadsheet stand-ins write through it: the
// automation object of the spreadsheet program and the report library's file filter.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

// The spreadsheet's own limits; cells past them are refused (EOleError).
inline constexpr int XlsxMaxRows = 1048576;
inline constexpr int XlsxMaxCols = 16384;
inline constexpr size_t XlsxMaxTextBytes = 32767 * 3;   // 32767 characters of at most three UTF-8 bytes
inline constexpr int64_t XlsxMaxCells = 20000000;        // per workbook, so a loop cannot eat the memory
inline constexpr int XlsxMaxSheets = 255;

struct TXlsxFormat {
    std::string NumberFormat;   // "" General
    std::string FontName;       // "" the default font
    double FontSize = 0;        // 0 the default size
    bool Bold = false, Italic = false, Strikeout = false;
    uint8_t Underline = 0;      // 0 none, 1 single, 2 double
    int32_t FontColor = -1;     // 0xRRGGBB, -1 automatic

    auto Key() const { return std::tie(NumberFormat, FontName, FontSize, Bold, Italic, Strikeout, Underline, FontColor); }
    bool operator<(const TXlsxFormat& o) const { return Key() < o.Key(); }
};

enum class TXlsxCellKind : uint8_t { Empty, Number, Text, Boolean };

struct TXlsxCell {
    TXlsxCellKind Kind = TXlsxCellKind::Empty;
    uint32_t Format = 0;        // index into the book's formats; 0 is the default format
    double Number = 0;          // also the Boolean (0 or 1)
    std::string Text;
};

class TXlsxBook;

class TXlsxSheet {
public:
    TXlsxSheet(TXlsxBook& book, std::string name) : book_(&book), name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    // Raises EOleError for a name the spreadsheet refuses (empty, too long, []:*?/\ or taken).
    void SetName(const std::string& name);

    // Rows and columns from 1, as the spreadsheet counts them; outside its limits raises EOleError.
    TXlsxCell& Cell(int row, int col);
    const TXlsxCell* FindCell(int row, int col) const;   // nullptr when never written
    void SetNumber(int row, int col, double value);
    void SetText(int row, int col, std::string value);   // raises past XlsxMaxTextBytes
    void SetBoolean(int row, int col, bool value);
    void Clear(int row, int col);                        // value only; the format stays
    // The cell's format, changed by `change` and interned again.
    template <class F>
    void ChangeFormat(int row, int col, F&& change);
    void SetNumberFormat(int row, int col, const std::string& numberFormat);
    const TXlsxFormat& FormatOf(int row, int col) const;

    void SetColumnWidth(int col, double width);          // in characters, 0 to 255
    double ColumnWidth(int col) const;                   // 8.43 unless set

    int RowCount() const { return static_cast<int>(rows_.size()); }
    const std::vector<std::vector<TXlsxCell>>& Rows() const { return rows_; }
    const std::map<int, double>& ColumnWidths() const { return widths_; }

private:
    TXlsxBook* book_;
    std::string name_;
    std::vector<std::vector<TXlsxCell>> rows_;   // [row - 1][col - 1], each row as wide as its last cell
    std::map<int, double> widths_;
};

class TXlsxBook {
public:
    TXlsxBook();
    TXlsxBook(const TXlsxBook&) = delete;
    TXlsxBook& operator=(const TXlsxBook&) = delete;

    TXlsxSheet& AddSheet(const std::string& name = "");   // "" names it "Sheet<n>"
    int SheetCount() const { return static_cast<int>(sheets_.size()); }
    TXlsxSheet& Sheet(int index);                         // from 1; raises EOleError out of range
    TXlsxSheet* FindSheet(const std::string& name);       // ignoring ASCII case

    uint32_t Intern(const TXlsxFormat& format);
    // The format `base` with another number format; the recent answers are kept, since an export
    // sets the same few formats on every row.
    uint32_t WithNumberFormat(uint32_t base, const std::string& numberFormat);
    const TXlsxFormat& Format(uint32_t index) const { return formats_[index]; }
    void CountCell();                                     // raises past XlsxMaxCells

    // Writes the file whole or not at all: into a temporary file beside it, renamed over the name only
    // when libxlsxwriter finished; any failure removes the temporary file and raises EOleError naming
    // the file. The extension is the caller's; the content is always the Office Open format.
    void SaveAs(const std::string& fileName) const;

private:
    void WriteTo(const std::string& path) const;
    std::vector<std::unique_ptr<TXlsxSheet>> sheets_;
    std::vector<TXlsxFormat> formats_;
    std::map<TXlsxFormat, uint32_t> formatIndex_;
    struct TRecentFormat {
        uint32_t base, result;
        std::string numberFormat;
    };
    std::vector<TRecentFormat> recent_;   // a few entries, the oldest replaced first
    size_t nextRecent_ = 0;
    int64_t cells_ = 0;
};

// The local number-format texts of the spreadsheet program's Chinese editions mean General.
std::string XlsxNumberFormatOfLocal(const std::string& local);
// "A1", "$B$7" to row and column from 1; false for anything else.
bool XlsxParseCellName(const std::string& name, int& row, int& col);

template <class F>
void TXlsxSheet::ChangeFormat(int row, int col, F&& change) {
    TXlsxCell& cell = Cell(row, col);
    TXlsxFormat format = book_->Format(cell.Format);
    change(format);
    cell.Format = book_->Intern(format);
}
