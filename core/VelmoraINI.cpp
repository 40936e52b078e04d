// Loading of the client and server configuration snapshots. Nothing here raises for a missing key,
// file or value: each gives its default or the error code the callers test.
#include "core/VelmoraINI.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "core/BuildVariant.h"
#include "core/KestrelGeneratorU.h"
#include "platform/classes/IniFiles.h"
#include "platform/classes/Registry.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Builds the client and server snapshots in the same steps: reset the fields, read the registry
// key, choose the INI file, read its values, then derive the conversion modes. OpenConfig does the
// shared first part and each Load adds its own fields, so a Load that returns false leaves reset
// values rather than those of an earlier load. The path helpers turn configured folders into
// absolute ones below RootPath, which must already end with a separator. CheckLogin works later on
// the settings array that the server's Load filled.
bool EndsWithSeparator(std::string_view path) { return !path.empty() && (path.back() == '\\' || path.back() == '/'); }

// Letter case is ignored; other texts, including an empty one, count as false.
bool IsTrueText(std::string_view text) {
    return SameText(text, "1") || SameText(text, "Y") || SameText(text, "YES") || SameText(text, "TRUE");
}

std::string SystemCodePageText() {
    int cp = SystemCodePage();
    return cp == 936 || cp == 950 ? IntToStr(cp) : "437";
}

// The registry part both loaders share. A value of another type than text counts as absent.
enum class RegistryResult { Ok, KeyMissing };

// Writes its two outputs only once the key is open, so with a missing key the caller's defaults
// stay. With the key present, an absent ProfileType replaces the caller's "0" by "".
RegistryResult ReadInstallKey(const char* rootValue, std::string& root, std::string& profileType) {
    try {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly(VelmoraRegistryKey)) return RegistryResult::KeyMissing;
        auto text = [&](const char* name) {
            return reg.GetDataType(name) == TRegDataType::rdString ? reg.ReadString(name) : std::string();
        };
        root = text(rootValue);
        profileType = text("ProfileType");
        return RegistryResult::Ok;
    } catch (const Exception&) {
        return RegistryResult::KeyMissing;  // an unreadable registry file: as good as no key
    }
}

// Steps shared by both loaders after the registry: profile folder, INI file name.
void LocateIniFile(const std::string& rootPath, const std::string& profileType, const char* fileName,
                   std::string& profilePath, std::string& profileUser, std::string& iniFileName) {
    // Both "" and "0" mean no per-user profiles, which covers an absent registry value as well.
    if (!profileType.empty() && profileType != "0") {
        // The name becomes one folder name in the path, so it is sanitized first. Root "/opt/app/"
        // and user "user1" give "/opt/app/Profile/user1/".
        std::string user = SanitizeFileNameComponent(GetLoginUserName());
        profilePath = rootPath + "Profile/" + user + "/";
        profileUser = user;
    } else {
        profilePath = rootPath;
    }
    iniFileName = profilePath + fileName;
    // A user without a file of their own shares the one in the root. Only the path falls back:
    // profileUser keeps the user's name. The root file is not tested, so when it is missing too
    // the reads that follow give their defaults.
    if (!FileExists(iniFileName)) {
        profilePath = rootPath;
        iniFileName = rootPath + fileName;
    }
}

// The start both loaders share: every common field reset (a reload never mixes two files), the
// code-page defaults, the registry key, then the profile folder and file. False when there is no
// file to read, with ErrorCode set when the key is missing.
template <class Config>
bool OpenConfig(Config& c, const char* rootValue, const char* fileName) {
    c.RootPath.clear();
    c.ProfilePath.clear();
    c.IniFileName.clear();
    c.ErrorCode.clear();
    c.SupportCallBack = false;
    c.PackagePaths.clear();
    c.ProductVersion.clear();
    c.ProfileType = "0";
    c.ProfileUser = "Default";
    c.DBCodePage = "936";
    c.SysCodePage = SystemCodePageText();
    c.UICodePage = c.SysCodePage;
    // Derived from the defaults already, so that the modes fit the code pages even when loading
    // stops below. On a 950 system the defaults are UI 950 and database 936, which gives
    // cpmGBToBig5 for both modes.
    DeriveCodePageModes(c.UICodePage, c.DBCodePage, c.SysCodePage, c.DisplayMode, c.DataMode);

    std::string root;
    if (ReadInstallKey(rootValue, root, c.ProfileType) == RegistryResult::KeyMissing) {
        c.ErrorCode = ErrRegistryKeyMissing;
        return false;
    }
    // The key exists but names no folder: ErrorCode stays empty, and the empty RootPath is what
    // tells this case apart.
    if (root.empty()) return false;
    c.RootPath = ConfigFolder(root);
    LocateIniFile(c.RootPath, c.ProfileType, fileName, c.ProfilePath, c.ProfileUser, c.IniFileName);
    return true;
}

