// Tests of the accounting-period data module against the in-process server: the persistent fields of
// the definition, generating 12 or 13 periods, the year, year-start and end-date checks with their
// coded messages, the cascade into the next period's start, the period dates kept by period number,
// and a new year saved with its periods in one apply. The validator is the server's own.
#include "periods/Peri07CD.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "core/LibStrs.h"
#include "tests/datamodules/support/DataModuleTestSupport.h"

namespace {

// The accounting-period screen as the module sees it.
class TPeriScreen : public TScreenStub, public IDataModuleScreen, public IPeri07Screen {
public:
    TPeriScreen() : TScreenStub(0) {}
    int ScreenEditState() const override { return state; }
    // With bodyPostsAllowed at 4 the first four checks of cdsBody1 pass while the count falls to
    // 0, and the fifth is refused. That refusal takes the count to -1, so it happens once and
    // later posts pass. Testing >= 0 first keeps an unlimited count from being decremented, and
    // checks of the head are not counted.
    bool ScreenCheckRequired(TDataSet* ds) override {
        if (ds && ds->Name() == "cdsBody1" && bodyPostsAllowed >= 0 && bodyPostsAllowed-- == 0) return false;
        return requiredOk;
    }
    // Three outcomes can be told apart: "enabled", "disabled", and the empty text when the module
    // made no call since the test last cleared it.
    void ScreenEnableYearEditors(bool enabled) override { yearEditors = enabled ? "enabled" : "disabled"; }
    void ScreenFocusBodyField(const std::string& field) override { focused.push_back(field); }

    // Modify sets 1 and Add sets 2 before the module is used.
    int state = 0;
    bool requiredOk = true;
    int bodyPostsAllowed = -1;   // body posts that pass before one is refused; -1: no limit
    std::string yearEditors;
    std::vector<std::string> focused;
};

// Dates by the calendar, independent of the module's routines: the periods a year should get.
std::string Ymd(std::chrono::year_month_day d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return buf;
}
// Takes exactly the YYYYMMDD layout. The result is not checked for being a real date, so callers
// pass valid ones.
std::chrono::year_month_day ParseYmd(const std::string& s) {
    using namespace std::chrono;
    return year{std::stoi(s.substr(0, 4))} / month{static_cast<unsigned>(std::stoi(s.substr(4, 2)))} /
           day{static_cast<unsigned>(std::stoi(s.substr(6, 2)))};
}
// Periods follow one another without a gap, each starting the day after the last one ended.
// Monthly from 20240131: the first ends 20240228 and the second starts 20240229, so from there on
// the periods start on the 29th and no longer on the 31st.
std::vector<std::pair<std::string, std::string>> ExpectedPeriods(const std::string& start, bool monthly) {
    using namespace std::chrono;
    std::vector<std::pair<std::string, std::string>> out;
    year_month_day s = ParseYmd(start);
    for (int i = 0; i < (monthly ? 12 : 13); ++i) {
        year_month_day e;
        if (monthly) {
            // Adding months keeps the day number, so the result may be no date at all: 20240131
            // gives February 31.
            year_month_day next = s + months{1};
            // Falls back to the month's last day, 20240229 in that example; converting the invalid
            // date to sys_days would spill over into March instead.
            if (!next.ok()) next = next.year() / next.month() / last;
            e = year_month_day{sys_days{next} - days{1}};
        } else {
            // 27 days on from the first day makes 28 days inclusive. Thirteen of them cover 364
            // days, so a year from 20240101 ends 20241229.
            e = year_month_day{sys_days{s} + days{27}};
        }
        out.emplace_back(Ymd(s), Ymd(e));
        // Goes by way of sys_days so that month and year ends roll over. After 99991231 this holds
        // a day in the year 10000, which is not written out because the loop ends there.
        s = year_month_day{sys_days{e} + days{1}};
    }
    return out;
}

class Peri07Test : public ::testing::Test {
protected:
    void SetUp() override {
        // One entry for each row applied, in the order of writing, so a test can check both how
        // many rows were written and which table came first.
        env.Server()->SetApplyHook([this](const std::string& table, TUpdateKind, int, int) { written.push_back(table); });
        dm = CreateDataModule<TdmPeri07>(screen.get());
        dm->Brokers = harness.brokers;
        // The host's validator is the server's; its keys stay recorded by the harness.
        harness.validator->Respond("CheckValue", [this](std::vector<OleVariant>& args) {
            // AppServer is looked up when the call arrives, not when the response is set, so the
            // response can be registered before Connect has run.
            return dm->AppServer.Invoke("CheckValue", args);
        });
        // Two arguments for the one message that has two.
        harness.workCenter->Respond("GetMessage", [](std::vector<OleVariant>& args) {
            // The answer is built from the message's kind and code, as in E/100087:%s, with the
            // placeholders left for the caller to fill. The tests can therefore compare codes and
            // field labels without the real message texts.
            std::string code = args.at(1).Deref().AsString();
            return OleVariant(args.at(0).Deref().AsString() + "/" + code + (code == "100083" ? ":%s|%s" : ":%s"));
        });
    }
    // The hook holds this and writes into the list of written tables, which is destroyed before
    // env, so it is taken out while both still exist.
    void TearDown() override { env.Server()->SetApplyHook({}); }

