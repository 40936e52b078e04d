// TdmDouble: the body nested in the head, new body rows and their defaults, sequence numbers, the body
// keys before a new document is saved, the head put into edit by body changes, the body sort and the
// record counters of the status bar.
#include "datamodules/DoubleCD.h"

#include <algorithm>
#include <limits>

#include "core/Brokers.h"
#include "core/BuildVariant.h"
#include "core/LibStrs.h"
#include "core/LibVCLs.h"
#include "core/MT_Doc.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

namespace {

// A null data set counts as not being edited, so callers need no test of their own before asking.
bool Editing(const TDataSet* ds) { return ds && (ds->State() == dsEdit || ds->State() == dsInsert); }

// Decides whether a key can take a text placeholder and whether a sequence number is bound by a
// width in characters. Other types, memos included, answer false.
bool IsTextField(const TField* f) {
    TFieldType t = f->DataType();
    return t == TFieldType::ftString || t == TFieldType::ftFixedChar || t == TFieldType::ftWideString;
}

// The field names of a comma list, by position: each entry trimmed, its first word only.
std::vector<std::string> EntryNames(const std::string& List) {
    // An entry that is blank stays in the result as an empty name, because the head and body key
    // lists are matched by position and dropping one would shift the pairs after it. Callers
    // therefore test each name for empty before looking up a field. "A DESC, B" gives "A" and "B";
    // a blank list gives no names, so back() needs an empty test first.
    std::vector<std::string> names;
    if (Trim(List).empty()) return names;
    for (int i = 1, n = GetTokenCount(List, ","); i <= n; ++i) {
        std::string entry = Trim(GetToken(List, ",", i));
        size_t blank = entry.find(' ');
        names.push_back(blank == std::string::npos ? entry : entry.substr(0, blank));
    }
    return names;
}

// Signs, blanks inside the text and the empty text all fail, so "-5" and "" are not numbers here.
bool AllDigits(const std::string& t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A column without a value in the delta reads as "", which IsUnsetKeyText does not treat as an
// unset key. The key check thus refuses marks, not missing values.
std::string DeltaText(const OleVariant& v) {
    const OleVariant& d = v.Deref();
    return d.IsEmpty() || d.IsNull() ? std::string() : d.AsString();
}

using ControlsOff = TControlsOffScope;


// The index of a client data set put back for the life of the guard, whichever of the two it used.
class IndexKept {
public:
    // Both settings are read at once, so the data set must exist here and must outlive the guard.
    explicit IndexKept(TCustomClientDataSet* ds) : ds_(ds), fields_(ds->IndexFieldNames()), name_(ds->IndexName()) {}
    ~IndexKept() {
        // An exception leaving a destructor would end the program, above all when the guard is
        // unwinding from another error. With no index name saved, the field names are put back
        // even when empty, which takes away the temporary order.
        try {
            if (!name_.empty())
                ds_->SetIndexName(name_);
            else
                ds_->SetIndexFieldNames(fields_);
        } catch (const std::exception&) {
            // The order it had named fields that went; the rows keep the order they have.
        }
    }
    // A copy would put the index back a second time, at the end of its own life.
    IndexKept(const IndexKept&) = delete;
    IndexKept& operator=(const IndexKept&) = delete;

private:
    TCustomClientDataSet* ds_;
    std::string fields_, name_;
};

}  // namespace

// ---- free routines -------------------------------------------------------------------------------

bool IsUnsetKeyText(const std::string& Text, int Size) {
    // Blank text is not an unset key: only a run of tildes or one of the known marks is. Marks are
    // compared without regard to case.
    std::string t = Trim(Text);
    if (t.empty()) return false;
    if (t.find_first_not_of('~') == std::string::npos) return true;
    for (const char* mark : SeqNoUnknownMarks) {
        std::string m = mark;
        if (Size > 0 && static_cast<size_t>(Size) < m.size()) {
            // A field too short for most of the mark could hold a real key of those letters.
            if (Size < 4) continue;
            // The field could only have stored the beginning of the mark, so the comparison uses
            // the same cut: in a field of 6 characters a mark of 10 is recognised by its first 6.
            // A Size of 0 or less means no known width, and the whole mark must match.
            m.resize(static_cast<size_t>(Size));
        }
        if (SameText(t, m)) return true;
    }
    return false;
}

// Text with a sign or other characters, a number too large to read and a number above
// MaxQueryRowLimit all give the default; a large value is not cut down to the maximum. "0" is
// accepted and returned as 0.
int QueryRowLimitOf(const std::string& Sys151) {
    std::string t = Trim(Sys151);
    int64_t n = 0;
    if (!AllDigits(t) || !TryStrToInt64(t, n) || n > MaxQueryRowLimit) return DefaultQueryRowLimit;
    return static_cast<int>(n);
}

// ---- construction --------------------------------------------------------------------------------

TdmDouble::TdmDouble(TComponent* AOwner) : TdmSingle(AOwner) {}

TdmDouble::~TdmDouble() {
    // OnDestroy runs while this class's parts still exist.
    Destroying();
    BeforeDestruction();
}

void TdmDouble::DataModuleCreate(TObject* Sender) {
    if (!BodyClone) BodyClone = new TClientDataSet(this);
    TrackBodyChanges = true;
    // The body keys usually arrive later, in OpenDataSets. While they are empty this leaves
    // SeqNoField empty, and SetBodyKeyFields fills it once the keys are known.
    SetAutoSeqNo(true);
    // The order the body starts with is kept as text with a prefix telling which property it came
    // from; RestoreBodyIndex reads the same two prefixes. Without any order the text stays empty,
    // and restoring falls back to the body's own key.
    SavedBodyIndex.clear();
    if (cdsBody1 && !cdsBody1->IndexName().empty())
        SavedBodyIndex = "IndexName=" + cdsBody1->IndexName();
    else if (cdsBody1 && !cdsBody1->IndexFieldNames().empty())
        SavedBodyIndex = "IndexFieldNames=" + cdsBody1->IndexFieldNames();
    // The older build binds no AfterPost to the head (the definition's binding is taken back).
    if (!BuildFeatures().HeadAfterPostHandler && cdsMain) cdsMain->AfterPost = TDataSetNotifyEvent();
    TdmSingle::DataModuleCreate(Sender);
}

void TdmDouble::DataModuleDestroy(TObject* Sender) {
    TdmSingle::DataModuleDestroy(Sender);
    delete BodyClone;
    // The routines that use the clone test this pointer, so after the delete it has to be null.
    BodyClone = nullptr;
}

// ---- keys and sequence numbers -------------------------------------------------------------------

void TdmDouble::SetBodyKeyFields(const std::string& Keys) {
    if (Keys == BodyKeyFields) return;
    BodyKeyFields = Keys;
    std::vector<std::string> names = EntryNames(Keys);
    // The last body key is the row's sequence number: keys "A,B,C" give C. A sequence field
    // already set is kept, even when the key list changes.
    if (AutoSeqNo && SeqNoField.empty() && !names.empty()) SeqNoField = names.back();
}

// Setting the value it already has changes nothing, so a SeqNoField in use survives. A real change
// clears the field, and only switching on derives it again from the last body key.
void TdmDouble::SetAutoSeqNo(bool On) {
    if (On == AutoSeqNo) return;
    AutoSeqNo = On;
    SeqNoField.clear();
    std::vector<std::string> names = EntryNames(BodyKeyFields);
    if (On && !names.empty()) SeqNoField = names.back();
}

// The body field is the one at the same position as the automatic head key. With head keys "A,B",
// body keys "X,Y,Z" and automatic key B, the answer is "B,Y". Without a match it is the head field
// alone.
void TdmDouble::GetAutoKeyFields(std::string& Fields) {
    Fields = AutoKeyField;
    std::vector<std::string> head = EntryNames(KeyFields), body = EntryNames(BodyKeyFields);
    for (size_t i = 0; i < head.size() && i < body.size(); ++i)
        if (!AutoKeyField.empty() && SameText(head[i], AutoKeyField)) {
            Fields = AutoKeyField + "," + body[i];
            return;
        }
}

// Pairs the two key lists by position and stops at the shorter one, so a further body key such as
// the sequence number is left alone. Pairs with a field missing on either side are skipped. Leaves
// the row in edit; posting it is up to the caller.
void TdmDouble::CopyHeadKeysToBody() {
    std::vector<std::string> head = EntryNames(KeyFields), body = EntryNames(BodyKeyFields);
    for (size_t i = 0; i < head.size() && i < body.size(); ++i) {
        TField* hf = head[i].empty() ? nullptr : cdsMain->FindField(head[i]);
        TField* bf = body[i].empty() ? nullptr : cdsBody1->FindField(body[i]);
        if (!hf || !bf) continue;
        // A head key the numbering could not give is no key: the row must not take it.
        if (IsUnsetKeyText(hf->AsString(), hf->Size())) RaiseUnsetHeadKey(hf->DisplayLabel(), hf->AsString());
        // A row being inserted or edited is already open for changes; only a browsing one has to
        // be put into edit first.
        if (cdsBody1->State() == dsBrowse) cdsBody1->Edit();
        bf->SetValue(hf->Value());
    }
}

void TdmDouble::FillKeyPlaceholders() {
    std::vector<std::string> body = EntryNames(BodyKeyFields);
    // The last key is left out because it holds the sequence number. The bound is written as i + 1
    // so that an empty list does not wrap the unsigned size around.
    for (size_t i = 0; i + 1 < body.size(); ++i) {
        TField* f = body[i].empty() ? nullptr : cdsBody1->FindField(body[i]);
        if (f && IsTextField(f)) SetFieldText(f, BodyKeyPlaceholder);
    }
}

// Finds the highest number in use by walking all rows, then adds one; gaps are not filled. The
// walk moves the cursor of DataSet and leaves it at the end, which is why InitBodyRecord passes
// the clone and not the body. No stays empty when there is no such field, and a closed data set
// gives number 1.
void TdmDouble::NextSeqNo(TDataSet* DataSet, const std::string& FieldName, std::string& No) {
    No.clear();
    TField* field = DataSet && !Trim(FieldName).empty() ? DataSet->FindField(Trim(FieldName)) : nullptr;
    if (!field) return;
    // Characters of a text field; other fields take the number as it is.
    int width = IsTextField(field) ? field->Size() : 0;
    int64_t highest = 0;
    if (DataSet->Active()) {
        ControlsOff controls(DataSet);
        for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) {
            std::string text = Trim(field->AsString());
            int64_t value = 0;
            if (!TryStrToInt64(text, value)) {
                // Digits past the counter's range cannot be counted past; anything else counts as 0.
                if (AllDigits(text)) value = std::numeric_limits<int64_t>::max();
                else value = 0;
            }
            // Rows with blank or non-numeric text count as 0, so they never raise the result:
            // "0003", "X1" and "0007" give 7.
            highest = std::max(highest, value);
        }
    }
    // Adding one to the largest 64-bit value would overflow, so that case is marked by an empty
    // text and refused below. The width is checked in the same place: in a field of 4 characters,
    // 9999 leads to "10000", which is 5 long and raises the error.
    std::string next = highest == std::numeric_limits<int64_t>::max() ? std::string() : IntToStr(highest + 1);
    // Cut to the field, a number past its width would repeat one already given.
    if (next.empty() || (width > 0 && static_cast<int>(next.size()) > width))
        DatabaseError(Format(LanguageText("TdmDouble", "sSeqNoFull", "%s已经到达最大的序号(%s)，不能再新增！"),
                             {TVarRec(field->DisplayLabel()), TVarRec(width > 0 ? std::string(width, '9') : IntToStr(highest))}));
    No = width > 0 ? FormatIntZero(width, highest + 1) : next;
}

