// The string grid base, offscreen: line geometry and key moves as plain rules, counts and cells,
// Cols/Rows as string lists, line moves, a large grid that paints only what is in view, keys and
// the mouse through the controls layer (with the order of the cell events), the in-place editor, and
// the definition properties.
#include "platform/ui/Grids.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <set>

#include "platform/classes/FormReader.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Forms.h"
#include "support/UiTestSupport.h"

namespace {

// Sends one mouse event straight to the viewport of the grid, in the same coordinates that
// CellRect uses. It returns void because ASSERT_NE leaves the function with a plain return.
void MouseAt(TCustomGrid* grid, QEvent::Type type, int x, int y, Qt::KeyboardModifiers m = Qt::NoModifier) {
    // This is the object name Qt gives the viewport of a scroll area, the child widget that
    // receives the mouse.
    QWidget* vp = grid->Widget()->findChild<QWidget*>("qt_scrollarea_viewport");
    ASSERT_NE(vp, nullptr);
    QPointF p(x, y);
    // Qt reports the buttons held after the event: none after a release, but the left one during a
    // move, which is what makes the move a drag. The button that caused the event is none for a
    // move.
    Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, p, vp->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, m);
    QApplication::sendEvent(vp, &e);
}
void ClickAt(TCustomGrid* grid, int x, int y, Qt::KeyboardModifiers m = Qt::NoModifier) {
    MouseAt(grid, QEvent::MouseButtonPress, x, y, m);
    MouseAt(grid, QEvent::MouseButtonRelease, x, y, m);
}

TEST(GridAxis, PositionsLinesAndTheLastFirstLine) {
    TGridAxis a;
    a.SetCount(10);
    a.Fixed = 1;
    a.DefaultSize = 20;
    a.LineWidth = a.FixedLineWidth = 1;
    a.SetSize(3, 40);
    a.First = 1;
    struct Case { int index, client, position; };
    for (Case c : std::vector<Case>{{0, 100, 0}, {1, 100, 21}, {3, 100, 63}, {4, 100, -1}, {4, 200, 104}, {9, 100, -1}, {10, 100, -1}}) {
        EXPECT_EQ(a.Position(c.index, c.client), c.position) << c.index << " " << c.client;
    }
    EXPECT_EQ(a.LineAt(0, 100), 0);
    EXPECT_EQ(a.LineAt(20, 100), 0);   // the grid line belongs to the line before it
    EXPECT_EQ(a.LineAt(21, 100), 1);
    EXPECT_EQ(a.LineAt(100, 100), -1);  // past the client
    EXPECT_EQ(a.FullVisibleCount(100), 2);  // 1 and 2; 3 (40 wide) is cut
    a.First = 3;
    EXPECT_EQ(a.Position(2, 100), -1);  // scrolled off
    EXPECT_EQ(a.Position(3, 100), 21);
    EXPECT_EQ(a.LineAt(21, 100), 3);
    // The last lines fill the view: 9, 8, 7, 6 (4 x 21 = 84) after the fixed 21 in 110 pixels.
    EXPECT_EQ(a.MaxFirst(110), 6);
    // Everything fits into 1000 pixels, so the view cannot scroll beyond the first line after the
    // fixed one.
    EXPECT_EQ(a.MaxFirst(1000), 1);
    a.First = 9;
    a.ClampFirst(110);
    EXPECT_EQ(a.First, 6);
    // The size moves along with the line: 40 goes to the front, and the 20 that stood there shifts
    // to index 1.
    a.MoveLine(3, 0);
    EXPECT_EQ(a.Size(0), 40);
    EXPECT_EQ(a.Size(1), 20);
    EXPECT_THROW(a.SetCount(TGridAxis::MaxCount + 1), EInvalidGridOperation);
}

