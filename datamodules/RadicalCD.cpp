// TdmRadical: connection and program settings, the field-handler families, audit columns with the
// FLAG protocol, and applying updates with reconcile reporting.
#include "datamodules/RadicalCD.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/Brokers.h"
#include "core/BuildVariant.h"
#include "core/LanguageController.h"
#include "core/LibVCLs.h"
#include "core/VelmoraINI.h"
#include "datamodules/DataModuleScreen.h"
#include "platform/classes/FormReader.h"
#include "platform/classes/MessageService.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"
#include "platform/variant/Automation.h"

namespace {

// Fixed list behind IsAuditField and SetAuditFieldsVisible. The two stamping methods and
// SetAuditFieldLabels spell the column names out themselves, so a new audit column has to be added
// there as well.
const char* const kAuditColumns[] = {"COMPANY", "CREATOR", "USR_GROUP", "CREATE_DATE", "MODIFIER", "MODI_DATE", "FLAG"};

// True only while a record is being changed. The validators return early on it, so a value that is
// merely loaded or browsed brings up no message; a null data set counts as not editing.
bool Editing(const TDataSet* ds) { return ds && (ds->State() == dsEdit || ds->State() == dsInsert); }

// Decides which fields AttachTextConversion gives the conversion handlers and which null fields
// ZeroNullFields fills with "" instead of "0". Memos count as text.
bool IsTextType(TFieldType t) {
    return t == TFieldType::ftString || t == TFieldType::ftFixedChar || t == TFieldType::ftWideString ||
           t == TFieldType::ftMemo;
}
// Separates columns that hold a TDateTime from those that hold the date as digits in a text;
// ShownDate, DateFieldSetText and DateFieldValidate branch on it.
bool IsDateType(TFieldType t) {
    return t == TFieldType::ftDate || t == TFieldType::ftDateTime || t == TFieldType::ftTime;
}

using ControlsOff = TControlsOffScope;

// The ten data-set events off for the life of the guard, put back also when the work in between raises.
class EventsOff {
public:
    // Parks the handlers in saved_ and switches them off; the destructor puts the same set back.
    // Guards on one data set may be nested, because the inner one saves and restores the state it
    // found.
    explicit EventsOff(TDataSet* ds) : ds_(ds) { DisableDataSetEvents(ds_, saved_); }
    ~EventsOff() { RestoreDataSetEvents(ds_, saved_); }
    // A copy would write the saved handlers back a second time, at a moment when others may
    // already be in place.
    EventsOff(const EventsOff&) = delete;
    EventsOff& operator=(const EventsOff&) = delete;

private:
    TDataSet* ds_;
    TSavedDataSetEvents saved_;
};

// A date column as the screen shows it; a text column holds the digits parse reads. Null or
// unreadable shows empty.
std::string ShownDate(const TField* field, TDateTime (*parse)(std::string_view),
                      std::string (*show)(TDateFormatKind, std::string_view, TDateTime), TDateFormatKind kind,
                      const std::string& separator) {
    // Used for display, so it answers with "" and does not raise. A true date column is read as a
    // value; any other column goes through parse first, so the text "20240305" and a date field of
    // that day reach show as the same TDateTime.
    if (field->IsNull()) return "";
    try {
        TDateTime value = IsDateType(field->DataType()) ? field->AsDateTime() : parse(field->AsString());
        return show(kind, separator, value);
    } catch (const std::exception&) {
        return "";
    }
}

// FLAG as an integer. FLAG counts modulo 1000, so a value outside the 64-bit range (1e19, -2^63,
// inf) is no counter at all: it is refused naming the field rather than clamped, since a clamped
// value would be a made-up counter for the server's change check. Inside the range the value and
// its negation both fit, so the stamps and MakeFlagPositive cannot overflow.
int64_t FlagOf(const TField* flag) {
    // Blank or unreadable text counts as 0, so a new record whose FLAG is still null can be
    // stamped. "-8" gives -8, and the sign is kept for the callers, which read it as the mark of a
    // pending change.
    std::string text = Trim(flag->AsString());
    double f = StrToFloatDef(text, 0);
    constexpr double kLimit = 9223372036854775808.0;   // 2^63
    // The comparison is strict because 2^63 itself no longer fits into int64_t, while the largest
    // double below it does. Infinities and NaN are caught by isfinite before llround could see
    // them.
    if (!std::isfinite(f) || !(std::fabs(f) < kLimit))
        DatabaseError("Field '" + flag->FieldName() + "' value " + text + " is not a modification counter",
                      flag->DataSet());
    return static_cast<int64_t>(std::llround(f));
}

// Key of PendingFlagMarks. Callers treat 0 as "no row id" and neither set nor look up a mark for
// it.
int64_t RowIdOf(const TDataSet* ds) { return ds->GetBookmark().rowId; }

// |FLAG| written through the edit text, with the record in edit and events and controls off.
void MakeFlagPositive(TDataSet* ds, TPendingFlagMarks* marks) {
    TField* flag = ds->FieldByName("FLAG");
    int64_t id = RowIdOf(ds);
    // The mark goes before the sign is tested: a counter that wrapped from 999 to 0 is not
    // negative and leaves at the return below, and its mark would otherwise outlive the save and
    // block the next stamp of that row.
    if (marks && id != 0) marks->erase(id);
    int64_t f = FlagOf(flag);
    if (f >= 0) return;
    // Reached only for a negative FLAG: -8 is stored as 8 and the record is posted. With a FLAG of
    // 0 or more nothing is posted, so a record in edit stays in edit for the caller.
    ds->Edit();
    SetFieldText(flag, IntToStr(-f), true);
    ds->Post();
}

// Recursion partner of NormalizeFlags: it passes AllRows as true, so below the current record the
// rows of each open nested data set are visited down to the deepest level. Closed nested data sets
// are skipped.
void NormalizeNested(TDataSet* ds, TPendingFlagMarks* marks) {
    for (TDataSet* nested : ds->NestedDataSets())
        if (nested->Active()) NormalizeFlags(nested, true, marks);
}

// First cell of a lookup answer: [0][0] of a two-dimensional array or of an array of rows.
bool FirstCell(const OleVariant& answer, OleVariant& cell) {
    // The answer may be a variant holding a reference, hence Deref before its shape is looked at.
    // False means "no cell", and cell should then not be used.
    const OleVariant& a = answer.Deref();
    if (!a.IsArray()) return false;
    try {
        // Lower bounds are asked for, not assumed to be 0. The two-dimensional form has no check
        // for emptiness; an index error of type EVariantError raised on the way becomes false in
        // the handler below.
        if (a.DimCount() >= 2) {
            cell = a.GetElement({a.LowBound(1), a.LowBound(2)});
            return true;
        }
        // An upper bound below the lower one is how an empty array shows itself, so no rows means
        // no cell. The row itself is tested in the same way further down.
        if (a.HighBound(1) < a.LowBound(1)) return false;
        const OleVariant& row = a.GetElement({a.LowBound(1)}).Deref();
        if (row.IsArray()) {
            if (row.HighBound(1) < row.LowBound(1)) return false;
            cell = row.GetElement({row.LowBound(1)});
        } else {
            cell = row;
        }
        return true;
    } catch (const EVariantError&) {
        return false;
    }
}

// Exactly four ASCII digits (the stored HHMM shape).
bool IsFourDigits(const std::string& t) {
    return t.size() == 4 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives the neighbouring lookup window that the parameter value "2" selects: "66" becomes "67". An
// id that is not a number raises EConvertError.
std::string NextLookupId(const std::string& id) { return IntToStr(StrToInt(Trim(id)) + 1); }

// Expects "hhhh:mm:ss" and reads the digits by position. The separators at positions 4 and 7 are
// not compared, since SecondFldSetText builds the text with its own colons. Hours that need five
// digits make the text 11 characters long and fail on the length.
bool DurationTextValid(const std::string& t) {
    if (t.empty()) return true;
    if (t.size() != 10) return false;
    int h = 0, m = 0, s = 0;
    // TryStrToInt accepts a sign, so the parts are also checked for being below zero in the return
    // that follows.
    if (!TryStrToInt(t.substr(0, 4), h) || !TryStrToInt(t.substr(5, 2), m) || !TryStrToInt(t.substr(8, 2), s))
        return false;
    return h >= 0 && m >= 0 && m <= 59 && s >= 0 && s <= 59;
}

// Mask digits of the year for a date format kind. Kinds 4 and 5 count years from 1911, so they
// need fewer places than the four of kinds 1 to 3; an unknown kind gets no year at all.
std::string YearPart(TDateFormatKind kind) {
    switch (kind) {
        case 1: case 2: case 3: return "9999";
        case 4: return "99";
        case 5: return "999";
        default: return "";
    }
}

}  // namespace

// ---- routines ------------------------------------------------------------------------------------

bool NormalizeFlags(TDataSet* DataSet, bool AllRows, TPendingFlagMarks* marks) {
    // Ends the pending state that StampPendingAuditFields left as negative counters. AllRows
    // matters only for a data set nested in another one; for a top-level data set the current
    // record is handled, with the rows nested in it. The result is true on each path.
    if (!DataSet) return true;
    if (DataSet->DataSetField() && AllRows) {
        ControlsOff controls(DataSet);
        EventsOff events(DataSet);
        // A row still being inserted is posted (events off) before the rows are counted: counted
        // first, the posted row would add one and the last row in index order would be missed.
        DataSet->CheckBrowseMode();
        // Record numbers start at 1, so an empty data set runs the loop zero times.
        for (int n = DataSet->RecordCount(); n >= 1; --n) {
            DataSet->SetRecNo(n);
            // The nested data sets show the rows of the current record, so they can be handled
            // only after SetRecNo has moved to it.
            NormalizeNested(DataSet, marks);
            MakeFlagPositive(DataSet, marks);
        }
        return true;
    }
    NormalizeNested(DataSet, marks);
    // An empty data set has no record whose FLAG could be written. One that is empty but in insert
    // does have one, the record being entered, and goes on.
    if (DataSet->IsEmpty() && DataSet->State() != dsInsert) return true;
    ControlsOff controls(DataSet);
    EventsOff events(DataSet);
    MakeFlagPositive(DataSet, marks);
    return true;
}

// Saving in three steps: signs of FLAG made positive, an open edit posted, the changes sent. The
// order matters, since a counter made positive after the sending would reach the server still
// negative. True means the server reported no error.
bool ApplyDataSetUpdates(TBrokers* /*Brokers*/, TDataSet* DataSet, TPendingFlagMarks* marks) {
    // The cast gives null for a null data set as well, so that case ends in the same exception.
    auto* cds = dynamic_cast<TCustomClientDataSet*>(DataSet);
    if (!cds) throw EDatabaseError("ApplyDataSetUpdates needs a client data set");
    NormalizeFlags(cds, true, marks);
    // MakeFlagPositive posts only the records whose counter was negative. One with a counter of 0
    // or more can still be in edit here, and its changes would be missing from the update. This
    // post runs with the events on.
    if (Editing(cds)) cds->Post();
    try {
        // With 0 as the highest number of errors allowed, the first refused record stops the
        // update.
        return cds->ApplyUpdates(0) == 0;
    } catch (const EAbort&) {
        // Caught apart from the other exceptions because an abort is a deliberate, silent stop and
        // should not reach the alert log.
        throw;
    } catch (const std::exception& e) {
        WriteAlertLog("Class knlRadical-311", e.what(), "D");
        throw;
    }
}

// Turns the typed year and month into the stored yyyymm. "2024/05" with kind 1, "05/2024" with
// kind 2 or 3 and "113/05" with kind 4 or 5 (113 + 1911 = 2024) all give "202405". Blank input, an
// unknown kind or an unreadable year in kinds 4 and 5 gives "".
std::string YearMonthToStorage(const std::string& Text, TDateFormatKind Kind, const std::string& Separator) {
    if (Trim(Text).empty()) return "";
    std::string rest = Text, a, b;
    SplitHead(rest, Separator, a);
    SplitHead(rest, Separator, b);
    a = Trim(a);
    b = Trim(b);
    // A comparison of texts, not of numbers: an empty part and a plain "0" fail, while "05" passes
    // because it is longer than "0" with the same beginning.
    if (!(a > "0" && b > "0")) return "";
    try {
        int year = 0;
        std::string month;
        switch (Kind) {
            // An unreadable year becomes 0 here and not an error, so "ab/05" is stored as
            // "000005"; YMFieldValidate then refuses it for its year.
            case 1: year = StrToIntDef(a, 0); month = b; break;
            case 2: case 3: year = StrToIntDef(b, 0); month = a; break;
            case 4: case 5: year = StrToInt(a) + 1911; month = b; break;
            default: return "";
        }
        // The month is only padded ("5" gives "05"), not checked for 1 to 12. That range is the
        // business of YMFieldValidate.
        return PadLeft(IntToStr(year), {4, '0'}) + PadLeft(month, {2, '0'});
    } catch (const EConvertError&) {
        return "";
    }
}

// The column type decides about the quotes, not the look of the value: a text column holding "007"
// is quoted and keeps its zeros in a comparison.
std::string FieldSqlLiteral(const TField* Field) {
    switch (Field->DataType()) {
        case TFieldType::ftSmallint: case TFieldType::ftInteger: case TFieldType::ftWord: case TFieldType::ftFloat:
        case TFieldType::ftCurrency: case TFieldType::ftBCD: case TFieldType::ftAutoInc: case TFieldType::ftLargeint:
            return SqlLiteral(Field->AsString(), true);
        default:
            // Dates and bytes too: their text is no number the condition grammar could read unquoted.
            return SqlLiteral(Field->AsString(), false);
    }
}

// Joins "column=value" pairs with " and ". With Fields "A.MG001,MG002", Alias "B" and TargetFields
// "X.TA001,TA002" the result reads "X.TA001=... and B.TA002=...": the values come from MG001 and
// MG002, and a prefix in the target wins over Alias.
void BuildFieldCondition(TDataSet* DataSet, const std::string& Fields, std::string& Condition, const std::string& Alias,
                         const std::string& TargetFields) {
    Condition.clear();
    if (!DataSet) return;
    const std::string& targets = Trim(TargetFields).empty() ? Fields : TargetFields;
    int nextTarget = 1, targetCount = GetTokenCount(targets, ",");
    for (int i = 1, n = GetTokenCount(Fields, ","); i <= n; ++i) {
        std::string name = Trim(GetToken(Fields, ",", i));
        // The prefix is dropped for the search because the data set knows its fields by the bare
        // column name. The last dot counts, so a two-part prefix is removed as a whole.
        if (size_t dot = name.rfind('.'); dot != std::string::npos) name = Trim(name.substr(dot + 1));
        TField* field = name.empty() ? nullptr : DataSet->FindField(name);
        // Names that the data set does not have are left out without a message, so the condition
        // can end up empty; a caller has to be ready for "".
        if (!field) continue;
        std::string target = nextTarget <= targetCount ? Trim(GetToken(targets, ",", nextTarget)) : name;
        ++nextTarget;
        if (target.empty()) target = name;
        std::string qualifier = Trim(Alias);
        if (size_t dot = target.rfind('.'); dot != std::string::npos) {
            qualifier = Trim(target.substr(0, dot));
            target = Trim(target.substr(dot + 1));
        }
        if (!Condition.empty()) Condition += " and ";
        Condition += (qualifier.empty() ? "" : qualifier + ".") + target + "=" + FieldSqlLiteral(field);
    }
}

// ---- construction --------------------------------------------------------------------------------

TdmRadical::TdmRadical(TComponent* AOwner) : TDataModule(AOwner) {
    scLookUpData.ServerName = kLookupServerProgId;
    scLookUpData.ServerGUID = "{BB19C8CE-93C6-11D2-B924-0080C8938389}";
    // Starting value only: ConnectLookUp replaces it with the address of the main connection
    // before the lookup connection is opened.
    scLookUpData.Address = "127.0.0.1";
    scLookUpData.SupportCallbacks = false;
    MIDAS.SupportCallbacks = false;
}

TdmRadical::~TdmRadical() {
    // Announced here and not left to the base class, because inside this body virtual calls still
    // reach TdmRadical, whose members are all still alive.
    Destroying();
    BeforeDestruction();
    // The data sets may still talk to the connections while they close: they go first.
    DestroyComponents();
    // The dispatch object is shared and may live on in a variant that a caller copied from
    // AppServer. With module_ cleared, a late call raises "not connected" and does not reach into
    // the destroyed module.
    midasDispatch_->module_ = nullptr;
}

void TdmRadical::AfterConstruction() {
    // Has to come first: it loads the components from the form resource, and the steps below look
    // through them.
    if (!InitInheritedComponent(this, "TDataModule")) throw EResNotFound("Resource " + ClassName() + " not found");
    // The index is added only when the form does not define it already. Under its name the saved
    // conditions are ordered by condition, creator and programme.
    if (cdsSaveCondition && cdsSaveCondition->IndexDefs().IndexOf("Index1") < 0) {
        cdsSaveCondition->IndexDefs().Add("Index1", "NCONDITION;CREATOR;PROGRAMME", 0);
        cdsSaveCondition->SetIndexName("Index1");
    }
    // Top-level client data sets with a provider name and no server of their own are wired to the
    // module's provider, so their traffic passes through session recovery. Nested ones are left
    // out, as their rows arrive inside a field of the master.
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* cds = dynamic_cast<TCustomClientDataSet*>(Components(i));
            cds && !cds->DataSetField() && !cds->ProviderName().empty() && !cds->RemoteServer())
            cds->SetRemoteServer(&midasProvider_);
    // Last, so that a creation handler finds the index and the provider links in place.
    DoCreate();
}

