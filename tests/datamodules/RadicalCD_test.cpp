// Tests of the root data module without a server: the field-handler families bound by name (display,
// input and validation per date kind), edit masks, code lookups, validator checks, text conversion,
// audit stamping and labels, and finding data sets and fields by name.
#include "datamodules/RadicalCD.h"

#include <gtest/gtest.h>

#include "platform/classes/TypInfo.h"
#include "tests/datamodules/support/DataModuleTestSupport.h"

namespace {

// Fixture shared by the tests below. It builds a data module on scripted brokers and a scripted
// message service, plus an open data set with one field per handler family. The set is left on a
// freshly appended record, because setting a field needs a record in edit or insert state and the
// validators do nothing outside one.
class RadicalTest : public ::testing::Test {
protected:
    // Runs after the whole object is constructed, so the virtual owner() reaches a derived
    // override here; a call from the constructor would not. The brokers are attached straight
    // after creation, ahead of any lookup or check.
    void SetUp() override {
        dm.reset(CreateDataModule<TdmProbe>(owner()));
        dm->Brokers = harness->brokers;
        // The module owns this data set and deletes it, so cds stays a plain pointer and must not
        // be used once dm is reset. Ownership together with the name also lets the module find it
        // as cdsFamilies.
        cds = new TClientDataSet(dm.get());
        cds->SetName("cdsFamilies");
        struct Def { const char* name; TFieldType type; int size; } defs[] = {
            {"T", TFieldType::ftString, 4},      {"DY", TFieldType::ftString, 2}, {"MO", TFieldType::ftString, 2},
            {"DT", TFieldType::ftString, 8},     {"DD", TFieldType::ftDate, 0},   {"MD", TFieldType::ftString, 4},
            {"YM", TFieldType::ftString, 6},     {"Y", TFieldType::ftString, 4},  {"P", TFieldType::ftFloat, 0},
            {"S", TFieldType::ftLargeint, 0},    {"TXT", TFieldType::ftString, 20}, {"STAMP", TFieldType::ftString, 17},
            {"CODE", TFieldType::ftString, 10},  {"MODE", TFieldType::ftString, 1},
        };
        for (const Def& d : defs) cds->FieldDefs().Add(d.name, d.type, d.size);
        cds->CreateDataSet();
        cds->Append();
    }
    // The module must go here and not in the fixture's destructor: members of a derived fixture,
    // such as the owner in ConversionTest, are destroyed before the base's dm, which would then
    // outlive its owner.
    void TearDown() override { dm.reset(); }
    // A derived fixture overrides this to give the module an owner; by default it has none.
    virtual TComponent* owner() { return nullptr; }

    TField* F(const char* name) { return cds->FieldByName(name); }
    // Binds an event of a field to a handler of the module found by its published name.
    void Bind(TField* f, const char* event, const std::string& handler) {
        // The lookup goes through the class information of the object's real type, so handlers
        // registered for TdmProbe or inherited from its base are reached by name alone. A failed
        // ASSERT leaves only this helper: the calling test goes on with whatever handler the field
        // had before.
        const THandlerInfo* h = ClassInfoOfObject(dm.get())->FindHandler(handler);
        ASSERT_NE(h, nullptr) << handler;
        SetMethodProp(f, event, h->bind(dm.get()));
    }
    // Sets the two module-wide values that the date families use both for showing and for reading
    // text. They stay in force until the next call, so each table row sets them again.
    void Kind(int kind, const std::string& sep) {
        dm->DateFormatKind = kind;
        dm->DateSeparator = sep;
    }
    // Gives an empty string when no message was shown, so a comparison fails cleanly instead of
    // reading the back of an empty list.
    std::string LastText() const { return messages.Shown().empty() ? "" : messages.Shown().back().Text; }

