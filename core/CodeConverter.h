// TCodeConverter: the form's converter between the program's own simplified-Chinese (GB) texts, the
// user interface's code page and the database's. Three code pages and two modes from the configuration;
// single values, variant arrays, font character sets, the walk over a form and its message boxes.
// Leans on the configuration snapshots (VelmoraINI), the translator (Translator), the type information
// (the form walk reaches controls by published property, so core needs no window library) and the
// message service.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Translator.h"
#include "core/VelmoraINI.h"
#include "platform/classes/Classes.h"
#include "platform/classes/Graphics.h"
#include "platform/classes/MessageService.h"
#include "platform/classes/TypInfo.h"
#include "platform/variant/OleVariant.h"

enum TDesignType { dtClient, dtServer };
QW_ENUM_TYPE(TDesignType, dtClient, dtServer)

// The character that separates a component name from its property names in the property list.
inline constexpr char PropertyListSeparator = '\x03';

// Code pages and modes given directly rather than read from the configuration.
struct TCodeConverterSettings {
    std::string SysCodePage = "936";
    std::string UICodePage = "936";
    std::string DBCodePage = "936";
    TCodePageMode DisplayMode = cpmNone;
    TCodePageMode DataMode = cpmNone;
    std::string LibraryFolder;  // where the conversion library lies (the installation root)

    // The modes as the configuration derives them from the three code pages.
    static TCodeConverterSettings FromCodePages(std::string sys, std::string ui, std::string db,
                                                std::string libraryFolder = {});
};

class TCodeConverter;

// What the form walk needs of the window layer that it cannot reach by property name: the screen's
// icon, hint and menu fonts and the application's hint window. The base form implements it; the walk
// finds it on the form it converts.
class IScreenFontsHost {
public:
    virtual void SetScreenFontCharset(int mode) = 0;

protected:
    ~IScreenFontsHost() = default;
};

// A control whose texts live where no published property reaches (grid cells, the condition panel's
// lists and list view): it converts itself at the class-specific step of the walk, given the display
// mode and whether grids are included.
class ICodeConvertible {
public:
    virtual void ConvertTexts(const TCodeConverter& converter, TCodePageMode mode, bool withGrids) = 0;

protected:
    ~ICodeConvertible() = default;
};

class TCodeConverter : public TComponent {
public:
    // Reads the client configuration (LoadSettings); with a display mode other than 0 creates the
    // translator, which raises when the conversion library or an entry cannot be found.
    explicit TCodeConverter(TComponent* owner);
    TCodeConverter(TComponent* owner, const TCodeConverterSettings& settings);
    ~TCodeConverter() override;
    std::string ClassName() const override { return "TCodeConverter"; }

    // Copies the code pages and modes from a client snapshot (dtClient) or a server snapshot (dtServer).
    // Runs from the constructor only, so a DesignType set later reads nothing again.
    void LoadSettings();

    TDesignType DesignType() const { return designType_; }
    void SetDesignType(TDesignType value) { designType_ = value; }
    TTranslator* Translator() const { return translator_.get(); }

    // Values: converted (or reverted) by a mode; see ConvertVariant.
    OleVariant ConvertVariant(TCodePageMode mode, const OleVariant& value) const;
    OleVariant ConvertByDisplayMode(const OleVariant& value) const { return ConvertVariant(DisplayMode, value); }
    OleVariant ConvertByDataMode(const OleVariant& value) const { return ConvertVariant(DataMode, value); }
    // Mode 1 reverts with 2 and 2 with 1; a failing conversion gives the value unchanged.
    OleVariant RevertByDisplayMode(const OleVariant& value) const { return Revert(DisplayMode, value); }
    OleVariant RevertByDataMode(const OleVariant& value) const { return Revert(DataMode, value); }
    // One text through the translator; without one (display mode 0) the text itself.
    std::string Big5ToGB(std::string_view text) const;
    std::string GBToBig5(std::string_view text) const;

    // Modes 0, 1 and 4: "SimSun" with the GB2312 character set; 2 and 3: "SimSun" with Big5; any
    // other mode leaves the font.
    static void SetFontCharset(int mode, TFont* font);

    // The form and the components it owns, by the display mode; nothing without a translator. A
    // non-empty filter lets the property list decide per component (see ConvertFormByList).
    void ConvertForm(TComponent* form, const std::string& filter, bool withGrids) const;
    // Fills the property list from list and converts the form through it; nothing without a translator.
    // A line names a component and, after PropertyListSeparator, the properties to leave as they are
    // (a substring test on the upper-cased line); a line without such a field converts nothing of it.
    void ConvertFormByList(TComponent* form, const OleVariant& list, bool withGrids);
    // When the system code page is "950" the form's caption goes GB to Big5: the caption bar is drawn
    // in the system's code page whatever the display mode.
    void ConvertFormCaption(TComponent* form) const;
    // A box captioned like the owner form (restored first when minimised) in the font of the display
    // mode; 0 without a box for an empty text.
    TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) const;

    // The per-component steps of the walk; each acts only when the component publishes the property
    // with that type.
    void ConvertCaption(TComponent* c, TCodePageMode mode) const;
    void ConvertHint(TComponent* c, TCodePageMode mode) const;  // Hint, then ButtonHint
    void ConvertFont(TComponent* c, TCodePageMode mode) const;
    void ConvertTitleFont(TComponent* c, TCodePageMode mode) const;
    void ConvertItems(TComponent* c, TCodePageMode mode) const;  // a combo box keeps its selection
    void ConvertLines(TComponent* c, TCodePageMode mode) const;
    void SetOwnerDrawStyle(TComponent* c, TCodePageMode mode) const;
    void ConvertPanels(TComponent* c, TCodePageMode mode) const;
    // The object publishes a property of that name whose type has that name (ignoring case); "string"
    // stands for any text kind.
    static bool PropertyHasType(const TObject* object, const std::string& name, const std::string& typeName);

    // Refills the property list: an element that is an array becomes one line of its elements joined
    // by PropertyListSeparator; any other element a line of its own.
    void LoadPropertyList(const OleVariant& list);
    void ClearPropertyList() { propertyList_.clear(); }
    const std::vector<std::string>& PropertyList() const { return propertyList_; }

    std::string SysCodePage = "936";
    std::string UICodePage = "936";
    std::string DBCodePage = "936";
    TCodePageMode DisplayMode = cpmNone;
    TCodePageMode DataMode = cpmNone;

private:
    void Apply(const TCodeConverterSettings& settings);
    void CreateTranslator();
    OleVariant Revert(TCodePageMode mode, const OleVariant& value) const;
    std::string ConvertText(TCodePageMode mode, const std::string& text) const;
    void WalkArray(TCodePageMode mode, OleVariant& value) const;
    std::string TextBy(TCodePageMode mode, const std::string& text) const;
    void ConvertStringsProperty(TComponent* c, const char* name, TCodePageMode mode) const;
    void ConvertComponent(TComponent* c, TCodePageMode mode) const;
    void ConvertClassSpecific(TComponent* c, TCodePageMode mode, bool withGrids) const;
    void ConvertByListLine(TComponent* c, const std::string& line, TCodePageMode mode) const;

    std::unique_ptr<TTranslator> translator_;
    TDesignType designType_ = dtClient;
    std::vector<std::string> propertyList_;
    std::string libraryFolder_;
};
