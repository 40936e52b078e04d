// TQWForm: creation steps (input method, English-code-page fonts, greyed glyphs), the greyed image
// computed on pixels, language packages along the class chain, and the converter's services.
#include "controls/QWForm.h"

#include "controls/ControlsRegistry.h"

#include <algorithm>

#include <QApplication>
#include <QToolTip>

#include "core/BuildVariant.h"
#include "core/LangCommon.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dialogs.h"

// ---- greyed glyphs --------------------------------------------------------------------------------

TBitmap CreateDisabledBitmap(const TBitmap& glyph) {
    const int w = glyph.Width(), h = glyph.Height();
    TBitmap work(w, h);
    if (glyph.Empty()) return work;
    const TColor transparent = ColorToRGB(glyph.TransparentColor());
    // The pixel at (x, y) with the coordinates held inside the picture: at the border the pixel's own
    // row or column stands in for the missing neighbour.
    auto at = [&](int x, int y) { return glyph.Pixel(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)); };
    std::vector<bool> mask(static_cast<size_t>(w) * h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TColor p = glyph.Pixel(x, y);
            if (p == transparent) continue;
            const int sum = GetRValue(p) + GetGValue(p) + GetBValue(p);
            // Dark pixels are kept; a light one only where it touches the background, so that the
            // outline of light shapes survives.
            bool marked = sum < 384 || at(x, y - 1) == transparent || at(x, y + 1) == transparent ||
                          at(x - 1, y) == transparent || at(x + 1, y) == transparent;
            if (marked) mask[static_cast<size_t>(y) * w + x] = true;
        }
    TCanvas& canvas = work.Canvas();
    canvas.Brush.Color = clBtnFace;
    canvas.FillRect(Rect(0, 0, w, h));
    // The embossed look of the class library's own disabled glyphs: highlight one pixel to the lower
    // right, shadow in place.
    canvas.Brush.Color = clBtnHighlight;
    canvas.MaskFill(mask, w, h, 1, 1);
    canvas.Brush.Color = clBtnShadow;
    canvas.MaskFill(mask, w, h, 0, 0);
    return work;
}

void AddDisabledGlyph(TBitmap* glyph) {
    if (!glyph || glyph->Empty()) return;
    const TBitmap greyed = CreateDisabledBitmap(*glyph);
    TBitmap copy(*glyph);
    copy.Transparent = false;  // copied as it is, pixel for pixel
    const TColor transparent = glyph->TransparentColor();
    const int w = glyph->Width();
    glyph->SetSize(w * 2, glyph->Height());
    glyph->Canvas().Brush.Color = transparent;
    glyph->Canvas().FillRect(Rect(0, 0, w * 2, glyph->Height()));
    glyph->Canvas().Draw(0, 0, copy);
    glyph->Canvas().Draw(w, 0, greyed);
}

namespace {

// One glyph button: a single image gets its greyed twin; two or more images are left as they are.
void AddSecondImage(TControl* button) {
    if (auto* speed = dynamic_cast<TSpeedButton*>(button)) {
        if (speed->NumGlyphs() != 1) return;
        AddDisabledGlyph(speed->Glyph());
        speed->SetNumGlyphs(2);
    } else if (auto* bit = dynamic_cast<TBitBtn*>(button)) {
        if (bit->NumGlyphs() != 1) return;
        AddDisabledGlyph(bit->Glyph());
        bit->SetNumGlyphs(2);
    }
}

}  // namespace

// ---- the form -------------------------------------------------------------------------------------

TQWForm::TQWForm(TComponent* owner) : TForm(owner) { RegisterControlsClasses(); }

void TQWForm::FormCreate(TObject*) {
    Converted = false;
    LoadLanguageOnShow = true;
    std::string ui;
    GetUICodePage(ui);
    // Qt's boxes, dialogs and context menus speak the screen's language too; without Qt's translations
    // installed they stay in Qt's English, which is all that can be done here.
    if (qApp) UseQtTranslations(ui);
    // Only what the form owns itself: the inner parts of composite controls are theirs to set.
    for (int i = 0; i < ComponentCount(); ++i) {
        TComponent* c = Components(i);
        const TPropInfo* ime = GetPropInfo(c, "ImeName");
        if (ime && ime->IsWritable()) SetPropertyValue(c, "ImeName", OleVariant(std::string()));
        if (ui == "437" && GetPropInfo(c, "Font")) {
            // The GB character set, not the western one: the data shown may still be Chinese.
            // A control that refuses either value keeps what it has (SetPropertyValue swallows it).
            SetPropertyValue(c, "Font.Charset", OleVariant(GB2312_CHARSET));
            SetPropertyValue(c, "Font.Name", OleVariant(std::string("Tahoma")));
        }
        // The older build makes no greyed images: its forms carry them in their definitions.
        if (BuildFeatures().RunTimeDisabledGlyphs) PrepareGlyphs(c);
    }
}