// ConnectFlag travels to the server as element 4 of ConnectParams, so whoever wants another value
// must set it after creation and before ConnectServer.
void TdmRadical::DataModuleCreate(TObject*) { ConnectFlag = true; }

// Does nothing itself but stays registered, so that a form resource naming this handler can still
// be bound.
void TdmRadical::DataModuleDestroy(TObject*) {}

// The module does not own the field. It asks to be told when the field is freed, and withdraws
// that request from the previous field first, so that one left behind no longer reports here.
void TdmRadical::SetBarCodeModeField(TField* field) {
    if (barCodeModeField_) barCodeModeField_->RemoveFreeNotification(this);
    barCodeModeField_ = field;
    if (field) field->FreeNotification(this);
}

// Drops the pointer when the field goes away. BarCodeFieldSetText reads barCodeModeField_ at each
// input and would otherwise touch freed memory.
void TdmRadical::Notification(TComponent* component, TOperation operation) {
    TDataModule::Notification(component, operation);
    if (operation == TOperation::opRemove && component == barCodeModeField_) barCodeModeField_ = nullptr;
}

// An empty answer counts as "no translation", so a caller gets its default text both without a
// lookup installed and for an unknown key that the lookup answers with "".
std::string TdmRadical::LanguageText(const std::string& Section, const std::string& Key,
                                     const std::string& Default) const {
    if (LanguageLookup) {
        std::string text = LanguageLookup(Section, Key);
        if (!text.empty()) return text;
    }
    return Default;
}

