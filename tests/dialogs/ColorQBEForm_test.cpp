// The colour filter dialog and the colour management of the accounting-period screen: the rules of the
// program colour the browse grid's rows they match (the grid's colour callback and its pixels) and the
// header editor, the dialog's boxes and ticks, the filter it runs, and its switch turning the colours off.
#include "dialogs/ColorQBEForm.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "controls/BitCheckBox.h"
#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "controls/QwkEdit.h"
#include "core/BuildVariant.h"
#include "datamodules/DoubleCD.h"
#include "periods/Peri07CF.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/StdCtrls.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

// A TColor holds red in its lowest byte, then green, then blue: 255 is 0x0000FF, 65280 is 0x00FF00
// and 16777215 is 0xFFFFFF.
constexpr TColor kRed = 255, kGreen = 65280, kWhite = 16777215;

TEST(ColorBoxLook, ColoursOnlyWhenTheyAreNumbers) {
    TColorConditions list;
    struct Case {
        const char* bk;
        const char* fx;
        bool hasColor, hasFont;
    } cases[] = {{"255", "65280", true, true}, {"255", "", true, false}, {"red", "65280", false, false},
                 {"", "65280", false, false}, {"4294967551", "1", false, false}};
    // The font colour counts only beside a valid background, so "red" with "65280" yields neither.
    // 4294967551 is 2^32 + 255: cut to 32 bits it would pass as plain red, so it has to be
    // rejected instead of wrapped.
    for (const Case& c : cases) {
        TColorCondition* k = list.Add();
        k->BkColor = c.bk;
        k->ColorX = c.fx;
        const TColorBoxLook look = ColorBoxLookOf(*k);
        EXPECT_EQ(look.HasColor, c.hasColor) << c.bk << "/" << c.fx;
        EXPECT_EQ(look.HasFontColor, c.hasFont) << c.bk << "/" << c.fx;
    }
}

class ColorScreenTest : public TScreenTest {
protected:
    void SetUp() override {
        // Registration installs a factory that the screen uses when it is shown, so it has to
        // precede any screen a test opens.
        RegisterColorQBEForm();
        // Both tables are emptied first so that the setting and the rule document inserted below
        // are the only ones in force.
        env.Exec("DELETE FROM QWKUS");
        env.Exec("DELETE FROM ADMNH");
        env.Exec("INSERT INTO QWKUS VALUES ('C01', 'U01', 'PERI07', 'InputSettings003', "
                 "'<InputSettings003><IsColorManage>True</IsColorManage></InputSettings003>')");
        // Rows from 2024 on in red with white text, 2022 in green; the remark editor in green for 2025.
        env.Exec("INSERT INTO ADMNH VALUES ('PERI07', '', '<colormanager><head>"
                 "<component name=\"gdHead\" enable=\"Y\">"
                 "<condition value=\"MG001 &gt;= ''2024''\" colorx=\"16777215\" bkcolor=\"255\" msg=\"近年\"/>"
                 "<condition value=\"MG003 LIKE ''%2022%''\" colorx=\"0\" bkcolor=\"65280\" msg=\"旧年\"/>"
                 "</component>"
                 "<component name=\"edMG003\" enable=\"Y\">"
                 "<condition value=\"MG001 = ''2025''\" colorx=\"0\" bkcolor=\"65280\" msg=\"今年\"/>"
                 "</component>"
                 "</head></colormanager>')");
        AddYears({"2022", "2023", "2024", "2025"});
    }
    // The factory is static on TfrmSingle and would otherwise carry over into later tests.
    void TearDown() override { TfrmSingle::SetColorFilterFactory(nullptr); }

