// Tests of the header/body data module against the in-process server, through a module that nests
// its body in the head's qryBody (PERMG/PERMH) as the accounting-period module does: a new document
// numbered and saved in one apply, the defaults of a new row in their order, body changes putting the
// head into edit, rows that cannot take the head's keys, numbering marks, the sequence width, the
// title-sort cycle, the counters and the body's rights; without a server: the rules behind them.
#include "datamodules/DoubleCD.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/BuildVariant.h"
#include "core/MT_Doc.h"
#include "platform/classes/FormResources.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/SysUtils.h"
#include "tests/datamodules/support/DataModuleTestSupport.h"
#include "tests/support/XlsxReadBack.h"

// A header/body module over pvdMain: the body is nested in the head's qryBody once the head is open.
class TdmDoubleProbe : public TdmDouble {
public:
    explicit TdmDoubleProbe(TComponent* owner) : TdmDouble(owner) {}
    std::string ClassName() const override { return "TdmDoubleProbe"; }
    // The nesting waits for the head to be open, because FieldByName("qryBody") needs the head's
    // fields. The base handler runs first, then the body is attached to the dataset field, so body
    // rows are read from the current head row and their changes travel in the head's apply.
    void cdsMainAfterOpen(TDataSet* DataSet) {
        TdmDouble::cdsMainAfterOpen(DataSet);
        cdsBody1->SetDataSetField(dynamic_cast<TDataSetField*>(cdsMain->FieldByName("qryBody")));
    }
    // A period lies in its year: a year its start date is not in is refused.
    void MH001Validate(TField* Sender) {
        // Runs as MH001's validation, so a throw here keeps the year out of the row. An unset key
        // such as "~~~~" and an empty start date both pass, otherwise rows could not be added
        // before the head has its key. With year 2032, start 20320226 begins with the year and
        // passes, while 20310105 is refused.
        std::string year = Sender->AsString();
        std::string start = Sender->DataSet()->FieldByName("MH003")->AsString();
        if (!IsUnsetKeyText(year, Sender->Size()) && !start.empty() && start.rfind(year, 0) != 0)
            DatabaseError("period start " + start + " is not in year " + year);
    }
    // A non-zero result makes the body post fail. Tests switch this on to refuse a row that has
    // passed the screen's required check.
    int ValidateBodyRecord() override { return refuseBody ? 1 : 0; }
    // Counts the calls, so tests can tell whether a post got as far as this step.
    void PrepareBody() override { ++prepared; }
    bool refuseBody = false;
    int prepared = 0;
};
// The form text binds AfterOpen by name, so the probe's own handler has to be registered under the
// name used there. Without the entry the text could not reach the method that nests the body.
QW_REGISTER_CLASS(TdmDoubleProbe, TdmDouble) {
    c.Handler("cdsMainAfterOpen", &TdmDoubleProbe::cdsMainAfterOpen);
}

// The body grid as the layout document meets it: a component that publishes DataSource.
class TBodyGridProbe : public TComponent {
public:
    explicit TBodyGridProbe(TComponent* owner) : TComponent(owner) {}
    std::string ClassName() const override { return "TBodyGridProbe"; }
    TDataSource* DataSource = nullptr;
};
// Publishing DataSource by name lets code that knows only a TComponent find which data the grid
// shows.
QW_REGISTER_CLASS(TBodyGridProbe, TComponent) { c.Property("DataSource", &TBodyGridProbe::DataSource); }

namespace {

// Changes the inherited datasets only where the tests need it. The body's index MH002 set here is
// what the module later reports as SavedBodyIndex, "IndexFieldNames=MH002", and what the body must
// return to after a key walk or a title sort.
const TFormResourceRegistration kDoubleProbeDefinition("DoubleProbe.form", R"(inherited dmDoubleProbe: TdmDoubleProbe
  inherited cdsMain: TwwClientDataSet
    ProviderName = 'pvdMain'
    AfterOpen = cdsMainAfterOpen
  end
  inherited cdsBody1: TwwClientDataSet
    IndexFieldNames = 'MH002'
  end
end
)");

// The header/body screen as the module sees it (display mode 2 upper-cases ASCII).
class TDoubleScreen : public TScreenStub, public IDataModuleScreen {
public:
    TDoubleScreen() : TScreenStub(2) {}
    // The tests use 0 for a screen that is not editing, 1 while a stored document is being changed
    // and 2 while a new one is being added.
    int ScreenEditState() const override { return state; }
    bool ScreenCheckRequired(TDataSet*) override { return requiredOk; }
    bool ScreenAllowTitleSort() const override { return titleSort; }
    std::string ScreenBodyCopyFields() const override { return copyFields; }
    void ScreenSelectBodyFirstColumn() override { ++firstColumn; }
    void ScreenShowKeyInStatus() override { ++keyInStatus; }
    void ScreenAfterHeadPost() override { ++afterHeadPost; }
    void ScreenStatusPanel(int index, const std::string& text) override { panels[index] = text; }
    bool ScreenHeadPageActive() const override { return headPage; }
    bool ScreenBodyGridVisible() const override { return bodyGrid; }
    TMT_Doc* ScreenLayoutDocument() override { return layout.get(); }
    TComponent* ScreenBodyGrid() override { return grid; }
    // Records which table and mode were asked for and supplies no formulas, so a test can see
    // whether the module asked at all without values changing the row.
    bool ScreenLoadFormulas(const std::string& table, const std::string& mode, TUDFFields&) override {
        formulaRequest = table + "/" + mode;
        return false;
    }
    // The exports: the profile folder, the program code and the progress window (failing at a step).
    std::string ScreenProfileFolder() const override { return profile; }
    std::string ScreenProgramCode() const override { return program; }
    void ScreenProgressShow(const std::string& text, int min, int max) override {
        progress.push_back("show " + text + " " + std::to_string(min) + ".." + std::to_string(max));
    }
    void ScreenProgressStepIt() override {
        // The counter is raised before the comparison, so the first step is 1 and a failAtStep of
        // 0 never fires. With 2, one body row has been passed when the error comes.
        if (++steps == failAtStep) throw EDatabaseError("the network went away");
    }
    void ScreenProgressClose() override { progress.push_back("close"); }
    // A combo box whose items cannot be read: the cell of its field cannot be written.
    bool ScreenComboItems(const std::string& name, std::vector<std::string>&) const override {
        if (name == "cboBroken") throw EDatabaseError("no items");
        return false;
    }

