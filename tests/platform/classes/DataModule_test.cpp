// Data modules: read from a definition without any window, creation and destruction events once.
#include "platform/classes/DataModule.h"

#include <gtest/gtest.h>

#include "platform/classes/FormReader.h"
#include "platform/classes/TypInfo.h"

namespace {
// Loads a data module from definition text and checks that its create and destroy events run once.
// The handlers are registered by name so that the definition can bind them, and they write to a
// log that belongs to the test. The second test sets the event in code instead and covers deletion
// by hand and through an owner.
class TdmTest : public TDataModule {
public:
    using TDataModule::TDataModule;
    std::string ClassName() const override { return "TdmTest"; }
    std::vector<std::string>* log = nullptr;
    void DataModuleCreate(TObject*) { log->push_back("create " + Name()); }
    void DataModuleDestroy(TObject*) { log->push_back("destroy"); }
};
}  // namespace

QW_REGISTER_CLASS(TdmTest, TDataModule) {
    c.Handler("DataModuleCreate", &TdmTest::DataModuleCreate);
    c.Handler("DataModuleDestroy", &TdmTest::DataModuleDestroy);
}

TEST(DataModule, ReadFromADefinitionWithItsEvents) {
    std::vector<std::string> log;
    auto* dm = new TdmTest(nullptr);
    // Must be set before DoCreate, since the handlers write through this pointer without a null
    // check.
    dm->log = &log;
    ReadComponentText(dm,
                      "object dmTest: TdmTest\n  OldCreateOrder = False\n  Left = 200\n  Height = 150\n"
                      "  OnCreate = DataModuleCreate\n  OnDestroy = DataModuleDestroy\n"
                      "  object inner: TComponent\n    Tag = 7\n  end\nend\n",
                      "dmTest.form");
    EXPECT_EQ(dm->Left, 200);
    EXPECT_EQ(dm->Height, 150);
    ASSERT_NE(dm->FindComponent("INNER"), nullptr);
    EXPECT_EQ(dm->FindComponent("inner")->Tag(), 7);
    dm->DoCreate();
    // A repeated DoCreate must not fire OnCreate again: the log below holds a single create entry.
    dm->DoCreate();
    dm->Free();
    EXPECT_EQ(log, (std::vector<std::string>{"create dmTest", "destroy"}));
}

TEST(DataModule, DeletedDirectlyStillFiresOnDestroyOnce) {
    int destroyed = 0;
    auto* dm = new TDataModule(nullptr);
    dm->OnDestroy = TNotifyEvent(dm, "d", [&](TObject*) { ++destroyed; });
    // The event has fired once this returns, so the delete that follows must not fire it again.
    dm->BeforeDestruction();
    delete dm;
    EXPECT_EQ(destroyed, 1);
    auto* owner = new TComponent(nullptr);
    auto* owned = new TDataModule(owner);
    owned->OnDestroy = TNotifyEvent(owned, "d", [&](TObject*) { ++destroyed; });
    delete owner;
    EXPECT_EQ(destroyed, 2);
}
