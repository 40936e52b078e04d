// The layout document; see MT_Doc.h. Leans on LibXml, the code converter and LibVCLs' routines by name.
#include "core/MT_Doc.h"

#include <algorithm>
#include <vector>

#include "core/BuildVariant.h"
#include "core/CodeConverter.h"
#include "core/LangCommon.h"
#include "core/LibStrs.h"
#include "core/LibVCLs.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Tests the class by name through InheritsFrom, so descendants of either combo class count too and
// the widget headers are not needed here.
bool IsInfoPowerCombo(const TComponent* c) {
    return c && (c->InheritsFrom("TwwDBCustomComboBox") || c->InheritsFrom("TwwDBComboBox"));
}

// The layout's way of writing a Boolean: anything found inside "N||FALSE||0" is false, so also
// fragments such as "F"; an empty value is true.
bool LayoutFlag(const std::string& value) { return Pos(UpperCase(value), "N||FALSE||0") == 0; }

// Null when the component has no DataSource property, when that property holds nothing or another
// kind of object, and when the source has no data set. Callers need only this one test.
TDataSet* DataSetOf(const TComponent* component) {
    auto* source = dynamic_cast<TDataSource*>(GetObjectProperty(component, "DataSource"));
    return source ? source->DataSet() : nullptr;
}

// Text and comments between the elements are passed over. A return inside f ends only the current
// element, so callers use it to go on to the next one.
template <class F>
void ForEachElement(pugi::xml_node parent, F f) {
    for (pugi::xml_node child : parent.children())
        if (child.type() == pugi::node_element) f(child);
}

// The editor's field name: the ID without the lower-case prefix in front of it.
std::string FieldNameOfID(const std::string& id) {
    // "edtName" gives "Name" and "cboUDF01" gives "UDF01". An ID made up of lower-case letters
    // alone, such as "remark", is returned whole rather than as an empty name.
    size_t prefix = 0;
    while (prefix < id.size() && id[prefix] >= 'a' && id[prefix] <= 'z') ++prefix;
    return prefix < id.size() ? id.substr(prefix) : id;
}

}  // namespace

// Parsed from memory, where the declared GB2312 is not applied. The declaration still matters,
// since it decides the encoding if the document is saved to a file.
const char* const TMT_Doc::EmptyDocument =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n"
    "<!--NorvikERP用户设置-->\r\n"
    "<MT_User CompanyID=\"\" ProgID=\"\"><Components/></MT_User>\r\n";

// The document object must exist before LoadText, which dereferences document_ without a test.
TMT_Doc::TMT_Doc() {
    CreateXmlDocument(document_);
    LoadText(EmptyDocument);
}

std::unique_ptr<TMT_Doc> TMT_Doc::CreateFromText(std::string_view xml) {
    auto doc = std::make_unique<TMT_Doc>();
    doc->LoadText(xml);
    // LoadText itself reports nothing, so a malformed text shows only as a missing root. Raising
    // here means a caller never receives a layout without one.
    if (!doc->root_) throw EMT_DocError("Invalid layout document: " + doc->document_->ParseError());
    return doc;
}

void TMT_Doc::LoadText(std::string_view xml) {
    document_->LoadXml(xml);
    // Runs after a failed parse too. root_ and components_ point into the tree that LoadXml has
    // just replaced and would otherwise dangle.
    BindRoot();
}

void TMT_Doc::BindRoot() {
    root_ = document_->DocumentElement();
    // A layout without a Components element gets an empty one at once, so merely loading a text
    // can add that element to what is written out later.
    components_ = root_ ? FindChild(root_, "Components", true) : pugi::xml_node();
}

// Looks at direct children only and returns the first with that tag. A null element gives a null
// node, even with create set.
pugi::xml_node TMT_Doc::FindChild(pugi::xml_node element, std::string_view tag, bool create) {
    if (!element) return {};
    std::string t(tag);
    pugi::xml_node found = element.child(t.c_str());
    if (!found && create) found = element.append_child(t.c_str());
    return found;
}