    // An ASSERT in a helper leaves only the helper, so a failed connection is recorded while the
    // calling test runs on. "1" selects twelve monthly periods.
    void Connect(const std::string& sys016 = "1") {
        ASSERT_TRUE(dm->ConnectServer());
        ASSERT_TRUE(dm->cdsBody1->Active());
        dm->RefreshServerDate();
        harness.brokers->SetSysParam("SYS016", sys016);
    }
    // A stored year with the periods it should have, as rows of the database.
    void StoreYear(const std::string& year, const std::string& start, bool monthly) {
        // Written straight to the database, so none of the module's checks run and a test can
        // start from any state. The rows are there for the module once it opens its data sets
        // afterwards.
        env.Exec("INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('" + year + "', '" +
                 start + "', '', 'C01', 'U01', 'G1', 1)");
        int i = 0;
        for (const auto& [s, e] : ExpectedPeriods(start, monthly))
            env.Exec("INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('" + year +
                     "', '" + FormatIntZero(2, ++i) + "', '" + s + "', '" + e + "', 'C01', 'U01', 'G1', 1)");
    }
    // The screen's Modify on the head standing on `year`.
    void Modify(const std::string& year) {
        // The head has to stand on the year before LoadPeriodDates runs, since the dates loaded
        // are those of the current year's periods. The head is not put into edit here; a test that
        // needs that does it itself.
        ASSERT_TRUE(dm->cdsMain->Locate("MG001", OleVariant(year)));
        screen->state = 1;
        dm->LoadPeriodDates();
    }
    // The screen's Add: a new head with its year and start date typed.
    void Add(const std::string& year, const std::string& start) {
        // The state is set before Append so that the module sees an add from the first event. The
        // year goes in before the start date because the check of the start date looks up the year
        // before it.
        screen->state = 2;
        dm->cdsMain->Append();
        dm->cdsMain->FieldByName("MG001")->SetAsString(year);
        dm->cdsMain->FieldByName("MG002")->SetAsString(start);
    }
    // Sets a period's end date and posts the row; "" when accepted, else the message shown.
    std::string SetEnd(const std::string& period, const std::string& end) {
        // Earlier messages are dropped so that the text returned belongs to this attempt.
        messages.Clear();
        if (!dm->cdsBody1->Locate("MH002", OleVariant(period))) return "no period " + period;
        dm->cdsBody1->Edit();
        // Only the assignment is guarded: the end-date checks refuse there with EAbort. A refusal
        // at Post passes through to the test.
        try {
            dm->cdsBody1->FieldByName("MH004")->SetAsString(end);
        } catch (const EAbort&) {
            // Takes the row out of edit, so the next SetEnd or Row starts from a browsing body
            // with the old date back. "silent" marks a refusal that showed no message.
            dm->cdsBody1->Cancel();
            return messages.Shown().empty() ? "silent" : messages.Shown().back().Text;
        }
        dm->cdsBody1->Post();
        return "";
    }
    // Moves the body to the period it reads, so a check that depends on the current row belongs
    // before this call.
    std::string Row(const std::string& period) {
        if (!dm->cdsBody1->Locate("MH002", OleVariant(period))) return "none";
        return dm->cdsBody1->FieldByName("MH003")->AsString() + "-" + dm->cdsBody1->FieldByName("MH004")->AsString();
    }
    // Follows the body's current sort order and leaves it past its last row.
    std::vector<std::pair<std::string, std::string>> Rows() {
        std::vector<std::pair<std::string, std::string>> out;
        for (dm->cdsBody1->First(); !dm->cdsBody1->Eof(); dm->cdsBody1->Next())
            out.emplace_back(dm->cdsBody1->FieldByName("MH003")->AsString(), dm->cdsBody1->FieldByName("MH004")->AsString());
        return out;
    }
    // Posts a pending head first, then opens it again so that SyncBodyKeys runs with the head in
    // edit, and posts once more so that the apply finds no open edit on the head.
    bool Save() {
        if (dm->cdsMain->State() != dsBrowse) dm->cdsMain->Post();
        dm->cdsMain->Edit();
        dm->SyncBodyKeys();
        dm->cdsMain->Post();
        return dm->ApplyDataSet(dm->cdsMain);
    }

