// Stands in for the class library's grids unit: TCustomGrid (counts, sizes, fixed lines, current cell,
// selection, scrolling by whole cells, sizing and moving lines with the mouse, the in-place editor),
// TDrawGrid and TStringGrid (texts and objects stored per row, Cols/Rows as string lists). The widget is
// a scroll area whose viewport the grid paints itself, cell by cell through DrawCell; geometry and key
// moves are the plain classes TGridAxis and GridKeyMove, so they are tested without a window.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/StringList.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Mask.h"

class QPainter;
class TCustomGrid;
class TGridScrollArea;

QW_DECLARE_EXCEPTION(EInvalidGridOperation, Exception)

enum TGridDrawStateFlag : unsigned { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = unsigned;

// A cell: X the column, Y the row; -1 outside.
struct TGridCoord {
    int X = -1, Y = -1;
    bool operator==(const TGridCoord&) const = default;
};

// A range of cells, both corners included.
struct TGridRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TGridRect&) const = default;
    bool Contains(int col, int row) const { return col >= Left && col <= Right && row >= Top && row <= Bottom; }
};

enum TGridOption : unsigned {
    goFixedVertLine = 1u << 0, goFixedHorzLine = 1u << 1, goVertLine = 1u << 2, goHorzLine = 1u << 3,
    goRangeSelect = 1u << 4, goDrawFocusSelected = 1u << 5, goRowSizing = 1u << 6, goColSizing = 1u << 7,
    goRowMoving = 1u << 8, goColMoving = 1u << 9, goEditing = 1u << 10, goTabs = 1u << 11, goRowSelect = 1u << 12,
    goAlwaysShowEditor = 1u << 13, goThumbTracking = 1u << 14,
};
using TGridOptions = unsigned;
constexpr TGridOptions DefaultStringGridOptions = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
QW_ENUM_TYPE(TScrollStyle, ssNone, ssHorizontal, ssVertical, ssBoth)

// The input-method setting of a text control. Kept and streamed; there is no input method here to drive.
enum TImeMode : uint8_t { imDisable, imClose, imOpen, imDontCare, imSAlpha, imAlpha, imHira, imSKata, imKata, imChinese,
                          imSHanguel, imHanguel };
QW_ENUM_TYPE(TImeMode, imDisable, imClose, imOpen, imDontCare, imSAlpha, imAlpha, imHira, imSKata, imKata, imChinese,
             imSHanguel, imHanguel)

using TDrawCellEvent = TEvent<void(TObject* Sender, int ACol, int ARow, const TRect& Rect, TGridDrawState State)>;
using TSelectCellEvent = TEvent<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;
using TGetEditEvent = TEvent<void(TObject* Sender, int ACol, int ARow, std::string& Value)>;
using TSetEditEvent = TEvent<void(TObject* Sender, int ACol, int ARow, const std::string& Value)>;
using TMovedEvent = TEvent<void(TObject* Sender, int FromIndex, int ToIndex)>;
// A wheel turn over the grid (WheelDelta in Qt's eighths of a degree, 120 a notch); Handled keeps the
// grid from scrolling.
using TMouseWheelEvent = TEvent<void(TObject* Sender, TShiftState Shift, int WheelDelta, const TPoint& MousePos, bool& Handled)>;

extern const char* const SGridIndexOutOfRange;   // "Grid index out of range"
extern const char* const SFixedColTooBig;        // "Fixed column count must be less than column count"
extern const char* const SFixedRowTooBig;        // "Fixed row count must be less than row count"
extern const char* const SGridTooLarge;          // "Grid too large for operation"
extern const char* const SInvalidStringGridOp;   // "Cannot insert or delete rows from grid"

// One direction of the grid: how many lines, how many fixed, their sizes and the first scrolled line
// in view. Positions are client pixels; each line is followed by its grid line (LineWidth, or
// FixedLineWidth after a fixed line).
class TGridAxis {
public:
    static constexpr int MaxCount = 2000000;   // lines per direction
    int Count() const { return count_; }
    void SetCount(int count);                  // raises EInvalidGridOperation beyond MaxCount; sizes kept
    int Fixed = 1;
    int DefaultSize = 24;
    int LineWidth = 1, FixedLineWidth = 1;
    int First = 1;                             // TopRow or LeftCol
    int Size(int index) const;                 // 0 outside
    void SetSize(int index, int size);
    void ResetSizes();                         // every line back to DefaultSize
    void MoveLine(int from, int to);           // the size moves with its line
    int Extent(int index) const { return Size(index) + (index < Fixed ? FixedLineWidth : LineWidth); }
    int FixedExtent() const;
    // Client position of a line's start; -1 when it is scrolled off or not in view within client.
    int Position(int index, int client) const;
    // The line at a client position (fixed ones first), -1 past the last.
    int LineAt(int pos, int client) const;
    int LastVisible(int client) const;         // last line at least partly in view, fixed ones included
    int FullVisibleCount(int client) const;    // scrolled lines entirely in view (at least 1 when any)
    int MaxFirst(int client) const;            // the highest First that still fills the view
    void ClampFirst(int client);

private:
    int count_ = 5;
    std::vector<int> sizes_;   // empty: all DefaultSize
};

