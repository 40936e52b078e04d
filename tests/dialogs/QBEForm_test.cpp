// The query dialog: the condition texts of its grid rows for each field type and operator (without a
// window), hostile values that stay literals all the way through the in-process server, the advanced
// and body texts, and the dialog over the accounting-period screen: its query command, the body
// condition that a refresh keeps, Execute on the grid page, the grid's keys and the scheme hook.
#include "dialogs/QBEForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWheelEvent>

#include "appserver/ConditionCompiler.h"
#include "controls/Aligrid.h"
#include "controls/BitCheckBox.h"
#include "controls/ChkList.h"
#include "controls/ExtPage.h"
#include "controls/QwkEdit.h"
#include "core/BuildVariant.h"
#include "dialogs/QBESchemePanel.h"
#include "datamodules/DoubleCD.h"
#include "periods/Peri07CF.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

// ---- condition texts without a window -----------------------------------------------------------------

std::unique_ptr<TRecordInfo> Info(const std::string& Label, const std::string& Expr, TFieldType Type,
                                  TQBEMaskKind Mask = TQBEMaskKind::None, bool Check = false) {
    // The label is what a grid row names its field by, while the expression is what goes into the
    // SQL. The pick list stays empty here, so a caller that needs one fills it before giving the
    // record to a list.
    auto i = std::make_unique<TRecordInfo>();
    i->DisplayLabel = Label;
    i->SqlExpression = Expr;
    i->FieldType = Type;
    i->MaskKind = Mask;
    i->IsCheckBox = Check;
    return i;
}

// One field for each way a value can be written: plain text, text with a pick list, number, date,
// year-month, check box, and a memo, which gets no condition whatever is typed.
struct GridFixture {
    TRecordInfoList infos;
    GridFixture() {
        infos.AddInfo("MG001", Info("年度", "PERMG.MG001", TFieldType::ftString));
        // Held in a local so that its pick list can be filled before the record is moved into the
        // list. Each entry is display text, a tab, then the stored value, so a row that says b'x
        // must come out as '2'.
        auto kind = Info("类别", "PERMG.UDF01", TFieldType::ftString);
        kind->PickList->Add("a\t1");
        kind->PickList->Add("b'x\t2");
        infos.AddInfo("UDF01", std::move(kind));
        infos.AddInfo("UDF51", Info("数量", "PERMG.UDF51", TFieldType::ftFloat));
        infos.AddInfo("MG002", Info("起始日期", "PERMG.MG002", TFieldType::ftString, TQBEMaskKind::Date));
        infos.AddInfo("UDF02", Info("年月", "PERMG.UDF02", TFieldType::ftString, TQBEMaskKind::YearMonth));
        infos.AddInfo("UDF03", Info("确认", "PERMG.UDF03", TFieldType::ftString, TQBEMaskKind::None, true));
        infos.AddInfo("MEMO", Info("备忘", "PERMG.MEMO", TFieldType::ftMemo));
    }
    // The defaults read dates as year/month/day with slashes. Kind 4 counts years from 1911, and
    // one check below passes it explicitly.
    TQBEGridConditions Grid(TDateFormatKind kind = 1, const std::string& sep = "/") const {
        return TQBEGridConditions(infos, OperatorLabelsFromText(DefaultOperatorLines()), kind, sep);
    }
};

// Runs single rows through RowCondition and compares the exact SQL text. An empty expected text
// means the row is rejected as a whole: a bad number, an incomplete date, a missing part or an
// unknown name never leaves half a condition behind.
TEST(QBEGridConditions, RowsOfEveryFieldTypeAndOperator) {
    GridFixture f;
    // The four strings of a row are field label, operator label, value and connector. The
    // connector has no influence on the condition text itself; the joining test below covers it.
    struct Case {
        TQBEGridRow row;
        const char* condition;
    } cases[] = {
        // text fields, every operator
        {{"年度", "等于", "O'Neil", "AND"}, "PERMG.MG001 = 'O''Neil'"},
        {{"年度", "大于或等于", "2024", "AND"}, "PERMG.MG001 >= '2024'"},
        {{"年度", "小于或等于", "2024", "AND"}, "PERMG.MG001 <= '2024'"},
        {{"年度", "大于", "2023", "AND"}, "PERMG.MG001 > '2023'"},
        {{"年度", "小于", "2023", "AND"}, "PERMG.MG001 < '2023'"},
        {{"年度", "不等于", "2023", "AND"}, "PERMG.MG001 <> '2023'"},
        {{"年度", "起始于", "20", "AND"}, "PERMG.MG001 like '20%'"},
        {{"年度", "终止于", "4", "AND"}, "PERMG.MG001 like '%4'"},
        {{"年度", "包含", "O'N", "AND"}, "PERMG.MG001 like '%O''N%'"},
        {{"年度", "存在于", "2023, 2024,,", "AND"}, "PERMG.MG001 IN ('2023','2024')"},
        // each piece its own literal, its quotes doubled, so no piece leaves its literal
        {{"年度", "存在于", "O'Neil, x", "AND"}, "PERMG.MG001 IN ('O''Neil','x')"},
        {{"年度", "存在于", "a') OR ('1'='1", "AND"}, "PERMG.MG001 IN ('a'') OR (''1''=''1')"},
        {{" 年度 ", "等于", "x", "OR"}, "PERMG.MG001 = 'x'"},
        // the pick list turns display texts into stored values, also piece by piece
        {{"类别", "等于", "b'x", "AND"}, "PERMG.UDF01 = '2'"},
        {{"类别", "存在于", "a, b", "AND"}, "PERMG.UDF01 IN ('1','b')"},
        {{"类别", "起始于", "zz", "AND"}, "PERMG.UDF01 like 'zz%'"},
        // numbers: checked, unquoted, compared as text under LIKE
        {{"数量", "等于", " 12 ", "AND"}, "PERMG.UDF51 = 12"},
        {{"数量", "小于", "-1.5", "AND"}, "PERMG.UDF51 < -1.5"},
        {{"数量", "存在于", "1,2", "AND"}, "PERMG.UDF51 IN (1,2)"},
        {{"数量", "起始于", "12", "AND"}, "CAST(PERMG.UDF51 AS VARCHAR(40)) like '12%'"},
        {{"数量", "包含", "5", "AND"}, "CAST(PERMG.UDF51 AS VARCHAR(40)) like '%5%'"},
        {{"数量", "等于", "x", "AND"}, ""},
        {{"数量", "等于", "1; DELETE FROM PERMH", "AND"}, ""},
        {{"数量", "存在于", "1,2) OR (1=1", "AND"}, ""},
        {{"数量", "等于", "1e5", "AND"}, ""},
        // dates and year-months in their storage form
        {{"起始日期", "等于", "2024/01/05", "AND"}, "PERMG.MG002 = '20240105'"},
        {{"起始日期", "等于", "2024/01", "AND"}, ""},
        {{"年月", "大于或等于", "2024/03", "AND"}, "PERMG.UDF02 >= '202403'"},
        // check boxes, fields of no kind, rows that are not whole
        {{"确认", "等于", "Y", "AND"}, "PERMG.UDF03 = 'Y'"},
        {{"备忘", "等于", "x", "AND"}, ""},
        {{"年度", "等于", "   ", "AND"}, ""},
        {{"", "等于", "x", "AND"}, ""},
        {{"年度", "", "x", "AND"}, ""},
        {{"没有", "等于", "x", "AND"}, ""},
        // an operator the fixed set does not name is never written
        {{"年度", "= '' OR 1=1 --", "x", "AND"}, ""},
    };
    // RowCondition also hands back a connector through its second argument. It is declared afresh
    // for each row, so nothing carries over from one case to the next, and it is not checked here.
    for (const Case& c : cases) {
        std::string connector;
        EXPECT_EQ(f.Grid().RowCondition(c.row, connector), c.condition) << c.row.Field << " " << c.row.Operator << " " << c.row.Value;
    }
    std::string connector;
    // The same stored date reached from another date kind: year 113 plus 1911 gives 2024, so
    // 113/01/05 becomes 20240105.
    EXPECT_EQ(f.Grid(4, "/").RowCondition({"起始日期", "等于", "113/01/05", "AND"}, connector), "PERMG.MG002 = '20240105'");
}

