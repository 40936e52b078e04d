// Colour rules without a window: rule texts, colours as whole numbers, conditions matched against a
// record (numbers past 32 bits, texts, dates), the colour-management document, colouring a control and
// one grid cell, and a broken rule skipped with a log line instead of raising.
#include "core/ColorManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ByNameControls.h"
#include "platform/classes/Registry.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/DateUtils.h"

namespace fs = std::filesystem;

namespace {

// Tests colouring from the bottom up: first rule texts, colour numbers and conditions on their
// own, then component lists built from an XML document and applied to a small screen. The fixture
// supplies the screen, a colour data set with the records A and B, and a body data set whose field
// components stand for grid columns. Header controls are coloured from the data set's current
// record, whereas grid cells look up their record by key. Broken rules are checked through log
// files, which the fixture sends to a temporary directory.
TEST(ColorRuleText, ValuesColoursAndInversion) {
    struct Case {
        const char* rule;
        const char* key;
        const char* value;
    } cases[] = {
        {"bkcolor=255;colorx=16777215;bold=Y;italic=Y", "colorx", "16777215"},
        {"bkcolor=255;colorx=16777215;bold=Y;italic=Y", "italic", "Y"},
        {"bkcolor=';colorx=1;", "bkcolor", ""},
        {"colorx=1;", "bkcolor", ""},
        {"msg=a=b;", "msg", "a=b"},
    };
    // The first equals sign separates key and value, so msg=a=b keeps a=b. A lone quote as value
    // and a missing key both read as empty.
    for (const Case& c : cases) {
        // The old content has to be overwritten even when the key is missing.
        std::string v = "stale";
        ColorRuleValue(c.rule, c.key, v);
        EXPECT_EQ(v, c.value) << c.rule << " " << c.key;
    }
    // A colour is a whole number that fits 32 bits, signed or unsigned. -2147483643 is accepted
    // and keeps its bit pattern: 2^32 - 2147483643 = 2147483653, which is 0x80000005.
    struct ColorCase {
        const char* text;
        bool ok;
        TColor color;
    } colors[] = {
        {"255", true, 255},
        {"4294967295", true, static_cast<TColor>(0xFFFFFFFFu)},
        {"-2147483643", true, static_cast<TColor>(0x80000005u)},
        {"4294967551", false, 0},   // 2^32 + 255: its low 32 bits would be red
        {"99999999999999999999", false, 0},
        {"12a", false, 0},
        {"", false, 0},
    };
    for (const ColorCase& c : colors) {
        TColor got = 0;
        EXPECT_EQ(TryRuleColor(c.text, got), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(got, c.color) << c.text;
        }
    }
    // Each channel is taken from 255: 10 gives 245, 200 gives 55 and 255 gives 0.
    EXPECT_EQ(InvertColor(RGB(10, 200, 255)), RGB(245, 55, 0));
    // TryRuleColor reports a bad number by its result, while parsing a whole rule raises.
    EXPECT_THROW(ParseColorRule("bkcolor=4294967551;"), EColorRuleError);
    EXPECT_THROW(ParseColorRule("colorx=red;"), EColorRuleError);
    // A background of a single quote means that the rule sets none, which is different from colour
    // 0; HasBkColor tells the two apart.
    TColorRule r = ParseColorRule("bkcolor=';colorx=12;bold=Y;italic=N;");
    EXPECT_FALSE(r.HasBkColor);
    EXPECT_TRUE(r.HasColorX);
    EXPECT_EQ(r.ColorX, 12);
    EXPECT_TRUE(r.Bold);
    EXPECT_FALSE(r.Italic);
}

TEST(ColorConditionMatch, NumbersTextsDatesAndNull) {
    // Stands for the record. Returning false means that there is no such column, which makes the
    // condition an error, while NOTE is a known column with a null value.
    auto lookup = [](const std::string& name, TColorValue& v) {
        // Numbers travel as decimal text so that no digit is lost on the way to the comparison.
        if (name == "BIG") v = {TColorValue::vkNumber, "4294967296"};        // 2^32: 0 in 32 bits
        else if (name == "HUGE") v = {TColorValue::vkNumber, "123456789012345678901234"};
        else if (name == "RATE") v = {TColorValue::vkNumber, "1.50"};
        else if (name == "NEG") v = {TColorValue::vkNumber, "-7"};
        else if (name == "MG001") v = {TColorValue::vkText, "2025"};
        else if (name == "MG003") v = {TColorValue::vkText, "year 2025 "};
        else if (name == "MG002") v = {TColorValue::vkText, "20250101"};
        else if (name == "DAY") v = {TColorValue::vkDate, "", EncodeDate(2025, 3, 15)};
        else if (name == "NOTE") v = {};
        else return false;
        return true;
    };
    // The HUGE rows differ only in the 24th digit, which a double could not tell apart. The lookup
    // knows bare column names only, so PERMG. and $$PERMG. have to be dropped before it is asked.
    // LIKE ignores case: 'YEAR%' matches "year 2025 ".
    struct Case {
        const char* condition;
        bool match;
    } cases[] = {
        {"BIG > 0", true},
        {"BIG > 4294967295", true},
        {"BIG = 4294967296", true},
        {"BIG < 1", false},
        {"HUGE > 123456789012345678901233", true},
        {"HUGE = 123456789012345678901234.000", true},
        {"RATE = 1.5", true},
        {"RATE > 1.49", true},
        {"NEG < -6.5", true},
        {"NEG BETWEEN -10 AND 0", true},
        {"MG001 = '2025'", true},
        {"MG001 >= 2024", true},                       // a number text compares by value
        {"MG001 IN ('2023', '2025')", true},
        {"MG001 NOT IN ('2023', '2025')", false},
        {"MG003 = 'year 2025'", true},                 // trailing blanks of the column left out
        {"MG003 LIKE 'YEAR%'", true},
        {"MG003 LIKE '_ear 202_%'", true},
        {"MG003 NOT LIKE '%2024%'", true},
        {"PERMG.MG002 >= '20250101' AND $$PERMG.MG002 < '20260101'", true},
        {"DAY > '2025-03-14'", true},
        {"DAY = '20250315'", true},
        {"DAY < '2025/03/15 00:00:01'", true},
        {"NOTE = 'x'", false},
        {"NOT (NOTE = 'x')", false},                   // unknown stays unknown
        {"NOTE IS NULL", true},
        {"NOTE IS NOT NULL OR MG001 = '2025'", true},
        {"(MG001 = '2024' OR MG001 = '2025') AND NOT RATE > 2", true},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchColorCondition(c.condition, lookup), c.match) << c.condition;
    // In order: no right side, an unknown column, an open quote, a text that is no number against
    // 5, a text that is no date, words after the end, an open parenthesis, an empty condition, and
    // LIKE without a quoted pattern. None of them may pass as a plain false.
    for (const char* bad : {"MG001 =", "NOPE = 1", "MG001 = 'open", "MG003 > 5", "DAY > 'soon'", "MG001 = 1; DROP",
                            "(MG001 = '2025'", "", "MG001 LIKE DAY"})
        EXPECT_THROW(MatchColorCondition(bad, lookup), EColorRuleError) << bad;
    EXPECT_EQ(CompareDecimalTexts("-0", "0.000"), 0);
    // The left value is 2^63, one more than a signed 64-bit integer holds.
    EXPECT_EQ(CompareDecimalTexts("9223372036854775808", "9223372036854775807"), 1);
    // Fractions compare digit by digit, not as the whole numbers 5 and 25: 2.5 is larger than
    // 2.25, and the minus sign turns the order round.
    EXPECT_EQ(CompareDecimalTexts("-2.5", "-2.25"), -1);
}

// A screen with two header editors and the body grid, and colour data for two records.
class ColorComponentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test binaries that run side by side out of each other's logs.
        // Leftovers under the same id are removed before the test starts.
        logDir = fs::temp_directory_path() / ("colormanager-" + std::to_string(::getpid()));
        fs::remove_all(logDir);
        ::setenv("XDG_STATE_HOME", logDir.c_str(), 1);
        ::setenv("QW_REGISTRY_FILE", (logDir / "no-registry").c_str(), 1);
        // The names of the controls have to match the component names in kDocument, which is how
        // an entry finds its control.
        edName = new TDBEdit(&screen);
        edName->SetName("edName");
        edYellow = new TDBEdit(&screen);
        edYellow->SetName("edYellow");
        // A colour other than the default, so that this editor counts as having one of its own.
        edYellow->Color = clYellow;
        grid = new TwwDBGrid(&screen);
        grid->SetName("gdBody1");
        colors = new TClientDataSet(&screen);
        colors->FieldDefs().Add("KEY", TFieldType::ftString, 4);
        colors->FieldDefs().Add("AMT", TFieldType::ftLargeint);
        colors->FieldDefs().Add("NAME", TFieldType::ftString, 20);
        colors->CreateDataSet();
        // 5000000000 is above the 4294967296 used in the document's conditions; cut to 32 bits it
        // would be 705032704 and fail them. Record B, with 12, fails them in any width.
        for (auto [key, amt, name] : {std::tuple{"A", int64_t(5000000000), "big"}, std::tuple{"B", int64_t(12), "small"}}) {
            colors->Append();
            colors->FieldByName("KEY")->SetAsString(key);
            colors->FieldByName("AMT")->SetAsLargeInt(amt);
            colors->FieldByName("NAME")->SetAsString(name);
            colors->Post();
        }
        amtField = new TClientDataSet(&screen);   // the body data set whose field components the cells show
        amtField->FieldDefs().Add("AMT", TFieldType::ftLargeint);
        amtField->FieldDefs().Add("NAME", TFieldType::ftString, 20);
        amtField->CreateDataSet();
        // The document names the field component, not the column, so AMT is found as cdsBody1AMT.
        amtField->FieldByName("AMT")->SetName("cdsBody1AMT");
        amtField->FieldByName("NAME")->SetName("cdsBody1NAME");
    }
    void TearDown() override { fs::remove_all(logDir); }

    // Joins the files below the log directory without relying on their names. The result is empty
    // when nothing was logged.
    std::string LogText() const {
        std::string all;
        if (!fs::exists(logDir)) return all;
        for (const auto& e : fs::recursive_directory_iterator(logDir))
            if (e.is_regular_file()) {
                std::ifstream in(e.path());
                std::stringstream s;
                s << in.rdbuf();
                all += s.str();
            }
        return all;
    }
    // One cell of the body grid: the brush and font after the colours of the record with that key.
    bool Cell(TColorComponents& cc, const char* field, const char* key, TBrush& brush, TFont& font) {
        // Brush and font are reused between calls, so each starts from white, black and plain; a
        // cell without a matching rule then shows exactly these values.
        brush.SetColor(clWhite);
        font.SetColor(clBlack);
        font.SetStyle(0);
        // The key array holds one value for each key field named in the last argument. The record
        // is found from it, so no Locate is needed before.
        return cc.GetCellColors(grid, amtField->FieldByName(field), &brush, &font, colors,
                                OleVariant::ArrayOf({OleVariant(key)}), "KEY");
    }

    fs::path logDir;
    // Owns the controls and data sets created in SetUp, so the raw pointers below are never
    // deleted by hand.
    TComponent screen{nullptr};
    TDBEdit* edName = nullptr;
    TDBEdit* edYellow = nullptr;
    TwwDBGrid* grid = nullptr;
    TClientDataSet* colors = nullptr;
    TClientDataSet* amtField = nullptr;
};

