// Generic component routines by property name; see LibVCLs.h. Leans on the type information,
// platform/db, the code-page byte lengths and the token routines of LibStrs.
#include "core/LibVCLs.h"

#include <algorithm>

#include "core/LibStrs.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

namespace {

// A null object or an empty name counts as "no such property". The by-name getters then answer
// their empty value and the setters do nothing, so callers below pass null data sets and data
// sources without testing them first.
const TPropInfo* Prop(const TObject* object, const std::string& name) {
    if (!object || name.empty()) return nullptr;
    return GetPropInfo(object, name);
}

bool IsMethodProp(const TPropInfo* p) { return p && p->Kind() == tkMethod; }

bool IsClassOf(const TComponent* c, std::initializer_list<const char*> classNames) {
    for (const char* n : classNames)
        if (c->InheritsFrom(n)) return true;
    return false;
}

// Components that take a data-field colour only under the highlight colour.
bool IsHighlightOnly(const TComponent* c) {
    return IsClassOf(c, {"TwwDBCustomComboBox", "TwwDBComboBox", "TDBRadioGroup", "TwwRadioGroup", "TFDbCheckBox"});
}

// Empty for a component without a readable string DataField. Callers compare it only with a
// non-empty field name, so unbound components never match.
std::string DataFieldOf(const TComponent* c) {
    std::string field;
    GetStrPropByName(c, "DataField", field);
    return field;
}

// Cuts a UTF-8 text to whole characters whose code-page bytes fit maxBytes: a double-byte character
// that would be split at the boundary is left out, so the text ends one byte short.
std::string CutToCodePageBytes(const std::string& text, int maxBytes, int codePage) {
    // With maxBytes 5 in code page 936, three Chinese characters need 6 bytes, so the loop runs.
    // Two characters bring used to 4, the third would make 6 and stops it, and the result holds 4
    // code-page bytes, which are 6 bytes of UTF-8. Both counts are needed: used measures the code
    // page, at walks the UTF-8 text.
    if (ByteLengthInCodePage(text, codePage) <= maxBytes) return text;
    int used = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t len = Utf8SequenceLength(text, at);
        if (len == 0) len = 1;  // an ill-formed byte goes out as one "?"
        int bytes = len == 1 ? 1 : ByteLengthInCodePage(std::string_view(text).substr(at, len), codePage);
        if (used + bytes > maxBytes) break;
        used += bytes;
        at += len;
    }
    return text.substr(0, at);
}

bool IsTextSizedField(const TField* field) {
    TFieldType t = field->DataType();
    return t == TFieldType::ftString || t == TFieldType::ftFixedChar;
}

}  // namespace

// ---- properties by name ---------------------------------------------------------------------------

void GetStrPropByName(const TObject* object, const std::string& name, std::string& value) {
    // Cleared first, so a missing, unreadable or non-string property yields "" and not the
    // caller's old text.
    value.clear();
    const TPropInfo* p = Prop(object, name);
    if (p && IsStringKind(p->Kind()) && p->get) value = GetStrProp(object, p->Name());
}

// 0 is also the answer for a missing or non-ordinal property. Where the difference matters, ask
// HasPropByName or PropKindByName.
int64_t GetOrdPropByName(const TObject* object, const std::string& name) {
    const TPropInfo* p = Prop(object, name);
    if (p && IsOrdinalKind(p->Kind()) && p->get) return GetOrdProp(object, p->Name());
    return 0;
}

// The setters write only a property of their own kind; one of another kind is left alone, as the
// getters answer the empty value for it.
void SetStrPropByName(TObject* object, const std::string& name, const std::string& value) {
    const TPropInfo* p = Prop(object, name);
    if (p && IsStringKind(p->Kind())) SetStrProp(object, p->Name(), value);
}

void SetOrdPropByName(TObject* object, const std::string& name, int64_t value) {
    const TPropInfo* p = Prop(object, name);
    if (p && IsOrdinalKind(p->Kind())) SetOrdProp(object, p->Name(), value);
}

bool HasPropByName(const TObject* object, const std::string& name) { return Prop(object, name) != nullptr; }

bool DataSetHasPropByName(const TDataSet* dataSet, const std::string& name) { return HasPropByName(dataSet, name); }

TTypeKind PropKindByName(const TObject* object, const std::string& name) {
    const TPropInfo* p = Prop(object, name);
    return p ? p->Kind() : tkUnknown;
}

