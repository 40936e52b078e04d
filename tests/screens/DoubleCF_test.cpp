// The header/body screen: a test screen derived from it over a header/body data module on PERMG/PERMH
// (the body nested in the head's qryBody), opened offscreen against an in-process application server
// and the host library's work centre: a new document with body rows saved in one apply, saves that fail
// at every step, a delete the server refuses, Ctrl+Delete in the body and the empty-body check.
#include "screens/DoubleCF.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "appserver/Schema.h"
#include "core/BuildVariant.h"
#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "controls/QwBitmaps.h"
#include "core/CodeConverter.h"
#include "core/ColorManager.h"
#include "datamodules/DoubleCD.h"
#include "datamodules/KnlBase.h"
#include "host/WorkCenterManager.h"
#include "platform/classes/FormResources.h"
#include "platform/classes/TypInfo.h"
#include "platform/db/DBClient.h"
#include "platform/net/TxnServer.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/wwdbcomb.h"
#include "platform/ui/wwdbdlg.h"
#include "tests/datamodules/support/DataModuleTestSupport.h"
#include "tests/host/support/ScriptedPickers.h"
#include "tests/platform/ui/support/UiTestSupport.h"
#include "tests/screens/support/GridTitlePictures.h"
#include "tests/screens/support/ScreenTestSupport.h"
#include "tests/screens/support/TestDocumentModule.h"
#include "tests/support/XlsxReadBack.h"

namespace {

// Which step of the save fails.
enum class TSaveFault { None, Sync, ApplyRaises, ApplyRefuses };

// Data module of the probe screen. It steers a save from inside: the two overridden steps look at
// `fault` before they hand over to the base, so a test can make the key step raise, the apply
// raise or the apply answer false without touching the server.
class TdmDoubleScreenProbe : public TdmDouble {
public:
    explicit TdmDoubleScreenProbe(TComponent* owner) : TdmDouble(owner) {}
    // The same string is looked up by FindClass in the screen's DataModuleClass and named in the
    // form text below, so the three have to change together.
    std::string ClassName() const override { return "TdmDoubleScreenProbe"; }
    // Read afresh at every step, so a test can set it on an open screen, watch a save fail, put it
    // back to None and save the same edits again.
    TSaveFault fault = TSaveFault::None;
    // Counts attempts, not successes: it goes up before the fault is looked at, so an apply that
    // raises or is refused counts too. Zero therefore shows that a save stopped before it reached
    // the apply.
    int applies = 0;
    // Runs the base handler first and then nests the body: cdsBody1 takes its rows from the
    // qryBody field of the head that has just been opened. It needs the head's fields, hence the
    // after-open event. Were qryBody not a dataset field, the cast would give null.
    void cdsMainAfterOpen(TDataSet* DataSet) {
        TdmDouble::cdsMainAfterOpen(DataSet);
        cdsBody1->SetDataSetField(dynamic_cast<TDataSetField*>(cdsMain->FieldByName("qryBody")));
    }
    // Raises before the base has done anything with the body keys, which is the earliest of the
    // failures a test can ask for here.
    void SyncBodyKeys() override {
        if (fault == TSaveFault::Sync) throw EDatabaseError("body keys refused");
        TdmDouble::SyncBodyKeys();
    }
    // The two ways an apply can fail are kept apart on purpose: raising leaves Save as an
    // exception, while false comes back as a plain refusal. In both cases the base apply is not
    // reached, so nothing goes to the database.
    bool ApplyDataSet(TDataSet* DataSet) override {
        ++applies;
        if (fault == TSaveFault::ApplyRaises) throw EDatabaseError("server gone");
        if (fault == TSaveFault::ApplyRefuses) return false;
        return TdmDouble::ApplyDataSet(DataSet);
    }
};

// The screen under test. Its overrides call the base or stand in for it, and note what passed in
// plain vectors, so that tests compare whole sequences of conditions, lookups and copy hooks
// instead of looking at the screen alone.
class TfrmDoubleProbe : public TfrmDouble {
public:
    using TfrmDouble::TfrmDouble;
    std::string ClassName() const override { return "TfrmDoubleProbe"; }
    // Bound by name to the two edits of the form text through the c.Field entries of the
    // registration; no code in this class assigns them.
    TDBEdit* edMG001 = nullptr;
    TDBEdit* edMG002 = nullptr;
    // Answer to the base's question whether the edits stay after a failed save. It makes a
    // difference for a refused apply: with true there is no message and OK stays enabled, with
    // false one box appears and OK is disabled.
    bool keepEdits = false;

    // Finds the module class by its registered name at run time, so it depends on the
    // QW_REGISTER_CLASS entry further down having run.
    const TClassInfo* DataModuleClass() override { return FindClass("TdmDoubleScreenProbe"); }
    // An unchecked cast. It holds because DataModuleClass names exactly this class, and it may be
    // used from the moment FormCreate has made the module.
    TdmDoubleScreenProbe* Module() const { return static_cast<TdmDoubleScreenProbe*>(DataModule); }
    TwwClientDataSet* Head() const { return Module()->cdsMain; }
    TwwClientDataSet* Body() const { return Module()->cdsBody1; }
    bool KeepEditsOnSaveError() override { return keepEdits; }
    bool attached = false;   // the current record has attachments
    // The flag can force a yes but not a no: with `attached` false the base still decides.
    bool HasAttachment() override { return attached || TfrmDouble::HasAttachment(); }
    // Conditions of the head's queries in the order they were asked. Tests read the last one, or
    // the one before it when another query has followed.
    std::vector<std::string> conditions;
    std::vector<std::string> lookups;
    // Notes the condition before the query runs, so a query that raises would be listed as well.
    // Queries on other datasets pass through unlisted.
    void QueryDataSet(TDataSet* DataSet, const std::string& Condition, const std::string& OrderBy) override {
        if (DataSet == Head()) conditions.push_back(Condition);
        TfrmDouble::QueryDataSet(DataSet, Condition, OrderBy);
    }
    bool screenLookups = false;   // F2 runs the screen's own lookups
    // By default the key is written to the log and swallowed by setting it to 0, so no picker
    // opens in a test that merely wants to know where the key went. A null control is logged as
    // "-".
    void HandleF2Key(WORD& Key, TWinControl* Control) override {
        if (screenLookups) return TfrmDouble::HandleF2Key(Key, Control);
        lookups.push_back("F2 " + (Control ? Control->Name() : std::string("-")));
        Key = 0;
    }
    void HandleF3Key(WORD& Key, TWinControl* Control) override {
        lookups.push_back("F3 " + (Control ? Control->Name() : std::string("-")));
        Key = 0;
    }
    void HandleF4Key(WORD& Key, TWinControl* Control) override {
        lookups.push_back("F4 " + (Control ? Control->Name() : std::string("-")));
        Key = 0;
    }

    // The data module is created before the base set-up runs, so that it is there for anything the
    // set-up reaches through DataModule. The method is no override; it is registered by name as
    // the form's handler.
    void FormCreate(TObject* Sender) {
        CreateScreenDataModule();
        TfrmDouble::FormCreate(Sender);
    }

    // The copy's hooks, in the order they ran; each row's extra is its source period.
    std::vector<std::string> copyHooks;
    // This hook and the three after it append to one list, so a test can check the order between
    // reading, head, rows and extras and not just that each of them ran.
    void AfterReadCopySource() override { copyHooks.push_back("read"); }
    // Logs the value of MG003 as it stands at that moment: the entry "head source year" shows that
    // the head's values were already copied when the hook was called.
    void AfterCopyHead() override { copyHooks.push_back("head " + Head()->FieldByName("MG003")->AsString()); }
    void AfterCopyBodyRow() override { copyHooks.push_back("row " + Body()->FieldByName("MH003")->AsString()); }
    // Called with the body on a source row. The extra is an array of one element holding that
    // row's MH002; ApplyCopyBodyRowExtra reads it back as Extra[0]. The source number can then be
    // told from the new number of the row, even where both read "01".
    void ReadCopyBodyRowExtra(OleVariant& Extra) override {
        Extra = OleVariant::ArrayOf({OleVariant(Body()->FieldByName("MH002")->AsString())});
    }
    void ApplyCopyBodyRowExtra(const OleVariant& Extra) override { copyHooks.push_back("extra " + Extra[0].AsString()); }
};

// What the copy dialog does in the tests of the screen alone; installed as the screens' copy dialog.
std::function<bool(TfrmDouble&, OleVariant&, OleVariant&, OleVariant&)> scriptedCopyDialog;
// Counts the times the dialog was asked for. It lies at file level because the runner is a free
// function, and it has to be set back between tests, which TearDown of the copy fixture does.
int copyDialogsShown = 0;
// Stands in for the copy dialog. The call is counted before the script runs; with no script
// installed the answer is false, which the screen takes as a cancelled dialog. The datasets, the
// text and the final flag are ignored, as the scripts work through the screen itself.
bool RunScriptedCopyDialog(TfrmDouble& Owner, TDataSet*, TDataSource*, const std::string&, OleVariant& HeadValues,
                           OleVariant& BodyRows, OleVariant& RowExtras, bool) {
    ++copyDialogsShown;
    return scriptedCopyDialog && scriptedCopyDialog(Owner, HeadValues, BodyRows, RowExtras);
}

}  // namespace

// The handler name has to be the one the form text gives to AfterOpen of cdsMain; through it the
// probe's version, with the nesting of the body, is the one called.
QW_REGISTER_CLASS(TdmDoubleScreenProbe, TdmDouble) {
    c.Handler("cdsMainAfterOpen", &TdmDoubleScreenProbe::cdsMainAfterOpen);
}
// The field names match the edits of the form text, and the handler entry makes FormCreate
// reachable by name, since the probe's method does not override a virtual one.
QW_REGISTER_CLASS(TfrmDoubleProbe, TfrmDouble) {
    c.Field("edMG001", &TfrmDoubleProbe::edMG001);
    c.Field("edMG002", &TfrmDoubleProbe::edMG002);
    c.Handler("FormCreate", &TfrmDoubleProbe::FormCreate);
}

namespace {

// Registered while the file's globals are set up, so the form text is in place before a test
// creates the module. AfterOpen leads to the handler that nests the body, and the index on MH002
// keeps the periods in the order in which the tests expect them.
const TFormResourceRegistration kProbeModule("DoubleScreenProbeCD.form", R"(inherited dmDoubleScreenProbe: TdmDoubleScreenProbe
  inherited cdsMain: TwwClientDataSet
    ProviderName = 'pvdMain'
    AfterOpen = cdsMainAfterOpen
  end
  inherited cdsBody1: TwwClientDataSet
    IndexFieldNames = 'MH002'
  end
end
)");

// Adds two edits to the inherited head page. Their tab order makes edMG002 the last input of the
// head, which the test of the Enter key relies on. Both are bound to dsMain of the module by the
// name given in the module's form text.
const TFormResourceRegistration kProbeScreen("DoubleProbeCF.form", R"(inherited frmDoubleProbe: TfrmDoubleProbe
  Width = 640
  Height = 480
  inherited pgHead: TExtPageControl
    inherited tbsHead1: TTabSheet
      object edMG001: TDBEdit
        Left = 8
        Top = 8
        Width = 120
        Height = 22
        DataSource = dmDoubleScreenProbe.dsMain
        DataField = 'MG001'
        TabOrder = 0
      end
      object edMG002: TDBEdit
        Left = 8
        Top = 40
        Width = 120
        Height = 22
        DataSource = dmDoubleScreenProbe.dsMain
        DataField = 'MG002'
        TabOrder = 1
      end
    end
  end
end
)");

using TScreenPtr = std::unique_ptr<TfrmDoubleProbe>;

// The session, except that it numbers new documents: WhatIs("SEQNO") answers the given number.
class TNumberingServer : public IDispatch {
public:
    // Takes over the wrapped session, which every other call is passed on to, and the number to
    // hand out.
    TNumberingServer(IDispatchPtr session, std::string number) : session_(std::move(session)), number_(std::move(number)) {}
    // Intercepts one question and passes everything else on unchanged, so queries and applies
    // still reach the real session. The check for empty arguments comes before args[0] is read.
    // Both names are compared without regard to case.
    OleVariant Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) override {
        if (SameText(member, "WhatIs") && !args.empty() && SameText(VarToStr(args[0]), "SEQNO")) return OleVariant(number_);
        return session_->Invoke(member, kind, args);
    }

private:
    IDispatchPtr session_;
    std::string number_;
};

// Fixture for the tests of the screen on PERMG and PERMH. A test stores its years with SQL, opens
// the screen and compares both sides: what the screen holds, and what Value reads from the
// database behind its back.
class DoubleScreenTest : public TScreenTest {
protected:

    // A stored year with its periods.
    void StoreYear(const std::string& year, int periods) {
        // FLAG starts at 1. The tests raise it behind the screen's back to play another user's
        // change, since the server refuses a change whose row no longer carries the FLAG that was
        // read.
        env.Exec("INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('" + year + "', '" +
                 year + "0101', 'year', 'C01', 'U01', 'G1', 1)");
        // Period keys are "0" and the loop's number, so up to nine rows give two-character keys;
        // the tests ask for three at most. The rows differ in MH002 alone, their dates are the
        // same.
        for (int p = 1; p <= periods; ++p)
            env.Exec("INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('" +
                     year + "', '0" + std::to_string(p) + "', '" + year + "0101', '" + year + "0131', 'C01', 'U01', 'G1', 1)");
    }
    // Opens the screen but does not show it; a test calls Show itself, which leaves room to change
    // settings between the two.
    TScreenPtr Opened() { return OpenScreen<TfrmDoubleProbe>(); }
    // A new year with one body row per start date.
    void NewYear(TfrmDoubleProbe& s, const std::string& year, int rows) {
        // The assertion ends this helper but not the test that called it, so a failed Add shows up
        // as further failures after it. On return the head is still being inserted, the body rows
        // are posted and nothing has been saved. Zero rows give a document with an empty body.
        ASSERT_TRUE(s.Add(true));
        s.Head()->FieldByName("MG001")->SetAsString(year);
        s.Head()->FieldByName("MG002")->SetAsString(year + "0101");
        for (int r = 1; r <= rows; ++r) {
            // MH001 is left unset here. The tests that save expect PERMH to carry the head's key
            // in it, so filling it in is part of what they check.
            s.Body()->Append();
            s.Body()->FieldByName("MH002")->SetAsString("0" + std::to_string(r));
            s.Body()->FieldByName("MH003")->SetAsString(year + "0101");
            s.Body()->FieldByName("MH004")->SetAsString(year + "0131");
            s.Body()->Post();
        }
    }
    // Returns the result as text, columns parted by "|" and rows by a line break: two columns of
    // one row read "2030|20300101", and a null or empty value leaves nothing between its bars.
    std::string Value(const std::string& sql) const { return env.Query(sql); }
    // Compares the whole text, trailing blanks included, and adds each comparison as 0 or 1.
    int CountOf(const std::string& text) const {
        int n = 0;
        for (const auto& m : messages.Shown()) n += m.Text == text;
        return n;
    }

};

// Follows the body from the opened document through the change of page to editing: which dataset
// the grid shows, when the body page is hidden, what the counters in the status bar refer to and
// when the grid can be written in.
TEST_F(DoubleScreenTest, TheBodyGridShowsTheNestedRowsBelowTheHead) {
    StoreYear("2001", 2);
    TScreenPtr s = Opened();
    Show(*s);
    ASSERT_NE(s->gdBody1, nullptr);
    EXPECT_EQ(s->gdBody1->DataSet(), s->Body());
    EXPECT_EQ(s->Body()->RecordCount(), 2);
    EXPECT_TRUE(s->gdBody1->ReadOnly()) << "read-only while browsing";
    // The height is remembered apart from the page control, because the head page gives up this
    // height while the body is hidden and has to come back to 84 afterwards.
    EXPECT_EQ(s->HeadPageHeight, 84);
    // The browse page hides the body and counts heads; an input page shows it and counts rows.
    s->pgHead->SetActivePage(s->tbsBrowse);
    // The handler is called directly, so the test does not depend on whether setting the page from
    // code raises the change event.
    s->pgHeadChange(s->pgHead);
    EXPECT_FALSE(s->pgBody->Visible());
    EXPECT_EQ(s->Status->Panels()->Items(2)->Text(), "单头笔数");
    s->pgHead->SetActivePage(s->tbsHead1);
    s->pgHeadChange(s->pgHead);
    EXPECT_TRUE(s->pgBody->Visible());
    EXPECT_EQ(s->pgHead->Height(), 84);
    EXPECT_EQ(s->Status->Panels()->Items(2)->Text(), "单身笔数");
    // Current row and number of rows of the body: the first of the two periods stored above.
    EXPECT_EQ(s->Status->Panels()->Items(3)->Text(), "1/2");
    ASSERT_TRUE(s->Modify());
    EXPECT_FALSE(s->gdBody1->ReadOnly());
    // Its page has no tab, and still shows the grid filling it.
    EXPECT_TRUE(s->gdBody1->Widget()->isVisible());
    EXPECT_GT(s->gdBody1->Width(), 0);
    // The grid is compared with the real width of its page's widget, so a grid that kept its
    // design size would be noticed.
    EXPECT_EQ(s->gdBody1->Width(), s->tbsBody1->Widget()->width());
}

