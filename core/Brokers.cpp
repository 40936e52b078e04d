// The host-services broker: user context, system parameters, coded messages, lookups, validation,
// counters, other programs and sending documents, all late bound on the host's automation objects.
#include "core/Brokers.h"

#include <cstdio>

#include "core/BuildVariant.h"
#include "core/LibStrs.h"
#include "platform/db/DB.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Rtl.h"

namespace {

// The system's default beep; the stand-in has no sound device, the terminal bell is the nearest thing.
void MessageBeep() {
    std::fputc('\a', stderr);
    std::fflush(stderr);
}

// Deref looks through a by-reference variant first, so a reference to an automation object counts
// as an object too. An Unassigned service gives false, which is how the methods below find that a
// service is not connected.
bool IsObject(const OleVariant& v) { return v.Deref().IsDispatch(); }

// The result holds the address of v, not its value, so v must outlive the call it is passed to.
// The callee can write through it, which is how QueryMaxSeqValues gets its number and GetPhrase
// its text.
OleVariant Ref(OleVariant& v) { return OleVariant::ByRef(&v); }

// Button names as the standard message dialog names its buttons, in TMsgDlgBtn order.
constexpr const char* kButtonNames[] = {"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore",
                                        "All", "NoToAll", "YesToAll", "Help"};
// Runs parallel to kButtonNames: index 2 is "OK" there and mbOK here. ShowCodedMessageDialog walks
// both with one index from 0 to 10, so a button added to one needs its partner in the other and a
// new upper limit there.
constexpr TMsgDlgBtn kDialogButtons[] = {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry,
                                         mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp};

// A kind letter's dialog type and buttons.
struct TKindShape {
    TMsgDlgType type;
    TMsgDlgButtons buttons;
};

// The match is exact and case-sensitive; any other letter, or an empty kind, gives a custom dialog
// with a single OK button.
TKindShape ShapeOfKind(const std::string& kind) {
    if (kind == "T") return {mtError, MsgButtons({mbYes, mbNo, mbCancel, mbYesToAll})};
    if (kind == "C") return {mtWarning, mbOKCancel};
    if (kind == "D") return {mtWarning, mbYesNoCancel};
    if (kind == "E") return {mtError, mbOKOnly};
    if (kind == "I") return {mtInformation, mbOKOnly};
    if (kind == "Q") return {mtConfirmation, mbOKCancel};
    if (kind == "W") return {mtWarning, mbOKCancel};
    return {mtCustom, mbOKOnly};
}

// A variant whose value reads as text, Null and Unassigned as ''.
std::string Text(const OleVariant& v) { return VarToStr(v.Deref()); }

}  // namespace

TBrokers::TBrokers(TComponent* AOwner) : TComponent(AOwner) {}

TBrokers::~TBrokers() {
    // The service objects belong to the host: release them before the lists go.
    PickWin = OleVariant();
    Validator = OleVariant();
    Counter = OleVariant();
    WorkCenter = OleVariant();
}

// Null when there is no owner or the owner does not implement IBrokersOwner, so a caller must test
// the result before using it.
IBrokersOwner* TBrokers::Screen() const { return dynamic_cast<IBrokersOwner*>(Owner()); }

// The code page is text, not a number, and callers compare it as such ("437", "950"). Without a
// screen it is "936".
std::string TBrokers::UICodePage() const {
    IBrokersOwner* s = Screen();
    return s ? s->UICodePage() : std::string("936");
}

int TBrokers::DisplayMode() const {
    IBrokersOwner* s = Screen();
    return s ? s->DisplayConvertMode() : 0;
}

// Only modes 1 and 2 convert. Mode 3 returns the text unchanged, although ShowCodedMessageDialog
// treats 3 like 2 when it picks the font's character set.
std::string TBrokers::Convert(const std::string& text, int mode) const {
    IBrokersOwner* s = Screen();
    if (!s || (mode != 1 && mode != 2)) return text;
    return s->ConvertText(text, mode);
}

// A handle given by the caller wins; 0 asks the screen for its own, and stays 0 when there is no
// screen.
uintptr_t TBrokers::WindowHandle(uintptr_t handle) const {
    if (handle != 0) return handle;
    IBrokersOwner* s = Screen();
    return s ? s->BrokerWindowHandle() : 0;
}

// ---- services and system parameters ----------------------------------------------------------------

