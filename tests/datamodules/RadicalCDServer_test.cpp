// Tests of the root data module against the real application server, in process and over the socket:
// connecting and the program settings, the refused Connect, the server date, the FLAG protocol as the
// server receives it, and applying a document with its reconcile reporting.
#include "datamodules/RadicalCD.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "datamodules/DataModuleScreen.h"
#include "platform/net/SocketClient.h"
#include "tests/appserver/support/HangUpListener.h"
#include "tests/datamodules/support/DataModuleTestSupport.h"

namespace {

// Both transports reach a server on this machine; only the spelling of the configured address
// decides whether the module creates the server object in process or talks to it over a socket.
enum class TTransport { InProcess, Socket };

// Base fixture that pairs one server environment with one data module. The tests drive the module
// as a client and then read the database directly through env, so the expectations check what was
// stored and not what the client believes.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { Recreate(); }
    void TearDown() override { dm.reset(); }
    void Recreate() {
        // The old module is released before its successor is created. A single reset with the new
        // pointer would build the second module while the first still existed.
        dm.reset();
        dm.reset(CreateDataModule<TdmProbe>(nullptr));
        dm->Brokers = harness.brokers;
    }
    bool Connect(const std::string& address = "127.0.0.1") {
        // The address goes into the configuration first because ConnectServer takes it from there.
        // A later bare ConnectServer call therefore connects to the same address again.
        env.Configure(address);
        return dm->ConnectServer();
    }
    std::string Periods(const std::string& year) {
        // The result text has a bar between columns and a line break between rows, with none after
        // the last row. The cast makes FLAG print as a plain integer.
        return env.Query("SELECT MH002, MH003, MH004, CAST(FLAG AS INTEGER) FROM PERMH WHERE MH001 = '" + year + "' ORDER BY MH002");
    }
    std::string Year(const std::string& year) {
        // An unknown year gives an empty string, which is how the delete test recognises that the
        // head is gone. Blank columns stay visible as two adjacent bars.
        return env.Query("SELECT MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER, CAST(FLAG AS INTEGER) FROM PERMG "
                         "WHERE MG001 = '" + year + "'");
    }
    bool Locate(const std::string& year) { return dm->cdsMain->Locate("MG001", OleVariant(year)); }

    TServerEnvironment env;
    TScriptedMessages messages;
    // Built from messages, so it must be declared after it; it is then also destroyed before the
    // object it refers to.
    TMessageServiceScope scope{messages};
    TBrokerHarness harness;
    std::unique_ptr<TdmProbe> dm;
};

class TransportTest : public ServerTest, public ::testing::WithParamInterface<TTransport> {
protected:
    // The numeric loopback address makes IsLocalServer true, while the name localhost does not,
    // although both mean the same machine.
    std::string Address() const { return GetParam() == TTransport::InProcess ? "127.0.0.1" : "localhost"; }
};

// The generator replaces the numeric parameter index in the test names with readable suffixes,
// which googletest requires to be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Both, TransportTest, ::testing::Values(TTransport::InProcess, TTransport::Socket),
                         [](const auto& paramInfo) { return paramInfo.param == TTransport::InProcess ? "InProcess" : "Socket"; });