    int state = 0;
    bool requiredOk = true, titleSort = true, headPage = true, bodyGrid = false;
    std::string copyFields, formulaRequest;
    int firstColumn = 0, keyInStatus = 0, afterHeadPost = 0;
    // Status bar texts by panel index. The counter tests read the caption from panel 2 and the
    // position, such as "2/3", from panel 3.
    std::map<int, std::string> panels;
    std::string profile, program = "PERI07";
    std::vector<std::string> progress;
    std::unique_ptr<TMT_Doc> layout;
    TComponent* grid = nullptr;
    int steps = 0, failAtStep = 0;
};

class DoubleServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook captures this fixture, which is why TearDown replaces it with an empty one
        // before the fixture goes away.
        env.Server()->SetApplyHook([this](const std::string& table, TUpdateKind, int, int) { written.push_back(table); });
        // The screen becomes the module's owner and also its view of the user interface, so the
        // screen has to exist first. The brokers are handed over before any test calls Connect.
        dm = CreateDataModule<TdmDoubleProbe>(screen.get());
        dm->Brokers = harness.brokers;
    }
    void TearDown() override { env.Server()->SetApplyHook({}); }

    // A failed ASSERT in here leaves only this helper, not the test that called it. The body being
    // active is checked as well, because it opens through the nesting in the head's AfterOpen and
    // not by itself.
    void Connect() {
        ASSERT_TRUE(dm->ConnectServer());
        ASSERT_TRUE(dm->cdsBody1->Active());
        dm->RefreshServerDate();
    }
    // A stored year with its periods; each period's end date is given, the start is the 1st of the year.
    void StoreYear(const std::string& year, const std::vector<std::pair<std::string, std::string>>& periods) {
        // The end of the year row (COMPANY, CREATOR, USR_GROUP) matches the company C01 and user
        // U01 that the rights test and the export folder rely on. FLAG 1 is the value of a stored
        // row, as opposed to the negative marks on pending ones.
        env.Exec("INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('" + year + "', '" +
                 year + "0101', '', 'C01', 'U01', 'G1', 1)");
        for (const auto& [no, end] : periods)
            env.Exec("INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('" + year +
                     "', '" + no + "', '" + year + "0101', '" + end + "', 'C01', 'U01', 'G1', 1)");
    }
    // A new year being added, with rows whose start dates are given.
    void NewYear(const std::string& year, const std::vector<std::string>& starts) {
        // The head must be in insert before the rows are appended: under a browsing head the
        // module drops new body rows.
        screen->state = 2;
        dm->cdsMain->Append();
        dm->cdsMain->FieldByName("MG001")->SetAsString(year);
        dm->cdsMain->FieldByName("MG002")->SetAsString(year + "0101");
        for (const std::string& start : starts) {
            // MH001 and MH002 are deliberately not set, since the key placeholder and the sequence
            // number have to come from the module's new-row defaults. Start and end get the same
            // date because only the start matters to the year check.
            dm->cdsBody1->Append();
            dm->cdsBody1->FieldByName("MH003")->SetAsString(start);
            dm->cdsBody1->FieldByName("MH004")->SetAsString(start);
            dm->cdsBody1->Post();
        }
    }
    // The save of a new document as the header/body screen runs it.
    bool Save() {
        // The head is posted and then reopened, so that SyncBodyKeys runs against a head whose key
        // is settled and which is in edit. It replaces the placeholders in the rows with that key.
        // If it throws, the apply below is not reached and nothing is sent.
        if (dm->cdsMain->State() != dsBrowse) dm->cdsMain->Post();
        dm->cdsMain->Edit();
        dm->SyncBodyKeys();
        dm->cdsMain->Post();
        return dm->ApplyDataSet(dm->cdsMain);
    }
    // Returns the field's values in the body's current order, so the same call checks contents and
    // sorting. Rows 01, 02 and 05 give "01,02,05". A comma is written only once the text is
    // non-empty, so leading empty values leave no trace.
    std::string Column(const std::string& field) {
        std::string out;
        TBookmark at = dm->cdsBody1->GetBookmark();
        for (dm->cdsBody1->First(); !dm->cdsBody1->Eof(); dm->cdsBody1->Next())
            out += (out.empty() ? "" : ",") + dm->cdsBody1->FieldByName(field)->AsString();
        // The walk moves the cursor, so the row the test stood on is selected again. On an empty
        // body there is no valid bookmark to go back to.
        if (at.Valid()) dm->cdsBody1->GotoBookmark(at);
        return out;
    }

    // Members are destroyed in reverse order: the screen, and with it the module, goes before the
    // brokers, the message scope and the server environment it may still use. The scope refers to
    // messages, which therefore has to be declared before it.
    TServerEnvironment env;
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    TBrokerHarness harness;
    std::unique_ptr<TDoubleScreen> screen = std::make_unique<TDoubleScreen>();
    TdmDoubleProbe* dm = nullptr;   // owned by the screen
    std::vector<std::string> written;   // tables of the rows the server wrote, in order
};

TEST_F(DoubleServerTest, NewDocumentIsNumberedAndSavedInOneApply) {
    Connect();
    EXPECT_EQ(dm->BodyKeyFields, "MH001,MH002");
    EXPECT_EQ(dm->SeqNoField, "MH002");
    // The saved index is kept as a property name and its value in one text, the form that
    // RestoreBodyIndex reads back.
    EXPECT_EQ(dm->SavedBodyIndex, "IndexFieldNames=MH002");
    EXPECT_TRUE(dm->cdsBodyColor->Active()) << "nested in the colour data's qryBodyColor";
    EXPECT_EQ(dm->cdsBody1->FieldByName("FLAG")->DisplayLabel(), "标识");
    dm->ShowAuditFields(false);
    EXPECT_FALSE(dm->cdsBody1->FieldByName("CREATOR")->Visible());
    EXPECT_FALSE(dm->cdsMain->FieldByName("CREATOR")->Visible());
    NewYear("2030", {"20300101", "20300129", "20300226"});
    // Until the save the rows carry the placeholder in the head's key, as much of it as the field holds.
    EXPECT_EQ(Column("MH001"), "~~~~,~~~~,~~~~");
    // The numbers are given while the rows are appended, before the document has a stored key: an
    // empty body starts at 01 and each row counts on from the highest one present.
    EXPECT_EQ(Column("MH002"), "01,02,03");
    EXPECT_EQ(Column("COMPANY"), "C01,C01,C01");
    // A row that is new and not yet saved carries -1. After the save the same rows read 1 in the
    // database.
    EXPECT_EQ(Column("FLAG"), "-1,-1,-1");
    // One call for each appended row, while the counter below counts one PrepareBody for each
    // posted row.
    EXPECT_EQ(screen->firstColumn, 3);
    EXPECT_EQ(dm->prepared, 3);
    EXPECT_EQ(dm->cdsMain->State(), dsInsert) << "posting rows leaves the new head as it is";

    ASSERT_TRUE(Save());
    // The head is written before its rows, and the three rows follow within the same apply. A
    // second apply or a rows-first order would show up in this list.
    EXPECT_EQ(written, (std::vector<std::string>{"PERMG", "PERMH", "PERMH", "PERMH"}));
    // No pending changes are left, so saving again would have nothing to send.
    EXPECT_EQ(dm->cdsMain->ChangeCount(), 0);
    EXPECT_EQ(env.Query("SELECT MH001, MH002, MH003, FLAG FROM PERMH ORDER BY MH002"),
              "2030|01|20300101|1.0\n2030|02|20300129|1.0\n2030|03|20300226|1.0");
    // The walk in FLAG order left the body as it was.
    EXPECT_EQ(dm->cdsBody1->IndexFieldNames(), "MH002");
    // The key walk must leave the body's handlers bound. Without AfterPost, later body posts would
    // no longer put the head into edit.
    EXPECT_TRUE(dm->cdsBody1->AfterPost);
    EXPECT_TRUE(dm->dsBody1->OnDataChange);
    EXPECT_GT(screen->afterHeadPost, 0);
}

