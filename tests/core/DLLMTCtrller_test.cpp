// The controller against a fake screen form: the export, the version check, the open sequence and its
// notifications, SetMode and SetParams, every result without a form, closing and the kept results.
#include "core/DLLMTCtrller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/Brokers.h"
#include "core/BuildVariant.h"
#include "core/DLLFunc.h"
#include "platform/classes/MessageService.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Null except while a ControllerTest runs: SetUp points it at the fixture's vector and TearDown
// clears it, so Log checks it before writing.
std::vector<std::string>* gLog = nullptr;  // what the fake forms did, in order
// Constructor adds one and destructor takes one off, so a value other than 0 after a test means a
// form was leaked or freed twice.
int gLiveForms = 0;

// Stands in for a real screen and writes its calls and events into one shared log. The
// controller's notifications land in the same log, so a single vector comparison checks the order
// between the two sides.
class TFakeForm : public TComponent, public IRadicalForm {
public:
    TFakeForm() : TComponent(nullptr), brokers(new TBrokers(this)) {
        ++gLiveForms;
        // OnHide stays unassigned on purpose of the expected logs: hiding then shows the
        // controller's notification alone, which also proves that the controller copes with an
        // empty old handler.
        OnShow = TNotifyEvent(this, &TFakeForm::FormShow);
        OnClose = TFormCloseEvent(this, &TFakeForm::FormClose);
        OnDestroy = TNotifyEvent(this, &TFakeForm::FormDestroy);
    }
    ~TFakeForm() override { --gLiveForms; }

    bool Open(const OleVariant& Params) override {
        // Logged before the raise or the result, so the entry is there even when Open fails. For
        // an array only the first element is logged: {"DS", "DEMO", ...} gives "open DS".
        Log("open " + VarToStr(Params.IsArray() ? Params[0] : Params));
        if (openRaises) throw Exception("open failed");
        return openResult;
    }
    void UpdateControls() override { Log("update"); }
    uint16_t OperationFlags() const override { return flags; }
    void SetOperationFlags(uint16_t f) override { flags = f; }
    uint8_t OpenMode() const override { return openMode; }
    void SetOpenMode(uint8_t m) override { openMode = m; }
    void SetModeValue(const OleVariant& v) override { modeValue = v; }
    void SetHostText(const std::string& t) override { hostText = t; }
    void SetHostValue(const OleVariant& v) override { hostValue = v; }
    int32_t ResultCode() const override { return resultCode; }
    OleVariant ResultValue() const override { return resultValue; }
    std::string VersionText() const override { return "881123-0.00.01"; }
    void SetModuleFileName(const std::string& path) override { moduleFileName = path; }
    TBrokers* Brokers() const override { return brokers; }
    TObject* FormObject() override { return this; }
    bool FormVisible() const override { return visible; }
    void SetFormVisible(bool v) override {
        // Setting the state the form already has fires nothing, so each real change gives exactly
        // one event.
        if (v == visible) return;
        // The state changes before the event runs, so a handler that asks FormVisible sees the new
        // value.
        visible = v;
        if (v && OnShow) OnShow(this);
        if (!v && OnHide) OnHide(this);
    }
    bool FormMinimized() const override { return minimized; }
    void RestoreForm() override { minimized = false; Log("restore"); }
    void BringFormToTop() override { Log("top"); }
    THostHandle FormHandle() override { return 0x1234; }
    int ShowFormModal() override {
        SetFormVisible(true);
        // UserClose deletes this object, so after it the method may only return a constant and
        // must not touch a member.
        if (userClosesInModal) UserClose();
        return 1;
    }
    bool FormDestroying() const override { return IsDestroying(); }
    void FreeForm() override {
        // Marking comes first so that FormDestroying already answers true while the OnDestroy
        // handler runs. The object is gone after the last statement, and callers must not use the
        // form again.
        Destroying();
        if (OnDestroy) OnDestroy(this);
        delete this;
    }
    TFormEventHooks ExchangeEventHooks(const TFormEventHooks& hooks) override {
        Log("hook");
        // The old handlers are copied out before they are overwritten, and the caller gets them
        // back to chain to. That is how "form show" can still appear in the log once the
        // controller's own handler sits in OnShow.
        TFormEventHooks old{OnShow, OnHide, OnDestroy, OnClose};
        OnShow = hooks.OnShow;
        OnHide = hooks.OnHide;
        OnDestroy = hooks.OnDestroy;
        OnClose = hooks.OnClose;
        return old;
    }

