// The data grid base over a local client data set, offscreen: the model reads only the rows it paints
// and never moves the cursor; the current row follows the cursor and a click moves it; in-place edits
// and check cells write their fields; the cell-colour event sees the row being drawn; titles, multi-select,
// key options, columns from fields with fixed columns and column scrolling.
#include "platform/ui/DBGrids.h"

#include <QApplication>
#include <QLineEdit>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>
#include <gtest/gtest.h>
#include <set>

#include "platform/db/DBClient.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/rtl/SysUtils.h"
#include "support/UiTestSupport.h"

namespace {

// A press and release of the left button at a client point of the grid, on whatever part is there.
void ClickAt(TControl* grid, int x, int y, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* view = grid->Widget();
    // An event sent directly goes to exactly the widget named, so the innermost child under the
    // point has to be found first. Where there is no child, the grid's own widget takes the click.
    QWidget* target = view->childAt(x, y);
    if (!target) target = view;
    // The receiver expects positions relative to itself, so the grid's client point is mapped into
    // the child and, from there, to the screen.
    QPoint local = target->mapFrom(view, QPoint(x, y));
    QPointF global = target->mapToGlobal(QPointF(local));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), global, Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &press);
    // The buttons argument gives the state after the event: left is held after a press and nothing
    // is held after a release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), global, Qt::LeftButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(target, &release);
}

// Converts to TColor so that a pixel compares directly with constants such as clRed.
TColor PixelAt(const QImage& image, int x, int y) { return FromQColor(image.pixelColor(x, y)); }

// Thirty records NO 1..30, NAME "n1".., FLAG "N"; the grid is 400 x 200 with rows of 20 pixels.
class DBGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        ds->FieldDefs().Add("NO", TFieldType::ftInteger);
        ds->FieldDefs().Add("NAME", TFieldType::ftString, 10);
        ds->FieldDefs().Add("FLAG", TFieldType::ftString, 1);
        ds->CreateDataSet();
        for (int i = 1; i <= 30; ++i) {
            ds->Append();
            ds->FieldByName("NO")->SetAsInteger(i);
            ds->FieldByName("NAME")->SetAsString("n" + IntToStr(i));
            ds->FieldByName("FLAG")->SetAsString("N");
            ds->Post();
        }
        ds->First();
        // Attached after the filling and First, so the moves made while building the records are
        // not counted.
        ds->AfterScroll = TDataSetNotifyEvent(this, "as", [this](TDataSet*) { ++scrolls; });
        src->SetDataSet(ds);
        form->SetBounds(0, 0, 500, 300);
        grid->SetParent(form);
        grid->SetName("gdBody1");
        grid->SetDefaultRowHeight(20);
        grid->SetBounds(0, 0, 400, 200);
        grid->SetDataSource(src);
        form->Show();
        // Lets the queued show and layout events run, so that cell rectangles are settled before a
        // test asks for them.
        QApplication::processEvents();
    }
    void TearDown() override { delete form; }
    // The centre of a data cell, in client coordinates.
    QPoint CellCentre(int column, int row) {
        TRect r = grid->CellRect(column, row);
        return {r.Left + r.Width() / 2, r.Top + r.Height() / 2};
    }
    // Three pixels inside the right border, halfway down. The short texts of the string columns do
    // not reach that far, so the pixel shows the cell's background.
    QPoint CellRightEdge(int column, int row) {
        TRect r = grid->CellRect(column, row);
        return {r.Right - 3, r.Top + r.Height() / 2};
    }
    void Key(int qtKey, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = {}) { PressKey(grid, qtKey, m, text); }

    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    TForm* form = new TForm(nullptr);
    TClientDataSet* ds = new TClientDataSet(form);
    TDataSource* src = new TDataSource(form);
    TwwDBGrid* grid = new TwwDBGrid(form);
    int scrolls = 0;
};

