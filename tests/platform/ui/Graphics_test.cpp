// System colours, font mapping, bitmaps with a transparent colour and the canvas.
#include "platform/ui/Graphics.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <gtest/gtest.h>

// Checks the step from the form library's colours, fonts and bitmaps to their Qt counterparts.
// Colours are stored as blue, green and red from the high byte down, and system colours are first
// resolved through a fixed palette. The bitmap tests draw through the canvas and read pixels back,
// so they cover the brush, the transparent colour and clipping together. Text tests compare
// measured or drawn results with the font metrics in use, since the installed fonts differ between
// machines.
TEST(Graphics, SystemColoursResolveThroughTheFixedPalette) {
    struct Case {
        TColor in;
        TColor rgb;
    } cases[] = {
        {clRed, 0x0000FF},          {clBtnFace, RGB(212, 208, 200)}, {clBtnShadow, RGB(128, 128, 128)},
        {clBtnHighlight, 0xFFFFFF}, {clWindow, 0xFFFFFF},            {clWindowText, 0},
        {clInfoBk, RGB(255, 255, 225)}, {SysColor(200), clBlack},
    };
    for (const Case& c : cases) EXPECT_EQ(ColorToRGB(c.in), c.rgb) << std::hex << c.in;
    QColor q = ToQColor(clNavy);  // 0x00BBGGRR: navy is blue 0x80
    EXPECT_EQ(q.blue(), 0x80);
    EXPECT_EQ(q.red(), 0);
    EXPECT_EQ(FromQColor(q), clNavy);
}

TEST(Graphics, ChineseFacesMapToAnInstalledFamily) {
    std::string family = ResolveFontFamily("宋体");
    // Whether a Chinese font is installed depends on the machine, so the test first finds out and
    // then picks the matching expectation.
    bool cjk = false;
    for (const QString& f : QFontDatabase::families())
        if (QFontDatabase::writingSystems(f).contains(QFontDatabase::SimplifiedChinese)) cjk = true;
    if (cjk)
        EXPECT_TRUE(QFontDatabase::writingSystems(QString::fromStdString(family)).contains(QFontDatabase::SimplifiedChinese));
    else
        EXPECT_EQ(family, "宋体");  // nothing to map to: the name stays for Qt's own fallback
    EXPECT_EQ(ResolveFontFamily("Tahoma"), "Tahoma");
}

// The forms were laid out for a Chinese system face whose letters and digits are half a character wide:
// its dates and numbers must fit as they did, so they are drawn in the narrow sans family the set-up
// installs, the Chinese characters in the CJK family. The Windows sans faces take the narrow family too,
// with the CJK family behind them for the Chinese captions of the English display.
TEST(Graphics, FacesDrawWithTheFamiliesTheFormsWereLaidOutFor) {
    ASSERT_TRUE(QFontDatabase::families().contains("Liberation Sans")) << "installed by scripts/bootstrap";
    const QString cjk = QString::fromStdString(ResolveFontFamily("宋体"));
    struct Case {
        const char* name;
        QStringList families;
    } cases[] = {
        {"宋体", {"Liberation Sans", cjk}},
        {"SimSun", {"Liberation Sans", cjk}},
        {"Tahoma", {"Liberation Sans", cjk}},
        {"Courier New", {"Courier New", cjk}},
    };
    for (const Case& c : cases) EXPECT_EQ(FontFamiliesFor(c.name), c.families) << c.name;
    TFont f;
    f.SetName("宋体");
    f.SetHeight(-12);
    // Ten half-width characters at 12 pixels took 60 pixels; a date box of the forms gives 71.
    EXPECT_LE(QFontMetrics(ToQFont(f)).horizontalAdvance("2026/01/01"), 64);
    EXPECT_LE(QFontMetrics(ToQFont(f)).horizontalAdvance("会计年度"), 4 * 13);
}

TEST(Graphics, FontHeightIsPixels) {
    TFont f;
    f.SetName("Tahoma");
    // A negative height gives the character height in pixels, so -13 becomes a pixel size of 13.
    f.SetHeight(-13);
    f.SetStyle(fsBold | fsItalic);
    f.SetCharset(GB2312_CHARSET);
    QFont q = ToQFont(f);
    EXPECT_EQ(q.pixelSize(), 13);
    EXPECT_TRUE(q.bold());
    EXPECT_TRUE(q.italic());
    EXPECT_EQ(f.Charset(), GB2312_CHARSET);  // kept as data
}

