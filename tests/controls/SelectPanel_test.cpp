// The condition-input panel: condition texts from typed parts (hostile values, numbers past 32 bits),
// the whole-number, decimal and date orderings, the range put in order on exit by value type, style
// switching with the size exchange, the list buttons, lookups as the guarded typed message, the hints
// and words, and the panel's share of the code converter and the layout document.
#include "controls/SelectPanel.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/MT_Doc.h"
#include "platform/classes/MessageService.h"
#include "tests/core/TranslationTestRoot.h"
#include "tests/platform/ui/support/UiTestSupport.h"

namespace {

// ---- condition texts ------------------------------------------------------------------------------

TEST(SelectCondition, TextsFromTypedParts) {
    // text already holds the finished condition, because the builder runs while the table is being
    // made. Only the comparison is left for the loop.
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<std::string> none;
    // The whole table is built before the first pass, so one row that raises ESelectConditionError
    // ends the test before any text is compared. Rows with nothing to select expect an empty text,
    // not a dangling AND or an IN () without members. Quotes are written only for text and date
    // values, where an inner quote is doubled: x' OR '1'='1 stays one literal.
    for (const Case& c : {
             Case{"text range", TSelectCondition::Range("MG001", "2024", "2025", vt_String), "MG001 >= '2024' AND MG001 <= '2025'"},
             Case{"lower bound only", TSelectCondition::Range("MG001", "A", "", vt_String), "MG001 >= 'A'"},
             Case{"upper bound only", TSelectCondition::Range("MG001", "", "Z", vt_String), "MG001 <= 'Z'"},
             Case{"no bounds", TSelectCondition::Range("MG001", "", "", vt_String), ""},
             Case{"number range", TSelectCondition::Range("MG002", "-5", "12.50", vt_Number), "MG002 >= -5 AND MG002 <= 12.50"},
             Case{"beyond 32 bits", TSelectCondition::Range("MG002", "4294967297", "99999999999999999999", vt_Number),
                  "MG002 >= 4294967297 AND MG002 <= 99999999999999999999"},
             Case{"multi-selection", TSelectCondition::Discrete("T.MG001", {"a", "b"}, vt_String), "T.MG001 IN ('a','b')"},
             Case{"number list", TSelectCondition::Discrete("MG002", {"1", "2"}, vt_Float), "MG002 IN (1,2)"},
             Case{"empty list", TSelectCondition::Discrete("MG001", none, vt_String), ""},
             Case{"quotes doubled", TSelectCondition::Range("MG001", "x' OR '1'='1", "", vt_String), "MG001 >= 'x'' OR ''1''=''1'"},
             Case{"dates are texts", TSelectCondition::Discrete("MG003", {"2024/01/31"}, vt_Date), "MG003 IN ('2024/01/31')"},
         }) {
        EXPECT_EQ(c.text, c.expected) << c.name;
    }
}

// Number values and field names go into the condition without quotes, so doubling quotes cannot
// protect them. They have to be refused by an exception instead.
TEST(SelectCondition, HostileOrMalformedPartsRaise) {
    EXPECT_THROW(TSelectCondition::Range("MG002", "1; DROP TABLE X", "", vt_Number), ESelectConditionError);
    // The number form takes a sign and a decimal point, as -5 and 12.50 show in the test above,
    // but no exponent.
    EXPECT_THROW(TSelectCondition::Range("MG002", "1e5", "", vt_Number), ESelectConditionError);
    // One bad member fails the whole list; the valid 1 is not returned on its own.
    EXPECT_THROW(TSelectCondition::Discrete("MG002", {"1", "--"}, vt_Number), ESelectConditionError);
    // The explicit length of 3 keeps the zero byte inside the string. Built from the bare literal,
    // the string would end at "a" and the case would test nothing.
    EXPECT_THROW(TSelectCondition::Literal(std::string("a\0b", 3)), ESelectConditionError);
    // The value here is harmless; it is the field name that must raise. A qualified name such as
    // T.MG001 is still accepted, but one with spaces or operators is not, nor is an empty one.
    EXPECT_THROW(TSelectCondition::Range("MG001 OR 1=1", "a", "", vt_String), ESelectConditionError);
    EXPECT_THROW(TSelectCondition::Range("", "a", "", vt_String), ESelectConditionError);
    // MaxValues is an inclusive limit: one value more raises, and after pop_back exactly MaxValues
    // values pass.
    std::vector<std::string> many(TSelectCondition::MaxValues + 1, "v");
    EXPECT_THROW(TSelectCondition::Discrete("MG001", many, vt_String), ESelectConditionError);
    many.pop_back();
    EXPECT_NO_THROW(TSelectCondition::Discrete("MG001", many, vt_String));
}

// ---- orderings --------------------------------------------------------------------------------------

TEST(SelectOrdering, WholeNumbersAndDecimalsCompareWhole) {
    // Both results are compared for equality, so the functions must return exactly -1, 0 or 1, not
    // just a value of the right sign.
    struct Case {
        const char *a, *b;
        int integer, decimal;
    };
    // Each pair goes through both orderings, which differ only where a fraction counts. "1.5" and
    // "1.25" are no whole numbers, so both read as 0 and tie as integers, while as decimals .50 is
    // above .25 and gives 1. Leading zeros, trailing zeros after the point and the sign of zero
    // make no difference.
    for (const Case& c : {
             Case{"20", "3", 1, 1},
             Case{"abc", "5", -1, -1},                 // no number reads as 0
             Case{"4294967296", "5", 1, 1},            // 2^32: a truncated value would be 0
             Case{"4294967297", "1", 1, 1},            // a truncated value would be equal
             Case{"-4294967296", "0", -1, -1},
             Case{"99999999999999999999", "9223372036854775807", 1, 1},  // past 64 bits, digit-wise
             Case{"007", "7", 0, 0},
             Case{"-0", "0", 0, 0},
             Case{"1.5", "1.25", 0, 1},                // no integer: both read as 0
             Case{"-1.5", "-1.25", 0, -1},
             Case{"2.50", "2.5", 0, 0},
         }) {
        EXPECT_EQ(CompareRangeIntegers(c.a, c.b), c.integer) << c.a << " " << c.b;
        EXPECT_EQ(CompareRangeDecimals(c.a, c.b), c.decimal) << c.a << " " << c.b;
    }
}

TEST(SelectOrdering, DateTexts) {
    // expected is the date as year * 10000 + month * 100 + day, which lets dates be ordered as
    // plain integers. 0 stands for a text that is no date.
    struct Case {
        const char* text;
        TDateType type;
        int expected;
    };
    // A missing day reads as the first, so 2024/05 gives 20240501, and with two parts both the
    // month-first and the day-first type take month then year. The YY and YYY types count years
    // from 1911: 93 + 1911 = 2004 and 113 + 1911 = 2024. The leap day must be checked after that
    // addition, since 113 is no leap year but 2024 is.
    for (const Case& c : {
             Case{"2024/05", dt_YYYYMMDD, 20240501},
             Case{"2024/01/31", dt_YYYYMMDD, 20240131},
             Case{"93/07/01", dt_YYMMDD, 20040701},
             Case{"113/02/29", dt_YYYMMDD, 20240229},
             Case{"05/2024", dt_MMDDYYYY, 20240501},
             Case{"12/31/2023", dt_MMDDYYYY, 20231231},
             Case{"05/2024", dt_DDMMYYYY, 20240501},
             Case{"31/12/2023", dt_DDMMYYYY, 20231231},
             Case{"2023/02/29", dt_YYYYMMDD, 0},     // impossible date
             Case{"2024/x/01", dt_YYYYMMDD, 0},
             Case{"2024", dt_YYYYMMDD, 0},
             Case{"2024/01/01/01", dt_YYYYMMDD, 0},
             Case{"  /  /  ", dt_YYYYMMDD, 0},       // the blank mask text
         }) {
        EXPECT_EQ(ReadRangeDate(c.text, c.type, "/", "  /  /  "), c.expected) << c.text;
    }
}

// ---- the panel --------------------------------------------------------------------------------------

class TLookupForm : public TForm {
public:
    // The form keeps only a reference to the log, so the log must outlive it.
    explicit TLookupForm(std::vector<std::string>& log) : TForm(nullptr), log_(log) {
        SetName("frmLookup");
        SetBounds(0, 0, 600, 300);
    }
    std::string ClassName() const override { return "TLookupForm"; }
    // Runs in the middle of the lookup message, which lets a test change or free controls while
    // the sender is still waiting. Left empty, it is skipped.
    std::function<void()> DuringLookup;

protected:
    // The name and focus are logged before the hook runs, because the control may not exist
    // afterwards. m.Control is then read again: it has to turn null when its control was freed,
    // and "gone" records that.
    void UMF2Key(TLookupMessage& m) override {
        log_.push_back("F2 " + (m.Control ? m.Control->Name() : std::string("?")) +
                       (m.Control && m.Control->Focused() ? " focused" : ""));
        if (DuringLookup) DuringLookup();
        if (!m.Control) log_.push_back("gone");
    }

private:
    std::vector<std::string>& log_;
};

// The order of the members matters. The message scope needs messages, the form needs log, and
// panel is made by Make(), which uses form. Destruction runs the other way round, so the form goes
// before the log it writes to. The fixture never deletes panel or outside itself, as both are
// created with the form as owner.
class SelectPanelTest : public ::testing::Test {
protected:
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    std::vector<std::string> log;
    std::unique_ptr<TLookupForm> form = std::make_unique<TLookupForm>(log);
    TSelectPanel* panel = Make();
    TEdit* outside = nullptr;

