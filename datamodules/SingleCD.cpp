// TdmSingle: keys and key conditions, kept and default values, new-record defaults, the title-click
// sort, fetching all rows, display texts, the multi-select column and the colours of the current record.
#include "datamodules/SingleCD.h"

#include <algorithm>

#include "core/Brokers.h"
#include "core/LibStrs.h"
#include "core/LibVCLs.h"
#include "core/MT_Doc.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

namespace {

std::string LastEntry(const std::string& List) {
    int n = GetTokenCount(List, ",");
    return Trim(GetToken(List, ",", n));
}

int EntryCount(const std::string& List) { return Trim(List).empty() ? 0 : GetTokenCount(List, ","); }

}  // namespace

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
    BeforeDestruction();
}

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
    if (TField* f = AutoKeyField.empty() ? nullptr : cdsMain->FindField(AutoKeyField)) f->SetRequired(false);
}

void TdmSingle::SetKeyFields(const std::string& Keys) {
    TdmBase::SetKeyFields(Keys);
    KeyFieldCount = EntryCount(Keys);
    if (AutoKey && AutoKeyField.empty()) {
        AutoKeyField = LastEntry(Keys);
        MakeAutoKeyOptional();
    }
}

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
    for (int i = 1; i <= n; ++i)
        KeyValues[i - 1] = OleVariant(cdsMain->FieldByName(Trim(GetToken(KeyFields, ",", i)))->AsString());
}