// What a key does to the current cell and the top-left cell (the class library's grid key table):
// arrows, Page Up/Down, Home/End, with Ctrl the page and corner forms, Tab through tab stops.
struct TGridKeyMove {
    TGridCoord Current, TopLeft;
    bool Handled = false;
};
TGridKeyMove GridKeyMove(WORD key, TShiftState shift, TGridCoord current, TGridCoord topLeft, int colCount,
                         int rowCount, int fixedCols, int fixedRows, int pageWidth, int pageHeight, TGridOptions options,
                         const std::vector<bool>& tabStops);

// The grid's editor: a masked edit placed over the current cell, owned by the grid and standing on it.
class TInplaceEdit : public TCustomMaskEdit {
public:
    explicit TInplaceEdit(TComponent* owner);
    std::string ClassName() const override { return "TInplaceEdit"; }
    TCustomGrid* Grid() const { return grid_; }
    void SetGrid(TCustomGrid* grid) { grid_ = grid; }
    // Places the editor on a cell rectangle (client coordinates of the grid) and shows it.
    void Move(const TRect& rect);
    // Text, mask and length from the grid for its current cell.
    virtual void UpdateContents();
    void KeyDown(WORD& key, TShiftState shift) override;
    void KeyPress(TKeyChar& key) override;
    bool WantsKey(WORD key) const override;

protected:
    // The editor's bounds changed (Move).
    virtual void BoundsChanged() {}
    // Whether typing may change the text: the grid's answer.
    virtual bool EditCanModify() const;
    void Change() override;

private:
    TCustomGrid* grid_ = nullptr;
    bool updating_ = false;
};

class TCustomGrid : public TCustomControl {
public:
    explicit TCustomGrid(TComponent* owner);
    ~TCustomGrid() override;
    std::string ClassName() const override { return "TCustomGrid"; }

