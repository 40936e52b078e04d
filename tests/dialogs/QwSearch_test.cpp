// The grid search: the record-by-record search over a data set (direction, origin, case, whole cell, no
// wrap past the end), the component's checks and messages, and the accounting-period screen's quick
// search finding a year in its browse grid through the window.
#include "dialogs/QwSearch.h"

#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "controls/QWCheckBox.h"
#include "controls/QwRadioButton.h"
#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "controls/QwkEdit.h"
#include "datamodules/DoubleCD.h"
#include "periods/Peri07CF.h"
#include "platform/db/DBClient.h"
#include "platform/ui/StdCtrls.h"
#include "tests/platform/ui/support/UiTestSupport.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

// Five years with their remarks, and a hidden column.
class SearchDataTest : public ::testing::Test {
protected:
    // The data set belongs to the owner member, which frees it, so there is no TearDown and ds
    // must not be deleted by a test.
    void SetUp() override {
        ds = new TClientDataSet(&owner);
        ds->FieldDefs().Add("MG001", TFieldType::ftString, 4);
        ds->FieldDefs().Add("MG003", TFieldType::ftString, 20);
        ds->FieldDefs().Add("HIDDEN", TFieldType::ftString, 20);
        ds->CreateDataSet();
        // The remarks differ on purpose: mixed case for the case option, trailing blanks in 2022
        // for trimming, and a bare "2024" that can match as a whole cell and lacks the word
        // "year".
        const char* rows[][2] = {{"2021", "year 2021"}, {"2022", "Year 2022  "}, {"2023", "year 2023"},
                                 {"2024", "2024"}, {"2025", "YEAR 2025"}};
        for (auto& r : rows) {
            ds->Append();
            ds->FieldByName("MG001")->SetAsString(r[0]);
            ds->FieldByName("MG003")->SetAsString(r[1]);
            // Every record holds a text containing "2023", so a search that wrongly accepted the
            // hidden field would find a match in the table below.
            ds->FieldByName("HIDDEN")->SetAsString("year 2023");
            ds->Post();
        }
        ds->FieldByName("HIDDEN")->SetVisible(false);
    }
    TComponent owner{nullptr};
    TClientDataSet* ds = nullptr;
};

// Each case sets the cursor, searches once and checks both the answer and the final record number.
// On a miss the cursor has to be back where it started.
TEST_F(SearchDataTest, DirectionOriginCaseWholeCellsAndNoWrap) {
    struct Case {
        // Record numbers count from 1. The starting record is skipped when searching from the
        // cursor: from record 1, "202" is found in record 2 although "year 2021" contains it too.
        int start;             // record number the cursor stands on
        const char* field;
        const char* text;
        // The four flags are, in order, from the beginning, backward, whole cell and case
        // sensitive; an empty list leaves the defaults, which search forward from the cursor for a
        // part of the cell, ignoring case.
        TSearchOptions options;
        bool found;
        int after;             // record number afterwards
    } cases[] = {
        {1, "MG003", "202", {}, true, 2},                                     // forward: the next record
        {3, "MG003", "202", {false, true, false, false}, true, 2},            // backward: the one before
        {4, "MG003", "202", {true, false, false, false}, true, 1},            // from the beginning: the first itself
        {2, "MG003", "202", {true, true, false, false}, true, 5},             // backward from the beginning: the last
        {1, "MG003", "YEAR 2023", {}, true, 3},                               // case ignored
        {1, "MG003", "YEAR 2023", {false, false, false, true}, false, 1},     // case sensitive: not there
        {1, "MG003", "YEAR 2025", {false, false, false, true}, true, 5},
        {1, "MG003", "2023", {false, false, true, false}, false, 1},          // whole cell: "year 2023" is not "2023"
        {1, "MG003", "2024", {false, false, true, false}, true, 4},
        {1, "MG003", "year 2022", {false, false, true, false}, true, 2},      // trailing blanks of the cell trimmed
        {5, "MG003", "2021", {}, false, 5},                                   // forward from the last: no wrap
        {1, "MG003", "2025", {false, true, false, false}, false, 1},          // backward from the first: no wrap
        {1, "mg001", "2024", {}, true, 4},                                    // field names ignore case
        {1, "HIDDEN", "2023", {}, false, 1},                                  // a hidden field is no column
        {1, "NOPE", "2023", {}, false, 1},
    };
    for (const Case& c : cases) {
        ds->SetRecNo(c.start);
        EXPECT_EQ(SearchDataSetText(*ds, c.field, c.text, c.options), c.found) << c.field << " " << c.text;
        EXPECT_EQ(ds->RecNo(), c.after) << c.field << " " << c.text;
        // Checked after hits and misses alike, because a search that left the controls disabled
        // would stop the grid from following the data set.
        EXPECT_FALSE(ds->ControlsDisabled());
    }
    // Searching again from a match goes on from it, up to the end, then stays.
    ds->First();
    // Record 1 is not hit because the search starts on it, and record 4 holds no "year", which
    // leaves 2, 3 and 5. The bound of ten ends the loop should a search keep finding matches
    // without end.
    std::vector<int> hits;
    while (SearchDataSetText(*ds, "MG003", "year", {}) && hits.size() < 10) hits.push_back(ds->RecNo());
    EXPECT_EQ(hits, (std::vector<int>{2, 3, 5}));
    EXPECT_EQ(ds->RecNo(), 5);
}

