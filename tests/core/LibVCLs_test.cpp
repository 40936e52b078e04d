// The component routines by name: property reads and writes, event suspension and its fixed order,
// field texts past read-only and the double-byte cut, colours and enabled states by data field, grid
// column fitting, check-list copying, the records test and the last controls of a page control.
#include "core/LibVCLs.h"

#include <gtest/gtest.h>

#include <functional>

#include "ByNameControls.h"
#include "platform/db/DBClient.h"

namespace {

// ---- properties by name ---------------------------------------------------------------------------

TEST(PropertiesByName, ReadsKindsAndMissingNames) {
    // The owner frees the components created under it when it goes out of scope, so the tests
    // delete nothing themselves.
    TComponent owner(nullptr);
    auto* label = AddControl<TLabel>(&owner, "lbMG001");
    label->Caption = "代码";
    label->Left = 12;
    // Each row states what four routines say about the same name. A property can exist and still
    // have neither text nor ordinal, as Font does, so HasPropByName and PropKindByName are what
    // tells an empty value from a missing property.
    struct Case {
        const TObject* object;
        const char* name;
        const char* text;
        int64_t ordinal;
        bool has;
        TTypeKind kind;
    };
    const Case cases[] = {
        {label, "Caption", "代码", 0, true, tkLString},
        {label, "caption", "代码", 0, true, tkLString},  // names ignore case
        {label, "Left", "", 12, true, tkInteger},       // a string read of an integer is empty
        {label, "Visible", "", 1, true, tkEnumeration},
        {label, "Font", "", 0, true, tkClass},
        {label, "Nothing", "", 0, false, tkUnknown},
        {label, "", "", 0, false, tkUnknown},
        {nullptr, "Caption", "", 0, false, tkUnknown},
    };
    for (const Case& c : cases) {
        // Starts with other content so that a read which finds nothing must clear the variable,
        // not just leave it alone.
        std::string text = "junk";
        GetStrPropByName(c.object, c.name, text);
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(GetOrdPropByName(c.object, c.name), c.ordinal) << c.name;
        EXPECT_EQ(HasPropByName(c.object, c.name), c.has) << c.name;
        EXPECT_EQ(PropKindByName(c.object, c.name), c.kind) << c.name;
    }
}

TEST(PropertiesByName, WritesPresentPropertiesOnly) {
    TComponent owner(nullptr);
    auto* label = AddControl<TLabel>(&owner, "lbMG001");
    SetStrPropByName(label, "CAPTION", "名称");
    SetOrdPropByName(label, "left", 30);
    SetStrPropByName(label, "Nothing", "x");  // absent: nothing happens
    // A missing object counts as a missing property: the write is silently dropped.
    SetOrdPropByName(nullptr, "Left", 1);
    EXPECT_EQ(label->Caption, "名称");
    EXPECT_EQ(label->Left, 30);
}

// A write to a property of another kind does nothing, as a read of one answers the empty value.
TEST(PropertiesByName, WritesOfAnotherKindDoNothing) {
    TComponent owner(nullptr);
    auto* label = AddControl<TLabel>(&owner, "lbMG001");
    label->Caption = "代码";
    label->Left = 12;
    label->Visible = true;
    // The two methods take different parameters. That gives a handler of the right type for data
    // set events and one of the wrong type for the refusal at the end.
    struct Handlers {
        void Scroll(TDataSet*) {}
        void Notify(TObject*) {}
    } h;
    // TMethod holds just the object and the code address, so it can be offered to properties of
    // any kind and later compared with what is stored.
    const TMethod handler(TDataSetNotifyEvent(&h, &Handlers::Scroll));
    struct Case {
        const char* what;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"ordinal into a text", [&] { SetOrdPropByName(label, "Caption", 3); }},
        {"text into an integer", [&] { SetStrPropByName(label, "Left", "3"); }},
        {"text into an enumeration", [&] { SetStrPropByName(label, "visible", "False"); }},
        {"text into a class", [&] { SetStrPropByName(label, "Font", "Arial"); }},
        {"ordinal into a class", [&] { SetOrdPropByName(label, "Font", 0); }},
        {"handler into a text", [&] { SetMethodPropByName(label, "Caption", handler); }},
        {"handler into an integer", [&] { SetMethodPropByName(label, "Left", TMethod()); }},
    };
    // Doing nothing includes raising nothing. The values are checked once after all the writes, so
    // a wrong value below does not say which row caused it.
    for (const Case& c : cases) EXPECT_NO_THROW(c.write()) << c.what;
    EXPECT_EQ(label->Caption, "代码");
    EXPECT_EQ(label->Left, 12);
    EXPECT_TRUE(label->Visible);
    // An ordinal 0 written into a class property could be taken for a null pointer, so the font
    // object must still be there.
    EXPECT_NE(label->Font(), nullptr);

