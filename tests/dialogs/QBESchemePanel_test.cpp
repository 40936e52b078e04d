// The query dialog's scheme panel over the accounting-period screen and the in-process server: its
// parts and view styles; a scheme of the grid page and one of the advanced page saved, reopened,
// renamed (with the refusals) and deleted through the calls the panel makes, the screen's query menu
// following and running a saved scheme; the failures with their message lines; and a save through
// the real name dialog, replacing after the question.
#include "dialogs/QBESchemePanel.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <QTreeWidget>

#include "datamodules/BaseCD.h"
#include "dialogs/DocuConditionCF.h"
#include "periods/Peri07CF.h"
#include "platform/db/DBClient.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/StdCtrls.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

class SchemePanelTest : public TScreenTest {
protected:
    void SetUp() override {
        RegisterQueryDialog();
        RegisterSchemePanel();
        AddYears({"2023", "2024"});
        screen = OpenScreen<TfrmPeri07>();
        query = dynamic_cast<TQBEForm*>(screen->QueryDialog());
        ASSERT_NE(query, nullptr);
        panel = dynamic_cast<TQBESchemePanel*>(query->SchemePanel());
        ASSERT_NE(panel, nullptr);
        label = query->RecordInfos.Values("MG001");
    }
    void TearDown() override {
        screen.reset();
        TfrmSingle::SetQueryDialogFactory(nullptr);
        TQBEForm::SetSchemePanelFactory(nullptr);
    }
    // Saves the active page under a name, as if the name dialog had answered.
    void Save(const std::string& name, bool replace = false) {
        panel->AskName = [=](TComponent*) { return OleVariant::ArrayOf({OleVariant(name), OleVariant(replace)}); };
        panel->btnInsert->Click();
    }
    TListItem* ItemOf(const std::string& caption) {
        for (int i = 0; i < panel->lstCondition->ItemCount(); ++i)
            if (panel->lstCondition->Item(i)->Caption() == caption) return panel->lstCondition->Item(i);
        return nullptr;
    }
    std::string Captions() {
        std::string out;
        for (int i = 0; i < panel->lstCondition->ItemCount(); ++i) out += (i ? "," : "") + panel->lstCondition->Item(i)->Caption();
        return out;
    }
    std::string MenuCaptions() {
        std::string out;
        TMenuItem* items = screen->mnCondition->Items();
        for (int i = 0; i < items->Count(); ++i) out += (i ? "," : "") + items->Items(i)->Caption();
        return out;
    }
    std::unique_ptr<TfrmPeri07> screen;
    TQBEForm* query = nullptr;
    TQBESchemePanel* panel = nullptr;
    std::string label;
};

TEST_F(SchemePanelTest, PartsColumnsAndViewStyles) {
    ASSERT_NE(query->FindComponent("lstCondition"), nullptr) << "the parts belong to the dialog";
    EXPECT_EQ(panel->lstCondition->Parent(), query->pnlCondition);
    EXPECT_EQ(panel->pnlTitle->Caption(), " 查询方案");
    EXPECT_EQ(panel->btnInsert->Caption(), "保存(&N)");
    EXPECT_EQ(panel->btnOpen->Hint(), "开启");
    EXPECT_EQ(panel->btnDelete->Caption(), "删除(&D)");
    EXPECT_EQ(panel->lstCondition->SortType(), stText);
    ASSERT_EQ(panel->lstCondition->ColumnCount(), 2);
    EXPECT_EQ(panel->lstCondition->Column(0)->Caption(), "方案名称");
    EXPECT_EQ(panel->lstCondition->Column(0)->Alignment(), taRightJustify);
    EXPECT_EQ(panel->lstCondition->Column(1)->Caption(), "创建时间");
    EXPECT_EQ(panel->lstCondition->ViewStyle(), vsIcon);
    EXPECT_TRUE(panel->miLargeIcon->Checked());
    // The view button walks the four styles round; the menu items set one directly.
    struct Step {
        TViewStyle style;
        TMenuItem* TQBESchemePanel::*checked;
    } steps[] = {{vsSmallIcon, &TQBESchemePanel::miSmallIcon},
                 {vsList, &TQBESchemePanel::miList},
                 {vsReport, &TQBESchemePanel::miReport},
                 {vsIcon, &TQBESchemePanel::miLargeIcon}};
    for (const Step& s : steps) {
        panel->ToolButton1->Click();
        EXPECT_EQ(panel->lstCondition->ViewStyle(), s.style);
        EXPECT_TRUE((panel->*s.checked)->Checked()) << s.style;
    }
    panel->miReport->Click();
    EXPECT_EQ(panel->lstCondition->ViewStyle(), vsReport);
    EXPECT_TRUE(panel->miReport->Checked());
    EXPECT_FALSE(panel->miLargeIcon->Checked());
}

