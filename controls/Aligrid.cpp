// The formatted string grid's store, its resolution rules and its definition stream. Records are
// created on demand and owned by their lists; every font, brush and control a record holds tells the
// grid of its changes, and the grid repaints.
#include "controls/Aligrid.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <chrono>
#include <numeric>

#include "platform/classes/FormReader.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/Clipbrd.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MaskUtils.h"

namespace {
// Indexes from a definition are 16-bit values.
int StreamIndex(int value) { return static_cast<int>(static_cast<uint32_t>(value) & 0xFFFFu); }


// Grows a list until index is a place in it and never shrinks it. An index at or above MaxIndex
// throws before anything is allocated, so a large index from a definition cannot ask for unlimited
// memory. New entries are default-built: null records, empty hints, empty inner lists. A negative
// index passes without effect, so callers have to reject it first.
template <class T>
void EnsureSize(std::vector<T>& v, int index) {
    if (index >= TCellPropertyStore::MaxIndex) throw EInvalidGridOperation(SGridIndexOutOfRange);
    if (static_cast<int>(v.size()) <= index) v.resize(static_cast<size_t>(index) + 1);
}

// Inserting, removing, moving and exchanging entries of one list; a list that does not reach the
// place is left as it is.
template <class T>
void InsertAt(std::vector<T>& v, int index) {
    // An index equal to the size is left out on purpose: places past the end already read as
    // empty, so there is nothing to shift.
    if (index >= 0 && index < static_cast<int>(v.size())) v.insert(v.begin() + index, T{});
}
template <class T>
void RemoveAt(std::vector<T>& v, int index) {
    // Erasing destroys the entry and with it a record it owns; the later entries move down by one.
    if (index >= 0 && index < static_cast<int>(v.size())) v.erase(v.begin() + index);
}
template <class T>
void MoveEntry(std::vector<T>& v, int from, int to) {
    // The entry at from ends up at to and the ones between shift by one. In {a, b, c, d} moving 1
    // to 3 gives {a, c, d, b}, and moving 3 to 1 gives {a, d, b, c}. The list may be shorter than
    // the grid, since missing entries count as empty.
    if (from == to || from < 0 || to < 0) return;
    int need = std::max(from, to);
    if (need >= static_cast<int>(v.size())) {
        // Moving 5 to 1 in {a, b, c} gives {a, empty, b, c}. If both places lie past the end,
        // empty entries trade among themselves and nothing changes.
        if (from >= static_cast<int>(v.size())) {
            // An empty entry moves: only the entries between shift.
            if (to < static_cast<int>(v.size())) v.insert(v.begin() + to, T{});
            return;
        }
        // Here from is inside and to is past the end, so the list grows until the rotate below has
        // its target place.
        v.resize(static_cast<size_t>(need) + 1);
    }
    auto f = v.begin() + from, t = v.begin() + to;
    if (from < to) std::rotate(f, f + 1, t + 1);
    else std::rotate(t, f, f + 1);
}
template <class T>
void SwapEntries(std::vector<T>& v, int a, int b) {
    // The entries trade places by moves, so records keep their addresses. If just one place lies
    // inside, the list grows to the other one first: exchanging 1 and 3 in {a, b} gives {a, empty,
    // empty, b}.
    if (a == b || a < 0 || b < 0) return;
    int need = std::max(a, b);
    if (need >= static_cast<int>(v.size())) {
        int low = std::min(a, b);
        if (low >= static_cast<int>(v.size())) return;  // both empty
        v.resize(static_cast<size_t>(need) + 1);
    }
    std::swap(v[static_cast<size_t>(a)], v[static_cast<size_t>(b)]);
}
}  // namespace

// ---- the grid's rules ---------------------------------------------------------------------------

std::string CutEditMask(const std::string& mask) {
    // The limit counts bytes in the system code page and not in UTF-8. In a double-byte code page
    // 127 two-byte characters take 254 bytes and fit; one more would make 256, so the cut falls
    // before it and no character is split.
    constexpr int kLimit = 255;
    const int codePage = SystemCodePage();
    if (ByteLengthInCodePage(mask, codePage) <= kLimit) return mask;
    // Whole characters while their code-page bytes fit.
    size_t at = 0;
    int bytes = 0;
    while (at < mask.size()) {
        size_t len = Utf8SequenceLength(mask, at);
        // A length of zero means no sequence was recognised. Stepping over one byte then keeps the
        // loop moving to its end.
        if (len == 0) len = 1;
        int width = ByteLengthInCodePage(std::string_view(mask).substr(at, len), codePage);
        if (bytes + width > kLimit) break;
        bytes += width;
        at += len;
    }
    return mask.substr(0, at);
}

// Works on the grid's measures alone; StepNextCell carries out the insert or the leaving of the
// form. A direction names its quick axis first: nc_rightdown goes right and, past the last column,
// down to the first scrollable column of the next row. The end is reached when the second axis
// runs out as well. With 5 columns, 1 of them fixed, and 10 rows, {4,3} leads to {1,4}, while
// {4,9} is the end.
TNextCellResult NextCell(TGridCoord from, T_nextcell dir, T_lastcell last, const TGridShape& g) {
    const int lastCol = g.ColCount - 1, lastRow = g.RowCount - 1;
    int c = from.X, r = from.Y;
    bool end = false;
    switch (dir) {
        case nc_rightdown:
            if (++c > lastCol) { c = g.FixedCols; end = ++r > lastRow; }
            break;
        case nc_downright:
            if (++r > lastRow) { r = g.FixedRows; end = ++c > lastCol; }
            break;
        case nc_leftdown:
            if (--c < g.FixedCols) { c = lastCol; end = ++r > lastRow; }
            break;
        case nc_downleft:
            if (++r > lastRow) { r = g.FixedRows; end = --c < g.FixedCols; }
            break;
        case nc_leftup:
            if (--c < g.FixedCols) { c = lastCol; end = --r < g.FixedRows; }
            break;
        case nc_upleft:
            if (--r < g.FixedRows) { r = lastRow; end = --c < g.FixedCols; }
            break;
        case nc_rightup:
            if (++c > lastCol) { c = g.FixedCols; end = --r < g.FixedRows; }
            break;
        case nc_upright:
            if (--r < g.FixedRows) { r = lastRow; end = ++c > lastCol; }
            break;
    }
    TNextCellResult result;
    if (!end) {
        result.Cell = {c, r};
        return result;
    }
    switch (last) {
        case lc_newcolrow: {
            // Coordinates in the grid as it is after the insert.
            const int newLastCol = g.ColCount, newLastRow = g.RowCount;
            // Appending directions answer the index one past the present end: with 5 columns
            // nc_downright gives column 5, which exists only after the insert. Inserting
            // directions answer the first scrollable column or row, which the insert fills with a
            // new line while the old ones shift by one. The caller has to carry out the insert
            // before it uses the cell.
            switch (dir) {
                case nc_rightdown: result = {{g.FixedCols, newLastRow}, niAppendRow}; break;
                case nc_downright: result = {{newLastCol, g.FixedRows}, niAppendCol}; break;
                case nc_leftdown: result = {{lastCol, newLastRow}, niAppendRow}; break;
                case nc_downleft: result = {{g.FixedCols, g.FixedRows}, niInsertCol}; break;
                case nc_leftup: result = {{lastCol, g.FixedRows}, niInsertRow}; break;
                case nc_upleft: result = {{g.FixedCols, lastRow}, niInsertCol}; break;
                case nc_rightup: result = {{g.FixedCols, g.FixedRows}, niInsertRow}; break;
                case nc_upright: result = {{newLastCol, lastRow}, niAppendCol}; break;
            }
            break;
        }
        case lc_stop: break;
        // Wraps to the corner from which a walk in this direction sets out, so repeated steps go
        // through the scrollable cells again in the same order.
        case lc_first:
            switch (dir) {
                case nc_rightdown: case nc_downright: result.Cell = {g.FixedCols, g.FixedRows}; break;
                case nc_leftdown: case nc_downleft: result.Cell = {lastCol, g.FixedRows}; break;
                case nc_leftup: case nc_upleft: result.Cell = {lastCol, lastRow}; break;
                case nc_rightup: case nc_upright: result.Cell = {g.FixedCols, lastRow}; break;
            }
            break;
        case lc_exit: result.ExitForm = true; break;
    }
    return result;
}

namespace {
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Sign, integer digits without leading zeros, fraction digits without trailing zeros.
struct TNumberParts {
    bool negative = false;
    // Both views point into the text given to SplitNumber and hold only as long as that text
    // lives.
    std::string_view whole, fraction;
};

// Takes blanks around the number, one sign, digits and one point. " -007.50 " gives negative, "7"
// and "5"; "5." and ".5" pass, while ".", "1e3" and "1.2.3" fail, the last because its second
// point falls into the fraction. The sign may already be stored when the answer is false, so
// callers must look at the parts only after true.
bool SplitNumber(std::string_view text, TNumberParts& parts) {
    std::string_view s = Trimmed(text);
    if (s.empty()) return false;
    if (s.front() == '+' || s.front() == '-') {
        parts.negative = s.front() == '-';
        s.remove_prefix(1);
    }
    size_t dot = s.find('.');
    std::string_view whole = s.substr(0, dot), fraction = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    if (whole.empty() && fraction.empty()) return false;
    auto digits = [](std::string_view d) { return std::all_of(d.begin(), d.end(), [](char ch) { return ch >= '0' && ch <= '9'; }); };
    if (!digits(whole) || !digits(fraction)) return false;
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    parts.whole = whole;
    parts.fraction = fraction;
    if (whole.empty() && fraction.empty()) parts.negative = false;  // -0 is 0
    return true;
}

// Brings the result of a string compare, of which only the sign is defined, down to -1, 0 or 1.
int Sign(int v) { return (v > 0) - (v < 0); }
}  // namespace

bool IsNumberText(std::string_view text) {
    TNumberParts parts;
    return SplitNumber(text, parts);
}

// Compares digits instead of converting to double, so long numbers keep every digit. Without
// leading zeros the longer integer part is the larger number, and equal lengths compare as text.
// Fractions compare as text too, because their digits line up from the point: "5" is above "25",
// as 0.5 is above 0.25. For two negative numbers the result is turned round. If either text is no
// number, both compare by bytes.
int CompareNumberTexts(std::string_view a, std::string_view b) {
    TNumberParts x, y;
    if (!SplitNumber(a, x) || !SplitNumber(b, y)) return Sign(a.compare(b));
    if (x.negative != y.negative) return x.negative ? -1 : 1;
    int magnitude;
    if (x.whole.size() != y.whole.size()) magnitude = x.whole.size() < y.whole.size() ? -1 : 1;
    else if (int c = x.whole.compare(y.whole)) magnitude = Sign(c);
    else magnitude = Sign(x.fraction.compare(y.fraction));
    return x.negative ? -magnitude : magnitude;
}

t_relation CompareCellTexts(const std::string& a, const std::string& b, bool numeric) {
    int c;
    if (numeric) {
        // Empty cells sort before every number.
        if (a.empty() || b.empty()) c = a.empty() == b.empty() ? 0 : a.empty() ? -1 : 1;
        else c = CompareNumberTexts(a, b);
    } else {
        c = Sign(a.compare(b));   // char codes of the UTF-8 bytes: code point order
    }
    // Only the sign of c counts here; the relation is the form that the sort handlers answer in
    // too.
    return c < 0 ? trBefore : c == 0 ? trEqual : trAfter;
}

// Answers line numbers in sorted order: entry k is the line that belongs at place first + k. Just
// one relation counts as less, trBefore ascending and trAfter descending, so equal lines keep
// their order both ways and a descending sort is not the ascending one read backwards. The answers
// of compare must agree with each other, as std::stable_sort requires.
std::vector<int> StableSortOrder(int first, int last, bool ascending, const std::function<t_relation(int, int)>& compare) {
    std::vector<int> order;
    if (last < first) return order;
    order.resize(static_cast<size_t>(last - first + 1));
    std::iota(order.begin(), order.end(), first);
    const t_relation wanted = ascending ? trBefore : trAfter;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) == wanted; });
    return order;
}

TGridRect NormalizeCopyRange(TGridRect sel, int colCount, int rowCount) {
    // A right edge that is negative or left of the left edge stands for all columns. It has to be
    // tested before the left edge is raised to 0, or a crossed range could look like a real one.
    // In a grid of 5 columns -1 to -1 becomes 0 to 4. Rows follow the same rule.
    if (sel.Right < sel.Left || sel.Right < 0) sel.Right = colCount - 1;
    if (sel.Left < 0) sel.Left = 0;
    if (sel.Bottom < sel.Top || sel.Bottom < 0) sel.Bottom = rowCount - 1;
    if (sel.Top < 0) sel.Top = 0;
    return sel;
}

// A tab follows each cell, the last one of a row included, and CR LF ends each row: the cells a
// and b give a, tab, b, tab, CR LF. PasteCells is built to take the closing tab without making an
// extra cell of it.
std::string CopyRangeText(const TGridRect& range, const std::function<std::string(int, int)>& text) {
    std::string out;
    for (int r = range.Top; r <= range.Bottom; ++r) {
        for (int c = range.Left; c <= range.Right; ++c) {
            out += text(c, r);
            out += '\t';
        }
        out += "\r\n";
    }
    return out;
}

std::vector<TPasteCell> PasteCells(const std::string& text, int startCol, int startRow, int endCol, int endRow) {
    std::vector<TPasteCell> cells;
    startCol = std::max(startCol, 0);
    startRow = std::max(startRow, 0);
    // A one-line selection (or none) bounds nothing: a block pasted on one cell goes in whole.
    if (endRow <= startRow) endRow = -1;
    // With the end at -1 the loops below have no bound in that direction. A selection of several
    // rows does bound the block: three lines pasted on rows 2 to 3 fill those two rows and the
    // third line is dropped.
    if (endCol <= startCol) endCol = -1;
    TStringList lines;
    lines.SetText(text);
    int row = startRow;
    for (int i = 0; i < lines.Count() && (endRow < 0 || row <= endRow); ++i, ++row) {
        std::string line = lines.Strings(i) + '\t';
        int col = startCol;
        size_t at = 0;
        // The tab added to the line closes its last cell, so find has a tab to stop at for each
        // cell taken. When a single character is left, it is that added tab behind a tab the line
        // already had, so "a, tab, b, tab" gives two cells. An empty cell between two tabs does
        // count. An empty line gives no cells but still uses up its row.
        while ((endCol < 0 || col <= endCol) && line.size() - at > 1) {
            size_t tab = line.find('\t', at);
            // Tested before each addition. The caller collects the whole list before it writes, so
            // a clipboard text that is too large throws while the grid is still unchanged.
            if (cells.size() >= MaxPasteCells) throw EInvalidGridOperation(SGridTooLarge);
            cells.push_back({col, row, line.substr(at, tab - at)});
            at = tab + 1;
            ++col;
        }
    }
    return cells;
}

// ---- TGridStrings, TControlInfo ---------------------------------------------------------------------

void TGridStrings::Assign(const TPersistent* source) {
    // The flags go back to their defaults first, so a plain TStrings as source gives a list with
    // ListOnly off and 8 rows, while another TGridStrings hands over its own values. A null source
    // or one that is no TStrings resets the flags and leaves the lines alone.
    ListOnly = false;
    DropDownCount = 8;
    if (const auto* other = dynamic_cast<const TGridStrings*>(source)) {
        ListOnly = other->ListOnly;
        DropDownCount = other->DropDownCount;
        Separator = other->Separator;
    }
    if (dynamic_cast<const TStrings*>(source)) TStringList::Assign(source);
}

TControlInfo::~TControlInfo() = default;

void TControlInfo::Changed() {
    if (OnChange) OnChange(this);
}

// Clears the values the new kind has no use for, so they cannot come back with a later change, and
// creates the list that ckComboList needs. The kind has to be set before the values, because the
// setters below ignore a value that does not fit the kind. Setting the same kind again does
// nothing and gives no notice. A number outside the listed kinds, as a definition may hold, clears
// nothing.
void TControlInfo::SetKind(TCellControlKind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    switch (kind) {
        case ckNone:
            text_.clear();
            checkedText_.clear();
            uncheckedText_.clear();
            items_.reset();
            break;
        case ckEllipsis:
        case ckTextOnly:
            checkedText_.clear();
            uncheckedText_.clear();
            items_.reset();
            break;
        case ckCheckBox:
            text_.clear();
            items_.reset();
            break;
        case ckComboList:
            if (!items_) items_ = std::make_unique<TGridStrings>();
            text_.clear();
            checkedText_.clear();
            uncheckedText_.clear();
            break;
        default: break;
    }
    Changed();
}

void TControlInfo::SetText(const std::string& text) {
    // A text for another kind is ignored without an error, and an equal text returns before the
    // notice, which saves the grid a repaint. The two check-box setters work the same way with
    // ckCheckBox.
    if (kind_ != ckTextOnly || text == text_) return;
    text_ = text;
    Changed();
}

void TControlInfo::SetCheckedText(const std::string& text) {
    if (kind_ != ckCheckBox || text == checkedText_) return;
    checkedText_ = text;
    Changed();
}

void TControlInfo::SetUncheckedText(const std::string& text) {
    if (kind_ != ckCheckBox || text == uncheckedText_) return;
    uncheckedText_ = text;
    Changed();
}

// The lines are copied, so the caller keeps its own list. A TGridStrings as source passes on
// ListOnly and DropDownCount as well. There is no test for equal lines: each call on a combo
// control gives a notice.
void TControlInfo::SetItems(const TStrings* items) {
    if (kind_ != ckComboList) return;
    if (!items_) items_ = std::make_unique<TGridStrings>();
    items_->Assign(items);
    Changed();
}