TEST_F(DoubleServerTest, NewRowTakesKeysNumberMappedValuesThenCarriedOnes) {
    // The numbers leave a gap on purpose: the next one is 06, the highest plus one, and neither 03
    // nor the row count plus one.
    StoreYear("2031", {{"01", "20310131"}, {"02", "20310228"}, {"05", "20310531"}});
    Connect();
    screen->state = 1;
    // The map reads from the head's field on the left to the body's field on the right. UDF01 is
    // also in the copy list below, so the two sources compete for it and the order in which they
    // run becomes visible.
    dm->HeadBodyFieldMap = "MG003->UDF01";
    screen->copyFields = "UDF01, UDF02";
    // Values are carried from the last row, so it is this row that gets "old" and "carried".
    dm->cdsBody1->Last();
    dm->cdsBody1->Edit();
    dm->cdsBody1->FieldByName("UDF01")->SetAsString("old");
    dm->cdsBody1->FieldByName("UDF02")->SetAsString("carried");
    dm->cdsBody1->Post();
    // Posting the body row has put the head into edit. The loop depends on it, both to write MG003
    // and to have its new rows accepted.
    ASSERT_EQ(dm->cdsMain->State(), dsEdit);
    // The map comes first: what it gives is kept, what it leaves empty is carried from the last row.
    struct Case {
        const char* head;
        const char* udf01;
    } cases[] = {{"mapped", "mapped"}, {"", "old"}};
    for (const Case& c : cases) {
        dm->cdsMain->FieldByName("MG003")->SetAsString(c.head);
        dm->cdsBody1->Append();
        EXPECT_EQ(dm->cdsBody1->FieldByName("MH001")->AsString(), "2031");
        EXPECT_EQ(dm->cdsBody1->FieldByName("MH002")->AsString(), "06");
        EXPECT_EQ(dm->cdsBody1->FieldByName("UDF01")->AsString(), c.udf01) << c.head;
        EXPECT_EQ(dm->cdsBody1->FieldByName("UDF02")->AsString(), "carried");
        // A numeric user field starts at 0 and not at null.
        EXPECT_EQ(dm->cdsBody1->FieldByName("UDF51")->AsString(), "0");
        EXPECT_EQ(screen->formulaRequest, "Z01D/ALL");
        // Dropping the row keeps 05 as the last one, so the second case also expects 06 and
        // carries from the same row.
        dm->cdsBody1->Cancel();
    }
    dm->HeadBodyFieldMap = "MG003->NOSUCH";
    // A map that names an unknown body field makes the append fail instead of being skipped. The
    // half-made row is cancelled, which leaves the body browsing.
    EXPECT_THROW(dm->cdsBody1->Append(), EDatabaseError);
    EXPECT_EQ(dm->cdsBody1->State(), dsBrowse);
}

// The older build's new body row takes neither the layout's combo defaults nor formula values.
TEST_F(DoubleServerTest, NewRowDefaultsOnBothBuilds) {
    StoreYear("2031", {{"01", "20310131"}});
    Connect();
    // The layout's defaults are looked up by the grid's name and the field's ID, so the grid must
    // be called gdBody1 like the element in the layout text. The screen owns the grid and frees
    // it.
    auto* grid = new TBodyGridProbe(screen.get());
    grid->SetName("gdBody1");
    grid->DataSource = dm->dsBody1;
    screen->grid = grid;
    screen->layout = TMT_Doc::CreateFromText(
        "<MT_User><gdBody1><Field ID=\"UDF01\"><ControlType>Combo</ControlType><DefaultText>甲</DefaultText></Field>"
        "</gdBody1></MT_User>");
    screen->state = 1;
    // Puts the head into edit by hand, since no body post comes first here and a browsing head
    // would drop the appended rows.
    dm->cdsMain->Edit();
    struct Case { const char* build; TBuildFeatures features; std::string udf01, formulaRequest; };
    const Case cases[] = {{"current", CurrentBuildFeatures(), "甲", "Z01D/ALL"}, {"older", OlderBuildFeatures(), "", ""}};
    for (const Case& c : cases) {
        TBuildFeaturesScope buildScope(c.features);
        // Otherwise the request recorded for the current build would still stand when the older
        // build is checked and hide that none was made.
        screen->formulaRequest.clear();
        dm->cdsBody1->Append();
        // The numbering does not depend on the build; only the combo default and the formula
        // request do.
        EXPECT_EQ(dm->cdsBody1->FieldByName("MH002")->AsString(), "02") << c.build;
        EXPECT_EQ(dm->cdsBody1->FieldByName("UDF01")->AsString(), c.udf01) << c.build;
        EXPECT_EQ(screen->formulaRequest, c.formulaRequest) << c.build;
        dm->cdsBody1->Cancel();
    }
}

// The older module binds no AfterPost to the head and opens no body colour data.
TEST_F(DoubleServerTest, HeadPostHookAndBodyColoursOnBothBuilds) {
    StoreYear("2031", {{"01", "20310131"}});
    struct Case { const char* build; TBuildFeatures features; bool bound; };
    const Case cases[] = {{"current", CurrentBuildFeatures(), true}, {"older", OlderBuildFeatures(), false}};
    for (const Case& c : cases) {
        TBuildFeaturesScope buildScope(c.features);   // the table is chosen before any module exists
        // Each case needs a screen and module of its own, because the fixture's module was already
        // made in SetUp. Being declared after the scope, the owner is destroyed while the case's
        // features are still in force.
        auto owner = std::make_unique<TDoubleScreen>();
        auto* module = CreateDataModule<TdmDoubleProbe>(owner.get());
        module->Brokers = harness.brokers;
        ASSERT_TRUE(module->ConnectServer()) << c.build;
        EXPECT_EQ(module->cdsBodyColor->Active(), c.bound) << c.build;
        owner->state = 1;
        module->cdsMain->Edit();
        module->cdsMain->FieldByName("MG003")->SetAsString("posted");
        module->cdsMain->Post();
        // Both builds post the same head change. Only the module with AfterPost bound passes it on
        // to the screen.
        EXPECT_EQ(owner->afterHeadPost, c.bound ? 1 : 0) << c.build;
        EXPECT_EQ(static_cast<bool>(module->cdsMain->AfterPost), c.bound) << c.build;
        module->cdsMain->Cancel();
    }
}

TEST_F(DoubleServerTest, BodyPostsAndDeletesPutTheHeadIntoEdit) {
    StoreYear("2031", {{"01", "20310131"}, {"02", "20310228"}, {"03", "20310331"}});
    Connect();
    screen->state = 1;
    ASSERT_EQ(dm->cdsMain->State(), dsBrowse);
    // Under a browsing head a new row is dropped.
    dm->cdsBody1->Append();
    // The append raises no error: the row is simply gone afterwards, and the count below is still
    // the three stored rows.
    EXPECT_EQ(dm->cdsBody1->State(), dsBrowse);
    EXPECT_EQ(dm->cdsBody1->RecordCount(), 3);
    EXPECT_EQ(dm->cdsMain->State(), dsBrowse);

    dm->cdsBody1->Edit();
    // Changing a stored row stamps it with -2, and the stamp is already there before the post. The
    // post then puts the head into edit and stamps it the same way, which gets the head row into
    // the apply.
    dm->cdsBody1->FieldByName("MH004")->SetAsString("20310130");
    EXPECT_EQ(dm->cdsBody1->FieldByName("FLAG")->AsString(), "-2") << "the body row's own stamp";
    dm->cdsBody1->Post();
    EXPECT_EQ(dm->cdsMain->State(), dsEdit);
    EXPECT_EQ(dm->cdsMain->FieldByName("FLAG")->AsString(), "-2") << "the head is stamped with it";
    // With the head editing, a new row goes in and is numbered.
    dm->cdsBody1->Append();
    EXPECT_EQ(dm->cdsBody1->State(), dsInsert);
    EXPECT_EQ(dm->cdsBody1->FieldByName("MH002")->AsString(), "04");
    dm->cdsBody1->Cancel();
    // Back to a browsing head, so that the edit state checked after the delete can only come from
    // the delete.
    dm->cdsMain->Cancel();

    dm->cdsBody1->First();
    dm->cdsBody1->Delete();
    EXPECT_EQ(dm->cdsMain->State(), dsEdit);
    dm->cdsMain->Cancel();

    // With tracking off a body post leaves the head alone, even though the row itself has changed.
    dm->TrackBodyChanges = false;
    dm->cdsBody1->Edit();
    dm->cdsBody1->FieldByName("MH004")->SetAsString("20310227");
    dm->cdsBody1->Post();
    EXPECT_EQ(dm->cdsMain->State(), dsBrowse);
}

