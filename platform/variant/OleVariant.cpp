// The automation variant: tagged storage, the class library's conversion rules and safe arrays whose
// elements are stored first index fastest, as the automation library lays them out.
// Leans on platform/rtl for FloatToStr, IntToStr, the text-to-number routines and DateTimeToStr.
#include "platform/variant/OleVariant.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/variant/Automation.h"

namespace {

// The cast to a signed 32-bit value makes the constant negative, -2147352572, when it widens to
// int64_t. EmptyParam stores this same constant and IsEmptyParam compares against it, so both
// sides agree on the sign.
constexpr int64_t kParamNotFound = static_cast<int32_t>(0x80020004);  // DISP_E_PARAMNOTFOUND
// Four decimal places: a Currency of 1.2345 is held in i_ as 12345, and each reader of that field
// has to divide by this.
constexpr int64_t kCurrencyScale = 10000;

[[noreturn]] void CastError(TVarType from, TVarType to) {
    throw EVariantError("Could not convert variant of type (" + VarTypeName(from) + ") into type (" +
                        VarTypeName(to) + ")");
}

[[noreturn]] void OverflowError(TVarType from, TVarType to) {
    throw EVariantError("Overflow while converting variant of type (" + VarTypeName(from) + ") into type (" +
                        VarTypeName(to) + ")");
}

[[noreturn]] void BoundsError() { throw EVariantError("Variant or safe array index out of bounds"); }
[[noreturn]] void NotArrayError() { throw EVariantError("Variant is not an array"); }
[[noreturn]] void ArrayCreateError() { throw EVariantError("Error creating variant or safe array"); }

// Boolean is left out on purpose: its stored 1 has to be turned into -1 for numbers, while these
// types hand over i_ unchanged.
bool IsOrdinalType(unsigned t) {
    switch (t) {
        case varSmallint: case varInteger: case varShortInt: case varByte:
        case varWord: case varLongWord: case varInt64:
            return true;
        default:
            return false;
    }
}

// Currency counts as a float here although its value sits in i_ as a scaled integer, not in d_.
// Code that branches on this test must still treat varCurrency on its own before it reads the
// union.
bool IsFloatType(unsigned t) { return t == varSingle || t == varDouble || t == varCurrency || t == varDate; }

// The class library rounds half to even when a float becomes an integer.
double RoundHalfEven(double v) { return std::nearbyint(v); }

// Accepts the two words in either letter case with surrounding blanks. On failure value is left
// untouched, so callers must look at the result before they use it.
bool TextToBool(const std::string& s, bool& value) {
    std::string t = Trim(s);
    if (SameText(t, "True")) { value = true; return true; }
    if (SameText(t, "False")) { value = false; return true; }
    return false;
}

// Dates written by DateTimeToStr ("yyyy-mm-dd[ hh:nn[:ss[.zzz]]]"), "/" accepted as the date separator.
bool TextToDate(const std::string& text, TDateTime& value) {
    // A single cursor p walks the trimmed text from left to right. Any mismatch returns false at
    // once, and value is written just before the successful return, so a failed parse leaves it
    // alone.
    std::string s = Trim(text);
    size_t p = 0;
    // Reads at most maxDigits digits and leaves p on the first character it did not take. It fails
    // when there is no digit at all, but fewer digits than the maximum are fine, so "2024-3-5"
    // parses. With "12345-01-01" it stops after 1234, and the separator test then rejects the 5.
    auto number = [&](int maxDigits, int& out) {
        size_t start = p;
        out = 0;
        while (p < s.size() && p - start < static_cast<size_t>(maxDigits) && s[p] >= '0' && s[p] <= '9')
            out = out * 10 + (s[p++] - '0');
        return p > start;
    };
    // The time parts start at zero, so a date without a time means midnight.
    int y, m, d, hh = 0, nn = 0, ss = 0, zzz = 0;
    if (!number(4, y) || p >= s.size() || (s[p] != '-' && s[p] != '/')) return false;
    // The second separator has to match the first: "2024/03/05" is accepted, "2024-03/05" is not.
    char sep = s[p++];
    if (!number(2, m) || p >= s.size() || s[p++] != sep || !number(2, d)) return false;
    TDateTime date;
    if (!TryEncodeDate(y, m, d, date)) return false;
    if (p < s.size()) {
        if (s[p++] != ' ') return false;
        while (p < s.size() && s[p] == ' ') ++p;
        // Once a blank follows the date, hours and minutes are both required; seconds and then
        // milliseconds may follow, each dependent on the part before it.
        if (!number(2, hh) || p >= s.size() || s[p++] != ':' || !number(2, nn)) return false;
        if (p < s.size()) {
            if (s[p++] != ':' || !number(2, ss)) return false;
            if (p < s.size()) {
                if (s[p++] != '.' || !number(3, zzz)) return false;
            }
        }
        // Anything left over after the last part makes the whole text invalid instead of being
        // ignored.
        if (p != s.size()) return false;
    }
    TDateTime time = 0;
    if (!TryEncodeTime(hh, nn, ss, zzz, time)) return false;
    // In a TDateTime the fraction is the time of day counted away from zero, even for days before
    // the base date. Day -1 at 06:00 is therefore -1 - 0.25 = -1.25; adding would give -0.75,
    // which reads as 18:00 on day 0.
    value = date < 0 ? date - time : date + time;
    return true;
}

}  // namespace

