// TCodeConverter: the modes as the configuration derives them, value conversion with the array walk,
// font character sets, the form walk over published properties, and the converted message box.
#include "core/CodeConverter.h"

#include "platform/classes/Collection.h"
#include "platform/classes/StringList.h"
#include "platform/rtl/Rtl.h"
#include "platform/rtl/SysUtils.h"

// Converts Chinese text between Big5 and GB, in single values, in variant arrays and across the
// published properties of a form's components. Construction copies the code pages and modes into
// the object first, then creates a translator if the display mode asks for one; the later
// conversions depend on that translator. Values pass through ConvertVariant, which checks mode and
// translator before it hands text to ConvertText or arrays to WalkArray. The form walk reads each
// property by name, sends its text down the same path through TextBy and writes it back, then
// makes class-specific adjustments. The property list is state kept between calls, and ConvertForm
// consults it only when given a non-empty filter.
TCodeConverterSettings TCodeConverterSettings::FromCodePages(std::string sys, std::string ui, std::string db,
                                                             std::string libraryFolder) {
    TCodeConverterSettings s;
    s.SysCodePage = std::move(sys);
    s.UICodePage = std::move(ui);
    s.DBCodePage = std::move(db);
    s.LibraryFolder = std::move(libraryFolder);
    DeriveCodePageModes(s.UICodePage, s.DBCodePage, s.SysCodePage, s.DisplayMode, s.DataMode);
    return s;
}

// The settings must be loaded first, because CreateTranslator reads the display mode and the
// library folder they fill in.
TCodeConverter::TCodeConverter(TComponent* owner) : TComponent(owner) {
    LoadSettings();
    CreateTranslator();
}

// Takes the modes exactly as given and does not derive them from the code pages; FromCodePages
// does that beforehand.
TCodeConverter::TCodeConverter(TComponent* owner, const TCodeConverterSettings& settings) : TComponent(owner) {
    Apply(settings);
    CreateTranslator();
}

TCodeConverter::~TCodeConverter() = default;

void TCodeConverter::Apply(const TCodeConverterSettings& s) {
    SysCodePage = s.SysCodePage;
    UICodePage = s.UICodePage;
    DBCodePage = s.DBCodePage;
    DisplayMode = s.DisplayMode;
    DataMode = s.DataMode;
    libraryFolder_ = s.LibraryFolder;
}

void TCodeConverter::LoadSettings() {
    TCodeConverterSettings s;
    // The lambda is generic because the client and server snapshots are separate types that share
    // these field names. RootPath becomes the folder in which the translator looks for its
    // library.
    auto copy = [&s](const auto& ini) {
        s.SysCodePage = ini.SysCodePage;
        s.UICodePage = ini.UICodePage;
        s.DBCodePage = ini.DBCodePage;
        s.DisplayMode = ini.DisplayMode;
        s.DataMode = ini.DataMode;
        s.LibraryFolder = ini.RootPath;
    };
    if (designType_ == dtClient) copy(TVelmoraIniC());
    else copy(TVelmoraIniS());
    Apply(s);
}

void TCodeConverter::CreateTranslator() {
    // The display mode alone decides. With cpmNone there, no translator exists, and
    // ConvertByDataMode returns its values unconverted whatever DataMode says.
    if (DisplayMode != cpmNone) translator_ = std::make_unique<TTranslator>(libraryFolder_);
}

// Uses the translator without a check, so callers must come through ConvertVariant, which returns
// early when there is none. A mode other than the two directions gives the text back.
std::string TCodeConverter::ConvertText(TCodePageMode mode, const std::string& text) const {
    if (mode == cpmBig5ToGB) return translator_->BIG5ToGB(text);
    if (mode == cpmGBToBig5) return translator_->GBToBIG5(text);
    return text;
}

namespace {
bool Converts(TCodePageMode mode) { return mode == cpmBig5ToGB || mode == cpmGBToBig5; }

// Keeps an ANSI string variant an ANSI string after conversion. Any other base type comes back as
// the variant's ordinary text type, so the number 5 becomes the text "5".
OleVariant AsTextLike(const OleVariant& original, std::string text) {
    return original.BaseType() == varString ? OleVariant::AnsiText(std::move(text)) : OleVariant(std::move(text));
}
}  // namespace

