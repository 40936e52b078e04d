// The string grid base over a Qt scroll area: the viewport is painted by the grid cell by cell (only
// the cells in view), the scroll bars count whole lines, and every rule (sizes, positions, key moves,
// selection) works on the grid's own fields, so a grid of 10,000 rows costs one size per row and the
// texts it holds.
#include "platform/ui/Grids.h"

#include <QWheelEvent>

#include <algorithm>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "platform/classes/FormReader.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Forms.h"

// Keeps a scrollable grid of cells in two axis objects, one for columns and one for rows, which
// turn indexes into pixels and back, while the grid holds the current cell, the anchor and the
// editor state. Keys, mouse and scroll bars end in MoveCurrent or MoveTopLeft, which clamp,
// repaint and raise the events. One in-place editor is shared by the cells: UpdateEdit loads and
// places it, HideEdit writes its text back, and inplaceCol_ and inplaceRow_ tell which cell it
// belongs to. The string grid stores texts and objects sparsely by row and must reorder or trim
// them whenever lines move or counts change. User handlers may destroy the grid, so the longer
// paths test a component reference after calling them.
const char* const SGridIndexOutOfRange = "Grid index out of range";
const char* const SFixedColTooBig = "Fixed column count must be less than column count";
const char* const SFixedRowTooBig = "Fixed row count must be less than row count";
const char* const SGridTooLarge = "Grid too large for operation";
const char* const SInvalidStringGridOp = "Cannot insert or delete rows from grid";

namespace {
// Marked noreturn, so code after a failed check can rely on the index or count being in range.
[[noreturn]] void InvalidOp(const char* message) { throw EInvalidGridOperation(message); }
constexpr TColor kFixedLineColor = clBlack;
constexpr TColor kLineColor = clSilver;
// Pixels on either side of a line's end in which a press starts sizing instead of moving or
// selecting.
constexpr int kSizingMargin = 3;
}  // namespace

// ---- TGridAxis ------------------------------------------------------------------------------------

void TGridAxis::SetCount(int count) {
    // The range is tested before count_ changes, so a refused count leaves the axis as it was.
    if (count < 0 || count > MaxCount) InvalidOp(SGridTooLarge);
    count_ = count;
    // An empty sizes_ means that every line has DefaultSize, and it stays empty here. Once it is
    // filled it must hold exactly count_ entries; added lines get the default size.
    if (!sizes_.empty()) sizes_.resize(static_cast<size_t>(count), DefaultSize);
}

// Answers 0 outside the axis instead of raising, so a caller that must report a bad index has to
// test the range itself.
int TGridAxis::Size(int index) const {
    if (index < 0 || index >= count_) return 0;
    return sizes_.empty() ? DefaultSize : sizes_[static_cast<size_t>(index)];
}

void TGridAxis::SetSize(int index, int size) {
    if (index < 0 || index >= count_) InvalidOp(SGridIndexOutOfRange);
    if (sizes_.empty()) {
        // Giving a line the default size while no line differs needs no list, so a uniform axis of
        // any length stores no sizes.
        if (size == DefaultSize) return;
        sizes_.assign(static_cast<size_t>(count_), DefaultSize);
    }
    // Negative sizes become 0, which keeps running sums from going backwards in the position
    // loops.
    sizes_[static_cast<size_t>(index)] = std::max(size, 0);
}

// Returns the axis to the uniform state in which Size answers DefaultSize for each line.
void TGridAxis::ResetSizes() { sizes_.clear(); }

// Rotates the stretch between the two indexes, so the lines in between shift by one place. With
// sizes 10, 20, 30, 40, moving 0 to 2 gives 20, 30, 10, 40, and moving 2 to 0 gives 30, 10, 20,
// 40. The indexes are not checked here; MoveColumn and MoveRow do that first.
void TGridAxis::MoveLine(int from, int to) {
    if (sizes_.empty() || from == to) return;
    auto f = sizes_.begin() + from, t = sizes_.begin() + to;
    if (from < to) std::rotate(f, f + 1, t + 1);
    else std::rotate(t, f, f + 1);
}

// The pixels taken by the fixed lines, which is where the line at First begins. The test against
// count_ keeps the sum within the axis when Fixed is larger.
int TGridAxis::FixedExtent() const {
    int sum = 0;
    for (int i = 0; i < Fixed && i < count_; ++i) sum += Extent(i);
    return sum;
}

int TGridAxis::Position(int index, int client) const {
    if (index < 0 || index >= count_) return -1;
    int pos = 0;
    if (index < Fixed) {
        for (int i = 0; i < index; ++i) pos += Extent(i);
        return pos < client ? pos : -1;
    }
    if (index < First) return -1;
    pos = FixedExtent();
    for (int i = First; i < index; ++i) {
        pos += Extent(i);
        if (pos >= client) return -1;
    }
    return pos < client ? pos : -1;
}

int TGridAxis::LineAt(int pos, int client) const {
    if (pos < 0 || pos >= client) return -1;
    int start = 0;
    for (int i = 0; i < Fixed && i < count_; ++i) {
        start += Extent(i);
        if (pos < start) return i;
    }
    for (int i = First; i < count_ && start < client; ++i) {
        start += Extent(i);
        if (pos < start) return i;
    }
    return -1;
}

// Counts a partly visible line as visible, unlike FullVisibleCount; the answer is an index, or -1
// when there is nothing to show.
int TGridAxis::LastVisible(int client) const {
    int last = -1, pos = 0;
    for (int i = 0; i < Fixed && i < count_ && pos < client; ++i) {
        last = i;
        pos += Extent(i);
    }
    for (int i = First; i < count_ && pos < client; ++i) {
        last = i;
        pos += Extent(i);
    }
    return last;
}

// Counts the scrolled lines that fit completely. The test uses the size without the grid line
// after it, so the last line may lose its grid line and still count: with sizes of 20, extents of
// 21 and a client of 62, the third line ends at 42 + 20 = 62 and the answer is 3.
int TGridAxis::FullVisibleCount(int client) const {
    int pos = FixedExtent(), n = 0;
    for (int i = First; i < count_; ++i) {
        if (pos + Size(i) > client) break;
        pos += Extent(i);
        ++n;
    }
    // A single line larger than the client still counts as one, otherwise paging would stand
    // still.
    return (n == 0 && First < count_) ? 1 : n;
}

int TGridAxis::MaxFirst(int client) const {
    int room = client - FixedExtent();
    int first = count_ - 1, used = 0;
    for (int i = count_ - 1; i >= Fixed; --i) {
        used += Size(i);
        if (used > room) break;
        first = i;
        used += (i < Fixed ? FixedLineWidth : LineWidth);
    }
    return std::max(first, Fixed);
}

// Keeps First between Fixed and MaxFirst. It must run after any change to sizes, counts, fixed
// lines or client size, since each of them can leave First past the end.
void TGridAxis::ClampFirst(int client) {
    int maxFirst = MaxFirst(client);
    First = std::clamp(First, Fixed, std::max(maxFirst, Fixed));
}

// ---- key moves --------------------------------------------------------------------------------------

TGridKeyMove GridKeyMove(WORD key, TShiftState shift, TGridCoord current, TGridCoord topLeft, int colCount,
                         int rowCount, int fixedCols, int fixedRows, int pageWidth, int pageHeight, TGridOptions options,
                         const std::vector<bool>& tabStops) {
    // Works only on copies of the coordinates and touches no grid, so KeyDown can compare the
    // result with the present state and decide what to move. The top-left cell may leave here out
    // of range, because MoveTopLeft clamps it; the current cell is clamped at the end.
    TGridKeyMove m{current, topLeft, true};
    TGridCoord& c = m.Current;
    TGridCoord& t = m.TopLeft;
    bool rowSelect = options & goRowSelect;
    // A page of zero would make the page keys do nothing.
    pageWidth = std::max(pageWidth, 1);
    pageHeight = std::max(pageHeight, 1);
    // With Ctrl, up and down scroll the view and leave the current cell where it is; the other
    // keys move the current cell as well or instead.
    if (shift & ssCtrl) {
        switch (key) {
            case VK_UP: --t.Y; break;
            case VK_DOWN: ++t.Y; break;
            case VK_LEFT:
                // Current cell and view shift by the same amount, so the cell keeps its place on
                // the screen. With row selection the current column is pinned, so there is nothing
                // to move.
                if (!rowSelect) { c.X -= pageWidth; t.X -= pageWidth; }
                break;
            case VK_RIGHT:
                if (!rowSelect) { c.X += pageWidth; t.X += pageWidth; }
                break;
            case VK_PRIOR: c.Y = topLeft.Y; break;
            // The last row that is wholly in view: with top row 5 and a page of 4 it is row 8.
            case VK_NEXT: c.Y = topLeft.Y + pageHeight - 1; break;
            case VK_HOME: c = {fixedCols, fixedRows}; break;
            case VK_END: c = {colCount - 1, rowCount - 1}; break;
            default: m.Handled = false;
        }
    } else {
        switch (key) {
            case VK_UP: --c.Y; break;
            case VK_DOWN: ++c.Y; break;
            case VK_LEFT:
                // In row selection the left and right keys scroll the columns, since the current
                // cell always sits in the first scrolled column.
                if (rowSelect) --t.X;
                else --c.X;
                break;
            case VK_RIGHT:
                if (rowSelect) ++t.X;
                else ++c.X;
                break;
            case VK_NEXT: c.Y += pageHeight; t.Y += pageHeight; break;
            case VK_PRIOR: c.Y -= pageHeight; t.Y -= pageHeight; break;
            case VK_HOME:
                if (rowSelect) c.Y = fixedRows;
                else c.X = fixedCols;
                break;
            case VK_END:
                if (rowSelect) c.Y = rowCount - 1;
                else c.X = colCount - 1;
                break;
            case VK_TAB: {
                if (shift & ssAlt) { m.Handled = false; break; }
                // Wraps through the tab stops; stops at the start column when no other column is one.
                auto stop = [&](int col) { return tabStops.empty() || (col < static_cast<int>(tabStops.size()) && tabStops[static_cast<size_t>(col)]); };
                // Steps at least once and goes on until a tab stop or the starting column is
                // reached, which ends the loop even when no column is a stop. Running off a row
                // continues in the next one, and off the last row in the first scrolled one: with
                // 3 columns, 1 fixed and 4 rows, Tab from column 2, row 1 gives column 1, row 2.
                do {
                    if (shift & ssShift) {
                        if (--c.X < fixedCols) {
                            c.X = colCount - 1;
                            if (--c.Y < fixedRows) c.Y = rowCount - 1;
                        }
                    } else if (++c.X >= colCount) {
                        c.X = fixedCols;
                        if (++c.Y >= rowCount) c.Y = fixedRows;
                    }
                } while (!stop(c.X) && c.X != current.X);
                break;
            }
            default: m.Handled = false;
        }
    }
    // Page and arrow steps may have left the grid; they are pulled back to the nearest scrolled
    // cell. With 100 rows, a page of 5 from row 98 gives 103 and ends at 99. The inner max keeps
    // the upper limit from falling below the lower one, which std::clamp requires.
    c.X = std::clamp(c.X, fixedCols, std::max(colCount - 1, fixedCols));
    c.Y = std::clamp(c.Y, fixedRows, std::max(rowCount - 1, fixedRows));
    return m;
}