bool TBrokers::ConnectServices() {
    // WorkCenter must be assigned before this is called, because the other three services are
    // fetched from it.
    if (!IsObject(WorkCenter)) return false;
    try {
        // A service that is already an object is kept, so a repeated call fetches only what is
        // still lacking. Services is a bit mask, and a service whose bit is not set is not fetched
        // here.
        if ((Services & bsValidator) && !IsObject(Validator)) Validator = WorkCenter.Get("Com_Validator");
        if ((Services & bsLookup) && !IsObject(PickWin)) PickWin = WorkCenter.Get("Com_PickWin");
        if ((Services & bsCounter) && !IsObject(Counter)) Counter = WorkCenter.Get("Com_Counter");
        // Comes after the validator is fetched, because it reads the attributes through
        // CheckValue. If it raises, the result is false but the services fetched above stay
        // assigned.
        LoadProgramInfo();
        return true;
    } catch (const std::exception&) {
        // The screen opens without the services; every reader then sees its default.
        MessageBeep();
        MessageBeep();
        MessageBeep();
        return false;
    }
}

bool TBrokers::LoadSysParams() {
    OleVariant answer;
    if (!Counter.IsEmpty()) {
        OleVariant company(CompanyID);
        answer = Counter.Invoke("GetSysInfo", {Ref(company)});
    }
    const OleVariant& a = answer.Deref();
    if (a.IsEmpty() || a.IsNull()) return false;
    for (int i : VarArrayIndexes(a, 2))
        if (i >= 0) SetSysParam(Text(a.GetElement({0, i})), Text(a.GetElement({1, i})));
    return true;
}

void TBrokers::SetSysParam(const std::string& Name, const std::string& Value) {
    if (Name.empty()) return;
    SysParams.SetValues(Name, Value);
}

void TBrokers::GetSysParam(const std::string& Name, std::string& Value) const {
    // An empty name leaves Value as the caller set it; SysParam therefore starts from an empty
    // string.
    if (Name.empty()) return;
    Value = SysParams.Values(Name);
}

std::string TBrokers::SysParam(const std::string& Name) const {
    std::string v;
    GetSysParam(Name, v);
    return v;
}

// ---- coded messages ------------------------------------------------------------------------------

void TBrokers::GetMessageText(const std::string& Kind, const std::string& Code, std::string& Text) {
    if (!IsObject(WorkCenter)) {
        Text.clear();
        return;
    }
    // The output parameter hides the helper of the same name, so the helper has to be called as
    // ::Text. Null and Unassigned answers become an empty text.
    Text = ::Text(WorkCenter.Invoke("GetMessage", {OleVariant(Kind), OleVariant(Code)}));
}

int TBrokers::ShowMessageByCode(const std::string& Kind, const std::string& Code, const std::vector<TVarRec>& Args,
                                int /*CodePage*/, bool AbortOnCancel, int DefaultButton) {
    std::string text;
    // Kind "T" is looked up under "E"; what sets it apart is the question added below and its four
    // buttons.
    GetMessageText(Kind == "T" ? "E" : Kind, Code, text);
    int mode = DisplayMode();
    // Converted before the arguments go in, so arguments appear as they were passed. A caller
    // whose argument needs conversion does that itself, as RunProgram and GetCalcValue do.
    text = Convert(text, mode);
    // These four spaces, the one added by the next line and the six that ShowCodedMessageDialog
    // may append add up: on a code page 950 system a text of kind "E" ends in eleven spaces.
    if (UICodePage() == "950" || SystemCodePage() == 950) text += "    ";
    text = Format(text + " ", Args);
    // Added after Format, so the question is not searched for placeholders.
    if (Kind == "T") text += "\r\n" + Convert("是否继续?", mode);
    TKindShape shape = ShapeOfKind(Kind);
    int result = ShowCodedMessageDialog(text, shape.type, shape.buttons, DefaultButton, Screen());
    // Abort leaves by an exception, so for a refused warning neither AfterMessageBox nor the
    // return is reached. With AbortOnCancel false the caller gets the result and must test it.
    if (Kind == "W" && result != mrOk && AbortOnCancel) Abort();
    if (IBrokersOwner* s = Screen()) s->AfterMessageBox();
    return result;
}

