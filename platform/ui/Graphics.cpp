// Colour palette, colour names, font mapping, the canvas over QPainter and bitmaps over QImage.
#include "platform/ui/Graphics.h"

#include <cmath>
#include <cstring>
#include <optional>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QTextOption>

#include "platform/rtl/Exceptions.h"

namespace {

// The classic Windows scheme; fixed so that colours and greyed glyphs do not depend on the desktop.
constexpr TColor kSystemPalette[COLOR_ENDCOLORS] = {
    RGB(212, 208, 200), RGB(58, 110, 165), RGB(10, 36, 106),  RGB(128, 128, 128), RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(0, 0, 0),      RGB(0, 0, 0),      RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(212, 208, 200), RGB(128, 128, 128), RGB(10, 36, 106),  RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),      RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64),   RGB(212, 208, 200), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(181, 181, 181), RGB(0, 0, 128),    RGB(166, 202, 240), RGB(192, 192, 192), RGB(49, 106, 197),
    RGB(212, 208, 200),
};

// Only A to Z are folded, so the bytes of a UTF-8 name such as 宋体 must match exactly, while
// "SIMSUN" equals "SimSun". Folding never changes the length, which is why unequal sizes can be
// refused first.
bool SameAscii(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// A negative value names a system colour and its low byte is the palette index: a low byte of 5
// gives RGB(255, 255, 255). An index past the palette gives black instead of reading beyond the
// table. Other values pass through unchanged.
TColor ColorToRGB(TColor color) {
    if (color < 0) {
        unsigned index = static_cast<unsigned>(color) & 0xFF;
        return index < COLOR_ENDCOLORS ? kSystemPalette[index] : clBlack;
    }
    return color;
}

// The two special values are settled before ColorToRGB, which has no case for either: clNone
// becomes fully transparent, clDefault the window colour.
QColor ToQColor(TColor color) {
    if (color == clNone) return QColor(Qt::transparent);
    if (color == clDefault) color = clWindow;
    TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// Alpha is dropped, so a transparent QColor does not come back as clNone.
TColor FromQColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

// Replaces a known Chinese face by an installed family and returns any other name untouched.
// FontFamiliesFor compares the result with the name it passed to learn whether a replacement took
// place, so a failed search must return the name itself.
std::string ResolveFontFamily(const std::string& name) {
    static const char* const kChineseFaces[] = {"宋体", "SimSun", "新宋体", "NSimSun", "黑体", "SimHei",
                                                "细明体", "MingLiU", "新细明体", "PMingLiU", "微软雅黑",
                                                "Microsoft YaHei"};
    bool chinese = false;
    for (const char* face : kChineseFaces)
        if (SameAscii(name, face)) chinese = true;
    if (!chinese) return name;
    // Preferred families first, then any family that writes simplified Chinese.
    static const char* const kPreferred[] = {"Noto Serif CJK SC", "Noto Sans CJK SC", "AR PL UMing CN",
                                             "AR PL SungtiL GB", "WenQuanYi Zen Hei", "WenQuanYi Micro Hei",
                                             "Droid Sans Fallback"};
    const QStringList families = QFontDatabase::families();
    for (const char* p : kPreferred)
        if (families.contains(QString::fromUtf8(p))) return p;
    for (const QString& f : families)
        if (QFontDatabase::writingSystems(f).contains(QFontDatabase::SimplifiedChinese)) return f.toStdString();
    return name;
}

// Builds the fallback list Qt walks through for each glyph, so the order matters: the family for
// Latin text comes first and the Chinese one after it, taking the characters the first lacks.
QStringList FontFamiliesFor(const std::string& name) {
    // The installed families are read once the application runs; every text drawn asks for a font.
    struct TPicks {
        QStringList installed;
        QString narrow, cjk;
    };
    static std::optional<TPicks> cached;
    TPicks picks;
    if (cached) {
        picks = *cached;
    } else {
        picks.installed = QFontDatabase::families();
        // Metric-compatible with the Windows sans faces: letters and digits as narrow as the forms expect.
        for (const char* n : {"Liberation Sans", "Arimo", "Nimbus Sans", "FreeSans"})
            if (picks.installed.contains(QString::fromUtf8(n))) {
                picks.narrow = QString::fromUtf8(n);
                break;
            }
        // Without any Chinese family this stays 宋体 itself, and the check against the installed
        // list further down then keeps it out of the result.
        picks.cjk = Q(ResolveFontFamily("宋体"));
        // Picks made before the application object exists are used for this call only, so an
        // early, possibly incomplete list is not kept. Once cached, fonts installed later do not
        // change these picks.
        if (QCoreApplication::instance()) cached = picks;
    }
    const QStringList& installed = picks.installed;
    const QString &narrow = picks.narrow, &cjk = picks.cjk;
    const std::string resolved = ResolveFontFamily(name);
    QStringList families;
    if (resolved != name) {
        // A Chinese system face: its own Latin glyphs are half a character wide, which the narrow
        // family matches; a CJK family's are wider and cut the forms' dates and numbers.
        if (!narrow.isEmpty()) families << narrow;
        families << Q(resolved);
        return families;
    }
    bool windowsSans = false;
    for (const char* face : {"Tahoma", "MS Sans Serif", "Arial", "Verdana", "Microsoft Sans Serif"})
        if (SameAscii(name, face)) windowsSans = true;
    // A Windows sans face gives way to the narrow family only when it is not installed itself.
    // With Liberation Sans present and Tahoma missing, "Tahoma" yields Liberation Sans; with
    // Tahoma installed, it stays first.
    families << (windowsSans && !installed.contains(Q(name)) && !narrow.isEmpty() ? narrow : Q(name));
    // The forms keep Chinese captions under every display language.
    if (installed.contains(cjk)) families << cjk;
    return families;
}

QFont ToQFont(const TFont& font) {
    QFont f;
    f.setFamilies(FontFamiliesFor(font.Name()));
    // A negative height is the character height in pixels, a positive one the whole cell, of which
    // four fifths are taken, and zero means 11 pixels. So -13 gives 13 and 16 gives 12.
    int pixels = font.Height() < 0 ? -font.Height() : (font.Height() > 0 ? font.Height() * 4 / 5 : 11);
    // Qt accepts only pixel sizes above zero, and a height of 1 comes out of the division as 0.
    f.setPixelSize(pixels > 0 ? pixels : 1);
    f.setBold(font.Style() & fsBold);
    f.setItalic(font.Style() & fsItalic);
    f.setUnderline(font.Style() & fsUnderline);
    f.setStrikeOut(font.Style() & fsStrikeOut);
    if (font.Pitch() == fpFixed) f.setFixedPitch(true);
    return f;
}

// ---- canvas -------------------------------------------------------------------------------------

template <class F>
void TCanvas::WithPainter(F&& f) {
    // A canvas works in one of two modes: on a painter lent by a widget, or on its own image with
    // a painter opened for each call. The drawing methods go through here and need not know which
    // one applies.
    if (painter_) {
        // The widget's painter is shared with whoever paints next: leave it as found.
        painter_->save();
        f(*painter_);
        painter_->restore();
        return;
    }
    if (target_->isNull()) return;
    // The painter lives only for this call. Once it has ended, Pixel, SetPixel and MaskFill can
    // work on the image directly, and the next call can open its own.
    QPainter p(target_);
    f(p);
}

void TCanvas::FillRect(const TRect& r) {
    WithPainter([&](QPainter& p) { p.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(Brush.Color)); });
}

// Right and Bottom are exclusive, but drawRect with a one-pixel pen covers one pixel more than the
// size it is given. Hence the minus one: a rectangle from 0 to 10 is outlined on pixels 0 to 9.
void TCanvas::Rectangle(const TRect& r) {
    WithPainter([&](QPainter& p) {
        p.setPen(QPen(ToQColor(Pen.Color), Pen.Width));
        p.setBrush(ToQColor(Brush.Color));
        p.drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
    });
}

// The frame takes the brush colour, not the pen's, is one pixel wide and leaves the inside
// untouched.
void TCanvas::FrameRect(const TRect& r) {
    WithPainter([&](QPainter& p) {
        p.setPen(QPen(ToQColor(Brush.Color), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
    });
}

// The dots are painted normally rather than inverted, so drawing the same rectangle again does not
// remove it; the area has to be repainted.
void TCanvas::DrawFocusRect(const TRect& r) {
    WithPainter([&](QPainter& p) {
        QPen pen(Qt::black, 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
    });
}

void TCanvas::LineTo(int x, int y) {
    WithPainter([&](QPainter& p) {
        p.setPen(QPen(ToQColor(Pen.Color), Pen.Width));
        p.drawLine(penPos_.X, penPos_.Y, x, y);
    });
    // The pen position moves on even when there was no image to draw on, so a chain of LineTo
    // calls keeps its geometry.
    penPos_ = {x, y};
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
    WithPainter([&](QPainter& p) {
        p.setFont(ToQFont(Font));
        QFontMetrics fm(p.font());
        QRect box(x, y, fm.horizontalAdvance(Q(text)), fm.height());
        // The text's box is filled with the brush colour first; a brush of clNone is transparent
        // and leaves the background visible.
        p.fillRect(box, ToQColor(Brush.Color));
        p.setPen(ToQColor(Font.Color()));
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Q(text));
    });
}

// Translates the Windows flags to Qt's and returns the text height. With DT_CALCRECT it draws
// nothing and instead moves r's Right and Bottom to fit the text, keeping Left and Top.
int TCanvas::DrawText(const std::string& text, TRect& r, unsigned flags) {
    QFont font = ToQFont(Font);
    QFontMetrics fm(font);
    int tabChars = 0;
    // Here bits 8 to 15 carry the tab width in characters, 0x0800 meaning 8. They are cleared
    // before the later tests so that the number is not taken for other flags. A width of 0 falls
    // through to the ordinary path below.
    if (flags & DT_TABSTOP) {
        tabChars = static_cast<int>((flags >> 8) & 0xFF);
        flags = (flags & ~0xFF00u) | DT_NOPREFIX | DT_EXPANDTABS;
    }
    int qflags = 0;
    qflags |= (flags & DT_RIGHT) ? Qt::AlignRight : (flags & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
    // Vertical alignment counts only for single-line text; anything else starts at the top.
    if (flags & DT_SINGLELINE)
        qflags |= (flags & DT_BOTTOM) ? Qt::AlignBottom : (flags & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    else
        qflags |= Qt::AlignTop;
    if (flags & DT_SINGLELINE) qflags |= Qt::TextSingleLine;
    if ((flags & DT_WORDBREAK) && !(flags & DT_SINGLELINE)) qflags |= Qt::TextWordWrap;
    if (flags & DT_EXPANDTABS) qflags |= Qt::TextExpandTabs;
    QString s = Q(text);
    if (flags & DT_NOPREFIX) {
        // Qt reads "&" as a mnemonic only with TextShowMnemonic, so the text is drawn as is.
    } else {
        qflags |= Qt::TextShowMnemonic;
    }
    QRect box(r.Left, r.Top, r.Width(), r.Height());
    if (tabChars > 0) {
        // Tab stops every tabChars average characters.
        const int stop = std::max(tabChars * fm.averageCharWidth(), 1);
        if (flags & DT_CALCRECT) {
            const QRect bound = fm.boundingRect(QRect(r.Left, r.Top, 100000, 100000), qflags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom), s, stop);
            r.Right = r.Left + bound.width();
            r.Bottom = r.Top + bound.height();
            return bound.height();
        }
        // This drawText overload takes a QTextOption instead of flags, so alignment and wrapping
        // are carried over separately.
        QTextOption option(static_cast<Qt::Alignment>(qflags & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)));
        option.setTabStopDistance(stop);
        option.setWrapMode((qflags & Qt::TextWordWrap) ? QTextOption::WordWrap : QTextOption::NoWrap);
        WithPainter([&](QPainter& p) {
            p.setFont(font);
            p.setPen(ToQColor(Font.Color()));
            if (!(flags & DT_NOCLIP)) p.setClipRect(box, Qt::IntersectClip);
            p.drawText(QRectF(box), s, option);
        });
        return fm.height();
    }
    if (flags & DT_CALCRECT) {
        // Only word-broken text is measured within r's width; other text gets a width large enough
        // not to limit it. The alignment bits are removed because they would place the text within
        // that huge area, while only its size is wanted.
        QRect bound = fm.boundingRect(QRect(r.Left, r.Top, (flags & DT_WORDBREAK) ? std::max(r.Width(), 1) : 100000, 100000),
                                      qflags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom), s);
        r.Right = r.Left + bound.width();
        r.Bottom = r.Top + bound.height();
        return bound.height();
    }
    // Shortening comes after the measuring branch, so DT_CALCRECT reports the size of the full
    // text.
    if ((flags & DT_END_ELLIPSIS) && !(qflags & Qt::TextWordWrap)) s = fm.elidedText(s, Qt::ElideRight, box.width());
    // One line's height is the answer if WithPainter has no image to draw on; otherwise the drawn
    // text's height replaces it.
    int height = fm.height();
    WithPainter([&](QPainter& p) {
        p.setFont(font);
        p.setPen(ToQColor(Font.Color()));
        // Intersecting keeps a clip already set on a widget's painter, so text cannot spill
        // outside it.
        if (!(flags & DT_NOCLIP)) p.setClipRect(box, Qt::IntersectClip);
        QRect used;
        p.drawText(box, qflags, s, &used);
        height = used.height();
    });
    return height;
}

int TCanvas::TextWidth(const std::string& text) const { return QFontMetrics(ToQFont(Font)).horizontalAdvance(Q(text)); }
// The text is ignored: the result is the height of one line, whatever the number of lines.
int TCanvas::TextHeight(const std::string&) const { return QFontMetrics(ToQFont(Font)).height(); }

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
    if (bitmap.Empty()) return;
    WithPainter([&](QPainter& p) { p.drawImage(x, y, bitmap.Transparent ? bitmap.MaskedImage() : bitmap.Image()); });
}

TColor TCanvas::Pixel(int x, int y) const {
    // A lent painter cannot be read back, so a widget canvas answers clNone, just as a position
    // outside the image does.
    if (painter_ || !target_->valid(x, y)) return clNone;
    return FromQColor(QColor(target_->pixel(x, y)));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
    if (painter_) {
        WithPainter([&](QPainter& p) {
            p.setPen(ToQColor(color));
            p.drawPoint(x, y);
        });
        return;
    }
    if (target_->valid(x, y)) target_->setPixel(x, y, ToQColor(color).rgb());
}

// The mask is stored row by row: with a width of 8, the cell at x 3, y 2 is entry 19. Set cells
// are written in the brush colour at the offset dx, dy, and those landing outside the image are
// skipped.
void TCanvas::MaskFill(const std::vector<bool>& mask, int maskWidth, int maskHeight, int dx, int dy) {
    if (static_cast<int>(mask.size()) < maskWidth * maskHeight) throw EInvalidOperation("Mask smaller than its size");
    // The pixels are written straight into the image, which a canvas on a widget's painter does
    // not use.
    if (painter_) throw EInvalidOperation("Mask fill needs a bitmap canvas");
    QRgb brush = ToQColor(Brush.Color).rgb();
    for (int y = 0; y < maskHeight; ++y)
        for (int x = 0; x < maskWidth; ++x)
            if (mask[static_cast<size_t>(y * maskWidth + x)] && target_->valid(x + dx, y + dy))
                target_->setPixel(x + dx, y + dy, brush);
}

// ---- bitmap -------------------------------------------------------------------------------------

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height) { SetSize(width, height); }