    // Event properties of a data set: a text or an ordinal leaves the handler alone, and a handler
    // written to a non-event property changes nothing.
    auto* ds = new TClientDataSet(&owner);
    ds->AfterScroll = TDataSetNotifyEvent(&h, &Handlers::Scroll);
    EXPECT_NO_THROW(SetStrPropByName(ds, "AfterScroll", "x"));
    EXPECT_NO_THROW(SetOrdPropByName(ds, "AfterScroll", 0));
    EXPECT_NO_THROW(SetMethodPropByName(ds, "Active", handler));
    EXPECT_NO_THROW(SetMethodPropByName(ds, "Nothing", handler));  // absent: nothing happens
    EXPECT_NO_THROW(SetMethodPropByName(nullptr, "AfterScroll", handler));
    // The handler has to survive all the writes above, and the data set must still be closed
    // although a handler was offered to its Active property.
    EXPECT_TRUE(TMethod(ds->AfterScroll) == handler);
    EXPECT_FALSE(ds->Active());
    // The right kind is still written, and a handler of another event type is still refused.
    SetMethodPropByName(ds, "afterscroll", TMethod());
    EXPECT_FALSE(ds->AfterScroll.Assigned());
    EXPECT_THROW(SetMethodPropByName(ds, "AfterScroll", TMethod(TNotifyEvent(&h, &Handlers::Notify))),
                 EPropertyConvertError);
    // The refused handler must not be stored before the exception is raised: the event stays as
    // empty as it was.
    EXPECT_FALSE(ds->AfterScroll.Assigned());
}

// ---- event suspension -----------------------------------------------------------------------------

struct Handlers {
    std::string log;
    // A and B have the same signature, so either fits any of the data set events, yet they compare
    // as different handlers. The tests compare handlers and do not need to fire them.
    void A(TDataSet*) { log += "A"; }
    void B(TDataSet*) { log += "B"; }
    void Change(TObject*, TField*) { log += "C"; }
    void State(TObject*) { log += "S"; }
};

TEST(EventSuspension, DataSetEventsSavedInTheirOrderAndRestored) {
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    Handlers one, two;
    // Every second event on another object, so that a mix-up of the order shows.
    for (size_t i = 0; i < SavedDataSetEventNames.size(); ++i)
        *ds->EventByName(SavedDataSetEventNames[i]) = i % 2 ? TDataSetNotifyEvent(&two, &Handlers::B)
                                                              : TDataSetNotifyEvent(&one, &Handlers::A);
    // This event is outside the saved list. It gets a handler so that clearing more than the list
    // would show.
    ds->OnNewRecord = TDataSetNotifyEvent(&one, &Handlers::B);
    TSavedDataSetEvents saved;
    DisableDataSetEvents(ds, saved);
    // Saved handlers are found by position: Events[i] belongs to the i-th name. Even positions
    // hold A on the first object and odd ones B on the second, so a shift by one gives a wrong
    // object and a wrong method.
    for (size_t i = 0; i < SavedDataSetEventNames.size(); ++i) {
        EXPECT_FALSE(ds->EventByName(SavedDataSetEventNames[i])->Assigned()) << SavedDataSetEventNames[i];
        TMethod expected = i % 2 ? TMethod(TDataSetNotifyEvent(&two, &Handlers::B))
                                 : TMethod(TDataSetNotifyEvent(&one, &Handlers::A));
        EXPECT_TRUE(saved.Events[i] == expected) << SavedDataSetEventNames[i];
    }
    EXPECT_TRUE(ds->OnNewRecord.Assigned());  // not one of the ten
    RestoreDataSetEvents(ds, saved);
    for (size_t i = 0; i < SavedDataSetEventNames.size(); ++i)
        EXPECT_TRUE(TMethod(*ds->EventByName(SavedDataSetEventNames[i])) == saved.Events[i]);
    // The loops above read the names from the list itself and would accept any order. These two
    // lines pin its ends.
    EXPECT_EQ(std::string(SavedDataSetEventNames.front()), "AfterEdit");
    EXPECT_EQ(std::string(SavedDataSetEventNames.back()), "AfterScroll");
}

