// Tests of the single-table data module: automatic keys, key values and key conditions, kept and
// default values and the order of a new record's defaults, the title-click sort cycle, the
// multi-select column, display texts, formula values; against the server: fetching all rows, the
// detail's base-data rights, kept values and colours after a save.
#include "datamodules/SingleCD.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/BuildVariant.h"
#include "core/MT_Doc.h"
#include "platform/classes/FormResources.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/DateUtils.h"
#include "tests/datamodules/support/DataModuleTestSupport.h"

// The grid library's combo box as the layout document meets it: published place, visibility and binding.
class TwwDBComboBox : public TComponent {
public:
    explicit TwwDBComboBox(TComponent* owner) : TComponent(owner) {}
    std::string ClassName() const override { return "TwwDBComboBox"; }
    bool Visible = true;
    int Left = 10;
    TDataSource* DataSource = nullptr;
    std::string DataField;
};
// The four members are registered under their own names, which is how code that knows only a
// component and a property name reaches them; a renamed member needs its string kept.
QW_REGISTER_CLASS(TwwDBComboBox, TComponent) {
    c.Property("Visible", &TwwDBComboBox::Visible);
    c.Property("Left", &TwwDBComboBox::Left);
    c.Property("DataSource", &TwwDBComboBox::DataSource);
    c.Property("DataField", &TwwDBComboBox::DataField);
}

// A single-table module on the server's head provider, with a detail data set nested by the test.
class TdmSingleProbe : public TdmSingle {
public:
    explicit TdmSingleProbe(TComponent* owner) : TdmSingle(owner) {}
    std::string ClassName() const override { return "TdmSingleProbe"; }
    bool OpenDataSets() override {
        // The base class opens the head first, because qryBody can be looked up only on an open
        // head. If opening fails the detail stays unattached and the false result goes back to the
        // caller unchanged.
        bool open = TdmSingle::OpenDataSets();
        if (open) cdsDetail->SetDataSetField(dynamic_cast<TDataSetField*>(cdsMain->FieldByName("qryBody")));
        return open;
    }
    // Not created in this class: the name matches the cdsDetail object in the form text below and
    // the field registered for it, so all three have to stay equal.
    TwwClientDataSet* cdsDetail = nullptr;
};
QW_REGISTER_CLASS(TdmSingleProbe, TdmSingle) { c.Field("cdsDetail", &TdmSingleProbe::cdsDetail); }

namespace {

// In the form text, "inherited" entries adjust components that the base module's form already has,
// here the provider of cdsMain, while "object" adds a new one. The detail has no provider because
// its rows come nested inside the head's.
const TFormResourceRegistration kSingleProbeDefinition("SingleProbe.form", R"(inherited dmSingleProbe: TdmSingleProbe
  inherited cdsMain: TwwClientDataSet
    ProviderName = 'pvdMain'
  end
  object cdsDetail: TwwClientDataSet
  end
end
)");

// The screen as the single-table module sees it; records what the module asked of it.
class TScreenProbe : public TComponent, public IDataModuleScreen {
public:
    // The code page is fixed for the life of the screen, so a test that wants another one has to
    // build a new screen, as SingleLocalTest::Create does.
    explicit TScreenProbe(std::string codePage = "936") : TComponent(nullptr), codePage_(std::move(codePage)) {}
    int ScreenEditState() const override { return state; }
    std::string ScreenUICodePage() const override { return codePage_; }
    std::string ScreenNewDocumentNumber() const override { return newNumber; }
    bool ScreenAllowTitleSort() const override { return titleSort; }
    std::vector<TBookmark> ScreenSelectedHeadRows() const override { return selected; }
    // Takes down MG003 before handing out the layout, so seenByLayout holds what the earlier
    // default steps left in the new record. The pointer stays owned by the screen and is null when
    // a test sets no layout.
    TMT_Doc* ScreenLayoutDocument() override {
        seenByLayout = Text("MG003");
        return layout.get();
    }
    // Records MG003 as it stands before any formula is applied, then adds one formula for each
    // configured pair. The pair {"MG003", "MG001"} becomes the target MG003 with the formula
    // "F(MG001)" and MG001 as its related field. With no pairs the answer is false.
    bool ScreenLoadFormulas(const std::string& table, const std::string& mode, TUDFFields& formulas) override {
        seenByFormulas = Text("MG003");
        formulaRequest = table + "/" + mode;
        for (const auto& [target, source] : formulaTargets) {
            TUDFField* f = formulas.Add();
            f->FieldName = target;
            f->Formula = "F(" + source + ")";
            f->RelatedFields().Add()->FieldName = source;
        }
        return !formulaTargets.empty();
    }
    // Only cboMG002 is known here. For another name the answer is false and the list is left as it
    // was, which the display text test uses for its "cboOther" combo.
    bool ScreenComboItems(const std::string& name, std::vector<std::string>& items) const override {
        if (name != "cboMG002") return false;
        items = comboItems;
        return true;
    }
    void ScreenMultiSelectReady(TField* field) override { multiSelect = field; }
    bool ScreenColorManage() const override { return colorManage; }
    bool ScreenSuppressColorRefresh() const override { return suppressColors; }
    // The key is read from the head's current row at the moment of the call, so it follows the
    // cursor as the tests scroll.
    OleVariant ScreenColorKeyValues() const override { return OleVariant(Text("MG001")); }
    void ScreenRestoreColors() override { ++restored; }
    // Keeps the key of the colour row it was given, so a test can tell which record was found and
    // not just that one was.
    void ScreenApplyColorRecord(TDataSet* colors) override { applied.push_back(colors->FieldByName("MG001")->AsString()); }
    void ScreenReloadColorData() override { ++reloaded; }
    // The exports: profile folder, program code, the progress window.
    std::string ScreenProfileFolder() const override { return profile; }
    std::string ScreenProgramCode() const override { return program; }
    // Each call becomes one line such as "show text 0..5", and closing adds "close", so a test can
    // compare the whole sequence of progress calls at once.
    void ScreenProgressShow(const std::string& text, int min, int max) override {
        progress.push_back("show " + text + " " + std::to_string(min) + ".." + std::to_string(max));
    }
    void ScreenProgressClose() override { progress.push_back("close"); }

