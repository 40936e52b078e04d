// Applying deltas: all or nothing, the FLAG lock between two socket clients, key clashes, an injected
// failure at the last body row, the order of body rows, text sizes in code-page bytes, and the rights
// and audit checks against the session.
#include "appserver/Providers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "appserver/Schema.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/Rtl.h"
#include "tests/appserver/support/ServerTestSupport.h"

namespace {

// GoogleTest builds a new fixture object for each test, so a test gets its own harness and sees
// nothing of the years another one stored. That is why "2024" can be added again and again in this
// file, and why a test may expect an empty table. The harness also outlives the connections, which
// are locals of the test bodies.
class ApplyTest : public ::testing::Test {
protected:
    TServerHarness harness;

    // The connection is returned logged in, since the provider calls of the tests depend on a
    // session user. The caller owns it; two calls give two separate sessions, which the tests on
    // concurrent changes need.
    std::unique_ptr<TSocketConnection> Connected(TTransport t, const std::string& user = kTestUser) {
        auto c = harness.Client(t);
        ConnectOk(*c, user);
        return c;
    }
    // The condition "1=2" matches no row, so the open serves only to bring back the field list. It
    // works on an empty table too, before any year exists.
    static TPacketMeta Meta(const TSocketConnection& c) {
        int64_t cursor = 0;
        return *c.Provider()->OpenProvider("pvdMain", OleVariant::ArrayOf({"1=2", ""}), 40, cursor).meta;
    }
    // With maxErrors left at 0 a single refused row rolls the whole delta back.
    // ErrorsBeyondTheMaximumRollEverythingBack shows the difference that a 1 makes.
    static TApplyResult Apply(const TSocketConnection& c, const TDelta& d, int maxErrors = 0) {
        return c.Provider()->ApplyUpdates("pvdMain", d, maxErrors);
    }
    static int BodyField(const TPacketMeta& meta) { return meta.IndexOf("qryBody"); }
    // Returns a reference into the nested list that meta points to, not a copy. Callers keep the
    // packet or meta in a named variable for as long as they use the result.
    static const TPacketMeta& BodyMeta(const TPacketMeta& meta) { return *meta.fields[BodyField(meta)].nested; }
    // A head that only carries body changes, as the client sends it.
    static TDelta BodyChanges(const TDataPacket& p, size_t row, std::vector<TDeltaRow> body) {
        // The delta shares the packet's field list, so the values copied from its rows already
        // stand in the right positions.
        TDelta d;
        d.meta = p.meta;
        TDeltaRow head;
        head.kind = TUpdateKind::ukModify;
        head.headUnchanged = true;
        head.rowId = 1;
        // Original and current are the same fetched values, so the head shows no difference of its
        // own and the nested rows are the only changes. A row number outside the packet throws
        // from at().
        head.original = head.current = p.rows.at(row).values;
        head.nested.push_back(TDeltaRows{std::move(body)});
        d.rows.push_back(head);
        return d;
    }
    // An insert fills only current and a delete only original. A modify starts with both alike,
    // and the caller then alters single values in current. The changed flags are not filled in
    // here; tests that want them set them on the returned row.
    static TDeltaRow BodyRow(TUpdateKind kind, const std::vector<OleVariant>& original, int rowId) {
        TDeltaRow r;
        r.kind = kind;
        r.rowId = rowId;
        (kind == TUpdateKind::ukInsert ? r.current : r.original) = original;
        if (kind == TUpdateKind::ukModify) r.current = original;
        return r;
    }
    // The client's head and body data sets on pvdMain over this connection.
    struct TClientSets {
        // The head is opened first because the body hangs on its qryBody field. From then on the
        // body shows the periods of whichever year the head stands on, so moving the head changes
        // what the body edits.
        TClientSets(const TSocketConnection& c, const std::string& condition) : provider(c.Provider()) {
            head = new TClientDataSet(&owner);
            head->SetRemoteServer(provider.get());
            head->SetProviderName("pvdMain");
            head->DataRequest(OleVariant::ArrayOf({condition, "MG001"}));
            head->Open();
            body = new TClientDataSet(&owner);
            body->SetDataSetField(static_cast<TDataSetField*>(head->FieldByName("qryBody")));
            body->Open();
        }
        // Edits one period of the head's current year and posts it into the client's log; nothing
        // goes to the server yet. A failed ASSERT leaves only this method, so the calling test
        // would run on with the failure recorded.
        void SetPeriodEnd(const std::string& period, const std::string& end) {
            // The period number alone is enough to find the row, because the body holds just the
            // periods of the current year.
            ASSERT_TRUE(body->Locate("MH002", OleVariant(period)));
            body->Edit();
            body->FieldByName("MH004")->SetAsString(end);
            body->FieldByName("MODIFIER")->SetAsString(kTestUser);   // stamped as the data modules do
            // The server accepts a change only if FLAG moves on by one, here from the 1 of a new
            // row to 2. Without this step the apply would be refused for FLAG and not for the
            // reason under test.
            body->FieldByName("FLAG")->SetAsFloat(body->FieldByName("FLAG")->AsFloat() + 1);
            body->Post();
        }
        // Declared before owner, so it is destroyed after it: the data sets hold only a raw
        // pointer to the provider and must be gone first.
        std::shared_ptr<IProviderServer> provider;
        TComponent owner{nullptr};
        // Both data sets belong to owner, which frees them, so neither pointer is deleted here.
        TClientDataSet* head;
        TClientDataSet* body;
    };
};

TEST_F(ApplyTest, SecondClientEditingTheSameYearGetsAReconcileError) {
    auto a = Connected(TTransport::Socket), b = Connected(TTransport::Socket);
    ASSERT_TRUE(Apply(*a, NewYearDelta(Meta(*a), "2024", 13)).committed);
    // Both clients fetch before either one saves, so both hold the same FLAG. If b fetched after
    // a's save, its change would be a valid next one and no conflict would arise.
    TDataPacket pa = OpenAll(*a, ""), pb = OpenAll(*b, "");
    // This save moves FLAG on in the stored row. The delta from b below still names the earlier
    // FLAG as its original, so it no longer matches any row.
    ASSERT_TRUE(Apply(*a, ModifyRemarkDelta(pa, 0, "first")).committed);
    std::string stored = DumpPeriods(*harness.Server());
    TApplyResult second = Apply(*b, ModifyRemarkDelta(pb, 0, "second"));
    EXPECT_FALSE(second.committed);
    ASSERT_EQ(second.errorCount, 1);
    EXPECT_EQ(second.errors[0].message, "record changed or deleted by another user");
    EXPECT_NE(second.errors[0].context.find("MG001=2024"), std::string::npos);
    // An error carries the id that the row had in the delta, which lets the client find the record
    // it has to reconcile.
    EXPECT_EQ(second.errors[0].rowId, 7);
    EXPECT_EQ(DumpPeriods(*harness.Server()), stored);
    // A new fetch by the refused client shows the other user's remark, which is what it would
    // reconcile against.
    EXPECT_EQ(OpenAll(*b, "").rows[0].values[pb.meta->IndexOf("MG003")].AsString(), "first");
}

TEST_F(ApplyTest, BothClientsAddingTheSameYearTheSecondFailsOnTheKey) {
    auto a = Connected(TTransport::Socket), b = Connected(TTransport::Socket);
    ASSERT_TRUE(Apply(*a, NewYearDelta(Meta(*a), "2024", 13)).committed);
    std::string stored = DumpPeriods(*harness.Server());
    // The second year has 12 periods where the stored one has 13, so a merge or an overwrite would
    // show in the count checked at the end.
    TApplyResult second = Apply(*b, NewYearDelta(Meta(*b), "2024", 12));
    EXPECT_FALSE(second.committed);
    ASSERT_EQ(second.errorCount, 1);
    EXPECT_EQ(second.errors[0].message, "a record with this key already exists");
    EXPECT_EQ(DumpPeriods(*harness.Server()), stored);
    EXPECT_EQ(OpenAll(*a, "").rows[0].nested[0].rows.size(), 13u);
}

TEST_F(ApplyTest, FailureAtTheLastBodyRowLeavesTheDatabaseAsBefore) {
    auto c = Connected(TTransport::InProcess);
    TPacketMeta meta = Meta(*c);
    // A year that is already stored gives the rollback something to preserve; on an empty table
    // the comparison could not tell a rollback from a wipe.
    ASSERT_TRUE(Apply(*c, NewYearDelta(meta, "2023", 12)).committed);
    std::string before = DumpPeriods(*harness.Server());
    // The body index counts from 0, so 12 is the thirteenth and last period of the new year. By
    // then the head and twelve periods have been dealt with, and all of that has to be undone.
    harness.Server()->SetApplyHook([](const std::string& table, TUpdateKind, int, int body) {
        if (table == "PERMH" && body == 12) throw EAppServerError("disk full");
    });
    // A failure like this reaches the client as an exception. Refused rows, in contrast, come back
    // as errors inside a normal result.
    EXPECT_THROW(Apply(*c, NewYearDelta(meta, "2024", 13)), EOleError);
    // The hook stays in force until it is replaced, so it is cleared before the same year is
    // applied again.
    harness.Server()->SetApplyHook({});
    EXPECT_EQ(DumpPeriods(*harness.Server()), before);
    // The server is still usable afterwards.
    EXPECT_TRUE(Apply(*c, NewYearDelta(meta, "2024", 13)).committed);
}

TEST_F(ApplyTest, AFailureOfNoExceptionClassIsAnsweredOverTheSocketAndRolledBack) {
    auto c = Connected(TTransport::Socket);
    TPacketMeta meta = Meta(*c);
    std::string before = DumpPeriods(*harness.Server());
    // An int is caught only by a catch-all handler, not by one for exception classes. If it left a
    // thread's function the whole process would end, so this has to run over the socket and not in
    // process.
    harness.Server()->SetApplyHook([](const std::string& table, TUpdateKind, int, int body) {
        if (table == "PERMH" && body == 12) throw 42;   // not derived from any exception class
    });
    EXPECT_THROW(Apply(*c, NewYearDelta(meta, "2024", 13)), EOleError);
    harness.Server()->SetApplyHook({});
    EXPECT_EQ(DumpPeriods(*harness.Server()), before);
    // The same connection, and so its server thread, still serves.
    EXPECT_TRUE(Apply(*c, NewYearDelta(meta, "2024", 13)).committed);
}

TEST_F(ApplyTest, ARolledBackApplyKeepsTheChangesOfEveryHeadInTheClientLog) {
    // Changes under two years; another user changed one of them first, so the server refuses it and,
    // with no error allowed, rolls the other back too.
    struct Case {
        // Each case has its own pair of years, as the loop runs against one database and a
        // repeated year would clash on its key. The member refused names the year that b changes
        // first.
        const char* first;
        const char* second;
        const char* refused;
    } cases[] = {
        {"2024", "2025", "2025"},   // the first year was written, then rolled back
        {"2026", "2027", "2026"},   // the server stopped before the second year
    };
    auto a = Connected(TTransport::InProcess), b = Connected(TTransport::Socket);
    for (auto& k : cases) {
        for (const char* y : {k.first, k.second}) ASSERT_TRUE(Apply(*a, NewYearDelta(Meta(*a), y, 3)).committed);
        std::string years = std::string("MG001 IN ('") + k.first + "', '" + k.second + "')";
        // The data sets are opened after both years are stored and before b changes anything, so
        // their fetched values are the ones that go stale.
        TClientSets sets(*a, years);
        sets.SetPeriodEnd("02", std::string(k.first) + "0227");
        // Moving the head brings the second year's periods into the body, so the next edit lands
        // under that year.
        sets.head->Next();
        sets.SetPeriodEnd("03", std::string(k.second) + "0324");
        // One period edited under each of two years makes 2 changes. The same count is expected
        // after the failed apply.
        ASSERT_EQ(sets.head->ChangeCount(), 2) << k.refused;
        TDataPacket other = OpenAll(*b, std::string("MG001 = '") + k.refused + "'");
        // b alters only the head's remark while a has altered only a period, and a is still
        // refused. A head that merely carries body changes is therefore compared with its stored
        // row as well.
        ASSERT_TRUE(Apply(*b, ModifyRemarkDelta(other, 0, "changed by b")).committed);
        std::string before = DumpPeriods(*harness.Server());

        // The result is the number of errors: one refused year, whether it came first or second.
        // For 2024 and 2025 the first year was accepted before the second failed, so a log cleaned
        // up row by row would lose the 2024 edit for good.
        EXPECT_EQ(sets.head->ApplyUpdates(0), 1) << k.refused;
        EXPECT_EQ(sets.head->ChangeCount(), 2) << k.refused;
        TDelta left = sets.head->GetDelta();
        ASSERT_EQ(left.rows.size(), 2u) << k.refused;
        // Counting heads alone is not enough: each must still hold the one period edited under it,
        // or a second attempt would save nothing for that year.
        for (auto& row : left.rows) EXPECT_EQ(row.nested.at(0).rows.size(), 1u) << k.refused;
        EXPECT_EQ(DumpPeriods(*harness.Server()), before) << k.refused;
    }
}

TEST_F(ApplyTest, ErrorsBeyondTheMaximumRollEverythingBack) {
    auto c = Connected(TTransport::InProcess);
    TPacketMeta meta = Meta(*c);
    ASSERT_TRUE(Apply(*c, NewYearDelta(meta, "2024", 12)).committed);
    // The good year stands before the clashing one, so under a limit of 0 it has already been
    // applied when the error turns up and must be taken back.
    TDelta two = NewYearDelta(meta, "2025", 12);
    two.rows.push_back(NewYearDelta(meta, "2024", 12).rows[0]);   // clashes
    std::string before = DumpPeriods(*harness.Server());
    TApplyResult strict = Apply(*c, two, 0);
    EXPECT_FALSE(strict.committed);
    EXPECT_EQ(DumpPeriods(*harness.Server()), before);
    // The same delta is sent again with a limit of 1. One error does not exceed it, so 2025 is
    // committed and only the 2024 row is left out. This also proves that the strict attempt kept
    // nothing of 2025.
    TApplyResult lenient = Apply(*c, two, 1);   // one error allowed: the good year is stored
    EXPECT_TRUE(lenient.committed);
    EXPECT_EQ(lenient.errorCount, 1);
    EXPECT_EQ(OpenAll(*c, "MG001 = '2025'").rows.size(), 1u);
}

TEST_F(ApplyTest, AuditColumnsMustAgreeWithTheSession) {
    auto c = Connected(TTransport::Socket);
    TPacketMeta meta = Meta(*c);
    const TPacketMeta& bm = BodyMeta(meta);
    // Taken once for the whole table. The case for next year adds 1 to the first four digits and
    // keeps the rest, so a stamp beginning 2024 becomes one beginning 2025.
    std::string now = ServerTimeStamp();
    struct Case {
        const char* name;
        // Left empty in the cases that spoil a single column. The rest of the record then agrees
        // with the session, and the one error can only come from that column.
        TAuditIdentity who;
        const char* field = nullptr;   // set on the head (or, with body, on the third period)
        std::string value = "";
        bool body = false;
    } cases[] = {
        {"another company", {"C99", kTestUser, kTestGroup}},
        {"another creator", {kTestCompany, "U99", kTestGroup}},
        {"another group", {kTestCompany, kTestUser, "G9"}},
        {"another group on a period", {}, "USR_GROUP", "G9", true},
        {"a creation date next year", {}, "CREATE_DATE", IntToStr(StrToInt(now.substr(0, 4)) + 1) + now.substr(4)},
        {"a creation date of long ago", {}, "CREATE_DATE", "19990101080000000"},
        {"a creation date that is no stamp", {}, "CREATE_DATE", "tomorrow"},
        {"no creation date on a period", {}, "CREATE_DATE", "", true},
        {"a modifier on a new record", {}, "MODIFIER", kTestUser},
        {"a modification date on a new period", {}, "MODI_DATE", now, true},
    };
    for (auto& k : cases) {
        TDelta d = NewYearDelta(meta, "2024", 12, k.who);
        // Index 2 is the third period. Only this row is altered, so the head and the other periods
        // stay acceptable.
        if (k.field && k.body) d.rows[0].nested[0].rows[2].current[bm.IndexOf(k.field)] = k.value;
        if (k.field && !k.body) d.rows[0].current[meta.IndexOf(k.field)] = k.value;
        TApplyResult r = Apply(*c, d);
        EXPECT_FALSE(r.committed) << k.name;
        ASSERT_EQ(r.errorCount, 1) << k.name;
        EXPECT_EQ(r.errors[0].errorCode, 4) << k.name;
        // A path of one number is the row of a head. A period needs three: head row, index of the
        // qryBody field, and body row, here 0, that index and 2.
        EXPECT_EQ(r.errors[0].path.size(), k.body ? 3u : 1u) << k.name;
    }
    // No case left a row behind. The cases depend on that themselves: a stored 2024 would make the
    // next one fail on the key and not on the audit columns.
    EXPECT_TRUE(OpenAll(*c, "").rows.empty());
    EXPECT_TRUE(Apply(*c, NewYearDelta(meta, "2024", 12)).committed);   // stamped as the client stamps
}

TEST_F(ApplyTest, AStoredRecordKeepsItsOriginAndNamesItsModifier) {
    auto c = Connected(TTransport::InProcess);
    TPacketMeta meta = Meta(*c);
    ASSERT_TRUE(Apply(*c, NewYearDelta(meta, "2024", 3)).committed);
    // One fetch serves all cases, because every refusal leaves the stored rows, and with them
    // their FLAG, as they were.
    TDataPacket p = OpenAll(*c, "");
    const TPacketMeta& bm = BodyMeta(*p.meta);
    struct Case {
        const char* name;
        const char* field;
        std::string value;
        bool body = false;
    } cases[] = {
        {"the creator", "CREATOR", "U99"},
        {"the group", "USR_GROUP", "G9"},
        // A date of its own, not "now": the record may have been stored within the same millisecond.
        {"the creation date", "CREATE_DATE", "20000101000000000"},
        {"the company of a period", "COMPANY", "C99", true},
        {"the group of a period", "USR_GROUP", "G9", true},
    };
    std::string before = DumpPeriods(*harness.Server());
    for (auto& k : cases) {
        TDelta d;
        if (k.body) {
            // The second period, as fetched. The head that BodyChanges wraps around it stays
            // unaltered.
            TDeltaRow period = BodyRow(TUpdateKind::ukModify, p.rows[0].nested[0].rows.at(1).values, 500);
            period.changed.assign(bm.fields.size(), false);
            // Sets a value together with its changed flag, so that the delta presents it as a
            // deliberate change of that field.
            auto set = [&](const char* f, const OleVariant& v) {
                period.current[bm.IndexOf(f)] = v;
                period.changed[bm.IndexOf(f)] = true;
            };
            set("MH004", "20240220");
            set("MODIFIER", kTestUser);
            set("FLAG", period.original[bm.IndexOf("FLAG")].AsDouble() + 1);
            set(k.field, k.value);
            // Everything but the field of the case is a valid change, with the modifier named and
            // FLAG advanced by one. A FLAG left standing is also answered with code 4, so without
            // these steps the check below would pass for the wrong reason.
            d = BodyChanges(p, 0, {period});
        } else {
            d = ModifyRemarkDelta(p, 0, "changed");
            d.rows[0].current[meta.IndexOf(k.field)] = k.value;
            d.rows[0].changed[meta.IndexOf(k.field)] = true;
        }
        TApplyResult r = Apply(*c, d);
        EXPECT_FALSE(r.committed) << k.name;
        ASSERT_EQ(r.errorCount, 1) << k.name;
        EXPECT_EQ(r.errors[0].errorCode, 4) << k.name << ": " << r.errors[0].message;
        EXPECT_EQ(DumpPeriods(*harness.Server()), before) << k.name;
    }
    // The packet fetched before the refusals still saves, so none of them touched the row, and the
    // remark on its own was never the problem.
    EXPECT_TRUE(Apply(*c, ModifyRemarkDelta(p, 0, "changed")).committed);
}

// Who changed a stored row and when is the server's to say: whatever the client sends for MODIFIER
// and MODI_DATE, or leaves as fetched, the row keeps the session's user and the server's own stamp.
TEST_F(ApplyTest, AChangedRowIsStampedByTheServer) {
    auto c = Connected(TTransport::Socket);
    ASSERT_TRUE(Apply(*c, NewYearDelta(Meta(*c), "2024", 3)).committed);
    struct Case {
        const char* name;
        const char* modifier;   // nullptr: left as fetched
        const char* modiDate;
        bool body = false;
    } cases[] = {
        {"another modifier, no date", "OTHER", "abc"},
        {"a date far ahead", kTestUser, "29991231"},
        {"no modifier", "", ""},
        {"left as fetched", nullptr, nullptr},
        {"another modifier of a period", "OTHER", "29991231235959000", true},
        {"a period left as fetched", nullptr, nullptr, true},
    };
    for (auto& k : cases) {
        // Fetched anew in each round: the round before was committed and moved FLAG on, so an
        // older packet would be refused as changed by someone else.
        TDataPacket p = OpenAll(*c, "");
        const TPacketMeta& m = k.body ? BodyMeta(*p.meta) : *p.meta;
        TDelta d;
        TDeltaRow* row;
        if (k.body) {
            TDeltaRow period = BodyRow(TUpdateKind::ukModify, p.rows[0].nested[0].rows.at(1).values, 500);
            period.current[m.IndexOf("MH004")] = "20240220";
            period.current[m.IndexOf("FLAG")] = period.original[m.IndexOf("FLAG")].AsDouble() + 1;
            d = BodyChanges(p, 0, {period});
            // Points into the delta, so it is taken only after d has its final content; assigning
            // d again would leave it dangling.
            row = &d.rows[0].nested[0].rows[0];
        } else {
            d = ModifyRemarkDelta(p, 0, k.name);
            row = &d.rows[0];
        }
        row->changed.assign(m.fields.size(), false);
        // The flags are worked out from the values themselves, for head and period alike. The loop
        // below then overrides them for the two audit columns.
        for (size_t f = 0; f < m.fields.size(); ++f) row->changed[f] = !(row->current[f] == row->original[f]);
        // The first pair spells out its type so that the braces after it can take the same one. A
        // null value puts back the fetched content and marks the column unchanged, while an empty
        // string is sent as a real change to empty.
        for (auto [field, value] : {std::pair{"MODIFIER", k.modifier}, {"MODI_DATE", k.modiDate}}) {
            int f = m.IndexOf(field);
            row->current[f] = value ? OleVariant(value) : row->original[f];
            row->changed[f] = value != nullptr;
        }
        // The two stamps enclose the apply. They have a fixed width and start with the year, so
        // comparing them as text compares them in time, and the stored stamp has to lie between
        // them.
        std::string from = ServerTimeStamp();
        TApplyResult r = Apply(*c, d);
        std::string to = ServerTimeStamp();
        ASSERT_TRUE(r.committed) << k.name << ": " << (r.errors.empty() ? "" : r.errors[0].message);
        // Reads the table directly and not through the provider. The guard ends with the loop
        // body, before the next apply: a recursive mutex admits only the thread that holds it, so
        // a guard kept longer would shut out the server's thread wherever it takes this lock.
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        // Both statements have exactly one parameter, a period number or a year, so the single
        // Bind below suits either. The year is fixed in the first because the test stores only
        // 2024.
        TSqlStatement st(*db, k.body ? "SELECT MODIFIER, MODI_DATE FROM PERMH WHERE MH001 = '2024' AND MH002 = ?"
                                     : "SELECT MODIFIER, MODI_DATE FROM PERMG WHERE MG001 = ?");
        st.Bind(1, row->original[m.IndexOf(k.body ? "MH002" : "MG001")]);
        ASSERT_TRUE(st.Step()) << k.name;
        EXPECT_EQ(st.ColumnText(0), kTestUser) << k.name;
        std::string stamp = st.ColumnText(1);
        EXPECT_TRUE(stamp.size() == 17 && stamp >= from && stamp <= to) << k.name << ": " << stamp;
    }
}

TEST_F(ApplyTest, AChangeMustAdvanceFlagSoOneFetchSavesOnce) {
    auto a = Connected(TTransport::Socket), b = Connected(TTransport::Socket);
    TPacketMeta meta = Meta(*a);
    ASSERT_TRUE(Apply(*a, NewYearDelta(meta, "2024", 3)).committed);
    int flag = meta.IndexOf("FLAG");
    // Builds an ordinary change of the remark and then replaces the new FLAG, which leaves the
    // fetched one in original for the server to compare with.
    auto withFlag = [&](const TDataPacket& p, const OleVariant& value, const char* remark) {
        TDelta d = ModifyRemarkDelta(p, 0, remark);
        d.rows[0].current[flag] = value;
        return d;
    };
    // Saved with FLAG as fetched, the row would still match the next save from the same fetch.
    TDataPacket p = OpenAll(*a, "");
    // The row is new and has FLAG 1, so only 2 would be right. The cases try 1, 3 and 0: standing
    // still, skipping one and going back.
    struct Case {
        const char* name;
        OleVariant flag;
    } refused[] = {{"unchanged", 1.0}, {"two ahead", 3.0}, {"backwards", 0.0}};
    std::string before = DumpPeriods(*harness.Server());
    for (auto& k : refused) {
        TApplyResult r = Apply(*a, withFlag(p, k.flag, "a"));
        EXPECT_FALSE(r.committed) << k.name;
        EXPECT_NE(r.errors.at(0).message.find("FLAG"), std::string::npos) << k.name << ": " << r.errors.at(0).message;
    }
    // A FLAG that is no number refuses the whole delta before anything is applied.
    try {
        // A value of the wrong type comes back as an exception and not as a result with errors, so
        // returning normally is itself the failure.
        Apply(*a, withFlag(p, "x", "a"));
        ADD_FAILURE() << "a text FLAG was applied";
    } catch (const EOleError& e) {
        EXPECT_NE(e.Message().find("field FLAG"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(DumpPeriods(*harness.Server()), before);
    // A period's change follows the same rule.
    const TPacketMeta& bm = BodyMeta(*p.meta);
    // FLAG is left as fetched on purpose, though the modifier is named and the end date differs.
    // The refusal can then be put down to FLAG.
    TDeltaRow period = BodyRow(TUpdateKind::ukModify, p.rows[0].nested[0].rows.at(0).values, 600);
    period.current[bm.IndexOf("MH004")] = "20240120";
    period.current[bm.IndexOf("MODIFIER")] = kTestUser;
    EXPECT_EQ(Apply(*a, BodyChanges(p, 0, {period})).errors.at(0).errorCode, 4);
    // At 999 the next count is 0; of two saves from that fetch the second finds the row changed.
    {
        // The count is set by SQL, as reaching 999 through applies would take almost a thousand
        // saves. The braces release the lock before the clients fetch again.
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec("UPDATE PERMG SET FLAG = 999 WHERE MG001 = '2024'");
    }
    TDataPacket pa = OpenAll(*a, ""), pb = OpenAll(*b, "");
    ASSERT_TRUE(Apply(*a, withFlag(pa, 0.0, "a")).committed);
    // For b, too, 0 is the right successor of the 999 it fetched, so the FLAG rule is met. It
    // fails on the comparison instead, because the stored FLAG is already 0, and that gives code 1
    // and not 4.
    TApplyResult second = Apply(*b, withFlag(pb, 0.0, "b"));
    EXPECT_FALSE(second.committed);
    EXPECT_EQ(second.errors.at(0).errorCode, 1);
    EXPECT_EQ(OpenAll(*b, "").rows[0].values[flag].AsDouble(), 0.0);
}

TEST_F(ApplyTest, BodyRowsMustBelongToTheirHeadAndKeysCannotMove) {
    auto c = Connected(TTransport::InProcess);
    TPacketMeta meta = Meta(*c);
    TDelta d = NewYearDelta(meta, "2024", 12);
    const TPacketMeta& bm = *meta.fields[meta.IndexOf("qryBody")].nested;
    // Only the last of the twelve periods names another year. The error path has to lead to index
    // 11, and the valid head and periods before it must not be stored.
    d.rows[0].nested[0].rows[11].current[bm.IndexOf("MH001")] = "2099";
    TApplyResult r = Apply(*c, d);
    EXPECT_FALSE(r.committed);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].path, (std::vector<int>{0, meta.IndexOf("qryBody"), 11}));
    ASSERT_TRUE(Apply(*c, NewYearDelta(meta, "2024", 12)).committed);
    TDataPacket p = OpenAll(*c, "");
    TDelta move = ModifyRemarkDelta(p, 0, "x");
    // The original keeps 2024 and current says 2030, so this asks the server to rename a stored
    // key. It is refused even though the remark and FLAG of the same row are valid.
    move.rows[0].current[meta.IndexOf("MG001")] = "2030";
    move.rows[0].changed[meta.IndexOf("MG001")] = true;
    EXPECT_EQ(Apply(*c, move).errors.at(0).errorCode, 5);
}

TEST_F(ApplyTest, KeysStillHoldingTheClientsPlaceholderAreRefused) {
    auto c = Connected(TTransport::InProcess);
    TPacketMeta meta = Meta(*c);
    const TPacketMeta& bm = BodyMeta(meta);
    struct Case {
        const char* name;
        const char* year;     // head MG001 and every body MH001
        const char* period;   // MH002 of the second period
        // Where the error must point. When the head's key is the placeholder, its periods carry it
        // as well, yet the one error names the head.
        std::vector<int> path;
    } cases[] = {
        {"the head's key", "~~~~", "02", {0}},
        {"a body key no head key fills", "2024", "~~", {0, meta.IndexOf("qryBody"), 1}},
        {"a placeholder cut short", "~~", "02", {0}},
    };
    for (const Case& k : cases) {
        TDelta d = NewYearDelta(meta, "2024", 3);
        d.rows[0].current[meta.IndexOf("MG001")] = k.year;
        // The periods follow the head's key, so the check that a body row belongs to its head is
        // satisfied and the placeholder is the only thing wrong.
        for (TDeltaRow& period : d.rows[0].nested[0].rows) period.current[bm.IndexOf("MH001")] = k.year;
        // In the two cases about the head's key this writes the "02" that the second period is
        // meant to have, so it matters only in the middle case.
        d.rows[0].nested[0].rows[1].current[bm.IndexOf("MH002")] = k.period;
        TApplyResult r = Apply(*c, d);
        EXPECT_FALSE(r.committed) << k.name;
        ASSERT_EQ(r.errors.size(), 1u) << k.name;
        EXPECT_EQ(r.errors[0].errorCode, 5) << k.name;
        EXPECT_NE(r.errors[0].message.find("placeholder"), std::string::npos) << k.name;
        EXPECT_EQ(r.errors[0].path, k.path) << k.name;
    }
    EXPECT_TRUE(OpenAll(*c, "").rows.empty());
    // A "~" inside a key is a key like any other.
    TDelta d = NewYearDelta(meta, "2024", 1);
    // The key is refused when it is made up of the placeholder character, as "~~" and "~~~~" are.
    // "2~24" has other characters too and is stored, provided the period names the same year.
    d.rows[0].current[meta.IndexOf("MG001")] = "2~24";
    d.rows[0].nested[0].rows[0].current[bm.IndexOf("MH001")] = "2~24";
    EXPECT_TRUE(Apply(*c, d).committed);
}

TEST_F(ApplyTest, DeletingAYearThatStillHasPeriodsIsRefused) {
    auto c = Connected(TTransport::InProcess);
    ASSERT_TRUE(Apply(*c, NewYearDelta(Meta(*c), "2024", 12)).committed);
    TDataPacket p = OpenAll(*c, "");
    TDelta d = DeleteYearDelta(p, 0);
    // The delta from the helper deletes the year and all its periods. Dropping the last entry
    // means the twelfth period is not mentioned and would be left without its year.
    d.rows[0].nested[0].rows.pop_back();   // one period left behind
    // The eleven remaining periods get ids 200 to 210, which cannot be mistaken for the year's own
    // id when the error is checked.
    for (size_t j = 0; j < d.rows[0].nested[0].rows.size(); ++j) d.rows[0].nested[0].rows[j].rowId = 200 + static_cast<int>(j);
    TApplyResult r = Apply(*c, d);
    EXPECT_FALSE(r.committed);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].errorCode, 6);
    // The refused row is the year, not the last period deleted before it.
    EXPECT_EQ(r.errors[0].rowId, 9);
    EXPECT_EQ(r.errors[0].path, std::vector<int>{0});
    // All twelve periods are back, including the eleven that were deleted before the year was
    // refused.
    EXPECT_EQ(OpenAll(*c, "").rows.at(0).nested.at(0).rows.size(), 12u);
}

