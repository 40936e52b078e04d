// Tests of the password decoder and the exception report log: the stored form both ways, values that
// cannot be read, the report's lines, the log root and its safe fallback, and storing a password.
#include "core/KestrelGeneratorU.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/classes/IniFiles.h"
#include "platform/classes/Registry.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Exceptions.h"

namespace fs = std::filesystem;

namespace {

// Registry text with only the installation key's header line. It ends with a newline, so a test
// can append "Name=value" lines directly.
const std::string kKey = "[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\n";

// Each test gets its own folder tree and registry text, so the report file it reads holds only its
// own lines. Process id and test name together form the folder name, which keeps tests running in
// parallel processes apart.
class KestrelTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kestrel-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier run with the same process id could still hold a report, and
        // its lines would be counted as this test's.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "root");
        ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
        ::setenv("QW_REGISTRY_FILE", (dir_ / "no-registry").c_str(), 1);
        // ClientPath is the first choice for the log root, so reports go to dir_/root unless a
        // test installs another registry text.
        UseRegistry(kKey + "ClientPath=" + (dir_ / "root").string() + "\n");
    }
    void TearDown() override {
        guard_.reset();
        fs::remove_all(dir_);
    }
    void UseRegistry(const std::string& text) {
        // The old override is released before the new one is built. A plain assignment would
        // construct the new one first, and the two would overlap.
        guard_.reset();
        guard_ = std::make_unique<TRegistryOverride>(TRegistryHive::FromText(text));
    }
    // There is one report file per day, with the date in its name: on 5 March 2024 the name ends
    // in "_20240305.log".
    fs::path LogFile(const fs::path& root) const {
        return root / "Log" / ("Alert_KestrelGenerator_" + FormatDateTime("yyyymmdd", Date()) + ".log");
    }
    // The lines of the day's report file, time stamps taken off (a two-line entry keeps its second line bare).
    std::vector<std::string> Lines(const fs::path& root) const {
        std::ifstream in(LogFile(root), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        // The log is written in the system code page, so its bytes are converted before they are
        // compared with the Chinese literals in the tests.
        std::string text = FromCodePage(s.str(), SystemCodePage());
        std::vector<std::string> out;
        // Matches a bracketed stamp and the one blank after it, at the start of the line only.
        // Brackets further along are part of the message and stay.
        std::regex stamp(R"(^\[[^\]]+\] )");
        // Splits at CR LF. For "a\r\nb" the first pass takes "a" and moves to 3; the second finds
        // no line end, takes the rest and stops. A closing CR LF adds no empty last line.
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find("\r\n", at);
            std::string line = text.substr(at, end - at);
            out.push_back(std::regex_replace(line, stamp, ""));
            at = end == std::string::npos ? text.size() : end + 2;
        }
        return out;
    }

    fs::path dir_;
    std::unique_ptr<TRegistryOverride> guard_;
};

// Reaches the report as an engine error through its ClassName and its IErrorCodeList side. The
// "%s" in its first message has to come out unchanged.
class FakeEngineError : public Exception, public IErrorCodeList {
public:
    FakeEngineError() : Exception("engine") {}
    const char* ClassName() const noexcept override { return "EDBEngineError"; }
    int ErrorCount() const override { return 2; }
    // The index counts from 0 while the report numbers from 01: index 0 gives "Error 01: Code:
    // 13059" and index 1 gives "Error 02: Code: 10038".
    int ErrorCodeAt(int i) const override { return i == 0 ? 13059 : 10038; }
    std::string ErrorMessageAt(int i) const override { return i == 0 ? "General SQL error %s" : "Key violation"; }
};

// An I/O error that also carries a code list. ReportLines sets it against a plain EInOutError,
// which has no list and is reported with code 0.
class FakeInOutError : public EInOutError, public IErrorCodeList {
public:
    FakeInOutError() : EInOutError("Disk full") {}
    int ErrorCount() const override { return 1; }
    int ErrorCodeAt(int) const override { return 112; }
    std::string ErrorMessageAt(int) const override { return "Disk full"; }
};

