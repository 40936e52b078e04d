// The grid's window of rows over a data set, kept in step with the cursor; rows read by scope.
#include "platform/db/GridDataLink.h"

#include <algorithm>

#include "platform/rtl/SysUtils.h"

// Maintains a window of bufferCount_ rows starting at grid row top_, and a cached cursor row in
// currentRow_, over the linked data set. Notices from the data set arrive in the overrides at the
// end; most of them run Follow, which refreshes the cached row and shifts the window, before the
// matching Link hook tells the grid, so the hook sees the new window. Reading goes through
// TRowScope, while MoveToRow is what moves the cursor itself.
void TGridDataLink::SetBufferCount(int count) {
    if (count < 1 || count > MaxBufferCount)
        throw EInvalidOperation("Grid buffer count " + IntToStr(count) + " out of range 1.." + IntToStr(MaxBufferCount));
    if (count == bufferCount_) return;
    bufferCount_ = count;
    Follow();
}

// InsertPosition counts from 1 and grid rows from 0, so position 3 is row 2.
int TGridDataLink::InsertRow() const {
    TDataSet* ds = DataSet();
    return Active() && ds->State() == dsInsert ? ds->InsertPosition() - 1 : -1;
}

int TGridDataLink::RowCount() const {
    if (!Active()) return 0;
    return DataSet()->RecordCount() + (InsertRow() >= 0 ? 1 : 0);
}

int TGridDataLink::RecordCount() const { return std::clamp(RowCount() - top_, 0, bufferCount_); }

int TGridDataLink::CursorRow() const {
    if (!Active()) return -1;
    int insertRow = InsertRow();
    if (insertRow >= 0) return insertRow;
    int recNo = DataSet()->RecNo();
    return recNo > 0 ? recNo - 1 : -1;
}

int TGridDataLink::ActiveRecord() const {
    int row = CurrentRow();
    return row >= top_ && row < top_ + RecordCount() ? row - top_ : -1;
}

bool TGridDataLink::IsInsertRow(int row) const { return row >= 0 && row == InsertRow(); }

int TGridDataLink::RecNoOfRow(int row) const {
    if (row < 0 || row >= RowCount()) return 0;
    // With 4 stored records and an insert at row 2 there are 5 rows: row 1 is record 2, row 2
    // gives -1 and row 3 is record 3.
    int insertRow = InsertRow();
    if (insertRow < 0 || row < insertRow) return row + 1;
    return row == insertRow ? -1 : row;
}

TBookmark TGridDataLink::BookmarkOfRow(int row) const {
    int recNo = RecNoOfRow(row);
    if (recNo <= 0) return {};
    TActiveRecordScope scope(*DataSet(), recNo);
    return scope.Bookmark();
}

void TGridDataLink::SetTopRow(int row) {
    top_ = row;
    ClampTop();
}

// Top 9 with 12 rows and a window of 5 becomes 7; with fewer rows than the window holds it becomes
// 0.
void TGridDataLink::ClampTop() { top_ = std::clamp(top_, 0, std::max(0, RowCount() - bufferCount_)); }

void TGridDataLink::Follow() {
    currentRow_ = CursorRow();
    int current = currentRow_;
    if (current >= 0) {
        if (current < top_) top_ = current;
        else if (current >= top_ + bufferCount_) top_ = current - bufferCount_ + 1;
    }
    ClampTop();
}

TGridDataLink::TRowScope::TRowScope(const TGridDataLink& link, int row) : row_(row) {
    int recNo = link.RecNoOfRow(row);
    if (recNo == 0) return;
    if (recNo > 0) {
        scope_.emplace(*link.DataSet(), recNo);
        if (!scope_->Valid()) return;
    }
    valid_ = true;
    ++link.rowsRead_;
    if (link.OnReadRow) link.OnReadRow(row);
}

void TGridDataLink::MoveToRow(int row) {
    if (!Active() || row == CurrentRow() || IsInsertRow(row)) return;
    TDataSet* ds = DataSet();
    int recNo = RecNoOfRow(row);
    if (recNo <= 0) return;
    if (ds->State() == dsEdit || ds->State() == dsInsert) {
        // Taken before the post, while the row number still leads to this record.
        TBookmark target = BookmarkOfRow(row);
        ds->CheckBrowseMode();
        if (ds->BookmarkValid(target)) ds->GotoBookmark(target);
        return;
    }
    ds->MoveBy(recNo - ds->RecNo());
}

void TGridDataLink::ActiveChanged() {
    top_ = 0;
    modified_ = false;
    Follow();
    LinkActiveChanged();
}

void TGridDataLink::DataSetChanged() {
    Follow();
    LinkDataChanged();
}

void TGridDataLink::DataSetScrolled() {
    Follow();
    LinkScrolled();
}

void TGridDataLink::RecordChanged(TField* field) {
    // A change of the whole record (a new one, a cancel) drops what the editor held.
    if (!field) modified_ = false;
    // Unlike Follow this leaves top_ alone, so a value change does not scroll the window.
    currentRow_ = CursorRow();
    LinkRecordChanged(field);
}

void TGridDataLink::EditingChanged() {
    if (!Editing()) modified_ = false;
    Follow();
    LinkEditingChanged();
}

void TGridDataLink::UpdateData() {
    // The flag is cleared after the hook, so a hook that raises leaves the text marked as
    // unwritten.
    LinkUpdateData();
    modified_ = false;
}

void TGridDataLink::LayoutChanged() {
    Follow();
    LinkLayoutChanged();
}

void TGridDataLink::FocusControl(TField* field) { LinkFocusControl(field); }