TEST(EventSuspension, DataSourceEventsIncludeItsOwnTwo) {
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    auto* source = new TDataSource(&owner);
    source->SetDataSet(ds);
    Handlers h;
    ds->AfterPost = TDataSetNotifyEvent(&h, &Handlers::A);
    source->OnDataChange = TDataChangeEvent(&h, &Handlers::Change);
    source->OnStateChange = TNotifyEvent(&h, &Handlers::State);
    // Holds the handlers of the data source together with those of its data set, so one record is
    // enough to put both back.
    TSavedDataSourceEvents saved;
    DisableDataSourceEvents(source, saved);
    EXPECT_FALSE(ds->AfterPost.Assigned());
    EXPECT_FALSE(source->OnDataChange.Assigned());
    EXPECT_FALSE(source->OnStateChange.Assigned());
    RestoreDataSourceEvents(source, saved);
    EXPECT_TRUE(ds->AfterPost == TDataSetNotifyEvent(&h, &Handlers::A));
    EXPECT_TRUE(source->OnDataChange == TDataChangeEvent(&h, &Handlers::Change));
    EXPECT_TRUE(source->OnStateChange == TNotifyEvent(&h, &Handlers::State));
    // A source without a data set still has its own two.
    source->SetDataSet(nullptr);
    // With no data set attached the same calls must skip that part and still save, clear and
    // restore the two events of the source. The record is used again, and its earlier content is
    // overwritten.
    DisableDataSourceEvents(source, saved);
    EXPECT_FALSE(source->OnStateChange.Assigned());
    RestoreDataSourceEvents(source, saved);
    EXPECT_TRUE(source->OnStateChange.Assigned());
}

TEST(EventSuspension, ByNameKeepsAnEmptyEntryForAMissingName) {
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    Handlers h;
    ds->AfterPost = TDataSetNotifyEvent(&h, &Handlers::A);
    ds->BeforePost = TDataSetNotifyEvent(&h, &Handlers::B);
    TMethodList saved;
    // The list mixes valid events with a missing name, an empty one and a property that is no
    // event. One entry comes back for each name asked for, so positions in the list and in the
    // result match.
    DisableEventsByName(ds, {"AfterPost", "OnNothing", "", "beforepost", "Active"}, saved);
    ASSERT_EQ(saved.size(), 5u);
    EXPECT_EQ(saved[0].Name, "AfterPost");
    EXPECT_TRUE(saved[1].Name.empty());
    EXPECT_FALSE(saved[1].Method.Assigned());
    EXPECT_TRUE(saved[2].Name.empty());
    // The name is kept as the caller wrote it, not as the property is declared. Restoring looks it
    // up again without regard to case.
    EXPECT_EQ(saved[3].Name, "beforepost");
    EXPECT_TRUE(saved[4].Name.empty());  // a property, but no event
    EXPECT_FALSE(ds->AfterPost.Assigned());
    EXPECT_FALSE(ds->BeforePost.Assigned());
    // Entries without a name are passed over, so restoring needs no knowledge of which names were
    // missing.
    RestoreEventsByName(ds, saved);
    EXPECT_TRUE(ds->AfterPost == TDataSetNotifyEvent(&h, &Handlers::A));
    EXPECT_TRUE(ds->BeforePost == TDataSetNotifyEvent(&h, &Handlers::B));
}