// ---- Qt side --------------------------------------------------------------------------------------

class TGridScrollArea : public QAbstractScrollArea {
public:
    // Only stores the pointer: the grid is still being constructed when it creates this area, so
    // nothing may be called on it here.
    explicit TGridScrollArea(TCustomGrid* grid) : grid_(grid) {
        setFrameShape(QFrame::StyledPanel);
        setFocusPolicy(Qt::StrongFocus);
        // Without tracking Qt reports moves only while a button is down, and OnMouseMove would
        // miss the rest.
        viewport()->setMouseTracking(true);
        // Paint fills the whole client area itself, so a background fill by Qt before it would be
        // wasted.
        viewport()->setAutoFillBackground(false);
    }

protected:
    // The painter lives only for this call; PaintViewport lends it to the canvas and takes it back
    // before returning.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(viewport());
        QwGuard([&] { grid_->PaintViewport(painter, event->rect()); });
    }
    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        // A new viewport size changes how many lines fit, so the scroll ranges, and possibly the
        // first visible lines, have to follow.
        QwGuard([&] { grid_->SyncScrollBars(); });
    }
    // Left empty because scrolling runs through the bars' valueChanged signal into ScrollBarMoved,
    // which changes the first line and repaints.
    void scrollContentsBy(int, int) override {}
    // Keys reach the grid through the controls layer; what it leaves goes nowhere.
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }

private:
    TCustomGrid* grid_;
};

// ---- TInplaceEdit -------------------------------------------------------------------------------

TInplaceEdit::TInplaceEdit(TComponent* owner) : TCustomMaskEdit(owner) {
    // The cell's own borders surround the editor, so the line edit shows no frame. The cast is
    // tested because the widget might be of another kind.
    if (auto* le = qobject_cast<QLineEdit*>(Widget())) le->setFrame(false);
    SetVisible(false);
    // The editor is reached through the grid and is not a stop of its own in the form's tab order.
    SetTabStop(false);
}

void TInplaceEdit::Move(const TRect& rect) {
    SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height());
    BoundsChanged();
    SetVisible(true);
    // The editor takes the focus only from the grid itself. With goAlwaysShowEditor it can be
    // placed while another control has the focus, and must not pull it away.
    if (grid_ && grid_->Widget()->hasFocus() && CanFocus()) SetFocus();
}

// Loads the editor from the grid's current cell. updating_ is on during the load, so Change does
// not send the freshly loaded text back as if the user had typed it.
void TInplaceEdit::UpdateContents() {
    if (!grid_) return;
    updating_ = true;
    try {
        SetEditMask(grid_->GetEditMask(grid_->Col(), grid_->Row()));
        SetMaxLength(grid_->GetEditLimit());
        SetText(grid_->GetEditText(grid_->Col(), grid_->Row()));
        SetFont(grid_->Font());
        SetColor(grid_->Color());
        SetModified(false);
    } catch (...) {
        // The grid's text and mask calls can run user handlers that raise. A flag left on would
        // keep all later typing from reaching the grid.
        updating_ = false;
        throw;
    }
    updating_ = false;
}

bool TInplaceEdit::EditCanModify() const { return grid_ && grid_->CanEditModify(); }

void TInplaceEdit::Change() {
    TCustomMaskEdit::Change();
    // Text goes to the grid only when it changes in a visible editor that is not being loaded.
    if (!updating_ && grid_ && Visible()) grid_->EditorTextChanged();
}

bool TInplaceEdit::WantsKey(WORD key) const { return key == VK_TAB ? grid_ && (grid_->Options() & goTabs) : false; }

// Sorts each key into three ways: handed to the grid, which moves the cell; swallowed; or left to
// the line edit. Which way an arrow key goes depends on the options, the caret and the selection.
void TInplaceEdit::KeyDown(WORD& key, TShiftState shift) {
    if (!grid_) {
        TCustomMaskEdit::KeyDown(key, shift);
        return;
    }
    TCustomGrid* grid = grid_;
    // The grid's own key handler sees the editor's keys too (the class library's ParentEvent).
    auto parentEvent = [&] {
        // Calls only the handler and not the grid's KeyDown, so the user sees the key without the
        // grid acting on it.
        if (grid->OnKeyDown) grid->OnKeyDown(grid, key, shift);
    };
    // The grid gets the full key handling, and clearing the key afterwards stops the line edit
    // from acting on it as well.
    auto sendToParent = [&] {
        grid->KeyDown(key, shift);
        key = 0;
    };
    // Left, Right, Home and End may leave the cell only when the editor is permanently shown;
    // otherwise they just move the caret.
    bool forward = grid->Options() & goAlwaysShowEditor;
    // Counted in QString units and not in the bytes of the std::string, so that text outside ASCII
    // gives the right end position.
    int len = static_cast<int>(QString::fromStdString(Text()).size());
    int start = SelStart(), end = SelStart() + SelLength();
    // At the left side means the caret is before the first character or the whole text is
    // selected. For "abc", start 0 with end 0 or end 3 qualifies, start 1 does not. Since
    // UpdateEdit selects all after loading, the arrows leave a freshly entered cell at once.
    bool leftSide = start == 0 && (end == 0 || end == len);
    bool rightSide = end == len && (start == 0 || start == end);
    bool ctrl = shift & ssCtrl;
    switch (key) {
        case VK_UP: case VK_DOWN: case VK_PRIOR: case VK_NEXT: case VK_ESCAPE: sendToParent(); break;
        case VK_INSERT:
            if (shift == 0) sendToParent();
            else if (shift == ssShift && !EditCanModify()) key = 0;
            break;
        case VK_LEFT: case VK_HOME:
            if (forward && (ctrl || leftSide)) sendToParent();
            break;
        case VK_RIGHT: case VK_END:
            if (forward && (ctrl || rightSide)) sendToParent();
            break;
        case VK_F2:
            parentEvent();
            // The handler may have cleared or replaced the key. If it is still F2, the selection
            // is dropped and the return avoids calling the handler a second time below.
            if (key == VK_F2) {
                SetSelLength(0);
                return;
            }
            break;
        case VK_TAB:
            if (!(shift & ssAlt)) sendToParent();
            break;
        case VK_DELETE:
            if (ctrl) sendToParent();
            else if (!EditCanModify()) key = 0;
            break;
        default: break;
    }
    // Keys not yet used go to the grid's handler first, and reach the line edit only if the
    // handler leaves them.
    if (key != 0) {
        parentEvent();
        if (key != 0) TCustomMaskEdit::KeyDown(key, shift);
    }
}

void TInplaceEdit::KeyPress(TKeyChar& key) {
    // Uses GridKeyPress and not the grid's KeyPress: the latter would send a character to the
    // editor again through ShowEditorChar, and so without end.
    if (grid_) grid_->GridKeyPress(key);
    // Control characters below 32 skip this test, so a grid that accepts only digits, say, still
    // lets Backspace through.
    if (key >= 32 && grid_ && !grid_->CanEditAcceptKey(key)) {
        key = 0;
        QApplication::beep();
    }
    switch (key) {
        case 9: case 27: key = 0; break;
        case 13:
            // Enter gets here only when the editor is permanently shown, as GridKeyPress uses it
            // up otherwise. It then switches between everything selected and nothing selected.
            if (SelLength() == 0) SelectAll();
            else SetSelLength(0);
            key = 0;
            break;
        // Backspace, Ctrl+V and Ctrl+X arrive as control characters that change the text, so they
        // need the same permission as printable ones.
        case 8: case 22: case 24:
            if (!EditCanModify()) key = 0;
            break;
        default:
            if (key >= 32 && !EditCanModify()) key = 0;
    }
    if (key != 0) TCustomMaskEdit::KeyPress(key);
}

// ---- TCustomGrid --------------------------------------------------------------------------------