    // Counts and sizes
    int ColCount() const { return cols_.Count(); }
    void SetColCount(int count);
    int RowCount() const { return rows_.Count(); }
    void SetRowCount(int count);
    int FixedCols() const { return cols_.Fixed; }
    void SetFixedCols(int count);  // raises SFixedColTooBig unless below ColCount
    int FixedRows() const { return rows_.Fixed; }
    void SetFixedRows(int count);
    int DefaultColWidth() const { return cols_.DefaultSize; }
    void SetDefaultColWidth(int width);   // every column takes it, as the class library does
    int DefaultRowHeight() const { return rows_.DefaultSize; }
    void SetDefaultRowHeight(int height);
    int ColWidths(int col) const { return cols_.Size(col); }
    void SetColWidths(int col, int width);
    int RowHeights(int row) const { return rows_.Size(row); }
    void SetRowHeights(int row, int height);
    int GridLineWidth() const { return lineWidth_; }
    void SetGridLineWidth(int width);
    TColor FixedColor() const { return fixedColor_; }
    void SetFixedColor(TColor color);
    TGridOptions Options() const { return options_; }
    void SetOptions(TGridOptions options);
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle style);
    bool DefaultDrawing() const { return defaultDrawing_; }
    void SetDefaultDrawing(bool on);
    bool TabStops(int col) const;
    void SetTabStops(int col, bool stop);
    const TGridAxis& ColAxis() const { return cols_; }
    const TGridAxis& RowAxis() const { return rows_; }

    // Current cell, selection, scrolling
    int Col() const { return current_.X; }
    void SetCol(int col);
    int Row() const { return current_.Y; }
    void SetRow(int row);
    TGridRect Selection() const;
    void SetSelection(const TGridRect& rect);
    int TopRow() const { return rows_.First; }
    void SetTopRow(int row);
    int LeftCol() const { return cols_.First; }
    void SetLeftCol(int col);
    int VisibleColCount() const;
    int VisibleRowCount() const;
    // Moves the current cell (SelectCell may refuse); MoveAnchor collapses the selection, Show scrolls
    // the cell into view.
    void MoveColRow(int col, int row, bool moveAnchor, bool show);

    // Geometry in client coordinates (the painted area, below no header of its own)
    TRect CellRect(int col, int row) const;  // without the grid lines; empty when not in view
    TGridCoord MouseCoord(int x, int y) const;
    void MouseToCell(int x, int y, int& col, int& row) const;
    void InvalidateCell(int col, int row);
    void InvalidateRow(int row);
    void InvalidateCol(int col);
    void InvalidateGrid() { Invalidate(); }
    int ClientWidth() const override;
    int ClientHeight() const override;

    // Editing
    bool EditorMode() const { return editorMode_; }
    void SetEditorMode(bool on);
    TInplaceEdit* InplaceEditor() const { return editor_; }
    void ShowEditor();
    void HideEditor();
    void InvalidateEditor();
    int InplaceCol() const { return inplaceCol_; }
    int InplaceRow() const { return inplaceRow_; }

    // Lines
    void MoveColumn(int fromIndex, int toIndex);
    void MoveRow(int fromIndex, int toIndex);
    virtual void DeleteColumn(int col);
    virtual void DeleteRow(int row);

    TSelectCellEvent OnSelectCell;
    TNotifyEvent OnTopLeftChanged;
    TMouseWheelEvent OnMouseWheel;
    // The wheel's hook: OnMouseWheel; true when it handled the turn (the grid then does not scroll).
    virtual bool DoMouseWheel(TShiftState shift, int wheelDelta, const TPoint& mousePos);

    // Keys as the platform dispatches them (public so the editor and tests reach them).
    void KeyDown(WORD& key, TShiftState shift) override;
    // A character typed on the grid: with editing it opens the editor and goes there (the class
    // library's character message), else GridKeyPress.
    void KeyPress(TKeyChar& key) override;
    // The class library's key press of the grid (OnKeyPress; Enter opens or closes the editor); the
    // editor's characters pass here first.
    virtual void GridKeyPress(TKeyChar& key);
    bool WantsKey(WORD key) const override;

    // The in-place editor's hooks.
    virtual bool CanEditAcceptKey(TKeyChar key) const;
    virtual bool CanEditModify() const;
    virtual bool CanEditShow() const;
    virtual std::string GetEditText(int col, int row) const;
    virtual void SetEditText(int col, int row, const std::string& value);
    virtual std::string GetEditMask(int col, int row) const;
    virtual int GetEditLimit() const { return 0; }
    // The editor's text changed (the class library's child command): stores it through SetEditText.
    virtual void EditorTextChanged();

protected:
    // One cell; Rect is the cell less its grid lines, in client coordinates. The base draws nothing.
    virtual void DrawCell(int col, int row, const TRect& rect, TGridDrawState state);
    // Every cell in view, then the focus rectangle (the controls layer's paint hook, on the viewport).
    void Paint() override;
    virtual bool SelectCell(int col, int row);
    virtual void TopLeftChanged();
    virtual void ColumnMoved(int fromIndex, int toIndex);
    virtual void RowMoved(int fromIndex, int toIndex);
    virtual void ColWidthsChanged();
    virtual void RowHeightsChanged();
    // The line counts changed (old counts given): TStringGrid drops what fell off.
    virtual void SizeChanged(int oldColCount, int oldRowCount);
    // The focus rectangle of the current cell drawn at rect; false draws none. The base: the whole cell.
    virtual bool FocusRect(int col, int row, const TRect& rect, TRect& focus) const;
    // Whether the view scrolls while a scroll bar's thumb is dragged: goThumbTracking here.
    virtual bool ScrollTracking() const;
    // Gives the scroll bars what ScrollTracking answers now.
    void ApplyScrollTracking();
    virtual TInplaceEdit* CreateEditor();
    // Places and fills the editor when it may show, else hides it.
    void UpdateEdit();
    // Stores the editor's text into its cell (SetEditText).
    void UpdateText();
    void HideEdit();
    // Opens the editor and types the character into it.
    void ShowEditorChar(TKeyChar ch);
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    bool QtEvent(QObject* watched, QEvent* event) override;
    void Resize() override;
    void FontChanged() override;
    void ColorChanged() override;
    void DoExit() override;
    // Whether the grid (or its editor) is its form's active control: the focused cell shows.
    bool IsActiveControl() const;
    // Brings a cell into view by moving the top-left cell.
    void ClampInView(TGridCoord cell);
    void MoveTopLeft(int col, int row);
    void PaintViewport(QPainter& painter, const QRect& area);

