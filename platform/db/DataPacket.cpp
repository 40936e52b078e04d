// Packets, deltas and apply results as variant arrays (the apply result also crosses the socket so).
// Each kind starts with a tag text and is checked element by element on the way back: a malformed
// value raises EDatabaseError and never yields a half-built packet.
#include "platform/db/DataPacket.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The tag is element 0 of each array. A packet and an apply result both have four elements, so it
// is the tag that tells them apart before the other elements are read.
const char* const kPacketTag = "QWPKT1";
const char* const kDeltaTag = "QWDLT1";
const char* const kApplyTag = "QWAPR1";

// Always throws, so callers put a check on one line and go on below it as if it had passed; the
// enum casts and element accesses further down rely on that.
[[noreturn]] void Malformed(const std::string& what) {
    throw EDatabaseError("Malformed data packet: " + what);
}

// Elements of a one-dimensional array, checked for their count.
std::vector<const OleVariant*> Elements(const OleVariant& v, const char* what, int minCount = 0, int exact = -1) {
    // The returned pointers refer to elements inside this array, not to copies, so they may be
    // used only while v lives and is not changed.
    const OleVariant& a = v.Deref();
    if (!a.IsArray() || a.DimCount() != 1) Malformed(std::string(what) + " is not an array");
    int low = a.LowBound(1), high = a.HighBound(1);
    // The count comes from both bounds, so the array need not start at 0: bounds 1 to 4 give 4
    // elements, and bounds 0 to -1 give 0, an empty list.
    int count = high - low + 1;
    if (count < minCount || (exact >= 0 && count != exact)) Malformed(std::string(what) + " has " + IntToStr(count) + " elements");
    std::vector<const OleVariant*> out;
    out.reserve(count > 0 ? count : 0);
    for (int i : VarArrayIndexes(a, 1)) out.push_back(&a.GetElement({i}));
    return out;
}

// Floating-point numbers pass as well as ordinals. No range is checked here, so callers that turn
// the result into an enum, a size or a count test it themselves.
int ToInt(const OleVariant& v, const char* what) {
    if (!v.IsOrdinal() && !v.IsFloat()) Malformed(std::string(what) + " is not a number");
    return v.AsInteger();
}

int64_t ToInt64(const OleVariant& v, const char* what) {
    if (!v.IsOrdinal() && !v.IsFloat()) Malformed(std::string(what) + " is not a number");
    return v.AsInt64();
}

// Strict on purpose of type: a number 0 or 1 is refused, so the writers must store flags as
// Boolean variants.
bool ToBool(const OleVariant& v, const char* what) {
    if (v.BaseType() != varBoolean) Malformed(std::string(what) + " is not a Boolean");
    return v.AsBoolean();
}

std::string ToText(const OleVariant& v, const char* what) {
    if (!v.IsText()) Malformed(std::string(what) + " is not a text");
    return v.AsString();
}

// The comparison is exact, including case, and the type is tested first so that a number or an
// array in the tag's place is reported as a missing tag.
void CheckTag(const OleVariant& v, const char* tag) {
    if (!v.IsText() || v.AsString() != tag) Malformed(std::string("missing tag ") + tag);
}

OleVariant Texts(const std::vector<OleVariant>& values) { return OleVariant::ArrayOf(values); }

// A one-dimensional array of the parts, moved in, so that nested arrays are built once and never copied.
template <class... Parts>
OleVariant Tuple(Parts&&... parts) {
    // The comma fold below appends from left to right, so an argument's position becomes its
    // element index. The readers address elements by these indexes; adding or moving an argument
    // needs the same change in the matching FromVariant code.
    std::vector<OleVariant> items;
    items.reserve(sizeof...(parts));
    (items.emplace_back(std::forward<Parts>(parts)), ...);
    return OleVariant::ArrayOf(std::move(items));
}

// ---- metadata ----

OleVariant MetaToVariant(const TPacketMeta& meta) {
    std::vector<OleVariant> fields;
    fields.reserve(meta.fields.size());
    for (const TPacketField& f : meta.fields) {
        // Seven elements per field, in the order MetaFromVariant reads them. The type travels as
        // its enum ordinal (ftInteger is 6, ftDataSet 20), so inserting or reordering TFieldType
        // members changes the meaning of values already written.
        fields.push_back(Tuple(OleVariant(f.name), OleVariant(static_cast<int>(f.type)), OleVariant(f.size),
                               OleVariant(f.required), OleVariant(f.readOnly), OleVariant(f.inKey),
                               f.nested ? MetaToVariant(*f.nested) : OleVariant::Null()));
    }
    return Tuple(OleVariant(meta.tableName), OleVariant::ArrayOf(std::move(fields)));
}

