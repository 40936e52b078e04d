// The colour filter dialog: its boxes built from the conditions, the switch, and the ticks handed back
// to the screen's conditions only on OK.
#include "dialogs/ColorQBEForm.h"

#include "controls/BitCheckBox.h"
#include "core/BuildVariant.h"
#include "platform/classes/TypInfo.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "screens/BaseCF.h"

// Keeps a private working copy of the colour conditions, shows one check box for each, and passes
// the ticks back through that copy. Creation fills the copy before building the boxes, because
// captions, colours and box numbers are taken from it. Execute copies the source again and sets
// the ticks but builds no boxes, so its conditions must match, in number and order, those given at
// creation. On OK, FormCloseQuery moves the ticks into the copy, which Execute then assigns to the
// source.
TColorBoxLook ColorBoxLookOf(const TColorCondition& Condition) {
    TColorBoxLook look;
    if (Condition.BkColor.empty() || !TryRuleColor(Condition.BkColor, look.Color)) return look;
    look.HasColor = true;
    look.HasFontColor = !Condition.ColorX.empty() && TryRuleColor(Condition.ColorX, look.FontColor);
    return look;
}

TColorQBEForm::TColorQBEForm(TComponent* owner) : TQWForm(owner) { RegisterBitCheckBoxClasses(); }

TColorQBEForm::~TColorQBEForm() {
    // OnDestroy runs while the boxes still exist.
    BeforeDestruction();
}

// The switch starts from the user's stored setting, or off when the owner is no TfrmBase; Execute
// later overrides it with its Enabled argument.
void TColorQBEForm::FormCreate(TObject* Sender) {
    TQWForm::FormCreate(Sender);
    bool on = false;
    if (auto* screen = dynamic_cast<TfrmBase*>(Owner())) on = screen->GetUserSettingBool("InputSettings003", "IsColorManage", false);
    if (chkColorManage) chkColorManage->SetChecked(on);
}

void TColorQBEForm::FormShow(TObject* Sender) {
    TQWForm::FormShow(Sender);
    LoadLanguage(false);
}

TCheckBox* TColorQBEForm::ConditionBox(int Index) const {
    return dynamic_cast<TCheckBox*>(FindComponent("chkColor" + std::to_string(Index)));
}

void TColorQBEForm::BuildCheckBoxes() {
    // Boxes are numbered from 0 without gaps, so the first missing name ends the loop. Old boxes
    // go first, else ConditionBox could find one of them under a new box's name.
    for (int i = 0; TCheckBox* old = ConditionBox(i); ++i) delete old;
    TCanvas& canvas = *Canvas();
    // The canvas needs the form's font before anything is measured, or the widths below would
    // belong to another font.
    canvas.Font.Assign(Font());
    const int digit = canvas.TextWidth("0");
    for (int i = 0; i < conditions_->Count(); ++i) {
        const TColorCondition& c = *conditions_->GetItem(i);
        auto* box = new TCheckBox(this);
        box->SetName("chkColor" + std::to_string(i));
        box->SetCaption(c.Msg);
        box->SetParent(boxMain);
        // For i = 2, a caption 60 pixels wide and a digit of 7 give top 45 and width 60 + 21 + 4 =
        // 85; the next box starts at 65, 3 pixels below this one's end.
        box->SetBounds(20, 20 * i + 5, canvas.TextWidth(c.Msg) + 3 * digit + 4, 17);
        const TColorBoxLook look = ColorBoxLookOf(c);
        if (look.HasColor) box->SetColor(look.Color);
        if (look.HasFontColor) box->Font()->SetColor(look.FontColor);
    }
    if (boxMain) boxMain->UpdateScrollRange();
}

bool TColorQBEForm::Execute(bool Enabled, TColorConditions& Source) {
    // The switch is set before the ticks: should setting it run chkColorManageClick, the clearing
    // done there cannot wipe the ticks set below.
    if (chkColorManage) chkColorManage->SetChecked(Enabled);
    if (boxMain) boxMain->SetEnabled(Enabled);
    conditions_->Assign(&Source);
    for (int i = 0; i < conditions_->Count(); ++i)
        if (TCheckBox* box = ConditionBox(i)) box->SetChecked(conditions_->GetItem(i)->Selected);
    if (ShowModal() != mrOk) return false;
    Source.Assign(conditions_.get());
    return true;
}

bool TColorQBEForm::IsColorManageEnabled() const { return chkColorManage && chkColorManage->Checked(); }

void TColorQBEForm::FormCloseQuery(TObject*, bool&) {
    // Any other result leaves the working copy's Selected flags as they were.
    if (ModalResult() != mrOk) return;
    for (int i = 0; i < conditions_->Count(); ++i)
        if (TCheckBox* box = ConditionBox(i)) conditions_->GetItem(i)->Selected = box->Checked();
}

// Switching off clears the ticks for good: switching on again enables the box area but does not
// bring them back.
void TColorQBEForm::chkColorManageClick(TObject*) {
    const bool on = IsColorManageEnabled();
    if (boxMain) boxMain->SetEnabled(on);
    if (!on)
        for (int i = 0; TCheckBox* box = ConditionBox(i); ++i) box->SetChecked(false);
}

TColorQBEForm* CreateColorQBEForm(TfrmSingle* Owner, const TColorConditions& Conditions) {
    auto* dialog = new TColorQBEForm(Owner);
    // A failure during setup deletes the half-built dialog before the exception goes on, so the
    // screen is not left owning it.
    try {
        dialog->AfterConstruction();
        dialog->Conditions().Assign(&Conditions);
        dialog->BuildCheckBoxes();
    } catch (...) {
        delete dialog;
        throw;
    }
    return dialog;
}

namespace {
IColorFilterDialog* MakeColorFilter(TfrmSingle& Screen, const TColorConditions& Conditions) {
    return CreateColorQBEForm(&Screen, Conditions);
}
}  // namespace

// The older build has no colour filter dialog: the screens then get none.
void RegisterColorQBEForm() { TfrmSingle::SetColorFilterFactory(BuildFeatures().ColorManagement ? &MakeColorFilter : nullptr); }

// The strings are the names the form definition uses for its parts and handlers, so they must stay
// in step with it when a member is renamed.
QW_REGISTER_CLASS(TColorQBEForm, TQWForm) {
    c.Field("pnlHead", &TColorQBEForm::pnlHead);
    c.Field("chkColorManage", &TColorQBEForm::chkColorManage);
    c.Field("pnlMain", &TColorQBEForm::pnlMain);
    c.Field("boxMain", &TColorQBEForm::boxMain);
    c.Field("pnlFoot", &TColorQBEForm::pnlFoot);
    c.Field("BBOK", &TColorQBEForm::BBOK);
    c.Field("BBCancel", &TColorQBEForm::BBCancel);
    c.Handler("FormCreate", &TColorQBEForm::FormCreate);
    c.Handler("FormShow", &TColorQBEForm::FormShow);
    c.Handler("FormCloseQuery", &TColorQBEForm::FormCloseQuery);
    c.Handler("chkColorManageClick", &TColorQBEForm::chkColorManageClick);
}
