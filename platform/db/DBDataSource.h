// Data sources and data links: how controls hear of a data set's changes (through one data source,
// many links) and write their values back; a field data link binds one control to one field. Also the
// guard that keeps controls quiet while code walks a data set.
#pragma once
#include <string>
#include <vector>

#include "platform/classes/Classes.h"
#include "platform/classes/Events.h"
#include "platform/db/DBCommon.h"
#include "platform/db/DBDataSet.h"

// DisableControls for the life of the guard; EnableControls also when the work in between raises.
class TControlsOffScope {
public:
    explicit TControlsOffScope(TDataSet* dataSet) : dataSet_(dataSet) { dataSet_->DisableControls(); }
    ~TControlsOffScope() { dataSet_->EnableControls(); }
    TControlsOffScope(const TControlsOffScope&) = delete;
    TControlsOffScope& operator=(const TControlsOffScope&) = delete;

private:
    TDataSet* dataSet_;
};

class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* owner);
    ~TDataSource() override;
    std::string ClassName() const override { return "TDataSource"; }

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool v) { autoEdit_ = v; }
    TDataSetState State() const { return dataSet_ && enabled_ ? dataSet_->State() : dsInactive; }
    // Puts the data set into edit when AutoEdit allows and it is browsing.
    void Edit();
    bool IsLinkedTo(const TDataSet* dataSet) const;

    TDataChangeEvent OnDataChange;
    TNotifyEvent OnStateChange;
    TNotifyEvent OnUpdateData;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent event, TField* field);
    // The data set's fields or activity changed outside the event flow (closing, a field going).
    void RefreshLinks();
    void AddLink(TDataLink* link);
    void RemoveLink(TDataLink* link);

    TDataSet* dataSet_ = nullptr;
    bool enabled_ = true, autoEdit_ = true;
    std::vector<TDataLink*> links_;
};

class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* ds);
    TDataSet* DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }
    bool Active() const;
    bool Editing() const;
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    // Puts the data set into edit through the data source; true when it is editing afterwards.
    bool Edit();
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled() { DataSetChanged(); }
    virtual void RecordChanged(TField*) {}
    virtual void EditingChanged() {}
    virtual void UpdateData() {}
    virtual void FocusControl(TField*) {}
    virtual void LayoutChanged() { DataSetChanged(); }

private:
    friend class TDataSource;
    void DataEvent(TDataEvent event, TField* field);
    void SyncState();
    TDataSource* dataSource_ = nullptr;
    bool readOnly_ = false;
    bool active_ = false, editing_ = false, updating_ = false;
};

// Binds one control to one field by name.
class TFieldDataLink : public TDataLink {
public:
    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& name);
    TField* Field() const { return field_; }
    bool CanModify() const;
    bool Modified() const { return modified_; }
    // The control changed its value; it is written back at the next UpdateRecord.
    void Modify() { modified_ = true; }
    void Reset();
    TComponent* Control() const { return control_; }
    void SetControl(TComponent* c) { control_ = c; }

    TNotifyEvent OnDataChange;     // the field's value changed (or the record)
    TNotifyEvent OnEditingChange;
    TNotifyEvent OnUpdateData;     // write the control's value into the field
    TNotifyEvent OnActiveChange;
    TNotifyEvent OnFocusControl;   // the field asked for the focus

protected:
    void ActiveChanged() override;
    void RecordChanged(TField* field) override;
    void EditingChanged() override;
    void UpdateData() override;
    void FocusControl(TField* field) override;
    void LayoutChanged() override;

private:
    void UpdateField();
    std::string fieldName_;
    TField* field_ = nullptr;
    TComponent* control_ = nullptr;
    bool modified_ = false;
};