TEST_P(TransportTest, ConnectLoadsSettingsAndOpensHeadAndBody) {
    harness.brokers->UserInfo.SetText("STALE=1");
    ASSERT_TRUE(Connect(Address()));
    EXPECT_EQ(dm->MIDAS.Address, Address());
    // The port is taken over from the configuration even when the address leads to the in-process
    // server and no socket is needed.
    EXPECT_EQ(dm->MIDAS.Port, env.Port());
    EXPECT_EQ(dm->IsLocalServer(), GetParam() == TTransport::InProcess);
    EXPECT_TRUE(dm->AppServer.IsDispatch());
    EXPECT_EQ(harness.brokers->UserInfo.Values("STALE"), "");   // replaced, not merged
    EXPECT_EQ(dm->MainTable(), "PERMG");
    EXPECT_EQ(dm->MainKey(), "MG001");
    EXPECT_EQ(dm->DetailTable(), "PERMH");
    EXPECT_EQ(dm->DetailKey(), "MH001,MH002");
    EXPECT_EQ(dm->ProgramSetting("USER_GROUP"), kGroup);
    EXPECT_EQ(dm->MainSelect(), "SELECT PERMG.*, PERMG.COMPANY, PERMG.CREATOR, PERMG.USR_GROUP, PERMG.CREATE_DATE, "
                                "PERMG.MODIFIER, PERMG.MODI_DATE, PERMG.FLAG FROM PERMG PERMG");
    // The counter runs for the life of the module: one opening per successful connection, so it
    // stands at 2 after the reconnect below.
    EXPECT_EQ(dm->OpenDataSetsCalls, 1);
    EXPECT_TRUE(dm->cdsMain->Active());
    EXPECT_TRUE(dm->cdsBody1->Active());   // the nested data set, opened by OpenNestedDataSets
    EXPECT_TRUE(dm->scLookUpData.Connected());
    EXPECT_EQ(dm->scLookUpData.Address, Address());
    EXPECT_EQ(dm->scLookUpData.ServerName, "PickWinS.Class1");
    // A second connection closes the first and replaces the settings.
    harness.brokers->UserInfo.Add("EXTRA=1");
    ASSERT_TRUE(dm->ConnectServer());
    EXPECT_EQ(harness.brokers->UserInfo.Values("EXTRA"), "");
    EXPECT_EQ(dm->OpenDataSetsCalls, 2);
    EXPECT_TRUE(dm->cdsMain->Active());
}

TEST_P(TransportTest, NewYearModifyAndDelete) {
    ASSERT_TRUE(Connect(Address()));
    // Thirteen periods of 28 days cover 364 days: the first runs from 1 to 28 January, the last
    // from 3 to 30 December, and 31 December belongs to none.
    AddYear(*dm, "2030", 13);
    ASSERT_TRUE(dm->ApplyDataSet(dm->cdsMain));
    // Copied because the later RefreshServerDate may replace ServerDate, while the stored creation
    // stamp must equal the value in force at this save.
    std::string stamp = dm->ServerDate;
    EXPECT_EQ(stamp.size(), 17u);
    // A new head carries company, creator, group and creation stamp, and its FLAG is 1. The empty
    // places are the remark MG003 and MODIFIER, which is filled only by the later modification.
    EXPECT_EQ(Year("2030"), "2030|20300101||C01|U01|G1|" + stamp + "||1");
    std::string periods = Periods("2030");
    EXPECT_EQ(std::count(periods.begin(), periods.end(), '\n'), 12);
    // The first row is exactly 23 characters: 2 for the period, 8 for each date, 1 for FLAG, 3
    // bars and the line break.
    EXPECT_EQ(periods.substr(0, 23), "01|20300101|20300128|1\n");
    EXPECT_EQ(periods.substr(periods.rfind('\n') + 1), "13|20301203|20301230|1");

    // Modify: the head and one period.
    dm->RefreshServerDate();
    ASSERT_TRUE(Locate("2030"));
    dm->cdsMain->Edit();
    dm->cdsMain->FieldByName("MG003")->SetAsString("remark");
    ASSERT_TRUE(dm->cdsBody1->Locate("MH002", OleVariant("05")));
    dm->cdsBody1->Edit();
    dm->cdsBody1->FieldByName("MH004")->SetAsString("20300520");
    dm->cdsBody1->Post();
    // The period was posted but the head is still in edit state. One call on cdsMain has to take
    // in the unposted head edit as well as the changes of the nested body.
    ASSERT_TRUE(dm->ApplyDataSet(dm->cdsMain));
    EXPECT_EQ(env.Query("SELECT MG003, MODIFIER, CAST(FLAG AS INTEGER) FROM PERMG WHERE MG001 = '2030'"), "remark|U01|2");
    // Each changed row moves its own FLAG from 1 to 2. Period 06, checked next, was not touched
    // and must stay at 1, so saving the head does not stamp its whole body.
    EXPECT_EQ(env.Query("SELECT MH004, CAST(FLAG AS INTEGER) FROM PERMH WHERE MH001 = '2030' AND MH002 = '05'"), "20300520|2");
    EXPECT_EQ(env.Query("SELECT CAST(FLAG AS INTEGER) FROM PERMH WHERE MH001 = '2030' AND MH002 = '06'"), "1");

    // Delete: the head with all its periods.
    ASSERT_TRUE(Locate("2030"));
    while (!dm->cdsBody1->IsEmpty()) dm->cdsBody1->Delete();
    // The head goes last: cdsBody1 is nested in the current head record, so its periods can be
    // deleted through it only while that record is still there.
    dm->cdsMain->Delete();
    ASSERT_TRUE(dm->ApplyDataSet(dm->cdsMain));
    EXPECT_EQ(Year("2030"), "");
    EXPECT_EQ(Periods("2030"), "");
    // A successful save empties the change log; a refused one leaves it filled so that the user
    // can save again.
    EXPECT_EQ(dm->cdsMain->ChangeCount(), 0);
}

