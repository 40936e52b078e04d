// The options dialog: its boxes from the user's settings on the server, the number and money
// examples, and the changed settings written back (input settings key by key, the number display as
// one whole section for every program).
#include "dialogs/OptionsCF.h"

#include "controls/BitCheckBox.h"
#include "controls/ExtPage.h"
#include "core/Brokers.h"
#include "core/BuildVariant.h"
#include "core/LibXml.h"
#include "datamodules/BaseCD.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "screens/BaseCF.h"

namespace {

// The settings documents are small; a longer answer is not one.
constexpr size_t kMaxSettingsAnswer = 1024 * 1024;
// Seven whole digits make the thousands separators visible, and the single decimal shows whether
// zeros are padded: "#,##0.000" gives 9,999,999.900, while "###0.###" gives 9999999.9.
constexpr long double kExampleValue = 9999999.9L;

// Both the saved XML and the snapshot use these spellings; Changed compares them as text, so the
// two sides must come from here.
const char* BoolText(bool b) { return b ? "True" : "False"; }

// A missing child, or one that is not an element, is the default True.
bool ReadXmlBool(const pugi::xml_node& root, const char* name) {
    pugi::xml_node n = root.child(name);
    if (!n || n.type() != pugi::node_element) return true;
    // Case does not matter, but any other text in an existing element, such as "1" or nothing at
    // all, reads as false.
    return SameText(XmlNodeText(n), "True");
}

}  // namespace

// Thousands with padded zeros and 2 decimals gives "#,##0.00"; neither option with 3 gives
// "###0.###". The clamp keeps a negative count from turning into a huge size_t: -1 becomes 0, and
// 30 becomes 18.
std::string OptionsNumberFormat(bool Thousands, bool AutoZero, int Decimals) {
    const std::string digits(static_cast<size_t>(std::clamp(Decimals, 0, 18)), AutoZero ? '0' : '#');
    return Format("#%s##0.%s", {std::string(Thousands ? "," : ""), digits});
}

// All four arguments are bools, so a swapped pair would compile unnoticed: the order is quantity
// before money, and auto zero before thousand in each. The element names must remain those
// LoadSettings reads.
std::string NumberFieldsSettingText(bool QuantityAutoZero, bool QuantityThousand, bool MoneyAutoZero, bool MoneyThousand) {
    return Format("<NumberFieldsSetting Enabled=\"True\">  <QuantityFieldAutoZero>%s</QuantityFieldAutoZero>  "
                  "<QuantityFieldThousand>%s</QuantityFieldThousand>  <MoneyFieldAutoZero>%s</MoneyFieldAutoZero>  "
                  "<MoneyFieldThousand>%s</MoneyFieldThousand></NumberFieldsSetting>",
                  {std::string(BoolText(QuantityAutoZero)), std::string(BoolText(QuantityThousand)),
                   std::string(BoolText(MoneyAutoZero)), std::string(BoolText(MoneyThousand))});
}

TfrmOptions::TfrmOptions(TComponent* owner) : TfrmQWDialog(owner) {}

TfrmOptions::~TfrmOptions() {
    // OnDestroy runs while the boxes still exist.
    BeforeDestruction();
}

