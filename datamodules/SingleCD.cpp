// TdmSingle: keys and key conditions, kept and default values, new-record defaults, the title-click
// sort, fetching all rows, display texts, the multi-select column and the colours of the current record.
#include "datamodules/SingleCD.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/Brokers.h"
#include "core/BuildVariant.h"
#include "core/LibStrs.h"
#include "core/LibVCLs.h"
#include "core/MT_Doc.h"
#include "platform/classes/MessageService.h"
#include "platform/classes/ShellAPI.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Gives the last entry of a comma list, trimmed: "ORG, DOCNO" gives "DOCNO". GetToken counts from
// 1, so the token count is also the index of the last entry.
std::string LastEntry(const std::string& List) {
    int n = GetTokenCount(List, ",");
    return Trim(GetToken(List, ",", n));
}

// A blank list counts as 0 here without asking GetTokenCount, so loops that run from 1 to this
// count do nothing when no key fields are set.
int EntryCount(const std::string& List) { return Trim(List).empty() ? 0 : GetTokenCount(List, ","); }

}  // namespace

// Decides whether a title click may sort by a field. Calculated, lookup and aggregate fields hold
// no stored value that an index of the client dataset could use. Fields of kind fkInternalCalc are
// not refused, because a client dataset stores those with the record.
bool IsSortableField(const TField* f) {
    if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup || f->FieldKind() == fkAggregate) return false;
    if (f->IsBlob() || dynamic_cast<const TObjectField*>(f)) return false;
    switch (f->DataType()) {
        case TFieldType::ftDataSet: case TFieldType::ftVariant: case TFieldType::ftBytes: case TFieldType::ftVarBytes:
        case TFieldType::ftUnknown:
            return false;
        default:
            return true;
    }
}

namespace {

using ControlsOff = TControlsOffScope;

}  // namespace

TdmSingle::TdmSingle(TComponent* AOwner) : TdmBase(AOwner) {}

TdmSingle::~TdmSingle() {
    // OnDestroy runs while this class's parts still exist.
    Destroying();
    // Has to be called in this destructor's body: once the body and the members are done, virtual
    // calls resolve to TdmBase and handlers of this class can no longer be reached.
    BeforeDestruction();
}

// The base handler runs first and the list is emptied after it, so each module starts without
// values carried from an earlier record.
void TdmSingle::DataModuleCreate(TObject* Sender) {
    TdmBase::DataModuleCreate(Sender);
    KeptValues.Clear();
}

void TdmSingle::DataModuleDestroy(TObject* Sender) {
    TdmBase::DataModuleDestroy(Sender);
    KeptValues.Clear();
}

// ---- keys ----------------------------------------------------------------------------------------

void TdmSingle::MakeAutoKeyOptional() {
    // A required field refuses to be posted while empty, and the automatic key may still lack its
    // number at that moment. Without an AutoKeyField, or when cdsMain has no such field, nothing
    // happens.
    if (TField* f = AutoKeyField.empty() ? nullptr : cdsMain->FindField(AutoKeyField)) f->SetRequired(false);
}

// Works with SetAutoKey in either order: whichever of the two is called second finds both the key
// list and the flag and picks the automatic key field. With keys "ORG,DOCNO", KeyFieldCount
// becomes 2 and AutoKeyField "DOCNO".
void TdmSingle::SetKeyFields(const std::string& Keys) {
    TdmBase::SetKeyFields(Keys);
    KeyFieldCount = EntryCount(Keys);
    // An AutoKeyField that is already set stays, even when the new key list ends in a different
    // field.
    if (AutoKey && AutoKeyField.empty()) {
        AutoKeyField = LastEntry(Keys);
        MakeAutoKeyOptional();
    }
}

// Setting the flag to the value it already has returns at once, so AutoKeyField is kept. A real
// change in either direction drops the old field name first; switching on then takes the last key
// field, provided the key list is already known.
void TdmSingle::SetAutoKey(bool On) {
    if (On == AutoKey) return;
    AutoKey = On;
    AutoKeyField.clear();
    if (On && !Trim(KeyFields).empty()) {
        AutoKeyField = LastEntry(KeyFields);
        MakeAutoKeyOptional();
    }
}

void TdmSingle::SaveKeyValues() {
    // At most ten key values are kept; the key condition reads further key fields from the record.
    int n = std::min<int>(KeyFieldCount, static_cast<int>(KeyValues.size()));
    // Tokens count from 1 and KeyValues from 0, hence the i - 1. FieldByName raises for a key
    // field that cdsMain lacks, whereas BuildKeyCondition uses FindField and skips it.
    for (int i = 1; i <= n; ++i)
        KeyValues[i - 1] = OleVariant(cdsMain->FieldByName(Trim(GetToken(KeyFields, ",", i)))->AsString());
}

// Builds the SQL condition that addresses the current record, by joining one comparison per key
// field. With MainTable "T" and keys "A,B" the form is "T.A = <literal> and T.B = <literal>"; an
// empty MainTable drops the "T." prefix. False means that Condition is empty and must not be used.
bool TdmSingle::BuildKeyCondition(std::string& Condition) {
    Condition.clear();
    // Outside browse state the record's key may be half entered, so no condition is given while
    // cdsMain is being edited or is closed.
    if (!cdsMain->Active() || cdsMain->State() != dsBrowse) return false;
    IDataModuleScreen& screen = Screen();
    try {
        // The text grows in a local and reaches the caller only after the last key is done. If a
        // later key raises EConvertError, the caller gets an empty Condition and not one that is
        // missing a key.
        std::string condition;
        for (int i = 1, n = EntryCount(KeyFields); i <= n; ++i) {
            std::string name = Trim(GetToken(KeyFields, ",", i));
            TField* f = name.empty() ? nullptr : cdsMain->FindField(name);
            if (!f) continue;
            // In edit state 2 the automatic key is taken from the screen's new document number and
            // not from the field. The other keys, and every key in other edit states, come from
            // the record itself.
            std::string value = screen.ScreenEditState() == 2 && AutoKey && SameText(name, AutoKeyField)
                                    ? SqlLiteral(screen.ScreenNewDocumentNumber(), false)
                                    : FieldSqlLiteral(f);
            if (!condition.empty()) condition += " and ";
            condition += (MainTable.empty() ? "" : MainTable + ".") + f->FieldName() + " = " + value;
        }
        Condition = condition;
    } catch (const EConvertError&) {
        // A key that is no literal (a number field without a number) addresses no document.
        return false;
    }
    // Also false when the key list is blank or none of its names is a field of cdsMain, since
    // nothing was appended then.
    return !Condition.empty();
}

// ---- kept and default values ---------------------------------------------------------------------