TEST(Graphics, BitmapTransparentColourIsTheBottomLeftPixel) {
    TBitmap b(4, 3);
    b.Canvas().Brush.Color = clFuchsia;
    b.Canvas().FillRect(Rect(0, 0, 4, 3));
    b.Canvas().SetPixel(1, 1, clBlack);
    // The bottom-left pixel of this 4 x 3 bitmap is (0, 2). It still has the fill colour, as the
    // black pixel was set at (1, 1).
    EXPECT_EQ(b.TransparentColor(), clFuchsia);
    b.Transparent = true;
    QImage masked = b.MaskedImage();
    EXPECT_EQ(qAlpha(masked.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(masked.pixel(1, 1)), 255);
    // From here on the colour is set explicitly and no longer taken from the corner, which is
    // still fuchsia.
    b.SetTransparentColor(clBlack);
    EXPECT_EQ(b.TransparentColor(), clBlack);
}

TEST(Graphics, DrawHonoursTransparency) {
    TBitmap glyph(2, 1);
    glyph.Canvas().SetPixel(0, 0, clRed);
    glyph.Canvas().SetPixel(1, 0, clLime);  // the bottom-left pixel is red: red is transparent
    glyph.Transparent = true;
    TBitmap target(2, 1);
    target.Canvas().Brush.Color = clBlue;
    target.Canvas().FillRect(Rect(0, 0, 2, 1));
    target.Canvas().Draw(0, 0, glyph);
    // The red pixel of the glyph was left out, so the blue laid down before shows through.
    EXPECT_EQ(target.Pixel(0, 0), clBlue);
    EXPECT_EQ(target.Pixel(1, 0), clLime);
}

TEST(Graphics, MaskFillLaysTheBrushWhereTheMaskIsSet) {
    TBitmap b(3, 1);
    b.Canvas().Brush.Color = clBtnFace;
    b.Canvas().FillRect(Rect(0, 0, 3, 1));
    b.Canvas().Brush.Color = clBtnShadow;
    b.Canvas().MaskFill({true, false, true}, 3, 1, 0, 0);
    EXPECT_EQ(b.Pixel(0, 0), ColorToRGB(clBtnShadow));
    EXPECT_EQ(b.Pixel(1, 0), ColorToRGB(clBtnFace));
    b.Canvas().Brush.Color = clBtnHighlight;
    b.Canvas().MaskFill({true, false, true}, 3, 1, 1, 0);  // offset: the last mark falls outside
    EXPECT_EQ(b.Pixel(1, 0), 0xFFFFFF);
    // With the offset, the marks fall on columns 1 and 3. Column 2 is the unmarked middle and
    // keeps the colour of the earlier fill, and column 3 lies outside the bitmap.
    EXPECT_EQ(b.Pixel(2, 0), ColorToRGB(clBtnShadow));
    // The mask must hold width times height entries; one entry for 3 x 1 is refused.
    EXPECT_THROW(b.Canvas().MaskFill({true}, 3, 1, 0, 0), EInvalidOperation);
}

TEST(Graphics, SetSizeKeepsPixels) {
    TBitmap b(2, 2);
    b.Canvas().SetPixel(1, 1, clRed);
    b.SetSize(4, 2);
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.Pixel(1, 1), clRed);
    // The columns gained by growing start out white.
    EXPECT_EQ(b.Pixel(3, 1), clWhite);
    EXPECT_TRUE(TBitmap().Empty());
}

TEST(Graphics, DrawTextCalcRectGrowsToTheText) {
    TBitmap b(10, 10);
    TRect r = Rect(0, 0, 1, 1);
    // DT_CALCRECT only measures: the 1 x 1 rectangle is enlarged to fit the text, and the return
    // value is its height.
    int h = b.Canvas().DrawText("会计期间 ABC", r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_GT(r.Width(), 10);
    EXPECT_GT(h, 0);
    EXPECT_EQ(r.Height(), h);
}

TEST(Graphics, DrawTextTabStopTakesTheTabLengthFromTheHighByte) {
    // 704 + 1024 and 704 + 2048: tab stops of 6 and 10 average characters; the bits that would read as
    // flags (the size calculation among them) are the tab length here, so the text is drawn.
    auto firstInk = [](unsigned flags) {
        TBitmap b(400, 30);
        b.Canvas().Brush.Color = clWhite;
        b.Canvas().FillRect(Rect(0, 0, 400, 30));
        TRect r = Rect(0, 0, 400, 30);
        b.Canvas().DrawText("\tX", r, flags);
        for (int x = 0; x < 400; ++x)
            for (int y = 0; y < 30; ++y)
                if (b.Canvas().Pixel(x, y) != clWhite) return x;
        return -1;
    };
    // 1024 + 704 is 0x6C0 and 2048 + 704 is 0xAC0, so the high bytes are 6 and 10.
    const int six = firstInk(1024 + 704), ten = firstInk(2048 + 704);
    TBitmap probe(10, 10);
    const int avg = QFontMetrics(ToQFont(probe.Canvas().Font)).averageCharWidth();
    ASSERT_GT(six, 0) << "drawn, not measured";
    // The letter does not start exactly on the tab stop, so one average character of tolerance is
    // allowed.
    EXPECT_NEAR(six, 6 * avg, avg);
    EXPECT_NEAR(ten, 10 * avg, avg);
}
