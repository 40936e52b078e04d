/*
 * Serves a spreadsheet program's automation members on top of TXlsxBook, so that callers can fill,
 * format, save and open workbooks by member name. The application object keeps the list of open
 * workbooks; workbook, worksheet, range and font objects are light views made on request. Views of
 * one workbook share a TBookHandle, so a change made through one shows in the others, and the book
 * lives as long as a view holds it. An Invoke compares the member name in turn and raises
 * EOleError for what it does not serve. A static initialiser registers the class under its ProgID.
 */
#include "platform/office/ExcelApp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/ShellAPI.h"
#include "platform/office/XlsxBook.h"
#include "platform/rtl/Exceptions.h"
#include "platform/variant/Automation.h"

namespace {

// Member names compare ignoring ASCII case, as the automation library does.
bool Is(const std::string& member, const char* name) {
    // The loop stops at the end of the shorter name, so the last line has to see both ended: "Val"
    // against "Value" stops at 3 with a character left over and gives false.
    size_t i = 0;
    for (; i < member.size() && name[i]; ++i) {
        char a = member[i], b = name[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
        if (a != b) return false;
    }
    return i == member.size() && !name[i];
}

[[noreturn]] void Unknown(const std::string& member) { throw EOleError("Unknown name: " + member); }

// For required arguments: one that was passed as EmptyParam counts as missing, just like one
// beyond the end. The result refers into args or to what the argument points at, so it must not
// outlive them.
const OleVariant& Arg(const std::vector<OleVariant>& args, size_t n, const std::string& member) {
    if (n >= args.size() || args[n].Deref().IsEmptyParam())
        throw EOleError("Invalid number of parameters: " + member);
    return args[n].Deref();
}

bool HasArg(const std::vector<OleVariant>& args, size_t n) { return n < args.size() && !args[n].Deref().IsEmptyParam(); }

// A put takes exactly the new value, so a put that also carries index arguments raises.
const OleVariant& PutValue(const std::vector<OleVariant>& args, const std::string& member) {
    if (args.size() != 1) throw EOleError("Invalid number of parameters: " + member);
    return args[0].Deref();
}

// A text that reads wholly as a plain decimal number.
bool NumberOfText(const std::string& text, double& value) {
    // Decides whether typed text becomes a number. Spaces around it are dropped and one sign and
    // one dot are allowed: " -12.50 " gives -12.5, while "1e5", "1,000" and "12 kg" are refused
    // and stay text.
    size_t i = 0, n = text.size();
    while (i < n && text[i] == ' ') ++i;
    while (n > i && text[n - 1] == ' ') --n;
    if (i == n) return false;
    size_t p = i;
    if (text[p] == '-' || text[p] == '+') ++p;
    bool digits = false, dot = false;
    for (; p < n; ++p) {
        if (text[p] >= '0' && text[p] <= '9') digits = true;
        else if (text[p] == '.' && !dot) dot = true;
        else return false;
    }
    // A lone sign or dot has no digit and is refused. The limit of 300 characters also keeps the
    // value below 1e300, within the range of a double.
    if (!digits || n - i > 300) return false;
    value = std::strtod(text.substr(i, n - i).c_str(), nullptr);
    return std::isfinite(value);
}

// The first 16 entries of the spreadsheet's default palette (ColorIndex), as 0xRRGGBB.
constexpr int32_t kPalette[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
                                0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080};

// Automation colours are 0xBBGGRR.
int32_t RgbOfAutomationColor(int64_t bgr) {
    if (bgr < 0 || bgr > 0xFFFFFF) throw EOleError("Colour value " + std::to_string(bgr) + " is out of range");
    // Swaps the outer bytes and leaves green in place: the automation value 0x0000FF, which is
    // red, becomes 0xFF0000.
    return static_cast<int32_t>(((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF));
}

// Text files opened as workbooks are read whole, up to this size.
constexpr std::streamoff kMaxOpenTextBytes = 64 << 20;

// Puts on more cells than this are refused: a whole-column format would make a million cells.
constexpr int64_t kMaxRangePut = 1000000;

// The state that the views of one workbook share. Sheet numbers count from 1, and saved goes to
// false when a put changes the book.
struct TBookHandle {
    TXlsxBook book;
    int activeSheet = 1;
    std::string fullName;   // after SaveAs
    bool saved = true;
};
using TBookPtr = std::shared_ptr<TBookHandle>;

class TExcelRange;

// Holds the range rather than a copy of a format, so a put reaches all cells of that range and a
// read sees their present state.
class TExcelFont : public IDispatch {
public:
    explicit TExcelFont(std::shared_ptr<TExcelRange> range) : range_(std::move(range)) {}
    OleVariant Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) override;

private:
    std::shared_ptr<TExcelRange> range_;
};

class TExcelRange : public IDispatch {
public:
    // The corners may come in any order: B3 and A1 give the same range as A1 and B3. The loops
    // over the range rely on r1_ <= r2_ and c1_ <= c2_.
    TExcelRange(TBookPtr book, int sheet, int r1, int c1, int r2, int c2)
        : book_(std::move(book)), sheet_(sheet), r1_(std::min(r1, r2)), c1_(std::min(c1, c2)), r2_(std::max(r1, r2)),
          c2_(std::max(c1, c2)) {}
    OleVariant Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) override;

    TXlsxSheet& Sheet() const { return book_->book.Sheet(sheet_); }
    // Widened before the multiplication, since rows times columns of a large range can exceed an
    // int.
    int64_t Count() const { return (static_cast<int64_t>(r2_) - r1_ + 1) * (static_cast<int64_t>(c2_) - c1_ + 1); }
    template <class F>
    void EachCell(F&& f) {
        // The size is checked before the first cell is visited, so a refused put has changed
        // nothing.
        if (Count() > kMaxRangePut) throw EOleError("The range holds more than " + std::to_string(kMaxRangePut) + " cells");
        for (int r = r1_; r <= r2_; ++r)
            for (int c = c1_; c <= c2_; ++c) f(r, c);
        book_->saved = false;
    }
    template <class F>
    void ChangeFormat(F&& change) {
        // Each cell's own format is changed in place, so cells that differ in other properties
        // keep those differences.
        EachCell([&](int r, int c) { Sheet().ChangeFormat(r, c, change); });
    }
    // The top left cell answers for the whole range; a mix of formats is not reported as such.
    const TXlsxFormat& FirstFormat() const { return Sheet().FormatOf(r1_, c1_); }

private:
    void PutCellValue(int r, int c, const OleVariant& v);
    OleVariant CellValue(int r, int c) const;

    TBookPtr book_;
    int sheet_, r1_, c1_, r2_, c2_;
};

// The type of the value picks the kind of cell, and an empty or null value clears it. Text that
// reads as a number is stored as one unless the cell's format is "@": "007" becomes 7 in a plain
// cell and stays "007" in a text cell. A caller who wants the digits kept must therefore put
// NumberFormat before Value.
void TExcelRange::PutCellValue(int r, int c, const OleVariant& v) {
    TXlsxSheet& sheet = Sheet();
    if (v.IsEmpty() || v.IsNull()) {
        sheet.Clear(r, c);
    } else if (v.BaseType() == varBoolean) {
        sheet.SetBoolean(r, c, v.AsBoolean());
    } else if (v.IsNumeric() || v.BaseType() == varDate) {
        // A date is stored as its number of days, and CellValue later gives back that number, not
        // a date.
        sheet.SetNumber(r, c, v.AsDouble());
    } else if (v.IsText()) {
        double number = 0;
        std::string text = v.AsString();
        if (sheet.FormatOf(r, c).NumberFormat != "@" && NumberOfText(text, number)) sheet.SetNumber(r, c, number);
        else sheet.SetText(r, c, std::move(text));
    } else {
        throw EOleError("Type mismatch: a cell takes no " + VarTypeName(v.BaseType()));
    }
}

// A cell that was never filled and one that is empty both read as an unassigned variant. Booleans
// are kept in the Number field, where anything but 0 is true.
OleVariant TExcelRange::CellValue(int r, int c) const {
    const TXlsxCell* cell = Sheet().FindCell(r, c);
    if (!cell) return {};
    switch (cell->Kind) {
        case TXlsxCellKind::Number: return cell->Number;
        case TXlsxCellKind::Text: return cell->Text;
        case TXlsxCellKind::Boolean: return cell->Number != 0;
        case TXlsxCellKind::Empty: break;
    }
    return {};
}

OleVariant TExcelRange::Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) {
    const bool put = kind == InvokeKind::PropertyPut;
    // Just the sheet becomes active; no selection of cells is remembered.
    if (!put && (Is(member, "Select") || Is(member, "Activate"))) {
        book_->activeSheet = sheet_;
        return true;
    }
    if (Is(member, "Value") || Is(member, "Value2") || (!put && Is(member, "Text"))) {
        if (put) {
            const OleVariant& v = PutValue(args, member);
            if (v.IsArray()) throw EOleError("Type mismatch: arrays are not taken by " + member);
            // The one value goes into every cell of the range, and each cell decides by its own
            // format whether text becomes a number.
            EachCell([&](int r, int c) { PutCellValue(r, c, v); });
            return {};
        }
        // One cell gives a plain value, several give an array. For one cell, Text is the value
        // turned into a string; the number format plays no part in it.
        if (Count() == 1) return Is(member, "Text") ? OleVariant(CellValue(r1_, c1_).AsString()) : CellValue(r1_, c1_);
        if (Count() > kMaxRangePut) throw EOleError("The range holds more than " + std::to_string(kMaxRangePut) + " cells");
        // The array counts from 1 in both dimensions wherever the range lies: B2:C4 gives 1..3 by
        // 1..2, with C4 at (3, 2).
        OleVariant values = OleVariant::CreateArray({{1, r2_ - r1_ + 1}, {1, c2_ - c1_ + 1}});
        for (int r = r1_; r <= r2_; ++r)
            for (int c = c1_; c <= c2_; ++c) values.PutElement({r - r1_ + 1, c - c1_ + 1}, CellValue(r, c));
        return values;
    }
    if (Is(member, "NumberFormat") || Is(member, "NumberFormatLocal")) {
        if (put) {
            // Both member names accept the local spelling. "General" is stored as an empty string,
            // which is also the state of a cell without a format, and the read below turns it back
            // into a name.
            std::string format = XlsxNumberFormatOfLocal(PutValue(args, member).AsString());
            if (format == "General") format.clear();
            EachCell([&](int r, int c) { Sheet().SetNumberFormat(r, c, format); });
            return {};
        }
        const std::string& format = FirstFormat().NumberFormat;
        return format.empty() ? std::string(Is(member, "NumberFormatLocal") ? "G/通用格式" : "General") : format;
    }
    if (Is(member, "Font")) {
        if (put) throw EOleError("Member not found: " + member);
        // The font shares ownership of this range, which works because ranges are created through
        // make_shared; shared_from_this would throw on one that is not.
        return std::make_shared<TExcelFont>(std::static_pointer_cast<TExcelRange>(shared_from_this()));
    }
    if (Is(member, "ColumnWidth")) {
        if (put) {
            const double width = PutValue(args, member).AsDouble();
            // Goes by column instead of through EachCell, so the limit on cells does not stand in
            // the way of setting the width of whole columns.
            for (int c = c1_; c <= c2_; ++c) Sheet().SetColumnWidth(c, width);
            book_->saved = false;
            return {};
        }
        return Sheet().ColumnWidth(c1_);
    }
    if (put) throw EOleError("Member not found: " + member);
    if (Is(member, "Cells") || Is(member, "Item")) {
        // Positions count from the range's top left cell and may lie outside the range: from C5,
        // Cells(2, 3) is row 6, column 5, that is E6. Without a second argument the column is the
        // first one.
        const int r = Arg(args, 0, member).AsInteger(), c = HasArg(args, 1) ? args[1].Deref().AsInteger() : 1;
        return std::make_shared<TExcelRange>(book_, sheet_, r1_ + r - 1, c1_ + c - 1, r1_ + r - 1, c1_ + c - 1);
    }
    if (Is(member, "Row")) return r1_;
    if (Is(member, "Column")) return c1_;
    if (Is(member, "Count")) return static_cast<long long>(Count());
    // Keeps the columns and widens the rows to the full sheet, which suits members that work by
    // column, such as ColumnWidth and AutoFit.
    if (Is(member, "EntireColumn")) return std::make_shared<TExcelRange>(book_, sheet_, 1, c1_, XlsxMaxRows, c2_);
    if (Is(member, "AutoFit")) {
        // Widest text of each column, in characters (CJK characters count two), within the limits.
        for (int c = c1_; c <= c2_; ++c) {
            size_t widest = 0;
            const auto& rows = Sheet().Rows();
            for (const auto& line : rows) {
                // A stored row reaches only as far as its own cells, so a shorter one has nothing
                // in this column and reading it would run past its end.
                if (static_cast<size_t>(c) > line.size()) continue;
                const TXlsxCell& cell = line[static_cast<size_t>(c - 1)];
                std::string text = cell.Kind == TXlsxCellKind::Text ? cell.Text : OleVariant(cell.Number).AsString();
                size_t width = 0;
                for (size_t i = 0; i < text.size(); ++i) {
                    const unsigned char ch = static_cast<unsigned char>(text[i]);
                    // The text is UTF-8. Continuation bytes are skipped so that a character counts
                    // once; a lead byte from 0xE0 up starts a sequence of three or four bytes and
                    // counts two. One ASCII letter and one CJK character measure 1 + 2 = 3.
                    if ((ch & 0xC0) == 0x80) continue;
                    width += ch >= 0xE0 ? 2 : 1;
                }
                widest = std::max(widest, width);
            }
            // One character of margin is added and the width stops at 255; a column without text
            // gets a width of 1.
            Sheet().SetColumnWidth(c, std::min<double>(255, static_cast<double>(widest) + 1));
        }
        return true;
    }
    Unknown(member);
}