    // Declaration order matters in these members: scope takes a reference to messages, and dm uses
    // harness, so each is declared after what it depends on and is destroyed before it.
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    std::unique_ptr<TBrokerHarness> harness = std::make_unique<TBrokerHarness>();
    std::unique_ptr<TdmProbe> dm;
    TClientDataSet* cds = nullptr;
};

// ---- display and input per family and kind --------------------------------------------------------

TEST_F(RadicalTest, DisplayTextPerFamilyAndKind) {
    // Kinds 1, 2 and 3 order the parts as year-month-day, month-day-year and day-month-year. Kinds
    // 4 and 5 show the year less 1911, so 2004 gives 93, padded to 093 in kind 5, while 2024 gives
    // 113 in both. Stored text that is too short or not numeric shows as empty and raises nothing.
    // Seconds split into hours, minutes and seconds: 45015 = 12*3600 + 30*60 + 15.
    struct Case { const char* field; const char* handler; int kind; const char* sep; OleVariant stored; const char* shown; };
    const Case cases[] = {
        {"T", "TimeFieldGetText", 1, "/", "0930", "09:30"},
        {"T", "TimeFieldGetText", 1, "/", "", ""},
        {"DT", "DateFieldGetText", 1, "/", "20240315", "2024/03/15"},
        {"DT", "DateFieldGetText", 2, "-", "20240315", "03-15-2024"},
        {"DT", "DateFieldGetText", 3, ".", "20240315", "15.03.2024"},
        {"DT", "DateFieldGetText", 4, "/", "20240315", "113/03/15"},
        {"DT", "DateFieldGetText", 1, "/", "", ""},
        {"DT", "DateFieldGetText", 1, "/", "2024", ""},
        {"MD", "MDFieldGetText", 1, "/", "1231", "12/31"},
        {"MD", "MDFieldGetText", 3, "/", "1231", "31/12"},
        {"YM", "YMFieldGetText", 1, "/", "200407", "2004/07"},
        {"YM", "YMFieldGetText", 2, "/", "200407", "07/2004"},
        {"YM", "YMFieldGetText", 4, "/", "200407", "93/07"},
        {"YM", "YMFieldGetText", 5, "/", "200407", "093/07"},
        {"YM", "YMFieldGetText", 6, "/", "200407", ""},
        {"YM", "YMFieldGetText", 1, "/", "      ", ""},
        {"Y", "YearFieldGetText", 1, "/", "2004", "2004"},
        {"Y", "YearFieldGetText", 4, "/", "2004", "93"},
        {"Y", "YearFieldGetText", 5, "/", "2004", "093"},
        {"Y", "YearFieldGetText", 1, "/", "", ""},
        {"Y", "YearFieldGetText", 1, "/", "ABCD", ""},
        {"P", "PercentFieldGetText", 1, "/", 0.125, "12.50%"},
        {"S", "SecondFldGetText", 1, "/", 45015LL, "0012:30:15"},
        {"STAMP", "DateTimeFieldGetText", 1, "/", "20240315083005123", "2024/03/15 08:30:05:123"},
        {"STAMP", "DateTimeFieldGetText", 5, "/", "20240315083005123", "113/03/15 08:30:05:123"},
    };
    // Several rows share a field, so binding replaces the previous row's handler. Each row ends by
    // clearing the field, which shows that null gives an empty text in every family, the numeric
    // ones included, and not a formatted zero.
    for (const Case& c : cases) {
        Kind(c.kind, c.sep);
        TField* f = F(c.field);
        Bind(f, "OnGetText", c.handler);
        f->SetValue(c.stored);
        EXPECT_EQ(f->DisplayText(), c.shown) << c.handler << " kind " << c.kind << " " << c.stored.AsString();
        f->Clear();
        EXPECT_EQ(f->DisplayText(), "") << c.handler << " of null";
    }
}

TEST_F(RadicalTest, InputTextPerFamilyAndKind) {
    // The typed texts look as an edit mask delivers them, with separators and blanks in place. A
    // blank beside a digit counts as zero (" 9: 5" gives 0905), and a text of blanks and
    // separators alone stores empty. Kinds 4 and 5 add 1911 to the year, so 93 gives 2004; in kind
    // 1 a short year is only padded, so 99 gives 0099. Durations become seconds: 0100:00:00 is
    // 100*3600 = 360000.
    struct Case { const char* field; const char* handler; int kind; const char* sep; const char* typed; const char* stored; };
    const Case cases[] = {
        {"T", "TimeFieldSetText", 1, "/", "09:30", "0930"},
        {"T", "TimeFieldSetText", 1, "/", " 9: 5", "0905"},
        {"T", "TimeFieldSetText", 1, "/", "  :  ", ""},
        {"DY", "DayFieldSetText", 1, "/", " 7", "07"},
        {"DY", "DayFieldSetText", 1, "/", "  ", ""},
        {"MO", "MonthFieldSetText", 1, "/", "12", "12"},
        {"DT", "DateFieldSetText", 1, "/", "2024/03/15", "20240315"},
        {"DT", "DateFieldSetText", 2, "/", "03/15/2024", "20240315"},
        {"DT", "DateFieldSetText", 3, "/", "15/03/2024", "20240315"},
        {"DT", "DateFieldSetText", 4, "/", "113/03/15", "20240315"},
        {"DT", "DateFieldSetText", 1, "/", "    /  /  ", ""},
        {"MD", "MDFieldSetText", 1, "/", "12/31", "1231"},
        {"MD", "MDFieldSetText", 3, "/", "31/12", "1231"},
        {"MD", "MDFieldSetText", 1, "/", "  /  ", ""},
        {"YM", "YMFieldSetText", 1, "/", "2004/07", "200407"},
        {"YM", "YMFieldSetText", 2, "/", "07/2004", "200407"},
        {"YM", "YMFieldSetText", 4, "/", "93/07", "200407"},
        {"YM", "YMFieldSetText", 5, "/", "093/7", "200407"},
        {"YM", "YMFieldSetText", 4, "/", "xx/07", ""},
        {"YM", "YMFieldSetText", 1, "/", "   /  ", ""},
        {"Y", "YearFieldSetText", 1, "/", "2004", "2004"},
        {"Y", "YearFieldSetText", 1, "/", "99", "0099"},
        {"Y", "YearFieldSetText", 5, "/", "093", "2004"},
        {"Y", "YearFieldSetText", 4, "/", "93", "2004"},
        {"Y", "YearFieldSetText", 1, "/", "    ", ""},
        {"Y", "YearFieldSetText", 4, "/", "  ", ""},
        {"S", "SecondFldSetText", 1, "/", "12:30:15", "45015"},
        {"S", "SecondFldSetText", 1, "/", "0", "0"},
        {"S", "SecondFldSetText", 1, "/", "0100:00:00", "360000"},
    };
    for (const Case& c : cases) {
        Kind(c.kind, c.sep);
        TField* f = F(c.field);
        Bind(f, "OnSetText", c.handler);
        // Wipes the previous row's result. Four DT rows in a row expect 20240315, and without this
        // a handler that stored nothing would still pass on the leftover value.
        f->SetAsString("");
        f->SetText(c.typed);
        EXPECT_EQ(f->AsString(), c.stored) << c.handler << " kind " << c.kind << " '" << c.typed << "'";
    }
}

// Get and set handlers must be inverses under the same kind, or opening a field for editing and
// leaving it unchanged would alter the record. For kind 5, 093/07/01 stores 93 + 1911 = 2004,
// hence 20240701's counterpart 20040701, and shows as typed again.
TEST_F(RadicalTest, EditedTextsRoundTrip) {
    struct Case { const char* field; const char* get; const char* set; int kind; const char* text; const char* stored; };
    const Case cases[] = {
        {"YM", "YMFieldGetText", "YMFieldSetText", 4, "93/07", "200407"},
        {"MD", "MDFieldGetText", "MDFieldSetText", 3, "31/12", "1231"},
        {"Y", "YearFieldGetText", "YearFieldSetText", 5, "093", "2004"},
        {"DT", "DateFieldGetText", "DateFieldSetText", 5, "093/07/01", "20040701"},
    };
    for (const Case& c : cases) {
        Kind(c.kind, "/");
        TField* f = F(c.field);
        Bind(f, "OnGetText", c.get);
        Bind(f, "OnSetText", c.set);
        f->SetText(c.text);
        EXPECT_EQ(f->AsString(), c.stored) << c.text;
        EXPECT_EQ(f->DisplayText(), c.text) << c.text;
    }
}

// The field holds the ratio and its text the percentage, so input divides by 100 and display
// multiplies by 100.
TEST_F(RadicalTest, PercentageStoresTheRatio) {
    TField* p = F("P");
    Bind(p, "OnSetText", "PercentFieldSetText");
    Bind(p, "OnGetText", "PercentFieldGetText");
    struct Case { const char* typed; double stored; };
    // Blanks left by the mask and missing decimals are accepted. Text that is no number at all, as
    // in the last row, stores 0 and does not throw, unlike the day field, which raises a
    // conversion error.
    const Case cases[] = {{" 12.50%", 0.125}, {"100.00%", 1.0}, {"  0.05%", 0.0005}, {"12%", 0.12}, {"ab.cd%", 0}};
    // The comparison allows for rounding of a few units in the last place, since ratios such as
    // 0.0005 have no exact binary form.
    for (const Case& c : cases) {
        p->SetText(c.typed);
        EXPECT_DOUBLE_EQ(p->AsFloat(), c.stored) << c.typed;
    }
    p->SetText(" 12.50%");
    EXPECT_EQ(p->DisplayText(), "12.50%");
}

// The handlers bound to the eight-character text field also serve a real date field, where they
// must store a date value. A leap day is used so that the calendar conversion is exercised as
// well.
TEST_F(RadicalTest, DateFieldsOfDateTypeStoreDatesOrNull) {
    Kind(1, "/");
    TField* d = F("DD");
    Bind(d, "OnSetText", "DateFieldSetText");
    Bind(d, "OnGetText", "DateFieldGetText");
    d->SetText("2024/02/29");
    EXPECT_EQ(FormatDateTime("yyyymmdd", d->AsDateTime()), "20240229");
    EXPECT_EQ(d->DisplayText(), "2024/02/29");
    // An emptied mask still contains its separators. It has to become null, because a date field
    // has no empty text and a zero would read as an actual date.
    d->SetText("    /  /  ");
    EXPECT_TRUE(d->IsNull());
}

// ---- validation ---------------------------------------------------------------------------------

TEST_F(RadicalTest, ValidationRefusesWithItsCodeAndKeepsTheOldValue) {
    // Each row breaks one rule: a part out of range, a wrong length, a day the month lacks, or a
    // year that is too early (1752 is refused). The code can depend on which rule fails within one
    // family: 202413 has a good year and reports the month code, while 2024 and 175201 report the
    // year-month code.
    struct Case { const char* field; const char* validate; const char* value; const char* code; };
    const Case cases[] = {
        {"T", "TimeFieldValidate", "2500", "E/100187"},
        {"T", "TimeFieldValidate", "0960", "E/100187"},
        {"T", "TimeFieldValidate", "930", "E/100187"},
        {"DY", "DayFieldValidate", "00", "E/000005"},
        {"DY", "DayFieldValidate", "32", "E/000005"},
        {"MO", "MonthFieldValidate", "13", "E/100002"},
        {"MO", "MonthFieldValidate", "00", "E/100002"},
        {"DT", "DateFieldValidate", "20230229", "E/000005"},
        {"DT", "DateFieldValidate", "17521231", "E/000005"},
        {"DT", "DateFieldValidate", "2024031", "E/000005"},
        {"MD", "MDFieldValidate", "0230", "E/000005"},
        {"MD", "MDFieldValidate", "1301", "E/000005"},
        {"YM", "YMFieldValidate", "2024", "E/200820"},
        {"YM", "YMFieldValidate", "175201", "E/200820"},
        {"YM", "YMFieldValidate", "202413", "E/100002"},
    };
    for (const Case& c : cases) {
        TField* f = F(c.field);
        // The empty value goes in before the row's validator is bound and becomes the old value
        // that a refusal has to leave in place.
        f->SetAsString("");
        Bind(f, "OnValidate", c.validate);
        messages.Clear();
        // EAbort is the silent exception: the user has already seen the message, so the exception
        // only stops the assignment. That is why the message is checked separately from the throw.
        EXPECT_THROW(f->SetAsString(c.value), EAbort) << c.validate << " " << c.value;
        EXPECT_EQ(f->AsString(), "") << c.validate << " keeps the old value";
        ASSERT_EQ(messages.Shown().size(), 1u) << c.validate << " " << c.value;
        // Calling rfind with position 0 can match only at the start, so this is a starts-with
        // test; the rest of the text is printed on failure but not compared.
        EXPECT_EQ(LastText().rfind(std::string(c.code) + ":", 0), 0u) << LastText();
        // An empty method unbinds the validator, so the next row on the same field can reset it
        // without a check.
        SetMethodProp(f, "OnValidate", TMethod());
    }
}

TEST_F(RadicalTest, ValidationAcceptsGoodAndEmptyValues) {
    struct Case { const char* field; const char* validate; const char* value; };
    // These are the edges of the accepted ranges. An empty value passes because it means no entry.
    // Month-day values carry no year, so 0229 has to be accepted even though many years lack that
    // day, whereas 0230 is refused in the test above.
    const Case cases[] = {
        {"T", "TimeFieldValidate", "2359"},  {"T", "TimeFieldValidate", ""},        {"DY", "DayFieldValidate", "31"},
        {"MO", "MonthFieldValidate", "01"},  {"DT", "DateFieldValidate", "20240229"}, {"DT", "DateFieldValidate", ""},
        {"MD", "MDFieldValidate", "0229"},   {"YM", "YMFieldValidate", "999912"},   {"YM", "YMFieldValidate", ""},
    };
    for (const Case& c : cases) {
        TField* f = F(c.field);
        Bind(f, "OnValidate", c.validate);
        EXPECT_NO_THROW(f->SetAsString(c.value)) << c.validate << " " << c.value;
        EXPECT_EQ(f->AsString(), c.value);
        SetMethodProp(f, "OnValidate", TMethod());
    }
    // Checked once after the loop: messages are never cleared in this test, so one shown by any
    // row would still be here.
    EXPECT_TRUE(messages.Shown().empty());
}

// Both handlers are bound, as for a field edited by a user, so typed text passes through
// conversion as well as the range check. The refused 25:00 must leave the earlier 0815 untouched.
TEST_F(RadicalTest, TypedTimeOutOfRangeIsStoredThenRefused) {
    TField* t = F("T");
    Bind(t, "OnSetText", "TimeFieldSetText");
    Bind(t, "OnValidate", "TimeFieldValidate");
    t->SetText("08:15");
    EXPECT_THROW(t->SetText("25:00"), EAbort);
    EXPECT_EQ(t->AsString(), "0815");
    EXPECT_EQ(LastText().rfind("E/100187:", 0), 0u);
}

// Only four ASCII digits HHMM with hour 0-23 and minute 0-59 pass, whether stored directly or typed:
// signs and blanks that an integer conversion would accept, an hour of three digits (which the
// four-character field would otherwise cut to "1000") and hour 24 are refused and nothing is stored.
TEST_F(RadicalTest, TimeFieldAcceptsOnlyFourDigitsInRange) {
    TField* t = F("T");
    Bind(t, "OnSetText", "TimeFieldSetText");
    Bind(t, "OnValidate", "TimeFieldValidate");
    struct Case { bool typed; const char* text; const char* stored; };   // stored nullptr: refused
    // Blanks are judged differently by route: typed " 0: 0" is normalised to 0000 and accepted,
    // while " 930" stored directly reaches the validator with its blank and is refused.
    const Case cases[] = {
        {false, "-010", nullptr}, {false, "+130", nullptr}, {false, " 930", nullptr}, {false, "09 5", nullptr},
        {false, "2400", nullptr},                                  // hour 24 is refused
        {true, "100:05", nullptr}, {true, "24:00", nullptr},  {true, "-1:05", nullptr}, {true, "12:100", nullptr},
        {false, "0000", "0000"},  {false, "2359", "2359"},   {true, "23:59", "2359"},  {true, " 0: 0", "0000"},
    };
    for (const Case& c : cases) {
        // Gives each row a known good value to fall back on. It runs through the bound validator
        // too, so it must itself be a valid time; messages are cleared afterwards so that the
        // counts below cover this row only.
        t->SetAsString("0815");
        messages.Clear();
        // SetText goes through the input handler first, while SetAsString assigns the value
        // directly and meets only the validator.
        auto enter = [&] { c.typed ? t->SetText(c.text) : t->SetAsString(c.text); };
        if (!c.stored) {
            EXPECT_THROW(enter(), EAbort) << "'" << c.text << "'";
            EXPECT_EQ(t->AsString(), "0815") << "'" << c.text << "' keeps the old value";
            EXPECT_EQ(messages.Shown().size(), 1u) << "'" << c.text << "'";
            EXPECT_EQ(LastText(), "E/100187: ") << "'" << c.text << "': one empty argument";
        } else {
            EXPECT_NO_THROW(enter()) << "'" << c.text << "'";
            EXPECT_EQ(t->AsString(), c.stored) << "'" << c.text << "'";
            EXPECT_TRUE(messages.Shown().empty()) << "'" << c.text << "'";
        }
    }
}

// No validator is bound here, so the input handler itself must refuse. That is necessary because
// the field holds a plain count: 1:75:00 would turn into 8100 seconds, from which the bad minutes
// can no longer be seen. The other rows cover seconds of 60, hours beyond four digits and a
// negative hour.
TEST_F(RadicalTest, DurationOutOfRangeIsRefusedBeforeStoring) {
    TField* s = F("S");
    Bind(s, "OnSetText", "SecondFldSetText");
    // The old value is 60, so a handler that stored 0 or null before refusing would be noticed.
    s->SetAsLargeInt(60);
    for (const char* typed : {"1:75:00", "1:00:60", "10000:00:00", "-1:00:00"}) {
        messages.Clear();
        EXPECT_THROW(s->SetText(typed), EAbort) << typed;
        EXPECT_EQ(s->AsLargeInt(), 60) << typed;
        EXPECT_EQ(LastText().rfind("E/100187:", 0), 0u) << typed;
    }
}

// Letters in a day surface as the conversion error itself and not as EAbort, so code that catches
// only EAbort will not catch this one.
TEST_F(RadicalTest, NonNumericDayIsAConversionError) {
    TField* d = F("DY");
    Bind(d, "OnSetText", "DayFieldSetText");
    EXPECT_THROW(d->SetText("x"), EConvertError);
}

// The value 9999 would be refused during editing. It can be stored here because no validator is
// bound, and posting then takes the record out of insert state before the handler is called
// directly.
TEST_F(RadicalTest, ValidationOutsideEditingDoesNothing) {
    TField* t = F("T");
    t->SetAsString("9999");
    cds->Post();
    dm->TimeFieldValidate(t);
    EXPECT_TRUE(messages.Shown().empty());
}

// ---- masks and formats --------------------------------------------------------------------------

TEST_F(RadicalTest, EditMasksPerKind) {
    using Mask = void (TdmRadical::*)(std::string&);
    // The mask methods are called through member pointers, so one table covers all families. In an
    // edit mask the field after the first semicolon, 1, keeps the literal characters in the edited
    // text, which is why the input handlers receive separators; the last field makes a blank the
    // placeholder. A kind without a year form, such as 7, gives a mask with no year digits before
    // the first separator.
    struct Case { Mask mask; int kind; const char* expected; };
    const Case cases[] = {
        {&TdmRadical::DateFieldEditMask, 1, "9999-99-99;1; "}, {&TdmRadical::DateFieldEditMask, 2, "99-99-9999;1; "},
        {&TdmRadical::DateFieldEditMask, 3, "99-99-9999;1; "}, {&TdmRadical::DateFieldEditMask, 4, "99-99-99;1; "},
        {&TdmRadical::DateFieldEditMask, 5, "999-99-99;1; "},  {&TdmRadical::DateFieldEditMask, 7, "-99-99;1; "},
        {&TdmRadical::YMFieldEditMask, 1, "9999-99;1; "},      {&TdmRadical::YMFieldEditMask, 3, "99-9999;1; "},
        {&TdmRadical::YMFieldEditMask, 5, "999-99;1; "},       {&TdmRadical::YearFieldEditMask, 4, "99;1; "},
        {&TdmRadical::YearFieldEditMask, 2, "9999;1; "},       {&TdmRadical::MDFieldEditMask, 1, "99-99;1; "},
        {&TdmRadical::TimeFieldEditMask, 1, "99:99;1; "},      {&TdmRadical::DayFieldEditMask, 1, "99;1; "},
        {&TdmRadical::MonthFieldEditMask, 1, "99;1; "},        {&TdmRadical::PercentFieldEditMask, 1, "###.##%;1; "},
        {&TdmRadical::SecondFieldEditMask, 1, "9999:99:99;1; "},
    };
    for (const Case& c : cases) {
        // A dash as separator shows that date masks take it from the module, while time and
        // duration masks keep their colon.
        Kind(c.kind, "-");
        // Each mask starts empty, so a method has to build the entire text itself.
        std::string mask;
        (dm.get()->*c.mask)(mask);
        EXPECT_EQ(mask, c.expected) << "kind " << c.kind;
    }
}

TEST_F(RadicalTest, NumberFormats) {
    struct Case { int decimals; const char* expected; };
    // Zero decimals means up to seven optional digits, not none. A positive count gives that many
    // fixed digits, limited to 11, so 15 yields the same format as 11. A negative count leaves the
    // caller's format as it was.
    const Case cases[] = {{0, "#,##0.#######"}, {2, "#,##0.00"}, {11, "#,##0.00000000000"}, {15, "#,##0.00000000000"},
                          {-1, "kept"}};
    for (const Case& c : cases) {
        std::string format = "kept";
        dm->NumberFieldDisplayFormat(c.decimals, format);
        EXPECT_EQ(format, c.expected) << c.decimals;
    }
    std::string edit;
    dm->NumberFieldEditFormat(edit);
    EXPECT_EQ(edit, "##0.#######");
}

// ---- validator checks ---------------------------------------------------------------------------

TEST_F(RadicalTest, CheckKeyUniqueSendsStoredKeysAndAnEmptyElement) {
    // Kind 4 makes the display 93 differ from the stored 2004; the assertion below confirms that
    // they differ, since otherwise the key check could not tell which one was sent.
    Kind(4, "/");
    TField* y = F("Y");
    Bind(y, "OnGetText", "YearFieldGetText");
    y->SetAsString("2004");
    ASSERT_EQ(y->Text(), "93");
    // The server finding no such record means that the key is unique, so the result is true.
    harness->Found = false;
    EXPECT_TRUE(dm->CheckKeyUnique(y, "PERMG", "01", "Y", "E"));
    OleVariant keys = harness->LastKeys();
    // HighBound is the last index, so 1 means two elements: the key value and the trailing empty
    // one.
    ASSERT_EQ(keys.HighBound(1), 1);
    EXPECT_EQ(keys[0].AsString(), "2004");   // the stored year, not its display
    EXPECT_EQ(keys[1].AsString(), "");
    auto calls = harness->validator->CallsTo("CheckValue");
    EXPECT_EQ(calls.back().args[0].AsString(), "PERMG");
    EXPECT_EQ(calls.back().args[1].AsString(), "01");
}

// The last argument decides how a duplicate is reported. E shows a message and aborts; W asks,
// giving false on OK and aborting on Cancel; N returns false without a message. Callers using W or
// N therefore have to look at the result, since a duplicate does not always throw.
TEST_F(RadicalTest, CheckKeyUniqueSeverities) {
    TField* y = F("Y");
    y->SetDisplayLabel("年度");
    y->SetAsString("2024");
    harness->Found = true;
    EXPECT_THROW(dm->CheckKeyUnique(y, "PERMG", "01", "", "E"), EAbort);
    EXPECT_EQ(LastText().rfind("E/000002:年度", 0), 0u) << LastText();
    // The answer is scripted before the call because the question is asked and answered inside it.
    messages.Answer(mbOK);
    EXPECT_FALSE(dm->CheckKeyUnique(y, "PERMG", "01", "", "W"));
    EXPECT_EQ(LastText().rfind("W/000005:年度", 0), 0u) << LastText();
    messages.Answer(mbCancel);
    EXPECT_THROW(dm->CheckKeyUnique(y, "PERMG", "01", "", "W"), EAbort);
    // The messages are not cleared between these steps, so silence is shown by the count staying
    // the same.
    size_t shown = messages.Shown().size();
    EXPECT_FALSE(dm->CheckKeyUnique(y, "PERMG", "01", "", "N"));
    EXPECT_EQ(messages.Shown().size(), shown);
    // Two key fields in list order, then the empty element.
    F("MD")->SetAsString("0101");
    harness->Found = false;
    EXPECT_TRUE(dm->CheckKeyUnique(y, "PERMG", "01", "Y, MD", "E"));
    OleVariant keys = harness->LastKeys();
    ASSERT_EQ(keys.HighBound(1), 2);
    EXPECT_EQ(keys[1].AsString(), "0101");
    // Nothing to check: an empty value, or a record not being edited.
    harness->validator->ClearCalls();
    y->SetAsString("");
    EXPECT_TRUE(dm->CheckKeyUnique(y, "PERMG", "01", "", "E"));
    y->SetAsString("2024");
    cds->Post();
    EXPECT_TRUE(dm->CheckKeyUnique(y, "PERMG", "01", "", "E"));
    EXPECT_TRUE(harness->validator->CallsTo("CheckValue").empty());
}

// The mirror image of the uniqueness check: here a record that is found is the good outcome. An
// empty field counts as valid and causes no server call, so a mandatory field needs its own check.
TEST_F(RadicalTest, CheckValueExistsKeysAndSeverities) {
    TField* dt = F("DT");
    dt->SetDisplayLabel("日期");
    OleVariant result;
    dt->SetAsString("");
    EXPECT_TRUE(dm->CheckValueExists(dt, "PERMH", "01", OleVariant(), result, "E"));
    EXPECT_TRUE(harness->validator->CallsTo("CheckValue").empty());

    dt->SetAsString("20240101");
    struct Case { OleVariant values; const char* first; };
    // Empty, null or blank key values fall back to the field's own value, 20240101. Any other
    // value, single or array, replaces it, so a caller can check a key different from what the
    // field holds.
    const Case keysCases[] = {{OleVariant(), "20240101"}, {OleVariant::Null(), "20240101"}, {OleVariant("  "), "20240101"},
                              {OleVariant("2023"), "2023"}, {OleVariant::ArrayOf({"2022", "x"}), "2022"}};
    harness->Found = true;
    harness->ValidatorResult = OleVariant::ArrayOf({"20231231"});
    for (const Case& c : keysCases) {
        EXPECT_TRUE(dm->CheckValueExists(dt, "PERMH", "01", c.values, result, "E"));
        EXPECT_EQ(harness->LastKeys()[0].AsString(), c.first);
    }
    // Whatever the validator returns reaches the caller through the result argument, which lets a
    // caller read columns of the record found without a second query.
    EXPECT_EQ(result[0].AsString(), "20231231");

    // The same three severities as for uniqueness, but with different message codes for a missing
    // record.
    harness->Found = false;
    EXPECT_THROW(dm->CheckValueExists(dt, "PERMH", "01", OleVariant(), result, "E"), EAbort);
    EXPECT_EQ(LastText().rfind("E/000001:日期", 0), 0u) << LastText();
    messages.Answer(mbOK);
    EXPECT_FALSE(dm->CheckValueExists(dt, "PERMH", "01", OleVariant(), result, "W"));
    EXPECT_EQ(LastText().rfind("W/000004:日期", 0), 0u) << LastText();
    size_t shown = messages.Shown().size();
    EXPECT_FALSE(dm->CheckValueExists(dt, "PERMH", "01", OleVariant(), result, "N"));
    EXPECT_EQ(messages.Shown().size(), shown);
}

// ---- code lookups -------------------------------------------------------------------------------

TEST_F(RadicalTest, CustomerLookupBySystemParameter) {
    TField* code = F("CODE");
    Bind(code, "OnSetText", "CustomerFieldSetText");
    struct Case { const char* sys054; OleVariant answer; const char* typed; const char* stored; const char* lookupId; };
    // With SYS054 at 1 the typed code is stored without a lookup; 2 looks up with id 62 and 0 with
    // 61. An answer is a list of rows, and the first column of the first row is stored, so C1
    // becomes C100. With no answer the typed text stays. An empty entry stores empty without a
    // lookup, even though an answer is ready in that row.
    const Case cases[] = {
        {"1", OleVariant(), "C1", "C1", nullptr},
        {"2", OleVariant::ArrayOf({OleVariant::ArrayOf({"C100", "name"})}), "C1", "C100", "62"},
        {"0", OleVariant::ArrayOf({OleVariant::ArrayOf({"C200"})}), "C1", "C200", "61"},
        {"0", OleVariant(), "C1", "C1", "61"},
        {"2", OleVariant::ArrayOf({"C9"}), "", "", nullptr},
    };
    for (const Case& c : cases) {
        harness->brokers->SetSysParam("SYS054", c.sys054);
        harness->LookupAnswer = c.answer;
        // Clears the recorded calls so that each row counts its own lookup only.
        harness->pickWin->ClearCalls();
        code->SetText(c.typed);
        EXPECT_EQ(code->AsString(), c.stored) << c.sys054 << " '" << c.typed << "'";
        auto calls = harness->pickWin->CallsTo("F2GetData");
        if (!c.lookupId) {
            EXPECT_TRUE(calls.empty());
            // Rows without a lookup have no parameters to inspect, and indexing the empty call
            // list below would be invalid.
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        // The parameters were passed by reference, so the variant has to be dereferenced before it
        // can be indexed.
        const OleVariant& params = calls[0].args[0].Deref();
        EXPECT_EQ(params[0].AsString(), "KAPMA");
        EXPECT_EQ(params[1].AsString(), c.lookupId);
        EXPECT_EQ(params[2][0].AsString(), c.typed);
    }
}

TEST_F(RadicalTest, BarCodeCostAndProviderLookups) {
    TField* code = F("CODE");
    harness->LookupAnswer = OleVariant::ArrayOf({OleVariant::ArrayOf({"X1"})});
    // The lambda returns a copy, so the parameters outlive the temporary call list. It may be used
    // only after at least one lookup, because it takes the last element of that list.
    auto lastParams = [&] { return harness->pickWin->CallsTo("F2GetData").back().args[0].Deref(); };

    // SYS053 empty: nothing is stored.
    code->SetAsString("OLD");
    harness->brokers->SetSysParam("SYS053", "");
    dm->BarCodeFieldSetText(code, "B1");
    EXPECT_EQ(code->AsString(), "OLD");
    harness->brokers->SetSysParam("SYS053", "3");
    dm->BarCodeFieldSetText(code, "B1");
    EXPECT_EQ(code->AsString(), "X1");
    EXPECT_EQ(lastParams()[0].AsString(), "INVMB");
    EXPECT_EQ(lastParams()[1].AsString(), "63");
    harness->brokers->SetSysParam("SYS053", "2");
    // Explicit arguments replace the defaults for keys, id and table. The id is a base that SYS053
    // shifts: 70 is sent as 71 when the parameter is 2. The whole key array is passed on, as its
    // second element shows.
    dm->BarCodeFieldSetText(code, "B1", OleVariant::ArrayOf({"K1", "K2"}), "70", "INVMC");
    EXPECT_EQ(lastParams()[0].AsString(), "INVMC");
    EXPECT_EQ(lastParams()[1].AsString(), "71");
    EXPECT_EQ(lastParams()[2][1].AsString(), "K2");
    // The bar-code mode field "2" tries INVMH first.
    F("MODE")->SetAsString("2");
    dm->SetBarCodeModeField(F("MODE"));
    // Since INVMH gives an answer here, it is also the last table asked: the ordinary table is not
    // tried once the first lookup succeeds.
    harness->LookupAnswer = OleVariant::ArrayOf({OleVariant::ArrayOf({"H1"})});
    dm->BarCodeFieldSetText(code, "B2");
    EXPECT_EQ(code->AsString(), "H1");
    EXPECT_EQ(lastParams()[0].AsString(), "INVMH");
    EXPECT_EQ(lastParams()[1].AsString(), "01");

    harness->brokers->SetSysParam("SYS056", "2");
    dm->CostFieldSetText(code, "A1");
    EXPECT_EQ(lastParams()[0].AsString(), "PERMA");
    EXPECT_EQ(lastParams()[1].AsString(), "67");
    // SYS055 decides whether a provider code is looked up: with 0 the given id 40 is sent
    // unchanged, and with 1 the typed code is stored as it is.
    harness->brokers->SetSysParam("SYS055", "0");
    dm->ProviderFieldSetText(code, "P1", "40");
    EXPECT_EQ(lastParams()[0].AsString(), "PURMA");
    EXPECT_EQ(lastParams()[1].AsString(), "40");
    harness->brokers->SetSysParam("SYS055", "1");
    dm->ProviderFieldSetText(code, "P2", "40");
    EXPECT_EQ(code->AsString(), "P2");
    // SYS056 is still 2 from above, so a lookup id has to be worked out as a number, and a base
    // that is not numeric raises a conversion error.
    EXPECT_THROW(dm->CostFieldSetText(code, "A1", OleVariant(), "abc"), EConvertError);
}

// The module only borrows the mode field. Deleting the data set destroys its fields, so the
// remembered pointer has to become null; otherwise the next bar-code lookup would read freed
// memory.
TEST_F(RadicalTest, BarCodeModeFieldIsForgottenWhenItGoes) {
    auto* other = new TClientDataSet(dm.get());
    other->FieldDefs().Add("MODE", TFieldType::ftString, 1);
    other->CreateDataSet();
    dm->SetBarCodeModeField(other->FieldByName("MODE"));
    delete other;
    EXPECT_EQ(dm->BarCodeModeField(), nullptr);
}

// ---- the data module itself -----------------------------------------------------------------------

TEST_F(RadicalTest, DefinitionBindsHandlersByNameAndCreates) {
    // Nothing in the fixture sets this flag, so it shows that the creation handler named in the
    // module's definition was found and run.
    EXPECT_TRUE(dm->ConnectFlag);   // OnCreate = DataModuleCreate
    ASSERT_NE(dm->cdsSaveCondition, nullptr);
    EXPECT_EQ(dm->cdsSaveCondition->ProviderName(), "pvdConSave");
    EXPECT_EQ(dm->cdsSaveCondition->IndexName(), "Index1");
    EXPECT_EQ(dm->cdsSaveCondition->IndexDefs().Items(0).Fields, "NCONDITION;CREATOR;PROGRAMME");
    EXPECT_EQ(dm->cdsSaveCondition->RemoteServer(), dm->MidasProvider());
    EXPECT_EQ(dm->cdsMain->RemoteServer(), dm->MidasProvider());
    // Not all data sets are tied to the server connection by the definition; this one starts
    // without it.
    EXPECT_EQ(dm->cdsBody1->RemoteServer(), nullptr);
    TField* year = dm->cdsLocal->FieldByName("YEAR");
    // Events compare equal when both object and method match. The cast is needed because the
    // handler belongs to the base class, so the event must be built from a pointer of that type.
    EXPECT_TRUE(year->OnGetText == TFieldGetTextEvent(static_cast<TdmRadical*>(dm.get()), &TdmRadical::YearFieldGetText));
    dm->cdsLocal->CreateDataSet();
    dm->cdsLocal->Append();
    // No handler is bound by the test here: text and value convert through the definition's own
    // bindings, 093 giving 93 + 1911 = 2004.
    dm->DateFormatKind = 5;
    year->SetText("093");
    EXPECT_EQ(year->AsString(), "2004");
    EXPECT_EQ(year->DisplayText(), "093");
}

TEST_F(RadicalTest, DataSetsAndFieldsByNameIgnoringCase) {
    EXPECT_EQ(dm->FindDataSet("CDSMAIN"), dm->cdsMain);
    EXPECT_EQ(dm->FindDataSet("nothing"), nullptr);
    EXPECT_EQ(dm->FindDataSetField("cdsfamilies", "dt"), F("DT"));
    std::vector<std::string> unknown;
    // Groups are separated by semicolons, and each holds a data set name, a colon and field names
    // split by commas. Blanks around names and empty groups are ignored. Known fields come back in
    // list order; each unknown one is reported as set:field in the spelling given, so a caller can
    // name the faulty entry.
    auto fields = dm->FieldsOfList("CdsFamilies:DT, md;cdsNone:X;;cdsFamilies:ZZ,Y", &unknown);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], F("DT"));
    EXPECT_EQ(fields[1], F("MD"));
    EXPECT_EQ(fields[2], F("Y"));
    EXPECT_EQ(unknown, (std::vector<std::string>{"cdsNone:X", "cdsFamilies:ZZ"}));
}

