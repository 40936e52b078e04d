// The application server daemon `appserver`: serves the server objects over the socket transport.
// Usage: appserver [--config FILE] [--listen ADDRESS] [--port N] [--data FOLDER]
// Settings come from the environment, then the file, then the options; it listens on loopback unless told.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <pthread.h>

#include "appserver/AppServer.h"
#include "appserver/SocketServer.h"
#include "platform/rtl/Rtl.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: appserver [--config FILE] [--listen ADDRESS] [--port N] [--data FOLDER]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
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