// Reads answer from the range's first cell, puts go to all its cells through ChangeFormat and
// touch just the property named. Values are checked before ChangeFormat runs, so a refused one
// leaves the cells as they were.
OleVariant TExcelFont::Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) {
    const bool put = kind == InvokeKind::PropertyPut;
    const TXlsxFormat& now = range_->FirstFormat();
    if (Is(member, "Name")) {
        // A cell without a font name reads as "Calibri", though nothing is stored for it; Size
        // does the same with 11.
        if (!put) return now.FontName.empty() ? std::string("Calibri") : now.FontName;
        const std::string name = PutValue(args, member).AsString();
        if (name.size() > 128) throw EOleError("Font name too long");
        range_->ChangeFormat([&](TXlsxFormat& f) { f.FontName = name; });
        return {};
    }
    if (Is(member, "Size")) {
        if (!put) return now.FontSize > 0 ? now.FontSize : 11.0;
        const double size = PutValue(args, member).AsDouble();
        // Written as a negated range test so that a NaN, which fails both comparisons, is refused
        // as well.
        if (!(size >= 1 && size <= 409)) throw EOleError("Font size out of range");
        range_->ChangeFormat([&](TXlsxFormat& f) { f.FontSize = size; });
        return {};
    }
    if (Is(member, "Bold") || Is(member, "Italic")) {
        const bool bold = Is(member, "Bold");
        if (!put) return bold ? now.Bold : now.Italic;
        const bool on = PutValue(args, member).AsBoolean();
        // Sets one of the two flags and leaves the other alone, unlike FontStyle, which writes
        // both.
        range_->ChangeFormat([&](TXlsxFormat& f) { (bold ? f.Bold : f.Italic) = on; });
        return {};
    }
    if (Is(member, "FontStyle")) {
        if (!put) return std::string(now.Bold && now.Italic ? "Bold Italic" : now.Bold ? "Bold" : now.Italic ? "Italic" : "Regular");
        const std::string style = PutValue(args, member).AsString();
        bool bold = false, italic = false;
        if (Is(style, "Bold")) bold = true;
        else if (Is(style, "Italic")) italic = true;
        else if (Is(style, "Bold Italic")) bold = italic = true;
        else if (!Is(style, "Regular")) throw EOleError("Unknown font style: " + style);
        // Both flags are written, so the style "Bold" also takes italic off and "Regular" clears
        // the two.
        range_->ChangeFormat([&](TXlsxFormat& f) { f.Bold = bold, f.Italic = italic; });
        return {};
    }
    if (Is(member, "Underline")) {
        // xlUnderlineStyleNone -4142, Single 2, Double -4119.
        if (!put) return now.Underline == 1 ? 2 : now.Underline == 2 ? -4119 : -4142;
        const int style = PutValue(args, member).AsInteger();
        // The cell stores 0 for none, 1 for single and 2 for double; the automation values 0 and
        // -4142 leave u at 0.
        uint8_t u = 0;
        if (style == 2 || style == -1) u = 1;   // -1: True
        else if (style == -4119) u = 2;
        else if (style != -4142 && style != 0) throw EOleError("Unknown underline style " + std::to_string(style));
        range_->ChangeFormat([&](TXlsxFormat& f) { f.Underline = u; });
        return {};
    }
    if (Is(member, "Strikethrough")) {
        if (!put) return now.Strikeout;
        const bool on = PutValue(args, member).AsBoolean();
        range_->ChangeFormat([&](TXlsxFormat& f) { f.Strikeout = on; });
        return {};
    }
    if (Is(member, "Color")) {
        if (!put) {
            // A negative FontColor means that no colour was set and reads as black. The swap below
            // undoes RgbOfAutomationColor, so a stored 0xFF0000 is answered as 0x0000FF, or 255.
            const int32_t rgb = now.FontColor < 0 ? 0 : now.FontColor;
            return static_cast<long long>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
        }
        const int32_t rgb = RgbOfAutomationColor(PutValue(args, member).AsInt64());
        range_->ChangeFormat([&](TXlsxFormat& f) { f.FontColor = rgb; });
        return {};
    }
    if (Is(member, "ColorIndex")) {
        if (!put) {
            // Looks for an exact match and answers its position counted from 1; a colour outside
            // these 16 reads as automatic, as does one that was not set.
            for (int i = 0; i < 16; ++i)
                if (kPalette[i] == now.FontColor) return i + 1;
            return -4105;   // xlColorIndexAutomatic
        }
        const int index = PutValue(args, member).AsInteger();
        // Stays at -1, no colour set, for the automatic and none indexes. An index of 3 takes
        // kPalette[2], which is 0xFF0000, already in the stored byte order.
        int32_t rgb = -1;
        if (index >= 1 && index <= 16) rgb = kPalette[index - 1];
        else if (index != -4105 && index != -4142) throw EOleError("Colour index " + std::to_string(index) + " is not served");
        range_->ChangeFormat([&](TXlsxFormat& f) { f.FontColor = rgb; });
        return {};
    }
    Unknown(member);
}

