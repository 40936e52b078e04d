// The server object over both transports: connect and program settings, opening PERMG with its
// nested PERMH, paging, applying a new year, modifying, deleting, and the refusals of the session.
#include "appserver/ServerSession.h"

#include <map>

#include <gtest/gtest.h>

#include "platform/db/PacketCodec.h"
#include "tests/appserver/support/ServerTestSupport.h"

namespace {

// The parameter is the transport: InProcess or Socket. gtest builds a new fixture for each test
// and each parameter, so a test starts with its own harness and its own client, which is not yet
// connected. A test therefore calls ConnectOk itself before it uses the session.
class ServerSessionTest : public ::testing::TestWithParam<TTransport> {
protected:
    // Must stay above client. Members are initialised in declaration order and client's
    // initialiser calls harness.Client; on the way out the order is reversed, so the connection is
    // destroyed while the harness still exists.
    TServerHarness harness;
    std::unique_ptr<TSocketConnection> client = harness.Client(GetParam());

    // Sends the delta through the pvdMain provider. With the default maxErrors of 0 a conflict is
    // not thrown but comes back in the result, with committed false and the reason in errors, so
    // callers have to look at committed.
    TApplyResult Apply(const TDelta& d, int maxErrors = 0) { return client->Provider()->ApplyUpdates("pvdMain", d, maxErrors); }
    // Gets the field list by opening with a condition that holds for no row. The metadata is
    // copied out because the packet is a temporary that ends with this statement. The cursor
    // number is dropped, since such an open is already at its end.
    TPacketMeta Meta() {
        int64_t cursor = 0;
        return *client->Provider()->OpenProvider("pvdMain", OleVariant::ArrayOf({"1=2", "MG001"}), 40, cursor).meta;
    }
};

TEST_P(ServerSessionTest, EveryCallBeforeConnectIsRefused) {
    // The same single argument goes to members that take quite different ones, so what is tested
    // is only that an EOleError comes back for a session that never connected.
    for (const char* member : {"SvrData", "WhatIs", "GetRecCount", "AS_Open", "GETCOUNTER", "CheckValue"})
        EXPECT_THROW(Call(*client, member, {OleVariant("TODAY")}), EOleError) << member;
}

// Over the socket the peer's account must be allowed the user code first (this process's account is
// allowed the seed user only), so a user code it may not use is refused whether or not it exists;
// in process the caller is the server's own process and may be anybody.
TEST_P(ServerSessionTest, ConnectChecksUserCompanyAndDatabase) {
    {
        // U03 becomes a real user of C01 here but is not allowed to this process's account, which
        // is what separates 5 over the socket from 0 in process. The inner block releases the
        // database lock before the Connect calls start.
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec("INSERT INTO QWKMA VALUES ('C01', 'U03', 'not ours', 'G1')");
    }
    const bool socket = GetParam() == TTransport::Socket;
    // The answers asserted here are 0 for accepted, 1 for parameters that cannot be read, 2 for
    // the database, 3 for the user or company, 4 for the program and 5 for an account that may not
    // use the user code. Over the socket the account check hides the difference between an unknown
    // user and a forbidden one: both give 5.
    struct Case {
        const char* name;
        OleVariant params;
        int expected;
    } cases[] = {
        {"seeded user", ConnectParams(), 0},
        {"program in lower case", ConnectParams(kTestUser, kTestCompany, kTestDatabase, "peri07"), 0},
        {"database in another case", ConnectParams(kTestUser, kTestCompany, "testdb"), 0},
        {"a user the account may not use", ConnectParams("U03"), socket ? 5 : 0},
        {"unknown user", ConnectParams("NOBODY"), socket ? 5 : 3},
        {"user of another company", ConnectParams(kTestUser, "C99"), socket ? 5 : 3},
        {"unknown database", ConnectParams(kTestUser, kTestCompany, "OTHERDB"), 2},
        {"database name with a path", ConnectParams(kTestUser, kTestCompany, "../TESTDB"), 2},
        {"unknown program", ConnectParams(kTestUser, kTestCompany, kTestDatabase, "XXXX01"), 4},
        {"a user's bytes that are not UTF-8", ConnectParams("U\xC0\x81"), 1},
        {"too few elements", OleVariant::ArrayOf({"PERI07", kTestUser}), 1},
        {"not an array", OleVariant("PERI07"), 1},
    };
    // All cases run on one connection, so a Connect also has to work after an earlier one
    // succeeded or failed. The order matters at the end: the last case must be a failing one for
    // the check after the loop to mean anything.
    for (auto& c : cases) {
        // A named variable is needed because the argument is passed by reference; the copy also
        // keeps the table's own value out of the call's reach.
        OleVariant p = c.params;
        EXPECT_EQ(Call(*client, "Connect", {OleVariant::ByRef(&p)}).AsInteger(), c.expected) << c.name;
    }
    // The last failing Connect leaves the session without identity.
    EXPECT_THROW(Call(*client, "SvrData"), EOleError);
}

TEST_P(ServerSessionTest, SvrDataAnswersTheProgramSettings) {
    ConnectOk(*client);
    // The member is spelled in lower case on purpose: names are matched without regard to case, as
    // in a late-bound call.
    std::string text = Call(*client, "svrdata").AsString();
    // Each expected text carries its line end, so a value has to match up to its last character:
    // "MAX_RECORD=40\r\n" would not be found in a line that says 400. The order of the lines is
    // left open.
    for (const char* line : {"USER_GROUP=G1\r\n", "POWER_DATA=0,Y,Y,YYYYYYYYYYYY,YYYYYYY,YYYYYYY\r\n",
                             "GROUP_LIST='G1'\r\n", "EX_POWER=\r\n", "M11_TABLE=PERMG\r\n", "M11_KEY=MG001\r\n",
                             "D11_TABLE=PERMH\r\n", "D11_KEY=MH001,MH002\r\n", "MAX_RECORD=40\r\n",
                             "M11_SELECT=SELECT PERMG.*, PERMG.COMPANY, PERMG.CREATOR, PERMG.USR_GROUP, "
                             "PERMG.CREATE_DATE, PERMG.MODIFIER, PERMG.MODI_DATE, PERMG.FLAG FROM PERMG PERMG\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// Three spellings of the member name are used along the way, and all reach the same call. A topic
// the server does not offer is an error, not an empty answer, while SEQNO shows that an empty
// answer is a valid result.
TEST_P(ServerSessionTest, WhatIsAnswersStampSqlTypeAndSeqNo) {
    ConnectOk(*client);
    std::string today = Call(*client, "WhatIs", {"TODAY"}).AsString();
    EXPECT_EQ(today.size(), 17u);
    EXPECT_EQ(today.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(Call(*client, "Whatis", {"SQLTYPE"}).AsInteger(), 0);
    EXPECT_EQ(Call(*client, "WHATIS", {"SEQNO"}).AsString(), "");
    EXPECT_THROW(Call(*client, "WhatIs", {"PASSWORD"}), EOleError);
}

TEST_P(ServerSessionTest, NewYearWithThirteenPeriodsIsStoredAndReadBackNested) {
    ConnectOk(*client);
    // The delta is built from metadata alone, without reading a row first, which is how a new
    // record is made. It carries one PERMG row and its 13 PERMH rows, and they are applied in one
    // call.
    TApplyResult r = Apply(NewYearDelta(Meta(), "2024", 13));
    ASSERT_TRUE(r.committed);
    EXPECT_EQ(r.errorCount, 0);
    TDataPacket p = OpenAll(*client, "PERMG.MG001 = '2024'");
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_TRUE(p.eof);
    const TPacketMeta& m = *p.meta;
    EXPECT_EQ(p.rows[0].values[m.IndexOf("MG002")].AsString(), "20240101");
    ASSERT_EQ(p.rows[0].nested.size(), 1u);
    // Nested rows hang on the master row, while their field list hangs on the master's qryBody
    // field. Column positions in body must therefore be looked up in bm and not in m.
    const auto& body = p.rows[0].nested[0].rows;
    ASSERT_EQ(body.size(), 13u);
    const TPacketMeta& bm = *m.fields[m.IndexOf("qryBody")].nested;
    EXPECT_EQ(body[0].values[bm.IndexOf("MH002")].AsString(), "01");
    // Index 12 is period 13. The dates fit periods of 28 days from 20240101: twelve of them take
    // 336 days, so the thirteenth begins on day 337 of the leap year, 2 December, and ends on day
    // 364, 29 December.
    EXPECT_EQ(body[12].values[bm.IndexOf("MH003")].AsString(), "20241202");
    EXPECT_EQ(body[12].values[bm.IndexOf("MH004")].AsString(), "20241229");
    // The count is of master rows in the last open: one year, not its 13 periods.
    EXPECT_EQ(Call(*client, "GetRecCount").AsInteger(), 1);
}

TEST_P(ServerSessionTest, PacketsPageOverTheKeySetTakenAtOpen) {
    ConnectOk(*client);
    TPacketMeta meta = Meta();
    // Years 2001 to 2025 make 25 master rows, which pages of 10 split into 10, 10 and 5. The
    // middle page shows that a full page is not taken for the last one.
    for (int y = 2001; y <= 2025; ++y) ASSERT_TRUE(Apply(NewYearDelta(meta, std::to_string(y), 12)).committed);
    auto prov = client->Provider();
    int64_t cursor = 0;
    // The request is a pair of condition and sort order. An empty condition takes every row, and
    // the descending order puts 2025 first, so the first page runs down to 2016.
    TDataPacket first = prov->OpenProvider("pvdMain", OleVariant::ArrayOf({"", "PERMG.MG001 desc"}), 10, cursor);
    ASSERT_EQ(first.rows.size(), 10u);
    EXPECT_FALSE(first.eof);
    EXPECT_EQ(first.rows[0].values[meta.IndexOf("MG001")].AsString(), "2025");
    // A year added after the open neither repeats nor shifts the remaining rows.
    ASSERT_TRUE(Apply(NewYearDelta(meta, "2030", 12)).committed);
    std::vector<std::string> seen;
    for (auto& r : first.rows) seen.push_back(r.values[0].AsString());
    TDataPacket next;
    // The first packet was not at its end, so at least one more fetch is due. The loop trusts only
    // the eof flag and not the number of rows.
    do {
        next = prov->NextPacket("pvdMain", cursor, 10);
        for (auto& r : next.rows) seen.push_back(r.values[0].AsString());
    } while (!next.eof);
    ASSERT_EQ(seen.size(), 25u);
    // Checks order, gaps and repeats together: position 0 must be 2025, position 10 must be 2015
    // and position 24 must be 2001.
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], std::to_string(2025 - static_cast<int>(i)));
    EXPECT_THROW(prov->NextPacket("pvdMain", cursor, 10), EOleError);   // finished cursors are gone
}

TEST_P(ServerSessionTest, MetadataOnlyAndNoRowsRequests) {
    ConnectOk(*client);
    // One year is stored first, so that the empty packets below come from the request and not from
    // an empty table.
    ASSERT_TRUE(Apply(NewYearDelta(Meta(), "2024", 12)).committed);
    int64_t cursor = 0;
    auto prov = client->Provider();
    // A condition no row meets still answers the complete field list and is finished at once, with
    // eof set.
    TDataPacket none = prov->OpenProvider("pvdMain", OleVariant::ArrayOf({"1=2", ""}), 40, cursor);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_TRUE(none.eof);
    ASSERT_TRUE(none.meta);
    EXPECT_GE(none.meta->IndexOf("UDF62"), 0);
    // The word All in place of a condition selects every row, as an empty condition does; it is
    // not handed on as an expression.
    TDataPacket all = prov->OpenProvider("pvdMain", OleVariant::ArrayOf({"All", ""}), 40, cursor);
    EXPECT_EQ(all.rows.size(), 1u);
    // Asking for 0 rows brings metadata only. The request may then be an empty variant, without
    // the pair of condition and order.
    TDataPacket meta = prov->OpenProvider("pvdMain", OleVariant(), 0, cursor);
    EXPECT_TRUE(meta.rows.empty());
}

TEST_P(ServerSessionTest, TopRowLimitsAndColourProviderNestsItsOwnField) {
    ConnectOk(*client);
    TPacketMeta meta = Meta();
    for (int y = 2020; y <= 2024; ++y) ASSERT_TRUE(Apply(NewYearDelta(meta, std::to_string(y), 12)).committed);
    // The limit belongs to the session and applies to opens that follow it. GetRecCount reports
    // the limited number, 3 of the 5 stored years, and a limit of 0 lifts it again. A negative
    // limit is refused.
    Call(*client, "SetTopRow", {3});
    EXPECT_EQ(OpenAll(*client, "").rows.size(), 3u);
    EXPECT_EQ(Call(*client, "GetRecCount").AsInteger(), 3);
    Call(*client, "SetTopRow", {0});
    EXPECT_EQ(OpenAll(*client, "").rows.size(), 5u);
    EXPECT_THROW(Call(*client, "SetTopRow", {-1}), EOleError);
    int64_t cursor = 0;
    // A row count of -1 asks for all rows in one packet. The condition names MG001 without its
    // table, which this provider accepts, and leaves 2023 and 2024 of the five years.
    TDataPacket color = client->Provider()->OpenProvider("pvdColor", OleVariant::ArrayOf({"MG001 >= '2023'", "MG001 desc"}), -1, cursor);
    ASSERT_EQ(color.rows.size(), 2u);
    EXPECT_GE(color.meta->IndexOf("qryBodyColor"), 0);
    // IndexOf answers a negative number for a field that does not exist, so this asserts that the
    // main provider's nested field is absent here.
    EXPECT_LT(color.meta->IndexOf("qryBody"), 0);
    EXPECT_EQ(color.rows[0].nested.at(0).rows.size(), 12u);
    // The delta itself is one that pvdMain would take; the refusal is due to the provider, which
    // can be read but not updated.
    EXPECT_THROW(client->Provider()->ApplyUpdates("pvdColor", NewYearDelta(meta, "2030", 12), 0), EOleError);
    EXPECT_THROW(client->Provider()->OpenProvider("pvdOther", OleVariant(), -1, cursor), EOleError);
}

TEST_P(ServerSessionTest, ModifyAndDeleteMatchTheStoredFlag) {
    ConnectOk(*client);
    ASSERT_TRUE(Apply(NewYearDelta(Meta(), "2024", 13)).committed);
    TDataPacket p = OpenAll(*client, "");
    // The delta is made from packet p, whose FLAG still matches the stored row, so it goes
    // through. The update raises the stored FLAG to 2, and from then on p is out of date.
    ASSERT_TRUE(Apply(ModifyRemarkDelta(p, 0, "audited")).committed);
    TDataPacket after = OpenAll(*client, "");
    const TPacketMeta& m = *after.meta;
    EXPECT_EQ(after.rows[0].values[m.IndexOf("MG003")].AsString(), "audited");
    EXPECT_EQ(after.rows[0].values[m.IndexOf("FLAG")].AsDouble(), 2.0);
    // The packet fetched before the change carries the old FLAG: deleting from it is refused.
    TApplyResult stale = Apply(DeleteYearDelta(p, 0));
    EXPECT_FALSE(stale.committed);
    // A conflict is reported in the result and not thrown: one error, with the reason as its
    // message and the table named in its context.
    ASSERT_EQ(stale.errors.size(), 1u);
    EXPECT_EQ(stale.errors[0].message, "record changed or deleted by another user");
    EXPECT_NE(stale.errors[0].context.find("PERMG"), std::string::npos);
    // The same delete built from the packet read after the change carries FLAG 2 and is accepted.
    // The dump below then holds nothing but its separators.
    ASSERT_TRUE(Apply(DeleteYearDelta(after, 0)).committed);
    EXPECT_TRUE(OpenAll(*client, "").rows.empty());
    EXPECT_EQ(DumpPeriods(*harness.Server()), "--\n--\n");
}

TEST_P(ServerSessionTest, SavedSchemesRoundTrip) {
    ConnectOk(*client);
    // The elements are name, user, date, program, conditions, page and whether an existing scheme
    // may be replaced. The call answers an empty text when it stored the scheme and the reason
    // when it did not, so the checks compare with "".
    OleVariant row = OleVariant::ArrayOf({"mine", kTestUser, "20240101", "PERI07", "500\a", 0, false});
    EXPECT_EQ(Call(*client, "InsertConTable", {row}).AsString(), "");
    EXPECT_NE(Call(*client, "InsertConTable", {row}).AsString(), "");   // exists, no replace
    OleVariant replace = OleVariant::ArrayOf({"mine", kTestUser, "20240102", "PERI07", "100\a", 1, true});
    EXPECT_EQ(Call(*client, "InsertConTable", {replace}).AsString(), "");
    // The user in the array must be the session's own. A client cannot file a scheme under
    // somebody else's code, and LoadTable below refuses a foreign user by throwing.
    OleVariant foreign = OleVariant::ArrayOf({"theirs", "U99", "20240101", "PERI07", "", 0, false});
    EXPECT_NE(Call(*client, "InsertConTable", {foreign}).AsString(), "");
    // LoadTable chooses whose schemes, and for which program, pvdConSave will show, so it has to
    // come before the open. The refused call after it leaves this choice in place, as the one row
    // read below shows.
    Call(*client, "LoadTable", {OleVariant::ArrayOf({kTestUser, "PERI07"})});
    EXPECT_THROW(Call(*client, "LoadTable", {OleVariant::ArrayOf({"U99", "PERI07"})}), EOleError);
    int64_t cursor = 0;
    TDataPacket s = client->Provider()->OpenProvider("pvdConSave", OleVariant(), -1, cursor);
    ASSERT_EQ(s.rows.size(), 1u);
    EXPECT_EQ(s.rows[0].values[s.meta->IndexOf("VCONDITION")].AsString(), "100\a");
    EXPECT_EQ(s.rows[0].values[s.meta->IndexOf("ActivePage")].AsInteger(), 1);
    EXPECT_EQ(s.rows[0].values[s.meta->IndexOf("COMPANY")].AsString(), kTestCompany);
    // The first array names the stored scheme and the second its new key. That it was a move and
    // not a copy is seen from the deletes that follow: the old name is refused and the new one is
    // found.
    EXPECT_EQ(Call(*client, "ChangeConName", {OleVariant::ArrayOf({"mine", kTestUser, "PERI07"}),
                                              OleVariant::ArrayOf({"renamed", kTestUser, "PERI07"})})
                  .AsString(),
              "");
    EXPECT_NE(Call(*client, "DeleteConTable", {OleVariant::ArrayOf({"mine", kTestUser, "PERI07"})}).AsString(), "");
    EXPECT_EQ(Call(*client, "DeleteConTable", {OleVariant::ArrayOf({"renamed", kTestUser, "PERI07"})}).AsString(), "");
}

// Names and texts that would change a statement built as text are kept as they are, since every one
// is a bound value; the calls' refusals name what is wrong.
TEST_P(ServerSessionTest, SchemeNamesAndTextsAreBoundAndChecked) {
    ConnectOk(*client);
    const std::string name = "x' OR '1'='1";
    const std::string text = "500\a(PERMG.MG001 = 'a''b'); DELETE FROM DOCUS --";
    // Date and page are taken as variants so that the table below can send values of any sort. The
    // replace flag stays false, so a name already in use is refused.
    auto insert = [&](const std::string& n, const OleVariant& date, const std::string& t, const OleVariant& page) {
        return Call(*client, "InsertConTable",
                    {OleVariant::ArrayOf({n, kTestUser, date, "PERI07", t, page, false})}).AsString();
    };
    ASSERT_EQ(insert(name, "20240101", text, 0), "");
    ASSERT_EQ(insert("other", "20240101", "500\a", 1), "");
    Call(*client, "LoadTable", {OleVariant::ArrayOf({kTestUser, "PERI07"})});
    int64_t cursor = 0;
    TDataPacket p = client->Provider()->OpenProvider("pvdConSave", OleVariant(), -1, cursor);
    ASSERT_EQ(p.rows.size(), 2u);
    // Keyed by name because the order in which the two schemes come back is not part of the check.
    std::map<std::string, std::string> stored;
    for (auto& r : p.rows) stored[r.values[p.meta->IndexOf("NCONDITION")].AsString()] = r.values[p.meta->IndexOf("VCONDITION")].AsString();
    EXPECT_EQ(stored[name], text);
    EXPECT_EQ(stored["other"], "500\a");
    // A rename to a quoted name touches that scheme only, and a delete of the quoted name that one.
    EXPECT_EQ(Call(*client, "ChangeConName", {OleVariant::ArrayOf({name, kTestUser, "PERI07"}),
                                              OleVariant::ArrayOf({"it's", kTestUser, "PERI07"})}).AsString(), "");
    EXPECT_EQ(Call(*client, "DeleteConTable", {OleVariant::ArrayOf({"it's", kTestUser, "PERI07"})}).AsString(), "");
    // The selection made by LoadTable still holds, and a new open reads the table again, so the
    // rename and the delete above are visible without another LoadTable.
    p = client->Provider()->OpenProvider("pvdConSave", OleVariant(), -1, cursor);
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0].values[p.meta->IndexOf("NCONDITION")].AsString(), "other");

    // The answers are worked out while the array is being filled, from top to bottom. The order
    // counts: "other" can be used in the last case only because the rename to PERI08 before it was
    // refused and left it where it was. That last case first stores "second" by way of the comma
    // operator, and then tries to rename "other" onto it.
    struct Case {
        const char* name;
        std::string answer;
        const char* expected;
    } cases[] = {
        {"blank name", insert("  ", "20240101", "", 0), "1 to 20 characters"},
        {"21 characters", insert(std::string(21, 'n'), "20240101", "", 0), "1 to 20 characters"},
        {"control character", insert("a\bb", "20240101", "", 0), "control character"},
        {"no real day", insert("d", "20240230", "", 0), "invalid scheme date"},
        {"page 3", insert("p", "20240101", "", 3), "page must be"},
        {"text too long", insert("t", "20240101", std::string(64 * 1024 + 1, 'x'), 0), "longer than"},
        {"rename to another program",
         Call(*client, "ChangeConName", {OleVariant::ArrayOf({"other", kTestUser, "PERI07"}),
                                         OleVariant::ArrayOf({"moved", kTestUser, "PERI08"})}).AsString(),
         "another program"},
        {"rename onto an existing name",
         (insert("second", "20240101", "", 0),
          Call(*client, "ChangeConName", {OleVariant::ArrayOf({"other", kTestUser, "PERI07"}),
                                          OleVariant::ArrayOf({"second", kTestUser, "PERI07"})}).AsString()),
         "exists already"},
    };
    for (auto& c : cases) EXPECT_NE(c.answer.find(c.expected), std::string::npos) << c.name << ": " << c.answer;
    // The accepted side of the limit: 20 characters are stored, where 21 were refused in the table
    // above.
    EXPECT_EQ(insert(std::string(20, 'n'), "20240101", "", 0), "") << "20 characters are a name";
}

// A text from the client is UTF-8 before a bound counts its characters: stray continuation bytes
// would count as none.
TEST_P(ServerSessionTest, TextsThatAreNotUtf8AreRefused) {
    ConnectOk(*client);
    // Some refusals come back as the member's text and others as an exception. Both are turned
    // into a string here, so one table can hold the two kinds.
    auto answer = [&](const std::string& member, const std::vector<OleVariant>& args) {
        try {
            return Call(*client, member, args).AsString();
        } catch (const Exception& e) {
            return e.Message();
        }
    };
    auto insert = [&](const std::string& name) {
        return answer("InsertConTable", {OleVariant::ArrayOf({name, kTestUser, "20240101", "PERI07", "", 0, false})});
    };
    // Four characters five times are 20 characters but 60 bytes in UTF-8. The name is accepted
    // only if the limit counts characters; with one more character, at the end of the test, it is
    // refused.
    std::string twenty;
    for (int i = 0; i < 5; ++i) twenty += "会计期间";
    struct Case {
        const char* name;
        std::string answer;
        const char* expected;   // part of the refusal, or "" when accepted
    } cases[] = {
        {"60,000 continuation bytes as a scheme name", insert(std::string(60000, '\x80')), "not valid UTF-8"},
        {"a cut sequence in a scheme name", insert("期\xE9\x97"), "not valid UTF-8"},
        {"scheme conditions", answer("InsertConTable", {OleVariant::ArrayOf({"c", kTestUser, "20240101", "PERI07", "\xFF", 0, false})}),
         "not valid UTF-8"},
        {"a call's text argument", answer("WhatIs", {std::string("SQL\xC0\xAF")}), "not valid UTF-8"},
        {"a counter action's statement",
         answer("GETCOUNTER", {"SimpleSQL", OleVariant::ArrayOf({std::string("SELECT MG001 FROM PERMG WHERE MG003 = '\xFF'"), "MG001"}),
                               OleVariant::ArrayOf({kTestCompany, kTestDatabase})}),
         "not valid UTF-8"},
        {"a provider's condition", answer("AS_Open", {"pvdMain", OleVariant::ArrayOf({std::string("MG003 = '\xFE'")}), -1, 0}),
         "not valid UTF-8"},
        {"an attachment's key", answer("AttachList", {OleVariant::ArrayOf({"PERI07", std::string("\x80")})}), "not valid UTF-8"},
        {"twenty Chinese characters", insert(twenty), ""},
    };
    for (auto& c : cases) {
        // An empty expectation needs its own branch, because find("") succeeds in every string and
        // a refusal would pass unnoticed. Accepted means that the answer is exactly empty.
        if (*c.expected)
            EXPECT_NE(c.answer.find(c.expected), std::string::npos) << c.name << ": " << c.answer;
        else
            EXPECT_EQ(c.answer, "") << c.name;
    }
    EXPECT_NE(insert(twenty + "期").find("1 to 20 characters"), std::string::npos);
}

// Users belong to a company: the same user code in another company neither sees nor touches the
// schemes kept here, and a user's list per program is bounded.
TEST_P(ServerSessionTest, SchemesBelongToTheSessionsCompany) {
    {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec("INSERT INTO QWKCO VALUES ('C02', 'second')");
        db->Exec("INSERT INTO QWKMA VALUES ('C02', 'U01', 'same code', 'G1')");
        // Without this the socket run could not connect to C02 at all, since the account has to be
        // allowed the user code in that company too. The scheme 'here' is then written for C01
        // only.
        AllowAccount(*db, OwnAccount(), "C02", kTestUser);
        db->Exec("INSERT INTO DOCUS (COMPANY, NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) "
                 "VALUES ('C01', 'here', 'U01', 'PERI07', '20240101', '500\a', 0)");
    }
    std::unique_ptr<TSocketConnection> other = harness.Client(GetParam());
    OleVariant params = ConnectParams(kTestUser, "C02");
    ASSERT_EQ(Call(*other, "Connect", {OleVariant::ByRef(&params)}).AsInteger(), 0);
    Call(*other, "LoadTable", {OleVariant::ArrayOf({kTestUser, "PERI07"})});
    int64_t cursor = 0;
    // The same user and program are selected as the stored scheme has, so only the company can
    // keep this packet empty. Delete and rename are refused for the same reason.
    EXPECT_TRUE(other->Provider()->OpenProvider("pvdConSave", OleVariant(), -1, cursor).rows.empty());
    EXPECT_NE(Call(*other, "DeleteConTable", {OleVariant::ArrayOf({"here", kTestUser, "PERI07"})}).AsString(), "");
    EXPECT_NE(Call(*other, "ChangeConName", {OleVariant::ArrayOf({"here", kTestUser, "PERI07"}),
                                             OleVariant::ArrayOf({"gone", kTestUser, "PERI07"})}).AsString(), "");
    // The same name in the other company is a scheme of its own.
    EXPECT_EQ(Call(*other, "InsertConTable", {OleVariant::ArrayOf({"here", kTestUser, "20240101", "PERI07", "0\a", 0, false})})
                  .AsString(), "");
    ConnectOk(*client);
    Call(*client, "LoadTable", {OleVariant::ArrayOf({kTestUser, "PERI07"})});
    TDataPacket mine = client->Provider()->OpenProvider("pvdConSave", OleVariant(), -1, cursor);
    // C02 has by now stored its own 'here' with other conditions. One row with the text "500\a"
    // shows that neither scheme replaced the other.
    ASSERT_EQ(mine.rows.size(), 1u);
    EXPECT_EQ(mine.rows[0].values[mine.meta->IndexOf("VCONDITION")].AsString(), "500\a");
    // At most 500 per user and program; replacing one of them is still allowed.
    {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        // The 499 rows written here and 'here' make exactly 500 for this user and program in C01.
        // The next new name is refused, while replacing s1 leaves the number as it is and is
        // accepted.
        db->Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
                 "INSERT INTO DOCUS (COMPANY, NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) "
                 "SELECT 'C01', 's' || i, 'U01', 'PERI07', '20240101', '', 0 FROM n");
    }
    EXPECT_NE(Call(*client, "InsertConTable", {OleVariant::ArrayOf({"one more", kTestUser, "20240101", "PERI07", "", 0, false})})
                  .AsString().find("no more than 500"), std::string::npos);
    EXPECT_EQ(Call(*client, "InsertConTable", {OleVariant::ArrayOf({"s1", kTestUser, "20240102", "PERI07", "", 0, true})})
                  .AsString(), "");
}

