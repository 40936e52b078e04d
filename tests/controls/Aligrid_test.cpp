// The formatted string grid's store: precedence of every property kind (cell, column or fixed column,
// row or fixed row, grid default), check-box texts, cell controls, the on-demand getters and their
// change notices, record moves with lines, and the definition stream: a grid written and read back
// equal, the older properties, and the stream's edge cases. The control: the next-cell, sorting, paste
// and mask-cut rules as tables; line operations and sorting with their records; the clipboard; check and
// masked cells drawn; the edit life cycle of a drop-down and a check cell, Tab and Enter past the last
// cell, leaving the grid, hints, header clicks; the code converter and the layout document. The open
// list: the keys the editor hands it, the search and its pause on an injected clock, eight rows at most,
// dragging into it, Enter and Esc ahead of a dialog's buttons; the ellipsis button; hints over the editor;
// the input-method settings.
#include "controls/Aligrid.h"
#include "core/MT_Doc.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QToolTip>
#include <functional>
#include <gtest/gtest.h>

#include "platform/classes/FormReader.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Clipbrd.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "tests/core/TranslationTestRoot.h"
#include "tests/platform/ui/support/UiTestSupport.h"

namespace {

// The grid's defined properties as definition lines, in the order the grid writes them.
std::string DefinitionOf(const TStringAlignGrid& g) {
    std::string out;
    for (const TFormValue::Property& p : WriteDefinedProperties(&g)) out += "  " + p.name + " = " + FormValueText(p.value) + "\n";
    return out;
}

// Reads a grid definition body into a new grid of 6 x 6 cells.
std::unique_ptr<TStringAlignGrid> ReadGrid(const std::string& body, const std::string& counts = "  ColCount = 6\n  RowCount = 6\n") {
    auto g = std::make_unique<TStringAlignGrid>(nullptr);
    ReadComponentText(g.get(), "object grd: TStringAlignGrid\n" + counts + body + "end\n", "grid.form");
    return g;
}

class AligridTest : public ::testing::Test {
protected:
    void SetUp() override {
        grid.SetColCount(6);
        grid.SetRowCount(6);
    }
    TStringAlignGrid grid{nullptr};
};

// ---- precedence -------------------------------------------------------------------------------------

enum TSource { sCell, sCol, sRow, sFixedCol, sFixedRow, sDefault };

// One property kind: how a record is given a value (the winner's or another one) and how the
// effective value reads, as a number.
struct TKind {
    const char* name;
    bool consultsFixed;  // the first five; selected colours, mask and control skip the fixed lists
    std::function<void(TCellProperties&, bool winner)> set;
    std::function<int(TStringAlignGrid&, int col, int row)> get;
    int winner, defaultValue;
};

std::vector<TKind> Kinds() {
    auto font = [](TColor c) { TMyFont f; f.SetColor(c); return f; };
    auto brush = [](TColor c) { TMyBrush b; b.SetColor(c); return b; };
    return {
        {"Alignment", true, [](TCellProperties& p, bool w) { p.Alignment = w ? TMyAlign::alRight : TMyAlign::alCenter; },
         [](TStringAlignGrid& g, int c, int r) { return static_cast<int>(g.GetAlignCell(c, r)); }, 0, 1},
        {"Wordwrap", true, [](TCellProperties& p, bool w) { p.Wordwrap = w ? ww_wordwrap : ww_ellipsis; },
         [](TStringAlignGrid& g, int c, int r) { return static_cast<int>(g.GetWordwrapCell(c, r)); }, 1, 0},
        {"Editable", true, [](TCellProperties& p, bool w) { p.Editable = w ? 2 : 1; },
         [](TStringAlignGrid& g, int c, int r) { return g.IsEditableCell(c, r) ? 1 : 0; }, 1, 0},
        {"Font", true, [font](TCellProperties& p, bool w) { TMyFont f = font(w ? clRed : clBlue); p.SetFont(&f); },
         [](TStringAlignGrid& g, int c, int r) { return g.EffectiveFont(c, r)->Color(); }, clRed, -1},
        {"Brush", true, [brush](TCellProperties& p, bool w) { TMyBrush b = brush(w ? clRed : clBlue); p.SetBrush(&b); },
         [](TStringAlignGrid& g, int c, int r) { return g.GetColorCell(c, r); }, clRed, -1},
        {"SelectedColor", false, [brush](TCellProperties& p, bool w) { TMyBrush b = brush(w ? clRed : clBlue); p.SetSelectedBrush(&b); },
         [](TStringAlignGrid& g, int c, int r) { return g.GetSelectedColorCell(c, r); }, clRed, clActiveCaption},
        {"SelectedFontColor", false, [font](TCellProperties& p, bool w) { TMyFont f = font(w ? clRed : clBlue); p.SetSelectedFont(&f); },
         [](TStringAlignGrid& g, int c, int r) { return g.GetSelectedFontColorCell(c, r); }, clRed, clWhite},
        {"EditMask", false, [](TCellProperties& p, bool w) { p.EditMask = w ? "W" : "O"; },
         [](TStringAlignGrid& g, int c, int r) { std::string m = g.GetEditMaskCell(c, r); return m.empty() ? 0 : int(m[0]); },
         'W', 0},
        {"Control", false,
         [](TCellProperties& p, bool w) { TControlInfo ci; ci.SetKind(w ? ckCheckBox : ckComboList); p.SetControlInfo(&ci); },
         [](TStringAlignGrid& g, int c, int r) { return static_cast<int>(g.EffectiveControl(c, r)->Kind()); }, ckCheckBox, ckNone},
    };
}

TEST_F(AligridTest, EveryKindResolvesCellThenColumnThenRowThenTheGrid) {
    // Fixed cells are those of column 0 (and row 0); the cell under test is (2, 3), the fixed one (0, 3).
    struct Case {
        const char* name;
        bool fixedCell;
        std::vector<TSource> present;
        bool emptyCellRecord;  // a cell record that exists without this setting
        TSource winner;        // kinds that consult the fixed lists
        TSource plainWinner;   // the selected colours, mask and control
    };
    const std::vector<Case> cases = {
        {"all", false, {sCell, sCol, sRow, sFixedCol, sFixedRow}, false, sCell, sCell},
        {"column over row", false, {sCol, sRow, sFixedCol, sFixedRow}, false, sCol, sCol},
        {"row", false, {sRow, sFixedCol, sFixedRow}, false, sRow, sRow},
        {"fixed lists skip normal cells", false, {sFixedCol, sFixedRow}, false, sDefault, sDefault},
        {"nothing", false, {}, false, sDefault, sDefault},
        {"an empty record does not count", false, {sCol}, true, sCol, sCol},
        {"fixed: cell", true, {sCell, sCol, sRow, sFixedCol, sFixedRow}, false, sCell, sCell},
        {"fixed: fixed column", true, {sCol, sRow, sFixedCol, sFixedRow}, false, sFixedCol, sCol},
        {"fixed: fixed row", true, {sCol, sRow, sFixedRow}, false, sFixedRow, sCol},
        {"fixed: plain lists only", true, {sCol, sRow}, false, sDefault, sCol},
        {"fixed: row only", true, {sRow}, false, sDefault, sRow},
    };
    for (const TKind& kind : Kinds()) {
        for (const Case& c : cases) {
            TStringAlignGrid g(nullptr);
            g.SetColCount(6);
            g.SetRowCount(6);
            g.SetEditable(false);
            g.Font()->SetColor(clGreen);
            g.FixedFont()->SetColor(clYellow);
            g.SetColor(clAqua);
            g.SetFixedColor(clSilver);
            int col = c.fixedCell ? 0 : 2, row = 3;
            TSource winner = kind.consultsFixed ? c.winner : c.plainWinner;
            auto record = [&](TSource s) -> TCellProperties& {
                TCellPropertyStore& st = g.Store();
                switch (s) {
                    case sCell: return *st.GetCell(col, row);
                    case sCol: return *st.Get(TCellPropertyStore::lkCol, col);
                    case sRow: return *st.Get(TCellPropertyStore::lkRow, row);
                    case sFixedCol: return *st.Get(TCellPropertyStore::lkFixedCol, col);
                    default: return *st.Get(TCellPropertyStore::lkFixedRow, row);
                }
            };
            if (c.emptyCellRecord) g.GetCellProperties(col, row);
            for (TSource s : c.present) kind.set(record(s), s == winner);
            int expected = kind.winner;
            if (winner == sDefault) {
                expected = kind.defaultValue;
                if (std::string(kind.name) == "Font") expected = c.fixedCell ? clYellow : clGreen;
                if (std::string(kind.name) == "Brush") expected = c.fixedCell ? clSilver : clAqua;
            }
            EXPECT_EQ(kind.get(g, col, row), expected) << kind.name << ": " << c.name;
        }
    }
}

TEST_F(AligridTest, GridDefaultsOfNotSetAndTheirOwnNotSetValues) {
    EXPECT_EQ(grid.GetAlignCell(2, 2), TMyAlign::alLeft);
    EXPECT_EQ(grid.GetWordwrapCell(2, 2), ww_none);
    EXPECT_TRUE(grid.IsEditableCell(2, 2));
    grid.SetAlignment(TMyAlign::alDefault);   // the grid's own "inherit" reads as left
    grid.SetWordwrap(ww_default);
    EXPECT_EQ(grid.GetAlignCell(2, 2), TMyAlign::alLeft);
    EXPECT_EQ(grid.GetWordwrapCell(2, 2), ww_none);
    grid.SetEditMask("000");
    EXPECT_EQ(grid.GetEditMaskCell(4, 4), "000");
    // Out-of-range indexes find nothing and fall back too.
    EXPECT_EQ(grid.Store().FindCell(-1, 2), nullptr);
    EXPECT_EQ(grid.Store().Find(TCellPropertyStore::lkCol, 999), nullptr);
    EXPECT_EQ(grid.GetSelectedColorCell(99, 99), clActiveCaption);
    // A fixed-colour change recolours the fixed-cell brush.
    grid.SetFixedColor(clRed);
    EXPECT_EQ(grid.GetColorCell(0, 2), clRed);
}

// ---- texts, controls, accessors ------------------------------------------------------------------

TEST_F(AligridTest, CheckBoxCellsReadAsTheirCheckedOrUncheckedText) {
    grid.SetCellControl(2, -1, ckCheckBox, "Y;N", false);   // the control of column 2
    EXPECT_TRUE(grid.IsCheckCell(2, 3));
    EXPECT_FALSE(grid.IsCheckCell(1, 3));
    struct Case { std::string stored, shown; };
    for (const Case& c : std::vector<Case>{{"Y", "Y"}, {"N", "N"}, {"maybe", "N"}, {"", "N"}}) {
        grid.SetCellText(2, 3, c.stored);
        EXPECT_EQ(grid.GetCellText(2, 3), c.shown) << c.stored;
    }
    grid.SetCells(2, 0, "title");   // fixed cells read as stored
    EXPECT_EQ(grid.GetCellText(2, 0), "title");
    // Without a semicolon both texts are empty.
    grid.SetCellControl(3, 3, ckCheckBox, "Y", false);
    EXPECT_EQ(grid.GetControlCell(3, 3)->CheckedText(), "");
    EXPECT_EQ(grid.GetControlCell(3, 3)->UncheckedText(), "");
    // Rows, combo items and nothing at all.
    grid.SetCellControl(-1, 4, ckComboList, "a\r\nb\tvalue\r\nc", true);
    TGridStrings* items = grid.GetComboItemsCell(1, 4);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->Count(), 3);
    EXPECT_EQ(items->Strings(1), "b\tvalue");
    EXPECT_TRUE(items->ListOnly);
    EXPECT_EQ(grid.GetComboItemsCell(1, 3), nullptr);
    grid.SetCellControl(-1, -1, ckCheckBox, "A;B", false);
    EXPECT_EQ(grid.Store().Find(TCellPropertyStore::lkRow, 0), nullptr);
    grid.SetCellControl(4, 4, ckTextOnly, "kept", false);
    EXPECT_EQ(grid.GetControlCell(4, 4)->Text(), "kept");
    grid.ResetControlCell(4, 4);
    EXPECT_EQ(grid.EffectiveControl(4, 4)->Kind(), ckComboList);   // the row's again
}

