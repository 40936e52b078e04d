// workcentre: the stand-in work-centre host. Makes a working client root on its first run, loads a module
// by path, opens its screen with the user and company of the command line or configuration, and reports
// the screen's result when it is closed.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "appserver/AppServer.h"
#include "host/FirstRun.h"
#include "host/HostSettings.h"
#include "host/MessageCentre.h"
#include "host/QtPickers.h"
#include "host/WorkCentreHost.h"
#include "platform/net/Connection.h"
#include "platform/ui/Dialogs.h"

int main(int argc, char** argv) {
    // Settings first, so that a refusal is reported also where no window system is available. Options
    // with one dash belong to Qt ("-platform offscreen") and are left to QApplication.
    std::vector<std::string> args, qtArgs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() > 1 && a[0] == '-' && a[1] != '-') {
            qtArgs.push_back(a);
            if (i + 1 < argc && argv[i + 1][0] != '-') qtArgs.push_back(argv[++i]);
            continue;
        }
        args.push_back(a);
    }
    THostSettings settings;
    try {
        settings = ParseHostSettings(args);
    } catch (const Exception& e) {
        std::fprintf(stderr, "workcentre: %s\n%s", e.what(), HostUsage().c_str());
        return 2;
    }
    // Qt would abort with a message about its platform plugin; say what is missing and what to do, before
    // the first run changes anything.
    if (!settings.setupOnly) {
        if (std::string message = NoDisplayMessage(qtArgs, [](const char* name) { return std::getenv(name); }); !message.empty()) {
            std::fputs(message.c_str(), stderr);
            return 3;
        }
    }
    // Before any window: the module reads the root the registry names, and the in-process server the
    // database the first run seeds.
    const bool inProcess = IsInProcessAddress(settings.workCenter.serverAddress);
    try {
        const TWorkCenterConfig& w = settings.workCenter;
        TFirstRunIdentity identity{w.user, w.company, w.database, w.serverAddress, w.serverPort};
        TFirstRunResult setup = EnsureFirstRun(identity, FirstRunSourcesBesideProgram(),
                                               inProcess ? std::optional(AppServerConfigFromEnvironment()) : std::nullopt);
        for (const std::string& line : setup.actions) std::printf("workcentre: first run: %s\n", line.c_str());
        if (settings.setupOnly) {
            std::printf("workcentre: client root %s%s\n", setup.clientRoot.c_str(),
                        setup.Changed() ? "" : " (already set up, nothing changed)");
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "workcentre: first run: %s\n", e.what());
        return 1;
    }
    std::fflush(stdout);
    QApplication app(argc, argv);
    InstallQtMessageService();
    ApplicationTitle() = "workcentre";
    // Modules hand document links to the main menu's message centre; without it the host still runs.
    TMessageCentre messageCentre([](const std::string& text) {
        std::printf("workcentre: message centre: %s\n", text.c_str());
        std::fflush(stdout);
    });
    if (!messageCentre.Listening())
        std::fprintf(stderr, "workcentre: message centre not listening: %s\n", messageCentre.Error().c_str());
    try {
        // The in-process server lives as long as the program; the ProgID registry holds it only weakly.
        std::shared_ptr<TAppServer> server;
        if (inProcess) {
            // The same settings DEZID01I.so reads in the module, so both open the same data folder.
            server = std::make_shared<TAppServer>(AppServerConfigFromEnvironment());
            RegisterAppServerClasses(server);
        }
        InstallQtPasswordPrompt();
        auto workCenter = std::make_shared<TWorkCenterManager>(settings.workCenter, std::make_shared<TQtPickers>());
        RegisterWorkCenter(workCenter);
        TWorkCentreHost host(settings, workCenter);
        THostRun run = host.Run();
        UnregisterWorkCenter();
        std::string value = run.resultValue.IsArray() ? "(array)" : VarToStr(run.resultValue);
        std::printf("open=%d version=%s closed=%s resultCode=%d resultValue=%s\n", run.openResult, run.version.c_str(),
                    run.closed ? "yes" : "no", run.resultCode, value.c_str());
        return run.openResult == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "workcentre: %s\n", e.what());
        return 1;
    }
}
