// The copy dialog: key rows from the head's key fields, the source keys handed to the screen's
// reading step, the destination keys typed into the new record, the blank checks and the keys.
#include "dialogs/QwCopy.h"

#include <algorithm>

#include "controls/QwkEdit.h"
#include "dialogs/QWDialogCF.h"
#include "datamodules/KnlBase.h"
#include "platform/classes/FormReader.h"
#include "platform/classes/TypInfo.h"
#include "platform/db/DB.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "screens/DoubleCF.h"

// Runs a copy in two steps inside one modal dialog. ExecuteCopyDialog builds the form, has a row
// laid out for each key field and shows it; OK on the source page sends the typed keys to the
// owner screen, and the destination page then edits the new record directly. A row's visible edits
// mark it as in use, and the later loops go by that. BBOK gets its closing result only after the
// screen has read the source, and FormCloseQuery writes pending edits before the results are
// copied out.
int CopyKeyRowCount(const std::string& KeyFields) {
    return std::min(static_cast<int>(KeyNames(KeyFields).size()), kCopyKeyRows);
}

// Of three rows, 1 and 2 show the button and 3 does not; with Rows 1 the first test fails for row
// 1 and the second one lets it through.
bool CopyLookupButtonShown(int Row, int Rows) { return Row < Rows || Rows == 1; }

TfrmCopy::TfrmCopy(TComponent* owner) : TQWForm(owner) {}

TfrmDouble* TfrmCopy::OwnerScreen() const { return dynamic_cast<TfrmDouble*>(Owner()); }

void TfrmCopy::FormCreate(TObject* Sender) {
    TQWForm::FormCreate(Sender);
    // SetupKeyRows and the loops over the rows use these pointers unchecked. A control that is
    // absent or of another class comes back null, so the dialog fails here with the row's number
    // instead of at a later use.
    for (int i = 0; i < kCopyKeyRows; ++i) {
        const std::string n = IntToStr(i + 1);
        lblSource[i] = dynamic_cast<TLabel*>(FindComponent("lblSource" + n));
        edSource[i] = dynamic_cast<TEdit*>(FindComponent("edSource" + n));
        lblDest[i] = dynamic_cast<TLabel*>(FindComponent("lblDest" + n));
        edDest[i] = dynamic_cast<TDBEdit*>(FindComponent("edDest" + n));
        btnDest[i] = dynamic_cast<TF2Button*>(FindComponent("btnDest" + n));
        if (!lblSource[i] || !edSource[i] || !lblDest[i] || !edDest[i] || !btnDest[i])
            throw EResNotFound("TfrmCopy: key row " + n + " is missing from the definition");
    }
    // BBOKClick acts only while the source page is active, so the dialog has to start there.
    if (pgCopy && tbsSource) pgCopy->SetActivePage(tbsSource);
    SetDialogButtonPictures(BBOK, BBCancel);
}

// Must run after FormCreate has filled the row arrays. A null SourceDataSet is handled like a key
// field that cannot be found.
void TfrmCopy::SetupKeyRows(TDataSet* SourceDataSet, TDataSource* DestDataSource, const std::string& KeyFields) {
    const std::vector<std::string> keys = KeyNames(KeyFields);
    const int rows = CopyKeyRowCount(KeyFields);
    for (int i = 0; i < rows; ++i) {
        TField* f = SourceDataSet ? SourceDataSet->FindField(keys[static_cast<size_t>(i)]) : nullptr;
        if (!f) {
            MessageBox("Error happend in QwCopy", Caption(), MB_OK | MB_ICONERROR);
            return;
        }
        lblSource[i]->SetCaption(f->DisplayLabel());
        lblDest[i]->SetCaption(f->DisplayLabel());
        // The key is shown in display form; GetSourceKeyValues turns it back before the screen
        // gets it.
        const OleVariant shown = QwConverter ? QwConverter->ConvertByDisplayMode(OleVariant(f->AsString()))
                                             : OleVariant(f->AsString());
        edSource[i]->SetText(shown.AsString());
        // What is typed here goes straight into the new record.
        edDest[i]->SetDataSource(DestDataSource);
        // The source field's name is used for the binding, so the destination data set needs a
        // field of the same name.
        edDest[i]->SetDataField(f->FieldName());
        // This is what puts a row in use: GetSourceKeyValues, ValidateDestination and
        // FormCloseQuery skip rows whose edits are not visible.
        for (TControl* c : std::initializer_list<TControl*>{lblSource[i], edSource[i], lblDest[i], edDest[i]})
            c->SetVisible(true);
        btnDest[i]->SetVisible(CopyLookupButtonShown(i + 1, rows));
    }
}

