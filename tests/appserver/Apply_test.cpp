// Applying deltas: all or nothing, the FLAG lock between two socket clients, key clashes, an injected
// failure at the last body row, and the rights and audit checks against the session.
#include "appserver/Providers.h"

#include <gtest/gtest.h>

#include "tests/appserver/support/ServerTestSupport.h"

namespace {

class ApplyTest : public ::testing::Test {
protected:
    TServerHarness harness;

    std::unique_ptr<TSocketConnection> Connected(TTransport t, const std::string& user = kTestUser) {
        auto c = harness.Client(t);
        ConnectOk(*c, user);
        return c;
    }
    static TPacketMeta Meta(const TSocketConnection& c) {
        int64_t cursor = 0;
        return *c.Provider()->OpenProvider("pvdMain", OleVariant::ArrayOf({"1=2", ""}), 40, cursor).meta;
    }
    static TApplyResult Apply(const TSocketConnection& c, const TDelta& d, int maxErrors = 0) {
        return c.Provider()->ApplyUpdates("pvdMain", d, maxErrors);
    }
};

TEST_F(ApplyTest, SecondClientEditingTheSameYearGetsAReconcileError) {
    auto a = Connected(TTransport::Socket), b = Connected(TTransport::Socket);
    ASSERT_TRUE(Apply(*a, NewYearDelta(Meta(*a), "2024", 13)).committed);
    TDataPacket pa = OpenAll(*a, ""), pb = OpenAll(*b, "");
    ASSERT_TRUE(Apply(*a, ModifyRemarkDelta(pa, 0, "first")).committed);
    std::string stored = DumpPeriods(*harness.Server());
    TApplyResult second = Apply(*b, ModifyRemarkDelta(pb, 0, "second"));
    EXPECT_FALSE(second.committed);
    ASSERT_EQ(second.errorCount, 1);
    EXPECT_EQ(second.errors[0].message, "record changed or deleted by another user");
    EXPECT_NE(second.errors[0].context.find("MG001=2024"), std::string::npos);
    EXPECT_EQ(second.errors[0].rowId, 7);
    EXPECT_EQ(DumpPeriods(*harness.Server()), stored);
    EXPECT_EQ(OpenAll(*b, "").rows[0].values[pb.meta->IndexOf("MG003")].AsString(), "first");
}

TEST_F(ApplyTest, BothClientsAddingTheSameYearTheSecondFailsOnTheKey) {
    auto a = Connected(TTransport::Socket), b = Connected(TTransport::Socket);
    ASSERT_TRUE(Apply(*a, NewYearDelta(Meta(*a), "2024", 13)).committed);
    std::string stored = DumpPeriods(*harness.Server());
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
    ASSERT_TRUE(Apply(*c, NewYearDelta(meta, "2023", 12)).committed);
    std::string before = DumpPeriods(*harness.Server());
    harness.Server()->SetApplyHook([](const std::string& table, TUpdateKind, int, int body) {
        if (table == "PERMH" && body == 12) throw EAppServerError("disk full");
    });
    EXPECT_THROW(Apply(*c, NewYearDelta(meta, "2024", 13)), EOleError);
    harness.Server()->SetApplyHook({});
    EXPECT_EQ(DumpPeriods(*harness.Server()), before);
    // The server is still usable afterwards.
    EXPECT_TRUE(Apply(*c, NewYearDelta(meta, "2024", 13)).committed);
}

TEST_F(ApplyTest, AFailureOfNoExceptionClassIsAnsweredOverTheSocketAndRolledBack) {
    auto c = Connected(TTransport::Socket);
    TPacketMeta meta = Meta(*c);
    std::string before = DumpPeriods(*harness.Server());
    harness.Server()->SetApplyHook([](const std::string& table, TUpdateKind, int, int body) {
        if (table == "PERMH" && body == 12) throw 42;   // not derived from any exception class
    });
    EXPECT_THROW(Apply(*c, NewYearDelta(meta, "2024", 13)), EOleError);
    harness.Server()->SetApplyHook({});
    EXPECT_EQ(DumpPeriods(*harness.Server()), before);
    // The same connection, and so its server thread, still serves.
    EXPECT_TRUE(Apply(*c, NewYearDelta(meta, "2024", 13)).committed);
}

TEST_F(ApplyTest, ErrorsBeyondTheMaximumRollEverythingBack) {
    auto c = Connected(TTransport::InProcess);
    TPacketMeta meta = Meta(*c);
    ASSERT_TRUE(Apply(*c, NewYearDelta(meta, "2024", 12)).committed);
    TDelta two = NewYearDelta(meta, "2025", 12);
    two.rows.push_back(NewYearDelta(meta, "2024", 12).rows[0]);   // clashes
    std::string before = DumpPeriods(*harness.Server());
    TApplyResult strict = Apply(*c, two, 0);
    EXPECT_FALSE(strict.committed);
    EXPECT_EQ(DumpPeriods(*harness.Server()), before);
    TApplyResult lenient = Apply(*c, two, 1);   // one error allowed: the good year is stored
    EXPECT_TRUE(lenient.committed);
    EXPECT_EQ(lenient.errorCount, 1);
    EXPECT_EQ(OpenAll(*c, "MG001 = '2025'").rows.size(), 1u);
}

TEST_F(ApplyTest, AuditColumnsMustAgreeWithTheSession) {
    auto c = Connected(TTransport::Socket);
    TPacketMeta meta = Meta(*c);
    struct Case {
        const char* name;
        TAuditIdentity who;
    } cases[] = {
        {"another company", {"C99", kTestUser, kTestGroup}},
        {"another creator", {kTestCompany, "U99", kTestGroup}},
    };
    for (auto& k : cases) {
        TApplyResult r = Apply(*c, NewYearDelta(meta, "2024", 12, k.who));
        EXPECT_FALSE(r.committed) << k.name;
        ASSERT_EQ(r.errorCount, 1) << k.name;
        EXPECT_EQ(r.errors[0].errorCode, 4) << k.name;
    }
    EXPECT_TRUE(OpenAll(*c, "").rows.empty());
}

TEST_F(ApplyTest, BodyRowsMustBelongToTheirHeadAndKeysCannotMove) {
    auto c = Connected(TTransport::InProcess);
    TPacketMeta meta = Meta(*c);
    TDelta d = NewYearDelta(meta, "2024", 12);
    const TPacketMeta& bm = *meta.fields[meta.IndexOf("qryBody")].nested;
    d.rows[0].nested[0].rows[11].current[bm.IndexOf("MH001")] = "2099";
    TApplyResult r = Apply(*c, d);
    EXPECT_FALSE(r.committed);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].path, (std::vector<int>{0, meta.IndexOf("qryBody"), 11}));
    ASSERT_TRUE(Apply(*c, NewYearDelta(meta, "2024", 12)).committed);
    TDataPacket p = OpenAll(*c, "");
    TDelta move = ModifyRemarkDelta(p, 0, "x");
    move.rows[0].current[meta.IndexOf("MG001")] = "2030";
    move.rows[0].changed[meta.IndexOf("MG001")] = true;
    EXPECT_EQ(Apply(*c, move).errors.at(0).errorCode, 5);
}