void GetMethodPropByName(const TObject* object, const std::string& name, TMethod& method) {
    const TPropInfo* p = Prop(object, name);
    method = IsMethodProp(p) && p->getMethod ? p->getMethod(object) : TMethod();
}

void SetMethodPropByName(TObject* object, const std::string& name, const TMethod& method) {
    const TPropInfo* p = Prop(object, name);
    // An event that cannot be read is not written either. The disabling routines would otherwise
    // clear a handler they had no means of saving.
    if (IsMethodProp(p) && p->getMethod) SetMethodProp(object, p->Name(), method);
}

// ---- event suspension -----------------------------------------------------------------------------

void DisableDataSetEvents(TDataSet* dataSet, TSavedDataSetEvents& saved) {
    // Each handler is read before it is cleared, and the index ties Events to
    // SavedDataSetEventNames. A second call with the same saved, before a restore, would overwrite
    // the kept handlers with the empty ones. Events the data set lacks, or a null data set, are
    // saved as empty.
    for (size_t i = 0; i < SavedDataSetEventNames.size(); ++i) {
        GetMethodPropByName(dataSet, SavedDataSetEventNames[i], saved.Events[i]);
        SetMethodPropByName(dataSet, SavedDataSetEventNames[i], TMethod());
    }
}

void RestoreDataSetEvents(TDataSet* dataSet, const TSavedDataSetEvents& saved) {
    for (size_t i = 0; i < SavedDataSetEventNames.size(); ++i)
        SetMethodPropByName(dataSet, SavedDataSetEventNames[i], saved.Events[i]);
}

void DisableDataSourceEvents(TDataSource* dataSource, TSavedDataSourceEvents& saved) {
    // The data set is looked up from the source here and again on restore. The source must still
    // point to the same data set by then, or the saved handlers go to a different one.
    DisableDataSetEvents(dataSource ? dataSource->DataSet() : nullptr, saved.DataSetEvents);
    GetMethodPropByName(dataSource, "OnDataChange", saved.OnDataChange);
    GetMethodPropByName(dataSource, "OnStateChange", saved.OnStateChange);
    SetMethodPropByName(dataSource, "OnDataChange", TMethod());
    SetMethodPropByName(dataSource, "OnStateChange", TMethod());
}

void RestoreDataSourceEvents(TDataSource* dataSource, const TSavedDataSourceEvents& saved) {
    RestoreDataSetEvents(dataSource ? dataSource->DataSet() : nullptr, saved.DataSetEvents);
    SetMethodPropByName(dataSource, "OnDataChange", saved.OnDataChange);
    SetMethodPropByName(dataSource, "OnStateChange", saved.OnStateChange);
}

void DisableEventsByName(TDataSet* dataSet, const std::vector<std::string>& names, TMethodList& saved) {
    // saved runs parallel to names. An entry passed over in the loop keeps its empty Name, which
    // tells RestoreEventsByName to leave it alone; an event that merely had no handler keeps its
    // name and is restored as empty. Each name should occur once, because a second entry would
    // save the event already cleared.
    saved.assign(names.size(), TMyMethod());
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty() || !IsMethodProp(Prop(dataSet, names[i]))) continue;
        saved[i].Name = names[i];
        GetMethodPropByName(dataSet, names[i], saved[i].Method);
        SetMethodPropByName(dataSet, names[i], TMethod());
    }
}

void RestoreEventsByName(TDataSet* dataSet, const TMethodList& saved) {
    for (const TMyMethod& m : saved)
        if (!m.Name.empty() && IsMethodProp(Prop(dataSet, m.Name))) SetMethodPropByName(dataSet, m.Name, m.Method);
}

// ---- fields and controls --------------------------------------------------------------------------

