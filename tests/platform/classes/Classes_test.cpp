// The component model: ownership and destruction order, names, free notification.
#include "platform/classes/Classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Receives the destructor messages. Null means no logging, as in the tests that only need the
// notification side of TLogged.
std::vector<std::string>* gLog = nullptr;

// Component that logs its destruction and clears its reference when told that the watched
// component is being removed.
class TLogged : public TComponent {
public:
    TLogged(TComponent* owner, std::string tag) : TComponent(owner), tag_(std::move(tag)) {}
    ~TLogged() override {
        // A derived destructor body runs before the base destructor, so an owner logs itself
        // before the components it then frees.
        if (gLog) gLog->push_back("free " + tag_);
    }
    TComponent* watched = nullptr;

protected:
    void Notification(TComponent* c, TOperation op) override {
        TComponent::Notification(c, op);
        if (op == TOperation::opRemove && c == watched) watched = nullptr;
    }

private:
    std::string tag_;
};

TEST(Components, OwnerFreesItsComponentsLastFirst) {
    std::vector<std::string> log;
    gLog = &log;
    {
        TLogged owner(nullptr, "owner");
        new TLogged(&owner, "a");
        new TLogged(&owner, "b");
        EXPECT_EQ(owner.ComponentCount(), 2);
    }
    // Reset before the local vector goes out of scope, so no later destructor writes to it.
    gLog = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"free owner", "free b", "free a"}));
}

TEST(Components, NamesAreIdentifiersUniqueInTheOwnerIgnoringCase) {
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    auto* b = new TComponent(&owner);
    a->SetName("edtCode");
    EXPECT_EQ(owner.FindComponent("EDTCODE"), a);
    EXPECT_THROW(b->SetName("EdtCode"), EComponentError);
    for (const char* bad : {"1abc", "a b", "a-b", "名字"}) EXPECT_THROW(b->SetName(bad), EComponentError) << bad;
    a->SetName("EDTCODE");  // only the case changes
    EXPECT_EQ(a->Name(), "EDTCODE");
    // An empty name finds nothing, although b is still unnamed.
    EXPECT_EQ(owner.FindComponent(""), nullptr);
    EXPECT_EQ(b->ComponentIndex(), 1);
    // Two components have the indexes 0 and 1, so 2 is the first one out of range.
    EXPECT_THROW(owner.Components(2), EListError);
}

TEST(Components, FreeNotificationDropsReferences) {
    TComponent owner(nullptr);
    auto* watcher = new TLogged(nullptr, "w");
    auto* target = new TLogged(&owner, "t");
    watcher->watched = target;
    // The two share no owner, so the watcher must register to hear of the removal.
    watcher->FreeNotification(target);
    // Deleting an owned component directly must also take it off its owner's list, checked below.
    delete target;
    EXPECT_EQ(watcher->watched, nullptr);
    EXPECT_EQ(owner.ComponentCount(), 0);
    delete watcher;
}

TEST(Components, WatcherDestroyedFirstIsForgotten) {
    auto* target = new TLogged(nullptr, "t");
    auto* watcher = new TLogged(nullptr, "w");
    watcher->FreeNotification(target);
    delete watcher;
    delete target;  // must not notify the freed watcher
    SUCCEED();
}

}  // namespace