// A source of another class goes to TPersistent::Assign. A null source resets the control to
// ckNone with no values.
void TControlInfo::Assign(const TPersistent* source) {
    const auto* other = dynamic_cast<const TControlInfo*>(source);
    if (source && !other) {
        TPersistent::Assign(source);
        return;
    }
    if (other) {
        // The kind goes first, as each setter after it tests the kind and then takes only the
        // value that fits.
        SetKind(other->kind_);
        SetText(other->text_);
        SetCheckedText(other->checkedText_);
        SetUncheckedText(other->uncheckedText_);
        if (other->items_) SetItems(other->items_.get());
        return;
    }
    SetKind(ckNone);
    text_.clear();
    checkedText_.clear();
    uncheckedText_.clear();
    items_.reset();
}

// ---- stream values ----------------------------------------------------------------------------------

void WriteGridFont(TWriter& w, const TFont& font) {
    w.WriteInteger(font.Color());
    w.WriteInteger(font.Height());
    w.WriteString(font.Name());
    w.WriteInteger(static_cast<int>(font.Pitch()));
    w.WriteInteger(static_cast<int>(font.Style()));
}

void ReadGridFont(TReader& r, TFont& font) {
    // The values are read in full before the font is touched, so the change notices come when the
    // stream already stands behind the record.
    TColor color = r.ReadInteger();
    int height = r.ReadInteger();
    std::string name = r.ReadString();
    int pitch = r.ReadInteger();
    int style = r.ReadInteger();
    font.SetColor(color);
    font.SetHeight(height);
    font.SetName(name);
    // A definition may hold any number here, so the range is tested before the cast; an unknown
    // pitch becomes fpDefault.
    font.SetPitch(pitch >= fpDefault && pitch <= fpFixed ? static_cast<TFontPitch>(pitch) : fpDefault);
    // Only the low byte carries the style set.
    font.SetStyle(static_cast<TFontStyles>(style & 0xFF));
}

void WriteGridBrush(TWriter& w, const TBrush& brush) {
    w.WriteInteger(brush.Color());
    w.WriteInteger(static_cast<int>(brush.Style()));
}

void ReadGridBrush(TReader& r, TBrush& brush) {
    TColor color = r.ReadInteger();
    int style = r.ReadInteger();
    brush.SetColor(color);
    // A number outside the range from bsSolid to bsDiagCross falls back to bsSolid, so the
    // enumeration holds no undefined value.
    brush.SetStyle(style >= bsSolid && style <= bsDiagCross ? static_cast<TBrushStyle>(style) : bsSolid);
}

// Seven values are written whatever the kind is, because the reader takes seven in a row. A
// control without a list writes 8, false and an empty text in its place.
void WriteGridControl(TWriter& w, const TControlInfo& control) {
    w.WriteInteger(control.Kind());
    w.WriteString(control.Text());
    const TGridStrings* items = control.Items();
    w.WriteInteger(items ? items->DropDownCount : 8);
    w.WriteBoolean(items ? items->ListOnly : false);
    w.WriteString(items ? items->Text() : std::string());
    w.WriteString(control.CheckedText());
    w.WriteString(control.UncheckedText());
}

void ReadGridControl(TReader& r, TControlInfo& control) {
    int kind = r.ReadInteger();
    // The kind is set before the values arrive, since the setters drop what does not belong to it.
    // The values that are dropped must still be read, or the next record would start in the middle
    // of this one.
    control.SetKind(static_cast<TCellControlKind>(kind & 0xFF));
    control.SetText(r.ReadString());
    TGridStrings items;
    items.DropDownCount = r.ReadInteger();
    items.ListOnly = r.ReadBoolean();
    items.SetText(r.ReadString());
    if (control.Kind() == ckComboList) control.SetItems(&items);
    control.SetCheckedText(r.ReadString());
    control.SetUncheckedText(r.ReadString());
}

// ---- TCellProperties --------------------------------------------------------------------------------

TCellProperties::TCellProperties(TStringAlignGrid* grid) : Grid(grid) {}
TCellProperties::~TCellProperties() = default;

// Leads the change notice of a font, brush or control to the grid's PropertyChanged, which
// repaints. That is why code can change an object it got from GetFontCell and the like without
// calling the grid. A record without a grid leaves its objects unbound.
void TCellProperties::Bind(TPersistent* object) {
    if (!Grid || !object) return;
    TNotifyEvent handler(Grid, &TStringAlignGrid::PropertyChanged);
    if (auto* f = dynamic_cast<TFont*>(object)) f->OnChange = handler;
    else if (auto* b = dynamic_cast<TBrush*>(object)) b->OnChange = handler;
    else if (auto* c = dynamic_cast<TControlInfo*>(object)) c->OnChange = handler;
}

namespace {
// Gives the record its own copy and never shares the source. Null removes the setting, so lookups
// go on to the column and the row. An object that exists is kept and overwritten, so pointers
// handed out before stay good. A new one is bound before it is assigned, so that changes made by
// Assign already reach the grid.
template <class Own, class Source>
void CopyInto(std::unique_ptr<Own>& target, const Source* source, const std::function<void(TPersistent*)>& bind) {
    if (!source) {
        target.reset();
        return;
    }
    if (!target) {
        target = std::make_unique<Own>();
        bind(target.get());
    }
    target->Assign(source);
}
}  // namespace

void TCellProperties::SetBrush(const TBrush* brush) { CopyInto(brush_, brush, [this](TPersistent* o) { Bind(o); }); }
void TCellProperties::SetSelectedBrush(const TBrush* brush) {
    CopyInto(selectedBrush_, brush, [this](TPersistent* o) { Bind(o); });
}
void TCellProperties::SetFont(const TFont* font) { CopyInto(font_, font, [this](TPersistent* o) { Bind(o); }); }
void TCellProperties::SetSelectedFont(const TFont* font) {
    CopyInto(selectedFont_, font, [this](TPersistent* o) { Bind(o); });
}
void TCellProperties::SetControlInfo(const TControlInfo* control) {
    CopyInto(control_, control, [this](TPersistent* o) { Bind(o); });
}

// Writes pairs of tag and value and closes with tag 0, leaving out settings that are not made. A
// record that holds just an alignment gives 1, the alignment's number, 0. The tags are the stored
// format: giving a number a new meaning would make existing definitions read wrongly, so a new
// setting needs a new number here and in ReadItem.
void TCellProperties::WriteData(TWriter& w) const {
    if (Alignment != TMyAlign::alDefault) {
        w.WriteInteger(1);
        w.WriteInteger(static_cast<int>(Alignment));
    }
    if (Wordwrap != ww_default) {
        w.WriteInteger(2);
        w.WriteInteger(static_cast<int>(Wordwrap));
    }
    if (Editable != 0) {
        w.WriteInteger(3);
        w.WriteInteger(Editable);
    }
    if (brush_) {
        w.WriteInteger(4);
        WriteGridBrush(w, *brush_);
    }
    if (selectedBrush_) {
        w.WriteInteger(5);
        WriteGridBrush(w, *selectedBrush_);
    }
    if (font_) {
        w.WriteInteger(6);
        WriteGridFont(w, *font_);
    }
    if (selectedFont_) {
        w.WriteInteger(7);
        WriteGridFont(w, *selectedFont_);
    }
    if (!EditMask.empty()) {
        w.WriteInteger(8);
        // The mask is cut in the stream only; the record in memory keeps its full length.
        w.WriteStr(CutEditMask(EditMask));
    }
    // IsEmpty counts a control of kind ckNone as content, so a record with nothing else is still
    // written, as its position followed by the closing 0.
    if (control_ && control_->Kind() != ckNone) {
        w.WriteInteger(9);
        WriteGridControl(w, *control_);
    }
    w.WriteInteger(0);
}

// Reads the value that belongs to a tag ReadRecord has just taken from the stream. The order of
// the tags does not matter, and a tag that comes twice leaves the later value.
void TCellProperties::ReadItem(int tag, TReader& r, TStringAlignGrid* grid) {
    switch (tag) {
        case 1: Alignment = static_cast<TMyAlign>(r.ReadInteger() & 0xFF); break;
        case 2: Wordwrap = static_cast<T_Wordwrap>(r.ReadInteger() & 0xFF); break;
        case 3: Editable = static_cast<uint8_t>(r.ReadInteger() & 0xFF); break;
        case 4:
        case 5: {
            // Read into a local object and then copied, so that CopyInto creates and binds the
            // record's own brush. The font and the control below go the same way.
            TMyBrush brush;
            ReadGridBrush(r, brush);
            if (tag == 4) SetBrush(&brush);
            else SetSelectedBrush(&brush);
            break;
        }
        case 6:
        case 7: {
            TMyFont font;
            ReadGridFont(r, font);
            if (tag == 6) SetFont(&font);
            else SetSelectedFont(&font);
            break;
        }
        case 8: EditMask = r.ReadStr(); break;
        case 9: {
            TControlInfo control;
            ReadGridControl(r, control);
            SetControlInfo(&control);
            break;
        }
        default: break;  // an unknown tag carries no value
    }
    // Objects bound from here on report to the new grid; those bound above keep the handler they
    // were given.
    if (grid && grid != Grid) Grid = grid;
}

// Null puts each setting back to "not made" and keeps the Grid pointer.
void TCellProperties::Assign(const TCellProperties* source) {
    if (!source) {
        Editable = 0;
        EditMask.clear();
        Wordwrap = ww_default;
        Alignment = TMyAlign::alDefault;
        brush_.reset();
        selectedBrush_.reset();
        font_.reset();
        selectedFont_.reset();
        control_.reset();
        return;
    }
    Editable = source->Editable;
    EditMask = source->EditMask;
    Wordwrap = source->Wordwrap;
    Alignment = source->Alignment;
    // Grid is taken over before the setters run, because the objects they create are bound to it.
    Grid = source->Grid;
    SetBrush(source->brush_.get());
    SetSelectedBrush(source->selectedBrush_.get());
    SetFont(source->font_.get());
    SetSelectedFont(source->selectedFont_.get());
    SetControlInfo(source->control_.get());
}

// Tests whether a setting is there and not whether it differs: a font equal to the grid's own
// still counts. The writers skip records for which this is true, so records created just by a
// lookup do not reach the definition.
bool TCellProperties::IsEmpty() const {
    return Alignment == TMyAlign::alDefault && Wordwrap == ww_default && Editable == 0 && EditMask.empty() && !font_ &&
           !selectedFont_ && !brush_ && !selectedBrush_ && !control_;
}

std::unique_ptr<TCellProperties> TCellProperties::Clone() const {
    auto copy = std::make_unique<TCellProperties>(Grid);
    copy->Assign(this);
    return copy;
}

// ---- TCellPropertyStore -----------------------------------------------------------------------------

TCellProperties* TCellPropertyStore::Find(TListKind kind, int index) const {
    const TList& list = lists_[kind];
    // The lists reach only as far as something was stored, so an index past the end is an ordinary
    // line without settings and gives null. This lookup creates nothing; Get is the one that does.
    // The store keeps ownership of what it answers.
    if (index < 0 || index >= static_cast<int>(list.size())) return nullptr;
    return list[static_cast<size_t>(index)].get();
}

TCellProperties* TCellPropertyStore::FindCell(int col, int row) const {
    if (col < 0 || col >= static_cast<int>(cells_.size())) return nullptr;
    const TList& list = cells_[static_cast<size_t>(col)];
    if (row < 0 || row >= static_cast<int>(list.size())) return nullptr;
    return list[static_cast<size_t>(row)].get();
}

// Finds the record or creates an empty one at its place, so the answer can be written to. Factory
// lets the grid supply records that belong to it; without a factory the record has no grid and its
// changes reach nobody. Code that merely looks should use Find, as each miss here leaves a record
// behind.
TCellProperties* TCellPropertyStore::Get(TListKind kind, int index) {
    if (TCellProperties* p = Find(kind, index)) return p;
    if (index < 0) throw EInvalidGridOperation(SGridIndexOutOfRange);
    Put(kind, index, Factory ? Factory() : std::make_unique<TCellProperties>(nullptr));
    return Find(kind, index);
}

TCellProperties* TCellPropertyStore::GetCell(int col, int row) {
    if (TCellProperties* p = FindCell(col, row)) return p;
    if (col < 0 || row < 0) throw EInvalidGridOperation(SGridIndexOutOfRange);
    PutCell(col, row, Factory ? Factory() : std::make_unique<TCellProperties>(nullptr));
    return FindCell(col, row);
}

void TCellPropertyStore::Put(TListKind kind, int index, TRecord record) {
    if (index < 0) throw EInvalidGridOperation(SGridIndexOutOfRange);
    EnsureSize(lists_[kind], index);
    // The record that stood here is destroyed, so pointers to it from an earlier Find or Get are
    // no longer good.
    lists_[kind][static_cast<size_t>(index)] = std::move(record);
}

// Records are kept by column, and each column's list is as long as its last stored row asks for. A
// first record at {3, 500} gives column 3 a list of 501 entries and costs the columns before it
// just an empty list each.
void TCellPropertyStore::PutCell(int col, int row, TRecord record) {
    if (col < 0 || row < 0) throw EInvalidGridOperation(SGridIndexOutOfRange);
    EnsureSize(cells_, col);
    EnsureSize(cells_[static_cast<size_t>(col)], row);
    cells_[static_cast<size_t>(col)][static_cast<size_t>(row)] = std::move(record);
}

// Null means that no hint was set, which is different from an empty hint: GetHintCell falls back
// to the grid's Hint for null only, so an empty text can switch the hint off for one cell.
const std::string* TCellPropertyStore::FindHint(int col, int row) const {
    if (col < 0 || col >= static_cast<int>(hints_.size())) return nullptr;
    const auto& list = hints_[static_cast<size_t>(col)];
    if (row < 0 || row >= static_cast<int>(list.size()) || !list[static_cast<size_t>(row)]) return nullptr;
    return &*list[static_cast<size_t>(row)];
}

void TCellPropertyStore::SetHint(int col, int row, const std::string& hint) {
    if (col < 0 || row < 0) throw EInvalidGridOperation(SGridIndexOutOfRange);
    EnsureSize(hints_, col);
    EnsureSize(hints_[static_cast<size_t>(col)], row);
    hints_[static_cast<size_t>(col)][static_cast<size_t>(row)] = hint;
    // This flag decides whether the HintCell property is written with the grid.
    HintsPresent = true;
}

// The first record whose setting counts: the cell's, the (fixed) column's, the (fixed) row's.
template <class F>
auto TCellPropertyStore::Resolve(int col, int row, bool fixed, F pick) const -> decltype(pick(nullptr)) {
    // pick answers an empty value when a record lacks the setting, and the search goes on, so each
    // setting is resolved by itself. If the cell has only a font and its column is right-aligned,
    // the font comes from the cell and the alignment from the column. A fixed cell asks the fixed
    // lists and never the normal column and row lists.
    for (const TCellProperties* p : {FindCell(col, row), Find(fixed ? lkFixedCol : lkCol, col), Find(fixed ? lkFixedRow : lkRow, row)})
        if (p)
            if (auto v = pick(p)) return v;
    return {};
}

TMyAlign TCellPropertyStore::Alignment(int col, int row, bool fixed) const {
    auto v = Resolve(col, row, fixed, [](const TCellProperties* p) -> std::optional<TMyAlign> {
        if (p && p->Alignment != TMyAlign::alDefault) return p->Alignment;
        return std::nullopt;
    });
    if (v) return *v;
    // alDefault means "not set" and does not leave this method: the grid's value steps in and, if
    // that is unset too, alLeft. Wordwrap ends in ww_none in the same way.
    return Defaults.Alignment == TMyAlign::alDefault ? TMyAlign::alLeft : Defaults.Alignment;
}

T_Wordwrap TCellPropertyStore::Wordwrap(int col, int row, bool fixed) const {
    auto v = Resolve(col, row, fixed, [](const TCellProperties* p) -> std::optional<T_Wordwrap> {
        if (p && p->Wordwrap != ww_default) return p->Wordwrap;
        return std::nullopt;
    });
    if (v) return *v;
    return Defaults.Wordwrap == ww_default ? ww_none : Defaults.Wordwrap;
}

bool TCellPropertyStore::Editable(int col, int row, bool fixed) const {
    // Editable holds 0 for not set, 1 for no and 2 for yes. The optional is needed so that an
    // explicit no ends the search; a plain false would look like a missing setting and let the
    // column's yes through.
    auto v = Resolve(col, row, fixed, [](const TCellProperties* p) -> std::optional<bool> {
        if (p && p->Editable != 0) return p->Editable == 2;
        return std::nullopt;
    });
    return v ? *v : Defaults.Editable;
}

const TFont* TCellPropertyStore::Font(int col, int row, bool fixed) const {
    const TFont* f = Resolve(col, row, fixed, [](const TCellProperties* p) -> const TFont* { return p ? p->Font() : nullptr; });
    // The answer points to an object owned by a record or by the grid, so it must not be deleted,
    // and not be kept across changes of the record.
    return f ? f : (fixed ? Defaults.FixedFont : Defaults.Font);
}

const TBrush* TCellPropertyStore::Brush(int col, int row, bool fixed) const {
    const TBrush* b = Resolve(col, row, fixed, [](const TCellProperties* p) -> const TBrush* { return p ? p->Brush() : nullptr; });
    return b ? b : (fixed ? Defaults.FixedBrush : Defaults.Brush);
}

// The selected colours, the edit mask and the control never consult the fixed lists.
TColor TCellPropertyStore::SelectedColor(int col, int row) const {
    const TBrush* b =
        Resolve(col, row, false, [](const TCellProperties* p) -> const TBrush* { return p ? p->SelectedBrush() : nullptr; });
    return b ? b->Color() : Defaults.SelectedCellColor;
}

TColor TCellPropertyStore::SelectedFontColor(int col, int row) const {
    const TFont* f =
        Resolve(col, row, false, [](const TCellProperties* p) -> const TFont* { return p ? p->SelectedFont() : nullptr; });
    return f ? f->Color() : Defaults.SelectedFontColor;
}

std::string TCellPropertyStore::EditMask(int col, int row) const {
    auto v = Resolve(col, row, false, [](const TCellProperties* p) -> std::optional<std::string> {
        if (p && !p->EditMask.empty()) return p->EditMask;
        return std::nullopt;
    });
    return v ? *v : Defaults.EditMask;
}