TCustomGrid::TCustomGrid(TComponent* owner) : TCustomControl(owner, new TGridScrollArea(this)) {
    RegisterUiClasses();
    // The cast holds because the initializer above passes exactly this kind of widget to the base
    // class.
    area_ = static_cast<TGridScrollArea*>(Widget());
    cols_.DefaultSize = 64;
    rows_.DefaultSize = 24;
    SetTabStop(true);
    SetColor(clWindow);
    // In a Qt scroll area the mouse events go to the viewport and not to the area, and QtEvent
    // looks for this object.
    Bridge(area_->viewport());
    for (bool vertical : {false, true}) {
        QScrollBar* bar = vertical ? area_->verticalScrollBar() : area_->horizontalScrollBar();
        bar->setTracking(false);   // goThumbTracking is off by default
        QObject::connect(bar, &QScrollBar::valueChanged, area_, [this, vertical](int value) {
            // SyncScrollBars sets the bars itself; without the test on syncing_ its changes would
            // come back as user scrolling.
            if (!syncing_) QwGuard([&] { ScrollBarMoved(vertical, value); });
        });
    }
    UpdateLineWidths();
    SetBounds(0, 0, 320, 120);
    SyncScrollBars();
}

TCustomGrid::~TCustomGrid() {
    Destroying();
    // The editor goes with the window control's children, after this part of the grid.
    if (editor_) editor_->SetGrid(nullptr);
}

int TCustomGrid::ClientWidth() const { return area_ ? area_->viewport()->width() : Width(); }
int TCustomGrid::ClientHeight() const { return area_ ? area_->viewport()->height() : Height(); }

// Turns the options into widths, with 0 for a line that is not drawn, so the axis arithmetic need
// not know the options. It has to run again whenever options_ or lineWidth_ changes.
void TCustomGrid::UpdateLineWidths() {
    cols_.LineWidth = (options_ & goVertLine) ? lineWidth_ : 0;
    cols_.FixedLineWidth = (options_ & goFixedVertLine) ? lineWidth_ : 0;
    rows_.LineWidth = (options_ & goHorzLine) ? lineWidth_ : 0;
    rows_.FixedLineWidth = (options_ & goFixedHorzLine) ? lineWidth_ : 0;
}

void TCustomGrid::SetColCount(int count) {
    count = std::max(count, 1);
    if (count == ColCount()) return;
    // Tested before the fixed count is touched, so a refused count changes nothing.
    if (count > TGridAxis::MaxCount) InvalidOp(SGridTooLarge);
    int oldCols = ColCount(), oldRows = RowCount();
    // At least one scrolled column must remain: with 2 fixed columns, a new count of 2 leaves 1
    // fixed.
    if (count <= FixedCols()) cols_.Fixed = count - 1;
    cols_.SetCount(count);
    SizeChanged(oldCols, oldRows);
    ClampCurrent();
    SizesChanged();
}

void TCustomGrid::SetRowCount(int count) {
    count = std::max(count, 1);
    if (count == RowCount()) return;
    if (count > TGridAxis::MaxCount) InvalidOp(SGridTooLarge);
    int oldCols = ColCount(), oldRows = RowCount();
    if (count <= FixedRows()) rows_.Fixed = count - 1;
    rows_.SetCount(count);
    // Comes after the new count is set, because overrides trim their data by RowCount.
    SizeChanged(oldCols, oldRows);
    ClampCurrent();
    SizesChanged();
}

void TCustomGrid::SizeChanged(int, int) {}

void TCustomGrid::ClampCurrent() {
    auto clampCoord = [&](TGridCoord& c) {
        // The limits are valid because the fixed count always stays below the column count.
        c.X = std::clamp(c.X, FixedCols(), ColCount() - 1);
        c.Y = std::clamp(c.Y, FixedRows(), RowCount() - 1);
    };
    clampCoord(current_);
    clampCoord(anchor_);
    // Row selection is stored as a range: the current cell in the first scrolled column and the
    // anchor in the last, so that Selection covers the whole row.
    if (options_ & goRowSelect) {
        current_.X = FixedCols();
        anchor_.X = ColCount() - 1;
    }
    if (inplaceCol_ >= ColCount() || inplaceRow_ >= RowCount()) HideEdit();
}

// The checks come before any field changes. The current cell is moved without asking OnSelectCell,
// so handlers are not told of this move.
void TCustomGrid::SetFixedCols(int count) {
    if (count == FixedCols()) return;
    if (count < 0) InvalidOp(SGridIndexOutOfRange);
    if (count >= ColCount()) InvalidOp(SFixedColTooBig);
    cols_.Fixed = count;
    // As the class library does: the top-left, current and anchor cells go to the first scrolled cell.
    cols_.First = count;
    current_.X = anchor_.X = count;
    if (options_ & goRowSelect) anchor_.X = ColCount() - 1;
    SizesChanged();
}

void TCustomGrid::SetFixedRows(int count) {
    if (count == FixedRows()) return;
    if (count < 0) InvalidOp(SGridIndexOutOfRange);
    if (count >= RowCount()) InvalidOp(SFixedRowTooBig);
    rows_.Fixed = count;
    rows_.First = count;
    current_.Y = anchor_.Y = count;
    SizesChanged();
}

void TCustomGrid::SetDefaultColWidth(int width) {
    cols_.DefaultSize = std::max(width, 0);
    // A new default width wipes out the widths set for single columns, so these must be set after
    // it.
    cols_.ResetSizes();
    ColWidthsChanged();
    SizesChanged();
}

void TCustomGrid::SetDefaultRowHeight(int height) {
    rows_.DefaultSize = std::max(height, 0);
    rows_.ResetSizes();
    RowHeightsChanged();
    SizesChanged();
}

void TCustomGrid::SetColWidths(int col, int width) {
    // Size answers 0 for a bad index, so asking for width 0 there would look unchanged. The range
    // tests let such a call go on to SetSize, which raises.
    if (cols_.Size(col) == width && col >= 0 && col < ColCount()) return;
    cols_.SetSize(col, width);
    ColWidthsChanged();
    SizesChanged();
}

void TCustomGrid::SetRowHeights(int row, int height) {
    if (rows_.Size(row) == height && row >= 0 && row < RowCount()) return;
    rows_.SetSize(row, height);
    RowHeightsChanged();
    SizesChanged();
}

void TCustomGrid::ColWidthsChanged() {}
void TCustomGrid::RowHeightsChanged() {}

void TCustomGrid::SetGridLineWidth(int width) {
    width = std::max(width, 0);
    if (width == lineWidth_) return;
    lineWidth_ = width;
    UpdateLineWidths();
    SizesChanged();
}

void TCustomGrid::SetFixedColor(TColor color) {
    if (fixedColor_ == color) return;
    fixedColor_ = color;
    Invalidate();
}

bool TCustomGrid::ScrollTracking() const { return options_ & goThumbTracking; }

// With tracking off the bar reports its value only when the thumb is released, so the cells do not
// move during the drag.
void TCustomGrid::ApplyScrollTracking() {
    const bool track = ScrollTracking();
    area_->verticalScrollBar()->setTracking(track);
    area_->horizontalScrollBar()->setTracking(track);
}

void TCustomGrid::SetOptions(TGridOptions options) {
    if (options == options_) return;
    TGridOptions old = options_;
    options_ = options;
    UpdateLineWidths();
    // HideEditor writes the pending text to its cell before the editor disappears.
    if (!(options_ & goEditing)) HideEditor();
    if ((options_ & goRowSelect) && !(old & goRowSelect)) {
        current_.X = FixedCols();
        anchor_.X = ColCount() - 1;
    } else if (!(options_ & goRowSelect) && (old & goRowSelect)) {
        // Leaving row selection shrinks the range to the current cell; the anchor would otherwise
        // still lie in the last column.
        anchor_ = current_;
    }
    // The permanent editor switches editor mode on only if editing is allowed. Without
    // goAlwaysShowEditor the mode stays as it was.
    if (options_ & goAlwaysShowEditor) editorMode_ = (options_ & goEditing) != 0;
    ApplyScrollTracking();
    SizesChanged();
    if (editorMode_) UpdateEdit();
}

