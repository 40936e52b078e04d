// The enhanced data grid: row colours, check glyphs, the blank area below the rows with its click,
// and the ledger display; the rules first, then the classes and their registration.
#include "controls/FDBGrid.h"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QFontMetrics>
#include <QStyle>
#include <QWidget>

#include "controls/QwBitmaps.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

namespace {
// Upper bound for digit columns and for decimals alike. CurrencyColumns, CurrencyDigits,
// FindCurrencyName and the digit setters rely on it, so raising it widens what each of them
// accepts.
constexpr int kMaxDigits = 18;
}

// ---- rules ----------------------------------------------------------------------------------------

TColor RecordParityColor(int recNo, TColor oddColor, TColor evenColor) {
    // Record 1 takes the odd colour and record 2 the even one. A record number of -1 counts as
    // odd, while 0 divides evenly and takes the even colour.
    return recNo == -1 || recNo % 2 != 0 ? oddColor : evenColor;
}

// Any colour other than oddColor is answered with oddColor, so the alternation also starts
// properly from a colour that belongs to neither. With both colours equal the result stays that
// colour.
TColor NextBlankRowColor(TColor last, TColor oddColor, TColor evenColor) { return last == oddColor ? evenColor : oddColor; }

int GridRowsBottom(const TGridLayoutInfo& info) {
    // Adds up the fixed rows, each with its own height, then the shown rows at the default height,
    // each followed by a line when row lines are on. The last line is taken off again: one fixed
    // row of 20, three rows of 18 and 1-pixel lines give 21 + 57 - 1 = 77.
    int line = info.RowLines ? info.LineWidth : 0;
    int y = 0;
    for (int h : info.FixedRowHeights) y += h + line;
    y += info.ShownRows * (info.DefaultRowHeight + line);
    return y - info.LineWidth;
}

// Lays out the empty rows between the last shown row and the footer; Paint fills them. The result
// is empty when there is no room or the row height is not positive, which also protects the
// division by pitch.
std::vector<TBlankRow> BlankRows(const TGridLayoutInfo& info) {
    std::vector<TBlankRow> rows;
    int L = info.LineWidth;
    int rowLine = info.RowLines ? L : 0, colLine = info.ColLines ? L : 0;
    int bottom = GridRowsBottom(info);
    int room = info.ClientHeight - bottom - L - info.FooterHeight;
    int pitch = info.DefaultRowHeight + L;
    if (room < 0 || pitch <= 0 || info.DefaultRowHeight <= 0) return rows;
    int n = room / pitch;
    int cutAt = info.ClientHeight - info.FooterHeight - L;
    // The loop includes n, so one row more than fits whole is tried and then cut. With bottom 77,
    // row height 18, lines of 1, client height 150 and no footer, room is 72 and n is 3; the
    // fourth row starts at 135 and is cut from 153 to 149.
    for (int k = 0; k <= n; ++k) {
        TBlankRow row;
        int top = bottom + k * (info.DefaultRowHeight + rowLine) + rowLine;
        int x = 0;
        // x is captured by reference and runs on from call to call, so cells must be added from
        // left to right. It also advances past a cell that is not stored.
        auto add = [&](int width, bool fixed, int column) {
            TBlankCell cell;
            cell.Rect = {x, top, x + width, top + info.DefaultRowHeight};
            if (cell.Rect.Bottom > cutAt) {
                cell.Rect.Bottom = cutAt;
                cell.Cut = true;
            }
            cell.Fixed = fixed;
            cell.Column = column;
            // When the rows fit exactly, the extra row starts below cutAt and its cut height is
            // zero or less. Its cells are left out here, and the row itself is then dropped
            // because it has no cells.
            if (cell.Rect.Height() > 0) row.Cells.push_back(cell);
            x += width + colLine;
        };
        // Fixed columns come first, since the scrolling ones start where they end. A width without
        // a matching column index gets -1, which Paint takes as a cell with no field to draw
        // currency columns for.
        for (size_t i = 0; i < info.FixedColWidths.size(); ++i)
            add(info.FixedColWidths[i], true, i < info.FixedColumns.size() ? info.FixedColumns[i] : -1);
        for (size_t i = 0; i < info.ScrollColWidths.size(); ++i)
            add(info.ScrollColWidths[i], false, i < info.ScrollColumns.size() ? info.ScrollColumns[i] : -1);
        if (!row.Cells.empty()) rows.push_back(std::move(row));
    }
    return rows;
}

// Tells whether a point lies in the blank area where a click appends a record: right of the fixed
// columns, left of the summed width of AllColWidths, below the rows and above the footer. All four
// comparisons are strict, so a point exactly on a border does not count.
bool InBlankAppendArea(const TGridLayoutInfo& info, int x, int y) {
    int colLine = info.ColLines ? info.LineWidth : 0;
    int fixedWidth = 0, totalWidth = 0;
    for (int w : info.FixedColWidths) fixedWidth += w + colLine;
    for (int w : info.AllColWidths) totalWidth += w + colLine;
    return x > fixedWidth && x < totalWidth && y > GridRowsBottom(info) &&
           y < info.ClientHeight - info.FooterHeight - info.LineWidth;
}