const TControlInfo* TCellPropertyStore::Control(int col, int row) const {
    // A control of kind ckNone counts as not set. A cell therefore cannot use ckNone to switch off
    // its column's check box; ckTextOnly, for example, does end the search.
    const TControlInfo* c = Resolve(col, row, false, [](const TCellProperties* p) -> const TControlInfo* {
        return p && p->ControlInfo() && p->ControlInfo()->Kind() != ckNone ? p->ControlInfo() : nullptr;
    });
    return c ? c : Defaults.Control;
}

// The row list, the cell records and the hints have to shift together, or a setting would end up
// on a line it does not belong to. The lists for fixed rows are not touched: their settings stay
// with the position.
void TCellPropertyStore::InsertRow(int index) {
    InsertAt(lists_[lkRow], index);
    for (TList& l : cells_) InsertAt(l, index);
    for (auto& h : hints_) InsertAt(h, index);
}

// cells_ and hints_ are lists of columns, so a column changes in one step on the outer list,
// whereas a row has to be changed inside the list of each column.
void TCellPropertyStore::InsertColumn(int index) {
    InsertAt(lists_[lkCol], index);
    InsertAt(cells_, index);
    InsertAt(hints_, index);
}

void TCellPropertyStore::RemoveRow(int index) {
    RemoveAt(lists_[lkRow], index);
    for (TList& l : cells_) RemoveAt(l, index);
    for (auto& h : hints_) RemoveAt(h, index);
}

void TCellPropertyStore::RemoveColumn(int index) {
    RemoveAt(lists_[lkCol], index);
    RemoveAt(cells_, index);
    RemoveAt(hints_, index);
}

// Each column's list may have its own length. MoveEntry copes with lists that end before one of
// the two rows, so a move of a row without records still shifts the records between.
void TCellPropertyStore::MoveRow(int from, int to) {
    MoveEntry(lists_[lkRow], from, to);
    for (TList& l : cells_) MoveEntry(l, from, to);
    for (auto& h : hints_) MoveEntry(h, from, to);
}

void TCellPropertyStore::MoveColumn(int from, int to) {
    MoveEntry(lists_[lkCol], from, to);
    MoveEntry(cells_, from, to);
    MoveEntry(hints_, from, to);
}

// An exchange leaves the rows between where they are, unlike a move. Sort depends on that, as it
// calculates the places of the lines in advance.
void TCellPropertyStore::ExchangeRows(int a, int b) {
    SwapEntries(lists_[lkRow], a, b);
    for (TList& l : cells_) SwapEntries(l, a, b);
    for (auto& h : hints_) SwapEntries(h, a, b);
}

void TCellPropertyStore::ExchangeColumns(int a, int b) {
    SwapEntries(lists_[lkCol], a, b);
    SwapEntries(cells_, a, b);
    SwapEntries(hints_, a, b);
}

// ---- TStringAlignGrid -------------------------------------------------------------------------------

TStringAlignGrid::TStringAlignGrid(TComponent* owner) : TStringGrid(owner) {
    // The store creates records through this function at the moment they are needed, so they carry
    // this grid and their objects are bound to it.
    store_.Factory = [this] { return CreateCellProperties(); };
    store_.Defaults.Font = Font();
    store_.Defaults.FixedFont = &fixedFont_;
    // The store holds pointers here and no copies, so a later change of brush_ or fixedFont_ is
    // seen by the next lookup without another call.
    store_.Defaults.Brush = &brush_;
    store_.Defaults.FixedBrush = &fixedBrush_;
    store_.Defaults.Control = &defaultControl_;
    fixedBrush_.SetColor(FixedColor());
    brush_.SetColor(Color());
    // Wired after the colours are set, so building the grid asks for no repaint through
    // fixedBrush_. brush_ gets no handler here: it follows the grid's own colour through
    // ColorChanged.
    TNotifyEvent repaint(this, &TStringAlignGrid::PropertyChanged);
    fixedFont_.OnChange = repaint;
    fixedBrush_.OnChange = repaint;
    defaultControl_.OnChange = repaint;
    InitProperties();
}

TStringAlignGrid::~TStringAlignGrid() { Destroying(); }

std::unique_ptr<TCellProperties> TStringAlignGrid::CreateCellProperties() { return std::make_unique<TCellProperties>(this); }

void TStringAlignGrid::PropertyChanged(TObject*) { Invalidate(); }

// The setters for grid-wide values write to store_.Defaults, the last place a lookup asks. A
// change therefore shows in cells that have no setting of their own, column or row included, and
// leaves the others as they are.
void TStringAlignGrid::SetAlignment(TMyAlign a) {
    store_.Defaults.Alignment = a;
    Invalidate();
}

void TStringAlignGrid::SetWordwrap(T_Wordwrap w) {
    store_.Defaults.Wordwrap = w;
    Invalidate();
}

void TStringAlignGrid::SetEditMask(const std::string& mask) {
    store_.Defaults.EditMask = mask;
    Invalidate();
}

void TStringAlignGrid::SetSelectedCellColor(TColor c) {
    store_.Defaults.SelectedCellColor = c;
    Invalidate();
}

void TStringAlignGrid::SetSelectedFontColor(TColor c) {
    store_.Defaults.SelectedFontColor = c;
    Invalidate();
}

void TStringAlignGrid::SetFixedColor(TColor color) {
    TStringGrid::SetFixedColor(color);
    // The colour is held twice, by the platform grid and by this brush, from which fixed cells
    // without a brush of their own are painted. Both have to change together; ColorChanged does
    // the same for the normal cells.
    fixedBrush_.SetColor(color);
    Invalidate();
}

void TStringAlignGrid::ColorChanged() {
    TStringGrid::ColorChanged();
    brush_.SetColor(Color());
}

// Answers the alignment that applies, wherever it was set, while SetAlignCell writes to the cell's
// own record. Reading a value and writing it back therefore pins it to the cell, and later changes
// of the column no longer show there.
TMyAlign TStringAlignGrid::GetAlignCell(int col, int row) const { return store_.Alignment(col, row, IsFixedCell(col, row)); }

void TStringAlignGrid::SetAlignCell(int col, int row, TMyAlign a) {
    store_.GetCell(col, row)->Alignment = a;
    Invalidate();
}

void TStringAlignGrid::SetAlign(TCellPropertyStore::TListKind kind, int index, TMyAlign a) {
    store_.Get(kind, index)->Alignment = a;
    Invalidate();
}

T_Wordwrap TStringAlignGrid::GetWordwrapCell(int col, int row) const { return store_.Wordwrap(col, row, IsFixedCell(col, row)); }

void TStringAlignGrid::ResetWordwrapCell(int col, int row) {
    // GetCell creates a record if there is none, so a reset can leave an empty record behind. It
    // has no effect on lookups and is skipped when the grid is written. The other reset methods
    // work the same way.
    store_.GetCell(col, row)->Wordwrap = ww_default;
    Invalidate();
}

bool TStringAlignGrid::IsEditableCell(int col, int row) const { return store_.Editable(col, row, IsFixedCell(col, row)); }
// An explicit no is 1 and an explicit yes is 2, so both win over the column, the row and the grid;
// ResetEditableCell goes back to 0 and lets these decide again.
void TStringAlignGrid::SetEditableCell(int col, int row, bool e) { store_.GetCell(col, row)->Editable = e ? 2 : 1; }
void TStringAlignGrid::SetEditableCol(int col, bool e) { store_.Get(TCellPropertyStore::lkCol, col)->Editable = e ? 2 : 1; }
void TStringAlignGrid::SetEditableRow(int row, bool e) { store_.Get(TCellPropertyStore::lkRow, row)->Editable = e ? 2 : 1; }
void TStringAlignGrid::ResetEditableCell(int col, int row) { store_.GetCell(col, row)->Editable = 0; }

// Whoever asks for this font may change it, so it has to be the record's own. The first call
// copies the grid's font into the record, and not the font the column or row would give; from then
// on the cell no longer follows changes of the grid's font. For reading alone the store's Font
// lookup fits better, as it creates nothing.
TMyFont* TStringAlignGrid::OnDemandFont(TCellProperties* record) {
    if (!record->Font()) record->SetFont(Font());
    return record->Font();
}

TMyBrush* TStringAlignGrid::OnDemandBrush(TCellProperties* record) {
    if (!record->Brush()) record->SetBrush(&brush_);
    return record->Brush();
}

// The copy starts from the grid's default control. Once its kind is set to something other than
// ckNone, it hides the controls of the column and the row.
TControlInfo* TStringAlignGrid::OnDemandControl(TCellProperties* record) {
    if (!record->ControlInfo()) record->SetControlInfo(&defaultControl_);
    return record->ControlInfo();
}

TMyFont* TStringAlignGrid::GetFontCell(int col, int row) { return OnDemandFont(store_.GetCell(col, row)); }

void TStringAlignGrid::ResetFontCell(int col, int row) {
    store_.GetCell(col, row)->SetFont(nullptr);
    Invalidate();
}

TMyBrush* TStringAlignGrid::GetBrushCell(int col, int row) { return OnDemandBrush(store_.GetCell(col, row)); }

void TStringAlignGrid::ResetBrushCell(int col, int row) {
    store_.GetCell(col, row)->SetBrush(nullptr);
    Invalidate();
}

TColor TStringAlignGrid::GetColorCell(int col, int row) const { return EffectiveBrush(col, row)->Color(); }

namespace {
TBrush BrushOf(TColor color) {
    TBrush b;
    b.SetColor(color);
    return b;
}
}  // namespace

void TStringAlignGrid::SetSelectedColorCell(int col, int row, TColor color) {
    TBrush b = BrushOf(color);
    // The brush is copied into the record, so the local one may go. Only its colour matters, since
    // lookups for selected cells ask for nothing else.
    store_.GetCell(col, row)->SetSelectedBrush(&b);
    Invalidate();
}

void TStringAlignGrid::SetSelectedColorCol(int col, TColor color) {
    TBrush b = BrushOf(color);
    store_.Get(TCellPropertyStore::lkCol, col)->SetSelectedBrush(&b);
    Invalidate();
}

void TStringAlignGrid::SetSelectedColorRow(int row, TColor color) {
    TBrush b = BrushOf(color);
    store_.Get(TCellPropertyStore::lkRow, row)->SetSelectedBrush(&b);
    Invalidate();
}

void TStringAlignGrid::ResetSelectedColorCell(int col, int row) {
    store_.GetCell(col, row)->SetSelectedBrush(nullptr);
    Invalidate();
}

void TStringAlignGrid::ResetSelectedFontCell(int col, int row) {
    store_.GetCell(col, row)->SetSelectedFont(nullptr);
    Invalidate();
}

void TStringAlignGrid::SetEditMaskCell(int col, int row, const std::string& mask) {
    store_.GetCell(col, row)->EditMask = mask;
    Invalidate();
}

void TStringAlignGrid::ResetEditMaskCell(int col, int row) {
    store_.GetCell(col, row)->EditMask.clear();
    Invalidate();
}

TControlInfo* TStringAlignGrid::GetControlCell(int col, int row) { return OnDemandControl(store_.GetCell(col, row)); }

void TStringAlignGrid::ResetControlCell(int col, int row) {
    store_.GetCell(col, row)->SetControlInfo(nullptr);
    Invalidate();
}

// A negative index stands for a whole line: {3, -1} is the control of column 3 and {-1, 2} that of
// row 2. With both negative there is no target, and SetCellControl then does nothing.
TControlInfo* TStringAlignGrid::ControlTarget(int col, int row) {
    if (col < 0 && row < 0) return nullptr;
    if (row < 0) return GetControlCol(col);
    if (col < 0) return GetControlRow(row);
    return GetControlCell(col, row);
}

void TStringAlignGrid::SetCellControl(int col, int row, TCellControlKind kind, const std::string& text, bool listOnly) {
    TControlInfo* control = ControlTarget(col, row);
    if (!control) return;
    // The kind must be set first, because the value setters ignore a value that does not fit the
    // present kind.
    control->SetKind(kind);
    switch (kind) {
        case ckEllipsis:
        case ckTextOnly: control->SetText(text); break;
        case ckCheckBox: {
            // The first semicolon divides: "Y;N" gives Y and N, and "Y;N;X" gives Y and "N;X".
            // Without a semicolon both texts become empty.
            size_t semi = text.find(';');
            control->SetCheckedText(semi == std::string::npos ? std::string() : text.substr(0, semi));
            control->SetUncheckedText(semi == std::string::npos ? std::string() : text.substr(semi + 1));
            break;
        }
        case ckComboList: {
            TStringList lines;
            lines.SetText(text);
            control->SetItems(&lines);
            // Has to follow SetItems: the source there is a plain list, and assigning one puts
            // ListOnly back to false.
            control->Items()->ListOnly = listOnly;
            break;
        }
        default: break;
    }
    Invalidate();
}

TGridStrings* TStringAlignGrid::GetComboItemsCell(int col, int row) const {
    const TControlInfo* c = EffectiveControl(col, row);
    // This is the live list of the control that applies, which may belong to the column or the
    // row, so a change to it shows in each cell that shares the control.
    return c && c->Kind() == ckComboList ? c->Items() : nullptr;
}

bool TStringAlignGrid::IsCheckCell(int col, int row) const {
    const TControlInfo* c = EffectiveControl(col, row);
    return c && c->Kind() == ckCheckBox;
}

std::string TStringAlignGrid::GetHintCell(int col, int row) const {
    const std::string* h = store_.FindHint(col, row);
    return h ? *h : Hint();
}

void TStringAlignGrid::SetHintCell(int col, int row, const std::string& text) { store_.SetHint(col, row, text); }

std::string TStringAlignGrid::GetCellText(int col, int row) const {
    std::string stored = Cells(col, row);
    // Leaves the headings alone: a fixed cell answers its stored text even when its column is a
    // check-box column.
    if (IsFixedCell(col, row)) return stored;
    const TControlInfo* c = EffectiveControl(col, row);
    // A check cell knows two values. With the texts Y and N a stored "x", or an empty text, reads
    // as N, while Cells still answers what is stored. Code that must keep the stored text, as
    // ExchangeRows does, has to use Cells.
    if (c && c->Kind() == ckCheckBox) return stored == c->CheckedText() ? c->CheckedText() : c->UncheckedText();
    return stored;
}

void TStringAlignGrid::ResetCell(int col, int row) {
    // Formatting goes back to the column, the row and the grid; the cell's text, object and hint
    // stay.
    TCellProperties* p = store_.GetCell(col, row);
    p->Alignment = TMyAlign::alDefault;
    p->Wordwrap = ww_default;
    p->Editable = 0;
    p->SetFont(nullptr);
    p->SetBrush(nullptr);
    p->SetSelectedBrush(nullptr);
    p->SetSelectedFont(nullptr);
    p->EditMask.clear();
    p->SetControlInfo(nullptr);
    Invalidate();
}

std::string TStringAlignGrid::FormatEditMaskText(const std::string& mask, const std::string& text) {
    return FormatMaskText(mask, text);
}


void TStringAlignGrid::DeleteRow(int row) {
    TStringGrid::DeleteRow(row);
    // The count is read after the base call, so it names the first row outside the smaller grid.
    // The deleted row's record has to stand there by now; RowMoved is the method that carries
    // records along when the platform moves a row. DeleteColumn depends on the same order.
    store_.RemoveRow(RowCount());
}

void TStringAlignGrid::DeleteColumn(int col) {
    TStringGrid::DeleteColumn(col);
    store_.RemoveColumn(ColCount());
}

// ---- the definition stream --------------------------------------------------------------------------

void TStringAlignGrid::ReadCells(TReader& r) {
    // The texts wait here until Loaded, because the grid's final size need not be known while
    // properties are still being read. Texts outside that size are dropped there.
    auto texts = std::make_unique<std::vector<std::vector<std::string>>>();
    r.ReadListBegin();
    while (!r.EndOfList()) {
        // The indexes are read in statements of their own, since the order in which function
        // arguments are evaluated is not fixed and the stream has to be read in sequence.
        int col = StreamIndex(r.ReadInteger());
        int row = StreamIndex(r.ReadInteger());
        std::string text = r.ReadString();
        EnsureSize(*texts, col);
        EnsureSize((*texts)[static_cast<size_t>(col)], row);
        (*texts)[static_cast<size_t>(col)][static_cast<size_t>(row)] = std::move(text);
    }
    r.ReadListEnd();
    readTexts_ = std::move(texts);
    // Stays true after Loaded has used up the texts, so the Cells property is written again for a
    // grid that came with one.
    textsRead_ = true;
}

void TStringAlignGrid::WriteCells(TWriter& w) const {
    w.WriteListBegin();
    for (int c = 0; c < ColCount(); ++c)
        for (int r = 0; r < RowCount(); ++r) {
            // Writes the shown text and not the stored one: an empty check cell with the texts Y
            // and N goes out as N. Other empty cells are left out, and Loaded fills them with an
            // empty text again.
            std::string text = GetCellText(c, r);
            if (text.empty()) continue;
            w.WriteInteger(c);
            w.WriteInteger(r);
            w.WriteString(text);
        }
    w.WriteListEnd();
}

void TStringAlignGrid::Loaded() {
    TStringGrid::Loaded();
    // Remembered for DoEnter, which opens the editor when the grid first gets the focus. The
    // length of -1 below is a mark that stands for "select the whole text".
    editorOpenAtExit_ = Options() & goAlwaysShowEditor;
    if (editorOpenAtExit_ && SelectEditText) savedSelLength_ = -1;
    // Hiding the editor stores its text in the cell, as the note in ToggleCheck says, so it has to
    // happen before the cells are filled; later it could overwrite a text that was just read.
    HideEditor();
    if (!readTexts_) return;
    // Every cell takes its text from what was read, empty when it has none.
    const auto& texts = *readTexts_;
    for (int c = 0; c < ColCount(); ++c)
        for (int r = 0; r < RowCount(); ++r) {
            const std::string* t = nullptr;
            if (c < static_cast<int>(texts.size()) && r < static_cast<int>(texts[static_cast<size_t>(c)].size()))
                t = &texts[static_cast<size_t>(c)][static_cast<size_t>(r)];
            // Goes to the stored text directly. A cell without an entry is emptied, so nothing
            // from before the load remains.
            SetCells(c, r, t ? *t : std::string());
        }
    readTexts_.reset();
}

