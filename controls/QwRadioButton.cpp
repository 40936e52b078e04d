// TQwRadioButton over a QRadioButton that is not auto-exclusive: the grouping is ours, among the
// TQwRadioButtons of one parent. The widget carries no caption of its own (and so no Qt mnemonic);
// the caption is painted over the widget and its accelerator comes through the dialog character.
#include "controls/QwRadioButton.h"

#include <QRadioButton>

#include "platform/ui/Menus.h"

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// The bands adjoin without gaps from 1 to 80, so a size of 12 falls in 9 to 15 and gives 19.
int CaptionOffsetForFontSize(int Size) {
    struct Band {
        int from, to, offset;
    };
    static constexpr Band kBands[] = {{1, 8, 17},   {9, 15, 19},  {16, 17, 20}, {18, 23, 21}, {24, 29, 23}, {30, 35, 25},
                                      {36, 41, 27}, {42, 43, 29}, {44, 60, 31}, {61, 80, 39}};
    for (const Band& b : kBands)
        if (Size >= b.from && Size <= b.to) return b.offset;
    // Reached for a size of zero or below as well as for one above 80.
    return 44;
}

// At 9 points the offset is 19: a client 113 wide gives a caption from 19 to 113, or from 0 to 94
// when it stands left.
TRect QwRadioCaptionRect(const TRect& client, int fontSize, bool captionLeft) {
    const int offset = CaptionOffsetForFontSize(fontSize);
    TRect r = client;
    if (captionLeft) r.Right -= offset;
    else r.Left += offset;
    return r;
}

TQwRadioButton::TQwRadioButton(TComponent* owner) : TButtonControl(owner, new QRadioButton) {
    RegisterQwRadioButtonClasses();
    RadioButton()->setFocusPolicy(Qt::StrongFocus);
    // With auto-exclusion on, Qt would uncheck sibling radio buttons itself and refuse to uncheck
    // the checked one, so SetChecked(false) could not reach the widget.
    RadioButton()->setAutoExclusive(false);
    SetBounds(0, 0, 113, 17);
    TComponentRef<TQwRadioButton> ref(this);
    // The system button's clicked notice; Qt has already toggled its own state, which is ours to keep.
    QObject::connect(RadioButton(), &QRadioButton::clicked, RadioButton(), [ref] {
        QwGuard([&] {
            if (!ref || ref->IsDestroying()) return;
            ref->syncing_ = true;
            // Putting the widget back to checked_ first leaves the decision to SetChecked. A click
            // on a button already checked, which Qt has just toggled off, is thereby restored and
            // fires no second Click.
            ref->RadioButton()->setChecked(ref->checked_);
            ref->syncing_ = false;
            ref->SetChecked(true);
        });
    });
    RecreateWnd();
}

// The cast holds because the constructor hands a QRadioButton to the base class.
QRadioButton* TQwRadioButton::RadioButton() const { return static_cast<QRadioButton*>(Widget()); }

void TQwRadioButton::SetChecked(bool Value) {
    if (Value == checked_) return;
    checked_ = Value;
    SetTabStop(Value);
    syncing_ = true;
    RadioButton()->setChecked(Value);
    syncing_ = false;
    // Unchecking ends here, so the siblings unchecked below neither touch other buttons nor fire
    // Changed or Click.
    if (!Value) return;
    if (TWinControl* parent = Parent()) {
        // Guards against this control being destroyed while its siblings change; Changed and Click
        // are then skipped. The siblings go first, so a click handler finds them already
        // unchecked.
        TComponentRef<TQwRadioButton> self(this);
        for (int i = 0; i < parent->ControlCount(); ++i)
            if (auto other = dynamic_cast<TQwRadioButton*>(parent->Controls(i)); other && other != this)
                other->SetChecked(false);
        if (!self) return;
    }
    Changed();
    if (!ClicksDisabled()) Click();
}

void TQwRadioButton::SetAlignment(TAlignment Value) {
    if (Value == alignment_) return;
    alignment_ = Value;
    RecreateWnd();
}

void TQwRadioButton::SetCtl3D(bool Value) {
    if (Value == ctl3D_) return;
    ctl3D_ = Value;
    RecreateWnd();
}

void TQwRadioButton::SetBiDiMode(TBiDiMode Value) {
    if (Value == biDiMode_) return;
    biDiMode_ = Value;
    RecreateWnd();
}

// Gives taLeftJustify only for right-to-left reading with alignment_ at taRightJustify. It does
// not tell the caption's side; CaptionLeft does.
TAlignment TQwRadioButton::GetControlsAlignment() const {
    return UseRightToLeftAlignment() && alignment_ == taRightJustify ? taLeftJustify : taRightJustify;
}

// Keeps the existing widget and applies the state to it again. A right-to-left layout direction
// moves Qt's indicator to the right edge, leaving the left to the caption.
void TQwRadioButton::RecreateWnd() {
    QRadioButton* b = RadioButton();
    b->setLayoutDirection(CaptionLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    syncing_ = true;
    b->setChecked(checked_);
    syncing_ = false;
    Invalidate();
}

void TQwRadioButton::SetEnabled(bool enabled) {
    TButtonControl::SetEnabled(enabled);
    Repaint();
}

bool TQwRadioButton::DialogChar(TKeyChar key) {
    if (IsAccel(key, Caption()) && CanFocus()) {
        SetFocus();
        // The system's radio button reports a click when the keyboard gives it the focus.
        if (Focused()) SetChecked(true);
        // The key counts as handled even if the focus did not arrive and nothing was checked.
        return true;
    }
    return TButtonControl::DialogChar(key);
}

void TQwRadioButton::TextChanged() {
    // The widget has no text, so assistive tools get the caption from here, without its
    // accelerator mark.
    RadioButton()->setAccessibleName(Q(StripHotkey(text_)));
    Invalidate();
}

void TQwRadioButton::FontChanged() {
    TButtonControl::FontChanged();
    Invalidate();
}

void TQwRadioButton::ColorChanged() {
    TButtonControl::ColorChanged();
    Invalidate();
}

void TQwRadioButton::Paint() {
    TCanvas* canvas = Canvas();
    TRect text = QwRadioCaptionRect(Rect(0, 0, ClientWidth(), ClientHeight()), Font()->Size(), CaptionLeft());
    // Whatever the system drew beside its button goes under the control's colour.
    canvas->Brush.Color = Color();
    canvas->Pen.Color = Color();
    // The margin of 4 must stay smaller than the caption offset: at 9 points the fill starts at
    // 15, leaving columns 0 to 14 of the button visible.
    canvas->FillRect(Rect(text.Left - 4, text.Top - 4, text.Right + 4, text.Bottom + 4));
    canvas->Font.Assign(Font());
    canvas->DrawText(Caption(), text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
}

void RegisterQwRadioButtonClasses() {}

QW_REGISTER_CLASS(TQwRadioButton, TButtonControl) {
    c.Property("Alignment", &TQwRadioButton::Alignment, &TQwRadioButton::SetAlignment);
    // Setting Checked by name runs SetChecked, with its effects on siblings, tab stop and click.
    c.Property("Checked", &TQwRadioButton::Checked, &TQwRadioButton::SetChecked);
    c.Property("Caption", [](const TQwRadioButton& x) { return x.Caption(); },
               [](TQwRadioButton& x, std::string v) { x.SetCaption(v); }, "TCaption");
    c.Property("Ctl3D", &TQwRadioButton::Ctl3D, &TQwRadioButton::SetCtl3D);
    c.Property("BiDiMode", &TQwRadioButton::BiDiMode, &TQwRadioButton::SetBiDiMode);
}
