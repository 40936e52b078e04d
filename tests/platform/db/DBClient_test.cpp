// The client data set against the in-memory provider: packets, nested bodies following their head,
// the change log and the delta, ApplyUpdates with reconcile, CancelUpdates, clones and local data.
#include "platform/db/DBClient.h"

#include <gtest/gtest.h>

#include "platform/rtl/SysUtils.h"
#include "support/DbFixtures.h"

namespace {

// The framework builds a new fixture for each test, so every test starts from its own server
// holding the years 2021 to 2023 with periods 01 to 03 in each, and changes stored by one test
// never reach another.
class ClientDataSetTest : public ::testing::Test {
protected:
    void SetUp() override { AddYears(server, 3, 3); }
    TMemoryProviderServer server;
};

// Walks the whole data set and leaves its cursor at the end, so a caller that needs a certain
// record afterwards must locate it again. Walking a head also moves the body that follows it.
std::vector<std::string> Column(TDataSet* ds, const char* field) {
    std::vector<std::string> out;
    ds->First();
    while (!ds->Eof()) {
        out.push_back(ds->FieldByName(field)->AsString());
        ds->Next();
    }
    return out;
}

TEST_F(ClientDataSetTest, PacketRecordsAndFetchOnDemand) {
    struct Case {
        int packetRecords;
        int rowsAtOpen;
        bool allFetched;
    };
    // -1 asks for everything at once and 0 for no rows at all. 2 leaves the third year on the
    // server, while 5 exceeds the three rows available, so that single packet already completes
    // the set.
    const Case cases[] = {{-1, 3, true}, {0, 0, false}, {2, 2, false}, {5, 3, true}};
    for (const Case& c : cases) {
        TComponent owner(nullptr);
        auto* ds = new TClientDataSet(&owner);
        ds->SetRemoteServer(&server);
        ds->SetProviderName("pvdMain");
        ds->SetPacketRecords(c.packetRecords);
        // With fetching on demand switched off, the record count shows just what the opening
        // packet brought.
        ds->SetFetchOnDemand(false);
        ds->Open();
        EXPECT_EQ(ds->RecordCount(), c.rowsAtOpen) << c.packetRecords;
        EXPECT_EQ(ds->AllFetched(), c.allFetched) << c.packetRecords;
        // The field size is known even in the case that fetched no rows, so the field definitions
        // do not depend on a record arriving.
        EXPECT_EQ(ds->FieldByName("MG001")->Size(), 4);
    }
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    ds->SetRemoteServer(&server);
    ds->SetProviderName("pvdMain");
    ds->SetPacketRecords(2);
    ds->Open();
    ds->Last();   // FetchOnDemand (the default) fetches the rest
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_TRUE(ds->AllFetched());
    ds->SetFetchOnDemand(false);
    // GetNextPacket returns the number of rows it added, which is 0 once everything has been
    // fetched.
    EXPECT_EQ(ds->GetNextPacket(), 0);
}

TEST_F(ClientDataSetTest, GetNextPacketAppendsAndClosingReleasesTheCursor) {
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    ds->SetRemoteServer(&server);
    ds->SetProviderName("pvdMain");
    ds->SetPacketRecords(1);
    ds->SetFetchOnDemand(false);
    // The request is handed over before Open, and its first element reaches the server unchanged.
    // All three years are greater than 2000, so the rows seen below do not depend on the condition
    // being applied.
    ds->DataRequest(OleVariant::ArrayOf({OleVariant("MG001>'2000'"), OleVariant("")}));
    ds->Open();
    EXPECT_EQ(server.LastRequest()[0].AsString(), "MG001>'2000'");
    // Only one row is loaded and nothing is fetched on demand, so Last stops at record 1 with Eof
    // set. The explicit packet then appends 2022 behind the cursor and clears Eof without moving,
    // which is why Next is needed to reach it.
    ds->Last();
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->GetNextPacket(), 1);
    EXPECT_FALSE(ds->Eof());
    ds->Next();
    EXPECT_EQ(ds->FieldByName("MG001")->AsString(), "2022");
    // The 2023 row has not been fetched yet, so the server still holds a cursor for this client
    // until Close releases it.
    EXPECT_EQ(server.OpenCursorCount(), 1);
    EXPECT_THROW(ds->SetProviderName("pvdOther"), EDatabaseError) << "only while closed";
    ds->Close();
    EXPECT_EQ(server.OpenCursorCount(), 0);
}

TEST_F(ClientDataSetTest, OpenWithoutProviderOrWithAMissingFieldFails) {
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    EXPECT_THROW(ds->Open(), EDatabaseError);
    ds->SetRemoteServer(&server);
    ds->SetProviderName("pvdMain");
    // The failure applies to one opening only. The later attempts get past it, which lets the next
    // one fail for its own reason, the unknown field.
    server.FailNextOpen("Socket error");
    EXPECT_THROW(ds->Open(), EDatabaseError);
    // A failed open must leave the data set closed, because fields can be attached and the
    // provider changed only in that state.
    EXPECT_FALSE(ds->Active());
    auto* f = new TStringField(&owner);
    f->SetFieldName("MG999");
    f->SetDataSet(ds);
    try {
        ds->Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'MG999' not found");
    }
    EXPECT_FALSE(ds->Active());
    // Renaming the same field object to one the provider does deliver is enough for the next Open
    // to succeed, so the earlier failures left nothing behind that blocks a retry.
    f->SetFieldName("MG001");
    ds->Open();
    EXPECT_EQ(ds->FieldCount(), 1);   // persistent fields only
}

