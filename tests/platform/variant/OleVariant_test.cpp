// OleVariant: type tags, the class library's conversion rules, arrays with bounds and by-reference values.
#include "platform/variant/OleVariant.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Runs fn and answers the EVariantError message, or "" when nothing was raised.
std::string VariantErrorOf(const std::function<void()>& fn) {
    // Only EVariantError is turned into text. Any other exception leaves the function and fails
    // the calling test, so a wrong exception type cannot pass for the expected message. A raised
    // error with an empty message would look the same as no error.
    try {
        fn();
    } catch (const EVariantError& e) {
        return e.Message();
    }
    return "";
}

// The tag follows from the C++ type of the argument, not from its value: 42 gives varInteger, 42u
// varLongWord and 42LL varInt64. Narrow text becomes varOleStr by default, and only AnsiText asks
// for varString.
TEST(OleVariantTags, EachConstructorKeepsItsType) {
    struct Case { const char* what; OleVariant v; TVarType type; };
    // An array's tag is its element type with the varArray flag or-ed in, so the last row compares
    // the whole combination and not the flag alone.
    const Case cases[] = {
        {"default", OleVariant(), varEmpty},
        {"Null", OleVariant::Null(), varNull},
        {"EmptyParam", OleVariant::EmptyParam(), varError},
        {"bool", OleVariant(true), varBoolean},
        {"int", OleVariant(42), varInteger},
        {"unsigned", OleVariant(42u), varLongWord},
        {"long long", OleVariant(42LL), varInt64},
        {"size_t", OleVariant(size_t{7}), varInt64},
        {"double", OleVariant(1.5), varDouble},
        {"date", OleVariant::FromDate(45000.25), varDate},
        {"currency", OleVariant::FromCurrency(12.34), varCurrency},
        {"literal", OleVariant("abc"), varOleStr},
        {"std::string", OleVariant(std::string("abc")), varOleStr},
        {"string_view", OleVariant(std::string_view("abc")), varOleStr},
        {"AnsiText", OleVariant::AnsiText("abc"), varString},
        {"WideText", OleVariant::WideText("abc"), varOleStr},
        {"dispatch", OleVariant(IDispatchPtr()), varDispatch},
        {"array", OleVariant::ArrayOf({1, 2}), static_cast<TVarType>(varArray | varVariant)},
    };
    // The row's name goes into the failure output, because two tags printed as bare numbers would
    // not tell which constructor was wrong.
    for (const Case& c : cases) EXPECT_EQ(c.v.VarType(), c.type) << c.what;
}

// Three ways of holding no value that must not be confused. Each predicate answers true for its
// own state only, and no two of the states compare equal.
TEST(OleVariantTags, UnassignedNullAndEmptyParamAreDistinct) {
    OleVariant u, n = OleVariant::Null(), p = OleVariant::EmptyParam();
    EXPECT_TRUE(u.IsEmpty());
    EXPECT_FALSE(u.IsNull());
    EXPECT_FALSE(u.IsEmptyParam());
    EXPECT_TRUE(n.IsNull());
    EXPECT_FALSE(n.IsEmpty());
    EXPECT_TRUE(p.IsEmptyParam());
    EXPECT_FALSE(p.IsEmpty());
    EXPECT_FALSE(p.IsNull());
    EXPECT_NE(u, n);
    EXPECT_NE(u, p);
    EXPECT_NE(n, p);
    // The free functions must answer the same states as the static factory and the default
    // constructor, so code may use either form in a comparison.
    EXPECT_EQ(n, Null());
    EXPECT_EQ(u, Unassigned());
}

