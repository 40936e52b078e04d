// The masked edit's line edit hands typed characters, backspace, delete and paste to the mask editor
// and shows its text; without a mask it behaves as a plain edit. Text that comes other than by keys
// (pasted, dropped, composed) is typed through the control's key handling, with or without a mask.
#include "platform/ui/Mask.h"

#include <algorithm>

#include <functional>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include "platform/classes/ComponentRef.h"
#include "platform/ui/Forms.h"

namespace {
// Runs a line edit whose text, while a mask is set, belongs to a mask editor and not to the
// widget. A key first copies the widget's cursor and selection into the mask editor, which makes
// the change, and Show then writes text, modified flag and cursor back. Text set from code takes
// the same way out through Show. Entering the control stores its text for Reset, and leaving it
// validates the text first.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

// Every way text arrives goes through the owner: keys, a paste by key, by the context menu or by the
// middle button, a drop and an input method's text are taken as typed (TCustomMaskEdit::PasteText).
class TMaskLineEdit : public QLineEdit {
public:
    TCustomMaskEdit* owner = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (owner && !isReadOnly() && e->matches(QKeySequence::Paste)) {
            Paste(QApplication::clipboard()->text());
            return;
        }
        if (!owner || !owner->IsMasked() || isReadOnly()) {
            QLineEdit::keyPressEvent(e);
            return;
        }
        TMaskEditor& ed = *owner->editor_;
        owner->PullCursor();
        if (e->matches(QKeySequence::Cut)) {
            QApplication::clipboard()->setText(selectedText());
            ed.Delete();
        } else if (e->key() == Qt::Key_Backspace) {
            ed.Backspace();
        } else if (e->key() == Qt::Key_Delete) {
            ed.Delete();
        } else if (!e->text().isEmpty() && e->text()[0].isPrint()) {
            for (char32_t c : e->text().toUcs4())
                if (!ed.KeyChar(c)) QApplication::beep();
        } else {
            QLineEdit::keyPressEvent(e);  // moving the cursor, selecting, copying
            return;
        }
        owner->Show();
    }

    // The line's own menu, made here so that its paste is taken as typed; in a masked edit also its cut
    // and delete go through the mask, and undo and redo (which would bring back texts the mask never
    // had) are off. The items bear Qt's texts and names.
    void contextMenuEvent(QContextMenuEvent* e) override {
        if (!owner) {
            QLineEdit::contextMenuEvent(e);
            return;
        }
        const bool masked = owner->IsMasked(), writable = !isReadOnly();
        const bool selected = hasSelectedText() && echoMode() == QLineEdit::Normal;
        QMenu menu(this);
        auto add = [&](const char* name, const char* text, QKeySequence key, bool enabled, std::function<void()> run) {
            QString caption = QLineEdit::tr(text);
            if (!key.isEmpty()) caption += QLatin1Char('\t') + key.toString(QKeySequence::NativeText);
            QAction* a = menu.addAction(caption);
            a->setObjectName(QLatin1String(name));
            a->setEnabled(enabled);
            QObject::connect(a, &QAction::triggered, this, [this, run] { QwGuard(run); });
        };
        if (writable) {
            add("edit-undo", "&Undo", QKeySequence::Undo, !masked && isUndoAvailable(), [this] { undo(); });
            add("edit-redo", "&Redo", QKeySequence::Redo, !masked && isRedoAvailable(), [this] { redo(); });
            menu.addSeparator();
            add("edit-cut", "Cu&t", QKeySequence::Cut, selected, [this, masked] {
                if (!masked) return cut();
                QApplication::clipboard()->setText(selectedText());
                EditMasked([](TMaskEditor& ed) { ed.Delete(); });
            });
        }
        add("edit-copy", "&Copy", QKeySequence::Copy, selected, [this] { copy(); });
        if (writable) {
            add("edit-paste", "&Paste", QKeySequence::Paste, !QApplication::clipboard()->text().isEmpty(),
                [this] { Paste(QApplication::clipboard()->text()); });
            add("edit-delete", "Delete", QKeySequence(), hasSelectedText(), [this, masked] {
                if (!masked) return del();
                EditMasked([](TMaskEditor& ed) { ed.Delete(); });
            });
        }
        menu.addSeparator();
        add("select-all", "Select All", QKeySequence::SelectAll, !text().isEmpty(), [this] { selectAll(); });
        menu.exec(e->globalPos());
    }