// Splits a cell into digit columns in one of two ways: with fixColWidth the column width comes
// from the font and the count from the cell, otherwise the count is given and the width follows.
// Negative cell and line widths count as 0.
TCurrencyColumns CurrencyColumns(int cellWidth, int lineWidth, int zeroWidth, int digitalNumber, bool fixColWidth) {
    TCurrencyColumns out;
    int W = std::max(cellWidth, 0), w = std::max(lineWidth, 0);
    int D, c;
    if (fixColWidth) {
        // One pixel of air beside the digit. A cell of 100 with lines of 1 and a zero 7 wide gives
        // columns of 8 and 100 / 9 = 11 of them.
        c = zeroWidth + 1;
        D = std::min(W / std::max(w + c, 1), kMaxDigits);
    } else {
        D = std::clamp(digitalNumber, 0, kMaxDigits);
        // Only the D - 1 lines between columns take room, none at the outer edges. A cell of 100
        // with 12 digits and lines of 1 gives (100 - 11) / 12 = 7.
        c = D > 0 ? (W - w * (D - 1)) / D : 0;
    }
    // A cell narrower than one digit column shows no columns (rather than dividing by zero).
    if (D < 1 || c < 1) return out;
    out.DigitCount = D;
    out.ColumnWidth = c;
    // The pixels lost to integer division go in front of the first column, so the last column ends
    // exactly at the right edge of the cell. In the 12-digit example, 100 - 11 - 84 leaves 5; the
    // columns start at 5, 13 and so on up to 93, which ends at 100.
    out.Spare = std::max(W - w * (D - 1) - D * c, 0);
    for (int k = 0; k < D; ++k) out.DigitLefts.push_back(out.Spare + k * (w + c));
    return out;
}

std::vector<TCurrencyLine> CurrencyLines(const TCurrencyColumns& columns, int lineWidth, int decimals) {
    std::vector<TCurrencyLine> lines;
    int D = columns.DigitCount, c = columns.ColumnWidth, s = columns.Spare;
    for (int i = 1; i < D; ++i) {
        TCurrencyLineKind kind = i == D - decimals                       ? TCurrencyLineKind::Decimal
                                 : (D - decimals - i) % 3 == 0 ? TCurrencyLineKind::Kilobit
                                                               : TCurrencyLineKind::Grid;
        lines.push_back({s + i * (lineWidth + c) - lineWidth, kind});
    }
    return lines;
}

// Formats the value once and spreads its characters over the columns, right-aligned at the decimal
// position. The point gets no column of its own, because the decimal line stands for it. A shown
// minus sign belongs to the integer part and takes a column like a digit.
TCurrencyDigits CurrencyDigits(double value, int digitCount, int decimals, bool hasSymbol, bool symbolAligned,
                               bool showNegativeSign) {
    TCurrencyDigits out;
    int D = std::max(digitCount, 0), d = std::clamp(decimals, 0, kMaxDigits);
    out.Columns.assign(static_cast<size_t>(D), std::string());
    double shown = value < 0 && !showNegativeSign ? -value : value;
    std::string pattern = d > 0 ? "0." + std::string(static_cast<size_t>(d), '0') : "0";
    out.Text = FormatFloat(pattern, static_cast<long double>(shown));
    int g = hasSymbol ? 1 : 0, p = d > 0 ? 1 : 0;
    std::string integer, fraction;
    // p gives back the place of the point, which is in the text but needs no column, and g
    // reserves one column for the symbol. With 12 columns and a symbol, "1234.50" leaves 12 + 1 -
    // 7 = 6 and fits; with 5 columns it leaves -1 and overflows.
    if (D + p - static_cast<int>(out.Text.size()) < g) {
        out.Overflow = true;
        // A value that does not fit becomes all '#' rather than losing leading digits, which would
        // show a wrong amount. Five columns with 2 decimals and a symbol give "##.##", with column
        // 0 left free for the symbol.
        integer.assign(static_cast<size_t>(std::max(D - d - g, 0)), '#');
        fraction.assign(static_cast<size_t>(d), '#');
        out.Text = integer + (d > 0 ? "." : "") + fraction;
    } else {
        size_t point = out.Text.find('.');
        integer = out.Text.substr(0, point);
        fraction = point == std::string::npos ? std::string() : out.Text.substr(point + 1);
    }
    for (int j = 0; j < static_cast<int>(fraction.size()); ++j) {
        int col = D - d + j;
        // The range test matters when there are more decimals than columns: the first decimals
        // then fall on negative positions and are skipped.
        if (col >= 0 && col < D) out.Columns[static_cast<size_t>(col)] = std::string(1, fraction[static_cast<size_t>(j)]);
    }
    // "1234.50" in 12 columns with 2 decimals starts at 12 - 2 - 4 = 6, so the integer digits fill
    // columns 6 to 9 and the decimals columns 10 and 11.
    int first = D - d - static_cast<int>(integer.size());
    for (int j = 0; j < static_cast<int>(integer.size()); ++j) {
        int col = first + j;
        if (col >= 0 && col < D) out.Columns[static_cast<size_t>(col)] = std::string(1, integer[static_cast<size_t>(j)]);
    }
    // An aligned symbol stands in column 0 in every cell; otherwise it goes directly before the
    // first digit, column 5 in the example above.
    if (g && D > 0) out.SymbolColumn = symbolAligned || first == 1 ? 0 : std::clamp(first - 1, 0, D - 1);
    return out;
}

