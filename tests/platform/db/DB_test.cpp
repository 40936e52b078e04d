// Fields, the data set's state machine and cursor, events, Locate, bookmarks, the active-record scope,
// indexes, data sources and field data links, on locally created client data sets.
#include "platform/db/DB.h"

#include <gtest/gtest.h>
#include <limits>

#include "platform/db/DBClient.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

namespace {

// A local data set ID integer, NAME text 10, AMOUNT float, with an event log.
class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The component owner frees the data set, so tests do not delete it. The name given on the
        // next line appears as a prefix in error messages that some tests compare in full.
        ds = new TClientDataSet(&owner);
        ds->SetName("cdsTest");
        ds->FieldDefs().Add("ID", TFieldType::ftInteger);
        ds->FieldDefs().Add("NAME", TFieldType::ftString, 10);
        ds->FieldDefs().Add("AMOUNT", TFieldType::ftFloat);
        ds->CreateDataSet();
        // Hooked up after CreateDataSet, so opening the set is not logged. A test that assigns its
        // own handler to one of these events replaces the logging one, and that name then no
        // longer shows up in the log.
        for (const auto& p : TDataSet::EventProps()) {
            std::string name = p.name;
            *ds->EventByName(name) = TDataSetNotifyEvent(this, name, [this, name](TDataSet*) { log.push_back(name); });
        }
    }
    // Goes through Append and Post like a user's entry, so it fires the events too and leaves the
    // new record current. Tests that compare the log empty it after adding their rows.
    void Add(int id, const std::string& name, double amount = 0) {
        ds->Append();
        ds->FieldByName("ID")->SetAsInteger(id);
        ds->FieldByName("NAME")->SetAsString(name);
        ds->FieldByName("AMOUNT")->SetAsFloat(amount);
        ds->Post();
    }
    // Walks the set in its current index order by moving the real cursor. Afterwards the last
    // record is current and Eof is true, which callers have to allow for.
    std::vector<std::string> Ids() {
        std::vector<std::string> out;
        ds->First();
        while (!ds->Eof()) {
            out.push_back(ds->FieldByName("ID")->AsString());
            ds->Next();
        }
        return out;
    }
    // Hands the log over and leaves it empty, so that each comparison covers just the events since
    // the previous one.
    std::vector<std::string> TakeLog() { return std::exchange(log, {}); }

    TComponent owner{nullptr};
    TClientDataSet* ds = nullptr;
    std::vector<std::string> log;
};

TEST_F(DataSetTest, EmptyDataSetHasBofAndEofTogether) {
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_TRUE(ds->Bof());
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->RecordCount(), 0);
    // Record numbers start at 1, and 0 says that there is no current record. Reading a field in
    // that state gives null, while Delete raises.
    EXPECT_EQ(ds->RecNo(), 0);
    ds->Next();
    EXPECT_TRUE(ds->Eof());
    EXPECT_THROW(ds->Delete(), EDatabaseError);
    EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
}

TEST_F(DataSetTest, BofAndEofFollowTheClassLibrary) {
    Add(1, "a");
    Add(2, "b");
    Add(3, "c");
    struct Step {
        const char* move;
        int recNo;
        bool bof, eof;
    };
    // Reaching the last record does not set Eof; a Next that cannot move does. The second Next
    // lands on record 3 with Eof false, and the third stays there and sets it. Prior and Bof
    // mirror this, while First and Last set their flag straight away.
    const Step steps[] = {
        {"First", 1, true, false}, {"Next", 2, false, false}, {"Next", 3, false, false}, {"Next", 3, false, true},
        {"Prior", 2, false, false}, {"Prior", 1, false, false}, {"Prior", 1, true, false}, {"Last", 3, false, true},
        {"First", 1, true, false},
    };
    for (const Step& s : steps) {
        std::string m = s.move;
        if (m == "First") ds->First();
        else if (m == "Last") ds->Last();
        else if (m == "Next") ds->Next();
        else ds->Prior();
        EXPECT_EQ(ds->RecNo(), s.recNo) << m;
        EXPECT_EQ(ds->Bof(), s.bof) << m << " at " << s.recNo;
        EXPECT_EQ(ds->Eof(), s.eof) << m << " at " << s.recNo;
    }
    EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "2", "3"}));
    // Ids left the cursor on record 3, so only two of the five steps back are possible. MoveBy
    // returns the steps really taken, without a sign, and the cut-short move sets Bof.
    EXPECT_EQ(ds->MoveBy(-5), 2);
    EXPECT_TRUE(ds->Bof());
}

