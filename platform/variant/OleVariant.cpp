// The automation variant: tagged storage, the class library's conversion rules and safe arrays whose
// elements are stored first index fastest, as the automation library lays them out.
// Leans on platform/rtl for FloatToStr, IntToStr, the text-to-number routines and DateTimeToStr.
#include "platform/variant/OleVariant.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/variant/Automation.h"

namespace {

constexpr int64_t kParamNotFound = static_cast<int32_t>(0x80020004);  // DISP_E_PARAMNOTFOUND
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

bool IsOrdinalType(unsigned t) {
    switch (t) {
        case varSmallint: case varInteger: case varShortInt: case varByte:
        case varWord: case varLongWord: case varInt64:
            return true;
        default:
            return false;
    }
}

bool IsFloatType(unsigned t) { return t == varSingle || t == varDouble || t == varCurrency || t == varDate; }

// The class library rounds half to even when a float becomes an integer.
double RoundHalfEven(double v) { return std::nearbyint(v); }

bool TextToBool(const std::string& s, bool& value) {
    std::string t = Trim(s);
    if (SameText(t, "True")) { value = true; return true; }
    if (SameText(t, "False")) { value = false; return true; }
    return false;
}

// Dates written by DateTimeToStr ("yyyy-mm-dd[ hh:nn[:ss[.zzz]]]"), "/" accepted as the date separator.
bool TextToDate(const std::string& text, TDateTime& value) {
    std::string s = Trim(text);
    size_t p = 0;
    auto number = [&](int maxDigits, int& out) {
        size_t start = p;
        out = 0;
        while (p < s.size() && p - start < static_cast<size_t>(maxDigits) && s[p] >= '0' && s[p] <= '9')
            out = out * 10 + (s[p++] - '0');
        return p > start;
    };
    int y, m, d, hh = 0, nn = 0, ss = 0, zzz = 0;
    if (!number(4, y) || p >= s.size() || (s[p] != '-' && s[p] != '/')) return false;
    char sep = s[p++];
    if (!number(2, m) || p >= s.size() || s[p++] != sep || !number(2, d)) return false;
    TDateTime date;
    if (!TryEncodeDate(y, m, d, date)) return false;
    if (p < s.size()) {
        if (s[p++] != ' ') return false;
        while (p < s.size() && s[p] == ' ') ++p;
        if (!number(2, hh) || p >= s.size() || s[p++] != ':' || !number(2, nn)) return false;
        if (p < s.size()) {
            if (s[p++] != ':' || !number(2, ss)) return false;
            if (p < s.size()) {
                if (s[p++] != '.' || !number(3, zzz)) return false;
            }
        }
        if (p != s.size()) return false;
    }
    TDateTime time = 0;
    if (!TryEncodeTime(hh, nn, ss, zzz, time)) return false;
    value = date < 0 ? date - time : date + time;
    return true;
}

}  // namespace

struct OleVariant::Impl {
    uint16_t vt = varEmpty;          // base type; for arrays varArray | element type; varByRef alone for references
    int64_t i = 0;                   // ordinals, Boolean (0/1), Currency scaled by 10000, error code
    double d = 0;                    // Single, Double, Date
    std::string s;                   // both text kinds, UTF-8
    IDispatchPtr disp;
    std::vector<TVarArrayBound> bounds;
    std::vector<OleVariant> elems;   // first index fastest
    OleVariant* ref = nullptr;
};

static const OleVariant::Impl& EmptyImpl() {
    static const OleVariant::Impl empty;
    return empty;
}

const OleVariant::Impl& OleVariant::data() const { return impl_ ? *impl_ : EmptyImpl(); }

OleVariant::Impl& OleVariant::mut() {
    if (!impl_) impl_ = std::make_unique<Impl>();
    return *impl_;
}

// ---- construction ----

