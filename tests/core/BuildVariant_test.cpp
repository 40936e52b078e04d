// The table of the two builds: every entry is listed once by its own name, the older build differs in
// every entry, and a scope puts the table back.
#include "core/BuildVariant.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(BuildFeatures, EveryEntryIsListedOnceAndDiffersInTheOlderBuild) {
    const auto& entries = BuildFeatureEntries();
    // The listing covers every member: the table holds nothing but its entries.
    EXPECT_EQ(entries.size() * sizeof(bool), sizeof(TBuildFeatures));
    std::set<std::string> names;
    const TBuildFeatures current = CurrentBuildFeatures(), older = OlderBuildFeatures();
    for (const TBuildFeatureEntry& e : entries) {
        EXPECT_TRUE(names.insert(e.Name).second) << e.Name;
        // Each name reaches a member of its own.
        TBuildFeatures one = OlderBuildFeatures();
        one.*e.Member = true;
        int on = 0;
        for (const TBuildFeatureEntry& other : entries) on += one.*other.Member ? 1 : 0;
        EXPECT_EQ(on, 1) << e.Name;
        EXPECT_TRUE(current.*e.Member) << e.Name;
        EXPECT_FALSE(older.*e.Member) << e.Name;
    }
}

TEST(BuildFeatures, TheImageRunsTheCurrentBuildUnlessTheOlderIsSelected) {
    EXPECT_FALSE(IsOlderBuild());
    {
        TBuildFeaturesScope older(OlderBuildFeatures());
        EXPECT_TRUE(IsOlderBuild());
        EXPECT_FALSE(BuildFeatures().ColorManagement);
        {
            TBuildFeaturesScope current(CurrentBuildFeatures());
            EXPECT_FALSE(IsOlderBuild());
        }
        EXPECT_TRUE(IsOlderBuild());
    }
    EXPECT_FALSE(IsOlderBuild());
    EXPECT_TRUE(BuildFeatures().ColorManagement);
}

}  // namespace