// ---- TFDBGridColors -------------------------------------------------------------------------------

void TFDBGridColors::Assign(const TPersistent* source) {
    // Goes through the setters, so each colour that really differs makes the grid lay itself out
    // again. Any other source, nullptr included, is left to the base class.
    if (auto c = dynamic_cast<const TFDBGridColors*>(source)) {
        SetEvenRecColor(c->even_);
        SetOddRecColor(c->odd_);
        SetFocusRecColor(c->focus_);
        return;
    }
    TPersistent::Assign(source);
}

// The shared path of the three colour setters. An equal value stops early to spare the grid a new
// layout, and the colours can also exist without a grid.
void TFDBGridColors::Store(TColor& field, TColor value) {
    if (field == value) return;
    field = value;
    if (grid_) grid_->LayoutChanged();
}

void TFDBGridColors::SetEvenRecColor(TColor value) { Store(even_, value); }
void TFDBGridColors::SetOddRecColor(TColor value) { Store(odd_, value); }
void TFDBGridColors::SetFocusRecColor(TColor value) { Store(focus_, value); }

// ---- TCurrencyStyle -------------------------------------------------------------------------------

TCurrencyStyle::TCurrencyStyle(TFDBGrid* grid) : grid_(grid) {
    for (int i = 0; i < 3; ++i) currencyNames_.Add("");   // ";;": three empty entries
    // Both fonts report to one handler, which tells them apart by the sender. The sizes are
    // measured once by hand below, because no font has changed yet.
    currencyFont_.OnChange = TNotifyEvent(this, &TCurrencyStyle::FontChanged);
    negativeFont_.OnChange = TNotifyEvent(this, &TCurrencyStyle::FontChanged);
    Measure();
}

// Setters store and fire the change; an unchanged value fires nothing, so a value set again while the
// grid paints cannot make the grid paint again.
template <class T>
void TCurrencyStyle::Set(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Changed();
}

// The negative display changes the picture only while the value is negative.
template <class T>
void TCurrencyStyle::SetNegative(T& field, const T& value) {
    if (field == value) return;
    field = value;
    if (negative_) Changed();
}

// Listeners hear of the change before the grid is asked to repaint. Without a grid only the event
// is fired.
void TCurrencyStyle::Changed() {
    if (OnChange) OnChange(this);
    if (grid_) grid_->Invalidate();
}

// Only the currency font decides the measured sizes, so a change of the negative font skips
// Measure and repaints only while the stored value is negative. A missing sender is treated as the
// currency font.
void TCurrencyStyle::FontChanged(TObject* sender) {
    if (sender == &currencyFont_ || !sender) Measure();
    if (sender == &negativeFont_) {
        if (negative_) Changed();
        return;
    }
    Changed();
}

void TCurrencyStyle::Measure() {
    QFont font = ToQFont(currencyFont_);
    QFontMetrics m(font);
    engWidth_ = m.horizontalAdvance(QLatin1Char('0'));
    engHeight_ = m.height();
    // A font as high as "分" whose average character is about half again as wide as "0", halved.
    QFont chinese(font);
    chinese.setPixelSize(std::max(QFontMetrics(font).height(), 1));
    int target = (engWidth_ + engWidth_ / 2) / 2;
    int average = QFontMetrics(chinese).averageCharWidth();
    // The stretch is a percentage that brings the average character to the target width: a "0" 8
    // wide gives a target of (8 + 4) / 2 = 6, and an average of 12 then needs 50. The clamp keeps
    // it within the 1 to 4000 that Qt accepts.
    if (average > 0 && target > 0) chinese.setStretch(std::clamp(target * 100 / average, 1, 4000));
    QFontMetrics cm(chinese);
    chnWidth_ = cm.horizontalAdvance(QString::fromUtf8("分"));
    chnHeight_ = cm.height();
}

void TCurrencyStyle::SetEnabled(bool v) { Set(enabled_, v); }
void TCurrencyStyle::SetFixColWidth(bool v) { Set(fixColWidth_, v); }

// The handler is taken off while the font is copied and its style cleared, so the two steps do not
// each report a change; one Measure and one Changed follow. The caller's bold, italic and similar
// styles are dropped. Setting the same font again still counts as a change.
void TCurrencyStyle::SetCurrencyFont(const TFont* font) {
    if (!font) return;
    currencyFont_.OnChange = {};
    currencyFont_.Assign(font);
    currencyFont_.SetStyle(0);
    currencyFont_.OnChange = TNotifyEvent(this, &TCurrencyStyle::FontChanged);
    Measure();
    Changed();
}

