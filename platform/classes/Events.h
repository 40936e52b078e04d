// Method values for events ("procedure of object"): copyable, empty or assigned, and comparable by
// identity (object and method), so code can ask whether a field still has a given handler and can
// save, clear and restore handlers by property name.
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <utility>

// Identity of a method value: the object it is bound to and a key for the method (the handler's
// name when bound by name, the bytes of the member pointer otherwise).
struct TMethodIdentity {
    const void* object = nullptr;
    std::string method;
    bool operator==(const TMethodIdentity&) const = default;
};

template <class Sig>
class TEvent;

template <class R, class... Args>
class TEvent<R(Args...)> {
public:
    TEvent() = default;
    TEvent(std::nullptr_t) {}
    // Bound to a member function of an object.
    template <class T, class M>
    TEvent(T* object, M method)
        : fn_([object, method](Args... args) -> R { return (object->*method)(std::forward<Args>(args)...); }) {
        id_.object = object;
        id_.method.assign(reinterpret_cast<const char*>(&method), sizeof(method));
    }
    // Bound by handler name (the form-definition reader), or a free function with a chosen identity.
    TEvent(const void* object, std::string methodName, std::function<R(Args...)> fn)
        : fn_(std::move(fn)), id_{object, "name:" + std::move(methodName)} {}

    explicit operator bool() const { return static_cast<bool>(fn_); }
    bool Assigned() const { return static_cast<bool>(fn_); }
    R operator()(Args... args) const { return fn_(std::forward<Args>(args)...); }
    const TMethodIdentity& Identity() const { return id_; }
    bool operator==(const TEvent& other) const {
        return Assigned() == other.Assigned() && (!Assigned() || id_ == other.id_);
    }
    void Clear() { fn_ = nullptr; id_ = {}; }

private:
    std::function<R(Args...)> fn_;
    TMethodIdentity id_;
};

class TObject;
using TNotifyEvent = TEvent<void(TObject* Sender)>;
