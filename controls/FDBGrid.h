// TFDBGrid: the data grid of every screen, over the data-grid base (platform/ui/DBGrids). It adds
// alternating row colours with a colour for the current row, check-box cells from the module's
// bitmaps, empty rows painted below the last record (where a click appends one), and the ledger
// display of money columns, one digit per column (TCurrencyStyle). The rules behind the pictures
// (row colours, blank-area geometry, the click that appends, the ledger columns and digits) are plain
// functions here, so they are tested without pixels. Leans on controls/QwBitmaps and core/LibVCLs.
#pragma once
#include <string>
#include <vector>

#include "core/LibVCLs.h"
#include "platform/classes/StringList.h"
#include "platform/ui/DBGrids.h"

class TFDBGrid;

enum TTextLayout { tlTop, tlCenter, tlBottom };
QW_ENUM_TYPE(TTextLayout, tlTop, tlCenter, tlBottom)

// ---- rules ----------------------------------------------------------------------------------------

// The colour of a record by its number: odd numbers (and -1, a record being inserted) take the odd
// colour, even numbers the even one.
TColor RecordParityColor(int recNo, TColor oddColor, TColor evenColor);
// The colour of the next blank row: the other colour of the pair than the row before it.
TColor NextBlankRowColor(TColor last, TColor oddColor, TColor evenColor);

// The bottom of the rows in view: the title row and the data rows from the top row down, each with
// its line when rows have lines, less one line width.
int GridRowsBottom(const TGridLayoutInfo& info);

struct TBlankCell {
    TRect Rect;
    bool Cut = false;    // shortened at the bottom of the client area
    bool Fixed = false;  // indicator or fixed data column
    int Column = -1;     // the column of the grid (-1 for the indicator)
};
struct TBlankRow {
    std::vector<TBlankCell> Cells;   // left to right: the fixed part, then the columns in view
};
// The empty rows painted below the last record, down to the bottom of the client area (the last one
// possibly cut off); none when the rows fill the grid.
std::vector<TBlankRow> BlankRows(const TGridLayoutInfo& info);
// A press counts as a click in the blank area: right of the fixed columns and left of the end of all
// columns (neither following the horizontal scrolling), below the rows and above the bottom line.
bool InBlankAppendArea(const TGridLayoutInfo& info, int x, int y);

// The ledger display's columns in a cell of width W.
struct TCurrencyColumns {
    int DigitCount = 0;    // 0: the cell cannot hold a digit column
    int ColumnWidth = 0;   // c
    int Spare = 0;         // s, given to the first column
    std::vector<int> DigitLefts;   // where each column's digit box starts, relative to the cell
};
// FixColWidth: columns as wide as "0" plus one pixel, as many as fit (at most 18); otherwise the
// given number of columns shares the width.
TCurrencyColumns CurrencyColumns(int cellWidth, int lineWidth, int zeroWidth, int digitalNumber, bool fixColWidth);
enum class TCurrencyLineKind { Grid, Kilobit, Decimal };
struct TCurrencyLine {
    int X;                    // relative to the cell
    TCurrencyLineKind Kind;
};
// The lines between the columns: the decimal separator before the decimals, a thousands line after
// every third integer digit, grid lines elsewhere.
std::vector<TCurrencyLine> CurrencyLines(const TCurrencyColumns& columns, int lineWidth, int decimals);
struct TCurrencyDigits {
    std::string Text;                  // the value as written ("1234.50"), or the "#" overflow
    bool Overflow = false;
    std::vector<std::string> Columns;  // one character (or none) per digit column
    int SymbolColumn = -1;             // where the currency symbol stands, -1 for none
};
TCurrencyDigits CurrencyDigits(double value, int digitCount, int decimals, bool hasSymbol, bool symbolAligned,
                               bool showNegativeSign);

// ---- the grid's colours ---------------------------------------------------------------------------

class TFDBGridColors : public TPersistent {
public:
    explicit TFDBGridColors(TFDBGrid* grid) : grid_(grid) {}
    std::string ClassName() const override { return "TFDBGridColors"; }
    void Assign(const TPersistent* source) override;