    // The user closes the window: OnClose, then the form frees itself (caFree).
    void UserClose() {
        // The handler receives the action by reference. If it changed the 2, the form would stay
        // alive and OnDestroy would not fire.
        int action = 2;
        if (OnClose) OnClose(this, action);
        if (action == 2) FreeForm();
    }

    void FormShow(TObject*) { Log("form show"); }
    void FormClose(TObject*, int&) { Log("form close"); }
    void FormDestroy(TObject*) { Log("form destroy"); }
    static void Log(const std::string& s) {
        if (gLog) gLog->push_back(s);
    }

    TBrokers* brokers;
    TNotifyEvent OnShow, OnHide, OnDestroy;
    TFormCloseEvent OnClose;
    // 511 is 0x1FF, all nine low bits set. The SetMode cases start from this value and then check
    // which bits were taken away.
    uint16_t flags = 511;
    uint8_t openMode = 0;
    OleVariant modeValue, hostValue, resultValue;
    std::string hostText, moduleFileName;
    int32_t resultCode = 0;
    bool visible = false, minimized = false, openResult = true, openRaises = false, userClosesInModal = false;
};

// The controller makes the form itself, so this is how a test reaches it. It is not cleared when
// the form is freed; read it only while that form is alive.
TFakeForm* gLastForm = nullptr;
IRadicalForm* NewFakeForm() { return gLastForm = new TFakeForm(); }

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLog = &log;
        // Set afresh for each test, so a test may replace or null the form class without putting
        // it back.
        frmRadicalClass = &NewFakeForm;
        workCenter->Answer("DependencyVersion", 8000);
        // The raw pointer is stored in the same expression so that both name the same object
        // before any notification can arrive.
        controller.reset(current = GetController());
        controller->WorkCenter = workCenter;
        controller->OnHostNotify = THostNotifyEvent(this, &ControllerTest::HostNotify);
    }
    void TearDown() override {
        // Freeing the controller may close an open form, which still logs and notifies. It
        // therefore has to happen before gLog is cleared and before the live forms are counted.
        controller.reset();
        gLog = nullptr;
        EXPECT_EQ(gLiveForms, 0);
    }
    void HostNotify(int code, TObject* sender) {
        // Compared with current and not with controller.get(), because unique_ptr has already let
        // go of the pointer when it deletes the object.
        EXPECT_EQ(sender, static_cast<TObject*>(current));
        // Codes are logged as three hex digits, so "notify 100" stands for 0x100, not for decimal
        // 100.
        log.push_back("notify " + IntToHex(code, 3));
    }
    OleVariant OpenParams() { return OleVariant::ArrayOf({"DS", "DEMO", "DEMODB", 0, OleVariant()}); }
    TFakeForm* OpenForm() {
        // EXPECT and not ASSERT, since the ASSERT macros return without a value and cannot be used
        // in a function that returns one. A failed Open is reported and the test goes on.
        EXPECT_EQ(controller->Open(OpenParams()), 0);
        return gLastForm;
    }

    // Declared before the controller, so it outlives it: members are destroyed in reverse order
    // and a closing form still writes here.
    std::vector<std::string> log;
    std::shared_ptr<TRecordingDispatch> workCenter = std::make_shared<TRecordingDispatch>();
    std::unique_ptr<TDLLBaseController> controller;
    TDLLBaseController* current = nullptr;  // the controller as Sender, also while it is being freed
    TScriptedMessages messages;
    // Built from messages, so it must stay declared after it; it is then also destroyed first.
    TMessageServiceScope scope{messages};
};

