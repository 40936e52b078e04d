// The masked edit: an edit whose typing, text and validation follow the class library's edit mask
// (MaskUtils.h). Typing overwrites positions and skips literals; leaving an incomplete required
// position raises EDBEditError and keeps the focus; Esc abandons the changes; pasted, dropped and
// composed text is typed (PasteText). Leans on StdCtrls.h.
#pragma once
#include <memory>

#include "platform/ui/MaskUtils.h"
#include "platform/ui/StdCtrls.h"

class TCustomMaskEdit : public TEdit {
public:
    explicit TCustomMaskEdit(TComponent* owner);
    std::string ClassName() const override { return "TCustomMaskEdit"; }
    const std::string& EditMask() const { return editMask_; }
    // Keeps the current text as far as the new mask takes it.
    void SetEditMask(const std::string& mask);
    bool IsMasked() const { return editor_ && editor_->Mask().IsMasked(); }
    // The text as shown: literals in place, unfilled positions the blank character.
    std::string EditText() const;
    void SetEditText(const std::string& text);
    bool Modified() const override;
    void SetModified(bool m) override;
    // Raises EDBEditError (SMaskEditErr) when the text was changed and is incomplete.
    virtual void ValidateEdit();
    // Back to the text the edit had when it got the focus.
    void Reset();
    // Text that arrives other than by keys (a paste, a drop, an input method's text) is taken as typed:
    // each character passes the control's key handling first (KeyPress, so OnKeyPress and its silent
    // abort), then goes into the mask as a typed one or, without a mask, in at the caret. Control
    // characters and line breaks are left out.
    void PasteText(const std::u32string& text);
    TMaskEditor* Editor() const { return editor_.get(); }

protected:
    std::string GetText() const override;
    void TextChanged() override;
    void DoEnter() override;
    void DoExit() override;
    void KeyDown(WORD& key, TShiftState shift) override;

private:
    friend class TMaskLineEdit;
    void Show();
    void PullCursor();
    // After a click: a caret past the first unfilled position (after the blank mask of an empty edit,
    // where every typed digit would be lost) goes back to it.
    void CaretToFirstBlank();
    std::string editMask_;
    std::unique_ptr<TMaskEditor> editor_;
    std::string textAtEnter_;
};

class TMaskEdit : public TCustomMaskEdit {
public:
    using TCustomMaskEdit::TCustomMaskEdit;
    std::string ClassName() const override { return "TMaskEdit"; }
};
