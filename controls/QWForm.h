// TQWForm: the form every screen and dialog of the module derives from. It owns the code converter and
// the language controller, gives its controls the fonts of the configured code pages and greyed second
// images for single-image glyphs, and loads the language packages of its class chain.
// Leans on core/CodeConverter, core/LanguageController and the controls layer (platform/ui).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/CodeConverter.h"
#include "core/LanguageController.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Forms.h"

// A control that carries glyph buttons of its own (the captioned edit's lookup button, the lookup
// combo's drop-down button, the condition panel's list, delete and clear buttons): it names them, in
// order, for the base form's glyph step.
class IGlyphButtons {
public:
    virtual std::vector<TControl*> GlyphButtons() const = 0;

protected:
    ~IGlyphButtons() = default;
};

// The greyed image of a glyph: the glyph's dark pixels and the light ones touching its transparent
// colour (its bottom-left pixel) embossed in the shadow colour with the highlight one pixel to the lower
// right, on the button face.
TBitmap CreateDisabledBitmap(const TBitmap& glyph);
// Doubles the glyph's width: the glyph on the left, its greyed image on the right, the rest in the
// transparent colour. Nothing for a missing or empty picture.
void AddDisabledGlyph(TBitmap* glyph);

class TQWForm : public TForm, public IScreenFontsHost {
public:
    explicit TQWForm(TComponent* owner);
    std::string ClassName() const override { return "TQWForm"; }

    TCodeConverter* QwConverter = nullptr;
    TQwLangController* LangController = nullptr;
    // Converted once by ConvertOnce; the record screens read it for their status texts.
    bool Converted = false;
    // FormShow loads the language packages while this is set.
    bool LoadLanguageOnShow = false;

    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void ConvertOnce();
    // A box captioned like the form in the font of the display mode.
    TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);
    void GetSysCodePage(std::string& codePage) const;
    void GetUICodePage(std::string& codePage) const;
    void GetDBCodePage(std::string& codePage) const;
    uint8_t DisplayConvertMode() const;
    uint8_t DataConvertMode() const;

    // The packages named after Target's classes below TForm, the most basic first, each applied to
    // Target when its file exists; WithAncestors false: Target's own class only.
    virtual void LoadLangPackages(TComponent* Target, bool WithAncestors);
    // The same, also stopping before TQWForm (a data module's chain runs to the root class).
    virtual void LoadDerivedLangPackages(TComponent* Target, bool WithAncestors);
    void LoadLanguage(bool WithAncestors) { LoadLangPackages(this, WithAncestors); }
    // The package's text for Key, else Default (converted by the display mode first when asked).
    void GetLangString(const std::string& PackageName, const std::string& Key, const std::string& Default,
                       bool ConvertDefault, std::string& Text) const;

    // The screen's icon, hint and menu fonts for the form walk.
    void SetScreenFontCharset(int mode) override;

    // The package names LoadLangPackages uses for Target (exposed for the screens that log them).
    static std::vector<std::string> LangPackageNames(const TComponent* Target, bool WithAncestors, bool StopAtQWForm);

private:
    void ApplyLangPackages(TComponent* target, const std::vector<std::string>& names);
    void PrepareGlyphs(TComponent* component);
};