TEST(GridKeyMove, TheKeyTable) {
    // A 6 x 8 grid with one fixed column and row; the page is 3 x 4 cells; current (2, 3), top-left (1, 1).
    struct Case {
        const char* name;
        WORD key;
        TShiftState shift;
        TGridOptions options;
        TGridCoord current, topLeft;
    };
    const std::vector<Case> cases = {
        {"down", VK_DOWN, 0, 0, {2, 4}, {1, 1}},
        {"up", VK_UP, 0, 0, {2, 2}, {1, 1}},
        {"left", VK_LEFT, 0, 0, {1, 3}, {1, 1}},
        {"right", VK_RIGHT, 0, 0, {3, 3}, {1, 1}},
        {"home", VK_HOME, 0, 0, {1, 3}, {1, 1}},
        {"end", VK_END, 0, 0, {5, 3}, {1, 1}},
        {"row select home", VK_HOME, 0, goRowSelect, {2, 1}, {1, 1}},
        {"row select right scrolls", VK_RIGHT, 0, goRowSelect, {2, 3}, {2, 1}},
        {"ctrl home", VK_HOME, ssCtrl, 0, {1, 1}, {1, 1}},
        {"ctrl end", VK_END, ssCtrl, 0, {5, 7}, {1, 1}},
        {"page down", VK_NEXT, 0, 0, {2, 7}, {1, 5}},
        {"page up clamps", VK_PRIOR, 0, 0, {2, 1}, {1, -3}},
        {"ctrl down scrolls only", VK_DOWN, ssCtrl, 0, {2, 3}, {1, 2}},
        {"tab", VK_TAB, 0, 0, {3, 3}, {1, 1}},
        {"shift tab", VK_TAB, ssShift, 0, {1, 3}, {1, 1}},
    };
    for (const Case& c : cases) {
        // The arguments after the top-left cell are the column and row counts, the fixed counts
        // and the page size. Page down goes from row 3 to 3 + 4 = 7, the last row, and moves the
        // top from 1 to 5.
        TGridKeyMove m = GridKeyMove(c.key, c.shift, {2, 3}, {1, 1}, 6, 8, 1, 1, 3, 4, c.options, {});
        EXPECT_TRUE(m.Handled) << c.name;
        EXPECT_EQ(m.Current, c.current) << c.name;
        // The top-left cell comes back as computed: page up gives 1 - 4 = -3 while the current row
        // is already held at 1. Limiting the top is not part of this rule.
        EXPECT_EQ(m.TopLeft, c.topLeft) << c.name;
    }
    // Tab wraps to the next row and skips columns that are no tab stops.
    std::vector<bool> stops = {true, true, false, true, true, false};
    // Column 5 is no stop, so Tab from column 4 runs off the row and lands on column 1 of row 4.
    EXPECT_EQ(GridKeyMove(VK_TAB, 0, {4, 3}, {1, 1}, 6, 8, 1, 1, 3, 4, 0, stops).Current, (TGridCoord{1, 4}));
    // Column 2 is skipped, so the walk from column 1 ends on 3 without leaving the last row.
    EXPECT_EQ(GridKeyMove(VK_TAB, 0, {1, 7}, {1, 1}, 6, 8, 1, 1, 3, 4, 0, stops).Current, (TGridCoord{3, 7}));
    // An empty list means that no column is skipped. From the last cell Tab wraps to the first
    // free cell, not to the fixed one at (0, 0).
    EXPECT_EQ(GridKeyMove(VK_TAB, 0, {5, 7}, {1, 1}, 6, 8, 1, 1, 3, 4, 0, {}).Current, (TGridCoord{1, 1}));
    // Shift+Tab is the mirror image: from the first free cell it wraps back to the last one.
    EXPECT_EQ(GridKeyMove(VK_TAB, ssShift, {1, 1}, {1, 1}, 6, 8, 1, 1, 3, 4, 0, {}).Current, (TGridCoord{5, 7}));
    // No column is a stop: the walk ends on the start column (of the next row), never spins.
    std::vector<bool> none(6, false);
    EXPECT_EQ(GridKeyMove(VK_TAB, 0, {2, 3}, {1, 1}, 6, 8, 1, 1, 3, 4, 0, none).Current, (TGridCoord{2, 4}));
    // An ordinary character is left unhandled, so it remains available as typed input.
    EXPECT_FALSE(GridKeyMove('A', 0, {2, 3}, {1, 1}, 6, 8, 1, 1, 3, 4, 0, {}).Handled);
}

