// Data sources, data links and field data links: the notices a data set sends to its controls.
#include "platform/db/DBDataSource.h"

#include <algorithm>

// Relays a data set's notices to the links of its controls, and carries control edits back. An
// event enters through the source, which passes it to its links and then raises its own event; a
// link turns it into a virtual call that a field link answers through its callbacks. On the way
// back, an update-record notice makes a modified field link ask its control for the value. Source
// and link point at each other without owning, so each destructor detaches itself from the other
// side.
TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
    Destroying();
    if (dataSet_) dataSet_->RemoveDataSource(this);
    dataSet_ = nullptr;
    // The list is emptied before any callback runs. With its pointer cleared, a link that was
    // active finds Active() false in SyncState and reports the change.
    std::vector<TDataLink*> links = std::move(links_);
    links_.clear();
    for (TDataLink* l : links) {
        l->dataSource_ = nullptr;
        l->SyncState();
    }
}

void TDataSource::RefreshLinks() {
    // Callbacks may add or remove links, so the loop walks a copy and skips a link no longer in
    // the live list without dereferencing it.
    for (TDataLink* l : std::vector<TDataLink*>(links_)) {
        if (std::find(links_.begin(), links_.end(), l) == links_.end()) continue;
        l->SyncState();
        l->LayoutChanged();
    }
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_) dataSet_->RemoveDataSource(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->AddDataSource(this);
    std::vector<TDataLink*> links = links_;
    for (TDataLink* l : links) l->SyncState();
    if (OnStateChange) OnStateChange(this);
}

void TDataSource::SetEnabled(bool v) {
    if (v == enabled_) return;
    enabled_ = v;
    std::vector<TDataLink*> links = links_;
    for (TDataLink* l : links) l->SyncState();
    if (OnStateChange) OnStateChange(this);
}

void TDataSource::Edit() {
    // Only browse state starts an edit; a record already being edited or inserted is left as it
    // is.
    if (autoEdit_ && dataSet_ && dataSet_->State() == dsBrowse) dataSet_->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
    // Climbs from body to head: a source on a body is linked to its head, but a source on the head
    // is not linked to the body.
    for (const TDataSet* ds = dataSet_; ds; ds = ds->ParentDataSet())
        if (ds == dataSet) return true;
    return false;
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
}

void TDataSource::DataEvent(TDataEvent event, TField* field) {
    if (!enabled_) return;
    std::vector<TDataLink*> links = links_;
    // Handled before the inactive check below, because links must also hear that the data set has
    // closed.
    if (event == deUpdateState) {
        for (TDataLink* l : links) l->DataEvent(event, field);
        if (OnStateChange) OnStateChange(this);
        return;
    }
    if (!dataSet_ || dataSet_->State() == dsInactive) return;
    for (TDataLink* l : links)
        if (std::find(links_.begin(), links_.end(), l) != links_.end()) l->DataEvent(event, field);
    switch (event) {
        case deFieldChange:
            if (OnDataChange) OnDataChange(this, field);
            break;
        case deRecordChange: case deDataSetChange: case deDataSetScroll: case deLayoutChange:
            if (OnDataChange) OnDataChange(this, nullptr);
            break;
        case deUpdateRecord:
            if (OnUpdateData) OnUpdateData(this);
            break;
        default: break;
    }
}

void TDataSource::AddLink(TDataLink* link) {
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TDataSource::RemoveLink(TDataLink* link) { links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end()); }

TDataLink::~TDataLink() {
    if (dataSource_) dataSource_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* ds) {
    if (ds == dataSource_) return;
    if (dataSource_) dataSource_->RemoveLink(this);
    dataSource_ = ds;
    if (dataSource_) dataSource_->AddLink(this);
    SyncState();
}

bool TDataLink::Active() const {
    return dataSource_ && dataSource_->Enabled() && dataSource_->DataSet() && dataSource_->DataSet()->Active();
}

