// The application server as an in-process server library (DEZID01I.so): one server for the whole process,
// made at the first object from the environment's settings, serving "DEZID01I.Class1" and "PickWinS.Class1".
// Leans on appserver/AppServer.h and the entry points of platform/variant/ComServer.h.
#include <cstdlib>
#include <mutex>

#include "appserver/AppServer.h"
#include "platform/net/Connection.h"
#include "platform/rtl/SysUtils.h"
#include "platform/variant/ComServer.h"

namespace {

// QW_APPSERVER_CONFIG names a settings file read over the environment's settings, as the daemon's --config.
std::shared_ptr<TAppServer> ProcessServer() {
    static std::mutex lock;
    static std::shared_ptr<TAppServer> server;
    std::lock_guard<std::mutex> guard(lock);
    if (!server) {
        TAppServerConfig config = TAppServerConfig::FromEnvironment();
        if (const char* file = std::getenv("QW_APPSERVER_CONFIG"); file && *file)
            config = TAppServerConfig::FromFile(file, config);
        server = std::make_shared<TAppServer>(config);
    }
    return server;
}

IDispatchPtr MakeServerObject(const std::string& progId) {
    if (!SameText(progId, kAppServerProgId) && !SameText(progId, kLookupServerProgId)) return nullptr;
    return ProcessServer()->CreateObject(progId);
}

}  // namespace

QW_COM_SERVER(MakeServerObject)