pugi::xml_node TMT_Doc::FindChildByID(pugi::xml_node element, std::string_view tag, std::string_view id, bool create) {
    return FindChildByAttribute(element, tag, "ID", id, create);
}

// A setting that is absent gives nullopt, while one that is present but empty gives "". Callers
// rely on the difference, since an empty text can be a real setting.
std::optional<std::string> TMT_Doc::ComponentValue(std::string_view componentID, std::string_view property) const {
    pugi::xml_node component = FindChildByAttribute(components_, "Component", "ID", componentID);
    pugi::xml_node setting = component ? component.child(std::string(property).c_str()) : pugi::xml_node();
    if (!setting) return std::nullopt;
    return XmlNodeText(setting);
}

std::optional<std::string> TMT_Doc::FieldValue(std::string_view section, std::string_view fieldID,
                                               std::string_view property) const {
    // The path is root, section, Field with the ID, then the property. Each step passes a null
    // node on to the next, so a gap at any level ends as nullopt.
    pugi::xml_node sec = root_ ? root_.child(std::string(section).c_str()) : pugi::xml_node();
    pugi::xml_node field = FindChildByAttribute(sec, "Field", "ID", fieldID);
    pugi::xml_node setting = field ? field.child(std::string(property).c_str()) : pugi::xml_node();
    if (!setting) return std::nullopt;
    return XmlNodeText(setting);
}

void TMT_Doc::GetComponentValue(const std::string& componentID, const std::string& property, std::string& value) const {
    // MT_MissingValue marks an absent setting, because a plain string cannot otherwise tell it
    // from an empty one.
    value = ComponentValue(componentID, property).value_or(MT_MissingValue);
}

void TMT_Doc::GetFieldValue(const std::string& section, const std::string& fieldID, const std::string& property,
                            std::string& value) const {
    value = FieldValue(section, fieldID, property).value_or(MT_MissingValue);
}

// Appends to what list already holds and puts a comma in between, so several paths can be gathered
// by repeated calls. With "Name" in the list, a match on "cboUDF01" gives "Name,UDF01". The caller
// clears the list when it wants a fresh one.
void TMT_Doc::ListIDs(const std::string& xpath, std::string& list) const {
    if (!root_) return;
    pugi::xpath_node_set nodes;
    try {
        nodes = root_.select_nodes(xpath.c_str());
    } catch (const pugi::xpath_exception& e) {
        throw EMT_DocError("Invalid layout path " + xpath + ": " + e.what());
    }
    for (const pugi::xpath_node& n : nodes) {
        // The path must select elements: for a selected attribute node() is null, so it is skipped
        // like an element with no ID or an empty one.
        pugi::xml_attribute id = n.node().attribute("ID");
        if (!id || !*id.value()) continue;
        if (!list.empty()) list += ",";
        list += FieldNameOfID(id.value());
    }
}

TCodeConverter* TMT_Doc::CodeConverter() const { return codeConverter_.Get(); }
void TMT_Doc::SetCodeConverter(TCodeConverter* converter) { codeConverter_.Reset(converter); }

std::string TMT_Doc::ByDisplayMode(const std::string& text) const {
    // Without a converter the text passes through unchanged.
    return codeConverter_ ? codeConverter_->ConvertByDisplayMode(OleVariant(text)).AsString() : text;
}

TComponent* TMT_Doc::ComponentByID(TComponent* form, const std::string& id) const {
    if (!form || id.empty()) return nullptr;
    // The form is tested first because FindComponent searches the components the form owns, not
    // the form itself.
    if (id == form->Name()) return form;
    return form->FindComponent(id);
}

