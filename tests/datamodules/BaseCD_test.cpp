// Tests of the base data module: the select lists parsed into column lists and join clause, the head
// opened from the server's program settings, the packet size, packets fetched as the head scrolls,
// the head's events through the screen, the company request and base-data rights asked of the server.
#include "datamodules/BaseCD.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "core/BuildVariant.h"
#include "datamodules/SingleCD.h"
#include "platform/classes/FormResources.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/SysUtils.h"
#include "tests/datamodules/support/DataModuleTestSupport.h"

// A base data module on the server's head provider, with a detail data set the test nests in it.
class TdmBaseProbe : public TdmBase {
public:
    explicit TdmBaseProbe(TComponent* owner) : TdmBase(owner) {}
    std::string ClassName() const override { return "TdmBaseProbe"; }
    // The nested link is made only after the base class has opened the head, because the qryBody
    // field is looked up in the opened head. If that field is not a data set field, the cast hands
    // over null.
    bool OpenDataSets() override {
        bool open = TdmBase::OpenDataSets();
        if (open) cdsDetail->SetDataSetField(dynamic_cast<TDataSetField*>(cdsMain->FieldByName("qryBody")));
        return open;
    }
    // Not assigned in this class; it is bound by name to the component cdsDetail of the form text,
    // through the registration that follows.
    TwwClientDataSet* cdsDetail = nullptr;
};

// The registered name has to match the object name in the form text, and TdmBase is named as
// parent so that the inherited components, such as cdsMain, come with it.
QW_REGISTER_CLASS(TdmBaseProbe, TdmBase) { c.Field("cdsDetail", &TdmBaseProbe::cdsDetail); }

// A base data module with a local data set of a currency code and numbers, for the number formats.
class TdmFormatsProbe : public TdmBase {
public:
    explicit TdmFormatsProbe(TComponent* owner) : TdmBase(owner) {}
    std::string ClassName() const override { return "TdmFormatsProbe"; }
    TClientDataSet* cdsLocal = nullptr;
};

QW_REGISTER_CLASS(TdmFormatsProbe, TdmBase) { c.Field("cdsLocal", &TdmFormatsProbe::cdsLocal); }

namespace {

// cdsMain takes its rows from the provider pvdMain. cdsDetail names no provider, because its rows
// come nested in the head's field qryBody.
const TFormResourceRegistration kBaseProbeDefinition("BaseProbe.form", R"(inherited dmBaseProbe: TdmBaseProbe
  inherited cdsMain: TwwClientDataSet
    ProviderName = 'pvdMain'
  end
  object cdsDetail: TwwClientDataSet
  end
end
)");

// The currency entries of the tests use the component name cdsLocalCUR, while F() looks fields up
// by FieldName, here CUR. The display label is what the range messages quote: NUM appears there as
// Number.
const TFormResourceRegistration kFormatsProbeDefinition("FormatsProbe.form", R"(inherited dmFormatsProbe: TdmFormatsProbe
  object cdsLocal: TClientDataSet
    object cdsLocalCUR: TStringField
      FieldName = 'CUR'
      Size = 4
    end
    object cdsLocalAMT: TFloatField
      FieldName = 'AMT'
      DisplayLabel = 'Amount'
    end
    object cdsLocalPRICE: TFloatField
      FieldName = 'PRICE'
    end
    object cdsLocalQTY: TFloatField
      FieldName = 'QTY'
    end
    object cdsLocalNUM: TFloatField
      FieldName = 'NUM'
      DisplayLabel = 'Number'
    end
  end
end
)");

// The screen as the base data module sees it.
class TScreenProbe : public TComponent, public IDataModuleScreen {
public:
    // It is a component so that it can own the data module. Being passed as owner is also the only
    // link between the two, so the module finds its screen through it.
    TScreenProbe() : TComponent(nullptr) {}
    int ScreenEditState() const override { return state; }
    bool ScreenCheckRequired(TDataSet*) override { return required; }
    // The count goes up before the throw, so a test can see that the notification arrived even
    // when it failed.
    void ScreenRecordScrolled(TDataSet*) override {
        ++scrolled;
        if (scrollFails) throw EDatabaseError("status bar gone");
    }
    // Keeps the whole sequence of switches, so a test can check that each busy cursor is also
    // taken back.
    void ScreenBusyCursor(bool on) override { busy.push_back(on); }

