// The first-run set-up of the work centre: the client root, the installation key of the registry
// stand-in, the in-process server registrations and the seeded database, each made only when missing.
// Leans on platform/classes (registry, registrations, atomic writes) and the application server.
#include "host/FirstRun.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/classes/IniFiles.h"
#include "platform/classes/InprocServers.h"
#include "platform/classes/Registry.h"
#include "platform/net/Connection.h"
#include "platform/rtl/Rtl.h"

// Sets up what the client needs before its first start, with EnsureFirstRun as the driver and the
// other functions as its steps. Identity, address and source files are checked first, then the
// root folder is built, the registry paths and server registrations are written, and last the
// database is seeded if a server configuration was given. A step that finds its piece in place
// leaves it alone, so a run that stopped half way can be repeated. Failed checks raise
// EFirstRunError, and the changes made are collected as text in the result's actions.
extern char** environ;

namespace {

// The server's columns hold ten bytes of user and company code.
constexpr size_t kIdentityMaxBytes = 10;

// Relative to the client root and joined to it by plain concatenation, so the root must end in
// "/". C_PKG and S_PKG are the folders that the Path1 lines of the two INI texts name.
const char* const kFolders[] = {"MultiLanguage/CHS/", "MultiLanguage/CHT/", "MultiLanguage/ENG/", "Log/", "Profile/",
                                "C_PKG/", "S_PKG/"};

// An empty path is not absolute, so an unset value takes the same branch as a relative one.
bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// HOME wins when it is absolute; otherwise the password entry of the effective user is asked. The
// result is empty when neither gives an absolute path, and the caller must handle that.
std::string HomeFolder() {
    if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
    // Holds the strings that the entry points to, so pw_dir has to be copied into the returned
    // string before this buffer goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry and then leaves found null, so both are
    // tested.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

void CheckIdentityText(const std::string& what, const std::string& value) {
    if (Trim(value).empty())
        throw EFirstRunError("No " + what + " given: the first run seeds the database for the host's user and company");
    // Surrounding blanks are refused, not trimmed, so the code that gets stored is exactly the one
    // given.
    if (Trim(value) != value) throw EFirstRunError("The " + what + " \"" + value + "\" has blanks around it");
    // Counts bytes, not characters: three characters of three bytes each make 9 and pass, a fourth
    // makes 12 and is refused.
    if (value.size() > kIdentityMaxBytes)
        throw EFirstRunError("The " + what + " \"" + value + "\" is longer than " + IntToStr(kIdentityMaxBytes) + " bytes");
    // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative, fall
    // below 0x20 and get every non-ASCII code refused.
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F) throw EFirstRunError("The " + what + " holds a control character");
}

// The database name rule of the server, checked here so that nothing is written for a name it refuses.
void CheckDatabaseName(const std::string& name) {
    // As the company code stands in for a missing database name, a code such as "A-1" passes the
    // identity check and is still refused here.
    bool ok = !name.empty() && name.size() <= 32;
    for (unsigned char c : name) ok = ok && (std::isalnum(c) || c == '_');
    if (!ok) throw EFirstRunError("The database name \"" + name + "\" is not letters, digits and \"_\"");
}

// Goes into an INI line as it is: only what an address or host name consists of, or the absolute folder
// of the server's local socket (platform/net/LocalSocket.h).
void CheckServerAddress(const std::string& address, int port) {
    // The leading "/" selects the character set: "/" and "_" are taken only in a socket folder,
    // ":" only in an address. So "/run/my_app" passes and "my_host" does not. Neither set has a
    // blank, "=", ";" or line break, so the value cannot end its INI line early or start another.
    const bool folder = !address.empty() && address[0] == '/';
    bool ok = !address.empty() && address.size() <= 253;
    for (unsigned char c : address)
        ok = ok && (std::isalnum(c) || c == '.' || c == '-' || (folder ? c == '/' || c == '_' : c == ':'));
    if (!ok) throw EFirstRunError("The server address \"" + address + "\" is not a host name, an address or a socket folder");
    if (port < 1 || port > 65535) throw EFirstRunError("The server port " + IntToStr(port) + " is out of range");
}

// stat follows symbolic links, so a link to a regular file is accepted here, unlike the root
// folder, which is checked with lstat.
void CheckSource(const std::string& what, const std::string& path) {
    struct stat st {};
    if (!IsAbsolute(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw EFirstRunError("The first run needs " + what + " at an absolute path; \"" + path +
                             "\" is not a file (build the project first)");
}

// A configured root as the loaders take it: "\" and "/" alike, with a trailing "/"; "" when not absolute.
std::string RootOf(const std::string& configured) {
    std::string path = NormalizePath(Trim(configured));
    // The trailing "/" lets callers append file names directly and compare two roots as plain
    // text.
    return IsAbsolute(path) ? IncludeTrailingPathDelimiter(path) : std::string();
}

// Without the test for an empty root, VelmoraC.ini would be looked for in the current folder.
bool IsCompleteRoot(const std::string& root) { return !root.empty() && FileExists(root + "VelmoraC.ini"); }

void MakeFolder(const std::string& path) {
    if (!ForceDirectories(path)) throw EFirstRunError("Cannot create the folder " + path + ": " + std::strerror(errno));
}

// The root holds settings: a real folder of this user that nobody else may write.
void CheckRootFolder(const std::string& root) {
    // The trailing "/" has to go: with it, lstat would follow a symbolic link and report the
    // folder behind it, so the link would pass.
    std::string path = ExcludeTrailingPathDelimiter(root);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw EFirstRunError("The client root " + path + " is not a folder (a symbolic link is not taken)");
    // Only write permission counts: mode 0755 passes, 0775 is refused for its group write bit.
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
        throw EFirstRunError("The client root " + path + " must belong to this user and be writable by nobody else");
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // Inserting a stream buffer that yields no characters sets the fail bit, so an empty file
    // raises the same error as an unreadable one.
    if (!in || !(bytes << in.rdbuf())) throw EFirstRunError("Cannot read " + path);
    return bytes.str();
}

void RunLanguageTableTool(const std::string& tool, const std::string& libraryFolder, const std::string& output) {
    // The program is started directly, without a shell, so a path with blanks stays one argument.
    // argv points into these strings, so args must not change or go away before the spawn.
    std::vector<std::string> args{tool, ExcludeTrailingPathDelimiter(libraryFolder), output};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
    if (int rc = ::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ); rc != 0)
        throw EFirstRunError("Cannot run " + tool + ": " + std::strerror(rc));
    int status = 0;
    // A signal can interrupt the wait while the tool still runs, so EINTR only means waiting
    // again.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw EFirstRunError("Lost " + tool + ": " + std::strerror(errno));
    // A tool killed by a signal has no exit status, so WIFEXITED is asked before WEXITSTATUS.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw EFirstRunError(tool + " could not write the \"Language\" table");
}

// The table goes to a temporary name first, so that a failed run leaves no half table under the real one.
void WriteLanguageTable(const std::string& tool, const std::string& root) {
    // The temporary file lies in the root itself because rename works only within one file system.
    // mkstemp replaces the six X in place, so it needs a writable buffer with its own terminating
    // zero.
    std::string pattern = root + ".Language.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw EFirstRunError("Cannot create a file in " + root + ": " + std::strerror(errno));
    ::close(fd);
    std::string temporary(name.data());
    try {
        RunLanguageTableTool(tool, root, temporary);
        if (::rename(temporary.c_str(), (root + "Language").c_str()) != 0)
            throw EFirstRunError("Cannot name the \"Language\" table in " + root + ": " + std::strerror(errno));
    } catch (...) {
        ::unlink(temporary.c_str());
        // The temporary file is removed on any failure, whether of the tool or of the rename, and
        // the caller still gets the original error.
        throw;
    }
}

// The values core/VelmoraINI falls back to, written out so that the files say what the client uses.
std::string ClientIniText(const TFirstRunIdentity& id) {
    return "; Client settings made by the work centre's first run.\r\n"
           "[Server Information]\r\n"
           "ComputerName=" + id.serverAddress + "\r\n"
           "ServerPort=" + IntToStr(id.serverPort) + "\r\n"
           "SupportCallBack=0\r\n"
           "[CodePage]\r\n"
           "UICodePage=936\r\n"
           "DBCodePage=936\r\n"
           "[WorkDLLPath]\r\n"
           "Path1=\\C_PKG\\\r\n";
}

// Holds nothing of the identity. The presence of this file in a folder is what later makes that
// folder acceptable as ServerPath.
std::string ServerIniText() {
    return "; Server settings made by the work centre's first run.\r\n"
           "[CodePage]\r\n"
           "UICodePage=936\r\n"
           "DBCodePage=936\r\n"
           "[WorkDLLPath]\r\n"
           "Path1=\\S_PKG\\\r\n";
}

// Makes whatever of the root is missing; VelmoraC.ini last, as the mark of a complete root.
void BuildClientRoot(const std::string& root, const TFirstRunIdentity& id, const TFirstRunSources& sources) {
    // The folder is checked before anything is put into it, including when it was left over from
    // an earlier run.
    MakeFolder(root);
    CheckRootFolder(root);
    for (const char* folder : kFolders) MakeFolder(root + folder);
    try {
        if (!FileExists(root + "Deviriredu.so"))
            WriteFileAtomically(root + "Deviriredu.so", ReadWholeFile(sources.conversionLibrary), 0700);
        // The tool is given the root as its library folder, so Deviriredu.so must already have
        // been copied there.
        if (!FileExists(root + "Language")) WriteLanguageTable(sources.languageTableTool, root);
        if (!FileExists(root + "VelmoraS.ini")) WriteFileAtomically(root + "VelmoraS.ini", ServerIniText(), 0600);
        // Needs no existence test, because EnsureFirstRun calls this function only while
        // VelmoraC.ini is missing. Written any earlier, it would make a half-built root count as
        // complete on the next run.
        WriteFileAtomically(root + "VelmoraC.ini", ClientIniText(id), 0600);
    } catch (const EIniFileException& e) {
        throw EFirstRunError(e.Message());
    }
}

// What the installation key held before the run changed anything. An empty path stands for a
// missing key, a missing value or one that is not a string.
struct TInstallValues {
    std::string clientPath, serverPath;
    bool profileType = false;  // the value exists
};

TInstallValues ReadInstallValues() {
    TInstallValues v;
    try {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // A missing key is the normal state of a first run, so it gives empty values and no error.
        if (!reg.OpenKeyReadOnly(kInstallationKey)) return v;
        auto text = [&](const char* name) {
            return reg.GetDataType(name) == TRegDataType::rdString ? reg.ReadString(name) : std::string();
        };
        v.clientPath = text("ClientPath");
        v.serverPath = text("ServerPath");
        // Only existence is asked, whatever the type, so that a setting already made is not
        // overwritten.
        v.profileType = reg.ValueExists("ProfileType");
    } catch (const ERegistryException& e) {
        // Never write over a file that could not be read: it may hold more than this key.
        throw EFirstRunError("Cannot read the registry file " + RegistryFilePath() + ": " + e.Message());
    }
    return v;
}

// A registry file others may write is refused by the in-process server loader; the set-up makes it safe.
bool TightenRegistryFile() {
    std::string path = RegistryFilePath();
    struct stat st {};
    // lstat keeps a symbolic link from being followed: the chmod below is reached only for a
    // regular file that this user owns.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // Any right for group or others counts: 0644 leaves 0044 under the mask and is changed to
    // 0600, while 0600 leaves 0 and the file is not touched.
    if ((st.st_mode & 0077) == 0) return false;
    if (::chmod(path.c_str(), 0600) != 0) throw EFirstRunError("Cannot restrict " + path + ": " + std::strerror(errno));
    return true;
}

}  // namespace

// Only puts the names together. EnsureFirstRun checks a file when the run needs it, so an
// installed client can start without them.
TFirstRunSources FirstRunSourcesBesideProgram() {
    std::string folder = ApplicationFolder();
    return {folder + "Deviriredu.so", folder + "MakeLanguageTable", folder + "DEZID01I.so"};
}

std::string DefaultClientRoot() {
    std::string base;
    // A relative XDG_DATA_HOME is ignored like an unset one. With the home folder /home/me the
    // result is then /home/me/.local/share/velmora/client/.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
        base = x;
    } else {
        std::string home = HomeFolder();
        if (home.empty()) throw EFirstRunError("No home folder for the client root");
        base = home + "/.local/share";
    }
    return IncludeTrailingPathDelimiter(base) + "velmora/client/";
}