TEST_F(DataSetTest, StateMachineAndEventOrder) {
    Add(1, "a");
    TakeLog();
    struct Case {
        const char* action;
        TDataSetState state;
        std::vector<std::string> events;
    };
    // Each row starts from the state the one before it left, so the order of the rows matters. A
    // second Edit fires nothing, and writing a field raises no data set event. Insert reports the
    // scroll between BeforeInsert and OnNewRecord, and its AfterScroll comes last.
    const Case cases[] = {
        {"Edit", dsEdit, {"BeforeEdit", "AfterEdit"}},
        {"Edit", dsEdit, {}},
        {"Cancel", dsBrowse, {"BeforeCancel", "AfterCancel"}},
        {"Insert", dsInsert, {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
        {"SetName", dsInsert, {}},
        {"Post", dsBrowse, {"BeforePost", "AfterPost"}},
        {"Delete", dsBrowse, {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
        {"Close", dsInactive, {"BeforeClose", "AfterClose"}},
    };
    for (const Case& c : cases) {
        std::string a = c.action;
        if (a == "Edit") ds->Edit();
        else if (a == "Cancel") ds->Cancel();
        else if (a == "Insert") ds->Insert();
        else if (a == "SetName") ds->FieldByName("NAME")->SetAsString("x");
        else if (a == "Post") ds->Post();
        else if (a == "Delete") ds->Delete();
        else ds->Close();
        EXPECT_EQ(ds->State(), c.state) << a;
        EXPECT_EQ(TakeLog(), c.events) << a;
    }
}

TEST_F(DataSetTest, EditOnEmptySetInsertsAndPostInBrowseRaises) {
    // With no record to edit, Edit turns into an insert.
    ds->Edit();
    EXPECT_EQ(ds->State(), dsInsert);
    ds->Cancel();
    EXPECT_THROW(ds->Post(), EDatabaseError);
    EXPECT_THROW(ds->FieldByName("ID")->SetAsInteger(1), EDatabaseError);
    try {
        ds->FieldByName("ID")->SetAsInteger(1);
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "cdsTest: Dataset not in edit or insert mode");
    }
}

TEST_F(DataSetTest, UntouchedInsertIsDiscardedOnScrollAndOnTheNextInsert) {
    Add(1, "a");
    Add(2, "b");
    // OnNewRecord sets a default; the record still counts as untouched.
    ds->OnNewRecord = TDataSetNotifyEvent(this, "nr", [](TDataSet* d) { d->FieldByName("NAME")->SetAsString("new"); });
    // Modified stays false although the handler above wrote NAME, because values set inside
    // OnNewRecord count as defaults and not as the user's input.
    ds->Insert();
    EXPECT_FALSE(ds->Modified());
    ds->First();
    EXPECT_EQ(ds->RecordCount(), 2);
    ds->Append();
    // The second Append drops the untouched record of the first, so after the Cancel there are
    // still the two original rows.
    ds->Append();
    EXPECT_EQ(ds->State(), dsInsert);
    ds->Cancel();
    EXPECT_EQ(ds->RecordCount(), 2);
    // A touched one is posted by the scroll.
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(3);
    // Leaving a record that has been written to posts it without an explicit Post, which brings
    // the count to three.
    ds->First();
    EXPECT_EQ(ds->RecordCount(), 3);
}

TEST_F(DataSetTest, CancelFromInsideOnNewRecordLeavesBrowse) {
    Add(1, "a");
    // The handler cancels the very insert that is being set up. Append has to notice on return
    // that the set is back in browse state and stop there, without firing AfterInsert.
    ds->OnNewRecord = TDataSetNotifyEvent(this, "nr", [](TDataSet* d) { d->Cancel(); });
    TakeLog();
    ds->Append();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->RecordCount(), 1);
    auto events = TakeLog();
    EXPECT_EQ(std::count(events.begin(), events.end(), "AfterInsert"), 0);
}

TEST_F(DataSetTest, BeforePostRefusalKeepsTheEditState) {
    Add(1, "a");
    ds->BeforePost = TDataSetNotifyEvent(this, "bp", [](TDataSet*) { Abort(); });
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("b");
    // Abort raises EAbort, and Post passes it on to the caller after leaving both the edit state
    // and the typed value alone. Once the handler is cleared, the same edit can be posted.
    EXPECT_THROW(ds->Post(), EAbort);
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "b");
    ds->BeforePost.Clear();
    ds->Post();
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "b");
}

TEST_F(DataSetTest, RequiredFieldIsCheckedAtPost) {
    ds->Close();
    ds->FieldDefs().Clear();
    // The last argument marks the field as required.
    ds->FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
    ds->CreateDataSet();
    // The message names the field by its display label, not by its field name ID.
    ds->FieldByName("ID")->SetDisplayLabel("编号");
    ds->Append();
    try {
        ds->Post();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field '编号' must have a value");
    }
    // A failed Post stays in insert state, so the missing value can still be filled in.
    EXPECT_EQ(ds->State(), dsInsert);
}

TEST_F(DataSetTest, AfterPostMayPostAnotherRecordAndLocate) {
    Add(1, "a");
    Add(2, "b");
    // The cascade: after a post of row 1, row 2 is edited and posted, then row 1 is found again.
    bool cascading = false;
    ds->AfterPost = TDataSetNotifyEvent(this, "ap", [&](TDataSet* d) {
        // The Post of row 2 inside this handler fires AfterPost again. The flag makes that inner
        // call return at once; without it the handler would go on calling itself.
        if (cascading) return;
        cascading = true;
        ASSERT_TRUE(d->Locate("ID", OleVariant(2)));
        d->Edit();
        d->FieldByName("NAME")->SetAsString("moved");
        d->Post();
        ASSERT_TRUE(d->Locate("ID", OleVariant(1)));
        cascading = false;
    });
    ds->First();
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("changed");
    ds->Post();
    // The handler moved to row 2 and back. The outer Post must leave the cursor where the handler
    // put it and must not disturb either row's new value.
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "changed");
    ds->Next();
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "moved");
}

