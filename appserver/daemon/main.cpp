// The application server daemon `appserver`: serves the server objects over the socket transport.
// Usage: appserver [--config FILE] [--listen ADDRESS] [--port N] [--data FOLDER]
// Settings come from the environment, then the file, then the options; it listens on loopback unless told.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "appserver/AppServer.h"
#include "appserver/SocketServer.h"
#include "platform/rtl/Rtl.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int) {
    stopRequested = 1;
}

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
        auto server = std::make_shared<TAppServer>(config);
        TSocketServer socket(server);
        socket.Start();
        std::printf("appserver listening on %s:%d, data in %s\n", config.listenAddress.c_str(), socket.Port(),
                    server->Config().dataFolder.c_str());
        std::fflush(stdout);
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        while (!stopRequested) ::pause();
        socket.Stop();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "appserver: %s\n", e.what());
        return 1;
    }
}
