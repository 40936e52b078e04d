// The server's attachment store over both transports: files added, listed, read back and removed
// for the session's company only, names reduced to bare file names, sizes and bad content refused.
#include "appserver/Attachments.h"

#include <gtest/gtest.h>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Rtl.h"
#include "tests/appserver/support/ServerTestSupport.h"

namespace {

// Padding is worked out per group of three bytes, so lengths 0 to 3 cover an empty text, two
// padding signs, one and none. The last value is built with an explicit length of 5, since a plain
// C string would end at its leading zero byte.
TEST(AttachmentRules, Base64RoundTripsAndRefusesBadOrOversizedText) {
    for (const std::string& bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                                    std::string("\0\xff\x10zz", 5)})
        EXPECT_EQ(AttachmentDecode(AttachmentEncode(bytes), 100), bytes) << bytes.size();
    EXPECT_EQ(AttachmentEncode("Man"), "TWFu");
    // In turn: a length that is no multiple of four, padding in the middle of a group, a character
    // outside the alphabet, and padding with more text after it.
    for (const char* bad : {"TWF", "TW=u", "T#Fu", "TWFu=AAA"}) EXPECT_THROW(AttachmentDecode(bad, 100), EAppServerError) << bad;
    // The limit counts decoded bytes, not characters. Both 11 and 10 bytes encode to 16
    // characters, so the length of the text alone cannot tell the refused one from the accepted
    // one.
    EXPECT_THROW(AttachmentDecode(AttachmentEncode(std::string(11, 'x')), 10), EAppServerError);
    EXPECT_EQ(AttachmentDecode(AttachmentEncode(std::string(10, 'x')), 10).size(), 10u);
}

TEST(AttachmentRules, FileNamesAreBareNames) {
    // What follows the last slash or backslash is kept, then control characters are dropped and
    // outer blanks trimmed, while inner blanks stay. A last part of ".." or nothing gives an empty
    // name: "a/b/../.." ends in "..", so the result is "". AttachAdd then refuses such a name, as
    // the "no file name" case further down shows.
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"report.pdf", "report.pdf"},   {"/etc/passwd", "passwd"}, {"..\\..\\boot.ini", "boot.ini"},
        {"a/b/../..", ""},              {"..", ""},                {"dir/", ""},
        {"new\nline.txt", "newline.txt"}, {" spaced .doc ", "spaced .doc"},
    };
    for (const Case& c : cases) EXPECT_EQ(AttachmentFileName(c.name), c.expected) << c.name;
}

class AttachmentStoreTest : public ::testing::TestWithParam<TTransport> {
protected:
    // Must stay declared before the client: members are built in this order, and the client's
    // initialiser calls the harness. They are destroyed in reverse, so the connection goes before
    // its server.
    TServerHarness harness;
    std::unique_ptr<TSocketConnection> client = harness.Client(GetParam());
    void SetUp() override { ConnectOk(*client); }

    // The program is sent in small letters on purpose. Listed asks for "PERI07" and must still
    // find the file, so the server has to bring both to one form.
    OleVariant Add(const std::string& key, const std::string& name, const std::string& bytes) {
        return Call(*client, "AttachAdd", {OleVariant::ArrayOf({"peri07", key, "MG001", name, AttachmentEncode(bytes)})});
    }
    // Gives one "id:name:size" per file, joined by bars, so a whole list compares as one string. A
    // record without files gives "".
    std::string Listed(const std::string& key) {
        OleVariant rows = Call(*client, "AttachList", {OleVariant::ArrayOf({"PERI07", key})});
        std::string out;
        for (int i = rows.LowBound(1); i <= rows.HighBound(1); ++i)
            out += (out.empty() ? "" : "|") + rows[i][0].AsString() + ":" + rows[i][1].AsString() + ":" + rows[i][2].AsString();
        return out;
    }
    // Reads the first column of each row straight from the table, past the server's own calls and
    // their company limits. The locals end in reverse order: the statement is closed while the
    // lock is still held, and the lock is released before the database handle goes.
    std::string Raw(const std::string& sql) {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        TSqlStatement st(*db, sql);
        std::string out;
        while (st.Step()) out += (out.empty() ? "" : "|") + st.ColumnText(0);
        return out;
    }
};

