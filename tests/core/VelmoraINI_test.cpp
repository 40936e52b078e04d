// Tests of the configuration snapshots: tables of fixtures (registry and INI text in, configuration
// out) for the client and the server, then the path rules and the login check.
#include "core/VelmoraINI.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "core/BuildVariant.h"
#include "core/KestrelGeneratorU.h"
#include "platform/classes/Registry.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"

namespace fs = std::filesystem;

namespace {

// Ends in a newline so that rows can append value lines directly to the section header.
const std::string kKey = "[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\n";

// Replaces from left to right and steps past the inserted text, so a replacement that contains the
// searched text is not expanded again. The searched text must not be empty: it would match at each
// position and the loop would not end.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

// A temporary installation: "$ROOT" in texts stands for its folder, "$USER" for the login name.
class ConfigFixture : public ::testing::Test {
protected:
    // Builds the folder name from process id and test name, but creates nothing yet; Install makes
    // the folders. The state and registry variables point below the same folder, so what a load
    // writes there goes away with it.
    void SetUp() override {
        base_ = fs::temp_directory_path() /
                ("velmoraini-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Install changes the code page for the whole process, so the value found here is kept for
        // TearDown to put back.
        savedCodePage_ = SystemCodePage();
        ::setenv("XDG_STATE_HOME", (base_ / "state").c_str(), 1);
        ::setenv("QW_REGISTRY_FILE", (base_ / "no-registry").c_str(), 1);  // never the user's own
    }
    // Ends the registry override before the folder it refers to is deleted.
    void TearDown() override {
        SetSystemCodePage(savedCodePage_);
        guard_.reset();
        fs::remove_all(base_);
    }
    // A fresh root for each fixture of a table.
    void Install(const std::string& registry, const std::vector<std::pair<std::string, std::string>>& files, int sysCodePage) {
        // Removing the whole base, not just the root, keeps one row's INI files, profiles and logs
        // from reaching the next row.
        fs::remove_all(base_);
        // Must come before the first Expand, which puts the current root in place of $ROOT.
        root_ = base_ / "root";
        fs::create_directories(root_);
        SetSystemCodePage(sysCodePage);
        // Without this, make_unique would construct the new override before the assignment
        // destroyed the old one, and the two would overlap.
        guard_.reset();
        guard_ = std::make_unique<TRegistryOverride>(TRegistryHive::FromText(Expand(registry)));
        for (auto& [name, text] : files) {
            // The file name is expanded too, so a row can place a file in the login user's profile
            // folder; the parent folders are then created as needed.
            fs::path path = root_ / Expand(name);
            fs::create_directories(path.parent_path());
            // Fixture texts are UTF-8 in the source but are stored in the row's system code page,
            // as the loaders expect of INI files. The temporary stream closes the file before the
            // loader runs.
            std::ofstream(path, std::ios::binary) << ToCodePage(Expand(text), sysCodePage);
        }
    }
    // Used for inputs and expectations alike, so both sides of a comparison name the same folder
    // and user.
    std::string Expand(const std::string& s) const {
        return Replace(Replace(s, "$ROOT", root_.string()), "$USER", GetLoginUserName());
    }

    fs::path base_, root_;
    int savedCodePage_ = 936;
    std::unique_ptr<TRegistryOverride> guard_;
};

// The defaults describe a load with a valid ClientPath and no INI file on a 936 system. Rows state
// only what differs, so changing a default here changes the expectation of each row that does not
// override it.
struct ClientExpect {
    bool result = true;
    std::string errorCode;
    std::string rootPath = "$ROOT/";
    std::string profilePath = "$ROOT/";
    std::string profileType;
    std::string profileUser = "Default";
    std::string iniFileName = "$ROOT/VelmoraC.ini";
    std::string ui = "936", db = "936", sys = "936";
    // The modes follow from the three code pages. In the rows below, display is 0 for 936 on 936,
    // 2 for a 950 interface and 4 for 936 on 950; data is 1 for a 936 interface over a 950
    // database, 2 for the reverse and 0 when the two agree.
    int display = 0, data = 0;
    bool supportCallBack = false;
    // One host with one port: the values used when the INI file names neither.
    std::vector<std::pair<std::string, int>> servers = {{"127.0.0.1", 211}};
    std::vector<std::string> packages = {"$ROOT/C_PKG/"};
    std::string langType = "ENG", productVersion, createGif = "Y";
    std::string autoCheck = "1", interval = "1", popup = "1", loginCheck = "0";
    std::string trustFile, account, passwordFile;
};

// What a load that stops at the registry leaves: system code pages, everything else empty.
ClientExpect StoppedAtRegistry(std::string errorCode, std::string profileType = "0") {
    // The code pages, both modes and the profile user "Default" keep their initial values; only
    // what comes after the registry step is blanked.
    ClientExpect e;
    e.result = false;
    e.errorCode = std::move(errorCode);
    e.rootPath = e.profilePath = e.iniFileName = "";
    // A missing key reports "0", but a key that exists without the value leaves the type empty,
    // which is why the caller can pass it.
    e.profileType = std::move(profileType);
    e.servers = {};
    e.packages = {};
    e.langType = e.createGif = e.autoCheck = e.interval = e.popup = e.loginCheck = "";
    return e;
}

// Paths stay in their $ROOT form here because the table is built before Install has chosen a root;
// they are expanded when a row runs.
struct ClientFixture {
    std::string name;
    std::string registry;
    std::vector<std::pair<std::string, std::string>> files;
    int sysCodePage;
    ClientExpect expect;
};

// Applies the change to a fresh set of defaults, so rows cannot affect one another.
ClientExpect With(std::function<void(ClientExpect&)> change) {
    ClientExpect e;
    change(e);
    return e;
}

TEST_F(ConfigFixture, ClientConfigurationTable) {
    // Rows append further values, such as ProfileType, after this line.
    const std::string key = kKey + "ClientPath=$ROOT\n";
    // The opening rows separate two kinds of registry failure: a missing key gives E;000015, while
    // a key whose path is empty or not a string fails with no code. A key under HKEY_CURRENT_USER
    // counts as missing.
    const ClientFixture fixtures[] = {
        {"registry key missing", "", {}, 936, StoppedAtRegistry("E;000015")},
        {"key of another root only", "[HKEY_CURRENT_USER\\Software\\QWK\\Velmora]\nClientPath=$ROOT\n", {}, 936,
         StoppedAtRegistry("E;000015")},
        {"ClientPath empty", kKey + "ClientPath=\nProfileType=1\n", {}, 936, StoppedAtRegistry("", "1")},
        {"ClientPath of another type", kKey + "ClientPath=dword:00000001\n", {}, 950,
         [] { auto e = StoppedAtRegistry("", ""); e.ui = e.sys = "950"; e.display = 2; e.data = 2; return e; }()},
        {"INI file missing: every default", key, {}, 936, ClientExpect{}},
        {"trailing separator kept single", kKey + "ClientPath=$ROOT/\n", {}, 936, ClientExpect{}},
        {"servers A;B; share the port", key,
         {{"VelmoraC.ini", "[Server Information]\nComputerName=A;B;\nServerPort=8000\n"}}, 936,
         With([](ClientExpect& e) { e.servers = {{"A", 8000}, {"B", 8000}}; })},
        {"A; B keeps the leading blank", key, {{"VelmoraC.ini", "[Server Information]\nComputerName=A; B\n"}}, 936,
         With([](ClientExpect& e) { e.servers = {{"A", 211}, {" B", 211}}; })},
        {"empty piece between two ;", key, {{"VelmoraC.ini", "[Server Information]\nComputerName= A;;C \n"}}, 936,
         With([](ClientExpect& e) { e.servers = {{"A", 211}, {"", 211}, {"C", 211}}; })},
        {"ComputerName blank", key, {{"VelmoraC.ini", "[Server Information]\nComputerName=\"   \"\n"}}, 936,
         With([](ClientExpect& e) {
             // A quoted run of blanks counts as no server. The load fails, yet values such as
             // LangType still hold their defaults; only servers and packages are empty.
             e.result = false;
             e.errorCode = "E;000016";
             e.servers = {};
             e.packages = {};
         })},
        {"ComputerName ; only", key,
         {{"VelmoraC.ini", "[Server Information]\nComputerName=;\n[CodePage]\nUICodePage=950\n"}}, 936,
         With([](ClientExpect& e) {
             // A lone separator names no server either, although an empty piece between two names,
             // as in the row "A;;C", is kept as a server with an empty name.
             e.result = false;
             e.errorCode = "E;000016";
             e.servers = {};
             e.packages = {};
             // The code page section still takes effect although the load fails, so a failed load
             // must not be taken to leave the modes at zero.
             e.ui = "950";
             e.display = 2;
             e.data = 2;
         })},
        {"port not a number", key, {{"VelmoraC.ini", "[Server Information]\nServerPort=abc\n"}}, 936, ClientExpect{}},
        {"profile on, no profile file: root file", key + "ProfileType=1\n",
         {{"VelmoraC.ini", "[Client Components]\nLangType=CHS\n"}}, 936, With([](ClientExpect& e) {
             // The user becomes the login name as soon as profiles are on, but without a profile
             // file both paths and the INI name stay at the root.
             e.profileType = "1";
             e.profileUser = "$USER";
             e.langType = "CHS";
         })},
        {"profile on with its own file", key + "ProfileType=1\n",
         {{"VelmoraC.ini", "[Client Components]\nLangType=CHS\n"},
          {"Profile/$USER/VelmoraC.ini", "[Client Components]\nLangType=CHT\n"}},
         936, With([](ClientExpect& e) {
             // With a profile file present the paths move to the user's folder, and its CHT is
             // used rather than the CHS of the root file.
             e.profileType = "1";
             e.profileUser = "$USER";
             e.profilePath = "$ROOT/Profile/$USER/";
             e.iniFileName = "$ROOT/Profile/$USER/VelmoraC.ini";
             e.langType = "CHT";
         })},
        {"profile type 0 is off", key + "ProfileType=0\n", {{"Profile/$USER/VelmoraC.ini", "[Client Components]\nLangType=CHT\n"}},
         936, With([](ClientExpect& e) { e.profileType = "0"; })},
        {"UI 950 on a 936 system", key, {{"VelmoraC.ini", "[CodePage]\nUICodePage=950\n"}}, 936,
         With([](ClientExpect& e) {
             // The database page is not set and stays at 936, so the interface differs from both
             // system and database and both modes become 2.
             e.ui = "950";
             e.display = 2;
             e.data = 2;
         })},
        {"UI 950 with database 950", key, {{"VelmoraC.ini", "[CodePage]\nUICodePage=950\nDBCodePage=950\n"}}, 936,
         With([](ClientExpect& e) {
             // Now the database agrees with the interface, which leaves only the display mode:
             // data stays 0.
             e.ui = "950";
             e.db = "950";
             e.display = 2;
         })},
        {"GB interface on a Big5 system, Big5 database", key,
         {{"VelmoraC.ini", "[CodePage]\nUICodePage=936\nDBCodePage=950\n"}}, 950, With([](ClientExpect& e) {
             // The reverse of the rows above: a 936 interface gives 4 against the 950 system and 1
             // against the 950 database.
             e.sys = "950";
             e.db = "950";
             e.display = 4;
             e.data = 1;
         })},
        {"system 950 defaults", key, {}, 950, With([](ClientExpect& e) {
             // Without UICodePage the interface follows the system, but the database keeps its own
             // default of 936. That is why data is 2 although no page was configured.
             e.ui = e.sys = "950";
             e.display = 2;
             e.data = 2;
         })},
        {"system 1252 is 437", key, {}, 1252, With([](ClientExpect& e) { e.ui = e.sys = "437"; })},
        {"package folders", key,
         {{"VelmoraC.ini", "[WorkDLLPath]\nA=\\Bin\nB=E:\\Lib\nC=/usr/lib/velmora\nD=pkg\\sub\\\nA=other\n"}}, 936,
         With([](ClientExpect& e) {
             // A single leading backslash and a bare name are both placed below the root, while a
             // drive or a leading slash marks a full path. The repeated name A still produces an
             // entry, but with the value of its first line, so "other" does not appear and
             // $ROOT/Bin/ does so twice.
             e.packages = {"$ROOT/Bin/", "E:/Lib/", "/usr/lib/velmora/", "$ROOT/pkg/sub/", "$ROOT/Bin/"};
         })},
        {"empty package section", key, {{"VelmoraC.ini", "[WorkDLLPath]\n; nothing\n"}}, 936, ClientExpect{}},
        {"SupportCallBack yes", key, {{"VelmoraC.ini", "[Server Information]\nSupportCallBack=yes\n"}}, 936,
         With([](ClientExpect& e) { e.supportCallBack = true; })},
        {"SupportCallBack 2 is false", key, {{"VelmoraC.ini", "[Server Information]\nSupportCallBack=2\n"}}, 936,
         ClientExpect{}},
        {"every other key, bad lines between", key,
         {{"VelmoraC.ini",
           "garbage before any section\n[ProductVersion]\nVersion=版本 8.0\nnot a key line\n[UserDefine]\n"
           "CreateGifBeforeSendOV=N\n[TaskMessageCenter Setting]\nAutoCheckNewMsg=0\nCheckInterval=5\nPopupMsg=0\n"
           "LoginCheck=1\n[Server Information]\nSupportCallBack=TRUE\nComputerName=srv;x\n"
           "TrustFile= /etc/velmora/ca.pem \nAccount=clerk\nPasswordFile=/home/clerk/.velmora-password\n"}},
         936, With([](ClientExpect& e) {
             // The blanks around the path in the file are trimmed. The stray lines before and
             // between the sections are skipped and do not end the load.
             e.trustFile = "/etc/velmora/ca.pem";
             e.account = "clerk";
             e.passwordFile = "/home/clerk/.velmora-password";
             // Non-ASCII text makes the trip through the 936 file and comes back as UTF-8.
             e.productVersion = "版本 8.0";
             e.createGif = "N";
             e.autoCheck = "0";
             e.interval = "5";
             e.popup = "0";
             e.loginCheck = "1";
             e.supportCallBack = true;
             // ServerPort is absent, so both names get the default 211.
             e.servers = {{"srv", 211}, {"x", 211}};
         })},
    };
    for (const ClientFixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        Install(f.registry, f.files, f.sysCodePage);
        TVelmoraIniC config;
        const ClientExpect& e = f.expect;
        // The constructor has already loaded once, so this is a second pass over the same files.
        // It must replace the earlier results: a package list that was merely appended to would
        // show up doubled.
        EXPECT_EQ(config.Load(), e.result);
        EXPECT_EQ(config.ErrorCode, e.errorCode);
        EXPECT_EQ(config.RootPath, Expand(e.rootPath));
        EXPECT_EQ(config.ProfilePath, Expand(e.profilePath));
        EXPECT_EQ(config.ProfileType, e.profileType);
        EXPECT_EQ(config.ProfileUser, Expand(e.profileUser));
        EXPECT_EQ(config.IniFileName, Expand(e.iniFileName));
        EXPECT_EQ(config.UICodePage, e.ui);
        EXPECT_EQ(config.DBCodePage, e.db);
        EXPECT_EQ(config.SysCodePage, e.sys);
        EXPECT_EQ(config.DisplayMode, e.display);
        EXPECT_EQ(config.DataMode, e.data);
        EXPECT_EQ(config.SupportCallBack, e.supportCallBack);
        // No servers means an unassigned variant, not an array of length zero, so code that asks
        // for bounds has to test IsEmpty first.
        if (e.servers.empty()) {
            EXPECT_TRUE(config.Servers.IsEmpty());
        } else {
            // The first dimension picks the field, 0 for the name and 1 for the port; the second
            // is the server. "A;B;" with port 8000 gives {0,1} = "B" and {1,1} = 8000. The bounds
            // are asserted because the loop below indexes by them.
            ASSERT_EQ(config.Servers.DimCount(), 2);
            EXPECT_EQ(config.Servers.LowBound(1), 0);
            EXPECT_EQ(config.Servers.HighBound(1), 1);
            EXPECT_EQ(config.Servers.LowBound(2), 0);
            ASSERT_EQ(config.Servers.HighBound(2), static_cast<int>(e.servers.size()) - 1);
            for (int i = 0; i < static_cast<int>(e.servers.size()); ++i) {
                EXPECT_EQ(config.Servers.GetElement({0, i}).AsString(), e.servers[i].first);
                // The port has to be stored as a number, which is checked apart from its value.
                EXPECT_TRUE(config.Servers.GetElement({1, i}).IsOrdinal());
                EXPECT_EQ(config.Servers.GetElement({1, i}).AsInteger(), e.servers[i].second);
            }
        }
        std::vector<std::string> packages;
        for (const std::string& p : e.packages) packages.push_back(Expand(p));
        // Compares order and duplicates as well as content, so packages must keep the order of the
        // INI section.
        EXPECT_EQ(config.PackagePaths, packages);
        EXPECT_EQ(config.LangType, e.langType);
        EXPECT_EQ(config.ProductVersion, e.productVersion);
        EXPECT_EQ(config.CreateGifBeforeSendOV, e.createGif);
        EXPECT_EQ(config.AutoCheckNewMsg, e.autoCheck);
        EXPECT_EQ(config.CheckInterval, e.interval);
        EXPECT_EQ(config.PopupMsg, e.popup);
        EXPECT_EQ(config.LoginCheck, e.loginCheck);
        EXPECT_EQ(config.TrustFile, e.trustFile);
        EXPECT_EQ(config.Account, e.account);
        EXPECT_EQ(config.PasswordFile, e.passwordFile);
    }
}

TEST_F(ConfigFixture, ReloadSeesTheFilesAsTheyAreNow) {
    Install(kKey + "ClientPath=$ROOT\n", {{"VelmoraC.ini", "[Server Information]\nComputerName=A\n"}}, 936);
    TVelmoraIniC config;
    // Read without calling Load, which shows that the constructor fills the object.
    EXPECT_EQ(config.Servers.GetElement({0, 0}).AsString(), "A");
    // Opening for output truncates the file, so A is gone from disk while the object still holds
    // it until the next Load.
    std::ofstream(root_ / "VelmoraC.ini") << "[Server Information]\nComputerName=B\n";
    ASSERT_TRUE(config.Load());
    EXPECT_EQ(config.Servers.GetElement({0, 0}).AsString(), "B");
    guard_.reset();
    // An empty hive has no key at all, so the next load stops at the registry. The object held a
    // good configuration until then, and the checks below require that nothing of it survives.
    guard_ = std::make_unique<TRegistryOverride>(TRegistryHive::FromText(""));
    EXPECT_FALSE(config.Load());
    EXPECT_EQ(config.ErrorCode, "E;000015");
    EXPECT_TRUE(config.Servers.IsEmpty());
    EXPECT_TRUE(config.PackagePaths.empty());
    EXPECT_EQ(config.RootPath, "");
}

// As on the client side, the defaults describe a load without an INI file. The rows of the table
// are the main, temporary, password-control and exchange entries. A column's meaning depends on
// its row: column 5 is a server name for the main database and a driver name for the temporary
// one.
struct ServerExpect {
    bool result = true;
    std::string errorCode;
    std::string iniFileName = "$ROOT/VelmoraS.ini";
    std::string ui = "936", db = "936";
    int display = 0, data = 0;
    bool supportCallBack = false;
    // Rows of DBSettings as texts; "-" for a cell that stays unassigned.
    std::vector<std::vector<std::string>> rows = {
        {"Vexlor", "sa", "", "MSSQL", "", "", "300", "3000"},
        {"VexlorTemp", "sa", "", "PARADOX", "", "PostgreSQL", "300", "3000"},
        {"", "211", "1024", "Chinese_Taiwan_Stroke_BIN", "-", "-", "-", "-"},
        {"EDIDATA", "sa", "", "-", "-", "-", "-", "-"},
    };
    int dbKind = 0;
    std::string controlAddress, otherControlAddress;
    std::vector<std::string> packages = {"$ROOT/S_PKG/"};
    std::string productVersion;
};

struct ServerFixture {
    std::string name;
    std::string registry;
    std::string ini;  // VelmoraS.ini, none when empty
    int sysCodePage;
    ServerExpect expect;
};

// The server counterpart of With: defaults first, then the row's changes.
ServerExpect WithS(std::function<void(ServerExpect&)> change) {
    ServerExpect e;
    change(e);
    return e;
}

TEST_F(ConfigFixture, ServerConfigurationTable) {
    const std::string key = kKey + "ServerPath=$ROOT\n";
    // The stored forms are produced by the encoder, so the table holds no encoded text of its own.
    // The semicolon in the second password checks that a decoded value is not cut at a separator.
    const std::string mainPw = EncodeSQLSa("main secret"), tempPw = EncodeSQLSa("temp;secret");
    const ServerFixture fixtures[] = {
        {"registry key missing", "", "", 936, WithS([](ServerExpect& e) {
             // The code pages and modes keep their defaults even here, so only the members filled
             // after the registry step are cleared.
             e.result = false;
             e.errorCode = "E;000015";
             e.iniFileName = "";
             e.rows = {};
             e.packages = {};
         })},
        {"ServerPath empty", kKey + "ClientPath=$ROOT\n", "", 936, WithS([](ServerExpect& e) {
             // The key exists but holds only ClientPath, so the load fails without an error code,
             // just as an empty ClientPath does for the client.
             e.result = false;
             e.iniFileName = "";
             e.rows = {};
             e.packages = {};
         })},
        {"INI file missing: every default", key, "", 936, ServerExpect{}},
        {"every key", key,
         "[ProductVersion]\nVersion=8\n[CodePage]\nUICodePage=950\n[DBE Setting]\nMainAlias=M\nMainUserName=u1\n"
         "XXXXXX=" + mainPw + "\nMainDBType=oracle\nMainDBName=db1\nMainServerName=host1\nSystemControlAddress=ctl\n"
         "OtherSystemControlAddress=  \nMainConnectionTimeOut=30\nMainCommandTimeOut=x\nTempAlias=T\nTempUserName=u2\n"
         "TempPassword=" + tempPw + "\nTempDBType=SQLITE\nTempDBName=db2\nTempDriverName=drv\nTempConnectionTimeOut=31\n"
         "TempCommandTimeOut=32\nDataBaseCodeOrder=Order\nEctAlias=E\nEctUserName=u3\nEctPassword=KG1:stored\n"
         "[DBPasswordCtrl]\nComputerName=  pwhost  \nServerPort=9\nClientSocketPort=10\nSupportCallBack=Y\n"
         "[WorkDLLPath]\nX=\\srv\n",
         936, WithS([](ServerExpect& e) {
             // The database page is not configured and stays at 936, hence 2 for both modes.
             e.ui = "950";
             e.display = 2;
             e.data = 2;
             e.supportCallBack = true;
             // The main and temporary passwords come back decoded, but the exchange password is
             // returned exactly as stored. MainCommandTimeOut=x is not a number and falls back to
             // 3000, and the blanks around pwhost are trimmed.
             e.rows = {
                 {"M", "u1", "main secret", "oracle", "db1", "host1", "30", "3000"},
                 {"T", "u2", "temp;secret", "SQLITE", "db2", "drv", "31", "32"},
                 {"pwhost", "9", "10", "Order", "-", "-", "-", "-"},
                 {"E", "u3", "KG1:stored", "-", "-", "-", "-", "-"},
             };
             // The kind follows from MainDBType: 0 for the default MSSQL, 1 for oracle even in
             // lower case, 2 for DB2.
             e.dbKind = 1;
             e.controlAddress = "ctl";
             // The configured value is only blanks, so it counts as missing and the main server's
             // name is used instead.
             e.otherControlAddress = "host1";
             e.packages = {"$ROOT/srv/"};
             e.productVersion = "8";
         })},
        {"DB2", key, "[DBE Setting]\nMainDBType=DB2\nMainServerName=h\n", 936, WithS([](ServerExpect& e) {
             e.rows[0][3] = "DB2";
             e.rows[0][5] = "h";
             e.dbKind = 2;
             // Neither address is configured here, so both fall back to the main server's name.
             e.controlAddress = e.otherControlAddress = "h";
         })},
        {"undecodable password", key, "[DBE Setting]\nXXXXXX=not-a-stored-password\n", 936,
         WithS([](ServerExpect& e) { e.rows[0][2] = SaDecodeErrorMarker; })},
    };
    for (const ServerFixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        std::vector<std::pair<std::string, std::string>> files;
        // An empty text means that no file is written, which is how the rows for missing keys and
        // the defaults row are told apart from an existing INI.
        if (!f.ini.empty()) files.emplace_back("VelmoraS.ini", f.ini);
        Install(f.registry, files, f.sysCodePage);
        TVelmoraIniS config;
        const ServerExpect& e = f.expect;
        // Again the second load, after that of the constructor, and again it must give the same
        // outcome.
        EXPECT_EQ(config.Load(), e.result);
        EXPECT_EQ(config.ErrorCode, e.errorCode);
        EXPECT_EQ(config.IniFileName, Expand(e.iniFileName));
        EXPECT_EQ(config.UICodePage, e.ui);
        EXPECT_EQ(config.DBCodePage, e.db);
        EXPECT_EQ(config.DisplayMode, e.display);
        EXPECT_EQ(config.DataMode, e.data);
        EXPECT_EQ(config.SupportCallBack, e.supportCallBack);
        if (e.rows.empty()) {
            EXPECT_TRUE(config.DBSettings.IsEmpty());
        } else {
            // The table is a full 4 by 8 grid whichever rows use fewer columns. The bounds are
            // asserted so that the loops below cannot index outside it.
            ASSERT_EQ(config.DBSettings.DimCount(), 2);
            ASSERT_EQ(config.DBSettings.HighBound(1), 3);
            ASSERT_EQ(config.DBSettings.HighBound(2), 7);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 8; ++c) {
                    const OleVariant& cell = config.DBSettings.GetElement({r, c});
                    // Unassigned and empty text are different results: the default main password
                    // is an empty string, while the unused tail of the exchange row was never set.
                    if (e.rows[r][c] == "-")
                        EXPECT_TRUE(cell.IsEmpty()) << r << "," << c;
                    else
                        EXPECT_EQ(VarToStr(cell), e.rows[r][c]) << r << "," << c;
                }
            // Comparing as text hides the type, so the numeric cells are checked separately: the
            // timeouts of the first two rows and the two ports of the third.
            for (auto [r, c] : {std::pair{0, 6}, {0, 7}, {1, 6}, {1, 7}, {2, 1}, {2, 2}})
                EXPECT_TRUE(config.DBSettings.GetElement({r, c}).IsOrdinal()) << r << "," << c;
        }
        EXPECT_EQ(config.ServerDBKind, e.dbKind);
        EXPECT_EQ(config.SystemControlAddress, e.controlAddress);
        EXPECT_EQ(config.OtherSystemControlAddress, e.otherControlAddress);
        std::vector<std::string> packages;
        for (const std::string& p : e.packages) packages.push_back(Expand(p));
        EXPECT_EQ(config.PackagePaths, packages);
        EXPECT_EQ(config.ProductVersion, e.productVersion);
    }
}

// The same files on both builds: the older one reads no message-centre section and no control
// addresses (and so gives no fallback to the main server).
TEST_F(ConfigFixture, OlderBuildSkipsMessageCentreAndControlAddresses) {
    struct Case {
        const char* build;
        TBuildFeatures features;
        std::vector<std::string> messageCentre;  // AutoCheckNewMsg, CheckInterval, PopupMsg, LoginCheck
        std::string control, other;
    };
    // The expected values differ from the defaults "1", "1", "1", "0", so the current build must
    // really have read the section. The older build leaves the members empty and does not fill in
    // defaults.
    const Case cases[] = {
        {"current", CurrentBuildFeatures(), {"0", "5", "0", "1"}, "ctl", "host1"},
        {"older", OlderBuildFeatures(), {"", "", "", ""}, "", ""},
    };
    const std::string centre = "[TaskMessageCenter Setting]\nAutoCheckNewMsg=0\nCheckInterval=5\nPopupMsg=0\nLoginCheck=1\n";
    const std::string client = "[Server Information]\nComputerName=srv\n[Client Components]\nLangType=CHS\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build);
        // Has to exist before the configurations are constructed, because their constructors load
        // under the features in force; it ends with the row.
        TBuildFeaturesScope scope(c.features);
        // Both paths name the same root, so the client and server files can be loaded from one
        // installation.
        Install(kKey + "ClientPath=$ROOT\nServerPath=$ROOT\n",
                {{"VelmoraC.ini", client + centre},
                 {"VelmoraS.ini", "[DBE Setting]\nMainServerName=host1\nSystemControlAddress=ctl\n"}},
                936);
        TVelmoraIniC withCentre;
        EXPECT_EQ((std::vector<std::string>{withCentre.AutoCheckNewMsg, withCentre.CheckInterval, withCentre.PopupMsg,
                                            withCentre.LoginCheck}),
                  c.messageCentre);
        // Sections outside the message centre must load alike on both builds.
        EXPECT_EQ(withCentre.LangType, "CHS");
        EXPECT_EQ(withCentre.Servers.GetElement({0, 0}).AsString(), "srv");
        TVelmoraIniS server;
        EXPECT_EQ(server.SystemControlAddress, c.control);
        EXPECT_EQ(server.OtherSystemControlAddress, c.other);
        // The older build still reads the main server name; what it lacks is only the fallback
        // that copies it into the control address.
        EXPECT_EQ(VarToStr(server.DBSettings.GetElement({0, TVelmoraIniS::colServerName})), "host1");
        if (!c.features.MessageCentreSettings) {
            // The section changes nothing: the same file without it loads alike.
            std::ofstream(root_ / "VelmoraC.ini") << client;
            TVelmoraIniC without;
            // The four values were already found empty above for this build, so equal joined texts
            // mean that each is empty here too.
            EXPECT_EQ(without.AutoCheckNewMsg + without.CheckInterval + without.PopupMsg + without.LoginCheck,
                      withCentre.AutoCheckNewMsg + withCentre.CheckInterval + withCentre.PopupMsg + withCentre.LoginCheck);
            EXPECT_EQ(without.LangType, withCentre.LangType);
        }
    }
}