// ---- SetFieldText ---------------------------------------------------------------------------------

class FieldTextTest : public ::testing::Test {
protected:
    // NAME is a text of 10 bytes; the others cover a number, a fraction, a memo and a date. The
    // definitions must be complete before CreateDataSet builds the fields, and Append opens a new
    // record that the tests can write to.
    void SetUp() override {
        ds = new TClientDataSet(&owner);
        ds->FieldDefs().Add("NAME", TFieldType::ftString, 10);
        ds->FieldDefs().Add("QTY", TFieldType::ftInteger);
        ds->FieldDefs().Add("RATE", TFieldType::ftFloat);
        ds->FieldDefs().Add("NOTE", TFieldType::ftMemo);
        ds->FieldDefs().Add("DAY", TFieldType::ftDate);
        ds->CreateDataSet();
        ds->Append();
    }
    TComponent owner{nullptr};
    TClientDataSet* ds = nullptr;
};

TEST_F(FieldTextTest, CutsAndConvertsByFieldKind) {
    struct Case {
        const char* field;
        const char* text;
        bool useEditText;
        const char* stored;
    };
    // The limit is in bytes of the code page, with two for each Chinese character: six of them
    // make 12 bytes and are cut to five. In the first row a cut at byte 10 would leave half a
    // character, so the text stops at 9. A memo has no such limit and keeps all 20 characters.
    const Case cases[] = {
        {"NAME", "123456789中", false, "123456789"},   // 11 bytes, the 10th starts a double-byte character
        {"NAME", "1234567890AB", false, "1234567890"},
        {"NAME", "一二三四五", false, "一二三四五"},    // exactly 10 bytes
        {"NAME", "一二三四五六", false, "一二三四五"},
        {"NAME", "", false, ""},
        {"QTY", "42", true, "42"},
        {"QTY", "42", false, "42"},   // a number's size is no length: nothing is cut
        {"RATE", "1.5", true, "1.5"},
        {"NOTE", "一二三四五六七八九十一二三四五六七八九十", false, "一二三四五六七八九十一二三四五六七八九十"},
        {"DAY", "2024-03-01", false, "2024-03-01"},
    };
    // All rows write to the same record, so a later one for the same field replaces the earlier
    // value.
    for (const Case& c : cases) {
        TField* f = ds->FieldByName(c.field);
        ASSERT_TRUE(SetFieldText(f, c.text, c.useEditText)) << c.field;
        // The date is formatted with a fixed pattern because its plain text depends on the date
        // settings.
        std::string stored = f->DataType() == TFieldType::ftDate ? FormatDateTime("yyyy-mm-dd", f->AsDateTime())
                                                                  : f->AsString();
        EXPECT_EQ(stored, c.stored) << c.field << " " << c.text;
    }
}

TEST_F(FieldTextTest, WritesReadOnlyFieldsAndRestoresTheFlag) {
    TField* name = ds->FieldByName("NAME");
    name->SetReadOnly(true);
    EXPECT_TRUE(SetFieldText(name, "ABC", false));
    EXPECT_EQ(name->AsString(), "ABC");
    EXPECT_TRUE(name->ReadOnly());
    TField* qty = ds->FieldByName("QTY");
    qty->SetReadOnly(true);
    // The kind of exception is left open here. What counts is the next check: the read-only flag
    // comes back even when the write leaves by an exception.
    EXPECT_ANY_THROW(SetFieldText(qty, "not a number", true));
    EXPECT_TRUE(qty->ReadOnly());  // also when the text is refused
    // Without a field there is nothing to write, and the answer is false, not an exception.
    EXPECT_FALSE(SetFieldText(nullptr, "x", false));
}