// For code that cannot work without Brokers: the exception names the module. Methods that can do
// without, such as ProgramSetting or MainReconcileError, test the pointer themselves.
TBrokers& TdmRadical::RequireBrokers() const {
    if (!Brokers) throw EInvalidOperation(Name() + ": Brokers is not assigned");
    return *Brokers;
}

// Asks the owning screen for its mode first, and the screen known to Brokers only when the owner
// is none. Without either the text passes unchanged, so the module also works on its own.
std::string TdmRadical::ConvertByDisplayMode(const std::string& Text) const {
    const IBrokersOwner* screen = dynamic_cast<const IBrokersOwner*>(Owner());
    if (!screen && Brokers) screen = Brokers->Screen();
    if (!screen) return Text;
    return screen->ConvertText(Text, screen->DisplayConvertMode());
}

// Opposite of ConvertByDisplayMode: what was shown with mode 1 is turned back with mode 2, and the
// other way round. For any other mode the typed text is returned as it is.
std::string TdmRadical::RevertByDisplayMode(const std::string& Text) const {
    const IBrokersOwner* screen = dynamic_cast<const IBrokersOwner*>(Owner());
    if (!screen && Brokers) screen = Brokers->Screen();
    if (!screen) return Text;
    int mode = screen->DisplayConvertMode();
    if (mode != 1 && mode != 2) return Text;
    return screen->ConvertText(Text, mode == 1 ? 2 : 1);
}

// Only shows the message and hands back the answer. Refusing the input is left to the caller,
// which is why the checks follow it with Abort().
int TdmRadical::ShowCoded(const std::string& Kind, const std::string& Code, const std::vector<std::string>& Args) {
    std::vector<TVarRec> args(Args.begin(), Args.end());
    return RequireBrokers().ShowMessageByCode(Kind, Code, args, 936, true, 2);
}

// ---- connection ----------------------------------------------------------------------------------

std::shared_ptr<IProviderServer> TdmRadical::TMidasProvider::Current() {
    // Gate of the provider calls: a lost session is revived before the connection is tested, so a
    // dropped link shows up as an error only when it could not be restored.
    module_.RestoreLostSession();
    if (!module_.MIDAS.Connected()) throw EDatabaseError("MIDAS: not connected to the application server");
    return module_.MIDAS.Provider();
}

TDataPacket TdmRadical::TMidasProvider::OpenProvider(const std::string& provider, const OleVariant& dataRequest,
                                                     int packetRecords, int64_t& cursorId) {
    return module_.InScreenLanguage([&] {
        TDataPacket packet = Current()->OpenProvider(provider, dataRequest, packetRecords, cursorId);
        // Only cursors that the server keeps open are remembered. With the end already reached in
        // the first packet, or with id 0, there is nothing to close later.
        if (cursorId != 0 && !packet.eof) cursors_.insert(cursorId);
        return packet;
    });
}
TDataPacket TdmRadical::TMidasProvider::NextPacket(const std::string& provider, int64_t cursorId, int packetRecords) {
    return module_.InScreenLanguage([&] {
        TDataPacket packet = Current()->NextPacket(provider, cursorId, packetRecords);
        // The last packet ends the cursor, so a later CloseCursor for this id finds nothing and
        // sends nothing.
        if (packet.eof) cursors_.erase(cursorId);
        return packet;
    });
}
// The id is erased before the link is tested. It is therefore forgotten even when the link is
// down, and a second close of the same cursor does nothing.
void TdmRadical::TMidasProvider::CloseCursor(const std::string& provider, int64_t cursorId) {
    // A cursor of a connection or a session that is gone has nothing left to close.
    if (cursors_.erase(cursorId) == 0 || !module_.MIDAS.Alive()) return;
    module_.InScreenLanguage([&] { module_.MIDAS.Provider()->CloseCursor(provider, cursorId); });
}
TApplyResult TdmRadical::TMidasProvider::ApplyUpdates(const std::string& provider, const TDelta& delta, int maxErrors) {
    TApplyResult result = module_.InScreenLanguage([&] { return Current()->ApplyUpdates(provider, delta, maxErrors); });
    // The messages are turned into the screen's language here, before the reconcile handlers show
    // them to the user.
    for (TUpdateError& e : result.errors) e.message = module_.ServerText(e.message);
    return result;
}

// Stands between callers and the real server object. Variants copied from AppServer hold this
// dispatcher, so they stay usable after a reconnect has put a new server object behind it.
OleVariant TdmRadical::TMidasDispatch::Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) {
    if (!module_) throw EOleError("not connected to the application server");
    return module_->InScreenLanguage([&] {
        module_->RestoreLostSession();
        // Asked for at each call and not kept: RestoreLostSession, one line earlier, may just have
        // replaced the server object.
        OleVariant server = module_->MIDAS.AppServer();
        if (!server.IsDispatch()) throw EOleError("not connected to the application server");
        return server.AsDispatch()->Invoke(member, kind, args);
    });
}

// The code page comes from the screen; a module without a screen shows the server's text
// unchanged.
std::string TdmRadical::ServerText(const std::string& Text) const {
    const IDataModuleScreen* screen = FindDataModuleScreen(this);
    return screen ? ServerMessageText(Text, screen->ScreenUICodePage()) : Text;
}

void TdmRadical::RestoreLostSession() {
    // Applies only to a remote session that ConnectServer completed. While ConnectServer is still
    // at work sessionOpen_ is false, so a failure there is reported and not answered with a second
    // login.
    if (!sessionOpen_ || MIDAS.IsLocal() || MIDAS.Alive()) return;
    // Past a failed attempt the rest of the command meets the closed connection.
    if (*reconnectSpent_) throw EOleError("not connected to the application server");
    // Cursor ids belong to the session that is gone. Kept, they could be sent to the new session,
    // which did not hand them out.
    midasProvider_.ForgetCursors();
    const IDataModuleScreen* screen = FindDataModuleScreen(this);
    const std::string codePage = screen ? screen->ScreenUICodePage() : std::string("437");
    try {
        MIDAS.Close();
        MIDAS.Open();
        OleVariant server = MIDAS.AppServer();
        OleVariant params = ConnectParams();
        // Same login as in ConnectServer, with the same parameters. The open data sets are not
        // closed or reloaded: the user goes on working with the rows on the screen.
        const int answer = server.Invoke("Connect", {OleVariant::ByRef(&params)}).AsInteger();
        if (answer != 0) throw EOleError(ServerMessageByKey("sSessionRefused", codePage, {IntToStr(answer)}));
        // The settings are read again because the new session may answer with others than the lost
        // one.
        RequireBrokers().UserInfo.SetText(server.Invoke("SvrData").AsString());
    } catch (const Exception& e) {
        // Also needed when the link was opened but the login was refused: an open link without a
        // session would look usable to the next call.
        MIDAS.Close();
        *reconnectSpent_ = true;
        // The callback runs after the command, when the module may already be destroyed. The weak
        // pointer lets it find that out and do nothing, and it does not keep the flag alive.
        std::weak_ptr<bool> spent = reconnectSpent_;
        IDataModuleScreen* owner = FindDataModuleScreen(this);
        // While the flag is set, further calls of the same command fail at once and do not each
        // wait for another connection attempt. If there is no screen, or it does not take the
        // callback, nobody would clear the flag later, so it is cleared immediately.
        if (!owner || !owner->ScreenAfterCommand([spent] {
                if (auto s = spent.lock()) *s = false;
            }))
            *reconnectSpent_ = false;
        throw EOleError(ServerMessageByKey("sReconnectFailed", codePage, {ServerText(e.Message())}));
    }
}

// Touches only data sets served by the module's own provider. One that the form ties to another
// server stays open through a reconnect.
void TdmRadical::CloseMidasDataSets() {
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* cds = dynamic_cast<TCustomClientDataSet*>(Components(i));
            cds && cds->RemoteServer() == &midasProvider_ && cds->Active())
            cds->Close();
}