// Head entries name controls; body entries name a field component or the grid for its whole row.
// The colorx 65535 of edYellow is clYellow, the colour it already has, which forces the inversion
// of the font. Both records meet the second row condition, AMT > 0, so the order of the two row
// conditions decides the colour of record B.
const char* const kDocument = R"(<colormanager>
  <head>
    <component name="edName" enable="Y">
      <condition value="AMT &gt; 4294967296" colorx="255" bkcolor="65280" msg="over 2^32"/>
    </component>
    <component name="edYellow" enable="Y">
      <condition value="AMT &gt; 0" colorx="65535" bkcolor="16711680"/>
    </component>
    <component name="edOff" enable="N"/>
  </head>
  <body>
    <component name="cdsBody1AMT" enable="Y">
      <condition value="AMT &gt; 4294967296" colorx="16777215" bkcolor="255" msg="big"/>
    </component>
    <component name="gdBody1" enable="Y">
      <condition value="NAME LIKE 's%'" colorx="0" bkcolor="65535" msg="s"/>
      <condition value="AMT &gt; 0" colorx="0" bkcolor="12632256" msg="any"/>
    </component>
    <component name="cdsBody1NOPE" enable="N"/>
  </body>
</colormanager>)";

TEST_F(ColorComponentsTest, DocumentSectionsAndFailures) {
    auto head = TColorComponents::CreateFromXml(&screen, "head", kDocument);
    ASSERT_EQ(head->Count(), 2) << "enable=\"N\" is ignored";
    EXPECT_EQ(head->GetItem(0)->Control(), edName);
    EXPECT_EQ(head->GetItem(0)->FieldName, "");
    EXPECT_EQ(head->GetItem(0)->Conditions().GetItem(0)->Msg, "over 2^32");
    EXPECT_EQ(head->GetItem(1)->Conditions().GetItem(0)->Msg, "") << "a missing msg is empty";
    auto body = TColorComponents::CreateFromXml(&screen, "body", kDocument);
    ASSERT_EQ(body->Count(), 2);
    // An entry for a field is attached to the grid that shows it, and FieldName tells it from the
    // entry for the whole row.
    EXPECT_EQ(body->GetItem(0)->Control(), grid);
    EXPECT_EQ(body->GetItem(0)->FieldName, "cdsBody1AMT");
    EXPECT_EQ(body->GetItem(1)->FieldName, "") << "gdBody1 is the whole row";
    // Both names have to match, since the two body entries share one control.
    EXPECT_EQ(body->FindByComponent("gdBody1", "cdsBody1AMT"), body->GetItem(0));
    EXPECT_EQ(body->FindByComponent("gdbody1", "cdsBody1AMT"), nullptr) << "case-sensitive";
    EXPECT_EQ(body->FindByField("cdsBody1AMT"), body->GetItem(0));

    auto copy = std::make_unique<TColorConditions>();
    // Set before the copy to show that Assign carries this state over along with the texts.
    body->GetItem(1)->Conditions().GetItem(0)->Selected = true;
    copy->Assign(&body->GetItem(1)->Conditions());
    ASSERT_EQ(copy->Count(), 2);
    EXPECT_TRUE(copy->GetItem(0)->Selected);
    // The entity in the document has become a plain > by the time the condition is stored.
    EXPECT_EQ(copy->GetItem(1)->Value, "AMT > 0");

    // Caught by hand because the message is checked as well as the type.
    try {
        TColorComponents::CreateFromXml(&screen, "head", "<colormanager><head>");
        FAIL() << "a malformed document raises";
    } catch (const EColorRuleError& e) {
        EXPECT_STREQ(e.what(), "颜色管理xml格式错误");
    }
    // An incomplete condition refuses the whole document, unlike a disabled component, which is
    // just left out.
    EXPECT_THROW(TColorComponents::CreateFromXml(
                     &screen, "head", R"(<colormanager><head><component name="edName" enable="Y">)"
                                      R"(<condition value="1=1" colorx="1"/></component></head></colormanager>)"),
                 EColorRuleError)
        << "a condition without bkcolor";
}