// Refers to its sheet by number and looks it up in the shared book on each use, so it holds no
// reference into the book's own storage.
class TExcelWorksheet : public IDispatch {
public:
    TExcelWorksheet(TBookPtr book, int sheet) : book_(std::move(book)), sheet_(sheet) {}
    OleVariant Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) override {
        // Cells first: the exports ask for it on every write.
        if (kind != InvokeKind::PropertyPut && Is(member, "Cells")) {
            // Row and column are both required here, unlike Cells on a range, and they are checked
            // against the sheet's limits before a range is made.
            const int r = Arg(args, 0, member).AsInteger(), c = Arg(args, 1, member).AsInteger();
            if (r < 1 || r > XlsxMaxRows || c < 1 || c > XlsxMaxCols)
                throw EOleError("Cell (" + std::to_string(r) + ", " + std::to_string(c) + ") is outside the worksheet");
            return std::make_shared<TExcelRange>(book_, sheet_, r, c, r, c);
        }
        TXlsxSheet& sheet = book_->book.Sheet(sheet_);
        if (Is(member, "Name")) {
            if (kind != InvokeKind::PropertyPut) return sheet.Name();
            sheet.SetName(PutValue(args, member).AsString());
            book_->saved = false;
            return {};
        }
        if (kind == InvokeKind::PropertyPut) throw EOleError("Member not found: " + member);
        if (Is(member, "Range")) return RangeOf(args, member);
        if (Is(member, "Columns")) return ColumnsOf(Arg(args, 0, member), member);
        if (Is(member, "Activate") || Is(member, "Select")) {
            book_->activeSheet = sheet_;
            return {};
        }
        if (Is(member, "Index")) return sheet_;
        Unknown(member);
    }

