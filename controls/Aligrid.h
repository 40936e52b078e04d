// TStringAlignGrid: the system's string grid, over the platform grid (platform/ui/Grids). It keeps
// formatting for single cells, whole columns and rows and the fixed cells of a column or row (alignment,
// word wrap, editability, brushes, fonts, selected colours, edit mask, hint, cell control) in a plain
// store (TCellPropertyStore) that resolves a cell's effective setting, and writes and reads that store
// in its form definition ("PropCell", "PropCol", ..., plus the older properties it still reads). As a
// control it draws each cell in steps (button, background, check picture or text), moves between cells
// by the next-cell rules, copies and pastes through the clipboard, inserts, removes, exchanges and sorts
// lines, and edits cells in place (TNewInplaceEdit) with before, validate, after and cancel events.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CodeConverter.h"
#include "platform/classes/StringList.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Grids.h"

class TReader;
class TWriter;
class TStringAlignGrid;
class TNewInplaceEdit;

enum class TMyAlign : uint8_t { alRight, alLeft, alCenter, alDefault };
QW_ENUM_TYPE(TMyAlign, alRight, alLeft, alCenter, alDefault)
enum T_Wordwrap : uint8_t { ww_none, ww_wordwrap, ww_ellipsis, ww_default };
QW_ENUM_TYPE(T_Wordwrap, ww_none, ww_wordwrap, ww_ellipsis, ww_default)
// The cell control: 0 none, 1 ellipsis button, 2 check box, 3 combo list, 4 text only. Kept as the byte
// the stream carries, so a kind of another value survives a round trip.
using TCellControlKind = uint8_t;
enum : TCellControlKind { ckNone = 0, ckEllipsis = 1, ckCheckBox = 2, ckComboList = 3, ckTextOnly = 4 };

// Where Tab and the edit move go next, and what they do past the last cell.
enum T_nextcell : uint8_t { nc_rightdown, nc_downright, nc_leftdown, nc_downleft, nc_leftup, nc_upleft, nc_rightup, nc_upright };
QW_ENUM_TYPE(T_nextcell, nc_rightdown, nc_downright, nc_leftdown, nc_downleft, nc_leftup, nc_upleft, nc_rightup, nc_upright)
enum T_lastcell : uint8_t { lc_newcolrow, lc_stop, lc_first, lc_exit };
QW_ENUM_TYPE(T_lastcell, lc_newcolrow, lc_stop, lc_first, lc_exit)
// Shift reverses a direction: 0<->4, 1<->5, 2<->6, 3<->7.
constexpr T_nextcell OppositeNextCell(T_nextcell d) { return static_cast<T_nextcell>((d + 4) % 8); }

// A comparison's answer: 2 the first sorts before the second, 1 equal, 0 after.
using t_relation = int;
constexpr t_relation trAfter = 0, trEqual = 1, trBefore = 2;

using TCompareFunction = TEvent<t_relation(TObject* Sender, int Key, int Compare1, int Compare2)>;
using TCellEvent = TEvent<void(TObject* Sender, int ACol, int ARow)>;
using TCellEventBool = TEvent<void(TObject* Sender, int ACol, int ARow, bool& Result)>;
using TColEvent = TEvent<void(TObject* Sender, int ACol)>;
using TRowEvent = TEvent<void(TObject* Sender, int ARow)>;
// The data grid has an event of the same name with another signature; this is the string grid's.
using TAlignCalcCellColorsEvent =
    TEvent<void(TObject* Sender, int ACol, int ARow, const TRect& ARect, TGridDrawState AState, TFont* AFont, TBrush* ABrush)>;
using TShowHintCellProc =
    TEvent<void(TObject* Sender, int ACol, int ARow, std::string& HintStr, bool& CanShow, TPoint& HintPos)>;

// ---- the grid's rules, plain -----------------------------------------------------------------------

