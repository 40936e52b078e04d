// The root screen: the rules (rights from power data, program codes, help prefixes, program file names,
// stand-alone identity) as tables, and a test screen derived from it, read from its definitions and
// opened offscreen against an in-process application server and the host library's work centre:
// caption, rights and their failure paths, the short open, help topics, keys, lookup messages, the
// lookup window's call-backs, pickers, data sources, the tool bar and the stand-alone open.
#include "screens/RadicalCF.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "core/BuildVariant.h"
#include "host/WorkCenterManager.h"
#include "platform/classes/FormResources.h"
#include "platform/classes/ShellAPI.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/DateUtils.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/StdCtrls.h"
#include "tests/datamodules/support/DataModuleTestSupport.h"
#include "tests/host/support/ScriptedPickers.h"
#include "tests/platform/ui/support/UiTestSupport.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

// ---- rules ------------------------------------------------------------------------------------------

TEST(RightsFromPowerData, GrantsByFieldAndCharacter) {
    struct Case {
        const char* power;
        const char* rights;
    } cases[] = {
        // Everything field 3-5 can give, with "N" where a right is withheld.
        {"0,N,Y,NYYYYYYYYYYY,NYYYYYY,NYYYYYY", "[0..14,31..33,36..45,47..52,54..59]"},
        // "R" in characters 7 and 8 of field 3: read-only field sets instead of accessible ones.
        {"0,N,Y,NYYYYYRRYYYY,NYYYYYY,NYYYYYY", "[0..14,31,34..45,47..52,54..59]"},
        // Lower case counts in fields 1 and 2 only.
        {"0,y,y,nyyyyyyyyyyy,nyyyyyy,nyyyyyy", "[0..14,30,31,37]"},
        // Character 1 of field 3 is not read; fields 4 and 5 start at their first character.
        {"0,N,N,Y,YNNNNNN,YNNNNNN", "[0..14,37,46,53]"},
        // Missing fields and short ones grant nothing more; 60..63 never.
        {"0", "[0..14,37]"},
        {"0,Y", "[0..14,30,37]"},
        {"0,N,N,NY", "[0..14,37,38]"},
        {"0,Y,Y,YYYYYYYYYYYYYYYYYY,YYYYYYYYYY,YYYYYYYYYY,YYYY", "[0..14,30..33,36..59]"},
        // No power data: no operation, every page but the first refused.
        {"", "[15..29]"},
    };
    for (const Case& c : cases) EXPECT_EQ(RightsFromPowerData(c.power).ToString(), c.rights) << c.power;
}

TEST(RightSet, TwoWordsOfElements) {
    TRightSet r;
    EXPECT_TRUE(r.Empty());
    r.Include(0);
    r.Include(33);
    r.Include(64);  // outside the set: ignored
    EXPECT_EQ(r.Word(0), 1u);
    EXPECT_EQ(r.Word(1), 2u);
    EXPECT_FALSE(r.Contains(64));
    EXPECT_FALSE(r.Contains(-1));
}

