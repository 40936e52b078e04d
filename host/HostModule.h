// A module library loaded by path with dlopen, its export GetController, and the controllers it makes.
// A controller is freed before its library is unloaded. Exceptions raised by the module derive from
// Exception of platform/rtl; both sides share that type by name, so the host catches them as Exception.
#pragma once
#include <memory>
#include <string>

#include "host/ModuleController.h"
#include "platform/rtl/Exceptions.h"

QW_DECLARE_EXCEPTION(EModuleError, Exception)

struct TControllerDeleter {
    void operator()(TModuleController* c) const { delete c; }
};
using TControllerPtr = std::unique_ptr<TModuleController, TControllerDeleter>;

class THostModule {
public:
    // Raises EModuleError when the file cannot be loaded or has no GetController.
    explicit THostModule(const std::string& path);
    ~THostModule();
    THostModule(const THostModule&) = delete;
    THostModule& operator=(const THostModule&) = delete;

    const std::string& Path() const { return path_; }
    // A new controller; whatever GetController raises passes to the caller.
    TControllerPtr GetController();

private:
    std::string path_;
    void* handle_ = nullptr;
    TModuleController* (*getController_)() = nullptr;
};

// Program code of a module file: its name up to the last digit before the extension ("PERI07C.so" ->
// "PERI07"); "" when the name has no digit.
std::string ProgramCodeOfModule(const std::string& path);