OleVariant::OleVariant() = default;
OleVariant::OleVariant(bool v) { mut().vt = varBoolean; impl_->i = v ? 1 : 0; }
OleVariant::OleVariant(int v) { mut().vt = varInteger; impl_->i = v; }
OleVariant::OleVariant(unsigned v) { mut().vt = varLongWord; impl_->i = v; }
OleVariant::OleVariant(long v) { mut().vt = varInt64; impl_->i = v; }
OleVariant::OleVariant(long long v) { mut().vt = varInt64; impl_->i = v; }
OleVariant::OleVariant(unsigned long v) : OleVariant(static_cast<unsigned long long>(v)) {}
OleVariant::OleVariant(unsigned long long v) {
    if (v > static_cast<unsigned long long>(std::numeric_limits<int64_t>::max()))
        throw EVariantError("Overflow while converting variant of type (UInt64) into type (Int64)");
    mut().vt = varInt64;
    impl_->i = static_cast<int64_t>(v);
}
OleVariant::OleVariant(double v) { mut().vt = varDouble; impl_->d = v; }
OleVariant::OleVariant(const char* v) : OleVariant(std::string(v ? v : "")) {}
OleVariant::OleVariant(char* v) : OleVariant(static_cast<const char*>(v)) {}
OleVariant::OleVariant(const std::string& v) { mut().vt = varOleStr; impl_->s = v; }
OleVariant::OleVariant(std::string&& v) { mut().vt = varOleStr; impl_->s = std::move(v); }
OleVariant::OleVariant(std::string_view v) : OleVariant(std::string(v)) {}
OleVariant::OleVariant(IDispatchPtr v) { mut().vt = varDispatch; impl_->disp = std::move(v); }

OleVariant::OleVariant(const OleVariant& other)
    : impl_(other.impl_ ? std::make_unique<Impl>(*other.impl_) : nullptr) {}
OleVariant::OleVariant(OleVariant&& other) noexcept = default;
OleVariant& OleVariant::operator=(const OleVariant& other) {
    if (this != &other) {
        // Copy first: other may live inside our own array.
        std::unique_ptr<Impl> copy = other.impl_ ? std::make_unique<Impl>(*other.impl_) : nullptr;
        impl_ = std::move(copy);
    }
    return *this;
}
OleVariant& OleVariant::operator=(OleVariant&& other) noexcept {
    if (this != &other) {
        std::unique_ptr<Impl> taken = std::move(other.impl_);
        impl_ = std::move(taken);
    }
    return *this;
}
OleVariant::~OleVariant() = default;

OleVariant OleVariant::Unassigned() { return OleVariant(); }

OleVariant OleVariant::Null() {
    OleVariant v;
    v.mut().vt = varNull;
    return v;
}

OleVariant OleVariant::EmptyParam() {
    OleVariant v;
    v.mut().vt = varError;
    v.impl_->i = kParamNotFound;
    return v;
}

OleVariant OleVariant::FromDate(TDateTime value) {
    OleVariant v;
    v.mut().vt = varDate;
    v.impl_->d = value;
    return v;
}

OleVariant OleVariant::FromCurrency(double value) {
    double scaled = RoundHalfEven(value * kCurrencyScale);
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) OverflowError(varDouble, varCurrency);
    OleVariant v;
    v.mut().vt = varCurrency;
    v.impl_->i = static_cast<int64_t>(scaled);
    return v;
}

OleVariant OleVariant::AnsiText(std::string value) {
    OleVariant v;
    v.mut().vt = varString;
    v.impl_->s = std::move(value);
    return v;
}

OleVariant OleVariant::WideText(std::string value) { return OleVariant(std::move(value)); }

OleVariant OleVariant::ByRef(OleVariant* target) {
    if (!target) throw EVariantError("Invalid argument");
    OleVariant v;
    v.mut().vt = varByRef;
    v.impl_->ref = &target->Deref();
    return v;
}

static OleVariant DefaultElement(TVarType elementType) {
    if (elementType == varVariant) return OleVariant();
    if (elementType == varDispatch) return OleVariant(IDispatchPtr());
    return OleVariant::OfType(elementType, OleVariant(0));
}

OleVariant OleVariant::OfType(TVarType type, const OleVariant& value) {
    const OleVariant& src = value.Deref();
    TVarType from = src.VarType();
    unsigned base = type & varTypeMask;
    if (type & (varArray | varByRef)) CastError(from, type);
    if (src.IsArray()) {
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
                if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) OverflowError(from, type);
                d = static_cast<float>(d);
            }
            OleVariant v(d);
            v.impl_->vt = static_cast<uint16_t>(base);
            return v;
        }
        case varCurrency:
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
            if (src.data().vt == base) return src;
            OleVariant v;
            v.mut().vt = static_cast<uint16_t>(base);
            v.impl_->i = ToOrdinal(src, static_cast<TVarType>(base));
            return v;
        }
        default:
            CastError(from, type);
    }
}