TEST_P(AttachmentStoreTest, AddedFilesAreListedReadBackAndRemoved) {
    // The length is given because the content starts with a zero byte; the read-back below proves
    // that bytes which are not text survive.
    const std::string binary("\x00\x01\xfe\xff PDF", 8);
    EXPECT_EQ(Add("2024", "C:\\docs\\scan.pdf", binary).AsString(), "1");
    EXPECT_EQ(Add("2024", "note.txt", "hello").AsString(), "2");
    // The quote and the bars in this key would upset a statement or a key built by pasting text
    // together. The file must be listed under exactly this key and must not show up under "2024".
    EXPECT_EQ(Add("O'Neil||1", "other.txt", "x").AsString(), "3");
    // 8 bytes take three groups of three and show as 9; 5 bytes take two groups and show as 6.
    EXPECT_EQ(Listed("2024"), "1:scan.pdf:9|2:note.txt:6");   // sizes rounded up to whole base64 groups
    EXPECT_EQ(Listed("O'Neil||1"), "3:other.txt:3");
    // Add passes neither a company nor a user, so both come from the session. The program is
    // stored in capitals although it was sent in small letters.
    EXPECT_EQ(Raw("SELECT Parent || '/' || CompanyID || '/' || UserID FROM ATTACH WHERE DocID = '1'"), "PERI07/C01/U01");

    OleVariant file = Call(*client, "AttachGet", {OleVariant::ArrayOf({"1"})});
    EXPECT_EQ(file[0].AsString(), "scan.pdf");
    EXPECT_EQ(AttachmentDecode(file[1].AsString(), kMaxAttachmentBytes), binary);

    // Removing an id that is already gone answers false without an error, whereas reading it
    // raises one. Callers must expect both styles.
    EXPECT_TRUE(Call(*client, "AttachRemove", {OleVariant::ArrayOf({"1"})}).AsBoolean());
    EXPECT_FALSE(Call(*client, "AttachRemove", {OleVariant::ArrayOf({"1"})}).AsBoolean());
    EXPECT_EQ(Listed("2024"), "2:note.txt:6");
    EXPECT_THROW(Call(*client, "AttachGet", {OleVariant::ArrayOf({"1"})}), EOleError);
}

TEST_P(AttachmentStoreTest, AnotherCompanysAttachmentsStayOutOfReach) {
    {
        // The row is written directly, since a session can only add under its own company. The
        // braces release the database lock, so that the server can take it while it serves the
        // calls below.
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec("INSERT INTO ATTACH (DocID, Parent, CompanyID, KeyValues, FileName, Content) VALUES "
                 "('7', 'PERI07', 'C99', '2024', 'secret.txt', 'eA==')");
    }
    EXPECT_EQ(Listed("2024"), "");
    // The other company's id is answered just like an id that does not exist: an error on reading,
    // false on removal. The row count afterwards shows that false really meant untouched.
    EXPECT_THROW(Call(*client, "AttachGet", {OleVariant::ArrayOf({"7"})}), EOleError);
    EXPECT_FALSE(Call(*client, "AttachRemove", {OleVariant::ArrayOf({"7"})}).AsBoolean());
    EXPECT_EQ(Raw("SELECT COUNT(*) FROM ATTACH WHERE DocID = '7'"), "1");
    // Ids go on past another company's.
    EXPECT_EQ(Add("2024", "a.txt", "a").AsString(), "8");
}

