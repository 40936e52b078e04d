// The tab look of TExtPageControl. TabIndex counts visible tabs only, so the caption drawn is that of
// the TabIndex-th page whose tab is visible, not of page TabIndex.
#include "controls/ExtPage.h"

TExtPageControl::TExtPageControl(TComponent* owner) : TPageControl(owner) { RegisterExtPageClasses(); }

void TExtPageControl::DrawTab(int TabIndex, const TRect& Rect, bool Active) {
    if (OnDrawTab) {
        OnDrawTab(this, TabIndex, Rect, Active);
        return;
    }
    TCanvas* canvas = Canvas();
    TRect r = Rect;
    TRect text = r;
    if (Active) {
        r = {Rect.Left + 2, Rect.Top + 2, Rect.Right - 2, Rect.Bottom - 2};
        text = r;
        canvas->Font.SetColor(clCaptionText);
        canvas->Font.SetStyle(canvas->Font.Style() | fsBold);
        canvas->Brush.Color = clActiveCaption;
    } else {
        text.Top += 2;
        canvas->Font.SetColor(clInactiveCaptionText);
        canvas->Font.SetStyle(canvas->Font.Style() & ~static_cast<TFontStyles>(fsBold));
        canvas->Brush.Color = clInactiveCaption;
    }
    canvas->FillRect(r);
    TTabSheet* page = PageOfTab(TabIndex);
    canvas->DrawText(page ? page->Caption() : std::string(), text, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
}

void RegisterExtPageClasses() {}

QW_REGISTER_CLASS(TExtPageControl, TPageControl) {}
