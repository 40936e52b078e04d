// The field classes' names for the library's lifetime: the unit's names are the 26 field classes; the
// names are withdrawn and brought back (the same classes, members and all) while existing fields keep
// working; a registry object registers them for its lifetime and withdraws them when it goes.
#include "core/FieldClassRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/classes/TypInfo.h"
#include "platform/db/DB.h"

namespace {

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Every test starts and ends with the names registered, as the load object leaves them.
class FieldClassRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& name : FieldClassNames()) {
            const TClassInfo* info = FindClass(name);
            ASSERT_NE(info, nullptr) << name;
            before[name] = info;
        }
    }
    void TearDown() override { TFieldClassRegistry::RegisterAll(); }
    void ExpectAllRegistered(const char* when) {
        for (const std::string& name : FieldClassNames()) {
            EXPECT_EQ(FindClass(name), before[name]) << name << " " << when;
            EXPECT_EQ(GetClass(name), before[name]) << name << " " << when;
        }
    }
    void ExpectNoneRegistered(const char* when) {
        for (const std::string& name : FieldClassNames()) {
            EXPECT_EQ(FindClass(name), nullptr) << name << " " << when;
            try {
                GetClass(name);
                ADD_FAILURE() << name << " " << when;
            } catch (const EClassNotFound& e) {
                EXPECT_EQ(e.Message(), "Class " + name + " not found") << when;
            }
        }
    }
    std::map<std::string, const TClassInfo*> before;
};

TEST_F(FieldClassRegistryTest, NamesAreTheTwentySixFieldClasses) {
    EXPECT_EQ(Sorted(TFieldClassRegistry::ClassNames()), Sorted(FieldClassNames()));
    EXPECT_EQ(TFieldClassRegistry::ClassNames().size(), 26u);
    for (const std::string& name : FieldClassNames()) EXPECT_TRUE(before[name]->InheritsFrom("TField")) << name;
}

TEST_F(FieldClassRegistryTest, UnregisteredThenRegisteredAgain) {
    TComponent owner(nullptr);
    auto* existing = new TStringField(&owner);
    TFieldClassRegistry::UnregisterAll();
    ExpectNoneRegistered("after UnregisterAll");
    TFieldClassRegistry::UnregisterAll();  // again: nothing left to withdraw
    ExpectNoneRegistered("after a second UnregisterAll");
    // Classes outside the 26 keep their names.
    for (const char* name : {"TField", "TWideStringField", "TVariantField", "TDataSet", "TDataSource"})
        EXPECT_NE(FindClass(name), nullptr) << name;
    // An existing field keeps its class and properties.
    EXPECT_EQ(existing->ClassType(), before["TStringField"]);
    SetPropValue(existing, "Size", OleVariant(12));
    EXPECT_EQ(existing->Size(), 12);
    SetPropValue(existing, "FixedChar", OleVariant(true));
    EXPECT_TRUE(existing->FixedChar());

    TFieldClassRegistry::RegisterAll();
    ExpectAllRegistered("after RegisterAll");
    TFieldClassRegistry::RegisterAll();  // confirms
    ExpectAllRegistered("after a second RegisterAll");
    // The classes came back with their members and factories.
    EXPECT_NE(GetClass("TStringField")->FindProperty("FixedChar"), nullptr);
    EXPECT_NE(GetClass("TIntegerField")->FindProperty("MaxValue"), nullptr);
    TComponent* made = GetClass("TMemoField")->CreateComponent(&owner);
    EXPECT_EQ(made->ClassName(), "TMemoField");
    EXPECT_NE(dynamic_cast<TMemoField*>(made), nullptr);
}

TEST_F(FieldClassRegistryTest, ObjectRegistersForItsLifetime) {
    TFieldClassRegistry::UnregisterAll();
    {
        TFieldClassRegistry loaded;
        ExpectAllRegistered("while the object lives");
    }
    ExpectNoneRegistered("after the object went");
    {
        TFieldClassRegistry loaded;  // a library loaded again
        ExpectAllRegistered("while a second object lives");
    }
    ExpectNoneRegistered("after the second object went");
}

}  // namespace
