// Formula fields: items in definition order, related fields created with their item, lookup by field.
#include "core/UDFFields.h"

#include <gtest/gtest.h>

namespace {

// FindByField only compares field objects; distinct addresses stand in for the screen's fields.
struct FieldStandIns {
    // No TField lives in these bytes, so the pointers may be compared but never dereferenced. The
    // array has three elements, which limits the index to 0 to 2.
    alignas(TField*) char storage[3] = {};
    TField* operator[](int i) { return reinterpret_cast<TField*>(&storage[i]); }
};

TEST(UDFFields, ItemsKeepDefinitionOrderWithTheirRelatedFields) {
    TUDFFields fields;
    TUDFField* a = fields.Add();
    a->FieldName = "UDF01";
    a->Formula = "MA003*2";
    TUDFField* b = fields.Add();
    b->FieldName = "UDF51";
    ASSERT_EQ(fields.Count(), 2);
    EXPECT_EQ(fields.GetItem(0), a);
    EXPECT_EQ(fields.GetItem(1)->FieldName, "UDF51");
    EXPECT_EQ(a->RelatedFields().Count(), 0);
    TUDFRelatedField* r = a->RelatedFields().Add();
    r->FieldName = "ADMMA.MA003";
    EXPECT_EQ(a->RelatedFields().GetItem(0), r);
    EXPECT_EQ(r->Field, nullptr);
    EXPECT_FALSE(r->OldOnChange.Assigned());
    // With two items the valid indexes are 0 and 1, so 2 is the first one past the end and must
    // throw.
    EXPECT_THROW(fields.GetItem(2), EListError);
}

TEST(UDFFields, FindByFieldGivesTheFirstItemOfThatField) {
    FieldStandIns f;
    TUDFField item(nullptr);
    auto& related = item.RelatedFields();
    struct Entry { const char* name; TField* field; };
    // f[0] appears at positions 0 and 2, so a search that kept the last match would give 2 instead
    // of 0. The entry without a field shows that a search for nullptr must not match it.
    const Entry entries[] = {{"a.X", f[0]}, {"a.Y", f[1]}, {"a.X2", f[0]}, {"a.Missing", nullptr}};
    for (const Entry& e : entries) {
        TUDFRelatedField* r = related.Add();
        r->FieldName = e.name;
        r->Field = e.field;
    }
    struct Case { TField* field; int index; };
    const Case cases[] = {{f[0], 0}, {f[1], 1}, {f[2], -1}, {nullptr, -1}};
    for (const Case& c : cases) {
        TUDFRelatedField* found = related.FindByField(c.field);
        // A null result becomes -1, so one integer covers both the position found and no match.
        EXPECT_EQ(found ? found->Index() : -1, c.index);
    }
}

TEST(UDFFields, AssignCopiesRelatedFields) {
    FieldStandIns f;
    TUDFFields source, target;
    TUDFField* s = source.Add();
    s->FieldName = "UDF02";
    s->Formula = "F";
    TUDFRelatedField* r = s->RelatedFields().Add();
    r->FieldName = "a.B";
    r->Field = f[1];
    target.Assign(&source);
    ASSERT_EQ(target.Count(), 1);
    EXPECT_EQ(target.GetItem(0)->Formula, "F");
    ASSERT_EQ(target.GetItem(0)->RelatedFields().Count(), 1);
    EXPECT_EQ(target.GetItem(0)->RelatedFields().FindByField(f[1])->FieldName, "a.B");
    // The copy must be a new object; sharing r would leave both collections holding the same item.
    EXPECT_NE(target.GetItem(0)->RelatedFields().GetItem(0), r);
}

}  // namespace