    // Gives an empty string when there is no head yet or the head lacks the field, so the
    // recording methods above can be called at any time without throwing.
    std::string Text(const std::string& field) const {
        TDataSet* ds = head ? head : nullptr;
        TField* f = ds ? ds->FindField(field) : nullptr;
        return f ? f->AsString() : "";
    }

    // Not owned. The fixtures set it right after the module is created, and until then Text
    // answers with an empty string.
    TDataSet* head = nullptr;
    // The tests use 0 for browsing, 1 for editing and 2 for adding a record. It is independent of
    // the data set's own state, so a test has to set both where both matter.
    int state = 0;
    std::string newNumber;
    bool titleSort = true;
    std::vector<TBookmark> selected;
    std::unique_ptr<TMT_Doc> layout;
    std::vector<std::pair<std::string, std::string>> formulaTargets;   // target, source
    // What MG003 held when the layout and the formulas were asked for, and the table and mode of
    // the last formula request, joined by a slash.
    std::string seenByLayout, seenByFormulas, formulaRequest;
    std::vector<std::string> comboItems;
    TField* multiSelect = nullptr;
    bool colorManage = false, suppressColors = false;
    int restored = 0, reloaded = 0;
    std::vector<std::string> applied;
    std::string profile, program;
    std::vector<std::string> progress;

private:
    std::string codePage_;
};

// A module whose head is a local data set: MG001-MG003 texts (MG003 required), NUM, MEMO, FLAG.
class SingleLocalTest : public ::testing::Test {
protected:
    void SetUp() override { Create("936"); }
    // May be called again within a test. The assignment destroys the previous screen together with
    // the module it owns, so dm and every field pointer taken from the old module are invalid
    // afterwards; the brokers of the harness are carried over.
    void Create(const std::string& codePage) {
        screen = std::make_unique<TScreenProbe>(codePage);
        dm = CreateDataModule<TdmSingle>(screen.get());
        dm->Brokers = harness.brokers;
        // Set before the data set is opened, so a callback that arrives during opening can already
        // read the head.
        screen->head = dm->cdsMain;
        TFieldDefs& defs = dm->cdsMain->FieldDefs();
        defs.Add("MG001", TFieldType::ftString, 20);
        defs.Add("MG002", TFieldType::ftString, 8);
        // The last argument makes the field required, which is why AddRow has to fill MG003 even
        // in tests that do not look at it.
        defs.Add("MG003", TFieldType::ftString, 20, true);
        defs.Add("NUM", TFieldType::ftFloat);
        defs.Add("MEMO", TFieldType::ftMemo);
        defs.Add("FLAG", TFieldType::ftFloat);
        dm->cdsMain->CreateDataSet();
    }
    // Append runs the module's new-record defaults first, and the values given here then overwrite
    // them. A Null for num leaves the number empty.
    void AddRow(const std::string& mg001, const std::string& mg002, const OleVariant& num = OleVariant(1.0)) {
        dm->cdsMain->Append();
        dm->cdsMain->FieldByName("MG001")->SetAsString(mg001);
        dm->cdsMain->FieldByName("MG002")->SetAsString(mg002);
        dm->cdsMain->FieldByName("MG003")->SetAsString("x");
        dm->cdsMain->FieldByName("NUM")->SetValue(num);
        dm->cdsMain->Post();
    }
    // MG003 has a layout combo whose default is "layout" and a formula that answers "formula".
    std::shared_ptr<TRecordingDispatch> LayoutComboAndFormula() {
        // The screen owns the combo, so nothing deletes it here. Its name has to equal the
        // component ID in the layout text below, as that is what ties the default text to the
        // control and through it to MG003.
        auto* combo = new TwwDBComboBox(screen.get());
        combo->SetName("cboMG003");
        combo->DataSource = dm->dsMain;
        combo->DataField = "MG003";
        screen->layout = TMT_Doc::CreateFromText(
            "<MT_User><Components><Component ID=\"cboMG003\"><DefaultText>layout</DefaultText></Component></Components></MT_User>");
        screen->formulaTargets = {{"MG003", "MG001"}};
        auto counter = std::make_shared<TRecordingDispatch>();
        // The reply is nested: an outer array of rows, each an array of values. Here it is one row
        // with the single value "formula", whatever parameters are sent.
        counter->Respond("GETCOUNTER", [](std::vector<OleVariant>&) {
            return OleVariant::ArrayOf({OleVariant::ArrayOf({OleVariant("formula")})});
        });
        harness.brokers->Counter = OleVariant(counter);
        return counter;
    }
    // Walks the data set in its present index order and joins the values, so rows 2, 3, 1 read
    // "231". It moves the cursor and leaves it at the end.
    std::string Column(const std::string& field) {
        std::string out;
        for (dm->cdsMain->First(); !dm->cdsMain->Eof(); dm->cdsMain->Next()) out += dm->cdsMain->FieldByName(field)->AsString();
        return out;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // screen and its module go while the brokers and the message service still exist.
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    TBrokerHarness harness;
    std::unique_ptr<TScreenProbe> screen;
    TdmSingle* dm = nullptr;   // owned by the screen
};

// The automatic key is derived from the key list, so the test covers both orders of the two calls:
// keys first and then the flag, and the flag first and then the keys.
TEST_F(SingleLocalTest, AutomaticKeyIsTheLastKeyFieldAndNotRequired) {
    dm->SetKeyFields("MG001,MG002,MG003");
    EXPECT_EQ(dm->KeyFieldCount, 3);
    // MG003 is required by its definition. It loses that only when it becomes the automatic key,
    // since its value is then supplied later by the numbering.
    EXPECT_TRUE(dm->cdsMain->FieldByName("MG003")->Required());
    dm->SetAutoKey(true);
    EXPECT_EQ(dm->AutoKeyField, "MG003");
    EXPECT_FALSE(dm->cdsMain->FieldByName("MG003")->Required());
    std::string fields;
    dm->GetAutoKeyFields(fields);
    EXPECT_EQ(fields, "MG003");
    // A new record turns the flag off and keeps the field for the screen's numbering.
    dm->cdsMain->Append();
    EXPECT_FALSE(dm->AutoKey);
    EXPECT_EQ(dm->AutoKeyField, "MG003");
    dm->cdsMain->Cancel();
    // Switched on before the keys are known, the automatic key comes with them.
    dm->SetAutoKey(false);
    // With an empty key list there is no last field to pick, so switching the flag on leaves
    // AutoKeyField empty until the next SetKeyFields fills it.
    dm->SetKeyFields("");
    dm->SetAutoKey(true);
    EXPECT_EQ(dm->AutoKeyField, "");
    dm->SetKeyFields("MG001,MG002");
    EXPECT_EQ(dm->AutoKeyField, "MG002");
    EXPECT_EQ(dm->KeyFieldCount, 2);
}

TEST_F(SingleLocalTest, KeyConditionsWriteEveryValueAsALiteral) {
    // One row of the table: the head row's key values, the screen's state, whether a key is
    // automatic, and the result and text expected from BuildKeyCondition.
    struct Case {
        const char* name;
        const char* mainTable;
        int state;
        bool autoKey;
        const char* mg001;
        OleVariant num;
        bool built;
        const char* condition;
    } cases[] = {
        {"quotes doubled", "PERMG", 0, false, "O'B", OleVariant(12.5), true, "PERMG.MG001 = 'O''B' and PERMG.NUM = 12.5"},
        {"an injection stays a text", "PERMG", 0, false, "x' or '1'='1", OleVariant(-3.0), true,
         "PERMG.MG001 = 'x'' or ''1''=''1' and PERMG.NUM = -3"},
        {"no table", "", 0, false, "A", OleVariant(1.0), true, "MG001 = 'A' and NUM = 1"},
        {"the new number in the add state", "PERMG", 2, true, "ignored", OleVariant(2.0), true,
         "PERMG.MG001 = 'N''7' and PERMG.NUM = 2"},
        {"a number key without a number", "PERMG", 0, false, "A", OleVariant::Null(), false, ""},
    };
    // NOSUCH is no field of the head and is passed over, so the expected conditions join only
    // MG001 and NUM.
    dm->SetKeyFields("MG001,NOSUCH,NUM");
    // The new number carries a quote too, to show that a value coming from the screen is doubled
    // like one from the row: N'7 becomes 'N''7'.
    screen->newNumber = "N'7";
    for (const Case& c : cases) {
        // Leaves exactly one row per case, so the condition is built from the values of that case
        // alone.
        dm->cdsMain->EmptyDataSet();
        AddRow(c.mg001, "1", c.num);
        dm->MainTable = c.mainTable;
        screen->state = c.state;
        // The flag is set after AddRow on purpose, because appending a record switches it off.
        // Switching it on would pick NUM, the last key, so the field is then pointed at MG001,
        // whose stored "ignored" must give way to the screen's new number.
        dm->SetAutoKey(false);
        if (c.autoKey) {
            dm->SetAutoKey(true);
            dm->AutoKeyField = "MG001";
        }
        // Filled with a leftover beforehand to show that the output is replaced even on failure:
        // the case with the empty number expects false and an empty text.
        std::string condition = "stale";
        EXPECT_EQ(dm->BuildKeyCondition(condition), c.built) << c.name;
        EXPECT_EQ(condition, c.condition) << c.name;
    }
    // The screen's state is still 0 from the last case, so it is the data set's own edit state
    // that makes the call fail here.
    dm->cdsMain->Edit();
    std::string condition;
    EXPECT_FALSE(dm->BuildKeyCondition(condition)) << "only while browsing";
    dm->cdsMain->Cancel();

    dm->SetKeyFields("MG001,MG002");
    // The values are stored in the order of the key list. The row is the one of the last case,
    // with "A" in MG001 and "1" in MG002.
    dm->SaveKeyValues();
    EXPECT_EQ(dm->KeyValues[0].AsString(), "A");
    EXPECT_EQ(dm->KeyValues[1].AsString(), "1");
}

// MG003 is named by all four sources, so it changes at every step: "kept", then "default", then
// "layout", then "formula". A change in the order of the steps shows in one of the recorded
// values.
TEST_F(SingleLocalTest, NewRecordDefaultsComeInTheirOrder) {
    // Kept values, then the caller's defaults, then the layout's combo defaults, then the formulas.
    dm->KeptValues.Add("MG002=carried ");
    dm->KeptValues.Add("MG003=kept ");
    dm->KeptValues.Add("NOSUCH=x ");
    // The first dimension tells the name (0) from the value (1), the second counts the entries:
    // {0, 2} is the third entry's name, NUM, and {1, 2} its value, 7.5. Unknown names such as NOPE
    // are passed over, as NOSUCH is among the kept values.
    OleVariant defaults = OleVariant::CreateArray({{0, 1}, {0, 2}}, varVariant);
    defaults.PutElement({0, 0}, OleVariant("MG003"));
    defaults.PutElement({1, 0}, OleVariant("default"));
    defaults.PutElement({0, 1}, OleVariant("NOPE"));
    defaults.PutElement({1, 1}, OleVariant("x"));
    defaults.PutElement({0, 2}, OleVariant("NUM"));
    defaults.PutElement({1, 2}, OleVariant(7.5));
    dm->DefaultValues = defaults;
    auto counter = LayoutComboAndFormula();

    dm->cdsMain->Append();
    EXPECT_EQ(screen->seenByLayout, "default");   // the caller's default over the kept value
    EXPECT_EQ(screen->seenByFormulas, "layout");  // the layout's default over the caller's
    EXPECT_EQ(screen->formulaRequest, "Z01/N");
    EXPECT_EQ(dm->cdsMain->FieldByName("MG003")->AsString(), "formula");
    // The kept entry was stored as "carried " with a blank at its end; the blank is gone once the
    // value is in the field.
    EXPECT_EQ(dm->cdsMain->FieldByName("MG002")->AsString(), "carried");
    EXPECT_EQ(dm->cdsMain->FieldByName("NUM")->AsFloat(), 7.5);
    // None of the four sources names FLAG, so the -1 is the module's own default for a new record.
    EXPECT_EQ(dm->cdsMain->FieldByName("FLAG")->AsInteger(), -1);
    auto calls = counter->CallsTo("GETCOUNTER");
    // Stops the test if the number of calls is wrong, since the next lines index into the first
    // one.
    ASSERT_EQ(calls.size(), 1u);
    // The arguments arrive by reference, so each is dereferenced before it is read.
    EXPECT_EQ(calls[0].args[0].Deref().AsString(), "QueryUDFData");
    const OleVariant& params = calls[0].args[1].Deref();
    EXPECT_EQ(params[0].AsString(), "F(MG001)");
    EXPECT_EQ(params[2].AsString(), kDatabase);
    EXPECT_EQ(params[3].AsString(), "N");
    dm->cdsMain->Cancel();
}

// The older build's new record takes neither the layout's combo defaults nor formula values; each
// entry alone takes away its own step.
TEST_F(SingleLocalTest, NewRecordDefaultsOnBothBuilds) {
    // Bounds of 0 to 0 in the second dimension make an array with a single entry.
    OleVariant defaults = OleVariant::CreateArray({{0, 1}, {0, 0}}, varVariant);
    defaults.PutElement({0, 0}, OleVariant("MG003"));
    defaults.PutElement({1, 0}, OleVariant("default"));
    dm->DefaultValues = defaults;
    auto counter = LayoutComboAndFormula();
    struct Case {
        const char* build;
        TBuildFeatures features;
        std::string value, seenByFormulas;
        size_t formulaCalls;
    };
    // Both start as the current build and lose one feature each, so a wrong result points at a
    // single step.
    TBuildFeatures noCombo = CurrentBuildFeatures(), noFormulas = CurrentBuildFeatures();
    noCombo.LayoutComboDefaults = false;
    noFormulas.UdfFormulas = false;
    // The value is that of the last step still switched on. Without the combo defaults the
    // formulas see "default" instead of "layout"; without formulas "layout" remains and the
    // counter is not called.
    const Case cases[] = {
        {"current", CurrentBuildFeatures(), "formula", "layout", 1},
        {"older", OlderBuildFeatures(), "default", "", 0},
        {"without layout combo defaults", noCombo, "formula", "default", 1},
        {"without formulas", noFormulas, "layout", "", 0},
    };
    for (const Case& c : cases) {
        TBuildFeaturesScope buildScope(c.features);
        // Screen and counter serve all cases. Without clearing them, the older build's case would
        // still find "layout" and the call left by the current one.
        counter->ClearCalls();
        screen->seenByFormulas.clear();
        dm->cdsMain->Append();
        EXPECT_EQ(dm->cdsMain->FieldByName("MG003")->AsString(), c.value) << c.build;
        EXPECT_EQ(screen->seenByFormulas, c.seenByFormulas) << c.build;
        EXPECT_EQ(counter->CallsTo("GETCOUNTER").size(), c.formulaCalls) << c.build;
        // Drops the new record, so the next pass begins with a fresh Append and not with the
        // values of this one.
        dm->cdsMain->Cancel();
    }
}

TEST_F(SingleLocalTest, KeptValuesAreSavedWithABlankAndCleared) {
    // The three entries stand for a text field with a value, a field whose value is Null and a
    // name the head does not have.
    dm->KeptValues.SetText("MG002=old \r\nNUM=old \r\nNOSUCH=keep \r\n");
    AddRow("A", "two", OleVariant::Null());
    dm->SaveKeptValues();
    // A text gets a blank at its end, a Null is stored as an empty value without one, and the
    // entry of an unknown field is left alone.
    EXPECT_EQ(dm->KeptValues.Text(), "MG002=two \r\nNUM=\r\nNOSUCH=keep \r\n");
    dm->ClearKeptValues();
    // Clearing keeps the names and sets every value to a single blank, the unknown one included,
    // so the list still says which fields are to be kept next time.
    EXPECT_EQ(dm->KeptValues.Text(), "MG002= \r\nNUM= \r\nNOSUCH= \r\n");
}

TEST_F(SingleLocalTest, FormulaFailuresAreReportedOncePerRun) {
    // Two formulas aim at the number field and both fail on the text "not a number", yet one
    // message is expected. The third aims at a text field and shows that the run goes on after the
    // failures.
    screen->formulaTargets = {{"NUM", "MG001"}, {"NUM", "MG002"}, {"MG002", "MG001"}};
    auto counter = std::make_shared<TRecordingDispatch>();
    counter->Respond("GETCOUNTER", [](std::vector<OleVariant>&) {
        return OleVariant::ArrayOf({OleVariant::ArrayOf({OleVariant("not a number")})});
    });
    harness.brokers->Counter = OleVariant(counter);
    dm->cdsMain->Append();
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Shown()[0].Text, "E/000032:自定义栏位(NUM)赋值错误，可能是类型不匹配！！ ");
    // MG002 holds 8 characters, so "not a number" is cut to "not a nu".
    EXPECT_EQ(dm->cdsMain->FieldByName("MG002")->AsString(), "not a nu");   // the later formula still applied
    dm->cdsMain->Cancel();
}

// The rows go in as A2, B3 and C1, so the MG002 column reads "231" in MG001 order, "123" ascending
// by MG002 and "321" descending.
TEST_F(SingleLocalTest, TitleClicksCycleAscendingDescending) {
    AddRow("A", "2");
    AddRow("B", "3");
    AddRow("C", "1");
    dm->DefaultIndexFields = "MG001";
    EXPECT_FALSE(dm->IsAscendingOrder(dm->cdsMain)) << "neither index name nor index fields";
    // Each step builds on the order left by the one before, so the steps cannot be rearranged
    // without new expected values. The click on MEMO changes nothing and keeps "321"; an empty
    // name takes the sort away and returns to the default index.
    struct Step {
        const char* field;
        const char* order;   // MG002 from the first row
        bool ascending;
    } steps[] = {{"MG002", "123", true}, {"MG002", "321", false}, {"MG002", "123", true}, {"MG002", "321", false},
                 {"MEMO", "321", false}, {"NUM", "231", true}, {"", "231", true}};
    for (const Step& s : steps) {
        dm->SortByField(s.field);
        EXPECT_EQ(Column("MG002"), s.order) << s.field;
        EXPECT_EQ(dm->IsAscendingOrder(dm->cdsMain), s.ascending) << s.field;
    }
    // Sorting by NUM, which is 1 in every row, also gives "231", so the text alone cannot prove
    // the return to the default index. The index fields and the empty SortField can.
    EXPECT_EQ(dm->cdsMain->IndexFieldNames(), "MG001");
    EXPECT_FALSE(dm->SortField);
    EXPECT_THROW(dm->SortByField("NOSUCH"), EDatabaseError);
    // Not while editing, and not when the screen allows no title sort.
    screen->state = 1;
    dm->SortByField("MG002");
    EXPECT_EQ(Column("MG002"), "231");
    screen->state = 0;
    screen->titleSort = false;
    dm->SortByField("MG002");
    EXPECT_EQ(Column("MG002"), "231");
}

TEST_F(SingleLocalTest, MultiSelectColumnShowsTheGridsSelection) {
    AddRow("A", "1");
    AddRow("B", "2");
    AddRow("C", "3");
    // The fixture's field definitions do not contain this field; the module adds it when the head
    // is opened, puts it first and hides it until SetMultiSelectVisible is called.
    TField* f = dm->cdsMain->FindField("MultiSelected");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dm->MultiSelectedField.Get(), f);
    EXPECT_EQ(screen->multiSelect, f);
    EXPECT_EQ(f->Index(), 0);
    EXPECT_EQ(f->FieldKind(), fkInternalCalc);
    EXPECT_TRUE(f->ReadOnly());
    EXPECT_FALSE(f->Visible());
    dm->SetMultiSelectVisible(true);
    EXPECT_TRUE(f->Visible());
    // The cursor goes to row B only to take its bookmark. The text is worked out for the active
    // row on each call, so after the move to row 1 the same field answers "N".
    dm->cdsMain->SetRecNo(2);
    screen->selected = {dm->cdsMain->GetBookmark()};
    EXPECT_EQ(f->DisplayText(), "Y");
    dm->cdsMain->SetRecNo(1);
    EXPECT_EQ(f->DisplayText(), "N");
    {
        // Makes row 2 the active record for this block only, while the cursor stays on row 1. The
        // "Y" shows that the text follows the drawn row and not the cursor.
        TActiveRecordScope row(*dm->cdsMain, 2);   // as the grid draws row 2
        EXPECT_EQ(f->DisplayText(), "Y");
    }
    struct Case {
        const char* codePage;
        const char* label;
    } cases[] = {{"936", "选定"}, {"950", "选定"}, {"437", "Selected"}};
    for (const Case& c : cases) {
        // Create replaces the module, so f is no longer valid from here on and the field is looked
        // up anew.
        Create(c.codePage);
        EXPECT_EQ(dm->cdsMain->FieldByName("MultiSelected")->DisplayLabel(), c.label) << c.codePage;
    }
}

