// The sign-off status window: the history the accounting-period screen fetches from the server through
// the work centre shown row by row, the grid and window sized to the steps, and the grid saved as a
// fixed-width text file that the shell opens (also after a failed save).
#include "dialogs/OVInfoCF.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QTimer>
#include <pugixml.hpp>

#include "core/Brokers.h"
#include "core/LibStrs.h"
#include "datamodules/SingleCD.h"
#include "periods/Peri07CF.h"
#include "platform/classes/ShellAPI.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Grids.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

OleVariant Step(std::vector<std::string> values) {
    // The strings are turned into variants first, because ArrayOf takes a list of variants.
    std::vector<OleVariant> v(values.begin(), values.end());
    return OleVariant::ArrayOf(v);
}

// The history as the screen builds it from the workflow answer: one row of ten texts per approval
// record, in document order, then one empty element.
OleVariant HistoryOf(const std::string& xml) {
    pugi::xml_document doc;
    // EXPECT and not ASSERT, because this function returns a value and a fatal check needs a void
    // one.
    EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
    // In the nested loops the leading dot in ".//BranchInfo" keeps the search below the current
    // PassNoInfo; "//BranchInfo" would start at the document root and repeat the branches for each
    // pass. A missing child reads as an empty text, so each row keeps its ten places.
    std::vector<OleVariant> rows;
    for (pugi::xpath_node p : doc.select_nodes("//PassNoInfo"))
        for (pugi::xpath_node b : p.node().select_nodes(".//BranchInfo"))
            for (pugi::xpath_node r : b.node().select_nodes("ApproveRecord"))
                rows.push_back(Step({p.node().child_value("PassNo"), b.node().child_value("BranchNo"),
                                     b.node().child_value("FlowRole"), r.node().child_value("RecTime"),
                                     r.node().child_value("ApproveTime"), r.node().child_value("ApproveRet"),
                                     r.node().child_value("RecPersonId"), r.node().child_value("RecPersonName"),
                                     r.node().child_value("ApprovePersonId"), r.node().child_value("ApprovePersonName")}));
    // With this element the array's upper bound equals the number of records: three records take 0
    // to 2 and the empty one is 3.
    rows.push_back(OleVariant());
    return OleVariant::ArrayOf(rows);
}

std::string RowText(TStringGrid* g, int row) {
    std::string out;
    // Column 0, the sequence number, is included, so a data row shows eleven parts for the ten
    // texts of its step.
    for (int c = 0; c < g->ColCount(); ++c) out += (c ? "|" : "") + g->Cells(c, row);
    return out;
}

