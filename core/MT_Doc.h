// The layout document of one company and program: which controls move between the header, the footer
// and the header pages, which hide, which labels and properties change, which fields are required, and
// the combo lists, defaults and order of a grid's fields. Read-only once loaded. Leans on LibXml
// (pugixml), the code converter for the display mode, and the by-name routines of LibVCLs, so that
// controls, fields and grids are reached through their published properties, never their widgets.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/LibXml.h"
#include "platform/classes/Classes.h"
#include "platform/classes/ComponentRef.h"
#include "platform/rtl/Exceptions.h"

class TCodeConverter;

QW_DECLARE_EXCEPTION(EMT_DocError, Exception)

// What GetComponentValue and GetFieldValue answer for a setting that is absent, so that callers tell
// it from a setting that is present and empty: two NUL characters.
inline const std::string MT_MissingValue(2, '\0');
inline bool IsMissingValue(const std::string& value) { return value == MT_MissingValue; }

class TMT_Doc {
public:
    // The empty document: declaration (GB2312), the comment and MT_User with an empty Components.
    static const char* const EmptyDocument;

    TMT_Doc();
    // Raises EMT_DocError when the text is not a well-formed XML document.
    static std::unique_ptr<TMT_Doc> CreateFromText(std::string_view xml);
    TMT_Doc(const TMT_Doc&) = delete;
    TMT_Doc& operator=(const TMT_Doc&) = delete;

    // Replaces the document; a malformed text leaves it without a root (every lookup then answers
    // the missing value and every apply does nothing).
    void LoadText(std::string_view xml);
    // Keeps the root and its Components child, creating Components when it is missing.
    void BindRoot();

    // The first child element with that tag; with create set a missing one is appended.
    pugi::xml_node FindChild(pugi::xml_node element, std::string_view tag, bool create);
    // The first child element with that tag whose ID attribute equals id (compared while walking).
    pugi::xml_node FindChildByID(pugi::xml_node element, std::string_view tag, std::string_view id, bool create);

    // Components / Component[ID] / property, and section / Field[ID] / property: the element's text,
    // MT_MissingValue when any step is absent.
    void GetComponentValue(const std::string& componentID, const std::string& property, std::string& value) const;
    void GetFieldValue(const std::string& section, const std::string& fieldID, const std::string& property,
                       std::string& value) const;
    // The same with an absent setting as no value.
    std::optional<std::string> ComponentValue(std::string_view componentID, std::string_view property) const;
    std::optional<std::string> FieldValue(std::string_view section, std::string_view fieldID,
                                          std::string_view property) const;

    // Appends to list (separated by ",") the field name of the ID of every element the path selects
    // from the root: the ID without its editor prefix (the lower-case letters in front of the field
    // name, "edMG001" -> "MG001", "edUDF100" -> "UDF100"). The path is the caller's own constant text;
    // a path that is not valid XPath raises EMT_DocError.
    void ListIDs(const std::string& xpath, std::string& list) const;

    void ApplyToForm(TComponent* form);
    // The grid is any component that publishes DataSource; the section is the root's child of that name.
    void ApplyToGrid(TComponent* grid, const std::string& section);
    void ApplyComboDefaults(TComponent* form);
    void ApplyGridComboDefaults(TComponent* grid);
    // By the property's kind, then by the name ("Parent", "DCVisible", "DisplayLabel", "Items"); raises
    // EConvertError for a non-numeric value of an integer property.
    void SetComponentProperty(TComponent* component, const std::string& name, const std::string& value);

    // The owning form's converter (not owned), set by the creator after construction; without one,
    // texts are taken as they stand. Watched, so a converter freed first leaves the document without one.
    TCodeConverter* CodeConverter() const;
    void SetCodeConverter(TCodeConverter* converter);

    TXmlDocument& Document() { return *document_; }
    pugi::xml_node Root() const { return root_; }
    pugi::xml_node ComponentsNode() const { return components_; }

private:
    std::string ByDisplayMode(const std::string& text) const;
    TComponent* ComponentByID(TComponent* form, const std::string& id) const;

    std::unique_ptr<TXmlDocument> document_;
    pugi::xml_node root_;
    pugi::xml_node components_;
    TComponentRef<TCodeConverter> codeConverter_;
};