TEST(ControlInfo, KindChangesClearWhatTheNewKindDoesNotUse) {
    int changes = 0;
    TControlInfo c;
    c.OnChange = TNotifyEvent(&changes, "changes", [&](TObject*) { ++changes; });
    c.SetText("t");   // only kind 4 takes a text
    EXPECT_EQ(c.Text(), "");
    EXPECT_EQ(changes, 0);
    c.SetKind(ckTextOnly);
    c.SetText("t");
    c.SetKind(ckEllipsis);   // the text stays
    EXPECT_EQ(c.Text(), "t");
    c.SetKind(ckCheckBox);
    EXPECT_EQ(c.Text(), "");
    c.SetCheckedText("Y");
    c.SetUncheckedText("N");
    c.SetCheckedText("Y");   // unchanged: no notice
    EXPECT_EQ(changes, 6);
    c.SetKind(ckComboList);
    ASSERT_NE(c.Items(), nullptr);
    EXPECT_EQ(c.CheckedText(), "");
    c.SetKind(9);   // another kind changes nothing else
    EXPECT_NE(c.Items(), nullptr);
    c.SetKind(ckNone);
    EXPECT_EQ(c.Items(), nullptr);
    // Assign copies through the rules; nothing resets.
    TControlInfo src;
    src.SetKind(ckComboList);
    TStringList lines{"x", "y"};
    src.SetItems(&lines);
    src.Items()->ListOnly = true;
    src.Items()->DropDownCount = 3;
    c.Assign(&src);
    EXPECT_EQ(c.Kind(), ckComboList);
    EXPECT_EQ(c.Items()->Count(), 2);
    EXPECT_TRUE(c.Items()->ListOnly);
    EXPECT_EQ(c.Items()->DropDownCount, 3);
    c.Assign(nullptr);
    EXPECT_EQ(c.Kind(), ckNone);
    EXPECT_EQ(c.Items(), nullptr);
    // Items of a plain list: ListOnly and DropDownCount back to their defaults.
    TGridStrings gs;
    gs.ListOnly = true;
    gs.DropDownCount = 2;
    gs.Assign(&lines);
    EXPECT_FALSE(gs.ListOnly);
    EXPECT_EQ(gs.DropDownCount, 8);
    EXPECT_EQ(gs.Count(), 2);
}

TEST_F(AligridTest, OnDemandGettersCreateCopiesThatNotifyTheGrid) {
    grid.Font()->SetColor(clMaroon);
    TMyFont* f = grid.GetFontCell(2, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Color(), clMaroon);                     // a copy of the grid's font
    EXPECT_EQ(grid.GetFontCell(2, 2), f);                // created once
    EXPECT_EQ(grid.GetFontFixedRow(0)->Color(), clMaroon);   // fixed lists too
    EXPECT_EQ(grid.GetBrushCol(1)->Color(), grid.Color());
    EXPECT_EQ(grid.GetControlRow(2)->Kind(), ckNone);
    TNotifyEvent repaint(&grid, &TStringAlignGrid::PropertyChanged);
    EXPECT_TRUE(f->OnChange == repaint);
    EXPECT_TRUE(grid.GetBrushCell(2, 2)->OnChange == repaint);
    EXPECT_TRUE(grid.GetControlCell(2, 2)->OnChange == repaint);
    f->SetColor(clRed);
    EXPECT_EQ(grid.EffectiveFont(2, 2)->Color(), clRed);
    // Resets leave the record in place.
    grid.ResetFontCell(2, 2);
    grid.ResetBrushCell(2, 2);
    grid.ResetControlCell(2, 2);
    ASSERT_NE(grid.Store().FindCell(2, 2), nullptr);
    EXPECT_TRUE(grid.Store().FindCell(2, 2)->IsEmpty());
    grid.SetAlignCell(3, 3, TMyAlign::alCenter);
    grid.SetEditMaskCell(3, 3, "99");
    grid.SetSelectedColorCell(3, 3, clLime);
    grid.SetEditableCell(3, 3, false);
    grid.ResetCell(3, 3);
    EXPECT_TRUE(grid.Store().FindCell(3, 3)->IsEmpty());
    // Hints: the cell's own, else the grid's.
    grid.SetHint("grid hint");
    grid.SetHintCell(1, 1, "cell hint");
    EXPECT_EQ(grid.GetHintCell(1, 1), "cell hint");
    EXPECT_EQ(grid.GetHintCell(1, 2), "grid hint");
    EXPECT_TRUE(grid.Store().HintsPresent);
    EXPECT_THROW(grid.GetFontCell(-1, 0), EInvalidGridOperation);
    EXPECT_EQ(TStringAlignGrid::FormatEditMaskText("99/99;0;_", "1234"), "12/34");
}

TEST_F(AligridTest, RecordsFollowTheirLinesAndTheFixedListsStay) {
    using K = TCellPropertyStore;
    auto align = [&](K::TListKind kind, int i) {
        const TCellProperties* p = grid.Store().Find(kind, i);
        return p ? p->Alignment : TMyAlign::alDefault;
    };
    auto cellAlign = [&](int c, int r) {
        const TCellProperties* p = grid.Store().FindCell(c, r);
        return p ? p->Alignment : TMyAlign::alDefault;
    };
    grid.SetAlignRow(2, TMyAlign::alRight);
    grid.SetAlignFixedRow(2, TMyAlign::alCenter);
    grid.SetAlignCell(1, 2, TMyAlign::alCenter);
    grid.SetHintCell(1, 2, "h");
    grid.Store().InsertRow(1);
    EXPECT_EQ(align(K::lkRow, 3), TMyAlign::alRight);
    EXPECT_EQ(align(K::lkFixedRow, 2), TMyAlign::alCenter);
    EXPECT_EQ(cellAlign(1, 3), TMyAlign::alCenter);
    ASSERT_NE(grid.Store().FindHint(1, 3), nullptr);
    EXPECT_EQ(*grid.Store().FindHint(1, 3), "h");
    grid.Store().RemoveRow(3);
    EXPECT_EQ(grid.Store().Find(TCellPropertyStore::lkRow, 3), nullptr);
    EXPECT_EQ(grid.Store().FindHint(1, 3), nullptr);
    // A platform move of a row takes the records with the texts.
    grid.SetAlignRow(1, TMyAlign::alRight);
    grid.SetCells(2, 1, "one");
    grid.MoveRow(1, 4);
    EXPECT_EQ(align(K::lkRow, 4), TMyAlign::alRight);
    EXPECT_EQ(grid.Cells(2, 4), "one");
    // A deleted row's records go with it: a row that grows into the last place starts empty.
    grid.SetAlignRow(2, TMyAlign::alCenter);
    grid.DeleteRow(2);
    grid.SetRowCount(6);
    EXPECT_EQ(align(K::lkRow, 5), TMyAlign::alDefault);
    EXPECT_EQ(align(K::lkRow, 3), TMyAlign::alRight);   // row 4 moved up
    grid.Store().ExchangeColumns(1, 5);
    grid.SetAlignCol(0, TMyAlign::alRight);
    grid.Store().ExchangeColumns(0, 3);
    EXPECT_EQ(align(K::lkCol, 3), TMyAlign::alRight);
    EXPECT_EQ(grid.Store().Find(TCellPropertyStore::lkCol, 0), nullptr);
}

// ---- the stream -------------------------------------------------------------------------------------

