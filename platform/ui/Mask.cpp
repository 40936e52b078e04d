// The masked edit's line edit hands typed characters, backspace, delete and paste to the mask editor
// and shows its text; without a mask it behaves as a plain edit.
#include "platform/ui/Mask.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/ui/Forms.h"

namespace {
// Runs a line edit whose text, while a mask is set, belongs to a mask editor and not to the
// widget. A key first copies the widget's cursor and selection into the mask editor, which makes
// the change, and Show then writes text, modified flag and cursor back. Text set from code takes
// the same way out through Show. Entering the control stores its text for Reset, and leaving it
// validates the text first.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

class TMaskLineEdit : public QLineEdit {
public:
    TCustomMaskEdit* owner = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (!owner || !owner->IsMasked() || isReadOnly()) {
            QLineEdit::keyPressEvent(e);
            return;
        }
        TMaskEditor& ed = *owner->editor_;
        // Arrow keys and the mouse move only the widget's cursor, so the mask editor must learn
        // the position before it edits.
        owner->PullCursor();
        if (e->matches(QKeySequence::Paste)) {
            ed.Paste(Utf8ToUcs4(QApplication::clipboard()->text().toStdString()));
        } else if (e->matches(QKeySequence::Cut)) {
            // The selected text is copied before Delete removes it.
            QApplication::clipboard()->setText(selectedText());
            ed.Delete();
        } else if (e->key() == Qt::Key_Backspace) {
            ed.Backspace();
        } else if (e->key() == Qt::Key_Delete) {
            ed.Delete();
        } else if (!e->text().isEmpty() && e->text()[0].isPrint()) {
            // One key event may carry several characters. Each is offered in turn, and a refused
            // one beeps without stopping the rest.
            for (char32_t c : e->text().toUcs4())
                if (!ed.KeyChar(c)) QApplication::beep();
        } else {
            QLineEdit::keyPressEvent(e);  // moving the cursor, selecting, copying
            // Returning here skips Show, which would put the cursor back where it was before the
            // key.
            return;
        }
        owner->Show();
    }
};

TCustomMaskEdit::TCustomMaskEdit(TComponent* owner) : TEdit(owner, new TMaskLineEdit) {
    static_cast<TMaskLineEdit*>(LineEdit())->owner = this;
}

void TCustomMaskEdit::SetEditMask(const std::string& mask) {
    // GetText answers through the mask editor in use, so the text is read before that editor is
    // replaced or dropped.
    std::string keep = GetText();
    editMask_ = mask;
    if (mask.empty()) {
        editor_.reset();
        LineEdit()->setText(Q(keep));
        return;
    }
    editor_ = std::make_unique<TMaskEditor>(TEditMask(mask));
    editor_->SetText(keep);
    Show();
}

void TCustomMaskEdit::Show() {
    QLineEdit* le = LineEdit();
    QString shown = Q(editor_->EditTextUtf8());
    bool modified = editor_->Modified();
    if (le->text() != shown) le->setText(shown);
    // QLineEdit's setText clears the modified flag and moves the cursor, so both are set after it.
    le->setModified(modified);
    if (editor_->SelLength() > 0) le->setSelection(editor_->Cursor(), editor_->SelLength());
    else le->setCursorPosition(editor_->Cursor());
}

void TCustomMaskEdit::PullCursor() {
    QLineEdit* le = LineEdit();
    // With 3 characters selected from position 2, the mask editor gets SetCursor(2, 3).
    if (le->hasSelectedText())
        editor_->SetCursor(le->selectionStart(), static_cast<int>(le->selectedText().toUcs4().size()));
    else
        editor_->SetCursor(le->cursorPosition());
}

std::string TCustomMaskEdit::EditText() const { return IsMasked() ? editor_->EditTextUtf8() : TEdit::GetText(); }

void TCustomMaskEdit::SetEditText(const std::string& text) {
    if (!IsMasked()) {
        TEdit::SetText(text);
        return;
    }
    editor_->SetEditText(Utf8ToUcs4(text));
    Show();
}

std::string TCustomMaskEdit::GetText() const { return IsMasked() ? editor_->Text() : TEdit::GetText(); }

void TCustomMaskEdit::TextChanged() {
    if (!IsMasked()) {
        TEdit::TextChanged();
        return;
    }
    // The assigned text is fitted to the mask by the editor, and the widget then shows the result.
    editor_->SetText(text_);
    Show();
}

bool TCustomMaskEdit::Modified() const { return IsMasked() ? editor_->Modified() : TEdit::Modified(); }

void TCustomMaskEdit::SetModified(bool m) {
    if (IsMasked()) editor_->SetModified(m);
    TEdit::SetModified(m);
}

void TCustomMaskEdit::ValidateEdit() {
    if (!IsMasked()) return;
    try {
        editor_->ValidateEdit();
    } catch (...) {
        // The editor's state is shown on failure too, before the exception goes on to the caller.
        Show();
        throw;
    }
}

void TCustomMaskEdit::Reset() {
    if (IsMasked()) {
        editor_->SetText(textAtEnter_);
        Show();
    } else {
        TEdit::SetText(textAtEnter_);
    }
    // Cleared after the text is restored, so a second Escape finds nothing modified and KeyDown
    // lets it through.
    SetModified(false);
}

void TCustomMaskEdit::DoEnter() {
    // Taken before the base class runs its entry work, so Reset returns to the text as it stood on
    // arrival.
    textAtEnter_ = GetText();
    TEdit::DoEnter();
}

void TCustomMaskEdit::DoExit() {
    try {
        ValidateEdit();
    } catch (...) {
        // The form keeps the focus here until the text is complete or the changes are abandoned.
        SelectAll();
        throw;
    }
    // Reached only when validation passed; a failed one leaves the base class's exit work undone.
    TEdit::DoExit();
}

void TCustomMaskEdit::KeyDown(WORD& key, TShiftState shift) {
    // The base class goes first and may change the key; Escape restores the text only if it is
    // still there afterwards. Setting the key to 0 marks it as used.
    TEdit::KeyDown(key, shift);
    if (key == VK_ESCAPE && shift == 0 && IsMasked() && Modified()) {
        Reset();
        key = 0;
    }
}