TEST_F(ConfigFixture, UndecodablePasswordIsReportedWithoutTheStoredText) {
    // The text starts like a stored password but does not decode. Its tail is a recognisable word
    // that can be searched for in the log.
    Install(kKey + "ServerPath=$ROOT\n", {{"VelmoraS.ini", "[DBE Setting]\nTempPassword=KG1:0011secretish\n"}}, 936);
    TVelmoraIniS config;
    // Callers get the marker in the password cell instead of an exception, so the load itself goes
    // through.
    EXPECT_EQ(VarToStr(config.DBSettings.GetElement({1, 2})), SaDecodeErrorMarker);
    bool found = false;
    // The log folder lies below the installation root. If it was not created the iterator throws
    // and the test fails.
    for (auto& entry : fs::directory_iterator(root_ / "Log")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // Guards against an empty folder, where the checks in this loop would pass without having
        // run.
        found = true;
        EXPECT_EQ(text.str().find("secretish"), std::string::npos);
        // The log is written in the system code page, so the message has to be converted before it
        // is searched for in the raw bytes.
        EXPECT_NE(text.str().find(ToCodePage("解析 Sa 时发生错误!", 936)), std::string::npos);
    }
    EXPECT_TRUE(found);
}

TEST_F(ConfigFixture, LoginCheck) {
    struct Case { std::string ini; int row; bool refused; };
    const std::string pw = EncodeSQLSa("pw");
    // A login as sa with an empty password is refused, whatever the letter case of the name,
    // unless AllowEmptyPassword is set; another user name passes without one. A password that
    // cannot be decoded is refused even when empty ones are allowed.
    const Case cases[] = {
        {"", TVelmoraIniS::dbMain, true},  // default user, empty password
        {"[DBE Setting]\nAllowEmptyPassword=1\n", TVelmoraIniS::dbMain, false},
        {"[DBE Setting]\nXXXXXX=" + pw + "\n", TVelmoraIniS::dbMain, false},
        {"[DBE Setting]\nMainUserName=app\n", TVelmoraIniS::dbMain, false},
        {"[DBE Setting]\nXXXXXX=broken\nAllowEmptyPassword=1\n", TVelmoraIniS::dbMain, true},
        {"[DBE Setting]\nTempUserName=SA\n", TVelmoraIniS::dbTemp, true},
        {"[DBE Setting]\nEctPassword=x\n", TVelmoraIniS::dbExchange, false},
        {"", TVelmoraIniS::dbPasswordCtrl, true},  // no login in that row
    };
    for (const Case& c : cases) {
        // Rows without settings still get a file holding one newline, so these logins come from
        // the defaults of an existing INI.
        Install(kKey + "ServerPath=$ROOT\n", {{"VelmoraS.ini", c.ini.empty() ? "\n" : c.ini}}, 936);
        TVelmoraIniS config;
        // A refusal is an EDatabaseError and an accepted login returns quietly, so callers need no
        // result to test.
        if (c.refused)
            EXPECT_THROW(config.CheckLogin(c.row), EDatabaseError) << c.ini;
        else
            EXPECT_NO_THROW(config.CheckLogin(c.row)) << c.ini;
    }
}