    // Members are destroyed in reverse order, so the server environment, declared first, outlasts
    // the screen with its module, the harness and the message scope.
    TServerEnvironment env;
    TScriptedMessages messages;
    // Declared after the messages it refers to, and so gone before them.
    TMessageServiceScope scope{messages};
    TBrokerHarness harness;
    std::unique_ptr<TPeriScreen> screen = std::make_unique<TPeriScreen>();
    TdmPeri07* dm = nullptr;   // owned by the screen
    std::vector<std::string> written;
};

TEST_F(Peri07Test, PersistentFieldsOfTheDefinition) {
    Connect();
    struct Case {
        const char* field;
        int size;
        const char* label;
        bool visible, readOnly;
        int width;
    };
    // A null label means the label is not compared for that field.
    const Case head[] = {{"MG001", 4, "年度", true, false, 4},  {"MG002", 8, "年度起始日期", true, false, 8},
                         {"MG003", 255, "备注", true, false, 20}, {"CREATE_DATE", 17, nullptr, false, false, 23},
                         {"UDF01", 255, nullptr, false, false, 20}, {"UDF07", 255, nullptr, false, false, 255}};
    const Case body[] = {{"MH002", 2, "会计期间", true, true, 2},  {"MH003", 8, "起始日期", true, true, 15},
                         {"MH004", 8, "截止日期", true, false, 15}, {"MH001", 4, "年度", false, true, 4}};
    // The same property checks run over head and body, each paired with its own table of cases.
    for (auto [ds, cases] : {std::pair{dm->cdsMain, std::vector<Case>(std::begin(head), std::end(head))},
                             std::pair{dm->cdsBody1, std::vector<Case>(std::begin(body), std::end(body))}})
        for (const Case& c : cases) {
            TField* f = ds->FieldByName(c.field);
            EXPECT_EQ(f->Size(), c.size) << c.field;
            if (c.label) {
                EXPECT_EQ(f->DisplayLabel(), c.label) << c.field;
            }
            EXPECT_EQ(f->Visible(), c.visible) << c.field;
            EXPECT_EQ(f->ReadOnly(), c.readOnly) << c.field;
            EXPECT_EQ(f->DisplayWidth(), c.width) << c.field;
        }
    // In the definition's order (the framework adds its multi-select column to the head).
    auto names = [](TDataSet* ds) {
        std::string out;
        for (TField* f : ds->Fields())
            if (f->FieldName() != "MultiSelected") out += (out.empty() ? "" : " ") + f->FieldName();
        return out;
    };
    // The order is not numeric: UDF51 to UDF56 stand between UDF06 and UDF07, and UDF57 to UDF62
    // come last. Comparing the joined names pins this order as well as the set of fields.
    const std::string udf = "UDF01 UDF02 UDF03 UDF04 UDF05 UDF06 UDF51 UDF52 UDF53 UDF54 UDF55 UDF56 UDF07 UDF08 UDF09 "
                            "UDF10 UDF11 UDF12 UDF57 UDF58 UDF59 UDF60 UDF61 UDF62";
    const std::string audit = "COMPANY CREATOR USR_GROUP CREATE_DATE MODIFIER MODI_DATE FLAG";
    EXPECT_EQ(names(dm->cdsMain), "MG001 MG002 MG003 " + audit + " qryBody " + udf);
    EXPECT_EQ(names(dm->cdsBody1), "MH002 MH003 MH004 " + audit + " MH001 " + udf);
    EXPECT_FALSE(dm->cdsMain->FieldByName("qryBody")->Visible());
    EXPECT_FALSE(dynamic_cast<TDataSetField*>(dm->cdsMain->FieldByName("qryBody"))->IncludeObjectField());
    EXPECT_EQ(dm->cdsMain->FieldByName("FLAG")->DataType(), TFieldType::ftFloat);
    EXPECT_EQ(dm->cdsBody1->FieldByName("UDF62")->DataType(), TFieldType::ftFloat);
    // The body is nested in the head's qryBody field, so its rows are those of the current head
    // and are saved together with it.
    EXPECT_EQ(dm->cdsBody1->DataSetField(), dm->cdsMain->FieldByName("qryBody"));
    EXPECT_EQ(dm->cdsBody1->IndexFieldNames(), "MH002");
    std::string type, params;
    ASSERT_TRUE(dm->cdsBody1->GetControlType("MH004", type, params));
    EXPECT_EQ(type + ";" + params, "CustomEdit;cboMH004G");
    EXPECT_EQ(dm->MIDAS.ServerName, "DezID01I.Class1");
    // The grid may not change a period's number or year.
    StoreYear("2024", "20240101", true);
    ASSERT_TRUE(dm->OpenDataSets());
    Modify("2024");
    // The row is put into edit first, so the exceptions below come from the fields being read-only
    // and not from a browsing data set. They are EDatabaseError, unlike the EAbort of the module's
    // own checks.
    dm->cdsBody1->Edit();
    EXPECT_THROW(dm->cdsBody1->FieldByName("MH002")->SetAsString("07"), EDatabaseError);
    EXPECT_THROW(dm->cdsBody1->FieldByName("MH001")->SetAsString("2025"), EDatabaseError);
    dm->cdsBody1->Cancel();
}

TEST_F(Peri07Test, GeneratesTwelveOrThirteenPeriods) {
    // The monthly starts cover an ordinary day, a day many months lack, a leap day and a start
    // late in the year. "2", "3" and an empty setting all give thirteen periods of 28 days.
    struct Case {
        const char* sys016;
        const char* start;
        bool monthly;
    } cases[] = {{"1", "20240101", true},  {"1", "20240131", true}, {"1", "20240229", true}, {"1", "20241225", true},
                 {"2", "20240101", false}, {"3", "20240101", false}, {"", "20241225", false}};
    Connect();
    int year = 2040;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sys016) + " " + c.start);
        harness.brokers->SetSysParam("SYS016", c.sys016);
        // Cleared so that "disabled" below can only come from this case's generation.
        screen->yearEditors.clear();
        Add(std::to_string(year++), c.start);
        dm->GeneratePeriods();
        EXPECT_FALSE(dm->Generating);
        // Has to come before Rows(), which moves the body to its end.
        EXPECT_EQ(dm->cdsBody1->RecNo(), 1) << "the body stands on its first row";
        auto rows = Rows();
        EXPECT_EQ(rows, ExpectedPeriods(c.start, c.monthly));
        EXPECT_EQ(screen->yearEditors, "disabled");
        // The dates are indexed from 1, two per period: period k has its start at 2k-1 and its end
        // at 2k. Period 5 is at 9 and 10, period 13 at 25 and 26.
        for (size_t k = 1; k <= rows.size(); ++k) {
            EXPECT_EQ(dm->PeriodDates[2 * k - 1], rows[k - 1].first);
            EXPECT_EQ(dm->PeriodDates[2 * k], rows[k - 1].second);
        }
        // Entering the body again generates nothing.
        dm->GeneratePeriods();
        EXPECT_EQ(dm->cdsBody1->RecordCount(), static_cast<int>(rows.size()));
        dm->cdsMain->Cancel();
    }
    // The dates the calendar rule gives, spelled out.
    harness.brokers->SetSysParam("SYS016", "1");
    Add("2050", "20240131");
    dm->GeneratePeriods();
    // February has no 31st, so the next period starts on the 29th and this one ends the day
    // before.
    EXPECT_EQ(Row("01"), "20240131-20240228");
    EXPECT_EQ(Row("02"), "20240229-20240328");
    dm->cdsMain->Cancel();
    Add("2051", "20240101");
    dm->GeneratePeriods();
    EXPECT_EQ(Row("02"), "20240201-20240229");
    EXPECT_EQ(Row("12"), "20241201-20241231");
    dm->cdsMain->Cancel();
    harness.brokers->SetSysParam("SYS016", "2");
    Add("2052", "20240101");
    dm->GeneratePeriods();
    EXPECT_EQ(Row("13"), "20241202-20241229");
    EXPECT_EQ(Row("12"), "20241104-20241201");
    dm->cdsMain->Cancel();
    harness.brokers->SetSysParam("SYS016", "1");
    Add("2053", "20241225");
    dm->GeneratePeriods();
    EXPECT_EQ(Row("01"), "20241225-20250124");
    EXPECT_EQ(Row("12"), "20251125-20251224");
    dm->cdsMain->Cancel();
}