// The comparison is exact, blanks included. The last usable row loses its connector word but keeps
// the padding before it, so a text whose last row says AND ends in " ) " and one whose last row
// says OR ends in ") ".
TEST(QBEGridConditions, GridTextJoinsRowsByTheirConnectors) {
    GridFixture f;
    // In the case with three rows the middle one asks a number field to equal x and yields
    // nothing. Its OR must vanish with it, otherwise the result would hold two connectors in a
    // row.
    struct Case {
        std::vector<TQBEGridRow> rows;
        const char* where;
    } cases[] = {
        {{}, ""},
        {{{"年度", "等于", "O'Neil", "AND"}}, " (PERMG.MG001 = 'O''Neil' ) "},
        {{{"年度", "等于", "2023", "OR"}, {"年度", "等于", "2024", "AND"}},
         " (PERMG.MG001 = '2023')  OR (PERMG.MG001 = '2024' ) "},
        // a row that makes nothing writes no connector
        {{{"年度", "等于", "2023", "OR"}, {"数量", "等于", "x", "OR"}, {"年度", "等于", "2024", "OR"}},
         " (PERMG.MG001 = '2023')  OR (PERMG.MG001 = '2024') "},
        // an empty or unknown connector counts as AND and cuts nothing off the condition
        {{{"年度", "等于", "a", ""}, {"年度", "等于", "b", ""}}, " (PERMG.MG001 = 'a' ) AND (PERMG.MG001 = 'b' ) "},
        {{{"年度", "等于", "a", "; DROP"}, {"年度", "等于", "b", "or"}}, " (PERMG.MG001 = 'a' ) AND (PERMG.MG001 = 'b') "},
    };
    for (const Case& c : cases) EXPECT_EQ(f.Grid().GridCondition(c.rows), c.where) << c.where;
}

TEST(QBEGridConditions, LanguageTextsNameTheOperatorsButNeverWriteThem) {
    // Only the part before the tab counts as a label, so "1=1 OR 1" and ";DROP" are discarded.
    // Three lines go in and ten labels come out, because each position without a usable label
    // falls back to its default.
    const std::vector<std::string> labels = OperatorLabelsFromText("EQ\t1=1 OR 1\nGE\n\t;DROP\n");
    ASSERT_EQ(labels.size(), 10u);
    EXPECT_EQ(labels[0], "EQ");
    EXPECT_EQ(labels[1], "GE");
    EXPECT_EQ(labels[2], "小于或等于") << "a blank label keeps the default";
    EXPECT_EQ(labels[9], "存在于");
    GridFixture f;
    TQBEGridConditions grid(f.infos, labels, 1, "/");
    std::string connector;
    // A label is matched by its place in the list and the SQL operator comes from that place: EQ
    // stands at 0, hence "=". Replacing a label also takes the old one away, as the next check
    // shows.
    EXPECT_EQ(grid.RowCondition({"年度", "EQ", "2024", "AND"}, connector), "PERMG.MG001 = '2024'");
    EXPECT_EQ(grid.RowCondition({"年度", "等于", "2024", "AND"}, connector), "") << "the default label is no longer this list's";
}

// Covers the conversions the row conditions rest on. A date that cannot be read gives an empty
// text, and a number that cannot be read gives false, which is what turns a bad cell into no
// condition.
TEST(QBEGridConditions, DateAndNumberHelpers) {
    // Kinds 1 to 3 differ in the order of year, month and day. Kinds 4 and 5 add 1911 to the year,
    // and 113/1/5 shows that short parts are padded to two digits. Kind 6 yields nothing even for
    // a date that kind 1 accepts.
    struct Case {
        const char* text;
        int kind;
        const char* ymd;
    } dates[] = {
        {"2024/01/05", 1, "20240105"}, {"01/05/2024", 2, "20240105"}, {"05/01/2024", 3, "20240105"},
        {"113/01/05", 4, "20240105"},  {"113/1/5", 5, "20240105"},   {"2024/01/05", 6, ""},
        {"2024/0x/05", 1, ""},         {"2024/01", 1, ""},           {"2024/01/05/07", 1, ""},
    };
    for (const Case& c : dates) EXPECT_EQ(DateTextToYMD(c.text, c.kind, "/"), c.ymd) << c.text << " " << c.kind;
    // A year-month needs six digits and a month up to 12, so 202413 fails on the month and 20241
    // on the length.
    EXPECT_TRUE(IsValidYM("202412"));
    EXPECT_FALSE(IsValidYM("202413"));
    EXPECT_FALSE(IsValidYM("20241"));
    std::string n;
    // The check is strict because an accepted number is written into the SQL without quotes. Even
    // forms other number parsers take, such as 1e5, inf and 0x10, are refused.
    for (const char* bad : {"", "x", "1,2", "1e5", "--1", "1.2.3", "inf", "1 2", "0x10"}) EXPECT_FALSE(QBENumberText(bad, n)) << bad;
    // The number is rewritten rather than copied: outer blanks, leading zeros and the trailing
    // zero go, so " 007.50 " becomes 7.5.
    ASSERT_TRUE(QBENumberText(" 007.50 ", n));
    EXPECT_EQ(n, "7.5");
}

// ---- the advanced and body texts --------------------------------------------------------------------------

