// End to end: the work centre loads the module library with dlopen, gets the controller, passes the
// version check, opens the screen against the application server, shows it, and the user closes it;
// the notifications arrive in order and the result fields hold the screen's values.
#include <dlfcn.h>

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include "host/HostModule.h"
#include "host/WorkCentreHost.h"
#include "platform/classes/MessageService.h"
#include "tests/appserver/support/ServerTestSupport.h"
#include "tests/e2e/support/E2ETestSupport.h"
#include "tests/host/support/ScriptedPickers.h"
#include "tests/platform/ui/support/QtBoxScript.h"

namespace {

// Runs the event loop until the controller has no form.
void WaitClosed(TDLLBaseController& c) {
    RunUntil([&] { return c.IsClosed(); });
}

class WorkCentreE2E : public ::testing::Test {
protected:
    WorkCentreE2E() : harness(true) {
        settings.modulePath = QW_E2E_MODULE;
        settings.workCenter.user = kTestUser;
        settings.workCenter.company = kTestCompany;
        settings.workCenter.database = kTestDatabase;
        settings.workCenter.program = ProgramCodeOfModule(settings.modulePath);
    }
    THostRun Run(std::function<void(TDLLBaseController&)> whileShown = nullptr) {
        auto manager = std::make_shared<TWorkCenterManager>(settings.workCenter, pickers);
        TWorkCentreHost host(settings, manager);
        host.WhileShown = std::move(whileShown);
        return host.Run();
    }
    // The user closes the screen with its close box.
    static void UserCloses(TDLLBaseController& c) {
        QMainWindow* screen = ShownScreen();
        ASSERT_NE(screen, nullptr);
        QTimer::singleShot(0, screen, [screen] { screen->close(); });
        WaitClosed(c);
    }

    void TearDown() override { EXPECT_EQ(boxes.Unscripted(), 0) << "the module showed a box nobody expected"; }

    TServerHarness harness;
    THostSettings settings;
    TQtBoxScript boxes;  // the module's own boxes, real ones, answered here
    std::shared_ptr<TScriptedPickers> pickers = std::make_shared<TScriptedPickers>();
};

TEST_F(WorkCentreE2E, OpenShowAndTheUserCloses) {
    THostRun run = Run(&UserCloses);
    EXPECT_EQ(run.openResult, 0);
    EXPECT_EQ(run.version, "881123-0.00.01");
    ASSERT_TRUE(run.info.IsArray());
    EXPECT_EQ(run.info[0], OleVariant(kTestUser));
    EXPECT_EQ(run.info[1], OleVariant(kTestCompany));
    EXPECT_EQ(run.info[2], OleVariant("PERI07"));
    EXPECT_EQ(run.info[3], OleVariant("会计期间设置作业"));  // the program title the server holds
    ASSERT_GE(run.notifications.size(), 4u);
    EXPECT_EQ(run.notifications[0], hnFormCreate);
    EXPECT_EQ(run.notifications[1], hnFormShow);
    auto closing = std::find(run.notifications.begin(), run.notifications.end(), hnFormClose);
    auto destroyed = std::find(run.notifications.begin(), run.notifications.end(), hnFormDestroy);
    ASSERT_NE(closing, run.notifications.end());
    ASSERT_NE(destroyed, run.notifications.end());
    EXPECT_LT(closing, destroyed);
    EXPECT_EQ(destroyed + 1, run.notifications.end());  // nothing after the screen is gone
    EXPECT_TRUE(run.closed);
    EXPECT_EQ(run.resultCode, 2);
    ASSERT_TRUE(run.resultValue.IsArray());
    EXPECT_EQ(run.resultValue[5], OleVariant("会计期间设置作业[Test company]"));  // title and QWK002
}

TEST_F(WorkCentreE2E, ModeAndParamsReachTheScreen) {
    settings.mode = 1;
    settings.operations = 0x0D;
    settings.setParams = true;
    settings.hostText = "MG001='2025'";
    THostRun run = Run(&UserCloses);
    ASSERT_TRUE(run.resultValue.IsArray());
    EXPECT_EQ(run.resultValue[0], OleVariant("MG001='2025'"));
    EXPECT_EQ(run.resultValue[1], OleVariant(1));
    EXPECT_EQ(run.resultValue[2], OleVariant(0x0107));
    EXPECT_EQ(run.resultValue[3], OleVariant(1));  // one open
    EXPECT_EQ(run.resultValue[4], OleVariant(1));  // controls updated after SetMode
}

TEST_F(WorkCentreE2E, ShowModalClosedByTheUser) {
    settings.modal = true;
    QTimer::singleShot(50, [] {
        if (QMainWindow* screen = ShownScreen()) screen->close();
    });
    THostRun run = Run();
    EXPECT_TRUE(run.closed);
    ASSERT_TRUE(run.resultValue.IsArray());
    EXPECT_EQ(run.resultValue[3], OleVariant(1));
    EXPECT_EQ(run.notifications.back(), hnFormDestroy);
}

// However its screen goes out of sight, the host stops waiting and ends, freeing a screen still there:
// closed and freed, hidden by its close action, or hidden by the window system behind the form's back
// (as when a close the form refused was carried out all the same).
TEST_F(WorkCentreE2E, TheHostEndsWhenItsLastFormIsHiddenOrClosed) {
    struct Case {
        const char* how;
        const char* hostText;   // the test screen's close action: "hide on close", else freed
        bool closeBox;          // else the window system hides the window
    } cases[] = {{"closed and freed", "", true}, {"hidden by its close", "hide on close", true},
                 {"hidden by the window system", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        settings.setParams = true;
        settings.hostText = c.hostText;
        QTimer user;
        user.setSingleShot(true);
        QObject::connect(&user, &QTimer::timeout, [&] {
            QMainWindow* screen = ShownScreen();
            ASSERT_NE(screen, nullptr);
            if (!c.closeBox) {
                screen->hide();
                return;
            }
            QCloseEvent close;
            QApplication::sendEvent(screen->windowHandle(), &close);   // the close box, from the window system
        });
        user.start(0);
        // A host that waits on regardless gets its screen closed for good, so that the test ends.
        bool waitedOn = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            waitedOn = true;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<QMainWindow*>(w)) w->close();
        });
        watchdog.start(5000);
        THostRun run = Run();   // the host's own wait
        EXPECT_FALSE(waitedOn) << "the host waited on with no window in sight";
        EXPECT_EQ(ShownScreen(), nullptr);
        EXPECT_EQ(run.openResult, 0);
        ASSERT_FALSE(run.notifications.empty());
        EXPECT_EQ(run.notifications.back(), hnFormDestroy);
    }
}

