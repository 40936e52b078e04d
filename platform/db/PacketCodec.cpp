// Byte codec of packets and deltas (see PacketCodec.h).
#include "platform/db/PacketCodec.h"

#include <cstring>
#include <limits>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The tag decides which decoder takes the bytes: DecodePacket insists on this one,
// DecodePacketRows on kRowsTag, DecodeDelta on kDeltaTag. A payload handed to the wrong one fails
// at its first bytes, not somewhere in its rows.
constexpr char kPacketTag[4] = {'Q', 'W', 'P', 'K'};   // metadata and rows
constexpr char kRowsTag[4] = {'Q', 'W', 'P', 'R'};     // rows of a cursor whose metadata the client kept
constexpr char kDeltaTag[4] = {'Q', 'W', 'D', 'L'};

// Far above any provider's packet, far below what would exhaust memory.
constexpr uint64_t kMaxFields = 1024;
constexpr uint64_t kMaxRows = 1u << 20;
// Counted in bytes of the encoded text, not in characters, on both the writing and the reading
// side.
constexpr uint64_t kMaxNameBytes = 256;
constexpr uint64_t kMaxTextBytes = 16u << 20;
// The top level is depth 0, so sixteen levels below it pass and the seventeenth raises. ShapeOf
// and GetMeta both count this way.
constexpr int kMaxNesting = 16;
// What one payload may build once decoded (values, rows, texts), charged before each is made: an empty
// value is one byte here and a 56-byte variant in a row, so the counts alone would let a delta grow
// fiftyfold. Far above a page of rows or a user's changes.
constexpr size_t kMaxDecodedBytes = 128u << 20;

// The kind byte of a value; the variant type is kept, so integers and texts come back as they went.
enum TValueKind : uint8_t {
    // The position in this list is the byte sent, so inserting or reordering entries changes the
    // meaning of payloads between peers. A kind added at the end is refused by a reader that does
    // not know it.
    vkEmpty, vkNull, vkFalse, vkTrue, vkInteger, vkInt64, vkSmallint, vkShortInt, vkByte, vkWord, vkLongWord,
    vkSingle, vkDouble, vkCurrency, vkDate, vkWideText, vkAnsiText,
};

constexpr uint8_t kPacketEof = 1;
constexpr uint8_t kFieldRequired = 1, kFieldReadOnly = 2, kFieldInKey = 4;
constexpr uint8_t kDeltaHeadUnchanged = 1, kDeltaOriginal = 2, kDeltaCurrent = 4, kDeltaChanged = 8;
// All delta flags or-ed together (1 + 2 + 4 + 8). A new flag has to be added here too, or
// GetDeltaRows refuses the rows that carry it.
constexpr uint8_t kDeltaFlagsKnown = 15;

// ---- writing ----

class TWriter {
public:
    std::string out;

    void U8(uint8_t v) { out.push_back(static_cast<char>(v)); }
    // Seven bits a byte, lowest first, with the high bit set on every byte but the last. 300
    // becomes AC 02: its low seven bits 2C with the high bit set, then 300 >> 7 = 2.
    void Varint(uint64_t v) {
        while (v >= 0x80) {
            out.push_back(static_cast<char>((v & 0x7F) | 0x80));
            v >>= 7;
        }
        out.push_back(static_cast<char>(v));
    }
    // Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
    // become 0, 1, 2, 3. Sent as plain unsigned, -1 would take ten bytes. The left shift is done
    // unsigned because the top bit may be lost in it.
    void Signed(int64_t v) { Varint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
    // Lowest byte first by explicit shifts, so the bytes are the same whatever the byte order of
    // the machine.
    void Fixed64(uint64_t v) {
        char b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        out.append(b, 8);
    }
    // Copies the bits rather than formatting the number, so every value, including negative zero
    // and NaN, arrives as it was.
    void Double(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        Fixed64(bits);
    }
    void Text(std::string_view s, uint64_t limit, const std::string& what) {
        if (s.size() > limit) TooLong(what, s.size());
        Varint(s.size());
        out.append(s);
    }
    // The variant for field values puts the error text together only when it raises. The other
    // overload has its text built by the caller at each call, which is too much for every value of
    // every row.
    void Text(std::string_view s, const TPacketField& field) {
        if (s.size() > kMaxTextBytes) TooLong("the value of field " + field.name, s.size());
        Varint(s.size());
        out.append(s);
    }
    [[noreturn]] static void TooLong(const std::string& what, size_t size) {
        throw EDatabaseError(what + " is too long to send (" + IntToStr(static_cast<int64_t>(size)) + " bytes)");
    }
    // A count written later: five bytes of a varint, whatever the value (readers take the padding).
    size_t ReserveCount() {
        size_t at = out.size();
        out.append(5, '\0');
        return at;
    }
    // Fills the five bytes kept by ReserveCount, the first four with the continuation bit forced
    // on: 3 becomes 83 80 80 80 00. Five groups of seven bits hold 35 bits, ample for kMaxRows.
    // The place is an offset and not a pointer because the string may move as it grows.
    void PatchCount(size_t at, uint64_t n) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(((n >> (7 * i)) & 0x7F) | 0x80);
        out[at + 4] = static_cast<char>((n >> 28) & 0x7F);
    }
    void Tag(const char (&tag)[4]) {
        out.append(tag, 4);
        U8(kPacketCodecVersion);
    }
};