TEST(QBEAdvancedTexts, LinesSubQueryAndSortOrder) {
    // Expressions that already stand in this select list are used as they are; a bare name such as
    // MG001 gets the table name put in front. The sort order checks further down rely on the same
    // list.
    const std::string select = "PERMG.COMPANY, PERMG.CREATE_DATE, PERMG.FLAG";
    // op is the position in the operator list: 0 is =, 1 is >=, 3 is >, 5 is <>, 6 is starts-with
    // and 8 is contains. Position 9, the IN operator of the grid, gives no line here. The sqlType
    // matters for MODI_DATE: with 0 the column is cut to its first eight characters, with 1 there
    // is no line.
    struct Case {
        const char* field;
        const char* expr;
        TFieldType type;
        int op;
        const char* value;
        int sqlType;
        const char* line;
    } cases[] = {
        {"MG001", "MG001", TFieldType::ftString, 0, "2024", 0, "(PERMG.MG001 = '2024')"},
        {"MG001", "MG001", TFieldType::ftString, 8, "O'N", 0, "(PERMG.MG001 like '%O''N%')"},
        {"COMPANY", "PERMG.COMPANY", TFieldType::ftString, 5, "C01", 0, "(PERMG.COMPANY <> 'C01')"},
        {"UDF51", "UDF51", TFieldType::ftFloat, 3, "1.50", 0, "(PERMG.UDF51 > 1.5)"},
        {"UDF51", "UDF51", TFieldType::ftFloat, 6, "12", 0, "(CAST(PERMG.UDF51 AS VARCHAR(40)) like '12%')"},
        {"UDF51", "UDF51", TFieldType::ftFloat, 0, "1 or 1=1", 0, ""},
        {"FLAG", "PERMG.FLAG", TFieldType::ftFloat, 0, "2", 0, "(PERMG.FLAG = 2)"},
        {"MODI_DATE", "MODI_DATE", TFieldType::ftString, 1, "20240101", 0, "(SUBSTRING(PERMG.MODI_DATE ,1,8 ) >= '20240101')"},
        {"MODI_DATE", "MODI_DATE", TFieldType::ftString, 1, "20240101", 1, ""},
        {"MG001", "MG001", TFieldType::ftString, 9, "2024", 0, ""},
        {"MG001", "MG001", TFieldType::ftString, 0, "  ", 0, ""},
    };
    for (const Case& c : cases) {
        std::string line;
        // The return value must agree with the text: true exactly when a line was made. The
        // expected flag is therefore derived from whether the expected line is empty.
        EXPECT_EQ(AdvancedLine("PERMG", select, c.field, c.expr, c.type, c.op, c.value, c.sqlType, line), *c.line != 0) << c.line;
        EXPECT_EQ(line, c.line);
    }
    // A condition on the body table cannot stand in the head's query directly, so it becomes a
    // count over the body rows joined to the head by key, required to be above 0. The "D.."
    // argument goes right before the body table's name. With a head condition alone the text
    // passes through unchanged, as the next check shows.
    EXPECT_EQ(HeadBodyCondition("", "(PERMH.MH002 = '01')", "PERMG", "MG001", "PERMH", "MH001", "D..", ""),
              " ( select count(*) FROM D..PERMH PERMH where  (PERMG.MG001=PERMH.MH001) and  ( (PERMH.MH002 = '01') ) ) > 0 ");
    EXPECT_EQ(HeadBodyCondition("(PERMG.MG001 = '1')", "", "PERMG", "MG001", "PERMH", "MH001", "", ""), "(PERMG.MG001 = '1')");
    // An item is label, tab, expression, and its flag means descending. The label never reaches
    // the SQL; MG001 is qualified with the table, whereas PERMG.COMPANY is found in the select
    // list and kept.
    EXPECT_EQ(SortOrderText({{"年度\tMG001", false}, {"日期\tMG002", true}}, select, "PERMG"), "PERMG.MG001 asc,PERMG.MG002 desc");
    EXPECT_EQ(SortOrderText({{"公司\tPERMG.COMPANY", true}}, select, "PERMG"), "PERMG.COMPANY desc");
    // Looks for a whole list entry, not a substring. A.XB.Y does contain B.Y, and accepting it
    // would make an expression pass as selected when it is not.
    EXPECT_TRUE(PosListWord("A.X, B.Y", "B.Y"));
    EXPECT_FALSE(PosListWord("A.XB.Y", "B.Y"));
}

TEST(QBELooks, DropDownWidthHintPlaceAndDropIndex) {
    // The wanted width is widest plus extra, limited to parent minus left minus 5, and then raised
    // to the box's own width. That last step wins: at left 400 the room is 450 - 400 - 5 = 45, yet
    // the result is 130.
    struct Width {
        int widest, extra, left, width, parent, expected;
    } widths[] = {
        {200, 60, 8, 130, 450, 260},   // the widest item and its margin
        {40, 60, 8, 130, 450, 130},    // never narrower than the box
        {500, 60, 8, 130, 450, 437},   // no wider than the room to the parent's edge less 5
        {500, 60, 400, 130, 450, 130}, // no room at all: the box's width
    };
    for (const Width& w : widths)
        EXPECT_EQ(QBEDropDownWidth(w.widest, w.extra, w.left, w.width, w.parent), w.expected) << w.widest << " " << w.left;
    EXPECT_EQ(QBEHintRect({100, 50, 300, 66}, 150, 14, 1024, 0), (TRect{100, 50, 300, 66})) << "at least to the item's right edge";
    // The hint is the text width plus 6 wide: 100 + 400 + 6 = 506. The last argument is added to
    // the bottom edge, 66 + 4 = 70.
    EXPECT_EQ(QBEHintRect({100, 50, 300, 66}, 400, 14, 1024, 4), (TRect{100, 50, 506, 70})) << "as wide as the text, 4 taller";
    // A hint that would pass the right edge of 1024 is shifted left by its whole width, 1024 - 406
    // = 618, instead of being cut. Text wider than the desktop would give a negative left edge,
    // which the next check shows held at 0.
    EXPECT_EQ(QBEHintRect({900, 50, 1000, 66}, 400, 14, 1024, 0), (TRect{618, 50, 1024, 66})) << "kept inside the desktop";
    EXPECT_EQ(QBEHintRect({100, 50, 200, 66}, 2000, 14, 1024, 0).Left, 0) << "never past the left edge";
    // Arguments are the dragged index, the index under the mouse and the item count. A target
    // outside the list means the last place, while an invalid source or an empty list gives -1,
    // meaning no move.
    EXPECT_EQ(QBEDropIndex(0, 2, 3), 2);
    EXPECT_EQ(QBEDropIndex(2, 0, 3), 0);
    EXPECT_EQ(QBEDropIndex(0, -1, 3), 2) << "past the end: last";
    EXPECT_EQ(QBEDropIndex(0, 7, 3), 2);
    EXPECT_EQ(QBEDropIndex(3, 0, 3), -1);
    EXPECT_EQ(QBEDropIndex(0, 0, 0), -1);
}

// ---- through the server and over the screen --------------------------------------------------------------