// A user's schemes in all programs, and the company's, are bounded too: the next new one is refused
// and the stored ones stay; a replace still goes.
TEST_P(ServerSessionTest, SchemeTotalsPerUserAndCompany) {
    ConnectOk(*client);
    // Writes the rows directly, past the server's own limits. The programs are spread over P0 to
    // P4 by i % 5, so 1999 rows come to about 400 each, and for that user the total is reached
    // without first meeting the limit of 500 per program.
    auto fill = [&](const std::string& creator, int rows) {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        TSqlStatement st(*db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                              "INSERT INTO DOCUS (COMPANY, NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) "
                              "SELECT 'C01', 's' || i, ?, 'P' || (i % 5), '20240101', '', 0 FROM n");
        st.BindAll({rows, creator});
        st.Step();
    };
    auto count = [&] {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        TSqlStatement st(*db, "SELECT COUNT(*) FROM DOCUS");
        st.Step();
        return st.ColumnInt64(0);
    };
    auto insert = [&](const std::string& name, bool replace) {
        return Call(*client, "InsertConTable", {OleVariant::ArrayOf({name, kTestUser, "20240101", "PERI07", "", 0, replace})}).AsString();
    };
    // 1999 rows and "last" make 2000, the most a user may have. "one more" would be number 2001
    // and is refused; storing "last" again with the replace flag adds nothing and passes.
    fill(kTestUser, 1999);
    EXPECT_EQ(insert("last", false), "");
    EXPECT_NE(insert("one more", false).find("no more than 2000 schemes per user"), std::string::npos);
    EXPECT_EQ(insert("last", true), "");
    EXPECT_EQ(count(), 2000);
    // 18000 rows of another user bring the company from 2000 to 20000. U02 connects without a
    // scheme of its own, so neither limit per user can be the cause of the refusal that follows.
    fill("U09", 18000);
    harness.AddUser("U02", "G1", "0,Y,Y,YYYYYYYYYYYY,YYYYYYY,YYYYYYY");
    ConnectOk(*client, "U02");
    EXPECT_NE(Call(*client, "InsertConTable", {OleVariant::ArrayOf({"mine", "U02", "20240101", "PERI07", "", 0, false})})
                  .AsString().find("no more than 20000 schemes per company"), std::string::npos);
    EXPECT_EQ(count(), 20000);
}