// Fields of one level of metadata, with their nested levels, looked up once per payload.
struct TShape {
    // Not owned: the metadata must outlive the shape and stay unchanged while the shape is in use.
    const TPacketMeta* meta = nullptr;
    size_t fieldCount = 0;
    std::vector<int> nestedFields;   // indices of the ftDataSet fields
    std::vector<TShape> nested;      // one per nested field

    // A data-set field counts twice, since it has a value slot like any other field and a body
    // after the row's values. Two plain fields and one data-set field make 3 + 1 = 4 bytes.
    size_t MinRowBytes() const { return fieldCount + nested.size(); }   // a kind byte per value, a count per body
};

// Walks the metadata once and raises on a data-set field without metadata or on too many levels.
// PutMeta checks neither, so each writer calls this first.
TShape ShapeOf(const TPacketMeta& meta, int depth = 0) {
    if (depth > kMaxNesting) throw EDatabaseError("data packet nested too deeply");
    TShape s;
    s.meta = &meta;
    s.fieldCount = meta.fields.size();
    for (size_t i = 0; i < meta.fields.size(); ++i) {
        const TPacketField& f = meta.fields[i];
        if (f.type != TFieldType::ftDataSet) continue;
        if (!f.nested) throw EDatabaseError("data-set field " + f.name + " without metadata");
        s.nestedFields.push_back(static_cast<int>(i));
        s.nested.push_back(ShapeOf(*f.nested, depth + 1));
    }
    return s;
}

// Writes the kind byte, then the body GetValue expects for that kind; the two switches must be
// changed together. The field serves only to name the culprit in errors.
void PutValue(TWriter& w, const OleVariant& v, const TPacketField& field) {
    switch (v.VarType()) {
    case varEmpty: return w.U8(vkEmpty);
    case varNull: return w.U8(vkNull);
    case varBoolean: return w.U8(v.AsBoolean() ? vkTrue : vkFalse);
    case varInteger: w.U8(vkInteger); return w.Signed(v.AsInt64());
    case varInt64: w.U8(vkInt64); return w.Signed(v.AsInt64());
    case varSmallint: w.U8(vkSmallint); return w.Signed(v.AsInt64());
    case varShortInt: w.U8(vkShortInt); return w.Signed(v.AsInt64());
    case varByte: w.U8(vkByte); return w.Signed(v.AsInt64());
    case varWord: w.U8(vkWord); return w.Signed(v.AsInt64());
    case varLongWord: w.U8(vkLongWord); return w.Signed(v.AsInt64());
    // A single widens to a double without loss, and GetValue turns it back into a varSingle.
    case varSingle: w.U8(vkSingle); return w.Double(v.AsDouble());
    case varDouble: w.U8(vkDouble); return w.Double(v.AsDouble());
    case varCurrency: w.U8(vkCurrency); return w.Double(v.AsCurrency());
    case varDate: w.U8(vkDate); return w.Double(v.AsDouble());
    case varOleStr: w.U8(vkWideText); return w.Text(v.AsString(), field);
    case varString: w.U8(vkAnsiText); return w.Text(v.AsString(), field);
    default:
        // Arrays, references, objects and missing parameters are no field values.
        throw EDatabaseError("field " + field.name + " holds a value that cannot be sent (" +
                             (v.IsArray() ? std::string("an array") : VarTypeName(v.BaseType())) + ")");
    }
}

// The payload holds no value count per row, as the reader takes it from the metadata. A row one
// value short would shift everything after it, so a mismatch is refused before anything is
// written.
void PutValues(TWriter& w, const std::vector<OleVariant>& values, const TShape& s, const char* what) {
    if (values.size() != s.fieldCount)
        throw EDatabaseError(std::string(what) + " of " + s.meta->tableName + " has " + IntToStr(static_cast<int64_t>(values.size())) +
                             " values for " + IntToStr(static_cast<int64_t>(s.fieldCount)) + " fields");
    for (size_t i = 0; i < values.size(); ++i) PutValue(w, values[i], s.meta->fields[i]);
}