// The map is a comma list such as "A->X, B->Y". Blank entries are skipped, but an entry without
// the arrow or with an unknown field raises an error, unlike the key lists, where missing fields
// are passed over.
void TdmDouble::CopyMappedHeadFields() {
    if (Trim(HeadBodyFieldMap).empty()) return;
    for (int i = 1, n = GetTokenCount(HeadBodyFieldMap, ","); i <= n; ++i) {
        std::string item = Trim(GetToken(HeadBodyFieldMap, ",", i));
        if (item.empty()) continue;
        size_t arrow = item.find("->");
        if (arrow == std::string::npos) DatabaseError("HeadBodyFieldMap: '" + item + "' is not HEAD->BODY", this);
        TField* hf = cdsMain->FieldByName(Trim(item.substr(0, arrow)));
        TField* bf = cdsBody1->FieldByName(Trim(item.substr(arrow + 2)));
        std::string text = hf->AsString();
        // Equal texts are left alone, so a browsing row is not put into edit, and later posted,
        // for nothing.
        if (text == bf->AsString()) continue;
        if (cdsBody1->State() == dsBrowse) cdsBody1->Edit();
        SetFieldText(bf, text);
    }
}

// Reads the last row through the clone, so the body's cursor stays on the new row. Does nothing
// when the clone is not open, when there are no rows or when the screen names no fields.
void TdmDouble::CopyDefaultsFromLastRow() {
    if (!BodyClone || !BodyClone->Active()) return;
    BodyClone->Last();
    std::string list = Screen().ScreenBodyCopyFields();
    if (BodyClone->IsEmpty() || Trim(list).empty()) return;
    for (const std::string& name : EntryNames(list)) {
        TField* bf = name.empty() ? nullptr : cdsBody1->FindField(name);
        TField* cf = bf ? BodyClone->FindField(name) : nullptr;
        // Only null fields are filled: keys, the sequence number and mapped head values set
        // earlier take precedence over the previous row.
        if (cf && bf->IsNull()) SetFieldText(bf, cf->AsString());
    }
}