// The positions are an agreement with the server's Connect: program code in upper case, user,
// company, database, connect flag, Flag7. ConnectServer and RestoreLostSession both use it, so a
// revived session logs in the same way as the first.
OleVariant TdmRadical::ConnectParams() const {
    const TBrokers& b = RequireBrokers();
    OleVariant params = OleVariant::CreateArray({{0, 5}}, varOleStr);
    params.PutElement({0}, OleVariant(UpperCase(b.ProgramCode)));
    params.PutElement({1}, OleVariant(b.UserID));
    params.PutElement({2}, OleVariant(b.CompanyID));
    params.PutElement({3}, OleVariant(b.DatabaseName));
    params.PutElement({4}, OleVariant(ConnectFlag));
    params.PutElement({5}, OleVariant(b.ProgramAttrs.Flag7));
    return params;
}

// Builds the whole session anew: configuration, old link down, new link, login, settings, lookup
// connection, data sets. False means that no server object was obtained or the login was refused;
// a failure while opening may also leave as an exception. Calling it again on a live connection
// closes the module's data sets first.
bool TdmRadical::ConnectServer() {
    TBrokers& b = RequireBrokers();
    std::string address, trustFile, account, passwordFile;
    // Stands when the configuration yields no server entry; otherwise the port of that entry
    // replaces it.
    int port = 211;
    {
        // The block ends the life of the configuration object before the connection is touched;
        // only the copied values are used below.
        TVelmoraIniC config;
        trustFile = config.TrustFile;
        account = config.Account;
        passwordFile = config.PasswordFile;
        // A configuration error leaves the address empty, so the connection fails with the socket's reason.
        if (config.ErrorCode.empty() && VarIsArray(config.Servers) && config.Servers.HighBound(2) >= config.Servers.LowBound(2)) {
            // Servers is a table with one column per server: row 0 holds the address, row 1 the
            // port. The first column is taken, and its index is read from the bounds and not
            // assumed.
            int first = config.Servers.LowBound(2);
            address = config.Servers.GetElement({0, first}).AsString();
            port = config.Servers.GetElement({1, first}).AsInteger();
        }
    }
    // Before MIDAS.Close: a closing data set may still have a cursor on the server, and
    // CloseCursor can release it only while the link is alive.
    CloseMidasDataSets();
    MIDAS.Close();
    AppServer = OleVariant();
    // Keeps RestoreLostSession quiet until the new login has been accepted. The spent flag and the
    // cursor list are reset along with it, so nothing of the former session affects the new one.
    sessionOpen_ = false;
    *reconnectSpent_ = false;
    midasProvider_.ForgetCursors();
    MIDAS.Address = address;
    MIDAS.Port = port;
    MIDAS.TrustFile = trustFile;
    MIDAS.Account = account;
    MIDAS.PasswordFile = passwordFile;
    OleVariant server;
    if (!MIDAS.Connected()) {
        // On the same machine the server object is created directly and handed to the connection,
        // so no socket is opened; any other address goes through MIDAS.Open.
        if (IsLocalHostAddress(address)) {
            server = CreateOleObject(kAppServerProgId);
            MIDAS.SetAppServer(server);
        } else {
            InScreenLanguage([&] { MIDAS.Open(); });
            server = MIDAS.AppServer();
        }
    }
    if (!server.IsDispatch()) return false;
    // Callers get the dispatcher and not the server object itself, so their calls run through
    // session recovery. The login just below still talks to the server object directly.
    AppServer = OleVariant(IDispatchPtr(midasDispatch_));

    OleVariant params = ConnectParams();
    // Passed by reference, so the server may write into the array. An answer of 0 means accepted;
    // any other number is a refusal.
    int result = server.Invoke("Connect", {OleVariant::ByRef(&params)}).AsInteger();
    if (result != 0) {
        // A refused session must leave nothing behind: no settings (so no rights), nothing opened.
        b.UserInfo.Clear();
        return false;
    }
    // From here on a lost link is restored silently. It is set before the data sets open, so their
    // first requests are already covered.
    sessionOpen_ = true;
    b.UserInfo.SetText(server.Invoke("SvrData").AsString());
    ConnectLookUp();
    // The nested data sets are opened after this step because their rows come from a field of the
    // master, which has to be open by then.
    OpenDataSets();
    OpenNestedDataSets();
    return true;
}

// Second connection, to the server of the lookup data, with address, port and credentials copied
// from MIDAS; it therefore has to run after those are set. ConnectServer does not look at the
// result, so false does not stop the login.
bool TdmRadical::ConnectLookUp() {
    // The older build has no lookup-data server: the connection stays closed and nothing is created.
    if (!BuildFeatures().LookupDataConnection) return false;
    scLookUpData.Close();
    scLookUpData.Address = MIDAS.Address;
    scLookUpData.Port = MIDAS.Port;
    scLookUpData.TrustFile = MIDAS.TrustFile;
    scLookUpData.Account = MIDAS.Account;
    scLookUpData.PasswordFile = MIDAS.PasswordFile;
    if (!scLookUpData.Connected()) {
        // Same choice as in ConnectServer: a direct object on this machine, a socket otherwise.
        if (IsLocalHostAddress(scLookUpData.Address))
            scLookUpData.SetAppServer(CreateOleObject(kLookupServerProgId));
        else
            scLookUpData.Open();
    }
    return true;
}

// Data sets that are already active are passed over, so calling it again is harmless.
void TdmRadical::OpenNestedDataSets() {
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* cds = dynamic_cast<TCustomClientDataSet*>(Components(i)); cds && cds->DataSetField() && !cds->Active())
            cds->Open();
}

// Sets the date that the audit stamps write. Without a server object the former value stays; when
// the call fails, the local clock steps in, for example "20240305143007123" for 5 March 2024,
// 14:30:07.123.
void TdmRadical::RefreshServerDate() {
    if (!AppServer.IsDispatch()) return;
    try {
        ServerDate = AppServer.Invoke("Whatis", {OleVariant("TODAY")}).AsString();
    } catch (const std::exception&) {
        // The stamp of the audit columns: the local one in the server's 17-character form.
        ServerDate = FormatDateTime("yyyymmddhhnnsszzz", Now());
    }
}

// Reads the settings that the login stored in UserInfo. Without Brokers the answer is "", the same
// as for an empty setting.
std::string TdmRadical::ProgramSetting(const std::string& Key) const {
    return Brokers ? Brokers->UserInfo.Values(Key) : std::string();
}

// ---- components by name --------------------------------------------------------------------------

TDataSet* TdmRadical::FindDataSet(const std::string& Name) const {
    // Null both for an unknown name and for a component that is no data set, so callers need one
    // test only.
    return dynamic_cast<TDataSet*>(FindComponent(Trim(Name)));
}

TField* TdmRadical::FindDataSetField(const std::string& DataSetName, const std::string& FieldName) const {
    TDataSet* ds = FindDataSet(DataSetName);
    return ds ? ds->FindField(Trim(FieldName)) : nullptr;
}

// Resolves a list such as "cdsMain:MG001,MG002;cdsBody1:MH003" into three field pointers in list
// order. Blank entries and names are skipped. A field that is not found is left out and, when the
// caller passes unknown, reported there as "cdsBody1:MH009".
std::vector<TField*> TdmRadical::FieldsOfList(const std::string& List, std::vector<std::string>* unknown) const {
    std::vector<TField*> fields;
    for (int i = 1, n = GetTokenCount(List, ";"); i <= n; ++i) {
        std::string entry = Trim(GetToken(List, ";", i));
        if (entry.empty()) continue;
        std::string names = entry, dataSet;
        SplitHead(names, ":", dataSet);
        for (int j = 1, m = GetTokenCount(names, ","); j <= m; ++j) {
            std::string name = Trim(GetToken(names, ",", j));
            if (name.empty()) continue;
            if (TField* f = FindDataSetField(dataSet, name))
                fields.push_back(f);
            else if (unknown)
                unknown->push_back(Trim(dataSet) + ":" + name);
        }
    }
    return fields;
}

// ---- edit masks ----------------------------------------------------------------------------------

void TdmRadical::TimeFieldEditMask(std::string& Mask) { Mask = "99:99;1; "; }
// The mask has three parts: the pattern, "1" to keep the literals in the edited text, and the
// character shown for an empty place, here a blank. Because the literals are kept, the setters
// receive separators and have to take them out.
void TdmRadical::DayFieldEditMask(std::string& Mask) { Mask = "99;1; "; }
void TdmRadical::MonthFieldEditMask(std::string& Mask) { Mask = "99;1; "; }
// Follows DateFormatKind, so typed text has the order DateFieldSetText expects. With "/" as
// separator, kind 1 gives "9999/99/99", kinds 2 and 3 give "99/99/9999" and kind 5 gives
// "999/99/99".
void TdmRadical::DateFieldEditMask(std::string& Mask) {
    const std::string y = YearPart(DateFormatKind), s = DateSeparator;
    Mask = DateFormatKind == 2 || DateFormatKind == 3 ? "99" + s + "99" + s + y + ";1; " : y + s + "99" + s + "99;1; ";
}
void TdmRadical::MDFieldEditMask(std::string& Mask) { Mask = "99" + DateSeparator + "99;1; "; }
// Same order of the parts as YearMonthToStorage reads: year last for kinds 2 and 3, otherwise
// first.
void TdmRadical::YMFieldEditMask(std::string& Mask) {
    const std::string y = YearPart(DateFormatKind), s = DateSeparator;
    Mask = DateFormatKind == 2 || DateFormatKind == 3 ? "99" + s + y + ";1; " : y + s + "99;1; ";
}
void TdmRadical::YearFieldEditMask(std::string& Mask) { Mask = YearPart(DateFormatKind) + ";1; "; }
void TdmRadical::PercentFieldEditMask(std::string& Mask) { Mask = "###.##%;1; "; }
// Four places for the hours, as in the text that DurationTextValid checks.
void TdmRadical::SecondFieldEditMask(std::string& Mask) { Mask = "9999:99:99;1; "; }