// Works in two stages that can both apply to one setting. The value is first written to a
// published property of that name, by its kind; then a few names get a meaning of their own,
// whether or not such a property exists.
void TMT_Doc::SetComponentProperty(TComponent* component, const std::string& name, const std::string& value) {
    if (!component) return;
    // An absent property reads as tkUnknown and matches no branch. Enumerations are treated as
    // Booleans: "N" or "0" writes 0 and "Y" writes 1, so only the first two values of a longer
    // enumeration can be reached. Integer properties need a text that StrToInt accepts.
    TTypeKind kind = PropKindByName(component, name);
    if (kind == tkInteger)
        SetOrdPropByName(component, name, StrToInt(value));
    else if (IsStringKind(kind))
        SetStrPropByName(component, name, value);
    else if (kind == tkEnumeration)
        SetOrdPropByName(component, name, LayoutFlag(value) ? 1 : 0);
    else if (kind == tkClass && component->InheritsFrom("TSelectPanel")) {
        // The condition panel's words and hints are line lists, one line of the setting each.
        if (auto* lines = dynamic_cast<TStrings*>(GetObjectProperty(component, name))) lines->SetText(value);
    }

    if (name == "Parent") {
        // The target panel or page is looked up among the components of the same owner, so a
        // component without an owner cannot be moved.
        TComponent* owner = component->Owner();
        if (!owner) return;
        TComponent* target = nullptr;
        // ApplyToForm has already converted value by display mode, so the literal must go through
        // the same conversion before the two can be equal. The English word is compared as it
        // stands.
        if (value == ByDisplayMode("单头") || value == "Header") {
            target = owner->FindComponent("pnlHead");
        } else if (value == ByDisplayMode("单尾") || value == "Tail") {
            target = owner->FindComponent("pnlFoot");
        } else if (TComponent* pages = owner->FindComponent("pgHead")) {
            // A sheet matches by component name or by caption. The loop does not stop at a match,
            // so the last matching sheet in page order is taken.
            for (TComponent* sheet : GetPageControlSheets(pages)) {
                std::string caption;
                GetStrPropByName(sheet, "Caption", caption);
                if (sheet->Name() == value || caption == value) target = sheet;
            }
        }
        // A panel or page that the form lacks leaves the control where it stands.
        if (target) component->SetParentComponent(target);
    } else if (name == "DCVisible") {
        // A tab sheet is shown or hidden through TabVisible, which governs its tab, while other
        // components use Visible.
        SetOrdPropByName(component, component->InheritsFrom("TTabSheet") ? "TabVisible" : "Visible",
                         LayoutFlag(value) ? 1 : 0);
    } else if (name == "DisplayLabel") {
        SetStrPropByName(component, "Caption", value);
    } else if (name == "Items") {
        // The older build has no user-defined combo boxes, so an Items entry fills nothing.
        if (!BuildFeatures().LayoutUdfComboItems) return;
        // Items is a class property, which the first stage fills only for a TSelectPanel, so combo
        // boxes are served here. Both the class and an upper-case "UDF" in the name are required.
        if (!IsInfoPowerCombo(component) || component->Name().find("UDF") == std::string::npos) return;
        if (auto* items = dynamic_cast<TStrings*>(GetObjectProperty(component, "Items")))
            items->SetText(StrReplaceAll(value, "\r\n", "\t", false));
    }
}

void TMT_Doc::ApplyToForm(TComponent* form) {
    if (!form) return;
    // IDs that the form does not have are skipped, so a layout may name more components than are
    // present. Settings are applied in document order, and when two touch the same property the
    // later one stands.
    ForEachElement(components_, [&](pugi::xml_node element) {
        TComponent* component = ComponentByID(form, element.attribute("ID").value());
        if (!component) return;
        ForEachElement(element, [&](pugi::xml_node setting) {
            SetComponentProperty(component, setting.name(), ByDisplayMode(XmlNodeText(setting)));
        });
    });
}