TEST_F(DataSetTest, InsertGoesBeforeTheCurrentRecordAppendToTheEnd) {
    Add(1, "a");
    Add(2, "b");
    ds->First();
    ds->Next();
    ds->Insert();
    ds->FieldByName("ID")->SetAsInteger(9);
    ds->Post();
    // Inserting while row 2 is current gives the new record number 2 and pushes the old row 2 to
    // 3.
    EXPECT_EQ(ds->RecNo(), 2);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "9", "2"}));
}

TEST_F(DataSetTest, DeleteMovesToTheNextRecord) {
    Add(1, "a");
    Add(2, "b");
    Add(3, "c");
    ds->First();
    ds->Next();
    ds->Delete();
    // Deleting the middle row makes the following one current. When the last row goes, there is
    // none after it, so the cursor falls back to the row before.
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
    ds->Delete();
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
    ds->Delete();
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_TRUE(ds->Bof() && ds->Eof());
}

TEST_F(DataSetTest, LocateOverTwoFieldsFiresScrollEvents) {
    Add(1, "a");
    Add(2, "b");
    Add(2, "c");
    TakeLog();
    EXPECT_TRUE(ds->Locate("ID;NAME", OleVariant::ArrayOf({OleVariant(2), OleVariant("c")})));
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"BeforeScroll", "AfterScroll"}));
    // Both values occur in the set but not in the same row, so nothing matches. A failed search
    // fires BeforeScroll without AfterScroll and leaves the cursor on record 3.
    EXPECT_FALSE(ds->Locate("ID;NAME", OleVariant::ArrayOf({OleVariant(1), OleVariant("c")})));
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"BeforeScroll"}));
    // The stored text is a lower-case c, and the search respects case unless loCaseInsensitive is
    // given.
    EXPECT_FALSE(ds->Locate("NAME", OleVariant("C")));
    EXPECT_TRUE(ds->Locate("NAME", OleVariant("C"), loCaseInsensitive));
    EXPECT_TRUE(ds->Locate("id", OleVariant("1")));   // a text value finds the number
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_THROW(ds->Locate("NOPE", OleVariant(1)), EDatabaseError);
    // Two key fields need an array of two values; a single value is refused instead of being
    // matched against the first field.
    EXPECT_THROW(ds->Locate("ID;NAME", OleVariant(1)), EDatabaseError);
    // Key values whose bounds end at the largest int are read as they stand.
    const int top = std::numeric_limits<int>::max();
    // The array runs from top - 1 to top. A loop that steps its index past the upper bound would
    // overflow int here, so the values have to be read by a count from the lower bound or in a
    // similar way.
    OleVariant keys = OleVariant::CreateArray({{top - 1, top}});
    keys.PutElement({top - 1}, 2);
    keys.PutElement({top}, "b");
    EXPECT_TRUE(ds->Locate("ID;NAME", keys));
    EXPECT_EQ(ds->RecNo(), 2);
}

TEST_F(DataSetTest, BookmarksSurviveReorderingAndDeletedOnesFail) {
    Add(3, "c");
    Add(1, "a");
    ds->First();
    // Taken on the record with ID 3 while it is in first place. Sorting by ID moves that record to
    // second place, and the bookmark has to follow the record, not the position.
    TBookmark b = ds->GetBookmark();
    ds->SetIndexFieldNames("ID");
    ds->First();
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
    ds->GotoBookmark(b);
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
    ds->Delete();
    // Once its record is gone the bookmark can be tested without an exception, but going to it
    // raises.
    EXPECT_FALSE(ds->BookmarkValid(b));
    EXPECT_THROW(ds->GotoBookmark(b), EDatabaseError);
}

TEST_F(DataSetTest, ActiveRecordScopeReadsAnotherRowWithoutMoving) {
    Add(1, "a");
    Add(2, "b");
    ds->First();
    std::vector<std::string> seen;
    ds->FieldByName("NAME")->OnGetText = TFieldGetTextEvent(this, "gt", [&](TField* f, std::string& text, bool) {
        text = "<" + f->AsString() + ">";
        // Records which row the data set reports while the text is being made: 2 inside the scope
        // and 1 after it, so handlers see the row being drawn and not the cursor's row.
        seen.push_back(IntToStr(f->DataSet()->RecNo()));
    });
    {
        // Makes row 2 the one that fields read from, for as long as the scope lives. The cursor
        // stays on row 1, which is visible again once the block ends.
        TActiveRecordScope scope(*ds, 2);
        ASSERT_TRUE(scope.Valid());
        EXPECT_EQ(ds->FieldByName("NAME")->DisplayText(), "<b>");
        EXPECT_EQ(ds->RecNo(), 2);
    }
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_EQ(ds->FieldByName("NAME")->DisplayText(), "<a>");
    EXPECT_EQ(seen, (std::vector<std::string>{"2", "1"}));
    // The set has two rows, so row 5 does not exist. The scope reports this through Valid and does
    // not throw, which means callers must ask before they read.
    TActiveRecordScope outside(*ds, 5);
    EXPECT_FALSE(outside.Valid());
}