// ---- type tests ----

TVarType OleVariant::VarType() const {
    const Impl& d = data();
    if (d.ref) return static_cast<TVarType>(d.ref->VarType() | varByRef);
    return static_cast<TVarType>(d.vt);
}

TVarType OleVariant::BaseType() const { return static_cast<TVarType>(Deref().data().vt & varTypeMask); }
bool OleVariant::IsEmpty() const { return Deref().data().vt == varEmpty; }
bool OleVariant::IsNull() const { return Deref().data().vt == varNull; }
bool OleVariant::IsEmptyParam() const {
    const Impl& d = Deref().data();
    return d.vt == varError && d.i == kParamNotFound;
}
bool OleVariant::IsArray() const { return (Deref().data().vt & varArray) != 0; }
bool OleVariant::IsByRef() const { return data().ref != nullptr; }
bool OleVariant::IsText() const {
    uint16_t t = Deref().data().vt;
    return t == varOleStr || t == varString;
}
bool OleVariant::IsNumeric() const {
    uint16_t t = Deref().data().vt;
    return IsOrdinalType(t) || t == varSingle || t == varDouble || t == varCurrency;
}
bool OleVariant::IsOrdinal() const { return IsOrdinalType(Deref().data().vt); }
bool OleVariant::IsFloat() const { return IsFloatType(Deref().data().vt); }
bool OleVariant::IsDispatch() const { return Deref().data().vt == varDispatch; }

const OleVariant& OleVariant::Deref() const { return data().ref ? *data().ref : *this; }
OleVariant& OleVariant::Deref() { return impl_ && impl_->ref ? *impl_->ref : *this; }

void OleVariant::Assign(const OleVariant& value) {
    OleVariant copy = value.Deref();
    Deref() = std::move(copy);
}

// ---- conversions ----

std::string OleVariant::AsString() const {
    const Impl& d = Deref().data();
    if (d.vt & varArray) CastError(VarType(), varString);
    switch (d.vt) {
        case varEmpty: case varNull:
            return "";
        case varBoolean:
            return d.i ? "True" : "False";
        case varSingle: case varDouble:
            return FloatToStr(d.d);
        case varCurrency:
            return FloatToStr(static_cast<double>(d.i) / kCurrencyScale);
        case varDate:
            return DateTimeToStr(d.d);
        case varOleStr: case varString:
            return d.s;
        default:
            if (IsOrdinalType(d.vt)) return IntToStr(d.i);
            CastError(VarType(), varString);
    }
}

