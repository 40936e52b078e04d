// The spreadsheet writer against a recording automation object standing in for the program: the
// members called, in order, with the values passed; the number formats; connecting and quitting.
#include "core/OleExcel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/office/ExcelApp.h"
#include "platform/rtl/Exceptions.h"
#include "platform/variant/Automation.h"

namespace {

// One recorder answers for the program and every object it hands out, so its log is the whole
// conversation in order.
class OleExcelTest : public ::testing::Test {
protected:
    // The recorder answers these five members with itself, so Cells on the sheet and Font on a
    // cell land in the same log.
    void SetUp() override {
        // A weak pointer, because the responders are stored in the recorder: a shared one would
        // keep it alive through itself after the test.
        std::weak_ptr<TRecordingDispatch> self = recorder;
        for (const char* member : {"WorkBooks", "Add", "ActiveSheet", "Cells", "Font"})
            recorder->Respond(member, [self](std::vector<OleVariant>&) { return OleVariant(self.lock()); });
        // Each connect gets the same recorder, so a test that connects again goes on with the same
        // log until it clears it.
        RegisterComClass(ExcelProgId, [this] { return recorder; });
    }
    // The registered factory captures the fixture and must go before the fixture does. The usual
    // registration then comes back for tests such as OleExcelOpenWorkbook, which connect without
    // registering anything.
    void TearDown() override {
        UnregisterComClass(ExcelProgId);
        RegisterExcelApplication();
    }
    // "Name(args)" for calls, "Name=value" for puts, gets as "Name" (with their arguments).
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        for (const auto& call : recorder->Calls()) {
            std::string args;
            // Values are compared as text, so a boolean true put reads "Visible=-1" and a cell
            // fetched by row and column reads "Cells(2,3)".
            for (const OleVariant& a : call.args) args += (args.empty() ? "" : ",") + a.AsString();
            if (call.kind == InvokeKind::PropertyPut) lines.push_back(call.member + "=" + args);
            else lines.push_back(call.member + (args.empty() ? "" : "(" + args + ")"));
        }
        return lines;
    }
    // Brings the writer to the state a cell write needs, program and sheet, then empties the log
    // so that expected lists start at the write itself.
    void Connected() {
        xl.Connect(true);
        xl.NewWorkbook();
        recorder->ClearCalls();
    }

    std::shared_ptr<TRecordingDispatch> recorder = std::make_shared<TRecordingDispatch>();
    TOLEExcel xl{nullptr};
};

TEST_F(OleExcelTest, NumberFormatsByTypeDecimalsAndThousandSign) {
    struct Case {
        TNumberType type;
        int decimals;
        const char* sign;
        const char* format;
    } cases[] = {
        {tp_Number1, 2, ",", "#,##0.00_);(#,##0.00)"}, {tp_Number2, 2, ",", "#,##0.00_);(#,##0.00)"},
        {tp_Number3, 2, ",", "#,##0.00;#,##0.00"},     {tp_Number4, 2, ",", "#,##0.00_ "},
        {tp_Number5, 2, ",", "#,##0.00_ ;-#,##0.00 "}, {tp_Number4, 0, "", "0_ "},
        {tp_Number1, 0, ",", "#,##0_);(#,##0)"},       {tp_Number5, 3, "", "0.000_ ;-0.000 "},
    };
    // One writer serves all rows without a connection, so each row sets all three properties and
    // nothing carries over. For example type tp_Number5 with 3 decimals and no sign gives "0.000_
    // ;-0.000 "; with 0 decimals the point goes too.
    for (const Case& c : cases) {
        xl.NumberType = c.type;
        xl.Decimals = static_cast<uint16_t>(c.decimals);
        xl.ThousandSign = c.sign;
        EXPECT_EQ(xl.GetNumberFormat(), c.format) << c.type << "/" << c.decimals << "/" << c.sign;
    }
}

TEST_F(OleExcelTest, ConnectingShowingAndQuitting) {
    xl.SetVisible(true);
    EXPECT_FALSE(xl.Visible) << "not connected: nothing happens";
    EXPECT_TRUE(recorder->Calls().empty());

    xl.Connect(true);
    EXPECT_TRUE(xl.Connected);
    xl.NewWorkbook();
    xl.SetSheetName("PERI07");
    xl.SaveAs("/tmp/x.xlsx");
    xl.SetVisible(true);
    EXPECT_TRUE(xl.Visible);
    // The sheet count is put before Add, because it governs workbooks created afterwards. The
    // active sheet is fetched next, and the name is put on it.
    EXPECT_EQ(Log(), (std::vector<std::string>{"SheetsInNewWorkbook=1", "WorkBooks", "Add", "ActiveSheet", "Name=PERI07",
                                               "SaveAs(/tmp/x.xlsx)", "Visible=-1"}));
    // Disconnecting quits only with AutoCloseExcel; either way the objects are released.
    for (bool autoClose : {false, true}) {
        xl.Connect(true);
        xl.NewWorkbook();
        // Clearing here leaves only what Connect(false) sends, so the Quit count belongs to this
        // pass alone.
        recorder->ClearCalls();
        xl.AutoCloseExcel = autoClose;
        xl.Connect(false);
        EXPECT_EQ(recorder->CallsTo("Quit").size(), autoClose ? 1u : 0u);
        EXPECT_FALSE(xl.Connected);
        EXPECT_TRUE(xl.Workbook.IsEmpty() && xl.Worksheet.IsEmpty() && xl.ExcelApp.IsEmpty());
    }
}