struct TGridShape {
    int ColCount = 0, RowCount = 0, FixedCols = 0, FixedRows = 0;
};
// What the step past the last cell asks of the grid before going to Cell (given in the grid as it is
// after that): append a row or column, or insert one at the first non-fixed line.
enum TNextCellInsert : uint8_t { niNone, niAppendRow, niAppendCol, niInsertRow, niInsertCol };
struct TNextCellResult {
    TGridCoord Cell;          // (-1, -1): no cell
    TNextCellInsert Insert = niNone;
    bool ExitForm = false;    // lc_exit: the form moves on to its next control
};
TNextCellResult NextCell(TGridCoord from, T_nextcell dir, T_lastcell last, const TGridShape& shape);

// A decimal number (sign, digits, optional fraction; blanks around allowed), of any length.
bool IsNumberText(std::string_view text);
// Numeric order of two number texts, exactly, whatever their length: <0, 0, >0.
int CompareNumberTexts(std::string_view a, std::string_view b);
// The grid's text comparison (character codes, case-sensitive), or numeric when the line holds numbers.
t_relation CompareCellTexts(const std::string& a, const std::string& b, bool numeric);
// The lines first..last in sorted order (original indexes), stable: equal lines keep their order.
std::vector<int> StableSortOrder(int first, int last, bool ascending, const std::function<t_relation(int, int)>& compare);

// The copy range: a right edge below the left or negative becomes the last column, a negative left 0;
// likewise bottom and top.
TGridRect NormalizeCopyRange(TGridRect sel, int colCount, int rowCount);
// Each cell's text and a tab, each row ended by CR LF.
std::string CopyRangeText(const TGridRect& range, const std::function<std::string(int, int)>& text);
struct TPasteCell {
    int Col, Row;
    std::string Text;
};
// Where pasted text goes: lines from startRow, tab-separated fields from startCol, up to endCol/endRow
// (unbounded when not past the start: a selection one line across). More than MaxPasteCells cells raise EInvalidGridOperation.
constexpr size_t MaxPasteCells = 4000000;
std::vector<TPasteCell> PasteCells(const std::string& text, int startCol, int startRow, int endCol, int endRow);

// The first bytes of an edit mask that fit 255 bytes of the system code page, whole characters only
// (a double-byte character is never split).
std::string CutEditMask(const std::string& mask);

// The font and brush kinds the records hold.
class TMyFont : public TFont {
public:
    std::string ClassName() const override { return "TMyFont"; }
};
class TMyBrush : public TBrush {
public:
    std::string ClassName() const override { return "TMyBrush"; }
};

// The items of a combo-list control.
class TGridStrings : public TStringList {
public:
    std::string ClassName() const override { return "TGridStrings"; }
    // ListOnly false and DropDownCount 8, the lines of any string list, and ListOnly, DropDownCount and
    // Separator of another TGridStrings.
    void Assign(const TPersistent* source) override;
    bool ListOnly = false;
    int DropDownCount = 8;
    std::string Separator = "\t";
};

class TControlInfo : public TPersistent {
public:
    TControlInfo() = default;
    ~TControlInfo() override;
    std::string ClassName() const override { return "TControlInfo"; }
    void Assign(const TPersistent* source) override;

    TNotifyEvent OnChange;
    TCellControlKind Kind() const { return kind_; }
    void SetKind(TCellControlKind kind);
    const std::string& Text() const { return text_; }
    void SetText(const std::string& text);              // kind 4 only
    const std::string& CheckedText() const { return checkedText_; }
    void SetCheckedText(const std::string& text);       // kind 2 only
    const std::string& UncheckedText() const { return uncheckedText_; }
    void SetUncheckedText(const std::string& text);     // kind 2 only
    TGridStrings* Items() const { return items_.get(); }  // present only while kind is 3
    void SetItems(const TStrings* items);               // kind 3 only

protected:
    virtual void Changed();

private:
    TCellControlKind kind_ = ckNone;
    std::string text_, checkedText_, uncheckedText_;
    std::unique_ptr<TGridStrings> items_;
};

// One property record of a cell, a column or a row; a value of "not set" leaves the setting to the
// next record in the resolution order.
class TCellProperties : public TPersistent {
public:
    explicit TCellProperties(TStringAlignGrid* grid);
    ~TCellProperties() override;
    std::string ClassName() const override { return "TCellProperties"; }