void TdmSingle::ClearKeptValues() {
    // Only the value is blanked; the entry and its name stay, because the names tell
    // SaveKeptValues which fields to carry. RestoreKeptValues trims the space away, so a cleared
    // entry sets its field to an empty text.
    for (int i = 0; i < KeptValues.Count(); ++i) KeptValues.SetStrings(i, KeptValues.Names(i) + "= ");
}

// Reads the values to carry from the current record of cdsMain into the existing entries; it never
// adds a name. ApplyDataSet calls it after a successful apply in edit state 2, and
// RestoreKeptValues writes the values into the next new record.
void TdmSingle::SaveKeptValues() {
    for (int i = 0; i < KeptValues.Count(); ++i) {
        std::string name = KeptValues.Names(i);
        TField* f = cdsMain->FindField(name);
        if (!f) continue;
        std::string value;
        try {
            // The blank at the end is taken off again by the Trim in RestoreKeptValues. For the
            // same reason, blanks at either end of the field's own text are not carried.
            if (!f->IsNull()) value = f->AsString() + " ";
        } catch (const std::exception&) {
            // A text that cannot be read is carried as nothing; the entry stays.
        }
        KeptValues.SetStrings(i, name + "=" + value);
    }
}

// Every entry whose field exists is written, the blank ones too, so an entry without a value
// empties a field that an earlier default had filled. Each field has its own try, so one refused
// value does not stop those after it.
void TdmSingle::RestoreKeptValues() {
    for (int i = 0; i < KeptValues.Count(); ++i) {
        TField* f = cdsMain->FindField(KeptValues.Names(i));
        if (!f) continue;
        try {
            SetFieldText(f, Trim(KeptValues.ValueFromIndex(i)));
        } catch (const std::exception&) {
            // A carried value the field no longer takes is simply not carried.
        }
    }
}

// DefaultValues is a two-dimensional variant array: the first index picks the row of names or the
// row of values, the second the pair. With bounds 0..1 and 0..2 the names stand at {0,0} to {0,2}
// and their values at {1,0} to {1,2}.
void TdmSingle::ApplyDefaultValues() {
    const OleVariant& v = DefaultValues.Deref();
    // The value row lies one above the name row, so the first dimension needs at least two
    // indexes: a high bound minus low bound of 0 would leave names without values. An unset or
    // differently shaped variant simply means no defaults.
    if (!v.IsArray() || v.DimCount() != 2 || v.HighBound(1) - v.LowBound(1) < 1) return;
    // The low bound is read and not taken as 0, since a variant array may start at any index.
    int names = v.LowBound(1);
    for (int j : VarArrayIndexes(v, 2)) {
        try {
            const OleVariant& name = v.GetElement({names, j}).Deref();
            // A name that is no text, or that matches no field, skips the pair silently.
            TField* f = name.IsText() ? cdsMain->FindField(name.AsString()) : nullptr;
            if (f) f->SetValue(v.GetElement({names + 1, j}).Deref());
        } catch (const std::exception&) {
            // A default the field does not take leaves it as it is; the others still apply.
        }
    }
}

// Fills a new record in layers, and the order decides which value wins: the base defaults, then
// kept values, then DefaultValues, then the combo defaults of the layout, then formulas. Formulas
// come last because they read the fields that the earlier steps have filled.
void TdmSingle::SetNewRecordDefaults() {
    TdmBase::SetNewRecordDefaults();
    // SetAutoKey(false) would also clear AutoKeyField, so the flag is set directly.
    AutoKey = false;   // the flag alone: AutoKeyField stays for the screen's numbering
    RestoreKeptValues();
    ApplyDefaultValues();
    IDataModuleScreen& screen = Screen();
    const TBuildFeatures& features = BuildFeatures();
    // Without the build feature the screen is not even asked for its layout, and a screen that has
    // none returns null; both skip the combo defaults.
    if (TMT_Doc* layout = features.LayoutComboDefaults ? screen.ScreenLayoutDocument() : nullptr)
        layout->ApplyComboDefaults(dynamic_cast<TComponent*>(&screen));
    TUDFFields formulas;
    if (features.UdfFormulas && screen.ScreenLoadFormulas("Z01", "N", formulas)) LoadUDFValues(cdsMain, formulas);
}

// Has the server evaluate each formula and writes the answer into the formula's field. The
// formulas run in list order against the live record, so a later formula that reads the target of
// an earlier one sees the new value. A formula that fails leaves its field alone and the rest go
// on.
void TdmSingle::LoadUDFValues(TDataSet* DataSet, const TUDFFields& Formulas) {
    if (!DataSet) return;
    TBrokers& b = RequireBrokers();
    // Limits the type mismatch message to one per call, however many fields refuse their value.
    bool reported = false;
    for (int i = 0; i < Formulas.Count(); ++i) {
        const TUDFField* formula = Formulas.Items(i);
        std::vector<OleVariant> sources;
        const TUDFRelatedFields& related = formula->RelatedFields();
        for (int j = 0; j < related.Count(); ++j) {
            const TUDFRelatedField* r = related.Items(j);
            // A field that is already bound goes first; otherwise it is looked up by name in this
            // dataset.
            TField* f = r->Field ? r->Field : DataSet->FindField(r->FieldName);
            // An unknown field sends an empty text and is not left out, so the other source values
            // keep their positions in the list.
            sources.emplace_back(f ? f->AsString() : std::string());
        }
        OleVariant answer;
        try {
            b.GetCounter("QueryUDFData",
                         OleVariant::ArrayOf({OleVariant(formula->Formula), OleVariant(std::string()),
                                              OleVariant(b.DatabaseName), OleVariant("N"), OleVariant::ArrayOf(std::move(sources))}),
                         answer);
        } catch (const EAbort&) {
            // EAbort is the silent way to cancel, so it must leave the whole run. The handler has
            // to stand before the std::exception one, which would otherwise turn it into a skipped
            // formula.
            throw;
        } catch (const std::exception&) {
            continue;   // no answer from the server: the formula is skipped
        }
        const OleVariant& a = answer.Deref();
        // The answer is an array of rows, each row an array of values, and only the first value of
        // the first row is used. An answer without rows, a row without values or an unknown target
        // field skips the formula.
        if (!a.IsArray() || a.HighBound(1) < a.LowBound(1)) continue;
        const OleVariant& row = a.GetElement({a.LowBound(1)}).Deref();
        TField* target = DataSet->FindField(formula->FieldName);
        if (!row.IsArray() || row.HighBound(1) < row.LowBound(1) || !target) continue;
        try {
            const OleVariant& value = row.GetElement({row.LowBound(1)}).Deref();
            // A null or empty result is written as an empty text, so it clears the field and does
            // not keep the earlier default.
            SetFieldText(target, value.IsNull() || value.IsEmpty() ? std::string() : value.AsString());
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception&) {
            if (reported) continue;   // one report per run
            reported = true;
            std::string text = LanguageText("TfrmSingle", "sUDFError", "自定义栏位(%s)赋值错误，可能是类型不匹配！！");
            ShowCoded("E", "000032", {Format(text, {TVarRec(target->DisplayLabel())})});
        }
    }
}

