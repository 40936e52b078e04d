// The form-definition reader: a two-level inherited definition from compiled-in resources, property
// values of every kind, defined and binary properties, references, and failures that name the line.
#include "platform/classes/FormReader.h"

#include <gtest/gtest.h>

#include "platform/classes/FormResources.h"
#include "tests/platform/classes/support/TestClasses.h"

namespace {

// Checks how definition text becomes a tree of components. The text comes either from registered
// resources, applied when a registered class creates its component, or from strings given to
// ReadComponentText together with an existing root. Results are read back from the components, and
// reading failures are compared by their full message. References to other roots wait in a shared
// pending list until GlobalFixupReferences can resolve them, so the tests that use the list end by
// checking that it is empty. The last test goes the other way, from values to text and back.
std::unique_ptr<TfrmTestChild> CreateChild() {
    return std::unique_ptr<TfrmTestChild>(
        static_cast<TfrmTestChild*>(GetClass("TfrmTestChild")->CreateComponent(nullptr)));
}

TEST(FormResources, CompiledInAndFoundByNameOrClass) {
    const TFormResource* base = FindFormResource("frmTestBase.form");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->rootClass, "TfrmTestBase");
    EXPECT_EQ(base->rootName, "frmTestBase");
    EXPECT_FALSE(base->inherited);
    // Lookup by class ignores case. The general lookup below takes a class name as well as a file
    // name, and gives null for an unknown name instead of raising.
    const TFormResource* child = FindFormResourceForClass("tfrmtestchild");
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->inherited);
    EXPECT_EQ(FindFormResource("TfrmTestChild"), child);
    EXPECT_EQ(FindFormResource("nothing.form"), nullptr);
}

TEST(InheritedDefinition, AncestorThenDescendant) {
    auto form = CreateChild();
    EXPECT_EQ(form->Name(), "frmTestChild");
    EXPECT_EQ(form->Caption, "Child");
    // The three are pnlMain, btnOK and lblNote. A component named at both levels must be reused by
    // the descendant, not created a second time.
    ASSERT_EQ(form->ComponentCount(), 3);

    // Fields follow the components of their names.
    ASSERT_NE(form->pnlMain, nullptr);
    // These are ASSERTs because the references bound just below would otherwise dereference null
    // pointers.
    ASSERT_NE(form->btnOK, nullptr);
    ASSERT_NE(form->lblNote, nullptr);
    TTestPanel& main = *form->pnlMain;
    TTestPanel& ok = *form->btnOK;
    TTestPanel& note = *form->lblNote;

    // Nesting gives the parent; the owner is always the root.
    EXPECT_EQ(main.GetParentComponent(), form.get());
    EXPECT_EQ(ok.GetParentComponent(), &main);
    EXPECT_EQ(note.GetParentComponent(), &main);
    EXPECT_EQ(ok.Owner(), form.get());

    // Ancestor properties, some changed by the descendant.
    EXPECT_EQ(main.Caption, "主面板");
    EXPECT_EQ(main.Align, taClient);
    EXPECT_EQ(main.Color, 0x00FF8000);
    EXPECT_EQ(main.Font()->Name(), "SimSun");
    EXPECT_EQ(main.Font()->Style(), static_cast<TFontStyles>(fsBold));
    // The ancestor alone gives this list two strings, first and second; the descendant's list
    // replaces them and is not appended.
    EXPECT_EQ(main.Items()->ToVector(), std::vector<std::string>{"only"});
    ASSERT_EQ(main.Columns()->Count(), 2);
    EXPECT_EQ(main.Columns()->Items(0)->FieldName, "MA001");
    EXPECT_EQ(main.Columns()->Items(0)->Width, 80);
    EXPECT_EQ(main.Columns()->Items(1)->FieldName, "MA002");
    EXPECT_EQ(main.Columns()->Items(1)->Width, 64);
    EXPECT_EQ(ok.Caption, "确定");
    EXPECT_EQ(ok.Width, 75);
    EXPECT_EQ(ok.Link(), &main);
    EXPECT_EQ(note.Caption, "note\r\nline 2");
    EXPECT_FALSE(note.Visible);
    EXPECT_EQ(note.Cursor, crHourGlass);
    EXPECT_EQ(note.Link(), &ok);

    // Events bound by name; the descendant's handler of the same name wins.
    ASSERT_TRUE(ok.OnClick.Assigned());
    ok.OnClick(&ok);
    main.OnClick(&main);
    EXPECT_EQ(form->Log, (std::vector<std::string>{"child btnOKClick", "base pnlMainClick"}));
    // Equality needs both the same object and the same method, so this shows that the event points
    // at the descendant's method on this very form.
    EXPECT_TRUE(ok.OnClick == TNotifyEvent(form.get(), &TfrmTestChild::btnOKClick));
    // The handler answers through its second argument, which is passed by reference: size goes in
    // as 0 and must come out as 42.
    int size = 0;
    ok.OnMeasure(&ok, size);
    EXPECT_EQ(size, 42);

    // Loaded ran once for each component and loading is over.
    EXPECT_EQ(main.LoadedCalls, 1);
    EXPECT_EQ(ok.LoadedCalls, 1);
    EXPECT_EQ(note.LoadedCalls, 1);
    EXPECT_FALSE(form->IsLoading());
    // The state is a set of bits, so masking with both flags is zero only when neither is left on.
    EXPECT_FALSE(main.ComponentState() & (csLoading | csReading));
}

