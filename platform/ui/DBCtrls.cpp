// The data-aware edit over the masked edit and a field data link.
#include "platform/ui/DBCtrls.h"

#include <QApplication>
#include <QLineEdit>

TDBEdit::TDBEdit(TComponent* owner) : TCustomMaskEdit(owner) {
    link_.SetControl(this);
    link_.OnDataChange = TNotifyEvent(this, &TDBEdit::DataChange);
    link_.OnEditingChange = TNotifyEvent(this, &TDBEdit::EditingChange);
    link_.OnUpdateData = TNotifyEvent(this, &TDBEdit::UpdateData);
    link_.OnActiveChange = TNotifyEvent(this, &TDBEdit::DataChange);
    link_.OnFocusControl = TNotifyEvent(this, &TDBEdit::FocusField);
    ApplyReadOnly();
}

TDBEdit::~TDBEdit() {
    Destroying();
    link_.SetDataSource(nullptr);
}

void TDBEdit::SetDataSource(TDataSource* source) {
    if (DataSource()) RemoveFreeNotification(DataSource());
    link_.SetDataSource(source);
    if (source) FreeNotification(source);
    DataChange(nullptr);
    ApplyReadOnly();
}

void TDBEdit::Notification(TComponent* component, TOperation operation) {
    TCustomMaskEdit::Notification(component, operation);
    if (operation == TOperation::opRemove && component == DataSource()) link_.SetDataSource(nullptr);
}

void TDBEdit::SetReadOnly(bool r) {
    TCustomEdit::SetReadOnly(r);
    link_.SetReadOnly(r);
    ApplyReadOnly();
}

void TDBEdit::ApplyReadOnly() {
    // The user types only while the data set edits; a key that starts editing comes first (KeyPress).
    LineEdit()->setReadOnly(ReadOnly() || !link_.Editing());
}

void TDBEdit::DataChange(TObject*) {
    showingField_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{showingField_};
    TField* f = link_.Field();
    if (!f) {
        SetEditMask("");
        TEdit::SetText("");
        SetModified(false);
        return;
    }
    if (EditMask() != f->EditMask()) SetEditMask(f->EditMask());
    // The edit text while the user works in it, the display text otherwise.
    std::string text = focused_ && link_.CanModify() ? f->Text() : f->DisplayText();
    // The same text is not set again: that would drop the user's selection (the record going into
    // edit on the first key shows the field anew). What the widget shows is compared, not the mask
    // editor's own text, which takes the new value first.
    if (IsMasked()) {
        TMaskEditor shown(Editor()->Mask());
        shown.SetText(text);
        if (LineEdit()->text() != QString::fromStdString(shown.EditTextUtf8())) {
            Editor()->SetText(text);
            SetEditText(Editor()->EditTextUtf8());
        } else if (EditText() != shown.EditTextUtf8()) {
            Editor()->SetEditText(shown.EditText());  // the caret and selection stay where they are
        }
    } else if (LineEdit()->text() != QString::fromStdString(text)) {
        LineEdit()->setText(QString::fromStdString(text));
    }
    SetModified(false);
}

void TDBEdit::EditingChange(TObject*) { ApplyReadOnly(); }

void TDBEdit::UpdateData(TObject*) {
    ValidateEdit();
    if (TField* f = link_.Field()) f->SetText(Text());
}

void TDBEdit::FocusField(TObject*) {
    if (CanFocus()) SetFocus();
}

void TDBEdit::Change() {
    if (!showingField_) link_.Modify();
    TCustomMaskEdit::Change();
}

void TDBEdit::DoEnter() {
    focused_ = true;
    link_.Reset();  // the edit text of the field replaces the display text
    TCustomMaskEdit::DoEnter();
}

void TDBEdit::DoExit() {
    try {
        link_.UpdateRecord();
    } catch (...) {
        // The focus stays in the edit until its text is accepted or abandoned.
        SelectAll();
        throw;
    }
    focused_ = false;
    link_.Reset();
    TCustomMaskEdit::DoExit();
}

void TDBEdit::KeyDown(WORD& key, TShiftState shift) {
    TCustomMaskEdit::KeyDown(key, shift);
    if (key == VK_DELETE || (key == VK_INSERT && (shift & ssShift)) || key == VK_BACK) {
        if (!link_.Edit()) key = 0;
    }
}

void TDBEdit::KeyPress(TKeyChar& key) {
    TCustomMaskEdit::KeyPress(key);
    if (key == 0) return;
    if (key == 0x1B) {
        link_.Reset();
        SelectAll();
        key = 0;
        return;
    }
    bool typing = key == 8 || key == 0x16 || key == 0x18 || key >= 0x20;
    if (typing && !link_.Edit()) {
        QApplication::beep();
        key = 0;
    }
    ApplyReadOnly();
}