    uint8_t Editable = 0;                 // 0 not set, 1 not editable, 2 editable
    std::string EditMask;
    T_Wordwrap Wordwrap = ww_default;
    TMyAlign Alignment = TMyAlign::alDefault;
    TStringAlignGrid* Grid;               // not owned: told of every change

    TMyBrush* Brush() const { return brush_.get(); }
    TMyBrush* SelectedBrush() const { return selectedBrush_.get(); }
    TMyFont* Font() const { return font_.get(); }
    TMyFont* SelectedFont() const { return selectedFont_.get(); }
    TControlInfo* ControlInfo() const { return control_.get(); }
    // Each copies the source into an object of its own (made when missing); nullptr frees it.
    void SetBrush(const TBrush* brush);
    void SetSelectedBrush(const TBrush* brush);
    void SetFont(const TFont* font);
    void SetSelectedFont(const TFont* font);
    void SetControlInfo(const TControlInfo* control);

    virtual void WriteData(TWriter& writer) const;
    virtual void ReadItem(int tag, TReader& reader, TStringAlignGrid* grid);
    // Every field from source (copies of fonts, brushes and control); nullptr resets to a new record.
    virtual void Assign(const TCellProperties* source);
    virtual bool IsEmpty() const;
    virtual std::unique_ptr<TCellProperties> Clone() const;
    void Assign(const TPersistent* source) override { Assign(dynamic_cast<const TCellProperties*>(source)); }

private:
    void Bind(TPersistent* object);
    std::unique_ptr<TMyBrush> brush_, selectedBrush_;
    std::unique_ptr<TMyFont> font_, selectedFont_;
    std::unique_ptr<TControlInfo> control_;
};

// Font, brush and control values of the stream (also read by the older properties).
void WriteGridFont(TWriter& writer, const TFont& font);
void ReadGridFont(TReader& reader, TFont& font);
void WriteGridBrush(TWriter& writer, const TBrush& brush);
void ReadGridBrush(TReader& reader, TBrush& brush);
void WriteGridControl(TWriter& writer, const TControlInfo& control);
void ReadGridControl(TReader& reader, TControlInfo& control);

// The grid's record lists and hints, and the rules that resolve a cell's effective setting. Plain:
// the grid hands in what the rules need of it (fixed or not, its defaults).
class TCellPropertyStore {
public:
    // Lines a list may reach; the stream addresses at most 65536.
    static constexpr int MaxIndex = TGridAxis::MaxCount;
    using TRecord = std::unique_ptr<TCellProperties>;
    using TList = std::vector<TRecord>;
    enum TListKind { lkCol, lkRow, lkFixedCol, lkFixedRow };

    // What resolution falls back to.
    struct TDefaults {
        TMyAlign Alignment = TMyAlign::alLeft;
        T_Wordwrap Wordwrap = ww_none;
        bool Editable = true;
        std::string EditMask;
        TColor SelectedCellColor = clActiveCaption;
        TColor SelectedFontColor = clWhite;
        const TFont* Font = nullptr;         // the grid's
        const TFont* FixedFont = nullptr;
        const TBrush* Brush = nullptr;       // the grid's
        const TBrush* FixedBrush = nullptr;
        const TControlInfo* Control = nullptr;
    };
    TDefaults Defaults;

    // nullptr for a negative index, one past the list or an empty entry.
    TCellProperties* Find(TListKind kind, int index) const;
    TCellProperties* FindCell(int col, int row) const;
    // Created (through factory) when missing; raises EInvalidGridOperation for an index out of range.
    TCellProperties* Get(TListKind kind, int index);
    TCellProperties* GetCell(int col, int row);
    // Replaces the record at that place (the old one is freed).
    void Put(TListKind kind, int index, TRecord record);
    void PutCell(int col, int row, TRecord record);
    const TList& List(TListKind kind) const { return lists_[kind]; }
    const std::vector<TList>& Cells() const { return cells_; }
    std::function<TRecord()> Factory;

    const std::string* FindHint(int col, int row) const;
    void SetHint(int col, int row, const std::string& hint);
    bool HintsPresent = false;
    const std::vector<std::vector<std::optional<std::string>>>& Hints() const { return hints_; }