// Builds the text of an SQL condition from current field values. Texts are quoted with inner
// quotes doubled, so O'B becomes 'O''B', and numbers are written bare.
TEST_F(RadicalTest, FieldConditionsPairFieldsWithTargets) {
    F("TXT")->SetAsString("O'B");
    F("P")->SetAsFloat(1.5);
    F("S")->SetAsLargeInt(42);
    struct Case {
        const char* fields;
        const char* alias;
        const char* targets;
        const char* condition;
    } cases[] = {
        {"TXT,P", "PERMH", "", "PERMH.TXT='O''B' and PERMH.P=1.5"},
        {"X.TXT, NOSUCH, S", "A", "MH001,B.MH002", "A.MH001='O''B' and B.MH002=42"},
        {"TXT,P", "Q", "MH001", "Q.MH001='O''B' and Q.P=1.5"},
        {"TXT", "", "", "TXT='O''B'"},
        {"NOSUCH", "A", "MH001", ""},
    };
    // Targets pair with the fields that exist, not with list positions: in the second row NOSUCH
    // is skipped without using up a target, so S gets B.MH002. A prefix on the field name is
    // dropped, a target with its own prefix keeps it, and others receive the alias. When targets
    // run out, the field's own name is used.
    for (const Case& c : cases) {
        // The preset text shows that the result is overwritten and not appended to, even when no
        // field is found and it must end up empty.
        std::string condition = "stale";
        BuildFieldCondition(cds, c.fields, condition, c.alias, c.targets);
        EXPECT_EQ(condition, c.condition) << c.fields;
    }
    // A null number has no literal form, so the build has to fail; otherwise the condition would
    // end in a bare equals sign.
    F("P")->Clear();
    std::string condition;
    EXPECT_THROW(BuildFieldCondition(cds, "P", condition, "", ""), EConvertError) << "a number field without a number";
}

