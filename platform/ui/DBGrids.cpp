// The data grid over Qt's model/view: the model answers counts and reads a row only when Qt paints
// it; the view, its two headers (titles, indicator) and its delegate hand every paint to the grid,
// which draws in client coordinates on its canvas. The grid scrolls itself: rows through the data
// link's window (Qt's vertical bar shows it), columns by LeftCol (Qt's horizontal bar counts columns).
#include "platform/ui/DBGrids.h"

#include <algorithm>
#include <unordered_set>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>

#include "platform/classes/MessageService.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Forms.h"

const char* const SDeleteRecordQuestion = "Delete record?";

namespace {

// The length is passed on, so text that holds a zero byte is converted whole instead of ending at
// that byte.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The right and bottom edges are built from the size because QRect::right() and bottom() name the
// last pixel inside, while the drawing code here treats Right and Bottom as one past it. A QRect
// at left 10 with width 50 gives Right 60, not 59.
TRect ToTRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// Takes one whole code point, so a character beyond the basic plane becomes a surrogate pair in
// the QString and then four UTF-8 bytes.
std::string Utf8Of(TKeyChar ch) {
    QString s = QString::fromUcs4(&ch, 1);
    return s.toStdString();
}

// The fixed colours of lines: data cells between silver lines, fixed cells raised (white above and
// left, black below and right), as the blank area below the rows is drawn too.
constexpr TColor kDataLineColor = clSilver;
constexpr TColor kFixedLineColor = clBlack;

}  // namespace

// ---- columns, selection, control types -------------------------------------------------------------

std::string TwwColumn::FieldName() const { return field_ ? field_->FieldName() : std::string(); }
std::string TwwColumn::Title() const { return field_ ? field_->DisplayLabel() : std::string(); }
// A column without a field counts as read-only, and so do calculated and lookup fields even when
// they are not flagged read-only themselves. CanEditCell relies on this before it lets an editor
// open.
bool TwwColumn::ReadOnly() const { return !field_ || field_->ReadOnly() || field_->Calculated() || field_->Lookup(); }
TAlignment TwwColumn::Alignment() const { return field_ && field_->IsNumeric() ? taRightJustify : taLeftJustify; }

// Indexes run from 0 to Count() - 1; anything else raises EListError before the vector is touched.
const TBookmark& TwwSelectedList::Items(int index) const {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return items_[static_cast<size_t>(index)];
}

// A linear search that gives -1 when the bookmark is absent. The grid calls it when a record is
// unselected; tests for each painted row go through the hash set selectedIds_ instead.
int TwwSelectedList::IndexOf(const TBookmark& bookmark) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == bookmark) return static_cast<int>(i);
    return -1;
}

// Each line reads as field;kind;first parameter;second parameter, and spaces around a part are
// trimmed. "Active;CheckBox;Y;N" gives all four parts, while "Name;CustomEdit;NameEdit" leaves the
// last one empty. Text after a fourth semicolon is dropped. Lines keep their order, so the first
// match wins in ControlTypeOf.
std::vector<TwwControlType> ParseControlTypes(const TStrings& list) {
    std::vector<TwwControlType> out;
    for (int i = 0; i < list.Count(); ++i) {
        std::string line = list.Strings(i);
        std::vector<std::string> parts;
        size_t start = 0;
        // At most four parts: a component name or a value never holds ";".
        while (parts.size() < 4) {
            size_t semi = line.find(';', start);
            parts.push_back(Trim(line.substr(start, semi == std::string::npos ? std::string::npos : semi - start)));
            if (semi == std::string::npos) break;
            start = semi + 1;
        }
        // A line without a field name or a kind is skipped without an error, which also covers
        // blank lines. The resize that follows pads missing parameters with empty strings, so the
        // four indexes below are in range.
        if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) continue;
        parts.resize(4);
        out.push_back({parts[0], parts[1], parts[2], parts[3]});
    }
    return out;
}

// ---- Qt side ------------------------------------------------------------------------------------

class TDBGridModel : public QAbstractTableModel {
public:
    explicit TDBGridModel(TwwDBGrid* grid) : grid_(grid) {}
    // A valid parent means a cell, and cells have no children here. The count is the one last
    // announced through SetCounts, not the live one of the link, because Qt must not see a number
    // change it has not been told about.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : cols_; }
    QVariant data(const QModelIndex& index, int role) const override {
        if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid()) return {};
        // The grid rebuilds its columns before SyncModel tells Qt, so for a moment Qt may ask for
        // a column that has gone.
        if (index.column() >= grid_->ColumnCount()) return {};
        std::string text;
        try {
            TField* field = grid_->Columns(index.column()).Field();
            // The text is taken inside the callback, while the link has the asked row at hand, and
            // copied out. It does not have to be the current record of the data set.
            grid_->DataLink().ReadRow(index.row(), [&] { text = grid_->CellText(field); });
        } catch (...) {
            // A failing text handler shows an empty cell; the model never raises into Qt.
        }
        return Q(text);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section >= grid_->ColumnCount()) return {};
        return Q(grid_->Columns(section).Title());
    }
    // Rows and columns are read live, so a change of their number is told as rows added or removed at
    // the end: nothing is rebuilt for the rows that stay.
    void SetCounts(int rows, int cols) {
        // Qt's protocol needs the begin call while the old count still holds, then the change,
        // then the end call; the ranges are inclusive. Going from 3 to 5 columns announces 3 to 4,
        // and going back from 5 to 3 removes 3 to 4. Equal counts announce nothing.
        if (cols > cols_) {
            beginInsertColumns({}, cols_, cols - 1);
            cols_ = cols;
            endInsertColumns();
        } else if (cols < cols_) {
            beginRemoveColumns({}, cols, cols_ - 1);
            cols_ = cols;
            endRemoveColumns();
        }
        if (rows > rows_) {
            beginInsertRows({}, rows_, rows - 1);
            rows_ = rows;
            endInsertRows();
        } else if (rows < rows_) {
            beginRemoveRows({}, rows, rows_ - 1);
            rows_ = rows;
            endRemoveRows();
        }
    }

private:
    TwwDBGrid* grid_;
    // The counts Qt knows. They may lag behind the grid until SetCounts runs, which is why loops
    // over header sections are bounded by the model as well as by ColumnCount().
    int rows_ = 0, cols_ = 0;
};

// Carries Qt's events to the grid and switches off what Qt would do by itself: scrolling to the
// current index, moving it with keys and handling key presses. The current cell is kept by the
// data link and selectedIndex_, so Qt's own current index plays no part.
class TDBGridView : public QTableView {
public:
    explicit TDBGridView(TwwDBGrid* grid) : grid_(grid) {}
    // The grid keeps the current row in view through its data link and scrolls columns itself.
    void scrollTo(const QModelIndex&, ScrollHint) override {}
    // A layout that Qt has postponed is carried out first, so the geometry is computed from the
    // new section sizes. updateGeometries is then called even if nothing was pending, and through
    // it ViewportResized sets the buffer count and the scroll bars.
    void LayoutNow() {
        executeDelayedItemsLayout();
        updateGeometries();
    }

protected:
    // The base class paints the cells through the delegate, and the begin and end calls around it
    // let the cells of one row share a row scope. The overlay's painter is opened only after the
    // base class has closed its own, since a widget takes one active painter at a time.
    void paintEvent(QPaintEvent* event) override {
        grid_->BeginPaintPass();
        QTableView::paintEvent(event);
        grid_->EndPaintPass();
        QPainter painter(viewport());
        grid_->PaintOverlay(painter, viewport()->x(), viewport()->y());
    }
    // Qt calls this on resizing and after layout changes, so it is the one place where the grid
    // learns that a different number of rows fits.
    void updateGeometries() override {
        QTableView::updateGeometries();
        grid_->ViewportResized();
    }
    // Keys reach the grid through the controls layer; what it leaves goes nowhere.
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
    // Returning the present index leaves Qt nothing to move to.
    QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return currentIndex(); }

private:
    TwwDBGrid* grid_;
};

class TDBGridHeader : public QHeaderView {
public:
    TDBGridHeader(Qt::Orientation orientation, TwwDBGrid* grid) : QHeaderView(orientation), grid_(grid) {}

protected:
    // x() and y() are the header's position within the view. The grid adds them to the section's
    // rectangle so that headers and data cells are drawn in the same client coordinates.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        if (orientation() == Qt::Horizontal) grid_->PaintTitleCell(*painter, rect, logicalIndex, x(), y());
        else grid_->PaintIndicatorCell(*painter, rect, logicalIndex, x(), y());
    }
    void paintEvent(QPaintEvent* event) override {
        QHeaderView::paintEvent(event);
        // What Paint() draws over the grid can reach into the indicator strip, so the strip
        // repeats the overlay with its own offset, again after the base class has finished with
        // its painter.
        if (orientation() == Qt::Vertical) {
            QPainter painter(viewport());
            grid_->PaintOverlay(painter, x(), y());
        }
    }

private:
    TwwDBGrid* grid_;
};

class TDBGridDelegate : public QStyledItemDelegate {
public:
    explicit TDBGridDelegate(TwwDBGrid* grid) : grid_(grid) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        grid_->PaintDataCell(*painter, option.rect, index.row(), index.column());
    }
    // The size is the whole section, grid line included, to agree with the sizes ApplyGeometry
    // gives the headers.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return {grid_->ColumnSection(index.column()), grid_->RowSection()};
    }

private:
    TwwDBGrid* grid_;
};

// Keys of the in-place editor: moving keys and the keys a screen handles (function keys, Ctrl+Delete)
// go to the grid's key handling as keys of the grid; the others type.
class TDBGridEditorFilter : public QObject {
public:
    // forControl: the filter of a custom control shown over a cell, else of the in-place editor.
    TDBGridEditorFilter(TwwDBGrid* grid, bool forControl) : grid_(grid), forControl_(forControl) {}
    // Returning true stops the key before it reaches the editor; false lets the editor type it.
    // Events other than key presses pass through untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* ke = static_cast<QKeyEvent*>(event);
        // A refused value leaves the key consumed and the editor where it is.
        bool consumed = true;
        QwGuard([&] { consumed = forControl_ ? grid_->CustomControlKey(ke) : grid_->EditorKey(ke); });
        return consumed;
    }

private:
    TwwDBGrid* grid_;
    bool forControl_;
};

// ---- the data link ----------------------------------------------------------------------------

class TwwDBGrid::TLink : public TGridDataLink {
public:
    explicit TLink(TwwDBGrid& grid) : grid_(grid) {}

protected:
    // A grid that is going away only lets go of its data source.
    bool Live() const { return !grid_.IsDestroying(); }
    void LinkActiveChanged() override { if (Live()) grid_.LinkActive(); }
    void LinkDataChanged() override { if (Live()) grid_.LinkData(); }
    void LinkScrolled() override { if (Live()) grid_.LinkScrolled(); }
    void LinkRecordChanged(TField* field) override { if (Live()) grid_.LinkRecord(field); }
    void LinkEditingChanged() override { if (Live()) grid_.LinkEditing(); }
    void LinkUpdateData() override { if (Live()) grid_.LinkUpdateData(); }
    void LinkLayoutChanged() override { if (Live()) grid_.LinkLayout(); }
    void LinkFocusControl(TField* field) override { if (Live()) grid_.LinkFocus(field); }

private:
    TwwDBGrid& grid_;
};