// Storage for arrays and dispatch handles. For an array, elems holds as many entries as the
// product of the bounds' counts, and code that changes one must change the other. Copying a Heap
// copies the elements but shares the automation object through its shared_ptr.
struct OleVariant::Heap {
    IDispatchPtr disp;
    std::vector<TVarArrayBound> bounds;
    std::vector<OleVariant> elems;   // first index fastest
};

// Allocates on first use, which keeps scalars and texts free of this cost. The const readers go to
// heap_ directly, so an array must have its Heap before its varArray tag is relied on.
OleVariant::Heap& OleVariant::heap() {
    if (!heap_) heap_.reset(new Heap());
    return *heap_;
}

// A dispatch variant without a Heap is a valid nil handle, hence the test before the access.
IDispatchPtr OleVariant::DispatchValue() const { return heap_ ? heap_->disp : nullptr; }

// ---- construction ----

void OleVariant::HeapFree::operator()(Heap* h) const noexcept { delete h; }

// Stored as 1 or 0; the numeric conversions turn a true value into -1, so i_ must not be used
// directly as the number.
OleVariant::OleVariant(bool v) : vt_(varBoolean), i_(v ? 1 : 0) {}
OleVariant::OleVariant(unsigned v) : vt_(varLongWord), i_(v) {}
OleVariant::OleVariant(long v) : vt_(varInt64), i_(v) {}
OleVariant::OleVariant(long long v) : vt_(varInt64), i_(v) {}
OleVariant::OleVariant(unsigned long v) : OleVariant(static_cast<unsigned long long>(v)) {}
// The variant has no unsigned 64-bit type, so the value must fit varInt64. 9223372036854775807 is
// accepted and the next integer raises, where a plain cast would have made it negative.
OleVariant::OleVariant(unsigned long long v) {
    if (v > static_cast<unsigned long long>(std::numeric_limits<int64_t>::max()))
        throw EVariantError("Overflow while converting variant of type (UInt64) into type (Int64)");
    vt_ = varInt64;
    i_ = static_cast<int64_t>(v);
}
// A null pointer becomes empty text, because constructing a std::string from null is undefined.
OleVariant::OleVariant(const char* v) : OleVariant(std::string(v ? v : "")) {}
// Needed for overload choice: for a non-const char* the deleted T* template would be a better
// match than const char*, and the call would not compile.
OleVariant::OleVariant(char* v) : OleVariant(static_cast<const char*>(v)) {}
OleVariant::OleVariant(const std::string& v) : vt_(varOleStr), s_(v) {}
OleVariant::OleVariant(IDispatchPtr v) : vt_(varDispatch) {
    if (v) heap().disp = std::move(v);   // a nil handle needs no storage
}

// Arrays are copied deeply, nested ones included. A by-reference variant copies just its pointer,
// carried in the bytes of i_, so the copy refers to the same target.
OleVariant::OleVariant(const OleVariant& other)
    : vt_(other.vt_), i_(other.i_), s_(other.s_),
      heap_(other.heap_ ? new Heap(*other.heap_) : nullptr) {}
void OleVariant::Swap(OleVariant& other) noexcept {
    std::swap(vt_, other.vt_);
    std::swap(i_, other.i_);   // the union's bytes, whichever member is live
    s_.swap(other.s_);
    heap_.swap(other.heap_);
}
// Replaces this variant itself, even when it is a reference; Assign is the one that writes through
// to the target. If making the copy throws, the old value is still in place, since Swap cannot
// fail.
OleVariant& OleVariant::operator=(const OleVariant& other) {
    if (this != &other) {
        // Copy first: other may live inside our own array.
        OleVariant copy(other);
        Swap(copy);
    }
    return *this;
}
OleVariant& OleVariant::operator=(OleVariant&& other) noexcept {
    if (this != &other) {
        // Moving into a local first keeps the new value alive while our old contents, possibly the
        // array that holds other, are destroyed along with taken. The source is left Unassigned by
        // the move constructor.
        OleVariant taken(std::move(other));   // other may live inside our own array
        Swap(taken);
    }
    return *this;
}

OleVariant OleVariant::Unassigned() { return OleVariant(); }

OleVariant OleVariant::EmptyParam() {
    OleVariant v;
    v.vt_ = varError;
    v.i_ = kParamNotFound;
    return v;
}

OleVariant OleVariant::FromDate(TDateTime value) {
    OleVariant v;
    v.vt_ = varDate;
    v.d_ = value;
    return v;
}

OleVariant OleVariant::FromCurrency(double value) {
    // Rounds to four decimals once, in scaled form: 1.23456 gives 12345.6, which is stored as
    // 12346.
    double scaled = RoundHalfEven(value * kCurrencyScale);
    // The limit lies a little below the int64_t maximum of about 9.223e18, so the cast below is
    // defined. NaN and infinities are refused by the first test, since NaN would slip through the
    // comparison.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) OverflowError(varDouble, varCurrency);
    OleVariant v;
    v.vt_ = varCurrency;
    v.i_ = static_cast<int64_t>(scaled);
    return v;
}