TEST(RadicalSlots, VirtualOperationsInSlotOrder) {
    // Position in these tables is meaningful, so the test pins the sizes as well as names at
    // chosen indexes; adding, removing or moving an entry needs a matching change here. The sizes
    // are asserted first because the last entries are indexed below.
    ASSERT_EQ(std::size(kDataModuleVirtuals), 26u);
    ASSERT_EQ(std::size(kDataModuleDynamics), 11u);
    EXPECT_STREQ(kDataModuleVirtuals[2].name, "IsLocalServer");
    EXPECT_STREQ(kDataModuleVirtuals[25].name, "RestoreBodyIndex");
    EXPECT_STREQ(kDataModuleDynamics[3].name, "ApplyDataSet");
    EXPECT_STREQ(kDataModuleDynamics[10].name, "PrepareBody");
}

// ---- audit columns --------------------------------------------------------------------------------

class AuditTest : public RadicalTest {
protected:
    // The base set-up has to run first, since it creates the module that owns this second data
    // set. Unlike cdsFamilies, the audit set is left without a record, so each test decides
    // between insert and edit. A fixed server date makes the stamps exactly comparable.
    void SetUp() override {
        RadicalTest::SetUp();
        audit = new TClientDataSet(dm.get());
        audit->SetName("cdsAudit");
        for (const char* c : {"COMPANY", "CREATOR", "USR_GROUP", "MODIFIER"}) audit->FieldDefs().Add(c, TFieldType::ftString, 10);
        for (const char* c : {"CREATE_DATE", "MODI_DATE"}) audit->FieldDefs().Add(c, TFieldType::ftString, 17);
        audit->FieldDefs().Add("FLAG", TFieldType::ftFloat);
        audit->FieldDefs().Add("NOTE", TFieldType::ftString, 10);
        audit->FieldDefs().Add("N", TFieldType::ftInteger);
        audit->FieldDefs().Add("D", TFieldType::ftDate);
        audit->CreateDataSet();
        dm->ServerDate = "20240315083005123";
    }
    std::string V(const char* name) { return audit->FieldByName(name)->AsString(); }
    TClientDataSet* audit = nullptr;
};

