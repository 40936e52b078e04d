// TDBLabel: a caption label attached to one input control. It stands beside the control at a fixed gap
// and can take its caption from the display label of the field the control edits, read through the
// control's published "DataSource" and "DataField" (the type information), so it works with any
// data-aware control. Leans on TLabel (platform/ui/StdCtrls.h) and platform/db.
//
// The form designer also let the label follow the control by hooking its window procedure; there is no
// designer here, so at run time the label moves only when one of its own properties is set.
#pragma once
#include <cstdint>
#include <string>

#include "platform/ui/StdCtrls.h"

enum TPos { psTop, psLeft, psRight, psBottom };
QW_ENUM_TYPE(TPos, psTop, psLeft, psRight, psBottom)

// Shown (error box, OK) when a second label of the same parent is attached to a control.
inline constexpr const char* SDBLabelTwice = "不能同时有两个 DBLabel 指到同一个 Control.";

class TDBLabel : public TLabel {
public:
    explicit TDBLabel(TComponent* owner);
    std::string ClassName() const override { return "TDBLabel"; }

    // Refused with SDBLabelTwice when another TDBLabel owned by this label's parent control holds the
    // control already; the same control again is refused silently. nullptr detaches the label.
    void SetFocusControl(TWinControl* control);
    TPos Pos() const { return pos_; }
    void SetPos(TPos pos);
    uint8_t Gap() const { return gap_; }
    void SetGap(uint8_t gap);
    bool AutoAlign() const { return autoAlign_; }
    void SetAutoAlign(bool v);
    bool AutoCaption() const { return autoCaption_; }
    void SetAutoCaption(bool v);

    // Caption from the control's field, then the position beside the control.
    void UpdateLabel();

private:
    void UpdateCaption();
    void UpdatePosition();

    TPos pos_ = psLeft;
    uint8_t gap_ = 4;
    bool autoAlign_ = true;
    bool autoCaption_ = true;
};

// Keeps this unit (and its class registration) in every program with forms.
void RegisterDBLabelClasses();