// QImage shares its pixels between copies until one is written to, so copying a bitmap is cheap
// and the two still change independently.
TBitmap::TBitmap(const TBitmap& other)
    : TPersistent(), Transparent(other.Transparent), image_(other.image_), transparentColor_(other.transparentColor_) {}

TBitmap& TBitmap::operator=(const TBitmap& other) {
    if (this != &other) {
        image_ = other.image_;
        Transparent = other.Transparent;
        transparentColor_ = other.transparentColor_;
    }
    return *this;
}

void TBitmap::Assign(const TPersistent* source) {
    if (auto b = dynamic_cast<const TBitmap*>(source)) {
        *this = *b;
        return;
    }
    // Assigning null empties the picture but leaves Transparent and the transparent colour as they
    // were.
    if (!source) {
        image_ = QImage();
        return;
    }
    TPersistent::Assign(source);
}

// Keeps the old picture at the top left: growing adds white, shrinking cuts off the right and
// bottom. An unchanged size returns early with the pixels untouched.
void TBitmap::SetSize(int w, int h) {
    if (w < 0 || h < 0) throw EInvalidOperation("Invalid bitmap size");
    if (w == Width() && h == Height() && !image_.isNull()) return;
    QImage next(w, h, QImage::Format_RGB888);
    next.fill(Qt::white);
    // A painter cannot open on an image of zero width or height. The block also ends the painter
    // before image_ takes over the new image.
    if (!image_.isNull() && w > 0 && h > 0) {
        QPainter p(&next);
        p.drawImage(0, 0, image_);
    }
    image_ = next;
}