TEST_F(ApplyTest, ABodyKeyDeletedAndAddedInOneApplyIsReplaced) {
    auto c = Connected(TTransport::InProcess);
    ASSERT_TRUE(Apply(*c, NewYearDelta(Meta(*c), "2024", 12)).committed);
    TDataPacket p = OpenAll(*c, "");
    const TPacketMeta& bm = BodyMeta(*p.meta);
    const std::vector<OleVariant>& stored = p.rows[0].nested[0].rows.at(2).values;   // period 03
    // Copying the stored row gives the insert audit columns that pass: the creation date is
    // moments old and there is no modifier yet, as a new record requires. Only the end date
    // differs, to show which row survives.
    TDeltaRow added = BodyRow(TUpdateKind::ukInsert, stored, 301);
    added.current[bm.IndexOf("MH004")] = "20240330";
    // The insert comes first in the delta, as the client may log it.
    TApplyResult r = Apply(*c, BodyChanges(p, 0, {added, BodyRow(TUpdateKind::ukDelete, stored, 300)}));
    // Run in the order of the delta, the insert would meet the stored period 03 and fail on its
    // key. Success means that the delete took effect first.
    EXPECT_TRUE(r.committed);
    EXPECT_EQ(r.errorCount, 0);
    TDataPacket after = OpenAll(*c, "");
    const auto& periods = after.rows.at(0).nested.at(0).rows;
    ASSERT_EQ(periods.size(), 12u);
    EXPECT_EQ(periods[2].values[bm.IndexOf("MH004")].AsString(), "20240330");
}

