// The transaction server client (see TxnServer.h).
#include "platform/net/TxnServer.h"

#include "platform/rtl/Exceptions.h"

namespace {

// An argument left out reads as an unassigned variant. That one is static so that the returned
// reference stays valid after the call.
const OleVariant& Arg(const std::vector<OleVariant>& args, size_t i) {
    static const OleVariant unassigned;
    return i < args.size() ? args[i].Deref() : unassigned;
}

}  // namespace

// The handlers capture this, so they must not be run once the object is gone.
TTxnServerClient::TTxnServerClient() {
    AddProperty("AppServer", [this](std::vector<OleVariant>&) { return appServer_; },
                [this](const OleVariant& v) { appServer_ = v.Deref(); });
    // Both methods share one handler: name is what the caller used and appears in the error,
    // member is what the application server is asked for.
    for (auto [name, member] : {std::pair{"DoIt2", kTxnServerMember}, std::pair{"DoCheck", kTxnCheckMember}})
        AddMethod(name, [this, name, member](std::vector<OleVariant>& a) {
            if (a.empty()) throw EOleError(std::string("Invalid number of parameters: ") + name);
            // The call works on a local copy that is assigned back afterwards, so when Call
            // raises, the caller's argument keeps its value.
            OleVariant params = a[0].Deref();
            const bool ok = Call(member, params, Arg(a, 1));
            a[0].Assign(params);
            return OleVariant(ok);
        });
    AddProperty("ReturnSeq", [this](std::vector<OleVariant>&) { return returnSeq_; });
    AddProperty("ErrorCode", [this](std::vector<OleVariant>&) { return errorCode_; });
    AddProperty("ResultDesc", [this](std::vector<OleVariant>&) { return resultDesc_; });
    AddProperty("ErrorDescript", [this](std::vector<OleVariant>&) { return errorDescript_; });
    AddMethod("CloseCOM", [this](std::vector<OleVariant>&) {
        // The four result properties stay readable after this, but a further call raises until
        // AppServer is put again.
        appServer_ = OleVariant();
        return OleVariant();
    });
}

// The results are cleared first, so a call that raises does not leave those of the one before.
bool TTxnServerClient::Call(const char* member, OleVariant& params, const OleVariant& target) {
    returnSeq_ = errorCode_ = resultDesc_ = errorDescript_ = OleVariant();
    if (!appServer_.IsDispatch()) throw EOleError("TranzorC.Class1: no application server to book through");
    std::vector<OleVariant> args{OleVariant::ByRef(&params), target};
    const OleVariant answer = appServer_.AsDispatch()->Invoke(member, InvokeKind::Method, args).Deref();
    // Five elements are expected, whatever the low bound: 0..4 and 1..5 both pass, and the
    // elements are read relative to low.
    if (!answer.IsArray() || answer.DimCount() != 1 || answer.HighBound(1) - answer.LowBound(1) != 4)
        throw EOleError("TranzorC.Class1: the application server's answer is not one of DoIt2");
    const int low = answer.LowBound(1);
    const bool ok = answer.GetElement({low}).AsBoolean();
    returnSeq_ = answer.GetElement({low + 1});
    errorCode_ = answer.GetElement({low + 2});
    resultDesc_ = answer.GetElement({low + 3});
    errorDescript_ = answer.GetElement({low + 4});
    return ok;
}

void RegisterTxnServerClass() {
    if (!IsComClassRegistered(kTxnServerProgId))
        RegisterComClass(kTxnServerProgId, [] { return std::make_shared<TTxnServerClient>(); });
}