// Created by itself, the ancestor must show nothing of the descendant: it has its own list, its
// own click handler and no lblNote.
TEST(InheritedDefinition, AncestorAloneHasItsOwnHandler) {
    std::unique_ptr<TComponent> form(GetClass("TfrmTestBase")->CreateComponent(nullptr));
    auto* base = static_cast<TfrmTestBase*>(form.get());
    EXPECT_EQ(base->Caption, "Base");
    EXPECT_EQ(base->pnlMain->Items()->ToVector(), (std::vector<std::string>{"first", "second"}));
    base->btnOK->OnClick(base->btnOK);
    EXPECT_EQ(base->Log, std::vector<std::string>{"base btnOKClick"});
    EXPECT_EQ(base->FindComponent("lblNote"), nullptr);
}

// Gives each test a fresh root to read into. Error turns a reading failure into its message and a
// successful read into an empty string, so a failure that does not happen shows up as a mismatch.
// Exceptions other than EReadError pass through and fail the test.
class ReadText : public ::testing::Test {
protected:
    TTestRoot root{nullptr};
    std::string Error(const std::string& text) {
        try {
            ReadComponentText(&root, text, "test.form");
        } catch (const EReadError& e) {
            return e.Message();
        }
        return "";
    }
};

TEST_F(ReadText, WrongPropertyNameNamesTheLine) {
    std::string text =
        "object Root: TTestRoot\n"
        "  object pnlA: TTestPanel\n"
        "    Caption = 'x'\n"
        "    Captoin = 'y'\n"
        "  end\n"
        "end\n";
    EXPECT_EQ(Error(text), "Error reading pnlA.Captoin: Property Captoin does not exist (test.form, line 4)");
}