TEST_F(ClientDataSetTest, BodyFollowsTheHeadsCursor) {
    THeadBody hb(server);
    int bodyScrolls = 0;
    // The handler is attached after the head and body are already open, so scrolls caused by
    // opening are not counted.
    hb.body->AfterScroll = TDataSetNotifyEvent(this, "as", [&](TDataSet*) { ++bodyScrolls; });
    std::vector<std::string> years;
    hb.head->First();
    while (!hb.head->Eof()) {
        EXPECT_EQ(hb.body->RecordCount(), 3);
        EXPECT_EQ(hb.body->FieldByName("MH001")->AsString(), hb.head->FieldByName("MG001")->AsString());
        // Each move of the head puts the body on the first of its own rows, not at the position it
        // had under the previous head.
        EXPECT_TRUE(hb.body->Bof());
        years.push_back(hb.body->FieldByName("MH001")->AsString());
        hb.head->Next();
    }
    EXPECT_EQ(years, (std::vector<std::string>{"2021", "2022", "2023"}));
    // One scroll for each of the three heads is the least that must happen. The exact number is
    // left open, since repositioning may raise the event more than once.
    EXPECT_GE(bodyScrolls, 3);
    EXPECT_EQ(hb.body->ParentDataSet(), hb.head);
    hb.head->Close();
    EXPECT_FALSE(hb.body->Active());
}

TEST_F(ClientDataSetTest, BodyChangesMarkTheHeadWithoutPuttingItIntoEdit) {
    THeadBody hb(server);
    // The head is deliberately left in browse state while the body is edited, which is the
    // situation the assertions below depend on.
    hb.body->Locate("MH002", OleVariant("02"));
    hb.body->Edit();
    hb.body->FieldByName("MH004")->SetAsString("20210227");
    hb.body->Post();
    EXPECT_EQ(hb.head->State(), dsBrowse);
    EXPECT_EQ(hb.head->UpdateStatus(), usUnmodified);
    // The count includes nested changes, so the head reports 1 although its own record is
    // unmodified.
    EXPECT_EQ(hb.head->ChangeCount(), 1);
    TDelta d = hb.head->GetDelta();
    ASSERT_EQ(d.rows.size(), 1u);
    // A body change can travel only inside its head's delta row. The head is therefore sent as a
    // modify, with headUnchanged telling the receiver that just the nested rows differ.
    EXPECT_TRUE(d.rows[0].headUnchanged);
    EXPECT_EQ(d.rows[0].kind, TUpdateKind::ukModify);
    ASSERT_EQ(d.rows[0].nested[0].rows.size(), 1u);
    const TDeltaRow& body = d.rows[0].nested[0].rows[0];
    EXPECT_EQ(body.original[3].AsString(), "20210228");   // as fetched
    EXPECT_EQ(body.current[3].AsString(), "20210227");
    // The flags run parallel to the values, in field order: MH001 at 0, MH002 at 1, MH003 at 2 and
    // MH004 at 3. Only the end date was written, so only position 3 is set.
    EXPECT_EQ(body.changed, (std::vector<bool>{false, false, false, true, false}));
}

TEST_F(ClientDataSetTest, PostingTheHeadPostsThePendingBodyRow) {
    THeadBody hb(server);
    hb.head->Edit();
    hb.body->Edit();
    hb.body->FieldByName("MH003")->SetAsString("20201231");
    // The body is still in edit here. Posting the head has to post that row first, otherwise the
    // new start date would be left outside the change log.
    hb.head->Post();
    EXPECT_EQ(hb.body->State(), dsBrowse);
    // The head was put into edit but none of its values changed, so the single change counted is
    // the body row.
    EXPECT_EQ(hb.head->ChangeCount(), 1);
    // Moving the head reloads the body's view, which shows that the value was kept with the head
    // and not just in the edit buffer.
    hb.head->First();
    EXPECT_EQ(hb.body->FieldByName("MH003")->AsString(), "20201231");
}

TEST_F(ClientDataSetTest, CancellingTheHeadEditDropsBodyChangesMadeDuringIt) {
    THeadBody hb(server);
    hb.head->Edit();
    hb.body->Append();
    hb.body->FieldByName("MH002")->SetAsString("04");
    hb.body->Post();
    hb.body->First();
    hb.body->Delete();
    // One row added and one removed gives 3 again, the same number as at the start. The counts
    // therefore cannot prove the cancel worked, and the list of MH002 values below does: 04 is
    // gone and 01 is back.
    EXPECT_EQ(hb.body->RecordCount(), 3);
    hb.head->Cancel();
    EXPECT_EQ(hb.body->RecordCount(), 3);
    EXPECT_EQ(Column(hb.body, "MH002"), (std::vector<std::string>{"01", "02", "03"}));
    EXPECT_EQ(hb.head->ChangeCount(), 0);
}