TEST(GetControllerTest, EveryCallMakesANewController) {
    std::unique_ptr<TDLLBaseController> a(GetController()), b(GetController());
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->ClassName(), "TDLLMTCtrller");
    EXPECT_TRUE(a->WorkCenter.IsEmpty());
    EXPECT_TRUE(a->ResultValue.IsEmpty());
    EXPECT_EQ(a->ResultCode, 0);
    EXPECT_FALSE(a->OnHostNotify.Assigned());
}

TEST(GetControllerTest, UnsetClassRaises) {
    TDLLControllerClass saved = DLLControllerClass;
    DLLControllerClass = nullptr;
    try {
        GetController();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "QWK DLL Internal Error :\rNot Assign \"DLLControllerClass\" varible");
    }
    // Neither ADD_FAILURE nor the catch leaves the function, so the global is restored on both
    // paths and later tests can still make controllers.
    DLLControllerClass = saved;
}

TEST_F(ControllerTest, OpenSequenceAndNotifications) {
    TFakeForm* form = OpenForm();
    // The host hears 0x100 before the hooks go in, and the hooks are in place before the form's
    // own Open runs, so events raised during Open would already reach the controller.
    EXPECT_EQ(log, (std::vector<std::string>{"notify 100", "hook", "open DS"}));
    EXPECT_TRUE(form->brokers->WorkCenter.IsDispatch());
    EXPECT_FALSE(form->moduleFileName.empty());
    EXPECT_EQ(form->moduleFileName[0], '/');
    log.clear();
    controller->SetVisible(WordTrue);
    // The form's own handler runs first, then the host is told, and only then is the window
    // brought to the top.
    EXPECT_EQ(log, (std::vector<std::string>{"form show", "notify 110", "top"}));
    EXPECT_EQ(controller->GetVisible(), WordTrue);
    log.clear();
    controller->SetVisible(WordFalse);
    EXPECT_EQ(log, (std::vector<std::string>{"notify 120"}));
    EXPECT_EQ(controller->GetVisible(), WordFalse);
}

TEST_F(ControllerTest, SecondOpenRunsTheFormsOpenButHooksOnce) {
    TFakeForm* form = OpenForm();
    log.clear();
    EXPECT_EQ(controller->Open(OleVariant::ArrayOf({"U2", "", "", 0, 0})), 0);
    EXPECT_EQ(gLastForm, form);
    // Neither "hook" nor "notify 100" may appear again. Hooking twice would save the controller's
    // own handlers as the old ones, and an event would then no longer run through the chain once.
    EXPECT_EQ(log, (std::vector<std::string>{"open U2"}));
    log.clear();
    controller->SetVisible(WordTrue);  // each event still reaches the form's handler once
    EXPECT_EQ(log, (std::vector<std::string>{"form show", "notify 110", "top"}));
}

TEST_F(ControllerTest, OpenAnswersTheFormsResultAndPassesItsException) {
    frmRadicalClass = [] {
        IRadicalForm* f = NewFakeForm();
        // The flag is set before the controller receives the form, as Open is called on it at
        // once.
        static_cast<TFakeForm*>(f)->openResult = false;
        return f;
    };
    EXPECT_EQ(controller->Open(OpenParams()), -1);
    // A false result gives -1 but keeps the form. The second Open therefore meets the same form,
    // and its exception does not discard it either.
    EXPECT_FALSE(controller->IsClosed());
    gLastForm->openRaises = true;
    EXPECT_THROW(controller->Open(OpenParams()), Exception);
    // Hooked already: closing works normally.
    log.clear();
    controller->Close(false);
    EXPECT_EQ(log, (std::vector<std::string>{"form close", "notify 140", "form destroy", "notify 130"}));
}

TEST_F(ControllerTest, OpenWithoutFormClassRaises) {
    frmRadicalClass = nullptr;
    try {
        controller->Open(OpenParams());
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "QWK DLL Internal Error :\rNot Assign \"frmRadicalClass\" varible");
    }
    EXPECT_TRUE(controller->IsClosed());
}