TEST_F(Peri07Test, GenerationFlagResetWhenARowIsRefused) {
    Connect();
    Add("2024", "20240101");
    // Refused on the very first row, so this shows the clean-up after an exception without any row
    // posted before it.
    screen->requiredOk = false;   // the first row's post is refused
    EXPECT_THROW(dm->GeneratePeriods(), EAbort);
    EXPECT_FALSE(dm->Generating);
    EXPECT_EQ(dm->cdsBody1->State(), dsBrowse);
    // With the flag down the end-date check runs again.
    screen->requiredOk = true;
    dm->GeneratePeriods();
    EXPECT_EQ(dm->cdsBody1->RecordCount(), 12);
    // Period 03 starts 20240301, and an end equal to its start is not accepted. Were the flag
    // still up, this date would go through.
    EXPECT_NE(SetEnd("03", "20240301"), "") << "refused as its own start";
}

// Ordinary, leap and the calendar's last years: a year whose periods all fit before 99991231 gets them
// all (99991201-99991231 is a period); any other is refused with one message and gets none.
TEST_F(Peri07Test, GenerationKeepsToTheCalendarOrGeneratesNothing) {
    // 9999 has 365 days. Thirteen periods take 364, so a start on January 2 ends exactly on
    // 99991231 and one on January 3 runs a day over. Twelve months fit only from January 1.
    // 99981231 fits too, because February moves the starts to the 28th and the last period ends
    // 99991227.
    struct Case {
        const char* sys016;
        const char* start;
        bool generated;
    } cases[] = {{"1", "20230101", true},  {"2", "20230102", true},  {"1", "20240229", true},  {"2", "20240229", true},
                 {"1", "99981231", true},  {"1", "99990101", true},  {"2", "99990101", true},  {"2", "99990102", true},
                 {"1", "99990102", false}, {"1", "99990201", false}, {"1", "99991201", false}, {"1", "99991231", false},
                 {"2", "99990103", false}, {"2", "99991201", false}};
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sys016) + " " + c.start);
        harness.brokers->SetSysParam("SYS016", c.sys016);
        screen->yearEditors.clear();
        Add("9999", c.start);
        // Cleared after Add, so only what the generation itself shows is counted.
        messages.Clear();
        if (c.generated) {
            dm->GeneratePeriods();
            EXPECT_EQ(Rows(), ExpectedPeriods(c.start, std::string(c.sys016) == "1"));
            EXPECT_TRUE(messages.Shown().empty());
        } else {
            EXPECT_THROW(dm->GeneratePeriods(), EAbort);
            EXPECT_TRUE(dm->cdsBody1->IsEmpty()) << dm->cdsBody1->RecordCount() << " kept";
            EXPECT_EQ(dm->cdsBody1->State(), dsBrowse);
            EXPECT_EQ(screen->yearEditors, "") << "the start date stays open to be mended";
            ASSERT_EQ(messages.Shown().size(), 1u);
            // A match at position 0 is a prefix test; the wording after the code is left open
            // apart from the calendar's last date.
            EXPECT_EQ(messages.Shown()[0].Text.rfind("E/000032:", 0), 0u) << messages.Shown()[0].Text;
            EXPECT_NE(messages.Shown()[0].Text.find("9999/12/31"), std::string::npos) << messages.Shown()[0].Text;
        }
        EXPECT_FALSE(dm->Generating);
        dm->cdsMain->Cancel();
    }
    // The year 9999 spelled out.
    harness.brokers->SetSysParam("SYS016", "1");
    Add("9999", "99990101");
    dm->GeneratePeriods();
    EXPECT_EQ(Row("12"), "99991201-99991231");
    dm->cdsMain->Cancel();
}