int ShowCodedMessageDialog(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons, int DefaultButton,
                           const IBrokersOwner* Owner) {
    // Owner may be null: the dialog then uses mode 0, code page "936" and an empty caption.
    int mode = Owner ? Owner->DisplayConvertMode() : 0;
    std::string codePage = Owner ? Owner->UICodePage() : std::string("936");
    TMessageRequest request;
    request.Text = Text;
    if (mode != 0 || SystemCodePage() != 936) request.Text += "      ";
    request.Type = Type;
    request.Buttons = Buttons;
    request.Caption = Owner ? Owner->BrokerCaption() : std::string();
    // A default button index outside the dialog's names makes no button the default.
    request.DefaultButton = DefaultButton >= 0 && DefaultButton <= 10 ? kDialogButtons[DefaultButton] : mbClose;
    // With a "437" interface the request carries no captions of its own. Otherwise one is added
    // for each button that is in the set.
    if (codePage != "437") {
        for (int i = 0; i <= 10; ++i) {
            if (!HasButton(Buttons, kDialogButtons[i])) continue;
            std::string caption = GetButtonCaption(kButtonNames[i]);
            // Captions are converted in mode 2 only, whereas the message text is converted in mode
            // 1 as well.
            if (mode == 2 && Owner) caption = Owner->ConvertText(caption, 2);
            request.ButtonCaptions.emplace_back(kDialogButtons[i], caption);
        }
    }
    request.FontName = "SimSun";
    request.FontCharset = mode == 2 || mode == 3 ? 136 : 134;
    return MessageService().Show(request);
}

// ---- program attributes and user information ------------------------------------------------------

void TBrokers::LoadProgramInfo() {
    // Cleared before the lookup, so a failed check or an answer that is no array leaves an empty
    // title while the other attributes keep their values.
    ProgramAttrs.Title.clear();
    OleVariant result;
    OleVariant keys = OleVariant::ArrayOf({OleVariant(ProgramCode), OleVariant(DatabaseName)});
    // False covers a missing validator and a failing call as well as a value that was not found.
    if (!CheckValue("ADMMB", "06", keys, result)) return;
    const OleVariant& a = result.Deref();
    if (a.IsEmpty() || a.IsNull() || !a.IsArray()) return;
    // Elements are addressed from the low bound, so arrays counted from 0 or from 1 both work.
    // Bounds 0 to 8 are nine elements and pass the check below; 0 to 7 raise.
    int low = a.LowBound(1), high = a.HighBound(1);
    // Checked before anything is stored, so a short answer leaves every attribute as it was.
    if (high - low + 1 < 9) throw EVariantError("Variant or safe array index out of bounds");
    auto at = [&](int i) { return Text(a.GetElement({low + i})); };
    // Filled as a local and assigned in one step at the end, so an exception while reading an
    // element does not leave the attributes half replaced.
    TProgramAttrs p;
    p.Title = at(0);
    p.PrintProgram = at(1);
    p.TxnServerClass = at(2);
    p.TxnProgram = at(3);
    p.Attr4 = at(4);
    p.WorkflowA = at(5);
    p.WorkflowB = at(6);
    p.Flag7 = at(7) == "Y";
    std::string k = at(8);
    p.Kind8 = k == "W" ? 1 : k == "E" ? 2 : k == "Z" ? 3 : 0;
    // The tenth element is optional: a difference above 8 means at least ten are there. It
    // replaces the title only for a "437" interface.
    if (high - low > 8 && UICodePage() == "437") p.Title = at(9);
    ProgramAttrs = p;
}

std::string TBrokers::DocumentKind() const {
    // The sign may stand anywhere in WorkflowA. An empty WorkflowA, as before the attributes are
    // loaded, gives "SP7".
    return ProgramAttrs.WorkflowA.find("§") != std::string::npos ? "SP8" : "SP7";
}

// Lets an exception from the work centre through; ProductIdOr3 is the form to use where a fallback
// is wanted.
int TBrokers::GetProductID() { return WorkCenter.Get("ProductID").AsInteger(); }

int TBrokers::ProductIdOr3() {
    try {
        return GetProductID();
    } catch (const std::exception&) {
        return 3;  // an older host without ProductID counts as the standard edition
    }
}

int TBrokers::GetMaxRecord() const {
    // A missing or unreadable entry counts as 0 and the cap applies only upwards: " 25 " gives 25,
    // "100" gives 40, and a negative number passes unchanged.
    int n = StrToIntDef(Trim(UserInfo.Values("MAX_RECORD")), 0);
    return n > 40 ? 40 : n;
}

// ---- lookups and pickers ---------------------------------------------------------------------------

