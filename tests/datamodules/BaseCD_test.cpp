// Tests of the base data module: the select lists parsed into column lists and join clause, the head
// opened from the server's program settings, the packet size, packets fetched as the head scrolls,
// the head's events through the screen, the company request and base-data rights asked of the server.
#include "datamodules/BaseCD.h"

#include <gtest/gtest.h>

#include "platform/classes/FormResources.h"
#include "platform/classes/TypInfo.h"
#include "tests/datamodules/support/DataModuleTestSupport.h"

// A base data module on the server's head provider, with a detail data set the test nests in it.
class TdmBaseProbe : public TdmBase {
public:
    explicit TdmBaseProbe(TComponent* owner) : TdmBase(owner) {}
    std::string ClassName() const override { return "TdmBaseProbe"; }
    bool OpenDataSets() override {
        bool open = TdmBase::OpenDataSets();
        if (open) cdsDetail->SetDataSetField(dynamic_cast<TDataSetField*>(cdsMain->FieldByName("qryBody")));
        return open;
    }
    TwwClientDataSet* cdsDetail = nullptr;
};

QW_REGISTER_CLASS(TdmBaseProbe, TdmBase) { c.Field("cdsDetail", &TdmBaseProbe::cdsDetail); }

namespace {

const TFormResourceRegistration kBaseProbeDefinition("BaseProbe.form", R"(inherited dmBaseProbe: TdmBaseProbe
  inherited cdsMain: TwwClientDataSet
    ProviderName = 'pvdMain'
  end
  object cdsDetail: TwwClientDataSet
  end
end
)");

// The screen as the base data module sees it.
class TScreenProbe : public TComponent, public IDataModuleScreen {
public:
    TScreenProbe() : TComponent(nullptr) {}
    int ScreenEditState() const override { return state; }
    bool ScreenCheckRequired(TDataSet*) override { return required; }
    void ScreenRecordScrolled(TDataSet*) override {
        ++scrolled;
        if (scrollFails) throw EDatabaseError("status bar gone");
    }
    void ScreenBusyCursor(bool on) override { busy.push_back(on); }

    int state = 0;
    bool required = true;
    bool scrollFails = false;
    int scrolled = 0;
    std::vector<bool> busy;
};

TEST(BaseSelectLists, ColumnsAndJoinOfTheSelectStatements) {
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
    std::unique_ptr<TdmBase> dm(CreateDataModule<TdmBase>(nullptr));
    for (const Case& c : cases) {
        dm->SetMainSelect(c.select);
        dm->SetDetailSelect(c.select);
        EXPECT_EQ(dm->MainSelectColumns, c.mainColumns) << c.name;
        EXPECT_EQ(dm->DetailSelectColumns, c.detailColumns) << c.name;
        EXPECT_EQ(dm->DetailJoin, c.join) << c.name;
    }
}

TEST(BasePacketSize, MaxRecordGivesTheHeadPacketSize) {
    struct Case {
        const char* maxRecord;
        int packet;
    } cases[] = {{"100", 40}, {"40", 40}, {"25", 25}, {"1", 1}, {"", 20}, {"abc", 20}, {"0", 20}, {"-5", 20}};
    TBrokerHarness harness;
    for (const Case& c : cases) {
        harness.brokers->UserInfo.SetText(std::string("MAX_RECORD=") + c.maxRecord);
        EXPECT_EQ(HeadPacketRecords(harness.brokers->GetMaxRecord()), c.packet) << c.maxRecord;
    }
}

class BaseServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness.brokers->SetSysParam("SYS150", "Y");
        dm = CreateDataModule<TdmBaseProbe>(screen.get());
        dm->Brokers = harness.brokers;
    }
    void AddYears(int from, int to) {
        for (int y = from; y <= to; ++y)
            env.Exec("INSERT INTO PERMG (MG001, MG002, FLAG) VALUES ('" + std::to_string(y) + "', '" + std::to_string(y) +
                     "0101', 1)");
    }
    void AddPeriods(const std::string& year, int count) {
        for (int p = 1; p <= count; ++p)
            env.Exec("INSERT INTO PERMH (MH001, MH002, MH003, MH004, FLAG) VALUES ('" + year + "', '" + FormatIntZero(2, p) +
                     "', '', '', 1)");
    }
    void Setting(const std::string& name, const std::string& value) {
        env.Exec("DELETE FROM ADMMC WHERE MC001 = 'PERI07' AND MC002 = '" + name + "'");
        env.Exec("INSERT INTO ADMMC VALUES ('PERI07', '" + name + "', '" + value + "')");
    }
    void Allow(const std::string& periods) {
        for (int i = 1, n = GetTokenCount(periods, ","); i <= n && !periods.empty(); ++i)
            env.Exec("INSERT INTO QWKBL VALUES ('C01', 'U01', 'PERMH', 'MH002', '" + GetToken(periods, ",", i) + "')");
    }

    TServerEnvironment env;
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    TBrokerHarness harness;
    std::unique_ptr<TScreenProbe> screen = std::make_unique<TScreenProbe>();
    TdmBaseProbe* dm = nullptr;   // owned by the screen
};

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
    EXPECT_EQ(dm->cdsMainColor->ProviderName(), "pvdColor");
    EXPECT_EQ(dm->cdsMainColor->RecordCount(), 3);
    EXPECT_TRUE(dm->cdsDetail->Active());
    EXPECT_EQ(dm->dsMain->DataSet(), dm->cdsMain);
}