    // A drop is pasted where it falls; the dropped text is copied, never moved.
    void dropEvent(QDropEvent* e) override {
        if (!owner || isReadOnly() || !e->mimeData()->hasText()) {
            QLineEdit::dropEvent(e);
            return;
        }
        deselect();
        setCursorPosition(cursorPositionAt(e->position().toPoint()));
        e->setDropAction(Qt::CopyAction);
        e->accept();
        Paste(e->mimeData()->text());
    }

    // The middle button pastes the selection where the platform has one; a left click puts the caret
    // where typing can go (TCustomMaskEdit::CaretToFirstBlank).
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (owner && e->button() == Qt::MiddleButton && !isReadOnly() && QApplication::clipboard()->supportsSelection()) {
            e->accept();
            Paste(QApplication::clipboard()->text(QClipboard::Selection));
            return;
        }
        QLineEdit::mouseReleaseEvent(e);
        if (owner && owner->IsMasked() && e->button() == Qt::LeftButton && !hasSelectedText()) owner->CaretToFirstBlank();
    }

    // An input method's finished text is taken as typed; what it is still composing is not shown in a
    // masked edit, which has a place for every character.
    void inputMethodEvent(QInputMethodEvent* e) override {
        if (!owner || !owner->IsMasked() || isReadOnly()) {
            QLineEdit::inputMethodEvent(e);
            return;
        }
        e->accept();
        if (!e->commitString().isEmpty()) Paste(e->commitString());
    }

private:
    void Paste(const QString& text) {
        if (owner) QwGuard([&] { owner->PasteText(Utf8ToUcs4(text.toStdString())); });
    }
    void EditMasked(const std::function<void(TMaskEditor&)>& edit) {
        if (!owner || !owner->IsMasked() || isReadOnly()) return;
        owner->PullCursor();
        edit(*owner->editor_);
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

void TCustomMaskEdit::PasteText(const std::u32string& text) {
    TComponentRef<TCustomMaskEdit> self(this);
    // No line edit holds more than this (QLineEdit's own maximum length): a larger clipboard is cut there
    // rather than each of its characters run through the key rule.
    const size_t count = std::min<size_t>(text.size(), 32767);
    // An unmasked edit takes the accepted characters in one insert; one per character costs the whole line each.
    std::u32string accepted;
    for (size_t i = 0; i < count; ++i) {
        const char32_t c = text[i];
        // A line takes no line breaks or other control characters.
        if (c < 0x20 || c == 0x7F) continue;
        TKeyChar key = c;
        try {
            KeyPress(key);
        } catch (const EAbort&) {
            key = 0;  // the key rule's silent abort drops the character
        }
        if (!self) return;
        if (key == 0) continue;
        // The first character may have put a data-aware edit into editing; one that cannot edit takes nothing.
        if (LineEdit()->isReadOnly()) break;
        if (IsMasked()) {
            // A character the mask refuses is skipped, as the mask editor's paste does: a pasted date's
            // separators fall on the mask's own.
            PullCursor();
            editor_->KeyChar(key);
            Show();
        } else {
            accepted.push_back(key);
        }
    }
    if (!accepted.empty() && !LineEdit()->isReadOnly())
        LineEdit()->insert(QString::fromUcs4(accepted.data(), static_cast<qsizetype>(accepted.size())));
}

void TCustomMaskEdit::CaretToFirstBlank() {
    QLineEdit* le = LineEdit();
    const TEditMask& mask = editor_->Mask();
    const std::u32string& shown = editor_->EditText();
    for (int i = 0; i < mask.Length(); ++i) {
        if (mask.IsLiteral(i) || shown[static_cast<size_t>(i)] != mask.Blank()) continue;
        if (le->cursorPosition() > i) le->setCursorPosition(i);
        return;
    }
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