// The order of the steps counts. Keys, number and mapped head fields are set first, since the copy
// from the last row fills only what is still null; layout defaults and formulas come after and
// find those values in place.
void TdmDouble::InitBodyRecord() {
    // A new head has no keys yet: its rows carry placeholders until the save sets them.
    if (cdsMain->State() == dsInsert)
        FillKeyPlaceholders();
    else
        CopyHeadKeysToBody();
    if (!SeqNoField.empty()) {
        std::string no;
        // The number comes from the clone, whose cursor can run over all rows while the body stays
        // on the row being added.
        NextSeqNo(BodyClone, SeqNoField, no);
        if (TField* f = cdsBody1->FindField(SeqNoField)) SetFieldText(f, no);
    }
    CopyMappedHeadFields();
    CopyDefaultsFromLastRow();
    IDataModuleScreen& screen = Screen();
    const TBuildFeatures& features = BuildFeatures();
    if (TMT_Doc* layout = features.LayoutComboDefaults ? screen.ScreenLayoutDocument() : nullptr)
        layout->ApplyGridComboDefaults(screen.ScreenBodyGrid());
    TUDFFields formulas;
    if (features.UdfFormulas && screen.ScreenLoadFormulas("Z01D", "ALL", formulas)) LoadUDFValues(cdsBody1, formulas);
}

