// The spreadsheet program's stand-in, driven late-bound as the module drives it and read back by an
// independent reader: values, number formats, fonts and widths as written; texts that stay texts;
// saving whole or not at all; the limits of the sheet.
#include "platform/office/ExcelApp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/rtl/Exceptions.h"
#include "platform/variant/Automation.h"
#include "tests/support/XlsxReadBack.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own folder and a running program with one book and one sheet. Every member is
// reached by name at run time, so a misspelt name compiles and only fails as an EOleError when the
// test runs.
class ExcelAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep parallel runs apart; remove_all clears what an
        // interrupted run with the same id may have left.
        dir = fs::temp_directory_path() / ("excelapp_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        app = CreateOleObject(ExcelApplicationProgId);
        // Set before Add, because it governs the books made afterwards; the one-name sheet list
        // read back later depends on it.
        app.Put("SheetsInNewWorkbook", 1);
        book = app.Get("Workbooks").Invoke("Add");
        sheet = book.Get("ActiveSheet");
    }
    void TearDown() override { fs::remove_all(dir); }
    // Row first, then column, both from 1, so Cell(2, 3) is C2. The lookup itself raises for a
    // place outside the sheet, which the refusal cases rely on.
    OleVariant Cell(int r, int c) { return sheet.Get("Cells", {r, c}); }
    // Lists the top level only, folders included. The order of a directory listing is unspecified,
    // so compare it with more than one name only after sorting.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path dir;
    OleVariant app, book, sheet;
};

TEST_F(ExcelAppTest, CellsFormatsFontsAndWidthsReadBackAsWritten) {
    sheet.Put("Name", "PERI07");
    // The text format goes in before the value, so "0012" is taken as text; B1 has no such format
    // and turns "42" into a number.
    Cell(1, 1).Put("NumberFormatLocal", "@");
    Cell(1, 1).Put("Value", "0012");                 // a text cell keeps its leading zeros
    Cell(1, 2).Put("Value", "42");                   // typed digits become a number
    Cell(1, 3).Put("Value", "=1+1");                 // never a formula
    Cell(2, 1).Put("NumberFormatLocal", "#,##0.00_ ");
    Cell(2, 1).Put("Value", 1234.5);
    Cell(2, 2).Put("NumberFormatLocal", "0_ ");
    Cell(2, 2).Put("Value", 7);
    // This is the Chinese-locale spelling of the General format; the file has to hold the neutral
    // name, as the C2 row below expects.
    Cell(2, 3).Put("NumberFormatLocal", "G/通用格式");
    Cell(2, 3).Put("Value", true);
    // The font object stays tied to A3: what is put through it here shows up in the saved cell,
    // and the value written afterwards does not reset it.
    OleVariant font = Cell(3, 1).Get("Font");
    font.Put("Name", "宋体");
    font.Put("Size", 12);
    font.Put("FontStyle", "Bold Italic");
    font.Put("Underline", 2);
    font.Put("Strikethrough", -1);
    font.Put("color", 255);                          // automation colours are BGR: red
    Cell(3, 1).Put("Value", "期间");
    Cell(3, 2).Put("Value", "Error!");
    Cell(3, 2).Get("Font").Put("ColorIndex", 3);
    // Column 2 is B. The range on the next line covers just two cells of C, yet the width applies
    // to the whole column.
    sheet.Get("Columns", {2}).Put("ColumnWidth", 20);
    sheet.Get("Range", {"C1:C2"}).Put("ColumnWidth", 7.5);
    EXPECT_EQ(Cell(1, 1).Get("Value").AsString(), "0012");
    EXPECT_EQ(Cell(1, 2).Get("Value").AsDouble(), 42);
    EXPECT_EQ(Cell(3, 1).Get("Font").Get("FontStyle").AsString(), "Bold Italic");

    const fs::path file = dir / "out.xlsx";
    book.Invoke("SaveAs", {file.string()});
    // The file is checked through a separate reader, so a mistake shared by the program's own Put
    // and Get cannot hide.
    const TReadBook read = ReadXlsx(file);
    ASSERT_TRUE(read.Ok) << read.Output;
    EXPECT_EQ(read.Sheets, std::vector<std::string>{"PERI07"});
    // Kinds are "s" for text, "n" for number and "b" for boolean; values compare as the strings in
    // the file, so true reads back as "1".
    struct Case {
        const char* cell;
        const char* kind;
        const char* value;
        const char* format;
    } cases[] = {{"A1", "s", "0012", "@"},        {"B1", "n", "42", "General"},   {"C1", "s", "=1+1", "General"},
                 {"A2", "n", "1234.5", "#,##0.00_ "}, {"B2", "n", "7", "0_ "},  {"C2", "b", "1", "General"},
                 {"A3", "s", "期间", "General"}};
    for (const Case& c : cases) {
        const TReadCell& cell = read.At(c.cell);
        EXPECT_EQ(cell.Kind, c.kind) << c.cell;
        EXPECT_EQ(cell.Value, c.value) << c.cell;
        EXPECT_EQ(cell.NumberFormat, c.format) << c.cell;
    }
    const TReadCell& a3 = read.At("A3");
    EXPECT_EQ(a3.FontName, "宋体");
    EXPECT_EQ(a3.FontSize, "12");
    // Four attributes joined into one string: bold "1", italic "1", underline "single" (from 2)
    // and strike "1" (from -1, automation's true).
    EXPECT_EQ(a3.Bold + a3.Italic + a3.Underline + a3.Strike, "11single1");
    // The file holds alpha, red, green, blue. 255 is 0x0000FF with red in the low byte, so red
    // moves to the high colour byte: FF FF0000.
    EXPECT_EQ(a3.Color, "FFFF0000");
    EXPECT_EQ(read.At("B3").Color, "FFFF0000") << "colour index 3 is red";
    // The file holds the width in characters plus the cell padding (about 0.71 at the default font).
    EXPECT_NEAR(std::stod(read.Widths.at("B")), 20.71, 0.1);
    EXPECT_NEAR(std::stod(read.Widths.at("C")), 8.21, 0.1);
}

