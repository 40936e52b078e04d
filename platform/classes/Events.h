// Method values for events ("procedure of object"): copyable, empty or assigned, and comparable by
// identity (object and method), so code can ask whether a field still has a given handler and can
// save, clear and restore handlers by property name.
#pragma once
#include <any>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "platform/rtl/Exceptions.h"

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
        // The whole object's address, so that a handler bound through a base pointer is the same handler.
        if constexpr (std::is_polymorphic_v<T>)
            id_.object = dynamic_cast<const void*>(object);
        else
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

// A method value of any event type ("TMethod"): what the type information hands out when an event
// property is read by name, so a handler can be saved, cleared and put back without knowing its type.
class TMethod {
public:
    TMethod() = default;
    template <class Sig>
    TMethod(const TEvent<Sig>& event)
        : value_(event), signature_(&typeid(TEvent<Sig>)), id_(event.Identity()), assigned_(event.Assigned()) {}

    bool Assigned() const { return assigned_; }
    const TMethodIdentity& Identity() const { return id_; }
    // The event type it holds; nullptr for a TMethod that never held one.
    const std::type_info* Signature() const { return signature_; }
    template <class Sig>
    bool Holds() const { return signature_ && *signature_ == typeid(TEvent<Sig>); }
    // The event back; an empty TMethod gives an empty event. Raises EConvertError for another event type.
    template <class Sig>
    TEvent<Sig> As() const {
        if (!signature_) return TEvent<Sig>();
        if (!Holds<Sig>()) throw EConvertError("Invalid class typecast");
        return std::any_cast<const TEvent<Sig>&>(value_);
    }
    // Same handler on the same object, or both empty.
    bool operator==(const TMethod& other) const {
        return assigned_ == other.assigned_ && (!assigned_ || id_ == other.id_);
    }

private:
    std::any value_;
    const std::type_info* signature_ = nullptr;
    TMethodIdentity id_;
    bool assigned_ = false;
};
