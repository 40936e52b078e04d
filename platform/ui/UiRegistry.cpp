// The controls' classes in the class registry with their published properties, so that form
// definitions, language packages and layouts reach them by name. Every control's constructor calls
// RegisterUiClasses, which keeps this unit (and so every registration) in any program that has controls.
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Gauges.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Mask.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/wwdbcomb.h"
#include "platform/ui/wwdbdlg.h"

// Integer types the controls publish under names of their own.
[[maybe_unused]] static const TTypeInfo* const qwShortCutType = RegisterOrdinalType("TShortCut", tkInteger);
// The constant is never read; what counts is the call in its initialiser, which runs during static
// initialisation. The string is the link to the rest of the unit: TButton publishes its
// ModalResult under the same name, so change both together.
[[maybe_unused]] static const TTypeInfo* const qwModalResultType = RegisterOrdinalType("TModalResult", tkInteger);

// The empty body is deliberate: the registrations are done by static initialisers, and calling
// this does no work however many controls are built. What matters is that it is an ordinary
// function defined here. Moved inline into a header, it would no longer tie callers to this unit,
// and a linker taking the unit from a static library could drop it along with its registrations.
void RegisterUiClasses() {}

// TControl does not publish Caption, so each class that shows one opts in by calling this helper
// from its registration body. C is deduced from the registrar, so the accessors are bound to the
// class being registered. Descendants such as TForm, TPanel and TBitBtn do not call it again,
// because their base already has.
template <class C>
static void Caption(TClassRegistrar<C>& c) {
    // A lambda without a declared return type returns by value, so the registry gets a std::string
    // of its own even if Caption() hands out a reference. The last argument publishes the property
    // as TCaption rather than as a plain string.
    c.Property("Caption", [](const C& x) { return x.Caption(); }, [](C& x, std::string v) { x.SetCaption(v); }, "TCaption");
}

// Nothing is published for a bitmap, but the entry makes the class known by name. The Picture and
// Glyph properties further down take a TBitmap.
QW_REGISTER_CLASS(TBitmap, TPersistent) {}

