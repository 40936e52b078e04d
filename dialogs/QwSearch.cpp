// The grid search: the record-by-record search, the component with its localisation, the window and
// the record-editing screens' instance.
#include "dialogs/QwSearch.h"

#include <QMainWindow>

#include <algorithm>
#include <atomic>

#include "controls/QWCheckBox.h"
#include "controls/QwRadioButton.h"
#include "core/LibStrs.h"
#include "platform/classes/TypInfo.h"
#include "platform/db/DBDataSet.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/StdCtrls.h"
#include "screens/BaseCF.h"

namespace {

// Fields listed in the window's field choice.
constexpr int kMaxListedFields = 4096;

// Fields come back in the data set's own order, with null entries and hidden fields left out. Both
// the search and the window's field list draw on this, so a field offered in the window is one the
// search accepts.
std::vector<TField*> VisibleFields(const TDataSet& DataSet) {
    std::vector<TField*> fields;
    for (int i = 0; i < DataSet.FieldCount(); ++i)
        if (TField* f = DataSet.Fields().Fields(i); f && f->Visible()) fields.push_back(f);
    return fields;
}

}  // namespace

// ---- the search -----------------------------------------------------------------------------------------

bool SearchDataSetText(TDataSet& DataSet, const std::string& FieldName, const std::string& Text,
                       const TSearchOptions& Options, const TSearchCellText& CellText) {
    // This stands before the try, so an error while leaving edit state reaches the caller instead
    // of counting as "not found", and the controls are not yet off at that point.
    DataSet.CheckBrowseMode();
    DataSet.DisableControls();
    // The bookmark has to be taken before the first move, since it is the only record of where a
    // failed search must return to.
    const TBookmark start = DataSet.GetBookmark();
    bool found = false;
    try {
        const std::vector<TField*> fields = VisibleFields(DataSet);
        auto at = std::find_if(fields.begin(), fields.end(), [&](TField* f) { return SameText(f->FieldName(), FieldName); });
        // The catch below turns this into a plain false, so the caller does not see the exception.
        if (at == fields.end()) throw ESearchError("Field '" + FieldName + "' is not shown");
        TField* field = *at;
        // The wanted text is upper-cased once here and each cell inside the loop; both sides must
        // go through the same conversion or nothing would match.
        const std::string wanted = Options.CaseSensitive ? Text : UpperCase(Text);
        auto step = [&] {
            if (Options.Backward)
                DataSet.Prior();
            else
                DataSet.Next();
        };
        // From the beginning the first record reached is tested too. From the cursor the current
        // record is skipped, otherwise repeated searches would stop on the same hit. With three
        // records and the cursor on the second, a forward search from the cursor tests only the
        // third, and one from the beginning tests all three.
        if (Options.FromBeginning) {
            if (Options.Backward)
                DataSet.Last();
            else
                DataSet.First();
        } else {
            step();
        }
        // Each step moves one record on or sets the end flag, so the walk ends after the last record.
        while (!(Options.Backward ? DataSet.Bof() : DataSet.Eof())) {
            // Trailing blanks are cut so that a padded value such as "A01  " still equals "A01" in
            // a whole-cell comparison.
            std::string cell = TrimRight(CellText ? CellText(field) : field->DisplayText());
            if (!Options.CaseSensitive) cell = UpperCase(cell);
            // WholeWords compares the entire cell: "red" does not match "dark red". An empty text
            // then matches a blank cell. Without WholeWords an empty text must be refused
            // explicitly, because find would report it at position 0 of every cell.
            if (Options.WholeWords ? cell == wanted : (!wanted.empty() && cell.find(wanted) != std::string::npos)) {
                found = true;
                break;
            }
            step();
        }
    } catch (const std::exception&) {
        // An error is a search that found nothing: the data set goes back to where it stood.
        found = false;
    }
    // After a miss the cursor goes back only if the bookmark is still valid; otherwise it stays
    // where the walk ended. The jump itself may raise, and the controls must be switched on again
    // before that error travels on.
    try {
        if (!found && DataSet.BookmarkValid(start)) DataSet.GotoBookmark(start);
    } catch (...) {
        DataSet.EnableControls();
        throw;
    }
    DataSet.EnableControls();
    return found;
}

// ---- localisation --------------------------------------------------------------------------------------