TEST_F(AuditTest, ImmediateStampOnInsertAndEdit) {
    audit->Append();
    // Audit columns may be read-only to the user. The stamp has to write through that and put the
    // setting back, which is checked after the stamp.
    audit->FieldByName("COMPANY")->SetReadOnly(true);
    dm->StampAuditFields(audit);
    EXPECT_EQ(V("COMPANY"), kCompany);
    EXPECT_EQ(V("CREATOR"), kUser);
    EXPECT_EQ(V("USR_GROUP"), kGroup);
    EXPECT_EQ(V("CREATE_DATE"), "20240315083005123");
    EXPECT_EQ(V("FLAG"), "1");
    EXPECT_TRUE(audit->FieldByName("COMPANY")->ReadOnly());
    audit->Post();
    // The insert stamped FLAG 1. Of the 999 edits the first 998 bring it to 999 and the last one
    // wraps it to 0, so the counter never takes four digits.
    for (int i = 0; i < 999; ++i) {
        audit->Edit();
        dm->StampAuditFields(audit);
        audit->Post();
    }
    EXPECT_EQ(V("FLAG"), "0");
    EXPECT_EQ(V("MODIFIER"), kUser);
    EXPECT_EQ(V("MODI_DATE"), "20240315083005123");
    dm->StampAuditFields(audit);   // browsing: nothing
    EXPECT_EQ(V("FLAG"), "0");
}

