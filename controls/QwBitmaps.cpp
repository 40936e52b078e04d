// The check-box pictures of the module's resources, drawn pixel by pixel in the classic sunken look:
// a grey and a dark line at the top and left, a light and a face line at the bottom and right, a
// white well (button face for the grayed state) and a three-pixel-thick tick.
#include "controls/QwBitmaps.h"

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

}  // namespace

TBitmap LoadModuleBitmap(const std::string& name) {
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