    // The name spCond is also the Component ID in the layout document test; the two must stay the
    // same.
    TSelectPanel* Make() {
        auto* p = new TSelectPanel(form.get());
        p->SetName("spCond");
        p->SetParent(form.get());
        p->SetLeft(8);
        return p;
    }
    // Gives the focus somewhere to go outside the panel, which is what makes an exit happen. It
    // sits at 200, well below the panel.
    void AddOutside() {
        outside = new TEdit(form.get());
        outside->SetName("edOutside");
        outside->SetParent(form.get());
        outside->SetBounds(8, 200, 100, 21);
    }
    // Calls OrderRange directly, so the ordering can be tested without showing the form or moving
    // the focus.
    void Range(const std::string& b, const std::string& e) {
        panel->BeginEdit()->SetText(b);
        panel->EndEdit()->SetText(e);
        panel->OrderRange();
    }
    // Joins both edits with "..", so a swap shows up in one comparison and an empty end still
    // shows, as in "b..".
    std::string Texts() const { return panel->BeginEdit()->Text() + ".." + panel->EndEdit()->Text(); }

public:
    // The handlers are public because each TEST_F body is a derived class, and C++ does not let it
    // form &SelectPanelTest::OpenWin from a protected member.
    void OpenWin(TObject*, TWinControl* c) { log.push_back("open " + c->Name()); }
    // Logs the texts as they are when the event fires, which shows whether the range was already
    // in order by then.
    void Exited(TObject*) { log.push_back("exit " + Texts()); }
    void RefuseDelete(TObject*, bool& accept) { accept = false; }
    // Refuses only the switch to sp_UserChoice and leaves next as it came. Styles are logged as
    // numbers: 0 is the range, 1 the list and 2 the user's choice.
    void Changing(TObject*, TSelectStyle now, TSelectStyle& next, bool& accept) {
        log.push_back("changing " + std::to_string(now) + ">" + std::to_string(next));
        accept = next != sp_UserChoice;
    }
    void Changed(TObject*, TSelectStyle old, TSelectStyle next) {
        log.push_back("changed " + std::to_string(old) + ">" + std::to_string(next));
    }
};

TEST_F(SelectPanelTest, StartsAsTheRangeWithItsWordsAndSize) {
    EXPECT_EQ(panel->Width(), 353);
    EXPECT_EQ(panel->Height(), 45);
    EXPECT_EQ(panel->Style(), sp_Range);
    EXPECT_TRUE(panel->RangePanel()->Visible());
    EXPECT_FALSE(panel->ListPanel()->Visible());
    EXPECT_FALSE(panel->ChoiceBox()->Visible());
    EXPECT_EQ(panel->ChoiceBox()->Caption(), "区间选择");
    EXPECT_EQ(panel->BeginLabel()->Caption(), "起");
    EXPECT_EQ(panel->EndLabel()->Caption(), "止");
    EXPECT_EQ(panel->ListView()->ColumnCount(), 1);
    EXPECT_EQ(panel->ListView()->Column(0)->Caption(), "Data");
    EXPECT_EQ(panel->DeleteButton()->GlyphIndex(), 47);
    EXPECT_EQ(panel->ClearButton()->GlyphIndex(), 4);
    EXPECT_EQ(panel->ListButton()->GlyphIndex(), 8);
    // The one-line range: begin edit right of its label, the buttons and the end edit in a row.
    EXPECT_EQ(panel->BeginEdit()->Left(), panel->BeginLabel()->Left() + panel->BeginLabel()->Width() + 1);
    EXPECT_EQ(panel->BeginButton()->Left(), panel->BeginEdit()->Left() + panel->BeginEdit()->Width() + 2);
    EXPECT_EQ(panel->EndEdit()->Width(), panel->BeginEdit()->Width());
    EXPECT_EQ(panel->EndButton()->Left(), panel->EndEdit()->Left() + panel->EndEdit()->Width() + 2);
    // The hints reach the controls with the first change of the list only.
    EXPECT_EQ(panel->BeginEdit()->Hint(), "");
    // Only entry 0 is set here, yet the begin edit and the clear button get their hints too: one
    // change sends the whole list to the controls.
    panel->ChildHints()->SetStrings(0, "用户自定输入方式");
    EXPECT_EQ(panel->BeginEdit()->Hint(), "区间选择-起始信息");
    EXPECT_EQ(panel->ClearButton()->Hint(), "多选-删除己选信息");
    // The comparison covers the order as well as the members, and the base pointer type is needed
    // to match what GlyphButtons returns.
    const std::vector<TControl*> greyed{panel->ListButton(), panel->DeleteButton(), panel->ClearButton()};
    EXPECT_EQ(panel->GlyphButtons(), greyed);
}

TEST_F(SelectPanelTest, PutsARangeInOrderByValueType) {
    struct Case {
        const char* name;
        TValueType type;
        TDateType date;
        std::string mask, begin, end, expected;
        bool useDiscard = false;
    };
    // The rows are chosen so that a wrong ordering gives another result. As texts, "20" would sort
    // before "3", "10.5" before "9.75" and "5" before "abc". With one side empty nothing may move,
    // although an empty text sorts before "b".
    for (const Case& c : {
             Case{"numbers", vt_Number, dt_NoneCare, "", "20", "3", "3..20"},
             Case{"no number reads as 0", vt_Number, dt_NoneCare, "", "abc", "5", "abc..5"},
             Case{"past 32 bits", vt_Number, dt_NoneCare, "", "4294967296", "5", "5..4294967296"},
             Case{"texts", vt_String, dt_NoneCare, "", "b", "a", "a..b"},
             Case{"texts trimmed", vt_String, dt_NoneCare, "", "  b ", "a ", "a..b"},
             Case{"other mask never", vt_OtherMask, dt_NoneCare, "", "b", "a", "b..a"},
             Case{"dates", vt_Date, dt_YYYYMMDD, "", "2024/05", "2024/01/31", "2024/01/31..2024/05"},
             Case{"dates by text", vt_Date, dt_NoneCare, "", "2024/05", "2024/01/31", "2024/01/31..2024/05"},
             Case{"decimals", vt_Float, dt_NoneCare, "", "10.5", "9.75", "9.75..10.5"},
             Case{"decimals in order", vt_Float, dt_NoneCare, "", "9.75", "10.5", "9.75..10.5"},
             Case{"discard", vt_String, dt_NoneCare, "", "*", "A", "*..A", true},
             Case{"one side empty", vt_String, dt_NoneCare, "", "b", "", "b.."},
         }) {
        // One panel serves all rows, so each setting is written again for each row; otherwise a
        // row would run with what the row before it left behind.
        panel->SetValueType(c.type);
        panel->SetDateType(c.date);
        panel->SetDiscard("*");
        panel->SetUseDiscard(c.useDiscard);
        Range(c.begin, c.end);
        EXPECT_EQ(Texts(), c.expected) << c.name;
    }
}

// An edit with a mask is never really empty: untouched, it returns the mask's separators with
// spaces between them. That text has to count as empty. Compared as a text it would sort before
// 2024/05/01, since a space is below any digit, and the first OrderRange would move the date into
// the end edit.
TEST_F(SelectPanelTest, AnUntouchedMaskedEditIsNotOrdered) {
    panel->SetEditMask("9999/99/99;1;_");
    EXPECT_EQ(panel->BlankMaskText(), "    /  /  ");
    panel->SetValueType(vt_String);
    panel->BeginEdit()->SetText("2024/05/01");
    panel->OrderRange();
    EXPECT_EQ(panel->BeginEdit()->Text(), "2024/05/01");
    EXPECT_EQ(panel->EndEdit()->Text(), "    /  /  ");
    // With both sides filled in, the same call does swap them.
    panel->EndEdit()->SetText("2024/01/31");
    panel->OrderRange();
    EXPECT_EQ(panel->BeginEdit()->Text(), "2024/01/31");
    // The mask exchange keeps what the begin edit held.
    panel->SetEditMask("");
    EXPECT_EQ(panel->BeginEdit()->Text(), "2024/01/31");
    EXPECT_EQ(panel->BlankMaskText(), "");
}

TEST_F(SelectPanelTest, TypingARangeAndLeavingOrdersItThenFiresExit) {
    AddOutside();
    panel->SetValueType(vt_Number);
    panel->OnExit = TNotifyEvent(this, &SelectPanelTest::Exited);
    // The form must be shown first, because the test depends on real focus changes.
    form->Show();
    panel->BeginEdit()->SetFocus();
    TypeText(panel->BeginEdit(), "9000000000");
    panel->EndEdit()->SetFocus();
    TypeText(panel->EndEdit(), "7");
    EXPECT_EQ(Texts(), "9000000000..7");  // moving inside the panel is no exit
    // Leaving the panel orders the range first and fires OnExit second, so the handler logs
    // 7..9000000000. The single log entry also proves that going from one edit to the other fired
    // nothing.
    outside->SetFocus();
    EXPECT_EQ(Texts(), "7..9000000000");
    EXPECT_EQ(log, std::vector<std::string>{"exit 7..9000000000"});
    EXPECT_EQ(panel->ConditionText("MG002"), "MG002 >= 7 AND MG002 <= 9000000000");
}

TEST_F(SelectPanelTest, StyleSwitchExchangesTheSizeAndAsksFirst) {
    // The panel keeps a second size for the style not shown and swaps it in: 353 x 45 is put aside
    // as the other size while 200 x 105 applies, and the switch back restores it.
    panel->SetStyle(sp_Discrete);
    EXPECT_EQ(panel->Width(), 200);
    EXPECT_EQ(panel->Height(), 105);
    EXPECT_EQ(panel->OtherWidth(), 353);
    EXPECT_EQ(panel->OtherHeight(), 45);
    EXPECT_FALSE(panel->RangePanel()->Visible());
    EXPECT_TRUE(panel->ListPanel()->Visible());
    panel->SetStyle(sp_Range);
    EXPECT_EQ(panel->Width(), 353);
    EXPECT_EQ(panel->Height(), 45);

    // Attached only after the first two switches, so those leave nothing in the log.
    panel->OnStyleChanging = TStyleChangingEvent(this, &SelectPanelTest::Changing);
    panel->OnStyleChange = TStyleChangeEvent(this, &SelectPanelTest::Changed);
    // A refusal leaves a "changing 0>2" entry with no "changed" after it, and the next request
    // still starts from style 0.
    panel->SetStyle(sp_UserChoice);  // refused
    EXPECT_EQ(panel->Style(), sp_Range);
    panel->SetStyle(sp_Discrete);
    // The extra parentheses keep the commas in the braces from being taken as further macro
    // arguments.
    EXPECT_EQ(log, (std::vector<std::string>{"changing 0>2", "changing 0>1", "changed 0>1"}));
}

TEST_F(SelectPanelTest, UserChoiceFollowsTheCheckBox) {
    panel->SetStyle(sp_UserChoice);
    EXPECT_TRUE(panel->ChoiceBox()->Visible());
    EXPECT_TRUE(panel->RangePanel()->Visible());
    // The setter and the check box work in both directions: setting the property unchecks the box,
    // and clicking the box below sets the property. Either way the visible part changes with it.
    panel->SetUserChoice(false);
    EXPECT_FALSE(panel->ChoiceBox()->Checked());
    EXPECT_FALSE(panel->RangePanel()->Visible());
    EXPECT_TRUE(panel->ListPanel()->Visible());
    panel->ChoiceBox()->Click();
    EXPECT_TRUE(panel->UserChoice());
    EXPECT_TRUE(panel->RangePanel()->Visible());
    panel->BeginEdit()->SetText("A");
    EXPECT_EQ(panel->ConditionText("MG001"), "MG001 >= 'A'");
    // The begin edit still holds "A", but the condition is built only from the part now chosen,
    // here the list.
    panel->SetUserChoice(false);
    panel->AddValue("O'Neil");
    panel->AddValue("B");
    EXPECT_EQ(panel->ConditionText("MG001"), "MG001 IN ('O''Neil','B')");
}

TEST_F(SelectPanelTest, MultiSelectionDeleteClearSortAndDuplicates) {
    panel->SetStyle(sp_Discrete);
    // The mixed case matters later: "A" and "a" are different values until the duplicate check
    // ignores case.
    for (const char* v : {"b", "A", "a", "c"}) panel->AddValue(v);
    form->Show();
    panel->ListView()->SetSelected(panel->ListView()->Item(1));
    panel->DeleteButton()->Click();
    EXPECT_EQ(panel->Values(), (std::vector<std::string>{"b", "a", "c"}));
    // With the handler refusing, the same click must leave all three values in place.
    panel->OnDeleteClick = TAcceptEvent(this, &SelectPanelTest::RefuseDelete);
    panel->DeleteButton()->Click();
    EXPECT_EQ(panel->Values().size(), 3u);

    // The list is now b, a, c, A. Sorting without regard to case puts a and A side by side with a
    // still first, so A is the one dropped and a, b, c remain.
    panel->AddValue("A");
    panel->SetCheckDuplicate(cd_CaseInsensitive);  // sorts, then drops the later of equal neighbours
    EXPECT_TRUE(panel->SortListBox());
    EXPECT_EQ(panel->Values(), (std::vector<std::string>{"a", "b", "c"}));
    // Emitting the header's signal stands in for a mouse click on the column and needs no screen
    // position.
    emit panel->ListView()->Tree()->header()->sectionClicked(0);  // already the sort column: reversed
    EXPECT_EQ(panel->Values(), (std::vector<std::string>{"c", "b", "a"}));

    panel->ClearButton()->Click();
    EXPECT_TRUE(panel->Values().empty());
    EXPECT_TRUE(panel->ListView()->Focused());
    EXPECT_EQ(panel->ConditionText("MG001"), "");
}

// Each button first focuses its own control, then sends the message to the form, and only then
// fires OnOpenWinClick. The log checks that order for all three.
TEST_F(SelectPanelTest, LookupButtonsSendTheTypedMessageForTheirControl) {
    panel->OnOpenWinClick = TOpenWinClickEvent(this, &SelectPanelTest::OpenWin);
    form->Show();
    panel->BeginButton()->Click();
    panel->EndButton()->Click();
    // The list has to be shown before its button is used, since a hidden control cannot take the
    // focus.
    panel->SetStyle(sp_Discrete);
    panel->ListButton()->Click();
    EXPECT_EQ(log, (std::vector<std::string>{"F2 BeginEdit focused", "open BeginEdit", "F2 EndEdit focused",
                                             "open EndEdit", "F2 ListView focused", "open ListView"}));
}

TEST_F(SelectPanelTest, APanelFreedDuringTheLookupIsSeenAsGone) {
    panel->OnOpenWinClick = TOpenWinClickEvent(this, &SelectPanelTest::OpenWin);
    form->Show();
    // The panel is freed inside the click of its own button. After the message returns, the click
    // must not touch the panel or fire OnOpenWinClick, so no "open" entry follows. The fixture's
    // panel pointer is dangling from here on and must not be used again.
    form->DuringLookup = [&] { delete panel; };
    panel->BeginButton()->Click();
    EXPECT_EQ(log, (std::vector<std::string>{"F2 BeginEdit focused", "gone"}));
}

// The maximum of 100 keeps index 9 within range, so the failure comes from loading the picture and
// not from a range check.
class TFailingGlyphs : public IGlyphSource {
public:
    int GetMaxBmpID() override { return 100; }
    bool LoadBmp(TBitmap&, int) override { return false; }
};

TEST_F(SelectPanelTest, AGlyphThatFailsLeavesAllThreeWithoutAndKeepsTheNumber) {
    TFailingGlyphs failing;
    // The source is declared before the scope that installs it, so it is still alive when the
    // scope ends.
    TGlyphSourceScope glyphs(failing);
    panel->SetGlyphIndex(9);
    // The number stays at the 8 it had before, while the buttons drop to 0. After a failed load,
    // the property and the buttons therefore differ.
    EXPECT_EQ(panel->GlyphIndex(), 8);
    for (TF2Button* b : {panel->BeginButton(), panel->EndButton(), panel->ListButton()}) EXPECT_EQ(b->GlyphIndex(), 0);
}

// Enabled() is read on the inner controls themselves, so the panel has to pass the state on to
// each one and not rely on being disabled as their parent.
TEST_F(SelectPanelTest, DisablingReachesEveryInnerControl) {
    panel->SetEnabled(false);
    EXPECT_FALSE(panel->RangePanel()->Enabled());
    EXPECT_FALSE(panel->BeginEdit()->Enabled());
    EXPECT_FALSE(panel->ClearButton()->Enabled());
    panel->SetEnabled(true);
    EXPECT_TRUE(panel->ListView()->Enabled());
}

TEST_F(SelectPanelTest, TheCodeConverterTurnsWordsHintsAndList) {
    TTranslationTestRoot root;
    TCodeConverter converter(nullptr, TCodeConverterSettings::FromCodePages("936", "950", "936", root.Root()));
    // The expected texts below hold only for this direction, so the test stops here if the code
    // pages give another mode.
    ASSERT_EQ(converter.DisplayMode, cpmGBToBig5);
    panel->SetHintWord("会计");
    panel->ChildHints()->SetStrings(1, "期间");
    TStringList words;
    words.SetText("会计\n期间");
    panel->SetBeginWords(&words);
    // AddValue returns the new list item, so further columns can be filled through its SubItems.
    panel->AddValue("设置")->SubItems()->Add("会计");
    panel->SetColumnCaptions("期间");
    // Only the form is passed in; the converter has to find the panel and its own texts from
    // there. The choice box caption and the begin label must follow the converted hint word and
    // the first of the begin words.
    converter.ConvertForm(form.get(), "", false);
    EXPECT_EQ(panel->HintWord(), "會計");
    EXPECT_EQ(panel->ChoiceBox()->Caption(), "會計");
    EXPECT_EQ(panel->BeginEdit()->Hint(), "期間");
    EXPECT_EQ(panel->BeginWords()->Strings(1), "期間");
    EXPECT_EQ(panel->BeginLabel()->Caption(), "會計");
    EXPECT_EQ(panel->Values(), std::vector<std::string>{"設置"});
    EXPECT_EQ(panel->ListView()->Item(0)->SubItems()->Strings(0), "會計");
    EXPECT_EQ(panel->ListView()->Column(0)->Caption(), "期間");
    // If this mode were handled, the hint word would go back to its simplified form.
    panel->ConvertTexts(converter, cpmBig5ToGB, true);  // other modes leave them
    EXPECT_EQ(panel->HintWord(), "會計");
}

TEST_F(SelectPanelTest, TheLayoutDocumentSetsWordListsAndFlags) {
    auto doc = TMT_Doc::CreateFromText(
        "<?xml version=\"1.0\" encoding=\"GB2312\"?><MT_User><Components><Component ID=\"spCond\">"
        "<BeginWords>从\r\n从日期</BeginWords><CanOpenWin>0</CanOpenWin><HintWord>自选</HintWord>"
        "</Component></Components></MT_User>");
    // The component is matched by its ID to the control's name. The line break in BeginWords
    // splits it into two entries, the first of which becomes the label, and a CanOpenWin of 0 also
    // hides the begin button.
    doc->ApplyToForm(form.get());
    EXPECT_EQ(panel->BeginWords()->Count(), 2);
    EXPECT_EQ(panel->BeginWords()->Strings(1), "从日期");
    EXPECT_EQ(panel->BeginLabel()->Caption(), "从");
    EXPECT_FALSE(panel->CanOpenWin());
    EXPECT_FALSE(panel->BeginButton()->Visible());
    EXPECT_EQ(panel->HintWord(), "自选");
}

// Form definitions find the class and its properties by these strings, so renaming one here means
// that stored definitions no longer match.
TEST_F(SelectPanelTest, RegisteredForFormDefinitions) {
    const TClassInfo* info = GetClass("TSelectPanel");
    // A null class info ends the test, as the property lookups make sense only for a registered
    // class.
    ASSERT_NE(info, nullptr);
    for (const char* p : {"Style", "UserChoice", "ValueType", "DateType", "EditMask", "BeginWords", "ChildHints",
                          "CheckDuplicate", "OnOpenWinClick", "OnStyleChanging", "OnDeleteClick"})
        EXPECT_NE(GetPropInfo(panel, p), nullptr) << p;
}

}  // namespace