void TBrokers::OpenLookupWindow(const OleVariant& V1, const OleVariant& V2, const OleVariant& V3,
                                const std::string& Text, bool Flag1, bool Flag2, const std::string& Spare,
                                uintptr_t Handle, const std::string& Text1, const std::string& Text2,
                                const std::string& Text3, OleVariant& Result) {
    IBrokersOwner* s = Screen();
    // The older build has no parameter exchange with the lookup window: it always asks the window.
    if (s && BuildFeatures().LookupWindowExchange && s->LookupMode() != 0) {
        FillLookupReturn(V1, V2, V3, Text, Flag1, Flag2, Spare, Handle, Text1, Text2, Text3, Result);
        return;
    }
    // Either right of a pair is enough. Without a screen both sets are off.
    bool setB = s && (s->HasRight(33) || s->HasRight(35));
    bool setA = s && (s->HasRight(32) || s->HasRight(34));
    // The service gets one array of 19 elements that carry no names, so position is all that
    // identifies them. The order differs from this method's parameters: Flag1 comes before Text,
    // for example, and setB before setA.
    OleVariant params = OleVariant::ArrayOf({
        V1, V2, V3, OleVariant(Flag1), OleVariant(Text), OleVariant(CompanyID), OleVariant(DatabaseName),
        OleVariant(static_cast<long long>(WindowHandle(Handle))), OleVariant(1), OleVariant(Flag2),
        OleVariant(ProductIdOr3()), OleVariant(Text1), OleVariant(Text2), OleVariant(Text3),
        OleVariant(UserInfo.Values("BaseLimited")), OleVariant(setB), OleVariant(setA), WorkCenter,
        OleVariant(UserID)});
    if (IsObject(PickWin))
        Result = PickWin.Invoke("F2GetData", {Ref(params)});
    else
        Result = OleVariant();
}

void TBrokers::FillLookupReturn(const OleVariant& V1, const OleVariant& V2, const OleVariant& V3,
                                const std::string& Text, bool, bool, const std::string&, uintptr_t,
                                const std::string& Text1, const std::string& Text2, const std::string& Text3,
                                OleVariant& Result) {
    IBrokersOwner* s = Screen();
    if (!s || !BuildFeatures().LookupWindowExchange) return;
    // Mode 1 hands the opening parameters to the screen and leaves Result untouched; mode 2
    // fetches the screen's return value into Result. Any other mode does nothing.
    if (s->LookupMode() == 1) {
        // Text1 decides for all three texts: when it is empty, Text2 and Text3 are sent empty too,
        // whatever they hold.
        bool withTexts = !Text1.empty();
        // A layout of 14 elements, separate from the one OpenLookupWindow builds; a change to one
        // does not carry over to the other.
        s->SetLookupOpenParams(OleVariant::ArrayOf({
            V1, V2, V3, OleVariant(1), OleVariant(Text), OleVariant(DatabaseName), OleVariant(ProductIdOr3()),
            OleVariant(withTexts ? Text1 : ""), OleVariant(withTexts ? Text2 : ""), OleVariant(withTexts ? Text3 : ""),
            OleVariant(UserInfo.Values("BaseLimited")), OleVariant(""), OleVariant(""), OleVariant("9")}));
    } else if (s->LookupMode() == 2) {
        Result = s->LookupReturnValue();
    }
}

void TBrokers::ShowInputDay(bool Flag, const std::string& Date, std::string& Chosen) {
    if (!IsObject(PickWin)) {
        Chosen.clear();
        return;
    }
    OleVariant args = OleVariant::ArrayOf({OleVariant(Flag), OleVariant(Date), OleVariant(DatabaseName)});
    // The three values travel as one array argument, not as three arguments.
    Chosen = ::Text(PickWin.Invoke("ShowInputDay", {args}));
}

void TBrokers::GetPhrase(const std::string& Text, std::string& Chosen) {
    if (!IsObject(PickWin)) {
        Chosen.clear();
        return;
    }
    // Passed by reference: the service receives the present text here and leaves the chosen phrase
    // in the same variable. The return value is only a status, and a negative number there empties
    // the result.
    OleVariant text(Text);
    OleVariant answer = PickWin.Invoke("GetPhrase2", {OleVariant(UserID), OleVariant(CompanyID),
                                                      OleVariant(static_cast<long long>(WindowHandle(0))), Ref(text)});
    const OleVariant& a = answer.Deref();
    if (a.IsNumeric() && a.AsDouble() < 0) {
        Chosen.clear();
        return;
    }
    Chosen = ::Text(text);
}

