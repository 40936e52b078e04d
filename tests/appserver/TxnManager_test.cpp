// The transaction server's confirm and unconfirm: a request booked for the session over both transports
// through the client object, and every refusal answered (never raised) with the row left as it was.
#include "appserver/TxnManager.h"

#include <gtest/gtest.h>

#include "appserver/Schema.h"
#include "platform/net/TxnServer.h"
#include "platform/rtl/Rtl.h"
#include "tests/appserver/support/ServerTestSupport.h"

namespace {

// Sends confirm and unconfirm requests for one document and compares the stored head row with what
// each answer should leave behind. The fixture creates a head and a body table in a fresh server
// database, the settings that tie them to program TSTC01, a rights row and one unconfirmed
// document. The first test goes through a connected client over each transport; the second calls
// TxnDoIt2 directly with the fixture's own identity. Both build their input from the same request
// and target helpers, whose defaults fit the inserted row.
class TxnManagerTest : public ::testing::Test {
protected:
    TxnManagerTest() {
        db = harness.Server()->OpenDatabase(kTestDatabase);
        Exec(TableDdl(*FindTableDef("TSTCG")));
        Exec(TableDdl(*FindTableDef("TSTCH")));
        Exec("INSERT INTO ADMMB VALUES ('TSTC01', 't', '', '', '', '', '', '', 'N', '', 't', '', '')");
        // Each string holds two quoted SQL values, a setting's name and its text, spliced in after
        // the program. The comma in 'TC001,TC002' is inside the quotes, so it stays one value
        // naming two key columns.
        for (const char* s : {"'M11_TABLE', 'TSTCG'", "'M11_KEY', 'TC001,TC002'", "'D11_TABLE', 'TSTCH'",
                              "'D11_KEY', 'TD001,TD002,TD003'", "'TXN_CONFIRM_FIELD', 'TC004'", "'TXN_DATE_FIELD', 'TC005'",
                              "'TXN_BODY_CONFIRM_FIELD', 'TD004'"})
            Exec(std::string("INSERT INTO ADMMC VALUES ('TSTC01', ") + s + ")");
        Exec("INSERT INTO QWKMR VALUES ('C01', 'U01', 'TSTC01', '0,Y,Y,YYYYYYYYYYYY,YYYYYYY,YYYYYYY', '''G1''', '', '')");
        Exec("INSERT INTO TSTCG (TC001, TC002, TC004, TC005, COMPANY, CREATOR, USR_GROUP, FLAG) "
             "VALUES ('A', '0001', 'N', '', 'C01', 'U01', 'G1', 3)");
        Exec("INSERT INTO TSTCH (TD001, TD002, TD003, TD004, COMPANY, CREATOR, USR_GROUP, FLAG) "
             "VALUES ('A', '0001', '0001', 'N', 'C01', 'U01', 'G1', 1)");
        who.program = "TSTC01";
        who.user = kTestUser;
        who.company = kTestCompany;
        who.database = kTestDatabase;
        who.userGroup = kTestGroup;
    }
    void Exec(const std::string& sql) const {
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec(sql);
    }
    std::string Row() const {
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        // IFNULL is there because the insert leaves MODIFIER out. The table holds a single
        // document, so the first row is the one under test.
        TSqlStatement st(*db, "SELECT TC004, TC005, FLAG, IFNULL(MODIFIER, '') FROM TSTCG");
        EXPECT_TRUE(st.Step());
        return st.ColumnText(0) + "|" + st.ColumnText(1) + "|" + st.ColumnText(2) + "|" + st.ColumnText(3);
    }
    // The request as the screens send it for document A-0001.
    static std::vector<OleVariant> Request(const std::string& action = "DO", int flag = 3, const OleVariant& date = "20260110") {
        // The refusal cases overwrite these by index: 2 is the action, 3 and 4 the two key values,
        // 5 the FLAG the caller last saw, 7 the date. One key fewer shifts everything behind it by
        // one.
        std::vector<OleVariant> detail{"", "N", action, "A", "0001", flag, "", date, "TSTC01"};
        return {"TXNTSTC01", "C01", "S", "U01", "", OleVariant::ArrayOf(detail), "936", "936", false, OleVariant()};
    }
    static OleVariant Target(const std::string& cls = "Tranzor.TxnManager", const std::string& program = "TSTC01") {
        return OleVariant::ArrayOf({OleVariant(cls), OleVariant(program)});
    }
    TServerHarness harness;
    std::shared_ptr<TSqlDatabase> db;
    TSessionIdentity who;
};

TEST_F(TxnManagerTest, ConfirmAndUnconfirmThroughTheClientObjectOverBothTransports) {
    for (TTransport t : {TTransport::InProcess, TTransport::Socket}) {
        SCOPED_TRACE(TransportName(t));
        // Resets the head row for the second transport. The body row is left alone, so its FLAG
        // keeps counting across both runs.
        Exec("UPDATE TSTCG SET TC004 = 'N', TC005 = '', FLAG = 3");
        auto client = harness.Client(t);
        OleVariant connect = ConnectParams(kTestUser, kTestCompany, kTestDatabase, "TSTC01");
        ASSERT_EQ(Call(*client, "Connect", {OleVariant::ByRef(&connect)}).AsInteger(), 0);
        OleVariant server(IDispatchPtr(std::make_shared<TTxnServerClient>()));
        server.Put("AppServer", client->AppServer());
        OleVariant params = OleVariant::ArrayOf(Request());
        ASSERT_TRUE(server.Invoke("DoIt2", {OleVariant::ByRef(&params), Target()}).AsBoolean())
            << VarToStr(server.Get("ErrorDescript"));
        EXPECT_EQ(VarToStr(server.Get("ReturnSeq")), "");
        EXPECT_TRUE(server.Get("ErrorCode").IsEmpty());
        // An accepted request raises FLAG by one: 3 becomes 4 here and 5 after the unconfirm, so
        // the next request has to carry the new number.
        EXPECT_EQ(Row(), "Y|20260110|4.0|U01");
        params = OleVariant::ArrayOf(Request("UNDO", 4, OleVariant()));
        ASSERT_TRUE(server.Invoke("DoIt2", {OleVariant::ByRef(&params), Target()}).AsBoolean());
        EXPECT_EQ(Row(), "N||5.0|U01");
        // A refusal reads back through the same members.
        params = OleVariant::ArrayOf(Request("UNDO", 5));
        // FLAG 5 matches the row, so the refusal comes from the document being unconfirmed
        // already, not from a stale number.
        EXPECT_FALSE(server.Invoke("DoIt2", {OleVariant::ByRef(&params), Target()}).AsBoolean());
        EXPECT_EQ(server.Get("ErrorCode").AsInteger(), teStatus);
        EXPECT_EQ(VarToStr(server.Get("ResultDesc").GetElement({1})), "200146");
        server.Invoke("CloseCOM");
        EXPECT_THROW(server.Invoke("DoIt2", {OleVariant::ByRef(&params), Target()}), EOleError) << "no server after CloseCOM";
    }
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    TSqlStatement st(*db, "SELECT TD004, FLAG FROM TSTCH");
    ASSERT_TRUE(st.Step());
    // The body row started at FLAG 1 and rises once per accepted request: 1 + 2 transports x 2
    // requests = 5. The refused UNDO adds nothing.
    EXPECT_EQ(st.ColumnText(0) + "|" + st.ColumnText(1), "N|5.0") << "the rows follow: two runs of confirm and unconfirm";
}

TEST_F(TxnManagerTest, EveryRefusalIsAnAnswerAndChangesNothing) {
    // spoil receives a valid request and target built anew for its case and changes only what the
    // case is about, so no damage carries over to the next one.
    struct Case {
        const char* name;
        std::function<void(std::vector<OleVariant>&, OleVariant&)> spoil;
        int code;
        const char* message;
    } cases[] = {
        {"another user", [](auto& p, auto&) { p[3] = "U02"; }, teIdentity, "200141"},
        {"another company", [](auto& p, auto&) { p[1] = "C02"; }, teIdentity, "200141"},
        {"another class", [](auto&, auto& t) { t = Target("Other.Manager"); }, teProgram, "200142"},
        {"another program in the target", [](auto&, auto& t) { t = Target("Tranzor.TxnManager", "PERI07"); }, teRequest, "200140"},
        {"a program without confirmation", [](auto& p, auto& t) { p[0] = "TXNPERI07"; t = Target("Tranzor.TxnManager", "PERI07"); },
         teProgram, "200142"},
        {"nine elements", [](auto& p, auto&) { p.pop_back(); }, teRequest, "200140"},
        {"a detail for one key",
         [](auto& p, auto&) { p[5] = OleVariant::ArrayOf({"", "N", "DO", "A", 3, "", "20260110", "TSTC01"}); }, teRequest, "200140"},
        {"an unknown action", [](auto& p, auto&) { p[5].PutElement({2}, OleVariant("REDO")); }, teRequest, "200140"},
        {"a text too long", [](auto& p, auto&) { p[5].PutElement({4}, OleVariant(std::string(300, '9'))); }, teRequest, "200140"},
        {"an array for a key", [](auto& p, auto&) { p[5].PutElement({3}, OleVariant::ArrayOf({"A"})); }, teRequest, "200140"},
        {"no such document", [](auto& p, auto&) { p[5].PutElement({4}, OleVariant("0002")); }, teNotFound, "200143"},
        {"changed meanwhile", [](auto& p, auto&) { p[5].PutElement({5}, OleVariant(2)); }, teChanged, "200145"},
        {"no date", [](auto& p, auto&) { p[5].PutElement({7}, OleVariant("20261340")); }, teDate, "200147"},
        {"unconfirming what is not confirmed", [](auto& p, auto&) { p[5].PutElement({2}, OleVariant("UNDO")); }, teStatus, "200146"},
    };
    const std::string before = Row();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<OleVariant> p = Request();
        OleVariant target = Target();
        c.spoil(p, target);
        const TTxnAnswer a = TxnDoIt2(*db, who, OleVariant::ArrayOf(p), target);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.errorCode, c.code);
        // Stops the test when there is no array, because the reads below need one: element 0 is
        // the mark E, 1 the message number, 2 a nested array.
        ASSERT_TRUE(a.resultDesc.IsArray());
        EXPECT_EQ(VarToStr(a.resultDesc.GetElement({0})), "E");
        EXPECT_EQ(VarToStr(a.resultDesc.GetElement({1})), c.message);
        EXPECT_TRUE(a.resultDesc.GetElement({2}).IsArray());
        EXPECT_FALSE(a.errorDescript.empty());
        EXPECT_EQ(Row(), before);
    }
    // Rights of the record's owner: another user's document needs the right on others' records.
    Exec("UPDATE TSTCG SET CREATOR = 'U09', USR_GROUP = 'G9'");
    // Only the fourth letter of the last rights group becomes N. With the record now owned by U09
    // of group G9, that alone turns a valid request into teRight.
    Exec("UPDATE QWKMR SET MR004 = '0,Y,Y,YYYYYYYYYYYY,YYYYYYY,YYYNYYY' WHERE MR003 = 'TSTC01'");
    EXPECT_EQ(TxnDoIt2(*db, who, OleVariant::ArrayOf(Request()), Target()).errorCode, teRight);
    // Now the last group is whole again and the fourth letter of the twelve-letter group is N. The
    // request passes, so that letter has no say over another user's record.
    Exec("UPDATE QWKMR SET MR004 = '0,Y,Y,YYYNYYYYYYYY,YYYYYYY,YYYYYYY' WHERE MR003 = 'TSTC01'");
    EXPECT_TRUE(TxnDoIt2(*db, who, OleVariant::ArrayOf(Request()), Target()).ok) << "own-record rights do not count";
    // Another company's document does not exist for this session.
    Exec("UPDATE TSTCG SET COMPANY = 'C02', TC004 = 'N', FLAG = 3");
    // The accepted request above left the row confirmed with FLAG 4, so both were put back first.
    // The company is then what stands in the way, and the answer is "not found" rather than a
    // status or FLAG refusal.
    EXPECT_EQ(TxnDoIt2(*db, who, OleVariant::ArrayOf(Request()), Target()).errorCode, teNotFound);
}

}  // namespace