// ---- sorting and fetching ------------------------------------------------------------------------

bool TdmSingle::IsAscendingOrder(TDataSet* DataSet) const {
    auto* cds = dynamic_cast<TCustomClientDataSet*>(DataSet);
    if (!cds) return false;
    // Sorting by a plain field list is ascending, so only an order set through IndexName can be
    // descending. No order at all answers false, as does a dataset that is no client dataset.
    if (!cds->IndexFieldNames().empty()) return true;
    if (cds->IndexName().empty()) return false;
    const TIndexDef* def = cds->IndexDefs().GetIndexForName(cds->IndexName());
    // An index name without a definition counts as ascending.
    return !(def && (def->Options & ixDescending));
}

// Current holds the field sorted by now and is updated for the caller. Clicks on one title go
// through ascending, descending and ascending again, while a click on another title starts with
// ascending. A null Field takes the sort off and brings back DefaultOrder.
void TdmSingle::ApplyTitleSort(TCustomClientDataSet* DataSet, TComponentRef<TField>& Current, TField* Field,
                               const std::string& DefaultOrder, bool Browsing) {
    if (!Field) {
        // The default order is set only when a title sort is in force, so resetting twice does not
        // rebuild the order. This reset works even when Browsing is false; the sorts below do not.
        if (Current) {
            Current.Reset();
            DataSet->SetIndexName("");
            DataSet->SetIndexFieldNames(DefaultOrder);
        }
        return;
    }
    if (!Browsing) return;
    const std::string name = Field->FieldName();
    // IndexFieldNames and IndexName exclude each other in a client dataset: setting one clears the
    // other. That is how IsAscendingOrder can tell at the next click which kind of order is
    // active.
    if (Field != Current.Get()) {
        Current.Reset(Field);
        DataSet->SetIndexFieldNames(name);
    } else if (IsAscendingOrder(DataSet)) {
        // A field list cannot express a descending order, so a named index is needed. It bears the
        // field's name and is looked up first, so repeated clicks reuse it and do not add a second
        // one.
        TIndexDefs& defs = DataSet->IndexDefs();
        TIndexDef* def = defs.GetIndexForName(name);
        if (!def) def = &defs.Add(name, name, ixDescending);
        def->Fields = name;
        def->DescFields = name;
        // An index found under this name may have been defined otherwise, so its fields and the
        // descending flag are set again before it is used.
        def->Options |= ixDescending;
        DataSet->SetIndexName(name);
    } else {
        DataSet->SetIndexFieldNames(name);
    }
}

// A blank name resets to DefaultIndexFields. An unknown name raises in FieldByName, and a field
// that cannot be sorted is ignored. Sorting itself needs edit state 0, which is passed on as
// Browsing.
void TdmSingle::SortByField(const std::string& FieldName) {
    IDataModuleScreen& screen = Screen();
    if (!screen.ScreenAllowTitleSort() || !cdsMain->Active()) return;
    TField* field = Trim(FieldName).empty() ? nullptr : cdsMain->FieldByName(Trim(FieldName));
    if (field && !IsSortableField(field)) return;
    // Remembered to notice whether setting the order changed the number of loaded records; if it
    // did not, the cursor needs no further step.
    int before = cdsMain->RecordCount();
    ApplyTitleSort(cdsMain, SortField, field, DefaultIndexFields, screen.ScreenEditState() == 0);
    if (cdsMain->RecordCount() == before) return;
    try {
        // One step forward and back repositions the dataset on its records. Data source events and
        // controls are off meanwhile, so the two moves do not show as scrolling.
        TDataSourceEventsOff events(dsMain);
        ControlsOff controls(cdsMain);
        cdsMain->Next();
        cdsMain->Prior();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        // The order is already set at this point, so an error in repositioning is only logged and
        // the sort stays.
        WriteAlertLog(ProgramTag(), std::string("Single-763:") + e.what(), "D");
    }
}

// Loads the remaining packets and leaves the cursor on the first record; callers that need the old
// position must save it before, as the exports do with TExportPositions. A dataset that is closed
// or no client dataset is left untouched.
void TdmSingle::FetchAll(TDataSet* DataSet) {
    auto* cds = dynamic_cast<TCustomClientDataSet*>(DataSet);
    if (!cds || !cds->Active()) return;
    {
        ControlsOff controls(cds);
        while (!cds->AllFetched()) {
            // Tested before each request, so the count can pass MaxFetchAllRows by up to one
            // packet before this raises. When it raises, First below is not reached.
            if (cds->RecordCount() > MaxFetchAllRows)
                DatabaseError("more than " + IntToStr(MaxFetchAllRows) + " rows: refine the query", cds);
            // A packet without rows ends the loop, which would otherwise keep asking if AllFetched
            // stayed false.
            if (cds->GetNextPacket() == 0) break;
        }
    }
    // Stands outside the block so that the controls are on again and show the first record.
    cds->First();
}

// ---- display texts and the multi-select column ---------------------------------------------------

void TdmSingle::GetDisplayText(TDataSet* DataSet, std::string& Text, const std::string& Value,
                               const std::string& FieldName) {
    // Set before any test, so every early return hands back the plain value.
    Text = Value;
    auto* ww = dynamic_cast<TwwClientDataSet*>(DataSet);
    std::string type, control;
    if (!ww || !ww->GetControlType(FieldName, type, control) || !SameText(type, "CustomEdit")) return;
    std::vector<std::string> items;
    // The control description is a list separated by semicolons whose first part names the combo.
    // If the screen knows no items for it, the value is shown as it is.
    if (!Screen().ScreenComboItems(Trim(GetToken(control, ";", 1)), items)) return;
    for (const std::string& item : items) {
        // The stored part decides: a value found inside another item's display text is no match.
        size_t tab = item.find('\t');
        // An item is "display<tab>stored", or one text that serves as both. With the item
        // "Open<tab>1", the value "1" is shown as "Open"; the value "Open" does not match it and
        // stays as it is.
        std::string stored = tab == std::string::npos ? item : item.substr(tab + 1);
        if (stored == Value) {
            Text = tab == std::string::npos ? item : item.substr(0, tab);
            return;
        }
    }
}

// The column stores nothing: its text is worked out at each drawing by looking for the row's
// bookmark among the selected head rows. ActiveBookmark gives the row being drawn, and a row
// without a valid bookmark shows "N".
void TdmSingle::MultiSelectedGetText(TField* Sender, std::string& Text, bool) {
    TDataSet* ds = Sender->DataSet();
    TBookmark row = ds ? ds->ActiveBookmark() : TBookmark{};
    std::vector<TBookmark> selected = Screen().ScreenSelectedHeadRows();
    Text = row.Valid() && std::find(selected.begin(), selected.end(), row) != selected.end() ? "Y" : "N";
}

