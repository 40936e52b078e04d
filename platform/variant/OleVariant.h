// Stand-in for the automation variant (OleVariant): the value type that crosses into the host, the
// application server and the COM services. Unassigned, Null and the missing parameter are three
// distinct states; text and wide text are both UTF-8 but keep their own type tags, because callers test them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/rtl/DateUtils.h"

enum TVarType : uint16_t {
    varEmpty = 0x0000,     // Unassigned
    varNull = 0x0001,
    varSmallint = 0x0002,
    varInteger = 0x0003,
    varSingle = 0x0004,
    varDouble = 0x0005,
    varCurrency = 0x0006,
    varDate = 0x0007,
    varOleStr = 0x0008,    // wide text
    varDispatch = 0x0009,
    varError = 0x000A,     // EmptyParam is varError with DISP_E_PARAMNOTFOUND
    varBoolean = 0x000B,
    varVariant = 0x000C,
    varShortInt = 0x0010,
    varByte = 0x0011,
    varWord = 0x0012,
    varLongWord = 0x0013,
    varInt64 = 0x0014,
    varString = 0x0100,    // 8-bit text of the class library
    varTypeMask = 0x0FFF,
    varArray = 0x2000,
    varByRef = 0x4000,
};

class IDispatch;
class OleVariant;
using IDispatchPtr = std::shared_ptr<IDispatch>;

// Bounds of one array dimension, inclusive.
struct TVarArrayBound {
    int low = 0;
    int high = -1;
    int64_t count() const { return static_cast<int64_t>(high) - low + 1; }   // 64-bit: the span of two ints
};

class OleVariant {
public:
    OleVariant() = default;                         // Unassigned
    OleVariant(bool v);
    OleVariant(int v) : vt_(varInteger), i_(v) {}
    OleVariant(unsigned v);
    OleVariant(long v);
    OleVariant(long long v);
    OleVariant(unsigned long v);                    // varInt64 (raises EVariantError above the Int64 range)
    OleVariant(unsigned long long v);
    OleVariant(double v) : vt_(varDouble), d_(v) {}
    OleVariant(const char* v);                      // wide text (what assigning a string to an OleVariant makes)
    OleVariant(char* v);
    OleVariant(const std::string& v);
    OleVariant(std::string&& v) : vt_(varOleStr), s_(std::move(v)) {}
    OleVariant(std::string_view v) : vt_(varOleStr), s_(v) {}
    OleVariant(IDispatchPtr v);
    // An automation object of a derived class (std::make_shared<TMyObject>()).
    template <class T, class = std::enable_if_t<std::is_convertible_v<std::shared_ptr<T>, IDispatchPtr>>>
    OleVariant(std::shared_ptr<T> v) : OleVariant(IDispatchPtr(std::move(v))) {}
    // Any other pointer would silently become a Boolean.
    template <class T>
    OleVariant(T*) = delete;

    OleVariant(const OleVariant& other);
    // Inline with the destructor: packets build and free millions of these.
    OleVariant(OleVariant&& other) noexcept
        : vt_(other.vt_), i_(other.i_), s_(std::move(other.s_)), heap_(std::move(other.heap_)) {
        other.vt_ = varEmpty;
        other.i_ = 0;
        other.s_.clear();
    }
    OleVariant& operator=(const OleVariant& other);
    OleVariant& operator=(OleVariant&& other) noexcept;
    ~OleVariant() = default;

    static OleVariant Unassigned();
    static OleVariant Null() {
        OleVariant v;
        v.vt_ = varNull;
        return v;
    }
    static OleVariant EmptyParam();                 // an optional argument left out
    static OleVariant FromDate(TDateTime value);
    static OleVariant FromCurrency(double value);
    static OleVariant AnsiText(std::string value);  // varString
    static OleVariant WideText(std::string value);  // varOleStr
    static OleVariant OfType(TVarType type, const OleVariant& value);  // VarAsType
    // A reference to another variant; reads and writes go through to the target, which must outlive it.
    static OleVariant ByRef(OleVariant* target);

    TVarType VarType() const;        // of the value, with varArray/varByRef flags as set
    TVarType BaseType() const;       // VarType() & varTypeMask of the dereferenced value
    bool IsEmpty() const;            // Unassigned
    bool IsNull() const;
    bool IsEmptyParam() const;
    bool IsArray() const;
    bool IsByRef() const;
    bool IsText() const;             // varOleStr or varString
    bool IsNumeric() const;          // integer kinds, floats, currency
    bool IsOrdinal() const;          // integer kinds
    bool IsFloat() const;            // single, double, currency, date
    bool IsDispatch() const;

    // The class library's conversions: Null and Unassigned to text give "", floats use 15 significant
    // digits, booleans give "True"/"False", text to a number raises EVariantError on bad input,
    // Null to a number raises EVariantError.
    std::string AsString() const;
    int AsInteger() const;
    int64_t AsInt64() const;
    double AsDouble() const;
    double AsCurrency() const;        // rounded to 4 decimals, as the class library's Currency holds it
    bool AsBoolean() const;
    TDateTime AsDateTime() const;
    IDispatchPtr AsDispatch() const;  // raises EVariantError when not a dispatch handle

    // Writes through a by-reference variant; otherwise replaces the value.
    void Assign(const OleVariant& value);
    // The value behind a by-reference variant (itself otherwise).
    const OleVariant& Deref() const;
    OleVariant& Deref();