TEST_F(ColorComponentsTest, RecordColoursKeepOwnColoursInvertAndRestore) {
    auto head = TColorComponents::CreateFromXml(&screen, "head", kDocument);
    // Has to come before the first colouring, because RestoreColors goes back to what is saved
    // here.
    head->SaveColors();
    // ApplyRecordColors reads the current record, so the data set is moved to it first.
    ASSERT_TRUE(colors->Locate("KEY", OleVariant("A")));
    head->ApplyRecordColors(colors);
    EXPECT_EQ(edName->Color, 65280) << "a white control takes the background";
    EXPECT_EQ(edName->Font()->Color(), 255);
    EXPECT_EQ(edYellow->Color, clYellow) << "a control with a colour of its own keeps it";
    // The rule's font colour 65535 equals the kept background and would be unreadable; inverted it
    // is RGB(0, 0, 255).
    EXPECT_EQ(edYellow->Font()->Color(), InvertColor(clYellow)) << "a font in the control's colour is inverted";

    // Takes the colours of record A off again, so that the checks for B start from the controls'
    // own look.
    head->RestoreColors();
    ASSERT_TRUE(colors->Locate("KEY", OleVariant("B")));
    head->ApplyRecordColors(colors);
    EXPECT_EQ(edName->Color, clWindow) << "12 is not beyond 2^32: no rule";
    EXPECT_EQ(edName->Font()->Color(), clWindowText);

    TColorComponent* item = head->GetItem(0);
    // Applies a composed rule text directly, with no condition or record involved.
    ApplyColorRule(item, "bkcolor=';colorx=16711680;bold=Y;italic=Y;");
    EXPECT_EQ(edName->Color, clWindow) << "bkcolor=' leaves the background";
    EXPECT_EQ(edName->Font()->Color(), 16711680);
    EXPECT_EQ(edName->Font()->Style(), fsBold | fsItalic);
    ApplyColorRule(item, "bkcolor=4294967551;colorx=1;");
    EXPECT_EQ(edName->Color, clWindow) << "a broken rule is skipped, the control keeps its own look";
    // The rule before had set the font to 16711680. A broken rule therefore puts the control's own
    // colours back and does not leave the former rule standing.
    EXPECT_EQ(edName->Font()->Color(), clWindowText);
    EXPECT_NE(LogText().find("bkcolor 4294967551 is no colour"), std::string::npos) << LogText();
}

