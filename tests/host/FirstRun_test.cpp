// The work centre's first run in a throw-away home: a complete client root, the registry file naming it,
// the in-process registrations, the seeded database; nothing changed by a second run; no identity, no run.
#include "host/FirstRun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/classes/IniFiles.h"
#include "platform/classes/InprocServers.h"
#include "platform/classes/Registry.h"
#include "platform/net/Connection.h"
#include "platform/rtl/Rtl.h"
#include "tests/appserver/support/ServerTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Every variable that SetUp sets or clears. TearDown restores exactly this list, so a variable
// added to SetUp must be added here too, or its test value leaks into later tests.
const char* const kEnvironment[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "QW_REGISTRY_FILE",
                                    "QW_APPSERVER_DATA", "QW_APPSERVER_CONFIG", "QW_SEED_USER_NAME"};

// The values are given by position, so their order must follow the fields of TFirstRunSources.
TFirstRunSources BuildSources() { return {QW_TEST_DEVIRIREDU, QW_TEST_MAKELANGUAGETABLE, QW_TEST_INPROC_LIBRARY}; }

// Uses lstat, so a symbolic link would report itself and not its target. The mask drops the file
// type and keeps the permission bits: a folder's 040700 compares as 0700.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    // A failure here does not stop the test. The zeroed struct then yields mode 0, which also
    // fails the caller's comparison.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Reads in binary, so CR LF line ends reach the comparisons unchanged. A file that cannot be
// opened reads as empty text.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the missing parent folders first, since opening a stream for writing does not.
void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Answers a marker when the installation key cannot be opened, so a failed expectation tells a
// missing key from an empty value.
std::string InstallValue(const char* name) {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    return reg.OpenKeyReadOnly(kInstallationKey) ? reg.ReadString(name) : std::string("(no key)");
}

// Every entry below a folder with what would show a rewrite: kind, mode, size, inode and change time.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    // Keyed and sorted by path, so two snapshots compare equal whatever order the folder is walked
    // in, and an added or removed entry shows as well.
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        std::ostringstream s;
        // A file replaced by renaming gets another inode, and a rewrite with the same bytes still
        // moves the change time, so equal strings mean the entry was left alone.
        s << st.st_mode << ' ' << st.st_size << ' ' << st.st_ino << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec
          << ' ' << st.st_ctim.tv_sec << '.' << st.st_ctim.tv_nsec;
        entries[e.path().string()] = s.str();
    }
    return entries;
}

// Gives each test a home of its own inside a temporary folder and points the environment there.
// Run and InstallValue then work on that home, and the caller's variables come back afterwards.
class FirstRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only variables that are set get an entry. TearDown takes a missing entry to mean that
        // the variable was unset.
        for (const char* name : kEnvironment)
            if (const char* v = std::getenv(name)) saved_[name] = v;
        home = folder.Path() + "/home";
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
        // The file is only named here, not created, so a test starts without a registry unless it
        // writes one.
        registryFile = home + "/.config/velmora/registry";
        setenv("QW_REGISTRY_FILE", registryFile.c_str(), 1);
        // Cleared so that settings from the shell running the tests cannot redirect the data
        // folder or the configuration the expectations rely on.
        for (const char* name : {"QW_APPSERVER_DATA", "QW_APPSERVER_CONFIG", "QW_SEED_USER_NAME"}) unsetenv(name);
        // Ends with a separator because the tests compare it as text with clientRoot and with the
        // registry value.
        defaultRoot = home + "/.local/share/velmora/client/";
    }
    void TearDown() override {
        // Unsetting and setting to empty are different states, so a variable without a saved value
        // is removed and not blanked.
        for (const char* name : kEnvironment) {
            auto it = saved_.find(name);
            if (it == saved_.end()) unsetenv(name);
            else setenv(name, it->second.c_str(), 1);
        }
    }
    // The server configuration is read from the environment at each call, so it follows what SetUp
    // put there. The default identity leaves the database unnamed.
    TFirstRunResult Run(const TFirstRunIdentity& identity = {"DS", "C01"}) {
        return EnsureFirstRun(identity, BuildSources(), AppServerConfigFromEnvironment());
    }
    std::string DataFolder() const { return home + "/.local/state/velmora/appserver/"; }

    TTempFolder folder;
    std::string home, registryFile, defaultRoot;

private:
    std::map<std::string, std::string> saved_;
};