// Nothing is kept under a program the server does not know: schemes, settings and attachments.
TEST_P(ServerSessionTest, StoresRefuseProgramsTheServerDoesNotKnow) {
    ConnectOk(*client);
    // InsertConTable answers its refusal as text, while other members throw. Either way the
    // message is returned, so all four stores can be checked for the same words.
    auto refusal = [&](const std::string& member, std::vector<OleVariant> args) {
        try {
            return Call(*client, member, std::move(args)).AsString();
        } catch (const EOleError& e) {
            return e.Message();
        }
    };
    const OleVariant context = OleVariant::ArrayOf({kTestCompany, kTestDatabase});
    // One code has the form of a real program and the other has not; both must fail because the
    // server does not know them.
    for (const char* program : {"PERI99", "X"}) {
        SCOPED_TRACE(program);
        const std::string answers[] = {
            refusal("InsertConTable", {OleVariant::ArrayOf({"s", kTestUser, "20240101", program, "", 0, false})}),
            refusal("LoadTable", {OleVariant::ArrayOf({kTestUser, program})}),
            refusal("GETCOUNTER", {"SetUserDefine", OleVariant::ArrayOf({kTestCompany, kTestUser, program, "Section/Key", "1"}), context}),
            refusal("AttachAdd", {OleVariant::ArrayOf({program, "2024", "MG001", "a.txt", "eA=="})}),
        };
        for (const std::string& a : answers) EXPECT_NE(a.find("is not a program of this server"), std::string::npos) << a;
    }
    auto db = harness.Server()->OpenDatabase(kTestDatabase);
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    // Counts cannot be negative, so a sum of 0 means that each of the three tables is empty and no
    // refused call left a row behind.
    TSqlStatement st(*db, "SELECT (SELECT COUNT(*) FROM DOCUS) + (SELECT COUNT(*) FROM QWKUS) + (SELECT COUNT(*) FROM ATTACH)");
    st.Step();
    EXPECT_EQ(st.ColumnInt64(0), 0);
}

