// The host's order of calls on a module: load it, get the controller, write the work centre and the
// callback, Open with [user, company, database, window, extra], SetMode, SetParams when asked, then
// SetVisible (running the event loop until the screen is destroyed or no window is in sight any more)
// or ShowModal; it logs the notifications, reads the result fields and frees a screen still there.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/HostModule.h"
#include "host/HostSettings.h"
#include "host/WorkCenterManager.h"

struct THostRun {
    int32_t openResult = -1;
    std::string version;
    OleVariant info;              // GetInfo's array, when it answered 0
    std::vector<int> notifications;
    int32_t resultCode = 0;
    OleVariant resultValue;       // the controller's, or ShowModal's answer
    bool closed = false;          // IsClosed at the end
};

class TWorkCentreHost {
public:
    TWorkCentreHost(THostSettings settings, std::shared_ptr<TWorkCenterManager> workCenter);

    // Runs while the screen is shown (without --modal); the default runs the Qt event loop until the
    // screen has been destroyed or no window is in sight. Tests put their own steps here.
    std::function<void(TDLLBaseController&)> WhileShown;
    // Each notification as it arrives, after it was logged.
    std::function<void(int code)> OnNotify;

    // Whatever the module raises passes to the caller (as Exception when it is one of the module's).
    THostRun Run();

    static std::string NotificationName(int code);

private:
    THostSettings settings_;
    std::shared_ptr<TWorkCenterManager> workCenter_;
};