// Converts the array in place, over its own index bounds rather than from zero. One dimension is
// handled here, recursing into elements that are arrays themselves; two dimensions send each cell
// back through ConvertVariant.
void TCodeConverter::WalkArray(TCodePageMode mode, OleVariant& value) const {
    const int dims = value.DimCount();
    if (dims == 1) {
        for (int i : VarArrayIndexes(value, 1)) {
            OleVariant element = value.GetElement({i});
            if (element.IsArray()) {
                WalkArray(mode, element);
            } else if (element.IsEmpty() || element.IsNull()) {
                continue;  // nothing to convert; read as text it would turn into ""
            } else {
                // Elements of a one-dimensional array become text under any mode that gets this
                // far, even one ConvertText passes through. Cells of a two-dimensional array keep
                // their type under such a mode, because ConvertVariant tests Converts first.
                element = AsTextLike(element, ConvertText(mode, element.AsString()));
            }
            // Reached for nested arrays as well: the walked element has to be stored back into its
            // slot.
            value.PutElement({i}, element);
        }
    } else if (dims == 2) {
        for (int i : VarArrayIndexes(value, 1))
            for (int j : VarArrayIndexes(value, 2))
                value.PutElement({i, j}, ConvertVariant(mode, value.GetElement({i, j})));
    }
    // Arrays of more dimensions stay as they are.
}

OleVariant TCodeConverter::ConvertVariant(TCodePageMode mode, const OleVariant& value) const {
    OleVariant result = value.Deref();
    // Empty and null values leave here untouched, since reading them as text would turn them into
    // "". This is also the check that lets WalkArray and ConvertText rely on a translator.
    if (mode == cpmNone || !translator_ || result.IsEmpty() || result.IsNull()) return result;
    if (result.IsArray()) {
        WalkArray(mode, result);
        return result;
    }
    // A single value keeps its type unless the mode really converts; only then is it read as text.
    if (!Converts(mode)) return result;
    return AsTextLike(result, ConvertText(mode, result.AsString()));
}

OleVariant TCodeConverter::Revert(TCodePageMode mode, const OleVariant& value) const {
    // Swaps the two directions; any other mode has no opposite, and the value is returned as it
    // came.
    TCodePageMode back = mode == cpmBig5ToGB ? cpmGBToBig5 : mode == cpmGBToBig5 ? cpmBig5ToGB : cpmNone;
    if (back == cpmNone) return value;
    try {
        return ConvertVariant(back, value);
    } catch (const std::exception&) {
        return value;  // reverting is best effort: the text as the user typed it is still usable
    }
}

// Ignores both modes: the caller chooses the direction, and only the presence of a translator
// matters.
std::string TCodeConverter::Big5ToGB(std::string_view text) const {
    if (text.empty() || !translator_) return std::string(text);
    return translator_->BIG5ToGB(text);
}

std::string TCodeConverter::GBToBig5(std::string_view text) const {
    if (text.empty() || !translator_) return std::string(text);
    return translator_->GBToBIG5(text);
}

void TCodeConverter::SetFontCharset(int mode, TFont* font) {
    if (!font) return;
    switch (mode) {
        case 0: case 1: case 4:
            font->SetName("SimSun");
            font->SetCharset(GB2312_CHARSET);
            break;
        case 2: case 3:
            font->SetName("SimSun");
            font->SetCharset(CHINESEBIG5_CHARSET);
            break;
        default: break;
    }
}

// An array element holding "Edit1", "Caption" and "Hint" becomes one line with
// PropertyListSeparator between the three, the form ListFields takes apart again. A list that is
// not a one-dimensional array leaves the property list empty.
void TCodeConverter::LoadPropertyList(const OleVariant& list) {
    propertyList_.clear();
    if (!list.IsArray() || list.DimCount() != 1) return;
    for (int i : VarArrayIndexes(list, 1)) {
        const OleVariant& element = list.GetElement({i});
        if (element.IsArray() && element.DimCount() == 1) {
            std::string line;
            for (int j : VarArrayIndexes(element, 1)) {
                // Compared with the low bound rather than 0, so that no separator precedes the
                // first field whatever index the array starts at.
                if (j > element.LowBound(1)) line += PropertyListSeparator;
                line += element.GetElement({j}).AsString();
            }
            propertyList_.push_back(std::move(line));
        } else {
            propertyList_.push_back(element.AsString());
        }
    }
}

// ---- the form walk -------------------------------------------------------------------------------

