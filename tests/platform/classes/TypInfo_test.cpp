// Type information: properties by name with their kinds and type names, enumerations, sets and
// identifier maps, method values saved and restored by name, the class registry and published fields.
#include "platform/classes/TypInfo.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/platform/classes/support/TestClasses.h"
#include "platform/classes/Graphics.h"

namespace {

// Reaches properties, enumerations, sets, events and classes through their names at run time. A
// name leads to a property description, whose kind decides how a value is converted and which
// typed accessor fits. Classes are found in a shared registry that also creates components, and a
// component's name fills the matching field of its owner. The registry outlives each test, so a
// test that withdraws a class must register it again before it ends.
class PropertiesByName : public ::testing::Test {
protected:
    // Must stay above the panel: members are initialised in this order, and the panel's
    // initialiser passes the address of the root.
    TTestRoot root{nullptr};
    TTestPanel* panel = new TTestPanel(&root);
};

TEST_F(PropertiesByName, KindsAndTypeNames) {
    struct Case { const char* name; TTypeKind kind; const char* type; };
    // The kind alone does not identify a type: Width, Color and Cursor are all tkInteger and
    // differ in type name. Boolean counts as an enumeration and TDateTime as a float. The entry
    // "tag" also shows that lookup ignores case, since the property is listed as Tag.
    const Case cases[] = {
        {"Caption", tkLString, "TCaption"}, {"Align", tkEnumeration, "TTestAlign"},
        {"Visible", tkEnumeration, "Boolean"}, {"Width", tkInteger, "Integer"},
        {"Ratio", tkFloat, "Double"}, {"Color", tkInteger, "TColor"},
        {"Cursor", tkInteger, "TCursor"}, {"Style", tkSet, "TFontStyles"},
        {"Accel", tkChar, "Char"}, {"Big", tkInt64, "Int64"}, {"Value", tkVariant, "Variant"},
        {"When", tkFloat, "TDateTime"}, {"Font", tkClass, "TFont"}, {"Items", tkClass, "TStringList"},
        {"Columns", tkClass, "TCollection"}, {"OnClick", tkMethod, "TMethod"},
        {"Name", tkLString, "String"}, {"tag", tkInteger, "Integer"},
    };
    for (const Case& c : cases) {
        const TPropInfo* p = GetPropInfo(panel, c.name);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(p->Kind(), c.kind) << c.name;
        EXPECT_EQ(p->TypeName(), c.type) << c.name;
    }
    // An unknown name and a null object both give a null result here; the functions that read or
    // set a value raise instead.
    EXPECT_EQ(GetPropInfo(panel, "NoSuch"), nullptr);
    EXPECT_EQ(GetPropInfo(nullptr, "Caption"), nullptr);
}

TEST_F(PropertiesByName, ListedAncestorsFirstInDeclarationOrder) {
    std::vector<std::string> names;
    for (const TPropInfo* p : GetPropList(panel)) names.push_back(p->Name());
    // Guards the fixed indexes below. Name and Tag come first because they belong to an ancestor,
    // then the panel's own Caption and Align.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "Name");
    EXPECT_EQ(names[1], "Tag");
    EXPECT_EQ(names[2], "Caption");
    EXPECT_EQ(names[3], "Align");
}

TEST_F(PropertiesByName, SetPropValueConvertsByKind) {
    struct Case { const char* name; OleVariant value; const char* readBack; };
    // Each value is written in one form and read back as text. The number 7.5 is rounded to 8, not
    // cut to 7, and an enumeration takes either a name or an ordinal, so 2 becomes taBottom. Set
    // names may come with or without brackets and are read back without them here.
    const Case cases[] = {
        {"Caption", "标题", "标题"},
        {"Align", " taClient ", "taClient"},        // enumeration names trimmed, any case
        {"Align", "TATOP", "taTop"},
        {"Align", 2, "taBottom"},
        {"Visible", "False", "False"},
        {"Visible", true, "True"},
        {"Width", "120", "120"},
        {"Width", 7.5, "8"},
        {"Ratio", "0.25", "0.25"},
        {"Style", "[fsBold, fsItalic]", "fsBold,fsItalic"},
        {"Style", " fsUnderline ", "fsUnderline"},
        {"Style", "[]", ""},
        {"Accel", "X", "X"},
        {"Big", "9000000000", "9000000000"},
        {"Value", OleVariant::Null(), ""},
    };
    for (const Case& c : cases) {
        SetPropValue(panel, c.name, c.value);
        EXPECT_EQ(GetPropValue(panel, c.name).AsString(), c.readBack) << c.name;
    }
    // The last Style case in the table was "[]", so this must follow the loop directly, before
    // Style is set again.
    EXPECT_EQ(panel->Style, static_cast<TFontStyles>(0));
    SetPropValue(panel, "Style", "fsBold,fsStrikeOut");
    EXPECT_EQ(panel->Style, static_cast<TFontStyles>(fsBold | fsStrikeOut));
}

TEST_F(PropertiesByName, BadValuesRaiseAndLeaveTheValue) {
    // Known starting values that none of the bad ones match, so any partial write would show in
    // the checks after the loop.
    panel->Width = 5;
    panel->Align = taTop;
    struct Case { const char* name; OleVariant value; };
    const Case cases[] = {
        {"Width", "wide"},           // an integer from non-numeric text
        {"Align", "taLeftish"},
        {"Align", 9},
        {"Style", "[fsBold,fsHuge]"},
        {"Font", "Arial"},           // a class property cannot be set from text
        {"OnClick", "Clicked"},
        {"Accel", "too long"},
    };
    // The failures have different exception classes, so their common base is expected here; the
    // exact types and messages are checked further down.
    for (const Case& c : cases) EXPECT_THROW(SetPropValue(panel, c.name, c.value), Exception) << c.name;
    EXPECT_EQ(panel->Width, 5);
    EXPECT_EQ(panel->Align, taTop);
    try {
        // fsBold is valid, yet the whole set is refused, and the message names only the element
        // that failed.
        SetPropValue(panel, "Style", "[fsBold,fsHuge]");
    } catch (const EPropertyConvertError& e) {
        EXPECT_EQ(e.Message(), "Invalid property element: fsHuge");
    }
    try {
        SetPropValue(panel, "Missing", 1);
        // Reached only if nothing was raised, which would otherwise let the test pass without
        // checking the message.
        FAIL();
    } catch (const EPropertyError& e) {
        EXPECT_EQ(e.Message(), "Property Missing does not exist");
    }
}

TEST_F(PropertiesByName, TypedAccessors) {
    SetOrdProp(panel, "Width", 33);
    EXPECT_EQ(GetOrdProp(panel, "Width"), 33);
    SetStrProp(panel, "Caption", "x");
    EXPECT_EQ(GetStrProp(panel, "Caption"), "x");
    SetEnumProp(panel, "Align", "taClient");
    EXPECT_EQ(GetEnumProp(panel, "Align"), "taClient");
    // The same property read as a number gives the ordinal behind the name.
    EXPECT_EQ(GetOrdProp(panel, "Align"), taClient);
    SetSetProp(panel, "Style", "[fsItalic]");
    // The third argument asks for brackets in the result.
    EXPECT_EQ(GetSetProp(panel, "Style", true), "[fsItalic]");
    SetFloatProp(panel, "Ratio", 1.5);
    EXPECT_DOUBLE_EQ(GetFloatProp(panel, "Ratio"), 1.5);
    EXPECT_EQ(GetObjectProp(panel, "Font"), panel->Font());
    // A typed accessor refuses a property of another kind, even where a conversion to text or
    // number might be thinkable.
    EXPECT_THROW(GetOrdProp(panel, "Caption"), EPropertyConvertError);
    EXPECT_THROW(GetStrProp(panel, "Width"), EPropertyConvertError);
    EXPECT_THROW(SetObjectProp(panel, "Columns", nullptr), EPropertyError);  // read-only
    EXPECT_EQ(PropType(panel, "OnClick"), tkMethod);
    SetPropValue(panel, "When", "2024-03-01");
    // The date was given as text but is held as a date, so it comes back as a date variant.
    EXPECT_EQ(GetPropValue(panel, "When").VarType(), varDate);
    // Passing false asks for the value in its own type, here a boolean variant, where the default
    // call reads the same property as the text "True" or "False".
    EXPECT_EQ(GetPropValue(panel, "Visible", false).VarType(), varBoolean);
}

TEST_F(PropertiesByName, ObjectPropertiesAcceptOnlyTheirClass) {
    TTestPanel other(nullptr);
    // Link keeps the pointer itself, unlike Font below, so it is set back to null while the other
    // panel still exists.
    SetObjectProp(panel, "Link", &other);
    EXPECT_EQ(panel->Link(), &other);
    SetObjectProp(panel, "Link", nullptr);
    EXPECT_EQ(panel->Link(), nullptr);
    TFont font;
    font.SetColor(clRed);
    SetObjectProp(panel, "Font", &font);  // the setter copies
    EXPECT_EQ(panel->Font()->Color(), clRed);
    TStringList notAFont;
    // The class of the object is compared with the class of the property, so a string list is
    // refused for a font.
    EXPECT_THROW(SetObjectProp(panel, "Font", &notAFont), EPropertyConvertError);
}

TEST_F(PropertiesByName, AccessorFunctionsAndLambdas) {
    // HalfWidth has no storage of its own: setting 30 stores a Width of 60, and reading it halves
    // Width again.
    SetPropValue(panel, "HalfWidth", 30);
    EXPECT_EQ(panel->Width, 60);
    EXPECT_EQ(GetOrdProp(panel, "HalfWidth"), 30);
    panel->Caption = "c";
    // This getter computes its result from Caption, and with no setter the property reports itself
    // as not writable and raises on a write.
    EXPECT_EQ(GetStrProp(panel, "ReadOnlyText"), "c!");
    EXPECT_FALSE(GetPropInfo(panel, "ReadOnlyText")->IsWritable());
    EXPECT_THROW(SetPropValue(panel, "ReadOnlyText", "x"), EPropertyError);
    TTestRoot target(nullptr);
    // A typed event is wrapped in the general TMethod before it can be set by name. The property
    // is reached through accessor functions, so the comparison below shows that both directions
    // keep object and method.
    SetMethodProp(panel, "OnDblClick", TMethod(TNotifyEvent(&target, &TTestRoot::Clicked)));
    ASSERT_TRUE(panel->OnDblClick().Assigned());
    EXPECT_EQ(PropType(panel, "OnDblClick"), tkMethod);
    EXPECT_TRUE(GetMethodProp(panel, "OnDblClick") == TMethod(TNotifyEvent(&target, &TTestRoot::Clicked)));
}

TEST(IdentifierMaps, ColoursCursorsAndCharsets) {
    struct Case { const char* type; const char* ident; int64_t value; };
    // The casts matter for values with the top bit set. 0x8000000F as a signed 32-bit number is
    // -2147483633, and it stays so when widened to 64 bits; without the cast the table would hold
    // 2147483663 and the comparison would fail.
    const Case cases[] = {
        {"TColor", "clRed", 0x0000FF}, {"TColor", "clBtnFace", static_cast<int32_t>(0x8000000F)},
        {"TColor", "clWindowText", static_cast<int32_t>(0x80000008)}, {"TColor", "clNone", 0x1FFFFFFF},
        {"TColor", "clInfoBk", static_cast<int32_t>(0x80000018)}, {"TCursor", "crHourGlass", -11},
        {"TCursor", "crDefault", 0}, {"TCursor", "crHandPoint", -21},
        {"TFontCharset", "GB2312_CHARSET", 134}, {"TFontCharset", "CHINESEBIG5_CHARSET", 136},
    };
    for (const Case& c : cases) {
        int64_t v = 0;
        EXPECT_TRUE(IdentToInt(c.type, c.ident, v)) << c.ident;
        EXPECT_EQ(v, c.value) << c.ident;
        std::string back;
        // The way back must return the identifier in its listed spelling, so each value in this
        // table has to map to that very name.
        EXPECT_TRUE(IntToIdent(c.type, c.value, back)) << c.ident;
        EXPECT_EQ(back, c.ident);
    }
    int64_t v;
    EXPECT_TRUE(IdentToInt("TColor", "CLRED", v));  // ignoring case
    EXPECT_FALSE(IdentToInt("TColor", "clReddish", v));
    EXPECT_FALSE(IdentToInt("NoType", "clRed", v));
    EXPECT_EQ(StringToColor("clLime"), clLime);
    EXPECT_EQ(StringToColor("$00C0C0C0"), clSilver);
    EXPECT_EQ(ColorToString(clBtnFace), "clBtnFace");
    // A colour without a name is written as a dollar sign and eight hexadecimal digits, the same
    // form that StringToColor accepts above.
    EXPECT_EQ(ColorToString(0x123456), "$00123456");
    EXPECT_THROW(StringToColor("reddish"), EConvertError);
}

TEST(EnumerationsAndSets, ByName) {
    const TTypeInfo* align = TTypeOf<TTestAlign>::Get();
    EXPECT_EQ(GetEnumName(align, 3), "taClient");
    // The ordinals run from 0 to 3, so 4 has no name; in the other direction an unknown name gives
    // -1. Neither raises.
    EXPECT_EQ(GetEnumName(align, 4), "");
    EXPECT_EQ(GetEnumValue(align, "TACLIENT"), 3);
    EXPECT_EQ(GetEnumValue(align, "nope"), -1);
    const TTypeInfo* styles = FindTypeInfo("TFontStyles");
    ASSERT_NE(styles, nullptr);
    struct Case { const char* text; int64_t bits; };
    // Each element adds one bit: fsBold 1, fsItalic 2, fsUnderline 4, fsStrikeOut 8. Bold and
    // italic therefore give 3 in either order, and 9 is written below as bold and strikeout,
    // lowest bit first.
    const Case cases[] = {
        {"[fsBold,fsItalic]", 3}, {" [ fsItalic , fsBold ] ", 3}, {"fsStrikeOut", 8}, {"[]", 0}, {"", 0},
        {"[FSUNDERLINE]", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(StringToSet(styles, c.text), c.bits) << c.text;
    EXPECT_EQ(SetToString(styles, 9), "[fsBold,fsStrikeOut]");
    EXPECT_EQ(SetToString(styles, 0, false), "");
}

// Follows the usual way of silencing an event for a while: read the handler, set an empty one, and
// put the saved value back later. The saved value has to keep object, method and signature for
// this to work.
TEST(MethodValues, SavedClearedAndRestoredByName) {
    TTestRoot root(nullptr);
    TTestPanel panel(nullptr);
    panel.OnClick = TNotifyEvent(&root, &TTestRoot::Clicked);
    TMethod saved = GetMethodProp(&panel, "OnClick");
    EXPECT_TRUE(saved.Assigned());
    // The signature travels with the value; that is how a later set can refuse an event of another
    // type.
    EXPECT_TRUE(saved.Holds<void(TObject*)>());
    SetMethodProp(&panel, "OnClick", TMethod());
    EXPECT_FALSE(panel.OnClick.Assigned());
    SetMethodProp(&panel, "onclick", saved);
    ASSERT_TRUE(panel.OnClick.Assigned());
    panel.OnClick(&panel);
    EXPECT_EQ(root.Log, std::vector<std::string>{"Clicked"});
    // The restored handler is the same handler.
    EXPECT_TRUE(panel.OnClick == TNotifyEvent(&root, &TTestRoot::Clicked));
    EXPECT_TRUE(GetMethodProp(&panel, "OnClick") == saved);
    // Another event type does not fit.
    EXPECT_THROW(SetMethodProp(&panel, "OnMeasure", saved), EPropertyConvertError);
}

// Two handlers are equal when both the object and the method agree, and two empty ones are equal
// as well. Each pair is compared in the typed form and again wrapped in TMethod, which must give
// the same answer.
TEST(MethodValues, IdentityComparesObjectAndMethod) {
    TfrmTestBase a(nullptr), b(nullptr);  // not read: constructed directly
    struct Case { TNotifyEvent x, y; bool same; };
    const Case cases[] = {
        {TNotifyEvent(&a, &TfrmTestBase::btnOKClick), TNotifyEvent(&a, &TfrmTestBase::btnOKClick), true},
        {TNotifyEvent(&a, &TfrmTestBase::btnOKClick), TNotifyEvent(&b, &TfrmTestBase::btnOKClick), false},
        {TNotifyEvent(&a, &TfrmTestBase::btnOKClick), TNotifyEvent(&a, &TfrmTestBase::pnlMainClick), false},
        {TNotifyEvent(), TNotifyEvent(), true},
        {TNotifyEvent(&a, &TfrmTestBase::btnOKClick), TNotifyEvent(), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].x == cases[i].y, cases[i].same) << i;
        EXPECT_EQ(TMethod(cases[i].x) == TMethod(cases[i].y), cases[i].same) << i;
    }
}

TEST(ClassRegistry, NamesParentsAndChains) {
    // Lookup ignores case, while ClassName returns the spelling used at registration.
    const TClassInfo* child = FindClass("tfrmtestchild");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->ClassName(), "TfrmTestChild");
    // Comparing pointers is enough, since a class has one description that every lookup returns.
    EXPECT_EQ(child->ClassParent(), FindClass("TfrmTestBase"));
    EXPECT_EQ(child->ClassNameChain(),
              (std::vector<std::string>{"TfrmTestChild", "TfrmTestBase", "TTestForm", "TComponent", "TPersistent", "TObject"}));
    EXPECT_TRUE(child->InheritsFrom("TTESTFORM"));
    EXPECT_FALSE(child->InheritsFrom("TTestPanel"));
    EXPECT_EQ(FindClass("TNoSuch"), nullptr);
    try {
        GetClass("TNoSuch");
        FAIL();
    } catch (const EClassNotFound& e) {
        EXPECT_EQ(e.Message(), "Class TNoSuch not found");
    }
    // Being registered does not mean that a class can be created as a component: TCollection is
    // known by name but is not one.
    EXPECT_TRUE(FindClass("TComponent")->CreatesComponents());
    EXPECT_FALSE(FindClass("TCollection")->CreatesComponents());
}

TEST(ClassRegistry, ObjectsKnowTheirClass) {
    TTestRoot root(nullptr);
    // Creates the object from its name alone and hands it to the root as owner. The checks below
    // confirm that it then reports the same class description that created it.
    TComponent* made = FindClass("TTestPanel")->CreateComponent(&root);
    EXPECT_EQ(made->Owner(), &root);
    EXPECT_EQ(made->ClassType(), FindClass("TTestPanel"));
    EXPECT_TRUE(made->InheritsFrom("TComponent"));
    EXPECT_TRUE(made->ClassNameIs("ttestpanel"));
    EXPECT_FALSE(made->InheritsFrom("TTestRoot"));
    EXPECT_TRUE(FindClass("TComponent")->IsInstance(made));
    EXPECT_FALSE(FindClass("TTestRoot")->IsInstance(made));
}

// The field pnlA of the root is kept in step with the names of the components it owns: taking the
// name fills it, in any letter case, and renaming or deleting the component clears it.
TEST(PublishedFields, FollowTheOwnedComponentOfThatName) {
    TTestRoot root(nullptr);
    auto* panel = new TTestPanel(&root);
    EXPECT_EQ(root.pnlA, nullptr);
    panel->SetName("pnlA");
    EXPECT_EQ(root.pnlA, panel);
    panel->SetName("pnlB");
    EXPECT_EQ(root.pnlA, nullptr);
    panel->SetName("PNLA");
    EXPECT_EQ(root.pnlA, panel);
    delete panel;
    EXPECT_EQ(root.pnlA, nullptr);  // no dangling field
}

TEST(PublishedFields, AComponentOfAnotherClassCannotTakeTheName) {
    TTestRoot root(nullptr);
    auto* other = new TTestRoot(&root);
    // The field pnlA holds a TTestPanel, and a TTestRoot cannot be stored in it. The rename is
    // refused as a whole, so the component keeps its former name and the field stays null.
    EXPECT_THROW(other->SetName("pnlA"), EComponentError);
    EXPECT_EQ(other->Name(), "");
    EXPECT_EQ(root.pnlA, nullptr);
}

TEST(Fonts, SizeHeightAndChange) {
    TFont font;
    int changes = 0;
    TTestRoot counter(nullptr);
    font.OnChange = TNotifyEvent(&counter, "count", [&](TObject*) { ++changes; });
    struct Case { int size; int height; };
    // The pairs fit size * 96 / 72, rounded and made negative: 10 gives 13.33 and so -13, 8 gives
    // 10.67 and so -11. Size must return the number that was set despite the rounding: 13 * 72 /
    // 96 is 9.75, which goes back to 10.
    const Case cases[] = {{9, -12}, {10, -13}, {12, -16}, {8, -11}};
    for (const Case& c : cases) {
        font.SetSize(c.size);
        EXPECT_EQ(font.Height(), c.height) << c.size;
        EXPECT_EQ(font.Size(), c.size);
    }
    // The loop ended with size 8, so setting 8 again changes nothing and must not fire the event.
    int before = changes;
    font.SetSize(8);  // unchanged
    EXPECT_EQ(changes, before);
    SetPropValue(&font, "Style", "[fsBold]");
    SetPropValue(&font, "Charset", 134);
    EXPECT_EQ(font.Style(), static_cast<TFontStyles>(fsBold));
    EXPECT_EQ(font.Charset(), GB2312_CHARSET);
    TFont copy;
    copy.Assign(&font);
    EXPECT_TRUE(copy.SameAs(font));
    EXPECT_THROW(copy.Assign(nullptr), EConvertError);
}

}  // namespace