void TdmRadical::NumberFieldDisplayFormat(int Decimals, std::string& Format) {
    // A negative count leaves the caller's format as it was. 0 shows up to seven decimals as
    // needed, 3 gives "#,##0.000", and more than 11 is cut to 11 places.
    if (Decimals < 0) return;
    Format = Decimals == 0 ? "#,##0.#######" : "#,##0." + std::string(static_cast<size_t>(std::min(Decimals, 11)), '0');
}
// No thousands separators while editing, so the user's text can be read back as a number.
void TdmRadical::NumberFieldEditFormat(std::string& Format) { Format = "##0.#######"; }

// ---- time, day, month ----------------------------------------------------------------------------

void TdmRadical::TimeFieldGetText(TField* Sender, std::string& Text, bool) {
    // The field stores "0930" and shows "09:30"; Insert counts from 1, so the colon goes before
    // the third character.
    Text.clear();
    if (Sender->IsNull()) return;
    std::string s = Sender->AsString();
    // An empty stored time shows nothing rather than a lone ":".
    if (s.empty()) return;
    Insert(":", s, 3);
    Text = s;
}

void TdmRadical::TimeFieldSetText(TField* Sender, const std::string& Text) {
    // An untouched mask arrives as blanks around the colon. It means "no time" and is stored as
    // "", not as "0000", which would be midnight.
    if (Text == "  :  " || Trim(Text).empty() || Trim(Text) == ":") {
        Sender->SetAsString("");
        return;
    }
    // Parts are read by the colon and padded, so "9:5" becomes "0905". A part that is no number
    // counts as 0.
    int h = StrToIntDef(Trim(GetToken(Text, ":", 1)), 0);
    int m = StrToIntDef(Trim(GetToken(Text, ":", 2)), 0);
    std::string t = FormatIntZero(2, h) + FormatIntZero(2, m);
    // A part that does not fit two digits ("100:05" gives "10005") is refused here: the four-character
    // field would cut it to a valid-looking "1000" before the validation could see it.
    if (!IsFourDigits(t)) {
        ShowCoded("E", "100187", {""});
        Abort();
    }
    // Only the shape is certain at this point; whether the hour is at most 23 and the minute at
    // most 59 is checked in TimeFieldValidate.
    Sender->SetAsString(t);
}

void TdmRadical::TimeFieldValidate(TField* Sender) {
    // In the check below, the digits are tested before std::stoi runs, so the conversion cannot
    // raise. "2359" passes, "2400" and "1260" are refused.
    if (!Editing(Sender->DataSet())) return;
    std::string t = Sender->AsString();
    if (t.empty()) return;
    // Exactly four ASCII digits: TryStrToInt would let signs and blanks through ("-010", " 930").
    bool ok = IsFourDigits(t) && std::stoi(t.substr(0, 2)) <= 23 && std::stoi(t.substr(2, 2)) <= 59;
    if (!ok) {
        ShowCoded("E", "100187", {""});
        Abort();
    }
}

// "5" is stored as "05" and blank input as "". Text that is no number raises EConvertError and
// leaves the field as it was.
void TdmRadical::DayFieldSetText(TField* Sender, const std::string& Text) {
    std::string t = Trim(Text);
    Sender->SetAsString(t.empty() ? std::string() : FormatIntZero(2, StrToInt(t)));
}
void TdmRadical::MonthFieldSetText(TField* Sender, const std::string& Text) { DayFieldSetText(Sender, Text); }

// Checks 1 to 31 only: the field stands alone, so there is no month against which 31 could be
// judged. Unreadable text counts as 0 and is refused.
void TdmRadical::DayFieldValidate(TField* Sender) {
    if (!Editing(Sender->DataSet()) || Sender->AsString().empty()) return;
    int d = StrToIntDef(Trim(Sender->AsString()), 0);
    if (d < 1 || d > 31) {
        ShowCoded("E", "000005", {""});
        Abort();
    }
}

void TdmRadical::MonthFieldValidate(TField* Sender) {
    if (!Editing(Sender->DataSet()) || Sender->AsString().empty()) return;
    int m = StrToIntDef(Trim(Sender->AsString()), 0);
    if (m < 1 || m > 12) {
        ShowCoded("E", "100002", {""});
        Abort();
    }
}

// ---- dates ---------------------------------------------------------------------------------------

void TdmRadical::DateFieldGetText(TField* Sender, std::string& Text, bool) {
    Text = ShownDate(Sender, YMDToDate, DateToStrByKind, DateFormatKind, DateSeparator);
}

// A true date column takes the value, a text column the digits. Input that yields no date becomes
// null in the first and "" in the second, so an emptied field does not keep its old date.
void TdmRadical::DateFieldSetText(TField* Sender, const std::string& Text) {
    if (IsDateType(Sender->DataType())) {
        TDateTime value = StrToDateByKind(Text, DateFormatKind, DateSeparator);
        // A value of 0 or less is taken as "no date" and must not be stored, since it would read
        // as a real day.
        if (value > 0)
            Sender->SetAsDateTime(value);
        else
            Sender->Clear();
        return;
    }
    std::string ymd = DateStrToYMD(Text, DateFormatKind, DateSeparator);
    Sender->SetAsString(ymd.empty() || ymd == "0" ? std::string() : ymd);
}

// Brings both kinds of column to yyyymmdd so that one check serves them. There is no early return
// for an empty value, unlike in the day and month checks: IsValidYMD receives "" and decides.
void TdmRadical::DateFieldValidate(TField* Sender) {
    if (!Editing(Sender->DataSet())) return;
    std::string ymd;
    if (IsDateType(Sender->DataType())) {
        if (!Sender->IsNull()) ymd = FormatDateTime("yyyymmdd", Sender->AsDateTime());
    } else {
        ymd = Sender->AsString();
    }
    if (!IsValidYMD(ymd)) {
        ShowCoded("E", "000005", {""});
        Abort();
    }
}

void TdmRadical::DateTimeFieldGetText(TField* Sender, std::string& Text, bool) {
    // Twin of DateFieldGetText for stamps that carry a time. SetAuditFieldLabels puts it on the
    // creation and change dates.
    Text = ShownDate(Sender, YMDHMSToDateTime, DateTimeToStrByKind, DateFormatKind, DateSeparator);
}

// ---- month-day, year-month, year -----------------------------------------------------------------

void TdmRadical::MDFieldGetText(TField* Sender, std::string& Text, bool) {
    // The field stores month before day whatever the format: "0305" is shown as "03/05", and as
    // "05/03" with kind 3.
    Text.clear();
    if (Sender->IsNull()) return;
    std::string s = Sender->AsString();
    if (s.empty()) return;
    std::string mm = Copy(s, 1, 2), dd = Copy(s, 3, 2);
    Text = DateFormatKind == 3 ? dd + DateSeparator + mm : mm + DateSeparator + dd;
}

void TdmRadical::MDFieldSetText(TField* Sender, const std::string& Text) {
    if (Text == "  " + DateSeparator + "  " || Trim(Text).empty()) {
        Sender->SetAsString("");
        return;
    }
    // Undoes the order of MDFieldGetText: with kind 3 the typed "05/03" is split into day 05 and
    // month 03 and stored as "0305".
    std::string first = Trim(GetToken(Text, DateSeparator, 1)), second = Trim(GetToken(Text, DateSeparator, 2));
    std::string month = DateFormatKind == 3 ? second : first, day = DateFormatKind == 3 ? first : second;
    Sender->SetAsString(FormatIntZero(2, StrToIntDef(month, 0)) + FormatIntZero(2, StrToIntDef(day, 0)));
}

void TdmRadical::MDFieldValidate(TField* Sender) {
    if (!Editing(Sender->DataSet()) || Sender->AsString().empty()) return;
    // Checked against a leap year, so that 29 February is a month-day every year may hold.
    if (!IsValidYMD("2000" + Sender->AsString())) {
        ShowCoded("E", "000005", {""});
        Abort();
    }
}

