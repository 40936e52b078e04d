// A test in-process server, built with hidden visibility: "QwTest.Echo" (echo, arithmetic, by-reference
// write-back, failures of the server's own exception types) and "QwTest.Stats" (how many Echo objects live).
#include <atomic>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/variant/ComServer.h"

// Known only to this library; callers catch it as the EOleError it derives from.
QW_DECLARE_EXCEPTION(ETestServerError, EOleError)

namespace {

std::atomic<int> liveEchoes{0};

class TEcho : public TDispatchObject {
public:
    TEcho() {
        ++liveEchoes;
        AddMethod("Echo", [](std::vector<OleVariant>& args) { return args.empty() ? OleVariant() : args[0].Deref(); });
        AddMethod("Add", [](std::vector<OleVariant>& args) {
            int total = 0;
            for (const OleVariant& a : args) total += a.AsInteger();
            return OleVariant(total);
        });
        AddMethod("Twice", [](std::vector<OleVariant>& args) {  // a by-reference parameter
            args.at(0).Assign(OleVariant(args.at(0).AsInteger() * 2));
            return OleVariant();
        });
        AddMethod("Fail", [](std::vector<OleVariant>& args) -> OleVariant {
            throw ETestServerError(args.empty() ? "failed" : args[0].AsString());
        });
        AddMethod("Abort", [](std::vector<OleVariant>&) -> OleVariant { Abort(); });
        AddProperty("Library", [](std::vector<OleVariant>&) { return OleVariant("QwTestServer"); });
    }
    ~TEcho() override { --liveEchoes; }
};

class TStats : public TDispatchObject {
public:
    TStats() {
        AddProperty("Alive", [](std::vector<OleVariant>&) { return OleVariant(liveEchoes.load()); });
    }
};

IDispatchPtr MakeObject(const std::string& progId) {
    if (SameText(progId, "QwTest.Echo")) return std::make_shared<TEcho>();
    if (SameText(progId, "QwTest.Stats")) return std::make_shared<TStats>();
    if (SameText(progId, "QwTest.Broken")) throw ETestServerError("the server cannot make QwTest.Broken");
    return nullptr;
}

}  // namespace

QW_COM_SERVER(MakeObject)
