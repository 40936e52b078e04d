// Stands in for the third-party data grid that the screens' grids derive from (class name
// "TwwDBGrid"): a grid over a data source on Qt's model/view, whose model reads only the rows it paints,
// each through the data link's active-record scope, so drawing never moves the cursor. Columns come
// from the visible fields; the title row and the indicator column are Qt's headers; cells are drawn
// by the grid itself through the cell-colour event and the overridable drawing steps. Horizontal
// scrolling goes by whole columns (LeftCol), so fixed columns stay put. Leans on platform/db
// (GridDataLink) and the controls layer's paint path.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/classes/StringList.h"
#include "platform/db/GridDataLink.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Grids.h"
#include "platform/ui/ImgList.h"

class QKeyEvent;
class QLineEdit;
class QPainter;
class TwwDBGrid;


enum TwwDBGridOption : unsigned {
    dgEditing = 1u << 0, dgAlwaysShowEditor = 1u << 1, dgTitles = 1u << 2, dgIndicator = 1u << 3,
    dgColumnResize = 1u << 4, dgColLines = 1u << 5, dgRowLines = 1u << 6, dgTabs = 1u << 7, dgRowSelect = 1u << 8,
    dgAlwaysShowSelection = 1u << 9, dgConfirmDelete = 1u << 10, dgCancelOnExit = 1u << 11, dgWordWrap = 1u << 12,
    dgMultiSelect = 1u << 13,
};
using TwwDBGridOptions = unsigned;
constexpr TwwDBGridOptions DefaultGridOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                                                dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit;

enum TwwDBGridKeyOption : unsigned { dgEnterToTab = 1u << 0, dgAllowDelete = 1u << 1, dgAllowInsert = 1u << 2 };
using TwwDBGridKeyOptions = unsigned;

enum TMultiSelectOption : unsigned { msoAutoUnselect = 1u << 0, msoShiftSelect = 1u << 1 };
using TMultiSelectOptions = unsigned;

// A cell (TGridCoord, Grids.h) in the grid's own terms: X counts the indicator column (when shown) and
// then the columns in view; Y counts the title row (when shown) and then the rows in view. -1 outside.

struct TwwTitleImageAttributes {
    int ImageIndex = -1;
    TAlignment Alignment = taRightJustify;
};

using TCalcCellColorsEvent =
    TEvent<void(TObject* Sender, TField* Field, TGridDrawState State, bool Highlight, TFont* AFont, TBrush* ABrush)>;
using TCalcTitleAttributesEvent =
    TEvent<void(TObject* Sender, const std::string& FieldName, TFont* AFont, TBrush* ABrush, TAlignment& TitleAlignment)>;
using TCalcTitleImageEvent = TEvent<void(TObject* Sender, TField* Field, TwwTitleImageAttributes& Attributes)>;
using TTitleButtonClickEvent = TEvent<void(TObject* Sender, const std::string& AFieldName)>;
using TDrawDataCellEvent = TEvent<void(TObject* Sender, const TRect& Rect, TField* Field, TGridDrawState State)>;

// One column: a visible field of the data set, in field order.
class TwwColumn {
public:
    TField* Field() const { return field_; }
    std::string FieldName() const;
    std::string Title() const;       // the field's display label
    int Width() const { return width_; }
    bool ReadOnly() const;           // the field's own flag
    TAlignment Alignment() const;    // numbers to the right

private:
    friend class TwwDBGrid;
    TField* field_ = nullptr;
    int width_ = 64;
};

// The rows the user has selected (multi-select), as bookmarks in the order they were selected.
class TwwSelectedList : public TPersistent {
public:
    std::string ClassName() const override { return "TwwSelectedList"; }
    int Count() const { return static_cast<int>(items_.size()); }
    const TBookmark& Items(int index) const;   // raises EListError out of range
    int IndexOf(const TBookmark& bookmark) const;
    void Clear() { items_.clear(); }

private:
    friend class TwwDBGrid;
    void Add(const TBookmark& bookmark) { items_.push_back(bookmark); }
    void Delete(int index) { items_.erase(items_.begin() + index); }
    std::vector<TBookmark> items_;
};