TEST_F(ReadText, FailuresNameDefinitionAndLine) {
    struct Case { const char* what; std::string body; std::string message; };
    const Case cases[] = {
        {"unknown class", "  object x: TNoSuchClass\n  end\n", "Class TNoSuchClass not found (test.form, line 2)"},
        {"unknown handler", "  object pnlA: TTestPanel\n    OnClick = NoHandler\n  end\n",
         "Error reading pnlA.OnClick: Handler NoHandler not found in TTestRoot (test.form, line 3)"},
        {"handler of another type", "  object pnlA: TTestPanel\n    OnMeasure = Clicked\n  end\n",
         "Error reading pnlA.OnMeasure: Handler Clicked does not fit event OnMeasure (test.form, line 3)"},
        {"enumeration value", "  object pnlA: TTestPanel\n    Align = taSideways\n  end\n",
         "Error reading pnlA.Align: Invalid property value (test.form, line 3)"},
        {"text for an integer", "  object pnlA: TTestPanel\n    Width = 'wide'\n  end\n",
         "Error reading pnlA.Width: Invalid property value (test.form, line 3)"},
        {"unknown colour", "  object pnlA: TTestPanel\n    Color = clNoColour\n  end\n",
         "Error reading pnlA.Color: Invalid property value (test.form, line 3)"},
        {"set element", "  object pnlA: TTestPanel\n    Style = [fsBold, fsHuge]\n  end\n",
         "Error reading pnlA.Style: Invalid property element: fsHuge (test.form, line 3)"},
        {"path through a non-object", "  object pnlA: TTestPanel\n    Width.Size = 3\n  end\n",
         "Error reading pnlA.Width.Size: Property Width is not an object (test.form, line 3)"},
        {"unresolved reference", "  object pnlA: TTestPanel\n    Link = pnlNowhere\n  end\n",
         "Error reading pnlA.Link: Unresolved reference to pnlNowhere (test.form, line 3)"},
        {"inherited component missing", "  inherited pnlZ: TTestPanel\n  end\n",
         "Component pnlZ is not in the inherited definition (test.form, line 2)"},
        {"duplicate name", "  object pnlA: TTestPanel\n  end\n  object pnlA: TTestPanel\n  end\n",
         "Error reading pnlA.Name: A component named pnlA already exists (test.form, line 4)"},
        {"frame", "  inline frm: TTestRoot\n  end\n", "Frames (inline) are not supported (test.form, line 2)"},
        {"missing end", "  object pnlA: TTestPanel\n", "end expected for Root (test.form, line 4)"},
        {"bad value", "  object pnlA: TTestPanel\n    Width = ?\n  end\n", "Invalid property value (test.form, line 3)"},
        {"unterminated string", "  object pnlA: TTestPanel\n    Caption = 'abc\n  end\n", "Unterminated string (test.form, line 3)"},
        {"odd binary", "  object pnlA: TTestPanel\n    Blob = {ABC}\n  end\n", "Odd number of hexadecimal digits (test.form, line 3)"},
        {"defined property values", "  object pnlA: TTestPanel\n    Cells = (1 'two')\n  end\n",
         "Error reading pnlA.Cells: Integer expected (test.form, line 3)"},
    };
    for (const Case& c : cases) {
        // A new root for each case keeps components of an earlier case from causing a duplicate
        // name here, since nearly all cases use pnlA.
        TTestRoot fresh(nullptr);
        std::string message;
        try {
            ReadComponentText(&fresh, "object Root: TTestRoot\n" + c.body + "end\n", "test.form");
        } catch (const EReadError& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, c.message) << c.what;
        // A failed read must still clear the loading flags, or the root would go on looking as if
        // it were being read.
        EXPECT_FALSE(fresh.ComponentState() & (csLoading | csReading)) << c.what;
    }
}

TEST_F(ReadText, DefinitionForAnotherClassIsRefused) {
    EXPECT_EQ(Error("object x: TTestPanel\nend\n"), "The definition is for TTestPanel, not for TTestRoot (test.form, line 1)");
}