void TCustomGrid::SetScrollBars(TScrollStyle style) {
    scrollBars_ = style;
    area_->setHorizontalScrollBarPolicy((style == ssHorizontal || style == ssBoth) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy((style == ssVertical || style == ssBoth) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    SyncScrollBars();
}

void TCustomGrid::SetDefaultDrawing(bool on) {
    defaultDrawing_ = on;
    Invalidate();
}

// An empty list means that each column is a stop, so a grid that never sets one stores nothing.
bool TCustomGrid::TabStops(int col) const {
    if (col < 0 || col >= ColCount()) InvalidOp(SGridIndexOutOfRange);
    return tabStops_.empty() || (col < static_cast<int>(tabStops_.size()) && tabStops_[static_cast<size_t>(col)]);
}

void TCustomGrid::SetTabStops(int col, bool stop) {
    if (col < 0 || col >= ColCount()) InvalidOp(SGridIndexOutOfRange);
    // The first change fills the list with stops, so only the named column differs. The resize
    // below covers columns added since then.
    if (tabStops_.empty()) tabStops_.assign(static_cast<size_t>(ColCount()), true);
    if (tabStops_.size() < static_cast<size_t>(ColCount())) tabStops_.resize(static_cast<size_t>(ColCount()), true);
    tabStops_[static_cast<size_t>(col)] = stop;
}

// The common end of changes to sizes, counts and options: pull the first lines back into range,
// set the bars, then place the editor by the new geometry and repaint. Clamping must come first,
// because CellRect depends on First.
void TCustomGrid::SizesChanged() {
    // A viewport without size counts as one pixel, so the axis loops still get a usable client
    // length.
    cols_.ClampFirst(std::max(ClientWidth(), 1));
    rows_.ClampFirst(std::max(ClientHeight(), 1));
    SyncScrollBars();
    if (editor_ && inplaceCol_ >= 0 && editor_->Visible()) {
        TRect r = CellRect(inplaceCol_, inplaceRow_);
        if (r.Width() > 0) editor_->Move(r);
        else editor_->SetVisible(false);
    }
    Invalidate();
}

// The bars count scrolled lines from 0, so their value is First minus Fixed: with one fixed row
// and top row 7 the value is 6. The page step is the number of lines wholly in view.
void TCustomGrid::SyncScrollBars() {
    if (!area_) return;
    // setRange and setValue can emit valueChanged; the flag keeps ScrollBarMoved from answering.
    syncing_ = true;
    for (bool vertical : {false, true}) {
        TGridAxis& axis = vertical ? rows_ : cols_;
        int client = std::max(vertical ? ClientHeight() : ClientWidth(), 1);
        QScrollBar* bar = vertical ? area_->verticalScrollBar() : area_->horizontalScrollBar();
        int maxFirst = axis.MaxFirst(client);
        axis.ClampFirst(client);
        bar->setRange(0, std::max(maxFirst - axis.Fixed, 0));
        bar->setPageStep(std::max(axis.FullVisibleCount(client), 1));
        bar->setSingleStep(1);
        bar->setValue(axis.First - axis.Fixed);
    }
    syncing_ = false;
}

void TCustomGrid::ScrollBarMoved(bool vertical, int value) {
    // Adds the fixed lines back to the bar's value, which counts from the first scrolled line.
    if (vertical) MoveTopLeft(LeftCol(), FixedRows() + value);
    else MoveTopLeft(FixedCols() + value, TopRow());
}

void TCustomGrid::Resize() { SizesChanged(); }

void TCustomGrid::FontChanged() {
    TCustomControl::FontChanged();
    if (editor_ && inplaceCol_ >= 0) editor_->SetFont(Font());
    Invalidate();
}

void TCustomGrid::ColorChanged() {
    TCustomControl::ColorChanged();
    Invalidate();
}

// ---- current cell, selection, scrolling ---------------------------------------------------------

void TCustomGrid::SetCol(int col) {
    if (col == Col()) return;
    MoveCurrent(col, Row(), true, true);
    UpdateEdit();
    Click();
}

void TCustomGrid::SetRow(int row) {
    if (row == Row()) return;
    MoveCurrent(Col(), row, true, true);
    UpdateEdit();
    Click();
}

void TCustomGrid::MoveColRow(int col, int row, bool moveAnchor, bool show) { MoveCurrent(col, row, moveAnchor, show); }

// The move is allowed unless the handler clears the flag.
bool TCustomGrid::SelectCell(int col, int row) {
    bool can = true;
    if (OnSelectCell) OnSelectCell(this, col, row, can);
    return can;
}

// The way by which keys, mouse and the Col and Row setters change the current cell. It asks
// SelectCell first and changes nothing if that refuses; callers must therefore not assume that the
// cell has moved.
void TCustomGrid::MoveCurrent(int col, int row, bool moveAnchor, bool show) {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) InvalidOp(SGridIndexOutOfRange);
    TComponentRef<TControl> self(this);
    if (!SelectCell(col, row) || !self) return;
    current_ = {col, row};
    // HideEdit writes to the cell kept in inplaceCol_ and inplaceRow_, so the old cell gets its
    // text although current_ already names the new one.
    if (!(options_ & goAlwaysShowEditor)) HideEditor();
    // Without goRangeSelect the anchor always follows, which keeps the selection at one cell, or
    // one row with row selection.
    if (moveAnchor || !(options_ & goRangeSelect)) {
        anchor_ = current_;
        if (options_ & goRowSelect) anchor_.X = ColCount() - 1;
    }
    // Done after the anchor is set, so the row range runs from the first scrolled column to the
    // last.
    if (options_ & goRowSelect) current_.X = FixedCols();
    if (show) ClampInView(current_);
    Invalidate();
}

// The anchor may lie on any side of the current cell, so the corners are sorted: current 2,5 and
// anchor 4,1 give 2,1 to 4,5.
TGridRect TCustomGrid::Selection() const {
    return {std::min(current_.X, anchor_.X), std::min(current_.Y, anchor_.Y), std::max(current_.X, anchor_.X),
            std::max(current_.Y, anchor_.Y)};
}

void TCustomGrid::SetSelection(const TGridRect& rect) {
    auto inside = [&](int c, int r) { return c >= 0 && r >= 0 && c < ColCount() && r < RowCount(); };
    if (!inside(rect.Left, rect.Top) || !inside(rect.Right, rect.Bottom)) InvalidOp(SGridIndexOutOfRange);
    // The top-left corner becomes the anchor and the bottom-right one the current cell. Neither
    // SelectCell nor scrolling takes part.
    anchor_ = {rect.Left, rect.Top};
    current_ = {rect.Right, rect.Bottom};
    Invalidate();
}

void TCustomGrid::SetTopRow(int row) {
    if (row != TopRow()) MoveTopLeft(LeftCol(), row);
}

void TCustomGrid::SetLeftCol(int col) {
    if (col != LeftCol()) MoveTopLeft(col, TopRow());
}

// Sets both first lines, clamps them and only then compares with the old ones. A request past the
// end that clamps back to the same place, such as 12 when 7 is the largest First and already set,
// causes no repaint and no event.
void TCustomGrid::MoveTopLeft(int col, int row) {
    int oldCol = cols_.First, oldRow = rows_.First;
    cols_.First = col;
    rows_.First = row;
    cols_.ClampFirst(std::max(ClientWidth(), 1));
    rows_.ClampFirst(std::max(ClientHeight(), 1));
    if (cols_.First == oldCol && rows_.First == oldRow) return;
    SyncScrollBars();
    if (editor_ && inplaceCol_ >= 0 && editor_->Visible()) {
        TRect r = CellRect(inplaceCol_, inplaceRow_);
        if (r.Width() > 0) editor_->Move(r);
        else editor_->SetVisible(false);
    }
    Invalidate();
    TopLeftChanged();
}

void TCustomGrid::TopLeftChanged() {
    if (OnTopLeftChanged) OnTopLeftChanged(this);
}

// Scrolls just far enough to show a cell whole, each axis on its own, and leaves the final
// clamping to MoveTopLeft.
void TCustomGrid::ClampInView(TGridCoord cell) {
    int cw = std::max(ClientWidth(), 1), ch = std::max(ClientHeight(), 1);
    int col = LeftCol(), row = TopRow();
    auto clampAxis = [](const TGridAxis& axis, int index, int client, int first) {
        if (index < axis.Fixed) return first;
        // A cell before the view becomes the first scrolled one.
        if (index < first) return index;
        // Scroll forward until the cell is entirely in view (or it is the first scrolled one).
        TGridAxis probe = axis;
        probe.First = first;
        while (probe.First < index) {
            int pos = probe.Position(index, client);
            if (pos >= 0 && pos + probe.Size(index) <= client) break;
            ++probe.First;
        }
        return probe.First;
    };
    col = clampAxis(cols_, cell.X, cw, col);
    row = clampAxis(rows_, cell.Y, ch, row);
    MoveTopLeft(col, row);
}

int TCustomGrid::VisibleColCount() const { return cols_.FullVisibleCount(std::max(ClientWidth(), 1)); }
int TCustomGrid::VisibleRowCount() const { return rows_.FullVisibleCount(std::max(ClientHeight(), 1)); }

// ---- geometry -------------------------------------------------------------------------------------

TRect TCustomGrid::CellRect(int col, int row) const {
    int x = cols_.Position(col, ClientWidth()), y = rows_.Position(row, ClientHeight());
    if (x < 0 || y < 0) return {};
    return {x, y, x + cols_.Size(col), y + rows_.Size(row)};
}

TGridCoord TCustomGrid::MouseCoord(int x, int y) const {
    TGridCoord c{cols_.LineAt(x, ClientWidth()), rows_.LineAt(y, ClientHeight())};
    // A point that misses on one axis gives the default coordinate, never half of a cell.
    if (c.X < 0 || c.Y < 0) return {};
    return c;
}

void TCustomGrid::MouseToCell(int x, int y, int& col, int& row) const {
    TGridCoord c = MouseCoord(x, y);
    col = c.X;
    row = c.Y;
}

void TCustomGrid::InvalidateCell(int col, int row) {
    TRect r = CellRect(col, row);
    // The grid lines right of and below the cell are repainted with it.
    if (r.Width() > 0 && area_) area_->viewport()->update(r.Left, r.Top, r.Width() + lineWidth_, r.Height() + lineWidth_);
}

void TCustomGrid::InvalidateRow(int row) {
    // CellRect needs a column that is in view to give the row's position, so it takes a fixed one
    // if there is any and the first scrolled one otherwise.
    TRect r = CellRect(FixedCols() > 0 ? 0 : LeftCol(), row);
    if (r.Height() > 0 && area_) area_->viewport()->update(0, r.Top, ClientWidth(), r.Height() + lineWidth_);
}

void TCustomGrid::InvalidateCol(int col) {
    TRect r = CellRect(col, FixedRows() > 0 ? 0 : TopRow());
    if (r.Width() > 0 && area_) area_->viewport()->update(r.Left, 0, r.Width() + lineWidth_, ClientHeight());
}

// ---- lines ----------------------------------------------------------------------------------------

namespace {
// Follows an index through a line move, to match the rotation in MoveLine. Moving 1 to 3 turns 1
// into 3, 2 into 1 and 3 into 2, and leaves 4; moving 3 to 1 turns 3 into 1, 1 into 2 and 2 into
// 3.
void MoveAdjust(int& pos, int from, int to) {
    if (pos == from) pos = to;
    else if (pos > from && pos <= to) --pos;
    else if (pos < from && pos >= to) ++pos;
}
}  // namespace

void TCustomGrid::MoveColumn(int fromIndex, int toIndex) {
    if (fromIndex < 0 || toIndex < 0 || fromIndex >= ColCount() || toIndex >= ColCount()) InvalidOp(SGridIndexOutOfRange);
    if (fromIndex == toIndex) return;
    bool shown = editor_ && inplaceCol_ >= 0;
    // The editor's text is saved while its column still has the old index; after the move it would
    // land in another cell. HideEdit leaves editorMode_ alone, so the editor can come back at the
    // end.
    if (shown) HideEdit();
    // The current cell and the anchor stay with their contents and not with their positions.
    MoveAdjust(current_.X, fromIndex, toIndex);
    MoveAdjust(anchor_.X, fromIndex, toIndex);
    cols_.MoveLine(fromIndex, toIndex);
    if (!tabStops_.empty()) {
        // The list may be shorter than the grid, and both indexes must exist in it before the
        // entry is moved.
        tabStops_.resize(static_cast<size_t>(ColCount()), true);
        bool stop = tabStops_[static_cast<size_t>(fromIndex)];
        tabStops_.erase(tabStops_.begin() + fromIndex);
        tabStops_.insert(tabStops_.begin() + toIndex, stop);
    }
    // Overrides move their own data here, before the repaint and before the editor loads its text
    // again.
    ColumnMoved(fromIndex, toIndex);
    SizesChanged();
    if (shown) UpdateEdit();
}

void TCustomGrid::MoveRow(int fromIndex, int toIndex) {
    if (fromIndex < 0 || toIndex < 0 || fromIndex >= RowCount() || toIndex >= RowCount()) InvalidOp(SGridIndexOutOfRange);
    if (fromIndex == toIndex) return;
    bool shown = editor_ && inplaceCol_ >= 0;
    if (shown) HideEdit();
    MoveAdjust(current_.Y, fromIndex, toIndex);
    MoveAdjust(anchor_.Y, fromIndex, toIndex);
    rows_.MoveLine(fromIndex, toIndex);
    // The row's contents must have moved before UpdateEdit below reads the current cell again.
    RowMoved(fromIndex, toIndex);
    SizesChanged();
    if (shown) UpdateEdit();
}

void TCustomGrid::ColumnMoved(int, int) {}
void TCustomGrid::RowMoved(int, int) {}

// Moves the column to the end and cuts it off, so the others keep their order, widths and
// contents. The move reports ColumnMoved unless the column was already last. A lone column stays,
// since SetColCount does not go below 1.
void TCustomGrid::DeleteColumn(int col) {
    MoveColumn(col, ColCount() - 1);
    SetColCount(ColCount() - 1);
}

void TCustomGrid::DeleteRow(int row) {
    MoveRow(row, RowCount() - 1);
    SetRowCount(RowCount() - 1);
}

// ---- editing --------------------------------------------------------------------------------------

bool TCustomGrid::IsActiveControl() const {
    const TCustomForm* form = GetParentForm(this);
    if (!form) return area_ && (area_->hasFocus() || (editor_ && editor_->Widget()->hasFocus()));
    const TWinControl* active = form->ActiveControl();
    return active == this || (editor_ && active == editor_);
}

bool TCustomGrid::CanEditAcceptKey(TKeyChar) const { return true; }
bool TCustomGrid::CanEditModify() const { return true; }

bool TCustomGrid::CanEditShow() const {
    // One comparison checks two options: goEditing must be on and goRowSelect off. Beyond that the
    // editor must have been asked for, and either be permanently shown or the grid be active.
    return (options_ & (goRowSelect | goEditing)) == goEditing && editorMode_ &&
           ((options_ & goAlwaysShowEditor) || IsActiveControl());
}

std::string TCustomGrid::GetEditText(int, int) const { return {}; }
void TCustomGrid::SetEditText(int, int, const std::string&) {}
std::string TCustomGrid::GetEditMask(int, int) const { return {}; }

TInplaceEdit* TCustomGrid::CreateEditor() { return new TInplaceEdit(this); }

void TCustomGrid::EditorTextChanged() { UpdateText(); }

void TCustomGrid::SetEditorMode(bool on) {
    if (!on) {
        HideEditor();
        return;
    }
    ShowEditor();
    // ShowEditor selects the whole text; dropping the selection keeps the next character from
    // replacing it.
    if (editor_) editor_->SetSelLength(0);
}

void TCustomGrid::ShowEditor() {
    editorMode_ = true;
    UpdateEdit();
}

// The mode is cleared first, so an UpdateEdit called while the text is being written back does not
// show the editor again.
void TCustomGrid::HideEditor() {
    editorMode_ = false;
    HideEdit();
}

void TCustomGrid::InvalidateEditor() {
    // Forgetting the cell has two effects in UpdateEdit: the old text is not written back, as
    // UpdateText skips -1, and the cell counts as new, so its text is read from the grid again.
    inplaceCol_ = inplaceRow_ = -1;
    UpdateEdit();
}

// Brings the editor to the current cell, creating it on first need. If it already belongs to that
// cell its text is left alone and it is only placed, so calling this repeatedly does not lose
// typing.
void TCustomGrid::UpdateEdit() {
    if (!CanEditShow()) return;
    auto updateEditor = [&] {
        // Set before the load, so the editor's text belongs to this cell from the start.
        inplaceCol_ = Col();
        inplaceRow_ = Row();
        editor_->UpdateContents();
        editor_->SelectAll();
    };
    if (!editor_) {
        editor_ = CreateEditor();
        editor_->SetGrid(this);
        editor_->SetParent(this);
        updateEditor();
    } else if (Col() != inplaceCol_ || Row() != inplaceRow_) {
        // Saves the text to the old cell before updateEditor overwrites the indexes.
        HideEdit();
        updateEditor();
    }
    // Asked again because saving and loading run user handlers, which may have changed the options
    // or the active control.
    if (CanEditShow()) {
        TRect r = CellRect(Col(), Row());
        if (r.Width() > 0) editor_->Move(r);
    }
}

void TCustomGrid::UpdateText() {
    if (editor_ && inplaceCol_ != -1 && inplaceRow_ != -1) SetEditText(inplaceCol_, inplaceRow_, editor_->Text());
}

void TCustomGrid::HideEdit() {
    if (!editor_) return;
    // Read before hiding, since a hidden widget loses the focus and the grid could no longer tell
    // that it should take it back.
    bool hadFocus = editor_->Widget()->hasFocus();
    try {
        UpdateText();
    } catch (...) {
        // A handler that refuses the text still ends the edit: the cell is forgotten so the same
        // text is not written again, and the error goes on to the caller.
        inplaceCol_ = inplaceRow_ = -1;
        editor_->SetVisible(false);
        throw;
    }
    inplaceCol_ = inplaceRow_ = -1;
    editor_->Hide();
    if (hadFocus && CanFocus()) SetFocus();
}

void TCustomGrid::DoExit() {
    TCustomControl::DoExit();
    // Focus that moves into the grid's own editor does not count as leaving, otherwise the editor
    // would close as it opens.
    if (!(options_ & goAlwaysShowEditor) && !(editor_ && editor_->Widget()->hasFocus())) HideEditor();
}

// ---- keys -----------------------------------------------------------------------------------------

bool TCustomGrid::WantsKey(WORD key) const { return key == VK_TAB && (options_ & goTabs); }

void TCustomGrid::KeyDown(WORD& key, TShiftState shift) {
    TComponentRef<TControl> self(this);
    TCustomControl::KeyDown(key, shift);
    // The base class comes first and may clear the key, or a handler may destroy the grid; either
    // ends the work here.
    if (!self || key == 0) return;
    if (key == VK_TAB && !(options_ & goTabs)) return;
    if (key == VK_F2 && shift == 0) {
        SetEditorMode(true);
        return;
    }
    int pageWidth = VisibleColCount(), pageHeight = VisibleRowCount();
    TGridKeyMove m = GridKeyMove(key, shift, current_, {LeftCol(), TopRow()}, ColCount(), RowCount(), FixedCols(),
                                 FixedRows(), pageWidth, pageHeight, options_, tabStops_);
    if (!m.Handled) return;
    // The view moves before the current cell. For a page key both shift together, and the
    // ClampInView in MoveCurrent then corrects only what is still out of view.
    if (m.TopLeft.X != LeftCol() || m.TopLeft.Y != TopRow()) MoveTopLeft(m.TopLeft.X, m.TopLeft.Y);
    if (!self) return;
    // Shift extends the selection by leaving the anchor in place, except with Tab, where Shift
    // only means backwards.
    bool moveAnchor = !(shift & ssShift) || key == VK_TAB;
    if (m.Current.X != Col() || m.Current.Y != Row()) {
        MoveCurrent(m.Current.X, m.Current.Y, moveAnchor, true);
        if (!self) return;
        UpdateEdit();
        Click();
    }
}

void TCustomGrid::KeyPress(TKeyChar& key) {
    // A character typed on the grid opens the editor with it (the class library's character message).
    if ((options_ & goEditing) && (key == 8 || key >= 32)) {
        ShowEditorChar(key);
        key = 0;
        return;
    }
    GridKeyPress(key);
}

// Shared by the grid and its editor, so Enter opens the editor from the grid and closes it from
// inside. With goAlwaysShowEditor, Enter is left to the editor.
void TCustomGrid::GridKeyPress(TKeyChar& key) {
    TComponentRef<TControl> self(this);
    TCustomControl::KeyPress(key);
    if (!self) return;
    if (!(options_ & goAlwaysShowEditor) && key == 13) {
        if (editorMode_) HideEditor();
        else ShowEditor();
        key = 0;
    }
}

void TCustomGrid::ShowEditorChar(TKeyChar ch) {
    // A cell whose text was just loaded is fully selected, so the character sent below replaces
    // it; an editor already open on the cell keeps its caret.
    ShowEditor();
    // Options, focus or scrolling may have kept the editor away, and then the character is
    // dropped.
    if (!editor_ || inplaceCol_ < 0 || !editor_->Visible()) return;
    QWidget* w = editor_->Widget();
    // The form has previewed this character on its way to the grid; it must not see it again on its
    // way into the editor.
    struct TPreviewOff {
        TComponentRef<TCustomForm> form;
        bool was = false;
        explicit TPreviewOff(TCustomForm* f) : form(f), was(f && f->KeyPreview()) {
            if (was) f->SetKeyPreview(false);
        }
        // Runs on both returns and when sending raises. The form is held by reference because a
        // handler may destroy it in the meantime.
        ~TPreviewOff() {
            if (was && form) form->SetKeyPreview(true);
        }
    } previewOff(GetParentForm(this));
    if (ch == 8) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString(QChar(8)));
        QApplication::sendEvent(w, &press);
        return;
    }
    // The character travels as the event's text. fromUcs4 also covers characters above 0xFFFF,
    // which take two QChars.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(&ch, 1));
    QApplication::sendEvent(w, &press);
}