TEST_F(KestrelTest, StoredFormRoundTrip) {
    struct Case { std::string password, key; };
    const Case cases[] = {
        {"secret", ""}, {"p@ss;word=1", ""}, {"中文密码", ""}, {"a", "other key"}, {" spaced ", "k"}, {"%s%d", ""},
    };
    for (const Case& c : cases) {
        std::string stored = EncodeSQLSa(c.password, c.key);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        EXPECT_EQ(stored.rfind("KG1:", 0), 0u);
        // This also covers the one-letter password "a", so the stored form must not contain a
        // lower-case a anywhere.
        EXPECT_EQ(stored.find(c.password), std::string::npos);
        std::string back;
        EXPECT_TRUE(DecodeSQLSa(stored, back, c.key)) << c.password;
        EXPECT_EQ(back, c.password);
    }
    // Starts out non-empty so that the check below shows decoding an empty value clears the output
    // instead of leaving it alone.
    std::string empty = "x";
    EXPECT_EQ(EncodeSQLSa(""), "");
    EXPECT_TRUE(DecodeSQLSa("", empty));
    EXPECT_EQ(empty, "");
    // Successful decoding, the empty value included, must leave no report behind.
    EXPECT_FALSE(fs::exists(LogFile(dir_ / "root")));
}

TEST_F(KestrelTest, UnreadableStoredValuesGiveTheMarkerAndAReport) {
    std::string good = EncodeSQLSa("secret", "");
    std::string tampered = good;
    // Index 5 is the second character after the four-character prefix "KG1:". Choosing between A
    // and B guarantees that the character really changes.
    tampered[5] = tampered[5] == 'A' ? 'B' : 'A';
    // In order: no prefix, nothing after the prefix, two malformed bodies, a value stored under a
    // different key, and one with a single changed character.
    const std::string cases[] = {"plain", "KG1:", "KG1:ZZ00", "KG1:ABC", EncodeSQLSa("secret", "another"), tampered};
    for (const std::string& stored : cases) {
        std::string password;
        EXPECT_FALSE(DecodeSQLSa(stored, password, "")) << stored;
        EXPECT_EQ(password, SaDecodeErrorMarker);
    }
    auto lines = Lines(dir_ / "root");
    // The checks below read up to index 5, so the test has to stop here if the report is shorter.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], std::string(68, '-'));
    EXPECT_EQ(lines[1], "讯息信息:");
    EXPECT_EQ(lines[2], "Exception is EConvertError");
    EXPECT_EQ(lines[4], "ErrorMessage Count: 1");
    EXPECT_EQ(lines[5], "Programer Message: 解析 Sa 时发生错误!");
    // Runs over the reports of all the cases: neither the stored value nor the password may reach
    // the log.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("plain"), std::string::npos);
        EXPECT_EQ(line.find("secret"), std::string::npos);
        EXPECT_EQ(line.find("ZZ00"), std::string::npos);
        EXPECT_EQ(line.find("KG1:"), std::string::npos);
    }
}

TEST_F(KestrelTest, CipherKeyComesFromTheRegistrySetting) {
    EXPECT_EQ(SaCipherKey(), DefaultSaCipherKey);
    // The new text replaces the old one entirely, so ClientPath is repeated; the failed decode at
    // the end still reports into the test's folder.
    UseRegistry(kKey + "ClientPath=" + (dir_ / "root").string() + "\nSaCipherKey=site key\n");
    EXPECT_EQ(SaCipherKey(), "site key");
    std::string password;
    // Encoding names the key while decoding leaves it out, so this succeeds only if the decoder
    // takes "site key" from the registry.
    EXPECT_TRUE(DecodeSQLSa(EncodeSQLSa("pw", "site key"), password));
    EXPECT_EQ(password, "pw");
    EXPECT_FALSE(DecodeSQLSa(EncodeSQLSa("pw", DefaultSaCipherKey), password));
}

