// Captioned edits and combo boxes, the button edit and the lookup button: companions kept in step with
// their control, and the lookup request sent only to the edit's own form while the edit exists.
#include "controls/QwkEdit.h"

#include "platform/ui/Forms.h"

const char* const SDoubleF2Button = "不能同时有两个 F2Button 指到同一个 Edit.";

// Pure arithmetic in the coordinates of the control's parent; the result is the label's top left
// corner. For a control at (100, 50) of 80 x 24 and a label of 30 x 12 at spacing 4, lpLeft gives
// (100 - 30 - 4, 50 + (24 - 12) / 2) = (66, 56) and lpAbove gives (100, 34). A value outside the
// enum is placed as lpLeft.
TPoint LabelOrigin(TLabelPosition position, const TRect& control, int labelWidth, int labelHeight, int spacing) {
    const int l = control.Left, t = control.Top, w = control.Width(), h = control.Height();
    switch (position) {
        case lpAbove: return {l, t - labelHeight - spacing};
        case lpBelow: return {l, t + h + spacing};
        case lpRight: return {l + w + spacing, t + (h - labelHeight) / 2};
        case lpLeft:
        default: return {l - labelWidth - spacing, t + (h - labelHeight) / 2};
    }
}

// ---- the caption mechanism ------------------------------------------------------------------------

template <class Base>
TCaptionedControl<Base>::TCaptionedControl(TComponent* owner) : Base(owner) {
    RegisterQwkEditClasses();
    // The control owns the label, but the label has no parent yet: SetParent passes the control's
    // own parent on later.
    auto* label = new TLabel(this);
    label->SetName("EditLabel");
    label->SetCaption("");
    label->SetFocusControl(this);
    label_.Reset(label);
    PlaceLabel();
}

template <class Base>
std::string TCaptionedControl<Base>::GetCaption() const {
    TLabel* label = label_.Get();
    return label ? label->Caption() : std::string();
}

template <class Base>
void TCaptionedControl<Base>::SetCaption(const std::string& Value) {
    TLabel* label = label_.Get();
    if (!label) return;
    label->SetCaption(Value);  // an auto-sized label takes the new text's size first
    PlaceLabel();
}

template <class Base>
void TCaptionedControl<Base>::SetLabelPosition(TLabelPosition Value) {
    labelPosition_ = Value;
    PlaceLabel();
}

template <class Base>
void TCaptionedControl<Base>::SetLabelSpacing(int Value) {
    if (Value < 0) return;
    labelSpacing_ = Value;
    PlaceLabel();
}

// Moves the label without resizing it. It works from the current bounds and the current label
// size, so each setter that changes one of these calls it after the change, not before.
template <class Base>
void TCaptionedControl<Base>::PlaceLabel() {
    TLabel* label = label_.Get();
    if (!label) return;
    const TPoint at = LabelOrigin(labelPosition_, this->BoundsRect(), label->Width(), label->Height(), labelSpacing_);
    label->SetBounds(at.X, at.Y, label->Width(), label->Height());
}

template <class Base>
void TCaptionedControl<Base>::SetBounds(int left, int top, int width, int height) {
    // The base must take the new bounds first, since PlaceLabel reads them back through
    // BoundsRect.
    Base::SetBounds(left, top, width, height);
    PlaceLabel();
}

template <class Base>
void TCaptionedControl<Base>::SetParent(TWinControl* parent) {
    Base::SetParent(parent);
    // The parent can also change while the components are being torn down, so a label that is
    // already being destroyed gets no new parent.
    if (TLabel* label = label_.Get(); label && !label->IsDestroying()) {
        label->SetParent(parent);
        PlaceLabel();
    }
}

template <class Base>
void TCaptionedControl<Base>::SetEnabled(bool enabled) {
    Base::SetEnabled(enabled);
    if (TLabel* label = label_.Get()) label->SetEnabled(enabled);
}

template <class Base>
void TCaptionedControl<Base>::SetVisible(bool visible) {
    Base::SetVisible(visible);
    if (TLabel* label = label_.Get()) label->SetVisible(visible);
}

// The member functions are defined in this source file and not in the header, so a captioned
// control on a further base class needs its own line here, or it will not link.
template class TCaptionedControl<TEdit>;
template class TCaptionedControl<TDBEdit>;
template class TCaptionedControl<TwwDBComboBox>;
template class TCaptionedControl<TComboBox>;

// ---- the captioned controls -----------------------------------------------------------------------

TQwEdit::TQwEdit(TComponent* owner) : TCaptionedControl<TEdit>(owner) {}

TQwDBEdit::TQwDBEdit(TComponent* owner) : TCaptionedControl<TDBEdit>(owner) {}