TEST_F(ClientDataSetTest, BodyRowsAddedDuringAHeadEditAreKeptWhenTheHeadMoves) {
    THeadBody hb(server);
    hb.head->Edit();
    EXPECT_FALSE(hb.head->Modified());
    hb.body->Append();
    hb.body->FieldByName("MH002")->SetAsString("04");
    hb.body->Post();
    // Edit alone does not mark the head as modified, but a posted body row does. That flag decides
    // whether moving away posts the head or cancels it, so without it the new period would be lost
    // on Next.
    EXPECT_TRUE(hb.head->Modified());
    EXPECT_EQ(hb.head->State(), dsEdit);
    hb.head->Next();   // posts the head (and so keeps the body row) instead of cancelling it
    hb.head->First();
    EXPECT_EQ(hb.body->RecordCount(), 4);
    EXPECT_EQ(hb.head->ChangeCount(), 1);
}

TEST_F(ClientDataSetTest, BodyInsertWithoutAHeadRecordIsRefused) {
    TMemoryProviderServer empty;
    // The provider has field definitions but no rows, so both data sets open normally and the body
    // has no head record to belong to.
    empty.AddProvider("pvdMain", HeadMeta());
    THeadBody hb(empty);
    EXPECT_THROW(hb.body->Append(), EDatabaseError);
    // The refusal must come before the state changes, or the body would be stuck in insert with no
    // head to store the row under.
    EXPECT_EQ(hb.body->State(), dsBrowse);
}

TEST_F(ClientDataSetTest, NewHeadCarriesItsBodyRowsAsInserts) {
    THeadBody hb(server);
    hb.head->Append();
    hb.head->FieldByName("MG001")->SetAsString("2030");
    // The body rows are posted while the head itself is still an unposted insert, so they have to
    // be held for a record that is not yet in the log.
    for (const char* p : {"01", "02"}) {
        hb.body->Append();
        hb.body->FieldByName("MH001")->SetAsString("2030");
        hb.body->FieldByName("MH002")->SetAsString(p);
        hb.body->Post();
    }
    EXPECT_EQ(hb.body->RecordCount(), 2);
    hb.head->Post();
    EXPECT_EQ(hb.body->RecordCount(), 2);   // the body stays with its head
    // One inserted head plus two inserted body rows make 3, yet the delta below has a single
    // top-level row because the bodies are nested in it.
    EXPECT_EQ(hb.head->ChangeCount(), 3);
    TDelta d = hb.head->GetDelta();
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0].kind, TUpdateKind::ukInsert);
    ASSERT_EQ(d.rows[0].nested[0].rows.size(), 2u);
    EXPECT_EQ(d.rows[0].nested[0].rows[1].kind, TUpdateKind::ukInsert);

    EXPECT_EQ(hb.head->ApplyUpdates(0), 0);
    EXPECT_EQ(hb.head->ChangeCount(), 0);
    ASSERT_EQ(server.Rows("pvdMain").size(), 4u);
    // The new year was added behind the three existing ones, so it is at index 3, and its two
    // periods were stored by the same apply.
    EXPECT_EQ(server.Rows("pvdMain")[3].nested[0].rows.size(), 2u);
}