void TCurrencyStyle::SetCurrencySymbol(const std::string& v) { Set(currencySymbol_, v); }
void TCurrencyStyle::SetCurrencySymbolAligned(bool v) { Set(symbolAligned_, v); }

void TCurrencyStyle::SetDecimalNumber(int v) {
    // Values out of range are ignored silently, leaving the old number in place. The limit is the
    // current digit count, so to raise both numbers the digit count has to be set first; to lower
    // both, the decimals go first.
    if (v < 0 || v >= digitalNumber_) return;
    Set(decimalNumber_, v);
}

void TCurrencyStyle::SetDecimalSeparatorColor(TColor v) { Set(decimalSeparatorColor_, v); }

void TCurrencyStyle::SetDigitalNumber(int v) {
    if (v < 1 || v < decimalNumber_ || v > kMaxDigits) return;
    Set(digitalNumber_, v);
}

void TCurrencyStyle::SetGridLineColor(TColor v) { Set(gridLineColor_, v); }
// Clamped rather than refused. With width 0 the digits still stand in columns, but DrawCurrency
// draws no lines between them.
void TCurrencyStyle::SetGridLineWidth(int v) { Set(gridLineWidth_, std::clamp(v, 0, 100)); }
void TCurrencyStyle::SetKilobitSeparatorColor(TColor v) { Set(kilobitSeparatorColor_, v); }

void TCurrencyStyle::SetMaxLength(int v) {
    if (v >= 0 && v <= kMaxDigits) maxLength_ = v;
}

void TCurrencyStyle::SetNegativeColor(TColor v) { SetNegative(negativeColor_, v); }

void TCurrencyStyle::SetNegativeFont(const TFont* font) {
    // An equal font stops here, before the handler is detached. The sizes are not measured again,
    // since they come from the currency font alone.
    if (!font || negativeFont_.SameAs(*font)) return;
    negativeFont_.OnChange = {};
    negativeFont_.Assign(font);
    negativeFont_.OnChange = TNotifyEvent(this, &TCurrencyStyle::FontChanged);
    if (negative_) Changed();
}

void TCurrencyStyle::SetShowNegativeColor(bool v) { SetNegative(showNegativeColor_, v); }
void TCurrencyStyle::SetShowNegativeFont(bool v) { SetNegative(showNegativeFont_, v); }
void TCurrencyStyle::SetShowNegativeSign(bool v) { SetNegative(showNegativeSign_, v); }
void TCurrencyStyle::SetTextLayout(TTextLayout v) { Set(textLayout_, v); }

void TCurrencyStyle::SetValue(double v) {
    // Sign and magnitude are kept apart. The stored sign decides whether changes to the negative
    // display fire an event, whereas DrawCurrency goes by the sign of the value passed to it.
    double magnitude = std::fabs(v);
    bool negative = v < 0;
    if (magnitude == magnitude_ && negative == negative_) return;
    magnitude_ = magnitude;
    negative_ = negative;
    Changed();
}

void TCurrencyStyle::SetColorUseGridCellColor(bool v) { Set(colorUseGridCellColor_, v); }
void TCurrencyStyle::SetZeroEmpty(bool v) { Set(zeroEmpty_, v); }

std::string TCurrencyStyle::CurrencyNames() const {
    std::string out;
    for (int i = 0; i < currencyNames_.Count(); ++i) out += (i ? ";" : "") + currencyNames_.Strings(i);
    return out;
}

