/*
 * Keeps a workbook in memory as sheets of rows and cells, and turns it into a spreadsheet file
 * through libxlsxwriter. Writing a cell goes through Cell, which grows the sheet and charges the
 * new cells to a limit shared by the whole book, while FindCell looks without growing anything.
 * Cells refer to their formats by index into one table in the book, where equal formats share an
 * entry. SaveAs has WriteTo fill a temporary file, then renames it over the target. Rows and
 * columns count from 1 here but from 0 in the library.
 */
#include "platform/office/XlsxBook.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <xlsxwriter.h>

#include "platform/rtl/Exceptions.h"

namespace {

void CheckCell(int row, int col) {
    if (row < 1 || row > XlsxMaxRows || col < 1 || col > XlsxMaxCols)
        throw EOleError("Cell (" + std::to_string(row) + ", " + std::to_string(col) + ") is outside the worksheet");
}

// Folds the case of ASCII letters only: "sheet1" equals "SHEET1", but "é" and "É" stay different.
bool SameAsciiText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Counts the bytes that do not have the form 10xxxxxx, that is, one per character: "é" is C3 A9
// and counts as 1.
size_t Utf8Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

// ---- sheet ------------------------------------------------------------------------------------------

void TXlsxSheet::SetName(const std::string& name) {
    if (name.empty() || Utf8Length(name) > 31 || name.find_first_of("[]:*?/\\") != std::string::npos ||
        name.front() == '\'' || name.back() == '\'')
        throw EOleError("Invalid worksheet name: " + name);
    // Finding the sheet itself is allowed, so "data" can be renamed to "Data".
    TXlsxSheet* other = book_->FindSheet(name);
    if (other && other != this) throw EOleError("A worksheet named " + name + " exists already");
    name_ = name;
}

// Creates the cell when it is not there yet. The reference holds only until its row grows, since
// growing may move the cells.
TXlsxCell& TXlsxSheet::Cell(int row, int col) {
    CheckCell(row, col);
    if (static_cast<size_t>(row) > rows_.size()) rows_.resize(static_cast<size_t>(row));
    std::vector<TXlsxCell>& line = rows_[static_cast<size_t>(row - 1)];
    if (static_cast<size_t>(col) > line.size()) {
        // Blanks passed over count too: writing column 5 of a row with 2 cells charges 3. Counting
        // precedes the resize, so reaching the limit leaves the row at its old length.
        for (size_t n = line.size(); n < static_cast<size_t>(col); ++n) book_->CountCell();
        line.resize(static_cast<size_t>(col));
    }
    return line[static_cast<size_t>(col - 1)];
}

// Rows have different lengths, so a position past the end of its own row gives null even when
// other rows reach that column.
const TXlsxCell* TXlsxSheet::FindCell(int row, int col) const {
    if (row < 1 || col < 1 || static_cast<size_t>(row) > rows_.size()) return nullptr;
    const std::vector<TXlsxCell>& line = rows_[static_cast<size_t>(row - 1)];
    return static_cast<size_t>(col) > line.size() ? nullptr : &line[static_cast<size_t>(col - 1)];
}

void TXlsxSheet::SetNumber(int row, int col, double value) {
    TXlsxCell& cell = Cell(row, col);
    cell.Kind = TXlsxCellKind::Number;
    cell.Number = value;
    cell.Text.clear();
}

void TXlsxSheet::SetText(int row, int col, std::string value) {
    // Checked before Cell is called, so a refused text neither creates a cell nor changes an
    // existing one.
    if (value.size() > XlsxMaxTextBytes || Utf8Length(value) > 32767)
        throw EOleError("Text of more than 32767 characters for cell (" + std::to_string(row) + ", " +
                        std::to_string(col) + ")");
    TXlsxCell& cell = Cell(row, col);
    cell.Kind = TXlsxCellKind::Text;
    cell.Text = std::move(value);
}

void TXlsxSheet::SetBoolean(int row, int col, bool value) {
    TXlsxCell& cell = Cell(row, col);
    cell.Kind = TXlsxCellKind::Boolean;
    cell.Number = value ? 1 : 0;
    cell.Text.clear();
}

void TXlsxSheet::Clear(int row, int col) {
    CheckCell(row, col);
    // A cell that was never made is left unmade, which keeps it out of the book's cell count. An
    // existing one loses its content but keeps its format.
    if (FindCell(row, col)) {
        TXlsxCell& cell = Cell(row, col);
        cell.Kind = TXlsxCellKind::Empty;
        cell.Text.clear();
    }
}

void TXlsxSheet::SetNumberFormat(int row, int col, const std::string& numberFormat) {
    TXlsxCell& cell = Cell(row, col);
    // The cell moves to another table entry instead of changing its current one, which other cells
    // may share.
    cell.Format = book_->WithNumberFormat(cell.Format, numberFormat);
}

const TXlsxFormat& TXlsxSheet::FormatOf(int row, int col) const {
    CheckCell(row, col);
    const TXlsxCell* cell = FindCell(row, col);
    // A cell that does not exist reports entry 0, the default format that the book's constructor
    // puts in first.
    return book_->Format(cell ? cell->Format : 0);
}

void TXlsxSheet::SetColumnWidth(int col, double width) {
    CheckCell(1, col);
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!(width >= 0 && width <= 255)) throw EOleError("Column width " + std::to_string(width) + " is out of range");
    widths_[col] = width;
}

