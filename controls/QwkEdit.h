// The input controls of the screens and dialogs: captioned edits and combo boxes that carry their own
// label ("EditLabel"), the data-aware edit with its own lookup button ("F2Button"), and the separate
// lookup button that serves any edit. A lookup button asks the edit's owner form for a lookup with
// UM_F2KEY, synchronously, and only for an edit that has the focus.
// Leans on controls/GSpdBtn (glyphs by number), controls/QWForm (IGlyphButtons) and platform/ui.
//
// At run time the lookup button does not follow its edit's moves (the platform does that only in the
// form designer), and setting DataField leaves the caption as it is.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "controls/GSpdBtn.h"
#include "controls/QWForm.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/wwdbcomb.h"

enum TLabelPosition { lpAbove, lpBelow, lpLeft, lpRight };
QW_ENUM_TYPE(TLabelPosition, lpAbove, lpBelow, lpLeft, lpRight)

// Where a caption label of the given size stands beside a control's bounds at the given spacing.
TPoint LabelOrigin(TLabelPosition position, const TRect& control, int labelWidth, int labelHeight, int spacing);

// The caption mechanism the captioned controls share: the label is created and owned by the control,
// takes the control's parent, follows its bounds and its enabled and visible state, and is forgotten
// when it is freed first.
template <class Base>
class TCaptionedControl : public Base {
public:
    explicit TCaptionedControl(TComponent* owner);

    TLabel* EditLabel() const { return label_.Get(); }
    // The label's caption: empty without a label; writing without one does nothing.
    std::string GetCaption() const;
    void SetCaption(const std::string& Value);
    std::string Caption() const { return GetCaption(); }
    TLabelPosition LabelPosition() const { return labelPosition_; }
    void SetLabelPosition(TLabelPosition Value);
    int LabelSpacing() const { return labelSpacing_; }
    // A negative spacing is ignored.
    void SetLabelSpacing(int Value);

    void SetBounds(int left, int top, int width, int height) override;
    void SetParent(TWinControl* parent) override;
    void SetEnabled(bool enabled) override;
    void SetVisible(bool visible) override;

protected:
    void PlaceLabel();

private:
    TComponentRef<TLabel> label_;
    TLabelPosition labelPosition_ = lpLeft;
    int labelSpacing_ = 4;
};

class TQwEdit : public TCaptionedControl<TEdit> {
public:
    explicit TQwEdit(TComponent* owner);
    std::string ClassName() const override { return "TQwEdit"; }
};

class TQwDBEdit : public TCaptionedControl<TDBEdit> {
public:
    explicit TQwDBEdit(TComponent* owner);
    std::string ClassName() const override { return "TQwDBEdit"; }
    // At run time the caption stays as it is (the screens set it themselves).
    void SetDataField(const std::string& Value);
};

class TQwBtnDBEdit : public TQwDBEdit, public IGlyphButtons {
public:
    explicit TQwBtnDBEdit(TComponent* owner);
    std::string ClassName() const override { return "TQwBtnDBEdit"; }

    TGSpeedButton* F2Button() const { return button_.Get(); }
    int ButtonSpacing() const { return buttonSpacing_; }
    void SetButtonSpacing(int Value);
    int GlyphIndex() const { return glyphIndex_; }
    void SetGlyphIndex(int Value);
    // The button's hint: empty without a button; writing without one does nothing.
    std::string GetButtonHint() const;
    void SetButtonHint(const std::string& Value);
    // Takes the button's click in place of the lookup message.
    TNotifyEvent OnDialog;

    // OnDialog when assigned, and nothing else; otherwise the edit takes the focus and, when it has
    // it, asks its owner form for a lookup.
    void ButtonClick(TObject* Sender);

    void SetBounds(int left, int top, int width, int height) override;
    void SetParent(TWinControl* parent) override;
    void SetEnabled(bool enabled) override;
    void SetVisible(bool visible) override;
    std::vector<TControl*> GlyphButtons() const override;

private:
    void PlaceButton();
    TComponentRef<TGSpeedButton> button_;
    int buttonSpacing_ = 2;
    int glyphIndex_ = 8;
};

class TQwDBComboBox : public TCaptionedControl<TwwDBComboBox> {
public:
    explicit TQwDBComboBox(TComponent* owner);
    std::string ClassName() const override { return "TQwDBComboBox"; }
    // At run time the caption stays as it is.
    void SetDataField(const std::string& Value) override;
};

class TQwComboBox : public TCaptionedControl<TComboBox> {
public:
    explicit TQwComboBox(TComponent* owner);
    std::string ClassName() const override { return "TQwComboBox"; }
};

// The message of a second lookup button for the same edit.
extern const char* const SDoubleF2Button;  // "不能同时有两个 F2Button 指到同一个 Edit."

class TF2Button : public TGSpeedButton {
public:
    explicit TF2Button(TComponent* owner);
    std::string ClassName() const override { return "TF2Button"; }

    bool AutoAlign() const { return autoAlign_; }
    void SetAutoAlign(bool Value);
    TWinControl* F2Control() const { return f2Control_.Get(); }
    // Refused with a message when another lookup button among the components owned by this button's
    // parent already serves the control; the control it serves already is refused silently.
    void SetF2Control(TWinControl* Value);
    uint8_t Gap() const { return gap_; }
    void SetGap(uint8_t Value);

    // The click event first; then, for an enabled edit, the focus and UM_F2KEY to the edit's owner form.
    void Click() override;

private:
    void PlaceButton();
    bool autoAlign_ = true;
    uint8_t gap_ = 2;
    TComponentRef<TWinControl> f2Control_;
};

// Keeps this unit's class registrations in every program with the screen framework's forms.
void RegisterQwkEditClasses();