class QBEScreenTest : public TScreenTest {
protected:
    // Has to happen before a screen is opened, because the screen creates its query dialog during
    // its own set-up from whatever factory is installed then.
    void SetUp() override { RegisterQueryDialog(); }
    // Both factories are static, so they outlive the test. Without the reset, a screen opened by a
    // later test would get this dialog or the recording panel of the scheme test.
    void TearDown() override {
        TfrmSingle::SetQueryDialogFactory(nullptr);
        TQBEForm::SetSchemePanelFactory(nullptr);
    }
    // Null when the screen has no query dialog or one of another class. The tests use the result
    // without checking, except the first one, which asserts it.
    static TQBEForm* Dialog(TfrmPeri07& s) { return dynamic_cast<TQBEForm*>(s.QueryDialog()); }
    // Writes one head row and the given number of body rows straight into the tables, past the
    // screen and its checks. Only the remark goes through QuotedStr, since it is the one argument
    // that tests fill with quotes and SQL text.
    void StoreYear(const std::string& year, int periods, const std::string& remark = "") {
        env.Exec("INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('" + year + "', '" + year +
                 "0101', " + QuotedStr(remark) + ", 'C01', 'U01', 'G1', 1)");
        // Periods are numbered from 01 in two digits, so a year stored with 13 periods is the one
        // that matches MH002 = '13'. With 0 periods the head stands alone.
        for (int i = 1; i <= periods; ++i) {
            const std::string m = (i < 10 ? "0" : "") + IntToStr(i);
            env.Exec("INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('" + year + "', '" +
                     m + "', '" + year + m + "01', '" + year + m + "28', 'C01', 'U01', 'G1', 1)");
        }
    }
    // Reads the years in the order of the open dataset and leaves the cursor at the end. A test
    // that then needs a current row has to call First itself.
    static std::vector<std::string> Years(TfrmPeri07& s) {
        std::vector<std::string> years;
        TDataSet* ds = s.PeriodModule()->cdsMain;
        for (ds->First(); !ds->Eof(); ds->Next()) years.push_back(ds->FieldByName("MG001")->AsString());
        return years;
    }
    // Runs the screen's query command; while its dialog is shown, act fills it in and decides the button.
    void QueryWith(TfrmPeri07& s, const std::function<void(TQBEForm&)>& act, bool ok = true) {
        // The click on the menu item does not return while the dialog is modal, so the work must
        // be queued before it and runs inside the dialog's own event loop. The lambda may capture
        // locals by reference for the same reason: they are still alive when it runs.
        bool seen = false;
        QTimer::singleShot(0, [&] {
            TQBEForm* d = Dialog(s);
            ProcessUntil([&] { return d->Showing(); });
            // Read before a button is clicked, since closing the dialog ends the modal state. If
            // the dialog never opens, seen stays false and the check after the click fails.
            seen = d->Modal();
            act(*d);
            (ok ? d->BBOK : d->BBCancel)->Click();
        });
        s.miQuery->Click();
        EXPECT_TRUE(seen) << "shown modally";
    }
    static void SetRow(TQBEForm& d, int row, const std::string& field, const std::string& op, const std::string& value,
                       const std::string& connector = "AND") {
        // Grows the grid when needed but never shrinks it, so rows left from an earlier showing
        // stay. Row 0 holds the headings, and conditions start at row 1.
        if (d.sg1->RowCount() <= row) d.sg1->SetRowCount(row + 1);
        d.sg1->SetCells(0, row, field);
        // Called after the field is set and before the value is written: the preparation depends
        // on the field now in the row, and the value has to be the last word on the value cell.
        d.PrepareValueCell(row);
        d.sg1->SetCells(1, row, op);
        d.sg1->SetCells(2, row, value);
        d.sg1->SetCells(3, row, connector);
    }
};

TEST_F(QBEScreenTest, TheDialogOfTheScreenAndItsGridFields) {
    auto s = OpenScreen<TfrmPeri07>();
    TQBEForm* d = Dialog(*s);
    // An assertion, not an expectation, because all that follows dereferences the pointer.
    ASSERT_NE(d, nullptr) << "the screen's set-up creates the installed dialog";
    EXPECT_EQ(d->Owner(), s.get());
    EXPECT_EQ(d->Caption(), "设置查询条件");
    EXPECT_EQ(d->sg1->ColCount(), 4);
    EXPECT_EQ(d->sg1->Cells(1, 0), "操作符");
    ASSERT_EQ(d->RecordInfos.Count(), 3) << "the visible text and number fields";
    EXPECT_EQ(d->RecordInfos.Info(0)->SqlExpression, "PERMG.MG001");
    EXPECT_EQ(d->RecordInfos.Info(1)->MaskKind, TQBEMaskKind::Date) << "MG002 has the date handlers";
    EXPECT_EQ(d->sg1->Cells(0, 1), d->RecordInfos.Info(0)->DisplayLabel) << "the key field stands in row 1";
    EXPECT_EQ(d->sg1->Col(), 2);
    EXPECT_TRUE(d->chkBody->Visible() == d->Panel2->Visible()) << "the body is set up";
    EXPECT_NE(d->cboField->Items()->Count(), 0);
    EXPECT_TRUE(s->miQuery->Enabled());
    // The box accepts a limit that its list lacks and puts it first. A text that is no number
    // makes GetTopRow fall back to 500, so reading the limit never fails.
    d->SetTopRow(300);
    EXPECT_EQ(d->cbTopRow->Items()->Strings(0), "300");
    EXPECT_EQ(d->GetTopRow(), 300);
    d->cbTopRow->SetText("x");
    EXPECT_EQ(d->GetTopRow(), 500);
}

// The same three steps run under two sets of build features on one dialog. Each round therefore
// has to undo what it changes, or the second would start from the leftovers of the first.
TEST_F(QBEScreenTest, KeyRowsRowLimitAndBlankValuesByBuild) {
    auto s = OpenScreen<TfrmPeri07>();
    TQBEForm* d = Dialog(*s);
    TField* key = s->PeriodModule()->cdsMain->FieldByName("MG001");
    const std::string year = d->RecordInfos.Info(0)->DisplayLabel;
    struct Case {
        const char* build;
        TBuildFeatures features;
        bool hiddenKeyRow;     // a hidden key field gets its row too
        bool listTakes300;     // SetTopRow adds the number to the box's list
        const char* blank;     // a loaded value of blanks
    } cases[] = {{"current", CurrentBuildFeatures(), false, true, ""}, {"older", OlderBuildFeatures(), true, false, "  "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build);
        // Holds for one round only; the features before it come back when the scope object goes at
        // the end of the loop body.
        TBuildFeaturesScope build(c.features);
        // The grid is emptied first so that whatever stands in row 1 afterwards comes from
        // FillKeyRows alone. The field is hidden just for that call and shown again before the
        // checks, as the next round uses the same field.
        key->SetVisible(false);
        d->SetGridRows({});
        d->FillKeyRows();
        key->SetVisible(true);
        EXPECT_EQ(d->sg1->Cells(0, 1), c.hiddenKeyRow ? Trim(key->DisplayLabel()) : "");

        const std::string list = d->cbTopRow->Items()->Text();
        // A precondition: with 300 already in the list, the later check could not tell whether
        // SetTopRow had added it.
        ASSERT_EQ(d->cbTopRow->Items()->IndexOf("300"), -1);
        d->SetTopRow(300);
        EXPECT_EQ(d->cbTopRow->Text(), "300");
        EXPECT_EQ(d->GetTopRow(), 300);
        EXPECT_EQ(d->cbTopRow->Items()->IndexOf("300"), c.listTakes300 ? 0 : -1);
        if (!c.listTakes300) {
            EXPECT_EQ(d->cbTopRow->Items()->Text(), list);
            d->cbTopRow->SetText("x");
            // The text "x" reads as 0, which equals the requested limit, so the box is left
            // untouched.
            d->SetTopRow(0);
            EXPECT_EQ(d->cbTopRow->Text(), "x") << "a text that is no number counts as 0";
        } else {
            // Takes the added 300 out again, so that the next round meets the precondition above.
            d->cbTopRow->Items()->Delete(0);
        }

        // The value is two blanks. The current build loads it as empty, the older one keeps both
        // characters.
        d->SetGridRows({{year, "小于", "  ", "AND"}});
        EXPECT_EQ(d->GridRows().at(0).Value, c.blank);
    }
}