void TdmRadical::YMFieldGetText(TField* Sender, std::string& Text, bool) {
    // Stored "202405" shows as "2024/05" with kind 1, "05/2024" with kinds 2 and 3, and "113/05"
    // with kinds 4 and 5 (2024 - 1911). Kind 5 pads the year to three digits, so 2009 appears as
    // "098".
    Text.clear();
    if (Sender->IsNull() || Trim(Sender->AsString()).empty()) return;
    std::string s = Sender->AsString(), y = Copy(s, 1, 4), m = Copy(s, 5, 2);
    if (!(y > "0" && m > "0")) return;
    try {
        int year = StrToInt(y);
        switch (DateFormatKind) {
            case 1: Text = FormatIntZero(4, year) + DateSeparator + m; break;
            case 2: case 3: Text = m + DateSeparator + FormatIntZero(4, year); break;
            case 4: Text = IntToStr(year - 1911) + DateSeparator + m; break;
            case 5: Text = FormatIntZero(3, year - 1911) + DateSeparator + m; break;
            default: break;
        }
    } catch (const EConvertError&) {
        // A year part that is no number shows as empty, so damaged data does not raise while the
        // screen is drawn.
        Text.clear();
    }
}

void TdmRadical::YMFieldSetText(TField* Sender, const std::string& Text) {
    Sender->SetAsString(YearMonthToStorage(Text, DateFormatKind, DateSeparator));
}

// Works on the stored yyyymm, not on the shown text. A value shorter than six characters leaves
// the year at 0 and so gets the message for the year.
void TdmRadical::YMFieldValidate(TField* Sender) {
    if (!Editing(Sender->DataSet())) return;
    std::string t = Sender->AsString();
    if (t.empty()) return;
    int year = 0, month = 0;
    if (t.size() >= 6) {
        year = StrToIntDef(t.substr(0, 4), 0);
        month = StrToIntDef(t.substr(4, 2), 0);
    }
    // The year is judged before the month, so a value wrong in both brings up one message, the one
    // for the year.
    if (year < 1753 || year > 9999) {
        ShowCoded("E", "200820", {""});
        Abort();
    }
    if (t.size() < 6 || month < 1 || month > 12) {
        ShowCoded("E", "100002", {""});
        Abort();
    }
}

// Reads just the first four characters, then applies the same year rules as YMFieldGetText: 2024
// shows as "113" with kinds 4 and 5.
void TdmRadical::YearFieldGetText(TField* Sender, std::string& Text, bool) {
    Text.clear();
    if (Sender->IsNull() || Trim(Sender->AsString()).empty()) return;
    std::string y = Copy(Sender->AsString(), 1, 4);
    if (!(y > "0")) return;
    try {
        int year = StrToInt(y);
        switch (DateFormatKind) {
            case 1: case 2: case 3: Text = FormatIntZero(4, year); break;
            case 4: Text = IntToStr(year - 1911); break;
            case 5: Text = FormatIntZero(3, year - 1911); break;
            default: break;
        }
    } catch (const EConvertError&) {
        Text.clear();
    }
}

void TdmRadical::YearFieldSetText(TField* Sender, const std::string& Text) {
    std::string t = Trim(Text);
    // An empty year is no year: "0000" or "1911" would be stored as if one had been typed.
    if (t.empty()) {
        Sender->SetAsString("");
        return;
    }
    int year = StrToIntDef(t, 0);
    // Storage always uses the four-digit year: "113" typed with kind 4 or 5 is stored as "2024",
    // so changing the format kind does not change the data.
    switch (DateFormatKind) {
        case 1: case 2: case 3: Sender->SetAsString(FormatIntZero(4, year)); break;
        case 4: case 5: Sender->SetAsString(FormatIntZero(4, year + 1911)); break;
        default: Sender->SetAsString(""); break;
    }
}

// ---- percentages, durations, code-page texts -----------------------------------------------------

void TdmRadical::PercentFieldGetText(TField* Sender, std::string& Text, bool) {
    Text.clear();
    if (Sender->IsNull()) return;
    try {
        // The field holds the fraction: 0.125 is shown as "12.50%".
        Text = Format("%3.2f%%", {Sender->AsFloat() * 100});
    } catch (const std::exception&) {
        Text.clear();
    }
}

// Takes the text apart at the point and the percent sign, which may be missing. "12.5%" gives "12"
// and "5", joined to 12.5 and stored as 0.125. Blank or unreadable input stores 0, not null.
void TdmRadical::PercentFieldSetText(TField* Sender, const std::string& Text) {
    int dot = Pos(".", Text), percent = Pos("%", Text);
    std::string whole, fraction;
    if (dot > 0) {
        whole = Copy(Text, 1, dot - 1);
        fraction = percent > dot ? Copy(Text, dot + 1, percent - dot - 1) : Copy(Text, dot + 1);
    } else {
        whole = percent > 0 ? Copy(Text, 1, percent - 1) : Text;
    }
    whole = Trim(whole);
    fraction = Trim(fraction);
    double value = 0;
    if (!TryStrToFloat(fraction.empty() ? whole : whole + "." + fraction, value)) value = 0;
    Sender->SetAsFloat(value / 100);
}

// Turns the stored count of seconds into a duration text; a count that cannot be shown gives an
// empty text and no error.
void TdmRadical::SecondFldGetText(TField* Sender, std::string& Text, bool) {
    Text.clear();
    if (Sender->IsNull()) return;
    try {
        Text = SecondsToTimeStr(Sender->AsLargeInt());
    } catch (const std::exception&) {
        Text.clear();
    }
}

void TdmRadical::SecondFldSetText(TField* Sender, const std::string& Text) {
    // Shortcut for a plain zero, which needs neither splitting nor checking.
    if (Text == "0") {
        Sender->SetAsLargeInt(0);
        return;
    }
    // Missing or unreadable parts count as 0. "1:2:3" is padded to "0001:02:03"; "0:75:00" becomes
    // "0000:75:00" and is refused for its minutes.
    auto part = [&](int i) { return StrToIntDef(Trim(GetToken(Text, ":", i)), 0); };
    std::string t = FormatIntZero(4, part(1)) + ":" + FormatIntZero(2, part(2)) + ":" + FormatIntZero(2, part(3));
    if (!DurationTextValid(t)) {
        ShowCoded("E", "100187", {""});
        Abort();
    }
    // Adding a zero duration leaves the time unchanged, so the call serves only to turn the text
    // into the number to store.
    Sender->SetAsLargeInt(TimeStrAdd(t, "0000:00:00", 1)[0].AsInt64());
}

// DOGetText and DOSetText are a pair: what is converted for display is turned back before it is
// stored, so the database keeps its own form of the text. Both read the screen's mode at the time
// of the call.
void TdmRadical::DOGetText(TField* Sender, std::string& Text, bool) { Text = ConvertByDisplayMode(Sender->AsString()); }

void TdmRadical::DOSetText(TField* Sender, const std::string& Text) { Sender->SetAsString(RevertByDisplayMode(Text)); }

// Existing handlers win: a field that already has its own text handler, a date column for
// instance, keeps it. Labels are converted in place for fields of any type, so a second call works
// on labels that are already converted.
void TdmRadical::AttachTextConversion() {
    for (int i = 0; i < ComponentCount(); ++i) {
        auto* cds = dynamic_cast<TCustomClientDataSet*>(Components(i));
        if (!cds) continue;
        ControlsOff controls(cds);
        for (TField* f : cds->Fields()) {
            f->SetDisplayLabel(ConvertByDisplayMode(f->DisplayLabel()));
            if (!IsTextType(f->DataType())) continue;
            if (!f->OnGetText) f->OnGetText = TFieldGetTextEvent(this, &TdmRadical::DOGetText);
            if (!f->OnSetText) f->OnSetText = TFieldSetTextEvent(this, &TdmRadical::DOSetText);
        }
    }
}

// ---- code lookups --------------------------------------------------------------------------------

void TdmRadical::LookupAndStore(TField* Sender, const std::string& Table, const std::string& LookupId,
                                const OleVariant& Keys, const std::string& Fallback) {
    // Opens the lookup window with the keys and stores the first cell of the answer. Without a
    // cell the Fallback is stored, which keeps what the user typed. The focus then returns to the
    // field.
    OleVariant answer, cell;
    RequireBrokers().OpenLookupWindow(OleVariant(Table), OleVariant(LookupId), Keys, "", false, true, "", 0, "", "", "",
                                      answer);
    if (FirstCell(answer, cell))
        Sender->SetAsString(cell.AsString());
    else
        Sender->SetAsString(Fallback);
    Sender->FocusControl();
}

// Parameter SYS054 steers the input: "1" stores the typed code without a window, "2" opens window
// 62, any other value window 61. Blank input is stored without a window too, so a field can be
// emptied.
void TdmRadical::CustomerFieldSetText(TField* Sender, const std::string& Text) {
    std::string r = RevertByDisplayMode(Text);
    std::string mode = RequireBrokers().SysParam("SYS054");
    if (Trim(Text).empty() || mode == "1") {
        Sender->SetAsString(r);
        return;
    }
    LookupAndStore(Sender, "KAPMA", mode == "2" ? "62" : "61", OleVariant::ArrayOf({OleVariant(r)}), r);
}