TAppServerConfig AppServerConfigFromEnvironment() {
    TAppServerConfig config = TAppServerConfig::FromEnvironment();
    // An unset or empty variable leaves the configuration from the environment as it is.
    if (const char* file = std::getenv("QW_APPSERVER_CONFIG"); file && *file)
        config = TAppServerConfig::FromFile(file, config);
    return config;
}

// The identity is checked on every call, even when everything is already in place. Without a
// server configuration the database step is skipped.
TFirstRunResult EnsureFirstRun(const TFirstRunIdentity& identity, const TFirstRunSources& sources,
                               const std::optional<TAppServerConfig>& server) {
    CheckIdentityText("user", identity.user);
    CheckIdentityText("company", identity.company);
    const std::string database = identity.database.empty() ? identity.company : identity.database;
    CheckDatabaseName(database);
    CheckServerAddress(identity.serverAddress, identity.serverPort);

    TFirstRunResult result;
    TInstallValues values = ReadInstallValues();
    std::string root = RootOf(values.clientPath);
    // A registered root counts only if it holds VelmoraC.ini; otherwise the default root is taken,
    // and it may be complete from an earlier run. The sources are needed only when both are
    // incomplete.
    if (!IsCompleteRoot(root)) {
        root = DefaultClientRoot();
        if (!IsCompleteRoot(root)) {
            CheckSource("the conversion library Deviriredu.so", sources.conversionLibrary);
            CheckSource("the table tool MakeLanguageTable", sources.languageTableTool);
        }
    }
    const char* progIds[] = {kAppServerProgId, kLookupServerProgId};
    std::vector<std::string> toRegister;
    for (const char* id : progIds) {
        // A registration of a library that still exists is the user's choice and stays.
        std::string path;
        try {
            path = InprocServerPath(id);
        } catch (const Exception& e) {
            throw EFirstRunError(e.Message());
        }
        // An id without a usable path and one whose library file has gone are both registered
        // anew.
        if (!IsAbsolute(path) || !FileExists(path)) toRegister.push_back(id);
    }
    // Comes before the root is built, so that a missing library stops the run with nothing
    // written.
    if (!toRegister.empty()) CheckSource("the in-process server library DEZID01I.so", sources.inprocServerLibrary);

    if (!IsCompleteRoot(root)) {
        BuildClientRoot(root, identity, sources);
        result.rootCreated = true;
        result.actions.push_back("made the client root " + root);
    }
    result.clientRoot = root;

    try {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        auto write = [&](const char* name, const std::string& value) {
            // The key is opened, and created if need be, at the first value written, so a run with
            // nothing to set does not open it for writing.
            if (!reg.HasCurrentKey()) reg.OpenKey(kInstallationKey, true);
            reg.WriteString(name, value);
            result.registryChanged = true;
            result.actions.push_back(std::string("set ") + name + "=" + value + " in " + RegistryFilePath());
        };
        // The stored path is compared in its normalized form, so one that lacks only the trailing
        // "/" is not rewritten.
        if (RootOf(values.clientPath) != root) {
            write("ClientPath", root);
            if (!values.profileType) write("ProfileType", "0");  // one settings folder for every user of the root
        }
        std::string serverRoot = RootOf(values.serverPath);
        bool serverOk = !serverRoot.empty() && FileExists(serverRoot + "VelmoraS.ini");
        // A ServerPath with its own VelmoraS.ini is kept. Otherwise the client root takes its
        // place, but only if it has that file, since a root counts as complete by VelmoraC.ini
        // alone.
        if (!serverOk && FileExists(root + "VelmoraS.ini")) write("ServerPath", root);
        for (const std::string& id : toRegister) {
            RegisterInprocServer(id, sources.inprocServerLibrary);
            result.registered.push_back(id);
            result.actions.push_back("registered " + id + " to " + sources.inprocServerLibrary);
        }
        // Runs even when nothing was written above, so a registry file whose rights were widened
        // later is restricted again at the next start.
        if (TightenRegistryFile()) result.actions.push_back("made " + RegistryFilePath() + " readable by this user only");
    } catch (const EFirstRunError&) {
        throw;
    } catch (const Exception& e) {
        throw EFirstRunError(e.Message());
    }

    if (server) {
        TAppServerConfig config = *server;
        // The seed is the host's identity; a user name left at its default follows the user code.
        if (config.seed.userName.empty() || config.seed.userName == config.seed.user) config.seed.userName = identity.user;
        // Must follow the user name test above, which compares with the old code. With code and
        // name both "X1" and the identity "A01", both become "A01"; a name "Admin" would stay.
        config.seed.user = identity.user;
        config.seed.company = identity.company;
        config.seedDatabase = database;
        config.databases.clear();
        if (config.dataFolder.empty()) throw EFirstRunError("The application server has no data folder");
        // The database "demo01" is looked for as DEMO01.db. The test below relies on the server
        // storing it under that same name, or the seeding would be tried on each run.
        std::string file = IncludeTrailingPathDelimiter(NormalizePath(config.dataFolder)) + UpperCase(database) + ".db";
        // An existing file is left as it is, even if it was seeded for another user or company.
        if (!FileExists(file)) {
            try {
                auto app = std::make_shared<TAppServer>(config);
                // Opening the database through a short-lived server object is what creates and
                // seeds it; the object is released at the end of this block.
                if (!app->OpenDatabase(database)) throw EFirstRunError("The application server refused the database " + database);
            } catch (const EFirstRunError&) {
                throw;
            } catch (const Exception& e) {
                throw EFirstRunError("Cannot seed the database " + database + ": " + e.Message());
            }
            result.databaseCreated = true;
            result.actions.push_back("seeded the database " + database + " (" + file + ") for user " + identity.user +
                                     " of company " + identity.company);
        }
    }
    return result;
}
