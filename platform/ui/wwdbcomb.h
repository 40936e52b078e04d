// Stands in for the third-party data-aware combo box of the screens and dialogs: a combo box over one
// field of the current record through a field data link. An item may be "shown<Tab>stored"; with
// MapList the field stores the part after the tab, otherwise the shown part. Picking an item writes the
// field at once; typed text is written when the box is left or the record is posted; Esc drops what is
// not yet written. Leans on StdCtrls.h (styles) and platform/db.
//
// The box is built apart from TComboBox and registered under TWinControl, as on the platform, where it
// is no TComboBox: the form walks' rules for TComboBox (owner-drawn style, item 0 selected) would
// otherwise show an item the field does not hold.
#pragma once
#include <string>

#include "platform/classes/StringList.h"
#include "platform/db/DB.h"
#include "platform/ui/StdCtrls.h"

class QComboBox;

class TwwDBCustomComboBox : public TWinControl {
public:
    explicit TwwDBCustomComboBox(TComponent* owner);
    ~TwwDBCustomComboBox() override;
    std::string ClassName() const override { return "TwwDBCustomComboBox"; }

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source);
    const std::string& DataField() const { return link_.FieldName(); }
    virtual void SetDataField(const std::string& name);
    TField* Field() const { return link_.Field(); }
    TFieldDataLink& DataLink() { return link_; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool r);

    // csDropDown and csSimple take typed text; the other styles only pick from the list.
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle s);
    TStrings* Items() { return &items_; }
    const TStrings* Items() const { return &items_; }
    void SetItems(const TStrings* items) { items_.Assign(items); }
    bool MapList() const { return mapList_; }
    void SetMapList(bool m);
    int ItemIndex() const;
    // -1 clears the selection; out of range raises EListError. Code never writes the field.
    void SetItemIndex(int index);
    int DropDownCount() const { return dropDownCount_; }
    void SetDropDownCount(int n);

    // What item i shows, and what it stores in the field.
    std::string DisplayValue(int index) const;
    std::string StoredValue(int index) const;
    // What the box would write: the stored value of the shown item, else the text as typed.
    std::string Value() const;

    // A change by the user (an item picked, text typed); code changes fire nothing.
    TNotifyEvent OnChange;
    QComboBox* Combo() const;

protected:
    std::string GetText() const override;
    void TextChanged() override;
    void ColorChanged() override;
    bool WantsKey(WORD key) const override;
    void KeyDown(WORD& key, TShiftState shift) override;
    void KeyPress(TKeyChar& key) override;
    void DoExit() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    // With a data source the box shows and edits only what the link allows, field or no field.
    bool Bound() const { return link_.DataSource() != nullptr; }
    bool Editable() const { return style_ == csDropDown || style_ == csSimple; }
    int IndexOfStored(const std::string& value) const;
    void ShowValue(const std::string& value);
    void Refill(TObject* = nullptr);
    void Picked();
    void Typed();
    void DataChange(TObject*);
    void EditingChange(TObject*);
    void UpdateData(TObject*);
    void FocusField(TObject*);
    void ApplyReadOnly();
    TFieldDataLink link_;
    TStringList items_;
    TComboBoxStyle style_ = csDropDown;
    bool mapList_ = false, readOnly_ = false;
    int dropDownCount_ = 8;
    bool syncing_ = false;
};

class TwwDBComboBox : public TwwDBCustomComboBox {
public:
    using TwwDBCustomComboBox::TwwDBCustomComboBox;
    std::string ClassName() const override { return "TwwDBComboBox"; }
};