// Writes a nested level directly after the field that owns it, and GetMeta reads in the same
// order. The full form is also what MetaFingerprint hashes, so a change to its layout changes the
// fingerprints as well.
void PutMeta(TWriter& w, const TPacketMeta& meta, bool full) {
    w.Text(meta.tableName, kMaxNameBytes, "table name " + meta.tableName);
    if (meta.fields.size() > kMaxFields) throw EDatabaseError("too many fields to send in " + meta.tableName);
    w.Varint(meta.fields.size());
    for (const TPacketField& f : meta.fields) {
        w.Text(f.name, kMaxNameBytes, "field name " + f.name);
        if (full) {
            if (f.size < 0) throw EDatabaseError("field " + f.name + " has a negative size");
            w.U8(static_cast<uint8_t>(f.type));
            w.Varint(static_cast<uint64_t>(f.size));
            w.U8(static_cast<uint8_t>((f.required ? kFieldRequired : 0) | (f.readOnly ? kFieldReadOnly : 0) |
                                      (f.inKey ? kFieldInKey : 0)));
        } else {
            // The short form tells only whether the field is a data set, which is what the reader
            // needs to find the nested levels.
            w.U8(f.type == TFieldType::ftDataSet ? 1 : 0);
        }
        if (f.type == TFieldType::ftDataSet) PutMeta(w, *f.nested, full);   // ShapeOf made sure it is there
    }
}

// Per row: kind, flags, row id, the value lists present, the changed bits, then the bodies, each
// of them again a list of rows written by this method.
void PutDeltaRows(TWriter& w, const std::vector<TDeltaRow>& rows, const TShape& s) {
    if (rows.size() > kMaxRows) throw EDatabaseError("too many rows to send in one delta");
    w.Varint(rows.size());
    for (const TDeltaRow& row : rows) {
        // An empty vector stands for "not present"; the flags byte tells the reader which lists
        // follow.
        bool original = !row.original.empty(), current = !row.current.empty(), changed = !row.changed.empty();
        // An insert needs the new values, a delete the old ones, any other kind both. GetDeltaRows
        // applies the same rule to what it reads, so keep the two alike.
        bool shaped = row.kind == TUpdateKind::ukInsert   ? current
                      : row.kind == TUpdateKind::ukDelete ? original
                                                          : original && current;
        if (!shaped) throw EDatabaseError("a changed row of " + s.meta->tableName + " lacks the values its kind needs");
        if (changed && row.changed.size() != s.fieldCount)
            throw EDatabaseError("changed flags of a row of " + s.meta->tableName + " do not match its fields");
        // Fewer bodies than data-set fields are allowed, because their number is sent. Body k
        // belongs to the k-th data-set field, so only trailing ones can be left out.
        if (row.nested.size() > s.nested.size())
            throw EDatabaseError("a changed row of " + s.meta->tableName + " has more bodies than data-set fields");
        w.U8(static_cast<uint8_t>(row.kind));
        w.U8(static_cast<uint8_t>((row.headUnchanged ? kDeltaHeadUnchanged : 0) | (original ? kDeltaOriginal : 0) |
                                  (current ? kDeltaCurrent : 0) | (changed ? kDeltaChanged : 0)));
        w.Signed(row.rowId);
        if (original) PutValues(w, row.original, s, "original values");
        if (current) PutValues(w, row.current, s, "current values");
        if (changed) {
            // One bit per field, field i in bit i % 8 of byte i / 8. With ten fields of which 0, 3
            // and 9 changed, the two bytes are 09 and 02.
            for (size_t i = 0; i < s.fieldCount; i += 8) {
                uint8_t bits = 0;
                for (size_t b = 0; b < 8 && i + b < s.fieldCount; ++b) bits |= static_cast<uint8_t>(row.changed[i + b] ? 1u << b : 0u);
                w.U8(bits);
            }
        }
        w.Varint(row.nested.size());
        for (size_t k = 0; k < row.nested.size(); ++k) PutDeltaRows(w, row.nested[k].rows, s.nested[k]);
    }
}

// ---- reading ----

class TReader {
public:
    // utf8Only: texts from a client, which must be UTF-8 before anything counts or stores them.
    TReader(std::string_view in, const char* what, bool utf8Only = false)
        : in_(in), size_(in.size()), what_(what), utf8Only_(utf8Only) {}

    // The position is worked out from what is left, so it points just behind the last byte
    // consumed, not necessarily at the start of the faulty item.
    [[noreturn]] void Fail(const std::string& why) const {
        throw EDatabaseError(std::string("Malformed encoded ") + what_ + ": " + why + " (at byte " +
                             IntToStr(static_cast<int64_t>(size_ - in_.size())) + ")");
    }
    size_t Left() const { return in_.size(); }
    // The budget only shrinks and is shared by all levels of a payload. Comparing before
    // subtracting keeps the unsigned number from wrapping round to a huge budget.
    void Charge(size_t bytes) {
        if (bytes > budget_)
            Fail("its values would take more than " + std::to_string(kMaxDecodedBytes) + " bytes of memory once decoded");
        budget_ -= bytes;
    }