void TfrmOptions::FormCreate(TObject* Sender) {
    // The older dialog's definition: before the base creation, so the form's conversion covers it.
    if (!BuildFeatures().OptionsColourAndFuzzy) {
        // The controls are looked up by name and only hidden; they still exist, so the code that
        // loads, compares and saves tests the build feature itself.
        for (const char* name : {"chkColorManage", "chkFastInput", "lblColorNote", "lblFastNote"})
            if (auto* control = dynamic_cast<TControl*>(FindComponent(name))) control->SetVisible(false);
        if (chkNumberThousand) chkNumberThousand->SetCaption("使用千位分隔符(,)(&U)");
    }
    TfrmQWDialog::FormCreate(Sender);
    // The window title is the first line of the mmoMsg memo, with a fixed text when the memo is
    // missing or empty.
    std::string caption = mmoMsg && mmoMsg->Lines()->Count() > 0 ? mmoMsg->Lines()->Strings(0) : std::string("选项");
    if (QwConverter) {
        caption = QwConverter->RevertByDisplayMode(OleVariant(caption)).AsString();
        // Code page 950 is Big5, so the title already reverted above takes a second step from GB
        // to Big5; the two steps depend on this order.
        if (QwConverter->SysCodePage == "950") caption = QwConverter->GBToBig5(caption);
    }
    SetCaption(caption);
    if (pgMain && pgMain->PageCount() > 0) pgMain->SetActivePageIndex(0);
    // Both panels start hidden with the first list entry chosen; the matching panel appears only
    // when FormShow reaches ShowTypePanel.
    if (pnlNumber) pnlNumber->SetVisible(false);
    if (pnlMoney) pnlMoney->SetVisible(false);
    if (lstType && lstType->Items()->Count() > 0) lstType->SetItemIndex(0);
    AfterCreateHook();
}

// Loading must come before RefreshDisplay, which takes the snapshot: the other way round, each
// loaded value that differs from the form's default would count as a change by the user and be
// saved on OK.
void TfrmOptions::FormShow(TObject* Sender) {
    TfrmQWDialog::FormShow(Sender);
    LoadSettings();
    RefreshDisplay();
}

void TfrmOptions::LoadSettings() {
    // Without a broker nothing is loaded, not even the input settings that come from the owner
    // screen further down.
    if (!Brokers) return;
    TBrokers& b = *Brokers;
    try {
        OleVariant answer;
        b.GetCounter("GetUserDefine",
                     OleVariant::ArrayOf({OleVariant(b.CompanyID), OleVariant(b.UserID), OleVariant(b.ProgramCode),
                                          OleVariant("NumberFieldsSetting")}),
                     answer);
        const OleVariant& a = answer.Deref();
        if (!a.IsEmpty() && !a.IsNull()) {
            const std::string text = a.AsString();
            TXmlDocument doc;
            // An empty, oversized or unparsable answer, or one without a root element, leaves the
            // four number boxes as they stand.
            if (!text.empty() && text.size() <= kMaxSettingsAnswer && doc.LoadXml(text) && doc.DocumentElement()) {
                const pugi::xml_node root = doc.DocumentElement();
                chkNumberAutoZero->SetChecked(ReadXmlBool(root, "QuantityFieldAutoZero"));
                chkNumberThousand->SetChecked(ReadXmlBool(root, "QuantityFieldThousand"));
                chkMoneyAutoZero->SetChecked(ReadXmlBool(root, "MoneyFieldAutoZero"));
                chkMoneyThousand->SetChecked(ReadXmlBool(root, "MoneyFieldThousand"));
            }
        }
    } catch (const std::exception&) {
        // The boxes keep the form's defaults: settings that cannot be read are no reason to complain.
    }
    // These settings come through the owner screen, outside the try block, so they are still read
    // when the number section above fails. The last argument is the value for a setting that is
    // not there: colour management defaults to off, the other three to on.
    if (auto* screen = dynamic_cast<TfrmBase*>(Owner())) {
        chkKeepOnAdd->SetChecked(screen->GetUserSettingBool("InputSettings002", "IsKeepOnAdd", true));
        chkFocusPageOne->SetChecked(screen->GetUserSettingBool("InputSettings001", "IsFocusPageOne", true));
        // The early return ends the method for the older build, so a setting meant for both builds
        // has to be read above it.
        if (!BuildFeatures().OptionsColourAndFuzzy) return;
        chkColorManage->SetChecked(screen->GetUserSettingBool("InputSettings003", "IsColorManage", false));
        chkFastInput->SetChecked(screen->GetUserSettingBool("InputSettings004", "FastInputEnabled", true));
    }
}