    std::unique_ptr<TfrmPeri07> Browsing() {
        auto s = OpenScreen<TfrmPeri07>();
        Show(*s);
        // "1=1" selects every year and becomes the remembered condition that the filter tests
        // check later. Ordering by MG001 fixes the grid rows: 0 is 2022, 1 is 2023, 2 is 2024 and
        // 3 is 2025.
        s->QueryDataSet(s->PeriodModule()->cdsMain, "1=1", "MG001");
        s->pgHead->SetActivePage(s->tbsBrowse);
        s->pgHeadChange(s->pgHead);
        ProcessMessages();
        return s;
    }
    // The cast gives null both when the screen has no filter form and when the form is of another
    // type, so callers can test for either at once.
    static TColorQBEForm* Filter(TfrmPeri07& s) { return dynamic_cast<TColorQBEForm*>(s.ColorFilterForm()); }
    // The brush of each row's MG001 cell as the grid's colour callback leaves it.
    static std::vector<TColor> RowBrushes(TfrmPeri07& s) {
        std::vector<TColor> out;
        TDataSet* ds = s.PeriodModule()->cdsMain;
        TField* f = ds->FieldByName("MG001");
        // The callback receives a field but no row value, so the cursor is moved to each record
        // before the call.
        for (ds->First(); !ds->Eof(); ds->Next()) {
            TBrush brush;
            TFont font;
            // A fresh brush starts white for each row, so clWhite in the result means that no rule
            // touched it.
            brush.SetColor(clWhite);
            s.gdHeadCalcCellColors(s.gdHead, f, 0, false, &font, &brush);
            out.push_back(brush.Color());
        }
        // The walk leaves the cursor on the first record, whatever it was before; callers that
        // depend on the current record must position it again.
        ds->First();
        return out;
    }
    // The colour inside the MG001 cell of a row in view, before its text.
    static TColor CellPixel(TfrmPeri07& s, int row) {
        const int column = s.gdHead->ColumnOfField(s.PeriodModule()->cdsMain->FieldByName("MG001"));
        // Repainting first makes the grabbed image reflect the present cursor and rules instead of
        // an earlier paint.
        s.gdHead->Repaint();
        const QImage image = s.gdHead->Grab();
        const TRect r = s.gdHead->CellRect(column, row);
        return FromQColor(image.pixelColor(r.Left + 2, r.Top + r.Height() / 2));   // left of the text
    }
    static std::vector<std::string> Years(TfrmPeri07& s) {
        std::vector<std::string> years;
        TDataSet* ds = s.PeriodModule()->cdsMain;
        for (ds->First(); !ds->Eof(); ds->Next()) years.push_back(ds->FieldByName("MG001")->AsString());
        ds->First();
        return years;
    }
    // The colour-query button; while the dialog is shown, act ticks it and decides the button.
    void FilterWith(TfrmPeri07& s, const std::function<void(TColorQBEForm&)>& act, bool ok = true) {
        bool seen = false;
        // Queued before the click because btnColorQueryClick does not return while the dialog is
        // modal; the timer then fires inside that modal loop. The lambda must end by pressing a
        // button, or the loop would never finish. It captures locals by reference, which holds
        // because the click call is still running at that time.
        QTimer::singleShot(0, [&] {
            TColorQBEForm* d = Filter(s);
            ProcessUntil([&] { return d->Showing(); });
            // Stays false if the dialog never appears or appears non-modally, which the check
            // after the click reports.
            seen = d->Modal();
            act(*d);
            (ok ? d->BBOK : d->BBCancel)->Click();
        });
        s.btnColorQueryClick(nullptr);
        EXPECT_TRUE(seen) << "shown modally";
    }
};

TEST_F(ColorScreenTest, RulesColourTheRowsTheyMatchAndTheHeaderEditor) {
    auto s = Browsing();
    ASSERT_TRUE(s->ColorManage);
    ASSERT_NE(s->ColorComponents, nullptr);
    EXPECT_TRUE(s->ColorQueryButton->Visible());
    ASSERT_EQ(Years(*s), (std::vector<std::string>{"2022", "2023", "2024", "2025"}));
    // 2022 matches only the second rule, 2023 neither, and 2024 and 2025 the first, "MG001 >=
    // '2024'".
    EXPECT_EQ(RowBrushes(*s), (std::vector<TColor>{kGreen, clWhite, kRed, kRed}));
    // The current row (2025) is drawn highlighted; the others show the rules' colours.
    TDataSet* ds = s->PeriodModule()->cdsMain;
    // Taken while the cursor is on 2022, where RowBrushes and Years left it. The editor's rule
    // wants 2025, so this is the editor's look without any rule.
    const TColor own = s->edMG003->Color(), gridOwn = s->gdHead->Color();
    ASSERT_TRUE(ds->Locate("MG001", OleVariant("2025")));
    EXPECT_EQ(s->gdHead->Color(), gridOwn) << "the grid is coloured cell by cell, never as a whole";
    EXPECT_EQ(CellPixel(*s, 2), kRed) << "the grid draws the rule's colour";
    EXPECT_EQ(CellPixel(*s, 0), kGreen);
    // Row 1 is 2023, which no rule matches. Only the absence of the rule colours is checked, not
    // the exact colour the grid uses for a plain row.
    EXPECT_NE(CellPixel(*s, 1), kRed);
    EXPECT_NE(CellPixel(*s, 1), kGreen);
    // The header editor takes its rule on the record that matches, its own look on the others.
    EXPECT_EQ(s->edMG003->Color(), own == clWhite || own == clWindow ? kGreen : own);
    // 0 is the rule's colorx; the font colour is expected whatever the editor's own background is.
    EXPECT_EQ(s->edMG003->Font()->Color(), 0);
    // Leaving the matching record has to restore the saved look, otherwise a rule's colour would
    // stick to the editor.
    ASSERT_TRUE(ds->Locate("MG001", OleVariant("2023")));
    EXPECT_EQ(s->edMG003->Color(), own);
    // The grid's hint is the row rule's msg of the current record.
    ASSERT_TRUE(ds->Locate("MG001", OleVariant("2024")));
    s->gdHeadMouseMove(s->gdHead, 0, 5, 5);
    EXPECT_EQ(s->gdHead->Hint(), "近年");
    // The menu of the colour-query button lists the grid's conditions.
    ASSERT_EQ(s->pmColorCondition->Items()->Count(), 2);
    EXPECT_EQ(s->pmColorCondition->Items()->Items(0)->Caption(), "近年");
}