std::vector<std::string> ReadPackagePaths(TIniFile& ini, const std::string& rootPath, const char* defaultFolder) {
    std::vector<std::string> paths;
    for (const std::string& key : ini.ReadSection("WorkDLLPath")) {
        std::string value = ini.ReadString("WorkDLLPath", key, "");
        // The separator is added before the path is resolved, so "PKG" becomes root + "PKG/". An
        // empty value turns into "\", which is root-relative and gives the root itself.
        if (!EndsWithSeparator(value)) value += "\\";
        paths.push_back(MakeAbsolutePath(value, rootPath));
    }
    // The default folder stands in only when the section lists no key; it is not added to
    // configured ones.
    if (paths.empty()) paths.push_back(rootPath + defaultFolder);
    return paths;
}

// The decoder's output is stored without a test here. CheckLogin compares it with
// SaDecodeErrorMarker, so an unreadable password stops the login and not the loading.
std::string DecodedPassword(TIniFile& ini, const char* key) {
    std::string password;
    DecodeSQLSa(ini.ReadString("DBE Setting", key, ""), password);
    return password;
}

}  // namespace

// The display mode depends on UI and system, the data mode on UI and database. UI 936 with
// database 950 on a 950 system gives cpmGBOnBig5 for display and cpmBig5ToGB for data; with 936
// for all three both are cpmNone.
void DeriveCodePageModes(const std::string& ui, const std::string& db, const std::string& sys, TCodePageMode& display,
                         TCodePageMode& data) {
    display = ui == "950" ? cpmGBToBig5 : (ui == "936" && sys == "950") ? cpmGBOnBig5 : cpmNone;
    data = (ui == "950" && db == "936") ? cpmGBToBig5 : (ui == "936" && db == "950") ? cpmBig5ToGB : cpmNone;
}

std::string MakeAbsolutePath(std::string_view path, std::string_view root) {
    // The cast keeps bytes above 0x7F from reaching isalpha as negative values, which is
    // undefined. The size tests guard the access to the second character.
    bool drive = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    bool share = path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    // Shares must be recognised before the single "\" below, or "\\host" would lose its first
    // character and land under the root.
    if (drive || share || (!path.empty() && path[0] == '/')) return NormalizePath(path);
    // Root "/opt/app/" and path "\PKG\" give "/opt/app/PKG/". No separator is put between the
    // parts, so the root has to end with one.
    if (!path.empty() && path[0] == '\\') return NormalizePath(root) + NormalizePath(path.substr(1));
    return NormalizePath(root) + NormalizePath(path);
}

std::string ConfigFolder(std::string_view path) {
    std::string out = NormalizePath(path);
    if (!out.empty() && out.back() != '/') out += '/';
    return out;
}

std::string GetLoginUserName() {
    // The strings of the passwd entry live in this buffer, so the name must be copied into the
    // returned string before the buffer goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with found left null, so both are tested before the
    // environment is tried.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    for (const char* name : {"USER", "LOGNAME"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return {};
}

// ---- TVelmoraIniC ---------------------------------------------------------------------------------

TVelmoraIniC::TVelmoraIniC() { Load(); }

