// End to end with the built module: the work centre loads PERI07C.so the way it loads any module and the
// user drives the accounting-period screen offscreen against an application server over its socket.
// A new year typed into the head gets its twelve periods on entering the body grid, the save stores head
// and periods, and the next open finds the year again.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "appserver/Database.h"
#include "host/HostModule.h"
#include "host/WorkCentreHost.h"
#include "tests/appserver/support/ServerTestSupport.h"
#include "tests/host/support/ScriptedPickers.h"
#include "tests/platform/ui/support/QtBoxScript.h"

namespace {

namespace fs = std::filesystem;

QMainWindow* ShownScreen() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMainWindow*>(w); m && m->isVisible()) return m;
    return nullptr;
}

// Runs the event loop until done answers true; the bound only keeps a broken build from hanging.
void RunUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
}

void Press(QWidget* w, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &release);
}

void Type(QWidget* w, const std::string& text) {
    for (char ch : text) Press(w, ch >= 'a' && ch <= 'z' ? Qt::Key_A + (ch - 'a') : Qt::Key_0 + (ch - '0'), QString(QChar(ch)));
}

void Focus(QWidget* w) {
    w->setFocus();
    QApplication::processEvents();
}

// The module reads the registry stand-in from its file: the client root names the server's socket.
class TClientRootScope {
public:
    explicit TClientRootScope(int port) {
        fs::path root = folder_.Path();
        std::ofstream(root / "VelmoraC.ini", std::ios::binary)
            << "[Server Information]\r\nComputerName=localhost\r\nServerPort=" << port << "\r\n";
        fs::path registry = root / "registry";
        std::ofstream(registry, std::ios::binary)
            << "[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\nClientPath=" << root.string() << "\n";
        ::chmod(registry.c_str(), 0600);
        if (const char* old = std::getenv("QW_REGISTRY_FILE")) old_ = old;
        ::setenv("QW_REGISTRY_FILE", registry.c_str(), 1);
    }
    ~TClientRootScope() {
        if (old_)
            ::setenv("QW_REGISTRY_FILE", old_->c_str(), 1);
        else
            ::unsetenv("QW_REGISTRY_FILE");
    }

private:
    TTempFolder folder_;
    std::optional<std::string> old_;
};

class Peri07E2E : public ::testing::Test {
protected:
    Peri07E2E() : client(harness.Port()) {
        settings.modulePath = QW_PERI07_MODULE;
        settings.workCenter.user = kTestUser;
        settings.workCenter.company = kTestCompany;
        settings.workCenter.database = kTestDatabase;
        settings.workCenter.program = ProgramCodeOfModule(settings.modulePath);
        manager = std::make_shared<TWorkCenterManager>(settings.workCenter, pickers);
    }
    void TearDown() override {
        std::string texts;
        for (const std::string& t : boxes.Texts()) texts += t + "\n";
        EXPECT_EQ(boxes.Unscripted(), 0) << "the module showed a box nobody expected:\n" << texts;
    }

    std::string Stored(const std::string& sql) const {
        TSqlDatabase db(harness.DatabasePath(), false);
        TSqlStatement st(db, sql);
        return st.Step() ? st.ColumnText(0) : std::string();
    }
    // Opens the screen, runs `drive` on it while shown, and closes it.
    THostRun Run(const std::function<void(QMainWindow*)>& drive) {
        TWorkCentreHost host(settings, manager);
        host.WhileShown = [&](TDLLBaseController& c) {
            QMainWindow* screen = ShownScreen();
            ASSERT_NE(screen, nullptr);
            screen->activateWindow();
            QApplication::processEvents();
            drive(screen);
            QTimer::singleShot(0, screen, [screen] { screen->close(); });
            RunUntil([&] { return c.IsClosed(); });
        };
        return host.Run();
    }

    TServerHarness harness;
    TClientRootScope client;
    THostSettings settings;
    TQtBoxScript boxes;
    std::shared_ptr<TScriptedPickers> pickers = std::make_shared<TScriptedPickers>();
    std::shared_ptr<TWorkCenterManager> manager;
};

TEST_F(Peri07E2E, AddsAYearWithItsPeriodsAndFindsItOnTheNextOpen) {
    std::string caption, kind, yearAfterTyping;
    bool yearLocked = false;
    THostRun run = Run([&](QMainWindow* screen) {
        caption = screen->windowTitle().toStdString();
        auto* add = screen->findChild<QToolButton*>("btnAdd");
        auto* ok = screen->findChild<QToolButton*>("btnOK");
        auto* year = screen->findChild<QLineEdit*>("edMG001");
        auto* start = screen->findChild<QLineEdit*>("edMG002");
        auto* period = screen->findChild<QLineEdit*>("edMA016");
        auto* grid = screen->findChild<QWidget*>("gdBody1");
        ASSERT_TRUE(add && ok && year && start && period && grid);
        kind = period->text().toStdString();
        add->click();
        QApplication::processEvents();
        Focus(year);
        Type(year, "20x30");   // the letter is dropped
        yearAfterTyping = year->text().toStdString();
        Focus(start);
        Type(start, "20300101");
        Focus(grid);
        yearLocked = !year->isEnabled() && !start->isEnabled();
        ok->click();
        QApplication::processEvents();
        // The save goes on with the next new year; closing asks about that empty one.
        boxes.Answer(mbNo);
    });
    EXPECT_EQ(run.openResult, 0);
    EXPECT_EQ(run.version, "881123-0.00.01");
    EXPECT_NE(caption.find("会计期间设置作业"), std::string::npos) << caption;
    EXPECT_EQ(kind, "12期");
    EXPECT_EQ(yearAfterTyping, "2030");
    EXPECT_TRUE(yearLocked);
    EXPECT_EQ(Stored("SELECT MG002 FROM PERMG WHERE MG001 = '2030'"), "20300101");
    EXPECT_EQ(Stored("SELECT COUNT(*) FROM PERMG"), "1");
    EXPECT_EQ(Stored("SELECT COUNT(*) FROM PERMH WHERE MH001 = '2030'"), "12");
    EXPECT_EQ(Stored("SELECT MH004 FROM PERMH WHERE MH001 = '2030' AND MH002 = '12'"), "20301231");

    std::string shownYear;
    THostRun again = Run([&](QMainWindow* screen) {
        auto* year = screen->findChild<QLineEdit*>("edMG001");
        ASSERT_NE(year, nullptr);
        shownYear = year->text().toStdString();
    });
    EXPECT_EQ(again.openResult, 0);
    EXPECT_EQ(shownYear, "2030");
}

}  // namespace