void TStringAlignGrid::ReadHints(TReader& r) {
    r.ReadListBegin();
    while (!r.EndOfList()) {
        int col = StreamIndex(r.ReadInteger());
        int row = StreamIndex(r.ReadInteger());
        store_.SetHint(col, row, r.ReadString());
    }
    r.ReadListEnd();
    // Set even when the list held no entry, so a grid that was read with the property is written
    // with it again.
    store_.HintsPresent = true;
}

void TStringAlignGrid::WriteHints(TWriter& w) const {
    w.WriteListBegin();
    const auto& hints = store_.Hints();
    // Runs over the stored lists and not over the grid's size, so hints outside the present grid
    // are written as well, unlike records in WritePropCell. A hint set to an empty text is written
    // too, as it differs from no hint.
    for (size_t c = 0; c < hints.size(); ++c)
        for (size_t r = 0; r < hints[c].size(); ++r)
            if (hints[c][r]) {
                w.WriteInteger(static_cast<int64_t>(c));
                w.WriteInteger(static_cast<int64_t>(r));
                w.WriteString(*hints[c][r]);
            }
    w.WriteListEnd();
}

namespace {
// Takes tags until a 0. The stream has to hold a value behind the tags 1 to 9 and none behind
// other numbers, otherwise a value would be read as the next tag.
std::unique_ptr<TCellProperties> ReadRecord(TStringAlignGrid& grid, TReader& r) {
    std::unique_ptr<TCellProperties> record = grid.CreateCellProperties();
    for (int tag = r.ReadInteger(); tag != 0; tag = r.ReadInteger()) record->ReadItem(tag, r, &grid);
    return record;
}
}  // namespace

void TStringAlignGrid::ReadPropCell(TReader& r) {
    r.ReadListBegin();
    while (!r.EndOfList()) {
        int col = StreamIndex(r.ReadInteger());
        int row = StreamIndex(r.ReadInteger());
        // Replaces a record that is already there instead of merging the two, so when the stream
        // names a cell twice the later entry counts.
        store_.PutCell(col, row, ReadRecord(*this, r));
    }
    r.ReadListEnd();
}

void TStringAlignGrid::WritePropCell(TWriter& w) const {
    w.WriteListBegin();
    for (int c = 0; c < ColCount(); ++c)
        for (int r = 0; r < RowCount(); ++r) {
            const TCellProperties* p = store_.FindCell(c, r);
            // Empty records, such as those a reset leaves behind, are skipped, and the loops end
            // at the grid's size, so records outside it do not reach the definition.
            if (!p || p->IsEmpty()) continue;
            w.WriteInteger(c);
            w.WriteInteger(r);
            p->WriteData(w);
        }
    w.WriteListEnd();
}

void TStringAlignGrid::ReadPropList(TCellPropertyStore::TListKind kind, TReader& r) {
    r.ReadListBegin();
    while (!r.EndOfList()) {
        int index = StreamIndex(r.ReadInteger());
        store_.Put(kind, index, ReadRecord(*this, r));
    }
    r.ReadListEnd();
}

void TStringAlignGrid::WritePropList(TCellPropertyStore::TListKind kind, TWriter& w) const {
    // The index of a fixed list counts columns or rows of the whole grid as well, so both column
    // kinds run to ColCount and both row kinds to RowCount.
    bool columns = kind == TCellPropertyStore::lkCol || kind == TCellPropertyStore::lkFixedCol;
    int count = columns ? ColCount() : RowCount();
    w.WriteListBegin();
    for (int i = 0; i < count; ++i) {
        const TCellProperties* p = store_.Find(kind, i);
        if (!p || p->IsEmpty()) continue;
        w.WriteInteger(i);
        p->WriteData(w);
    }
    w.WriteListEnd();
}

namespace {
// The low byte comes first: the bytes 2C 01 give 0x012C, which is 300. Without the casts a byte of
// 0x80 or more could turn negative where char is signed and spoil the upper bits. The caller makes
// sure that at + 1 is still inside.
int Word16(const std::string& b, size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
}  // namespace

// Entries of 5 bytes (column, row, value); a short tail is no entry.
void TStringAlignGrid::ReadOldCellBytes(TOldTarget target, const std::string& bytes) {
    for (size_t at = 0; at + 5 <= bytes.size(); at += 5) {
        int col = Word16(bytes, at), row = Word16(bytes, at + 2);
        uint8_t value = static_cast<uint8_t>(bytes[at + 4]);
        // Goes through the normal setters, so the old entries end up in the same records as new
        // ones. For editing, the bytes 02 00 0A 00 01 make column 2, row 10 editable; a last byte
        // of 0 stores an explicit no, which wins over the column and the grid.
        if (target == otAlign) SetAlignCell(col, row, static_cast<TMyAlign>(value));
        else SetEditableCell(col, row, value != 0);
    }
}

// Entries of 3 bytes (index, value).
void TStringAlignGrid::ReadOldListBytes(TOldTarget target, TCellPropertyStore::TListKind kind, const std::string& bytes) {
    for (size_t at = 0; at + 3 <= bytes.size(); at += 3) {
        int index = Word16(bytes, at);
        uint8_t value = static_cast<uint8_t>(bytes[at + 2]);
        // The kind decides whether the entry lands in the normal or the fixed list, so the two old
        // properties for one line direction share this code.
        if (target == otAlign) SetAlign(kind, index, static_cast<TMyAlign>(value));
        else store_.Get(kind, index)->Editable = value != 0 ? 2 : 1;
    }
}

void TStringAlignGrid::ReadOldCellList(TOldValue value, TReader& r) {
    r.ReadListBegin();
    while (!r.EndOfList()) {
        int col = StreamIndex(r.ReadInteger());
        int row = StreamIndex(r.ReadInteger());
        // The case has to match the property being read, as each takes a different number of
        // values from the stream. A font replaces the cell's own font as a whole, whereas ovColor
        // changes only the colour of the cell's brush and keeps its style.
        switch (value) {
            case ovFont: ReadGridFont(r, *GetFontCell(col, row)); break;
            case ovBrush: ReadGridBrush(r, *GetBrushCell(col, row)); break;
            case ovColor: GetBrushCell(col, row)->SetColor(r.ReadInteger()); break;
            case ovSelectedColor: SetSelectedColorCell(col, row, r.ReadInteger()); break;
        }
    }
    r.ReadListEnd();
}

void TStringAlignGrid::ReadOldList(TOldValue value, TCellPropertyStore::TListKind kind, TReader& r) {
    r.ReadListBegin();
    while (!r.EndOfList()) {
        int index = StreamIndex(r.ReadInteger());
        // Creates the line's record if needed, so entries from several old properties for the same
        // line gather in one record.
        TCellProperties* record = store_.Get(kind, index);
        switch (value) {
            case ovFont: ReadGridFont(r, *OnDemandFont(record)); break;
            case ovBrush: ReadGridBrush(r, *OnDemandBrush(record)); break;
            case ovColor: OnDemandBrush(record)->SetColor(r.ReadInteger()); break;
            case ovSelectedColor: {
                TBrush b = BrushOf(r.ReadInteger());
                record->SetSelectedBrush(&b);
                break;
            }
        }
    }
    r.ReadListEnd();
    Invalidate();
}

// ---- TStringAlignGrid as a control ----------------------------------------------------------------

namespace {
// Width of the button in pixels. The drawing methods take it off the cell's right side and
// FocusRect has to take off the same amount, or the focus rectangle would run across the button.
constexpr int kButtonWidth = 16;

// The check-box pictures (19 x 14): an empty box, and the box with a check mark; white is left out.
TBitmap CheckBoxPicture(bool checked) {
    QImage image(19, 14, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(128, 128, 128));
    // With a pen of one pixel the outline covers 12 by 12 pixels, from 3,1 to 14,12. The fill
    // below is 10 by 10 and fits just inside it.
    p.drawRect(3, 1, 11, 11);
    p.fillRect(4, 2, 10, 10, QColor(255, 255, 254));  // near white, so the inside stays opaque
    if (checked) {
        QPen pen(Qt::black, 2);
        p.setPen(pen);
        p.drawLine(5, 7, 8, 10);
        p.drawLine(8, 10, 13, 3);
    }
    p.end();
    TBitmap b;
    b.SetImage(image);
    b.Transparent = true;
    b.SetTransparentColor(clWhite);
    return b;
}

QColor Q(TColor c) {
    // System colours such as clBtnFace are codes and not RGB values, so they have to be resolved
    // before the parts are taken out.
    TColor rgb = ColorToRGB(c);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}
}  // namespace

void TStringAlignGrid::InitProperties() {
    drawSelection_ = true;
    gridLineColor_ = clSilver;
    // A column of -1 means that no cell hint was asked for; MouseMove then has nothing to hide.
    hintCell_ = {-1, -1};
    // The grid's own comparisons are entered as handlers from the start. Sort recognises them and
    // is then free to compare by value, while a handler set by the program is called as it is.
    OnCompareCol = TCompareFunction(this, &TStringAlignGrid::CompareCol);
    OnCompareRow = TCompareFunction(this, &TStringAlignGrid::CompareRow);
    check_ = CheckBoxPicture(true);
    uncheck_ = CheckBoxPicture(false);
}

void TStringAlignGrid::SetDrawSelection(bool on) {
    drawSelection_ = on;
    Invalidate();
}

void TStringAlignGrid::SetRedrawWhileScroll(bool on) {
    redrawWhileScroll_ = on;
    ApplyScrollTracking();
}

bool TStringAlignGrid::FocusRect(int col, int row, const TRect& rect, TRect& focus) const {
    focus = rect;
    const TCustomForm* form = GetParentForm(this);
    // The special cases below count only while the program runs with default drawing, the grid has
    // the focus and the selection is not drawn. Otherwise the focus rectangle is the whole cell.
    if (!DefaultDrawing() || (ComponentState() & csDesigning) || !form || form->ActiveControl() != this || DrawSelection())
        return true;
    const TControlInfo* c = EffectiveControl(col, row);
    if (!c) return true;
    // False means no focus rectangle. A check cell gets none; a cell with a button gets one that
    // ends before the button.
    if (c->Kind() == ckCheckBox) return false;
    if ((c->Kind() == ckEllipsis || c->Kind() == ckComboList) && (Options() & goEditing))
        focus.Right = std::max(focus.Left, focus.Right - kButtonWidth);
    return true;
}

bool TStringAlignGrid::ScrollTracking() const { return redrawWhileScroll_ || TStringGrid::ScrollTracking(); }

void TStringAlignGrid::SetGridLineColor(TColor c) {
    gridLineColor_ = c;
    Invalidate();
}

void TStringAlignGrid::SetAutoAdjustLastCol(bool on) {
    autoAdjustLastCol_ = on;
    if (on) AdjustLastCol();
}

void TStringAlignGrid::SetGridLineWidth(int width) {
    TStringGrid::SetGridLineWidth(width);
    if (autoAdjustLastCol_) AdjustLastCol();
}

// Gives the last column what the others leave free. With a client width of 500, columns of 100 and
// 150 before it, 3 columns in all and lines of 1 pixel, it gets 500 - 250 - 3 = 247. If the others
// already fill the width, the last column keeps its own, and it is never made narrower than 1.
void TStringAlignGrid::AdjustLastCol() {
    if (!autoAdjustLastCol_ || ColCount() < 1) return;
    int sum = 0;
    for (int c = 0; c < ColCount() - 1; ++c) sum += ColWidths(c);
    int lines = (Options() & (goVertLine | goFixedVertLine)) ? ColCount() * GridLineWidth() : 0;
    if (sum < ClientWidth()) SetColWidths(ColCount() - 1, std::max(ClientWidth() - sum - lines, 1));
}

void TStringAlignGrid::Resize() {
    TStringGrid::Resize();
    AdjustLastCol();
}

void TStringAlignGrid::ColWidthsChanged() {
    TStringGrid::ColWidthsChanged();
    if (OnColWidthsChanged) OnColWidthsChanged(this);
}

void TStringAlignGrid::RowHeightsChanged() {
    TStringGrid::RowHeightsChanged();
    if (OnRowHeightsChanged) OnRowHeightsChanged(this);
}

void TStringAlignGrid::FontChanged() {
    TStringGrid::FontChanged();
    // The store works with a pointer to the font, so it is taken again after a change.
    store_.Defaults.Font = Font();
    if (TNewInplaceEdit* e = Editor(); e && e->EditCol >= 0) {
        // The editor got its font when it was placed on the cell, so an open one has to be told of
        // the new font; its bounds may depend on it.
        e->SetFont(EffectiveFont(Col(), Row()));
        e->UpdateBounds();
    }
}

// ---- drawing --------------------------------------------------------------------------------------

void TStringAlignGrid::DrawCell(int col, int row, const TRect& cellRect, TGridDrawState state) {
    TRect rect = cellRect;
    // The button is drawn first and takes its width off rect, so the background and the text that
    // follow do not cover it.
    if (DefaultDrawing()) DrawCellButton(col, row, state, rect);
    DrawCellBackground(col, row, state, rect);
    if (DefaultDrawing() && !(state & gdFixed) && IsCheckCell(col, row)) {
        DrawCheckCell(col, row, rect);
    } else {
        DrawCellText(col, row, state, rect);
        // Called last, so the handler paints over the default drawing. The rectangle it gets has
        // been narrowed by the steps above, and a check cell drawn by the grid does not call it.
        if (OnDrawCell) OnDrawCell(this, col, row, rect, state);
    }
}

void TStringAlignGrid::DrawCellButton(int col, int row, TGridDrawState state, TRect& rect) {
    if (!(state & (gdSelected | gdFocused)) || !(Options() & goEditing) || (Options() & goRowSelect)) return;
    const TControlInfo* c = EffectiveControl(col, row);
    if (!c) return;
    if (c->Kind() == ckEllipsis) DrawEllipsisButton(col, row, state, rect);
    else if (c->Kind() == ckComboList) DrawComboButton(col, row, state, rect);
}

void TStringAlignGrid::DrawCellBackground(int col, int row, TGridDrawState state, TRect& rect) {
    TCanvas& cv = *Canvas();
    const TFont* font = EffectiveFont(col, row);
    const TBrush* brush = EffectiveBrush(col, row);
    TMyFont cellFont;
    // The font and the brush are copied because the selection and the handler change them for this
    // one painting. Changing the record's own objects would alter the cell for good and ask for
    // another repaint from within painting.
    cellFont.Assign(font);
    TMyBrush cellBrush;
    cellBrush.Assign(brush);
    // The focused cell keeps its normal colours, which tells it apart inside the selection, unless
    // goDrawFocusSelected or goRowSelect is on.
    if (drawSelection_ && (state & gdSelected) && (!(state & gdFocused) || (Options() & (goDrawFocusSelected | goRowSelect)))) {
        cellBrush.SetColor(GetSelectedColorCell(col, row));
        cellFont.SetColor(GetSelectedFontColorCell(col, row));
    }
    QPainter* painter = cv.Painter();
    if (!(state & gdFixed) && painter) {
        QPen pen(Q(gridLineColor_));
        pen.setWidth(GridLineWidth());
        painter->save();
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()));
        painter->restore();
    }
    // Runs after the selection colours are chosen and before the canvas takes them, so a handler
    // has the last word on both. It is called without default drawing too, so a program that draws
    // by itself finds the canvas prepared.
    CalcCellColors(col, row, rect, state, &cellFont, &cellBrush);
    cv.Font.Assign(&cellFont);
    cv.Brush.Color = cellBrush.Color();
    if (!DefaultDrawing()) return;
    if (cellBrush.Style() != bsClear) cv.FillRect(rect);
    const bool fixed = state & gdFixed;
    TGridOptions o = Options();
    if (fixed ? !(o & goFixedVertLine) : !(o & goVertLine)) rect.Bottom += GridLineWidth();
    if (fixed ? !(o & goFixedHorzLine) : !(o & goHorzLine)) rect.Right += GridLineWidth();
    if (!background_.Empty() && !fixed) {
        // The tiles cover the colour filled in above, so a selected cell shows by its inverted
        // picture and the highlight text colour instead.
        TileBackground(rect, state & gdSelected);
        if (state & (gdSelected | gdFocused)) cv.Font.SetColor(clHighlightText);
    }
}

void TStringAlignGrid::TileBackground(const TRect& rect, bool inverted) {
    QPainter* painter = Canvas()->Painter();
    if (!painter || background_.Empty()) return;
    QImage tile = background_.Image();
    if (inverted) tile.invertPixels();
    const int w = tile.width(), h = tile.height();
    // The tiles are counted from the origin of the grid and not of the cell, so the picture runs
    // on from cell to cell. With tiles 64 wide and a cell starting at 150, the first tile lies at
    // 128 and is drawn from its pixel 22.
    for (int y = (rect.Top / h) * h; y < rect.Bottom; y += h)
        for (int x = (rect.Left / w) * w; x < rect.Right; x += w) {
            QRect part = QRect(x, y, w, h).intersected(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()));
            if (part.isEmpty()) continue;
            painter->drawImage(part.topLeft(), tile, QRect(part.x() % w, part.y() % h, part.width(), part.height()));
        }
}

