// The query dialog's scheme panel: the list filled from the scheme store, saving the active page under
// a name the name dialog asks for, opening, renaming in place and deleting, and the list's view styles.
#include "dialogs/QBESchemePanel.h"

#include "controls/Aligrid.h"
#include "core/Brokers.h"
#include "core/LibStrs.h"
#include "datamodules/RadicalCD.h"
#include "dialogs/DocuConditionCF.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/ImgList.h"
#include "screens/ToolImages.h"
#include "platform/ui/Menus.h"
#include "screens/SingleCF.h"

namespace {

// The message lines of the scheme panel, for a dialog whose memo does not carry them.
const char* const kDefaultMessages[] = {
    "希望您能够先输入您要找的信息!", "方案保存失败!", "方案名称", "创建时间", "方案载入失败!", "确实要删除此方案吗？",
    "输入的日期信息错误, 请重新输入!", "输入的年月信息错误, 请重新输入!", "方案名不可空白!", "方案名长度不可大于20!",
    "此方案名称已经存在！", "更改方案名失败!"};

// Counted in characters by CharCount, not in bytes. The default message 9 spells out the same 20,
// so the two must change together.
constexpr size_t kMaxSchemeNameChars = 20;

// Counts UTF-8 characters by leaving out continuation bytes, those of the form 10xxxxxx. "方案A" has
// 3 + 3 + 1 = 7 bytes and counts as 3, so a Chinese name gets the same limit as a Latin one.
size_t CharCount(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// A memo's text: every line followed by CR LF.
std::string LinesText(const std::vector<std::string>& lines) {
    // {"a", "b"} becomes "a\r\nb\r\n", and an empty list gives an empty text. TextLines turns the
    // result back into the same lines.
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
}

// The lines of a memo's text: CR LF, CR or LF end a line; a last line break opens no line.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // CR LF is one break: without this skip "a\r\nb" would come back as three lines, "a",
            // "" and "b".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // Keeps a last line that has no break after it. "a\r\nb" gives "a" and "b", while "a\r\n" ends
    // with an empty rest and gives just "a".
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Creates a component with the form as its owner. The caller gets a plain pointer and must not
// delete it.
template <class T>
T* Part(TQBEForm& form, const std::string& name) {
    auto* part = new T(&form);
    part->SetName(name);
    return part;
}

}  // namespace

TQBESchemePanel::TQBESchemePanel(TQBEForm& Form, TPanel* Panel) : form_(Form) {
    // The default way to ask for a name, held in a member so that it can be replaced.
    // btnInsertClick expects an array back, with the name first and optionally a replace flag
    // second; an answer left empty means that nothing is saved.
    AskName = [](TComponent* owner) {
        OleVariant answer;
        AskSchemeName(owner, answer);
        return answer;
    };
    // Without a host panel no control is made. SetupSchemeColumns, LoadSchemeList and SetViewStyle
    // therefore test lstCondition before they use it.
    if (!Panel) return;
    pnlTitle = Part<TPanel>(form_, "pnlConditionTitle");
    pnlTitle->SetParent(Panel);
    pnlTitle->SetAlign(alTop);
    pnlTitle->SetHeight(20);
    pnlTitle->SetAlignment(taLeftJustify);
    pnlTitle->SetCaption(" 查询方案");

    ilLarge = Part<TImageList>(form_, "ilConditionLarge");
    ilSmall = Part<TImageList>(form_, "ilConditionSmall");

    mnList = Part<TPopupMenu>(form_, "mnList");
    // Makes one entry of the view-style menu. All four share radio group 1, so checking one clears
    // the others, which is why SetViewStyle has no need to uncheck anything.
    auto item = [&](const char* name, const char* caption, TNotifyEvent click) {
        auto* mi = Part<TMenuItem>(form_, name);
        mi->SetCaption(caption);
        mi->SetRadioItem(true);
        mi->SetGroupIndex(1);
        mi->OnClick = click;
        mnList->Items()->Add(mi);
        // Every part whose event points at this panel goes into bound_, so that the destructor can
        // unhook it. A new part with a handler has to be added here as well.
        bound_.emplace_back(mi);
        return mi;
    };
    miLargeIcon = item("miLargeIcon", "大型图标(&G)", TNotifyEvent(this, &TQBESchemePanel::ViewIconExecute));
    miSmallIcon = item("miSmallIcon", "小型图标(&M)", TNotifyEvent(this, &TQBESchemePanel::ViewSmallIconExecute));
    miList = item("miList", "清单(&L)", TNotifyEvent(this, &TQBESchemePanel::ViewListExecute));
    miReport = item("miReport", "详细信息(&D)", TNotifyEvent(this, &TQBESchemePanel::ViewReportExecute));
    // Matches the vsIcon style the list is given below, so menu and list agree from the start.
    miLargeIcon->SetChecked(true);

    // The view-style button has no caption: its picture is what shows.
    ilTools = Part<TImageList>(form_, "ilConditionTools");
    FillSchemeToolImages(ilTools);
    tbCondition = Part<TToolBar>(form_, "tbCondition");
    tbCondition->SetParent(Panel);
    tbCondition->SetAlign(alTop);
    tbCondition->SetFlat(true);
    tbCondition->SetShowCaptions(true);
    tbCondition->SetImages(ilTools);
    auto button = [&](const char* name, const char* caption, const char* hint, TNotifyEvent click) {
        auto* b = Part<TToolButton>(form_, name);
        b->SetParent(tbCondition);
        b->SetCaption(caption);
        b->SetHint(hint);
        b->SetShowHint(true);
        b->OnClick = click;
        bound_.emplace_back(b);
        return b;
    };
    btnInsert = button("btnInsert", "保存(&N)", "保存", TNotifyEvent(this, &TQBESchemePanel::btnInsertClick));
    btnOpen = button("btnOpen", "开启(&O)", "开启", TNotifyEvent(this, &TQBESchemePanel::btnOpenClick));
    btnDelete = button("btnDelete", "删除(&D)", "删除", TNotifyEvent(this, &TQBESchemePanel::btnDeleteClick));
    ToolButton1 = button("ToolButton1", "", "", TNotifyEvent(this, &TQBESchemePanel::ToolButton1Click));
    // With this style the button has two actions: a click on its face runs ToolButton1Click and
    // steps to the next style, while its arrow opens mnList for a direct choice.
    ToolButton1->SetStyle(tbsDropDown);
    ToolButton1->SetDropdownMenu(mnList);
    ToolButton1->SetImageIndex(0);

    lstCondition = Part<TListView>(form_, "lstCondition");
    lstCondition->SetParent(Panel);
    lstCondition->SetAlign(alClient);
    // The list sorts itself by caption, so the position of an item says nothing about its place in
    // the store's entries.
    lstCondition->SetSortType(stText);
    // Lets the user edit a caption in place; the finished edit arrives in lstConditionEdited.
    lstCondition->SetReadOnly(false);
    lstCondition->SetLargeImages(ilLarge);
    lstCondition->SetSmallImages(ilSmall);
    lstCondition->SetViewStyle(vsIcon);
    lstCondition->OnDblClick = TNotifyEvent(this, &TQBESchemePanel::lstConditionDblClick);
    lstCondition->OnEdited = TLVEditedEvent(this, &TQBESchemePanel::lstConditionEdited);
    bound_.emplace_back(lstCondition);
}

TQBESchemePanel::~TQBESchemePanel() {
    // The dialog frees the parts; until then none may call into a panel that is gone.
    for (auto& ref : bound_) {
        // A null pointer needs no test of its own, since dynamic_cast of null gives null. The list
        // view passes two of the casts, one for its double click and one for OnEdited.
        TComponent* c = ref.Get();
        if (auto* control = dynamic_cast<TControl*>(c)) {
            control->OnClick = nullptr;
            control->OnDblClick = nullptr;
        }
        if (auto* mi = dynamic_cast<TMenuItem*>(c)) mi->OnClick = nullptr;
        if (auto* list = dynamic_cast<TListView*>(c)) list->OnEdited = nullptr;
    }
}

// The dialog's own line wins; a line that is empty there falls back to the default at the same
// index. An index outside the table gives whatever the dialog has, possibly an empty text. The
// indexes are positions in kDefaultMessages, so a new message belongs at its end.
std::string TQBESchemePanel::Message(int Index) const {
    std::string text = form_.MessageLine(Index);
    if (text.empty() && Index >= 0 && Index < static_cast<int>(std::size(kDefaultMessages))) text = kDefaultMessages[Index];
    return text;
}

// Builds a new store on each call, for the current user and the screen's program code. The result
// is null when the screen, a data module or the brokers are missing, so callers must test it.
std::unique_ptr<TSchemeStore> TQBESchemePanel::Store() const {
    TfrmSingle* screen = form_.OwnerScreen();
    TdmRadical* dm = form_.HeadModule();
    // The dialog's head module comes first; the screen's module is used just when there is none.
    if (!dm && screen) dm = screen->DataModule;
    if (!screen || !dm || !screen->Brokers()) return nullptr;
    return std::make_unique<TSchemeStore>(dm, screen->Brokers()->UserID, screen->ScreenProgramCode(), form_.QwConverter);
}

void TQBESchemePanel::RefreshSchemes() {
    SetupSchemeColumns();
    LoadSchemeList();
}

void TQBESchemePanel::SetupSchemeColumns() {
    if (!lstCondition) return;
    // Clearing first lets RefreshSchemes run repeatedly without adding a second pair of columns.
    lstCondition->ClearColumns();
    TListColumn* name = lstCondition->AddColumn();
    name->SetCaption(Message(2));
    name->SetWidth(ColumnHeaderWidth);
    name->SetAlignment(taRightJustify);
    TListColumn* date = lstCondition->AddColumn();
    date->SetCaption(Message(3));
    date->SetWidth(ColumnHeaderWidth);
    date->SetAlignment(taLeftJustify);
}

void TQBESchemePanel::LoadSchemeList() {
    if (!lstCondition) return;
    std::unique_ptr<TSchemeStore> store = Store();
    if (!store) return;
    // The list goes back to its style and updates whatever happens while it is filled.
    struct TFillScope {
        TListView* list;
        TViewStyle style;
        TScreenCursorScope busy{crHourGlass};
        // The style is read before vsList replaces it. Since the object is declared outside the
        // try block, its destructor also runs when loading throws, and it restores the style
        // before EndUpdate so that the change falls within the update.
        explicit TFillScope(TListView* l) : list(l), style(l->ViewStyle()) {
            list->BeginUpdate();
            list->SetViewStyle(vsList);
            list->ClearItems();
        }
        ~TFillScope() {
            list->SetViewStyle(style);
            list->EndUpdate();
        }
    } fill(lstCondition);
    try {
        store->Load(true);
        // The list view is not part of the form's conversion: its captions are shown converted here.
        for (const TSchemeEntry& e : store->Entries()) {
            TListItem* item = lstCondition->AddItem();
            // The caption doubles as the key: opening, deleting and renaming hand it to the store
            // as the scheme's name.
            item->SetCaption(store->DisplayName(e.Name));
            item->SetImageIndex(0);
            // The first subitem fills the second column, the creation date.
            item->SubItems()->Add(FormatDateTime("yyyy/mm/dd", e.Created));
        }
    } catch (const EAbort&) {
        // An abort passes on unchanged, because it is the silent exception; wrapped like the
        // others below it would turn into a visible error.
        throw;
    } catch (const std::exception& e) {
        throw Exception(e.what());
    }
}

// Gathers the active page into one text, the counterpart of LoadScheme. Page 0 gives its grid
// rows, any other page its memo, sort items and body; the row limit goes with both.
std::string TQBESchemePanel::ActivePageText() const {
    TSchemePage page;
    page.TopRow = form_.RowLimitText();
    const int active = form_.ActivePageIndex();
    if (active == 0) {
        // Field, operator, value, connector: LoadScheme reads them back by position as r[0] to
        // r[3], so the order must stay the same in both places.
        for (const TQBEGridRow& r : form_.GridRows()) page.Rows.push_back({r.Field, r.Operator, r.Value, r.Connector});
    } else {
        page.Memo = LinesText(form_.AdvancedLines());
        for (const TQBESortItem& s : form_.SortItems()) page.SortItems.push_back({s.Text, s.Descending});
        page.WithBody = form_.BodyChecked();
        page.BodyMemo = LinesText(form_.BodyLines());
    }
    return EncodeSchemeText(active, page);
}

// Returns false both when there is no store and when the save fails, and the caller shows the
// message. An abort still leaves as an exception.
bool TQBESchemePanel::SaveScheme(const std::string& Name, bool Replace) {
    try {
        std::unique_ptr<TSchemeStore> store = Store();
        if (!store) return false;
        // The page index is stored beside the text because the text can be decoded only with the
        // page it came from.
        const std::string answer = store->Insert(Name, ActivePageText(), form_.ActivePageIndex(), Replace, Date());
        // A text returned by Insert means failure. This throw is caught a few lines below and ends
        // as false.
        if (!answer.empty()) throw Exception(answer);
        return true;
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception&) {
        // The user is told that the save failed; the server's reason is not shown.
        return false;
    }
}

bool TQBESchemePanel::LoadScheme(int Page, const std::string& Text) {
    try {
        form_.SetActivePageIndex(Page);
        // A page outside 0 to 2 has no scheme text to decode: it is just passed to the form, and
        // the call counts as a success.
        if (Page < 0 || Page > 2) return true;
        auto convert = [&](const std::string& piece) {
            return form_.QwConverter ? form_.QwConverter->ConvertByDataMode(OleVariant(piece)).AsString() : piece;
        };
        // Read whole before anything changes: a malformed text leaves the page as it was.
        const TSchemePage page = DecodeSchemeText(Page, Text, convert);
        if (Page == 0) {
            std::vector<TQBEGridRow> rows;
            for (const TSchemePage::TGridRow& r : page.Rows) rows.push_back({r[0], r[1], r[2], r[3]});
            form_.SetRowLimitText(page.TopRow);
            form_.SetGridRows(rows);
            return true;
        }
        std::vector<TQBESortItem> items;
        for (const TSchemeSortItem& s : page.SortItems) items.push_back({s.Text, s.Descending});
        // The old sort items go before the new lines come in, and the new ones follow, so old sort
        // items never stand beside the new memo.
        form_.SetSortItems({});
        form_.SetRowLimitText(page.TopRow);
        form_.SetAdvancedLines(TextLines(page.Memo));
        form_.SetSortItems(items);
        form_.SetBodyChecked(page.WithBody);
        form_.SetBodyLines(TextLines(page.BodyMemo));
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

void TQBESchemePanel::btnInsertClick(TObject*) {
    // A cell editor that refuses to let go keeps the focus in the grid: then nothing is saved.
    if (!form_.TakeFocusOffGrid(lstCondition)) return;
    const OleVariant answer = AskName ? AskName(&form_) : OleVariant();
    // An answer that is no array, or an array without elements, counts as cancelled.
    if (!answer.IsArray() || answer.HighBound(1) < answer.LowBound(1)) return;
    const OleVariant name = answer.GetElement({answer.LowBound(1)}).Deref();
    if (name.IsEmpty() || name.IsNull() || Trim(name.AsString()).empty()) return;
    // The flag is optional. Bounds 0 to 0 hold a name alone and mean no replacing; with bounds 0
    // to 1 element 1 decides.
    const bool replace = answer.HighBound(1) > answer.LowBound(1) && answer.GetElement({answer.LowBound(1) + 1}).Deref().AsBoolean();
    if (SaveScheme(name.AsString(), replace)) {
        LoadSchemeList();
        // The screen lists the saved schemes in a menu of its own, which has to follow each change
        // made here.
        if (TfrmSingle* screen = form_.OwnerScreen()) screen->FillSavedConditionMenu();
    } else if (form_.QwConverter) {
        form_.QwConverter->MessageDlg(Message(1), mtError, MsgButtons({mbOK}));
    }
}

void TQBESchemePanel::btnOpenClick(TObject*) {
    TListItem* item = lstCondition ? lstCondition->Selected() : nullptr;
    if (!item) return;
    std::unique_ptr<TSchemeStore> store = Store();
    // Find has to come before the fields are read, as they are taken from the record it finds.
    if (!store || !store->Find(item->Caption())) return;
    TClientDataSet* ds = store->DataSet();
    const int page = ds->FieldByName("ActivePage")->AsInteger();
    if (!LoadScheme(page, ds->FieldByName("VCONDITION")->AsString()) && form_.QwConverter)
        form_.QwConverter->MessageDlg(Message(4), mtError, MsgButtons({mbOK}));
}

void TQBESchemePanel::lstConditionDblClick(TObject* Sender) { btnOpenClick(Sender); }

void TQBESchemePanel::btnDeleteClick(TObject*) {
    TListItem* item = lstCondition ? lstCondition->Selected() : nullptr;
    if (!item) return;
    const std::string name = item->Caption();
    if (form_.MessageDlg(Message(5) + name, mtConfirmation, MsgButtons({mbYes, mbNo})) != mrYes) return;
    std::unique_ptr<TSchemeStore> store = Store();
    if (!store) return;
    const std::string answer = store->Delete(name);
    // Thrown before the list is filled again, so a scheme that could not be deleted stays in view.
    // Unlike a failed save, the reason leaves this handler.
    if (!answer.empty()) throw Exception(answer);
    LoadSchemeList();
    if (TfrmSingle* screen = form_.OwnerScreen()) screen->FillSavedConditionMenu();
}

// S carries the typed text in and the accepted text out, while the item's caption is still the old
// one. Each refusal puts the old name back into S. The checks run in order: blank, longer than 20
// characters, already used by another item.
void TQBESchemePanel::lstConditionEdited(TObject*, TListItem* Item, std::string& S) {
    if (!Item) return;
    const std::string old = Item->Caption();
    auto refuse = [&](int line) {
        S = old;
        form_.MessageDlg(Message(line), mtError, MsgButtons({mbOK}));
    };
    if (Trim(S).empty()) return refuse(8);
    if (CharCount(S) > kMaxSchemeNameChars) return refuse(9);
    for (int i = 0; i < lstCondition->ItemCount(); ++i)
        if (TListItem* other = lstCondition->Item(i); other != Item && other->Caption() == S) return refuse(10);
    if (S == old) return;
    std::unique_ptr<TSchemeStore> store = Store();
    if (!store) {
        S = old;
        return;
    }
    if (const std::string answer = store->Rename(old, S); !answer.empty()) {
        // S is restored before the throw, so the list keeps the old name even though the handler
        // ends with an exception.
        refuse(11);
        throw Exception(answer);
    }
    store->RenameLocal(old, S);
    if (TfrmSingle* screen = form_.OwnerScreen(); screen && screen->mnCondition) {
        TMenuItem* items = screen->mnCondition->Items();
        for (int i = 0; i < items->Count(); ++i)
            if (items->Items(i)->Caption() == old) {
                // The entry is renamed in place rather than by filling the menu again; the first
                // one with the old caption is taken.
                items->Items(i)->SetCaption(S);
                break;
            }
    }
}

void TQBESchemePanel::ToolButton1Click(TObject*) {
    if (!ToolButton1) return;
    // The tag holds the current step and runs 0, 1, 2, 3 and back to 0: from 3, (3 + 1) % 4 = 0
    // returns to large icons.
    const int next = static_cast<int>((ToolButton1->Tag() + 1) % 4);
    ToolButton1->SetTag(next);
    // The four styles by their handlers' names, as the button always has called them.
    struct TStyleHandler {
        const char* name;
        void (TQBESchemePanel::*handler)(TObject*);
    };
    // The tag indexes this table, so its order is the order in which clicks go through the styles.
    static const TStyleHandler handlers[] = {{"ViewIconExecute", &TQBESchemePanel::ViewIconExecute},
                                             {"ViewSmallIconExecute", &TQBESchemePanel::ViewSmallIconExecute},
                                             {"ViewListExecute", &TQBESchemePanel::ViewListExecute},
                                             {"ViewReportExecute", &TQBESchemePanel::ViewReportExecute}};
    (this->*handlers[next].handler)(ToolButton1);
}

void TQBESchemePanel::SetViewStyle(int Style) {
    if (!lstCondition) return;
    lstCondition->BeginUpdate();
    lstCondition->SetViewStyle(static_cast<TViewStyle>(Style));
    lstCondition->EndUpdate();
    // Style is used as the index here, so the entries must stand in the order of the TViewStyle
    // values and Style must lie within 0 to 3. The four handlers below pass just these constants.
    TMenuItem* items[] = {miLargeIcon, miSmallIcon, miList, miReport};
    if (items[Style]) items[Style]->SetChecked(true);
}

void TQBESchemePanel::ViewIconExecute(TObject*) { SetViewStyle(vsIcon); }
void TQBESchemePanel::ViewSmallIconExecute(TObject*) { SetViewStyle(vsSmallIcon); }
void TQBESchemePanel::ViewListExecute(TObject*) { SetViewStyle(vsList); }
void TQBESchemePanel::ViewReportExecute(TObject*) { SetViewStyle(vsReport); }

std::unique_ptr<IQBESchemePanel> CreateQBESchemePanel(TQBEForm& Form, TPanel* Panel) {
    return std::make_unique<TQBESchemePanel>(Form, Panel);
}

// Hands the dialog class a function that makes the panel, so the dialog reaches it through
// IQBESchemePanel. It has to run before a dialog asks for its scheme panel.
void RegisterSchemePanel() {
    RegisterDocuConditionClasses();
    TQBEForm::SetSchemePanelFactory(&CreateQBESchemePanel);
}