// The macro's second argument names the base class, and a body lists only what the class adds to
// it. Bases registered in this unit stand before their descendants; keep that order when adding a
// class, since static initialisers in one unit run from top to bottom. The registrar is available
// in the body as c.
QW_REGISTER_CLASS(TControl, TComponent) {
    // The quoted name is the one that form definitions use, independent of the C++ accessor names.
    // Renaming a method is harmless once the pointers here follow, while changing the string cuts
    // off stored definitions that mention it.
    c.Property("Left", &TControl::Left, &TControl::SetLeft);
    c.Property("Top", &TControl::Top, &TControl::SetTop);
    c.Property("Width", &TControl::Width, &TControl::SetWidth);
    c.Property("Height", &TControl::Height, &TControl::SetHeight);
    c.Property("Align", &TControl::Align, &TControl::SetAlign);
    c.Property("Enabled", &TControl::Enabled, &TControl::SetEnabled);
    c.Property("Visible", &TControl::Visible, &TControl::SetVisible);
    c.Property("Hint", [](const TControl& x) { return x.Hint(); }, [](TControl& x, std::string v) { x.SetHint(v); });
    c.Property("ShowHint", &TControl::ShowHint, &TControl::SetShowHint);
    c.Property("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint);
    // The type name is given explicitly so that the value is published as a TColor; the properties
    // around it leave the type to be taken from their accessors.
    c.Property("Color", &TControl::Color, &TControl::SetColor, "TColor");
    c.Property("ParentColor", &TControl::ParentColor, &TControl::SetParentColor);
    c.Property("Font", [](const TControl& x) { return x.Font(); }, [](TControl& x, TFont* f) { x.SetFont(f); });
    c.Property("ParentFont", &TControl::ParentFont, &TControl::SetParentFont);
    c.Property("PopupMenu", &TControl::PopupMenu, &TControl::SetPopupMenu);
    // An event is registered by a pointer to the control's own public member, so there is no
    // getter or setter to go through. OnClick is published once here for every control; buttons
    // and check boxes below do not list it again.
    c.Event("OnClick", &TControl::OnClick);
    c.Event("OnDblClick", &TControl::OnDblClick);
    c.Event("OnMouseDown", &TControl::OnMouseDown);
    c.Event("OnMouseUp", &TControl::OnMouseUp);
    c.Event("OnMouseMove", &TControl::OnMouseMove);
}

// Focus, tab order and keyboard events start at this level. Classes based on TGraphicControl, such
// as TLabel and TSpeedButton, therefore publish none of them.
QW_REGISTER_CLASS(TWinControl, TControl) {
    c.Property("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop);
    c.Property("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder);
    c.Event("OnEnter", &TWinControl::OnEnter);
    c.Event("OnExit", &TWinControl::OnExit);
    c.Event("OnKeyDown", &TWinControl::OnKeyDown);
    c.Event("OnKeyUp", &TWinControl::OnKeyUp);
    c.Event("OnKeyPress", &TWinControl::OnKeyPress);
}

// This class and the next add no properties but are needed as links: TPanel, for example, reaches
// TControl's entries through TCustomPanel, TCustomControl and TWinControl.
QW_REGISTER_CLASS(TCustomControl, TWinControl) {}
QW_REGISTER_CLASS(TGraphicControl, TControl) {}

QW_REGISTER_CLASS(TCustomForm, TWinControl) {
    Caption(c);
    c.Property("KeyPreview", &TCustomForm::KeyPreview, &TCustomForm::SetKeyPreview);
    c.Property("Position", &TCustomForm::Position, &TCustomForm::SetPosition);
    c.Property("BorderStyle", &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle);
    c.Property("WindowState", &TCustomForm::WindowState, &TCustomForm::SetWindowState);
    c.Property("Menu", &TCustomForm::Menu, &TCustomForm::SetMenu);
    c.Property("ActiveControl", &TCustomForm::ActiveControl, &TCustomForm::SetActiveControl);
    c.Property("ClientWidth", &TCustomForm::ClientWidth, [](TCustomForm& f, int w) { f.SetWidth(w); });
    // The setter turns a client height into an outer height by adding the part of the form outside
    // its client area. With Height 320 and ClientHeight 300, writing 400 calls SetHeight(420). The
    // difference is measured at the moment of writing, so a later change in that outer part is not
    // made up for here.
    c.Property("ClientHeight", &TCustomForm::ClientHeight,
               [](TCustomForm& f, int h) { f.SetHeight(h + (f.Height() - f.ClientHeight())); });
    c.Property("Scaled", &TCustomForm::Scaled);
    c.Event("OnCreate", &TCustomForm::OnCreate);
    c.Event("OnShow", &TCustomForm::OnShow);
    c.Event("OnHide", &TCustomForm::OnHide);
    c.Event("OnDestroy", &TCustomForm::OnDestroy);
    c.Event("OnActivate", &TCustomForm::OnActivate);
    c.Event("OnDeactivate", &TCustomForm::OnDeactivate);
    // OnResize is not published by TControl. The form, TCustomPanel and TPageControl each register
    // an OnResize member of their own, so other controls have no such event by name.
    c.Event("OnResize", &TCustomForm::OnResize);
    c.Event("OnClose", &TCustomForm::OnClose);
    c.Event("OnCloseQuery", &TCustomForm::OnCloseQuery);
}
QW_REGISTER_CLASS(TForm, TCustomForm) {}

QW_REGISTER_CLASS(TLabel, TGraphicControl) {
    Caption(c);
    c.Property("Alignment", &TLabel::Alignment, &TLabel::SetAlignment);
    c.Property("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize);
    c.Property("WordWrap", &TLabel::WordWrap, &TLabel::SetWordWrap);
    c.Property("Transparent", &TLabel::Transparent, &TLabel::SetTransparent);
    c.Property("ShowAccelChar", &TLabel::ShowAccelChar, &TLabel::SetShowAccelChar);
    c.Property("FocusControl", &TLabel::FocusControl, &TLabel::SetFocusControl);
}

// TCustomEdit has pure virtual methods and cannot be constructed. Its entry exists to carry the
// properties that TEdit, TMemo and the mask edits share.
QW_REGISTER_CLASS(TCustomEdit, TWinControl) {
    c.Property("Text", [](const TCustomEdit& x) { return x.Text(); }, [](TCustomEdit& x, std::string v) { x.SetText(v); }, "TCaption");
    // SetReadOnly and SetMaxLength are virtual, and a call through a pointer to a virtual member
    // still reaches the override. TEdit's and TMemo's own versions therefore run without being
    // registered again in those classes.
    c.Property("ReadOnly", &TCustomEdit::ReadOnly, &TCustomEdit::SetReadOnly);
    c.Property("MaxLength", &TCustomEdit::MaxLength, &TCustomEdit::SetMaxLength);
    c.Event("OnChange", &TCustomEdit::OnChange);
}
QW_REGISTER_CLASS(TEdit, TCustomEdit) {
    c.Property("CharCase", &TEdit::CharCase, &TEdit::SetCharCase);
}
QW_REGISTER_CLASS(TMemo, TCustomEdit) {
    // TMemo has only a non-const Lines(), while the getter receives a const memo, hence the cast.
    // The pointer returned is the memo's live list, so editing through it edits the text. Writing
    // the property assigns into that same list rather than replacing the object. Text and Lines
    // are two routes to one content, so whichever is written last wins.
    c.Property("Lines", [](const TMemo& m) { return const_cast<TMemo&>(m).Lines(); }, [](TMemo& m, TStrings* l) { m.SetLines(l); });
    c.Property("WantReturns", &TMemo::WantReturns, &TMemo::SetWantReturns);
    c.Property("WantTabs", &TMemo::WantTabs, &TMemo::SetWantTabs);
    c.Property("WordWrap", &TMemo::WordWrap, &TMemo::SetWordWrap);
}
QW_REGISTER_CLASS(TCustomMaskEdit, TEdit) {
    c.Property("EditMask", [](const TCustomMaskEdit& x) { return x.EditMask(); },
               [](TCustomMaskEdit& x, std::string v) { x.SetEditMask(v); });
}
QW_REGISTER_CLASS(TMaskEdit, TCustomMaskEdit) {}
QW_REGISTER_CLASS(TDBEdit, TCustomMaskEdit) {
    c.Property("DataSource", &TDBEdit::DataSource, &TDBEdit::SetDataSource);
    c.Property("DataField", [](const TDBEdit& x) { return x.DataField(); }, [](TDBEdit& x, std::string v) { x.SetDataField(v); });
}

// The button base publishes no caption, so push button, check box and radio button each add it
// themselves.
QW_REGISTER_CLASS(TButtonControl, TWinControl) {}
QW_REGISTER_CLASS(TButton, TButtonControl) {
    Caption(c);
    c.Property("Default", &TButton::Default, &TButton::SetDefault);
    c.Property("Cancel", &TButton::Cancel, &TButton::SetCancel);
    c.Property("ModalResult", &TButton::ModalResult, &TButton::SetModalResult, "TModalResult");
}
QW_REGISTER_CLASS(TCheckBox, TButtonControl) {
    Caption(c);
    // Checked and State share one field. A grayed box reads Checked as false, and writing false
    // back means SetState(cbUnchecked), which loses the gray. Written in the order listed here,
    // Checked false and then State cbGrayed, the box ends up grayed; the other way round it ends
    // up unchecked.
    c.Property("Checked", &TCheckBox::Checked, &TCheckBox::SetChecked);
    c.Property("State", &TCheckBox::State, &TCheckBox::SetState);
    c.Property("AllowGrayed", &TCheckBox::AllowGrayed, &TCheckBox::SetAllowGrayed);
    // A check box starts with taRightJustify, whereas a label starts with taLeftJustify, so a
    // definition that omits Alignment means something different for each.
    c.Property("Alignment", &TCheckBox::Alignment, &TCheckBox::SetAlignment);
}
QW_REGISTER_CLASS(TRadioButton, TButtonControl) {
    Caption(c);
    // Because checking one button turns off the others of the same parent, the order of writing
    // matters: if two buttons under one parent are both set to true, the later one stays checked.
    c.Property("Checked", &TRadioButton::Checked, &TRadioButton::SetChecked);
}
QW_REGISTER_CLASS(TComboBox, TWinControl) {
    // No type name is passed for the enumeration; its value names, such as csDropDownList, come
    // from QW_ENUM_TYPE beside its declaration.
    c.Property("Style", &TComboBox::Style, &TComboBox::SetStyle);
    // On a const box, Items() picks the const overload and would yield a const TStrings*. The cast
    // selects the other overload, so that the getter returns the same TStrings* type that the
    // setter takes.
    c.Property("Items", [](const TComboBox& x) { return const_cast<TComboBox&>(x).Items(); },
               [](TComboBox& x, TStrings* v) { x.SetItems(v); });
    // The items have to be there before the index is written, since an index out of range raises
    // EListError: writing 2 needs at least three items, while -1 always just clears the selection.
    c.Property("ItemIndex", &TComboBox::ItemIndex, &TComboBox::SetItemIndex);
    c.Property("Text", [](const TComboBox& x) { return x.Text(); }, [](TComboBox& x, std::string v) { x.SetText(v); }, "TCaption");
    c.Property("DropDownCount", &TComboBox::DropDownCount, &TComboBox::SetDropDownCount);
    c.Property("MaxLength", &TComboBox::MaxLength, &TComboBox::SetMaxLength);
    c.Property("Sorted", &TComboBox::Sorted, &TComboBox::SetSorted);
    c.Property("ItemHeight", &TComboBox::ItemHeight, &TComboBox::SetItemHeight);
    c.Property("DropDownWidth", &TComboBox::DropDownWidth, &TComboBox::SetDropDownWidth);
    c.Event("OnDrawItem", &TComboBox::OnDrawItem);
    c.Event("OnChange", &TComboBox::OnChange);
    c.Event("OnSelect", &TComboBox::OnSelect);
    c.Event("OnDropDown", &TComboBox::OnDropDown);
}
// This class is based on TWinControl, not TComboBox, so nothing comes to it from the combo box
// entry above. Style, Items, ItemIndex, Text and DropDownCount are bound to its own accessors, and
// a property added to TComboBox does not appear here by itself.
QW_REGISTER_CLASS(TwwDBCustomComboBox, TWinControl) {
    c.Property("DataSource", &TwwDBCustomComboBox::DataSource, &TwwDBCustomComboBox::SetDataSource);
    c.Property("DataField", [](const TwwDBCustomComboBox& x) { return x.DataField(); },
               [](TwwDBCustomComboBox& x, std::string v) { x.SetDataField(v); });
    c.Property("ReadOnly", &TwwDBCustomComboBox::ReadOnly, &TwwDBCustomComboBox::SetReadOnly);
    c.Property("Style", &TwwDBCustomComboBox::Style, &TwwDBCustomComboBox::SetStyle);
    c.Property("MapList", &TwwDBCustomComboBox::MapList, &TwwDBCustomComboBox::SetMapList);
    c.Property("Items", [](const TwwDBCustomComboBox& x) { return const_cast<TwwDBCustomComboBox&>(x).Items(); },
               [](TwwDBCustomComboBox& x, TStrings* v) { x.SetItems(v); });
    c.Property("ItemIndex", &TwwDBCustomComboBox::ItemIndex, &TwwDBCustomComboBox::SetItemIndex);
    c.Property("Text", [](const TwwDBCustomComboBox& x) { return x.Text(); },
               [](TwwDBCustomComboBox& x, std::string v) { x.SetText(v); }, "TCaption");
    c.Property("DropDownCount", &TwwDBCustomComboBox::DropDownCount, &TwwDBCustomComboBox::SetDropDownCount);
    c.Event("OnChange", &TwwDBCustomComboBox::OnChange);
}
QW_REGISTER_CLASS(TwwDBComboBox, TwwDBCustomComboBox) {}
// Being based on TDBEdit, this one already has DataSource and DataField, as well as EditMask and
// Text from further up the chain.
QW_REGISTER_CLASS(TwwDBComboDlg, TDBEdit) {
    c.Property("ShowButton", &TwwDBComboDlg::ShowButton, &TwwDBComboDlg::SetShowButton);
    c.Property("Style", &TwwDBComboDlg::Style, &TwwDBComboDlg::SetStyle);
    c.Property("WordWrap", &TwwDBComboDlg::WordWrap, &TwwDBComboDlg::SetWordWrap);
    c.Event("OnCustomDlg", &TwwDBComboDlg::OnCustomDlg);
}
QW_REGISTER_CLASS(TListBox, TWinControl) {
    c.Property("Items", [](const TListBox& x) { return const_cast<TListBox&>(x).Items(); },
               [](TListBox& x, TStrings* v) { x.SetItems(v); });
    c.Property("ItemIndex", &TListBox::ItemIndex, &TListBox::SetItemIndex);
    c.Property("MultiSelect", &TListBox::MultiSelect, &TListBox::SetMultiSelect);
    // Only lbOwnerDrawFixed and lbOwnerDrawVariable make OwnerDrawn() true. lbVirtualOwnerDraw can
    // be stored and read back, but despite its name it does not count as owner-drawn.
    c.Property("Style", &TListBox::Style, &TListBox::SetStyle);
    c.Property("Sorted", &TListBox::Sorted, &TListBox::SetSorted);
    c.Property("ItemHeight", &TListBox::ItemHeight, &TListBox::SetItemHeight);
    c.Event("OnDrawItem", &TListBox::OnDrawItem);
    // The handler answers through its int& Height argument; one that leaves it alone keeps the
    // height it was given.
    c.Event("OnMeasureItem", &TListBox::OnMeasureItem);
}

QW_REGISTER_CLASS(TCustomPanel, TCustomControl) {
    Caption(c);
    c.Property("BevelOuter", &TCustomPanel::BevelOuter, &TCustomPanel::SetBevelOuter);
    c.Property("Alignment", &TCustomPanel::Alignment, &TCustomPanel::SetAlignment);
    c.Event("OnResize", &TCustomPanel::OnResize);
}
QW_REGISTER_CLASS(TPanel, TCustomPanel) {}
QW_REGISTER_CLASS(TGroupBox, TCustomControl) { Caption(c); }
QW_REGISTER_CLASS(TRadioGroup, TCustomControl) {
    Caption(c);
    c.Property("Items", [](const TRadioGroup& x) { return const_cast<TRadioGroup&>(x).Items(); },
               [](TRadioGroup& x, TStrings* v) { x.SetItems(v); });
    c.Property("ItemIndex", &TRadioGroup::ItemIndex, &TRadioGroup::SetItemIndex);
    c.Property("Columns", &TRadioGroup::Columns, &TRadioGroup::SetColumns);
}
QW_REGISTER_CLASS(TScrollBox, TCustomControl) {}
QW_REGISTER_CLASS(TImage, TGraphicControl) {
    // The property is called Picture but its value is a TBitmap, so it has the same kind of value
    // as the Glyph properties of the buttons.
    c.Property("Picture", [](const TImage& x) { return const_cast<TImage&>(x).Picture(); }, [](TImage& x, TBitmap* b) { x.SetPicture(b); });
    c.Property("Transparent", &TImage::Transparent, &TImage::SetTransparent);
    c.Property("Stretch", &TImage::Stretch, &TImage::SetStretch);
    c.Property("Center", &TImage::Center, &TImage::SetCenter);
}

QW_REGISTER_CLASS(TBevel, TGraphicControl) {
    c.Property("Shape", &TBevel::Shape, &TBevel::SetShape);
    c.Property("Style", &TBevel::Style, &TBevel::SetStyle);
}
QW_REGISTER_CLASS(TGauge, TGraphicControl) {
    c.Property("Kind", &TGauge::Kind, &TGauge::SetKind);
    c.Property("MinValue", &TGauge::MinValue, &TGauge::SetMinValue);
    c.Property("MaxValue", &TGauge::MaxValue, &TGauge::SetMaxValue);
    c.Property("Progress", &TGauge::Progress, &TGauge::SetProgress);
    // ForeColor and BackColor are separate from the Color that the gauge already has from
    // TControl, and all three can be set by name.
    c.Property("ForeColor", &TGauge::ForeColor, &TGauge::SetForeColor, "TColor");
    c.Property("BackColor", &TGauge::BackColor, &TGauge::SetBackColor, "TColor");
    c.Property("ShowText", &TGauge::ShowText, &TGauge::SetShowText);
}

QW_REGISTER_CLASS(TBitBtn, TButton) {
    c.Property("Glyph", [](const TBitBtn& x) { return const_cast<TBitBtn&>(x).Glyph(); }, [](TBitBtn& x, TBitmap* b) { x.SetGlyph(b); });
    c.Property("NumGlyphs", &TBitBtn::NumGlyphs, &TBitBtn::SetNumGlyphs);
    c.Property("Layout", &TBitBtn::Layout, &TBitBtn::SetLayout);
    c.Property("Kind", &TBitBtn::Kind, &TBitBtn::SetKind);
}
// A speed button is a graphic control and not a TButton. It therefore has no TabStop, Default,
// Cancel or ModalResult, and repeats Caption, Glyph and NumGlyphs for its own accessors.
QW_REGISTER_CLASS(TSpeedButton, TGraphicControl) {
    Caption(c);
    c.Property("Glyph", [](const TSpeedButton& x) { return const_cast<TSpeedButton&>(x).Glyph(); },
               [](TSpeedButton& x, TBitmap* b) { x.SetGlyph(b); });
    c.Property("NumGlyphs", &TSpeedButton::NumGlyphs, &TSpeedButton::SetNumGlyphs);
    c.Property("Flat", &TSpeedButton::Flat, &TSpeedButton::SetFlat);
    c.Property("GroupIndex", &TSpeedButton::GroupIndex, &TSpeedButton::SetGroupIndex);
    c.Property("Down", &TSpeedButton::Down, &TSpeedButton::SetDown);
    c.Property("AllowAllUp", &TSpeedButton::AllowAllUp, &TSpeedButton::SetAllowAllUp);
}

QW_REGISTER_CLASS(TTabSheet, TWinControl) {
    Caption(c);
    c.Property("PageControl", &TTabSheet::PageControl, &TTabSheet::SetPageControl);
    c.Property("TabVisible", &TTabSheet::TabVisible, &TTabSheet::SetTabVisible);
    c.Property("PageIndex", &TTabSheet::PageIndex, &TTabSheet::SetPageIndex);
    c.Property("ImageIndex", &TTabSheet::ImageIndex, &TTabSheet::SetImageIndex);
    c.Event("OnShow", &TTabSheet::OnShow);
    c.Event("OnHide", &TTabSheet::OnHide);
}
QW_REGISTER_CLASS(TPageControl, TWinControl) {
    c.Property("ActivePage", &TPageControl::ActivePage, &TPageControl::SetActivePage);
    c.Property("OwnerDraw", &TPageControl::OwnerDraw, &TPageControl::SetOwnerDraw);
    c.Event("OnChange", &TPageControl::OnChange);
    c.Event("OnChanging", &TPageControl::OnChanging);
    c.Event("OnDrawTab", &TPageControl::OnDrawTab);
    c.Event("OnResize", &TPageControl::OnResize);
}
// A panel of the status bar is a collection item, not a control, so its Width and Alignment are
// its own and it has none of TControl's position or mouse entries. The bar reaches its panels
// through the Panels property.
QW_REGISTER_CLASS(TStatusPanel, TCollectionItem) {
    c.Property("Text", [](const TStatusPanel& x) { return x.Text(); }, [](TStatusPanel& x, std::string v) { x.SetText(v); });
    c.Property("Width", &TStatusPanel::Width, &TStatusPanel::SetWidth);
    c.Property("Alignment", &TStatusPanel::Alignment, &TStatusPanel::SetAlignment);
    c.Property("Bevel", &TStatusPanel::Bevel, &TStatusPanel::SetBevel);
}
QW_REGISTER_CLASS(TStatusPanels, TCollection) {}
QW_REGISTER_CLASS(TStatusBar, TWinControl) {
    c.Property("Panels", &TStatusBar::Panels, &TStatusBar::SetPanels);
    c.Property("SimplePanel", &TStatusBar::SimplePanel, &TStatusBar::SetSimplePanel);
    c.Property("SimpleText", [](const TStatusBar& x) { return x.SimpleText(); }, [](TStatusBar& x, std::string v) { x.SetSimpleText(v); });
}
QW_REGISTER_CLASS(TToolBar, TWinControl) {
    c.Property("Images", &TToolBar::Images, &TToolBar::SetImages);
    c.Property("ButtonWidth", &TToolBar::ButtonWidth, &TToolBar::SetButtonWidth);
    c.Property("ButtonHeight", &TToolBar::ButtonHeight, &TToolBar::SetButtonHeight);
    c.Property("ShowCaptions", &TToolBar::ShowCaptions, &TToolBar::SetShowCaptions);
    c.Property("Wrapable", &TToolBar::Wrapable, &TToolBar::SetWrapable);
    c.Property("Flat", &TToolBar::Flat, &TToolBar::SetFlat);
}
QW_REGISTER_CLASS(TToolButton, TGraphicControl) {
    Caption(c);
    c.Property("Style", &TToolButton::Style, &TToolButton::SetStyle);
    c.Property("ImageIndex", &TToolButton::ImageIndex, &TToolButton::SetImageIndex);
    c.Property("Down", &TToolButton::Down, &TToolButton::SetDown);
    c.Property("Grouped", &TToolButton::Grouped, &TToolButton::SetGrouped);
    c.Property("DropdownMenu", &TToolButton::DropdownMenu, &TToolButton::SetDropdownMenu);
}

QW_REGISTER_CLASS(TListView, TWinControl) {
    c.Property("ViewStyle", &TListView::ViewStyle, &TListView::SetViewStyle);
    c.Property("SortType", &TListView::SortType, &TListView::SetSortType);
    c.Property("ReadOnly", &TListView::ReadOnly, &TListView::SetReadOnly);
    c.Property("LargeImages", &TListView::LargeImages, &TListView::SetLargeImages);
    c.Property("SmallImages", &TListView::SmallImages, &TListView::SetSmallImages);
    c.Event("OnEdited", &TListView::OnEdited);
}

// A menu item is a component but not a control, which is why Enabled, Visible, Hint and OnClick
// are listed again here instead of coming from TControl.
QW_REGISTER_CLASS(TMenuItem, TComponent) {
    c.Property("Caption", [](const TMenuItem& x) { return x.Caption(); }, [](TMenuItem& x, std::string v) { x.SetCaption(v); }, "TCaption");
    // The casts let the registry read and write a plain int, in keeping with the tkInteger type
    // registered as TShortCut at the top of the unit. The name passed here has to stay equal to
    // that one.
    c.Property("ShortCut", [](const TMenuItem& x) { return static_cast<int>(x.ShortCut()); },
               [](TMenuItem& x, int v) { x.SetShortCut(static_cast<TShortCut>(v)); }, "TShortCut");
    c.Property("Checked", &TMenuItem::Checked, &TMenuItem::SetChecked);
    c.Property("RadioItem", &TMenuItem::RadioItem, &TMenuItem::SetRadioItem);
    c.Property("GroupIndex", &TMenuItem::GroupIndex, &TMenuItem::SetGroupIndex);
    c.Property("AutoCheck", &TMenuItem::AutoCheck, &TMenuItem::SetAutoCheck);
    c.Property("Enabled", &TMenuItem::Enabled, &TMenuItem::SetEnabled);
    c.Property("Visible", &TMenuItem::Visible, &TMenuItem::SetVisible);
    c.Property("Hint", [](const TMenuItem& x) { return x.Hint(); }, [](TMenuItem& x, std::string v) { x.SetHint(v); });
    c.Property("ImageIndex", &TMenuItem::ImageIndex, &TMenuItem::SetImageIndex);
    c.Event("OnClick", &TMenuItem::OnClick);
}
QW_REGISTER_CLASS(TMenu, TComponent) {
    c.Property("Images", &TMenu::Images, &TMenu::SetImages);
    // Registered through a single member pointer, like the form's Scaled, so no separate setter is
    // named that could react to a new value.
    c.Property("OwnerDraw", &TMenu::OwnerDraw);
}
QW_REGISTER_CLASS(TMainMenu, TMenu) {}
QW_REGISTER_CLASS(TPopupMenu, TMenu) {
    c.Event("OnPopup", &TPopupMenu::OnPopup);
}
// An image list is not a control either: Width and Height are bound to its own accessors and have
// nothing to do with a position on a form.
QW_REGISTER_CLASS(TImageList, TComponent) {
    c.Property("Width", &TImageList::Width, &TImageList::SetWidth);
    c.Property("Height", &TImageList::Height, &TImageList::SetHeight);
    c.Event("OnChange", &TImageList::OnChange);
}