TEST_F(BaseServerTest, SelectListsStayEmptyUnlessSys150SaysSo) {
    harness.brokers->SetSysParam("SYS150", "N");
    ASSERT_TRUE(dm->ConnectServer());
    EXPECT_EQ(dm->MainSelectColumns, "");
    EXPECT_EQ(dm->DetailSelectColumns, "");
    harness.brokers->SetSysParam("SYS150", "yes");
    ASSERT_TRUE(dm->ConnectServer());
    EXPECT_NE(dm->MainSelectColumns, "");
}

TEST_F(BaseServerTest, MissingMaxRecordStillShowsRows) {
    AddYears(2001, 25 + 2000);
    env.Exec("DELETE FROM ADMMC WHERE MC002 = 'MAX_RECORD'");
    ASSERT_TRUE(dm->ConnectServer());
    EXPECT_EQ(dm->cdsMain->PacketRecords(), DesignPacketRecords);
    EXPECT_EQ(dm->cdsMain->RecordCount(), DesignPacketRecords);
    EXPECT_EQ(dm->cdsMainColor->PacketRecords(), DesignPacketRecords);
}

TEST_F(BaseServerTest, PacketsComeAsTheHeadScrolls) {
    AddYears(2001, 2005);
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
    dm->FetchNextPacketOrLast(head);   // not at the end: the last row
    EXPECT_EQ(head->RecNo(), 4);
    EXPECT_EQ(head->RecordCount(), 4);
    dm->FetchNextPacketOrLast(head);   // at the end: the next packet
    EXPECT_EQ(head->RecordCount(), 5);
    EXPECT_TRUE(head->AllFetched());
    EXPECT_EQ(head->FieldByName("MG001")->AsString(), "2004");

    // Without FetchOnScroll the head stays as fetched.
    ASSERT_TRUE(dm->ConnectServer());
    dm->FetchOnScroll = false;
    head->Last();
    head->Next();
    EXPECT_EQ(head->RecordCount(), 2);
}