std::shared_ptr<TPacketMeta> MetaFromVariant(const OleVariant& v, int depth = 0) {
    // The top level has depth 0, so 17 levels pass and the next one raises. This bounds the
    // recursion here and also in the row readers, which descend only as far as the metadata does.
    if (depth > 16) Malformed("nesting too deep");
    auto parts = Elements(v, "metadata", 2, 2);
    auto meta = std::make_shared<TPacketMeta>();
    meta->tableName = ToText(*parts[0], "table name");
    for (const OleVariant* fv : Elements(*parts[1], "field list")) {
        auto e = Elements(*fv, "field", 7, 7);
        TPacketField f;
        f.name = ToText(*e[0], "field name");
        if (f.name.empty()) Malformed("empty field name");
        int type = ToInt(*e[1], "field type");
        // Tested before the cast, so that no value outside the enum gets into a field. The upper
        // bound names the last member, ftVariant; a type added after it would be refused until
        // this bound moves.
        if (type < static_cast<int>(TFieldType::ftUnknown) || type > static_cast<int>(TFieldType::ftVariant))
            Malformed("unknown field type " + IntToStr(type));
        f.type = static_cast<TFieldType>(type);
        f.size = ToInt(*e[2], "field size");
        if (f.size < 0) Malformed("negative field size");
        f.required = ToBool(*e[3], "required");
        f.readOnly = ToBool(*e[4], "read-only");
        f.inKey = ToBool(*e[5], "in key");
        // Nested metadata must be present for a data-set field and absent for any other.
        // NestedMetas and the row readers dereference it without a further test, relying on this
        // check.
        if (f.type == TFieldType::ftDataSet) {
            if (e[6]->IsNull() || e[6]->IsEmpty()) Malformed("data-set field " + f.name + " without metadata");
            f.nested = MetaFromVariant(*e[6], depth + 1);
        } else if (!e[6]->IsNull() && !e[6]->IsEmpty()) {
            Malformed("field " + f.name + " carries nested metadata");
        }
        // IndexOf ignores case, so "Id" and "ID" count as duplicates. The test comes before the
        // push, otherwise the field would find itself.
        if (meta->IndexOf(f.name) >= 0) Malformed("duplicate field " + f.name);
        meta->fields.push_back(std::move(f));
    }
    return meta;
}

// Metadata of the data-set fields alone, in field order, which is how a row's nested bodies are
// numbered. With fields A, B (data set), C, D (data set) the result is B, D, so nested[1] belongs
// to D. The pointers are not owned and last as long as meta.
std::vector<const TPacketMeta*> NestedMetas(const TPacketMeta& meta) {
    std::vector<const TPacketMeta*> out;
    for (const TPacketField& f : meta.fields)
        if (f.type == TFieldType::ftDataSet) out.push_back(f.nested.get());
    return out;
}

// ---- packet rows ----

OleVariant RowsToVariant(const std::vector<TPacketRow>& rows);

// A row becomes a pair: its values, then one row list per nested body. It calls RowsToVariant for
// each body, which calls back here, so the recursion ends at rows without bodies. Counts are
// written as they stand; the reader compares them with the metadata.
OleVariant RowToVariant(const TPacketRow& row) {
    std::vector<OleVariant> nested;
    nested.reserve(row.nested.size());
    for (const TPacketRows& body : row.nested) nested.push_back(RowsToVariant(body.rows));
    return Tuple(OleVariant::ArrayOf(row.values), OleVariant::ArrayOf(std::move(nested)));
}

OleVariant RowsToVariant(const std::vector<TPacketRow>& rows) {
    std::vector<OleVariant> out;
    out.reserve(rows.size());
    for (const TPacketRow& r : rows) out.push_back(RowToVariant(r));
    return OleVariant::ArrayOf(std::move(out));
}