double TXlsxSheet::ColumnWidth(int col) const {
    auto it = widths_.find(col);
    return it == widths_.end() ? LXW_DEF_COL_WIDTH : it->second;
}

// ---- book -------------------------------------------------------------------------------------------

TXlsxBook::TXlsxBook() { Intern(TXlsxFormat{}); }

TXlsxSheet& TXlsxBook::AddSheet(const std::string& name) {
    if (SheetCount() >= XlsxMaxSheets) throw EOleError("More than " + std::to_string(XlsxMaxSheets) + " worksheets");
    std::string given = name;
    // The search starts at the count plus one and skips names in use: with two sheets, one of them
    // called "Sheet3", the new one becomes "Sheet4".
    for (int n = SheetCount() + 1; given.empty(); ++n)
        if (!FindSheet("Sheet" + std::to_string(n))) given = "Sheet" + std::to_string(n);
    // The sheet joins the list unnamed so that SetName can apply its usual checks, and is removed
    // again if they fail. The list holds pointers, so references to earlier sheets survive its
    // growth.
    sheets_.push_back(std::make_unique<TXlsxSheet>(*this, ""));
    try {
        sheets_.back()->SetName(given);
    } catch (...) {
        sheets_.pop_back();
        throw;
    }
    return *sheets_.back();
}

TXlsxSheet& TXlsxBook::Sheet(int index) {
    if (index < 1 || index > SheetCount()) throw EOleError("Worksheet index " + std::to_string(index) + " out of range");
    return *sheets_[static_cast<size_t>(index - 1)];
}

TXlsxSheet* TXlsxBook::FindSheet(const std::string& name) {
    for (auto& sheet : sheets_)
        if (SameAsciiText(sheet->Name(), name)) return sheet.get();
    return nullptr;
}

// Returns the index of an equal format if there is one, otherwise appends it. Cells store these
// indexes, so entries must never be reordered or removed.
uint32_t TXlsxBook::Intern(const TXlsxFormat& format) {
    auto it = formatIndex_.find(format);
    if (it != formatIndex_.end()) return it->second;
    // The spreadsheet keeps at most 64000 cell formats.
    if (formats_.size() >= 64000) throw EOleError("More than 64000 cell formats");
    const uint32_t index = static_cast<uint32_t>(formats_.size());
    formats_.push_back(format);
    formatIndex_.emplace(format, index);
    return index;
}