TEST_P(AttachmentStoreTest, RefusesWhatItCannotKeep) {
    // Each case spoils one thing in an otherwise acceptable call, so a refusal can be put down to
    // that one thing. The last parameters vary in type as well as value, because the client
    // decides what kind of variant arrives.
    struct Case {
        const char* name;
        OleVariant params;
    } cases[] = {
        {"too large", OleVariant::ArrayOf({"PERI07", "2024", "MG001", "big.bin", AttachmentEncode(std::string(kMaxAttachmentBytes + 1, 'x'))})},
        {"not base64", OleVariant::ArrayOf({"PERI07", "2024", "MG001", "a.txt", "@@@@"})},
        {"no file name", OleVariant::ArrayOf({"PERI07", "2024", "MG001", "../", "eA=="})},
        {"no key", OleVariant::ArrayOf({"PERI07", "", "MG001", "a.txt", "eA=="})},
        {"no program", OleVariant::ArrayOf({"", "2024", "MG001", "a.txt", "eA=="})},
        {"not an array", OleVariant("PERI07")},
        {"content as an array", OleVariant::ArrayOf({"PERI07", "2024", "MG001", "a.txt", OleVariant::ArrayOf({"eA=="})})},
        {"content as a number", OleVariant::ArrayOf({"PERI07", "2024", "MG001", "a.txt", OleVariant(1234)})},
        {"a program the server does not know", OleVariant::ArrayOf({"PERI99", "2024", "MG001", "a.txt", "eA=="})},
    };
    for (const Case& c : cases) EXPECT_THROW(Call(*client, "AttachAdd", {c.params}), EOleError) << c.name;
    // Still zero after all the refusals, so none of them left a half-written row behind. The loop
    // below also relies on starting from an empty record.
    EXPECT_EQ(Raw("SELECT COUNT(*) FROM ATTACH"), "0");
    // The same name is used for each file: duplicates are allowed and each one counts towards the
    // record's limit. An unexpected refusal in the loop would throw out of Add and fail the test.
    for (int i = 0; i < kMaxAttachmentsPerRecord; ++i) Add("2024", "f.txt", "x");
    EXPECT_THROW(Add("2024", "one-more.txt", "x"), EOleError);
}

// The refusal's text, or "" when the call went through.
std::string Refusal(const TSocketConnection& c, const std::string& member, const OleVariant& params) {
    // Only the server's refusal is caught. Another kind of exception leaves the function and fails
    // the test instead of passing for an answer.
    try {
        Call(c, member, {params});
    } catch (const EOleError& e) {
        return e.Message();
    }
    return "";
}

// The store's totals per user and per company, in files and bytes: the one past a total is refused
// with its reason and what was stored stays.
TEST_P(AttachmentStoreTest, TotalsPerUserAndCompanyRefuseTheNextFile) {
    harness.AddUser("U02", "G2", "0,Y,Y,YYYYYYYYYYYY,YYYYYYY,YYYYYYY");
    std::unique_ptr<TSocketConnection> second = harness.Client(GetParam());
    ConnectOk(*second, "U02");
    // Inserts rows numbered from 1 with ids such as "U01-1", bypassing the limits under test.
    // Sizes are 0, so only the file totals grow. The key changes every hundred rows through
    // whole-number division: row 99 gets "k0", row 100 "k1". The recursion starts with one row
    // before it compares, so a count below 1 would still insert one.
    auto fill = [&](const std::string& user, int64_t rows) {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        TSqlStatement st(*db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                              "INSERT INTO ATTACH (DocID, CompanyID, UserID, Parent, KeyValues, FileSize) "
                              "SELECT ? || '-' || i, 'C01', ?, 'PERI07', 'k' || (i / 100), 0 FROM n");
        // The marks are filled in the order they stand in the text: the number of rows, the user
        // as the id's prefix, then the user as the owner.
        st.BindAll({OleVariant(static_cast<long long>(rows)), user, user});
        st.Step();
    };
    // Changes the recorded size alone and leaves the content as it is. Large totals can be set up
    // without storing that much data, because the byte totals are taken from this column.
    auto setSize = [&](const std::string& docId, int64_t bytes) {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        TSqlStatement st(*db, "UPDATE ATTACH SET FileSize = ? WHERE DocID = ?");
        st.BindAll({OleVariant(static_cast<long long>(bytes)), docId});
        st.Step();
    };
    auto add = [&](const TSocketConnection& c, const std::string& bytes) {
        return Refusal(c, "AttachAdd", OleVariant::ArrayOf({"PERI07", "2024", "MG001", "f.txt", AttachmentEncode(bytes)}));
    };
    // Leaves U01 room for exactly two files and two bytes, which the cases below use up step by
    // step.
    fill("U01", kMaxAttachmentsPerUser - 2);
    setSize("U01-1", kMaxAttachmentBytesPerUser - 2);
    // The order matters, as each case builds on the one before. "x" leaves one byte free, so "xy"
    // is refused for its bytes; the next "x" fills both totals exactly, which is still allowed.
    // The empty file then needs no bytes but is one file too many. The second user has totals of
    // its own and can still add.
    struct Case {
        const TSocketConnection* who;
        std::string bytes;
        const char* refusal;   // "" for stored
    } cases[] = {
        {client.get(), "x", ""},
        {client.get(), "xy", "of a user may not pass"},
        {client.get(), "x", ""},
        {client.get(), "", "attachments per user"},
        {second.get(), "", ""},
    };
    for (const Case& c : cases) {
        const std::string before = Raw("SELECT COUNT(*) FROM ATTACH");
        const std::string answer = add(*c.who, c.bytes);
        // Looks at the first character, so an empty text means that the file should have been
        // stored.
        if (*c.refusal) {
            EXPECT_NE(answer.find(c.refusal), std::string::npos) << answer;
            EXPECT_EQ(Raw("SELECT COUNT(*) FROM ATTACH"), before);
        } else {
            EXPECT_EQ(answer, "");
        }
    }
    // The company's bytes are full, then its files.
    fill("U09", 1);
    // U01 already holds its full share of bytes, so this row brings the company to exactly its
    // limit. One more byte is refused, while an empty file still fits.
    setSize("U09-1", kMaxAttachmentBytesPerCompany - kMaxAttachmentBytesPerUser);
    EXPECT_NE(add(*second, "x").find("of a company may not pass"), std::string::npos);
    EXPECT_EQ(add(*second, ""), "");
    // Frees the bytes again, so that the refusal below can come from the number of files alone.
    setSize("U09-1", 0);
    // Tops the table up to the company's limit, counting what is already there. The second user is
    // far below its own limit, so its refusal must be the company's.
    fill("U08", kMaxAttachmentsPerCompany - std::stoll(Raw("SELECT COUNT(*) FROM ATTACH")));
    EXPECT_NE(add(*second, "").find("attachments per company"), std::string::npos);
    EXPECT_EQ(Raw("SELECT COUNT(*) FROM ATTACH"), std::to_string(kMaxAttachmentsPerCompany));
}