// A row refused halfway takes the rows before it along: the year has all its periods or none.
TEST_F(Peri07Test, ARefusedRowLeavesNoPeriodsBehind) {
    Connect();
    Add("2024", "20240101");
    // Four rows are posted and the fifth is refused, so there are rows that the module has to take
    // back.
    screen->bodyPostsAllowed = 4;
    EXPECT_THROW(dm->GeneratePeriods(), EAbort);
    EXPECT_TRUE(dm->cdsBody1->IsEmpty()) << dm->cdsBody1->RecordCount() << " kept";
    EXPECT_FALSE(dm->Generating);
    screen->bodyPostsAllowed = -1;
    // The same head can be generated again after the refusal. The save then shows that no row of
    // the first attempt reaches the database.
    dm->GeneratePeriods();
    EXPECT_EQ(Rows(), ExpectedPeriods("20240101", true));
    ASSERT_TRUE(Save());
    EXPECT_EQ(env.Query("SELECT COUNT(*) FROM PERMH WHERE MH001 = '2024'"), "12");
}

// The last period ends before the same day a year after the year start, a date even where that day is
// past the calendar (the year 10000).
TEST_F(Peri07Test, TheOneYearLimitIsComparedAsADate) {
    // For 9999 the limit is the first day of the year 10000. Compared as text, "100000101" sorts
    // before "99991231" and would refuse every end in that year. For 9998 the limit is 99990101,
    // which is itself refused, while the day before it passes.
    struct Case {
        const char* sys016;
        const char* year;
        const char* period;
        const char* end;
        const char* message;   // "" accepted
    } cases[] = {{"1", "9999", "12", "99991230", ""},           {"1", "9999", "12", "99991231", ""},
                 {"3", "9999", "05", "99991231", ""},           {"1", "9998", "12", "99981231", ""},
                 {"1", "9998", "12", "99990101", "E/100093: "}, {"3", "9998", "05", "99990101", "E/100093: "}};
    StoreYear("9998", "99980101", true);
    StoreYear("9999", "99990101", true);
    Connect();
    ASSERT_TRUE(dm->OpenDataSets());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sys016) + " " + c.year + " " + c.period + " " + c.end);
        harness.brokers->SetSysParam("SYS016", c.sys016);
        Modify(c.year);
        EXPECT_EQ(SetEnd(c.period, c.end), c.message);
        // Drops the edit that the accepted end date opened, so the next case starts from the
        // stored periods.
        dm->cdsMain->Cancel();
    }
}