    // Resolution (fixed: the cell is in a fixed column or row).
    TMyAlign Alignment(int col, int row, bool fixed) const;
    T_Wordwrap Wordwrap(int col, int row, bool fixed) const;
    bool Editable(int col, int row, bool fixed) const;
    const TFont* Font(int col, int row, bool fixed) const;
    const TBrush* Brush(int col, int row, bool fixed) const;
    TColor SelectedColor(int col, int row) const;
    TColor SelectedFontColor(int col, int row) const;
    std::string EditMask(int col, int row) const;
    const TControlInfo* Control(int col, int row) const;

    // Records follow their lines; the fixed lists never move.
    void InsertRow(int index);
    void InsertColumn(int index);
    void RemoveRow(int index);
    void RemoveColumn(int index);
    void MoveRow(int from, int to);
    void MoveColumn(int from, int to);
    void ExchangeRows(int a, int b);
    void ExchangeColumns(int a, int b);

private:
    template <class F>
    auto Resolve(int col, int row, bool fixed, F pick) const -> decltype(pick(nullptr));
    std::vector<TList> lists_ = std::vector<TList>(4);
    std::vector<TList> cells_;    // by column, then row
    std::vector<std::vector<std::optional<std::string>>> hints_;  // by column, then row
};

// Milliseconds of a steady clock (the incremental search's pause); empty: the system's.
using TTickSource = std::function<int64_t()>;
int64_t SearchTickCount(const TTickSource& source);

// One key of an incremental search over the first tab-separated parts of Items. Backspace drops the
// last character of Search; a character from 32 up starts a new search when more than 2,000 ms passed
// since Tick, is added while Search is under 32 characters, and the first item beginning with Search
// (letter case ignored) is the answer, else the first one beginning with the character alone (Search
// becomes that character). -1: no item matched, or the key was no character.
int IncrementalSearch(const TStrings& items, TKeyChar key, std::string& search, int64_t& tick, int64_t now);

// The drop-down list of a combo cell: a top-most tool window under the editor that never takes the
// focus; the editor hands it the keys while it shows.
class TPopupListbox : public TListBox {
public:
    explicit TPopupListbox(TComponent* owner);
    std::string ClassName() const override { return "TPopupListbox"; }
    std::string Separator = "\t";
    // The part after the first tab of each item, or the whole item (kept, not used further).
    std::vector<std::string> Values;
    std::string SearchText;
    int64_t SearchTick = 0;
    TTickSource TickSource;
    // Whole rows in view.
    int VisibleRows() const;
    // Up, Down, Page Up, Page Down, Home and End move the selection (the list scrolls to it).
    void KeyDown(WORD& key, TShiftState shift) override;
    // The incremental search; Backspace and Esc clear the search text, a match consumes the key.
    void KeyPress(TKeyChar& key) override;
    // A left release closes the owning editor's list, accepting when it is over the list.
    void ListMouseUp(TMouseButton button, int x, int y);

protected:
    bool QtEvent(QObject* watched, QEvent* event) override;
};

// The grid's editor: the cell control of the cell it edits (an ellipsis button, a drop-down list, or
// for a check box no text at all but the check picture).
class TNewInplaceEdit : public TInplaceEdit {
public:
    explicit TNewInplaceEdit(TComponent* owner);
    std::string ClassName() const override { return "TNewInplaceEdit"; }
    TStringAlignGrid* AlignGrid() const;

    TMyAlign Alignment = TMyAlign::alLeft;
    bool Multiline = false;
    int ButtonWidth = 16;
    uint8_t ButtonStyle = 0;           // 0 none, 1 ellipsis, 2 drop-down
    TPopupListbox* List() const { return list_; }
    TPopupListbox* ActiveList() const { return activeList_; }
    bool Dropped() const { return dropped_; }
    std::string SearchText;
    int64_t SearchTick = 0;
    bool Tracking = false, Pressed = false;
    int EditCol = -1, EditRow = -1;
    bool Started = false;
    std::string RestoreText;
    TImeMode ImeMode = imDontCare;     // from the grid; kept only
    std::string ImeName;
    TTickSource TickSource;            // the search's clock (the list asks the editor's)