// Works like CustomerFieldSetText with parameter SYS055, but the caller names the window; the
// value "2" selects the one numbered next after it.
void TdmRadical::ProviderFieldSetText(TField* Sender, const std::string& Text, const std::string& LookupId) {
    std::string r = RevertByDisplayMode(Text);
    std::string mode = RequireBrokers().SysParam("SYS055");
    if (Trim(Text).empty() || mode == "1") {
        Sender->SetAsString(r);
        return;
    }
    LookupAndStore(Sender, "PURMA", mode == "2" ? NextLookupId(LookupId) : LookupId, OleVariant::ArrayOf({OleVariant(r)}), r);
}

namespace {
// The caller's key values with every element reverted; [R] when none are given.
OleVariant LookupKeys(const OleVariant& given, const std::string& r, const std::function<std::string(const std::string&)>& revert) {
    // r comes in already reverted and is used as it is; the caller's values still need it. A
    // single value becomes an array of one, and array elements that are not text pass through
    // untouched.
    const OleVariant& v = given.Deref();
    if (v.IsEmpty() || v.IsNull() || (v.IsText() && v.AsString().empty())) return OleVariant::ArrayOf({OleVariant(r)});
    if (!v.IsArray()) return OleVariant::ArrayOf({OleVariant(revert(v.AsString()))});
    OleVariant keys = v;
    VarArrayForEach(v, [&](int i, const OleVariant& e) {
        if (e.IsText()) keys.PutElement({i}, OleVariant(revert(e.AsString())));
        return true;
    });
    return keys;
}
}  // namespace

// Empty arguments select window 66 on PERMA. With SYS056 at "2" it is the next window, 67; with
// "1" the typed code is stored and the keys are not used.
void TdmRadical::CostFieldSetText(TField* Sender, const std::string& Text, const OleVariant& KeyValues,
                                  const std::string& LookupId, const std::string& Table) {
    std::string r = RevertByDisplayMode(Text);
    std::string mode = RequireBrokers().SysParam("SYS056");
    if (Trim(Text).empty() || mode == "1") {
        Sender->SetAsString(r);
        return;
    }
    std::string id = LookupId.empty() ? "66" : LookupId;
    OleVariant keys = LookupKeys(KeyValues, r, [this](const std::string& s) { return RevertByDisplayMode(s); });
    LookupAndStore(Sender, Table.empty() ? "PERMA" : Table, mode == "2" ? NextLookupId(id) : id, keys, r);
}

void TdmRadical::BarCodeFieldSetText(TField* Sender, const std::string& Text, const OleVariant& KeyValues,
                                     const std::string& LookupId, const std::string& Table) {
    std::string r = RevertByDisplayMode(Text);
    if (Trim(Text).empty()) {
        Sender->SetAsString(r);
        return;
    }
    TBrokers& b = RequireBrokers();
    // With this mode the input is first looked up in INVMH. A hit is stored and ends the method;
    // no hit falls through to the ordinary handling by SYS053, so the typed text is not lost to
    // the first search.
    if (barCodeModeField_ && barCodeModeField_->AsString() == "2") {
        OleVariant answer, cell;
        b.OpenLookupWindow(OleVariant("INVMH"), OleVariant("01"), OleVariant::ArrayOf({OleVariant(r)}), "", false, true,
                           "", 0, "", "", "", answer);
        if (FirstCell(answer, cell)) {
            Sender->SetAsString(cell.AsString());
            Sender->FocusControl();
            return;
        }
    }
    // Other than for customers and providers, a window opens only for "2" or "3". By default that
    // is 64 or 63 on INVMB.
    std::string mode = b.SysParam("SYS053");
    if (mode == "1") {
        Sender->SetAsString(r);
        return;
    }
    if (mode != "2" && mode != "3") return;  // any other setting stores nothing
    std::string id = LookupId.empty() ? "63" : LookupId;
    OleVariant keys = LookupKeys(KeyValues, r, [this](const std::string& s) { return RevertByDisplayMode(s); });
    LookupAndStore(Sender, Table.empty() ? "INVMB" : Table, mode == "2" ? NextLookupId(id) : id, keys, r);
}

// ---- validator checks ----------------------------------------------------------------------------

bool TdmRadical::CheckValueExists(TField* Field, const std::string& Table, const std::string& QueryId,
                                  const OleVariant& Values, OleVariant& Result, const std::string& Severity) {
    // The stored value: a display text (a year shown minus 1911) would look up the wrong key.
    std::string stored = Field->AsString();
    // An empty field passes: whether it may be empty is a separate question from whether its value
    // exists.
    if (stored.empty()) return true;
    // Without key values from the caller the field's stored text is the single key; one plain
    // value is wrapped into an array, because the check expects an array.
    const OleVariant& v = Values.Deref();
    OleVariant keys;
    if (v.IsEmpty() || v.IsNull() || (v.IsText() && Trim(v.AsString()).empty()))
        keys = OleVariant::ArrayOf({OleVariant(stored)});
    else if (!v.IsArray())
        keys = OleVariant::ArrayOf({v});
    else
        keys = v;
    // True means the value was found. Otherwise "E" shows the error and aborts the input, "W"
    // warns and returns false, and any other severity returns false without a message.
    if (RequireBrokers().CheckValue(Table, QueryId, keys, Result)) return true;
    if (Severity == "E") {
        ShowCoded("E", "000001", {Field->DisplayLabel()});
        Abort();
    }
    if (Severity == "W") ShowCoded("W", "000004", {Field->DisplayLabel()});
    return false;
}

bool TdmRadical::CheckKeyUnique(TField* Field, const std::string& Table, const std::string& QueryId,
                                const std::string& KeyFields, const std::string& Severity) {
    TDataSet* ds = Field->DataSet();
    // Outside an edit, or with an empty field, there is nothing that could collide, so the key
    // counts as unique.
    if (!Editing(ds) || Field->AsString().empty()) return true;
    // The key may span several columns: "MG001,MG002" sends the current values of both in this
    // order. Without a list the field alone is the key.
    std::string list = Trim(KeyFields).empty() ? Field->FieldName() : KeyFields;
    std::vector<OleVariant> values;
    for (int i = 1, n = GetTokenCount(list, ","); i <= n; ++i)
        values.emplace_back(ds->FieldByName(Trim(GetToken(list, ",", i)))->AsString());
    // The query receives one element more than there are key columns, an empty text at the end.
    values.emplace_back(std::string());
    OleVariant keys = OleVariant::ArrayOf(std::move(values)), result;
    // Reversed sense compared with CheckValueExists: here "not found" is the good result, and a
    // hit leads to the message.
    if (!RequireBrokers().CheckValue(Table, QueryId, keys, result)) return true;
    if (Severity == "E") {
        ShowCoded("E", "000002", {Field->DisplayLabel()});
        Abort();
    }
    if (Severity == "W") ShowCoded("W", "000005", {Field->DisplayLabel()});
    return false;
}

// ---- audit columns -------------------------------------------------------------------------------

bool TdmRadical::IsAuditField(const std::string& Name) {
    for (const char* c : kAuditColumns)
        if (SameText(Name, c)) return true;
    return false;
}

// Stamps for records whose counter is final at once: FLAG starts at 1 and goes up by one per edit,
// from 999 back to 0. In browse state nothing is written. ServerDate is used as it stands, so
// RefreshServerDate has to run beforehand.
void TdmRadical::StampAuditFields(TDataSet* DataSet) {
    if (!DataSet) return;
    TBrokers& b = RequireBrokers();
    if (DataSet->State() == dsInsert) {
        SetFieldText(DataSet->FindField("COMPANY"), b.CompanyID);
        SetFieldText(DataSet->FindField("CREATOR"), b.UserID);
        SetFieldText(DataSet->FindField("CREATE_DATE"), ServerDate);
        SetFieldText(DataSet->FindField("USR_GROUP"), b.UserGroup);
        SetFieldText(DataSet->FindField("FLAG"), "1");
    } else if (DataSet->State() == dsEdit) {
        SetFieldText(DataSet->FindField("MODIFIER"), b.UserID);
        SetFieldText(DataSet->FindField("MODI_DATE"), ServerDate);
        // FLAG is tested for presence because FlagOf reads through the pointer.
        if (TField* flag = DataSet->FindField("FLAG")) SetFieldText(flag, IntToStr((FlagOf(flag) + 1) % 1000));
    }
}