    // The tests use 1 while a record is being modified and 2 while a new one is entered; with 0
    // the head's events leave the record unstamped.
    int state = 0;
    bool required = true;
    bool scrollFails = false;
    int scrolled = 0;
    std::vector<bool> busy;
};

TEST(BaseSelectLists, ColumnsAndJoinOfTheSelectStatements) {
    // The first column item is dropped and AS is removed between an expression and its alias.
    // Columns become upper case outside quotes, while the join keeps its case. So "a.*,
    // a.fromdate, a.leftover as lo" gives "A.FROMDATE, A.LEFTOVER LO". The detail list starts with
    // a space when it is not empty, and the join keeps the space before WHERE or ORDER BY.
    struct Case {
        const char* name;
        const char* select;
        const char* mainColumns;
        const char* detailColumns;
        const char* join;
    } cases[] = {
        {"columns with an alias, a join and a condition",
         "SELECT B.*, C.NAME AS CNAME FROM PERMH B left join X C ON C.ID=B.ID WHERE B.MH001=:Y", "C.NAME CNAME",
         " C.NAME CNAME", " left join X C ON C.ID=B.ID "},
        {"a sub-select in the column list",
         "SELECT B.*, (SELECT COUNT(*) FROM X WHERE X.ID = B.ID) AS CNT FROM PERMH B LEFT JOIN Y ON Y.ID = B.ID",
         "(SELECT COUNT(*) FROM X WHERE X.ID = B.ID) CNT", " (SELECT COUNT(*) FROM X WHERE X.ID = B.ID) CNT",
         " LEFT JOIN Y ON Y.ID = B.ID"},
        {"RIGHT before LEFT", "SELECT A.*, B.X FROM T A RIGHT JOIN U B ON B.K=A.K LEFT JOIN V C ON C.K=A.K WHERE A.Z=1",
         "B.X", " B.X", " RIGHT JOIN U B ON B.K=A.K LEFT JOIN V C ON C.K=A.K "},
        {"keywords inside quotes", "SELECT A.*, 'from left, as' AS NOTE, \"Inner Name\" FROM T A WHERE A.X = 'inner'",
         "'from left, as' NOTE, \"Inner Name\"", " 'from left, as' NOTE, \"Inner Name\"", ""},
        {"keywords inside longer words",
         "select a.*, a.fromdate, a.leftover as lo from T a inner join U b on b.k = a.k order by a.k",
         "A.FROMDATE, A.LEFTOVER LO", " A.FROMDATE, A.LEFTOVER LO", " inner join U b on b.k = a.k "},
        {"AS inside a function stays", "SELECT A.*, CAST(A.N AS INT) AS N2 FROM T A", "CAST(A.N AS INT) N2",
         " CAST(A.N AS INT) N2", ""},
        {"no join", "SELECT PERMH.*, PERMH.CREATOR FROM PERMH PERMH WHERE PERMH.MH001 = '2024'", "PERMH.CREATOR",
         " PERMH.CREATOR", ""},
        {"one column item only", "SELECT PERMG.* FROM PERMG PERMG", "", "", ""},
        {"no FROM at all", "SELECT 1", "", "", ""},
        {"empty", "", "", "", ""},
    };
    // Parsing needs neither a server nor a screen, so the module has no owner and the pointer
    // frees it.
    std::unique_ptr<TdmBase> dm(CreateDataModule<TdmBase>(nullptr));
    for (const Case& c : cases) {
        // One module serves all cases, so each call has to replace what the previous one left. The
        // case with one column item follows a case with columns and must come out empty.
        dm->SetMainSelect(c.select);
        dm->SetDetailSelect(c.select);
        EXPECT_EQ(dm->MainSelectColumns, c.mainColumns) << c.name;
        EXPECT_EQ(dm->DetailSelectColumns, c.detailColumns) << c.name;
        EXPECT_EQ(dm->DetailJoin, c.join) << c.name;
    }
}

TEST(BasePacketSize, MaxRecordGivesTheHeadPacketSize) {
    // A limit above 40 is cut to 40 and one from 1 to 40 is taken as it is. Empty, unreadable,
    // zero and negative texts all fall back to 20, so the head never gets a packet size that
    // fetches nothing.
    struct Case {
        const char* maxRecord;
        int packet;
    } cases[] = {{"100", 40}, {"40", 40}, {"25", 25}, {"1", 1}, {"", 20}, {"abc", 20}, {"0", 20}, {"-5", 20}};
    TBrokerHarness harness;
    for (const Case& c : cases) {
        // SetText replaces the whole settings list, so no MAX_RECORD of an earlier case is left to
        // be read.
        harness.brokers->UserInfo.SetText(std::string("MAX_RECORD=") + c.maxRecord);
        EXPECT_EQ(HeadPacketRecords(harness.brokers->GetMaxRecord()), c.packet) << c.maxRecord;
    }
}

class BaseServerTest : public ::testing::Test {
protected:
    // The connect is left to each test, because rows and program settings have to be in the
    // database before it. SYS150 is set to Y here since the select lists are filled only when it
    // is on.
    void SetUp() override {
        harness.brokers->SetSysParam("SYS150", "Y");
        dm = CreateDataModule<TdmBaseProbe>(screen.get());
        dm->Brokers = harness.brokers;
    }
    // Both ends count: 2001 to 2003 adds three heads.
    void AddYears(int from, int to) {
        for (int y = from; y <= to; ++y)
            env.Exec("INSERT INTO PERMG (MG001, MG002, FLAG) VALUES ('" + std::to_string(y) + "', '" + std::to_string(y) +
                     "0101', 1)");
    }
    // Periods are padded to two digits, so the tenth is 10 and the first is 01, the form in which
    // the refused keys and the limits are written.
    void AddPeriods(const std::string& year, int count) {
        for (int p = 1; p <= count; ++p)
            env.Exec("INSERT INTO PERMH (MH001, MH002, MH003, MH004, FLAG) VALUES ('" + year + "', '" + FormatIntZero(2, p) +
                     "', '', '', 1)");
    }
    // The old row goes first, so that a setting the environment already seeded does not stay
    // beside the new value. Call it before ConnectServer, which reads the settings.
    void Setting(const std::string& name, const std::string& value) {
        env.Exec("DELETE FROM ADMMC WHERE MC001 = 'PERI07' AND MC002 = '" + name + "'");
        env.Exec("INSERT INTO ADMMC VALUES ('PERI07', '" + name + "', '" + value + "')");
    }
    // One row for each allowed period. An empty list must add no row at all, since having no rows
    // is what stands for a user without limits.
    void Allow(const std::string& periods) {
        for (int i = 1, n = GetTokenCount(periods, ","); i <= n && !periods.empty(); ++i)
            env.Exec("INSERT INTO QWKBL VALUES ('C01', 'U01', 'PERMH', 'MH002', '" + GetToken(periods, ",", i) + "')");
    }