bool TVelmoraIniC::Load() {
    Servers = OleVariant();
    for (std::string* text : {&LangType, &CreateGifBeforeSendOV, &AutoCheckNewMsg, &CheckInterval, &PopupMsg,
                              &LoginCheck})
        text->clear();
    if (!OpenConfig(*this, "ClientPath", "VelmoraC.ini")) return false;

    TIniFile ini(IniFileName);
    LangType = ini.ReadString("Client Components", "LangType", "ENG");
    ProductVersion = ini.ReadString("ProductVersion", "Version", "");
    CreateGifBeforeSendOV = ini.ReadString("UserDefine", "CreateGifBeforeSendOV", "Y");
    UICodePage = ini.ReadString("CodePage", "UICodePage", SysCodePage);
    DBCodePage = ini.ReadString("CodePage", "DBCodePage", "936");
    SupportCallBack = IsTrueText(ini.ReadString("Server Information", "SupportCallBack", "0"));
    std::string servers = ini.ReadString("Server Information", "ComputerName", "127.0.0.1");
    int port = ini.ReadInteger("Server Information", "ServerPort", 211);
    TrustFile = Trim(ini.ReadString("Server Information", "TrustFile", ""));
    Account = Trim(ini.ReadString("Server Information", "Account", ""));
    PasswordFile = Trim(ini.ReadString("Server Information", "PasswordFile", ""));
    if (BuildFeatures().MessageCentreSettings) {  // the older build has no message centre: fields stay empty
        AutoCheckNewMsg = ini.ReadString("TaskMessageCenter Setting", "AutoCheckNewMsg", "1");
        CheckInterval = ini.ReadString("TaskMessageCenter Setting", "CheckInterval", "1");
        PopupMsg = ini.ReadString("TaskMessageCenter Setting", "PopupMsg", "1");
        LoginCheck = ini.ReadString("TaskMessageCenter Setting", "LoginCheck", "0");
    }
    // The modes follow the code pages just read, also when the server list below turns out empty,
    // so that the snapshot never pairs a code page with the mode of another.
    DeriveCodePageModes(UICodePage, DBCodePage, SysCodePage, DisplayMode, DataMode);

    servers = Trim(servers);
    if (!servers.empty() && servers.back() == ';') servers.pop_back();
    if (servers.empty()) {
        ErrorCode = ErrNoServer;
        return false;
    }
    std::vector<std::string> addresses;
    for (;;) {
        size_t at = servers.find(';');
        addresses.push_back(servers.substr(0, at));  // not trimmed again: "A; B" keeps " B"
        if (at == std::string::npos) break;
        servers.erase(0, at + 1);
    }
    Servers = OleVariant::CreateArray({{0, 1}, {0, static_cast<int>(addresses.size()) - 1}});
    for (int i = 0; i < static_cast<int>(addresses.size()); ++i) {
        Servers.PutElement({0, i}, OleVariant(addresses[i]));
        Servers.PutElement({1, i}, OleVariant(port));
    }
    PackagePaths = ReadPackagePaths(ini, RootPath, "C_PKG/");
    return true;
}

// ---- TVelmoraIniS ---------------------------------------------------------------------------------

TVelmoraIniS::TVelmoraIniS() { Load(); }

