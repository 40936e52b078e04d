// The VCONDITION text of every page kind (exact texts, round trips, separators inside texts, rows with
// empty cells, malformed texts) and the scheme store over the in-process server: a scheme saved,
// listed, renamed, found and deleted through the calls the query dialog makes, and a record whose
// creation date is no date left out of the list with a log line.
#include "dialogs/QwScheme.h"

#include <gtest/gtest.h>

#include "core/BuildVariant.h"
#include "core/LibStrs.h"
#include "datamodules/RadicalCD.h"
#include "periods/Peri07CF.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/SysUtils.h"
#include "platform/variant/Automation.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

using TRow = TSchemePage::TGridRow;

// Fills only the row limit and the rows; the memo, sort list and body members keep their
// TSchemePage defaults, which the equality checks on decoded grid pages compare as well.
TSchemePage GridPage(std::string top, std::vector<TRow> rows) {
    TSchemePage p;
    p.TopRow = std::move(top);
    p.Rows = std::move(rows);
    return p;
}

// The counterpart for kinds 1 and 2, with Rows left at its default. The kind itself is not part of
// the page, so callers pass it separately to the encoder and decoder.
TSchemePage AdvancedPage(std::string top, std::string memo, std::vector<TSchemeSortItem> sort, bool body, std::string bodyMemo) {
    TSchemePage p;
    p.TopRow = std::move(top);
    p.Memo = std::move(memo);
    p.SortItems = std::move(sort);
    p.WithBody = body;
    p.BodyMemo = std::move(bodyMemo);
    return p;
}

// In the texts below, a grid page is the limit, BEL, then for each written row four cells joined
// by CRLF and ended by BS. The other kinds are limit, BEL, memo, ETX, sort items, ETX, body flag,
// ETX, body memo, where one sort item is its text, BS, "1" or "0", and a tab. Literals are split
// after \x03 where a hex digit follows, because "\x030" would be read as a single escape.
TEST(SchemeText, EachPageKindIsWrittenAndReadBack) {
    struct Case {
        const char* name;
        int page;
        TSchemePage data;
        std::string text;
        // Kept apart from data because a round trip is not always the identity: the all-empty last
        // row of the first case writes nothing, outer blanks are trimmed on reading except in the
        // value cell, and a separator typed into a cell has become blanks, so "x\by" comes back as
        // "x y".
        TSchemePage back;   // what reading the text gives
    } cases[] = {
        {"grid row and an empty last row", 0,
         GridPage("500", {{"年度", "等于", "2024", "AND"}, {"", "", "", ""}}),
         "500\a年度\r\n等于\r\n2024\r\nAND\b",
         GridPage("500", {{"年度", "等于", "2024", "AND"}})},
        {"a row with only a value keeps its cells", 0,
         GridPage("0", {{"", "大于", "2020", ""}, {"年度", "", "", "OR"}}),
         "0\a\r\n大于\r\n2020\r\n\b年度\r\n\r\n\r\nOR\b",
         GridPage("0", {{"", "大于", "2020", ""}, {"年度", "", "", "OR"}})},
        {"blanks around a cell go, a value keeps its own", 0,
         GridPage(" 100 ", {{"  年度 ", " 包含", "  /  /    ", "AND "}}),
         " 100 \a  年度 \r\n 包含\r\n  /  /    \r\nAND \b",
         GridPage("100", {{"年度", "包含", "  /  /    ", "AND"}})},
        {"separators inside cells are blanks", 0,
         GridPage("500", {{"a\r\nb", "等于", "x\by", "AND"}}),
         "500\aa  b\r\n等于\r\nx y\r\nAND\b",
         GridPage("500", {{"a  b", "等于", "x y", "AND"}})},
        {"no rows", 0, GridPage("500", {}), "500\a", GridPage("500", {})},
        {"advanced, one sort field descending, no body", 1,
         AdvancedPage("500", "(PERMG.MG001 = '2024')\r\n", {{"年度          \tPERMG.MG001", true}}, false, ""),
         "500\a(PERMG.MG001 = '2024')\r\n\x03年度          \tPERMG.MG001\b1\t\x03" "0\x03",
         AdvancedPage("500", "(PERMG.MG001 = '2024')\r\n", {{"年度          \tPERMG.MG001", true}}, false, "")},
        {"body page with the body box and two sort fields", 2,
         AdvancedPage("200", "", {{"a\tA", false}, {"b\tB", true}}, true, "(PERMH.MH002 = '01')\r\n"),
         "200\a\x03" "a\tA\b0\tb\tB\b1\t\x03" "1\x03(PERMH.MH002 = '01')\r\n",
         AdvancedPage("200", "", {{"a\tA", false}, {"b\tB", true}}, true, "(PERMH.MH002 = '01')\r\n")},
        {"an ETX in the memo and a BS in a sort item are blanks", 1,
         AdvancedPage("500", "x\x03y", {{"a\bb\tA", false}}, false, "z\x03"),
         "500\ax y\x03" "a b\tA\b0\t\x03" "0\x03z\x03",
         AdvancedPage("500", "x y", {{"a b\tA", false}}, false, "z\x03")},
    };
    for (const Case& c : cases) {
        // The decoder gets the text just produced, not the expected one, so a wrong encoding can
        // make both checks of a case fail.
        const std::string text = EncodeSchemeText(c.page, c.data);
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(DecodeSchemeText(c.page, text), c.back) << c.name;
    }
}