TEST_F(AligridTest, ADefinitionWrittenAndReadBackIsTheSame) {
    grid.SetAlignCell(1, 1, TMyAlign::alRight);
    grid.SetEditableCell(1, 1, false);
    grid.GetFontCell(2, 1)->SetStyle(fsBold | fsItalic);
    grid.GetFontCell(2, 1)->SetName("SimSun");
    grid.GetFontCell(2, 1)->SetPitch(fpFixed);
    grid.GetBrushCell(2, 2)->SetColor(clYellow);
    grid.GetBrushCell(2, 2)->SetStyle(bsClear);
    grid.SetSelectedColorCell(3, 1, clLime);
    grid.GetCellProperties(3, 2)->SetSelectedFont(grid.Font());
    grid.SetEditMaskCell(4, 4, "!99;1;_");
    grid.GetCellProperties(4, 3)->Wordwrap = ww_ellipsis;
    grid.SetCellControl(5, 5, ckComboList, "one\r\ntwo", true);
    grid.SetCellControl(5, 4, ckEllipsis, "x", false);
    grid.SetCellControl(5, 3, ckTextOnly, "text", false);
    grid.SetCellControl(1, -1, ckCheckBox, "Y;N", false);
    grid.SetAlignFixedCol(0, TMyAlign::alCenter);
    grid.SetEditableRow(3, true);
    grid.GetFontFixedRow(0)->SetColor(clNavy);
    grid.GetCellProperties(0, 5);   // an empty record is not written
    grid.SetHintCell(2, 3, "it's a hint");
    grid.SetColWidths(2, 99);
    std::string first = DefinitionOf(grid);
    EXPECT_EQ(first.find("Cells ="), std::string::npos);   // texts only when they were read
    EXPECT_NE(first.find("HintCell = (2 3 'it''s a hint')"), std::string::npos) << first;
    EXPECT_NE(first.find("PropCol = (1 9 2 '' 8 False '' 'Y' 'N' 0)"), std::string::npos) << first;
    EXPECT_LT(first.find("ColWidths"), first.find("HintCell"));   // after the platform grid's own
    std::unique_ptr<TStringAlignGrid> back = ReadGrid(first);
    EXPECT_EQ(DefinitionOf(*back), first);
    EXPECT_EQ(back->GetAlignCell(1, 1), TMyAlign::alRight);
    EXPECT_FALSE(back->IsEditableCell(1, 1));
    EXPECT_EQ(back->EffectiveFont(2, 1)->Style(), fsBold | fsItalic);
    EXPECT_EQ(back->EffectiveBrush(2, 2)->Style(), bsClear);
    EXPECT_EQ(back->GetComboItemsCell(5, 5)->Text(), "one\r\ntwo\r\n");
    EXPECT_TRUE(back->GetComboItemsCell(5, 5)->ListOnly);
    EXPECT_EQ(back->GetControlCell(5, 3)->Text(), "text");
    EXPECT_EQ(back->GetControlCell(5, 4)->Text(), "");   // kind 1 keeps no text of its own in the stream
    EXPECT_EQ(back->GetAlignCell(0, 2), TMyAlign::alCenter);
    EXPECT_EQ(back->GetHintCell(2, 3), "it's a hint");
    EXPECT_EQ(back->ColWidths(2), 99);
    // Read records tell the new grid of their changes.
    EXPECT_TRUE(back->Store().FindCell(2, 1)->Font()->OnChange == TNotifyEvent(back.get(), &TStringAlignGrid::PropertyChanged));
    EXPECT_TRUE(back->Store().FindCell(5, 5)->ControlInfo()->OnChange ==
                TNotifyEvent(back.get(), &TStringAlignGrid::PropertyChanged));
}

TEST_F(AligridTest, CellsAreWrittenOnceTheyWereReadAndFillTheGridWhenLoaded) {
    // The query dialog's grid: four columns, the texts, fixed row 0 centred.
    std::unique_ptr<TStringAlignGrid> g = ReadGrid(
        "  Cells = (0 0 '查询字段' 1 0 '操作符' 2 0 '条件' 3 1 'AND')\n"
        "  PropCell = ()\n  PropCol = ()\n  PropRow = ()\n  PropFixedCol = ()\n"
        "  PropFixedRow = (0 1 2 0)\n");
    EXPECT_EQ(g->Cells(1, 0), "操作符");
    EXPECT_EQ(g->Cells(3, 1), "AND");
    EXPECT_EQ(g->GetAlignCell(2, 0), TMyAlign::alCenter);
    EXPECT_EQ(g->GetAlignCell(2, 1), TMyAlign::alLeft);
    EXPECT_TRUE(g->TextsRead());
    g->SetCellControl(3, -1, ckCheckBox, "AND;OR", false);
    g->SetCells(3, 2, "x");   // a check-box cell writes its read text
    std::string text = DefinitionOf(*g);
    EXPECT_NE(text.find("Cells = (0 0 '查询字段' 1 0 '操作符' 2 0 '条件' 3 1 'AND' 3 2 'OR' 3 3 'OR' 3 4 'OR' 3 5 'OR')"),
              std::string::npos)
        << text;
}

TEST_F(AligridTest, TheStreamsEdgeCases) {
    // A check box alone is written as tag 9 with an empty item part and reads back as the same control.
    grid.SetCellControl(1, 1, ckCheckBox, "Y;N", false);
    std::string text = DefinitionOf(grid);
    EXPECT_NE(text.find("PropCell = (1 1 9 2 '' 8 False '' 'Y' 'N' 0)"), std::string::npos) << text;
    auto back = ReadGrid(text);
    EXPECT_EQ(back->GetControlCell(1, 1)->CheckedText(), "Y");
    EXPECT_EQ(back->GetControlCell(1, 1)->UncheckedText(), "N");
    // A 300-character mask is written as its first 255.
    grid.SetEditMaskCell(2, 2, std::string(300, '9'));
    text = DefinitionOf(grid);
    EXPECT_NE(text.find("2 2 8 '" + std::string(255, '9') + "' 0"), std::string::npos);
    EXPECT_EQ(ReadGrid(text)->GetEditMaskCell(2, 2), std::string(255, '9'));
    // An unknown tag consumes no value; an index above 65535 addresses its value modulo 65536; a
    // record read replaces the one at its place.
    back = ReadGrid("  PropCol = (65539 77 1 2 0 3 3 1 0)\n");
    EXPECT_EQ(back->Store().Find(TCellPropertyStore::lkCol, 3)->Alignment, TMyAlign::alDefault);
    EXPECT_EQ(back->Store().Find(TCellPropertyStore::lkCol, 3)->Editable, 1);
    back = ReadGrid("  PropCol = (3 77 1 2 0)\n");
    EXPECT_EQ(back->Store().Find(TCellPropertyStore::lkCol, 3)->Alignment, TMyAlign::alCenter);
    // Readers take the low byte of a font's style.
    back = ReadGrid("  PropCell = (1 1 6 255 -12 'Arial' 0 257 0)\n");
    EXPECT_EQ(back->Store().FindCell(1, 1)->Font()->Style(), fsBold);
    EXPECT_EQ(back->Store().FindCell(1, 1)->Font()->Color(), 255);
    // A malformed record fails as a read error naming the property.
    EXPECT_THROW(ReadGrid("  PropCell = (1 1 6 'red' 0)\n"), EReadError);
    EXPECT_THROW(ReadGrid("  PropRow = (1 1\n)\n"), EReadError);
}

TEST_F(AligridTest, TheOlderPropertiesAreStillRead) {
    std::unique_ptr<TStringAlignGrid> g = ReadGrid(
        "  AlignCell = {0100020002 03000400}\n"   // (1, 2) centre; the short tail is no entry
        "  AlignCol = {020000}\n"
        "  FixedAlignCol = {000002}\n"
        "  AlignRow = {040002}\n"
        "  FixedAlignRow = {000000}\n"
        "  EditCell = {0300030000}\n"
        "  EditCol = {040000}\n"
        "  EditRow = {010001}\n"
        "  FontCell = (1 1 255 -12 'Arial' 0 1)\n"
        "  FontFixedRow = (0 65280 -11 'Tahoma' 2 2)\n"
        "  BrushCol = (5 65535 1)\n"
        "  ColorCell = (2 2 16711680)\n"
        "  ColorFixedCol = (0 255)\n"
        "  SelectedColorCell = (3 3 255)\n"
        "  SelectedColorCol = (65540 65280)\n"
        "  SelectedColorRow = (5 16711680)\n");
    EXPECT_EQ(g->GetAlignCell(1, 2), TMyAlign::alCenter);
    EXPECT_EQ(g->GetAlignCell(2, 5), TMyAlign::alRight);
    EXPECT_EQ(g->GetAlignCell(0, 3), TMyAlign::alCenter);   // the fixed column's, not column 0's
    EXPECT_EQ(g->GetAlignCell(3, 4), TMyAlign::alCenter);
    EXPECT_EQ(g->GetAlignCell(3, 0), TMyAlign::alRight);    // the fixed row's
    EXPECT_FALSE(g->IsEditableCell(3, 3));
    EXPECT_FALSE(g->IsEditableCell(4, 2));
    EXPECT_TRUE(g->IsEditableCell(2, 1));
    EXPECT_EQ(g->Store().Find(TCellPropertyStore::lkCol, 4)->Editable, 1);
    EXPECT_EQ(g->EffectiveFont(1, 1)->Name(), "Arial");
    EXPECT_EQ(g->EffectiveFont(1, 1)->Style(), fsBold);
    EXPECT_EQ(g->EffectiveFont(3, 0)->Name(), "Tahoma");
    EXPECT_EQ(g->EffectiveFont(3, 0)->Pitch(), fpFixed);
    EXPECT_EQ(g->EffectiveBrush(5, 2)->Style(), bsClear);
    EXPECT_EQ(g->GetColorCell(5, 2), 65535);
    EXPECT_EQ(g->GetColorCell(2, 2), 16711680);
    EXPECT_EQ(g->GetColorCell(0, 2), 255);
    EXPECT_EQ(g->GetSelectedColorCell(3, 3), 255);
    EXPECT_EQ(g->GetSelectedColorCell(4, 1), 65280);        // 65540 is column 4
    EXPECT_EQ(g->GetSelectedColorCell(1, 5), 16711680);
    // What was read is written in today's properties only.
    std::string text = DefinitionOf(*g);
    EXPECT_EQ(text.find("AlignCell"), std::string::npos);
    EXPECT_EQ(DefinitionOf(*ReadGrid(text)), text);
}