TEST_F(DataSetTest, ActiveRecordScopeOnTheEditedRecordAndTheInsertPosition) {
    Add(1, "a");
    Add(2, "b");
    Add(3, "c");
    ds->SetRecNo(2);
    // Taken before the edit starts, to show that the record keeps its identity while its values
    // are being read from the edit buffer.
    TBookmark second = ds->GetBookmark();
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("B");
    {
        // The edited record reads its edit buffer and still knows its number (grids colour rows by it).
        TActiveRecordScope scope(*ds, 2);
        EXPECT_EQ(ds->RecNo(), 2);
        EXPECT_EQ(scope.Bookmark(), second);
        EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "B");
    }
    ds->Cancel();
    // Zero means that no insert is under way. Otherwise it is the number the new record would get:
    // 2 when inserting at row 2, and 4 when appending to three rows.
    EXPECT_EQ(ds->InsertPosition(), 0);
    ds->Insert();
    EXPECT_EQ(ds->InsertPosition(), 2);   // before the current record
    ds->Cancel();
    ds->Append();
    EXPECT_EQ(ds->InsertPosition(), 4);   // after the last
    ds->Cancel();
}

TEST_F(DataSetTest, DisableControlsCountsAndSilencesDataSources) {
    Add(1, "a");
    // A stack object that also has an owner: its destructor must take it off the owner's list, or
    // the owner would delete it a second time.
    TDataSource src(&owner);
    int changes = 0;
    src.OnDataChange = TDataChangeEvent(this, "dc", [&](TObject*, TField*) { ++changes; });
    src.SetDataSet(ds);
    ds->DisableControls();
    // Calls are counted, so two disables need two enables. The first EnableControls below
    // therefore still reports controls as disabled.
    ds->DisableControls();
    ds->First();
    ds->EnableControls();
    EXPECT_TRUE(ds->ControlsDisabled());
    EXPECT_EQ(changes, 0);
    ds->EnableControls();
    EXPECT_FALSE(ds->ControlsDisabled());
    // The move made while controls were disabled is not lost. It arrives as a single notice when
    // the count gets back to zero.
    EXPECT_EQ(changes, 1);
    ds->EnableControls();   // extra calls do nothing
    EXPECT_FALSE(ds->ControlsDisabled());
}

TEST_F(DataSetTest, FieldsByNameAndIndex) {
    EXPECT_EQ(ds->FindField("nope"), nullptr);
    EXPECT_THROW(ds->FieldByName("nope"), EDatabaseError);
    // Field names are matched without regard to case, and the field still reports its name as it
    // was defined.
    EXPECT_EQ(ds->FieldByName("name")->FieldName(), "NAME");
    TField* amount = ds->FieldByName("AMOUNT");
    // Moving AMOUNT to the front shifts the others along, so ID goes from index 0 to 1.
    amount->SetIndex(0);
    EXPECT_EQ(ds->Fields()[0], amount);
    EXPECT_EQ(ds->FieldByName("ID")->Index(), 1);
    EXPECT_EQ(amount->ClassName(), "TFloatField");
    EXPECT_EQ(ds->FieldByName("NAME")->ClassName(), "TStringField");
}

TEST_F(DataSetTest, EventsByNameAreTheEventMembers) {
    // The result is the address of the member itself, so assigning through it sets the event. The
    // fixture's logging depends on this. An unknown name gives null.
    EXPECT_EQ(ds->EventByName("afterscroll"), &ds->AfterScroll);
    EXPECT_EQ(ds->EventByName("OnNewRecord"), &ds->OnNewRecord);
    EXPECT_EQ(ds->EventByName("OnSomething"), nullptr);
}

TEST_F(DataSetTest, CalculatedFieldsAreComputedInCalcState) {
    ds->Close();
    auto* calc = new TStringField(&owner);
    calc->SetFieldName("LABEL");
    calc->SetFieldKind(fkCalculated);
    calc->SetDataSet(ds);
    // Persistent data fields must exist once any field is persistent.
    for (const char* n : {"ID", "NAME"}) {
        // The cast gives both branches of the conditional a common type; pointers to two sibling
        // classes have none of their own.
        TField* f = n == std::string("ID") ? static_cast<TField*>(new TIntegerField(&owner)) : new TStringField(&owner);
        f->SetFieldName(n);
        f->SetDataSet(ds);
    }
    ds->FieldDefs().Clear();
    ds->FieldDefs().Add("ID", TFieldType::ftInteger);
    ds->FieldDefs().Add("NAME", TFieldType::ftString, 10);
    std::vector<TDataSetState> states;
    ds->OnCalcFields = TDataSetNotifyEvent(this, "cf", [&](TDataSet* d) {
        // While the handler runs the data set reports dsCalcFields, the state in which a
        // calculated field accepts values. The state before it has to come back afterwards, as the
        // check for dsBrowse shows.
        states.push_back(d->State());
        d->FieldByName("LABEL")->SetAsString(d->FieldByName("NAME")->AsString() + "!");
    });
    ds->CreateDataSet();
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(1);
    ds->FieldByName("NAME")->SetAsString("x");
    // The record is not posted yet, but LABEL already follows the new NAME.
    EXPECT_EQ(ds->FieldByName("LABEL")->AsString(), "x!");
    ds->Post();
    EXPECT_EQ(ds->FieldByName("LABEL")->AsString(), "x!");
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states[0], dsCalcFields);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_THROW(ds->FieldByName("LABEL")->SetAsString("no"), EDatabaseError);
}