TEST_F(ColorScreenTest, TheDialogShowsTheConditionsAndOkFiltersTheGrid) {
    auto s = Browsing();
    TColorQBEForm* d = Filter(*s);
    ASSERT_NE(d, nullptr) << "made at the show, owned by the screen";
    EXPECT_EQ(d->Owner(), s.get());
    EXPECT_EQ(d->Caption(), "颜色筛选");
    EXPECT_EQ(d->Width(), 415);
    // Fatal when missing, because the checks below dereference the second box. An index past the
    // last condition gives null, as the check of index 2 shows.
    ASSERT_NE(d->ConditionBox(1), nullptr);
    EXPECT_EQ(d->ConditionBox(0)->Caption(), "近年");
    EXPECT_EQ(d->ConditionBox(0)->Color(), kRed);
    EXPECT_EQ(d->ConditionBox(0)->Font()->Color(), kWhite);
    EXPECT_EQ(d->ConditionBox(1)->Top(), 25);
    EXPECT_EQ(d->ConditionBox(1)->Left(), 20);
    EXPECT_EQ(d->ConditionBox(2), nullptr);

    // Cancel leaves the screen's conditions as they were, whatever was ticked.
    FilterWith(*s, [](TColorQBEForm& f) { f.ConditionBox(1)->SetChecked(true); }, false);
    // Selected belongs to the screen's condition, while the tick belongs to the dialog's box; only
    // OK may carry one over to the other.
    EXPECT_FALSE(s->HeadGridColors()->Conditions().GetItem(1)->Selected);
    EXPECT_EQ(Years(*s).size(), 4u);

    FilterWith(*s, [](TColorQBEForm& f) {
        EXPECT_TRUE(f.boxMain->Enabled());
        f.ConditionBox(1)->SetChecked(true);
    });
    EXPECT_TRUE(s->HeadGridColors()->Conditions().GetItem(1)->Selected);
    EXPECT_EQ(Years(*s), std::vector<std::string>{"2022"}) << "the ticked condition filters the grid";
    // Were the filter remembered, the next one would search within 2022 alone and could not bring
    // back 2024 and 2025 below.
    EXPECT_EQ(s->LastCondition, "1=1") << "the filter never becomes the remembered condition";

    // Two ticks join in brackets with "or", within the remembered condition.
    FilterWith(*s, [](TColorQBEForm& f) {
        EXPECT_TRUE(f.ConditionBox(1)->Checked()) << "the ticks of the last filter";
        f.ConditionBox(0)->SetChecked(true);
    });
    // The first condition gives 2024 and 2025, the second 2022. Joined with "and" they would give
    // no row at all.
    EXPECT_EQ(Years(*s), (std::vector<std::string>{"2022", "2024", "2025"}));

    // The condition menu selects one condition alone.
    s->ColorConditionClick(s->pmColorCondition->Items()->Items(0));
    EXPECT_EQ(Years(*s), (std::vector<std::string>{"2024", "2025"}));
    EXPECT_FALSE(s->HeadGridColors()->Conditions().GetItem(1)->Selected);
}

TEST_F(ColorScreenTest, TheSwitchTurnsColourManagementOff) {
    auto s = Browsing();
    // Puts the highlight on 2025, so that row 2 shows the rule's colour and not the colour of the
    // current row.
    s->PeriodModule()->cdsMain->Last();
    ASSERT_EQ(CellPixel(*s, 2), kRed);
    FilterWith(*s, [](TColorQBEForm& f) {
        f.ConditionBox(0)->SetChecked(true);
        // An ASSERT inside the lambda leaves only the lambda; FilterWith still presses OK
        // afterwards, so a failure here cannot hang the modal loop.
        ASSERT_TRUE(f.chkColorManage->Checked());
        // The first box was ticked beforehand, so the click has something to clear; without that
        // the check on unticking would prove nothing.
        f.chkColorManage->Click();
        EXPECT_FALSE(f.boxMain->Enabled());
        EXPECT_FALSE(f.ConditionBox(0)->Checked()) << "switching off unticks every box";
    });
    EXPECT_FALSE(s->ColorManage);
    EXPECT_FALSE(s->ColorQueryButton->Visible());
    EXPECT_EQ(Years(*s).size(), 4u) << "nothing ticked: the remembered condition alone";
    // Asks the callback directly, so it shows that the rules are off in the callback itself and
    // not merely missing from the last paint.
    EXPECT_EQ(RowBrushes(*s), (std::vector<TColor>{clWhite, clWhite, clWhite, clWhite}));
    s->PeriodModule()->cdsMain->Last();
    EXPECT_NE(CellPixel(*s, 2), kRed) << "the rows are drawn without the rules";
}