TEST_F(SingleLocalTest, DisplayTextOfComboFieldsIsTheItemOfTheStoredValue) {
    // An entry reads field, kind of control, name of the combo. MG002 leads to a combo the screen
    // knows, MG003 to one it does not, and MG001 has no entry.
    dm->cdsMain->ControlType()->Add("MG002;CustomEdit;cboMG002");
    dm->cdsMain->ControlType()->Add("MG003;CustomEdit;cboOther");
    // An item is the shown text, a tab and the stored value. "NY" comes first as a trap: a search
    // that matched any part of the item would find it for "Y" and "N" alike, where "Yes" and "No"
    // are right.
    screen->comboItems = {"NY\tX", "Yes\tY", "No\tN"};
    // A value without an item ("Q"), a combo the screen does not know and a field without an entry
    // all give back the stored value. The field name is matched without regard to case.
    struct Case {
        const char* field;
        const char* value;
        const char* text;
    } cases[] = {{"MG002", "Y", "Yes"}, {"MG002", "N", "No"}, {"MG002", "X", "NY"}, {"MG002", "Q", "Q"},
                 {"mg002", "N", "No"},  {"MG003", "Y", "Y"},  {"MG001", "Y", "Y"}};
    for (const Case& c : cases) {
        std::string text;
        dm->GetDisplayText(dm->cdsMain, text, c.value, c.field);
        EXPECT_EQ(text, c.text) << c.field << " " << c.value;
    }
}

