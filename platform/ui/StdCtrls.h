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
class QGroupBox;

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
    // A button has no use for typed characters: they are accelerators of the form's controls.
    bool WantsCharacters() const override { return false; }

protected:
    bool ClickOnMouseUp() const override { return false; }
    // While set, checking a button from code fires no click event.
    bool ClicksDisabled() const { return clicksDisabled_; }
    void SetClicksDisabled(bool v) { clicksDisabled_ = v; }

private:
    bool clicksDisabled_ = false;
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
    void ColorChanged() override;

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
    void ColorChanged() override;

private:
    bool checked_ = false;
    bool syncing_ = false;
};

// The owner-drawn styles draw each item through DrawItem (OnDrawItem) on the control's canvas; the
// virtual styles are kept as data and draw as the standard one.
enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable, lbVirtual, lbVirtualOwnerDraw };
QW_ENUM_TYPE(TListBoxStyle, lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable, lbVirtual, lbVirtualOwnerDraw)

// The state of an owner-drawn item, a set as the platform passes it.
enum TOwnerDrawStateFlag : unsigned {
    odSelected = 1, odGrayed = 2, odDisabled = 4, odChecked = 8, odFocused = 16, odDefault = 32, odHotLight = 64,
    odInactive = 128, odNoAccel = 256, odNoFocusRect = 512, odReserved1 = 1024, odReserved2 = 2048,
    odComboBoxEdit = 4096,
};
using TOwnerDrawState = unsigned;

using TDrawItemEvent = TEvent<void(TWinControl* Control, int Index, const TRect& Rect, TOwnerDrawState State)>;
using TMeasureItemEvent = TEvent<void(TWinControl* Control, int Index, int& Height)>;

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
    // Owner-drawn styles: the drop-down list's items are drawn by DrawItem (OnDrawItem), ItemHeight high.
    bool OwnerDrawn() const { return style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable; }
    int ItemHeight() const { return itemHeight_; }
    // Values below 1 are ignored.
    void SetItemHeight(int h);
    // Width of the drop-down list; never narrower than the box (0: the box's width).
    int DropDownWidth() const { return dropDownWidth_; }
    void SetDropDownWidth(int w);
    TNotifyEvent OnChange, OnSelect, OnDropDown;
    TDrawItemEvent OnDrawItem;
    QComboBox* Combo() const;
    // The item delegate's entry: paints one item of the list on the painter.
    void PaintItem(QPainter& painter, int index, const TRect& rect, TOwnerDrawState state);

protected:
    std::string GetText() const override;
    void TextChanged() override;
    void ColorChanged() override;
    bool WantsKey(WORD key) const override;
    // OnDrawItem when assigned, else the item's text on the filled rectangle.
    virtual void DrawItem(int Index, const TRect& Rect, TOwnerDrawState State);
    // An owner-drawn box draws its edit area as its items, with odComboBoxEdit.
    TPaintMode PaintMode() const override { return OwnerDrawn() ? TPaintMode::Over : TPaintMode::None; }
    void Paint() override;

private:
    void Refill(TObject* = nullptr);
    TComboBoxStyle style_ = csDropDown;
    TStringList items_;
    int dropDownCount_ = 8, maxLength_ = 0;
    int itemHeight_ = 16, dropDownWidth_ = 0;
    bool sorted_ = false;
    bool syncing_ = false;
};

class TListBox : public TWinControl {
public:
    explicit TListBox(TComponent* owner);
    std::string ClassName() const override { return "TListBox"; }
    TListBoxStyle Style() const { return style_; }
    void SetStyle(TListBoxStyle s);
    bool OwnerDrawn() const { return style_ == lbOwnerDrawFixed || style_ == lbOwnerDrawVariable; }
    // Height of an owner-drawn item (the first guess of a variable one); values below 1 are ignored.
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int h);
    // An item's rectangle in client coordinates (empty for an index out of range; an item scrolled
    // away lies outside the client area), and the item at a point: -1 for none, or with Existing
    // false the count past the last.
    TRect ItemRect(int index) const;
    int ItemAtPos(const TPoint& pos, bool Existing) const;
    // Draws one item again (its area is painted anew at the next paint).
    void InvalidateItem(int index);
    TDrawItemEvent OnDrawItem;
    TMeasureItemEvent OnMeasureItem;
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
    // The item delegate's entries: paint one item on the painter, and an item's height.
    void PaintItem(QPainter& painter, int index, const TRect& rect, TOwnerDrawState state);
    int MeasuredItemHeight(int index);

protected:
    void ColorChanged() override;
    // Owner drawing: OnDrawItem when assigned, else the item's text on the filled rectangle. The
    // canvas comes with the list's font and colour, or the highlight colours for a selected item.
    virtual void DrawItem(int Index, const TRect& Rect, TOwnerDrawState State);
    virtual void MeasureItem(int Index, int& Height);

private:
    void Refill(TObject* = nullptr);
    TStringList items_;
    TListBoxStyle style_ = lbStandard;
    int itemHeight_ = 16;
    bool multiSelect_ = false, sorted_ = false;
    bool syncing_ = false;
};

// A titled frame around a group of controls; its children stand inside the frame.
class TGroupBox : public TCustomControl {
public:
    explicit TGroupBox(TComponent* owner);
    std::string ClassName() const override { return "TGroupBox"; }
    QGroupBox* GroupBox() const;

protected:
    void TextChanged() override;
};