TEST_F(ControllerTest, VersionCheck) {
    const std::string old = "This program's version is too old, please update.";
    const std::string hostOld = "VexlorWorkCenter version too old,please update.";
    // Differs from hostOld only in the last character, an exclamation mark in place of the full
    // stop, so the order of the two boxes can be told apart.
    const std::string fail = "VexlorWorkCenter version too old,please update!";
    struct Case {
        OleVariant answer;
        std::vector<std::string> boxes;
    } cases[] = {
        {7999, {hostOld, fail}},
        {8001, {old, fail}},
        {OleVariant(), {hostOld, fail}},
    };
    for (const Case& c : cases) {
        messages.Clear();
        workCenter->Answer("DependencyVersion", c.answer);
        try {
            controller->Open(OpenParams());
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            // The exception joins both texts in the reverse order of the boxes: for 8001 the boxes
            // are old, then fail, while the message is fail followed by old.
            EXPECT_EQ(e.Message(), fail + c.boxes[0]);
        }
        ASSERT_EQ(messages.Shown().size(), c.boxes.size());
        for (size_t i = 0; i < c.boxes.size(); ++i) EXPECT_EQ(messages.Shown()[i].Text, c.boxes[i]);
        // The form was freed and forgotten, without notifications.
        EXPECT_TRUE(controller->IsClosed());
        EXPECT_EQ(gLiveForms, 0);
    }
    // The log is not cleared inside the loop, so these counts cover all the refused attempts
    // together.
    EXPECT_EQ(std::count(log.begin(), log.end(), "notify 130"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "notify 100"), 0);
    // The next Open checks again and, with the right answer, opens.
    workCenter->Answer("DependencyVersion", 8000);
    messages.Clear();
    EXPECT_EQ(controller->Open(OpenParams()), 0);
    EXPECT_TRUE(messages.Shown().empty());
}

// The older build opens under the 70xx hosts only; refused, it shows the same two boxes.
TEST_F(ControllerTest, OlderBuildVersionCheck) {
    TBuildFeaturesScope older(OlderBuildFeatures());
    const std::string hostOld = "VexlorWorkCenter version too old,please update.";
    const std::string fail = "VexlorWorkCenter version too old,please update!";
    struct Case {
        int answer;
        bool opens;
    } cases[] = {{7000, true}, {7099, true}, {7050, true}, {7100, false}, {6999, false}, {8000, false}, {-7000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // An accepted answer leaves a form open, so each case gets a new controller that has none
        // and must run the check.
        controller.reset(current = GetController());
        controller->WorkCenter = workCenter;
        messages.Clear();
        workCenter->Answer("DependencyVersion", c.answer);
        if (c.opens) {
            EXPECT_EQ(controller->Open(OpenParams()), 0);
            EXPECT_TRUE(messages.Shown().empty());
            continue;
        }
        try {
            controller->Open(OpenParams());
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), fail + hostOld);
        }
        ASSERT_EQ(messages.Shown().size(), 2u);
        EXPECT_EQ(messages.Shown()[0].Text, hostOld);
        EXPECT_EQ(messages.Shown()[1].Text, fail);
    }
    // The current build refuses the older host.
    TBuildFeaturesScope currentBuild(CurrentBuildFeatures());
    controller.reset(current = GetController());
    controller->WorkCenter = workCenter;
    workCenter->Answer("DependencyVersion", 7000);
    EXPECT_THROW(controller->Open(OpenParams()), Exception);
    // IsSupportedHostVersion keeps to the 70xx range even with the current build's features in
    // force, so it does not tell whether Open would accept a host in this build.
    EXPECT_FALSE(IsSupportedHostVersion(8000));
    EXPECT_TRUE(IsSupportedHostVersion(7099));
}