TEST_P(ServerSessionTest, LayoutIsOnlyForTheSessionsCompany) {
    ConnectOk(*client);
    // An empty text is the answer when the company has no layout stored, and is distinct from the
    // refusal for another company, which throws.
    EXPECT_EQ(Call(*client, "GetFormat", {kTestCompany, "PERI07"}).AsString(), "");
    EXPECT_THROW(Call(*client, "GetFormat", {"C99", "PERI07"}), EOleError);
}

TEST_P(ServerSessionTest, ByReferenceArgumentsComeBack) {
    ConnectOk(*client);
    // Starts out empty and is filled by the server through the reference. Over the socket the
    // value has to travel back with the answer, so an array in it proves the return path as well
    // as the lookup.
    OleVariant result;
    OleVariant db = OleVariant(kTestDatabase);
    OleVariant keys = OleVariant::ArrayOf({"PERI07", kTestDatabase});
    bool found = Call(*client, "CheckValue", {"ADMMB", "06", OleVariant::ByRef(&db), OleVariant::ByRef(&keys),
                                              OleVariant::ByRef(&result)})
                     .AsBoolean();
    ASSERT_TRUE(found);
    ASSERT_TRUE(result.IsArray());
    EXPECT_EQ(result[0].AsString(), "会计期间设置作业");
    EXPECT_EQ(result.HighBound(1), 9);
}