TEST_F(QBEScreenTest, HostileValuesStayLiteralsThroughTheServer) {
    // Each text tries another way out of a literal: a lone quote, a statement end, both comment
    // forms, a closing bracket and an always-true OR. They are stored as remarks, one year each,
    // so a query for one of them must find exactly that year.
    const std::string hostile[] = {"O'Neil", "x'; DROP TABLE PERMG; --", "a -- b", "/* c */ 1", "'); DELETE FROM PERMH; --",
                                   "%' OR '1'='1"};
    int year = 2001;
    for (const std::string& h : hostile) StoreYear(IntToStr(year++), 1, h);
    StoreYear("2030", 1, "plain");
    auto s = OpenScreen<TfrmPeri07>();
    TQBEForm* d = Dialog(*s);
    // The grid finds a field by its label, so the remark's label is taken from the dataset rather
    // than written down here.
    const std::string remark = Trim(s->PeriodModule()->cdsMain->FieldByName("MG003")->DisplayLabel());
    year = 2001;
    for (const std::string& h : hostile) {
        std::string connector;
        const std::string c = TQBEGridConditions(d->RecordInfos, OperatorLabelsFromText(DefaultOperatorLines()), 1, "/")
                                  .RowCondition({remark, "等于", h, "AND"}, connector);
        // The compiler turns literals into parameters. Exactly one parameter equal to the typed
        // text shows that the quotes were doubled correctly and that no part of the value was read
        // as SQL.
        TCompiledSql compiled = CompileCondition(c, {FindTableDef("PERMG"), FindTableDef("PERMH"), kDatabase});
        ASSERT_EQ(compiled.params.size(), 1u) << c;
        EXPECT_EQ(compiled.params[0].AsString(), h) << "one literal, the value as typed";
        // The same text is then run for real. The always-true text would return all seven years if
        // it escaped; the expected answer is a single one.
        s->QueryDataSet(s->PeriodModule()->cdsMain, c, "");
        EXPECT_EQ(Years(*s), std::vector<std::string>{IntToStr(year)}) << c;
        ++year;
    }
    // Six hostile years plus 2030, with one period each, make seven rows in both tables. A DROP or
    // DELETE that had run would show here.
    EXPECT_EQ(env.Query("SELECT COUNT(*) FROM PERMG"), "7");
    EXPECT_EQ(env.Query("SELECT COUNT(*) FROM PERMH"), "7");
    // A number compared as text under LIKE.
    env.Exec("UPDATE PERMG SET UDF51 = 125.5 WHERE MG001 = '2030'");
    // 125.5 begins with 12 only when seen as text, so this finds 2030 through the cast. No other
    // year had UDF51 set.
    s->QueryDataSet(s->PeriodModule()->cdsMain, QBETextOf("PERMG.UDF51") + " like '12%'", "");
    EXPECT_EQ(Years(*s), std::vector<std::string>{"2030"});
}

TEST_F(QBEScreenTest, QueryCommandShowsOnlyTheYearsAfter2023) {
    AddYears({"2022", "2023", "2024", "2025"});
    auto s = OpenScreen<TfrmPeri07>();
    Show(*s);
    // The lambda runs while the dialog is open and only fills in row 1; QueryWith presses OK
    // afterwards. The label is read from the cell because the key field already stands there.
    QueryWith(*s, [](TQBEForm& d) {
        EXPECT_EQ(d.ActivePageIndex(), 0);
        SetRow(d, 1, d.sg1->Cells(0, 1), "大于", "2023");
    });
    EXPECT_EQ(Years(*s), (std::vector<std::string>{"2024", "2025"}));
    EXPECT_EQ(Dialog(*s)->GetWhere(), " (PERMG.MG001 > '2023' ) ");
    // Empty because no sort list was chosen. Execute, in the next test, puts the key field in its
    // place.
    EXPECT_EQ(Dialog(*s)->OrderByText(), "");
    // Cancelled: the data stays as it is.
    QueryWith(*s, [](TQBEForm& d) { SetRow(d, 1, d.sg1->Cells(0, 1), "等于", "2022"); }, false);
    EXPECT_EQ(Years(*s), (std::vector<std::string>{"2024", "2025"}));
}

TEST_F(QBEScreenTest, ExecuteWithoutConditionsAndTheSortList) {
    auto s = OpenScreen<TfrmPeri07>();
    TQBEForm* d = Dialog(*s);
    // The condition starts as "x" so that the later check proves Execute overwrites it even when
    // there is nothing to ask for.
    std::string where = "x", order;
    // Execute is called directly to see the two texts it returns, and it blocks like the menu
    // command, so the closing click is queued first. A single shot fires once, which is why the
    // second Execute needs its own.
    QTimer::singleShot(0, [&] {
        ProcessUntil([&] { return d->Showing(); });
        // A field and an operator without a value make no condition, so OK is accepted and the
        // resulting text is empty.
        SetRow(*d, 1, d->sg1->Cells(0, 1), "等于", "");
        d->BBOK->Click();
    });
    ASSERT_TRUE(d->Execute(where, order));
    EXPECT_EQ(where, "");
    EXPECT_EQ(order, "MG001") << "the key fields without a sort list";
    QTimer::singleShot(0, [&] {
        ProcessUntil([&] { return d->Showing(); });
        d->SetActivePageIndex(1);
        // The items are taken from the list of available fields, so they have the label, tab,
        // expression form that the sort text is built from.
        d->SetSortItems({{d->ListBox1->Items()->Strings(0), false}, {d->ListBox1->Items()->Strings(1), true}});
        d->BBOK->Click();
    });
    ASSERT_TRUE(d->Execute(where, order));
    EXPECT_EQ(order, "PERMG.MG001 asc,PERMG.MG002 desc");
    EXPECT_EQ(where, "");
}

