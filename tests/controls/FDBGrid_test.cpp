// The enhanced data grid offscreen: row colours by record parity and the current row, the blank rows
// continuing the alternation from the last record whatever was painted last, fixed cells left alone,
// the click in the blank area that appends, check glyphs, the ledger display with its refusals and a
// cell too narrow for a digit, FitGridColumns and the layout document on the grid, the registration.
#include "controls/FDBGrid.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>

#include "controls/QwBitmaps.h"
#include "core/MT_Doc.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Forms.h"
#include "tests/platform/ui/support/UiTestSupport.h"

namespace {

void ClickAt(TControl* grid, int x, int y) {
    QWidget* view = grid->Widget();
    QWidget* target = view->childAt(x, y);
    if (!target) target = view;
    QPointF local = QPointF(target->mapFrom(view, QPoint(x, y)));
    QPointF global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

TColor PixelAt(const QImage& image, int x, int y) { return FromQColor(image.pixelColor(x, y)); }

constexpr TColor kOdd = 15532027, kEven = 15202766, kFocus = 15916215;

// The grid with its drawing steps in reach.
class TProbeGrid : public TFDBGrid {
public:
    using TFDBGrid::TFDBGrid;
    using TFDBGrid::DoCalcCellColors;
};

// Three records (NO, NAME, AMOUNT, FLAG) in a grid of 400 x 240 with rows of 20 pixels: room for ten.
class FDBGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        ds->FieldDefs().Add("NO", TFieldType::ftInteger);
        ds->FieldDefs().Add("NAME", TFieldType::ftString, 10);
        ds->FieldDefs().Add("AMOUNT", TFieldType::ftFloat);
        ds->FieldDefs().Add("FLAG", TFieldType::ftString, 1);
        ds->CreateDataSet();
        for (int i = 1; i <= 3; ++i) {
            ds->Append();
            ds->FieldByName("NO")->SetAsInteger(i);
            ds->FieldByName("NAME")->SetAsString("n" + IntToStr(i));
            ds->FieldByName("AMOUNT")->SetAsFloat(1234.5 * i);
            ds->FieldByName("FLAG")->SetAsString("N");
            ds->Post();
        }
        ds->First();
        src->SetDataSet(ds);
        form->SetBounds(0, 0, 500, 300);
        grid->SetParent(form);
        grid->SetName("gdBody1");
        grid->SetDefaultRowHeight(20);
        grid->SetBounds(0, 0, 400, 240);
        grid->SetDataSource(src);
        for (int k = 0; k < grid->ColumnCount(); ++k) grid->SetColumnWidth(k, 80);
        form->Show();
        QApplication::processEvents();
    }
    void TearDown() override { delete form; }
    // A point inside a data cell away from its text (texts stand at the left, numbers at the right).
    QPoint InCell(int column, int row) {
        TRect r = grid->CellRect(column, row);
        bool number = grid->Columns(column).Alignment() == taRightJustify;
        return {number ? r.Left + 3 : r.Right - 3, r.Top + r.Height() / 2};
    }
    TColor CellColour(const QImage& image, int column, int row) {
        QPoint p = InCell(column, row);
        return PixelAt(image, p.x(), p.y());
    }
    // The first blank row starts where the rows end; blank row k's middle.
    int BlankRowMiddle(int k) {
        int bottom = GridRowsBottom(grid->LayoutInfo());
        return bottom + 1 + k * 21 + 10;
    }

    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    TForm* form = new TForm(nullptr);
    TClientDataSet* ds = new TClientDataSet(form);
    TDataSource* src = new TDataSource(form);
    TProbeGrid* grid = new TProbeGrid(form);
};