TEST_F(ColorComponentsTest, CellsTakeTheFieldRuleElseTheRowRule) {
    auto body = TColorComponents::CreateFromXml(&screen, "body", kDocument);
    TBrush brush;
    TFont font;
    // The first entry that fits decides. For NAME of record B, "small" meets both row conditions
    // and the first one wins; "big" fails LIKE 's%' and falls to the second. For AMT of record B
    // the row's colours are not used although its conditions hold, because the field has an entry
    // of its own.
    struct Case {
        const char* field;
        const char* key;
        TColor brush, font;
    } cases[] = {
        {"AMT", "A", 255, 16777215},       // the field's rule
        {"NAME", "A", 12632256, 0},        // the row's second condition
        {"NAME", "B", 65535, 0},           // the row's first condition
        {"AMT", "B", clWhite, clBlack},    // the field has a rule of its own, which does not hold
        {"NAME", "Z", clWhite, clBlack},   // no colour record
    };
    for (const Case& c : cases) {
        // True here means that nothing went wrong, not that a colour was set: the cells left white
        // and black return it too.
        EXPECT_TRUE(Cell(*body, c.field, c.key, brush, font)) << c.field << c.key;
        EXPECT_EQ(brush.Color(), c.brush) << c.field << c.key;
        EXPECT_EQ(font.Color(), c.font) << c.field << c.key;
    }
}