TEST_F(SchemePanelTest, SavedReopenedRenamedAndDeletedOnTheServer) {
    ASSERT_FALSE(label.empty());
    // The grid page.
    query->SetActivePageIndex(0);
    query->SetRowLimitText("500");
    query->SetGridRows({{label, "等于", "2024", "AND"}});
    Save("first");
    EXPECT_EQ(env.Query("SELECT NCONDITION, ActivePage, CREATE_DATE FROM DOCUS"),
              "first|0|" + FormatDateTime("yyyymmdd", Date()));
    EXPECT_EQ(env.Query("SELECT VCONDITION FROM DOCUS"), "500\a" + label + "\r\n等于\r\n2024\r\nAND\b")
        << "the empty last row adds nothing";
    EXPECT_EQ(Captions(), "first");
    EXPECT_EQ(panel->lstCondition->Item(0)->SubItems()->Strings(0), FormatDateTime("yyyy/mm/dd", Date()));
    EXPECT_EQ(MenuCaptions(), "first") << "the screen's query menu follows";
    // The advanced page.
    query->SetActivePageIndex(1);
    query->SetAdvancedLines({"(PERMG.MG001 = '2023')"});
    query->SetSortItems({{"年度\tMG001", true}});
    query->SetBodyChecked(false);
    Save("second");
    EXPECT_EQ(env.Query("SELECT VCONDITION FROM DOCUS WHERE NCONDITION = 'second'"),
              "500\a(PERMG.MG001 = '2023')\r\n\x03年度\tMG001\b1\t\x03" "0\x03");
    EXPECT_EQ(Captions(), "first,second");

    // Reopened: each on its own page.
    query->SetGridRows({});
    query->SetAdvancedLines({});
    query->SetSortItems({});
    panel->lstCondition->SetSelected(ItemOf("first"));
    panel->btnOpen->Click();
    EXPECT_EQ(query->ActivePageIndex(), 0);
    ASSERT_FALSE(query->GridRows().empty());
    EXPECT_EQ(query->GridRows()[0], (TQBEGridRow{label, "等于", "2024", "AND"}));
    panel->lstCondition->SetSelected(ItemOf("second"));
    panel->lstConditionDblClick(panel->lstCondition);
    EXPECT_EQ(query->ActivePageIndex(), 1);
    EXPECT_EQ(query->AdvancedLines(), std::vector<std::string>{"(PERMG.MG001 = '2023')"});
    EXPECT_EQ(query->SortItems(), (std::vector<TQBESortItem>{{"年度\tMG001", true}}));
    EXPECT_FALSE(query->BodyChecked());

    // A scheme of the body page opens there again with the body box checked.
    query->SetActivePageIndex(2);
    query->SetBodyChecked(true);
    query->SetBodyLines({"(PERMH.MH002 = '01')"});
    Save("third");
    EXPECT_EQ(env.Query("SELECT ActivePage FROM DOCUS WHERE NCONDITION = 'third'"), "2");
    query->SetBodyChecked(false);
    query->SetBodyLines({});
    query->SetActivePageIndex(0);
    panel->lstCondition->SetSelected(ItemOf("third"));
    panel->btnOpen->Click();
    EXPECT_EQ(query->ActivePageIndex(), 2);
    EXPECT_TRUE(query->BodyChecked());
    EXPECT_TRUE(query->TabSheet3->TabVisible());
    EXPECT_EQ(query->BodyLines(), std::vector<std::string>{"(PERMH.MH002 = '01')"});
    messages.Answer(mbYes);
    panel->btnDelete->Click();
    query->SetBodyChecked(false);

    // The screen's menu runs a scheme: its page is loaded and the head queried with it.
    TMenuItem* second = screen->mnCondition->Items()->Items(1);
    ASSERT_EQ(second->Caption(), "second");
    query->SetActivePageIndex(0);
    const size_t shownBefore = messages.Shown().size();
    second->Click();
    EXPECT_EQ(messages.Shown().size(), shownBefore) << (messages.Shown().empty() ? "" : messages.Last().Text);
    EXPECT_EQ(query->ActivePageIndex(), 1);
    EXPECT_EQ(dynamic_cast<TdmBase*>(screen->DataModule)->cdsMain->RecordCount(), 1) << "the year of the scheme";

    // Renamed in place, with the refusals keeping the caption.
    struct Refusal {
        std::string typed;
        const char* message;
    } refusals[] = {{"   ", "方案名不可空白!"},
                    {std::string(21, 'n'), "方案名长度不可大于20!"},
                    {"second", "此方案名称已经存在！"}};
    for (const Refusal& r : refusals) {
        const size_t before = messages.Shown().size();
        panel->lstCondition->FinishEdit(ItemOf("first"), r.typed);
        ASSERT_EQ(messages.Shown().size(), before + 1) << r.message;
        EXPECT_EQ(Trim(messages.Last().Text), r.message);
        EXPECT_EQ(Captions(), "first,second") << r.message;
    }
    const std::string twenty(20, 'r');
    panel->lstCondition->FinishEdit(ItemOf("first"), twenty);
    EXPECT_EQ(Captions(), twenty + ",second") << "20 characters are a name, and the list stays sorted";
    EXPECT_EQ(env.Query("SELECT NCONDITION FROM DOCUS ORDER BY NCONDITION"), twenty + "\nsecond");
    EXPECT_EQ(MenuCaptions(), twenty + ",second") << "the menu item is renamed where it stands";
    EXPECT_TRUE(screen->DataModule->cdsSaveCondition->Locate("NCONDITION", OleVariant(twenty)));

    // Deleted after the question; No keeps it.
    panel->lstCondition->SetSelected(ItemOf("second"));
    messages.Answer(mbNo);
    panel->btnDelete->Click();
    EXPECT_EQ(Trim(messages.Last().Text), "确实要删除此方案吗？second");
    EXPECT_EQ(Captions(), twenty + ",second");
    messages.Answer(mbYes);
    panel->btnDelete->Click();
    EXPECT_EQ(Captions(), twenty);
    EXPECT_EQ(MenuCaptions(), twenty);
    EXPECT_EQ(env.Query("SELECT COUNT(*) FROM DOCUS"), "1");
}