// Gives every body row the head's real keys in place of its placeholders. A row that fails is
// cancelled and counted and the walk goes on, so the single error at the end can tell how many
// rows failed and why the first did. Rows posted before that error keep their new keys.
void TdmDouble::SyncBodyKeys() {
    if (!cdsBody1->Active() || cdsBody1->IsEmpty()) return;
    // A row still being typed goes through the body's own checks first.
    if (Editing(cdsBody1)) cdsBody1->Post();
    int failures = 0;
    std::string firstRow, firstReason;
    {
        // Put back in reverse: the index (events still off), the events, then the controls.
        ControlsOff controls(cdsBody1);
        TDataSourceEventsOff events(dsBody1);
        IndexKept index(cdsBody1);
        // FLAG does not change here, so the walk stays in place while the keys (the usual order) change.
        cdsBody1->SetIndexFieldNames("FLAG");
        TField* seq = SeqNoField.empty() ? nullptr : cdsBody1->FindField(SeqNoField);
        int row = 0;
        for (cdsBody1->First(); !cdsBody1->Eof(); cdsBody1->Next()) {
            ++row;
            std::string reason;
            try {
                cdsBody1->Edit();
                CopyHeadKeysToBody();
                // Checks every body key after the copy, since a key without a matching head field
                // is skipped there and could still hold a mark.
                for (const std::string& name : EntryNames(BodyKeyFields)) {
                    TField* f = name.empty() ? nullptr : cdsBody1->FindField(name);
                    if (f && IsUnsetKeyText(f->AsString(), f->Size()))
                        DatabaseError(Format(LanguageText("TdmDouble", "sBodyKeyUnset", "%s没有取得单头的键值"),
                                             {TVarRec(f->DisplayLabel())}));
                }
                // Runs the body's BeforePost handler, so a failed required-field or validation
                // check arrives here as an EAbort. That exception is meant to be silent and has no
                // text for the user, hence the fixed reason below.
                cdsBody1->Post();
                continue;
            } catch (const EAbort&) {
                reason = LanguageText("TdmDouble", "sBodyRowRefused", "资料检查未通过");
            } catch (const std::exception& e) {
                reason = e.what();
            }
            // Without the cancel the row would stay in edit, and moving to the next one would try
            // to post it again, outside this try block.
            cdsBody1->Cancel();
            if (failures++ == 0) {
                // Names the row by its sequence number, or by its position in the walk when it has
                // none: the third row then reads "3".
                firstRow = seq && !seq->AsString().empty() ? seq->AsString() : IntToStr(row);
                firstReason = reason;
            }
        }
    }
    // Raised only after the block above has closed, so the index, the events and the controls are
    // back before the message appears.
    if (failures > 0)
        DatabaseError(Format(LanguageText("TdmDouble", "sBodyKeysNotSet", "单身%d笔资料无法取得单头的键值(第一笔：%s，%s)，单据不能保存！"),
                             {TVarRec(failures), TVarRec(firstRow), TVarRec(firstReason)}));
}

