// The server's attachment store over both transports: files added, listed, read back and removed
// for the session's company only, names reduced to bare file names, sizes and bad content refused.
#include "appserver/Attachments.h"

#include <gtest/gtest.h>

#include "tests/appserver/support/ServerTestSupport.h"

namespace {

TEST(AttachmentRules, Base64RoundTripsAndRefusesBadOrOversizedText) {
    for (const std::string& bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                                    std::string("\0\xff\x10zz", 5)})
        EXPECT_EQ(AttachmentDecode(AttachmentEncode(bytes), 100), bytes) << bytes.size();
    EXPECT_EQ(AttachmentEncode("Man"), "TWFu");
    for (const char* bad : {"TWF", "TW=u", "T#Fu", "TWFu=AAA"}) EXPECT_THROW(AttachmentDecode(bad, 100), EAppServerError) << bad;
    EXPECT_THROW(AttachmentDecode(AttachmentEncode(std::string(11, 'x')), 10), EAppServerError);
    EXPECT_EQ(AttachmentDecode(AttachmentEncode(std::string(10, 'x')), 10).size(), 10u);
}

TEST(AttachmentRules, FileNamesAreBareNames) {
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
    TServerHarness harness;
    std::unique_ptr<TSocketConnection> client = harness.Client(GetParam());
    void SetUp() override { ConnectOk(*client); }

    OleVariant Add(const std::string& key, const std::string& name, const std::string& bytes) {
        return Call(*client, "AttachAdd", {OleVariant::ArrayOf({"peri07", key, "MG001", name, AttachmentEncode(bytes)})});
    }
    std::string Listed(const std::string& key) {
        OleVariant rows = Call(*client, "AttachList", {OleVariant::ArrayOf({"PERI07", key})});
        std::string out;
        for (int i = rows.LowBound(1); i <= rows.HighBound(1); ++i)
            out += (out.empty() ? "" : "|") + rows[i][0].AsString() + ":" + rows[i][1].AsString() + ":" + rows[i][2].AsString();
        return out;
    }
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
    const std::string binary("\x00\x01\xfe\xff PDF", 8);
    EXPECT_EQ(Add("2024", "C:\\docs\\scan.pdf", binary).AsString(), "1");
    EXPECT_EQ(Add("2024", "note.txt", "hello").AsString(), "2");
    EXPECT_EQ(Add("O'Neil||1", "other.txt", "x").AsString(), "3");
    EXPECT_EQ(Listed("2024"), "1:scan.pdf:9|2:note.txt:6");   // sizes rounded up to whole base64 groups
    EXPECT_EQ(Listed("O'Neil||1"), "3:other.txt:3");
    EXPECT_EQ(Raw("SELECT Parent || '/' || CompanyID || '/' || UserID FROM ATTACH WHERE DocID = '1'"), "PERI07/C01/U01");

    OleVariant file = Call(*client, "AttachGet", {OleVariant::ArrayOf({"1"})});
    EXPECT_EQ(file[0].AsString(), "scan.pdf");
    EXPECT_EQ(AttachmentDecode(file[1].AsString(), kMaxAttachmentBytes), binary);

    EXPECT_TRUE(Call(*client, "AttachRemove", {OleVariant::ArrayOf({"1"})}).AsBoolean());
    EXPECT_FALSE(Call(*client, "AttachRemove", {OleVariant::ArrayOf({"1"})}).AsBoolean());
    EXPECT_EQ(Listed("2024"), "2:note.txt:6");
    EXPECT_THROW(Call(*client, "AttachGet", {OleVariant::ArrayOf({"1"})}), EOleError);
}

TEST_P(AttachmentStoreTest, AnotherCompanysAttachmentsStayOutOfReach) {
    {
        auto db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> guard(db->Lock());
        db->Exec("INSERT INTO ATTACH (DocID, Parent, CompanyID, KeyValues, FileName, Content) VALUES "
                 "('7', 'PERI07', 'C99', '2024', 'secret.txt', 'eA==')");
    }
    EXPECT_EQ(Listed("2024"), "");
    EXPECT_THROW(Call(*client, "AttachGet", {OleVariant::ArrayOf({"7"})}), EOleError);
    EXPECT_FALSE(Call(*client, "AttachRemove", {OleVariant::ArrayOf({"7"})}).AsBoolean());
    EXPECT_EQ(Raw("SELECT COUNT(*) FROM ATTACH WHERE DocID = '7'"), "1");
    // Ids go on past another company's.
    EXPECT_EQ(Add("2024", "a.txt", "a").AsString(), "8");
}

TEST_P(AttachmentStoreTest, RefusesWhatItCannotKeep) {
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
    };
    for (const Case& c : cases) EXPECT_THROW(Call(*client, "AttachAdd", {c.params}), EOleError) << c.name;
    EXPECT_EQ(Raw("SELECT COUNT(*) FROM ATTACH"), "0");
    for (int i = 0; i < kMaxAttachmentsPerRecord; ++i) Add("2024", "f.txt", "x");
    EXPECT_THROW(Add("2024", "one-more.txt", "x"), EOleError);
}

INSTANTIATE_TEST_SUITE_P(Transports, AttachmentStoreTest, ::testing::Values(TTransport::InProcess, TTransport::Socket),
                         [](const auto& paramInfo) { return TransportName(paramInfo.param); });

}  // namespace
