// The work centre's settings: a configuration file of key=value lines, then the command line over it.
// The user and company come from one of the two; there is no built-in identity, and the host refuses to
// start without them.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/WorkCenterManager.h"
#include "platform/rtl/Exceptions.h"

QW_DECLARE_EXCEPTION(EHostSettingsError, Exception)

struct THostSettings {
    std::string modulePath;
    int mode = 0;              // SetMode's open mode
    int operations = 0xFF;     // SetMode's operation mask
    bool setParams = false;    // SetParams with [0, hostText] (or [0, [hostText, hostValue]])
    std::string hostText;
    std::string hostValue;     // with setParams: sent as the pair's value when not empty
    bool modal = false;        // ShowModal instead of SetVisible
    bool setupOnly = false;    // --setup: the first-run set-up alone, no module needed
    TWorkCenterConfig workCenter;
};

// The configuration file in use: QW_WORKCENTRE_CONFIG, else $XDG_CONFIG_HOME (or ~/.config) +
// "/velmora/workcentre.conf"; "" when neither names a file that exists.
std::string DefaultHostConfigFile();
// key=value lines ("#" starts a comment): module, user, company, database, program, server, port, language,
// dependencyVersion, productId, mode, operations, phrases (a file, one phrase a line), jobQueue,
// trustFile, account, passwordFile (TCP to the server: TWorkCenterConfig).
// Raises EHostSettingsError naming the line of an unknown key or a bad value.
void ReadHostConfig(const std::string& path, THostSettings& settings);
// --config FILE first, then --module, --user, --company, --database, --program, --server, --port,
// --language, --dependency-version, --product-id, --mode, --operations, --params TEXT, --value TEXT,
// --modal, --setup. Raises EHostSettingsError for an unknown option, a missing value, a bad number, or a
// missing user or company, or a missing module unless --setup is given.
THostSettings ParseHostSettings(const std::vector<std::string>& args);
std::string HostUsage();
// Empty when the window system can be reached: a platform is chosen (QT_QPA_PLATFORM or Qt's
// "-platform" option) or a display is named (DISPLAY, WAYLAND_DISPLAY). Otherwise what to tell the
// user, with the way to run offscreen. `env` reads an environment variable (nullptr when unset).
std::string NoDisplayMessage(const std::vector<std::string>& qtArgs, const std::function<const char*(const char*)>& env);