TEST(AligridRegistration, TheGridIsPlacedByClassNameWithItsPublishedProperties) {
    const TClassInfo* info = FindClass("TStringAlignGrid");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->InheritsFrom("TStringGrid"));
    std::unique_ptr<TComponent> g(info->CreateComponent(nullptr));
    SetEnumProp(g.get(), "Alignment", "alCenter");
    SetEnumProp(g.get(), "Wordwrap", "ww_wordwrap");
    SetOrdProp(g.get(), "Editable", 0);
    SetOrdProp(g.get(), "SelectedCellColor", clRed);
    SetStrProp(g.get(), "EditMask", "000");
    auto* grid = static_cast<TStringAlignGrid*>(g.get());
    EXPECT_EQ(grid->Alignment(), TMyAlign::alCenter);
    EXPECT_EQ(grid->Wordwrap(), ww_wordwrap);
    EXPECT_FALSE(grid->Editable());
    EXPECT_EQ(grid->SelectedCellColor(), clRed);
    EXPECT_EQ(grid->EditMask(), "000");
    EXPECT_EQ(GetEnumProp(g.get(), "Alignment"), "alCenter");
    for (const char* p : {"HintCell", "Cells", "PropCell", "PropFixedRow", "AlignCell", "SelectedColorRow", "BrushFixedCol"})
        EXPECT_NE(info->FindDefinedProperty(p), nullptr) << p;
}

// ---- the grid's rules ------------------------------------------------------------------------------

TEST(AligridRules, NextCellStepsWrapsAndEndsByDirection) {
    const TGridShape g{5, 4, 1, 1};   // cells 1..4 x 1..3
    struct Case {
        TGridCoord from;
        T_nextcell dir;
        T_lastcell last;
        TGridCoord to;
        TNextCellInsert insert;
        bool exit;
    };
    const Case cases[] = {
        {{2, 1}, nc_rightdown, lc_stop, {3, 1}, niNone, false},
        {{4, 1}, nc_rightdown, lc_stop, {1, 2}, niNone, false},
        {{4, 3}, nc_rightdown, lc_stop, {-1, -1}, niNone, false},
        {{4, 3}, nc_rightdown, lc_first, {1, 1}, niNone, false},
        {{4, 3}, nc_rightdown, lc_newcolrow, {1, 4}, niAppendRow, false},
        {{4, 3}, nc_rightdown, lc_exit, {-1, -1}, niNone, true},
        {{2, 3}, nc_downright, lc_stop, {3, 1}, niNone, false},
        {{4, 3}, nc_downright, lc_newcolrow, {5, 1}, niAppendCol, false},
        {{1, 2}, nc_leftdown, lc_stop, {4, 3}, niNone, false},
        {{1, 3}, nc_leftdown, lc_first, {4, 1}, niNone, false},
        {{1, 3}, nc_downleft, lc_newcolrow, {1, 1}, niInsertCol, false},
        {{1, 1}, nc_leftup, lc_first, {4, 3}, niNone, false},
        {{1, 1}, nc_leftup, lc_newcolrow, {4, 1}, niInsertRow, false},
        {{1, 1}, nc_upleft, lc_newcolrow, {1, 3}, niInsertCol, false},
        {{4, 1}, nc_rightup, lc_newcolrow, {1, 1}, niInsertRow, false},
        {{4, 1}, nc_upright, lc_first, {1, 3}, niNone, false},
        {{4, 1}, nc_upright, lc_newcolrow, {5, 3}, niAppendCol, false},
        {{3, 1}, nc_upright, lc_stop, {4, 3}, niNone, false},
    };
    for (const Case& c : cases) {
        TNextCellResult r = NextCell(c.from, c.dir, c.last, g);
        EXPECT_EQ(r.Cell, c.to) << c.from.X << "," << c.from.Y << " dir " << int(c.dir) << " last " << int(c.last);
        EXPECT_EQ(r.Insert, c.insert) << int(c.dir);
        EXPECT_EQ(r.ExitForm, c.exit);
    }
    for (int d = 0; d < 8; ++d) EXPECT_EQ(OppositeNextCell(OppositeNextCell(static_cast<T_nextcell>(d))), d);
    EXPECT_EQ(OppositeNextCell(nc_downleft), nc_upright);
}