TEST_P(ServerSessionTest, BaseDataRightsAnswerTheAllowedKeysOfTheDocument) {
    auto exec = [&](const std::string& sql) {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec(sql);
    };
    // These settings give PERI07 the prefix H11_: the table that holds the rows and the fields
    // that make up its key. GetBaseLimitedRecs finds both through the prefix it is given.
    exec("INSERT INTO ADMMC VALUES ('PERI07', 'H11_TABLE', 'PERMH'), ('PERI07', 'H11_KEY', 'MH001,MH002')");
    harness.AddUser("U02", "G1", "0,Y,Y,YYYYYYYYYYYY,YYYYYYY,YYYYYYY");
    ConnectOk(*client);
    ASSERT_TRUE(Apply(NewYearDelta(Meta(), "2030", 10)).committed);
    ASSERT_TRUE(Apply(NewYearDelta(Meta(), "2031", 10)).committed);
    // Answers an array: element 0 is the number of allowed keys, or -1 when no limit applies, and
    // element 1 holds the keys. Prefix and condition are passed by reference and so need variables
    // that live through the call.
    auto ask = [&](const std::string& prefix, const std::string& condition, OleVariant rows = OleVariant(10)) {
        OleVariant p(prefix), c(condition);
        return Call(*client, "GetBaseLimitedRecs", {OleVariant::ByRef(&p), OleVariant::ByRef(&c), rows});
    };
    const std::string document = "PERMH.MH001='2030'";
    OleVariant open = ask("H11_", document);
    EXPECT_EQ(open[0].AsInteger(), -1) << "no limits for the user: every row";

    // Three limits concern U01, one of them with the table name in lower case, which must count as
    // well. The row for U02 must not add period 01 to the answer.
    exec("INSERT INTO QWKBL VALUES ('C01', 'U01', 'PERMH', 'MH002', '02'), ('C01', 'U01', 'PERMH', 'MH002', '05'), "
         "('C01', 'U01', 'permh', 'MH002', '09'), ('C01', 'U02', 'PERMH', 'MH002', '01')");
    OleVariant limited = ask("h11_", document);
    ASSERT_EQ(limited[0].AsInteger(), 3);
    ASSERT_TRUE(limited[1].IsArray());
    std::vector<std::string> keys;
    for (int i = limited[1].LowBound(1); i <= limited[1].HighBound(1); ++i) keys.push_back(limited[1][i].AsString());
    // The fields of H11_KEY are joined with a hyphen. Year 2031 has periods 02, 05 and 09 too, but
    // the condition names 2030, so none of them may appear.
    EXPECT_EQ(keys, (std::vector<std::string>{"2030-02", "2030-05", "2030-09"}));   // only this document's rows

    // The server's own grammar judges the condition, and the prefix names the program's settings only.
    for (const char* bad : {"PERMH.MH001='2030'; DELETE FROM PERMH", "PERMH.MH001='2030' -- x", "", "QWKMR.MR004 = 'x'"})
        EXPECT_THROW(ask("H11_", bad), EOleError) << bad;
    for (const char* bad : {"Z99_", "M11", "../", "ADMMC_", "H11_KEY_"}) EXPECT_THROW(ask(bad, document), EOleError) << bad;
    EXPECT_THROW(ask("H11_", document, OleVariant(-1)), EOleError);
    EXPECT_THROW(ask("H11_", document, OleVariant("ten")), EOleError);
    // A limit the server cannot check allows nothing.
    exec("INSERT INTO QWKBL VALUES ('C01', 'U01', 'PERMH', 'NOSUCH', 'x')");
    // The valid limits are still there and the same question was answered with three keys before.
    // One limit on a field that does not exist is enough to refuse the whole call.
    EXPECT_THROW(ask("H11_", document), EOleError);
}