TEST_F(ServerTest, OnlyTheFirstConfiguredServerIsUsed) {
    // The list is separated by semicolons and only its first entry is taken; the others are no
    // fallback servers.
    ASSERT_TRUE(Connect("localhost;10.255.255.1;192.0.2.1"));
    EXPECT_EQ(dm->MIDAS.Address, "localhost");
}

TEST_F(ServerTest, NoConfiguredServerFailsOnTheSocket) {
    env.Configure("");
    // An empty configuration raises an exception, unlike a refused session, where ConnectServer
    // returns false. The address stays empty and the port is 211 rather than the one of the test
    // server.
    EXPECT_THROW(dm->ConnectServer(), EOleError);
    EXPECT_EQ(dm->MIDAS.Address, "");
    EXPECT_EQ(dm->MIDAS.Port, 211);
    EXPECT_FALSE(dm->cdsMain->Active());
}

TEST_F(ServerTest, RefusedConnectLoadsAndOpensNothing) {
    // Rights are filled in beforehand so that the empty list afterwards proves the refusal cleared
    // them, and not merely that nothing was loaded.
    harness.brokers->UserInfo.SetText("POWER_DATA=0,Y,Y,YYYYYYYYYYYY,YYYYYYY,YYYYYYY");
    harness.brokers->UserID = "NOBODY";
    EXPECT_FALSE(Connect());
    EXPECT_EQ(harness.brokers->UserInfo.Count(), 0);   // no rights survive a refused session
    EXPECT_EQ(dm->OpenDataSetsCalls, 0);
    EXPECT_FALSE(dm->cdsMain->Active());
    EXPECT_FALSE(dm->scLookUpData.Connected());
}

TEST_F(ServerTest, ConnectParamsAreWideTextsInSlotOrder) {
    harness.brokers->ProgramAttrs.Flag7 = true;
    OleVariant p = dm->ConnectParams();
    ASSERT_EQ(p.LowBound(1), 0);
    ASSERT_EQ(p.HighBound(1), 5);
    // All six slots, 0 to 5, are wide strings, so even the yes/no values in the last two travel as
    // the text True.
    EXPECT_EQ(p.ArrayElementType(), varOleStr);
    const char* expected[] = {"PERI07", kUser, kCompany, kDatabase, "True", "True"};
    for (int i = 0; i <= 5; ++i) EXPECT_EQ(p[i].AsString(), expected[i]) << i;
}

TEST_F(ServerTest, ConnectWithoutBrokersIsRefused) {
    dm->Brokers = nullptr;
    EXPECT_THROW(dm->ConnectServer(), EInvalidOperation);
}