TEST_F(OleExcelTest, CellWritesCallTheProgramInOrder) {
    Connected();
    TFont font;
    font.SetName("宋体");
    font.SetSize(9);
    font.SetStyle(fsBold | fsUnderline);
    // The text format "@" has to be put before the value: written to an unformatted cell, "0012"
    // would be taken as the number 12. Bold and underline arrive as separate puts, and the absent
    // strikeout is put as 0 rather than left out.
    xl.WriteText(2, 3, &font, true, "0012");
    EXPECT_EQ(Log(), (std::vector<std::string>{"Cells(2,3)", "Cells(1,1)", "Select", "NumberFormatLocal=@", "Font", "Name=宋体",
                                               "FontStyle=Bold", "Underline=2", "Strikethrough=0", "Size=9", "Value=0012"}));
    recorder->ClearCalls();
    // An integer write takes no font, so the log goes straight from the format to the value.
    xl.WriteInteger(3, 1, true, 7);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Cells(3,1)", "Cells(1,1)", "Select", "NumberFormatLocal=0_ ", "Value=7"}));

    // A value within 1e-8 of zero is no negative: only below it turns the font red.
    struct Case {
        double value;
        bool red;
    } cases[] = {{-0.000000001, false}, {-0.01, true}, {5, false}};
    xl.Decimals = 2;
    // -0.000000001 is 1e-9 below zero, inside the 1e-8 tolerance, so no color is put; -0.01 is
    // outside it and gets one. The number format is the same for all three values.
    for (const Case& c : cases) {
        recorder->ClearCalls();
        xl.WriteFloat(4, 1, &font, true, c.value);
        EXPECT_EQ(recorder->CallsTo("color").size(), c.red ? 1u : 0u) << c.value;
        EXPECT_EQ(recorder->CallsTo("NumberFormatLocal").at(0).args.at(0).AsString(), "#,##0.00_ ");
    }
    recorder->ClearCalls();
    // The value is negative, yet without a font no color is put either.
    xl.WriteFloat(4, 2, nullptr, false, -3.5);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Cells(4,2)", "Value=-3.5"})) << "no font, no format: the value only";
}

TEST_F(OleExcelTest, AMissingProgramRaisesAndLeavesItDisconnected) {
    // Takes away the recorder that SetUp registered, so the connect finds no program under the
    // name.
    UnregisterComClass(ExcelProgId);
    EXPECT_THROW(xl.Connect(true), EOleError);
    EXPECT_FALSE(xl.Connected);
    // The two calls differ without a program: a new workbook is silently skipped, while a cell
    // write raises.
    xl.NewWorkbook();   // nothing without the program
    EXPECT_THROW(xl.WriteInteger(1, 1, false, 1), Exception) << "a cell needs a sheet";
    // The result is the sign of the difference, with 0 for values as close as 1e-9.
    EXPECT_EQ(TOLEExcel::CompareFloat(1, 1 + 1e-9), 0);
    EXPECT_EQ(TOLEExcel::CompareFloat(1, 0.5), 1);
    EXPECT_EQ(TOLEExcel::CompareFloat(-1, 0), -1);
}

// The older text export's road: a tab-separated file opened as the workbook, its sheet then written as
// a new one is. Against the program stand-in itself.
TEST(OleExcelOpenWorkbook, HoldsTheFileAndItsActiveSheet) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("oleexcel-open-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "PERI07_20250102030405.xls").string();
    // The rows cover a trailing tab, an empty middle field, and both CRLF and a bare LF as line
    // end.
    std::ofstream(file, std::ios::binary) << "年度\t期数\t\r\n2025\t12.5\t\r\n0012\t\tx\n";
    TOLEExcel xl{nullptr};
    EXPECT_ANY_THROW(xl.OpenWorkbook(file)) << "no program: the automation error reaches the caller";
    xl.Connect(true);
    // A failed open must leave the connection usable, since the next line opens the real file over
    // it.
    EXPECT_THROW(xl.OpenWorkbook((dir / "missing.xls").string()), EOleError);
    xl.OpenWorkbook(file);
    ASSERT_TRUE(xl.Workbook.IsDispatch());
    ASSERT_TRUE(xl.Worksheet.IsDispatch());
    EXPECT_EQ(xl.Worksheet.Get("Name").AsString(), "PERI07_20250102030405");
    auto value = [&](int r, int c) { return xl.Worksheet.Get("Cells", {r, c}).Get("Value"); };
    EXPECT_EQ(value(1, 1).AsString(), "年度");
    EXPECT_EQ(value(1, 2).AsString(), "期数");
    EXPECT_EQ(value(2, 1).AsInteger(), 2025);
    EXPECT_DOUBLE_EQ(value(2, 2).AsDouble(), 12.5);
    EXPECT_EQ(value(3, 1).AsInteger(), 12);  // typed input: a number
    EXPECT_EQ(value(3, 3).AsString(), "x");
    xl.SetSheetName("PERI07");
    // Row 4 is the first free one. Here "0012" keeps its zeros because the write asks for the text
    // format, unlike the same text read from the file into row 3.
    xl.WriteText(4, 1, nullptr, true, "0012");
    EXPECT_EQ(xl.Worksheet.Get("Name").AsString(), "PERI07");
    EXPECT_EQ(value(4, 1).AsString(), "0012");
    // Renaming the sheet leaves the workbook's path as it was.
    EXPECT_EQ(xl.Workbook.Get("FullName").AsString(), file);
    // Lets go of the workbook before its folder is deleted.
    xl.Connect(false);
    std::filesystem::remove_all(dir);
}

}  // namespace