void TfrmOptions::ShowTypePanel() {
    TTabSheet* page = tsDisplay;
    // Only panels placed directly on the display page are hidden; nested panels and those of other
    // pages keep their state.
    if (page)
        for (int i = 0; i < ComponentCount(); ++i)
            if (auto* panel = dynamic_cast<TPanel*>(Components(i)); panel && panel->Parent() == page) panel->SetVisible(false);
    // Entry 0 shows the number panel and entry 1 the money panel; with no list or no selection the
    // index is -1 and no panel is shown.
    const int item = lstType ? lstType->ItemIndex() : -1;
    if (item == 0 && pnlNumber) pnlNumber->SetVisible(true);
    if (item == 1 && pnlMoney) pnlMoney->SetVisible(true);
}

// Both examples are worked out whichever panel is visible, so turning the list later needs no
// recalculation.
void TfrmOptions::RefreshDisplay() {
    ShowTypePanel();
    if (lblNumberExample) lblNumberExample->SetCaption(GetNumberExample());
    if (lblMoneyExample) lblMoneyExample->SetCaption(GetMoneyExample());
    TakeSnapshot();
}

// Stores one "name=True" or "name=False" line per box, for example "chkKeepOnAdd=True", as the
// state Changed compares with.
void TfrmOptions::TakeSnapshot() {
    Snapshot.Clear();
    const bool colourAndFuzzy = BuildFeatures().OptionsColourAndFuzzy;
    for (TBitCheckBox* box : {chkKeepOnAdd, chkFocusPageOne, chkColorManage, chkFastInput, chkNumberThousand,
                              chkNumberAutoZero, chkMoneyThousand, chkMoneyAutoZero}) {
        // Boxes left out here have no line, so Changed would find an empty value and always report
        // a change; SaveSettings therefore tests the build feature before asking about these two.
        if (!box || (!colourAndFuzzy && (box == chkColorManage || box == chkFastInput))) continue;
        Snapshot.Add(box->Name() + "=" + BoolText(box->Checked()));
    }
}

// Compares states rather than counting clicks: a box ticked and then unticked again is unchanged
// and causes no save. A missing box is never changed.
bool TfrmOptions::Changed(const TBitCheckBox* Box) const {
    return Box && Snapshot.Values(Box->Name()) != BoolText(Box->Checked());
}

// A change of the list only turns the panel: taking the snapshot again would hide what was changed.
void TfrmOptions::lstTypeClick(TObject*) { ShowTypePanel(); }

// Only the example text follows the click; the snapshot stays as it was, so the new state is still
// seen as a change on OK.
void TfrmOptions::chkNumberClick(TObject*) {
    if (lblNumberExample) lblNumberExample->SetCaption(GetNumberExample());
}

void TfrmOptions::chkMoneyClick(TObject*) {
    if (lblMoneyExample) lblMoneyExample->SetCaption(GetMoneyExample());
}

// Quantities are previewed with a fixed 3 decimals, unlike money, whose count depends on the
// screen.
std::string TfrmOptions::GetNumberFormat() const {
    return OptionsNumberFormat(GetNumberThousand(), GetNumberAutoZero(), 3);
}

std::string TfrmOptions::GetMoneyFormat() const {
    return OptionsNumberFormat(GetMoneyThousand(), GetMoneyAutoZero(), GetMoneyDecimals());
}

std::string TfrmOptions::GetNumberExample() const { return FormatFloat(GetNumberFormat(), kExampleValue); }
// With both money options ticked and 2 decimals the example reads 9,999,999.90; with 0 decimals
// the value rounds up to 10,000,000.
std::string TfrmOptions::GetMoneyExample() const { return FormatFloat(GetMoneyFormat(), kExampleValue); }

// The digits come from the owner screen's data module, looked up by the system parameter sys003.
// Without a TfrmBase owner, its module or a broker, 2 is used, so the example can still be drawn.
int TfrmOptions::GetMoneyDecimals() const {
    auto* screen = dynamic_cast<TfrmBase*>(Owner());
    TdmBase* dm = screen ? screen->BaseModule() : nullptr;
    if (!dm || !Brokers) return 2;
    return dm->GetCurrencyDigits(Brokers->SysParam("sys003"), cdtMoney);
}