private:
    // Takes two corner cells as objects or a text such as "B2:D5". Either corner may come first,
    // since the range puts them in order.
    OleVariant RangeOf(const std::vector<OleVariant>& args, const std::string& member) {
        const OleVariant& first = Arg(args, 0, member);
        int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
        if (first.IsDispatch()) {
            // Range(Cells(a, b), Cells(c, d)): the corners' rows and columns.
            const OleVariant& second = HasArg(args, 1) ? args[1].Deref() : first;
            r1 = first.Get("Row").AsInteger(), c1 = first.Get("Column").AsInteger();
            r2 = second.Get("Row").AsInteger(), c2 = second.Get("Column").AsInteger();
        } else {
            const std::string text = first.AsString();
            const size_t colon = text.find(':');
            // Without a colon, substr(0, npos) is the whole text, so "B2" is parsed twice and
            // gives a range of one cell.
            if (!XlsxParseCellName(text.substr(0, colon), r1, c1) ||
                !XlsxParseCellName(colon == std::string::npos ? text.substr(0, colon) : text.substr(colon + 1), r2, c2))
                throw EOleError("Invalid range: " + text);
        }
        return std::make_shared<TExcelRange>(book_, sheet_, r1, c1, r2, c2);
    }
    // Takes a column number or letters. A row number of 1 is appended so that the parser for cell
    // names can be used: "B:D" is read as B1 and D1 and gives columns 2 to 4, and the parsed row
    // is ignored.
    OleVariant ColumnsOf(const OleVariant& which, const std::string& member) {
        int c1 = 0, c2 = 0, row = 0;
        if (which.IsNumeric()) {
            c1 = c2 = which.AsInteger();
        } else {
            const std::string text = which.AsString();
            const size_t colon = text.find(':');
            if (!XlsxParseCellName(text.substr(0, colon) + "1", row, c1) ||
                !XlsxParseCellName((colon == std::string::npos ? text : text.substr(colon + 1)) + "1", row, c2))
                throw EOleError("Invalid columns: " + text);
        }
        // This is where a numeric argument gets its range check, since it bypasses the parser.
        if (c1 < 1 || c1 > XlsxMaxCols || c2 < 1 || c2 > XlsxMaxCols) throw EOleError(member + ": column out of range");
        return std::make_shared<TExcelRange>(book_, sheet_, 1, c1, XlsxMaxRows, c2);
    }

    TBookPtr book_;
    int sheet_;
};