void TBrokers::ShowCharacters(int Kind, bool Flag, const std::string& User, const std::string& Company,
                              const std::string&, uintptr_t Handle, OleVariant& Result) {
    if (!IsObject(PickWin)) {
        Result = OleVariant();
        return;
    }
    // An empty user or company means the current one.
    OleVariant user(User.empty() ? UserID : User);
    OleVariant company(Company.empty() ? CompanyID : Company);
    OleVariant kind(Kind);
    // This call passes the window handle as text, where the other picker calls pass a number.
    OleVariant handle(IntToStr(static_cast<int64_t>(WindowHandle(Handle))));
    Result = PickWin.Invoke("ShowCharaters", {Ref(user), Ref(company), Ref(kind), OleVariant(Flag), Ref(handle)});
}

void TBrokers::GetCalcValue(const std::string& Expression, std::string& Value) {
    // A build without the calculator gives an empty value and shows no message.
    if (!IsObject(PickWin) || !BuildFeatures().Calculator) {
        Value.clear();
        return;
    }
    try {
        OleVariant expression(Expression);
        Value = ::Text(PickWin.Invoke("GetCalcValue", {Ref(expression),
                                                       OleVariant(static_cast<long long>(WindowHandle(0)))}));
    } catch (const EAbort&) {
        // Passed on before the general handler can see it, so that an abort is not reported as an
        // outdated lookup service.
        throw;
    } catch (const std::exception&) {
        // An older lookup service has no calculator: say so, and leave the value empty.
        Value.clear();
        // Message 000032 serves here, as in RunProgram, to show a text that is already complete,
        // handed over as its argument.
        ShowMessageByCode("E", "000032", {Convert("请更新PickWinC.dll", DisplayMode())}, 936, true, 2);
    }
}

// ---- validator ---------------------------------------------------------------------------------------

void TBrokers::PrepareValidator() {
    IBrokersOwner* s = Screen();
    // An older validator lacks these properties; the check itself still runs.
    try {
        // Each property has its own guard, so a validator that lacks this one still receives the
        // next.
        Validator.Put("ProductID", OleVariant(s ? s->ScreenProductID() : 0));
    } catch (const std::exception&) {
    }
    try {
        Validator.Put("BaseLimited", OleVariant(UserInfo.Values("BaseLimited")));
    } catch (const std::exception&) {
    }
}

bool TBrokers::CallValidator(const char* member, const std::string& Table, const std::string& Kind,
                             const OleVariant& Keys, OleVariant& Result) {
    if (!IsObject(Validator)) return false;
    // A failing check answers "not found": the validator's callers treat both alike.
    try {
        PrepareValidator();
        // Both go by reference and so need variables of their own. Result is passed straight
        // through, so the validator writes into the caller's variant; its content counts only when
        // the answer is true.
        OleVariant database(DatabaseName);
        OleVariant keys = Keys.Deref();
        return Validator.Invoke(member, {OleVariant(Table), OleVariant(Kind), Ref(database), Ref(keys), Ref(Result)})
            .AsBoolean();
    } catch (const std::exception&) {
        return false;
    }
}

bool TBrokers::CheckValue(const std::string& Table, const std::string& Kind, const OleVariant& Keys,
                          OleVariant& Result) {
    return CallValidator("CheckValue", Table, Kind, Keys, Result);
}

bool TBrokers::QueryData(const std::string& Table, const std::string& Kind, const OleVariant& Keys,
                         OleVariant& Result) {
    return CallValidator("QueryData", Table, Kind, Keys, Result);
}

void TBrokers::QueryMaxSeq(const TDataSet& DataSet, const std::string& Table, const std::string& KeyFields,
                           const std::string& Date, std::string& Seq) {
    std::vector<std::string> values;
    try {
        int count = GetTokenCount(KeyFields, ",");
        // Tokens count from 1 and the loop stops before the last: "A,B,C" reads fields A and B and
        // leaves C, the key to be numbered. A single key field gives an empty list.
        for (int i = 1; i < count; ++i) values.push_back(DataSet.FieldByName(Trim(GetToken(KeyFields, ",", i)))->AsString());
    } catch (const std::exception&) {
        // A failure while collecting the key values ends here with the marker, without asking the
        // validator.
        Seq = "unKnow";
        return;
    }
    QueryMaxSeqValues(values, Table, KeyFields, Date, Seq);
}