// An entry of a control-type list: "Field;CheckBox;Checked;Unchecked" or "Field;CustomEdit;Component".
struct TwwControlType {
    std::string FieldName, Kind, Param1, Param2;
};
// Entries that do not name a field and a kind are ignored.
std::vector<TwwControlType> ParseControlTypes(const TStrings& list);

// What the grid's geometry is made of, in client coordinates (origin at the top-left of the title row
// and the indicator column), for the rules that draw over the grid or test a click.
struct TGridLayoutInfo {
    int LineWidth = 1;
    bool RowLines = true, ColLines = true;
    int ClientWidth = 0, ClientHeight = 0, FooterHeight = 0;
    std::vector<int> FixedRowHeights;  // the title row when shown
    int DefaultRowHeight = 18;         // every data row (and the blank rows below)
    int ShownRows = 0;                 // data rows from the top row down to the last one in view
    std::vector<int> FixedColWidths;   // indicator (when shown), then the fixed data columns
    std::vector<int> FixedColumns;     // column index of each fixed width, -1 for the indicator
    std::vector<int> ScrollColWidths;  // the columns from LeftCol to the last
    std::vector<int> ScrollColumns;    // their column indexes
    std::vector<int> AllColWidths;     // indicator and every column, whatever the scrolling
};

class TDBGridModel;
class TDBGridView;
class TDBGridHeader;
class TDBGridDelegate;
class TDBGridEditorFilter;

class TwwDBGrid : public TCustomControl {
public:
    explicit TwwDBGrid(TComponent* owner);
    ~TwwDBGrid() override;
    std::string ClassName() const override { return "TwwDBGrid"; }

    // Data
    TDataSource* DataSource() const { return link_->DataSource(); }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const { return link_->DataSet(); }
    TGridDataLink& DataLink() { return *link_; }
    const TGridDataLink& DataLink() const { return *link_; }

    // Options
    TwwDBGridOptions Options() const { return options_; }
    void SetOptions(TwwDBGridOptions options);
    TwwDBGridKeyOptions KeyOptions() const { return keyOptions_; }
    void SetKeyOptions(TwwDBGridKeyOptions options) { keyOptions_ = options; }
    TMultiSelectOptions MultiSelectOptions() const { return multiSelectOptions_; }
    void SetMultiSelectOptions(TMultiSelectOptions options) { multiSelectOptions_ = options; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly);
    // The control types of the fields (see ParseControlTypes); a field without an entry here takes the
    // data set's own list when the data set publishes one ("ControlType").
    TStrings* ControlType() { return &controlType_; }
    void SetControlType(const TStrings* list) { controlType_.Assign(list); }