TEST_F(Peri07Test, GenerationUnderAModifiedYearWithoutPeriods) {
    env.Exec("INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('2024', '20240101', '', "
             "'C01', 'U01', 'G1', 1)");
    Connect();
    Modify("2024");
    // Modify leaves the head browsing, so it is opened here before rows are generated under it.
    dm->cdsMain->Edit();
    dm->GeneratePeriods();
    ASSERT_EQ(dm->cdsBody1->RecordCount(), 12);
    // The new rows take their year from the stored head, although no year was typed in this
    // session.
    EXPECT_EQ(dm->cdsBody1->FieldByName("MH001")->AsString(), "2024");
    ASSERT_TRUE(Save());
    EXPECT_EQ(env.Query("SELECT COUNT(*) FROM PERMH WHERE MH001 = '2024'"), "12");
}

TEST_F(Peri07Test, NewYearSavedWithItsPeriodsInOneApply) {
    Connect();
    Add("2024", "20240101");
    dm->GeneratePeriods();
    // Leaves only the writes of the save itself: one head row and twelve period rows, 13 in all.
    written.clear();
    ASSERT_TRUE(Save());
    ASSERT_EQ(written.size(), 13u);
    // The head is written before its periods, in the same apply.
    EXPECT_EQ(written.front(), "PERMG");
    EXPECT_EQ(env.Query("SELECT MG001, MG002 FROM PERMG"), "2024|20240101");
    EXPECT_EQ(env.Query("SELECT MH001, MH002, MH003, MH004 FROM PERMH WHERE MH002 IN ('01', '12') ORDER BY MH002"),
              "2024|01|20240101|20240131\n2024|12|20241201|20241231");
    // Read back through the provider.
    ASSERT_TRUE(dm->OpenDataSets());
    ASSERT_TRUE(dm->cdsMain->Locate("MG001", OleVariant("2024")));
    EXPECT_EQ(Rows(), ExpectedPeriods("20240101", true));
}

TEST_F(Peri07Test, YearAndYearStartChecks) {
    StoreYear("2023", "20230101", true);   // its last period ends 20231231
    Connect();
    ASSERT_TRUE(dm->OpenDataSets());
    // 2023 ends on 20231231, so 2024 may start on the day after it but not on that day or earlier.
    // 2031 has no stored year before it, so even 20000101 passes. An empty start date is accepted,
    // while 20240230 is refused as no date.
    struct Case {
        const char* year;
        const char* field;
        const char* value;
        const char* message;   // "" accepted
    } cases[] = {{"2023", "MG001", "2023", "E/000002:年度 "}, {"2024", "MG002", "20231231", "E/100081: "},
                 {"2024", "MG002", "20231230", "E/100081: "}, {"2024", "MG002", "20240101", ""},
                 {"2024", "MG002", "20240230", "E/000005: "}, {"2031", "MG002", "20000101", ""},
                 {"2024", "MG002", "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value);
        screen->state = 2;
        dm->cdsMain->Append();
        // The start-date check depends on the year, so the year is set before the messages are
        // cleared. In the other case setting the year is itself the step under test.
        if (std::string(c.field) == "MG002") dm->cdsMain->FieldByName("MG001")->SetAsString(c.year);
        messages.Clear();
        TField* f = dm->cdsMain->FieldByName(c.field);
        if (*c.message) {
            EXPECT_THROW(f->SetAsString(c.value), EAbort);
            ASSERT_EQ(messages.Shown().size(), 1u);
            EXPECT_EQ(messages.Shown()[0].Text, c.message);
            EXPECT_NE(f->AsString(), c.value) << "the old value stays";
        } else {
            f->SetAsString(c.value);
            EXPECT_TRUE(messages.Shown().empty());
            EXPECT_EQ(f->AsString(), c.value);
        }
        dm->cdsMain->Cancel();
    }
}

TEST_F(Peri07Test, ValidatorGetsTheStoredYearInEveryDateKind) {
    StoreYear("2023", "20230101", true);
    Connect();
    // Kinds 4 and 5 type and show the year as 113, which is 2024 less 1911; the others use 2024 as
    // it stands.
    for (int kind = 1; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        dm->DateFormatKind = kind;
        screen->state = 2;
        dm->cdsMain->Append();
        TField* year = dm->cdsMain->FieldByName("MG001");
        // SetText takes the text as the user types it and converts it to the stored form, whereas
        // SetAsString elsewhere sets the stored value directly.
        year->SetText(kind >= 4 ? "113" : "2024");
        ASSERT_EQ(year->AsString(), "2024");
        EXPECT_EQ(year->DisplayText(), kind >= 4 ? "113" : "2024");
        {
            auto calls = harness.validator->CallsTo("CheckValue");
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back().args[0].Deref().AsString(), "PERMG");
            EXPECT_EQ(calls.back().args[1].Deref().AsString(), "01");
            EXPECT_EQ(calls.back().args[2].Deref().AsString(), kDatabase);
            OleVariant keys = harness.LastKeys();
            // The bounds are inclusive, so a difference of 1 means two keys.
            ASSERT_EQ(keys.HighBound(1) - keys.LowBound(1), 1) << "the year and an empty text";
            EXPECT_EQ(VarToStr(keys[0]), "2024") << "the year's own check";
            EXPECT_EQ(VarToStr(keys[1]), "");
        }
        dm->cdsMain->FieldByName("MG002")->SetAsString("20240101");
        auto calls = harness.validator->CallsTo("CheckValue");
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().args[0].Deref().AsString(), "PERMH");
        EXPECT_EQ(calls.back().args[1].Deref().AsString(), "01");
        EXPECT_EQ(VarToStr(harness.LastKeys()[0]), "2023") << "the previous year";
        // The previous year's answer is compared under every kind.
        messages.Clear();
        // 20231231 is the last day of the stored 2023 and so is refused. A year passed on in its
        // displayed form would find no previous year, and the date would be accepted.
        EXPECT_THROW(dm->cdsMain->FieldByName("MG002")->SetAsString("20231231"), EAbort);
        ASSERT_EQ(messages.Shown().size(), 1u);
        EXPECT_EQ(messages.Shown()[0].Text, "E/100081: ");
        dm->cdsMain->Cancel();
    }
}