TEST_F(SearchDataTest, AnEditIsPostedFirst) {
    ds->First();
    ds->Edit();
    ds->FieldByName("MG003")->SetAsString("edited");
    // Searching from the beginning is needed here, as the edited record is the current one and a
    // search from the cursor would pass over it. The match shows that the new text was already
    // visible to the search.
    EXPECT_TRUE(SearchDataSetText(*ds, "MG003", "EDITED", {true, false, false, false}));
    EXPECT_EQ(ds->State(), dsBrowse);
}

// The texts are set in b and copied to a, touching the font, the messages and the dialog texts, so
// each of the three groups is seen to be copied.
TEST(SearchLocalisation, DefaultsAndAssign) {
    TQwUserIntl a(nullptr), b(nullptr);
    EXPECT_EQ(a.DialogFont()->Name(), "MS Sans Serif");
    EXPECT_EQ(a.DialogFont()->Size(), 9);
    EXPECT_EQ(a.UserMessages()->SearchedTextNotFound, "Search string \"%s\" not found");
    EXPECT_EQ(a.UserDialogInfo()->RbFromBeginning, "From b&eginning");
    b.DialogFont()->SetName("宋体");
    b.UserMessages()->SearchedTextBlank = "blank";
    b.UserDialogInfo()->RbFromCursor = "cursor";
    b.UserDialogInfo()->BtnClose = "close";
    a.Assign(&b);
    EXPECT_EQ(a.DialogFont()->Name(), "宋体");
    EXPECT_EQ(a.UserMessages()->SearchedTextBlank, "blank");
    EXPECT_EQ(a.UserDialogInfo()->RbFromCursor, "cursor");
    EXPECT_EQ(a.UserDialogInfo()->BtnClose, "close");
    TqwSearchDialog d(nullptr);
    EXPECT_EQ(d.Caption, "Search text");
    EXPECT_TRUE(d.ShowMessages);
    // Addresses are compared: without a localisation object the dialog hands out its own messages,
    // and after SetUserIntl those of the linked object.
    EXPECT_EQ(&d.GetMessages(), d.OwnMessages());
    d.SetUserIntl(&a);
    EXPECT_EQ(d.GetMessages().SearchedTextBlank, "blank");
    try {
        // The dialog has neither grid nor data source at this point, so the check must throw. FAIL
        // is reached only if it returns.
        d.CheckDataSet();
        FAIL() << "no grid, no open data set";
    } catch (const ESearchError& e) {
        EXPECT_STREQ(e.what(), "DataSource does not reference an active DataSet");
    }
}

class SearchScreenTest : public TScreenTest {
protected:
    // The factory is registered before a test opens its screen, since the screen makes its search
    // component itself. It is static in TfrmBase and would outlast the test, hence the reset in
    // TearDown.
    void SetUp() override { RegisterSearchDialog(); }
    void TearDown() override { TfrmBase::SetSearchDialogFactory(nullptr); }