TEST_F(AuditTest, PendingStampOncePerSave) {
    struct Case { const char* stored; const char* pending; };
    // The pending form stores the next counter value negated: 7 gives -8, and 999 wraps to 0. A
    // negative value means that a stamp is already waiting, so -5 stays -5 and the second round
    // leaves -8 alone; repeated edits before one save thus count once.
    const Case cases[] = {{"7", "-8"}, {"0", "-1"}, {"998", "-999"}, {"999", "0"}, {"-5", "-5"}};
    for (const Case& c : cases) {
        audit->EmptyDataSet();
        audit->Append();
        audit->FieldByName("FLAG")->SetAsString(c.stored);
        audit->Post();
        for (int round = 0; round < 2; ++round) {
            audit->Edit();
            dm->StampPendingAuditFields(audit);
            audit->Post();
            EXPECT_EQ(V("FLAG"), c.pending) << c.stored << " round " << round;
        }
    }
    // A new record has no counter yet, so its pending value is -1, and the creation date is filled
    // in at the same time.
    audit->Append();
    dm->StampPendingAuditFields(audit);
    EXPECT_EQ(V("FLAG"), "-1");
    EXPECT_EQ(V("CREATE_DATE"), "20240315083005123");
}

// A FLAG outside the 64-bit range is no counter: every operation that reads it refuses it with a
// database error naming the field, and the stored value is left as it was (no overflow, no stamp).
TEST_F(AuditTest, FlagBeyondSixtyFourBitsIsRefusedNamingTheField) {
    using Operation = void (*)(TdmProbe&, TClientDataSet*);
    // The edit flag tells whether the operation expects a record already in edit state. The
    // stamping methods do, while NormalizeFlags is started on a browsing set. Lambdas without
    // captures convert to the plain function pointer used here.
    struct Step { const char* name; bool edit; Operation run; };
    const Step steps[] = {
        {"StampAuditFields", true, [](TdmProbe& probe, TClientDataSet* ds) { probe.StampAuditFields(ds); }},
        {"StampPendingAuditFields", true, [](TdmProbe& probe, TClientDataSet* ds) { probe.StampPendingAuditFields(ds); }},
        {"NormalizeFlags", false, [](TdmProbe&, TClientDataSet* ds) { NormalizeFlags(ds, true); }},
    };
    // The third value is the lowest 64-bit integer. It is refused as well, because its positive
    // counterpart does not fit; 9.3e18 lies just above the upper limit of about 9.22e18.
    for (const char* value : {"1e19", "-1e19", "-9223372036854775808", "9.3e18"}) {
        for (const Step& step : steps) {
            audit->EmptyDataSet();
            audit->Append();
            audit->FieldByName("FLAG")->SetAsFloat(std::stod(value));
            audit->Post();
            // Read back from the posted record, so the later comparison uses what the field really
            // holds and not the parsed constant.
            double before = audit->FieldByName("FLAG")->AsFloat();
            if (step.edit) audit->Edit();
            try {
                step.run(*dm, audit);
                // Reached only if the operation did not throw. An exception of another type is not
                // caught below and fails the test too.
                ADD_FAILURE() << step.name << " accepted FLAG " << value;
            } catch (const EDatabaseError& e) {
                EXPECT_NE(std::string(e.what()).find("'FLAG'"), std::string::npos) << e.what();
            }
            // The stamping steps leave the record in edit state after their error; cancelling
            // returns the set to browsing before the next step.
            if (audit->State() != dsBrowse) audit->Cancel();
            EXPECT_EQ(audit->FieldByName("FLAG")->AsFloat(), before) << step.name << " " << value;
        }
    }
    // A large value inside the range still works as before.
    audit->EmptyDataSet();
    audit->Append();
    audit->FieldByName("FLAG")->SetAsFloat(-1e18);
    audit->Post();
    EXPECT_NO_THROW(NormalizeFlags(audit, true));
    // Normalising turns a negative pending value into its positive counter. An exact comparison is
    // valid because 1e18 is exactly representable as a double.
    EXPECT_EQ(audit->FieldByName("FLAG")->AsFloat(), 1e18);
}