namespace {

// A C++ subclass nobody registered still has the properties of its registered ancestor.
class TUnregisteredPanel : public TTestPanel {
public:
    using TTestPanel::TTestPanel;
    // Overriding the name does not register anything; the class stays unknown to the registry.
    std::string ClassName() const override { return "TUnregisteredPanel"; }
};

// Classes of this test alone, so withdrawing their names touches no other test.
class TWithdrawnPanel : public TComponent {
public:
    using TComponent::TComponent;
    std::string ClassName() const override { return "TWithdrawnPanel"; }
    std::string Caption;
};
// Reports the same class name as TWithdrawnPanel but is another C++ type with another property.
// Width instead of Caption lets a test tell which of the two a lookup used.
class TReplacementPanel : public TComponent {
public:
    using TComponent::TComponent;
    std::string ClassName() const override { return "TWithdrawnPanel"; }
    int Width = 0;
};
// The one property registered here is the mark by which a later test sees whether members survive
// a withdrawal.
QW_REGISTER_CLASS(TWithdrawnPanel, TComponent) { c.Property("Caption", &TWithdrawnPanel::Caption); }

// Compares the exact spelling, unlike FindClass, and looks at the list of names instead of asking
// for a single class.
bool Listed(const std::string& name) {
    std::vector<std::string> names = RegisteredClassNames();
    return std::count(names.begin(), names.end(), name) > 0;
}

TEST(ClassRegistry, UnregisteredNameIsNotFoundWhileObjectsKeepTheirClass) {
    // Kept for the whole test: the description must stay valid after its name is withdrawn and be
    // the one returned when the class is registered again.
    const TClassInfo* info = FindClass("TWithdrawnPanel");
    ASSERT_NE(info, nullptr);
    TWithdrawnPanel existing(nullptr);
    // The first call withdraws the name and reports true; repeating it, or naming an unknown
    // class, reports false without raising.
    EXPECT_TRUE(UnregisterClass("twithdrawnpanel"));  // ignoring case, as every lookup
    EXPECT_FALSE(UnregisterClass("TWithdrawnPanel"));
    EXPECT_FALSE(UnregisterClass("TNoSuch"));
    EXPECT_EQ(FindClass("TWithdrawnPanel"), nullptr);
    EXPECT_FALSE(Listed("TWithdrawnPanel"));
    try {
        GetClass("TWithdrawnPanel");
        ADD_FAILURE();
    } catch (const EClassNotFound& e) {
        EXPECT_EQ(e.Message(), "Class TWithdrawnPanel not found");
    }
    // Known by its C++ type still: the object's properties work by name.
    EXPECT_EQ(existing.ClassType(), info);
    SetPropValue(&existing, "Caption", "kept");
    EXPECT_EQ(existing.Caption, "kept");
    EXPECT_EQ(GetStrProp(&existing, "Caption"), "kept");

    // Registered again without members: the first registration returns, members and all.
    EXPECT_EQ((RegisterClass<TWithdrawnPanel, TComponent>("TWithdrawnPanel")), info);
    EXPECT_EQ(FindClass("TWithdrawnPanel"), info);
    EXPECT_TRUE(Listed("TWithdrawnPanel"));
    ASSERT_NE(info->FindProperty("Caption"), nullptr);
    TComponent owner(nullptr);
    // The cast succeeds only if the returned description still creates this very C++ class.
    auto* made = dynamic_cast<TWithdrawnPanel*>(info->CreateComponent(&owner));
    ASSERT_NE(made, nullptr);
    SetPropValue(made, "Caption", "new");
    EXPECT_EQ(made->Caption, "new");
}

TEST(ClassRegistry, AnotherClassMayTakeAWithdrawnName) {
    // Relies on the class being registered at this point, which is why the test before registers
    // it again at its end.
    const TClassInfo* first = FindClass("TWithdrawnPanel");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(UnregisterClass("TWithdrawnPanel"));
    // The name is free now, so a different type may take it. The function passed in lists the
    // members of the new class.
    const TClassInfo* second = RegisterClass<TReplacementPanel, TComponent>(
        "TWithdrawnPanel", [](TClassRegistrar<TReplacementPanel>& c) { c.Property("Width", &TReplacementPanel::Width); });
    EXPECT_NE(second, first);
    EXPECT_EQ(FindClass("TWithdrawnPanel"), second);
    std::vector<std::string> names = RegisteredClassNames();
    // The withdrawn class must not be listed beside its successor under the same name.
    EXPECT_EQ(std::count(names.begin(), names.end(), "TWithdrawnPanel"), 1);
    // An object of the old type is resolved by its C++ type even though the name now leads
    // elsewhere, so it offers Caption and not Width.
    TWithdrawnPanel old(nullptr);
    EXPECT_EQ(old.ClassType(), first);  // by its C++ type
    EXPECT_TRUE(IsPublishedProp(&old, "Caption"));
    EXPECT_FALSE(IsPublishedProp(&old, "Width"));
    // Back to the first, for the other tests of this binary.
    ASSERT_TRUE(UnregisterClass("TWithdrawnPanel"));
    // The outer parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((RegisterClass<TWithdrawnPanel, TComponent>("TWithdrawnPanel")), first);
}

TEST(ClassRegistry, UnregisteredSubclassUsesTheNearestRegisteredClass) {
    TUnregisteredPanel panel(nullptr);
    // With no registration of its own, the object gets the description of its nearest registered
    // ancestor, and properties are read and set through that.
    EXPECT_EQ(panel.ClassType(), FindClass("TTestPanel"));
    SetPropValue(&panel, "Caption", "seen");
    EXPECT_EQ(panel.Caption, "seen");
    EXPECT_TRUE(panel.InheritsFrom("TComponent"));
}

}  // namespace