// In this getter and those below, a box missing from the form reads as false instead of failing.
bool TfrmOptions::GetKeepOnAdd() const { return chkKeepOnAdd && chkKeepOnAdd->Checked(); }
bool TfrmOptions::GetFocusPageOne() const { return chkFocusPageOne && chkFocusPageOne->Checked(); }
// The older build reports false whatever the hidden box holds, so Execute never switches colour
// management on there.
bool TfrmOptions::GetColorManage() const {
    return BuildFeatures().OptionsColourAndFuzzy && chkColorManage && chkColorManage->Checked();
}
bool TfrmOptions::GetMoneyAutoZero() const { return chkMoneyAutoZero && chkMoneyAutoZero->Checked(); }
bool TfrmOptions::GetMoneyThousand() const { return chkMoneyThousand && chkMoneyThousand->Checked(); }
bool TfrmOptions::GetNumberAutoZero() const { return chkNumberAutoZero && chkNumberAutoZero->Checked(); }
bool TfrmOptions::GetNumberThousand() const { return chkNumberThousand && chkNumberThousand->Checked(); }

void TfrmOptions::btnOKClick(TObject*) {
    // The result is set before saving and SaveSettings does not change it: a setting the server
    // refuses neither keeps the dialog open nor turns OK into a cancel.
    SetModalResult(mrOk);
    SaveSettings();
}

void TfrmOptions::SaveUserDefine(const std::string& Path, const std::string& Value, const std::string& ProgramId,
                                 std::string& Answer) {
    // Cleared first, so a missing broker or a reply that is not text leaves an empty answer rather
    // than the previous one.
    Answer.clear();
    if (!Brokers) return;
    TBrokers& b = *Brokers;
    try {
        OleVariant answer;
        // The older dialog writes every setting for all programs.
        const std::string id = BuildFeatures().OptionsPerProgram ? ProgramId : std::string(kAllProgramsId);
        // The server call takes its values by position: company, user, program, path, value.
        // LoadSettings sends the same first three with the section name after them.
        b.GetCounter("SetUserDefine",
                     OleVariant::ArrayOf({OleVariant(b.CompanyID), OleVariant(b.UserID), OleVariant(id),
                                          OleVariant(Path), OleVariant(Value)}),
                     answer);
        const OleVariant& a = answer.Deref();
        if (a.IsText()) Answer = a.AsString();
    } catch (const std::exception& e) {
        Answer = e.what();   // collected, never shown: the dialog closes with OK regardless
    }
}

void TfrmOptions::SaveSettings() {
    answers_.clear();
    const std::string program = Brokers ? Brokers->ProgramCode : std::string();
    // Each attempted save adds exactly one entry to answers_, even an empty one, so the entries
    // follow the order of the saves below; unchanged settings add none.
    auto save = [&](const std::string& path, const std::string& value, const std::string& id) {
        std::string answer;
        SaveUserDefine(path, value, id, answer);
        answers_.push_back(answer);
    };
    // The two general settings are written for all programs, while colour management and fast
    // input below go under the current program, unless SaveUserDefine replaces that id in a build
    // without per-program options.
    if (Changed(chkKeepOnAdd)) save("InputSettings002/IsKeepOnAdd", BoolText(GetKeepOnAdd()), kAllProgramsId);
    if (Changed(chkFocusPageOne)) save("InputSettings001/IsFocusPageOne", BoolText(GetFocusPageOne()), kAllProgramsId);
    if (BuildFeatures().OptionsColourAndFuzzy && Changed(chkColorManage))
        save("InputSettings003/IsColorManage", BoolText(GetColorManage()), program);
    if (BuildFeatures().OptionsColourAndFuzzy && Changed(chkFastInput)) save("InputSettings004/FastInputEnabled", BoolText(chkFastInput->Checked()), program);
    // One change among the four is enough to write the whole section, so the untouched boxes must
    // be sent too. If all were ticked and only chkMoneyThousand is cleared, the text carries True,
    // True, True, False.
    if (Changed(chkNumberThousand) || Changed(chkNumberAutoZero) || Changed(chkMoneyThousand) || Changed(chkMoneyAutoZero))
        save(".", NumberFieldsSettingText(GetNumberAutoZero(), GetNumberThousand(), GetMoneyAutoZero(), GetMoneyThousand()),
             kAllProgramsId);
}