namespace fs = std::filesystem;

// The unformatted exports of a local head into the profile folder of a temporary root: a text, a
// translated combo text, a date, a Boolean, a number, a memo and a last text field.
class SingleTextExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process number and test name keep runs at the same time apart, and the removal below
        // clears what a broken run with the same name left behind.
        root = fs::temp_directory_path() / ("qw_textexport_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        // Only c_data is made here. The U01 folder below it, where the tests expect the files, is
        // left for the export to create.
        fs::create_directories(root / "profile" / "c_data");
        screen->profile = (root / "profile").string() + "/";
        screen->program = "PERI07";
        screen->comboItems = {"男\tM", "女\tF"};
        dm = CreateDataModule<TdmSingle>(screen.get());
        dm->Brokers = harness.brokers;
        screen->head = dm->cdsMain;
        TFieldDefs& defs = dm->cdsMain->FieldDefs();
        defs.Add("MG001", TFieldType::ftString, 20);
        defs.Add("MG002", TFieldType::ftString, 8);
        defs.Add("DAY", TFieldType::ftDate);
        defs.Add("OK", TFieldType::ftBoolean);
        defs.Add("NUM", TFieldType::ftFloat);
        defs.Add("MEMO", TFieldType::ftMemo);
        defs.Add("FLAG", TFieldType::ftFloat);
        defs.Add("TAIL", TFieldType::ftString, 8);
        dm->cdsMain->CreateDataSet();
        // FLAG stands before TAIL but is hidden, so the exports leave it out and TAIL becomes
        // column 7 and not 8.
        dm->cdsMain->FieldByName("FLAG")->SetVisible(false);
        dm->cdsMain->ControlType()->Add("MG002;CustomEdit;cboMG002");
        dm->cdsMain->Append();
        dm->cdsMain->FieldByName("MG001")->SetAsString("A");
        dm->cdsMain->FieldByName("MG002")->SetAsString("M");
        dm->cdsMain->FieldByName("DAY")->SetAsDateTime(EncodeDate(2025, 3, 4));
        dm->cdsMain->FieldByName("OK")->SetAsBoolean(true);
        dm->cdsMain->FieldByName("NUM")->SetAsFloat(1.5);
        dm->cdsMain->FieldByName("MEMO")->SetAsString("long text");
        dm->cdsMain->FieldByName("TAIL")->SetAsString("z");
        dm->cdsMain->Post();
    }
    void TearDown() override { fs::remove_all(root); }
    // Lists everything under the root that is not a directory, so a test sees leftovers wherever
    // they lie, links to files among them.
    std::vector<fs::path> Files() const {
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (!e.is_directory()) files.push_back(e.path());
        return files;
    }
    static std::string Read(const fs::path& file) {
        // Binary mode keeps the line ends as written, so a comparison with "\r\n" holds.
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The older file's text: labels, then the row, tab-separated (the date keeps its value).
    std::string OlderText() const {
        // The memo column has its label but an empty value, which gives the two tabs in a row
        // before "z". The combo field shows its item's text and the Boolean is written as "Y".
        return "MG001\tMG002\tDAY\tOK\tNUM\tMEMO\tTAIL\r\nA\t男\t" + dm->cdsMain->FieldByName("DAY")->DisplayText() +
               "\tY\t1.5\t\tz\r\n";
    }

    fs::path root;
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    TBrokerHarness harness;
    // Made here and not in SetUp, which fills in the screen's profile before it creates the
    // module. It stands after the harness so that it is destroyed first.
    std::unique_ptr<TScreenProbe> screen = std::make_unique<TScreenProbe>();
    TdmSingle* dm = nullptr;   // owned by the screen
};

