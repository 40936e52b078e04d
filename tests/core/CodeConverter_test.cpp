// TCodeConverter: modes for every pair of code pages, value and array conversion, reverting, font
// character sets, the property list, and construction from the configuration.
#include <gtest/gtest.h>

#include "TranslationTestRoot.h"
#include "core/CodeConverter.h"
#include "platform/classes/StringList.h"
#include "platform/rtl/Rtl.h"
#include "platform/variant/Automation.h"

namespace {

// Builds converters from a system, a UI and a database code page, and checks the modes they derive
// and what those modes do to texts, arrays, fonts, message boxes and forms. The two constants are
// one sentence in simplified and in traditional characters, so each is the expected result of
// converting the other. Most tests build ownerless converters through the fixture. Those that need
// a caption or a form use a registered component with published properties, and the configuration
// tests set up a root of their own before the converter reads its settings.
const char* kGB = "会计期间设置作业";
const char* kBig5 = "會計期間設置作業";

class CodeConverterTest : public ::testing::Test {
protected:
    // The arguments are system, UI and database page, in that order. The converter has no owner,
    // so the returned pointer alone frees it.
    std::unique_ptr<TCodeConverter> Make(const char* sys, const char* ui, const char* db) {
        return std::make_unique<TCodeConverter>(nullptr, TCodeConverterSettings::FromCodePages(sys, ui, db, root_.Root()));
    }
    // Made anew for each test, and it outlives the converters that are local to the test body.
    TTranslationTestRoot root_;
};

TEST_F(CodeConverterTest, ModesForEveryPairOfCodePages) {
    // All 27 combinations are run. 437 is the page that is neither of the Chinese ones.
    const char* pages[] = {"936", "950", "437"};
    for (const char* sys : pages)
        for (const char* ui : pages)
            for (const char* db : pages) {
                SCOPED_TRACE(std::string("sys ") + sys + " ui " + ui + " db " + db);
                auto c = Make(sys, ui, db);
                const std::string s = sys, u = ui, d = db;
                // The database page plays no part here. A 950 UI gives cpmGBToBig5 on whatever
                // system, while a 936 UI needs a mode only on a 950 system: 950/936 gives
                // cpmGBOnBig5 and 437/936 gives cpmNone.
                TCodePageMode display = u == "950" ? cpmGBToBig5 : (u == "936" && s == "950") ? cpmGBOnBig5 : cpmNone;
                // The system page plays no part here: only a UI and a database on opposite Chinese
                // pages give a data mode.
                TCodePageMode data = (u == "936" && d == "950") ? cpmBig5ToGB : (u == "950" && d == "936") ? cpmGBToBig5 : cpmNone;
                EXPECT_EQ(c->DisplayMode, display);
                EXPECT_EQ(c->DataMode, data);
                // The translator follows the display mode alone. With 936/936/950 the data mode is
                // cpmBig5ToGB and there is still no translator.
                EXPECT_EQ(c->Translator() != nullptr, display != cpmNone);
                // Display: only mode 2 changes the program's own texts.
                EXPECT_EQ(c->ConvertByDisplayMode(OleVariant(kGB)).AsString(), display == cpmGBToBig5 ? kBig5 : kGB);
                // Data: converted only where a translator exists.
                std::string expectedData = kGB, source = kGB;
                // The source is written in the characters the database would hold, so that the
                // conversion has something to change.
                if (data == cpmBig5ToGB) source = kBig5;
                expectedData = source;
                // The system page matters here after all: 950/936/950 has a translator and turns
                // kBig5 into kGB, while 936/936/950 has none and hands kBig5 back. A data mode of
                // cpmGBToBig5 implies a 950 UI, so there a translator is present.
                if (c->Translator() && data == cpmBig5ToGB) expectedData = kGB;
                if (c->Translator() && data == cpmGBToBig5) expectedData = kBig5;
                EXPECT_EQ(c->ConvertByDataMode(OleVariant(source)).AsString(), expectedData);
                // Reverting undoes the data conversion.
                EXPECT_EQ(c->RevertByDataMode(c->ConvertByDataMode(OleVariant(source))).AsString(), source);
            }
}

TEST_F(CodeConverterTest, ConvertVariantValues) {
    // These pages give a converter with a translator. The mode under test is the one passed to
    // ConvertVariant, not the converter's own.
    auto c = Make("950", "950", "936");
    struct Case {
        int mode;
        OleVariant in;
        OleVariant out;
    };
    // Modes 0, 3 and 4 return the text as it came. Empty and null values pass through mode 2
    // untouched, but a number does not: it comes back as text.
    const Case cases[] = {
        {2, OleVariant(kGB), OleVariant(kBig5)},
        {1, OleVariant(kBig5), OleVariant(kGB)},
        {0, OleVariant(kGB), OleVariant(kGB)},
        {4, OleVariant(kGB), OleVariant(kGB)},
        {3, OleVariant(kGB), OleVariant(kGB)},
        {2, OleVariant(""), OleVariant("")},
        {2, OleVariant(12), OleVariant("12")},   // read as text, stored as text
        {2, Unassigned(), Unassigned()},
        {2, Null(), Null()},
        {0, OleVariant(12), OleVariant(12)},
        {2, OleVariant::AnsiText("国"), OleVariant::AnsiText("國")},
    };
    for (const auto& k : cases) {
        OleVariant r = c->ConvertVariant(static_cast<TCodePageMode>(k.mode), k.in);
        // The type is checked besides the value, so that a 12 left as a number, or an AnsiText
        // result turned into another kind of text, shows up even if the comparison looks past the
        // type.
        EXPECT_EQ(r.VarType(), k.out.VarType()) << k.mode << " " << k.in.AsString();
        EXPECT_EQ(r, k.out) << k.mode << " " << k.in.AsString();
    }
}

TEST_F(CodeConverterTest, ArraysAreWalked) {
    auto c = Make("950", "950", "936");
    // One dimension with a nested array of a text and the number 1, a text, a null.
    OleVariant list = VarArrayOf({VarArrayOf({OleVariant("会计"), OleVariant(1)}), OleVariant("期间"), Null()});
    OleVariant r = c->ConvertVariant(cpmGBToBig5, list);
    EXPECT_EQ(r[0][0], OleVariant("會計"));
    // Elements follow the rule for single values, at any depth reached here: the number 1 in the
    // nested array becomes text.
    EXPECT_EQ(r[0][1].VarType(), varOleStr);
    EXPECT_EQ(r[0][1], OleVariant("1"));
    EXPECT_EQ(r[1], OleVariant("期間"));
    EXPECT_TRUE(r[2].IsNull());
    EXPECT_EQ(list[1], OleVariant("期间"));  // the argument is left as it was

    // The bounds come in pairs of low and high: the first index runs from 0 to 1, the second from
    // 1 to 2. A walk that assumed zero-based dimensions would miss index 2.
    OleVariant grid = VarArrayCreate({0, 1, 1, 2}, varVariant);
    grid.PutElement({0, 1}, OleVariant("国"));
    grid.PutElement({1, 2}, OleVariant(7));
    OleVariant g = c->ConvertVariant(cpmGBToBig5, grid);
    EXPECT_EQ(g.GetElement({0, 1}), OleVariant("國"));
    EXPECT_EQ(g.GetElement({1, 2}), OleVariant("7"));
    // An element that was never filled stays empty and does not become an empty text.
    EXPECT_TRUE(g.GetElement({0, 2}).IsEmpty());

    OleVariant cube = VarArrayCreate({0, 0, 0, 0, 0, 0}, varVariant);
    cube.PutElement({0, 0, 0}, OleVariant("国"));
    // Three dimensions are beyond the walk: the array comes back with 国 unconverted.
    EXPECT_EQ(c->ConvertVariant(cpmGBToBig5, cube).GetElement({0, 0, 0}), OleVariant("国"));
}

TEST_F(CodeConverterTest, RevertSwallowsFailuresAndModeZeroReturnsTheValue) {
    auto c = Make("936", "936", "950");  // display 0: no translator, data mode 1
    OleVariant v("會計");
    // There is a data mode but no translator to carry it out, so the value is returned as it is.
    EXPECT_EQ(c->RevertByDataMode(v), v);
    auto g = Make("950", "950", "936");  // data mode 2
    // An object reference cannot be read as text. Converting it raises, while reverting catches
    // the failure and gives the object back.
    OleVariant dispatch(std::make_shared<TRecordingDispatch>());
    EXPECT_THROW(g->ConvertByDataMode(dispatch), Exception);
    OleVariant back = g->RevertByDataMode(dispatch);
    EXPECT_TRUE(back.IsDispatch());
    // Reverting display mode 2 runs the other way, from Big5 to GB.
    EXPECT_EQ(g->RevertByDisplayMode(OleVariant("會計")), OleVariant("会计"));
    auto none = Make("936", "936", "936");
    // Mode zero never reads the value as text, so 5 stays a number.
    EXPECT_EQ(none->RevertByDataMode(OleVariant(5)), OleVariant(5));
}

TEST_F(CodeConverterTest, SingleTexts) {
    auto c = Make("950", "950", "936");
    EXPECT_EQ(c->GBToBig5(kGB), kBig5);
    EXPECT_EQ(c->Big5ToGB(kBig5), kGB);
    EXPECT_EQ(c->GBToBig5(""), "");
    auto none = Make("936", "936", "936");
    // Without a translator the direct calls return their argument too.
    EXPECT_EQ(none->GBToBig5(kGB), kGB);
}

TEST(CodeConverterFontTest, SetFontCharset) {
    struct Case {
        int mode;
        const char* name;
        int charset;
    };
    // Modes 0, 1 and 4 share the GB character set, 2 and 3 the Big5 one. 5 is no known mode and
    // leaves the font alone.
    const Case cases[] = {{0, "SimSun", GB2312_CHARSET},       {1, "SimSun", GB2312_CHARSET},
                          {4, "SimSun", GB2312_CHARSET},       {2, "SimSun", CHINESEBIG5_CHARSET},
                          {3, "SimSun", CHINESEBIG5_CHARSET},  {5, "Arial", ANSI_CHARSET}};
    for (const auto& c : cases) {
        TFont font;
        // The font starts with a name and character set that neither Chinese outcome has, so an
        // untouched font can be told from a changed one.
        font.SetName("Arial");
        font.SetCharset(ANSI_CHARSET);
        TCodeConverter::SetFontCharset(c.mode, &font);
        EXPECT_EQ(font.Name(), c.name) << c.mode;
        EXPECT_EQ(font.Charset(), c.charset) << c.mode;
    }
    TCodeConverter::SetFontCharset(2, nullptr);  // no font: nothing to do
}

TEST_F(CodeConverterTest, PropertyList) {
    auto c = Make("936", "936", "936");
    c->LoadPropertyList(VarArrayOf({VarArrayOf({OleVariant("edtName"), OleVariant("Caption"), OleVariant("Hint")}),
                                    OleVariant("lblTitle"), VarArrayOf({OleVariant("grdBody"), OleVariant("")})}));
    // Each entry is joined with the character 3. The literal is split after \x03 because C and a
    // are hex digits and would be read into the escape. An empty property name still adds its
    // separator, as in grdBody, while a plain text such as lblTitle has none.
    std::vector<std::string> expected = {"edtName\x03" "Caption\x03" "Hint", "lblTitle", "grdBody\x03"};
    EXPECT_EQ(c->PropertyList(), expected);
    // A second load replaces the list and does not add to it.
    c->LoadPropertyList(VarArrayOf({OleVariant("x")}));
    EXPECT_EQ(c->PropertyList(), std::vector<std::string>{"x"});
}

// Stands for a form: a caption and a window state by published property, as the walk reaches them.
class TConverterOwner : public TComponent {
public:
    using TComponent::TComponent;
    std::string ClassName() const override { return "TConverterOwner"; }
    std::string Caption = "会计期间";
    int WindowState = 1;  // minimised
    std::string Hint = "提示";
    // A const getter, as registered below, that still hands out a writable list so that the test
    // can fill it.
    TStringList* Lines() const { return const_cast<TStringList*>(&lines_); }

private:
    TStringList lines_;
};

}  // namespace