    // Columns
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    const TwwColumn& Columns(int index) const;   // raises EListError out of range
    int ColumnOfField(const TField* field) const;  // -1 when the field has no column
    void SetColumnWidth(int column, int width);
    // Data columns that stay at the left and cannot be selected; drawn in the title colour.
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int count);
    // The first scrollable column in view (FixedCols when not scrolled).
    int LeftCol() const { return leftCol_; }
    void SetLeftCol(int column);

    // Geometry in client coordinates
    static constexpr int IndicatorWidth = 11;
    int GridLineWidth() const { return 1; }
    int DefaultRowHeight() const;
    void SetDefaultRowHeight(int height);
    // Row 0 is the title row when titles are shown; every other row has the default height.
    int RowHeights(int row) const;
    void SetTitleHeight(int height);
    // Grid columns: the indicator first when shown, then the columns (0 for none).
    int ColWidths(int col) const;
    int IndicatorOffset() const { return (options_ & dgIndicator) ? 1 : 0; }
    int TitleOffset() const { return (options_ & dgTitles) ? 1 : 0; }
    int ClientWidth() const override;
    int ClientHeight() const override;
    // The band that a footer would take at the bottom of the client area; the grid has none.
    int FooterHeight() const { return 0; }
    TGridLayoutInfo LayoutInfo() const;
    TGridCoord MouseCoord(int x, int y) const;
    // A data cell's rectangle (column, grid row) in client coordinates, without its grid lines;
    // empty when it is not in view.
    TRect CellRect(int column, int row) const;
    // The grid row (from 0) of a coordinate's Y; -1 for the title row or below the rows.
    int DataRowOfCoord(const TGridCoord& coord) const;
    int ColumnOfCoord(const TGridCoord& coord) const;  // -1 for the indicator

    // Rows
    int TopRow() const { return link_->TopRow(); }
    void SetTopRow(int row);
    int VisibleRowCount() const { return link_->BufferCount(); }
    // The grid row of the current record (-1 for none).
    int Row() const { return link_->CurrentRow(); }

    // Selection
    int SelectedIndex() const { return selectedIndex_; }
    void SetSelectedIndex(int column);
    TField* SelectedField() const;
    void SetSelectedField(TField* field);
    TwwSelectedList* Selected() { return &selected_; }
    bool IsSelectedRecord() const;   // the current record
    void SelectRecord();
    void UnselectRecord();
    void ToggleSelectedRecord();
    // Every record, walked through scopes (the cursor stays).
    void SelectAll();
    void UnselectAll();

    // Titles
    TColor TitleColor() const { return titleColor_; }
    void SetTitleColor(TColor color);
    TFont* TitleFont() { return &titleFont_; }
    void SetTitleFont(const TFont* font) { titleFont_.Assign(font); }
    TAlignment TitleAlignment() const { return titleAlignment_; }
    void SetTitleAlignment(TAlignment a);
    bool TitleButtons() const { return titleButtons_; }
    void SetTitleButtons(bool on) { titleButtons_ = on; }
    TImageList* TitleImageList() const { return titleImageList_; }
    void SetTitleImageList(TImageList* list);

    // Editing
    bool EditorMode() const;
    void SetEditorMode(bool on);
    void ShowEditor();
    void HideEditor();
    // Hides the embedded controls (custom editors) of the columns.
    void HideControls();
    QLineEdit* InplaceEditor() const { return editor_; }
    bool CanEditCell(int column) const;
    // The control type of a field (kind empty for a plain text cell).
    TwwControlType ControlTypeOf(const TField* field) const;
    // The grid's picture of the data changed (a column width, the colours): lay out and paint again.
    void LayoutChanged();

    TCalcCellColorsEvent OnCalcCellColors;
    TCalcTitleAttributesEvent OnCalcTitleAttributes;
    TCalcTitleImageEvent OnCalcTitleImage;
    TTitleButtonClickEvent OnTitleButtonClick;
    TDrawDataCellEvent OnDrawDataCell;
    TNotifyEvent OnColEnter, OnColExit;

    // Key handling the platform dispatches (public so tests and embedded editors reach it).
    void KeyDown(WORD& key, TShiftState shift) override;
    void KeyPress(TKeyChar& key) override;
    bool WantsKey(WORD key) const override;

protected:
    // Colours of one cell before it is drawn: the base fires OnCalcCellColors.
    virtual void DoCalcCellColors(TField* Field, TGridDrawState State, bool Highlight, TFont* AFont, TBrush* ABrush);
    // A check-box cell: the base draws a box of its own, ticked when checked.
    virtual void DrawCheckGlyph(const TRect& rect, bool checked);
    // After a data cell was drawn: the base fires OnDrawDataCell.
    virtual void DrawDataCell(const TRect& rect, TField* field, TGridDrawState state);
    // A press in the client area (client coordinates): selects and moves the cursor, then fires
    // OnMouseDown.
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    // Paint (the controls layer's hook) runs after the grid drew its cells, on a canvas in client
    // coordinates, once for the data area and once for the indicator column (each clipped to its part).
    void DoEnter() override;
    void DoExit() override;
    bool QtEvent(QObject* watched, QEvent* event) override;
    void FontChanged() override;
    void ColorChanged() override;
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

    // The text a data cell shows (display text of the field in the row being read).
    virtual std::string CellText(TField* field) const;
    // The grid row whose cell is being drawn (-1 outside the drawing of data cells).
    int DrawingRow() const { return drawingRow_; }
    // Selects a column by a client x (nothing outside the columns or on a fixed one).
    void SelectColumnAt(int x);