namespace {

bool IsA(const TObject* object, const char* className) {
    const TClassInfo* cls = ClassInfoOfObject(object);
    return cls && cls->InheritsFrom(className);
}

bool Writable(const TObject* object, const char* name) {
    const TPropInfo* p = GetPropInfo(object, name);
    return p && p->IsWritable();
}

TStrings* StringsProperty(const TObject* object, const char* name) {
    return dynamic_cast<TStrings*>(GetObjectProp(object, name));
}

int ItemIndexOf(const TObject* c) { return GetPropInfo(c, "ItemIndex") ? static_cast<int>(GetOrdProp(c, "ItemIndex")) : -1; }

void SetItemIndexOf(TObject* c, int index) {
    if (Writable(c, "ItemIndex")) SetOrdProp(c, "ItemIndex", index);
}

// The fields of a property-list line, split at PropertyListSeparator.
std::vector<std::string> ListFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t sep = line.find(PropertyListSeparator, start);
        fields.push_back(line.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
    return fields;
}

}  // namespace

// Compares the declared type's name, not its ancestry, so a property declared with a descendant
// type does not match. A null object or an unknown property gives false.
bool TCodeConverter::PropertyHasType(const TObject* object, const std::string& name, const std::string& typeName) {
    const TPropInfo* p = object ? GetPropInfo(object, name) : nullptr;
    if (!p) return false;
    if (SameText(typeName, "string")) return IsStringKind(p->Kind());
    return SameText(p->TypeName(), typeName);
}

// Wraps the text in a variant to share ConvertVariant's checks, so it is returned unchanged when
// there is no translator or the mode is cpmNone.
std::string TCodeConverter::TextBy(TCodePageMode mode, const std::string& text) const {
    return ConvertVariant(mode, OleVariant(text)).AsString();
}

void TCodeConverter::ConvertCaption(TComponent* c, TCodePageMode mode) const {
    if (!PropertyHasType(c, "Caption", "string") || !Writable(c, "Caption")) return;
    std::string caption = GetStrProp(c, "Caption");
    if (!caption.empty()) SetStrProp(c, "Caption", TextBy(mode, caption));
}

void TCodeConverter::ConvertHint(TComponent* c, TCodePageMode mode) const {
    for (const char* name : {"Hint", "ButtonHint"}) {
        if (!PropertyHasType(c, name, "string") || !Writable(c, name)) continue;
        std::string hint = GetStrProp(c, name);
        if (!hint.empty()) SetStrProp(c, name, TextBy(mode, hint));
    }
}

void TCodeConverter::ConvertFont(TComponent* c, TCodePageMode mode) const {
    if (PropertyHasType(c, "Font", "TFont")) SetFontCharset(mode, dynamic_cast<TFont*>(GetObjectProp(c, "Font")));
}

void TCodeConverter::ConvertTitleFont(TComponent* c, TCodePageMode mode) const {
    if (PropertyHasType(c, "TitleFont", "TFont"))
        SetFontCharset(mode, dynamic_cast<TFont*>(GetObjectProp(c, "TitleFont")));
}

// Works on the list object the property returns and changes its contents; the property itself is
// never assigned, so it need not be writable.
void TCodeConverter::ConvertStringsProperty(TComponent* c, const char* name, TCodePageMode mode) const {
    if (!PropertyHasType(c, name, "TStrings")) return;
    TStrings* lines = StringsProperty(c, name);
    if (!lines) return;
    // Refilling a combo box's list loses its selection: it is taken before and put back.
    const bool combo = IsA(c, "TComboBox");
    const int index = combo ? ItemIndexOf(c) : -1;
    std::string text = lines->Text();
    std::string converted = TextBy(mode, text);
    // An unchanged list is not refilled, which leaves the control's selection alone.
    if (converted == text) return;
    lines->SetText(converted);
    if (combo && lines->Count() > 0) SetItemIndexOf(c, index);
}

void TCodeConverter::ConvertItems(TComponent* c, TCodePageMode mode) const { ConvertStringsProperty(c, "Items", mode); }

void TCodeConverter::ConvertLines(TComponent* c, TCodePageMode mode) const { ConvertStringsProperty(c, "Lines", mode); }