// Runs each test of this fixture once per transport, with the transport's name as the suffix of
// the test name.
INSTANTIATE_TEST_SUITE_P(Transports, AttachmentStoreTest, ::testing::Values(TTransport::InProcess, TTransport::Socket),
                         [](const auto& paramInfo) { return TransportName(paramInfo.param); });

// Attachments follow the rights of their record: this year's record is the seed user's (U01, group
// G1), the other key names no record, so its file counts as a record of whoever added it.
class AttachmentRightsTest : public ::testing::Test {
protected:
    TServerHarness harness{true};
    std::unique_ptr<TSocketConnection> owner = harness.Client(TTransport::Socket);
    const std::string year = FormatDateTime("yyyy", Date());
    void SetUp() override { ConnectOk(*owner); }

    // The new user is put in group G2 while the owner is in G1, so access to the owner's records
    // has to come from the rights given here. The user must exist before its connection logs in.
    std::unique_ptr<TSocketConnection> As(const std::string& user, const std::string& power, const std::string& groups) {
        harness.AddUser(user, "G2", power, groups);
        std::unique_ptr<TSocketConnection> c = harness.Client(TTransport::Socket);
        ConnectOk(*c, user);
        return c;
    }
    OleVariant Add(const TSocketConnection& c, const std::string& key) {
        return Call(c, "AttachAdd", {OleVariant::ArrayOf({"PERI07", key, "MG001", "a.txt", AttachmentEncode("a")})});
    }
    // False covers two outcomes: the server found nothing to remove, or it refused. In the second
    // case the message must speak of the missing right, so a failure for another reason does not
    // pass as a refusal.
    bool Removes(const TSocketConnection& c, const OleVariant& id) {
        try {
            return Call(c, "AttachRemove", {OleVariant::ArrayOf({id})}).AsBoolean();
        } catch (const EOleError& e) {
            EXPECT_NE(e.Message().find("no right to remove"), std::string::npos) << e.Message();
            return false;
        }
    }
    // Counts in the table itself, so that the rights of the session do not affect the number.
    std::string Count() {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        TSqlStatement st(*db, "SELECT COUNT(*) FROM ATTACH");
        st.Step();
        return st.ColumnText(0);
    }
};

