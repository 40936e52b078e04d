// Drawing for the class library's graphics: system colours resolved through a fixed palette so drawing
// is the same on every desktop, fonts mapped to installed families, the canvas over QPainter and
// bitmaps over QImage. Colours and TFont as data come from platform/classes/Graphics.h.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QStringList>

#include "platform/classes/Classes.h"
#include "platform/classes/Graphics.h"  // TColor, colour constants, TFontStyle, TFontPitch, charsets

// 0x00BBGGRR of a colour; system colours come from the fixed palette, an unknown index gives black.
// clNone and clDefault are answered as given (callers decide what they mean).
TColor ColorToRGB(TColor color);
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);


// The installed family that shows a font name: "宋体"/"SimSun" (and the other Chinese system faces)
// become an installed CJK family when there is one; other names are kept for Qt to match.
std::string ResolveFontFamily(const std::string& name);
// The families a font name is drawn with, first choice first. A Chinese system face draws letters and
// digits in an installed narrow sans family (metric-compatible with the Windows sans faces), then its
// CJK family; "Tahoma", "Arial" and the other Windows sans faces not installed take the narrow family;
// every other name is kept; the CJK family follows for the Chinese texts of every display language.
QStringList FontFamiliesFor(const std::string& name);
QFont ToQFont(const TFont& font);

// Text-drawing flags of the platform's text call.
enum : unsigned {
    DT_TOP = 0, DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8, DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_TABSTOP = 0x80, DT_NOCLIP = 0x100, DT_EXTERNALLEADING = 0x200, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800,
    DT_END_ELLIPSIS = 0x8000,
};

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};
inline TRect Rect(int l, int t, int r, int b) { return {l, t, r, b}; }
struct TPoint {
    int X = 0, Y = 0;
    bool operator==(const TPoint&) const = default;
};

class TBitmap;

class QPainter;

// Drawing on a bitmap with a brush, a pen and a font, as the class library's canvas does. During a
// control's paint the canvas draws through the widget's painter instead (SetPainter); it then has no
// pixels to read back (Pixel answers clNone) and tests read the control's picture through Grab.
class TCanvas {
public:
    explicit TCanvas(QImage* target) : target_(target) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;
    // A painter that is active on a device; nullptr returns to the bitmap.
    void SetPainter(QPainter* painter) { painter_ = painter; }
    QPainter* Painter() const { return painter_; }
    // Rectangle drawing with the platform's frame and focus calls.
    void DrawFocusRect(const TRect& r);
    void FrameRect(const TRect& r);
    struct { TColor Color = clWhite; } Brush;
    struct { TColor Color = clBlack; int Width = 1; } Pen;
    TFont Font;

    void FillRect(const TRect& r);
    void Rectangle(const TRect& r);
    void MoveTo(int x, int y) { penPos_ = {x, y}; }
    void LineTo(int x, int y);
    void TextOut(int x, int y, const std::string& text);
    // The platform's text call: the flags above; "&" marks an accelerator unless DT_NOPREFIX.
    // With DT_CALCRECT nothing is drawn and r is widened or heightened to fit. Answers the text height.
    // With DT_TABSTOP bits 8-15 are the tab length in average characters, not flags (as on the platform).
    int DrawText(const std::string& text, TRect& r, unsigned flags);
    int TextWidth(const std::string& text) const;
    int TextHeight(const std::string& text) const;
    void Draw(int x, int y, const TBitmap& bitmap);  // honours the bitmap's transparency
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);
    // Where the mask is set the brush colour is laid on, elsewhere the picture stays: the effect of
    // a monochrome mask blitted with the raster operation DSPDxax. The mask is offset by (dx, dy).
    void MaskFill(const std::vector<bool>& mask, int maskWidth, int maskHeight, int dx, int dy);

private:
    template <class F>
    void WithPainter(F&& f);
    QImage* target_;
    QPainter* painter_ = nullptr;
    TPoint penPos_;
};

// A picture of 24 bits a pixel with an optional transparent colour; an empty bitmap has no pixels.
class TBitmap : public TPersistent {
public:
    TBitmap();
    TBitmap(int width, int height);
    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap& other);
    std::string ClassName() const override { return "TBitmap"; }
    void Assign(const TPersistent* source) override;

    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    void SetWidth(int w) { SetSize(w, Height()); }
    void SetHeight(int h) { SetSize(Width(), h); }
    void SetSize(int w, int h);  // keeps the pixels that still fit, new ones white
    bool Empty() const { return image_.isNull() || Width() == 0 || Height() == 0; }

    bool Transparent = false;
    // clDefault: the bottom-left pixel's colour.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor c) { transparentColor_ = c; }

    TCanvas& Canvas() { return canvas_; }
    TColor Pixel(int x, int y) const;

    bool LoadFromFile(const std::string& path);  // raises EInOutError for a file that is no picture
    void SaveToFile(const std::string& path) const;
    const QImage& Image() const { return image_; }
    void SetImage(const QImage& image);
    // A copy with every transparent pixel made fully transparent, for buttons and image lists.
    QImage MaskedImage() const;

private:
    QImage image_;
    TColor transparentColor_ = clDefault;
    TCanvas canvas_{&image_};
};