// ---- mouse ----------------------------------------------------------------------------------------

bool TCustomGrid::QtEvent(QObject* watched, QEvent* event) {
    // Only the viewport's mouse events are handled here, because their coordinates are the ones
    // the cell geometry uses.
    if (!area_ || watched != area_->viewport()) return TCustomControl::QtEvent(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(event);
            TMouseButton b = me->button() == Qt::RightButton ? mbRight : me->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
            // On a release Qt no longer lists the released button in buttons(), so it is added
            // back.
            TShiftState s = ShiftStateFromQt(me->modifiers(), me->buttons() | me->button());
            int x = static_cast<int>(me->position().x()), y = static_cast<int>(me->position().y());
            TComponentRef<TControl> self(this);
            if (event->type() == QEvent::MouseButtonPress) {
                MouseDown(b, s, x, y);
            } else if (event->type() == QEvent::MouseButtonDblClick) {
                DblClick();
                // Qt delivers the second press of a double click as this event instead of a press,
                // so MouseDown has to be called for it. ssDouble keeps it from opening the editor
                // on the current cell.
                if (self) MouseDown(b, s | ssDouble, x, y);
            } else {
                MouseUp(b, s, x, y);
            }
            return true;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            MouseMove(ShiftStateFromQt(me->modifiers(), me->buttons()), static_cast<int>(me->position().x()),
                      static_cast<int>(me->position().y()));
            return true;
        }
        case QEvent::Wheel: {
            auto* we = static_cast<QWheelEvent*>(event);
            const TPoint at{static_cast<int>(we->position().x()), static_cast<int>(we->position().y())};
            return DoMouseWheel(ShiftStateFromQt(we->modifiers(), we->buttons()), we->angleDelta().y(), at);
        }
        default: return TCustomControl::QtEvent(watched, event);
    }
}