OleVariant OleVariant::AnsiText(std::string value) {
    OleVariant v;
    v.vt_ = varString;
    v.s_ = std::move(value);
    return v;
}

OleVariant OleVariant::WideText(std::string value) { return OleVariant(std::move(value)); }

OleVariant OleVariant::ByRef(OleVariant* target) {
    if (!target) throw EVariantError("Invalid argument");
    OleVariant v;
    v.vt_ = varByRef;
    // Stores what the target refers to, so a reference made from another reference points straight
    // at the value. Deref follows one link and depends on this.
    v.ref_ = &target->Deref();
    return v;
}

static OleVariant DefaultElement(TVarType elementType) {
    // OfType would hand the integer 0 back unchanged for varVariant, so untyped elements are made
    // Unassigned here.
    if (elementType == varVariant) return OleVariant();
    // OfType refuses to turn a number into a dispatch handle, so the nil handle is built directly.
    if (elementType == varDispatch) return OleVariant(IDispatchPtr());
    return OleVariant::OfType(elementType, OleVariant(0));
}

OleVariant OleVariant::OfType(TVarType type, const OleVariant& value) {
    // References are resolved first, so the result is a value of its own and from carries no
    // varByRef flag in error messages.
    const OleVariant& src = value.Deref();
    TVarType from = src.VarType();
    unsigned base = type & varTypeMask;
    // Converts to plain types; asking for an array or a reference as the result raises, whatever
    // the source holds.
    if (type & (varArray | varByRef)) CastError(from, type);
    if (src.IsArray()) {
        // For varVariant any value will do, so an array passes through as a deep copy; no element
        // is converted.
        if (base == varVariant) return src;
        CastError(from, type);
    }
    // Null converts to nothing but itself; only VarToStr and AsString read it as "".
    if (src.IsNull() && base != varVariant && base != varNull) CastError(from, type);
    switch (base) {
        case varVariant:
            return src;
        case varEmpty:
            if (src.IsEmpty()) return src;
            CastError(from, type);
        case varNull:
            if (src.IsNull()) return src;
            CastError(from, type);
        case varError:
            if (from == varError) return src;
            CastError(from, type);
        case varBoolean:
            return OleVariant(src.AsBoolean());
        case varSingle:
        case varDouble: {
            double d = src.AsDouble();
            if (base == varSingle) {
                // Just finite values beyond the Single range count as overflow. Infinities and NaN
                // have a Single form and pass through.
                if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) OverflowError(from, type);
                // The round trip through float drops the digits a Single cannot hold, so d_ has
                // the value a real Single would give: 0.1 becomes about 0.10000000149.
                d = static_cast<float>(d);
            }
            OleVariant v(d);
            v.vt_ = static_cast<uint16_t>(base);
            return v;
        }
        case varCurrency:
            // Returning early keeps the scaled integer exact; going through AsDouble could lose
            // the low digits of a large amount.
            if (from == varCurrency) return src;
            return FromCurrency(src.AsDouble());
        case varDate:
            return FromDate(src.AsDateTime());
        case varOleStr:
            return OleVariant(src.AsString());
        case varString:
            return AnsiText(src.AsString());
        case varDispatch:
            if (src.IsDispatch()) return src;
            CastError(from, type);
        case varSmallint: case varInteger: case varShortInt: case varByte:
        case varWord: case varLongWord: case varInt64: {
            // The same type needs no range check, and the early return also keeps all 64 bits of
            // an Int64.
            if (src.vt_ == base) return src;
            OleVariant v;
            v.vt_ = static_cast<uint16_t>(base);
            v.i_ = ToOrdinal(src, static_cast<TVarType>(base));
            return v;
        }
        default:
            CastError(from, type);
    }
}

// ---- type tests ----

TVarType OleVariant::VarType() const {
    // The result combines the target's type with the flag, so a reference to an Integer reports
    // 0x4003. Comparing it directly with varInteger fails; BaseType or the Is... tests look
    // through the reference.
    if (vt_ == varByRef) return static_cast<TVarType>(ref_->VarType() | varByRef);
    return static_cast<TVarType>(vt_);
}

// For an array this is the element type: 0x200C gives varVariant. Callers that must tell an array
// from a scalar need IsArray as well.
TVarType OleVariant::BaseType() const { return static_cast<TVarType>(Deref().vt_ & varTypeMask); }
bool OleVariant::IsEmpty() const { return Deref().vt_ == varEmpty; }
bool OleVariant::IsNull() const { return Deref().vt_ == varNull; }
bool OleVariant::IsEmptyParam() const {
    const OleVariant& d = Deref();
    return d.vt_ == varError && d.i_ == kParamNotFound;
}
bool OleVariant::IsArray() const { return (Deref().vt_ & varArray) != 0; }
bool OleVariant::IsByRef() const { return vt_ == varByRef; }
bool OleVariant::IsText() const {
    uint16_t t = Deref().vt_;
    return t == varOleStr || t == varString;
}
// Dates and Booleans are excluded even though they convert to numbers. This differs from IsFloat,
// which does count dates.
bool OleVariant::IsNumeric() const {
    uint16_t t = Deref().vt_;
    return IsOrdinalType(t) || t == varSingle || t == varDouble || t == varCurrency;
}
bool OleVariant::IsOrdinal() const { return IsOrdinalType(Deref().vt_); }
bool OleVariant::IsFloat() const { return IsFloatType(Deref().vt_); }
bool OleVariant::IsDispatch() const { return Deref().vt_ == varDispatch; }

