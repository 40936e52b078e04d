// Data-aware controls: the data-aware edit shows one field of the current record through a field data
// link, puts the data set into edit when the user starts typing, writes its text back when the record
// is posted or the edit is left, and abandons the typing on Esc. Leans on Mask.h and platform/db.
#pragma once
#include "platform/db/DB.h"
#include "platform/ui/Mask.h"

class TDBEdit : public TCustomMaskEdit {
public:
    explicit TDBEdit(TComponent* owner);
    ~TDBEdit() override;
    std::string ClassName() const override { return "TDBEdit"; }
    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source);
    const std::string& DataField() const { return link_.FieldName(); }
    void SetDataField(const std::string& name) { link_.SetFieldName(name); }
    TField* Field() const { return link_.Field(); }
    // Read-only for the user; the data link refuses to edit.
    void SetReadOnly(bool r) override;
    TFieldDataLink& DataLink() { return link_; }

protected:
    void Change() override;
    void DoEnter() override;
    void DoExit() override;
    void KeyDown(WORD& key, TShiftState shift) override;
    void KeyPress(TKeyChar& key) override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    void DataChange(TObject*);
    void EditingChange(TObject*);
    void UpdateData(TObject*);
    void FocusField(TObject*);
    void ApplyReadOnly();
    TFieldDataLink link_;
    bool focused_ = false;
    bool showingField_ = false;
};