TEST_P(ServerSessionTest, NextPacketsCarryRowsOnlyReadAgainstTheOpensMetadata) {
    ConnectOk(*client);
    TPacketMeta meta = Meta();
    for (const char* y : {"2001", "2002", "2003"}) ASSERT_TRUE(Apply(NewYearDelta(meta, y, 2)).committed);
    auto prov = client->Provider();
    int64_t cursor = 0;
    TDataPacket first = prov->OpenProvider("pvdMain", OleVariant::ArrayOf({"", "MG001"}), 1, cursor);
    ASSERT_NE(cursor, 0);
    // The member's own answer: rows and end flag, no field list.
    std::string bytes = PayloadBytes(Call(*client, "AS_GetNext", {"pvdMain", static_cast<long long>(cursor), 1}), "packet");
    EXPECT_EQ(bytes.substr(0, 4), "QWPR");
    // The bytes hold no field list, so they can be read only together with the metadata from the
    // open of the same cursor.
    TDataPacket second = DecodePacketRows(bytes, first.meta);
    ASSERT_EQ(second.rows.size(), 1u);
    EXPECT_EQ(second.rows[0].values[meta.IndexOf("MG001")].AsString(), "2002");
    EXPECT_EQ(second.rows[0].nested.at(0).rows.size(), 2u);
    TDataPacket third = prov->NextPacket("pvdMain", cursor, 1);
    ASSERT_EQ(third.rows.size(), 1u);
    EXPECT_EQ(third.rows[0].values[meta.IndexOf("MG001")].AsString(), "2003");
    EXPECT_TRUE(third.eof);
    // In process there is no adapter between client and session, so the checks on kept metadata
    // apply to the socket only.
    if (GetParam() == TTransport::Socket) {
        EXPECT_EQ(third.meta, first.meta);   // the kept metadata, not a copy sent again
        auto* adapter = dynamic_cast<TDispatchProviderServer*>(prov.get());
        ASSERT_NE(adapter, nullptr);
        EXPECT_EQ(adapter->KeptCursors(), 0u);   // forgotten at the end of the cursor
        // Closing forgets a cursor too; another adapter knows no metadata for it and refuses.
        prov->OpenProvider("pvdMain", OleVariant::ArrayOf({"", "MG001"}), 1, cursor);
        EXPECT_EQ(adapter->KeptCursors(), 1u);
        // The refused call goes through a second adapter and leaves the first one's entry alone,
        // which is why prov can still close the cursor afterwards.
        EXPECT_THROW(ProviderServerOf(client->AppServer())->NextPacket("pvdMain", cursor, 1), EOleError);
        prov->CloseCursor("pvdMain", cursor);
        EXPECT_EQ(adapter->KeptCursors(), 0u);
    }
}