    uint8_t U8() {
        if (in_.empty()) Fail("truncated");
        uint8_t v = static_cast<unsigned char>(in_[0]);
        in_.remove_prefix(1);
        return v;
    }
    uint64_t Varint() {
        uint64_t v = 0;
        for (int i = 0; i < 10; ++i) {
            uint8_t b = U8();
            // Nine bytes supply 63 bits, so the tenth may add just the top one; anything larger
            // would not fit into 64 bits. Leaving the loop leads to the error below.
            if (i == 9 && b > 1) break;
            v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) return v;
        }
        Fail("number out of range");
    }
    // Undoes the folding of TWriter::Signed: for 3, u >> 1 is 1 and the low bit gives a mask of
    // all ones, so the result is -2.
    int64_t Signed() {
        uint64_t u = Varint();
        return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
    }
    uint64_t Fixed64() {
        if (in_.size() < 8) Fail("truncated");
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(in_[i])) << (8 * i);
        in_.remove_prefix(8);
        return v;
    }
    double Double() {
        uint64_t bits = Fixed64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // A count of items of at least minBytes each: checked against the limit and the bytes left before
    // anything is allocated for them.
    size_t Count(const char* what, uint64_t limit, size_t minBytes) {
        uint64_t n = Varint();
        if (n > limit) Fail(std::string(what) + " count " + std::to_string(n) + " exceeds the limit of " + std::to_string(limit));
        // Dividing the bytes left avoids a product that could overflow. With 40 bytes left and 4
        // per item, a count of 10 passes and 11 fails.
        if (minBytes > 0 && n > Left() / minBytes)
            Fail(std::string(what) + " count " + std::to_string(n) + " is larger than the bytes left");
        return static_cast<size_t>(n);
    }
    // The length is held against the limit, the bytes left and the memory budget, in that order,
    // before the string is made. The UTF-8 check looks at the bytes in place, so a bad text is
    // never copied.
    std::string Text(uint64_t limit, const char* what) {
        uint64_t n = Varint();
        if (n > limit) Fail(std::string(what) + " of " + std::to_string(n) + " bytes exceeds the limit");
        if (n > in_.size()) Fail(std::string(what) + " of " + std::to_string(n) + " bytes is larger than the bytes left");
        Charge(n);
        if (utf8Only_ && !IsValidUtf8(in_.substr(0, n))) Fail(std::string(what) + " is not valid UTF-8");
        std::string s(in_.substr(0, n));
        in_.remove_prefix(n);
        return s;
    }
    void Tag(const char (&tag)[4]) {
        if (in_.size() < 5 || std::memcmp(in_.data(), tag, 4) != 0) {
            // The bytes may be anything, so those that are not printable ASCII are shown as
            // question marks. This covers bytes from 80 up whether char is signed (they are
            // negative, below 0x20) or not (they are above 0x7E).
            std::string seen = in_.size() >= 4 ? std::string(in_.substr(0, 4)) : std::string(in_);
            for (char& c : seen)
                if (c < 0x20 || c > 0x7E) c = '?';
            throw EDatabaseError(std::string("not an encoded ") + what_ + " (tag \"" + seen + "\", expected \"" +
                                 std::string(tag, 4) + "\")");
        }
        // Looked at only once the tag matches, so a peer of another version gets an error about
        // versions and not one about a foreign payload.
        uint8_t version = static_cast<unsigned char>(in_[4]);
        if (version != kPacketCodecVersion)
            throw EDatabaseError(std::string("encoded ") + what_ + " of version " + std::to_string(version) +
                                 " is not supported (this side reads version " + std::to_string(kPacketCodecVersion) + ")");
        in_.remove_prefix(5);
    }
    // Must come after the last item is read: bytes left over mean that writer and reader disagree
    // about the layout.
    void End() const {
        if (!in_.empty()) Fail(std::to_string(in_.size()) + " trailing bytes");
    }

private:
    std::string_view in_;
    size_t size_;
    const char* what_;
    bool utf8Only_;
    size_t budget_ = kMaxDecodedBytes;
};

