// Stand-ins for the controls that the by-name routines and the layout document meet, registered under
// the controls layer's class names with the properties it publishes (Visible, Enabled, TabOrder, Left,
// Color, Font, Caption, DataField, DataSource, a tab sheet's PageControl, PageIndex and TabVisible), so
// that core is tested without widgets. Include in one test source per binary.
#pragma once
#include <memory>
#include <string>

#include "platform/classes/Graphics.h"
#include "platform/classes/StringList.h"
#include "platform/classes/TypInfo.h"
#include "platform/db/DB.h"

// Declares bare control classes whose state is plain public fields, then registers each one with
// its parent class and its published properties, so that code which looks up a class or property
// by name finds them. The constructor's argument is the owner, while the place on screen is a
// separate parent pointer that nothing here keeps in step with ownership. AddSheet and AddControl
// build on this: they create a control under a form, name it and set the parent directly. A new
// control needs its class, its ClassName and its registration to agree.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
QW_ENUM_TYPE(TAlign, alNone, alTop, alBottom, alLeft, alRight, alClient)

class TControl : public TComponent {
public:
    using TComponent::TComponent;
    std::string ClassName() const override { return "TControl"; }
    // Only the child's pointer changes. The parent keeps no list, so children are found by going
    // over the owner's components.
    void SetParentComponent(TComponent* value) override { parent = value; }
    TComponent* GetParentComponent() const override { return parent; }
    // True even while parent is null, so callers still have to test what GetParentComponent
    // returns.
    bool HasParent() const override { return true; }
    TFont* Font() const { return font.get(); }

    TComponent* parent = nullptr;
    bool Visible = true, Enabled = true;
    int Left = 8, Cursor = 0;
    // The colour tests depend on this start value: a clWindow control takes a rule's background,
    // while one set to clYellow keeps its own.
    TColor Color = clWindow;
    TAlign Align = alNone;
    // Declared here for all controls but not registered for TControl. The label, panel, tab sheet
    // and form register it themselves, so TDBEdit publishes no Caption.
    std::string Caption, Hint;
    std::unique_ptr<TFont> font = std::make_unique<TFont>();
};

class TWinControl : public TControl {
public:
    using TControl::TControl;
    std::string ClassName() const override { return "TWinControl"; }
    int TabOrder = 0;
};

class TLabel : public TControl {
public:
    using TControl::TControl;
    std::string ClassName() const override { return "TLabel"; }
};

class TPanel : public TWinControl {
public:
    using TWinControl::TWinControl;
    std::string ClassName() const override { return "TPanel"; }
};

class TPageControl : public TWinControl {
public:
    using TWinControl::TWinControl;
    std::string ClassName() const override { return "TPageControl"; }
};

class TTabSheet : public TWinControl {
public:
    using TWinControl::TWinControl;
    std::string ClassName() const override { return "TTabSheet"; }
    // Kept apart from parent, since it is the property that gets published. AddSheet sets both to
    // the same page control.
    TPageControl* PageControl = nullptr;
    int PageIndex = 0;
    bool TabVisible = true;
};

// A data-aware edit.
class TDBEdit : public TWinControl {
public:
    using TWinControl::TWinControl;
    std::string ClassName() const override { return "TDBEdit"; }
    std::string DataField;
    TDataSource* DataSource = nullptr;
};

class TwwDBCustomComboBox : public TDBEdit {
public:
    using TDBEdit::TDBEdit;
    std::string ClassName() const override { return "TwwDBCustomComboBox"; }
    TStrings* Items() const { return items.get(); }
    std::unique_ptr<TStringList> items = std::make_unique<TStringList>();
};

class TwwDBComboBox : public TwwDBCustomComboBox {
public:
    using TwwDBCustomComboBox::TwwDBCustomComboBox;
    std::string ClassName() const override { return "TwwDBComboBox"; }
};

class TFDbCheckBox : public TDBEdit {
public:
    using TDBEdit::TDBEdit;
    std::string ClassName() const override { return "TFDbCheckBox"; }
};