void TStringAlignGrid::DrawCellText(int col, int row, TGridDrawState, TRect& rect) {
    if (!DefaultDrawing()) return;
    TMyAlign align = GetAlignCell(col, row);
    T_Wordwrap wrap = GetWordwrapCell(col, row);
    std::string text = GetCellText(col, row);
    std::string mask = GetEditMaskCell(col, row);
    if (!mask.empty()) {
        std::string formatted = FormatEditMaskText(mask, text);
        // An empty cell with a mask would show the mask's fixed characters. If the formatted text
        // equals that of an empty text, the cell is drawn blank instead.
        text = formatted != FormatEditMaskText(mask, std::string()) ? formatted : std::string();
    }
    rect = {rect.Left + 2, rect.Top + 2, rect.Right - 2, rect.Bottom - 2};
    // DT_NOPREFIX keeps an ampersand as an ordinary character. The ellipsis is a matter of
    // single-line text, so it is not combined with word break.
    unsigned flags = DT_NOPREFIX | DT_TOP;
    flags |= align == TMyAlign::alRight ? DT_RIGHT : align == TMyAlign::alCenter ? DT_CENTER : DT_LEFT;
    if (wrap == ww_wordwrap) flags |= DT_WORDBREAK;
    else flags |= DT_SINGLELINE | (wrap == ww_ellipsis ? DT_END_ELLIPSIS : 0u);
    if (!text.empty()) Canvas()->DrawText(text, rect, flags);
}

void TStringAlignGrid::DrawCheckCell(int col, int row, const TRect& rect) {
    const TControlInfo* c = EffectiveControl(col, row);
    // Compares the stored text, as GetCellText does: whatever is not the checked text shows the
    // empty box.
    const TBitmap& picture = c && Cells(col, row) == c->CheckedText() ? check_ : uncheck_;
    // Both pictures have the same size, so one measure serves both. In a cell of 80 by 20 the box
    // lies at 32, 4 from the cell's corner. The editor's Paint uses the same formula, so the box
    // does not jump when the editor opens over the cell.
    int x = rect.Left + (rect.Width() - check_.Width()) / 2 + 2;
    int y = rect.Top + (rect.Height() - check_.Height()) / 2 + 1;
    Canvas()->Draw(x, y, picture);
}

namespace {
// Raised, or pressed and flat (a single shadow line).
void DrawButtonFace(TCanvas& cv, const TRect& b, bool pressed = false) {
    cv.Brush.Color = clBtnFace;
    cv.FillRect(b);
    // The edges are fills of one pixel. The dark ones come second and so take the lower left and
    // the upper right corner.
    auto frame = [&](TRect r, TColor light, TColor dark) {
        cv.Brush.Color = light;
        cv.FillRect({r.Left, r.Top, r.Right, r.Top + 1});
        cv.FillRect({r.Left, r.Top, r.Left + 1, r.Bottom});
        cv.Brush.Color = dark;
        cv.FillRect({r.Left, r.Bottom - 1, r.Right, r.Bottom});
        cv.FillRect({r.Right - 1, r.Top, r.Right, r.Bottom});
    };
    if (pressed) {
        frame(b, clBtnShadow, clBtnShadow);
        return;
    }
    frame(b, cl3DLight, cl3DDkShadow);
    frame({b.Left + 1, b.Top + 1, b.Right - 1, b.Bottom - 1}, clBtnHighlight, clBtnShadow);
}
}  // namespace

void TStringAlignGrid::DrawComboButton(int col, int row, TGridDrawState, TRect& rect) {
    TCanvas& cv = *Canvas();
    const int x0 = rect.Right - kButtonWidth;
    DrawButtonFace(cv, {x0, rect.Top, rect.Right, rect.Bottom});
    const int y = rect.Top + (rect.Bottom - rect.Top) / 2;
    // A button that cannot be used is still drawn, with the pale triangle of a disabled control.
    bool enabled = Enabled() && IsEditableCell(col, row);
    if (QPainter* p = cv.Painter()) {
        auto triangle = [&](int dx, int dy, TColor color) {
            QPoint pts[3] = {{x0 + 4 + dx, y - 2 + dy}, {x0 + 10 + dx, y - 2 + dy}, {x0 + 7 + dx, y + 1 + dy}};
            p->save();
            p->setPen(Q(color));
            p->setBrush(Q(color));
            p->drawPolygon(pts, 3);
            p->restore();
        };
        if (enabled) triangle(0, 0, clBtnText);
        else {
            // The light copy goes one step down and to the right and the dark one over it, which
            // gives the engraved look; the other order would hide the dark triangle.
            triangle(2, 1, clBtnHighlight);
            triangle(0, 0, clBtnShadow);
        }
    }
    // Only now, as the positions above are counted from the full width. The caller's rect then
    // ends where the button begins.
    rect.Right -= kButtonWidth;
}

void TStringAlignGrid::DrawEllipsisButton(int, int, TGridDrawState, TRect& rect) {
    TCanvas& cv = *Canvas();
    const int x0 = rect.Right - kButtonWidth;
    DrawButtonFace(cv, {x0, rect.Top, rect.Right, rect.Bottom});
    const int h = (rect.Bottom - rect.Top) / 2;
    // The dots are 2 by 2 pixels. In a cell 20 high they begin 8 below its top. With half a height
    // of 2 the general rule would put them on the top edge, so that case moves them one pixel
    // down.
    const int top = h == 2 ? rect.Top + 1 : rect.Top + h - 2;
    cv.Brush.Color = clBlack;
    for (int x : {x0 + 3, x0 + 7, x0 + 11}) cv.FillRect({x, top, x + 2, top + 2});
    rect.Right -= kButtonWidth;
}

void TStringAlignGrid::CalcCellColors(int col, int row, const TRect& rect, TGridDrawState state, TFont* font, TBrush* brush) {
    if (OnCalcCellColors) OnCalcCellColors(this, col, row, rect, state, font, brush);
}

void TStringAlignGrid::ComboBoxClick() {
    if (OnComboBoxClick) OnComboBoxClick(this);
}

void TStringAlignGrid::EditButtonClick() {
    if (OnEditButtonClick) OnEditButtonClick(this);
}

void TStringAlignGrid::Paint() {
    TStringGrid::Paint();
    TCanvas& cv = *Canvas();
    QPainter* painter = cv.Painter();
    if (!painter) return;
    // The lines around the current cell are drawn again after the cells, on its right and lower
    // side, where neighbours painted later may have covered them.
    TRect cur = CellRect(Col(), Row());
    if (cur.Width() > 0) {
        QPen pen(Q(gridLineColor_));
        pen.setWidth(GridLineWidth());
        painter->save();
        painter->setPen(pen);
        painter->drawLine(cur.Right, cur.Top, cur.Right, cur.Bottom);
        painter->drawLine(cur.Left, cur.Bottom, cur.Right, cur.Bottom);
        painter->restore();
    }
    if (!background_.Empty()) {
        // Adds up what the fixed and the visible scrollable lines cover and stops as soon as the
        // client area is full, so a grid with many rows costs no more than the part in view. The
        // picture then fills the strips to the right of and below the cells.
        int width = 0, height = 0;
        for (int c = 0; c < FixedCols(); ++c) width += ColWidths(c) + 1;
        for (int c = LeftCol(); c < ColCount() && width < ClientWidth(); ++c) width += ColWidths(c) + 1;
        for (int r = 0; r < FixedRows(); ++r) height += RowHeights(r) + 1;
        for (int r = TopRow(); r < RowCount() && height < ClientHeight(); ++r) height += RowHeights(r) + 1;
        if (width < ClientWidth()) TileBackground({width + 1, 0, ClientWidth(), height}, false);
        if (height < ClientHeight()) TileBackground({0, height + 1, ClientWidth(), ClientHeight()}, false);
    }
}

// ---- lines ----------------------------------------------------------------------------------------

void TStringAlignGrid::InsertRow(int index) {
    // A new row cannot land among the fixed ones, and an index equal to RowCount() appends. The
    // row is added at the end, emptied and then moved to its place, so the texts and the records
    // take the same way.
    index = std::clamp(index, FixedRows(), RowCount());
    SetRowCount(RowCount() + 1);
    const int last = RowCount() - 1;
    // The store may hold a record for this index from a definition or from a time when the grid
    // was larger. The new row must not inherit it, and the loop below clears its texts and objects
    // for the same reason.
    store_.RemoveRow(last);
    for (int c = 0; c < ColCount(); ++c) {
        SetCells(c, last, std::string());
        SetObjects(c, last, nullptr);
    }
    // The platform's move takes the editor off and on again and the current row with it.
    if (index < last) MoveRow(last, index);
    Invalidate();
}

void TStringAlignGrid::InsertColumn(int index) {
    index = std::clamp(index, FixedCols(), ColCount());
    SetColCount(ColCount() + 1);
    const int last = ColCount() - 1;
    // As in InsertRow: the new column begins without settings before it is moved to its place.
    store_.RemoveColumn(last);
    for (int r = 0; r < RowCount(); ++r) {
        SetCells(last, r, std::string());
        SetObjects(last, r, nullptr);
    }
    if (index < last) MoveColumn(last, index);
    Invalidate();
}

void TStringAlignGrid::RemoveRow(int index) {
    // Fixed rows cannot be removed, and an index outside the grid is ignored without an error.
    if (index < FixedRows() || index >= RowCount()) return;
    // An editor on this row or a later one is closed first. Hiding it stores its text, and after
    // the rows have shifted that text would go to the wrong row.
    if (InplaceRow() >= index) HideEditor();
    // Taken before the deletion. If row 7 is current and row 3 goes, row 6 becomes current; if row
    // 7 itself goes, the row that takes its place is current, or the new last row when 7 was the
    // last.
    const int current = Row();
    if (RowCount() - FixedRows() > 1) {
        DeleteRow(index);
        // The row that took the removed one's place stays current; a later current row moves up.
        int row = current > index ? current - 1 : std::min(current, RowCount() - 1);
        if (row != Row() && row >= FixedRows()) MoveColRow(Col(), row, true, true);
    } else {
        // The last scrollable row is not deleted but emptied, so the grid keeps one row to work
        // in.
        store_.RemoveRow(index);
        for (int c = 0; c < ColCount(); ++c) {
            SetCells(c, index, std::string());
            SetObjects(c, index, nullptr);
        }
    }
    if (Options() & goEditing) {
        if (Options() & goAlwaysShowEditor) ShowEditor();
    }
    Invalidate();
}

void TStringAlignGrid::ExchangeRows(int a, int b) {
    if (a == b) return;
    if (a < 0 || b < 0 || a >= RowCount() || b >= RowCount()) throw EInvalidGridOperation(SGridIndexOutOfRange);
    // Asked before the exchange, since the editor must store its text in the old place and be
    // opened again afterwards.
    bool shown = InplaceRow() == a || InplaceRow() == b;
    if (shown) HideEditor();
    // Records and hints change places in the store; texts and objects follow one by one below,
    // because they belong to the platform grid.
    store_.ExchangeRows(a, b);
    // Stored texts, so a check cell keeps what it holds.
    for (int c = 0; c < ColCount(); ++c) {
        std::string t = Cells(c, a);
        SetCells(c, a, Cells(c, b));
        SetCells(c, b, t);
        TObject* o = Objects(c, a);
        SetObjects(c, a, Objects(c, b));
        SetObjects(c, b, o);
    }
    // The current cell follows its contents to the new row, so for the user the same record stays
    // current after an exchange or a sort.
    if (Row() == a || Row() == b) MoveColRow(Col(), Row() == a ? b : a, true, false);
    if (shown) ShowEditor();
    Invalidate();
}

void TStringAlignGrid::ExchangeColumns(int a, int b) {
    if (a == b) return;
    if (a < 0 || b < 0 || a >= ColCount() || b >= ColCount()) throw EInvalidGridOperation(SGridIndexOutOfRange);
    bool shown = InplaceCol() == a || InplaceCol() == b;
    if (shown) HideEditor();
    store_.ExchangeColumns(a, b);
    for (int r = 0; r < RowCount(); ++r) {
        std::string t = Cells(a, r);
        SetCells(a, r, Cells(b, r));
        SetCells(b, r, t);
        TObject* o = Objects(a, r);
        SetObjects(a, r, Objects(b, r));
        SetObjects(b, r, o);
    }
    // As with rows, the current cell goes along with its column.
    if (Col() == a || Col() == b) MoveColRow(Col() == a ? b : a, Row(), true, false);
    if (shown) ShowEditor();
    Invalidate();
}

// key is the column and the other two are rows. This compares as text; while it is the entered
// handler, Sort uses its own comparison instead, which can go by value.
t_relation TStringAlignGrid::CompareCol(TObject*, int key, int compare1, int compare2) {
    return CompareCellTexts(GetCellText(key, compare1), GetCellText(key, compare2), false);
}

t_relation TStringAlignGrid::CompareRow(TObject*, int key, int compare1, int compare2) {
    return CompareCellTexts(GetCellText(compare1, key), GetCellText(compare2, key), false);
}

// Orders the rows from first to last by the texts in column key or, without byColumn, the columns
// by the texts in row key. The range is cut to the grid, and with fewer than two lines nothing
// happens. Fixed lines are not left out, so the caller has to choose first accordingly.
void TStringAlignGrid::Sort(int key, int first, int last, bool byColumn, bool ascending) {
    const int count = byColumn ? RowCount() : ColCount();
    first = std::max(first, 0);
    last = std::min(last, count - 1);
    if (last <= first) return;
    auto text = [&](int line) { return byColumn ? GetCellText(key, line) : GetCellText(line, key); };
    TCompareFunction& handler = byColumn ? OnCompareCol : OnCompareRow;
    TCompareFunction own = byColumn ? TCompareFunction(this, &TStringAlignGrid::CompareCol)
                                    : TCompareFunction(this, &TStringAlignGrid::CompareRow);
    std::function<t_relation(int, int)> compare;
    std::vector<std::string> texts;
    // A handler of the program is given line numbers and reads the grid by itself. The lines must
    // therefore stay where they are until the whole order is known, which is why they are moved
    // only after the sort.
    if (handler && !(handler == own)) {
        compare = [&](int a, int b) { return handler(this, key, a, b); };
    } else {
        // A line holding only numbers (blanks aside) sorts by value.
        bool numeric = false;
        // Decided once for all lines and not for each pair, as mixed rules can contradict each
        // other: 9 is before 10 by value, but "10" is before "1a" and "1a" before "9" as text. One
        // text that is no number makes the whole line sort as text.
        for (int i = first; i <= last; ++i) {
            std::string t = text(i);
            if (t.empty()) continue;
            if (!IsNumberText(t)) { numeric = false; break; }
            numeric = true;
        }
        // Fetched once, since a sort compares each line many times and GetCellText looks up the
        // cell's control on each call.
        for (int i = first; i <= last; ++i) texts.push_back(text(i));
        compare = [&, numeric](int a, int b) {
            return CompareCellTexts(texts[static_cast<size_t>(a - first)], texts[static_cast<size_t>(b - first)], numeric);
        };
    }
    std::vector<int> order = StableSortOrder(first, last, ascending, compare);
    // Lines go to their places by exchanges, so their records go with them.
    std::vector<int> at(order.size()), where(order.size());
    // Two lists that mirror each other, counted from first: at[place] is the original line now
    // standing there, and where[line] is the place at which an original line stands now.
    for (size_t i = 0; i < order.size(); ++i) at[i] = where[i] = static_cast<int>(i);
    for (size_t k = 0; k < order.size(); ++k) {
        int want = order[k] - first;
        int pos = where[static_cast<size_t>(want)];
        if (pos == static_cast<int>(k)) continue;
        if (byColumn) ExchangeRows(first + static_cast<int>(k), first + pos);
        else ExchangeColumns(first + static_cast<int>(k), first + pos);
        // The line pushed away from k now stands at pos. Both lists have to record that, or a
        // later step would look for it in its old place.
        int displaced = at[k];
        at[static_cast<size_t>(pos)] = displaced;
        where[static_cast<size_t>(displaced)] = pos;
        at[k] = want;
        where[static_cast<size_t>(want)] = static_cast<int>(k);
    }
}

void TStringAlignGrid::ColumnMoved(int fromIndex, int toIndex) {
    if (TNewInplaceEdit* e = Editor(); e && e->EditCol >= 0) {
        if (e->EditCol == fromIndex) e->EditCol = toIndex;
        else if (e->EditCol == toIndex) e->EditCol = toIndex + 1;
    }
    // Settings and hints move with the column. InsertColumn counts on this when it moves the new
    // last column to its place.
    store_.MoveColumn(fromIndex, toIndex);
    TStringGrid::ColumnMoved(fromIndex, toIndex);
}

void TStringAlignGrid::RowMoved(int fromIndex, int toIndex) {
    if (TNewInplaceEdit* e = Editor(); e && e->EditRow >= 0) {
        if (e->EditRow == fromIndex) e->EditRow = toIndex;
        else if (e->EditRow == toIndex) e->EditRow = toIndex + 1;
    }
    store_.MoveRow(fromIndex, toIndex);
    TStringGrid::RowMoved(fromIndex, toIndex);
}

// ---- clipboard --------------------------------------------------------------------------------------

void TStringAlignGrid::CopyToClipboard() {
    TGridRect range = NormalizeCopyRange(Selection(), ColCount(), RowCount());
    // Takes the shown texts, so a check cell goes to the clipboard as its checked or unchecked
    // text.
    Clipboard()->SetAsText(CopyRangeText(range, [this](int c, int r) { return GetCellText(c, r); }));
}

void TStringAlignGrid::CutToClipboard() {
    CopyToClipboard();
    // Must give the same range that was just copied; without a selection both take the whole grid.
    TGridRect range = NormalizeCopyRange(Selection(), ColCount(), RowCount());
    for (int r = range.Top; r <= range.Bottom; ++r)
        for (int c = range.Left; c <= range.Right; ++c) SetCellText(c, r, std::string());
}

void TStringAlignGrid::PasteFromClipboard() {
    if (!Clipboard()->HasText()) return;
    TGridRect sel = Selection();
    // The whole block is worked out before the grid grows or a cell changes, so a text that is too
    // large leaves the grid as it was.
    std::vector<TPasteCell> cells = PasteCells(Clipboard()->AsText(), sel.Left, sel.Top, sel.Right, sel.Bottom);
    for (const TPasteCell& cell : cells) {
        while (cell.Row >= RowCount()) SetRowCount(RowCount() + 1);
        while (cell.Col >= ColCount()) SetColCount(ColCount() + 1);
        SetCellText(cell.Col, cell.Row, cell.Text);
    }
    Invalidate();
}