TEST_P(ServerSessionTest, AnApplyRefusesAnOldOrForeignPayload) {
    ConnectOk(*client);
    TDelta d = NewYearDelta(Meta(), "2024", 1);
    std::string bytes = EncodeDelta(d);
    std::string oldVersion = bytes;
    // The first four bytes are the format's tag and the byte after them is its version. Setting it
    // to 0 leaves the rest intact, so the refusal must come from the version check.
    oldVersion[4] = 0;
    struct Case {
        const char* name;
        OleVariant delta;
        const char* expected;
    } cases[] = {
        {"variant delta of an older client", d.ToVariant(), "different versions"},
        {"packet instead of a delta", PayloadVariant(EncodePacket(TDataPacket{d.meta, {}, true})), "not an encoded delta"},
        {"older codec version", PayloadVariant(oldVersion), "version 0 is not supported"},
        {"truncated", PayloadVariant(bytes.substr(0, bytes.size() - 3)), "Malformed encoded delta"},
    };
    std::string before = DumpPeriods(*harness.Server());
    for (auto& c : cases) {
        try {
            Call(*client, "AS_ApplyUpdates", {"pvdMain", c.delta, 0});
            // Reached only if the call did not throw, since a refusal leaves the try block at the
            // call itself.
            ADD_FAILURE() << c.name << " was applied";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(c.expected), std::string::npos) << c.name << ": " << e.Message();
        }
    }
    EXPECT_EQ(DumpPeriods(*harness.Server()), before);
    // The untouched bytes are applied at last. This shows that the cases failed through their
    // changes alone, and that the refusals left the session usable.
    EXPECT_TRUE(TApplyResult::FromVariant(Call(*client, "AS_ApplyUpdates", {"pvdMain", PayloadVariant(bytes), 0})).committed);
}

// Compares two row lists and then calls itself for the rows nested in each, adding the row number
// to the text shown on failure. The lengths are asserted before anything is indexed; such a
// failure ends only the current level, and the caller goes on. The kind of each value is compared
// separately from the value itself.
void ExpectSameRows(const std::vector<TPacketRow>& got, const std::vector<TPacketRow>& want, const std::string& where) {
    ASSERT_EQ(got.size(), want.size()) << where;
    for (size_t r = 0; r < want.size(); ++r) {
        ASSERT_EQ(got[r].values.size(), want[r].values.size()) << where;
        for (size_t i = 0; i < want[r].values.size(); ++i) {
            EXPECT_EQ(got[r].values[i].VarType(), want[r].values[i].VarType()) << where << " row " << r << " field " << i;
            EXPECT_TRUE(got[r].values[i] == want[r].values[i]) << where << " row " << r << " field " << i;
        }
        ASSERT_EQ(got[r].nested.size(), want[r].nested.size()) << where;
        for (size_t k = 0; k < want[r].nested.size(); ++k)
            ExpectSameRows(got[r].nested[k].rows, want[r].nested[k].rows, where + " body of row " + std::to_string(r));
    }
}

