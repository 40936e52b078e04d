// The data link of a data grid: a window of rows (BufferCount rows from TopRow) over the data set, the
// current record inside it, and the row of a record being inserted. Rows are read through
// TActiveRecordScope, so drawing them never moves the cursor and only the rows asked for are read;
// the window follows the cursor when it moves. Qt-free; leans on DB.h.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/db/DB.h"

class TGridDataLink : public TDataLink {
public:
    // No screen shows more rows than this; a larger window is refused.
    static constexpr int MaxBufferCount = 10000;

    TGridDataLink() = default;

    // Rows the grid shows in full; 1 to MaxBufferCount (else EInvalidOperation).
    int BufferCount() const { return bufferCount_; }
    void SetBufferCount(int count);

    // The grid's rows: the records in index order, and the record being inserted at its place.
    // 0 while the link is inactive.
    int RowCount() const;
    // The grid row at the top of the window (from 0). Setting it scrolls the window without moving
    // the cursor; it is kept inside the rows so that the window stays as full as the rows allow.
    int TopRow() const { return top_; }
    void SetTopRow(int row);
    // Rows inside the window.
    int RecordCount() const;
    // The current record's index inside the window; -1 when it lies outside or there is none.
    int ActiveRecord() const;
    // The current record's grid row; -1 when there is none. Taken at each notice of the data set, so
    // it stays the cursor's row while a row scope lets the fields (and RecNo) answer for another row.
    int CurrentRow() const { return Active() ? currentRow_ : -1; }
    // Record number (from 1) of a grid row; -1 for the record being inserted; 0 for no such row.
    int RecNoOfRow(int row) const;
    bool IsInsertRow(int row) const;
    // The bookmark of a stored record's row (read without moving the cursor); invalid otherwise.
    TBookmark BookmarkOfRow(int row) const;

    // While it lives, the data set's fields answer for one grid row. The record being inserted needs
    // no scope (its values are the edit buffer); a row that does not exist leaves the scope invalid.
    class TRowScope {
    public:
        TRowScope(const TGridDataLink& link, int row);
        TRowScope(const TRowScope&) = delete;
        TRowScope& operator=(const TRowScope&) = delete;
        bool Valid() const { return valid_; }
        int Row() const { return row_; }

    private:
        std::optional<TActiveRecordScope> scope_;
        int row_;
        bool valid_ = false;
    };
    // Runs f while the fields answer for the row; false (f not run) when there is no such row.
    template <class F>
    bool ReadRow(int row, F&& f) const {
        TRowScope scope(*this, row);
        if (!scope.Valid()) return false;
        f();
        return true;
    }
    // Rows read since the link was made (or reset): one per scope opened.
    uint64_t RowsRead() const { return rowsRead_; }
    void ResetRowsRead() { rowsRead_ = 0; }
    // Called with each grid row read (tests and benchmarks watch what is read).
    std::function<void(int row)> OnReadRow;

    // Makes the record of a grid row current: a pending edit is posted first (which may raise), and
    // the record is found again by its bookmark, since posting can move rows.
    void MoveToRow(int row);

    // The grid's in-place editor holds text not yet written into its field.
    bool Modified() const { return modified_; }
    void Modify() { modified_ = true; }
    void Reset() { modified_ = false; }

protected:
    // What the grid hears, after the window has followed the change.
    virtual void LinkActiveChanged() {}
    virtual void LinkDataChanged() {}                  // rows, their number or their values
    virtual void LinkScrolled() {}                     // the cursor moved
    virtual void LinkRecordChanged(TField* /*field*/) {}  // values of the current record
    virtual void LinkEditingChanged() {}
    virtual void LinkUpdateData() {}                   // write the editor's text into its field
    virtual void LinkLayoutChanged() {}                // fields came, went, moved or changed their look
    virtual void LinkFocusControl(TField* /*field*/) {}

    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void RecordChanged(TField* field) override;
    void EditingChanged() override;
    void UpdateData() override;
    void LayoutChanged() override;
    void FocusControl(TField* field) override;

private:
    friend class TRowScope;
    // The record being inserted: its grid row, or -1.
    int InsertRow() const;
    // Keeps the current row inside the window and the window inside the rows.
    void Follow();
    void ClampTop();
    int CursorRow() const;

    int bufferCount_ = 1;
    int top_ = 0;
    int currentRow_ = -1;
    bool modified_ = false;
    mutable uint64_t rowsRead_ = 0;
};