// May be called before the column exists: the flag is kept and cdsMainBeforeOpen applies it when
// it creates the field.
void TdmSingle::SetMultiSelectVisible(bool Show) {
    MultiSelectVisible = Show;
    if (MultiSelectedField) MultiSelectedField->SetVisible(Show);
}

void TdmSingle::cdsMainBeforeOpen(TDataSet* DataSet) {
    TdmBase::cdsMainBeforeOpen(DataSet);
    // The field stays in cdsMain after closing, so a second opening finds it and does not add
    // another. It has to be created here because fields cannot be added to an open dataset.
    if (!cdsMain->FindField("MultiSelected")) {
        auto* f = new TStringField(cdsMain);
        try {
            f->SetFieldName("MultiSelected");
            f->SetSize(1);
            // An internally calculated field belongs to the client dataset alone and is not
            // expected among the columns that the provider sends.
            f->SetFieldKind(fkInternalCalc);
            f->SetDataSet(cdsMain);
            f->SetIndex(0);
        } catch (...) {
            // The field is owned by cdsMain, but a half-built one must not stay there: the next
            // opening could find it by name and take it for finished.
            delete f;
            throw;
        }
        f->SetReadOnly(true);
        f->SetVisible(MultiSelectVisible);
        std::string cp = Screen().ScreenUICodePage();
        f->SetDisplayLabel(cp == "950" || cp == "936" ? "选定" : "Selected");
        f->OnGetText = TFieldGetTextEvent(this, &TdmSingle::MultiSelectedGetText);
        MultiSelectedField.Reset(f);
    }
    // Told at every opening, not only when the column was created.
    Screen().ScreenMultiSelectReady(MultiSelectedField.Get());
}

// ---- colours and applying ------------------------------------------------------------------------

void TdmSingle::RefreshColors() {
    IDataModuleScreen& screen = Screen();
    if (!BuildFeatures().ColorManagement || !screen.ScreenColorManage()) return;
    try {
        // Colour rows come in packets of their own. When fewer of them are loaded than main
        // records, one more packet is fetched, so the loaded part grows along with the scrolling.
        if (cdsMainColor->Active() && cdsMainColor->RecordCount() < cdsMain->RecordCount()) cdsMainColor->GetNextPacket();
        // The normal colours come back before the search, so a record without a colour row does
        // not keep those of the record shown before it.
        screen.ScreenRestoreColors();
        // Locate wants field names separated by semicolons while KeyFields uses commas: "A,B"
        // becomes "A;B". The screen's key values have to stand in the same order.
        if (cdsMainColor->Active() &&
            cdsMainColor->Locate(StrReplaceAll(KeyFields, ",", ";", false), screen.ScreenColorKeyValues()))
            screen.ScreenApplyColorRecord(cdsMainColor);
    } catch (const std::exception&) {
        // Colours are decoration: a failure leaves the record as it was drawn.
    }
}

void TdmSingle::cdsMainAfterScroll(TDataSet* DataSet) {
    if (!Screen().ScreenSuppressColorRefresh()) RefreshColors();
    TdmBase::cdsMainAfterScroll(DataSet);
}

bool TdmSingle::ApplyDataSet(TDataSet* DataSet) {
    bool applied = TdmBase::ApplyDataSet(DataSet);
    IDataModuleScreen& screen = Screen();
    // Values are kept only from a new record that was really applied, so a rejected one does not
    // replace those carried so far.
    if (applied && screen.ScreenEditState() == 2) SaveKeptValues();
    if (BuildFeatures().ColorManagement && screen.ScreenColorManage() && cdsMainColor->Active()) {
        try {
            screen.ScreenReloadColorData();
        } catch (const std::exception&) {
            // As every colour step: optional.
        }
        // Runs after the reload, even when that failed, so the colours shown fit whatever colour
        // data is loaded now.
        RefreshColors();
    }
    return applied;
}

// ---- rights --------------------------------------------------------------------------------------

bool TdmSingle::CheckDataRights() {
    if (!TdmBase::CheckDataRights()) return false;
    if (Trim(KeyOfPrefix("H11")).empty()) return true;
    TDataSet* detail = nullptr;
    // Looks for the first client dataset nested directly under cdsMain, leaving out "cdsBody1";
    // the loop ends at the first hit. When there is none, the right counts as given.
    for (int i = 0; i < ComponentCount() && !detail; ++i)
        if (auto* cds = dynamic_cast<TCustomClientDataSet*>(Components(i));
            cds && cds->DataSetField() && cds->ParentDataSet() == cdsMain && !SameText(cds->Name(), "cdsBody1"))
            detail = cds;
    std::string keys;
    if (!detail || GetBaseDataRights(detail, "H11", keys)) return true;
    // "ALL" selects the general message. Any other text is a list of keys, and "A;B" is shown as
    // two lines below the message.
    if (keys == "ALL")
        ShowCoded("E", "200570", {""});
    else
        ShowCoded("E", "200571", {"\r\n\r\n" + StrReplaceAll(keys, ";", "\r\n", false)});
    return false;
}

// ---- registration --------------------------------------------------------------------------------

// ---- digits of the exports and the local currency -----------------------------------------------

int TdmSingle::GetFieldDigits(const std::string& FieldName, int Default) {
    // Entries are named "0" to "10" and tried in that order, so the lowest number whose text
    // contains the field name decides. DigitSettingDecimals turns that number into the digits to
    // use; without a match the caller's Default comes back.
    for (int n = 0; n <= 10; ++n) {
        const int i = DigitSettings.IndexOfName(IntToStr(n));
        if (i >= 0 && !FieldName.empty() && DigitSettings.ValueFromIndex(i).find(FieldName) != std::string::npos)
            return DigitSettingDecimals(n);
    }
    return Default;
}

// Each digit type from 0 to 3 has its own list of fields under the "SYS003||" prefix, and a type
// without a list changes no format. Without Brokers the currency is passed as an empty text.
void TdmSingle::ApplyCurrencyDigits() {
    for (int type = 0; type <= 3; ++type) {
        const std::string list = CurrencyFields.Values("SYS003||" + CurrencyDigitTypeName(type));
        if (!list.empty()) SetNumberFieldFormats(list, GetCurrencyDigits(Brokers ? Brokers->SysParam("SYS003") : "", type), true);
    }
}

// ---- exports ------------------------------------------------------------------------------------