    void UpdateContents() override;
    void KeyDown(WORD& key, TShiftState shift) override;
    void KeyPress(TKeyChar& key) override;
    bool WantsKey(WORD key) const override;
    void DropDown();
    void CloseUp(bool accept);
    // Space or a click on a check-box cell.
    void ToggleCheck();
    TRect ButtonRect() const;
    void UpdateBounds() { BoundsChanged(); }
    // A press, move and release on the editor (client coordinates).
    void EditMouseDown(TMouseButton button, TShiftState shift, int x, int y);
    void EditMouseMove(TShiftState shift, int x, int y);
    void EditMouseUp(TMouseButton button, TShiftState shift, int x, int y);
    // The hint over the editor at a client point: the current cell's hint text and the place (grid
    // client coordinates, under the point) as OnShowHintCell leaves them. False: no hint of the cell.
    bool EditorHintAt(int x, int y, std::string& text, TPoint& place);
    bool HintShowing() const { return hintShown_; }

protected:
    void BoundsChanged() override;
    bool EditCanModify() const override;
    TPaintMode PaintMode() const override { return TPaintMode::Over; }
    void Paint() override;
    bool QtEvent(QObject* watched, QEvent* event) override;

private:
    bool IsCheckCellNow() const;
    bool ListOnly() const;
    void HideHint();
    TPopupListbox* list_ = nullptr;
    TPopupListbox* activeList_ = nullptr;
    bool dropped_ = false;
    bool swallowChar_ = false;   // the drop-down keys took the key down: its character goes too
    bool listTracking_ = false;  // a press was handed to the list: its moves and release follow
    bool hintShown_ = false;
};

class TStringAlignGrid : public TStringGrid, public ICodeConvertible {
public:
    explicit TStringAlignGrid(TComponent* owner);
    ~TStringAlignGrid() override;
    std::string ClassName() const override { return "TStringAlignGrid"; }

    // Published settings of the control.
    bool ShowCellHints = true;
    TShowHintCellProc OnShowHintCell;
    TCellEvent OnAfterEdit, OnCancelEdit, OnBeforeEdit;
    TCellEventBool OnValidateEdit;
    bool SelectEditText = true;
    bool EditMultiline = false;
    // The editor takes them; there is no input method to drive here.
    TImeMode ImeMode = imDontCare;
    std::string ImeName;
    bool AutoEditNextCell = false;
    T_nextcell NextCellEdit = nc_rightdown;
    T_nextcell NextCellTab = nc_rightdown;
    T_lastcell AfterLastCellEdit = lc_newcolrow;
    T_lastcell AfterLastCellTab = lc_first;
    bool DrawSelection() const { return drawSelection_; }
    void SetDrawSelection(bool on);
    TCompareFunction OnCompareRow, OnCompareCol;
    TNotifyEvent OnColWidthsChanged, OnRowHeightsChanged;
    bool AutoAdjustLastCol() const { return autoAdjustLastCol_; }
    void SetAutoAdjustLastCol(bool on);
    void SetGridLineWidth(int width);
    TColEvent OnFixedColClick;
    TRowEvent OnFixedRowClick;
    // Scrolls while the thumb is dragged (as goThumbTracking does).
    bool RedrawWhileScroll() const { return redrawWhileScroll_; }
    void SetRedrawWhileScroll(bool on);
    TColor GridLineColor() const { return gridLineColor_; }
    void SetGridLineColor(TColor c);
    TNotifyEvent OnEditButtonClick, OnComboBoxClick;
    TAlignCalcCellColorsEvent OnCalcCellColors;
    // Tiled under the non-fixed cells when it has a size.
    TBitmap& BackgroundBitmap() { return background_; }
    const TBitmap& CheckPicture() const { return check_; }
    const TBitmap& UncheckPicture() const { return uncheck_; }
    TGridCoord HintCell() const { return hintCell_; }
    // The hint asked for at a client point: the cell there becomes the hint cell; its hint text and
    // place (the cell's top-left, client coordinates) as OnShowHintCell leaves them. False: no hint.
    bool CellHintAt(int x, int y, std::string& text, TPoint& place);