// The order inside a body post is the required check, PrepareBody, then the module's validation. A
// failing required check therefore leaves prepared at 0, while a refusal by the module comes after
// PrepareBody and leaves it at 1.
TEST_F(DoubleServerTest, BodyPostRefusedByTheScreenOrTheModuleStaysInEdit) {
    StoreYear("2031", {{"01", "20310131"}});
    Connect();
    screen->state = 1;
    struct Case {
        const char* name;
        bool requiredOk, refuse;
        int prepared;   // PrepareBody runs after the required check
    } cases[] = {{"required check", false, false, 0}, {"module's validation", true, true, 1}};
    for (const Case& c : cases) {
        screen->requiredOk = c.requiredOk;
        dm->refuseBody = c.refuse;
        dm->prepared = 0;
        dm->cdsBody1->Edit();
        dm->cdsBody1->FieldByName("MH004")->SetAsString("20310130");
        // EAbort is the exception that stops an operation without a message. The row stays in
        // edit, so what the user typed is not lost.
        EXPECT_THROW(dm->cdsBody1->Post(), EAbort) << c.name;
        EXPECT_EQ(dm->cdsBody1->State(), dsEdit) << c.name;
        EXPECT_EQ(dm->prepared, c.prepared) << c.name;
        dm->cdsBody1->Cancel();
    }
    EXPECT_TRUE(messages.Shown().empty()) << "refusals are silent";
}