TEST_F(DBGridTest, PaintingReadsOnlyTheRowsInViewAndNeverMovesTheCursor) {
    // Parks the cursor on row 4, which is out of view for the later top rows; painting that moved
    // it would show in RecNo or in the scroll count.
    ds->SetRecNo(5);
    scrolls = 0;
    std::set<int> read;
    grid->DataLink().OnReadRow = [&](int row) { read.insert(row); };
    for (int top : {0, 17, 25}) {
        read.clear();
        grid->SetTopRow(top);
        grid->Grab();
        int first = grid->TopRow();
        TGridLayoutInfo info = grid->LayoutInfo();
        ASSERT_GT(info.ShownRows, 0);
        // The set is sorted, so its first and last entries are the lowest and highest rows read.
        // When both match the window's ends, no row outside the window was read.
        EXPECT_EQ(*read.begin(), first) << top;
        EXPECT_EQ(*read.rbegin(), first + info.ShownRows - 1) << top;
        EXPECT_LE(read.size(), static_cast<size_t>(info.ShownRows)) << top;
    }
    // The last top asked for was 25, but 22 is kept: rows 22 to 29 are the eight that fill the
    // window.
    EXPECT_EQ(grid->TopRow(), 22);   // the window stays full at the end
    EXPECT_EQ(ds->RecNo(), 5);
    EXPECT_EQ(scrolls, 0);
    // One scope per row painted, not one per cell.
    grid->DataLink().ResetRowsRead();
    // The set above would hide a row that is read again for each of its cells; this counter does
    // not.
    grid->Grab();
    EXPECT_LE(grid->DataLink().RowsRead(), static_cast<uint64_t>(grid->LayoutInfo().ShownRows));
}

TEST_F(DBGridTest, TheCurrentRowFollowsTheCursorAndAClickMovesIt) {
    ds->SetRecNo(25);
    // Grid rows count from 0 and record numbers from 1, so record 25 is row 24.
    EXPECT_EQ(grid->Row(), 24);
    EXPECT_GE(24, grid->TopRow());
    EXPECT_LT(24, grid->TopRow() + grid->VisibleRowCount());
    // Two rows below the top is certain to be in view, wherever the jump to record 25 left the
    // window.
    int row = grid->TopRow() + 2;
    QPoint p = CellCentre(1, row);
    ClickAt(grid, p.x(), p.y());
    EXPECT_EQ(ds->RecNo(), row + 1);
    EXPECT_EQ(grid->SelectedIndex(), 1);
    EXPECT_EQ(grid->SelectedField(), ds->FieldByName("NAME"));
}

TEST_F(DBGridTest, AnInPlaceEditWritesTheFieldThroughTheEditPipeline) {
    grid->SetSelectedField(ds->FieldByName("NAME"));
    // The first key opens the editor and replaces the cell's n1, which is why the editor holds X
    // and not n1X.
    TypeText(grid, "X");
    ASSERT_TRUE(grid->EditorMode());
    QLineEdit* editor = grid->InplaceEditor();
    EXPECT_EQ(editor->text(), "X");
    EXPECT_EQ(ds->State(), dsEdit);
    // Once the editor is open, the keys are sent to the line edit itself and not to the grid.
    QKeyEvent y(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, "y");
    QApplication::sendEvent(editor, &y);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(editor, &enter);
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Xy");
    Key(Qt::Key_Down);   // moving on posts
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->RecNo(), 2);
    // Going back to record 1 reads the value from the posted record, not from an edit still in
    // progress.
    ds->First();
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Xy");
}

TEST_F(DBGridTest, TypingIntoAReadOnlyGridOrColumnEditsNothing) {
    grid->SetSelectedField(ds->FieldByName("NAME"));
    grid->SetReadOnly(true);
    TypeText(grid, "X");
    EXPECT_FALSE(grid->EditorMode());
    // The grid is made writable again, so that only the field's own read-only flag is left to
    // refuse the key.
    grid->SetReadOnly(false);
    ds->FieldByName("NAME")->SetReadOnly(true);
    TypeText(grid, "X");
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "n1");
}