TEST(AligridRules, NumbersCompareByValueWhateverTheirLength) {
    struct Case {
        const char *a, *b;
        int sign;
    };
    const Case cases[] = {{"9", "10", -1}, {"-3", "2", -1}, {"-10", "-9", -1}, {"1.50", "1.5", 0}, {"007", "7", 0},
                          {"123456789012345678901234567890", "123456789012345678901234567891", -1},
                          {"99999999999999999999", "100000000000000000000", -1}, {"0.25", ".3", -1}, {"-0", "0", 0}};
    for (const Case& c : cases) {
        int r = CompareNumberTexts(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    EXPECT_TRUE(IsNumberText(" 12.5 "));
    EXPECT_FALSE(IsNumberText("12a"));
    EXPECT_FALSE(IsNumberText("-"));
    EXPECT_FALSE(IsNumberText(""));
}

TEST(AligridRules, SortOrderIsStable) {
    // Keys by line; equal keys keep their order either way round.
    const std::vector<std::string> keys = {"b", "a", "b", "a", "c", "a"};
    auto cmp = [&](int x, int y) { return CompareCellTexts(keys[static_cast<size_t>(x)], keys[static_cast<size_t>(y)], false); };
    EXPECT_EQ(StableSortOrder(0, 5, true, cmp), (std::vector<int>{1, 3, 5, 0, 2, 4}));
    EXPECT_EQ(StableSortOrder(0, 5, false, cmp), (std::vector<int>{4, 0, 2, 1, 3, 5}));
    EXPECT_EQ(StableSortOrder(2, 4, true, cmp), (std::vector<int>{3, 2, 4}));
    EXPECT_TRUE(StableSortOrder(3, 2, true, cmp).empty());
}

TEST(AligridRules, PasteSplitsLinesAndTabsWithinTheRange) {
    auto texts = [](const std::vector<TPasteCell>& cells) {
        std::string out;
        for (const TPasteCell& c : cells) out += IntToStr(c.Col) + "," + IntToStr(c.Row) + "=" + c.Text + ";";
        return out;
    };
    // Copied text ends each cell with a tab: no extra empty cell.
    EXPECT_EQ(texts(PasteCells("a\tb\t\r\nc\td\t\r\n", 1, 2, 2, 3)), "1,2=a;2,2=b;1,3=c;2,3=d;");
    // A selection of one row or column bounds nothing in that direction.
    EXPECT_EQ(texts(PasteCells("a\tb\t\r\nc\td\t\r\n", 1, 2, 1, 2)), "1,2=a;2,2=b;1,3=c;2,3=d;");
    // A bounded selection takes only what fits.
    EXPECT_EQ(texts(PasteCells("a\tb\tc\r\nd\te\tf\r\ng\r\n", 1, 1, 2, 2)), "1,1=a;2,1=b;1,2=d;2,2=e;");
    // An empty field between tabs empties its cell; negative starts become 0.
    EXPECT_EQ(texts(PasteCells("x\t\ty", -1, -1, -1, -1)), "0,0=x;1,0=;2,0=y;");
    EXPECT_EQ(NormalizeCopyRange({2, 3, -1, 1}, 6, 5), (TGridRect{2, 3, 5, 4}));
    EXPECT_EQ(NormalizeCopyRange({-1, -2, 2, 2}, 6, 5), (TGridRect{0, 0, 2, 2}));
}

TEST(AligridRules, IncrementalSearchExtendsWithinThePauseAndStartsOverAfterIt) {
    TStringList items;
    items.SetText("Apple\tA1\r\nApricot\r\nbanana\r\nBlueberry\r\ncherry");
    std::string search;
    int64_t tick = 0;
    struct TStep {
        TKeyChar key;
        int64_t now;
        int found;
        const char* search;
    };
    const TStep steps[] = {
        {'a', 10000, 0, "a"},          // letter case ignored
        {'p', 11000, 0, "ap"},
        {'r', 13000, 1, "apr"},        // 2,000 ms after the last key: still one search
        {'b', 15001, 2, "b"},          // more than 2,000 ms: a new search
        {'l', 15100, 3, "bl"},
        {'x', 15200, -1, "x"},         // no item with "blx" nor "x"
        {'c', 15300, 4, "c"},          // "xc" fails, the character alone matches
        {8, 15400, -1, ""},            // Backspace only shortens the search
        {'\t', 15500, -1, ""},        // no character
        {'t', 15600, -1, "t"},         // "t" matches nothing; "A1" after the tab is not searched
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(std::string(1, static_cast<char>(step.key)) + " at " + std::to_string(step.now));
        EXPECT_EQ(IncrementalSearch(items, step.key, search, tick, step.now), step.found);
        EXPECT_EQ(search, step.search);
    }
    // At most 32 characters are kept.
    items.Add(std::string(32, 'c') + "d");
    search = std::string(32, 'c');
    tick = 20000;
    EXPECT_EQ(IncrementalSearch(items, 'd', search, tick, 20001), 5);
    EXPECT_EQ(search, std::string(32, 'c'));
}

TEST(AligridRules, AMaskCutAtItsLimitKeepsWholeDoubleByteCharacters) {
    int saved = SystemCodePage();
    SetSystemCodePage(936);
    // 200 bytes of digits and 40 characters of two bytes each: 27 of them fit in 255 bytes.
    std::string han;
    for (int i = 0; i < 40; ++i) han += "\xE4\xB8\xAD";   // one character, 2 bytes in 936
    std::string cut = CutEditMask(std::string(200, '9') + han);
    EXPECT_EQ(ByteLengthInCodePage(cut, 936), 254);
    EXPECT_EQ(cut, std::string(200, '9') + han.substr(0, 27 * 3));
    // 201 digits: exactly 255 bytes with 27 characters.
    EXPECT_EQ(ByteLengthInCodePage(CutEditMask(std::string(201, '9') + han), 936), 255);
    EXPECT_EQ(CutEditMask("00/00"), "00/00");
    SetSystemCodePage(saved);
}

// ---- lines, sorting, clipboard -----------------------------------------------------------------

class AligridLinesTest : public AligridTest {
protected:
    void Fill() {
        for (int c = 0; c < 6; ++c)
            for (int r = 0; r < 6; ++r) grid.SetCells(c, r, IntToStr(c) + IntToStr(r));
    }
    std::string Column(int c) {
        std::string out;
        for (int r = 0; r < grid.RowCount(); ++r) out += grid.Cells(c, r) + (r + 1 < grid.RowCount() ? " " : "");
        return out;
    }
};

TEST_F(AligridLinesTest, RowAndColumnOperationsMoveTextsAndRecords) {
    Fill();
    grid.SetAlignRow(3, TMyAlign::alRight);
    grid.SetAlignFixedRow(3, TMyAlign::alCenter);
    grid.SetHintCell(1, 3, "hint");
    grid.InsertRow(3);
    EXPECT_EQ(grid.RowCount(), 7);
    EXPECT_EQ(Column(1), "10 11 12  13 14 15");
    EXPECT_EQ(grid.GetAlignCell(1, 4), TMyAlign::alRight);      // the row's record moved down
    EXPECT_EQ(grid.GetHintCell(1, 4), "hint");
    EXPECT_NE(grid.Store().Find(TCellPropertyStore::lkFixedRow, 3), nullptr);  // fixed lists stay
    grid.InsertRow(0);                                            // below the fixed rows: at 1
    EXPECT_EQ(Column(1), "10  11 12  13 14 15");
    grid.RemoveRow(1);
    grid.RemoveRow(3);
    EXPECT_EQ(Column(1), "10 11 12 13 14 15");
    EXPECT_EQ(grid.GetAlignCell(1, 3), TMyAlign::alRight);
    grid.RemoveRow(0);                                            // fixed: nothing
    grid.RemoveRow(6);                                            // past the end: nothing
    EXPECT_EQ(grid.RowCount(), 6);
    grid.ExchangeRows(1, 3);
    EXPECT_EQ(Column(2), "20 23 22 21 24 25");
    EXPECT_EQ(grid.GetAlignCell(2, 1), TMyAlign::alRight);
    EXPECT_EQ(grid.GetHintCell(1, 1), "hint");
    grid.InsertColumn(2);
    EXPECT_EQ(grid.Cells(3, 0), "20");
    EXPECT_EQ(grid.Cells(2, 0), "");
    grid.ExchangeColumns(1, 3);
    EXPECT_EQ(grid.Cells(1, 0), "20");
    EXPECT_EQ(grid.Cells(3, 0), "10");
    EXPECT_EQ(grid.GetHintCell(3, 1), "hint");
    EXPECT_THROW(grid.ExchangeRows(1, 9), EInvalidGridOperation);
}

TEST_F(AligridLinesTest, RemovingTheOnlyRowEmptiesIt) {
    grid.SetRowCount(2);
    grid.SetCells(1, 1, "x");
    grid.SetAlignCell(1, 1, TMyAlign::alRight);
    grid.RemoveRow(1);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Cells(1, 1), "");
    EXPECT_EQ(grid.GetAlignCell(1, 1), TMyAlign::alLeft);
}

TEST_F(AligridLinesTest, SortingIsStableNumericForNumbersAndCarriesTheRecords) {
    struct Case {
        std::vector<std::string> keys;
        bool ascending;
        std::string sorted;   // column 1 after sorting rows 1..5 on column 1
        std::string tags;     // column 2: which original row each came from
    };
    const Case cases[] = {
        {{"10", "9", "100", "9", "-1"}, true, "-1 9 9 10 100", "5 2 4 1 3"},
        {{"10", "9", "100", "9", "-1"}, false, "100 10 9 9 -1", "3 1 2 4 5"},
        {{"123456789012345678901", "99", "", "123456789012345678900", "5"}, true,
         " 5 99 123456789012345678900 123456789012345678901", "3 5 2 4 1"},
        {{"b", "B", "a", "b", "10"}, true, "10 B a b b", "5 2 3 1 4"},   // text: character codes
    };
    for (const Case& c : cases) {
        for (int r = 1; r <= 5; ++r) {
            grid.SetCells(1, r, c.keys[static_cast<size_t>(r - 1)]);
            grid.SetCells(2, r, IntToStr(r));
            grid.ResetAlignCell(2, r);
        }
        grid.SetAlignCell(2, 3, TMyAlign::alRight);   // follows the row of "3"
        grid.Sort(1, 1, 5, true, c.ascending);
        std::string sorted, tags;
        for (int r = 1; r <= 5; ++r) {
            sorted += grid.Cells(1, r) + (r < 5 ? " " : "");
            tags += grid.Cells(2, r) + (r < 5 ? " " : "");
            EXPECT_EQ(grid.GetAlignCell(2, r) == TMyAlign::alRight, grid.Cells(2, r) == "3");
        }
        EXPECT_EQ(sorted, c.sorted);
        EXPECT_EQ(tags, c.tags);
    }
    // A handler of its own decides: reverse order of column 2.
    grid.OnCompareCol = TCompareFunction(this, "cmp", [&](TObject*, int, int a, int b) -> t_relation {
        return CompareCellTexts(grid.Cells(2, b), grid.Cells(2, a), false);
    });
    grid.Sort(1, 1, 5, true, true);
    EXPECT_EQ(grid.Cells(2, 1), "5");
    // Columns sort on a row.
    for (int c = 1; c <= 4; ++c) grid.SetCells(c, 1, IntToStr(5 - c));
    grid.Sort(1, 1, 4, false, true);
    EXPECT_EQ(grid.Cells(1, 1) + grid.Cells(4, 1), "14");
}

TEST_F(AligridLinesTest, CopyAndPasteGoThroughTheClipboardAsTabbedLines) {
    Fill();
    grid.SetSelection({1, 1, 2, 2});
    grid.CopyToClipboard();
    EXPECT_EQ(Clipboard()->AsText(), "11\t21\t\r\n12\t22\t\r\n");
    grid.CutToClipboard();
    EXPECT_EQ(grid.Cells(1, 1) + grid.Cells(2, 2), "");
    grid.PasteFromClipboard();
    EXPECT_EQ(grid.Cells(1, 1) + grid.Cells(2, 1) + grid.Cells(1, 2) + grid.Cells(2, 2), "11211222");
    // A tab-separated block into a 2 x 2 selection fills only the selection.
    Clipboard()->SetAsText("a\tb\tc\r\nd\te\tf\r\ng\th\ti\r\n");
    grid.SetSelection({3, 3, 4, 4});
    grid.PasteFromClipboard();
    EXPECT_EQ(grid.Cells(3, 3) + grid.Cells(4, 3) + grid.Cells(3, 4) + grid.Cells(4, 4), "abde");
    EXPECT_EQ(grid.Cells(5, 3), "53");
    EXPECT_EQ(grid.Cells(3, 5), "35");
    // Three lines from the last row on: two rows added.
    Clipboard()->SetAsText("x\r\ny\r\nz\r\n");
    grid.SetSelection({1, 5, 1, 5});
    grid.PasteFromClipboard();
    EXPECT_EQ(grid.RowCount(), 8);
    EXPECT_EQ(Column(1), "10 11 12 13 14 x y z");
}

// ---- drawing -------------------------------------------------------------------------------------

class AligridWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        form->SetBounds(0, 0, 500, 300);
        grid->SetParent(form);
        grid->SetName("sg1");
        grid->SetBounds(0, 0, 420, 200);
        grid->SetColCount(4);
        grid->SetRowCount(4);
        grid->SetDefaultRowHeight(20);
        grid->SetDefaultColWidth(100);
        form->Show();
        grid->SetFocus();
        QApplication::processEvents();
    }
    void TearDown() override { delete form; }
    void Settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    void Record() {
        grid->OnBeforeEdit = TCellEvent(this, "b", [&](TObject*, int c, int r) { log.push_back("before " + Cell(c, r)); });
        grid->OnAfterEdit = TCellEvent(this, "a", [&](TObject*, int c, int r) { log.push_back("after " + Cell(c, r)); });
        grid->OnCancelEdit = TCellEvent(this, "x", [&](TObject*, int c, int r) { log.push_back("cancel " + Cell(c, r)); });
        grid->OnValidateEdit = TCellEventBool(this, "v", [&](TObject*, int c, int r, bool& ok) {
            log.push_back("validate " + Cell(c, r));
            ok = refuse-- <= 0;
        });
        grid->OnComboBoxClick = TNotifyEvent(this, "cb", [&](TObject*) { log.push_back("combo " + grid->Cells(grid->Col(), grid->Row())); });
    }
    std::string Cell(int c, int r) { return IntToStr(c) + "," + IntToStr(r) + "=" + grid->Cells(c, r); }
    TColor PixelAt(const QImage& image, int x, int y) { QRgb p = image.pixel(x, y); return RGB(qRed(p), qGreen(p), qBlue(p)); }

    TForm* form = new TForm(nullptr);
    TStringAlignGrid* grid = new TStringAlignGrid(form);
    std::vector<std::string> log;
    int refuse = 0;
};

// The grid's focus rectangle, as its paint asks for it.
class TFocusProbe : public TStringAlignGrid {
public:
    using TStringAlignGrid::TStringAlignGrid;
    using TStringAlignGrid::FocusRect;
};

TEST(AligridFocus, AButtonCellIsFramedLessItsStripAndACheckCellNotAtAll) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 200);
    auto* grid = new TFocusProbe(&form);
    grid->SetParent(&form);
    grid->SetBounds(0, 0, 380, 180);
    grid->SetOptions(grid->Options() | goEditing);
    grid->SetDrawSelection(false);   // on by default; with it the whole cell is framed
    grid->SetCellControl(1, 1, ckEllipsis, "", false);
    grid->SetCellControl(2, 1, ckCheckBox, "Y;N", false);
    form.Show();
    grid->SetFocus();
    QApplication::processEvents();
    ASSERT_EQ(form.ActiveControl(), grid);
    const TRect cell{10, 10, 110, 30};
    TRect focus;
    ASSERT_TRUE(grid->FocusRect(1, 1, cell, focus));
    EXPECT_EQ(focus.Right, 110 - 16);
    EXPECT_FALSE(grid->FocusRect(2, 1, cell, focus));
    ASSERT_TRUE(grid->FocusRect(3, 1, cell, focus));
    EXPECT_EQ(focus.Right, 110);
    // Only while the grid is the active control, without editing no button strip, and DrawSelection off.
    grid->SetOptions(grid->Options() & ~goEditing);
    ASSERT_TRUE(grid->FocusRect(1, 1, cell, focus));
    EXPECT_EQ(focus.Right, 110);
    grid->SetOptions(grid->Options() | goEditing);
    grid->SetDrawSelection(true);
    EXPECT_TRUE(grid->FocusRect(2, 1, cell, focus));
    grid->SetDrawSelection(false);
    auto* other = new TEdit(&form);
    other->SetParent(&form);
    other->SetFocus();
    QApplication::processEvents();
    EXPECT_TRUE(grid->FocusRect(2, 1, cell, focus));
}