// Looks at the pending changes, not at the rows on display, so only what would be sent is checked.
// The first unset key found, in a head or in one of its body rows, raises an error and ends the
// check. Without pending changes there is no delta description and nothing to do.
void TdmDouble::CheckKeysBeforeApply() {
    TDelta delta = cdsMain->GetDelta();
    if (!delta.meta) return;
    // Turns a key list into column positions of the packet; names the packet does not have are
    // left out.
    auto columns = [](const TPacketMeta& meta, const std::string& keys) {
        std::vector<int> out;
        for (const std::string& name : EntryNames(keys))
            if (int i = name.empty() ? -1 : meta.IndexOf(name); i >= 0) out.push_back(i);
        return out;
    };
    // Answers the column of the first unset key, or -1. Deleted rows are passed over, because
    // their key is not going to be stored. The size test covers rows that carry fewer values than
    // the description has columns.
    auto unset = [](const TPacketMeta& meta, const std::vector<int>& cols, const TDeltaRow& row) -> int {
        if (row.kind == TUpdateKind::ukDelete) return -1;
        for (int c : cols)
            if (static_cast<size_t>(c) < row.current.size() && IsUnsetKeyText(DeltaText(row.current[c]), meta.fields[c].size))
                return c;
        return -1;
    };
    // Falls back to the field name when the data set has no such field, so the message still names
    // something.
    auto label = [](TDataSet* ds, const std::string& name) {
        TField* f = ds ? ds->FindField(name) : nullptr;
        return f ? f->DisplayLabel() : name;
    };
    std::vector<int> headKeys = columns(*delta.meta, KeyFields);
    // The body's slot among the head's nested fields, and its key columns.
    int slot = -1;
    std::shared_ptr<TPacketMeta> bodyMeta;
    // Nested rows are held by their place among the data set fields, not by column. With columns
    // A, N1, B, N2 the nested field N2 is column 3 but slot 1, so k advances only on data set
    // fields. When the body is not nested in the head, slot stays -1 and only head keys are
    // checked.
    if (TDataSetField* df = cdsBody1->DataSetField(); df && df->DataSet() == cdsMain) {
        for (size_t i = 0, k = 0; i < delta.meta->fields.size(); ++i) {
            const TPacketField& f = delta.meta->fields[i];
            if (f.type != TFieldType::ftDataSet) continue;
            if (SameText(f.name, df->FieldName())) {
                slot = static_cast<int>(k);
                bodyMeta = f.nested;
            }
            ++k;
        }
    }
    std::vector<int> bodyKeys = bodyMeta ? columns(*bodyMeta, BodyKeyFields) : std::vector<int>{};
    int seq = bodyMeta && !SeqNoField.empty() ? bodyMeta->IndexOf(SeqNoField) : -1;
    for (const TDeltaRow& head : delta.rows) {
        if (int c = unset(*delta.meta, headKeys, head); c >= 0) {
            RaiseUnsetHeadKey(label(cdsMain, delta.meta->fields[c].name), DeltaText(head.current[c]));
        }
        // A head row may carry no data for the body's slot; its own keys have been checked by
        // then.
        if (slot < 0 || static_cast<size_t>(slot) >= head.nested.size()) continue;
        const std::vector<TDeltaRow>& rows = head.nested[slot].rows;
        for (size_t j = 0; j < rows.size(); ++j) {
            int c = unset(*bodyMeta, bodyKeys, rows[j]);
            if (c < 0) continue;
            std::string row;
            // The message names the row by its sequence number if the delta holds one, otherwise
            // by its place among the changed rows, counted from 1.
            if (seq >= 0 && static_cast<size_t>(seq) < rows[j].current.size()) row = DeltaText(rows[j].current[seq]);
            DatabaseError(Format(LanguageText("TdmDouble", "sBodyKeyInvalid", "单身第%s笔资料的%s(%s)不是有效的键值，单据不能保存！"),
                                 {TVarRec(row.empty() ? IntToStr(static_cast<int64_t>(j) + 1) : row),
                                  TVarRec(label(cdsBody1, bodyMeta->fields[c].name)), TVarRec(DeltaText(rows[j].current[c]))}));
        }
    }
}

// Shared by the copy of keys into a body row and the check before sending, so both refuse with the
// same message. It always raises; callers do not continue past it.
void TdmDouble::RaiseUnsetHeadKey(const std::string& Label, const std::string& Value) const {
    DatabaseError(Format(LanguageText("TdmDouble", "sHeadKeyUnset", "单头%s的值(%s)不是有效的键值，单据不能保存！"),
                         {TVarRec(Label), TVarRec(Value)}));
}

// ---- opening, applying ---------------------------------------------------------------------------

bool TdmDouble::OpenDataSets() {
    if (!TdmSingle::OpenDataSets()) return false;
    // Must follow the inherited opening, which loads the settings the key comes from. It also sets
    // the sequence field when automatic numbering is on.
    SetBodyKeyFields(DetailKey());
    if (!cdsBody1->Active()) cdsBody1->Open();
    try {
        // Nested in the head's colour data, which the older build never opens: no body colours there.
        auto* colors = dynamic_cast<TDataSetField*>(cdsMainColor->Active() ? cdsMainColor->FindField("qryBodyColor") : nullptr);
        if (colors) {
            // The parent field of a nested data set can only be changed while it is closed, and on
            // a reopening it may still be open.
            if (cdsBodyColor->Active()) cdsBodyColor->Close();
            cdsBodyColor->SetDataSetField(colors);
            cdsBodyColor->Open();
        }
    } catch (const std::exception&) {
        // The body's colours are optional, as the head's.
    }
    SetAuditFieldLabels(cdsBody1);
    // Only the body decides the answer; missing colours do not make the opening fail.
    return cdsBody1->Active();
}