TEST_F(ApplyTest, TextSizesCountCodePageBytes) {
    auto c = Connected(TTransport::InProcess);
    ASSERT_TRUE(Apply(*c, NewYearDelta(Meta(*c), "2024", 12)).committed);
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // MG003 holds 255 bytes of code page 936, where a Chinese character takes 2 (3 in UTF-8).
    struct Case {
        const char* name;
        // 127 characters take 254 bytes in the code page but 381 in UTF-8, so a check on UTF-8
        // bytes would refuse a remark that fits. 128 characters take 256, so a check on characters
        // would accept one that does not. Both mistakes show up in this table.
        std::string remark;
        bool stored;
    } cases[] = {
        {"127 Chinese characters, 254 bytes", repeat("期", 127), true},
        {"one letter and 127 Chinese characters, 255 bytes", "a" + repeat("期", 127), true},
        {"128 Chinese characters, 256 bytes", repeat("期", 128), false},
        {"255 letters", repeat("a", 255), true},
        {"256 letters", repeat("a", 256), false},
    };
    for (auto& k : cases) {
        // The cases that store a remark move FLAG on, so each round starts from a fresh fetch.
        TDataPacket p = OpenAll(*c, "");
        std::string before = DumpPeriods(*harness.Server());
        TApplyResult r = Apply(*c, ModifyRemarkDelta(p, 0, k.remark));
        EXPECT_EQ(r.committed, k.stored) << k.name;
        if (k.stored) {
            EXPECT_EQ(OpenAll(*c, "").rows.at(0).values[p.meta->IndexOf("MG003")].AsString(), k.remark) << k.name;
        } else {
            ASSERT_EQ(r.errors.size(), 1u) << k.name;
            EXPECT_EQ(r.errors[0].errorCode, 5) << k.name;
            EXPECT_EQ(r.errors[0].message, "value too long for field MG003") << k.name;
            EXPECT_EQ(DumpPeriods(*harness.Server()), before) << k.name;
        }
    }
}