// For a reference this returns the target itself, not a copy, so the target has to be alive at
// each use, not just when the reference was made.
const OleVariant& OleVariant::Deref() const { return vt_ == varByRef ? *ref_ : *this; }
OleVariant& OleVariant::Deref() { return vt_ == varByRef ? *ref_ : *this; }

void OleVariant::Assign(const OleVariant& value) {
    // The copy comes first because value may be an element of the array about to be replaced. It
    // is taken from the dereferenced value, so the target receives the value and not a link to it.
    OleVariant copy = value.Deref();
    Deref() = std::move(copy);
}

// ---- conversions ----

std::string OleVariant::AsString() const {
    const OleVariant& d = Deref();
    if (d.vt_ & varArray) CastError(VarType(), varString);
    switch (d.vt_) {
        case varEmpty: case varNull:
            return "";
        case varBoolean:
            return d.i_ ? "True" : "False";
        case varSingle: case varDouble:
            return FloatToStr(d.d_);
        case varCurrency:
            return FloatToStr(static_cast<double>(d.i_) / kCurrencyScale);
        case varDate:
            return DateTimeToStr(d.d_);
        case varOleStr: case varString:
            return d.s_;
        default:
            // Error codes and dispatch handles have no text form and fall through to the cast
            // error.
            if (IsOrdinalType(d.vt_)) return IntToStr(d.i_);
            CastError(VarType(), varString);
    }
}

// Integer value of v for the ordinal type target, range-checked against it.
int64_t OleVariant::ToOrdinal(const OleVariant& value, TVarType target) {
    const OleVariant& v = value.Deref();
    const OleVariant& d = v;
    TVarType from = v.VarType();
    if (d.vt_ & varArray) CastError(from, target);
    // Shared by floats, Currency and numeric text, so all of them round alike and raise instead of
    // reaching an undefined cast.
    auto fromFloat = [&](double f) -> int64_t {
        double r = RoundHalfEven(f);
        // The constant is 2 to the power 63. The lower bound is inclusive because -2^63 fits an
        // int64_t, the upper one exclusive because +2^63 does not.
        if (!std::isfinite(r) || r < -9.2233720368547758e18 || r >= 9.2233720368547758e18)
            OverflowError(from, target);
        return static_cast<int64_t>(r);
    };
    int64_t n;
    switch (d.vt_) {
        case varEmpty:
            n = 0;
            break;
        case varBoolean:
            n = d.i_ ? -1 : 0;  // the automation TRUE
            break;
        case varSingle: case varDouble: case varDate:
            n = fromFloat(d.d_);
            break;
        case varCurrency:
            n = fromFloat(static_cast<double>(d.i_) / kCurrencyScale);
            break;
        case varOleStr: case varString: {
            double f;
            bool b;
            // Order matters: the integer parse keeps all digits of a large Int64, which a double
            // would round past 2^53. Text such as "2.5" then goes through the float parse and
            // gives 2, and "True" is tried last and gives -1.
            if (TryStrToInt64(d.s_, n)) break;
            if (TryStrToFloat(d.s_, f)) { n = fromFloat(f); break; }
            if (TextToBool(d.s_, b)) { n = b ? -1 : 0; break; }
            CastError(from, target);
        }
        default:
            // Null, error codes and dispatch handles end here; Unassigned was already read as 0
            // above.
            if (!IsOrdinalType(d.vt_)) CastError(from, target);
            n = d.i_;
            break;
    }
    int64_t lo, hi;
    switch (target) {
        case varSmallint: lo = INT16_MIN; hi = INT16_MAX; break;
        case varInteger: lo = INT32_MIN; hi = INT32_MAX; break;
        case varShortInt: lo = INT8_MIN; hi = INT8_MAX; break;
        case varByte: lo = 0; hi = UINT8_MAX; break;
        case varWord: lo = 0; hi = UINT16_MAX; break;
        case varLongWord: lo = 0; hi = UINT32_MAX; break;
        default: lo = INT64_MIN; hi = INT64_MAX; break;
    }
    // The check follows rounding. For varByte, 255.4 becomes 255 and is accepted, while 255.5
    // becomes 256 and raises.
    if (n < lo || n > hi) OverflowError(from, target);
    return n;
}

int64_t OleVariant::AsInt64() const { return ToOrdinal(*this, varInt64); }
// The narrowing cast keeps the value, since ToOrdinal has already raised for anything outside 32
// bits.
int OleVariant::AsInteger() const { return static_cast<int>(ToOrdinal(*this, varInteger)); }