TEST_F(DBGridTest, TheCellColourEventSeesTheRowBeingDrawn) {
    std::vector<std::pair<int, std::string>> seen;
    grid->OnCalcCellColors = TCalcCellColorsEvent(this, "cc", [&](TObject*, TField* field, TGridDrawState state, bool,
                                                                    TFont*, TBrush* brush) {
        // Titles and indicators raise the event too; without this return they would be recorded
        // along with the data cells.
        if (state == gdFixed) return;
        // During the event the data set answers for the row being drawn, so RecNo and the NO field
        // differ from row to row although the cursor stays on record 1.
        seen.emplace_back(ds->RecNo(), field ? field->FieldName() : "");
        if (field && field->FieldName() == "NAME" && ds->FieldByName("NO")->AsInteger() % 2 == 0) brush->SetColor(clRed);
    });
    // Keeps the selected cell at row 0, column 0, away from the pixels sampled below.
    grid->SetSelectedIndex(0);
    QImage image = grid->Grab();
    EXPECT_EQ(PixelAt(image, CellRightEdge(1, 1).x(), CellRightEdge(1, 1).y()), clRed);      // record 2
    EXPECT_EQ(PixelAt(image, CellRightEdge(1, 2).x(), CellRightEdge(1, 2).y()), clWhite);    // record 3
    EXPECT_EQ(PixelAt(image, CellRightEdge(2, 1).x(), CellRightEdge(2, 1).y()), clWhite);    // another field
    ASSERT_FALSE(seen.empty());
    // Painting starts with the top row and its first column, hence record 1 and NO. The cursor is
    // still there after the other rows were drawn.
    EXPECT_EQ(seen.front(), std::make_pair(1, std::string("NO")));
    EXPECT_EQ(ds->RecNo(), 1);
}

TEST_F(DBGridTest, TitleAndIndicatorCellsAreFixedAndTakeTheTitleColour) {
    int fixedCalls = 0;
    grid->OnCalcCellColors = TCalcCellColorsEvent(this, "cc", [&](TObject*, TField*, TGridDrawState state, bool, TFont*,
                                                                    TBrush*) {
        if (state == gdFixed) ++fixedCalls;
    });
    grid->SetTitleColor(clYellow);
    QImage image = grid->Grab();
    // The data cell lends its left and right edges to the title above it; the title's vertical
    // middle comes from RowHeights(0), which is the title row.
    TRect cell = grid->CellRect(1, 0);
    EXPECT_EQ(PixelAt(image, cell.Right - 3, grid->RowHeights(0) / 2), clYellow);          // title of NAME
    EXPECT_EQ(PixelAt(image, TwwDBGrid::IndicatorWidth / 2, cell.Top + 2), clYellow);      // indicator of row 0
    EXPECT_GT(fixedCalls, 0);
}

TEST_F(DBGridTest, TitleButtonsReportTheClickedField) {
    std::vector<std::string> clicked;
    grid->OnTitleButtonClick = TTitleButtonClickEvent(this, "tb", [&](TObject*, const std::string& name) { clicked.push_back(name); });
    TRect cell = grid->CellRect(1, 0);
    ClickAt(grid, cell.Left + 5, grid->RowHeights(0) / 2);
    EXPECT_TRUE(clicked.empty());   // title buttons are off
    grid->SetTitleButtons(true);
    ClickAt(grid, cell.Left + 5, grid->RowHeights(0) / 2);
    EXPECT_EQ(clicked, std::vector<std::string>{"NAME"});
    // A click on a title reports the field but leaves the cursor where it was.
    EXPECT_EQ(ds->RecNo(), 1);
}