TEST_F(ApplyTest, BodyRowsOfAnotherCompanyCannotBeChangedOrDeleted) {
    auto c = Connected(TTransport::InProcess);
    ASSERT_TRUE(Apply(*c, NewYearDelta(Meta(*c), "2024", 12)).committed);
    {
        // The foreign company is written by SQL, since the audit checks let no client store it.
        // Only period 03 is altered; its year still belongs to the session's company, so the head
        // raises no objection.
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec("UPDATE PERMH SET COMPANY = 'C99' WHERE MH001 = '2024' AND MH002 = '03'");
    }
    TDataPacket p = OpenAll(*c, "");
    const TPacketMeta& bm = BodyMeta(*p.meta);
    const std::vector<OleVariant>& foreign = p.rows[0].nested[0].rows.at(2).values;
    // Makes sure that index 2 really is the altered period; otherwise both cases would be run
    // against a row of the user's own company.
    ASSERT_EQ(foreign[bm.IndexOf("COMPANY")].AsString(), "C99");
    TDeltaRow changed = BodyRow(TUpdateKind::ukModify, foreign, 400);
    changed.current[bm.IndexOf("MH004")] = "20240330";
    changed.changed.assign(bm.fields.size(), false);
    changed.changed[bm.IndexOf("MH004")] = true;
    struct Case {
        const char* name;
        TDeltaRow row;
    } cases[] = {
        {"modify", changed},
        {"delete", BodyRow(TUpdateKind::ukDelete, foreign, 400)},
    };
    std::string before = DumpPeriods(*harness.Server());
    for (auto& k : cases) {
        TApplyResult r = Apply(*c, BodyChanges(p, 0, {k.row}));
        EXPECT_FALSE(r.committed) << k.name;
        ASSERT_EQ(r.errors.size(), 1u) << k.name;
        EXPECT_EQ(r.errors[0].errorCode, 4) << k.name;
        // The error names the period by its id 400 and not the head around it, which BodyChanges
        // numbers 1.
        EXPECT_EQ(r.errors[0].rowId, 400) << k.name;
        EXPECT_EQ(DumpPeriods(*harness.Server()), before) << k.name;
    }
}

