// The header/body screen's workflow: the plain rules (rule choice, what a rule sends, the history's XML,
// the message-centre text, image names, web addresses), then a test document screen with a workflow
// status field over the in-process server: a send stores the job and marks the document, the marks
// lock the commands, the history shows the stored sign-off rows, the follow-up commands, and key values
// with quotes, "<" and "../" come out escaped and cleaned.
#include "screens/DoubleFlow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "appserver/Schema.h"
#include "core/Brokers.h"
#include "core/BuildVariant.h"
#include "datamodules/DoubleCD.h"
#include "platform/classes/StringList.h"
#include "platform/classes/TypInfo.h"
#include "platform/classes/FormResources.h"
#include "platform/classes/ShellAPI.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/variant/Automation.h"
#include "screens/DoubleCF.h"
#include "tests/screens/support/ScreenTestSupport.h"
#include "tests/screens/support/TestDocumentModule.h"

namespace fs = std::filesystem;

namespace {

// ---- the plain rules ----------------------------------------------------------------------------------

TEST(WorkflowRules, TheRuleOfADocumentType) {
    // The list position is the rule number the calls return. "b" finds "B" at 2, so case is
    // ignored, and "C" has no entry of its own and falls back to "****" at 0. The second list has
    // no "****", so there "C" ends at -1, meaning no rule.
    TStringList keys;
    for (const char* k : {"****", "A", "B"}) keys.Add(k);
    TStringList own;
    for (const char* k : {"A", "B"}) own.Add(k);
    struct Case {
        const TStringList* keys;
        const char* type;
        bool bothWeb;
        int rule;
    } cases[] = {
        {&keys, "A", false, 1},  {&keys, "b", false, 2},  {&keys, "C", false, 0},
        {&own, "C", false, -1},  {&own, "A", false, 0},
        // With the web workflow on, "****" wins over the type's own rule whenever it exists.
        {&keys, "A", true, 0},   {&own, "B", true, 1},    {&own, "C", true, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseSignRule(*c.keys, c.type, c.bothWeb), c.rule) << c.type << " " << c.bothWeb;
}

TEST(WorkflowRules, WhatARuleSends) {
    // Flags 0 confirm, 6 unconfirm, 7 void, 8 undo void; 1..5 are carried only.
    auto flags = [](const char* f0, const char* f6, const char* f7, const char* f8) {
        // Builds the nine flags with the tested ones at places 0, 6, 7 and 8. The "x" in places 1
        // to 5 shows that those values have no say in the result.
        return std::vector<std::string>{f0, "x", "x", "x", "x", "x", f6, f7, f8};
    };
    // With its flag set, a confirm goes out from status N, 2 or 0 on an unconfirmed document, an
    // unconfirm from 3 on a confirmed one, a void from 2 on an unconfirmed one and an undo void
    // from 0 on one marked V. Status is compared as text: "02" is refused although it is 2 as a
    // number. The last row has no flags at all and must be refused without reading place 0.
    struct Case {
        uint8_t action;
        std::vector<std::string> flags;
        const char* status;
        const char* confirm;
        bool sends;
        // The flag handed back is the confirm flag exactly as stored, so "y" stays lower case. The
        // other actions and refused confirms hand back an empty one.
        const char* flag;
    } cases[] = {
        {caConfirm, flags("Y", "", "", ""), "N", "N", true, "Y"},
        {caConfirm, flags("C", "", "", ""), "2", "N", true, "C"},
        {caConfirm, flags("y", "", "", ""), "0", "N", true, "y"},
        {caConfirm, flags("N", "", "", ""), "N", "N", false, ""},
        {caConfirm, flags("Y", "", "", ""), "3", "N", false, ""},
        {caConfirm, flags("Y", "", "", ""), "N", "Y", false, ""},
        {caConfirm, flags("Y", "", "", ""), "", "N", false, ""},
        {caConfirm, flags("Y", "", "", ""), "02", "N", false, ""},
        {caUnconfirm, flags("", "Y", "", ""), "3", "Y", true, ""},
        {caUnconfirm, flags("", "Y", "", ""), "2", "Y", false, ""},
        {caUnconfirm, flags("", "N", "", ""), "3", "Y", false, ""},
        {caVoid, flags("", "", "Y", ""), "2", "N", true, ""},
        {caVoid, flags("", "", "Y", ""), "2", "Y", false, ""},
        {caUndoVoid, flags("", "", "", "Y"), "0", "V", true, ""},
        {caUndoVoid, flags("", "", "", "Y"), "2", "V", false, ""},
        {caUndoVoid, flags("", "", "", "Y"), "N", "N", false, ""},
        {caConfirm, {}, "N", "N", false, ""},
    };
    for (const Case& c : cases) {
        // Starting from a leftover value proves that a refusal clears the flag instead of leaving
        // the previous rule's flag in place.
        std::string flag = "old";
        EXPECT_EQ(SignRuleSendsAction(c.action, c.flags, c.status, c.confirm, flag), c.sends)
            << int(c.action) << " " << c.status << " " << c.confirm;
        EXPECT_EQ(flag, c.flag);
    }
    EXPECT_EQ(WorkflowActionCode(caConfirm), "0");
    EXPECT_EQ(WorkflowActionCode(caUnconfirm), "1");
    EXPECT_EQ(WorkflowActionCode(caVoid), "2");
    EXPECT_EQ(WorkflowActionCode(caUndoVoid), "3");
    // A code that is none of the four actions gives "-1", which cannot be mistaken for one of the
    // codes "0" to "3".
    EXPECT_EQ(WorkflowActionCode(7), "-1");
    EXPECT_EQ(WorkflowTypeLetter(TFieldType::ftInteger), "N");
    EXPECT_EQ(WorkflowTypeLetter(TFieldType::ftFloat), "N");
    EXPECT_EQ(WorkflowTypeLetter(TFieldType::ftString), "C");
    // The large integer type is sent as character data although it holds a number; just the two
    // types above it in this list count as numeric here.
    EXPECT_EQ(WorkflowTypeLetter(TFieldType::ftLargeint), "C");
}

TEST(WorkflowRules, XmlTagsAreTakenAndCutOut) {
    // Two elements of the same name let the second call show that a call takes the first one and
    // cuts it out, which is how a caller walks through repeated elements.
    std::string source = "<a>1</a><b>2</b><a>3</a>";
    std::string value;
    ExtractXmlTag("a", source, value);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(source, "<b>2</b><a>3</a>");
    ExtractXmlTag("a", source, value);
    EXPECT_EQ(value, "3");
    // The value still holds "3" from the call before, so an absent tag has to empty it.
    ExtractXmlTag("c", source, value);
    EXPECT_EQ(value, "");
    // An opening tag without its end yields nothing and leaves the source whole. A loop over
    // repeated tags therefore cannot count on the source getting shorter with each call.
    source = "<a>open only";
    ExtractXmlTag("a", source, value);
    EXPECT_EQ(value, "");
    EXPECT_EQ(source, "<a>open only");
}

TEST(WorkflowRules, TheHistoryAnswer) {
    // Passes hold branches and branches hold approval records, and each record becomes one row.
    // The first branch has two records, the second has one and the pass without a number has one,
    // which makes the four rows expected below.
    const std::string ok =
        "<RetVal><ApproveInfo><RetInfo><ErrNum>0</ErrNum><ErrDis></ErrDis></RetInfo><PassNoInfoList>"
        "<PassNoInfo><PassNo>1</PassNo><BranchInfoList>"
        "<BranchInfo><BranchNo>1</BranchNo><FlowRole>经理</FlowRole>"
        "<ApproveRecord><RecTime>t1</RecTime><ApproveTime>a1</ApproveTime><ApproveRet>Y</ApproveRet><RecPersonId>U1</RecPersonId>"
        "<RecPersonName>Ann &quot;A&quot; &lt;b&gt; &amp; co</RecPersonName><ApprovePersonId>P1</ApprovePersonId>"
        "<ApprovePersonName>Al</ApprovePersonName></ApproveRecord>"
        "<ApproveRecord><RecTime>t2</RecTime><ApproveTime>a2</ApproveTime><ApproveRet>N</ApproveRet><RecPersonId>U2</RecPersonId>"
        "<RecPersonName>Bea</RecPersonName><ApprovePersonId>P2</ApprovePersonId><ApprovePersonName>Bo</ApprovePersonName>"
        "</ApproveRecord></BranchInfo>"
        "<BranchInfo><BranchNo>2</BranchNo><FlowRole>r2</FlowRole><ApproveRecord><RecTime>t3</RecTime>"
        "<RecPersonId>U3</RecPersonId></ApproveRecord></BranchInfo>"
        "</BranchInfoList></PassNoInfo>"
        "<PassNoInfo><BranchInfoList><BranchInfo><FlowRole>r3</FlowRole><ApproveRecord><RecPersonId>U4</RecPersonId>"
        "</ApproveRecord></BranchInfo></BranchInfoList></PassNoInfo>"
        "</PassNoInfoList></ApproveInfo></RetVal>";
    const TApprovalAnswer a = ReadApprovalXml(ok);
    EXPECT_EQ(a.ErrNum, "0");
    ASSERT_EQ(a.Rows.size(), 4u);
    // A row runs pass, branch, role, received time, approval time, result, then the id and name of
    // the receiver and of the approver. The entities in the receiver's name are decoded on the way
    // in.
    EXPECT_EQ(a.Rows[0], (std::array<std::string, 10>{"1", "1", "经理", "t1", "a1", "Y", "U1", "Ann \"A\" <b> & co", "P1", "Al"}));
    EXPECT_EQ(a.Rows[1][6], "U2");
    // Elements missing from a record come out as empty strings. Nothing is carried over from the
    // row before, while pass number 1 is still repeated for its second branch.
    EXPECT_EQ(a.Rows[2], (std::array<std::string, 10>{"1", "2", "r2", "t3", "", "", "U3", "", "", ""}));
    // A pass or branch without its number keeps its place with an empty one.
    EXPECT_EQ(a.Rows[3], (std::array<std::string, 10>{"", "", "r3", "", "", "", "U4", "", "", ""}));

    // A failed answer has no pass list at all, so the error number and its text are what the
    // caller gets, with no rows.
    const TApprovalAnswer failed =
        ReadApprovalXml("<RetVal><ApproveInfo><RetInfo><ErrNum>12</ErrNum><ErrDis>no form</ErrDis></RetInfo></ApproveInfo></RetVal>");
    EXPECT_EQ(failed.ErrNum, "12");
    EXPECT_EQ(failed.ErrDis, "no form");
    EXPECT_TRUE(failed.Rows.empty());
    // Text that is no answer leaves the error number empty rather than "0", so it cannot pass for
    // a success.
    EXPECT_EQ(ReadApprovalXml("not xml").ErrNum, "");
    // Unclosed elements end the walk instead of looping on them.
    const TApprovalAnswer broken = ReadApprovalXml(
        "<RetVal><ApproveInfo><RetInfo><ErrNum>0</ErrNum></RetInfo><PassNoInfoList><PassNoInfo><BranchInfoList>"
        "<BranchInfo><RecPersonId>U1<RecPersonId>U2</BranchInfo></BranchInfoList></PassNoInfo><PassNoInfo>"
        "</PassNoInfoList></ApproveInfo></RetVal>");
    // What is salvaged from broken text is left open, hence an upper bound and no exact row. The
    // main point is that the call returns at all.
    EXPECT_LE(broken.Rows.size(), 1u);
}

TEST(WorkflowRules, TheMessageCentreTextAndTheWebRequestAreEscaped) {
    // One key: "ZOMA:", the title, "$$", and one paragraph of the key's name and value.
    EXPECT_EQ(PagerMessageText("会计期间设置作业", "C01", "PERI07", "PERMG.MG001 = '2025'", {{"年度", "2025"}}),
              "ZOMA:会计期间设置作业$$<font size=\"2\"><p>&nbsp</p> <A href=\"zoma://Norvik/C01/PERI07/query/"
              "PERMG.MG001 = &#39;2025&#39;\"><p>年度 : 2025</p></font></A>");
    // Two keys nest as the lines are built; markup in names and values stays text.
    EXPECT_EQ(PagerMessageText("t", "C01", "P", "k=\"<x>\"", {{"a", "1"}, {"b<", "x\"&"}}),
              "ZOMA:t$$<font size=\"2\"><p>&nbsp</p> <A href=\"zoma://Norvik/C01/P/query/k=&quot;&lt;x&gt;&quot;\">"
              "<p><p>a : 1</p>b&lt; : x&quot;&amp;</p></font></A>");
    // The form id carries a closing tag of its own element. Put in unescaped, it would end the
    // element early and the rest would be read as markup.
    const std::string request = ApprovalRequestXml("10.0.0.1", "r<", "s&", "U01\"", "F</TargetFormID>", "7");
    EXPECT_NE(request.find("<TargetFormID>F&lt;/TargetFormID&gt;</TargetFormID>"), std::string::npos) << request;
    EXPECT_NE(request.find("<ReceiverIP>r&lt;</ReceiverIP><OVSiteName>s&amp;</OVSiteName><OVLogonID>U01&quot;</OVLogonID>"),
              std::string::npos)
        << request;
}

TEST(WorkflowRules, OnlyWebAddressesAreOpened) {
    struct Case {
        const char* url;
        bool web;
    } cases[] = {
        {"http://ov.example/view?id=1", true}, {"HTTPS://ov.example/", true}, {"https://h", true},
        {"file:///etc/passwd", false},         {"javascript:alert(1)", false}, {"ftp://h/x", false},
        {"http://", false},                    {"http:///x", false},          {"http://h/a b", false},
        {"http://h/\n", false},                {"", false},                   {"/usr/bin/x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsWebAddress(c.url), c.web) << c.url;
}

TEST(WorkflowRules, ImageNamesStayInTheirFolderAndBelongToOneDocument) {
    // "||" becomes "-" and "*" a blank, while "..", "/", "\" and control characters each become
    // "_". In "../../etc||x" the two ".." and two "/" give four underscores, then "etc-x". "a...b"
    // loses its first two dots as a pair and keeps the third, giving "a_.b".
    struct Name {
        const char* key;
        const char* base;
    } names[] = {
        {"A||0001", "A-0001"}, {"A||*1", "A- 1"}, {"../../etc||x", "____etc-x"}, {"a/b\\c", "a_b_c"},
        {"a...b", "a_.b"},     {"", ""},          {"t\x01\n", "t__"},          {"A||a'<../b", "A-a'<__b"},
    };
    for (const Name& n : names) EXPECT_EQ(DocumentImageBaseName(n.key), n.base) << n.key;
    // The bare base name is page 0, "_3" is page 3, and -1 means the file is not a page of this
    // document. "A-10.GIF" starts with "A-1" but belongs to another document, so a mere prefix
    // comparison would claim it.
    struct Page {
        const char* file;
        int page;
    } pages[] = {
        {"A-1.GIF", 0}, {"A-1.gif", 0}, {"A-1_3.GIF", 3}, {"A-1_12.GIF", 12}, {"A-10.GIF", -1}, {"A-1_x.GIF", -1},
        {"A-1_.GIF", -1}, {"A-1.JPG", -1}, {"B-1.GIF", -1}, {"A-1.GIF.txt", -1},
    };
    for (const Page& p : pages) EXPECT_EQ(DocumentImagePage(p.file, "A-1", "GIF"), p.page) << p.file;
    // An empty base name owns no file. Otherwise a document without a key could lay claim to
    // images of others.
    EXPECT_EQ(DocumentImagePage("A.GIF", "", "GIF"), -1);
}

// ---- the test document screen ------------------------------------------------------------------------

// Accepts the date it is given.
class TScriptedConfirmDate : public IConfirmDateDialog {
public:
    void Prepare(const std::string&, const std::string&, const std::string&) override {}
    // Answering OK at once lets a confirm run through without a window waiting for input.
    int Execute() override { return mrOk; }
    // A fixed date keeps the confirm independent of the day the test runs.
    std::string AcceptedDate() const override { return "20260110"; }
};

// The screen under test: the base screen's own logic, with the test document's module, field names
// and profile folder supplied through overrides. The message-centre text builder is made public so
// that a test can call it directly.
class TfrmFlowProbe : public TfrmDouble {
public:
    using TfrmDouble::TfrmDouble;
    std::string ClassName() const override { return "TfrmFlowProbe"; }
    // Opened fills this before Open. InitSettings copies it into ProfileFolder, so a value given
    // after InitSettings has run does not reach the screen.
    std::string profile;
    const TClassInfo* DataModuleClass() override { return FindClass("TdmTestDocument"); }
    // The unchecked cast holds because DataModuleClass names this very module class; change the
    // two together.
    TdmTestDocument* Module() const { return static_cast<TdmTestDocument*>(DataModule); }
    TwwClientDataSet* Head() const { return Module()->cdsMain; }
    void InitSettings() override {
        // The base settings come first, so that the names and the folder set below are not
        // overwritten by them.
        TfrmDouble::InitSettings();
        ConfirmFieldName = "TC004";
        ConfirmDateFieldName = "TC005";
        WorkflowStatusFieldName = "TC007";
        ProfileFolder = profile;
    }
    std::unique_ptr<IConfirmDateDialog> CreateConfirmDateDialog() override {
        return std::make_unique<TScriptedConfirmDate>();
    }
    // The fatal check leaves just this helper and not the calling test, which goes on with
    // whatever record is current. Numbers are searched without the type, so they should be unique
    // among the stored documents.
    void GoTo(const std::string& number) { ASSERT_TRUE(Head()->Locate("TC002", OleVariant(number))) << number; }
    // The data module is made before the base handler runs, so that the base finds it in place.
    void FormCreate(TObject* Sender) {
        CreateScreenDataModule();
        TfrmDouble::FormCreate(Sender);
    }
    using TfrmDouble::BuildPagerMessage;
};

}  // namespace

// The form handler is found by its name, so it is registered under "FormCreate". The class itself
// sits in the unnamed namespace above and can still be used here because this is the same source
// file.
QW_REGISTER_CLASS(TfrmFlowProbe, TfrmDouble) { c.Handler("FormCreate", &TfrmFlowProbe::FormCreate); }

namespace {

// The form adds nothing but a size to the form it inherits from. As a namespace-level object it
// registers the text before the tests start.
const TFormResourceRegistration kFlowScreen("FlowProbeCF.form", R"(inherited frmFlowProbe: TfrmFlowProbe
  Width = 640
  Height = 480
end
)");


// What the send-settings dialog answered, and how often it was asked.
int sendInfoAsked = 0;
OleVariant sendInfoAnswer;
// An empty answer plays the cancelled dialog. The count goes up before that is decided, so
// cancelled questions are counted as well.
bool ScriptedSendInfo(TfrmDouble&, OleVariant& Info) {
    ++sendInfoAsked;
    Info = sendInfoAnswer;
    return !sendInfoAnswer.IsEmpty();
}
// The rows the sign-off window was given.
std::vector<OleVariant> signOffShown;
// Rows are appended, not replaced, so the tests can also check how often the window was opened.
void RecordSignOff(TfrmDouble&, const OleVariant& Rows) { signOffShown.push_back(Rows); }

using TFlowScreenPtr = std::unique_ptr<TfrmFlowProbe>;

// Gives each test the program, the rule of type A and the scripted dialogs. A test stores its
// documents first and then calls Opened. Changes made to the tables behind an open screen are
// picked up through LoadSignRules or RefreshQuery, as the tests below do.
class WorkflowScreenTest : public TScreenTest {
protected:
    WorkflowScreenTest() : TScreenTest({}, "TSTC01") {
        // Attributes 5 and 6 name the workflow's form programs; without them nothing is sent.
        CreateTestDocumentProgram(env, "OVA", "OVB");
        env.Exec("UPDATE QWKSP SET SP003 = 'Y' WHERE SP001 = 'C01' AND SP002 = 'SYS060'");
        // Type A: confirm, unconfirm and void go through the workflow, form F1; its mapped fields.
        env.Exec("INSERT INTO ADMMQ VALUES ('TSTC01', 'A', 'Y', 'F1', '', 'Y', 'Y', 'N')");
        // The first two rows map a field of the document's head table and one of its body table.
        // The third names a table the document does not have, and a send has to leave it out.
        env.Exec("INSERT INTO ADMMR (MR001, MR002, MR004, MR005, MR007, MR011) VALUES "
                 "('TSTC01', 'A', 'TC006', 'TSTCG', 'vRemark', '1'), ('TSTC01', 'A', 'TD005', 'TSTCH', 'vRow', '2'), "
                 "('TSTC01', 'A', 'XX001', 'OTHER', 'vOther', '3')");
        sendInfoAsked = 0;
        // The default answer accepts the dialog. A test that wants a cancel replaces it with an
        // empty variant.
        sendInfoAnswer = OleVariant::ArrayOf({OleVariant(2), OleVariant("U02")});
        signOffShown.clear();
        // The runners are set on the class and not on a screen, so they hold for each screen
        // opened afterwards until the destructor takes them back.
        TfrmDouble::SetSendInfoDialogRunner(&ScriptedSendInfo);
        TfrmDouble::SetSignOffWindowRunner(&RecordSignOff);
        // A run that broke off may have left files under the same process number, and old images
        // would disturb the image tests.
        fs::remove_all(profile);
        fs::create_directories(profile);
    }
    // The runners are reset so that later tests do not reach these scripted functions. The folder
    // is removed through the error-code form, since an exception leaving a destructor would end
    // the whole test program.
    ~WorkflowScreenTest() override {
        TfrmDouble::SetSendInfoDialogRunner(nullptr);
        TfrmDouble::SetSignOffWindowRunner(nullptr);
        std::error_code ec;
        fs::remove_all(profile, ec);
    }
    // Stores a head row with a single body row. The confirm code goes into both, the workflow
    // status into the head alone. Type and number are quoted for SQL, but confirm and status are
    // put in as they are and must not contain a quote.
    void Store(const std::string& type, const std::string& number, const std::string& confirm, const std::string& status) {
        env.Exec("INSERT INTO TSTCG (TC001, TC002, TC003, TC004, TC005, TC006, TC007, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, "
                 "FLAG) VALUES (" + Quoted(type) + ", " + Quoted(number) + ", '20260105', '" + confirm + "', '', 'doc', '" +
                 status + "', 'C01', 'U01', 'G1', '20260105000000000', 1)");
        env.Exec("INSERT INTO TSTCH (TD001, TD002, TD003, TD004, TD005, COMPANY, CREATOR, USR_GROUP, CREATE_DATE, FLAG) "
                 "VALUES (" + Quoted(type) + ", " + Quoted(number) + ", '0001', '" + confirm +
                 "', 'row', 'C01', 'U01', 'G1', '20260105000000000', 1)");
    }
    // Doubles each single quote, so a'<../b becomes 'a''<../b' and reaches the table unchanged.
    static std::string Quoted(const std::string& t) {
        std::string q = "'";
        for (char c : t) q += c == '\'' ? std::string("''") : std::string(1, c);
        return q + "'";
    }
    // The profile folder and the work centre double have to be in place before Open. A failed Open
    // is reported without stopping, because a fatal check cannot be used in a function that
    // returns a value.
    TFlowScreenPtr Opened() {
        auto s = NewScreen<TfrmFlowProbe>(kTestDocumentModuleFile);
        s->profile = profile.string();
        s->Brokers()->WorkCenter = OleVariant(IDispatchPtr(workCenter));
        EXPECT_TRUE(s->Open(OpenParams()));
        Show(*s);
        return s;
    }
    std::string Value(const std::string& sql) const { return env.Query(sql); }
    // The process number keeps test runs going on at the same time out of each other's folder. The
    // member is set before the constructor's body uses it, although it is declared after it.
    fs::path profile = fs::temp_directory_path() / ("flow_profile_" + std::to_string(::getpid()));
};

TEST_F(WorkflowScreenTest, ASendStoresTheJobAndMarksTheDocument) {
    Store("A", "0001", "N", "N");
    TFlowScreenPtr s = Opened();
    ASSERT_TRUE(s->btnOrvanto->Visible());
    // Type A has one rule but three mapped fields, and its key is listed once for each of them.
    ASSERT_EQ(s->SignRuleKeys.Count(), 3) << "one entry per rule row";
    EXPECT_TRUE(s->miGoConfirm->Enabled());
    EXPECT_FALSE(s->btnConfirm->Enabled()) << "what the workflow signs off is not confirmed directly";
    // An unconfirm needs status 3 and a confirmed document, and this one is at N and unconfirmed.
    EXPECT_FALSE(s->miGoUnConfirm->Enabled());
    EXPECT_TRUE(s->miGoInvalid->Enabled());

    s->miGoConfirm->Click();
    EXPECT_EQ(sendInfoAsked, 1);
    EXPECT_EQ(Trim(LastText()), "送签成功!") << "I/200007";
    // The query text joins the columns with "|". The double bar near the end belongs to the
    // document key "A||0001" itself.
    EXPECT_EQ(Value("SELECT OV001, OV002, OV003 FROM OVJOBQUE"), "C01|TSTC01|A||0001");
    EXPECT_EQ(Value("SELECT TC007 FROM TSTCG WHERE TC002 = '0001'"), "S");
    // The record held by the screen has to carry the mark as well as the table, because the screen
    // would otherwise go on showing the old status.
    EXPECT_EQ(s->Head()->FieldByName("TC007")->AsString(), "S");
    // The mark locks the document and the sends.
    for (TComponent* c : std::initializer_list<TComponent*>{s->btnEdit, s->btnDelete, s->btnConfirm, s->btnInvalid,
                                                            s->miGoConfirm, s->miGoInvalid}) {
        // Menu items and visible controls have no common Enabled in this class tree, so the
        // component's type decides how it is asked.
        const bool on = dynamic_cast<TMenuItem*>(c) ? static_cast<TMenuItem*>(c)->Enabled() : static_cast<TControl*>(c)->Enabled();
        EXPECT_FALSE(on) << c->Name();
    }
    // What the job carried: the form, the mapped fields of head and body (the other table's left out),
    // the action, the settings the dialog gave.
    const OleVariant mapped = s->ResultValue();
    ASSERT_TRUE(mapped.IsArray());
    // The first index picks the field name (0) or its value (1), the second picks the mapped
    // field.
    EXPECT_EQ(VarToStr(mapped.GetElement({0, 0})), "TC006");
    EXPECT_EQ(VarToStr(mapped.GetElement({1, 0})), "doc");
    EXPECT_EQ(VarToStr(mapped.GetElement({0, 1})), "TD005");
    // The third mapped field keeps its place in the array but stays empty, since its table is not
    // part of the document.
    EXPECT_TRUE(mapped.GetElement({0, 2}).IsEmpty());
    // The whole job row is searched as one text, so the test does not depend on which column holds
    // which part.
    const std::string job = Value("SELECT * FROM OVJOB");
    for (const char* part : {"F1", "vRemark,C,doc;vRow,C,row;", "M;TC006,C,vRemark||D;TD005,C,vRow", "TSTCG;TC001,TC002||TSTCH;TD001,TD002,TD003",
                             "U02", "TSTCG.TC001 = 'A' and TSTCG.TC002 = '0001'"})
        EXPECT_NE(job.find(part), std::string::npos) << part << " in " << job;

    // A document already queued is not sent again.
    messages.Clear();
    // The menu item is disabled by now, so the send is called directly. The queue check has to
    // hold without help from the controls.
    s->SendToWorkflow(1, caConfirm, true);
    EXPECT_EQ(Trim(LastText()), "单据已在签核队列中!") << "E/200130";
    EXPECT_EQ(Value("SELECT COUNT(*) FROM OVJOBQUE"), "1");
}

TEST_F(WorkflowScreenTest, NothingIsSentWithoutARuleOrWhenTheSettingsAreCancelled) {
    Store("A", "0001", "N", "N");
    Store("B", "0001", "N", "N");
    // The mapped fields go, the rule itself stays. The "****" rule added further down has no
    // mapped fields either and must still count as a rule.
    env.Exec("DELETE FROM ADMMR");
    TFlowScreenPtr s = Opened();
    // Type B has no rule and there is no "****" rule: every send stays off and a direct call sends nothing.
    ASSERT_TRUE(s->Head()->Locate("TC001;TC002", OleVariant::ArrayOf({OleVariant("B"), OleVariant("0001")})));
    // Both documents have the same number, so type and number were needed to find this one. The
    // controls are then brought in line with it by hand before they are checked.
    s->UpdateControls();
    EXPECT_FALSE(s->CanSendToWorkflow(caConfirm));
    EXPECT_FALSE(s->miGoConfirm->Enabled());
    EXPECT_TRUE(s->btnConfirm->Enabled()) << "without a workflow rule the document is confirmed directly";
    s->SendToWorkflow(1, caConfirm, true);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM OVJOBQUE"), "0");
    // With the "****" rule type B sends too; a cancelled settings dialog sends nothing.
    env.Exec("INSERT INTO ADMMQ VALUES ('TSTC01', '****', 'C', 'F9', '', 'N', 'N', 'N')");
    // The screen keeps the rules it has read, so the new row counts only after this reload.
    s->LoadSignRules();
    EXPECT_TRUE(s->CanSendToWorkflow(caConfirm));
    // The flag is read right after the confirm check, while it still belongs to the rule that
    // check chose.
    EXPECT_EQ(s->WorkflowFlag, "C");
    // The new rule has N for void, so having a rule is not enough; the action's own flag must be
    // set too.
    EXPECT_FALSE(s->CanSendToWorkflow(caVoid));
    sendInfoAnswer = OleVariant();
    s->SendToWorkflow(1, caConfirm, true);
    // One question for two sends: the earlier one without a rule stopped before it got to the
    // dialog.
    EXPECT_EQ(sendInfoAsked, 1);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM OVJOBQUE"), "0");
    EXPECT_EQ(Value("SELECT TC007 FROM TSTCG WHERE TC001 = 'B'"), "N");
}

TEST_F(WorkflowScreenTest, KeysWithQuotesMarkupAndFolderPartsComeOutEscapedAndCleaned) {
    // The quote tests the SQL, the "<" the markup and the "../" the file name, all in one key.
    const std::string number = "a'<../b";
    Store("A", number, "N", "2");
    // The work centre renders two pages under the prefix it is given; another document's image beside
    // them and an old page of this one are there before.
    std::vector<std::string> prefixes;
    // The third element of the second argument is the path prefix for the images. Zero is the
    // answer for success.
    workCenter->RenderImages = [&](const OleVariant&, const OleVariant& p) {
        const std::string prefix = VarToStr(p.Deref().GetElement({2}));
        prefixes.push_back(prefix);
        // The contents are 5 and 6 bytes long, which is where the "5;6" looked for in the job
        // comes from. The old page has 3 bytes and would add a third size if it were sent.
        std::ofstream(prefix + ".GIF") << "page0";
        std::ofstream(prefix + "_1.GIF") << "page1!";
        return 0;
    };
    const fs::path folder = profile / "c_temp" / "C01";
    fs::create_directories(folder);
    // This is page 7 of the document sent. The next file merely begins with the same base name, so
    // clearing the old pages by prefix alone would delete it as well.
    std::ofstream(folder / "A-a'<__b_7.GIF") << "old";
    std::ofstream(folder / "A-a'<__bc.GIF") << "another document";
    TFlowScreenPtr s = Opened();
    s->GoTo(number);
    s->miGoConfirm->Click();
    ASSERT_EQ(prefixes.size(), 1u);
    EXPECT_EQ(prefixes[0], (folder / "A-a'<__b").string()) << "the image name stays inside the company folder";
    // Only the file name is cleaned. A cleaned key in the queue would no longer match the
    // document.
    EXPECT_EQ(Value("SELECT OV003 FROM OVJOBQUE"), "A||" + number) << "the key text itself is stored exactly";
    EXPECT_EQ(Value("SELECT TC007 FROM TSTCG"), "S") << "the queued job was found by its quoted key";
    // The job took this send's two pages, which are gone now; the other document's image stays.
    EXPECT_NE(Value("SELECT * FROM OVJOB").find("5;6"), std::string::npos) << Value("SELECT * FROM OVJOB");
    // The page files are removed once the job holds their contents, so the folder does not fill up
    // and the next send starts without them.
    EXPECT_FALSE(fs::exists(folder / "A-a'<__b.GIF"));
    EXPECT_FALSE(fs::exists(folder / "A-a'<__b_1.GIF"));
    EXPECT_FALSE(fs::exists(folder / "A-a'<__b_7.GIF")) << "an old page of the same document is replaced";
    EXPECT_TRUE(fs::exists(folder / "A-a'<__bc.GIF"));
    // The message-centre text keeps the key as text.
    std::string text;
    // The key is quoted twice over, first for SQL and then for markup: a' becomes a'' and then
    // a&#39;&#39;.
    s->BuildPagerMessage(text);
    EXPECT_NE(text.find("TSTCG.TC002 = &#39;a&#39;&#39;&lt;../b&#39;"), std::string::npos) << text;
    EXPECT_EQ(text.find("<../"), std::string::npos) << text;
}

TEST_F(WorkflowScreenTest, TheHistoryShowsTheStoredSignOffRows) {
    Store("A", "0001", "N", "3");
    Store("A", "0002", "N", "N");
    TFlowScreenPtr s = Opened();
    s->GoTo("0001");
    // The module builds the condition, so the stored rows carry the same key text that the screen
    // looks for.
    std::string key;
    ASSERT_TRUE(s->SingleModule()->BuildKeyCondition(key));
    // The condition contains single quotes of its own and therefore has to be quoted again as a
    // value. The numbers 1 and 2 after it match the order in which the rows are expected.
    env.Exec("INSERT INTO OVAPPR VALUES ('C01', 'TSTC01', 'F1', " + Quoted(key) +
             ", 1, '1', '1', 'role', 't1', 't2', 'Y', 'U01', 'Ann <b> & \"co\"', 'A1', 'Al'), ('C01', 'TSTC01', 'F1', " +
             Quoted(key) + ", 2, '1', '2', 'role', 't3', 't4', 'N', 'U02', 'Bea', 'A2', 'Bo')");
    s->miViewOrvanto->Click();
    ASSERT_EQ(signOffShown.size(), 1u);
    const OleVariant rows = signOffShown[0];
    ASSERT_EQ(rows.HighBound(1), 2) << "two rows and the trailing empty element";
    // Each row is an array inside the outer one, in the same column order as the XML rows, so 7 is
    // the receiver's name. The stored name is plain text and comes through without any decoding.
    EXPECT_EQ(VarToStr(rows.GetElement({0}).GetElement({7})), "Ann <b> & \"co\"");
    EXPECT_EQ(VarToStr(rows.GetElement({1}).GetElement({9})), "Bo");
    EXPECT_TRUE(rows.GetElement({2}).IsEmpty());
    // A document not sent has no history to show.
    s->GoTo("0002");
    // The status is still N, so a message appears and the window is not opened; the count below
    // stays at the one from before.
    s->miViewOrvanto->Click();
    EXPECT_EQ(signOffShown.size(), 1u);
    EXPECT_EQ(LastText(), "表单未送签或在传送中，无签核信息 !");
}

TEST_F(WorkflowScreenTest, AnApprovedDocumentIsConfirmedOrReopened) {
    Store("A", "0001", "N", "3");
    TFlowScreenPtr s = Opened();
    EXPECT_TRUE(s->mConfirmErp->Enabled());
    EXPECT_TRUE(s->mUpdateConfirm->Enabled());
    EXPECT_EQ(s->mConfirmErp->Caption(), "审核'已核准'单据");
    // Reopening takes the status from 3 to 0, from which the rules allow the document to be sent
    // again.
    s->mUpdateConfirm->Click();
    EXPECT_EQ(Value("SELECT TC007 FROM TSTCG"), "0");
    EXPECT_FALSE(s->mUpdateConfirm->Enabled());
    // Back to approved: the confirm goes through the transaction server.
    env.Exec("UPDATE TSTCG SET TC007 = '3'");
    // The status was changed in the table alone. Without the refresh the screen would still hold 0
    // and would not treat the document as approved.
    s->RefreshQuery();
    s->mConfirmErp->Click();
    EXPECT_EQ(Value("SELECT TC004 FROM TSTCG"), "Y");
}

// ---- the two builds ------------------------------------------------------------------------------------


// Passes a service's calls on, answering those that Take takes over.
class TServiceTap : public IDispatch {
public:
    // Keeps its own hold on the wrapped service, because the tests then put the tap into the very
    // place that service came from.
    explicit TServiceTap(const OleVariant& Inner) : inner_(Inner.Deref().AsDispatch()) {}
    // Returns true when it has answered the call. It gets the caller's own argument list and can
    // write results into it; when it returns false it should leave the list alone, since the same
    // list goes on to the real service.
    std::function<bool(const std::string& Member, std::vector<OleVariant>& Args, OleVariant& Answer)> Take;
    OleVariant Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) override {
        OleVariant answer;
        if (Take && Take(member, args, answer)) return answer;
        return inner_->Invoke(member, kind, args);
    }

private:
    IDispatchPtr inner_;
};

// The texts of an array's plain elements, one per line.
std::string TextsOf(const OleVariant& Values) {
    // Nested arrays are skipped, and an empty array gives an empty text. The line break after each
    // element keeps a search from matching across two neighbours.
    std::string out;
    for (int i = Values.LowBound(1); i <= Values.HighBound(1); ++i) {
        const OleVariant& v = Values.GetElement({i}).Deref();
        if (!v.IsArray()) out += VarToStr(v) + "\n";
    }
    return out;
}

TEST_F(WorkflowScreenTest, BuildsTheJobLayoutTheImagesAndTheMark) {
    struct Case {
        const TBuild& build;
        int kind;              // of the rendered images: 1 JPG, 2 GIF
        const char* base;      // their base name
        // Counts of array elements: the job with images, the job without them, and the document
        // part inside the first. Leaving the images out shortens the job by two elements in both
        // builds, 14 to 12 and 13 to 11.
        int jobSize, plainJobSize, documentSize;   // with and without images
        bool fieldMap;
        const char* status;    // after the hand-over
    } cases[] = {
        // The queue is asked and does not hold the job: the document stays unsent.
        {kBuilds[0], 1, "A-0 1", 14, 12, 17, true, "N"},
        // Always GIF, the key values joined as they are, no field map, and marked at once.
        {kBuilds[1], 2, "A-0*1", 13, 11, 15, false, "S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build.name);
        // The build's settings hold until the end of the loop pass, and they are set before the
        // screen is created so that it is opened under them.
        TBuildFeaturesScope build(c.build.table());
        env.Exec("DELETE FROM TSTCG");
        env.Exec("DELETE FROM TSTCH");
        // The "*" shows how each build names images: the first turns "A||0*1" into "A-0 1", the
        // second keeps the star and gives "A-0*1".
        Store("A", "0*1", "N", "N");
        Store("A", "0002", "N", "N");
        std::vector<std::pair<int, std::string>> rendered;
        // Records the image kind and the bare file name, and writes a single page, so that the job
        // has an image to pick up.
        workCenter->RenderImages = [&](const OleVariant&, const OleVariant& p) {
            const int kind = p.Deref().GetElement({1}).AsInteger();
            const std::string prefix = VarToStr(p.Deref().GetElement({2}));
            rendered.emplace_back(kind, fs::path(prefix).filename().string());
            std::ofstream(prefix + (kind == 1 ? ".JPG" : ".GIF")) << "page0";
            return 0;
        };
        TFlowScreenPtr s = Opened();
        s->Brokers()->ProgramAttrs.WorkflowA = "OVA§";
        std::vector<OleVariant> jobs;
        auto tap = std::make_shared<TServiceTap>(s->Brokers()->Counter);
        // Takes over the storing of the job alone and reports success without putting anything in
        // the queue. The build that asks the queue afterwards finds nothing and leaves the status
        // at N; the other does not ask and sets S.
        tap->Take = [&](const std::string& member, std::vector<OleVariant>& args, OleVariant& answer) {
            if (!SameText(member, "GETCOUNTER") || !SameText(VarToStr(args[0].Deref()), "INSERTOVJOB")) return false;
            jobs.push_back(args[1].Deref().GetElement({0}));
            answer = OleVariant(0);
            return true;
        };
        // The tap goes in after the screen is open, so opening runs against the real service.
        s->Brokers()->Counter = OleVariant(IDispatchPtr(tap));
        s->miGoConfirm->Click();
        ASSERT_EQ(rendered.size(), 1u);
        EXPECT_EQ(rendered[0], (std::pair<int, std::string>{c.kind, c.base}));
        ASSERT_EQ(jobs.size(), 1u) << LastText();
        // The arrays start at 0, so the upper bound plus one is the number of elements.
        EXPECT_EQ(jobs[0].HighBound(1) + 1, c.jobSize);
        const OleVariant document = jobs[0].GetElement({4});
        EXPECT_EQ(document.HighBound(1) + 1, c.documentSize);
        const std::string texts = TextsOf(document);
        EXPECT_EQ(texts.find("M;TC006,C,vRemark") != std::string::npos, c.fieldMap) << texts;
        EXPECT_EQ(texts.find("TSTCG;TC001,TC002") != std::string::npos, c.fieldMap) << texts;
        EXPECT_NE(texts.find("vRemark,C,doc;"), std::string::npos) << "the value list in both";
        // The mapped fields are still worked out in the build whose job leaves the field map out.
        EXPECT_EQ(VarToStr(s->ResultValue().GetElement({0, 0})), "TC006");
        EXPECT_EQ(Value("SELECT TC007 FROM TSTCG WHERE TC002 = '0*1'"), c.status);
        // Without images the older job has nothing after the print format.
        s->CreateGifBeforeSendOV = "N";
        // A second document is needed because the first may already carry the mark and would not
        // be sent again.
        s->GoTo("0002");
        s->miGoConfirm->Click();
        ASSERT_EQ(jobs.size(), 2u) << LastText();
        EXPECT_EQ(jobs[1].HighBound(1) + 1, c.plainJobSize);
        // The count is unchanged, so the second send did not ask for images at all.
        EXPECT_EQ(rendered.size(), 1u);
    }
}

TEST_F(WorkflowScreenTest, BuildsAnEmptyRuleLookupIsReportedByTheOlderBuild) {
    Store("A", "0001", "N", "N");
    for (const TBuild& b : kBuilds) {
        SCOPED_TRACE(b.name);
        TBuildFeaturesScope build(b.table());
        TFlowScreenPtr s = Opened();
        auto tap = std::make_shared<TServiceTap>(s->Brokers()->Validator);
        // The fifth argument is the caller's result variable, reached through its reference. The
        // call thus succeeds with no rows, which is a different case from a failed lookup.
        tap->Take = [&](const std::string& member, std::vector<OleVariant>& args, OleVariant& answer) {
            if (!SameText(member, "QueryData") || !SameText(VarToStr(args[0]), "ADMMQ")) return false;
            args[4].Deref() = OleVariant::ArrayOf(std::vector<OleVariant>{});
            answer = OleVariant(true);
            return true;
        };
        s->Brokers()->Validator = OleVariant(IDispatchPtr(tap));
        // Opening may show messages of its own, and the check below is about those of the send
        // alone.
        messages.Clear();
        s->SendToWorkflow(1, caConfirm, true);
        EXPECT_EQ(messages.Shown().empty(), b.current) << LastText();
        if (!b.current) {
            EXPECT_EQ(Trim(LastText()), "取得签核规则失败!") << "E/200132";
        }
        // The builds differ in what they report, not in what they do: neither queues a job without
        // a rule.
        EXPECT_EQ(Value("SELECT COUNT(*) FROM OVJOBQUE"), "0");
    }
}

TEST_F(WorkflowScreenTest, BuildsTheWebWorkflowIsTheCurrentBuilds) {
    env.Exec("UPDATE QWKSP SET SP003 = 'Y' WHERE SP001 = 'C01' AND SP002 = 'SYS174'");
    env.Exec("INSERT INTO ADMMQ VALUES ('TSTC01', '****', 'C', 'F9', '', 'N', 'N', 'N')");
    // Type W exists only among the web rules, so finding it in the list tells which table the
    // rules were read from.
    env.Exec("INSERT INTO OVSMC (MC001, MC002, MC006, MC007, MC008) VALUES ('TSTC01', 'A', 'Y', 'N', 'N'), "
             "('TSTC01', 'W', 'Y', 'N', 'N'), ('TSTC01', '****', 'C', 'N', 'N')");
    Store("A", "0001", "N", "N");
    Store("A", "0002", "N", "3");
    for (const TBuild& b : kBuilds) {
        SCOPED_TRACE(b.name);
        TBuildFeaturesScope build(b.table());
        // The fixture clears this once per test, but the loop opens the history once per build.
        signOffShown.clear();
        TFlowScreenPtr s = Opened();
        // The web rules, of which "****" wins, or the ADMMQ rules with the type's own.
        EXPECT_EQ(s->SignRuleKeys.Count(), b.current ? 3 : 4) << "one entry per rule row";
        // The count of 4 in the older build is type A once for each of its three mapped fields
        // plus "****"; W is not among them.
        EXPECT_EQ(s->SignRuleKeys.IndexOf("W") >= 0, b.current);
        s->GoTo("0001");
        EXPECT_TRUE(s->CanSendToWorkflow(caConfirm));
        // "C" comes from the "****" web rule and "Y" from type A's own rule, so the flag shows
        // which of the two was chosen.
        EXPECT_EQ(s->WorkflowFlag, b.current ? "C" : "Y");
        // The history: the web view, or the stored sign-off rows.
        s->GoTo("0002");
        std::string key;
        ASSERT_TRUE(s->SingleModule()->BuildKeyCondition(key));
        // The loop stores the same sign-off row in both passes; without the delete the second pass
        // would find it twice.
        env.Exec("DELETE FROM OVAPPR");
        env.Exec("INSERT INTO OVAPPR VALUES ('C01', 'TSTC01', 'F1', " + Quoted(key) +
                 ", 1, '1', '1', 'role', 't1', 't2', 'Y', 'U01', 'Ann', 'A1', 'Al')");
        int webCalls = 0;
        auto tap = std::make_shared<TServiceTap>(s->Brokers()->Counter);
        // The web call is counted and answered with an empty text, so no request leaves the test
        // and no page is opened.
        tap->Take = [&](const std::string& member, std::vector<OleVariant>& args, OleVariant& answer) {
            if (!SameText(member, "GETCOUNTER") || !SameText(VarToStr(args[0].Deref()), "CallWebService")) return false;
            ++webCalls;
            answer = OleVariant("");
            return true;
        };
        s->Brokers()->Counter = OleVariant(IDispatchPtr(tap));
        s->miViewOrvanto->Click();
        EXPECT_EQ(webCalls, b.current ? 1 : 0);
        EXPECT_EQ(signOffShown.size(), b.current ? 0u : 1u);
    }
}

TEST_F(WorkflowScreenTest, BuildsThePagerItemGoesToTheMessageCentreOrThePager) {
    Store("A", "0001", "N", "N");
    auto pager = std::make_shared<TRecordingDispatch>();
    // The COM class name leads to the one shared recorder, so the test can look at calls made by
    // code that creates the object by name.
    RegisterComClass("QWKPagerC.Class1", [pager] { return pager; });
    for (const TBuild& b : kBuilds) {
        SCOPED_TRACE(b.name);
        TBuildFeaturesScope build(b.table());
        pager->ClearCalls();
        messages.Clear();
        TFlowScreenPtr s = Opened();
        EXPECT_EQ(s->QWPager->Caption(), b.current ? "消息中心" : "QW Pager");
        std::string key;
        ASSERT_TRUE(s->SingleModule()->BuildKeyCondition(key));
        s->QWPager->Click();
        const auto sends = pager->CallsTo("ShowSendVexlor");
        if (b.current) {
            EXPECT_TRUE(sends.empty());
            // No message-centre window is there during the test, and this message shows that the
            // screen went looking for one instead of calling the pager.
            EXPECT_EQ(LastText(), "目标窗口没找到！");
        } else {
            ASSERT_EQ(sends.size(), 1u);
            EXPECT_EQ(VarToStr(sends[0].args.at(2)), key) << "the pager is given the key condition";
            EXPECT_TRUE(messages.Shown().empty()) << LastText();
        }
    }
    // The registration is global, and later tests would otherwise be handed this recorder.
    UnregisterComClass("QWKPagerC.Class1");
}

}  // namespace

namespace {

// The web variant's view: the request carries the form and sheet of the document's web form with every
// value escaped, and only a web address from the answer reaches the desktop.
TEST_F(WorkflowScreenTest, TheWebViewOpensOnlyWebAddresses) {
    env.Exec("UPDATE QWKSP SET SP003 = 'Y' WHERE SP001 = 'C01' AND SP002 = 'SYS174'");
    env.Exec("INSERT INTO OVSMC (MC001, MC002, MC006, MC007, MC008) VALUES ('TSTC01', 'A', 'Y', 'N', 'N')");
    // The form id is stored in escaped form, as F&lt;1. It has to be decoded when read and escaped
    // once when sent; escaping the stored text again would give F&amp;lt;1 and fail the check
    // below.
    env.Exec("INSERT INTO OVSME VALUES ('TSTC01', 'A', '0002', '', '', '', '<Response><ResponseContent><ContentText><Form>"
             "<TargetFormID>F&lt;1</TargetFormID><TargetSheetNo>S-9</TargetSheetNo></Form></ContentText></ResponseContent>"
             "</Response>')");
    env.Exec("INSERT INTO QWKMB (MB001, MB008, MB009, MB010, MB011) VALUES ('C01', 'http://ws', 'svc', 'site&1', '10.0.0.2')");
    Store("A", "0002", "N", "3");
    std::vector<std::string> opened;
    // Catches addresses on their way to the desktop and reports them as opened, so no browser
    // starts. The handler refers to the local list and must be replaced before that list goes
    // away.
    TShellVerbHandler previous = SetShellVerbHandler("openurl", [&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {{"https://ov.example/view?id=7", true}, {"file:///etc/passwd", false}, {"javascript:alert(1)", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        TFlowScreenPtr s = Opened();
        s->GoTo("0002");
        std::string request;
        auto tap = std::make_shared<TServiceTap>(s->Brokers()->Counter);
        // Keeps the request text, the third element of the call's parameters, and answers with the
        // address of the current case.
        tap->Take = [&](const std::string& member, std::vector<OleVariant>& args, OleVariant& answer) {
            if (!SameText(member, "GETCOUNTER") || !SameText(VarToStr(args[0].Deref()), "CallWebService")) return false;
            request = VarToStr(args[1].Deref().GetElement({2}));
            answer = OleVariant(std::string("<Response><ResponseContent><ContentText><URL>") + c.url +
                                "</URL></ContentText></ResponseContent></Response>");
            return true;
        };
        s->Brokers()->Counter = OleVariant(IDispatchPtr(tap));
        s->miViewOrvanto->Click();
        EXPECT_NE(request.find("<TargetFormID>F&lt;1</TargetFormID><TargetSheetNo>S-9</TargetSheetNo>"), std::string::npos)
            << request;
        EXPECT_NE(request.find("<OVSiteName>site&amp;1</OVSiteName>"), std::string::npos) << request;
        // Comparing the whole list also catches an address opened twice or altered on the way, and
        // for the refused ones it proves that nothing was opened.
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{c.url} : std::vector<std::string>{});
    }
    // Puts the earlier handler back, since it is shared by the whole test program.
    SetShellVerbHandler("openurl", previous);
}

}  // namespace