// Puts a 400 x 200 string grid on a shown form and gives it the focus. The form owns the grid, so
// deleting the form is enough.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        form->SetBounds(0, 0, 500, 300);
        grid->SetParent(form);
        grid->SetName("grdTest");
        grid->SetBounds(0, 0, 400, 200);
        grid->SetDefaultRowHeight(20);
        // The form has to be shown before the grid can take the focus, and the events are then
        // processed so that the layout is settled before a test reads cell positions.
        form->Show();
        grid->SetFocus();
        QApplication::processEvents();
    }
    void TearDown() override { delete form; }
    void Key(int qtKey, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = {}) { PressKey(grid, qtKey, m, text); }
    // Gives the middle of a cell, for aiming the mouse. The cell must be in view, because CellRect
    // returns an empty rectangle for one that is scrolled off.
    QPoint Centre(int col, int row) {
        TRect r = grid->CellRect(col, row);
        return {r.Left + r.Width() / 2, r.Top + r.Height() / 2};
    }

    TForm* form = new TForm(nullptr);
    // Declared after form because its initializer uses that pointer.
    TStringGrid* grid = new TStringGrid(form);
    std::vector<std::string> log;
};

TEST_F(GridTest, TheWheelHookMayKeepTheGridFromScrolling) {
    grid->SetRowCount(100);
    QWidget* vp = grid->Widget()->findChild<QWidget*>("qt_scrollarea_viewport");
    ASSERT_NE(vp, nullptr);
    auto wheel = [&] {
        // An angle of -120 is one notch of an ordinary wheel towards the user, which scrolls down.
        QWheelEvent e(QPointF(20, 20), vp->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(vp, &e);
        QApplication::processEvents();
    };
    bool handle = true;
    std::vector<int> deltas;
    grid->OnMouseWheel = TMouseWheelEvent(this, "w", [&](TObject* s, TShiftState, int delta, const TPoint& at, bool& handled) {
        EXPECT_EQ(s, grid);
        EXPECT_EQ(at.X, 20);
        deltas.push_back(delta);
        // The lambda reads the flag by reference, so changing it between two turns changes the
        // answer without assigning a new handler.
        handled = handle;
    });
    wheel();
    EXPECT_EQ(deltas, std::vector<int>{-120});
    // 1 is the starting value, since row 0 is fixed and never counts as the top row.
    EXPECT_EQ(grid->TopRow(), 1) << "handled: no scrolling";
    handle = false;
    wheel();
    EXPECT_GT(grid->TopRow(), 1) << "not handled: the grid scrolls";
}

TEST_F(GridTest, CountsCellsAndTheirLimits) {
    EXPECT_EQ(grid->ColCount(), 5);
    EXPECT_EQ(grid->RowCount(), 5);
    EXPECT_EQ(grid->FixedCols(), 1);
    // The current cell starts at the first one that is not fixed.
    EXPECT_EQ(grid->Col(), 1);
    EXPECT_EQ(grid->Row(), 1);
    grid->SetCells(4, 4, "corner");
    // A local object: the grid only keeps and returns the pointer, and must not delete it, not
    // even when its row is dropped below.
    TObject marker;
    grid->SetObjects(3, 4, &marker);
    EXPECT_EQ(grid->Cells(4, 4), "corner");
    EXPECT_EQ(grid->Objects(3, 4), &marker);
    // Five columns are numbered 0 to 4, so 5 is the first index outside.
    EXPECT_THROW(grid->Cells(5, 0), EInvalidGridOperation);
    EXPECT_THROW(grid->SetCells(-1, 0, "x"), EInvalidGridOperation);
    // At least one column must remain that is not fixed, so five fixed out of five is refused.
    EXPECT_THROW(grid->SetFixedCols(5), EInvalidGridOperation);
    EXPECT_THROW(grid->SetFixedRows(-1), EInvalidGridOperation);
    // Shrinking drops what fell off; growing again shows it empty.
    grid->SetRowCount(4);
    grid->SetRowCount(5);
    EXPECT_EQ(grid->Cells(4, 4), "");
    EXPECT_EQ(grid->Objects(3, 4), nullptr);
    // Fewer lines than fixed ones pull the fixed count down.
    grid->SetColCount(1);
    EXPECT_EQ(grid->FixedCols(), 0);
    // With no fixed column left, the current column moves from 1 to 0, the only one there is.
    EXPECT_EQ(grid->Col(), 0);
    EXPECT_THROW(grid->SetColCount(TGridAxis::MaxCount + 1), EInvalidGridOperation);
}

TEST_F(GridTest, ColsAndRowsAreStringListsOverTheCells) {
    TStrings* col2 = grid->Cols(2);
    EXPECT_EQ(col2->Count(), 5);
    col2->SetStrings(1, "a");
    EXPECT_EQ(grid->Cells(2, 1), "a");
    EXPECT_EQ(col2->Add("first empty"), 0);   // the first empty line takes it
    EXPECT_EQ(grid->Cells(2, 0), "first empty");
    // The length of the list is the number of rows in the grid, so nothing may be inserted or
    // deleted through a column.
    EXPECT_THROW(col2->Insert(0, "x"), EInvalidGridOperation);
    EXPECT_THROW(col2->Delete(0), EInvalidGridOperation);
    TStringList source{"r0", "r1"};
    // The source is copied cell by cell from column 0. It has two lines for five columns, and the
    // remaining cells become empty.
    grid->SetRows(3, &source);
    EXPECT_EQ(grid->Cells(0, 3), "r0");
    EXPECT_EQ(grid->Cells(1, 3), "r1");
    EXPECT_EQ(grid->Cells(2, 3), "");
    // Five columns give five lines, each closed by a line break, including the three empty ones.
    EXPECT_EQ(grid->Rows(3)->Text(), "r0\r\nr1\r\n\r\n\r\n\r\n");
    EXPECT_EQ(grid->Cols(2), col2);   // one list per column
    grid->Rows(3)->Clear();
    EXPECT_EQ(grid->Cells(0, 3), "");
}

TEST_F(GridTest, MovingAndDeletingLinesCarriesTextsSizesAndTheCurrentCell) {
    for (int r = 0; r < 5; ++r) grid->SetCells(1, r, "r" + IntToStr(r));
    grid->SetRowHeights(1, 33);
    grid->SetRow(1);
    std::vector<std::pair<int, int>> moved;
    grid->OnRowMoved = TMovedEvent(this, "moved", [&](TObject*, int from, int to) { moved.push_back({from, to}); });
    // The texts r0, r1, r2, r3, r4 become r0, r2, r3, r1, r4: the row is taken out first and then
    // stands at the target index.
    grid->MoveRow(1, 3);
    EXPECT_EQ(grid->Cells(1, 3), "r1");
    EXPECT_EQ(grid->Cells(1, 1), "r2");
    EXPECT_EQ(grid->RowHeights(3), 33);
    // The current cell follows its row, so the user stays on r1 rather than on row 1.
    EXPECT_EQ(grid->Row(), 3);
    EXPECT_EQ(moved, (std::vector<std::pair<int, int>>{{1, 3}}));
    // Row 2 holds r3 at this point. Removing it leaves r0, r2, r1, r4.
    grid->DeleteRow(2);
    EXPECT_EQ(grid->RowCount(), 4);
    EXPECT_EQ(grid->Cells(1, 2), "r1");
    EXPECT_EQ(grid->Cells(1, 3), "r4");
    grid->SetCells(2, 0, "c2");
    // Column 2 slides into the place of the deleted one, which is why its header is then found at
    // index 1.
    grid->DeleteColumn(1);
    EXPECT_EQ(grid->ColCount(), 4);
    EXPECT_EQ(grid->Cells(1, 0), "c2");
    EXPECT_THROW(grid->MoveColumn(0, 9), EInvalidGridOperation);
}

TEST_F(GridTest, TenThousandRowsFillScrollAndPaintOnlyWhatIsInView) {
    grid->SetColCount(20);
    // Ten thousand data rows plus the fixed one, so the last valid row index is 10000.
    grid->SetRowCount(10001);
    QElapsedTimer timer;
    timer.start();
    for (int r = 1; r <= 10000; ++r)
        for (int c = 0; c < 20; ++c) grid->SetCells(c, r, IntToStr(r * 100 + c));
    // A generous limit in milliseconds for 200,000 cells, meant to catch work that grows with the
    // size of the grid on each assignment.
    EXPECT_LT(timer.elapsed(), 3000);
    std::set<int> drawnRows;
    int drawn = 0;
    grid->OnDrawCell = TDrawCellEvent(this, "draw", [&](TObject*, int, int row, const TRect&, TGridDrawState) {
        drawnRows.insert(row);
        ++drawn;
    });
    grid->SetTopRow(5000);
    EXPECT_EQ(grid->TopRow(), 5000);
    // Paints the grid into an image at once, so the draw handler has run by the next line.
    grid->Grab();
    int rows = grid->VisibleRowCount();
    EXPECT_GT(rows, 3);
    // The two extra rows allow for the fixed row and a partly visible last one. At the default
    // column width no more than seven columns fit into 400 pixels, so eight per row is a safe
    // upper bound.
    EXPECT_LE(drawn, (rows + 2) * 8);   // only the cells in view
    // Row 0 is drawn although the grid is scrolled, because it is fixed; row 4999 lies just above
    // the top row and must not be.
    EXPECT_TRUE(drawnRows.count(0) && drawnRows.count(5000) && !drawnRows.count(4999));
    // The top row cannot pass the last full page.
    grid->SetTopRow(20000);
    // The requested row is beyond the end, so it is limited to the first row of the last full
    // page: the total count less the rows in view.
    EXPECT_EQ(grid->TopRow(), 10001 - rows);
    // Cell rectangles and the cell at a point agree, scrolled or not.
    for (TGridCoord c : {TGridCoord{0, 0}, TGridCoord{1, grid->TopRow()}, TGridCoord{3, grid->TopRow() + 2}}) {
        QPoint p = Centre(c.X, c.Y);
        EXPECT_EQ(grid->MouseCoord(p.x(), p.y()), c);
    }
    EXPECT_EQ(grid->CellRect(1, 5), TRect{});   // scrolled off
    grid->SetRow(10000);
    // 10000 * 100 + 19 is 1000019, so the last cell kept its text through all the scrolling.
    EXPECT_EQ(grid->Cells(19, 10000), "1000019");
}

TEST_F(GridTest, KeysMoveTheCellWithTheEventsInOrder) {
    grid->SetRowCount(40);
    grid->OnSelectCell = TSelectCellEvent(this, "sel", [&](TObject*, int c, int r, bool& can) {
        log.push_back("select " + IntToStr(c) + "," + IntToStr(r));
        // Refuses exactly one cell, column 2 of row 5, which the end of this test walks into.
        can = !(c == 2 && r == 5);
    });
    grid->OnTopLeftChanged = TNotifyEvent(this, "tl", [&](TObject*) { log.push_back("topleft " + IntToStr(grid->TopRow())); });
    grid->OnClick = TNotifyEvent(this, "click", [&](TObject*) { log.push_back("click"); });
    Key(Qt::Key_Down);
    EXPECT_EQ(grid->Row(), 2);
    // The cell is asked for before the move and the click follows it. Row 2 was already in view,
    // so no scroll is reported.
    EXPECT_EQ(log, (std::vector<std::string>{"select 1,2", "click"}));
    // Ctrl+End goes to the last cell and scrolls it into view: select, then the scroll, then the click.
    log.clear();
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->Col(), 4);
    EXPECT_EQ(grid->Row(), 39);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "select 4,39");
    // Only the start is compared, because the new top row depends on how many rows fit on the
    // screen.
    EXPECT_EQ(log[1].substr(0, 7), "topleft");
    EXPECT_EQ(log[2], "click");
    TRect r = grid->CellRect(4, 39);
    EXPECT_GT(r.Width(), 0);
    EXPECT_LE(r.Bottom, grid->ClientHeight());
    // A refused cell keeps the current one.
    grid->MoveColRow(2, 4, true, true);
    Key(Qt::Key_Down);
    EXPECT_EQ(grid->Row(), 4);
}

