// TExtPageControl: a page control whose tabs are always owner-drawn, by OnDrawTab when assigned or by
// its own look: the active tab in the active-caption colours and bold, the others in the
// inactive-caption colours. Leans on the owner-drawn tabs of platform/ui/ComCtrls.h.
#pragma once
#include "platform/ui/ComCtrls.h"

class TExtPageControl : public TPageControl {
public:
    explicit TExtPageControl(TComponent* owner);
    std::string ClassName() const override { return "TExtPageControl"; }

protected:
    bool TabsOwnerDrawn() const override { return true; }
    void DrawTab(int TabIndex, const TRect& Rect, bool Active) override;
};

// Keeps this unit's class registrations in every program with the screen framework's forms.
void RegisterExtPageClasses();