TEST_F(ControllerTest, VersionCheckWithoutWorkCentre) {
    controller->WorkCenter = OleVariant();
    try {
        controller->Open(OpenParams());
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        // rfind with position 0 is a prefix test. The rest of the message is left open; the next
        // check only asks that something follows the fixed text.
        EXPECT_EQ(e.Message().rfind("VexlorWorkCenter version too old,please update!", 0), 0u);
        EXPECT_GT(e.Message().size(), std::string("VexlorWorkCenter version too old,please update!").size());
    }
    // One box, not two: with no work centre to ask, no verdict on a version is shown before the
    // general failure text.
    ASSERT_EQ(messages.Shown().size(), 1u);
    // This dispatch has no answer for DependencyVersion, so here the question itself cannot be
    // answered.
    auto strict = std::make_shared<TRecordingDispatch>();
    strict->SetStrict(true);
    controller->WorkCenter = strict;
    EXPECT_THROW(controller->Open(OpenParams()), Exception);
    EXPECT_EQ(gLiveForms, 0);
}

TEST_F(ControllerTest, ResultsWithoutAForm) {
    // A marker value: GetInfo has to leave its output argument alone when it answers -1.
    OleVariant info = "untouched";
    EXPECT_EQ(controller->GetVersion(), "");
    EXPECT_EQ(controller->GetVisible(), WordFalse);
    controller->SetVisible(WordTrue);
    EXPECT_EQ(controller->GetHandle(), 0u);
    EXPECT_EQ(controller->SetParams(OleVariant::ArrayOf({0, "x"})), -1);
    EXPECT_EQ(controller->SetMode(1, 0, OleVariant()), -1);
    EXPECT_TRUE(controller->ShowModal().IsEmpty());
    // Both kinds of Close do nothing without a form, and calling them one after the other is
    // allowed.
    controller->Close(false);
    controller->Close(true);
    EXPECT_EQ(controller->GetInfo(info), -1);
    EXPECT_EQ(info, OleVariant("untouched"));
    EXPECT_TRUE(controller->IsClosed());
    EXPECT_TRUE(log.empty());
}

TEST_F(ControllerTest, ResultsWithAForm) {
    TFakeForm* form = OpenForm();
    form->brokers->UserID = "DS";
    form->brokers->CompanyID = "DEMO";
    form->brokers->ProgramCode = "PERI07";
    form->brokers->ProgramAttrs.Title = "会计期间设置作业";
    EXPECT_EQ(controller->GetVersion(), "881123-0.00.01");
    EXPECT_EQ(controller->GetHandle(), 0x1234u);
    OleVariant info;
    EXPECT_EQ(controller->GetInfo(info), 0);
    // The upper bound is inclusive and the array starts at 0, so 3 means four elements.
    ASSERT_EQ(info.HighBound(1), 3);
    EXPECT_EQ(info[0], OleVariant("DS"));
    EXPECT_EQ(info[1], OleVariant("DEMO"));
    EXPECT_EQ(info[2], OleVariant("PERI07"));
    EXPECT_EQ(info[3], OleVariant("会计期间设置作业"));
    EXPECT_FALSE(controller->IsClosed());
}

TEST_F(ControllerTest, SetVisibleRestoresAMinimisedForm) {
    TFakeForm* form = OpenForm();
    form->minimized = true;
    log.clear();
    controller->SetVisible(WordTrue);
    // Restoring follows showing and comes before raising the window.
    EXPECT_EQ(log, (std::vector<std::string>{"form show", "notify 110", "restore", "top"}));
}