// Unless a colour was set, the bottom-left pixel decides: in a 16 by 16 bitmap that is the one at
// 0, 15.
TColor TBitmap::TransparentColor() const {
    if (transparentColor_ != clDefault) return transparentColor_;
    if (Empty()) return clNone;
    return Pixel(0, Height() - 1);
}

TColor TBitmap::Pixel(int x, int y) const {
    if (!image_.valid(x, y)) return clNone;
    return FromQColor(QColor(image_.pixel(x, y)));
}

bool TBitmap::LoadFromFile(const std::string& path) {
    // Loading into a local image leaves the current picture intact when the file cannot be read.
    QImage img;
    if (!img.load(Q(path))) throw EInOutError("Cannot load the picture " + path);
    SetImage(img);
    return true;
}

void TBitmap::SaveToFile(const std::string& path) const {
    // The format is fixed, so the file is written as BMP whatever its extension.
    if (!image_.save(Q(path), "BMP")) throw EInOutError("Cannot write the picture " + path);
}

// Every picture taken in gets the same 24-bit format SetSize uses, which drops any alpha channel;
// transparency comes from the transparent colour alone.
void TBitmap::SetImage(const QImage& image) { image_ = image.convertToFormat(QImage::Format_RGB888); }

QImage TBitmap::MaskedImage() const {
    QImage out = image_.convertToFormat(QImage::Format_ARGB32);
    if (Empty()) return out;
    // The top byte is masked off on both sides because it holds alpha. The match is exact, so a
    // shade differing by one step stays opaque, while matching pixels become 0, fully transparent.
    QRgb t = ToQColor(TransparentColor()).rgb() & 0xFFFFFF;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if ((out.pixel(x, y) & 0xFFFFFF) == t) out.setPixel(x, y, 0);
    return out;
}