TEST_F(DoubleServerTest, RowThatCannotTakeTheHeadsKeysFailsTheSaveAndNothingIsSent) {
    Connect();
    // The middle row starts in 2031, so it alone cannot take the key 2032. The rows around it show
    // that the walk goes on past a refusal.
    NewYear("2032", {"20320101", "20310105", "20320226"});
    // The rule is bound to the field for this test only. It lets the placeholder through, so it
    // bites when SyncBodyKeys writes the real year.
    dm->cdsBody1->FieldByName("MH001")->OnValidate = TFieldNotifyEvent(dm, &TdmDoubleProbe::MH001Validate);
    dm->cdsMain->Post();
    dm->cdsMain->Edit();
    try {
        // Called directly and not through Save, so that the error can be examined and the apply
        // tried on its own afterwards. The message has to name the first refused row, 02, and
        // carry the validation's own reason.
        dm->SyncBodyKeys();
        FAIL() << "the save must be refused";
    } catch (const EDatabaseError& e) {
        std::string text = e.what();
        EXPECT_NE(text.find("第一笔：02"), std::string::npos) << text;
        EXPECT_NE(text.find("period start 20310105 is not in year 2032"), std::string::npos) << text;
    }
    // The other rows took the keys; the refused one was cancelled and keeps its placeholder.
    EXPECT_EQ(Column("MH001"), "2032,~~~~,2032");
    EXPECT_EQ(dm->cdsBody1->State(), dsBrowse);
    EXPECT_EQ(dm->cdsBody1->IndexFieldNames(), "MH002");
    // Nor does an apply send it when the save goes on regardless.
    try {
        dm->ApplyDataSet(dm->cdsMain);
        FAIL() << "the apply must be refused";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("单身第02笔"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(written.empty());
    // Two counts joined as texts, so "00" means that neither table received a row.
    EXPECT_EQ(env.Query("SELECT COUNT(*) FROM PERMG") + env.Query("SELECT COUNT(*) FROM PERMH"), "00");
    EXPECT_GT(dm->cdsMain->ChangeCount(), 0) << "the document stays for the user to mend";
}

TEST_F(DoubleServerTest, NumberingMarksAreNeverSavedAsKeys) {
    Connect();
    // The screen shows the numbering's mark in the automatic key when no number could be had.
    for (const char* mark : {"unKnow", "unknown"}) {
        written.clear();
        NewYear("2033", {"20330101", "20330129"});
        // MG001 holds four characters, so the marks are cut to "unKn" and "unkn". Recognising only
        // the full words would let these through as ordinary keys.
        dm->cdsMain->FieldByName("MG001")->SetAsString(mark);
        std::string stored = dm->cdsMain->FieldByName("MG001")->AsString();
        EXPECT_EQ(stored.size(), 4u) << mark;
        // The mark counts as an unset key, so the save stops before anything is sent and the rows
        // keep their placeholders.
        EXPECT_THROW(Save(), EDatabaseError) << mark;
        EXPECT_EQ(Column("MH001"), "~~~~,~~~~") << mark;
        // Even without the key walk the apply refuses the head's key.
        try {
            dm->ApplyDataSet(dm->cdsMain);
            ADD_FAILURE() << mark;
        } catch (const EDatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("(" + stored + ")"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(written.empty()) << mark;
        // A row added under the head while it holds the mark cannot take it.
        dm->cdsMain->Edit();
        EXPECT_THROW(dm->cdsBody1->Append(), EDatabaseError) << mark;
        EXPECT_EQ(dm->cdsBody1->RecordCount(), 2) << mark;
        dm->cdsMain->Cancel();
        // Cancel ends only the open edit. CancelUpdates also discards the posted but unsent
        // document, so the next mark starts without the previous one's rows.
        dm->cdsMain->CancelUpdates();
    }
    EXPECT_EQ(env.Query("SELECT COUNT(*) FROM PERMG"), "0");
}

TEST_F(DoubleServerTest, SequenceNumberPastTheFieldsWidthIsRefused) {
    // 99 is the last number two characters can hold. The next would be 100, and cutting it to the
    // width would give a number that is wrong or already taken, so the append is refused and the
    // message names 99.
    StoreYear("2034", {{"98", "20340131"}, {"99", "20340228"}});
    StoreYear("2035", {{"01", "20350131"}});
    Connect();
    screen->state = 1;
    dm->cdsMain->Edit();
    try {
        dm->cdsBody1->Append();
        FAIL() << "no number after 99 fits MH002";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("(99)"), std::string::npos) << e.what();
    }
    EXPECT_EQ(dm->cdsBody1->State(), dsBrowse);
    EXPECT_EQ(Column("MH002"), "98,99");
    // The numbering follows the head: the next year counts its own rows.
    dm->cdsMain->Cancel();
    dm->cdsMain->Next();
    dm->cdsMain->Edit();
    dm->cdsBody1->Append();
    // Only the rows nested under the current head are counted, so 2035 with its single row 01
    // continues at 02, whatever 2034 holds.
    EXPECT_EQ(dm->cdsBody1->FieldByName("MH002")->AsString(), "02");
    EXPECT_EQ(dm->cdsBody1->FieldByName("MH001")->AsString(), "2035");
    dm->cdsBody1->Cancel();
}

TEST_F(DoubleServerTest, TitleClicksCycleTheBodyAndItsIndexComesBack) {
    // The end dates run against the sequence numbers: by date the order is 02 (January), 03
    // (February), 01 (March). No sorted order can thus be mistaken for the MH002 order.
    StoreYear("2035", {{"01", "20350302"}, {"02", "20350101"}, {"03", "20350201"}});
    Connect();
    dm->BodyIndexFields = "MH002";
    struct Step {
        const char* field;
        const char* order;   // MH002 in body order
        bool ascending;
    } steps[] = {{"MH004", "02,03,01", true}, {"MH004", "01,03,02", false}, {"MH004", "02,03,01", true},
                 {"MH004", "01,03,02", false}, {"", "01,02,03", true}};
    for (const Step& s : steps) {
        // Repeated clicks on one field alternate between ascending and descending; there is no
        // third, unsorted step. An empty field name ends the sort and returns to BodyIndexFields,
        // which gives 01,02,03 and counts as ascending.
        dm->SortBodyByField(s.field);
        EXPECT_EQ(Column("MH002"), s.order) << s.field;
        EXPECT_EQ(dm->IsAscendingOrder(dm->cdsBody1), s.ascending) << s.field;
    }
    EXPECT_FALSE(dm->BodySortField);
    EXPECT_THROW(dm->SortBodyByField("NOSUCH"), EDatabaseError);
    // Not while editing, nor when the screen allows no title sort.
    screen->state = 1;
    dm->SortBodyByField("MH004");
    EXPECT_EQ(Column("MH002"), "01,02,03");
    screen->state = 0;
    screen->titleSort = false;
    dm->SortBodyByField("MH004");
    EXPECT_EQ(Column("MH002"), "01,02,03");
    screen->titleSort = true;

    // The add and modify commands put the body back in the order it was created with.
    dm->cdsBody1->IndexDefs().Add("ByEnd", "MH004", 0);
    struct Restore {
        const char* saved;
        const char* order;
    } restores[] = {{"IndexFieldNames=MH002", "01,02,03"}, {"IndexName=ByEnd", "02,03,01"}, {"", "01,02,03"}};
    for (const Restore& r : restores) {
        // Two sorts leave the body in descending order, 01,03,02, which differs from each order
        // expected after the restore.
        dm->SortBodyByField("MH004");
        dm->SortBodyByField("MH004");
        ASSERT_TRUE(dm->BodySortField);
        dm->SavedBodyIndex = r.saved;
        // The saved text chooses the property to set. "IndexName=ByEnd" orders by end date,
        // 02,03,01, while an empty text falls back to the body's key field that follows the
        // head's, MH002.
        EXPECT_TRUE(dm->RestoreBodyIndex());
        EXPECT_EQ(Column("MH002"), r.order) << r.saved;
        EXPECT_FALSE(dm->BodySortField) << r.saved;
    }
    EXPECT_EQ(dm->cdsBody1->IndexFieldNames(), "MH002") << "the body key after the head's";
}

TEST_F(DoubleServerTest, CountersGoToTheStatusBar) {
    StoreYear("2036", {{"01", "20360131"}, {"02", "20360229"}});
    StoreYear("2037", {{"01", "20370131"}, {"02", "20370228"}, {"03", "20370331"}});
    // Only the body's caption is translated. For the head's the lookup returns an empty text, and
    // the module's built-in caption appears.
    dm->LanguageLookup = [](const std::string& section, const std::string& key) {
        return section == "TdmDouble" && key == "sBodyRecCount" ? std::string("Body rows") : std::string();
    };
    Connect();
    dm->cdsMain->Next();
    EXPECT_EQ(screen->panels[2], "单头笔数");
    EXPECT_EQ(screen->panels[3], "2/2");
    // From here on the body's grid is what the user sees, so its counter takes over the panels.
    // The second of 2037's three rows shows as "2/3".
    screen->headPage = false;
    screen->bodyGrid = true;
    dm->cdsBody1->Next();
    EXPECT_EQ(screen->panels[2], "BODY ROWS") << "the body's counter passes the display mode";
    EXPECT_EQ(screen->panels[3], "2/3");
    // Moving to 2036 changes the body under the cursor: it now stands on the first of two rows.
    dm->cdsMain->Prior();
    EXPECT_EQ(screen->panels[3], "1/2") << "a head scroll off the head page shows the body counter";
    int shown = screen->keyInStatus;
    dm->cdsBody1->Next();
    EXPECT_GT(screen->keyInStatus, shown);
    screen->bodyGrid = false;
    // Emptied first, so that an empty map afterwards proves that nothing was written while neither
    // the head page nor the grid was showing.
    screen->panels.clear();
    dm->cdsBody1->Prior();
    EXPECT_TRUE(screen->panels.empty());
}

TEST_F(DoubleServerTest, BodyRowsAreCheckedAgainstTheUsersBaseDataRights) {
    StoreYear("2038", {{"01", "20380131"}, {"02", "20380229"}, {"03", "20380331"}});
    Connect();
    // Without entries for the table there is no restriction, and the three rows pass.
    EXPECT_TRUE(dm->CheckDataRights());
    // Once a field has an entry, only the listed values are allowed. Listing 02 therefore refuses
    // 01 and 03, which the message gives as the head's and the row's key joined by a hyphen.
    env.Exec("INSERT INTO QWKBL VALUES ('C01', 'U01', 'PERMH', 'MH002', '02')");
    messages.Clear();
    EXPECT_FALSE(dm->CheckDataRights());
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Shown()[0].Text, "E/200573:\r\n\r\n2038-01\r\n2038-03 ");
    EXPECT_EQ(dm->cdsBody1->FieldByName("MH002")->AsString(), "01") << "on the first refused row";
    // An entry for a field the body does not have makes the check itself fail. It is reported
    // under another number and without a list of rows.
    env.Exec("INSERT INTO QWKBL VALUES ('C01', 'U01', 'PERMH', 'NOSUCH', 'x')");
    messages.Clear();
    EXPECT_FALSE(dm->CheckDataRights());
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Shown()[0].Text, "E/200572: ");
}

// ---- without a server -------------------------------------------------------------------------

class DoubleLocalTest : public ::testing::Test {
protected:
    void SetUp() override {
        dm = CreateDataModule<TdmDouble>(screen.get());
        dm->Brokers = harness.brokers;
    }
    TBrokerHarness harness;
    std::unique_ptr<TDoubleScreen> screen = std::make_unique<TDoubleScreen>();
    TdmDouble* dm = nullptr;   // owned by the screen
};

// The highest value counts, not the last row's or the number of rows. Among "x", "3" and "~~" the
// texts count as 0, so 3 is the highest and the result is padded to the field's three characters,
// "004". Twenty nines would have room in 30 characters, but are past what the counter can hold.
TEST_F(DoubleLocalTest, NextSequenceNumberIsTheHighestPlusOnePadded) {
    TComponent owner(nullptr);
    struct Case {
        const char* name;
        std::vector<const char*> values;
        int size;
        const char* next;   // nullptr: refused
    } cases[] = {
        {"gaps", {"01", "02", "05"}, 2, "06"},
        {"empty", {}, 2, "01"},
        {"texts count as 0", {"x", "3", "~~"}, 3, "004"},
        {"the last number that fits", {"98"}, 2, "99"},
        {"past the width", {"07", "99"}, 2, nullptr},
        {"digits past any counter", {"99999999999999999999"}, 30, nullptr},
    };
    for (const Case& c : cases) {
        auto* ds = new TClientDataSet(&owner);
        ds->FieldDefs().Add("SEQ", TFieldType::ftString, c.size);
        ds->CreateDataSet();
        for (const char* v : c.values) {
            ds->Append();
            ds->FieldByName("SEQ")->SetAsString(v);
            ds->Post();
        }
        // A leftover value shows that the result is really written and not just left as it was.
        std::string no = "stale";
        if (c.next) {
            dm->NextSeqNo(ds, "SEQ", no);
            EXPECT_EQ(no, c.next) << c.name;
        } else {
            EXPECT_THROW(dm->NextSeqNo(ds, "SEQ", no), EDatabaseError) << c.name;
        }
        // A missing sequence field is no error: the number comes back empty, also right after a
        // refused call.
        dm->NextSeqNo(ds, "NOSUCH", no);
        EXPECT_EQ(no, "") << c.name;
    }
}

// A key is unset if it consists of tildes, trailing blanks aside, or if it is a numbering mark in
// upper or lower case. A mark cut to the field's width still counts, so "unkn" in 4 characters is
// one, but "unk" in 3 is taken as a real key. An empty text is not unset, and size 0 means that no
// cut is considered.
TEST_F(DoubleLocalTest, UnsetKeyTexts) {
    struct Case {
        const char* text;
        int size;
        bool unset;
    } cases[] = {
        {"~~~~", 4, true},   {"~", 20, true},      {"~~ ", 3, true},      {"a~", 2, false},
        {"unKnow", 10, true}, {"UNKNOWN", 10, true}, {"unkn", 4, true},   {"unKn", 4, true},
        {"unk", 3, false},    {"unknowns", 10, false}, {"2024", 4, false}, {"", 4, false},
        {"unknown", 0, true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsUnsetKeyText(c.text, c.size), c.unset) << c.text << "/" << c.size;
}

TEST_F(DoubleLocalTest, QueryRowLimitFallsBackToFiveHundred) {
    // Asked before the loop sets the parameter, since afterwards it is no longer missing.
    EXPECT_EQ(dm->QueryRowLimit(), DefaultQueryRowLimit) << "SYS151 missing";
    struct Case {
        const char* sys151;
        int limit;
    } cases[] = {{"500", 500}, {"200", 200}, {" 300 ", 300}, {"0", 0}, {"1000000", 1000000}, {"", 500},
                 {"abc", 500}, {"12x", 500}, {"-5", 500}, {"$20", 500}, {"1000001", 500}, {"99999999999", 500}};
    for (const Case& c : cases) {
        // The limit is read anew on each call, so a changed parameter takes effect on the same
        // module. Whole decimal numbers from 0 to 1000000 are accepted, with blanks around them.
        // "$20", which Delphi's own conversion reads as hexadecimal 32, and numbers too large for
        // an int fall back to 500.
        harness.brokers->SetSysParam("SYS151", c.sys151);
        EXPECT_EQ(dm->QueryRowLimit(), c.limit) << "'" << c.sys151 << "'";
    }
}

TEST_F(DoubleLocalTest, KeysAndNumberingSettings) {
    dm->SetKeyFields("MG001");
    dm->SetBodyKeyFields("MH001, MH002 desc");
    EXPECT_EQ(dm->SeqNoField, "MH002") << "the first word of the last entry";
    // Turning the numbering off clears the field, and new body keys do not bring it back. Turning
    // it on again takes the last entry of the keys as they are then, MH005.
    dm->SetAutoSeqNo(false);
    EXPECT_EQ(dm->SeqNoField, "");
    dm->SetBodyKeyFields("MH001,MH005");
    EXPECT_EQ(dm->SeqNoField, "") << "numbering off";
    dm->SetAutoSeqNo(true);
    EXPECT_EQ(dm->SeqNoField, "MH005");
    dm->AutoKeyField = "MG001";
    std::string fields;
    // MG001 is the first head key, so it is paired with the body's first key, MH001. MG009 is not
    // among the head's keys and comes back alone.
    dm->GetAutoKeyFields(fields);
    EXPECT_EQ(fields, "MG001,MH001");
    dm->AutoKeyField = "MG009";
    dm->GetAutoKeyFields(fields);
    EXPECT_EQ(fields, "MG009");
    TDynamicRecSumArray flags{7};
    // The array is replaced, not extended: the 7 disappears. A count of 3 gives four zeros, so
    // that index 3 is valid too. MaxSumFlags itself is already too many.
    dm->InitSumFlags(flags, 3);
    EXPECT_EQ(flags, TDynamicRecSumArray(4, 0));
    EXPECT_THROW(dm->InitSumFlags(flags, TdmDouble::MaxSumFlags), EDatabaseError);
    EXPECT_TRUE(dm->TrackBodyChanges);
    ASSERT_NE(dm->BodyClone, nullptr);
    EXPECT_EQ(dm->BodyClone->Owner(), dm);
}

// ---- exports ------------------------------------------------------------------------------------

namespace fs = std::filesystem;

// Exports of the stored years and periods into a profile folder of a temporary root.
class DoubleExportTest : public DoubleServerTest {
protected:
    void SetUp() override {
        DoubleServerTest::SetUp();
        // Process id and test name keep runs that go on side by side apart. A folder left over
        // from an aborted run with the same name is removed before use.
        root = fs::temp_directory_path() / ("qw_export_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "profile" / "c_data");   // the user's folder below it is made by the export
        screen->profile = (root / "profile").string() + "/";
    }
    void TearDown() override {
        fs::remove_all(root);
        DoubleServerTest::TearDown();
    }
    // Three body rows under two heads, which become sheet rows 2 to 4. The two numeric values sit
    // in different rows, so a value written to the wrong row shows up.
    void StoreTwoYears() {
        StoreYear("2031", {{"01", "20310131"}, {"02", "20310228"}});
        StoreYear("2032", {{"01", "20320131"}});
        env.Exec("UPDATE PERMH SET UDF51 = 1234.5 WHERE MH001 = '2031' AND MH002 = '02'");
        env.Exec("UPDATE PERMH SET UDF52 = 12.5 WHERE MH001 = '2031' AND MH002 = '01'");
    }
    // Every file below the temporary root, as paths relative to it.
    std::vector<std::string> Files() const {
        // Folders are left out, so an export that made the user's folder but no file still counts
        // as nothing. The order is whatever the file system gives, so tests use it only when a
        // single file is expected.
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (!e.is_directory()) files.push_back(fs::relative(e.path(), root).string());
        return files;
    }
    // The column letter whose title row holds text.
    static std::string ColumnOf(const TReadBook& book, const std::string& title) {
        // Splits the cell name after its first character, so only columns A to Z are found: "B1"
        // matches, "AB1" does not. A title that is not found gives "?".
        for (const auto& [name, cell] : book.Cells)
            if (name.size() >= 2 && name.substr(1) == "1" && cell.Value == title) return name.substr(0, 1);
        return "?";
    }
    fs::path root;
};

TEST_F(DoubleExportTest, YearsAndPeriodsReadBackWithTitlesCellsAndFormats) {
    StoreTwoYears();
    Connect();
    // The export has to walk through both heads, so starting on the last one makes it visible
    // whether the position is restored.
    dm->cdsMain->Last();
    dm->cdsBody1->FieldByName("UDF52")->SetEditMask(PercentEditMask);
    // Ties MH003 to the combo box whose items raise an error, so this column fails in each row
    // while the others can be written.
    dm->cdsBody1->ControlType()->Add("MH003;CustomEdit;cboBroken");
    // The answer has to be waiting before the export runs, because the question is asked within
    // the call.
    messages.Answer(mbNo);   // "open the document?"
    ASSERT_TRUE(dm->ExportBodyToExcel(dm->cdsMain, dm->cdsBody1, true, nullptr));
    EXPECT_EQ(dm->cdsMain->FieldByName("MG001")->AsString(), "2032") << "the head's position comes back";
    EXPECT_FALSE(dm->OLEExcel1->Connected) << "No closes the program";

    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind("profile/c_data/U01/PERI07_", 0), 0u) << files[0];
    EXPECT_EQ(ExtractFileExt(files[0]), ".xlsx");
    EXPECT_NE(messages.Last().Text.find((root / files[0]).string()), std::string::npos) << "the question names the file";
    EXPECT_EQ(messages.Last().Buttons, mbYesNo);
    // Opened with the head's rows, its maximum then the body rows of all heads (display mode 2 upper-cases ASCII).
    EXPECT_EQ(screen->progress, (std::vector<std::string>{"show 查询结果转 EXCEL 文件进度 0..2",
                                                          "show 查询结果转 EXCEL 文件进度 0..3", "close"}));
    // Two rows of 2031 and one of 2032; the heads themselves take no step.
    EXPECT_EQ(screen->steps, 3) << "one step per body row";

    const TReadBook book = ReadXlsx(root / files[0]);
    ASSERT_TRUE(book.Ok) << book.Output;
    EXPECT_EQ(book.Sheets, std::vector<std::string>{"PERI07"});
    // The head's key first, then the body's visible fields in field order.
    EXPECT_EQ(book.At("A1").Value, dm->cdsMain->FieldByName("MG001")->DisplayLabel());
    std::vector<TField*> visible;
    // Columns follow the order of the fields, and hidden ones get none. Column A belongs to the
    // head's key, so the first visible body field lands in B.
    for (int i = 0; i < dm->cdsBody1->FieldCount(); ++i)
        if (dm->cdsBody1->Fields()[i]->Visible()) visible.push_back(dm->cdsBody1->Fields()[i]);
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(book.At("B1").Value, visible.front()->DisplayLabel());
    // Columns are found by their titles, so the checks below do not depend on how many fields are
    // visible.
    const std::string period = ColumnOf(book, dm->cdsBody1->FieldByName("MH002")->DisplayLabel());
    const std::string end = ColumnOf(book, dm->cdsBody1->FieldByName("MH004")->DisplayLabel());
    const std::string amount = ColumnOf(book, dm->cdsBody1->FieldByName("UDF51")->DisplayLabel());
    const std::string percent = ColumnOf(book, dm->cdsBody1->FieldByName("UDF52")->DisplayLabel());
    const std::string start = ColumnOf(book, dm->cdsBody1->FieldByName("MH003")->DisplayLabel());
    // Sheet row 2 holds 2031's period 01, so the head and body are put on that row to compare its
    // display text with the cell.
    dm->cdsMain->First();
    const std::string percentText = dm->cdsBody1->Locate("MH002", "01") ? dm->cdsBody1->FieldByName("UDF52")->DisplayText() : "?";
    EXPECT_EQ(percentText, "12.5");
    struct Case {
        std::string cell, kind, value, format;
    } cases[] = {
        {percent + "2", "s", percentText, "@"},   // the mask's text, no number
        {start + "2", "s", "Error!", "General"}, {start + "4", "s", "Error!", "General"},   // marked, the export went on
        {"A2", "s", "2031", "@"},           {"A4", "s", "2032", "@"},
        {period + "2", "s", "01", "@"},     {period + "3", "s", "02", "@"},     {period + "4", "s", "01", "@"},
        {end + "3", "s", "20310228", "@"},  // texts stay texts: no leading zero or digit run is lost
        {amount + "3", "n", "1234.5", "#,##0.0000000_ "},   // no digit setting: 7 decimals
        {amount + "2", "n", "0", "#,##0.0000000_ "},
    };
    for (const Case& c : cases) {
        // Kind "s" is a text cell and "n" a number. The format "@" marks a cell as text, which
        // stops a spreadsheet from turning "01" into 1.
        EXPECT_EQ(book.At(c.cell).Kind, c.kind) << c.cell;
        EXPECT_EQ(book.At(c.cell).Value, c.value) << c.cell;
        EXPECT_EQ(book.At(c.cell).NumberFormat, c.format) << c.cell;
    }
    // Opaque red in alpha-red-green-blue order marks a cell whose value could not be produced.
    EXPECT_EQ(book.At(start + "2").Color, "FFFF0000");
    EXPECT_EQ(book.At("A5").Value, "") << "one row per body row";
}

TEST_F(DoubleExportTest, HeadYearsAndTheUnformattedFileReadBack) {
    StoreTwoYears();
    Connect();
    messages.Answer(mbNo);
    ASSERT_TRUE(dm->ExportToExcel(dm->cdsMain, nullptr, true));
    std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1u);
    TReadBook book = ReadXlsx(root / files[0]);
    ASSERT_TRUE(book.Ok) << book.Output;
    EXPECT_EQ(book.At("A1").Value, dm->cdsMain->FieldByName("MG001")->DisplayLabel()) << "the first visible field";
    const std::string year = ColumnOf(book, dm->cdsMain->FieldByName("MG001")->DisplayLabel());
    EXPECT_EQ(book.At(year + "2").Value, "2031");
    EXPECT_EQ(book.At(year + "3").Value, "2032");
    EXPECT_EQ(book.At(year + "4").Value, "") << "one row per year";
    // Each part of the test expects exactly one file, so the previous export has to go first.
    fs::remove(root / files[0]);

    messages.Answer(mbNo);
    ASSERT_TRUE(dm->ExportBodyToXLS(dm->cdsMain, dm->cdsBody1, false, nullptr));
    files = Files();
    ASSERT_EQ(files.size(), 1u);
    book = ReadXlsx(root / files[0]);
    ASSERT_TRUE(book.Ok) << book.Output;
    const std::string amount = ColumnOf(book, dm->cdsBody1->FieldByName("UDF51")->DisplayLabel());
    EXPECT_EQ(book.At("A2").Value, "2031");
    // Exported without formats, the amount is still written as a number and can be calculated
    // with.
    EXPECT_EQ(book.At(amount + "3").Kind, "n");
    EXPECT_EQ(book.At(amount + "3").Value, "1234.5");
    EXPECT_EQ(book.At("A4").Value, "2032");
    EXPECT_EQ(messages.Last().Text.find("转出文档: \r"), 0u);
    fs::remove(root / files[0]);

    // As text: numbers go as their display texts.
    env.Exec("UPDATE PERMG SET UDF51 = 7.25 WHERE MG001 = '2031'");
    // The value was changed behind the open dataset, so it has to be read again. Reopening also
    // runs the AfterOpen handler that nests the body.
    dm->cdsMain->Close();
    dm->cdsMain->Open();
    messages.Answer(mbNo);
    ASSERT_TRUE(dm->ExportToExcelAsText(dm->cdsMain, nullptr));
    files = Files();
    ASSERT_EQ(files.size(), 1u);
    book = ReadXlsx(root / files[0]);
    ASSERT_TRUE(book.Ok) << book.Output;
    const std::string udf = ColumnOf(book, dm->cdsMain->FieldByName("UDF51")->DisplayLabel());
    // Sheet row 2 is the year 2031, so the head must stand there for its display text to be
    // comparable.
    dm->cdsMain->First();
    EXPECT_EQ(book.At(udf + "2").Kind, "s");
    EXPECT_EQ(book.At(udf + "2").Value, dm->cdsMain->FieldByName("UDF51")->DisplayText());
    EXPECT_EQ(book.At(udf + "2").NumberFormat, "@");
}

TEST_F(DoubleExportTest, NamesFromUserAndProgramCodesStayInTheExportFolder) {
    StoreTwoYears();
    Connect();
    // Changed after the connection is made, so the server still sees the ordinary user and only
    // the folder name is affected.
    harness.brokers->UserID = "../../outside";
    // The sheet is named after the program code too, and a sheet name takes no "/".
    struct Case {
        const char* program;
        bool automation;
    } cases[] = {{"PE..RI07", true}, {"PE/../../RI07", false}};
    for (const Case& c : cases) {
        screen->program = c.program;
        messages.Answer(mbNo);
        ASSERT_TRUE(c.automation ? dm->ExportToExcel(dm->cdsMain, nullptr, true) : dm->ExportToXLS(dm->cdsMain, nullptr));
        const std::vector<std::string> files = Files();
        ASSERT_EQ(files.size(), 1u) << c.program;
        const fs::path file = root / files[0];
        // The user code becomes a single folder name below c_data, with its slashes and dots no
        // longer acting as a path. The program code is treated likewise: both variants yield a
        // file name that begins with "PE_" and holds no "..".
        EXPECT_EQ(file.parent_path(), root / "profile" / "c_data" / SanitizeFileNameComponent("../../outside"));
        EXPECT_EQ(file.filename().string().find(".."), std::string::npos) << file;
        EXPECT_EQ(file.filename().string().rfind("PE_", 0), 0u) << file;
        fs::remove(file);
    }
}

TEST_F(DoubleExportTest, ALinkInPlaceOfTheExportFolderIsNotFollowed) {
    StoreTwoYears();
    Connect();
    fs::create_directories(root / "elsewhere");
    // The link stands exactly where the export would make the user's folder. Following it would
    // put the file into "elsewhere".
    fs::create_directory_symlink(root / "elsewhere", root / "profile" / "c_data" / "U01");
    for (bool automation : {true, false}) {
        messages.Clear();
        // The result is true although no file was made, so callers learn of the folder problem
        // from the message and not from the return value.
        EXPECT_TRUE(automation ? dm->ExportToExcel(dm->cdsMain, nullptr, true) : dm->ExportToXLS(dm->cdsMain, nullptr));
        ASSERT_EQ(messages.Shown().size(), 1u);
        EXPECT_NE(messages.Last().Text.find("创建目录"), std::string::npos) << messages.Last().Text;
        EXPECT_TRUE(fs::is_empty(root / "elsewhere")) << automation;
    }
}

TEST_F(DoubleExportTest, AFailedExportLeavesNoFileAndSaysSo) {
    StoreTwoYears();
    Connect();
    struct Case {
        const char* what;
        std::function<bool()> run;
    } cases[] = {
        {"automation", [&] { return dm->ExportBodyToExcel(dm->cdsMain, dm->cdsBody1, true, nullptr); }},
        {"file filter", [&] { return dm->ExportBodyToXLS(dm->cdsMain, dm->cdsBody1, false, nullptr); }},
    };
    for (const Case& c : cases) {
        messages.Clear();
        // The step counter goes on across exports, so without the reset the second case would run
        // past step 2 and not fail.
        screen->steps = 0;
        // The first body row is done when the error comes, so there is already a partial export to
        // clean up.
        screen->failAtStep = 2;
        screen->progress.clear();
        EXPECT_FALSE(c.run()) << c.what;
        EXPECT_TRUE(Files().empty()) << c.what << ": no partial file";
        // The only message is the failure itself; the question whether to open the document must
        // not follow.
        ASSERT_EQ(messages.Shown().size(), 1u) << c.what;
        EXPECT_NE(messages.Last().Text.find("the network went away"), std::string::npos) << messages.Last().Text;
        EXPECT_EQ(screen->progress.back(), "close") << c.what;
    }
    // The automation is disconnected after a failure too, so no spreadsheet program is left
    // running.
    EXPECT_FALSE(dm->OLEExcel1->Connected);
}

// The body exports exist only in the current build.
TEST_F(DoubleExportTest, BodyExportsOnBothBuilds) {
    StoreTwoYears();
    Connect();
    struct Case { const char* build; TBuildFeatures features; bool made; };
    const Case cases[] = {{"current", CurrentBuildFeatures(), true}, {"older", OlderBuildFeatures(), false}};
    for (const Case& c : cases) {
        TBuildFeaturesScope buildScope(c.features);
        for (bool automation : {true, false}) {
            messages.Clear();
            if (c.made) messages.Answer(mbNo);
            // On the older build both body exports return false at once, with neither a message
            // nor a file.
            EXPECT_EQ(automation ? dm->ExportBodyToExcel(dm->cdsMain, dm->cdsBody1, true, nullptr)
                                 : dm->ExportBodyToXLS(dm->cdsMain, dm->cdsBody1, false, nullptr),
                      c.made)
                << c.build << " " << automation;
            EXPECT_EQ(Files().size(), c.made ? 1u : 0u) << c.build << " " << automation;
            EXPECT_EQ(messages.Shown().size(), c.made ? 1u : 0u) << c.build << " " << automation;
            for (const std::string& f : Files()) fs::remove(root / f);
        }
    }
}

TEST_F(DoubleExportTest, AnEmptyResultExportsNothing) {
    Connect();
    ASSERT_TRUE(dm->cdsMain->IsEmpty());
    // Having nothing to export counts as success: the result is true, yet there is no question and
    // no file.
    EXPECT_TRUE(dm->ExportToExcel(dm->cdsMain, nullptr, true));
    EXPECT_TRUE(dm->ExportBodyToExcel(dm->cdsMain, dm->cdsBody1, true, nullptr));
    EXPECT_TRUE(dm->ExportToXLS(dm->cdsMain, nullptr));
    EXPECT_TRUE(messages.Shown().empty());
    EXPECT_TRUE(Files().empty());
}

}  // namespace