void TdmDouble::ShowAuditFields(bool Show) {
    TdmSingle::ShowAuditFields(Show);
    SetAuditFieldsVisible(cdsBody1, Show);
}

bool TdmDouble::ApplyDataSet(TDataSet* DataSet) {
    if (DataSet && DataSet == cdsMain && cdsMain->Active()) {
        // The rows as they will be sent: pending flags made positive and the head posted, as the apply does.
        NormalizeFlags(cdsMain, true, &PendingFlagMarks);
        if (Editing(cdsMain)) cdsMain->Post();
        // Has to come after the post: a head still being typed is not yet in the delta and would
        // escape the check. Changes to the body are nested in the head's delta, so applying the
        // head covers both.
        CheckKeysBeforeApply();
    }
    return TdmSingle::ApplyDataSet(DataSet);
}

// ---- rights --------------------------------------------------------------------------------------

bool TdmDouble::CheckDataRights() {
    // Works from the outside in: the inherited check, the body rows under prefix D11, then the
    // rows nested below each body row under F11. The first refusal shows its message and ends the
    // check.
    if (!TdmSingle::CheckDataRights()) return false;
    // Puts each refused key on its own line below the message: "K1;K2" becomes two line breaks,
    // K1, a line break and K2.
    auto keysArgument = [](const std::string& keys) { return "\r\n\r\n" + StrReplaceAll(keys, ";", "\r\n", false); };
    std::string keys;
    if (!GetBaseDataRights(cdsBody1, "D11", keys)) {
        if (keys == "ALL")
            ShowCoded("E", "200572", {""});
        else
            ShowCoded("E", "200573", {keysArgument(keys)});
        return false;
    }
    if (Trim(KeyOfPrefix("F11")).empty() || !cdsBody1->Active() || cdsBody1->IsEmpty()) return true;
    TDataSet* sub = nullptr;
    // Takes the first client data set of this module that is nested in the body; without one there
    // is no third level to check.
    for (int i = 0; i < ComponentCount() && !sub; ++i)
        if (auto* cds = dynamic_cast<TCustomClientDataSet*>(Components(i)); cds && cds->ParentDataSet() == cdsBody1) sub = cds;
    if (!sub) return true;
    bool allowed = true;
    {
        ControlsOff controls(cdsBody1);
        TBookmark at = cdsBody1->GetBookmark();
        // The nested data set shows only the rows of the current body row, so the body has to be
        // walked to reach them all. The walk ends at the first refusal, which leaves its keys for
        // the message.
        for (cdsBody1->First(); !cdsBody1->Eof() && allowed; cdsBody1->Next())
            if (!GetBaseDataRights(sub, "F11", keys)) allowed = false;
        // Puts the user back on the body row they were on, whether or not the check passed.
        if (at.Valid() && cdsBody1->BookmarkValid(at)) cdsBody1->GotoBookmark(at);
    }
    if (allowed) return true;
    if (keys == "ALL")
        ShowCoded("E", "200574", {""});
    else
        ShowCoded("E", "200575", {keysArgument(keys)});
    return false;
}

// ---- clone, order, counters ----------------------------------------------------------------------