void TQwUserMessages::Assign(const TPersistent* source) {
    // The cast yields null for a null source as well as for another class, and both cases are left
    // to the base class. All three texts are copied, including InactiveDataSet, which is not a
    // registered property.
    auto* s = dynamic_cast<const TQwUserMessages*>(source);
    if (!s) return TPersistent::Assign(source);
    InactiveDataSet = s->InactiveDataSet;
    SearchedTextBlank = s->SearchedTextBlank;
    SearchedTextNotFound = s->SearchedTextNotFound;
}

// Captions are copied one by one, so a new caption needs a line here as well as in the class
// registration below, or it would be lost when one localisation is assigned to another.
void TQwUserDialogInfo::Assign(const TPersistent* source) {
    auto* s = dynamic_cast<const TQwUserDialogInfo*>(source);
    if (!s) return TPersistent::Assign(source);
    BtnClose = s->BtnClose;
    BtnNext = s->BtnNext;
    ChkCaseSentitive = s->ChkCaseSentitive;
    ChkWholeWords = s->ChkWholeWords;
    GrpDirection = s->GrpDirection;
    GrpFields = s->GrpFields;
    GrpOptions = s->GrpOptions;
    GrpOrigin = s->GrpOrigin;
    LblSearchText = s->LblSearchText;
    RbBackward = s->RbBackward;
    RbForward = s->RbForward;
    RbFromBeginning = s->RbFromBeginning;
    RbFromCursor = s->RbFromCursor;
}

// These are starting values only; a form definition or CreateScreenSearchDialog can replace them.
TQwUserIntl::TQwUserIntl(TComponent* owner) : TComponent(owner) {
    dialogFont_.SetName("MS Sans Serif");
    dialogFont_.SetSize(9);
}

// The setters copy into the font, messages and captions this object already holds, so pointers
// handed out earlier by DialogFont() and its siblings stay valid.
void TQwUserIntl::Assign(const TPersistent* source) {
    auto* s = dynamic_cast<const TQwUserIntl*>(source);
    if (!s) return TComponent::Assign(source);
    SetDialogFont(s->DialogFont());
    SetUserMessages(s->UserMessages());
    SetUserDialogInfo(s->UserDialogInfo());
}

// ---- the component ----------------------------------------------------------------------------------------

TqwSearchDialog::TqwSearchDialog(TComponent* owner) : TComponent(owner) {}

TqwSearchDialog::~TqwSearchDialog() = default;

void TqwSearchDialog::SetSearchGrid(TwwDBGrid* Grid) { grid_.Reset(Grid); }

// Once a UserIntl is set, the component's own messages are bypassed completely, so changes made
// through OwnMessages() have no effect on what is shown.
const TQwUserMessages& TqwSearchDialog::GetMessages() const {
    return UserIntl() ? *UserIntl()->UserMessages() : messages_;
}

// The path from grid to data source to data set is followed anew on each call, and a gap anywhere
// gives nullptr. A grid that is switched to another data set is therefore searched there on the
// next click.
TDataSet* TqwSearchDialog::GetDataSet() const {
    TwwDBGrid* grid = SearchGrid();
    TDataSource* source = grid ? grid->DataSource() : nullptr;
    return source ? source->DataSet() : nullptr;
}

// Called before the window is built and again before each search, because the data set can be
// closed while the window is open.
void TqwSearchDialog::CheckDataSet() const {
    TDataSet* ds = GetDataSet();
    if (!ds || !ds->Active()) throw ESearchError(GetMessages().InactiveDataSet);
}

// The handler receives SearchForm, so that must already be set; Execute does this just before the
// call.
void TqwSearchDialog::DoInitDialog() {
    if (OnInitDialog) OnInitDialog(SearchForm);
}

// The entry used through IGridSearchDialog: it remembers the grid, runs the window and drops the
// result.
void TqwSearchDialog::Execute(TwwDBGrid* Grid) {
    SetSearchGrid(Grid);
    Execute();
}