TEST_F(FDBGridTest, RowsTakeTheirParityColourAndTheCurrentRowItsOwn) {
    struct Case {
        int current;
        TColor rows[3];
    };
    const Case cases[] = {
        {2, {kOdd, kFocus, kOdd}},
        {3, {kOdd, kEven, kFocus}},
        {1, {kFocus, kEven, kOdd}},
    };
    for (const Case& c : cases) {
        ds->SetRecNo(c.current);
        QImage image = grid->Grab();
        for (int row = 0; row < 3; ++row)
            for (int column : {0, 1}) EXPECT_EQ(CellColour(image, column, row), c.rows[row]) << c.current << " " << row;
    }
    // The remembered colour is the parity colour, also after the current row was coloured.
    EXPECT_NE(grid->LastRowColor(), kFocus);
}

TEST_F(FDBGridTest, BlankRowsContinueTheAlternationDownToTheClientBottom) {
    QImage image = grid->Grab();
    int x = InCell(1, 0).x();
    // Record 3 is odd, so the blank rows start with the even colour.
    EXPECT_EQ(PixelAt(image, x, BlankRowMiddle(0)), kEven);
    EXPECT_EQ(PixelAt(image, x, BlankRowMiddle(1)), kOdd);
    EXPECT_EQ(PixelAt(image, x, BlankRowMiddle(2)), kEven);
    // The fixed part below the rows is in the title colour; the blank rows reach the bottom.
    EXPECT_EQ(PixelAt(image, TwwDBGrid::IndicatorWidth / 2, BlankRowMiddle(0)), ColorToRGB(clBtnFace));
    TColor nearBottom = PixelAt(image, x, grid->ClientHeight() - 3);
    EXPECT_TRUE(nearBottom == kOdd || nearBottom == kEven) << nearBottom;
    // Past the last column nothing is painted.
    TRect last = grid->CellRect(grid->ColumnCount() - 1, 0);
    EXPECT_EQ(PixelAt(image, last.Right + 20, BlankRowMiddle(0)), clWhite);
}