// ---- the assignment pipeline

class FieldPipelineTest : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        // The row is added before any handler is attached, so order starts without entries from
        // it.
        Add(1, "old");
        name = ds->FieldByName("NAME");
        name->OnValidate = TFieldNotifyEvent(this, "v", [this](TField* f) {
            // The suffix would appear if Modified were already set during validation. The expected
            // entry is a plain validate:new, so the flag must be set after validation has passed.
            order.push_back("validate:" + f->AsString() + (f->DataSet()->Modified() ? ":modified" : ""));
            // Two ways to refuse a value: Abort raises the silent EAbort, while the next line
            // raises an error with a message. Both have to reach the caller with their own type.
            if (f->AsString() == "bad") Abort();
            if (f->AsString() == "worse") throw EConvertError("refused");
        });
        name->OnChange = TFieldNotifyEvent(this, "c", [this](TField* f) { order.push_back("change:" + f->AsString()); });
        src = new TDataSource(&owner);
        src->SetDataSet(ds);
        // The field is null when the notice concerns the whole record, and such a notice is logged
        // as data:- to tell it from a change of one field.
        src->OnDataChange = TDataChangeEvent(this, "dc", [this](TObject*, TField* f) {
            order.push_back(std::string("data:") + (f ? f->FieldName() : "-"));
        });
    }
    TField* name = nullptr;
    TDataSource* src = nullptr;
    std::vector<std::string> order;
};

TEST_F(FieldPipelineTest, ValidateSeesTheNewValueThenStoreModifiedChangeAndNotice) {
    ds->Edit();
    // Cleared after Edit, because entering the edit state may send notices of its own.
    order.clear();
    name->SetAsString("new");
    EXPECT_EQ(order, (std::vector<std::string>{"validate:new", "change:new", "data:NAME"}));
    EXPECT_TRUE(ds->Modified());
    EXPECT_EQ(name->AsString(), "new");
}

TEST_F(FieldPipelineTest, RefusalRestoresTheOldValueKeepsTheStateAndReachesTheCaller) {
    struct Case {
        const char* text;
        bool silent;
    };
    const Case cases[] = {{"bad", true}, {"worse", false}};
    for (const Case& c : cases) {
        ds->Edit();
        order.clear();
        if (c.silent) EXPECT_THROW(name->SetText(c.text), EAbort);
        else EXPECT_THROW(name->SetText(c.text), EConvertError);
        EXPECT_EQ(name->AsString(), "old") << c.text;
        EXPECT_EQ(ds->State(), dsEdit) << c.text;
        // The refused value must leave no trace: the old text is back and the record does not
        // count as modified, though it stays in edit state.
        EXPECT_FALSE(ds->Modified()) << c.text;
        EXPECT_EQ(order.size(), 1u) << c.text;   // no change event, no data notice
        ds->Cancel();
    }
}

TEST_F(FieldPipelineTest, ReadOnlyFieldAndBrowseStateAreRefused) {
    name->SetReadOnly(true);
    ds->Edit();
    try {
        name->SetAsString("x");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'NAME' cannot be modified");
    }
    // The by-name writer lifts the flag for the write.
    name->SetReadOnly(false);
    name->SetAsString("ok");
    name->SetReadOnly(true);
    EXPECT_EQ(name->AsString(), "ok");
    ds->Cancel();
    name->SetReadOnly(false);
    // The read-only flag is off by now, so this refusal comes from the browse state alone.
    EXPECT_THROW(name->SetAsString("x"), EDatabaseError);
}

TEST_F(FieldPipelineTest, SetTextGoesThroughOnSetTextAndTextThroughOnGetText) {
    // The handler stores through SetAsString, which bypasses OnSetText. Calling SetText here would
    // lead straight back into the handler.
    name->OnSetText = TFieldSetTextEvent(this, "st", [](TField* f, const std::string& t) { f->SetAsString(UpperCase(t)); });
    // One handler serves both texts. The flag is true for DisplayText and false for Text, the form
    // meant for editing.
    name->OnGetText = TFieldGetTextEvent(this, "gt", [](TField* f, std::string& t, bool display) {
        t = (display ? "D:" : "E:") + f->AsString();
    });
    ds->Edit();
    name->SetText("abc");
    EXPECT_EQ(name->AsString(), "ABC");
    EXPECT_EQ(name->Text(), "E:ABC");
    EXPECT_EQ(name->DisplayText(), "D:ABC");
    name->SetAsString("raw");   // AsString bypasses OnSetText
    EXPECT_EQ(name->AsString(), "raw");
}

