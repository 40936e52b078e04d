// A module library loaded by path with dlopen, its export GetController, and the controllers it makes.
// The host is built against the module's published contract, core/DLLBaseCtrller.h (a header of platform
// types only; nothing of the module is linked). A controller is freed before its library is unloaded.
// Exceptions raised by the module derive from Exception of platform/rtl, shared by both sides by name.
#pragma once
#include <memory>
#include <string>

#include "core/DLLBaseCtrller.h"
#include "platform/rtl/Exceptions.h"

QW_DECLARE_EXCEPTION(EModuleError, Exception)

struct TControllerDeleter {
    void operator()(TDLLBaseController* c) const { delete c; }
};
using TControllerPtr = std::unique_ptr<TDLLBaseController, TControllerDeleter>;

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
    TDLLBaseController* (*getController_)() = nullptr;
};

// Program code of a module file: its name up to the last digit before the extension ("PERI07C.so" ->
// "PERI07"); "" when the name has no digit.
std::string ProgramCodeOfModule(const std::string& path);