namespace {

// The caption comes from the module's owner when that is an IBrokersOwner, otherwise from the
// screen of Brokers. With neither, the box has an empty caption.
TModalResult ExportBox(const TComponent* Module, const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons,
                       TMsgDlgBtn Default, const TBrokers* Brokers) {
    const IBrokersOwner* owner = dynamic_cast<const IBrokersOwner*>(Module->Owner());
    if (!owner && Brokers) owner = Brokers->Screen();
    return MessageDlgCaption(Text, owner ? owner->BrokerCaption() : std::string(), Type, Buttons, Default);
}

// A language text with one "%s" for the path; a text that cannot take it gets the path appended.
std::string WithPath(const std::string& Text, const std::string& Path) {
    try {
        return Format(Text, {Path});
    } catch (const EConvertError&) {
        return Text + " " + Path;
    }
}

bool IsTextField(TFieldType t) { return t == TFieldType::ftString || t == TFieldType::ftWideString; }
bool IsIntegerField(TFieldType t) { return t == TFieldType::ftSmallint || t == TFieldType::ftInteger; }
bool IsFloatField(TFieldType t) {
    return t == TFieldType::ftFloat || t == TFieldType::ftCurrency || t == TFieldType::ftBCD;
}

std::vector<TField*> VisibleFields(TDataSet* DataSet) {
    std::vector<TField*> fields;
    for (int i = 0; i < DataSet->FieldCount(); ++i)
        if (DataSet->Fields()[i]->Visible()) fields.push_back(DataSet->Fields()[i]);
    return fields;
}

// The cursors of head and body, put back however the export ends.
class TExportPositions {
public:
    // The bookmarks are taken before the controls go off and before the export moves a cursor.
    // Without a body, the second scope takes Head once more; disabling nests, so the two scopes
    // release it together.
    TExportPositions(TDataSet* Head, TDataSet* Body)
        : head_(Head), body_(Body), headAt_(Head->GetBookmark()), bodyAt_(Body ? Body->GetBookmark() : TBookmark{}),
          headOff_(Head), bodyOff_(Body ? Body : Head) {}
    ~TExportPositions() {
        // Put back what can be; a row deleted meanwhile leaves the cursor where it is.
        try {
            // The head goes back first because the body's rows follow the head record, and the
            // body bookmark belongs to the rows of that head. The controls are still off here: the
            // scopes are members and end only after this destructor's body.
            if (headAt_.Valid() && head_->BookmarkValid(headAt_)) head_->GotoBookmark(headAt_);
            if (body_ && body_->Active() && bodyAt_.Valid() && body_->BookmarkValid(bodyAt_)) body_->GotoBookmark(bodyAt_);
        } catch (const Exception&) {
        }
    }
    TExportPositions(const TExportPositions&) = delete;
    TExportPositions& operator=(const TExportPositions&) = delete;

private:
    TDataSet* head_;
    TDataSet* body_;
    TBookmark headAt_, bodyAt_;
    TControlsOffScope headOff_, bodyOff_;
};

// The progress window, closed however the export ends.
class TExportProgress {
public:
    TExportProgress(IDataModuleScreen& Screen, const std::string& Text, int Max) : screen_(Screen) {
        screen_.ScreenProgressShow(Text, 0, Max);
    }
    ~TExportProgress() { screen_.ScreenProgressClose(); }
    TExportProgress(const TExportProgress&) = delete;
    TExportProgress& operator=(const TExportProgress&) = delete;

private:
    IDataModuleScreen& screen_;
};

}  // namespace

// The screen's code goes first and Brokers is only the fallback; with neither, the code is empty
// and the file name starts with "_".
std::string TdmSingle::ExportProgramCode() const {
    std::string code = Screen().ScreenProgramCode();
    if (code.empty() && Brokers) code = Brokers->ProgramCode;
    return code;
}

// Each user gets a folder of their own: profile "/p" and user "u1" give "/p/c_data/u1/". Without a
// profile the result is empty, which ForceExportFolder refuses.
std::string TdmSingle::ExportFolder() const {
    const std::string profile = Screen().ScreenProfileFolder();
    if (profile.empty()) return {};
    return IncludeTrailingPathDelimiter(NormalizePath(profile)) + "c_data/" +
           SanitizeFileNameComponent(Brokers ? Brokers->UserID : std::string()) + "/";
}

std::string TdmSingle::ExportFileName() const {
    return SanitizeFileNameComponent(ExportProgramCode() + "_" + FormatDateTime("yyyymmddhhnnss", Now())) + ".xlsx";
}