// The qualified call reaches the base class; an unqualified one would call this method again
// without end.
void TQwDBEdit::SetDataField(const std::string& Value) { TDBEdit::SetDataField(Value); }

TQwDBComboBox::TQwDBComboBox(TComponent* owner) : TCaptionedControl<TwwDBComboBox>(owner) {}

void TQwDBComboBox::SetDataField(const std::string& Value) { TwwDBComboBox::SetDataField(Value); }

TQwComboBox::TQwComboBox(TComponent* owner) : TCaptionedControl<TComboBox>(owner) {}

// ---- the button edit ------------------------------------------------------------------------------

TQwBtnDBEdit::TQwBtnDBEdit(TComponent* owner) : TQwDBEdit(owner) {
    // Like the label, the button is owned by the edit and gets its parent only in SetParent.
    auto* button = new TGSpeedButton(this);
    button->SetName("F2Button");
    button->SetFlat(true);
    button->SetGlyphIndex(glyphIndex_);
    button->OnClick = TNotifyEvent(this, &TQwBtnDBEdit::ButtonClick);
    button_.Reset(button);
    PlaceButton();
}

// For an edit at left 100, width 80 and height 24 with a spacing of 2, the button stands at left
// 182 and measures 24 x 24.
void TQwBtnDBEdit::PlaceButton() {
    TGSpeedButton* button = button_.Get();
    if (!button) return;
    // A square as high as the edit, at the spacing right of it.
    button->SetBounds(Left() + Width() + buttonSpacing_, Top(), Height(), Height());
}

void TQwBtnDBEdit::SetButtonSpacing(int Value) {
    buttonSpacing_ = Value;
    PlaceButton();
}

// The number is kept even when the button is gone, and GlyphIndex() reports this kept number
// rather than asking the button.
void TQwBtnDBEdit::SetGlyphIndex(int Value) {
    glyphIndex_ = Value;
    if (TGSpeedButton* button = button_.Get()) button->SetGlyphIndex(Value);
}

std::string TQwBtnDBEdit::GetButtonHint() const {
    TGSpeedButton* button = button_.Get();
    return button ? button->Hint() : std::string();
}

void TQwBtnDBEdit::SetButtonHint(const std::string& Value) {
    if (TGSpeedButton* button = button_.Get()) button->SetHint(Value);
}

void TQwBtnDBEdit::ButtonClick(TObject*) {
    if (OnDialog) {
        OnDialog(this);
        return;
    }
    // A disabled or hidden edit asks for nothing, even one that kept the focus.
    if (!CanFocus()) return;
    // Entering the edit runs the form's handlers, which may free it.
    TComponentRef<TQwBtnDBEdit> self(this);
    // Focus comes first because the lookup is meant for the focused edit; a handler that runs on
    // the way may refuse it or move it elsewhere.
    SetFocus();
    // The reference is tested before Focused(), so a freed edit is not touched, and an edit that
    // did not get the focus sends nothing.
    if (self && Focused()) SendLookupMessage(this, UM_F2KEY);
}

// The inherited call moves the edit and its label; the button follows last because its place comes
// from the edit's new bounds.
void TQwBtnDBEdit::SetBounds(int left, int top, int width, int height) {
    TQwDBEdit::SetBounds(left, top, width, height);
    PlaceButton();
}

void TQwBtnDBEdit::SetParent(TWinControl* parent) {
    TQwDBEdit::SetParent(parent);
    if (TGSpeedButton* button = button_.Get(); button && !button->IsDestroying()) {
        button->SetParent(parent);
        PlaceButton();
    }
}

void TQwBtnDBEdit::SetEnabled(bool enabled) {
    TQwDBEdit::SetEnabled(enabled);
    if (TGSpeedButton* button = button_.Get()) button->SetEnabled(enabled);
}

void TQwBtnDBEdit::SetVisible(bool visible) {
    TQwDBEdit::SetVisible(visible);
    if (TGSpeedButton* button = button_.Get()) button->SetVisible(visible);
}

// Empty once the button has been freed, so a caller gets no null entry.
std::vector<TControl*> TQwBtnDBEdit::GlyphButtons() const {
    if (TGSpeedButton* button = button_.Get()) return {button};
    return {};
}

// ---- the lookup button ----------------------------------------------------------------------------

TF2Button::TF2Button(TComponent* owner) : TGSpeedButton(owner) {
    RegisterQwkEditClasses();
    SetFlat(true);
    SetGlyphIndex(8);
}