TEST_F(SchemePanelTest, FailuresShowTheirMessageLines) {
    // The server refuses a name with a control character: the save fails with line 1.
    Save("a\x01" "b");
    ASSERT_FALSE(messages.Shown().empty());
    EXPECT_EQ(Trim(messages.Last().Text), "方案保存失败!") << "the converter's box";
    EXPECT_EQ(messages.Last().Type, mtError);
    EXPECT_EQ(env.Query("SELECT COUNT(*) FROM DOCUS"), "0");
    // A stored text that cannot be read: line 4; a scheme with a bad date is not listed at all.
    env.Exec("INSERT INTO DOCUS (COMPANY, NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) VALUES "
             "('C01', 'broken', 'U01', 'PERI07', '20240101', 'no row limit', 0), "
             "('C01', 'undated', 'U01', 'PERI07', '2024', '500\a', 0)");
    panel->RefreshSchemes();
    EXPECT_EQ(Captions(), "broken");
    panel->lstCondition->SetSelected(ItemOf("broken"));
    panel->btnOpen->Click();
    EXPECT_EQ(Trim(messages.Last().Text), "方案载入失败!");
    // Gone behind the panel's back: the rename shows line 11 and raises the server's answer, the delete
    // raises it; the caption stays.
    env.Exec("DELETE FROM DOCUS WHERE NCONDITION = 'broken'");
    EXPECT_THROW(panel->lstCondition->FinishEdit(ItemOf("broken"), "new name"), Exception);
    EXPECT_EQ(Trim(messages.Last().Text), "更改方案名失败!");
    EXPECT_EQ(Captions(), "broken");
    messages.Answer(mbYes);
    panel->lstCondition->SetSelected(ItemOf("broken"));
    EXPECT_THROW(panel->btnDeleteClick(panel->btnDelete), Exception);
    // A list the server refuses raises its message; the list's style and updates come back.
    panel->miReport->Click();
    const std::string user = screen->Brokers()->UserID;
    screen->Brokers()->UserID = "U99";
    try {
        panel->RefreshSchemes();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("U99"), std::string::npos) << e.Message();
    }
    screen->Brokers()->UserID = user;
    EXPECT_EQ(panel->lstCondition->ViewStyle(), vsReport);
    EXPECT_TRUE(panel->lstCondition->Tree()->updatesEnabled());
}

TEST_F(SchemePanelTest, SavedThroughTheNameDialogAndReplacedAfterTheQuestion) {
    query->SetRowLimitText("500");
    query->SetGridRows({{label, "等于", "2023", "AND"}});
    auto answerDialog = [&](const std::string& name, bool replaceAnswer) {
        QTimer::singleShot(0, [&, name, replaceAnswer] {
            auto* d = dynamic_cast<TfrmDocuCondition*>(query->FindComponent("frmDocuCondition"));
            ASSERT_NE(d, nullptr);
            if (replaceAnswer) messages.Answer(mbOK);
            d->edConName->SetText(name);
            d->btnOk->Click();
        });
    };
    answerDialog("by dialog", false);
    panel->btnInsert->Click();
    EXPECT_EQ(env.Query("SELECT VCONDITION FROM DOCUS WHERE NCONDITION = 'by dialog'"),
              "500\a" + label + "\r\n等于\r\n2023\r\nAND\b");
    query->SetGridRows({{label, "等于", "2024", "OR"}});
    answerDialog("by dialog", true);
    panel->btnInsert->Click();
    EXPECT_EQ(messages.Last().Type, mtConfirmation) << "asked before replacing";
    EXPECT_EQ(env.Query("SELECT VCONDITION FROM DOCUS WHERE NCONDITION = 'by dialog'"),
              "500\a" + label + "\r\n等于\r\n2024\r\nOR\b");
    EXPECT_EQ(Captions(), "by dialog");
}

}  // namespace