    // Members are destroyed in reverse order, so the screen and the module it owns go before the
    // brokers, the message service and the server environment they use. Keep the screen declared
    // after them.
    TServerEnvironment env;
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    TBrokerHarness harness;
    std::unique_ptr<TScreenProbe> screen = std::make_unique<TScreenProbe>();
    TdmBaseProbe* dm = nullptr;   // owned by the screen
};

// Three heads fit into one packet of 40, so the fetched count and the server's own count are both
// 3. The table, key and packet size are not set by the test; they arrive with the connect.
TEST_F(BaseServerTest, HeadOpensFromTheServersProgramSettings) {
    AddYears(2001, 2003);
    ASSERT_TRUE(dm->ConnectServer());
    EXPECT_TRUE(dm->FetchOnScroll);
    EXPECT_TRUE(dm->IsLocalServer());
    EXPECT_EQ(dm->MainTable, "PERMG");
    EXPECT_EQ(dm->KeyFields, "MG001");
    EXPECT_EQ(dm->cdsMain->PacketRecords(), 40);
    // The seeded select lists give the audit columns as the query dialog's expressions.
    EXPECT_EQ(dm->MainSelectColumns,
              "PERMG.COMPANY, PERMG.CREATOR, PERMG.USR_GROUP, PERMG.CREATE_DATE, PERMG.MODIFIER, PERMG.MODI_DATE, PERMG.FLAG");
    EXPECT_EQ(dm->DetailSelectColumns,
              " PERMH.COMPANY, PERMH.CREATOR, PERMH.USR_GROUP, PERMH.CREATE_DATE, PERMH.MODIFIER, PERMH.MODI_DATE, PERMH.FLAG");
    EXPECT_EQ(dm->DetailJoin, "");
    ASSERT_TRUE(dm->cdsMain->Active());
    EXPECT_EQ(dm->cdsMain->RecordCount(), 3);
    EXPECT_EQ(dm->ServerRecordCount, 3);
    EXPECT_EQ(dm->cdsMain->FieldByName("CREATOR")->DisplayLabel(), "录入者");
    EXPECT_TRUE(dm->cdsMainColor->Active());
    // The colour data set has its own provider but follows the head row for row, hence the same
    // count.
    EXPECT_EQ(dm->cdsMainColor->ProviderName(), "pvdColor");
    EXPECT_EQ(dm->cdsMainColor->RecordCount(), 3);
    EXPECT_TRUE(dm->cdsDetail->Active());
    EXPECT_EQ(dm->dsMain->DataSet(), dm->cdsMain);
}

// The older build has no colour data set: it stays closed while the head opens as before.
TEST_F(BaseServerTest, ColourDataOpensOnlyInTheCurrentBuild) {
    AddYears(2001, 2002);
    struct Case { const char* build; TBuildFeatures features; bool colours; };
    const Case cases[] = {{"current", CurrentBuildFeatures(), true}, {"older", OlderBuildFeatures(), false}};
    for (const Case& c : cases) {
        // The build features hold for one pass of the loop and are put back at its end.
        TBuildFeaturesScope buildScope(c.features);
        // The first pass leaves the colour data set open. Without closing it, the older build
        // would be checked against that leftover state and not against what its own connect did.
        if (dm->cdsMainColor->Active()) dm->cdsMainColor->Close();
        ASSERT_TRUE(dm->ConnectServer()) << c.build;
        EXPECT_EQ(dm->cdsMain->RecordCount(), 2) << c.build;
        EXPECT_EQ(dm->cdsMainColor->Active(), c.colours) << c.build;
    }
}

TEST_F(BaseServerTest, SelectListsStayEmptyUnlessSys150SaysSo) {
    harness.brokers->SetSysParam("SYS150", "N");
    ASSERT_TRUE(dm->ConnectServer());
    EXPECT_EQ(dm->MainSelectColumns, "");
    EXPECT_EQ(dm->DetailSelectColumns, "");
    // A second connect on the same module evaluates SYS150 again, and "yes" is accepted as well as
    // "Y".
    harness.brokers->SetSysParam("SYS150", "yes");
    ASSERT_TRUE(dm->ConnectServer());
    EXPECT_NE(dm->MainSelectColumns, "");
}

TEST_F(BaseServerTest, MissingMaxRecordStillShowsRows) {
    // The years 2001 to 2025 make 25 rows, more than one packet, so the row count shows that the
    // fetch stopped at the packet size.
    AddYears(2001, 25 + 2000);
    env.Exec("DELETE FROM ADMMC WHERE MC002 = 'MAX_RECORD'");
    ASSERT_TRUE(dm->ConnectServer());
    EXPECT_EQ(dm->cdsMain->PacketRecords(), DesignPacketRecords);
    EXPECT_EQ(dm->cdsMain->RecordCount(), DesignPacketRecords);
    EXPECT_EQ(dm->cdsMainColor->PacketRecords(), DesignPacketRecords);
}

TEST_F(BaseServerTest, PacketsComeAsTheHeadScrolls) {
    AddYears(2001, 2005);
    // Packets of two over five rows arrive as 2, 2 and 1, which gives every step below a count of
    // its own.
    Setting("MAX_RECORD", "2");
    ASSERT_TRUE(dm->ConnectServer());
    TClientDataSet* head = dm->cdsMain;
    EXPECT_EQ(head->RecordCount(), 2);
    EXPECT_EQ(dm->ServerRecordCount, 5);
    head->Next();   // to the last fetched row: nothing fetched yet
    EXPECT_EQ(head->RecordCount(), 2);
    head->Next();   // past it: the next packet, and the move lands on its first row
    EXPECT_EQ(head->RecordCount(), 4);
    EXPECT_EQ(head->RecNo(), 3);
    // The cursor is on row 3 of 4 fetched rows, so this call only moves to row 4 and asks the
    // server for nothing.
    dm->FetchNextPacketOrLast(head);   // not at the end: the last row
    EXPECT_EQ(head->RecNo(), 4);
    EXPECT_EQ(head->RecordCount(), 4);
    dm->FetchNextPacketOrLast(head);   // at the end: the next packet
    EXPECT_EQ(head->RecordCount(), 5);
    EXPECT_TRUE(head->AllFetched());
    // Unlike Next, this fetch leaves the cursor where it was: on row 4, the year 2004, although
    // row 5 has arrived.
    EXPECT_EQ(head->FieldByName("MG001")->AsString(), "2004");

    // Without FetchOnScroll the head stays as fetched.
    ASSERT_TRUE(dm->ConnectServer());
    // Switched off after the connect, because a connected module has it on. Last and Next then
    // stay within the two rows of the first packet.
    dm->FetchOnScroll = false;
    head->Last();
    head->Next();
    EXPECT_EQ(head->RecordCount(), 2);
}

TEST_F(BaseServerTest, HeadEventsFollowTheScreen) {
    AddYears(2001, 2002);
    ASSERT_TRUE(dm->ConnectServer());
    TClientDataSet* head = dm->cdsMain;
    // The field object is kept for the whole test, which works because the head is not reopened in
    // between.
    TField* flag = head->FieldByName("FLAG");
    // Entering edit stamps only in the screen's modify state.
    head->Edit();
    EXPECT_EQ(flag->AsInteger(), 1);
    // Leaves edit mode, so that the next Edit enters it afresh and fires the event under the new
    // screen state.
    head->Cancel();
    screen->state = 1;
    head->Edit();
    EXPECT_EQ(flag->AsInteger(), -2);
    // The screen's required-field check refuses the post silently.
    screen->required = false;
    // EAbort is the exception that shows no message to the user. The data set stays in edit mode,
    // so the refused record can still be corrected or cancelled.
    EXPECT_THROW(head->Post(), EAbort);
    EXPECT_EQ(head->State(), dsEdit);
    // The edit has to be cancelled before the move below: scrolling posts a changed record first,
    // and the required-field check would still refuse it.
    head->Cancel();
    // A failing record-scrolled notification does not stop the scroll.
    screen->scrollFails = true;
    // Opening and positioning may already have notified the screen, so only the difference made by
    // this one move is checked.
    int before = screen->scrolled;
    EXPECT_NO_THROW(head->Next());
    EXPECT_EQ(screen->scrolled, before + 1);
    EXPECT_EQ(head->RecNo(), 2);
    // A new record: pending stamp and zeroed nulls.
    screen->scrollFails = false;
    // The pending stamps differ: -1 for a new record and -2 for a modified one. The row that was
    // only opened for editing in state 0 kept its stored 1.
    screen->state = 2;
    head->Append();
    EXPECT_EQ(flag->AsInteger(), -1);
    EXPECT_EQ(head->FieldByName("CREATOR")->AsString(), kUser);
    EXPECT_FALSE(head->FieldByName("UDF51")->IsNull());
    head->Cancel();
}

TEST_F(BaseServerTest, OpenForCompanyReportsAndLogsItsError) {
    AddYears(2001, 2003);
    ASSERT_TRUE(dm->ConnectServer());
    // The condition leaves 2002 and 2003, and the descending order puts 2003 first.
    EXPECT_TRUE(dm->OpenForCompany(dm->cdsMain, "PERMG.MG001 >= '2002'", "PERMG.MG001 desc"));
    EXPECT_EQ(dm->cdsMain->RecordCount(), 2);
    EXPECT_EQ(dm->cdsMain->FieldByName("MG001")->AsString(), "2003");
    EXPECT_EQ(screen->busy, (std::vector<bool>{true, false}));
    // The word ALL means no condition, whatever its case and surrounding spaces, so all three
    // years come back.
    EXPECT_TRUE(dm->OpenForCompany(dm->cdsMain, " aLL ", ""));
    EXPECT_EQ(dm->cdsMain->RecordCount(), 3);

    // Cleared so that the count below covers only the message of the failing call.
    messages.Clear();
    // The semicolon starts a second statement, which the request refuses. The caller gets false
    // and a closed head, not the rows of the previous request, and the same reason is both shown
    // and logged.
    EXPECT_FALSE(dm->OpenForCompany(dm->cdsMain, "PERMG.MG001 = '2002'; DROP TABLE PERMG", ""));
    EXPECT_FALSE(dm->cdsMain->Active());
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Shown()[0].Type, mtError);
    EXPECT_NE(messages.Shown()[0].Text.find("second statement"), std::string::npos) << messages.Shown()[0].Text;
    auto lines = env.LogLines("knlBase-103");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("second statement"), std::string::npos);
    // The busy cursor is taken back on the failing path too.
    EXPECT_EQ(screen->busy.back(), false);
}