class TExcelWorksheets : public IDispatch {
public:
    explicit TExcelWorksheets(TBookPtr book) : book_(std::move(book)) {}
    OleVariant Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) override {
        if (kind == InvokeKind::PropertyPut) throw EOleError("Member not found: " + member);
        if (Is(member, "Count")) return book_->book.SheetCount();
        if (Is(member, "Item")) return SheetOf(book_, Arg(args, 0, member));
        if (Is(member, "Add")) {
            book_->book.AddSheet();
            // The new sheet's number is the count after adding; it becomes the active sheet and is
            // returned.
            book_->activeSheet = book_->book.SheetCount();
            book_->saved = false;
            return std::make_shared<TExcelWorksheet>(book_, book_->activeSheet);
        }
        Unknown(member);
    }
    // Finds a sheet by number, counted from 1, or by name, ignoring ASCII case. It is static so
    // that the workbook can serve Worksheets(x) without making the collection first.
    static OleVariant SheetOf(const TBookPtr& book, const OleVariant& which) {
        if (which.IsNumeric()) {
            book->book.Sheet(which.AsInteger());   // raises out of range
            return std::make_shared<TExcelWorksheet>(book, which.AsInteger());
        }
        for (int n = 1; n <= book->book.SheetCount(); ++n)
            if (Is(book->book.Sheet(n).Name(), which.AsString().c_str())) return std::make_shared<TExcelWorksheet>(book, n);
        throw EOleError("No worksheet named " + which.AsString());
    }