TEST_F(ControllerTest, SetModeMasksAndModes) {
    struct Step {
        // Each step is one SetMode call on the same form, so withdrawn flags carry over from step
        // to step within a case.
        int mode;
        int operations;
        uint16_t flags;
        uint8_t openMode;
        bool keepsValue;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"everything withdrawn", {{1, 0, 256, 1, false}}},
        {"add query modify", {{0, 0x0D, 0x0107, 0, false}}},
        {"no give-back", {{0, 0x0D, 0x0107, 0, false}, {0, 0xFF, 0x0107, 0, false}}},
        {"high bits ignored", {{2, 0x1FF, 511, 2, false}, {3, 0x100, 256, 3, false}}},
        {"each bit", {{4, 0xFE, 511 & ~0x0001, 4, false}, {5, 0xFD, 511 & ~0x0009, 5, false}}},
        {"print only withdrawn", {{6, 0xEF, 511 & ~0x0010, 0, false}}},
        {"mode 7 keeps the value", {{7, 0xFF, 511, 7, true}}},
        {"mode 8", {{8, 0xFF, 511, 8, true}}},
        {"mode 9 is browse", {{9, 0xFF, 511, 0, false}}},
        {"mode 10 becomes 9", {{10, 0xFF, 511, 9, true}}},
        {"mode 11 is browse", {{11, 0xFF, 511, 0, false}}},
        {"mode 12 becomes 10", {{12, 0xFF, 511, 10, false}}},
        {"mode 13 becomes 11", {{13, 0xFF, 511, 11, false}}},
        {"mode 14", {{14, 0xFF, 511, 0, false}}},
        {"negative mode", {{-1, 0xFF, 511, 0, false}}},
    };
    for (const Case& c : cases) {
        // The replacement has no OnHostNotify, so the log holds form entries only. It also means
        // that HostNotify is not called for an old controller whose address no longer equals
        // current.
        controller.reset(current = GetController());
        controller->WorkCenter = workCenter;
        TFakeForm* form = OpenForm();
        for (const Step& s : c.steps) {
            log.clear();
            // Emptied before each step; otherwise a value kept by an earlier step would look as if
            // this mode had passed it on.
            form->modeValue = OleVariant();
            EXPECT_EQ(controller->SetMode(s.mode, s.operations, "value"), 0) << c.name;
            EXPECT_EQ(form->flags, s.flags) << c.name;
            EXPECT_EQ(form->openMode, s.openMode) << c.name;
            EXPECT_EQ(form->modeValue == OleVariant("value"), s.keepsValue) << c.name;
            EXPECT_EQ(log, (std::vector<std::string>{"update"})) << c.name;
        }
    }
}

// The older screens have no import mode: host mode 13 opens them in mode 0.
TEST_F(ControllerTest, OlderBuildHasNoImportMode) {
    for (auto [features, openMode] : {std::pair{CurrentBuildFeatures(), 11}, std::pair{OlderBuildFeatures(), 0}}) {
        TBuildFeaturesScope build(features);
        controller.reset(current = GetController());
        controller->WorkCenter = workCenter;
        // The answer has to suit the build in force, 8000 or 7000, or Open would raise before
        // SetMode is reached.
        workCenter->Answer("DependencyVersion", features.CurrentHostVersionCheck ? 8000 : 7000);
        TFakeForm* form = OpenForm();
        EXPECT_EQ(controller->SetMode(13, 0xFF, "value"), 0);
        EXPECT_EQ(form->openMode, openMode);
        EXPECT_EQ(OpenModeOfHostMode(12), 10) << "the other modes are the same";
    }
}

TEST_F(ControllerTest, SetParamsShapes) {
    struct Case {
        const char* name;
        OleVariant params;
        int32_t result;
        const char* hostText;
        OleVariant hostValue;
    } cases[] = {
        {"text", OleVariant::ArrayOf({0, "MG001='2025'"}), 0, "MG001='2025'", OleVariant()},
        {"text and value", OleVariant::ArrayOf({0, OleVariant::ArrayOf({"cond", 42})}), 0, "cond", 42},
        {"null element", OleVariant::ArrayOf({0, OleVariant::Null()}), 0, "", OleVariant()},
        {"one-element pair", OleVariant::ArrayOf({0, OleVariant::ArrayOf({"cond"})}), -1, "before", OleVariant()},
        {"too short", OleVariant::ArrayOf({0}), -1, "before", OleVariant()},
        {"null", OleVariant::Null(), -1, "before", OleVariant()},
        {"not an array", OleVariant("text"), -1, "before", OleVariant()},
        {"unassigned", OleVariant(), -1, "before", OleVariant()},
    };
    TFakeForm* form = OpenForm();
    for (const Case& c : cases) {
        form->hostText = "before";
        form->hostValue = OleVariant();
        EXPECT_EQ(controller->SetParams(c.params), c.result) << c.name;
        EXPECT_EQ(form->hostText, c.hostText) << c.name;
        EXPECT_EQ(form->hostValue, c.hostValue) << c.name;
    }
}

