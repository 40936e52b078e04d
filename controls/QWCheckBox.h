// TQWCheckBox: the platform's check box, with the caption painted by the control itself over what the
// system drew, in the control's font and colour, placed by tables of the font size. Leans on
// platform/ui/StdCtrls.h and on the caption offset of controls/QwRadioButton.
#pragma once
#include "platform/ui/StdCtrls.h"

// Where the caption goes: Text is the rectangle it is drawn into, Erase the area first painted in the
// control's colour (hiding whatever the system drew), Flags the text-drawing flags.
struct TQWCheckBoxCaption {
    TRect Text;
    TRect Erase;
    unsigned Flags = 0;
};
// The caption's place for a control of client rectangle client, a font of fontSize points, the
// alignment and the caption's length in bytes of the system code page (the width guess of a caption
// left of the box counts six pixels a byte).
TQWCheckBoxCaption QWCheckBoxCaptionLayout(const TRect& client, int fontSize, TAlignment alignment, int captionLength);

class TQWCheckBox : public TCheckBox {
public:
    explicit TQWCheckBox(TComponent* owner);
    std::string ClassName() const override { return "TQWCheckBox"; }
    void SetEnabled(bool enabled) override;
    // The accelerator focuses the box and, once it has the focus, clicks it as the system box does.
    bool DialogChar(TKeyChar key) override;

protected:
    TPaintMode PaintMode() const override { return TPaintMode::Over; }
    void Paint() override;
    void TextChanged() override;
    void FontChanged() override;
    void ColorChanged() override;
};

// Keeps this unit's class registrations in every program with the screen framework's forms.
void RegisterQWCheckBoxClasses();