// ---- colours and enabled states by data field -----------------------------------------------------

class DataFieldControlsTest : public ::testing::Test {
protected:
    // ed2 has its field name in lower case so that matching must ignore case. The combo box and
    // the check box share MG003, so one entry has to reach both. The label has a column in its
    // name but no data field and must stay untouched.
    void SetUp() override {
        ed1 = AddControl<TDBEdit>(&form, "edMG001");
        ed1->DataField = "MG001";
        ed2 = AddControl<TDBEdit>(&form, "edMG002");
        ed2->DataField = "mg002";
        combo = AddControl<TwwDBComboBox>(&form, "cboMG003");
        combo->DataField = "MG003";
        check = AddControl<TFDbCheckBox>(&form, "chkMG003");
        check->DataField = "MG003";
        label = AddControl<TLabel>(&form, "lbMG001");
    }
    TComponent form{nullptr};
    TDBEdit *ed1 = nullptr, *ed2 = nullptr;
    TwwDBComboBox* combo = nullptr;
    TFDbCheckBox* check = nullptr;
    TLabel* label = nullptr;
};

TEST_F(DataFieldControlsTest, ColoursByEntryUntilAnEmptyOne) {
    // The last four colours are the expected ones, in the order of the controls. The first row
    // shows that entries after the empty one are not looked at: MG002 follows it and ed2 stays
    // white.
    struct Case {
        const char* list;
        TColor color;
        TColor ed1, ed2, combo, check;
    };
    const TColor w = clWindow, hl = DataFieldHighlightColor;
    const Case cases[] = {
        {"MG001;;MG002", clRed, clRed, w, w, w},  // the empty entry ends the list
        {" MG001 ; MG002 ", clRed, clRed, clRed, w, w},
        {"MG003", clRed, w, w, w, w},              // combo and check box only under the highlight
        {"MG003", hl, w, w, hl, hl},
        {"", clRed, w, w, w, w},
    };
    for (const Case& c : cases) {
        // Puts the colours back before each row, because SetColorByDataFields changes just the
        // controls it matches and the rest would keep the previous row's colour. The list names
        // its type since the controls are of different classes.
        for (TControl* x : std::initializer_list<TControl*>{ed1, ed2, combo, check}) x->Color = w;
        SetColorByDataFields(&form, c.list, ";", c.color);
        EXPECT_EQ(ed1->Color, c.ed1) << c.list;
        EXPECT_EQ(ed2->Color, c.ed2) << c.list;
        EXPECT_EQ(combo->Color, c.combo) << c.list;
        EXPECT_EQ(check->Color, c.check) << c.list;
        EXPECT_EQ(label->Color, w);
    }
}

TEST_F(DataFieldControlsTest, EnablesByTheFirstWordOfEachEntry) {
    // The text after the first blank is a description and is ignored. Unlike with the colours, the
    // combo box and the check box follow here without any condition, and both react to the single
    // MG003 entry.
    SetEnabledByDataFields(&form, "MG001 desc,,MG003 x", ",", false);
    EXPECT_FALSE(ed1->Enabled);
    EXPECT_TRUE(ed2->Enabled);
    EXPECT_FALSE(combo->Enabled);  // an empty entry inside the list is skipped, not the end
    EXPECT_FALSE(check->Enabled);
    SetEnabledByDataFields(&form, "mg001", ",", true);
    EXPECT_TRUE(ed1->Enabled);
}

// ---- FitGridColumns -------------------------------------------------------------------------------