TEST_F(ServerTest, ServerDateFromTheServerElseTheLocalStamp) {
    // Three cases follow: without a server object the old stamp is kept, with a working one the
    // server supplies it, and with one whose call fails the local clock does.
    dm->ServerDate = "kept";
    dm->RefreshServerDate();   // no server object yet
    EXPECT_EQ(dm->ServerDate, "kept");
    ASSERT_TRUE(Connect());
    dm->RefreshServerDate();
    EXPECT_EQ(dm->ServerDate.size(), 17u);
    auto failing = std::make_shared<TRecordingDispatch>();
    failing->SetStrict(true);
    // The replacement dispatch has no answers prepared. RefreshServerDate must absorb the failure
    // and still deliver 17 digits, since rows are stamped with this value.
    dm->AppServer = OleVariant(failing);
    dm->RefreshServerDate();
    ASSERT_EQ(dm->ServerDate.size(), 17u);
    // Only the date part is compared, because the time part has moved on by the time the test
    // reads the clock.
    EXPECT_EQ(dm->ServerDate.substr(0, 8), FormatDateTime("yyyymmdd", Date()));
    EXPECT_EQ(dm->ServerDate.find_first_not_of("0123456789"), std::string::npos);
}

// ---- a session whose server went away ------------------------------------------------------------

// A screen that owns the data module and says when a command is over (the test calls Done).
class TCommandScreen : public TComponent, public IDataModuleScreen {
public:
    TCommandScreen() : TComponent(nullptr) {}
    bool ScreenAfterCommand(std::function<void()> Done) override {
        // The callback is kept instead of run, so the command lasts until the test calls it. It is
        // empty until the module first hands one over.
        done = std::move(Done);
        return true;
    }
    std::function<void()> done;
};

// The socket of a connected session is closed by the server and something else answers in its place
// (a hang-up listener): each command makes one attempt and the rest of it fails at once, in the screen's
// language; the attempt is a full Connect, so a user the server no longer knows is refused; the change
// that could not be sent stays and the next save, with the server back, sends it.
TEST_F(ServerTest, ALostSocketIsConnectedAgainOncePerCommandWithAFullConnect) {
    TCommandScreen screen;
    // The module is owned by the screen here and not by the fixture's dm, so the raw pointer must
    // not be deleted by the test.
    auto* m = CreateDataModule<TdmProbe>(&screen);
    m->Brokers = harness.brokers;
    env.Configure("localhost");
    ASSERT_TRUE(m->ConnectServer());
    AddYear(*m, "2031", 1);
    ASSERT_TRUE(m->ApplyDataSet(m->cdsMain));
    // This edit is made before the connection is lost and never repeated; the last save of the
    // test must still deliver it.
    m->cdsMain->Edit();
    m->cdsMain->FieldByName("MG003")->SetAsString("kept");
    // Port 0 lets the system choose a free port. Accepted then counts the connection attempts that
    // arrive.
    THangUpListener away(0);
    ASSERT_TRUE(away.Listening());
    m->MIDAS.Port = away.Port();
    // Closes the dispatch underneath MIDAS instead of calling MIDAS.Close, so the module meets a
    // broken session and tries to reconnect. After an ordered Close, a save fails as not
    // connected.
    std::dynamic_pointer_cast<TRemoteDispatch>(m->MIDAS.AppServer().AsDispatch())->Close();
    // Turns the outcome of a call into text that can be compared. Exceptions outside the Exception
    // family are not caught and would end the test.
    auto message = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const Exception& e) {
            return e.Message();
        }
        return std::string("(no error)");
    };
    const std::string lost = "与应用服务器的连接已中断,重新连接失败: ";

    // Searching backwards from position 0 tests for a prefix. The text after it is left open
    // because it describes the particular connection failure.
    EXPECT_EQ(message([&] { m->ApplyDataSet(m->cdsMain); }).rfind(lost, 0), 0u);
    // A second call within the same command gets the plain not-connected message and makes no
    // further attempt, which the count of 1 below confirms.
    EXPECT_EQ(message([&] { m->AppServer.Invoke("WhatIs", {OleVariant("SQLTYPE")}); }), "未连接到应用服务器!");
    EXPECT_EQ(away.Accepted(), 1);
    ASSERT_TRUE(screen.done);
    // Ending the command permits one new attempt, so the next call gets the reconnect message
    // again and the count rises to 2.
    screen.done();
    EXPECT_EQ(message([&] { m->AppServer.Invoke("WhatIs", {OleVariant("SQLTYPE")}); }).rfind(lost, 0), 0u);
    EXPECT_EQ(away.Accepted(), 2);

    screen.done();
    m->MIDAS.Port = env.Port();
    // The real server is reachable again, but the user has been renamed in its table. The socket
    // opens and the session is still refused, which shows that reconnecting repeats the full
    // Connect.
    env.Exec("UPDATE QWKMA SET MA001 = 'GONE' WHERE MA001 = '" + std::string(kUser) + "'");
    EXPECT_EQ(message([&] { m->ApplyDataSet(m->cdsMain); }), lost + "应用服务器拒绝了重新连接 (3)!");
    EXPECT_EQ(env.Query("SELECT MG003 FROM PERMG WHERE MG001 = '2031'"), "");

    screen.done();
    env.Exec("UPDATE QWKMA SET MA001 = '" + std::string(kUser) + "' WHERE MA001 = 'GONE'");
    harness.brokers->UserInfo.Add("STALE=1");
    // No new edit is needed: the change survived three failed commands in the client data set and
    // is sent once the session is back.
    EXPECT_TRUE(m->ApplyDataSet(m->cdsMain));
    EXPECT_EQ(env.Query("SELECT MG003 FROM PERMG WHERE MG001 = '2031'"), "kept");
    EXPECT_EQ(harness.brokers->UserInfo.Values("STALE"), "");   // the settings came again with the session
}

