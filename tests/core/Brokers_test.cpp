// TBrokers against recording fakes of the host's work centre and its services, and a scripted
// message service: what is called, with which arguments, and what the broker makes of the answers.
#include "core/Brokers.h"

#include <gtest/gtest.h>

#include <set>

#include "core/BuildVariant.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"

namespace {

// The owner screen as the broker sees it.
class TFakeScreen : public TComponent, public IBrokersOwner {
public:
    // The screen has no owner itself, but it becomes the owner of the broker that SetUp creates.
    TFakeScreen() : TComponent(nullptr) {}
    std::string BrokerCaption() const override { return caption; }
    std::string UICodePage() const override { return codePage; }
    int DisplayConvertMode() const override { return mode; }
    // Wraps the text in a visible mark instead of converting it, so a test can see which parts
    // went through the conversion, in which mode, and what was added afterwards.
    std::string ConvertText(const std::string& text, int m) const override {
        return m == 2 ? "<big5:" + text + ">" : m == 1 ? "<gb:" + text + ">" : text;
    }
    // An easily recognised number: tests look for 4711 in outgoing calls, as an integer in some
    // and as text in others.
    uintptr_t BrokerWindowHandle() const override { return 4711; }
    // Differs from the product numbers the fake work centre answers, 4 and 7, so a test can tell
    // which source the broker used.
    int ScreenProductID() const override { return 5; }
    bool HasRight(int element) const override { return rights.count(element) > 0; }
    int LookupMode() const override { return lookupMode; }
    void SetLookupOpenParams(const OleVariant& p) override { lookupOpenParams = p; }
    OleVariant LookupReturnValue() const override { return lookupReturn; }
    void AfterMessageBox() override { ++afterBoxes; }

    std::string caption = "会计期间设置作业";
    std::string codePage = "936";
    int mode = 0;
    // Element numbers the user holds; empty by default, so HasRight refuses everything until a
    // test fills it.
    std::set<int> rights;
    int lookupMode = 0;
    // The two directions of the lookup exchange: the broker writes the first in lookup mode 1 and
    // reads the second in mode 2.
    OleVariant lookupOpenParams, lookupReturn;
    int afterBoxes = 0;
};

// Shared setup: a broker owned by a fake screen, a connected work centre, and message boxes
// answered by script. The three services exist but stay unconnected until a test calls
// WithServices or ConnectServices, so the behaviour without them can be tested too.
class BrokersTest : public ::testing::Test {
protected:
    void SetUp() override {
        brokers = new TBrokers(&screen);
        brokers->UserID = "DS";
        brokers->CompanyID = "DEMO";
        brokers->DatabaseName = "DEMODB";
        brokers->ProgramCode = "PERI07";
        brokers->WorkCenter = workCenter;
        // The template is made from kind and code, so E with 000001 gives "text E000001 %s". The
        // single placeholder means a message needs an argument, even an empty one.
        workCenter->Respond("GetMessage", [](std::vector<OleVariant>& a) {
            return OleVariant("text " + a[0].AsString() + a[1].AsString() + " %s");
        });
    }
    // Connects the three fake services.
    void WithServices() {
        // Sets the services directly rather than through ConnectServices, so no program attributes
        // are loaded and no calls are recorded beforehand.
        brokers->Validator = validator;
        brokers->PickWin = pickWin;
        brokers->Counter = counter;
    }

