// Guarded component references without the window layer: empty once the target dies, whether freed
// directly or with its owner; copies and resets watch on their own; a guard that dies first leaves the
// target free to die later.
#include "platform/classes/ComponentRef.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class TProbe : public TComponent {
public:
    using TComponent::TComponent;
    int Value() const { return 7; }
};

TEST(ComponentRef, EmptiesWhenTheTargetIsFreedDirectlyOrWithItsOwner) {
    struct Case {
        const char* name;
        bool viaOwner;
    };
    const Case cases[] = {{"direct", false}, {"owner", true}};
    for (const Case& c : cases) {
        auto* owner = new TComponent(nullptr);
        auto* probe = new TProbe(owner);
        TComponentRef<TProbe> ref(probe);
        ASSERT_TRUE(ref) << c.name;
        EXPECT_EQ(ref->Value(), 7) << c.name;
        EXPECT_EQ(ref.Raw(), probe) << c.name;
        if (c.viaOwner) {
            delete owner;
        } else {
            delete probe;
        }
        EXPECT_FALSE(ref) << c.name;
        EXPECT_EQ(ref.Get(), nullptr) << c.name;
        EXPECT_EQ(ref.Raw(), nullptr) << c.name;
        if (!c.viaOwner) delete owner;
    }
}

TEST(ComponentRef, CopiesAndResetsWatchOnTheirOwn) {
    auto* a = new TProbe(nullptr);
    auto* b = new TProbe(nullptr);
    TComponentRef<TProbe> first(a);
    TComponentRef<TProbe> second = first;
    TComponentRef<TProbe> third;
    EXPECT_FALSE(third);
    third = first;
    second.Reset(b);
    EXPECT_EQ(first.Get(), a);
    EXPECT_EQ(second.Get(), b);
    EXPECT_EQ(third.Get(), a);
    third = third;  // self-assignment keeps the target
    EXPECT_EQ(third.Get(), a);
    delete a;
    EXPECT_FALSE(first);
    EXPECT_FALSE(third);
    EXPECT_EQ(second.Get(), b);
    second.Reset();
    EXPECT_FALSE(second);
    delete b;  // no longer watched: nothing to tell
}

TEST(ComponentRef, GuardDyingFirstLeavesTheTargetSafeToFree) {
    auto* target = new TProbe(nullptr);
    {
        auto ref = std::make_unique<TComponentRef<TProbe>>(target);
        TComponentGuard guard(target);
        EXPECT_EQ(guard.Get(), target);
    }
    delete target;  // would reach a dead watcher if the guards had not withdrawn
    SUCCEED();
}

}  // namespace