    // Arrays of one or more dimensions, each with its own bounds.
    static OleVariant CreateArray(const std::vector<TVarArrayBound>& bounds, TVarType elementType = varVariant);
    static OleVariant ArrayOf(std::initializer_list<OleVariant> values);  // 1-dimensional, from 0
    static OleVariant ArrayOf(const std::vector<OleVariant>& values);
    static OleVariant ArrayOf(std::vector<OleVariant>&& values);        // takes the elements over, no copies
    int DimCount() const;                       // 0 when not an array
    int LowBound(int dim) const;                // dim from 1; raises EVariantError out of range
    int HighBound(int dim) const;
    TVarType ArrayElementType() const;
    const OleVariant& GetElement(const std::vector<int>& indices) const;   // raises when out of bounds
    void PutElement(const std::vector<int>& indices, const OleVariant& value);
    void PutElement(const std::vector<int>& indices, OleVariant&& value);  // moves nested arrays in
    // One-dimensional shorthand.
    const OleVariant& operator[](int index) const { return GetElement({index}); }
    void Redim(int newHigh);                    // last dimension of a 1-dim array

    // Late-bound automation on a dispatch handle (see Automation.h); member names ignore case.
    OleVariant Invoke(const std::string& member, std::vector<OleVariant> args = {}) const;
    OleVariant Get(const std::string& property, std::vector<OleVariant> args = {}) const;
    void Put(const std::string& property, const OleVariant& value) const;

    // Same type class and value: numbers compare by value, texts ordinally, Null equals Null.
    bool operator==(const OleVariant& other) const;
    bool operator!=(const OleVariant& other) const { return !(*this == other); }

    struct Heap;
    struct HeapFree {   // out of line: Heap is complete only in OleVariant.cpp
        void operator()(Heap* h) const noexcept;
    };

private:
    static int64_t ToOrdinal(const OleVariant& v, TVarType target);
    void Swap(OleVariant& other) noexcept;
    IDispatchPtr DispatchValue() const;
    Heap& heap();

    // Scalars and texts live here; only arrays and dispatch handles own a Heap. A moved-from
    // variant is Unassigned.
    uint16_t vt_ = varEmpty;   // base type; for arrays varArray | element type; varByRef alone for references
    union {
        int64_t i_ = 0;        // ordinals, Boolean (0/1), Currency scaled by 10000, error code
        double d_;             // Single, Double, Date
        OleVariant* ref_;      // by-reference target
    };
    std::string s_;            // both text kinds, UTF-8
    std::unique_ptr<Heap, HeapFree> heap_;
};

bool VarIsEmpty(const OleVariant& v);
bool VarIsNull(const OleVariant& v);
bool VarIsArray(const OleVariant& v);
bool VarIsStr(const OleVariant& v);
std::string VarToStr(const OleVariant& v);
TVarType VarType(const OleVariant& v);
OleVariant VarAsType(const OleVariant& v, TVarType type);
TDateTime VarToDateTime(const OleVariant& v);

// The class library's free forms of the special values and the array routines.
OleVariant Unassigned();
OleVariant Null();
OleVariant EmptyParam();
OleVariant VarArrayOf(const std::vector<OleVariant>& values);
// Bounds in pairs (low, high) per dimension, like VarArrayCreate([0, 4, 1, 3], varVariant).
OleVariant VarArrayCreate(std::initializer_list<int> bounds, TVarType elementType);
int VarArrayDimCount(const OleVariant& v);
int VarArrayLowBound(const OleVariant& v, int dim);
int VarArrayHighBound(const OleVariant& v, int dim);
// Calls visit(index, element) for each element of a one-dimensional array in index order until it
// returns false. The index runs in 64 bits, so bounds that end at the largest int end the walk
// instead of wrapping; the element count is bounded where arrays are made. Raises EVariantError when
// v is not a one-dimensional array.
void VarArrayForEach(const OleVariant& v, const std::function<bool(int index, const OleVariant& element)>& visit);
// The elements of a one-dimensional array in index order, walked as VarArrayForEach walks them.
std::vector<OleVariant> VarArrayElements(const OleVariant& v);
// The indexes of one dimension of an array, low bound to high bound, for a walk over several
// dimensions: `for (int i : VarArrayIndexes(v, 1))`. The count runs in 64 bits, so a high bound at the
// largest int ends the walk instead of wrapping. Raises as HighBound does for a dimension v lacks.
class TVarArrayIndexes {
public:
    class Iterator {
    public:
        explicit Iterator(int64_t at) : at_(at) {}
        int operator*() const { return static_cast<int>(at_); }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        int64_t at_;
    };
    TVarArrayIndexes(int low, int high) : low_(low), end_(std::max<int64_t>(low, int64_t{high} + 1)) {}
    Iterator begin() const { return Iterator(low_); }
    Iterator end() const { return Iterator(end_); }

private:
    int64_t low_, end_;
};
TVarArrayIndexes VarArrayIndexes(const OleVariant& v, int dim);
// Name of the type as the class library prints it in conversion errors ("String", "Integer", "Null", ...).
std::string VarTypeName(TVarType type);

// Lets GoogleTest print variants in failure messages: type name and text.
void PrintTo(const OleVariant& v, std::ostream* os);