void TBrokers::QueryMaxSeqValues(const std::vector<std::string>& KeyValues, const std::string& Table,
                                 const std::string& KeyFields, const std::string& Date, std::string& Seq) {
    // Set first, so that a missing validator or a false answer leaves the marker in place.
    Seq = "unKnow";
    if (!IsObject(Validator)) return;
    try {
        std::vector<OleVariant> items(KeyValues.begin(), KeyValues.end());
        // For key fields "A,B,C" the array holds the values of A and B and an empty third element,
        // matching the field list in length.
        items.emplace_back();  // the last key is the one being numbered
        OleVariant table(Table), keyFields(KeyFields), keyValues = OleVariant::ArrayOf(items), date(Date),
            program(ProgramCode), database(DatabaseName), seq;
        PrepareValidator();
        bool ok = Validator
                      .Invoke("QueryMaxSeq", {Ref(table), Ref(keyFields), Ref(keyValues), Ref(date), Ref(program),
                                              Ref(database), Ref(seq)})
                      .AsBoolean();
        if (ok) Seq = ::Text(seq);
    } catch (const std::exception&) {
        Seq = "unKnow";  // no number can be given; the caller shows the marker
    }
}

// ---- counter and work centre --------------------------------------------------------------------------

OleVariant TBrokers::CounterContext() const {
    return OleVariant::ArrayOf({OleVariant(CompanyID), OleVariant(DatabaseName)});
}

void TBrokers::GetCounter(const std::string& Name, const OleVariant& Params, OleVariant& Result) {
    // Without a counter the result is empty and nothing is raised. An exception from the call
    // itself does reach the caller; the two workflow senders catch it and report false.
    if (!IsObject(Counter)) {
        Result = OleVariant();
        return;
    }
    OleVariant name(Name);
    OleVariant params = Params.Deref();
    Result = Counter.Invoke("GETCOUNTER", {Ref(name), Ref(params), CounterContext()});
}

void TBrokers::GetProgramTitle(const std::string& Code, std::string& Title) {
    // The code stands in for the title in every case where no usable row comes back.
    Title = Code;
    OleVariant answer;
    // QuotedStr encloses the code in quotes and doubles a quote inside it, so the code stays one
    // literal in the statement.
    GetCounter("SimpleSQL",
               OleVariant::ArrayOf({OleVariant("SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001=" + QuotedStr(Code)),
                                    OleVariant("MB002,MB011,MB012,MB013"), OleVariant(DatabaseName), OleVariant("N")}),
               answer);
    const OleVariant& a = answer.Deref();
    // The answer is an array of rows, each an array of columns. A high bound below the low bound
    // means no rows.
    if (a.IsNull() || !a.IsArray() || a.HighBound(1) < a.LowBound(1)) return;
    const OleVariant& row = a.GetElement({a.LowBound(1)}).Deref();
    if (!row.IsArray()) return;
    // Column 0 is MB002 and column 1 is MB011, in the order of the SELECT, so reordering the
    // fields there changes which title is shown.
    int column = UICodePage() == "437" ? 1 : 0;
    Title = Text(row.GetElement({row.LowBound(1) + column}));
}

int TBrokers::RunProgram(const std::string& Program, const OleVariant& Param, const OleVariant& Options,
                         OleVariant& Result, bool ShowErrors) {
    // Without a work centre the answer is -1 and no message appears, even with ShowErrors set.
    if (WorkCenter.Deref().IsEmpty() || WorkCenter.Deref().IsNull()) return -1;
    OleVariant target = OleVariant::ArrayOf({OleVariant(UserID), OleVariant(CompanyID), OleVariant(Program),
                                             OleVariant(static_cast<long long>(WindowHandle(0)))});
    Result = OleVariant();
    OleVariant options = Options.Deref();
    // Stands in for options the caller left out; options that are given go through as they are.
    if (options.IsEmpty() || options.IsNull()) options = OleVariant::ArrayOf({OleVariant(0), OleVariant(4), OleVariant()});
    OleVariant param = Param.Deref(), kind(2);
    int code = WorkCenter.Invoke("ExecWork", {Ref(target), Ref(param), Ref(options), Ref(kind), Ref(Result)}).AsInteger();
    // Zero and above is success. With ShowErrors false the caller gets a negative code without a
    // message and has to report it itself.
    if (!ShowErrors || code >= 0) return code;
    std::string text;
    switch (code) {
        case -7: text = "[%s]作业程序发生不可预知的错误!"; break;
        case -6: text = "[%s]作业程序起始化错误!"; break;
        case -5: text = "[%s]作业程序无运行作业权限!"; break;
        case -4: text = "[%s]作业程序启动时取作业权限错误!"; break;
        case -3: text = "[%s]作业程序启动时无法录入公用元件!"; break;
        case -2: text = "[%s]作业程序文档装入失败!"; break;
        case -1: text = "[%s]作业程序文档不存在!"; break;
        default: break;
    }
    std::string title;
    GetProgramTitle(Program, title);
    int mode = DisplayMode();
    // The title takes the place of %s. A code with no text of its own leaves this empty, and the
    // message is still shown.
    text = Format(Convert(text, mode), {Convert(title, mode)});
    // The finished text goes in as an argument, not as the format, so a percent sign in a program
    // title is not read as a placeholder.
    ShowMessageByCode("E", "000032", {text}, 936, true, 2);
    return code;
}

