// The grid search: TqwSearchDialog, a non-visual component that finds a text in one column of a data
// grid's data set, its window TfrmSearchDlg "Find text" (text, field, case, whole cell, direction,
// origin), and its localisation (TQwUserIntl with messages and captions). The search itself is the plain
// SearchDataSetText, tested without a window. Leans on the data grid, the small controls and the
// screens' IGridSearchDialog, whose factory RegisterSearchDialog installs.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/Graphics.h"
#include "platform/classes/StringList.h"
#include "platform/db/DB.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Forms.h"
#include "screens/BaseCF.h"

class TButton;
class TComboBox;
class TGroupBox;
class TLabel;
class TQWCheckBox;
class TQwRadioButton;
class TfrmSearchDlg;

QW_DECLARE_EXCEPTION(ESearchError, Exception)

enum TSearchDirection { sdForward, sdBackward };
QW_ENUM_TYPE(TSearchDirection, sdForward, sdBackward)
enum TSearchSortFields { sfSortByFieldName, sfSortByFieldNo };
QW_ENUM_TYPE(TSearchSortFields, sfSortByFieldName, sfSortByFieldNo)
enum TSearchOrigin { soFromCursor, soFromBeginning };
QW_ENUM_TYPE(TSearchOrigin, soFromCursor, soFromBeginning)

// ---- the search -----------------------------------------------------------------------------------------

struct TSearchOptions {
    bool FromBeginning = false, Backward = false, WholeWords = false, CaseSensitive = false;
};
// The text a cell of the field shows in the current record (the field's display text by default).
using TSearchCellText = std::function<std::string(TField* Field)>;

// Finds Text in the column of FieldName among DataSet's visible fields: one step in the direction (or the
// first record, the last going backward, from the beginning), then record by record up to the end in
// that direction. A cell (trimmed at the right) matches when it contains Text, or equals it with
// WholeWords; letters compare upper-cased unless CaseSensitive. Found: the data set stays on that record.
// Not found, or any error (a field that is not shown): it goes back to where it stood. The data set is
// brought to browse state first; its controls are off meanwhile and on again in every case.
bool SearchDataSetText(TDataSet& DataSet, const std::string& FieldName, const std::string& Text,
                       const TSearchOptions& Options, const TSearchCellText& CellText = {});

// ---- localisation --------------------------------------------------------------------------------------

class TQwUserMessages : public TPersistent {
public:
    std::string ClassName() const override { return "TQwUserMessages"; }
    void Assign(const TPersistent* source) override;
    std::string InactiveDataSet = "DataSource does not reference an active DataSet";   // not stored
    std::string SearchedTextBlank = "The search string cannot be blank.";
    std::string SearchedTextNotFound = "Search string \"%s\" not found";
};

class TQwUserDialogInfo : public TPersistent {
public:
    std::string ClassName() const override { return "TQwUserDialogInfo"; }
    void Assign(const TPersistent* source) override;
    std::string BtnClose = "Cl&ose", BtnNext = "&Next", ChkCaseSentitive = "&Case sentitive",
                ChkWholeWords = "&Whole words only", GrpDirection = "Direction", GrpFields = "&Search Field",
                GrpOptions = "Options", GrpOrigin = "Origin", LblSearchText = "&Text to find",
                RbBackward = "&Backward", RbForward = "Forwar&d", RbFromBeginning = "From b&eginning",
                RbFromCursor = "&From cursor";
};

class TQwUserIntl : public TComponent {
public:
    explicit TQwUserIntl(TComponent* owner);
    std::string ClassName() const override { return "TQwUserIntl"; }
    void Assign(const TPersistent* source) override;
    TFont* DialogFont() { return &dialogFont_; }
    const TFont* DialogFont() const { return &dialogFont_; }
    void SetDialogFont(const TFont* font) { dialogFont_.Assign(font); }
    TQwUserMessages* UserMessages() { return &messages_; }
    const TQwUserMessages* UserMessages() const { return &messages_; }
    void SetUserMessages(const TQwUserMessages* messages) { messages_.Assign(messages); }
    TQwUserDialogInfo* UserDialogInfo() { return &info_; }
    const TQwUserDialogInfo* UserDialogInfo() const { return &info_; }
    void SetUserDialogInfo(const TQwUserDialogInfo* info) { info_.Assign(info); }

private:
    TFont dialogFont_;
    TQwUserMessages messages_;
    TQwUserDialogInfo info_;
};

// ---- the component ----------------------------------------------------------------------------------------