// Splits at each semicolon and keeps empty entries, so the getter joins the list back into the
// same text. "A=2;;B" gives three entries and an empty text gives one. After a trailing semicolon,
// start equals the length, which substr allows and answers with an empty entry.
void TCurrencyStyle::SetCurrencyNames(const std::string& v) {
    if (v == CurrencyNames()) return;
    currencyNames_.Clear();
    size_t start = 0;
    // One entry a line; the text is bounded, and so is this walk.
    for (;;) {
        size_t semi = v.find(';', start);
        currencyNames_.Add(v.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    Changed();
}

// Looks up a field in entries of the form name or name=decimals, ignoring case and surrounding
// blanks; the first match wins. "Price=4" gives 4, while "Price" and "Price=x" fall back to the
// general decimal number, and "Price=30" is limited to 18.
bool TCurrencyStyle::FindCurrencyName(const std::string& fieldName, int& decimals) const {
    // Without this test an empty field name would match the blank entries the list starts with.
    if (fieldName.empty()) return false;
    for (int i = 0; i < currencyNames_.Count(); ++i) {
        std::string entry = currencyNames_.Strings(i);
        size_t eq = entry.find('=');
        std::string name = Trim(entry.substr(0, eq));
        if (!SameText(name, fieldName)) continue;
        decimals = eq == std::string::npos ? decimalNumber_ : StrToIntDef(Trim(entry.substr(eq + 1)), decimalNumber_);
        decimals = std::clamp(decimals, 0, kMaxDigits);
        return true;
    }
    return false;
}

// Replaces a cell's picture with the ledger display: background, column lines, then one digit a
// column. It acts only for fields listed in CurrencyNames and otherwise returns before touching
// the canvas, so what was drawn there stays. Brush, pen and font are put back at the end because
// the same canvas goes on to draw other cells.
void TCurrencyStyle::DrawCurrency(TCanvas& canvas, const TRect& rect, bool empty, int lineWidth,
                                  const std::string& fieldName, double value) {
    if (!enabled_) return;
    int d = decimalNumber_;
    if (!FindCurrencyName(fieldName, d)) return;
    TFont savedFont;
    savedFont.Assign(&canvas.Font);
    TColor savedBrush = canvas.Brush.Color;
    bool negative = value < 0;
    // The font must be chosen before the zero is measured, because that width sets the columns
    // under FixColWidth and centres the digits.
    canvas.Font.Assign(negative && showNegativeFont_ ? &negativeFont_ : &currencyFont_);
    int zero = canvas.TextWidth("0");
    int w = gridLineWidth_;
    TCurrencyColumns columns = CurrencyColumns(rect.Width(), w, zero, digitalNumber_, fixColWidth_);
    // With FixColWidth the digit count follows the cell. It is kept without a change event: drawing
    // must not ask for another paint, or every paint would schedule the next one.
    if (fixColWidth_ && columns.DigitCount >= std::max(decimalNumber_, 1)) digitalNumber_ = columns.DigitCount;
    // The brush still holds the colour the caller left for this cell, so the ledger background can
    // follow the row colour. This has to be read before the brush is changed below.
    if (colorUseGridCellColor_) color_ = savedBrush;
    TColor background = negative && showNegativeColor_ ? negativeColor_ : color_;
    canvas.Brush.Color = background;
    canvas.FillRect(rect);
    int D = columns.DigitCount, c = columns.ColumnWidth;
    if (D > 0) {
        TColor savedPen = canvas.Pen.Color;
        int savedPenWidth = canvas.Pen.Width;
        canvas.Pen.Width = std::max(w, 1);
        // The line width passed here must be the one the columns were computed with, or the lines
        // would run through the digits.
        for (const TCurrencyLine& line : CurrencyLines(columns, w, d)) {
            canvas.Pen.Color = line.Kind == TCurrencyLineKind::Decimal   ? decimalSeparatorColor_
                               : line.Kind == TCurrencyLineKind::Kilobit ? kilobitSeparatorColor_
                                                                         : gridLineColor_;
            if (w <= 0) continue;
            // Starts above the cell by the width of the grid's own row line, so that the column
            // lines join up from row to row.
            canvas.MoveTo(rect.Left + line.X, rect.Top - lineWidth);
            canvas.LineTo(rect.Left + line.X, rect.Bottom - 1);
        }
        canvas.Pen.Color = savedPen;
        canvas.Pen.Width = savedPenWidth;
        // A cell marked empty keeps its background and lines but gets no digits; the blank rows
        // are drawn this way. A zero is treated the same when ZeroEmpty is on.
        if (!empty && !(zeroEmpty_ && value == 0)) {
            TCurrencyDigits digits = CurrencyDigits(value, D, d, !currencySymbol_.empty(), symbolAligned_, showNegativeSign_);
            int textHeight = canvas.TextHeight("0");
            int offset = textLayout_ == tlTop ? 0 : textLayout_ == tlBottom ? rect.Height() - textHeight
                                                                          : (rect.Height() - textHeight) / 2 + 1;
            for (int k = 0; k < D; ++k) {
                int left = rect.Left + columns.DigitLefts[static_cast<size_t>(k)];
                // The first box reaches back to the cell's left edge to take in the spare pixels
                // in front of column 0.
                TRect box{k == 0 ? rect.Left : left, rect.Top, left + c, rect.Bottom};
                canvas.FillRect(box);
                std::string ch = digits.Columns[static_cast<size_t>(k)];
                if (k == digits.SymbolColumn) ch = currencySymbol_;
                if (ch.empty()) continue;
                // Digits are all centred by the width of "0", so they line up from row to row even
                // when their own widths differ. The symbol is centred by its own width, and one
                // wider than the column starts at the column's left edge.
                int x = k == digits.SymbolColumn ? left + (c - canvas.TextWidth(ch)) / 2 : left + (c - zero) / 2;
                TRect textBox{std::max(x, left), rect.Top + offset, left + c, rect.Bottom};
                canvas.DrawText(ch, textBox, DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_TOP);
            }
        }
    }
    canvas.Brush.Color = savedBrush;
    canvas.Font.Assign(&savedFont);
}

// ---- TFDBGrid -------------------------------------------------------------------------------------

TFDBGrid::TFDBGrid(TComponent* owner)
    : TwwDBGrid(owner), checked_(LoadModuleBitmap("CHECKED")), unchecked_(LoadModuleBitmap("UNCHECKED")), colors_(this),
      currency_(this) {
    // The colour and currency members received the pointer to this grid while it was still being
    // built. The currency constructor only stores it and measures fonts; calling the grid from
    // there would reach an unfinished object.
    RegisterFDBGridClasses();
    SetGrawGridInBlank(true);
}

void TFDBGrid::SetGrawGridInBlank(bool v) {
    if (v == grawGridInBlank_) return;
    grawGridInBlank_ = v;
    LayoutChanged();
}

void TFDBGrid::DoCalcCellColors(TField* Field, TGridDrawState State, bool Highlight, TFont* AFont, TBrush* ABrush) {
    TDataSet* ds = DataSet();
    if (!ds) {
        TwwDBGrid::DoCalcCellColors(Field, State, Highlight, AFont, ABrush);
        return;
    }
    // Fixed cells keep the colours they came with, and the base class is not asked about them
    // either.
    if (State == gdFixed) return;
    // Inside the grid's row scope RecNo is the number of the record being drawn.
    TColor parity = RecordParityColor(ds->RecNo(), colors_.OddRecColor(), colors_.EvenRecColor());
    lastRowColor_ = parity;
    // The row being drawn takes the focus colour when it is the current one; the test for a
    // negative row keeps "no row" from matching. The base call comes last, so whatever it sets
    // overrides the colours given here.
    ABrush->SetColor(DrawingRow() >= 0 && DrawingRow() == Row() ? colors_.FocusRecColor() : parity);
    AFont->SetColor(Font()->Color());
    TwwDBGrid::DoCalcCellColors(Field, State, Highlight, AFont, ABrush);
}

void TFDBGrid::DrawCheckGlyph(const TRect& rect, bool checked) {
    TCanvas& cv = *Canvas();
    cv.FillRect(rect);
    TBitmap glyph = checked ? checked_ : unchecked_;
    glyph.Transparent = true;
    // Both glyphs are placed by the size of the checked bitmap, so the mark does not shift when
    // the state changes. A bitmap 13 wide in a cell 20 wide starts at 7 / 2 + 2 = 5.
    int x = rect.Left + (rect.Width() - checked_.Width()) / 2 + 2;
    int y = rect.Top + (rect.Height() - checked_.Height()) / 2 + 1;
    cv.Draw(x, y, glyph);
}

// The base class draws the cell first, and the ledger display then covers it if the field is
// listed. Text that is not a finite number counts as 0, so it shows as a zero amount unless
// ZeroEmpty is on.
void TFDBGrid::DrawDataCell(const TRect& rect, TField* field, TGridDrawState state) {
    TwwDBGrid::DrawDataCell(rect, field, state);
    if (!currency_.Enabled() || !field) return;
    double value = 0;
    if (!TryStrToFloat(field->AsString(), value) || !std::isfinite(value)) value = 0;
    currency_.DrawCurrency(*Canvas(), rect, false, GridLineWidth(), field->FieldName(), value);
}

void TFDBGrid::Paint() {
    TwwDBGrid::Paint();
    if (!grawGridInBlank_) return;
    TCanvas& cv = *Canvas();
    TColor savedBrush = cv.Brush.Color, savedPen = cv.Pen.Color;
    int savedPenWidth = cv.Pen.Width;
    TGridLayoutInfo info = LayoutInfo();
    int L = info.LineWidth;
    TColor odd = colors_.OddRecColor(), even = colors_.EvenRecColor();
    // The blank rows continue from the parity of the last record in view, whatever was painted last
    // (Qt repaints single rows, so the colour of the row painted last says nothing about the order).
    if (info.ShownRows > 0) {
        int lastRecNo = DataLink().RecNoOfRow(TopRow() + info.ShownRows - 1);
        lastRowColor_ = RecordParityColor(lastRecNo, odd, even);
    } else {
        lastRowColor_ = even;   // no record in view: the first blank row stands where record 1 would
    }
    cv.Pen.Width = 1;
    for (const TBlankRow& row : BlankRows(info)) {
        // The colour changes once a row, at its first scrolling cell; the other cells of the row
        // then share it. Fixed cells take the title colour and leave the alternation alone.
        bool flipped = false;
        for (const TBlankCell& cell : row.Cells) {
            if (!cell.Fixed && !flipped) {
                lastRowColor_ = NextBlankRowColor(lastRowColor_, odd, even);
                flipped = true;
            }
            cv.Brush.Color = cell.Fixed ? TitleColor() : lastRowColor_;
            cv.FillRect(cell.Rect);
            TColor dark = cell.Fixed ? clBlack : clBtnShadow;
            const TRect& r = cell.Rect;
            // White at the top and left with a darker line at the bottom and right gives the cell
            // its raised edge. A cut cell gets no horizontal lines, since its lower edge is the
            // footer limit and not the end of a row.
            if (info.RowLines && !cell.Cut) {
                cv.Pen.Color = clWhite;
                cv.MoveTo(r.Left, r.Top);
                cv.LineTo(r.Right - 1, r.Top);
                cv.Pen.Color = dark;
                cv.MoveTo(r.Left, r.Bottom);
                cv.LineTo(r.Right - 1, r.Bottom);
            }
            if (info.ColLines) {
                cv.Pen.Color = clWhite;
                cv.MoveTo(r.Left, r.Top);
                cv.LineTo(r.Left, r.Bottom - 1);
                cv.Pen.Color = dark;
                cv.MoveTo(r.Right, r.Top);
                cv.LineTo(r.Right, r.Bottom - 1);
            }
            if (cell.Column >= 0 && cell.Column < ColumnCount())
                currency_.DrawCurrency(cv, cell.Rect, true, L, Columns(cell.Column).FieldName(), 0);
        }
        // A row of fixed cells only still takes its turn in the alternation.
        if (!flipped) lastRowColor_ = NextBlankRowColor(lastRowColor_, odd, even);
    }
    // The canvas is shared with the base class's painting, so its brush and pen go back to what
    // they were.
    cv.Brush.Color = savedBrush;
    cv.Pen.Color = savedPen;
    cv.Pen.Width = savedPenWidth;
}

// A click below the last record starts a new one, in the column that was clicked. The base class
// handles the click first, and its handlers may destroy the grid, so the reference is tested
// before any member is used.
void TFDBGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TComponentRef<TControl> self(this);
    TwwDBGrid::MouseDown(Button, Shift, X, Y);
    if (!self) return;
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || !InBlankAppendArea(LayoutInfo(), X, Y)) return;
    // An insert nobody has typed into yet is reused if it already stands at the end; only the
    // column changes then. Anywhere else it is cancelled, and control falls through to append a
    // record at the end instead.
    if (ds->State() == dsInsert && !ds->Modified() && !DataLink().Modified()) {
        if (ds->Eof()) {
            if (!(Options() & dgRowSelect)) SelectColumnAt(X);
            return;
        }
        ds->Cancel();
    }
    // Appending needs the dataset's consent as well as both grid options, editing and inserting.
    // The open editor and controls are hidden before the current record changes beneath them.
    if (ds->CanModify() && (Options() & dgEditing) && (KeyOptions() & dgAllowInsert)) {
        HideEditor();
        HideControls();
        ds->Append();
        if (!(Options() & dgRowSelect)) SelectColumnAt(X);
    }
}