TEST_F(ExcelAppTest, AFailedSaveLeavesNoFileAndRaises) {
    Cell(1, 1).Put("Value", 1);
    // A missing folder, and a folder standing where the file should go (the rename fails).
    EXPECT_THROW(book.Invoke("SaveAs", {(dir / "missing" / "out.xlsx").string()}), EOleError);
    fs::create_directory(dir / "taken.xlsx");
    // The inner folder keeps the target from being empty, so a plain remove could not clear it out
    // of the way either.
    fs::create_directory(dir / "taken.xlsx" / "inside");
    EXPECT_THROW(book.Invoke("SaveAs", {(dir / "taken.xlsx").string()}), EOleError);
    EXPECT_EQ(Files(), std::vector<std::string>{"taken.xlsx"}) << "no temporary file is left behind";
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(ExcelAppTest, RefusesWhatTheSheetCannotHold) {
    // The size cases lie one past a limit: 1048576 rows, 16384 columns, 31 characters in a sheet
    // name, 32767 in a cell. Each call is wrapped in a function so that it raises inside
    // EXPECT_THROW and not while the table is built.
    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"row 0", [&] { Cell(0, 1); }},
        {"row past the sheet", [&] { Cell(1048577, 1); }},
        {"column past the sheet", [&] { Cell(1, 16385); }},
        {"sheet name with a slash", [&] { sheet.Put("Name", "a/b"); }},
        {"sheet name too long", [&] { sheet.Put("Name", std::string(32, 'x')); }},
        {"text too long", [&] { Cell(1, 1).Put("Value", std::string(32768, 'x')); }},
        {"a format over a whole column", [&] { sheet.Get("Columns", {"A"}).Put("NumberFormat", "@"); }},
        {"an unknown member", [&] { sheet.Invoke("Calculate"); }},
        {"an unknown underline", [&] { Cell(1, 1).Get("Font").Put("Underline", 99); }},
    };
    for (const Case& c : cases) EXPECT_THROW(c.call(), EOleError) << c.what;
}

TEST_F(ExcelAppTest, QuitEndsTheWorkbooksAndTheCollectionOutlivesNothing) {
    // The collection is held across Quit on purpose: it still answers afterwards, with a count of
    // 0. Once app is emptied, Add raises, although the fixture still holds book and sheet.
    OleVariant books = app.Get("Workbooks");
    EXPECT_EQ(books.Get("Count").AsInteger(), 1);
    app.Invoke("Quit");
    EXPECT_EQ(books.Get("Count").AsInteger(), 0);
    app = OleVariant();
    EXPECT_THROW(books.Invoke("Add"), EOleError) << "the program has ended";
}

}  // namespace