std::vector<TPacketRow> RowsFromVariant(const OleVariant& v, const TPacketMeta& meta) {
    std::vector<TPacketRow> rows;
    auto nestedMetas = NestedMetas(meta);
    for (const OleVariant* rv : Elements(v, "row list")) {
        auto parts = Elements(*rv, "row", 2, 2);
        TPacketRow row;
        // Data-set fields also take a slot among the values: a row with four fields, two of them
        // data sets, needs four values here and two bodies below.
        auto values = Elements(*parts[0], "row values", 0, static_cast<int>(meta.fields.size()));
        row.values.reserve(values.size());
        for (const OleVariant* value : values) {
            // Body rows have their own place in the pair, so an array among the values is an
            // error, as are object and by-reference values.
            if (value->IsArray() || value->IsDispatch() || value->IsByRef()) Malformed("row value is not a plain value");
            row.values.push_back(*value);
        }
        auto nested = Elements(*parts[1], "nested rows", 0, static_cast<int>(nestedMetas.size()));
        row.nested.resize(nested.size());
        // The exact count demanded above makes nested and nestedMetas equally long, so i is valid
        // in both. A head without body rows still needs an empty list for each data-set field.
        for (size_t i = 0; i < nested.size(); ++i) row.nested[i].rows = RowsFromVariant(*nested[i], *nestedMetas[i]);
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- delta rows ----

OleVariant DeltaRowsToVariant(const std::vector<TDeltaRow>& rows);

OleVariant Bools(const std::vector<bool>& flags) {
    std::vector<OleVariant> out;
    out.reserve(flags.size());
    for (bool b : flags) out.emplace_back(b);
    return OleVariant::ArrayOf(std::move(out));
}

OleVariant DeltaRowToVariant(const TDeltaRow& row) {
    std::vector<OleVariant> nested;
    nested.reserve(row.nested.size());
    for (const TDeltaRows& body : row.nested) nested.push_back(DeltaRowsToVariant(body.rows));
    // The order must match e[0] to e[6] in DeltaRowsFromVariant. The kind is sent as its ordinal:
    // 0 modify, 1 insert, 2 delete.
    return Tuple(OleVariant(static_cast<int>(row.kind)), Texts(row.original), Texts(row.current), Bools(row.changed),
                 OleVariant::ArrayOf(std::move(nested)), OleVariant(row.headUnchanged),
                 OleVariant(static_cast<long long>(row.rowId)));
}

OleVariant DeltaRowsToVariant(const std::vector<TDeltaRow>& rows) {
    std::vector<OleVariant> out;
    out.reserve(rows.size());
    for (const TDeltaRow& r : rows) out.push_back(DeltaRowToVariant(r));
    return OleVariant::ArrayOf(std::move(out));
}

std::vector<OleVariant> PlainValues(const OleVariant& v, const char* what, size_t fieldCount, bool mayBeEmpty) {
    auto values = Elements(v, what);
    // Either no values at all, where allowed, or exactly one per field. With three fields, 0 and 3
    // pass when mayBeEmpty is set, while 2 raises.
    if (!(mayBeEmpty && values.empty()) && values.size() != fieldCount)
        Malformed(std::string(what) + " has " + IntToStr(static_cast<int64_t>(values.size())) + " values");
    std::vector<OleVariant> out;
    out.reserve(values.size());
    for (const OleVariant* value : values) {
        if (value->IsArray() || value->IsDispatch() || value->IsByRef()) Malformed(std::string(what) + " holds a non-plain value");
        out.push_back(*value);
    }
    return out;
}

std::vector<TDeltaRow> DeltaRowsFromVariant(const OleVariant& v, const TPacketMeta& meta) {
    std::vector<TDeltaRow> rows;
    auto nestedMetas = NestedMetas(meta);
    size_t n = meta.fields.size();
    for (const OleVariant* rv : Elements(v, "delta row list")) {
        auto e = Elements(*rv, "delta row", 7, 7);
        TDeltaRow row;
        int kind = ToInt(*e[0], "update kind");
        if (kind < 0 || kind > static_cast<int>(TUpdateKind::ukDelete)) Malformed("unknown update kind " + IntToStr(kind));
        row.kind = static_cast<TUpdateKind>(kind);
        // Both sets may be empty at this point because the kind decides which one is needed; the
        // switch below settles that.
        row.original = PlainValues(*e[1], "original values", n, true);
        row.current = PlainValues(*e[2], "current values", n, true);
        for (const OleVariant* b : Elements(*e[3], "changed flags")) row.changed.push_back(ToBool(*b, "changed flag"));
        // An empty flag list is accepted for every kind, a modify included, so code that reads
        // changed must test its size before indexing it by field.
        if (!row.changed.empty() && row.changed.size() != n) Malformed("changed flags do not match the fields");
        // Each set now holds 0 or n values, so a size other than n means the set was left out. The
        // set a kind does not need may still be filled: an insert may carry original values and a
        // delete current ones.
        switch (row.kind) {
            case TUpdateKind::ukInsert:
                if (row.current.size() != n) Malformed("insert without current values");
                break;
            case TUpdateKind::ukDelete:
                if (row.original.size() != n) Malformed("delete without original values");
                break;
            case TUpdateKind::ukModify:
                if (row.original.size() != n || row.current.size() != n) Malformed("modify without both value sets");
                break;
        }
        auto nested = Elements(*e[4], "nested deltas", 0, static_cast<int>(nestedMetas.size()));
        row.nested.resize(nested.size());
        // Body changes are checked against the body's own metadata, so the field count n differs
        // from level to level.
        for (size_t i = 0; i < nested.size(); ++i) row.nested[i].rows = DeltaRowsFromVariant(*nested[i], *nestedMetas[i]);
        row.headUnchanged = ToBool(*e[5], "head-unchanged flag");
        row.rowId = ToInt64(*e[6], "row id");
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

// Linear search returning the first match in field order.
int TPacketMeta::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < fields.size(); ++i)
        if (SameText(fields[i].name, name)) return static_cast<int>(i);
    return -1;
}

OleVariant TDataPacket::ToVariant() const {
    // MetaToVariant dereferences meta, and rows could not be read back without it, so a packet
    // that was never given metadata raises here.
    if (!meta) throw EDatabaseError("Missing data provider or data packet");
    return Tuple(OleVariant(kPacketTag), MetaToVariant(*meta), RowsToVariant(rows), OleVariant(eof));
}

TDataPacket TDataPacket::FromVariant(const OleVariant& v) {
    auto parts = Elements(v, "packet", 4, 4);
    CheckTag(*parts[0], kPacketTag);
    TDataPacket packet;
    // Metadata must be decoded before the rows, since it supplies the expected number of values
    // and bodies. The packet is a local, so an exception at any step leaves the caller with
    // nothing.
    packet.meta = MetaFromVariant(*parts[1]);
    packet.rows = RowsFromVariant(*parts[2], *packet.meta);
    packet.eof = ToBool(*parts[3], "end flag");
    return packet;
}

OleVariant TDelta::ToVariant() const {
    if (!meta) throw EDatabaseError("Missing data provider or data packet");
    return Tuple(OleVariant(kDeltaTag), MetaToVariant(*meta), DeltaRowsToVariant(rows));
}

TDelta TDelta::FromVariant(const OleVariant& v) {
    // A delta has no end flag, hence three elements where a packet has four. The count is checked
    // first, which makes parts[0] to parts[2] valid below.
    auto parts = Elements(v, "delta", 3, 3);
    CheckTag(*parts[0], kDeltaTag);
    TDelta delta;
    delta.meta = MetaFromVariant(*parts[1]);
    delta.rows = DeltaRowsFromVariant(*parts[2], *delta.meta);
    return delta;
}

OleVariant TApplyResult::ToVariant() const {
    std::vector<OleVariant> list;
    list.reserve(errors.size());
    for (const TUpdateError& e : errors) {
        // The path varies in length with the depth of the refused row: {2, 0, 5} is head row 2,
        // nested field 0, body row 5. An empty path becomes an empty array, which the reader
        // accepts.
        std::vector<OleVariant> path;
        for (int p : e.path) path.emplace_back(p);
        list.push_back(Tuple(OleVariant(static_cast<long long>(e.rowId)), OleVariant::ArrayOf(std::move(path)),
                             OleVariant(static_cast<int>(e.kind)), OleVariant(e.message), OleVariant(e.context),
                             OleVariant(e.errorCode)));
    }
    // errorCount is sent as a number of its own and is not derived from the list; the reader does
    // not compare the two.
    return Tuple(OleVariant(kApplyTag), OleVariant(errorCount), OleVariant(committed), OleVariant::ArrayOf(std::move(list)));
}

TApplyResult TApplyResult::FromVariant(const OleVariant& v) {
    auto parts = Elements(v, "apply result", 4, 4);
    CheckTag(*parts[0], kApplyTag);
    TApplyResult result;
    result.errorCount = ToInt(*parts[1], "error count");
    if (result.errorCount < 0) Malformed("negative error count");
    result.committed = ToBool(*parts[2], "committed flag");
    for (const OleVariant* ev : Elements(*parts[3], "error list")) {
        auto e = Elements(*ev, "update error", 6, 6);
        TUpdateError err;
        err.rowId = ToInt64(*e[0], "row id");
        // Indices are only checked to be numbers, because the delta they point into is not at hand
        // here; code following a path has to check them against its rows.
        for (const OleVariant* p : Elements(*e[1], "error path")) err.path.push_back(ToInt(*p, "path index"));
        int kind = ToInt(*e[2], "update kind");
        // Same bounds as in DeltaRowsFromVariant; a kind added after ukDelete has to be allowed in
        // both places.
        if (kind < 0 || kind > static_cast<int>(TUpdateKind::ukDelete)) Malformed("unknown update kind " + IntToStr(kind));
        err.kind = static_cast<TUpdateKind>(kind);
        err.message = ToText(*e[3], "error message");
        err.context = ToText(*e[4], "error context");
        err.errorCode = ToInt(*e[5], "error code");
        result.errors.push_back(std::move(err));
    }
    return result;
}