TEST_F(ReadText, ValuesOfEveryKind) {
    ReadComponentText(&root,
                      "// a comment line\n"
                      "object Root: TTestRoot\n"
                      "  object pnlA: TTestPanel\n"
                      "    Caption = 'it''s ' +\n"
                      "      'joined'#20013\n"
                      "    Width = -$10\n"
                      "    Ratio = 1.25E1\n"
                      "    Color = $80000005\n"
                      "    Cursor = -21\n"
                      "    Style = []\n"
                      "    Accel = 'Q'\n"
                      "    Big = 9000000000\n"
                      "    Value = 'v'\n"
                      "    When = 45000.5\n"
                      "    Visible = true\n"
                      "    Font.Charset = GB2312_CHARSET\n"
                      "    Font.Color = clRed\n"
                      "    Font.Height = -12\n"
                      "    Blob = {00FF 10}\n"
                      "    Cells = (1 2 3)\n"
                      "    Link = Root\n"
                      "    OnClick = Clicked\n"
                      "    Tag = 7\n"
                      "  end\n"
                      "end\n",
                      "kinds.form");
    ASSERT_NE(root.pnlA, nullptr);
    TTestPanel& p = *root.pnlA;
    // The doubled quote stands for one quote, the plus sign joins literals across a line break,
    // and #20013 is the Unicode character U+4E2D, 中.
    EXPECT_EQ(p.Caption, "it's joined中");
    // The sign applies to a hexadecimal number: $10 is 16, which gives -16.
    EXPECT_EQ(p.Width, -16);
    EXPECT_DOUBLE_EQ(p.Ratio, 12.5);
    // $80000005 is larger than the highest signed 32-bit value, yet it must be accepted as a
    // colour. Colours and cursors may be written as numbers as well as names.
    EXPECT_EQ(p.Color, clWindow);
    EXPECT_EQ(p.Cursor, crHandPoint);
    EXPECT_EQ(p.Style, 0u);
    EXPECT_EQ(p.Accel, 'Q');
    // Nine billion is beyond the 32-bit range, so this value would be damaged if it passed through
    // an int on the way.
    EXPECT_EQ(p.Big, 9000000000LL);
    EXPECT_EQ(p.Value.AsString(), "v");
    EXPECT_DOUBLE_EQ(p.When, 45000.5);
    EXPECT_TRUE(p.Visible);
    EXPECT_EQ(p.Font()->Charset(), GB2312_CHARSET);
    EXPECT_EQ(p.Font()->Color(), clRed);
    // The definition sets Height, not Size. A height of -12 pixels at 96 dots per inch is 12 * 72
    // / 96 = 9 points.
    EXPECT_EQ(p.Font()->Size(), 9);
    // The length has to be given, because the first byte is zero and a plain literal would end
    // there. The space between the digit groups adds nothing to the data.
    EXPECT_EQ(p.Binary, std::string("\x00\xFF\x10", 3));
    EXPECT_EQ(p.Cells, (std::vector<int>{1, 2, 3}));
    // The root can be referenced by its own name from inside its definition, just like one of its
    // components.
    EXPECT_EQ(p.Link(), &root);
    EXPECT_EQ(p.Tag(), 7);
    p.OnClick(&p);
    EXPECT_EQ(root.Log, std::vector<std::string>{"Clicked"});
}

TEST_F(ReadText, ReaderWalksNestedLists) {
    // The list mixes an integer, a nested list, a boolean, a float, a set and an identifier, so
    // the reader has to keep its place at two levels.
    TFormObject o = ParseFormDefinition("object R: TTestRoot\n  X = (1 (2 'a') True 2.5 [b] ident)\nend\n", "p.form");
    ASSERT_EQ(o.properties.size(), 1u);
    TReader r(o.properties[0].value, "p.form", &root);
    r.ReadListBegin();
    EXPECT_EQ(r.ReadInteger(), 1);
    r.ReadListBegin();
    EXPECT_EQ(r.ReadInt64(), 2);
    EXPECT_EQ(r.ReadStr(), "a");
    // The inner list is used up here, but it must still be closed with ReadListEnd before reading
    // goes on with True in the outer list.
    EXPECT_TRUE(r.EndOfList());
    r.ReadListEnd();
    EXPECT_TRUE(r.ReadBoolean());
    // NextValue only looks ahead: the ReadFloat that follows still gets the same 2.5.
    EXPECT_EQ(r.NextValue(), TReader::TValueType::vaExtended);
    EXPECT_DOUBLE_EQ(static_cast<double>(r.ReadFloat()), 2.5);
    EXPECT_EQ(r.NextValue(), TReader::TValueType::vaSet);
    // SkipValue passes over the whole set, so the next value read is the identifier after it.
    r.SkipValue();
    EXPECT_EQ(r.ReadIdent(), "ident");
    // The failed read must leave the position alone, since ReadListEnd is still expected to close
    // the outer list afterwards.
    EXPECT_THROW(r.ReadInteger(), EReadError);  // nothing left
    r.ReadListEnd();
}