TEST_F(ApplyTest, RightsFollowTheSessionUserAndTheRecordOwner) {
    // U02: add and own-record rights only; U03: same group as U01 with group modify rights.
    harness.AddUser("U02", "G2", "0,Y,Y,YYYYYYYYYYYY,NNNNNNN,NNNNNNN");
    harness.AddUser("U03", kTestGroup, "0,Y,Y,YYYYYYYYYYYY,YYNNNNN,NNNNNNN", "'G1'");
    harness.AddUser("U04", "G4", "0,Y,Y,YNNNNNNNNNNN,NNNNNNN,NNNNNNN");
    // The year is created by the default test user, so for U02 and U03 it is somebody else's
    // record.
    auto owner = Connected(TTransport::InProcess);
    ASSERT_TRUE(Apply(*owner, NewYearDelta(Meta(*owner), "2024", 12)).committed);
    struct Case {
        const char* user;
        bool modify;
        bool deleteIt;
    } cases[] = {{"U02", false, false}, {"U03", true, false}};
    for (auto& k : cases) {
        auto c = Connected(TTransport::Socket, k.user);
        TDataPacket p = OpenAll(*c, "");
        TAuditIdentity who{kTestCompany, k.user, "G"};
        TApplyResult m = Apply(*c, ModifyRemarkDelta(p, 0, std::string("by ") + k.user, who));
        EXPECT_EQ(m.committed, k.modify) << k.user;
        // If the change was allowed, FLAG has moved on. Deleting with the older packet would then
        // fail as changed by another user and say nothing about the right to delete.
        p = OpenAll(*c, "");
        TApplyResult d = Apply(*c, DeleteYearDelta(p, 0));
        EXPECT_EQ(d.committed, k.deleteIt) << k.user;
        if (!d.committed) {
            EXPECT_EQ(d.errors.at(0).errorCode, 3) << k.user;
        }
    }
    auto noAdd = Connected(TTransport::Socket, "U04");
    // The identity matches the session of U04, so the audit checks have nothing to refuse and the
    // missing right to add is what decides.
    TApplyResult r = Apply(*noAdd, NewYearDelta(Meta(*noAdd), "2025", 12, {kTestCompany, "U04", "G4"}));
    EXPECT_FALSE(r.committed);
    EXPECT_EQ(r.errors.at(0).errorCode, 3);
}

