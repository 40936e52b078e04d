// Tests of the INI stand-in: the profile rules of reading, the edits and their text, the code-page
// boundary and the atomic rewrite.
#include "platform/classes/IniFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <sstream>

#include "platform/rtl/CodePage.h"

namespace fs = std::filesystem;

namespace {

// Tests INI handling at two levels: documents parsed and edited purely in memory, and file objects
// working on real files in a temporary folder. TIniFile goes back to the disk for each call, while
// TMemIniFile keeps a copy that reaches the disk through UpdateFile. Expected results are compared
// as whole texts or raw bytes, so changes to line ends, spelling, order or encoding also show up.
// The fixture gives each test its own folder and restores the system code page.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary mode keeps line ends and code-page bytes exactly as given. The unnamed stream is closed
// at the end of the statement, so the data can be read as soon as this returns. Existing content
// is replaced.
void WriteAll(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Brings the awkward forms together: an entry before the first section, spaces around names, a
// lone quote, a key repeated in another case and a section that appears twice.
const char* kSample =
    "top=ignored\r\n"
    "[Server Information]\r\n"
    "  ComputerName = 10.0.0.1;10.0.0.2;  \r\n"
    "ServerPort=211\r\n"
    "; a comment=not a key\r\n"
    "no equals sign here\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    "dup=first\r\n"
    "DUP=second\r\n"
    "Port2=0x1F\r\n"
    "Bad=12abc\r\n"
    "\r\n"
    "[CodePage]\r\n"
    "UICodePage=950\r\n"
    "[server information]\r\n"
    "Later=not read\r\n";

TEST(IniDocument, ReadsByTheProfileRules) {
    TIniDocument doc = TIniDocument::Parse(kSample);
    struct Case { std::string section, key; std::optional<std::string> value; };
    // An absent value means that the key was not found, which differs from Empty, found with an
    // empty string. A matching pair of quotes is removed and protects the spaces inside, while the
    // single quote mark of Half stays in the value.
    const Case cases[] = {
        {"Server Information", "ComputerName", "10.0.0.1;10.0.0.2;"},  // ";" is data
        {"SERVER INFORMATION", "computername", "10.0.0.1;10.0.0.2;"},
        {" Server Information ", " ServerPort ", "211"},
        {"Server Information", "Quoted", "  spaced  "},
        {"Server Information", "Single", "x"},
        {"Server Information", "Half", "\"open"},
        {"Server Information", "Empty", ""},
        {"Server Information", "dup", "first"},
        {"Server Information", "; a comment", std::nullopt},
        {"Server Information", "no equals sign here", std::nullopt},
        {"Server Information", "Later", std::nullopt},  // only the first section of a name is read
        {"Server Information", "top", std::nullopt},
        {"CodePage", "UICodePage", "950"},
        {"Missing", "UICodePage", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(doc.Read(c.section, c.key), c.value) << c.section << "/" << c.key;
    // Keys gives both dup and DUP in file order although Read reaches only the first. The comment
    // and the line without an equals sign are not keys.
    EXPECT_EQ(doc.Keys("server information"),
              (std::vector<std::string>{"ComputerName", "ServerPort", "Quoted", "Single", "Half", "Empty", "dup", "DUP",
                                        "Port2", "Bad"}));
    EXPECT_EQ(doc.Sections(), (std::vector<std::string>{"Server Information", "CodePage"}));
    EXPECT_TRUE(doc.SectionExists("codepage"));
    EXPECT_FALSE(doc.ValueExists("codepage", "DBCodePage"));
}

TEST(IniDocument, EditsKeepTheRestOfTheText) {
    struct Case {
        std::string name, before;
        std::function<void(TIniDocument&)> edit;
        std::string after;
    };
    // Added lines take the line ends of the text around them, and an empty text gets CR LF.
    // Matching ignores case, and with duplicates only the first entry is changed or deleted: after
    // deleting K, k=2 remains.
    const Case cases[] = {
        {"replace keeps the file's spelling", "[A]\nKey=1\nkey=2\n", [](TIniDocument& d) { d.Write("a", "KEY", "9"); },
         "[A]\nKey=9\nkey=2\n"},
        {"add after the last entry, before blank lines", "[A]\nx=1\n\n[B]\ny=2\n",
         [](TIniDocument& d) { d.Write("A", "z", "3"); }, "[A]\nx=1\nz=3\n\n[B]\ny=2\n"},
        {"new section at the end", "; head\r\n[A]\r\nx=1\r\n", [](TIniDocument& d) { d.Write("New", "k", "v"); },
         "; head\r\n[A]\r\nx=1\r\n[New]\r\nk=v\r\n"},
        {"into an empty text", "", [](TIniDocument& d) { d.Write("S", "k", "中文"); }, "[S]\r\nk=中文\r\n"},
        {"delete the first of duplicates", "[A]\nk=1\nk=2\n", [](TIniDocument& d) { d.DeleteKey("A", "K"); },
         "[A]\nk=2\n"},
        {"erase a section", "[A]\nx=1\n[B]\ny=2\n", [](TIniDocument& d) { d.EraseSection("a"); }, "[B]\ny=2\n"},
        {"delete a missing key", "[A]\nx=1\n", [](TIniDocument& d) { d.DeleteKey("A", "nope"); }, "[A]\nx=1\n"},
    };
    for (const Case& c : cases) {
        TIniDocument doc = TIniDocument::Parse(c.before);
        c.edit(doc);
        EXPECT_EQ(doc.Text(), c.after) << c.name;
    }
}

TEST(IniDocument, RefusesNamesAndValuesThatWouldBreakTheFile) {
    struct Case { std::string section, key, value; };
    // A line break in a name or value would start a new entry or section, and a bracket, equals
    // sign or leading semicolon would make the line read differently next time. The key with a
    // zero byte needs its length of 3, or the literal would end after k.
    const Case cases[] = {
        {"A", "k\nInjected", "v"}, {"A", "k", "v\r\n[Other]"}, {"A]", "k", "v"}, {"A", "k=x", "v"},
        {"A", ";k", "v"},          {"A", "[k", "v"},           {"", "k", "v"},   {"A", "  ", "v"},
        {"A", std::string("k\0x", 3), "v"},
    };
    for (const Case& c : cases) {
        TIniDocument doc = TIniDocument::Parse("[A]\nx=1\n");
        EXPECT_THROW(doc.Write(c.section, c.key, c.value), EIniFileException) << c.key << " " << c.value;
        // The check has to come before the edit, so a refused write leaves the text as it was.
        EXPECT_EQ(doc.Text(), "[A]\nx=1\n");
    }
}

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("inifile-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The folder name holds the process ID and the test name, which keeps parallel runs apart;
        // removing it first clears what an earlier run with the same ID may have left.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        savedCodePage_ = SystemCodePage();
    }
    void TearDown() override {
        // The system code page outlives the test, so a changed value would otherwise carry over
        // into the next one.
        SetSystemCodePage(savedCodePage_);
        fs::remove_all(dir_);
    }
    fs::path dir_;
    int savedCodePage_ = 936;
};

TEST_F(IniFileTest, TypedReadsFallBackToTheirDefaults) {
    WriteAll(dir_ / "a.ini", kSample);
    TIniFile ini((dir_ / "a.ini").string());
    struct Case { std::string key; int def; int expected; };
    // 0x1F is read as hexadecimal, 31. 12abc is not a number as a whole, so the default 7 is
    // returned and not the leading 12.
    const Case cases[] = {{"ServerPort", 1, 211}, {"Port2", 1, 31}, {"Bad", 7, 7}, {"Empty", 5, 5}, {"Missing", 3, 3}};
    for (const Case& c : cases) EXPECT_EQ(ini.ReadInteger("Server Information", c.key, c.def), c.expected) << c.key;
    // The stored value is 211, so numbers other than 1 also count as true.
    EXPECT_TRUE(ini.ReadBool("Server Information", "ServerPort", false));
    EXPECT_TRUE(ini.ReadBool("Server Information", "Missing", true));
    EXPECT_EQ(ini.ReadString("Nowhere", "x", "def"), "def");
    EXPECT_EQ(ini.ReadSectionValues("CodePage"), (std::vector<std::string>{"UICodePage=950"}));
}

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndIsCreatedOnWrite) {
    fs::path path = dir_ / "new.ini";
    TIniFile ini(path.string());
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
    EXPECT_TRUE(ini.ReadSections().empty());
    ini.WriteString("S", "k", "v");
    ini.WriteInteger("S", "n", 42);
    EXPECT_EQ(ReadAll(path), "[S]\r\nk=v\r\nn=42\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ini.DeleteKey("S", "k");
    // Erasing a section that does not exist is no error and leaves the other entries alone.
    ini.EraseSection("Other");
    EXPECT_EQ(ReadAll(path), "[S]\r\nn=42\r\n");
}

TEST_F(IniFileTest, EachCallSeesTheFileAsItIsNow) {
    fs::path path = dir_ / "live.ini";
    WriteAll(path, "[S]\nk=1\n");
    TIniFile ini(path.string());
    // The file is loaded here and not at the first read: it is rewritten before mem is first
    // asked, and mem still answers 1.
    TMemIniFile mem(path.string());
    EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
    WriteAll(path, "[S]\nk=22\n");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "22");
    EXPECT_EQ(mem.ReadString("S", "k", ""), "1");  // read once
    mem.WriteString("S", "m", "x");
    EXPECT_TRUE(mem.Modified());
    EXPECT_EQ(ini.ReadString("S", "m", "none"), "none");
    mem.UpdateFile();
    EXPECT_EQ(ini.ReadString("S", "m", "none"), "x");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "1");  // the memory copy wins on update
}

TEST_F(IniFileTest, CodePageBoundary) {
    // Set explicitly so that the expected bytes do not depend on the machine's own setting.
    SetSystemCodePage(936);
    fs::path path = dir_ / "cp.ini";
    WriteAll(path, ToCodePage("[界面]\r\n名称=中文\r\n", 936));
    TIniFile ini(path.string());
    EXPECT_EQ(ini.ReadString("界面", "名称", ""), "中文");
    ini.WriteString("界面", "新", "值");
    EXPECT_EQ(ReadAll(path), ToCodePage("[界面]\r\n名称=中文\r\n新=值\r\n", 936));

    // Big5 file read with its own code page.
    fs::path big5 = dir_ / "big5.ini";
    WriteAll(big5, ToCodePage("[S]\nk=臺灣\n", 950));
    // The code page passed to the constructor takes precedence over the system's 936.
    EXPECT_EQ(TIniFile(big5.string(), 950).ReadString("S", "k", ""), "臺灣");

    // A UTF-8 file with a byte-order mark stays UTF-8.
    fs::path utf8 = dir_ / "utf8.ini";
    // The mark at the start decides the encoding even though the system code page is still 936,
    // and it must survive the rewrite.
    WriteAll(utf8, "\xEF\xBB\xBF[S]\nk=€\n");
    TIniFile u(utf8.string());
    EXPECT_EQ(u.ReadString("S", "k", ""), "€");
    u.WriteString("S", "j", "€");
    EXPECT_EQ(ReadAll(utf8), "\xEF\xBB\xBF[S]\nk=€\nj=€\n");
}

TEST_F(IniFileTest, TextTheCodePageLacksIsRefusedNotMangled) {
    SetSystemCodePage(1252);
    fs::path path = dir_ / "latin.ini";
    WriteAll(path, "[S]\nk=1\n");
    TIniFile ini(path.string());
    // Code page 1252 has no Chinese characters. Writing substitutes would lose the text for good,
    // so the write raises and the old bytes stay.
    EXPECT_THROW(ini.WriteString("S", "k", "中文"), EIniFileException);
    EXPECT_EQ(ReadAll(path), "[S]\nk=1\n");
}

TEST_F(IniFileTest, RewriteKeepsModeAndLeavesNoTemporaryFile) {
    fs::path path = dir_ / "mode.ini";
    WriteAll(path, "[S]\nk=1\n");
    ::chmod(path.c_str(), 0600);
    TIniFile ini(path.string());
    ini.WriteString("S", "k", "2");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int files = 0;
    // Counts the regular files in the folder: a temporary file left over from the rewrite would
    // make it 2.
    for (auto& entry : fs::directory_iterator(dir_)) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);

    TIniFile secret((dir_ / "secret.ini").string());
    // Has to come before the first write, because that write creates the file and gives it its
    // mode.
    secret.SetNewFileMode(0600);
    secret.WriteString("S", "k", "v");
    ASSERT_EQ(::stat((dir_ / "secret.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, WriteFailureRaisesAndChangesNothing) {
    // The parent folder does not exist; the write must fail and not create it.
    TIniFile ini((dir_ / "no-such-folder" / "x.ini").string());
    EXPECT_THROW(ini.WriteString("S", "k", "v"), EIniFileException);
    EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
    TMemIniFile mem((dir_ / "no-such-folder" / "y.ini").string());
    // This succeeds because it changes only the copy in memory; the missing folder is noticed when
    // UpdateFile goes to the disk.
    mem.WriteString("S", "k", "v");
    EXPECT_THROW(mem.UpdateFile(), EIniFileException);
}

}  // namespace