TEST_F(AuditTest, ZeroNullFieldsClearsTextsAndNumbersWithoutValidation) {
    audit->Append();
    int validated = 0;
    TField* note = audit->FieldByName("NOTE");
    note->SetReadOnly(true);
    // Counts validator calls, so the test can tell a handler that was suspended and restored from
    // one that ran or was lost. Filling in defaults is no user entry and must not raise messages.
    note->OnValidate = TFieldNotifyEvent(this, "count", [&](TField*) { ++validated; });
    // Texts become empty but not null and numbers become 0, whereas a date stays null because it
    // has no neutral value. Read-only fields are filled as well and keep their setting.
    dm->ZeroNullFields(audit);
    EXPECT_FALSE(note->IsNull());
    EXPECT_EQ(note->AsString(), "");
    EXPECT_EQ(V("N"), "0");
    EXPECT_EQ(V("FLAG"), "0");
    EXPECT_TRUE(audit->FieldByName("D")->IsNull());
    EXPECT_EQ(validated, 0);
    EXPECT_TRUE(note->OnValidate.Assigned());
    EXPECT_TRUE(note->ReadOnly());
}

TEST_F(AuditTest, LabelsVisibilityAndNames) {
    // Only one key has a translation here; an empty answer makes the module fall back to its
    // built-in label, as the COMPANY and MODI_DATE checks show.
    dm->LanguageLookup = [](const std::string& section, const std::string& key) {
        return section == "TdmRadical" && key == "sFlag" ? std::string("Flag") : std::string();
    };
    dm->SetAuditFieldLabels(audit);
    EXPECT_EQ(audit->FieldByName("COMPANY")->DisplayLabel(), "公司编号");
    EXPECT_EQ(audit->FieldByName("MODI_DATE")->DisplayLabel(), "更改日期");
    EXPECT_EQ(audit->FieldByName("FLAG")->DisplayLabel(), "Flag");
    audit->Append();
    audit->FieldByName("CREATE_DATE")->SetAsString("20240315083005123");
    // No display handler is bound in this test, so labelling the audit fields must also have
    // attached the date-time display.
    EXPECT_EQ(audit->FieldByName("CREATE_DATE")->DisplayText(), "2024/03/15 08:30:05:123");
    // The audit columns are switched as a group and other fields are left alone. Showing them also
    // makes them read-only, as the MODIFIER check shows, while hidden ones can be written.
    dm->SetAuditFieldsVisible(audit, false);
    EXPECT_FALSE(audit->FieldByName("FLAG")->Visible());
    EXPECT_FALSE(audit->FieldByName("FLAG")->ReadOnly());
    EXPECT_TRUE(audit->FieldByName("NOTE")->Visible());
    dm->SetAuditFieldsVisible(audit, true);
    EXPECT_TRUE(audit->FieldByName("MODIFIER")->ReadOnly());
    for (const char* name : {"company", "Flag", "MODI_DATE", "usr_group"}) EXPECT_TRUE(TdmRadical::IsAuditField(name));
    EXPECT_FALSE(TdmRadical::IsAuditField("NOTE"));
    // Callers may pass no data set at all, and both methods then do nothing.
    EXPECT_NO_THROW(dm->StampAuditFields(nullptr));
    EXPECT_NO_THROW(dm->SetAuditFieldsVisible(nullptr, true));
}