TEST_F(BaseServerTest, BaseDataRightsOfTenRows) {
    // Refused keys are listed up to the fourth, and the dots follow as soon as there are four.
    // With 01 to 06 allowed, 07 to 10 are refused and the dots appear although nothing more
    // follows; with 07 allowed as well, three keys stand without dots. The detail moves to the
    // first refused row. If no row is allowed, the answer is ALL and the cursor stays on row 5, as
    // it does when nothing is refused.
    struct Case {
        const char* allowed;   // periods the user may touch; "" for no limits at all
        bool result;
        const char* keys;
        int recNo;             // where the detail stands afterwards
    } cases[] = {
        {"", true, "", 5},
        {"02,05,09", false, "2030-01;2030-03;2030-04;2030-06;...", 1},
        {"01,02,03,04,05,06", false, "2030-07;2030-08;2030-09;2030-10;...", 7},
        {"01,02,03,04,05,06,07", false, "2030-08;2030-09;2030-10", 8},
        {"01,02,03,04,05,06,07,08,09,10", true, "", 5},
        {"99", false, "ALL", 5},
    };
    AddYears(2030, 2030);
    AddPeriods("2030", 10);
    // A second year with its own periods shows that only the detail of the current head, 2030, is
    // judged: none of the 2031 keys may turn up.
    AddYears(2031, 2031);
    AddPeriods("2031", 3);
    // The two settings name the table and key columns behind the prefix H11, which is what the
    // rights call gets as its argument.
    Setting("H11_TABLE", "PERMH");
    Setting("H11_KEY", "MH001,MH002");
    for (const Case& c : cases) {
        // The limits of the previous case have to go, or the allowed periods would add up from
        // case to case.
        env.Exec("DELETE FROM QWKBL");
        Allow(c.allowed);
        ASSERT_TRUE(dm->ConnectServer());
        ASSERT_EQ(dm->cdsDetail->RecordCount(), 10);
        // A start in the middle makes a kept position, 5, differ from a move to the first refused
        // row.
        dm->cdsDetail->SetRecNo(5);
        // A text left from before shows that the call overwrites its output, also when the result
        // is an empty list.
        std::string keys = "stale";
        EXPECT_EQ(dm->GetBaseDataRights(dm->cdsDetail, "H11", keys), c.result) << c.allowed;
        EXPECT_EQ(keys, c.keys) << c.allowed;
        EXPECT_EQ(dm->cdsDetail->RecNo(), c.recNo) << c.allowed;
        // The rows are walked with the controls disabled, so they have to be enabled again on
        // every way out.
        EXPECT_FALSE(dm->cdsDetail->ControlsDisabled());
    }
    std::string keys;
    dm->cdsMain->Last();   // a year the user has no rows of the detail for
    // The limit 99 of the last case is still in the table, so the true below comes from the detail
    // being closed and not from a user without limits.
    dm->cdsDetail->Close();
    EXPECT_TRUE(dm->GetBaseDataRights(dm->cdsDetail, "H11", keys)) << "a closed data set has nothing to refuse";
}

