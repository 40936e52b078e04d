// The application server daemon `appserver`: serves the server objects over the socket transport.
// Usage: appserver [--config FILE] [--socket-folder FOLDER] [--listen ADDRESS] [--port N] [--data FOLDER]
//                  [--tls-cert FILE] [--tls-key FILE]
//        appserver [settings as above] --allow|--deny ACCOUNT COMPANY USER [--database NAME]
//        appserver [settings as above] --set-password ACCOUNT
//        appserver --register-inproc [LIBRARY] | --unregister-inproc
// Settings come from the environment, then the file, then the options. It listens on its local socket
// (appserver.<port>.sock in the runtime folder unless told), and on TCP only with --listen or `listen=`.
// --allow and --deny map an account (a login name or a uid) to a user code of a database (default the
// seed database) or take it away, and end. --set-password reads the account's password for TCP clients
// from standard input (not echoed on a terminal) and stores its hash in the seed database, and ends.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "appserver/AppServer.h"
#include "appserver/SocketServer.h"
#include "platform/classes/InprocServers.h"
#include "platform/classes/Registry.h"
#include "platform/net/Connection.h"
#include "platform/rtl/Rtl.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: appserver [--config FILE] [--socket-folder FOLDER] [--listen ADDRESS] [--port N] [--data FOLDER]\n"
                         "                 [--tls-cert FILE] [--tls-key FILE]\n"
                         "       appserver [settings] --allow|--deny ACCOUNT COMPANY USER [--database NAME]\n"
                         "       appserver [settings] --set-password ACCOUNT   (the password on standard input)\n"
                         "       appserver --register-inproc [LIBRARY] | --unregister-inproc\n");
    return 2;
}

// The in-process server library beside this program, the one the build puts there.
std::string DefaultInprocLibrary() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) throw EInOutError("cannot tell where this program is; name the library");
    self[n] = '\0';
    return ExtractFilePath(self) + "DEZID01I.so";
}

// Registers (or removes) both server classes for CreateOleObject in the registry file of this user.
int RegisterInproc(int argc, char** argv) {
    std::string option = argv[1];
    const char* progIds[] = {kAppServerProgId, kLookupServerProgId};
    if (option == "--unregister-inproc") {
        if (argc != 2) return Usage();
        for (const char* id : progIds) UnregisterInprocServer(id);
        std::printf("appserver: %s and %s unregistered in %s\n", progIds[0], progIds[1], RegistryFilePath().c_str());
        return 0;
    }
    if (argc > 3) return Usage();
    std::string library = argc == 3 ? argv[2] : DefaultInprocLibrary();
    for (const char* id : progIds) RegisterInprocServer(id, library);
    std::printf("appserver: %s and %s registered to %s in %s\n", progIds[0], progIds[1], library.c_str(),
                RegistryFilePath().c_str());
    return 0;
}

// --allow and --deny: one row of the account table of the database.
int ChangeAccount(const TAppServerConfig& config, bool allow, const std::vector<std::string>& what, const std::string& database) {
    auto server = std::make_shared<TAppServer>(config);
    std::string name = database.empty() ? config.seedDatabase : database;
    auto db = server->OpenDatabase(name);
    if (!db) throw EAppServerError("no database " + name + " in " + server->Config().dataFolder);
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    const std::string& account = what[0];
    std::string code = what[1] + "/" + what[2];
    if (allow) {
        AllowAccount(*db, account, what[1], what[2]);
        std::printf("appserver: account %s may use %s in %s\n", account.c_str(), code.c_str(), name.c_str());
    } else if (DenyAccount(*db, account, what[1], what[2])) {
        std::printf("appserver: account %s may no longer use %s in %s\n", account.c_str(), code.c_str(), name.c_str());
    } else {
        std::printf("appserver: account %s was not allowed %s in %s\n", account.c_str(), code.c_str(), name.c_str());
    }
    return 0;
}

// One line of standard input, not echoed when it is a terminal; bounded, no password is this long.
std::string ReadPassword() {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "password: ");
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    for (int c; (c = std::getchar()) != EOF && c != '\n';) {
        if (line.size() >= 4096) break;
        line.push_back(static_cast<char>(c));
    }
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 4096) throw EAppServerError("the password is too long");
    if (line.empty()) throw EAppServerError("no password was given");
    return line;
}

int SetPassword(const TAppServerConfig& config, const std::string& account) {
    auto server = std::make_shared<TAppServer>(config);
    auto db = server->OpenDatabase(config.seedDatabase);
    if (!db) throw EAppServerError("no database " + config.seedDatabase + " in " + server->Config().dataFolder);
    std::string password = ReadPassword();
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    SetAccountPassword(*db, account, password);
    std::fill(password.begin(), password.end(), '\0');
    std::printf("appserver: password of account %s set in %s\n", account.c_str(), config.seedDatabase.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc >= 2 && (std::strcmp(argv[1], "--register-inproc") == 0 || std::strcmp(argv[1], "--unregister-inproc") == 0))
            return RegisterInproc(argc, argv);
        TAppServerConfig config = TAppServerConfig::FromEnvironment();
        std::optional<bool> allow;
        std::vector<std::string> account;
        std::string database, passwordOf;
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            if (a == "--set-password") {
                if (!passwordOf.empty() || i + 1 >= argc) return Usage();
                passwordOf = argv[++i];
                continue;
            }
            if (a == "--allow" || a == "--deny") {
                if (allow || i + 3 >= argc) return Usage();
                allow = a == "--allow";
                account.assign(argv + i + 1, argv + i + 4);
                i += 3;
                continue;
            }
            if (i + 1 >= argc) return Usage();
            std::string v = argv[++i];
            if (a == "--config") config = TAppServerConfig::FromFile(v, config);
            else if (a == "--socket-folder") config.socketFolder = v;
            else if (a == "--listen") config.listenAddress = v;
            else if (a == "--port") config.port = StrToInt(v);
            else if (a == "--data") config.dataFolder = v;
            else if (a == "--tls-cert") config.tlsCertFile = v;
            else if (a == "--tls-key") config.tlsKeyFile = v;
            else if (a == "--database") database = v;
            else return Usage();
        }
        if ((!database.empty() && !allow) || (allow && !passwordOf.empty())) return Usage();
        if (!passwordOf.empty()) return SetPassword(config, passwordOf);
        if (allow) return ChangeAccount(config, *allow, account, database);
        // SIGINT and SIGTERM are taken by sigwait below; blocked before any thread starts so that
        // none of the server's threads receives them.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
        auto server = std::make_shared<TAppServer>(config);
        TSocketServer socket(server);
        socket.Start();
        // Clients name it as "localhost" and the port; the first line says so (tests read the port from it).
        std::string tcp = socket.ListensOnTcp() ? ", TCP " + config.listenAddress + ":" + std::to_string(socket.Port()) : "";
        std::printf("appserver listening on localhost:%d, socket %s%s, data in %s\n", socket.Port(),
                    socket.SocketPath().c_str(), tcp.c_str(), server->Config().dataFolder.c_str());
        std::fflush(stdout);
        int received = 0;
        sigwait(&stopSignals, &received);
        socket.Stop();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "appserver: %s\n", e.what());
        return 1;
    }
}
