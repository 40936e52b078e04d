// The work centre's automation object against an in-process application server with a seeded database,
// and scripted pickers: what each member answers and what reaches the server.
#include "host/WorkCenterManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Rtl.h"
#include "tests/appserver/support/ServerTestSupport.h"
#include "tests/host/support/ScriptedPickers.h"

namespace {

// Calls the work centre by member name through OleVariant, as an automation client would, and
// checks the answers together with what reached the server, the log and the pickers. The fixture
// starts the server harness, fills a configuration and wraps one TWorkCenterManager in wc; the
// services Com_Validator, Com_Counter and Com_PickWin are then fetched from it by name. Server
// calls go to the harness's database, and picker calls are answered from the script in pickers.
// Ref passes a variable by reference so that the callee can write its answer there, so the
// variable must outlive the call.
OleVariant Ref(OleVariant& v) { return OleVariant::ByRef(&v); }

class WorkCenterTest : public ::testing::Test {
protected:
    WorkCenterTest() : harness(true) {}
    void SetUp() override {
        config.user = kTestUser;
        config.company = kTestCompany;
        config.database = kTestDatabase;
        config.program = "PERI07";
        config.phrases = {"年度", "期间"};
        // The manager has two owners, this pointer and the variant wc. A test that wants it
        // destroyed has to release both.
        manager = std::make_shared<TWorkCenterManager>(config, pickers);
        wc = OleVariant(IDispatchPtr(manager));
        int y, m, d;
        // Expected values use the current year, because the lookups below expect the database to
        // hold that year's periods.
        DecodeDate(Date(), y, m, d);
        year = IntToStr(y);
    }
    OleVariant Service(const char* name) { return wc.Get(name); }

