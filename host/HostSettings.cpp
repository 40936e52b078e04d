// Reading the work centre's settings.
#include "host/HostSettings.h"

#include <cstdlib>
#include <fstream>

#include "host/HostModule.h"
#include "platform/rtl/Rtl.h"

namespace {

// Surrounding blanks are dropped before the conversion, so " 211 " gives 211. On failure the
// message names the key as the user spelled it and quotes the value untrimmed.
int Number(const std::string& key, const std::string& value) {
    int n = 0;
    if (!TryStrToInt(Trim(value), n)) throw EHostSettingsError("The setting " + key + " needs a number, not \"" + value + "\"");
    return n;
}

// Empty lines are kept, because ReadHostConfig counts the entries to report a line number. A
// trailing carriage return is removed, so a file with CR LF line ends reads like one with LF.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw EHostSettingsError("Cannot read " + path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// One key table for both sources: ReadHostConfig passes the key of a file line, ParseHostSettings
// the option without its dashes. The key is compared in lower case, so "dependencyVersion" in a
// file and "--dependency-version" reach the same branch. A later call overwrites an earlier one,
// which is how the command line wins over the file.
void Apply(const std::string& key, const std::string& value, THostSettings& s) {
    TWorkCenterConfig& w = s.workCenter;
    std::string k = LowerCase(key);
    if (k == "module") s.modulePath = value;
    else if (k == "user") w.user = value;
    else if (k == "company") w.company = value;
    else if (k == "database") w.database = value;
    else if (k == "program") w.program = UpperCase(value);
    else if (k == "server") w.serverAddress = value;
    else if (k == "port") w.serverPort = Number(key, value);
    else if (k == "language") {
        // ReadHostConfig adds the file and line only to an EHostSettingsError, so the plain
        // Exception for an unknown language name is turned into one here.
        try {
            w.language = HostLanguageFromName(value);
        } catch (const Exception& e) {
            throw EHostSettingsError(e.Message());
        }
    } else if (k == "dependencyversion" || k == "dependency-version") w.dependencyVersion = Number(key, value);
    else if (k == "productid" || k == "product-id") w.productId = Number(key, value);
    else if (k == "mode") s.mode = Number(key, value);
    else if (k == "operations") s.operations = Number(key, value);
    else if (k == "phrases") {
        // A second phrases setting replaces the first list instead of adding to it. Blank lines
        // are skipped, the other lines keep their leading and trailing spaces.
        w.phrases.clear();
        for (auto& line : ReadLines(value))
            if (!Trim(line).empty()) w.phrases.push_back(line);
    } else if (k == "jobqueue") w.jobQueueFile = value;
    else if (k == "trustfile") w.trustFile = value;
    else if (k == "account") w.account = value;
    else if (k == "passwordfile") w.passwordFile = value;
    else throw EHostSettingsError("Unknown setting " + key);
}

}  // namespace

// A non-empty QW_WORKCENTRE_CONFIG decides alone: when its file does not exist the answer is "",
// and the folders below are not tried. A variable that is set but empty counts as unset.
std::string DefaultHostConfigFile() {
    if (const char* p = std::getenv("QW_WORKCENTRE_CONFIG"); p && *p) return FileExists(p) ? p : "";
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) base = x;
    else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
    if (base.empty()) return "";
    std::string path = base + "/velmora/workcentre.conf";
    return FileExists(path) ? path : "";
}

void ReadHostConfig(const std::string& path, THostSettings& settings) {
    int number = 0;
    for (const std::string& raw : ReadLines(path)) {
        // Counted before blank lines and comments are skipped, so the number matches what an
        // editor shows.
        ++number;
        std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        // The first "=" splits the line, so a value may hold more of them: "phrases=/a=b.txt"
        // gives the key "phrases" and the value "/a=b.txt".
        size_t eq = line.find('=');
        if (eq == std::string::npos) throw EHostSettingsError(path + ":" + IntToStr(number) + ": key=value expected");
        try {
            Apply(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), settings);
        } catch (const EHostSettingsError& e) {
            throw EHostSettingsError(path + ":" + IntToStr(number) + ": " + e.Message());
        }
    }
}

THostSettings ParseHostSettings(const std::vector<std::string>& args) {
    THostSettings s;
    std::string config;
    // A first pass looks only for --config, since the file must be read before the other options
    // are applied over it. Of several, the last one counts. A --config without a value is left for
    // the second pass to report.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--config") config = args[i + 1];
    if (config.empty()) config = DefaultHostConfigFile();
    if (!config.empty()) ReadHostConfig(config, s);

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The two switches take no value, so they are handled before the check for one and may
        // stand last.
        if (a == "--modal" || a == "--setup") {
            (a == "--modal" ? s.modal : s.setupOnly) = true;
            continue;
        }
        if (a.rfind("--", 0) != 0) throw EHostSettingsError("Unexpected argument " + a);
        if (i + 1 >= args.size()) throw EHostSettingsError("The option " + a + " needs a value");
        // The next argument is consumed whatever it looks like, so a value may itself begin with
        // "--".
        const std::string& v = args[++i];
        if (a == "--config") continue;
        if (a == "--params") {
            s.setParams = true;
            s.hostText = v;
        } else if (a == "--value") {
            s.hostValue = v;
        } else {
            // "--port 211" becomes Apply("port", "211"). Every key of the configuration file
            // therefore works as an option too.
            Apply(a.substr(2), v, s);
        }
    }
    // The checks wait until the file and the options are merged, as either may supply a value.
    if (s.modulePath.empty() && !s.setupOnly) throw EHostSettingsError("No module given: --module PATH or module= in the configuration");
    if (s.workCenter.user.empty() || s.workCenter.company.empty())
        throw EHostSettingsError("No user or company given: --user and --company, or user= and company= in the configuration");
    if (s.workCenter.database.empty()) s.workCenter.database = s.workCenter.company;
    // An explicit program setting is kept. Otherwise the module "PERI07C.so" gives "PERI07", and a
    // file name without a digit leaves the program empty.
    if (s.workCenter.program.empty() && !s.modulePath.empty()) s.workCenter.program = ProgramCodeOfModule(s.modulePath);
    return s;
}

std::string NoDisplayMessage(const std::vector<std::string>& qtArgs, const std::function<const char*(const char*)>& env) {
    auto set = [&](const char* name) {
        const char* v = env(name);
        return v && *v;
    };
    if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return {};
    // Both "-platform offscreen" and "-platform=offscreen" count. The "=" in the prefix keeps
    // longer options such as "-platformtheme" from matching.
    for (const std::string& a : qtArgs)
        if (a == "-platform" || a.rfind("-platform=", 0) == 0) return {};
    return "workcentre: there is no display to show the screen on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
           "workcentre: to run without one, start it offscreen: QT_QPA_PLATFORM=offscreen scripts/run ...\n"
           "workcentre: (or workcentre ... -platform offscreen); the screen then runs unseen until the program is\n"
           "workcentre: stopped (Ctrl+C).\n";
}

std::string HostUsage() {
    return "usage: workcentre --module PATH --user USER --company COMPANY [--database NAME] [--server ADDRESS]\n"
           "                  [--port N] [--language CHS|CHT|ENG] [--mode N] [--operations MASK] [--params TEXT]\n"
           "                  [--value TEXT] [--modal] [--dependency-version N] [--product-id N] [--program CODE]\n"
           "                  [--config FILE]\n"
           "       workcentre --setup --user USER --company COMPANY [--database NAME]   (first-run set-up only)\n"
           "The first run makes a client root under $XDG_DATA_HOME/velmora/client/ when the registry names none.\n";
}