// Integer value of v for the ordinal type target, range-checked against it.
int64_t OleVariant::ToOrdinal(const OleVariant& value, TVarType target) {
    const OleVariant& v = value.Deref();
    const Impl& d = v.data();
    TVarType from = v.VarType();
    if (d.vt & varArray) CastError(from, target);
    auto fromFloat = [&](double f) -> int64_t {
        double r = RoundHalfEven(f);
        if (!std::isfinite(r) || r < -9.2233720368547758e18 || r >= 9.2233720368547758e18)
            OverflowError(from, target);
        return static_cast<int64_t>(r);
    };
    int64_t n;
    switch (d.vt) {
        case varEmpty:
            n = 0;
            break;
        case varBoolean:
            n = d.i ? -1 : 0;  // the automation TRUE
            break;
        case varSingle: case varDouble: case varDate:
            n = fromFloat(d.d);
            break;
        case varCurrency:
            n = fromFloat(static_cast<double>(d.i) / kCurrencyScale);
            break;
        case varOleStr: case varString: {
            double f;
            bool b;
            if (TryStrToInt64(d.s, n)) break;
            if (TryStrToFloat(d.s, f)) { n = fromFloat(f); break; }
            if (TextToBool(d.s, b)) { n = b ? -1 : 0; break; }
            CastError(from, target);
        }
        default:
            if (!IsOrdinalType(d.vt)) CastError(from, target);
            n = d.i;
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
    if (n < lo || n > hi) OverflowError(from, target);
    return n;
}

int64_t OleVariant::AsInt64() const { return ToOrdinal(*this, varInt64); }
int OleVariant::AsInteger() const { return static_cast<int>(ToOrdinal(*this, varInteger)); }

double OleVariant::AsDouble() const {
    const Impl& d = Deref().data();
    TVarType from = Deref().VarType();
    if (d.vt & varArray) CastError(from, varDouble);
    switch (d.vt) {
        case varEmpty:
            return 0;
        case varBoolean:
            return d.i ? -1 : 0;
        case varSingle: case varDouble: case varDate:
            return d.d;
        case varCurrency:
            return static_cast<double>(d.i) / kCurrencyScale;
        case varOleStr: case varString: {
            double f;
            if (TryStrToFloat(d.s, f)) return f;
            bool b;
            if (TextToBool(d.s, b)) return b ? -1 : 0;
            CastError(from, varDouble);
        }
        default:
            if (IsOrdinalType(d.vt)) return static_cast<double>(d.i);
            CastError(from, varDouble);
    }
}

double OleVariant::AsCurrency() const {
    const OleVariant& v = Deref();
    if (v.data().vt == varCurrency) return static_cast<double>(v.data().i) / kCurrencyScale;
    return static_cast<double>(FromCurrency(v.AsDouble()).data().i) / kCurrencyScale;
}

bool OleVariant::AsBoolean() const {
    const Impl& d = Deref().data();
    TVarType from = Deref().VarType();
    if (d.vt & varArray) CastError(from, varBoolean);
    switch (d.vt) {
        case varEmpty:
            return false;
        case varBoolean:
            return d.i != 0;
        case varSingle: case varDouble: case varDate:
            return d.d != 0;
        case varCurrency:
            return d.i != 0;
        case varOleStr: case varString: {
            bool b;
            if (TextToBool(d.s, b)) return b;
            double f;
            if (TryStrToFloat(d.s, f)) return f != 0;
            CastError(from, varBoolean);
        }
        default:
            if (IsOrdinalType(d.vt)) return d.i != 0;
            CastError(from, varBoolean);
    }
}

TDateTime OleVariant::AsDateTime() const {
    const Impl& d = Deref().data();
    TVarType from = Deref().VarType();
    if (d.vt & varArray) CastError(from, varDate);
    switch (d.vt) {
        case varEmpty:
            return 0;
        case varDate: case varSingle: case varDouble:
            return d.d;
        case varOleStr: case varString: {
            TDateTime t;
            if (TextToDate(d.s, t)) return t;
            CastError(from, varDate);
        }
        default:
            if (IsOrdinalType(d.vt) || d.vt == varCurrency || d.vt == varBoolean) return AsDouble();
            CastError(from, varDate);
    }
}

IDispatchPtr OleVariant::AsDispatch() const {
    const Impl& d = Deref().data();
    if (d.vt == varDispatch) return d.disp;
    if (d.vt == varEmpty) return nullptr;
    CastError(Deref().VarType(), varDispatch);
}

// ---- arrays ----

OleVariant OleVariant::CreateArray(const std::vector<TVarArrayBound>& bounds, TVarType elementType) {
    unsigned et = elementType;
    bool allowed = et == varVariant || et == varBoolean || et == varOleStr || et == varString ||
                   et == varDispatch || IsOrdinalType(et) || IsFloatType(et);
    if (!allowed || bounds.empty()) ArrayCreateError();
    size_t total = 1;
    for (const TVarArrayBound& b : bounds) {
        if (b.count() < 0) ArrayCreateError();
        total *= static_cast<size_t>(b.count());
        if (total > (size_t{1} << 28)) ArrayCreateError();
    }
    OleVariant v;
    Impl& d = v.mut();
    d.vt = static_cast<uint16_t>(varArray | et);
    d.bounds = bounds;
    d.elems.assign(total, DefaultElement(elementType));
    return v;
}

OleVariant OleVariant::ArrayOf(std::initializer_list<OleVariant> values) {
    return ArrayOf(std::vector<OleVariant>(values));
}

OleVariant OleVariant::ArrayOf(const std::vector<OleVariant>& values) {
    OleVariant v;
    Impl& d = v.mut();
    d.vt = varArray | varVariant;
    d.bounds = {TVarArrayBound{0, static_cast<int>(values.size()) - 1}};
    d.elems.reserve(values.size());
    for (const OleVariant& e : values) d.elems.push_back(e.Deref());
    return v;
}

OleVariant OleVariant::ArrayOf(std::vector<OleVariant>&& values) {
    OleVariant v;
    Impl& d = v.mut();
    d.vt = varArray | varVariant;
    d.bounds = {TVarArrayBound{0, static_cast<int>(values.size()) - 1}};
    d.elems.reserve(values.size());
    for (OleVariant& e : values) {
        if (e.IsByRef()) d.elems.push_back(e.Deref());
        else d.elems.push_back(std::move(e));
    }
    return v;
}

int OleVariant::DimCount() const {
    const Impl& d = Deref().data();
    return (d.vt & varArray) ? static_cast<int>(d.bounds.size()) : 0;
}

int OleVariant::LowBound(int dim) const {
    const Impl& d = Deref().data();
    if (!(d.vt & varArray)) NotArrayError();
    if (dim < 1 || dim > static_cast<int>(d.bounds.size())) BoundsError();
    return d.bounds[static_cast<size_t>(dim - 1)].low;
}

int OleVariant::HighBound(int dim) const {
    const Impl& d = Deref().data();
    if (!(d.vt & varArray)) NotArrayError();
    if (dim < 1 || dim > static_cast<int>(d.bounds.size())) BoundsError();
    return d.bounds[static_cast<size_t>(dim - 1)].high;
}

TVarType OleVariant::ArrayElementType() const {
    const Impl& d = Deref().data();
    if (!(d.vt & varArray)) NotArrayError();
    return static_cast<TVarType>(d.vt & varTypeMask);
}

static size_t ElementOffset(const std::vector<TVarArrayBound>& bounds, const std::vector<int>& indices) {
    if (indices.size() != bounds.size()) BoundsError();
    size_t offset = 0, stride = 1;
    for (size_t k = 0; k < bounds.size(); ++k) {
        const TVarArrayBound& b = bounds[k];
        if (indices[k] < b.low || indices[k] > b.high) BoundsError();
        offset += static_cast<size_t>(indices[k] - b.low) * stride;
        stride *= static_cast<size_t>(b.count());
    }
    return offset;
}

const OleVariant& OleVariant::GetElement(const std::vector<int>& indices) const {
    const Impl& d = Deref().data();
    if (!(d.vt & varArray)) NotArrayError();
    return d.elems[ElementOffset(d.bounds, indices)];
}

void OleVariant::PutElement(const std::vector<int>& indices, const OleVariant& value) {
    OleVariant& self = Deref();
    if (!self.IsArray()) NotArrayError();
    Impl& d = *self.impl_;
    size_t at = ElementOffset(d.bounds, indices);
    TVarType et = static_cast<TVarType>(d.vt & varTypeMask);
    OleVariant stored = et == varVariant ? value.Deref() : OfType(et, value);
    d.elems[at] = std::move(stored);
}

void OleVariant::PutElement(const std::vector<int>& indices, OleVariant&& value) {
    OleVariant& self = Deref();
    if (!self.IsArray()) NotArrayError();
    Impl& d = *self.impl_;
    size_t at = ElementOffset(d.bounds, indices);
    TVarType et = static_cast<TVarType>(d.vt & varTypeMask);
    if (et != varVariant || value.IsByRef()) return PutElement(indices, static_cast<const OleVariant&>(value));
    d.elems[at] = std::move(value);
}

void OleVariant::Redim(int newHigh) {
    OleVariant& self = Deref();
    if (!self.IsArray()) NotArrayError();
    Impl& d = *self.impl_;
    TVarArrayBound& last = d.bounds.back();
    if (newHigh < last.low - 1) BoundsError();
    size_t others = 1;
    for (size_t k = 0; k + 1 < d.bounds.size(); ++k) others *= static_cast<size_t>(d.bounds[k].count());
    last.high = newHigh;
    // The last index varies slowest, so growing or shrinking it keeps every other element in place.
    TVarType et = static_cast<TVarType>(d.vt & varTypeMask);
    d.elems.resize(others * static_cast<size_t>(last.count()), DefaultElement(et));
}

// ---- automation ----

static IDispatch& DispatchOf(const OleVariant& v) {
    const OleVariant& d = v.Deref();
    IDispatchPtr p = d.IsDispatch() ? d.AsDispatch() : nullptr;
    if (!p) throw EVariantError("Variant does not reference an automation object");
    return *p;
}

OleVariant OleVariant::Invoke(const std::string& member, std::vector<OleVariant> args) const {
    IDispatchPtr keep = Deref().IsDispatch() ? Deref().AsDispatch() : nullptr;  // alive for the call
    return DispatchOf(*this).Invoke(member, InvokeKind::Method, args);
}

OleVariant OleVariant::Get(const std::string& property, std::vector<OleVariant> args) const {
    IDispatchPtr keep = Deref().IsDispatch() ? Deref().AsDispatch() : nullptr;
    return DispatchOf(*this).Invoke(property, InvokeKind::PropertyGet, args);
}

void OleVariant::Put(const std::string& property, const OleVariant& value) const {
    IDispatchPtr keep = Deref().IsDispatch() ? Deref().AsDispatch() : nullptr;
    std::vector<OleVariant> args{value.Deref()};
    DispatchOf(*this).Invoke(property, InvokeKind::PropertyPut, args);
}

// ---- comparison ----

bool OleVariant::operator==(const OleVariant& other) const {
    const Impl& a = Deref().data();
    const Impl& b = other.Deref().data();
    bool aArr = a.vt & varArray, bArr = b.vt & varArray;
    if (aArr || bArr) {
        if (!aArr || !bArr || a.bounds.size() != b.bounds.size()) return false;
        for (size_t k = 0; k < a.bounds.size(); ++k)
            if (a.bounds[k].low != b.bounds[k].low || a.bounds[k].high != b.bounds[k].high) return false;
        return a.elems == b.elems;
    }
    auto numeric = [](uint16_t t) { return IsOrdinalType(t) || IsFloatType(t) || t == varBoolean; };
    auto text = [](uint16_t t) { return t == varOleStr || t == varString; };
    if (text(a.vt) && text(b.vt)) return a.s == b.s;
    if (numeric(a.vt) && numeric(b.vt)) {
        bool exact = (IsOrdinalType(a.vt) || a.vt == varBoolean) && (IsOrdinalType(b.vt) || b.vt == varBoolean);
        if (exact) return Deref().AsInt64() == other.Deref().AsInt64();
        if (a.vt == varCurrency && b.vt == varCurrency) return a.i == b.i;
        return Deref().AsDouble() == other.Deref().AsDouble();
    }
    if (a.vt != b.vt) return false;
    switch (a.vt) {
        case varEmpty: case varNull: return true;
        case varError: return a.i == b.i;
        case varDispatch: return a.disp == b.disp;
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
    if (bounds.size() == 0 || bounds.size() % 2 != 0) ArrayCreateError();
    std::vector<TVarArrayBound> dims;
    for (auto it = bounds.begin(); it != bounds.end(); it += 2) dims.push_back({*it, *(it + 1)});
    return OleVariant::CreateArray(dims, elementType);
}

int VarArrayDimCount(const OleVariant& v) { return v.DimCount(); }
int VarArrayLowBound(const OleVariant& v, int dim) { return v.LowBound(dim); }
int VarArrayHighBound(const OleVariant& v, int dim) { return v.HighBound(dim); }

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
        default: name = "$" + IntToHex(type & varTypeMask, 4); break;
    }
    if (type & varArray) name = "Array " + name;
    if (type & varByRef) name = "ByRef " + name;
    return name;
}

void PrintTo(const OleVariant& v, std::ostream* os) {
    *os << VarTypeName(v.VarType());
    if (v.IsArray()) {
        *os << " [";
        if (v.DimCount() == 1) {
            for (int i = v.LowBound(1); i <= v.HighBound(1); ++i) {
                if (i != v.LowBound(1)) *os << ", ";
                PrintTo(v[i], os);
            }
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