bool TdmSingle::BuildKeyCondition(std::string& Condition) {
    Condition.clear();
    if (!cdsMain->Active() || cdsMain->State() != dsBrowse) return false;
    IDataModuleScreen& screen = Screen();
    try {
        std::string condition;
        for (int i = 1, n = EntryCount(KeyFields); i <= n; ++i) {
            std::string name = Trim(GetToken(KeyFields, ",", i));
            TField* f = name.empty() ? nullptr : cdsMain->FindField(name);
            if (!f) continue;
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
    return !Condition.empty();
}

// ---- kept and default values ---------------------------------------------------------------------

void TdmSingle::ClearKeptValues() {
    for (int i = 0; i < KeptValues.Count(); ++i) KeptValues.SetStrings(i, KeptValues.Names(i) + "= ");
}

void TdmSingle::SaveKeptValues() {
    for (int i = 0; i < KeptValues.Count(); ++i) {
        std::string name = KeptValues.Names(i);
        TField* f = cdsMain->FindField(name);
        if (!f) continue;
        std::string value;
        try {
            if (!f->IsNull()) value = f->AsString() + " ";
        } catch (const std::exception&) {
            // A text that cannot be read is carried as nothing; the entry stays.
        }
        KeptValues.SetStrings(i, name + "=" + value);
    }
}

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

void TdmSingle::ApplyDefaultValues() {
    const OleVariant& v = DefaultValues.Deref();
    if (!v.IsArray() || v.DimCount() != 2 || v.HighBound(1) - v.LowBound(1) < 1) return;
    int names = v.LowBound(1);
    for (int j = v.LowBound(2); j <= v.HighBound(2); ++j) {
        try {
            const OleVariant& name = v.GetElement({names, j}).Deref();
            TField* f = name.IsText() ? cdsMain->FindField(name.AsString()) : nullptr;
            if (f) f->SetValue(v.GetElement({names + 1, j}).Deref());
        } catch (const std::exception&) {
            // A default the field does not take leaves it as it is; the others still apply.
        }
    }
}

void TdmSingle::SetNewRecordDefaults() {
    TdmBase::SetNewRecordDefaults();
    AutoKey = false;   // the flag alone: AutoKeyField stays for the screen's numbering
    RestoreKeptValues();
    ApplyDefaultValues();
    IDataModuleScreen& screen = Screen();
    if (TMT_Doc* layout = screen.ScreenLayoutDocument()) layout->ApplyComboDefaults(dynamic_cast<TComponent*>(&screen));
    TUDFFields formulas;
    if (screen.ScreenLoadFormulas("Z01", "N", formulas)) LoadUDFValues(cdsMain, formulas);
}

void TdmSingle::LoadUDFValues(TDataSet* DataSet, const TUDFFields& Formulas) {
    if (!DataSet) return;
    TBrokers& b = RequireBrokers();
    bool reported = false;
    for (int i = 0; i < Formulas.Count(); ++i) {
        const TUDFField* formula = Formulas.Items(i);
        std::vector<OleVariant> sources;
        const TUDFRelatedFields& related = formula->RelatedFields();
        for (int j = 0; j < related.Count(); ++j) {
            const TUDFRelatedField* r = related.Items(j);
            TField* f = r->Field ? r->Field : DataSet->FindField(r->FieldName);
            sources.emplace_back(f ? f->AsString() : std::string());
        }
        OleVariant answer;
        try {
            b.GetCounter("QueryUDFData",
                         OleVariant::ArrayOf({OleVariant(formula->Formula), OleVariant(std::string()),
                                              OleVariant(b.DatabaseName), OleVariant("N"), OleVariant::ArrayOf(std::move(sources))}),
                         answer);
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception&) {
            continue;   // no answer from the server: the formula is skipped
        }
        const OleVariant& a = answer.Deref();
        if (!a.IsArray() || a.HighBound(1) < a.LowBound(1)) continue;
        const OleVariant& row = a.GetElement({a.LowBound(1)}).Deref();
        TField* target = DataSet->FindField(formula->FieldName);
        if (!row.IsArray() || row.HighBound(1) < row.LowBound(1) || !target) continue;
        try {
            const OleVariant& value = row.GetElement({row.LowBound(1)}).Deref();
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
    if (!cds->IndexFieldNames().empty()) return true;
    if (cds->IndexName().empty()) return false;
    const TIndexDef* def = cds->IndexDefs().GetIndexForName(cds->IndexName());
    return !(def && (def->Options & ixDescending));
}

void TdmSingle::SortByField(const std::string& FieldName) {
    IDataModuleScreen& screen = Screen();
    if (!screen.ScreenAllowTitleSort() || !cdsMain->Active()) return;
    TField* field = Trim(FieldName).empty() ? nullptr : cdsMain->FieldByName(Trim(FieldName));
    if (field && !IsSortableField(field)) return;
    int before = cdsMain->RecordCount();
    if (!field) {
        if (SortField) {
            SortField.Reset();
            cdsMain->SetIndexName("");
            cdsMain->SetIndexFieldNames(DefaultIndexFields);
        }
    } else if (screen.ScreenEditState() == 0) {
        std::string name = field->FieldName();
        if (field != SortField.Get()) {
            SortField.Reset(field);
            cdsMain->SetIndexFieldNames(name);
        } else if (IsAscendingOrder(cdsMain)) {
            TIndexDefs& defs = cdsMain->IndexDefs();
            TIndexDef* def = defs.GetIndexForName(name);
            if (!def) def = &defs.Add(name, name, ixDescending);
            def->Fields = name;
            def->DescFields = name;
            def->Options |= ixDescending;
            cdsMain->SetIndexName(name);
        } else {
            cdsMain->SetIndexFieldNames(name);
        }
    }
    if (cdsMain->RecordCount() == before) return;
    try {
        TSavedDataSourceEvents saved;
        DisableDataSourceEvents(dsMain, saved);
        struct Restore {
            TDataSource* ds;
            TSavedDataSourceEvents& saved;
            ~Restore() { RestoreDataSourceEvents(ds, saved); }
        } restore{dsMain, saved};
        ControlsOff controls(cdsMain);
        cdsMain->Next();
        cdsMain->Prior();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        WriteAlertLog(ProgramTag(), std::string("Single-763:") + e.what(), "D");
    }
}

void TdmSingle::FetchAll(TDataSet* DataSet) {
    auto* cds = dynamic_cast<TCustomClientDataSet*>(DataSet);
    if (!cds || !cds->Active()) return;
    {
        ControlsOff controls(cds);
        while (!cds->AllFetched()) {
            if (cds->RecordCount() > MaxFetchAllRows)
                DatabaseError("more than " + IntToStr(MaxFetchAllRows) + " rows: refine the query", cds);
            if (cds->GetNextPacket() == 0) break;
        }
    }
    cds->First();
}

// ---- display texts and the multi-select column ---------------------------------------------------

void TdmSingle::GetDisplayText(TDataSet* DataSet, std::string& Text, const std::string& Value,
                               const std::string& FieldName) {
    Text = Value;
    auto* ww = dynamic_cast<TwwClientDataSet*>(DataSet);
    std::string type, control;
    if (!ww || !ww->GetControlType(FieldName, type, control) || !SameText(type, "CustomEdit")) return;
    std::vector<std::string> items;
    if (!Screen().ScreenComboItems(Trim(GetToken(control, ";", 1)), items)) return;
    for (const std::string& item : items) {
        // The stored part decides: a value found inside another item's display text is no match.
        size_t tab = item.find('\t');
        std::string stored = tab == std::string::npos ? item : item.substr(tab + 1);
        if (stored == Value) {
            Text = tab == std::string::npos ? item : item.substr(0, tab);
            return;
        }
    }
}

void TdmSingle::MultiSelectedGetText(TField* Sender, std::string& Text, bool) {
    TDataSet* ds = Sender->DataSet();
    TBookmark row = ds ? ds->ActiveBookmark() : TBookmark{};
    std::vector<TBookmark> selected = Screen().ScreenSelectedHeadRows();
    Text = row.Valid() && std::find(selected.begin(), selected.end(), row) != selected.end() ? "Y" : "N";
}

void TdmSingle::SetMultiSelectVisible(bool Show) {
    MultiSelectVisible = Show;
    if (MultiSelectedField) MultiSelectedField->SetVisible(Show);
}

void TdmSingle::cdsMainBeforeOpen(TDataSet* DataSet) {
    TdmBase::cdsMainBeforeOpen(DataSet);
    if (!cdsMain->FindField("MultiSelected")) {
        auto* f = new TStringField(cdsMain);
        try {
            f->SetFieldName("MultiSelected");
            f->SetSize(1);
            f->SetFieldKind(fkInternalCalc);
            f->SetDataSet(cdsMain);
            f->SetIndex(0);
        } catch (...) {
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
    Screen().ScreenMultiSelectReady(MultiSelectedField.Get());
}

// ---- colours and applying ------------------------------------------------------------------------

void TdmSingle::RefreshColors() {
    IDataModuleScreen& screen = Screen();
    if (!screen.ScreenColorManage()) return;
    try {
        if (cdsMainColor->Active() && cdsMainColor->RecordCount() < cdsMain->RecordCount()) cdsMainColor->GetNextPacket();
        screen.ScreenRestoreColors();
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
    if (applied && screen.ScreenEditState() == 2) SaveKeptValues();
    if (screen.ScreenColorManage() && cdsMainColor->Active()) {
        try {
            screen.ScreenReloadColorData();
        } catch (const std::exception&) {
            // As every colour step: optional.
        }
        RefreshColors();
    }
    return applied;
}

// ---- rights --------------------------------------------------------------------------------------

bool TdmSingle::CheckDataRights() {
    if (!TdmBase::CheckDataRights()) return false;
    if (Trim(KeyOfPrefix("H11")).empty()) return true;
    TDataSet* detail = nullptr;
    for (int i = 0; i < ComponentCount() && !detail; ++i)
        if (auto* cds = dynamic_cast<TCustomClientDataSet*>(Components(i));
            cds && cds->DataSetField() && cds->ParentDataSet() == cdsMain && !SameText(cds->Name(), "cdsBody1"))
            detail = cds;
    std::string keys;
    if (!detail || GetBaseDataRights(detail, "H11", keys)) return true;
    if (keys == "ALL")
        ShowCoded("E", "200570", {""});
    else
        ShowCoded("E", "200571", {"\r\n\r\n" + StrReplaceAll(keys, ";", "\r\n", false)});
    return false;
}

// ---- registration --------------------------------------------------------------------------------

QW_REGISTER_CLASS(TdmSingle, TdmBase) {
    c.Handler("DataModuleCreate", &TdmSingle::DataModuleCreate);
    c.Handler("DataModuleDestroy", &TdmSingle::DataModuleDestroy);
    c.Handler("cdsMainBeforeOpen", &TdmSingle::cdsMainBeforeOpen);
    c.Handler("cdsMainAfterScroll", &TdmSingle::cdsMainAfterScroll);
    c.Handler("MultiSelectedGetText", &TdmSingle::MultiSelectedGetText);
}
