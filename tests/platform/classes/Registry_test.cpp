// Tests of the registry stand-in: the hive's text form, a missing key told from a missing value,
// typed reads, the file named by the environment, the test override and writes.
#include "platform/classes/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Checks a text-backed registry from several sides: reading typed values, telling missing keys
// apart, converting to text and back, finding the backing file, replacing it for a test, and
// writing. The first tests parse kHive in memory and hand that hive straight to a reader. The
// fixture tests instead point QW_REGISTRY_FILE at a file in a folder of their own and let the
// reader find it. A reader needs its root set and a key opened before its values can be read. An
// override object answers in place of the file for as long as it lives.
const char* kHive =
    "; installation\n"
    "[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\n"
    "ClientPath = /srv/velmora/client \n"
    "ServerPath=\n"
    "Quoted=\"  keep blanks  \"\n"
    "UseKBIG5=dword:00000001\n"
    "Big=dword:FFFFFFFF\n"
    "clientpath=second is ignored\n"
    "[HKEY_LOCAL_MACHINE\\Software\\QWK\\Other\\Deep]\n"
    "x=1\n";

TEST(RegistryHive, KeysAndValuesAsTheRegistryAnswers) {
    TRegistry reg(TRegistryHive::FromText(kHive));
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // The key must be found in spite of the other letter case and of the backslashes at both ends.
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\software\\qwk\\VELMORA\\"));
    struct Case { std::string name; bool exists; std::string text; };
    const Case cases[] = {
        {"ClientPath", true, "/srv/velmora/client"},
        {"CLIENTPATH", true, "/srv/velmora/client"},
        {"ServerPath", true, ""},  // present and empty
        {"ProfileType", false, ""},  // absent: also the empty text, told apart by ValueExists
        {"Quoted", true, "  keep blanks  "},
    };
    // ClientPath stands in the text with blanks around the equals sign and at the end, which must
    // be gone, while the blanks inside the quotes of Quoted must stay.
    for (const Case& c : cases) {
        EXPECT_EQ(reg.ValueExists(c.name), c.exists) << c.name;
        EXPECT_EQ(reg.ReadString(c.name), c.text) << c.name;
    }
    EXPECT_EQ(reg.ReadInteger("UseKBIG5"), 1);
    // The number is read as a signed 32-bit value, so the stored FFFFFFFF comes back as -1.
    EXPECT_EQ(reg.ReadInteger("Big"), -1);
    EXPECT_TRUE(reg.ReadBool("UseKBIG5"));
    // A value of the other type raises in both directions instead of being converted. An absent
    // value also raises when read as an integer, although reading it as a string does not.
    EXPECT_THROW(reg.ReadString("UseKBIG5"), ERegistryException);
    EXPECT_THROW(reg.ReadInteger("ClientPath"), ERegistryException);
    EXPECT_THROW(reg.ReadInteger("ProfileType"), ERegistryException);
    // The key has six value lines but five values: clientpath repeats ClientPath in another case,
    // and the first one wins.
    EXPECT_EQ(reg.GetValueNames().size(), 5u);
}

TEST(RegistryHive, MissingKeys) {
    auto hive = TRegistryHive::FromText(kHive);
    struct Case { HKEY root; std::string key; bool exists; };
    const Case cases[] = {
        {HKEY_LOCAL_MACHINE, "Software\\QWK\\Velmora", true},
        {HKEY_LOCAL_MACHINE, "Software/QWK/Velmora", true},
        {HKEY_LOCAL_MACHINE, "Software\\QWK", true},  // a key with sub-keys only
        {HKEY_LOCAL_MACHINE, "Software\\QWK\\Velmora2", false},
        {HKEY_CURRENT_USER, "Software\\QWK\\Velmora", false},
        {HKEY_LOCAL_MACHINE, "Software\\QW", false},
    };
    // A new reader for each case keeps a key opened by an earlier case from still being current.
    for (const Case& c : cases) {
        TRegistry reg(hive);
        reg.SetRootKey(c.root);
        EXPECT_EQ(reg.OpenKeyReadOnly(c.key), c.exists) << c.key;
        EXPECT_EQ(reg.HasCurrentKey(), c.exists);
        // After a failed open there is no current key, and reading a string then must give an
        // empty result rather than raise.
        if (!c.exists) {
            EXPECT_EQ(reg.ReadString("ClientPath"), "");
        }
    }
    TRegistry reg(hive);
    // An unknown root is refused when it is set, not later when a key is opened.
    EXPECT_THROW(reg.SetRootKey(0x1234), ERegistryException);
}

TEST(RegistryHive, TextRoundTrip) {
    auto hive = TRegistryHive::FromText(kHive);
    // Parses what ToText wrote, so the two hives agree only if the writer keeps types and blanks.
    // Quoted is the telling value: written without its quotes it would lose its outer blanks on
    // the way back.
    auto again = TRegistryHive::FromText(hive->ToText());
    const std::string key = "HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora";
    for (const char* name : {"ClientPath", "ServerPath", "Quoted", "UseKBIG5", "Big"}) {
        const auto* a = hive->FindValue(key, name);
        const auto* b = again->FindValue(key, name);
        // Stops before the pointers are used, since FindValue may have found nothing in one of the
        // hives.
        ASSERT_TRUE(a && b) << name;
        EXPECT_EQ(a->type, b->type) << name;
        EXPECT_EQ(a->text, b->text) << name;
        EXPECT_EQ(a->number, b->number) << name;
    }
}