// ---- keys, next cell ------------------------------------------------------------------------------

TGridCoord TStringAlignGrid::StepNextCell(TGridCoord from, T_nextcell dir, T_lastcell last, bool* inserted) {
    // The step is judged by the grid as it is now. If it asks for an insert, the answered cell is
    // valid only once that insert has been made, which is why it happens before the return.
    TNextCellResult r = NextCell(from, dir, last, {ColCount(), RowCount(), FixedCols(), FixedRows()});
    if (inserted) *inserted = r.Insert != niNone;
    switch (r.Insert) {
        case niAppendRow: InsertRow(RowCount()); break;
        case niAppendCol: InsertColumn(ColCount()); break;
        case niInsertRow: InsertRow(FixedRows()); break;
        case niInsertCol: InsertColumn(FixedCols()); break;
        case niNone: break;
    }
    // Leaving the grid can run handlers of the form, and these may even destroy the grid. The
    // callers therefore test their own reference after each step.
    if (r.ExitForm)
        if (TCustomForm* form = GetParentForm(this)) form->SelectNext(this, true, true);
    return r.Cell;
}

void TStringAlignGrid::KeyDown(WORD& key, TShiftState shift) {
    // Handlers called below may destroy the grid. The reference turns false then, and nothing of
    // this object may be used any more.
    TComponentRef<TControl> self(this);
    if (key == VK_RETURN && AutoEditNextCell && !EditMultiline) {
        // The cell of the editor counts, as it can differ from the current cell while an edit is
        // being ended.
        int col = Col(), row = Row();
        if (TNewInplaceEdit* e = Editor(); e && e->EditCol >= 0) {
            col = e->EditCol;
            row = e->EditRow;
        }
        // The handler sees the key first and can set it to 0 to stop the step to the next cell.
        if (OnKeyDown) OnKeyDown(this, key, shift);
        if (!self || key == 0) return;
        key = 0;
        EndEditEnter(col, row, shift & ssShift);
        return;
    }
    if (key == VK_TAB && !(shift & ssAlt) && (Options() & goTabs)) {
        if (OnKeyDown) OnKeyDown(this, key, shift);
        if (!self || key == 0) return;
        key = 0;
        T_nextcell dir = (shift & ssShift) ? OppositeNextCell(NextCellTab) : NextCellTab;
        const TGridCoord start{Col(), Row()};
        TGridCoord cell = start;
        // Bounded by the cells of the grid: every step visits a new cell or ends.
        const int64_t limit = static_cast<int64_t>(ColCount()) * RowCount() + 2;
        for (int64_t i = 0; i < limit; ++i) {
            // May insert a line or leave the form, depending on AfterLastCellTab, so the grid can
            // change while the loop runs.
            cell = StepNextCell(cell, dir, AfterLastCellTab);
            if (!self) return;
            // Stops when there is no next cell, when the walk is back at its start, or at a column
            // that takes part in tabbing. The move below is made in the last case only.
            if (cell.X < 0 || cell == start || TabStops(cell.X)) break;
        }
        if (cell.X >= 0 && !(cell == start)) {
            MoveColRow(cell.X, cell.Y, true, true);
            if (self) UpdateEdit();
        }
        return;
    }
    if (key == VK_INSERT && shift == ssShift) { PasteFromClipboard(); }
    else if (key == VK_INSERT && shift == ssCtrl) { CopyToClipboard(); }
    else if (key == VK_DELETE && shift == ssShift) { CutToClipboard(); }
    TStringGrid::KeyDown(key, shift);
}

void TStringAlignGrid::KeyPress(TKeyChar& key) {
    // Backspace or a printable character would open the editor. In a cell that may not be edited
    // the key goes to GridKeyPress instead and the platform's KeyPress is passed over.
    if ((Options() & goEditing) && (key == 8 || key >= 32) && !IsEditableCell(Col(), Row())) {
        GridKeyPress(key);
        return;
    }
    TStringGrid::KeyPress(key);
}

void TStringAlignGrid::GridKeyPress(TKeyChar& key) {
    // With several lines Enter belongs to the text. It goes to the handler and not on to the
    // platform grid, which would take it as closing the editor.
    if (key == 13 && EditMultiline) {
        if (OnKeyPress) OnKeyPress(this, key);
        return;
    }
    TStringGrid::GridKeyPress(key);
}

void TStringAlignGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (button == mbLeft && (x >= 0 || y >= 0)) {
        TGridCoord cell = MouseCoord(x, y);
        TComponentRef<TControl> self(this);
        if (cell.X >= 0 && cell.Y >= 0) {
            // The corner where fixed rows and fixed columns meet matches neither test and raises
            // no event.
            if (cell.X < FixedCols() && cell.Y >= FixedRows()) {
                if (OnFixedRowClick) OnFixedRowClick(this, cell.Y);
            } else if (cell.Y < FixedRows() && cell.X >= FixedCols()) {
                if (OnFixedColClick) OnFixedColClick(this, cell.X);
            }
        }
        // A click handler may have destroyed the grid; the platform's part must not run then.
        if (!self) return;
    }
    TStringGrid::MouseDown(button, shift, x, y);
}

void TStringAlignGrid::MouseMove(TShiftState shift, int x, int y) {
    if (hintCell_.X >= 0) {
        TGridCoord cell = MouseCoord(x, y);
        if (!(cell == hintCell_)) {
            // Another cell asks for its own hint.
            QToolTip::hideText();
            hintCell_ = {-1, -1};
        }
    }
    TStringGrid::MouseMove(shift, x, y);
}

void TStringAlignGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    TStringGrid::MouseUp(button, shift, x, y);
    // The button may have ended the dragging of a column border, so the last column takes up the
    // rest again once the platform has finished the drag.
    AdjustLastCol();
}

bool TStringAlignGrid::CellHintAt(int x, int y, std::string& text, TPoint& place) {
    if (!ShowCellHints) return false;
    TGridCoord cell = MouseCoord(x, y);
    if (cell.X < 0 || cell.Y < 0) return false;
    // Remembered even if the handler refuses the hint, so MouseMove can tell when the pointer has
    // reached another cell.
    hintCell_ = cell;
    TRect r = CellRect(cell.X, cell.Y);
    place = {r.Left, r.Top};
    text = GetHintCell(cell.X, cell.Y);
    bool canShow = true;
    // The handler may change the text and the place or refuse the hint. The place is given in the
    // grid's coordinates; QtEvent turns it into a point on the screen.
    if (OnShowHintCell) OnShowHintCell(this, cell.X, cell.Y, text, canShow, place);
    return canShow;
}

bool TStringAlignGrid::QtEvent(QObject* watched, QEvent* event) {
    TNewInplaceEdit* e = Editor();
    // Over the editor the event is left to the editor's own QtEvent, which places its hint
    // differently.
    if (event->type() == QEvent::ToolTip && ShowCellHints && !(e && watched == e->Widget())) {
        auto* he = static_cast<QHelpEvent*>(event);
        auto* w = qobject_cast<QWidget*>(watched);
        std::string text;
        TPoint place;
        if (w && CellHintAt(he->pos().x(), he->pos().y(), text, place) && !text.empty())
            QToolTip::showText(w->mapToGlobal(QPoint(place.X, place.Y)), QString::fromStdString(text), w);
        else
            QToolTip::hideText();
        return true;
    }
    return TStringGrid::QtEvent(watched, event);
}

// ---- the edit life cycle ----------------------------------------------------------------------------

TNewInplaceEdit* TStringAlignGrid::Editor() const { return dynamic_cast<TNewInplaceEdit*>(InplaceEditor()); }

TInplaceEdit* TStringAlignGrid::CreateEditor() { return new TNewInplaceEdit(this); }

void TStringAlignGrid::Post(std::function<void()> f) {
    // The call runs from the event loop, after the present event has been handled, because
    // opening, closing or refocusing the editor in the middle of its own events would disturb
    // them. The reference drops the call if the grid is gone by then, so f may use a plain pointer
    // to the grid.
    TComponentRef<TControl> self(this);
    QTimer::singleShot(0, Widget(), [self, f = std::move(f)] {
        if (self) QwGuard(f);
    });
}

std::string TStringAlignGrid::GetEditMask(int col, int row) const {
    // The text of a check cell is toggled and not typed, so a mask has no meaning there.
    if (IsCheckCell(col, row)) return {};
    return GetEditMaskCell(col, row);
}

bool TStringAlignGrid::CanEditShow() const {
    auto* self = const_cast<TStringAlignGrid*>(this);
    bool show = TStringGrid::CanEditShow();
    TNewInplaceEdit* e = Editor();
    // The platform asks this question when it is about to show the editor, and the grid uses it to
    // notice that the current cell has changed. Going from {2,5} to {3,5}, the end of {2,5} is
    // posted and the edit of {3,5} begins at once, so OnBeforeEdit of the new cell comes before
    // OnValidateEdit of the old one.
    if (e && e->EditCol >= 0 && e->EditRow >= 0 && (e->EditCol != Col() || e->EditRow != Row())) {
        int col = e->EditCol, row = e->EditRow;
        // Posted, since the handlers called by CellLeft may move the current cell, which must not
        // happen while the platform is showing the editor.
        self->Post([self, col, row] { self->CellLeft(col, row); });
        e->Started = false;
    }
    if (!(ComponentState() & csDesigning)) show = show && IsEditableCell(Col(), Row());
    if (!e) return show;
    if (show) {
        if (!e->Started) {
            // Set before BeforeEdit is called, so a handler that leads back here does not start
            // the same edit twice.
            e->Started = true;
            self->BeforeEdit(Col(), Row());
            // This is the text that Esc puts back.
            e->RestoreText = GetCellText(Col(), Row());
            if (!SelectEditText) e->SetSelLength(0);
        }
    } else {
        // Coordinates of -1 mean that the editor stands on no cell. Most methods of the editor and
        // the key handling test for it.
        e->EditCol = e->EditRow = -1;
    }
    return show;
}

void TStringAlignGrid::BeforeEdit(int col, int row) {
    editing_ = true;
    if (OnBeforeEdit) OnBeforeEdit(this, col, row);
}

void TStringAlignGrid::RestartEditing(int col, int row) {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return;
    if (leaving_) {
        // The focus is on its way out: editing restarts once it is back.
        refusedLeave_ = true;
        editing_ = true;
        return;
    }
    // The editor opens on the current cell, so the cell has to be made current first.
    if (Col() != col || Row() != row) MoveColRow(col, row, true, true);
    editing_ = true;
    ShowEditor();
}

void TStringAlignGrid::EndEditEnter(int col, int row, bool reverse) {
    TComponentRef<TControl> self(this);
    TNewInplaceEdit* e = Editor();
    editing_ = false;
    if (e) e->Started = false;
    bool valid = col >= 0 && row >= 0 && col < ColCount() && row < RowCount();
    bool restarted = false;
    if (valid) {
        // What was typed is stored before the validation, so the handler finds the new value in
        // the grid. An unchanged text is not written again.
        if (e && e->Visible() && e->Text() != GetCellText(col, row)) SetEditText(col, row, e->Text());
        bool result = true;
        if (OnValidateEdit) OnValidateEdit(this, col, row, result);
        if (!self) return;
        if (!result) {
            // A refused value stays in the cell, and editing goes on in the same place instead of
            // moving to the next cell.
            RestartEditing(col, row);
            restarted = true;
        } else if (OnAfterEdit) {
            OnAfterEdit(this, col, row);
            if (!self) return;
        }
    }
    if (!AutoEditNextCell || restarted || !valid) return;
    T_nextcell dir = reverse ? OppositeNextCell(NextCellEdit) : NextCellEdit;
    const TGridCoord start{Col(), Row()};
    TGridCoord cell = start;
    const int64_t limit = static_cast<int64_t>(ColCount()) * RowCount() + 2;
    for (int64_t i = 0; i < limit; ++i) {
        bool inserted = false;
        cell = StepNextCell(cell, dir, AfterLastCellEdit, &inserted);
        if (!self) return;
        // Goes on to the next editable cell. A cell in a line just inserted is taken even if it is
        // not editable, as the loop would otherwise add one line after another. The limit on the
        // steps covers grids with no editable cell at all.
        if (cell.X < 0 || cell == start || inserted || IsEditableCell(cell.X, cell.Y)) break;
    }
    if (cell.X < 0 || cell == start) return;
    // The cell was already validated above. Forgetting it keeps CanEditShow from seeing a change
    // of cell and posting CellLeft, which would validate it a second time.
    if (e) e->EditCol = e->EditRow = -1;
    HideEditor();
    RestartEditing(cell.X, cell.Y);
}

void TStringAlignGrid::CellLeft(int col, int row) {
    TComponentRef<TControl> self(this);
    editing_ = false;
    TNewInplaceEdit* e = Editor();
    if (e) e->Started = false;
    // The call may have been posted, and rows or columns may have gone in the meantime.
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return;
    bool result = true;
    if (OnValidateEdit) OnValidateEdit(this, col, row, result);
    if (!self) return;
    if (!result) {
        // While the grid loses the focus this only notes the refusal, and DoExit then brings the
        // focus back.
        RestartEditing(col, row);
        return;
    }
    if (OnAfterEdit) OnAfterEdit(this, col, row);
    // By now the editor may stand on the next cell, whose OnBeforeEdit has already run; the mark
    // keeps it from running again. The editor is fetched anew because a handler may have replaced
    // it.
    if (self && (e = Editor())) e->Started = true;
}

void TStringAlignGrid::CancelEdit(int col, int row) {
    editing_ = false;
    // The next time the editor is shown counts as a new edit, with OnBeforeEdit and a fresh text
    // for Esc.
    if (TNewInplaceEdit* e = Editor()) e->Started = false;
    if (col >= 0 && row >= 0 && col < ColCount() && row < RowCount() && OnCancelEdit) OnCancelEdit(this, col, row);
}

void TStringAlignGrid::DoExit() {
    TNewInplaceEdit* e = Editor();
    // leaving_ keeps the part below from running again when hiding the editor sets off another
    // exit.
    if (e && EditorMode() && !leaving_) {
        editorOpenAtExit_ = true;
        savedSelStart_ = e->SelStart();
        savedSelLength_ = e->SelLength();
        // Copied now, as the coordinates are cleared before CellLeft needs them.
        int col = e->EditCol, row = e->EditRow;
        leaving_ = true;
        refusedLeave_ = false;
        try {
            HideEditor();
            e->EditCol = e->EditRow = -1;
            CellLeft(col, row);
        } catch (...) {
            leaving_ = false;
            // leaving_ is put back before the exception goes on. Left true, it would make
            // RestartEditing do no more than note a refusal from then on.
            throw;
        }
        leaving_ = false;
        if (refusedLeave_) {
            // Validation refused: the focus comes back to the cell.
            Post([this, col, row] {
                if (CanFocus()) SetFocus();
                RestartEditing(col, row);
            });
            return;
        }
    }
    TStringGrid::DoExit();
    HideEditor();
}

void TStringAlignGrid::DoEnter() {
    TStringGrid::DoEnter();
    if (editorOpenAtExit_ && (Options() & goAlwaysShowEditor))
        Post([this] {
            // Opens the editor with the selection it had when the focus left. A negative length,
            // set by Loaded, selects the whole text.
            ShowEditor();
            if (TNewInplaceEdit* e = Editor()) {
                e->SetSelStart(savedSelStart_);
                e->SetSelLength(savedSelLength_ < 0 ? static_cast<int>(e->Text().size()) : savedSelLength_);
            }
        });
}

// ---- the code converter ----------------------------------------------------------------------------

void TStringAlignGrid::ConvertTexts(const TCodeConverter& converter, TCodePageMode mode, bool withGrids) {
    // Acts in one direction only; for other modes, or when grids are not to be converted, the grid
    // stays as it is.
    if (!withGrids || mode != cpmGBToBig5) return;
    auto text = [&](const std::string& t) { return converter.ConvertVariant(mode, OleVariant(t)).AsString(); };
    auto lines = [&](TControlInfo* c) {
        if (TGridStrings* items = c->Items()) items->SetText(text(items->Text()));
    };
    for (int c = 0; c < ColCount(); ++c) {
        for (int r = 0; r < RowCount(); ++r) {
            // Works with the shown texts and the on-demand getters, so after this each cell has
            // its own hint, font and control. A later change of the grid's font or hint therefore
            // no longer shows in these cells.
            SetCellText(c, r, text(GetCellText(c, r)));
            SetHintCell(c, r, text(GetHintCell(c, r)));
            TCodeConverter::SetFontCharset(mode, GetFontCell(c, r));
            lines(GetControlCell(c, r));
        }
        TCodeConverter::SetFontCharset(mode, GetFontCol(c));
        TCodeConverter::SetFontCharset(mode, GetFontFixedCol(c));
        lines(GetControlCol(c));
    }
    for (int r = 0; r < RowCount(); ++r) {
        TCodeConverter::SetFontCharset(mode, GetFontRow(r));
        TCodeConverter::SetFontCharset(mode, GetFontFixedRow(r));
        lines(GetControlRow(r));
    }
}

// ---- the drop-down list and the editor --------------------------------------------------------------

namespace {
constexpr int64_t kSearchPause = 2000;   // ms between keys of one search
constexpr int kSearchMax = 32;           // characters

bool StartsWithNoCase(const std::string& item, const QString& prefix) {
    return QString::fromStdString(item).startsWith(prefix, Qt::CaseInsensitive);
}

// An item may hold two parts divided by a tab: the first is shown and searched, the second goes
// into the list's Values. Without a tab the whole item is the first part.
std::string FirstPart(const std::string& item) { return item.substr(0, item.find('\t')); }
}  // namespace

