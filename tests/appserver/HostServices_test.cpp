// What the host stand-in asks of the server: validator checks, system parameters, user settings and
// the SQL-carrying counter actions under their authorizer, all bound to the session's identity.
#include "appserver/HostServices.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/appserver/support/ServerTestSupport.h"

namespace {

class HostServicesTest : public ::testing::Test {
protected:
    TServerHarness harness{true};
    std::unique_ptr<TSocketConnection> client = harness.Client(TTransport::Socket);
    void SetUp() override { ConnectOk(*client); }

    OleVariant Counter(const std::string& name, const OleVariant& params) {
        return Call(*client, "GETCOUNTER", {name, params, OleVariant::ArrayOf({kTestCompany, kTestDatabase})});
    }
    bool Check(const std::string& table, const std::string& kind, const OleVariant& keys, OleVariant& result) {
        OleVariant db(kTestDatabase);
        return Call(*client, "CheckValue", {table, kind, OleVariant::ByRef(&db), keys, OleVariant::ByRef(&result)}).AsBoolean();
    }
};

TEST_F(HostServicesTest, SimpleSqlReadsTheListedColumns) {
    OleVariant rows = Counter("SimpleSql", OleVariant::ArrayOf({"SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001='PERI07'",
                                                                "MB002,MB011,MB012,MB013", kTestDatabase, "N"}));
    ASSERT_TRUE(rows.IsArray());
    EXPECT_EQ(rows[0][0].AsString(), "会计期间设置作业");
    EXPECT_EQ(rows[0][1].AsString(), "Accounting Period Setup");
    OleVariant none = Counter("SimpleSQL", OleVariant::ArrayOf({"SELECT MB002 FROM ADMMB WHERE MB001='NONE'", "MB002",
                                                                 kTestDatabase, "N"}));
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(HostServicesTest, SimpleSqlRefusesWhatTheModuleDoesNotDo) {
    const char* refused[] = {
        "SELECT MB002 FROM ADMMB; DELETE FROM PERMH",
        "DELETE FROM PERMH",
        "UPDATE PERMG SET MG003='x'",
        "INSERT INTO PERMG (MG001) VALUES ('1999')",
        "SELECT MR004 FROM QWKMR",
        "SELECT US005 FROM QWKUS",
        "SELECT name FROM sqlite_master",
        "SELECT load_extension('x')",
        "PRAGMA writable_schema=1",
        "ATTACH DATABASE '/tmp/x.db' AS x",
        "DROP TABLE PERMG",
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x FROM c",
    };
    std::string before = DumpPeriods(*harness.Server());
    for (const char* sql : refused)
        EXPECT_THROW(Counter("SimpleSQL", OleVariant::ArrayOf({sql, "MB002", kTestDatabase, "N"})), EOleError) << sql;
    EXPECT_EQ(DumpPeriods(*harness.Server()), before);
}

TEST_F(HostServicesTest, StatementsThatDoTooMuchWorkAreStoppedAndOthersGoOn) {
    // Nine copies of the seeded year's twelve periods: billions of rows to count.
    std::string join = "SELECT COUNT(*) AS N FROM PERMH";
    for (int i = 1; i < 9; ++i) join += ", PERMH P" + std::to_string(i);
    std::string refusal;
    try {
        Counter("SimpleSQL", OleVariant::ArrayOf({join, "N", kTestDatabase, "N"}));
    } catch (const EOleError& e) {
        refusal = e.Message();
    }
    EXPECT_NE(refusal.find("too much work"), std::string::npos) << refusal;
    std::string before = DumpPeriods(*harness.Server());
    std::string del = "DELETE FROM ATTACH WHERE (SELECT COUNT(*) FROM ATTACH A1, ATTACH A2) >= 0";
    // A delete whose own work is small passes the budget; the budget is per statement.
    EXPECT_NO_THROW(Counter("TransactionSQL", OleVariant::ArrayOf({OleVariant::ArrayOf({del}), ""})));
    EXPECT_EQ(DumpPeriods(*harness.Server()), before);
    OleVariant rows = Counter("SimpleSQL", OleVariant::ArrayOf({"SELECT COUNT(*) AS N FROM PERMH", "N", kTestDatabase, "N"}));
    EXPECT_EQ(rows[0][0].AsInteger(), 12);
}

TEST_F(HostServicesTest, TransactionSqlMayOnlyDeleteAttachments) {
    EXPECT_EQ(Counter("TransactionSQL", OleVariant::ArrayOf({OleVariant::ArrayOf({"DELETE FROM ATTACH WHERE ProgramID='PERI07' "
                                                                                   "AND CompanyID='C01' AND KeyValues='2024'"}),
                                                             ""}))
                  .AsString(),
              "");
    std::string before = DumpPeriods(*harness.Server());
    for (const char* sql : {"DELETE FROM PERMH", "UPDATE ATTACH SET Status='x'", "DELETE FROM ATTACH; DELETE FROM PERMH"})
        EXPECT_THROW(Counter("TransactionSQL", OleVariant::ArrayOf({OleVariant::ArrayOf({sql}), ""})), EOleError) << sql;
    EXPECT_EQ(DumpPeriods(*harness.Server()), before);
}

TEST_F(HostServicesTest, TransactionSqlCannotDeleteAnotherCompanysAttachments) {
    {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec("INSERT INTO ATTACH (DocID, ProgramID, CompanyID, KeyValues) VALUES ('1', 'PERI07', 'C01', '2024'), "
                 "('2', 'PERI07', 'C99', '2024')");
    }
    auto remaining = [&] {
        OleVariant rows = Counter("SimpleSQL", OleVariant::ArrayOf({"SELECT COUNT(*) AS N FROM ATTACH", "N", kTestDatabase, "N"}));
        return rows[0][0].AsInteger();
    };
    EXPECT_THROW(Counter("TransactionSQL", OleVariant::ArrayOf({OleVariant::ArrayOf({"DELETE FROM ATTACH"}), ""})), EOleError);
    EXPECT_EQ(remaining(), 2);
    Counter("TransactionSQL", OleVariant::ArrayOf({OleVariant::ArrayOf({"DELETE FROM ATTACH WHERE CompanyID='C01'"}), ""}));
    EXPECT_EQ(remaining(), 1);
    // The guard does not outlive the call.
    auto db = harness.Server()->OpenDatabase(kTestDatabase);
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    EXPECT_NO_THROW(db->Exec("DELETE FROM ATTACH"));
}

TEST_F(HostServicesTest, CountersActOnlyForTheSessionsCompanyAndUser) {
    EXPECT_THROW(Call(*client, "GETCOUNTER", {"SimpleSQL", OleVariant::ArrayOf({"SELECT MB002 FROM ADMMB", "MB002"}),
                                              OleVariant::ArrayOf({"C99", kTestDatabase})}),
                 EOleError);
    EXPECT_THROW(Counter("GetUserDefine", OleVariant::ArrayOf({kTestCompany, "U99", "PERI07", "InputSettings001"})), EOleError);
    EXPECT_THROW(Call(*client, "GetSysInfo", {"C99"}), EOleError);
    EXPECT_THROW(Counter("CallWebService", OleVariant::ArrayOf({"", "", "", "N"})), EOleError);
}

TEST_F(HostServicesTest, SystemParametersOfTheCompany) {
    OleVariant a = Call(*client, "GetSysInfo", {kTestCompany});
    ASSERT_EQ(a.DimCount(), 2);
    std::map<std::string, std::string> params;
    for (int i = 0; i <= a.HighBound(2); ++i) params[a.GetElement({0, i}).AsString()] = a.GetElement({1, i}).AsString();
    EXPECT_EQ(params["SYS016"], "1");
    EXPECT_EQ(params["SYS001"], "1");
    EXPECT_EQ(params["SYS002"], "/");
    EXPECT_EQ(params["QWK002"], "Test company");
}

TEST_F(HostServicesTest, UserSettingsByKeyAndWhole) {
    auto set = [&](const std::string& program, const std::string& path, const std::string& value) {
        return Counter("SetUserDefine", OleVariant::ArrayOf({kTestCompany, kTestUser, program, path, value})).AsString();
    };
    auto get = [&](const std::string& program, const std::string& section) {
        return Counter("GetUserDefine", OleVariant::ArrayOf({kTestCompany, kTestUser, program, section})).AsString();
    };
    EXPECT_EQ(get("PERI07", "InputSettings003"), "");
    EXPECT_EQ(set("PERI07", "InputSettings003/IsColorManage", "True"), "");
    EXPECT_EQ(get("PERI07", "InputSettings003"), "<InputSettings003><IsColorManage>True</IsColorManage></InputSettings003>");
    std::string whole = "<NumberFieldsSetting Enabled=\"True\">  <QuantityFieldAutoZero>False</QuantityFieldAutoZero></NumberFieldsSetting>";
    EXPECT_EQ(set("********************", ".", whole), "");
    EXPECT_EQ(get("********************", "NumberFieldsSetting"), whole);
    EXPECT_THROW(set("PERI07", ".", "<broken"), EOleError);
    EXPECT_THROW(set("PERI07", "../x/y", "1"), EOleError);
}

TEST_F(HostServicesTest, ValidatorChecksOfTheModule) {
    OleVariant result;
    int y = std::stoi(Call(*client, "WhatIs", {"TODAY"}).AsString().substr(0, 4));
    EXPECT_TRUE(Check("PERMG", "01", OleVariant::ArrayOf({std::to_string(y)}), result));
    EXPECT_FALSE(Check("PERMG", "01", OleVariant::ArrayOf({"1900"}), result));
    ASSERT_TRUE(Check("PERMH", "01", OleVariant::ArrayOf({std::to_string(y)}), result));
    EXPECT_EQ(result[0].AsString(), std::to_string(y) + "1231");
    EXPECT_FALSE(Check("PERMH", "01", OleVariant::ArrayOf({"1900"}), result));
    EXPECT_FALSE(Check("DOCUS", "01", OleVariant::ArrayOf({"none", kTestUser, "PERI07"}), result));
    EXPECT_THROW(Check("INVMB", "12", OleVariant::ArrayOf({"x"}), result), EOleError);
    OleVariant otherDb("OTHER");
    EXPECT_THROW(Call(*client, "CheckValue", {"PERMG", "01", OleVariant::ByRef(&otherDb), OleVariant::ArrayOf({"1"}),
                                              OleVariant::ByRef(&result)}),
                 EOleError);
}

TEST_F(HostServicesTest, NextNumberOfTheLastKeyField) {
    OleVariant seq;
    OleVariant ok = Call(*client, "QueryMaxSeq", {"PERMH", "MH001,MH002",
                                                  OleVariant::ArrayOf({Call(*client, "WhatIs", {"TODAY"}).AsString().substr(0, 4), ""}),
                                                  "20240101", "PERI07", kTestDatabase, OleVariant::ByRef(&seq)});
    ASSERT_TRUE(ok.AsBoolean());
    EXPECT_EQ(seq.AsString(), "13");
}

}  // namespace