// The stamp first sits on the head page and moves to the head panel once that is visible and
// PlaceConfirmStamp has run. Size and transparency are checked before the move, the place after it
// and again after a resize.
TEST_F(DoubleScreenTest, TheConfirmStampMovesToTheTopRightOfTheShownHeadPanel) {
    TScreenPtr s = Opened();
    Show(*s);
    ASSERT_NE(s->ImgConfirm, nullptr);
    EXPECT_EQ(s->ImgConfirm->Parent(), s->tbsHead1);
    EXPECT_EQ(s->ImgConfirm->Width(), 49);
    EXPECT_EQ(s->ImgConfirm->Height(), 48);
    EXPECT_TRUE(s->ImgConfirm->Transparent());
    // The panel is made visible first, since the place is chosen among what is shown; the stamp is
    // then expected to change its parent, not just its coordinates.
    s->pnlHead->SetVisible(true);
    s->PlaceConfirmStamp();
    EXPECT_EQ(s->ImgConfirm->Parent(), s->pnlHead);
    // Panel width less the image's 49 pixels less a margin of 5: on a panel 600 wide the left edge
    // lies at 546.
    EXPECT_EQ(s->ImgConfirm->Left(), s->pnlHead->Width() - 49 - 5);
    EXPECT_EQ(s->ImgConfirm->Top(), 5);
    // It follows the panel when the screen is made wider.
    const int before = s->pnlHead->Width();
    s->SetBounds(s->Left(), s->Top(), s->Width() + 100, s->Height());
    ProcessMessages();
    // Checks first that the panel grew with the form; without that the next line could pass or
    // fail for a reason that has nothing to do with the stamp.
    ASSERT_EQ(s->pnlHead->Width(), before + 100);
    EXPECT_EQ(s->ImgConfirm->Left(), before + 100 - 49 - 5);
}

// One head and three rows have to arrive through a single call of ApplyDataSet, because the body
// is nested in the head's data. The test then looks at the stored rows and at what the screen
// keeps after the save.
TEST_F(DoubleScreenTest, ANewHeadWithBodyRowsIsSavedInOneApply) {
    TScreenPtr s = Opened();
    Show(*s);
    // With this off the save is expected to end in browse, as the check of EditState below shows,
    // so the saved document can be looked at.
    s->IsKeepOnAdd = false;
    NewYear(*s, "2030", 3);
    ASSERT_TRUE(s->Save()) << LastText();
    EXPECT_EQ(s->Module()->applies, 1);
    EXPECT_FALSE(s->SaveFailed);
    EXPECT_EQ(s->EditState, esBrowse);
    EXPECT_EQ(Value("SELECT MG001, MG002 FROM PERMG"), "2030|20300101");
    EXPECT_EQ(Value("SELECT MH001, MH002 FROM PERMH ORDER BY MH002"), "2030|01\n2030|02\n2030|03");
    // No pending changes are left in the client data, so a following save would have nothing to
    // send again.
    EXPECT_EQ(s->Head()->ChangeCount(), 0);
    // Back in browse the grid must not offer to insert or delete rows; both bits are tested at
    // once by masking them out of the options.
    EXPECT_EQ(s->gdBody1->KeyOptions() & (dgAllowInsert | dgAllowDelete), 0u);
}

// The import goes the way a user would: each document is added and saved in turn. The two
// documents have two rows and one row, so rows that ended up under the wrong head would be seen in
// PERMH.
TEST_F(DoubleScreenTest, TheImportSavesEachDocumentWithItsBodyRows) {
    TScreenPtr s = Opened();
    Show(*s);
    // The attributes name the permitted fields, parted by "|". The body rows carry no MH001; the
    // query below expects the key of their own document there.
    s->ImportData(R"(<dataimport headfields="MG001|MG002" bodyfields="MH002|MH003|MH004">)"
                  R"(<doc><head><row MG001="2030" MG002="20300101"/></head><body>)"
                  R"(<r MH002="01" MH003="20300101" MH004="20300131"/><r MH002="02" MH003="20300201" MH004="20300228"/>)"
                  R"(</body></doc><doc><head><row MG001="2031" MG002="20310101"/></head><body>)"
                  R"(<r MH002="01" MH003="20310101" MH004="20310131"/></body></doc></dataimport>)");
    EXPECT_TRUE(s->CloseAfterImport);
    EXPECT_EQ(Value("SELECT MG001, MG002 FROM PERMG ORDER BY MG001"), "2030|20300101\n2031|20310101");
    EXPECT_EQ(Value("SELECT MH001, MH002, MH004 FROM PERMH ORDER BY MH001, MH002"),
              "2030|01|20300131\n2030|02|20300228\n2031|01|20310131");
}

// Runs through four ways for a save to fail and checks the same things after each: the document is
// still being added, its rows are there, the database is untouched and the same edits can be saved
// once the cause is gone.
TEST_F(DoubleScreenTest, ASaveThatFailsKeepsTheEditsAndGivesBackOkAndTheEditState) {
    // `raises` and `keepEdits` together decide what the user sees. A raising save is logged and
    // leaves as an exception; a refused one returns false, with a message box if the edits are not
    // kept. `okAfter` is false in that last case alone.
    struct Case {
        const char* name;
        TSaveFault fault;
        bool keepEdits, raises, okAfter;
        const char* logged;   // the alert log's line of a raising save
    } cases[] = {
        {"the body keys raise", TSaveFault::Sync, false, true, true, "DoubleCF-876 :body keys refused"},
        {"the apply raises", TSaveFault::ApplyRaises, false, true, true, "DoubleCF-876 :server gone"},
        {"the apply is refused, edits kept", TSaveFault::ApplyRefuses, true, false, true, ""},
        {"the apply is refused, E/000008", TSaveFault::ApplyRefuses, false, false, false, ""},
    };
    // The tables are emptied for every case, since each ends with a successful save of the same
    // year 2031, whose key would otherwise exist already.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.Exec("DELETE FROM PERMH");
        env.Exec("DELETE FROM PERMG");
        messages.Clear();
        TScreenPtr s = Opened();
        Show(*s);
        s->keepEdits = c.keepEdits;
        NewYear(*s, "2031", 2);
        // Set after the document has been typed in, so that it is the save that runs into it and
        // not the entry of the rows.
        s->Module()->fault = c.fault;
        messages.Answer(mbOK);
        if (c.raises) {
            // Save is expected to let the exception through to its caller after it has written the
            // log line, not to turn it into a false.
            EXPECT_THROW(s->Save(), EDatabaseError);
            const std::vector<std::string> lines = env.LogLines("Radical");
            ASSERT_FALSE(lines.empty());
            // Compares the end of the log line from the "] " on, so whatever stands in front of it
            // has no influence.
            EXPECT_TRUE(lines.back().ends_with(std::string("] ") + c.logged)) << lines.back();
        } else {
            EXPECT_FALSE(s->Save());
        }
        // From here on the checks hold for all four cases alike, apart from the state of the OK
        // button and its menu item, which has to agree between the two.
        EXPECT_TRUE(s->SaveFailed);
        EXPECT_EQ(s->btnOK->Enabled(), c.okAfter);
        EXPECT_EQ(s->miOK->Enabled(), c.okAfter);
        // Either state will do: what counts is that the record can still be edited and has not
        // been posted away or cancelled.
        EXPECT_TRUE(s->Head()->State() == dsEdit || s->Head()->State() == dsInsert);
        EXPECT_EQ(s->EditState, esAdd);
        EXPECT_EQ(s->Head()->FieldByName("MG001")->AsString(), "2031");
        EXPECT_EQ(s->Body()->RecordCount(), 2);
        // Not even the head may have been stored by an attempt that failed further on.
        EXPECT_EQ(Value("SELECT COUNT(*) FROM PERMG"), "0");
        // Only a refused apply without kept edits tells the user (E/000008).
        EXPECT_EQ(messages.Shown().size(), !c.raises && !c.keepEdits ? 1u : 0u);
        // Once the fault is gone the same edits save.
        s->Module()->fault = TSaveFault::None;
        s->IsKeepOnAdd = false;
        // Save is called directly, so the retry also works in the case where the OK button was
        // left disabled. It runs on the same screen with the same record, which shows that the
        // failure left the edits usable.
        EXPECT_TRUE(s->Save()) << LastText();
        EXPECT_FALSE(s->SaveFailed);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM PERMH WHERE MH001 = '2031'"), "2");
    }
}

// A refused delete has to bring the document back on the screen with its rows. The second half
// shows that the same document goes once its FLAG agrees again, so the refusal came from the FLAG
// and nothing else.
TEST_F(DoubleScreenTest, ADeleteTheServerRefusesKeepsTheDocument) {
    StoreYear("2001", 2);
    StoreYear("2002", 1);
    TScreenPtr s = Opened();
    Show(*s);
    ASSERT_EQ(s->Head()->FieldByName("MG001")->AsString(), "2001");
    // Someone else changed the document meanwhile: the server refuses the delete.
    env.Exec("UPDATE PERMG SET FLAG = 7 WHERE MG001 = '2001'");
    messages.Answer(mbOK);  // C/000001
    EXPECT_FALSE(s->Delete(true));
    // The expected text ends in a blank, and CountOf compares exactly. One message is asked for,
    // so a delete that reported the failure at two levels would not pass.
    EXPECT_EQ(CountOf("删除失败! "), 1) << "one failure message";
    EXPECT_EQ(s->Head()->RecordCount(), 2);
    EXPECT_EQ(s->Head()->FieldByName("MG001")->AsString(), "2001");
    EXPECT_EQ(s->Body()->RecordCount(), 2);
    // The deletion must not stay behind as a pending change, or a later save of another document
    // would try it once more.
    EXPECT_EQ(s->Head()->ChangeCount(), 0);
    // Two periods of 2001 and one of 2002 are all still there.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM PERMH"), "3");
    EXPECT_EQ(s->EditState, esBrowse);
    // One the server accepts removes head and body.
    env.Exec("UPDATE PERMG SET FLAG = 1 WHERE MG001 = '2001'");
    // Makes the next refresh read the current document by its key alone. After it the head holds
    // 2001 and nothing else, so the delete below cannot hit the other year.
    s->RefreshFromCurrentKey = false;
    s->RefreshQuery();
    messages.Answer(mbOK);
    EXPECT_TRUE(s->Delete(true)) << LastText();
    EXPECT_EQ(Value("SELECT MG001 FROM PERMG"), "2002");
    // What remains is the single period of 2002: the rows of the deleted head went with it.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM PERMH"), "1");
}

// Goes through three stages: browsing, where the key does nothing; editing with the question
// cancelled; editing with the question confirmed. The row itself disappears from the database with
// the save at the end.
TEST_F(DoubleScreenTest, CtrlDeleteInTheBodyAsksAndDeletesTheRowOnlyWhileEditing) {
    StoreYear("2001", 3);
    TScreenPtr s = Opened();
    Show(*s);
    // Calls the grid's key handler directly and returns the key as the handler left it. Zero means
    // the handler has dealt with it, so the grid would not act on it a second time.
    auto press = [&] {
        WORD key = VK_DELETE;
        s->gdBody1KeyDown(s->gdBody1, key, ssCtrl);
        return key;
    };
    // Browsing: nothing asked, nothing deleted.
    press();
    EXPECT_TRUE(messages.Shown().empty());
    EXPECT_EQ(s->Body()->RecordCount(), 3);
    ASSERT_TRUE(s->Modify());
    // The middle row is chosen so that the keys 01 and 03 left at the end tell which row was
    // deleted, not merely that one was.
    s->Body()->SetRecNo(2);
    messages.Answer(mbCancel);
    // The key is used up even when the user cancels; otherwise the grid's own handling of
    // Ctrl+Delete could follow the refusal.
    EXPECT_EQ(press(), 0);
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(s->Body()->RecordCount(), 3);
    messages.Answer(mbOK);
    press();
    EXPECT_EQ(messages.Shown().size(), 2u);
    EXPECT_EQ(messages.Shown()[0].Text, messages.Shown()[1].Text) << "C/000005 both times";
    EXPECT_EQ(s->Body()->RecordCount(), 2);
    s->IsKeepOnAdd = false;
    ASSERT_TRUE(s->Save()) << LastText();
    EXPECT_EQ(Value("SELECT MH002 FROM PERMH ORDER BY MH002"), "01\n03");
}