void TQWForm::PrepareGlyphs(TComponent* component) {
    if (auto* owner = dynamic_cast<IGlyphButtons*>(component)) {
        for (TControl* button : owner->GlyphButtons()) AddSecondImage(button);
    } else if (auto* button = dynamic_cast<TControl*>(component)) {
        AddSecondImage(button);
    }
}

void TQWForm::FormShow(TObject*) {
    if (LoadLanguageOnShow) LoadLanguage(true);
}

namespace {
TCodeConverter& Need(TCodeConverter* converter) {
    if (!converter) throw EInvalidOperation("QwConverter is missing: the form was not read from its definition");
    return *converter;
}
TQwLangController& Need(TQwLangController* controller) {
    if (!controller) throw EInvalidOperation("LangController is missing: the form was not read from its definition");
    return *controller;
}
}  // namespace

void TQWForm::ConvertOnce() {
    if (!Converted) Need(QwConverter).ConvertForm(this, "", true);
    Converted = true;
}

TModalResult TQWForm::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    return Need(QwConverter).MessageDlg(text, type, buttons);
}

void TQWForm::GetSysCodePage(std::string& codePage) const { codePage = Need(QwConverter).SysCodePage; }
void TQWForm::GetUICodePage(std::string& codePage) const { codePage = Need(QwConverter).UICodePage; }
void TQWForm::GetDBCodePage(std::string& codePage) const { codePage = Need(QwConverter).DBCodePage; }
uint8_t TQWForm::DisplayConvertMode() const { return static_cast<uint8_t>(Need(QwConverter).DisplayMode); }
uint8_t TQWForm::DataConvertMode() const { return static_cast<uint8_t>(Need(QwConverter).DataMode); }

std::vector<std::string> TQWForm::LangPackageNames(const TComponent* target, bool withAncestors, bool stopAtQWForm) {
    if (!target) return {};
    const TClassInfo* cls = ClassInfoOfObject(target);
    if (!withAncestors || !cls) return {target->ClassName()};
    std::vector<std::string> names;
    for (const std::string& name : cls->ClassNameChain()) {
        if (SameText(name, "TForm") || (stopAtQWForm && SameText(name, "TQWForm"))) break;
        names.insert(names.begin(), name);
    }
    return names;
}

void TQWForm::ApplyLangPackages(TComponent* target, const std::vector<std::string>& names) {
    if (!target) return;
    TQwLangController& lang = Need(LangController);
    for (const std::string& name : names) {
        lang.SetLangPackageName(name);
        // A class without a package is skipped; a package that is there but broken reaches the caller.
        if (lang.FileName().empty() || !FileExists(lang.FileName())) continue;
        lang.SetActive(true);
        lang.GetReader()->ReadComponent(target);
    }
}

void TQWForm::LoadLangPackages(TComponent* Target, bool WithAncestors) {
    ApplyLangPackages(Target, LangPackageNames(Target, WithAncestors, false));
}

void TQWForm::LoadDerivedLangPackages(TComponent* Target, bool WithAncestors) {
    ApplyLangPackages(Target, LangPackageNames(Target, WithAncestors, true));
}

void TQWForm::GetLangString(const std::string& PackageName, const std::string& Key, const std::string& Default,
                            bool ConvertDefault, std::string& Text) const {
    std::string fallback = ConvertDefault ? Need(QwConverter).ConvertByDisplayMode(OleVariant(Default)).AsString() : Default;
    GetLangMessage(Need(LangController).DesignType() == dtServer, PackageName, Key, fallback, Text);
}

void TQWForm::SetScreenFontCharset(int mode) {
    TCodeConverter::SetFontCharset(mode, Screen()->IconFont());
    TCodeConverter::SetFontCharset(mode, Screen()->HintFont());
    TCodeConverter::SetFontCharset(mode, Screen()->MenuFont());
    // A hint on show keeps the font it was opened with: it is closed so the next one takes the new one.
    if (qApp) QToolTip::hideText();
}

QW_REGISTER_CLASS(TQWForm, TForm) {
    c.Field("QwConverter", &TQWForm::QwConverter);
    c.Field("LangController", &TQWForm::LangController);
    c.Handler("FormCreate", &TQWForm::FormCreate);
    c.Handler("FormShow", &TQWForm::FormShow);
}