TEST_F(BaseServerTest, BaseDataRightsFailClosed) {
    AddYears(2030, 2030);
    AddPeriods("2030", 3);
    Setting("H11_TABLE", "PERMH");
    Setting("H11_KEY", "MH001,MH002");
    // PERMH has no column NOSUCH, so the limit can be neither met nor missed, and the answer has
    // to be a refusal of all rows.
    env.Exec("INSERT INTO QWKBL VALUES ('C01', 'U01', 'PERMH', 'NOSUCH', 'x')");   // the server cannot judge it
    ASSERT_TRUE(dm->ConnectServer());
    std::string keys;
    EXPECT_FALSE(dm->GetBaseDataRights(dm->cdsDetail, "H11_", keys));
    EXPECT_EQ(keys, "ALL");
    auto lines = env.LogLines("peri07");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("BaseCD-876(对单身或子单身加基础数据权限时出错):"), std::string::npos) << lines.back();

    // Settings that name no key of the data set give no condition: refused, not asked for the whole table.
    harness.brokers->UserInfo.SetValues("H11_KEY", "NOSUCH");
    // The setting was changed on the client after the connect, so the second refusal comes from
    // the missing condition.
    EXPECT_FALSE(dm->GetBaseDataRights(dm->cdsDetail, "H11", keys));
    EXPECT_EQ(keys, "ALL");
    // No server at all.
    harness.brokers->UserInfo.SetValues("H11_KEY", "MH001,MH002");
    // The key setting is valid again at this point, so the missing server alone causes the
    // refusal.
    dm->AppServer = OleVariant();
    EXPECT_FALSE(dm->GetBaseDataRights(dm->cdsDetail, "H11", keys));
    EXPECT_EQ(keys, "ALL");
}

// ---- number and currency formats -------------------------------------------------------------------

TEST(BaseNumberFormats, WholeWordsOfAFieldList) {
    // Positions count from 1, and 0 means not found. In "QTYQTY QTY" the first six characters are
    // one longer word, so the match starts at 8. A comma, a space, a colon and a line break all
    // end a word, and an empty word or text never matches.
    struct Case {
        const char* word;
        const char* text;
        int pos;
    } cases[] = {
        {"QTY", "QTY", 1},           {"QTY", "AMT, QTY", 6},        {"QTY", "QTY1 QTY", 6},
        {"QTY", "XQTY;QTY2", 0},     {"QTY", "A:QTY\r\nB", 3},      {"QTY", "", 0},
        {"", "QTY", 0},              {"MB064", "MB0641,MB064", 8},  {"QTY", "QTYQTY QTY", 8},
    };
    for (const Case& c : cases) EXPECT_EQ(PosWholeWord(c.word, c.text), c.pos) << c.word << " in " << c.text;
}

TEST(BaseNumberFormats, LimitsAndDisplayPatterns) {
    // The text before the point is the total number of digits, the one after it the decimals.
    // "10.2" leaves 10 - 2 = 8 digits before the point. The decimals are the smaller of the two
    // counts: 4 asked gives 2, 1 asked gives 1, and a negative count gives none. Settings that
    // leave no whole digits or cannot be used give an empty text, meaning no limit.
    struct Limit {
        const char* ps;
        int digits;
        const char* limit;
    } limits[] = {
        {"10.2", 2, "99999999.99"}, {"10.2", 4, "99999999.99"}, {"10.2", 1, "99999999.9"},
        {"10.2", 0, "99999999"},    {"10.2", -1, "99999999"},   {"5.0", 3, "99999"},
        {"4.4", 2, ""},             {"abc", 2, ""},             {"99.2", 2, ""},
    };
    for (const Limit& c : limits) EXPECT_EQ(NumberLimitText(c.ps, c.digits), c.limit) << c.ps << " " << c.digits;
    // Thousands decides between "#,##0" and "###0", and autoZero between forced and optional
    // decimals. With no digits or an unknown count the point still stays at the end.
    struct Pattern {
        bool thousands, autoZero;
        int digits;
        const char* pattern;
    } patterns[] = {
        {true, true, 2, "#,##0.00"}, {false, false, 2, "###0.##"}, {true, false, 3, "#,##0.###"},
        {true, true, 0, "#,##0."},   {true, true, -1, "#,##0."},
    };
    for (const Pattern& c : patterns)
        EXPECT_EQ(NumberDisplayPattern(c.thousands, c.autoZero, c.digits), c.pattern) << c.digits;
}

// The formats against a counter that answers currencies and settings, and a validator that answers NUMFD.
class BaseFormatsTest : public ::testing::Test {
protected:
    // The handlers read the fixture's members when they are called, so a test can change settings
    // or numfd after SetUp and the next request sees the new value.
    void SetUp() override {
        counter->Respond("GETCOUNTER", [this](std::vector<OleVariant>& args) {
            const std::string name = args.at(0).Deref().AsString();
            const OleVariant params = args.at(1).Deref();
            if (name == "SimpleSql") {
                // Each currency request is recorded, which is how the tests count the reads that
                // really reach the server.
                queries.push_back(params[0].AsString());
                const std::string q = params[0].AsString();
                // The code is quoted the same way as in the request, so O'K is looked for as
                // 'O''K'. A code without a row gets an empty answer.
                for (const auto& [code, row] : currencies)
                    if (q.find("MF001=" + QuotedStr(code)) != std::string::npos) return OleVariant::ArrayOf({row});
                return OleVariant();
            }
            if (name == "GetUserDefine") return OleVariant(settings);
            return OleVariant();
        });
        harness.brokers->Counter = OleVariant(counter);
        harness.validator->Respond("QueryData", [this](std::vector<OleVariant>& args) {
            // The rows go out through the fifth argument, by reference, while the return value
            // only tells whether there are any.
            if (args.size() >= 5) args[4].Assign(numfd);
            return OleVariant(!numfd.IsEmpty());
        });
        // Both arguments of the range messages in the text.
        harness.workCenter->Respond("GetMessage", [](std::vector<OleVariant>& args) {
            // The answer carries its own arguments as text, so the code of the message can be
            // checked: E and 100280 become "E/100280:%s %s", then filled with label and limit.
            return OleVariant(args.at(0).Deref().AsString() + "/" + args.at(1).Deref().AsString() + ":%s %s");
        });
        harness.brokers->SetSysParam("SYS003", "RMB");
        // Written in lower case on purpose of the lookup: other tests set SYS068 in capitals, and
        // both are found.
        harness.brokers->SetSysParam("sys068", "2");
        dm = CreateDataModule<TdmFormatsProbe>(owner.get());
        dm->Brokers = harness.brokers;
        // The data set lives in memory only. The appended record stays in insert state, so tests
        // can assign fields without a post.
        dm->cdsLocal->CreateDataSet();
        dm->cdsLocal->Append();
    }
    TField* F(const char* name) { return dm->cdsLocal->FieldByName(name); }
    // The order is that of the columns in the request: code, price, money, unit cost and costs
    // amount. The digits travel as text.
    static OleVariant Currency(const char* code, int price, int money, int unitCost, int costs) {
        return OleVariant::ArrayOf({OleVariant(code), OleVariant(IntToStr(price)), OleVariant(IntToStr(money)),
                                    OleVariant(IntToStr(unitCost)), OleVariant(IntToStr(costs))});
    }

    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    TBrokerHarness harness;
    std::shared_ptr<TRecordingDispatch> counter = std::make_shared<TRecordingDispatch>();
    std::vector<std::pair<std::string, OleVariant>> currencies = {
        {"RMB", Currency("RMB", 4, 2, 5, 3)}, {"JPY", Currency("JPY", 0, 0, 1, 0)}, {"O'K", Currency("O'K", 1, 1, 1, 1)}};
    std::vector<std::string> queries;
    std::string settings;
    OleVariant numfd;
    // Declared after the brokers, so the modules it owns are freed before them.
    std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
    TdmFormatsProbe* dm = nullptr;
};