TEST_F(DBGridTest, MultiSelectKeepsBookmarksInSelectionOrder) {
    grid->SetOptions(grid->Options() | dgMultiSelect);
    grid->SetMultiSelectOptions(msoAutoUnselect);
    // Clicked from the lower row to the upper, so selection order differs from record order: row 3
    // is record 4 and comes first, row 1 is record 2 and comes second.
    for (int row : {3, 1}) {
        QPoint p = CellCentre(1, row);
        ClickAt(grid, p.x(), p.y(), Qt::ControlModifier);
    }
    ASSERT_EQ(grid->Selected()->Count(), 2);
    // GetBookmark speaks for the current record, so the cursor has to visit each record before its
    // bookmark can be compared.
    ds->SetRecNo(4);
    EXPECT_EQ(grid->Selected()->Items(0), ds->GetBookmark());
    ds->SetRecNo(2);
    EXPECT_EQ(grid->Selected()->Items(1), ds->GetBookmark());
    EXPECT_TRUE(grid->IsSelectedRecord());
    QPoint p = CellCentre(1, 5);
    ClickAt(grid, p.x(), p.y());   // a plain click clears the selection
    EXPECT_EQ(grid->Selected()->Count(), 0);
    scrolls = 0;
    // All 30 bookmarks are gathered without a scroll event, and the cursor stays on record 6,
    // where the plain click on row 5 had put it.
    grid->SelectAll();
    EXPECT_EQ(grid->Selected()->Count(), 30);
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(ds->RecNo(), 6);
}

TEST_F(DBGridTest, CheckCellsToggleTheirField) {
    // Y and N are the two values the cell switches between. The stored N becomes Y with the click
    // and N again with the space bar.
    grid->ControlType()->Add("FLAG;CheckBox;Y;N");
    QPoint p = CellCentre(2, 1);
    // One click does both jobs: it moves the cursor to record 2 and toggles that record's field,
    // not the one that was current before.
    ClickAt(grid, p.x(), p.y());
    EXPECT_EQ(ds->RecNo(), 2);
    EXPECT_EQ(ds->FieldByName("FLAG")->AsString(), "Y");
    Key(Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_EQ(ds->FieldByName("FLAG")->AsString(), "N");
    grid->SetReadOnly(true);
    Key(Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_EQ(ds->FieldByName("FLAG")->AsString(), "N");
}

TEST_F(DBGridTest, ACustomEditorFromTheControlTypesStandsOverItsCell) {
    auto* edit = new TDBEdit(form);
    edit->SetName("edName");
    edit->SetParent(form);
    // The last part is the editor's component name, so it has to match the one given by SetName.
    grid->ControlType()->Add("NAME;CustomEdit;edName");
    ds->SetRecNo(3);
    grid->SetSelectedIndex(1);
    // F2 opens the editor with the field's present value, here n3, while a typed character would
    // replace it.
    Key(Qt::Key_F2);
    EXPECT_EQ(edit->Parent(), grid);   // the grid takes its editor onto itself
    EXPECT_TRUE(edit->Visible());
    // The test never linked the edit to data; the grid gives it its own source and the column's
    // field on opening.
    EXPECT_EQ(edit->DataSource(), src);
    EXPECT_EQ(edit->DataField(), "NAME");
    TRect cell = grid->CellRect(1, 2);
    // The edit is now a child of the grid, so its bounds and the cell rectangle use the same
    // client coordinates and can be compared directly.
    EXPECT_EQ(edit->BoundsRect(), cell);
    EXPECT_EQ(edit->Text(), "n3");
    ds->Next();                        // moving on puts it away
    EXPECT_FALSE(edit->Visible());
    grid->SetSelectedIndex(0);
    Key(Qt::Key_F2);
    EXPECT_TRUE(grid->EditorMode());   // other columns edit in place
    EXPECT_FALSE(edit->Visible());
}

TEST_F(DBGridTest, MovingKeysInTheCustomEditorWriteItsValueOrKeepItWhenRefused) {
    auto* edit = new TDBEdit(form);
    edit->SetName("edName");
    edit->SetParent(form);
    grid->ControlType()->Add("NAME;CustomEdit;edName");
    // Refuses a value that contains the word anywhere, by throwing; the exception's text is what
    // the message box has to show later.
    ds->FieldByName("NAME")->OnValidate = TFieldNotifyEvent(this, "v", [](TField* f) {
        if (f->AsString().find("bad") != std::string::npos) throw Exception("no bad names");
    });
    ds->SetRecNo(3);
    grid->SetSelectedIndex(1);
    // A key typed on the cell opens the editor and replaces what it shows.
    Key(Qt::Key_X, Qt::NoModifier, "x");
    ASSERT_TRUE(edit->Visible());
    EXPECT_EQ(edit->Text(), "x");
    // Goes to the edit, not the grid, so the z joins the x that opened it and makes xz.
    TypeText(edit, "z");
    PressKey(edit, Qt::Key_Down);
    EXPECT_EQ(ds->RecNo(), 4);
    // Down has already moved to record 4, so the cursor returns to record 3 to see what was
    // written there.
    ds->SetRecNo(3);
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "xz");
    EXPECT_FALSE(edit->Visible());

    // A refused value keeps the editor over its cell, on its row.
    Key(Qt::Key_F2);
    // Whether the letters replace xz or join it, the result contains bad, so the validator refuses
    // it.
    TypeText(edit, "bad");
    PressKey(edit, Qt::Key_Return);
    EXPECT_TRUE(edit->Visible());
    EXPECT_EQ(ds->RecNo(), 3);
    // The exception does not escape from the key press; it arrives as a message in the scripted
    // service.
    ASSERT_FALSE(messages.Shown().empty());
    EXPECT_EQ(messages.Last().Text, "no bad names");

    // Esc drops what was typed and leaves the editor; the next Esc puts it away.
    PressKey(edit, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    EXPECT_EQ(edit->Text(), "xz");
    EXPECT_TRUE(edit->Visible());
    PressKey(edit, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    EXPECT_FALSE(edit->Visible());
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "xz");
}

TEST_F(DBGridTest, KeyOptionsDecideInsertAndDelete) {
    Key(Qt::Key_Insert);
    EXPECT_EQ(ds->State(), dsBrowse);   // no dgAllowInsert
    grid->SetKeyOptions(dgAllowInsert | dgAllowDelete);
    Key(Qt::Key_Insert);
    EXPECT_EQ(ds->State(), dsInsert);
    Key(Qt::Key_Up);                    // leaving an untouched insert drops it
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->RecordCount(), 30);
    // Queues the answer for the confirmation that Ctrl+Delete brings up. Cancel leaves 30 records;
    // the OK queued next leaves 29.
    messages.Answer(mbCancel);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ds->RecordCount(), 30);
    messages.Answer(mbOK);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ds->RecordCount(), 29);
    ds->Last();
    Key(Qt::Key_Down);                  // below the last record a new one is appended
    EXPECT_EQ(ds->State(), dsInsert);
    // The 29 remaining records fill rows 0 to 28, so the appended one is row 29.
    EXPECT_EQ(grid->Row(), 29);
}