// ---- the grid -----------------------------------------------------------------------------------

TwwDBGrid::TwwDBGrid(TComponent* owner) : TCustomControl(owner, new TDBGridView(this)), link_(std::make_unique<TLink>(*this)) {
    // The view was created as an argument of the base class constructor, before the members of the
    // grid existed. That works because the view's constructor only stores the grid's pointer.
    view_ = static_cast<TDBGridView*>(Widget());
    SetTabStop(true);
    model_ = new TDBGridModel(this);
    titles_ = new TDBGridHeader(Qt::Horizontal, this);
    indicator_ = new TDBGridHeader(Qt::Vertical, this);
    view_->setHorizontalHeader(titles_);
    view_->setVerticalHeader(indicator_);
    view_->setModel(model_);
    // setModel does not take ownership, so the model is made a child of the view and is deleted
    // with it. The two headers need no such step, as the table view adopts its headers.
    model_->setParent(view_);
    auto* delegate = new TDBGridDelegate(this);
    delegate->setParent(view_);   // the view does not own its delegate
    view_->setItemDelegate(delegate);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setShowGrid(false);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are scrolled in pixels that the grid keeps on whole rows (Qt's per-item mode would show the
    // last row flush with the bottom and cut the top one).
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view_->setWordWrap(false);
    view_->setCornerButtonEnabled(false);
    view_->setTabKeyNavigation(false);
    view_->setAutoScroll(false);
    view_->setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports mouse moves over the data only while a button is held, and
    // OnMouseMove would stay silent on plain hovering.
    view_->viewport()->setMouseTracking(true);
    for (QHeaderView* h : {static_cast<QHeaderView*>(titles_), static_cast<QHeaderView*>(indicator_)}) {
        h->setMinimumSectionSize(1);
        h->setHighlightSections(false);
        // Title clicks are worked out in MouseDown and MouseUp, so Qt's own section clicks are
        // off.
        h->setSectionsClickable(false);
        h->setStretchLastSection(false);
    }
    indicator_->setSectionResizeMode(QHeaderView::Fixed);
    // Three viewports feed the same QtEvent, which tells them apart by comparing the watched
    // widget with these pointers.
    Bridge(view_->viewport());
    Bridge(titles_->viewport());
    Bridge(indicator_->viewport());

    // Qt's horizontal bar counts columns here; its own pixel scrolling is cut off.
    QScrollBar* hbar = view_->horizontalScrollBar();
    // This cuts the bar's connections to the view as a whole, and the handler connected next uses
    // the view as its context too. The order therefore matters: disconnecting after connecting
    // would remove the grid's own handler.
    QObject::disconnect(hbar, &QScrollBar::valueChanged, view_, nullptr);
    QObject::connect(hbar, &QScrollBar::valueChanged, view_, [this](int value) {
        // Bar position 0 stands for the first column after the fixed ones: with one fixed column,
        // position 2 makes column 3 the leftmost. Changes made by SyncScrollBars are ignored
        // through syncing_, or the bar and the grid would set each other in turn.
        if (!syncing_) QwGuard([&] { SetLeftCol(fixedCols_ + value); });
    });
    QObject::connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, view_, [this](int value) {
        if (syncing_) return;
        QwGuard([&] {
            int section = std::max(RowSection(), 1);
            // The pixel value is rounded to the nearest row. With a section of 20, a value of 47
            // gives (47 + 10) / 20 = 2, and 50 gives 3. The next line then moves the bar to the
            // exact row start, 40 in the first case, so that no half row shows at the top.
            link_->SetTopRow((value + section / 2) / section);
            if (link_->TopRow() * section != value) SyncScrollBars();
            PlaceEditor();
            UpdateView();
        });
    });
    QObject::connect(titles_, &QHeaderView::sectionResized, view_, [this](int logical, int, int size) {
        // ApplyGeometry resizes sections itself with syncing_ set, and those changes must not be
        // taken for the user's. titleResized_ then tells MouseUp that the press was a sizing drag
        // and not a click on the title.
        if (syncing_ || logical < 0 || logical >= ColumnCount()) return;
        titleResized_ = true;
        QwGuard([&] {
            // The user's width goes into the field's display width too, so grid views keep it.
            int width = size - ((options_ & dgColLines) ? GridLineWidth() : 0);
            TField* field = columns_[static_cast<size_t>(logical)].field_;
            int zero = std::max(QFontMetrics(ToQFont(*Font())).horizontalAdvance(QLatin1Char('0')), 1);
            // The reverse of DefaultColumnWidth: the 4 pixels of margin come off and the rest is
            // rounded to whole zeros. A width of 64 with a zero of 7 gives (60 + 3) / 7 = 9
            // characters, and the result is at least 1.
            field->SetDisplayWidth(std::max((width - 4 + zero / 2) / zero, 1));
            // The column is looked up again because a new display width can make the grid rebuild
            // its columns. The display width is set first since SetColumnWidth stores the pixel
            // width together with the display width of that moment; in the other order the stored
            // width would no longer match and would be ignored.
            int column = ColumnOfField(field);
            if (column >= 0) SetColumnWidth(column, width);
        });
    });
    // The titles start with a copy of the grid's font; a later change of the grid's font does not
    // carry over to them.
    titleFont_.Assign(Font());
    SetColor(clWindow);
    ApplyGeometry();
}

TwwDBGrid::~TwwDBGrid() {
    // The order matters: the destroying mark comes first, so that the link's reactions to losing
    // its source are held back by Live(). The row scope was built on the link and is let go before
    // the link is detached.
    Destroying();
    paintScope_.reset();
    link_->SetDataSource(nullptr);
}

// ---- data link reactions ------------------------------------------------------------------------

void TwwDBGrid::LinkActive() {
    // Selected bookmarks belong to the data set as it was open before, so both halves of the
    // selection are emptied. The editors are hidden before the columns are rebuilt, because
    // editorColumn_ is an index into the old ones.
    selected_.Clear();
    selectedIds_.clear();
    HideEditor();
    HideControls();
    RebuildColumns();
    // The columns' own editors are the grid's from now on: out of sight until a cell edits.
    for (int k = 0; k < ColumnCount(); ++k) CustomControlOf(k);
    // The model must know the new number of columns before ApplyGeometry runs, since that sizes
    // only the sections the model has announced.
    SyncModel();
    ApplyGeometry();
    UpdateView();
}

// Rows may have come, gone or changed places. An editor whose row is no longer the current one is
// closed, which drops the text typed into it; an editor still on the current row is moved to where
// that row is now.
void TwwDBGrid::LinkData() {
    SyncModel();
    SyncScrollBars();
    if (editor_ && editor_->isVisible() && editorRow_ != Row()) HideEditor();
    PlaceEditor();
    UpdateView();
}

void TwwDBGrid::LinkScrolled() {
    SyncModel();
    SyncScrollBars();
    if (EditorMode() && editorRow_ != Row()) HideEditor();
    if (shownControl_) HideControls();
    UpdateView();
}

// A null field means that the whole record changed. The open editor takes the new value only while
// the user has typed nothing, so pending text is not overwritten. setText does not raise
// textEdited, so refreshing the editor does not mark the link as modified.
void TwwDBGrid::LinkRecord(TField* field) {
    if (EditorMode() && !link_->Modified() && editorColumn_ < ColumnCount()) {
        TField* edited = columns_[static_cast<size_t>(editorColumn_)].Field();
        if (!field || field == edited) editor_->setText(Q(edited->Text()));
    }
    UpdateView();
}

// The row count is read again, as a new record can come or go with the editing state. The in-place
// editor closes when editing ends unless dgAlwaysShowEditor is set.
void TwwDBGrid::LinkEditing() {
    SyncModel();
    SyncScrollBars();
    if (!link_->Editing() && EditorMode() && !(options_ & dgAlwaysShowEditor)) HideEditor();
    UpdateView();
}

void TwwDBGrid::LinkUpdateData() { CommitEditor(); }

void TwwDBGrid::LinkLayout() {
    // Columns first, then the model's counts, then the geometry: each step reads what the one
    // before has set.
    RebuildColumns();
    SyncModel();
    ApplyGeometry();
    UpdateView();
}

// fixedCols_ is at least 0, so the test also turns away the -1 for a field that has no column. The
// grid still takes the focus in that case.
void TwwDBGrid::LinkFocus(TField* field) {
    int column = ColumnOfField(field);
    if (column >= fixedCols_) SetSelectedIndex(column);
    if (CanFocus()) SetFocus();
}

// ---- properties ---------------------------------------------------------------------------------

void TwwDBGrid::SetDataSource(TDataSource* source) {
    if (source == link_->DataSource()) return;
    link_->SetDataSource(source);
    LinkLayout();
}

void TwwDBGrid::SetOptions(TwwDBGridOptions options) {
    if (options == options_) return;
    options_ = options;
    // Turning an option off also ends the state that depends on it: the open editor goes with
    // dgEditing, the selected rows with dgMultiSelect.
    if (!(options_ & dgEditing)) HideEditor();
    if (!(options_ & dgMultiSelect)) UnselectAll();
    LayoutChanged();
}

void TwwDBGrid::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    if (readOnly) {
        HideEditor();
        HideControls();
    }
    UpdateView();
}