// ---- FLAG protocol as the server receives it ------------------------------------------------------

class FlagTest : public ServerTest {
protected:
    void SetUp() override {
        // Every flag test starts from a saved year 2031 whose head and three periods all have FLAG
        // 1.
        ServerTest::SetUp();
        ASSERT_TRUE(Connect());
        AddYear(*dm, "2031", 3);
        ASSERT_TRUE(dm->ApplyDataSet(dm->cdsMain));
    }
    // Stored flags set behind the client's back, then read again.
    void StoreFlags(int head, int p1, int p2, int p3) {
        env.Exec("UPDATE PERMG SET FLAG = " + std::to_string(head) + " WHERE MG001 = '2031'");
        int flags[] = {p1, p2, p3};
        for (int i = 0; i < 3; ++i)
            env.Exec("UPDATE PERMH SET FLAG = " + std::to_string(flags[i]) + " WHERE MH001 = '2031' AND MH002 = '0" +
                     std::to_string(i + 1) + "'");
        // The data sets are read again, head before nested body, because a save is refused when
        // the FLAG read by the client differs from the stored one.
        dm->OpenDataSets();
        dm->OpenNestedDataSets();
        ASSERT_TRUE(Locate("2031"));
    }
    void EditPeriod(const char* period, const char* end) {
        ASSERT_TRUE(dm->cdsBody1->Locate("MH002", OleVariant(period)));
        // Posting at once makes every call a complete edit cycle, so two calls on one period test
        // whether its FLAG moves twice.
        dm->cdsBody1->Edit();
        dm->cdsBody1->FieldByName("MH004")->SetAsString(end);
        dm->cdsBody1->Post();
    }
    std::string Flags() {
        // The form is head;period,period,period, for example 8;4,1,5. The inner query sorts by
        // period before group_concat joins the values.
        return env.Query("SELECT CAST(FLAG AS INTEGER) FROM PERMG WHERE MG001 = '2031'") + ";" +
               env.Query("SELECT group_concat(F, ',') FROM (SELECT CAST(FLAG AS INTEGER) AS F FROM PERMH WHERE MH001 = '2031' ORDER BY MH002)");
    }
};

TEST_F(FlagTest, NewDocumentArrivesWithFlagOne) {
    EXPECT_EQ(Flags(), "1;1,1,1");
}