bool SetFieldText(TField* field, const std::string& text, bool useEditText) {
    // The result tells only whether there was a field, not whether the text was cut.
    if (!field) return false;
    // The destructor puts ReadOnly back on every way out, also when assigning the text raises an
    // exception. The old state is captured in the initializer, so this must stand before
    // SetReadOnly(false).
    struct ReadOnlyLift {
        TField* field;
        bool saved;
        ~ReadOnlyLift() { field->SetReadOnly(saved); }
    } lift{field, field->ReadOnly()};
    field->SetReadOnly(false);
    TFieldType t = field->DataType();
    bool numeric = t == TFieldType::ftSmallint || t == TFieldType::ftInteger || t == TFieldType::ftFloat;
    // useEditText counts only for these three numeric types; other fields take the text through
    // SetAsString whatever the flag says.
    if (numeric && useEditText) {
        field->SetText(text);
    } else if (IsTextSizedField(field) && field->Size() > 0) {
        // Only text fields count their size in code-page bytes; the size of a number or a date is no
        // length, and cutting by it would lose the value.
        int codePage = field->DataSet() ? field->DataSet()->CodePage() : SystemCodePage();
        field->SetAsString(CutToCodePageBytes(text, field->Size(), codePage));
    } else {
        field->SetAsString(text);
    }
    return true;
}

void SetColorByDataFields(TComponent* owner, const std::string& list, const std::string& separator, TColor color) {
    if (!owner) return;
    std::string rest = list, entry;
    for (;;) {
        SplitHead(rest, separator, entry);
        entry = Trim(entry);
        // This is also the normal end of the loop, since SplitHead leaves "" after the last entry.
        // A blank entry therefore ends the list: "A;;B" split at ";" colours only A, whereas
        // SetEnabledByDataFields would go on to B.
        if (entry.empty()) break;
        for (int i = 0; i < owner->ComponentCount(); ++i) {
            TComponent* c = owner->Components(i);
            if (IsHighlightOnly(c) && color != DataFieldHighlightColor) continue;
            // Field names match without regard to case, and several controls on one field all get
            // the colour. A control with no ordinal Color property is passed over by the setter.
            if (SameText(DataFieldOf(c), entry)) SetOrdPropByName(c, "Color", color);
        }
    }
}

void SetEnabledByDataFields(TComponent* owner, const std::string& list, const std::string& separator, bool enabled) {
    if (!owner) return;
    std::string rest = list, entry;
    // SplitHead shortens rest on each pass, so the continue below cannot loop forever.
    while (!rest.empty()) {
        SplitHead(rest, separator, entry);
        entry = Trim(entry);
        // Only the first word of an entry names the field: "Qty 20" gives "Qty".
        size_t blank = entry.find(' ');
        std::string field = blank == std::string::npos ? entry : entry.substr(0, blank);
        if (field.empty()) continue;  // two separators in a row: nothing named, go on
        for (int i = 0; i < owner->ComponentCount(); ++i) {
            TComponent* c = owner->Components(i);
            if (SameText(DataFieldOf(c), field)) SetOrdPropByName(c, "Enabled", enabled ? 1 : 0);
        }
    }
}

void FitGridColumns(IFitGridColumns* grid) {
    if (!grid) return;
    TDataSource* source = grid->GridDataSource();
    TDataSet* dataSet = source ? source->DataSet() : nullptr;
    int fieldCount = grid->GridFieldCount();
    if (!dataSet || !dataSet->Active() || fieldCount <= 0) return;
    // Restores the grid's enabled state on every exit, including an exception while widths are
    // being set.
    struct EnabledKeep {
        IFitGridColumns* grid;
        bool saved;
        ~EnabledKeep() { grid->SetGridEnabled(saved); }
    } keep{grid, grid->GridEnabled()};
    grid->SetGridEnabled(false);
    int width = 0;
    // Column 0 is measured too, hence <=, but only columns 1 to fieldCount are widened below. With
    // column 0 at 11, four fields at 50 and a scroll-bar figure of 17, width is 12 + 204 + 19 =
    // 235.
    for (int col = 0; col <= fieldCount; ++col) width += grid->GridColWidth(col) + 1;
    width += grid->HorzScrollBarHeight() + 2;
    int client = grid->GridClientWidth();
    if (width < client) {
        // Client width 300 against 235 leaves 65, so four fields gain 16 each and 1 stays unused.
        // The early return on fieldCount <= 0 keeps this division valid.
        int extra = (client - width) / fieldCount;
        for (int col = 1; col <= fieldCount; ++col) grid->SetGridColWidth(col, grid->GridColWidth(col) + extra);
    } else {
        grid->SetGridParentClientWidth(width);
    }
}