const TwwColumn& TwwDBGrid::Columns(int index) const {
    if (index < 0 || index >= ColumnCount()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return columns_[static_cast<size_t>(index)];
}

// Compares pointers, not names. Fields that are not visible have no column, so they give -1 just
// as a null field does.
int TwwDBGrid::ColumnOfField(const TField* field) const {
    if (!field) return -1;
    for (int i = 0; i < ColumnCount(); ++i)
        if (columns_[static_cast<size_t>(i)].field_ == field) return i;
    return -1;
}

void TwwDBGrid::SetColumnWidth(int column, int width) {
    const TwwColumn& c = Columns(column);
    width = std::clamp(width, 0, 10000);
    // A width set by hand is remembered per field, next to the display width the field has now. It
    // outlives a rebuild of the columns and holds until that display width changes (see
    // ColumnWidthOf).
    auto it = std::find_if(widthOverrides_.begin(), widthOverrides_.end(), [&](const auto& p) { return p.field == c.field_; });
    if (it != widthOverrides_.end()) *it = {c.field_, width, c.field_->DisplayWidth()};
    else widthOverrides_.push_back({c.field_, width, c.field_->DisplayWidth()});
    // The width has been recorded by this point even when it equals the present one, so a column
    // that had its default width now keeps it when the font changes.
    if (c.width_ == width) return;
    columns_[static_cast<size_t>(column)].width_ = width;
    LayoutChanged();
}

void TwwDBGrid::SetFixedCols(int count) {
    count = std::max(0, count);
    if (count == fixedCols_) return;
    fixedCols_ = count;
    // leftCol_ is not allowed below fixedCols_. Column arithmetic throughout the grid takes
    // columns before fixedCols_ as pinned and those from leftCol_ on as the scrolled part.
    leftCol_ = std::max(leftCol_, fixedCols_);
    ClampSelectedIndex();
    LayoutChanged();
}

// Allowed values run from the first column after the fixed ones to the last column. With one fixed
// column out of five that is 1 to 4. The column's own control is hidden because it was placed for
// the old position, while the in-place editor is moved along.
void TwwDBGrid::SetLeftCol(int column) {
    int last = std::max(fixedCols_, ColumnCount() - 1);
    column = std::clamp(column, fixedCols_, last);
    if (column == leftCol_) return;
    leftCol_ = column;
    HideControls();
    ApplyGeometry();
    PlaceEditor();
    UpdateView();
}

// Until a height has been set, the row follows the font, with 3 pixels added. FontChanged
// recomputes the layout, so rows grow with the font in that case.
int TwwDBGrid::DefaultRowHeight() const {
    if (defaultRowHeight_ > 0) return defaultRowHeight_;
    return QFontMetrics(ToQFont(*Font())).height() + 3;
}

void TwwDBGrid::SetDefaultRowHeight(int height) {
    height = std::clamp(height, 1, 1000);
    if (height == defaultRowHeight_) return;
    defaultRowHeight_ = height;
    LayoutChanged();
}

// Row 0 is the title row when titles are shown. A title height of 0 means that the titles are as
// high as a data row.
int TwwDBGrid::RowHeights(int row) const {
    if (row == 0 && TitleOffset()) return titleHeight_ > 0 ? titleHeight_ : DefaultRowHeight();
    return DefaultRowHeight();
}

void TwwDBGrid::SetTitleHeight(int height) {
    height = std::clamp(height, 0, 1000);
    if (height == titleHeight_) return;
    titleHeight_ = height;
    LayoutChanged();
}

// Counts the indicator as column 0 when it is shown, so grid column 3 is then data column 2.
// Columns out of range have width 0.
int TwwDBGrid::ColWidths(int col) const {
    if (col < IndicatorOffset()) return col == 0 ? IndicatorWidth : 0;
    int column = col - IndicatorOffset();
    return column < ColumnCount() ? columns_[static_cast<size_t>(column)].width_ : 0;
}

// A section is the cell plus its grid line. Mouse hits, cell positions and scroll values are
// computed with sections; with a row of 17 and a line of 1, the rows start 18 pixels apart. Only
// the drawn content leaves the line out.
int TwwDBGrid::RowSection() const { return DefaultRowHeight() + ((options_ & dgRowLines) ? GridLineWidth() : 0); }

int TwwDBGrid::TitleSection() const {
    return TitleOffset() ? RowHeights(0) + ((options_ & dgRowLines) ? GridLineWidth() : 0) : 0;
}

int TwwDBGrid::IndicatorSection() const {
    return IndicatorOffset() ? IndicatorWidth + ((options_ & dgColLines) ? GridLineWidth() : 0) : 0;
}

int TwwDBGrid::ColumnSection(int column) const {
    if (column < 0 || column >= ColumnCount()) return 0;
    return columns_[static_cast<size_t>(column)].width_ + ((options_ & dgColLines) ? GridLineWidth() : 0);
}

// Client coordinates start at the view's corner, so the indicator strip counts as client area and
// the vertical scroll bar to the right does not.
int TwwDBGrid::ClientWidth() const {
    QWidget* vp = view_->viewport();
    return vp->x() + vp->width();
}

int TwwDBGrid::ClientHeight() const {
    QWidget* vp = view_->viewport();
    return vp->y() + vp->height();
}

void TwwDBGrid::SetTopRow(int row) {
    link_->SetTopRow(row);
    SyncScrollBars();
    PlaceEditor();
    UpdateView();
}

void TwwDBGrid::SetSelectedIndex(int column) {
    if (ColumnCount() == 0) {
        selectedIndex_ = 0;
        return;
    }
    // The inner min keeps the lower bound at or below the upper one, since std::clamp is undefined
    // when they cross. With three fixed columns but only two columns in all, both bounds become 1.
    column = std::clamp(column, std::min(fixedCols_, ColumnCount() - 1), ColumnCount() - 1);
    // Selecting the selected column raises no events; it only scrolls the column back into view.
    if (column == selectedIndex_) {
        EnsureColumnVisible(column);
        return;
    }
    // The exit event still sees the old column as SelectedIndex, and the enter event sees the new
    // one, already scrolled into view. The column's own control is closed between them.
    if (OnColExit) OnColExit(this);
    HideControls();
    selectedIndex_ = column;
    EnsureColumnVisible(column);
    if (OnColEnter) OnColEnter(this);
    UpdateView();
}

TField* TwwDBGrid::SelectedField() const {
    return selectedIndex_ >= 0 && selectedIndex_ < ColumnCount() ? columns_[static_cast<size_t>(selectedIndex_)].field_ : nullptr;
}

void TwwDBGrid::SetSelectedField(TField* field) {
    int column = ColumnOfField(field);
    if (column >= 0) SetSelectedIndex(column);
}

// Repairs the index after the columns have changed. Unlike SetSelectedIndex it raises no column
// events and scrolls nothing.
void TwwDBGrid::ClampSelectedIndex() {
    if (ColumnCount() == 0) selectedIndex_ = 0;
    else selectedIndex_ = std::clamp(selectedIndex_, std::min(fixedCols_, ColumnCount() - 1), ColumnCount() - 1);
}

void TwwDBGrid::SetTitleColor(TColor color) {
    titleColor_ = color;
    UpdateView();
}

void TwwDBGrid::SetTitleAlignment(TAlignment a) {
    titleAlignment_ = a;
    UpdateView();
}

void TwwDBGrid::SetTitleImageList(TImageList* list) {
    // The free notification moves from the old list to the new one, so that Notification can clear
    // the pointer when the list is destroyed.
    if (titleImageList_) RemoveFreeNotification(titleImageList_);
    titleImageList_ = list;
    if (list) FreeNotification(list);
    UpdateView();
}

void TwwDBGrid::Notification(TComponent* component, TOperation operation) {
    TCustomControl::Notification(component, operation);
    if (operation != TOperation::opRemove) return;
    if (component == titleImageList_) titleImageList_ = nullptr;
    // The control is going away by itself, so only the pointer is dropped; HideControls would
    // still work on the control.
    if (component == shownControl_) shownControl_ = nullptr;
}

void TwwDBGrid::Loaded() {
    TCustomControl::Loaded();
    LayoutChanged();
}

void TwwDBGrid::FontChanged() {
    TCustomControl::FontChanged();
    if (!IsDestroying()) LayoutChanged();
}

void TwwDBGrid::ColorChanged() {
    TCustomControl::ColorChanged();
    if (!view_) return;
    QPalette pal = view_->palette();
    // The base colour of the palette is what Qt fills the area below and beside the cells with, so
    // it has to follow the grid's colour.
    pal.setColor(QPalette::Base, ToQColor(Color()));
    view_->setPalette(pal);
    UpdateView();
}

// ---- selection of rows --------------------------------------------------------------------------

bool TwwDBGrid::IsSelectedRecord() const {
    TDataSet* ds = DataSet();
    // A record being inserted counts as not selected, and SelectRecord refuses it for the same
    // reason. The link is tested first because the data set may be used only while the link is
    // active.
    if (!link_->Active() || ds->State() == dsInsert) return false;
    return selectedIds_.count(ds->GetBookmark().rowId) > 0;
}

void TwwDBGrid::SelectRecord() {
    TDataSet* ds = DataSet();
    if (!link_->Active() || ds->State() == dsInsert) return;
    TBookmark bm = ds->GetBookmark();
    // The list keeps the order of selecting and the hash set answers quickly; each change has to
    // touch both, or the highlighted rows and the selected list would disagree. A record that is
    // already selected keeps its place.
    if (!bm.Valid() || selectedIds_.count(bm.rowId)) return;
    selected_.Add(bm);
    selectedIds_.insert(bm.rowId);
    UpdateView();
}

void TwwDBGrid::UnselectRecord() {
    TDataSet* ds = DataSet();
    if (!link_->Active()) return;
    TBookmark bm = ds->GetBookmark();
    int i = selected_.IndexOf(bm);
    if (i < 0) return;
    selected_.Delete(i);
    selectedIds_.erase(bm.rowId);
    UpdateView();
}

void TwwDBGrid::ToggleSelectedRecord() {
    if (IsSelectedRecord()) UnselectRecord();
    else SelectRecord();
}

void TwwDBGrid::SelectAll() {
    if (!link_->Active()) return;
    int rows = link_->RowCount();
    for (int row = 0; row < rows; ++row) {
        TBookmark bm = link_->BookmarkOfRow(row);
        // insert tells whether the id was new, so rows selected before are not added twice. The
        // bookmarks are fetched by row number, without stepping the data set through the records
        // here.
        if (bm.Valid() && selectedIds_.insert(bm.rowId).second) selected_.Add(bm);
    }
    UpdateView();
}

void TwwDBGrid::UnselectAll() {
    selected_.Clear();
    selectedIds_.clear();
    UpdateView();
}

void TwwDBGrid::SelectRowRange(int fromRow, int toRow) {
    // The ends may come in either order: 7 and 3 select rows 3 to 7. Rows outside the data are
    // left out, and rows selected earlier stay selected.
    if (fromRow > toRow) std::swap(fromRow, toRow);
    for (int row = std::max(0, fromRow); row <= toRow && row < link_->RowCount(); ++row) {
        TBookmark bm = link_->BookmarkOfRow(row);
        if (bm.Valid() && selectedIds_.insert(bm.rowId).second) selected_.Add(bm);
    }
    UpdateView();
}

bool TwwDBGrid::RowIsSelected(int row) const {
    // This runs for painted cells when multi-selection is on, so the common case of no selection
    // returns before a bookmark is fetched.
    if (selectedIds_.empty()) return false;
    TBookmark bm = link_->BookmarkOfRow(row);
    return bm.Valid() && selectedIds_.count(bm.rowId) > 0;
}

// ---- columns and geometry -----------------------------------------------------------------------

int TwwDBGrid::DefaultColumnWidth(const TField* field) const {
    QFontMetrics data(ToQFont(*Font()));
    QFontMetrics title(ToQFont(titleFont_));
    // The wider of the data and the title decides. Ten characters with a zero of 7 pixels need 70;
    // a label of 40 is narrower, so the column becomes 70 + 4 = 74. The 4 pixels are the 2 pixels
    // of margin on each side that the drawing code leaves. The result is capped at 4000.
    int chars = std::clamp(field->DisplayWidth(), 0, 1000);
    int w = chars * data.horizontalAdvance(QLatin1Char('0'));
    int t = title.horizontalAdvance(Q(field->DisplayLabel()));
    return std::min(std::max(w, t) + 4, 4000);
}

// A remembered width counts only while the field still has the display width it was stored with.
// When code gives the field another display width, the default is computed from that instead.
int TwwDBGrid::ColumnWidthOf(const TField* field) const {
    for (const TWidthOverride& o : widthOverrides_)
        if (o.field == field && o.displayWidth == field->DisplayWidth()) return o.width;
    return DefaultColumnWidth(field);
}

void TwwDBGrid::RebuildColumns() {
    std::vector<TwwColumn> columns;
    // An inactive link gives no columns at all. Otherwise there is one column for each visible
    // field, in the order of the data set's fields.
    TDataSet* ds = link_->Active() ? DataSet() : nullptr;
    if (ds) {
        // Widths kept for fields that went are dropped, so a later field at the same address starts fresh.
        widthOverrides_.erase(std::remove_if(widthOverrides_.begin(), widthOverrides_.end(),
                                             [&](const auto& p) { return ds->Fields().IndexOf(p.field) < 0; }),
                              widthOverrides_.end());
        for (TField* f : ds->Fields()) {
            if (!f->Visible()) continue;
            TwwColumn c;
            c.field_ = f;
            c.width_ = ColumnWidthOf(f);
            columns.push_back(c);
        }
    }
    columns_ = std::move(columns);
    // Fewer columns can leave the scroll position, the selected column and the editor pointing
    // past the end, so all three are corrected before anything reads them.
    leftCol_ = std::clamp(leftCol_, fixedCols_, std::max(fixedCols_, ColumnCount() - 1));
    ClampSelectedIndex();
    if (EditorMode() && editorColumn_ >= ColumnCount()) HideEditor();
}

void TwwDBGrid::SyncModel() { model_->SetCounts(link_->RowCount(), ColumnCount()); }

void TwwDBGrid::ApplyGeometry() {
    // The old value is put back instead of false, so a call made while another caller is already
    // syncing does not lift that caller's guard. While the flag is set, the handlers for sizing
    // and scrolling ignore changes.
    bool saved = syncing_;
    syncing_ = true;
    titles_->setVisible(TitleOffset() != 0);
    titles_->setFixedHeight(std::max(TitleSection(), 1));
    indicator_->setVisible(IndicatorOffset() != 0);
    indicator_->setFixedWidth(std::max(IndicatorSection(), 1));
    if (indicator_->defaultSectionSize() != RowSection()) indicator_->setDefaultSectionSize(RowSection());
    titles_->setSectionResizeMode((options_ & dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    for (int k = 0; k < ColumnCount() && k < model_->columnCount({}); ++k) {
        // Columns scrolled off to the left are hidden, so the fixed ones stay at the left edge.
        bool hidden = k >= fixedCols_ && k < leftCol_;
        // Sections are changed only where they differ, which spares Qt a new layout for columns
        // that stay as they are.
        if (view_->isColumnHidden(k) != hidden) view_->setColumnHidden(k, hidden);
        if (!hidden && titles_->sectionSize(k) != ColumnSection(k)) titles_->resizeSection(k, ColumnSection(k));
    }
    syncing_ = saved;
    // The layout is done at once, not at the next event, because callers go on to place the editor
    // by the new geometry.
    view_->LayoutNow();
}

void TwwDBGrid::ViewportResized() {
    // Counts the rows that fit completely. A viewport of 305 pixels with a section of 18 holds 16.
    // There is at least one row, even when the view is too low for it, and at most the link's
    // maximum.
    int rows = std::clamp(view_->viewport()->height() / std::max(RowSection(), 1), 1, TGridDataLink::MaxBufferCount);
    link_->SetBufferCount(rows);
    // The bars come after the buffer count because their range and page step are computed from it.
    SyncScrollBars();
    PlaceEditor();
}

void TwwDBGrid::SyncScrollBars() {
    bool saved = syncing_;
    syncing_ = true;
    QScrollBar* v = view_->verticalScrollBar();
    int section = std::max(RowSection(), 1);
    int maxTop = std::max(0, link_->RowCount() - link_->BufferCount());
    // The range ends where the last row stands at the bottom: 100 rows with 16 in view and a
    // section of 18 give 84 * 18 = 1512. Should the top row be beyond that, the range stretches to
    // it, so that setting the value does not clip it to another row.
    v->setRange(0, std::max(maxTop, link_->TopRow()) * section);
    v->setSingleStep(section);
    v->setPageStep(link_->BufferCount() * section);
    if (v->value() != link_->TopRow() * section) v->setValue(link_->TopRow() * section);
    // Adds up the columns scrolled off to the left as well, so the bar does not vanish once the
    // rest happens to fit.
    int total = IndicatorSection();
    for (int k = 0; k < ColumnCount(); ++k) total += ColumnSection(k);
    int scrollable = ColumnCount() - fixedCols_;
    // There is one step for each column that can be scrolled off, less one, as the last column
    // stays in view. Eight columns with two fixed give positions 0 to 5. If everything fits, the
    // range is 0.
    int max = total <= ClientWidth() || scrollable <= 0 ? 0 : scrollable - 1;
    QScrollBar* h = view_->horizontalScrollBar();
    h->setRange(0, max);
    h->setPageStep(1);
    h->setSingleStep(1);
    h->setValue(std::clamp(leftCol_ - fixedCols_, 0, max));
    syncing_ = saved;
}

void TwwDBGrid::UpdateView() {
    if (!view_) return;
    // update() only schedules painting, and Qt merges several requests into one, so methods may
    // call this freely along the way.
    view_->viewport()->update();
    titles_->viewport()->update();
    indicator_->viewport()->update();
}

void TwwDBGrid::LayoutChanged() {
    if (IsDestroying()) return;
    // Widths are recomputed in place; the set of columns stays the same. A change of the fields
    // themselves goes through LinkLayout.
    for (TwwColumn& c : columns_) {
        c.width_ = ColumnWidthOf(c.field_);
    }
    ApplyGeometry();
    PlaceEditor();
    UpdateView();
}

TGridLayoutInfo TwwDBGrid::LayoutInfo() const {
    TGridLayoutInfo info;
    info.LineWidth = GridLineWidth();
    info.RowLines = options_ & dgRowLines;
    info.ColLines = options_ & dgColLines;
    info.ClientWidth = ClientWidth();
    info.ClientHeight = ClientHeight();
    info.FooterHeight = FooterHeight();
    if (TitleOffset()) info.FixedRowHeights.push_back(RowHeights(0));
    info.DefaultRowHeight = DefaultRowHeight();
    // Rounded up, so that a row cut off at the bottom is counted too: 305 pixels with a section of
    // 18 give 17 here, against the 16 whole rows of ViewportResized.
    int inView = (view_->viewport()->height() + RowSection() - 1) / std::max(RowSection(), 1);
    info.ShownRows = link_->Active() ? std::clamp(link_->RowCount() - link_->TopRow(), 0, std::max(inView, 0)) : 0;
    if (IndicatorOffset()) {
        info.FixedColWidths.push_back(IndicatorWidth);
        // The indicator has no data column, so -1 holds its place and the two fixed lists stay the
        // same length.
        info.FixedColumns.push_back(-1);
        info.AllColWidths.push_back(IndicatorWidth);
    }
    for (int k = 0; k < ColumnCount(); ++k) {
        int w = columns_[static_cast<size_t>(k)].width_;
        // Columns hidden between the fixed ones and leftCol_ appear in this list alone; the other
        // lists describe what is on screen.
        info.AllColWidths.push_back(w);
        if (k < fixedCols_) {
            info.FixedColWidths.push_back(w);
            info.FixedColumns.push_back(k);
        } else if (k >= leftCol_) {
            info.ScrollColWidths.push_back(w);
            info.ScrollColumns.push_back(k);
        }
    }
    return info;
}

// X counts columns as they are seen, with the indicator first if shown and hidden columns skipped;
// Y counts the title row and then the rows in view. A part that hits nothing keeps its starting
// value, which the callers take as a miss.
TGridCoord TwwDBGrid::MouseCoord(int x, int y) const {
    TGridCoord c;
    if (x >= 0 && x < ClientWidth()) {
        int pos = 0, gx = 0;
        if (IndicatorOffset()) {
            if (x < IndicatorSection()) c.X = 0;
            pos = IndicatorSection();
            gx = 1;
        }
        // The loop ends as soon as X is set. gx advances only for columns that are shown, so it is
        // a position on screen and not a data column.
        for (int k = 0; c.X < 0 && k < ColumnCount(); ++k) {
            if (k >= fixedCols_ && k < leftCol_) continue;
            if (x < pos + ColumnSection(k)) c.X = gx;
            pos += ColumnSection(k);
            ++gx;
        }
    }
    if (y >= 0 && y < ClientHeight()) {
        int top = TitleSection();
        if (TitleOffset() && y < top) c.Y = 0;
        else if (y >= top) {
            int inView = (y - top) / std::max(RowSection(), 1);
            if (link_->TopRow() + inView < link_->RowCount()) c.Y = TitleOffset() + inView;
        }
    }
    return c;
}

int TwwDBGrid::ColumnOfCoord(const TGridCoord& coord) const {
    int v = coord.X - IndicatorOffset();
    if (coord.X < 0 || v < 0) return -1;
    // Turns the position on screen back into a data column by stepping over the hidden ones. With
    // the indicator, one fixed column and column 4 leftmost, X 3 becomes v 2, and so column 4 + (2
    // - 1) = 5.
    int column = v < fixedCols_ ? v : leftCol_ + (v - fixedCols_);
    return column < ColumnCount() ? column : -1;
}

int TwwDBGrid::DataRowOfCoord(const TGridCoord& coord) const {
    if (coord.Y < TitleOffset()) return -1;
    // With titles shown and top row 20, Y 3 is data row 20 + 3 - 1 = 22. The title row and a miss
    // have been turned away above.
    int row = link_->TopRow() + coord.Y - TitleOffset();
    return row < link_->RowCount() ? row : -1;
}

// Gives the cell's content in client coordinates, without its grid lines. The result is empty for
// a column scrolled off to the left and for a row that is missing, above the top row or below the
// client area. A column beyond the right edge still gets its rectangle, and EnsureColumnVisible
// depends on that.
TRect TwwDBGrid::CellRect(int column, int row) const {
    if (column < 0 || column >= ColumnCount() || (column >= fixedCols_ && column < leftCol_)) return {};
    int x = IndicatorSection();
    for (int k = 0; k < column; ++k)
        if (k < fixedCols_ || k >= leftCol_) x += ColumnSection(k);
    int inView = row - link_->TopRow();
    if (row < 0 || row >= link_->RowCount() || inView < 0) return {};
    int y = TitleSection() + inView * RowSection();
    if (y >= ClientHeight()) return {};
    return {x, y, x + columns_[static_cast<size_t>(column)].width_, y + DefaultRowHeight()};
}

void TwwDBGrid::EnsureColumnVisible(int column) {
    if (column < fixedCols_ || column >= ColumnCount()) return;
    // To the left the target is known, so one call does it. To the right the loop below goes one
    // column at a time until the right edge fits.
    if (column < leftCol_) {
        SetLeftCol(column);
        return;
    }
    // Bounded by the number of columns: each step shows one more column on the right.
    for (int guard = 0; guard < ColumnCount() && leftCol_ < column; ++guard) {
        TRect r = CellRect(column, std::max(link_->TopRow(), 0));
        int right = r.Right;
        // An empty grid has no cell to measure, so the right edge is added up from the sections
        // instead. The loop stops at the latest when the column is the leftmost one, even if it is
        // wider than the client area.
        if (r.Width() == 0) {
            int x = IndicatorSection();
            for (int k = 0; k <= column; ++k)
                if (k < fixedCols_ || k >= leftCol_) x += ColumnSection(k);
            right = x;
        }
        if (right <= ClientWidth()) break;
        SetLeftCol(leftCol_ + 1);
    }
}

void TwwDBGrid::SelectColumnAt(int x) {
    // The y value only has to be a legal one here; the column follows from x alone. A miss gives
    // -1, which the comparison with fixedCols_ rejects.
    TGridCoord c = MouseCoord(x, TitleSection());
    c.Y = 0;
    int column = ColumnOfCoord(c);
    if (column >= fixedCols_) SetSelectedIndex(column);
}

// ---- control types ------------------------------------------------------------------------------

TwwControlType TwwDBGrid::ControlTypeOf(const TField* field) const {
    // The grid's own list is searched first, so it overrides an entry for the same field in the
    // data set's published ControlType list. The lists are parsed anew on each call, so edits to
    // them take effect at once. No match gives an empty kind, meaning a plain text cell.
    if (!field) return {};
    for (const TwwControlType& t : ParseControlTypes(controlType_))
        if (SameText(t.FieldName, field->FieldName())) return t;
    if (TDataSet* ds = DataSet(); ds && IsPublishedProp(ds, "ControlType")) {
        if (auto* list = dynamic_cast<TStrings*>(GetObjectProp(ds, "ControlType")))
            for (const TwwControlType& t : ParseControlTypes(*list))
                if (SameText(t.FieldName, field->FieldName())) return t;
    }
    return {};
}

// Finds the control named in the control type among the owner's components and prepares it for the
// cell. It is more than a lookup: LinkActive calls it just to have the editors hidden and bound.
// Null means that the column uses no control of its own.
TControl* TwwDBGrid::CustomControlOf(int column) {
    if (column < 0 || column >= ColumnCount()) return nullptr;
    TField* field = columns_[static_cast<size_t>(column)].field_;
    TwwControlType t = ControlTypeOf(field);
    if (!SameText(t.Kind, "CustomEdit") || t.Param1.empty() || !Owner()) return nullptr;
    auto* control = dynamic_cast<TControl*>(Owner()->FindComponent(t.Param1));
    if (!control || control == this) return nullptr;
    // The grid takes the editor onto itself and binds it to the column's field.
    if (control->Parent() != this) {
        // Hidden before it changes parent, so it does not appear for a moment at a stray place in
        // the grid.
        control->SetVisible(false);
        control->SetParent(this);
    }
    // The control may be of many classes, so it is bound through its published properties, where
    // it has them. They are written only when they differ, which keeps repeated calls from
    // rebinding it. The source is set before the field name.
    if (IsPublishedProp(control, "DataSource") && GetObjectProp(control, "DataSource") != DataSource())
        SetObjectProp(control, "DataSource", DataSource());
    if (IsPublishedProp(control, "DataField") && !SameText(GetStrProp(control, "DataField"), field->FieldName()))
        SetStrProp(control, "DataField", field->FieldName());
    return control;
}

void TwwDBGrid::ShowCustomControl(int column) {
    TControl* control = CustomControlOf(column);
    if (!control) return;
    TRect r = CellRect(column, Row());
    // A cell out of view gets no control. This is checked before shownControl_ is set, so that
    // pointer stands for a control really placed over a cell.
    if (r.Width() <= 0) return;
    shownControl_ = control;
    // Notification clears shownControl_ if the control is destroyed while it is shown.
    FreeNotification(control);
    if (!controlFilter_) {
        controlFilter_ = new TDBGridEditorFilter(this, true);
        controlFilter_->setParent(view_);
    }
    // One filter serves the controls of different columns. It is taken off again in HideControls,
    // so the control's keys go through the grid only while it stands over a cell.
    control->Widget()->installEventFilter(controlFilter_);
    control->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    control->SetVisible(true);
    if (auto* w = dynamic_cast<TWinControl*>(control); w && w->CanFocus()) w->SetFocus();
}

void TwwDBGrid::HideControls() {
    if (!shownControl_) return;
    TControl* control = shownControl_;
    // Cleared before the control is touched: hiding it and moving the focus can call back into the
    // grid, and a nested call then finds nothing left to hide.
    shownControl_ = nullptr;
    if (controlFilter_) control->Widget()->removeEventFilter(controlFilter_);
    // The focus is looked up before hiding, because Qt takes the focus away from a hidden widget.
    // The grid takes it back only if the control had it.
    bool hadFocus = false;
    if (auto* w = dynamic_cast<TWinControl*>(control)) hadFocus = w->Focused();
    control->SetVisible(false);
    if (hadFocus && CanFocus()) SetFocus();
}

// ---- editing ------------------------------------------------------------------------------------

bool TwwDBGrid::CanEditCell(int column) const {
    if (!(options_ & dgEditing) || readOnly_ || !link_->Active() || link_->ReadOnly()) return false;
    if (column < fixedCols_ || column >= ColumnCount() || Row() < 0) return false;
    const TwwColumn& c = columns_[static_cast<size_t>(column)];
    TDataSet* ds = DataSet();
    if (c.ReadOnly() || !ds->CanModify()) return false;
    // A record not yet in edit may be edited only if the data source starts editing by itself;
    // otherwise the data set must have been put into edit before.
    return link_->Editing() || DataSource()->AutoEdit();
}

// Covers the grid's own line edit only. A column's own control is tracked by shownControl_, so
// code that must close both calls HideEditor and HideControls.
bool TwwDBGrid::EditorMode() const { return editor_ && editor_->isVisible(); }

void TwwDBGrid::SetEditorMode(bool on) {
    if (on) ShowEditor();
    else HideEditor();
}

void TwwDBGrid::ShowEditor() {
    int column = selectedIndex_;
    if (!CanEditCell(column)) return;
    TField* field = columns_[static_cast<size_t>(column)].field_;
    TwwControlType t = ControlTypeOf(field);
    // A check box cell has no editor to open; its value changes through ToggleCheckCell.
    if (SameText(t.Kind, "CheckBox")) return;
    if (SameText(t.Kind, "CustomEdit")) {
        ShowCustomControl(column);
        return;
    }
    // Created on first use and then kept for whichever cell is edited. It is a child of the
    // viewport, so it is placed in viewport coordinates and clipped to the data area.
    if (!editor_) {
        editor_ = new QLineEdit(view_->viewport());
        editor_->setFrame(false);
        editorFilter_ = new TDBGridEditorFilter(this, false);
        editorFilter_->setParent(editor_);
        editor_->installEventFilter(editorFilter_);
        // textEdited is raised by the user's typing and not by setText, so loading a value does
        // not count as a change.
        QObject::connect(editor_, &QLineEdit::textEdited, editor_, [this](const QString&) { link_->Modify(); });
    }
    editorColumn_ = column;
    editorRow_ = Row();
    editor_->setFont(ToQFont(*Font()));
    // The field's edit text is loaded, which can differ from the formatted text the cell shows.
    editor_->setText(Q(field->Text()));
    editor_->setAlignment(columns_[static_cast<size_t>(column)].Alignment() == taRightJustify ? Qt::AlignRight : Qt::AlignLeft);
    link_->Reset();
    // Shown before it is placed, because PlaceEditor does nothing while the editor is hidden.
    editor_->show();
    PlaceEditor();
    editor_->setFocus();
    editor_->selectAll();
}

// Closes the editor without writing its text. A caller that wants to keep the text calls
// CommitEditor first and stops if that gives false.
void TwwDBGrid::HideEditor() {
    if (!EditorMode()) return;
    // Read before hiding, since a hidden widget loses the focus. The editor is hidden before the
    // link is reset, so reactions to the reset already see EditorMode() as false.
    bool hadFocus = editor_->hasFocus();
    editor_->hide();
    link_->Reset();
    if (hadFocus) view_->setFocus();
}

void TwwDBGrid::PlaceEditor() {
    if (!EditorMode()) return;
    TRect r = CellRect(editorColumn_, editorRow_);
    if (r.Width() <= 0 || r.Height() <= 0) {
        // The editor stays visible in Qt's sense, so EditorMode() remains true and the typed text
        // is kept while its cell is scrolled away.
        editor_->setGeometry(-r.Width() - 10, -10, 1, 1);  // out of view until it is scrolled back
        return;
    }
    QWidget* vp = view_->viewport();
    // CellRect works in client coordinates and the editor lives in the viewport, so the viewport's
    // offset is taken off.
    editor_->setGeometry(r.Left - vp->x(), r.Top - vp->y(), r.Width(), r.Height());
}

// True means that the caller may go on: the text was written or there was none to write. False
// means that the record could not be put into edit. An error raised by the field passes through to
// the caller.
bool TwwDBGrid::CommitEditor() {
    if (!EditorMode() || !link_->Modified()) return true;
    if (editorColumn_ < 0 || editorColumn_ >= ColumnCount()) return true;
    TField* field = columns_[static_cast<size_t>(editorColumn_)].field_;
    if (!link_->Editing() && !link_->Edit()) return false;
    // If the field refuses the text with an exception, the reset below is not reached, so the text
    // still counts as pending and the editor keeps it.
    field->SetText(editor_->text().toStdString());
    link_->Reset();
    return true;
}

bool TwwDBGrid::StartEditing(const std::string* initialText) {
    ShowEditor();
    if (shownControl_ && initialText) {
        // The key that opened the column's own editor is typed into it, over what it shows.
        if (auto* edit = dynamic_cast<TCustomEdit*>(shownControl_)) edit->SelectAll();
        // The control was not focused when the key was pressed, so the character is handed over as
        // a key press of its own. It carries the text and no real key code.
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, Q(*initialText));
        QApplication::sendEvent(shownControl_->Widget(), &typed);
        return true;
    }
    if (!EditorMode()) return false;
    if (initialText) {
        // The record goes into edit before the typed character replaces the text, because starting
        // to edit can refresh the editor from the field. If editing is refused, the editor closes
        // and the key is left to the caller.
        if (!link_->Editing() && !link_->Edit()) {
            HideEditor();
            return false;
        }
        editor_->setText(Q(*initialText));
        // setText raises no textEdited, so the change is reported by hand; without this
        // CommitEditor would find nothing to write.
        link_->Modify();
    }
    return true;
}

bool TwwDBGrid::EditorKey(QKeyEvent* ke) {
    WORD vk = VirtualKeyFromQt(ke->key(), ke->modifiers() & Qt::KeypadModifier);
    TShiftState shift = ShiftStateFromQt(ke->modifiers());
    // Qt reports Shift+Tab as a key of its own, so the shift state is made sure of here;
    // MoveColumn's direction depends on it.
    if (ke->key() == Qt::Key_Backtab) shift |= ssShift;
    // Delete, Home and End belong to the editor's text unless Ctrl is held; with Ctrl they delete
    // the record or go to the first or last one.
    bool toGrid = vk == VK_UP || vk == VK_DOWN || vk == VK_PRIOR || vk == VK_NEXT || vk == VK_RETURN || vk == VK_ESCAPE ||
                  vk == VK_TAB || vk == VK_INSERT || (vk >= VK_F1 && vk <= VK_F12) ||
                  ((shift & ssCtrl) && (vk == VK_DELETE || vk == VK_HOME || vk == VK_END));
    if (toGrid) {
        // When the grid does not use Tab for its cells, Tab leaves the grid: the text is written,
        // the editor closes and the form moves the focus on, backwards with Shift.
        if (vk == VK_TAB && !WantsKey(VK_TAB)) {
            CommitEditor();
            HideEditor();
            if (TCustomForm* form = GetParentForm(this)) form->SelectNext(this, !(shift & ssShift), true);
            return true;
        }
        WORD key = vk;
        DoKeyDown(key, shift);
        return true;
    }
    // Typing needs the record in edit; when it cannot be (a read-only source), the key is dropped.
    bool types = !ke->text().isEmpty() || vk == VK_BACK || vk == VK_DELETE;
    // Runs before the character reaches the line edit, so the record is in edit by the time the
    // text changes. Keys without text, such as the plain arrows to left and right, need no edit
    // state.
    if (types && !link_->Editing() && !link_->Edit()) return true;
    return false;
}

// Takes fewer keys than EditorKey: function keys, Insert and Ctrl combinations with Delete, Home
// or End stay with the control. False passes the key on to it.
bool TwwDBGrid::CustomControlKey(QKeyEvent* ke) {
    if (!shownControl_) return false;
    WORD vk = VirtualKeyFromQt(ke->key(), ke->modifiers() & Qt::KeypadModifier);
    TShiftState shift = ShiftStateFromQt(ke->modifiers());
    if (ke->key() == Qt::Key_Backtab) shift |= ssShift;
    bool moves = vk == VK_UP || vk == VK_DOWN || vk == VK_PRIOR || vk == VK_NEXT || vk == VK_RETURN || vk == VK_TAB ||
                 vk == VK_ESCAPE;
    if (!moves) return false;
    // Null for a control that is not a data-aware edit. Such a control has no pending text the
    // grid could fetch, so it is simply hidden.
    auto* edit = dynamic_cast<TDBEdit*>(shownControl_);
    if (vk == VK_ESCAPE) {
        // The first Esc drops what was typed; the next one reaches the grid.
        if (edit && edit->DataLink().Modified()) {
            edit->DataLink().Reset();
            edit->SelectAll();
            return true;
        }
        HideControls();
    } else {
        // The value is written before the grid moves; a refused one keeps the editor in its cell.
        if (edit) edit->DataLink().UpdateRecord();
        HideControls();
        if (vk == VK_TAB && !WantsKey(VK_TAB)) {
            if (TCustomForm* form = GetParentForm(this)) form->SelectNext(this, !(shift & ssShift), true);
            return true;
        }
    }
    WORD key = vk;
    DoKeyDown(key, shift);
    return true;
}

void TwwDBGrid::ToggleCheckCell(int column) {
    if (!CanEditCell(column)) return;
    TField* field = columns_[static_cast<size_t>(column)].field_;
    TwwControlType t = ControlTypeOf(field);
    if (!SameText(t.Kind, "CheckBox")) return;
    // Without parameters the values are "True" and "False". A value that does not match the
    // checked one counts as unchecked: with Y and N, "Y" turns into "N", while "N" and an empty
    // field both turn into "Y".
    std::string on = t.Param1.empty() ? "True" : t.Param1;
    std::string off = t.Param2.empty() ? "False" : t.Param2;
    if (!link_->Editing() && !link_->Edit()) return;
    field->SetAsString(SameText(field->AsString(), on) ? off : on);
}

// ---- moving -------------------------------------------------------------------------------------

void TwwDBGrid::MoveToRow(int row) {
    HideEditor();
    HideControls();
    link_->MoveToRow(row);
}

void TwwDBGrid::AppendOrInsert(bool append) {
    TDataSet* ds = DataSet();
    // A request that is not allowed is ignored without a message, so the key handlers need not
    // check first. Inserting needs both dgEditing and dgAllowInsert.
    if (!(options_ & dgEditing) || !(keyOptions_ & dgAllowInsert) || readOnly_ || !ds->CanModify()) return;
    HideEditor();
    HideControls();
    if (append) ds->Append();
    else ds->Insert();
}

void TwwDBGrid::DeleteCurrent() {
    TDataSet* ds = DataSet();
    if (!(keyOptions_ & dgAllowDelete) || readOnly_ || !ds->CanModify() || ds->IsEmpty()) return;
    // The question comes before the editors are closed, so a user who cancels finds the cell as it
    // was.
    if ((options_ & dgConfirmDelete) && MessageDlg(SDeleteRecordQuestion, mtConfirmation, mbOKCancel) != mrOk) return;
    HideEditor();
    HideControls();
    ds->Delete();
}

// Moves by delta columns. With wrapRows, going past the last column leads to the first movable
// column of the next record, and going back past the first leads to the last column of the one
// before. With one fixed column out of five, a step from column 4 lands on column 1.
void TwwDBGrid::MoveColumn(int delta, bool wrapRows) {
    if (ColumnCount() == 0) return;
    // A value that cannot be written keeps both the editor and the column where they are.
    if (!CommitEditor()) return;
    HideEditor();
    int next = selectedIndex_ + delta;
    if (next >= fixedCols_ && next < ColumnCount()) {
        SetSelectedIndex(next);
        return;
    }
    if (!wrapRows) return;
    TDataSet* ds = DataSet();
    if (delta > 0) {
        // An untouched new record is not left at its end, so repeated Tabs do not pile up empty
        // records.
        bool untouchedInsert = ds->State() == dsInsert && !ds->Modified();
        if (untouchedInsert) return;
        // No movement means that this was the last record. A new one is then appended if
        // dgAllowInsert is set; otherwise the selection stays in the last column.
        if (ds->MoveBy(1) == 0) {
            if (!(keyOptions_ & dgAllowInsert)) return;
            AppendOrInsert(true);
        }
        SetSelectedIndex(fixedCols_);
    } else {
        if (ds->MoveBy(-1) == 0) return;
        SetSelectedIndex(ColumnCount() - 1);
    }
}

// Says which keys the grid claims for itself. Esc is claimed only while there is an editor or an
// edited record to leave, and EditorKey asks about Tab to decide whether it leaves the grid.
bool TwwDBGrid::WantsKey(WORD key) const {
    if (key == VK_TAB) return options_ & dgTabs;
    if (key == VK_RETURN) return (options_ & dgEditing) || (keyOptions_ & dgEnterToTab);
    if (key == VK_ESCAPE) return EditorMode() || link_->Editing();
    return false;
}

// A case that ends in break has used the key, and key is set to 0 at the bottom, even if the move
// was refused. A case that returns leaves the key for others, such as the editor's caret.
void TwwDBGrid::KeyDown(WORD& key, TShiftState shift) {
    TCustomControl::KeyDown(key, shift);
    if (key == 0 || !link_->Active()) return;
    TDataSet* ds = DataSet();
    bool ctrl = shift & ssCtrl;
    // Worked out before the commit, because writing the pending text changes the record. Text
    // still waiting in the editor counts as a change too.
    bool untouchedInsert = ds->State() == dsInsert && !ds->Modified() && !link_->Modified();
    switch (key) {
        case VK_UP:
            if (!CommitEditor()) break;
            HideEditor();
            // Leaving an untouched new record drops it and stays on the record it stood by.
            if (untouchedInsert) ds->Cancel();
            else ds->Prior();
            break;
        case VK_DOWN:
            if (!CommitEditor()) break;
            HideEditor();
            // Down on an untouched new record stays there; otherwise each press would add another
            // empty one.
            if (untouchedInsert) break;
            if (ds->MoveBy(1) == 0) AppendOrInsert(true);
            break;
        case VK_PRIOR:
        case VK_NEXT:
            if (!CommitEditor()) break;
            HideEditor();
            // A page is as many records as fit in the view.
            ds->MoveBy(key == VK_PRIOR ? -VisibleRowCount() : VisibleRowCount());
            break;
        case VK_HOME:
        case VK_END:
            if (ctrl) {
                HideEditor();
                if (key == VK_HOME) ds->First();
                else ds->Last();
            } else if (!EditorMode()) {
                SetSelectedIndex(key == VK_HOME ? fixedCols_ : ColumnCount() - 1);
            } else {
                return;  // the editor moves its caret
            }
            break;
        case VK_LEFT:
        case VK_RIGHT:
            if (EditorMode()) return;
            // With whole rows selected there is no current cell to move, so the arrows scroll the
            // columns by one.
            if (options_ & dgRowSelect) SetLeftCol(leftCol_ + (key == VK_LEFT ? -1 : 1));
            else MoveColumn(key == VK_LEFT ? -1 : 1, false);
            break;
        case VK_TAB:
            MoveColumn((shift & ssShift) ? -1 : 1, true);
            break;
        case VK_RETURN:
            if (keyOptions_ & dgEnterToTab) {
                MoveColumn(1, true);
            } else if (options_ & dgEditing) {
                if (EditorMode()) {
                    // The editor closes only after its text has been written; a refused commit
                    // leaves it open.
                    if (CommitEditor()) HideEditor();
                } else {
                    ShowEditor();
                }
            } else {
                return;
            }
            break;
        case VK_INSERT:
            // Shift+Insert and Ctrl+Insert are the usual keys for paste and copy, so only the
            // plain key adds a record.
            if (shift != 0) return;
            AppendOrInsert(false);
            break;
        case VK_DELETE:
            if (!ctrl) return;
            DeleteCurrent();
            break;
        case VK_ESCAPE:
            if (EditorMode()) {
                TField* field = editorColumn_ < ColumnCount() ? columns_[static_cast<size_t>(editorColumn_)].field_ : nullptr;
                // Esc works in steps. With typed text pending, the first press brings back the
                // field's value and keeps the editor open. The next one closes the editor and
                // cancels the record's changes.
                if (link_->Modified() && field) {
                    editor_->setText(Q(field->Text()));
                    link_->Reset();
                } else {
                    HideEditor();
                    if (link_->Editing()) ds->Cancel();
                }
            } else if (link_->Editing()) {
                ds->Cancel();
            } else {
                return;
            }
            break;
        case VK_F2:
            if (!(options_ & dgEditing)) return;
            if (EditorMode()) {
                if (CommitEditor()) HideEditor();
            } else {
                ShowEditor();
            }
            break;
        default: return;
    }
    key = 0;
}

void TwwDBGrid::KeyPress(TKeyChar& key) {
    TCustomControl::KeyPress(key);
    // While the in-place editor is open, characters are its business.
    if (key == 0 || !link_->Active() || EditorMode()) return;
    TField* field = SelectedField();
    if (key == U' ' && field && SameText(ControlTypeOf(field).Kind, "CheckBox")) {
        ToggleCheckCell(selectedIndex_);
        // The space is used up even if the cell cannot be edited, so it does not go on to start
        // text editing.
        key = 0;
        return;
    }
    // Control characters and 127 do not start editing. If no editor opens, as in a check box cell,
    // the key is left as it is for others.
    if (key >= 32 && key != 127 && CanEditCell(selectedIndex_)) {
        std::string text = Utf8Of(key);
        if (StartEditing(&text)) key = 0;
    }
}

void TwwDBGrid::DoEnter() {
    TCustomControl::DoEnter();
    UpdateView();
}

void TwwDBGrid::DoExit() {
    // The text is written before the editor is hidden, because hiding drops it. It also comes
    // before the test below, so a new record that has just received text counts as modified and is
    // not cancelled.
    CommitEditor();
    HideEditor();
    TDataSet* ds = DataSet();
    if ((options_ & dgCancelOnExit) && link_->Active() && ds->State() == dsInsert && !ds->Modified()) ds->Cancel();
    TCustomControl::DoExit();
    UpdateView();
}

// ---- mouse --------------------------------------------------------------------------------------

bool TwwDBGrid::QtEvent(QObject* watched, QEvent* event) {
    QWidget* w = qobject_cast<QWidget*>(watched);
    bool data = w == view_->viewport();
    bool header = w == titles_->viewport() || w == indicator_->viewport();
    if (!data && !header) return TCustomControl::QtEvent(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(event);
            // Mouse positions from the three viewports are brought to the view's corner, which is
            // the client system that MouseCoord and the events use.
            QPoint p = w->mapTo(view_, me->position().toPoint());
            TMouseButton b = me->button() == Qt::RightButton ? mbRight : me->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
            // On release Qt has already taken the button out of buttons(), so it is added again
            // for the shift state to name it.
            TShiftState s = ShiftStateFromQt(me->modifiers(), me->buttons() | me->button());
            // A handler may destroy the grid. The reference then tests false, and nothing more of
            // the grid is touched.
            TComponentRef<TControl> self(this);
            if (event->type() == QEvent::MouseButtonPress) {
                if (header) titleResized_ = false;
                pressedInside_ = b == mbLeft;
                MouseDown(b, s, p.x(), p.y());
            } else if (event->type() == QEvent::MouseButtonDblClick) {
                // Qt sends a double click in place of the second press. MouseDown gets it marked
                // with ssDouble, so the cell is not selected or toggled again. pressedInside_ was
                // cleared by the first release, so the second release raises no further Click.
                DblClick();
                if (self) MouseDown(b, s | ssDouble, p.x(), p.y());
            } else {
                MouseUp(b, s, p.x(), p.y());
                if (self && b == mbLeft && pressedInside_ && data) {
                    pressedInside_ = false;
                    Click();
                }
            }
            // The headers keep their own handling (column sizing); the data area is the grid's alone.
            return data;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            QPoint p = w->mapTo(view_, me->position().toPoint());
            MouseMove(ShiftStateFromQt(me->modifiers(), me->buttons()), p.x(), p.y());
            return false;
        }
        default: return false;
    }
}

void TwwDBGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TComponentRef<TControl> self(this);
    if (button == mbLeft && link_->Active()) {
        TGridCoord c = MouseCoord(x, y);
        int column = ColumnOfCoord(c);
        int row = DataRowOfCoord(c);
        if (TitleOffset() && c.Y == 0) {
            pressedTitle_ = column;
        } else if (row >= 0) {
            // Compared before the row moves, as afterwards every clicked row would be the current
            // one.
            bool sameCell = row == Row() && column == selectedIndex_;
            if (row != Row()) MoveToRow(row);
            if (!self) return;
            // Ctrl toggles the clicked row, Shift adds the range from the anchor, and a plain
            // click clears the selection if msoAutoUnselect is set. The anchor moves with clicks
            // made without Shift, so several Shift clicks extend from the same row.
            if (options_ & dgMultiSelect) {
                if (shift & ssCtrl) ToggleSelectedRecord();
                else if ((shift & ssShift) && (multiSelectOptions_ & msoShiftSelect) && shiftAnchorRow_ >= 0)
                    SelectRowRange(shiftAnchorRow_, Row());
                else if (multiSelectOptions_ & msoAutoUnselect) UnselectAll();
                if (!(shift & ssShift)) shiftAnchorRow_ = Row();
            }
            if (column >= fixedCols_ && column >= 0 && !(shift & ssDouble)) {
                SetSelectedIndex(column);
                TField* field = columns_[static_cast<size_t>(column)].field_;
                // A check box reacts to the first click. A text cell is selected by the first
                // click, and a later click on the same cell opens its editor.
                if (SameText(ControlTypeOf(field).Kind, "CheckBox")) ToggleCheckCell(column);
                else if (sameCell && (options_ & dgEditing) && row == Row()) ShowEditor();
            }
        }
    }
    if (self && OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TwwDBGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    TComponentRef<TControl> self(this);
    // The pressed title is taken and cleared at once, so one press gives at most one title click.
    // The click counts only when the button is released over the same title and no column was
    // sized in between.
    int pressed = pressedTitle_;
    pressedTitle_ = -1;
    if (button == mbLeft && pressed >= 0 && !titleResized_ && titleButtons_ && link_->Active()) {
        TGridCoord c = MouseCoord(x, y);
        if (TitleOffset() && c.Y == 0 && ColumnOfCoord(c) == pressed && OnTitleButtonClick)
            OnTitleButtonClick(this, Columns(pressed).FieldName());
    }
    if (self && OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TwwDBGrid::MouseMove(TShiftState shift, int x, int y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

// ---- drawing ------------------------------------------------------------------------------------

void TwwDBGrid::DoCalcCellColors(TField* Field, TGridDrawState State, bool Highlight, TFont* AFont, TBrush* ABrush) {
    if (OnCalcCellColors) OnCalcCellColors(this, Field, State, Highlight, AFont, ABrush);
}

void TwwDBGrid::DrawCheckGlyph(const TRect& rect, bool checked) {
    TCanvas& cv = *Canvas();
    cv.FillRect(rect);
    constexpr int kBox = 13;
    // Centres the 13-pixel box in the cell: in a width of 41 it starts 14 pixels in. The colours
    // are saved and put back because the caller goes on drawing with the same canvas.
    int left = rect.Left + (rect.Width() - kBox) / 2;
    int top = rect.Top + (rect.Height() - kBox) / 2;
    TColor brush = cv.Brush.Color;
    TColor pen = cv.Pen.Color;
    cv.Brush.Color = clWindow;
    cv.Pen.Color = clBtnShadow;
    cv.Rectangle({left, top, left + kBox, top + kBox});
    if (checked) {
        cv.Pen.Color = clWindowText;
        cv.Pen.Width = 2;
        cv.MoveTo(left + 3, top + 6);
        cv.LineTo(left + 5, top + 9);
        cv.LineTo(left + 10, top + 3);
        cv.Pen.Width = 1;
    }
    cv.Brush.Color = brush;
    cv.Pen.Color = pen;
}

void TwwDBGrid::DrawDataCell(const TRect& rect, TField* field, TGridDrawState state) {
    if (OnDrawDataCell) OnDrawDataCell(this, rect, field, state);
}

std::string TwwDBGrid::CellText(TField* field) const { return field ? field->DisplayText() : std::string(); }

void TwwDBGrid::DefaultDrawDataCell(const TRect& rect, TField* field, TGridDrawState) {
    TwwControlType t = ControlTypeOf(field);
    if (SameText(t.Kind, "CheckBox")) {
        std::string on = t.Param1.empty() ? "True" : t.Param1;
        DrawCheckGlyph(rect, field && SameText(field->AsString(), on));
        return;
    }
    TCanvas& cv = *Canvas();
    cv.FillRect(rect);
    // The margins of 2 pixels on each side are the 4 pixels DefaultColumnWidth adds.
    TRect text{rect.Left + 2, rect.Top, rect.Right - 2, rect.Bottom};
    int column = ColumnOfField(field);
    // Vertical centring works for single lines only, so wrapped text starts at the top.
    // DT_NOPREFIX draws an ampersand as it is instead of underlining the next letter.
    unsigned flags = DT_NOPREFIX | ((options_ & dgWordWrap) ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER));
    if (column >= 0 && columns_[static_cast<size_t>(column)].Alignment() == taRightJustify) flags |= DT_RIGHT;
    cv.DrawText(CellText(field), text, flags);
}

// A row is highlighted when it is among the selected rows, or when it is current and whole rows
// are selected, both without regard to the focus. A single current cell is highlighted only while
// the grid or its editor has the focus, unless dgAlwaysShowSelection is set.
bool TwwDBGrid::Highlighted(int row, int, TGridDrawState state) const {
    if ((options_ & dgMultiSelect) && RowIsSelected(row)) return true;
    if ((options_ & dgRowSelect) && row == Row()) return true;
    bool focused = view_->hasFocus() || (editor_ && editor_->hasFocus());
    return (state & gdSelected) && (focused || (options_ & dgAlwaysShowSelection));
}

// Shifts the painter so that client coordinates can be used on any of the three viewports: with an
// offset of (12, 20), client point (12, 20) lands on the viewport's corner. Font and colours start
// afresh each time, so one cell's settings do not leak into the next. The caller must release the
// canvas and restore the painter.
void TwwDBGrid::BindCanvas(QPainter& painter, int offsetX, int offsetY) {
    painter.save();
    painter.translate(-offsetX, -offsetY);
    TCanvas& cv = *Canvas();
    cv.SetPainter(&painter);
    cv.Font.Assign(Font());
    cv.Brush.Color = Color();
    cv.Pen.Color = clBlack;
    cv.Pen.Width = 1;
}

// The canvas outlives the paint event and the painter does not, so the pointer must not stay
// behind.
void TwwDBGrid::ReleaseCanvas() { Canvas()->SetPainter(nullptr); }

void TwwDBGrid::DrawCellLines(const TRect& cell, bool fixed) {
    TCanvas& cv = *Canvas();
    int L = GridLineWidth();
    TColor saved = cv.Brush.Color;
    cv.Brush.Color = fixed ? kFixedLineColor : kDataLineColor;
    // The lines lie inside the section, on its right and bottom edges, in the strip the callers
    // have cut off from the content rectangle.
    if (options_ & dgColLines) cv.FillRect({cell.Right - L, cell.Top, cell.Right, cell.Bottom});
    if (options_ & dgRowLines) cv.FillRect({cell.Left, cell.Bottom - L, cell.Right, cell.Bottom});
    cv.Brush.Color = saved;
}

void TwwDBGrid::DrawFixedFrame(const TRect& content) {
    TCanvas& cv = *Canvas();
    TColor saved = cv.Pen.Color;
    cv.Pen.Color = clWhite;
    cv.MoveTo(content.Left, content.Bottom - 1);
    cv.LineTo(content.Left, content.Top);
    cv.LineTo(content.Right - 1, content.Top);
    cv.Pen.Color = saved;
}

void TwwDBGrid::BeginPaintPass() { ++paintDepth_; }

void TwwDBGrid::EndPaintPass() {
    // Passes can nest, so the row scope is let go when the outermost one ends. Outside a pass it
    // is not kept, as the link has to be free for other work.
    if (--paintDepth_ == 0) paintScope_.reset();
}

void TwwDBGrid::PaintDataCell(QPainter& painter, const QRect& viewportRect, int row, int column) {
    if (column < 0 || column >= ColumnCount() || !link_->Active()) return;
    QWidget* vp = view_->viewport();
    std::unique_ptr<TGridDataLink::TRowScope> local;
    TGridDataLink::TRowScope* scope;
    try {
        if (paintDepth_ > 0) {
            if (!paintScope_ || paintScope_->Row() != row) {
                // The old scope is ended before the new one is built. Assigning directly would
                // create the second while the first was still alive on the same link.
                paintScope_.reset();
                paintScope_ = std::make_unique<TGridDataLink::TRowScope>(*link_, row);
            }
            scope = paintScope_.get();
        } else {
            // A cell painted outside the view's paint event has no pass to end a shared scope, so
            // it uses one that lasts for this call.
            local = std::make_unique<TGridDataLink::TRowScope>(*link_, row);
            scope = local.get();
        }
    } catch (...) {
        return;  // no scope, no cell: the row went while Qt was painting
    }
    if (!scope->Valid()) return;
    // Names the row being drawn for as long as handlers run, and goes back to -1 afterwards.
    drawingRow_ = row;
    BindCanvas(painter, vp->x(), vp->y());
    try {
        TRect cell = ToTRect(viewportRect.translated(vp->x(), vp->y()));
        TRect r = cell;
        // cell is the whole section and r the part without grid lines. Text and handlers get r,
        // while the lines at the end need cell.
        if (options_ & dgColLines) r.Right -= GridLineWidth();
        if (options_ & dgRowLines) r.Bottom -= GridLineWidth();
        TField* field = columns_[static_cast<size_t>(column)].field_;
        bool fixed = column < fixedCols_;
        TGridDrawState state = 0;
        if (fixed) {
            state = gdFixed;
        } else if (row == Row()) {
            if ((options_ & dgRowSelect) || column == selectedIndex_) state |= gdSelected;
            if (column == selectedIndex_ && view_->hasFocus()) state |= gdFocused;
        }
        // Fixed columns look like titles and stay out of the highlight, even in the current or a
        // selected row.
        bool highlight = !fixed && Highlighted(row, column, state);
        TCanvas& cv = *Canvas();
        cv.Brush.Color = fixed ? titleColor_ : Color();
        if (highlight) {
            cv.Brush.Color = clHighlight;
            cv.Font.SetColor(clHighlightText);
        }
        TBrush brush;
        brush.SetColor(cv.Brush.Color);
        // The handler changes the canvas font directly but gets a separate brush, whose colour is
        // copied back. It runs after the highlight colours are set, so it sees them and may
        // replace them.
        DoCalcCellColors(field, state, highlight, &cv.Font, &brush);
        cv.Brush.Color = brush.Color();
        DefaultDrawDataCell(r, field, state);
        // The drawing event comes after the standard drawing and can paint over it. Frame and
        // lines follow last, so they stay on top of what the handler drew.
        DrawDataCell(r, field, state);
        if (fixed) DrawFixedFrame(r);
        DrawCellLines(cell, fixed);
    } catch (...) {
        // Drawing raises nothing: a failing colour or drawing handler leaves the cell as far as it got.
    }
    drawingRow_ = -1;
    // Outside the try block on purpose: the canvas is released and the painter restored also when
    // a handler has failed, and Qt goes on with a painter in its old state.
    ReleaseCanvas();
    painter.restore();
}

void TwwDBGrid::PaintTitleCell(QPainter& painter, const QRect& headerRect, int column, int offsetX, int offsetY) {
    if (column < 0 || column >= ColumnCount()) return;
    BindCanvas(painter, offsetX, offsetY);
    try {
        TRect cell = ToTRect(headerRect.translated(offsetX, offsetY));
        TRect r = cell;
        if (options_ & dgColLines) r.Right -= GridLineWidth();
        if (options_ & dgRowLines) r.Bottom -= GridLineWidth();
        const TwwColumn& c = columns_[static_cast<size_t>(column)];
        TCanvas& cv = *Canvas();
        cv.Font.Assign(&titleFont_);
        TBrush brush;
        brush.SetColor(titleColor_);
        // The general colour event runs first. The title event then receives its result and has
        // the last word on font, colour and alignment.
        DoCalcCellColors(c.field_, gdFixed, false, &cv.Font, &brush);
        TAlignment alignment = titleAlignment_;
        if (OnCalcTitleAttributes) OnCalcTitleAttributes(this, c.FieldName(), &cv.Font, &brush, alignment);
        cv.Brush.Color = brush.Color();
        cv.FillRect(r);
        TRect text{r.Left + 2, r.Top, r.Right - 2, r.Bottom};
        TwwTitleImageAttributes image;
        if (OnCalcTitleImage) OnCalcTitleImage(this, c.field_, image);
        if (titleImageList_ && image.ImageIndex >= 0 && image.ImageIndex < titleImageList_->Count()) {
            int iw = titleImageList_->Width(), ih = titleImageList_->Height();
            int iy = r.Top + (r.Height() - ih) / 2;
            // The image stands at the left or else at the right edge, and the text gives up its
            // width and 2 pixels on that side. A 16-pixel image on the left moves the text 18
            // pixels in.
            int ix = image.Alignment == taLeftJustify ? text.Left : text.Right - iw;
            titleImageList_->Draw(cv, ix, iy, image.ImageIndex);
            if (image.Alignment == taLeftJustify) text.Left += iw + 2;
            else text.Right -= iw + 2;
        }
        unsigned flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS |
                         (alignment == taCenter ? DT_CENTER : alignment == taRightJustify ? DT_RIGHT : DT_LEFT);
        cv.DrawText(c.Title(), text, flags);
        DrawFixedFrame(r);
        DrawCellLines(cell, true);
    } catch (...) {
        // As for data cells: drawing raises nothing.
    }
    ReleaseCanvas();
    painter.restore();
}

void TwwDBGrid::PaintIndicatorCell(QPainter& painter, const QRect& headerRect, int row, int offsetX, int offsetY) {
    BindCanvas(painter, offsetX, offsetY);
    try {
        TRect cell = ToTRect(headerRect.translated(offsetX, offsetY));
        TRect r = cell;
        if (options_ & dgColLines) r.Right -= GridLineWidth();
        if (options_ & dgRowLines) r.Bottom -= GridLineWidth();
        TCanvas& cv = *Canvas();
        TBrush brush;
        brush.SetColor(titleColor_);
        // A null field tells the colour handler that no column is being drawn, so handlers must be
        // ready for it.
        DoCalcCellColors(nullptr, gdFixed, false, &cv.Font, &brush);
        cv.Brush.Color = brush.Color();
        cv.FillRect(r);
        if (link_->Active() && row == Row()) {
            int cx = r.Left + r.Width() / 2, cy = r.Top + r.Height() / 2;
            TColor pen = cv.Pen.Color;
            cv.Pen.Color = clBlack;
            TDataSetState s = DataSet()->State();
            if (s == dsInsert) {
                // "*": three strokes through the centre.
                cv.MoveTo(cx - 3, cy); cv.LineTo(cx + 3, cy);
                cv.MoveTo(cx, cy - 3); cv.LineTo(cx, cy + 3);
                cv.MoveTo(cx - 2, cy - 2); cv.LineTo(cx + 2, cy + 2);
                cv.MoveTo(cx - 2, cy + 2); cv.LineTo(cx + 2, cy - 2);
            } else if (s == dsEdit) {
                // An I-beam.
                cv.MoveTo(cx, cy - 4); cv.LineTo(cx, cy + 4);
                cv.MoveTo(cx - 2, cy - 4); cv.LineTo(cx + 2, cy - 4);
                cv.MoveTo(cx - 2, cy + 4); cv.LineTo(cx + 2, cy + 4);
            } else {
                // The arrow of the current record, pointing right.
                for (int i = 0; i < 4; ++i) {
                    // Four upright strokes, each one pixel further right and shorter at both ends:
                    // they span 6, 4, 2 and 0 pixels and form the triangle.
                    cv.MoveTo(cx - 2 + i, cy - 3 + i);
                    cv.LineTo(cx - 2 + i, cy + 3 - i);
                }
            }
            cv.Pen.Color = pen;
        }
        DrawFixedFrame(r);
        DrawCellLines(cell, true);
    } catch (...) {
        // As for data cells: drawing raises nothing.
    }
    ReleaseCanvas();
    painter.restore();
}

void TwwDBGrid::PaintOverlay(QPainter& painter, int offsetX, int offsetY) {
    BindCanvas(painter, offsetX, offsetY);
    try {
        // Runs for the data area and again for the indicator strip, in client coordinates both
        // times, so drawing that crosses the border between them lines up.
        Paint();
    } catch (...) {
        // Painting over the grid raises nothing either.
    }
    ReleaseCanvas();
    painter.restore();
}

// ---- registration -------------------------------------------------------------------------------

namespace {
[[maybe_unused]] const bool kGridTypes = [] {
    // Runs while the program's static objects are set up. The set names given here are the ones
    // the Options, KeyOptions and MultiSelectOptions properties name further down, so both places
    // must change together.
    RegisterSetType("TwwDBGridOptions",
                    RegisterEnumType("TwwDBGridOption",
                                     "dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines, "
                                     "dgRowLines, dgTabs, dgRowSelect, dgAlwaysShowSelection, dgConfirmDelete, "
                                     "dgCancelOnExit, dgWordWrap, dgMultiSelect"));
    RegisterSetType("TwwDBGridKeyOptions", RegisterEnumType("TwwDBGridKeyOption", "dgEnterToTab, dgAllowDelete, dgAllowInsert"));
    RegisterSetType("TMultiSelectOptions", RegisterEnumType("TMultiSelectOption", "msoAutoUnselect, msoShiftSelect"));
    return true;
}();
}  // namespace

QW_REGISTER_CLASS(TwwSelectedList, TPersistent) {}

QW_REGISTER_CLASS(TwwDBGrid, TCustomControl) {
    c.Property("DataSource", &TwwDBGrid::DataSource, &TwwDBGrid::SetDataSource);
    c.Property("Options", &TwwDBGrid::Options, &TwwDBGrid::SetOptions, "TwwDBGridOptions");
    c.Property("KeyOptions", &TwwDBGrid::KeyOptions, &TwwDBGrid::SetKeyOptions, "TwwDBGridKeyOptions");
    c.Property("MultiSelectOptions", &TwwDBGrid::MultiSelectOptions, &TwwDBGrid::SetMultiSelectOptions, "TMultiSelectOptions");
    c.Property("ReadOnly", &TwwDBGrid::ReadOnly, &TwwDBGrid::SetReadOnly);
    c.Property("FixedCols", &TwwDBGrid::FixedCols, &TwwDBGrid::SetFixedCols);
    c.Property("DefaultRowHeight", &TwwDBGrid::DefaultRowHeight, &TwwDBGrid::SetDefaultRowHeight);
    c.Property("TitleColor", &TwwDBGrid::TitleColor, &TwwDBGrid::SetTitleColor, "TColor");
    // The getter for the font is not const, while a property reads through a const grid, hence the
    // cast. ControlType is handled in the same way.
    c.Property("TitleFont", [](const TwwDBGrid& g) { return const_cast<TwwDBGrid&>(g).TitleFont(); },
               [](TwwDBGrid& g, TFont* f) { g.SetTitleFont(f); });
    c.Property("TitleAlignment", &TwwDBGrid::TitleAlignment, &TwwDBGrid::SetTitleAlignment);
    c.Property("TitleButtons", &TwwDBGrid::TitleButtons, &TwwDBGrid::SetTitleButtons);
    c.Property("TitleImageList", &TwwDBGrid::TitleImageList, &TwwDBGrid::SetTitleImageList);
    c.Property("ControlType", [](const TwwDBGrid& g) { return const_cast<TwwDBGrid&>(g).ControlType(); },
               [](TwwDBGrid& g, TStrings* s) { g.SetControlType(s); });
    c.Event("OnCalcCellColors", &TwwDBGrid::OnCalcCellColors);
    c.Event("OnCalcTitleAttributes", &TwwDBGrid::OnCalcTitleAttributes);
    c.Event("OnCalcTitleImage", &TwwDBGrid::OnCalcTitleImage);
    c.Event("OnTitleButtonClick", &TwwDBGrid::OnTitleButtonClick);
    c.Event("OnDrawDataCell", &TwwDBGrid::OnDrawDataCell);
    c.Event("OnColEnter", &TwwDBGrid::OnColEnter);
    c.Event("OnColExit", &TwwDBGrid::OnColExit);
}
