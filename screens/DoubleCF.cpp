// The header/body screen: the layout of head and body, the keys that move into the body, the body
// lookups, the record commands refined for the body, the save of head and body in one apply, the
// re-query by the head's keys, printing and the status-bar keys.
#include "screens/DoubleCF.h"

#include <algorithm>
#include <atomic>

#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "controls/QwBitmaps.h"
#include "core/Brokers.h"
#include "core/BuildVariant.h"
#include "core/ColorManager.h"
#include "core/LibStrs.h"
#include "core/LibVCLs.h"
#include "core/MT_Doc.h"
#include "core/UDFFields.h"
#include "datamodules/DoubleCD.h"
#include "datamodules/KnlBase.h"
#include "platform/classes/TypInfo.h"
#include "platform/db/DB.h"
#include "platform/db/DBClient.h"
#include "platform/net/TxnServer.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/wwdbcomb.h"
#include "platform/ui/wwdbdlg.h"

#include <QWidget>

namespace {

// A null data set counts as not editing, so callers may pass a set they have not checked. Edit and
// insert are treated alike: both hold a row that still has to be posted or cancelled.
bool IsEditing(const TDataSet* ds) { return ds && (ds->State() == dsEdit || ds->State() == dsInsert); }

// Decides how a key value is written into a query condition: the types listed go in bare, the
// others go through QuotedStr. An integer key 12 becomes "=12", the same text in a string field
// "='12'". Save, RequeryByHeadKey and RefreshQuery rely on it.
bool IsNumericKey(const TField* f) {
    switch (f->DataType()) {
        case TFieldType::ftSmallint: case TFieldType::ftInteger: case TFieldType::ftWord: case TFieldType::ftFloat:
        case TFieldType::ftBytes:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Pads a column on the server side, so that joined keys line up with the padded values
// RefreshQuery compares them with. RpadExpr("T.K", 4) gives "RPAD(T.K,4,' ')". It is used when
// SqlType is 1.
void RpadExpr(const std::string& Expr, int Width, std::string& Result) {
    Result = "RPAD(" + Expr + "," + IntToStr(Width) + ",' ')";
}


TfrmDouble::TfrmDouble(TComponent* owner) : TfrmSingle(owner) {}

// Called here because this class's members are still alive. Once a base destructor runs they are
// gone, and virtual calls no longer reach this class.
TfrmDouble::~TfrmDouble() { BeforeDestruction(); }

// Gives nullptr both without a data module and with one of another type, so callers test the
// result before they touch the body.
TdmDouble* TfrmDouble::DoubleModule() const { return dynamic_cast<TdmDouble*>(DataModule); }

// ---- creation, open sequence ------------------------------------------------------------------------------

void TfrmDouble::FormCreate(TObject* Sender) {
    // Save confirms a new document by itself only when this is 1, so 2 leaves automatic
    // confirmation off unless something sets it later.
    AutoConfirmMode = 2;
    // Zero means "not measured yet": pgHeadChange then stops after its inherited part. A page
    // change during the inherited creation therefore cannot lay out the screen with a height
    // nobody has read.
    HeadPageHeight = 0;
    SignRuleFlags.Clear();
    SignRuleKeys.Clear();
    TfrmSingle::FormCreate(Sender);
    // The height is read after the inherited creation. From here on it is the height pgHeadChange
    // gives the head whenever an edit page is shown.
    if (pgHead) HeadPageHeight = pgHead->Height();
    ConfirmBitmap = LoadModuleBitmap("CONFIRM");
    NoGoodBitmap = LoadModuleBitmap("NOGOOD");
    InvalidBitmap = LoadModuleBitmap("INVALID");
    HeadUdfChanged = false;
    // CopyDocument passes this prefix as it stands for the head's user-defined values and with "D"
    // added for the body rows, so "F01" becomes "F01D" there.
    if (BuildFeatures().UdfFormulas) UdfProgramPrefix = "F01";
    // The older build has no body exports and hands the pager item's document to the pager itself.
    if (!BuildFeatures().XlsExport)
        for (TMenuItem* m : {miBodyToExcel, miBodyToExcel2})
            if (m) {
                // Hiding is done once here. UpdateControls later sets the enabled flag of the same
                // items again, and it tests XlsExport too, so they stay disabled.
                m->SetVisible(false);
                m->SetEnabled(false);
            }
    if (QWPager && !BuildFeatures().MessageCentre) QWPager->SetCaption("QW Pager");
}

void TfrmDouble::FormDestroy(TObject* Sender) {
    TfrmSingle::FormDestroy(Sender);
    BodyColorComponents.reset();
    SignRuleFlags.Clear();
    SignRuleKeys.Clear();
}

void TfrmDouble::InitSettings() {
    TfrmSingle::InitSettings();
    AttachmentsEnabled = true;
    // After adding, Save hands a document to the workflow only when this flag is "Y" or "C", so
    // "N" sends nothing until something changes it.
    WorkflowFlag = "N";
    BodySortEnabled = true;
    BatchRunning = false;
    if (TdmSingle* dm = SingleModule(); dm && dm->cdsMain->Active()) dm->SetMultiSelectVisible(true);
}

void TfrmDouble::ConnectData() {
    TfrmSingle::ConnectData();
    TdmDouble* dm = DoubleModule();
    // A data source already set by the form's definition is kept; dsBody1 is the fallback for a
    // grid that came without one.
    if (dm && gdBody1 && !gdBody1->DataSource()) gdBody1->SetDataSource(dm->dsBody1);
    if (!dm) return;
    // Emptied before the feature test and before the load. If the feature is off or the load
    // fails, the pointer stays null, which Add, Modify, UDFSourceFieldChange and
    // ApplyHeadUdfToBody take as "no body formulas".
    BodyUdfFormulas.reset();
    // Without body formulas nothing is hooked, recomputed or carried from the head to the rows.
    if (!BuildFeatures().UdfFormulas) return;
    try {
        BodyUdfFormulas = LoadUDFAutoFormulas(ScreenProgramCode(), "Z01D");
    } catch (const EAbort&) {
        // A silent abort is meant to stop the whole opening, so it is passed on and not logged as
        // a formula problem like the other exceptions.
        throw;
    } catch (const std::exception& e) {
        // Formula fields are optional: the screen opens without them.
        WriteAlertLog("Class DoubleCF-UDF", e.what(), "D");
    }
}

void TfrmDouble::SetupScreen() {
    TfrmSingle::SetupScreen();
    // Makes RefreshQuery ask for the records from the current key onwards. False would make its
    // next call fetch the current document alone.
    RefreshFromCurrentKey = true;
    CollectStatusKeyControls();
    PlaceConfirmStamp();
    LoadAttachmentKeys();
    // Image 17 stands for a record with attachments, 16 for one without. UpdateControls and Query
    // choose the same way, so a change of the image list has to be followed in all these places.
    if (btnAttach) btnAttach->SetImageIndex(HasAttachment() ? 17 : 16);
    if (btnOrvanto) {
        // Both branches need SYS060 to be "Y" and a workflow status field. With the web workflow
        // built in and SYS174 at "Y" that is enough; otherwise WorkflowA and WorkflowB of the
        // program must be filled in as well.
        const bool sys060 = FBrokers->SysParam("SYS060") == "Y";
        if (sys060 && BuildFeatures().WebWorkflow && FBrokers->SysParam("SYS174") == "Y")
            btnOrvanto->SetVisible(!WorkflowStatusFieldName.empty());
        else
            btnOrvanto->SetVisible(!FBrokers->ProgramAttrs.WorkflowA.empty() && !FBrokers->ProgramAttrs.WorkflowB.empty() &&
                                   !WorkflowStatusFieldName.empty() && sys060);
    }
    LoadSignRules();
    // Read by CheckBodyNotEmpty when saving: 2 refuses a document without body rows, 1 asks the
    // user, any other value lets it pass.
    EmptyBodyCheck = FBrokers->ProgramAttrs.Kind8;
    SetupQBE();
}

// The body's table, keys, columns and join are handed over after the inherited set-up. Without a
// query dialog or a TdmDouble the step is skipped and nothing is raised.
void TfrmDouble::SetupQBE() {
    TfrmSingle::SetupQBE();
    TdmDouble* dm = DoubleModule();
    if (ISingleQueryDialog* q = QueryDialog(); q && dm)
        q->SetupBody(dm->cdsBody1, dm->ProgramSetting("D11_TABLE"), dm->BodyKeyFields, dm->DetailSelectColumns,
                     dm->DetailJoin);
}

// ---- layout of head and body --------------------------------------------------------------------------------

std::string TfrmDouble::ScreenText(const std::string& Key, const std::string& Default) const {
    // Without a TdmDouble there is no language table to ask, so the caller's default text is
    // returned unchanged.
    const TdmDouble* dm = DoubleModule();
    return dm ? dm->LanguageText("TfrmDouble", Key, Default) : Default;
}

// Lays the screen out for the active head page: the browse page gets the whole area, an edit page
// shares it with the body. Besides being a page event it is called directly by Add, Modify, Query,
// gdHeadDblClick, EnterBody and ApplyColorFilter, so it must give the same layout however often it
// runs.
void TfrmDouble::pgHeadChange(TObject* Sender) {
    TfrmSingle::pgHeadChange(Sender);
    if (HeadPageHeight == 0 || !pgHead || !DataModule) return;
    TdmDouble* dm = DoubleModule();
    if (pgHead->ActivePage() == tbsBrowse) {
        // With splitter and body hidden, the client alignment below gives the head grid all the
        // room they took.
        if (sprBody) sprBody->SetVisible(false);
        if (pgBody) pgBody->SetVisible(false);
        pgHead->SetAlign(alClient);
        SetStatusPanel(2, ConvertText(ScreenText("sHeadRecCount", "单头笔数"), DisplayConvertMode()));
        // The server's count stands alone until a current row is known. On row 3 of 120 the panel
        // reads "3/120", on a closed or empty head "120", and without a TdmDouble "0".
        std::string counter = dm ? IntToStr(dm->ServerRecordCount) : "0";
        if (dm && dm->cdsMain->Active() && dm->cdsMain->RecNo() > 0)
            counter = IntToStr(dm->cdsMain->RecNo()) + "/" + counter;
        SetStatusPanel(3, ConvertText(counter, DisplayConvertMode()));
        return;
    }
    // The browse page had stretched the head to the client area, so both the alignment and the
    // remembered height must be set back; otherwise the body would have no room.
    pgHead->SetAlign(alTop);
    pgHead->SetHeight(HeadPageHeight);
    if (sprBody) {
        sprBody->SetVisible(true);
        // The splitter goes to the head's lower edge, which has just moved with the new height, so
        // that it lies between head and body.
        sprBody->SetTop(pgHead->Top() + pgHead->Height());
    }
    if (pgBody) pgBody->SetVisible(true);
    SetStatusPanel(2, ConvertText(ScreenText("sBodyRecCount", "单身笔数"), DisplayConvertMode()));
    // The body counts the rows it holds itself, not a server total. Row 2 of 5 reads "2/5"; a
    // closed or empty body, or one without a current row, keeps "0/0".
    std::string counter = "0/0";
    TDataSet* body = dm ? dm->cdsBody1 : nullptr;
    if (body && body->Active() && body->RecNo() > 0 && body->RecordCount() > 0)
        counter = IntToStr(body->RecNo()) + "/" + IntToStr(body->RecordCount());
    SetStatusPanel(3, ConvertText(counter, DisplayConvertMode()));
}

void TfrmDouble::pgHeadResize(TObject*) {
    // Keeps the height the user gives the head by dragging the splitter. The browse page is left
    // out because it fills the client area: that height, taken over, would leave no room for the
    // body on the next edit page.
    if (OpenMode() == 10 && pgHead && pgHead->ActivePage() != tbsBrowse) HeadPageHeight = pgHead->Height();
}

void TfrmDouble::pnlHeadResize(TObject*) { PlaceConfirmStamp(); }

// Pins the stamp to the panel's upper right corner with a margin of 5. On a panel 800 wide a stamp
// 60 wide gets its left edge at 735. A hidden panel is skipped.
void TfrmDouble::PlaceConfirmStamp() {
    if (!pnlHead || !ImgConfirm || !pnlHead->Visible()) return;
    // SetBounds counts from the parent's corner, so the stamp must belong to pnlHead before it is
    // placed by the panel's width.
    if (ImgConfirm->Parent() != pnlHead) ImgConfirm->SetParent(pnlHead);
    ImgConfirm->SetBounds(pnlHead->Width() - ImgConfirm->Width() - 5, 5, ImgConfirm->Width(), ImgConfirm->Height());
}

void TfrmDouble::pgBodyEnter(TObject*) {}

void TfrmDouble::gdHeadDblClick(TObject* Sender) {
    TfrmSingle::gdHeadDblClick(Sender);
    // The inherited double click may have switched the page, so the layout is worked out again for
    // whichever page is active now.
    pgHeadChange(pgHead);
}

void TfrmDouble::miBBSelectAllClick(TObject* Sender) {
    TfrmSingle::miBBSelectAllClick(Sender);
    if (pgHead && tbsBrowse) {
        // The page is switched before the alignment. pgHeadResize ignores sizes while the browse
        // page is active; the other way round the stretched height could be stored as the edit
        // page's height.
        pgHead->SetActivePage(tbsBrowse);
        pgHead->SetAlign(alClient);
    }
    if (pgBody) pgBody->SetVisible(false);
}

void TfrmDouble::ShowEditState(uint8_t Mode) {
    TfrmSingle::ShowEditState(Mode);
    // Mode 1 is browsing. FormKeyDown and gdBody1Enter test the grid's read-only flag set here, so
    // it also decides whether the lookup keys and entering the body start an edit.
    if (gdBody1) gdBody1->SetReadOnly(Mode == 1);
    if (pnlFoot) {
        pnlFoot->SetEnabled(Mode != 1);
        // The foot's buttons are switched one by one in addition to their panel. Other controls on
        // the foot keep their own enabled flag and depend on the panel's.
        for (int i = 0; i < pnlFoot->ControlCount(); ++i)
            if (dynamic_cast<TBitBtn*>(pnlFoot->Controls(i)) || dynamic_cast<TSpeedButton*>(pnlFoot->Controls(i)))
                pnlFoot->Controls(i)->SetEnabled(Mode != 1);
    }
}

void TfrmDouble::UpdateControls() {
    TfrmSingle::UpdateControls();
    if (!DataModule) return;
    // Runs after the inherited method, which may have enabled these commands from the record and
    // the rights. A confirmed, refused or void document takes them away again; put before it, the
    // lock would be overwritten.
    if (IsDocumentLocked())
        for (TComponent* c : std::initializer_list<TComponent*>{btnEdit, miEdit, btnDelete, miDelete})
            if (c) SetEnabledOf(c, false);
    if (mnuCopy) {
        mnuCopy->SetVisible(false);
        // A copy is a new document: it also needs the right to add.
        mnuCopy->SetEnabled(btnFirst && btnFirst->Enabled() && CopyAllowed());
    }
    ShowConfirmStamp();
    if (btnAttach) {
        // An enabled miLast is taken as the sign that a record is being browsed. The modify state
        // is named separately, and any other state leaves the button off, as does
        // AttachmentsEnabled at false.
        btnAttach->SetEnabled(AttachmentsEnabled && ((miLast && miLast->Enabled()) || EditState == esModify));
        btnAttach->SetImageIndex(HasAttachment() ? 17 : 16);
    }
    // The body exports follow the head's export item, so whatever disables that one for lack of
    // data or rights disables these too.
    const bool excel = miTable2Excel && miTable2Excel->Enabled() && BuildFeatures().XlsExport;
    for (TMenuItem* m : {miBodyToExcel, miBodyToExcel2})
        if (m) m->SetEnabled(excel);
    UpdateWorkflowActions();
}

// ---- small rules --------------------------------------------------------------------------------------------

bool TfrmDouble::IsAfterClosingDate() {
    // True means the document may be changed. Without a closing rule, a positive closing date, a
    // data module or a date field there is nothing to compare, and the change is allowed.
    TdmBase* dm = BaseModule();
    if (!ClosingInForce || ClosingDate <= 0 || !dm) return true;
    TField* f = dm->DocDateField.empty() ? nullptr : dm->cdsMain->FindField(dm->DocDateField);
    if (!f) return true;
    // A date field left empty keeps 0, which cannot be later than a positive closing date. An
    // undated document therefore counts as closed, and Modify, Delete and Save refuse it.
    TDateTime date = 0;
    if (!f->IsNull()) {
        if (f->DataType() == TFieldType::ftDate || f->DataType() == TFieldType::ftDateTime)
            date = f->AsDateTime();
        else
            date = YMDToDate(f->AsString());
    }
    // The closing day itself is closed. With ClosingDate 45000 a document of day 45000 gives false
    // and one of day 45001 gives true.
    return date > ClosingDate;
}

bool TfrmDouble::IsDocumentLocked() {
    // Null, "N" and any value not listed below leave the document open, and so does a missing
    // confirm field.
    TField* field = CurrentConfirmField();
    if (!field || field->IsNull()) return false;
    const std::string t = field->AsString();
    return t == "Y" || t == "U" || t == "V";
}

void TfrmDouble::CollectStatusKeyControls() {
    // Both arrays share one index: slot i holds either an editor component or a body field, or
    // neither. They are emptied first because pointers from an earlier read may belong to fields
    // that no longer exist.
    StatusKeyControls.fill(nullptr);
    StatusKeyBodyFields.fill(nullptr);
    TdmDouble* dm = DoubleModule();
    const std::vector<std::string> names = KeyNames(StatusKeyFields);
    // The slots are a fixed array, so a longer list is refused loudly instead of being cut or
    // written past its end.
    if (names.size() > StatusKeyControls.size())
        throw Exception("StatusKeyFields names more than 5 fields: " + StatusKeyFields);
    for (size_t i = 0; i < names.size() && dm; ++i) {
        TField* field = dm->cdsBody1->Active() ? dm->cdsBody1->FindField(names[i]) : nullptr;
        // A column edited by a form component shows that component's text instead of the field's.
        const TwwControlType type = gdBody1 && field ? gdBody1->ControlTypeOf(field) : TwwControlType{};
        // For a custom editor Param1 is the component's name, as in the entries CreateUdfEditors
        // adds to the grid's control types. A name that is not found leaves the slot empty, and
        // ShowKeyInStatus passes over it.
        if (SameText(type.Kind, "CustomEdit"))
            StatusKeyControls[i] = type.Param1.empty() ? nullptr : FindComponent(type.Param1);
        else
            StatusKeyBodyFields[i] = field;
    }
}

void TfrmDouble::ShowKeyInStatus() {
    // A new read of the head makes the body's fields anew: the slots are filled again before they are read.
    CollectStatusKeyControls();
    std::string text;
    // Each filled slot adds its trimmed text and a blank, and the last blank is cut off
    // afterwards: "A01 " and "0002 " give "A01 0002". An empty key still adds its blank.
    for (size_t i = 0; i < StatusKeyControls.size(); ++i) {
        if (auto* edit = dynamic_cast<TCustomEdit*>(StatusKeyControls[i]))
            text += Trim(edit->Text()) + " ";
        else if (StatusKeyBodyFields[i])
            text += Trim(StatusKeyBodyFields[i]->Text()) + " ";
    }
    if (!text.empty()) text.pop_back();
    SetStatusPanel(1, text);
}

// Called by Save before anything is sent to the server. True lets the save go on, either because
// there are rows, because the screen does not insist on them, or because the user agreed.
bool TfrmDouble::CheckBodyNotEmpty() {
    TdmDouble* dm = DoubleModule();
    // A body the user cannot see, hidden or squeezed to a height of 5 or less, is not asked for
    // rows.
    if (!pgBody || !gdBody1 || !pgBody->Visible() || !gdBody1->Visible() || pgBody->Height() <= 5) return true;
    if (!dm || DataSetHasRecords(dm->cdsBody1)) return true;
    const std::string text = ScreenText("sNoBodyRec", "单身没有资料");
    if (EmptyBodyCheck == 2) {
        FBrokers->ShowMessageByCode("E", "000032", {text});
        return false;
    }
    // Only OK continues; closing or declining the question counts as a refusal, just like the
    // error case above.
    if (EmptyBodyCheck == 1) return FBrokers->ShowMessageByCode("W", "100079", {text}, 936, false) == mrOk;
    return true;
}

// ---- confirmation, void and batch confirmation ----------------------------------------------------------------

TConfirmCommands ConfirmCommandsFor(bool IsNull, const std::string& Value) {
    // A null status is treated as "N", a document nobody has confirmed. "V" and any unknown value
    // fall through to the default-built result at the end.
    if (IsNull || Value == "N") return {true, false, true};
    if (Value == "Y") return {false, true, false};
    if (Value == "U") return {true, true, false};
    return {};
}

// The names returned are those of the bitmaps FormCreate loads. Null, "N" and unknown values give
// "", which means no stamp.
std::string ConfirmStampFor(bool IsNull, const std::string& Value) {
    if (IsNull) return "";
    if (Value == "Y") return "CONFIRM";
    if (Value == "U") return "NOGOOD";
    if (Value == "V") return "INVALID";
    return "";
}

// Joins one document's keys with "-" and ends it with a comma: "A01" and "0007" add "A01-0007,".
// Count is the number of failures including this one, so the fifth, tenth and so on also end the
// line.
void AppendFailedKeys(std::string& Text, const std::vector<std::string>& KeyValues, int Count) {
    std::string keys;
    for (const std::string& k : KeyValues) keys += k + "-";
    if (!keys.empty()) keys.pop_back();
    Text += keys + ",";
    if (Count > 0 && Count % 5 == 0) Text += "\r\n";
}

// Anything that is not a one-dimensional array, and any index outside its bounds, gives an empty
// variant. Calls can therefore be nested on an answer of unknown shape without testing each level
// first.
OleVariant ElementOf(const OleVariant& value, int i) {
    const OleVariant& v = value.Deref();
    if (!v.IsArray() || v.DimCount() != 1 || i < v.LowBound(1) || i > v.HighBound(1)) return OleVariant();
    return v.GetElement({i}).Deref();
}

namespace {

// Set once by the dialogs' unit when the program starts; read by every screen.
std::atomic<TfrmDouble::TConfirmDateDialogFactory> confirmDateDialogFactory{nullptr};

// Arrays are ruled out before AsString is called, since only a single value can be shown as a
// text.
bool IsShownText(const OleVariant& v) { return !v.IsEmpty() && !v.IsNull() && !v.IsArray() && !v.AsString().empty(); }

// The ten arguments of a coded answer: element i of its argument array to argument i, the rest empty.
std::vector<TVarRec> CodedArguments(const OleVariant& Desc) {
    // The result has ten entries whatever the answer holds. A list of two fills the first two and
    // leaves eight empty texts; entries after the tenth are dropped so that args is not overrun.
    // An answer without a list gives ten empty texts.
    std::vector<TVarRec> args(10, TVarRec(std::string()));
    const OleVariant list = ElementOf(Desc, 2);
    if (list.IsArray() && list.DimCount() == 1)
        VarArrayForEach(list, [&, n = size_t{0}](int, const OleVariant& e) mutable {
            args[n++] = TVarRec(VarToStr(e.Deref()));
            return n < 10;
        });
    return args;
}

// A head field's value as the commands read it: null, or its text.
struct TFieldText {
    // Taken once and kept as plain text, so it stays valid when the head is reopened and its
    // fields are made anew.
    bool Null = true;
    std::string Text;
};
TFieldText ReadFieldText(const TField* f) {
    if (!f || f->IsNull()) return {};
    return {false, f->AsString()};
}

}  // namespace

void TfrmDouble::SetConfirmDateDialogFactory(TConfirmDateDialogFactory Factory) { confirmDateDialogFactory = Factory; }

std::unique_ptr<IConfirmDateDialog> TfrmDouble::CreateConfirmDateDialog() {
    // Copied into a local variable so that the test and the call use the same pointer even if
    // another thread changes the factory in between. Without a factory the result is null, which
    // BuildConfirmParams reports to the user.
    TConfirmDateDialogFactory factory = confirmDateDialogFactory;
    return factory ? factory(*this) : nullptr;
}

// With a field name the field is looked up on each call, because reopening the head creates new
// field objects. Without a name a pointer set earlier is accepted only while it is still among the
// head's fields.
TField* TfrmDouble::CurrentConfirmField() {
    TdmBase* dm = BaseModule();
    TDataSet* head = dm ? dm->cdsMain : nullptr;
    if (!Trim(ConfirmFieldName).empty()) {
        ConfirmField = head && head->Active() ? head->FindField(ConfirmFieldName) : nullptr;
        return ConfirmField;
    }
    // Compared by address only: a field of a closed head is gone and must not be read.
    if (ConfirmField && head) {
        for (TField* f : head->Fields())
            if (f == ConfirmField) return ConfirmField;
    }
    // A pointer that was not found is cleared, so a later field that happens to get the same
    // address is not mistaken for it.
    ConfirmField = nullptr;
    return nullptr;
}

// Switches one group of commands: 0 confirm, 1 unconfirm, 3 void; 2 and 4 take the void commands
// away. A command needs the user's right as well as the host's operation bit: 32, 64 or 128. The
// miGo items ask for CanSendWorkflow in place of the direct right. Enable matters to groups 0 and
// 1 only.
void TfrmDouble::SetConfirmActions(int Group, bool Enable) {
    const bool confirmBit = (FOperationFlags & 32u) != 0, unconfirmBit = (FOperationFlags & 64u) != 0,
               voidBit = (FOperationFlags & 128u) != 0;
    auto set = [](std::initializer_list<TComponent*> items, bool enabled) {
        for (TComponent* c : items)
            if (c) SetEnabledOf(c, enabled);
    };
    // Groups 2 and 3 also lift the pressed button and the check marks; group 4 leaves them as they
    // are. miInvalidClick reads the check mark to choose between voiding and undoing it.
    auto release = [&] {
        if (btnInvalid) btnInvalid->SetDown(false);
        for (TMenuItem* m : {miInvalid, miGoInvalid})
            if (m) m->SetChecked(false);
    };
    switch (Group) {
    case 0:
        set({btnConfirm, miConfirm}, Enable && CanConfirm && confirmBit);
        set({miGoConfirm}, Enable && CanSendWorkflow && confirmBit);
        break;
    case 1:
        set({btnUnConfirm, miUnConfirm}, Enable && CanUnconfirm && unconfirmBit);
        set({miGoUnConfirm}, Enable && CanSendWorkflow && unconfirmBit);
        break;
    case 2:
        set({btnInvalid, miInvalid, miGoInvalid}, false);
        release();
        break;
    case 3:
        set({btnInvalid, miInvalid}, CanVoid && voidBit);
        set({miGoInvalid}, CanSendWorkflow && voidBit);
        release();
        break;
    case 4:
        set({btnInvalid, miInvalid, miGoInvalid}, false);
        break;
    default:
        break;
    }
}

// Brings stamp and confirmation commands in line with the current record's status. It first
// switches everything off and then allows what the status permits: null and "N" allow confirm and
// void, "U" confirm and unconfirm, "Y" unconfirm, "V" nothing.
void TfrmDouble::ShowConfirmStamp() {
    // Done before any early return, so a closed or empty head, or a screen without a confirm
    // field, ends with all these commands disabled.
    SetConfirmActions(0, false);
    SetConfirmActions(1, false);
    SetConfirmActions(2, false);
    static const TBitmap kNoStamp;
    // An empty bitmap replaces the picture at once; otherwise the stamp of the record shown before
    // would stay on a record that has none.
    if (ImgConfirm) ImgConfirm->SetPicture(&kNoStamp);
    TdmBase* dm = BaseModule();
    TDataSet* head = dm ? dm->cdsMain : nullptr;
    // An empty head normally has no status to show, but while the first record is being inserted
    // the data set can still count as empty, hence the exception for dsInsert.
    if (!head || !head->Active() || (head->IsEmpty() && head->State() != dsInsert)) return;
    TField* field = Trim(ConfirmFieldName).empty() ? nullptr : head->FindField(ConfirmFieldName);
    if (!field) return;
    const TFieldText value = ReadFieldText(field);
    TField* workflow = CurrentWorkflowField();
    TMenuItem* const confirmErp = mConfirmErp;
    TMenuItem* const updateConfirm = mUpdateConfirm;
    const std::string status = workflow ? workflow->AsString() : std::string();
    if (workflow) {
        // Both workflow items start disabled. The branches below enable them again only for the
        // status values they name.
        for (TMenuItem* m : {confirmErp, updateConfirm})
            if (m) m->SetEnabled(false);
        // One menu item serves both directions: its caption offers to confirm while the status is
        // not "Y", and to take the confirmation back when it is.
        if (confirmErp)
            confirmErp->SetCaption(ConvertText(value.Text != "Y" ? "审核'已核准'单据" : "取消审核'未处理'单据", DisplayConvertMode()));
    }
    const TBitmap* stamp = nullptr;
    if (value.Null || value.Text == "N") {
        SetConfirmActions(0, true);
        SetConfirmActions(1, false);
        SetConfirmActions(3, true);
        if (workflow) {
            // Confirming through this item needs workflow status "3" as well as the ordinary
            // confirm right and operation bit.
            if (confirmErp) confirmErp->SetEnabled(status == "3" && CanConfirm && (FOperationFlags & 32u));
            if (updateConfirm) updateConfirm->SetEnabled(status == "3");
        }
    } else if (value.Text == "U") {
        stamp = &NoGoodBitmap;
        SetConfirmActions(0, true);
        SetConfirmActions(1, true);
        SetConfirmActions(2, false);
        if (workflow) {
            if (confirmErp) confirmErp->SetEnabled(status == "0");
            if (updateConfirm) updateConfirm->SetEnabled(status != "0");
            if (confirmErp) confirmErp->SetEnabled(btnConfirm && btnConfirm->Enabled());
        }
    } else if (value.Text == "Y") {
        stamp = &ConfirmBitmap;
        SetConfirmActions(0, false);
        SetConfirmActions(1, true);
        SetConfirmActions(2, false);
        if (workflow) {
            if (confirmErp) confirmErp->SetEnabled(status == "0");
            if (updateConfirm) updateConfirm->SetEnabled(false);
        }
    } else if (value.Text == "V") {
        stamp = &InvalidBitmap;
        SetConfirmActions(0, false);
        SetConfirmActions(1, false);
        SetConfirmActions(4, false);
    }
    if (ImgConfirm) {
        if (stamp) ImgConfirm->SetPicture(stamp);
        ImgConfirm->Repaint();
    }
}

void TfrmDouble::UpdateBatchMenu() {
    TfrmSingle::UpdateBatchMenu();
    // Batch confirmation needs a named confirm field, because BatchConfirm reads each row's status
    // by that name.
    const bool named = !Trim(ConfirmFieldName).empty(), browse = EditState == esBrowse;
    if (miBBConfirm) miBBConfirm->SetEnabled(CanConfirm && browse && named);
    if (miBBCancelConfirm) miBBCancelConfirm->SetEnabled(CanUnconfirm && browse && named);
    // Selecting rows makes sense as long as one of the batch commands could be used, so the select
    // items and the selection column follow the three of them.
    const bool select = (miBBConfirm && miBBConfirm->Enabled()) || (miBBCancelConfirm && miBBCancelConfirm->Enabled()) ||
                        (miBBPrint && miBBPrint->Enabled());
    if (miBBSelectAll) miBBSelectAll->SetEnabled(select);
    if (miBBUnSelectAll) miBBUnSelectAll->SetEnabled(select);
    if (TdmSingle* dm = SingleModule(); dm && dm->cdsMain->Active()) dm->SetMultiSelectVisible(select);
    // Must come last. Without selected rows the batch commands are off, but the select-all items
    // above were set from their state before this, so the user can still make the selection that
    // turns them on.
    if (!gdHead || gdHead->Selected()->Count() == 0)
        for (TMenuItem* m : {miBBConfirm, miBBCancelConfirm, miBBPrint})
            if (m) m->SetEnabled(false);
}

void TfrmDouble::miInvalidClick(TObject*) {
    // The question comes before the action is chosen; any answer but OK leaves the document as it
    // is.
    if (FBrokers->ShowMessageByCode("C", "200002", {}) != mrOk) return;
    ChangeConfirmState(miInvalid && miInvalid->Checked() ? caUndoVoid : caVoid, false);
}

void TfrmDouble::CopyHeadToBodyRows() {
    TdmDouble* dm = DoubleModule();
    // Without a field map or an open body there is nothing to carry over, and neither case is an
    // error. Save and ChangeVoidState call this without testing first.
    if (!dm || Trim(dm->HeadBodyFieldMap).empty()) return;
    if (!dm->cdsBody1->Active()) return;
    CopyHeadToEveryBodyRow();
}

// The mapped head fields are written into every body row, from the first; a row goes into edit (and is
// stamped and posted) only when one of them differs, so a row left alone keeps its FLAG. The current row
// stays.
void TfrmDouble::CopyHeadToEveryBodyRow() {
    TdmDouble* dm = DoubleModule();
    TwwClientDataSet* body = dm->cdsBody1;
    // The controls are disabled during the walk so the grid does not follow each row, and the
    // bookmark brings the user's row back. If a row raises, the controls are enabled again before
    // the exception goes on.
    const TBookmark at = body->GetBookmark();
    body->DisableControls();
    try {
        for (body->First(); !body->Eof(); body->Next()) {
            dm->CopyMappedHeadFields();
            if (IsEditing(body)) body->Post();
        }
        if (body->BookmarkValid(at)) body->GotoBookmark(at);
    } catch (...) {
        body->EnableControls();
        throw;
    }
    body->EnableControls();
}

bool TfrmDouble::ChangeVoidState(uint8_t Action) {
    // Voids a document or undoes it without the transaction server: the status is written into the
    // head and the body rows, then both are sent in one apply. False covers a missing field, a
    // refused apply and any exception, which ends here.
    TdmDouble* dm = DoubleModule();
    TField* field = CurrentConfirmField();
    if (!dm || !field) return false;
    TDataSet* owner = field->DataSet();
    TwwClientDataSet* head = dm->cdsMain;
    // Whatever goes wrong, nothing of this change stays behind to ride along with the next apply.
    auto discard = [&]() noexcept {
        // The confirm field may belong to a data set other than the head, so both are undone; if
        // they are the same, the second round finds nothing left. Each has its own catch so that
        // trouble with one does not keep the other from being undone, and nothing may escape a
        // noexcept lambda.
        for (TDataSet* ds : {owner, static_cast<TDataSet*>(head)}) {
            try {
                if (IsEditing(ds)) ds->Cancel();
                if (auto* cds = dynamic_cast<TCustomClientDataSet*>(ds)) cds->CancelUpdates();
            } catch (...) {
            }
        }
    };
    try {
        {
            // The head's events stay off only for this block. They are back before the body rows
            // are written below.
            TDataSourceEventsOff events(dm->dsMain);
            // The data modules read the edit state, so the screen is put in modify before the
            // owner goes into edit.
            SetEditState(esModify);
            dm->RefreshServerDate();
            owner->Edit();
            SetFieldText(field, Action == caVoid ? "V" : "N");
            // The head's own events are off, so the audit stamp the edit would have set is set here: a
            // void is a change like any other, and the server's lock wants FLAG one further. It is the
            // pending stamp, so the head's edit that the body rows' posts start does not count again.
            try {
                if (owner->FindField("FLAG")) dm->StampPendingAuditFields(owner);
            } catch (const std::exception&) {
                // A FLAG that is no counter: the server refuses the apply, which reports it.
            }
            owner->Post();
        }
        // The map is swapped for a moment. With a body confirm field the rows get the status
        // alone, for example "S->BS" for fields S and BS; without one the usual map is used. The
        // saved map is put back on the normal path and in the catch.
        const std::string map = dm->HeadBodyFieldMap;
        try {
            if (!Trim(BodyConfirmFieldName).empty()) dm->HeadBodyFieldMap = ConfirmFieldName + "->" + BodyConfirmFieldName;
            CopyHeadToBodyRows();
        } catch (...) {
            dm->HeadBodyFieldMap = map;
            SetEditState(esBrowse);
            throw;
        }
        dm->HeadBodyFieldMap = map;
        SetEditState(esBrowse);
        // A refused apply leaves the changes in the data sets, so they are discarded before false
        // is returned.
        if (dm->ApplyDataSet(head)) return true;
        discard();
        return false;
    } catch (...) {
        discard();
        if (EditState != esBrowse) SetEditState(esBrowse);
        return false;
    }
}

// Runs one confirmation command on the current document. False is returned only when voiding or
// undoing a void failed. A command that is not allowed answers true with nothing done, and a
// failed transaction answers true after its message.
bool TfrmDouble::ChangeConfirmState(uint8_t Action, bool AskDate) {
    LastConfirmAction = Action;
    TdmDouble* dm = DoubleModule();
    if (!dm || !dm->CheckDataRights() || !CanChangeConfirm(Action)) return true;
    bool result = true;
    if (Action == caUndoVoid || Action == caVoid) {
        result = ChangeVoidState(Action);
    } else {
        OleVariant answer;
        if (RunConfirmTransaction(OleVariant(), answer, AskDate)) {
            AfterConfirmSucceeded(Action, OleVariant(), answer);
            // Save may call this while the state is still add, and it reads the head's fields
            // afterwards. A confirmation in that state therefore leaves the head open as it is; in
            // the other cases the requery fetches what the server changed.
            if (!(Action == caConfirm && EditState == esAdd)) RefreshQuery();
            if (Action == caConfirm) ShowConfirmResult(answer, true);
        } else {
            AfterConfirmFailed(Action, OleVariant(), answer);
            ShowConfirmResult(answer, false);
            RefreshQuery();
        }
    }
    ApplyRights();
    return result;
}

bool TfrmDouble::RunConfirmTransaction(const OleVariant& Params, OleVariant& Result, bool AskDate) {
    Result = OleVariant();
    return CallTransactionServer(Params, Result, AskDate);
}

bool TfrmDouble::CallTransactionServer(const OleVariant&, OleVariant& Result, bool AskDate) {
    Result = OleVariant();
    OleVariant params, target;
    // When the parameters cannot be built, for instance because the user left the date dialog,
    // Result stays empty. ShowConfirmResult then finds neither a description nor a text and shows
    // nothing further.
    if (!BuildConfirmParams(LastConfirmAction, AskDate, params, target)) return false;
    return InvokeTransactionServer("DoIt2", params, target, Result);
}

// Calls one member of the transaction server and packs its outcome into an array 0 to 2. On
// success only element 2 is filled, with ReturnSeq. On failure 0 is the error code, 1 the
// description ShowConfirmResult looks into for a coded message, and 2 the plain text.
bool TfrmDouble::InvokeTransactionServer(const std::string& Member, OleVariant& Params, const OleVariant& Target,
                                         OleVariant& Result) {
    // The class is registered before it is created by its ProgID in the next line.
    RegisterTxnServerClass();
    OleVariant server = CreateOleObject(kTxnServerProgId);
    // Our transaction server books through the application server this screen is connected to.
    if (DataModule && !DataModule->AppServer.IsEmpty()) server.Put("AppServer", DataModule->AppServer);
    bool ok = false;
    {
        // The busy cursor lasts for the call itself. Params goes by reference, so the server can
        // write into it, and the target is passed as two plain texts.
        TScreenCursorScope busy(crHourGlass);
        ok = server
                 .Invoke(Member, {OleVariant::ByRef(&Params),
                                  OleVariant::ArrayOf({OleVariant(VarToStr(ElementOf(Target, 0))),
                                                       OleVariant(VarToStr(ElementOf(Target, 1)))})})
                 .AsBoolean();
    }
    Result = OleVariant::CreateArray({{0, 2}});
    if (ok) {
        Result.PutElement({2}, server.Get("ReturnSeq"));
    } else {
        Result.PutElement({0}, server.Get("ErrorCode"));
        Result.PutElement({1}, server.Get("ResultDesc"));
        Result.PutElement({2}, server.Get("ErrorDescript"));
    }
    // The server is closed after its result properties have been read, not before.
    server.Invoke("CloseCOM");
    return ok;
}

void TfrmDouble::GetTransactionProgram(std::string& Program) { Program = FBrokers ? FBrokers->ProgramCode : std::string(); }

void TfrmDouble::GetTransactionTarget(OleVariant& Target) {
    std::string progId, program, info;
    GetTransactionProgID(progId);
    GetTransactionProgram(program);
    if (FBrokers) FBrokers->GetTxnServerInfo(info);
    // The broker's answer has the form "class;program", and each part that is not blank replaces
    // the default. "X.Y;T01" replaces both, "X.Y" only the ProgID, ";T01" only the program.
    const size_t semi = info.find(';');
    const std::string cls = Trim(info.substr(0, semi));
    const std::string txn = semi == std::string::npos ? std::string() : Trim(info.substr(semi + 1));
    if (!cls.empty()) progId = cls;
    if (!txn.empty()) program = txn;
    Target = OleVariant::ArrayOf({OleVariant(progId), OleVariant(program)});
}

// Builds the argument array for the transaction server and the pair naming its target. False means
// the command must not run: no data module, no dialog, no usable date field, a cancelled dialog or
// a date that CheckConfirmDate refuses.
bool TfrmDouble::BuildConfirmParams(uint8_t Action, bool AskDate, OleVariant& Params, OleVariant& Target) {
    TdmDouble* dm = DoubleModule();
    if (!dm) return false;
    TwwClientDataSet* head = dm->cdsMain;
    const std::vector<std::string> keys = KeyNames(dm->KeyFields);
    const int n = static_cast<int>(keys.size());
    // With n keys the slots are 0 to n+6: 2 the direction, 3 to n+2 the keys, n+3 FLAG, n+5 the
    // confirmation date, n+6 the program. For two keys these are 3 and 4, then 5, 7 and 8. The
    // server reads by position, so a slot cannot be moved on this side alone.
    OleVariant detail = OleVariant::CreateArray({{0, n + 6}});
    detail.PutElement({0}, OleVariant(std::string()));
    detail.PutElement({1}, OleVariant("N"));
    detail.PutElement({2}, OleVariant(Action == caConfirm ? "DO" : Action == caUnconfirm ? "UNDO" : ""));
    for (int i = 0; i < n; ++i) {
        // A key the head lacks still fills its slot, with an empty text, so the values after it
        // keep their positions.
        TField* f = head->FindField(keys[static_cast<size_t>(i)]);
        detail.PutElement({3 + i}, OleVariant(f ? f->AsString() : std::string()));
    }
    // A document being added carries the number the server gave it, not what the screen shows.
    if (Action == caConfirm && EditState == esAdd && dm->AutoKey && n > 0) detail.PutElement({n + 2}, OleVariant(AutoNumberValue));
    int flag = 0;
    // FLAG is sent as a whole number without sign, so 3 stored as a float goes out as 3. A null or
    // missing FLAG is sent as 0.
    if (TField* f = head->FindField("FLAG"); f && !f->IsNull()) flag = static_cast<int>(std::llround(std::fabs(f->AsFloat())));
    detail.PutElement({n + 3}, OleVariant(flag));
    detail.PutElement({n + 4}, OleVariant(std::string()));
    GetTransactionTarget(Target);
    Params = OleVariant::CreateArray({{0, 9}});
    Params.PutElement({0}, OleVariant("TXN" + VarToStr(ElementOf(Target, 1))));
    Params.PutElement({1}, OleVariant(FBrokers->CompanyID));
    Params.PutElement({2}, OleVariant("S"));
    Params.PutElement({3}, OleVariant(FBrokers->UserID));
    Params.PutElement({4}, OleVariant(std::string()));
    // Without a dialog the date is today's when SYS025 is "1" and otherwise the one already in the
    // document. Confirming sends a date this way, unconfirming does not.
    if (!AskDate && LastConfirmAction == caConfirm) {
        const TDateTime date = FBrokers->SysParam("SYS025") == "1"
                                   ? Now()
                                   : YMDToDate(head->FieldByName(ConfirmDateFieldName)->AsString());
        // The date goes through the display format and back with the same kind and separator. What
        // is sent is its year-month-day text, without any time of day.
        const std::string shown = DateToStrByKind(DateFormatKind, DateSeparator, date);
        detail.PutElement({n + 5}, OleVariant(DateStrToYMD(shown, DateFormatKind, DateSeparator)));
    }
    if (AskDate) {
        // The dialog is made on the first use and kept for the following confirmations.
        if (!ConfirmDateDialog) ConfirmDateDialog = CreateConfirmDateDialog();
        if (!ConfirmDateDialog) {
            ShowMessage("There is no confirmation-date dialog !");
            return false;
        }
        try {
            TField* f = head->FieldByName(ConfirmDateFieldName);
            // Reading the confirm date field and preparing the dialog share one try, so a missing
            // field ends in the message below instead of an exception.
            ConfirmDateDialog->Prepare(FBrokers->SysParam("SYS025"), f->AsString(), f->DisplayLabel());
        } catch (const std::exception&) {
            ShowMessage("There is no ConfirmDate !");
            return false;
        }
        if (ConfirmDateDialog->Execute() != mrOk) return false;
        const std::string date = ConfirmDateDialog->AcceptedDate();
        detail.PutElement({n + 5}, OleVariant(date));
        // The slot has been filled already, but a refused date ends the method before detail is
        // put into Params, so it is not sent.
        if (!CheckConfirmDate(date)) return false;
    }
    std::string program;
    GetProgramCode(program);
    detail.PutElement({n + 6}, OleVariant(program));
    Params.PutElement({5}, detail);
    Params.PutElement({6}, OleVariant(UICodePage()));
    Params.PutElement({7}, OleVariant(IntToStr(SystemCodePage())));
    Params.PutElement({8}, OleVariant(FBrokers->ProgramAttrs.Flag7));
    return true;
}

// Tells the user how a single confirmation ended. A coded description takes precedence over the
// plain text: its element 0 is the message kind, 1 the code, 2 the arguments.
void TfrmDouble::ShowConfirmResult(const OleVariant& Result, bool Succeeded) {
    const OleVariant text = ElementOf(Result, 2);
    if (Succeeded) {
        if (IsShownText(text)) ShowMessage(text.AsString());
        return;
    }
    const OleVariant desc = ElementOf(Result, 1);
    if (desc.IsArray()) {
        const std::string kind = VarToStr(ElementOf(desc, 0));
        // The first letter of the kind selects the type of message box, while the abort in the
        // next line needs the kind to be exactly "E".
        FBrokers->ShowMessageByCode(kind.substr(0, 1), VarToStr(ElementOf(desc, 1)), CodedArguments(desc), 936, true);
        // The abort leaves ChangeConfirmState at once, so its requery and ApplyRights are not run
        // after such an error.
        if (kind == "E") Abort();
        return;
    }
    if (IsShownText(text)) ShowMessage(text.AsString());
}

// The batch form of ShowConfirmResult returns the user's answer instead of aborting, so one bad
// document does not end the run. 0 means nothing was asked.
int TfrmDouble::ShowBatchConfirmResult(const OleVariant& Result, bool Succeeded) {
    const OleVariant text = ElementOf(Result, 2);
    if (Succeeded) {
        if (IsShownText(text)) ShowMessage(text.AsString());
        return 0;
    }
    const OleVariant desc = ElementOf(Result, 1);
    if (desc.IsArray()) {
        // During a batch an error is shown as message type "T", whose answer BatchConfirm uses to
        // go on, go on silently or stop. Coded messages of another kind are passed over.
        if (VarToStr(ElementOf(desc, 0)) == "E" && BatchRunning)
            return FBrokers->ShowMessageByCode("T", VarToStr(ElementOf(desc, 1)), CodedArguments(desc), 936, true);
        return 0;
    }
    if (IsShownText(text)) ShowMessage(text.AsString());
    return 0;
}

// The per-row step of BatchConfirm. It does not call CanChangeConfirm or requery: the caller has
// already picked rows by their status and requeries once after the last one, since its bookmarks
// belong to the head as it is now.
bool TfrmDouble::ChangeConfirmStateBatch(uint8_t Action, int& Answer, bool ShowMessages, bool AskDate) {
    LastConfirmAction = Action;
    bool result = false;
    if (Action == caUndoVoid || Action == caVoid) {
        result = ChangeVoidState(Action);
    } else {
        OleVariant answer;
        if (RunConfirmTransaction(OleVariant(), answer, AskDate)) {
            AfterConfirmSucceeded(Action, OleVariant(), answer);
            if (Action == caConfirm && ShowMessages) Answer = ShowBatchConfirmResult(answer, true);
            result = true;
        } else {
            AfterConfirmFailed(Action, OleVariant(), answer);
            if (ShowMessages) Answer = ShowBatchConfirmResult(answer, false);
        }
    }
    ApplyRights();
    return result;
}

// Confirms or unconfirms the selected head rows one after another, counts the outcomes and shows
// one summary at the end. Rows whose status does not fit the action are passed over without being
// counted.
void TfrmDouble::BatchConfirm(uint8_t Action) {
    // Read by ShowBatchConfirmResult, which asks nothing while it is false; each way out of this
    // method sets it back.
    BatchRunning = true;
    int total = 0, succeeded = 0, exceptions = 0, failed = 0;
    std::string failedKeys = " ";
    TdmDouble* dm = DoubleModule();
    if (!dm || !gdHead) {
        BatchRunning = false;
        return;
    }
    TwwClientDataSet* head = dm->cdsMain;
    bool controlsOff = false, progress = false;
    // Both flags are cleared as they are used, so this can run before the summary, again after it
    // and once more from the catch without enabling the controls or closing the progress window
    // twice.
    auto finish = [&] {
        if (controlsOff) head->EnableControls();
        controlsOff = false;
        if (progress) ScreenProgressClose();
        progress = false;
    };
    try {
        const std::vector<TBookmark> rows = ScreenSelectedHeadRows();
        if (!rows.empty()) {
            head->DisableControls();
            controlsOff = true;
            bool showMessages = true;
            const std::vector<std::string> keys = KeyNames(dm->KeyFields);
            std::string title = Action == caConfirm ? "整批审核" : "整批撤销审核";
            ScreenProgressShow(ConvertText(title, DisplayConvertMode()), 0, static_cast<int>(rows.size()));
            progress = true;
            for (const TBookmark& row : rows) {
                // The bar steps before the row is tested, so skipped rows count too and it still
                // reaches the number of selected rows.
                ScreenProgressStepIt();
                if (!head->BookmarkValid(row)) continue;   // the row is gone since it was selected
                head->GotoBookmark(row);
                // Looked up per row: a confirmation may reopen the head and make its fields anew.
                TField* workflow = CurrentWorkflowField();
                const TFieldText confirm = ReadFieldText(Trim(ConfirmFieldName).empty() ? nullptr : head->FindField(ConfirmFieldName));
                // A workflow field, where there is one, must read "N", so documents in the
                // workflow are left out. Confirming takes rows with null or "N", unconfirming
                // those with "Y".
                const bool eligible = (!workflow || workflow->AsString() == "N") &&
                                      (Action == caConfirm ? (confirm.Null || confirm.Text == "N")
                                                           : (!confirm.Null && confirm.Text == "Y"));
                if (!eligible) continue;
                // Counts eligible rows, so it equals the sum of the other three. Of 10 selected
                // rows with 7 eligible, 5 done, 1 raised and 1 refused, the summary gives 7, 5, 1
                // and 1.
                ++total;
                // The keys are read before the call, because afterwards the head may stand on
                // another record or have new fields.
                std::vector<std::string> values;
                for (const std::string& k : keys)
                    if (TField* f = head->FindField(k)) values.push_back(f->AsString());
                int answer = 0;
                try {
                    if (ChangeConfirmStateBatch(Action, answer, showMessages, false)) {
                        ++succeeded;
                        continue;
                    }
                } catch (const std::exception&) {
                    // A row that raises is counted and the run goes on; its keys are not added to
                    // the list of failed documents.
                    ++exceptions;
                    continue;
                }
                ++failed;
                AppendFailedKeys(failedKeys, values, failed);
                // "Yes to all" goes on without further messages, which also leaves the later
                // answers at 0.
                if (answer == mrYesToAll) showMessages = false;
                // 0 (nothing was asked), yes and yes to all continue. Any other answer ends the
                // loop, and the rows left over are not counted.
                if (answer != 0 && answer != mrYes && answer != mrYesToAll) break;
            }
            gdHead->Selected()->Clear();
            if (size_t comma = failedKeys.rfind(','); comma != std::string::npos && comma + 1 == failedKeys.size())
                failedKeys.pop_back();
            std::string summary;
            if (failed > 0) {
                GetLangString("TfrmDouble", "sConfirmInfo", "共有%d笔资料,成功%d笔.异常%d笔.失败%d笔.失败的单据有:%s", false,
                              summary);
                summary = Format(summary, {total, succeeded, exceptions, failed, failedKeys});
            } else {
                GetLangString("TfrmDouble", "sConfirmInfo2", "共有%d笔资料,成功%d笔.异常%d笔.失败%d笔.", false, summary);
                summary = Format(summary, {total, succeeded, exceptions, failed});
            }
            // Controls and progress window are restored before the summary, so the message does
            // not appear over a frozen grid.
            finish();
            FBrokers->ShowMessageByCode("I", "200010", {ConvertText(summary, DisplayConvertMode())});
        }
        finish();
        // Runs even when no row was selected. In the catch below it is tried once more, so the
        // grid also shows the rows that were changed before a failure.
        RefreshQuery();
    } catch (...) {
        finish();
        try {
            RefreshQuery();
        } catch (...) {
            // The batch's own failure is the one to report.
        }
        BatchRunning = false;
        throw;
    }
    BatchRunning = false;
}

// ---- the data modules' view ---------------------------------------------------------------------------------

TComponent* TfrmDouble::ScreenBodyGrid() { return gdBody1; }

void TfrmDouble::ScreenSelectBodyFirstColumn() {
    if (gdBody1) gdBody1->SetSelectedIndex(0);
}

bool TfrmDouble::ScreenHeadPageActive() const { return !pgHead || pgHead->ActivePage() == tbsBrowse; }

bool TfrmDouble::ScreenBodyGridVisible() const { return pgBody && pgBody->Visible(); }

// ---- keys ---------------------------------------------------------------------------------------------------

void TfrmDouble::EnterBody() {
    if (pgBody && pgBody->PageCount() > 0) pgBody->SetActivePageIndex(0);
    // The layout comes before the focus: on the browse page the body is hidden, and a hidden grid
    // cannot take the focus.
    pgHeadChange(pgHead);
    try {
        if (gdBody1 && gdBody1->CanFocus()) gdBody1->SetFocus();
    } catch (const std::exception&) {
        // Focus is a courtesy.
    }
}

void TfrmDouble::FormKeyPress(TObject* Sender, TKeyChar& Key) {
    TWinControl* active = ActiveControl();
    // Enter is swallowed in a grid, so the inherited handling of the key does not see it.
    if (Key == 13 && IsGridControl(active)) {
        Key = 0;
        return;
    }
    // Enter on the head's last input control leads on to the body's first column, but only while a
    // document is being edited. A memo is left out because Enter starts a new line there.
    if (Key == 13 && EditState != esBrowse && active && !dynamic_cast<TMemo*>(active) && active == LastInputControl) {
        Key = 0;
        EnterBody();
        ScreenSelectBodyFirstColumn();
        return;
    }
    TfrmSingle::FormKeyPress(Sender, Key);
}

void TfrmDouble::FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
    // ShowEditState makes the body grid read-only while browsing. The lookup keys are cleared
    // there, so the inherited handler cannot open a lookup that would write into a row.
    if ((Key == VK_F2 || Key == VK_F3 || Key == VK_F4) && gdBody1 && gdBody1->ReadOnly() && ActiveControl() == gdBody1) {
        Key = 0;
        return;
    }
    if (Key == VK_DOWN && (Shift & ssCtrl)) {
        Key = 0;
        EnterBody();
        return;
    }
    TfrmSingle::FormKeyDown(Sender, Key, Shift);
}

void TfrmDouble::gdBody1KeyDown(TObject*, WORD& Key, TShiftState Shift) {
    TdmDouble* dm = DoubleModule();
    if (!dm || !gdBody1) return;
    // The grid has a hint only while the mouse is over a link.
    if ((Shift & ssCtrl) && EditState == esBrowse)
        if (QWidget* w = gdBody1->Widget())
            w->setCursor(gdBody1->Hint().empty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // Ctrl+Delete is how a body row is removed by key: SetBodyKeyOptions leaves the grid's own
    // deletion off during an edit. It needs the add or modify state, a writable grid and data set,
    // and at least one row.
    if (Key == VK_DELETE && (Shift & ssCtrl) && (EditState == esAdd || EditState == esModify) && !gdBody1->ReadOnly() &&
        !dm->cdsBody1->ReadOnly() && DataSetHasRecords(dm->cdsBody1)) {
        if (FBrokers->ShowMessageByCode("C", "000005", {std::string()}) == mrOk) CascadeDelete(dm->cdsBody1, false, false);
        // Cleared even when the user declines, so the grid does not act on the same key itself.
        Key = 0;
    }
}

void TfrmDouble::gdBody1KeyUp(TObject*, WORD&, TShiftState) {
    // The link stays armed only while key and button are held. Releasing either clears it, and the
    // next click follows nothing until it is armed again.
    LinkArmed = false;
    if (gdBody1)
        if (QWidget* w = gdBody1->Widget()) w->unsetCursor();
}

void TfrmDouble::gdBody1MouseUp(TObject*, TMouseButton, TShiftState, int, int) {
    LinkArmed = false;
    if (gdBody1)
        if (QWidget* w = gdBody1->Widget()) w->unsetCursor();
}

void TfrmDouble::SendLookupToSelf(unsigned Message) {
    // The control the popup menu was opened on travels along as its handle, so the lookup knows
    // its target as if the key had been pressed there. Without one, 0 is sent.
    auto* control = popOpenPickWin ? dynamic_cast<TWinControl*>(popOpenPickWin->PopupComponent) : nullptr;
    SendMessage(Handle(), Message, 0, control ? static_cast<LPARAM>(control->Handle()) : 0);
}

void TfrmDouble::miOpenPickWinClick(TObject*) { SendLookupToSelf(UM_F2KEY); }
void TfrmDouble::miOpenF3WindowClick(TObject*) { SendLookupToSelf(UM_F3KEY); }
void TfrmDouble::miOpenF4WindowClick(TObject*) { SendLookupToSelf(UM_F4KEY); }

void TfrmDouble::BodyCustomDlg(TObject* Sender) {
    if (BuildFeatures().LookupWindowExchange) FLookupMode = lmOpen;
    TdmBase* dm = BaseModule();
    // The editor's button works only while the head is in edit or insert, which gdBody1Enter sees
    // to when the body is entered. The editor itself is passed on; HandleF2Key recognises it by
    // its parent, the body grid.
    if (dm && IsEditing(dm->cdsMain)) {
        WORD key = VK_F2;
        HandleF2Key(key, dynamic_cast<TWinControl*>(Sender));
    }
}

// ---- entering and leaving the body --------------------------------------------------------------------------

void TfrmDouble::gdBody1Enter(TObject*) {
    TdmDouble* dm = DoubleModule();
    // Nothing happens while browsing or in a read-only grid, so merely clicking into the body does
    // not start an edit.
    if (!dm || !gdBody1 || gdBody1->ReadOnly() || (EditState != esAdd && EditState != esModify)) return;
    TDataSet* body = dm->cdsBody1;
    if (IsEditing(body)) return;
    // Posting the head and editing it again can move the body, so the row number is noted first
    // and restored if the body still has that many rows.
    const int recNo = body->Active() ? body->RecNo() : 0;
    // The head's typed values are posted before the body is worked on. The edit that follows keeps
    // the head in edit, which BodyCustomDlg needs.
    if (IsEditing(dm->cdsMain)) dm->cdsMain->Post();
    dm->cdsMain->Edit();
    if (recNo > 0 && recNo <= body->RecordCount()) body->SetRecNo(recNo);
    // Beginning and end at once means an empty body: a first row is opened so the user can type
    // straight away.
    if (body->Eof() && body->Bof()) body->Insert();
}

void TfrmDouble::gdBody1Exit(TObject*) {
    TdmDouble* dm = DoubleModule();
    // A row still in edit when the focus leaves is posted, so it is not left half entered while
    // the user works in the head.
    if (dm && IsEditing(dm->cdsBody1)) dm->cdsBody1->Post();
}

// ---- commands -----------------------------------------------------------------------------------------------

void TfrmDouble::SetBodyKeyOptions(bool Insert, bool Delete) {
    if (!gdBody1) return;
    // Only the two bits for inserting and deleting are replaced; the grid's other key options
    // stay. Add and Modify allow inserting, Save and Cancel take both away.
    TwwDBGridKeyOptions o = gdBody1->KeyOptions() & ~(dgAllowInsert | dgAllowDelete);
    if (Insert) o |= dgAllowInsert;
    if (Delete) o |= dgAllowDelete;
    gdBody1->SetKeyOptions(o);
}

bool TfrmDouble::Add(bool Reset) {
    TdmDouble* dm = DoubleModule();
    if (!dm) return false;
    // Kept values belong to the previous document. Save calls Add(false) to go on adding with
    // them, while a fresh start clears them before the inherited method builds the record.
    if (Reset) dm->ClearKeptValues();
    const bool result = TfrmSingle::Add(Reset);
    // Laid out even when the inherited method answered false, because the page may have changed by
    // then.
    pgHeadChange(pgHead);
    if (!dm->cdsBody1->Active()) dm->cdsBody1->Open();
    // The body makes new fields whenever it opens again: its formula sources are found anew.
    if (BodyUdfFormulas) HookUdfSources(*BodyUdfFormulas);
    if (result) {
        SetBodyKeyOptions(true, false);
        // PrepareBody comes after the inherited method has begun the new head record and before
        // ApplyRights, so the rights are set on the prepared body.
        dm->PrepareBody();
        ApplyRights();
        if (pgHead) pgHead->SetHeight(HeadPageHeight);
        if (dm->cdsBody1->IndexName().empty()) dm->RestoreBodyIndex();
    }
    // The exception stops the command when the clone of the body cannot be made, so the document
    // is not entered without it.
    if (!dm->CloneBody()) throw Exception("Copy Body Clone Error!!");
    return result;
}

bool TfrmDouble::Modify() {
    TdmDouble* dm = DoubleModule();
    if (!dm) return false;
    // Tested before the record goes into edit. The message has told the user why, and the silent
    // abort then stops the caller without a second one.
    if (!IsAfterClosingDate()) {
        FBrokers->ShowMessageByCode("E", "000009", {std::string()});
        Abort();
    }
    bool result = false;
    // A locked document is not an error: the method answers false without a message, and the
    // layout is still brought up to date.
    if (!IsDocumentLocked()) result = TfrmSingle::Modify();
    pgHeadChange(pgHead);
    if (result && BodyUdfFormulas) HookUdfSources(*BodyUdfFormulas);
    if (result) {
        SetBodyKeyOptions(true, false);
        dm->PrepareBody();
        ApplyRights();
        if (dm->cdsBody1->IndexName().empty() && dm->cdsBody1->IndexFieldNames().empty()) dm->RestoreBodyIndex();
        if (!dm->CloneBody()) throw Exception("Copy Body Clone Error!!");
    }
    TDataSet* body = dm->cdsBody1;
    if (body->Active() && DataSetHasRecords(body)) {
        // The body goes to its first row and back to the one it stood on, with the controls
        // disabled so the grid shows no jump. Without a row number it stays on the first row.
        const int recNo = body->RecNo();
        body->DisableControls();
        try {
            body->First();
            if (recNo > 0) body->SetRecNo(recNo);
        } catch (...) {
            body->EnableControls();
            throw;
        }
        body->EnableControls();
    }
    return result;
}

bool TfrmDouble::Delete(bool Confirm) {
    if (!DataModule) return false;
    if (!IsAfterClosingDate()) {
        FBrokers->ShowMessageByCode("E", "000009", {std::string()});
        Abort();
    }
    // The inherited delete applies and treats an apply that returns errors as a failure (it tells
    // the user and puts the record back); a raise that escapes it is one too.
    bool result = false;
    try {
        result = TfrmSingle::Delete(Confirm);
        // The state returns to browse only after a successful delete; a refused one leaves it to
        // the inherited method.
        if (result) SetEditState(esBrowse);
    } catch (const EAbort&) {
        // An abort means the user or a check stopped the delete on purpose, so it is neither
        // logged nor reported as an error.
        throw;
    } catch (const std::exception& e) {
        WriteAlertLog("DoubleCF-Delete", e.what(), "D");
        FBrokers->ShowMessageByCode("E", "000007", {});
        result = false;
    }
    ApplyRights();
    if (result && btnAttach && BuildFeatures().AttachImageResetOnDelete) btnAttach->SetImageIndex(16);
    return result;
}

bool TfrmDouble::Query() {
    const bool result = TfrmSingle::Query();
    pgHeadChange(pgHead);
    TdmDouble* dm = DoubleModule();
    // A condition the server refused leaves the head closed; its message has been shown.
    if (result && dm && dm->cdsMain->Active()) {
        // Closing and opening the body makes it read the rows of the new result.
        dm->cdsBody1->Close();
        dm->cdsBody1->Open();
        dm->cdsMain->First();
        // First alone may not move a head that already stands on its first record. One step
        // forward and one back make it scroll, so body and scroll events follow; the head ends on
        // the first record.
        dm->cdsMain->Next();
        dm->cdsMain->Prior();
        LoadAttachmentKeys();
        if (btnAttach) btnAttach->SetImageIndex(HasAttachment() ? 17 : 16);
    }
    return result;
}

void TfrmDouble::RunSavedCondition(TMenuItem* Sender) {
    TfrmSingle::RunSavedCondition(Sender);
    TdmDouble* dm = DoubleModule();
    if (!dm || !dm->cdsMain->Active()) return;
    // The same reopening and scrolling as in Query, needed here because a saved condition replaces
    // the head's records too.
    dm->cdsBody1->Close();
    dm->cdsBody1->Open();
    dm->cdsMain->First();
    dm->cdsMain->Next();
    dm->cdsMain->Prior();
    LoadAttachmentKeys();
}

void TfrmDouble::QueryDataSet(TDataSet* DataSet, const std::string& Condition, const std::string& OrderBy) {
    TfrmSingle::QueryDataSet(DataSet, Condition, OrderBy);
    TdmDouble* dm = DoubleModule();
    // The rest concerns the head only. Another data set, or a head the server left closed, ends
    // here with the inherited query done.
    if (!dm || DataSet != dm->cdsMain || !dm->cdsMain->Active()) return;
    TwwClientDataSet* body = dm->cdsBody1;
    if (!body->Active()) body->Open();
    if (body->IndexFieldNames().empty() && body->IndexName().empty()) {
        const std::vector<std::string> head = KeyNames(dm->KeyFields), keys = KeyNames(dm->BodyKeyFields);
        if (keys.size() > head.size()) {
            // Without an order of its own the body is sorted by its first key after the head's
            // keys: with head keys "A,B" and body keys "A,B,C" that is "C". The clone gets the
            // same index so both keep one order.
            body->SetIndexFieldNames(keys[head.size()]);
            if (dm->BodyClone) dm->BodyClone->SetIndexFieldNames(keys[head.size()]);
        }
    }
    if (!body->IndexFieldNames().empty()) dm->BodyIndexFields = body->IndexFieldNames();
}

// Saves head and body in one apply. Pending rows are posted, the checks run, head values and keys
// are carried into the rows, and the apply follows. After that come the automatic number, workflow
// or confirmation, printing and the next state.
bool TfrmDouble::Save() {
    TdmDouble* dm = DoubleModule();
    if (!dm) return false;
    TwwClientDataSet* head = dm->cdsMain;
    TwwClientDataSet* body = dm->cdsBody1;
    bool result = false;
    // Whatever step raises or refuses, the save ends with OK available and the head back in edit, and
    // is marked as failed; only a save that went through leaves them to the state it reached.
    bool done = false;
    // Shared by the refusals and the catch. SaveFailed is set in any case; OK and the head's edit
    // are restored only while done is false. Being noexcept, it may run during exception handling,
    // so a failing Edit is logged and not raised.
    auto restore = [&]() noexcept {
        SaveFailed = !result;
        if (done) return;
        for (TComponent* c : std::initializer_list<TComponent*>{btnOK, miOK})
            if (c) SetEnabledOf(c, true);
        try {
            if (head->Active() && !IsEditing(head)) head->Edit();
        } catch (const std::exception& e) {
            WriteAlertLog("DoubleCF-876", e.what(), "D");
        }
    };
    try {
        // The body goes first: posting a row can put the head into edit again, so the head is
        // posted after it.
        if (IsEditing(body)) body->Post();
        if (IsEditing(head)) head->Post();
        if (dm->AutoKey) {
            TField* key = head->FindField(dm->AutoKeyField);
            // The number as the screen showed it. After the apply it is compared with the one the
            // server assigned, since another user may have taken the number in the meantime.
            NumberBeforeSave = key ? key->AsString() : std::string();
        }
        if (!CheckBodyNotEmpty()) {
            restore();
            done = true;
            return false;
        }
        dm->SaveKeyValues();
        // Checked after the posts, so the date the user has just typed is the one compared with
        // the closing date.
        if (!IsAfterClosingDate()) {
            FBrokers->ShowMessageByCode("E", "000009", {std::string()});
            restore();
            done = true;
            return false;
        }
        // Kept because confirming, adding the next document and SetEditState change the state,
        // while the steps below still need to know how the save began.
        const TEditState stateBefore = EditState;
        bool applied = false;
        try {
            {
                // The head's events stay off while its values are copied into the rows and new
                // rows get their keys; they return at the end of the block, before the apply.
                TDataSourceEventsOff events(dm->dsMain);
                head->Edit();
                if (IsEditing(head)) CopyHeadToBodyRows();
                if (EditState == esAdd) dm->SyncBodyKeys();
                if (IsEditing(head)) head->Post();
            }
            // The server is told before the apply whether this document is numbered automatically;
            // after it, WhatIs fetches the number.
            if (!dm->AppServer.IsEmpty()) dm->AppServer.Invoke("SetIsSeq", {OleVariant(dm->AutoKey)});
            // OK is off during the apply so a second click cannot start another save.
            for (TComponent* c : std::initializer_list<TComponent*>{btnOK, miOK})
                if (c) SetEnabledOf(c, false);
            applied = dm->ApplyDataSet(head);
            if (applied) {
                // Set as soon as the server has accepted the data. If a later step such as
                // confirming or printing raises, restore neither marks the save as failed nor puts
                // the stored record back into edit.
                result = true;
                done = true;
                // Drops whatever is still in the change log, so it cannot go out again with the
                // next apply.
                head->CancelUpdates();
                SetBodyKeyOptions(false, false);
                AfterSave();
                if (stateBefore == esAdd) {
                    if (!dm->AppServer.IsEmpty()) AutoNumberValue = dm->AppServer.Invoke("WhatIs", {OleVariant("SEQNO")}).AsString();
                    // The user is told only when the number differs: shown as 0007 but stored as
                    // 0008, the message names 0008.
                    if (dm->AutoKey && AutoNumberValue != NumberBeforeSave) {
                        TField* key = head->FindField(dm->AutoKeyField);
                        FBrokers->ShowMessageByCode("I", "000006", {key ? key->DisplayLabel() : dm->AutoKeyField, AutoNumberValue});
                    }
                    // Workflow and automatic confirmation exclude each other: a document that may
                    // go to the workflow is not confirmed here, even when WorkflowFlag keeps it
                    // from being sent.
                    if (CanSendToWorkflow(3)) {
                        if (WorkflowFlag == "Y" || WorkflowFlag == "C") SendToWorkflow(1, caConfirm, true);
                    } else if (AutoConfirmMode == 1 && CanConfirm) {
                        ChangeConfirmState(3, false);
                    }
                    if (PrintAfterAdd == 1) {
                        // Print asks for a preview while this is set, so it is cleared to send the
                        // new document to the printer program as a real print.
                        Preview = false;
                        Print();
                    }
                }
                if (OneRecordMode) {
                    SetEditState(esBrowse);
                    // Set here because the early return passes by the assignment at the end of the
                    // method.
                    SaveFailed = false;
                    Close();
                    return true;
                }
                // With IsKeepOnAdd a saved new document is followed at once by the next empty one,
                // with its kept values; after a modification the screen simply returns to
                // browsing.
                if (IsKeepOnAdd) {
                    RefreshFromCurrentKey = true;
                    if (stateBefore == esAdd)
                        Add(false);
                    else
                        SetEditState(esBrowse);
                } else {
                    // After an automatic confirmation the record is read again now, because the
                    // server changed it. Otherwise the flag is set to false, so the next
                    // RefreshQuery fetches just this document.
                    if (stateBefore == esAdd && AutoConfirmMode == 1 && CanConfirm) {
                        TScreenCursorScope busy(crHourGlass);
                        RequeryByHeadKey();
                        RefreshFromCurrentKey = true;
                    } else {
                        RefreshFromCurrentKey = false;
                    }
                    SetEditState(esBrowse);
                    // The head still shows the old number when the server assigned another. The
                    // condition is built with the new one: old 0007, new 0008 and a first key
                    // "A01" give "T.K1='A01' and T.K2='0008'".
                    if (dm->AutoKey && AutoNumberValue != NumberBeforeSave && stateBefore != esModify) {
                        std::string condition;
                        for (const std::string& k : KeyNames(dm->KeyFields)) {
                            TField* f = head->FindField(k);
                            std::string value;
                            if (SameText(k, dm->AutoKeyField))
                                value = QuotedStr(AutoNumberValue);
                            else if (f && IsNumericKey(f))
                                value = f->AsString();
                            else
                                value = QuotedStr(f ? f->AsString() : std::string());
                            condition += (condition.empty() ? "" : " and ") + dm->MainTable + "." + k + "=" + value;
                        }
                        QueryDataSet(head, condition, "");
                    }
                }
                ApplyRights();
            } else {
                if (!KeepEditsOnSaveError()) FBrokers->ShowMessageByCode("E", "000008", {});
                // Restore enables OK, so it has to run before the lines that switch it off again;
                // done then keeps a later restore from undoing that.
                restore();
                // Without kept edits OK stays off until the user changes something.
                if (!KeepEditsOnSaveError())
                    for (TComponent* c : std::initializer_list<TComponent*>{btnOK, miOK})
                        if (c) SetEnabledOf(c, false);
                done = true;
            }
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception& e) {
            WriteAlertLog("Radical", std::string("DoubleCF-876 :") + e.what(), "D");
            throw;
        }
    } catch (...) {
        // Every exception passes here. Before the apply succeeded the head returns to edit with
        // the typed values; afterwards only SaveFailed is set, and the exception goes on either
        // way.
        restore();
        throw;
    }
    SaveFailed = !result;
    return result;
}

bool TfrmDouble::Cancel(bool Confirm) {
    const bool result = TfrmSingle::Cancel(Confirm);
    if (OneRecordMode) {
        // Emptied before closing, so whoever opened the screen for one record receives no value
        // from a cancelled one.
        FResultValue = OleVariant::Unassigned();
        Close();
    }
    if (result) SetBodyKeyOptions(false, false);
    ApplyRights();
    return result;
}

bool TfrmDouble::CheckRequired(TDataSet* DataSet) {
    TdmDouble* dm = DoubleModule();
    if (dm && DataSet == dm->cdsBody1) {
        try {
            // The focus goes to the body first, so the user is in the right grid when a missing
            // field is reported.
            if (gdBody1 && gdBody1->CanFocus()) gdBody1->SetFocus();
        } catch (const std::exception&) {
        }
        const std::vector<std::string> head = KeyNames(dm->KeyFields), keys = KeyNames(dm->BodyKeyFields);
        std::string list;
        // Just the keys beyond the head's are demanded of a row: head keys "A,B" and body keys
        // "A,B,C" require "C". The inherited check with the other required fields runs only when
        // these are filled.
        for (size_t i = head.size(); i < keys.size(); ++i) list += (list.empty() ? "" : ",") + keys[i];
        if (!list.empty() && !CheckRequiredFields(DataSet, "cdsBody1:" + list)) return false;
    }
    return TfrmSingle::CheckRequired(DataSet);
}

// ---- re-query -----------------------------------------------------------------------------------------------

void TfrmDouble::RequeryByHeadKey() {
    TdmBase* dm = BaseModule();
    if (!dm) return;
    const std::string table = DataModule->ProgramSetting("M11_TABLE");
    std::string condition;
    for (const std::string& k : KeyNames(dm->KeyFields)) {
        TField* f = dm->cdsMain->FindField(k);
        // A key the head lacks is left out of the condition instead of raising.
        if (!f) continue;
        std::string name;
        QualifyFieldName(table, k, name);
        condition += name + "=" + (IsNumericKey(f) ? f->AsString() : QuotedStr(f->AsString())) + " and ";
    }
    // Each part ends in " and ", which is five characters; the last one is cut off.
    if (condition.size() >= 5) condition.resize(condition.size() - 5);
    QueryDataSet(dm->cdsMain, condition, "");
}

void TfrmDouble::RefreshQuery() {
    TdmBase* dm = BaseModule();
    if (!dm) return;
    // Save sets the flag to false to have the saved document shown alone. That holds for one
    // refresh, after which the ordinary range query applies again.
    if (!RefreshFromCurrentKey) {
        RequeryByHeadKey();
        RefreshFromCurrentKey = true;
        return;
    }
    const std::string table = DataModule->ProgramSetting("M11_TABLE");
    std::vector<TField*> fields;
    std::vector<std::string> names;
    for (const std::string& k : KeyNames(dm->KeyFields))
        if (TField* f = dm->cdsMain->FindField(k)) {
            fields.push_back(f);
            names.push_back(k);
        }
    std::string condition, padded, expr;
    // Two forms of the condition are built side by side. A numeric key makes the per-field form
    // necessary: K1 = 5 and K2 = "B" give "T.K1=5 and T.K2>='B'". The last key takes ">=", the
    // ones before it "=".
    bool perField = false;
    for (size_t i = 0; i < fields.size(); ++i) {
        const bool last = i + 1 == fields.size();
        std::string name;
        QualifyFieldName(table, names[i], name);
        const std::string op = last ? ">=" : "=";
        if (IsNumericKey(fields[i])) {
            condition += name + op + fields[i]->AsString() + " and ";
            perField = true;
        } else {
            // Values are padded to the field size so that the joined text compares key by key.
            // With sizes 3 and 4, "A1" and "0007" become "A1 0007".
            padded += Format("%-*s", {fields[i]->Size(), fields[i]->AsString()});
            std::string part = name;
            if (SqlType == 1) RpadExpr(name, fields[i]->Size(), part);
            expr += part + (last ? "" : (SqlType == 1 ? "||" : "+"));
            condition += name + op + QuotedStr(fields[i]->AsString()) + " and ";
        }
    }
    // With text keys only, the joined columns are compared as one value, so later documents with a
    // higher first key are found too. For SqlType 1 this reads "RPAD(T.K1,3,' ')||RPAD(T.K2,4,'
    // ')>='A1 0007'", otherwise "T.K1+T.K2>='A1 0007'".
    if (!perField && !fields.empty()) condition = expr + ">=" + QuotedStr(padded) + " and ";
    // The condition still ends in " and ". The query dialog's own condition is put behind it, or,
    // without one, those five characters are removed.
    const std::string where = QBEForm ? QBEForm->GetWhere() : std::string();
    if (!where.empty())
        condition += where;
    else if (condition.size() >= 5)
        condition.resize(condition.size() - 5);
    OleVariant reverted(condition);
    if (BuildFeatures().ConvertRefreshCondition) RevertByDisplayMode(OleVariant(condition), reverted);
    QueryDataSet(dm->cdsMain, reverted.AsString(), QBEForm ? QBEForm->OrderByText() : std::string());
}

// ---- printing -----------------------------------------------------------------------------------------------

bool TfrmDouble::BuildPrintParams(OleVariant& Target, OleVariant& Data) {
    TdmSingle* dm = SingleModule();
    if (!dm) return false;
    // The window handle goes along so the print program can be told which screen asked.
    Target = OleVariant::ArrayOf({OleVariant(FBrokers->UserID), OleVariant(FBrokers->CompanyID), OleVariant(PrintProgram),
                                  OleVariant(static_cast<int64_t>(Handle()))});
    std::vector<OleVariant> keys;
    const std::vector<std::string> names = KeyNames(dm->KeyFields);
    for (const std::string& k : names) {
        TField* f = dm->cdsMain->FindField(k);
        keys.emplace_back(f ? f->AsString() : std::string());
    }
    // While adding, the head may still hold the number from before the save. The last key is
    // therefore replaced by the one the server assigned, as BuildConfirmParams does.
    if (EditState == esAdd && dm->AutoKey && !keys.empty()) keys.back() = OleVariant(AutoNumberValue);
    // Element 0 is the preview flag, which Print changes to true for a preview; element 1 holds
    // the keys in the order of KeyFields.
    Data = OleVariant::ArrayOf({OleVariant(false), OleVariant::ArrayOf(std::move(keys))});
    return true;
}

bool TfrmDouble::Print() {
    if (!TfrmSingle::Print()) return false;
    OleVariant target, data;
    if (!BuildPrintParams(target, data)) return false;
    if (Preview && data.IsArray()) data.PutElement({0}, OleVariant(true));
    FBrokers->NotifyWorkCenter(target, data);
    return true;
}

// ---- copying a document -------------------------------------------------------------------------------------

bool IsCopyExcludedField(const std::string& FieldName, const std::string& Keys) {
    // Audit stamps and keys belong to the one document that carries them; a copy gets its own. Key
    // names are compared ignoring case.
    if (TdmRadical::IsAuditField(FieldName)) return true;
    for (const std::string& k : KeyNames(Keys))
        if (SameText(k, FieldName)) return true;
    return false;
}

std::string CopySourceCondition(const std::string& Table, const std::vector<std::string>& Keys,
                                const std::vector<std::string>& Values) {
    std::string condition;
    // Stops at the shorter of the two lists, so a partly given key selects by its leading fields.
    // Table "T" with "K1", "K2" and values "A01", "0007" gives "T.K1='A01' and T.K2='0007'"; a
    // blank table leaves the prefix out.
    for (size_t i = 0; i < Keys.size() && i < Values.size(); ++i) {
        const std::string name = Trim(Table).empty() ? Keys[i] : Table + "." + Keys[i];
        condition += (condition.empty() ? "" : " and ") + name + "=" + QuotedStr(Values[i]);
    }
    return condition;
}

namespace {

// Set once by the dialogs' unit when the program starts; read by every screen.
std::atomic<TfrmDouble::TCopyDialogRunner> copyDialogRunner{nullptr};

// A field that holds a stored value of its own, which a copy can write back.
bool IsCopyableField(const TField* f) { return f->FieldKind() == fkData && f->DataType() != TFieldType::ftDataSet; }

// The value written with the field's read-only flag lifted for the write.
void WriteCopiedValue(TField* f, const OleVariant& v) {
    // The flag is put back on the normal path and when the value is refused, so a failed write
    // cannot leave a read-only field open to typing.
    const bool readOnly = f->ReadOnly();
    f->SetReadOnly(false);
    try {
        f->SetValue(v);
    } catch (...) {
        f->SetReadOnly(readOnly);
        throw;
    }
    f->SetReadOnly(readOnly);
}

// The texts of the named fields of the current record; a name the data set lacks gives "".
OleVariant KeyTextsOf(TDataSet* ds, const std::string& Keys) {
    std::vector<OleVariant> texts;
    for (const std::string& k : KeyNames(Keys)) {
        TField* f = ds->FindField(k);
        texts.emplace_back(f ? f->AsString() : std::string());
    }
    return OleVariant::ArrayOf(std::move(texts));
}

// Null and unassigned alike mean "write nothing", so the copy keeps the defaults the new record
// already has in those fields.
bool IsWrittenValue(const OleVariant& v) { return !v.IsEmpty() && !v.IsNull(); }

// A one-dimensional array: what the copy's lists are.
bool IsList(const OleVariant& v) { return v.IsArray() && v.DimCount() == 1; }

}  // namespace

void TfrmDouble::SetCopyDialogRunner(TCopyDialogRunner Runner) { copyDialogRunner = Runner; }

bool TfrmDouble::CopyDialogAvailable() { return copyDialogRunner != nullptr; }

bool TfrmDouble::CopyAllowed() const {
    TdmBase* dm = BaseModule();
    // Besides an open head in the browse state, a copy needs what adding needs: the user's right
    // and the host's operation bit 1.
    return dm && EditState == esBrowse && CanAdd && (FOperationFlags & 1) != 0 && dm->cdsMain->Active();
}

void TfrmDouble::GetCopyHeadValue(TField* Field, OleVariant& Value) {
    TdmBase* dm = BaseModule();
    if (!Field || !dm || !IsCopyableField(Field) || IsCopyExcludedField(Field->FieldName(), dm->KeyFields))
        Value = OleVariant::Unassigned();
    else
        Value = Field->Value();
}

void TfrmDouble::GetCopyBodyValue(TField* Field, OleVariant& Value) {
    TdmDouble* dm = DoubleModule();
    if (!Field || !dm || !IsCopyableField(Field) || IsCopyExcludedField(Field->FieldName(), dm->BodyKeyFields))
        Value = OleVariant::Unassigned();
    else
        Value = Field->Value();
}

bool TfrmDouble::ShowCopyDialog(TComponent*, TDataSet* SourceDataSet, TDataSource* DestDataSource,
                                const std::string& KeyFields, OleVariant& HeadValues, OleVariant& BodyRows,
                                OleVariant& RowExtras) {
    // The runner fills the three output lists. Without one the answer is false, and CopyDocument
    // stops before it touches a record.
    TCopyDialogRunner runner = copyDialogRunner;
    if (!runner) return false;
    return runner(*this, SourceDataSet, DestDataSource, KeyFields, HeadValues, BodyRows, RowExtras, false);
}

bool TfrmDouble::ReadCopySource(const OleVariant& SourceKeys, OleVariant& HeadValues, OleVariant& RowExtras,
                                OleVariant& BodyRows) {
    // Reads the source document into arrays and then begins the new one. The order matters: Add
    // takes the head off the source record, so head values, body rows, extras and source keys must
    // all be collected before it.
    TdmDouble* dm = DoubleModule();
    if (!dm || !IsList(SourceKeys)) return false;
    // Reading the source queries the head again: a document being added or modified would be lost.
    if (EditState != esBrowse) return false;
    std::vector<std::string> values;
    for (int i : VarArrayIndexes(SourceKeys, 1)) {
        const OleVariant v = SourceKeys.GetElement({i});
        // The first empty key ends the list. Of three slots with the second empty, only the first
        // is used in the condition.
        if (v.IsEmpty() || v.IsNull()) break;
        values.push_back(v.AsString());
    }
    const std::vector<std::string> keys = KeyNames(dm->KeyFields);
    if (values.empty() || keys.empty()) return false;
    const std::string condition = CopySourceCondition(DataModule->ProgramSetting("M11_TABLE"), keys, values);
    TwwClientDataSet* head = dm->cdsMain;
    TwwClientDataSet* body = dm->cdsBody1;
    QueryDataSet(head, condition, QBEForm ? QBEForm->OrderByText() : std::string());
    if (!head->Active() || head->IsEmpty()) {
        std::string text;
        GetLangString("TfrmDouble", "sNoOriginInfo", "来源信息不存在!!", true, text);
        MessageBox(text, Caption(), MB_OK | MB_ICONERROR);
        return false;
    }
    if (!body->Active()) body->Open();
    const int n = body->RecordCount();
    std::vector<OleVariant> headValues(static_cast<size_t>(head->FieldCount()));
    // Values are stored by field position, not by name, and CopyDocument writes them back the same
    // way; the head's fields must keep their order in between.
    for (int i = 0; i < head->FieldCount(); ++i) GetCopyHeadValue(head->Fields()[i], headValues[static_cast<size_t>(i)]);
    HeadValues = OleVariant::ArrayOf(std::move(headValues));
    // The keys serve the user-defined values only, which the older build does not copy.
    const bool sourceKeys = BuildFeatures().CopyKeepsSourceKeys;
    try {
        if (sourceKeys) CopySourceHeadKeys = KeyTextsOf(head, dm->KeyFields);
    } catch (const std::exception&) {
    }
    AfterReadCopySource();
    // The lists have one place more than the body has rows. That last element stays empty, and
    // CopyDocument passes it over because it is no list.
    std::vector<OleVariant> rows(static_cast<size_t>(n) + 1), extras(static_cast<size_t>(n) + 1), bodyKeys;
    bodyKeys.reserve(static_cast<size_t>(n));
    body->DisableControls();
    try {
        int r = 0;
        for (body->First(); !body->Eof() && r < n; body->Next(), ++r) {
            std::vector<OleVariant> row(static_cast<size_t>(body->FieldCount()));
            for (int i = 0; i < body->FieldCount(); ++i) GetCopyBodyValue(body->Fields()[i], row[static_cast<size_t>(i)]);
            rows[static_cast<size_t>(r)] = OleVariant::ArrayOf(std::move(row));
            ReadCopyBodyRowExtra(extras[static_cast<size_t>(r)]);
            try {
                if (sourceKeys) bodyKeys.push_back(KeyTextsOf(body, dm->BodyKeyFields));
            } catch (const std::exception&) {
                // An empty entry takes the place of keys that could not be read, so the following
                // ones keep the index of their row.
                bodyKeys.emplace_back();
            }
        }
    } catch (...) {
        body->EnableControls();
        throw;
    }
    body->EnableControls();
    BodyRows = OleVariant::ArrayOf(std::move(rows));
    RowExtras = OleVariant::ArrayOf(std::move(extras));
    if (sourceKeys) CopySourceBodyKeys = OleVariant::ArrayOf(std::move(bodyKeys));
    return Add(true);
}

void TfrmDouble::CopyDocument() {
    TdmDouble* dm = DoubleModule();
    if (!dm || !CopyAllowed()) return;
    OleVariant headValues, bodyRows, rowExtras;
    if (!ShowCopyDialog(this, dm->cdsMain, dm->dsMain, dm->KeyFields, headValues, bodyRows, rowExtras)) return;
    TwwClientDataSet* head = dm->cdsMain;
    TwwClientDataSet* body = dm->cdsBody1;
    // The dialog is expected to have left the head in insert. In any other state the copied values
    // would overwrite an existing document, so the copy is given up.
    if (head->State() != dsInsert) {
        std::string text;
        GetLangString("TfrmDouble", "sCancelCopy", "cdsMain.State 不正常, 复制行动因此取消!! ", true, text);
        ShowMessage(text);
        return;
    }
    std::string program;
    GetProgramCode(program);
    program = UpperCase(program);
    if (IsList(headValues)) {
        // Bounded by both the list and the head's fields, so a list of another length cannot reach
        // past either.
        const int high = std::min(headValues.HighBound(1), head->FieldCount() - 1);
        for (int i = 0; i <= high; ++i) {
            const OleVariant v = headValues.GetElement({i});
            if (IsWrittenValue(v)) WriteCopiedValue(head->Fields()[i], v);
        }
    }
    const bool udfValues = BuildFeatures().CopyKeepsSourceKeys;
    try {
        if (udfValues) FillUDFFieldsFromValues(program, UdfProgramPrefix, CopySourceHeadKeys, head);
    } catch (const std::exception&) {
        // User-defined values are a courtesy of the copy.
    }
    AfterCopyHead();
    if (!IsList(bodyRows)) return;
    // Change tracking is off while the rows are filled in one go and gets its earlier value back
    // afterwards, also when a row raises.
    const bool tracking = dm->TrackBodyChanges;
    dm->TrackBodyChanges = false;
    try {
        for (int r : VarArrayIndexes(bodyRows, 1)) {
            const OleVariant row = bodyRows.GetElement({r});
            if (!IsList(row)) continue;
            // A body that is already inserting has an open empty row, which takes the first copied
            // values. After each post the next row is appended.
            if (body->State() != dsInsert) body->Append();
            const int last = std::min(row.HighBound(1), body->FieldCount() - 1);
            for (int i = 0; i <= last; ++i) {
                const OleVariant v = row.GetElement({i});
                if (IsWrittenValue(v)) WriteCopiedValue(body->Fields()[i], v);
            }
            AfterCopyBodyRow();
            try {
                // A row without stored source keys gets an empty variant, so its user-defined
                // values are looked up without keys and the row itself is still copied.
                const OleVariant keys = IsList(CopySourceBodyKeys) && r <= CopySourceBodyKeys.HighBound(1)
                                            ? CopySourceBodyKeys.GetElement({r})
                                            : OleVariant();
                if (udfValues) FillUDFFieldsFromValues(program, UdfProgramPrefix + "D", keys, body);
            } catch (const std::exception&) {
            }
            // The row is posted before its extra data is applied, so ApplyCopyBodyRowExtra finds
            // it stored in the body.
            body->Post();
            if (IsList(rowExtras) && r <= rowExtras.HighBound(1)) {
                const OleVariant extra = rowExtras.GetElement({r});
                if (extra.IsArray()) ApplyCopyBodyRowExtra(extra);
            }
        }
    } catch (...) {
        dm->TrackBodyChanges = tracking;
        throw;
    }
    dm->TrackBodyChanges = tracking;
}

// ---- the body's columns: layout, links, titles ----------------------------------------------------------------

namespace {

constexpr TColor kBodyKeyTitleColor = 0xC8C800;   // RGB(0, 200, 200)

bool IsBodyKeyField(const TdmDouble* dm, const std::string& FieldName) {
    if (!dm || FieldName.empty()) return false;
    // Whole names: a field whose name is part of a key's is no key.
    for (const std::string& k : KeyNames(dm->BodyKeyFields))
        if (SameText(k, FieldName)) return true;
    return false;
}

// The data set an editor's published DataSource shows, or nullptr.
TDataSet* EditorDataSet(TComponent* Editor) {
    // The editor classes share no common base for this, so the property is looked up by its
    // published name. A component without it simply shows no data set.
    if (!Editor || !IsPublishedProp(Editor, "DataSource")) return nullptr;
    auto* source = dynamic_cast<TDataSource*>(GetObjectProp(Editor, "DataSource"));
    return source ? source->DataSet() : nullptr;
}

std::string EditorDataField(TComponent* Editor) {
    return Editor && IsPublishedProp(Editor, "DataField") ? GetStrProp(Editor, "DataField") : std::string();
}

}  // namespace

void TfrmDouble::FormShow(TObject* Sender) {
    TfrmSingle::FormShow(Sender);
    // The date editors are hooked once the inherited show has run; the stamp and workflow commands
    // then follow the record that is on screen.
    HookDateEditors();
    ShowConfirmStamp();
    UpdateWorkflowActions();
    if (OpenMode() != 10) CreateUdfEditors();
}

void TfrmDouble::ApplyUserLayout() {
    TfrmSingle::ApplyUserLayout();
    ApplyGridLayout(gdBody1);
    std::string required;
    // The layout marks required columns with Required='-1'. Their names join the fields already
    // required, as an entry for cdsBody1.
    GetLayoutDoc()->ListIDs("gdBody1/*[Required='-1']", required);
    SetRequiredFields(RequiredFields + ";cdsBody1:" + required);
    // The user's layout may have changed the head's height, so it is measured again, though not on
    // the browse page, where the head is stretched.
    if (pgHead && pgHead->ActivePage() != tbsBrowse) HeadPageHeight = pgHead->Height();
}

void TfrmDouble::AddComboRequiredFields() {
    TfrmSingle::AddComboRequiredFields();
    std::string sys, ui;
    GetSysCodePage(sys);
    GetUICodePage(ui);
    TdmDouble* dm = DoubleModule();
    // With both code pages at 936 nothing is added; the combos become required fields only on
    // other systems.
    if (!dm || !gdBody1 || (sys == "936" && ui == "936")) return;
    const std::string already = FieldsOfDataSet(RequiredFields, "cdsBody1");
    std::vector<std::string> listed;
    for (int k = 1, n = already.empty() ? 0 : GetTokenCount(already, ","); k <= n; ++k)
        listed.push_back(Trim(GetToken(already, ",", k)));
    std::string fields;
    for (int i = 0; i < ComponentCount(); ++i) {
        auto* combo = dynamic_cast<TwwDBComboBox*>(Components(i));
        // Only a combo the user can reach and change may be required; a hidden, disabled or
        // read-only one could not be filled in and would block each save.
        if (!combo || combo->Parent() != gdBody1 || !combo->Enabled() || !combo->Visible() || combo->ReadOnly()) continue;
        TDataSet* ds = EditorDataSet(combo);
        if (!ds || ds->Name() != dm->cdsBody1->Name()) continue;
        TField* f = dm->cdsBody1->FindField(combo->DataField());
        if (!f || f->ReadOnly()) continue;
        bool known = false;
        for (const std::string& name : listed) known = known || SameText(name, f->FieldName());
        if (known) continue;
        // Remembered at once, so two combos on the same field add it a single time.
        listed.push_back(f->FieldName());
        fields += (fields.empty() ? "" : ",") + f->FieldName();
    }
    if (!fields.empty()) AddRequiredFields("cdsBody1:" + fields);
}

void TfrmDouble::HookDateEditors() {
    if (!gdBody1 || !DataModule) return;
    std::string mask;
    DataModule->DateFieldEditMask(mask);
    for (int i = 0; i < ComponentCount(); ++i) {
        auto* editor = dynamic_cast<TwwDBComboDlg*>(Components(i));
        if (!editor || editor->Parent() != gdBody1) continue;
        TDataSet* ds = EditorDataSet(editor);
        TField* f = ds ? ds->FindField(EditorDataField(editor)) : nullptr;
        // A date column is recognised by its edit mask: where it equals the data module's date
        // mask, leaving the editor runs the date check. A column whose mask differs is not hooked.
        if (f && f->EditMask() == mask) editor->OnExit = TNotifyEvent(this, &TfrmDouble::DateFieldDBComboDlgExit);
    }
}

void TfrmDouble::gdBody1CalcTitleAttributes(TObject*, const std::string& FieldName, TFont*, TBrush* ABrush, TAlignment&) {
    if (ABrush && IsBodyKeyField(DoubleModule(), FieldName)) ABrush->SetColor(kBodyKeyTitleColor);
}

void TfrmDouble::gdBody1TitleButtonClick(TObject*, const std::string& AFieldName) {
    // The data module sorts only while the body may be sorted and the screen browses.
    if (TdmDouble* dm = DoubleModule()) dm->SortBodyByField(AFieldName);
}

void TfrmDouble::gdBody1CalcTitleImage(TObject*, TField* Field, TwwTitleImageAttributes& Attributes) {
    TdmDouble* dm = DoubleModule();
    // Only the column the body is sorted by gets a picture: image 0 for ascending, 1 for
    // descending.
    if (!dm || !Field || Field != dm->BodySortField.Get()) return;
    Attributes.ImageIndex = dm->IsAscendingOrder(dm->cdsBody1) ? 0 : 1;
}

void TfrmDouble::SetLinkHint(bool On) { ShowGridLinkHint(gdBody1, On, On); }

// Shows whether the cell under the mouse is a link. It works while browsing only; with Ctrl held
// the hint is given in its active form, and any cell without a link takes the hint away.
void TfrmDouble::gdBody1MouseMove(TObject*, TShiftState Shift, int X, int Y) {
    if (!gdBody1 || EditState != esBrowse) return;
    const bool ctrl = (Shift & ssCtrl) != 0;
    if (!ctrl)
        if (QWidget* w = gdBody1->Widget()) w->unsetCursor();
    bool linked = false;
    try {
        const TGridCoord coord = gdBody1->MouseCoord(X, Y);
        const int column = coord.X < 0 || coord.Y < 0 ? -1 : gdBody1->ColumnOfCoord(coord);
        // The indicator and the fixed columns cannot be selected, so a click there follows nothing.
        if (column < gdBody1->FixedCols() || column >= gdBody1->ColumnCount()) {
            SetLinkHint(false);
            return;
        }
        // A position above the data rows is the title, which gets row -1 and so is no link even in
        // a link column.
        const int row = coord.Y < gdBody1->TitleOffset() ? -1 : gdBody1->DataRowOfCoord(coord);
        TField* field = gdBody1->Columns(column).Field();
        std::string text;
        // The row under the mouse, which the click makes current; not the current row.
        if (row >= 0 && field && IsLinkField(LinkFields, UpperCase(field->FieldName())))
            gdBody1->DataLink().ReadRow(row, [&] { text = field->AsString(); });
        linked = !Trim(text).empty();
    } catch (const std::exception&) {
        linked = false;
    }
    if (linked)
        ShowGridLinkHint(gdBody1, true, ctrl);
    else
        SetLinkHint(false);
}

void TfrmDouble::gdBody1MouseDown(TObject*, TMouseButton Button, TShiftState, int, int) {
    // Only a left click on an armed link is followed. It is disarmed afterwards, so one arming
    // leads to one jump.
    if (Button != mbLeft || !LinkArmed) return;
    if (TdmDouble* dm = DoubleModule()) FollowLink(gdBody1, dm->cdsBody1);
    LinkArmed = false;
}

void TfrmDouble::gdBody1CalcCellColors(TObject*, TField* Field, TGridDrawState, bool, TFont* AFont, TBrush* ABrush) {
    if (!AFont) return;
    // The older build only marks the links: the font is left as the grid set it otherwise.
    const bool colours = BuildFeatures().ColorManagement;
    if (colours) {
        AFont->SetColor(clBlack);
        AFont->SetStyle(0);
    }
    // Links and colour rules apply while browsing; during an edit the cells keep the plain font
    // set above.
    if (EditState != esBrowse) return;
    if (Field && IsLinkField(LinkFields, Field->FieldName())) {
        AFont->SetColor(clBlue);
        AFont->SetStyle(fsUnderline);
    }
    if (!colours) return;
    TdmDouble* dm = DoubleModule();
    if (!BodyColorComponents || !ColorManage || !dm || !ABrush || !dm->cdsBodyColor->Active()) return;
    try {
        // The body's colour rows are those of the head's colour record.
        OleVariant headKeys, bodyKeys;
        GetKeyValuesArray(headKeys);
        // The colour data of the head must stand on the current head record before the body's
        // colours are read. Locate wants the field names separated by ";", whereas KeyFields uses
        // ",".
        if (!dm->cdsMainColor->Locate(StrReplaceAll(dm->KeyFields, ",", ";", false), headKeys)) return;
        GetBodyKeyValues(bodyKeys);
        BodyColorComponents->GetCellColors(gdBody1, Field, ABrush, AFont, dm->cdsBodyColor, bodyKeys, dm->BodyKeyFields);
    } catch (const std::exception&) {
        // Drawing goes on in the plain colours.
    }
}

void TfrmDouble::GetBodyKeyValues(OleVariant& Values) {
    TdmDouble* dm = DoubleModule();
    std::vector<OleVariant> out;
    // The values follow the order of BodyKeyFields, and a missing field gives an empty text, so
    // each value stays with its key. A closed body gives an empty list.
    if (dm && dm->cdsBody1->Active())
        for (const std::string& name : KeyNames(dm->BodyKeyFields)) {
            TField* f = dm->cdsBody1->FindField(name);
            out.push_back(OleVariant(f ? f->AsString() : std::string()));
        }
    Values = OleVariant::ArrayOf(std::move(out));
}

void TfrmDouble::CreateColorComponents(const std::string& Xml) {
    TfrmSingle::CreateColorComponents(Xml);
    if (BuildFeatures().ColorManagement) BodyColorComponents = TColorComponents::CreateFromXml(this, "body", Xml);
}

void TfrmDouble::AfterColorDataOpen() {
    TfrmSingle::AfterColorDataOpen();
    TdmDouble* dm = DoubleModule();
    if (!ColorManage || !dm || !BuildFeatures().ColorManagement) return;
    try {
        auto* rows = dynamic_cast<TDataSetField*>(dm->cdsMainColor->Active() ? dm->cdsMainColor->FindField("qryBodyColor")
                                                                             : nullptr);
        if (!rows) return;
        // The body's colour rows are nested in the head's colour record. The data set is closed
        // before it is bound to that field and opened again, since reopening the head's colour
        // data makes a new field.
        dm->cdsBodyColor->Close();
        dm->cdsBodyColor->SetDataSetField(rows);
        dm->cdsBodyColor->Open();
    } catch (const std::exception&) {
        // The body's colours are optional.
    }
}

void TfrmDouble::ApplyColorFilter() {
    TfrmSingle::ApplyColorFilter();
    pgHeadChange(pgHead);
    // Through the rows once, so the body and its colours follow the head the filter left current.
    if (TdmDouble* dm = DoubleModule(); dm && dm->cdsMain->Active()) {
        dm->cdsMain->First();
        dm->cdsMain->Next();
        dm->cdsMain->Prior();
    }
}

// ---- the body's user-defined columns ------------------------------------------------------------------------

namespace {

constexpr int kMaxBodyUdfNumber = 100;

std::string BodyUdfName(int n) {
    char buf[8];
    // Pads to two digits: 1 gives "UDF01" and 100 gives "UDF100", which still fits the buffer with
    // its end mark.
    std::snprintf(buf, sizeof buf, "UDF%02d", n);
    return buf;
}

// Whether Name is one of the ";"-ended entries of List.
bool ListedField(const std::string& List, const std::string& Name) {
    // Compares whole entries, ignoring case: in "UDF01;UDF02;" it finds "udf02" but not "UDF0". A
    // last entry without its ";" counts as well.
    for (size_t from = 0; from < List.size();) {
        const size_t end = List.find(';', from);
        if (SameText(List.substr(from, end == std::string::npos ? std::string::npos : end - from), Name)) return true;
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return false;
}

}  // namespace

void TfrmDouble::SetupUDFControls() {
    TfrmSingle::SetupUDFControls();
    TdmDouble* dm = DoubleModule();
    if (!dm || !dm->cdsBody1->Active()) return;
    const std::string table = dm->ProgramSetting("D11_TABLE");
    const std::string numbered = ConvertText("自定义项%d", DisplayConvertMode());
    int found = 0;
    for (int n = 1; n <= kMaxBodyUdfNumber; ++n) {
        TField* field = dm->cdsBody1->FindField(BodyUdfName(n));
        if (!field) continue;
        // Counts the columns that exist, not their numbers. With only UDF01 and UDF03 in the body,
        // the fallback labels carry the numbers 1 and 2.
        ++found;
        std::string label;
        try {
            OleVariant answer;
            if (FBrokers && FBrokers->CheckValue("ADMMD", "02", OleVariant::ArrayOf({OleVariant(table), OleVariant(field->FieldName())}),
                                                 answer)) {
                // The answer may be an array, whose first element is the label, or a single value.
                // An empty array gives no label, and the running number is used.
                const OleVariant& a = answer.Deref();
                if (a.IsArray() && a.DimCount() == 1 && a.HighBound(1) >= a.LowBound(1))
                    label = VarToStr(a.GetElement({a.LowBound(1)}).Deref());
                else if (!a.IsArray())
                    label = VarToStr(a);
            }
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception&) {
            label.clear();   // without the label table the column keeps its running number
        }
        if (label.empty()) label = Format(dm->LanguageText("TfrmDouble", "sDefItem", numbered), {TVarRec(found)});
        field->SetDisplayLabel(label);
        // Hidden to begin with. CreateUdfEditors makes editors for the visible ones only, so a
        // column has to be switched on before it gets one.
        field->SetVisible(false);
    }
}

void TfrmDouble::CreateUdfEditors() {
    TdmDouble* dm = DoubleModule();
    if (!dm || !gdBody1 || !dm->cdsBody1->Active()) return;
    TMT_Doc* doc = GetLayoutDoc();
    auto layout = [&](const std::string& field, const char* name) {
        std::string v;
        doc->GetFieldValue("gdBody1", field, name, v);
        return IsMissingValue(v) ? std::string() : v;
    };
    for (TField* field : dm->cdsBody1->Fields()) {
        // Goes by the visible columns whose name begins with "UDF" in any case; hidden ones need
        // no editor.
        if (!field->Visible() || !(UpperCase(field->FieldName()).rfind("UDF", 0) == 0)) continue;
        const std::string name = "cbo" + field->FieldName() + "G_UDF";
        // The editors of an earlier show are still there.
        if (FindComponent(name)) continue;
        // The older build has no user-defined drop-down lists: every column gets the dialog editor.
        if (BuildFeatures().UdfCombos && layout(field->FieldName(), "ControlType") == "Combo") {
            auto* combo = new TwwDBComboBox(this);
            combo->SetName(name);
            combo->SetStyle(csDropDownList);
            combo->SetVisible(false);
            // The document's parser has already made each CR LF a LF.
            const std::string items = StringReplace(layout(field->FieldName(), "Items"), "\r\n", "\n", rfReplaceAll);
            combo->Items()->SetText(StringReplace(items, "\n", "\t", rfReplaceAll));
        } else {
            auto* dialog = new TwwDBComboDlg(this);
            dialog->SetName(name);
            dialog->SetVisible(false);
            const std::string source = layout(field->FieldName(), "DataSource");
            std::string hint;
            // A column with its own data source names itself in the hint; one without, or with
            // "Custom", offers the common phrases.
            if (!source.empty() && source != "Custom") {
                hint = Format(dm->LanguageText("TfrmDouble", "sF2Query", "[F2]%s查询"), {TVarRec(field->DisplayLabel())});
            } else {
                hint = "[F2]" + dm->LanguageText("TfrmDouble", "sHINT_PHRASE", "常用语查询");
            }
            dialog->SetHint(ConvertText(hint, DisplayConvertMode()));
            dialog->OnCustomDlg = TNotifyEvent(this, &TfrmDouble::BodyCustomDlg);
        }
        // Ties editor and column together: for UDF01 the entry is
        // "UDF01;CustomEdit;cboUDF01G_UDF". CollectStatusKeyControls finds the editor again
        // through the name in the last part.
        gdBody1->ControlType()->Add(field->FieldName() + ";CustomEdit;" + name);
    }
}

void TfrmDouble::HandleF2Key(WORD& Key, TWinControl* Control) {
    TfrmSingle::HandleF2Key(Key, Control);
    TdmDouble* dm = DoubleModule();
    // The inherited lookup serves the other controls. The body part goes on only when the key came
    // from the grid or from an editor placed on it.
    if (!dm || !gdBody1 || !Control || (Control != gdBody1 && Control->Parent() != gdBody1)) return;
    TwwClientDataSet* body = dm->cdsBody1;
    // The row must be in edit before the lookup writes its choice into the field.
    if (!IsEditing(body)) body->Edit();
    TField* field = gdBody1->SelectedField();
    if (field && (UpperCase(field->FieldName()).rfind("UDF", 0) == 0)) UDFLookup(body, field, "gdBody1");
}

// A change in the head is only noted here, and ApplyHeadUdfToBody carries it out later for all
// rows. A change in the body recomputes the current row at once.
void TfrmDouble::UDFSourceFieldChange(TField* Field) {
    TfrmSingle::UDFSourceFieldChange(Field);
    TdmDouble* dm = DoubleModule();
    if (!dm || !Field || !BodyUdfFormulas || BodyUdfFormulas->Count() == 0) return;
    if (Field->DataSet() == dm->cdsMain) {
        // The body rows take these values after the head is posted.
        for (int i = 0; i < BodyUdfFormulas->Count(); ++i) {
            TUDFField* item = BodyUdfFormulas->Items(i);
            if (!item->RelatedFields().FindByField(Field)) continue;
            HeadUdfChanged = true;
            // Kept as a ";"-ended list without repeats, so ApplyHeadUdfToBody recomputes just the
            // fields whose sources really changed.
            if (!ListedField(ChangedHeadUdfFields, item->FieldName)) ChangedHeadUdfFields += item->FieldName + ";";
        }
    } else if (Field->DataSet() == dm->cdsBody1) {
        ComputeUdfFormulas(*BodyUdfFormulas, Field, nullptr, dm->cdsBody1);
    }
}

// Recomputes in each body row the formula fields whose head sources changed, after asking the
// user. The current row comes back at the end, on whichever path the method is left.
void TfrmDouble::ApplyHeadUdfToBody() {
    TdmDouble* dm = DoubleModule();
    if (!HeadUdfChanged || !dm || !BodyUdfFormulas || BodyUdfFormulas->Count() == 0 || !BuildFeatures().UdfFormulas) return;
    // Clears the note of changed fields on each way out after this point, a refusal included, so
    // the user is not asked again about the same change.
    struct TReset {
        TfrmDouble& s;
        ~TReset() {
            s.HeadUdfChanged = false;
            s.ChangedHeadUdfFields.clear();
        }
    } reset{*this};
    TwwClientDataSet* body = dm->cdsBody1;
    // Declining keeps the rows as they are; it must not abort the post (or the save) that got here.
    if (!DataSetHasRecords(body) || FBrokers->ShowMessageByCode("W", "200399", {}, 936, false) != mrOk) return;
    const TBookmark at = body->GetBookmark();
    body->DisableControls();
    struct TRestore {
        TwwClientDataSet* body;
        const TBookmark& at;
        // Runs on success and on an exception alike. A failing bookmark is swallowed, because the
        // controls must be enabled again and a destructor must not raise.
        ~TRestore() {
            try {
                if (body->BookmarkValid(at)) body->GotoBookmark(at);
            } catch (...) {
            }
            body->EnableControls();
        }
    } restore{body, at};
    bool reported = false;
    // The count taken beforehand bounds the walk: a post may move a row to another place in the
    // order, and the end of the data alone might then not stop it.
    const int rows = body->RecordCount();
    body->First();
    for (int r = 0; r < rows && !body->Eof(); ++r, body->Next()) {
        for (int i = 0; i < BodyUdfFormulas->Count(); ++i) {
            TUDFField* item = BodyUdfFormulas->Items(i);
            TField* target = ListedField(ChangedHeadUdfFields, item->FieldName) ? body->FindField(item->FieldName) : nullptr;
            if (!target) continue;
            try {
                std::string value;
                QueryUDFValue(item, nullptr, value);
                // An unchanged value leaves the row out of edit, so rows that need no change are
                // not posted.
                if (target->AsString() == value) continue;
                if (!IsEditing(body)) body->Edit();
                if (value.empty())
                    target->Clear();
                else
                    SetFieldText(target, value);
            } catch (const EAbort&) {
                // A silent abort ends the whole run, whereas other errors are logged and the next
                // field is tried.
                throw;
            } catch (const std::exception& e) {
                WriteAlertLog("Class DoubleCF-UDF", item->FieldName + ": " + e.what(), "D");
                if (reported) continue;   // one message per run
                reported = true;
                ReportUdfError(target->DisplayLabel());
            }
        }
        if (IsEditing(body)) body->Post();
    }
}

TField* TfrmDouble::FindTableField(const std::string& TableName, const std::string& FieldName) {
    // The head's tables are asked first; the body is searched only when they have no such field
    // and the name is that of the body's table.
    if (TField* f = TfrmSingle::FindTableField(TableName, FieldName)) return f;
    TdmDouble* dm = DoubleModule();
    if (!dm || TableName.empty() || TableName != dm->ProgramSetting("D11_TABLE")) return nullptr;
    return dm->cdsBody1->FindField(FieldName);
}

TField* TfrmDouble::FindQualifiedField(const std::string& Name) {
    TdmDouble* dm = DoubleModule();
    // Splits at the first dot: "T.F;" gives table "T" and field "F". A name without a dot, or with
    // nothing behind it, gives nullptr, and so does a table that is neither the body's nor the
    // head's.
    const size_t dot = Name.find('.');
    if (!dm || dot == std::string::npos) return nullptr;
    const std::string table = Name.substr(0, dot);
    std::string field = Name.substr(dot + 1);
    // Only the entry's closing ";" goes, never a letter of the name.
    if (!field.empty() && field.back() == ';') field.pop_back();
    if (field.empty()) return nullptr;
    if (table == dm->ProgramSetting("D11_TABLE")) return dm->cdsBody1->FindField(field);
    if (table == dm->MainTable) return dm->cdsMain->FindField(field);
    return nullptr;
}

// ---- exports ------------------------------------------------------------------------------------------------

void TfrmDouble::miBodyToExcelClick(TObject*) {
    // Tested here as well as in the menu's state, so the handler does nothing in a build without
    // the export however it is called.
    if (!BuildFeatures().XlsExport) return;
    if (TdmDouble* dm = DoubleModule()) dm->ExportBodyToExcel(dm->cdsMain, dm->cdsBody1, true, this);
}

void TfrmDouble::miBodyToExcel2Click(TObject*) {
    if (!BuildFeatures().XlsExport) return;
    if (TdmDouble* dm = DoubleModule()) dm->ExportBodyToXLS(dm->cdsMain, dm->cdsBody1, false, this);
}

// Connects the names in the form definitions with members and handlers. The quoted names are what
// the definitions refer to, so a member can be renamed in the code while its text here has to
// stay.
QW_REGISTER_CLASS(TfrmDouble, TfrmSingle) {
    c.Field("sprBody", &TfrmDouble::sprBody);
    c.Field("pnlFoot", &TfrmDouble::pnlFoot);
    c.Field("pgBody", &TfrmDouble::pgBody);
    c.Field("tbsBody1", &TfrmDouble::tbsBody1);
    c.Field("gdBody1", &TfrmDouble::gdBody1);
    c.Field("ImgConfirm", &TfrmDouble::ImgConfirm);
    c.Field("btnConfirm", &TfrmDouble::btnConfirm);
    c.Field("btnUnConfirm", &TfrmDouble::btnUnConfirm);
    c.Field("btnInvalid", &TfrmDouble::btnInvalid);
    c.Field("btnFlow", &TfrmDouble::btnFlow);
    c.Field("btnAttach", &TfrmDouble::btnAttach);
    c.Field("btnSepOrvanto", &TfrmDouble::btnSepOrvanto);
    c.Field("btnOrvanto", &TfrmDouble::btnOrvanto);
    c.Field("miConfirm", &TfrmDouble::miConfirm);
    c.Field("miUnConfirm", &TfrmDouble::miUnConfirm);
    c.Field("miInvalid", &TfrmDouble::miInvalid);
    c.Field("miBodyToExcel", &TfrmDouble::miBodyToExcel);
    c.Field("miBodyToExcel2", &TfrmDouble::miBodyToExcel2);
    c.Field("miBBConfirm", &TfrmDouble::miBBConfirm);
    c.Field("miBBCancelConfirm", &TfrmDouble::miBBCancelConfirm);
    c.Field("DropDownPopupMenu", &TfrmDouble::DropDownPopupMenu);
    c.Field("QWPager", &TfrmDouble::QWPager);
    c.Field("Attach", &TfrmDouble::Attach);
    c.Field("mnuCopy", &TfrmDouble::mnuCopy);
    c.Field("popOrvanto", &TfrmDouble::popOrvanto);
    c.Handler("FormCreate", &TfrmDouble::FormCreate);
    c.Handler("FormDestroy", &TfrmDouble::FormDestroy);
    c.Handler("FormKeyDown", &TfrmDouble::FormKeyDown);
    c.Handler("FormKeyPress", &TfrmDouble::FormKeyPress);
    c.Handler("pgHeadResize", &TfrmDouble::pgHeadResize);
    c.Handler("pnlHeadResize", &TfrmDouble::pnlHeadResize);
    c.Handler("pgBodyEnter", &TfrmDouble::pgBodyEnter);
    c.Handler("gdHeadDblClick", &TfrmDouble::gdHeadDblClick);
    c.Handler("miBBSelectAllClick", &TfrmDouble::miBBSelectAllClick);
    c.Handler("gdBody1Enter", &TfrmDouble::gdBody1Enter);
    c.Handler("gdBody1Exit", &TfrmDouble::gdBody1Exit);
    c.Handler("gdBody1KeyDown", &TfrmDouble::gdBody1KeyDown);
    c.Handler("gdBody1KeyUp", &TfrmDouble::gdBody1KeyUp);
    c.Handler("gdBody1MouseUp", &TfrmDouble::gdBody1MouseUp);
    c.Handler("btnReFreshClick", &TfrmDouble::btnReFreshClick);
    c.Handler("miOpenPickWinClick", &TfrmDouble::miOpenPickWinClick);
    c.Handler("miOpenF3WindowClick", &TfrmDouble::miOpenF3WindowClick);
    c.Handler("miOpenF4WindowClick", &TfrmDouble::miOpenF4WindowClick);
    c.Handler("BodyCustomDlg", &TfrmDouble::BodyCustomDlg);
    c.Handler("miConfirmClick", &TfrmDouble::miConfirmClick);
    c.Handler("miUnConfirmClick", &TfrmDouble::miUnConfirmClick);
    c.Handler("miInvalidClick", &TfrmDouble::miInvalidClick);
    c.Field("miGoConfirm", &TfrmDouble::miGoConfirm);
    c.Field("miGoUnConfirm", &TfrmDouble::miGoUnConfirm);
    c.Field("miGoInvalid", &TfrmDouble::miGoInvalid);
    c.Handler("miBBConfirmClick", &TfrmDouble::miBBConfirmClick);
    c.Handler("miBBCancelConfirmClick", &TfrmDouble::miBBCancelConfirmClick);
    c.Handler("btnAttachClick", &TfrmDouble::btnAttachClick);
    c.Handler("btnOrvantoClick", &TfrmDouble::btnOrvantoClick);
    c.Field("miViewOrvanto", &TfrmDouble::miViewOrvanto);
    c.Field("mConfirmErp", &TfrmDouble::mConfirmErp);
    c.Field("mUpdateConfirm", &TfrmDouble::mUpdateConfirm);
    c.Handler("miGoConfirmClick", &TfrmDouble::miGoConfirmClick);
    c.Handler("miGoUnConfirmClick", &TfrmDouble::miGoUnConfirmClick);
    c.Handler("miGoInvalidClick", &TfrmDouble::miGoInvalidClick);
    c.Handler("miViewOrvantoClick", &TfrmDouble::miViewOrvantoClick);
    c.Handler("mConfirmErpClick", &TfrmDouble::mConfirmErpClick);
    c.Handler("mUpdateConfirmClick", &TfrmDouble::mUpdateConfirmClick);
    c.Handler("QWPagerClick", &TfrmDouble::QWPagerClick);
    c.Handler("OrvanzoClick", &TfrmDouble::OrvanzoClick);
    c.Handler("mnuCopyClick", &TfrmDouble::mnuCopyClick);
    c.Handler("FormShow", &TfrmDouble::FormShow);
    c.Handler("gdBody1CalcCellColors", &TfrmDouble::gdBody1CalcCellColors);
    c.Handler("gdBody1CalcTitleAttributes", &TfrmDouble::gdBody1CalcTitleAttributes);
    c.Handler("gdBody1CalcTitleImage", &TfrmDouble::gdBody1CalcTitleImage);
    c.Handler("gdBody1TitleButtonClick", &TfrmDouble::gdBody1TitleButtonClick);
    c.Handler("gdBody1MouseMove", &TfrmDouble::gdBody1MouseMove);
    c.Handler("gdBody1MouseDown", &TfrmDouble::gdBody1MouseDown);
    c.Handler("miBodyToExcelClick", &TfrmDouble::miBodyToExcelClick);
    c.Handler("miBodyToExcel2Click", &TfrmDouble::miBodyToExcel2Click);
}