TEST_F(Peri07Test, EndDateChecks) {
    struct Case {
        // "1" checks an end date against its own start, the end of the next period and the
        // one-year limit. Under "3" period 05 may end on 20240630, the same day as period 06, but
        // not on 20250101, a full year after the start.
        const char* sys016;
        const char* period;
        const char* end;
        const char* message;   // "" accepted
    } cases[] = {
        {"1", "05", "20240530", ""},
        {"1", "05", "20240630", "E/100087: "},   // the next period's end
        {"1", "05", "20240501", "E/100083:截止日期|起始日期 "},
        {"1", "05", "20240431", "E/000005: "},
        {"1", "12", "20241231", ""},
        {"1", "12", "20250101", "E/100093: "},
        {"3", "05", "20240630", ""},              // only the one-year limit
        {"3", "05", "20250101", "E/100093: "},
    };
    StoreYear("2024", "20240101", true);
    Connect();
    ASSERT_TRUE(dm->OpenDataSets());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sys016) + " " + c.period + " " + c.end);
        harness.brokers->SetSysParam("SYS016", c.sys016);
        Modify("2024");
        // Read before the attempt, so a refused date can be shown to leave both the start and the
        // end of the row as they were.
        std::string before = Row(c.period);
        EXPECT_EQ(SetEnd(c.period, c.end), c.message);
        if (*c.message) {
            EXPECT_EQ(Row(c.period), before);
        }
        dm->cdsMain->Cancel();
    }
}

TEST_F(Peri07Test, ChangedEndMovesTheNextStartOnly) {
    StoreYear("2024", "20240101", true);
    Connect();
    ASSERT_TRUE(dm->OpenDataSets());
    Modify("2024");
    // Loading the dates also notes the row the body stands on: its number and its end date, the
    // value a later change is measured against.
    EXPECT_EQ(dm->EditedPeriod, "01");
    EXPECT_EQ(dm->OldEndDate, "20240131");
    ASSERT_EQ(SetEnd("05", "20240530"), "");
    EXPECT_EQ(Row("05"), "20240501-20240530");
    // Only the start moves, to the day after 20240530. Period 06 keeps its end, so period 07 has
    // no reason to change.
    EXPECT_EQ(Row("06"), "20240531-20240630");
    EXPECT_EQ(Row("07"), "20240701-20240731");
    // Slot 10 is the end of period 05 and slot 11 the start of period 06, so the stored dates
    // follow both the edit and the cascade.
    EXPECT_EQ(dm->PeriodDates[10], "20240530");
    EXPECT_EQ(dm->PeriodDates[11], "20240531");
    EXPECT_EQ(dm->NextPeriod, "06");
    // Changing a period puts the head into edit as well, which is why cancelling the head undoes
    // it.
    EXPECT_EQ(dm->cdsMain->State(), dsEdit);
    // The focus goes back to the edited period's end date.
    ASSERT_FALSE(screen->focused.empty());
    EXPECT_EQ(screen->focused.back(), "MH004");
    dm->cdsBody1->Locate("MH002", OleVariant("05"));
    // The last monthly period has no next one.
    ASSERT_EQ(SetEnd("12", "20241230"), "");
    EXPECT_EQ(Row("11"), "20241101-20241130");
    ASSERT_TRUE(Save());
    // The moved start is saved too, not just the end date that was typed.
    EXPECT_EQ(env.Query("SELECT MH003 FROM PERMH WHERE MH002 = '06'"), "20240531");
}