// "资料转Excel(不含格式)": the current build's text-only workbook, the older build's tab text file.
TEST_F(SingleTextExportTest, TextExportOnBothBuilds) {
    struct Case { const char* build; TBuildFeatures features; std::string ext; };
    const Case cases[] = {{"current", CurrentBuildFeatures(), ".xlsx"}, {"older", OlderBuildFeatures(), ".xls"}};
    for (const Case& c : cases) {
        TBuildFeaturesScope buildScope(c.features);
        messages.Clear();
        // The answer is queued before the export because the question comes up inside the call.
        messages.Answer(mbNo);   // "open the document?"
        ASSERT_TRUE(dm->ExportToExcelAsText(dm->cdsMain, nullptr)) << c.build;
        const std::vector<fs::path> files = Files();
        ASSERT_EQ(files.size(), 1u) << c.build;
        EXPECT_EQ(files[0].extension().string(), c.ext) << c.build;
        EXPECT_EQ(files[0].parent_path(), root / "profile" / "c_data" / "U01") << c.build;
        // Searching backwards from position 0 is a test for a prefix; the rest of the name depends
        // on the time of the export.
        EXPECT_EQ(files[0].filename().string().rfind("PERI07_", 0), 0u) << c.build;
        EXPECT_NE(messages.Last().Text.find(files[0].string()), std::string::npos) << c.build;
        EXPECT_EQ(messages.Last().Buttons, mbYesNo) << c.build;
        if (!c.features.UnformattedExportAsFile) {
            EXPECT_EQ(Read(files[0]), OlderText());
            EXPECT_NE(messages.Last().Text.find("开启时若出现文本导入向导"), std::string::npos);
            // The head has one row, so the gauge runs from 0 to 1 and is then closed.
            EXPECT_EQ(screen->progress, (std::vector<std::string>{"show 查询结果转 Excel 文件进度 0..1", "close"}));
        }
        EXPECT_EQ(dm->cdsMain->FieldByName("MG001")->AsString(), "A");
        // The next case again expects exactly one file and a clean progress list, so both are
        // reset here.
        fs::remove(files[0]);
        screen->progress.clear();
    }
}