    // Declared first and therefore destroyed last, so the broker it owns outlives the message
    // scope and the fixture's own references to the fakes.
    TFakeScreen screen;
    TBrokers* brokers = nullptr;  // owned by the screen
    std::shared_ptr<TRecordingDispatch> workCenter = std::make_shared<TRecordingDispatch>();
    std::shared_ptr<TRecordingDispatch> validator = std::make_shared<TRecordingDispatch>();
    std::shared_ptr<TRecordingDispatch> pickWin = std::make_shared<TRecordingDispatch>();
    std::shared_ptr<TRecordingDispatch> counter = std::make_shared<TRecordingDispatch>();
    TScriptedMessages messages;
    // Holds on to messages and so must be declared after it; members are destroyed in reverse
    // order, which ends the scope while the script still exists.
    TMessageServiceScope scope{messages};
};

// Short form for the zero-based variant arrays that the services take as arguments and hand back
// as answers.
OleVariant Attrs(std::vector<OleVariant> v) { return OleVariant::ArrayOf(std::move(v)); }

// ---- system parameters and program attributes ----

TEST_F(BrokersTest, SysParamsLoadFromTheCounterAndFindNamesIgnoringCase) {
    // The bounds come in low/high pairs. The first index picks name (0) or value (1), the second
    // picks the parameter, so {1, 0} is the value of SYS016.
    OleVariant answer = VarArrayCreate({0, 1, 0, 1}, varVariant);
    answer.PutElement({0, 0}, "SYS016");
    answer.PutElement({1, 0}, "1");
    answer.PutElement({0, 1}, "QWK002");
    answer.PutElement({1, 1}, "总公司");
    counter->Answer("GetSysInfo", answer);
    WithServices();
    EXPECT_TRUE(brokers->LoadSysParams());
    EXPECT_EQ(counter->CallsTo("GetSysInfo").at(0).args.at(0), OleVariant("DEMO"));
    EXPECT_EQ(brokers->SysParam("sys016"), "1");
    EXPECT_EQ(brokers->SysParam("QWK002"), "总公司");
    // The two lookups differ: an empty name leaves the variable untouched, while an unknown name
    // clears it.
    std::string v = "kept";
    brokers->GetSysParam("", v);
    EXPECT_EQ(v, "kept");
    brokers->GetSysParam("SYS999", v);
    EXPECT_EQ(v, "");
    // Storing an empty value removes the entry instead of keeping a blank one.
    brokers->SetSysParam("SYS016", "");
    EXPECT_EQ(brokers->SysParams.IndexOfName("SYS016"), -1);
}

TEST_F(BrokersTest, SysParamsAnswerShapes) {
    WithServices();
    // A high bound of -1 makes a table without rows. That is a valid answer and leaves an empty
    // list, whereas an unassigned answer counts as failure.
    counter->Answer("GetSysInfo", VarArrayCreate({0, 1, 0, -1}, varVariant));
    EXPECT_TRUE(brokers->LoadSysParams());
    EXPECT_EQ(brokers->SysParams.Count(), 0);
    counter->Answer("GetSysInfo", OleVariant());
    EXPECT_FALSE(brokers->LoadSysParams());
    brokers->Counter = OleVariant();
    EXPECT_FALSE(brokers->LoadSysParams());
    // A missing counter only returns false, but a value that is no object raises.
    brokers->Counter = OleVariant("not an object");
    EXPECT_THROW(brokers->LoadSysParams(), Exception);
}

TEST_F(BrokersTest, ConnectServicesTakesTheThreeServicesAndLoadsTheProgramAttributes) {
    workCenter->Answer("Com_Validator", validator);
    workCenter->Answer("Com_PickWin", pickWin);
    workCenter->Answer("Com_Counter", counter);
    // The result travels in the fifth argument, which is passed by reference; Assign writes
    // through it so the broker sees the list. The return value only says whether the check
    // succeeded.
    validator->Respond("CheckValue", [](std::vector<OleVariant>& a) {
        a[4].Assign(Attrs({"会计期间设置作业", "PERR07", "Tranzor.TxnManager", "PERI07T", "x", "A§", "B", "Y", "E",
                           "Accounting periods"}));
        return OleVariant(true);
    });
    ASSERT_TRUE(brokers->ConnectServices());
    EXPECT_TRUE(brokers->Validator.IsDispatch());
    EXPECT_TRUE(brokers->PickWin.IsDispatch());
    EXPECT_TRUE(brokers->Counter.IsDispatch());
    // The broker asks the validator about its own program: the key list in the fourth argument
    // holds the program code and the database name.
    auto check = validator->CallsTo("CheckValue").at(0);
    EXPECT_EQ(check.args[0], OleVariant("ADMMB"));
    EXPECT_EQ(check.args[1], OleVariant("06"));
    EXPECT_EQ(check.args[2], OleVariant("DEMODB"));
    EXPECT_EQ(check.args[3][0], OleVariant("PERI07"));
    EXPECT_EQ(check.args[3][1], OleVariant("DEMODB"));
    const TProgramAttrs& p = brokers->ProgramAttrs;
    EXPECT_EQ(p.Title, "会计期间设置作业");
    EXPECT_EQ(p.PrintProgram, "PERR07");
    std::string info;
    brokers->GetTxnServerInfo(info);
    // Elements 2 and 3 of the attribute list, joined with a semicolon.
    EXPECT_EQ(info, "Tranzor.TxnManager;PERI07T");
    EXPECT_TRUE(p.Flag7);
    // The letter in element 8 becomes a number: E gives 2 here, and Z gives 3 in the next test.
    EXPECT_EQ(p.Kind8, 2);
    EXPECT_EQ(brokers->DocumentKind(), "SP8");
    // The validator was told the screen's product and the user's base limits first.
    EXPECT_EQ(validator->CallsTo("ProductID").at(0).args.at(0), OleVariant(5));
}

TEST_F(BrokersTest, EnglishTitleOnlyWithCodePage437) {
    WithServices();
    validator->Respond("CheckValue", [](std::vector<OleVariant>& a) {
        a[4].Assign(Attrs({"中文", "", "", "", "", "", "", "N", "Z", "English"}));
        return OleVariant(true);
    });
    brokers->LoadProgramInfo();
    EXPECT_EQ(brokers->ProgramAttrs.Title, "中文");
    // The code page is consulted on each load, so the same service answer yields the last element
    // as title once it is 437.
    screen.codePage = "437";
    brokers->LoadProgramInfo();
    EXPECT_EQ(brokers->ProgramAttrs.Title, "English");
    EXPECT_EQ(brokers->ProgramAttrs.Kind8, 3);
    EXPECT_FALSE(brokers->ProgramAttrs.Flag7);
}

TEST_F(BrokersTest, ShortProgramAttributesStoreNothingAndFailTheConnect) {
    WithServices();
    // Marks the old state: the short list offers "NEW" in the same place, so a load that stored
    // values before noticing the missing ones would show.
    brokers->ProgramAttrs.PrintProgram = "OLD";
    validator->Respond("CheckValue", [](std::vector<OleVariant>& a) {
        a[4].Assign(Attrs({"T", "NEW", "C", "P"}));
        return OleVariant(true);
    });
    // Four elements are too few. The load raises instead of filling the gaps with blanks.
    EXPECT_THROW(brokers->LoadProgramInfo(), EVariantError);
    EXPECT_EQ(brokers->ProgramAttrs.PrintProgram, "OLD");
    EXPECT_FALSE(brokers->ConnectServices());
    EXPECT_EQ(brokers->ProgramAttrs.PrintProgram, "OLD");
}

TEST_F(BrokersTest, ConnectServicesWithoutWorkCentre) {
    brokers->WorkCenter = OleVariant();
    EXPECT_FALSE(brokers->ConnectServices());
    EXPECT_TRUE(brokers->Validator.IsEmpty());
}

TEST_F(BrokersTest, GetMaxRecord) {
    struct Case {
        const char* value;
        // Values above 40 are cut to 40, so 100 gives 40 and 25 stays. Text that is no number, an
        // empty value and a missing entry all give 0.
        int expected;
    } cases[] = {{"100", 40}, {"25", 25}, {"40", 40}, {"abc", 0}, {"", 0}};
    for (const Case& c : cases) {
        brokers->UserInfo.SetValues("MAX_RECORD", c.value);
        EXPECT_EQ(brokers->GetMaxRecord(), c.expected) << c.value;
    }
    brokers->UserInfo.Clear();
    EXPECT_EQ(brokers->GetMaxRecord(), 0);
}

TEST_F(BrokersTest, ProductIdRaisesWhenTheHostCannotAnswer) {
    // The work centre may answer with text; "7" is turned into the number 7.
    workCenter->Answer("ProductID", "7");
    EXPECT_EQ(brokers->GetProductID(), 7);
    auto strict = std::make_shared<TRecordingDispatch>();
    // A strict fake raises for a method without a scripted answer, which stands for a host that
    // does not know the call.
    strict->SetStrict(true);
    brokers->WorkCenter = strict;
    EXPECT_THROW(brokers->GetProductID(), EOleError);
}

// ---- coded messages ----

TEST_F(BrokersTest, MessageKindsTheirDialogsAndResults) {
    // The kind is case sensitive: "e" is treated like the unknown "X" and gets the custom type
    // with a single OK button. T looks like an error but offers four buttons.
    struct Case {
        const char* kind;
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        TMsgDlgBtn answer;
        int result;
    } cases[] = {
        {"T", mtError, MsgButtons({mbYes, mbNo, mbCancel, mbYesToAll}), mbYesToAll, mrYesToAll},
        {"C", mtWarning, mbOKCancel, mbCancel, mrCancel},
        {"D", mtWarning, mbYesNoCancel, mbNo, mrNo},
        {"E", mtError, mbOKOnly, mbOK, mrOk},
        {"I", mtInformation, mbOKOnly, mbOK, mrOk},
        {"Q", mtConfirmation, mbOKCancel, mbOK, mrOk},
        {"W", mtWarning, mbOKCancel, mbOK, mrOk},
        {"e", mtCustom, mbOKOnly, mbOK, mrOk},
        {"X", mtCustom, mbOKOnly, mbOK, mrOk},
    };
    for (const Case& c : cases) {
        messages.Clear();
        // The scripted answer has to be set before the call, because the box is answered while
        // ShowMessageByCode runs.
        messages.Answer(c.answer);
        EXPECT_EQ(brokers->ShowMessageByCode(c.kind, "000001", {"arg"}), c.result) << c.kind;
        const TMessageRequest& r = messages.Last();
        EXPECT_EQ(r.Type, c.type) << c.kind;
        EXPECT_EQ(r.Buttons, c.buttons) << c.kind;
        EXPECT_EQ(r.Caption, "会计期间设置作业");
        EXPECT_EQ(r.FontName, "SimSun");
        EXPECT_EQ(r.FontCharset, 134);
    }
    // The screen is told once after each box, whatever the kind: nine cases, nine notices.
    EXPECT_EQ(screen.afterBoxes, 9);
}

TEST_F(BrokersTest, MessageTextPipeline) {
    brokers->ShowMessageByCode("E", "100083", {"截止日期"});
    // The argument replaces the placeholder and one space follows the text.
    EXPECT_EQ(messages.Last().Text, "text E100083 截止日期 ");
    EXPECT_EQ(workCenter->CallsTo("GetMessage").back().args[0], OleVariant("E"));
    // Kind T asks for the kind-E text and adds the question.
    brokers->ShowMessageByCode("T", "000005", {"x"});
    EXPECT_EQ(workCenter->CallsTo("GetMessage").back().args[0], OleVariant("E"));
    // The question goes on a line of its own after that trailing space, and the box asks for the
    // text under E because T has no text of its own.
    EXPECT_EQ(messages.Last().Text, "text E000005 x \r\n是否继续?");
    // A Big5 display converts the text and the question, pads it and uses the Big5 font.
    screen.mode = 2;
    screen.codePage = "950";
    brokers->ShowMessageByCode("T", "000005", {"x"});
    // The spaces stand outside the marks, so padding comes after conversion: five after the text
    // and six after the question, against one and none on the 936 display.
    EXPECT_EQ(messages.Last().Text, "<big5:text E000005 x>     \r\n<big5:是否继续?>      ");
    EXPECT_EQ(messages.Last().FontCharset, 136);
}

TEST_F(BrokersTest, MessageWithoutWorkCentreShowsOnlyTheArguments) {
    // Without a work centre there is no template and so no placeholder for the argument. The box
    // still opens, and its text is just the trailing space.
    brokers->WorkCenter = OleVariant();
    brokers->ShowMessageByCode("E", "000038", {"x"});
    EXPECT_EQ(messages.Last().Text, " ");
}

TEST_F(BrokersTest, MessagePlaceholdersThatDoNotMatchRaise) {
    // The template holds one placeholder and the list is empty, so formatting raises before a box
    // could be shown.
    EXPECT_THROW(brokers->ShowMessageByCode("E", "000001", {}), EConvertError);
}

TEST_F(BrokersTest, RefusedWarningAbortsSilently) {
    messages.Answer(mbCancel);
    // The last argument decides what a refused warning does. With true it raises EAbort, which
    // ends the caller's action without another message; with false the caller gets mrCancel.
    EXPECT_THROW(brokers->ShowMessageByCode("W", "000001", {""}, 936, true), EAbort);
    messages.Answer(mbCancel);
    EXPECT_EQ(brokers->ShowMessageByCode("W", "000001", {""}, 936, false), mrCancel);
    // Escape counts as a refusal in the same way as the Cancel button.
    messages.AnswerEscape();
    EXPECT_THROW(brokers->ShowMessageByCode("W", "000001", {""}, 936, true), EAbort);
    // Other kinds leave it to the caller.
    messages.Answer(mbCancel);
    EXPECT_EQ(brokers->ShowMessageByCode("C", "000001", {""}, 936, true), mrCancel);
}

TEST_F(BrokersTest, EscapeAnswersCancelElseNoElseOk) {
    struct Case {
        const char* kind;
        // D offers both No and Cancel, and Escape picks Cancel. E has only OK, so Escape gives
        // mrOk.
        int result;
    } cases[] = {{"C", mrCancel}, {"D", mrCancel}, {"E", mrOk}, {"T", mrCancel}};
    for (const Case& c : cases) {
        messages.AnswerEscape();
        EXPECT_EQ(brokers->ShowMessageByCode(c.kind, "000001", {""}, 936, false), c.result) << c.kind;
    }
}

TEST_F(BrokersTest, ButtonCaptionsAndDefaultButton) {
    // The final argument, 3, makes Cancel the default button of this OK and Cancel box.
    brokers->ShowMessageByCode("C", "000001", {""}, 936, true, 3);
    const TMessageRequest& r = messages.Last();
    EXPECT_EQ(r.DefaultButton, mbCancel);
    ASSERT_EQ(r.ButtonCaptions.size(), 2u);
    EXPECT_EQ(r.ButtonCaptions[0], std::make_pair(mbOK, std::string("确定")));
    EXPECT_EQ(r.ButtonCaptions[1], std::make_pair(mbCancel, std::string("取消")));
    screen.mode = 2;
    brokers->ShowMessageByCode("E", "000001", {""});
    // Captions take the same conversion as the text, but without the padding.
    EXPECT_EQ(messages.Last().ButtonCaptions.at(0).second, "<big5:确定>");
    // The display mode is still 2 here, so it is code page 437 alone that leaves the buttons with
    // the captions of the message service.
    screen.codePage = "437";
    brokers->ShowMessageByCode("E", "000001", {""});
    EXPECT_TRUE(messages.Last().ButtonCaptions.empty());
}

// ---- lookups and pickers ----

TEST_F(BrokersTest, LookupModes) {
    WithServices();
    pickWin->Answer("F2GetData", "chosen");
    // With rights 33 and 34 held, elements 15 and 16 of the parameters are both true further down.
    screen.rights = {33, 34};
    brokers->UserInfo.SetValues("BaseLimited", "BL");
    workCenter->Answer("ProductID", 4);
    OleVariant result;
    brokers->OpenLookupWindow("INVMB", "01", "k", "txt", true, false, "", 0, "t1", "t2", "t3", result);
    EXPECT_EQ(result, OleVariant("chosen"));
    OleVariant p = pickWin->CallsTo("F2GetData").at(0).args.at(0);
    // Nineteen elements in fixed places. The assertion stops the test before the checks below
    // index into a shorter array.
    ASSERT_EQ(p.HighBound(1), 18);
    EXPECT_EQ(p[0], OleVariant("INVMB"));
    EXPECT_EQ(p[3], OleVariant(true));
    EXPECT_EQ(p[5], OleVariant("DEMO"));
    EXPECT_EQ(p[6], OleVariant("DEMODB"));
    EXPECT_EQ(p[7].AsInteger(), 4711);
    EXPECT_EQ(p[8], OleVariant(1));
    // The product number is the work centre's 4, not the screen's 5.
    EXPECT_EQ(p[10], OleVariant(4));
    // Taken from the user information set above, not from an argument of the call.
    EXPECT_EQ(p[14], OleVariant("BL"));
    EXPECT_EQ(p[15], OleVariant(true));
    EXPECT_EQ(p[16], OleVariant(true));
    EXPECT_TRUE(p[17].IsDispatch());
    EXPECT_EQ(p[18], OleVariant("DS"));

    // Mode 1: the lookup window asks for its parameters; nothing is opened.
    screen.lookupMode = 1;
    // Drops the call recorded in the first part, so the emptiness check speaks for this mode
    // alone.
    pickWin->ClearCalls();
    brokers->OpenLookupWindow("INVMB", "01", "k", "txt", true, false, "", 9, "", "t2", "t3", result);
    EXPECT_TRUE(pickWin->Calls().empty());
    const OleVariant& o = screen.lookupOpenParams;
    ASSERT_EQ(o.HighBound(1), 13);
    EXPECT_EQ(o[3], OleVariant(1));
    EXPECT_EQ(o[5], OleVariant("DEMODB"));
    EXPECT_EQ(o[8], OleVariant(""));  // texts only with Text1
    // The number 9 is passed on as text.
    EXPECT_EQ(o[13], OleVariant("9"));

    // Mode 2: the value the lookup window handed back.
    screen.lookupMode = 2;
    screen.lookupReturn = "returned";
    brokers->OpenLookupWindow("INVMB", "01", "k", "txt", true, false, "", 0, "", "", "", result);
    // The value comes from the screen although the window service is connected and has an answer
    // ready.
    EXPECT_EQ(result, OleVariant("returned"));
    EXPECT_TRUE(pickWin->Calls().empty());
}

// The older build exchanges nothing with the lookup window: whatever the screen's lookup mode, the
// window is asked; and it has no calculator.
TEST_F(BrokersTest, OlderBuildHasNoLookupExchangeAndNoCalculator) {
    WithServices();
    // The screen stays in mode 2 for both cases, so any difference in the results comes from the
    // build features.
    screen.lookupMode = 2;
    screen.lookupReturn = "returned";
    pickWin->Answer("GetCalcValue", "42");
    struct Case {
        TBuildFeatures features;
        bool windowAsked;
        const char* calc;
    } cases[] = {{CurrentBuildFeatures(), false, "42"}, {OlderBuildFeatures(), true, ""}};
    for (const Case& c : cases) {
        // Holds for one pass of the loop; the scope ends before the next case sets its own
        // features.
        TBuildFeaturesScope build(c.features);
        pickWin->ClearCalls();
        OleVariant result;
        brokers->OpenLookupWindow("INVMB", "01", "k", "txt", true, false, "", 0, "", "", "", result);
        EXPECT_EQ(pickWin->CallsTo("F2GetData").size(), c.windowAsked ? 1u : 0u);
        EXPECT_EQ(result == OleVariant("returned"), !c.windowAsked);
        std::string value = "old";
        brokers->GetCalcValue("6*7", value);
        // The older build clears the value instead of leaving "old" in it.
        EXPECT_EQ(value, c.calc);
    }
}

TEST_F(BrokersTest, LookupProductIdDefaultsToThree) {
    WithServices();
    // This work centre raises when asked for the product number. The lookup absorbs that and sends
    // 3, while GetProductID called directly lets the error through.
    auto strict = std::make_shared<TRecordingDispatch>();
    strict->SetStrict(true);
    brokers->WorkCenter = strict;
    OleVariant result;
    brokers->OpenLookupWindow("A", "B", "C", "", false, false, "", 0, "", "", "", result);
    EXPECT_EQ(pickWin->CallsTo("F2GetData").at(0).args.at(0)[10], OleVariant(3));
}

TEST_F(BrokersTest, MissingServicesAnswerEmpty) {
    // The old values are there to be cleared: a method that returned early without touching its
    // output would leave them standing.
    OleVariant result = "old";
    std::string text = "old";
    brokers->OpenLookupWindow("A", "B", "C", "", false, false, "", 0, "", "", "", result);
    EXPECT_TRUE(result.IsEmpty());
    brokers->ShowInputDay(true, "20250101", text);
    EXPECT_EQ(text, "");
    text = "old";
    brokers->GetPhrase("x", text);
    EXPECT_EQ(text, "");
    brokers->GetCounter("SimpleSQL", OleVariant(), result);
    EXPECT_TRUE(result.IsEmpty());
    EXPECT_FALSE(brokers->CheckValue("PERMG", "01", OleVariant(), result));
    // No sequence number is reported as the text "unKnow", not as an empty string, so callers have
    // to compare with exactly this spelling.
    std::string seq;
    brokers->QueryMaxSeqValues({"2025"}, "PERMH", "MH001,MH002", "20250101", seq);
    EXPECT_EQ(seq, "unKnow");
    // A missing service is no reason to bother the user: none of the calls above opened a box.
    EXPECT_TRUE(messages.Shown().empty());
}

TEST_F(BrokersTest, Pickers) {
    WithServices();
    pickWin->Answer("ShowInputDay", "20250315");
    std::string chosen;
    brokers->ShowInputDay(true, "20250101", chosen);
    EXPECT_EQ(chosen, "20250315");
    OleVariant a = pickWin->CallsTo("ShowInputDay").at(0).args.at(0);
    EXPECT_EQ(a[0], OleVariant(true));
    EXPECT_EQ(a[2], OleVariant("DEMODB"));

    // The phrase comes back through the fourth argument and the return value is a status: 0 keeps
    // the text, -1 gives an empty one.
    pickWin->Respond("GetPhrase2", [](std::vector<OleVariant>& args) {
        args[3].Assign(OleVariant("常用语"));
        return OleVariant(0);
    });
    brokers->GetPhrase("", chosen);
    EXPECT_EQ(chosen, "常用语");
    pickWin->Answer("GetPhrase2", -1);
    brokers->GetPhrase("abc", chosen);
    EXPECT_EQ(chosen, "");

    OleVariant result;
    brokers->ShowCharacters(2, true, "", "", "", 0, result);
    // Calls are found by name, so ShowCharaters has to be spelled as the broker calls it.
    auto call = pickWin->CallsTo("ShowCharaters").at(0);
    EXPECT_EQ(call.args[0], OleVariant("DS"));
    EXPECT_EQ(call.args[1], OleVariant("DEMO"));
    // This call carries the window handle as text, unlike the lookup, which sends a number.
    EXPECT_EQ(call.args[4], OleVariant("4711"));
}

TEST_F(BrokersTest, CalculatorFailureShowsTheUpdateHint) {
    WithServices();
    pickWin->Answer("GetCalcValue", "42");
    std::string value;
    brokers->GetCalcValue("6*7", value);
    EXPECT_EQ(value, "42");
    // Stands for a service that does not know GetCalcValue: the strict fake raises on it.
    auto old = std::make_shared<TRecordingDispatch>();
    old->SetStrict(true);
    brokers->PickWin = old;
    brokers->GetCalcValue("6*7", value);
    // The error does not reach the caller. The earlier 42 is cleared and message 000032 is shown
    // instead.
    EXPECT_EQ(value, "");
    EXPECT_EQ(workCenter->CallsTo("GetMessage").back().args[1], OleVariant("000032"));
    EXPECT_EQ(messages.Last().Text, "text E000032 请更新PickWinC.dll ");
}

// ---- validator ----

TEST_F(BrokersTest, CheckValueAnswersAndSwallowsFailures) {
    WithServices();
    validator->Respond("CheckValue", [](std::vector<OleVariant>& a) {
        a[4].Assign(Attrs({"2025", "20250101"}));
        return OleVariant(true);
    });
    OleVariant result;
    EXPECT_TRUE(brokers->CheckValue("PERMG", "01", Attrs({"2025"}), result));
    EXPECT_EQ(result[1], OleVariant("20250101"));
    // An exception inside the service becomes a plain false, so callers cannot tell a failed call
    // from a refused value.
    validator->Respond("CheckValue", [](std::vector<OleVariant>&) -> OleVariant { throw EOleError("gone"); });
    EXPECT_FALSE(brokers->CheckValue("PERMG", "01", Attrs({"2025"}), result));
    validator->Answer("QueryData", false);
    EXPECT_FALSE(brokers->QueryData("NUMFD", "01", Attrs({}), result));
}

TEST_F(BrokersTest, QueryMaxSeqSendsAllKeysButTheLastAndAnEmptyOne) {
    WithServices();
    validator->Respond("QueryMaxSeq", [](std::vector<OleVariant>& a) {
        a[6].Assign(OleVariant("03"));
        return OleVariant(true);
    });
    std::string seq;
    // Three key fields but two values: the last field, MH002, is the one to be numbered. The keys
    // sent are 2025, X and an unassigned element in its place.
    brokers->QueryMaxSeqValues({"2025", "X"}, "PERMH", "MH001,MH005,MH002", "20250101", seq);
    EXPECT_EQ(seq, "03");
    auto call = validator->CallsTo("QueryMaxSeq").at(0);
    ASSERT_EQ(call.args.size(), 7u);
    const OleVariant& keys = call.args[2];
    ASSERT_EQ(keys.HighBound(1), 2);
    EXPECT_EQ(keys[0], OleVariant("2025"));
    EXPECT_EQ(keys[1], OleVariant("X"));
    EXPECT_TRUE(keys[2].IsEmpty());
    EXPECT_EQ(call.args[4], OleVariant("PERI07"));
    EXPECT_EQ(call.args[5], OleVariant("DEMODB"));
    // A refusal by the validator replaces the 03 of the first call with "unKnow".
    validator->Answer("QueryMaxSeq", false);
    brokers->QueryMaxSeqValues({"2025"}, "PERMH", "MH001,MH002", "20250101", seq);
    EXPECT_EQ(seq, "unKnow");
}

TEST_F(BrokersTest, QueryMaxSeqReadsTheKeysFromTheDataSet) {
    WithServices();
    validator->Respond("QueryMaxSeq", [](std::vector<OleVariant>& a) {
        a[6].Assign(OleVariant("02"));
        return OleVariant(true);
    });
    // Owns the data set, which is freed with it at the end of the test.
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    ds->FieldDefs().Add("MH001", TFieldType::ftString, 4);
    ds->FieldDefs().Add("MH002", TFieldType::ftString, 2);
    // Creates the data set from the field definitions, so both have to be added before this call.
    ds->CreateDataSet();
    ds->Append();
    ds->FieldByName("MH001")->SetAsString("2025");
    std::string seq;
    // MH002 is left empty on purpose: as the last key it is sent unassigned and its content is not
    // needed.
    brokers->QueryMaxSeq(*ds, "PERMH", "MH001,MH002", "20250101", seq);
    EXPECT_EQ(seq, "02");
    OleVariant keys = validator->CallsTo("QueryMaxSeq").at(0).args.at(2);
    EXPECT_EQ(keys[0], OleVariant("2025"));
    EXPECT_TRUE(keys[1].IsEmpty());
    // A key field the data set lacks: no number.
    brokers->QueryMaxSeq(*ds, "PERMH", "MH009,MH002", "20250101", seq);
    EXPECT_EQ(seq, "unKnow");
    // The count is still one, so the missing field stops the query before the validator is asked.
    EXPECT_EQ(validator->CallsTo("QueryMaxSeq").size(), 1u);
}

// ---- counter, program title, other programs ----

TEST_F(BrokersTest, CounterCarriesTheContext) {
    WithServices();
    counter->Answer("GETCOUNTER", "answer");
    OleVariant result;
    brokers->GetCounter("GetUserDefine", Attrs({"DEMO", "DS", "PERI07", "InputSettings001"}), result);
    EXPECT_EQ(result, OleVariant("answer"));
    auto call = counter->CallsTo("GETCOUNTER").at(0);
    EXPECT_EQ(call.args[0], OleVariant("GetUserDefine"));
    // The third argument is added by the broker: company and database of the session, whatever the
    // caller put in its own list.
    EXPECT_EQ(call.args[2][0], OleVariant("DEMO"));
    EXPECT_EQ(call.args[2][1], OleVariant("DEMODB"));
}

TEST_F(BrokersTest, ProgramTitle) {
    WithServices();
    std::string title;
    // The counter has no rows to offer yet, so the program code itself serves as title.
    brokers->GetProgramTitle("NOPE", title);
    EXPECT_EQ(title, "NOPE");
    // A list of rows with one row in it; the inner elements follow the column order of the SELECT,
    // MB002 first.
    counter->Answer("GETCOUNTER", Attrs({Attrs({"单据", "Document", "", ""})}));
    brokers->GetProgramTitle("O'X", title);
    EXPECT_EQ(title, "单据");
    OleVariant p = counter->CallsTo("GETCOUNTER").back().args[1];
    // The quote in O'X is doubled, which keeps it inside the SQL literal.
    EXPECT_EQ(p[0], OleVariant("SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001='O''X'"));
    EXPECT_EQ(p[3], OleVariant("N"));
    screen.codePage = "437";
    brokers->GetProgramTitle("X", title);
    // Code page 437 takes the second column, MB011, instead of the first.
    EXPECT_EQ(title, "Document");
}

TEST_F(BrokersTest, RunProgramCodes) {
    WithServices();
    counter->Answer("GETCOUNTER", Attrs({Attrs({"采购单", "", "", ""})}));
    struct Case {
        int code;
        // Zero and positive codes are no failure and stay silent. From -1 to -7 each code has its
        // own text built around the program title; another negative code still opens the box, but
        // with an empty argument.
        const char* argument;  // of E/000032; nullptr: no message
    } cases[] = {
        {0, nullptr},
        {3, nullptr},
        {-1, "[采购单]作业程序文档不存在!"},
        {-2, "[采购单]作业程序文档装入失败!"},
        {-3, "[采购单]作业程序启动时无法录入公用元件!"},
        {-4, "[采购单]作业程序启动时取作业权限错误!"},
        {-5, "[采购单]作业程序无运行作业权限!"},
        {-6, "[采购单]作业程序起始化错误!"},
        {-7, "[采购单]作业程序发生不可预知的错误!"},
        {-9, ""},
    };
    // Reduces the template to the placeholder, so the box shows the argument and the trailing
    // space and nothing else.
    workCenter->Respond("GetMessage", [](std::vector<OleVariant>&) { return OleVariant("%s"); });
    for (const Case& c : cases) {
        messages.Clear();
        workCenter->Answer("ExecWork", c.code);
        OleVariant result;
        EXPECT_EQ(brokers->RunProgram("PURI01", OleVariant(), OleVariant(), result, true), c.code);
        if (!c.argument) {
            EXPECT_TRUE(messages.Shown().empty()) << c.code;
        } else {
            ASSERT_EQ(messages.Shown().size(), 1u) << c.code;
            EXPECT_EQ(messages.Last().Text, std::string(c.argument) + " ") << c.code;
        }
        messages.Clear();
        // With the last argument false the code is returned just the same, but reporting is left
        // to the caller.
        EXPECT_EQ(brokers->RunProgram("PURI01", OleVariant(), OleVariant(), result, false), c.code);
        EXPECT_TRUE(messages.Shown().empty());
    }
    auto call = workCenter->CallsTo("ExecWork").at(0);
    EXPECT_EQ(call.args[0][2], OleVariant("PURI01"));
    EXPECT_EQ(call.args[0][3].AsInteger(), 4711);
    EXPECT_EQ(call.args[2][1], OleVariant(4));   // default options [0, 4, unassigned]
    EXPECT_EQ(call.args[3], OleVariant(2));
    // Without a work centre nothing can be started, and the result is -1, the same code as for a
    // missing program file.
    brokers->WorkCenter = OleVariant::Null();
    OleVariant result;
    EXPECT_EQ(brokers->RunProgram("PURI01", OleVariant(), OleVariant(), result, true), -1);
}

TEST_F(BrokersTest, NotifyWorkCenterSendsThePrintRequest) {
    brokers->NotifyWorkCenter(OleVariant::ArrayOf({"DS", "DEMO", "PERR07"}), "data");
    // The caller's list goes through as the first argument. The options begin with 6 and carry the
    // data as their third element, where RunProgram sends its defaults.
    auto call = workCenter->CallsTo("ExecWork").at(0);
    ASSERT_EQ(call.args.size(), 5u);
    EXPECT_EQ(call.args[0][2], OleVariant("PERR07"));
    EXPECT_TRUE(call.args[1].IsEmpty());
    EXPECT_EQ(call.args[2][0], OleVariant(6));
    EXPECT_EQ(call.args[2][2], OleVariant("data"));
    EXPECT_EQ(call.args[3], OleVariant(0));
}

// ---- sending documents ----

class SendDocumentTest : public BrokersTest {
protected:
    // Each element is named after its index, so "p6" found in an outgoing job tells which
    // parameter was put there.
    OleVariant Params(int count) {
        std::vector<OleVariant> v;
        for (int i = 0; i < count; ++i) v.push_back(OleVariant("p" + std::to_string(i)));
        return OleVariant::ArrayOf(v);
    }
};

TEST_F(SendDocumentTest, WorkflowLayoutsAndAnswers) {
    WithServices();
    // Only lists of 14 or 16 elements are accepted; other lengths are refused without a call.
    // Answer 0 means sent, 1 and 2 have messages of their own, and 3 fails silently.
    struct Case {
        int count;
        int answer;
        bool sent;
        const char* message;  // kind/code shown, nullptr for none
    } cases[] = {
        {14, 0, true, "I200007"}, {14, 1, false, "E200128"}, {14, 2, false, "E200129"}, {14, 3, false, nullptr},
        {16, 0, true, "I200007"}, {13, 0, false, nullptr},   {15, 0, false, nullptr},   {17, 0, false, nullptr},
    };
    for (const Case& c : cases) {
        messages.Clear();
        counter->ClearCalls();
        counter->Answer("GETCOUNTER", c.answer);
        EXPECT_EQ(brokers->SendDocument(1, Params(c.count)), c.sent) << c.count << "/" << c.answer;
        if (c.message) {
            ASSERT_EQ(messages.Shown().size(), 1u);
            // Two spaces at the end: one before the placeholder, which takes an empty argument,
            // and the one that follows every text.
            EXPECT_EQ(messages.Last().Text, "text " + std::string(c.message) + "  ");
        } else {
            EXPECT_TRUE(messages.Shown().empty());
        }
        bool layout = c.count == 14 || c.count == 16;
        EXPECT_EQ(counter->CallsTo("GETCOUNTER").size(), layout ? 1u : 0u) << c.count;
    }
}

TEST_F(SendDocumentTest, WorkflowJobArrays) {
    WithServices();
    counter->Answer("GETCOUNTER", 0);
    // With this attribute the job ends in the kind SP8; with an empty one, further down, it ends
    // in SP7.
    brokers->ProgramAttrs.WorkflowA = "x§y";
    brokers->SendDocument(1, Params(14));
    auto call = counter->CallsTo("GETCOUNTER").at(0);
    EXPECT_EQ(call.args[0], OleVariant("INSERTOVJOB"));
    // The service takes a list of jobs, and this list holds just one.
    ASSERT_EQ(call.args[1].HighBound(1), 0);
    OleVariant j = call.args[1][0];
    ASSERT_EQ(j.HighBound(1), 11);
    EXPECT_EQ(j[0], OleVariant("DEMO"));
    EXPECT_EQ(j[1], OleVariant("PERI07"));
    EXPECT_EQ(j[2], OleVariant("p6"));
    EXPECT_EQ(j[3], OleVariant("DS"));
    EXPECT_EQ(j[5], OleVariant("N"));
    EXPECT_TRUE(j[7].IsNull());
    EXPECT_EQ(j[10], OleVariant("936"));
    EXPECT_EQ(j[11], OleVariant("SP8"));
    // Element 4 of the job is an array itself, the document. Its order is not that of the
    // parameters: p0 lands at 5, p1 at 3 and p3 at 6.
    OleVariant d = j[4];
    ASSERT_EQ(d.HighBound(1), 16);
    EXPECT_EQ(d[2], OleVariant("PERI07"));
    EXPECT_EQ(d[3], OleVariant("p1"));
    EXPECT_EQ(d[5], OleVariant("p0"));
    EXPECT_EQ(d[6], OleVariant("p3"));
    EXPECT_EQ(d[14], OleVariant("p11"));
    EXPECT_EQ(d[15], OleVariant("p12"));
    EXPECT_EQ(d[16], OleVariant("p13"));

    brokers->ProgramAttrs.WorkflowA = "";
    counter->ClearCalls();
    // The two extra parameters move things along: p12 and p13 go into the job at 11 and 12, the
    // kind shifts to 13, and p14 and p15 take the last places of the document.
    brokers->SendDocument(1, Params(16));
    j = counter->CallsTo("GETCOUNTER").at(0).args[1][0];
    ASSERT_EQ(j.HighBound(1), 13);
    EXPECT_EQ(j[11], OleVariant("p12"));
    EXPECT_EQ(j[12], OleVariant("p13"));
    EXPECT_EQ(j[13], OleVariant("SP7"));
    d = j[4];
    EXPECT_EQ(d[15], OleVariant("p14"));
    EXPECT_EQ(d[16], OleVariant("p15"));
}

// The older build's jobs: D of 15 elements, J of 11 (13 with the images), no document kind; a short
// array raises to the caller; no message centre (kind 3).
TEST_F(SendDocumentTest, OlderBuildJobArraysAndKinds) {
    WithServices();
    struct Case {
        const char* build;
        TBuildFeatures features;
        int count;
        int jobHigh;     // -1: nothing sent
        // Thirteen parameters go through in the older build, with the same job size as twelve,
        // while the current build refuses that length.
        int documentHigh;
    } cases[] = {
        {"current", CurrentBuildFeatures(), 14, 11, 16},  {"current", CurrentBuildFeatures(), 16, 13, 16},
        {"older", OlderBuildFeatures(), 12, 10, 14},      {"older", OlderBuildFeatures(), 14, 12, 14},
        {"older", OlderBuildFeatures(), 13, 10, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.build) + " " + std::to_string(c.count));
        TBuildFeaturesScope build(c.features);
        counter->ClearCalls();
        counter->Answer("GETCOUNTER", 0);
        EXPECT_TRUE(brokers->SendDocument(1, Params(c.count)));
        OleVariant j = counter->CallsTo("GETCOUNTER").at(0).args[1][0];
        ASSERT_EQ(j.HighBound(1), c.jobHigh);
        EXPECT_EQ(j[4].HighBound(1), c.documentHigh);
        EXPECT_EQ(j[2], OleVariant("p6"));
        EXPECT_EQ(j[4][5], OleVariant("p0"));
        EXPECT_EQ(j[4][14], OleVariant("p11"));
        // In the older build element 11 is p12, whereas a current job of 14 parameters has the
        // document kind in that place.
        if (c.count >= 14 && !c.features.WorkflowDocumentKind) {
            EXPECT_EQ(j[11], OleVariant("p12"));
            EXPECT_EQ(j[12], OleVariant("p13"));
        }
    }
    {
        // The block ends the older features before the last check, which needs the current build
        // again.
        TBuildFeaturesScope older(OlderBuildFeatures());
        EXPECT_THROW(brokers->SendDocument(1, Params(11)), EVariantError) << "built before the guarded part";
        workCenter->ClearCalls();
        EXPECT_FALSE(brokers->SendDocument(3, OleVariant("2025")));
        EXPECT_TRUE(workCenter->CallsTo("ExecWork").empty()) << "the older build has no message centre";
    }
    // Eleven parameters stop at p10, one short of the p11 that the document needs. The older build
    // lets the error out; this one returns false.
    EXPECT_FALSE(brokers->SendDocument(1, Params(11))) << "the current build swallows it";
}

