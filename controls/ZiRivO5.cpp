// ZiRivO5: the glyph pictures, drawn pixel by pixel on a 16 x 16 picture over a fuchsia background
// (a colour no glyph uses, so the transparent colour never eats part of a picture).
#include "controls/ZiRivO5.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kSize = 16;
constexpr TColor kBackground = clFuchsia;
constexpr TColor kOutline = RGB(32, 32, 32);

// Pixel drawing on one picture; every shape includes both of its end points.
class TGlyphPainter {
public:
    explicit TGlyphPainter(TBitmap& bitmap) : bitmap_(bitmap) {
        bitmap_.SetSize(kSize, kSize);
        Fill(0, 0, kSize - 1, kSize - 1, kBackground);
    }
    void Dot(int x, int y, TColor c) { bitmap_.Canvas().SetPixel(x, y, c); }
    void Fill(int x0, int y0, int x1, int y1, TColor c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) Dot(x, y, c);
    }
    void Frame(int x0, int y0, int x1, int y1, TColor c) {
        Line(x0, y0, x1, y0, c);
        Line(x0, y1, x1, y1, c);
        Line(x0, y0, x0, y1, c);
        Line(x1, y0, x1, y1, c);
    }
    void Line(int x0, int y0, int x1, int y1, TColor c) {
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            Dot(x0, y0, c);
            if (x0 == x1 && y0 == y1) return;
            const int e2 = 2 * err;
            if (e2 >= dy) { err += dy; x0 += sx; }
            if (e2 <= dx) { err += dx; y0 += sy; }
        }
    }
    // A disc of radius r (distance measured to pixel centres), with a ring of outline colour.
    void Disc(int cx, int cy, int r, TColor fill, TColor ring) {
        const int outer = r * r + r, inner = (r - 1) * (r - 1) + (r - 1);
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x) {
                const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d <= inner) Dot(x, y, fill);
                else if (d <= outer) Dot(x, y, ring);
            }
    }
    // A filled triangle pointing left or right: its tip at (tipX, cy), half height h.
    void Arrow(int tipX, int cy, int h, bool pointsLeft, TColor c) {
        for (int i = 0; i <= h; ++i) {
            const int x = pointsLeft ? tipX + i : tipX - i;
            Line(x, cy - i, x, cy + i, c);
        }
    }

private:
    TBitmap& bitmap_;
};

void DrawLookup(TGlyphPainter& p) {
    // A magnifier: the lens upper left, the handle down to the right.
    p.Disc(6, 6, 5, RGB(200, 230, 255), kOutline);
    p.Dot(4, 4, clWhite);
    p.Dot(5, 3, clWhite);
    p.Dot(3, 5, clWhite);
    for (int i = 0; i < 4; ++i) {
        p.Line(10 + i, 11 + i, 11 + i, 11 + i, RGB(128, 64, 0));
        p.Line(11 + i, 10 + i, 11 + i, 11 + i, RGB(128, 64, 0));
    }
    p.Dot(14, 14, kOutline);
}

void DrawCalendar(TGlyphPainter& p) {
    p.Fill(1, 3, 14, 14, clWhite);
    p.Fill(1, 3, 14, 5, RGB(192, 0, 0));  // the month band
    p.Frame(1, 3, 14, 14, kOutline);
    // Rings that hold the sheets.
    p.Line(4, 1, 4, 4, kOutline);
    p.Line(11, 1, 11, 4, kOutline);
    // The days: three rows of four.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) p.Fill(3 + col * 3, 7 + row * 2, 4 + col * 3, 7 + row * 2, RGB(64, 64, 128));
    p.Fill(9, 11, 10, 11, RGB(192, 0, 0));  // today
}

void DrawNote(TGlyphPainter& p) {
    // A sheet with a folded corner and lines of text.
    p.Fill(2, 1, 13, 14, RGB(255, 255, 200));
    p.Line(2, 1, 10, 1, kOutline);
    p.Line(2, 1, 2, 14, kOutline);
    p.Line(2, 14, 13, 14, kOutline);
    p.Line(13, 4, 13, 14, kOutline);
    p.Line(10, 1, 13, 4, kOutline);
    p.Line(10, 1, 10, 4, kOutline);
    p.Line(10, 4, 13, 4, kOutline);
    p.Fill(11, 1, 13, 3, kBackground);
    p.Dot(11, 2, kOutline);
    p.Dot(12, 3, kOutline);
    for (int y = 6; y <= 12; y += 2) p.Line(4, y, y == 12 ? 8 : 11, y, RGB(0, 0, 160));
}

// Record moves: the navigator's triangles, with a bar for first and last.
void DrawPrevious(TGlyphPainter& p) { p.Arrow(5, 7, 4, true, kOutline); }
void DrawNext(TGlyphPainter& p) { p.Arrow(10, 7, 4, false, kOutline); }
void DrawFirst(TGlyphPainter& p) {
    p.Fill(3, 3, 4, 11, kOutline);
    p.Arrow(6, 7, 4, true, kOutline);
}
void DrawLast(TGlyphPainter& p) {
    p.Arrow(9, 7, 4, false, kOutline);
    p.Fill(11, 3, 12, 11, kOutline);
}

void DrawPerson(TGlyphPainter& p) {
    // Head and shoulders.
    p.Disc(7, 4, 3, RGB(255, 210, 160), kOutline);
    for (int y = 9; y <= 14; ++y) {
        const int half = y == 9 ? 3 : y == 10 ? 4 : 5;
        p.Line(7 - half, y, 7 + half, y, RGB(0, 64, 160));
        p.Dot(7 - half, y, kOutline);
        p.Dot(7 + half, y, kOutline);
    }
    p.Line(4, 8, 10, 8, kOutline);
    p.Line(2, 14, 12, 14, kOutline);
}

using TDrawGlyph = void (*)(TGlyphPainter&);

struct TGlyphEntry {
    int index;
    TDrawGlyph draw;
};

constexpr TGlyphEntry kGlyphs[] = {
    {8, DrawLookup},  {9, DrawCalendar}, {11, DrawNote}, {28, DrawPrevious},
    {29, DrawNext},   {30, DrawFirst},   {31, DrawLast}, {39, DrawPerson},
};

}  // namespace

int GetMaxBmpID() {
    int highest = 0;
    for (const TGlyphEntry& g : kGlyphs) highest = std::max(highest, g.index);
    return highest;
}

bool LoadBmp(TBitmap& Bitmap, int Index) {
    for (const TGlyphEntry& g : kGlyphs) {
        if (g.index != Index) continue;
        TBitmap picture;
        TGlyphPainter painter(picture);
        g.draw(painter);
        picture.Transparent = true;
        picture.SetTransparentColor(clDefault);  // the bottom-left pixel: the background
        Bitmap.Assign(&picture);
        return true;
    }
    return false;
}