double OleVariant::AsDouble() const {
    const OleVariant& d = Deref();
    TVarType from = Deref().VarType();
    if (d.vt_ & varArray) CastError(from, varDouble);
    switch (d.vt_) {
        case varEmpty:
            return 0;
        case varBoolean:
            return d.i_ ? -1 : 0;
        case varSingle: case varDouble: case varDate:
            return d.d_;
        case varCurrency:
            return static_cast<double>(d.i_) / kCurrencyScale;
        case varOleStr: case varString: {
            double f;
            // Numbers are tried before the Boolean words, and text that is neither raises.
            // Unassigned gives 0 above, but Null is not listed and raises through the default
            // branch.
            if (TryStrToFloat(d.s_, f)) return f;
            bool b;
            if (TextToBool(d.s_, b)) return b ? -1 : 0;
            CastError(from, varDouble);
        }
        default:
            // Int64 values beyond 2^53 may lose their low digits here, which is why operator==
            // compares integers without this method.
            if (IsOrdinalType(d.vt_)) return static_cast<double>(d.i_);
            CastError(from, varDouble);
    }
}

double OleVariant::AsCurrency() const {
    const OleVariant& v = Deref();
    if (v.vt_ == varCurrency) return static_cast<double>(v.i_) / kCurrencyScale;
    // The trip through FromCurrency applies both the rounding and the range check, so 1.23456
    // returns 1.2346 and an amount too large for Currency raises.
    return static_cast<double>(FromCurrency(v.AsDouble()).i_) / kCurrencyScale;
}

bool OleVariant::AsBoolean() const {
    const OleVariant& d = Deref();
    TVarType from = Deref().VarType();
    if (d.vt_ & varArray) CastError(from, varBoolean);
    switch (d.vt_) {
        case varEmpty:
            return false;
        case varBoolean:
            return d.i_ != 0;
        case varSingle: case varDouble: case varDate:
            return d.d_ != 0;
        case varCurrency:
            return d.i_ != 0;
        case varOleStr: case varString: {
            bool b;
            // The words are tried first, then any number, where nonzero means true: "0.0" is
            // false, "2" is true, and other text raises.
            if (TextToBool(d.s_, b)) return b;
            double f;
            if (TryStrToFloat(d.s_, f)) return f != 0;
            CastError(from, varBoolean);
        }
        default:
            if (IsOrdinalType(d.vt_)) return d.i_ != 0;
            CastError(from, varBoolean);
    }
}

TDateTime OleVariant::AsDateTime() const {
    const OleVariant& d = Deref();
    TVarType from = Deref().VarType();
    if (d.vt_ & varArray) CastError(from, varDate);
    switch (d.vt_) {
        case varEmpty:
            return 0;
        case varDate: case varSingle: case varDouble:
            return d.d_;
        case varOleStr: case varString: {
            TDateTime t;
            // Text must have the date form. "45000" is not taken as a day number: four digits are
            // read, the next character is no separator, and the conversion raises.
            if (TextToDate(d.s_, t)) return t;
            CastError(from, varDate);
        }
        default:
            // These become day numbers through AsDouble, so the integer 2 is two days after the
            // base date.
            if (IsOrdinalType(d.vt_) || d.vt_ == varCurrency || d.vt_ == varBoolean) return AsDouble();
            CastError(from, varDate);
    }
}

IDispatchPtr OleVariant::AsDispatch() const {
    const OleVariant& d = Deref();
    if (d.vt_ == varDispatch) return d.DispatchValue();
    // Unassigned reads as a nil handle, whereas Null and all other types raise.
    if (d.vt_ == varEmpty) return nullptr;
    CastError(Deref().VarType(), varDispatch);
}

// ---- arrays ----

OleVariant OleVariant::CreateArray(const std::vector<TVarArrayBound>& bounds, TVarType elementType) {
    unsigned et = elementType;
    // Unassigned, Null and error codes may be values but not element types; an array that needs
    // them must be made of varVariant.
    bool allowed = et == varVariant || et == varBoolean || et == varOleStr || et == varString ||
                   et == varDispatch || IsOrdinalType(et) || IsFloatType(et);
    if (!allowed || bounds.empty()) ArrayCreateError();
    size_t total = 1;
    for (const TVarArrayBound& b : bounds) {
        // A count of zero, with high one below low, is allowed and gives an empty array. Anything
        // lower is an error.
        if (b.count() < 0) ArrayCreateError();
        total *= static_cast<size_t>(b.count());
        // Tested after each factor, so the running product cannot wrap: at most 2^28 times a count
        // of at most 2^32 stays within 64 bits. Bounds 0..4 and 1..3 give 5 * 3 = 15 elements.
        if (total > (size_t{1} << 28)) ArrayCreateError();
    }
    OleVariant v;
    OleVariant& d = v;
    d.heap();
    d.vt_ = static_cast<uint16_t>(varArray | et);
    d.heap_->bounds = bounds;
    // Each slot gets its own copy of the default, so reading an element before it has been written
    // is defined.
    d.heap_->elems.assign(total, DefaultElement(elementType));
    return v;
}

OleVariant OleVariant::ArrayOf(std::initializer_list<OleVariant> values) {
    return ArrayOf(std::vector<OleVariant>(values));
}

