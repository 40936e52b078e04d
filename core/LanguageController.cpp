// Language folders, message lookups and attribute paths of the language packages.
#include "core/LanguageController.h"

#include <charconv>

#include "core/LibXml.h"
#include "core/VelmoraINI.h"
#include "platform/classes/Collection.h"
#include "platform/classes/StringList.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/SysUtils.h"

std::string LanguageCodeOf(const std::string& codePage) {
    static const char* const kCodes[][2] = {{"936", "CHS"}, {"950", "CHT"}, {"437", "ENG"}};
    for (const auto& c : kCodes)
        if (codePage == c[0]) return c[1];
    return "";
}

std::string LangFolderFor(const std::string& rootPath, const std::string& uiCodePage) {
    std::string code = LanguageCodeOf(uiCodePage);
    if (code.empty() || rootPath.empty()) return "";
    std::string folder = IncludeTrailingPathDelimiter(NormalizePath(rootPath)) + "MultiLanguage/" + code + "/";
    return DirectoryExists(folder) ? folder : "";
}

std::string GetLangFolder(bool isServer) {
    if (isServer) {
        TVelmoraIniS ini;
        return LangFolderFor(ini.RootPath, ini.UICodePage);
    }
    TVelmoraIniC ini;
    return LangFolderFor(ini.RootPath, ini.UICodePage);
}

void ReadLngMessage(const std::string& fileName, const std::string& key, const std::string& defaultText,
                    std::string& text) {
    text = defaultText;
    try {
        if (fileName.empty() || key.empty() || !FileExists(fileName)) return;
        TXmlDocument doc;
        if (!doc.Load(fileName)) return;
        // The key is compared with each tag while walking, never pasted into an XPath text.
        pugi::xml_node node = FindFirstElement(doc.DocumentElement(), key);
        if (!node) return;
        pugi::xml_attribute msg = node.attribute("Msg");
        if (!msg) return;
        text = msg.value();
    } catch (...) {
        // Never raises: a package that cannot be read gives the default.
        text = defaultText;
    }
}

void GetLangMessage(bool isServer, const std::string& packageName, const std::string& key,
                    const std::string& defaultText, std::string& text) {
    std::string folder;
    try {
        folder = GetLangFolder(isServer);
    } catch (...) {
        folder.clear();  // an unreadable configuration means no packages
    }
    if (folder.empty() || packageName.empty()) {
        text = defaultText;
        return;
    }
    ReadLngMessage(folder + SanitizeFileNameComponent(packageName) + ".Lng", key, defaultText, text);
}

// ---- attribute paths ----------------------------------------------------------------------------

namespace {

// "Items_12" -> ("Items", 12); false when there is no "_" or the index is no decimal number.
bool SplitIndexed(std::string_view segment, std::string& name, int& index, bool& hasUnderscore) {
    size_t u = segment.rfind('_');
    hasUnderscore = u != std::string_view::npos;
    if (!hasUnderscore) return false;
    name = std::string(segment.substr(0, u));
    std::string_view digits = segment.substr(u + 1);
    if (digits.empty()) return false;
    int n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size() || n < 0) return false;
    index = n;
    return true;
}

TObject* ObjectProperty(TObject* target, const std::string& name) {
    const TPropInfo* p = GetPropInfo(target, name);
    if (!p || !p->getObject) return nullptr;
    return p->getObject(target);
}

void SetByName(TObject* target, const std::string& name, const std::string& value) {
    const TPropInfo* p = GetPropInfo(target, name);
    if (!p || !p->IsWritable()) return;
    int64_t ident = 0;
    // Colours and cursors are written by their identifiers ("clRed") as well as by number.
    if (!p->TypeName().empty() && HasIdentMap(p->TypeName()) && IdentToInt(p->TypeName(), Trim(value), ident)) {
        SetOrdProp(target, name, ident);
        return;
    }
    SetPropValue(target, p, OleVariant(value));
}

}  // namespace

TLangPath ParseLangPath(std::string_view attributeName) {
    TLangPath path;
    std::vector<std::string> segments;
    size_t start = 0;
    for (;;) {
        size_t dot = attributeName.find('.', start);
        segments.push_back(Trim(attributeName.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        TLangPathStep step;
        std::string name;
        int index = -1;
        bool underscore = false;
        bool indexed = SplitIndexed(segments[i], name, index, underscore);
        if (!underscore) {
            step.kind = TLangPathStep::Property;
            step.name = segments[i];
        } else if (indexed && (SameText(name, "Items") || SameText(name, "Columns"))) {
            step.kind = TLangPathStep::Indexed;
            step.name = name;
            step.index = index;
        } else {
            step.kind = TLangPathStep::Stop;
            step.name = segments[i];
        }
        path.steps.push_back(step);
    }
    path.property = segments.back();
    if (segments.size() == 1) {
        std::string name;
        int index = -1;
        bool underscore = false;
        if (SplitIndexed(segments.back(), name, index, underscore)) {
            path.lineProperty = name;
            path.lineIndex = index;
        }
    }
    return path;
}

void ApplyLangAttribute(TComponent* component, const std::string& name, const std::string& value) {
    if (!component) return;
    try {
        TLangPath path = ParseLangPath(name);
        TObject* target = component;
        for (const TLangPathStep& step : path.steps) {
            if (step.kind == TLangPathStep::Stop) break;
            TObject* next = ObjectProperty(target, step.name);
            if (step.kind == TLangPathStep::Indexed) {
                // An index beyond the count leaves the walk where it is.
                auto* collection = dynamic_cast<TCollection*>(next);
                if (collection && step.index < collection->Count()) target = collection->Items(step.index);
                continue;
            }
            if (!next) break;
            target = next;
        }
        if (target == component && path.lineIndex >= 0) {
            auto* lines = dynamic_cast<TStrings*>(ObjectProperty(component, path.lineProperty));
            if (lines) {
                // A combo box keeps its selection while its items are translated.
                const TClassInfo* cls = ClassInfoOfObject(component);
                bool keepIndex = cls && (cls->InheritsFrom("TCustomComboBox") || cls->InheritsFrom("TComboBox")) &&
                                 GetPropInfo(component, "ItemIndex");
                int64_t itemIndex = keepIndex ? GetOrdProp(component, "ItemIndex") : -1;
                while (lines->Count() <= path.lineIndex) lines->Add("");
                lines->SetStrings(path.lineIndex, value);
                if (keepIndex) SetOrdProp(component, "ItemIndex", itemIndex);
                return;
            }
        }
        SetByName(target, path.property, value);
    } catch (const std::exception&) {
        // The property could not take the text: packages are applied on a best-effort basis.
    }
}