private:
    TBookPtr book_;
};

class TExcelWorkbook : public IDispatch {
public:
    explicit TExcelWorkbook(TBookPtr book) : book_(std::move(book)) {}
    OleVariant Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) override {
        if (kind == InvokeKind::PropertyPut) {
            if (Is(member, "Saved")) {
                book_->saved = PutValue(args, member).AsBoolean();
                return {};
            }
            throw EOleError("Member not found: " + member);
        }
        if (Is(member, "ActiveSheet")) return std::make_shared<TExcelWorksheet>(book_, book_->activeSheet);
        if (Is(member, "Worksheets") || Is(member, "Sheets")) {
            if (HasArg(args, 0)) return TExcelWorksheets::SheetOf(book_, args[0].Deref());
            return std::make_shared<TExcelWorksheets>(book_);
        }
        if (Is(member, "SaveAs")) {
            const std::string name = Arg(args, 0, member).AsString();
            // Name and saved flag change after the write has returned, so a SaveAs that raises
            // keeps the old name and leaves the book marked as it was.
            book_->book.SaveAs(name);
            book_->fullName = name;
            book_->saved = true;
            return {};
        }
        if (Is(member, "Save")) {
            if (book_->fullName.empty()) throw EOleError("The workbook has no file name yet: use SaveAs");
            book_->book.SaveAs(book_->fullName);
            book_->saved = true;
            return {};
        }
        if (Is(member, "Close")) {
            // Sets a mark and writes nothing, whatever the saved flag says. The application drops
            // the workbook the next time it calls Open, while objects that still hold the book can
            // go on using it.
            closed = true;
            return {};
        }
        if (Is(member, "FullName")) return book_->fullName;
        if (Is(member, "Name")) {
            // For a name without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the
            // whole name is returned.
            const size_t slash = book_->fullName.find_last_of('/');
            return book_->fullName.empty() ? std::string("Book1") : book_->fullName.substr(slash + 1);
        }
        if (Is(member, "Saved")) return book_->saved;
        Unknown(member);
    }
    const TBookPtr& Book() const { return book_; }
    bool closed = false;