// Stamps for records that wait in the client until they are applied. The counter is stored
// negative as a sign of "already counted": 7 becomes -8 at the first edit, further edits leave it
// alone, and NormalizeFlags turns it into 8 when saving. However often a row is edited, one save
// raises it by one.
void TdmRadical::StampPendingAuditFields(TDataSet* DataSet) {
    if (!DataSet) return;
    TField* flag = DataSet->FieldByName("FLAG");
    int64_t f = FlagOf(flag);
    // Also covers a row inserted and edited again before the save: it stays at -1 and becomes 1,
    // and it gets no modifier, since the server has not seen it yet.
    if (f < 0) return;
    TBrokers& b = RequireBrokers();
    if (DataSet->State() == dsInsert) {
        SetFieldText(DataSet->FindField("COMPANY"), b.CompanyID);
        SetFieldText(DataSet->FindField("CREATOR"), b.UserID);
        SetFieldText(DataSet->FindField("CREATE_DATE"), ServerDate);
        SetFieldText(DataSet->FindField("USR_GROUP"), b.UserGroup);
        SetFieldText(flag, "-1");
    } else if (DataSet->State() == dsEdit) {
        int64_t id = RowIdOf(DataSet);
        // A counter at 999 becomes 0, which no sign tells from a saved value: the mark does.
        if (f == 0 && id != 0 && PendingFlagMarks.count(id)) return;
        SetFieldText(DataSet->FindField("MODIFIER"), b.UserID);
        SetFieldText(DataSet->FindField("MODI_DATE"), ServerDate);
        // Taken modulo 1000 before the sign is put on: 998 gives -999, and 999 gives 0.
        int64_t next = (f + 1) % 1000;
        SetFieldText(flag, IntToStr(-next));
        // Only the wrapped counter needs the mark, the other values carry their sign.
        // MakeFlagPositive removes it when the row is saved.
        if (next == 0 && id != 0) PendingFlagMarks.insert(id);
    }
}

// Gives a new record defined starting values: "" for texts, "0" for small integers, integers and
// floats. Calculated and lookup fields, dates and the other number types stay null, as do the
// values already filled.
void TdmRadical::ZeroNullFields(TDataSet* DataSet) {
    if (!DataSet) return;
    for (TField* f : DataSet->Fields()) {
        if (f->FieldKind() != fkData || !f->IsNull()) continue;
        TFieldType t = f->DataType();
        bool text = IsTextType(t);
        bool number = t == TFieldType::ftSmallint || t == TFieldType::ftInteger || t == TFieldType::ftFloat;
        if (!text && !number) continue;
        // Puts the validator back at the end of each round, also when writing the value raises. It
        // is off meanwhile because a starting value is no input of the user and a check might
        // refuse it.
        struct ValidateOff {
            TField* f;
            TFieldNotifyEvent saved;
            ~ValidateOff() { f->OnValidate = saved; }
        } off{f, f->OnValidate};
        f->OnValidate.Clear();
        // Read-only columns (a start date the screen computes) start empty too.
        SetFieldText(f, text ? "" : "0");
    }
}

void TdmRadical::SetAuditFieldsVisible(TDataSet* DataSet, bool Visible) {
    if (!DataSet) return;
    ControlsOff controls(DataSet);
    for (const char* c : kAuditColumns)
        if (TField* f = DataSet->FindField(c)) {
            // Shown and read-only go together: the user can look at the audit columns but not type
            // into them. Hiding them makes them writable again. Columns missing from the data set
            // are skipped.
            f->SetVisible(Visible);
            f->SetReadOnly(Visible);
        }
}

void TdmRadical::SetAuditFieldLabels(TDataSet* DataSet) {
    if (!DataSet) return;
    static const struct {
        const char* column;
        const char* key;
        const char* label;
    } labels[] = {{"COMPANY", "sCompany", "公司编号"},      {"CREATOR", "sCreator", "录入者"},
                  {"USR_GROUP", "sGroup", "组编号"},        {"CREATE_DATE", "sCreateDate", "录入日期"},
                  {"MODIFIER", "sModifier", "更改者"},      {"MODI_DATE", "sModiDate", "更改日期"},
                  {"FLAG", "sFlag", "标识"}};
    ControlsOff controls(DataSet);
    // The labels in the table are the defaults for keys without a translation. The two date
    // columns get DateTimeFieldGetText even when they already have a handler, as their digits
    // would otherwise be shown raw.
    for (const auto& l : labels) {
        TField* f = DataSet->FindField(l.column);
        if (!f) continue;
        f->SetDisplayLabel(LanguageText("TdmRadical", l.key, l.label));
        if (SameText(l.column, "CREATE_DATE") || SameText(l.column, "MODI_DATE"))
            f->OnGetText = TFieldGetTextEvent(this, &TdmRadical::DateTimeFieldGetText);
    }
}

// ---- applying ------------------------------------------------------------------------------------

bool TdmRadical::ApplyDataSet(TDataSet* DataSet) { return ApplyDataSetUpdates(Brokers, DataSet, &PendingFlagMarks); }

// Called for a record the server refused. The action parameter is left untouched, so whatever the
// data set preset for it stands. The box comes before the logging, so the user sees the reason in
// any case.
void TdmRadical::MainReconcileError(TCustomClientDataSet*, EReconcileError* E, TUpdateKind, TReconcileAction&) {
    const IBrokersOwner* screen = dynamic_cast<const IBrokersOwner*>(Owner());
    if (!screen && Brokers) screen = Brokers->Screen();
    MessageDlgCaption(ConvertByDisplayMode(E->Message()), screen ? screen->BrokerCaption() : std::string(), mtError,
                      mbOKOnly, mbOK);
    // Logging is a background step: its failure must not hide the refusal the box just reported.
    try {
        // Without Brokers the tag is empty; the entry is still written.
        std::string tag = Brokers ? Brokers->ProgramCode : std::string();
        std::string text = "Single" + LanguageText("TdmSingle", "sFailedSave", "保存失败");
        WriteAlertLog(tag, text + "Context :" + E->Context(), "D");
        WriteAlertLog(tag, text + "PreviousError :" + IntToStr(E->PreviousError()), "D");
    } catch (const std::exception&) {
    }
}

// Counterpart of MainReconcileError for body data sets: the server's message is shown without
// display conversion and under a fixed caption, and the action is likewise left as preset.
void TdmRadical::BodyReconcileError(TCustomClientDataSet*, EReconcileError* E, TUpdateKind, TReconcileAction&) {
    MessageBox(E->Message(), LanguageText("TdmDouble", "sSaveError", "保存错误"), MB_OK | MB_ICONERROR);
    // Logging is a background step: its failure must not hide the refusal the box just reported.
    try {
        WriteAlertLog("保存失败", "Context :" + E->Context(), "D");
        WriteAlertLog("保存失败", "PreviousError :" + IntToStr(E->PreviousError()), "D");
    } catch (const std::exception&) {
    }
}

// ---- registration --------------------------------------------------------------------------------

QW_REGISTER_CLASS(TdmRadical, TDataModule) {
    // The strings are the names by which form resources refer to the field and the handlers, so
    // renaming one breaks the forms that use it. Provider, cost and bar-code setters are absent
    // because they take extra arguments and do not fit a plain text event; they have to be called
    // from a handler that supplies these.
    c.Field("cdsSaveCondition", &TdmRadical::cdsSaveCondition);
    c.Handler("DataModuleCreate", &TdmRadical::DataModuleCreate);
    c.Handler("DataModuleDestroy", &TdmRadical::DataModuleDestroy);
    c.Handler("TimeFieldGetText", &TdmRadical::TimeFieldGetText);
    c.Handler("TimeFieldSetText", &TdmRadical::TimeFieldSetText);
    c.Handler("TimeFieldValidate", &TdmRadical::TimeFieldValidate);
    c.Handler("DayFieldSetText", &TdmRadical::DayFieldSetText);
    c.Handler("DayFieldValidate", &TdmRadical::DayFieldValidate);
    c.Handler("MonthFieldSetText", &TdmRadical::MonthFieldSetText);
    c.Handler("MonthFieldValidate", &TdmRadical::MonthFieldValidate);
    c.Handler("DateFieldGetText", &TdmRadical::DateFieldGetText);
    c.Handler("DateFieldSetText", &TdmRadical::DateFieldSetText);
    c.Handler("DateFieldValidate", &TdmRadical::DateFieldValidate);
    c.Handler("MDFieldGetText", &TdmRadical::MDFieldGetText);
    c.Handler("MDFieldSetText", &TdmRadical::MDFieldSetText);
    c.Handler("MDFieldValidate", &TdmRadical::MDFieldValidate);
    c.Handler("YMFieldGetText", &TdmRadical::YMFieldGetText);
    c.Handler("YMFieldSetText", &TdmRadical::YMFieldSetText);
    c.Handler("YMFieldValidate", &TdmRadical::YMFieldValidate);
    c.Handler("YearFieldGetText", &TdmRadical::YearFieldGetText);
    c.Handler("YearFieldSetText", &TdmRadical::YearFieldSetText);
    c.Handler("PercentFieldGetText", &TdmRadical::PercentFieldGetText);
    c.Handler("PercentFieldSetText", &TdmRadical::PercentFieldSetText);
    c.Handler("SecondFldGetText", &TdmRadical::SecondFldGetText);
    c.Handler("SecondFldSetText", &TdmRadical::SecondFldSetText);
    c.Handler("DOGetText", &TdmRadical::DOGetText);
    c.Handler("DOSetText", &TdmRadical::DOSetText);
    c.Handler("DateTimeFieldGetText", &TdmRadical::DateTimeFieldGetText);
    c.Handler("CustomerFieldSetText", &TdmRadical::CustomerFieldSetText);
    c.Handler("MainReconcileError", &TdmRadical::MainReconcileError);
    c.Handler("BodyReconcileError", &TdmRadical::BodyReconcileError);
}
