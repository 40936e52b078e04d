// Tests of the default print-format store: keys with "=", "<New>" in any letter case, reading after
// a change, a missing client root, and keys that cannot stand in the file.
#include "core/UserDefINI.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/classes/IniFiles.h"
#include "platform/classes/Registry.h"
#include "platform/rtl/CodePage.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own client root and a registry override whose ClientPath points at it. The
// process id and test name in the folder name keep parallel runs from sharing a UserDef.ini.
class UserDefTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("userdef-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "root");
        ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
        ::setenv("QW_REGISTRY_FILE", (dir_ / "no-registry").c_str(), 1);
        guard_ = std::make_unique<TRegistryOverride>(TRegistryHive::FromText(
            "[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\nClientPath=" + (dir_ / "root").string() + "\n"));
    }
    void TearDown() override {
        guard_.reset();
        fs::remove_all(dir_);
    }
    // Reads in binary mode so that line ends stay visible as \r\n, then decodes from the system
    // code page so that expectations can be written as ordinary text.
    std::string FileText() const {
        std::ifstream in(dir_ / "root" / "UserDef.ini", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return FromCodePage(s.str(), SystemCodePage());
    }
    fs::path dir_;
    std::unique_ptr<TRegistryOverride> guard_;
};

TEST(UserDefKeys, EscapeIniKey) {
    struct Case { std::string key, escaped; };
    const Case cases[] = {{"A=B", "A$EQUAL$B"}, {"==", "$EQUAL$$EQUAL$"}, {"plain", "plain"}, {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(EscapeIniKey(c.key), c.escaped);
}

TEST_F(UserDefTest, NoFileMeansNoDefault) {
    TUserDefIni store;
    EXPECT_EQ(store.FilePath(), (dir_ / "root" / "UserDef.ini").string());
    EXPECT_EQ(store.GetDefaultFormat("PERI07", "A=B"), "<New>");
    EXPECT_TRUE(store.Entries().empty());
}

TEST_F(UserDefTest, SetReadsBackAndIsStoredUnderTheEscapedKey) {
    TUserDefIni store;
    store.SetDefaultFormat("PERI07", "A=B", "格式一");
    EXPECT_EQ(store.GetDefaultFormat("PERI07", "A=B"), "格式一");
    EXPECT_EQ(store.GetDefaultFormat("peri07", "a=b"), "格式一");  // names ignore case
    // The raw text shows what the lookup hides: the equals sign inside "A=B" is escaped, so the
    // first one in the line is the separator between key and value.
    EXPECT_EQ(FileText(), "[VoucherFormatDef]\r\nPERI07_A$EQUAL$B=格式一\r\n");
    store.SetDefaultFormat("PERI07", "R2", "F2");
    store.SetDefaultFormat("PERI07", "A=B", "F1");
    // Overwriting A=B after R2 was added leaves it in first place, and Entries gives the keys in
    // their escaped form.
    EXPECT_EQ(store.Entries(), (std::vector<std::pair<std::string, std::string>>{{"PERI07_A$EQUAL$B", "F1"},
                                                                                {"PERI07_R2", "F2"}}));
    TUserDefIni other;
    EXPECT_EQ(other.GetDefaultFormat("PERI07", "R2"), "F2");
}

TEST_F(UserDefTest, NewInAnyLetterCaseRemovesTheKey) {
    for (const char* none : {"<New>", "<NEW>", "<new>"}) {
        TUserDefIni store;
        store.SetDefaultFormat("PERI07", "R", "F");
        // Asserted before the removal, because the "<New>" expected below would also appear if the
        // value had never been stored.
        ASSERT_EQ(store.GetDefaultFormat("PERI07", "R"), "F");
        store.SetDefaultFormat("PERI07", "R", none);
        EXPECT_EQ(store.GetDefaultFormat("PERI07", "R"), "<New>") << none;
        EXPECT_EQ(FileText().find("PERI07_R"), std::string::npos) << none;
    }
}

TEST_F(UserDefTest, ClearIsSeenBySameObject) {
    TUserDefIni store;
    store.SetDefaultFormat("PERI07", "R", "F");
    store.ClearDefaultFormat("PERI07", "R");
    EXPECT_EQ(store.GetDefaultFormat("PERI07", "R"), "<New>");
    store.ClearDefaultFormat("PERI07", "never set");
    EXPECT_EQ(store.GetDefaultFormat("PERI07", "never set"), "<New>");
}

TEST_F(UserDefTest, KeysThatCannotStandInTheFileAreRefused) {
    TUserDefIni store;
    store.SetDefaultFormat("PERI07", "R", "F");
    std::string before = FileText();
    // A line break would spill into further INI lines: this key would open a section [Other], and
    // the value in the next call would add a key x. The comparison with the earlier text shows
    // that a refusal leaves the file unchanged.
    EXPECT_THROW(store.SetDefaultFormat("PERI07", "R\n[Other]", "F"), EIniFileException);
    EXPECT_THROW(store.SetDefaultFormat("PERI07", "R", "F\r\nx=y"), EIniFileException);
    EXPECT_EQ(FileText(), before);
}

TEST_F(UserDefTest, WithoutAClientRootNothingIsWrittenAnywhere) {
    // The old override is released first. Assigning directly would construct the new one while the
    // old one still existed, and the old destructor would run last.
    guard_.reset();
    guard_ = std::make_unique<TRegistryOverride>(TRegistryHive::FromText(""));
    TUserDefIni store;
    EXPECT_EQ(store.FilePath(), "");
    EXPECT_EQ(store.GetDefaultFormat("PERI07", "R"), "<New>");
    EXPECT_THROW(store.SetDefaultFormat("PERI07", "R", "F"), EIniFileException);
    EXPECT_NO_THROW(store.ClearDefaultFormat("PERI07", "R"));
    // An empty FilePath joined with the bare file name would be a relative path, so the working
    // folder is checked for a stray file.
    EXPECT_FALSE(fs::exists("UserDef.ini"));
}

}  // namespace
