// Packets, deltas and apply results survive the trip through variants, and malformed variants are
// refused with EDatabaseError instead of yielding a partial packet.
#include "platform/db/DataPacket.h"

#include <gtest/gtest.h>

#include "support/DbFixtures.h"

namespace {

TEST(DataPacketTest, PacketRoundTripKeepsMetadataRowsAndBodies) {
    TDataPacket p;
    p.meta = HeadMeta();
    p.meta->fields[0].required = true;
    // The last argument sets how many body rows hang below the head, so one head has three and the
    // other none. Both cases are checked after the trip.
    p.rows = {HeadRow("2024", "20240101", 3), HeadRow("2025", "20250101", 0)};
    p.rows[1].values[2] = OleVariant::Null();
    p.eof = false;

    TDataPacket back = TDataPacket::FromVariant(p.ToVariant());
    ASSERT_TRUE(back.meta);
    EXPECT_EQ(back.meta->tableName, "PERMG");
    ASSERT_EQ(back.meta->fields.size(), 5u);
    EXPECT_EQ(back.meta->fields[0].name, "MG001");
    EXPECT_EQ(back.meta->fields[0].size, 4);
    EXPECT_TRUE(back.meta->fields[0].required);
    EXPECT_TRUE(back.meta->fields[0].inKey);
    EXPECT_EQ(back.meta->fields[3].type, TFieldType::ftFloat);
    ASSERT_TRUE(back.meta->fields[4].nested);
    EXPECT_EQ(back.meta->fields[4].nested->tableName, "PERMH");
    EXPECT_FALSE(back.eof);
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_EQ(back.rows[0].values[0].AsString(), "2024");
    EXPECT_TRUE(back.rows[1].values[2].IsNull());
    ASSERT_EQ(back.rows[0].nested.size(), 1u);
    // The three body rows come back in order, with "03" in the last one.
    ASSERT_EQ(back.rows[0].nested[0].rows.size(), 3u);
    EXPECT_EQ(back.rows[0].nested[0].rows[2].values[1].AsString(), "03");
    // A head without body rows still has its nested entry, just with no rows in it, so indexing
    // nested[0] is valid for both heads.
    EXPECT_TRUE(back.rows[1].nested[0].rows.empty());
    // Field names are looked up without case, and -1 means not found; the result must be checked
    // before it is used as an index.
    EXPECT_EQ(back.meta->IndexOf("mg002"), 1);
    EXPECT_EQ(back.meta->IndexOf("nope"), -1);
}

TEST(DataPacketTest, DeltaRoundTripKeepsKindsValuesAndNestedChanges) {
    TDelta d;
    d.meta = HeadMeta();
    TDeltaRow head;
    head.kind = TUpdateKind::ukModify;
    head.original = HeadRow("2024", "20240101", 0).values;
    head.current = head.original;
    // One flag for each of the five fields in the metadata. A different number is refused when the
    // delta is read back.
    head.changed.assign(5, false);
    // The head's own values are the same before and after; the row is in the delta to carry the
    // changes of its body rows.
    head.headUnchanged = true;
    head.rowId = 42;
    // An insert has current values and no original ones; a delete is the other way round. The
    // empty side must come back empty and not as a row of nulls.
    TDeltaRow ins;
    ins.kind = TUpdateKind::ukInsert;
    ins.current = BodyRow("2024", "13", "20241202", "20241229").values;
    ins.rowId = 43;
    TDeltaRow del;
    del.kind = TUpdateKind::ukDelete;
    del.original = BodyRow("2024", "01", "20240101", "20240128").values;
    del.rowId = 44;
    // One entry for the head's single nested data set. The inserted and the deleted body row share
    // it, and their order is kept.
    head.nested.resize(1);
    head.nested[0].rows = {ins, del};
    d.rows = {head};

    TDelta back = TDelta::FromVariant(d.ToVariant());
    ASSERT_EQ(back.rows.size(), 1u);
    const TDeltaRow& h = back.rows[0];
    EXPECT_EQ(h.kind, TUpdateKind::ukModify);
    EXPECT_TRUE(h.headUnchanged);
    EXPECT_EQ(h.rowId, 42);
    EXPECT_EQ(h.changed.size(), 5u);
    ASSERT_EQ(h.nested.size(), 1u);
    ASSERT_EQ(h.nested[0].rows.size(), 2u);
    EXPECT_EQ(h.nested[0].rows[0].kind, TUpdateKind::ukInsert);
    EXPECT_EQ(h.nested[0].rows[0].current[1].AsString(), "13");
    EXPECT_TRUE(h.nested[0].rows[0].original.empty());
    EXPECT_EQ(h.nested[0].rows[1].kind, TUpdateKind::ukDelete);
    EXPECT_EQ(h.nested[0].rows[1].rowId, 44);
}

TEST(DataPacketTest, ApplyResultRoundTrip) {
    TApplyResult r;
    r.errorCount = 1;
    r.committed = false;
    TUpdateError e;
    e.rowId = 7;
    e.path = {0, 0, 2};
    e.kind = TUpdateKind::ukInsert;
    e.message = "主键重复";
    e.context = "PERMH MH001=2024";
    e.errorCode = 2627;
    r.errors = {e};
    TApplyResult back = TApplyResult::FromVariant(r.ToVariant());
    EXPECT_EQ(back.errorCount, 1);
    EXPECT_FALSE(back.committed);
    ASSERT_EQ(back.errors.size(), 1u);
    EXPECT_EQ(back.errors[0].path, (std::vector<int>{0, 0, 2}));
    EXPECT_EQ(back.errors[0].message, "主键重复");
    EXPECT_EQ(back.errors[0].errorCode, 2627);
    EXPECT_EQ(back.errors[0].kind, TUpdateKind::ukInsert);
}

// Takes a good variant apart and breaks one piece of it.
OleVariant Replace(const OleVariant& v, std::vector<int> path, const OleVariant& with) {
    // At the end of the path the replacement takes the place of whatever stood there. Until then
    // each call copies one array level, swaps one element and builds a new array, so v itself
    // stays as it was.
    if (path.empty()) return with;
    std::vector<OleVariant> items;
    for (int i = v.LowBound(1); i <= v.HighBound(1); ++i) items.push_back(v.GetElement({i}));
    int at = path.front();
    path.erase(path.begin());
    // Path numbers count from 0 within the copied items, whatever the lower bound of the array is.
    // The path must name existing elements. For {3} the first call swaps element 3, and the
    // second, with an empty path, returns the replacement.
    items[at] = Replace(items[at], path, with);
    return OleVariant::ArrayOf(items);
}

TEST(DataPacketTest, MalformedPacketsAreRefused) {
    TDataPacket p;
    p.meta = HeadMeta();
    p.rows = {HeadRow("2024", "20240101", 1)};
    OleVariant good = p.ToVariant();
    struct Case {
        const char* what;
        OleVariant value;
    };
    // The first number picks the part: 0 the tag, 1 the metadata, 2 the rows, 3 the end flag. So
    // {1, 1, 0, 1} is the type of the first field, and {2, 0, 0} the values of the first row. Each
    // case breaks one spot of a good packet, so the refusal can come from nothing else.
    const Case cases[] = {
        {"not an array", OleVariant("packet")},
        {"wrong tag", Replace(good, {0}, OleVariant("QWDLT1"))},
        {"metadata not an array", Replace(good, {1}, OleVariant(3))},
        {"field type out of range", Replace(good, {1, 1, 0, 1}, OleVariant(99))},
        {"negative size", Replace(good, {1, 1, 0, 2}, OleVariant(-1))},
        {"empty field name", Replace(good, {1, 1, 0, 0}, OleVariant(""))},
        {"data-set field without metadata", Replace(good, {1, 1, 4, 6}, OleVariant::Null())},
        {"row with too few values", Replace(good, {2, 0, 0}, OleVariant::ArrayOf({OleVariant("2024")}))},
        {"body row with too few values", Replace(good, {2, 0, 1, 0, 0, 0}, OleVariant::ArrayOf({OleVariant(1)}))},
        {"end flag not Boolean", Replace(good, {3}, OleVariant(1))},
        {"array as a value", Replace(good, {2, 0, 0, 0}, OleVariant::ArrayOf({OleVariant(1)}))},
    };
    for (const Case& c : cases) EXPECT_THROW(TDataPacket::FromVariant(c.value), EDatabaseError) << c.what;
    // Shows that the unbroken packet is accepted, so the cases above fail because of the piece
    // they replace.
    EXPECT_NO_THROW(TDataPacket::FromVariant(good));
}

TEST(DataPacketTest, MalformedDeltasAndResultsAreRefused) {
    TDelta d;
    d.meta = BodyMeta();
    TDeltaRow m;
    m.kind = TUpdateKind::ukModify;
    m.original = BodyRow("2024", "01", "a", "b").values;
    m.current = m.original;
    // Five flags for five fields make this delta well-formed. The case below that leaves a single
    // flag must be refused.
    m.changed.assign(5, false);
    d.rows = {m};
    OleVariant good = d.ToVariant();
    EXPECT_NO_THROW(TDelta::FromVariant(good));
    EXPECT_THROW(TDelta::FromVariant(Replace(good, {2, 0, 0}, OleVariant(7))), EDatabaseError);      // kind
    EXPECT_THROW(TDelta::FromVariant(Replace(good, {2, 0, 2}, OleVariant::ArrayOf({}))), EDatabaseError);  // modify without current
    EXPECT_THROW(TDelta::FromVariant(Replace(good, {2, 0, 3}, OleVariant::ArrayOf({OleVariant(true)}))), EDatabaseError);
    EXPECT_THROW(TDataPacket::FromVariant(good), EDatabaseError);   // a delta is no packet

    // A result with nothing set is valid in itself. The two broken copies put a negative number
    // and a text where a count and a Boolean are expected.
    TApplyResult r;
    OleVariant res = r.ToVariant();
    EXPECT_NO_THROW(TApplyResult::FromVariant(res));
    EXPECT_THROW(TApplyResult::FromVariant(Replace(res, {1}, OleVariant(-1))), EDatabaseError);
    EXPECT_THROW(TApplyResult::FromVariant(Replace(res, {2}, OleVariant("yes"))), EDatabaseError);
}

}  // namespace