// Makes the folder below the profile and tells whether it can be used. The profile itself is never
// created: it must exist, and Folder must lie below it by name.
bool TdmSingle::ForceExportFolder(const std::string& Folder) const {
    const std::string profile = Screen().ScreenProfileFolder();
    if (profile.empty() || Folder.empty()) return false;
    const std::string base = IncludeTrailingPathDelimiter(NormalizePath(profile));
    if (!DirectoryExists(base) || Folder.size() <= base.size() || Folder.compare(0, base.size(), base) != 0) return false;
    // A new client root has no "c_data" yet: the levels below the profile are made one by one.
    std::string path = base;
    // Takes one level per round: for "/p/c_data/u1/" with base "/p/", path becomes "/p/c_data",
    // then "/p/c_data/u1". The slash is added only after the level was checked, since lstat on a
    // name ending in a slash would follow a link.
    for (size_t at = base.size(); at < Folder.size();) {
        size_t end = Folder.find('/', at);
        if (end == std::string::npos) end = Folder.size();
        path.append(Folder, at, end - at);
        at = end + 1;
        // Two slashes in a row give an empty level, which leaves path ending in its slash; there
        // is nothing to make for it.
        if (path.back() == '/') continue;
        struct stat st {};
        // lstat: a link in a level's place could lead the export anywhere.
        if (::lstat(path.c_str(), &st) != 0) {
            // Only a missing level may be created. Any other error, such as a denied access, ends
            // the attempt.
            if (errno != ENOENT) return false;
            // One made meanwhile (another export of this user) is taken when it is a folder.
            if (::mkdir(path.c_str(), 0700) != 0 &&
                (errno != EEXIST || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
                return false;
        } else if (!S_ISDIR(st.st_mode)) {
            return false;
        }
        path += '/';
    }
    return true;
}

std::vector<TField*> TdmSingle::ExportKeyFields(TDataSet* Head) const {
    std::vector<TField*> fields;
    for (int i = 0; i < Head->FieldCount(); ++i) {
        TField* f = Head->Fields()[i];
        if (!f->FieldName().empty() && KeyFields.find(f->FieldName()) != std::string::npos) fields.push_back(f);
    }
    return fields;
}

// Visits every head record and adds up its body rows, relying on Body showing the rows of the
// current head. It moves the head cursor and leaves it on the first record, so it needs the
// protection of TExportPositions.
int TdmSingle::BodyRowTotal(TDataSet* Head, TDataSet* Body) const {
    long long total = 0;
    for (Head->First(); !Head->Eof(); Head->Next()) total += Body->RecordCount();
    Head->First();
    // The sum is kept in 64 bits and capped before it is narrowed to int. The LL suffix makes the
    // product 64 bits wide as well.
    return static_cast<int>(std::min<long long>(total, MaxFetchAllRows * 100LL));
}

void TdmSingle::ShowBodyLimitWarning(int Total) const {
    // One sheet row is taken by the titles, so one less than ExportSheetRows is left for records.
    const std::string limit = IntToStr(ExportSheetRows - 1);
    ExportBox(this, "记录数超出" + limit + "条(共：" + IntToStr(Total) + "条),系统将只输出前" + limit + "条记录！", mtWarning,
              mbOKOnly, mbOK, Brokers);
}

// Writes one value in the form that the field type and the export kind ask for. The order of the
// branches matters: the text kind catches numbers before the integer and float branches can write
// them as real numbers.
void TdmSingle::WriteExportCell(int Row, int Col, TField* Field, TExportKind Kind) {
    TOLEExcel& xl = *OLEExcel1;
    const TFieldType type = Field->DataType();
    const bool asText = Kind == TExportKind::Text;
    // Turns a stored code into its combo text through GetDisplayText; only string fields need
    // this, so it is worked out on demand.
    auto translated = [&] {
        std::string text;
        GetDisplayText(Field->DataSet(), text, Field->DisplayText(), Field->FieldName());
        return text;
    };
    try {
        if (IsTextField(type)) {
            xl.WriteText(Row, Col, nullptr, true, translated());
        } else if (type == TFieldType::ftBoolean) {
            xl.WriteText(Row, Col, nullptr, true, Field->AsBoolean() ? "Y" : "N");
        } else if (type == TFieldType::ftFixedChar || (asText && (IsIntegerField(type) || IsFloatField(type)))) {
            xl.WriteText(Row, Col, nullptr, true, Field->DisplayText());
        } else if (IsIntegerField(type)) {
            // Decimals is state of the shared OLEExcel1 and lasts beyond this cell, so it is set
            // right before the write and not taken over from the previous column.
            xl.Decimals = 0;
            xl.WriteInteger(Row, Col, true, Field->AsInteger());
        } else if (IsFloatField(type)) {
            // A percentage goes out as its display text, because the raw number would lose the
            // look that the edit mask gives it.
            if (Field->EditMask() == PercentEditMask) {
                xl.WriteText(Row, Col, nullptr, true, Field->DisplayText());
            } else if (Kind == TExportKind::Formats || Kind == TExportKind::Body) {
                // 7 digits is the default for fields that no digit setting names. A negative
                // result means no fixed digits, and the number is then written without setting
                // Decimals.
                const int digits = GetFieldDigits(Field->FieldName(), 7);
                if (digits < 0) {
                    xl.WriteFloat(Row, Col, nullptr, false, Field->AsFloat());
                } else {
                    xl.Decimals = static_cast<uint16_t>(digits);
                    xl.WriteFloat(Row, Col, nullptr, true, Field->AsFloat());
                }
            } else if (Kind == TExportKind::Plain) {
                xl.WriteText(Row, Col, nullptr, true, Field->Text());
            } else {
                OleVariant cell = xl.Worksheet.Get("Cells", {Row, Col});
                cell.Put("NumberFormatLocal", "G/通用格式");
                cell.Put("Value", Field->DisplayText());
            }
        }
    } catch (const Exception&) {
        // One cell that cannot be written is marked and the export goes on.
        OleVariant cell = xl.Worksheet.Get("Cells", {Row, Col});
        cell.Put("Value", "Error!");
        // The font colour makes the marked cell stand out from a field that really contains this
        // text.
        cell.Get("Font").Put("ColorIndex", 3);
    }
}

// Drives Excel through OLEExcel1: start, titles, rows, save, and then hand over or quit. The
// result is false only when collecting or writing the rows failed; other failures are shown to the
// user and still return true, as does having nothing to export.
bool TdmSingle::ExportByAutomation(TDataSet* Head, TDataSet* Body, TExportKind Kind) {
    if (!Head || !Head->Active() || Head->IsEmpty()) return true;
    if (Body && !Body->Active()) return true;
    const bool asText = Kind == TExportKind::Text;
    auto text = [&](const char* Key, const std::string& Default) {
        const std::string converted = ConvertByDisplayMode(Default);
        return asText ? converted : LanguageText("TdmSingle", Key, converted);
    };
    if (!OLEExcel1) throw EInvalidOperation(Name() + ": OLEExcel1 is missing");
    TOLEExcel& xl = *OLEExcel1;
    const std::string program = ExportProgramCode();
    try {
        xl.Connect(true);
        // Excel stays hidden while the cells are filled and is shown only if the user asks for the
        // file at the end.
        xl.SetVisible(false);
        xl.NewWorkbook();
        xl.SetSheetName(program);
        if (!xl.Worksheet.IsDispatch()) throw EOleError("no worksheet");
    } catch (const Exception&) {
        ExportBox(this, text("sFailedCreateExcell", "创建新的 EXCEL 文件"), mtWarning, mbOKOnly, mbOK, Brokers);
        try {
            xl.Connect(false);
        } catch (const Exception&) {
            // The program that failed to start is released all the same.
        }
        return true;
    }

    bool ok = true;
    std::string failure;
    {
        // The block ends before any message box below: by then the cursors are back, the controls
        // on and the progress window closed.
        TExportPositions positions(Head, Body);
        // The text-only export shows the default as it is; the window converts it for display.
        const std::string progressText =
            asText ? std::string("查询结果转 Excel 文件进度") : text("sConvertStat", "查询结果转 Excel 文件进度");
        TExportProgress progress(Screen(), progressText, Head->RecordCount());
        try {
            FetchAll(Head);
            const std::vector<TField*> keys = Body ? ExportKeyFields(Head) : std::vector<TField*>{};
            // With a body, each line holds the head's key fields followed by the visible body
            // fields; without one, the visible head fields alone.
            const std::vector<TField*> fields = VisibleFields(Body ? Body : Head);
            int total = Head->RecordCount();
            if (Body) {
                total = BodyRowTotal(Head, Body);
                if (total > ExportSheetRows - 1) ShowBodyLimitWarning(total);
            }
            // The older build's gauge keeps the count taken before the remaining packets came.
            if (Body || BuildFeatures().ExportGaugeAfterFetch) Screen().ScreenProgressShow(progressText, 0, total);
            int col = 1;
            for (TField* f : keys) xl.WriteText(1, col++, nullptr, true, f->DisplayLabel());
            for (TField* f : fields) xl.WriteText(1, col++, nullptr, true, f->DisplayLabel());
            int row = 1;
            // Row 1 holds the titles and row is raised before each write, so records start at row
            // 2.
            for (Head->First(); !Head->Eof(); Head->Next()) {
                if (!Body) {
                    Screen().ScreenProgressStepIt();
                    ++row;
                    col = 1;
                    for (TField* f : fields) WriteExportCell(row, col++, f, Kind);
                    continue;
                }
                // The last row written is ExportSheetRows itself. With a limit of 5 that means
                // rows 2 to 5, so 4 records, which matches the count in the warning.
                for (Body->First(); !Body->Eof() && row < ExportSheetRows; Body->Next()) {
                    Screen().ScreenProgressStepIt();
                    ++row;
                    col = 1;
                    for (TField* f : keys) WriteExportCell(row, col++, f, Kind);
                    for (TField* f : fields) WriteExportCell(row, col++, f, Kind);
                }
                // Without this the remaining heads would still be walked although no row can be
                // added.
                if (row >= ExportSheetRows) break;
            }
        } catch (const Exception& E) {
            ok = false;
            failure = E.Message();
        }
    }

    const std::string folder = ExportFolder();
    const std::string path = folder + ExportFileName();
    // Every path from here on must call this, except the one where the user opens the workbook;
    // otherwise a hidden Excel would stay behind.
    auto quit = [&] {
        try {
            xl.Connect(false);
        } catch (const Exception&) {
            // Nothing is left to hand over; the program is released all the same.
        }
    };
    const std::string saveError = asText ? ConvertByDisplayMode("保存为---->  " + path + " 失败!")
                                         : WithPath(text("sSaveAsError", "保存为----> %s 失败!"), path);
    if (!ok) {
        // Rows that failed are never saved: a partial workbook would pass for the whole export.
        ExportBox(this, saveError + "\r" + failure, mtWarning, mbOKOnly, mbOK, Brokers);
        quit();
        return false;
    }
    if (!ForceExportFolder(folder)) {
        ExportBox(this,
                  asText ? ConvertByDisplayMode("创建目录：" + folder + " 失败!")
                         : WithPath(text("sCreateDirError", "创建目录%s失败!"), folder),
                  mtWarning, mbOKOnly, mbOK, Brokers);
        quit();
        return true;
    }
    try {
        xl.SaveAs(path);
    } catch (const Exception& E) {
        ExportBox(this, saveError + "\r" + E.Message(), mtWarning, mbOKOnly, mbOK, Brokers);
        quit();
        return true;
    }
    const std::string ask = asText ? ConvertByDisplayMode("转出文档: \r" + path + "\r\r" + "是否打开文档?")
                                   : WithPath(text("sOpenDoc", "转出文档: \r%s\r\r是否打开文档?"), path);
    // On yes the connection is kept and Excel becomes visible with the saved workbook, which from
    // then on belongs to the user.
    if (ExportBox(this, ask, mtConfirmation, mbYesNo, mbYes, Brokers) == mrYes) xl.SetVisible(true);
    else quit();
    return true;
}

// Writes the workbook through TXLSExport without starting Excel. The folder has to exist before
// CreateStream, so it is made first here, while ExportByAutomation makes it only before saving.
bool TdmSingle::ExportByFilter(TDataSet* Head, TDataSet* Body) {
    if (!Head || !Head->Active() || Head->IsEmpty() || (Body && !Body->Active())) return true;
    const std::string folder = ExportFolder();
    if (!ForceExportFolder(folder)) {
        ExportBox(this, ConvertByDisplayMode("创建目录：" + folder + " 失败!"), mtWarning, mbOKOnly, mbOK, Brokers);
        return true;
    }
    const std::string path = folder + ExportFileName();
    TXLSExport filter;
    try {
        filter.CreateStream(path);
    } catch (const Exception&) {
        ExportBox(this, "create file: " + path + "  failed!", mtWarning, mbOKOnly, mbOK, Brokers);
        return false;
    }
    bool ok = true;
    std::string failure;
    {
        TExportPositions positions(Head, Body);
        TExportProgress progress(Screen(), "查询结果转 Excel 文件进度", Head->RecordCount());
        try {
            FetchAll(Head);
            const std::vector<TField*> keys = Body ? ExportKeyFields(Head) : std::vector<TField*>{};
            const std::vector<TField*> fields = VisibleFields(Body ? Body : Head);
            int total = Head->RecordCount();
            if (Body) {
                total = BodyRowTotal(Head, Body);
                if (total > ExportSheetRows - 1) ShowBodyLimitWarning(total);
            }
            Screen().ScreenProgressShow("查询结果转 Excel 文件进度", 0, total);
            // Rows and columns count from 0 in this filter, while the Excel export counts from 1.
            int col = 0;
            for (TField* f : keys) filter.WriteLabel(0, col++, f->DisplayLabel());
            for (TField* f : fields) filter.WriteLabel(0, col++, f->DisplayLabel());
            auto cell = [&](int row, int c, TField* f, bool bodyRow) {
                const TFieldType type = f->DataType();
                if (IsIntegerField(type) || type == TFieldType::ftFloat) {
                    // An empty number in a body row becomes a blank cell, where AsFloat would
                    // write 0. Head rows write the number in either case.
                    if (bodyRow && f->Text().empty()) filter.WriteLabel(row, c, "");
                    else filter.WriteNumber(row, c, f->AsFloat());
                } else if (type == TFieldType::ftBoolean) {
                    filter.WriteLabel(row, c, f->AsBoolean() ? "Y" : "N");
                } else {
                    // Currency and BCD fields also end here and are written as text, because only
                    // integer types and ftFloat take the number branch.
                    std::string text;
                    GetDisplayText(f->DataSet(), text, f->DisplayText(), f->FieldName());
                    filter.WriteLabel(row, c, text);
                }
            };
            int row = 0;
            for (Head->First(); !Head->Eof(); Head->Next()) {
                if (!Body) {
                    Screen().ScreenProgressStepIt();
                    ++row;
                    col = 0;
                    for (TField* f : fields) cell(row, col++, f, false);
                    continue;
                }
                // Row 0 holds the titles and the last index is ExportSheetRows - 1, which gives
                // the same number of records as the Excel export with its rows from 1.
                for (Body->First(); !Body->Eof() && row < ExportSheetRows - 1; Body->Next()) {
                    Screen().ScreenProgressStepIt();
                    ++row;
                    col = 0;
                    for (TField* f : keys) filter.WriteLabel(row, col++, f->Text());
                    for (TField* f : fields) cell(row, col++, f, true);
                }
                if (row >= ExportSheetRows - 1) break;
            }
        } catch (const Exception& E) {
            ok = false;
            failure = E.Message();
        }
    }
    // The page is stored before the stream is closed, and an error in closing leads into the same
    // failure message as an error in the rows.
    if (ok) {
        filter.StorePage();
        try {
            filter.CloseStream();
        } catch (const Exception& E) {
            ok = false;
            failure = E.Message();
        }
    }
    if (!ok) {
        // The filter writes nothing unless closed, so a failed export leaves no file behind.
        ExportBox(this, ConvertByDisplayMode("保存为---->  " + path + " 失败!") + "\r" + failure, mtWarning, mbOKOnly, mbOK,
                  Brokers);
        return false;
    }
    if (ExportBox(this, ConvertByDisplayMode("转出文档: \r" + path + "\r\r" + "是否打开文档?"), mtConfirmation, mbYesNo, mbYes,
                  Brokers) == mrYes)
        ShellExecuteVerb("OPEN", path);
    return true;
}

bool TdmSingle::ExportToExcel(TDataSet* DataSet, TComponent*, bool WithFormats) {
    return ExportByAutomation(DataSet, nullptr, WithFormats ? TExportKind::Formats : TExportKind::Plain);
}

bool TdmSingle::ExportToExcelAsText(TDataSet* DataSet, TComponent*) {
    // This build feature chooses between a real workbook with every number as text and the
    // tab-separated file.
    if (!BuildFeatures().UnformattedExportAsFile) return ExportAsTabText(DataSet);
    return ExportByAutomation(DataSet, nullptr, TExportKind::Text);
}

// The older build has no file filter export: nothing is written.
bool TdmSingle::ExportToXLS(TDataSet* DataSet, TComponent*) {
    return BuildFeatures().XlsExport && ExportByFilter(DataSet, nullptr);
}

namespace {

// A value of the older text export: texts translated, numbers, fixed texts and dates by their display
// text, Booleans "Y"/"N", other types empty.
std::string TabTextValue(TdmSingle& Module, TField* Field) {
    const TFieldType type = Field->DataType();
    if (IsTextField(type)) {
        std::string text;
        Module.GetDisplayText(Field->DataSet(), text, Field->DisplayText(), Field->FieldName());
        return text;
    }
    if (type == TFieldType::ftBoolean) return Field->AsBoolean() ? "Y" : "N";
    if (IsIntegerField(type) || IsFloatField(type) || type == TFieldType::ftFixedChar || type == TFieldType::ftDate ||
        type == TFieldType::ftTime || type == TFieldType::ftDateTime)
        return Field->DisplayText();
    return {};
}

// A tab or line break inside a value would shift the columns after it.
std::string OneCell(std::string Text) {
    for (char& c : Text)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return Text;
}

}  // namespace

// Collects the whole file in memory before anything touches the disk, so a failure halfway leaves
// no partial file. The result tells whether the file was written; declining to open it, or Excel
// failing to do so, still returns true.
bool TdmSingle::ExportAsTabText(TDataSet* DataSet) {
    if (!DataSet || !DataSet->Active() || DataSet->IsEmpty()) return true;
    auto text = [&](const char* Key, const std::string& Default) {
        return LanguageText("TdmSingle", Key, ConvertByDisplayMode(Default));
    };
    std::string lines;
    bool built = true;
    std::string failure;
    {
        TExportPositions positions(DataSet, nullptr);
        TExportProgress progress(Screen(), text("sConvertStat", "查询结果转 Excel 文件进度"), DataSet->RecordCount());
        try {
            FetchAll(DataSet);
            const std::vector<TField*> fields = VisibleFields(DataSet);
            // This is the last field of the dataset, visible or not. With fields A, B and C and C
            // hidden, the title line and each record end in a tab after B, so the columns still
            // line up.
            TField* last = DataSet->FieldCount() > 0 ? DataSet->Fields()[DataSet->FieldCount() - 1] : nullptr;
            auto add = [&](TField* Field, const std::string& Value) {
                lines += OneCell(Value);
                if (Field != last) lines += '\t';
            };
            for (TField* f : fields) add(f, f->DisplayLabel());
            for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) {
                Screen().ScreenProgressStepIt();
                // The line break comes before each record and once more after the last, so titles
                // and records each end in exactly one.
                lines += "\r\n";
                for (TField* f : fields) add(f, TabTextValue(*this, f));
                // Tested after each record, so the text passes the limit by at most one record
                // before the export stops.
                if (lines.size() > MaxTabTextBytes)
                    throw EInvalidOperation("the export is larger than " + IntToStr(static_cast<int64_t>(MaxTabTextBytes)) +
                                            " bytes: refine the query");
            }
            lines += "\r\n";
        } catch (const Exception& E) {
            built = false;
            failure = E.Message();
        }
    }
    const std::string folder = ExportFolder();
    const std::string name = SanitizeFileNameComponent(ExportProgramCode() + "_" + FormatDateTime("yyyymmddhhnnss", Now())) + ".xls";
    const std::string path = folder + name;
    if (!ForceExportFolder(folder)) {
        ExportBox(this, WithPath(text("sCreateDirError", "创建目录 %s 失败!"), folder), mtWarning, mbOKOnly, mbOK, Brokers);
        return false;
    }
    // Whole or not at all, and never through a link planted in the folder.
    bool saved = false;
    // When building failed, the write is skipped and failure still holds that error; otherwise it
    // holds the one from writing. Both are shown by the same box below.
    if (built) {
        try {
            WritePrivateFile(folder, name, lines);
            saved = true;
        } catch (const EInOutError& E) {
            failure = E.Message();
        }
    }
    if (!saved) {
        ExportBox(this, WithPath(text("sSaveAsError", "保存为----> %s 失败!"), path) + "\r" + failure, mtWarning, mbOKOnly,
                  mbOK, Brokers);
        return false;
    }
    const std::string ask =
        WithPath(text("sOpenDoc2", "转出文档: \r%s\r\r开启时若出现文本导入向导可直接点击完成钮进入! \r\r是否打开文档?"), path);
    if (ExportBox(this, ask, mtConfirmation, mbYesNo, mbYes, Brokers) != mrYes) return true;
    try {
        if (!OLEExcel1) throw EInvalidOperation(Name() + ": OLEExcel1 is missing");
        // Excel is started only now, as a viewer of the finished file. It is shown before the
        // workbook opens, so the text import wizard that the question mentions can be seen and
        // answered.
        OLEExcel1->Connect(true);
        OLEExcel1->SetVisible(true);
        OLEExcel1->OpenWorkbook(path);
    } catch (const Exception&) {
        ExportBox(this, text("sOpenExcellError", "开启EXCEL失败!"), mtWarning, mbOKOnly, mbOK, Brokers);
    }
    return true;
}

// Links the text names to the members. The names are plain strings, so renaming a member in the
// code does not rename its entry here.
QW_REGISTER_CLASS(TdmSingle, TdmBase) {
    c.Field("OLEExcel1", &TdmSingle::OLEExcel1);
    c.Handler("DataModuleCreate", &TdmSingle::DataModuleCreate);
    c.Handler("DataModuleDestroy", &TdmSingle::DataModuleDestroy);
    c.Handler("cdsMainBeforeOpen", &TdmSingle::cdsMainBeforeOpen);
    c.Handler("cdsMainAfterScroll", &TdmSingle::cdsMainAfterScroll);
    c.Handler("MultiSelectedGetText", &TdmSingle::MultiSelectedGetText);
}