void TBrokers::NotifyWorkCenter(const OleVariant& Target, const OleVariant& Data) {
    // WorkCenter must be connected before this is called. The answer and the result are dropped,
    // so the caller learns of a failure only by an exception.
    OleVariant target = Target.Deref();
    OleVariant request = OleVariant::ArrayOf({OleVariant(6), OleVariant(0), Data.Deref()});
    OleVariant result;
    WorkCenter.Invoke("ExecWork", {Ref(target), OleVariant(), Ref(request), OleVariant(0), Ref(result)});
}

// ---- sending documents ----------------------------------------------------------------------------------

bool TBrokers::SendDocument(int Kind, const OleVariant& Params) {
    // Only kind 1 has a result that reflects the outcome. Kind 2 returns true and kind 3 false
    // whatever the receiving service answered.
    switch (Kind) {
        case 1: return BuildFeatures().WorkflowDocumentKind ? SendToWorkflow(Params) : SendToWorkflowOlder(Params);
        case 2: SendToPager(Params); return true;
        case 3:
            if (!BuildFeatures().MessageCentre) return false;
            SendToMessageCentre(Params);
            return false;
        default: return false;
    }
}

bool TBrokers::SendToWorkflowOlder(const OleVariant& Params) {
    // The older layout: D of 15 elements built before the guarded part, so a short array raises to the
    // caller; J of 11 elements, or 13 with the images, and no document kind.
    const OleVariant& p = Params.Deref();
    if (!p.IsArray() || p.DimCount() != 1) throw EVariantError("Variant or safe array index out of bounds");
    // Here high is the offset of the last element, one less than the count. WorkflowDocument reads
    // offsets 0 to 11, so at least twelve elements are needed.
    const int low = p.LowBound(1), high = p.HighBound(1) - low;
    if (high < 11) throw EVariantError("Variant or safe array index out of bounds");
    auto at = [&](int i) { return p.GetElement({low + i}).Deref(); };
    std::vector<OleVariant> d = WorkflowDocument(p);
    try {
        std::vector<OleVariant> j = WorkflowJob(p, std::move(d));
        // Fourteen elements or more: offsets 12 and 13 follow the eleven common ones in the job,
        // making 13. With twelve or thirteen elements they are left out.
        if (high >= 13) {
            j.push_back(at(12));
            j.push_back(at(13));
        }
        OleVariant answer;
        GetCounter("INSERTOVJOB", OleVariant::ArrayOf({OleVariant::ArrayOf(std::move(j))}), answer);
        return WorkflowAnswer(answer);
    } catch (const std::exception&) {
        // As in the current layout: the failure is the false result; the queue's refusals were shown.
        return false;
    }
}

std::vector<OleVariant> TBrokers::WorkflowDocument(const OleVariant& Params) const {
    const int low = Params.LowBound(1);
    auto at = [&](int i) { return Params.GetElement({low + i}).Deref(); };
    // Six leading elements and the nine of the loop make 15. Offsets 1 and 2 come before 0 and are
    // turned into text, so Null becomes an empty string there; the others keep their type. The
    // caller must have checked that offsets up to 11 exist.
    std::vector<OleVariant> d = {OleVariant(UserID), OleVariant(CompanyID), OleVariant(ProgramCode),
                                 OleVariant(Text(at(1))), OleVariant(Text(at(2))), at(0)};
    for (int i = 3; i <= 11; ++i) d.push_back(at(i));
    return d;
}

std::vector<OleVariant> TBrokers::WorkflowJob(const OleVariant& Params, std::vector<OleVariant> Document) const {
    // The eleven elements both layouts share; the senders append theirs behind, so their positions
    // depend on this count. The element at offset 6 appears twice, here and inside the document.
    return {OleVariant(CompanyID), OleVariant(ProgramCode), Params.GetElement({Params.LowBound(1) + 6}).Deref(),
            OleVariant(UserID), OleVariant::ArrayOf(std::move(Document)), OleVariant("N"), OleVariant(""),
            OleVariant::Null(), OleVariant::Null(), OleVariant(""), OleVariant("936")};
}