// Follows one value along the path a user takes: pick a field, pick an operator, type into an
// editor bound to the scratch record, assign. Three lines are built that way, then an empty value
// is refused and the memo is cleared.
TEST_F(QBEScreenTest, AdvancedLinesFromThePickersThroughTheScratchRecord) {
    auto s = OpenScreen<TfrmPeri07>();
    TQBEForm* d = Dialog(*s);
    // The scratch records: one 255-character text field each, in edit from creation, under the editors.
    for (TClientDataSet* ds : {d->cdsTemp, d->cdsTemp2}) {
        ASSERT_NE(ds, nullptr);
        EXPECT_TRUE(ds->State() == dsEdit || ds->State() == dsInsert);
        ASSERT_NE(ds->FindField("QBE"), nullptr);
        EXPECT_EQ(ds->FindField("QBE")->Size(), 255);
    }
    EXPECT_EQ(d->cboValue->DataSource()->DataSet(), d->cdsTemp);
    EXPECT_EQ(d->cboValue->DataField(), "QBE");
    EXPECT_EQ(d->ckbValue->DataSource()->DataSet(), d->cdsTemp);
    EXPECT_EQ(d->ckbValue->ValueChecked(), "Y");
    EXPECT_EQ(d->cboValue2->DataSource()->DataSet(), d->cdsTemp2);
    // The one field behind the editor. It is reused for each picked field, so its handlers and its
    // content have to change with the selection.
    TField* qbe = d->cdsTemp->FieldByName("QBE");
    EXPECT_FALSE(d->rgLogic->Enabled()) << "disabled while the memo is empty";
    ASSERT_EQ(d->rgLogic->Items()->Count(), 2);
    EXPECT_EQ(d->rgLogic->ItemIndex(), 0);
    d->cboField->SetItemIndex(0);
    // The change handler is called directly after the index is set, so the test does not depend on
    // the setter raising the event.
    d->cboFieldChange(d->cboField);
    d->CbOperator->SetItemIndex(0);
    qbe->SetAsString("2024");
    EXPECT_EQ(d->cboValue->Text(), "2024") << "the editor shows the scratch field";
    d->BbAssignClick(d->BbAssign);
    EXPECT_TRUE(d->rgLogic->Enabled());
    // Index 1 is OR and 0 is AND, and the choice applies to the line added next. The group is
    // disabled for the first line because there is nothing to join it to.
    d->rgLogic->SetItemIndex(1);
    // The date field: the scratch field takes the date handlers and keeps the stored form.
    d->cboField->SetItemIndex(1);
    d->cboFieldChange(d->cboField);
    EXPECT_TRUE(qbe->IsNull()) << "a field change empties the scratch value";
    EXPECT_FALSE(qbe->EditMask().empty());
    // SetText goes through the field's date handlers, which turn the shown form into the stored
    // 20240105. The remark further down has no handlers and is set with SetAsString.
    qbe->SetText("2024/01/05");
    EXPECT_EQ(qbe->AsString(), "20240105");
    d->BbAssignClick(d->BbAssign);
    d->rgLogic->SetItemIndex(0);
    d->cboField->SetItemIndex(2);   // the remark: a text field without handlers
    d->cboFieldChange(d->cboField);
    EXPECT_TRUE(qbe->EditMask().empty());
    qbe->SetAsString("x'); DELETE FROM PERMH; --");
    d->BbAssignClick(d->BbAssign);
    // The first line has no connector, and the later ones carry theirs in front. In the third the
    // quote is doubled, so the DELETE stays inside the literal.
    EXPECT_EQ(d->AdvancedLines(), (std::vector<std::string>{"(PERMG.MG001 = '2024')", "  OR (PERMG.MG002 = '20240105')",
                                                            "  AND (PERMG.MG003 = 'x''); DELETE FROM PERMH; --')"}));
    EXPECT_TRUE(messages.Shown().empty());
    // An emptied date editor leaves no value (and no refusal) behind.
    d->cboField->SetItemIndex(1);
    d->cboFieldChange(d->cboField);
    qbe->SetText("2024/01/05");
    // An emptied masked editor still holds its two slashes. Leaving it must count that as no
    // value, otherwise assigning would work on a date made of blanks.
    d->cboValue->SetText("    /  /  ");
    d->ValueExit(d->cboValue);
    EXPECT_TRUE(qbe->IsNull());
    d->BbAssignClick(d->BbAssign);
    ASSERT_FALSE(messages.Shown().empty());
    EXPECT_EQ(Trim(LastText()), "希望您能够先输入您要找的信息!");
    // Still three: the refused value added no line.
    EXPECT_EQ(d->AdvancedLines().size(), 3u);
    d->BBClearClick(d->BBClear);
    EXPECT_TRUE(d->AdvancedLines().empty());
    EXPECT_FALSE(d->rgLogic->Enabled());
}

TEST_F(QBEScreenTest, TheBodyConditionSurvivesARefresh) {
    // Only 2024 has a thirteenth period, so a condition on period 13 in the body picks out exactly
    // one head row.
    StoreYear("2023", 12);
    StoreYear("2024", 13);
    StoreYear("2025", 12);
    auto s = OpenScreen<TfrmPeri07>();
    Show(*s);
    QueryWith(*s, [](TQBEForm& d) {
        // A failing assertion leaves only the lambda. QueryWith still clicks the button, so the
        // modal dialog closes and the test does not hang.
        ASSERT_TRUE(d.chkBody->Visible());
        d.SetActivePageIndex(1);
        d.SetBodyChecked(true);
        d.SetBodyLines({"(PERMH.MH002 = '13')"});
    });
    EXPECT_EQ(Years(*s), std::vector<std::string>{"2024"});
    // Shown again and cancelled: the showing unchecks the box, the last condition stays.
    QueryWith(*s, [](TQBEForm& d) { EXPECT_FALSE(d.BodyChecked()) << "unchecked at every showing"; }, false);
    // Years left the cursor at the end, so the dataset is put back on a row before the refresh.
    s->PeriodModule()->cdsMain->First();
    // The second showing has unchecked the body box. A refresh that rebuilt the condition from the
    // controls would lose the body part and bring back all three years.
    s->RefreshQuery();
    EXPECT_EQ(Years(*s), std::vector<std::string>{"2024"}) << "the refresh reads the condition as it was built";
}

TEST_F(QBEScreenTest, OkOnTheGridPageHandsOverTheGridCondition) {
    AddYears({"2023", "2024"});
    auto s = OpenScreen<TfrmPeri07>();
    Show(*s);
    QueryWith(*s, [](TQBEForm& d) {
        d.SetActivePageIndex(1);
        // The page that is active at OK decides. With the grid in front, the checked body box and
        // the advanced page have no part in the result.
        d.SetBodyChecked(true);   // checked, then the user goes back to the grid
        d.SetActivePageIndex(0);
        SetRow(d, 1, d.sg1->Cells(0, 1), "等于", "2024");
    });
    EXPECT_EQ(Years(*s), std::vector<std::string>{"2024"});
    std::string where, order;
    // ApplyCondition gives the same text without showing the dialog.
    Dialog(*s)->ApplyCondition(where, order);
    EXPECT_EQ(where, " (PERMG.MG001 = '2024' ) ") << "the same rule as Execute";
}

TEST_F(QBEScreenTest, HostileAdvancedTextIsRefusedByTheServer) {
    AddYears({"2023", "2024"});
    auto s = OpenScreen<TfrmPeri07>();
    Show(*s);
    // The answers are queued in advance because the messages come up while the query click is
    // still running, when the test itself cannot react.
    messages.Answer(mbOK);
    messages.Answer(mbOK);
    QueryWith(*s, [](TQBEForm& d) {
        d.SetActivePageIndex(1);
        // Puts the text straight into the memo, past the pickers that would have made a literal of
        // it. What is left to stop it is the condition compiler in the server.
        d.SetAdvancedLines({"1=1; DELETE FROM PERMH --"});
    });
    ASSERT_FALSE(messages.Shown().empty()) << "the server's refusal is shown";
    EXPECT_NE(messages.Shown().front().Text.find("not"), std::string::npos) << messages.Shown().front().Text;
    EXPECT_EQ(env.Query("SELECT COUNT(*) FROM PERMG"), "2");
}

