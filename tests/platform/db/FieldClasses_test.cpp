// The field classes, data sets and data sources are known to the class registry by their
// class-library names, with their published properties and events reachable by name.
#include <gtest/gtest.h>

#include "platform/classes/TypInfo.h"
#include "platform/db/DBClient.h"

namespace {

// Looks classes up in the registry by name, creates components from the entries found, and sets
// their properties and events through calls that take the member's name as text. The result is
// then read back through the typed members, so the two routes must reach the same state. Each test
// makes its own root component on the stack and passes it as owner to what it creates, so no
// component is deleted by hand.
TEST(FieldClassesTest, TheTwentySixFieldClassesAreRegistered) {
    ASSERT_EQ(FieldClassNames().size(), 26u);
    for (const std::string& name : FieldClassNames()) {
        const TClassInfo* info = FindClass(name);
        ASSERT_NE(info, nullptr) << name;
        EXPECT_TRUE(info->InheritsFrom("TField")) << name;
        // An abstract class is only checked for its registration and ancestry, as it cannot be
        // instantiated.
        if (info->IsAbstract()) continue;
        TComponent owner(nullptr);
        TComponent* made = info->CreateComponent(&owner);
        EXPECT_EQ(made->ClassName(), name);
        EXPECT_NE(dynamic_cast<TField*>(made), nullptr) << name;
    }
    for (const char* name : {"TDataSet", "TCustomClientDataSet", "TClientDataSet", "TDataSource"})
        EXPECT_NE(FindClass(name), nullptr) << name;
}

TEST(FieldClassesTest, PropertiesAndEventsByName) {
    TComponent owner(nullptr);
    auto* ds = static_cast<TClientDataSet*>(GetClass("TClientDataSet")->CreateComponent(&owner));
    auto* f = static_cast<TField*>(GetClass("TStringField")->CreateComponent(&owner));
    SetPropValue(f, "FieldName", OleVariant("MG001"));
    SetPropValue(f, "Size", OleVariant(4));
    SetPropValue(f, "DisplayLabel", OleVariant("年度"));
    SetEnumProp(f, "FieldKind", "fkData");
    SetObjectProp(f, "DataSet", ds);
    EXPECT_EQ(f->DataSet(), ds);
    EXPECT_EQ(f->Size(), 4);
    EXPECT_EQ(GetStrProp(f, "DisplayLabel"), "年度");
    EXPECT_EQ(GetEnumProp(f, "FieldKind"), "fkData");

    int scrolls = 0;
    TDataSetNotifyEvent handler(&owner, "cdsMainAfterScroll", [&](TDataSet*) { ++scrolls; });
    SetMethodProp(ds, "AfterScroll", TMethod(handler));
    EXPECT_TRUE(ds->AfterScroll == handler);
    // The lower-case name must find the same event, so the lookup by name ignores case.
    EXPECT_TRUE(GetMethodProp(ds, "afterscroll") == TMethod(handler));
    // Assigning an empty TMethod is how an event is cleared by name.
    SetMethodProp(ds, "AfterScroll", TMethod());
    EXPECT_FALSE(ds->AfterScroll.Assigned());
    EXPECT_TRUE(IsPublishedProp(ds, "OnReconcileError"));
    EXPECT_TRUE(IsPublishedProp(ds, "IndexFieldNames"));
    TFieldNotifyEvent validate(&owner, "cdsMainMG001Validate", [](TField*) {});
    SetMethodProp(f, "OnValidate", TMethod(validate));
    EXPECT_TRUE(f->OnValidate == validate);
}

TEST(FieldClassesTest, RemoteServerMustBeAConnection) {
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    auto* notAServer = new TComponent(&owner);
    notAServer->SetName("MIDAS");
    // A plain component is refused at the assignment itself, and the property must still be null
    // afterwards.
    EXPECT_THROW(SetObjectProp(ds, "RemoteServer", notAServer), EDatabaseError);
    EXPECT_EQ(ds->RemoteServer(), nullptr);
}

}  // namespace