// A head without rows is saved under each setting of EmptyBodyCheck. Beside the outcome it matters
// that a stopped save leaves the document in entry and has not reached the apply.
TEST_F(DoubleScreenTest, TheEmptyBodyCheckWarnsOrRefuses) {
    // 0 and 3 save without a word, 1 asks and lets the answer decide, 2 shows a message and
    // refuses whatever is answered. `boxes` is the number of message boxes expected.
    struct Case {
        const char* name;
        uint8_t check;
        TMsgDlgBtn answer;
        bool saved;
        size_t boxes;
    } cases[] = {
        {"no check", 0, mbOK, true, 0},
        {"warned, OK goes on", 1, mbOK, true, 1},
        {"warned, cancelled", 1, mbCancel, false, 1},
        {"refused", 2, mbOK, false, 1},
        {"kind Z: no check", 3, mbOK, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying PERMG is enough, as the documents of this test have no rows.
        env.Exec("DELETE FROM PERMG");
        messages.Clear();
        TScreenPtr s = Opened();
        Show(*s);
        s->IsKeepOnAdd = false;
        s->EmptyBodyCheck = c.check;
        NewYear(*s, "2040", 0);
        // An answer is lined up for the cases that are expected to show a box, and for no others.
        if (c.boxes) messages.Answer(c.answer);
        EXPECT_EQ(s->Save(), c.saved) << LastText();
        EXPECT_EQ(messages.Shown().size(), c.boxes);
        if (c.boxes) {
            EXPECT_NE(LastText().find("单身没有资料"), std::string::npos) << LastText();
        }
        EXPECT_EQ(Value("SELECT COUNT(*) FROM PERMG"), c.saved ? "1" : "0");
        if (!c.saved) {
            EXPECT_EQ(s->EditState, esAdd);
            EXPECT_TRUE(s->btnOK->Enabled());
            EXPECT_TRUE(s->Head()->State() == dsEdit || s->Head()->State() == dsInsert);
            // The check comes before the apply: a save that it stops has sent nothing to the
            // server.
            EXPECT_EQ(s->Module()->applies, 0);
        }
    }
}

// Covers the two forms of the refresh condition, and then the required key of a body row, which is
// MH002, as MH001 repeats the head's key.
TEST_F(DoubleScreenTest, RefreshReadsByTheHeadKeyAndTheBodyKeysAreRequired) {
    StoreYear("2001", 1);
    StoreYear("2002", 1);
    TScreenPtr s = Opened();
    Show(*s);
    // After a save that ended in browse the head is read by its key alone, then from it onward.
    s->RefreshFromCurrentKey = false;
    s->RefreshQuery();
    ASSERT_FALSE(s->conditions.empty());
    // An exact match on the key, so one document comes back. The flag is set again by this very
    // refresh, which makes the exact form a matter of one time.
    EXPECT_EQ(s->conditions.back(), "PERMG.MG001='2001'");
    EXPECT_TRUE(s->RefreshFromCurrentKey);
    s->RefreshQuery();
    // The form from the key onward pads the value with blanks to the size of the field. With a
    // size of 10, for example, "2001" would be followed by six blanks.
    const int size = s->Head()->FieldByName("MG001")->Size();
    EXPECT_EQ(s->conditions.back(), "PERMG.MG001>='2001" + std::string(size - 4, ' ') + "'");
    // A body row without its own key (the one after the head's) is refused.
    ASSERT_TRUE(s->Modify());
    s->Body()->Append();
    // The key is cleared explicitly, in case the new row was given one when it was appended.
    s->Body()->FieldByName("MH002")->Clear();
    messages.Answer(mbOK);
    EXPECT_FALSE(s->CheckRequired(s->Body()));
    // The message names the column that is missing, so the user can tell which one to fill.
    EXPECT_NE(LastText().find("MH002"), std::string::npos) << LastText();
    s->Body()->FieldByName("MH002")->SetAsString("09");
    EXPECT_TRUE(s->CheckRequired(s->Body()));
}

// The values appear in the order of the list, not in that of the table: MH002 stands before MH001.
// They are joined by single blanks.
TEST_F(DoubleScreenTest, TheStatusBarShowsTheStatusKeyFieldsOfTheCurrentBodyRow) {
    StoreYear("2001", 2);
    // The list is set in the callback, before the screen is opened, as the screen is expected to
    // find it there during its set-up.
    TScreenPtr s = OpenScreen<TfrmDoubleProbe>([](TfrmDoubleProbe& p) { p.StatusKeyFields = "MH002,MH001,MH003,MH004,CREATOR"; });
    Show(*s);
    EXPECT_EQ(s->Status->ShownText(1), "01 2001 20010101 20010131 U01");
    // A refresh reads the head anew, and with it the body's fields.
    s->RefreshQuery();
    // Moves on after the refresh. If the status bar still held the fields of the earlier result,
    // it would go on showing period 01 or nothing at all.
    s->Body()->Next();
    ProcessMessages();
    EXPECT_EQ(s->Status->ShownText(1), "02 2001 20010101 20010131 U01");
}

// Two sources of text other than the plain value: a column with a custom edit shows what stands in
// that edit, and a field with OnGetText shows its display text.
TEST_F(DoubleScreenTest, TheStatusKeysShowTheEditOfACustomEditColumnAndTheTextOfAField) {
    StoreYear("2001", 2);
    TScreenPtr s = OpenScreen<TfrmDoubleProbe>([](TfrmDoubleProbe& p) { p.StatusKeyFields = "MH002,MH003"; });
    // Owned by the screen, which frees it. It needs its name, because the grid's column entry
    // refers to the edit by that name and not by pointer.
    auto* edit = new TEdit(s.get());
    edit->SetName("edStatusKey");
    edit->SetParent(s->pnlFoot);
    // The blanks around the word are there to be trimmed: the status bar is expected to show
    // "typed" without them.
    edit->SetText(" typed ");
    s->gdBody1->ControlType()->Add("MH003;CustomEdit;edStatusKey");
    // Puts a "P" in front, so "02" becomes "P02" and can be told from the raw value. The event is
    // set before the show, so the first display uses it already.
    s->Body()->FieldByName("MH002")->OnGetText =
        TFieldGetTextEvent(s.get(), "gt", [](TField* f, std::string& text, bool) { text = "P" + f->AsString(); });
    Show(*s);
    // First and then Next make sure that the row really changes, whatever row the body stood on,
    // and that the status bar is written again.
    s->Body()->First();
    s->Body()->Next();
    ProcessMessages();
    EXPECT_EQ(s->Status->ShownText(1), "P02 typed");
}

// The lookup is replaced by one that returns the key itself in angle brackets, so the captions
// show which key the screen asked for. Other sections get an empty text and are not affected.
TEST_F(DoubleScreenTest, TheCountersCaptionsAndTheEmptyBodyTextComeFromTheLanguagePackage) {
    StoreYear("2001", 1);
    TScreenPtr s = Opened();
    Show(*s);
    s->Module()->LanguageLookup = [](const std::string& section, const std::string& key) {
        return section == "TfrmDouble" ? "<" + key + ">" : std::string();
    };
    s->pgHead->SetActivePage(s->tbsBrowse);
    s->pgHeadChange(s->pgHead);
    EXPECT_EQ(s->Status->ShownText(2), "<sHeadRecCount>");
    s->pgHead->SetActivePage(s->tbsHead1);
    s->pgHeadChange(s->pgHead);
    EXPECT_EQ(s->Status->ShownText(2), "<sBodyRecCount>");
    s->IsKeepOnAdd = false;
    // The refusing setting is used so that the text about the empty body appears for certain and
    // its key can be read from the box.
    s->EmptyBodyCheck = 2;
    NewYear(*s, "2040", 0);
    messages.Answer(mbOK);
    EXPECT_FALSE(s->Save());
    EXPECT_NE(LastText().find("<sNoBodyRec>"), std::string::npos) << LastText();
}

// On this screen Enter in the last head control leads on into the body. The test starts with the
// grid on another column, to see the move to the first one and not a place that was right from the
// start.
TEST_F(DoubleScreenTest, EnterOnTheLastHeadControlMovesIntoTheBodysFirstColumnWithoutSaving) {
    TScreenPtr s = Opened();
    Show(*s);
    s->IsKeepOnAdd = false;
    ASSERT_TRUE(s->Add(true));
    s->Head()->FieldByName("MG001")->SetAsString("2030");
    s->Head()->FieldByName("MG002")->SetAsString("20300101");
    // Checks that the screen itself regards edMG002 as the last input; otherwise Enter there would
    // merely go on to the next control.
    ASSERT_EQ(s->LastInputControl, s->edMG002);
    const int first = s->gdBody1->FixedCols();   // the first column that takes the cursor
    // At least two columns have to take the cursor, as the next line parks the grid on the second
    // of them.
    ASSERT_GT(s->gdBody1->ColumnCount(), first + 1);
    s->gdBody1->SetSelectedIndex(first + 1);
    s->edMG002->SetFocus();
    ProcessMessages();
    PressKey(s->edMG002, Qt::Key_Return, Qt::NoModifier, "\r");
    ProcessMessages();
    EXPECT_TRUE(messages.Shown().empty()) << LastText();
    EXPECT_EQ(s->ActiveControl(), s->gdBody1);
    EXPECT_TRUE(s->gdBody1->Widget()->hasFocus());
    EXPECT_EQ(s->gdBody1->SelectedIndex(), first);
    EXPECT_EQ(s->EditState, esAdd) << "Enter on the last control of a one-table screen saves";
    // No apply was tried, so the Enter did not count as OK.
    EXPECT_EQ(s->Module()->applies, 0);
}

// The server gives the new document another number than the one typed in. The screen has to tell
// the user and then read the document by the new number, which is why a year 2031 is stored in
// advance: it gives that reading a row to find.
TEST_F(DoubleScreenTest, ANewDocumentTheServerNumberedIsToldAndReadBackByItsNewNumber) {
    StoreYear("2031", 1);   // what the server's number names
    TScreenPtr s = Opened();
    Show(*s);
    s->IsKeepOnAdd = false;
    // The wrapper is put around the session after the screen has opened, so all earlier calls went
    // straight through. It keeps the real session and passes the save on to it.
    s->Module()->AppServer = OleVariant(std::make_shared<TNumberingServer>(s->Module()->AppServer.AsDispatch(), "2031"));
    NewYear(*s, "2030", 1);
    s->Module()->AutoKey = true;   // set after Add, whose new record clears it
    s->Module()->AutoKeyField = "MG001";
    // Taken before the save, while the head is known to be open; the message is expected to begin
    // with this label.
    const std::string label = s->Head()->FieldByName("MG001")->DisplayLabel();
    messages.Answer(mbOK);   // I/000006
    ASSERT_TRUE(s->Save()) << LastText();
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(Trim(LastText()), label + " 已变更为 2031");
    // The last head query uses the number of the server and not the 2030 that was typed.
    EXPECT_EQ(s->conditions.back(), "PERMG.MG001='2031'");
    ASSERT_EQ(s->Head()->RecordCount(), 1);
    EXPECT_EQ(s->Head()->FieldByName("MG001")->AsString(), "2031");
}

TEST_F(DoubleScreenTest, TheLookupPopupSendsTheLookupToTheScreenForItsControl) {
    StoreYear("2001", 1);
    TScreenPtr s = Opened();
    Show(*s);
    // The menu learns from PopupComponent for which control it was opened. The three items have to
    // pass on this control, and each a different key, although they are called without a sender.
    s->popOpenPickWin->PopupComponent = s->edMG002;
    s->miOpenPickWinClick(nullptr);
    s->miOpenF3WindowClick(nullptr);
    s->miOpenF4WindowClick(nullptr);
    EXPECT_EQ(s->lookups, (std::vector<std::string>{"F2 edMG002", "F3 edMG002", "F4 edMG002"}));
}

// ---- copying a document ----------------------------------------------------------------------------

TEST(CopyRules, KeyAndAuditFieldsStayOutAndTheSourceConditionQuotesItsValues) {
    // The excluded fields are the keys and the audit columns. The odd cases guard the comparison:
    // it ignores case, it drops a "desc" after a key, and it takes whole names, so neither "G001"
    // nor "MG00" matches the key MG001. Audit columns are excluded even with an empty key list.
    struct Case {
        const char* field;
        const char* keys;
        bool excluded;
    } cases[] = {
        {"MG001", "MG001", true},       {"mg001", "MG001", true},          {"MG002", "MG001", false},
        {"MH002", "MH001,MH002 desc", true}, {"G001", "MG001", false},     {"MG00", "MG001", false},
        {"FLAG", "", true},             {"CREATOR", "MG001", true},        {"COMPANY", "", true},
        {"USR_GROUP", "", true},        {"CREATE_DATE", "", true},         {"MODIFIER", "", true},
        {"MODI_DATE", "", true},        {"MG003", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsCopyExcludedField(c.field, c.keys), c.excluded) << c.field << " / " << c.keys;

    // Keys and values are paired by position and joined with "and". Without a table name the
    // fields stand unqualified.
    EXPECT_EQ(CopySourceCondition("PERMG", {"MG001", "MG002"}, {"2001", "x"}), "PERMG.MG001='2001' and PERMG.MG002='x'");
    EXPECT_EQ(CopySourceCondition("", {"MG001"}, {"2001"}), "MG001='2001'");
    // A key that has no value to go with it is dropped, not compared with an empty text.
    EXPECT_EQ(CopySourceCondition("PERMG", {"MG001", "MG002"}, {"2001"}), "PERMG.MG001='2001'") << "keys past the values";
    // Every quote in the value is doubled, so the whole of it stays one text literal: 1' or '1'='1
    // becomes '1'' or ''1''=''1'.
    EXPECT_EQ(CopySourceCondition("PERMG", {"MG001"}, {"1' or '1'='1"}), "PERMG.MG001='1'' or ''1''=''1'");
    // Without keys there is no condition at all.
    EXPECT_EQ(CopySourceCondition("PERMG", {}, {"2001"}), "");
}

// Adds the scripted copy dialog and a source document to the screen's fixture. The source belongs
// to another user and has values of its own in all audit columns, so anything copied by mistake
// can be recognised.
class DoubleCopyTest : public DoubleScreenTest {
protected:
    void SetUp() override { TfrmDouble::SetCopyDialogRunner(&RunScriptedCopyDialog); }
    // The runner and the script outlast a single screen, as one is held by the class and the other
    // at file level. They are taken away here so that tests of other fixtures do not meet them.
    void TearDown() override {
        TfrmDouble::SetCopyDialogRunner(nullptr);
        scriptedCopyDialog = nullptr;
        copyDialogsShown = 0;
    }
    // The source: year 2001 by another user, three periods with their own dates.
    void StoreSource() {
        // Each audit column gets a value that a new record of user U01 does not have: another
        // creator, group and modifier, dates of 1999 and a FLAG of 7.
        env.Exec("INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, MODI_DATE, "
                 "FLAG) VALUES ('2001', '20010101', 'source year', 'C01', 'OTHER', 'GX', '19990101', 'M9', '19990202', 7)");
        // The dates depend on the period: the second row runs from 20010201 to 20010228. Rows that
        // changed places or lost their dates in the copy are visible that way.
        for (int p = 1; p <= 3; ++p)
            env.Exec("INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('2001', '0" +
                     std::to_string(p) + "', '20010" + std::to_string(p) + "01', '20010" + std::to_string(p) +
                     "28', 'C01', 'OTHER', 'GX', 7)");
    }
    // A picture of both tables as text, taken before and after a copy. Comparing the two covers
    // all columns, not just those a test thinks of.
    std::string SourceOnServer() const {
        return Value("SELECT * FROM PERMG WHERE MG001 = '2001'") + "\n" +
               Value("SELECT * FROM PERMH WHERE MH001 = '2001' ORDER BY MH002");
    }
    // The dialog as the user drives it: the source keys confirmed, then the new key typed.
    static void ScriptCopy(const char* source, const char* dest) {
        // The script keeps the two pointers, not copies of the texts, so it has to be given
        // literals or something that lives as long as the script does.
        scriptedCopyDialog = [source, dest](TfrmDouble& s, OleVariant& head, OleVariant& rows, OleVariant& extras) {
            // ReadCopySource takes the extras before the rows, while the dialog's parameters have
            // the rows first; the swap here is intended. The second key is empty, as PERMG has one
            // key. A source that cannot be read ends the dialog as if it had been cancelled.
            if (!s.ReadCopySource(OleVariant::ArrayOf({OleVariant(source), OleVariant()}), head, extras, rows)) return false;
            // The new key is typed after the source has been read, since it is the reading that
            // leaves the head in a new record. With a null `dest` the key stays as it is.
            if (dest) s.BaseModule()->cdsMain->FieldByName("MG001")->SetAsString(dest);
            return true;
        };
    }
    TScreenPtr OpenedForCopy() {
        TScreenPtr s = Opened();
        // Turns on the numbering of the body rows, which the copy needs because it leaves out the
        // source's row keys.
        s->Module()->SetAutoSeqNo(true);
        Show(*s);
        return s;
    }
};

// Follows one copy from the dialog to the stored document. In between it stops at the unsaved
// state to see what was copied, what was left out and what was numbered anew, and that the
// database has not changed yet.
TEST_F(DoubleCopyTest, ACopyFillsANewUnsavedDocumentThatSavesUnderItsOwnKey) {
    StoreSource();
    const std::string source = SourceOnServer();
    TScreenPtr s = OpenedForCopy();
    ScriptCopy("2001", "2002");
    s->CopyDocument();
    EXPECT_EQ(copyDialogsShown, 1);
    EXPECT_TRUE(messages.Shown().empty()) << LastText();
    ASSERT_EQ(s->EditState, esAdd);
    ASSERT_EQ(s->Head()->State(), dsInsert);
    // The source is the query before the last, as another head query follows it. With fewer than
    // two queries, at() would raise instead of reading past the vector.
    EXPECT_EQ(s->conditions.at(s->conditions.size() - 2), "PERMG.MG001='2001'") << "the source read by its key";
    // Head: the typed key stays, the values come over, the audit columns are the new record's own.
    EXPECT_EQ(s->Head()->FieldByName("MG001")->AsString(), "2002");
    EXPECT_EQ(s->Head()->FieldByName("MG002")->AsString(), "20010101");
    EXPECT_EQ(s->Head()->FieldByName("MG003")->AsString(), "source year");
    // Compares every audit column with every old value, 36 pairs in all, so a value that ended up
    // in the wrong audit column is caught as well.
    for (const char* audit : {"CREATOR", "USR_GROUP", "CREATE_DATE", "MODIFIER", "MODI_DATE", "FLAG"})
        for (const char* old : {"OTHER", "GX", "19990101", "M9", "19990202", "7"})
            EXPECT_NE(s->Head()->FieldByName(audit)->AsString(), old) << audit;
    // Body: every row with its dates, the keys numbered afresh.
    ASSERT_EQ(s->Body()->RecordCount(), 3);
    std::vector<std::string> rows;
    // Collects the rows first and compares them as a list afterwards, which checks number, order
    // and content in one step.
    for (s->Body()->First(); !s->Body()->Eof(); s->Body()->Next()) {
        rows.push_back(s->Body()->FieldByName("MH002")->AsString() + " " + s->Body()->FieldByName("MH003")->AsString() +
                       " " + s->Body()->FieldByName("MH004")->AsString());
        EXPECT_NE(s->Body()->FieldByName("MH001")->AsString(), "2001") << "the head key is not copied";
        EXPECT_NE(s->Body()->FieldByName("CREATOR")->AsString(), "OTHER");
        EXPECT_NE(s->Body()->FieldByName("FLAG")->AsString(), "7");
    }
    // The numbers happen to equal those of the source, since both begin at 01; that they come from
    // the new numbering is the business of AutoSeqNo set at the opening.
    EXPECT_EQ(rows, (std::vector<std::string>{"01 20010101 20010128", "02 20010201 20010228", "03 20010301 20010328"}));
    // The source is read once, the head comes before the rows, and the extra of a row follows
    // right after its values and before the next row begins.
    EXPECT_EQ(s->copyHooks, (std::vector<std::string>{"read", "head source year", "row 20010101", "extra 01",
                                                      "row 20010201", "extra 02", "row 20010301", "extra 03"}));
    // Nothing is stored until the user saves.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM PERMG"), "1");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM PERMH"), "3");
    s->IsKeepOnAdd = false;
    ASSERT_TRUE(s->Save()) << LastText();
    // The stored creator is the user of the session, U01, although the source names OTHER.
    EXPECT_EQ(Value("SELECT MG001, MG002, MG003, CREATOR FROM PERMG WHERE MG001 = '2002'"), "2002|20010101|source year|U01");
    EXPECT_EQ(Value("SELECT MH001, MH002, MH003, MH004 FROM PERMH WHERE MH001 = '2002' ORDER BY MH002"),
              "2002|01|20010101|20010128\n2002|02|20010201|20010228\n2002|03|20010301|20010328");
    EXPECT_EQ(SourceOnServer(), source) << "the source is left as it was";
}

// Three ways for a copy to end early. In each the screen has to be back in browse, none of the
// copy hooks may have run and the stored source must be the same as before.
TEST_F(DoubleCopyTest, ACopyThatDoesNotGetThroughChangesNothing) {
    // The third source contains quotes. As its quotes are doubled it is one long value that no
    // year has, and it leads to the same message as a year that does not exist.
    struct Case {
        const char* name;
        const char* source;   // nullptr: the dialog is cancelled before the source is read
        bool started;         // the reading step started a new document
        const char* message;
    } cases[] = {
        {"cancelled on the source page", nullptr, false, nullptr},
        {"the source does not exist", "1999", false, "来源信息不存在!!"},
        {"a key pasted into the condition", "2001' or '1'='1", false, "来源信息不存在!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.Exec("DELETE FROM PERMH");
        env.Exec("DELETE FROM PERMG");
        messages.Clear();
        StoreSource();
        const std::string source = SourceOnServer();
        // A new screen for every case, so the record it stands on and its hook log start afresh.
        TScreenPtr s = OpenedForCopy();
        if (c.source)
            ScriptCopy(c.source, nullptr);
        else
            scriptedCopyDialog = [](TfrmDouble&, OleVariant&, OleVariant&, OleVariant&) { return false; };
        if (c.message) messages.Answer(mbOK);
        s->CopyDocument();
        EXPECT_EQ(copyDialogsShown, 1);
        EXPECT_EQ(s->EditState, esBrowse);
        EXPECT_EQ(s->Head()->State(), dsBrowse);
        // Not even the hook after reading has run: it belongs to a source that was found.
        EXPECT_TRUE(s->copyHooks.empty());
        if (c.message) {
            ASSERT_EQ(messages.Shown().size(), 1u);
            EXPECT_EQ(LastText(), c.message);
            EXPECT_EQ(messages.Last().Type, mtError);
        } else {
            EXPECT_TRUE(messages.Shown().empty());
            // After a cancelled dialog the screen still stands on the record it stood on before.
            EXPECT_EQ(s->Head()->FieldByName("MG001")->AsString(), "2001");
        }
        EXPECT_EQ(SourceOnServer(), source);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM PERMG"), "1");
        // Set back by hand, because TearDown runs once for the whole test and not after each case.
        copyDialogsShown = 0;
    }
}

// Covers the two guards around the copy: ReadCopySource refuses while a document is being
// modified, and CopyDocument refuses to write when the head is not in a new record, whatever the
// dialog answered.
TEST_F(DoubleCopyTest, TheSourceIsReadOnlyWhileBrowsingAndCopiedOnlyIntoANewRecord) {
    StoreSource();
    TScreenPtr s = OpenedForCopy();
    OleVariant head, rows, extras;
    const OleVariant keys = OleVariant::ArrayOf({OleVariant("2001"), OleVariant()});
    EXPECT_FALSE(s->ReadCopySource(OleVariant(), head, extras, rows)) << "no keys";
    // A document being modified would be lost by reading the source: it is refused before the query.
    ASSERT_TRUE(s->Modify());
    s->Head()->FieldByName("MG003")->SetAsString("being changed");
    // The number of queries is taken before the attempt. If it has not grown, the refusal came
    // before the head was read again and the user's changes could be lost.
    const size_t queries = s->conditions.size();
    EXPECT_FALSE(s->ReadCopySource(keys, head, extras, rows));
    EXPECT_EQ(s->conditions.size(), queries);
    EXPECT_EQ(s->Head()->FieldByName("MG003")->AsString(), "being changed");
    EXPECT_EQ(s->EditState, esModify);
    ASSERT_TRUE(s->Cancel(false));
    // The dialog answers OK while the head is not inserting: nothing is written into the current record.
    scriptedCopyDialog = [](TfrmDouble&, OleVariant& h, OleVariant&, OleVariant&) {
        // Values that would be seen at once in the current record if the screen wrote them there.
        h = OleVariant::ArrayOf({OleVariant("9999"), OleVariant("19990101"), OleVariant("overwritten")});
        return true;
    };
    messages.Answer(mbOK);
    s->CopyDocument();
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(LastText(), "cdsMain.State 不正常, 复制行动因此取消!! ");
    EXPECT_EQ(s->Head()->State(), dsBrowse);
    EXPECT_EQ(s->Head()->FieldByName("MG003")->AsString(), "source year");
    EXPECT_TRUE(s->copyHooks.empty());
}

// Checks the menu item and the command apart from each other: a disabled item is one thing, but
// CopyDocument called directly has to refuse as well.
TEST_F(DoubleCopyTest, TheCommandIsHiddenAndNeedsTheRightToAddAndTheDialog) {
    StoreSource();
    TScreenPtr s = OpenedForCopy();
    ASSERT_NE(s->mnuCopy, nullptr);
    EXPECT_FALSE(s->mnuCopy->Visible());
    EXPECT_TRUE(s->mnuCopy->Enabled()) << "browsing a record with the right to add";
    EXPECT_TRUE(s->CopyAllowed());
    // The menu item runs the command.
    scriptedCopyDialog = [](TfrmDouble&, OleVariant&, OleVariant&, OleVariant&) { return false; };
    s->mnuCopy->Click();
    EXPECT_EQ(copyDialogsShown, 1);
    // Without the right to add (or its operation bit) no copy starts.
    for (const bool right : {false, true}) {
        // First the right is missing and all operation bits are set, then the right is there and
        // the lowest bit is cleared. So each of the two conditions is seen to be enough to switch
        // the command off.
        s->CanAdd = right;
        s->FOperationFlags = right ? static_cast<TOperationFlags>(kAllOperations & ~1) : kAllOperations;
        s->UpdateControls();
        EXPECT_FALSE(s->mnuCopy->Enabled()) << right;
        s->CopyDocument();
        // The counter stays at the one click from above: the command stopped before the dialog was
        // asked for.
        EXPECT_EQ(copyDialogsShown, 1) << right;
    }
    s->CanAdd = true;
    s->FOperationFlags = kAllOperations;
    // Adding: the command is off.
    ASSERT_TRUE(s->Add(true));
    s->UpdateControls();
    EXPECT_FALSE(s->mnuCopy->Enabled());
    EXPECT_FALSE(s->mnuCopy->Visible());
    ASSERT_TRUE(s->Cancel(false));
    // Without the dialog installed the command shows nothing and copies nothing.
    TfrmDouble::SetCopyDialogRunner(nullptr);
    EXPECT_FALSE(TfrmDouble::CopyDialogAvailable());
    // With no runner installed the command ends quietly. The counter is still 1 and the screen
    // still browses.
    s->CopyDocument();
    EXPECT_EQ(copyDialogsShown, 1);
    EXPECT_EQ(s->EditState, esBrowse);
}

}  // namespace

// ---- confirmation, void and batch confirmation ------------------------------------------------------------------
// A test document (TSTCG with its rows in TSTCH, two head keys) whose head has a confirmation status TC004
// and date TC005, under a program of its own whose settings name them for the transaction server.

namespace {

// The screen for confirming and voiding, on the test document's module. It counts refreshes and
// notes the range of the progress window, so the tests can tell whether a command read the
// document again.
class TfrmConfirmProbe : public TfrmDouble {
public:
    using TfrmDouble::TfrmDouble;
    std::string ClassName() const override { return "TfrmConfirmProbe"; }
    // SetupScreen hands both names on to the base, so a test has to change them before the screen
    // is opened, in the callback of Opened. An empty body field means that the rows do not take
    // the status.
    std::string confirmField = "TC004", bodyConfirmField;
    int refreshes = 0, steps = 0;
    std::vector<std::pair<int, int>> progress;

    const TClassInfo* DataModuleClass() override { return FindClass("TdmTestDocument"); }
    // An unchecked cast that rests on DataModuleClass naming the same class; it can be used once
    // FormCreate has made the module.
    TdmTestDocument* Module() const { return static_cast<TdmTestDocument*>(DataModule); }
    TwwClientDataSet* Head() const { return Module()->cdsMain; }
    TwwClientDataSet* Body() const { return Module()->cdsBody1; }
    std::string Status() const { return Head()->FieldByName("TC004")->AsString(); }
    std::vector<std::string> conditions;   // the head's, in the order queried
    void QueryDataSet(TDataSet* DataSet, const std::string& Condition, const std::string& OrderBy) override {
        if (DataSet == Head()) conditions.push_back(Condition);
        TfrmDouble::QueryDataSet(DataSet, Condition, OrderBy);
    }
    // The names are set after the base set-up, which is why ApplyRights is called again at the
    // end: the commands depend on whether there is a confirm field.
    void SetupScreen() override {
        TfrmDouble::SetupScreen();
        ConfirmFieldName = confirmField;
        ConfirmDateFieldName = "TC005";
        BodyConfirmFieldName = bodyConfirmField;
        ApplyRights();
    }
    // Counted before the base runs. Tests compare with a count taken beforehand, as opening the
    // screen may have refreshed already.
    void RefreshQuery() override {
        ++refreshes;
        TfrmDouble::RefreshQuery();
    }
    // Keeps the range and still shows the real window, so a test can also check that the window is
    // gone afterwards.
    void ScreenProgressShow(const std::string& Text, int Min, int Max) override {
        progress.emplace_back(Min, Max);
        TfrmDouble::ScreenProgressShow(Text, Min, Max);
    }
    void ScreenProgressStepIt() override {
        ++steps;
        TfrmDouble::ScreenProgressStepIt();
    }
    // Goes to the document of that number.
    void GoTo(const std::string& number) {
        // Searches by the number alone; the kind is "A" for all documents that Store writes. If
        // nothing is found, the assertion leaves this helper and the test goes on from where it
        // stood.
        ASSERT_TRUE(Head()->Locate("TC002", OleVariant(number))) << number;
    }
    void FormCreate(TObject* Sender) {
        CreateScreenDataModule();
        TfrmDouble::FormCreate(Sender);
    }
};

}  // namespace

QW_REGISTER_CLASS(TfrmConfirmProbe, TfrmDouble) { c.Handler("FormCreate", &TfrmConfirmProbe::FormCreate); }

namespace {

// No controls of its own: the tests work with the buttons, menus and grids that are inherited.
const TFormResourceRegistration kConfirmScreen("ConfirmProbeCF.form", R"(inherited frmConfirmProbe: TfrmConfirmProbe
  Width = 640
  Height = 480
end
)");


// A transaction server of the test's own in place of ours while it lives.
struct TFakeTxnServer {
    // Shared between this object and the factory registered below, so the recorder stays alive for
    // whichever of the two needs it longer.
    std::shared_ptr<TRecordingDispatch> server = std::make_shared<TRecordingDispatch>();
    // The factory holds its own copy of the pointer and returns the same recorder for every
    // request. That is how the calls made by the screen can be read here afterwards.
    TFakeTxnServer() {
        auto s = server;
        RegisterComClass(kTxnServerProgId, [s] { return s; });
    }
    // Takes the registration back at the end of the scope, also when an assertion leaves the test
    // early.
    ~TFakeTxnServer() { UnregisterComClass(kTxnServerProgId); }
    // Sets the answers to all the calls that describe a result, so they fit together. On success
    // the text is the returned sequence, the error code is 0 and the error text is empty; on
    // failure the sequence is empty, the code is 7 and the text is the error's.
    void Answer(bool ok, OleVariant desc, const std::string& text) {
        server->Answer("DoIt2", OleVariant(ok));
        server->Answer("ReturnSeq", OleVariant(ok ? text : std::string()));
        server->Answer("ErrorCode", OleVariant(ok ? 0 : 7));
        server->Answer("ResultDesc", desc);
        server->Answer("ErrorDescript", OleVariant(ok ? std::string() : text));
    }
};

// Builds a result description in the nested form that the screen evaluates: the kind, the code of
// the message and an array with its arguments. The tests use the kinds "E" and "W".
OleVariant Coded(const char* kind, const char* code, const std::string& arg) {
    return OleVariant::ArrayOf({OleVariant(kind), OleVariant(code), OleVariant::ArrayOf({OleVariant(arg)})});
}

// Both bounds are part of the array, hence the comparison with <=; starting at the low bound
// avoids assuming that it is 0.
std::vector<std::string> Texts(const OleVariant& array) {
    std::vector<std::string> out;
    for (int i = array.LowBound(1); i <= array.HighBound(1); ++i) out.push_back(VarToStr(array.GetElement({i})));
    return out;
}

using TConfirmScreenPtr = std::unique_ptr<TfrmConfirmProbe>;

// Every test gets the program TSTC01 with its tables and settings from the constructor, and stores
// its own documents.
class ConfirmScreenTest : public TScreenTest {
protected:
    ConfirmScreenTest() {
        CreateTestDocumentProgram(env);
    }
    // A document A-<number> with its status ('' for null), FLAG and rows.
    void Store(const std::string& number, const std::string& status, int flag = 1, int rows = 2) {
        // The quotes belong to the value, so that NULL can be inserted without them. Head and rows
        // receive the same status; `flag` applies to the head, the rows start at 1.
        const std::string value = status.empty() ? "NULL" : "'" + status + "'";
        env.Exec("INSERT INTO TSTCG (TC001, TC002, TC003, TC004, TC005, TC006, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, FLAG) "
                 "VALUES ('A', '" + number + "', '20260105', " + value + ", '', 'doc', 'C01', 'U01', 'G1', "
                 "'20260105000000000', " + std::to_string(flag) + ")");
        for (int r = 1; r <= rows; ++r)
            env.Exec("INSERT INTO TSTCH (TD001, TD002, TD003, TD004, TD005, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, FLAG) "
                     "VALUES ('A', '" + number + "', '000" + std::to_string(r) + "', " + value +
                     ", 'row', 'C01', 'U01', 'G1', '20260105000000000', 1)");
    }
    // Unlike the fixture for PERMG this one also shows the screen. `prepare` runs on the new
    // screen before it is opened, in time for the field names that SetupScreen reads.
    TConfirmScreenPtr Opened(const std::function<void(TfrmConfirmProbe&)>& prepare = {}) {
        auto s = NewScreen<TfrmConfirmProbe>(kTestDocumentModuleFile);
        if (prepare) prepare(*s);
        s->Brokers()->WorkCenter = OleVariant(IDispatchPtr(workCenter));
        EXPECT_TRUE(s->Open(OpenParams()));
        Show(*s);
        return s;
    }
    std::string Value(const std::string& sql) const { return env.Query(sql); }
    static std::string Today() { return FormatDateTime("yyyymmdd", Date()); }
};

TEST(ConfirmRules, CommandsStampsAndTheFailedKeys) {
    // The three flags of the commands are confirm, unconfirm and void, in this order. Null counts
    // like "N". "U" allows both confirm and unconfirm, and an unknown or lower-case letter allows
    // nothing and has no stamp.
    struct Case {
        bool null;
        const char* value;
        TConfirmCommands commands;
        const char* stamp;
    } cases[] = {
        {true, "", {true, false, true}, ""},        {false, "N", {true, false, true}, ""},
        {false, "Y", {false, true, false}, "CONFIRM"}, {false, "U", {true, true, false}, "NOGOOD"},
        {false, "V", {false, false, false}, "INVALID"}, {false, "X", {false, false, false}, ""},
        {false, "y", {false, false, false}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ConfirmCommandsFor(c.null, c.value), c.commands);
        EXPECT_EQ(ConfirmStampFor(c.null, c.value), c.stamp);
    }
    // Keys joined by "-", each failure followed by ","; the sixth failure starts a new line.
    std::string text = " ";
    // The count passed in begins at 1 and includes the failure being added. Five keys fit on the
    // first line; with the sixth the line break comes before the key.
    for (int i = 1; i <= 6; ++i) AppendFailedKeys(text, {"A", "000" + std::to_string(i)}, i);
    EXPECT_EQ(text, " A-0001,A-0002,A-0003,A-0004,A-0005,\r\nA-0006,");
}

// For each status a screen is opened on one document, and the buttons are compared with their menu
// items, so the two cannot drift apart. An unknown status shows that "no command allowed" and
// "locked" are different things: X can still be edited.
TEST_F(ConfirmScreenTest, TheStatusSetsTheStampTheCommandsAndTheLock) {
    struct Case {
        const char* status;
        bool confirm, unconfirm, invalid, locked;
        const char* stamp;
    } cases[] = {
        {"", true, false, true, false, ""},          {"N", true, false, true, false, ""},
        {"Y", false, true, false, true, "CONFIRM"},  {"U", true, true, false, true, "NOGOOD"},
        {"V", false, false, false, true, "INVALID"}, {"X", false, false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("status '") + c.status + "'");
        env.Exec("DELETE FROM TSTCH");
        env.Exec("DELETE FROM TSTCG");
        Store("0001", c.status);
        TConfirmScreenPtr s = Opened();
        ASSERT_EQ(s->Head()->RecordCount(), 1);
        EXPECT_EQ(s->btnConfirm->Enabled(), c.confirm);
        EXPECT_EQ(s->miConfirm->Enabled(), c.confirm);
        EXPECT_EQ(s->btnUnConfirm->Enabled(), c.unconfirm);
        EXPECT_EQ(s->miUnConfirm->Enabled(), c.unconfirm);
        EXPECT_EQ(s->btnInvalid->Enabled(), c.invalid);
        EXPECT_EQ(s->miInvalid->Enabled(), c.invalid);
        EXPECT_EQ(s->IsDocumentLocked(), c.locked);
        // Editing and deleting depend on the lock alone here, so both are the opposite of
        // `locked`.
        EXPECT_EQ(s->btnEdit->Enabled(), !c.locked);
        EXPECT_EQ(s->btnDelete->Enabled(), !c.locked);
        // Tests the first character, so an empty stamp leads to the check that no picture is
        // shown.
        if (*c.stamp) {
            EXPECT_EQ(s->ImgConfirm->Picture()->Image(), LoadModuleBitmap(c.stamp).Image());
        } else {
            EXPECT_TRUE(s->ImgConfirm->Picture()->Empty());
        }
    }
    // Without the user's rights to confirm and void nothing is enabled.
    env.Exec("UPDATE TSTCG SET TC004 = 'N'");
    env.Exec("UPDATE QWKMR SET MR004 = '0,Y,N,YYYNNYYYYYYN,YYYYYYY,YYYYYYY' WHERE MR003 = 'TSTC01'");
    // A new screen is opened after the user's rights were changed in the table. The document
    // itself could be confirmed, as its status is N again, and it can still be edited.
    TConfirmScreenPtr s = Opened();
    EXPECT_FALSE(s->btnConfirm->Enabled());
    EXPECT_FALSE(s->btnInvalid->Enabled());
    EXPECT_TRUE(s->btnEdit->Enabled());
}

// Runs against the real transaction server: confirm, unconfirm, confirm with the head's own date,
// and a confirm that is refused. FLAG goes up by one with each booking, which makes the number of
// bookings visible.
TEST_F(ConfirmScreenTest, ConfirmAndUnconfirmAreBookedByTheTransactionServerAndReadBack) {
    Store("0001", "N", 4);
    TConfirmScreenPtr s = Opened();
    const int refreshes = s->refreshes;
    ASSERT_TRUE(s->ChangeConfirmState(caConfirm, false)) << LastText();
    EXPECT_TRUE(messages.Shown().empty()) << LastText();
    // SYS025 "1": confirmed today.
    EXPECT_EQ(Value("SELECT TC004, TC005, FLAG, MODIFIER FROM TSTCG"), "Y|" + Today() + "|5.0|U01");
    EXPECT_EQ(Value("SELECT TD004, FLAG FROM TSTCH ORDER BY TD003"), "Y|2.0\nY|2.0");
    EXPECT_EQ(s->refreshes, refreshes + 1) << "the document is read again";
    EXPECT_EQ(s->Status(), "Y");
    EXPECT_EQ(s->ImgConfirm->Picture()->Image(), LoadModuleBitmap("CONFIRM").Image());
    EXPECT_FALSE(s->btnConfirm->Enabled());
    EXPECT_TRUE(s->btnUnConfirm->Enabled());
    EXPECT_FALSE(s->btnEdit->Enabled());

    ASSERT_TRUE(s->ChangeConfirmState(caUnconfirm, false)) << LastText();
    // Taking the confirmation back empties the date too, and moves FLAG on from 5 to 6 instead of
    // putting it back.
    EXPECT_EQ(Value("SELECT TC004, TC005, FLAG FROM TSTCG"), "N||6.0");
    EXPECT_EQ(s->Status(), "N");
    EXPECT_TRUE(s->btnConfirm->Enabled());
    EXPECT_TRUE(s->btnEdit->Enabled());

    // Without SYS025 "1" the head's confirmation date goes with the request.
    env.Exec("UPDATE TSTCG SET TC005 = '20250315'");
    // The date was written behind the screen's back, so the head has to be read again before it
    // can send that date along.
    s->RefreshQuery();
    s->Brokers()->SetSysParam("SYS025", "0");
    ASSERT_TRUE(s->ChangeConfirmState(caConfirm, false)) << LastText();
    // The date of the head is kept and not replaced by today's; FLAG is now 7.
    EXPECT_EQ(Value("SELECT TC004, TC005, FLAG FROM TSTCG"), "Y|20250315|7.0");

    // A document someone changed since it was read: the server refuses, says so, and nothing changes.
    ASSERT_TRUE(s->ChangeConfirmState(caUnconfirm, false));
    s->Brokers()->SetSysParam("SYS025", "1");
    // The unconfirm before this left FLAG at 8 in the table and on the screen. Setting 20 makes
    // the two differ, as if another user had saved in between.
    env.Exec("UPDATE TSTCG SET FLAG = 20");
    messages.Answer(mbOK);
    const int before = s->refreshes;
    EXPECT_THROW(s->ChangeConfirmState(caConfirm, false), EAbort) << "an error ends the command";
    EXPECT_NE(LastText().find("单据已被其他使用者修改"), std::string::npos) << LastText();
    EXPECT_NE(LastText().find("A-0001"), std::string::npos) << LastText();
    EXPECT_EQ(s->refreshes, before) << "not read again after an error";
    // The refused confirm has not touched the row: the status is still N and FLAG is still the 20
    // that was set.
    EXPECT_EQ(Value("SELECT TC004, FLAG FROM TSTCG"), "N|20.0");
}

// Replaces the server by a recorder to see the request itself, and then feeds in answers of
// different kinds to see what the screen makes of them. Nothing is booked in the database, so the
// same document can be confirmed again and again.
TEST_F(ConfirmScreenTest, TheRequestHasItsLayoutAndTheAnswerIsShownByItsKind) {
    Store("0001", "N", 4);
    TConfirmScreenPtr s = Opened();
    TFakeTxnServer fake;
    fake.Answer(true, OleVariant(), "");
    ASSERT_TRUE(s->ChangeConfirmState(caConfirm, false));
    const auto calls = fake.server->CallsTo("DoIt2");
    ASSERT_EQ(calls.size(), 1u);
    // A reference into `calls`, which is a copy of the recorded calls and stays valid when the
    // recorder is cleared further down.
    const OleVariant& params = calls[0].args.at(0);
    ASSERT_EQ(params.LowBound(1), 0);
    // Ten entries, 0 to 9. Entry 5 is itself an array with the details of the document, checked as
    // a whole below.
    ASSERT_EQ(params.HighBound(1), 9);
    EXPECT_EQ(VarToStr(params.GetElement({0})), "TXNTSTC01");
    EXPECT_EQ(VarToStr(params.GetElement({1})), "C01");
    EXPECT_EQ(VarToStr(params.GetElement({2})), "S");
    EXPECT_EQ(VarToStr(params.GetElement({3})), "U01");
    EXPECT_EQ(VarToStr(params.GetElement({4})), "");
    EXPECT_EQ(VarToStr(params.GetElement({6})), "936");
    EXPECT_EQ(VarToStr(params.GetElement({7})), "936");
    EXPECT_FALSE(params.GetElement({8}).AsBoolean());
    EXPECT_TRUE(params.GetElement({9}).IsEmpty());
    // Two keys: nine entries.
    EXPECT_EQ(Texts(params.GetElement({5})),
              (std::vector<std::string>{"", "N", "DO", "A", "0001", "4", "", Today(), "TSTC01"}));
    EXPECT_EQ(Texts(calls[0].args.at(1)), (std::vector<std::string>{"Tranzor.TxnManager", "TSTC01"}));
    // The recorder was handed the server of the screen once and closed once, so the connection of
    // a request is not left open.
    EXPECT_EQ(fake.server->CallsTo("AppServer").size(), 1u) << "handed the screen's server";
    EXPECT_EQ(fake.server->CallsTo("CloseCOM").size(), 1u);
    // An unconfirm sends no date.
    fake.server->ClearCalls();
    ASSERT_TRUE(s->ChangeConfirmState(caUnconfirm, false));
    const OleVariant undo = fake.server->CallsTo("DoIt2").at(0).args.at(0).GetElement({5});
    EXPECT_EQ(VarToStr(undo.GetElement({2})), "UNDO");
    // An empty value in the place where the confirm sent today's date.
    EXPECT_TRUE(undo.GetElement({7}).IsEmpty());
    // A document being added with an automatic number carries the number the server gave it.
    ASSERT_TRUE(s->Add(true));
    s->Head()->FieldByName("TC001")->SetAsString("A");
    s->Head()->FieldByName("TC002")->SetAsString("shown");
    s->Module()->AutoKey = true;
    // Stands for the number that the server would have returned on saving; the field still holds
    // "shown", so the two can be told apart in the request.
    s->AutoNumberValue = "0099";
    OleVariant request, target;
    // Set by hand, because BuildConfirmParams is called directly here and not through
    // ChangeConfirmState.
    s->LastConfirmAction = caConfirm;
    ASSERT_TRUE(s->BuildConfirmParams(caConfirm, false, request, target));
    EXPECT_EQ(VarToStr(request.GetElement({5}).GetElement({4})), "0099");
    ASSERT_TRUE(s->BuildConfirmParams(caUnconfirm, false, request, target));
    EXPECT_EQ(VarToStr(request.GetElement({5}).GetElement({4})), "shown") << "only a confirm";
    // Switched off before the new document is cancelled, so the cases below run without automatic
    // numbers.
    s->Module()->AutoKey = false;
    ASSERT_TRUE(s->Cancel(false));

    // `aborts` and `reread` exclude each other in these cases: an error ends the command with
    // EAbort and leaves the screen as it is, while a warning, a plain error text and a success all
    // read the document again.
    struct Case {
        const char* name;
        bool ok;
        OleVariant desc;
        const char* text;
        bool aborts, reread;
        const char* shown;   // "" for no box
    } cases[] = {
        {"confirmed, the server's text", true, OleVariant(), "No. 17", false, true, "No. 17"},
        {"confirmed, nothing to say", true, OleVariant(), "", false, true, ""},
        {"an error: shown, the command ends", false, Coded("E", "200146", "A-0001"), "status", true, false, "单据状态不允许此操作"},
        {"a warning: shown, read again", false, Coded("W", "000001", "x"), "status", false, true, "操作发生错误"},
        {"a plain error text", false, OleVariant(), "server down", false, true, "server down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.Clear();
        fake.Answer(c.ok, c.desc, c.text);
        if (*c.shown) messages.Answer(mbOK);
        // The count is taken anew in each case, as the cases share one screen.
        const int before = s->refreshes;
        if (c.aborts) {
            EXPECT_THROW(s->ChangeConfirmState(caConfirm, false), EAbort);
        } else {
            EXPECT_TRUE(s->ChangeConfirmState(caConfirm, false));
        }
        EXPECT_EQ(s->refreshes, before + (c.reread ? 1 : 0));
        ASSERT_EQ(messages.Shown().size(), *c.shown ? 1u : 0u);
        if (*c.shown) {
            EXPECT_NE(LastText().find(c.shown), std::string::npos) << LastText();
        }
    }
}

// A void is stored by the screen's own save, not by the transaction server, so it has to move FLAG
// on like any other change. The second case starts at 999, where the next value is 0.
TEST_F(ConfirmScreenTest, VoidAndUndoVoidStoreTheStatusAndAdvanceFlagAsAnyChange) {
    struct Case {
        int flag;
        const char* voided;   // FLAG after the void
        const char* undone;   // and after undoing it
    } cases[] = {{5, "6.0", "7.0"}, {999, "0.0", "1.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        env.Exec("DELETE FROM TSTCH");
        env.Exec("DELETE FROM TSTCG");
        messages.Clear();
        Store("0001", "N", c.flag);
        TConfirmScreenPtr s = Opened([](TfrmConfirmProbe& p) { p.bodyConfirmField = "TD004"; });
        // Holds the document as it was before the void, with the old FLAG; it is used further down
        // as the screen of a second user.
        TConfirmScreenPtr stale = Opened();   // read before the void
        messages.Answer(mbOK);                 // C/200002
        s->miInvalidClick(nullptr);
        ASSERT_EQ(messages.Shown().size(), 1u) << LastText();
        // From 5 the void leads to 6, from 999 to 0. The modifier is filled in as with an ordinary
        // save.
        EXPECT_EQ(Value("SELECT TC004, FLAG, MODIFIER FROM TSTCG"), std::string("V|") + c.voided + "|U01");
        EXPECT_EQ(Value("SELECT TD004 FROM TSTCH ORDER BY TD003"), "V\nV") << "the rows take the status";
        EXPECT_EQ(s->Status(), "V");
        EXPECT_EQ(s->EditState, esBrowse);
        EXPECT_EQ(s->Head()->ChangeCount(), 0);
        EXPECT_EQ(s->ImgConfirm->Picture()->Image(), LoadModuleBitmap("INVALID").Image());
        // The buttons are of different classes, so each is cast to the common base to make one
        // list for the loop.
        for (TControl* b : {static_cast<TControl*>(s->btnConfirm), static_cast<TControl*>(s->btnUnConfirm),
                            static_cast<TControl*>(s->btnInvalid), static_cast<TControl*>(s->btnEdit)})
            EXPECT_FALSE(b->Enabled()) << b->Name();
        // The lock sees the void: a save from what was read before it is refused.
        ASSERT_TRUE(stale->Modify());
        stale->Head()->FieldByName("TC006")->SetAsString("late");
        // The save is refused because FLAG has moved on; the text "late" must not be found in the
        // table afterwards.
        EXPECT_FALSE(stale->Save());
        EXPECT_EQ(Value("SELECT TC006 FROM TSTCG"), "doc");
        // Undo: the item checked turns the command round.
        s->miInvalid->SetChecked(true);
        messages.Answer(mbOK);
        s->miInvalidClick(nullptr);
        EXPECT_EQ(Value("SELECT TC004, FLAG FROM TSTCG"), std::string("N|") + c.undone);
        EXPECT_EQ(s->Status(), "N");
        // Cancelled at the question: nothing happens.
        const int applies = s->Module()->applies;
        messages.Answer(mbCancel);
        s->miInvalidClick(nullptr);
        // The number of applies is the same as before the question, so a cancelled command did not
        // try to save.
        EXPECT_EQ(s->Module()->applies, applies);
    }
}

// If a refused void stayed behind as a change in the client data, the next void would send it
// along and fail with it. The second document shows that this does not happen.
TEST_F(ConfirmScreenTest, AVoidTheServerRefusesLeavesNothingBehindForTheNextDocument) {
    Store("0001", "N");
    Store("0002", "N");
    TConfirmScreenPtr s = Opened();
    // The screen has read FLAG 1 already, so from now on its copy of the first document is out of
    // date.
    env.Exec("UPDATE TSTCG SET FLAG = 9 WHERE TC002 = '0001'");   // someone else changed it
    s->GoTo("0001");
    EXPECT_FALSE(s->ChangeConfirmState(caVoid, false));
    EXPECT_EQ(s->Head()->ChangeCount(), 0) << "the refused change is dropped";
    EXPECT_EQ(s->Status(), "N");
    EXPECT_EQ(s->EditState, esBrowse);
    s->GoTo("0002");
    EXPECT_TRUE(s->ChangeConfirmState(caVoid, false)) << LastText();
    // The first document keeps the status N and the 9 that was set from outside; the second is
    // void and its FLAG went from 1 to 2.
    EXPECT_EQ(Value("SELECT TC002, TC004, FLAG FROM TSTCG ORDER BY TC002"), "0001|N|9.0\n0002|V|2.0");
}

// Four documents are selected. The fourth is confirmed already, the second is refused, and the
// answer to that refusal decides whether the third is still tried.
TEST_F(ConfirmScreenTest, ABatchBooksEachDocumentOnItsOwnAndReportsTheRefusedOne) {
    // Going on handles three documents: two booked, one failed. Stopping handles two: one booked,
    // one failed, and 0003 keeps its N. The document 0004 appears in neither count.
    struct Case {
        const char* name;
        TMsgDlgBtn answer;   // to the refusal of the second document
        const char* stored;
        const char* summary;
    } cases[] = {
        {"going on", mbYes, "0001|Y\n0002|N\n0003|Y\n0004|Y",
         "共有3笔资料,成功2笔.异常0笔.失败1笔.失败的单据有: A-0002"},
        {"stopped", mbNo, "0001|Y\n0002|N\n0003|N\n0004|Y",
         "共有2笔资料,成功1笔.异常0笔.失败1笔.失败的单据有: A-0002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.Exec("DELETE FROM TSTCH");
        env.Exec("DELETE FROM TSTCG");
        messages.Clear();
        for (const char* n : {"0001", "0002", "0003"}) Store(n, "N");
        Store("0004", "Y");   // confirmed already: skipped, not counted
        TConfirmScreenPtr s = Opened();
        EXPECT_FALSE(s->miBBConfirm->Enabled()) << "nothing selected";
        s->miBBSelectAllClick(nullptr);
        // Called directly, so that the menu's state follows from the selection without the menu
        // being opened.
        s->UpdateBatchMenu();
        ASSERT_EQ(s->gdHead->Selected()->Count(), 4);
        EXPECT_TRUE(s->miBBConfirm->Enabled());
        EXPECT_TRUE(s->miBBCancelConfirm->Enabled());
        EXPECT_TRUE(s->miBBSelectAll->Enabled());
        EXPECT_TRUE(s->Module()->MultiSelectVisible);
        // Done after the screen has read the documents; the FLAG sent for 0002 is then the old
        // one.
        env.Exec("UPDATE TSTCG SET FLAG = 9 WHERE TC002 = '0002'");   // the server will refuse this one
        messages.Answer(c.answer);   // T/200145
        // Answers are used in the order in which the boxes appear: first the question after the
        // refusal, then the summary.
        messages.Answer(mbOK);       // I/200010
        s->miBBConfirmClick(nullptr);
        EXPECT_EQ(Value("SELECT TC002, TC004 FROM TSTCG ORDER BY TC002"), c.stored);
        ASSERT_EQ(messages.Shown().size(), 2u) << LastText();
        EXPECT_NE(messages.Shown()[0].Text.find("单据已被其他使用者修改"), std::string::npos) << messages.Shown()[0].Text;
        EXPECT_NE(messages.Shown()[0].Text.find("是否继续?"), std::string::npos) << messages.Shown()[0].Text;
        EXPECT_EQ(Trim(LastText()), c.summary);
        // The range runs to 4, the number of selected documents, while the summary counts those
        // that were tried.
        EXPECT_EQ(s->progress, (std::vector<std::pair<int, int>>{{0, 4}})) << "the count in the progress window";
        EXPECT_EQ(s->FindComponent("frmShowStatus"), nullptr) << "closed after the batch";
        EXPECT_EQ(s->gdHead->Selected()->Count(), 0);
        EXPECT_FALSE(s->BatchRunning);
        EXPECT_EQ(s->Head()->ChangeCount(), 0);
        EXPECT_EQ(s->Module()->applies, 0) << "the server books each document itself";
    }
}

// Five documents with mixed statuses, four of them selected. Confirming takes N alone and
// unconfirming Y alone; U stays as it is in both, although a single document with U allows both
// commands.
TEST_F(ConfirmScreenTest, ABatchTakesOnlyTheSelectedDocumentsWhoseStatusAllowsItAndCountsThoseAlone) {
    // The fifth document has exactly the status that the command would change. As it is not
    // selected, it has to come out unchanged.
    struct Case {
        const char* name;
        bool confirm;
        const char* unselected;   // the status of the one document left out of the selection
        const char* stored;
        const char* summary;
    } cases[] = {
        {"confirm", true, "N", "0001|Y\n0002|V\n0003|U\n0004|Y\n0005|N", "共有1笔资料,成功1笔.异常0笔.失败0笔."},
        {"unconfirm", false, "Y", "0001|N\n0002|V\n0003|U\n0004|N\n0005|Y", "共有1笔资料,成功1笔.异常0笔.失败0笔."},
    };
    const std::pair<const char*, const char*> selected[] = {{"0001", "N"}, {"0002", "V"}, {"0003", "U"}, {"0004", "Y"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.Exec("DELETE FROM TSTCH");
        env.Exec("DELETE FROM TSTCG");
        messages.Clear();
        for (const auto& [number, status] : selected) Store(number, status);
        Store("0005", c.unselected);
        TConfirmScreenPtr s = Opened();
        for (const auto& [number, status] : selected) {
            // The selection belongs to the current record, so the screen first goes to the
            // document and then marks it.
            s->GoTo(number);
            s->gdHead->SelectRecord();
        }
        ASSERT_EQ(s->gdHead->Selected()->Count(), 4);
        messages.Answer(mbOK);   // I/200010
        if (c.confirm)
            s->miBBConfirmClick(nullptr);
        else
            s->miBBCancelConfirmClick(nullptr);
        EXPECT_EQ(Value("SELECT TC002, TC004 FROM TSTCG ORDER BY TC002"), c.stored);
        // One box, the summary: documents passed over because of their status raise no question.
        ASSERT_EQ(messages.Shown().size(), 1u) << LastText();
        EXPECT_EQ(Trim(LastText()), c.summary);
    }
}

// With two text keys the refresh compares them as one joined text. Without padding, the end of the
// first key could not be told from the beginning of the second.
TEST_F(ConfirmScreenTest, ARefreshFromTheCurrentDocumentComparesItsTwoTextKeysJoinedByPlus) {
    Store("0001", "N");
    Store("0002", "N");
    TConfirmScreenPtr s = Opened();
    s->GoTo("0002");
    // The expected condition depends on these sizes: "A" takes three blanks to reach 4, "0002"
    // takes seven to reach 11, which makes 15 characters together.
    ASSERT_EQ(s->Head()->FieldByName("TC001")->Size(), 4);
    ASSERT_EQ(s->Head()->FieldByName("TC002")->Size(), 11);
    s->RefreshFromCurrentKey = true;
    s->RefreshQuery();
    ASSERT_FALSE(s->conditions.empty());
    // Each text key padded to its field's size, their names joined by the server's concatenation.
    EXPECT_EQ(s->conditions.back(), "TSTCG.TC001+TSTCG.TC002>='A   0002       '");
    EXPECT_TRUE(messages.Shown().empty()) << LastText();
}

// The stored status is Y, which would give a stamp and a lock on a screen with a confirm field. So
// the test shows that it is the missing field name that turns all of this off.
TEST_F(ConfirmScreenTest, WithoutAConfirmFieldEveryCommandStaysOffAndNothingIsLocked) {
    Store("0001", "Y");
    TConfirmScreenPtr s = Opened([](TfrmConfirmProbe& p) { p.confirmField = ""; });
    s->miBBSelectAllClick(nullptr);
    s->UpdateBatchMenu();
    // Buttons and menu items have just TComponent in common in this list, so Enabled is read as a
    // property by its name.
    for (TComponent* c : std::initializer_list<TComponent*>{s->btnConfirm, s->btnUnConfirm, s->btnInvalid, s->miConfirm,
                                                             s->miUnConfirm, s->miInvalid, s->miBBConfirm, s->miBBCancelConfirm})
        EXPECT_FALSE(GetOrdProp(c, "Enabled")) << c->Name();
    EXPECT_TRUE(s->ImgConfirm->Picture()->Empty());
    EXPECT_FALSE(s->IsDocumentLocked());
    EXPECT_TRUE(s->btnEdit->Enabled());
}

}  // namespace

// ---- the body's columns: required columns, titles and sorting, links -------------------------------------------

namespace {

// Fixture for the body grid's columns. Its periods are made so that the order by key, by MH003
// ascending and by MH003 descending are three different ones.
class DoubleColumnsTest : public DoubleScreenTest {
protected:
    // Year 2001 with three periods whose remarks (MH003 starts) are given; period 02 has none.
    void StorePeriods() {
        env.Exec("INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES "
                 "('2001', '20010101', 'year', 'C01', 'U01', 'G1', 1)");
        // Sorted by MH003 the empty date comes first: 02, 03, 01; the other way round 01, 03, 02.
        // The row without a date also serves as the linked cell that has nothing to link to.
        env.Exec("INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES "
                 "('2001', '01', '20010301', '20010131', 'C01', 'U01', 'G1', 1), "
                 "('2001', '02', '', '20010228', 'C01', 'U01', 'G1', 1), "
                 "('2001', '03', '20010101', '20010331', 'C01', 'U01', 'G1', 1)");
    }
    // Reads the keys in the present order of the rows. It moves the body's cursor and leaves it at
    // the end, so a test that needs a certain row has to go there again.
    std::string BodyOrder(TfrmDoubleProbe& s) {
        std::string out;
        for (s.Body()->First(); !s.Body()->Eof(); s.Body()->Next()) out += s.Body()->FieldByName("MH002")->AsString() + " ";
        return out;
    }
    // The centre of the body cell of a field in the row of the given period.
    TPoint CellOf(TfrmDoubleProbe& s, const char* field, const char* period) {
        // Goes to the period to learn in which grid row it is shown, and then back to the first
        // row, so the cell asked for is not the selected one when the test begins.
        EXPECT_TRUE(s.Body()->Locate("MH002", OleVariant(period), {}));
        const int row = s.gdBody1->Row();
        s.Body()->First();
        ProcessMessages();
        const TRect cell = s.gdBody1->CellRect(s.gdBody1->ColumnOfField(s.Body()->FieldByName(field)), row);
        // An empty rectangle would mean that the cell is not on view, and its centre would be a
        // point of some other cell.
        EXPECT_GT(cell.Right, cell.Left) << field << " " << period;
        return {(cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2};
    }
};

// Three separate things about columns that must be filled: the ones named in the stored layout,
// the drop-down lists placed on the grid, and the date editors, whose emptied text has to reach
// the field.
TEST_F(DoubleColumnsTest, TheLayoutsRequiredBodyColumnsAndTheBodysDropDownListsMustBeFilled) {
    env.Exec("INSERT INTO QWKLD VALUES ('C01', 'PERI07', '<MT_User><Components/><gdBody1>"
             "<Field ID=\"MH003\"><Required>-1</Required></Field><Field ID=\"MH004\"><Required>0</Required></Field>"
             "</gdBody1></MT_User>')");
    StoreYear("2001", 1);
    TScreenPtr s = Opened();
    Show(*s);
    // MH003 has -1 in the layout and is required, MH004 has 0 and is not.
    EXPECT_EQ(FieldsOfDataSet(s->RequiredFields, "cdsBody1"), "MH003");
    EXPECT_EQ(s->HeadPageHeight, 84);
    ASSERT_TRUE(s->Modify());
    s->Body()->Edit();
    s->Body()->FieldByName("MH003")->Clear();
    messages.Answer(mbOK);
    EXPECT_FALSE(s->CheckRequired(s->Body()));
    EXPECT_NE(LastText().find("MH003"), std::string::npos) << LastText();
    s->Body()->FieldByName("MH003")->SetAsString("20010101");
    EXPECT_TRUE(s->CheckRequired(s->Body()));

    // The body's drop-down lists: only a visible, enabled, writable one on the grid over the body.
    auto combo = [&](const char* name, const char* field, bool onGrid, bool visible) {
        auto* c = new TwwDBComboBox(s.get());
        c->SetName(name);
        // The cast gives both branches of the choice a common type; the page converts to it by
        // itself.
        c->SetParent(onGrid ? static_cast<TWinControl*>(s->gdBody1) : s->tbsHead1);
        c->SetDataSource(s->Module()->dsBody1);
        c->SetDataField(field);
        c->SetVisible(visible);
        return c;
    };
    // Three lists that differ in one respect each: shown on the grid, hidden on the grid, and
    // shown but placed on the head page. The first is the one that should count.
    combo("cboMH004G", "MH004", true, true);
    combo("cboMH002G", "MH002", true, false);
    combo("cboMH001G", "MH001", false, true);
    s->AddComboRequiredFields();
    EXPECT_EQ(FieldsOfDataSet(s->RequiredFields, "cdsBody1"), "MH003") << "a GB user interface on a GB system";
    // With another code page for the user interface than for the system the rule for drop-down
    // lists comes into force. It is run twice to show that a field already listed is not added
    // again.
    s->QwConverter->UICodePage = "950";
    s->AddComboRequiredFields();
    s->AddComboRequiredFields();
    EXPECT_EQ(FieldsOfDataSet(s->RequiredFields, "cdsBody1"), "MH003,MH004") << "once, and only the shown list";

    // The body's dialog editors of date fields clear a date whose text was emptied on leaving.
    std::string mask;
    s->Module()->DateFieldEditMask(mask);
    // The module's date mask is what makes MH004 a date field for HookDateEditors; MH003 is left
    // without it and serves as the counter-example.
    s->Body()->FieldByName("MH004")->SetEditMask(mask);
    auto dialog = [&](const char* name, const char* field) {
        auto* d = new TwwDBComboDlg(s.get());
        d->SetName(name);
        d->SetParent(s->gdBody1);
        d->SetDataSource(s->Module()->dsBody1);
        d->SetDataField(field);
        return d;
    };
    TwwDBComboDlg* date = dialog("dlgMH004G", "MH004");
    TwwDBComboDlg* text = dialog("dlgMH003G", "MH003");
    s->HookDateEditors();
    ASSERT_TRUE(date->OnExit);
    EXPECT_FALSE(text->OnExit) << "no date field";
    s->Body()->Edit();
    date->SetText("");
    // Called directly as if the user had left the editor. The emptied text has to become a null in
    // the field, not an invalid date or the old value.
    date->OnExit(date);
    EXPECT_TRUE(s->Body()->FieldByName("MH004")->IsNull());
}

// Sorting by a click on the title, with its picture, the switch for the body and the state of
// editing, and then the colour of the key columns' titles.
TEST_F(DoubleColumnsTest, TitleClicksSortTheBodyWhileBrowsingAndKeyTitlesAreColoured) {
    StorePeriods();
    TScreenPtr s = Opened();
    Show(*s);
    auto image = [&](const char* field) {
        // Asks the grid's callback as the painting would. -1 in the result means that the column
        // has no picture.
        TwwTitleImageAttributes a;
        s->gdBody1->OnCalcTitleImage(s->gdBody1, s->Body()->FieldByName(field), a);
        return a.ImageIndex;
    };
    ASSERT_TRUE(s->gdBody1->OnTitleButtonClick);
    EXPECT_EQ(BodyOrder(*s), "01 02 03 ");
    // The head's switch is not the body's.
    s->HeadSortEnabled = false;
    s->gdBody1->OnTitleButtonClick(s->gdBody1, "MH003");
    EXPECT_EQ(BodyOrder(*s), "02 03 01 ");
    EXPECT_EQ(image("MH003"), 0);
    EXPECT_EQ(image("MH004"), -1);
    // The second click on the same title turns the order round, and the picture changes from index
    // 0 to 1.
    s->gdBody1->OnTitleButtonClick(s->gdBody1, "MH003");
    EXPECT_EQ(BodyOrder(*s), "01 03 02 ");
    EXPECT_EQ(image("MH003"), 1);
    s->BodySortEnabled = false;
    s->gdBody1->OnTitleButtonClick(s->gdBody1, "MH004");
    // With the body's switch off the click changes nothing: the order is still the one of the
    // click before.
    EXPECT_EQ(BodyOrder(*s), "01 03 02 ");
    s->BodySortEnabled = true;
    ASSERT_TRUE(s->Modify());
    s->gdBody1->OnTitleButtonClick(s->gdBody1, "MH004");
    EXPECT_EQ(image("MH004"), -1) << "no sorting while editing";

    // The names are compared as a whole and without regard to case: "mh002" is a key, while "H001"
    // and "MH00" are merely parts of one.
    struct Case {
        const char* field;
        bool key;
    } cases[] = {{"MH001", true}, {"mh002", true}, {"H001", false}, {"MH00", false}, {"MH003", false}};
    for (const Case& c : cases) {
        TFont font;
        TBrush brush;
        // Starts from white, so a title that is no key shows that the callback left the brush
        // alone.
        brush.SetColor(clWhite);
        TAlignment alignment = taLeftJustify;
        s->gdBody1->OnCalcTitleAttributes(s->gdBody1, c.field, &font, &brush, alignment);
        EXPECT_EQ(brush.Color(), c.key ? static_cast<TColor>(0xC8C800) : clWhite) << c.field;
    }
}

// The body's sort as the user sees it: the sorted column's title shows the head's ascending picture,
// after a second click the descending one, and no other title shows either.
TEST_F(DoubleColumnsTest, TheSortedBodyColumnsTitleShowsTheOrdersPicture) {
    StorePeriods();
    TScreenPtr s = Opened();
    Show(*s);
    ASSERT_NE(s->SortMapList, nullptr);
    ASSERT_EQ(s->gdBody1->TitleImageList(), s->SortMapList);
    // One picture per direction; the loop below uses the positions 0 for ascending and 1 for
    // descending.
    ASSERT_EQ(s->SortMapList->Count(), 2);
    TFDBGrid& grid = *s->gdBody1;
    const int sorted = grid.ColumnOfField(s->Body()->FieldByName("MH003"));
    ASSERT_GE(sorted, 0);
    // Taken before the first click, as the picture against which the titles are compared later.
    const QImage unsorted = grid.Grab();
    // Both rounds click the same title, so the second one depends on the first having sorted
    // ascending.
    for (auto [expected, order] : {std::pair{0, "02 03 01 "}, {1, "01 03 02 "}}) {
        SCOPED_TRACE(order);
        ClickTitle(grid, sorted);
        ProcessMessages();
        ASSERT_EQ(BodyOrder(*s), order);
        ExpectOnlyTheTitleShows(grid, sorted, unsorted, *s->SortMapList, expected);
    }
}

// Ctrl pressed over the body grid while browsing: the hand point only over a link.
TEST_F(DoubleColumnsTest, CtrlOverALinkedBodyCellShowsTheHandPoint) {
    StorePeriods();
    // Describes a link from the column MH003 of this program to the field XY003 of the program
    // PERI08.
    env.Exec("INSERT INTO ADMMR (MR001, MR002, MR003, MR004, MR005, MR006, MR007, MR008, MR009, MR010, MR011) VALUES "
             "('PERI07', '01', '', 'MH003', 'MH003', 'PERI08', 'XY003', 'XY003', '', '', '1')");
    TScreenPtr s = Opened();
    Show(*s);
    // Period 03 has a date in MH003; with the empty one of 02 there would be no link to point at.
    const TPoint linked = CellOf(*s, "MH003", "03"), plain = CellOf(*s, "MH004", "03");
    struct Case {
        const char* name;
        TPoint at;
        Qt::CursorShape shape;
    } cases[] = {
        {"a linked cell", linked, Qt::PointingHandCursor},
        {"a cell that is no link", plain, Qt::ArrowCursor},
    };
    QWidget* grid = s->gdBody1->Widget();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mouse rests over the cell without Ctrl. The cursor is still an arrow then, but a
        // linked cell already offers its hint, so the hint is empty exactly where the hand will
        // not appear.
        s->gdBody1->OnMouseMove(s->gdBody1, 0, c.at.X, c.at.Y);
        ASSERT_EQ(grid->cursor().shape(), Qt::ArrowCursor);
        ASSERT_EQ(s->gdBody1->Hint().empty(), c.shape == Qt::ArrowCursor);
        // As the keyboard delivers Ctrl: the state before the key, which Qt turns into Ctrl held.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
        // Sent straight to the widget and handled before the call returns, so the cursor can be
        // read on the next line.
        QApplication::sendEvent(grid, &press);
        EXPECT_EQ(grid->cursor().shape(), c.shape);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
        QApplication::sendEvent(grid, &release);
        EXPECT_EQ(grid->cursor().shape(), Qt::ArrowCursor);
    }
}

// Covers the look of a linked column, the places where a link is armed, the click that follows it,
// and the ways it is disarmed again.
TEST_F(DoubleColumnsTest, ACtrlClickOnALinkedBodyCellFollowsTheLinkOfItsRow) {
    StorePeriods();
    env.Exec("INSERT INTO ADMMR (MR001, MR002, MR003, MR004, MR005, MR006, MR007, MR008, MR009, MR010, MR011) VALUES "
             "('PERI07', '01', '', 'MH003', 'MH003', 'PERI08', 'XY003', 'XY003', '', '', '1'), "
             "('PERI07', '01', '', 'MH001', 'MH001', 'PERI08', 'XY001', 'XY001', '', '', '2')");
    // Receives the program and its parameter in place of a real start; the lambda below refers to
    // it, so it has to stay in scope as long as the screen can follow links.
    std::vector<std::pair<std::string, std::string>> started;
    workCenter->StartProgram = [&](const std::string& program, const OleVariant& param) {
        started.emplace_back(program, VarToStr(param));
        return 0;
    };
    TScreenPtr s = Opened();
    Show(*s);
    // Linked fields are parted by the character 3. The escape ends before the "M" because that is
    // no hexadecimal digit; a name beginning with A to F would be read as part of it.
    ASSERT_EQ(s->LinkFields, "MH003\x03MH001");
    ASSERT_EQ(s->gdBody1->Columns(0).FieldName(), "MH001") << "the fixed column";
    TFont font;
    // The null brush is accepted here: marking a link concerns the font alone.
    s->gdBody1->OnCalcCellColors(s->gdBody1, s->Body()->FieldByName("MH003"), 0, false, &font, nullptr);
    EXPECT_EQ(font.Color(), clBlue);
    EXPECT_EQ(font.Style(), static_cast<TFontStyles>(fsUnderline));
    // The same font object is used again, still blue and underlined from the call before, so the
    // callback has to set a plain cell back and not just leave it alone.
    s->gdBody1->OnCalcCellColors(s->gdBody1, s->Body()->FieldByName("MH004"), 0, false, &font, nullptr);
    EXPECT_EQ(font.Color(), clBlack);
    EXPECT_EQ(font.Style(), 0u);

    const TPoint linked = CellOf(*s, "MH003", "03"), empty = CellOf(*s, "MH003", "02"), plain = CellOf(*s, "MH004", "03"),
                 fixed = CellOf(*s, "MH001", "03");
    // `hint` and `armed` differ in one case: without Ctrl the cell tells that it is a link but a
    // click would not follow it. The points with 1 and 3 as a fixed coordinate lie in the title
    // row and in the indicator column.
    struct Case {
        const char* name;
        TPoint at;
        TShiftState shift;
        bool hint, armed;
    } cases[] = {
        {"a linked cell with Ctrl", linked, ssCtrl, true, true},
        {"a linked cell without Ctrl", linked, 0, true, false},
        {"a linked column whose cell is empty", empty, ssCtrl, false, false},
        {"a column that is no link", plain, ssCtrl, false, false},
        {"the title row", {linked.X, 1}, ssCtrl, false, false},
        {"the indicator", {3, linked.Y}, ssCtrl, false, false},
        {"the fixed column, linked but never selected", fixed, ssCtrl, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s->gdBody1->OnMouseMove(s->gdBody1, c.shift, c.at.X, c.at.Y);
        EXPECT_EQ(s->LinkArmed, c.armed);
        EXPECT_EQ(s->gdBody1->Hint(), c.hint ? "按住CTRL并单击鼠标以跟踪链接" : "");
    }
    // A click without Ctrl follows nothing; with Ctrl the clicked row's value goes to the target.
    s->gdBody1->OnMouseMove(s->gdBody1, 0, linked.X, linked.Y);
    s->gdBody1->OnMouseDown(s->gdBody1, mbLeft, 0, linked.X, linked.Y);
    EXPECT_TRUE(started.empty());
    s->gdBody1->OnMouseMove(s->gdBody1, ssCtrl, linked.X, linked.Y);
    // The handler is called directly, so the grid does not move to the clicked cell by itself; row
    // and column are set here as a real click would have set them.
    ASSERT_TRUE(s->Body()->Locate("MH002", OleVariant("03"), {}));
    s->gdBody1->SetSelectedField(s->Body()->FieldByName("MH003"));
    s->gdBody1->OnMouseDown(s->gdBody1, mbLeft, ssCtrl, linked.X, linked.Y);
    // Following the link uses it up, so a further click needs a new movement with Ctrl.
    EXPECT_FALSE(s->LinkArmed);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, "PERI08");
    // The target field comes from the link's definition, the value from row 03, in the form of a
    // condition for the other program.
    EXPECT_EQ(started[0].second, "XY003='20010101'");
    // Releasing disarms; while editing nothing is a link.
    s->gdBody1->OnMouseMove(s->gdBody1, ssCtrl, linked.X, linked.Y);
    WORD key = VK_CONTROL;
    s->gdBody1->OnKeyUp(s->gdBody1, key, 0);
    EXPECT_FALSE(s->LinkArmed);
    ASSERT_TRUE(s->Modify());
    s->gdBody1->OnMouseMove(s->gdBody1, ssCtrl, linked.X, linked.Y);
    EXPECT_FALSE(s->LinkArmed);
    s->gdBody1->OnCalcCellColors(s->gdBody1, s->Body()->FieldByName("MH003"), 0, false, &font, nullptr);
    EXPECT_EQ(font.Color(), clBlack);
}

}  // namespace

// ---- the body's colour rules -------------------------------------------------------------------------------------

namespace {

// Adds stored colour rules to the periods. One rule belongs to the grid and colours whole rows,
// one belongs to the field MH004, and one is switched off although its condition is met by every
// row.
class DoubleColorsTest : public DoubleColumnsTest {
protected:
    void SetUp() override {
        env.Exec("DELETE FROM QWKUS");
        env.Exec("DELETE FROM ADMNH");
        // Switches colour management on for this user and program; without it the rules below
        // would have no effect.
        env.Exec("INSERT INTO QWKUS VALUES ('C01', 'U01', 'PERI07', 'InputSettings003', "
                 "'<InputSettings003><IsColorManage>True</IsColorManage></InputSettings003>')");
        // Period 03 in red with white text; an end date from March on in green, over the row's rule.
        env.Exec("INSERT INTO ADMNH VALUES ('PERI07', '', '<colormanager><body>"
                 "<component name=\"gdBody1\" enable=\"Y\">"
                 "<condition value=\"MH002 = ''03''\" colorx=\"16777215\" bkcolor=\"255\" msg=\"三月\"/></component>"
                 "<component name=\"cdsBody1MH004\" enable=\"Y\">"
                 "<condition value=\"MH004 &gt;= ''20010301''\" colorx=\"0\" bkcolor=\"65280\" msg=\"晚\"/></component>"
                 "<component name=\"cdsBody1MH001\" enable=\"N\">"
                 "<condition value=\"1 = 1\" colorx=\"0\" bkcolor=\"0\" msg=\"off\"/></component>"
                 "</body></colormanager>')");
        StorePeriods();
        env.Exec("INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES "
                 "('2002', '20020101', 'year', 'C01', 'U01', 'G1', 1)");
        // The second year's row ends in March 2002, so it meets the rule for MH004 but not the one
        // for period 03. That makes it visible when the colours belong to the wrong head.
        env.Exec("INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES "
                 "('2002', '01', '20020101', '20020331', 'C01', 'U01', 'G1', 1)");
    }
    TScreenPtr Shown() {
        TScreenPtr s = Opened();
        Show(*s);
        Name(*s);
        return s;
    }
    // The rules name the body's field components.
    static void Name(TfrmDoubleProbe& s) {
        // A rule refers to a field by its component name, such as cdsBody1MH004. The names are
        // lost when a query makes the fields anew, which is why the tests call this again after
        // moving or querying.
        for (const char* f : {"MH001", "MH003", "MH004"}) s.Body()->FieldByName(f)->SetName(std::string("cdsBody1") + f);
    }
    // Per body row: "brush/font" of the MH003 and MH004 cells as the grid's colour callback leaves them.
    static std::string Cells(TfrmDoubleProbe& s) {
        std::string out;
        for (s.Body()->First(); !s.Body()->Eof(); s.Body()->Next()) {
            for (const char* name : {"MH003", "MH004"}) {
                // The callback gets a white brush and a green, bold font. Neither is an expected
                // result of a rule, so the output shows whether the callback reset the font: a
                // remaining "32768b" means that it was left as it came.
                TBrush brush;
                TFont font;
                brush.SetColor(clWhite);
                font.SetColor(clGreen);
                font.SetStyle(fsBold);
                s.gdBody1->OnCalcCellColors(s.gdBody1, s.Body()->FieldByName(name), 0, false, &font, &brush);
                // For example "255/16777215" is a red cell with white text, and a "u" after it
                // means underlined. The two cells of a row are followed by a bar.
                out += std::to_string(brush.Color()) + "/" + std::to_string(font.Color()) +
                       (font.Style() & fsUnderline ? "u" : "") + (font.Style() & fsBold ? "b" : "") + " ";
            }
            out += "| ";
        }
        s.Body()->First();
        return out;
    }
};

TEST_F(DoubleColorsTest, RulesColourTheBodyCellsOfTheRowsTheyMatch) {
    TScreenPtr s = Shown();
    ASSERT_NE(s->BodyColorComponents, nullptr);
    // Two of the three stored components are enabled.
    EXPECT_EQ(s->BodyColorComponents->Count(), 2) << "the component switched off is left out";
    ASSERT_TRUE(s->Module()->cdsBodyColor->Active());
    // The field's rule wins over the row's in its own column.
    EXPECT_EQ(Cells(*s), "16777215/0 16777215/0 | 16777215/0 16777215/0 | 255/16777215 65280/0 | ");
    // The colour rows follow the head.
    ASSERT_TRUE(s->Head()->Locate("MG001", OleVariant("2002"), {}));
    // The move to another head may have brought new field components, so they are named again
    // before the colours are read.
    Name(*s);
    EXPECT_EQ(Cells(*s), "16777215/0 65280/0 | ");
    // Moves the colour data by hand. The cells must not depend on where it happened to stand, but
    // find the record of their own head.
    s->Module()->cdsMainColor->First();
    EXPECT_EQ(Cells(*s), "16777215/0 65280/0 | ") << "wherever the colour data stood";
    // A query reopens the colour data; the body's rows are bound again.
    s->QueryDataSet(s->Head(), "PERMG.MG001='2001'", "");
    Name(*s);
    EXPECT_EQ(Cells(*s), "16777215/0 16777215/0 | 16777215/0 16777215/0 | 255/16777215 65280/0 | ");
    // While editing, and with colour management off, the cells are plain; linked columns stay links.
    ASSERT_TRUE(s->Modify());
    EXPECT_EQ(Cells(*s), "16777215/0 16777215/0 | 16777215/0 16777215/0 | 16777215/0 16777215/0 | ");
    ASSERT_TRUE(s->Cancel(false));
    // With the rules off the underline and the blue of a link remain, as links do not belong to
    // colour management.
    s->ColorManage = false;
    s->LinkFields = "MH003";
    EXPECT_EQ(Cells(*s), "16777215/16711680u 16777215/0 | 16777215/16711680u 16777215/0 | 16777215/16711680u 16777215/0 | ");
}

// The condition breaks off after the equals sign. The components are still built, and the cells
// come out plain instead of the painting raising an error.
TEST_F(DoubleColorsTest, ARuleThatDoesNotParseLeavesTheCellsPlain) {
    env.Exec("UPDATE ADMNH SET NH003 = '<colormanager><body><component name=\"gdBody1\" enable=\"Y\">"
             "<condition value=\"MH002 = \" colorx=\"0\" bkcolor=\"255\" msg=\"x\"/></component></body></colormanager>'");
    TScreenPtr s = Shown();
    ASSERT_NE(s->BodyColorComponents, nullptr);
    EXPECT_EQ(Cells(*s), "16777215/0 16777215/0 | 16777215/0 16777215/0 | 16777215/0 16777215/0 | ");
}

}  // namespace

// ---- the body's export -------------------------------------------------------------------------------------------

namespace {

namespace fs = std::filesystem;

// Runs both exports of the body and reads the written workbook back. The head's key has to stand
// in front of every body row, so the sheet can be understood without the head.
TEST_F(DoubleColumnsTest, TheBodyExportsWriteTheHeadKeyAndTheBodyRowsWithAndWithoutFormats) {
    StorePeriods();
    // The process number keeps test runs at the same time apart; what an earlier run with the same
    // number left behind is removed next.
    const fs::path root = fs::temp_directory_path() / ("qw_body_export_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "c_data");
    TScreenPtr s = Opened();
    // Set before the show, so the exports write below the test's own folder.
    s->ProfileFolder = root.string() + "/";
    Show(*s);
    for (TMenuItem* m : {s->miBodyToExcel, s->miBodyToExcel2}) {
        // The items are not visible but still work by their shortcuts, so their enabled state has
        // to follow that of the table export.
        EXPECT_FALSE(m->Visible());
        EXPECT_EQ(m->Enabled(), s->miTable2Excel->Enabled());
    }
    EXPECT_EQ(s->miBodyToExcel->ShortCut(), 16498);
    EXPECT_EQ(s->miBodyToExcel2->ShortCut(), 16499);
    for (TMenuItem* m : {s->miBodyToExcel, s->miBodyToExcel2}) {
        SCOPED_TRACE(m->Name());
        messages.Answer(mbNo);  // open the file?
        m->Click();
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (!e.is_directory()) files.push_back(e.path());
        // Exactly one file may be there. That works in both rounds because the file is removed at
        // the end of each.
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].parent_path(), root / "c_data" / "U01");
        const TReadBook book = ReadXlsx(files[0]);
        ASSERT_TRUE(book.Ok) << book.Output;
        EXPECT_EQ(book.At("A1").Value, s->Head()->FieldByName("MG001")->DisplayLabel());
        for (const char* cell : {"A2", "A3", "A4"}) EXPECT_EQ(book.At(cell).Value, "2001") << cell;
        std::string amount;
        // Looks for the column by its heading in the first row, since its place depends on the
        // grid. The name without its first letter must be "1", so the search covers the columns
        // with one letter and does not mistake "H11" for a heading.
        for (const auto& [name, c] : book.Cells)
            if (name.size() >= 2 && name.substr(1) == "1" && c.Value == s->Body()->FieldByName("MH004")->DisplayLabel())
                amount = name.substr(0, 1);
        ASSERT_FALSE(amount.empty());
        // Row 4 is the third body row, after the heading and two others: period 03, which ends on
        // 20010331.
        EXPECT_EQ(book.At(amount + "4").Value, "20010331");
        fs::remove(files[0]);
    }
    fs::remove_all(root);
}

}  // namespace

// ---- the query dialog's body part ----------------------------------------------------------------------------------

namespace {

// Records what the screen tells the query dialog; accepts with its condition.
class TBodyQueryDialog : public TComponent, public ISingleQueryDialog {
public:
    using TComponent::TComponent;
    std::string ClassName() const override { return "TBodyQueryDialog"; }
    std::vector<std::string> bodies;
    // Set by the test before each query; the dialog hands it out wherever the screen asks for a
    // condition.
    std::string where;
    std::string GetWhere() const override { return where; }
    std::string OrderByText() const override { return ""; }
    void SetupHead(TDataSet*, const std::string&, const std::string&, const std::string&, int) override {}
    // Keeps each call as one line of text, so the test can compare all arguments at once. A
    // missing dataset is written as "-".
    void SetupBody(TDataSet* DataSet, const std::string& Table, const std::string& Keys, const std::string& Select,
                   const std::string& Join) override {
        bodies.push_back((DataSet ? DataSet->Name() : std::string("-")) + " " + Table + " " + Keys + " [" + Select + "] [" +
                         Join + "]");
    }
    void SetTopRow(int) override {}
    int GetTopRow() const override { return 0; }
    // Answers as if the user had pressed OK, with the prepared condition and no order.
    bool Execute(std::string& Where, std::string& OrderBy) override {
        Where = where;
        OrderBy.clear();
        return true;
    }
    void LoadScheme(int, const std::string&) override {}
    void ApplyCondition(std::string& Where, std::string& OrderBy) override {
        Where = where;
        OrderBy.clear();
    }
};

// The screen becomes the owner and frees the dialog; the test merely borrows the pointer.
ISingleQueryDialog* MakeBodyQueryDialog(TfrmSingle& Screen) { return new TBodyQueryDialog(&Screen); }

TEST_F(DoubleColumnsTest, TheQueryDialogIsGivenTheBodyAndItsConditionReadsHeadAndBody) {
    StorePeriods();
    env.Exec("INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES "
             "('2002', '20020101', 'year', 'C01', 'U01', 'G1', 1)");
    // The factory belongs to the class, not to one screen. It is installed before the opening and
    // taken away after the show, by which time the screen has its dialog.
    TfrmSingle::SetQueryDialogFactory(&MakeBodyQueryDialog);
    TScreenPtr s = Opened();
    Show(*s);
    TfrmSingle::SetQueryDialogFactory(nullptr);
    // The screen returns the interface; the cast goes from there to the test's own class, and
    // gives null if some other dialog had been made.
    auto* dialog = dynamic_cast<TBodyQueryDialog*>(s->QueryDialog());
    ASSERT_NE(dialog, nullptr);
    const std::string expected = "cdsBody1 PERMH MH001,MH002 [" + s->Module()->DetailSelectColumns + "] [" +
                                 s->Module()->DetailJoin + "]";
    ASSERT_FALSE(dialog->bodies.empty());
    for (const std::string& b : dialog->bodies) EXPECT_EQ(b, expected);
    EXPECT_GE(dialog->bodies.size(), 2u) << "at the set-up and again after the show";
    // The dialog's condition reads the heads; the body follows the head it leaves current.
    dialog->where = "PERMG.MG001='2001'";
    ASSERT_TRUE(s->Query());
    EXPECT_EQ(s->Head()->RecordCount(), 1);
    EXPECT_EQ(BodyOrder(*s), "01 02 03 ");
    dialog->where = "PERMG.MG001='2002'";
    ASSERT_TRUE(s->Query());
    // The year 2002 was stored without periods, so the body has to be empty and must not keep the
    // rows of 2001.
    EXPECT_EQ(BodyOrder(*s), "");
}

}  // namespace

// ---- the body's user-defined columns and formulas ------------------------------------------------------------------

namespace {

// Adds five formulas for user-defined columns. Four are for the body, one is for another kind and
// must not be taken up there.
class DoubleUdfTest : public DoubleColumnsTest {
protected:
    void SetUp() override {
        StorePeriods();
        env.Exec("INSERT INTO ADMTK (TK001, TK003) VALUES ('K1', 'Y')");
        // {1} stands for the first source field listed before the formula. The first two copy a
        // body field and a head field; the ones with "+*" are not valid expressions and are there
        // to be refused.
        env.Exec("INSERT INTO ADMTL (TL001, TL002, TL003, TL005, TL006, TL010, TL011, TL012, TL013) VALUES "
                 "('K1', '1', 'PERI07', 'Z01D', 'UDF01', 'Y', '1', 'PERMH.MH003;', '{1}'), "
                 "('K1', '2', 'PERI07', 'Z01D', 'UDF02', 'Y', '2', 'PERMG.MG003;', '{1}'), "
                 "('K1', '3', 'PERI07', 'Z01D', 'UDF03', 'Y', '3', 'PERMH.MH004;', '{1} +* 2'), "
                 "('K1', '4', 'PERI07', 'Z01D', 'UDF04', 'Y', '4', 'PERMH.MH004;', '{1} +* 3'), "
                 "('K1', '5', 'PERI07', 'Z01', 'UDF05', 'Y', '5', 'PERMG.MG003;', '{1}')");
    }
    // Ends each value with a bar, so three empty rows read "|||" and cannot be mistaken for no
    // rows. It leaves the body on its first row.
    std::string Column(TfrmDoubleProbe& s, const char* field) {
        std::string out;
        for (s.Body()->First(); !s.Body()->Eof(); s.Body()->Next()) out += s.Body()->FieldByName(field)->AsString() + "|";
        s.Body()->First();
        return out;
    }
};

TEST_F(DoubleUdfTest, BodyColumnsAreLabelledByRunningNumberAndGetTheirEditorsOnce) {
    env.Exec("INSERT INTO QWKLD VALUES ('C01', 'PERI07', '<MT_User><Components/><gdBody1>"
             "<Field ID=\"UDF03\"><ControlType>Combo</ControlType><Items>A\r\nB</Items></Field>"
             "<Field ID=\"UDF04\"><DataSource>INVMB</DataSource></Field></gdBody1></MT_User>')");
    TScreenPtr s = Opened();
    // The label counts the columns one after another, it does not repeat the field's number: UDF51
    // is the thirteenth and gets the 13.
    for (auto [field, label] : {std::pair{"UDF01", "自定义项1"}, {"UDF03", "自定义项3"}, {"UDF51", "自定义项13"}}) {
        EXPECT_EQ(s->Body()->FieldByName(field)->DisplayLabel(), label) << field;
        EXPECT_FALSE(s->Body()->FieldByName(field)->Visible()) << field;
    }
    // Columns a grid view shows again get their hidden editors at the show.
    s->Body()->FieldByName("UDF03")->SetVisible(true);
    s->Body()->FieldByName("UDF04")->SetVisible(true);
    s->Body()->FieldByName("UDF05")->SetVisible(true);
    Show(*s);
    // The editor's name is put together from "cbo", the field and "G_UDF". The grid refers to it
    // by this name, as the checks of Param1 below show.
    auto* combo = dynamic_cast<TwwDBComboBox*>(s->FindComponent("cboUDF03G_UDF"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->Style(), csDropDownList);
    EXPECT_FALSE(combo->Visible());
    // The two lines of the layout make one item here, with a tab between them: "A\tB".
    ASSERT_EQ(combo->Items()->Count(), 1);
    EXPECT_EQ(combo->Items()->Strings(0), "A\tB");
    auto* lookup = dynamic_cast<TwwDBComboDlg*>(s->FindComponent("cboUDF04G_UDF"));
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->Hint(), "[F2]自定义项4查询");
    EXPECT_TRUE(lookup->OnCustomDlg);
    auto* phrase = dynamic_cast<TwwDBComboDlg*>(s->FindComponent("cboUDF05G_UDF"));
    ASSERT_NE(phrase, nullptr);
    EXPECT_EQ(phrase->Hint(), "[F2]常用语查询");
    EXPECT_EQ(s->gdBody1->ControlTypeOf(s->Body()->FieldByName("UDF03")).Param1, "cboUDF03G_UDF");
    EXPECT_EQ(s->gdBody1->ControlTypeOf(s->Body()->FieldByName("UDF04")).Param1, "cboUDF04G_UDF");
    // The numbers of components and of column entries are kept, then the screen is hidden and
    // shown again; editors made twice would raise both.
    const int components = s->ComponentCount(), types = s->gdBody1->ControlType()->Count();
    s->Hide();
    Show(*s);
    EXPECT_EQ(s->ComponentCount(), components) << "a second show makes no second set";
    EXPECT_EQ(s->gdBody1->ControlType()->Count(), types);

    // F2 in a user-defined column offers the common phrases for the body field.
    s->screenLookups = true;
    ASSERT_TRUE(s->Modify());
    // The key acts on the selected column, so the field is chosen before F2 is passed on.
    s->gdBody1->SetSelectedField(s->Body()->FieldByName("UDF05"));
    pickers->texts = {std::string("常用")};
    WORD key = VK_F2;
    s->HandleF2Key(key, s->gdBody1);
    EXPECT_EQ(s->Body()->FieldByName("UDF05")->AsString(), "常用");
}

// Two kinds of sources behave differently. A changed body field computes its own row at once. A
// changed head field concerns all rows, so it is noted and settled with one question when the head
// is posted.
TEST_F(DoubleUdfTest, BodyFormulasFollowTheirBodySourcesAndAHeadPostAsksOnceForAllRows) {
    TScreenPtr s = Opened();
    Show(*s);
    ASSERT_NE(s->BodyUdfFormulas, nullptr);
    ASSERT_EQ(s->BodyUdfFormulas->Count(), 4) << "kind Z01D only";
    // The trailing semicolon is part of how the sources are stored and has to be accepted. The
    // table name decides between body and head, and an unknown table gives null.
    EXPECT_EQ(s->FindQualifiedField("PERMH.MH003;"), s->Body()->FindField("MH003"));
    EXPECT_EQ(s->FindQualifiedField("PERMG.MG003;"), s->Head()->FindField("MG003"));
    EXPECT_EQ(s->FindQualifiedField("PERMX.MH003;"), nullptr);
    EXPECT_EQ(s->FindTableField("PERMH", "MH004"), s->Body()->FindField("MH004"));
    EXPECT_EQ(s->FindTableField("PERMG", "MG002"), s->Head()->FindField("MG002"));
    ASSERT_TRUE(s->Modify());
    // A body source recomputes its own row.
    s->Body()->Edit();
    s->Body()->FieldByName("MH003")->SetAsString("20010115");
    EXPECT_EQ(s->Body()->FieldByName("UDF01")->AsString(), "20010115");
    s->Body()->Post();
    // Two formulas that the server refuses: one message.
    messages.Clear();
    messages.Answer(mbOK);
    s->Body()->Edit();
    s->Body()->FieldByName("MH004")->SetAsString("20010130");
    // Both refused formulas, UDF03 and UDF04, depend on MH004, yet the change brings up one box;
    // the message names the first of them.
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(LastText().find("自定义栏位(自定义项3)赋值错误，可能是类型不匹配！！"), 0u) << LastText();
    s->Body()->Post();

    // A head source: the rows wait for the head's post, which asks once.
    struct Case {
        const char* name;
        TMsgDlgBtn answer;
        const char* column;
    } cases[] = {
        {"declined", mbCancel, "|||"},
        {"accepted", mbOK, "new|new|new|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.Clear();
        // The post of the first round has ended the edit, so the second round has to begin it
        // again.
        if (s->Head()->State() != dsEdit) s->Head()->Edit();
        // In the second round the field already holds "new". Assigning it again still marks the
        // formula as changed, and the question is asked once more.
        s->Head()->FieldByName("MG003")->SetAsString("new");
        EXPECT_TRUE(s->HeadUdfChanged);
        EXPECT_EQ(s->ChangedHeadUdfFields, "UDF02;");
        s->Head()->FieldByName("MG003")->SetAsString("new");
        EXPECT_EQ(s->ChangedHeadUdfFields, "UDF02;") << "listed once";
        messages.Answer(c.answer);
        s->Head()->Post();
        EXPECT_EQ(messages.Shown().size(), 1u) << "W/200399 " << LastText();
        // Declined, the rows keep their empty column; accepted, all three take the head's value.
        EXPECT_EQ(Column(*s, "UDF02"), c.column);
        // The note about the change is cleared whatever the answer was, so a declined question
        // does not come back at the next post.
        EXPECT_FALSE(s->HeadUdfChanged);
        EXPECT_EQ(s->ChangedHeadUdfFields, "");
    }
    messages.Clear();
    s->IsKeepOnAdd = false;
    ASSERT_TRUE(s->Save()) << LastText();
    EXPECT_TRUE(messages.Shown().empty()) << "nothing changed since: " << LastText();
    EXPECT_EQ(Value("SELECT UDF02 FROM PERMH ORDER BY MH002"), "new\nnew\nnew");
    EXPECT_EQ(Value("SELECT UDF01 FROM PERMH WHERE MH002 = '01'"), "20010115");
}

}  // namespace

// ---- the two builds ------------------------------------------------------------------------------------------

namespace {


// Runs the same steps under every entry of kBuilds and expects the differences to follow from
// `current`. The document is stored anew each time, because the last step deletes it.
TEST_F(DoubleScreenTest, BuildsRefreshDeleteExportsAndTheBodyLookup) {
    for (const TBuild& b : kBuilds) {
        SCOPED_TRACE(b.name);
        // Holds for the rest of the round and is created before the screen, so the screen is built
        // under the features of that build.
        TBuildFeaturesScope build(b.table());
        env.Exec("DELETE FROM PERMH");
        env.Exec("DELETE FROM PERMG");
        StoreYear("2001", 1);
        StoreYear("2002", 1);
        TScreenPtr s = Opened();
        Show(*s);
        // The body exports exist in the current build only.
        s->UpdateControls();
        ASSERT_TRUE(s->miTable2Excel->Enabled());
        EXPECT_EQ(s->miBodyToExcel->Enabled(), b.current);
        EXPECT_EQ(s->miBodyToExcel2->Enabled(), b.current);
        EXPECT_FALSE(s->miBodyToExcel->Visible());
        // The body's dialog editor starts a plain lookup in the current build.
        s->FLookupMode = lmDescribe;
        s->BodyCustomDlg(nullptr);
        EXPECT_EQ(s->FLookupMode, b.current ? lmOpen : lmDescribe);
        // The refresh's condition is reverted by the display mode in the current build only.
        auto* big5 = new TCodeConverter(s.get(), TCodeConverterSettings::FromCodePages("950", "950", "936", QW_DEVIRIREDU_DIR));
        TCodeConverter* gb = s->QwConverter;
        s->QwConverter = big5;
        ASSERT_TRUE(s->Modify());
        s->Head()->FieldByName("MG001")->SetAsString("瀏");
        s->RefreshQuery();
        // The usual converter is put back before the assertions that follow, so a failing one does
        // not leave the screen with the replacement.
        s->QwConverter = gb;
        ASSERT_FALSE(s->conditions.empty());
        const std::string typed = "瀏", reverted = big5->RevertByDisplayMode(OleVariant(typed)).AsString();
        // If the reverted text were the same as the typed one, the two searches below could not
        // tell the builds apart.
        ASSERT_NE(reverted, typed);
        const std::string& condition = s->conditions.back();
        EXPECT_EQ(condition.find(reverted) != std::string::npos, b.current) << condition;
        EXPECT_EQ(condition.find(typed) != std::string::npos, !b.current) << condition;
        s->Cancel(false);
        // Reads all heads again without a condition, as the refresh above looked for a year that
        // is not stored.
        s->QueryDataSet(s->Head(), "", "");
        // A delete resets the attachment button's image in the current build; the record it leaves
        // current has attachments.
        ASSERT_TRUE(s->Head()->Locate("MG001", OleVariant("2001"), {}));
        // Affects whichever record is current, so the one left after the delete has attachments
        // too and the button's image shows whether it was set again.
        s->attached = true;
        ASSERT_TRUE(s->Delete(false)) << LastText();
        EXPECT_EQ(s->btnAttach->ImageIndex(), b.current ? 16 : 17);
    }
}

// The copied document is the same in both cases; what differs is whether the keys of the source
// are kept beside it.
TEST_F(DoubleCopyTest, BuildsTheCopyKeepsTheSourceKeysInTheCurrentBuildOnly) {
    for (const TBuild& b : kBuilds) {
        SCOPED_TRACE(b.name);
        TBuildFeaturesScope build(b.table());
        env.Exec("DELETE FROM PERMH");
        env.Exec("DELETE FROM PERMG");
        StoreSource();
        TScreenPtr s = OpenedForCopy();
        ScriptCopy("2001", "2002");
        s->CopyDocument();
        ASSERT_EQ(s->EditState, esAdd);
        EXPECT_EQ(s->Head()->FieldByName("MG003")->AsString(), "source year");
        EXPECT_EQ(s->Body()->RecordCount(), 3);
        if (b.current) {
            ASSERT_TRUE(s->CopySourceHeadKeys.IsArray());
            EXPECT_EQ(VarToStr(s->CopySourceHeadKeys.GetElement({0})), "2001");
            ASSERT_TRUE(s->CopySourceBodyKeys.IsArray());
            // The high bound is 2 for the three rows of the source: one entry per row, counted
            // from 0.
            EXPECT_EQ(s->CopySourceBodyKeys.HighBound(1), 2);
        } else {
            EXPECT_TRUE(s->CopySourceHeadKeys.IsEmpty());
            EXPECT_TRUE(s->CopySourceBodyKeys.IsEmpty());
        }
        s->Cancel(false);
    }
}

TEST_F(DoubleColorsTest, BuildsBodyColourRulesAndTheFontResetAreTheCurrentBuilds) {
    // The build is held as a reference, which is fine because the entries of kBuilds outlive the
    // table of cases.
    struct Case {
        const TBuild& build;
        const char* cells;       // no links
        const char* linked;      // MH003 linked
    } cases[] = {
        {kBuilds[0], "16777215/0 16777215/0 | 16777215/0 16777215/0 | 255/16777215 65280/0 | ",
         "16777215/16711680u 16777215/0 | 16777215/16711680u 16777215/0 | 255/16777215u 65280/0 | "},
        // Only links are marked; the font the grid gave (green, bold) stays otherwise.
        {kBuilds[1], "16777215/32768b 16777215/32768b | 16777215/32768b 16777215/32768b | 16777215/32768b 16777215/32768b | ",
         "16777215/16711680u 16777215/32768b | 16777215/16711680u 16777215/32768b | 16777215/16711680u 16777215/32768b | "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build.name);
        // Has to be in force before Shown, as the colour components are built while the screen
        // opens.
        TBuildFeaturesScope build(c.build.table());
        TScreenPtr s = Shown();
        EXPECT_EQ(s->BodyColorComponents != nullptr, c.build.current);
        EXPECT_EQ(Cells(*s), c.cells);
        // Set directly on the open screen. In the current build row 03 keeps the white text of its
        // rule and takes just the underline of the link; the other rows turn blue as well.
        s->LinkFields = "MH003";
        EXPECT_EQ(Cells(*s), c.linked);
    }
}

// The two builds give the same column an editor of the same name but of a different class, so the
// test looks for the name first and then asks for the type.
TEST_F(DoubleUdfTest, BuildsBodyFormulasAndDropDownListsAreTheCurrentBuilds) {
    env.Exec("INSERT INTO QWKLD VALUES ('C01', 'PERI07', '<MT_User><Components/><gdBody1>"
             "<Field ID=\"UDF03\"><ControlType>Combo</ControlType><Items>A\r\nB</Items></Field></gdBody1></MT_User>')");
    for (const TBuild& b : kBuilds) {
        SCOPED_TRACE(b.name);
        TBuildFeaturesScope build(b.table());
        TScreenPtr s = Opened();
        // Before the show, because that is when the editors for visible columns are made.
        s->Body()->FieldByName("UDF03")->SetVisible(true);
        Show(*s);
        // The older build gives a "Combo" column the dialog editor like every other.
        TComponent* editor = s->FindComponent("cboUDF03G_UDF");
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(dynamic_cast<TwwDBComboBox*>(editor) != nullptr, b.current);
        EXPECT_EQ(dynamic_cast<TwwDBComboDlg*>(editor) != nullptr, !b.current);
        // Body formulas follow their sources in the current build only.
        EXPECT_EQ(s->BodyUdfFormulas != nullptr, b.current);
        EXPECT_EQ(s->UdfProgramPrefix, b.current ? "F01" : "");
        ASSERT_TRUE(s->Modify());
        s->Body()->Edit();
        s->Body()->FieldByName("MH003")->SetAsString("20010115");
        // Without body formulas the change of MH003 leaves the user-defined column empty.
        EXPECT_EQ(s->Body()->FieldByName("UDF01")->AsString(), b.current ? "20010115" : "");
        s->Cancel(false);
    }
}

}  // namespace