bool TVelmoraIniS::Load() {
    AllowEmptyPassword = false;
    // An unloaded snapshot is one whose DBSettings is no array, which CheckLogin tests.
    DBSettings = OleVariant();
    ServerDBKind = 0;
    SystemControlAddress.clear();
    OtherSystemControlAddress.clear();
    if (!OpenConfig(*this, "ServerPath", "VelmoraS.ini")) return false;

    TIniFile ini(IniFileName);
    const char* dbe = "DBE Setting";
    ProductVersion = ini.ReadString("ProductVersion", "Version", "");
    UICodePage = ini.ReadString("CodePage", "UICodePage", SysCodePage);
    DBCodePage = ini.ReadString("CodePage", "DBCodePage", "936");

    // Four rows of eight columns. The password-control row fills columns 0 to 3 and the exchange
    // row 0 to 2; their other cells are not set here.
    DBSettings = OleVariant::CreateArray({{0, 3}, {0, 7}});
    auto put = [&](int row, int col, const OleVariant& v) { DBSettings.PutElement({row, col}, v); };
    put(dbMain, colAlias, ini.ReadString(dbe, "MainAlias", "Vexlor"));
    put(dbMain, colUserName, ini.ReadString(dbe, "MainUserName", "sa"));
    put(dbMain, colPassword, DecodedPassword(ini, "XXXXXX"));
    put(dbMain, colDBType, ini.ReadString(dbe, "MainDBType", "MSSQL"));
    put(dbMain, colDBName, ini.ReadString(dbe, "MainDBName", ""));
    std::string mainServer = ini.ReadString(dbe, "MainServerName", "");
    put(dbMain, colServerName, mainServer);
    if (BuildFeatures().SystemControlAddresses) {  // the older build neither reads them nor falls back
        SystemControlAddress = ini.ReadString(dbe, "SystemControlAddress", "");
        // A value of blanks counts as missing, but one with text is kept untrimmed.
        if (Trim(SystemControlAddress).empty()) SystemControlAddress = mainServer;
        OtherSystemControlAddress = ini.ReadString(dbe, "OtherSystemControlAddress", "");
        if (Trim(OtherSystemControlAddress).empty()) OtherSystemControlAddress = mainServer;
    }
    put(dbMain, colConnectionTimeOut, ini.ReadInteger(dbe, "MainConnectionTimeOut", 300));
    put(dbMain, colCommandTimeOut, ini.ReadInteger(dbe, "MainCommandTimeOut", 3000));

    put(dbTemp, colAlias, ini.ReadString(dbe, "TempAlias", "VexlorTemp"));
    put(dbTemp, colUserName, ini.ReadString(dbe, "TempUserName", "sa"));
    put(dbTemp, colPassword, DecodedPassword(ini, "TempPassword"));
    put(dbTemp, colDBType, ini.ReadString(dbe, "TempDBType", "PARADOX"));
    put(dbTemp, colDBName, ini.ReadString(dbe, "TempDBName", ""));
    // In the temporary row this column carries the driver name, not a server.
    put(dbTemp, colServerName, ini.ReadString(dbe, "TempDriverName", "PostgreSQL"));
    put(dbTemp, colConnectionTimeOut, ini.ReadInteger(dbe, "TempConnectionTimeOut", 300));
    put(dbTemp, colCommandTimeOut, ini.ReadInteger(dbe, "TempCommandTimeOut", 3000));

    // This row does not follow the col constants: 0 is the computer name, 1 its port, 2 the client
    // socket port and 3 the code order. CheckLogin therefore refuses it.
    put(dbPasswordCtrl, 0, Trim(ini.ReadString("DBPasswordCtrl", "ComputerName", "")));
    put(dbPasswordCtrl, 1, ini.ReadInteger("DBPasswordCtrl", "ServerPort", 211));
    put(dbPasswordCtrl, 2, ini.ReadInteger("DBPasswordCtrl", "ClientSocketPort", 1024));
    SupportCallBack = IsTrueText(ini.ReadString("DBPasswordCtrl", "SupportCallBack", "0"));
    put(dbPasswordCtrl, 3, ini.ReadString(dbe, "DataBaseCodeOrder", "Chinese_Taiwan_Stroke_BIN"));

    put(dbExchange, colAlias, ini.ReadString(dbe, "EctAlias", "EDIDATA"));
    put(dbExchange, colUserName, ini.ReadString(dbe, "EctUserName", "sa"));
    put(dbExchange, colPassword, ini.ReadString(dbe, "EctPassword", ""));

    AllowEmptyPassword = IsTrueText(ini.ReadString(dbe, "AllowEmptyPassword", "0"));
    std::string dbType = ini.ReadString(dbe, "MainDBType", "MSSQL");
    // A type other than ORACLE or DB2, in any letter case, gives 0, the same as the default MSSQL.
    ServerDBKind = SameText(dbType, "ORACLE") ? 1 : SameText(dbType, "DB2") ? 2 : 0;
    DeriveCodePageModes(UICodePage, DBCodePage, SysCodePage, DisplayMode, DataMode);
    PackagePaths = ReadPackagePaths(ini, RootPath, "S_PKG/");
    return true;
}

// Raises on refusal and returns quietly otherwise. The row is checked before the array, and the
// array before its cells are read.
void TVelmoraIniS::CheckLogin(int row) const {
    if (row != dbMain && row != dbTemp && row != dbExchange)
        throw EDatabaseError("Database settings row " + IntToStr(row) + " holds no login");
    if (!DBSettings.IsArray()) throw EDatabaseError("No server configuration is loaded");
    std::string user = VarToStr(DBSettings.GetElement({row, colUserName}));
    std::string password = VarToStr(DBSettings.GetElement({row, colPassword}));
    // Comes before the empty-password test, so an unreadable password is refused for every user,
    // whatever AllowEmptyPassword says.
    if (password == SaDecodeErrorMarker)
        throw EDatabaseError("The stored password of database user \"" + user + "\" could not be read");
    // "SA" with an empty password is refused unless allowed; another user name with an empty
    // password passes.
    if (SameText(user, "sa") && password.empty() && !AllowEmptyPassword)
        throw EDatabaseError("Login as \"" + user +
                             "\" with an empty password is refused; [DBE Setting] AllowEmptyPassword=1 allows it");
}