TEST_F(GridTest, ShiftAndTheMouseSelectRanges) {
    grid->SetRowCount(10);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    // The corners are left, top, right and bottom. The range keeps its starting cell (1, 1) while
    // the current cell goes down and then right to (2, 2).
    EXPECT_EQ(grid->Selection(), (TGridRect{1, 1, 2, 2}));
    Key(Qt::Key_Down);  // without Shift the range collapses
    // The move starts from the current cell (2, 2), not from the anchor, and therefore lands on
    // row 3.
    EXPECT_EQ(grid->Selection(), (TGridRect{2, 3, 2, 3}));
    QPoint a = Centre(1, 1), b = Centre(3, 4);
    ClickAt(grid, a.x(), a.y());
    EXPECT_EQ(grid->Selection(), (TGridRect{1, 1, 1, 1}));
    // The plain click before set the anchor at (1, 1), and the click with Shift extends the range
    // from there.
    ClickAt(grid, b.x(), b.y(), Qt::ShiftModifier);
    EXPECT_EQ(grid->Selection(), (TGridRect{1, 1, 3, 4}));
    // Without range selection Shift moves the cell alone.
    grid->SetOptions(grid->Options() & ~goRangeSelect);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    // The current cell was (3, 4), so Down leads to row 5 and the range is that one cell.
    EXPECT_EQ(grid->Selection(), (TGridRect{3, 5, 3, 5}));
    // Row select spans every column.
    grid->SetOptions(grid->Options() | goRowSelect);
    // The current cell is unchanged; only the reported range widens, from the first free column 1
    // to the last column 4.
    EXPECT_EQ(grid->Selection(), (TGridRect{1, 5, 4, 5}));
    // A click on a fixed cell moves nothing.
    QPoint fixed = Centre(0, 2);
    ClickAt(grid, fixed.x(), fixed.y());
    EXPECT_EQ(grid->Row(), 5);
}