    // Lines (the records move with them).
    void InsertRow(int index);
    void InsertColumn(int index);
    void RemoveRow(int index);
    void ExchangeRows(int a, int b);
    void ExchangeColumns(int a, int b);
    void Sort(int key, int first, int last, bool byColumn, bool ascending);
    // The default comparisons: the texts of (Key, Compare1) and (Key, Compare2), or of the rows' cells.
    t_relation CompareCol(TObject* sender, int key, int compare1, int compare2);
    t_relation CompareRow(TObject* sender, int key, int compare1, int compare2);

    // The clipboard (Ctrl+Insert, Shift+Delete, Shift+Insert).
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();

    // The next cell of Tab and the edit move from the current one (inserting a line when asked).
    TGridCoord StepNextCell(TGridCoord from, T_nextcell dir, T_lastcell last, bool* inserted = nullptr);
    void AdjustLastCol();

    // The life cycle's steps (the grid's own messages).
    void EndEditEnter(int col, int row, bool reverse);
    void CellLeft(int col, int row);
    void CancelEdit(int col, int row);
    void BeforeEdit(int col, int row);
    bool Editing() const { return editing_; }
    TNewInplaceEdit* Editor() const;

    void KeyDown(WORD& key, TShiftState shift) override;
    void GridKeyPress(TKeyChar& key) override;
    // A character on a cell the editor does not open for is still the grid's key press.
    void KeyPress(TKeyChar& key) override;
    bool CanEditShow() const override;
    std::string GetEditMask(int col, int row) const override;

    void ConvertTexts(const TCodeConverter& converter, TCodePageMode mode, bool withGrids) override;

    // Grid defaults (published).
    TMyAlign Alignment() const { return store_.Defaults.Alignment; }
    void SetAlignment(TMyAlign a);
    T_Wordwrap Wordwrap() const { return store_.Defaults.Wordwrap; }
    void SetWordwrap(T_Wordwrap w);
    bool Editable() const { return store_.Defaults.Editable; }
    void SetEditable(bool e) { store_.Defaults.Editable = e; }
    const std::string& EditMask() const { return store_.Defaults.EditMask; }
    void SetEditMask(const std::string& mask);
    TColor SelectedCellColor() const { return store_.Defaults.SelectedCellColor; }
    void SetSelectedCellColor(TColor c);
    TColor SelectedFontColor() const { return store_.Defaults.SelectedFontColor; }
    void SetSelectedFontColor(TColor c);
    // The fixed-cell brush follows it.
    void SetFixedColor(TColor color);
    TMyFont* FixedFont() { return &fixedFont_; }
    TMyBrush* FixedBrush() { return &fixedBrush_; }
    TControlInfo* DefaultControl() { return &defaultControl_; }
    // The grid's own brush: its colour.
    const TBrush* Brush() const { return &brush_; }

    TCellPropertyStore& Store() { return store_; }
    const TCellPropertyStore& Store() const { return store_; }
    bool IsFixedCell(int col, int row) const { return col < FixedCols() || row < FixedRows(); }
    // The grid's record class: a new empty record for this grid.
    virtual std::unique_ptr<TCellProperties> CreateCellProperties();