bool TCustomGrid::DoMouseWheel(TShiftState shift, int wheelDelta, const TPoint& mousePos) {
    bool handled = false;
    if (OnMouseWheel) OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
    return handled;
}

// Decides what a left press begins, in this order: sizing a line, dragging a fixed header, opening
// the editor, selecting. state_ carries the choice to MouseMove and MouseUp.
void TCustomGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TComponentRef<TControl> self(this);
    if (button == mbLeft && CanFocus() && !Focused()) {
        SetFocus();
        if (!self) return;
    }
    if (button == mbLeft) {
        state_ = TGridState::Normal;
        int cw = ClientWidth(), ch = ClientHeight();
        // Sizing: near a line's end inside the fixed band across it.
        if ((options_ & goColSizing) && y < rows_.FixedExtent()) {
            int col = cols_.LineAt(x, cw);
            // The pointer may be just past the line's end and so already in the next column. With
            // column 0 64 wide, x 66 lies in column 1, but |66 - 64| = 2 is within the margin, so
            // column 0 is sized.
            for (int c : {col, col - 1}) {
                int pos = cols_.Position(c, cw);
                if (c >= 0 && pos >= 0 && std::abs(x - (pos + cols_.Size(c))) <= kSizingMargin) {
                    state_ = TGridState::ColSizing;
                    sizingIndex_ = c;
                    // The column's left edge; on release the new width is the pointer's distance
                    // from it.
                    sizingOffset_ = pos;
                    break;
                }
            }
        }
        if (state_ == TGridState::Normal && (options_ & goRowSizing) && x < cols_.FixedExtent()) {
            int row = rows_.LineAt(y, ch);
            for (int r : {row, row - 1}) {
                int pos = rows_.Position(r, ch);
                if (r >= 0 && pos >= 0 && std::abs(y - (pos + rows_.Size(r))) <= kSizingMargin) {
                    state_ = TGridState::RowSizing;
                    sizingIndex_ = r;
                    sizingOffset_ = pos;
                    break;
                }
            }
        }
        if (state_ == TGridState::Normal) {
            TGridCoord cell = MouseCoord(x, y);
            if (cell.X >= 0) {
                // A press in the fixed rows above a scrolled column drags that column; the corner
                // of fixed rows and columns does nothing.
                if (cell.Y < FixedRows() && cell.X >= FixedCols() && (options_ & goColMoving)) {
                    state_ = TGridState::ColMoving;
                    moveIndex_ = movePos_ = cell.X;
                } else if (cell.X < FixedCols() && cell.Y >= FixedRows() && (options_ & goRowMoving)) {
                    state_ = TGridState::RowMoving;
                    moveIndex_ = movePos_ = cell.Y;
                } else if (cell.X >= FixedCols() && cell.Y >= FixedRows()) {
                    // A click on the cell that is already current opens the editor. A first click
                    // only selects it.
                    if ((options_ & (goEditing | goAlwaysShowEditor)) == goEditing && cell == current_ && !(shift & ssDouble)) {
                        ShowEditor();
                    } else {
                        state_ = TGridState::Selecting;
                        // Shift keeps the old anchor and so extends the range, if ranges are
                        // allowed.
                        bool anchor = !((shift & ssShift) && (options_ & goRangeSelect));
                        MoveCurrent(cell.X, cell.Y, anchor, true);
                        if (!self) return;
                        UpdateEdit();
                        if (!self) return;
                        Click();
                    }
                }
            }
        }
    }
    if (self && OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TCustomGrid::MouseMove(TShiftState shift, int x, int y) {
    switch (state_) {
        case TGridState::Selecting:
            if ((shift & ssLeft) && (options_ & goRangeSelect)) {
                TGridCoord cell = MouseCoord(x, y);
                // Dragging moves the current cell only, against a fixed anchor, and without
                // scrolling. Points outside the scrolled cells are ignored.
                if (cell.X >= FixedCols() && cell.Y >= FixedRows() && !(cell == current_)) MoveCurrent(cell.X, cell.Y, false, false);
            }
            break;
        // The size is not applied during the drag; MouseUp sets it from its own position.
        case TGridState::ColSizing: sizingPos_ = x; break;
        case TGridState::RowSizing: sizingPos_ = y; break;
        case TGridState::ColMoving: {
            int c = cols_.LineAt(x, ClientWidth());
            // Over fixed columns or outside the grid the last valid target stays.
            if (c >= FixedCols()) movePos_ = c;
            break;
        }
        case TGridState::RowMoving: {
            int r = rows_.LineAt(y, ClientHeight());
            if (r >= FixedRows()) movePos_ = r;
            break;
        }
        default: break;
    }
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TCustomGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    TComponentRef<TControl> self(this);
    TGridState state = state_;
    // Reset before the work, since the handlers run below must not find a drag still in progress.
    state_ = TGridState::Normal;
    if (button == mbLeft) {
        switch (state) {
            // With the left edge at 64, a release at 164 gives a width of 100. Releasing left of
            // the edge gives 1, so the column can still be seen and grabbed.
            case TGridState::ColSizing: SetColWidths(sizingIndex_, std::max(x - sizingOffset_, 1)); break;
            case TGridState::RowSizing: SetRowHeights(sizingIndex_, std::max(y - sizingOffset_, 1)); break;
            case TGridState::ColMoving: {
                int c = cols_.LineAt(x, ClientWidth());
                if (c >= FixedCols()) movePos_ = c;
                // Dropping a column where it was taken moves nothing and raises no event.
                if (movePos_ != moveIndex_) MoveColumn(moveIndex_, movePos_);
                break;
            }
            case TGridState::RowMoving: {
                int r = rows_.LineAt(y, ClientHeight());
                if (r >= FixedRows()) movePos_ = r;
                if (movePos_ != moveIndex_) MoveRow(moveIndex_, movePos_);
                break;
            }
            default: break;
        }
    }
    if (self && OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

// ---- painting -------------------------------------------------------------------------------------

void TCustomGrid::PaintViewport(QPainter& painter, const QRect& area) {
    TCanvas& cv = *Canvas();
    // The painter belongs to the paint event, so it must be taken from the canvas on every way
    // out; the catch block does that when a handler raises.
    cv.SetPainter(&painter);
    cv.Font.Assign(Font());
    cv.Brush.Color = Color();
    cv.Pen.Color = clBlack;
    cv.Pen.Width = 1;
    // Paint goes through all visible cells, and this clip limits the drawing to the part Qt asked
    // for.
    painter.setClipRect(area);
    try {
        Paint();
    } catch (...) {
        cv.SetPainter(nullptr);
        throw;
    }
    cv.SetPainter(nullptr);
}

void TCustomGrid::Paint() {
    TCanvas& cv = *Canvas();
    QPainter* painter = cv.Painter();
    int cw = ClientWidth(), ch = ClientHeight();
    cv.Brush.Color = Color();
    cv.FillRect({0, 0, cw, ch});
    bool focused = IsActiveControl();
    TGridRect sel = Selection();
    // Collects the fixed lines and those from First to the client's edge, partly visible ones
    // included, so the work depends on the viewport and not on the size of the grid.
    std::vector<int> colList, rowList;
    for (int c = 0; c < FixedCols(); ++c) colList.push_back(c);
    for (int c = LeftCol(), x = cols_.FixedExtent(); c < ColCount() && x < cw; x += cols_.Extent(c), ++c) colList.push_back(c);
    for (int r = 0; r < FixedRows(); ++r) rowList.push_back(r);
    for (int r = TopRow(), y = rows_.FixedExtent(); r < RowCount() && y < ch; y += rows_.Extent(r), ++r) rowList.push_back(r);
    for (int r : rowList) {
        for (int c : colList) {
            TRect rect = CellRect(c, r);
            if (rect.Width() <= 0 && rect.Height() <= 0) continue;
            bool fixed = c < FixedCols() || r < FixedRows();
            // The grid lines after the cell (right and below).
            int vline = fixed ? cols_.FixedLineWidth : cols_.LineWidth;
            int hline = fixed ? rows_.FixedLineWidth : rows_.LineWidth;
            if (c < FixedCols()) vline = cols_.FixedLineWidth;
            if (r < FixedRows()) hline = rows_.FixedLineWidth;
            cv.Brush.Color = fixed ? kFixedLineColor : kLineColor;
            // Both strips include the corner where they meet. For a cell 0,0 to 64,24 with lines
            // of 1, the vertical strip is 64,0 to 65,25 and the horizontal one 0,24 to 65,25.
            if (vline > 0) cv.FillRect({rect.Right, rect.Top, rect.Right + vline, rect.Bottom + hline});
            if (hline > 0) cv.FillRect({rect.Left, rect.Bottom, rect.Right + vline, rect.Bottom + hline});
            TGridDrawState state = 0;
            if (fixed) state |= gdFixed;
            else {
                if (focused && c == Col() && r == Row()) state |= gdFocused;
                if (sel.Contains(c, r)) state |= gdSelected;
            }
            // Set anew for each cell, because the highlight colour or a handler may have changed
            // the font for the one before.
            cv.Font.Assign(Font());
            if (defaultDrawing_) {
                // The focused cell keeps the normal colours inside a selection, so it stands out,
                // unless goDrawFocusSelected or goRowSelect asks for the highlight.
                if ((state & gdSelected) && (!(state & gdFocused) || (options_ & (goDrawFocusSelected | goRowSelect)))) {
                    cv.Brush.Color = clHighlight;
                    cv.Font.SetColor(clHighlightText);
                } else {
                    cv.Brush.Color = fixed ? fixedColor_ : Color();
                }
                cv.FillRect(rect);
            }
            if (painter) painter->save();
            // Keeps DrawCell inside its cell. Intersecting preserves the clip set by
            // PaintViewport, and save and restore undo it for the edges drawn next.
            if (painter) painter->setClipRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), Qt::IntersectClip);
            DrawCell(c, r, rect, state);
            if (painter) painter->restore();
            if (defaultDrawing_ && fixed && (vline > 0 || hline > 0)) {
                // A raised edge, as the platform draws fixed cells.
                cv.Brush.Color = clBtnHighlight;
                cv.FillRect({rect.Left, rect.Top, rect.Right, rect.Top + 1});
                cv.FillRect({rect.Left, rect.Top, rect.Left + 1, rect.Bottom});
                cv.Brush.Color = clBtnShadow;
                cv.FillRect({rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom});
                cv.FillRect({rect.Right - 1, rect.Top, rect.Right, rect.Bottom});
            }
            TRect focus;
            // No focus frame is drawn with a permanent editor or with row selection, and FocusRect
            // has the last word on its shape and whether it is shown.
            if (defaultDrawing_ && (state & gdFocused) &&
                (options_ & (goEditing | goAlwaysShowEditor)) != (goEditing | goAlwaysShowEditor) && !(options_ & goRowSelect) &&
                FocusRect(c, r, rect, focus))
                cv.DrawFocusRect(focus);
        }
    }
}

void TCustomGrid::DrawCell(int, int, const TRect&, TGridDrawState) {}

// Derived grids may shrink the frame or answer false to have none.
bool TCustomGrid::FocusRect(int, int, const TRect& rect, TRect& focus) const {
    focus = rect;
    return true;
}

// ---- TDrawGrid ------------------------------------------------------------------------------------

void TDrawGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state) {
    if (OnDrawCell) OnDrawCell(this, col, row, rect, state);
}

