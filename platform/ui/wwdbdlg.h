// Stands in for the third-party data-aware combo-dialog editor: a data-aware edit with a button inside
// its right edge that raises OnCustomDlg, where the screen opens a picker (a date, a phrase). The
// data grids take one as the in-place editor of a column whose control type names it. The drop-down
// style takes typed text; the drop-down-list style takes values only from the dialog. Leans on
// DBCtrls.h.
#pragma once
#include "platform/ui/DBCtrls.h"
#include "platform/ui/StdCtrls.h"

class QAction;

class TwwDBComboDlg : public TDBEdit {
public:
    explicit TwwDBComboDlg(TComponent* owner);
    std::string ClassName() const override { return "TwwDBComboDlg"; }

    bool ShowButton() const { return showButton_; }
    void SetShowButton(bool show);
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle style);
    // Kept for the definitions; a one-line editor has nothing to wrap.
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool wrap) { wordWrap_ = wrap; }

    // The button's click: the editor takes the focus (the dialog works on the field the editor
    // shows), then OnCustomDlg. A disabled or hidden editor asks for nothing.
    void ButtonClick();
    TNotifyEvent OnCustomDlg;
    QAction* Button() const { return button_; }
    void SetEnabled(bool enabled) override;

protected:
    void KeyDown(WORD& key, TShiftState shift) override;
    void KeyPress(TKeyChar& key) override;

private:
    bool TakesTyping() const { return style_ != csDropDownList; }
    void ApplyButton();
    QAction* button_ = nullptr;
    bool showButton_ = true, wordWrap_ = false;
    TComboBoxStyle style_ = csDropDown;
};