using TQwAfterExecuteEvent = TEvent<void(TfrmSearchDlg* Dialog, bool& Found)>;
using TQwOnInitSearchDlgEvent = TEvent<void(TfrmSearchDlg* Dialog)>;
using TQwSelectFieldEvent = TEvent<void(TfrmSearchDlg* Dialog, const std::string& FieldName, const std::string& DisplayLabel)>;

class TqwSearchDialog : public TComponent, public IGridSearchDialog {
public:
    explicit TqwSearchDialog(TComponent* owner);
    ~TqwSearchDialog() override;
    std::string ClassName() const override { return "TqwSearchDialog"; }

    std::string Caption = "Search text";
    bool CaseSensitive = false;
    TSearchDirection Direction = sdForward;
    bool ShowMessages = true;
    TSearchSortFields SortFields = sfSortByFieldName;
    TSearchOrigin Origin = soFromCursor;
    bool WholeWordsOnly = false;
    TwwDBGrid* SearchGrid() const { return grid_.Get(); }
    void SetSearchGrid(TwwDBGrid* Grid);
    TQwUserIntl* UserIntl() const { return userIntl_.Get(); }
    void SetUserIntl(TQwUserIntl* Intl) { userIntl_.Reset(Intl); }
    TQwAfterExecuteEvent AfterSearch;
    TQwOnInitSearchDlgEvent BeforeSearch;
    TQwOnInitSearchDlgEvent OnInitDialog;
    TQwSelectFieldEvent OnSelectField;

    // The window while it is shown, else nullptr.
    TfrmSearchDlg* SearchForm = nullptr;
    // The text of the last search, offered again next time.
    std::string LastSearchText;

    // ---- virtual operations of the dialog base, in slot order ----
    // Shows the window modally; true when it closed with OK. The options chosen in the window are not
    // written back.
    virtual bool Execute();
    virtual TDataSet* GetDataSet() const;
    virtual void DoInitDialog();
    // Raises ESearchError with the inactive-data-set text unless the grid's data set is open.
    virtual void CheckDataSet() const;

    // The messages in use: UserIntl's when set, else the component's own.
    const TQwUserMessages& GetMessages() const;
    TQwUserMessages* OwnMessages() { return &messages_; }

    // ---- IGridSearchDialog ----
    void Execute(TwwDBGrid* Grid) override;

private:
    TComponentRef<TwwDBGrid> grid_;
    TComponentRef<TQwUserIntl> userIntl_;
    TQwUserMessages messages_;
};

// ---- the window ------------------------------------------------------------------------------------------

class TfrmSearchDlg : public TForm {
public:
    explicit TfrmSearchDlg(TComponent* owner);
    ~TfrmSearchDlg() override;
    std::string ClassName() const override { return "TfrmSearchDlg"; }

    // ---- parts of the definition ----
    TLabel* lblText = nullptr;
    TComboBox* cbbText = nullptr;
    TGroupBox* grpOptions = nullptr;
    TQWCheckBox* chkCase = nullptr;
    TQWCheckBox* chkWholeWords = nullptr;
    TGroupBox* grpFields = nullptr;
    TComboBox* cbbFields = nullptr;
    TGroupBox* grpDirection = nullptr;
    TQwRadioButton* rbForward = nullptr;
    TQwRadioButton* rbBackward = nullptr;
    TGroupBox* grpOrigin = nullptr;
    TQwRadioButton* rbCursor = nullptr;
    TQwRadioButton* rbBeginning = nullptr;
    TButton* btnNext = nullptr;
    TButton* btnClose = nullptr;

    // The field name of each cbbFields item, in the same order.
    TStringList FieldNames;
    TwwDBGrid* Grid = nullptr;
    TqwSearchDialog* Component = nullptr;

    // The field name of the chosen item ("" beyond the list).
    std::string ChosenFieldName() const;
    std::string SearchText() const;

    // ---- handlers bound by the definition ----
    void FormActivate(TObject* Sender);
    void btnNextClick(TObject* Sender);
    void cbbFieldsChange(TObject* Sender);

private:
    bool SearchGrid(bool FromBeginning);
};

// The search component of a record-editing screen, set up as its form definition has it ("快速定位",
// no messages of its own, fields by label, from the cursor, forward, case and whole words off, the
// Chinese captions), its events bound to the screen's handlers.
TqwSearchDialog* CreateScreenSearchDialog(TfrmBase& Screen);
// Installs it as the record-editing screens' search dialog; keeps this unit linked.
void RegisterSearchDialog();