// The older text export opened as a workbook, and its failures: no folder, no file left behind.
TEST_F(SingleTextExportTest, OlderTextFileOpensInTheProgramAndFailsWhole) {
    TBuildFeaturesScope older(OlderBuildFeatures());
    // Answering yes makes the export open the finished file, so the checks below read what the
    // program made of the tab text.
    messages.Answer(mbYes);
    ASSERT_TRUE(dm->ExportToExcelAsText(dm->cdsMain, nullptr));
    ASSERT_TRUE(dm->OLEExcel1->Connected);
    ASSERT_TRUE(dm->OLEExcel1->Worksheet.IsDispatch());
    // Row 1 holds the labels, so the record is in row 2. Column 2 is the combo field, shown as its
    // item's text and not as the stored "M".
    EXPECT_EQ(dm->OLEExcel1->Worksheet.Get("Cells", {2, 2}).Get("Value").AsString(), "男");
    EXPECT_EQ(dm->OLEExcel1->Worksheet.Get("Cells", {1, 7}).Get("Value").AsString(), "TAIL");
    EXPECT_EQ(messages.Shown().size(), 1u);
    // The workbook is let go before its file is deleted.
    dm->OLEExcel1->Connect(false);
    for (const fs::path& f : Files()) fs::remove(f);

    // A value that cannot be read: nothing is saved and the user is told.
    dm->cdsMain->FieldByName("TAIL")->OnGetText =
        TFieldGetTextEvent(nullptr, "broken", [](TField*, std::string&, bool) { throw EDatabaseError("the value went away"); });
    messages.Clear();
    EXPECT_FALSE(dm->ExportToExcelAsText(dm->cdsMain, nullptr));
    EXPECT_TRUE(Files().empty()) << "no partial file";
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Last().Text.rfind("保存为----> " + (root / "profile" / "c_data" / "U01").string() + "/PERI07_", 0), 0u)
        << messages.Last().Text;
    EXPECT_NE(messages.Last().Text.find("the value went away"), std::string::npos);
    // Without this the next export could fail on the value again and not on the folder, which is
    // what it is meant to show.
    dm->cdsMain->FieldByName("TAIL")->OnGetText.Clear();

    // A profile folder whose parent is missing: the folder cannot be made.
    screen->profile = (root / "missing" / "profile").string() + "/";
    messages.Clear();
    EXPECT_FALSE(dm->ExportToExcelAsText(dm->cdsMain, nullptr));
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Last().Text, "创建目录 " + (root / "missing" / "profile").string() + "/c_data/U01/ 失败!");
    EXPECT_TRUE(Files().empty());
}

