// The check-box pictures of the module's resources, drawn pixel by pixel in the classic sunken look:
// a grey and a dark line at the top and left, a light and a face line at the bottom and right, a
// white well (button face for the grayed state) and a three-pixel-thick tick.
#include "controls/QwBitmaps.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/rtl/SysUtils.h"

namespace {

constexpr int kSize = 13;

enum class TBoxLook { Unchecked, Checked, Grayed };

void DrawBox(TBitmap& bitmap, TBoxLook look) {
    TCanvas& canvas = bitmap.Canvas();
    // Concrete colours: the pictures are data and must not change with a palette.
    const TColor shadow = ColorToRGB(clBtnShadow), dark = ColorToRGB(cl3DDkShadow);
    const TColor light = ColorToRGB(clBtnHighlight), face = ColorToRGB(clBtnFace);
    canvas.Brush.Color = look == TBoxLook::Grayed ? face : ColorToRGB(clWindow);
    canvas.FillRect(Rect(0, 0, kSize, kSize));
    for (int i = 0; i < kSize; ++i) {
        canvas.SetPixel(i, 0, shadow);          // outer top
        canvas.SetPixel(0, i, shadow);          // outer left
        canvas.SetPixel(i, kSize - 1, light);   // outer bottom
        canvas.SetPixel(kSize - 1, i, light);   // outer right
    }
    for (int i = 1; i < kSize - 1; ++i) {
        canvas.SetPixel(i, 1, dark);
        canvas.SetPixel(1, i, dark);
        canvas.SetPixel(i, kSize - 2, face);
        canvas.SetPixel(kSize - 2, i, face);
    }
    canvas.SetPixel(kSize - 1, 0, light);
    canvas.SetPixel(0, kSize - 1, light);
    if (look == TBoxLook::Unchecked) return;
    const TColor mark = look == TBoxLook::Grayed ? shadow : ColorToRGB(clWindowText);
    // The tick: columns 3..9, each three pixels high, down to column 5 and up again.
    static constexpr int kTop[] = {5, 6, 7, 6, 5, 4, 3};
    for (int c = 0; c < 7; ++c)
        for (int dy = 0; dy < 3; ++dy) canvas.SetPixel(3 + c, kTop[c] + dy, mark);
}

// The stamps of the header/body screens: a ring two pixels wide on the transparent background with a
// mark inside it, each in its own ink: a tick (confirmed), a bar over a dot (refused), a cross (void).
constexpr int kStampWidth = 49, kStampHeight = 48;

enum class TStampLook { Confirm, NoGood, Invalid };

void DrawStamp(TBitmap& bitmap, TStampLook look) {
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush.Color = clFuchsia;
    canvas.FillRect(Rect(0, 0, kStampWidth, kStampHeight));
    const TColor ink = look == TStampLook::Confirm ? TColor(0x0000D0) : look == TStampLook::NoGood ? TColor(0x0080E0)
                                                                                                  : TColor(0x606060);
    const double cx = (kStampWidth - 1) / 2.0, cy = (kStampHeight - 1) / 2.0, outer = 22.5, inner = 20.0;
    for (int y = 0; y < kStampHeight; ++y)
        for (int x = 0; x < kStampWidth; ++x) {
            const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (d2 <= outer * outer && d2 >= inner * inner) canvas.SetPixel(x, y, ink);
        }
    auto dot = [&](int x, int y) {   // a 3 x 3 pen
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) canvas.SetPixel(x + dx, y + dy, ink);
    };
    auto line = [&](int x0, int y0, int x1, int y1) {
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int i = 0; i <= steps; ++i) dot(x0 + (x1 - x0) * i / std::max(steps, 1), y0 + (y1 - y0) * i / std::max(steps, 1));
    };
    switch (look) {
    case TStampLook::Confirm:
        line(13, 24, 21, 32);
        line(21, 32, 35, 15);
        break;
    case TStampLook::NoGood:
        line(24, 11, 24, 28);
        dot(24, 34);
        dot(24, 35);
        break;
    case TStampLook::Invalid:
        line(14, 14, 34, 33);
        line(34, 14, 14, 33);
        break;
    }
}

}  // namespace

TBitmap LoadModuleBitmap(const std::string& name) {
    for (auto [stamp, look] : {std::pair{"CONFIRM", TStampLook::Confirm}, std::pair{"NOGOOD", TStampLook::NoGood},
                               std::pair{"INVALID", TStampLook::Invalid}})
        if (SameText(name, stamp)) {
            TBitmap bitmap(kStampWidth, kStampHeight);
            DrawStamp(bitmap, look);
            bitmap.SetTransparentColor(clFuchsia);
            bitmap.Transparent = true;
            return bitmap;
        }
    TBoxLook look;
    if (SameText(name, "CHECKED")) look = TBoxLook::Checked;
    else if (SameText(name, "UNCHECKED")) look = TBoxLook::Unchecked;
    else if (SameText(name, "GRAYED")) look = TBoxLook::Grayed;
    else throw EResNotFound("Resource " + name + " not found");
    TBitmap bitmap(kSize, kSize);
    DrawBox(bitmap, look);
    bitmap.SetTransparentColor(clFuchsia);
    bitmap.Transparent = true;
    return bitmap;
}