int64_t SearchTickCount(const TTickSource& source) {
    // A source given by the caller replaces the clock. Only differences between two answers
    // matter, so the steady clock's unknown start does no harm.
    if (source) return source();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Keys typed in quick succession build a prefix, and the answer is the first item that begins with
// it, or -1. With Apple, Banana, Blue the key b finds 1, then l makes "bl" and finds 2; a makes
// "bla", which fits nothing, so a alone starts over and finds 0. The prefix is kept in search and
// the time in tick between the calls.
int IncrementalSearch(const TStrings& items, TKeyChar key, std::string& search, int64_t& tick, int64_t now) {
    QString text = QString::fromStdString(search);
    if (key == 8) {
        // Done in QString, so Backspace takes off a character and not one byte of its UTF-8 form.
        // The answer is -1, so the selection stays where it is.
        text.chop(1);
        search = text.toStdString();
        return -1;
    }
    if (key < 32) return -1;
    if (now - tick > kSearchPause) text.clear();
    tick = now;
    const QString ch = QString::fromUcs4(&key, 1);
    // At the limit the key is not added and the search goes on with the old prefix.
    if (text.size() < kSearchMax) text += ch;
    auto find = [&](const QString& prefix) {
        for (int i = 0; i < items.Count(); ++i)
            if (StartsWithNoCase(FirstPart(items.Strings(i)), prefix)) return i;
        return -1;
    };
    int found = find(text);
    if (found < 0) {
        text = ch;
        found = find(text);
    }
    search = text.toStdString();
    return found;
}

TPopupListbox::TPopupListbox(TComponent* owner) : TListBox(owner) {
    SetStyle(lbOwnerDrawFixed);
    SetTabStop(false);
    // The editor keeps the focus; the list only shows.
    List()->setFocusPolicy(Qt::NoFocus);
    List()->viewport()->setFocusPolicy(Qt::NoFocus);
}

int TPopupListbox::VisibleRows() const {
    // The list is sized in whole rows and a border of 2 (DropDown).
    return std::max((Height() - 4) / std::max(ItemHeight(), 1), 1);
}

void TPopupListbox::KeyDown(WORD& key, TShiftState shift) {
    const int count = Items()->Count();
    int index = ItemIndex();
    // One row less than fits, so that a row of the old page stays in view for orientation.
    const int page = std::max(VisibleRows() - 1, 1);
    switch (key) {
        case VK_UP: index = index - 1; break;
        case VK_DOWN: index = index + 1; break;
        case VK_PRIOR: index = index - page; break;
        case VK_NEXT: index = index + page; break;
        case VK_HOME: index = 0; break;
        case VK_END: index = count - 1; break;
        default: TListBox::KeyDown(key, shift); return;
    }
    key = 0;
    // With no items the bounds of the clamp below would be crossed, which std::clamp does not
    // allow. The key counts as used either way.
    if (count == 0) return;
    // The clamp also covers a list without a selection: from -1 the Up key asks for -2 and gets
    // the first item.
    SetItemIndex(std::clamp(index, 0, count - 1));
}

void TPopupListbox::KeyPress(TKeyChar& key) {
    // Backspace and Esc start the search over here, while in the closed editor Backspace shortens
    // the prefix by one character.
    if (key == 8 || key == 27) {
        SearchText.clear();
        return;
    }
    int found = IncrementalSearch(*Items(), key, SearchText, SearchTick, SearchTickCount(TickSource));
    if (found >= 0) {
        SetItemIndex(found);
        key = 0;
    }
}

void TPopupListbox::ListMouseUp(TMouseButton button, int x, int y) {
    if (button != mbLeft) return;
    // A release over the items accepts the choice, and one outside them cancels. EditMouseUp
    // passes -1, -1 to cancel on purpose.
    if (auto* editor = dynamic_cast<TNewInplaceEdit*>(Owner())) editor->CloseUp(List()->viewport()->rect().contains(x, y));
}

bool TPopupListbox::QtEvent(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && watched == List()->viewport()) {
        // The list handles the release first, so the item under the pointer is selected before
        // CloseUp reads the index.
        bool result = TListBox::QtEvent(watched, event);
        auto* me = static_cast<QMouseEvent*>(event);
        ListMouseUp(me->button() == Qt::LeftButton ? mbLeft : mbRight, static_cast<int>(me->position().x()),
                    static_cast<int>(me->position().y()));
        return result;
    }
    return TListBox::QtEvent(watched, event);
}

TNewInplaceEdit::TNewInplaceEdit(TComponent* owner) : TInplaceEdit(owner) {}

TStringAlignGrid* TNewInplaceEdit::AlignGrid() const { return dynamic_cast<TStringAlignGrid*>(Grid()); }

bool TNewInplaceEdit::IsCheckCellNow() const {
    TStringAlignGrid* g = AlignGrid();
    return g && EditCol >= 0 && EditRow >= 0 && g->IsCheckCell(EditCol, EditRow);
}

bool TNewInplaceEdit::ListOnly() const {
    TStringAlignGrid* g = AlignGrid();
    if (!g || EditCol < 0 || EditRow < 0) return false;
    TGridStrings* items = g->GetComboItemsCell(EditCol, EditRow);
    return items && items->ListOnly;
}

void TNewInplaceEdit::UpdateContents() {
    TStringAlignGrid* g = AlignGrid();
    if (!g) {
        TInplaceEdit::UpdateContents();
        return;
    }
    const int col = g->Col(), row = g->Row();
    // EditCol and EditRow still name the previous cell here, since they are set further down, so a
    // change of cell can be noticed.
    if (col != EditCol || row != EditRow) HideHint();
    const TControlInfo* c = g->EffectiveControl(col, row);
    // 0 is no button, 1 the button with dots and 2 the drop-down button. Only the drop-down asks
    // whether the cell is editable; the dots are offered in any case.
    ButtonStyle = 0;
    if (c && c->Kind() == ckEllipsis) ButtonStyle = 1;
    else if (c && c->Kind() == ckComboList && c->Items() && g->IsEditableCell(col, row)) ButtonStyle = 2;
    if (ButtonStyle == 2) {
        // Created when a combo cell is first edited and then used for later cells. It is a window
        // of its own, so it can reach beyond the grid, and it is shown without being activated, so
        // the editor keeps the focus and receives the keys.
        if (!list_) {
            list_ = new TPopupListbox(this);
            list_->SetVisible(false);
            list_->Widget()->setParent(Widget(), Qt::ToolTip | Qt::FramelessWindowHint);
            list_->Widget()->setAttribute(Qt::WA_ShowWithoutActivating);
            list_->SetItemHeight(14);
            list_->TickSource = [this] { return SearchTickCount(TickSource); };
        } else {
            list_->SetColor(g->GetColorCell(col, row));
            list_->SetFont(g->EffectiveFont(col, row));
            list_->SetItemHeight(std::max(list_->Canvas() ? list_->Canvas()->TextHeight("w") : 14, 1));
        }
        activeList_ = list_;
    } else {
        // list_ may still exist from another cell; activeList_ says whether the present cell uses
        // it, and DropDown and CloseUp go by that.
        activeList_ = nullptr;
    }
    Invalidate();
    TInplaceEdit::UpdateContents();
    EditCol = col;
    EditRow = row;
    SetFont(g->EffectiveFont(col, row));
    SetColor(g->GetColorCell(col, row));
    Multiline = g->EditMultiline;
    ImeMode = g->ImeMode;
    ImeName = g->ImeName;
    // A check cell shows its picture, never a caret.
    if (auto* le = qobject_cast<QLineEdit*>(Widget())) le->setReadOnly(g->IsCheckCell(col, row));
    BoundsChanged();
}

void TNewInplaceEdit::BoundsChanged() {
    if (auto* le = qobject_cast<QLineEdit*>(Widget())) le->setTextMargins(2, 2, 2 + (ButtonStyle != 0 ? ButtonWidth : 0), 0);
}

bool TNewInplaceEdit::EditCanModify() const {
    bool can = TInplaceEdit::EditCanModify();
    // In a ListOnly cell nothing can be typed freely. Its value changes through the list or the
    // search in KeyPress, which set the text directly.
    if (can && EditCol >= 0 && EditRow >= 0 && ListOnly()) return false;
    return can;
}

TRect TNewInplaceEdit::ButtonRect() const {
    if (ButtonStyle == 0) return {};
    return {Width() - ButtonWidth, 0, Width(), Height()};
}

void TNewInplaceEdit::Paint() {
    TStringAlignGrid* g = AlignGrid();
    // The grid may have shrunk while the editor still remembers its cell.
    if (!g || EditCol < 0 || EditRow < 0 || EditCol >= g->ColCount() || EditRow >= g->RowCount()) return;
    TCanvas& cv = *Canvas();
    if (IsCheckCellNow()) {
        TRect r{0, 0, Width(), Height()};
        cv.Brush.Color = g->GetColorCell(EditCol, EditRow);
        cv.FillRect(r);
        const TControlInfo* c = g->EffectiveControl(EditCol, EditRow);
        const TBitmap& picture = c && g->Cells(EditCol, EditRow) == c->CheckedText() ? g->CheckPicture() : g->UncheckPicture();
        cv.Draw((r.Width() - picture.Width()) / 2 + 2, (r.Height() - picture.Height()) / 2 + 1, picture);
        cv.DrawFocusRect(r);
        return;
    }
    if (ButtonStyle == 0) return;
    TRect b = ButtonRect();
    DrawButtonFace(cv, b, Pressed);
    if (ButtonStyle == 2) {
        if (QPainter* p = cv.Painter()) {
            const int x0 = b.Left + (Pressed ? 1 : 0), y = b.Top + b.Height() / 2 + (Pressed ? 1 : 0);
            // A combo button without a list is drawn in the shadow colour.
            QColor color = activeList_ ? Q(clBtnText) : Q(clBtnShadow);
            QPoint pts[3] = {{x0 + 4, y - 2}, {x0 + 10, y - 2}, {x0 + 7, y + 1}};
            p->save();
            p->setPen(color);
            p->setBrush(color);
            p->drawPolygon(pts, 3);
            p->restore();
        }
    } else {
        // A dot is an eighth of the shorter side and at least 2. On a button of 16 by 20 that
        // makes dots of 2 and a total of 10, so they begin 3 from the left and 9 from the top,
        // with the same spacing as the dots the grid draws.
        int w = std::max(std::min(b.Width(), b.Height()) / 8, 2);
        int total = 3 * w + 4;
        int x = b.Left + (b.Width() - total) / 2 + (Pressed ? 1 : 0);
        int y = b.Top + (b.Height() - w) / 2;
        cv.Brush.Color = clBlack;
        for (int i = 0; i < 3; ++i) cv.FillRect({x + i * (w + 2), y, x + i * (w + 2) + w, y + w});
    }
}

void TNewInplaceEdit::ToggleCheck() {
    TStringAlignGrid* g = AlignGrid();
    if (!g || !IsCheckCellNow()) return;
    const TControlInfo* c = g->EffectiveControl(EditCol, EditRow);
    // Whatever is stored, if it is not the checked text it counts as unchecked, so the first
    // toggle of an empty cell checks it.
    std::string next = g->Cells(EditCol, EditRow) == c->CheckedText() ? c->UncheckedText() : c->CheckedText();
    // The editor's text follows, so hiding the editor stores the toggled value and not the old one.
    SetText(next);
    g->SetEditText(EditCol, EditRow, next);
    // Moves along with the toggle, so Esc does not bring the old value back.
    RestoreText = g->GetCellText(EditCol, EditRow);
    Invalidate();
    // The grid's cell is painted by the grid itself, so it needs its own request besides the
    // editor's.
    g->InvalidateCell(EditCol, EditRow);
}

void TNewInplaceEdit::KeyPress(TKeyChar& key) {
    TStringAlignGrid* g = AlignGrid();
    // The character of a key the drop-down keys took (Enter or Esc closing the list) must not go on
    // to end or cancel the edit as well.
    if (swallowChar_) {
        swallowChar_ = false;
        key = 0;
        return;
    }
    // While the list is open, characters drive the list's own search and do not reach the text.
    if (ButtonStyle == 2 && dropped_ && activeList_) {
        activeList_->KeyPress(key);
        key = 0;
        return;
    }
    if (EditCol < 0 || EditRow < 0 || !g) {
        key = 0;
        return;
    }
    // UpdateContents makes the line edit of a check cell read-only, so such a cell has to be let
    // in by its own test or the space key would not work.
    if (!ReadOnly() || IsCheckCellNow()) {
        if (key == 13 && Multiline) {
            if (!g->CanEditModify()) key = 0;
        } else if (key == 27 && !Multiline) {
            SetText(RestoreText);
            int col = EditCol, row = EditRow;
            // Posted, so OnCancelEdit comes after the editor has closed. The key is then turned
            // into Enter, which the end of this method uses to close the editor with the old text
            // in it.
            g->Post([g, col, row] { g->CancelEdit(col, row); });
            key = 13;
        } else if (key == 9) {
            key = 0;
        } else if (key >= 32 && !g->CanEditAcceptKey(key)) {
            key = 0;
            QApplication::beep();
        } else if ((key == 8 || key == 22 || key == 24 || key >= 32) && !g->CanEditModify()) {
            key = 0;
        }
        if (key != 0 && key != 13 && IsCheckCellNow()) {
            // In a check cell the space key is the one character that acts; the others are
            // dropped.
            if (key == ' ') ToggleCheck();
            key = 0;
        }
        if (key != 0 && key != 13 && ListOnly()) {
            TGridStrings* items = g->GetComboItemsCell(EditCol, EditRow);
            // In a ListOnly cell the keys search the items instead of being typed. A hit is stored
            // at once and reported like a choice from the list; without a hit the text stays.
            int found = items ? IncrementalSearch(*items, key, SearchText, SearchTick, SearchTickCount(TickSource)) : -1;
            if (found >= 0) {
                std::string item = FirstPart(items->Strings(found));
                SetText(item);
                g->SetEditText(EditCol, EditRow, item);
                if (dropped_ && activeList_) activeList_->SetItemIndex(found);
                g->ComboBoxClick();
                SelectAll();
            }
            key = 0;
        }
    }
    if (key == 13 && !Multiline) {
        // The platform grid takes Enter as closing the editor.
        g->GridKeyPress(key);
        key = 0;
        return;
    }
    if (key != 0) TInplaceEdit::KeyPress(key);
}

void TNewInplaceEdit::KeyDown(WORD& key, TShiftState shift) {
    TStringAlignGrid* g = AlignGrid();
    if (!g) {
        TInplaceEdit::KeyDown(key, shift);
        return;
    }
    // The mark is meant for the character of a single key press. Cleared here, it cannot swallow a
    // later key if no character followed.
    swallowChar_ = false;
    // Drop-down keys come first; whatever is left while the list shows is the list's.
    if (ButtonStyle == 2) {
        if (dropped_ && (key == VK_RETURN || key == VK_ESCAPE) && !(shift & ssAlt)) {
            CloseUp(key == VK_RETURN);
            key = 0;
            swallowChar_ = true;
            return;
        }
        // Alt with Up or Down opens the list, and closes an open one with its choice accepted.
        if ((key == VK_UP || key == VK_DOWN) && (shift & ssAlt)) {
            if (dropped_) CloseUp(true);
            else DropDown();
            key = 0;
            return;
        }
        if (dropped_ && activeList_) {
            // The list has no focus of its own, so the arrow and page keys are handed to it from
            // here.
            activeList_->KeyDown(key, shift);
            key = 0;
            return;
        }
    }
    if (key == VK_RETURN && (shift & ssAlt) && ButtonStyle == 1 && !Multiline) {
        g->EditButtonClick();
        key = 0;
        swallowChar_ = true;   // its Enter character must not close the editor as well
        return;
    }
    if (key == VK_RETURN && !(shift & (ssAlt | ssCtrl)) && !Multiline) {
        if (g->AutoEditNextCell) {
            // The grid's KeyDown ends the edit and goes on to the next cell. It may be followed by
            // events for another cell, so nothing of this one is used after it.
            g->KeyDown(key, shift);
            key = 0;
            return;
        }
    }
    // Delete would empty a text that may only come from the list or from toggling.
    if (key == VK_DELETE && shift != ssCtrl && (ListOnly() || IsCheckCellNow())) {
        key = 0;
        return;
    }
    if (Multiline && (key == VK_PRIOR || key == VK_NEXT || key == VK_END || key == VK_HOME || key == VK_LEFT ||
                      key == VK_RIGHT || key == VK_UP || key == VK_DOWN))
        return;
    TInplaceEdit::KeyDown(key, shift);
}

void TNewInplaceEdit::DropDown() {
    TStringAlignGrid* g = AlignGrid();
    // Does nothing if the list is already open or the cell has none.
    if (dropped_ || !activeList_ || !g) return;
    TGridStrings* items = g->GetComboItemsCell(EditCol, EditRow);
    if (!items) return;
    activeList_->SetWidth(Width());
    TStringList firsts;
    // Values runs in step with the rows shown: the item "A, tab, 1" shows A and has the value 1,
    // and an item without a tab has its whole text as both.
    activeList_->Values.clear();
    for (int i = 0; i < items->Count(); ++i) {
        const std::string& item = items->Strings(i);
        firsts.Add(FirstPart(item));
        size_t tab = item.find('\t');
        activeList_->Values.push_back(tab == std::string::npos ? item : item.substr(tab + 1));
    }
    activeList_->SetItems(&firsts);
    if (firsts.Count() > 0) {
        activeList_->SetColor(Color());
        activeList_->SetFont(Font());
        QScreen* screen = Widget()->screen();
        const int itemHeight = std::max(activeList_->ItemHeight(), 1);
        // The smaller of the item count and DropDownCount, with at least one row. With 30 items, a
        // count of 8 and rows of 14 pixels the list becomes 8 * 14 + 4 = 116 high.
        int rows = std::min(firsts.Count(), std::max(items->DropDownCount, 1));
        // A DropDownCount from a definition is not trusted past the screen's height.
        if (screen) rows = std::min(rows, std::max((screen->geometry().height() - 4) / itemHeight, 1));
        activeList_->SetHeight(rows * itemHeight + 4);
        // The client width grows to the widest item (a scroll bar beside the rows when they scroll).
        QFontMetrics metrics(activeList_->List()->font());
        int widest = 0;
        for (int i = 0; i < firsts.Count(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(firsts.Strings(i))));
        int needed = widest + 4 + 4;
        if (rows < firsts.Count()) needed += activeList_->List()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        if (screen) needed = std::min(needed, screen->geometry().width());
        activeList_->SetWidth(std::max(Width(), needed));
        // Starts on the item that equals the editor's text, or on the first one if the text is not
        // in the list.
        int index = firsts.IndexOf(Text());
        activeList_->SetItemIndex(index >= 0 ? index : 0);
        QWidget* w = activeList_->Widget();
        QPoint at = Widget()->mapToGlobal(QPoint(0, Height()));
        // If the list would run past the lower edge of the screen, it opens above the cell
        // instead.
        if (screen && at.y() + w->height() > screen->geometry().bottom())
            at = Widget()->mapToGlobal(QPoint(0, -w->height()));
        w->move(at);
        w->show();
        if (QListWidgetItem* current = activeList_->List()->currentItem()) activeList_->List()->scrollToItem(current);
    }
    // Set even when there are no items and no window is shown, so the next click or key finds the
    // state open and closes it.
    dropped_ = true;
    Invalidate();
}