// Rights are read when an apply runs: one withdrawn in the database while the screen stays open
// refuses the next change and leaves the rows as they were; granted back, the change goes through.
TEST_F(ApplyTest, RightsAreTheDatabasesAtEachApplyNotAtConnect) {
    auto c = Connected(TTransport::Socket);
    TPacketMeta meta = Meta(*c);
    ASSERT_TRUE(Apply(*c, NewYearDelta(meta, "2024", 3)).committed);
    // Changes the stored rights behind the open connection. The guard lives only as long as the
    // call, so the lock is free again before the apply goes over the socket.
    auto rights = [&](const std::string& power) {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        TSqlStatement st(*db, "UPDATE QWKMR SET MR004 = ? WHERE MR001 = ? AND MR002 = ? AND MR003 = 'PERI07'");
        st.BindAll({power, kTestCompany, kTestUser});
        st.Step();
    };
    struct Case {
        const char* name;
        // Each string has an N where the full one has a Y. For modify it is the second character
        // of the last three fields, for delete the third, and for add the ninth character of the
        // fourth field only.
        const char* withdrawn;   // the seed's POWER_DATA without the right
        // A function and not a finished delta, because it is called twice per case and has to
        // fetch the rows as they are at that moment.
        std::function<TDelta()> delta;
        const char* message;
    } cases[] = {
        {"modify", "0,Y,Y,YNYYYYYYYYYY,YNYYYYY,YNYYYYY", [&] { return ModifyRemarkDelta(OpenAll(*c, ""), 0, "changed"); },
         "no right to modify this record"},
        {"add", "0,Y,Y,YYYYYYYYNYYY,YYYYYYY,YYYYYYY", [&] { return NewYearDelta(meta, "2025", 2); }, "no right to add records"},
        {"delete", "0,Y,Y,YYNYYYYYYYYY,YYNYYYY,YYNYYYY", [&] { return DeleteYearDelta(OpenAll(*c, ""), 0); },
         "no right to delete this record"},
    };
    for (auto& k : cases) {
        std::string before = DumpPeriods(*harness.Server());
        rights(k.withdrawn);
        TApplyResult r = Apply(*c, k.delta());
        EXPECT_FALSE(r.committed) << k.name;
        ASSERT_EQ(r.errorCount, 1) << k.name;
        EXPECT_EQ(r.errors[0].errorCode, 3) << k.name;
        EXPECT_EQ(r.errors[0].message, k.message) << k.name;
        EXPECT_EQ(DumpPeriods(*harness.Server()), before) << k.name;
        // The full rights are put back without connecting again. The change that was just refused
        // must now go through on the same session, which rules out rights remembered from the
        // refusal.
        rights("0,Y,Y,YYYYYYYYYYYY,YYYYYYY,YYYYYYY");
        EXPECT_TRUE(Apply(*c, k.delta()).committed) << k.name;
    }
}

