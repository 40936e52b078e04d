// TQwRadioButton: a radio button that lets the system draw the button and then paints its own caption
// over it, in the control's font and colour, at an offset that grows with the font size. Checking one
// unchecks the other TQwRadioButtons of the same parent, never the platform's radio buttons there.
// Leans on platform/ui/StdCtrls.h (the button control) and the paint path of Controls.h.
#pragma once
#include "platform/ui/StdCtrls.h"

class QRadioButton;

// Where the caption begins, right of the system's button, for a font of Size points: the button the
// system draws grows with the font.
int CaptionOffsetForFontSize(int Size);
// The caption's rectangle in the client rectangle: right of the button, or left of it (the client
// rectangle less the offset at the right) when the caption stands left of the button.
TRect QwRadioCaptionRect(const TRect& client, int fontSize, bool captionLeft);

class TQwRadioButton : public TButtonControl {
public:
    explicit TQwRadioButton(TComponent* owner);
    std::string ClassName() const override { return "TQwRadioButton"; }

    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment Value);
    bool Checked() const { return checked_; }
    // A new value makes the button a tab stop exactly when checked; checking unchecks the other
    // TQwRadioButtons of the parent and fires the click unless clicks are disabled.
    void SetChecked(bool Value);
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool Value);
    TBiDiMode BiDiMode() const { return biDiMode_; }
    void SetBiDiMode(TBiDiMode Value);
    bool UseRightToLeftAlignment() const { return biDiMode_ == bdRightToLeft; }
    // The alignment the platform's layout sees.
    TAlignment GetControlsAlignment() const;
    // The caption stands left of the button: Alignment left justify, mirrored in right-to-left reading.
    bool CaptionLeft() const { return (alignment_ == taLeftJustify) != UseRightToLeftAlignment(); }

    void SetEnabled(bool enabled) override;
    bool DialogChar(TKeyChar key) override;
    QRadioButton* RadioButton() const;

protected:
    TPaintMode PaintMode() const override { return TPaintMode::Over; }
    void Paint() override;
    void TextChanged() override;
    void FontChanged() override;
    void ColorChanged() override;
    // The platform's change notification after the button was checked; nothing listens here.
    virtual void Changed() {}

private:
    // The window parameters: caption side and the checked state handed to the system button.
    void RecreateWnd();
    TAlignment alignment_ = taRightJustify;
    bool checked_ = false;
    bool ctl3D_ = true;
    TBiDiMode biDiMode_ = bdLeftToRight;
    bool syncing_ = false;
};

// Keeps this unit's class registrations in every program with the screen framework's forms.
void RegisterQwRadioButtonClasses();