uint32_t TXlsxBook::WithNumberFormat(uint32_t base, const std::string& numberFormat) {
    // Formatting many cells alike repeats the same base and number format; a hit here spares
    // copying the format and searching the table.
    for (const TRecentFormat& r : recent_)
        if (r.base == base && r.numberFormat == numberFormat) return r.result;
    TXlsxFormat format = formats_[base];
    format.NumberFormat = numberFormat;
    const uint32_t result = Intern(format);
    constexpr size_t kRecent = 8;
    if (recent_.size() < kRecent) {
        recent_.push_back({base, result, numberFormat});
    } else {
        // Once eight results are kept, the slots are overwritten in turn: after slot 7, (7 + 1) %
        // 8 leads back to slot 0.
        recent_[nextRecent_] = {base, result, numberFormat};
        nextRecent_ = (nextRecent_ + 1) % kRecent;
    }
    return result;
}

void TXlsxBook::CountCell() {
    if (++cells_ > XlsxMaxCells) {
        // Taken back before raising, so refused cells do not push the count past the limit.
        --cells_;
        throw EOleError("More than " + std::to_string(XlsxMaxCells) + " cells in one workbook");
    }
}

void TXlsxBook::SaveAs(const std::string& fileName) const {
    if (fileName.empty()) throw EOleError("SaveAs: no file name");
    const size_t slash = fileName.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : fileName.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    if (base.empty()) throw EOleError("SaveAs: " + fileName + " names a folder");
    // The temporary file sits in the target's folder because rename works only within one file
    // system. "out/a.xlsx" gives "out/.a.xlsx.XXXXXX", whose X's mkstemp replaces.
    std::string temp = (slash == std::string::npos ? std::string() : folder) + "." + base + ".XXXXXX";
    std::vector<char> pattern(temp.begin(), temp.end());
    pattern.push_back('\0');
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw EOleError("Cannot save " + fileName + ": " + std::strerror(errno));
    temp = pattern.data();
    // The mask can be read only by setting it, hence the second call to put it back. mkstemp makes
    // files private to their owner; with a mask of 022 the mode becomes 0644, as for an ordinarily
    // created file.
    const mode_t mask = umask(0);
    umask(mask);
    const bool modeSet = fchmod(fd, 0666 & ~mask) == 0;
    close(fd);
    try {
        if (!modeSet) throw EOleError("Cannot save " + fileName + ": " + std::strerror(errno));
        WriteTo(temp);
        if (std::rename(temp.c_str(), fileName.c_str()) != 0)
            throw EOleError("Cannot save " + fileName + ": " + std::strerror(errno));
    } catch (...) {
        // On any failure the partial file goes, and a file already under the target name keeps its
        // old content.
        unlink(temp.c_str());
        throw;
    }
}