    // The years are added before the query, and sorting by MG001 puts the cursor on 2022, the
    // starting point the tests count on. The browse page is activated before its grid gets the
    // focus.
    std::unique_ptr<TfrmPeri07> Browsing() {
        AddYears({"2022", "2023", "2024", "2025"});
        auto s = OpenScreen<TfrmPeri07>();
        Show(*s);
        s->QueryDataSet(s->PeriodModule()->cdsMain, "1=1", "MG001");
        s->pgHead->SetActivePage(s->tbsBrowse);
        s->gdHead->SetFocus();
        ProcessMessages();
        return s;
    }
    // Null when the screen has no such component or it is of another type.
    TqwSearchDialog* Component(TfrmPeri07& s) { return dynamic_cast<TqwSearchDialog*>(s.FindComponent("qwSearchDialog1")); }
    // The screen's quick search; while its window is shown, act works it and then closes it.
    void SearchWith(TfrmPeri07& s, const std::function<void(TfrmSearchDlg&)>& act) {
        bool seen = false;
        // Queued before the click because mnSearchClick does not return while the modal window is
        // open; the timer fires inside that window's event loop. The captured locals outlive the
        // callback for the same reason.
        QTimer::singleShot(0, [&] {
            TfrmSearchDlg* d = Component(s)->SearchForm;
            ASSERT_NE(d, nullptr);
            // The timer may fire before the window is visible, so it waits before reading Modal()
            // or working the controls.
            ProcessUntil([&] { return d->Showing(); });
            // Stays false when the fatal check above leaves the callback early, so the expectation
            // after the click then reports it too.
            seen = d->Modal();
            act(*d);
            d->btnClose->Click();
        });
        s.mnSearchClick(nullptr);
        EXPECT_TRUE(seen) << "shown modally";
    }
    // Read from the data set's current record, which is what the search moves.
    static std::string Year(TfrmPeri07& s) { return s.PeriodModule()->cdsMain->FieldByName("MG001")->AsString(); }
};

TEST_F(SearchScreenTest, TheQuickSearchFindsAYearInTheBrowseGrid) {
    auto s = Browsing();
    TqwSearchDialog* c = Component(*s);
    ASSERT_NE(c, nullptr) << "the screen made its search component";
    EXPECT_EQ(c->Caption, "快速定位");
    EXPECT_FALSE(c->ShowMessages);
    ASSERT_EQ(Year(*s), "2022");
    SearchWith(*s, [&](TfrmSearchDlg& d) {
        EXPECT_EQ(d.Caption(), "快速定位");
        EXPECT_EQ(d.btnNext->Caption(), "下一个(&N)");
        EXPECT_EQ(d.rbBeginning->Caption(), "从头开始查找(&E)");
        EXPECT_EQ(d.Font()->Name(), s->ToolBar1->Font()->Name()) << "the screen's handler gives it the toolbar's font";
        EXPECT_FALSE(d.chkCase->Checked());
        EXPECT_TRUE(d.rbForward->Checked());
        EXPECT_TRUE(d.rbCursor->Checked());
        ASSERT_GE(d.FieldNames.IndexOf("MG001"), 0);
        // FieldNames runs parallel to the combo box items, so a position in one selects the same
        // field in the other.
        d.cbbFields->SetItemIndex(d.FieldNames.IndexOf("MG001"));
        d.cbbText->SetText("2024");
        d.btnNext->Click();
        EXPECT_EQ(Year(*s), "2024");
        // The cursor is on 2024 by now and 2023 lies before it, so a forward search from the
        // cursor would miss it.
        d.rbBeginning->SetChecked(true);
        d.cbbText->SetText("2023");
        d.btnNext->Click();
        EXPECT_EQ(Year(*s), "2023") << "from the beginning";
        EXPECT_TRUE(d.rbCursor->Checked()) << "then from the cursor again";
        EXPECT_TRUE(messages.Shown().empty());
        // Only 2024 and 2025 follow the cursor, so the same text is now a miss.
        d.cbbText->SetText("2023");
        d.btnNext->Click();
        EXPECT_EQ(Year(*s), "2023") << "not found past it: the cursor stays";
    });
    // The component's own messages are off, so the single message comes from the screen. The count
    // is fatal because Last() is read next.
    ASSERT_EQ(messages.Shown().size(), 1u) << "the screen reports the miss";
    EXPECT_EQ(messages.Last().Text.find("\"2023\"没有找到") != std::string::npos, true) << messages.Last().Text;
    EXPECT_EQ(Component(*s)->LastSearchText, "2023");
    EXPECT_TRUE(s->PeriodModule()->FetchOnScroll) << "the fetch on scroll is back";
}