class FakeGrid : public IFitGridColumns {
public:
    TDataSource* GridDataSource() const override { return source; }
    // Column 0 is no field column, so the number of fields is one less than the number of widths.
    // A single width therefore means a grid without fields.
    int GridFieldCount() const override { return static_cast<int>(widths.size()) - 1; }
    int GridColWidth(int column) const override { return widths.at(column); }
    void SetGridColWidth(int column, int width) override {
        // Throws before storing, which imitates a grid that fails in the middle of a fit, after it
        // may already have been disabled.
        if (failOnWidth) throw EInvalidOperation("grid gone");
        widths.at(column) = width;
    }
    int GridClientWidth() const override { return clientWidth; }
    bool GridEnabled() const override { return enabled; }
    // Remembers that the grid was switched off at some point, because by the time a test can look
    // it has been switched on again.
    void SetGridEnabled(bool e) override {
        enabled = e;
        if (!e) disabledDuringFit = true;
    }
    int HorzScrollBarHeight() const override { return 17; }
    void SetGridParentClientWidth(int width) override { parentClientWidth = width; }

    TDataSource* source = nullptr;
    std::vector<int> widths{11, 50, 60};
    // -1 means that the parent's width was not asked for, as no fit would compute it.
    int clientWidth = 300, parentClientWidth = -1;
    bool enabled = true, disabledDuringFit = false, failOnWidth = false;
};

// The members are public because the set-up functions in the table below reach them through a
// plain FitGridTest reference, which protected access would not allow.
class FitGridTest : public ::testing::Test {
public:
    void SetUp() override {
        ds = new TClientDataSet(&owner);
        ds->FieldDefs().Add("A", TFieldType::ftString, 4);
        ds->CreateDataSet();
        source = new TDataSource(&owner);
        source->SetDataSet(ds);
        grid.source = source;
    }
    TComponent owner{nullptr};
    TClientDataSet* ds = nullptr;
    TDataSource* source = nullptr;
    FakeGrid grid;
};

TEST_F(FitGridTest, WidensFieldColumnsOrTheParent) {
    // Width: (11+1) + (50+1) + (60+1) + 17 + 2 = 143; 300 - 143 = 157, 78 to each field column.
    FitGridColumns(&grid);
    // The odd pixel of 157 is dropped: 50 + 78 = 128 and 60 + 78 = 138. Column 0 keeps its 11, and
    // the total is then 299, just within the grid's 300.
    EXPECT_EQ(grid.widths, (std::vector<int>{11, 128, 138}));
    EXPECT_TRUE(grid.disabledDuringFit);
    EXPECT_TRUE(grid.enabled);
    EXPECT_EQ(grid.parentClientWidth, -1);

    grid.widths = {11, 200, 200};
    FitGridColumns(&grid);  // 12 + 201 + 201 + 19 = 433, wider than the grid
    EXPECT_EQ(grid.widths, (std::vector<int>{11, 200, 200}));
    // When the columns need more than the grid has, they are left alone and the parent is widened
    // to the full 433 instead.
    EXPECT_EQ(grid.parentClientWidth, 433);
}

TEST_F(FitGridTest, NothingWithoutAnActiveDataSetOrFields) {
    struct Case {
        const char* name;
        // Takes the fixture as an argument so that one table can change the grid, the data source
        // or the data set.
        std::function<void(FitGridTest&)> setup;
    };
    const Case cases[] = {
        {"no data source", [](FitGridTest& t) { t.grid.source = nullptr; }},
        {"no data set", [](FitGridTest& t) { t.source->SetDataSet(nullptr); }},
        {"inactive", [](FitGridTest& t) { t.ds->Close(); }},
        {"no field column", [](FitGridTest& t) { t.grid.widths = {11}; }},
    };
    for (const Case& c : cases) {
        // Builds a new data set and source for each row, since the rows before closed or detached
        // theirs. The older ones stay with the owner until the test ends.
        SetUp();
        grid = FakeGrid();
        // The new grid starts without a source, so it has to be linked again before the row makes
        // its change.
        grid.source = source;
        c.setup(*this);
        std::vector<int> before = grid.widths;
        FitGridColumns(&grid);
        EXPECT_EQ(grid.widths, before) << c.name;
        // The grid must not even be disabled and enabled again. The check for fields also has to
        // come before the free space is shared out among them.
        EXPECT_FALSE(grid.disabledDuringFit) << c.name;
    }
    FitGridColumns(nullptr);
}