bool TfrmOptions::Execute(TScreenOptions& Options) {
    // On cancel Options stays untouched. On OK the saves have already run in btnOKClick, and the
    // values below are read from the boxes, not from the server's answers.
    if (ShowModal() != mrOk) return false;
    Options.KeepOnAdd = GetKeepOnAdd();
    Options.FocusPageOne = GetFocusPageOne();
    Options.ColorManage = GetColorManage();
    Options.MoneyAutoZero = GetMoneyAutoZero();
    Options.MoneyThousands = GetMoneyThousand();
    Options.QuantityAutoZero = GetNumberAutoZero();
    Options.QuantityThousands = GetNumberThousand();
    return true;
}

// The screen is the dialog's component owner, yet the returned pointer deletes it. A component
// leaves its owner's list when destroyed, so it is not freed twice, but the pointer must be
// released before the screen goes.
std::unique_ptr<IOptionsDialog> CreateOptionsDialogFor(TfrmSingle& Screen) {
    auto* dialog = new TfrmOptions(&Screen);
    try {
        dialog->AfterConstruction();
    } catch (...) {
        // No smart pointer holds the dialog yet, so a failed AfterConstruction has to free it
        // here.
        delete dialog;
        throw;
    }
    return std::unique_ptr<IOptionsDialog>(dialog);
}

void RegisterOptionsDialog() {
    RegisterQWDialogClasses();
    // Only the function's address is handed over; no dialog exists until the factory is called for
    // a screen.
    TfrmSingle::SetOptionsDialogFactory(&CreateOptionsDialogFor);
}

// The strings are the names used by the form definition. A part left out here would keep its
// nullptr, which many methods above take as "not on this form" and pass over silently.
QW_REGISTER_CLASS(TfrmOptions, TfrmQWDialog) {
    c.Field("pgMain", &TfrmOptions::pgMain);
    c.Field("tsGeneral", &TfrmOptions::tsGeneral);
    c.Field("tsDisplay", &TfrmOptions::tsDisplay);
    c.Field("chkKeepOnAdd", &TfrmOptions::chkKeepOnAdd);
    c.Field("chkFocusPageOne", &TfrmOptions::chkFocusPageOne);
    c.Field("chkColorManage", &TfrmOptions::chkColorManage);
    c.Field("chkFastInput", &TfrmOptions::chkFastInput);
    c.Field("lstType", &TfrmOptions::lstType);
    c.Field("pnlNumber", &TfrmOptions::pnlNumber);
    c.Field("lblNumberExample", &TfrmOptions::lblNumberExample);
    c.Field("chkNumberThousand", &TfrmOptions::chkNumberThousand);
    c.Field("chkNumberAutoZero", &TfrmOptions::chkNumberAutoZero);
    c.Field("pnlMoney", &TfrmOptions::pnlMoney);
    c.Field("lblMoneyExample", &TfrmOptions::lblMoneyExample);
    c.Field("chkMoneyThousand", &TfrmOptions::chkMoneyThousand);
    c.Field("chkMoneyAutoZero", &TfrmOptions::chkMoneyAutoZero);
    c.Field("btnOK", &TfrmOptions::btnOK);
    c.Field("btnCancel", &TfrmOptions::btnCancel);
    c.Field("mmoMsg", &TfrmOptions::mmoMsg);
    c.Handler("FormCreate", &TfrmOptions::FormCreate);
    c.Handler("FormShow", &TfrmOptions::FormShow);
    c.Handler("btnOKClick", &TfrmOptions::btnOKClick);
    c.Handler("lstTypeClick", &TfrmOptions::lstTypeClick);
    c.Handler("chkNumberClick", &TfrmOptions::chkNumberClick);
    c.Handler("chkMoneyClick", &TfrmOptions::chkMoneyClick);
}