TEST_F(SearchScreenTest, AnEmptyTextIsRefusedByTheScreen) {
    auto s = Browsing();
    SearchWith(*s, [&](TfrmSearchDlg& d) {
        d.cbbText->SetText("");
        // The exception is caught right at the click, so it does not leave the timer callback and
        // SearchWith can still close the window.
        EXPECT_THROW(d.btnNext->Click(), EAbort) << "the screen's check ends the search silently";
        EXPECT_EQ(Year(*s), "2022");
    });
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_NE(messages.Last().Text.find("查找的值不可为空。"), std::string::npos) << messages.Last().Text;
}

// Ctrl+F typed in the browse grid opens the search, though only its menu "功能(&F)" enables the item; the
// menu, opened through Qt, shows the item enabled exactly while a grid has the focus.
TEST_F(SearchScreenTest, CtrlFAndTheFunctionMenuOfferTheSearchInAGrid) {
    auto s = Browsing();
    ASSERT_FALSE(s->mnSearch->Enabled()) << "as the form defines it";
    bool searched = false;
    // SearchWith is not used because it opens the search through mnSearchClick, whereas here the
    // key press has to do it.
    QTimer::singleShot(0, [&] {
        TfrmSearchDlg* d = Component(*s)->SearchForm;
        ASSERT_NE(d, nullptr);
        ProcessUntil([&] { return d->Showing(); });
        d->cbbFields->SetItemIndex(d->FieldNames.IndexOf("MG001"));
        d->cbbText->SetText("2024");
        d->btnNext->Click();
        searched = true;
        d->btnClose->Click();
    });
    // Character 6 is the control code that Ctrl+F produces. The call returns only after the
    // callback has closed the window, so searched can be checked at once.
    PressKey(s->gdHead, Qt::Key_F, Qt::ControlModifier, QString(QChar(6)));
    EXPECT_TRUE(searched) << "Ctrl+F opened the search";
    EXPECT_EQ(Year(*s), "2024");

    auto* bar = qobject_cast<QMenuBar*>(s->Window()->menuWidget());
    ASSERT_NE(bar, nullptr);
    struct Case {
        const char* focus;
        // Brings the screen into the state to be tested. The order of the cases matters: the first
        // enters modification, and the second cancels it before focusing the grid.
        std::function<void()> reach;
        bool enabled;
    } cases[] = {{"the start date being modified", [&] { ASSERT_TRUE(s->Modify()); }, false},
                 {"the browse grid",
                  [&] {
                      s->Cancel(false);
                      s->pgHead->SetActivePage(s->tbsBrowse);
                      s->gdHead->SetFocus();
                  },
                  true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        c.reach();
        ProcessMessages();
        QMenu* functions = nullptr;
        for (QAction* a : bar->actions())
            if (a->text() == "功能(&F)") functions = a->menu();
        ASSERT_NE(functions, nullptr);
        // Opening the menu is what brings the item's state up to date, so isEnabled is read only
        // afterwards. Unlike exec, popup returns at once and the test goes on with the menu open.
        functions->popup(QPoint(0, 0));
        QAction* search = nullptr;
        for (QAction* a : functions->actions())
            if (a->text() == "快速定位(&F)") search = a;
        ASSERT_NE(search, nullptr);
        EXPECT_EQ(search->isEnabled(), c.enabled);
        // Closed again so that the next case opens the menu afresh and gets a newly determined
        // state.
        functions->close();
        ProcessMessages();
    }
}

}  // namespace