// A delta names its fields: the server matches them by name against its provider, whatever their order,
// and refuses a delta it cannot match before applying anything. Over both transports.
class DeltaFieldsTest : public ::testing::TestWithParam<TTransport> {
protected:
    TServerHarness harness;
    // The harness is declared above and so exists before this line uses it, and is destroyed after
    // the client. The test parameter is already set when the fixture is constructed.
    std::unique_ptr<TSocketConnection> client = harness.Client(GetParam());
    TPacketMeta meta;

    void SetUp() override {
        ConnectOk(*client);
        int64_t cursor = 0;
        meta = *client->Provider()->OpenProvider("pvdMain", OleVariant::ArrayOf({"1=2", ""}), 40, cursor).meta;
    }
    TApplyResult Apply(const TDelta& d) { return client->Provider()->ApplyUpdates("pvdMain", d, 0); }

    // A new year whose field lists (head and body) are copies the test may change.
    TDelta OwnYear(const std::string& year) {
        TDelta d = NewYearDelta(meta, year, 2);
        // Copying a field list copies only the pointer to a nested one. With a body list of its
        // own, a test can rename or drop body fields without changing the fixture's meta, which
        // the following cases build on.
        for (auto& f : d.meta->fields)
            if (f.nested) f.nested = std::make_shared<TPacketMeta>(*f.nested);
        return d;
    }
    static TPacketMeta& Body(TDelta& d) { return *d.meta->fields[d.meta->IndexOf("qryBody")].nested; }
    static std::vector<TDeltaRow>& BodyRows(TDelta& d) { return d.rows[0].nested[0].rows; }
    // Fields and values of one level in reverse order, nested levels included.
    static void Reverse(TPacketMeta& m, std::vector<TDeltaRow>& rows) {
        // The list and the values of each row are turned together, so every value still stands
        // under its own name. Only the positions differ from the provider's.
        std::reverse(m.fields.begin(), m.fields.end());
        // The nested list is replaced by a copy before it is turned in the recursion, as other
        // packets may share the one it pointed to.
        for (auto& f : m.fields)
            if (f.nested) f.nested = std::make_shared<TPacketMeta>(*f.nested);
        for (auto& r : rows) {
            std::reverse(r.original.begin(), r.original.end());
            std::reverse(r.current.begin(), r.current.end());
            std::reverse(r.changed.begin(), r.changed.end());
        }
        // Meant for a delta with one head row and one set of body rows. The nested list is turned
        // once for each set, so a second set would turn it back while its rows stay reversed.
        for (auto& f : m.fields)
            if (f.nested)
                for (auto& r : rows)
                    for (auto& body : r.nested) Reverse(*f.nested, body.rows);
    }
    static void Drop(TPacketMeta& m, std::vector<TDeltaRow>& rows, const std::string& field) {
        // One index serves the field list and the values, so removing both keeps the remaining
        // fields aligned. An insert has no original values, and the check for empty skips that
        // list, since erasing from it would be undefined.
        int i = m.IndexOf(field);
        ASSERT_GE(i, 0) << field;
        m.fields.erase(m.fields.begin() + i);
        for (auto& r : rows)
            for (auto* values : {&r.original, &r.current})
                if (!values->empty()) values->erase(values->begin() + i);
    }
};