// IsNumeric and IsFloat overlap without covering each other. Currency is both, a date is stored as
// a float but does not count as numeric, and a Boolean is none of the four.
TEST(OleVariantTags, PredicatesFollowTheType) {
    struct Case { OleVariant v; bool text, numeric, ordinal, isFloat; };
    const Case cases[] = {
        {OleVariant("x"), true, false, false, false},
        {OleVariant::AnsiText("x"), true, false, false, false},
        {OleVariant(3), false, true, true, false},
        {OleVariant(3LL), false, true, true, false},
        {OleVariant(3.0), false, true, false, true},
        {OleVariant::FromCurrency(3), false, true, false, true},
        {OleVariant::FromDate(3), false, false, false, true},
        {OleVariant(true), false, false, false, false},
        {OleVariant::Null(), false, false, false, false},
    };
    for (const Case& c : cases) {
        // The four checks below carry no text of their own, so the trace adds the row's value to a
        // failure of any of them.
        SCOPED_TRACE(::testing::PrintToString(c.v));
        EXPECT_EQ(c.v.IsText(), c.text);
        EXPECT_EQ(c.v.IsNumeric(), c.numeric);
        EXPECT_EQ(c.v.IsOrdinal(), c.ordinal);
        EXPECT_EQ(c.v.IsFloat(), c.isFloat);
    }
}

