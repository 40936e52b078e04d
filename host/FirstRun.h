// The work centre's first run: a working client root with default settings, the registry stand-in naming
// it, the in-process server registrations and the application server's seeded database. Each part is made
// only when it is missing, so a second run changes nothing and an existing root is never overwritten.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "appserver/AppServer.h"
#include "platform/rtl/Exceptions.h"

QW_DECLARE_EXCEPTION(EFirstRunError, Exception)

// The installation key the module's configuration loaders read under HKEY_LOCAL_MACHINE.
inline constexpr const char* kInstallationKey = "Software\\QWK\\Velmora";

// Who the set-up is for: the seeded database knows this user of this company. There is no default.
struct TFirstRunIdentity {
    std::string user{};
    std::string company{};
    std::string database{};                  // "" means the company code, as the host takes it
    std::string serverAddress = "127.0.0.1"; // written into the new VelmoraC.ini
    int serverPort = 211;
};

// Files of the build the set-up copies, runs or registers; absolute paths.
struct TFirstRunSources {
    std::string conversionLibrary;    // Deviriredu.so, copied into the root
    std::string languageTableTool;    // MakeLanguageTable, run on the copy to write the "Language" table
    std::string inprocServerLibrary;  // DEZID01I.so, registered by its absolute path
};

// The three files beside the running program, where the build puts them.
TFirstRunSources FirstRunSourcesBesideProgram();

// $XDG_DATA_HOME (when absolute), else $HOME/.local/share, + "/velmora/client/".
std::string DefaultClientRoot();

// The application server's settings as every image of the process reads them (DEZID01I.so too): the
// environment, then the file QW_APPSERVER_CONFIG names.
TAppServerConfig AppServerConfigFromEnvironment();

struct TFirstRunResult {
    std::string clientRoot;            // the root the registry names now, with a trailing "/"
    bool rootCreated = false;          // the root was made (or completed) by this run
    bool registryChanged = false;      // values of the installation key were written
    std::vector<std::string> registered;  // ProgIDs registered by this run
    bool databaseCreated = false;
    std::vector<std::string> actions;  // one line per change, for the user
    bool Changed() const { return !actions.empty(); }
};

// Raises EFirstRunError, before anything is written, for a missing or unusable identity; and when a part
// cannot be made (a missing build file, an unwritable folder). A root is complete once its VelmoraC.ini
// exists, which is written last, so an interrupted run is completed by the next. With a server
// configuration the database of the identity is created and seeded in its data folder unless it exists.
TFirstRunResult EnsureFirstRun(const TFirstRunIdentity& identity, const TFirstRunSources& sources,
                               const std::optional<TAppServerConfig>& server);