TEST_F(FirstRunTest, FreshHomeGetsCompleteRoot) {
    TFirstRunResult r = Run();
    EXPECT_EQ(r.clientRoot, defaultRoot);
    EXPECT_TRUE(r.rootCreated);
    EXPECT_TRUE(r.Changed());

    // The path is relative to the client root, and the empty path is the root itself. The folder
    // flag selects both the existence check and the handling of the path before its mode is read.
    struct Entry {
        const char* path;
        bool folder;
        mode_t mode;
    };
    const Entry entries[] = {
        {"", true, 0700},           {"VelmoraC.ini", false, 0600},       {"VelmoraS.ini", false, 0600},
        {"Deviriredu.so", false, 0700}, {"Language", false, 0600},       {"MultiLanguage/CHS", true, 0700},
        {"MultiLanguage/CHT", true, 0700}, {"MultiLanguage/ENG", true, 0700}, {"Log", true, 0700},
        {"Profile", true, 0700},    {"C_PKG", true, 0700},               {"S_PKG", true, 0700},
    };
    for (const Entry& e : entries) {
        std::string path = defaultRoot + e.path;
        SCOPED_TRACE(path);
        EXPECT_EQ(e.folder ? DirectoryExists(path) : FileExists(path), true);
        // The root's path ends with a separator, and lstat would follow a link written that way.
        // Cutting it makes the check look at the entry itself.
        EXPECT_EQ(ModeOf(e.folder ? ExcludeTrailingPathDelimiter(path) : path), e.mode);
    }
    // Nothing half-written stays behind.
    for (const auto& e : fs::directory_iterator(defaultRoot)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();

    EXPECT_EQ(ReadText(defaultRoot + "Deviriredu.so"), ReadText(QW_TEST_DEVIRIREDU));
    std::string table = ReadText(defaultRoot + "Language");
    // A search from the end limited to position 0 is a prefix test: the table must begin with this
    // section.
    EXPECT_EQ(table.rfind("[BIG5]\r\n", 0), 0u);
    EXPECT_NE(table.find("\r\n[GB]\r\n"), std::string::npos);
    size_t lines = 0;
    for (char c : table) lines += c == '\n';
    // The sum is 2 + 14758 + 22535 + 194 = 37489 line feeds. An exact count catches a table cut
    // short, and also a last line without its line end.
    EXPECT_EQ(lines, 2u + 94 * 157 + 22535 + 2 * 97);

    // The values the configuration loaders fall back to, as the files now say.
    struct Value {
        const char* file;
        const char* section;
        const char* key;
        const char* expected;
    };
    const Value values[] = {
        {"VelmoraC.ini", "Server Information", "ComputerName", "127.0.0.1"},
        {"VelmoraC.ini", "Server Information", "ServerPort", "211"},
        {"VelmoraC.ini", "CodePage", "UICodePage", "936"},
        {"VelmoraC.ini", "CodePage", "DBCodePage", "936"},
        {"VelmoraC.ini", "WorkDLLPath", "Path1", "\\C_PKG\\"},
        {"VelmoraS.ini", "CodePage", "UICodePage", "936"},
        {"VelmoraS.ini", "CodePage", "DBCodePage", "936"},
        {"VelmoraS.ini", "WorkDLLPath", "Path1", "\\S_PKG\\"},
    };
    for (const Value& v : values) {
        TIniFile ini(defaultRoot + v.file);
        // The marker default makes an absent key fail visibly, where an empty default could pass
        // for an empty value.
        EXPECT_EQ(ini.ReadString(v.section, v.key, "(missing)"), v.expected) << v.file << " " << v.key;
    }
}

TEST_F(FirstRunTest, RegistryFileIsOwnerOnlyAndNamesTheRoot) {
    Run();
    ASSERT_TRUE(FileExists(registryFile));
    EXPECT_EQ(ModeOf(registryFile), 0600);
    EXPECT_EQ(InstallValue("ClientPath"), defaultRoot);
    EXPECT_EQ(InstallValue("ServerPath"), defaultRoot);
    EXPECT_EQ(InstallValue("ProfileType"), "0");
}

TEST_F(FirstRunTest, RegistrationsPointAtTheLibraryByAbsolutePath) {
    TFirstRunResult r = Run();
    // Compared as a vector, so both the set of identifiers and their order are fixed.
    EXPECT_EQ(r.registered, (std::vector<std::string>{kAppServerProgId, kLookupServerProgId}));
    for (const char* id : {kAppServerProgId, kLookupServerProgId}) {
        std::string path = InprocServerPath(id);
        EXPECT_EQ(path, QW_TEST_INPROC_LIBRARY) << id;
        // A relative path would make loading depend on the current folder of the process.
        EXPECT_EQ(path.substr(0, 1), "/") << id;
    }
}

TEST_F(FirstRunTest, SeedsTheDatabaseForTheHostsIdentity) {
    // The third field names the database, so the file is BOOKS.db and not one named after the
    // company C01.
    TFirstRunResult r = Run({"DS", "C01", "BOOKS"});
    EXPECT_TRUE(r.databaseCreated);
    EXPECT_TRUE(FileExists(DataFolder() + "BOOKS.db"));
    // A server of the default settings (another seed, another database) serves the file as it is.
    auto server = std::make_shared<TAppServer>(AppServerConfigFromEnvironment());
    struct Case {
        const char* user;
        const char* company;
        // Zero means the connection must succeed. Any other value only means it must fail: the
        // server's exact answer is not compared with the -1 written here.
        int expected;
    };
    const Case cases[] = {{"DS", "C01", 0}, {"XX", "C01", -1}, {"DS", "DEMO", -1}};
    for (const Case& c : cases) {
        // A new session for each case keeps one answer from depending on the connection tried
        // before it.
        IDispatchPtr session = server->CreateSession();
        OleVariant params = ConnectParams(c.user, c.company, "BOOKS");
        // The argument refers to params and holds no separate copy, so params must live until
        // Invoke returns.
        std::vector<OleVariant> args{OleVariant::ByRef(&params)};
        int answer = session->Invoke("Connect", InvokeKind::Method, args).AsInteger();
        if (c.expected == 0) EXPECT_EQ(answer, 0) << c.user << "/" << c.company;
        else EXPECT_NE(answer, 0) << c.user << "/" << c.company;
    }
}

TEST_F(FirstRunTest, SecondRunChangesNothing) {
    Run();
    // Taken over the whole home, so it covers the client root, the registry file and the data
    // folder together.
    auto before = Snapshot(home);
    std::string registry = ReadText(registryFile);
    TFirstRunResult again = Run();
    EXPECT_FALSE(again.Changed());
    EXPECT_FALSE(again.rootCreated);
    EXPECT_FALSE(again.registryChanged);
    EXPECT_TRUE(again.registered.empty());
    EXPECT_FALSE(again.databaseCreated);
    EXPECT_EQ(again.clientRoot, defaultRoot);
    EXPECT_EQ(Snapshot(home), before);
    EXPECT_EQ(ReadText(registryFile), registry);
}

TEST_F(FirstRunTest, ExistingRootIsKept) {
    std::string root = folder.Path() + "/site/client";
    // The settings file is the only content of this root. That is enough for it to be kept as it
    // stands, without the other files a fresh root would get.
    WriteText(root + "/VelmoraC.ini", "[Server Information]\r\nComputerName=10.1.2.3\r\n");
    ::chmod((root).c_str(), 0700);
    // Written the installation's way: backslashes and no trailing separator.
    std::string configured = root;
    for (char& c : configured)
        if (c == '/') c = '\\';
    // The loop also turned the leading slash, so it is put back: /a/site/client becomes
    // /a\site\client.
    configured[0] = '/';
    WriteText(registryFile, "[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\nClientPath=" + configured + "\n");
    ::chmod(registryFile.c_str(), 0600);
    auto before = Snapshot(root);

    TFirstRunResult r = Run();
    // The result uses forward slashes and a closing separator, while the registry, checked below,
    // keeps the spelling it had.
    EXPECT_EQ(r.clientRoot, root + "/");
    EXPECT_FALSE(r.rootCreated);
    EXPECT_EQ(Snapshot(root), before);
    EXPECT_EQ(ReadText(root + "/VelmoraC.ini"), "[Server Information]\r\nComputerName=10.1.2.3\r\n");
    EXPECT_FALSE(fs::exists(defaultRoot));
    EXPECT_EQ(InstallValue("ClientPath"), configured);
}

TEST_F(FirstRunTest, RootWithoutClientSettingsIsReplacedByTheDefault) {
    std::string stale = folder.Path() + "/gone/";
    // The root named here does not exist. The file is written without setting its mode, so the run
    // has to restrict it itself.
    WriteText(registryFile, "[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\nClientPath=" + stale + "\nProfileType=1\n");
    TFirstRunResult r = Run();
    EXPECT_EQ(r.clientRoot, defaultRoot);
    EXPECT_EQ(InstallValue("ClientPath"), defaultRoot);
    EXPECT_EQ(InstallValue("ProfileType"), "1");  // the user's own choice stays
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(ModeOf(registryFile), 0600);        // a file others could read is restricted
}

TEST_F(FirstRunTest, InterruptedRootIsCompletedWithoutTouchingWhatIsThere) {
    // A root left half done: a log and the server settings are there, but not VelmoraC.ini.
    WriteText(defaultRoot + "Log/Alert_X_20250101.log", "kept\r\n");
    // 950 differs from the 936 a fresh root gets, so overwriting the file would show.
    WriteText(defaultRoot + "VelmoraS.ini", "[CodePage]\r\nUICodePage=950\r\n");
    ::chmod(ExcludeTrailingPathDelimiter(defaultRoot).c_str(), 0700);
    TFirstRunResult r = Run();
    // Completing a folder that already existed counts as creating the root.
    EXPECT_TRUE(r.rootCreated);
    EXPECT_TRUE(FileExists(defaultRoot + "VelmoraC.ini"));
    EXPECT_TRUE(FileExists(defaultRoot + "Language"));
    EXPECT_EQ(ReadText(defaultRoot + "Log/Alert_X_20250101.log"), "kept\r\n");
    EXPECT_EQ(ReadText(defaultRoot + "VelmoraS.ini"), "[CodePage]\r\nUICodePage=950\r\n");
}

TEST_F(FirstRunTest, MissingOrUnusableIdentityIsRefusedBeforeAnythingIsWritten) {
    // The rows cover empty and blank names, spaces at either end, 11-character names, line breaks,
    // and database names holding a slash. The last row puts a line break in the fourth field and
    // leaves the database empty.
    const TFirstRunIdentity cases[] = {
        {"", "C01"},           {"DS", ""},          {"   ", "C01"},        {" DS", "C01"},
        {"DS", "C01 "},        {"USER567890X", "C01"}, {"DS", "COMPANY890X"}, {"D\nS", "C01"},
        {"DS", "C01", "A/B"},  {"DS", "C01", "../X"}, {"DS", "C01", "", "a\nb"},
    };
    for (const TFirstRunIdentity& id : cases) {
        SCOPED_TRACE("user \"" + id.user + "\" company \"" + id.company + "\" database \"" + id.database + "\"");
        EXPECT_THROW(Run(id), EFirstRunError);
        // All rows share one home, so checking after each row shows which one wrote something.
        EXPECT_FALSE(fs::exists(registryFile));
        EXPECT_FALSE(fs::exists(defaultRoot));
        EXPECT_FALSE(fs::exists(DataFolder()));
    }
}

TEST_F(FirstRunTest, MissingBuildFileIsRefusedBeforeAnythingIsWritten) {
    TFirstRunSources sources = BuildSources();
    struct Case {
        // A pointer to member lets a row name the one source it spoils. The loop copies the good
        // sources first, so the other two stay valid.
        std::string TFirstRunSources::*file;
        std::string value;
    };
    const Case cases[] = {
        {&TFirstRunSources::conversionLibrary, folder.Path() + "/none/Deviriredu.so"},
        {&TFirstRunSources::languageTableTool, "MakeLanguageTable"},  // not absolute
        {&TFirstRunSources::inprocServerLibrary, folder.Path()},      // a folder
    };
    for (const Case& c : cases) {
        TFirstRunSources broken = sources;
        broken.*(c.file) = c.value;
        SCOPED_TRACE(c.value);
        EXPECT_THROW(EnsureFirstRun({"DS", "C01"}, broken, AppServerConfigFromEnvironment()), EFirstRunError);
        EXPECT_FALSE(fs::exists(registryFile));
        EXPECT_FALSE(fs::exists(defaultRoot));
    }
}

TEST_F(FirstRunTest, RootThatOthersMayWriteIsRefused) {
    // The mode is set separately below, because the umask would strip write bits from a newly
    // created folder.
    fs::create_directories(defaultRoot);
    ::chmod(ExcludeTrailingPathDelimiter(defaultRoot).c_str(), 0777);
    EXPECT_THROW(Run(), EFirstRunError);
    EXPECT_FALSE(FileExists(defaultRoot + "VelmoraC.ini"));
}

// Last, since a loaded server library stays loaded with its one server: the module's way in, the
// registration, reaches the seeded database.
TEST_F(FirstRunTest, RegisteredLibraryServesTheSeededDatabase) {
    // The identity names no database, and the connection below finds it under the company's name,
    // C01.
    Run();
    OleVariant session = CreateOleObject(kAppServerProgId);
    // Stops the test here, since the call below goes through this pointer.
    ASSERT_TRUE(session.AsDispatch());
    OleVariant params = ConnectParams("DS", "C01", "C01");
    std::vector<OleVariant> args{OleVariant::ByRef(&params)};
    EXPECT_EQ(session.AsDispatch()->Invoke("Connect", InvokeKind::Method, args).AsInteger(), 0);
}

}  // namespace
