/*
 * Keeps a position inside an integer range and paints it as a filled bar with an optional
 * percentage. The range and position setters hold min_ <= progress_ <= max_, which std::clamp
 * requires, and ask for a repaint after a change; Paint then works from these fields alone. Moving
 * the whole range takes an order: from 0..100 to 200..300 the maximum goes first, because a
 * minimum of 200 is refused while the maximum is still 100.
 */
#include "platform/ui/Gauges.h"

#include <QPainter>
#include <algorithm>

#include "platform/rtl/Exceptions.h"

TGauge::TGauge(TComponent* owner) : TGraphicControl(owner, new QWidget) { SetBounds(0, 0, 100, 100); }

void TGauge::SetMinValue(int value) {
    if (value == min_) return;
    if (value > max_) throw EInvalidOperation("Gauge minimum " + std::to_string(value) + " is above its maximum");
    min_ = value;
    progress_ = std::clamp(progress_, min_, max_);
    Invalidate();
}

void TGauge::SetMaxValue(int value) {
    if (value == max_) return;
    if (value < min_) throw EInvalidOperation("Gauge maximum " + std::to_string(value) + " is below its minimum");
    max_ = value;
    progress_ = std::clamp(progress_, min_, max_);
    Invalidate();
}

void TGauge::SetProgress(int value) {
    value = std::clamp(value, min_, max_);
    if (value == progress_) return;
    progress_ = value;
    Invalidate();
}

// Widened to 64 bits so that neither the span nor the product with 100 overflows. The division
// truncates: 2 in a range of 0..3 gives 200 / 3 = 66.
int TGauge::PercentDone() const {
    const long long span = static_cast<long long>(max_) - min_;
    return span <= 0 ? 0 : static_cast<int>((static_cast<long long>(progress_) - min_) * 100 / span);
}

void TGauge::SetKind(TGaugeKind kind) {
    kind_ = kind;
    Invalidate();
}

void TGauge::SetForeColor(TColor color) {
    foreColor_ = color;
    Invalidate();
}

void TGauge::SetBackColor(TColor color) {
    backColor_ = color;
    Invalidate();
}

void TGauge::SetShowText(bool show) {
    showText_ = show;
    Invalidate();
}

void TGauge::Paint() {
    QPainter* painter = Canvas()->Painter();
    if (!painter) return;
    const QRect all(0, 0, Width(), Height());
    painter->fillRect(all, ToQColor(backColor_));
    const long long span = static_cast<long long>(max_) - min_;
    const double part = span <= 0 ? 0 : static_cast<double>(progress_ - min_) / static_cast<double>(span);
    if (kind_ == gkVerticalBar) {
        const int h = static_cast<int>(Height() * part);
        // Fills from the bottom edge upwards: a height of 200 at a quarter gives h = 50, starting
        // at y = 150.
        painter->fillRect(QRect(0, Height() - h, Width(), h), ToQColor(foreColor_));
    } else if (kind_ != gkText) {
        // Pie and needle are drawn as bars: nothing of the module shows them.
        painter->fillRect(QRect(0, 0, static_cast<int>(Width() * part), Height()), ToQColor(foreColor_));
    }
    painter->setPen(ToQColor(clBlack));
    // One less each way, since drawRect's one-pixel outline reaches a pixel past the rectangle's
    // width and height.
    painter->drawRect(all.adjusted(0, 0, -1, -1));
    if (showText_) {
        painter->drawText(all, Qt::AlignCenter, QString::number(PercentDone()) + "%");
    }
}