TEST_F(ControllerTest, CloseLoudAndSilent) {
    TFakeForm* form = OpenForm();
    form->resultCode = 2;
    form->resultValue = "done";
    log.clear();
    controller->Close(false);
    EXPECT_EQ(log, (std::vector<std::string>{"form close", "notify 140", "form destroy", "notify 130"}));
    // The form is already freed here, so these values can only come from the copies the controller
    // took while it was closing.
    EXPECT_EQ(controller->ResultCode, 2);
    EXPECT_EQ(controller->ResultValue, OleVariant("done"));
    EXPECT_TRUE(controller->IsClosed());

    OpenForm();
    log.clear();
    controller->Close(true);
    // A silent close skips OnClose, so both "form close" and notification 0x140 are missing, but
    // the destroy notification still goes out.
    EXPECT_EQ(log, (std::vector<std::string>{"form destroy", "notify 130"}));
    EXPECT_TRUE(controller->IsClosed());
}

TEST_F(ControllerTest, UserClosesTheScreen) {
    TFakeForm* form = OpenForm();
    form->resultCode = 2;
    form->resultValue = "user";
    log.clear();
    // The controller does not start this close. It learns of it only through the hooked events,
    // yet it must end in the same state as after its own Close.
    form->UserClose();
    EXPECT_EQ(log, (std::vector<std::string>{"form close", "notify 140", "form destroy", "notify 130"}));
    EXPECT_TRUE(controller->IsClosed());
    EXPECT_EQ(controller->GetHandle(), 0u);
    OleVariant info;
    EXPECT_EQ(controller->GetInfo(info), -1);
    EXPECT_EQ(controller->ResultCode, 2);
    EXPECT_EQ(controller->ResultValue, OleVariant("user"));
    // The next Open makes a new form, checks the version and notifies again.
    log.clear();
    // Forgets the calls of the first Open, so the count below belongs to the second one alone.
    workCenter->ClearCalls();
    OpenForm();
    // One Open reads the version twice, so a change that caches the answer will fail here.
    EXPECT_EQ(workCenter->CallsTo("DependencyVersion").size(), 2u);
    EXPECT_EQ(log.front(), "notify 100");
}

TEST_F(ControllerTest, ShowModalAnswersTheFormsResultAndCloses) {
    TFakeForm* form = OpenForm();
    form->resultValue = "modal";
    log.clear();
    EXPECT_EQ(controller->ShowModal(), OleVariant("modal"));
    EXPECT_TRUE(controller->IsClosed());
    // The same closing order as Close(false), run after the modal call has returned.
    EXPECT_EQ(log, (std::vector<std::string>{"form show", "notify 110", "form close", "notify 140", "form destroy",
                                             "notify 130"}));
    // A form that the user closed inside its modal loop.
    form = OpenForm();
    form->resultValue = "closed inside";
    form->userClosesInModal = true;
    // The form is deleted before ShowFormModal returns, so the answer has to come from the value
    // kept during closing and not from the form pointer.
    EXPECT_EQ(controller->ShowModal(), OleVariant("closed inside"));
    EXPECT_TRUE(controller->IsClosed());
}

TEST_F(ControllerTest, FreeingTheControllerClosesTheForm) {
    OpenForm();
    log.clear();
    controller.reset();
    // The destructor closes the way Close(false) does, with the OnClose step and both
    // notifications.
    EXPECT_EQ(log, (std::vector<std::string>{"form close", "notify 140", "form destroy", "notify 130"}));
}

TEST_F(ControllerTest, NoNotificationsWithoutCallback) {
    controller->OnHostNotify = nullptr;
    TFakeForm* form = OpenForm();
    form->UserClose();
    // The form's own entries are still in the log, so only those that start with "notify" are
    // counted.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& s) { return s.rfind("notify", 0) == 0; }), 0);
}