TEST_F(ClientDataSetTest, ChangeLogRules) {
    // changeCount is what the log reports, while kinds lists the top-level rows of the delta. They
    // can differ: a row edited to "x" and then back to "remark 2021" still counts 1 in the log but
    // sends nothing.
    struct Case {
        const char* name;
        std::function<void(TClientDataSet*)> act;
        int changeCount;
        std::vector<TUpdateKind> kinds;
    };
    auto edit = [](TClientDataSet* ds, const char* year, const char* remark) {
        ds->Locate("MG001", OleVariant(year));
        ds->Edit();
        ds->FieldByName("MG003")->SetAsString(remark);
        ds->Post();
    };
    // The cursor stays on the posted row, so the case that deletes an insert can call Delete
    // straight away without locating 2040.
    auto insert = [](TClientDataSet* ds) {
        ds->Append();
        ds->FieldByName("MG001")->SetAsString("2040");
        ds->Post();
    };
    const Case cases[] = {
        {"modify", [&](TClientDataSet* ds) { edit(ds, "2021", "x"); }, 1, {TUpdateKind::ukModify}},
        {"modify twice stays one", [&](TClientDataSet* ds) { edit(ds, "2021", "x"); edit(ds, "2021", "y"); }, 1, {TUpdateKind::ukModify}},
        {"modified back to the fetched values sends nothing", [&](TClientDataSet* ds) { edit(ds, "2021", "x"); edit(ds, "2021", "remark 2021"); }, 1, {}},
        {"edit of an insert stays an insert", [&](TClientDataSet* ds) { insert(ds); edit(ds, "2040", "z"); }, 1, {TUpdateKind::ukInsert}},
        {"deleting an insert drops it", [&](TClientDataSet* ds) { insert(ds); ds->Delete(); }, 0, {}},
        {"delete", [&](TClientDataSet* ds) { ds->Locate("MG001", OleVariant("2022")); ds->Delete(); }, 1, {TUpdateKind::ukDelete}},
        {"post without a change logs nothing", [&](TClientDataSet* ds) { ds->Edit(); ds->Post(); }, 0, {}},
    };
    for (const Case& c : cases) {
        // Every case gets its own server and client, so no case inherits changes from the one
        // before.
        TMemoryProviderServer s;
        AddYears(s, 3, 1);
        TComponent owner(nullptr);
        auto* ds = new TClientDataSet(&owner);
        ds->SetRemoteServer(&s);
        ds->SetProviderName("pvdMain");
        ds->Open();
        c.act(ds);
        EXPECT_EQ(ds->ChangeCount(), c.changeCount) << c.name;
        TDelta d = ds->GetDelta();
        std::vector<TUpdateKind> kinds;
        for (const TDeltaRow& r : d.rows) kinds.push_back(r.kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
    }
}

TEST_F(ClientDataSetTest, DeltaKeepsValuesAsFetchedAndOldValueReadsThem) {
    THeadBody hb(server);
    hb.head->Edit();
    // FLAG is fetched as 1 and posted twice, first as -2 and then as 2. The old value must remain
    // 1, not the intermediate -2, because the server compares it with what it has stored.
    hb.head->FieldByName("FLAG")->SetAsFloat(-2);
    hb.head->Post();
    hb.head->Edit();
    hb.head->FieldByName("FLAG")->SetAsFloat(2);
    hb.head->Post();
    EXPECT_EQ(hb.head->FieldByName("FLAG")->OldValue().AsDouble(), 1);
    EXPECT_EQ(hb.head->UpdateStatus(), usModified);
    TDelta d = hb.head->GetDelta();
    ASSERT_EQ(d.rows.size(), 1u);
    // In the head's field order FLAG is at index 3, after MG001, MG002 and MG003.
    EXPECT_EQ(d.rows[0].original[3].AsDouble(), 1);
    EXPECT_EQ(d.rows[0].current[3].AsDouble(), 2);
    // The delta travels as a variant.
    TDelta back = TDelta::FromVariant(hb.head->Delta());
    EXPECT_EQ(back.rows.size(), 1u);
}

TEST_F(ClientDataSetTest, CancelUpdatesRestoresHeadsAndBodies) {
    THeadBody hb(server);
    // The steps mix every kind of change on both levels: a body delete, a body edit and a head
    // edit under 2022, then a head delete of 2021 and a head insert of 2099. One cancel has to
    // undo them all.
    hb.head->Locate("MG001", OleVariant("2022"));
    hb.body->Last();
    hb.body->Delete();
    hb.body->First();
    hb.body->Edit();
    hb.body->FieldByName("MH004")->SetAsString("20221231");
    hb.body->Post();
    hb.head->Edit();
    hb.head->FieldByName("MG003")->SetAsString("changed");
    hb.head->Post();
    hb.head->First();
    hb.head->Delete();
    hb.head->Append();
    hb.head->FieldByName("MG001")->SetAsString("2099");
    hb.head->Post();
    EXPECT_GT(hb.head->ChangeCount(), 0);

    hb.head->CancelUpdates();
    EXPECT_EQ(hb.head->ChangeCount(), 0);
    // The deleted 2021 returns to its former place at the front, and the inserted 2099 is gone.
    EXPECT_EQ(Column(hb.head, "MG001"), (std::vector<std::string>{"2021", "2022", "2023"}));
    // Column left the head at its end, so 2022 must be located again before its own values and its
    // periods can be checked.
    hb.head->Locate("MG001", OleVariant("2022"));
    EXPECT_EQ(hb.head->FieldByName("MG003")->AsString(), "remark 2022");
    // The first value had been edited and the last row deleted, so this list covers both restored
    // body changes.
    EXPECT_EQ(Column(hb.body, "MH004"), (std::vector<std::string>{"20220128", "20220228", "20220328"}));
}

// The main road of the period screen, on the data-set layer alone: add a year, post it, edit it again,
// generate its periods into the body, change an end date whose after-post moves the next start date,
// save head and body in one apply.
TEST_F(ClientDataSetTest, AddYearGeneratePeriodsCascadeAndSave) {
    THeadBody hb(server);
    // With the body ordered by period number, the Next further down moves from period 05 to 06.
    hb.body->SetIndexFieldNames("MH002");
    TField* start = hb.body->FieldByName("MH003");
    // The start date is closed to ordinary edits. Code that has to write it lifts the flag just
    // for that assignment and sets it again at once.
    start->SetReadOnly(true);
    bool generating = false;
    std::string edited, oldEnd, newEnd;
    hb.body->FieldByName("MH004")->OnValidate = TFieldNotifyEvent(this, "v", [&](TField* f) {
        // Only a change to an existing row is recorded. Generated rows and rows being inserted
        // must not start the cascade.
        if (generating || f->DataSet()->State() != dsEdit) return;
        edited = f->DataSet()->FieldByName("MH002")->AsString();
        oldEnd = f->OldValue().AsString();
        newEnd = f->AsString();
    });
    hb.body->AfterPost = TDataSetNotifyEvent(this, "ap", [&](TDataSet* body) {
        TDataSet* head = body->ParentDataSet();
        // This runs before the early return below, so any body post takes a browsing head into
        // edit, even when no date has to move.
        if (head->State() == dsBrowse) head->Edit();   // the body's change puts the head into edit
        if (generating || edited.empty() || newEnd == oldEnd) return;
        // Period numbers are two-digit text: "05" gives 6 and so "06", while "09" gives "10"
        // without a zero. After "12" comes "13", which Locate does not find, so no start date
        // moves.
        std::string next = (std::stoi(edited) + 1 < 10 ? "0" : "") + IntToStr(std::stoi(edited) + 1);
        if (body->Locate("MH002", OleVariant(next))) {
            body->Edit();
            TField* s = body->FieldByName("MH003");
            s->SetReadOnly(false);
            // The first six characters are the year and month of the new end date, so "20300530"
            // gives "203005" and, with the fixed day, the start date "20300531".
            s->SetAsString(newEnd.substr(0, 6) + "31");
            s->SetReadOnly(true);
            // Posting below raises this same handler again. Making both values equal beforehand
            // stops that inner call at its early return; otherwise it would find period 06 again
            // and post it over and over.
            oldEnd = newEnd = body->FieldByName("MH004")->AsString();
            body->Post();
        }
        // Locating the next period moved the cursor, so it is put back on the row that was edited.
        // The caller then continues from period 05 as if nothing else had been touched.
        body->Locate("MH002", OleVariant(edited));
    });

    hb.head->Append();
    hb.head->FieldByName("MG001")->SetAsString("2030");
    hb.head->FieldByName("MG002")->SetAsString("20300101");
    hb.head->Post();        // entering the body posts the head...
    hb.head->Edit();        // ...and edits it again
    // While this is set, the validate handler records nothing and the after-post handler moves no
    // dates, so twelve appended rows cannot disturb each other.
    generating = true;
    for (int i = 1; i <= 12; ++i) {
        std::string no = (i < 10 ? "0" : "") + IntToStr(i);
        hb.body->Append();
        hb.body->FieldByName("MH001")->SetAsString("2030");
        hb.body->FieldByName("MH002")->SetAsString(no);
        start->SetReadOnly(false);
        start->SetAsString("2030" + no + "01");
        start->SetReadOnly(true);
        hb.body->FieldByName("MH004")->SetAsString("2030" + no + "28");
        hb.body->Post();
    }
    // From here on an edited end date cascades again, so this must be cleared before period 05 is
    // changed.
    generating = false;
    hb.body->First();
    EXPECT_EQ(hb.body->RecordCount(), 12);

    hb.body->Locate("MH002", OleVariant("05"));
    hb.body->Edit();
    hb.body->FieldByName("MH004")->SetAsString("20300530");
    hb.body->Post();
    EXPECT_EQ(hb.body->FieldByName("MH002")->AsString(), "05");
    hb.body->Next();
    EXPECT_EQ(hb.body->FieldByName("MH003")->AsString(), "20300531");
    // The cascade moves only the start of period 06. Its end date keeps the generated value, so
    // the chain stops after one step.
    EXPECT_EQ(hb.body->FieldByName("MH004")->AsString(), "20300628");

    // The cascade leaves the head in edit, so it has to be posted before the apply.
    hb.head->Post();
    EXPECT_EQ(hb.head->ApplyUpdates(0), 0);
    const TPacketRow& stored = server.Rows("pvdMain").back();
    EXPECT_EQ(stored.values[0].AsString(), "2030");
    ASSERT_EQ(stored.nested[0].rows.size(), 12u);
    // Row index 4 is period 05 with its new end date, and index 5 is period 06 with the moved
    // start date. Both the edit and its consequence reached the server in one apply.
    EXPECT_EQ(stored.nested[0].rows[4].values[3].AsString(), "20300530");
    EXPECT_EQ(stored.nested[0].rows[5].values[2].AsString(), "20300531");
    EXPECT_EQ(hb.head->ChangeCount(), 0);
}

// ---- apply and reconcile

class ApplyTest : public ClientDataSetTest {
protected:
    // Changes the end dates of 2021 from 20210128 to 20210127 and from 20210228 to 20210227. That
    // gives two log entries under one head, and the body is left on period 02.
    void ChangeTwoBodies(THeadBody& hb) {
        hb.head->First();
        for (const char* p : {"01", "02"}) {
            hb.body->Locate("MH002", OleVariant(p));
            hb.body->Edit();
            hb.body->FieldByName("MH004")->SetAsString(std::string("2021") + p + "27");
            hb.body->Post();
        }
    }
    // Refuses the body row of period 02.
    void RefusePeriod02() {
        server.OnApplyRow = [](const TDeltaRow& r, int depth) -> std::optional<TUpdateError> {
            // Depth 0 is a head row and depth 1 a body row, where index 1 holds MH002. The size is
            // checked first, so a row without current values is let through instead of being read
            // out of range.
            if (depth == 1 && r.current.size() > 1 && r.current[1].AsString() == "02") {
                TUpdateError e;
                e.message = "changed by another user";
                e.context = "PERMH 2021 02";
                e.errorCode = 77;
                return e;
            }
            return std::nullopt;
        };
    }
};

TEST_F(ApplyTest, SuccessfulApplyMergesAndStores) {
    THeadBody hb(server);
    ChangeTwoBodies(hb);
    EXPECT_EQ(hb.head->ApplyUpdates(0), 0);
    EXPECT_EQ(hb.head->ChangeCount(), 0);
    EXPECT_EQ(server.LastMaxErrors(), 0);
    EXPECT_EQ(server.Rows("pvdMain")[0].nested[0].rows[1].values[3].AsString(), "20210227");
    // An empty log returns 0 without contacting the server, which is why the apply count stays at
    // 1.
    EXPECT_EQ(hb.head->ApplyUpdates(0), 0);   // nothing left to send
    EXPECT_EQ(server.ApplyCount(), 1);
}

TEST_F(ApplyTest, EachReconcileAction) {
    struct Case {
        TReconcileAction action;
        int changesAfter;          // left in the log
        const char* period02End;   // in the client afterwards
    };
    // With MaxErrors 0 a single error prevents the commit, so even the accepted change to period
    // 01 stays pending. Only raCancel shortens the log, from 2 to 1, and puts period 02 back to
    // its fetched end date.
    const Case cases[] = {
        {raSkip, 2, "20210227"},      // nothing was committed: both changes stay
        {raCancel, 1, "20210228"},    // the refused change is dropped, the other stays
        {raAbort, 2, "20210227"},
    };
    for (const Case& c : cases) {
        TMemoryProviderServer s;
        AddYears(s, 3, 3);
        server.OnApplyRow = nullptr;
        THeadBody hb(s);
        ChangeTwoBodies(hb);
        s.OnApplyRow = [](const TDeltaRow& r, int depth) -> std::optional<TUpdateError> {
            if (depth == 1 && r.current[1].AsString() == "02") {
                TUpdateError e;
                e.message = "changed by another user";
                e.context = "PERMH 2021 02";
                e.errorCode = 77;
                return e;
            }
            return std::nullopt;
        };
        std::vector<std::string> seen;
        // The handler sits on the body because the refused row belongs to it. The event is raised
        // on the data set that owns the row, as the recorded name cdsBody1 confirms.
        hb.body->OnReconcileError = TReconcileErrorEvent(this, "re",
            [&](TCustomClientDataSet* ds, EReconcileError* e, TUpdateKind kind, TReconcileAction& action) {
                seen.push_back(ds->Name() + "|" + e->Message() + "|" + e->Context() + "|" + IntToStr(e->ErrorCode()) + "|" +
                               IntToStr(e->PreviousError()) + "|" + IntToStr(static_cast<int>(kind)));
                // The action is an output parameter: what the handler leaves in it decides what
                // happens to the refused change.
                action = c.action;
            });
        EXPECT_EQ(hb.head->ApplyUpdates(0), 1);
        // The last two numbers are the previous error, 0, and the update kind, where ukModify has
        // the value 0.
        EXPECT_EQ(seen, (std::vector<std::string>{"cdsBody1|changed by another user|PERMH 2021 02|77|0|0"}));
        EXPECT_EQ(hb.head->ChangeCount(), c.changesAfter) << c.action;
        hb.head->First();
        hb.body->Locate("MH002", OleVariant("02"));
        EXPECT_EQ(hb.body->FieldByName("MH004")->AsString(), c.period02End) << c.action;
        // Nothing was stored: MaxErrors 0 and one error.
        EXPECT_EQ(s.Rows("pvdMain")[0].nested[0].rows[0].values[3].AsString(), "20210128");
    }
}

TEST_F(ApplyTest, AbortStopsCallingTheHandler) {
    // This refuses rows at any depth, so the first row examined, the head, already fails and its
    // bodies are not tried.
    server.OnApplyRow = [](const TDeltaRow& r, int) -> std::optional<TUpdateError> {
        TUpdateError e;
        e.message = "no " + r.current[1].AsString();
        e.errorCode = r.current[1].AsString() == "01" ? 1 : 2;
        return e;
    };
    THeadBody hb(server);
    ChangeTwoBodies(hb);
    int calls = 0;
    hb.head->OnReconcileError = TReconcileErrorEvent(this, "re",
        [&](TCustomClientDataSet*, EReconcileError*, TUpdateKind, TReconcileAction& action) {
            ++calls;
            action = raAbort;
        });
    // The head row only carries body changes; the server refuses it first (depth 0) and stops.
    EXPECT_EQ(hb.head->ApplyUpdates(-1), 1);
    EXPECT_EQ(calls, 1);
    // Aborting resolves nothing, so both body changes are still waiting in the log.
    EXPECT_EQ(hb.head->ChangeCount(), 2);
}

TEST_F(ApplyTest, CommittedApplyWithErrorsMergesOnlyTheHeadsThatWereStored) {
    RefusePeriod02();
    THeadBody hb(server);
    ChangeTwoBodies(hb);   // 2021: periods 01 and 02, the server refuses 02
    hb.head->Next();       // 2022: period 03
    // The last row of 2022 is period 03, which the server accepts. This gives the apply one head
    // that succeeds next to one that fails.
    hb.body->Last();
    hb.body->Edit();
    hb.body->FieldByName("MH004")->SetAsString("20220327");
    hb.body->Post();
    int calls = 0;
    hb.body->OnReconcileError = TReconcileErrorEvent(this, "re",
        [&](TCustomClientDataSet*, EReconcileError*, TUpdateKind, TReconcileAction&) { ++calls; });
    // -1 sets no limit on errors, so heads without an error are committed even though another head
    // was refused.
    EXPECT_EQ(hb.head->ApplyUpdates(-1), 1);
    EXPECT_EQ(calls, 1);
    // The 2021 head with both of its bodies stays in the log; 2022 was stored and merged.
    EXPECT_EQ(hb.head->ChangeCount(), 2);
    const auto& stored = server.Rows("pvdMain");
    // Period 01 of 2021 was not refused itself, but a head and its bodies are stored as a unit, so
    // it keeps its old end date because period 02 failed.
    EXPECT_EQ(stored[0].nested[0].rows[0].values[3].AsString(), "20210128");
    EXPECT_EQ(stored[1].nested[0].rows[2].values[3].AsString(), "20220327");
    TDelta left = hb.head->GetDelta();
    ASSERT_EQ(left.rows.size(), 1u);
    EXPECT_EQ(left.rows[0].original[0].AsString(), "2021");
    // The delta still holds both 2021 periods, the accepted one included, so a later apply sends
    // the complete head again.
    EXPECT_EQ(left.rows[0].nested[0].rows.size(), 2u);
}

TEST_F(ApplyTest, AServerFailureChangesNothing) {
    THeadBody hb(server);
    ChangeTwoBodies(hb);
    server.FailNextApply("Socket error");
    // A failure of the whole call raises an exception and, unlike a refused row, is not counted in
    // the result. The log is left as it was, so the same changes can be sent again below.
    EXPECT_THROW(hb.head->ApplyUpdates(0), EDatabaseError);
    EXPECT_EQ(hb.head->ChangeCount(), 2);
    EXPECT_EQ(hb.head->ApplyUpdates(0), 0);
    EXPECT_EQ(hb.head->ChangeCount(), 0);
}

TEST_F(ApplyTest, StaleFlagIsRefusedByTheOptimisticLock) {
    THeadBody hb(server);
    // The client has already fetched FLAG as 1. Changing the stored value to 5 makes the old value
    // in its delta stale, so the update no longer matches the row on the server.
    server.Provider("pvdMain").rows[0].values[3] = OleVariant(5.0);   // someone else saved meanwhile
    hb.head->First();
    hb.head->Edit();
    hb.head->FieldByName("MG003")->SetAsString("mine");
    hb.head->Post();
    int errors = 0;
    hb.head->OnReconcileError = TReconcileErrorEvent(this, "re",
        [&](TCustomClientDataSet*, EReconcileError*, TUpdateKind kind, TReconcileAction& a) {
            ++errors;
            EXPECT_EQ(kind, TUpdateKind::ukModify);
            a = raCancel;
        });
    EXPECT_EQ(hb.head->ApplyUpdates(0), 1);
    EXPECT_EQ(errors, 1);
    // Cancelling the change returns the record to the values this client fetched and removes its
    // log entry.
    EXPECT_EQ(hb.head->FieldByName("MG003")->AsString(), "remark 2021");
    EXPECT_EQ(hb.head->ChangeCount(), 0);
}

// ---- clones and local data

TEST_F(ClientDataSetTest, CloneSeesLaterPostsWithItsOwnCursorAndIndex) {
    THeadBody hb(server);
    TComponent owner(nullptr);
    auto* clone = new TClientDataSet(&owner);
    // The clone shares the rows of the body but has its own position and order, so the index set
    // on it next does not affect the source.
    clone->CloneCursor(hb.body, true);
    EXPECT_EQ(clone->RecordCount(), 3);
    clone->SetIndexFieldNames("MH002");
    hb.body->Append();
    // "00" sorts before "01", so the row appended last in the source is the first one in the
    // clone's order.
    hb.body->FieldByName("MH002")->SetAsString("00");
    hb.body->Post();
    EXPECT_EQ(clone->RecordCount(), 4);
    clone->First();
    EXPECT_EQ(clone->FieldByName("MH002")->AsString(), "00");
    clone->Last();
    EXPECT_EQ(clone->FieldByName("MH002")->AsString(), "03");
    EXPECT_EQ(hb.body->FieldByName("MH002")->AsString(), "00");   // the source keeps its place
    // A clone of the body follows the head like the body does.
    hb.head->Next();
    clone->First();
    EXPECT_EQ(clone->FieldByName("MH001")->AsString(), "2022");
    // Edits through the clone are the same rows.
    clone->Edit();
    clone->FieldByName("MH003")->SetAsString("19991231");
    clone->Post();
    hb.body->First();
    EXPECT_EQ(hb.body->FieldByName("MH003")->AsString(), "19991231");
}

TEST(LocalDataSetTest, CreateDataSetWithNestedDefinitionsAndSetData) {
    TComponent owner(nullptr);
    auto* head = new TClientDataSet(&owner);
    head->SetName("cdsLocal");
    head->FieldDefs().Add("K", TFieldType::ftString, 4);
    TFieldDef& rows = head->FieldDefs().Add("ROWS", TFieldType::ftDataSet);
    // The nested columns must be defined before CreateDataSet, which builds the fields of both
    // levels from these definitions.
    rows.ChildDefs().Add("N", TFieldType::ftInteger);
    head->CreateDataSet();
    auto* body = new TClientDataSet(&owner);
    body->SetDataSetField(static_cast<TDataSetField*>(head->FieldByName("ROWS")));
    body->Open();
    // The head record is started first, because a body row can be added only under an existing
    // head record.
    head->Append();
    head->FieldByName("K")->SetAsString("a");
    body->Append();
    body->FieldByName("N")->SetAsInteger(7);
    body->Post();
    head->Post();
    TDataPacket p = head->GetDataPacket();
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0].nested[0].rows[0].values[0].AsInteger(), 7);
    // The inserted head and its one inserted body row each count.
    EXPECT_EQ(head->ChangeCount(), 2);
    EXPECT_THROW(head->ApplyUpdates(0), EDatabaseError);   // no provider to send to
    // Accepts the local changes as the new base values, which empties the log without needing a
    // server.
    head->MergeChangeLog();
    EXPECT_EQ(head->ChangeCount(), 0);

    auto* copy = new TClientDataSet(&owner);
    copy->SetData(head->Data());
    EXPECT_EQ(copy->RecordCount(), 1);
    copy->SetDataPacket(p);   // a packet the caller keeps is copied, not taken
    ASSERT_EQ(p.rows.size(), 1u);
    // The two values are K and the slot of the nested field ROWS. Were the packet moved from
    // instead of copied, these would be gone.
    EXPECT_EQ(p.rows[0].values.size(), 2u);
    EXPECT_EQ(p.rows[0].nested[0].rows[0].values[0].AsInteger(), 7);
    EXPECT_EQ(copy->ChangeCount(), 0);
    EXPECT_THROW(copy->SetData(OleVariant("junk")), EDatabaseError);
    EXPECT_EQ(copy->RecordCount(), 1);   // a refused packet loses nothing
}