    TColor EvenRecColor() const { return even_; }
    void SetEvenRecColor(TColor value);
    TColor OddRecColor() const { return odd_; }
    void SetOddRecColor(TColor value);
    TColor FocusRecColor() const { return focus_; }
    void SetFocusRecColor(TColor value);

private:
    void Store(TColor& field, TColor value);
    TFDBGrid* grid_;
    TColor even_ = 15202766;   // $E7F9CE
    TColor odd_ = 15532027;    // $ECFFFB
    TColor focus_ = 15916215;  // $F2DCB7
};

// ---- the ledger display ---------------------------------------------------------------------------

class TCurrencyStyle : public TPersistent {
public:
    explicit TCurrencyStyle(TFDBGrid* grid);
    std::string ClassName() const override { return "TCurrencyStyle"; }

    bool Enabled() const { return enabled_; }                 // "_Enabled"
    void SetEnabled(bool v);
    bool FixColWidth() const { return fixColWidth_; }
    void SetFixColWidth(bool v);
    TFont* CurrencyFont() { return &currencyFont_; }
    // Assigning a font also clears its style.
    void SetCurrencyFont(const TFont* font);
    int CHNWidth() const { return chnWidth_; }
    int CHNHeight() const { return chnHeight_; }
    int ENGWidth() const { return engWidth_; }
    int ENGHeight() const { return engHeight_; }
    const std::string& CurrencySymbol() const { return currencySymbol_; }
    void SetCurrencySymbol(const std::string& v);
    bool CurrencySymbolAligned() const { return symbolAligned_; }
    void SetCurrencySymbolAligned(bool v);
    int DecimalNumber() const { return decimalNumber_; }
    // Accepted only when 0 <= value < DigitalNumber; otherwise nothing changes.
    void SetDecimalNumber(int v);
    TColor DecimalSeparatorColor() const { return decimalSeparatorColor_; }
    void SetDecimalSeparatorColor(TColor v);
    int DigitalNumber() const { return digitalNumber_; }
    // Accepted only when DecimalNumber <= value <= 18 and value >= 1: no cell has zero digit columns.
    void SetDigitalNumber(int v);
    TColor GridLineColor() const { return gridLineColor_; }
    void SetGridLineColor(TColor v);
    int GridLineWidth() const { return gridLineWidth_; }
    void SetGridLineWidth(int v);
    TColor KilobitSeparatorColor() const { return kilobitSeparatorColor_; }
    void SetKilobitSeparatorColor(TColor v);
    int MaxLength() const { return maxLength_; }
    // Accepted only when 0 <= value <= 18; fires no change.
    void SetMaxLength(int v);
    TColor NegativeColor() const { return negativeColor_; }
    void SetNegativeColor(TColor v);
    TFont* NegativeFont() { return &negativeFont_; }
    void SetNegativeFont(const TFont* font);
    bool ShowNegativeColor() const { return showNegativeColor_; }
    void SetShowNegativeColor(bool v);
    bool ShowNegativeFont() const { return showNegativeFont_; }
    void SetShowNegativeFont(bool v);
    bool ShowNegativeSign() const { return showNegativeSign_; }
    void SetShowNegativeSign(bool v);
    TTextLayout TextLayout() const { return textLayout_; }
    void SetTextLayout(TTextLayout v);
    // Held as magnitude and sign; the grid's drawing does not use it.
    double Value() const { return negative_ ? -magnitude_ : magnitude_; }
    void SetValue(double v);
    TColor Color() const { return color_; }
    void SetColor(TColor v) { color_ = v; }   // fires no change
    bool ColorUseGridCellColor() const { return colorUseGridCellColor_; }
    void SetColorUseGridCellColor(bool v);
    bool ZeroEmpty() const { return zeroEmpty_; }
    void SetZeroEmpty(bool v);
    // Entries separated by ";": a field name, or a field name, "=" and its number of decimals.
    std::string CurrencyNames() const;
    void SetCurrencyNames(const std::string& v);
    const TStrings& CurrencyNameList() const { return currencyNames_; }

    TNotifyEvent OnChange;