TEST_F(FitGridTest, EnabledStateComesBackWhenSettingAWidthFails) {
    grid.failOnWidth = true;
    // The exception reaches the caller, but the enabled state is restored on the way out.
    EXPECT_THROW(FitGridColumns(&grid), EInvalidOperation);
    EXPECT_TRUE(grid.enabled);
    // The second half starts from a disabled grid, to show that the former state is put back.
    grid.enabled = false;
    grid.failOnWidth = false;
    FitGridColumns(&grid);
    EXPECT_FALSE(grid.enabled);  // kept, not switched on
}

// ---- check lists, records, names ------------------------------------------------------------------

class FakeCheckList : public ICheckListItems {
public:
    TStrings* CheckListItems() const override { return const_cast<TStringList*>(&items); }
    // Selected items are kept as a list of positions counted from 0, in any order. The routine
    // asks about one position at a time.
    bool CheckListItemSelected(int index) const override {
        return std::find(selected.begin(), selected.end(), index) != selected.end();
    }
    TStringList items;
    std::vector<int> selected;
};

TEST(CopySelectedCheckListItems, AddsSelectedTextsTheTargetLacks) {
    FakeCheckList source, target;
    for (const char* s : {"MG001", "MG002", "MG003", "MG004"}) source.items.Add(s);
    // Positions 0, 2 and 3 are MG001, MG003 and MG004. The target already has MG003, so two texts
    // are added after its own, in the order of the source.
    source.selected = {0, 2, 3};
    target.items.Add("MG003");
    CopySelectedCheckListItems(&source, &target);
    EXPECT_EQ(target.items.Text(), "MG003\r\nMG001\r\nMG004\r\n");
    CopySelectedCheckListItems(&source, &target);  // nothing twice
    EXPECT_EQ(target.items.Count(), 3);
    // A missing list is simply ignored, and the call must return without touching the target.
    CopySelectedCheckListItems(nullptr, &target);
}

TEST(DataSetHasRecords, AssignedActiveBrowsingAndNotEmpty) {
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    ds->FieldDefs().Add("A", TFieldType::ftString, 4);
    EXPECT_FALSE(DataSetHasRecords(nullptr));
    EXPECT_FALSE(DataSetHasRecords(ds));  // inactive
    ds->CreateDataSet();
    EXPECT_FALSE(DataSetHasRecords(ds));  // empty
    // From here the state alone decides: a record being entered does not count until it is posted,
    // and an existing one does not count while it is being edited.
    ds->Append();
    ds->FieldByName("A")->SetAsString("x");
    EXPECT_FALSE(DataSetHasRecords(ds));  // inserting
    ds->Post();
    EXPECT_TRUE(DataSetHasRecords(ds));
    ds->Edit();
    EXPECT_FALSE(DataSetHasRecords(ds));
    // Ends the edit so that the data set is back in its browsing state before it gets a name.
    ds->Cancel();
    EXPECT_EQ(GetComponentName(nullptr), "");
    ds->SetName("cdsMain");
    EXPECT_EQ(GetComponentName(ds), "cdsMain");
}

// ---- GetLastControlOfPages ------------------------------------------------------------------------

class LastControlTest : public ::testing::Test {
protected:
    void SetUp() override { pages = AddControl<TPageControl>(&form, "pgHead"); }
    // The form owns every edit while parent says where it sits, so owner and place can differ. The
    // tab order is set after the control is created.
    TDBEdit* Edit(const std::string& name, TComponent* parent, int tabOrder) {
        auto* e = AddControl<TDBEdit>(&form, name, parent);
        e->TabOrder = tabOrder;
        return e;
    }
    TComponent form{nullptr};
    TPageControl* pages = nullptr;
};