bool TqwSearchDialog::Execute() {
    CheckDataSet();
    // The form has no owner, so this pointer alone deletes it.
    std::unique_ptr<TfrmSearchDlg> form(new TfrmSearchDlg(nullptr));
    // The constructor leaves the control pointers null, so this call must come before the first
    // use of cbbText and the other controls.
    form->AfterConstruction();
    // The click and field-change handlers return at once while Component is null, so it is set
    // before the window can be used.
    form->Component = this;
    form->Grid = SearchGrid();
    form->cbbText->SetText(LastSearchText);
    form->SetCaption(Caption);
    form->chkCase->SetChecked(CaseSensitive);
    form->chkWholeWords->SetChecked(WholeWordsOnly);
    (Direction == sdBackward ? form->rbBackward : form->rbForward)->SetChecked(true);
    (Origin == soFromBeginning ? form->rbBeginning : form->rbCursor)->SetChecked(true);
    // "label<TAB>name", sorted by label unless the field order is asked for.
    std::vector<std::string> lines;
    for (TField* f : VisibleFields(*GetDataSet())) {
        // The limit applies before sorting, so it is the fields latest in data set order that are
        // left out.
        if (static_cast<int>(lines.size()) >= kMaxListedFields) break;
        // With the label in front, plain string order sorts by label, and fields with equal labels
        // fall into order by name.
        lines.push_back(f->DisplayLabel() + "\t" + f->FieldName());
    }
    // The comparison is by bytes, so upper-case letters come before lower-case ones: "Zip"
    // precedes "area".
    if (SortFields != sfSortByFieldNo) std::stable_sort(lines.begin(), lines.end());
    form->cbbFields->Items()->Clear();
    form->FieldNames.Clear();
    for (const std::string& line : lines) {
        // "Customer<TAB>CUSTNO" puts "Customer" into the visible list and "CUSTNO" into
        // FieldNames. Both lists must grow together, as ChosenFieldName uses the position in one
        // to read the other.
        const size_t tab = line.find('\t');
        form->cbbFields->Items()->Add(line.substr(0, tab));
        form->FieldNames.Add(line.substr(tab + 1));
    }
    // A field is preselected so that a search works without touching the list. With no visible
    // fields the chosen name is empty and a search finds nothing.
    if (form->cbbFields->Items()->Count() > 0) form->cbbFields->SetItemIndex(0);
    // Without a UserIntl the font and captions of the form definition remain.
    if (TQwUserIntl* intl = UserIntl()) {
        form->SetFont(intl->DialogFont());
        const TQwUserDialogInfo& i = *intl->UserDialogInfo();
        form->btnClose->SetCaption(i.BtnClose);
        form->btnNext->SetCaption(i.BtnNext);
        form->chkCase->SetCaption(i.ChkCaseSentitive);
        form->chkWholeWords->SetCaption(i.ChkWholeWords);
        form->grpDirection->SetCaption(i.GrpDirection);
        form->grpFields->SetCaption(i.GrpFields);
        form->grpOptions->SetCaption(i.GrpOptions);
        form->grpOrigin->SetCaption(i.GrpOrigin);
        form->lblText->SetCaption(i.LblSearchText);
        form->rbBackward->SetCaption(i.RbBackward);
        form->rbForward->SetCaption(i.RbForward);
        form->rbBeginning->SetCaption(i.RbFromBeginning);
        form->rbCursor->SetCaption(i.RbFromCursor);
    }
    // Clears SearchForm on every way out, including an exception from a handler or from ShowModal.
    // It is declared after the form and so destroyed before it, which keeps SearchForm from
    // pointing at a deleted window.
    struct Shown {
        TqwSearchDialog& c;
        Shown(TqwSearchDialog& d, TfrmSearchDlg* f) : c(d) { c.SearchForm = f; }
        ~Shown() { c.SearchForm = nullptr; }
        Shown(const Shown&) = delete;
        Shown& operator=(const Shown&) = delete;
    } shown(*this, form.get());
    // Runs after all controls are filled, so a handler sees the final settings and can override
    // them.
    DoInitDialog();
    const TModalResult result = form->ShowModal();
    // The text is kept however the window was closed, not just after OK.
    LastSearchText = form->SearchText();
    return result == mrOk;
}

// ---- the window ------------------------------------------------------------------------------------------

