// Panels and the other container and picture controls of the class library's extra set, over QFrame.
#pragma once
#include "platform/ui/Controls.h"

enum TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };
QW_ENUM_TYPE(TPanelBevel, bvNone, bvLowered, bvRaised, bvSpace)

class TCustomPanel : public TCustomControl {
public:
    explicit TCustomPanel(TComponent* owner);
    std::string ClassName() const override { return "TCustomPanel"; }
    TPanelBevel BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TPanelBevel b);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);

protected:
    void TextChanged() override;
    void ColorChanged() override;

private:
    void Refresh();
    TPanelBevel bevelOuter_ = bvRaised;
    TAlignment alignment_ = taCenter;
};

class TPanel : public TCustomPanel {
public:
    using TCustomPanel::TCustomPanel;
    std::string ClassName() const override { return "TPanel"; }
};
