// The standard controls: label, edit, memo, button, check box, radio button, combo box and list box,
// each an adapter over its Qt widget with the class library's events (OnChange, OnClick on a change
// of Checked, default and cancel buttons, ModalResult). Leans on Controls.h and Forms.h.
#pragma once
#include <string>
#include <vector>

#include "platform/classes/StringList.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QCheckBox;
class QRadioButton;
class QComboBox;
class QListWidget;

class TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent* owner);
    std::string ClassName() const override { return "TLabel"; }
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool a);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool w);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool t);
    bool ShowAccelChar() const { return showAccelChar_; }
    void SetShowAccelChar(bool s);
    TWinControl* FocusControl() const { return focusControl_.Get(); }
    void SetFocusControl(TWinControl* c) { focusControl_.Reset(c); }
    QLabel* Label() const;

protected:
    void TextChanged() override;
    void FontChanged() override;
    void ColorChanged() override;

private:
    void Refresh();
    TAlignment alignment_ = taLeftJustify;
    bool autoSize_ = true, wordWrap_ = false, transparent_ = false, showAccelChar_ = true;
    TComponentRef<TWinControl> focusControl_;
};

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
QW_ENUM_TYPE(TEditCharCase, ecNormal, ecUpperCase, ecLowerCase)

class TCustomEdit : public TWinControl {
public:
    explicit TCustomEdit(TComponent* owner, QWidget* widget);
    std::string ClassName() const override { return "TCustomEdit"; }
    TNotifyEvent OnChange;
    bool ReadOnly() const { return readOnly_; }
    virtual void SetReadOnly(bool r);
    int MaxLength() const { return maxLength_; }  // 0: no limit
    virtual void SetMaxLength(int n);
    virtual bool Modified() const = 0;
    virtual void SetModified(bool m) = 0;
    virtual int SelStart() const = 0;
    virtual int SelLength() const = 0;
    virtual void SetSelStart(int s) = 0;
    virtual void SetSelLength(int n) = 0;
    virtual void SelectAll() = 0;
    virtual std::string SelText() const = 0;
    void Clear() { SetText(""); }

protected:
    virtual void Change();
    void ColorChanged() override;

private:
    bool readOnly_ = false;
    int maxLength_ = 0;
};

class TEdit : public TCustomEdit {
public:
    explicit TEdit(TComponent* owner);
    std::string ClassName() const override { return "TEdit"; }
    QLineEdit* LineEdit() const;
    TEditCharCase CharCase() const { return charCase_; }
    void SetCharCase(TEditCharCase c);
    char32_t PasswordChar() const { return passwordChar_; }
    void SetPasswordChar(char32_t c);
    void SetReadOnly(bool r) override;
    void SetMaxLength(int n) override;
    bool Modified() const override;
    void SetModified(bool m) override;
    int SelStart() const override;
    int SelLength() const override;
    void SetSelStart(int s) override;
    void SetSelLength(int n) override;
    void SelectAll() override;
    std::string SelText() const override;

protected:
    TEdit(TComponent* owner, QLineEdit* edit);
    std::string GetText() const override;
    void TextChanged() override;

private:
    void Wire();
    TEditCharCase charCase_ = ecNormal;
    char32_t passwordChar_ = 0;
};

class TMemo : public TCustomEdit {
public:
    explicit TMemo(TComponent* owner);
    std::string ClassName() const override { return "TMemo"; }
    // The lines; changing them changes the text, typing changes them.
    TStrings* Lines() { return &lines_; }
    void SetLines(const TStrings* lines) { lines_.Assign(lines); }
    bool WantReturns() const { return wantReturns_; }
    void SetWantReturns(bool w) { wantReturns_ = w; }
    bool WantTabs() const { return wantTabs_; }
    void SetWantTabs(bool w) { wantTabs_ = w; }
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool w);
    void SetReadOnly(bool r) override;
    bool Modified() const override;
    void SetModified(bool m) override;
    int SelStart() const override;
    int SelLength() const override;
    void SetSelStart(int s) override;
    void SetSelLength(int n) override;
    void SelectAll() override;
    std::string SelText() const override;
    bool WantsKey(WORD key) const override;
    QPlainTextEdit* TextEdit() const;

protected:
    std::string GetText() const override;
    void TextChanged() override;

private:
    void LinesChanged(TObject*);
    TStringList lines_;
    bool syncing_ = false;
    bool wantReturns_ = true, wantTabs_ = false, wordWrap_ = true;
};

class TButtonControl : public TWinControl {
public:
    using TWinControl::TWinControl;
    std::string ClassName() const override { return "TButtonControl"; }

protected:
    bool ClickOnMouseUp() const override { return false; }
};

