// The single-table screen: a test screen derived from it over a single-table data module on PERMG,
// opened offscreen against an in-process application server and the host library's work centre:
// page turning and its refusal by rights, every branch of the save, a save whose step raises, the
// open modes with their result codes, the import mode that closes even when the import raises, the
// host's condition on show, title-click sorting, the query dialog and the saved schemes (in the query
// button's drop-down from the first show), Ctrl+N and Ctrl+P, the calculator button's place and picture.
#include "screens/SingleCF.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QWidgetAction>

#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "controls/QwkEdit.h"
#include "core/BuildVariant.h"
#include "core/UDFFields.h"
#include "core/UserDefINI.h"
#include "datamodules/SingleCD.h"
#include "host/WorkCenterManager.h"
#include "platform/classes/ComponentRef.h"
#include "platform/classes/FormResources.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Menus.h"
#include "screens/ToolImages.h"
#include "tests/datamodules/support/DataModuleTestSupport.h"
#include "tests/host/support/ScriptedPickers.h"
#include "tests/platform/ui/support/UiTestSupport.h"
#include "tests/screens/support/GridTitlePictures.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

// The result code depends on the open mode alone: of the modes 0 to 12 tried here, 7 and 8 give 1
// and the others give 2. The second half sets rights elements by hand and asks for pages 0 to 16,
// so both ends of the refusable range are covered.
TEST(SingleRules, ResultCodeByOpenModeAndPageRefusalByRights) {
    for (int mode = 0; mode <= 12; ++mode)
        EXPECT_EQ(SingleResultCode(static_cast<uint8_t>(mode)), mode == 7 || mode == 8 ? 1 : 2) << mode;
    TRightSet rights;
    // A page's element is its index plus 15, and a contained element means the page is refused.
    // Page 1 is looked up as 16 and page 14 as 29. Elements 15 and 30 would fit pages 0 and 15 by
    // the same sum, so they are set to show that the range check comes before the lookup's answer
    // counts.
    rights.Include(16);  // page 1
    rights.Include(29);  // page 14
    rights.Include(15);  // page 0: never refused
    rights.Include(30);  // beyond page 14: never refused
    for (int page = 0; page <= 16; ++page)
        EXPECT_EQ(PageRefusedByRights(rights, page), page == 1 || page == 14) << page;
}

// Which step of the save raises.
enum class TSaveFault { None, Post, Sync, Apply };

// Stands in for the real data module and lets a test break one step of the save. Sync and Apply
// raise from the overrides below. Post has no override here: the test that wants it hangs a
// raising handler on the head's BeforePost instead. With fault None and refuseApply false,
// ApplyDataSet is the inherited one, so normal saves reach the server.
class TdmSingleProbe : public TdmSingle {
public:
    explicit TdmSingleProbe(TComponent* owner) : TdmSingle(owner) {}
    std::string ClassName() const override { return "TdmSingleProbe"; }
    TSaveFault fault = TSaveFault::None;
    bool refuseApply = false;
    // Without a fault this does nothing; the inherited step is not called.
    void SyncBodyKeys() override {
        if (fault == TSaveFault::Sync) throw EDatabaseError("body keys refused");
    }
    // The two export overrides write no file. Each notes its kind here and reports success, so a
    // test can tell which of the two paths the menu command took.
    std::vector<std::string> exports;  // the unformatted exports that ran
    bool ExportToXLS(TDataSet*, TComponent*) override {
        exports.push_back("file");
        return true;
    }
    bool ExportToExcelAsText(TDataSet*, TComponent*) override {
        exports.push_back("text");
        return true;
    }
    // The order matters: a fault raises first, a refusal returns false second, and the real apply
    // runs last. The two failures take different ways through Save. An exception passes out of
    // Save to the caller, while false makes Save itself return false after a message box.
    bool ApplyDataSet(TDataSet* DataSet) override {
        if (fault == TSaveFault::Apply) throw EDatabaseError("server gone");
        if (refuseApply) return false;
        return TdmSingle::ApplyDataSet(DataSet);
    }
};

// What the last close of a probe reported.
struct TCloseRecord {
    // Counts closes instead of setting a flag, so a screen that closes twice shows up as 2. Tests
    // that loop over cases reset the whole record with closed = {} before each screen.
    int closes = 0;
    TCloseAction action = caNone;
    int resultCode = 0;
};

// A scripted query dialog: the condition it answers, or a refusal.
class TScriptedQueryDialog : public TComponent, public ISingleQueryDialog {
public:
    using TComponent::TComponent;
    std::string ClassName() const override { return "TScriptedQueryDialog"; }
    // What Execute hands out. Tests change these between queries on the same dialog.
    std::string where, orderBy;
    bool accept = true;
    int topRow = 0, setups = 0, executes = 0;
    // -1 means that no scheme was loaded. Tests set it back to -1 before a step that must not load
    // one.
    int schemePage = -1;
    std::string schemeCondition;
    std::string GetWhere() const override { return where; }
    std::string OrderByText() const override { return orderBy; }
    void SetupHead(TDataSet*, const std::string&, const std::string&, const std::string&, int) override { ++setups; }
    void SetTopRow(int Rows) override { topRow = Rows; }
    int GetTopRow() const override { return topRow; }
    // Both outputs are filled even when accept is false, so a caller that ignores the return value
    // would run a cancelled query.
    bool Execute(std::string& Where, std::string& OrderBy) override {
        ++executes;
        Where = where;
        OrderBy = orderBy;
        return accept;
    }
    // Only remembers the scheme. ApplyCondition hands the remembered condition back later, so
    // LoadScheme has to run first; without it the condition would be empty.
    void LoadScheme(int ActivePage, const std::string& Condition) override {
        schemePage = ActivePage;
        schemeCondition = Condition;
    }
    void ApplyCondition(std::string& Where, std::string& OrderBy) override {
        Where = schemeCondition;
        OrderBy = "";
    }
};

// The screen under test. It counts prints, imports and closes instead of doing the outside work,
// and its switches choose between a scripted and an inherited behaviour. Switches that matter
// while the screen opens, such as withQueryDialog, must be set in the Prepare function given to
// Opened; the others can be set at any time before the step they affect.
class TfrmSingleProbe : public TfrmSingle {
public:
    using TfrmSingle::TfrmSingle;
    std::string ClassName() const override { return "TfrmSingleProbe"; }

    // Filled from the form definition: the registration below ties each name to its member, so
    // these stay null if a name in the definition and a name in the registration differ.
    TDBEdit* edMG001 = nullptr;
    TDBEdit* edMG002 = nullptr;
    TDBEdit* edMG003 = nullptr;
    TTabSheet* tbsHead2 = nullptr;
    int prints = 0;
    // Starts as true so that a false value after printing proves that Print ran with the preview
    // off, and is not just the initial value.
    bool previewAtPrint = true;
    bool failImport = false;
    int imports = 0;
    bool withQueryDialog = false;
    // Not owned through this pointer. The dialog's owner is the screen, which destroys it, so a
    // test must not use it after the screen is gone.
    TScriptedQueryDialog* dialog = nullptr;
    // Points into the fixture, because a screen that frees itself takes its own members along and
    // the result of the close has to outlive it.
    TCloseRecord* closeRecord = nullptr;

    // Looked up by registered name, so the registration of TdmSingleProbe is needed before a
    // screen opens. Module() relies on this choice: its static_cast is right only because the data
    // module is made from this class.
    const TClassInfo* DataModuleClass() override { return FindClass("TdmSingleProbe"); }
    TdmSingleProbe* Module() const { return static_cast<TdmSingleProbe*>(DataModule); }
    TwwClientDataSet* Head() const { return Module()->cdsMain; }

    // The data module is created before the inherited handler runs, so that handler already has
    // DataModule to work with.
    void FormCreate(TObject* Sender) {
        CreateScreenDataModule();
        TfrmSingle::FormCreate(Sender);
    }
    // The inherited handler runs first because it decides Action; recording before it would store
    // the value the caller passed in. ResultCode is read at the same moment, while the screen
    // still exists.
    void FormClose(TObject* Sender, TCloseAction& Action) {
        TfrmSingle::FormClose(Sender, Action);
        if (closeRecord) *closeRecord = {closeRecord->closes + 1, Action, ResultCode()};
    }
    // Counts calls and prints nothing. Batch printing calls it once for each chosen row, which is
    // how a test sees 3 prints for three selected records.
    bool Print() override {
        ++prints;
        previewAtPrint = Preview;
        return true;
    }
    bool realImport = false;
    // realImport is checked before failImport, so with both set the inherited import runs and
    // failImport has no effect. The count goes up before either, so an import that raises is
    // counted too.
    void ImportData(const std::string& Xml) override {
        ++imports;
        if (realImport) return TfrmSingle::ImportData(Xml);
        if (failImport) throw EDatabaseError("import refused");
    }
    // Returning null is how a screen says that it has no query dialog, and the query button then
    // stays disabled. The dialog is created with the screen as owner, so nothing has to delete it.
    ISingleQueryDialog* CreateQueryDialog() override {
        if (!withQueryDialog) return nullptr;
        dialog = new TScriptedQueryDialog(this);
        return dialog;
    }
    // The added parentheses mark a condition that came this way: PERMG.MG001 = '2001' becomes
    // (PERMG.MG001 = '2001'), while a saved scheme's condition arrives without them. An empty
    // condition stays empty, since "()" would be no valid condition. The text "raise" is the
    // trigger for a query error.
    void TransformCondition(const std::string& Condition, std::string& Result) override {
        if (Condition == "raise") throw EDatabaseError("condition refused");
        Result = Condition.empty() ? Condition : "(" + Condition + ")";
    }
};

}  // namespace

// Makes the class findable by name, both for FindClass in DataModuleClass and for the class name
// written in the form definition below. It has no fields or handlers of its own to bind.
QW_REGISTER_CLASS(TdmSingleProbe, TdmSingle) {}
QW_REGISTER_CLASS(TfrmSingleProbe, TfrmSingle) {
    c.Field("edMG001", &TfrmSingleProbe::edMG001);
    c.Field("edMG002", &TfrmSingleProbe::edMG002);
    c.Field("edMG003", &TfrmSingleProbe::edMG003);
    c.Field("tbsHead2", &TfrmSingleProbe::tbsHead2);
    // FormCreate and FormClose are not marked override in the probe. Registering them under these
    // names is what ties the form's events to the probe's versions, which then call the inherited
    // ones themselves.
    c.Handler("FormCreate", &TfrmSingleProbe::FormCreate);
    c.Handler("FormClose", &TfrmSingleProbe::FormClose);
}

namespace {

// The object name dmSingleProbe matters: the edits in the screen's definition name their data
// source as dmSingleProbe.dsMain, so renaming it here would cut them off from the data.
const TFormResourceRegistration kProbeModule("SingleProbeCD.form", R"(inherited dmSingleProbe: TdmSingleProbe
  inherited cdsMain: TwwClientDataSet
    ProviderName = 'pvdMain'
  end
end
)");

// Two input pages before the ancestor's user-defined and browse pages.
const TFormResourceRegistration kProbeScreen("SingleProbeCF.form", R"(inherited frmSingleProbe: TfrmSingleProbe
  Width = 600
  Height = 420
  inherited pgHead: TExtPageControl
    inherited tbsHead1: TTabSheet
      object edMG001: TDBEdit
        Left = 8
        Top = 8
        Width = 120
        Height = 22
        DataSource = dmSingleProbe.dsMain
        DataField = 'MG001'
        TabOrder = 0
      end
      object edMG002: TDBEdit
        Left = 8
        Top = 40
        Width = 120
        Height = 22
        DataSource = dmSingleProbe.dsMain
        DataField = 'MG002'
        TabOrder = 1
      end
    end
    object tbsHead2: TTabSheet
      Caption = 'two'
      PageIndex = 1
      object edMG003: TDBEdit
        Left = 8
        Top = 8
        Width = 200
        Height = 22
        DataSource = dmSingleProbe.dsMain
        DataField = 'MG003'
        TabOrder = 0
      end
    end
  end
end
)");

using TScreenPtr = std::unique_ptr<TfrmSingleProbe>;

// The text of one status panel; the tests read the edit state shown to the user from panel 0.
std::string PanelText(const TfrmBase& s, int index) { return s.Status->Panels()->Items(index)->Text(); }

// Base of the screen tests in this document. It opens probes with their close record connected,
// follows screens that destroy themselves, and reads the table on the server for comparison with
// what the screen shows.
class SingleScreenTest : public TScreenTest {
protected:

    // Created and opened; Prepare runs between creation and Open.
    TScreenPtr Opened(const std::function<void(TfrmSingleProbe&)>& Prepare = {}) {
        // The close record is connected before Prepare runs, so a Prepare function may still
        // replace it. Prepare is called while this function is running, so capturing it by
        // reference is enough.
        return OpenScreen<TfrmSingleProbe>([&](TfrmSingleProbe& s) {
            s.closeRecord = &closed;
            if (Prepare) Prepare(s);
        });
    }
    // Hands the screen to the event loop and waits until it freed itself.
    bool FreedByItself(TScreenPtr& s) {
        // Ownership leaves the smart pointer first, because the screen deletes itself in the event
        // loop and a pointer that still owned it would delete it again. The reference turns empty
        // when the screen dies, which ends the wait. If the wait ends with the screen alive, it
        // goes back into s and is destroyed with it. After a true result s is null and must not be
        // used.
        TComponentRef<TfrmSingleProbe> ref(s.release());
        ProcessUntil([&] { return !ref; });
        if (ref) {
            s.reset(ref.Get());
            return false;
        }
        return true;
    }
    // Reads the server's table and not the client data set, so a match proves that the change was
    // applied. Rows come joined by line breaks in key order, for example "2001\n2030".
    std::string Rows(const std::string& column = "MG001") const {
        return env.Query("SELECT " + column + " FROM PERMG ORDER BY MG001");
    }