// Row counts from 0 here. The destination label serves for blank source edits too, since
// SetupKeyRows gives both labels the same caption.
void TfrmCopy::ShowBlankMessage(int Row) {
    std::string suffix = " 不可空白 !";
    if (QwConverter) suffix = QwConverter->ConvertByDisplayMode(OleVariant(suffix)).AsString();
    const std::string text = lblDest[Row]->Caption() + suffix;
    if (QwConverter)
        QwConverter->MessageDlg(text, mtError, mbOKOnly);
    else
        MessageDlg(text, mtError, mbOKOnly);
}

OleVariant TfrmCopy::GetSourceKeyValues() {
    std::vector<OleVariant> texts;
    for (int i = 0; i < kCopyKeyRows; ++i) {
        if (!edSource[i]->Visible()) continue;
        const std::string text = edSource[i]->Text();
        if (text.empty()) {
            ShowBlankMessage(i);
            if (edSource[i]->CanFocus()) edSource[i]->SetFocus();
            // BBOKClick recognises this result by IsEmpty and stays on the source page.
            return OleVariant::Unassigned();
        }
        texts.push_back(QwConverter ? QwConverter->RevertByDisplayMode(OleVariant(text)) : OleVariant(text));
    }
    // Two visible rows therefore give an array of three elements, the last one unassigned.
    texts.push_back(OleVariant::Unassigned());
    return OleVariant::ArrayOf(std::move(texts));
}

bool TfrmCopy::ValidateDestination() {
    if (AllowBlank) return true;
    for (int i = 0; i < kCopyKeyRows; ++i) {
        if (!edSource[i]->Visible() || !edDest[i]->Visible()) continue;
        // Only an empty text counts as blank; one made of spaces passes.
        if (!edSource[i]->Text().empty() && !edDest[i]->Text().empty()) continue;
        ShowBlankMessage(i);
        if (edDest[i]->CanFocus()) edDest[i]->SetFocus();
        return false;
    }
    return true;
}

// Does its work on the source page only. On the destination page it returns at once and the
// button's modal result ends the dialog.
void TfrmCopy::BBOKClick(TObject*) {
    if (!pgCopy || pgCopy->ActivePage() != tbsSource) return;
    const OleVariant keys = GetSourceKeyValues();
    if (keys.IsEmpty()) return;
    SourceKeys = keys;
    TfrmDouble* screen = OwnerScreen();
    // The screen fills the three members in the order head, extras, body, while ExecuteCopyDialog
    // lists body before extras. All are OleVariant, so a swapped pair would still compile.
    if (!screen || !screen->ReadCopySource(SourceKeys, HeadValues, RowExtras, BodyRows)) return;
    // The destination edits write into the head's current record: only a new one may take them, or
    // the keys typed there would overwrite the source document.
    TDataSource* dest = edDest[0]->DataSource();

    // SetupKeyRows binds its rows to one data source, so looking at the first edit is enough.
    if (dest && dest->DataSet() && dest->DataSet()->State() != dsInsert) return;
    pgCopy->SetActivePage(tbsDest);
    BBOK->SetModalResult(mrOk);
    if (edDest[0]->CanFocus()) edDest[0]->SetFocus();
}

// A close with any other result than mrOk, such as cancel, passes without checks or writes.
void TfrmCopy::FormCloseQuery(TObject*, bool& CanClose) {
    if (ModalResult() != mrOk) return;
    CanClose = ValidateDestination();
    if (!CanClose) return;
    // The edits go with the dialog: what is typed in them and not yet written (closed by a key while
    // the edit still has the focus) is written into the new record now.
    for (TDBEdit* edit : edDest) {
        // An edit without an active link has no record to write to.
        if (!edit->Visible() || !edit->DataLink().Active()) continue;
        try {
            edit->DataLink().UpdateRecord();
        } catch (const EAbort&) {
            // EAbort is the silent exception: the close is stopped without a message, while other
            // errors are shown.
            CanClose = false;
        } catch (const std::exception& e) {
            ShowException(e);
            CanClose = false;
        }
        // The first failure ends the loop with that edit focused; edits before it have already
        // been written to the record.
        if (!CanClose) {
            if (edit->CanFocus()) edit->SetFocus();
            return;
        }
    }
}