int TFDBGrid::GridColWidth(int column) const {
    // Grid columns count from 0 with the indicator as column 0, so data column n is Columns(n -
    // 1). A column that does not exist, or an indicator that is switched off, has width 0.
    if (column <= 0) return column == 0 && IndicatorOffset() ? IndicatorWidth : 0;
    return column <= ColumnCount() ? Columns(column - 1).Width() : 0;
}

void TFDBGrid::SetGridColWidth(int column, int width) {
    // The indicator and columns out of range are ignored, as only data columns can be resized
    // here.
    if (column >= 1 && column <= ColumnCount()) SetColumnWidth(column - 1, width);
}

int TFDBGrid::GridClientWidth() const { return Widget()->contentsRect().width(); }

// The thickness the current style gives a scroll bar, whether or not one is showing.
int TFDBGrid::HorzScrollBarHeight() const { return Widget()->style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

void TFDBGrid::SetGridParentClientWidth(int width) {
    // The width is meant for the parent's client area, so its border is added: for 300 in a parent
    // 310 wide with a client width of 304, the parent becomes 306.
    if (TWinControl* parent = Parent()) parent->SetWidth(width + (parent->Width() - parent->ClientWidth()));
}

void TFDBGrid::FitColumnsWhenSized() {
    // Columns cannot be fitted to a grid without a width, so the request is remembered and Resize
    // carries it out at the first positive width.
    fitPending_ = Width() <= 0;
    if (!fitPending_) FitGridColumns(this);
}

void TFDBGrid::Resize() {
    TwwDBGrid::Resize();
    if (!fitPending_ || Width() <= 0) return;
    // Cleared before fitting, so that a resize set off by the fitting does not start it again.
    fitPending_ = false;
    FitGridColumns(this);
}

// ---- registration ---------------------------------------------------------------------------------

void RegisterFDBGridClasses() {}

QW_REGISTER_CLASS(TFDBGridColors, TPersistent) {
    c.Property("EvenRecColor", &TFDBGridColors::EvenRecColor, &TFDBGridColors::SetEvenRecColor, "TColor");
    c.Property("OddRecColor", &TFDBGridColors::OddRecColor, &TFDBGridColors::SetOddRecColor, "TColor");
    c.Property("FocusRecColor", &TFDBGridColors::FocusRecColor, &TFDBGridColors::SetFocusRecColor, "TColor");
}

QW_REGISTER_CLASS(TCurrencyStyle, TPersistent) {
    // The quoted names are the ones properties are looked up by, and they need not match the C++
    // names, as the leading underscore here shows.
    c.Property("_Enabled", &TCurrencyStyle::Enabled, &TCurrencyStyle::SetEnabled);
    c.Property("FixColWidth", &TCurrencyStyle::FixColWidth, &TCurrencyStyle::SetFixColWidth);
    // The accessor is not const, hence the cast. Writing goes through SetCurrencyFont, which
    // copies the font, so the caller keeps its own object.
    c.Property("CurrencyFont", [](const TCurrencyStyle& s) { return const_cast<TCurrencyStyle&>(s).CurrencyFont(); },
               [](TCurrencyStyle& s, TFont* f) { s.SetCurrencyFont(f); });
    // The measured sizes have no setter; they change only through the currency font.
    c.Property("CHNWidth", &TCurrencyStyle::CHNWidth, nullptr);
    c.Property("CHNHeight", &TCurrencyStyle::CHNHeight, nullptr);
    c.Property("ENGWidth", &TCurrencyStyle::ENGWidth, nullptr);
    c.Property("ENGHeight", &TCurrencyStyle::ENGHeight, nullptr);
    c.Event("OnChange", &TCurrencyStyle::OnChange);
    c.Property("CurrencySymbol", [](const TCurrencyStyle& s) { return s.CurrencySymbol(); },
               [](TCurrencyStyle& s, std::string v) { s.SetCurrencySymbol(v); });
    c.Property("CurrencySymbolAligned", &TCurrencyStyle::CurrencySymbolAligned, &TCurrencyStyle::SetCurrencySymbolAligned);
    c.Property("DecimalNumber", &TCurrencyStyle::DecimalNumber, &TCurrencyStyle::SetDecimalNumber);
    c.Property("DecimalSeparatorColor", &TCurrencyStyle::DecimalSeparatorColor, &TCurrencyStyle::SetDecimalSeparatorColor, "TColor");
    c.Property("DigitalNumber", &TCurrencyStyle::DigitalNumber, &TCurrencyStyle::SetDigitalNumber);
    c.Property("GridLineColor", &TCurrencyStyle::GridLineColor, &TCurrencyStyle::SetGridLineColor, "TColor");
    c.Property("GridLineWidth", &TCurrencyStyle::GridLineWidth, &TCurrencyStyle::SetGridLineWidth);
    c.Property("KilobitSeparatorColor", &TCurrencyStyle::KilobitSeparatorColor, &TCurrencyStyle::SetKilobitSeparatorColor, "TColor");
    c.Property("MaxLength", &TCurrencyStyle::MaxLength, &TCurrencyStyle::SetMaxLength);
    c.Property("NegativeColor", &TCurrencyStyle::NegativeColor, &TCurrencyStyle::SetNegativeColor, "TColor");
    c.Property("NegativeFont", [](const TCurrencyStyle& s) { return const_cast<TCurrencyStyle&>(s).NegativeFont(); },
               [](TCurrencyStyle& s, TFont* f) { s.SetNegativeFont(f); });
    c.Property("ShowNegativeColor", &TCurrencyStyle::ShowNegativeColor, &TCurrencyStyle::SetShowNegativeColor);
    c.Property("ShowNegativeFont", &TCurrencyStyle::ShowNegativeFont, &TCurrencyStyle::SetShowNegativeFont);
    c.Property("ShowNegativeSign", &TCurrencyStyle::ShowNegativeSign, &TCurrencyStyle::SetShowNegativeSign);
    c.Property("TextLayout", &TCurrencyStyle::TextLayout, &TCurrencyStyle::SetTextLayout);
    c.Property("Value", &TCurrencyStyle::Value, &TCurrencyStyle::SetValue);
    c.Property("Color", &TCurrencyStyle::Color, &TCurrencyStyle::SetColor, "TColor");
    c.Property("ColorUseGridCellColor", &TCurrencyStyle::ColorUseGridCellColor, &TCurrencyStyle::SetColorUseGridCellColor);
    c.Property("ZeroEmpty", &TCurrencyStyle::ZeroEmpty, &TCurrencyStyle::SetZeroEmpty);
    c.Property("CurrencyNames", [](const TCurrencyStyle& s) { return s.CurrencyNames(); },
               [](TCurrencyStyle& s, std::string v) { s.SetCurrencyNames(v); });
}

QW_REGISTER_CLASS(TFDBGrid, TwwDBGrid) {
    // Published without a setter, so the object can be read but not replaced through the property.
    c.Property("Selected", [](const TFDBGrid& g) { return const_cast<TFDBGrid&>(g).Selected(); }, nullptr);
    c.Property("GridColors", [](const TFDBGrid& g) { return const_cast<TFDBGrid&>(g).GridColors(); },
               [](TFDBGrid& g, TFDBGridColors* colors) { g.SetGridColors(colors); });
    c.Property("CHNCurrencyFields", [](const TFDBGrid& g) { return const_cast<TFDBGrid&>(g).CHNCurrencyFields(); }, nullptr);
    c.Property("GrawGridInBlank", &TFDBGrid::GrawGridInBlank, &TFDBGrid::SetGrawGridInBlank);
}