TEST_F(ColorScreenTest, ABrokenRuleIsSkippedAndPaintingGoesOn) {
    // Replaced before Browsing because the rules are read when the screen is shown. The usable
    // rule stands last, so it takes effect only if the two bad ones are skipped without ending the
    // loop.
    env.Exec("UPDATE ADMNH SET NH003 = '<colormanager><head><component name=\"gdHead\" enable=\"Y\">"
             "<condition value=\"MG001 &gt;=\" colorx=\"0\" bkcolor=\"255\" msg=\"bad\"/>"
             "<condition value=\"MG001 = ''2023''\" colorx=\"0\" bkcolor=\"4294967551\" msg=\"wide\"/>"
             "<condition value=\"MG001 = ''2024''\" colorx=\"0\" bkcolor=\"65280\" msg=\"good\"/>"
             "</component></head></colormanager>'");
    auto s = Browsing();
    // 2023 matches the rule whose colour is 2^32 + 255; a wrapped value would paint it red. Only
    // 2024 meets a rule with both a valid condition and a valid colour.
    EXPECT_EQ(RowBrushes(*s), (std::vector<TColor>{clWhite, clWhite, kGreen, clWhite}))
        << "a condition that does not parse and a colour past 32 bits colour nothing";
    s->PeriodModule()->cdsMain->Last();
    EXPECT_EQ(CellPixel(*s, 2), kGreen);
    EXPECT_TRUE(messages.Shown().empty()) << "nothing reaches the user while painting";
}

TEST_F(ColorScreenTest, WithoutRulesForTheGridThereIsNoDialog) {
    // A well-formed document that has no component for the grid: no dialog is made and the button
    // stays hidden, but nothing fails.
    env.Exec("UPDATE ADMNH SET NH003 = '<colormanager><head/></colormanager>'");
    auto s = Browsing();
    EXPECT_EQ(s->ColorFilterForm(), nullptr);
    EXPECT_FALSE(s->ColorQueryButton->Visible());
    // Here head is never closed, so the document cannot be parsed.
    env.Exec("UPDATE ADMNH SET NH003 = '<colormanager><head>'");
    auto t = OpenScreen<TfrmPeri07>();
    // The show handler is called directly so that its exception reaches this test.
    EXPECT_THROW(t->FormShow(t.get()), EColorRuleError) << "a malformed document goes to the show";
}

TEST_F(ColorScreenTest, AnEmptyDialogChangesNothing) {
    env.Exec("DELETE FROM ADMNH");
    auto s = Browsing();
    EXPECT_EQ(s->ColorComponents, nullptr) << "a program without a document opens without rules";
    ASSERT_EQ(s->ColorFilterForm(), nullptr);
    TColorConditions none;
    // Made by hand because the screen made none. An empty list of conditions must still give a
    // usable dialog, just without boxes.
    auto* d = CreateColorQBEForm(s.get(), none);
    EXPECT_EQ(d->ConditionBox(0), nullptr);
    bool ok = false;
    // Queued ahead of Execute, which blocks until a button is pressed.
    QTimer::singleShot(0, [&] {
        ProcessUntil([&] { return d->Showing(); });
        EXPECT_FALSE(d->boxMain->Enabled()) << "Enabled false shows the boxes disabled";
        d->BBOK->Click();
    });
    ok = d->Execute(false, none);
    // The answer is true because OK was pressed, not because anything was ticked.
    EXPECT_TRUE(ok);
    EXPECT_EQ(none.Count(), 0);
    // Deleted here while its owner, the screen, is still alive.
    delete d;
}

TEST_F(ColorScreenTest, OnlyTheCurrentBuildRegistersTheDialog) {
    struct Case {
        const char* build;
        TBuildFeatures features;
        bool dialog;
    } cases[] = {{"current", CurrentBuildFeatures(), true}, {"older", OlderBuildFeatures(), false}};
    for (const Case& c : cases) {
        {
            // The scope ends before the screen is opened, so only the registration sees the
            // changed features. SetUp and the first case have already installed the dialog, so the
            // older build's registration has to remove it and not merely leave it out.
            TBuildFeaturesScope build(c.features);
            RegisterColorQBEForm();
        }
        // The screen itself runs as the current build: only the registration differs here.
        auto s = Browsing();
        EXPECT_EQ(Filter(*s) != nullptr, c.dialog) << c.build;
    }
}

}  // namespace
