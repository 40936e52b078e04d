// Collections: items of the registered item class, order, Index, IDs, Assign and ownership.
#include "platform/classes/Collection.h"

#include <gtest/gtest.h>

#include "tests/platform/classes/support/TestClasses.h"

namespace {

// Works on collections that make their own items from a registered class name, then reaches those
// items through the returned pointers, by position and by ID. An item's position changes with
// moves, inserts and deletions, so the tests check who sits at which index after each step.
// Copying is judged by count and content, and failures by the exception raised.
TEST(Collection, AddsItemsOfItsClassAndOwnsThem) {
    TTypedCollection<TTestColumn> columns("TTestColumn");
    TTestColumn* a = columns.Add();
    TTestColumn* b = columns.Add();
    a->FieldName = "A";
    b->FieldName = "B";
    EXPECT_EQ(columns.Count(), 2);
    EXPECT_EQ(a->Collection(), &columns);
    EXPECT_EQ(b->Index(), 1);
    EXPECT_NE(a->ID(), b->ID());
    EXPECT_EQ(columns.FindItemID(b->ID()), b);
    // Moving b from 1 to 0 pushes a to 1; the delete below then brings a back to 0.
    b->SetIndex(0);
    EXPECT_EQ(columns.Items(0), b);
    delete b;  // an item leaves its collection when freed
    EXPECT_EQ(columns.Count(), 1);
    EXPECT_EQ(columns.Items(0), a);
    EXPECT_THROW(columns.Items(1), EListError);
}

TEST(Collection, AssignCopiesItemsAndUnknownItemClassRaises) {
    TTypedCollection<TTestColumn> source("TTestColumn"), target("TTestColumn");
    source.Add()->FieldName = "X";
    source.Add()->FieldName = "Y";
    target.Add()->FieldName = "old";
    // Assign replaces the contents: keeping the old item would give a count of 3, not 2.
    target.Assign(&source);
    ASSERT_EQ(target.Count(), 2);
    EXPECT_EQ(target.Items(1)->FieldName, "Y");
    TCollection nothing("TNoSuchItem");
    EXPECT_THROW(nothing.Add(), EClassNotFound);
    // TComponent is a class but not an item class, and Add must refuse it just as it refuses an
    // unknown name.
    TCollection notItems("TComponent");
    EXPECT_THROW(notItems.Add(), EClassNotFound);
}

TEST(Collection, InsertAndDelete) {
    TTypedCollection<TTestColumn> columns("TTestColumn");
    columns.Add()->FieldName = "A";
    columns.Add()->FieldName = "C";
    static_cast<TTestColumn*>(columns.Insert(1))->FieldName = "B";
    std::vector<std::string> names;
    for (int i = 0; i < columns.Count(); ++i) names.push_back(columns.Items(i)->FieldName);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
    columns.Delete(0);
    EXPECT_EQ(columns.Items(0)->FieldName, "B");
    columns.Clear();
    EXPECT_EQ(columns.Count(), 0);
}

}  // namespace