TEST_F(DBGridTest, ColumnsFollowTheFieldsAndFixedColumnsStayWhenScrolling) {
    ASSERT_EQ(grid->ColumnCount(), 3);
    ds->FieldByName("FLAG")->SetVisible(false);
    EXPECT_EQ(grid->ColumnCount(), 2);
    ds->FieldByName("FLAG")->SetVisible(true);
    // A column's place is its field's index, so moving FLAG to 0 makes it the first column; the
    // later SetIndex(2) restores the order the rest relies on.
    ds->FieldByName("FLAG")->SetIndex(0);
    EXPECT_EQ(grid->Columns(0).FieldName(), "FLAG");
    ds->FieldByName("FLAG")->SetIndex(2);
    // Three columns of 150 need 450 pixels, more than the grid's 400, so the last one cannot be
    // shown without scrolling.
    for (int k = 0; k < 3; ++k) grid->SetColumnWidth(k, 150);
    grid->SetFixedCols(1);
    // Column 0 was selected until it became fixed, so the selection moves on to the first column
    // that scrolls.
    EXPECT_EQ(grid->SelectedIndex(), 1);   // fixed columns are not selected
    grid->SetSelectedIndex(2);             // the last column scrolls into view
    // Beside the indicator and the fixed column less than 250 pixels remain, enough for one more
    // column but not two, so column 1 has to give way.
    EXPECT_EQ(grid->LeftCol(), 2);
    EXPECT_EQ(grid->CellRect(1, 0).Width(), 0);   // scrolled away
    EXPECT_EQ(grid->CellRect(0, 0).Left, TwwDBGrid::IndicatorWidth + 1);
    // Each column takes its 150 pixels and one for the line, so column 2 starts 151 after the
    // fixed one.
    EXPECT_EQ(grid->CellRect(2, 0).Left, TwwDBGrid::IndicatorWidth + 1 + 151);
    grid->OnCalcCellColors = TCalcCellColorsEvent(this, "cc", [&](TObject*, TField* field, TGridDrawState, bool, TFont*,
                                                                    TBrush* brush) {
        if (field && field->FieldName() == "FLAG") brush->SetColor(clRed);
    });
    QImage image = grid->Grab();
    TRect fixed = grid->CellRect(0, 1);
    EXPECT_EQ(PixelAt(image, fixed.Right - 3, fixed.Top + 10), ColorToRGB(clBtnFace));   // in the title colour
    TRect flag = grid->CellRect(2, 1);
    EXPECT_EQ(PixelAt(image, flag.Right - 3, flag.Top + 10), clRed);   // right after the fixed column
    grid->SetSelectedIndex(1);
    EXPECT_EQ(grid->LeftCol(), 1);
}