TEST_F(ReadText, CollectionsAreReplacedNotAppended) {
    auto* p = new TTestPanel(&root);
    p->SetName("pnlA");
    // Put in before the read: if the reader appended, the count below would be 2 and the old item
    // would come first.
    p->Columns()->Add()->FieldName = "old";
    // The word inherited makes the reader look up the existing pnlA by name instead of creating
    // another panel.
    ReadComponentText(&root,
                      "inherited Root: TTestRoot\n"
                      "  inherited pnlA: TTestPanel\n"
                      "    Columns = <item FieldName = 'new' end>\n"
                      "  end\n"
                      "end\n",
                      "coll.form");
    ASSERT_EQ(p->Columns()->Count(), 1);
    EXPECT_EQ(p->Columns()->Items(0)->FieldName, "new");
}

TEST(GlobalReferences, WaitForTheirRootAndGoWithIt) {
    auto holder = std::make_unique<TTestRoot>(nullptr);
    ReadComponentText(holder.get(),
                      "object frmUser: TTestRoot\n"
                      "  object pnlA: TTestPanel\n"
                      "    Link = dmLater.pnlTarget\n"
                      "  end\n"
                      "end\n",
                      "user.form");
    // No root called dmLater is registered yet. That is not an error: the read succeeds, Link
    // stays null and the reference is kept in the pending list.
    EXPECT_EQ(holder->pnlA->Link(), nullptr);
    ASSERT_EQ(PendingGlobalReferences().size(), 1u);
    EXPECT_EQ(PendingGlobalReferences()[0], "frmUser.pnlA.Link -> dmLater.pnlTarget");

    TTestRoot module(nullptr);
    ReadComponentText(&module, "object dmLater: TTestRoot\n  object pnlTarget: TTestPanel\n  end\nend\n", "dm.form");
    // The module is read first and registered afterwards, so pnlTarget already exists when the
    // fixup below looks for it.
    RegisterGlobalRoot(&module);
    EXPECT_EQ(FindGlobalComponent("DMLATER"), &module);
    GlobalFixupReferences();
    EXPECT_EQ(holder->pnlA->Link(), module.FindComponent("pnlTarget"));
    EXPECT_TRUE(PendingGlobalReferences().empty());

    // A waiting reference leaves with the component that holds it.
    ReadComponentText(holder.get(),
                      "inherited frmUser: TTestRoot\n  inherited pnlA: TTestPanel\n    Link = dmNever.x\n  end\nend\n",
                      "user2.form");
    EXPECT_EQ(PendingGlobalReferences().size(), 1u);
    // Freeing the holder must also drop its entry, because a later fixup would otherwise set Link
    // on a panel that is gone.
    holder.reset();
    EXPECT_TRUE(PendingGlobalReferences().empty());
}

TEST(GlobalReferences, BindToTheRootThatBelongsToTheirOwnScreen) {
    const char* module = "object dmShared: TTestRoot\n  object pnlTarget: TTestPanel\n  end\nend\n";
    const char* user = "object frmUser: TTestRoot\n  object pnlA: TTestPanel\n    Link = dmShared.pnlTarget\n  end\nend\n";
    // Two screens, each owning a module of the same name, registered in this order.
    TTestRoot screenA(nullptr), screenB(nullptr);
    // The owner given here is what ties a module to its screen; the modules share one name, so the
    // name cannot tell them apart.
    auto* moduleA = new TTestRoot(&screenA);
    ReadComponentText(moduleA, module, "a.form");
    RegisterGlobalRoot(moduleA);
    auto* moduleB = new TTestRoot(&screenB);
    ReadComponentText(moduleB, module, "b.form");
    RegisterGlobalRoot(moduleB);
    // With both modules registered, taking simply the first one would give screen B the wrong
    // target, and taking the last one would give screen A the wrong target.
    ReadComponentText(&screenB, user, "userB.form");
    EXPECT_EQ(screenB.pnlA->Link(), moduleB->FindComponent("pnlTarget"));
    ReadComponentText(&screenA, user, "userA.form");
    EXPECT_EQ(screenA.pnlA->Link(), moduleA->FindComponent("pnlTarget"));

    // A screen whose module comes after its definition waits for it rather than taking another's.
    TTestRoot screenC(nullptr);
    ReadComponentText(&screenC, user, "userC.form");
    // Two roots named dmShared are registered by now, but both belong to other screens, so the
    // link must stay empty.
    EXPECT_EQ(screenC.pnlA->Link(), nullptr);
    auto* moduleC = new TTestRoot(&screenC);
    ReadComponentText(moduleC, module, "c.form");
    RegisterGlobalRoot(moduleC);
    GlobalFixupReferences();
    EXPECT_EQ(screenC.pnlA->Link(), moduleC->FindComponent("pnlTarget"));
    // The lookup is made on behalf of a component: with three roots of this name, the panel on
    // screen C must get the module of screen C.
    EXPECT_EQ(FindGlobalComponentFor(screenC.pnlA, "dmShared"), moduleC);
    EXPECT_TRUE(PendingGlobalReferences().empty());
}