TEST_F(GridTest, TheMouseSizesAndMovesLines) {
    grid->SetOptions(grid->Options() | goColSizing | goColMoving | goRowMoving);
    std::vector<std::pair<int, int>> moved;
    grid->OnColumnMoved = TMovedEvent(this, "moved", [&](TObject*, int from, int to) { moved.push_back({from, to}); });
    TRect r = grid->CellRect(1, 0);
    // The right edge of a header cell is the place to grab for sizing. Pressing inside the header,
    // as further below, starts a column move instead.
    MouseAt(grid, QEvent::MouseButtonPress, r.Right, r.Top + 5);
    MouseAt(grid, QEvent::MouseMove, r.Right + 30, r.Top + 5);
    MouseAt(grid, QEvent::MouseButtonRelease, r.Right + 30, r.Top + 5);
    // The default width of 64 plus the 30 pixels dragged.
    EXPECT_EQ(grid->ColWidths(1), 94);
    grid->SetCells(1, 1, "one");
    QPoint from = Centre(1, 0), to = Centre(3, 0);
    MouseAt(grid, QEvent::MouseButtonPress, from.x(), from.y());
    // The move event is needed between press and release: without it the press and release would
    // not show a drag to column 3.
    MouseAt(grid, QEvent::MouseMove, to.x(), to.y());
    MouseAt(grid, QEvent::MouseButtonRelease, to.x(), to.y());
    EXPECT_EQ(moved, (std::vector<std::pair<int, int>>{{1, 3}}));
    EXPECT_EQ(grid->Cells(3, 1), "one");
    // The width set by dragging travels with the column, just like its text.
    EXPECT_EQ(grid->ColWidths(3), 94);
}

