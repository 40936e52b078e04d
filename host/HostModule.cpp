// Loading a module library and getting its controllers.
#include "host/HostModule.h"

#include <dlfcn.h>

#include <cctype>

#include "platform/rtl/SysUtils.h"

THostModule::THostModule(const std::string& path) : path_(path) {
    // Local binding: the module keeps its own copy of the platform code and must not pick up the host's.
    // Never unmapped: the window system may still hold the module's type registrations and statics
    // after the host lets it go, and they must stay valid until the process ends.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
        const char* why = dlerror();
        throw EModuleError("Cannot load module " + path + ": " + (why ? why : "unknown error"));
    }
    void* symbol = dlsym(handle_, "GetController");
    if (!symbol) {
        dlclose(handle_);
        handle_ = nullptr;
        throw EModuleError("Module " + path + " has no GetController");
    }
    getController_ = reinterpret_cast<TDLLBaseController* (*)()>(symbol);
}

THostModule::~THostModule() {
    if (handle_) dlclose(handle_);
}

TControllerPtr THostModule::GetController() { return TControllerPtr(getController_()); }

std::string ProgramCodeOfModule(const std::string& path) {
    std::string name = ExtractFileName(path);
    size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    size_t last = std::string::npos;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(name[i]))) last = i;
    return last == std::string::npos ? std::string() : UpperCase(name.substr(0, last + 1));
}