    // Accessors
    TCellProperties* GetCellProperties(int col, int row) { return store_.GetCell(col, row); }
    TMyAlign GetAlignCell(int col, int row) const;
    void SetAlignCell(int col, int row, TMyAlign a);
    void ResetAlignCell(int col, int row) { SetAlignCell(col, row, TMyAlign::alDefault); }
    void SetAlignCol(int index, TMyAlign a) { SetAlign(TCellPropertyStore::lkCol, index, a); }
    void SetAlignFixedCol(int index, TMyAlign a) { SetAlign(TCellPropertyStore::lkFixedCol, index, a); }
    void SetAlignRow(int index, TMyAlign a) { SetAlign(TCellPropertyStore::lkRow, index, a); }
    void SetAlignFixedRow(int index, TMyAlign a) { SetAlign(TCellPropertyStore::lkFixedRow, index, a); }
    T_Wordwrap GetWordwrapCell(int col, int row) const;
    void ResetWordwrapCell(int col, int row);
    bool IsEditableCell(int col, int row) const;
    void SetEditableCell(int col, int row, bool editable);
    void SetEditableCol(int col, bool editable);
    void SetEditableRow(int row, bool editable);
    void ResetEditableCell(int col, int row);
    TMyFont* GetFontCell(int col, int row);
    TMyFont* GetFontCol(int index) { return OnDemandFont(store_.Get(TCellPropertyStore::lkCol, index)); }
    TMyFont* GetFontFixedCol(int index) { return OnDemandFont(store_.Get(TCellPropertyStore::lkFixedCol, index)); }
    TMyFont* GetFontRow(int index) { return OnDemandFont(store_.Get(TCellPropertyStore::lkRow, index)); }
    TMyFont* GetFontFixedRow(int index) { return OnDemandFont(store_.Get(TCellPropertyStore::lkFixedRow, index)); }
    void ResetFontCell(int col, int row);
    TMyBrush* GetBrushCell(int col, int row);
    TMyBrush* GetBrushCol(int index) { return OnDemandBrush(store_.Get(TCellPropertyStore::lkCol, index)); }
    TMyBrush* GetBrushFixedCol(int index) { return OnDemandBrush(store_.Get(TCellPropertyStore::lkFixedCol, index)); }
    TMyBrush* GetBrushRow(int index) { return OnDemandBrush(store_.Get(TCellPropertyStore::lkRow, index)); }
    TMyBrush* GetBrushFixedRow(int index) { return OnDemandBrush(store_.Get(TCellPropertyStore::lkFixedRow, index)); }
    void ResetBrushCell(int col, int row);
    TColor GetColorCell(int col, int row) const;
    // The effective font and brush of a cell (what drawing uses).
    const TFont* EffectiveFont(int col, int row) const { return store_.Font(col, row, IsFixedCell(col, row)); }
    const TBrush* EffectiveBrush(int col, int row) const { return store_.Brush(col, row, IsFixedCell(col, row)); }
    TColor GetSelectedColorCell(int col, int row) const { return store_.SelectedColor(col, row); }
    void SetSelectedColorCell(int col, int row, TColor color);
    void SetSelectedColorCol(int col, TColor color);
    void SetSelectedColorRow(int row, TColor color);
    void ResetSelectedColorCell(int col, int row);
    TColor GetSelectedFontColorCell(int col, int row) const { return store_.SelectedFontColor(col, row); }
    void ResetSelectedFontCell(int col, int row);
    std::string GetEditMaskCell(int col, int row) const { return store_.EditMask(col, row); }
    void SetEditMaskCell(int col, int row, const std::string& mask);
    void ResetEditMaskCell(int col, int row);
    TControlInfo* GetControlCell(int col, int row);
    TControlInfo* GetControlCol(int index) { return OnDemandControl(store_.Get(TCellPropertyStore::lkCol, index)); }
    TControlInfo* GetControlRow(int index) { return OnDemandControl(store_.Get(TCellPropertyStore::lkRow, index)); }
    void ResetControlCell(int col, int row);
    // Both negative: nothing; row negative: the column's control; col negative: the row's.
    void SetCellControl(int col, int row, TCellControlKind kind, const std::string& text, bool listOnly);
    // The effective control (the default control when no record has one).
    const TControlInfo* EffectiveControl(int col, int row) const { return store_.Control(col, row); }
    TGridStrings* GetComboItemsCell(int col, int row) const;
    bool IsCheckCell(int col, int row) const;
    std::string GetHintCell(int col, int row) const;
    void SetHintCell(int col, int row, const std::string& text);
    // A check-box cell reads as its checked or unchecked text; fixed cells as stored.
    std::string GetCellText(int col, int row) const;
    void SetCellText(int col, int row, const std::string& text) { SetCells(col, row, text); }
    void ResetCell(int col, int row);
    static std::string FormatEditMaskText(const std::string& mask, const std::string& text);

    // The platform's delete moves the line to the end and drops it; its records go with it instead of
    // waiting there for the next line that grows into that place.
    void DeleteRow(int row) override;
    void DeleteColumn(int col) override;

    // A record's font, brush or control changed: the grid repaints.
    void PropertyChanged(TObject* sender);
    // "Cells" was present when the grid was read.
    bool TextsRead() const { return textsRead_; }