private:
    TBookPtr book_;
};

class TExcelApplication;

// Holds the application weakly also because the application keeps this collection: two strong
// references would keep each other alive for good.
class TExcelWorkbooks : public IDispatch {
public:
    explicit TExcelWorkbooks(std::weak_ptr<TExcelApplication> app) : app_(std::move(app)) {}
    OleVariant Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) override;

private:
    std::weak_ptr<TExcelApplication> app_;   // a caller may keep the collection longer than the program
};

class TExcelApplication : public IDispatch {
public:
    OleVariant Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) override {
        if (Is(member, "Visible")) {
            if (kind != InvokeKind::PropertyPut) return visible_;
            // Each put of True opens all named workbooks again, and a workbook without a file name
            // is skipped. What the user sees is the file as last written, not later changes in
            // memory.
            visible_ = PutValue(args, member).AsBoolean();
            // Showing the program hands the saved workbooks to the user.
            if (visible_)
                for (const auto& book : Open())
                    if (!book->Book()->fullName.empty()) ShellExecuteVerb("open", book->Book()->fullName);
            return {};
        }
        if (Is(member, "SheetsInNewWorkbook")) {
            if (kind != InvokeKind::PropertyPut) return sheetsInNewWorkbook_;
            const int n = PutValue(args, member).AsInteger();
            if (n < 1 || n > XlsxMaxSheets) throw EOleError("SheetsInNewWorkbook out of range: " + std::to_string(n));
            sheetsInNewWorkbook_ = n;
            return {};
        }
        if (Is(member, "DisplayAlerts") || Is(member, "ScreenUpdating")) {
            // The two flags are stored so that they read back as set; nothing else in this class
            // consults them.
            bool& flag = Is(member, "DisplayAlerts") ? displayAlerts_ : screenUpdating_;
            if (kind != InvokeKind::PropertyPut) return flag;
            flag = PutValue(args, member).AsBoolean();
            return {};
        }
        if (kind == InvokeKind::PropertyPut) throw EOleError("Member not found: " + member);
        if (Is(member, "Workbooks")) {
            // Made on first use rather than in a constructor, since shared_from_this needs the
            // application to be owned by a shared_ptr already. Later calls get the same
            // collection.
            if (!workbooks_)
                workbooks_ = std::make_shared<TExcelWorkbooks>(std::static_pointer_cast<TExcelApplication>(shared_from_this()));
            return workbooks_;
        }
        if (Is(member, "ActiveWorkbook")) {
            // The workbook added or opened last among those not closed counts as active; with none
            // open the answer is an unassigned variant, not an error.
            auto open = Open();
            if (open.empty()) return {};
            return open.back();
        }
        if (Is(member, "ActiveSheet")) {
            auto open = Open();
            if (open.empty()) return {};
            return std::make_shared<TExcelWorksheet>(open.back()->Book(), open.back()->Book()->activeSheet);
        }
        if (Is(member, "Quit")) {
            // Releases the application's hold on its workbooks without saving them; one that a
            // caller still holds stays usable.
            books_.clear();
            return {};
        }
        Unknown(member);
    }

    std::shared_ptr<TExcelWorkbook> AddWorkbook() {
        // Open drops closed workbooks first, so they do not count towards the limit.
        if (Open().size() >= 64) throw EOleError("More than 64 open workbooks");
        auto handle = std::make_shared<TBookHandle>();
        for (int n = 0; n < sheetsInNewWorkbook_; ++n) handle->book.AddSheet();
        auto book = std::make_shared<TExcelWorkbook>(handle);
        books_.push_back(book);
        return book;
    }
    // A tab-separated text file (UTF-8, lines ended by CR LF or LF) as a workbook of one sheet named
    // after the file; cells are typed as typed input is.
    std::shared_ptr<TExcelWorkbook> OpenTextWorkbook(const std::string& fileName) {
        if (Open().size() >= 64) throw EOleError("More than 64 open workbooks");
        std::ifstream in(fileName, std::ios::binary);
        if (!in) throw EOleError("Cannot open " + fileName);
        // The size is measured by seeking to the end, so a file over the limit is refused before
        // memory is taken for it. A failed tellg gives -1 and is refused here too.
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size < 0 || size > kMaxOpenTextBytes)
            throw EOleError(fileName + " is larger than " + std::to_string(kMaxOpenTextBytes) + " bytes");
        in.seekg(0);
        std::string text(static_cast<size_t>(size), '\0');
        if (!in.read(text.data(), size)) throw EOleError("Cannot read " + fileName);
        auto handle = std::make_shared<TBookHandle>();
        std::string name = fileName.substr(fileName.find_last_of('/') + 1);
        // Removes the last suffix only: "stock.may.txt" gives "stock.may". A name that starts with
        // its only dot is kept whole, since cutting there would leave nothing.
        if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
        TXlsxSheet* added = nullptr;
        try {
            added = &handle->book.AddSheet(name);
        } catch (const EOleError&) {
            added = &handle->book.AddSheet();   // a file name that is no sheet name ("Sheet1" instead)
        }
        TXlsxSheet& sheet = *added;
        int row = 1;
        // A line feed at the end of the file puts at on text.size() and ends the loop, so it adds
        // no row. Empty lines in between do count: "a", an empty line and "b" fill rows 1 and 3.
        for (size_t at = 0; at < text.size(); ++row) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            at = end + 1;
            int col = 1;
            // Fields are counted even when empty, so a tab-separated "a", nothing, "b" fills
            // columns 1 and 3 and leaves no cell in column 2. The test for the last field sits at
            // the end so that a line without a tab still yields one field.
            for (size_t from = 0;; ++col) {
                size_t tab = line.find('\t', from);
                std::string value = line.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
                double number = 0;
                if (NumberOfText(value, number)) sheet.SetNumber(row, col, number);   // raises past the sheet's limits
                else if (!value.empty()) sheet.SetText(row, col, value);
                if (tab == std::string::npos) break;
                from = tab + 1;
            }
        }
        handle->fullName = fileName;
        auto book = std::make_shared<TExcelWorkbook>(handle);
        books_.push_back(book);
        return book;
    }
    // Removes the workbooks marked by Close and returns a copy of the list in the order of adding.
    // Callers go through this rather than books_, which may still hold closed ones.
    std::vector<std::shared_ptr<TExcelWorkbook>> Open() {
        std::erase_if(books_, [](const auto& b) { return b->closed; });
        return books_;
    }