bool TDataLink::Editing() const {
    if (!Active()) return false;
    TDataSetState s = dataSource_->DataSet()->State();
    return s == dsEdit || s == dsInsert;
}

bool TDataLink::Edit() {
    if (!readOnly_ && dataSource_) dataSource_->Edit();
    // Reports the resulting state, not whether this call began the edit: false in browse with
    // AutoEdit off, true if an edit was already running.
    return Editing();
}

void TDataLink::UpdateRecord() {
    // While set, DataEvent ignores field and record changes, so the link's own write does not come
    // back as a reload. It is reset on an exception too, or later changes would be missed.
    updating_ = true;
    try {
        UpdateData();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

void TDataLink::SyncState() {
    bool active = Active();
    if (active != active_) {
        // Stored before the callback, so a nested SyncState does not report the same change twice.
        // Going from browse to edit calls only EditingChanged; closing from edit calls
        // ActiveChanged, then EditingChanged.
        active_ = active;
        ActiveChanged();
    }
    bool editing = Editing();
    if (editing != editing_) {
        editing_ = editing;
        EditingChanged();
    }
}

void TDataLink::DataEvent(TDataEvent event, TField* field) {
    switch (event) {
        case deUpdateState: SyncState(); break;
        case deFieldChange: case deRecordChange:
            if (!updating_) RecordChanged(field);
            break;
        case deDataSetChange: DataSetChanged(); break;
        case deDataSetScroll: DataSetScrolled(); break;
        case deLayoutChange: LayoutChanged(); break;
        case deUpdateRecord: UpdateRecord(); break;
        case deFocusControl: FocusControl(field); break;
        case deCheckBrowseMode: break;
    }
}

void TFieldDataLink::SetFieldName(const std::string& name) {
    if (name == fieldName_) return;
    fieldName_ = name;
    UpdateField();
}

void TFieldDataLink::UpdateField() {
    // An inactive link or empty name yields null, so the field pointer is dropped on closing.
    TField* f = Active() && !fieldName_.empty() ? DataSet()->FindField(fieldName_) : nullptr;
    if (f != field_) {
        field_ = f;
        modified_ = false;
        if (OnDataChange) OnDataChange(nullptr);
    }
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && field_ && field_->CanModify(); }

void TFieldDataLink::Reset() {
    modified_ = false;
    if (OnDataChange) OnDataChange(nullptr);
}

void TFieldDataLink::ActiveChanged() {
    UpdateField();
    if (OnActiveChange) OnActiveChange(nullptr);
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
    // A null field means the whole record changed; a change to another field is ignored.
    if (field && field != field_) return;
    modified_ = false;
    if (OnDataChange) OnDataChange(nullptr);
}

void TFieldDataLink::EditingChanged() {
    if (OnEditingChange) OnEditingChange(nullptr);
}

void TFieldDataLink::UpdateData() {
    // Only a control that changed its value writes it back.
    if (!modified_) return;
    if (field_ && OnUpdateData) OnUpdateData(nullptr);
    // Cleared only after the handler returns: if it throws, the value still counts as unwritten.
    modified_ = false;
}

void TFieldDataLink::FocusControl(TField* field) {
    if (field && field == field_ && OnFocusControl) OnFocusControl(control_);
}

// Published properties and events, for form definitions and the by-name routines.
QW_REGISTER_CLASS(TDataSource, TComponent) {
    c.Property("DataSet", &TDataSource::DataSet, &TDataSource::SetDataSet);
    c.Property("AutoEdit", &TDataSource::AutoEdit, &TDataSource::SetAutoEdit);
    c.Property("Enabled", &TDataSource::Enabled, &TDataSource::SetEnabled);
    c.Event("OnDataChange", &TDataSource::OnDataChange);
    c.Event("OnStateChange", &TDataSource::OnStateChange);
    c.Event("OnUpdateData", &TDataSource::OnUpdateData);
}