TEST(FieldConversionTest, TypesConvertOrRefuseWithTheClassLibraryTexts) {
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    ds->FieldDefs().Add("I", TFieldType::ftInteger);
    ds->FieldDefs().Add("S", TFieldType::ftSmallint);
    ds->FieldDefs().Add("F", TFieldType::ftFloat);
    ds->FieldDefs().Add("B", TFieldType::ftBoolean);
    ds->FieldDefs().Add("D", TFieldType::ftDate);
    ds->FieldDefs().Add("T", TFieldType::ftString, 4);
    ds->CreateDataSet();
    ds->Append();
    struct Case {
        const char* field;
        const char* text;
        const char* stored;   // AsString afterwards; nullptr: refused
        const char* error;
    };
    // Spaces around a number are accepted, and an empty text empties the field. A well-formed
    // number outside the field's range gets a different message from a text that is no number at
    // all. Text that is too long is cut and not refused: abcdef becomes abcd in a field of size 4.
    const Case cases[] = {
        {"I", "42", "42", nullptr},
        {"I", " 7 ", "7", nullptr},
        {"I", "", "", nullptr},
        {"I", "4x", nullptr, "'4x' is not a valid integer value for field 'I'"},
        {"S", "40000", nullptr, "40000 is not a valid value for field 'S'. The allowed range is -32768 to 32767"},
        {"F", "2.5", "2.5", nullptr},
        {"F", "abc", nullptr, "'abc' is not a valid floating point value for field 'F'"},
        {"B", "t", "True", nullptr},
        {"B", "False", "False", nullptr},
        {"B", "maybe", nullptr, "'maybe' is not a valid boolean value for field 'B'"},
        {"D", "2024-02-29", "2024-02-29", nullptr},
        {"T", "abcdef", "abcd", nullptr},
        {"T", "", "", nullptr},
    };
    for (const Case& c : cases) {
        TField* f = ds->FieldByName(c.field);
        if (c.stored) {
            f->SetText(c.text);
            EXPECT_EQ(f->AsString(), c.stored) << c.field << " " << c.text;
        } else {
            // Emptied first, so that a value left by an earlier row cannot affect this one.
            f->SetText("");
            try {
                f->SetText(c.text);
                // ADD_FAILURE records the miss and goes on with the next row, where FAIL would
                // leave the test.
                ADD_FAILURE() << c.field << " " << c.text;
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), c.error);
            }
        }
    }
    ds->FieldByName("T")->SetAsString("");
    EXPECT_FALSE(ds->FieldByName("T")->IsNull());   // an empty text is a value
    ds->FieldByName("I")->Clear();
    EXPECT_TRUE(ds->FieldByName("I")->IsNull());
    // A null field reads as 0 when asked for a number, so callers that must tell the two apart
    // have to use IsNull.
    EXPECT_EQ(ds->FieldByName("I")->AsInteger(), 0);
}

TEST(FieldConversionTest, FloatValuesIntoNumberFieldsRoundOrRefuse) {
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    ds->FieldDefs().Add("I", TFieldType::ftInteger);
    ds->FieldDefs().Add("L", TFieldType::ftLargeint);
    ds->FieldDefs().Add("N", TFieldType::ftBCD);
    ds->CreateDataSet();
    ds->Append();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* field;
        double value;
        const char* stored;  // AsString afterwards; nullptr: refused
        const char* error;
    };
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, where rounding to even would
    // give 2 and -2. The BCD field keeps four decimals, so 1.23456 becomes 1.2346. Values out of
    // range and infinities are refused, not clamped.
    const Case cases[] = {
        {"I", 2.5, "3", nullptr},
        {"I", -2.5, "-3", nullptr},
        {"I", 3e9, nullptr, "3000000000 is not a valid value for field 'I'. The allowed range is -2147483648 to 2147483647"},
        {"I", 1e30, nullptr, "1E30 is not a valid value for field 'I'. The allowed range is -2147483648 to 2147483647"},
        {"I", inf, nullptr, "'INF' is not a valid integer value for field 'I'"},
        {"L", 1e15, "1000000000000000", nullptr},
        {"L", 1e30, nullptr, "'1E30' is not a valid integer value for field 'L'"},
        {"L", -inf, nullptr, "'-INF' is not a valid integer value for field 'L'"},
        {"N", 1.23456, "1.2346", nullptr},
        {"N", inf, nullptr, "'INF' is not a valid floating point value for field 'N'"},
    };
    for (const Case& c : cases) {
        TField* f = ds->FieldByName(c.field);
        // Starting from null lets the check after a refusal prove that nothing was stored.
        f->Clear();
        if (c.stored) {
            f->SetValue(OleVariant(c.value));
            EXPECT_EQ(f->AsString(), c.stored) << c.field << " " << c.value;
        } else {
            try {
                f->SetValue(OleVariant(c.value));
                ADD_FAILURE() << c.field << " " << c.value;
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), c.error);
            }
            EXPECT_TRUE(f->IsNull()) << c.field << " " << c.value;
        }
    }
}