private:
    friend class TDBGridModel;
    friend class TDBGridView;
    friend class TDBGridHeader;
    friend class TDBGridDelegate;
    friend class TDBGridEditorFilter;
    class TLink;
    friend class TLink;

    // Reacting to the data link
    void LinkActive();
    void LinkData();
    void LinkScrolled();
    void LinkRecord(TField* field);
    void LinkEditing();
    void LinkUpdateData();
    void LinkLayout();
    void LinkFocus(TField* field);

    void RebuildColumns();
    void SyncModel();      // row and column counts of the model
    void ApplyGeometry();  // section sizes, hidden columns, headers, window size
    void SyncScrollBars();
    void ViewportResized();
    void UpdateView();
    int DefaultColumnWidth(const TField* field) const;
    int RowSection() const;
    int TitleSection() const;
    int IndicatorSection() const;
    int ColumnSection(int column) const;
    bool Highlighted(int row, int column, TGridDrawState state) const;
    bool RowIsSelected(int row) const;
    void ClampSelectedIndex();
    void MoveColumn(int delta, bool wrapRows);
    void EnsureColumnVisible(int column);
    void MoveToRow(int row);
    void AppendOrInsert(bool append);
    void DeleteCurrent();
    bool CommitEditor();
    void PlaceEditor();
    bool StartEditing(const std::string* initialText);
    void ToggleCheckCell(int column);
    TControl* CustomControlOf(int column);
    void ShowCustomControl(int column);
    void SelectRowRange(int fromRow, int toRow);
    // A key in the in-place editor: true when the grid took it.
    bool EditorKey(QKeyEvent* event);
    // A key in the shown custom control: the moving keys write its value and move on in the grid.
    bool CustomControlKey(QKeyEvent* event);

    // Painting (client coordinates)
    void BindCanvas(QPainter& painter, int offsetX, int offsetY);
    void ReleaseCanvas();
    void PaintDataCell(QPainter& painter, const QRect& viewportRect, int row, int column);
    void PaintTitleCell(QPainter& painter, const QRect& headerRect, int column, int offsetX, int offsetY);
    void PaintIndicatorCell(QPainter& painter, const QRect& headerRect, int row, int offsetX, int offsetY);
    void PaintOverlay(QPainter& painter, int offsetX, int offsetY);
    void BeginPaintPass();
    void EndPaintPass();
    void DrawFixedFrame(const TRect& cell);
    void DrawCellLines(const TRect& cell, bool fixed);
    void DefaultDrawDataCell(const TRect& rect, TField* field, TGridDrawState state);

    std::unique_ptr<TGridDataLink> link_;   // a TLink
    TDBGridView* view_ = nullptr;
    TDBGridModel* model_ = nullptr;
    TDBGridHeader* titles_ = nullptr;
    TDBGridHeader* indicator_ = nullptr;
    QLineEdit* editor_ = nullptr;
    TDBGridEditorFilter* editorFilter_ = nullptr;
    TDBGridEditorFilter* controlFilter_ = nullptr;
    std::vector<TwwColumn> columns_;
    TwwSelectedList selected_;
    std::unordered_set<int64_t> selectedIds_;   // the rows of selected_, for lookups while drawing
    TStringList controlType_;
    TwwDBGridOptions options_ = DefaultGridOptions;
    TwwDBGridKeyOptions keyOptions_ = 0;
    TMultiSelectOptions multiSelectOptions_ = 0;
    bool readOnly_ = false;
    int fixedCols_ = 0;
    int leftCol_ = 0;
    int selectedIndex_ = 0;
    int defaultRowHeight_ = 0;   // 0: from the font
    int titleHeight_ = 0;        // 0: the default row height
    TColor titleColor_ = clBtnFace;
    TFont titleFont_;
    TAlignment titleAlignment_ = taLeftJustify;
    bool titleButtons_ = false;
    TImageList* titleImageList_ = nullptr;
    // Widths set by code or by the user, each with the field's display width when it was set: a new
    // display width (a grid view loaded) takes over again.
    struct TWidthOverride {
        const TField* field;
        int width;
        int displayWidth;
    };
    std::vector<TWidthOverride> widthOverrides_;
    int ColumnWidthOf(const TField* field) const;
    std::unique_ptr<TGridDataLink::TRowScope> paintScope_;
    int paintDepth_ = 0;
    int drawingRow_ = -1;
    bool syncing_ = false;
    int editorColumn_ = -1, editorRow_ = -1;
    int pressedTitle_ = -1;
    bool titleResized_ = false;   // a column was sized between the press on a title and the release
    bool pressedInside_ = false;
    int shiftAnchorRow_ = -1;
    TControl* shownControl_ = nullptr;
};

// The published sets of the grid for form definitions.
extern const char* const SDeleteRecordQuestion;  // "Delete record?"