// The older text file is never written through a link planted in the export folder, nor into a
// folder others may write; the link's target stays as it was.
TEST_F(SingleTextExportTest, OlderTextFileIsNeverWrittenThroughALink) {
    TBuildFeaturesScope older(OlderBuildFeatures());
    const fs::path folder = root / "profile" / "c_data" / "U01", victim = root / "victim";
    // Made in advance because the links have to lie in it before the export starts.
    fs::create_directories(folder);
    // Takes write access from group and others whatever the process's file mask is, otherwise the
    // first case could be refused for the folder and not for the link.
    fs::permissions(folder, fs::perms::owner_all);
    std::ofstream(victim) << "keep";
    // The file is named by the second it is written in: every second the export may take is covered.
    std::vector<fs::path> links;
    // Ten names are laid out from this moment on, one per second. TDateTime counts in days, so a
    // second is 1/86400.
    const TDateTime start = Now();
    for (int second = 0; second < 10; ++second)
        links.push_back(folder / ("PERI07_" + FormatDateTime("yyyymmddhhnnss", start + second / 86400.0) + ".xls.part"));
    for (const fs::path& link : links) fs::create_symlink(victim, link);
    struct Case { const char* what; fs::perms perms; const char* why; };
    // The order matters: the links are removed at the end of the first case, so in the second the
    // folder's permissions are the only reason left to refuse.
    const Case cases[] = {
        {"a link at the part file", fs::perms::owner_all, "is a link"},
        {"a folder others may write", fs::perms::owner_all | fs::perms::group_write, "writable by others"},
    };
    for (const Case& c : cases) {
        fs::permissions(folder, c.perms);
        messages.Clear();
        EXPECT_FALSE(dm->ExportToExcelAsText(dm->cdsMain, nullptr)) << c.what;
        ASSERT_EQ(messages.Shown().size(), 1u) << c.what;
        EXPECT_NE(messages.Last().Text.find(c.why), std::string::npos) << messages.Last().Text;
        EXPECT_EQ(Read(victim), "keep") << c.what;
        // The links themselves end in ".part" and do not trip this check; only a finished ".xls"
        // file would.
        for (const fs::path& f : Files()) EXPECT_NE(f.extension(), ".xls") << f;
        // Removing a link deletes the link and not the file it points to, so the second case can
        // still compare the content of the target.
        for (const fs::path& link : links) fs::remove(link);
    }
}

// The file filter export exists only in the current build.
TEST_F(SingleTextExportTest, FileFilterExportOnBothBuilds) {
    // The older build's call returns false without a message and without a file, so its case
    // expects no box.
    struct Case { const char* build; TBuildFeatures features; bool result; size_t files, boxes; };
    const Case cases[] = {{"current", CurrentBuildFeatures(), true, 1, 1}, {"older", OlderBuildFeatures(), false, 0, 0}};
    for (const Case& c : cases) {
        TBuildFeaturesScope buildScope(c.features);
        messages.Clear();
        if (c.boxes) messages.Answer(mbNo);
        EXPECT_EQ(dm->ExportToXLS(dm->cdsMain, nullptr), c.result) << c.build;
        EXPECT_EQ(Files().size(), c.files) << c.build;
        EXPECT_EQ(messages.Shown().size(), c.boxes) << c.build;
        for (const fs::path& f : Files()) fs::remove(f);
    }
}

class SingleServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness.brokers->SetSysParam("SYS150", "Y");
        dm = CreateDataModule<TdmSingleProbe>(screen.get());
        dm->Brokers = harness.brokers;
        screen->head = dm->cdsMain;
    }
    // Each year becomes one head row: 2001 gives MG001 '2001' and MG002 '20010101'. Both ends are
    // included, so 2001 to 2005 makes five rows.
    void AddYears(int from, int to) {
        for (int y = from; y <= to; ++y)
            env.Exec("INSERT INTO PERMG (MG001, MG002, FLAG) VALUES ('" + std::to_string(y) + "', '" + std::to_string(y) +
                     "0101', 1)");
    }
    // Deletes before it inserts, so calling it twice for one name replaces the value instead of
    // leaving two rows.
    void Setting(const std::string& name, const std::string& value) {
        env.Exec("DELETE FROM ADMMC WHERE MC001 = 'PERI07' AND MC002 = '" + name + "'");
        env.Exec("INSERT INTO ADMMC VALUES ('PERI07', '" + name + "', '" + value + "')");
    }

    // Declared first so that the server is up before the brokers and the module exist and goes
    // away after them.
    TServerEnvironment env;
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    TBrokerHarness harness;
    std::unique_ptr<TScreenProbe> screen = std::make_unique<TScreenProbe>();
    TdmSingleProbe* dm = nullptr;   // owned by the screen
};

TEST_F(SingleServerTest, FetchAllBringsEveryPacketAndGoesToTheFirstRow) {
    AddYears(2001, 2005);
    // Keeps the first fetch below the five rows, so that there is something left for FetchAll to
    // bring. It has to be set before connecting.
    Setting("MAX_RECORD", "2");
    ASSERT_TRUE(dm->ConnectServer());
    // Moves off the first row, so the RecNo of 1 checked below is the work of FetchAll and not
    // just where the cursor already was.
    dm->cdsMain->Next();
    dm->FetchAll(dm->cdsMain);
    EXPECT_EQ(dm->cdsMain->RecordCount(), 5);
    EXPECT_TRUE(dm->cdsMain->AllFetched());
    EXPECT_EQ(dm->cdsMain->RecNo(), 1);
    // The controls must be switched on again after the walk, or bound controls would stay frozen.
    EXPECT_FALSE(dm->cdsMain->ControlsDisabled());
}

TEST_F(SingleServerTest, DetailRightsAreCheckedAndRefusalsShown) {
    AddYears(2030, 2030);
    // Ten detail rows, numbered '01' to '10' in MH002, all under the head row 2030.
    for (int p = 1; p <= 10; ++p)
        env.Exec("INSERT INTO PERMH (MH001, MH002, FLAG) VALUES ('2030', '" + FormatIntZero(2, p) + "', 1)");
    ASSERT_TRUE(dm->ConnectServer());
    EXPECT_TRUE(dm->CheckDataRights()) << "no H11 settings: nothing to check";

    Setting("H11_TABLE", "PERMH");
    Setting("H11_KEY", "MH001,MH002");
    // These three values are the permitted ones, so seven of the ten rows are refused: 01, 03, 04,
    // 06, 07, 08 and 10. The message names the first four, each as the two key values joined by a
    // dash, and ends in dots for the rest.
    for (const char* p : {"02", "05", "09"}) env.Exec(std::string("INSERT INTO QWKBL VALUES ('C01', 'U01', 'PERMH', 'MH002', '") + p + "')");
    // Connecting again makes the module work with the settings just written; the first connection
    // was made without them.
    ASSERT_TRUE(dm->ConnectServer());
    // Puts the cursor at the end, so the RecNo of 1 after the check shows that a refusal leaves
    // the detail on its first row.
    dm->cdsDetail->Last();
    messages.Clear();
    EXPECT_FALSE(dm->CheckDataRights());
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Shown()[0].Text, "E/200571:\r\n\r\n2030-01\r\n2030-03\r\n2030-04\r\n2030-06\r\n... ");
    EXPECT_EQ(dm->cdsDetail->RecNo(), 1);

    // A server that cannot answer refuses everything.
    env.Exec("INSERT INTO QWKBL VALUES ('C01', 'U01', 'PERMH', 'NOSUCH', 'x')");
    messages.Clear();
    EXPECT_FALSE(dm->CheckDataRights());
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Shown()[0].Text, "E/200570: ");
}