TEST_F(LastControlTest, HighestTabOrderPerPageWithoutUdfAndBrowse) {
    TTabSheet* a = AddSheet(&form, pages, "tsA", "A");
    TTabSheet* b = AddSheet(&form, pages, "tsB", "B");
    TTabSheet* udf = AddSheet(&form, pages, "TbsUDF", "UDF");
    TTabSheet* browse = AddSheet(&form, pages, "tbsbrowse", "Browse");
    Edit("edA1", a, 0);
    // Created before edA2 but with a higher tab order, so taking the last control created would
    // give the wrong answer.
    Edit("edA3", a, 3);
    Edit("edA2", a, 2);
    Edit("edTie", b, 5);
    Edit("edTie2", b, 5);  // equal tab order: the first one met stays
    // The hidden and the disabled edit have the highest tab orders of the page, 9 and 8. Both must
    // be passed over, which leaves the two with 5.
    Edit("edHidden", b, 9)->Visible = false;
    Edit("edOff", b, 8)->Enabled = false;
    AddControl<TLabel>(&form, "lbB", b);  // not windowed
    auto* panel = AddControl<TPanel>(&form, "pnlB", b);
    panel->TabOrder = 1;
    // Its 7 would beat the 5 of edTie if controls inside a panel were counted. The panel itself is
    // on the page, but its tab order is just 1.
    Edit("edOnPanel", panel, 7);  // not directly on the page
    Edit("edUdf", udf, 1);
    Edit("edBrowse", browse, 1);
    std::vector<std::string> names;
    TComponent* control = nullptr;
    GetLastControlOfPages(pages, names, control);
    // One name for each page that counts, in page order. The two extra pages are left out by name
    // whatever the case of its letters, and control ends up as the result of the last page that
    // had one.
    EXPECT_EQ(names, (std::vector<std::string>{"edA3", "edTie"}));
    EXPECT_EQ(control, form.FindComponent("edTie"));
}

TEST_F(LastControlTest, PagesBeyondSixteenAreIgnored) {
    std::vector<TTabSheet*> sheets;
    // Eighteen sheets have the indexes 0 to 17, so 15 is the last that counts. Edits on both sides
    // of that border show exactly where it lies, and pages without an edit add no empty name.
    for (int i = 0; i < 18; ++i) sheets.push_back(AddSheet(&form, pages, "ts" + std::to_string(i), ""));
    Edit("ed0", sheets[0], 1);
    Edit("ed15", sheets[15], 1);
    Edit("ed16", sheets[16], 1);
    Edit("ed17", sheets[17], 1);
    std::vector<std::string> names;
    TComponent* control = nullptr;
    GetLastControlOfPages(pages, names, control);
    EXPECT_EQ(names, (std::vector<std::string>{"ed0", "ed15"}));
    EXPECT_EQ(control, form.FindComponent("ed15"));
}

TEST_F(LastControlTest, NoPagesOrNoControls) {
    // Both outputs start with old content, so the call has to clear them even if it finds no page.
    std::vector<std::string> names{"stale"};
    TComponent* control = &form;
    GetLastControlOfPages(pages, names, control);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(control, nullptr);
    // The only page is one that is left out by name, which must give the same empty result as no
    // page at all.
    AddSheet(&form, pages, "TbsBrowse", "");
    GetLastControlOfPages(pages, names, control);
    EXPECT_TRUE(names.empty());
    GetLastControlOfPages(nullptr, names, control);
}

TEST_F(LastControlTest, SheetsComeInPageIndexOrder) {
    TTabSheet* second = AddSheet(&form, pages, "tsSecond", "2");
    TTabSheet* first = AddSheet(&form, pages, "tsFirst", "1");
    // The indexes run against the order of creation, so a list in creation order would fail.
    second->PageIndex = 1;
    first->PageIndex = 0;
    // This sheet has the same owner but belongs to another page control, so collecting all the
    // sheets of the form would bring in one too many.
    AddSheet(&form, AddControl<TPageControl>(&form, "pgOther"), "tsOther", "");
    EXPECT_EQ(GetPageControlSheets(pages), (std::vector<TComponent*>{first, second}));
}

}  // namespace
