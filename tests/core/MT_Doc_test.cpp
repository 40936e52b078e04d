// The layout document: the empty document, present-but-empty against absent settings, lookups by IDs
// from data, required IDs without their editor prefix, the property rules by kind and by name, the form
// and grid passes (unknown IDs skipped, Index applied in text order) and the combo defaults.
#include "core/MT_Doc.h"

#include <gtest/gtest.h>

#include "ByNameControls.h"
#include "TranslationTestRoot.h"
#include "core/BuildVariant.h"
#include "core/CodeConverter.h"
#include "platform/db/DBClient.h"

namespace {

// Three components have Required at -1, one has 0 and two have none, which gives the path filters
// something to leave out. The edMG001 entry has an empty Hint and no Caption, and one ID contains
// quotes that would change the meaning of a path built from it.
const char* const kLayout =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?>"
    "<MT_User CompanyID=\"C01\" ProgID=\"PERI07\"><Components>"
    "<Component ID=\"edMG001\"><Required>-1</Required><Hint></Hint></Component>"
    "<Component ID=\"lbMG001\"><DisplayLabel>年度</DisplayLabel></Component>"
    "<Component ID=\"edMG002\"><Required>-1</Required></Component>"
    "<Component ID=\"edUDF100\"><Required>-1</Required></Component>"
    "<Component ID=\"edMG003\"><Required>0</Required></Component>"
    "<Component ID=\"x' or '1'='1\"><Hint>quoted</Hint></Component>"
    "</Components>"
    "<gdBody1><Field ID=\"MH001\"><Required>-1</Required><DisplayLabel>期别</DisplayLabel></Field>"
    "<Field ID=\"UDF100\"><Required>-1</Required></Field></gdBody1>"
    "</MT_User>";

TEST(MT_Doc, StartsFromTheEmptyDocument) {
    TMT_Doc doc;
    ASSERT_TRUE(doc.Root());
    EXPECT_STREQ(doc.Root().name(), "MT_User");
    // Presence is checked apart from the value, because pugixml also returns an empty string as
    // the value of an attribute that does not exist.
    EXPECT_TRUE(doc.Root().attribute("CompanyID"));
    EXPECT_STREQ(doc.Root().attribute("CompanyID").value(), "");
    EXPECT_STREQ(doc.Root().attribute("ProgID").value(), "");
    EXPECT_TRUE(doc.ComponentsNode());
    EXPECT_FALSE(doc.ComponentsNode().first_child());
    EXPECT_NE(doc.Document().Xml().find("NorvikERP用户设置"), std::string::npos);
    EXPECT_NE(doc.Document().Xml().find("GB2312"), std::string::npos);
}

// The factory and the later load treat bad text differently: CreateFromText raises EMT_DocError
// for malformed or empty text, while LoadText on an existing object leaves a document without a
// root that callers can still query.
TEST(MT_Doc, MalformedTextRaisesAndMissingComponentsIsCreated) {
    EXPECT_THROW(TMT_Doc::CreateFromText("<MT_User><Components></MT_User>"), EMT_DocError);
    EXPECT_THROW(TMT_Doc::CreateFromText(""), EMT_DocError);
    auto doc = TMT_Doc::CreateFromText("<MT_User CompanyID=\"C01\"/>");
    EXPECT_STREQ(doc->ComponentsNode().name(), "Components");
    // A document loaded later without a root answers missing values and applies nothing.
    doc->LoadText("not xml");
    std::string value;
    doc->GetComponentValue("edMG001", "Required", value);
    EXPECT_TRUE(IsMissingValue(value));
    // The list starts filled to show that a query on a rootless document leaves the caller's
    // entries alone instead of clearing them.
    std::string list = "A";
    doc->ListIDs("Components/*", list);
    EXPECT_EQ(list, "A");
    // Passes if nothing is thrown; there is no state to compare afterwards.
    TComponent form(nullptr);
    doc->ApplyToForm(&form);
}

TEST(MT_Doc, PresentButEmptyAgainstAbsent) {
    // Each case is asked twice, through the optional-returning call and through the one that fills
    // a string, and both must agree on whether the setting is absent or merely empty.
    auto doc = TMT_Doc::CreateFromText(kLayout);
    struct Case {
        const char* section;  // nullptr: a component setting
        const char* id;
        const char* property;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {nullptr, "edMG001", "Required", "-1"},
        {nullptr, "edMG001", "Hint", ""},            // present and empty
        {nullptr, "edMG001", "Caption", std::nullopt},
        {nullptr, "edMG009", "Required", std::nullopt},
        {nullptr, "edmg001", "Required", std::nullopt},  // IDs compare exactly
        {nullptr, "x' or '1'='1", "Hint", "quoted"},  // an ID from data is a value, never a path
        {nullptr, "x' or '1'='1", "Required", std::nullopt},
        {"gdBody1", "MH001", "DisplayLabel", "期别"},
        {"gdBody1", "MH001", "Index", std::nullopt},
        {"gdBody1", "MH009", "Required", std::nullopt},
        {"gdBody2", "MH001", "Required", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string value = "junk";
        if (c.section) {
            doc->GetFieldValue(c.section, c.id, c.property, value);
            EXPECT_EQ(doc->FieldValue(c.section, c.id, c.property), c.expected) << c.id << "/" << c.property;
        } else {
            doc->GetComponentValue(c.id, c.property, value);
            EXPECT_EQ(doc->ComponentValue(c.id, c.property), c.expected) << c.id << "/" << c.property;
        }
        // The string form marks an absent setting with two NUL characters, since an empty string
        // already means present and empty. The length has to be given explicitly: a literal "\0\0"
        // turned into a std::string would stop at the first NUL and compare as empty.
        EXPECT_EQ(value, c.expected.value_or(std::string(2, '\0'))) << c.id << "/" << c.property;
    }
}

// Under Components the filter keeps edMG001, edMG002 and edUDF100, listed as MG001, MG002 and
// UDF100. The component edMG003 falls out because its Required is 0, and lbMG001 because it has
// none.
TEST(MT_Doc, ListIDsStripsTheEditorPrefix) {
    auto doc = TMT_Doc::CreateFromText(kLayout);
    std::string list;
    doc->ListIDs("Components/*[Required='-1']", list);
    EXPECT_EQ(list, "MG001,MG002,UDF100");
    // Results are appended after a comma to what the list already holds, so MH002 stays in front.
    // A caller who wants a fresh list has to empty it first, as the start of this test does.
    list = "MH002";
    doc->ListIDs("gdBody1/*[Required='-1']", list);
    EXPECT_EQ(list, "MH002,MH001,UDF100");  // field IDs carry no prefix and stay whole
    // A path that cannot be parsed raises, unlike a valid path without matches. A misspelt filter
    // therefore does not pass for an empty result.
    EXPECT_THROW(doc->ListIDs("Components/*[", list), EMT_DocError);
}

TEST(MT_Doc, FindChildAndFindChildByIDCreateOnRequest) {
    TMT_Doc doc;
    EXPECT_FALSE(doc.FindChild(doc.Root(), "gdBody1", false));
    pugi::xml_node section = doc.FindChild(doc.Root(), "gdBody1", true);
    // Comparing the nodes, not just their names, shows that the lookup returns the section created
    // before and does not make a second one.
    EXPECT_EQ(doc.FindChild(doc.Root(), "gdBody1", false), section);
    EXPECT_FALSE(doc.FindChildByID(section, "Field", "it's", false));
    // The created Field must carry the requested ID at once, apostrophe included; otherwise the
    // next lookup would miss it and a later create would add a duplicate.
    pugi::xml_node field = doc.FindChildByID(section, "Field", "it's", true);
    EXPECT_STREQ(field.attribute("ID").value(), "it's");
    EXPECT_EQ(doc.FindChildByID(section, "Field", "it's", false), field);
}

// ---- property rules -------------------------------------------------------------------------------

class LayoutFormTest : public ::testing::Test {
protected:
    // Builds a form with a head and a foot panel, and a page control with two pages inside the
    // head panel. The edit and the label start on the first page, so a test can see a move to a
    // panel or to the other page as a changed parent.
    void SetUp() override {
        form = new TfrmLayoutTest(nullptr);
        form->SetName("frmPeri07");
        pnlHead = AddControl<TPanel>(form, "pnlHead");
        pnlFoot = AddControl<TPanel>(form, "pnlFoot");
        pgHead = AddControl<TPageControl>(form, "pgHead", pnlHead);
        tsMain = AddSheet(form, pgHead, "tsMain", "基本资料");
        tsMore = AddSheet(form, pgHead, "tsMore", "其他");
        edit = AddControl<TDBEdit>(form, "edMG001", tsMain);
        label = AddControl<TLabel>(form, "lbMG001", tsMain);
    }
    // The form is the only object the fixture deletes; the other pointers just refer to the
    // controls built in SetUp.
    void TearDown() override { delete form; }
    TfrmLayoutTest* form = nullptr;
    TPanel *pnlHead = nullptr, *pnlFoot = nullptr;
    TPageControl* pgHead = nullptr;
    TTabSheet *tsMain = nullptr, *tsMore = nullptr;
    TDBEdit* edit = nullptr;
    TLabel* label = nullptr;
    // Stays the empty document. The property tests hand each name and value straight to
    // SetComponentProperty, so no layout text takes part in them.
    TMT_Doc doc;
};

TEST_F(LayoutFormTest, FlagsByKindAndDCVisible) {
    struct Case {
        const char* value;
        bool expected;
    };
    // Anything inside "N||FALSE||0" is false, fragments included; an empty value is true.
    const Case cases[] = {{"Y", true}, {"N", false}, {"n", false}, {"FALSE", false}, {"false", false},
                          {"0", false}, {"F", false}, {"||", false}, {"", true}, {"1", true}, {"TRUE", true},
                          {"Yes", true}, {"NO", true}};
    for (const Case& c : cases) {
        // Each flag is first set to the opposite of the expected result, so a call that changes
        // nothing fails the check.
        tsMore->TabVisible = !c.expected;
        doc.SetComponentProperty(tsMore, "DCVisible", c.value);
        EXPECT_EQ(tsMore->TabVisible, c.expected) << c.value;
        EXPECT_TRUE(tsMore->Visible) << c.value;  // a sheet hides its tab, not itself
        edit->Visible = !c.expected;
        doc.SetComponentProperty(edit, "DCVisible", c.value);
        EXPECT_EQ(edit->Visible, c.expected) << c.value;
        edit->Enabled = !c.expected;
        doc.SetComponentProperty(edit, "Enabled", c.value);
        EXPECT_EQ(edit->Enabled, c.expected) << c.value;
    }
}

TEST_F(LayoutFormTest, IntegersStringsAndOtherKinds) {
    doc.SetComponentProperty(edit, "Left", "120");
    EXPECT_EQ(edit->Left, 120);
    // The dollar sign is the Pascal notation for a hexadecimal number, so "$0A" is read as 10.
    doc.SetComponentProperty(edit, "TabOrder", "$0A");
    EXPECT_EQ(edit->TabOrder, 10);
    EXPECT_THROW(doc.SetComponentProperty(edit, "Left", "left"), EConvertError);
    EXPECT_THROW(doc.SetComponentProperty(edit, "Color", "clRed"), EConvertError);  // integers only as numbers
    // Neither failed conversion may have touched the control: the text is converted before
    // anything is assigned, and Left keeps the 120 set earlier.
    EXPECT_EQ(edit->Left, 120);
    doc.SetComponentProperty(edit, "Hint", "代码");
    EXPECT_EQ(edit->Hint, "代码");
    doc.SetComponentProperty(edit, "Font", "x");     // class kind: nothing
    doc.SetComponentProperty(edit, "Nothing", "x");  // absent: nothing
    // A null component is accepted and ignored; the call only has to return without raising.
    doc.SetComponentProperty(nullptr, "Left", "1");
}

TEST_F(LayoutFormTest, ParentMovesOntoPanelsAndPages) {
    struct Case {
        const char* value;
        TComponent* expected;
    };
    const Case cases[] = {
        {"Header", pnlHead}, {"单头", pnlHead}, {"Tail", pnlFoot}, {"单尾", pnlFoot},
        {"其他", tsMore},      // a page caption
        {"tsMain", tsMain},    // a page name
        {"header", tsMain},    // compared exactly: unknown, so the control stays
        {"Nowhere", tsMain},
    };
    for (const Case& c : cases) {
        // Put back on the first page each time, so that the cases expecting no move start from
        // tsMain and do not inherit the result of the row before.
        edit->parent = tsMain;
        doc.SetComponentProperty(edit, "Parent", c.value);
        EXPECT_EQ(edit->parent, c.expected) << c.value;
    }
    // The last matching page wins.
    TTabSheet* twin = AddSheet(form, pgHead, "tsTwin", "其他");
    doc.SetComponentProperty(edit, "Parent", "其他");
    EXPECT_EQ(edit->parent, twin);
    // Without the panel the control stays where it stands.
    delete pnlFoot;
    edit->parent = tsMain;
    doc.SetComponentProperty(edit, "Parent", "Tail");
    EXPECT_EQ(edit->parent, tsMain);
}

TEST_F(LayoutFormTest, DisplayLabelAndUdfItems) {
    doc.SetComponentProperty(label, "DisplayLabel", "年度");
    EXPECT_EQ(label->Caption, "年度");
    auto* udf = AddControl<TwwDBComboBox>(form, "cboUDF01", tsMain);
    auto* plain = AddControl<TwwDBComboBox>(form, "cboMG004", tsMain);
    plain->items->Add("keep");
    // The text lists captions and values on alternating lines. For a combo box with a UDF name all
    // lines are joined by tabs into one item: four lines become "男\tM\t女\tF", which is why the
    // count is 1 and not 2 or 4.
    doc.SetComponentProperty(udf, "Items", "男\r\nM\r\n女\r\nF");
    EXPECT_EQ(udf->items->Count(), 1);
    EXPECT_EQ(udf->items->Strings(0), "男\tM\t女\tF");
    doc.SetComponentProperty(plain, "Items", "A\r\nB");
    // A combo box without UDF in its name ignores Items altogether, so its earlier entry is still
    // there.
    EXPECT_EQ(plain->items->Text(), "keep\r\n");
}

// The older build has no user-defined combo boxes: an Items entry fills no list there.
TEST_F(LayoutFormTest, UdfItemsOnBothBuilds) {
    struct Case { const char* build; TBuildFeatures features; std::string items; };
    const Case cases[] = {{"current", CurrentBuildFeatures(), "男\tM\r\n"}, {"older", OlderBuildFeatures(), "keep\r\n"}};
    auto* udf = AddControl<TwwDBComboBox>(form, "cboUDF01", tsMain);
    for (const Case& c : cases) {
        TBuildFeaturesScope scope(c.features);
        // Refilled for each build. On the current build the expected text has no "keep", so Items
        // replaces the list instead of adding to it; on the older one the entry surviving shows
        // that the list was not even cleared.
        udf->items->SetText("keep");
        doc.SetComponentProperty(udf, "Items", "男\r\nM");
        EXPECT_EQ(udf->items->Text(), c.items) << c.build;
    }
}

// The form is matched by its own name as well as its controls. The entry edmg001 reaches edMG001,
// so names on the form are found regardless of case, while GetComponentValue compares the IDs in
// the document exactly. The unknown ID and the entry without one must not stop the entries that
// follow them.
TEST_F(LayoutFormTest, ApplyToFormSkipsUnknownIDs) {
    auto layout = TMT_Doc::CreateFromText(
        "<MT_User><Components>"
        "<Component ID=\"frmPeri07\"><Caption>会计期间</Caption></Component>"
        "<Component ID=\"edNothing\"><Left>5</Left></Component>"
        "<Component><Left>6</Left></Component>"
        "<Component ID=\"edmg001\"><Left>40</Left><Parent>Header</Parent><Hint>h</Hint></Component>"
        "<Component ID=\"lbMG001\"><DisplayLabel>年度</DisplayLabel><DCVisible>N</DCVisible></Component>"
        "</Components></MT_User>");
    layout->ApplyToForm(form);
    EXPECT_EQ(form->Caption, "会计期间");
    EXPECT_EQ(edit->Left, 40);
    EXPECT_EQ(edit->parent, pnlHead);
    EXPECT_EQ(edit->Hint, "h");
    EXPECT_EQ(label->Caption, "年度");
    EXPECT_FALSE(label->Visible);
    // Neither the 5 of the unknown ID nor the 6 of the entry without an ID may land on some other
    // control.
    EXPECT_EQ(pnlHead->Left, 8);
}

TEST_F(LayoutFormTest, TextsAreConvertedByTheDisplayMode) {
    TTranslationTestRoot root;
    // Declared before the layout, so it is destroyed after it, and the pointer given to
    // SetCodeConverter stays valid for the layout's whole life.
    TCodeConverter converter(nullptr, TCodeConverterSettings::FromCodePages("936", "950", "936", root.Root()));
    // Guards the rest of the test: in another display mode the texts would not be turned into
    // traditional characters and the expectations below would mean nothing.
    ASSERT_EQ(converter.DisplayMode, cpmGBToBig5);
    auto layout = TMT_Doc::CreateFromText(
        "<MT_User><Components>"
        "<Component ID=\"edMG001\"><Parent>单头</Parent><Hint>会计期间</Hint></Component>"
        "<Component ID=\"lbMG001\"><Parent>其他</Parent></Component>"
        "</Components></MT_User>");
    layout->SetCodeConverter(&converter);
    tsMore->Caption = "其他";  // captions on the form are already in the display code
    layout->ApplyToForm(form);
    EXPECT_EQ(edit->parent, pnlHead);  // "單頭" against the converted "单头"
    EXPECT_EQ(edit->Hint, "會計期間");
    EXPECT_EQ(label->parent, tsMore);
}

// Covers a converter that is destroyed while a layout still refers to it. The layout has to drop
// its pointer, answer nullptr from CodeConverter and then behave exactly as one that was never
// given a converter.
TEST_F(LayoutFormTest, ConverterFreedFirstLeavesTextsAsWithoutOne) {
    struct Case {
        const char* name;
        bool setAndFree;
    };
    const Case cases[] = {{"never set", false}, {"freed first", true}};
    TTranslationTestRoot root;
    for (const Case& c : cases) {
        auto layout = TMT_Doc::CreateFromText(
            "<MT_User><Components>"
            "<Component ID=\"edMG001\"><Parent>单头</Parent><Hint>会计期间</Hint></Component>"
            "</Components></MT_User>");
        if (c.setAndFree) {
            // Allocated by hand because the test must end the converter's life before the
            // layout's, the reverse of what local variables would do here.
            auto* converter =
                new TCodeConverter(nullptr, TCodeConverterSettings::FromCodePages("936", "950", "936", root.Root()));
            ASSERT_EQ(converter->DisplayMode, cpmGBToBig5);
            layout->SetCodeConverter(converter);
            EXPECT_EQ(layout->CodeConverter(), converter) << c.name;
            delete converter;
        }
        EXPECT_EQ(layout->CodeConverter(), nullptr) << c.name;
        // The form is shared by both cases, so parent and hint are reset; otherwise the second
        // case could pass on what the first one left behind.
        edit->parent = tsMain;
        edit->Hint = "";
        layout->ApplyToForm(form);
        // The simplified spelling of the head panel is recognised without conversion, and the hint
        // below keeps its simplified text.
        EXPECT_EQ(edit->parent, pnlHead) << c.name;
        EXPECT_EQ(edit->Hint, "会计期间") << c.name;
    }
}

// ---- grids and combo defaults ---------------------------------------------------------------------

class LayoutGridTest : public ::testing::Test {
protected:
    // The field types decide which rules apply: F0 and F1 are memos, F2 and F3 plain strings, and
    // the two UDF fields, one string and one integer, are the user-defined ones. The definitions
    // have to be in place before CreateDataSet, which builds the data set from them, and the grid
    // reaches the fields through its data source.
    void SetUp() override {
        ds = new TClientDataSet(&form);
        ds->SetName("cdsBody1");
        ds->FieldDefs().Add("F0", TFieldType::ftMemo);
        ds->FieldDefs().Add("F1", TFieldType::ftMemo);
        ds->FieldDefs().Add("F2", TFieldType::ftString, 8);
        ds->FieldDefs().Add("F3", TFieldType::ftString, 8);
        ds->FieldDefs().Add("UDF01", TFieldType::ftString, 8);
        ds->FieldDefs().Add("UDF02", TFieldType::ftInteger);
        ds->CreateDataSet();
        source = new TDataSource(&form);
        source->SetDataSet(ds);
        grid = AddControl<TwwDBGrid>(&form, "gdBody1");
        grid->DataSource = source;
    }
    std::vector<std::string> Order() const {
        std::vector<std::string> names;
        for (int i = 0; i < ds->FieldCount(); ++i) names.push_back(ds->Fields()[i]->FieldName());
        return names;
    }
    TComponent form{nullptr};
    TClientDataSet* ds = nullptr;
    TDataSource* source = nullptr;
    TwwDBGrid* grid = nullptr;
};

// The start order is F0, F1, F2, F3, UDF01, UDF02. As text "10" sorts before "2", so F1 goes
// first; position 10 lies past the end and puts it last, leaving F0, F2, F3, UDF01, UDF02, F1.
// Then F0 moves to position 2, counted from zero, which gives F2, F3, F0, UDF01, UDF02, F1.
TEST_F(LayoutGridTest, IndexAppliedInTextOrder) {
    // Memo fields take no settings in the field pass, so only the ordering pass moves them: "10" first
    // (to the end), then "2". Numeric order would give F2, F0, F3, ..., F1.
    auto doc = TMT_Doc::CreateFromText(
        "<MT_User><Components/><gdBody1>"
        "<Field ID=\"F0\"><Index>2</Index><DisplayLabel>memo</DisplayLabel></Field>"
        "<Field ID=\"F1\"><Index>10</Index></Field>"
        "</gdBody1></MT_User>");
    doc->ApplyToGrid(grid, "gdBody1");
    EXPECT_EQ(Order(), (std::vector<std::string>{"F2", "F3", "F0", "UDF01", "UDF02", "F1"}));
    EXPECT_EQ(ds->FieldByName("F0")->DisplayLabel(), "F0");  // memo: skipped in the field pass
}

// The older build applies a memo field's entries like any other field's.
TEST_F(LayoutGridTest, MemoEntriesOnBothBuilds) {
    struct Case { const char* build; TBuildFeatures features; std::string label; int width; };
    const Case cases[] = {{"current", CurrentBuildFeatures(), "F0", -1}, {"older", OlderBuildFeatures(), "memo", 30}};
    for (const Case& c : cases) {
        TBuildFeaturesScope scope(c.features);
        TField* memo = ds->FieldByName("F0");
        // Clears what the previous build's pass may have set. With an empty label the field
        // reports its own name, hence "F0" as the expected label when the memo is skipped.
        memo->SetDisplayLabel("");
        memo->SetDisplayWidth(0);
        // Read from the field after the reset instead of being written as a number, so the
        // untouched case does not depend on what the default width is.
        const int defaultWidth = memo->DisplayWidth();
        auto doc = TMT_Doc::CreateFromText(
            "<MT_User><gdBody1><Field ID=\"F0\"><DisplayLabel>memo</DisplayLabel><DisplayWidth>30</DisplayWidth>"
            "</Field><Field ID=\"F2\"><DisplayLabel>two</DisplayLabel></Field></gdBody1></MT_User>");
        doc->ApplyToGrid(grid, "gdBody1");
        EXPECT_EQ(memo->DisplayLabel(), c.label) << c.build;
        EXPECT_EQ(memo->DisplayWidth(), c.width < 0 ? defaultWidth : c.width) << c.build;  // -1: untouched
        // The string field takes its label on both builds, which shows that skipping a memo does
        // not end the pass.
        EXPECT_EQ(ds->FieldByName("F2")->DisplayLabel(), "two") << c.build;
    }
}

// F2 stands at position 2 and Index 5 sends it to the end during the pass. F3 then slides into
// position 2, and a loop that went on to position 3 of the live list would miss it. The label and
// visibility of F3 prove that it was still visited.
TEST_F(LayoutGridTest, FieldPassVisitsEveryFieldOnceWhileIndexMovesThem) {
    auto doc = TMT_Doc::CreateFromText(
        "<MT_User><Components/><gdBody1>"
        "<Field ID=\"F2\"><Index>5</Index><DisplayLabel>two</DisplayLabel></Field>"
        "<Field ID=\"F3\"><DisplayLabel>three</DisplayLabel><DCVisible>N</DCVisible></Field>"
        "<Field ID=\"Nope\"><DisplayLabel>x</DisplayLabel></Field>"
        "</gdBody1></MT_User>");
    doc->ApplyToGrid(grid, "gdBody1");
    EXPECT_EQ(ds->FieldByName("F2")->DisplayLabel(), "two");
    EXPECT_EQ(ds->FieldByName("F3")->DisplayLabel(), "three");
    EXPECT_FALSE(ds->FieldByName("F3")->Visible());
    EXPECT_EQ(Order().back(), "F2");
    doc->ApplyToGrid(grid, "gdBody2");  // no such section: nothing
    auto bad = TMT_Doc::CreateFromText(
        "<MT_User><gdBody1><Field ID=\"F2\"><Index>last</Index></Field></gdBody1></MT_User>");
    // An Index that is not a number raises instead of being skipped like an unknown ID.
    EXPECT_THROW(bad->ApplyToGrid(grid, "gdBody1"), EConvertError);
}

TEST_F(LayoutGridTest, GridComboDefaults) {
    // Defaults are written into the current record, so there has to be a new row to receive them.
    ds->Append();
    // The default must reach a read-only field too, and the field must be read-only again
    // afterwards; both are checked below.
    ds->FieldByName("UDF02")->SetReadOnly(true);
    auto doc = TMT_Doc::CreateFromText(
        "<MT_User><gdBody1>"
        "<Field ID=\"UDF01\"><ControlType>Combo</ControlType><DefaultText>甲</DefaultText></Field>"
        "<Field ID=\"UDF02\"><ControlType>Combo</ControlType><DefaultText>7</DefaultText></Field>"
        "<Field ID=\"F2\"><ControlType>Combo</ControlType><DefaultText>no</DefaultText></Field>"
        "<Field ID=\"UDF09\"><ControlType>Combo</ControlType><DefaultText>x</DefaultText></Field>"
        "</gdBody1></MT_User>");
    doc->ApplyGridComboDefaults(grid);
    EXPECT_EQ(ds->FieldByName("UDF01")->AsString(), "甲");
    EXPECT_EQ(ds->FieldByName("UDF02")->AsInteger(), 7);
    EXPECT_TRUE(ds->FieldByName("UDF02")->ReadOnly());
    EXPECT_TRUE(ds->FieldByName("F2")->IsNull());  // not a user-defined field

    struct Case {
        const char* settings;
    };
    // Each row breaks one condition: ControlType is compared with exact case, a DefaultText of
    // blanks counts as none, and both settings must be present.
    const Case skipped[] = {
        {"<ControlType>combo</ControlType><DefaultText>x</DefaultText>"},
        {"<ControlType>Combo</ControlType><DefaultText>  </DefaultText>"},
        {"<ControlType>Combo</ControlType>"},
        {"<DefaultText>x</DefaultText>"},
    };
    for (const Case& c : skipped) {
        // UDF01 still holds the default applied before the loop, so it is emptied first; otherwise
        // the null check would fail for a reason unrelated to the case.
        ds->FieldByName("UDF01")->Clear();
        auto d = TMT_Doc::CreateFromText(std::string("<MT_User><gdBody1><Field ID=\"UDF01\">") + c.settings +
                                         "</Field></gdBody1></MT_User>");
        d->ApplyGridComboDefaults(grid);
        EXPECT_TRUE(ds->FieldByName("UDF01")->IsNull()) << c.settings;
    }
    // The field is null after the last skipped case, so a default applied in spite of the hidden
    // state would show up as "甲".
    ds->FieldByName("UDF01")->SetVisible(false);
    doc->ApplyGridComboDefaults(grid);
    EXPECT_TRUE(ds->FieldByName("UDF01")->IsNull());  // an invisible field keeps its value
}

TEST_F(LayoutGridTest, FormComboDefaults) {
    ds->Append();
    // Binds each combo box to the field named after its three-letter prefix, so "cboUDF01" writes
    // to UDF01 and "cboF2" to F2. Position and visibility are parameters because both decide
    // whether a default is applied.
    auto make = [&](const char* name, int left, bool visible) {
        auto* combo = AddControl<TwwDBComboBox>(&form, name);
        combo->DataSource = source;
        combo->DataField = std::string(name).substr(3);
        combo->Left = left;
        combo->Visible = visible;
        return combo;
    };
    make("cboUDF01", 10, true);
    make("cboF2", 0, true);    // not placed right of the edge
    make("cboF3", 10, false);  // hidden
    // Bound to a real field and given a default in the layout, so only its being an edit and not a
    // combo box can keep UDF02 empty.
    auto* edit = AddControl<TDBEdit>(&form, "edUDF02");
    edit->DataSource = source;
    edit->DataField = "UDF02";
    auto doc = TMT_Doc::CreateFromText(
        "<MT_User><Components>"
        "<Component ID=\"cboUDF01\"><defaulttext>乙</defaulttext></Component>"
        "<Component ID=\"cboF2\"><DefaultText>x</DefaultText></Component>"
        "<Component ID=\"cboF3\"><DefaultText>x</DefaultText></Component>"
        "<Component ID=\"edUDF02\"><DefaultText>3</DefaultText></Component>"
        "<Component ID=\"cboNothing\"><DefaultText>3</DefaultText></Component>"
        "</Components></MT_User>");
    doc->ApplyComboDefaults(&form);
    // The layout spells this setting "defaulttext", so its name is matched regardless of case
    // here, unlike the Combo value in the grid test.
    EXPECT_EQ(ds->FieldByName("UDF01")->AsString(), "乙");
    EXPECT_TRUE(ds->FieldByName("F2")->IsNull());
    EXPECT_TRUE(ds->FieldByName("F3")->IsNull());
    EXPECT_TRUE(ds->FieldByName("UDF02")->IsNull());  // not a combo box
}

}  // namespace