// Moves standard combo and list boxes to an owner-drawn style. Styles not named here, such as
// csSimple, stay as they are, so a second run changes nothing more.
void TCodeConverter::SetOwnerDrawStyle(TComponent* c, TCodePageMode mode) const {
    if (mode == cpmNone || !Writable(c, "Style")) return;
    if (PropertyHasType(c, "Style", "TComboBoxStyle")) {
        std::string style = GetEnumProp(c, "Style");
        const char* drawn = SameText(style, "csDropDown")       ? "csOwnerDrawVariable"
                            : SameText(style, "csDropDownList") ? "csOwnerDrawFixed"
                                                                : nullptr;
        if (!drawn) return;
        const bool combo = IsA(c, "TComboBox");
        const int index = combo ? ItemIndexOf(c) : -1;
        SetEnumProp(c, "Style", drawn);
        // Changing the style can drop the selection. If item 3 was selected and the index is now
        // negative, 3 is set again provided the list still has more than three items.
        if (combo && ItemIndexOf(c) < 0) {
            TStrings* items = StringsProperty(c, "Items");
            if (items && items->Count() > 0 && index < items->Count()) SetItemIndexOf(c, index);
        }
    } else if (PropertyHasType(c, "Style", "TListBoxStyle")) {
        if (SameText(GetEnumProp(c, "Style"), "lbStandard")) SetEnumProp(c, "Style", "lbOwnerDrawFixed");
    }
}

void TCodeConverter::ConvertPanels(TComponent* c, TCodePageMode mode) const {
    if (!PropertyHasType(c, "Panels", "TStatusPanels")) return;
    auto* panels = dynamic_cast<TCollection*>(GetObjectProp(c, "Panels"));
    if (!panels) return;
    for (int i = 0; i < panels->Count(); ++i) {
        TCollectionItem* panel = panels->Items(i);
        if (Writable(panel, "Text")) SetStrProp(panel, "Text", TextBy(mode, GetStrProp(panel, "Text")));
    }
}

// Items are converted before the style changes, so the selection saved in SetOwnerDrawStyle refers
// to the converted list.
void TCodeConverter::ConvertComponent(TComponent* c, TCodePageMode mode) const {
    ConvertFont(c, mode);
    ConvertTitleFont(c, mode);
    ConvertCaption(c, mode);
    ConvertHint(c, mode);
    ConvertItems(c, mode);
    ConvertLines(c, mode);
    SetOwnerDrawStyle(c, mode);
    ConvertPanels(c, mode);
}

void TCodeConverter::ConvertClassSpecific(TComponent* c, TCodePageMode mode, bool withGrids) const {
    // Grids, list and tree views and the condition panel know their own texts.
    if (auto* self = dynamic_cast<ICodeConvertible*>(c)) self->ConvertTexts(*this, mode, withGrids);
    if (mode == cpmGBToBig5) {
        if (IsA(c, "TTabSet")) {
            if (TStrings* tabs = StringsProperty(c, "Tabs")) {
                // Read before the tabs are refilled, because replacing them can move the current
                // tab; it is written back afterwards.
                const int tab = GetPropInfo(c, "TabIndex") ? static_cast<int>(GetOrdProp(c, "TabIndex")) : -1;
                tabs->SetText(TextBy(mode, tabs->Text()));
                if (Writable(c, "TabIndex")) SetOrdProp(c, "TabIndex", tab);
            }
        }
        if (IsA(c, "TComboBox")) {
            // Runs after SetOwnerDrawStyle and overrides it: in this direction a TComboBox that
            // was csDropDown goes to csOwnerDrawVariable there and ends as csOwnerDrawFixed here.
            if (Writable(c, "Style") && !SameText(GetEnumProp(c, "Style"), "csSimple"))
                SetEnumProp(c, "Style", "csOwnerDrawFixed");
            // As the platform's list does, selecting item 0 of an empty list does nothing.
            TStrings* items = StringsProperty(c, "Items");
            // Applies only when nothing is selected, so a selection kept by the earlier steps
            // survives.
            if (ItemIndexOf(c) < 0 && items && items->Count() > 0) SetItemIndexOf(c, 0);
        }
        if (IsA(c, "TDBNavigator")) {
            if (TStrings* hints = StringsProperty(c, "Hints"))
                for (int i = 0; i < hints->Count(); ++i) hints->SetStrings(i, TextBy(mode, hints->Strings(i)));
        }
    }
    if (mode != cpmNone && (IsA(c, "TPopupMenu") || IsA(c, "TMainMenu")) && Writable(c, "OwnerDraw"))
        SetOrdProp(c, "OwnerDraw", 1);
}