class TButton : public TButtonControl {
public:
    explicit TButton(TComponent* owner);
    std::string ClassName() const override { return "TButton"; }
    bool Default() const { return default_; }
    void SetDefault(bool d);
    bool Cancel() const { return cancel_; }
    void SetCancel(bool c) { cancel_ = c; }
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult r) { modalResult_ = r; }
    // The form's ModalResult takes the button's, then OnClick runs.
    void Click() override;
    bool DialogKeyFor(WORD key, const TWinControl* focused) override;
    QPushButton* PushButton() const;

protected:
    TButton(TComponent* owner, QPushButton* button);
    void TextChanged() override;

private:
    void Wire();
    bool default_ = false, cancel_ = false;
    TModalResult modalResult_ = mrNone;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
QW_ENUM_TYPE(TCheckBoxState, cbUnchecked, cbChecked, cbGrayed)

class TCheckBox : public TButtonControl {
public:
    explicit TCheckBox(TComponent* owner);
    std::string ClassName() const override { return "TCheckBox"; }
    bool Checked() const { return state_ == cbChecked; }
    // Any change of the state fires OnClick, also from code.
    void SetChecked(bool c) { SetState(c ? cbChecked : cbUnchecked); }
    TCheckBoxState State() const { return state_; }
    void SetState(TCheckBoxState s);
    bool AllowGrayed() const { return allowGrayed_; }
    void SetAllowGrayed(bool a);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    QCheckBox* CheckBox() const;

protected:
    void TextChanged() override;

private:
    TCheckBoxState state_ = cbUnchecked;
    bool allowGrayed_ = false;
    bool syncing_ = false;
    TAlignment alignment_ = taRightJustify;
};

class TRadioButton : public TButtonControl {
public:
    explicit TRadioButton(TComponent* owner);
    std::string ClassName() const override { return "TRadioButton"; }
    bool Checked() const { return checked_; }
    // Checking turns off the other radio buttons of the same parent and fires OnClick.
    void SetChecked(bool c);
    QRadioButton* RadioButton() const;

protected:
    void TextChanged() override;

private:
    bool checked_ = false;
    bool syncing_ = false;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
QW_ENUM_TYPE(TComboBoxStyle, csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable)

class TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent* owner);
    std::string ClassName() const override { return "TComboBox"; }
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle s);
    TStrings* Items() { return &items_; }
    const TStrings* Items() const { return &items_; }
    void SetItems(const TStrings* items) { items_.Assign(items); }
    int ItemIndex() const;
    // -1 clears the selection; out of range raises EListError.
    void SetItemIndex(int index);
    int DropDownCount() const { return dropDownCount_; }
    void SetDropDownCount(int n);
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int n);
    bool Sorted() const { return sorted_; }
    void SetSorted(bool s);
    TNotifyEvent OnChange, OnSelect, OnDropDown;
    QComboBox* Combo() const;

protected:
    std::string GetText() const override;
    void TextChanged() override;
    void ColorChanged() override;
    bool WantsKey(WORD key) const override;

private:
    void Refill(TObject* = nullptr);
    TComboBoxStyle style_ = csDropDown;
    TStringList items_;
    int dropDownCount_ = 8, maxLength_ = 0;
    bool sorted_ = false;
    bool syncing_ = false;
};

// Qt draws every item in Unicode, so the owner-drawn styles are kept as data.
enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable, lbVirtual, lbVirtualOwnerDraw };
QW_ENUM_TYPE(TListBoxStyle, lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable, lbVirtual, lbVirtualOwnerDraw)

class TListBox : public TWinControl {
public:
    explicit TListBox(TComponent* owner);
    std::string ClassName() const override { return "TListBox"; }
    TListBoxStyle Style() const { return style_; }
    void SetStyle(TListBoxStyle s) { style_ = s; }
    TStrings* Items() { return &items_; }
    const TStrings* Items() const { return &items_; }
    void SetItems(const TStrings* items) { items_.Assign(items); }
    int ItemIndex() const;
    void SetItemIndex(int index);
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool m);
    bool Selected(int index) const;
    void SetSelected(int index, bool s);
    int SelCount() const;
    bool Sorted() const { return sorted_; }
    void SetSorted(bool s);
    QListWidget* List() const;

protected:
    void ColorChanged() override;

private:
    void Refill(TObject* = nullptr);
    TStringList items_;
    TListBoxStyle style_ = lbStandard;
    bool multiSelect_ = false, sorted_ = false;
    bool syncing_ = false;
};