TEST(FieldConversionTest, TextSizeCountsBytesOfTheCodePage) {
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    // Set before the text is written, since the size of the string field is measured in bytes of
    // this code page.
    ds->SetCodePage(936);
    ds->FieldDefs().Add("T", TFieldType::ftString, 5);
    ds->CreateDataSet();
    ds->Append();
    ds->FieldByName("T")->SetAsString("会计期间");   // 8 bytes in 936: two characters fit, and no half of a third
    EXPECT_EQ(ds->FieldByName("T")->AsString(), "会计");
    // One byte for the letter and two for each character: 1 + 2 + 2 fills the five bytes exactly,
    // so the third character is dropped.
    ds->FieldByName("T")->SetAsString("a会计期");
    EXPECT_EQ(ds->FieldByName("T")->AsString(), "a会计");
    ds->Cancel();
    ds->Close();
    ds->FieldDefs().Clear();
    ds->FieldDefs().Add("W", TFieldType::ftWideString, 3);   // wide sizes count characters
    ds->CreateDataSet();
    ds->Append();
    ds->FieldByName("W")->SetAsString("会计期间");
    EXPECT_EQ(ds->FieldByName("W")->AsString(), "会计期");
}

TEST(FieldConversionTest, DisplayAndEditFormats) {
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    ds->FieldDefs().Add("F", TFieldType::ftFloat);
    ds->CreateDataSet();
    ds->Append();
    TField* f = ds->FieldByName("F");
    f->SetAsFloat(1234.5);
    f->SetDisplayFormat("#,##0.00");
    f->SetEditFormat("0.0");
    // The display format affects DisplayText and the edit format affects Text. AsString follows
    // neither and gives the plain number.
    EXPECT_EQ(f->DisplayText(), "1,234.50");
    EXPECT_EQ(f->Text(), "1234.5");
    EXPECT_EQ(f->AsString(), "1234.5");
}

// ---- indexes

TEST_F(DataSetTest, IndexesAreStableKeepTheCurrentRecordAndFollowPosts) {
    Add(1, "b", 10);
    Add(2, "a", 20);
    Add(3, "b", 30);
    Add(4, "a", 40);
    ds->First();
    ds->Next();   // ID 2
    ds->SetIndexFieldNames("NAME");
    // Choosing an index reorders the rows but keeps the same record current, here ID 2, which is
    // now in first place.
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
    // Rows with equal names stay in the order they were added: 2 before 4 under a, and 1 before 3
    // under b.
    EXPECT_EQ(Ids(), (std::vector<std::string>{"2", "4", "1", "3"}));

    ds->IndexDefs().Add("byNameDesc", "NAME", ixDescending);
    ds->SetIndexName("byNameDesc");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "3", "2", "4"}));   // ties keep their order

    // DescFields reverses AMOUNT alone while NAME still ascends: under a come 40 and 20, which are
    // IDs 4 and 2, and under b come 30 and 10, which are IDs 3 and 1.
    ds->IndexDefs().Add("mixed", "NAME;AMOUNT", 0).DescFields = "AMOUNT";
    ds->SetIndexName("mixed");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"4", "2", "3", "1"}));

    ds->SetIndexFieldNames("AMOUNT");
    ds->Locate("ID", OleVariant(1));
    ds->Edit();
    // The posted amount goes from 10 to 35, between 30 and 40, so the record moves from first to
    // third place and the cursor goes with it.
    ds->FieldByName("AMOUNT")->SetAsFloat(35);
    ds->Post();
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"2", "3", "1", "4"}));

    EXPECT_THROW(ds->SetIndexFieldNames("NOPE"), EDatabaseError);
    EXPECT_EQ(ds->IndexFieldNames(), "AMOUNT");   // a refused index keeps the old one
    EXPECT_THROW(ds->SetIndexName("missing"), EDatabaseError);
    // An empty field list drops the index and brings back the order in which the rows were added.
    ds->SetIndexFieldNames("");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(DataSetTest, CaseInsensitiveIndexAndCodePageByteOrder) {
    ds->SetCodePage(936);
    Add(1, "b");
    Add(2, "A");
    Add(3, "a");
    Add(4, "中");   // GBK D6D0 sorts after ASCII
    Add(5, "啊");   // GBK B0A1 sorts before D6D0 although U+554A > U+4E2D
    ds->SetIndexFieldNames("NAME");
    // Compared by bytes, the capital A (41) comes before a (61) and b (62).
    EXPECT_EQ(Ids(), (std::vector<std::string>{"2", "3", "1", "5", "4"}));
    ds->IndexDefs().Add("ci", "NAME", ixCaseInsensitive);
    ds->SetIndexName("ci");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"2", "3", "1", "5", "4"}));
    ds->IndexDefs().Add("ciDesc", "NAME", ixCaseInsensitive | ixDescending);
    ds->SetIndexName("ciDesc");
    // Without case, A and a are equal, so IDs 2 and 3 keep their order of entry even when the
    // index descends; the direction reverses the groups, not the ties.
    EXPECT_EQ(Ids(), (std::vector<std::string>{"4", "5", "1", "2", "3"}));
}