private:
    bool visible_ = false, displayAlerts_ = true, screenUpdating_ = true;
    int sheetsInNewWorkbook_ = 3;
    std::vector<std::shared_ptr<TExcelWorkbook>> books_;
    std::shared_ptr<TExcelWorkbooks> workbooks_;
};

OleVariant TExcelWorkbooks::Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) {
    if (kind == InvokeKind::PropertyPut) throw EOleError("Member not found: " + member);
    std::shared_ptr<TExcelApplication> app = app_.lock();
    if (!app) throw EOleError("The spreadsheet program has ended");
    if (Is(member, "Add")) return app->AddWorkbook();
    if (Is(member, "Open")) return app->OpenTextWorkbook(Arg(args, 0, member).AsString());
    // Taken after the Add and Open branches and free of closed workbooks. Indexes count from 1 in
    // that list, so closing an earlier workbook moves the later ones down by one.
    auto open = app->Open();
    if (Is(member, "Count")) return static_cast<int>(open.size());
    if (Is(member, "Item")) {
        const int n = Arg(args, 0, member).AsInteger();
        if (n < 1 || n > static_cast<int>(open.size())) throw EOleError("Workbook index out of range");
        return open[static_cast<size_t>(n - 1)];
    }
    Unknown(member);
}

// Runs the registration while the image's static objects are set up. The comma expression turns
// the void call into a bool that can initialise a constant.
const bool kRegistered = (RegisterExcelApplication(), true);

}  // namespace

// Named by the library's link option so that the unit, and with it the registration, is in every image.
extern "C" __attribute__((visibility("default"))) void QwExcelAppLinked() {}

// A factory that is already registered under the ProgID stays in place, so calling this again
// changes nothing. Each object made by the factory is a separate application with its own
// workbooks and settings.
void RegisterExcelApplication() {
    (void)kRegistered;
    if (!IsComClassRegistered(ExcelApplicationProgId))
        RegisterComClass(ExcelApplicationProgId, [] { return std::make_shared<TExcelApplication>(); });
}
