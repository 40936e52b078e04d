// The data set: its state machine, the cursor over the row store (index order, bookmarks, locate),
// the edit buffer and the posting of records into the change log, nested body data sets, its events,
// and the active-record scope that lets fields answer for another row.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/Classes.h"
#include "platform/db/DBCommon.h"
#include "platform/db/DBFields.h"
#include "platform/db/DBRowStore.h"
#include "platform/db/DataPacket.h"
#include "platform/variant/OleVariant.h"

struct TBookmark {
    int64_t rowId = 0;
    bool Valid() const { return rowId != 0; }
    bool operator==(const TBookmark&) const = default;
};

class TDataSet : public TComponent {
public:
    explicit TDataSet(TComponent* owner);
    ~TDataSet() override;
    std::string ClassName() const override { return "TDataSet"; }

    // State
    bool Active() const { return state_ != dsInactive; }
    void SetActive(bool active);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return state_; }
    bool Modified() const { return modified_; }
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const;
    int RecordCount() const;
    // From 1 in index order; 0 for an empty data set, -1 for a record being inserted.
    int RecNo() const;
    void SetRecNo(int recNo);
    // While inserting: the place (from 1, in index order) at which the new record stands among the
    // others, one past the last for Append; 0 otherwise. Grids show the record being inserted there.
    int InsertPosition() const;
    bool CanModify() const;
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    bool AutoCalcFields() const { return autoCalcFields_; }
    void SetAutoCalcFields(bool v) { autoCalcFields_ = v; }

    // Navigation; each one first posts a modified edit or drops an untouched one.
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int MoveBy(int distance);
    // "A;B" with one value or an array of values; exact match unless the options say otherwise.
    bool Locate(const std::string& keyFields, const OleVariant& keyValues, TLocateOptions options = 0);
    OleVariant Lookup(const std::string& keyFields, const OleVariant& keyValues, const std::string& resultFields);

    // Editing
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode();
    // Asks the data links to write their controls' pending values into the fields.
    void UpdateRecord();
    void ClearFields();

    // Fields
    TFields& Fields() { return fields_; }
    const TFields& Fields() const { return fields_; }
    int FieldCount() const { return fields_.Count(); }
    TField* FindField(const std::string& name) const;
    TField* FieldByName(const std::string& name) const;  // raises EDatabaseError
    TFieldDefs& FieldDefs() { return fieldDefs_; }
    // Field values of the current record, or of several ("A;B") as an array.
    OleVariant FieldValues(const std::string& names) const;

    // Bookmarks
    TBookmark GetBookmark() const;
    // The row the fields answer for: an active-record scope's row, else the current one (empty while
    // inserting), so a field's text handler can tell which row a grid is drawing.
    TBookmark ActiveBookmark() const;
    void GotoBookmark(const TBookmark& bookmark);
    bool BookmarkValid(const TBookmark& bookmark) const;
    void FreeBookmark(TBookmark&) {}
    int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;
    TBookmark Bookmark() const { return GetBookmark(); }
    void SetBookmark(const TBookmark& b) { GotoBookmark(b); }

    // Controls
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // Nesting: a body data set lives in its head's data-set field.
    TDataSetField* DataSetField() const { return dataSetField_; }
    void SetDataSetField(TDataSetField* field);
    TDataSet* ParentDataSet() const;
    std::vector<TDataSet*> NestedDataSets() const;

    // The change state of the current record.
    TUpdateStatus UpdateStatus() const;

    // Events
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeEdit, AfterEdit, BeforeInsert, AfterInsert, OnNewRecord;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll, OnCalcFields;

    // Event properties by name (ignoring case) for the type information and the by-name routines.
    struct TEventProp { const char* name; TDataSetNotifyEvent TDataSet::*member; };
    static const std::vector<TEventProp>& EventProps();
    TDataSetNotifyEvent* EventByName(const std::string& name);

    // Byte order of this code page decides text order in indexes; sizes count its bytes.
    int CodePage() const { return codePage_; }
    void SetCodePage(int codePage) { codePage_ = codePage; }

protected:
    friend class TField;
    friend class TDataSource;
    friend class TActiveRecordScope;
    friend class TDataSetField;

    // What a concrete data set supplies: the table at open, and the next packet on demand.
    virtual std::shared_ptr<TDbTable> InternalOpenTable();
    bool HasPresetHolder() const { return presetHolder_; }
    virtual void InternalCloseTable() {}
    virtual bool FetchMoreRows() { return false; }    // true when rows were added
    virtual void CheckCanOpen() {}
    // The fields are bound to the table's metadata; the cursor is not placed yet.
    virtual void AfterBind() {}

    void DataEvent(TDataEvent event, TField* field = nullptr);
    void SetState(TDataSetState state);
    void CheckActive() const;
    void CheckInactive() const;
    // Table the cursor walks, and its order by the current index.
    TDbTable* Table() const;
    const std::shared_ptr<TTableHolder>& Holder() const { return holder_; }
    void ShareHolder(const std::shared_ptr<TTableHolder>& holder);
    const std::shared_ptr<TPacketMeta>& Meta() const { return meta_; }

    struct TSortKey { int fieldSlot; bool extra; bool descending; bool caseInsensitive; TFieldType type; };
    // Orders the cursor; the current record stays current. Fields must exist (raises otherwise).
    void SetSortKeys(const std::string& fieldNames, const std::string& descFields, const std::string& caseInsFields,
                     bool allDescending, bool allCaseInsensitive);
    void ClearSortKeys();
    bool Sorted() const { return !sortKeys_.empty(); }

    // Binding of fields to the table's metadata; default fields are created when none exist.
    void BindFields();
    void UnbindFields();
    void CreateDefaultFields();
    void ResetCursor(bool toFirst);
    void Resync();
    void NestedFollow();          // the head's current record changed: nested bodies follow
    void CloseNested();
    void RevertRow(TDbRow& row);  // drops the change of one row (not of its nested rows)
    void RevertTable(TDbTable& table);
    void MergeTable(TDbTable& table);

    TDbRow* ActiveRow() const;
    TDbRow* CurrentStoredRow() const;   // the row under the cursor in the table
    const std::vector<TDbRow*>& Order() const;
    int PositionOf(const TDbRow* row) const;  // in Order(); -1 when absent