TEST_F(Peri07Test, ThirteenPeriodsCascadeIntoTheLastOnlyUnderKindTwo) {
    StoreYear("2024", "20240101", false);   // period 12 20241104-20241201, 13 20241202-20241229
    Connect("2");
    ASSERT_TRUE(dm->OpenDataSets());
    Modify("2024");
    // One day shorter than the stored end, so period 13 starts a day earlier and keeps its own
    // end.
    ASSERT_EQ(SetEnd("12", "20241130"), "");
    EXPECT_EQ(Row("13"), "20241201-20241229");
    EXPECT_EQ(SetEnd("13", "20250101"), "E/100093: ");
    // The last period may be stretched beyond its 28 days, up to the day before the next year
    // start.
    EXPECT_EQ(SetEnd("13", "20241231"), "");
    dm->cdsMain->Cancel();
    // Any other kind moves nothing.
    harness.brokers->SetSysParam("SYS016", "3");
    Modify("2024");
    ASSERT_EQ(SetEnd("05", "20240518"), "");
    // Period 05 ended 20240519 and now ends a day earlier, yet period 06 still starts 20240520.
    EXPECT_EQ(Row("06"), "20240520-20240616");
    dm->cdsMain->Cancel();
}

TEST_F(Peri07Test, PeriodDatesFollowThePeriodNumberNotTheRowPosition) {
    StoreYear("2024", "20240101", true);
    Connect();
    ASSERT_TRUE(dm->OpenDataSets());
    // A title click (while browsing) sorts the body by end date, latest first: period 05 is the eighth row.
    ASSERT_TRUE(dm->cdsMain->Locate("MG001", OleVariant("2024")));
    dm->SortBodyByField("MH004");
    // The first call sorts ascending and the second turns the order round.
    dm->SortBodyByField("MH004");
    Modify("2024");
    dm->cdsBody1->First();
    // Makes sure the sort still holds after Modify; in period order the checks below would prove
    // nothing.
    ASSERT_EQ(dm->cdsBody1->FieldByName("MH002")->AsString(), "12");
    EXPECT_EQ(SetEnd("05", "20240701"), "E/100087: ") << "checked against period 06, not period 09";
    ASSERT_EQ(SetEnd("05", "20240529"), "");
    EXPECT_EQ(dm->PeriodDates[10], "20240529");
    // Period 05 is the eighth row here, so dates stored by row position would have landed in slot
    // 16.
    EXPECT_EQ(dm->PeriodDates[16], "20240831") << "period 08 untouched";
    EXPECT_EQ(Row("06"), "20240530-20240630");
    EXPECT_EQ(dm->PeriodDates[11], "20240530");
}

TEST_F(Peri07Test, PeriodDatesHoldOnlyWhatWasStored) {
    StoreYear("2024", "20240101", true);
    StoreYear("2025", "20250101", false);
    Connect();
    ASSERT_TRUE(dm->OpenDataSets());
    // Cleared on every load and generation: a 12-period year leaves nothing of a 13-period one.
    Modify("2025");
    // 2025 has 365 days and thirteen periods cover 364 of them, so the last ends on December 30.
    EXPECT_EQ(dm->PeriodDates[26], "20251230");
    dm->cdsMain->Cancel();
    Modify("2024");
    EXPECT_EQ(dm->PeriodDates[25], "");
    EXPECT_EQ(dm->PeriodDates[26], "");
    // Planted by hand, because twelve periods fill only slots 1 to 24 and a value left in 26 shows
    // whether generation clears the rest.
    dm->PeriodDates[26] = "stale";
    Add("2026", "20260101");
    dm->GeneratePeriods();
    EXPECT_EQ(dm->PeriodDates[26], "");
    dm->cdsMain->Cancel();

    Modify("2024");
    // A cancelled edit stores nothing ...
    dm->cdsBody1->Locate("MH002", OleVariant("05"));
    dm->cdsBody1->Edit();
    dm->cdsBody1->FieldByName("MH004")->SetAsString("20240510");
    dm->cdsBody1->Cancel();
    // The date had passed its check and stood in the field, but the stored dates change only with
    // the post.
    EXPECT_EQ(dm->PeriodDates[10], "20240531");
    // ... nor does a refused post.
    dm->cdsBody1->Edit();
    dm->cdsBody1->FieldByName("MH004")->SetAsString("20240510");
    // Set after the date has been accepted, so the refusal comes from the post and not from the
    // field's check.
    screen->requiredOk = false;
    EXPECT_THROW(dm->cdsBody1->Post(), EAbort);
    dm->cdsBody1->Cancel();
    screen->requiredOk = true;
    EXPECT_EQ(dm->PeriodDates[10], "20240531");
    // Period 04 is still checked against the stored end of period 05.
    EXPECT_EQ(SetEnd("04", "20240520"), "");
    // 20240520 was accepted for period 04 because period 05 is still known to end on 20240531. Had
    // the abandoned 20240510 been kept, that end would have lain beyond it and been refused.
    EXPECT_EQ(Row("05"), "20240521-20240531");
    // A later post of a row whose end did not change moves nothing.
    dm->cdsBody1->Locate("MH002", OleVariant("05"));
    dm->cdsBody1->Edit();
    dm->cdsBody1->FieldByName("UDF01")->SetAsString("note");
    dm->cdsBody1->Post();
    EXPECT_EQ(Row("06"), "20240601-20240630");
}

}  // namespace