// The older build opens no colour data, refreshes no colours and reloads none after a save.
TEST_F(SingleServerTest, ColoursOnBothBuilds) {
    AddYears(2001, 2002);
    // Each build saves a record of its own year, because the first case's record is still in the
    // table when the second one runs.
    struct Case { const char* build; TBuildFeatures features; const char* year; int restored, reloaded; };
    const Case cases[] = {{"current", CurrentBuildFeatures(), "2030", 1, 1}, {"older", OlderBuildFeatures(), "2031", 0, 0}};
    for (const Case& c : cases) {
        TBuildFeaturesScope buildScope(c.features);
        // The current build's case leaves the colour data open; closed here, it cannot make the
        // older build look as if it had opened them itself.
        if (dm->cdsMainColor->Active()) dm->cdsMainColor->Close();
        ASSERT_TRUE(dm->ConnectServer()) << c.build;
        // Switched on only after connecting, and the counters are set to zero next, so the one
        // refresh counted below belongs to the single move to the next row.
        screen->colorManage = true;
        screen->restored = screen->reloaded = 0;
        dm->cdsMain->Next();
        EXPECT_EQ(screen->restored, c.restored) << c.build;
        screen->state = 2;
        dm->RefreshServerDate();
        dm->cdsMain->Append();
        dm->cdsMain->FieldByName("MG001")->SetAsString(c.year);
        dm->cdsMain->FieldByName("MG002")->SetAsString(std::string(c.year) + "0101");
        ASSERT_TRUE(dm->ApplyDataSet(dm->cdsMain)) << c.build;
        EXPECT_EQ(screen->reloaded, c.reloaded) << c.build;
        // Back to browsing and without colours before the next case connects, so that its opening
        // runs under the same conditions as the first one's.
        screen->state = 0;
        screen->colorManage = false;
    }
}

// The formatted export's gauge: the current build sets its maximum again once every packet is in.
TEST_F(SingleServerTest, ExportGaugeOnBothBuilds) {
    AddYears(2001, 2005);
    Setting("MAX_RECORD", "2");
    const fs::path root = fs::temp_directory_path() / ("qw_gauge_" + std::to_string(::getpid()));
    fs::create_directories(root / "c_data");
    screen->profile = root.string() + "/";
    screen->program = "PERI07";
    const std::string text = "show 查询结果转 Excel 文件进度 ";
    struct Case { const char* build; TBuildFeatures features; bool again; };
    const Case cases[] = {{"current", CurrentBuildFeatures(), true}, {"older", OlderBuildFeatures(), false}};
    for (const Case& c : cases) {
        TBuildFeaturesScope buildScope(c.features);
        // Connecting anew brings back the partly fetched head; after the first case's export all
        // five rows were in.
        ASSERT_TRUE(dm->ConnectServer()) << c.build;
        // Read before the export, because the export itself fetches the remaining rows and changes
        // the count.
        const int before = dm->cdsMain->RecordCount();
        ASSERT_LT(before, 5) << "packets still to come";
        screen->progress.clear();
        messages.Answer(mbNo);
        ASSERT_TRUE(dm->ExportToExcel(dm->cdsMain, nullptr, true)) << c.build;
        // With two rows in at the start, the current build gives "0..2", "0..5" and "close", the
        // older one only "0..2" and "close".
        std::vector<std::string> expected = {text + "0.." + std::to_string(before)};
        if (c.again) expected.push_back(text + "0..5");
        expected.push_back("close");
        EXPECT_EQ(screen->progress, expected) << c.build;
    }
    fs::remove_all(root);
}

TEST_F(SingleServerTest, SavingANewRecordKeepsItsValuesAndRefreshesColours) {
    AddYears(2001, 2002);
    ASSERT_TRUE(dm->ConnectServer());
    screen->colorManage = true;
    dm->cdsMain->Next();
    EXPECT_EQ(screen->restored, 1);
    // The colour record applied is that of the row moved to, the second one, and not that of the
    // row left.
    EXPECT_EQ(screen->applied, (std::vector<std::string>{"2002"}));
    // Colour management stays on here, so only the suppression can explain why moving back leaves
    // the count at 1.
    screen->suppressColors = true;
    dm->cdsMain->Prior();
    EXPECT_EQ(screen->restored, 1) << "suppressed while the screen says so";
    screen->suppressColors = false;

    // The entry has a name but only a blank for a value: it marks MG003 as a field to keep, and
    // the save fills in what was entered.
    dm->KeptValues.Add("MG003= ");
    screen->state = 2;
    dm->RefreshServerDate();
    dm->cdsMain->Append();
    dm->cdsMain->FieldByName("MG001")->SetAsString("2030");
    dm->cdsMain->FieldByName("MG002")->SetAsString("20300101");
    dm->cdsMain->FieldByName("MG003")->SetAsString("carry me");
    EXPECT_TRUE(dm->cdsMain->OnReconcileError) << "the head's refusals are reported";
    ASSERT_TRUE(dm->ApplyDataSet(dm->cdsMain));
    // The kept value ends in the added blank, while the table holds the text without it. The next
    // Append puts "carry me" without the blank into the new record, which closes the circle from
    // save to default.
    EXPECT_EQ(dm->KeptValues.Values("MG003"), "carry me ");
    EXPECT_EQ(screen->reloaded, 1);
    EXPECT_EQ(env.Query("SELECT MG003 FROM PERMG WHERE MG001 = '2030'"), "carry me");
    dm->cdsMain->Append();
    EXPECT_EQ(dm->cdsMain->FieldByName("MG003")->AsString(), "carry me");
    dm->cdsMain->Cancel();
}

}  // namespace