private:
    friend class TCustomClientDataSet;
    void DoEvent(const TDataSetNotifyEvent& ev) { if (ev) ev(this); }
    void DoBeforeScroll() { DoEvent(BeforeScroll); }
    void DoAfterScroll() { DoEvent(AfterScroll); }
    void BeginInsertAppend();
    void EndInsertAppend();
    void CheckRequiredFields();
    void InternalPostRecord();
    void NoteChangeToHeads();
    void AddField(TField* field);
    void RemoveField(TField* field);
    void MoveField(TField* field, int index);
    void AddDataSource(TDataSource* ds);
    void RemoveDataSource(TDataSource* ds);
    void FieldValueChanged(TField* field);
    void EnsureCalcFields() const;
    void InvalidateCalc() { calcValid_ = false; }
    OleVariant* ValueSlot(const TField* field, bool forWrite) const;
    void RebuildOrder() const;
    int Compare(const TDbRow* a, const TDbRow* b) const;
    bool MatchRow(const TDbRow* row, const std::vector<TField*>& fields, const std::vector<OleVariant>& values,
                  TLocateOptions options) const;
    std::vector<TField*> FieldList(const std::string& names) const;
    void SnapshotNested();
    void RestoreNestedSnapshot();
    void DropSnapshot() { snapshot_.clear(); }

    TDataSetState state_ = dsInactive;
    TDataSetState savedState_ = dsInactive;   // while OnCalcFields runs
    bool modified_ = false;
    bool bof_ = true, eof_ = true;
    bool readOnly_ = false;
    bool autoCalcFields_ = true;
    int codePage_;
    int disableCount_ = 0;
    bool disabledChange_ = false;
    TDataSetState disabledState_ = dsInactive;
    bool insertAppend_ = false;      // the record being inserted goes to the end
    int insertStorePos_ = -1;        // store position for an Insert

    TFields fields_;
    TFieldDefs fieldDefs_;
    std::vector<TDataSource*> dataSources_;
    TDataSetField* dataSetField_ = nullptr;

    std::shared_ptr<TTableHolder> holder_;
    std::shared_ptr<TPacketMeta> meta_;
    std::vector<TSortKey> sortKeys_;
    mutable std::vector<TDbRow*> order_;
    mutable const TDbTable* orderTable_ = nullptr;
    mutable std::shared_ptr<const TDbTable> orderTableRef_;   // keeps the address from being reused
    mutable uint64_t orderStructure_ = ~0ull, orderValues_ = ~0ull;
    mutable int64_t currentId_ = 0;   // the current row, kept across rebuilds of the order
    mutable int pos_ = -1;
    TDbRow editRow_;                  // buffer while editing or inserting
    bool nestedChangedBefore_ = false;
    struct TNestedSnapshot { std::shared_ptr<TDbTable> table; TDbTable copy; };
    std::vector<TNestedSnapshot> snapshot_;
    mutable std::vector<OleVariant> calcValues_;
    mutable bool calcValid_ = false;
    mutable bool inCalc_ = false;
    TDbRow* scopeRow_ = nullptr;      // the row an active-record scope reads
    int scopeRecNo_ = 0;              // its record number, so RecNo needs no search
    bool presetHolder_ = false;       // a clone: the table comes from the source
};

// Reads record n (from 1, in index order) without moving the cursor: fields answer for that row
// while the scope lives, so a grid can draw rows and OnGetText sees the row being drawn.
class TActiveRecordScope {
public:
    TActiveRecordScope(TDataSet& dataSet, int recNo);
    ~TActiveRecordScope();
    TActiveRecordScope(const TActiveRecordScope&) = delete;
    TActiveRecordScope& operator=(const TActiveRecordScope&) = delete;
    bool Valid() const { return valid_; }
    // The bookmark of the record read; invalid when the scope is not valid.
    TBookmark Bookmark() const { return bookmark_; }

private:
    TDataSet& dataSet_;
    TDbRow* savedRow_;
    int savedRecNo_;
    TBookmark bookmark_;
    std::vector<OleVariant> savedCalc_;
    bool savedCalcValid_;
    bool valid_ = false;
};