OleVariant OleVariant::ArrayOf(const std::vector<OleVariant>& values) {
    OleVariant v;
    OleVariant& d = v;
    d.heap();
    d.vt_ = varArray | varVariant;
    // An empty list gives bounds 0..-1, whose count of zero matches the empty elems.
    d.heap_->bounds = {TVarArrayBound{0, static_cast<int>(values.size()) - 1}};
    d.heap_->elems.reserve(values.size());
    // Elements are stored as values: later changes to a referenced variant do not show in the
    // array, and the array does not depend on that variant's lifetime.
    for (const OleVariant& e : values) d.heap_->elems.push_back(e.Deref());
    return v;
}

OleVariant OleVariant::ArrayOf(std::vector<OleVariant>&& values) {
    OleVariant v;
    OleVariant& d = v;
    d.heap();
    d.vt_ = varArray | varVariant;
    d.heap_->bounds = {TVarArrayBound{0, static_cast<int>(values.size()) - 1}};
    d.heap_->elems.reserve(values.size());
    for (OleVariant& e : values) {
        // A reference is resolved by copying, so the caller's target keeps its value. Other
        // elements are moved out, which leaves them Unassigned in the source vector.
        if (e.IsByRef()) d.heap_->elems.push_back(e.Deref());
        else d.heap_->elems.push_back(std::move(e));
    }
    return v;
}

int OleVariant::DimCount() const {
    const OleVariant& d = Deref();
    return (d.vt_ & varArray) ? static_cast<int>(d.heap_->bounds.size()) : 0;
}

int OleVariant::LowBound(int dim) const {
    const OleVariant& d = Deref();
    if (!(d.vt_ & varArray)) NotArrayError();
    // Dimensions count from 1, so both 0 and one past the last raise before the index is shifted
    // down for the vector.
    if (dim < 1 || dim > static_cast<int>(d.heap_->bounds.size())) BoundsError();
    return d.heap_->bounds[static_cast<size_t>(dim - 1)].low;
}

int OleVariant::HighBound(int dim) const {
    const OleVariant& d = Deref();
    if (!(d.vt_ & varArray)) NotArrayError();
    if (dim < 1 || dim > static_cast<int>(d.heap_->bounds.size())) BoundsError();
    return d.heap_->bounds[static_cast<size_t>(dim - 1)].high;
}

TVarType OleVariant::ArrayElementType() const {
    const OleVariant& d = Deref();
    if (!(d.vt_ & varArray)) NotArrayError();
    return static_cast<TVarType>(d.vt_ & varTypeMask);
}

static size_t ElementOffset(const std::vector<TVarArrayBound>& bounds, const std::vector<int>& indices) {
    // One index per dimension is required; fewer or more raise the same error as an index out of
    // range.
    if (indices.size() != bounds.size()) BoundsError();
    size_t offset = 0, stride = 1;
    // Each index is first checked against its bounds, then counted from its low bound and weighted
    // by the size of the dimensions before it. With bounds 0..4 and 1..3, indices (2, 3) give 2 *
    // 1 + 2 * 5 = 12.
    for (size_t k = 0; k < bounds.size(); ++k) {
        const TVarArrayBound& b = bounds[k];
        if (indices[k] < b.low || indices[k] > b.high) BoundsError();
        offset += static_cast<size_t>(indices[k] - b.low) * stride;
        stride *= static_cast<size_t>(b.count());
    }
    return offset;
}

// The reference points into the array's own storage. Redim, assigning to the array or destroying
// it can leave it dangling, so copy the element if it must outlast such a step.
const OleVariant& OleVariant::GetElement(const std::vector<int>& indices) const {
    const OleVariant& d = Deref();
    if (!(d.vt_ & varArray)) NotArrayError();
    return d.heap_->elems[ElementOffset(d.heap_->bounds, indices)];
}

void OleVariant::PutElement(const std::vector<int>& indices, const OleVariant& value) {
    OleVariant& self = Deref();
    if (!self.IsArray()) NotArrayError();
    OleVariant& d = self;
    size_t at = ElementOffset(d.heap_->bounds, indices);
    TVarType et = static_cast<TVarType>(d.vt_ & varTypeMask);
    // The value is converted to the element type before the slot is touched. A failed conversion
    // therefore leaves the array as it was, and value may itself be part of the element being
    // replaced.
    OleVariant stored = et == varVariant ? value.Deref() : OfType(et, value);
    d.heap_->elems[at] = std::move(stored);
}

void OleVariant::PutElement(const std::vector<int>& indices, OleVariant&& value) {
    OleVariant& self = Deref();
    if (!self.IsArray()) NotArrayError();
    OleVariant& d = self;
    size_t at = ElementOffset(d.heap_->bounds, indices);
    TVarType et = static_cast<TVarType>(d.vt_ & varTypeMask);
    // Moving is possible only for untyped elements and real values. A typed array needs a
    // conversion, and a reference must be resolved without emptying its target. The cast selects
    // the copying overload; without it the call would come back here endlessly.
    if (et != varVariant || value.IsByRef()) return PutElement(indices, static_cast<const OleVariant&>(value));
    d.heap_->elems[at] = std::move(value);
}

