// Late-bound automation: dispatch by name ignoring case, the ProgID registry and the recording fake.
#include "platform/variant/Automation.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

namespace {

// Exercises calls by name through OleVariant on two kinds of object: TCounter, whose members are
// lambdas over a running total, and TRecordingDispatch, which logs calls and answers from a
// script. The registry tests reach TCounter by its class name instead of constructing it directly.
// Expected failures run through OleErrorOf, which turns the exception into its message so that
// texts can be compared.
class TCounter : public TDispatchObject {
public:
    TCounter() {
        AddMethod("Add", [this](std::vector<OleVariant>& args) {
            // Adds all arguments to a total that lasts between calls: 2 and 3 give 5, and a later
            // "4", converted from text, gives 9.
            for (const OleVariant& a : args) total_ += a.AsInteger();
            return OleVariant(total_);
        });
        AddMethod("Swap", [](std::vector<OleVariant>& args) {  // two by-reference parameters
            // Deref takes the value behind the reference. A copied reference would follow the
            // first Assign, and the old value would be lost: with "left" and 2, both variables
            // would end as 2.
            OleVariant first = args.at(0).Deref();
            args.at(0).Assign(args.at(1));
            args.at(1).Assign(first);
            return OleVariant();
        });
        AddProperty("Total", [this](std::vector<OleVariant>&) { return OleVariant(total_); },
                    [this](const OleVariant& v) { total_ = v.AsInteger(); });
        // No setter is given, which makes the property read-only.
        AddProperty("Version", [](std::vector<OleVariant>&) { return OleVariant(8000); });
    }

private:
    int total_ = 0;
};

std::string OleErrorOf(const std::function<void()>& fn) {
    // Only EOleError is caught, so any other exception escapes and fails the test; an empty answer
    // means nothing was raised.
    try {
        fn();
    } catch (const EOleError& e) {
        return e.Message();
    }
    return "";
}

TEST(DispatchObject, MembersAnswerByNameIgnoringCase) {
    OleVariant obj = std::make_shared<TCounter>();
    EXPECT_EQ(obj.Invoke("add", {2, 3}).AsInteger(), 5);
    EXPECT_EQ(obj.Invoke("ADD", {"4"}).AsInteger(), 9);
    EXPECT_EQ(obj.Get("total").AsInteger(), 9);
    obj.Put("TOTAL", 1);
    EXPECT_EQ(obj.Get("Total").AsInteger(), 1);
    EXPECT_EQ(obj.Invoke("Version").AsInteger(), 8000);  // a call may read a property
}

TEST(DispatchObject, ByReferenceArgumentsAreWrittenBack) {
    OleVariant obj = std::make_shared<TCounter>();
    OleVariant a = "left", b = 2;
    obj.Invoke("Swap", {OleVariant::ByRef(&a), OleVariant::ByRef(&b)});
    // The values change places together with their types: a held text and is now a number.
    EXPECT_EQ(a.AsInteger(), 2);
    EXPECT_EQ(b.AsString(), "left");
}

TEST(DispatchObject, FailuresRaiseAutomationErrors) {
    OleVariant obj = std::make_shared<TCounter>();
    struct Case { const char* what; std::function<void()> fn; std::string message; };
    // A name the object lacks and a member that cannot be written give different messages, and a
    // method counts as the second kind.
    const Case cases[] = {
        {"unknown member", [&] { obj.Invoke("Nope"); }, "Unknown name: Nope"},
        {"put on a read-only property", [&] { obj.Put("Version", 1); }, "Member not found: Version"},
        {"put on a method", [&] { obj.Put("Add", 1); }, "Member not found: Add"},
    };
    for (const Case& c : cases) EXPECT_EQ(OleErrorOf(c.fn), c.message) << c.what;
}

TEST(DispatchObject, CallsOnSomethingElseThanAnObjectRaise) {
    // Unassigned, Null, text and an empty object pointer all fail in the variant itself, hence
    // EVariantError and not the automation error used above.
    for (const OleVariant& v : {OleVariant(), OleVariant::Null(), OleVariant("x"), OleVariant(IDispatchPtr())})
        EXPECT_THROW(v.Invoke("Anything"), EVariantError) << ::testing::PrintToString(v);
}

class ComRegistryTest : public ::testing::Test {
protected:
    // The registration outlives a test, so it is removed here. The call also runs after a test
    // that has already unregistered the name, so that has to be harmless.
    void TearDown() override { UnregisterComClass("Test.Counter"); }
};

TEST_F(ComRegistryTest, CreateOleObjectIgnoresCase) {
    RegisterComClass("Test.Counter", [] { return std::make_shared<TCounter>(); });
    for (const char* name : {"Test.Counter", "test.counter", "TEST.COUNTER"}) {
        EXPECT_TRUE(IsComClassRegistered(name)) << name;
        OleVariant obj = CreateOleObject(name);
        ASSERT_TRUE(obj.IsDispatch()) << name;
        // A shared counter would answer 2 and 3 in the later rounds.
        EXPECT_EQ(obj.Invoke("Add", {1}).AsInteger(), 1) << "a fresh object per creation";
    }
}

TEST_F(ComRegistryTest, UnknownOrUnregisteredClassRaisesInvalidClassString) {
    EXPECT_EQ(OleErrorOf([] { CreateOleObject("No.Such"); }), "Invalid class string");
    RegisterComClass("Test.Counter", [] { return std::make_shared<TCounter>(); });
    // Removal ignores case too: this spelling differs from the registered one.
    UnregisterComClass("TEST.counter");
    EXPECT_FALSE(IsComClassRegistered("Test.Counter"));
    EXPECT_EQ(OleErrorOf([] { CreateOleObject("Test.Counter"); }), "Invalid class string");
}

TEST_F(ComRegistryTest, FactoryThatMakesNothingRaises) {
    RegisterComClass("Test.Counter", [] { return IDispatchPtr(); });
    // An empty pointer from the factory becomes an error at creation, and not a variant that fails
    // at its first call.
    EXPECT_THROW(CreateOleObject("Test.Counter"), EOleError);
}

TEST(RecordingDispatch, LogsEveryCallAndAnswersFromTheScript) {
    auto fake = std::make_shared<TRecordingDispatch>();
    fake->Answer("DependencyVersion", 8000);
    // Answer gives a fixed value, while Respond computes one from the arguments of the call.
    fake->Respond("GetMessage", [](std::vector<OleVariant>& args) {
        return OleVariant("msg " + args.at(0).AsString());
    });
    OleVariant obj = fake;
    EXPECT_EQ(obj.Get("dependencyversion").AsInteger(), 8000);
    EXPECT_EQ(obj.Invoke("GETMESSAGE", {"E001"}).AsString(), "msg E001");
    // Outside strict mode an unscripted member answers Unassigned, and the call is still logged.
    EXPECT_TRUE(obj.Invoke("Unscripted", {1}).IsEmpty());
    obj.Put("Caption", "x");

    ASSERT_EQ(fake->Calls().size(), 4u);
    // The log keeps the caller's spelling, not the scripted one; CallsTo below still finds calls
    // whatever their case.
    EXPECT_EQ(fake->Calls()[0].member, "dependencyversion");
    EXPECT_EQ(fake->Calls()[0].kind, InvokeKind::PropertyGet);
    EXPECT_EQ(fake->Calls()[3].kind, InvokeKind::PropertyPut);
    // The value being put is logged as the call's argument.
    EXPECT_EQ(fake->Calls()[3].args.at(0).AsString(), "x");
    auto messages = fake->CallsTo("getmessage");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].args.at(0).AsString(), "E001");
    fake->ClearCalls();
    EXPECT_TRUE(fake->Calls().empty());
}