// Gives each test an empty folder and a known environment, so that no registry file of the user is
// read or changed. Tests that want their own file set QW_REGISTRY_FILE themselves.
class RegistryFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("registry-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an aborted run could carry the same name.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::unsetenv("QW_REGISTRY_FILE");
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QW_REGISTRY_FILE");
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(RegistryFileTest, FilePathFromTheEnvironment) {
    // Without QW_REGISTRY_FILE the path is built below XDG_CONFIG_HOME; once that variable is set,
    // its value is the whole path.
    EXPECT_EQ(RegistryFilePath(), (dir_ / "config" / "velmora" / "registry").string());
    ::setenv("QW_REGISTRY_FILE", (dir_ / "reg.txt").c_str(), 1);
    EXPECT_EQ(RegistryFilePath(), (dir_ / "reg.txt").string());
}

TEST_F(RegistryFileTest, EveryOpenReadsTheFileAfresh) {
    fs::path file = dir_ / "reg.txt";
    ::setenv("QW_REGISTRY_FILE", file.c_str(), 1);
    // One reader serves all three opens, so contents kept from an earlier open would show up as a
    // wrong answer.
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\QWK\\Velmora"));  // no file: no key
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next open reads it.
    std::ofstream(file) << kHive;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\QWK\\Velmora"));
    EXPECT_EQ(reg.ReadString("ClientPath"), "/srv/velmora/client");
    std::ofstream(file) << "[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\nClientPath=/new\n";
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\QWK\\Velmora"));
    EXPECT_EQ(reg.ReadString("ClientPath"), "/new");
}

TEST_F(RegistryFileTest, OverrideTakesThePlaceOfTheFile) {
    fs::path file = dir_ / "reg.txt";
    ::setenv("QW_REGISTRY_FILE", file.c_str(), 1);
    std::ofstream(file) << kHive;
    {
        // While this guard lives the open must fail although the file holds the key. The closing
        // brace ends the guard, and the same open then succeeds from the file.
        TRegistryOverride guard(TRegistryHive::FromText(""));
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\QWK\\Velmora"));
    }
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(reg.OpenKeyReadOnly("Software\\QWK\\Velmora"));
}

TEST_F(RegistryFileTest, WritesReachTheFileOwnerOnly) {
    // SetUp does not create the folder "sub", so the write has to create it before the file.
    fs::path file = dir_ / "sub" / "reg.txt";
    ::setenv("QW_REGISTRY_FILE", file.c_str(), 1);
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // Passing true creates the missing key; the last check of this test passes false for a
        // missing key and gets a refusal.
        ASSERT_TRUE(reg.OpenKey("Software\\QWK\\Velmora", true));
        reg.WriteString("ClientPath", "/opt/client");
        reg.WriteInteger("UseKBIG5", 0);
        // The text form holds one value per line, so a line break in a name or in a text would be
        // read back as a further line. Both are refused at the write.
        EXPECT_THROW(reg.WriteString("Bad\nName", "x"), ERegistryException);
        EXPECT_THROW(reg.WriteString("Name", "line\nbreak"), ERegistryException);
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits, leaving read and write for the owner and nothing for
    // group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second reader, made after the writer is gone, shows that the values reached the file.
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\QWK\\Velmora"));
    EXPECT_EQ(reg.ReadString("ClientPath"), "/opt/client");
    EXPECT_EQ(reg.ReadInteger("UseKBIG5"), 0);
    EXPECT_THROW(reg.WriteString("ClientPath", "/x"), ERegistryException);  // opened read-only
    reg.CloseKey();
    EXPECT_THROW(reg.WriteString("ClientPath", "/x"), ERegistryException);
    EXPECT_FALSE(reg.OpenKey("Software\\Nothing", false));
}

}  // namespace

namespace {

// Two guards are alive at once and the older is ended first. Ending it must neither bring back
// what was there before it nor disturb the newer one.
TEST(RegistryOverride, GuardsMayEndInAnyOrder) {
    // Each call uses a fresh reader and names the first key that opens, or "-" when neither does,
    // so the result tells which hive is in force.
    auto open = [] {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        return reg.OpenKeyReadOnly("Software\\A") ? std::string("A") : reg.OpenKeyReadOnly("Software\\B") ? "B" : "-";
    };
    ::setenv("QW_REGISTRY_FILE", "/nonexistent/registry", 1);
    auto a = std::make_unique<TRegistryOverride>(TRegistryHive::FromText("[HKEY_LOCAL_MACHINE\\Software\\A]\n"));
    EXPECT_EQ(open(), "A");
    auto b = std::make_unique<TRegistryOverride>(TRegistryHive::FromText("[HKEY_LOCAL_MACHINE\\Software\\B]\n"));
    EXPECT_EQ(open(), "B");
    a.reset();  // the older one first: the newer stays in force
    EXPECT_EQ(open(), "B");
    b.reset();
    // With both guards gone the reader turns to the file, which does not exist, so neither key
    // opens.
    EXPECT_EQ(open(), "-");
    ::unsetenv("QW_REGISTRY_FILE");
}

}  // namespace