    TServerHarness harness;
    TWorkCenterConfig config;
    std::shared_ptr<TScriptedPickers> pickers = std::make_shared<TScriptedPickers>();
    std::shared_ptr<TWorkCenterManager> manager;
    OleVariant wc;
    std::string year;
};

TEST_F(WorkCenterTest, OwnMembers) {
    EXPECT_EQ(wc.Invoke("DependencyVersion").AsInteger(), 8000);
    EXPECT_EQ(wc.Get("ProductID").AsInteger(), 3);
    EXPECT_EQ(wc.Invoke("GetMessage", {"E", "000003"}), OleVariant("%s 不可为空!"));
    EXPECT_EQ(wc.Invoke("Connect").AsInteger(), 0);
    EXPECT_TRUE(manager->Server().Connected());
    wc.Invoke("CallHelp", {OleVariant::ArrayOf({"PER", "Topic"})});
    EXPECT_EQ(manager->Log.back(), "CallHelp PER Topic");

    // The copy differs in version and language, and the fixture's own manager keeps its settings.
    // The same message code must then give the English text.
    TWorkCenterConfig older = config;
    older.dependencyVersion = 7010;
    older.language = THostLanguage::English;
    OleVariant o(IDispatchPtr(std::make_shared<TWorkCenterManager>(older, pickers)));
    EXPECT_EQ(o.Invoke("DependencyVersion").AsInteger(), 7010);
    EXPECT_EQ(o.Invoke("GetMessage", {"E", "000003"}), OleVariant("%s must not be empty!"));
}

TEST_F(WorkCenterTest, ValidatorChecksAgainstTheServer) {
    OleVariant v = Service("Com_Validator");
    v.Put("ProductID", 5);
    v.Put("BaseLimited", "");
    struct Case {
        const char* table;
        const char* kind;
        OleVariant keys;
        bool found;
        OleVariant first;  // the answer's first element
    } cases[] = {
        {"ADMMB", "06", OleVariant::ArrayOf({"PERI07", kTestDatabase}), true, "会计期间设置作业"},
        {"PERMG", "01", OleVariant::ArrayOf({year}), true, year},
        {"PERMH", "01", OleVariant::ArrayOf({year}), true, year + "1231"},
        {"PERMG", "01", OleVariant::ArrayOf({"1999"}), false, OleVariant()},
        {"PERMH", "01", OleVariant::ArrayOf({"1999"}), false, OleVariant()},
    };
    // The same year is asked of two tables: PERMG answers the year itself and PERMH its last day,
    // so 2025 gives "2025" and "20251231". The year 1999 is not stored and is found in neither.
    for (const Case& c : cases) {
        // These are passed by reference, so each case gets fresh ones; an answer left from an
        // earlier case cannot satisfy a later one.
        OleVariant db(kTestDatabase), keys = c.keys, result;
        bool found = v.Invoke("CheckValue", {c.table, c.kind, Ref(db), Ref(keys), Ref(result)}).AsBoolean();
        EXPECT_EQ(found, c.found) << c.table;
        if (c.found) {
            EXPECT_EQ(result[0], c.first) << c.table;
        }
    }
    OleVariant admmb = OleVariant::ArrayOf({"PERI07", kTestDatabase}), db(kTestDatabase), result;
    v.Invoke("CheckValue", {"ADMMB", "06", Ref(db), Ref(admmb), Ref(result)});
    EXPECT_GE(result.HighBound(1), 9);  // nine attributes and the English title

    // The second key value is left empty because MH002 is the number being asked for. The answer
    // arrives in seq as the text "13", apart from the boolean result.
    OleVariant table("PERMH"), fields("MH001,MH002"), values = OleVariant::ArrayOf({year, OleVariant()}),
        date(year + "0101"), program("PERI07"), seq;
    EXPECT_TRUE(v.Invoke("QueryMaxSeq", {Ref(table), Ref(fields), Ref(values), Ref(date), Ref(program), Ref(db), Ref(seq)})
                    .AsBoolean());
    EXPECT_EQ(seq, OleVariant("13"));
}

TEST_F(WorkCenterTest, CounterSystemParametersAndServerActions) {
    OleVariant c = Service("Com_Counter");
    OleVariant company(kTestCompany);
    OleVariant sys = c.Invoke("GetSysInfo", {Ref(company)});
    ASSERT_EQ(sys.DimCount(), 2);
    bool sys016 = false;
    // The first index selects name (0) or value (1) and the second the parameter, up to and
    // including HighBound(2). sys016 stays false both when the parameter is absent and when its
    // value is not "1".
    for (int i = 0; i <= sys.HighBound(2); ++i)
        if (sys.GetElement({0, i}) == OleVariant("SYS016")) sys016 = sys.GetElement({1, i}) == OleVariant("1");
    EXPECT_TRUE(sys016);

    OleVariant context = OleVariant::ArrayOf({kTestCompany, kTestDatabase});
    // The parameters are the statement, the columns wanted, the database and a flag. The answer is
    // indexed by row and then by column, in the order of the column list, so rows[0][1] is MB011.
    OleVariant name("SimpleSQL"),
        params = OleVariant::ArrayOf({"SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001='PERI07'",
                                      "MB002,MB011,MB012,MB013", kTestDatabase, "N"});
    OleVariant rows = c.Invoke("GETCOUNTER", {Ref(name), Ref(params), context});
    EXPECT_EQ(rows[0][0], OleVariant("会计期间设置作业"));
    EXPECT_EQ(rows[0][1], OleVariant("Accounting Period Setup"));

    // Statements outside the authorizer's tables are refused by the server.
    OleVariant bad = OleVariant::ArrayOf({"SELECT * FROM sqlite_master", "name", kTestDatabase, "N"});
    EXPECT_THROW(c.Invoke("GETCOUNTER", {Ref(name), Ref(bad), context}), Exception);

    OleVariant approve("GetOVApprove"), a = OleVariant::ArrayOf({kTestUser, "x", "k", "936"});
    // The sign-off history is the server's: a document without one answers an empty list.
    const std::string history = VarToStr(c.Invoke("GETCOUNTER", {Ref(approve), Ref(a), context}));
    EXPECT_NE(history.find("<ErrNum>0</ErrNum>"), std::string::npos) << history;
    // The open-ended "<PassNoInfoList" matches the list tag with or without attributes, while
    // "<PassNoInfo>" with its bracket matches a single entry and not the list.
    EXPECT_NE(history.find("<PassNoInfoList"), std::string::npos) << history;
    EXPECT_EQ(history.find("<PassNoInfo>"), std::string::npos) << history;
}

// The server queues the job; the work centre notes what it accepted, and a note it cannot write
// refuses nothing.
TEST_F(WorkCenterTest, WorkflowJobQueue) {
    TTempFolder folder;
    const std::string notes = folder.Path() + "/jobs.txt";
    // Builds one job and returns the server's answer code. The job is an array of the given size
    // with company, program, document, user and form data in front and the kind in the last
    // element; the form name is element 5 of the form data. The job travels inside a one-element
    // outer array.
    auto send = [&](TWorkCenterManager& m, size_t size, const std::string& user, const std::string& key, const char* form) {
        std::vector<OleVariant> d(17, OleVariant(""));
        d[5] = form;
        std::vector<OleVariant> j(size, OleVariant(""));
        j[0] = kTestCompany;
        j[1] = "PERI07";
        j[2] = key;
        j[3] = user;
        j[4] = OleVariant::ArrayOf(d);
        j[size - 1] = "SP7";
        OleVariant name("INSERTOVJOB"), params = OleVariant::ArrayOf({OleVariant::ArrayOf(j)}),
                   context = OleVariant::ArrayOf({kTestCompany, kTestDatabase});
        // shared_from_this needs a manager already held by a shared_ptr. Taking the counter from m
        // rather than from wc makes each manager use its own jobQueueFile.
        OleVariant counter = OleVariant(IDispatchPtr(m.shared_from_this())).Get("Com_Counter");
        return counter.Invoke("GETCOUNTER", {Ref(name), Ref(params), context}).AsInteger();
    };
    TWorkCenterConfig noted = config;
    noted.jobQueueFile = notes;
    auto m = std::make_shared<TWorkCenterManager>(noted, pickers);
    // Sizes 12 and 14 are accepted with 0. The third case repeats document 2025 and gets 2. A size
    // of 13, another user and an empty form get 1 each; they share document 2027, which was not
    // queued before, so none of them can be taken for a duplicate.
    struct Case {
        size_t size;
        const char* user;
        const char* key;
        const char* form;
        int answer;
    } cases[] = {
        {12, kTestUser, "2025", "F1", 0}, {14, kTestUser, "2026", "F1", 0}, {12, kTestUser, "2025", "F1", 2},
        {13, kTestUser, "2027", "F1", 1}, {12, "OTHER", "2027", "F1", 1},   {12, kTestUser, "2027", "", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(send(*m, c.size, c.user, c.key, c.form), c.answer) << c.key << " " << c.size;
    // Just the two accepted jobs are kept. The second has 14 elements and still shows the kind
    // "SP7", so the kind is read from the last element and not from a fixed position.
    ASSERT_EQ(m->Jobs().size(), 2u);
    EXPECT_EQ(m->Jobs()[1].document, "2026");
    EXPECT_EQ(m->Jobs()[1].kind, "SP7");
    std::ifstream in(notes);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One line per accepted job, tab-separated as company, program, document, user and kind. The
    // file is read while the manager still exists, so the lines must already be written out by
    // then.
    EXPECT_EQ(all, "C01\tPERI07\t2025\tU01\tSP7\nC01\tPERI07\t2026\tU01\tSP7\n");
    // The server holds the jobs: the validator finds them.
    OleVariant db(kTestDatabase), keys = OleVariant::ArrayOf({kTestCompany, "PERI07", "2026"}), result;
    // The question goes through the fixture's own manager, which did not send the job, so a hit
    // comes from the server and not from a local list.
    EXPECT_TRUE(Service("Com_Validator").Invoke("CheckValue", {"OVJOBQUE", "02", Ref(db), Ref(keys), Ref(result)}).AsBoolean());

    TWorkCenterConfig unwritable = config;
    // The folder "missing" does not exist, so the file cannot be opened. The job is still answered
    // 0 and listed in Jobs(); the failure shows up in the log alone.
    unwritable.jobQueueFile = folder.Path() + "/missing/jobs.txt";
    auto u = std::make_shared<TWorkCenterManager>(unwritable, pickers);
    EXPECT_EQ(send(*u, 12, kTestUser, "2028", "F1"), 0);
    EXPECT_EQ(u->Jobs().size(), 1u);
    ASSERT_FALSE(u->Log.empty());
    EXPECT_NE(u->Log.back().find("was not written"), std::string::npos) << u->Log.back();
}

TEST_F(WorkCenterTest, Pickers) {
    OleVariant p = Service("Com_PickWin");
    // Six answers for the six picker calls below, in order: two dates, two phrases, the calculator
    // and the character.
    pickers->texts = {std::string("20250315"), std::nullopt, std::string("年度"), std::nullopt, std::string("42"),
                      std::string("★")};
    EXPECT_EQ(p.Invoke("ShowInputDay", {OleVariant::ArrayOf({true, "20250101", kTestDatabase})}), OleVariant("20250315"));
    EXPECT_EQ(p.Invoke("ShowInputDay", {OleVariant::ArrayOf({false, "", kTestDatabase})}), OleVariant(""));
    OleVariant text("");
    EXPECT_EQ(p.Invoke("GetPhrase2", {kTestUser, kTestCompany, 0, Ref(text)}).AsInteger(), 0);
    EXPECT_EQ(text, OleVariant("年度"));
    // A cancelled phrase answers -1 and leaves the caller's text as it was, whereas a cancelled
    // date above answers an empty string.
    EXPECT_EQ(p.Invoke("GetPhrase2", {kTestUser, kTestCompany, 0, Ref(text)}).AsInteger(), -1);
    EXPECT_EQ(text, OleVariant("年度"));
    OleVariant expr("6*7");
    EXPECT_EQ(p.Invoke("GetCalcValue", {Ref(expr), 0}), OleVariant("42"));
    OleVariant user(kTestUser), company(kTestCompany), kind(1), handle("0");
    EXPECT_EQ(p.Invoke("ShowCharaters", {Ref(user), Ref(company), Ref(kind), true, Ref(handle)}), OleVariant("★"));
    ASSERT_GE(pickers->asked.size(), 2u);
    EXPECT_EQ(pickers->asked[0], "date 20250101 roc");
    EXPECT_EQ(pickers->asked[1], "date " + FormatDateTime("yyyymmdd", Date()));  // no date: today
    // The two spaces are right: the current text was empty when the picker was asked. The 2 counts
    // the phrases in the configuration.
    EXPECT_EQ(pickers->asked[2], "phrase  of 2");
}

TEST_F(WorkCenterTest, LookupWindow) {
    OleVariant p = Service("Com_PickWin");
    auto params = [](const char* table) {
        std::vector<OleVariant> v(19, OleVariant(""));
        v[0] = table;
        v[4] = "typed";
        return OleVariant::ArrayOf(v);
    };
    // The first lookup takes row 0 and the second is cancelled, which must answer an empty variant
    // and not an empty list.
    pickers->rows = {0, std::nullopt};
    OleVariant a = params("PERMG");
    OleVariant answer = p.Invoke("F2GetData", {Ref(a)});
    EXPECT_EQ(answer[0][0], OleVariant(year));
    EXPECT_EQ(answer[0][1], OleVariant(year + "0101"));
    EXPECT_EQ(pickers->asked.back(), "row PERMG 1");
    EXPECT_TRUE(p.Invoke("F2GetData", {Ref(a)}).IsEmpty());
    // INVMB gets a text entry instead of a row list, starting from element 4 of the parameters.
    // The typed text comes back in the same row-and-column shape as a picked row.
    pickers->texts = {std::string("X1")};
    OleVariant other = params("INVMB");
    EXPECT_EQ(p.Invoke("F2GetData", {Ref(other)})[0][0], OleVariant("X1"));
    EXPECT_EQ(pickers->asked.back(), "text INVMB typed");
}

TEST_F(WorkCenterTest, ExecWork) {
    std::string started;
    manager->StartProgram = [&](const std::string& program, const OleVariant&) {
        started = program;
        return 0;
    };
    // The action is the first of the options and P the third; the target names user, company and
    // program.
    auto exec = [&](const char* program, int action, int kind, OleVariant p = OleVariant()) {
        OleVariant target = OleVariant::ArrayOf({kTestUser, kTestCompany, program, 0}), param,
                   options = OleVariant::ArrayOf({action, 4, p}), k(kind), result;
        return wc.Invoke("ExecWork", {Ref(target), Ref(param), Ref(options), Ref(k), Ref(result)}).AsInteger();
    };
    EXPECT_EQ(exec("PURI01", 0, 2), 0);
    EXPECT_EQ(started, "PURI01");
    EXPECT_EQ(exec("PERR07", 6, 0), 0);
    EXPECT_EQ(exec("PERR07", 11, 0), -1);
    // With no starter installed, the call that gave 0 above gives -1. The four calls so far, two
    // of them refused, leave four log entries.
    manager->StartProgram = nullptr;
    EXPECT_EQ(exec("PURI01", 0, 2), -1);
    EXPECT_EQ(manager->Log.size(), 4u);
    // Print images: the renderer installed gets the target and P as the screen sent them.
    std::string rendered;
    manager->RenderImages = [&](const OleVariant& target, const OleVariant& p) {
        // Each element of P is read by position, the document key from the nested list p[0], so a
        // changed order or nesting shows up in the joined text.
        rendered = VarToStr(target[2]) + " " + VarToStr(p[0][0]) + " " + VarToStr(p[1]) + " " + VarToStr(p[2]) + " " +
                   VarToStr(p[3]) + " " + VarToStr(p[4]);
        return 0;
    };
    EXPECT_EQ(exec("PERR07", 11, 0, OleVariant::ArrayOf({OleVariant::ArrayOf({"2025"}), 2, "/tmp/c_temp/C01/2025", 96, "<New>"})), 0);
    EXPECT_EQ(rendered, "PERR07 2025 2 /tmp/c_temp/C01/2025 96 <New>");
}

TEST_F(WorkCenterTest, ServicesOutlivingTheWorkCentreFail) {
    OleVariant v = Service("Com_Validator");
    // Both owners are released while the service v is still held. The service must not keep the
    // manager alive, and a later call has to raise an error instead of reaching a destroyed
    // object.
    wc = OleVariant();
    manager.reset();
    OleVariant db(kTestDatabase), keys = OleVariant::ArrayOf({"PERI07"}), result;
    EXPECT_THROW(v.Invoke("CheckValue", {"ADMMB", "06", Ref(db), Ref(keys), Ref(result)}), EOleError);
}

// Over the socket a restart of the server ends the work centre's session: a call while the server is
// away fails, and the first one after it is back connects again as the same identity.
TEST_F(WorkCenterTest, SessionOverTheSocketOutlivesARestartOfTheServer) {
    TWorkCenterConfig remote = config;
    remote.serverAddress = "localhost";
    remote.serverPort = harness.Port();
    auto centre = std::make_shared<TWorkCenterManager>(remote, pickers);
    OleVariant counter = OleVariant(IDispatchPtr(centre)).Get("Com_Counter");
    OleVariant company(kTestCompany);
    ASSERT_EQ(counter.Invoke("GetSysInfo", {Ref(company)}).DimCount(), 2);
    harness.StopSocket();
    EXPECT_THROW(counter.Invoke("GetSysInfo", {Ref(company)}), EOleError);
    harness.StartSocket();
    EXPECT_EQ(counter.Invoke("GetSysInfo", {Ref(company)}).DimCount(), 2);
}

TEST_F(WorkCenterTest, RefusedIdentity) {
    TWorkCenterConfig stranger = config;
    stranger.user = "NOBODY";
    // Creating the manager with an unknown user succeeds. The refusal comes when the server is
    // needed, either by Connect or by the first service call that goes there.
    OleVariant o(IDispatchPtr(std::make_shared<TWorkCenterManager>(stranger, pickers)));
    EXPECT_THROW(o.Invoke("Connect"), EOleError);
    OleVariant company(kTestCompany);
    EXPECT_THROW(o.Get("Com_Counter").Invoke("GetSysInfo", {Ref(company)}), EOleError);
}

}  // namespace
