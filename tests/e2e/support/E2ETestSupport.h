// What the end-to-end tests share: the shown screen, a bounded event loop, keys sent to a widget, and
// the client root a module reads through the registry stand-in (QW_REGISTRY_FILE), naming the server in
// process or its socket. Header only.
#pragma once
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/net/Connection.h"
#include "tests/appserver/support/ServerTestSupport.h"
#include "tests/platform/ui/support/KeyboardText.h"

inline QMainWindow* ShownScreen() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMainWindow*>(w); m && m->isVisible()) return m;
    return nullptr;
}

// Runs the event loop until done answers true; the bound only keeps a broken build from hanging.
inline void RunUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the host: while its screen shows, `drive` works on it, then the screen is closed as its close box
// closes it and the host's run ends once the controller says the screen is closed.
template <class Host>
auto RunWhileShown(Host& host, const std::function<void(QMainWindow*)>& drive) {
    host.WhileShown = [&](auto& controller) {
        QMainWindow* screen = ShownScreen();
        ASSERT_NE(screen, nullptr);
        screen->activateWindow();
        QApplication::processEvents();
        drive(screen);
        QTimer::singleShot(0, screen, [screen] { screen->close(); });
        RunUntil([&] { return controller.IsClosed(); });
    };
    return host.Run();
}

// A key pressed and released on the widget, with the text a real keyboard's carries unless one is named.
inline void Press(QWidget* w, int key, const QString& text = {}) {
    const QString typed = KeyEventText(key, Qt::NoModifier, text);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
    QCoreApplication::sendEvent(w, &release);
}

// Sets an environment variable for the scope's life.
class TEnvScope {
public:
    TEnvScope(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~TEnvScope() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    TEnvScope(const TEnvScope&) = delete;
    TEnvScope& operator=(const TEnvScope&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The module is an image of its own: it reads the registry stand-in from its file. The client root names
// the harness's local socket ("localhost" and its port, in this test process's runtime folder), or
// "127.0.0.1" for the in-process server library inprocServer, registered in the
// same file and set to open the harness's data folder. A user-interface code page ("950", "437") gives the
// screen that display language.
class TClientRootScope {
public:
    TClientRootScope(TTransport transport, const TServerHarness& harness, const std::string& inprocServer = {},
                     const std::string& uiCodePage = {}) {
        namespace fs = std::filesystem;
        fs::path root = folder_.Path();
        const bool inProcess = transport == TTransport::InProcess;
        std::ofstream(root / "VelmoraC.ini", std::ios::binary)
            << "[Server Information]\r\nComputerName=" << (inProcess ? "127.0.0.1" : "localhost")
            << "\r\nServerPort=" << harness.Port() << "\r\n"
            << (uiCodePage.empty() ? std::string() : "[CodePage]\r\nUICodePage=" + uiCodePage + "\r\n");
        fs::path registry = root / "registry";
        {
            std::ofstream out(registry, std::ios::binary);
            out << "[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\nClientPath=" << root.string() << "\n";
            if (inProcess)
                for (const char* id : {kAppServerProgId, kLookupServerProgId})
                    out << "[HKEY_CLASSES_ROOT\\" << id << "]\nInprocServer32=" << inprocServer << "\n";
        }
        ::chmod(registry.c_str(), 0600);
        registry_.emplace("QW_REGISTRY_FILE", registry.string());
        if (inProcess) {
            fs::path settings = root / "server.conf";
            std::ofstream(settings, std::ios::binary)
                << "dataFolder=" << harness.Server()->Config().dataFolder << "\ndatabase=" << kTestDatabase
                << "\nseedCompany=" << kTestCompany << "\nseedUser=" << kTestUser << "\nseedGroup=" << kTestGroup << "\n";
            serverSettings_.emplace("QW_APPSERVER_CONFIG", settings.string());
        }
    }

    const std::string& Root() const { return folder_.Path(); }

private:
    TTempFolder folder_;
    std::optional<TEnvScope> registry_, serverSettings_;
};