TEST_F(ApplyTest, DeletingAYearThatStillHasPeriodsIsRefused) {
    auto c = Connected(TTransport::InProcess);
    ASSERT_TRUE(Apply(*c, NewYearDelta(Meta(*c), "2024", 12)).committed);
    TDataPacket p = OpenAll(*c, "");
    TDelta d = DeleteYearDelta(p, 0);
    d.rows[0].nested[0].rows.pop_back();   // one period left behind
    TApplyResult r = Apply(*c, d);
    EXPECT_FALSE(r.committed);
    EXPECT_EQ(r.errors.at(0).errorCode, 6);
    EXPECT_EQ(OpenAll(*c, "").rows.at(0).nested.at(0).rows.size(), 12u);
}

TEST_F(ApplyTest, RightsFollowTheSessionUserAndTheRecordOwner) {
    // U02: add and own-record rights only; U03: same group as U01 with group modify rights.
    harness.AddUser("U02", "G2", "0,Y,Y,YYYYYYYYYYYY,NNNNNNN,NNNNNNN");
    harness.AddUser("U03", kTestGroup, "0,Y,Y,YYYYYYYYYYYY,YYNNNNN,NNNNNNN", "'G1'");
    harness.AddUser("U04", "G4", "0,Y,Y,YNNNNNNNNNNN,NNNNNNN,NNNNNNN");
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
        p = OpenAll(*c, "");
        TApplyResult d = Apply(*c, DeleteYearDelta(p, 0));
        EXPECT_EQ(d.committed, k.deleteIt) << k.user;
        if (!d.committed) {
            EXPECT_EQ(d.errors.at(0).errorCode, 3) << k.user;
        }
    }
    auto noAdd = Connected(TTransport::Socket, "U04");
    TApplyResult r = Apply(*noAdd, NewYearDelta(Meta(*noAdd), "2025", 12, {kTestCompany, "U04", "G4"}));
    EXPECT_FALSE(r.committed);
    EXPECT_EQ(r.errors.at(0).errorCode, 3);
}

TEST(UserRights, ParseFollowsTheScreensReading) {
    TUserRights r = TUserRights::Parse("0,N,Y,NYYYYYYYYYYY,NYYYYYY,NYNNNNN", "'G1'");
    EXPECT_TRUE(r.recordLevel);
    EXPECT_TRUE(r.add);
    EXPECT_TRUE(r.CanModify("", "", "ME"));          // empty creator counts as own
    EXPECT_TRUE(r.CanDelete("ME", "G9", "ME"));
    EXPECT_TRUE(r.CanDelete("YOU", "G1", "ME"));      // group
    EXPECT_TRUE(r.CanModify("YOU", "G9", "ME"));      // other users: field 5 char 2
    EXPECT_FALSE(r.CanDelete("YOU", "G9", "ME"));
    EXPECT_FALSE(TUserRights::Parse("", "").add);
    EXPECT_FALSE(TUserRights::Parse("0,Y,Y,yyyyyyyyyyyy", "").add);   // only upper-case Y counts
}

}  // namespace
