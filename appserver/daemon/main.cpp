// The application server daemon `appserver`: serves the server objects over the socket transport.
// Usage: appserver [--config FILE] [--listen ADDRESS] [--port N] [--data FOLDER]
//        appserver --register-inproc [LIBRARY] | --unregister-inproc
// Settings come from the environment, then the file, then the options; it listens on loopback unless told.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <pthread.h>
#include <unistd.h>

#include "appserver/AppServer.h"
#include "appserver/SocketServer.h"
#include "platform/classes/InprocServers.h"
#include "platform/classes/Registry.h"
#include "platform/net/Connection.h"
#include "platform/rtl/Rtl.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: appserver [--config FILE] [--listen ADDRESS] [--port N] [--data FOLDER]\n"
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

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc >= 2 && (std::strcmp(argv[1], "--register-inproc") == 0 || std::strcmp(argv[1], "--unregister-inproc") == 0))
            return RegisterInproc(argc, argv);
        TAppServerConfig config = TAppServerConfig::FromEnvironment();
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            if (i + 1 >= argc) return Usage();
            std::string v = argv[++i];
            if (a == "--config") config = TAppServerConfig::FromFile(v, config);
            else if (a == "--listen") config.listenAddress = v;
            else if (a == "--port") config.port = StrToInt(v);
            else if (a == "--data") config.dataFolder = v;
            else return Usage();
        }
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
        std::printf("appserver listening on %s:%d, data in %s\n", config.listenAddress.c_str(), socket.Port(),
                    server->Config().dataFolder.c_str());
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