TEST_F(QBEScreenTest, GridKeysAndValidation) {
    auto s = OpenScreen<TfrmPeri07>();
    TQBEForm* d = Dialog(*s);
    const std::string year = d->sg1->Cells(0, 1);
    // Three data rows of which only the last has a field. The field decides whether a row counts,
    // so the one holding just "junk" as its value goes too.
    d->sg1->SetRowCount(4);
    d->sg1->SetCells(0, 1, "");
    d->sg1->SetCells(2, 1, "junk");
    d->sg1->SetCells(0, 2, "");
    d->sg1->SetCells(0, 3, year);
    WORD key = VK_UP;
    // The key is passed by reference and set to 0 when rows were removed, so the grid does not
    // also move the cursor. Two of the four rows go, and the year moves up from row 3 to row 1.
    d->sg1KeyDown(d->sg1, key, 0);
    EXPECT_EQ(key, 0) << "dropped once rows went";
    EXPECT_EQ(d->sg1->RowCount(), 2);
    EXPECT_EQ(d->sg1->Cells(0, 1), year);
    // Down on the last row adds a row with the first operator and connector.
    d->sg1->SetCells(1, 1, "等于");
    d->sg1->SetCells(3, 1, "AND");
    d->sg1->SetRow(1);
    // Set anew, since the handler may have changed the variable in the call before.
    key = VK_DOWN;
    d->sg1KeyDown(d->sg1, key, 0);
    ASSERT_EQ(d->sg1->RowCount(), 3);
    EXPECT_EQ(d->sg1->Cells(1, 2), "等于");
    EXPECT_EQ(d->sg1->Cells(3, 2), "AND");
    EXPECT_EQ(d->sg1->Row(), 2);
    // The row just added has an operator and a connector but no field, so another Down must not
    // stack a second empty row under it.
    EXPECT_EQ(d->NewRowIndex(VK_DOWN), -1) << "not while a row has no field";
    key = VK_DELETE;
    d->sg1KeyDown(d->sg1, key, ssCtrl);
    EXPECT_EQ(d->sg1->RowCount(), 2);
    // A date cell with no date is refused with message line 6.
    SetRow(*d, 1, d->RecordInfos.Info(1)->DisplayLabel, "等于", "2024/13/45");
    bool ok = true;
    // The arguments are column 2, the value, and row 1. ok goes in as true and a refusal clears
    // it, so it is set again before the second call. 2024/13/45 has the right shape but no such
    // month, while 2024/02/29 exists because 2024 is a leap year.
    d->sg1ValidateEdit(d->sg1, 2, 1, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Trim(LastText()), "输入的日期信息错误, 请重新输入!");
    d->sg1->SetCells(2, 1, "2024/02/29");
    ok = true;
    d->sg1ValidateEdit(d->sg1, 2, 1, ok);
    EXPECT_TRUE(ok);
}

// The scheme unit's side of the hook, as a stand-in.
class TRecordingPanel : public IQBESchemePanel {
public:
    // Static because the factory is a plain function and the dialog owns the panel it makes; the
    // test has no instance to ask. The records also outlive each dialog, so the test clears them
    // first.
    static inline int refreshes = 0;
    static inline std::vector<std::pair<int, std::string>> loads;
    static inline TPanel* panel = nullptr;
    void RefreshSchemes() override { ++refreshes; }
    bool LoadScheme(int Page, const std::string& Text) override {
        loads.emplace_back(Page, Text);
        return true;
    }
};

// Ignores the dialog and only notes the parent panel it was offered, which lets the test check
// where the scheme controls would be placed.
std::unique_ptr<IQBESchemePanel> MakeRecordingPanel(TQBEForm&, TPanel* Panel) {
    TRecordingPanel::panel = Panel;
    return std::make_unique<TRecordingPanel>();
}

TEST_F(QBEScreenTest, TheSchemeHookAndThePagesTexts) {
    TRecordingPanel::refreshes = 0;
    TRecordingPanel::loads.clear();
    // Installed before the screen opens, since the dialog asks for its scheme panel while it is
    // being set up.
    TQBEForm::SetSchemePanelFactory(&MakeRecordingPanel);
    auto s = OpenScreen<TfrmPeri07>();
    TQBEForm* d = Dialog(*s);
    ASSERT_NE(d->SchemePanel(), nullptr);
    EXPECT_EQ(TRecordingPanel::panel, d->pnlCondition);
    EXPECT_GE(TRecordingPanel::refreshes, 1) << "every set-up of the head";
    // The dialog passes the page and text on to the panel without touching its own pages.
    d->LoadScheme(1, "text");
    ASSERT_EQ(TRecordingPanel::loads.size(), 1u);
    EXPECT_EQ(TRecordingPanel::loads[0], (std::pair<int, std::string>{1, "text"}));
    const std::string year = d->RecordInfos.Info(0)->DisplayLabel;
    // The second value is blanks only and comes back empty; all the rest must return unchanged.
    // The pairs below check the same round trip for the other pages, which saving and loading a
    // scheme depends on.
    const std::vector<TQBEGridRow> rows{{year, "大于", "2023", "OR"}, {year, "小于", "  ", "AND"}};
    d->SetGridRows(rows);
    EXPECT_EQ(d->GridRows(), (std::vector<TQBEGridRow>{{year, "大于", "2023", "OR"}, {year, "小于", "", "AND"}}))
        << "blank values emptied";
    d->SetAdvancedLines({"(PERMG.MG001 = '1')"});
    EXPECT_EQ(d->AdvancedLines(), std::vector<std::string>{"(PERMG.MG001 = '1')"});
    d->SetBodyLines({"(PERMH.MH002 = '01')"});
    EXPECT_EQ(d->BodyLines(), std::vector<std::string>{"(PERMH.MH002 = '01')"});
    d->SetSortItems({{"a\tMG001", true}});
    EXPECT_EQ(d->SortItems(), (std::vector<TQBESortItem>{{"a\tMG001", true}}));
    d->SetRowLimitText("1500");
    EXPECT_EQ(d->RowLimitText(), "1500");
    d->SetActivePageIndex(2);
    EXPECT_EQ(d->ActivePageIndex(), 2);
}

