// bench_host_screen: the measured side of the host benchmark. Does what the workcentre program does for
// the in-process server (the server object, the work centre's registration, the host's run of the
// module), and from the host's WhileShown reports "shown" on the pipe once the screen's events have been
// handled once, then closes the screen. The client root and the database were prepared by bench_host_data.
#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QTimer>

#include "HostBenchChild.h"
#include "appserver/AppServer.h"
#include "host/FirstRun.h"
#include "host/HostModule.h"
#include "host/QtPickers.h"
#include "host/WorkCentreHost.h"
#include "platform/ui/Dialogs.h"

namespace {

QMainWindow* ShownScreen() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMainWindow*>(w); m && m->isVisible()) return m;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const int shownFd = StartChild(argc, argv, 3);
    THostSettings settings;
    settings.modulePath = argv[2];
    TWorkCenterConfig& w = settings.workCenter;
    w.user = w.company = w.database = "BENCH";
    w.program = ProgramCodeOfModule(settings.modulePath);
    QApplication app(argc, argv);
    InstallQtMessageService();
    ApplicationTitle() = "workcentre";
    bool reported = false;
    try {
        auto server = std::make_shared<TAppServer>(AppServerConfigFromEnvironment());
        RegisterAppServerClasses(server);
        auto workCenter = std::make_shared<TWorkCenterManager>(w, std::make_shared<TQtPickers>());
        RegisterWorkCenter(workCenter);
        TWorkCentreHost host(settings, workCenter);
        host.WhileShown = [&](TDLLBaseController& controller) {
            QApplication::processEvents();
            QMainWindow* screen = ShownScreen();
            if (!screen) return;
            reported = ReportShown(shownFd);
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (controller.IsClosed()) loop.quit();
            });
            poll.start(1);
            QTimer::singleShot(0, screen, [screen] { screen->close(); });
            loop.exec();   // the child's alarm bounds it
        };
        THostRun run = host.Run();
        UnregisterWorkCenter();
        UnregisterAppServerClasses();
        if (run.openResult != 0) std::fprintf(stderr, "bench_host_screen: open answered %d\n", run.openResult);
        return run.openResult == 0 && reported && run.closed ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_host_screen: %s\n", e.what());
        return 1;
    }
}