// Well-formed texts are first read with and without a converter, then each malformed text must
// raise ESchemeError with its own wording.
TEST(SchemeText, ReadingConvertsEachPieceAndRefusesWhatIsMalformed) {
    // The data mode's conversion reaches the rows, memos and sort texts, not the row limit or the flags.
    auto upper = [](const std::string& s) { return UpperCase(s); };  // stands for the data mode
    // The limit stays "abc" while all four cells are upper-cased, which shows that the converter
    // skips the limit and also that a limit need not be numeric to be read.
    TSchemePage grid = DecodeSchemeText(0, "abc\afield\r\nop\r\nvalue\r\nand\b", upper);
    EXPECT_EQ(grid.TopRow, "abc");
    EXPECT_EQ(grid.Rows, (std::vector<TRow>{{"FIELD", "OP", "VALUE", "AND"}}));
    // Cut at the separators this gives limit "1", memo, one item with flag "1" (descending), body
    // flag "1" and the body memo.
    TSchemePage adv = DecodeSchemeText(1, "1\amemo\x03item\b1\t\x03" "1\x03" "body", upper);
    EXPECT_EQ(adv, AdvancedPage("1", "MEMO", {{"ITEM", true}}, true, "BODY"));
    // A blank sort piece leaves the sort list empty; a flag other than "1" is ascending.
    EXPECT_TRUE(DecodeSchemeText(1, "500\am\x03  \x03" "0\x03").SortItems.empty());
    // The flag slot holds "Y" here. Using at(0) also demands that the item was read, since it
    // throws on an empty list.
    EXPECT_FALSE(DecodeSchemeText(2, "500\am\x03x\bY\t\x03" "0\x03").SortItems.at(0).Descending);
    // A text cut short after the memo reads as an empty rest.
    EXPECT_EQ(DecodeSchemeText(1, "500\amemo"), AdvancedPage("500", "memo", {}, false, ""));

    std::string manyRows = "500\a";
    // The <= makes one row more than kMaxSchemeItems, so the count is exceeded by exactly one. The
    // "too long" text below is likewise over its limit by only the four bytes of "500\a".
    for (size_t i = 0; i <= kMaxSchemeItems; ++i) manyRows += "f\r\n=\r\nv\r\nAND\b";
    struct Case {
        const char* name;
        int page;
        std::string text;
        // A fragment looked for inside the exception text, not the whole message.
        const char* message;
    } cases[] = {
        {"no row limit", 0, "field\r\nop\r\nvalue\r\nAND\b", "without its row limit"},
        {"sort item without its flag", 1, "500\am\x03item\b1\x03" "0\x03", "without its flag"},
        {"sort item without its end", 1, "500\am\x03item\x03" "0\x03", "without its flag"},
        {"too many rows", 0, manyRows, "more than"},
        {"too long", 0, "500\a" + std::string(kMaxSchemeTextBytes, 'x'), "longer than"},
    };
    // ADD_FAILURE is reached only when decoding returns normally, and it does not end the test, so
    // the remaining cases still run. An exception of another type is not caught here and fails the
    // test.
    for (const Case& c : cases) {
        try {
            DecodeSchemeText(c.page, c.text);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ESchemeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

class SchemeStoreTest : public TScreenTest {
protected:
    // The store works with the screen's data module and converter, so a test that keeps the store
    // declares the screen first and thereby destroys it last.
    std::unique_ptr<TSchemeStore> StoreOf(TfrmPeri07& s) {
        return std::make_unique<TSchemeStore>(s.DataModule, kUser, "PERI07", s.QwConverter);
    }
    // Gives "name|yyyymmdd" in the order of Entries(), so one comparison covers the names, the
    // dates and the order.
    std::vector<std::string> Names(const TSchemeStore& store) {
        std::vector<std::string> out;
        for (const TSchemeEntry& e : store.Entries()) out.push_back(e.Name + "|" + FormatDateTime("yyyymmdd", e.Created));
        return out;
    }
};

// Insert, Rename and Delete answer an empty string on success and a non-empty one on refusal. The
// apostrophes in the scheme name and in the cell text check that quotes survive the way to the
// server and back.
TEST_F(SchemeStoreTest, SavedRenamedFoundAndDeletedOnTheServer) {
    auto s = OpenScreen<TfrmPeri07>();
    auto store = StoreOf(*s);
    const std::string text = EncodeSchemeText(0, GridPage("500", {{"年度", "等于", "O'Neil", "AND"}}));
    // A fixed date makes the CREATE_DATE expected below predictable.
    const TDateTime today = EncodeDate(2026, 12, 26);
    ASSERT_EQ(store->Insert("it's mine", text, 0, false, today), "");
    EXPECT_NE(store->Insert("it's mine", text, 1, false, today), "") << "exists, not to be replaced";
    // Replacing moves the page from 0 to 1. The query after it has no WHERE clause, so its single
    // row also proves that no second record was added.
    ASSERT_EQ(store->Insert("it's mine", text, 1, true, today), "");
    EXPECT_EQ(env.Query("SELECT COMPANY, NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, ActivePage FROM DOCUS"),
              "C01|it's mine|U01|PERI07|20261226|1");
    EXPECT_EQ(env.Query("SELECT VCONDITION FROM DOCUS"), text) << "the text as sent, quotes and separators";
    store->Load(true);
    EXPECT_EQ(Names(*store), std::vector<std::string>{"it's mine|20261226"});
    ASSERT_TRUE(store->Find("it's mine"));
    EXPECT_EQ(store->DataSet()->FieldByName("VCONDITION")->AsString(), text);
    EXPECT_FALSE(store->Find("its mine"));

    ASSERT_EQ(store->Rename("it's mine", "renamed"), "");
    // Rename changes the server's record and RenameLocal the loaded one. Nothing is reloaded in
    // between, so the Find that follows can succeed only through the local change.
    store->RenameLocal("it's mine", "renamed");
    EXPECT_TRUE(store->Find("renamed")) << "the local record follows the server";
    EXPECT_EQ(env.Query("SELECT NCONDITION FROM DOCUS"), "renamed");
    EXPECT_NE(store->Rename("it's mine", "again"), "") << "the old name is gone";
    EXPECT_NE(store->Delete("it's mine"), "");
    EXPECT_EQ(store->Delete("renamed"), "");
    // Loading again after the delete makes the empty list reflect the server rather than the
    // records loaded earlier.
    store->Load(false);
    EXPECT_TRUE(Names(*store).empty());
}

// The older build converts the rename's keys from code page 936 as it does the other scheme calls' keys;
// in both builds they reach the server whole, as wide texts.
TEST_F(SchemeStoreTest, TheRenamesKeysReachTheServerWholeInBothBuilds) {
    for (const TBuildFeatures& features : {CurrentBuildFeatures(), OlderBuildFeatures()}) {
        SCOPED_TRACE(features.SchemeRenameKeysAsGiven ? "current" : "older");
        // Set before the screen is opened, so the screen and its store are both made under the
        // build being tried.
        TBuildFeaturesScope buildScope(features);
        auto s = OpenScreen<TfrmPeri07>();
        auto server = std::make_shared<TRecordingDispatch>();
        // With the recorder in place of the server, the call's arguments can be inspected; the
        // answer of Rename is ignored for that reason.
        dynamic_cast<TdmRadical*>(s->DataModule)->AppServer = OleVariant(IDispatchPtr(server));
        StoreOf(*s)->Rename("旧名", "新名");
        const auto calls = server->CallsTo("ChangeConName");
        ASSERT_EQ(calls.size(), 1u);
        // The first argument is the old key and the second the new one, each an array of scheme
        // name, user and programme. The size checks are fatal because the indexing below depends
        // on them.
        ASSERT_EQ(calls[0].args.size(), 2u);
        const char* names[] = {"旧名", "新名"};
        for (int k = 0; k < 2; ++k) {
            const OleVariant& key = calls[0].args[k];
            for (int i = 0; i <= 2; ++i) EXPECT_EQ(key[i].VarType(), varOleStr) << k << i;
            EXPECT_EQ(key[0].AsString(), names[k]);
            EXPECT_EQ(key[1].AsString(), kUser);
            EXPECT_EQ(key[2].AsString(), "PERI07");
        }
    }
}

TEST_F(SchemeStoreTest, ASchemeWithABadCreationDateIsLeftOutWithALogLine) {
    // "2024xx01" is not numeric, while "20240230" has eight digits but names a day February lacks.
    // The text "500\a" is a valid grid page without rows, so only the date can be what excludes a
    // record. Good records stand before and after the bad ones.
    env.Exec("INSERT INTO DOCUS (COMPANY, NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) VALUES "
             "('C01', 'a first', 'U01', 'PERI07', '20240101', '500\a', 0), "
             "('C01', 'b broken', 'U01', 'PERI07', '2024xx01', '500\a', 0), "
             "('C01', 'c no day', 'U01', 'PERI07', '20240230', '500\a', 0), "
             "('C01', 'd last', 'U01', 'PERI07', '20241231', '500\a', 0)");
    auto s = OpenScreen<TfrmPeri07>();
    auto store = StoreOf(*s);
    store->Load(true);
    EXPECT_EQ(Names(*store), (std::vector<std::string>{"a first|20240101", "d last|20241231"}))
        << "the schemes after a bad one are still listed";
    const std::vector<std::string> log = env.LogLines(TSchemeStore::LogTag);
    ASSERT_EQ(log.size(), 2u);
    // The lines come in record order, hence the name is looked for in the first and the rejected
    // date in the second.
    EXPECT_NE(log[0].find("scheme \"b broken\" left out"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("\"20240230\""), std::string::npos) << log[1];
}

}  // namespace
