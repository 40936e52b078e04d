// Property paths and values: dotted paths through object properties, colour and cursor identifiers,
// enumeration and set texts with blanks, and failures reported by the result.
#include "core/LangCommon.h"

#include <gtest/gtest.h>

#include "ByNameControls.h"

namespace {

// An unknown name gives different results by position: as the last step ("Nothing") it is ignored
// and the result is true, but as an earlier step ("Missing.Color") the path cannot go on and the
// result is false. A value that does not convert also gives false and leaves the property as it
// was.
TEST(SetPropertyValue, PathsIdentifiersAndTexts) {
    struct Case {
        const char* path;
        OleVariant value;
        bool result;
        std::function<bool(const TLabel&)> check;
    };
    const Case cases[] = {
        {"Font.Color", OleVariant("clRed"), true, [](const TLabel& l) { return l.Font()->Color() == clRed; }},
        {"font.color", OleVariant(" clBlue "), true, [](const TLabel& l) { return l.Font()->Color() == clBlue; }},
        {"Font.Color", OleVariant("255"), true, [](const TLabel& l) { return l.Font()->Color() == 255; }},
        {"Font.Color", OleVariant(65280), true, [](const TLabel& l) { return l.Font()->Color() == 65280; }},
        {"Font.Color", OleVariant("notAColour"), false, [](const TLabel& l) { return l.Font()->Color() == clWindowText; }},
        {"Font.Style", OleVariant(" [fsBold, fsItalic] "), true,
         [](const TLabel& l) { return l.Font()->Style() == (fsBold | fsItalic); }},
        {"Cursor", OleVariant("crHourGlass"), true, [](const TLabel& l) { return l.Cursor == crHourGlass; }},
        {"Align", OleVariant("  alClient "), true, [](const TLabel& l) { return l.Align == alClient; }},
        {"Align", OleVariant(2), true, [](const TLabel& l) { return l.Align == alBottom; }},
        {"Align", OleVariant("alMiddle"), false, [](const TLabel& l) { return l.Align == alNone; }},
        {"Left", OleVariant("40"), true, [](const TLabel& l) { return l.Left == 40; }},
        {"Left", OleVariant("forty"), false, [](const TLabel& l) { return l.Left == 8; }},
        {"Caption", OleVariant("期间"), true, [](const TLabel& l) { return l.Caption == "期间"; }},
        {"Nothing", OleVariant("x"), true, [](const TLabel&) { return true; }},  // absent: nothing set
        {"Missing.Color", OleVariant("clRed"), false, [](const TLabel& l) { return l.Font()->Color() == clWindowText; }},
        {"Left.Color", OleVariant("clRed"), false, [](const TLabel&) { return true; }},  // not an object
    };
    // Each case gets a new label, so one case's value cannot satisfy the next one's check. Failing
    // cases are checked against the starting values, such as Left at 8 and Align at alNone.
    for (const Case& c : cases) {
        TComponent owner(nullptr);
        auto* label = AddControl<TLabel>(&owner, "lbMG001");
        // Gives the font a known colour, which the failing colour cases expect to find unchanged.
        label->Font()->SetColor(clWindowText);
        EXPECT_EQ(SetPropertyValue(label, c.path, c.value), c.result) << c.path;
        EXPECT_TRUE(c.check(*label)) << c.path;
    }
    EXPECT_FALSE(SetPropertyValue(nullptr, "Caption", OleVariant("x")));
}

// This variant throws where SetPropertyValue returns false. Only a step on the way to the property
// raises; an unknown last name is still ignored.
TEST(SetPropertyPath, RaisesForAMissingStep) {
    TComponent owner(nullptr);
    auto* label = AddControl<TLabel>(&owner, "lbMG001");
    EXPECT_THROW(SetPropertyPath(label, "Missing.Color", OleVariant("clRed")), EPropertyError);
    EXPECT_NO_THROW(SetPropertyPath(label, "Font.Nothing", OleVariant("x")));
}

// Names match without regard to case. A property that is not an object, an unknown name and a null
// object all give nullptr rather than an exception.
TEST(GetObjectProperty, ClassKindOnly) {
    TComponent owner(nullptr);
    auto* label = AddControl<TLabel>(&owner, "lbMG001");
    EXPECT_EQ(GetObjectProperty(label, "font"), label->Font());
    EXPECT_EQ(GetObjectProperty(label, "Left"), nullptr);
    EXPECT_EQ(GetObjectProperty(label, "Nothing"), nullptr);
    EXPECT_EQ(GetObjectProperty(nullptr, "Font"), nullptr);
}

}  // namespace