OleVariant GetValue(TReader& r) {
    // Checks the range while the number still has 64 bits. Narrowed first, a vkByte of 256 would
    // quietly turn into 0.
    auto integer = [&r](int64_t lo, int64_t hi) {
        int64_t v = r.Signed();
        if (v < lo || v > hi) r.Fail("integer " + std::to_string(v) + " out of the range of its type");
        return v;
    };
    switch (r.U8()) {
    case vkEmpty: return OleVariant();
    case vkNull: return OleVariant::Null();
    case vkFalse: return OleVariant(false);
    case vkTrue: return OleVariant(true);
    case vkInteger: return OleVariant(static_cast<int>(integer(INT32_MIN, INT32_MAX)));
    case vkInt64: return OleVariant(static_cast<long long>(r.Signed()));
    case vkSmallint: return OleVariant::OfType(varSmallint, OleVariant(static_cast<int>(integer(INT16_MIN, INT16_MAX))));
    case vkShortInt: return OleVariant::OfType(varShortInt, OleVariant(static_cast<int>(integer(INT8_MIN, INT8_MAX))));
    case vkByte: return OleVariant::OfType(varByte, OleVariant(static_cast<int>(integer(0, UINT8_MAX))));
    case vkWord: return OleVariant::OfType(varWord, OleVariant(static_cast<int>(integer(0, UINT16_MAX))));
    case vkLongWord:
        return OleVariant::OfType(varLongWord, OleVariant(static_cast<long long>(integer(0, UINT32_MAX))));
    case vkSingle: return OleVariant::OfType(varSingle, OleVariant(r.Double()));
    case vkDouble: return OleVariant(r.Double());
    case vkCurrency: return OleVariant::FromCurrency(r.Double());
    case vkDate: return OleVariant::FromDate(r.Double());
    case vkWideText: return OleVariant::WideText(r.Text(kMaxTextBytes, "text"));
    case vkAnsiText: return OleVariant::AnsiText(r.Text(kMaxTextBytes, "text"));
    default: r.Fail("unknown value kind");
    }
}

// The count comes from the metadata, not from the row, and the memory is charged before it is
// reserved.
void GetValues(TReader& r, std::vector<OleVariant>& values, size_t count) {
    r.Charge(count * sizeof(OleVariant));
    values.reserve(count);
    for (size_t i = 0; i < count; ++i) values.push_back(GetValue(r));
}

std::shared_ptr<TPacketMeta> GetMeta(TReader& r, bool full, int depth = 0) {
    if (depth > kMaxNesting) r.Fail("metadata nested too deeply");
    auto meta = std::make_shared<TPacketMeta>();
    meta->tableName = r.Text(kMaxNameBytes, "table name");
    // A field takes at least its name (length and one byte) and its type.
    size_t n = r.Count("field", kMaxFields, full ? 5 : 3);
    r.Charge(n * sizeof(TPacketField));
    meta->fields.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        TPacketField f;
        f.name = r.Text(kMaxNameBytes, "field name");
        // The least size per field passed to Count above relies on names having at least one byte.
        if (f.name.empty()) r.Fail("empty field name");
        if (full) {
            uint8_t type = r.U8();
            // Checked before the cast, so no value outside the enumeration gets into the metadata.
            // A type added after ftVariant needs this bound moved.
            if (type > static_cast<uint8_t>(TFieldType::ftVariant)) r.Fail("unknown type " + std::to_string(type) + " of field " + f.name);
            f.type = static_cast<TFieldType>(type);
            uint64_t size = r.Varint();
            // Compared as 64 bits, so the cast to int below can neither cut the size nor make it
            // negative.
            if (size > static_cast<uint64_t>(std::numeric_limits<int>::max())) r.Fail("size of field " + f.name + " out of range");
            f.size = static_cast<int>(size);
            uint8_t flags = r.U8();
            // Unknown bits are refused rather than dropped, so a flag this reader does not
            // understand cannot go unnoticed.
            if (flags & ~(kFieldRequired | kFieldReadOnly | kFieldInKey)) r.Fail("unknown flags of field " + f.name);
            f.required = flags & kFieldRequired;
            f.readOnly = flags & kFieldReadOnly;
            f.inKey = flags & kFieldInKey;
            // The client looks fields up by name: two of one name would shadow each other.
            if (meta->IndexOf(f.name) >= 0) r.Fail("duplicate field " + f.name);
        } else {
            uint8_t nested = r.U8();
            if (nested > 1) r.Fail("malformed field " + f.name);
            f.type = nested ? TFieldType::ftDataSet : TFieldType::ftUnknown;
        }
        if (f.type == TFieldType::ftDataSet) f.nested = GetMeta(r, full, depth + 1);
        meta->fields.push_back(std::move(f));
    }
    return meta;
}