class OVInfoTest : public TScreenTest {
protected:
    void TearDown() override {
        // Both hooks are process-wide, and the recording handler captures the fixture, so neither
        // may survive the test.
        SetFileDialogRunner(nullptr);
        SetShellVerbHandler("open", nullptr);
    }
    // A window made as ShowSignOffStatus makes it, not shown.
    std::unique_ptr<TfrmOVInfo> Window(const OleVariant& history) {
        auto w = std::make_unique<TfrmOVInfo>(nullptr);
        w->AfterConstruction();
        w->SetHeaders();
        w->FillGrid(history);
        return w;
    }
    std::string ReadFile(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The process id keeps test runs at the same time apart. Only the saving test creates this
    // folder, and it removes it at its end.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ovinfo_" + std::to_string(::getpid()));
    std::vector<std::string> opened;
    void RecordOpens() {
        SetShellVerbHandler("open", [this](const std::string& f) {
            opened.push_back(f);
            return true;
        });
    }
};

TEST_F(OVInfoTest, TheScreensHistoryFromTheServerIsShown) {
    AddYears({"2024"});
    auto s = OpenScreen<TfrmPeri07>();
    std::string key;
    // The steps have to be stored under the same key that the server is asked for later, so the
    // screen builds it.
    ASSERT_TRUE(s->SingleModule()->BuildKeyCondition(key));
    // Stored steps with texts that must come through unchanged.
    const char* const steps[][4] = {{"1", "1", "U01", "Ann \"A\" <b>"}, {"1", "2", "U02", "../etc/passwd"}, {"2", "1", "U03", "O'Neil & co"}};
    auto quoted = [](std::string t) {
        // Doubles each single quote for SQL and continues two characters on, past the pair it has
        // just made. In "O'Neil" the quote at 1 becomes a pair at 1 and 2, and the search resumes
        // at 3.
        for (size_t at = t.find('\''); at != std::string::npos; at = t.find('\'', at + 2)) t.insert(at, 1, '\'');
        return "'" + t + "'";
    };
    for (int i = 0; i < 3; ++i)
        env.Exec("INSERT INTO OVAPPR VALUES ('C01', 'PERI07', 'F1', " + quoted(key) + ", " + std::to_string(i + 1) + ", '" +
                 steps[i][0] + "', '" + steps[i][1] + "', '经理', '20240101', '20240102', 'Y', '" + steps[i][2] + "', " +
                 quoted(steps[i][3]) + ", 'A1', '审核人')");
    OleVariant xml;
    s->Brokers()->GetCounter("GetOVApprove", OleVariant::ArrayOf({kUser, "F1", key, "936"}), xml);
    const OleVariant history = HistoryOf(VarToStr(xml));
    // Fatal because the rows checked in the window depend on it: three steps and the trailing
    // empty element give an upper bound of 3.
    ASSERT_EQ(history.HighBound(1), 3) << VarToStr(xml);

    bool seen = false;
    // Set up before ShowSignOffStatus, which returns only once the window is closed; the lambda
    // runs inside its modal loop and finds the window by name among the screen's components.
    QTimer::singleShot(0, [&] {
        auto* w = dynamic_cast<TfrmOVInfo*>(s->FindComponent("frmOVInfo"));
        ASSERT_NE(w, nullptr);
        ProcessUntil([&] { return w->Showing(); });
        seen = true;
        EXPECT_TRUE(w->Modal());
        EXPECT_EQ(w->Caption(), "签核状况");
        TStringGrid* g = w->StringGrid1;
        EXPECT_EQ(g->Font()->Charset(), DEFAULT_CHARSET);
        // The header and three steps; the trailing empty element adds no row.
        EXPECT_EQ(g->RowCount(), 4);
        EXPECT_EQ(RowText(g, 0), "序号|关号|支号|流程角色|要求时间|签核时间|签核状态|收件者编号|收件者|签核者编号|签核者");
        EXPECT_EQ(RowText(g, 1), "1|1|1|经理|20240101|20240102|Y|U01|Ann \"A\" <b>|A1|审核人");
        EXPECT_EQ(RowText(g, 2), "2|1|2|经理|20240101|20240102|Y|U02|../etc/passwd|A1|审核人");
        // The quote, the ampersand and the angle brackets have passed through SQL and XML, and
        // must arrive neither escaped nor cut.
        EXPECT_EQ(RowText(g, 3), "3|2|1|经理|20240101|20240102|Y|U03|O'Neil & co|A1|审核人");
        // Ends the modal loop. Without it ShowSignOffStatus would never return.
        w->btnOK->Click();
    });
    ShowSignOffStatus(history, s.get());
    EXPECT_TRUE(seen);
    EXPECT_EQ(s->FindComponent("frmOVInfo"), nullptr) << "freed after showing";
}

// The screen's own command reads the history and shows it in this window once the window is installed.
TEST_F(OVInfoTest, TheScreensViewCommandShowsTheStoredRowsInTheWindow) {
    // Installs the window behind the screen's command. The hook is static, so the test clears it
    // again at its end.
    RegisterSignOffWindow();
    AddYears({"2024"});
    auto s = OpenScreen<TfrmPeri07>();
    std::string key;
    ASSERT_TRUE(s->SingleModule()->BuildKeyCondition(key));
    // The accounting-period program's rule of every document type names no workflow form.
    for (int i = 1; i <= 2; ++i)
        env.Exec("INSERT INTO OVAPPR VALUES ('C01', 'PERI07', '', '" + StrReplaceAll(key, "'", "''", false) + "', " +
                 std::to_string(i) + ", '1', '" + std::to_string(i) + "', 'r', 't1', 't2', 'Y', 'U0" + std::to_string(i) +
                 "', 'Ann <" + std::to_string(i) + "> & co', 'A1', 'Al')");
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* w = dynamic_cast<TfrmOVInfo*>(s->FindComponent("frmOVInfo"));
        ASSERT_NE(w, nullptr);
        ProcessUntil([&] { return w->Showing(); });
        seen = true;
        EXPECT_EQ(w->StringGrid1->RowCount(), 3);
        EXPECT_EQ(RowText(w->StringGrid1, 1), "1|1|1|r|t1|t2|Y|U01|Ann <1> & co|A1|Al");
        EXPECT_EQ(RowText(w->StringGrid1, 2), "2|1|2|r|t1|t2|Y|U02|Ann <2> & co|A1|Al");
        w->btnOK->Click();
    });
    auto* view = dynamic_cast<TMenuItem*>(s->FindComponent("miViewOrvanto"));
    ASSERT_NE(view, nullptr);
    // Runs the whole path from the menu command through the server's history to the window, so it
    // blocks until the queued lambda presses OK.
    view->Click();
    EXPECT_TRUE(seen);
    TfrmDouble::SetSignOffWindowRunner(nullptr);
}

