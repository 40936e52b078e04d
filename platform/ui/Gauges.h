// The samples gauge of the class library: a bar (or a text only) showing Progress between MinValue
// and MaxValue, drawn by itself, with the percentage in the middle when ShowText.
#pragma once
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"

enum TGaugeKind { gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle };
QW_ENUM_TYPE(TGaugeKind, gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle)

class TGauge : public TGraphicControl {
public:
    explicit TGauge(TComponent* owner);
    std::string ClassName() const override { return "TGauge"; }

    int MinValue() const { return min_; }
    int MaxValue() const { return max_; }
    int Progress() const { return progress_; }
    // The class library's rules: a minimum above the maximum (or the other way) is refused with
    // EInvalidOperation; Progress is kept inside the range.
    void SetMinValue(int value);
    void SetMaxValue(int value);
    void SetProgress(int value);
    void AddProgress(int value) { SetProgress(progress_ + value); }
    int PercentDone() const;   // 0 when the range is empty

    TGaugeKind Kind() const { return kind_; }
    void SetKind(TGaugeKind kind);
    TColor ForeColor() const { return foreColor_; }
    void SetForeColor(TColor color);
    TColor BackColor() const { return backColor_; }
    void SetBackColor(TColor color);
    bool ShowText() const { return showText_; }
    void SetShowText(bool show);

protected:
    TPaintMode PaintMode() const override { return TPaintMode::Replace; }
    void Paint() override;

private:
    int min_ = 0, max_ = 100, progress_ = 0;
    TGaugeKind kind_ = gkHorizontalBar;
    TColor foreColor_ = clBlack, backColor_ = clWhite;
    bool showText_ = true;
};