// The socket's packets are written straight from the statements; they must hold what the in-process
// packets hold, value kinds included.
TEST(ServerSessionEncoded, TheSocketsPacketsHoldWhatTheInProcessOnesHold) {
    TServerHarness harness;
    {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        // The rows cover the values an encoder can confuse: NULL beside an empty text, text that
        // is not ASCII, a very large negative number and zero. Year 2102 has no periods, so an
        // empty nested list is compared too.
        db->Exec("INSERT INTO PERMG (MG001, MG002, MG003, UDF01, UDF51, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES "
                 "('2101', '21010101', NULL, '会计期间', 2.5, 'C01', 'U01', 'G1', 3), "
                 "('2102', '21020101', '', NULL, -1e300, 'C01', 'U01', 'G1', 1), "
                 "('2103', '21030101', 'x', 'y', 0, 'C01', 'U01', 'G1', 999)");
        db->Exec("INSERT INTO PERMH (MH001, MH002, MH003, MH004, UDF02, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES "
                 "('2101', '01', '21010101', '21010128', '第一期', 'C01', 'U01', 'G1', 1), "
                 "('2101', '02', '21010129', NULL, NULL, 'C01', 'U01', 'G1', 2), "
                 "('2103', '01', '21030101', '21030128', '', 'C01', 'U01', 'G1', 1)");
    }
    auto client = harness.Client(TTransport::InProcess);
    ConnectOk(*client);
    // In process the dispatch object is the session itself, so the cast gives access to the plain
    // and the encoded calls side by side. Each way gets its own cursor, and both are moved on by
    // the same steps.
    auto session = std::dynamic_pointer_cast<TAppServerSession>(client->AppServer().AsDispatch());
    ASSERT_TRUE(session);
    OleVariant request = OleVariant::ArrayOf({"PERMG.MG001 > '2100'", "MG001"});
    int64_t plainCursor = 0, codedCursor = 0;
    // Two of the three years are taken by the open, so one is left for the comparison of the
    // following packets.
    TDataPacket plain = session->OpenProvider("pvdMain", request, 2, plainCursor);
    TDataPacket coded = DecodePacket(session->OpenProviderEncoded("pvdMain", request, 2, codedCursor));
    EXPECT_EQ(MetaFingerprint(*coded.meta), MetaFingerprint(*plain.meta));
    EXPECT_EQ(coded.eof, plain.eof);
    ExpectSameRows(coded.rows, plain.rows, "open");
    TDataPacket plainNext = session->NextPacket("pvdMain", plainCursor, -1);
    TDataPacket codedNext = DecodePacketRows(session->NextPacketEncoded("pvdMain", codedCursor, -1), coded.meta);
    EXPECT_TRUE(codedNext.eof);
    ExpectSameRows(codedNext.rows, plainNext.rows, "next");
    ASSERT_EQ(codedNext.rows.size(), 1u);
    EXPECT_THROW(session->NextPacketEncoded("pvdMain", codedCursor, -1), EOleError);   // done with its last packet
    // A metadata-only open keeps the cursor, as the in-process one does.
    TDataPacket none = DecodePacket(session->OpenProviderEncoded("pvdMain", request, 0, codedCursor));
    EXPECT_TRUE(none.rows.empty());
    EXPECT_FALSE(none.eof);
    EXPECT_NE(codedCursor, 0);
}

// A writer that commits while a packet is being read must not show in half of that packet: the packet
// is one snapshot. The write happens from the statement budget's look at the caller, mid-fetch.
TEST(ServerSessionSnapshot, APacketIsReadFromOneSnapshot) {
    TServerHarness harness;
    {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        // The volume matters: 600 years with 12 periods each give 7200 nested rows, so that the
        // fetch runs long enough for the callback below to be called in the middle of it.
        db->Exec("WITH RECURSIVE y(n) AS (SELECT 1000 UNION ALL SELECT n + 1 FROM y WHERE n < 1599) "
                 "INSERT INTO PERMG (MG001, MG002, COMPANY, CREATOR, USR_GROUP, FLAG) "
                 "SELECT n, n || '0101', 'C01', 'U01', 'G1', 1 FROM y");
        db->Exec("WITH RECURSIVE p(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM p WHERE n < 12) "
                 "INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, FLAG) "
                 "SELECT MG001, printf('%02d', n), MG002, MG002, 'C01', 'U01', 'G1', 1 FROM PERMG, p");
    }
    auto client = harness.Client(TTransport::InProcess);
    ConnectOk(*client);
    auto prov = client->Provider();
    int64_t cursor = 0;
    // Opened with 0 rows, so that the cursor exists but no data has been read when the callback is
    // put in place. All rows then come in the one fetch that is observed.
    TDataPacket meta = prov->OpenProvider("pvdMain", OleVariant::ArrayOf({"", "MG001"}), 0, cursor);
    ASSERT_NE(cursor, 0);
    // A connection of its own to the same file, so that its commit is that of another writer. It
    // and wrote are declared before the scope that refers to them and so outlive it.
    TSqlDatabase writer(harness.DatabasePath(), false);
    bool wrote = false;
    // The callback is called repeatedly, and wrote makes the update happen once. Returning false
    // lets the fetch carry on; true would mean that the caller has given up on the call.
    TCallAbandonScope midFetch([&] {
        if (!wrote) {
            wrote = true;
            writer.Exec("UPDATE PERMG SET MG003 = 'later'; UPDATE PERMH SET MH004 = 'later'");
        }
        return false;
    });
    TDataPacket all = prov->NextPacket("pvdMain", cursor, -1);
    // Without this the test could pass for the wrong reason: if the callback never ran, no row
    // could hold the new text.
    ASSERT_TRUE(wrote) << "the write did not happen during the fetch";
    ASSERT_EQ(all.rows.size(), 600u);
    int mg003 = meta.meta->IndexOf("MG003"), nested = meta.meta->IndexOf("qryBody");
    int mh004 = meta.meta->fields[nested].nested->IndexOf("MH004");
    // MG003 was never filled by the inserts above, so a null is the normal case here and counts as
    // not changed.
    auto isLater = [](const OleVariant& v) { return !v.IsNull() && !v.IsEmpty() && v.AsString() == "later"; };
    size_t later = 0;
    for (auto& r : all.rows) {
        later += isLater(r.values[mg003]);
        for (auto& b : r.nested.at(0).rows) later += isLater(b.values[mh004]);
    }
    // The update touches all the headers and all the periods, so even one row read after the
    // commit would raise the count. Zero means that the whole packet, nested rows included, shows
    // the state before it.
    EXPECT_EQ(later, 0u);
}

// Every TEST_P above runs once per transport, with the transport's name in the test's name. The
// tests declared with plain TEST set up their own harness and are not repeated.
INSTANTIATE_TEST_SUITE_P(Transports, ServerSessionTest, ::testing::Values(TTransport::InProcess, TTransport::Socket),
                         [](const auto& paramInfo) { return TransportName(paramInfo.param); });

}  // namespace
