// Guarded component references; see ComponentRef.h.
#include "platform/classes/ComponentRef.h"

// The watcher is a component of its own, so the target's free notification reaches it; it belongs to
// no owner and goes with the guard.
class TComponentGuard::Watch : public TComponent {
public:
    explicit Watch(TComponent* t) : TComponent(nullptr), target(t) {
        if (target) FreeNotification(target);
    }
    ~Watch() override {
        if (target) RemoveFreeNotification(target);
    }
    TComponent* target;

protected:
    void Notification(TComponent* component, TOperation operation) override {
        if (operation == TOperation::opRemove && component == target) target = nullptr;
    }
};

TComponentGuard::TComponentGuard() = default;
TComponentGuard::TComponentGuard(const TComponentGuard& other) : TComponentGuard(other.Get()) {}
TComponentGuard::TComponentGuard(TComponent* target) {
    if (target) watch_ = std::make_unique<Watch>(target);
}
TComponentGuard& TComponentGuard::operator=(const TComponentGuard& other) {
    if (this != &other) Reset(other.Get());
    return *this;
}
TComponentGuard::~TComponentGuard() = default;
TComponent* TComponentGuard::Get() const { return watch_ ? watch_->target : nullptr; }
void TComponentGuard::Reset(TComponent* target) {
    watch_.reset();
    if (target) watch_ = std::make_unique<Watch>(target);
}
