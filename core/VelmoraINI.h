// Client and server configuration snapshots: the installation's registry key, then VelmoraC.ini or
// VelmoraS.ini in the installation folder or a per-user profile folder below it, read once on creation.
// Leans on the registry and INI stand-ins of platform/classes and the password decoder (KestrelGeneratorU).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/Classes.h"
#include "platform/variant/OleVariant.h"

// The installation's registry key under HKEY_LOCAL_MACHINE.
inline constexpr const char* VelmoraRegistryKey = "Software\\QWK\\Velmora";

// Conversion modes of the code converter.
enum TCodePageMode : uint8_t {
    cpmNone = 0,       // no conversion
    cpmBig5ToGB = 1,   // Big5 to GB
    cpmGBToBig5 = 2,   // GB to Big5
    cpmGBOnBig5 = 4,   // GB user interface on a Big5 system: texts unchanged, GB fonts
};

// The display and data modes of a snapshot's code pages (the code converter derives its own alike).
void DeriveCodePageModes(const std::string& ui, const std::string& db, const std::string& sys, TCodePageMode& display,
                         TCodePageMode& data);

// Path rules of the configuration. Configured paths may use "\" or "/"; results use "/".
// Absolute: a drive ("X:"), a share ("\\host" or "//host"), or a path that starts with "/".
// Root-relative: a path that starts with a single "\" (the installation's way of naming a folder
// below the root): Root + the path without its first character. Anything else: Root + Path.
std::string MakeAbsolutePath(std::string_view path, std::string_view root);
// "\" turned to "/", and a trailing "/" added unless the path is empty or ends with one.
std::string ConfigFolder(std::string_view path);
// The login name of the user running the program (the name of the per-user profile folder).
std::string GetLoginUserName();

// "E;000015": the registry key is missing. "E;000016": the client names no application server.
inline constexpr const char* ErrRegistryKeyMissing = "E;000015";
inline constexpr const char* ErrNoServer = "E;000016";

class TVelmoraIniC : public TObject {
public:
    TVelmoraIniC();  // loads; read ErrorCode or RootPath to see how it went
    std::string ClassName() const override { return "TVelmoraIniC"; }
    bool Load();

    std::string RootPath;      // registry ClientPath with a trailing separator
    std::string ProfilePath;   // RootPath + "Profile/<user>/" when that profile holds VelmoraC.ini, else RootPath
    std::string ProfileType;   // registry ProfileType, "" when absent
    std::string ProfileUser;   // "Default", or the user name when per-user profiles are on
    std::string UICodePage;
    std::string DBCodePage;
    std::string SysCodePage;   // "936", "950" or "437"
    TCodePageMode DisplayMode = cpmNone;
    TCodePageMode DataMode = cpmNone;
    bool SupportCallBack = false;
    std::string IniFileName;   // full path of the file read
    OleVariant Servers;        // [0..1, 0..n-1]: [0, i] address text, [1, i] port (integer)
    // A server reached over TCP: the certificate trust file, the account and its password file
    // ([Server Information] TrustFile, Account, PasswordFile); empty when not set.
    std::string TrustFile, Account, PasswordFile;
    std::string ErrorCode;     // "" or an error code text
    std::string LangType;
    std::vector<std::string> PackagePaths;  // absolute package folders, each with a trailing separator
    std::string ProductVersion;
    std::string CreateGifBeforeSendOV;
    std::string AutoCheckNewMsg;
    std::string CheckInterval;
    std::string PopupMsg;
    std::string LoginCheck;
};

class TVelmoraIniS : public TObject {
public:
    TVelmoraIniS();  // loads
    std::string ClassName() const override { return "TVelmoraIniS"; }
    bool Load();

    // Rows of DBSettings and the columns of a database row.
    enum { dbMain = 0, dbTemp = 1, dbPasswordCtrl = 2, dbExchange = 3 };
    enum { colAlias = 0, colUserName = 1, colPassword = 2, colDBType = 3, colDBName = 4, colServerName = 5,
           colConnectionTimeOut = 6, colCommandTimeOut = 7 };

    // Refuses (EDatabaseError) to connect with a database row whose password could not be decoded, or
    // with the default user "sa" and an empty password unless [DBE Setting] AllowEmptyPassword allows it.
    void CheckLogin(int row) const;

    std::string RootPath;      // registry ServerPath with a trailing separator
    std::string ProfilePath;
    std::string ProfileType;
    std::string ProfileUser;
    std::string UICodePage;
    std::string DBCodePage;
    std::string SysCodePage;
    TCodePageMode DisplayMode = cpmNone;
    TCodePageMode DataMode = cpmNone;
    bool SupportCallBack = false;
    std::string IniFileName;
    OleVariant DBSettings;     // [0..3, 0..7]: main, temporary, password-control server, data exchange
    std::string ErrorCode;
    std::vector<std::string> PackagePaths;
    std::string ProductVersion;
    uint8_t ServerDBKind = 0;  // 1 ORACLE, 2 DB2, else 0
    std::string SystemControlAddress;
    std::string OtherSystemControlAddress;
    bool AllowEmptyPassword = false;  // [DBE Setting] AllowEmptyPassword, "1"/"Y"/"YES"/"TRUE"
};