TEST_F(DBGridTest, AColumnTheUserSizesKeepsItsWidthUntilAGridViewGivesAnother) {
    TField* name = ds->FieldByName("NAME");
    static_cast<QTableView*>(grid->Widget())->horizontalHeader()->resizeSection(1, 151);
    EXPECT_EQ(grid->Columns(1).Width(), 150);   // the section holds the column line too
    // The new width is turned into characters and stored in the field, and 150 pixels hold more
    // than the 10 the field was defined with.
    int chars = name->DisplayWidth();
    EXPECT_GT(chars, 10);                       // written back for the grid views
    EXPECT_EQ(grid->CellRect(2, 0).Left, grid->CellRect(1, 0).Right + 1);
    // Setting the display width from outside overrides the width the user dragged, and the column
    // shrinks to fit three characters.
    name->SetDisplayWidth(3);                   // a grid view loaded
    EXPECT_LT(grid->Columns(1).Width(), 150);
    EXPECT_EQ(grid->ControlTypeOf(name).Kind, "");
}

TEST_F(DBGridTest, PublishedAsTheThirdPartyGridClass) {
    const TClassInfo* info = ClassInfoOfObject(grid);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->ClassName(), "TwwDBGrid");
    EXPECT_EQ(GetObjectProp(grid, "DataSource"), src);
    // The text lists the whole set: options it does not name are switched off, which is why the
    // result equals exactly these two.
    SetSetProp(grid, "KeyOptions", "[dgAllowInsert,dgEnterToTab]");
    EXPECT_EQ(grid->KeyOptions(), dgAllowInsert | dgEnterToTab);
    SetSetProp(grid, "Options", "[dgTitles,dgIndicator,dgEditing]");
    EXPECT_EQ(grid->Options(), dgTitles | dgIndicator | dgEditing);
    EXPECT_TRUE(IsPublishedProp(grid, "OnCalcCellColors"));
    EXPECT_TRUE(IsPublishedProp(grid, "OnTitleButtonClick"));
    // The component's name is passed on to the Qt widget as its object name.
    EXPECT_EQ(grid->Widget()->objectName(), "gdBody1");
}

TEST_F(DBGridTest, EnterToTabWalksTheCellsIntoTheNextRow) {
    grid->SetKeyOptions(dgEnterToTab);
    // Starts in the middle of three columns: the first Enter goes to column 2, the second wraps to
    // column 0 and takes the cursor to record 2.
    grid->SetSelectedIndex(1);
    Key(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(grid->SelectedIndex(), 2);
    Key(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(grid->SelectedIndex(), 0);
    EXPECT_EQ(ds->RecNo(), 2);
}

}  // namespace
