// Late-bound automation: name-keyed dispatch objects, the process-wide ProgID registry and the recording
// fake. Member names and class names compare ignoring ASCII case, as the automation library does.
#include "platform/variant/Automation.h"

#include <mutex>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace {

[[noreturn]] void UnknownName(const std::string& member) { throw EOleError("Unknown name: " + member); }

}  // namespace

// ---- TDispatchObject ----

void TDispatchObject::AddMethod(const std::string& name, Handler handler) {
    Entry& e = members_[UpperCase(name)];
    e.method = std::move(handler);
}

void TDispatchObject::AddProperty(const std::string& name, Handler getter, std::function<void(const OleVariant&)> setter) {
    Entry& e = members_[UpperCase(name)];
    e.getter = std::move(getter);
    e.setter = std::move(setter);
}

OleVariant TDispatchObject::Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) {
    auto it = members_.find(UpperCase(member));
    if (it == members_.end()) UnknownName(member);
    Entry& e = it->second;
    switch (kind) {
        case InvokeKind::PropertyPut:
            if (!e.setter) throw EOleError("Member not found: " + member);
            if (args.size() != 1) throw EOleError("Invalid number of parameters: " + member);
            e.setter(args[0].Deref());
            return OleVariant();
        case InvokeKind::Method:
        case InvokeKind::PropertyGet:
            // A late-bound read without parentheses may reach a method and a call may read a
            // property, as the automation library allows both flags on one call.
            if (kind == InvokeKind::Method && e.method) return e.method(args);
            if (e.getter) return e.getter(args);
            if (e.method) return e.method(args);
            throw EOleError("Member not found: " + member);
    }
    throw EOleError("Member not found: " + member);
}

// ---- ProgID registry ----

namespace {

struct ComRegistry {
    std::mutex lock;
    std::map<std::string, TComFactory> factories;  // key upper-cased
    TComClassResolver resolver;
};

ComRegistry& Registry() {
    static ComRegistry registry;
    return registry;
}

}  // namespace

void RegisterComClass(const std::string& progId, TComFactory factory) {
    if (Trim(progId).empty() || !factory) throw EOleError("Invalid class string");
    ComRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.factories[UpperCase(progId)] = std::move(factory);
}

void UnregisterComClass(const std::string& progId) {
    ComRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.factories.erase(UpperCase(progId));
}

bool IsComClassRegistered(const std::string& progId) {
    ComRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.factories.count(UpperCase(progId)) != 0;
}

void SetComClassResolver(TComClassResolver resolver) {
    ComRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.resolver = std::move(resolver);
}

OleVariant CreateOleObject(const std::string& progId) {
    TComFactory factory;
    TComClassResolver resolver;
    {
        ComRegistry& r = Registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.factories.find(UpperCase(progId));
        if (it != r.factories.end()) factory = it->second;
        else resolver = r.resolver;
    }
    // Resolver and factory run outside the lock: loading a server or making an object may itself create
    // other classes.
    if (!factory && resolver) factory = resolver(progId);
    if (!factory) throw EOleError("Invalid class string");
    IDispatchPtr object = factory();
    if (!object) throw EOleError("Class not registered: " + progId);
    return OleVariant(object);
}

// ---- TRecordingDispatch ----

OleVariant TRecordingDispatch::Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) {
    // The log keeps values, not references: a by-reference target may be gone when a test reads it.
    Call call{member, kind, {}};
    call.args.reserve(args.size());
    for (const OleVariant& a : args) call.args.push_back(a.Deref());
    calls_.push_back(std::move(call));
    auto it = responders_.find(UpperCase(member));
    if (it == responders_.end()) {
        if (strict_) UnknownName(member);
        return OleVariant();
    }
    Responder responder = it->second;  // a responder may replace itself
    return responder(args);
}

void TRecordingDispatch::Answer(const std::string& member, OleVariant value) {
    responders_[UpperCase(member)] = [value](std::vector<OleVariant>&) { return value; };
}

void TRecordingDispatch::Respond(const std::string& member, Responder responder) {
    responders_[UpperCase(member)] = std::move(responder);
}

std::vector<TRecordingDispatch::Call> TRecordingDispatch::CallsTo(const std::string& member) const {
    std::vector<Call> out;
    for (const Call& c : calls_)
        if (SameText(c.member, member)) out.push_back(c);
    return out;
}