TEST_F(KestrelTest, ReportLines) {
    // Half of a header line. A place goes between two halves as " on Load "; an empty or blank
    // place leaves 68 dashes in a row.
    const std::string dashes(34, '-');
    EConvertError formatLike("100% %s %d");
    FakeEngineError engine;
    FakeInOutError io;
    EInOutError ioWithoutCodes("Read error");
    std::runtime_error raw("raw failure");
    struct Case { std::string name; const std::exception* e; std::string where, programmer; std::vector<std::string> lines; };
    const Case cases[] = {
        {"header alone", nullptr, "", "", {dashes + dashes}},
        {"where named", nullptr, "Load", "", {dashes + " on Load " + dashes}},
        {"where blank", nullptr, "   ", "note", {dashes + dashes, "Programer Message: note"}},
        {"message is data, not a format", &formatLike, "W", "",
         {dashes + " on W " + dashes, "讯息信息:", "Exception is EConvertError", "Message 01: 100% %s %d",
          "ErrorMessage Count: 1"}},
        {"engine errors", &engine, "", "",
         {dashes + dashes, "讯息信息:", "EDBEngineError Error 01: Code: 13059, Message: General SQL error %s",
          "EDBEngineError Error 02: Code: 10038, Message: Key violation", "ErrorMessage Count: 2"}},
        {"I/O error", &io, "", "",
         {dashes + dashes, "讯息信息:", "EInOutError Error 01: Code: 112, Message: Disk full", "ErrorMessage Count: 1"}},
        {"I/O error without codes", &ioWithoutCodes, "", "",
         {dashes + dashes, "讯息信息:", "EInOutError Error 01: Code: 0, Message: Read error", "ErrorMessage Count: 1"}},
        {"not one of ours", &raw, "", "",
         {dashes + dashes, "讯息信息:", "Exception is Exception", "Message 01: raw failure", "ErrorMessage Count: 1"}},
    };
    for (const Case& c : cases) {
        // The report is appended to the day's file, so the folder is removed to leave only this
        // case's lines. Writing must then create it again.
        fs::remove_all(dir_ / "root" / "Log");
        WriteExceptionReport(c.e, c.where, c.programmer);
        EXPECT_EQ(Lines(dir_ / "root"), c.lines) << c.name;
    }
}

// The order is ClientPath, then ServerPath if ClientPath is empty, then the state folder. A
// configured path comes back as written, while the state folder ends in a slash.
TEST_F(KestrelTest, LogRootFallbacks) {
    struct Case { std::string registry; std::string root; };
    const std::string client = (dir_ / "c").string(), server = (dir_ / "s").string();
    const std::string state = (dir_ / "state" / "velmora").string() + "/";
    const Case cases[] = {
        {kKey + "ClientPath=" + client + "\nServerPath=" + server + "\n", client},
        {kKey + "ClientPath=\nServerPath=" + server + "\n", server},
        {kKey, state},
        {"", state},  // no installation key: the user's own state folder, not a shared temporary one
    };
    for (const Case& c : cases) {
        UseRegistry(c.registry);
        std::string root;
        GetLogRoot(root);
        EXPECT_EQ(root, c.root) << c.registry;
    }
    UseRegistry("");
    ASSERT_TRUE(WriteKestrelLogLine("line"));
    EXPECT_TRUE(fs::exists(LogFile(state)));
    std::ifstream in(LogFile(state));
    std::string line;
    std::getline(in, line);
    // getline drops only the line feed, so the "\r" left in the pattern shows that lines end in CR
    // LF.
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[.+\] line\r)"))) << line;
}

// Covers both a file that storing creates and one that exists with wider permissions: each must
// end up readable and writable by its owner alone.
TEST_F(KestrelTest, StoringAPasswordKeepsTheFilePrivate) {
    fs::path fresh = dir_ / "VelmoraS.ini";
    StoreSQLSa(fresh.string(), "DBE Setting", "XXXXXX", "s3cret");
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    fs::path open = dir_ / "open.ini";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // mode is changed.
    std::ofstream(open) << "[DBE Setting]\nMainAlias=X\n";
    ::chmod(open.c_str(), 0644);
    StoreSQLSa(open.string(), "DBE Setting", "TempPassword", "t");
    ASSERT_EQ(::stat(open.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TIniFile ini(fresh.string());
    std::string stored = ini.ReadString("DBE Setting", "XXXXXX", "");
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    std::string password;
    EXPECT_TRUE(DecodeSQLSa(stored, password));
    EXPECT_EQ(password, "s3cret");
}

}  // namespace