TEST(VelmoraPaths, MakeAbsolutePath) {
    struct Case { std::string path, root, expected; };
    const Case cases[] = {
        {"\\Bin\\", "D:\\App\\", "D:/App/Bin/"},
        {"E:\\Lib\\", "D:\\App\\", "E:/Lib/"},
        {"\\\\server\\share\\", "/opt/app/", "//server/share/"},
        {"/usr/lib/", "/opt/app/", "/usr/lib/"},
        {"\\Bin\\", "/opt/app/", "/opt/app/Bin/"},
        {"pkg\\", "/opt/app/", "/opt/app/pkg/"},
        {"", "/opt/app/", "/opt/app/"},
    };
    for (const Case& c : cases) EXPECT_EQ(MakeAbsolutePath(c.path, c.root), c.expected) << c.path;
}

TEST(VelmoraPaths, ConfigFolder) {
    struct Case { std::string path, expected; };
    // A trailing slash is added only where none is present. The empty path stays empty: turning it
    // into "/" would make an unset folder look like the root of the file system.
    const Case cases[] = {{"D:\\App", "D:/App/"}, {"/opt/app/", "/opt/app/"}, {"/opt/app", "/opt/app/"}, {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(ConfigFolder(c.path), c.expected) << c.path;
}

}  // namespace