void TNewInplaceEdit::CloseUp(bool accept) {
    TStringAlignGrid* g = AlignGrid();
    if (!dropped_ || !activeList_ || !g) return;
    // The mouse state and the open state are put back before the handler below is called, so a
    // handler that opens the list again starts from a clean state.
    Tracking = false;
    Pressed = false;
    listTracking_ = false;
    int index = activeList_->ItemIndex();
    std::string text = index >= 0 ? activeList_->Items()->Strings(index) : std::string();
    activeList_->Widget()->hide();
    dropped_ = false;
    Invalidate();
    // EditCanModify answers false for a ListOnly cell, although choosing from its list is allowed.
    // The second test lets that case through unless the editor is read-only.
    if (accept && (EditCanModify() || !ReadOnly())) {
        SetText(text);
        g->SetEditText(EditCol, EditRow, text);
        g->ComboBoxClick();
        SetModified(true);
    }
}

void TNewInplaceEdit::EditMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (IsCheckCellNow()) {
        ToggleCheck();
        return;
    }
    TRect b = ButtonRect();
    bool onButton = ButtonStyle != 0 && x >= b.Left && x < b.Right && y >= b.Top && y < b.Bottom;
    // A left click opens the list on the button, or anywhere in the cell when only list values are
    // allowed. A double click in a read-only editor with a button counts as a click on the button.
    if (button == mbLeft && (onButton || (ButtonStyle == 2 && ListOnly()) || ((shift & ssDouble) && ButtonStyle && ReadOnly()))) {
        if (ButtonStyle == 2) {
            if (dropped_) CloseUp(false);
            else {
                // The mouse is followed only when the press began on the button; a click on the
                // text of a ListOnly cell just opens the list.
                Tracking = Pressed = onButton;
                DropDown();
            }
        } else if (!Pressed) {
            Tracking = Pressed = onButton;
            Invalidate();
        }
    }
}

namespace {
// A mouse event of the editor, handed to the list at the same screen point.
void SendToList(TPopupListbox* list, QWidget* from, QEvent::Type type, int x, int y, Qt::MouseButtons buttons) {
    QWidget* viewport = list->List()->viewport();
    // After the press on the editor Qt keeps sending the mouse to the editor, so the list gets its
    // events made here. The point goes through screen coordinates because the list is a window of
    // its own.
    QPoint global = from->mapToGlobal(QPoint(x, y));
    QPointF local = viewport->mapFromGlobal(global);
    // In Qt a move carries no button of its own, only the set of buttons held down.
    Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, local, QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
}

bool ListContains(TPopupListbox* list, QWidget* from, int x, int y) {
    QWidget* viewport = list->List()->viewport();
    return list->Widget()->isVisible() && viewport->rect().contains(viewport->mapFromGlobal(from->mapToGlobal(QPoint(x, y))));
}
}  // namespace

void TNewInplaceEdit::EditMouseMove(TShiftState, int x, int y) {
    TRect b = ButtonRect();
    bool on = x >= b.Left && x < b.Right && y >= b.Top && y < b.Bottom;
    // An arrow where a click does not place the caret.
    bool arrow = (ButtonStyle != 0 && on) || (ButtonStyle == 2 && ListOnly()) || IsCheckCellNow();
    Widget()->setCursor(arrow ? Qt::ArrowCursor : Qt::IBeamCursor);
    if (listTracking_ && dropped_ && activeList_) {
        SendToList(activeList_, Widget(), QEvent::MouseMove, x, y, Qt::LeftButton);
        return;
    }
    if (!Tracking) return;
    if (on != Pressed) {
        // Dragging off the button lifts it and dragging back presses it again. EditMouseUp reads
        // this state to see whether the release counts as a click.
        Pressed = on;
        Invalidate();
    }
    // Dragged from the button into the open list: the list takes over as if pressed there.
    if (dropped_ && activeList_ && ListContains(activeList_, Widget(), x, y)) {
        Tracking = false;
        Pressed = false;
        Invalidate();
        listTracking_ = true;
        SendToList(activeList_, Widget(), QEvent::MouseButtonPress, x, y, Qt::LeftButton);
    }
}

void TNewInplaceEdit::EditMouseUp(TMouseButton button, TShiftState, int x, int y) {
    if (listTracking_) {
        // The press went to the list, so its release does too (over the list it accepts).
        listTracking_ = false;
        if (dropped_ && activeList_) {
            // Over the items the release takes the list's normal way and accepts; anywhere else
            // the list closes without a choice.
            if (ListContains(activeList_, Widget(), x, y))
                SendToList(activeList_, Widget(), QEvent::MouseButtonRelease, x, y, Qt::NoButton);
            else
                activeList_->ListMouseUp(button, -1, -1);
        }
        return;
    }
    bool wasPressed = Pressed;
    Tracking = false;
    // A drop-down button stays pressed while its list is open; CloseUp lifts it.
    if (ButtonStyle == 1) Pressed = false;
    Invalidate();
    // Counts as a click only if the pointer was still on the button, as wasPressed follows the
    // dragging.
    if (button == mbLeft && wasPressed && ButtonStyle == 1)
        if (TStringAlignGrid* g = AlignGrid()) g->EditButtonClick();
}

bool TNewInplaceEdit::QtEvent(QObject* watched, QEvent* event) {
    if (watched == Widget()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove: {
                auto* me = static_cast<QMouseEvent*>(event);
                TMouseButton b = me->button() == Qt::RightButton ? mbRight : mbLeft;
                int x = static_cast<int>(me->position().x()), y = static_cast<int>(me->position().y());
                // On a release Qt no longer lists the button among those held down, so it is added
                // to give press and release the same shift state.
                TShiftState s = ShiftStateFromQt(me->modifiers(), me->buttons() | me->button());
                if (event->type() == QEvent::MouseButtonDblClick) s |= ssDouble;
                TRect r = ButtonRect();
                bool onButton = ButtonStyle != 0 && x >= r.Left && x < r.Right;
                // Worked out before the handlers run, because they change Tracking and
                // listTracking_. An event the editor claims is kept from the line edit, which
                // would place the caret or select text.
                bool own = onButton || IsCheckCellNow() || (ButtonStyle == 2 && ListOnly()) || Tracking || listTracking_;
                if (event->type() == QEvent::MouseMove) EditMouseMove(s, x, y);
                else if (event->type() == QEvent::MouseButtonRelease) EditMouseUp(b, s, x, y);
                else EditMouseDown(b, s, x, y);
                if (own) return true;
                break;
            }
            case QEvent::FocusOut:
                HideHint();
                // Losing the focus closes the list without taking its selection.
                if (dropped_) CloseUp(false);
                break;
            case QEvent::Hide:
                // Editing ended: as a cancel-mode notice, the list closes and the search starts over.
                HideHint();
                if (dropped_) CloseUp(false);
                SearchText.clear();
                if (list_) list_->SearchText.clear();
                break;
            case QEvent::ToolTip: {
                TStringAlignGrid* g = AlignGrid();
                if (!g || !g->ShowCellHints) {
                    HideHint();
                    break;   // the editor's own hint, if any
                }
                auto* he = static_cast<QHelpEvent*>(event);
                std::string text;
                TPoint place;
                if (EditorHintAt(he->pos().x(), he->pos().y(), text, place) && !text.empty()) {
                    QToolTip::showText(g->ClientWidget()->mapToGlobal(QPoint(place.X, place.Y)), QString::fromStdString(text), Widget());
                    hintShown_ = true;
                } else {
                    HideHint();
                }
                return true;
            }
            default: break;
        }
    }
    return TInplaceEdit::QtEvent(watched, event);
}

bool TNewInplaceEdit::EditorHintAt(int x, int y, std::string& text, TPoint& place) {
    // Works with the grid's current cell and lets the grid's handler change or refuse the hint,
    // just as CellHintAt does for cells without the editor.
    TStringAlignGrid* g = AlignGrid();
    if (!g || !g->ShowCellHints) return false;
    const int col = g->Col(), row = g->Row();
    text = g->GetHintCell(col, row);
    // Under the pointer, in the grid's coordinates as the grid's own cell hints are.
    place = {Left() + x, Top() + y + 16};
    bool canShow = true;
    if (g->OnShowHintCell) g->OnShowHintCell(g, col, row, text, canShow, place);
    return canShow;
}

void TNewInplaceEdit::HideHint() {
    // Qt has one tool tip for the whole application, so it is hidden only if the editor was the
    // one to show it.
    if (!hintShown_) return;
    hintShown_ = false;
    QToolTip::hideText();
}

bool TNewInplaceEdit::WantsKey(WORD key) const {
    // Enter and Esc close an open list before a dialog's default or cancel button sees them.
    if (dropped_ && (key == VK_RETURN || key == VK_ESCAPE)) return true;
    return TInplaceEdit::WantsKey(key);
}

// ---- registration -----------------------------------------------------------------------------------

void RegisterAligridClasses() {}

QW_REGISTER_CLASS(TPopupListbox, TListBox) {}
QW_REGISTER_CLASS(TNewInplaceEdit, TInplaceEdit) {}

QW_REGISTER_CLASS(TGridStrings, TStringList) {
    c.Property("ListOnly", &TGridStrings::ListOnly);
    c.Property("DropDownCount", &TGridStrings::DropDownCount);
}

QW_REGISTER_CLASS(TControlInfo, TPersistent) {}
QW_REGISTER_CLASS(TMyFont, TFont) {}
QW_REGISTER_CLASS(TMyBrush, TBrush) {}

QW_REGISTER_CLASS(TStringAlignGrid, TStringGrid) {
    using G = TStringAlignGrid;
    using K = TCellPropertyStore;
    // Where a setter is given, reading a definition goes through it with its repaint or
    // adjustment; the properties given as plain members are just stored.
    c.Property("Alignment", &G::Alignment, &G::SetAlignment);
    c.Property("Wordwrap", &G::Wordwrap, &G::SetWordwrap);
    c.Property("Editable", &G::Editable, &G::SetEditable);
    c.Property("EditMask", [](const G& g) { return g.EditMask(); }, [](G& g, std::string m) { g.SetEditMask(m); });
    c.Property("SelectedCellColor", &G::SelectedCellColor, &G::SetSelectedCellColor, "TColor");
    c.Property("SelectedFontColor", &G::SelectedFontColor, &G::SetSelectedFontColor, "TColor");
    c.Property("FixedColor", &G::FixedColor, &G::SetFixedColor, "TColor");
    c.Property("ShowCellHints", &G::ShowCellHints);
    c.Property("SelectEditText", &G::SelectEditText);
    c.Property("EditMultiline", &G::EditMultiline);
    c.Property("ImeMode", &G::ImeMode);
    c.Property("ImeName", &G::ImeName);
    c.Property("AutoEditNextCell", &G::AutoEditNextCell);
    c.Property("NextCellEdit", &G::NextCellEdit);
    c.Property("NextCellTab", &G::NextCellTab);
    c.Property("AfterLastCellEdit", &G::AfterLastCellEdit);
    c.Property("AfterLastCellTab", &G::AfterLastCellTab);
    c.Property("DrawSelection", &G::DrawSelection, &G::SetDrawSelection);
    c.Property("AutoAdjustLastCol", &G::AutoAdjustLastCol, &G::SetAutoAdjustLastCol);
    c.Property("GridLineWidth", &G::GridLineWidth, &G::SetGridLineWidth);
    c.Property("RedrawWhileScroll", &G::RedrawWhileScroll, &G::SetRedrawWhileScroll);
    c.Property("GridLineColor", &G::GridLineColor, &G::SetGridLineColor, "TColor");
    c.Event("OnShowHintCell", &G::OnShowHintCell);
    c.Event("OnAfterEdit", &G::OnAfterEdit);
    c.Event("OnCancelEdit", &G::OnCancelEdit);
    c.Event("OnBeforeEdit", &G::OnBeforeEdit);
    c.Event("OnValidateEdit", &G::OnValidateEdit);
    c.Event("OnCompareRow", &G::OnCompareRow);
    c.Event("OnCompareCol", &G::OnCompareCol);
    c.Event("OnColWidthsChanged", &G::OnColWidthsChanged);
    c.Event("OnRowHeightsChanged", &G::OnRowHeightsChanged);
    c.Event("OnFixedColClick", &G::OnFixedColClick);
    c.Event("OnFixedRowClick", &G::OnFixedRowClick);
    c.Event("OnEditButtonClick", &G::OnEditButtonClick);
    c.Event("OnComboBoxClick", &G::OnComboBoxClick);
    c.Event("OnCalcCellColors", &G::OnCalcCellColors);
    // In the order the grid writes them, after the platform grid's sizes.
    c.DefineProperty("HintCell", &G::ReadHints, &G::WriteHints, [](const G& g) { return g.Store().HintsPresent; });
    // The last function decides whether a property is written. Cells is written for grids whose
    // definition had it, whereas the record lists are written even when they are empty.
    c.DefineProperty("Cells", &G::ReadCells, &G::WriteCells, [](const G& g) { return g.TextsRead(); });
    c.DefineProperty("PropCell", &G::ReadPropCell, &G::WritePropCell, [](const G&) { return true; });
    struct ListProp {
        const char* name;
        K::TListKind kind;
    };
    // The functions copy the kind out of p, because they are called long after the loop variable
    // has gone.
    for (ListProp p : {ListProp{"PropCol", K::lkCol}, ListProp{"PropRow", K::lkRow}, ListProp{"PropFixedCol", K::lkFixedCol},
                       ListProp{"PropFixedRow", K::lkFixedRow}})
        c.DefineProperty(
            p.name, [k = p.kind](G& g, TReader& r) { g.ReadPropList(k, r); },
            [k = p.kind](const G& g, TWriter& w) { g.WritePropList(k, w); }, [](const G&) { return true; });
    // Older properties, read only.
    c.DefineBinaryProperty("AlignCell", [](G& g, const std::string& b) { g.ReadOldCellBytes(G::otAlign, b); });
    c.DefineBinaryProperty("EditCell", [](G& g, const std::string& b) { g.ReadOldCellBytes(G::otEdit, b); });
    struct OldBytes {
        const char* name;
        G::TOldTarget target;
        K::TListKind kind;
    };
    // One reader serves six old properties. They have no writer: their values go into records and
    // leave again through PropCol, PropRow and the fixed lists.
    for (OldBytes o : {OldBytes{"AlignCol", G::otAlign, K::lkCol}, OldBytes{"FixedAlignCol", G::otAlign, K::lkFixedCol},
                       OldBytes{"AlignRow", G::otAlign, K::lkRow}, OldBytes{"FixedAlignRow", G::otAlign, K::lkFixedRow},
                       OldBytes{"EditCol", G::otEdit, K::lkCol}, OldBytes{"EditRow", G::otEdit, K::lkRow}})
        c.DefineBinaryProperty(o.name, [o](G& g, const std::string& b) { g.ReadOldListBytes(o.target, o.kind, b); });
    struct OldList {
        const char* prefix;
        G::TOldValue value;
    };
    // Each prefix gives five properties: Font makes FontCell, FontCol, FontFixedCol, FontRow and
    // FontFixedRow. They too are read into the records and written in the present form only.
    for (OldList o : {OldList{"Font", G::ovFont}, OldList{"Brush", G::ovBrush}, OldList{"Color", G::ovColor}}) {
        std::string base = o.prefix;
        auto keep = [](const std::string& n) { return n.c_str(); };  // the registry copies the name
        c.DefineProperty(keep(base + "Cell"), [v = o.value](G& g, TReader& r) { g.ReadOldCellList(v, r); });
        c.DefineProperty(keep(base + "Col"), [v = o.value](G& g, TReader& r) { g.ReadOldList(v, K::lkCol, r); });
        c.DefineProperty(keep(base + "FixedCol"), [v = o.value](G& g, TReader& r) { g.ReadOldList(v, K::lkFixedCol, r); });
        c.DefineProperty(keep(base + "Row"), [v = o.value](G& g, TReader& r) { g.ReadOldList(v, K::lkRow, r); });
        c.DefineProperty(keep(base + "FixedRow"), [v = o.value](G& g, TReader& r) { g.ReadOldList(v, K::lkFixedRow, r); });
    }
    // There are no fixed variants here, in line with the store, whose lookup of selected colours
    // does not ask the fixed lists.
    c.DefineProperty("SelectedColorCell", [](G& g, TReader& r) { g.ReadOldCellList(G::ovSelectedColor, r); });
    c.DefineProperty("SelectedColorCol", [](G& g, TReader& r) { g.ReadOldList(G::ovSelectedColor, K::lkCol, r); });
    c.DefineProperty("SelectedColorRow", [](G& g, TReader& r) { g.ReadOldList(G::ovSelectedColor, K::lkRow, r); });
}