TEST_F(GridTest, TheEditorOpensWithATypedCharacterAndStoresWhatIsTyped) {
    grid->SetOptions(grid->Options() | goEditing);
    grid->SetCells(1, 1, "old");
    std::vector<std::string> edits;
    grid->OnSetEditText = TSetEditEvent(this, "set", [&](TObject*, int c, int r, const std::string& v) {
        edits.push_back(IntToStr(c) + "," + IntToStr(r) + "=" + v);
    });
    std::vector<TKeyChar> pressed;
    grid->OnKeyPress = TKeyPressEvent(this, "kp", [&](TObject*, TKeyChar& k) { pressed.push_back(k); });
    // Sent to the grid while no editor is open. The character has to open the editor and also end
    // up in it, so nothing typed is lost.
    Key(Qt::Key_X, Qt::NoModifier, "x");
    ASSERT_NE(grid->InplaceEditor(), nullptr);
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_TRUE(grid->InplaceEditor()->Visible());
    EXPECT_EQ(grid->InplaceEditor()->Text(), "x");   // the character replaced the selected text
    // The cell is written with each character typed, not only when the editor closes.
    EXPECT_EQ(grid->Cells(1, 1), "x");
    TypeText(grid->InplaceEditor(), "yz");
    EXPECT_EQ(grid->Cells(1, 1), "xyz");
    // Each change reports the whole text so far with its column and row, and the last report holds
    // the finished word.
    EXPECT_EQ(edits.back(), "1,1=xyz");
    EXPECT_EQ(pressed, (std::vector<TKeyChar>{'x', 'y', 'z'}));   // the grid's key press sees every character
    EXPECT_EQ(grid->InplaceCol(), 1);
    // Down in the editor goes to the grid: the editor hides and the cell moves.
    PressKey(grid->InplaceEditor(), Qt::Key_Down);
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_FALSE(grid->InplaceEditor()->Visible());
    EXPECT_EQ(grid->Row(), 2);
    // F2 opens the editor on the cell's text; Enter closes it again.
    grid->SetCells(1, 2, "keep");
    Key(Qt::Key_F2);
    EXPECT_TRUE(grid->InplaceEditor()->Visible());
    // Unlike a typed character, F2 keeps the text of the cell.
    EXPECT_EQ(grid->InplaceEditor()->Text(), "keep");
    TRect cell = grid->CellRect(1, 2);
    EXPECT_EQ(grid->InplaceEditor()->BoundsRect(), cell);
    PressKey(grid->InplaceEditor(), Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(grid->Cells(1, 2), "keep");
    // Without editing a typed character is a key press of the grid only.
    grid->SetOptions(grid->Options() & ~goEditing);
    pressed.clear();
    Key(Qt::Key_Q, Qt::NoModifier, "q");
    EXPECT_EQ(pressed, (std::vector<TKeyChar>{'q'}));
    EXPECT_FALSE(grid->EditorMode());
}

TEST_F(GridTest, APreviewingFormSeesTheCharacterThatOpensTheEditorOnce) {
    grid->SetOptions(grid->Options() | goEditing);
    form->SetKeyPreview(true);
    std::vector<TKeyChar> previewed;
    form->OnKeyPress = TKeyPressEvent(this, "fkp", [&](TObject*, TKeyChar& k) { previewed.push_back(k); });
    // The key goes to the grid, passes the form's preview and is then handed to the new editor.
    // Previewing it again on that second leg would list the a twice.
    Key(Qt::Key_A, Qt::NoModifier, "a");
    ASSERT_TRUE(grid->InplaceEditor() && grid->InplaceEditor()->Visible());
    EXPECT_EQ(grid->InplaceEditor()->Text(), "a");
    TypeText(grid->InplaceEditor(), "b");
    EXPECT_EQ(previewed, (std::vector<TKeyChar>{'a', 'b'}));
    // Opening the editor must not leave preview switched off, whatever is done to avoid the second
    // call.
    EXPECT_TRUE(form->KeyPreview());
}

TEST_F(GridTest, AnEditorAlwaysShownFollowsTheCurrentCell) {
    grid->SetCells(1, 1, "a");
    grid->SetCells(1, 2, "b");
    // Setting the options is enough to open the editor; no key has been pressed yet.
    grid->SetOptions(grid->Options() | goEditing | goAlwaysShowEditor);
    ASSERT_NE(grid->InplaceEditor(), nullptr);
    TInplaceEdit* ed = grid->InplaceEditor();
    EXPECT_TRUE(ed->Visible());
    EXPECT_EQ(ed->Text(), "a");
    PressKey(ed, Qt::Key_Down);
    EXPECT_EQ(grid->Row(), 2);
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_TRUE(ed->Visible());
    // The pointer was taken before the move, so this shows that the same editor is reused for the
    // new cell and loaded with its text.
    EXPECT_EQ(ed->Text(), "b");
    EXPECT_EQ(ed->BoundsRect(), grid->CellRect(1, 2));
    // Right at the end of the text leaves the cell; inside the text it moves the caret.
    ed->SetSelStart(0);
    // An empty selection makes this a plain caret position in front of the only letter, so Right
    // has somewhere to go inside the text.
    ed->SetSelLength(0);
    PressKey(ed, Qt::Key_Right);
    EXPECT_EQ(grid->Col(), 1);
    // The text is one letter long, so position 1 is its end and the next Right belongs to the
    // grid.
    ed->SetSelStart(1);
    PressKey(ed, Qt::Key_Right);
    EXPECT_EQ(grid->Col(), 2);
    // Enter does not close an editor that is always shown.
    PressKey(ed, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_TRUE(grid->EditorMode());
}

TEST_F(GridTest, DefaultDrawingShowsTextsAndTheSelection) {
    grid->SetCells(2, 2, "WWWW");
    // The current cell has the focus, so this option is needed for it to be filled with the
    // selection colour as well.
    grid->SetOptions(grid->Options() | goDrawFocusSelected);
    grid->SetSelection({1, 1, 1, 1});
    QImage img = grid->Grab();
    QWidget* vp = grid->Widget()->findChild<QWidget*>("qt_scrollarea_viewport");
    // The image covers the whole widget while cell rectangles count from the viewport, so the
    // frame around the viewport has to be added to each position.
    QPoint off = vp->mapTo(grid->Widget(), QPoint(0, 0));
    TRect sel = grid->CellRect(1, 1);
    // The cell is empty, so a point 10 pixels in from its corner shows the plain background with
    // no text in the way.
    EXPECT_EQ(FromQColor(img.pixelColor(off.x() + sel.Left + 10, off.y() + sel.Top + 10)), ColorToRGB(clHighlight));
    TRect fixed = grid->CellRect(0, 2);
    EXPECT_EQ(FromQColor(img.pixelColor(off.x() + fixed.Left + 10, off.y() + fixed.Top + 10)), ColorToRGB(clBtnFace));
    // Some pixel of the text is dark.
    TRect text = grid->CellRect(2, 2);
    bool dark = false;
    // Searches an area instead of testing one pixel, because the exact place of the letters
    // depends on the font.
    for (int x = text.Left + 2; x < text.Left + 40; ++x)
        for (int y = text.Top + 2; y < text.Bottom; ++y)
            if (img.pixelColor(off.x() + x, off.y() + y).lightness() < 100) dark = true;
    EXPECT_TRUE(dark);
}

TEST(GridDefinition, ClassesAndPropertiesAreRegisteredAndSizesRoundTrip) {
    TForm root(nullptr);
    ReadComponentText(&root,
                      "object frm: TForm\n"
                      "  object grd: TStringGrid\n"
                      "    ColCount = 3\n"
                      "    RowCount = 4\n"
                      "    FixedCols = 0\n"
                      "    DefaultColWidth = 50\n"
                      "    Options = [goFixedVertLine, goVertLine, goEditing, goTabs]\n"
                      "    ScrollBars = ssVertical\n"
                      "    ColWidths = (10 20 30)\n"
                      "  end\n"
                      "end\n",
                      "grid.form");
    auto* g = dynamic_cast<TStringGrid*>(root.FindComponent("grd"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->ColCount(), 3);
    EXPECT_EQ(g->RowCount(), 4);
    EXPECT_EQ(g->FixedCols(), 0);
    // The set in the text replaces the defaults completely, so the four named options must be the
    // only ones left.
    EXPECT_EQ(g->Options(), goFixedVertLine | goVertLine | goEditing | goTabs);
    EXPECT_EQ(g->ScrollBars(), ssVertical);
    EXPECT_EQ(g->ColWidths(2), 30);
    std::vector<TFormValue::Property> props = WriteDefinedProperties(g);
    // Exactly one entry: widths differ from the default column width of 50 and are written, while
    // unchanged heights are left out.
    ASSERT_EQ(props.size(), 1u);   // row heights are all the default
    EXPECT_EQ(props[0].name, "ColWidths");
    // The same text that was read in, so the widths survive a read followed by a write.
    EXPECT_EQ(FormValueText(props[0].value), "(10 20 30)");
    for (const char* name : {"TDrawGrid", "TStringGrid"}) {
        const TClassInfo* info = FindClass(name);
        ASSERT_NE(info, nullptr) << name;
        // The names are looked up on both classes, so each must offer them itself or by way of its
        // registered parent.
        for (const char* p : {"ColCount", "FixedRows", "DefaultRowHeight", "Options", "OnDrawCell", "OnSelectCell",
                              "OnSetEditText", "OnTopLeftChanged", "OnColumnMoved"})
            EXPECT_NE(info->FindProperty(p), nullptr) << name << "." << p;
    }
}

}  // namespace