    // The grid's own definition properties (registered with the class).
    void ReadCells(TReader& reader);
    void WriteCells(TWriter& writer) const;
    void ReadHints(TReader& reader);
    void WriteHints(TWriter& writer) const;
    void ReadPropCell(TReader& reader);
    void WritePropCell(TWriter& writer) const;
    void ReadPropList(TCellPropertyStore::TListKind kind, TReader& reader);
    void WritePropList(TCellPropertyStore::TListKind kind, TWriter& writer) const;
    // Older properties.
    enum TOldTarget { otAlign, otEdit };
    void ReadOldCellBytes(TOldTarget target, const std::string& bytes);
    void ReadOldListBytes(TOldTarget target, TCellPropertyStore::TListKind kind, const std::string& bytes);
    enum TOldValue { ovFont, ovBrush, ovColor, ovSelectedColor };
    void ReadOldCellList(TOldValue value, TReader& reader);
    void ReadOldList(TOldValue value, TCellPropertyStore::TListKind kind, TReader& reader);

    // The drawing steps of one cell; Rect is the working copy each step may change.
    virtual void InitProperties();
    virtual void DrawCellBackground(int col, int row, TGridDrawState state, TRect& rect);
    virtual void DrawCellText(int col, int row, TGridDrawState state, TRect& rect);
    virtual void DrawCellButton(int col, int row, TGridDrawState state, TRect& rect);
    virtual void DrawCheckCell(int col, int row, const TRect& rect);
    virtual void DrawComboButton(int col, int row, TGridDrawState state, TRect& rect);
    virtual void DrawEllipsisButton(int col, int row, TGridDrawState state, TRect& rect);
    virtual void ComboBoxClick();
    virtual void EditButtonClick();
    virtual void CalcCellColors(int col, int row, const TRect& rect, TGridDrawState state, TFont* font, TBrush* brush);

protected:
    friend class TNewInplaceEdit;
    void Loaded() override;
    void ColorChanged() override;
    bool ScrollTracking() const override;
    // While the grid is its form's active control and DrawSelection is off: a cell with a button (and
    // editing on) is framed less its button strip, a check cell not at all.
    bool FocusRect(int col, int row, const TRect& rect, TRect& focus) const override;
    void ColumnMoved(int fromIndex, int toIndex) override;
    void RowMoved(int fromIndex, int toIndex) override;
    void DrawCell(int col, int row, const TRect& rect, TGridDrawState state) override;
    void Paint() override;
    TInplaceEdit* CreateEditor() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void ColWidthsChanged() override;
    void RowHeightsChanged() override;
    void Resize() override;
    void DoExit() override;
    void DoEnter() override;
    void FontChanged() override;
    bool QtEvent(QObject* watched, QEvent* event) override;

private:
    // Runs f later on the event loop, while the grid lives (the grid's posted messages).
    void Post(std::function<void()> f);
    void RestartEditing(int col, int row);
    void TileBackground(const TRect& rect, bool inverted);
    void SetAlign(TCellPropertyStore::TListKind kind, int index, TMyAlign a);
    TMyFont* OnDemandFont(TCellProperties* record);
    TMyBrush* OnDemandBrush(TCellProperties* record);
    TControlInfo* OnDemandControl(TCellProperties* record);
    TControlInfo* ControlTarget(int col, int row);

    TCellPropertyStore store_;
    TControlInfo defaultControl_;
    TMyFont fixedFont_;
    TMyBrush fixedBrush_;
    TBrush brush_;
    bool textsRead_ = false;
    std::unique_ptr<std::vector<std::vector<std::string>>> readTexts_;  // by column, then row
    bool drawSelection_ = true;
    bool autoAdjustLastCol_ = false;
    TColor gridLineColor_ = clSilver;
    TBitmap background_, check_, uncheck_;
    TGridCoord hintCell_;
    bool editing_ = false;
    bool editorOpenAtExit_ = false;
    int savedSelStart_ = 0, savedSelLength_ = 0;
    bool leaving_ = false;
    bool refusedLeave_ = false;
    bool redrawWhileScroll_ = false;
};

void RegisterAligridClasses();