TEST_F(ColorComponentsTest, ColumnsOfTheColourDataWinAndBrokenRulesNeverRaise) {
    // Colour data that carries composed rule texts, as a server that evaluates the conditions sends it.
    auto* ruled = new TClientDataSet(&screen);
    // The columns are named after the field component and the grid, the same names the document
    // uses. There is no AMT or NAME column here, so the colours can only come from the rule texts.
    ruled->FieldDefs().Add("KEY", TFieldType::ftString, 4);
    ruled->FieldDefs().Add("cdsBody1AMT", TFieldType::ftString, 60);
    ruled->FieldDefs().Add("gdBody1", TFieldType::ftString, 60);
    ruled->CreateDataSet();
    auto add = [&](const char* key, const char* amt, const char* row) {
        ruled->Append();
        ruled->FieldByName("KEY")->SetAsString(key);
        ruled->FieldByName("cdsBody1AMT")->SetAsString(amt);
        ruled->FieldByName("gdBody1")->SetAsString(row);
        ruled->Post();
    };
    add("A", "bkcolor=16776960;colorx=16776960;bold=Y;", "bkcolor=8;colorx=9;italic=Y;");
    // The low 32 bits of this number are 255, so a careless conversion would paint the cell red
    // instead of refusing the rule.
    add("B", "bkcolor=4294967551;colorx=1;", "");
    auto body = TColorComponents::CreateFromXml(&screen, "body", kDocument);
    TBrush brush;
    TFont font;
    // The same call as Cell makes, but on the data set with composed rules.
    auto cell = [&](const char* field, const char* key) {
        brush.SetColor(clWhite);
        font.SetColor(clBlack);
        font.SetStyle(0);
        return body->GetCellColors(grid, amtField->FieldByName(field), &brush, &font, ruled,
                                   OleVariant::ArrayOf({OleVariant(key)}), "KEY");
    };
    EXPECT_TRUE(cell("AMT", "A"));
    EXPECT_EQ(brush.Color(), 16776960);
    // Background and font are both RGB(0, 255, 255), so the font becomes RGB(255, 0, 0).
    EXPECT_EQ(font.Color(), InvertColor(16776960)) << "a font in the brush's colour is inverted";
    // Bold alone: the italic of the row's rule is not mixed into a field that has its own.
    EXPECT_EQ(font.Style(), fsBold);
    EXPECT_TRUE(cell("NAME", "A"));
    EXPECT_EQ(brush.Color(), 8);
    EXPECT_EQ(font.Style(), fsItalic);
    // Starts as true so that the false expected below can only come from the call.
    bool result = true;
    EXPECT_NO_THROW(result = cell("AMT", "B"));
    EXPECT_FALSE(result) << "the broken rule is reported";
    EXPECT_EQ(brush.Color(), clWhite) << "and skipped";
    EXPECT_NE(LogText().find("bkcolor 4294967551 is no colour"), std::string::npos) << LogText();
}

TEST_F(ColorComponentsTest, AConditionThatDoesNotParseIsSkippedForTheNext) {
    // Loading accepts the first condition although its right side is missing, as conditions are
    // parsed only when a record is matched against them.
    auto body = TColorComponents::CreateFromXml(
        &screen, "body",
        R"(<colormanager><body><component name="gdBody1" enable="Y">)"
        R"(<condition value="AMT &gt;" colorx="0" bkcolor="1"/><condition value="AMT &gt; 0" colorx="0" bkcolor="2"/>)"
        R"(</component></body></colormanager>)");
    TBrush brush;
    TFont font;
    // The result is still true, whereas a broken composed rule gives false: the next condition
    // took over and coloured the cell.
    EXPECT_TRUE(Cell(*body, "NAME", "A", brush, font));
    EXPECT_EQ(brush.Color(), 2);
    // The log quotes the condition as text, which lets its author find it in the document.
    EXPECT_NE(LogText().find("colour condition \"AMT >\""), std::string::npos) << LogText();
}

}  // namespace