TEST(ModuleCodeOf, CutAfterTheLastDigitBeforeTheFirstDot) {
    struct Case {
        const char* file;
        const char* code;
    } cases[] = {
        {"PERI07C.so", "PERI07"},
        {"/opt/velmora/C_PKG/peri07c.so", "PERI07"},
        {"C:\\Vexlor\\PERI07C.DLL", "PERI07"},
        {"A1B2C.so.1", "A1B2"},
        {"PERI07C", "PERI07"},
        {"ABC.so", ""},
        {"/opt/v2.1/ABC.so", ""},  // a digit of the folder is not the file's
        {"AB.12.so", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ModuleCodeOf(c.file), c.code) << c.file;
}

TEST(HelpPrefixOf, GroupByTheFourthCharacter) {
    struct Case {
        const char* code;
        std::optional<std::string> prefix;
    } cases[] = {
        {"PERI07", "1107"}, {"peri07", "1107"}, {"ABCQ01", "1401"}, {"ABCA12", "6412"},
        {"ABCM99", "8499"}, {"ABCX01", std::nullopt}, {"ABC", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string prefix = "untouched";
        EXPECT_EQ(HelpPrefixOf(c.code, prefix), c.prefix.has_value()) << c.code;
        EXPECT_EQ(prefix, c.prefix.value_or("untouched")) << c.code;
    }
}

TEST(IsProgramFileName, ProgramsHaveNoExtensionHere) {
    struct Case {
        const char* file;
        bool program;
    } cases[] = {{"PERI07C", true},       {"/opt/app.d/workcentre", true}, {"PERI07C.EXE", true},
                 {"PERI07C.so", false},  {"PERI07C.dll", false},          {"/a/b/PERI07C.so.1", false}};
    for (const Case& c : cases) EXPECT_EQ(IsProgramFileName(c.file), c.program) << c.file;
}

// Sets (or clears) environment variables for a scope and puts the old values back.
class TEnvironmentScope {
public:
    void Set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~TEnvironmentScope() {
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(StandAloneIdentity, ArgumentsOverTheEnvironmentAndNoBuiltInOne) {
    TEnvironmentScope env;
    env.Set("QW_USER", nullptr);
    env.Set("QW_COMPANY", nullptr);
    env.Set("QW_DATABASE", nullptr);
    TStandAloneIdentity none = StandAloneIdentity({"--gtest_filter=x"});
    EXPECT_FALSE(none.Complete());
    EXPECT_EQ(none.User, "");
    EXPECT_EQ(none.Company, "");

    env.Set("QW_USER", "U01");
    env.Set("QW_COMPANY", "C01");
    TStandAloneIdentity fromEnv = StandAloneIdentity({});
    EXPECT_TRUE(fromEnv.Complete());
    EXPECT_EQ(fromEnv.Database, "C01");  // the company's database unless one is named

    TStandAloneIdentity fromArgs = StandAloneIdentity({"--user", "U02", "--company=C02", "--database", "DB2"});
    EXPECT_EQ(fromArgs.User, "U02");
    EXPECT_EQ(fromArgs.Company, "C02");
    EXPECT_EQ(fromArgs.Database, "DB2");
    EXPECT_FALSE(StandAloneIdentity({"--user"}).User.empty());  // a dangling option keeps the environment's
}

// ---- a screen derived from the root ---------------------------------------------------------------------

class TdmRadicalProbe : public TdmRadical {
public:
    explicit TdmRadicalProbe(TComponent* owner) : TdmRadical(owner) {}
    std::string ClassName() const override { return "TdmRadicalProbe"; }
    bool IsLocalServer() override { return MIDAS.IsLocal(); }
    TClientDataSet* cdsMain = nullptr;
    TDataSource* dsMain = nullptr;
    TDataSource* dsOther = nullptr;
};

struct TLookupCall {
    std::string key;      // "F2", "F3", "F4", "F11"
    WORD code = 0;
    std::string control;  // "" for none
    int mode = 0;
};

class TfrmRadicalProbe : public TfrmRadical {
public:
    using TfrmRadical::TfrmRadical;
    std::string ClassName() const override { return "TfrmRadicalProbe"; }

    TDBEdit* edMG002 = nullptr;
    TDBEdit* edUDF01 = nullptr;
    TDBEdit* edOther = nullptr;
    TEdit* edPlain = nullptr;

    std::vector<TLookupCall> calls;
    bool raiseInLookup = false;
    OleVariant lookupAnswer;   // what the broker answered the F2 code in modes 1 and 2
    int closes = 0;

    const TClassInfo* DataModuleClass() override { return FindClass("TdmRadicalProbe"); }
    TdmRadicalProbe* Module() const { return static_cast<TdmRadicalProbe*>(DataModule); }

    void FormCreate(TObject* Sender) {
        CreateScreenDataModule();
        TfrmRadical::FormCreate(Sender);
    }
    void FormClose(TObject* Sender, TCloseAction& Action) {
        TfrmRadical::FormClose(Sender, Action);
        ++closes;
    }
    void HandleF2Key(WORD& Key, TWinControl* Control) override {
        Record("F2", Key, Control);
        if (raiseInLookup) throw Exception("the lookup failed");
        if (LookupMode() != lmOpen) {
            OleVariant answer;
            Brokers()->OpenLookupWindow(OleVariant("PERMG"), OleVariant("MG001"), OleVariant(), "", false, false, "", 0,
                                        "", "", "", answer);
            lookupAnswer = answer;
        }
    }
    void HandleF3Key(WORD& Key, TWinControl* Control) override { Record("F3", Key, Control); }
    void HandleF4Key(WORD& Key, TWinControl* Control) override { Record("F4", Key, Control); }
    void HandleF11Key(WORD& Key, TWinControl* Control) override { Record("F11", Key, Control); }

private:
    void Record(const char* key, WORD code, TWinControl* control) {
        calls.push_back({key, code, control ? control->Name() : std::string(), FLookupMode});
    }
};

const TFormResourceRegistration kProbeModule("RadicalProbeCD.form", R"(inherited dmRadicalProbe: TdmRadicalProbe
  object cdsMain: TClientDataSet
  end
  object dsMain: TDataSource
    DataSet = cdsMain
  end
  object cdsOther: TClientDataSet
  end
  object dsOther: TDataSource
    DataSet = cdsOther
  end
end
)");

const TFormResourceRegistration kProbeScreen("RadicalProbeCF.form", R"(inherited frmRadicalProbe: TfrmRadicalProbe
  object edMG002: TDBEdit
    Left = 8
    Top = 8
    Width = 120
    Height = 22
    DataSource = dmRadicalProbe.dsMain
    DataField = 'MG002'
    TabOrder = 0
  end
  object edUDF01: TDBEdit
    Left = 8
    Top = 36
    Width = 120
    Height = 22
    DataSource = dmRadicalProbe.dsMain
    DataField = 'UDF01'
    TabOrder = 1
  end
  object edOther: TDBEdit
    Left = 8
    Top = 64
    Width = 120
    Height = 22
    DataSource = dmRadicalProbe.dsOther
    DataField = 'MG002'
    TabOrder = 2
  end
  object edPlain: TEdit
    Left = 8
    Top = 92
    Width = 120
    Height = 22
    TabOrder = 3
  end
end
)");

}  // namespace

QW_REGISTER_CLASS(TdmRadicalProbe, TdmRadical) {
    c.Field("cdsMain", &TdmRadicalProbe::cdsMain);
    c.Field("dsMain", &TdmRadicalProbe::dsMain);
    c.Field("dsOther", &TdmRadicalProbe::dsOther);
}
QW_REGISTER_CLASS(TfrmRadicalProbe, TfrmRadical) {
    c.Field("edMG002", &TfrmRadicalProbe::edMG002);
    c.Field("edUDF01", &TfrmRadicalProbe::edUDF01);
    c.Field("edOther", &TfrmRadicalProbe::edOther);
    c.Field("edPlain", &TfrmRadicalProbe::edPlain);
    c.Handler("FormCreate", &TfrmRadicalProbe::FormCreate);
    c.Handler("FormClose", &TfrmRadicalProbe::FormClose);
}

namespace {

using TScreenPtr = std::unique_ptr<TfrmRadicalProbe>;

// Created as the controller does, with the module file name known before FormCreate runs when given
// (a hosted module ends in ".so"; a name without extension is a program running the screen itself).
TScreenPtr NewScreen(const std::string& moduleFile = kHostedModuleFile) { return ::NewScreen<TfrmRadicalProbe>(moduleFile); }

// An application server over a temporary folder with a client configuration naming it, the host's work
// centre on it, and the message boxes answered by script.
class RadicalScreenTest : public TScreenTest {
protected:
    RadicalScreenTest() : TScreenTest({"first", "second"}) {}

    TScreenPtr Opened(const std::string& user = kUser) { return OpenScreen<TfrmRadicalProbe>({}, user); }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> out;
        for (const TMessageRequest& r : messages.Shown()) out.push_back(r.Text);
        return out;
    }
};

TEST_F(RadicalScreenTest, CreatedFromTheDefinitionsWithNothingAllowed) {
    TScreenPtr s = NewScreen();
    EXPECT_EQ(s->Name(), "frmRadicalProbe");
    EXPECT_TRUE(s->KeyPreview());
    EXPECT_TRUE(s->ShowHint());
    EXPECT_EQ(s->Position(), poScreenCenter);
    EXPECT_EQ(s->Font()->Name(), "宋体");
    EXPECT_EQ(s->Font()->Height(), -13);
    EXPECT_TRUE(s->OnPaint);
    ASSERT_NE(s->Brokers(), nullptr);
    EXPECT_EQ(s->Brokers()->Owner(), s.get());
    ASSERT_NE(s->DataModule, nullptr);
    EXPECT_EQ(s->DataModule->Owner(), s.get());
    EXPECT_FALSE(s->LoadLanguageOnShow);
    EXPECT_EQ(s->OperationFlags(), kAllOperations);
    EXPECT_EQ(s->OpenMode(), 0);
    EXPECT_EQ(s->LookupMode(), lmOpen);
    EXPECT_FALSE(s->OpenFailed);
    // Rights come from the power data only.
    EXPECT_TRUE(s->Rights.Empty());
    EXPECT_FALSE(s->HasRight(0));
    EXPECT_FALSE(s->HasRight(36));
    EXPECT_TRUE(messages.Shown().empty());
    // The lookup window finds its two call-backs by name.
    const TClassInfo* cls = ClassInfoOfObject(s.get());
    EXPECT_NE(cls->FindHandler("GetBaseClassParam"), nullptr);
    EXPECT_NE(cls->FindHandler("SetReturn"), nullptr);
}

TEST_F(RadicalScreenTest, OpenConnectsAndTakesRightsAndCaptionFromTheServer) {
    TScreenPtr s = Opened();
    TBrokers& b = *s->Brokers();
    EXPECT_EQ(b.UserID, kUser);
    EXPECT_EQ(b.CompanyID, kCompany);
    EXPECT_EQ(b.DatabaseName, kDatabase);
    EXPECT_EQ(b.ProgramCode, "PERI07");
    EXPECT_EQ(b.UserGroup, kGroup);
    EXPECT_EQ(s->DatabaseName, kDatabase);
    EXPECT_EQ(s->DataModule->Brokers, &b);
    EXPECT_TRUE(s->DataModule->MIDAS.Connected());
    EXPECT_EQ(s->SqlType, 0);
    EXPECT_EQ(s->ProductID, 3);
    EXPECT_EQ(s->ExtraValue, OleVariant("extra"));
    // The seed user's power data "0,Y,Y,YYYYYYYYYYYY,YYYYYYY,YYYYYYY".
    EXPECT_EQ(s->Rights.ToString(), RightsFromPowerData(b.UserInfo.Values("POWER_DATA")).ToString());
    EXPECT_EQ(s->Rights.ToString(), "[0..14,30..33,36..59]");
    EXPECT_EQ(s->Caption(), "会计期间设置作业[Test company]");
    EXPECT_FALSE(s->Visible());
    EXPECT_TRUE(messages.Shown().empty());
}

TEST_F(RadicalScreenTest, ProductFivePutsTheEditionBeforeTheCompany) {
    struct Case {
        int product;
        const char* caption;
    } cases[] = {{3, "会计期间设置作业[Test company]"}, {5, "会计期间设置作业-公众版[Test company]"}};
    for (const Case& c : cases) {
        TWorkCenterConfig config = workCenter->Config();
        config.productId = c.product;
        workCenter = std::make_shared<TWorkCenterManager>(config, pickers);
        TScreenPtr s = Opened();
        EXPECT_EQ(s->ProductID, c.product);
        EXPECT_EQ(s->Caption(), c.caption);
    }
}

TEST_F(RadicalScreenTest, RightsStayEmptyWhenTheServerRefusesAndRefuseAllWithoutPowerData) {
    // A user the server does not know: the data module's connection is refused, no rights come.
    TScreenPtr refused = Opened("U99");
    EXPECT_TRUE(refused->Rights.Empty()) << refused->Rights.ToString();
    EXPECT_EQ(refused->Brokers()->UserGroup, "");
    EXPECT_TRUE(messages.Shown().empty());

    // A user with an empty power data: E/000004 and only the page refusals.
    env.Exec("INSERT INTO QWKMA VALUES ('C01', 'U02', 'U02', 'G1')");
    env.Exec("INSERT INTO QWKMR VALUES ('C01', 'U02', 'PERI07', '', '', '', '')");
    messages.Answer(mbOK);
    TScreenPtr empty = Opened("U02");
    EXPECT_EQ(empty->Rights.ToString(), "[15..29]");
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_NE(messages.Last().Text.find("您没有使用此作业的权限"), std::string::npos);
}

TEST_F(RadicalScreenTest, FewerThanFiveParametersShowE000038AndClose) {
    for (int count : {4, 3, 0}) {
        TScreenPtr s = NewScreen();
        s->Brokers()->WorkCenter = OleVariant(IDispatchPtr(workCenter));
        messages.Clear();
        messages.Answer(mbOK);
        bool opened = true;
        // Nothing past the array is read: a read of a missing element would raise here.
        EXPECT_NO_THROW(opened = s->Open(OpenParams(kUser, count))) << count;
        EXPECT_FALSE(opened);
        ASSERT_EQ(messages.Shown().size(), 1u) << count;
        EXPECT_NE(messages.Last().Text.find("作业参数不足"), std::string::npos);
        EXPECT_EQ(s->Brokers()->UserID, "") << count;  // the user context was never read
        EXPECT_FALSE(s->DataModule->MIDAS.Connected());
        EXPECT_EQ(s->closes, 0);  // the close is posted, not run inside Open
        ProcessUntil([&] { return s->closes > 0; });
        EXPECT_EQ(s->closes, 1) << count;
    }
}

TEST_F(RadicalScreenTest, HelpTopicsFollowTheFocusedControl) {
    TScreenPtr s = Opened();
    auto* data = new TClientDataSet(s.get());
    data->FieldDefs().Add("MH003", TFieldType::ftString, 8);
    data->FieldDefs().Add("UDF01", TFieldType::ftString, 8);
    data->CreateDataSet();
    auto* source = new TDataSource(s.get());
    source->SetDataSet(data);
    auto* grid = new TwwDBGrid(s.get());
    grid->SetName("gdBody1");
    grid->SetParent(s.get());
    grid->SetBounds(8, 130, 200, 100);
    grid->SetDataSource(source);

    struct Case {
        TWinControl* control;
        const char* selected;  // the grid's selected field
        const char* topic;
    } cases[] = {
        {s->edMG002, nullptr, "11071002"},  // an editor of cdsMain
        {s->edUDF01, nullptr, "11070000"},  // third character not a digit
        {s->edOther, nullptr, "11070000"},  // not cdsMain
        {s->edPlain, nullptr, "11070000"},  // no DataField
        {grid, "MH003", "11072003"},
        {grid, "UDF01", "11070000"},
    };
    s->Show();
    ProcessUntil([&] { return s->Active(); });
    ASSERT_TRUE(s->Active());
    for (const Case& c : cases) {
        if (c.selected) grid->SetSelectedField(data->FieldByName(c.selected));
        c.control->SetFocus();
        ProcessMessages();
        std::string topic;
        s->GetHelpTopic("1107", topic);
        EXPECT_EQ(topic, c.topic) << c.control->Name() << " " << (c.selected ? c.selected : "");
    }

    // F1 hands the work centre the first three characters of the program code and the topic.
    s->edMG002->SetFocus();
    ProcessMessages();
    PressKey(s->edMG002, Qt::Key_F1);
    ASSERT_FALSE(workCenter->Log.empty());
    EXPECT_EQ(workCenter->Log.back(), "CallHelp PER 11071002");
}

TEST_F(RadicalScreenTest, KeysRouteToTheLookupsOfTheFocusedControl) {
    TScreenPtr s = Opened();
    ShowWithFocus(*s, s->edMG002);
    ASSERT_EQ(s->ActiveControl(), s->edMG002);
    s->FLookupMode = lmFinish;  // left over from a lookup window that failed
    struct Case {
        int qtKey;
        const char* handler;
        WORD code;
    } cases[] = {{Qt::Key_F2, "F2", VK_F2}, {Qt::Key_F3, "F3", VK_F3}, {Qt::Key_F4, "F4", VK_F4},
                 {Qt::Key_F11, "F11", VK_F11}};
    for (const Case& c : cases) {
        s->calls.clear();
        PressKey(s->edMG002, c.qtKey);
        ASSERT_EQ(s->calls.size(), 1u) << c.handler;
        EXPECT_EQ(s->calls[0].key, c.handler);
        EXPECT_EQ(s->calls[0].code, c.code);
        EXPECT_EQ(s->calls[0].control, "edMG002");
        EXPECT_EQ(s->calls[0].mode, lmOpen) << c.handler;  // F2 opened the lookup anew
    }

    // Enter moves to the next control and goes no further.
    s->calls.clear();
    PressKey(s->edMG002, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(s->ActiveControl(), s->edUDF01);
    PressKey(s->edUDF01, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(s->ActiveControl(), s->edOther);
}

TEST_F(RadicalScreenTest, EnterStaysInAGridAndCtrlAltVShowsTheModuleFile) {
    TScreenPtr s = Opened();
    auto* grid = new TwwDBGrid(s.get());
    grid->SetName("gdBody1");
    grid->SetParent(s.get());
    grid->SetBounds(8, 130, 200, 100);
    grid->SetTabOrder(0);
    ShowWithFocus(*s, grid);
    ASSERT_EQ(s->ActiveControl(), grid);
    PressKey(grid, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(s->ActiveControl(), grid);

    std::vector<std::string> shown;
    TShellVerbHandler old = SetShellVerbHandler("properties", [&](const std::string& file) {
        shown.push_back(file);
        return true;
    });
    s->edPlain->SetFocus();
    PressKey(s->edPlain, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier, "v");
    PressKey(s->edPlain, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, "V");
    PressKey(s->edPlain, Qt::Key_V, Qt::ControlModifier, "v");
    SetShellVerbHandler("properties", old);
    EXPECT_EQ(shown, std::vector<std::string>{"/opt/velmora/C_PKG/PERI07C.so"});
}

TEST_F(RadicalScreenTest, LookupMessagesReachTheControlsHandler) {
    TScreenPtr s = Opened();
    ShowWithFocus(*s, s->edUDF01);
    struct Case {
        unsigned msg;
        const char* handler;
        WORD code;
        int modeAfter;  // only the F2 message opens the lookup anew
    } cases[] = {{UM_F3KEY, "F3", VK_F3, lmFinish}, {UM_F4KEY, "F4", VK_F4, lmFinish},
                 {UM_F11KEY, "F11", VK_F11, lmFinish}, {UM_F2KEY, "F2", VK_F2, lmOpen}};
    for (const Case& c : cases) {
        s->FLookupMode = lmFinish;
        s->calls.clear();
        EXPECT_TRUE(SendLookupMessage(s->edUDF01, c.msg)) << c.handler;
        ASSERT_EQ(s->calls.size(), 1u) << c.handler;
        EXPECT_EQ(s->calls[0].key, c.handler);
        EXPECT_EQ(s->calls[0].code, c.code);
        EXPECT_EQ(s->calls[0].control, "edUDF01");
        EXPECT_EQ(s->LookupMode(), c.modeAfter) << c.handler;
    }
    s->FLookupMode = lmOpen;
    // A control of another screen asks nothing of this one.
    TScreenPtr other = NewScreen();
    s->calls.clear();
    TLookupMessage m;
    m.Msg = UM_F2KEY;
    m.Control.Reset(other->edMG002);
    EXPECT_FALSE(s->Perform(m));
    EXPECT_TRUE(s->calls.empty());
}

TEST_F(RadicalScreenTest, TheRootsKeyHandlersOnlyMoveTheFocus) {
    TScreenPtr s = Opened();
    auto* grid = new TwwDBGrid(s.get());
    grid->SetParent(s.get());
    grid->SetBounds(8, 130, 200, 100);
    auto* inGrid = new TEdit(s.get());
    inGrid->SetParent(grid);
    ShowWithFocus(*s, s->edMG002);
    WORD key = VK_F2;
    s->TfrmRadical::HandleF2Key(key, s->edOther);
    EXPECT_EQ(s->ActiveControl(), s->edOther);
    s->TfrmRadical::HandleF11Key(key, inGrid);  // inside a grid: the grid keeps its own focus
    EXPECT_EQ(s->ActiveControl(), s->edOther);
    s->edPlain->SetEnabled(false);
    s->TfrmRadical::HandleF3Key(key, s->edPlain);  // cannot take the focus
    EXPECT_EQ(s->ActiveControl(), s->edOther);
    s->TfrmRadical::HandleF4Key(key, nullptr);
    EXPECT_EQ(s->ActiveControl(), s->edOther);
}

// The lookup window's side: the call-backs by name, as it finds them.
void CallGetBaseClassParam(TfrmRadical& s, TObject* sender, TInteraParam* params) {
    const THandlerInfo* h = ClassInfoOfObject(&s)->FindHandler("GetBaseClassParam");
    h->bind(&s).As<void(TObject*, TInteraParam*)>()(sender, params);
}
void CallSetReturn(TfrmRadical& s, TObject* sender, const OleVariant& answer) {
    const THandlerInfo* h = ClassInfoOfObject(&s)->FindHandler("SetReturn");
    h->bind(&s).As<void(TObject*, const OleVariant&)>()(sender, answer);
}

TEST_F(RadicalScreenTest, TheLookupWindowDescribesAndFinishesThroughTheF2Code) {
    TScreenPtr s = Opened();
    TInteraParam params;
    CallGetBaseClassParam(*s, s->edMG002, &params);
    ASSERT_EQ(s->calls.size(), 1u);
    EXPECT_EQ(s->calls[0].control, "edMG002");
    EXPECT_EQ(s->calls[0].mode, lmDescribe);
    EXPECT_EQ(s->LookupMode(), lmOpen);
    ASSERT_TRUE(params.OpenParams.IsArray());  // the broker's lookup parameters, not a window
    EXPECT_EQ(params.OpenParams[0], OleVariant("PERMG"));
    EXPECT_EQ(params.OpenParams[5], OleVariant(kDatabase));
    EXPECT_EQ(params.DateFormatKind, s->DateFormatKind);
    EXPECT_EQ(params.DateSeparator, s->DateSeparator);
    EXPECT_TRUE(params.FieldSetAVisible);  // rights 32 and 33 of the seed user
    EXPECT_TRUE(params.FieldSetBVisible);
    EXPECT_EQ(params.Caption, s->Caption());
    EXPECT_EQ(params.UICodePage, "936");
    ASSERT_TRUE(params.ConvertByDisplayMode);
    OleVariant v("会计");
    params.ConvertByDisplayMode(v);
    EXPECT_EQ(v, OleVariant("会计"));  // display mode 0 converts nothing
    EXPECT_TRUE(pickers->asked.empty());  // no window was opened

    CallSetReturn(*s, s->edMG002, OleVariant("2025"));
    ASSERT_EQ(s->calls.size(), 2u);
    EXPECT_EQ(s->calls[1].mode, lmFinish);
    EXPECT_EQ(s->lookupAnswer, OleVariant("2025"));
    EXPECT_EQ(s->LookupMode(), lmOpen);
}

TEST_F(RadicalScreenTest, TheLookupModeGoesBackToOpenWhenTheF2CodeRaises) {
    TScreenPtr s = Opened();
    s->raiseInLookup = true;
    TInteraParam params;
    struct Case {
        const char* name;
        std::function<void()> call;
    } cases[] = {{"GetBaseClassParam", [&] { CallGetBaseClassParam(*s, s->edMG002, &params); }},
                 {"SetReturn", [&] { CallSetReturn(*s, s->edMG002, OleVariant("2025")); }}};
    for (const Case& c : cases) {
        EXPECT_THROW(c.call(), Exception) << c.name;
        EXPECT_EQ(s->LookupMode(), lmOpen) << c.name;
    }
}

TEST_F(RadicalScreenTest, PickersWriteTheChosenValue) {
    TScreenPtr s = Opened();
    auto* data = new TClientDataSet(s.get());
    data->FieldDefs().Add("MG002", TFieldType::ftString, 8);
    data->FieldDefs().Add("MG010", TFieldType::ftDate);
    data->FieldDefs().Add("MG003", TFieldType::ftString, 20);
    data->CreateDataSet();
    data->Append();
    const std::string today = FormatDateTime("yyyymmdd", Date());
    struct Case {
        const char* field;
        std::optional<std::string> before;
        int dateKind;
        std::string asked;
    } cases[] = {
        {"MG002", "20250105", 1, "date 20250105"},
        {"MG002", std::nullopt, 1, "date " + today},
        {"MG002", "2025AB01", 1, "date " + today},  // not a storage date
        {"MG002", "20250105", 4, "date 20250105 roc"},
    };
    TField* text = data->FieldByName("MG002");
    for (const Case& c : cases) {
        if (c.before) text->SetAsString(*c.before); else text->Clear();
        s->DateFormatKind = c.dateKind;
        pickers->asked.clear();
        pickers->texts.push_back(std::string("20250110"));
        s->PickDate(text);
        ASSERT_EQ(pickers->asked.size(), 1u);
        EXPECT_EQ(pickers->asked[0], c.asked) << c.before.value_or("null");
        EXPECT_EQ(text->AsString(), "20250110");
    }
    s->DateFormatKind = 1;
    // A date field starts from its value, today when it has none; a cancelled picker writes nothing.
    TField* date = data->FieldByName("MG010");
    struct DateCase {
        std::optional<std::string> value;
        std::string asked;
    } dateCases[] = {{"20240229", "date 20240229"}, {std::nullopt, "date " + today}};
    for (const DateCase& c : dateCases) {
        if (c.value) date->SetAsDateTime(YMDToDate(*c.value)); else date->Clear();
        pickers->asked.clear();
        pickers->texts.push_back(std::nullopt);
        s->PickDate(date);
        EXPECT_EQ(pickers->asked, std::vector<std::string>{c.asked});
        EXPECT_EQ(date->IsNull(), !c.value.has_value());
    }

    TField* phrase = data->FieldByName("MG003");
    phrase->SetAsString("x");
    pickers->texts.push_back(std::string("second"));
    s->PickPhrase(phrase);
    EXPECT_EQ(phrase->AsString(), "second");
    pickers->texts.push_back(std::nullopt);
    s->PickPhrase(phrase);
    EXPECT_EQ(phrase->AsString(), "second");
}

TEST_F(RadicalScreenTest, TwoScreensOpenAtOnceBindToTheirOwnDataModule) {
    TScreenPtr first = NewScreen();
    TScreenPtr second = NewScreen();
    for (TfrmRadicalProbe* s : {first.get(), second.get()}) {
        EXPECT_EQ(s->edMG002->DataSource(), s->Module()->dsMain);
        EXPECT_EQ(s->edUDF01->DataSource(), s->Module()->dsMain);
        EXPECT_EQ(s->edOther->DataSource(), s->Module()->dsOther);
    }
    EXPECT_NE(first->Module(), second->Module());
    // The first one going leaves the second bound as it was.
    TdmRadicalProbe* module = second->Module();
    first.reset();
    EXPECT_EQ(second->edMG002->DataSource(), module->dsMain);
}

TEST_F(RadicalScreenTest, ReplaceDataSourceRebindsByName) {
    TScreenPtr s = NewScreen();
    auto* replacement = new TDataSource(s.get());
    replacement->SetName("dsMain");  // owned by the form, named like the module's
    s->ReplaceDataSource(replacement);
    EXPECT_EQ(s->edMG002->DataSource(), replacement);
    EXPECT_EQ(s->edUDF01->DataSource(), replacement);
    EXPECT_EQ(s->edOther->DataSource(), s->Module()->dsOther);
}

TEST_F(RadicalScreenTest, ArrangeToolBarPlacesTheVisibleButtonsSideBySide) {
    TScreenPtr s = NewScreen();
    auto* bar = new TToolBar(s.get());
    bar->SetParent(s.get());
    std::vector<TToolButton*> buttons;
    for (int i = 0; i < 4; ++i) {
        auto* b = new TToolButton(s.get());
        b->SetParent(bar);
        buttons.push_back(b);
    }
    // Moved and resized after the bar placed them; the second one hidden.
    for (int i = 0; i < 4; ++i) buttons[static_cast<size_t>(i)]->SetBounds(200, 0, 30 + 10 * i, 22);
    buttons[1]->SetVisible(false);
    s->ArrangeToolBar(bar);
    EXPECT_EQ(buttons[0]->Left(), 0);
    EXPECT_EQ(buttons[2]->Left(), 30);
    EXPECT_EQ(buttons[3]->Left(), 80);
}

TEST_F(RadicalScreenTest, ProgramsAndTitlesGoThroughTheWorkCentre) {
    TScreenPtr s = Opened();
    std::string title;
    s->GetProgramTitle("PERI07", title);
    EXPECT_EQ(title, "会计期间设置作业");
    std::vector<std::string> started;
    workCenter->StartProgram = [&](const std::string& program, const OleVariant& param) {
        started.push_back(program + " " + VarToStr(param));
        return 0;
    };
    EXPECT_EQ(s->RunProgram("PERI08", "MG001='2025'"), 0);
    EXPECT_EQ(started, std::vector<std::string>{"PERI08 MG001='2025'"});
}

// A program that runs the screen itself: no built-in identity; the settings say who opens it.
TEST_F(RadicalScreenTest, StandAloneOpenRefusesWithoutAnIdentityAndClosesAtTheFirstPaint) {
    TEnvironmentScope scopeEnv;
    scopeEnv.Set("QW_USER", nullptr);
    scopeEnv.Set("QW_COMPANY", nullptr);
    scopeEnv.Set("QW_DATABASE", nullptr);
    messages.Answer(mbOK);
    TScreenPtr s = NewScreen("/opt/velmora/PERI07C");
    EXPECT_TRUE(s->OpenFailed);
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Last().Text, SNoStandAloneIdentity);
    EXPECT_EQ(messages.Last().Caption, "Error!!");
    EXPECT_EQ(messages.Last().Type, mtError);
    EXPECT_EQ(s->Brokers()->UserID, "");
    s->Show();
    ProcessUntil([&] { return s->closes > 0; });
    EXPECT_EQ(s->closes, 1);
    EXPECT_FALSE(s->Visible());
}

TEST_F(RadicalScreenTest, StandAloneOpenTakesTheIdentityFromTheSettings) {
    TEnvironmentScope scopeEnv;
    scopeEnv.Set("QW_USER", kUser);
    scopeEnv.Set("QW_COMPANY", kCompany);
    scopeEnv.Set("QW_DATABASE", kDatabase);
    RegisterWorkCenter(workCenter);
    TScreenPtr s = NewScreen("/opt/velmora/PERI07C");
    UnregisterWorkCenter();
    EXPECT_FALSE(s->OpenFailed);
    EXPECT_TRUE(messages.Shown().empty()) << (BoxTexts().empty() ? "" : BoxTexts()[0]);
    EXPECT_EQ(s->Brokers()->UserID, kUser);
    EXPECT_EQ(s->Brokers()->ProgramCode, "PERI07");
    EXPECT_EQ(s->Caption(), "会计期间设置作业[Test company]");
    EXPECT_EQ(s->Rights.ToString(), "[0..14,30..33,36..59]");
    // Outside a host the extra value is an empty one-element two-dimensional array.
    EXPECT_EQ(s->ExtraValue.DimCount(), 2);
}

}  // namespace

namespace {

// The data module's long runs show the screen's progress window: one window, owned by the screen,
// stepped and freed when the run ends; the exports write below the screen's profile folder.
TEST_F(RadicalScreenTest, TheProgressWindowOfLongRunsIsTheScreens) {
    TScreenPtr s = NewScreen();
    IDataModuleScreen& screen = *s;
    screen.ScreenProgressShow("查询结果转 Excel 文件进度", 0, 2);
    auto* window = dynamic_cast<TfrmShowStatus*>(s->FindComponent("frmShowStatus"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Visible());
    EXPECT_EQ(window->Label1->Caption(), "查询结果转 Excel 文件进度");
    screen.ScreenProgressShow("again", 0, 3);
    EXPECT_EQ(s->FindComponent("frmShowStatus"), window) << "shown again, not made again";
    for (int i = 0; i < 5; ++i) screen.ScreenProgressStepIt();
    EXPECT_EQ(window->StatusBar->Progress(), 3);
    screen.ScreenProgressClose();
    EXPECT_EQ(s->FindComponent("frmShowStatus"), nullptr) << "freed when the run ends";
    screen.ScreenProgressStepIt();   // nothing to step: no window
    screen.ScreenProgressClose();
    s->ProfileFolder = "/home/u/Profile/";
    EXPECT_EQ(screen.ScreenProfileFolder(), "/home/u/Profile/");
}

}  // namespace

namespace {

// ---- the two builds: each scenario runs on the current and on the older feature table (kBuilds) ----

// HelpTopicDigitTest: the older groups know no "Q" and always take "1" as middle digit; every field of a
// cdsMain editor gives its topic, digit or not.
TEST_F(RadicalScreenTest, HelpGroupsAndFieldTopicsOfBothBuilds) {
    struct Case {
        const char* module;
        bool udfField;            // the focus on edUDF01, else on edMG002
        const char* current;      // the CallHelp request, "" for none
        const char* older;
    } cases[] = {
        {"/opt/velmora/C_PKG/PERI07C.so", false, "CallHelp PER 11071002", "CallHelp PER 11071002"},
        {"/opt/velmora/C_PKG/PERI07C.so", true, "CallHelp PER 11070000", "CallHelp PER 11071F01"},
        {"/opt/velmora/C_PKG/PERQ07C.so", false, "CallHelp PER 14071002", ""},
        {"/opt/velmora/C_PKG/PERA07C.so", false, "CallHelp PER 64071002", "CallHelp PER 61071002"},
    };
    for (const TBuild& b : kBuilds) {
        TBuildFeaturesScope buildScope(b.table());
        TScreenPtr s = Opened();
        for (const Case& c : cases) {
            s->SetModuleFileName(c.module);
            ShowWithFocus(*s, c.udfField ? s->edUDF01 : s->edMG002);
            workCenter->Log.clear();
            s->ShowHelp();
            const std::string expected = b.current ? c.current : c.older;
            const std::string got = workCenter->Log.empty() ? std::string() : workCenter->Log.back();
            EXPECT_EQ(got, expected) << b.name << " " << c.module << (c.udfField ? " UDF01" : " MG002");
        }
    }
}

// LookupWindowExchange: the older screen has no lookup mode; F2 and its message go straight to the F2
// code, and the lookup window's two call-backs do nothing.
TEST_F(RadicalScreenTest, TheLookupWindowExchangeOnlyInTheCurrentBuild) {
    for (const TBuild& b : kBuilds) {
        TBuildFeaturesScope buildScope(b.table());
        TScreenPtr s = Opened();
        ShowWithFocus(*s, s->edMG002);
        // A mode left over: the current build opens anew, the older one never reads it.
        s->FLookupMode = lmFinish;
        EXPECT_TRUE(SendLookupMessage(s->edMG002, UM_F2KEY)) << b.name;
        ASSERT_EQ(s->calls.size(), 1u) << b.name;
        EXPECT_EQ(s->calls[0].mode, b.current ? lmOpen : lmFinish) << b.name;
        s->FLookupMode = lmFinish;
        PressKey(s->edMG002, Qt::Key_F2);
        ASSERT_EQ(s->calls.size(), 2u) << b.name;
        EXPECT_EQ(s->calls[1].mode, b.current ? lmOpen : lmFinish) << b.name;
        s->FLookupMode = lmDescribe;
        EXPECT_EQ(s->LookupMode(), b.current ? lmDescribe : lmOpen) << b.name << ": what the broker reads";
        s->FLookupMode = lmOpen;

        s->calls.clear();
        TInteraParam params;
        CallGetBaseClassParam(*s, s->edMG002, &params);
        CallSetReturn(*s, s->edMG002, OleVariant("2025"));
        EXPECT_EQ(s->calls.size(), b.current ? 2u : 0u) << b.name;
        EXPECT_EQ(params.OpenParams.IsArray(), b.current) << b.name;
        EXPECT_EQ(params.Caption, b.current ? s->Caption() : std::string()) << b.name;
        s->SetLookupOpenParams(OleVariant("kept"));
        EXPECT_EQ(s->LookupOpenParams, b.current ? OleVariant("kept") : OleVariant()) << b.name;
        s->FLookupReturnValue = OleVariant("2025");
        EXPECT_EQ(s->LookupReturnValue(), b.current ? OleVariant("2025") : OleVariant()) << b.name;
    }
}

// LookupDataConnection: closing disconnects the lookup-data server only where the build has one.
TEST_F(RadicalScreenTest, ClosingDisconnectsTheLookupDataServerOnlyInTheCurrentBuild) {
    for (const TBuild& b : kBuilds) {
        TScreenPtr s = Opened();  // opened with both connections
        ASSERT_TRUE(s->Module()->MIDAS.Connected());
        ASSERT_TRUE(s->Module()->scLookUpData.Connected());
        TBuildFeaturesScope buildScope(b.table());
        TCloseAction action = caHide;
        s->TfrmRadical::FormClose(s.get(), action);
        EXPECT_FALSE(s->Module()->MIDAS.Connected()) << b.name;
        EXPECT_EQ(s->Module()->scLookUpData.Connected(), !b.current) << b.name;
        s->Module()->scLookUpData.Close();
    }
}

}  // namespace