// Two passes: the settings of each field first, then the Index values again in sorted order. The
// second pass decides the final column order, because moving one field can shift others that were
// already placed.
void TMT_Doc::ApplyToGrid(TComponent* grid, const std::string& section) {
    pugi::xml_node sec = root_ ? root_.child(section.c_str()) : pugi::xml_node();
    TDataSet* dataSet = DataSetOf(grid);
    if (!sec || !dataSet) return;
    // Index settings move fields while the walk goes on, so the walk runs over the order it started with.
    std::vector<TField*> fields;
    for (int i = 0; i < dataSet->FieldCount(); ++i) fields.push_back(dataSet->Fields()[i]);
    struct Placement {
        TField* field;
        std::string index;
    };
    std::vector<Placement> placements;
    for (TField* field : fields) {
        // The ID is compared with the whole field name, case included and without removing a
        // prefix. Fields with no matching element keep their settings.
        pugi::xml_node element = FindChildByID(sec, "Field", field->FieldName(), false);
        if (!element) continue;
        if (field->DataType() != TFieldType::ftMemo || !BuildFeatures().LayoutSkipsMemoFields)
            ForEachElement(element, [&](pugi::xml_node setting) {
                SetComponentProperty(field, setting.name(), ByDisplayMode(XmlNodeText(setting)));
            });
        // Stands outside the memo test, so a memo field whose other settings are skipped is still
        // put in its place.
        if (pugi::xml_node index = element.child("Index"))
            placements.push_back({field, ByDisplayMode(XmlNodeText(index))});
    }
    // Compared as texts, so "10" comes before "2".
    std::stable_sort(placements.begin(), placements.end(),
                     [](const Placement& a, const Placement& b) { return CompareText(a.index, b.index) < 0; });
    // With indexes "2", "10" and "1" the writes run "1", "10", "2". Fields with equal index texts
    // keep the order they had in the data set, as the sort is stable.
    for (const Placement& p : placements) SetComponentProperty(p.field, "Index", p.index);
}

void TMT_Doc::ApplyComboDefaults(TComponent* form) {
    if (!form) return;
    ForEachElement(components_, [&](pugi::xml_node element) {
        TComponent* combo = ComponentByID(form, element.attribute("ID").value());
        // Only combo boxes the user can see are given a default: a hidden one, or one whose Left
        // is zero or negative, is passed over together with its settings.
        if (!IsInfoPowerCombo(combo) || !GetOrdPropByName(combo, "Visible") || GetOrdPropByName(combo, "Left") <= 0)
            return;
        TDataSet* dataSet = DataSetOf(combo);
        if (!dataSet) return;
        std::string fieldName;
        GetStrPropByName(combo, "DataField", fieldName);
        // The setting name is matched ignoring case, and the text is written without display-mode
        // conversion. An empty text is skipped, so it cannot clear the field. If the data set
        // lacks the field, SetFieldText returns false and nothing happens.
        ForEachElement(element, [&](pugi::xml_node setting) {
            std::string text = XmlNodeText(setting);
            if (UpperCase(setting.name()) == "DEFAULTTEXT" && !text.empty())
                SetFieldText(dataSet->FindField(fieldName), text, true);
        });
    });
}

void TMT_Doc::ApplyGridComboDefaults(TComponent* grid) {
    if (!grid || !root_) return;
    // The section is the child of the root that bears the grid's own name, so a grid without such
    // a section, or without a data set, is left alone.
    pugi::xml_node sec = root_.child(grid->Name().c_str());
    TDataSet* dataSet = DataSetOf(grid);
    if (!sec || !dataSet) return;
    for (pugi::xml_node element : sec.children("Field")) {
        std::string id = element.attribute("ID").value();
        // In a grid section the ID is itself the field name and is passed to FindField unchanged;
        // just those containing "UDF" can receive a default.
        if (id.find("UDF") == std::string::npos) continue;
        pugi::xml_node controlType = element.child("ControlType");
        pugi::xml_node defaultText = element.child("DefaultText");
        // The type must be exactly "Combo", case included, and the DefaultText element must be
        // present.
        if (!controlType || XmlNodeText(controlType) != "Combo" || !defaultText) continue;
        std::string text = XmlNodeText(defaultText);
        // Trimming serves the test alone: " A" is written with its space, while a text of nothing
        // but blanks leaves the field as it is.
        if (Trim(text).empty()) continue;
        TField* field = dataSet->FindField(id);
        if (field && field->Visible()) SetFieldText(field, text, true);
    }
}