// Clearing Key marks the arrow or Enter as used, so the focused control does not act on it as
// well. F2 passes Key by reference and leaves that decision to the screen.
void TfrmCopy::FormKeyDown(TObject*, WORD& Key, TShiftState) {
    switch (Key) {
        case VK_F2:
            if (TfrmDouble* screen = OwnerScreen()) screen->HandleF2Key(Key, ActiveControl());
            break;
        case VK_UP:
            Key = 0;
            NextDlgCtl(true);
            break;
        case VK_DOWN:
        case VK_RETURN:
            Key = 0;
            NextDlgCtl(false);
            break;
        default:
            break;
    }
}

// Takes the same path as a typed F2, but with the control named in the message instead of the
// active one.
void TfrmCopy::UMF2Key(TLookupMessage& Message) {
    WORD key = VK_F2;
    if (TfrmDouble* screen = OwnerScreen()) screen->HandleF2Key(key, Message.Control.Get());
}

bool ExecuteCopyDialog(TfrmDouble& Owner, TDataSet* SourceDataSet, TDataSource* DestDataSource,
                       const std::string& KeyFields, OleVariant& HeadValues, OleVariant& BodyRows,
                       OleVariant& RowExtras, bool AllowBlank) {
    auto* dialog = new TfrmCopy(&Owner);
    // The reference turns null if the dialog is destroyed elsewhere, so neither the guard below
    // nor the check after ShowModal touches a dead form.
    TComponentRef<TfrmCopy> ref(dialog);
    struct TFreeDialog {
        TComponentRef<TfrmCopy>& ref;
        ~TFreeDialog() {
            if (ref) ref->Free();
        }
    } freeDialog{ref};
    dialog->AfterConstruction();
    if (dialog->WindowState() == wsMinimized) dialog->SetWindowState(wsNormal);
    dialog->SetBorderStyle(bsDialog);
    dialog->AllowBlank = AllowBlank;
    // The screen's converter, so the dialog shows and reads texts as the screen does.
    if (Owner.QwConverter) {
        // Has to be set before SetupKeyRows, which converts the key texts with it.
        dialog->QwConverter = Owner.QwConverter;
        dialog->QwConverter->ConvertForm(dialog, "", true);
    }
    dialog->SetupKeyRows(SourceDataSet, DestDataSource, KeyFields);
    // On false the caller's three variants stay untouched. On success they are copied while the
    // dialog still exists, as the guard frees it on return.
    if (dialog->ShowModal() != mrOk || !ref) return false;
    HeadValues = dialog->HeadValues;
    BodyRows = dialog->BodyRows;
    RowExtras = dialog->RowExtras;
    return true;
}

void RegisterCopyDialog() { TfrmDouble::SetCopyDialogRunner(&ExecuteCopyDialog); }

// The strings must match the names in the form definition. The key row controls are not listed
// because FormCreate finds them by name.
QW_REGISTER_CLASS(TfrmCopy, TQWForm) {
    c.Field("pgCopy", &TfrmCopy::pgCopy);
    c.Field("tbsSource", &TfrmCopy::tbsSource);
    c.Field("tbsDest", &TfrmCopy::tbsDest);
    c.Field("gbSource", &TfrmCopy::gbSource);
    c.Field("gbDest", &TfrmCopy::gbDest);
    c.Field("pnlBottom", &TfrmCopy::pnlBottom);
    c.Field("BBOK", &TfrmCopy::BBOK);
    c.Field("BBCancel", &TfrmCopy::BBCancel);
    c.Field("BBPrior", &TfrmCopy::BBPrior);
    c.Handler("FormCreate", &TfrmCopy::FormCreate);
    c.Handler("FormKeyDown", &TfrmCopy::FormKeyDown);
    c.Handler("FormCloseQuery", &TfrmCopy::FormCloseQuery);
    c.Handler("BBOKClick", &TfrmCopy::BBOKClick);
}