TEST(RecordingDispatch, StrictModeRaisesForUnscriptedMembers) {
    auto fake = std::make_shared<TRecordingDispatch>();
    // Strict mode turns the Unassigned answer for unscripted members into an error.
    fake->SetStrict(true);
    OleVariant obj = fake;
    EXPECT_EQ(OleErrorOf([&] { obj.Invoke("Missing"); }), "Unknown name: Missing");
    EXPECT_EQ(fake->Calls().size(), 1u);  // the attempt is logged
}

TEST(RecordingDispatch, ResponderWritesByReferenceAndLogKeepsValues) {
    auto fake = std::make_shared<TRecordingDispatch>();
    fake->Respond("DoIt2", [](std::vector<OleVariant>& args) {
        // Overwrites the caller's array while the call is running, so the log must have taken its
        // copy before the responder ran.
        args.at(0).Assign(OleVariant::ArrayOf({"OK", 0}));
        return OleVariant(true);
    });
    OleVariant obj = fake;
    OleVariant params = OleVariant::ArrayOf({"request"});
    {
        // This variable is gone before the log is read. A logged reference would then point at a
        // dead object, which is why values are stored.
        OleVariant local = "gone soon";
        obj.Invoke("DoIt2", {OleVariant::ByRef(&params), OleVariant::ByRef(&local)});
    }
    EXPECT_EQ(params[0].AsString(), "OK");
    const auto& logged = fake->Calls().at(0).args;
    EXPECT_FALSE(logged.at(0).IsByRef());
    EXPECT_EQ(logged.at(0)[0].AsString(), "request");  // as it went in
    EXPECT_EQ(logged.at(1).AsString(), "gone soon");
}

}  // namespace