TEST_F(BaseFormatsTest, CurrencyDigitsByTypeReadOncePerCurrency) {
    struct Case {
        // A type beyond the known ones, a code the server does not know and an empty code all give
        // -1, which means digits unknown and differs from the 0 of JPY.
        const char* currency;
        int type;
        int digits;
    } cases[] = {
        {"RMB", cdtPrice, 4}, {"RMB", cdtMoney, 2}, {"RMB", cdtUnitCost, 5}, {"RMB", cdtCostsAmount, 3},
        {"RMB", 4, -1},       {"JPY", cdtMoney, 0}, {"USD", cdtMoney, -1},   {"", cdtMoney, -1},
        {"O'K", cdtPrice, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(dm->GetCurrencyDigits(c.currency, c.type), c.digits) << c.currency << " " << c.type;
    // Five lookups of RMB make one request, and the empty code makes none.
    ASSERT_EQ(queries.size(), 4u) << "RMB, JPY, USD and O'K once each";
    EXPECT_EQ(queries[0], "SELECT TOP 1 MF001,MF003,MF004,MF005,MF006 FROM $$CMSMF CMSMF WHERE MF001='RMB'");
    EXPECT_NE(queries[3].find("MF001='O''K'"), std::string::npos) << queries[3];
    // Without brokers the result is -1 even for RMB, which was read a moment ago.
    dm->Brokers = nullptr;
    EXPECT_EQ(dm->GetCurrencyDigits("RMB", cdtMoney), -1);
}

TEST_F(BaseFormatsTest, DecimalsOfQuantityListedAndCurrencyFields) {
    // A field's decimals can come from three places: the quantity list with SYS068, the digit
    // settings, or the currency entries.
    dm->QuantityFields = "QTY, QTY2";
    dm->DigitSettings.Add("1=NUM");
    // The attached count wins over the number in front of the equals sign, so PRICE2 gets 6 and
    // not 4.
    dm->DigitSettings.AddObject("4=PRICE2", new TDigitCount(6));
    dm->CurrencyFields.Add("cdsLocalCUR||cdtMoney=AMT");
    // An entry starting with SYS003 takes its currency from that parameter, not from a field: RMB,
    // price, so 4. The entry before it follows the record's own currency, and JPY gives AMT 0.
    dm->CurrencyFields.Add("SYS003||cdtPrice=PRICE");
    F("CUR")->SetAsString("JPY");
    struct Case {
        const char* field;
        int digits;
    } cases[] = {{"QTY", 2}, {"QTY2", 2}, {"NUM", 1}, {"PRICE2", 6}, {"AMT", 0}, {"PRICE", 4}, {"QT", -1}, {"", -1}, {"XQTY", -1}};
    for (const Case& c : cases) EXPECT_EQ(dm->GetNumberFieldDigits(c.field), c.digits) << c.field;

    // An empty SYS068 gives 3 and is asked again next time.
    auto freshOwner = std::make_unique<TComponent>(nullptr);
    // A new module is needed, because the first one has already used SYS068 with its value 2.
    TdmFormatsProbe* fresh = CreateDataModule<TdmFormatsProbe>(freshOwner.get());
    fresh->Brokers = harness.brokers;
    fresh->QuantityFields = "QTY";
    harness.brokers->SysParams.Clear();
    EXPECT_EQ(fresh->GetNumberFieldDigits("QTY"), 3);
    harness.brokers->SetSysParam("SYS068", "5");
    EXPECT_EQ(fresh->GetNumberFieldDigits("QTY"), 5);

    auto* single = CreateDataModule<TdmSingle>(owner.get());
    // The exports' lookup takes the caller's 9 only when no entry names the field; an attached
    // count wins here too.
    single->DigitSettings.Add("2=MB064X");
    single->DigitSettings.AddObject("3=MB065", new TDigitCount(7));
    EXPECT_EQ(single->GetFieldDigits("MB064", 9), 2) << "a plain substring counts for the exports";
    EXPECT_EQ(single->GetFieldDigits("MB065", 9), 7);
    EXPECT_EQ(single->GetFieldDigits("MB066", 9), 9);
}

// SYS068 is read once in the current build, on every call in the older one.
TEST_F(BaseFormatsTest, QuantityDigitsCachedOnlyInTheCurrentBuild) {
    struct Case { const char* build; TBuildFeatures features; int afterChange; std::string cache; };
    const Case cases[] = {{"current", CurrentBuildFeatures(), 2, "2"}, {"older", OlderBuildFeatures(), 6, ""}};
    for (const Case& c : cases) {
        TBuildFeaturesScope buildScope(c.features);
        auto freshOwner = std::make_unique<TComponent>(nullptr);
        // A new module for each build starts with an empty cache, so neither pass sees the other's
        // value.
        TdmFormatsProbe* fresh = CreateDataModule<TdmFormatsProbe>(freshOwner.get());
        fresh->Brokers = harness.brokers;
        fresh->QuantityFields = "QTY";
        harness.brokers->SysParams.Clear();
        harness.brokers->SetSysParam("SYS068", "2");
        EXPECT_EQ(fresh->GetNumberFieldDigits("QTY"), 2) << c.build;
        // The parameter goes from 2 to 6 behind the module's back. A module that cached it still
        // answers 2; one that asks again answers 6.
        harness.brokers->SysParams.Clear();
        harness.brokers->SetSysParam("SYS068", "6");
        EXPECT_EQ(fresh->GetNumberFieldDigits("QTY"), c.afterChange) << c.build;
        EXPECT_EQ(fresh->Sys068Cache, c.cache) << c.build;
    }
}

TEST_F(BaseFormatsTest, MoneyAndQuantityDisplayFollowTheOptions) {
    dm->QuantityFields = "QTY";
    dm->CurrencyFields.Add("cdsLocalCUR||cdtMoney=AMT");
    dm->HookCurrencyField(F("CUR"));
    dm->SetNumberFieldFormats("cdsLocal:AMT", 2, true);
    // Names that do not exist and text fields in the list are passed over without an error.
    // Unknown digits give an edit format with seven optional decimals.
    dm->SetNumberFieldFormats("cdsLocal:QTY,NOSUCH,CUR", -1, false);
    EXPECT_EQ(F("AMT")->EditFormat(), "##0.##");
    EXPECT_EQ(F("QTY")->EditFormat(), "##0.#######");
    EXPECT_FALSE(F("CUR")->OnGetText) << "a text field keeps its text";
    F("CUR")->SetAsString("RMB");
    // RMB has two money decimals and SYS068 gives two for quantities. So 1234.567 shows as
    // 1234.57, 0.005 rounds up to 0.01, and 0.004 goes down but keeps its forced zeros as 0.00.
    struct Case {
        bool thousands, autoZero;
        double amount, quantity;
        const char* amountText;
        const char* quantityText;
    } cases[] = {
        {true, true, 1234.5, 1234.5, "1,234.50", "1,234.50"},
        {true, false, 1234.5, 1234.5, "1,234.5", "1,234.5"},
        {false, false, 9999999.9, 1234.567, "9999999.9", "1234.57"},
        {true, true, 0.005, 0.004, "0.01", "0.00"},
    };
    for (const Case& c : cases) {
        // The options are changed without setting the formats again, so the display text has to
        // read them each time it is built.
        dm->MoneyThousands = dm->QuantityThousands = c.thousands;
        dm->MoneyAutoZero = dm->QuantityAutoZero = c.autoZero;
        F("AMT")->SetAsFloat(c.amount);
        F("QTY")->SetAsFloat(c.quantity);
        EXPECT_EQ(F("AMT")->DisplayText(), c.amountText) << c.amount;
        EXPECT_EQ(F("QTY")->DisplayText(), c.quantityText) << c.quantity;
    }
    // A null amount shows nothing, not 0.00, even with forced zeros.
    F("AMT")->Clear();
    EXPECT_EQ(F("AMT")->DisplayText(), "");
    // A currency without digits (-1) shows the plain value.
    dm->CurrencyFields.Clear();
    dm->CurrencyFields.Add("cdsLocalCUR||cdtMoney=AMT");
    F("AMT")->SetAsFloat(1234.5);
    // Thousands and forced zeros are still on from the last case, so a known currency would have
    // shown 1,234.50.
    F("CUR")->SetAsString("");
    EXPECT_EQ(F("AMT")->DisplayText(), "1234.5");
}

TEST_F(BaseFormatsTest, CurrencyChangeGivesTheDependentFieldsTheirDecimals) {
    dm->CurrencyFields.Add("cdsLocalCUR||cdtMoney=cdsLocal:AMT");
    dm->CurrencyFields.Add("cdsLocalCUR||cdtPrice=cdsLocal:PRICE");
    // The hook makes a change of the currency field reformat the fields its entries name. The
    // entries carry the data set's name so that those fields can be found.
    dm->HookCurrencyField(F("CUR"));
    F("CUR")->SetAsString("RMB");
    EXPECT_EQ(F("AMT")->EditFormat(), "##0.##");
    EXPECT_EQ(F("PRICE")->EditFormat(), "##0.####");
    F("CUR")->SetAsString("JPY");
    EXPECT_EQ(F("AMT")->EditFormat(), "##0.");
    F("CUR")->SetAsString("RMB");
    // Wiping the format while the currency stays the same shows that ApplyAllCurrencyFormats works
    // from the current value and needs no change event.
    F("AMT")->SetEditFormat("");
    dm->ApplyAllCurrencyFormats();
    EXPECT_EQ(F("AMT")->EditFormat(), "##0.##");

    auto* single = CreateDataModule<TdmSingle>(owner.get());
    single->Brokers = harness.brokers;
    auto* ds = new TClientDataSet(single);
    // The name is what the entry cdsX:P is resolved by, so it has to be set before the digits are
    // applied.
    ds->SetName("cdsX");
    auto* price = new TFloatField(single);
    price->SetFieldName("P");
    // The field is attached before the data set is created, because its structure is built from
    // the fields present then.
    price->SetDataSet(ds);
    ds->CreateDataSet();
    single->CurrencyFields.Add("SYS003||cdtPrice=cdsX:P");
    // The currency comes from a parameter, so no field change would ever trigger the formats; this
    // call applies them directly.
    single->ApplyCurrencyDigits();
    EXPECT_EQ(price->EditFormat(), "##0.####");
    EXPECT_TRUE(price->OnGetText);
}

TEST_F(BaseFormatsTest, TypedNumbersAreRoundedAndBoundedByTheFieldSettings) {
    // The first row of a field wins, so NUM keeps 10.2 and ignores 4.0, and an entry that is not a
    // row is skipped.
    numfd = OleVariant::ArrayOf({OleVariant::ArrayOf({"NUM", "10", "2"}), OleVariant::ArrayOf({"NUM", "4", "0"}),
                                 OleVariant::ArrayOf({"AMT", "3", "1"}), OleVariant("not a row")});
    dm->LoadNumberFormats("PERMG");
    // An empty table name leaves the loaded formats as they were.
    dm->LoadNumberFormats("");
    EXPECT_EQ(dm->NumberFormats.CommaText(), "NUM=10.2,AMT=3.1");
    dm->DigitSettings.Add("2=NUM");
    dm->SetNumberFieldFormats("cdsLocal:NUM,AMT", 2, false);
    // The bound for NUM is 99999999.99, from 10.2 and two digits. Thousands separators are dropped
    // and the rest is rounded, so 12,345,678.994 becomes 12345678.99. Beyond the bound the value
    // reads 0 and a message names the limit, with a separate code for the negative side. Blank or
    // unreadable text gives 0 without a message.
    struct Case {
        const char* text;
        double value;
        const char* message;   // "" for none
    } cases[] = {
        {"12345678.99", 12345678.99, ""},
        {"12,345,678.994", 12345678.99, ""},
        {"123456789", 0, "E/100280:Number 99999999.99"},
        {"-123456789", 0, "E/100288:Number -99999999.99"},
        {"   ", 0, ""},
        {"abc", 0, ""},
        {"1.005", 1.01, ""},
    };
    for (const Case& c : cases) {
        messages.Clear();
        // SetText takes the way of typed input, through rounding and bounds.
        F("NUM")->SetText(c.text);
        EXPECT_DOUBLE_EQ(F("NUM")->AsFloat(), c.value) << c.text;
        if (*c.message) {
            ASSERT_EQ(messages.Shown().size(), 1u) << c.text;
            EXPECT_NE(messages.Last().Text.find(c.message), std::string::npos) << messages.Last().Text;
        } else {
            EXPECT_TRUE(messages.Shown().empty()) << c.text;
        }
    }
    // Digits unknown: the fraction typed is kept, and the NUMFD limit has no decimals.
    F("AMT")->SetText("12.345");
    EXPECT_DOUBLE_EQ(F("AMT")->AsFloat(), 12.345);
    // The format 3.1 leaves 3 - 1 = 2 whole digits, so the bound is 99: 12.345 passed above and
    // 100 does not.
    F("AMT")->SetText("100");
    EXPECT_DOUBLE_EQ(F("AMT")->AsFloat(), 0);
}

TEST_F(BaseFormatsTest, DisplaySettingsOfTheUser) {
    // Values are read without regard to case, and "no" counts as false. An element that is absent
    // keeps the current value, as MoneyFieldThousand does in the first case, and so do an empty or
    // unreadable text.
    struct Case {
        const char* xml;
        bool quantityZero, quantityThousands, moneyZero, moneyThousands;
    } cases[] = {
        {"<NumberFieldsSetting Enabled=\"True\">  <QuantityFieldAutoZero>False</QuantityFieldAutoZero>  "
         "<QuantityFieldThousand>true</QuantityFieldThousand>  <MoneyFieldAutoZero>no</MoneyFieldAutoZero></NumberFieldsSetting>",
         false, true, false, true},
        {"<NumberFieldsSetting/>", true, true, true, true},
        {"<broken", true, true, true, true},
        {"", true, true, true, true},
    };
    for (const Case& c : cases) {
        // All four start as true, so each false found later was read from the text.
        dm->QuantityAutoZero = dm->QuantityThousands = dm->MoneyAutoZero = dm->MoneyThousands = true;
        settings = c.xml;
        dm->LoadNumberDisplaySettings();
        EXPECT_EQ(dm->QuantityAutoZero, c.quantityZero) << c.xml;
        EXPECT_EQ(dm->QuantityThousands, c.quantityThousands) << c.xml;
        EXPECT_EQ(dm->MoneyAutoZero, c.moneyZero) << c.xml;
        EXPECT_EQ(dm->MoneyThousands, c.moneyThousands) << c.xml;
    }
    auto calls = counter->CallsTo("GETCOUNTER");
    ASSERT_FALSE(calls.empty());
    // The last request is checked for its parameters, in the order company, user, program and
    // setting name.
    const OleVariant params = calls.back().args.at(1).Deref();
    EXPECT_EQ(params[0].AsString(), kCompany);
    EXPECT_EQ(params[1].AsString(), kUser);
    EXPECT_EQ(params[2].AsString(), "peri07");
    EXPECT_EQ(params[3].AsString(), "NumberFieldsSetting");
}

// A locale with a decimal comma (built from the system's locale sources) for the process's C library.
class TDecimalCommaLocale {
public:
    TDecimalCommaLocale() {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder_ = std::filesystem::temp_directory_path() / ("qw-locale-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (folder_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        // Without localedef or its sources nothing has been changed yet, and Active() stays false
        // so the test can skip.
        if (std::system(command.c_str()) != 0) return;
        ::setenv("LOCPATH", folder_.c_str(), 1);
        // Copied into a string before the next call, because the C library may overwrite the text
        // it returned. The destructor needs it to restore the process's locale.
        saved_ = std::setlocale(LC_ALL, nullptr);
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~TDecimalCommaLocale() {
        // An empty text means the constructor returned early and there is no locale to restore.
        if (!saved_.empty()) std::setlocale(LC_ALL, saved_.c_str());
        ::unsetenv("LOCPATH");
        std::error_code ignored;
        // The error code overload is used so that a failed removal does not throw out of the
        // destructor.
        std::filesystem::remove_all(folder_, ignored);
    }
    bool Active() const { return active_; }

private:
    std::filesystem::path folder_;
    std::string saved_;
    bool active_ = false;
};

TEST_F(BaseFormatsTest, NumberTextsIgnoreTheLocale) {
    // The locale holds for the whole process, so it is tied to this object and is put back when
    // the test ends or is skipped.
    TDecimalCommaLocale locale;
    if (!locale.Active()) GTEST_SKIP() << "no locale sources to build a decimal-comma locale from";
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    dm->CurrencyFields.Add("cdsLocalCUR||cdtMoney=AMT");
    dm->SetNumberFieldFormats("cdsLocal:AMT", 2, true);
    F("CUR")->SetAsString("RMB");
    // In this locale the comma is the decimal sign, and a conversion that followed it would read
    // 1.234 here and stop at the point in 0.25. The field texts keep the point for decimals and
    // the comma for thousands.
    F("AMT")->SetText("1,234.5");
    EXPECT_DOUBLE_EQ(F("AMT")->AsFloat(), 1234.5);
    EXPECT_EQ(F("AMT")->DisplayText(), "1,234.50");
    F("AMT")->SetText("0.25");
    EXPECT_DOUBLE_EQ(F("AMT")->AsFloat(), 0.25);
}

}  // namespace