// WindowState is an int in the class and is published under the name of the enum type registered
// below.
QW_REGISTER_CLASS(TConverterOwner, TComponent) {
    c.Property("Caption", &TConverterOwner::Caption);
    c.Property("WindowState", &TConverterOwner::WindowState, "TConverterWindowState");
    c.Property("Hint", &TConverterOwner::Hint);
    c.Property("Lines", &TConverterOwner::Lines, nullptr);
}
// The order of the names gives the ordinals: wsNormal is 0 and wsMinimized 1, which is what the
// owner's WindowState starts with. The pointer is not read again; the call is made for the
// registration.
[[maybe_unused]] static const TTypeInfo* const qwWindowStateType =
    RegisterEnumType("TConverterWindowState", "wsNormal, wsMinimized, wsMaximized");

namespace {

TEST_F(CodeConverterTest, MessageBoxesTakeTheOwnersCaptionAndTheDisplayFont) {
    TScriptedMessages messages;
    TMessageServiceScope scope(messages);
    struct Case {
        const char* sys;
        const char* ui;
        const char* text;
        // The trailing blanks are part of the expected text and are absent only where the UI page
        // is 950. The character set follows the UI page as well: 950/936 shows a GB font on a Big5
        // system.
        int charset;
    } cases[] = {
        {"936", "936", "保存吗?      ", GB2312_CHARSET},
        {"950", "950", "保存吗?", CHINESEBIG5_CHARSET},  // the text is the caller's to convert
        {"950", "936", "保存吗?      ", GB2312_CHARSET},
        {"936", "437", "保存吗?      ", GB2312_CHARSET},
    };
    for (const Case& k : cases) {
        TConverterOwner owner(nullptr);
        // The owner frees the converter at the end of each round.
        auto* c = new TCodeConverter(&owner, TCodeConverterSettings::FromCodePages(k.sys, k.ui, "936", root_.Root()));
        messages.Answer(mbYes);
        EXPECT_EQ(c->MessageDlg("保存吗?", mtConfirmation, mbYesNo), mrYes);
        const TMessageRequest& r = messages.Last();
        EXPECT_EQ(r.Text, k.text) << k.sys << k.ui;
        EXPECT_EQ(r.Caption, "会计期间");
        EXPECT_EQ(r.FontName, "SimSun");
        EXPECT_EQ(r.FontCharset, k.charset) << k.sys << k.ui;
        // The owner started minimised, so 0 shows that the box brought it back to normal.
        EXPECT_EQ(owner.WindowState, 0);  // restored first
    }
    auto c = Make("936", "936", "936");
    // An empty text shows no box and returns mrNone, so the count below stays at the four boxes of
    // the loop.
    EXPECT_EQ(c->MessageDlg("", mtError, mbOKOnly), mrNone);
    EXPECT_EQ(messages.Shown().size(), 4u);
    TCodeConverter alone(nullptr, TCodeConverterSettings::FromCodePages("936", "936", "936"));
    alone.MessageDlg("x", mtInformation, mbOKOnly);
    EXPECT_EQ(messages.Last().Caption, "");  // no owner: the caption of the box's type
}

TEST_F(CodeConverterTest, TheWalkReachesPropertiesByNameAndType) {
    TConverterOwner form(nullptr);
    // Owned by form, which is how the walk started on form comes to it.
    auto* inner = new TConverterOwner(&form);
    inner->Lines()->SetText("会计\n");
    // Property names are matched without regard to case.
    EXPECT_TRUE(TCodeConverter::PropertyHasType(&form, "caption", "string"));
    EXPECT_TRUE(TCodeConverter::PropertyHasType(&form, "Lines", "TStringList"));
    EXPECT_FALSE(TCodeConverter::PropertyHasType(&form, "Lines", "TStrings"));  // the declared type counts
    // An unknown property, like a null component below, gives false and does not raise.
    EXPECT_FALSE(TCodeConverter::PropertyHasType(&form, "Items", "TStrings"));
    EXPECT_FALSE(TCodeConverter::PropertyHasType(nullptr, "Caption", "string"));
    auto big5 = Make("950", "950", "936");
    big5->ConvertForm(&form, "", true);
    EXPECT_EQ(form.Caption, "會計期間");  // a Big5 system draws the caption bar in Big5
    EXPECT_EQ(form.Hint, "提示");
    EXPECT_EQ(inner->Caption, "會計期間");
    // The list keeps its simplified text although the caption of the same component is converted.
    EXPECT_EQ(inner->Lines()->Strings(0), "会计");
    // The display mode is still cpmGBToBig5 here because the UI page is 950; only the system page
    // differs from the converter above.
    auto gb = Make("936", "950", "936");
    TConverterOwner other(nullptr);
    gb->ConvertForm(&other, "", true);
    EXPECT_EQ(other.Caption, "会计期间");  // on a GB system the form's caption is left to the form
    EXPECT_EQ(other.Hint, "提示");
}

TEST(CodeConverterConfigTest, FromTheClientConfiguration) {
    TTranslationTestRoot root(true, "[CodePage]\nUICodePage=950\nDBCodePage=936\n");
    TComponent owner(nullptr);
    // With only an owner given, the constructor reads the settings itself, so the root with its
    // configuration text has to exist first.
    auto* c = new TCodeConverter(&owner);
    EXPECT_EQ(c->Owner(), &owner);
    EXPECT_EQ(c->DesignType(), dtClient);
    EXPECT_EQ(c->UICodePage, "950");
    EXPECT_EQ(c->DBCodePage, "936");
    EXPECT_EQ(c->DisplayMode, cpmGBToBig5);
    EXPECT_EQ(c->DataMode, cpmGBToBig5);
    ASSERT_NE(c->Translator(), nullptr);
    EXPECT_EQ(c->Translator()->LibraryPath(), root.Path("Deviriredu.so"));
    EXPECT_EQ(c->ConvertByDisplayMode(OleVariant(kGB)), OleVariant(kBig5));
    // Created by class name, as a form definition does.
    const TClassInfo* info = FindClass("TCodeConverter");
    ASSERT_NE(info, nullptr);
    TComponent* byName = info->CreateComponent(&owner);
    // The published property takes the enum value by its name, after the component has been
    // created.
    SetEnumProp(byName, "DesignType", "dtServer");
    EXPECT_EQ(static_cast<TCodeConverter*>(byName)->DesignType(), dtServer);
    EXPECT_EQ(static_cast<TCodeConverter*>(byName)->UICodePage, "950");  // settings were read at creation
}

TEST(CodeConverterConfigTest, MissingLibraryFailsCreationOnlyWhenATranslatorIsNeeded) {
    // A 950 UI alone calls for the translator, whose library this root does not provide.
    TTranslationTestRoot root(false, "[CodePage]\nUICodePage=950\n");
    try {
        TCodeConverter c(nullptr);
        // Reached only if the constructor did not raise.
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Load Library " + root.Path("Deviriredu.so") + " Error!");
    }
    // The later root is the one in force although the first is still alive. Its library is missing
    // too, but with display mode cpmNone nothing tries to load it.
    TTranslationTestRoot gb(false, "[CodePage]\nUICodePage=936\n");
    TCodeConverter c(nullptr);
    EXPECT_EQ(c.DisplayMode, cpmNone);
    EXPECT_EQ(c.Translator(), nullptr);
}

}  // namespace