TEST_F(QBEScreenTest, FieldCombosSortListHintAndDragging) {
    auto s = OpenScreen<TfrmPeri07>();
    Show(*s);
    QueryWith(*s, [](TQBEForm& d) {
        for (TComboBox* field : {d.cboField, d.cboField2}) {
            EXPECT_TRUE(field->OwnerDrawn());
            EXPECT_TRUE(field->OnDrawItem.Assigned());
            TCanvas* c = field->Canvas();
            // The canvas has to measure with the box's own font, otherwise the expected height
            // would belong to another font.
            c->Font.Assign(field->Font());
            EXPECT_EQ(field->ItemHeight(), c->TextHeight("测试") + 2);
        }
        EXPECT_EQ(d.DrawTabFormat, 1024);
        EXPECT_GE(d.cboField->DropDownWidth(), d.cboField->Width());
        // The same rule as QBEDropDownWidth: at most the room to the page's edge less 5, but never
        // less than the box itself.
        EXPECT_LE(d.cboField->DropDownWidth(), std::max(d.cboField->Width(), d.TabSheet2->ClientWidth() - d.cboField->Left() - 5));
        EXPECT_GE(d.CbOperator->DropDownWidth(), d.CbOperator->Width());
        d.SetActivePageIndex(1);
        // Item rectangles are used as mouse positions below, so the list must be on screen first.
        ProcessUntil([&] { return d.ListBox2->Showing(); });
        // Dragging reorders the chosen fields; the check mark goes with its item.
        d.SetSortItems({{"a\tMG001", true}, {"b\tMG002", false}, {"c\tMG003", false}});
        auto centre = [&](int i) {
            const TRect r = d.ListBox2->ItemRect(i);
            return TPoint{r.Left + 5, r.Top + r.Height() / 2};
        };
        TPoint from = centre(0), to = centre(2);
        // A drag is a press and a release without moves between. Item 0 is dropped on item 2 and
        // takes its index, so the other two move up and the checked item ends last.
        d.ListBox2MouseDown(d.ListBox2, mbLeft, 0, from.X, from.Y);
        d.ListBox2MouseUp(d.ListBox2, mbLeft, 0, to.X, to.Y);
        EXPECT_EQ(d.SortItems(), (std::vector<TQBESortItem>{{"b\tMG002", false}, {"c\tMG003", false}, {"a\tMG001", true}}));
        from = centre(0);
        d.ListBox2MouseDown(d.ListBox2, mbLeft, 0, from.X, from.Y);
        // A point near the bottom of the list lies under the last item. No item is there, and the
        // dragged one goes to the end: b, c, a becomes c, a, b.
        d.ListBox2MouseUp(d.ListBox2, mbLeft, 0, from.X, d.ListBox2->ClientHeight() - 2);   // dropped past the end
        EXPECT_EQ(d.SortItems().back().Text, "b\tMG002");
        // The hint shows an item wider than the list in full, tabs as blanks, and goes over the page.
        const std::string wide = "很长很长很长很长很长的字段标签\tPERMG.MG003 + PERMG.MG003 + PERMG.MG003";
        d.SetSortItems({{"a\tMG001", false}, {wide, false}});
        from = centre(0);
        d.ListBoxMouseMove(d.ListBox2, 0, from.X, from.Y);
        EXPECT_EQ(d.HintIndex, -1) << "an item that fits has no hint";
        from = centre(1);
        d.ListBoxMouseMove(d.ListBox2, 0, from.X, from.Y);
        ASSERT_NE(d.HintWindow(), nullptr);
        EXPECT_TRUE(d.HintWindow()->isVisible());
        EXPECT_EQ(d.HintIndex, 1);
        EXPECT_EQ(d.HintWindow()->text().toStdString().find('\t'), std::string::npos);
        EXPECT_EQ(FromQColor(d.HintWindow()->palette().color(QPalette::Window)), TColor(0xDDFFFF));
        EXPECT_GE(d.HintWindow()->width(), d.ListBox2->ItemRect(1).Width());
        // Leaving the list for the page around it hides the hint and resets the index, so moving
        // back over the same item shows it again.
        d.TabSheet2MouseMove(d.TabSheet2, 0, 1, 1);
        EXPECT_FALSE(d.HintWindow()->isVisible());
        EXPECT_EQ(d.HintIndex, -1);
        // Shown once more so that the hint is up when the dialog closes; the check after the query
        // would prove nothing with a hint already hidden.
        d.ListBoxMouseMove(d.ListBox2, 0, from.X, from.Y);
        EXPECT_TRUE(d.HintWindow()->isVisible());
    }, false);
    EXPECT_FALSE(Dialog(*s)->HintWindow()->isVisible()) << "closing the dialog removes the hint";
}

TEST_F(QBEScreenTest, TheWheelOverTheGridRemovesRowsWithoutAField) {
    auto s = OpenScreen<TfrmPeri07>();
    TQBEForm* d = Dialog(*s);
    d->sg1->SetRowCount(4);
    d->sg1->SetCells(0, 2, "");
    d->sg1->SetCells(0, 3, "");
    // Qt delivers wheel events of a scroll area to its viewport, a child widget with this fixed
    // object name. Sending the event to the outer widget would not follow the route a real wheel
    // takes.
    QWidget* vp = d->sg1->Widget()->findChild<QWidget*>("qt_scrollarea_viewport");
    ASSERT_NE(vp, nullptr);
    // An angle delta of -120 is one notch downwards. The test is about the clean-up of rows that
    // comes with it, not about scrolling.
    QWheelEvent e(QPointF(20, 30), vp->mapToGlobal(QPointF(20, 30)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &e);
    EXPECT_EQ(d->sg1->RowCount(), 2) << "the rows without a field went";
    EXPECT_FALSE(d->sg1->Cells(0, 1).empty());
}

TEST_F(QBEScreenTest, NothingIsTakenOrSavedWhileTheCellEditorKeepsTheFocus) {
    AddYears({"2023", "2024"});
    auto s = OpenScreen<TfrmPeri07>();
    Show(*s);
    // Counts requests for a scheme name. It must still be 0 after the insert button, because the
    // open editor holds a date that is refused.
    int asked = 0;
    bool stayed = false;
    std::string whereBefore;
    QueryWith(*s, [&](TQBEForm& d) {
        RegisterSchemePanel();
        // Made by hand for a dialog that already exists, and gone when the lambda ends, before
        // QueryWith presses OK for the last time.
        auto panel = std::make_unique<TQBESchemePanel>(d, nullptr);
        // Replaces the question for a name, which would otherwise wait for a user inside the test,
        // and returns an empty answer.
        panel->AskName = [&](TComponent*) {
            ++asked;
            return OleVariant();
        };
        whereBefore = d.GetWhere();
        const std::string date = d.RecordInfos.Info(1)->DisplayLabel;
        SetRow(d, 1, date, "等于", "");
        // The cell editor has to be really open for this test. Focus, row and column come first
        // because the editor opens on the current cell.
        d.sg1->SetFocus();
        d.sg1->SetRow(1);
        d.sg1->SetCol(2);
        d.sg1->SetEditorMode(true);
        ProcessUntil([&] { return d.sg1->InplaceEditor() && d.sg1->InplaceEditor()->Visible(); });
        // Typing reaches both the editor control and the grid's edit text, so both are set. It is
        // a lambda because the bad date is needed twice.
        auto typeBad = [&] {
            d.sg1->InplaceEditor()->SetText("2024/13/45");
            d.sg1->SetEditText(2, 1, "2024/13/45");
        };
        typeBad();
        // Clicked inside the lambda, while the dialog is modal. The editor refuses to let go of
        // its value, so the click must neither close the dialog nor build a condition.
        d.BBOK->Click();
        QApplication::processEvents();
        // Kept for a check after the query, once the dialog has finally closed with the good date.
        stayed = d.Showing() && d.ModalResult() == mrNone;
        EXPECT_EQ(d.GetWhere(), whereBefore) << "no condition taken";
        EXPECT_EQ(Trim(LastText()), "输入的日期信息错误, 请重新输入!");
        // After a refusal the editor comes back with the focus. The next step waits for it, as the
        // bad date must be in an open editor when the insert button is tried.
        ProcessUntil([&] { return d.sg1->InplaceEditor()->Visible(); });
        typeBad();
        panel->btnInsertClick(nullptr);
        EXPECT_EQ(asked, 0) << "no scheme saved";
        QApplication::processEvents();
        ProcessUntil([&] { return d.sg1->InplaceEditor()->Visible(); });
        // A real date at last, so the OK that QueryWith presses next goes through and the row
        // becomes a condition on MG002 in its stored form.
        d.sg1->InplaceEditor()->SetText("2024/01/05");
        d.sg1->SetEditText(2, 1, "2024/01/05");
    });
    EXPECT_TRUE(stayed) << "OK leaves the dialog open while the editor refuses";
    EXPECT_EQ(Dialog(*s)->GetWhere(), " (PERMG.MG002 = '20240105' ) ") << "a value the editor lets go is taken";
}

}  // namespace