std::string TDrawGrid::GetEditText(int col, int row) const {
    std::string value;
    // The handler takes a non-const sender, hence the cast. Without a handler the text is empty.
    if (OnGetEditText) OnGetEditText(const_cast<TDrawGrid*>(this), col, row, value);
    return value;
}

void TDrawGrid::SetEditText(int col, int row, const std::string& value) {
    if (OnSetEditText) OnSetEditText(this, col, row, value);
}

std::string TDrawGrid::GetEditMask(int col, int row) const {
    std::string value;
    if (OnGetEditMask) OnGetEditMask(const_cast<TDrawGrid*>(this), col, row, value);
    return value;
}

void TDrawGrid::ColumnMoved(int fromIndex, int toIndex) {
    if (OnColumnMoved) OnColumnMoved(this, fromIndex, toIndex);
}

void TDrawGrid::RowMoved(int fromIndex, int toIndex) {
    if (OnRowMoved) OnRowMoved(this, fromIndex, toIndex);
}

// ---- TStringGridStrings -------------------------------------------------------------------------

int TStringGridStrings::Count() const { return column_ ? grid_->RowCount() : grid_->ColCount(); }

int TStringGridStrings::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) Error(index);
    return index;
}

std::string TStringGridStrings::Strings(int index) const {
    CheckIndex(index);
    // The list holds no texts of its own. For a column, index_ is the column and index the row;
    // for a row it is the other way round.
    return column_ ? grid_->Cells(index_, index) : grid_->Cells(index, index_);
}

void TStringGridStrings::SetStrings(int index, const std::string& s) {
    CheckIndex(index);
    if (column_) grid_->SetCells(index_, index, s);
    else grid_->SetCells(index, index_, s);
}

TObject* TStringGridStrings::Objects(int index) const {
    CheckIndex(index);
    return column_ ? grid_->Objects(index_, index) : grid_->Objects(index, index_);
}

void TStringGridStrings::SetObjects(int index, TObject* object) {
    CheckIndex(index);
    if (column_) grid_->SetObjects(index_, index, object);
    else grid_->SetObjects(index, index_, object);
}

// Puts the text in the first cell that has neither text nor object and answers its index, or -1
// when the line is full. In a column holding "a", "", "b" it fills index 1, so the item need not
// land at the end.
int TStringGridStrings::Add(const std::string& s) {
    for (int i = 0; i < Count(); ++i)
        if (Strings(i).empty() && !Objects(i)) {
            SetStrings(i, s);
            return i;
        }
    return -1;
}

// The list's length is the grid's row or column count, so items can be neither added nor removed
// through it.
void TStringGridStrings::Insert(int, const std::string&) { InvalidOp(SInvalidStringGridOp); }
void TStringGridStrings::Delete(int) { InvalidOp(SInvalidStringGridOp); }

// Empties the cells but leaves the count as it is.
void TStringGridStrings::Clear() {
    for (int i = 0; i < Count(); ++i) {
        SetStrings(i, "");
        SetObjects(i, nullptr);
    }
}

void TStringGridStrings::Assign(const TPersistent* source) {
    const auto* list = dynamic_cast<const TStrings*>(source);
    if (!list) {
        TStrings::Assign(source);
        return;
    }
    int n = Count();
    // Covers the whole line: surplus source items are dropped and missing ones clear their cells.
    // Two items assigned to a column of four rows leave rows 2 and 3 empty.
    for (int i = 0; i < n; ++i) {
        SetStrings(i, i < list->Count() ? list->Strings(i) : std::string());
        SetObjects(i, i < list->Count() ? list->Objects(i) : nullptr);
    }
}

// ---- TStringGrid ----------------------------------------------------------------------------------

TStringGrid::TStringGrid(TComponent* owner) : TDrawGrid(owner) {}
TStringGrid::~TStringGrid() { Destroying(); }

void TStringGrid::CheckCell(int col, int row) const {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) InvalidOp(SGridIndexOutOfRange);
}

// Looks a cell up without creating it. Rows never written are null and rows end after their last
// used column, so nullptr means an empty cell.
const TStringGrid::Cell* TStringGrid::Find(int col, int row) const {
    if (row < 0 || static_cast<size_t>(row) >= cells_.size() || !cells_[static_cast<size_t>(row)]) return nullptr;
    const RowCells& r = *cells_[static_cast<size_t>(row)];
    if (col < 0 || static_cast<size_t>(col) >= r.size()) return nullptr;
    return &r[static_cast<size_t>(col)];
}

// Creates the row and cell if needed, so it is for writing only, with indexes already checked. The
// reference holds only until the storage is next resized.
TStringGrid::Cell& TStringGrid::Take(int col, int row) {
    if (cells_.size() <= static_cast<size_t>(row)) cells_.resize(static_cast<size_t>(row) + 1);
    auto& r = cells_[static_cast<size_t>(row)];
    if (!r) r = std::make_unique<RowCells>();
    if (r->size() <= static_cast<size_t>(col)) r->resize(static_cast<size_t>(col) + 1);
    return (*r)[static_cast<size_t>(col)];
}

std::string TStringGrid::Cells(int col, int row) const {
    CheckCell(col, row);
    const Cell* c = Find(col, row);
    return c ? c->text : std::string();
}