TEST_F(WorkCentreE2E, WrongVersionReachesTheHostAsException) {
    const std::string fail = "VexlorWorkCenter version too old,please update!";
    struct Case {
        int version;
        std::string first;
    } cases[] = {{7999, "VexlorWorkCenter version too old,please update."},
                 {8001, "This program's version is too old, please update."}};
    size_t before = 0;
    for (const Case& c : cases) {
        settings.workCenter.dependencyVersion = c.version;
        boxes.Answer(mbOK);
        boxes.Answer(mbOK);
        try {
            Run();
            ADD_FAILURE() << c.version;
        } catch (const Exception& e) {  // raised inside the module, caught here by the shared base
            EXPECT_EQ(e.Message(), fail + c.first);
        }
        EXPECT_EQ(ShownScreen(), nullptr);
        // The module's two boxes, shown by its own message service, in order.
        std::vector<std::string> texts = boxes.Texts();
        ASSERT_EQ(texts.size(), before + 2) << c.version;
        EXPECT_EQ(texts[before], c.first);
        EXPECT_EQ(texts[before + 1], fail);
        before = texts.size();
    }
    EXPECT_EQ(boxes.Pending(), 0);
}

TEST_F(WorkCentreE2E, ControllersAreIndependentAndOnlyTheExportIsVisible) {
    THostModule module(settings.modulePath);
    TControllerPtr a = module.GetController(), b = module.GetController();
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(a->IsClosed());
    EXPECT_EQ(a->GetVisible(), 0);
    EXPECT_EQ(a->GetHandle(), 0u);
    OleVariant info = "untouched";
    EXPECT_EQ(a->GetInfo(info), -1);
    EXPECT_EQ(a->SetMode(1, 0, OleVariant()), -1);
    EXPECT_EQ(b->GetVersion(), "");

    void* h = dlopen(settings.modulePath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(dlsym(h, "GetController"), nullptr);
    EXPECT_EQ(dlsym(h, "frmRadicalClass"), nullptr);
    EXPECT_EQ(dlsym(h, "DLLControllerClass"), nullptr);
    EXPECT_EQ(dlsym(h, "_ZN10TBrokers16ShowMessageByCodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_RKSt6vectorI7TVarRecSaIS9_EEibi"), nullptr);
    dlclose(h);
}

TEST_F(WorkCentreE2E, MissingModuleIsReported) {
    EXPECT_THROW(THostModule("/nonexistent/PERI07C.so"), EModuleError);
}

}  // namespace