TEST_F(OVInfoTest, StepsFillRowsByTheirPositions) {
    const OleVariant a = Step({"1", "1", "role", "t1", "t2", "Y", "U01", "Ann", "A1", "Al"});
    const OleVariant b = Step({"2", "1", "role", "t1", "t2", "N", "U02", "Bea", "A2", "Bo"});
    struct Case {
        const char* name;
        std::vector<OleVariant> history;
        int rows;
        std::vector<std::string> numbers;   // column 0 of the data rows
    } cases[] = {
        {"one step and the trailing empty element", {a, OleVariant()}, 2, {"1"}},
        {"an empty element in the middle keeps the positions", {a, OleVariant(), b, OleVariant()}, 4, {"1", "", "3"}},
        {"a null or a text is no step", {OleVariant::Null(), OleVariant("x"), b, OleVariant()}, 4, {"", "", "3"}},
        {"without the trailing element the last step still shows", {a, b}, 3, {"1", "2"}},
        {"no steps", {OleVariant()}, 2, {""}},
    };
    // A row's number is its position in the array plus one, not a count of valid steps, so with an
    // empty element between them b is numbered 3. Only an empty last element is left out of the
    // row count, and with no steps one blank data row remains under the header.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = Window(OleVariant::ArrayOf(c.history));
        TStringGrid* g = w->StringGrid1;
        EXPECT_EQ(g->RowCount(), c.rows);
        EXPECT_EQ(g->FixedCols(), 1);
        EXPECT_EQ(g->FixedRows(), 1);
        for (size_t r = 0; r < c.numbers.size(); ++r) EXPECT_EQ(g->Cells(0, static_cast<int>(r) + 1), c.numbers[r]) << r;
        // Twenty pixels a row plus 30, limited by the screen: four rows ask for 110, which makes
        // the window 180 high unless the limit is lower.
        const int height = std::min(20 * c.rows + 30, Screen()->Height() - 170);
        EXPECT_EQ(g->Height(), height);
        EXPECT_EQ(w->Height(), height + 70);
        EXPECT_EQ(w->Width(), g->Width() + 10);
    }
    // Values in columns 1 onward; columns widen to 8 pixels a byte of the system code page plus 5.
    auto w = Window(OleVariant::ArrayOf({Step({"1", "1", "a much longer flow role", "", "", "", "", "张三丰", "", "张三丰a"}), OleVariant()}));
    TStringGrid* g = w->StringGrid1;
    EXPECT_EQ(g->Cells(3, 1), "a much longer flow role");
    // Each column takes the wider of header and text. A Chinese character is two bytes, so the
    // two-character headers need 8 * 4 + 5 = 37 and the four-character ones 8 * 8 + 5 = 69. The
    // three-character name only equals its header at 53, while the extra letter in the last column
    // makes seven bytes and 61.
    const int widths[] = {37, 37, 37, 8 * 23 + 5, 69, 69, 69, 85, 53, 85, 8 * 7 + 5};
    for (int c = 0; c < 11; ++c) EXPECT_EQ(g->ColWidths(c), widths[c]) << c;
}