std::vector<TPacketRow> GetRows(TReader& r, const TShape& s) {
    // A row without fields takes no bytes, and with a minimum of 0 Count would skip its check
    // against the bytes left. The 1 keeps a few bytes from announcing a million such rows.
    size_t n = r.Count("row", kMaxRows, s.MinRowBytes() > 0 ? s.MinRowBytes() : 1);
    r.Charge(n * sizeof(TPacketRow));
    std::vector<TPacketRow> rows(n);
    for (TPacketRow& row : rows) {
        GetValues(r, row.values, s.fieldCount);
        // The sizeof does not evaluate its operand, so naming element 0 of a still empty vector is
        // fine here.
        r.Charge(s.nested.size() * sizeof(row.nested[0]));
        row.nested.resize(s.nested.size());
        // Unlike in a delta, every data-set field has a body in every row, so no number of bodies
        // is sent; an empty body is just a row count of 0.
        for (size_t k = 0; k < s.nested.size(); ++k) row.nested[k].rows = GetRows(r, s.nested[k]);
    }
    return rows;
}

// Reads what PutDeltaRows wrote, in the same order. Lists whose flag is not set stay empty, which
// is how the writer marks them too.
std::vector<TDeltaRow> GetDeltaRows(TReader& r, const TShape& s) {
    // Kind, flags, row id and the body count: four bytes at least.
    size_t n = r.Count("delta row", kMaxRows, 4);
    r.Charge(n * sizeof(TDeltaRow));
    std::vector<TDeltaRow> rows(n);
    for (TDeltaRow& row : rows) {
        uint8_t kind = r.U8();
        if (kind > static_cast<uint8_t>(TUpdateKind::ukDelete)) r.Fail("unknown update kind " + std::to_string(kind));
        row.kind = static_cast<TUpdateKind>(kind);
        uint8_t flags = r.U8();
        if (flags & ~kDeltaFlagsKnown) r.Fail("unknown row flags");
        bool original = flags & kDeltaOriginal, current = flags & kDeltaCurrent;
        bool shaped = row.kind == TUpdateKind::ukInsert   ? current
                      : row.kind == TUpdateKind::ukDelete ? original
                                                          : original && current;
        if (!shaped) r.Fail("a row lacks the values its kind needs");
        row.headUnchanged = flags & kDeltaHeadUnchanged;
        row.rowId = r.Signed();
        if (original) GetValues(r, row.original, s.fieldCount);
        if (current) GetValues(r, row.current, s.fieldCount);
        if (flags & kDeltaChanged) {
            r.Charge(s.fieldCount / 8 + sizeof(row.changed));
            row.changed.resize(s.fieldCount);
            for (size_t i = 0; i < s.fieldCount; i += 8) {
                uint8_t bits = r.U8();
                // The inner bound stops at the last field, so spare bits of the last byte are
                // ignored: with ten fields, the upper six of the second byte.
                for (size_t b = 0; b < 8 && i + b < s.fieldCount; ++b) row.changed[i + b] = (bits >> b) & 1;
            }
        }
        // The number of data-set fields is the limit here, which keeps s.nested[k] below within
        // range. A body takes at least one byte, its own row count.
        size_t bodies = r.Count("body", s.nested.size(), 1);
        r.Charge(bodies * sizeof(row.nested[0]));
        row.nested.resize(bodies);
        for (size_t k = 0; k < bodies; ++k) row.nested[k].rows = GetDeltaRows(r, s.nested[k]);
    }
    return rows;
}

uint64_t Fnv1a(std::string_view bytes) {
    uint64_t h = 14695981039346656037ull;
    // The loop variable is unsigned so that bytes from 80 up are not sign-extended. Both peers
    // must get the same hash from the same bytes on any platform.
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

const TPacketMeta& MetaOf(const std::shared_ptr<TPacketMeta>& meta) {
    if (!meta) throw EDatabaseError("Missing data provider or data packet");
    return *meta;
}

}  // namespace

uint64_t MetaFingerprint(const TPacketMeta& meta) {
    // Called for its checks alone and the result dropped: PutMeta follows the nested pointers
    // without testing them.
    ShapeOf(meta);
    TWriter w;
    PutMeta(w, meta, true);
    return Fnv1a(w.out);
}

// ---- the packet encoder ----

struct TPacketEncoder::Impl {
    // One list of rows being written: the packet's, or a body of the row above.
    struct TLevel {
        const TShape* shape;
        size_t countAt;
        uint64_t rows = 0;
        size_t values = 0;
        size_t bodies = 0;
        bool inRow = false;
    };
    // The levels point into this tree, so it must not be changed or moved once the constructor has
    // filled it.
    TShape shape;
    TWriter w;
    // Where the flags byte lies in the output; whether the end was reached is known only in
    // Finish.
    size_t eofAt = 0;
    // The last entry is the list being written. The first, the packet's own rows, stays until the
    // end, so back() is valid throughout.
    std::vector<TLevel> levels;