    TCloseRecord closed;
};

// Opens a screen without showing it and checks what the definition and the opening code built
// together: the page order, the grid's binding, the end controls and the commands enabled in
// browse state.
TEST_F(SingleScreenTest, TheDefinitionLaysOutPagesGridAndRunTimeButtons) {
    AddYears({"2001"});
    TScreenPtr s = Opened();
    ASSERT_NE(s->pgHead, nullptr);
    // Two input pages, the user-defined page and the browse page. The user-defined one sits at
    // index 2 and has no visible tab, so index 3 is the browse page.
    ASSERT_EQ(s->pgHead->PageCount(), 4);
    EXPECT_EQ(s->pgHead->Pages(0), s->tbsHead1);
    EXPECT_EQ(s->pgHead->Pages(1), s->tbsHead2);
    EXPECT_EQ(s->pgHead->Pages(3), s->tbsBrowse);
    EXPECT_EQ(s->tbsBrowse->Caption(), "信息浏览");
    EXPECT_FALSE(s->tbsUDF->TabVisible());
    EXPECT_EQ(s->pgHead->ActivePageIndex(), 0);
    ASSERT_NE(s->gdHead, nullptr);
    EXPECT_EQ(s->gdHead->Parent(), s->tbsBrowse);
    EXPECT_EQ(s->gdHead->DataSet(), s->Head());
    EXPECT_TRUE(s->HeadSortEnabled);
    EXPECT_FALSE(s->AttachmentsEnabled);
    // The last control of each input page, the last one found closes the record.
    ASSERT_EQ(s->PageEndControls.Count(), 2);
    // The end control of a page is the one with its highest TabOrder: edMG002 has 1 on the first
    // page, and edMG003 is alone on the second. LastInputControl is then the end control of the
    // last input page.
    EXPECT_EQ(s->PageEndControls.Strings(0), "edMG002");
    EXPECT_EQ(s->PageEndControls.Strings(1), "edMG003");
    EXPECT_EQ(s->LastInputControl, s->edMG003);
    ASSERT_NE(s->ColorQueryButton, nullptr);
    ASSERT_NE(s->CalculatorButton, nullptr);
    EXPECT_EQ(s->ColorQueryButton->Parent(), s->ToolBar1);
    EXPECT_EQ(s->miOK->ShortCut(), 123);
    // The dialogs that come later keep their commands off.
    EXPECT_FALSE(s->btnQuery->Enabled());
    EXPECT_FALSE(s->miOptions->Enabled());
    EXPECT_FALSE(s->btnOK->Enabled());
    ASSERT_TRUE(s->Modify());
    EXPECT_TRUE(s->btnOK->Enabled());
    EXPECT_TRUE(s->miCancel->Enabled());
}

// Runs each move once from a known start. The table varies edit state, focus setting and the right
// for page 1, and names the page that must be active afterwards.
TEST_F(SingleScreenTest, PagesTurnByRightsAndTheBrowsePageOnlyWhileBrowsing) {
    AddYears({"2001"});
    TScreenPtr s = Opened();
    Show(*s);
    TPageControl* pages = s->pgHead;
    struct Case {
        const char* name;
        bool editing, focusPageOne, refusePage1;
        int from, to, expected;
    } cases[] = {
        {"browsing, page 1 allowed", false, true, false, 0, 1, 1},
        {"browsing, page 1 refused by element 16", false, true, true, 0, 1, 0},
        {"browsing, the browse page", false, true, true, 0, 3, 3},
        {"browsing, back to page 0 is never refused", false, true, true, 3, 0, 0},
        {"editing, page 1 allowed", true, true, false, 0, 1, 1},
        {"editing, page 1 refused", true, false, true, 0, 1, 0},
    };
    for (const Case& c : cases) {
        if (c.editing) {
            ASSERT_TRUE(s->Modify()) << c.name;
        }
        s->IsFocusPageOne = c.focusPageOne;
        // Rebuilds the rights from the elements 0 to 63 without 16, then adds 16 only if the case
        // refuses page 1. Everything else the screen was granted stays, so Modify still works, and
        // a 16 left by the previous case does not leak into this one.
        TRightSet rights = s->Rights;
        s->Rights = TRightSet();
        for (int e = 0; e < 64; ++e)
            if (rights.Contains(e) && e != 16) s->Rights.Include(e);
        if (c.refusePage1) s->Rights.Include(16);
        // This only sets the starting page. UserSelect on the next line acts as the user's click
        // on a tab, and that is the move whose refusal is checked: a refused one leaves the index
        // at its start value.
        pages->SetActivePageIndex(c.from);
        pages->UserSelect(pages->Pages(c.to));
        EXPECT_EQ(pages->ActivePageIndex(), c.expected) << c.name;
        // Each editing case leaves the edit state again, so the next case starts in browse state.
        if (c.editing) {
            ASSERT_TRUE(s->Cancel(false)) << c.name;
        }
    }
    // While editing the browse tab is gone and its page disabled; it returns in browse state.
    EXPECT_TRUE(s->tbsBrowse->TabVisible());
    ASSERT_TRUE(s->Modify());
    EXPECT_FALSE(s->tbsBrowse->TabVisible());
    EXPECT_FALSE(s->tbsBrowse->Enabled());
    EXPECT_TRUE(s->tbsHead1->Enabled());
    EXPECT_FALSE(s->edMG001->Enabled()) << "the key is fixed in modify state";
    ASSERT_TRUE(s->Cancel(false));
    EXPECT_TRUE(s->tbsBrowse->TabVisible());
    EXPECT_TRUE(s->tbsBrowse->Enabled());
    EXPECT_FALSE(s->tbsHead1->Enabled());
    // In browse state the edit itself is enabled again; what keeps the user from typing is the
    // disabled page around it.
    EXPECT_TRUE(s->edMG001->Enabled());
}

// One table covers add and modify, keep on add, one-record mode and automatic numbering. A case
// saves one record and then checks three things: the rows on the server, the state the screen is
// left in, and whether it closed itself.
TEST_F(SingleScreenTest, EverySaveBranch) {
    struct Case {
        const char* name;
        // keepOnAdd counts only after an add outside one-record mode: then the save starts another
        // record. In one-record mode the save closes the screen even when keepOnAdd is set.
        bool add, keepOnAdd, oneRecord, autoKey;
        const char* rows;        // MG001 on the server afterwards
        TEditState state;        // after the save (while the screen stays)
        bool closes;
    } cases[] = {
        {"add, back to browse", true, false, false, false, "2001\n2002\n2030", esBrowse, false},
        {"add, keep on add: a new record at once", true, true, false, false, "2001\n2002\n2030", esAdd, false},
        {"add, numbered automatically", true, false, false, true, "2001\n2002\n2003", esBrowse, false},
        {"add, numbered, keep on add", true, true, false, true, "2001\n2002\n2003", esAdd, false},
        {"add in one-record mode closes", true, true, true, false, "2001\n2002\n2030", esBrowse, true},
        {"add in one-record mode, numbered", true, false, true, true, "2001\n2002\n2003", esBrowse, true},
        {"modify, back to browse", false, false, false, false, "2001\n2002", esBrowse, false},
        {"modify ignores keep on add", false, true, false, false, "2001\n2002", esBrowse, false},
        {"modify in one-record mode closes", false, true, true, false, "2001\n2002", esBrowse, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the table so that every case starts with exactly 2001 and 2002. Automatic
        // numbering depends on this: the next number after 2002 is 2003, the value the numbered
        // cases expect.
        env.Exec("DELETE FROM PERMG");
        AddYears({"2001", "2002"});
        closed = {};
        TScreenPtr s = Opened();
        s->IsKeepOnAdd = c.keepOnAdd;
        s->OneRecordMode = c.oneRecord;
        // Set on the module after opening and before Add. The numbered cases leave MG001 alone, so
        // a 2003 on the server can only come from the numbering.
        if (c.autoKey) s->Module()->SetAutoKey(true);
        TwwClientDataSet* head = s->Head();
        if (c.add) {
            ASSERT_TRUE(s->Add(true)) << c.name;
            if (!c.autoKey) head->FieldByName("MG001")->SetAsString("2030");
            head->FieldByName("MG002")->SetAsString("20300101");
        } else {
            ASSERT_TRUE(s->Modify()) << c.name;
        }
        head->FieldByName("MG003")->SetAsString("saved");
        ASSERT_TRUE(s->Save()) << c.name << ": " << LastText();
        EXPECT_EQ(Rows(), c.rows) << c.name;
        // The modify cases do not change the list of keys, so the saved MG003 is what shows that
        // their change reached the server.
        EXPECT_NE(Rows("MG003").find("saved"), std::string::npos) << c.name;
        if (c.closes) {
            // The closing cases end here: the screen is gone, s is null, and the state checks
            // below would read through a null pointer.
            EXPECT_TRUE(FreedByItself(s)) << c.name;
            EXPECT_EQ(closed.closes, 1) << c.name;
            continue;
        }
        EXPECT_FALSE(s->SaveFailed) << c.name;
        EXPECT_EQ(s->EditState, c.state) << c.name;
        // The screen's state and the data set's must agree: after keep on add the head is already
        // in dsInsert, otherwise it is back in dsBrowse.
        EXPECT_EQ(head->State(), c.state == esAdd ? dsInsert : dsBrowse) << c.name;
        EXPECT_EQ(closed.closes, 0) << c.name;
    }
}

TEST_F(SingleScreenTest, KeepOnAddCarriesTheKeptValuesIntoTheNextRecord) {
    AddYears({"2001"});
    TScreenPtr s = Opened();
    // The entry names the field and starts with a blank value. The text "carried" is not given
    // here, so finding it in the next record shows that the save took it over from the record just
    // stored.
    s->Module()->KeptValues.Add("MG003= ");
    s->IsKeepOnAdd = true;
    TwwClientDataSet* head = s->Head();
    ASSERT_TRUE(s->Add(true));
    head->FieldByName("MG001")->SetAsString("2030");
    head->FieldByName("MG002")->SetAsString("20300101");
    head->FieldByName("MG003")->SetAsString("carried");
    ASSERT_TRUE(s->Save()) << LastText();
    ASSERT_EQ(head->State(), dsInsert);
    EXPECT_EQ(head->FieldByName("MG003")->AsString(), "carried");
    ASSERT_TRUE(s->Cancel(false));
    // A fresh add clears them.
    ASSERT_TRUE(s->Add(true));
    EXPECT_EQ(head->FieldByName("MG003")->AsString(), "");
}

// Here the apply step returns false without raising. Save reports it in one box and returns false,
// and the record must be open for editing again so the user's input is not lost.
TEST_F(SingleScreenTest, ASaveThatIsNotAppliedKeepsTheRecordInEdit) {
    AddYears({"2001"});
    TScreenPtr s = Opened();
    ASSERT_TRUE(s->Modify());
    s->Head()->FieldByName("MG003")->SetAsString("x");
    s->Module()->refuseApply = true;
    // Answers are queued before the call that opens the box, because the box is answered from this
    // queue while Save is still running.
    messages.Answer(mbOK);
    EXPECT_FALSE(s->Save());
    EXPECT_TRUE(s->SaveFailed);
    EXPECT_EQ(s->Head()->State(), dsEdit);
    EXPECT_EQ(s->EditState, esModify);
    ASSERT_EQ(messages.Shown().size(), 1u);
}

// Breaks the save at three successive points. Whatever step raises, the exception must reach the
// caller and the screen must look as it did before the save: still adding, OK enabled, Add
// disabled. A second Save without the fault then has to succeed with the same record.
TEST_F(SingleScreenTest, ASaveWhoseStepRaisesRestoresTheScreenAndFails) {
    AddYears({"2001"});
    TScreenPtr s = Opened();
    TwwClientDataSet* head = s->Head();
    // Used as a BeforePost handler, so it raises before the record is posted.
    const TDataSetNotifyEvent refuse(nullptr, "refuse", [](TDataSet*) { throw EDatabaseError("post refused"); });
    struct Case {
        const char* name;
        TSaveFault fault;
    } cases[] = {{"post", TSaveFault::Post}, {"body keys", TSaveFault::Sync}, {"apply", TSaveFault::Apply}};
    for (const Case& c : cases) {
        ASSERT_TRUE(s->Add(true)) << c.name;
        head->FieldByName("MG001")->SetAsString("2030");
        head->FieldByName("MG002")->SetAsString("20300101");
        // Reset for each case, so that a true value afterwards belongs to this save and not to the
        // previous one.
        s->SaveFailed = false;
        s->Module()->fault = c.fault;
        // The handler is put back right after the failed save. Left in place, it would also raise
        // in the second Save and in the cases that follow.
        TDataSetNotifyEvent saved = head->BeforePost;
        if (c.fault == TSaveFault::Post) head->BeforePost = refuse;
        EXPECT_THROW(s->Save(), EDatabaseError) << c.name;
        head->BeforePost = saved;
        s->Module()->fault = TSaveFault::None;
        EXPECT_TRUE(s->SaveFailed) << c.name;
        EXPECT_EQ(s->EditState, esAdd) << c.name;
        // Either state is accepted, because a step that fails after the post may have to reopen
        // the record with dsEdit, while a refused post can leave the insert as it was.
        EXPECT_TRUE(head->State() == dsInsert || head->State() == dsEdit) << c.name;
        EXPECT_EQ(PanelText(*s, 0), "新增") << c.name;
        EXPECT_TRUE(s->btnOK->Enabled()) << c.name;
        EXPECT_FALSE(s->btnAdd->Enabled()) << c.name;
        // The record is still there to save once the step goes through.
        ASSERT_TRUE(s->Save()) << c.name << ": " << LastText();
        EXPECT_NE(Rows().find("2030"), std::string::npos) << c.name;
        // Takes the saved row off the server again, since the next case adds the same key 2030.
        env.Exec("DELETE FROM PERMG WHERE MG001 = '2030'");
        // With keep on add the second Save leaves a new record open; it is cancelled so the next
        // Add starts from browse state.
        if (s->EditState != esBrowse) {
            ASSERT_TRUE(s->Cancel(false));
        }
    }
}

// Sets a mode before the show and checks what the show did: which edit state was entered, whether
// one-record mode came on, how often it printed and what the close hands back. Modes 7 and 8
// differ from 1 and 3 by the one-record mode and by their result code 1.
TEST_F(SingleScreenTest, OpenModesActAfterTheShowAndHandBackTheirResultCode) {
    struct Case {
        int mode;
        TEditState state;
        bool oneRecord;
        int prints;
        int resultCode;
    } cases[] = {
        {0, esBrowse, false, 0, 2}, {1, esAdd, false, 0, 2}, {3, esModify, false, 0, 2},
        {5, esBrowse, false, 1, 2}, {7, esAdd, true, 0, 1},  {8, esModify, true, 0, 1},
    };
    AddYears({"2001"});
    for (const Case& c : cases) {
        closed = {};
        TScreenPtr s = Opened();
        s->SetOpenMode(static_cast<uint8_t>(c.mode));
        // Each pair gives the bounds of one dimension: the first runs from 0 to 1, the second from
        // 0 to 0. Element {0, 0} is the field name and {1, 0} its value, so a further default
        // would be a further index in the second dimension.
        OleVariant defaults = OleVariant::CreateArray({{0, 1}, {0, 0}}, varVariant);
        defaults.PutElement({0, 0}, OleVariant("MG003"));
        defaults.PutElement({1, 0}, OleVariant("from the caller"));
        s->SetModeValue(defaults);
        Show(*s);
        EXPECT_EQ(s->EditState, c.state) << c.mode;
        EXPECT_EQ(s->OneRecordMode, c.oneRecord) << c.mode;
        EXPECT_EQ(s->prints, c.prints) << c.mode;
        // Mode 5 prints straight away, so the preview must be off at that moment.
        if (c.prints) {
            EXPECT_FALSE(s->previewAtPrint) << c.mode;
        }
        if (c.mode == 7) {
            EXPECT_EQ(s->Head()->FieldByName("MG003")->AsString(), "from the caller");
        }
        // Starts with caHide so that caFree afterwards proves that the handler set it. The handler
        // is called directly here, which does not destroy the screen; s still owns it and can be
        // read on the next lines.
        TCloseAction action = caHide;
        s->FormClose(s.get(), action);
        EXPECT_EQ(action, caFree) << c.mode;
        EXPECT_EQ(s->ResultCode(), c.resultCode) << c.mode;
        if (s->EditState != esBrowse) {
            ASSERT_TRUE(s->Cancel(false));
        }
    }
}

// Runs the import mode once with success and once with an import that raises, and expects the same
// ending: one close with result code 2. If the close were skipped on an exception, the host would
// be left with an open import screen.
TEST_F(SingleScreenTest, TheImportModeClosesTheScreenEvenWhenTheImportRaises) {
    for (bool fails : {false, true}) {
        closed = {};
        TScreenPtr s = Opened();
        s->SetOpenMode(11);
        s->SetHostText("import.txt");
        s->failImport = fails;
        if (fails) {
            // FormShow is called directly instead of through Show, so the exception reaches this
            // line and can be checked.
            EXPECT_THROW(s->FormShow(s.get()), EDatabaseError);
        } else {
            s->FormShow(s.get());
        }
        EXPECT_EQ(s->imports, 1) << fails;
        EXPECT_FALSE(s->HostQueryRan) << "the import mode does not query the host's text";
        EXPECT_TRUE(FreedByItself(s)) << fails;
        EXPECT_EQ(closed.closes, 1) << fails;
        EXPECT_EQ(closed.resultCode, 2) << fails;
    }
}

// Opening reads all three years; the host's condition is applied at the show and narrows them to
// one. The condition is kept in LastCondition as it came, without the parentheses of
// TransformCondition. HostText is emptied when it is used, so the same text is not there for
// another show.
TEST_F(SingleScreenTest, TheHostConditionIsQueriedOnShowOnce) {
    AddYears({"2001", "2002", "2003"});
    TScreenPtr s = Opened();
    ASSERT_EQ(s->Head()->RecordCount(), 3);
    s->SetHostText("PERMG.MG001 = '2002'");
    Show(*s);
    EXPECT_TRUE(s->HostQueryRan);
    EXPECT_EQ(s->Head()->RecordCount(), 1);
    EXPECT_EQ(s->Head()->FieldByName("MG001")->AsString(), "2002");
    EXPECT_EQ(s->LastCondition, "PERMG.MG001 = '2002'");
    EXPECT_EQ(s->HostText, "");
}

TEST_F(SingleScreenTest, TitleClicksSortTheHeadAndShowTheOrder) {
    // The names are inserted as b, c, a in key order, so neither sort result can be mistaken for
    // the unsorted order: ascending gives "abc", descending "cba".
    for (auto [year, name] : {std::pair{"2001", "b"}, {"2002", "c"}, {"2003", "a"}})
        env.Exec(std::string("INSERT INTO PERMG (MG001, MG002, MG003, FLAG, COMPANY) VALUES ('") + year + "', '" + year +
                 "0101', '" + name + "', 1, 'C01')");
    TScreenPtr s = Opened();
    TwwClientDataSet* head = s->Head();
    auto order = [&] {
        std::string out;
        // Walks the whole head and leaves it at the end. That is of no matter here, since each
        // check reads the rows from the first one again.
        for (head->First(); !head->Eof(); head->Next()) out += head->FieldByName("MG003")->AsString();
        return out;
    };
    auto image = [&](const char* field) {
        // A fresh attribute object for each call, so an index cannot be left over from the column
        // asked before. Index 0 is the ascending picture, 1 the descending one and -1 none.
        TwwTitleImageAttributes a;
        s->gdHead->OnCalcTitleImage(s->gdHead, head->FieldByName(field), a);
        return a.ImageIndex;
    };
    ASSERT_TRUE(s->gdHead->OnTitleButtonClick);
    s->gdHead->OnTitleButtonClick(s->gdHead, "MG003");
    EXPECT_EQ(order(), "abc");
    EXPECT_EQ(image("MG003"), 0);
    EXPECT_EQ(image("MG001"), -1);
    s->gdHead->OnTitleButtonClick(s->gdHead, "MG003");
    EXPECT_EQ(order(), "cba");
    EXPECT_EQ(image("MG003"), 1);
    // The selection column sorts nothing; with title sorting off nothing changes either.
    s->gdHead->OnTitleButtonClick(s->gdHead, "MultiSelected");
    EXPECT_EQ(order(), "cba");
    s->HeadSortEnabled = false;
    s->gdHead->OnTitleButtonClick(s->gdHead, "MG001");
    EXPECT_EQ(order(), "cba");
    // Key titles are coloured.
    TFont font;
    TBrush brush;
    brush.SetColor(clWhite);
    TAlignment alignment = taLeftJustify;
    s->gdHead->OnCalcTitleAttributes(s->gdHead, "MG001", &font, &brush, alignment);
    EXPECT_EQ(brush.Color(), static_cast<TColor>(0xC8C800));
    // White is set again before the second column is asked. With the colour of the key title still
    // in the brush, a handler that leaves MG003 alone could not be told from one that colours it.
    brush.SetColor(clWhite);
    s->gdHead->OnCalcTitleAttributes(s->gdHead, "MG003", &font, &brush, alignment);
    EXPECT_EQ(brush.Color(), clWhite);
}

// What the user sees of the sort: the sorted column's title shows the ascending picture, after a second
// click the descending one, and no other title shows either.
TEST_F(SingleScreenTest, TheSortedColumnsTitleShowsTheOrdersPicture) {
    // The sort test calls the grid's handlers directly; this one shows the screen, clicks the
    // title as a user does and compares the painted pixels with the sort pictures.
    AddYears({"2001", "2002", "2003"});
    TScreenPtr s = Opened();
    Show(*s);
    // The grid is on the browse page, so that page must be active before the grid can be clicked
    // and painted.
    s->pgHead->SetActivePage(s->tbsBrowse);
    ProcessMessages();
    ASSERT_NE(s->SortMapList, nullptr);
    ASSERT_EQ(s->gdHead->TitleImageList(), s->SortMapList);
    ASSERT_EQ(s->SortMapList->Count(), 2);
    // Up and down: an arrow's inked span widens away from its tip.
    auto pointsUp = [](const QImage& picture) {
        // Collects the width of the inked part for each picture row that has any ink, from top to
        // bottom. An arrow with its tip at the top goes, for example, from 0 at one pixel to 6 for
        // pixels 2 to 8, so the first value is smaller than the last. Fewer than two inked rows
        // count as no arrow.
        std::vector<int> spans;
        for (int y = 0; y < picture.height(); ++y) {
            // These start values mark a row without ink: right stays at -1 and the row is left
            // out.
            int left = picture.width(), right = -1;
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(picture.pixel(x, y)) > 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            if (right >= 0) spans.push_back(right - left);
        }
        return spans.size() > 1 && spans.front() < spans.back();
    };
    EXPECT_TRUE(pointsUp(s->SortMapList->Image(0)));
    EXPECT_FALSE(pointsUp(s->SortMapList->Image(1)));
    // Failing pointsUp is not enough to be a down arrow, since a blank or symmetric picture fails
    // it too. Turned upside down, the descending picture has to pass.
    EXPECT_TRUE(pointsUp(s->SortMapList->Image(1).mirrored(false, true)));
    // So do the glyphs drawn where the desktop has no icon theme.
    EXPECT_TRUE(pointsUp(ToolGlyphImage(TToolGlyph::SortUp, 12)));
    EXPECT_TRUE(pointsUp(ToolGlyphImage(TToolGlyph::SortDown, 12).mirrored(false, true)));
    TFDBGrid& grid = *s->gdHead;
    const int sorted = grid.ColumnOfField(s->Head()->FieldByName("MG002"));
    ASSERT_GE(sorted, 0);
    ASSERT_GE(grid.ColumnCount(), 2);
    // The picture of the grid before any click is the baseline for telling what the sort changed
    // in the titles.
    const QImage unsorted = grid.Grab();
    // Both rounds click the same column. The first click sorts ascending and shows picture 0, the
    // second reverses the order and shows picture 1.
    for (int expected : {0, 1}) {
        SCOPED_TRACE(expected == 0 ? "ascending" : "descending");
        ClickTitle(grid, sorted);
        ProcessMessages();
        ExpectOnlyTheTitleShows(grid, sorted, unsorted, *s->SortMapList, expected);
    }
}

// Runs the query command through its outcomes: accepted, cancelled, failed with the user going on,
// failed with the user stopping, and a setting that cannot be read. The scripted dialog supplies
// the conditions.
TEST_F(SingleScreenTest, TheQueryRunsTheDialogsConditionAndReportsErrors) {
    AddYears({"2001", "2002"});
    // The switch is set before Open because the dialog is requested while the screen opens; the
    // next line relies on it being there already.
    TScreenPtr s = Opened([](TfrmSingleProbe& f) { f.withQueryDialog = true; });
    ASSERT_NE(s->dialog, nullptr);
    EXPECT_TRUE(s->btnQuery->Enabled());
    s->Brokers()->SetSysParam("SYS151", "50");
    s->dialog->where = "PERMG.MG001 = '2001'";
    ASSERT_TRUE(s->Query());
    EXPECT_EQ(s->dialog->topRow, 50);
    EXPECT_EQ(s->LastCondition, "(PERMG.MG001 = '2001')") << "the condition passes the transformation";
    EXPECT_EQ(s->Head()->RecordCount(), 1);
    EXPECT_EQ(s->pgHead->ActivePage(), s->tbsBrowse);
    // Cancelled: the head stays, the browse page still comes up.
    s->pgHead->SetActivePageIndex(0);
    s->dialog->accept = false;
    ASSERT_TRUE(s->Query());
    EXPECT_EQ(s->Head()->RecordCount(), 1);
    EXPECT_EQ(s->pgHead->ActivePage(), s->tbsBrowse);
    // An error: its box, then the question whether to go on; a refusal ends the command silently.
    s->dialog->accept = true;
    s->dialog->where = "raise";
    // Two answers for two boxes: the first closes the error message, the second agrees to go on,
    // so Query returns true. In the second run the answer mbCancel to the question makes Query
    // raise EAbort instead.
    messages.Answer(mbOK);
    messages.Answer(mbOK);
    ASSERT_TRUE(s->Query());
    ASSERT_EQ(messages.Shown().size(), 2u);
    // Checks only that the message begins with the exception's text, so the box may add more after
    // it.
    EXPECT_EQ(messages.Shown().front().Text.rfind("condition refused", 0), 0u) << messages.Shown().front().Text;
    messages.Answer(mbOK);
    messages.Answer(mbCancel);
    EXPECT_THROW(s->Query(), EAbort);
    // A top-row setting that is no number raises before the dialog opens.
    const int executes = s->dialog->executes;
    s->Brokers()->SetSysParam("SYS151", "many");
    EXPECT_THROW(s->Query(), EConvertError);
    // An unchanged count shows that the dialog was not opened.
    EXPECT_EQ(s->dialog->executes, executes);
}

// Fills the menu from the saved schemes, runs one by a click and then tries a caption that no
// scheme has. The menu belongs to the current company, user and program.
TEST_F(SingleScreenTest, SavedSchemesFillTheQueryMenuAndRunTheirCondition) {
    AddYears({"2001", "2002"});
    TScreenPtr s = Opened([](TfrmSingleProbe& f) { f.withQueryDialog = true; });
    s->FillSavedConditionMenu();
    EXPECT_EQ(s->btnQuery->Style(), tbsButton) << "no scheme: a plain button";
    EXPECT_EQ(s->mnCondition->Items()->Count(), 0);
    // Of the three schemes only this one has both company C01 and creator U01. The second row
    // differs in the creator and the third in the company, so a menu with one item shows that both
    // are checked. Two single quotes inside the SQL text store one.
    env.Exec("INSERT INTO DOCUS (COMPANY, NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) VALUES "
             "('C01', 'second year', 'U01', 'PERI07', '20260101', 'PERMG.MG001 = ''2002''', 1)");
    env.Exec("INSERT INTO DOCUS (COMPANY, NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) VALUES "
             "('C01', 'someone else', 'U09', 'PERI07', '20260101', '1=1', 0)");
    env.Exec("INSERT INTO DOCUS (COMPANY, NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) VALUES "
             "('C02', 'other company', 'U01', 'PERI07', '20260101', '1=1', 0)");
    s->FillSavedConditionMenu();
    EXPECT_EQ(s->btnQuery->Style(), tbsDropDown);
    ASSERT_EQ(s->mnCondition->Items()->Count(), 1);
    TMenuItem* item = s->mnCondition->Items()->Items(0);
    // Items are named by position, while the caption carries the scheme's name. The caption is
    // what a click uses to find the scheme, as the renamed item below shows.
    EXPECT_EQ(item->Name(), "mnu0");
    EXPECT_EQ(item->Caption(), "second year");
    item->Click();
    EXPECT_EQ(s->dialog->schemePage, 1);
    EXPECT_EQ(s->LastCondition, "PERMG.MG001 = '2002'") << "a scheme's condition is not transformed";
    EXPECT_EQ(s->Head()->RecordCount(), 1);
    // An item whose scheme is gone does nothing.
    s->dialog->schemePage = -1;
    item->SetCaption("no such scheme");
    s->RunSavedCondition(item);
    EXPECT_EQ(s->dialog->schemePage, -1);
}

// The scheme exists before the screen opens, and the test does not fill the menu itself. Finding
// the caption in the Qt menu of the button shows that the show did it.
TEST_F(SingleScreenTest, TheQueryButtonsDropDownListsTheSavedSchemesFromTheFirstShow) {
    AddYears({"2001", "2002"});
    env.Exec("INSERT INTO DOCUS (COMPANY, NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) VALUES "
             "('C01', 'second year', 'U01', 'PERI07', '20260101', 'PERMG.MG001 = ''2002''', 1)");
    TScreenPtr s = Opened([](TfrmSingleProbe& f) { f.withQueryDialog = true; });
    Show(*s);
    QMenu* menu = s->btnQuery->ToolButton()->menu();
    ASSERT_NE(menu, nullptr);
    QStringList captions;
    for (QAction* a : menu->actions()) captions << a->text();
    EXPECT_EQ(captions, QStringList{"second year"});
}

// The cursor of the head is read through edMG001, which is bound to the same data source and so
// shows the key of the current record: 2001, then 2002 and 2003 forward, then 2002 back.
TEST_F(SingleScreenTest, CtrlNAndCtrlPStepThroughTheRecords) {
    AddYears({"2001", "2002", "2003"});
    TScreenPtr s = Opened();
    Show(*s);
    s->pgHead->SetActivePage(s->tbsBrowse);
    s->gdHead->SetFocus();
    ProcessMessages();
    s->Head()->First();
    ASSERT_EQ(s->edMG001->Text(), "2001");
    struct Case {
        int qtKey;
        // The control characters that go with the keys: N is the 14th letter, hence 0x0e, and P
        // the 16th, hence 0x10.
        const char* text;
        const char* shown;
    } cases[] = {{Qt::Key_N, "\x0e", "2002"}, {Qt::Key_N, "\x0e", "2003"}, {Qt::Key_P, "\x10", "2002"}};
    for (const Case& c : cases) {
        PressKey(s->gdHead, c.qtKey, Qt::ControlModifier, c.text);
        // Adding 0 turns the character into an int, so a failure prints 14 or 16 instead of a
        // control character.
        EXPECT_EQ(s->edMG001->Text(), c.shown) << c.text[0] + 0;
    }
}

TEST_F(SingleScreenTest, KeysTurnPagesAndEnterOnTheLastControlSaves) {
    AddYears({"2001"});
    TScreenPtr s = Opened();
    Show(*s);
    TPageControl* pages = s->pgHead;
    // k is a copy that FormKeyDown may change, and the lambda returns it. A result of 0 means that
    // the screen used the key up.
    auto key = [&](WORD k, TShiftState shift) {
        s->FormKeyDown(s.get(), k, shift);
        return k;
    };
    // Browsing: Ctrl+PgDn walks on to the browse page, Ctrl+PgUp back.
    pages->SetActivePageIndex(1);
    EXPECT_EQ(key(VK_NEXT, ssCtrl), 0);
    EXPECT_EQ(pages->ActivePage(), s->tbsBrowse);
    key(VK_PRIOR, ssCtrl);
    EXPECT_EQ(pages->ActivePageIndex(), 1);
    // Adding: from the last input page Ctrl+Tab comes round to page 0, Ctrl+Shift+Tab on page 0 goes to
    // the last page with a visible tab before the browse page.
    ASSERT_TRUE(s->Add(true));
    pages->SetActivePageIndex(1);
    key(VK_TAB, ssCtrl);
    EXPECT_EQ(pages->ActivePageIndex(), 0);
    key(VK_TAB, ssCtrl | ssShift);
    EXPECT_EQ(pages->ActivePageIndex(), 1);
    // Enter on the last control of the last input page saves the record.
    TwwClientDataSet* head = s->Head();
    head->FieldByName("MG001")->SetAsString("2030");
    head->FieldByName("MG002")->SetAsString("20300101");
    s->IsKeepOnAdd = false;
    s->edMG003->SetFocus();
    // Focus arrives through the event loop, and the key handler goes by the active control, so the
    // test waits until edMG003 really has it.
    ProcessUntil([&] { return s->ActiveControl() == s->edMG003; });
    ASSERT_EQ(s->ActiveControl(), s->edMG003);
    TKeyChar enter = '\r';
    s->FormKeyPress(s.get(), enter);
    EXPECT_EQ(enter, 0);
    EXPECT_EQ(s->EditState, esBrowse) << LastText();
    EXPECT_EQ(Rows(), "2001\n2030");
}

// Checks when the batch commands are available, then selects all rows and prints them.
// UpdateControls is called after each change of PrintProgram or CanPrint, because it is what works
// out the enabled state.
TEST_F(SingleScreenTest, TheBatchMenuSelectsAndPrintsTheChosenRows) {
    AddYears({"2001", "2002", "2003"});
    TScreenPtr s = Opened();
    // Nothing to print without a print program or the print right.
    s->UpdateControls();
    EXPECT_FALSE(s->miBBPrint->Enabled());
    EXPECT_FALSE(s->miBBSelectAll->Enabled());
    EXPECT_FALSE(s->Module()->MultiSelectVisible);
    s->PrintProgram = "PERR07";
    s->CanPrint = true;
    s->UpdateControls();
    ASSERT_TRUE(s->miBBPrint->Enabled());
    EXPECT_TRUE(s->miBBSelectAll->Enabled());
    EXPECT_TRUE(s->miBBUnSelectAll->Enabled());
    EXPECT_TRUE(s->Module()->MultiSelectVisible) << "the selection column comes with the batch menu";
    // Set to true so that the check after the select-all can tell a restored value from one left
    // switched off.
    s->Module()->FetchOnScroll = true;
    s->pgHead->SetActivePageIndex(0);
    s->miBBSelectAll->Click();
    EXPECT_EQ(s->gdHead->Selected()->Count(), 3);
    EXPECT_TRUE(s->Module()->FetchOnScroll) << "restored after the select-all";
    EXPECT_EQ(s->pgHead->ActivePage(), s->tbsBrowse);
    // Printing goes through the selected rows, one Print call for each, and ends with the
    // selection empty and the data set's controls enabled again. A head left with its controls
    // disabled would no longer update the screen.
    s->miBBPrint->Click();
    EXPECT_EQ(s->prints, 3);
    EXPECT_EQ(s->gdHead->Selected()->Count(), 0);
    EXPECT_FALSE(s->Head()->ControlsDisabled());
    // While editing the batch commands go.
    ASSERT_TRUE(s->Modify());
    EXPECT_FALSE(s->miBBSelectAll->Enabled());
}

}  // namespace

namespace {

// ---- print formats, attachments, links, import and look-ups ----------------------------------------------

TEST(SingleRules, TheColourFilterJoinsTheSelectedConditionsWithTheRememberedOne) {
    // The selected conditions are joined with "or", each in its own parentheses, and the result is
    // joined to the remembered condition with "and". With nothing remembered the filter stands
    // alone; with nothing selected the remembered condition is returned unchanged. In the third
    // case the filter text (MG001 = '2024') is already found in the remembered one, so the result
    // is the filter alone. "$$" before a table name becomes the database prefix, here "DEMO..".
    struct Case {
        const char* remembered;
        std::vector<std::string> selected;
        const char* condition;
    } cases[] = {
        {"1=1", {"MG001 >= '2024'", "MG003 LIKE '%x%'"}, "(1=1) and ((MG001 >= '2024') or (MG003 LIKE '%x%'))"},
        {"", {"MG001 = '2024'"}, "(MG001 = '2024')"},
        {"(MG001 = '2024') and MG002 > ''", {"MG001 = '2024'"}, "(MG001 = '2024')"},   // already holds the filter
        {"MG001 > '2020'", {}, "MG001 > '2020'"},
        {"1=1", {"MG001 IN (SELECT MG001 FROM $$PERMG)"}, "(1=1) and ((MG001 IN (SELECT MG001 FROM DEMO..PERMG)))"},
    };
    for (const Case& c : cases) EXPECT_EQ(ColorFilterCondition(c.remembered, c.selected, "DEMO"), c.condition) << c.remembered;
}

TEST(SingleRules, LinkRowsAreChosenBySelectorValueAndBuildTheTargetsCondition) {
    using R = TFieldLinkRow;
    // The first row names a selector field, so the rows are chosen by their last member, the
    // selector value: "a" finds index 2 and "b" index 1. The position in the list does not matter.
    const std::vector<R> bySelector{{"MG003", "MG001", "MG001", "P1", "T1", "T1", "", ""},
                                    {"", "MG001", "MG001", "P2", "T1", "T1", "", "b"},
                                    {"", "MG001", "MG001", "P3", "T1", "T1", "", "a"}};
    EXPECT_EQ(ChooseLinkRow(bySelector, "a"), 2);
    EXPECT_EQ(ChooseLinkRow(bySelector, "b"), 1);
    EXPECT_EQ(ChooseLinkRow(bySelector, "c"), -1) << "no row for the record's selector value: nothing";
    EXPECT_EQ(ChooseLinkRow(bySelector, ""), -1) << "rows without a selector value are passed over";
    // With no selector field named, the value is ignored and the first row is taken, even when
    // there are several.
    EXPECT_EQ(ChooseLinkRow({{"", "A", "A", "P", "T", "T", "", ""}, {"", "A", "A", "Q", "T", "T", "", ""}}, "x"), 0);
    EXPECT_EQ(ChooseLinkRow({}, "x"), -1);

    // How sources and targets combine. One source and one target give a plain comparison with
    // quotes doubled. Two sources and two targets are compared pair by pair, and one filled value
    // is enough. Two sources for one target are joined by the separator: x and y give 'x-y'. One
    // source for two targets is compared with the two targets joined together.
    struct Case {
        R row;
        const char *v1, *v2;
        // Chooses the server's dialect: 0 joins texts with +, 1 with ||. For one source split over
        // two targets, type 0 also cuts the targets to the lengths of the parts: "ab-c-d" has
        // parts of 2 and 1 characters, so it compares with 'ab-c' and drops the third part.
        // Without a separator the value is cut to 15 characters.
        int sqlType;
        // An empty text means that no condition can be built: blank values, a value that is just
        // the separator, or a target that is not a plain column name, as in "T1;DROP".
        const char* expected;
    } cases[] = {
        {{"", "A", "A", "P", "T1", "T1", "", ""}, "O'Neil", "", 0, "T1='O''Neil'"},
        {{"", "A", "A", "P", "T1", "T1", "", ""}, " ", "", 0, ""},
        {{"", "A", "B", "P", "T1", "T2", "", ""}, "x", "", 0, "T1='x' and T2=''"},
        {{"", "A", "B", "P", "T1", "T2", "", ""}, "", " ", 0, ""},
        {{"", "A", "B", "P", "T1", "T1", "-", ""}, "x", "y", 0, "T1='x-y'"},
        {{"", "A", "B", "P", "T1", "T1", "", ""}, "x", "y", 0, "T1='xy'"},
        {{"", "A", "A", "P", "T1", "T2", "-", ""}, "ab-c-d", "", 0, "SUBSTRING(T1,1,2)+'-'+SUBSTRING(T2,1,1)='ab-c'"},
        {{"", "A", "A", "P", "T1", "T2", "-", ""}, "ab-c", "", 1, "T1||'-'||T2='ab-c'"},
        {{"", "A", "A", "P", "T1", "T2", "-", ""}, "-", "", 0, ""},
        {{"", "A", "A", "P", "T1", "T2", "", ""}, "1234567890123456789", "", 0, "T1+T2='123456789012345'"},
        {{"", "A", "A", "P", "T1", "T2", "", ""}, "甲乙", "", 1, "T1||T2='甲乙'"},
        {{"", "A", "A", "P", "T1;DROP", "T1;DROP", "", ""}, "x", "", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(LinkCondition(c.row, c.v1, c.v2, c.sqlType), c.expected) << c.expected << " " << c.v1;
}

// Adds two records to the screen tests: a plain key, and the key a'b, whose quote would break any
// statement or lookup that puts it into SQL text without doubling it.
class SingleServicesTest : public SingleScreenTest {
protected:
    void SetUp() override {
        env.Exec("INSERT INTO PERMG (MG001, MG002, MG003, FLAG, COMPANY) VALUES ('2024', '20240101', 'year 2024', 1, 'C01'), "
                 "('a''b', '20250101', 'quoted', 1, 'C01')");
    }
    // One text per item: the caption, then "*" if it is ticked and "-" if it is disabled.
    // "O'Neil*" is a ticked format, and "<无格式>-" a greyed one.
    std::vector<std::string> Captions(const TMenuItem* menu) const {
        std::vector<std::string> out;
        for (int i = 0; i < menu->Count(); ++i)
            out.push_back(menu->Items(i)->Caption() + (menu->Items(i)->Checked() ? "*" : "") + (menu->Items(i)->Enabled() ? "" : "-"));
        return out;
    }
    // A failed ASSERT ends only this helper and not the test that called it; the test is still
    // marked as failed.
    void Locate(TfrmSingleProbe& s, const std::string& key) { ASSERT_TRUE(s.Head()->Locate("MG001", OleVariant(key), {})); }
    // Reads with a new TUserDefIni object, so the answer comes from what was stored and not from
    // the screen's menu.
    std::string StoredDefault(const std::string& key) { return TUserDefIni().GetDefaultFormat("PERI07", key); }
};

// Follows the default format through the two menus that show it: setting, replacing, refusing and
// removing it. The default is kept per print program and record key, so moving to another record
// must change the ticks.
TEST_F(SingleServicesTest, PrintFormatsAndTheMachineDefaultPerPrintKey) {
    env.Exec("INSERT INTO WARRANT (NT001, NT002) VALUES ('PERI07', 'O''Neil'), ('XPERI07', 'A4'), ('PERI08', 'B5')");
    TScreenPtr s = Opened();
    // Given in lower case on purpose: the formats of PERI07 are still found, and the default is
    // stored under PERI07. The row of XPERI07 counts too, since the program code is matched as the
    // end of NT001, while PERI08 does not match.
    s->PrintProgram = "peri07";
    Locate(*s, "2024");
    s->MenuItem1Click(s->MenuItem1);
    using V = std::vector<std::string>;
    EXPECT_EQ(Captions(s->miVoucherFormats), (V{"A4", "O'Neil"}));
    ASSERT_TRUE(s->miVoucherFormats->Items(0)->RadioItem());

    // Setting one format ticks it alone and stores it for this print program and key.
    messages.Answer(mbOK);
    s->miVoucherFormats->Items(0)->Click();
    EXPECT_NE(LastText().find("A4"), std::string::npos) << LastText();
    EXPECT_EQ(StoredDefault("2024"), "A4");
    messages.Answer(mbOK);
    s->miVoucherFormats->Items(1)->Click();
    EXPECT_EQ(Captions(s->miVoucherFormats), (V{"A4", "O'Neil*"}));
    EXPECT_EQ(StoredDefault("2024"), "O'Neil");

    // The print popup's menu reads the default of the current record's key.
    s->popPrintPopup(s->popPrint);
    EXPECT_EQ(Captions(s->miVoucherFormatsPrint), (V{"A4", "O'Neil*"}));
    Locate(*s, "a'b");
    s->FillPrintFormatMenu(s->miVoucherFormatsPrint, true);
    EXPECT_EQ(Captions(s->miVoucherFormatsPrint), (V{"A4", "O'Neil"})) << "another key, no default";
    Locate(*s, "2024");
    s->FillPrintFormatMenu(s->miVoucherFormats, false);
    EXPECT_EQ(Captions(s->miVoucherFormats), (V{"A4", "O'Neil*"}));

    // A refused question changes nothing; clicking the ticked one takes the default away.
    messages.Answer(mbCancel);
    // Refusing the question raises EAbort, so the click ends before anything is stored and O'Neil
    // stays the default.
    EXPECT_THROW(s->miVoucherFormats->Items(0)->Click(), EAbort);
    EXPECT_EQ(StoredDefault("2024"), "O'Neil");
    messages.Answer(mbOK);
    s->miVoucherFormats->Items(1)->Click();
    EXPECT_EQ(Captions(s->miVoucherFormats), (V{"A4", "O'Neil"}));
    // Removing the tick stores the value for "no default", which is what a later read returns.
    EXPECT_EQ(StoredDefault("2024"), NoDefaultFormat);
}

TEST_F(SingleServicesTest, ThePrintButtonPrintsAndItsDropDownOffersTheFormats) {
    env.Exec("INSERT INTO WARRANT (NT001, NT002) VALUES ('PERI07', 'A4')");
    TScreenPtr s = Opened();
    s->PrintProgram = "PERI07";
    s->CanPrint = true;
    Show(*s);
    // PrintProgram and CanPrint were set by hand after opening, so the enabled state has to be
    // worked out again before the button can be clicked.
    s->UpdateControls();
    QToolButton* button = s->btnPrint->ToolButton();
    ASSERT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(s->prints, 1);
    EXPECT_FALSE(s->previewAtPrint);

    QMenu* menu = button->menu();
    ASSERT_NE(menu, nullptr);
    // The button has two parts: its face prints at once, and the arrow beside it opens the menu.
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
    // Opening the menu is what fills the format list, so the submenu is read after this call and
    // not before.
    menu->popup(QPoint(10, 10));
    QAction* formats = nullptr;
    QStringList captions;
    for (QAction* a : menu->actions()) {
        captions << a->text();
        if (a->text() == "凭证格式") formats = a;
    }
    EXPECT_EQ(captions, (QStringList{"直接打印", "打印预览", "凭证格式"}));
    ASSERT_TRUE(formats && formats->menu());
    QStringList listed;
    for (QAction* a : formats->menu()->actions()) listed << a->text();
    EXPECT_EQ(listed, QStringList{"A4"}) << "the popup filled the formats as it opened";
    menu->close();
}

TEST_F(SingleServicesTest, TheColourMenuDrawsEachRuleInItsColoursAndAClickFiltersByIt) {
    // Switches colour management on for this company, user and program. Without it the screen does
    // not show the colour button, and the rules stored next would not be offered.
    env.Exec("INSERT INTO QWKUS VALUES ('C01', 'U01', 'PERI07', 'InputSettings003', "
             "'<InputSettings003><IsColorManage>True</IsColorManage></InputSettings003>')");
    // colorx is the font colour and bkcolor the background, as decimal numbers with red in the
    // lowest byte: 255 is red, 65280 is 0x00FF00 and so green, and 16777215 is 0xFFFFFF and so
    // white.
    env.Exec("INSERT INTO ADMNH VALUES ('PERI07', '', '<colormanager><head><component name=\"gdHead\" enable=\"Y\">"
             "<condition value=\"MG001 = ''2024''\" colorx=\"16777215\" bkcolor=\"255\" msg=\"今年\"/>"
             "<condition value=\"MG003 = ''quoted''\" colorx=\"0\" bkcolor=\"65280\" msg=\"引号\"/>"
             "</component></head></colormanager>')");
    TScreenPtr s = Opened();
    Show(*s);
    ASSERT_TRUE(s->ColorManage);
    QMenu* menu = s->ColorQueryButton->ToolButton()->menu();
    ASSERT_NE(menu, nullptr);
    menu->popup(QPoint(10, 10));
    struct Case {
        QString caption;
        QColor font, background;
    } cases[] = {{"今年", Qt::white, Qt::red}, {"引号", Qt::black, Qt::green}};
    ASSERT_EQ(menu->actions().size(), 2);
    for (int i = 0; i < 2; ++i) {
        auto* drawn = qobject_cast<QWidgetAction*>(menu->actions()[i]);
        ASSERT_TRUE(drawn && drawn->defaultWidget()) << i;
        EXPECT_EQ(drawn->text(), cases[i].caption);
        QWidget* w = drawn->defaultWidget();
        // Samples a pixel near the corner, where the background shows and the caption does not
        // reach.
        EXPECT_EQ(w->grab().toImage().pixelColor(1, 1), cases[i].background) << i;
        EXPECT_EQ(w->palette().color(QPalette::WindowText), cases[i].font) << i;
    }

    // A click on the first rule queries the head by its condition.
    QWidget* first = qobject_cast<QWidgetAction*>(menu->actions()[0])->defaultWidget();
    const QPointF at(first->width() / 2.0, first->height() / 2.0);
    // The rule is drawn by a widget inside the menu's action, so press and release are sent to
    // that widget itself. The filter then keeps the record 2024 and drops a'b.
    QMouseEvent press(QEvent::MouseButtonPress, at, first->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, first->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(first, &press);
    QCoreApplication::sendEvent(first, &release);
    EXPECT_EQ(s->Head()->RecordCount(), 1);
    EXPECT_EQ(s->Head()->FieldByName("MG001")->AsString(), "2024");
}

TEST_F(SingleServicesTest, PrintProgramsWithoutFormatsAndAStoreThatFails) {
    env.Exec("INSERT INTO WARRANT (NT001, NT002) VALUES ('PERI07', 'A4')");
    TScreenPtr s = Opened();
    using V = std::vector<std::string>;
    // A print program is a value of the pattern, never part of the statement.
    for (const char* program : {"", "X' OR NT001 LIKE '%", "PERI08"}) {
        s->PrintProgram = program;
        // None of these values matches a stored format: the second would match every row if it
        // were pasted into the statement. The menu then holds one disabled placeholder instead of
        // being empty.
        s->FillPrintFormatMenu(s->miVoucherFormats, true);
        EXPECT_EQ(Captions(s->miVoucherFormats), (V{"<无格式>-"})) << program;
    }
    s->PrintProgram = "PERI07";
    s->FillPrintFormatMenu(s->miVoucherFormats, true);
    // UserDef.ini cannot be written: a folder stands in its place.
    const std::string ini = TUserDefIni().FilePath();
    // The path is checked because a folder is created there and removed again below.
    ASSERT_FALSE(ini.empty());
    std::filesystem::create_directories(ini);
    messages.Answer(mbOK);
    s->miVoucherFormats->Items(0)->Click();
    // The question was answered with OK, but storing failed, so the item must not stay ticked: the
    // menu would show a default that does not exist.
    EXPECT_EQ(Captions(s->miVoucherFormats), (V{"A4"})) << "the tick goes back";
    EXPECT_NE(LastText().find("更新失败!"), std::string::npos) << LastText();
    std::filesystem::remove_all(ini);
}

TEST_F(SingleServicesTest, AttachmentKeysAreWholeKeyTextsOfTheCompany) {
    // Only rows 1 and 4 have both the program PERI07 and the company C01. Rows 2 and 3 hold the
    // key a'b, but under another company or another program, so the record a'b has no attachment
    // here.
    env.Exec("INSERT INTO ATTACH (DocID, Parent, CompanyID, KeyValues) VALUES ('1', 'PERI07', 'C01', '2024'), "
             "('2', 'PERI07', 'C99', 'a''b'), ('3', 'PERI08', 'C01', 'a''b'), ('4', 'PERI07', 'C01', '2024||x')");
    TScreenPtr s = Opened();
    s->LoadAttachmentKeys();
    EXPECT_EQ(s->AttachmentKeys.Text(), "2024\r\n2024||x\r\n");
    Locate(*s, "2024");
    EXPECT_TRUE(s->HasAttachment());
    Locate(*s, "a'b");
    EXPECT_FALSE(s->HasAttachment()) << "only another company's and another program's";
    std::string text;
    s->GetKeyValueString("||", text);
    EXPECT_EQ(text, "a'b");
    OleVariant values;
    s->GetKeyValuesArray(values);
    // The two key forms differ: GetKeyValueString gives the key as it is, while the array has the
    // quote doubled, ready for a place between quotes in a statement.
    EXPECT_EQ(values[0].AsString(), "a''b");
    EXPECT_EQ(s->FindTableField("PERMG", "MG003"), s->Head()->FindField("MG003"));
    // The table name is compared with its case, so "permg" finds nothing.
    EXPECT_EQ(s->FindTableField("permg", "MG003"), nullptr);
}

TEST_F(SingleServicesTest, TheAttachmentComponentGetsTheRecordAndTheDeleteCleansUp) {
    // Takes the place of the COM component and records each call with its arguments. The factory
    // captures it by reference, so the class is unregistered below, before this variable goes out
    // of scope.
    auto annexo = std::make_shared<TRecordingDispatch>();
    RegisterComClass("AnnexoC.Class1", [&] { return IDispatchPtr(annexo); });
    env.Exec("INSERT INTO ATTACH (DocID, Parent, CompanyID, KeyValues) VALUES ('1', 'PERI07', 'C01', 'a''b'), "
             "('2', 'PERI07', 'C01', '2024'), ('3', 'PERI07', 'C99', 'a''b')");
    TScreenPtr s = Opened();
    s->ProfileFolder = (env.Root() / "profile").string();
    s->ShowAttachments();
    EXPECT_TRUE(annexo->Calls().empty()) << "attachments are off for this screen";
    s->AttachmentsEnabled = true;
    Locate(*s, "a'b");
    s->ShowAttachments();
    ASSERT_EQ(annexo->CallsTo("Init").size(), 1u);
    const OleVariant init = annexo->CallsTo("Init")[0].args[0];
    // The highest index is 5, so Init gets six values: company, user, program, the key text, the
    // name of the key field, and "1".
    EXPECT_EQ(init.HighBound(1), 5);
    for (auto [i, v] : std::vector<std::pair<int, std::string>>{{0, "C01"}, {1, kUser}, {2, "PERI07"}, {3, "a'b"}, {4, "MG001"}, {5, "1"}})
        EXPECT_EQ(init[i].AsString(), v) << i;
    EXPECT_EQ(annexo->CallsTo("ParentHandle").size(), 1u);
    ASSERT_EQ(annexo->CallsTo("Server").size(), 1u);
    EXPECT_FALSE(annexo->CallsTo("Server")[0].args[0].IsEmpty());
    EXPECT_EQ(annexo->CallsTo("Folder")[0].args[0].AsString(), s->ProfileFolder + "/Attachments/");
    EXPECT_EQ(annexo->CallsTo("ShowModal").size(), 1u);
    EXPECT_EQ(s->AttachmentKeyText, "a'b");
    ASSERT_TRUE(s->Add(true));
    s->ShowAttachments();
    // Still one call in total: the attempt during the add did not reach the component.
    EXPECT_EQ(annexo->CallsTo("ShowModal").size(), 1u) << "not while adding";
    s->Cancel(false);
    UnregisterComClass("AnnexoC.Class1");
    // Reads the head again without a restriction, so both records are there for the delete.
    s->QueryDataSet(s->Head(), "1=1", "");

    // The record with a quote in its key goes with its own attachments only.
    s->LoadAttachmentKeys();
    Locate(*s, "a'b");
    messages.Answer(mbOK);
    ASSERT_TRUE(s->Delete(false));
    // Row 1 is gone with its record. Row 2 belongs to another key, and row 3 has the same key but
    // belongs to company C99, so both stay.
    EXPECT_EQ(env.Query("SELECT DocID FROM ATTACH ORDER BY DocID"), "2\n3");
    EXPECT_EQ(s->AttachmentKeyText, "");
    EXPECT_EQ(s->AttachmentKeys.Text(), "2024\r\n");
}

TEST_F(SingleServicesTest, ACtrlClickOnALinkedCellStartsTheTargetProgramThroughTheHost) {
    // The first row links MG001 of this program to PERI08, whose column is XY001. The second
    // belongs to PERI09, so MG003 must not become a link on this screen.
    env.Exec("INSERT INTO ADMMR (MR001, MR002, MR003, MR004, MR005, MR006, MR007, MR008, MR009, MR010, MR011) VALUES "
             "('PERI07', '01', '', 'MG001', 'MG001', 'PERI08', 'XY001', 'XY001', '', '', '1'), "
             "('PERI09', '01', '', 'MG003', 'MG003', 'PERI10', 'XY003', 'XY003', '', '', '1')");
    std::vector<std::pair<std::string, std::string>> started;
    // Replaces the start of a program: it notes the program and its parameter and answers 0. The
    // parameter is the condition the target is opened with.
    workCenter->StartProgram = [&](const std::string& program, const OleVariant& param) {
        started.emplace_back(program, VarToStr(param));
        return 0;
    };
    TScreenPtr s = Opened();
    Show(*s);
    EXPECT_EQ(s->LinkFields, "MG001");
    s->pgHead->SetActivePage(s->tbsBrowse);
    Locate(*s, "a'b");
    ProcessMessages();
    TFont font;
    s->gdHead->OnCalcCellColors(s->gdHead, s->Head()->FieldByName("MG001"), 0, false, &font, nullptr);
    EXPECT_EQ(font.Color(), clBlue);
    EXPECT_TRUE(font.Style() & fsUnderline);
    // The same font object is used again with the link's blue and underline still in it, so black
    // and style 0 show that the handler resets the font for ordinary cells.
    s->gdHead->OnCalcCellColors(s->gdHead, s->Head()->FieldByName("MG003"), 0, false, &font, nullptr);
    EXPECT_EQ(font.Color(), clBlack);
    EXPECT_EQ(font.Style(), 0u);

    const int column = s->gdHead->ColumnOfField(s->Head()->FieldByName("MG001"));
    const TRect cell = s->gdHead->CellRect(column, s->gdHead->Row());
    ASSERT_GT(cell.Right, cell.Left);
    const int x = (cell.Left + cell.Right) / 2, y = (cell.Top + cell.Bottom) / 2;
    s->gdHead->OnMouseMove(s->gdHead, ssCtrl, x, y);
    EXPECT_TRUE(s->LinkArmed);
    EXPECT_EQ(s->gdHead->Hint(), "按住CTRL并单击鼠标以跟踪链接");
    // y = 1 lies in the title row. Moving there takes back both the armed state and the hint,
    // although x is still in the link's column.
    s->gdHead->OnMouseMove(s->gdHead, 0, x, 1);
    EXPECT_FALSE(s->LinkArmed) << "the title row is no link";
    EXPECT_EQ(s->gdHead->Hint(), "");
    s->gdHead->OnMouseMove(s->gdHead, ssCtrl, x, y);
    // The mouse handler is called directly, so the grid has not moved its selection to the clicked
    // cell; the test does that first.
    s->gdHead->SetSelectedField(s->Head()->FieldByName("MG001"));
    s->gdHead->OnMouseDown(s->gdHead, mbLeft, ssCtrl, x, y);
    EXPECT_FALSE(s->LinkArmed);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, "PERI08");
    // The key a'b appears with its quote doubled, so the condition stays one valid text for the
    // target program.
    EXPECT_EQ(started[0].second, "XY001='a''b'");
    EXPECT_EQ(workCenter->Log.back(), "ExecWork PERI08 action 0 kind 2");

    // A program code that is no code finds no link rows rather than all of them.
    s->Brokers()->ProgramCode = "X' OR MR001<>'";
    s->FollowLink(s->gdHead, s->Head());
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(SingleServicesTest, TheImportAddsAndSavesEachDocumentAndClosesEvenWhenItRaises) {
    // The second document leaves out MG003 and the body. It must be saved all the same, with MG003
    // empty, which is the "2031|" in the expected rows.
    const std::string twoDocuments =
        R"(<root><dataimport headfields="MG001|MG002|MG003" bodyfields="">)"
        R"(<doc><head><row MG001="2030" MG002="20300101" MG003="first"/></head><body/></doc>)"
        R"(<doc><head><row MG001="2031" MG002="20310101"/></head></doc>)"
        R"(</dataimport></root>)";
    const std::string withBody =
        R"(<dataimport headfields="MG001" bodyfields="MH002"><doc><head><row MG001="2040"/></head>)"
        R"(<body><line MH002="01"/></body></doc></dataimport>)";
    struct Case {
        const char* name;
        std::string xml;
        bool raises;
        const char* rows;
    } cases[] = {
        {"two documents", twoDocuments, false, "2024|year 2024\n2030|first\n2031|\na'b|quoted"},
        {"body rows without a body data set", withBody, true, "2024|year 2024\na'b|quoted"},
        {"no XML", "<dataimport", true, "2024|year 2024\na'b|quoted"},
    };
    for (const Case& c : cases) {
        // Takes away what the previous case imported. The comparison is by text, so 2030 and 2031
        // go while 2024 and a'b stay.
        env.Exec("DELETE FROM PERMG WHERE MG001 >= '2030' AND MG001 < '3000'");
        closed = {};
        TScreenPtr s = Opened([](TfrmSingleProbe& p) { p.realImport = true; });
        s->SetOpenMode(11);
        s->SetHostText(c.xml);
        if (c.raises)
            EXPECT_ANY_THROW(s->FormShow(s.get())) << c.name;
        else
            EXPECT_NO_THROW(s->FormShow(s.get())) << c.name;
        // Set in the failing cases too; it is what lets the screen close after an import that
        // raised. The unchanged rows of those cases show that no part of the document was saved.
        EXPECT_TRUE(s->CloseAfterImport) << c.name;
        EXPECT_FALSE(s->IsKeepOnAdd) << c.name;
        EXPECT_TRUE(FreedByItself(s)) << c.name;
        EXPECT_EQ(closed.closes, 1) << c.name;
        EXPECT_EQ(env.Query("SELECT MG001 || '|' || COALESCE(MG003, '') FROM PERMG ORDER BY MG001"), c.rows) << c.name;
    }
    TScreenPtr s = Opened([](TfrmSingleProbe& p) { p.realImport = true; });
    // Set by hand before the direct call, so the false value afterwards is the work of ImportData.
    s->CloseAfterImport = true;
    s->ImportData("");
    EXPECT_FALSE(s->CloseAfterImport) << "an empty text imports nothing and keeps the screen";
}

TEST_F(SingleServicesTest, TheLookUpsForOtherModulesAnswer) {
    // The values tell the tables apart: Y and R1 stand only in ADMMQ, W and F9 only in OVSMC. A
    // result of "Y/R1" therefore comes from the first table and "W/F9" from the second.
    env.Exec("INSERT INTO ADMMQ (MQ001, MQ002, MQ003, MQ004, MQ006, MQ007, MQ008) VALUES ('PERI07', '01', 'Y', 'R1', 'N', 'N', 'N')");
    env.Exec("INSERT INTO OVSMC (MC001, MC002, MC006, MC009) VALUES ('PERI07', '****', 'W', 'F9')");
    env.Exec("INSERT INTO ADMMR (MR001, MR002, MR004, MR005, MR007, MR011) VALUES ('PERI07', '01', 'MG003', 'PERMG', 'MG003', '1'), "
             "('PERI07', '01', 'MG002', 'PERMG', 'MG002', '2')");
    TScreenPtr s = Opened();
    auto pair = [](const OleVariant& v) { return v[0].AsString() + "/" + v[1].AsString(); };
    OleVariant result;
    s->GetDocTypeSetting("PERI07", "02", result);
    EXPECT_EQ(pair(result), "0/N") << "the wildcard row";
    s->GetDocTypeSetting("PERI99", "01", result);
    EXPECT_EQ(pair(result), "N/");
    s->GetSignOffSetting("PERI07", "01", result);
    EXPECT_EQ(pair(result), "N/") << "SYS060 is N";
    s->Brokers()->SetSysParam("SYS060", "Y");
    s->GetSignOffSetting("PERI07", "01", result);
    EXPECT_EQ(pair(result), "Y/R1") << "the document type's row wins over the wildcard";
    // With this setting on, the same question is answered from OVSMC, so the pair changes from
    // Y/R1 to W/F9 although no row was changed.
    s->Brokers()->SetSysParam("SYS174", "Y");
    s->GetSignOffSetting("PERI07", "01", result);
    EXPECT_EQ(pair(result), "W/F9");
    s->GetDocTypeSetting("PERI07", "01", result);
    EXPECT_EQ(pair(result), "0/W");
    std::string values;
    // Each linked field gives one "field,C,value;" group, with the value read from the record that
    // the condition names.
    s->GetLinkedValues("PERI07", "PERMG", "PERMH", "01", "MG001='2024'", values);
    EXPECT_EQ(values, "MG003,C,year 2024;MG002,C,20240101;");
    // Table names become part of the statement, so a name that is no plain identifier raises
    // instead of being used.
    EXPECT_THROW(s->GetLinkedValues("PERI07", "PERMG; DROP", "PERMH", "01", "", values), Exception);
}

}  // namespace

namespace {

// User-defined fields over the test's own formula definitions: UDF51 = UDF52 * UDF53, UDF01 from UDF02
// by a formula the server cannot parse, UDF03 fed by a body column (no hook).
class SingleUdfTest : public SingleScreenTest {
protected:
    void SetUp() override {
        AddYears({"2001"});
        // K1 is an enabled definition and K2 is not, so the formula of UDF05 under K2 must not be
        // loaded.
        env.Exec("INSERT INTO ADMTK (TK001, TK003) VALUES ('K1', 'Y'), ('K2', 'N')");
        // TL006 is the field to fill, TL012 lists its sources with a semicolon after each, and
        // {1}, {2} in TL013 stand for them in that order. With UDF52 = 12.5 and UDF53 = 2,
        // '{1}*{2}' becomes 12.5*2. UDF04 has no source: its formula is the constant 'fixed',
        // which a new record takes.
        env.Exec("INSERT INTO ADMTL (TL001, TL002, TL003, TL005, TL006, TL010, TL011, TL012, TL013) VALUES "
                 "('K1', '1', 'PERI07', 'Z01', 'UDF51', 'Y', '1', 'PERMG.UDF52;PERMG.UDF53;', '{1}*{2}'), "
                 "('K1', '2', 'PERI07', 'Z01', 'UDF01', 'Y', '2', 'PERMG.UDF02;', '{1} +* 2'), "
                 "('K1', '3', 'PERI07', 'Z01', 'UDF03', 'Y', '3', 'PERMH.MH003;', '{1}'), "
                 "('K1', '4', 'PERI07', 'Z01', 'UDF04', 'Y', '4', '', '''fixed'''), "
                 "('K2', '1', 'PERI07', 'Z01', 'UDF05', 'Y', '1', 'PERMG.UDF06;', '{1}')");
    }
    // Null if no component has the name or if it is of another class, so a test can check for
    // either with one comparison.
    TQwBtnDBEdit* Editor(TfrmSingleProbe& s, const char* name) { return dynamic_cast<TQwBtnDBEdit*>(s.FindComponent(name)); }
};

TEST_F(SingleUdfTest, EditorsAreBoundAndCaptionedWithRunningNumbers) {
    TScreenPtr s = Opened();
    struct TCase {
        const char* field;
        const char* label;
    };
    // Twelve text fields come first, so UDF51 is the thirteenth found.
    for (TCase c : {TCase{"UDF01", "自定义项1"}, {"UDF03", "自定义项3"}, {"UDF51", "自定义项13"}, {"UDF62", "自定义项24"}}) {
        TQwBtnDBEdit* editor = Editor(*s, (std::string("ed") + c.field).c_str());
        ASSERT_NE(editor, nullptr) << c.field;
        // The caption goes to two places, the editor and the field's DisplayLabel. UDF62 gets 24:
        // twelve text fields, then UDF51 to UDF62 as 13 to 24.
        TField* f = s->Head()->FieldByName(c.field);
        EXPECT_EQ(editor->Caption(), c.label) << c.field;
        EXPECT_EQ(f->DisplayLabel(), c.label) << c.field;
        EXPECT_FALSE(f->Visible()) << c.field;
        EXPECT_EQ(editor->DataSource(), s->Module()->dsMain) << c.field;
        EXPECT_EQ(editor->DataField(), c.field) << c.field;
        EXPECT_EQ(editor->Parent(), s->tbsUDF) << c.field;
    }
    auto* combo = dynamic_cast<TQwDBComboBox*>(s->FindComponent("cboUDF02"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->DataField(), "UDF02");
    // The combo box lies far outside the page until a layout brings it in, so it is bound and
    // captioned but not seen.
    EXPECT_EQ(combo->Left(), -1000);
    EXPECT_EQ(combo->Caption(), "自定义项2");
    // Without a layout naming a lookup the button offers the common phrases.
    Show(*s);
    EXPECT_EQ(Editor(*s, "edUDF01")->GetButtonHint(), "常用语查询");
    EXPECT_EQ(Editor(*s, "edUDF01")->Hint(), "[F2]常用语查询");
}

TEST_F(SingleUdfTest, ALabelOfTheCompanysLabelTableCaptionsItsEditorByTheCodePage) {
    // Only the first row fits both the company C01 and the head's table PERMG. The second names
    // another table and the third another company, so UDF01 keeps its running number.
    env.Exec("INSERT INTO ADMMD (MD001, MD002, MD003, MD004, MD005) VALUES ('C01', 'PERMG', 'UDF03', '部门', 'Dept'), "
             "('C01', 'PERMH', 'UDF01', '行', 'Row'), ('C02', 'PERMG', 'UDF01', '别家', 'Other')");
    TScreenPtr s = Opened();
    struct TCase {
        const char* field;
        const char* chinese;
        const char* other;
    };
    // Unlabelled fields keep their running number, which counts the labelled ones too.
    const TCase cases[] = {{"UDF03", "部门", "Dept"}, {"UDF01", "自定义项1", "自定义项1"}, {"UDF04", "自定义项4", "自定义项4"}};
    for (const TCase& c : cases) {
        EXPECT_EQ(Editor(*s, (std::string("ed") + c.field).c_str())->Caption(), c.chinese) << c.field;
        EXPECT_EQ(s->Head()->FieldByName(c.field)->DisplayLabel(), c.chinese) << c.field;
    }
    EXPECT_EQ(dynamic_cast<TQwDBComboBox*>(s->FindComponent("cboUDF03"))->Caption(), "部门");
    // Another code page selects the second label text. The captions are written by
    // SetupUDFControls, so it has to run again before the change shows.
    s->QwConverter->UICodePage = "437";
    s->SetupUDFControls();
    for (const TCase& c : cases) EXPECT_EQ(Editor(*s, (std::string("ed") + c.field).c_str())->Caption(), c.other) << c.field;
}

TEST_F(SingleUdfTest, AnF2OnAnEditorWhoseLayoutNamesALookupOpensTheLinkedLookup) {
    // The layout ties an editor to a lookup by RefFileID, whose two parts are matched with two
    // columns of F2LINK: PER-MG finds PER and MG for company C01. PER-XX exists only for C02, so
    // the second editor has a layout but no link.
    env.Exec("INSERT INTO QWKLD VALUES ('C01', 'PERI07', '<MT_User><Components>"
             "<Component ID=\"edUDF09\"><DataSource>PERMG</DataSource><RefFileID>PER-MG</RefFileID></Component>"
             "<Component ID=\"edUDF10\"><DataSource>PERMG</DataSource><RefFileID>PER-XX</RefFileID></Component>"
             "</Components></MT_User>')");
    env.Exec("INSERT INTO F2LINK (LK001, LK002, LK003, LK004, LK005, LK006) VALUES ('C01', '1', 'PER', 'MG', 'PERMG', '01'), "
             "('C02', '1', 'PER', 'XX', 'PERMG', '01')");
    TScreenPtr s = Opened();
    TwwClientDataSet* head = s->Head();
    ASSERT_TRUE(s->Modify());
    head->FieldByName("UDF09")->SetAsString("before");
    head->FieldByName("UDF10")->SetAsString("kept");
    WORD key = 113;
    // A lookup closed without a choice keeps the value; a chosen row's values come joined by ",".
    pickers->rows = {std::nullopt, 0};
    s->HandleF2Key(key, Editor(*s, "edUDF09"));
    EXPECT_EQ(head->FieldByName("UDF09")->AsString(), "before");
    s->HandleF2Key(key, Editor(*s, "edUDF09"));
    EXPECT_EQ(head->FieldByName("UDF09")->AsString(), "2001,20010101,year 2001");
    // No link of the company for the layout's RefFileID: neither lookup nor phrase picker.
    s->HandleF2Key(key, Editor(*s, "edUDF10"));
    EXPECT_EQ(head->FieldByName("UDF10")->AsString(), "kept");
    // Three keys were pressed and two lookups opened; the third key opened nothing.
    ASSERT_EQ(pickers->asked.size(), 2u);
    EXPECT_EQ(pickers->asked[0], "row PERMG 1");
    EXPECT_TRUE(messages.Shown().empty()) << LastText();
    s->Cancel(false);
}

// A copy names the source's keys by ADMTJ ("other." + TJ003 + TJ005, in TJ004 order) for its formulas.
TEST_F(SingleUdfTest, ACopyFillsItsOtherValuesFromTheCopyNames) {
    // Number 2 is inserted before number 1, so the right assignment below can only come from
    // sorting by TJ004. The row of company C02 must not add a name.
    env.Exec("INSERT INTO ADMTJ (TJ006, TJ001, TJ002, TJ003, TJ004, TJ005) VALUES "
             "('C01', 'PERI07', 'F01', 'PERMG.', 2, 'MG009'), ('C01', 'PERI07', 'F01', 'PERMG.', 1, 'MG001'), "
             "('C02', 'PERI07', 'F01', 'PERMG.', 1, 'MG003')");
    env.Exec("INSERT INTO ADMTL (TL001, TL002, TL003, TL005, TL006, TL010, TL011, TL012, TL013) VALUES "
             "('K1', '5', 'PERI07', 'F01', 'UDF07', 'Y', '1', 'other.PERMG.MG001;', '{1}'), "
             "('K1', '6', 'PERI07', 'F01', 'UDF08', 'Y', '2', 'other.PERMG.MG009;', '{1}')");
    TScreenPtr s = Opened();
    ASSERT_TRUE(s->Add(true));
    // The values are matched by position: the first belongs to PERMG.MG001 and reaches UDF07, the
    // second to PERMG.MG009 and reaches UDF08.
    s->FillUDFFieldsFromValues("PERI07", "F01", OleVariant::ArrayOf({OleVariant("2001"), OleVariant("x")}), s->Head());
    EXPECT_EQ(s->Head()->FieldByName("UDF07")->AsString(), "2001");
    EXPECT_EQ(s->Head()->FieldByName("UDF08")->AsString(), "x");
    EXPECT_TRUE(messages.Shown().empty()) << LastText();
    ASSERT_TRUE(s->Cancel(false));
}

// Follows the formulas through loading, hooking and computing. The hooks hang on the OnChange of
// the source fields, so they have to be set again when the head is opened anew, and they must
// leave a handler that someone else put there working.
TEST_F(SingleUdfTest, OnlyFormulasWithHeadSourcesAreHookedAndTheirValueIsComputed) {
    TScreenPtr s = Opened();
    ASSERT_NE(s->UdfFormulas, nullptr);
    // Kind Z01 with sources, of enabled definitions only, in their order.
    ASSERT_EQ(s->UdfFormulas->Count(), 3);
    EXPECT_EQ(s->UdfFormulas->Items(0)->FieldName, "UDF51");
    EXPECT_EQ(s->UdfFormulas->Items(0)->RelatedFields().Count(), 2);
    EXPECT_EQ(s->UdfFormulas->Items(0)->RelatedFields().Items(1)->Field, s->Head()->FindField("UDF53"));
    EXPECT_EQ(s->UdfFormulas->Items(2)->RelatedFields().Items(0)->Field, nullptr);   // a body column
    TwwClientDataSet* head = s->Head();
    ASSERT_TRUE(s->Modify());
    head->FieldByName("UDF52")->SetAsString("12.5");
    // The product is complete with the second source: 12.5 * 2 = 25. The client shows 25 and the
    // server returns 25.0 for the same number.
    head->FieldByName("UDF53")->SetAsString("2");
    EXPECT_EQ(head->FieldByName("UDF51")->AsString(), "25");
    ASSERT_TRUE(s->Save()) << LastText();
    EXPECT_EQ(Rows("UDF51"), "25.0");
    EXPECT_TRUE(messages.Shown().empty()) << LastText();
    // The head opened again makes new fields of its own; the next edit hooks them.
    s->QueryDataSet(head, "", "");
    ASSERT_TRUE(s->Modify());
    head->FieldByName("UDF52")->SetAsString("2");
    // UDF53 still holds the saved 2, so 2 * 2 = 4.
    EXPECT_EQ(head->FieldByName("UDF51")->AsString(), "4");
    s->Cancel(false);
    // A handler the source field got since is kept by the next hook and still runs after the formula.
    int own = 0;
    // The check inside the handler proves the order: by the time it runs, the formula has already
    // stored 12.5 * 3 = 37.5. UDF52 is 12.5 again because the last edit was cancelled.
    head->FieldByName("UDF53")->OnChange = TFieldNotifyEvent(nullptr, "own", std::function<void(TField*)>([&](TField* f) {
        ++own;
        EXPECT_EQ(f->DataSet()->FieldByName("UDF51")->AsString(), "37.5");
    }));
    // New formula objects have not been hooked to any field yet, so the next Modify hooks them and
    // meets the handler set above.
    s->UdfFormulas = s->LoadUDFAutoFormulas("PERI07", "Z01");
    ASSERT_TRUE(s->Modify());
    head->FieldByName("UDF53")->SetAsString("3");
    EXPECT_EQ(head->FieldByName("UDF51")->AsString(), "37.5");
    EXPECT_EQ(own, 1);
    s->Cancel(false);
}

TEST_F(SingleUdfTest, AButtonHintNamesTheLookupTheLayoutGives) {
    // A table such as INVMB makes the hint the field's label followed by 查询. "Custom" and a
    // missing layout entry both give the hint for common phrases.
    env.Exec("INSERT INTO QWKLD VALUES ('C01', 'PERI07', '<MT_User><Components>"
             "<Component ID=\"edUDF01\"><DataSource>INVMB</DataSource></Component>"
             "<Component ID=\"edUDF02\"><DataSource>Custom</DataSource></Component></Components></MT_User>')");
    TScreenPtr s = Opened();
    Show(*s);
    struct TCase {
        const char* editor;
        const char* hint;
    };
    for (TCase c : {TCase{"edUDF01", "自定义项1查询"}, {"edUDF02", "常用语查询"}, {"edUDF03", "常用语查询"}}) {
        EXPECT_EQ(Editor(*s, c.editor)->GetButtonHint(), c.hint) << c.editor;
        EXPECT_EQ(Editor(*s, c.editor)->Hint(), std::string("[F2]") + c.hint) << c.editor;
    }
}

TEST_F(SingleUdfTest, AValueTypedIntoAnEditorIsSavedAndReadBack) {
    TScreenPtr s = Opened();
    TQwBtnDBEdit* editor = Editor(*s, "edUDF07");
    ASSERT_NE(editor, nullptr);
    // Neither the editor nor the tab of its page is visible in this definition, and a hidden
    // control cannot take the focus, so both are shown before typing.
    editor->SetVisible(true);
    s->tbsUDF->SetTabVisible(true);
    ASSERT_TRUE(s->Modify());
    s->pgHead->SetActivePage(s->tbsUDF);
    ShowWithFocus(*s, editor);
    TypeText(editor, "typed");
    // Saved while the focus is still in the editor, so Save itself has to take the typed text over
    // into the field.
    ASSERT_TRUE(s->Save()) << LastText();
    EXPECT_EQ(Rows("UDF07"), "typed");
    TScreenPtr again = Opened();
    EXPECT_EQ(again->Head()->FieldByName("UDF07")->AsString(), "typed");
}

// A formula that fails must not stop the user's work: the source keeps its value, the target stays
// empty, the other formulas go on computing and the record can be saved.
TEST_F(SingleUdfTest, AFormulaTheServerRefusesIsReportedOnceAndBreaksNothing) {
    TScreenPtr s = Opened();
    TwwClientDataSet* head = s->Head();
    ASSERT_TRUE(s->Modify());
    head->FieldByName("UDF02")->SetAsString("x");
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_NE(LastText().find("自定义栏位(自定义项1)赋值错误，可能是类型不匹配！！"), std::string::npos) << LastText();
    EXPECT_EQ(head->FieldByName("UDF02")->AsString(), "x");
    EXPECT_EQ(head->FieldByName("UDF01")->AsString(), "");
    head->FieldByName("UDF52")->SetAsString("3");
    head->FieldByName("UDF53")->SetAsString("4");
    EXPECT_EQ(head->FieldByName("UDF51")->AsString(), "12");
    ASSERT_TRUE(s->Save()) << LastText();
    EXPECT_EQ(Rows("UDF02"), "x");
    EXPECT_EQ(Rows("UDF51"), "12.0");
    // Still one message, so neither the later changes nor the save reported the failure again.
    EXPECT_EQ(messages.Shown().size(), 1u);
}

TEST_F(SingleUdfTest, ANewRecordTakesTheFormulasWithoutSources) {
    TScreenPtr s = Opened();
    ASSERT_TRUE(s->Add(true));
    EXPECT_EQ(s->Head()->FieldByName("UDF04")->AsString(), "fixed");
    ASSERT_TRUE(s->Cancel(false));
}

TEST_F(SingleUdfTest, ThePhrasePickerFillsTheFieldAndACancelKeepsIt) {
    TScreenPtr s = Opened();
    TwwClientDataSet* head = s->Head();
    ASSERT_TRUE(s->Modify());
    head->FieldByName("UDF08")->SetAsString("before");
    TQwBtnDBEdit* editor = Editor(*s, "edUDF08");
    // The first call gets no text, as after a cancel, and must keep "before"; the second gets
    // "chosen".
    pickers->texts = {std::nullopt, std::string("chosen")};
    WORD key = 113;
    s->HandleF2Key(key, editor);
    EXPECT_EQ(head->FieldByName("UDF08")->AsString(), "before");
    s->HandleF2Key(key, editor);
    EXPECT_EQ(head->FieldByName("UDF08")->AsString(), "chosen");
    ASSERT_EQ(pickers->asked.size(), 2u);
    // The picker was given the field's current value to start from.
    EXPECT_EQ(pickers->asked[0].rfind("phrase before", 0), 0u) << pickers->asked[0];
}

}  // namespace

namespace {

// ---- the two builds: each scenario runs on the current and on the older feature table (kBuilds) ----

TBuildFeatures CurrentWithout(bool TBuildFeatures::*Entry) {
    // Works on a copy of the table, so switching one entry off here does not change the current
    // build for others. The entry is named by a member pointer, for example
    // &TBuildFeatures::ButtonHints.
    TBuildFeatures f = CurrentBuildFeatures();
    f.*Entry = false;
    return f;
}

// UdfCombos, Calculator, ColorManagement and RunTimeToolButtons at creation: the older definition has
// twelve editors captioned 1-12, no combo boxes, no calculator item, no colour-condition popup, no run-time
// buttons and is 503 x 351 pixels.
TEST(SingleDefinition, ThePartsOfEachBuildsDefinition) {
    // The third case switches off one entry of the current table. It shows that the run-time
    // buttons depend on that entry alone, while the menu item, the popup and the editors stay.
    struct Case {
        const char* name;
        TBuildFeatures features;
        bool buttons, calculatorItem, colourPopup, fullUdf;
    } cases[] = {
        {"current", CurrentBuildFeatures(), true, true, true, true},
        {"older", OlderBuildFeatures(), false, false, false, false},
        {"no run-time buttons", CurrentWithout(&TBuildFeatures::RunTimeToolButtons), false, true, true, true},
    };
    for (const Case& c : cases) {
        // Declared before the screen, so it is in force when the definition is read and is undone
        // only after the screen has been destroyed.
        TBuildFeaturesScope scope(c.features);
        std::unique_ptr<TfrmSingle> s = NewScreen<TfrmSingle>();
        EXPECT_EQ(s->ColorQueryButton != nullptr, c.buttons) << c.name;
        EXPECT_EQ(s->CalculatorButton != nullptr, c.buttons) << c.name;
        EXPECT_EQ(s->miCacl != nullptr, c.calculatorItem) << c.name;
        EXPECT_EQ(s->pmColorCondition != nullptr, c.colourPopup) << c.name;
        for (const char* name : {"cboUDF01", "cboUDF12", "edUDF07", "edUDF12", "edUDF57", "edUDF62"})
            EXPECT_EQ(s->FindComponent(name) != nullptr, c.fullUdf) << c.name << " " << name;
        for (const char* name : {"edUDF01", "edUDF06", "edUDF51", "edUDF56"})
            EXPECT_NE(s->FindComponent(name), nullptr) << c.name << " " << name;
        auto caption = [&](const char* name) { return static_cast<TQwDBEdit*>(s->FindComponent(name))->Caption(); };
        // The number counts the fields before it: the full set has UDF01 to UDF12 first, so UDF51
        // is 13, while the older set has UDF01 to UDF06, so it is 7. In the same way UDF56 is 18
        // or 12.
        EXPECT_EQ(caption("edUDF51"), c.fullUdf ? "自定义项13" : "自定义项7") << c.name;
        EXPECT_EQ(caption("edUDF56"), c.fullUdf ? "自定义项18" : "自定义项12") << c.name;
        EXPECT_EQ(s->Width(), c.fullUdf ? 640 : 503) << c.name;
        EXPECT_EQ(s->Height(), c.fullUdf ? 480 : 351) << c.name;
    }
}

// FastInput, Calculator and ButtonHints on an opened screen; a descendant's own size stays.
TEST_F(SingleScreenTest, TheCalculatorButtonFollowsTheSeparator) {
    AddYears({"2001"});
    TScreenPtr s = Opened();
    Show(*s);
    ASSERT_FALSE(s->ColorQueryButton->Visible()) << "no colour management: only the calculator is added";
    QToolButton* calculator = s->CalculatorButton->ToolButton();
    // Without the colour button the calculator stands directly after the separator, and btnPrint
    // begins where the calculator ends, so the buttons neither overlap nor leave a gap.
    EXPECT_EQ(calculator->x(), s->ToolButton6->Left() + s->ToolButton6->Width());
    EXPECT_EQ(s->btnPrint->Left(), calculator->x() + calculator->width());
    // No run-time picture takes the index of a button of the form.
    auto picture = [](QToolButton* b) { return b->icon().pixmap(QSize(16, 16)).toImage(); };
    for (TToolButton* b : {s->btnAdd, s->btnQuery}) {
        EXPECT_FALSE(b->ToolButton()->icon().isNull()) << b->Name();
        EXPECT_NE(picture(b->ToolButton()), picture(calculator)) << b->Name();
    }
}

// A number edit of UDF51 placed on the head page, which the form does not have.
template <class Screen>
TDBEdit* PlaceNumberEdit(Screen& s) {
    // The screen is the owner, so the edit is destroyed with it and the tests do not delete it. It
    // is bound to a numeric field, because that is where the calculator applies.
    auto* number = new TDBEdit(&s);
    number->SetParent(s.tbsHead1);
    number->SetBounds(8, 80, 120, 22);
    number->SetDataSource(s.Module()->dsMain);
    number->SetDataField("UDF51");
    return number;
}

TEST_F(SingleScreenTest, FastInputTheCalculatorAndTheButtonHintsOfBothBuilds) {
    AddYears({"2001"});
    struct Case {
        const char* name;
        TBuildFeatures features;
        bool fastInput, calculator, hints;
    } cases[] = {
        {"current", CurrentBuildFeatures(), true, true, true},
        {"older", OlderBuildFeatures(), false, false, false},
        {"no button hints", CurrentWithout(&TBuildFeatures::ButtonHints), true, true, false},
    };
    for (const Case& c : cases) {
        TBuildFeaturesScope buildScope(c.features);
        TScreenPtr s = Opened();
        // The width comes from the probe's own definition and is 600 in both builds, although the
        // ancestor's width differs between them.
        EXPECT_EQ(s->Width(), 600) << c.name;
        EXPECT_EQ(s->FastInputEnabled, c.fastInput) << c.name << ": read from the user settings";
        TDBEdit* number = PlaceNumberEdit(*s);
        Show(*s);
        ASSERT_TRUE(s->Modify()) << c.name;  // the input pages are enabled while editing
        number->SetFocus();
        ProcessMessages();
        ASSERT_EQ(s->ActiveControl(), number) << c.name;
        // The pointer is tested first because the older build creates no such button.
        EXPECT_EQ(s->CalculatorButton && s->CalculatorButton->Hint() == "计算器", c.hints) << c.name;
        EXPECT_EQ(s->ColorQueryButton && s->ColorQueryButton->Hint() == "颜色筛选", c.hints) << c.name;
        pickers->asked.clear();
        TKeyChar key = U'+';
        // With fast input the "+" opens the calculator and is cleared to 0, so it is not typed
        // into the edit. Without it the key passes through unchanged.
        s->FormKeyPress(s.get(), key);
        EXPECT_EQ(key, c.fastInput ? TKeyChar(0) : TKeyChar(U'+')) << c.name << ": '+' is an ordinary key";
        s->ShowCalculator(number);
        // Two requests, one from the "+" key and one from the direct call. In the older build
        // neither opens anything, so the list stays empty.
        EXPECT_EQ(pickers->asked.size(), c.calculator ? 2u : 0u) << c.name;
        s->Cancel(false);
    }
}

// The calculator is asked in all three cases and answers 42; only the writing back differs. One of
// the two read-only settings is enough to keep the old text.
TEST_F(SingleScreenTest, TheCalculatorsAnswerGoesOnlyIntoAnEditableEditOfAnEditableField) {
    AddYears({"2001"});
    struct Case {
        const char* name;
        bool editReadOnly, fieldReadOnly, written;
    } cases[] = {
        {"both editable", false, false, true},
        {"a read-only edit", true, false, false},
        {"a read-only field", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TScreenPtr s = Opened();
        TDBEdit* number = PlaceNumberEdit(*s);
        Show(*s);
        ASSERT_TRUE(s->Modify());
        number->SetReadOnly(c.editReadOnly);
        s->Head()->FieldByName("UDF51")->SetReadOnly(c.fieldReadOnly);
        ProcessMessages();
        const std::string before = number->Text();
        pickers->texts = {std::string("42")};
        s->ShowCalculator(number);
        ProcessMessages();
        EXPECT_EQ(number->Text(), c.written ? "42" : before);
        // Lifts the field's read-only setting before the edit is cancelled.
        s->Head()->FieldByName("UDF51")->SetReadOnly(false);
        s->Cancel(false);
    }
}

// XmlImport: without the import there is no open mode 11; the host's text is the first query and the
// screen stays open.
TEST_F(SingleScreenTest, OpenModeElevenOfBothBuilds) {
    AddYears({"2001", "2002"});
    for (const TBuild& b : kBuilds) {
        TBuildFeaturesScope buildScope(b.table());
        closed = {};
        TScreenPtr s = Opened();
        s->SetOpenMode(11);
        s->SetHostText("PERMG.MG001 = '2002'");
        s->FormShow(s.get());
        EXPECT_EQ(s->imports, b.current ? 1 : 0) << b.name;
        // The current build hands the text to the import and leaves both records in place. The
        // older one treats it as a condition and finds only 2002.
        EXPECT_EQ(s->Head()->RecordCount(), b.current ? 2 : 1) << b.name << ": the host's text as the query";
        // In the older build the screen stays alive, so the helper waits until it gives up,
        // returns false and puts the screen back into s.
        EXPECT_EQ(FreedByItself(s), b.current) << b.name << ": the import screen closes after the show";
        EXPECT_EQ(closed.closes, b.current ? 1 : 0) << b.name;
    }
}

// ColorManagement and UdfCombos on the browse grid and the required lists: the older grid only turns link
// cells blue and underlined while browsing, and every editable combo box of cdsMain is required.
TEST_F(SingleScreenTest, CellFontsAndComboRequiredFieldsOfBothBuilds) {
    AddYears({"2001"});
    env.Exec("INSERT INTO ADMMR (MR001, MR002, MR004, MR005, MR006, MR011) VALUES ('PERI07', '01', 'MG001', 'MG001', 'PERI08', '1')");
    for (const TBuild& b : kBuilds) {
        TBuildFeaturesScope buildScope(b.table());
        TScreenPtr s = Opened();
        Show(*s);
        TFont font;
        struct Case {
            const char* field;
            TColor color;
            unsigned style;
        } cases[] = {
            {"MG001", clBlue, unsigned(fsBold | fsUnderline)},
            {"MG003", b.current ? clBlack : clRed, b.current ? 0u : unsigned(fsBold)},
        };
        for (const Case& c : cases) {
            // The font begins red and bold so that a handler that leaves it alone can be
            // recognised. For MG003 the older build returns exactly that, while the current one
            // resets it to black and plain. The link MG001 keeps the bold and gains the underline
            // in both.
            font.SetColor(clRed);
            font.SetStyle(fsBold);
            s->gdHeadCalcCellColors(s->gdHead, s->Head()->FieldByName(c.field), 0, false, &font, nullptr);
            EXPECT_EQ(font.Color(), c.color) << b.name << " " << c.field;
            EXPECT_EQ(font.Style(), c.style) << b.name << " " << c.field;
        }

        auto* combo = new TwwDBComboBox(s.get());
        combo->SetName("cboUDFMG003");
        combo->SetParent(s->tbsHead1);
        combo->SetDataSource(s->Module()->dsMain);
        combo->SetDataField("MG003");
        s->QwConverter->UICodePage = "950";
        s->AddComboRequiredFields();
        // The combo box is editable and bound to a field of cdsMain. That makes MG003 a required
        // field in the older build and has no such effect in the current one.
        EXPECT_EQ(FieldsOfDataSet(s->RequiredFields, "cdsMain").find("MG003") != std::string::npos, !b.current) << b.name;
    }
}

// UdfCombos and UdfFormulas: the older screen binds and captions the twelve editors only and loads no
// formulas.
TEST_F(SingleUdfTest, EditorsAndFormulasOfBothBuilds) {
    for (const TBuild& b : kBuilds) {
        TBuildFeaturesScope buildScope(b.table());
        TScreenPtr s = Opened();
        EXPECT_EQ(Editor(*s, "edUDF51")->Caption(), b.current ? "自定义项13" : "自定义项7") << b.name;
        EXPECT_EQ(s->Head()->FieldByName("UDF51")->DisplayLabel(), b.current ? "自定义项13" : "自定义项7") << b.name;
        EXPECT_EQ(Editor(*s, "edUDF56")->DataField(), "UDF56") << b.name;
        EXPECT_EQ(s->FindComponent("cboUDF02") != nullptr, b.current) << b.name;
        EXPECT_EQ(s->UdfFormulas != nullptr, b.current) << b.name;
        ASSERT_TRUE(s->Modify()) << b.name;
        // With formulas loaded, UDF51 becomes 3 * 4 = 12 as soon as both sources are set. The
        // older build has no formulas, so the field stays empty.
        s->Head()->FieldByName("UDF52")->SetAsFloat(3);
        s->Head()->FieldByName("UDF53")->SetAsFloat(4);
        EXPECT_EQ(s->Head()->FieldByName("UDF51")->AsString(), b.current ? "12" : "") << b.name;
        s->Cancel(false);
    }
}

// UnformattedExportAsFile: "资料转Excel(不含格式)" runs the file export, in the older build the text export.
TEST_F(SingleScreenTest, TheUnformattedExportOfBothBuilds) {
    AddYears({"2001"});
    for (const TBuild& b : kBuilds) {
        TBuildFeaturesScope buildScope(b.table());
        TScreenPtr s = Opened();
        EXPECT_EQ(s->miTable2Excel2->Caption(), "资料转Excel(不含格式)");
        s->miTable2Excel2Click(s->miTable2Excel2);
        // The module is new for each screen, so the list holds the one export of this round.
        EXPECT_EQ(s->Module()->exports, std::vector<std::string>{b.current ? "file" : "text"}) << b.name;
    }
}

// DeleteRemovesAttachments and OtherModuleLookups.
TEST_F(SingleServicesTest, DeletedAttachmentsAndTheLookUpsForOtherModulesOfBothBuilds) {
    env.Exec("INSERT INTO ADMMQ (MQ001, MQ002, MQ003, MQ004, MQ006, MQ007, MQ008) VALUES ('PERI07', '01', 'Y', 'R1', 'N', 'N', 'N')");
    env.Exec("INSERT INTO ADMMR (MR001, MR002, MR004, MR005, MR007, MR011) VALUES ('PERI07', '01', 'MG003', 'PERMG', 'MG003', '1')");
    for (const TBuild& b : kBuilds) {
        TBuildFeaturesScope buildScope(b.table());
        // Inserted in each round, because the delete below removes the record in both builds.
        env.Exec("INSERT INTO PERMG (MG001, MG002, MG003, FLAG, COMPANY) VALUES ('2030', '20300101', 'gone', 1, 'C01')");
        env.Exec("INSERT INTO ATTACH (DocID, Parent, CompanyID, KeyValues) VALUES ('9', 'PERI07', 'C01', '2030')");
        TScreenPtr s = Opened();
        s->LoadAttachmentKeys();
        // Set by hand so that the check after the delete can tell whether the text was cleared or
        // left as it was.
        s->AttachmentKeyText = "2030";
        Locate(*s, "2030");
        ASSERT_TRUE(s->Delete(false)) << b.name;
        EXPECT_EQ(env.Query("SELECT COUNT(*) FROM PERMG WHERE MG001='2030'"), "0") << b.name;
        EXPECT_EQ(env.Query("SELECT COUNT(*) FROM ATTACH WHERE DocID='9'"), b.current ? "0" : "1") << b.name;
        EXPECT_EQ(s->AttachmentKeys.IndexOf("2030") >= 0, !b.current) << b.name;
        EXPECT_EQ(s->AttachmentKeyText, b.current ? "" : "2030") << b.name;
        // The older build leaves this attachment behind, and the next use of DocID 9 needs it
        // gone.
        env.Exec("DELETE FROM ATTACH WHERE DocID='9'");

        OleVariant result;
        s->GetDocTypeSetting("PERI07", "01", result);
        EXPECT_EQ(result.IsArray(), b.current) << b.name;
        s->Brokers()->SetSysParam("SYS060", "Y");
        // Emptied so that an array afterwards comes from this call. In the older build the
        // variable stays as it is here.
        result = OleVariant();
        s->GetSignOffSetting("PERI07", "01", result);
        EXPECT_EQ(result.IsArray() ? result[0].AsString() + "/" + result[1].AsString() : "", b.current ? "Y/R1" : "")
            << b.name;
        // Starts with a text of its own, so the empty result of the older build shows that the
        // call clears the output and does not merely leave it alone.
        std::string values = "before";
        s->GetLinkedValues("PERI07", "PERMG", "PERMH", "01", "MG001='2024'", values);
        EXPECT_EQ(values, b.current ? "MG003,C,year 2024;" : "") << b.name;
    }
}

}  // namespace