    // The decimals of a listed field (its entry's, else DecimalNumber); false when it is not listed.
    bool FindCurrencyName(const std::string& fieldName, int& decimals) const;
    // Draws one money cell in ledger style (nothing when the display is off or the field is not
    // listed); empty draws the columns without digits. lineWidth is the grid's line width.
    void DrawCurrency(TCanvas& canvas, const TRect& rect, bool empty, int lineWidth, const std::string& fieldName,
                      double value);

protected:
    // The change event: OnChange, then the grid paints again.
    virtual void Changed();

private:
    template <class T>
    void Set(T& field, const T& value);
    template <class T>
    void SetNegative(T& field, const T& value);
    void Measure();
    void FontChanged(TObject*);

    TFDBGrid* grid_;
    bool enabled_ = false;
    bool fixColWidth_ = true;
    TFont currencyFont_;
    int chnWidth_ = 0, chnHeight_ = 0, engWidth_ = 0, engHeight_ = 0;
    std::string currencySymbol_;
    bool symbolAligned_ = false;
    int decimalNumber_ = 2;
    TColor decimalSeparatorColor_ = clRed;
    int digitalNumber_ = 10;
    TColor gridLineColor_ = clSilver;
    int gridLineWidth_ = 1;
    TColor kilobitSeparatorColor_ = clGreen;
    int maxLength_ = 18;
    TColor negativeColor_ = clRed;
    TFont negativeFont_;
    bool showNegativeColor_ = false;
    bool showNegativeFont_ = false;
    bool showNegativeSign_ = true;
    TTextLayout textLayout_ = tlCenter;
    double magnitude_ = 0;
    bool negative_ = false;
    TColor color_ = clWhite;
    bool colorUseGridCellColor_ = true;
    bool zeroEmpty_ = false;
    TStringList currencyNames_;
};

// ---- the grid -------------------------------------------------------------------------------------

class TFDBGrid : public TwwDBGrid, public IFitGridColumns {
public:
    // Raises EResNotFound when a check bitmap is missing; the grid is then not created.
    explicit TFDBGrid(TComponent* owner);
    std::string ClassName() const override { return "TFDBGrid"; }

    TFDBGridColors* GridColors() { return &colors_; }
    void SetGridColors(const TFDBGridColors* colors) { colors_.Assign(colors); }
    TCurrencyStyle* CHNCurrencyFields() { return &currency_; }
    bool GrawGridInBlank() const { return grawGridInBlank_; }
    void SetGrawGridInBlank(bool v);
    // The colour of the row last coloured (the parity colour, also while the row is the current one).
    TColor LastRowColor() const { return lastRowColor_; }

    // IFitGridColumns: column 0 is the indicator, 1.. the columns.
    TDataSource* GridDataSource() const override { return DataSource(); }
    int GridFieldCount() const override { return ColumnCount(); }
    int GridColWidth(int column) const override;
    void SetGridColWidth(int column, int width) override;
    // The fit keeps the vertical scroll bar's room itself, so it gets the width the bar stands in too.
    int GridClientWidth() const override;
    bool GridEnabled() const override { return Enabled(); }
    void SetGridEnabled(bool enabled) override { SetEnabled(enabled); }
    int HorzScrollBarHeight() const override;
    void SetGridParentClientWidth(int width) override;
    // FitGridColumns at once when the grid has its width, else on the first resize that gives it one
    // (a page control lays out a page only when it shows it).
    void FitColumnsWhenSized();

protected:
    void Paint() override;
    void DoCalcCellColors(TField* Field, TGridDrawState State, bool Highlight, TFont* AFont, TBrush* ABrush) override;
    void DrawCheckGlyph(const TRect& rect, bool checked) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void DrawDataCell(const TRect& rect, TField* field, TGridDrawState state) override;
    void Resize() override;

private:
    TBitmap checked_;
    TBitmap unchecked_;
    TColor lastRowColor_ = clNone;   // undefined until the first data cell is coloured
    TFDBGridColors colors_;
    TCurrencyStyle currency_;
    bool grawGridInBlank_ = true;
    bool fitPending_ = false;
};

// Keeps this unit's class registrations in every program with the screen framework's forms.
void RegisterFDBGridClasses();