// The edit's coordinates are used unchanged, so the button lands beside the edit when both have
// the same parent. An edit at left 10 and width 100 with a gap of 2 puts it at left 112.
void TF2Button::PlaceButton() {
    TWinControl* control = f2Control_.Get();
    if (!control) return;
    SetBounds(control->Left() + control->Width() + gap_, control->Top(), control->Height(), control->Height());
}

// Switching it on places the button at once; switching it off leaves the button where it stands.
void TF2Button::SetAutoAlign(bool Value) {
    autoAlign_ = Value;
    if (autoAlign_) PlaceButton();
}

void TF2Button::SetGap(uint8_t Value) {
    gap_ = Value;
    if (autoAlign_) PlaceButton();
}

// A refused control leaves the former link and the button's position as they were. Null unlinks
// the button and needs no comparison with other buttons.
void TF2Button::SetF2Control(TWinControl* Value) {
    if (Value == f2Control_.Get()) return;
    // Without a parent there is nobody to compare with: the button is attached.
    if (Value && Parent()) {
        for (int i = 0; i < Parent()->ComponentCount(); ++i) {
            auto* other = dynamic_cast<TF2Button*>(Parent()->Components(i));
            if (other && other != this && other->F2Control() == Value) {
                MessageDlg(SDoubleF2Button, mtError, mbOKOnly);
                return;
            }
        }
    }
    f2Control_.Reset(Value);
    if (autoAlign_) PlaceButton();
}

void TF2Button::Click() {
    // The click event may free the button or its edit.
    TComponentRef<TF2Button> self(this);
    TGSpeedButton::Click();
    if (!self) return;
    // Read after the click event, so a handler that links the button to another edit decides where
    // this click goes.
    TComponentRef<TWinControl> control(f2Control_.Get());
    if (!control || !control->Enabled() || !control->CanFocus()) return;
    control->SetFocus();
    // Taking the focus runs handlers too, so the edit is tested again before the message goes out.
    if (control && control->Focused()) SendLookupMessage(control.Get(), UM_F2KEY);
}

// ---- registration ---------------------------------------------------------------------------------

void RegisterQwkEditClasses() {}

namespace {
// Shared by the captioned classes below; C has to supply the caption, position and spacing methods
// named here.
template <class C>
void CaptionProperties(TClassRegistrar<C>& c) {
    c.Property("Caption", [](const C& x) { return x.GetCaption(); }, [](C& x, std::string v) { x.SetCaption(v); }, "TCaption");
    c.Property("LabelPosition", &C::LabelPosition, &C::SetLabelPosition);
    c.Property("LabelSpacing", &C::LabelSpacing, &C::SetLabelSpacing);
}
}  // namespace

QW_REGISTER_CLASS(TQwEdit, TEdit) { CaptionProperties(c); }

// DataField is declared at this level so that a value set through the property goes through this
// class's SetDataField.
QW_REGISTER_CLASS(TQwDBEdit, TDBEdit) {
    CaptionProperties(c);
    c.Property("DataField", [](const TQwDBEdit& x) { return x.DataField(); },
               [](TQwDBEdit& x, std::string v) { x.SetDataField(v); });
}

// Only the button's own properties stand here; the caption ones are registered with TQwDBEdit,
// named as the base.
QW_REGISTER_CLASS(TQwBtnDBEdit, TQwDBEdit) {
    c.Property("ButtonSpacing", &TQwBtnDBEdit::ButtonSpacing, &TQwBtnDBEdit::SetButtonSpacing);
    c.Property("GlyphIndex", &TQwBtnDBEdit::GlyphIndex, &TQwBtnDBEdit::SetGlyphIndex);
    c.Property("ButtonHint", [](const TQwBtnDBEdit& x) { return x.GetButtonHint(); },
               [](TQwBtnDBEdit& x, std::string v) { x.SetButtonHint(v); });
    c.Event("OnDialog", &TQwBtnDBEdit::OnDialog);
}

QW_REGISTER_CLASS(TQwDBComboBox, TwwDBComboBox) {
    CaptionProperties(c);
    c.Property("DataField", [](const TQwDBComboBox& x) { return x.DataField(); },
               [](TQwDBComboBox& x, std::string v) { x.SetDataField(v); });
}

QW_REGISTER_CLASS(TQwComboBox, TComboBox) { CaptionProperties(c); }

QW_REGISTER_CLASS(TF2Button, TGSpeedButton) {
    c.Property("AutoAlign", &TF2Button::AutoAlign, &TF2Button::SetAutoAlign);
    // Linking moves the button while AutoAlign is on, and it is on by default. AutoAlign must
    // therefore be false before the link is set if the button is to keep its place.
    c.Property("F2Control", &TF2Button::F2Control, &TF2Button::SetF2Control);
    c.Property("Gap", &TF2Button::Gap, &TF2Button::SetGap);
}