void CopySelectedCheckListItems(const ICheckListItems* source, ICheckListItems* target) {
    if (!source || !target) return;
    TStrings* from = source->CheckListItems();
    TStrings* to = target->CheckListItems();
    if (!from || !to) return;
    for (int i = 0; i < from->Count(); ++i) {
        if (!source->CheckListItemSelected(i)) continue;
        std::string text = from->Strings(i);
        // Texts already in the target are not added again, so repeating the copy changes nothing
        // and duplicates in the source arrive once.
        if (to->IndexOf(text) < 0) to->Add(text);
    }
}

bool DataSetHasRecords(const TDataSet* dataSet) {
    if (!dataSet) return false;
    bool active = false;
    try {
        active = dataSet->Active();
    } catch (...) {
        // Asking a data set whose provider is gone may fail: that data set has no records to offer.
        active = false;
    }
    // A data set being edited or inserted into answers false even when it has records. Bof and Eof
    // both true means it is empty.
    return active && dataSet->State() == dsBrowse && !(dataSet->Bof() && dataSet->Eof());
}

std::string GetComponentName(const TComponent* component) { return component ? component->Name() : std::string(); }

std::vector<TComponent*> GetPageControlSheets(const TComponent* pageControl) {
    std::vector<TComponent*> sheets;
    if (!pageControl || !pageControl->Owner()) return sheets;
    const TComponent* owner = pageControl->Owner();
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        TComponent* c = owner->Components(i);
        // Sheets are sought among the components of the page control's owner, so one with another
        // owner is not found. The kind is tested first, so GetObjectProp is asked only for a class
        // property.
        if (c->InheritsFrom("TTabSheet") && PropKindByName(c, "PageControl") == tkClass &&
            GetObjectProp(c, "PageControl") == pageControl)
            sheets.push_back(c);
    }
    // The owner's component order need not be the page order. Sheets with equal PageIndex keep the
    // owner's order.
    std::stable_sort(sheets.begin(), sheets.end(), [](const TComponent* a, const TComponent* b) {
        return GetOrdPropByName(a, "PageIndex") < GetOrdPropByName(b, "PageIndex");
    });
    return sheets;
}

void GetLastControlOfPages(const TComponent* pageControl, std::vector<std::string>& names, TComponent*& control) {
    names.clear();
    control = nullptr;
    if (!pageControl || !pageControl->Owner()) return;
    std::vector<TComponent*> sheets = GetPageControlSheets(pageControl);
    std::array<LastControl, MaxLastControlPages> last;
    const TComponent* owner = pageControl->Owner();
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        TComponent* c = owner->Components(i);
        // A control lacking Visible or Enabled reads as 0 and is skipped as well.
        if (!c->InheritsFrom("TWinControl") || !GetOrdPropByName(c, "Visible") || !GetOrdPropByName(c, "Enabled"))
            continue;
        // Only direct children of a sheet count. For controls inside a panel, the panel itself is
        // the candidate.
        TComponent* parent = c->GetParentComponent();
        auto sheet = std::find(sheets.begin(), sheets.end(), parent);
        if (sheet == sheets.end()) continue;
        size_t page = static_cast<size_t>(sheet - sheets.begin());
        if (page >= last.size()) continue;  // only sixteen pages are tracked
        int order = static_cast<int>(GetOrdPropByName(c, "TabOrder"));
        LastControl& slot = last[page];
        // An empty Name marks a slot not yet filled, so the first control is taken whatever its
        // order. Later ones need a strictly higher TabOrder: of 2, 5 and 5, the first 5 stays.
        if (slot.Name.empty() || slot.TabOrder < order) slot = {c->Name(), order};
    }
    size_t count = sheets.size();
    // The order of these two tests matters. Sheets ending in TbsUDF, TbsBrowse lose both, while
    // sheets ending in TbsBrowse, TbsUDF lose only TbsUDF.
    if (count > 0 && SameText(sheets[count - 1]->Name(), "TbsBrowse")) --count;
    if (count > 0 && SameText(sheets[count - 1]->Name(), "TbsUDF")) --count;
    // There may be more sheets than slots in last, and the loop below must not index past it.
    count = std::min(count, last.size());
    for (size_t page = 0; page < count; ++page) {
        // A page without a candidate adds no name, so positions in names are not page numbers.
        // control ends as the one for the last page that had a candidate, or null if none did.
        if (last[page].Name.empty()) continue;
        names.push_back(last[page].Name);
        control = owner->FindComponent(last[page].Name);
    }
}