TEST_F(AttachmentRightsTest, AnotherUserRemovesAndAddsAsTheRecordsRightsAllow) {
    struct Case {
        const char* user;
        const char* power;
        const char* groups;
        bool onRecord;   // may add to and remove from the owner's record (its modify right)
        bool orphan;     // may remove the owner's file of no record (the delete right on the owner's records)
    } cases[] = {
        {"U02", "0,Y,Y,YYYYYYYYYYYY,YYYYYYY,NNNNNNN", "", false, false},   // rights on its own records only
        {"U03", "0,Y,Y,YYYYYYYYYYYY,YYYYYYY,NNNNNNN", "'G1'", true, true},  // the owner's group is its group
        {"U04", "0,Y,Y,YYYYYYYYYYYY,NNNNNNN,YYNNNNN", "", true, false},    // modifies others' records, deletes none
        {"U05", "0,Y,N,YYYYYYYYYYYY,NNNNNNN,NNNNNNN", "", true, true},     // no record-level rights: its own rights hold
        {"U06", "", "", false, false},                                    // no rights for the program
    };
    // Files that a user may not remove, or manages to add, stay in the table for the next turn.
    // That is why the count is compared with one taken in the same turn and not with a fixed
    // number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        // Both files are added anew each turn, since a permitted user has removed the earlier
        // pair.
        const OleVariant onRecord = Add(*owner, year), orphan = Add(*owner, "1999");
        std::unique_ptr<TSocketConnection> other = As(c.user, c.power, c.groups);
        EXPECT_EQ(Removes(*other, onRecord), c.onRecord);
        EXPECT_EQ(Removes(*other, orphan), c.orphan);
        const std::string before = Count();
        bool added = true;
        try {
            Add(*other, year);
        } catch (const EOleError& e) {
            EXPECT_NE(e.Message().find("no right to attach"), std::string::npos) << e.Message();
            added = false;
        }
        // Adding to a record goes by the same right as removing from it. U04, for example, removes
        // the file of the record and may add one, yet is refused the orphan, which needs the
        // delete right.
        EXPECT_EQ(added, c.onRecord);
        if (!added) {
            EXPECT_EQ(Count(), before);
        }
    }
}

// The screens' clean-up after a delete goes through TransactionSQL: it removes only what the session
// may remove, and a refusal removes nothing.
TEST_F(AttachmentRightsTest, TransactionSqlRemovesOnlyPermittedAttachments) {
    Add(*owner, year);
    Add(*owner, "1999");
    std::unique_ptr<TSocketConnection> other = As("U02", "0,Y,Y,YYYYYYYYYYYY,YYYYYYY,NNNNNNN", "");
    Add(*other, "2001");
    // Sends the delete the way a screen does and returns the refusal's text, or "" when it was
    // carried out.
    auto clean = [&](const TSocketConnection& c, const std::string& where) {
        try {
            Call(c, "GETCOUNTER", {"TransactionSQL", OleVariant::ArrayOf({OleVariant::ArrayOf({"DELETE FROM ATTACH WHERE " + where}), ""}),
                                   OleVariant::ArrayOf({kTestCompany, kTestDatabase})});
        } catch (const EOleError& e) {
            return e.Message();
        }
        return std::string();
    };
    // The condition covers all three files, one of them the user's own. A single file it may not
    // remove refuses the whole statement, so even its own file stays and the count is still 3.
    EXPECT_NE(clean(*other, "CompanyID='C01'").find("no right to remove attachment"), std::string::npos);
    EXPECT_EQ(Count(), "3");
    EXPECT_EQ(clean(*other, "KeyValues='2001'"), "");
    EXPECT_EQ(Count(), "2");
    // The owner's statement now covers the two files it added itself, so it goes through and
    // empties the table.
    EXPECT_EQ(clean(*owner, "Parent='PERI07' AND CompanyID='C01'"), "");
    EXPECT_EQ(Count(), "0");
}

}  // namespace