bool TBrokers::WorkflowAnswer(const OleVariant& Answer) {
    const OleVariant& a = Answer.Deref();
    // Only a numeric answer is one of the queue's; no answer at all is no accepted job.
    int code = a.IsNumeric() || a.IsText() ? a.AsInteger() : -1;
    switch (code) {
        case 0: ShowMessageByCode("I", "200007", {""}, 936, true, 2); return true;
        case 1: ShowMessageByCode("E", "200128", {""}, 936, true, 2); return false;
        case 2: ShowMessageByCode("E", "200129", {""}, 936, true, 2); return false;
        default: throw Exception("UnDefined Error from Counter");
    }
}

bool TBrokers::SendToWorkflow(const OleVariant& Params) {
    const OleVariant& p = Params.Deref();
    // Only the two layouts the job queue knows are sent; anything else would queue a job of guesses.
    if (!p.IsArray() || p.DimCount() != 1) return false;
    int low = p.LowBound(1), high = p.HighBound(1) - low;
    // Offsets again: 13 means fourteen elements, 15 means sixteen.
    if (high != 13 && high != 15) return false;
    auto at = [&](int i) { return p.GetElement({low + i}).Deref(); };
    try {
        std::vector<OleVariant> d = WorkflowDocument(p);
        // The document takes the last two elements in both layouts: offsets 12 and 13 of fourteen,
        // or 14 and 15 of sixteen. It always ends up with 17 elements.
        d.push_back(at(high == 13 ? 12 : 14));
        d.push_back(at(high == 13 ? 13 : 15));
        std::vector<OleVariant> j = WorkflowJob(p, std::move(d));
        // The document kind comes last in the job. Fourteen elements give a job of 11 + 1 = 12;
        // sixteen put offsets 12 and 13 before the kind, giving 11 + 2 + 1 = 14.
        if (high == 13) {
            j.push_back(OleVariant(DocumentKind()));
        } else {
            j.push_back(at(12));
            j.push_back(at(13));
            j.push_back(OleVariant(DocumentKind()));
        }
        OleVariant answer;
        // The counter expects a list of jobs, hence the second array around the single one.
        GetCounter("INSERTOVJOB", OleVariant::ArrayOf({OleVariant::ArrayOf(std::move(j))}), answer);
        return WorkflowAnswer(answer);
    } catch (const std::exception&) {
        // The send reports its failure as false; the queue's own refusals were shown above.
        return false;
    }
}

void TBrokers::SendToPager(const OleVariant& Params) {
    // Created anew for each send and held only by this local, unlike the services kept as members.
    OleVariant pager = CreateOleObject("QWKPagerC.Class1");
    if (!IsObject(pager)) return;
    OleVariant user(UserID);
    // Only the first element of Params is passed on, so Params must be an array.
    pager.Invoke("ShowSendVexlor", {Ref(user), OleVariant::ArrayOf({OleVariant(CompanyID), OleVariant(ProgramCode)}),
                                    Params.Deref()[0], OleVariant()});
}

void TBrokers::SendToMessageCentre(const OleVariant& Params) {
    std::string title;
    GetProgramTitle(ProgramCode, title);
    // Params is read as a single value here, not as an array as for the other two kinds, and
    // becomes the last part of the link's path.
    std::string link = "<A href=\"zoma://Norvik/" + CompanyID + "/" + ProgramCode + "/query/" + Text(Params) + "\">" +
                       title + "</A>";
    // The same four places as the target in RunProgram, but with the window handle left empty.
    OleVariant target = OleVariant::ArrayOf({OleVariant(UserID), OleVariant(CompanyID), OleVariant("KVRI05"), OleVariant()});
    OleVariant param = OleVariant::ArrayOf(
        {OleVariant("0"), OleVariant::ArrayOf({OleVariant(""), OleVariant(""), OleVariant(link)})});
    OleVariant options = OleVariant::ArrayOf({OleVariant(0), OleVariant(4), OleVariant()});
    OleVariant kind(2), result;
    // The returned code is not looked at, so a refusal by the work centre shows no message.
    WorkCenter.Invoke("ExecWork", {Ref(target), Ref(param), Ref(options), Ref(kind), Ref(result)});
}