// ---- data links

TEST_F(DataSetTest, FieldDataLinkEditsThroughTheSourceAndWritesBackOnlyWhenModified) {
    Add(1, "a");
    TDataSource src(&owner);
    src.SetDataSet(ds);
    TFieldDataLink link;
    link.SetDataSource(&src);
    link.SetFieldName("NAME");
    ASSERT_EQ(link.Field(), ds->FieldByName("NAME"));
    std::string control = "typed";
    int writes = 0, changes = 0;
    // Stands in for a control handing over its text. The link calls it when the record is about to
    // be posted, provided Modify has marked the link as changed.
    link.OnUpdateData = TNotifyEvent(this, "ud", [&](TObject*) {
        ++writes;
        link.Field()->SetAsString(control);
    });
    link.OnDataChange = TNotifyEvent(this, "dc", [&](TObject*) { ++changes; });

    EXPECT_TRUE(link.Edit());
    EXPECT_EQ(ds->State(), dsEdit);
    ds->Post();
    EXPECT_EQ(writes, 0);   // not modified: nothing written
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "a");

    link.Edit();
    // Edit alone puts the data set into edit state. Modify is what tells the link that the control
    // holds something to write back.
    link.Modify();
    ds->Post();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "typed");
    EXPECT_GT(changes, 0);

    src.SetAutoEdit(false);
    // With AutoEdit off the link may not start an edit itself, so Edit returns false and the data
    // set stays in browse state.
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(DataSetTest, FocusControlReachesTheLinkOfThatField) {
    Add(1, "a");
    TDataSource src(&owner);
    src.SetDataSet(ds);
    TFieldDataLink nameLink, idLink;
    nameLink.SetDataSource(&src);
    nameLink.SetFieldName("NAME");
    idLink.SetDataSource(&src);
    idLink.SetFieldName("ID");
    int nameFocus = 0, idFocus = 0;
    nameLink.OnFocusControl = TNotifyEvent(this, "f1", [&](TObject*) { ++nameFocus; });
    idLink.OnFocusControl = TNotifyEvent(this, "f2", [&](TObject*) { ++idFocus; });
    // Both links hang on the same source, so the request has to be matched by field and must not
    // go to every link.
    ds->FieldByName("NAME")->FocusControl();
    EXPECT_EQ(nameFocus, 1);
    EXPECT_EQ(idFocus, 0);
}

TEST_F(DataSetTest, StateChangeReachesTheDataSource) {
    Add(1, "a");
    TDataSource src(&owner);
    std::vector<TDataSetState> states;
    src.OnStateChange = TNotifyEvent(this, "sc", [&](TObject* s) { states.push_back(static_cast<TDataSource*>(s)->State()); });
    src.SetDataSet(ds);
    // Drops the notice that attaching the data set may have sent, leaving just the changes made by
    // Edit and Cancel.
    states.clear();
    ds->Edit();
    ds->Cancel();
    EXPECT_EQ(states, (std::vector<TDataSetState>{dsEdit, dsBrowse}));
}

TEST(DataSetLifetimeTest, LinksDropDefaultFieldsWhenTheDataSetCloses) {
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    ds->FieldDefs().Add("A", TFieldType::ftString, 3);
    ds->CreateDataSet();
    TDataSource src(&owner);
    src.SetDataSet(ds);
    TFieldDataLink link;
    link.SetDataSource(&src);
    link.SetFieldName("A");
    ASSERT_NE(link.Field(), nullptr);
    // Notices to controls are held back from here on, yet the link must still let go of its field
    // at Close. Default fields are destroyed when the data set closes, and a kept pointer would
    // dangle.
    ds->DisableControls();
    ds->Close();
    EXPECT_EQ(link.Field(), nullptr);
    ds->EnableControls();
}

TEST(DataSetLifetimeTest, FieldsSourcesAndDataSetsMayDieInAnyOrder) {
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    // Created by hand and owned by owner, so unlike a default field it outlives the data set it is
    // attached to.
    auto* f = new TStringField(&owner);
    f->SetFieldName("A");
    f->SetSize(3);
    f->SetDataSet(ds);
    auto* src = new TDataSource(&owner);
    src->SetDataSet(ds);
    TFieldDataLink link;
    link.SetDataSource(src);
    ds->CreateDataSet();
    // Deleted ahead of its link and its data set. Each side has to clear its pointer to the other,
    // or a later call or destructor would touch freed memory.
    delete src;
    EXPECT_EQ(link.DataSource(), nullptr);
    delete ds;
    // The field has been told that its data set is gone, so reading it gives null. The owner
    // deletes the field later, when the test ends.
    EXPECT_EQ(f->DataSet(), nullptr);
    EXPECT_TRUE(f->IsNull());
}

}  // namespace