// The position of a virtual operation in the table, from the member pointer (Itanium C++ ABI: the
// table offset in bytes plus one).
template <class M>
long SlotOf(M member) {
    struct {
        uintptr_t ptr;
        ptrdiff_t adj;
    } repr;
    static_assert(sizeof(member) == sizeof(repr));
    // Copying the bytes gets at the representation without an invalid cast; the assertion above
    // makes sure that both have the same size.
    std::memcpy(&repr, &member, sizeof repr);
    EXPECT_EQ(repr.ptr % 2, 1u) << "not a virtual operation";
    // With 8-byte pointers a stored value of 17 means byte offset 16, which is slot 2.
    return static_cast<long>((repr.ptr - 1) / sizeof(void*));
}

TEST(ControllerContract, OperationsInSlotOrderRightAfterTheRootClass) {
    using B = TDLLBaseController;
    const long slots[] = {
        SlotOf(&B::GetVersion),   SlotOf(&B::GetVisible),    SlotOf(&B::SetVisible),  SlotOf(&B::GetHandle),
        SlotOf(&B::Open),         SlotOf(&B::SetParams),     SlotOf(&B::SetMode),     SlotOf(&B::ShowModal),
        SlotOf(&B::Close),        SlotOf(&B::GetInfo),       SlotOf(&B::IsClosed),    SlotOf(&B::DoFormCreate),
        SlotOf(&B::DoFormShow),   SlotOf(&B::DoFormHide),    SlotOf(&B::DoFormDestroy), SlotOf(&B::DoFormClose),
        SlotOf(&B::Notify),       SlotOf(&B::Reserved),
    };
    // Takes AfterConstruction as the last virtual operation of the root class. Adding one after it
    // there would shift the expected start and fail the whole table.
    const long first = SlotOf(&TObject::AfterConstruction) + 1;  // the root class's operations come first
    // Slots must be consecutive, so inserting, removing or reordering a virtual operation in the
    // base class fails from that index on.
    for (long i = 0; i < static_cast<long>(std::size(slots)); ++i) EXPECT_EQ(slots[i], first + i) << "operation " << i;
    // The concrete controller overrides in place and adds no operation before them.
    EXPECT_EQ(SlotOf(&TDLLMTCtrller::GetVersion), slots[0]);
    // Index 15 is DoFormClose in the table above; keep the number in step if the list changes.
    EXPECT_EQ(SlotOf(&TDLLMTCtrller::DoFormClose), slots[15]);
}

TEST(ControllerContract, FieldsInTheHostsOrder) {
    TDLLMTCtrller c;
    // Measures the byte distance on a live object, because offsetof is not guaranteed for a class
    // with virtual functions.
    auto at = [&](const void* field) {
        return reinterpret_cast<const char*>(field) - reinterpret_cast<const char*>(&c);
    };
    const ptrdiff_t offsets[] = {at(&c.Filler1),     at(&c.WorkCenter), at(&c.ResultCode), at(&c.Filler2),
                                 at(&c.ResultValue), at(&c.OnHostNotify), at(&c.Form)};
    // Strictly rising offsets prove the declaration order; the checks after it pin the alignment
    // and the gaps.
    for (size_t i = 1; i < std::size(offsets); ++i) EXPECT_LT(offsets[i - 1], offsets[i]) << "field " << i;
    EXPECT_EQ(offsets[1] % 8, 0);  // the variants on 8-byte boundaries
    EXPECT_EQ(offsets[4] % 8, 0);
    EXPECT_EQ(offsets[1] - offsets[0], 8);  // the filler fills the gap before the variant
    // ResultCode and the filler after it take eight bytes together, which keeps the second variant
    // on its boundary.
    EXPECT_EQ(offsets[4] - offsets[2], 8);
}

TEST_F(ControllerTest, ReservedSlotDoesNothing) {
    controller->Reserved();
    EXPECT_TRUE(log.empty());
}

}  // namespace
