// Colour and cursor identifiers, and TFont with its type information ("TColor", "TCursor",
// "TFontCharset", "TFontStyles", "TFontPitch" are registered here for every class that uses them).
#include "platform/classes/Graphics.h"

#include <cmath>

#include "platform/classes/TypInfo.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Registers the names of colours, cursors, charsets and font enumerations during static
// initialisation, and implements the font and brush data classes whose published properties refer
// to those types by name. Colour text is converted in both directions through the registered
// "TColor" names, with numbers as the fallback. Font and brush setters store a value and fire
// OnChange only when it differs from the current one, so a handler already sees the new state.
const std::vector<TIdentMapEntry>& ColorIdents() {
    // Each value appears once, so a number maps back to a single name; clLtGray and clDkGray are
    // absent because they equal clSilver and clGray.
    static const std::vector<TIdentMapEntry> idents = {
        {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"},
        {clNavy, "clNavy"}, {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"},
        {clSilver, "clSilver"}, {clRed, "clRed"}, {clLime, "clLime"}, {clYellow, "clYellow"},
        {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"}, {clWhite, "clWhite"},
        {clMoneyGreen, "clMoneyGreen"}, {clSkyBlue, "clSkyBlue"}, {clCream, "clCream"}, {clMedGray, "clMedGray"},
        {clActiveBorder, "clActiveBorder"}, {clActiveCaption, "clActiveCaption"},
        {clAppWorkSpace, "clAppWorkSpace"}, {clBackground, "clBackground"}, {clBtnFace, "clBtnFace"},
        {clBtnHighlight, "clBtnHighlight"}, {clBtnShadow, "clBtnShadow"}, {clBtnText, "clBtnText"},
        {clCaptionText, "clCaptionText"}, {clDefault, "clDefault"},
        {clGradientActiveCaption, "clGradientActiveCaption"}, {clGradientInactiveCaption, "clGradientInactiveCaption"},
        {clGrayText, "clGrayText"}, {clHighlight, "clHighlight"}, {clHighlightText, "clHighlightText"},
        {clHotLight, "clHotLight"}, {clInactiveBorder, "clInactiveBorder"}, {clInactiveCaption, "clInactiveCaption"},
        {clInactiveCaptionText, "clInactiveCaptionText"}, {clInfoBk, "clInfoBk"}, {clInfoText, "clInfoText"},
        {clMenu, "clMenu"}, {clMenuBar, "clMenuBar"}, {clMenuHighlight, "clMenuHighlight"},
        {clMenuText, "clMenuText"}, {clNone, "clNone"}, {clScrollBar, "clScrollBar"},
        {cl3DDkShadow, "cl3DDkShadow"}, {cl3DLight, "cl3DLight"}, {clWindow, "clWindow"},
        {clWindowFrame, "clWindowFrame"}, {clWindowText, "clWindowText"},
    };
    return idents;
}

// The constant exists only to run the lambda at start-up; its value carries no information.
[[maybe_unused]] const bool kGraphicsTypes = [] {
    RegisterIdentType("TColor", ColorIdents());
    RegisterIdentType("TCursor", {
        {crDefault, "crDefault"}, {crArrow, "crArrow"}, {crCross, "crCross"}, {crIBeam, "crIBeam"},
        {crSizeNESW, "crSizeNESW"}, {crSizeNS, "crSizeNS"}, {crSizeNWSE, "crSizeNWSE"}, {crSizeWE, "crSizeWE"},
        {crUpArrow, "crUpArrow"}, {crHourGlass, "crHourGlass"}, {crDrag, "crDrag"}, {crNoDrop, "crNoDrop"},
        {crHSplit, "crHSplit"}, {crVSplit, "crVSplit"}, {crMultiDrag, "crMultiDrag"}, {crSQLWait, "crSQLWait"},
        {crNo, "crNo"}, {crAppStart, "crAppStart"}, {crHelp, "crHelp"}, {crHandPoint, "crHandPoint"},
        {crSizeAll, "crSizeAll"}, {crNone, "crNone"},
    });
    RegisterIdentType("TFontCharset", {
        {ANSI_CHARSET, "ANSI_CHARSET"}, {DEFAULT_CHARSET, "DEFAULT_CHARSET"}, {SYMBOL_CHARSET, "SYMBOL_CHARSET"},
        {SHIFTJIS_CHARSET, "SHIFTJIS_CHARSET"}, {HANGEUL_CHARSET, "HANGEUL_CHARSET"},
        {GB2312_CHARSET, "GB2312_CHARSET"}, {CHINESEBIG5_CHARSET, "CHINESEBIG5_CHARSET"}, {OEM_CHARSET, "OEM_CHARSET"},
    });
    // The set type is built on the enumeration registered in the inner call. The names must keep
    // the bit order of TFontStyle: fsUnderline is third, which is bit value 4.
    RegisterSetType("TFontStyles", RegisterEnumType("TFontStyle", "fsBold, fsItalic, fsUnderline, fsStrikeOut"));
    RegisterEnumType("TFontPitch", "fpDefault, fpVariable, fpFixed");
    return true;
}();

}  // namespace

TColor StringToColor(const std::string& text) {
    int64_t v;
    if (IdentToInt("TColor", text, v)) return static_cast<TColor>(v);
    // Accepts the signed and the unsigned spelling of the same 32 bits: 2147483653 and -2147483643
    // both become 0x80000005, which is clWindow.
    if (TryStrToInt64(text, v) && v >= INT32_MIN && v <= static_cast<int64_t>(UINT32_MAX))
        return static_cast<TColor>(static_cast<uint32_t>(v));
    throw EConvertError("'" + text + "' is not a valid integer value");
}

std::string ColorToString(TColor color) {
    std::string ident;
    if (IntToIdent("TColor", color, ident)) return ident;
    // The cast to unsigned keeps a negative colour at eight digits instead of sign-extending it;
    // RGB(1, 2, 3) gives "$00030201".
    return "$" + IntToHex(static_cast<uint32_t>(color), 8);
}

void TFont::Changed() {
    if (OnChange) OnChange(this);
}

// Copies the fields directly instead of calling the setters, so OnChange fires once, after the
// whole font is in place. Assigning an equal font, or the font itself, fires nothing. The target
// keeps its own OnChange handler.
void TFont::Assign(const TPersistent* source) {
    if (auto* f = dynamic_cast<const TFont*>(source)) {
        if (SameAs(*f)) return;
        name_ = f->name_;
        height_ = f->height_;
        color_ = f->color_;
        charset_ = f->charset_;
        style_ = f->style_;
        pitch_ = f->pitch_;
        Changed();
        return;
    }
    // Reached for a null source and for one that is not a TFont.
    TPersistent::Assign(source);
}

// Compares the data and leaves OnChange out. A field added to TFont has to be added here as well
// as in Assign, or Assign would return early when only that field differs.
bool TFont::SameAs(const TFont& o) const {
    return name_ == o.name_ && height_ == o.height_ && color_ == o.color_ && charset_ == o.charset_ &&
           style_ == o.style_ && pitch_ == o.pitch_;
}

void TFont::SetName(const std::string& name) {
    if (name.empty() || name == name_) return;  // the class library keeps the old name for an empty one
    name_ = name;
    Changed();
}

// Either sign is stored as given; a positive height reads back as a negative Size, 12 as -9.
void TFont::SetHeight(int height) { Store(height_, height); }

// Size = -Height * 72 / PixelsPerInch, rounded as the class library's MulDiv rounds.
int TFont::Size() const { return static_cast<int>(std::lround(-height_ * 72.0 / ScreenPixelsPerInch)); }

// Whole point sizes survive the round trip: 10 points is 13.33 pixels, stored as -13, and Size
// gives 9.75, rounded to 10. Heights need not: -14 reads as Size 11, and setting Size to 11 stores
// -15.
void TFont::SetSize(int points) { SetHeight(-static_cast<int>(std::lround(points * ScreenPixelsPerInch / 72.0))); }

void TFont::SetColor(TColor color) { Store(color_, color); }

void TFont::SetCharset(TFontCharset charset) { Store(charset_, charset); }

// Replaces the whole set, so adding one style means passing Style() | fsBold; bold with underline
// is 5.
void TFont::SetStyle(TFontStyles style) { Store(style_, style); }

void TFont::SetPitch(TFontPitch pitch) { Store(pitch_, pitch); }

// Height and Size are two views of the one stored height, so whichever is set last wins. The type
// names given here must match the strings registered above.
QW_REGISTER_CLASS(TFont, TPersistent) {
    c.Property("Charset", &TFont::Charset, &TFont::SetCharset, "TFontCharset");
    c.Property("Color", &TFont::Color, &TFont::SetColor, "TColor");
    c.Property("Height", &TFont::Height, &TFont::SetHeight);
    c.Property("Name", &TFont::Name, &TFont::SetName, "TFontName");
    c.Property("Pitch", &TFont::Pitch, &TFont::SetPitch, "TFontPitch");
    c.Property("Size", &TFont::Size, &TFont::SetSize);
    c.Property("Style", &TFont::Style, &TFont::SetStyle, "TFontStyles");
}

// Goes through the setters, unlike the font's Assign: a brush that differs in both colour and
// style fires OnChange twice, and the first call sees the new colour with the old style.
void TBrush::Assign(const TPersistent* source) {
    if (auto b = dynamic_cast<const TBrush*>(source)) {
        SetColor(b->color_);
        SetStyle(b->style_);
        return;
    }
    TPersistent::Assign(source);
}

void TBrush::SetColor(TColor color) {
    // Also ends the recursion when a handler sets the same colour again.
    if (color == color_) return;
    color_ = color;
    if (OnChange) OnChange(this);
}

void TBrush::SetStyle(TBrushStyle style) {
    if (style == style_) return;
    style_ = style;
    if (OnChange) OnChange(this);
}

// The names follow the order of the TBrushStyle enumerators, so a style inserted in one place must
// be inserted at the same position in the other.
[[maybe_unused]] static const TTypeInfo* const qwBrushStyleType =
    RegisterEnumType("TBrushStyle", "bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross");

QW_REGISTER_CLASS(TBrush, TPersistent) {
    c.Property("Color", &TBrush::Color, &TBrush::SetColor, "TColor");
    c.Property("Style", &TBrush::Style, &TBrush::SetStyle, "TBrushStyle");
}