void OleVariant::Redim(int newHigh) {
    OleVariant& self = Deref();
    if (!self.IsArray()) NotArrayError();
    OleVariant& d = self;
    TVarArrayBound& last = d.heap_->bounds.back();
    if (int64_t{newHigh} < int64_t{last.low} - 1) BoundsError();
    size_t others = 1;
    for (size_t k = 0; k + 1 < d.heap_->bounds.size(); ++k) others *= static_cast<size_t>(d.heap_->bounds[k].count());
    // The same bound as at creation: an array never grows past 2^28 elements.
    const int64_t count = int64_t{newHigh} - last.low + 1;
    if (count > 0 && others * static_cast<size_t>(count) > (size_t{1} << 28)) ArrayCreateError();
    last.high = newHigh;
    // The last index varies slowest, so growing or shrinking it keeps every other element in place.
    TVarType et = static_cast<TVarType>(d.vt_ & varTypeMask);
    d.heap_->elems.resize(others * static_cast<size_t>(last.count()), DefaultElement(et));
}

// ---- automation ----

static IDispatch& DispatchOf(const OleVariant& v) {
    const OleVariant& d = v.Deref();
    IDispatchPtr p = d.IsDispatch() ? d.AsDispatch() : nullptr;
    if (!p) throw EVariantError("Variant does not reference an automation object");
    // The local handle is released on return and the reference does not own the object, so the
    // caller must hold a handle of its own while it uses it.
    return *p;
}

OleVariant OleVariant::Invoke(const std::string& member, std::vector<OleVariant> args) const {
    // The called member might overwrite this very variant and so drop the last handle to the
    // object while its method is still running.
    IDispatchPtr keep = Deref().IsDispatch() ? Deref().AsDispatch() : nullptr;  // alive for the call
    return DispatchOf(*this).Invoke(member, InvokeKind::Method, args);
}

OleVariant OleVariant::Get(const std::string& property, std::vector<OleVariant> args) const {
    IDispatchPtr keep = Deref().IsDispatch() ? Deref().AsDispatch() : nullptr;
    return DispatchOf(*this).Invoke(property, InvokeKind::PropertyGet, args);
}

void OleVariant::Put(const std::string& property, const OleVariant& value) const {
    IDispatchPtr keep = Deref().IsDispatch() ? Deref().AsDispatch() : nullptr;
    // The new value travels as the single argument, already dereferenced, so the object receives
    // the value and not a link to the caller's variant.
    std::vector<OleVariant> args{value.Deref()};
    DispatchOf(*this).Invoke(property, InvokeKind::PropertyPut, args);
}

// ---- comparison ----

bool OleVariant::operator==(const OleVariant& other) const {
    const OleVariant& a = Deref();
    const OleVariant& b = other.Deref();
    bool aArr = a.vt_ & varArray, bArr = b.vt_ & varArray;
    if (aArr || bArr) {
        // The number of dimensions is compared before the bounds, so the loop below can index both
        // lists with the same k.
        if (!aArr || !bArr || a.heap_->bounds.size() != b.heap_->bounds.size()) return false;
        for (size_t k = 0; k < a.heap_->bounds.size(); ++k)
            if (a.heap_->bounds[k].low != b.heap_->bounds[k].low || a.heap_->bounds[k].high != b.heap_->bounds[k].high) return false;
        // Elements are compared with this same operator, nested arrays included. The element types
        // are not compared, so an Integer array holding 1 equals a Double array holding 1.
        return a.heap_->elems == b.heap_->elems;
    }
    auto numeric = [](uint16_t t) { return IsOrdinalType(t) || IsFloatType(t) || t == varBoolean; };
    auto text = [](uint16_t t) { return t == varOleStr || t == varString; };
    // The two text kinds are equal when their bytes are, whatever their tags. Text and numbers do
    // not mix: "1" and 1 differ in type below and are unequal.
    if (text(a.vt_) && text(b.vt_)) return a.s_ == b.s_;
    if (numeric(a.vt_) && numeric(b.vt_)) {
        bool exact = (IsOrdinalType(a.vt_) || a.vt_ == varBoolean) && (IsOrdinalType(b.vt_) || b.vt_ == varBoolean);
        // Integers are compared as integers because 9007199254740993 and 9007199254740992 would be
        // the same double. A Boolean takes part as -1 or 0, so True equals -1 and not 1.
        if (exact) return Deref().AsInt64() == other.Deref().AsInt64();
        // Comparing the scaled integers avoids rounding in large amounts.
        if (a.vt_ == varCurrency && b.vt_ == varCurrency) return a.i_ == b.i_;
        return Deref().AsDouble() == other.Deref().AsDouble();
    }
    // What remains must have the same type, so Unassigned and Null are unequal to each other.
    if (a.vt_ != b.vt_) return false;
    switch (a.vt_) {
        case varEmpty: case varNull: return true;
        case varError: return a.i_ == b.i_;
        // Identity of the object counts, not its contents; two nil handles are equal.
        case varDispatch: return a.DispatchValue() == b.DispatchValue();
        default: return false;
    }
}