void TCodeConverter::ConvertByListLine(TComponent* c, const std::string& line, TCodePageMode mode) const {
    // A component that cannot give up its parent's font is left alone as a whole, rather than failing
    // with the form half converted.
    if (!Writable(c, "ParentFont")) return;
    // The component stops following its parent's font even if the line turns out to name no
    // properties and nothing else is converted.
    SetOrdProp(c, "ParentFont", 0);
    std::vector<std::string> fields = ListFields(line);
    if (fields.size() < 2 || fields[1].empty()) return;
    const std::string upper = UpperCase(line);
    // The names are looked for anywhere in the line, so "TitleFont" keeps Font as well.
    auto kept = [&upper](const char* name) { return Pos(UpperCase(name), upper) > 0; };
    if (!kept("Caption")) ConvertCaption(c, mode);
    if (!kept("Hint")) ConvertHint(c, mode);
    if (!kept("Font")) ConvertFont(c, mode);
    if (!kept("TitleFont")) ConvertTitleFont(c, mode);
    if (!kept("Items")) ConvertItems(c, mode);
    if (!kept("Lines")) ConvertLines(c, mode);
    if (!kept("Style")) SetOwnerDrawStyle(c, mode);
    if (!kept("Panels")) ConvertPanels(c, mode);
}

// Converts GB to Big5 whatever DisplayMode says, but still needs a translator; without one TextBy
// returns the caption as it was.
void TCodeConverter::ConvertFormCaption(TComponent* form) const {
    if (SysCodePage != "950" || !PropertyHasType(form, "Caption", "string") || !Writable(form, "Caption")) return;
    SetStrProp(form, "Caption", TextBy(cpmGBToBig5, GetStrProp(form, "Caption")));
}

// Visits the components the form owns directly. The filter's content is never read, only whether
// it is empty.
void TCodeConverter::ConvertForm(TComponent* form, const std::string& filter, bool withGrids) const {
    if (!translator_ || !form) return;
    const TCodePageMode mode = DisplayMode;
    ConvertFormCaption(form);
    ConvertHint(form, mode);
    if (auto* host = dynamic_cast<IScreenFontsHost*>(form)) host->SetScreenFontCharset(mode);
    for (int i = 0; i < form->ComponentCount(); ++i) {
        TComponent* c = form->Components(i);
        if (!filter.empty()) {
            const std::string name = UpperCase(c->Name());
            // Names match without regard to case, and the first matching line wins. A listed
            // component gets only ConvertByListLine and skips the class-specific step; an unlisted
            // one is converted in full.
            const std::string* match = nullptr;
            for (const std::string& line : propertyList_)
                if (UpperCase(ListFields(line).front()) == name) {
                    match = &line;
                    break;
                }
            if (match) {
                ConvertByListLine(c, *match, mode);
                continue;
            }
        }
        ConvertComponent(c, mode);
        ConvertClassSpecific(c, mode, withGrids);
    }
}

// The list stays loaded afterwards, so a later ConvertForm with a non-empty filter uses it again.
// "DO" merely makes the filter non-empty.
void TCodeConverter::ConvertFormByList(TComponent* form, const OleVariant& list, bool withGrids) {
    if (!translator_) return;
    ClearPropertyList();
    LoadPropertyList(list);
    ConvertForm(form, "DO", withGrids);
}

TModalResult TCodeConverter::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) const {
    if (text.empty()) return mrNone;
    TMessageRequest request;
    request.Text = text;
    // The platform's box measures GB text short; the blanks keep the last characters from being cut.
    if (UICodePage == "936" || SysCodePage == "936") request.Text += "      ";
    request.Type = type;
    request.Buttons = buttons;
    request.DefaultButton = DefaultButtonOf(buttons);
    // Without an owner the box has no caption. A minimised form is restored before the box is
    // shown.
    if (TComponent* form = Owner()) {
        if (Writable(form, "WindowState") && SameText(GetEnumProp(form, "WindowState"), "wsMinimized"))
            SetEnumProp(form, "WindowState", "wsNormal");
        if (PropertyHasType(form, "Caption", "string")) request.Caption = GetStrProp(form, "Caption");
    }
    // A scratch font that lets SetFontCharset pick the name and character set for the request; a
    // mode it does not handle leaves the font's defaults.
    TFont font;
    SetFontCharset(DisplayMode, &font);
    request.FontName = font.Name();
    request.FontCharset = font.Charset();
    return MessageService().Show(request);
}

QW_REGISTER_CLASS(TCodeConverter, TComponent) {
    c.Property("DesignType", &TCodeConverter::DesignType, &TCodeConverter::SetDesignType);
}