TEST(LocalDataSetTest, FieldsAddedAtRunTimeBeforeOpen) {
    TMemoryProviderServer server;
    // Two years without periods are enough here, since no body is opened.
    AddYears(server, 2, 0);
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    ds->SetRemoteServer(&server);
    ds->SetProviderName("pvdMain");
    // A persistent data field plus an internal-calculated one added by BeforeOpen.
    auto* year = new TStringField(&owner);
    year->SetFieldName("MG001");
    year->SetDataSet(ds);
    ds->BeforeOpen = TDataSetNotifyEvent(&owner, "bo", [&owner](TDataSet* d) {
        // BeforeOpen runs on every opening, so this check keeps a second one from adding the same
        // field twice.
        if (d->FindField("MultiSelected")) return;
        auto* f = new TStringField(&owner);
        f->SetFieldName("MultiSelected");
        f->SetSize(1);
        f->SetFieldKind(fkInternalCalc);
        f->SetDataSet(d);
        // Index 0 moves the new field in front of MG001, which was attached earlier.
        f->SetIndex(0);
        f->SetReadOnly(true);
    });
    ds->Open();
    ASSERT_EQ(ds->FieldCount(), 2);
    EXPECT_EQ(ds->Fields()[0]->FieldName(), "MultiSelected");
    // An internal-calculated field has no counterpart in the provider's packet. It is therefore
    // exempt from the check that rejects unknown data fields, and it starts out null.
    EXPECT_TRUE(ds->Fields()[0]->IsNull());
    auto* late = new TStringField(&owner);
    late->SetFieldName("MG002");
    EXPECT_THROW(late->SetDataSet(ds), EDatabaseError) << "not while open";
    // Building the delta has to cope with a field the server does not know, and the field's mere
    // presence must not count as a change.
    TDelta d = ds->GetDelta();
    EXPECT_TRUE(d.rows.empty());
}

}  // namespace