bool TdmDouble::CloneBody() {
    // The clone shares the body's rows but has a cursor of its own, so numbering and defaults can
    // read other rows without moving the body. A failure is only answered as false, and routines
    // that need the clone check whether it is active.
    try {
        if (!BodyClone) BodyClone = new TClientDataSet(this);
        BodyClone->CloneCursor(cdsBody1, false);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TdmDouble::SortBodyByField(const std::string& FieldName) {
    IDataModuleScreen& screen = Screen();
    if (!screen.ScreenAllowBodySort() || !cdsBody1->Active()) return;
    // A blank name passes a null field on to the sort, while a name the body does not have raises
    // an error.
    TField* field = Trim(FieldName).empty() ? nullptr : cdsBody1->FieldByName(Trim(FieldName));
    if (field && !IsSortableField(field)) return;
    int before = cdsBody1->RecordCount();
    ApplyTitleSort(cdsBody1, BodySortField, field, BodyIndexFields, screen.ScreenEditState() == 0);
    // An unchanged row count means the sort left the nested rows complete. Otherwise the head is
    // moved away and back to have them read again.
    if (cdsBody1->RecordCount() == before) return;
    // The nested body is read again when its head moves off and back.
    try {
        TDataSourceEventsOff headEvents(dsMain);
        TDataSourceEventsOff bodyEvents(dsBody1);
        {
            ControlsOff headControls(cdsMain);
            ControlsOff bodyControls(cdsBody1);
            // The direction depends on where the head stands: on row 3 of 5 it goes to 4 and back,
            // on row 5 of 5 to 4 and back. Events and controls are off meanwhile, so the screen
            // does not follow the detour.
            if (cdsMain->RecNo() < cdsMain->RecordCount()) {
                cdsMain->Next();
                cdsMain->Prior();
            } else {
                cdsMain->Prior();
                cdsMain->Next();
            }
        }
        screen.ScreenShowKeyInStatus();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        // The sort itself has been done, so a failed refresh is logged and not raised to the user.
        WriteAlertLog(ProgramTag(), std::string("DoubleCD-1025:") + e.what(), "D");
    }
}

bool TdmDouble::RestoreBodyIndex() {
    const std::string byName = "IndexName=", byFields = "IndexFieldNames=";
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    if (SavedBodyIndex.rfind(byName, 0) == 0) {
        cdsBody1->SetIndexName(SavedBodyIndex.substr(byName.size()));
    } else if (SavedBodyIndex.rfind(byFields, 0) == 0) {
        cdsBody1->SetIndexFieldNames(SavedBodyIndex.substr(byFields.size()));
    } else {
        // The body key that follows the head keys.
        size_t headKeys = EntryNames(KeyFields).size();
        std::vector<std::string> body = EntryNames(BodyKeyFields);
        cdsBody1->SetIndexName("");
        // The count of head keys is used as a position from 0: with head keys "A,B" and body keys
        // "X,Y,Z", position 2 is Z. If the body has no key beyond the head's, the order is
        // cleared.
        cdsBody1->SetIndexFieldNames(headKeys < body.size() ? body[headKeys] : std::string());
    }
    // The order no longer comes from a clicked title, so the remembered sort field must go with
    // it.
    BodySortField.Reset();
    return true;
}

// Makes one flag more than Count, all 0: a Count of 4 gives 5 flags, and -1 or less gives none.
// The limit is tested before the memory is taken.
void TdmDouble::InitSumFlags(TDynamicRecSumArray& Flags, int Count, const TStrings*) {
    int n = std::max(0, Count + 1);
    if (n > MaxSumFlags) DatabaseError("InitSumFlags: " + IntToStr(Count) + " entries, at most " + IntToStr(MaxSumFlags - 1), this);
    Flags.assign(static_cast<size_t>(n), 0);
}

int TdmDouble::QueryRowLimit() const { return QueryRowLimitOf(RequireBrokers().SysParam("SYS151")); }

void TdmDouble::ShowBodyCounter() {
    IDataModuleScreen& screen = Screen();
    int no = cdsBody1->Active() ? cdsBody1->RecNo() : 0;
    int count = cdsBody1->Active() ? cdsBody1->RecordCount() : 0;
    // A closed or empty body, or one without a current row, shows "0/0"; row 3 of 12 shows "3/12".
    std::string counter = no > 0 && count > 0 ? IntToStr(no) + "/" + IntToStr(count) : "0/0";
    screen.ScreenStatusPanel(2, ConvertByDisplayMode(LanguageText("TdmDouble", "sBodyRecCount", "单身笔数")));
    screen.ScreenStatusPanel(3, ConvertByDisplayMode(counter));
}

// Puts the head into edit when its body has changed. A head already being edited or inserted is
// left as it is, and an empty one has no row to edit.
void TdmDouble::EditHead() {
    if (cdsMain->Active() && cdsMain->State() == dsBrowse && !cdsMain->IsEmpty()) cdsMain->Edit();
}

// ---- handlers ------------------------------------------------------------------------------------

void TdmDouble::cdsMainAfterPost(TDataSet*) { Screen().ScreenAfterHeadPost(); }

// The two status panels are shared by head and body, so the page in view decides whose counter is
// written. The head's total is the server's count, not the rows fetched so far: row 3 with 20 of
// 135 fetched shows "3/135".
void TdmDouble::cdsMainAfterScroll(TDataSet* DataSet) {
    TdmSingle::cdsMainAfterScroll(DataSet);
    IDataModuleScreen& screen = Screen();
    if (screen.ScreenHeadPageActive()) {
        int no = cdsMain->RecNo();
        screen.ScreenStatusPanel(2, LanguageText("TdmDouble", "sHeadRecCount", "单头笔数"));
        screen.ScreenStatusPanel(3, no > 0 && ServerRecordCount > 0 ? IntToStr(no) + "/" + IntToStr(ServerRecordCount) : "0/0");
    } else if (screen.ScreenBodyGridVisible()) {
        ShowBodyCounter();
    }
}

void TdmDouble::cdsBody1AfterOpen(TDataSet*) { CloneBody(); }

void TdmDouble::cdsBody1AfterEdit(TDataSet* DataSet) { StampPendingAuditFields(DataSet); }

// The required fields are checked first, then PrepareBody runs, then the validation, where any
// result other than 0 refuses the row. Abort stops the post without a message and leaves the row
// in edit; SyncBodyKeys catches it and counts the row as failed.
void TdmDouble::cdsBody1BeforePost(TDataSet* DataSet) {
    if (!Screen().ScreenCheckRequired(DataSet)) Abort();
    PrepareBody();
    if (ValidateBodyRecord() != 0) Abort();
}

void TdmDouble::cdsBody1AfterPost(TDataSet*) {
    // The flag is switched on at creation; while it is off, body rows can be posted without
    // putting the head into edit.
    if (TrackBodyChanges) EditHead();
}

void TdmDouble::cdsBody1AfterDelete(TDataSet*) {
    if (TrackBodyChanges) EditHead();
}

void TdmDouble::cdsBody1AfterScroll(TDataSet*) {
    IDataModuleScreen& screen = Screen();
    // Without this test a scrolling body would overwrite the head's counter while the head page is
    // in view.
    if (screen.ScreenBodyGridVisible() && !screen.ScreenHeadPageActive()) ShowBodyCounter();
}

void TdmDouble::cdsBody1NewRecord(TDataSet* DataSet) {
    // Rows belong to a head being edited; under a browsing head the insert is dropped.
    if (!Editing(cdsMain)) {
        DataSet->Cancel();
        return;
    }
    StampPendingAuditFields(DataSet);
    InitBodyRecord();
    // Must stay after InitBodyRecord: the copy from the last row fills only null fields, so zeros
    // written earlier would keep those values out.
    ZeroNullFields(DataSet);
    Screen().ScreenSelectBodyFirstColumn();
}

void TdmDouble::dsBody1DataChange(TObject*, TField*) { Screen().ScreenShowKeyInStatus(); }

// ---- registration --------------------------------------------------------------------------------

// ---- exports ------------------------------------------------------------------------------------

// The older build has no body exports: both write nothing and answer false.
bool TdmDouble::ExportBodyToExcel(TDataSet* Head, TDataSet* Body, bool WithFormats, TComponent*) {
    if (!BuildFeatures().XlsExport) return false;
    return ExportByAutomation(Head, Body, WithFormats ? TExportKind::Body : TExportKind::BodyPlain);
}

bool TdmDouble::ExportBodyToXLS(TDataSet* Head, TDataSet* Body, bool, TComponent*) {
    // With the feature off the export is not even started, since the second condition is then not
    // evaluated.
    return BuildFeatures().XlsExport && ExportByFilter(Head, Body);
}

// Ties the names used in the module's definition to the members here. Parts and handlers are found
// by these strings, so a renamed member must keep its string or have the definition changed with
// it.
QW_REGISTER_CLASS(TdmDouble, TdmSingle) {
    c.Field("cdsBody1", &TdmDouble::cdsBody1);
    c.Field("dsBody1", &TdmDouble::dsBody1);
    c.Field("cdsBodyColor", &TdmDouble::cdsBodyColor);
    c.Field("dsBodyColor", &TdmDouble::dsBodyColor);
    c.Handler("DataModuleCreate", &TdmDouble::DataModuleCreate);
    c.Handler("DataModuleDestroy", &TdmDouble::DataModuleDestroy);
    c.Handler("cdsMainAfterPost", &TdmDouble::cdsMainAfterPost);
    c.Handler("cdsMainAfterScroll", &TdmDouble::cdsMainAfterScroll);
    c.Handler("cdsBody1AfterOpen", &TdmDouble::cdsBody1AfterOpen);
    c.Handler("cdsBody1AfterEdit", &TdmDouble::cdsBody1AfterEdit);
    c.Handler("cdsBody1BeforePost", &TdmDouble::cdsBody1BeforePost);
    c.Handler("cdsBody1AfterPost", &TdmDouble::cdsBody1AfterPost);
    c.Handler("cdsBody1AfterDelete", &TdmDouble::cdsBody1AfterDelete);
    c.Handler("cdsBody1AfterScroll", &TdmDouble::cdsBody1AfterScroll);
    c.Handler("cdsBody1NewRecord", &TdmDouble::cdsBody1NewRecord);
    c.Handler("dsBody1DataChange", &TdmDouble::dsBody1DataChange);
}
