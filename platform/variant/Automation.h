// Late-bound automation: a dispatch interface invoked by member name (ignoring case), the ProgID
// factory registry that stands in for COM class creation, and a recording fake for tests.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/variant/OleVariant.h"

enum class InvokeKind { Method, PropertyGet, PropertyPut };

class IDispatch : public std::enable_shared_from_this<IDispatch> {
public:
    virtual ~IDispatch() = default;
    // Arguments are passed in order; a callee may write back into args (by-reference parameters).
    // An unknown member raises EOleError "Unknown name: <member>".
    virtual OleVariant Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) = 0;
};

// Helper base that dispatches to handlers registered by name.
class TDispatchObject : public IDispatch {
public:
    using Handler = std::function<OleVariant(std::vector<OleVariant>& args)>;
    OleVariant Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) override;

protected:
    void AddMethod(const std::string& name, Handler handler);
    void AddProperty(const std::string& name, Handler getter, std::function<void(const OleVariant&)> setter = {});

private:
    struct Entry { Handler method; Handler getter; std::function<void(const OleVariant&)> setter; };
    std::map<std::string, Entry> members_;  // key upper-cased
};

// ProgID registry ("COM"): class names compare ignoring case.
using TComFactory = std::function<IDispatchPtr()>;
void RegisterComClass(const std::string& progId, TComFactory factory);
void UnregisterComClass(const std::string& progId);
bool IsComClassRegistered(const std::string& progId);
// The factories registered in this image come first; a ProgID none of them serves is asked of the
// class resolver (the registration store of in-process server libraries, platform/classes/InprocServers.h).
// Raises EOleError "Invalid class string" for a ProgID neither knows.
OleVariant CreateOleObject(const std::string& progId);

// Answers the factory for a ProgID this image has no factory for, or an empty one when the class is not
// registered. Runs outside the registry's lock; may raise (EOleError) for a registration it refuses.
using TComClassResolver = std::function<TComFactory(const std::string& progId)>;
void SetComClassResolver(TComClassResolver resolver);

// A fake automation object for tests: logs every call and answers from a script.
class TRecordingDispatch : public IDispatch {
public:
    struct Call {
        std::string member;   // as the caller spelled it
        InvokeKind kind;
        std::vector<OleVariant> args;
    };
    using Responder = std::function<OleVariant(std::vector<OleVariant>& args)>;

    OleVariant Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) override;

    // Answers for a member (ignoring case); a member without an answer returns Unassigned,
    // unless Strict() is set, in which case it raises EOleError like an unknown name.
    void Answer(const std::string& member, OleVariant value);
    void Respond(const std::string& member, Responder responder);
    void SetStrict(bool strict) { strict_ = strict; }

    const std::vector<Call>& Calls() const { return calls_; }
    std::vector<Call> CallsTo(const std::string& member) const;
    void ClearCalls() { calls_.clear(); }

private:
    std::map<std::string, Responder> responders_;  // key upper-cased
    std::vector<Call> calls_;
    bool strict_ = false;
};
