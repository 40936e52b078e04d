// TDBLabel: attaching, the caption from the control's field, and the position table.
#include "controls/DBLabel.h"

#include <algorithm>

#include "platform/classes/MessageService.h"
#include "platform/classes/TypInfo.h"
#include "platform/db/DB.h"

TDBLabel::TDBLabel(TComponent* owner) : TLabel(owner) { SetCaption("挂靠标签"); }

void TDBLabel::SetFocusControl(TWinControl* control) {
    if (control == FocusControl()) return;
    // Only the labels owned by the parent control are looked at, as the class was written: on a form
    // that owns every component this is every label of the form.
    if (control && Parent()) {
        TWinControl* parent = Parent();
        for (int i = 0; i < parent->ComponentCount(); ++i) {
            auto* other = dynamic_cast<TDBLabel*>(parent->Components(i));
            if (other && other != this && other->FocusControl() == control) {
                MessageDlg(SDBLabelTwice, mtError, mbOKOnly);
                return;
            }
        }
    }
    TLabel::SetFocusControl(control);
    UpdateLabel();
}

void TDBLabel::SetPos(TPos pos) {
    if (pos == pos_) return;
    pos_ = pos;
    UpdateLabel();
}

void TDBLabel::SetGap(uint8_t gap) {
    if (gap == gap_) return;
    gap_ = gap;
    UpdateLabel();
}

void TDBLabel::SetAutoAlign(bool v) {
    autoAlign_ = v;
    UpdateLabel();
}

void TDBLabel::SetAutoCaption(bool v) {
    autoCaption_ = v;
    UpdateLabel();
}

void TDBLabel::UpdateLabel() {
    // The caption first: with AutoSize a new caption changes the width the position depends on.
    UpdateCaption();
    UpdatePosition();
}

void TDBLabel::UpdateCaption() {
    TWinControl* control = FocusControl();
    if (!autoCaption_ || !control) return;
    try {
        const TPropInfo* source = GetPropInfo(control, "DataSource");
        const TPropInfo* field = GetPropInfo(control, "DataField");
        if (!source || source->Kind() != tkClass || !field || !IsStringKind(field->Kind())) return;
        auto* dataSource = dynamic_cast<TDataSource*>(GetObjectProp(control, "DataSource"));
        if (!dataSource || !dataSource->DataSet()) return;
        if (TField* f = dataSource->DataSet()->FindField(GetStrProp(control, "DataField")))
            SetCaption(f->DisplayLabel());
    } catch (const Exception&) {
        // Whatever the control publishes, a caption that cannot be found leaves the label's own.
    }
}

void TDBLabel::UpdatePosition() {
    TWinControl* control = FocusControl();
    if (!autoAlign_ || !control) return;
    const int L = control->Left(), T = control->Top(), W = control->Width(), H = control->Height();
    const int w = Width(), h = Height();
    const int middle = H == h ? T : T + H / 2 - h / 2;
    int left = L, top = T;
    switch (pos_) {
        case psTop: top = T - h - gap_; break;
        case psLeft: left = L - w - gap_; top = middle; break;
        case psRight: left = L + W + gap_; top = middle; break;
        case psBottom: top = T + H + gap_; break;
    }
    SetBounds(std::max(left, 0), std::max(top, 0), w, h);
}

QW_REGISTER_CLASS(TDBLabel, TLabel) {
    c.Property("FocusControl", [](const TDBLabel& x) { return x.FocusControl(); }, &TDBLabel::SetFocusControl);
    c.Property("Pos", &TDBLabel::Pos, &TDBLabel::SetPos);
    c.Property("Gap", &TDBLabel::Gap, &TDBLabel::SetGap);
    c.Property("AutoAlign", &TDBLabel::AutoAlign, &TDBLabel::SetAutoAlign);
    c.Property("AutoCaption", &TDBLabel::AutoCaption, &TDBLabel::SetAutoCaption);
}

void RegisterDBLabelClasses() {}