TEST_F(FlagTest, HeadSevenWithBodiesThreeAndZeroSendsEightFourAndOne) {
    // Each edited row counts up by one: the head from 7 to 8, period 01 from 3 to 4, period 02
    // from 0 to 1. Period 03 keeps its 5.
    StoreFlags(7, 3, 0, 5);
    dm->cdsMain->Edit();
    dm->cdsMain->FieldByName("MG003")->SetAsString("x");
    EditPeriod("01", "20310127");
    EditPeriod("02", "20310224");
    ASSERT_TRUE(dm->ApplyDataSet(dm->cdsMain));
    EXPECT_EQ(Flags(), "8;4,1,5");   // the row left alone keeps its FLAG
}

// The save comes while the last body row is still being typed (appended, not posted): every row is
// normalised, the one being inserted included, so all arrive with FLAG 1 and none below 0.
TEST_F(FlagTest, BodyRowStillBeingInsertedIsStoredWithPositiveFlag) {
    AddYear(*dm, "2032", 3);
    dm->cdsBody1->Append();
    dm->cdsBody1->FieldByName("MH001")->SetAsString("2032");
    dm->cdsBody1->FieldByName("MH002")->SetAsString("04");
    dm->cdsBody1->FieldByName("MH003")->SetAsString("20320325");
    dm->cdsBody1->FieldByName("MH004")->SetAsString("20320421");
    ASSERT_EQ(dm->cdsBody1->State(), dsInsert);
    // A row being inserted carries -1, the negative mark of the pending value 1. The save must
    // turn the sign even though this row was never posted.
    ASSERT_EQ(dm->cdsBody1->FieldByName("FLAG")->AsInteger(), -1);
    ASSERT_TRUE(dm->ApplyDataSet(dm->cdsMain));
    EXPECT_EQ(env.Query("SELECT CAST(FLAG AS INTEGER) FROM PERMG WHERE MG001 = '2032'"), "1");
    EXPECT_EQ(env.Query("SELECT group_concat(MH002 || '=' || CAST(FLAG AS INTEGER), ',') FROM "
                        "(SELECT MH002, FLAG FROM PERMH WHERE MH001 = '2032' ORDER BY MH002)"),
              "01=1,02=1,03=1,04=1");
    EXPECT_EQ(env.Query("SELECT COUNT(*) FROM PERMH WHERE FLAG < 0"), "0");
    EXPECT_EQ(dm->cdsMain->ChangeCount(), 0);
}

TEST_F(FlagTest, EditingTwiceBeforeSavingMovesFlagOnce) {
    StoreFlags(7, 3, 3, 3);
    dm->cdsMain->Edit();
    dm->cdsMain->Post();
    dm->cdsMain->Edit();
    dm->cdsMain->FieldByName("MG003")->SetAsString("y");
    EditPeriod("01", "20310127");
    EditPeriod("01", "20310126");
    // While a change is pending, FLAG holds the next value with a minus sign. The first edit
    // turned 7 into -8; the second finds it negative and leaves it, so 8 is stored and not 9.
    EXPECT_EQ(dm->cdsMain->FieldByName("FLAG")->AsInteger(), -8);
    ASSERT_TRUE(dm->ApplyDataSet(dm->cdsMain));
    EXPECT_EQ(Flags(), "8;4,3,3");
}

TEST_F(FlagTest, FlagAt999IsSavedAsZeroAndStampedOnce) {
    // 999 is the highest value, and the next change wraps to 0. Zero has no negative form, so the
    // sign cannot show that a row is already stamped; without another mark the second edit would
    // move it on to 1.
    StoreFlags(999, 999, 3, 3);
    dm->cdsMain->Edit();
    dm->cdsMain->FieldByName("MG003")->SetAsString("z");
    EditPeriod("01", "20310127");
    EditPeriod("01", "20310126");   // a second edit of the row: still the one pending change
    EXPECT_EQ(dm->cdsBody1->FieldByName("FLAG")->AsInteger(), 0);
    ASSERT_TRUE(dm->ApplyDataSet(dm->cdsMain));
    EXPECT_EQ(Flags(), "0;0,3,3");
    // The marks belong to one save only. With them gone, the next edit of period 01 counts from 0
    // to 1, while the unedited head stays at 0.
    EXPECT_TRUE(dm->PendingFlagMarks.empty());
    // After the save the counter moves on from 0.
    ASSERT_TRUE(Locate("2031"));
    EditPeriod("01", "20310125");
    ASSERT_TRUE(dm->ApplyDataSet(dm->cdsMain));
    EXPECT_EQ(Flags(), "0;1,3,3");
}