TfrmSearchDlg::TfrmSearchDlg(TComponent* owner) : TForm(owner) {
    // Both calls come before AfterConstruction, after which the check boxes and radio buttons are
    // in use.
    RegisterQWCheckBoxClasses();
    RegisterQwRadioButtonClasses();
    // The window stays above the screen it searches.
    if (Window()) Window()->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

// Called here because the members of this class still exist; by the time the TForm destructor runs
// they would be gone.
TfrmSearchDlg::~TfrmSearchDlg() { BeforeDestruction(); }

// An empty result matches no visible field name, so SearchDataSetText then returns false.
std::string TfrmSearchDlg::ChosenFieldName() const {
    const int i = cbbFields ? cbbFields->ItemIndex() : -1;
    return i >= 0 && i < FieldNames.Count() ? FieldNames.Strings(i) : std::string();
}

std::string TfrmSearchDlg::SearchText() const { return cbbText ? cbbText->Text() : std::string(); }

void TfrmSearchDlg::FormActivate(TObject*) {
    // SetFocus fails on a control that is hidden or disabled, hence the question first.
    if (cbbText && cbbText->CanFocus()) cbbText->SetFocus();
}

void TfrmSearchDlg::cbbFieldsChange(TObject*) {
    if (!Component || !Component->OnSelectField || !cbbFields) return;
    const int i = cbbFields->ItemIndex();
    Component->OnSelectField(this, ChosenFieldName(),
                             i >= 0 && i < cbbFields->Items()->Count() ? cbbFields->Items()->Strings(i) : std::string());
}

// The options are read from the controls at each call, so a change in the open window counts from
// the next click. The origin is a parameter because btnNextClick may run both kinds of search in
// one click.
bool TfrmSearchDlg::SearchGrid(bool FromBeginning) {
    TDataSet* ds = Component ? Component->GetDataSet() : nullptr;
    if (!ds) return false;
    TSearchOptions o;
    o.FromBeginning = FromBeginning;
    o.Backward = rbBackward->Checked();
    o.WholeWords = chkWholeWords->Checked();
    o.CaseSensitive = chkCase->Checked();
    return SearchDataSetText(*ds, ChosenFieldName(), SearchText(), o);
}

void TfrmSearchDlg::btnNextClick(TObject*) {
    if (!Component) return;
    if (Component->BeforeSearch) Component->BeforeSearch(this);   // may end the search with the silent abort
    // Fetched after BeforeSearch, so a handler that exchanges the UserIntl still affects this
    // click.
    const TQwUserMessages& messages = Component->GetMessages();
    // With ShowMessages off, an empty text goes on to the search, where it can match only a blank
    // cell in whole-cell mode.
    if (Component->ShowMessages && SearchText().empty()) {
        MessageDlg(messages.SearchedTextBlank, mtError, MsgButtons({mbOK}));
        if (cbbText->CanFocus()) cbbText->SetFocus();
        return;
    }
    // BeforeSearch may have closed or detached the data set. Checking again here raises the
    // inactive-data-set text, where SearchGrid would only return false for a missing one.
    Component->CheckDataSet();
    // The origin applies to one click: the choice then moves to the cursor, so the next click
    // continues after the hit instead of finding it again. A hit returns here without AfterSearch;
    // a miss goes on to the search from the cursor, whose result is the one reported.
    if (rbBeginning->Checked()) {
        const bool found = SearchGrid(true);
        rbCursor->SetChecked(true);
        if (found) return;
    }
    // Not const, because AfterSearch takes it by reference: a handler that sets it to true
    // suppresses the message below.
    bool found = SearchGrid(false);
    if (Component->AfterSearch) Component->AfterSearch(this, found);
    if (!found && Component->ShowMessages)
        MessageDlg(Format(messages.SearchedTextNotFound, {SearchText()}), mtInformation, MsgButtons({mbOK}));
}

// ---- the record-editing screens' instance --------------------------------------------------------------------

TqwSearchDialog* CreateScreenSearchDialog(TfrmBase& Screen) {
    // The screen owns both this object and the dialog created below and frees them with itself, so
    // callers must not delete the result.
    auto* intl = new TQwUserIntl(&Screen);
    intl->SetName("QwUserIntl1");
    intl->DialogFont()->SetName("宋体");
    intl->DialogFont()->SetHeight(-13);
    // btnNextClick shows these two texts only while ShowMessages is on. InactiveDataSet is left at
    // its default, and CheckDataSet uses that whatever ShowMessages says.
    intl->UserMessages()->SearchedTextBlank = "查找的值不可为空。";
    // The %s must stay, as btnNextClick formats the searched text into it.
    intl->UserMessages()->SearchedTextNotFound = "\"%s\"没有找到";
    TQwUserDialogInfo& i = *intl->UserDialogInfo();
    // The letter after each & is the access key. All captions share one window, so the letters
    // must stay different from one another.
    i.BtnClose = "关闭(&O)";
    i.BtnNext = "下一个(&N)";
    i.ChkCaseSentitive = "区分大小写(&C)";
    i.ChkWholeWords = "全字匹配(&W)";
    i.GrpDirection = "方向";
    i.GrpFields = "字段(&S)";
    i.GrpOptions = "选项";
    i.GrpOrigin = "区域";
    i.LblSearchText = "查找的值(&T)";
    i.RbBackward = "向上(&B)";
    i.RbForward = "向下(&D)";
    i.RbFromCursor = "从当前位置查找(&F)";
    i.RbFromBeginning = "从头开始查找(&E)";
    auto* d = new TqwSearchDialog(&Screen);
    d->SetName("qwSearchDialog1");
    d->Caption = "快速定位";
    d->ShowMessages = false;   // the screen's handlers report instead
    d->SortFields = sfSortByFieldName;
    d->Origin = soFromCursor;
    d->CaseSensitive = false;
    d->WholeWordsOnly = false;
    d->Direction = sdForward;
    d->SetUserIntl(intl);
    // The handlers below capture plain pointers. That holds because the dialog belongs to the
    // screen and does not outlive it.
    TfrmBase* screen = &Screen;
    d->BeforeSearch = TQwOnInitSearchDlgEvent(&Screen, "qwSearchDialog1BeforeSearch", [screen, d](TfrmSearchDlg* dialog) {
        // The screen answers through a flag that starts as true, so a handler that leaves it alone
        // lets the search run. A false becomes Abort, which leaves btnNextClick before the cursor
        // has moved.
        bool canSearch = true;
        screen->qwSearchDialog1BeforeSearch(d, dialog ? dialog->SearchText() : std::string(), canSearch);
        if (!canSearch) Abort();
    });
    d->AfterSearch = TQwAfterExecuteEvent(&Screen, "qwSearchDialog1AfterSearch", [screen, d](TfrmSearchDlg* dialog, bool& found) {
        screen->qwSearchDialog1AfterSearch(d, dialog ? dialog->SearchText() : std::string(), found);
    });
    d->OnSelectField = TQwSelectFieldEvent(&Screen, "qwSearchDialog1SelectField",
                                           [screen, d](TfrmSearchDlg*, const std::string& field, const std::string&) {
                                               // Only the field name is passed on; the window and
                                               // the display label are dropped.
                                               screen->qwSearchDialog1SelectField(d, field);
                                           });
    d->OnInitDialog = TQwOnInitSearchDlgEvent(&Screen, "qwSearchDialog1InitDialog", [screen, d](TfrmSearchDlg* dialog) {
        screen->qwSearchDialog1InitDialog(d, dialog);
    });
    return d;
}

namespace {
// The factory must return the interface, and a function pointer returning TqwSearchDialog* does
// not convert to one returning its base, so this wrapper does the pointer conversion.
IGridSearchDialog* MakeScreenSearchDialog(TfrmBase& Screen) { return CreateScreenSearchDialog(Screen); }
}  // namespace

// Nothing is created here; the factory is only stored, so this has to run before a screen asks for
// its search dialog.
void RegisterSearchDialog() { TfrmBase::SetSearchDialogFactory(&MakeScreenSearchDialog); }

QW_REGISTER_CLASS(TQwUserMessages, TPersistent) {
    c.Property("SearchedTextBlank", &TQwUserMessages::SearchedTextBlank);
    c.Property("SearchedTextNotFound", &TQwUserMessages::SearchedTextNotFound);
}

// A form definition refers to captions by these strings, so they must keep matching it, spelling
// included.
QW_REGISTER_CLASS(TQwUserDialogInfo, TPersistent) {
    c.Property("BtnClose", &TQwUserDialogInfo::BtnClose);
    c.Property("BtnNext", &TQwUserDialogInfo::BtnNext);
    c.Property("ChkCaseSentitive", &TQwUserDialogInfo::ChkCaseSentitive);
    c.Property("ChkWholeWords", &TQwUserDialogInfo::ChkWholeWords);
    c.Property("GrpDirection", &TQwUserDialogInfo::GrpDirection);
    c.Property("GrpFields", &TQwUserDialogInfo::GrpFields);
    c.Property("GrpOptions", &TQwUserDialogInfo::GrpOptions);
    c.Property("GrpOrigin", &TQwUserDialogInfo::GrpOrigin);
    c.Property("LblSearchText", &TQwUserDialogInfo::LblSearchText);
    c.Property("RbBackward", &TQwUserDialogInfo::RbBackward);
    c.Property("RbForward", &TQwUserDialogInfo::RbForward);
    c.Property("RbFromBeginning", &TQwUserDialogInfo::RbFromBeginning);
    c.Property("RbFromCursor", &TQwUserDialogInfo::RbFromCursor);
}

// The getters cast const away because the property type is a plain pointer. The setters copy the
// contents, so the object passed in stays with its caller.
QW_REGISTER_CLASS(TQwUserIntl, TComponent) {
    c.Property("DialogFont", [](const TQwUserIntl& x) { return const_cast<TFont*>(x.DialogFont()); },
               [](TQwUserIntl& x, TFont* f) { x.SetDialogFont(f); });
    c.Property("UserMessages", [](const TQwUserIntl& x) { return const_cast<TQwUserMessages*>(x.UserMessages()); },
               [](TQwUserIntl& x, TQwUserMessages* m) { x.SetUserMessages(m); });
    c.Property("UserDialogInfo", [](const TQwUserIntl& x) { return const_cast<TQwUserDialogInfo*>(x.UserDialogInfo()); },
               [](TQwUserIntl& x, TQwUserDialogInfo* i) { x.SetUserDialogInfo(i); });
}

// The grid, the open window and the last text are run-time state and are not registered.
QW_REGISTER_CLASS(TqwSearchDialog, TComponent) {
    c.Property("Caption", &TqwSearchDialog::Caption);
    c.Property("CaseSensitive", &TqwSearchDialog::CaseSensitive);
    c.Property("Direction", &TqwSearchDialog::Direction);
    c.Property("ShowMessages", &TqwSearchDialog::ShowMessages);
    c.Property("SortFields", &TqwSearchDialog::SortFields);
    c.Property("Origin", &TqwSearchDialog::Origin);
    c.Property("WholeWordsOnly", &TqwSearchDialog::WholeWordsOnly);
    c.Property("UserIntl", &TqwSearchDialog::UserIntl, &TqwSearchDialog::SetUserIntl);
    c.Event("AfterSearch", &TqwSearchDialog::AfterSearch);
    c.Event("BeforeSearch", &TqwSearchDialog::BeforeSearch);
    c.Event("OnInitDialog", &TqwSearchDialog::OnInitDialog);
    c.Event("OnSelectField", &TqwSearchDialog::OnSelectField);
}

// These names tie controls and handlers in the form definition to the members. Most of the code
// uses the controls without a null check, so the definition has to supply them.
QW_REGISTER_CLASS(TfrmSearchDlg, TForm) {
    c.Field("lblText", &TfrmSearchDlg::lblText);
    c.Field("cbbText", &TfrmSearchDlg::cbbText);
    c.Field("grpOptions", &TfrmSearchDlg::grpOptions);
    c.Field("chkCase", &TfrmSearchDlg::chkCase);
    c.Field("chkWholeWords", &TfrmSearchDlg::chkWholeWords);
    c.Field("grpFields", &TfrmSearchDlg::grpFields);
    c.Field("cbbFields", &TfrmSearchDlg::cbbFields);
    c.Field("grpDirection", &TfrmSearchDlg::grpDirection);
    c.Field("rbForward", &TfrmSearchDlg::rbForward);
    c.Field("rbBackward", &TfrmSearchDlg::rbBackward);
    c.Field("grpOrigin", &TfrmSearchDlg::grpOrigin);
    c.Field("rbCursor", &TfrmSearchDlg::rbCursor);
    c.Field("rbBeginning", &TfrmSearchDlg::rbBeginning);
    c.Field("btnNext", &TfrmSearchDlg::btnNext);
    c.Field("btnClose", &TfrmSearchDlg::btnClose);
    c.Handler("FormActivate", &TfrmSearchDlg::FormActivate);
    c.Handler("btnNextClick", &TfrmSearchDlg::btnNextClick);
    c.Handler("cbbFieldsChange", &TfrmSearchDlg::cbbFieldsChange);
}