TEST_F(AligridWidgetTest, CheckCellsShowTheirPictureAndMaskedCellsTheirFormattedText) {
    grid->SetCellControl(1, -1, ckCheckBox, "Y;N", false);
    grid->SetCells(1, 1, "Y");
    grid->SetCells(1, 2, "N");
    grid->SetCol(2);
    grid->SetRow(3);
    QImage image = grid->Grab();
    auto darkIn = [&](int col, int row) {
        TRect r = grid->CellRect(col, row);
        int dark = 0;
        // Inside the grid lines.
        for (int y = r.Top + 2; y < r.Bottom - 2; ++y)
            for (int x = r.Left + 2; x < r.Right - 2; ++x) dark += qGray(image.pixel(x, y)) < 60;
        return dark;
    };
    EXPECT_GT(darkIn(1, 1), darkIn(1, 2) + 5);   // the check mark
    EXPECT_EQ(darkIn(1, 2), 0);   // the empty box is grey
    EXPECT_EQ(grid->GetCellText(1, 2), "N");
    // Mask formatting; a text that formats like an empty one shows nothing.
    grid->SetEditMaskCell(2, 1, "00/00;0;_");
    grid->SetCells(2, 1, "1231");
    EXPECT_EQ(TStringAlignGrid::FormatEditMaskText("00/00;0;_", "1231"), "12/31");
    grid->SetCells(2, 2, "");
    grid->SetEditMaskCell(2, 2, "00/00;0;_");
    image = grid->Grab();
    EXPECT_GT(darkIn(2, 1), 10);
    EXPECT_EQ(darkIn(2, 2), 0);
}

// ---- the edit life cycle ----------------------------------------------------------------------------

TEST_F(AligridWidgetTest, ADropDownEditRunsTheLifeCycleInOrder) {
    grid->AutoEditNextCell = true;
    grid->SetCellControl(1, -1, ckComboList, "AND\tand\r\nOR\tor\r\nNOT", true);
    grid->SetCells(1, 1, "AND");
    Record();
    grid->SetOptions(grid->Options() | goEditing | goAlwaysShowEditor | goTabs);
    Settle();
    auto* editor = grid->Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->ButtonStyle, 2);
    EXPECT_EQ(editor->Text(), "AND");
    // Alt+Down opens the list on the cell's item, Down moves, Enter stores it.
    PressKey(editor, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(editor->Dropped());
    EXPECT_EQ(editor->ActiveList()->Items()->Count(), 3);
    EXPECT_EQ(editor->ActiveList()->Items()->Strings(1), "OR");   // the first part of the item
    EXPECT_EQ(editor->ActiveList()->ItemIndex(), 0);
    EXPECT_EQ(editor->ActiveList()->Height(), 3 * editor->ActiveList()->ItemHeight() + 4);
    PressKey(editor, Qt::Key_Down);
    PressKey(editor, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_FALSE(editor->Dropped());
    EXPECT_EQ(grid->Cells(1, 1), "OR");
    // Typing searches the list only; Delete does nothing.
    PressKey(editor, Qt::Key_N, Qt::NoModifier, "n");
    EXPECT_EQ(grid->Cells(1, 1), "NOT");
    PressKey(editor, Qt::Key_Delete);
    EXPECT_EQ(grid->Cells(1, 1), "NOT");
    // Enter ends the edit (refused once: editing restarts in the cell), then moves on.
    refuse = 1;
    PressKey(editor, Qt::Key_Return, Qt::NoModifier, "\r");
    Settle();
    EXPECT_EQ(grid->Col(), 1);
    PressKey(grid->Editor(), Qt::Key_Return, Qt::NoModifier, "\r");
    Settle();
    EXPECT_EQ(grid->Col(), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"before 1,1=AND", "combo OR", "combo NOT", "validate 1,1=NOT",
                                             "before 1,1=NOT", "validate 1,1=NOT", "after 1,1=NOT", "before 2,1="}));
}