// A grid that publishes its data source.
class TwwDBGrid : public TWinControl {
public:
    using TWinControl::TWinControl;
    std::string ClassName() const override { return "TwwDBGrid"; }
    TDataSource* DataSource = nullptr;
};

class TfrmLayoutTest : public TWinControl {
public:
    using TWinControl::TWinControl;
    std::string ClassName() const override { return "TfrmLayoutTest"; }
};

QW_REGISTER_CLASS(TControl, TComponent) {
    c.Property("Visible", &TControl::Visible);
    c.Property("Enabled", &TControl::Enabled);
    c.Property("Left", &TControl::Left);
    c.Property("Color", &TControl::Color, "TColor");
    // The member is a plain int, so the published type name has to be given.
    c.Property("Cursor", &TControl::Cursor, "TCursor");
    c.Property("Align", &TControl::Align);
    c.Property("Hint", &TControl::Hint);
    // There is no setter: the font is changed through the returned pointer, which the control
    // owns.
    c.Property("Font", [](const TControl& x) { return x.Font(); }, nullptr);
}
QW_REGISTER_CLASS(TWinControl, TControl) { c.Property("TabOrder", &TWinControl::TabOrder); }
QW_REGISTER_CLASS(TLabel, TControl) { c.Property("Caption", &TControl::Caption, "TCaption"); }
QW_REGISTER_CLASS(TPanel, TWinControl) { c.Property("Caption", &TControl::Caption, "TCaption"); }
QW_REGISTER_CLASS(TPageControl, TWinControl) {}
QW_REGISTER_CLASS(TTabSheet, TWinControl) {
    c.Property("Caption", &TControl::Caption, "TCaption");
    c.Property("PageControl", &TTabSheet::PageControl);
    c.Property("PageIndex", &TTabSheet::PageIndex);
    c.Property("TabVisible", &TTabSheet::TabVisible);
}
QW_REGISTER_CLASS(TDBEdit, TWinControl) {
    c.Property("DataField", &TDBEdit::DataField);
    c.Property("DataSource", &TDBEdit::DataSource);
}
QW_REGISTER_CLASS(TwwDBCustomComboBox, TDBEdit) {
    c.Property("Items", [](const TwwDBCustomComboBox& x) { return x.Items(); }, nullptr);
}
QW_REGISTER_CLASS(TwwDBComboBox, TwwDBCustomComboBox) {}
QW_REGISTER_CLASS(TFDbCheckBox, TDBEdit) {}
// The grid does not derive from TDBEdit, so it registers a DataSource of its own.
QW_REGISTER_CLASS(TwwDBGrid, TWinControl) { c.Property("DataSource", &TwwDBGrid::DataSource); }
QW_REGISTER_CLASS(TfrmLayoutTest, TWinControl) { c.Property("Caption", &TControl::Caption, "TCaption"); }

// A tab sheet of pages standing on it, named and captioned.
inline TTabSheet* AddSheet(TComponent* form, TPageControl* pages, const std::string& name, const std::string& caption) {
    auto* sheet = new TTabSheet(form);
    sheet->SetName(name);
    sheet->Caption = caption;
    sheet->PageControl = pages;
    sheet->parent = pages;
    // Counts the other sheets already on the same page control: with two there, the new one gets
    // index 2. The sheet's own PageControl is set by now, so it has to be left out of the count.
    // Sheets of another page control do not count.
    int index = 0;
    for (int i = 0; i < form->ComponentCount(); ++i)
        if (auto* other = dynamic_cast<TTabSheet*>(form->Components(i)); other && other != sheet && other->PageControl == pages)
            ++index;
    sheet->PageIndex = index;
    return sheet;
}

// T needs a constructor that takes the owner. The control belongs to form even when parent is left
// null.
template <class T>
T* AddControl(TComponent* form, const std::string& name, TComponent* parent = nullptr) {
    auto* control = new T(form);
    control->SetName(name);
    control->parent = parent;
    return control;
}