TEST_P(DeltaFieldsTest, FieldsInAnotherOrderAreMatchedByName) {
    TDelta d = OwnYear("2024");
    Reverse(*d.meta, d.rows);
    // MG001 is the first field in the provider's order, so finding it last proves that the delta
    // really was turned round.
    ASSERT_EQ(d.meta->fields.back().name, "MG001");
    TApplyResult r = Apply(d);
    ASSERT_TRUE(r.committed) << (r.errors.empty() ? "" : r.errors[0].message);
    TDataPacket p = OpenAll(*client, "PERMG.MG001 = '2024'");
    ASSERT_EQ(p.rows.size(), 1u);
    // Values are read back by the provider's own field list. Matched by position, the reversed
    // delta would have put them into other columns or been refused for their type.
    EXPECT_EQ(p.rows[0].values[meta.IndexOf("MG002")].AsString(), "20240101");
    EXPECT_EQ(p.rows[0].values[meta.IndexOf("CREATOR")].AsString(), kTestUser);
    const TPacketMeta& bm = *meta.fields[meta.IndexOf("qryBody")].nested;
    const auto& body = p.rows[0].nested.at(0).rows;
    ASSERT_EQ(body.size(), 2u);
    EXPECT_EQ(body[1].values[bm.IndexOf("MH002")].AsString(), "02");
    EXPECT_EQ(body[1].values[bm.IndexOf("MH004")].AsString(), "20240225");
    // A change in reverse order touches the named fields only.
    TDelta m = ModifyRemarkDelta(p, 0, "audited");
    // The delta gets its own field list before being turned in place, so that no other holder of
    // the same pointer sees the change.
    m.meta = std::make_shared<TPacketMeta>(*m.meta);
    Reverse(*m.meta, m.rows);
    ASSERT_TRUE(Apply(m).committed);
    TDataPacket after = OpenAll(*client, "PERMG.MG001 = '2024'");
    EXPECT_EQ(after.rows.at(0).values[meta.IndexOf("MG003")].AsString(), "audited");
    // The date next to the remark is unchanged, so the changed flags were matched by name along
    // with the values.
    EXPECT_EQ(after.rows.at(0).values[meta.IndexOf("MG002")].AsString(), "20240101");
}

TEST_P(DeltaFieldsTest, FieldsTheProviderDoesNotMatchRefuseTheDelta) {
    struct Case {
        const char* name;
        // Damages an otherwise valid delta in one place. Each case gets a new one from OwnYear, so
        // the damage does not add up.
        std::function<void(TDelta&)> spoil;
        const char* expected;
    } cases[] = {
        {"unknown field", [](TDelta& d) { d.meta->fields[d.meta->IndexOf("MG003")].name = "MG999"; }, "unknown field MG999"},
        {"unknown body field", [](TDelta& d) { Body(d).fields[Body(d).IndexOf("MH003")].name = "MH999"; }, "unknown field MH999"},
        {"duplicate field", [](TDelta& d) { d.meta->fields[d.meta->IndexOf("MG003")].name = "mg002"; }, "field mg002 appears twice"},
        {"missing key field", [](TDelta& d) { Drop(*d.meta, d.rows, "MG001"); }, "key field MG001 missing"},
        {"missing body key field", [](TDelta& d) { Drop(Body(d), BodyRows(d), "MH002"); }, "key field MH002 missing"},
        {"text in a number field", [](TDelta& d) { d.rows[0].current[d.meta->IndexOf("FLAG")] = "1"; }, "field FLAG holds"},
        {"number in a text field", [](TDelta& d) { d.rows[0].current[d.meta->IndexOf("MG002")] = 20240101; }, "field MG002 holds"},
        {"list in a body field", [](TDelta& d) { BodyRows(d)[1].current[Body(d).IndexOf("MH004")] = OleVariant::ArrayOf({1}); },
         "field MH004"},
    };
    // Taken once, as no case may store anything. The check after each one would also reveal a head
    // that was written before the fault in its body was noticed.
    std::string before = DumpPeriods(*harness.Server());
    for (auto& c : cases) {
        TDelta d = OwnYear("2024");
        c.spoil(d);
        try {
            // These faults concern the delta as a whole, so they are raised as an exception even
            // when they sit in a single value. "mg002" counts as a repeat of MG002, so names are
            // compared without regard to case, and the text "1" is not converted for the number
            // field FLAG.
            TApplyResult r = Apply(d);
            ADD_FAILURE() << c.name << " was applied, committed " << r.committed;
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(c.expected), std::string::npos) << c.name << ": " << e.Message();
        }
        EXPECT_EQ(DumpPeriods(*harness.Server()), before) << c.name;
    }
    // The same delta without damage is accepted, so the refusals above came from the damage and
    // not from the way OwnYear builds it.
    EXPECT_TRUE(Apply(OwnYear("2024")).committed);
}

// Runs every DeltaFieldsTest once in process and once over the socket. The last argument supplies
// the suffix of the test's name, which GoogleTest wants unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Transports, DeltaFieldsTest, ::testing::Values(TTransport::InProcess, TTransport::Socket),
                         [](const auto& paramInfo) { return TransportName(paramInfo.param); });

TEST(UserRights, ParseFollowsTheScreensReading) {
    TUserRights r = TUserRights::Parse("0,N,Y,NYYYYYYYYYYY,NYYYYYY,NYNNNNN", "'G1'");
    EXPECT_TRUE(r.recordLevel);
    EXPECT_TRUE(r.add);
    EXPECT_TRUE(r.CanModify("", "", "ME"));          // empty creator counts as own
    EXPECT_TRUE(r.CanDelete("ME", "G9", "ME"));
    // The record belongs to someone else, but its group G1 is in the list given to Parse, so the
    // fifth field decides, and its third character is Y.
    EXPECT_TRUE(r.CanDelete("YOU", "G1", "ME"));      // group
    EXPECT_TRUE(r.CanModify("YOU", "G9", "ME"));      // other users: field 5 char 2
    // G9 is not in the list, so the last field applies. NYNNNNN has Y in second place, which
    // allowed the modification above, and N in third, which forbids deleting.
    EXPECT_FALSE(r.CanDelete("YOU", "G9", "ME"));
    // An empty string is no error; it simply grants nothing.
    EXPECT_FALSE(TUserRights::Parse("", "").add);
    EXPECT_FALSE(TUserRights::Parse("0,Y,Y,yyyyyyyyyyyy", "").add);   // only upper-case Y counts
}

}  // namespace