// ---- free functions ----

bool VarIsEmpty(const OleVariant& v) { return v.IsEmpty(); }
bool VarIsNull(const OleVariant& v) { return v.IsNull(); }
bool VarIsArray(const OleVariant& v) { return v.IsArray(); }
bool VarIsStr(const OleVariant& v) { return v.IsText(); }
std::string VarToStr(const OleVariant& v) { return v.AsString(); }
TVarType VarType(const OleVariant& v) { return v.VarType(); }
OleVariant VarAsType(const OleVariant& v, TVarType type) { return OleVariant::OfType(type, v); }
TDateTime VarToDateTime(const OleVariant& v) { return v.AsDateTime(); }

OleVariant Unassigned() { return OleVariant::Unassigned(); }
OleVariant Null() { return OleVariant::Null(); }
OleVariant EmptyParam() { return OleVariant::EmptyParam(); }
OleVariant VarArrayOf(const std::vector<OleVariant>& values) { return OleVariant::ArrayOf(values); }

OleVariant VarArrayCreate(std::initializer_list<int> bounds, TVarType elementType) {
    // The list must hold whole (low, high) pairs, and this check is what lets the loop read it + 1
    // and advance by two without passing the end.
    if (bounds.size() == 0 || bounds.size() % 2 != 0) ArrayCreateError();
    std::vector<TVarArrayBound> dims;
    for (auto it = bounds.begin(); it != bounds.end(); it += 2) dims.push_back({*it, *(it + 1)});
    return OleVariant::CreateArray(dims, elementType);
}

int VarArrayDimCount(const OleVariant& v) { return v.DimCount(); }
int VarArrayLowBound(const OleVariant& v, int dim) { return v.LowBound(dim); }
int VarArrayHighBound(const OleVariant& v, int dim) { return v.HighBound(dim); }

void VarArrayForEach(const OleVariant& v, const std::function<bool(int, const OleVariant&)>& visit) {
    const OleVariant& a = v.Deref();
    if (!a.IsArray()) NotArrayError();
    if (a.DimCount() != 1) throw EVariantError("Variant array of one dimension expected");
    const int64_t high = a.HighBound(1);
    for (int64_t i = a.LowBound(1); i <= high; ++i) {
        const int index = static_cast<int>(i);
        if (!visit(index, a.GetElement({index}))) return;
    }
}

TVarArrayIndexes VarArrayIndexes(const OleVariant& v, int dim) {
    const OleVariant& a = v.Deref();
    return TVarArrayIndexes(a.LowBound(dim), a.HighBound(dim));
}

std::vector<OleVariant> VarArrayElements(const OleVariant& v) {
    std::vector<OleVariant> out;
    const OleVariant& a = v.Deref();
    if (a.IsArray() && a.DimCount() == 1)
        out.reserve(static_cast<size_t>(std::max<int64_t>(0, int64_t{a.HighBound(1)} - a.LowBound(1) + 1)));
    VarArrayForEach(a, [&](int, const OleVariant& e) {
        out.push_back(e.Deref());
        return true;
    });
    return out;
}

std::string VarTypeName(TVarType type) {
    std::string name;
    switch (type & varTypeMask) {
        case varEmpty: name = "Empty"; break;
        case varNull: name = "Null"; break;
        case varSmallint: name = "Smallint"; break;
        case varInteger: name = "Integer"; break;
        case varSingle: name = "Single"; break;
        case varDouble: name = "Double"; break;
        case varCurrency: name = "Currency"; break;
        case varDate: name = "Date"; break;
        case varOleStr: name = "OleStr"; break;
        case varDispatch: name = "Dispatch"; break;
        case varError: name = "Error"; break;
        case varBoolean: name = "Boolean"; break;
        case varVariant: name = "Variant"; break;
        case varShortInt: name = "ShortInt"; break;
        case varByte: name = "Byte"; break;
        case varWord: name = "Word"; break;
        case varLongWord: name = "LongWord"; break;
        case varInt64: name = "Int64"; break;
        case varString: name = "String"; break;
        // A type without a name is shown in hexadecimal, so 0x000D gives "$000D" and building an
        // error message does not itself fail.
        default: name = "$" + IntToHex(type & varTypeMask, 4); break;
    }
    // The array prefix goes on first, so a reference to an array of variants reads "ByRef Array
    // Variant".
    if (type & varArray) name = "Array " + name;
    if (type & varByRef) name = "ByRef " + name;
    return name;
}

void PrintTo(const OleVariant& v, std::ostream* os) {
    *os << VarTypeName(v.VarType());
    if (v.IsArray()) {
        *os << " [";
        if (v.DimCount() == 1) {
            VarArrayForEach(v, [&](int i, const OleVariant& e) {
                if (i != v.LowBound(1)) *os << ", ";
                PrintTo(e, os);
                return true;
            });
        } else {
            *os << v.DimCount() << " dims";
        }
        *os << "]";
        return;
    }
    TVarType t = v.BaseType();
    if (t == varEmpty || t == varNull || t == varDispatch || t == varError) return;
    *os << " \"" << v.AsString() << "\"";
}