TEST_F(BaseServerTest, HeadEventsFollowTheScreen) {
    AddYears(2001, 2002);
    ASSERT_TRUE(dm->ConnectServer());
    TClientDataSet* head = dm->cdsMain;
    TField* flag = head->FieldByName("FLAG");
    // Entering edit stamps only in the screen's modify state.
    head->Edit();
    EXPECT_EQ(flag->AsInteger(), 1);
    head->Cancel();
    screen->state = 1;
    head->Edit();
    EXPECT_EQ(flag->AsInteger(), -2);
    // The screen's required-field check refuses the post silently.
    screen->required = false;
    EXPECT_THROW(head->Post(), EAbort);
    EXPECT_EQ(head->State(), dsEdit);
    head->Cancel();
    // A failing record-scrolled notification does not stop the scroll.
    screen->scrollFails = true;
    int before = screen->scrolled;
    EXPECT_NO_THROW(head->Next());
    EXPECT_EQ(screen->scrolled, before + 1);
    EXPECT_EQ(head->RecNo(), 2);
    // A new record: pending stamp and zeroed nulls.
    screen->scrollFails = false;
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
    EXPECT_TRUE(dm->OpenForCompany(dm->cdsMain, "PERMG.MG001 >= '2002'", "PERMG.MG001 desc"));
    EXPECT_EQ(dm->cdsMain->RecordCount(), 2);
    EXPECT_EQ(dm->cdsMain->FieldByName("MG001")->AsString(), "2003");
    EXPECT_EQ(screen->busy, (std::vector<bool>{true, false}));
    EXPECT_TRUE(dm->OpenForCompany(dm->cdsMain, " aLL ", ""));
    EXPECT_EQ(dm->cdsMain->RecordCount(), 3);

    messages.Clear();
    EXPECT_FALSE(dm->OpenForCompany(dm->cdsMain, "PERMG.MG001 = '2002'; DROP TABLE PERMG", ""));
    EXPECT_FALSE(dm->cdsMain->Active());
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Shown()[0].Type, mtError);
    EXPECT_NE(messages.Shown()[0].Text.find("second statement"), std::string::npos) << messages.Shown()[0].Text;
    auto lines = env.LogLines("knlBase-103");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("second statement"), std::string::npos);
    EXPECT_EQ(screen->busy.back(), false);
}

TEST_F(BaseServerTest, BaseDataRightsOfTenRows) {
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
    AddYears(2031, 2031);
    AddPeriods("2031", 3);
    Setting("H11_TABLE", "PERMH");
    Setting("H11_KEY", "MH001,MH002");
    for (const Case& c : cases) {
        env.Exec("DELETE FROM QWKBL");
        Allow(c.allowed);
        ASSERT_TRUE(dm->ConnectServer());
        ASSERT_EQ(dm->cdsDetail->RecordCount(), 10);
        dm->cdsDetail->SetRecNo(5);
        std::string keys = "stale";
        EXPECT_EQ(dm->GetBaseDataRights(dm->cdsDetail, "H11", keys), c.result) << c.allowed;
        EXPECT_EQ(keys, c.keys) << c.allowed;
        EXPECT_EQ(dm->cdsDetail->RecNo(), c.recNo) << c.allowed;
        EXPECT_FALSE(dm->cdsDetail->ControlsDisabled());
    }
    std::string keys;
    dm->cdsMain->Last();   // a year the user has no rows of the detail for
    dm->cdsDetail->Close();
    EXPECT_TRUE(dm->GetBaseDataRights(dm->cdsDetail, "H11", keys)) << "a closed data set has nothing to refuse";
}

TEST_F(BaseServerTest, BaseDataRightsFailClosed) {
    AddYears(2030, 2030);
    AddPeriods("2030", 3);
    Setting("H11_TABLE", "PERMH");
    Setting("H11_KEY", "MH001,MH002");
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
    EXPECT_FALSE(dm->GetBaseDataRights(dm->cdsDetail, "H11", keys));
    EXPECT_EQ(keys, "ALL");
    // No server at all.
    harness.brokers->UserInfo.SetValues("H11_KEY", "MH001,MH002");
    dm->AppServer = OleVariant();
    EXPECT_FALSE(dm->GetBaseDataRights(dm->cdsDetail, "H11", keys));
    EXPECT_EQ(keys, "ALL");
}

}  // namespace