TEST_F(SendDocumentTest, WorkflowWithoutAnswerIsNotAccepted) {
    // No counter service: no job was queued, so the send is no success.
    EXPECT_FALSE(brokers->SendDocument(1, Params(14)));
    // The failure is silent: without an answer from the counter there is no code to choose a
    // message by.
    EXPECT_TRUE(messages.Shown().empty());
    EXPECT_FALSE(brokers->SendDocument(1, OleVariant("not a list")));
}

TEST_F(SendDocumentTest, PagerAndMessageCentreAndOtherKinds) {
    auto pager = std::make_shared<TRecordingDispatch>();
    // The pager is created by its class name, so a factory under that name lets the broker pick up
    // the fake.
    RegisterComClass("QWKPagerC.Class1", [pager] { return pager; });
    EXPECT_TRUE(brokers->SendDocument(2, Params(1)));
    auto call = pager->CallsTo("ShowSendVexlor").at(0);
    EXPECT_EQ(call.args[0], OleVariant("DS"));
    EXPECT_EQ(call.args[1][1], OleVariant("PERI07"));
    EXPECT_EQ(call.args[2], OleVariant("p0"));
    // Takes the fake away again for later tests, and sets up the next check: a class that cannot
    // be created raises to the caller.
    UnregisterComClass("QWKPagerC.Class1");
    EXPECT_THROW(brokers->SendDocument(2, Params(1)), EOleError);

    WithServices();
    counter->Answer("GETCOUNTER", Attrs({Attrs({"会计期间设置作业", "", "", ""})}));
    // False even though the message centre is started, as the checks below show; only the kinds 1
    // and 2 report success in these tests.
    EXPECT_FALSE(brokers->SendDocument(3, OleVariant("2025")));
    auto exec = workCenter->CallsTo("ExecWork").at(0);
    EXPECT_EQ(exec.args[0][2], OleVariant("KVRI05"));
    EXPECT_EQ(exec.args[1][0], OleVariant("0"));
    // The link is put together from the company, the program code and the document key, with the
    // title from the counter as its visible text.
    EXPECT_EQ(exec.args[1][1][2],
              OleVariant("<A href=\"zoma://Norvik/DEMO/PERI07/query/2025\">会计期间设置作业</A>"));
    EXPECT_EQ(exec.args[3], OleVariant(2));

    EXPECT_FALSE(brokers->SendDocument(4, Params(14)));
    brokers->WorkCenter = OleVariant();
    // Unlike a workflow send without its service, the message centre without a work centre raises.
    EXPECT_THROW(brokers->SendDocument(3, OleVariant("2025")), Exception);
}

}  // namespace