TEST_F(OVInfoTest, SixtyStepsAreCappedAtTheScreenAndScroll) {
    // Each step has only three texts; a step shorter than the ten columns is accepted.
    std::vector<OleVariant> steps(60, Step({"1", "1", "r"}));
    steps.push_back(OleVariant());
    auto w = Window(OleVariant::ArrayOf(steps));
    EXPECT_EQ(w->StringGrid1->RowCount(), 61);
    // Guards the test itself: 61 rows ask for 1250 pixels, and on a taller screen the limit would
    // never apply.
    ASSERT_LT(Screen()->Height() - 170, 20 * 61 + 30) << "the test screen is small";
    EXPECT_EQ(w->StringGrid1->Height(), Screen()->Height() - 170);
    // The limited grid height of screen - 170 plus the window's usual 70.
    EXPECT_EQ(w->Height(), Screen()->Height() - 100);
    EXPECT_EQ(w->StringGrid1->Cells(0, 60), "60");
}

TEST_F(OVInfoTest, TheGridIsSavedAsFixedWidthTextAndOpened) {
    std::filesystem::create_directories(dir);
    RecordOpens();
    auto w = Window(OleVariant::ArrayOf({Step({"1", "2", "经理", "", "", "", "", "", "", "O'Neil <x>"}), OleVariant()}));
    EXPECT_EQ(w->N1->Caption(), "存成文字档");
    EXPECT_EQ(w->StringGrid1->PopupMenu(), w->PopupMenu1);
    EXPECT_EQ(w->SaveDialog1->DefaultExt, "txt");
    EXPECT_EQ(w->SaveDialog1->Filter, "文本文件(*.txt)|*.txt");
    EXPECT_TRUE(w->SaveDialog1->HasOption(ofOverwritePrompt));
    // Widths 41 and 49 are 4.5 and 5.5 characters: halves go to the even neighbour.
    w->StringGrid1->SetColWidths(1, 41);
    w->StringGrid1->SetColWidths(2, 49);
    const std::string file = (dir / "history.txt").string();
    // Replaces the save dialog: it supplies the name, and returning true counts as the user's
    // confirmation.
    SetFileDialogRunner([&](TSaveDialog& d) {
        d.FileName = file;
        return true;
    });
    w->N1->Click();
    // Each pad is the column's width in characters, (pixels - 5) / 8, plus five. 37 pixels give 4
    // and a pad of 9; 41 gives 4.5, rounded to 4, so again 9; 49 gives 5.5, rounded to 6, so 11.
    // The last column is 85 wide for the ten bytes of "O'Neil <x>", hence 15.
    const int pads[] = {9, 9, 11, 13, 13, 13, 13, 15, 11, 15, 15};   // the last column widened for its text
    auto line = [&](std::vector<std::string> cells) {
        std::string out;
        for (size_t c = 0; c < cells.size(); ++c) {
            // Padding is counted after conversion, in bytes: a two-character header takes four
            // bytes and gets five spaces in a pad of nine. A cell longer than its pad would get no
            // spaces and would not be cut.
            std::string b = ToCodePage(cells[c], 936);
            out += b + std::string(b.size() < static_cast<size_t>(pads[c]) ? pads[c] - b.size() : 0, ' ');
        }
        return out + "\r\n";
    };
    // The header row is saved as the first line, and each line ends with CR LF, the last one too.
    EXPECT_EQ(ReadFile(file), line({"序号", "关号", "支号", "流程角色", "要求时间", "签核时间", "签核状态", "收件者编号", "收件者", "签核者编号", "签核者"}) +
                                  line({"1", "1", "2", "经理", "", "", "", "", "", "", "O'Neil <x>"}));
    EXPECT_EQ(opened, std::vector<std::string>{file});
    EXPECT_TRUE(messages.Shown().empty()) << LastText();

    // A file that cannot be written: the message, and the shell is asked all the same.
    const std::string bad = (dir / "missing" / "h.txt").string();
    SetFileDialogRunner([&](TSaveDialog& d) {
        d.FileName = bad;
        return true;
    });
    // Queued before the click, because the message box asks for its answer while the click is
    // still running.
    messages.Answer(mbOK);
    w->N1->Click();
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Last().Text, "文档保存失败 !");
    EXPECT_EQ(messages.Last().Caption, "Information");
    EXPECT_EQ(messages.Last().Type, mtError);
    EXPECT_EQ(opened.back(), bad);
    // Cancelled: nothing written, nothing opened.
    SetFileDialogRunner([](TSaveDialog&) { return false; });
    w->N1->Click();
    // Two opens in all, the good file and the failed one; the cancelled save added none.
    EXPECT_EQ(opened.size(), 2u);
    std::filesystem::remove_all(dir);
}

}  // namespace