namespace {

// The header/body exports stop at the sheet's rows: 65535 data rows below the titles, pinned here with a
// sheet of one data row (the limit falls inside the first year's periods) so that the run stays short.
TEST_F(DoubleExportTest, BodyExportsStopAtTheSheetsRowsAndSaySo) {
    StoreTwoYears();
    Connect();
    EXPECT_EQ(dm->ExportSheetRows, 65536) << "the label row and 65535 data rows";
    // The limit includes the label row, so 2 leaves room for one data row.
    dm->ExportSheetRows = 2;
    for (bool automation : {true, false}) {
        messages.Clear();
        // Answers are used in the order they are given: OK for the notice about the cut rows, then
        // No for the question about opening the file.
        messages.Answer(mbOK);
        messages.Answer(mbNo);
        ASSERT_TRUE(automation ? dm->ExportBodyToExcel(dm->cdsMain, dm->cdsBody1, true, nullptr)
                               : dm->ExportBodyToXLS(dm->cdsMain, dm->cdsBody1, false, nullptr));
        ASSERT_GE(messages.Shown().size(), 1u);
        // Counted over both heads: three rows in total, of which the first one is written.
        EXPECT_EQ(messages.Shown()[0].Text, "记录数超出1条(共：3条),系统将只输出前1条记录！") << automation;
        std::vector<std::string> files = Files();
        ASSERT_EQ(files.size(), 1u);
        TReadBook book = ReadXlsx(root / files[0]);
        ASSERT_TRUE(book.Ok) << book.Output;
        EXPECT_EQ(book.At("A2").Value, "2031") << automation;
        EXPECT_EQ(book.At("A3").Value, "") << "no row past the sheet's " << automation;
        fs::remove(root / files[0]);
    }
}

}  // namespace