void TXlsxBook::WriteTo(const std::string& path) const {
    lxw_workbook_options options{};
    options.use_zip64 = LXW_TRUE;   // large sheets pass the 4 GB of the plain zip format
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    if (!wb) throw EOleError("Cannot create the workbook " + path);
    lxw_error failed = LXW_NO_ERROR;
    // Keeps the first error instead of raising at once, because workbook_close must still run to
    // release the library's workbook.
    auto check = [&](lxw_error e) {
        if (e != LXW_NO_ERROR && failed == LXW_NO_ERROR) failed = e;
    };
    // libxlsxwriter formats of the ones the cells use, made once each.
    std::vector<lxw_format*> made(formats_.size(), nullptr);
    auto formatOf = [&](uint32_t index) -> lxw_format* {
        // Entry 0 is the default format, which the library applies when given null.
        if (index == 0) return nullptr;
        if (made[index]) return made[index];
        const TXlsxFormat& f = formats_[index];
        lxw_format* x = workbook_add_format(wb);
        if (!f.NumberFormat.empty()) format_set_num_format(x, f.NumberFormat.c_str());
        if (!f.FontName.empty()) format_set_font_name(x, f.FontName.c_str());
        if (f.FontSize > 0) format_set_font_size(x, f.FontSize);
        if (f.Bold) format_set_bold(x);
        if (f.Italic) format_set_italic(x);
        if (f.Strikeout) format_set_font_strikeout(x);
        if (f.Underline == 1) format_set_underline(x, LXW_UNDERLINE_SINGLE);
        if (f.Underline == 2) format_set_underline(x, LXW_UNDERLINE_DOUBLE);
        if (f.FontColor >= 0) format_set_font_color(x, static_cast<lxw_color_t>(f.FontColor));
        return made[index] = x;
    };
    for (const auto& sheet : sheets_) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, sheet->Name().c_str());
        if (!ws) {
            // Closing is also what frees the workbook, so it comes before the raise.
            workbook_close(wb);
            throw EOleError("Cannot add the worksheet " + sheet->Name());
        }
        // The library takes a first and a last column from 0: column 3 is passed as 2 and 2.
        for (const auto& [col, width] : sheet->ColumnWidths())
            check(worksheet_set_column(ws, static_cast<lxw_col_t>(col - 1), static_cast<lxw_col_t>(col - 1), width, nullptr));
        const auto& rows = sheet->Rows();
        for (size_t r = 0; r < rows.size() && failed == LXW_NO_ERROR; ++r) {
            const lxw_row_t row = static_cast<lxw_row_t>(r);
            for (size_t c = 0; c < rows[r].size(); ++c) {
                const TXlsxCell& cell = rows[r][c];
                const lxw_col_t col = static_cast<lxw_col_t>(c);
                switch (cell.Kind) {
                    case TXlsxCellKind::Number: check(worksheet_write_number(ws, row, col, cell.Number, formatOf(cell.Format))); break;
                    case TXlsxCellKind::Text: check(worksheet_write_string(ws, row, col, cell.Text.c_str(), formatOf(cell.Format))); break;
                    case TXlsxCellKind::Boolean: check(worksheet_write_boolean(ws, row, col, cell.Number != 0, formatOf(cell.Format))); break;
                    case TXlsxCellKind::Empty:
                        // Blanks that merely fill a row up to a later cell are skipped; only those
                        // with a format of their own need a record.
                        if (cell.Format) check(worksheet_write_blank(ws, row, col, formatOf(cell.Format)));
                        break;
                }
            }
        }
    }
    // The library assembles the file during this call, so its result counts too, unless an earlier
    // error is already held.
    const lxw_error closed = workbook_close(wb);
    if (failed == LXW_NO_ERROR) failed = closed;
    if (failed != LXW_NO_ERROR) throw EOleError(std::string("Cannot write the workbook: ") + lxw_strerror(failed));
}

// ---- helpers ----------------------------------------------------------------------------------------

std::string XlsxNumberFormatOfLocal(const std::string& local) {
    // The localized names of the general format become "General"; other formats pass through
    // unchanged.
    if (local == "G/通用格式" || local == "G/通用格式 " || local == "常规" || local == "General") return "General";
    return local;
}

// Accepts names such as "B12", "b12" or "$B$12" and nothing after them. The outputs are set only
// on success, so a caller's values survive a false result.
bool XlsxParseCellName(const std::string& name, int& row, int& col) {
    size_t i = 0;
    if (i < name.size() && name[i] == '$') ++i;
    int c = 0, letters = 0;
    for (; i < name.size() && std::isalpha(static_cast<unsigned char>(name[i])); ++i, ++letters) {
        if (letters >= 3) return false;
        // Letters are digits of base 26 running from 1 to 26: "AA" is 1 * 26 + 1 = 27. The caps of
        // three letters and seven digits keep both sums far from overflowing an int before the
        // range check.
        c = c * 26 + (std::toupper(static_cast<unsigned char>(name[i])) - 'A' + 1);
    }
    if (letters == 0) return false;
    if (i < name.size() && name[i] == '$') ++i;
    int r = 0, digits = 0;
    for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i, ++digits) {
        if (digits >= 7) return false;
        r = r * 10 + (name[i] - '0');
    }
    if (digits == 0 || i != name.size() || r < 1 || r > XlsxMaxRows || c > XlsxMaxCols) return false;
    row = r;
    col = c;
    return true;
}