void TStringGrid::SetCells(int col, int row, const std::string& text) {
    CheckCell(col, row);
    const Cell* c = Find(col, row);
    // Writing an empty text to a cell that does not exist would only use memory.
    if (!c && text.empty()) return;
    // An unchanged text causes no repaint, which matters as the editor writes back each time it
    // closes.
    if (c && c->text == text) return;
    Take(col, row).text = text;
    InvalidateCell(col, row);
}

TObject* TStringGrid::Objects(int col, int row) const {
    CheckCell(col, row);
    const Cell* c = Find(col, row);
    return c ? c->object : nullptr;
}

void TStringGrid::SetObjects(int col, int row, TObject* object) {
    CheckCell(col, row);
    if (!object && !Find(col, row)) return;
    // Just the pointer is stored; the grid does not delete the object when it is replaced or its
    // cell dropped.
    Take(col, row).object = object;
}

TStrings* TStringGrid::Cols(int col) {
    if (col < 0 || col >= ColCount()) InvalidOp(SGridIndexOutOfRange);
    // The list is made on first use and owned by the grid. Later calls give the same one until the
    // column falls off the grid, so callers must not delete it.
    auto& list = colLists_[col];
    if (!list) list = std::make_unique<TStringGridStrings>(this, col, true);
    return list.get();
}

TStrings* TStringGrid::Rows(int row) {
    if (row < 0 || row >= RowCount()) InvalidOp(SGridIndexOutOfRange);
    auto& list = rowLists_[row];
    if (!list) list = std::make_unique<TStringGridStrings>(this, row, false);
    return list.get();
}

std::string TStringGrid::GetEditText(int col, int row) const {
    std::string value = Cells(col, row);
    // The handler starts from the stored text and may replace what the editor shows.
    if (OnGetEditText) OnGetEditText(const_cast<TStringGrid*>(this), col, row, value);
    return value;
}

void TStringGrid::SetEditText(int col, int row, const std::string& value) {
    // Stored before the event, so a handler that reads Cells finds the new text.
    SetCells(col, row, value);
    TDrawGrid::SetEditText(col, row, value);
}

void TStringGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state) {
    if (DefaultDrawing()) {
        const Cell* c = Find(col, row);
        if (c && !c->text.empty()) {
            // The text starts 2 pixels in from the left and top; on the right it is cut by the
            // clip set in Paint.
            TRect r{rect.Left + 2, rect.Top + 2, rect.Right, rect.Bottom};
            Canvas()->DrawText(c->text, r, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        }
    }
    // The handler runs after the text and so draws on top of it.
    TDrawGrid::DrawCell(col, row, rect, state);
}

void TStringGrid::ColumnMoved(int fromIndex, int toIndex) {
    for (auto& r : cells_) {
        if (!r) continue;
        size_t need = static_cast<size_t>(std::max(fromIndex, toIndex)) + 1;
        // A row that ends before the lower index holds only empty cells in the range. Other short
        // rows are lengthened first, so the rotation has both ends: a row of 2 cells grows to 4
        // when column 0 moves to 3.
        if (r->size() <= static_cast<size_t>(std::min(fromIndex, toIndex))) continue;  // nothing in the range
        if (r->size() < need) r->resize(need);
        auto f = r->begin() + fromIndex, t = r->begin() + toIndex;
        if (fromIndex < toIndex) std::rotate(f, f + 1, t + 1);
        else std::rotate(t, f, f + 1);
    }
    TDrawGrid::ColumnMoved(fromIndex, toIndex);
}

void TStringGrid::RowMoved(int fromIndex, int toIndex) {
    size_t need = static_cast<size_t>(std::max(fromIndex, toIndex)) + 1;
    // The list of rows may be shorter than the grid, so it grows to hold both indexes. The
    // rotation then moves row pointers and not texts.
    if (cells_.size() < need) cells_.resize(need);
    auto f = cells_.begin() + fromIndex, t = cells_.begin() + toIndex;
    if (fromIndex < toIndex) std::rotate(f, f + 1, t + 1);
    else std::rotate(t, f, f + 1);
    TDrawGrid::RowMoved(fromIndex, toIndex);
}

void TStringGrid::SizeChanged(int, int) {
    // Cells that fell off the grid are dropped, so growing it again shows them empty.
    if (cells_.size() > static_cast<size_t>(RowCount())) cells_.resize(static_cast<size_t>(RowCount()));
    for (auto& r : cells_)
        if (r && r->size() > static_cast<size_t>(ColCount())) r->resize(static_cast<size_t>(ColCount()));
    // Lists of columns that are gone are destroyed, so a pointer kept from Cols is no longer valid
    // then. Those of remaining columns survive.
    for (auto it = colLists_.begin(); it != colLists_.end();) it = it->first >= ColCount() ? colLists_.erase(it) : std::next(it);
    for (auto it = rowLists_.begin(); it != rowLists_.end();) it = it->first >= RowCount() ? rowLists_.erase(it) : std::next(it);
}

// ---- registration ---------------------------------------------------------------------------------

namespace {
// The initializer runs at program start for its registration alone; the value itself is not read.
[[maybe_unused]] const bool kGridTypes = [] {
    RegisterSetType("TGridOptions",
                    RegisterEnumType("TGridOption",
                                     "goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect, "
                                     "goDrawFocusSelected, goRowSizing, goColSizing, goRowMoving, goColMoving, goEditing, "
                                     "goTabs, goRowSelect, goAlwaysShowEditor, goThumbTracking"));
    return true;
}();
}  // namespace

QW_REGISTER_CLASS(TInplaceEdit, TCustomMaskEdit) {}

QW_REGISTER_CLASS(TCustomGrid, TCustomControl) {}

namespace {

// A list of line sizes streamed as the platform grid does; written only when one differs from the default.
template <class Registrar, class Count, class Get, class Set, class Default>
void DefineSizeList(Registrar& c, const char* name, Count count, Get get, Set set, Default byDefault) {
    // Takes a reader, a writer and a test for whether there is anything to write. The member
    // pointers let one helper serve both columns and rows.
    c.DefineProperty(
        name,
        [=](TDrawGrid& g, TReader& r) {
            r.ReadListBegin();
            // Reads to the end of the list even when it is longer than the grid, since the surplus
            // must be consumed before ReadListEnd. Sizes without a line are ignored, so the count
            // has to be set first.
            for (int i = 0; !r.EndOfList(); ++i) {
                int size = r.ReadInteger();
                if (i < (g.*count)()) (g.*set)(i, size);
            }
            r.ReadListEnd();
        },
        [=](const TDrawGrid& g, TWriter& w) {
            w.WriteListBegin();
            // Once one size differs the whole list is written, because the reader assigns sizes by
            // position.
            for (int i = 0; i < (g.*count)(); ++i) w.WriteInteger((g.*get)(i));
            w.WriteListEnd();
        },
        [=](const TDrawGrid& g) {
            for (int i = 0; i < (g.*count)(); ++i)
                if ((g.*get)(i) != (g.*byDefault)()) return true;
            return false;
        });
}

}  // namespace

QW_REGISTER_CLASS(TDrawGrid, TCustomGrid) {
    c.Property("ColCount", &TCustomGrid::ColCount, &TCustomGrid::SetColCount);
    c.Property("RowCount", &TCustomGrid::RowCount, &TCustomGrid::SetRowCount);
    // The setter raises for a value not below the column count, so ColCount has to be applied
    // before it.
    c.Property("FixedCols", &TCustomGrid::FixedCols, &TCustomGrid::SetFixedCols);
    c.Property("FixedRows", &TCustomGrid::FixedRows, &TCustomGrid::SetFixedRows);
    // Setting the default drops single widths, so it has to come before ColWidths when a grid is
    // loaded.
    c.Property("DefaultColWidth", &TCustomGrid::DefaultColWidth, &TCustomGrid::SetDefaultColWidth);
    c.Property("DefaultRowHeight", &TCustomGrid::DefaultRowHeight, &TCustomGrid::SetDefaultRowHeight);
    c.Property("DefaultDrawing", &TCustomGrid::DefaultDrawing, &TCustomGrid::SetDefaultDrawing);
    c.Property("FixedColor", &TCustomGrid::FixedColor, &TCustomGrid::SetFixedColor, "TColor");
    c.Property("GridLineWidth", &TCustomGrid::GridLineWidth, &TCustomGrid::SetGridLineWidth);
    c.Property("Options", &TCustomGrid::Options, &TCustomGrid::SetOptions, "TGridOptions");
    c.Property("ScrollBars", &TCustomGrid::ScrollBars, &TCustomGrid::SetScrollBars);
    c.Event("OnDrawCell", &TDrawGrid::OnDrawCell);
    c.Event("OnSelectCell", &TCustomGrid::OnSelectCell);
    c.Event("OnGetEditMask", &TDrawGrid::OnGetEditMask);
    c.Event("OnGetEditText", &TDrawGrid::OnGetEditText);
    c.Event("OnSetEditText", &TDrawGrid::OnSetEditText);
    c.Event("OnTopLeftChanged", &TCustomGrid::OnTopLeftChanged);
    c.Event("OnMouseWheel", &TCustomGrid::OnMouseWheel);
    c.Event("OnColumnMoved", &TDrawGrid::OnColumnMoved);
    c.Event("OnRowMoved", &TDrawGrid::OnRowMoved);
    // Column widths and row heights as the platform grid streams them: a list of sizes.
    DefineSizeList(c, "ColWidths", &TDrawGrid::ColCount, &TDrawGrid::ColWidths, &TDrawGrid::SetColWidths,
                   &TDrawGrid::DefaultColWidth);
    DefineSizeList(c, "RowHeights", &TDrawGrid::RowCount, &TDrawGrid::RowHeights, &TDrawGrid::SetRowHeights,
                   &TDrawGrid::DefaultRowHeight);
}

QW_REGISTER_CLASS(TStringGrid, TDrawGrid) {}