TEST(ResourcesAtRunTime, ABrokenDescendantFreesEverything) {
    // Static storage keeps this text alive however long the registration refers to it.
    static const char broken[] =
        "inherited frmBroken: TfrmTestChild\n"
        "  inherited pnlMain: TTestPanel\n"
        "    Wdith = 1\n"
        "  end\n"
        "end\n";
    // Registered over the compiled-in one for this test only.
    const TFormResource* original = FindFormResource("frmTestChild.form");
    ASSERT_NE(original, nullptr);
    // The view is copied before the new text is registered under the same name, as that may change
    // the entry original points to.
    std::string_view keep = original->text;
    RegisterFormResource("frmTestChild.form", broken);
    try {
        // The exception leaves the caller without a pointer, so the partly built form can be freed
        // only inside this call.
        GetClass("TfrmTestChild")->CreateComponent(nullptr);
        ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Error reading pnlMain.Wdith: Property Wdith does not exist (frmTestChild.form, line 3)");
    }
    // Without this the creation below, and later tests in the same process, would read the broken
    // text. That creation also shows that a failed attempt does not block the next one.
    RegisterFormResource("frmTestChild.form", keep);
    auto form = CreateChild();
    EXPECT_EQ(form->Caption, "Child");
}

// A class writes its own properties back in the text form, which reads back to the same values.
TEST_F(ReadText, DefinedPropertiesWriteBackWhenTheyHaveData) {
    TTestPanel panel(nullptr);
    EXPECT_TRUE(WriteDefinedProperties(&panel).empty());  // no data, nothing written
    panel.Cells = {1, -2, 30};
    std::vector<TFormValue::Property> props = WriteDefinedProperties(&panel);
    // Only Cells has data of its own to write, so an ASSERT on one entry guards the indexing
    // below.
    ASSERT_EQ(props.size(), 1u);
    EXPECT_EQ(props[0].name, "Cells");
    EXPECT_EQ(FormValueText(props[0].value), "(1 -2 30)");

    TWriter w;
    w.WriteListBegin();
    w.WriteString("it's\r\n");
    w.WriteString("");
    w.WriteBoolean(true);
    w.WriteListBegin();
    w.WriteInteger(7);
    w.WriteListEnd();
    w.WriteListEnd();
    std::string text = FormValueText(w.Value());
    // Quotes are doubled, the carriage return and line feed become #13#10, an empty string keeps
    // its pair of quotes, and the inner list gets its own parentheses.
    EXPECT_EQ(text, "('it''s'#13#10 '' True (7))");
    // The written text goes back through the parser, so writer, formatter and reader are checked
    // against each other.
    TFormObject o = ParseFormDefinition("object R: TTestRoot\n  X = " + text + "\nend\n", "w.form");
    TReader r(o.properties[0].value, "w.form", &root);
    r.ReadListBegin();
    EXPECT_EQ(r.ReadString(), "it's\r\n");
    EXPECT_EQ(r.ReadString(), "");
    EXPECT_TRUE(r.ReadBoolean());
    r.ReadListBegin();
    EXPECT_EQ(r.ReadInteger(), 7);
    r.ReadListEnd();
    r.ReadListEnd();
    // A list that is still open is not a complete value, so asking for it must raise instead of
    // giving back half a list.
    TWriter open;
    open.WriteListBegin();
    EXPECT_THROW(open.Value(), EFilerError);
}

}  // namespace