    [[noreturn]] static void Misuse(const TLevel& l, const char* what) {
        throw EDatabaseError(std::string("packet of ") + l.shape->meta->tableName + ": " + what);
    }
    // Checks the row that is open, if there is one. It runs wherever a row can end: at the next
    // BeginRow, at EndBody and at Finish. A list without rows passes.
    void CloseRow(const TLevel& l) const {
        if (l.inRow && (l.values != l.shape->fieldCount || l.bodies != l.shape->nested.size()))
            Misuse(l, "a row was not written whole");
    }
    // Claims the next field of the open row and returns it for error texts. Once all fields have
    // values it raises, so no value can slip in between or after the bodies.
    const TPacketField& Slot() {
        TLevel& l = levels.back();
        if (!l.inRow || l.values >= l.shape->fieldCount) Misuse(l, "a value outside a row's fields");
        return l.shape->meta->fields[l.values++];
    }
};

TPacketEncoder::TPacketEncoder(const TPacketMeta& meta, bool withMeta) : impl_(std::make_unique<Impl>()) {
    impl_->shape = ShapeOf(meta);
    TWriter& w = impl_->w;
    w.out.reserve(4096);
    w.Tag(withMeta ? kPacketTag : kRowsTag);
    impl_->eofAt = w.out.size();
    // A placeholder that Finish overwrites.
    w.U8(0);
    if (withMeta)
        PutMeta(w, meta, true);
    else
        w.Fixed64(MetaFingerprint(meta));
    // The shape lives in the heap-allocated Impl, so its address stays good. The row count is
    // patched when the rows are complete.
    impl_->levels.push_back({&impl_->shape, w.ReserveCount()});
}

// Defined here because Impl is complete only in this file, and unique_ptr needs the complete type
// to delete it.
TPacketEncoder::~TPacketEncoder() = default;

void TPacketEncoder::BeginRow() {
    Impl::TLevel& l = impl_->levels.back();
    impl_->CloseRow(l);
    // Such rows would add no bytes, and the reader could not weigh their count against the bytes
    // left.
    if (l.shape->fieldCount == 0) Impl::Misuse(l, "rows without fields cannot be sent");
    if (++l.rows > kMaxRows) Impl::Misuse(l, "too many rows to send in one packet");
    l.inRow = true;
    l.values = l.bodies = 0;
}

void TPacketEncoder::Value(const OleVariant& v) {
    PutValue(impl_->w, v, impl_->Slot());
}

void TPacketEncoder::Empty() {
    impl_->Slot();
    impl_->w.U8(vkEmpty);
}

void TPacketEncoder::Null() {
    impl_->Slot();
    impl_->w.U8(vkNull);
}

void TPacketEncoder::Integer(int64_t v) {
    impl_->Slot();
    // The split must agree with the range GetValue allows for vkInteger: 2147483647 goes as
    // vkInteger, 2147483648 as vkInt64.
    impl_->w.U8(v >= INT32_MIN && v <= INT32_MAX ? vkInteger : vkInt64);
    impl_->w.Signed(v);
}

void TPacketEncoder::Double(double v) {
    impl_->Slot();
    impl_->w.U8(vkDouble);
    impl_->w.Double(v);
}

void TPacketEncoder::WideText(std::string_view v) {
    const TPacketField& f = impl_->Slot();
    impl_->w.U8(vkWideText);
    impl_->w.Text(v, f);
}

void TPacketEncoder::BeginBody() {
    Impl::TLevel& l = impl_->levels.back();
    if (!l.inRow || l.values != l.shape->fieldCount || l.bodies >= l.shape->nested.size())
        Impl::Misuse(l, "a body outside a row's data-set fields");
    // Taken before the push_back below, which may move the levels and leave the reference l
    // dangling.
    const TShape* body = &l.shape->nested[l.bodies++];
    impl_->levels.push_back({body, impl_->w.ReserveCount()});
}

void TPacketEncoder::EndBody() {
    Impl::TLevel& l = impl_->levels.back();
    if (impl_->levels.size() < 2) Impl::Misuse(l, "a body ended that was not begun");
    impl_->CloseRow(l);
    // Has to precede the pop_back, since l refers to the level being removed.
    impl_->w.PatchCount(l.countAt, l.rows);
    impl_->levels.pop_back();
}

std::string TPacketEncoder::Finish(bool eof) {
    Impl::TLevel& l = impl_->levels.back();
    if (impl_->levels.size() != 1) Impl::Misuse(l, "a body was not ended");
    impl_->CloseRow(l);
    impl_->w.PatchCount(l.countAt, l.rows);
    impl_->w.out[impl_->eofAt] = static_cast<char>(eof ? kPacketEof : 0);
    // Moves the buffer out, so an encoder yields one packet and is finished with. Without the move
    // the whole packet would be copied, as a member is not moved on return by itself.
    return std::move(impl_->w.out);
}