TEST_F(FDBGridTest, BlankRowsFollowTheLastRecordWhenOnlySomeRowsArePainted) {
    grid->Grab();
    // Qt paints just what changed: here the second row (record 2, even) and the blank area.
    TRect second = grid->CellRect(0, 1);
    int bottom = grid->ClientHeight();
    QRegion region(QRect(0, second.Top, grid->ClientWidth(), second.Height()));
    region += QRect(0, GridRowsBottom(grid->LayoutInfo()), grid->ClientWidth(), bottom - GridRowsBottom(grid->LayoutInfo()));
    QImage image(grid->Widget()->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    grid->Widget()->render(&image, QPoint(), region);
    int x = InCell(1, 0).x();
    EXPECT_EQ(PixelAt(image, x, second.Top + 10), kEven);
    EXPECT_EQ(PixelAt(image, x, BlankRowMiddle(0)), kEven);   // from record 3, not from the row painted last
    EXPECT_EQ(PixelAt(image, x, BlankRowMiddle(1)), kOdd);
}

TEST_F(FDBGridTest, FixedCellsKeepTheBaseColoursAndFireNoColourEvent) {
    std::vector<TColor> offered;
    int fixedCalls = 0;
    grid->OnCalcCellColors = TCalcCellColorsEvent(this, "cc", [&](TObject*, TField* field, TGridDrawState state, bool,
                                                                    TFont*, TBrush* brush) {
        if (state == gdFixed) ++fixedCalls;
        if (field && field->FieldName() == "NAME") {
            offered.push_back(brush->Color());
            if (ds->RecNo() == 3) brush->SetColor(clRed);   // the screen's rule has the last word
        }
    });
    grid->SetTitleColor(clYellow);
    QImage image = grid->Grab();
    EXPECT_EQ(fixedCalls, 0);
    EXPECT_EQ(PixelAt(image, grid->CellRect(1, 0).Right - 3, 10), clYellow);   // title
    EXPECT_EQ(PixelAt(image, 5, grid->CellRect(1, 1).Top + 10), clYellow);     // indicator
    EXPECT_EQ(CellColour(image, 1, 2), clRed);
    EXPECT_EQ(CellColour(image, 1, 1), kEven);
    ASSERT_GE(offered.size(), 3u);
    EXPECT_EQ(offered[0], kFocus);
    EXPECT_EQ(offered[1], kEven);
    EXPECT_EQ(offered[2], kOdd);
}

TEST_F(FDBGridTest, WithoutADataSetOnlyTheBaseCalculationRuns) {
    src->SetDataSet(nullptr);
    int calls = 0;
    grid->OnCalcCellColors = TCalcCellColorsEvent(this, "cc", [&](TObject*, TField*, TGridDrawState, bool, TFont*, TBrush*) { ++calls; });
    TFont font;
    TBrush brush;
    brush.SetColor(clAqua);
    for (TGridDrawState state : {TGridDrawState(0), TGridDrawState(gdFixed), TGridDrawState(gdSelected | gdFocused)})
        grid->DoCalcCellColors(nullptr, state, false, &font, &brush);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(brush.Color(), clAqua);
    src->SetDataSet(ds);
    grid->DoCalcCellColors(nullptr, gdFixed, false, &font, &brush);
    EXPECT_EQ(calls, 3);   // with a data set, fixed cells get nothing, not even the event
}

TEST_F(FDBGridTest, AClickInTheBlankAreaAppendsOnlyWhereAndWhenItMay) {
    enum Where { BlankName, BlankIndicator, BlankPastLastColumn, DataRow };
    struct Case {
        const char* name;
        TwwDBGridOptions options;
        TwwDBGridKeyOptions keys;
        bool readOnlyData;
        Where where;
        bool appends;
    };
    const TwwDBGridOptions editable = DefaultGridOptions;
    const Case cases[] = {
        {"editable with allow-insert", editable, dgAllowInsert, false, BlankName, true},
        {"without allow-insert", editable, 0, false, BlankName, false},
        {"without editing", editable & ~dgEditing, dgAllowInsert, false, BlankName, false},
        {"read-only data set", editable, dgAllowInsert, true, BlankName, false},
        {"left of the first data column", editable, dgAllowInsert, false, BlankIndicator, false},
        {"right of the last column", editable, dgAllowInsert, false, BlankPastLastColumn, false},
        {"on a data row", editable, dgAllowInsert, false, DataRow, false},
    };
    for (const Case& c : cases) {
        grid->SetOptions(c.options);
        grid->SetKeyOptions(c.keys);
        ds->SetReadOnly(c.readOnlyData);
        QApplication::processEvents();
        TRect name = grid->CellRect(1, 0);
        TRect last = grid->CellRect(grid->ColumnCount() - 1, 0);
        int y = c.where == DataRow ? grid->CellRect(1, 1).Top + 5 : BlankRowMiddle(1);
        int x = c.where == BlankIndicator ? 5 : c.where == BlankPastLastColumn ? last.Right + 10 : name.Left + 5;
        ClickAt(grid, x, y);
        EXPECT_EQ(ds->State() == dsInsert, c.appends) << c.name;
        if (c.appends) {
            EXPECT_EQ(ds->InsertPosition(), 4) << c.name;
            EXPECT_EQ(grid->SelectedIndex(), 1) << c.name;
        }
        if (ds->State() == dsInsert) ds->Cancel();
        ds->SetReadOnly(false);
        ds->First();
    }
}

TEST_F(FDBGridTest, ASecondClickOnTheUntouchedNewRecordOnlySelectsAndAnUntouchedInsertGivesWay) {
    int inserts = 0, cancels = 0;
    ds->BeforeInsert = TDataSetNotifyEvent(this, "bi", [&](TDataSet*) { ++inserts; });
    ds->BeforeCancel = TDataSetNotifyEvent(this, "bc", [&](TDataSet*) { ++cancels; });
    grid->SetKeyOptions(dgAllowInsert);
    ClickAt(grid, grid->CellRect(1, 0).Left + 5, BlankRowMiddle(1));
    ASSERT_EQ(ds->State(), dsInsert);
    QApplication::processEvents();
    ClickAt(grid, grid->CellRect(2, 0).Left + 5, BlankRowMiddle(1));
    EXPECT_EQ(ds->State(), dsInsert);
    EXPECT_EQ(inserts, 1);   // no second record, not even one in place of the first
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(grid->DataLink().RowCount(), 4);
    EXPECT_EQ(grid->SelectedIndex(), 2);
    ds->Cancel();
    // An untouched insert in the middle is dropped and the new record goes to the end.
    ds->SetRecNo(2);
    ds->Insert();
    QApplication::processEvents();
    ClickAt(grid, grid->CellRect(1, 0).Left + 5, BlankRowMiddle(1));
    EXPECT_EQ(ds->State(), dsInsert);
    EXPECT_EQ(ds->InsertPosition(), 4);
    EXPECT_EQ(grid->DataLink().RowCount(), 4);
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(inserts, 3);
}

TEST_F(FDBGridTest, CheckCellsShowTheModuleBitmapsAndToggleTheField) {
    grid->ControlType()->Add("FLAG;CheckBox;Y;N");
    TBitmap checked = LoadModuleBitmap("CHECKED"), unchecked = LoadModuleBitmap("UNCHECKED");
    // A pixel where the two pictures differ.
    int bx = -1, by = -1;
    for (int y = 0; y < checked.Height() && bx < 0; ++y)
        for (int x = 0; x < checked.Width() && bx < 0; ++x)
            if (checked.Pixel(x, y) != unchecked.Pixel(x, y)) bx = x, by = y;
    ASSERT_GE(bx, 0);
    TRect cell = grid->CellRect(3, 1);
    int left = cell.Left + (cell.Width() - checked.Width()) / 2 + 2;
    int top = cell.Top + (cell.Height() - checked.Height()) / 2 + 1;
    EXPECT_EQ(PixelAt(grid->Grab(), left + bx, top + by), unchecked.Pixel(bx, by));
    ClickAt(grid, cell.Left + 3, cell.Top + 3);
    EXPECT_EQ(ds->RecNo(), 2);
    EXPECT_EQ(ds->FieldByName("FLAG")->AsString(), "Y");
    EXPECT_EQ(PixelAt(grid->Grab(), left + bx, top + by), checked.Pixel(bx, by));
}

TEST(CurrencyRules, TheExampleCellHasItsColumnsLinesAndDigits) {
    // FixColWidth off, ten columns, two decimals, 1234.5 in a cell of 120 pixels with 1-pixel lines.
    TCurrencyColumns columns = CurrencyColumns(120, 1, 7, 10, false);
    EXPECT_EQ(columns.DigitCount, 10);
    EXPECT_EQ(columns.ColumnWidth, 11);
    EXPECT_EQ(columns.Spare, 1);
    std::vector<TCurrencyLine> lines = CurrencyLines(columns, 1, 2);
    ASSERT_EQ(lines.size(), 9u);
    for (int i = 1; i <= 9; ++i) {
        TCurrencyLineKind expected = i == 8 ? TCurrencyLineKind::Decimal : (i == 2 || i == 5) ? TCurrencyLineKind::Kilobit
                                                                                             : TCurrencyLineKind::Grid;
        EXPECT_EQ(lines[static_cast<size_t>(i - 1)].Kind, expected) << "line after column " << i - 1;
        EXPECT_EQ(lines[static_cast<size_t>(i - 1)].X, 1 + i * 12 - 1);
    }
    TCurrencyDigits digits = CurrencyDigits(1234.5, 10, 2, false, false, true);
    EXPECT_EQ(digits.Text, "1234.50");
    EXPECT_FALSE(digits.Overflow);
    EXPECT_EQ(digits.Columns, (std::vector<std::string>{"", "", "", "", "1", "2", "3", "4", "5", "0"}));
}

TEST(CurrencyRules, OverflowSignAndSymbol) {
    struct Case {
        double value;
        bool symbol, aligned, sign;
        std::vector<std::string> columns;
        int symbolColumn;
        bool overflow;
    };
    const Case cases[] = {
        // Ten columns hold eight integer digits; with a symbol only seven.
        {12345678.5, false, false, true, {"1", "2", "3", "4", "5", "6", "7", "8", "5", "0"}, -1, false},
        {12345678.5, true, false, true, {"", "#", "#", "#", "#", "#", "#", "#", "#", "#"}, 0, true},
        {123456789.5, false, false, true, {"#", "#", "#", "#", "#", "#", "#", "#", "#", "#"}, -1, true},
        // The minus sign takes a column; without the sign the magnitude is shown.
        {-12.5, false, false, true, {"", "", "", "", "", "-", "1", "2", "5", "0"}, -1, false},
        {-12.5, false, false, false, {"", "", "", "", "", "", "1", "2", "5", "0"}, -1, false},
        // The symbol stands before the first digit, or in the first column when aligned.
        {12.5, true, false, true, {"", "", "", "", "", "", "1", "2", "5", "0"}, 5, false},
        {12.5, true, true, true, {"", "", "", "", "", "", "1", "2", "5", "0"}, 0, false},
    };
    for (const Case& c : cases) {
        TCurrencyDigits d = CurrencyDigits(c.value, 10, 2, c.symbol, c.aligned, c.sign);
        EXPECT_EQ(d.Columns, c.columns) << c.value << " symbol " << c.symbol;
        EXPECT_EQ(d.SymbolColumn, c.symbolColumn) << c.value;
        EXPECT_EQ(d.Overflow, c.overflow) << c.value;
    }
}

TEST(CurrencyRules, ACellNarrowerThanOneDigitColumnHasNoColumns) {
    EXPECT_EQ(CurrencyColumns(5, 1, 7, 10, true).DigitCount, 0);   // 5 div (1 + 7 + 1)
    EXPECT_EQ(CurrencyColumns(100, 1, 7, 0, false).DigitCount, 0);
    EXPECT_TRUE(CurrencyLines(CurrencyColumns(5, 1, 7, 10, true), 1, 2).empty());
    EXPECT_EQ(CurrencyColumns(400, 1, 7, 10, true).DigitCount, 18);   // never more than 18
}

TEST_F(FDBGridTest, LedgerSettingsRefuseWhatTheyCannotHold) {
    TCurrencyStyle& style = *grid->CHNCurrencyFields();
    int changes = 0;
    style.OnChange = TNotifyEvent(this, "ch", [&](TObject*) { ++changes; });
    EXPECT_FALSE(style.Enabled());
    EXPECT_EQ(style.CurrencyNames(), ";;");
    struct Case {
        const char* setting;
        std::function<void()> set;
        int digital, decimal, maxLength;
    };
    const Case cases[] = {
        {"DecimalNumber := DigitalNumber", [&] { style.SetDecimalNumber(10); }, 10, 2, 18},
        {"DecimalNumber := -1", [&] { style.SetDecimalNumber(-1); }, 10, 2, 18},
        {"DigitalNumber := 19", [&] { style.SetDigitalNumber(19); }, 10, 2, 18},
        {"DigitalNumber := 0", [&] { style.SetDigitalNumber(0); }, 10, 2, 18},
        {"DigitalNumber := 1 (below the decimals)", [&] { style.SetDigitalNumber(1); }, 10, 2, 18},
        {"MaxLength := 19", [&] { style.SetMaxLength(19); }, 10, 2, 18},
        {"MaxLength := -1", [&] { style.SetMaxLength(-1); }, 10, 2, 18},
        {"DigitalNumber := 18", [&] { style.SetDigitalNumber(18); }, 18, 2, 18},
        {"DecimalNumber := 17", [&] { style.SetDecimalNumber(17); }, 18, 17, 18},
        {"MaxLength := 0", [&] { style.SetMaxLength(0); }, 18, 17, 0},
        {"DecimalNumber := 0", [&] { style.SetDecimalNumber(0); }, 18, 0, 0},
        {"DigitalNumber := 0 without decimals", [&] { style.SetDigitalNumber(0); }, 18, 0, 0},
    };
    for (const Case& c : cases) {
        c.set();
        EXPECT_EQ(style.DigitalNumber(), c.digital) << c.setting;
        EXPECT_EQ(style.DecimalNumber(), c.decimal) << c.setting;
        EXPECT_EQ(style.MaxLength(), c.maxLength) << c.setting;
    }
    EXPECT_EQ(changes, 3);   // the three accepted digit settings; MaxLength fires nothing
    style.SetColor(clYellow);
    style.SetShowNegativeColor(true);   // the value is not negative: no change
    EXPECT_EQ(changes, 3);
    style.SetValue(-1);
    style.SetNegativeColor(clBlue);
    EXPECT_EQ(changes, 5);
    int found = -1;
    style.SetCurrencyNames("AMOUNT=3;PRICE");
    EXPECT_TRUE(style.FindCurrencyName("amount", found));
    EXPECT_EQ(found, 3);
    EXPECT_TRUE(style.FindCurrencyName("PRICE", found));
    EXPECT_EQ(found, 0);   // DecimalNumber
    EXPECT_FALSE(style.FindCurrencyName("NAME", found));
}

TEST_F(FDBGridTest, TheLedgerDisplayDrawsItsLinesInTheCell) {
    TCurrencyStyle& style = *grid->CHNCurrencyFields();
    style.SetCurrencyNames("AMOUNT");
    style.SetFixColWidth(false);
    style.SetEnabled(true);
    grid->SetColumnWidth(2, 120);
    ds->SetRecNo(2);
    QImage image = grid->Grab();
    TRect cell = grid->CellRect(2, 0);   // record 1, 1234.50
    TCurrencyColumns columns = CurrencyColumns(cell.Width(), 1, 0, 10, false);
    std::vector<TCurrencyLine> lines = CurrencyLines(columns, 1, 2);
    int y = cell.Top + 2;   // above the digits
    EXPECT_EQ(PixelAt(image, cell.Left + lines[7].X, y), clRed);      // the decimal point after column 7
    EXPECT_EQ(PixelAt(image, cell.Left + lines[4].X, y), clGreen);    // thousands after column 4
    EXPECT_EQ(PixelAt(image, cell.Left + lines[1].X, y), clGreen);    // and after column 1
    EXPECT_EQ(PixelAt(image, cell.Left + lines[0].X, y), clSilver);
    EXPECT_EQ(PixelAt(image, cell.Left + lines[0].X + 4, y), kOdd);   // the cell's row colour behind
    // Digits are written in columns 4 to 9: something darker than the background stands there.
    bool ink = false;
    for (int x = cell.Left + columns.DigitLefts[4]; x < cell.Left + columns.DigitLefts[5] - 1; ++x)
        for (int yy = cell.Top; yy < cell.Bottom; ++yy)
            if (PixelAt(image, x, yy) != kOdd) ink = true;
    EXPECT_TRUE(ink);
}

TEST_F(FDBGridTest, ANarrowLedgerCellDrawsNoDigitsAndPaintingFiresNoChange) {
    TCurrencyStyle& style = *grid->CHNCurrencyFields();
    style.SetCurrencyNames("AMOUNT");
    style.SetEnabled(true);   // FixColWidth: the digit count follows the cell
    int changes = 0;
    style.OnChange = TNotifyEvent(this, "ch", [&](TObject*) { ++changes; });
    grid->Grab();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(changes, 0);   // drawing sets nothing that asks for another paint
    int zero = QFontMetrics(ToQFont(*style.CurrencyFont())).horizontalAdvance(QLatin1Char('0'));
    EXPECT_EQ(style.DigitalNumber(), 80 / (1 + zero + 1));
    grid->SetColumnWidth(2, 5);   // narrower than one digit column
    grid->Grab();
    EXPECT_GE(style.DigitalNumber(), 1);   // never 0
    style.SetFixColWidth(false);  // the kept count must still divide the cell
    grid->Grab();
}

TEST_F(FDBGridTest, FitGridColumnsAndTheLayoutDocumentReachTheGrid) {
    int before = 0;
    for (int k = 0; k < grid->ColumnCount(); ++k) before += grid->Columns(k).Width();
    FitGridColumns(grid);
    int width = 0;
    for (int c = 0; c <= grid->GridFieldCount(); ++c) width += grid->GridColWidth(c) + 1;
    int client = grid->GridClientWidth();
    int fitted = width + grid->HorzScrollBarHeight() + 2;
    EXPECT_LE(fitted, client);
    EXPECT_GT(fitted, client - grid->ColumnCount());   // widened up to the rounding
    EXPECT_GT(width, before);
    // The columns end at the vertical scroll bar, short of it by the fit's two pixels and the rounding.
    const int blank = grid->ClientWidth() - width;
    EXPECT_GE(blank, 2);
    EXPECT_LT(blank, 2 + grid->ColumnCount());
    auto doc = TMT_Doc::CreateFromText(
        "<MT_User><Components/><gdBody1>"
        "<Field ID=\"NAME\"><DisplayLabel>名称</DisplayLabel><Index>0</Index></Field>"
        "<Field ID=\"FLAG\"><Visible>N</Visible></Field>"
        "</gdBody1></MT_User>");
    doc->ApplyToGrid(grid, "gdBody1");
    EXPECT_EQ(grid->ColumnCount(), 3);
    EXPECT_EQ(grid->Columns(0).Title(), "名称");
}

// A grid on a page not shown yet has no width: the fit waits for the first size, then runs once.
TEST_F(FDBGridTest, TheFitOfAGridWithoutWidthWaitsForItsFirstSize) {
    auto widths = [&] {
        std::vector<int> w;
        for (int k = 0; k < grid->ColumnCount(); ++k) w.push_back(grid->Columns(k).Width());
        return w;
    };
    grid->SetBounds(0, 0, 0, 0);
    const std::vector<int> before = widths();
    const int parentWidth = form->Width();
    grid->FitColumnsWhenSized();
    EXPECT_EQ(widths(), before);
    EXPECT_EQ(form->Width(), parentWidth) << "the parent is not widened for a grid without width";
    grid->SetBounds(0, 0, 400, 240);
    const std::vector<int> fitted = widths();
    EXPECT_GT(fitted[0], before[0]);
    grid->SetBounds(0, 0, 600, 240);
    EXPECT_EQ(widths(), fitted) << "only the first size";
}

TEST_F(FDBGridTest, RegisteredWithTheBaseGridInItsClassChain) {
    const TClassInfo* info = FindClass("TFDBGrid");
    ASSERT_NE(info, nullptr);
    std::vector<std::string> chain = info->ClassNameChain();
    ASSERT_GE(chain.size(), 3u);
    EXPECT_EQ(chain[0], "TFDBGrid");
    EXPECT_EQ(chain[1], "TwwDBGrid");
    TComponent* made = info->CreateComponent(form);
    EXPECT_NE(dynamic_cast<TFDBGrid*>(made), nullptr);
    auto* colors = dynamic_cast<TFDBGridColors*>(GetObjectProp(grid, "GridColors"));
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(GetOrdProp(colors, "EvenRecColor"), kEven);
    SetOrdProp(colors, "OddRecColor", clAqua);
    EXPECT_EQ(grid->GridColors()->OddRecColor(), clAqua);
    EXPECT_TRUE(GetOrdProp(grid, "GrawGridInBlank"));
    auto* ledger = GetObjectProp(grid, "CHNCurrencyFields");
    ASSERT_NE(ledger, nullptr);
    EXPECT_EQ(GetOrdProp(ledger, "DigitalNumber"), 10);
    EXPECT_EQ(GetEnumProp(ledger, "TextLayout"), "tlCenter");
    EXPECT_NE(GetObjectProp(grid, "Selected"), nullptr);
    EXPECT_GT(grid->CHNCurrencyFields()->ENGWidth(), 0);
    EXPECT_GT(grid->CHNCurrencyFields()->CHNWidth(), 0);
}

}  // namespace