// The open list keeps the focus on the editor and takes its keys: moves, the search, Enter and Esc.
TEST_F(AligridWidgetTest, TheOpenListTakesTheEditorsKeysAndShowsAtMostEightRows) {
    std::string items;
    for (int i = 0; i < 20; ++i) items += std::string(i < 10 ? "b" : "c") + std::to_string(100 + i) + "\r\n";
    grid->SetCellControl(1, 1, ckComboList, items, false);
    grid->SetCellControl(2, 1, ckComboList, "one\r\ntwo\r\nthree", false);
    grid->AutoEditNextCell = true;
    Record();
    grid->SetOptions(grid->Options() | goEditing | goAlwaysShowEditor);
    Settle();
    auto* editor = grid->Editor();
    ASSERT_NE(editor, nullptr);
    int64_t now = 50000;
    editor->TickSource = [&now] { return now; };
    PressKey(editor, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(editor->Dropped());
    TPopupListbox* list = editor->ActiveList();
    EXPECT_EQ(list->Height(), 8 * list->ItemHeight() + 4);
    EXPECT_EQ(list->VisibleRows(), 8);
    EXPECT_EQ(QApplication::focusWidget(), editor->Widget());
    EXPECT_FALSE(list->List()->hasFocus());
    struct TMove {
        int key;
        int index;
    };
    const TMove moves[] = {{Qt::Key_Down, 1}, {Qt::Key_PageDown, 8}, {Qt::Key_PageDown, 15}, {Qt::Key_Up, 14},
                           {Qt::Key_End, 19}, {Qt::Key_PageUp, 12}, {Qt::Key_Home, 0},     {Qt::Key_Up, 0}};
    for (const TMove& m : moves) {
        PressKey(editor, m.key);
        EXPECT_EQ(list->ItemIndex(), m.index) << m.key;
    }
    EXPECT_EQ(grid->Row(), 1);   // the grid never saw them
    PressKey(editor, Qt::Key_End);
    EXPECT_GT(list->List()->verticalScrollBar()->value(), 0);   // the rows beyond eight scroll
    // Typed characters search the list, not the cell; a pause of more than 2,000 ms starts over.
    PressKey(editor, Qt::Key_C, Qt::NoModifier, "c");
    EXPECT_EQ(list->ItemIndex(), 10);
    now += 2000;
    PressKey(editor, Qt::Key_1, Qt::NoModifier, "1");
    EXPECT_EQ(list->SearchText, "c1");
    PressKey(editor, Qt::Key_1, Qt::NoModifier, "1");
    PressKey(editor, Qt::Key_5, Qt::NoModifier, "5");
    EXPECT_EQ(list->ItemIndex(), 15);
    now += 2001;
    PressKey(editor, Qt::Key_B, Qt::NoModifier, "b");
    EXPECT_EQ(list->SearchText, "b");
    EXPECT_EQ(list->ItemIndex(), 0);
    EXPECT_EQ(grid->Cells(1, 1), "");
    // Enter takes the item and closes the list; it does not end the edit as well.
    PressKey(editor, Qt::Key_Down);
    PressKey(editor, Qt::Key_Return, Qt::NoModifier, "\r");
    Settle();
    EXPECT_FALSE(editor->Dropped());
    EXPECT_EQ(grid->Cells(1, 1), "b101");
    EXPECT_EQ(grid->Col(), 1);
    // Esc closes without taking the item, and does not cancel the edit.
    PressKey(editor, Qt::Key_Down, Qt::AltModifier);
    PressKey(editor, Qt::Key_End);
    PressKey(editor, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
    Settle();
    EXPECT_FALSE(editor->Dropped());
    EXPECT_EQ(grid->Cells(1, 1), "b101");
    // Three items show three rows.
    grid->SetCol(2);
    Settle();
    PressKey(grid->Editor(), Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(grid->Editor()->Dropped());
    EXPECT_EQ(grid->Editor()->ActiveList()->Height(), 3 * grid->Editor()->ActiveList()->ItemHeight() + 4);
    // The next cell's edit starts at once; the one left ends on the posted message.
    EXPECT_EQ(log, (std::vector<std::string>{"before 1,1=", "combo b101", "before 2,1=", "validate 1,1=b101", "after 1,1=b101"}));
}

// On a dialog, Enter and Esc close the open list before the default and cancel buttons see them.
TEST_F(AligridWidgetTest, TheOpenListTakesEnterAndEscBeforeTheDialogsButtons) {
    std::vector<std::string> clicks;
    auto* ok = new TButton(form);
    ok->SetParent(form);
    ok->SetBounds(430, 10, 60, 24);
    ok->SetDefault(true);
    ok->OnClick = TNotifyEvent(this, "ok", [&](TObject*) { clicks.push_back("ok"); });
    auto* cancel = new TButton(form);
    cancel->SetParent(form);
    cancel->SetBounds(430, 40, 60, 24);
    cancel->SetCancel(true);
    cancel->OnClick = TNotifyEvent(this, "cancel", [&](TObject*) { clicks.push_back("cancel"); });
    grid->SetCellControl(1, 1, ckComboList, "one\r\ntwo", false);
    grid->SetOptions(grid->Options() | goEditing | goAlwaysShowEditor);
    grid->SetFocus();
    Settle();
    auto* editor = grid->Editor();
    ASSERT_NE(editor, nullptr);
    PressKey(editor, Qt::Key_Down, Qt::AltModifier);
    PressKey(editor, Qt::Key_Down);
    PressKey(editor, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(grid->Cells(1, 1), "two");
    PressKey(editor, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(editor->Dropped());
    PressKey(editor, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
    EXPECT_FALSE(editor->Dropped());
    EXPECT_TRUE(clicks.empty());
    // With the list closed they are the dialog's again.
    PressKey(editor, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(clicks, (std::vector<std::string>{"ok"}));
}

// A list-only cell searches without the list as well; the pause counts on the editor's clock.
TEST_F(AligridWidgetTest, AListOnlyCellSearchesItsItemsWithThePause) {
    grid->SetCellControl(1, 1, ckComboList, "alpha\r\nalbum\r\nbeta", true);
    grid->SetOptions(grid->Options() | goEditing | goAlwaysShowEditor);
    Settle();
    auto* editor = grid->Editor();
    ASSERT_NE(editor, nullptr);
    int64_t now = 1000;
    editor->TickSource = [&now] { return now; };
    PressKey(editor, Qt::Key_A, Qt::NoModifier, "a");
    now += 1999;
    PressKey(editor, Qt::Key_L, Qt::NoModifier, "l");
    now += 1999;
    PressKey(editor, Qt::Key_B, Qt::NoModifier, "b");
    EXPECT_EQ(grid->Cells(1, 1), "album");
    now += 2001;
    PressKey(editor, Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_EQ(editor->SearchText, "a");
    EXPECT_EQ(grid->Cells(1, 1), "alpha");
    PressKey(editor, Qt::Key_B, Qt::NoModifier, "b");   // "ab" fails, "b" alone finds beta
    EXPECT_EQ(grid->Cells(1, 1), "beta");
}

// The ellipsis button: Alt+Enter and a click on it fire OnEditButtonClick, and neither ends the edit.
TEST_F(AligridWidgetTest, TheEllipsisButtonFiresOnAltEnterAndOnAClick) {
    grid->SetCellControl(1, 1, ckEllipsis, "", false);
    grid->AutoEditNextCell = true;
    Record();
    grid->OnEditButtonClick = TNotifyEvent(this, "e", [&](TObject*) { log.push_back("button"); });
    // Without always-show-editor, where an Enter character reaching the grid would close the editor.
    grid->SetOptions(grid->Options() | goEditing);
    grid->ShowEditor();
    Settle();
    auto* editor = grid->Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->ButtonStyle, 1);
    PressKey(editor, Qt::Key_Return, Qt::AltModifier, "\r");
    Settle();
    EXPECT_TRUE(grid->EditorMode());
    QWidget* w = editor->Widget();
    const QPoint at(editor->Width() - 8, editor->Height() / 2);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    Settle();
    EXPECT_EQ(grid->Col(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"before 1,1=", "button", "button"}));
    // Pressed, the button is drawn flat: no highlight inside its edge.
    const TRect b = editor->ButtonRect();
    const TColor raised = PixelAt(editor->Grab(), b.Left + 1, b.Top + 1);
    editor->Pressed = true;
    EXPECT_NE(PixelAt(editor->Grab(), b.Left + 1, b.Top + 1), raised);
}

// Dragging from the button into the open list picks the item under the release.
TEST_F(AligridWidgetTest, ADragFromTheButtonIntoTheListPicksTheItemReleasedOn) {
    grid->SetCellControl(1, 1, ckComboList, "one\r\ntwo\r\nthree", false);
    grid->SetOptions(grid->Options() | goEditing | goAlwaysShowEditor);
    Settle();
    auto* editor = grid->Editor();
    ASSERT_NE(editor, nullptr);
    QWidget* w = editor->Widget();
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    const QPoint button(editor->Width() - 8, editor->Height() / 2);
    send(QEvent::MouseButtonPress, button, Qt::LeftButton);
    ASSERT_TRUE(editor->Dropped());
    EXPECT_TRUE(editor->Pressed);
    TPopupListbox* list = editor->ActiveList();
    // The third row of the list, in the editor's coordinates.
    QPoint third = w->mapFromGlobal(list->List()->viewport()->mapToGlobal(QPoint(5, 2 * list->ItemHeight() + list->ItemHeight() / 2)));
    send(QEvent::MouseMove, third, Qt::LeftButton);
    EXPECT_FALSE(editor->Tracking);
    send(QEvent::MouseButtonRelease, third, Qt::NoButton);
    EXPECT_FALSE(editor->Dropped());
    EXPECT_EQ(grid->Cells(1, 1), "three");
    // Released outside the list: closed, nothing taken.
    send(QEvent::MouseButtonPress, button, Qt::LeftButton);
    ASSERT_TRUE(editor->Dropped());
    QPoint second = w->mapFromGlobal(list->List()->viewport()->mapToGlobal(QPoint(5, list->ItemHeight() + list->ItemHeight() / 2)));
    send(QEvent::MouseMove, second, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(-300, -300), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(-300, -300), Qt::NoButton);
    EXPECT_FALSE(editor->Dropped());
    EXPECT_EQ(grid->Cells(1, 1), "three");
}

TEST_F(AligridWidgetTest, ACheckCellTogglesAndEscCancels) {
    grid->SetCellControl(2, -1, ckCheckBox, "Y;N", false);
    grid->SetCells(2, 1, "N");
    grid->SetCells(1, 1, "old");
    grid->SetCol(2);
    Record();
    grid->SetOptions(grid->Options() | goEditing | goAlwaysShowEditor);
    Settle();
    auto* editor = grid->Editor();
    ASSERT_NE(editor, nullptr);
    PressKey(editor, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_EQ(grid->Cells(2, 1), "Y");
    PressKey(editor, Qt::Key_X, Qt::NoModifier, "x");   // any other key is dropped
    EXPECT_EQ(grid->Cells(2, 1), "Y");
    PressKey(editor, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_EQ(grid->Cells(2, 1), "N");
    PressKey(editor, Qt::Key_Space, Qt::NoModifier, " ");
    QPoint centre(editor->Width() / 2, editor->Height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, centre, editor->Widget()->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->Widget(), &press);
    EXPECT_EQ(grid->Cells(2, 1), "N");
    PressKey(editor, Qt::Key_Space, Qt::NoModifier, " ");
    // Moving to another cell ends the edit of this one and keeps the toggled value.
    grid->SetCol(1);
    Settle();
    EXPECT_EQ(grid->Cells(2, 1), "Y");
    // A text cell: typing then Esc restores the text and cancels.
    PressKey(grid->Editor(), Qt::Key_A, Qt::NoModifier, "a");
    PressKey(grid->Editor(), Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
    Settle();
    EXPECT_EQ(grid->Cells(1, 1), "old");
    EXPECT_EQ(log, (std::vector<std::string>{"before 2,1=N", "before 1,1=old", "validate 2,1=Y", "after 2,1=Y",
                                             "cancel 1,1=old"}));
}

TEST_F(AligridWidgetTest, CellHintsComeFromTheCellAndTheHintEvent) {
    grid->SetHint("grid hint");
    grid->SetHintCell(2, 1, "cell hint");
    TRect r = grid->CellRect(2, 1);
    std::string text;
    TPoint place;
    ASSERT_TRUE(grid->CellHintAt(r.Left + 5, r.Top + 5, text, place));
    EXPECT_EQ(text, "cell hint");
    EXPECT_EQ(place.X, r.Left);
    EXPECT_EQ(place.Y, r.Top);
    EXPECT_EQ(grid->HintCell(), (TGridCoord{2, 1}));
    TRect other = grid->CellRect(3, 2);
    ASSERT_TRUE(grid->CellHintAt(other.Left + 5, other.Top + 5, text, place));
    EXPECT_EQ(text, "grid hint");
    grid->OnShowHintCell = TShowHintCellProc(this, "h", [](TObject*, int c, int, std::string& t, bool& show, TPoint&) {
        t += "!";
        show = c != 3;
    });
    EXPECT_FALSE(grid->CellHintAt(other.Left + 5, other.Top + 5, text, place));
    EXPECT_TRUE(grid->CellHintAt(r.Left + 5, r.Top + 5, text, place));
    EXPECT_EQ(text, "cell hint!");
    grid->ShowCellHints = false;
    EXPECT_FALSE(grid->CellHintAt(r.Left + 5, r.Top + 5, text, place));
}

// Over the editor the hint is the current cell's, under the pointer, and goes when the editor moves on.
TEST_F(AligridWidgetTest, TheEditorShowsTheCurrentCellsHint) {
    grid->SetHint("grid hint");
    grid->SetHintCell(1, 1, "cell hint");
    grid->SetOptions(grid->Options() | goEditing | goAlwaysShowEditor);
    Settle();
    auto* editor = grid->Editor();
    ASSERT_NE(editor, nullptr);
    auto hover = [&](QPoint at) {
        QHelpEvent e(QEvent::ToolTip, at, editor->Widget()->mapToGlobal(at));
        QApplication::sendEvent(editor->Widget(), &e);
        // The tip fades out later, so whether the editor shows one is asked of the editor.
        return editor->HintShowing() ? QToolTip::text().toStdString() : std::string("(none)");
    };
    EXPECT_EQ(hover({5, 5}), "cell hint");
    std::string text;
    TPoint place;
    ASSERT_TRUE(editor->EditorHintAt(5, 5, text, place));
    EXPECT_EQ(place.X, editor->Left() + 5);
    EXPECT_GT(place.Y, editor->Top() + 5);
    // Moving on hides it; the next cell has only the grid's hint.
    grid->SetCol(2);
    Settle();
    EXPECT_FALSE(editor->HintShowing());
    EXPECT_EQ(hover({5, 5}), "grid hint");
    std::vector<std::string> asked;
    grid->OnShowHintCell = TShowHintCellProc(this, "h", [&](TObject* sender, int c, int r, std::string& t, bool& show, TPoint&) {
        asked.push_back(IntToStr(c) + "," + IntToStr(r) + (sender == grid ? " grid" : " other"));
        t = "changed";
        show = c == 1;
    });
    EXPECT_EQ(hover({5, 5}), "(none)");
    grid->SetCol(1);
    Settle();
    EXPECT_EQ(hover({5, 5}), "changed");
    EXPECT_EQ(asked, (std::vector<std::string>{"2,1 grid", "1,1 grid"}));
    grid->ShowCellHints = false;
    EXPECT_FALSE(editor->EditorHintAt(5, 5, text, place));
    EXPECT_EQ(hover({5, 5}), "(none)");
}

// Input-method settings are kept and streamed (there is no input method to drive); the editor takes them.
TEST(AligridIme, TheInputMethodSettingsAreReadAndReachTheEditor) {
    auto g = ReadGrid("  ImeMode = imChinese\n  ImeName = 'Pinyin'\n  Options = [goEditing, goAlwaysShowEditor]\n");
    EXPECT_EQ(g->ImeMode, imChinese);
    EXPECT_EQ(GetEnumProp(g.get(), "ImeMode"), "imChinese");
    EXPECT_EQ(GetStrProp(g.get(), "ImeName"), "Pinyin");
    EXPECT_EQ(TStringAlignGrid(nullptr).ImeMode, imDontCare);
    TForm form(nullptr);
    g->SetParent(&form);
    form.Show();
    g->SetFocus();
    QApplication::processEvents();
    ASSERT_NE(g->Editor(), nullptr);
    EXPECT_EQ(g->Editor()->ImeMode, imChinese);
    EXPECT_EQ(g->Editor()->ImeName, "Pinyin");
    g->SetParent(nullptr);
}

TEST_F(AligridWidgetTest, TabAndEnterFollowTheirDirectionsPastTheLastCell) {
    grid->SetOptions(grid->Options() | goEditing | goTabs);
    grid->SetCol(3);
    grid->SetRow(3);
    PressKey(grid, Qt::Key_Tab);               // lc_first
    EXPECT_EQ(grid->Col() * 10 + grid->Row(), 11);
    PressKey(grid, Qt::Key_Tab, Qt::ShiftModifier);   // reversed: back to the last cell
    EXPECT_EQ(grid->Col() * 10 + grid->Row(), 33);
    // A character on a cell the editor cannot open for is the grid's key press.
    std::vector<TKeyChar> pressed;
    grid->OnKeyPress = TKeyPressEvent(this, "kp", [&](TObject*, TKeyChar& k) { pressed.push_back(k); });
    grid->SetEditableCell(3, 3, false);
    PressKey(grid, Qt::Key_Q, Qt::NoModifier, "q");
    EXPECT_EQ(pressed, (std::vector<TKeyChar>{'q'}));
    grid->ResetEditableCell(3, 3);
    grid->OnKeyPress = nullptr;
    grid->AfterLastCellTab = lc_stop;
    PressKey(grid, Qt::Key_Tab);
    EXPECT_EQ(grid->Col() * 10 + grid->Row(), 33);
    grid->SetTabStops(2, false);
    grid->SetCol(1);
    PressKey(grid, Qt::Key_Tab);               // column 2 is no tab stop
    EXPECT_EQ(grid->Col(), 3);
    // Enter in the last cell appends a row and edits its first cell.
    grid->AutoEditNextCell = true;
    Record();
    grid->SetOptions(grid->Options() | goAlwaysShowEditor);
    Settle();
    PressKey(grid->Editor(), Qt::Key_Return, Qt::NoModifier, "\r");
    Settle();
    EXPECT_EQ(grid->RowCount(), 5);
    EXPECT_EQ(grid->Col() * 10 + grid->Row(), 14);
    EXPECT_EQ(log, (std::vector<std::string>{"before 3,3=", "validate 3,3=", "after 3,3=", "before 1,4="}));
}

TEST_F(AligridWidgetTest, HeaderClicksAndTheLastColumnWidth) {
    std::vector<std::string> clicks;
    grid->OnFixedColClick = TColEvent(this, "fc", [&](TObject*, int c) { clicks.push_back("col " + IntToStr(c)); });
    grid->OnFixedRowClick = TRowEvent(this, "fr", [&](TObject*, int r) { clicks.push_back("row " + IntToStr(r)); });
    auto click = [&](int col, int row) {
        TRect r = grid->CellRect(col, row);
        QPoint p(r.Left + 3, r.Top + 3);
        QWidget* vp = grid->Widget()->findChild<QWidget*>("qt_scrollarea_viewport");
        ASSERT_NE(vp, nullptr);
        QMouseEvent press(QEvent::MouseButtonPress, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &release);
    };
    click(2, 0);
    click(0, 3);
    click(0, 0);
    click(2, 2);
    EXPECT_EQ(clicks, (std::vector<std::string>{"col 2", "row 3"}));
    grid->SetAutoAdjustLastCol(true);
    int others = grid->ColWidths(0) + grid->ColWidths(1) + grid->ColWidths(2);
    EXPECT_EQ(grid->ColWidths(3), grid->ClientWidth() - others - 4 * grid->GridLineWidth());
}

TEST_F(AligridWidgetTest, LeavingTheGridEndsTheEditAndARefusalKeepsTheFocus) {
    auto* other = new TEdit(form);
    other->SetParent(form);
    other->SetBounds(0, 220, 100, 24);
    grid->SetOptions(grid->Options() | goEditing);
    Record();
    grid->SetFocus();
    PressKey(grid, Qt::Key_A, Qt::NoModifier, "a");
    ASSERT_TRUE(grid->Editor() && grid->Editor()->Visible());
    refuse = 1;
    other->SetFocus();
    Settle();
    EXPECT_TRUE(grid->Editor()->Visible());          // refused: editing restarts in the cell
    EXPECT_FALSE(other->Focused());
    other->SetFocus();
    Settle();
    EXPECT_TRUE(other->Focused());
    EXPECT_FALSE(grid->Editor()->Visible());
    EXPECT_EQ(grid->Cells(1, 1), "a");
    EXPECT_EQ(log, (std::vector<std::string>{"before 1,1=", "validate 1,1=a", "before 1,1=a", "validate 1,1=a", "after 1,1=a"}));
}

TEST(AligridLayout, TheLayoutDocumentSetsPublishedSettingsAndLeavesTheCellsAlone) {
    TForm form(nullptr);
    form.SetName("frmQBE");
    auto* grid = new TStringAlignGrid(&form);
    grid->SetName("sg1");
    grid->SetCells(1, 1, "keep");
    auto layout = TMT_Doc::CreateFromText(
        "<MT_User><Components>"
        "<Component ID=\"sg1\"><AutoEditNextCell>True</AutoEditNextCell><NextCellEdit>nc_downright</NextCellEdit></Component>"
        "</Components><sg1><Field ID=\"X\"><DefaultText>1</DefaultText></Field></sg1></MT_User>");
    layout->ApplyToForm(&form);
    EXPECT_TRUE(grid->AutoEditNextCell);
    EXPECT_EQ(grid->NextCellEdit, nc_downright);
    // No data set behind a string grid: its grid section has nothing to act on.
    layout->ApplyToGrid(grid, "sg1");
    layout->ApplyGridComboDefaults(grid);
    EXPECT_EQ(grid->Cells(1, 1), "keep");
}

TEST_F(AligridWidgetTest, CellColoursComeFromTheStoreTheSelectionAndTheColourEvent) {
    grid->SetColor(clWhite);
    grid->GetBrushCell(2, 1)->SetColor(clBlue);
    grid->SetSelectedColorCell(3, 3, clLime);
    grid->SetOptions(grid->Options() | goDrawFocusSelected);
    grid->SetCol(3);
    grid->SetRow(3);
    grid->OnCalcCellColors = TAlignCalcCellColorsEvent(this, "cc", [](TObject*, int, int r, const TRect&, TGridDrawState, TFont*, TBrush* b) {
        if (r == 2) b->SetColor(clRed);   // alternating rows, as the condition grid does
    });
    QImage image = grid->Grab();
    auto inside = [&](int c, int r) {
        TRect rect = grid->CellRect(c, r);
        return PixelAt(image, rect.Left + rect.Width() - 4, rect.Top + rect.Height() / 2);
    };
    EXPECT_EQ(inside(2, 1), clBlue);
    EXPECT_EQ(inside(1, 2), clRed);
    EXPECT_EQ(inside(3, 3), clLime);
    EXPECT_EQ(inside(1, 1), clWhite);
    grid->SetDrawSelection(false);
    image = grid->Grab();
    EXPECT_EQ(inside(3, 3), clWhite);
}

TEST(AligridRegistration, TheControlsSettingsArePublished) {
    std::unique_ptr<TComponent> g(FindClass("TStringAlignGrid")->CreateComponent(nullptr));
    SetEnumProp(g.get(), "NextCellTab", "nc_downright");
    SetEnumProp(g.get(), "AfterLastCellEdit", "lc_stop");
    SetOrdProp(g.get(), "AutoEditNextCell", 1);
    SetOrdProp(g.get(), "GridLineColor", clRed);
    auto* grid = static_cast<TStringAlignGrid*>(g.get());
    EXPECT_EQ(grid->NextCellTab, nc_downright);
    EXPECT_EQ(grid->AfterLastCellEdit, lc_stop);
    EXPECT_TRUE(grid->AutoEditNextCell);
    EXPECT_EQ(grid->GridLineColor(), clRed);
    EXPECT_EQ(grid->AfterLastCellTab, lc_first);
    EXPECT_TRUE(grid->DrawSelection());
    SetOrdProp(g.get(), "RedrawWhileScroll", 1);
    auto* area = qobject_cast<QAbstractScrollArea*>(grid->Widget());
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->verticalScrollBar()->hasTracking());
    // Options changed later keep the dragging scroll that the setting asked for.
    grid->SetOptions(grid->Options() ^ goEditing);
    EXPECT_TRUE(area->verticalScrollBar()->hasTracking());
    EXPECT_TRUE(area->horizontalScrollBar()->hasTracking());
    grid->SetRedrawWhileScroll(false);
    EXPECT_EQ(area->verticalScrollBar()->hasTracking(), (grid->Options() & goThumbTracking) != 0);
}

TEST(AligridConversion, TheCodeConverterTurnsCellsHintsItemsAndFontsWithGridsOnly) {
    TTranslationTestRoot root;
    TCodeConverter converter(nullptr, TCodeConverterSettings::FromCodePages("936", "950", "936", root.Root()));
    ASSERT_EQ(converter.DisplayMode, cpmGBToBig5);
    TForm form(nullptr);
    auto* grid = new TStringAlignGrid(&form);
    grid->SetName("sg1");
    grid->SetColCount(2);
    grid->SetRowCount(2);
    grid->SetCells(1, 1, "会计期间");
    grid->SetHintCell(0, 1, "设置");
    grid->SetCellControl(1, -1, ckComboList, "会计\r\n期间", false);
    converter.ConvertForm(&form, "", false);
    EXPECT_EQ(grid->Cells(1, 1), "会计期间");   // without grids nothing
    converter.ConvertForm(&form, "", true);
    EXPECT_EQ(grid->Cells(1, 1), "會計期間");
    EXPECT_EQ(grid->GetHintCell(0, 1), "設置");
    EXPECT_EQ(grid->GetControlCol(1)->Items()->Strings(0), "會計");
    EXPECT_EQ(grid->GetFontCell(1, 1)->Charset(), 136);
    EXPECT_EQ(grid->GetFontFixedRow(0)->Charset(), 136);
}

}  // namespace