namespace {

void EncodeRows(TPacketEncoder& e, const std::vector<TPacketRow>& rows, const TShape& s) {
    static const TPacketRows none;
    for (const TPacketRow& row : rows) {
        if (row.values.size() != s.fieldCount)
            throw EDatabaseError("a row of " + s.meta->tableName + " has " + IntToStr(static_cast<int64_t>(row.values.size())) +
                                 " values for " + IntToStr(static_cast<int64_t>(s.fieldCount)) + " fields");
        // A row with no bodies at all is accepted and gets an empty one for each data-set field;
        // otherwise there must be exactly one per field.
        if (!row.nested.empty() && row.nested.size() != s.nested.size())
            throw EDatabaseError("a row of " + s.meta->tableName + " has bodies that do not match its data-set fields");
        e.BeginRow();
        for (const OleVariant& v : row.values) e.Value(v);
        for (size_t k = 0; k < s.nested.size(); ++k) {
            e.BeginBody();
            EncodeRows(e, (row.nested.empty() ? none : row.nested[k]).rows, s.nested[k]);
            e.EndBody();
        }
    }
}

std::string Encode(const TDataPacket& packet, bool withMeta) {
    const TPacketMeta& meta = MetaOf(packet.meta);
    TPacketEncoder e(meta, withMeta);
    EncodeRows(e, packet.rows, ShapeOf(meta));
    return e.Finish(packet.eof);
}

}  // namespace

std::string EncodePacket(const TDataPacket& packet) {
    return Encode(packet, true);
}

TDataPacket DecodePacket(std::string_view bytes) {
    TReader r(bytes, "packet");
    r.Tag(kPacketTag);
    uint8_t flags = r.U8();
    if (flags & ~kPacketEof) r.Fail("unknown packet flags");
    TDataPacket packet;
    packet.eof = flags & kPacketEof;
    packet.meta = GetMeta(r, true);
    // The metadata has to be read first, since rows carry neither names nor counts of their
    // values.
    packet.rows = GetRows(r, ShapeOf(*packet.meta));
    r.End();
    return packet;
}

std::string EncodePacketRows(const TDataPacket& packet) {
    return Encode(packet, false);
}

TDataPacket DecodePacketRows(std::string_view bytes, const std::shared_ptr<TPacketMeta>& meta) {
    TReader r(bytes, "packet");
    r.Tag(kRowsTag);
    uint8_t flags = r.U8();
    if (flags & ~kPacketEof) r.Fail("unknown packet flags");
    TDataPacket packet;
    packet.eof = flags & kPacketEof;
    packet.meta = meta;
    uint64_t fingerprint = r.Fixed64();
    // Compared before any row is read: against other fields the values would still decode but land
    // in the wrong columns. MetaOf raises on null metadata here, ahead of the uses below.
    if (fingerprint != MetaFingerprint(MetaOf(meta)))
        throw EDatabaseError("the packet's rows were written for other metadata than the cursor's of " + meta->tableName);
    packet.rows = GetRows(r, ShapeOf(*meta));
    r.End();
    return packet;
}

std::string EncodeDelta(const TDelta& delta) {
    const TPacketMeta& meta = MetaOf(delta.meta);
    TShape s = ShapeOf(meta);
    TWriter w;
    // Only an estimate to save reallocations: 10 fields and 5 rows reserve 64 + 160 + 440 = 664
    // bytes, and the string grows if more is needed.
    w.out.reserve(64 + meta.fields.size() * 16 + delta.rows.size() * (meta.fields.size() * 8 + 8));
    w.Tag(kDeltaTag);
    PutMeta(w, meta, false);
    PutDeltaRows(w, delta.rows, s);
    return std::move(w.out);
}

TDelta DecodeDelta(std::string_view bytes) {
    // The last argument turns on the UTF-8 check for names and values alike; the packet decoders
    // leave it off.
    TReader r(bytes, "delta", true);
    r.Tag(kDeltaTag);
    TDelta delta;
    delta.meta = GetMeta(r, false);
    delta.rows = GetDeltaRows(r, ShapeOf(*delta.meta));
    r.End();
    return delta;
}

OleVariant PayloadVariant(std::string bytes) {
    // PayloadBytes accepts varString alone, so the two must keep to the same variant type.
    return OleVariant::AnsiText(std::move(bytes));
}

std::string PayloadBytes(const OleVariant& v, const char* what) {
    // Looks through a reference first, so the type tested is that of the value itself.
    const OleVariant& d = v.Deref();
    if (d.VarType() != varString)
        throw EDatabaseError(std::string("expected an encoded ") + what + ", got " +
                             (d.IsArray() ? std::string("an array") : VarTypeName(d.BaseType())) +
                             ": client and application server are of different versions");
    return d.AsString();
}
