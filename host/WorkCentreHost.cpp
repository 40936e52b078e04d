// Driving a module through its controller.
#include "host/WorkCentreHost.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include "platform/rtl/Rtl.h"

namespace {

// The host's notification callback: a method of a small object, as the controller expects one.
class TNotifySink {
public:
    explicit TNotifySink(std::function<void(int)> f) : f_(std::move(f)) {}
    void Notify(int code, TObject*) { f_(code); }

private:
    std::function<void(int)> f_;
};

// Whether a window of the screen (the screen itself or one of its dialogs) is still in sight.
bool AnyWindowShown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w->isVisible() && (type == Qt::Window || type == Qt::Dialog)) return true;
    }
    return false;
}

// Ends the host's wait once no window is in sight, however the last one went: freed (which also comes as
// a notification), hidden by the form, or hidden by the window system behind the form's back, after which
// no notification ever comes.
class TShownWatch : public QObject {
public:
    explicit TShownWatch(QEventLoop& loop) : loop_(loop) { QCoreApplication::instance()->installEventFilter(this); }
    ~TShownWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Looked at once the hiding is done: another window may be on its way in.
        if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            QTimer::singleShot(0, this, [this] {
                if (!AnyWindowShown()) loop_.quit();
            });
        return false;
    }

private:
    QEventLoop& loop_;
};

}  // namespace

TWorkCentreHost::TWorkCentreHost(THostSettings settings, std::shared_ptr<TWorkCenterManager> workCenter)
    : settings_(std::move(settings)), workCenter_(std::move(workCenter)) {}

std::string TWorkCentreHost::NotificationName(int code) {
    switch (code) {
        case hnFormCreate: return "created";
        case hnFormShow: return "shown";
        case hnFormHide: return "hidden";
        case hnFormDestroy: return "destroyed";
        case hnFormClose: return "closing";
        default: return "unknown";
    }
}

THostRun TWorkCentreHost::Run() {
    THostRun run;
    THostModule module(settings_.modulePath);
    QEventLoop* loop = nullptr;
    TNotifySink sink([&](int code) {
        run.notifications.push_back(code);
        std::fprintf(stderr, "workcentre: notification $%s %s\n", IntToHex(code, 3).c_str(), NotificationName(code).c_str());
        if (OnNotify) OnNotify(code);
        if (code == hnFormDestroy && loop) loop->quit();
    });
    {
        TControllerPtr controller = module.GetController();
        controller->WorkCenter = OleVariant(IDispatchPtr(workCenter_));
        controller->OnHostNotify = THostNotifyEvent(&sink, &TNotifySink::Notify);
        const TWorkCenterConfig& w = workCenter_->Config();
        OleVariant params = OleVariant::ArrayOf({OleVariant(w.user), OleVariant(w.company), OleVariant(w.database),
                                                 OleVariant(0), OleVariant("")});
        run.openResult = controller->Open(params);
        if (run.openResult == 0) {
            controller->SetMode(settings_.mode, settings_.operations, OleVariant());
            if (settings_.setParams) {
                OleVariant item = settings_.hostValue.empty()
                                      ? OleVariant(settings_.hostText)
                                      : OleVariant::ArrayOf({OleVariant(settings_.hostText), OleVariant(settings_.hostValue)});
                controller->SetParams(OleVariant::ArrayOf({OleVariant(0), item}));
            }
            run.version = controller->GetVersion();
            OleVariant info;
            if (controller->GetInfo(info) == 0) run.info = info;
            if (settings_.modal) {
                run.resultValue = controller->ShowModal();
            } else {
                controller->SetVisible(-1);
                if (WhileShown) {
                    WhileShown(*controller);
                } else if (!controller->IsClosed() && AnyWindowShown()) {
                    QEventLoop l;
                    TShownWatch watch(l);
                    loop = &l;
                    l.exec();
                    loop = nullptr;
                }
            }
        }
        run.closed = controller->IsClosed();
        if (!run.closed) controller->Close(false);  // a screen still open when the host is done
        run.resultCode = controller->ResultCode;
        if (!settings_.modal || run.openResult != 0) run.resultValue = controller->ResultValue;
    }  // the controller goes before its library
    return run;
}