// ---- refusals -----------------------------------------------------------------------------------

TEST_F(FlagTest, RefusedBodyRowGivesOneBoxTwoLogLinesAndFalse) {
    // Another user saved period 02 meanwhile: its FLAG no longer matches what the client read.
    env.Exec("UPDATE PERMH SET FLAG = 50 WHERE MH001 = '2031' AND MH002 = '02'");
    // The snapshot is taken after the foreign change, so it contains FLAG 50 for period 02.
    std::string before = Year("2031") + "\n" + Periods("2031");
    ASSERT_TRUE(Locate("2031"));
    dm->cdsMain->Edit();
    dm->cdsMain->FieldByName("MG003")->SetAsString("lost?");
    EditPeriod("02", "20310224");
    // Drops earlier messages so that the count below covers this save alone.
    messages.Clear();
    // A refusal by the server is reported with a box and log lines and returns false; it does not
    // raise.
    EXPECT_FALSE(dm->ApplyDataSet(dm->cdsMain));
    ASSERT_EQ(messages.Shown().size(), 1u);
    const TMessageRequest& box = messages.Shown()[0];
    EXPECT_EQ(box.Caption, "保存错误");
    EXPECT_EQ(box.Type, mtError);
    EXPECT_NE(box.Text.find("another user"), std::string::npos) << box.Text;
    auto lines = env.LogLines("保存失败");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("] Context :"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("PERMH"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("] PreviousError :0"), std::string::npos) << lines[1];
    // The head edit would have been acceptable by itself, but it is undone together with the
    // refused period: a document is stored whole or not at all.
    EXPECT_EQ(Year("2031") + "\n" + Periods("2031"), before);   // nothing half-stored
    EXPECT_GT(dm->cdsMain->ChangeCount(), 0);                   // the changes stay to be saved again
}

TEST_F(FlagTest, RefusedHeadGivesTheErrorBoxAndProgramLogLines) {
    AddYear(*dm, "2031", 1);   // the year exists already: a key clash on the server
    messages.Clear();
    EXPECT_FALSE(dm->ApplyDataSet(dm->cdsMain));
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Shown()[0].Type, mtError);
    EXPECT_EQ(messages.Shown()[0].Buttons, mbOKOnly);
    // A refused head is logged under the program's name and with a different wording from a
    // refused body row, so the two cases can be told apart in the log.
    auto lines = env.LogLines("peri07");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("] Single保存失败Context :"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("] Single保存失败PreviousError :"), std::string::npos) << lines[1];
    // The three original periods remain; the single period of the refused duplicate was not added
    // to them.
    EXPECT_EQ(env.Query("SELECT COUNT(*) FROM PERMH WHERE MH001 = '2031'"), "3");
}

TEST_F(FlagTest, ApplyThatRaisesIsLoggedAndRaised) {
    ASSERT_TRUE(Locate("2031"));
    dm->cdsMain->Edit();
    dm->cdsMain->FieldByName("MG003")->SetAsString("offline");
    dm->MIDAS.Close();
    // With no connection, nothing can be reconciled, so the save writes one log line and passes
    // the exception on. Callers must handle both this and a false result.
    EXPECT_THROW(dm->ApplyDataSet(dm->cdsMain), EDatabaseError);
    auto lines = env.LogLines("Class knlRadical-311");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("not connected"), std::string::npos) << lines[0];
    EXPECT_EQ(env.Query("SELECT MG003 FROM PERMG WHERE MG001 = '2031'"), "");
}

}  // namespace