// ---- display-mode conversion ------------------------------------------------------------------------

class ConversionTest : public RadicalTest {
protected:
    // The screen is a member of this fixture, so it exists before SetUp creates the module with it
    // as owner, and TearDown resets the module before it is destroyed.
    TComponent* owner() override { return &screen; }
    TScreenStub screen{2};
};

TEST_F(ConversionTest, TextFieldsShowConvertedAndStoreReverted) {
    F("TXT")->SetDisplayLabel("Note");
    // Binding has to come before the conversion is attached, because attaching fills only text
    // fields that have no handler yet; this one must keep its own.
    Bind(F("Y"), "OnGetText", "YearFieldGetText");
    dm->AttachTextConversion();
    EXPECT_EQ(F("TXT")->DisplayLabel(), "NOTE");
    // Mode 2 shows upper case and reverts to lower case, so the stored and the shown text both
    // differ from what was typed, and each direction is checked separately.
    F("TXT")->SetText("MiXed");
    EXPECT_EQ(F("TXT")->AsString(), "mixed");   // reverted: mode 2 reverts with mode 1
    EXPECT_EQ(F("TXT")->DisplayText(), "MIXED");
    EXPECT_FALSE(F("P")->OnGetText.Assigned());   // numbers keep their own text
    // A text field with a handler of its own keeps it.
    EXPECT_TRUE(F("Y")->OnGetText == TFieldGetTextEvent(static_cast<TdmRadical*>(dm.get()), &TdmRadical::YearFieldGetText));
    // Lookup keys are reverted too.
    harness->brokers->SetSysParam("SYS056", "0");
    // The key is given by the caller and not typed into the field, yet it must arrive in stored
    // form, or the search would not match stored values.
    dm->CostFieldSetText(F("CODE"), "AB", OleVariant::ArrayOf({"KEY"}));
    OleVariant params = harness->pickWin->CallsTo("F2GetData").back().args[0].Deref();
    EXPECT_EQ(params[2][0].AsString(), "key");
}

}  // namespace