private:
    friend class TGridScrollArea;
    friend class TInplaceEdit;
    void SizesChanged();
    void SyncScrollBars();
    void ScrollBarMoved(bool vertical, int value);
    void ClampCurrent();
    void MoveCurrent(int col, int row, bool moveAnchor, bool show);
    void UpdateLineWidths();
    TGridCoord Anchor() const { return anchor_; }

    TGridScrollArea* area_ = nullptr;
    TGridAxis cols_, rows_;
    TGridCoord current_{1, 1}, anchor_{1, 1};
    TGridOptions options_ = DefaultStringGridOptions;
    TScrollStyle scrollBars_ = ssBoth;
    int lineWidth_ = 1;
    TColor fixedColor_ = clBtnFace;
    bool defaultDrawing_ = true;
    std::vector<bool> tabStops_;   // empty: every column
    bool editorMode_ = false;
    TInplaceEdit* editor_ = nullptr;
    int inplaceCol_ = -1, inplaceRow_ = -1;
    bool syncing_ = false;
    // Mouse state: sizing or moving a line, or selecting with the button held.
    enum class TGridState { Normal, Selecting, RowSizing, ColSizing, RowMoving, ColMoving };
    TGridState state_ = TGridState::Normal;
    int sizingIndex_ = -1, sizingPos_ = 0, sizingOffset_ = 0;
    int moveIndex_ = -1, movePos_ = -1;
};

class TDrawGrid : public TCustomGrid {
public:
    explicit TDrawGrid(TComponent* owner) : TCustomGrid(owner) {}
    std::string ClassName() const override { return "TDrawGrid"; }
    // OnDrawCell gets each cell after the default drawing; the edit events stand in for the editor's
    // text and mask when set.
    TDrawCellEvent OnDrawCell;
    TGetEditEvent OnGetEditMask, OnGetEditText;
    TSetEditEvent OnSetEditText;
    TMovedEvent OnColumnMoved, OnRowMoved;

    std::string GetEditText(int col, int row) const override;
    void SetEditText(int col, int row, const std::string& value) override;
    std::string GetEditMask(int col, int row) const override;

protected:
    void DrawCell(int col, int row, const TRect& rect, TGridDrawState state) override;
    void ColumnMoved(int fromIndex, int toIndex) override;
    void RowMoved(int fromIndex, int toIndex) override;
};

class TStringGrid;

// A column or a row of a string grid as a string list: Count is the other direction's count, lines
// are the cells; lines cannot be inserted or deleted (SInvalidStringGridOp).
class TStringGridStrings : public TStrings {
public:
    TStringGridStrings(TStringGrid* grid, int index, bool isColumn) : grid_(grid), index_(index), column_(isColumn) {}
    std::string ClassName() const override { return "TStringGridStrings"; }
    void Assign(const TPersistent* source) override;
    int Count() const override;
    std::string Strings(int index) const override;
    void SetStrings(int index, const std::string& s) override;
    TObject* Objects(int index) const override;
    void SetObjects(int index, TObject* object) override;
    // The first empty line takes the text (-1 when there is none).
    int Add(const std::string& s) override;
    void Insert(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override;

private:
    int CheckIndex(int index) const;
    TStringGrid* grid_;
    int index_;
    bool column_;
};

class TStringGrid : public TDrawGrid {
public:
    explicit TStringGrid(TComponent* owner);
    ~TStringGrid() override;
    std::string ClassName() const override { return "TStringGrid"; }

    // Cells[col, row]; any cell of the grid, raising SGridIndexOutOfRange outside it.
    std::string Cells(int col, int row) const;
    void SetCells(int col, int row, const std::string& text);
    TObject* Objects(int col, int row) const;
    void SetObjects(int col, int row, TObject* object);
    TStrings* Cols(int col);
    void SetCols(int col, const TStrings* list) { Cols(col)->Assign(list); }
    TStrings* Rows(int row);
    void SetRows(int row, const TStrings* list) { Rows(row)->Assign(list); }

    std::string GetEditText(int col, int row) const override;
    void SetEditText(int col, int row, const std::string& value) override;

protected:
    // DefaultDrawing writes the text 2 pixels in, then OnDrawCell runs.
    void DrawCell(int col, int row, const TRect& rect, TGridDrawState state) override;
    void ColumnMoved(int fromIndex, int toIndex) override;
    void RowMoved(int fromIndex, int toIndex) override;
    void SizeChanged(int oldColCount, int oldRowCount) override;

private:
    struct Cell {
        std::string text;
        TObject* object = nullptr;
    };
    using RowCells = std::vector<Cell>;   // grows to the last column written
    const Cell* Find(int col, int row) const;
    Cell& Take(int col, int row);
    void CheckCell(int col, int row) const;
    std::vector<std::unique_ptr<RowCells>> cells_;   // per row; nullptr: a row never written
    std::map<int, std::unique_ptr<TStringGridStrings>> colLists_, rowLists_;
};