// A double is written with at most 15 significant digits. 0.1 + 0.2 is slightly more than 0.3 in
// binary and still reads "0.3", and a third stops after fifteen 3s. Currency is rounded to four
// decimals, 12.345678 to 12.3457, and trailing zeros are dropped. Null gives empty text here
// instead of raising.
TEST(OleVariantConvert, ToText) {
    struct Case { OleVariant v; std::string text; };
    const Case cases[] = {
        {OleVariant(), ""},
        {OleVariant::Null(), ""},
        {OleVariant(true), "True"},
        {OleVariant(false), "False"},
        {OleVariant(-17), "-17"},
        {OleVariant(9000000000LL), "9000000000"},
        {OleVariant(0.1 + 0.2), "0.3"},
        {OleVariant(1.0 / 3.0), "0.333333333333333"},
        {OleVariant(2.5), "2.5"},
        {OleVariant(-2.5), "-2.5"},
        {OleVariant(100.0), "100"},
        {OleVariant::FromCurrency(12.345678), "12.3457"},
        {OleVariant::FromCurrency(5), "5"},
        {OleVariant("中文"), "中文"},
        {OleVariant::AnsiText("abc"), "abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.AsString(), c.text) << ::testing::PrintToString(c.v);
}

// The expected text is computed by DateTimeToStr and not written out, so the test holds for
// whatever date format that function uses. The second check covers a date at midnight, with no
// time part.
TEST(OleVariantConvert, DateToTextUsesDateTimeToStr) {
    TDateTime d = EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 7, 0);
    EXPECT_EQ(OleVariant::FromDate(d).AsString(), DateTimeToStr(d));
    EXPECT_EQ(OleVariant::FromDate(EncodeDate(2024, 2, 29)).AsString(), DateTimeToStr(EncodeDate(2024, 2, 29)));
}

// Surrounding blanks and exponents are accepted, and the words true and false read as -1 and 0. A
// fraction is rounded on the way to an integer, a tie going to the even neighbour: "2.5" gives 2
// but "3.5" gives 4.
TEST(OleVariantConvert, TextToNumber) {
    struct Case { const char* text; int integer; double real; };
    const Case cases[] = {
        {"42", 42, 42},
        {" -7 ", -7, -7},
        {"3.25", 3, 3.25},
        {"2.5", 2, 2.5},   // half to even
        {"3.5", 4, 3.5},
        {"1E3", 1000, 1000},
        {"True", -1, -1},
        {"false", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OleVariant(c.text).AsInteger(), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(OleVariant(c.text).AsDouble(), c.real) << c.text;
    }
}

// Two message forms are kept apart. "Could not convert" means that the source has no reading in
// the target type; "Overflow" means that it is a number outside the target's range, such as
// 5000000000 against the Integer limit of 2147483647. The source is named by its tag, so the same
// kind of text appears as OleStr or as String.
TEST(OleVariantConvert, BadConversionsRaiseWithTheClassLibraryText) {
    struct Case { const char* what; std::function<void()> fn; std::string message; };
    const Case cases[] = {
        {"text to Integer", [] { (void)OleVariant("12a").AsInteger(); },
         "Could not convert variant of type (OleStr) into type (Integer)"},
        {"empty text to Double", [] { (void)OleVariant("").AsDouble(); },
         "Could not convert variant of type (OleStr) into type (Double)"},
        {"ansi text to Int64", [] { (void)OleVariant::AnsiText("x").AsInt64(); },
         "Could not convert variant of type (String) into type (Int64)"},
        {"Null to Integer", [] { (void)OleVariant::Null().AsInteger(); },
         "Could not convert variant of type (Null) into type (Integer)"},
        {"Null to Double", [] { (void)OleVariant::Null().AsDouble(); },
         "Could not convert variant of type (Null) into type (Double)"},
        {"Null to Boolean", [] { (void)OleVariant::Null().AsBoolean(); },
         "Could not convert variant of type (Null) into type (Boolean)"},
        {"Null to Date", [] { (void)OleVariant::Null().AsDateTime(); },
         "Could not convert variant of type (Null) into type (Date)"},
        {"text to Boolean", [] { (void)OleVariant("maybe").AsBoolean(); },
         "Could not convert variant of type (OleStr) into type (Boolean)"},
        {"text to Date", [] { (void)OleVariant("2024-02-30").AsDateTime(); },
         "Could not convert variant of type (OleStr) into type (Date)"},
        {"array to text", [] { (void)OleVariant::ArrayOf({1}).AsString(); },
         "Could not convert variant of type (Array Variant) into type (String)"},
        {"EmptyParam to text", [] { (void)OleVariant::EmptyParam().AsString(); },
         "Could not convert variant of type (Error) into type (String)"},
        {"text to dispatch", [] { (void)OleVariant("x").AsDispatch(); },
         "Could not convert variant of type (OleStr) into type (Dispatch)"},
        {"Int64 overflow into Integer", [] { (void)OleVariant(5000000000LL).AsInteger(); },
         "Overflow while converting variant of type (Int64) into type (Integer)"},
        {"double overflow into Integer", [] { (void)OleVariant(1e12).AsInteger(); },
         "Overflow while converting variant of type (Double) into type (Integer)"},
    };
    for (const Case& c : cases) EXPECT_EQ(VariantErrorOf(c.fn), c.message) << c.what;
}

// An unassigned variant converts without an error where Null raises, as the Null rows of the table
// above show. Code that must notice a missing value therefore cannot rely on the conversion and
// has to ask IsEmpty.
TEST(OleVariantConvert, UnassignedReadsAsZeroFalseAndNoObject) {
    OleVariant u;
    EXPECT_EQ(u.AsInteger(), 0);
    EXPECT_EQ(u.AsDouble(), 0);
    EXPECT_FALSE(u.AsBoolean());
    EXPECT_EQ(u.AsDispatch(), nullptr);
}

// Both separators are accepted and the time may leave out its seconds. A moment is the sum of a
// day number and a fraction of a day, so the comparison allows for rounding in the last bits.
TEST(OleVariantConvert, TextToDate) {
    struct Case { const char* text; TDateTime expected; };
    const Case cases[] = {
        {"2024-01-31", EncodeDate(2024, 1, 31)},
        {"2024/01/31", EncodeDate(2024, 1, 31)},
        {"2024-01-31 10:20", EncodeDate(2024, 1, 31) + EncodeTime(10, 20, 0, 0)},
        {"2024-01-31 10:20:30", EncodeDate(2024, 1, 31) + EncodeTime(10, 20, 30, 0)},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(OleVariant(c.text).AsDateTime(), c.expected) << c.text;
}

// Any number other than zero is true. 0.5 shows that the value is not rounded to an integer first,
// since half to even would make it 0 and so false. Text may be a word in any case, with blanks
// around it, or a number.
TEST(OleVariantConvert, BooleanRules) {
    struct Case { OleVariant v; bool expected; };
    const Case cases[] = {
        {OleVariant(0), false}, {OleVariant(-1), true}, {OleVariant(2), true},
        {OleVariant(0.0), false}, {OleVariant(0.5), true},
        {OleVariant("TRUE"), true}, {OleVariant(" false "), false}, {OleVariant("0"), false}, {OleVariant("7"), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.AsBoolean(), c.expected) << ::testing::PrintToString(c.v);
}

// The result is checked by tag and by text, because a value can look right under the wrong tag.
// 3.75 becomes the Smallint 4, "1.23456" is cut to currency's four decimals as 1.2346, and true
// becomes the integer -1.
TEST(OleVariantConvert, OfTypeChangesTagAndChecksRange) {
    struct Case { OleVariant v; TVarType to; std::string text; };
    const Case cases[] = {
        {OleVariant("12"), varInteger, "12"},
        {OleVariant(12), varOleStr, "12"},
        {OleVariant(12), varString, "12"},
        {OleVariant(3.75), varSmallint, "4"},
        {OleVariant(200), varByte, "200"},
        {OleVariant("1.23456"), varCurrency, "1.2346"},
        {OleVariant(true), varInteger, "-1"},
        {OleVariant(1), varBoolean, "True"},
    };
    for (const Case& c : cases) {
        OleVariant r = VarAsType(c.v, c.to);
        EXPECT_EQ(r.VarType(), c.to) << c.text;
        EXPECT_EQ(r.AsString(), c.text);
    }
    // A Byte holds 0 to 255 and a Word starts at 0, so 300 and -1 must raise instead of wrapping
    // to 44 and 65535.
    EXPECT_EQ(VariantErrorOf([] { (void)VarAsType(OleVariant(300), varByte); }),
              "Overflow while converting variant of type (Integer) into type (Byte)");
    EXPECT_EQ(VariantErrorOf([] { (void)VarAsType(OleVariant(-1), varWord); }),
              "Overflow while converting variant of type (Integer) into type (Word)");
    // Asking for the type is stricter than reading the text: AsString on Null answers "", while
    // changing Null to varOleStr raises.
    EXPECT_EQ(VariantErrorOf([] { (void)VarAsType(OleVariant::Null(), varOleStr); }),
              "Could not convert variant of type (Null) into type (OleStr)");
}

// Values are equal when they belong to the same class and hold the same value, whatever their
// exact tags. Integers, doubles and currency form one class and both kinds of text another. Arrays
// are compared by bounds and elements, and unassigned is not equal to 0 although it converts to 0.
TEST(OleVariantCompare, SameClassAndValue) {
    struct Case { OleVariant a, b; bool equal; };
    const Case cases[] = {
        {OleVariant(1), OleVariant(1LL), true},
        {OleVariant(1), OleVariant(1.0), true},
        {OleVariant::FromCurrency(1.5), OleVariant(1.5), true},
        {OleVariant(1), OleVariant(2), false},
        {OleVariant("a"), OleVariant::AnsiText("a"), true},
        {OleVariant("a"), OleVariant("A"), false},  // ordinal
        {OleVariant("1"), OleVariant(1), false},    // text and number are different classes
        {OleVariant::Null(), OleVariant::Null(), true},
        {OleVariant(), OleVariant(), true},
        {OleVariant(), OleVariant(0), false},
        {OleVariant::ArrayOf({1, "x"}), OleVariant::ArrayOf({1, "x"}), true},
        {OleVariant::ArrayOf({1, "x"}), OleVariant::ArrayOf({1, "y"}), false},
        {OleVariant::ArrayOf({1}), VarArrayCreate({1, 1}, varVariant), false},  // other bounds
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << ::testing::PrintToString(c.a) << " vs " << ::testing::PrintToString(c.b);
}

// The bounds are listed as pairs of low and high. {1, 3, -2, 0} therefore makes a first dimension
// of 1..3 and a second of -2..0, nine elements in all. Dimensions are counted from 1.
TEST(OleVariantArray, DimensionsHaveTheirOwnBounds) {
    OleVariant a = VarArrayCreate({1, 3, -2, 0}, varVariant);
    EXPECT_EQ(a.DimCount(), 2);
    EXPECT_EQ(VarArrayLowBound(a, 1), 1);
    EXPECT_EQ(VarArrayHighBound(a, 1), 3);
    EXPECT_EQ(VarArrayLowBound(a, 2), -2);
    EXPECT_EQ(VarArrayHighBound(a, 2), 0);
    // i * 10 + j differs for all nine elements (8 to 10, 18 to 20, 28 to 30), so two index pairs
    // falling on the same element would show.
    for (int i = 1; i <= 3; ++i)
        for (int j = -2; j <= 0; ++j) a.PutElement({i, j}, i * 10 + j);
    // Reading starts only after the last write, so an element overwritten by a later put is
    // noticed.
    for (int i = 1; i <= 3; ++i)
        for (int j = -2; j <= 0; ++j) EXPECT_EQ(a.GetElement({i, j}).AsInteger(), i * 10 + j);
    // An element of a varVariant array keeps the type of the value put into it, here an integer.
    EXPECT_TRUE(a.GetElement({2, -1}).IsOrdinal());
}

// Bad indices, bad dimension numbers and a wrong count of indices share one message. Reading a
// bound of a plain value and creating an impossible array each have their own.
TEST(OleVariantArray, OutOfBoundsAndMisuseRaise) {
    OleVariant a = VarArrayCreate({0, 2}, varVariant);
    const std::string bounds = "Variant or safe array index out of bounds";
    struct Case { const char* what; std::function<void()> fn; std::string message; };
    // {3, 1} would need -1 elements and is refused. A high bound exactly one below the low one
    // means zero elements and is allowed, as the empty arrays further down show.
    const Case cases[] = {
        {"below", [&] { (void)a[-1]; }, bounds},
        {"above", [&] { (void)a[3]; }, bounds},
        {"too many indices", [&] { (void)a.GetElement({0, 0}); }, bounds},
        {"dimension 0", [&] { (void)a.LowBound(0); }, bounds},
        {"dimension 2", [&] { (void)a.HighBound(2); }, bounds},
        {"not an array", [] { (void)OleVariant(1).HighBound(1); }, "Variant is not an array"},
        {"no dimensions", [] { (void)OleVariant::CreateArray({}); }, "Error creating variant or safe array"},
        {"odd bounds list", [] { (void)VarArrayCreate({0}, varVariant); }, "Error creating variant or safe array"},
        {"negative count", [] { (void)VarArrayCreate({3, 1}, varVariant); }, "Error creating variant or safe array"},
    };
    for (const Case& c : cases) EXPECT_EQ(VariantErrorOf(c.fn), c.message) << c.what;
}

// With bounds 0 and -1 a loop from the low to the high bound runs zero times, so callers need no
// special case for an empty array.
TEST(OleVariantArray, EmptyArrayOfHasHighBelowLow) {
    OleVariant a = VarArrayOf({});
    EXPECT_TRUE(a.IsArray());
    EXPECT_EQ(a.LowBound(1), 0);
    EXPECT_EQ(a.HighBound(1), -1);
}

// Elements of a typed array start as the zero of their type and not as unassigned, and a put
// converts to the element type: the text "15" is stored as the integer 15.
TEST(OleVariantArray, TypedElementsConvertOnPut) {
    OleVariant a = VarArrayCreate({0, 1}, varInteger);
    EXPECT_EQ(a[0].VarType(), varInteger);
    EXPECT_EQ(a[0].AsInteger(), 0);
    a.PutElement({1}, "15");
    EXPECT_EQ(a[1].VarType(), varInteger);
    EXPECT_EQ(a[1].AsInteger(), 15);
    EXPECT_THROW(a.PutElement({1}, "x"), EVariantError);
    EXPECT_EQ(a[1].AsInteger(), 15);  // a failed put leaves the element alone
}

// ArrayOf takes its own copy of a nested array, so changing inner afterwards does not reach outer.
// Copying outer is just as deep: 99 goes into the copy only, and the original keeps 1.
TEST(OleVariantArray, NestedArraysAreValuesAndCopiesAreDeep) {
    OleVariant inner = OleVariant::ArrayOf({"a", "b"});
    OleVariant outer = OleVariant::ArrayOf({1, inner});
    inner.PutElement({0}, "changed");
    EXPECT_EQ(outer[1][0].AsString(), "a");
    OleVariant copy = outer;
    copy.PutElement({0}, 99);
    EXPECT_EQ(outer[0].AsInteger(), 1);
    EXPECT_TRUE(outer[1].IsArray());
    EXPECT_EQ(outer[1].HighBound(1), 1);
}

// The right side is an element of the array that the assignment replaces, so its value has to be
// secured before the old elements are released. Afterwards a is the former inner array, and a[1]
// reads 2.
TEST(OleVariantArray, AssigningAnElementToItsArrayIsSafe) {
    OleVariant a = OleVariant::ArrayOf({OleVariant::ArrayOf({1, 2}), 3});
    a = a[0];
    EXPECT_EQ(a[1].AsInteger(), 2);
}

// Redim takes the new high bound, not a count: from 0..2, Redim(4) gives five elements and
// Redim(0) leaves one. Surviving elements keep their values and new ones are unassigned.
TEST(OleVariantArray, RedimKeepsElements) {
    OleVariant a = OleVariant::ArrayOf({1, 2, 3});
    a.Redim(4);
    EXPECT_EQ(a.HighBound(1), 4);
    EXPECT_EQ(a[2].AsInteger(), 3);
    EXPECT_TRUE(a[4].IsEmpty());
    a.Redim(0);
    EXPECT_EQ(a.HighBound(1), 0);
    EXPECT_EQ(a[0].AsInteger(), 1);

    // Only the last dimension changes, here from 0..0 to 0..2. Element {1, 0} must still be found
    // under its indices although the number of elements per row has grown from one to three. New
    // Integer elements read 0.
    OleVariant m = VarArrayCreate({0, 1, 0, 0}, varInteger);
    m.PutElement({1, 0}, 7);
    m.Redim(2);
    EXPECT_EQ(m.GetElement({1, 0}).AsInteger(), 7);
    EXPECT_EQ(m.GetElement({1, 2}).AsInteger(), 0);

    // Grown, an array keeps the bound of its creation (2^28 elements); refused, it stays as it was.
    const int kTop = std::numeric_limits<int>::max();
    EXPECT_EQ(VariantErrorOf([&] { a.Redim(kTop); }), "Error creating variant or safe array");
    // m has two rows, so a high bound of 2^27 would need 2 * (2^27 + 1) elements, just over the
    // limit of 2^28. The limit applies to the product of the dimensions and not to the one being
    // resized.
    EXPECT_EQ(VariantErrorOf([&] { m.Redim(1 << 27); }), "Error creating variant or safe array");
    EXPECT_EQ(a.HighBound(1), 0);
    EXPECT_EQ(m.HighBound(2), 2);
    EXPECT_EQ(m.GetElement({1, 0}).AsInteger(), 7);
    // From the smallest int up to 0 the difference of the bounds is 2^31, one more than an int can
    // hold, so the element count must be worked out in a wider type before it is compared with the
    // limit.
    OleVariant low = OleVariant::CreateArray({{std::numeric_limits<int>::min(), std::numeric_limits<int>::min()}});
    EXPECT_EQ(VariantErrorOf([&] { low.Redim(0); }), "Error creating variant or safe array") << "a span of 2^31";
}

// Bounds come from outside; a walk to the largest int must end there, not wrap past it.
TEST(OleVariantArray, ElementWalksEndAtTheBoundsWhateverTheyAre) {
    constexpr int kTop = std::numeric_limits<int>::max(), kBottom = std::numeric_limits<int>::min();
    struct Case { int low, high; std::vector<int> indices; };
    // The rows put the bounds at both ends of the int range, where low - 1 or high + 1 does not
    // fit, and add two arrays without elements.
    const Case cases[] = {
        {kTop - 2, kTop, {kTop - 2, kTop - 1, kTop}},
        {kTop, kTop, {kTop}},
        {kBottom, kBottom + 1, {kBottom, kBottom + 1}},
        {kTop, kTop - 1, {}},  // low above high: no elements
        {0, -1, {}},
    };
    for (const Case& c : cases) {
        OleVariant a = OleVariant::CreateArray({{c.low, c.high}});
        // The prepared list is walked instead of the bounds, since a plain loop up to the largest
        // int would overflow in its last step. Each element holds its own index, so the walks
        // below can check value and position together.
        for (int i : c.indices) a.PutElement({i}, i);
        std::vector<int> seen;
        // The callback gets the index in the array's own bounds and answers whether to go on.
        VarArrayForEach(a, [&](int i, const OleVariant& e) {
            EXPECT_EQ(e.AsInteger(), i);
            seen.push_back(i);
            return true;
        });
        EXPECT_EQ(seen, c.indices) << c.low << ".." << c.high;
        // The array is handed over by reference, so this also checks that VarArrayElements looks
        // through a reference. The sizes must agree before the loop below may index both lists.
        std::vector<OleVariant> elements = VarArrayElements(OleVariant::ByRef(&a));
        ASSERT_EQ(elements.size(), c.indices.size());
        for (size_t k = 0; k < elements.size(); ++k) EXPECT_EQ(elements[k].AsInteger(), c.indices[k]);
        // The same bounds as the second dimension of a two-dimensional array, walked by its indexes.
        OleVariant table = OleVariant::CreateArray({{0, 0}, {c.low, c.high}});
        // The first dimension has the single index 0, so i + j is simply j and the walk can be
        // compared with the same list as before.
        std::vector<int> walked;
        for (int i : VarArrayIndexes(table, 1))
            for (int j : VarArrayIndexes(table, 2)) walked.push_back(i + j);
        EXPECT_EQ(walked, c.indices) << "two dimensions, " << c.low << ".." << c.high;
    }
    int visits = 0;
    // The callback answers true on the first visit (1 < 2) and false on the second (2 < 2), so the
    // third element is not visited.
    VarArrayForEach(OleVariant::ArrayOf({1, 2, 3}), [&](int, const OleVariant&) { return ++visits < 2; });
    EXPECT_EQ(visits, 2) << "the walk stops when asked";
    EXPECT_EQ(VariantErrorOf([] { VarArrayElements(OleVariant(1)); }), "Variant is not an array");
    EXPECT_EQ(VariantErrorOf([] { VarArrayElements(VarArrayCreate({0, 1, 0, 1}, varVariant)); }),
              "Variant array of one dimension expected");
}

// The reference reports the tag of what it points at, plus varByRef, and BaseType leaves that flag
// out. Assign writes into the target and may change its type, which the reference then follows:
// after "new" it counts as text.
TEST(OleVariantByRef, ReadsAndWritesGoThroughToTheTarget) {
    OleVariant target = 5;
    OleVariant ref = OleVariant::ByRef(&target);
    EXPECT_TRUE(ref.IsByRef());
    EXPECT_EQ(ref.VarType(), static_cast<TVarType>(varInteger | varByRef));
    EXPECT_EQ(ref.BaseType(), varInteger);
    EXPECT_EQ(ref.AsInteger(), 5);
    ref.Assign("new");
    EXPECT_EQ(target.AsString(), "new");
    EXPECT_TRUE(ref.IsText());
    // A reference to a reference points at the final target, so it does not depend on the variant
    // in between.
    OleVariant refToRef = OleVariant::ByRef(&ref);  // collapses onto the first target
    refToRef.Assign(8);
    EXPECT_EQ(target.AsInteger(), 8);
    EXPECT_THROW(OleVariant::ByRef(nullptr), EVariantError);
}

// Element access and bounds also pass through the reference, so a callee given an array by
// reference can change the caller's elements.
TEST(OleVariantByRef, ArrayThroughAReference) {
    OleVariant target = OleVariant::ArrayOf({1, 2});
    OleVariant ref = OleVariant::ByRef(&target);
    ref.PutElement({1}, 20);
    EXPECT_EQ(target[1].AsInteger(), 20);
    EXPECT_EQ(ref.HighBound(1), 1);
}

// A moved-from variant is defined to be unassigned and can be given a new value at once.
TEST(OleVariantMove, MovedFromReadsAsUnassigned) {
    OleVariant a = "text";
    OleVariant b = std::move(a);
    EXPECT_EQ(b.AsString(), "text");
    EXPECT_TRUE(a.IsEmpty());  // NOLINT(bugprone-use-after-move): the state is defined
    a = 3;
    EXPECT_EQ(a.AsInteger(), 3);
}

// One value of each kind of storage goes through copy, self-assignment and move: long text, plain
// numbers, an empty object pointer, an array and a reference.
TEST(OleVariantMove, CopiesAndMovesKeepEveryKindOfValue) {
    OleVariant target = 1;
    const OleVariant values[] = {OleVariant("a text longer than any inline buffer of a string"), OleVariant(2.5),
                                 OleVariant::FromCurrency(1.25), OleVariant::EmptyParam(), OleVariant(IDispatchPtr()),
                                 OleVariant::ArrayOf({1, "x"}), OleVariant::ByRef(&target)};
    for (const OleVariant& v : values) {
        SCOPED_TRACE(::testing::PrintToString(v));
        OleVariant copy = v;
        // The tag is compared separately because operator== takes numbers of different tags as
        // equal, so a currency turned into a double would pass the comparison below.
        EXPECT_EQ(copy.VarType(), v.VarType());
        EXPECT_EQ(copy, v);
        OleVariant& self = copy;
        copy = self;   // self-assignment keeps the value
        EXPECT_EQ(copy, v);
        // Moving a variant onto itself must not empty it, although moving into another variant
        // empties the source, as the lines below check.
        copy = std::move(self);
        EXPECT_EQ(copy, v);
        OleVariant moved;
        moved = std::move(copy);
        EXPECT_EQ(moved, v);
        EXPECT_TRUE(copy.IsEmpty());  // NOLINT(bugprone-use-after-move): the state is defined
        EXPECT_FALSE(copy.IsByRef());
    }
}

// Assign and operator= differ on a reference. Assign writes through to the target, while operator=
// replaces the variant itself and leaves the target alone, so a callee that wants to hand back a
// value has to use Assign.
TEST(OleVariantByRef, ACopyIsAnotherReferenceToTheSameTarget) {
    OleVariant target = 5;
    OleVariant ref = OleVariant::ByRef(&target);
    OleVariant copy = ref;
    EXPECT_TRUE(copy.IsByRef());
    copy.Assign("through the copy");
    EXPECT_EQ(target.AsString(), "through the copy");
    EXPECT_EQ(ref.AsString(), "through the copy");
    copy = 3;   // plain assignment replaces the reference itself
    EXPECT_FALSE(copy.IsByRef());
    EXPECT_EQ(target.AsString(), "through the copy");
}

}  // namespace
