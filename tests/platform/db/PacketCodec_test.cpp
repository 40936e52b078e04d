// The byte codec of packets and deltas: every value kind and nested bodies survive the trip, the rows
// of a next packet decode against the metadata kept from the open, and malformed bytes are refused
// before anything is allocated for them.
#include "platform/db/PacketCodec.h"

#include <gtest/gtest.h>

#include "support/DbFixtures.h"

namespace {

// The name goes into the failure message, since one loop runs through the cases and the line
// number alone would not tell which value went wrong.
struct TValueCase {
    const char* name;
    OleVariant value;
};

std::vector<TValueCase> ValueCases() {
    return {
        {"unassigned", OleVariant()},
        {"null", OleVariant::Null()},
        {"empty text", OleVariant("")},
        {"Chinese wide text", OleVariant::WideText("会计期间 第13期")},
        {"Chinese 8-bit text", OleVariant::AnsiText("期间")},
        {"integer", OleVariant(-42)},
        {"large integer", OleVariant(static_cast<long long>(-1) << 40)},
        {"smallint", OleVariant::OfType(varSmallint, OleVariant(-300))},
        {"byte", OleVariant::OfType(varByte, OleVariant(200))},
        {"word", OleVariant::OfType(varWord, OleVariant(60000))},
        {"long word", OleVariant::OfType(varLongWord, OleVariant(4000000000LL))},
        {"single", OleVariant::OfType(varSingle, OleVariant(0.5))},
        {"double", OleVariant(-2.125e300)},
        {"currency", OleVariant::FromCurrency(12.3456)},
        {"date", OleVariant::FromDate(45292.75)},
        {"true", OleVariant(true)},
        {"false", OleVariant(false)},
    };
}

// The type is checked apart from the value, so a smallint that comes back as an integer of the
// same value fails whatever the comparison operator makes of it.
void ExpectSameValue(const OleVariant& back, const OleVariant& sent, const std::string& name) {
    EXPECT_EQ(back.VarType(), sent.VarType()) << name;
    EXPECT_TRUE(back == sent) << name << ": " << back.AsString() << " != " << sent.AsString();
}

// The tests below rely on this shape: the first head has three body rows and the second has none,
// fields 1 and 2 carry one flag each, and eof is false so that a decoder which drops it and
// reports the end is noticed.
TDataPacket SamplePacket() {
    TDataPacket p;
    p.meta = HeadMeta();
    p.meta->fields[1].required = true;
    p.meta->fields[2].readOnly = true;
    p.rows = {HeadRow("2024", "20240101", 3), HeadRow("2025", "20250101", 0)};
    p.eof = false;
    return p;
}

TEST(PacketCodecTest, PacketRoundTripKeepsMetadataEveryValueKindAndBodies) {
    TDataPacket p = SamplePacket();
    auto cases = ValueCases();
    // Each kind in a head's remark and in a body row's end date.
    for (auto& c : cases) {
        // One body row is asked for because the case value is also written into rows[0] of the
        // body two lines down; with a count of 0 that index would not exist.
        TPacketRow row = HeadRow("2026", "20260101", 1);
        row.values[2] = c.value;
        row.nested[0].rows[0].values[3] = c.value;
        p.rows.push_back(row);
    }
    TDataPacket back = DecodePacket(EncodePacket(p));
    ASSERT_TRUE(back.meta);
    EXPECT_FALSE(back.eof);
    EXPECT_EQ(MetaFingerprint(*back.meta), MetaFingerprint(*p.meta));
    const TPacketMeta& m = *back.meta;
    EXPECT_EQ(m.tableName, "PERMG");
    ASSERT_EQ(m.fields.size(), 5u);
    EXPECT_EQ(m.fields[0].name, "MG001");
    EXPECT_EQ(m.fields[0].size, 4);
    EXPECT_TRUE(m.fields[0].inKey);
    EXPECT_TRUE(m.fields[1].required);
    EXPECT_TRUE(m.fields[2].readOnly);
    EXPECT_FALSE(m.fields[2].inKey);
    EXPECT_EQ(m.fields[3].type, TFieldType::ftFloat);
    ASSERT_TRUE(m.fields[4].nested);
    EXPECT_EQ(m.fields[4].nested->tableName, "PERMH");
    EXPECT_TRUE(m.fields[4].nested->fields[1].inKey);
    // The two sample rows come first, then one row per value case, so case i is found in row 2 +
    // i. With 17 cases that makes 19 rows, the last at index 18.
    ASSERT_EQ(back.rows.size(), p.rows.size());
    ASSERT_EQ(back.rows[0].nested.size(), 1u);
    ASSERT_EQ(back.rows[0].nested[0].rows.size(), 3u);
    EXPECT_EQ(back.rows[0].nested[0].rows[2].values[1].AsString(), "03");
    EXPECT_TRUE(back.rows[1].nested[0].rows.empty());
    for (size_t i = 0; i < cases.size(); ++i) {
        const TPacketRow& r = back.rows[2 + i];
        ExpectSameValue(r.values[2], cases[i].value, cases[i].name);
        ExpectSameValue(r.nested.at(0).rows.at(0).values[3], cases[i].value, std::string(cases[i].name) + " in a body");
        // Field 4 is the nested data set. Its rows travel in the row's nested list, and its own
        // slot among the values stays empty.
        EXPECT_TRUE(r.values[4].IsEmpty());
    }
    // The opposite of the sample: no rows and eof set, so both states of the flag are seen to
    // survive.
    TDataPacket empty = DecodePacket(EncodePacket(TDataPacket{HeadMeta(), {}, true}));
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_TRUE(empty.eof);
}

TEST(PacketCodecTest, NextPacketRowsDecodeAgainstTheKeptMetadata) {
    TDataPacket p = SamplePacket();
    std::string rows = EncodePacketRows(p);
    EXPECT_LT(rows.size(), EncodePacket(p).size() - 60);   // the field list is not in it
    // An open that brings no rows still carries the metadata, and that is all the later row
    // packets need in order to be decoded.
    TDataPacket open = SamplePacket();
    open.rows.clear();
    auto kept = DecodePacket(EncodePacket(open)).meta;
    TDataPacket back = DecodePacketRows(rows, kept);
    // This compares pointers, not contents: the decoded packet shares the metadata object it was
    // given instead of building its own.
    EXPECT_EQ(back.meta, kept);
    EXPECT_FALSE(back.eof);
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_EQ(back.rows[0].values[0].AsString(), "2024");
    EXPECT_EQ(back.rows[0].nested.at(0).rows.size(), 3u);
    // Rows written for other metadata are refused, not read shifted.
    auto other = std::make_shared<TPacketMeta>(*kept);
    // Only a size differs. The number and types of the fields are the same, so the rows could be
    // read without running out of step, and yet they must be refused. The change is made on a
    // copy, which leaves the kept metadata as it was.
    other->fields[2].size = 30;
    try {
        DecodePacketRows(rows, other);
        ADD_FAILURE() << "rows of other metadata were read";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find("other metadata"), std::string::npos) << e.Message();
    }
    EXPECT_THROW(DecodePacket(rows), EDatabaseError);   // no metadata in it
}

TEST(PacketCodecTest, DeltaRoundTripKeepsKindsFlagsValuesAndNames) {
    TDelta d;
    d.meta = HeadMeta();
    TDeltaRow head;
    head.kind = TUpdateKind::ukModify;
    // The original and current values differ in field 2 alone, which is the one marked in the
    // changed flags.
    head.original = HeadRow("2024", "20240101", 0).values;
    head.current = head.original;
    head.current[2] = OleVariant::WideText("审核");
    head.changed = {false, false, true, false, false};
    // Minus 2^40, that is -1099511627776: a row id must keep its sign and more than 32 bits.
    head.rowId = -(static_cast<int64_t>(1) << 40);
    TDeltaRow ins;
    ins.kind = TUpdateKind::ukInsert;
    // An inserted row has current values only and a deleted row original values only. The side
    // left out must come back empty, not as a list of nulls.
    ins.current = BodyRow("2024", "13", "20241202", "20241229").values;
    ins.rowId = 43;
    TDeltaRow del;
    del.kind = TUpdateKind::ukDelete;
    del.original = BodyRow("2024", "01", "20240101", "20240128").values;
    del.rowId = 44;
    // The rows are copied here, so the insert and the delete have to be complete before this line.
    // Their order in the list is checked after decoding.
    head.nested = {TDeltaRows{{ins, del}}};
    TDeltaRow bodyOnly;
    bodyOnly.kind = TUpdateKind::ukModify;
    // A head that did not change itself is still sent as a modify, with equal values on both
    // sides. This flag tells it apart, and the changed list stays empty.
    bodyOnly.headUnchanged = true;
    bodyOnly.original = bodyOnly.current = HeadRow("2025", "20250101", 0).values;
    d.rows = {head, bodyOnly};

    TDelta back = DecodeDelta(EncodeDelta(d));
    ASSERT_TRUE(back.meta);
    ASSERT_EQ(back.meta->fields.size(), 5u);
    EXPECT_EQ(back.meta->fields[3].name, "FLAG");
    EXPECT_EQ(back.meta->fields[3].type, TFieldType::ftUnknown);   // names only: the server knows the types
    ASSERT_TRUE(back.meta->fields[4].nested);
    EXPECT_EQ(back.meta->fields[4].nested->fields[1].name, "MH002");
    ASSERT_EQ(back.rows.size(), 2u);
    const TDeltaRow& h = back.rows[0];
    EXPECT_EQ(h.kind, TUpdateKind::ukModify);
    EXPECT_EQ(h.rowId, head.rowId);
    EXPECT_FALSE(h.headUnchanged);
    EXPECT_EQ(h.changed, head.changed);
    ExpectSameValue(h.current[2], head.current[2], "changed remark");
    ASSERT_EQ(h.nested.size(), 1u);
    ASSERT_EQ(h.nested[0].rows.size(), 2u);
    EXPECT_EQ(h.nested[0].rows[0].kind, TUpdateKind::ukInsert);
    EXPECT_TRUE(h.nested[0].rows[0].original.empty());
    EXPECT_EQ(h.nested[0].rows[0].current[1].AsString(), "13");
    EXPECT_EQ(h.nested[0].rows[1].kind, TUpdateKind::ukDelete);
    EXPECT_TRUE(h.nested[0].rows[1].current.empty());
    EXPECT_EQ(h.nested[0].rows[1].rowId, 44);
    EXPECT_TRUE(back.rows[1].headUnchanged);
    EXPECT_TRUE(back.rows[1].changed.empty());
    EXPECT_TRUE(back.rows[1].nested.empty());
}

// Bytes of a packet up to its row count, so a test can write the rest by hand.
std::string PacketUpToRows() {
    std::string bytes = EncodePacket(TDataPacket{HeadMeta(), {}, true});
    // In a packet without rows the count is the last thing written, so cutting five bytes removes
    // it and nothing else. A caller then appends its own count, which may be a shorter varint, and
    // the row bytes.
    bytes.resize(bytes.size() - 5);   // the row count, written in five bytes once the rows are done
    return bytes;
}

TEST(PacketCodecTest, MalformedBytesAreRefusedBeforeAllocating) {
    std::string good = EncodePacket(SamplePacket());
    std::string wrongVersion = good;
    // The first four bytes are the signature QWPK and the fifth is the version, which the error
    // message quotes back.
    wrongVersion[4] = 9;
    // A field list claiming a million fields in a few bytes; rows claiming more than the bytes hold.
    std::string manyFields = std::string("QWPK\x01\x01", 6) + std::string("\x00\xC0\x84\x3D", 4);
    std::string hugeRowCount = PacketUpToRows() + std::string("\xFF\xFF\xFF\x7F", 4);
    std::string rowsPastTheBytes = PacketUpToRows() + std::string("\x64", 1) + std::string(20, '\x01');
    // One row whose first value has kind 0x63. The text case after it claims E8 07, which is 0x68
    // + 7 * 128 = 1000 bytes, with only three following. The explicit lengths matter in these
    // literals, because a string built from a plain literal ends at its first zero byte.
    std::string badKind = PacketUpToRows() + std::string("\x01\x63", 2) + std::string(10, '\x00');
    std::string longText = PacketUpToRows() + std::string("\x01\x10\xE8\x07", 4) + "abc";
    std::string overlong = PacketUpToRows() + std::string(11, '\x80');
    // A 32-bit integer one past either end of its range (zigzag varints of 2^31 and -2^31-1).
    std::string aboveInteger = PacketUpToRows() + std::string("\x01\x04\x80\x80\x80\x80\x10", 7) + std::string(10, '\x00');
    // The varint is 2^32 + 1. Zigzag maps odd numbers to negative ones, giving -(2^32 + 2) / 2 =
    // -2147483649. The case above encodes the even 2^32, which gives 2147483648.
    std::string belowInteger = PacketUpToRows() + std::string("\x01\x04\x81\x80\x80\x80\x10", 7) + std::string(10, '\x00');
    // Twenty levels of nested data-set fields.
    std::string deep("QWPK\x01\x01", 6);
    // The literal is split before the letter because a hex escape takes every hex digit that
    // follows, and "a" is one: unsplit, it would be read as the single byte 0x1A and the
    // seven-byte length would be wrong.
    for (int i = 0; i < 20; ++i) deep += std::string("\x00\x01\x01" "a" "\x14\x00\x00", 7);
    struct Case {
        const char* name;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"empty", "", "not an encoded packet"},
        {"truncated", good.substr(0, good.size() - 1), "truncated"},
        {"cut in the middle", good.substr(0, good.size() / 2), "Malformed encoded packet"},
        {"trailing bytes", good + "x", "trailing"},
        {"delta given as a packet", EncodeDelta(TDelta{HeadMeta(), {}}), "not an encoded packet"},
        {"rows given as a packet", EncodePacketRows(SamplePacket()), "not an encoded packet"},
        {"wrong version", wrongVersion, "version 9 is not supported"},
        {"field count above the limit", manyFields, "exceeds the limit"},
        {"row count above the limit", hugeRowCount, "exceeds the limit"},
        {"row count larger than the bytes left", rowsPastTheBytes, "larger than the bytes left"},
        {"unknown value kind", badKind, "unknown value kind"},
        {"text longer than the bytes left", longText, "larger than the bytes left"},
        {"number of more than ten bytes", overlong, "out of range"},
        {"integer above its 32 bits", aboveInteger, "integer 2147483648 out of the range of its type"},
        {"integer below its 32 bits", belowInteger, "integer -2147483649 out of the range of its type"},
        {"nesting too deep", deep, "nested too deeply"},
    };
    for (auto& c : cases) {
        // A case that is read by mistake is recorded without ending the loop, so the remaining
        // cases still run. The message is matched as well, since a refusal for some other reason
        // would hide that the intended check is gone.
        try {
            DecodePacket(c.bytes);
            ADD_FAILURE() << c.name << " was read";
        } catch (const EDatabaseError& e) {
            EXPECT_NE(e.Message().find(c.expected), std::string::npos) << c.name << ": " << e.Message();
        }
    }
    // The unchanged bytes decode, so the refusals of the cases derived from them come from the
    // damage done there.
    EXPECT_NO_THROW(DecodePacket(good));

    std::string delta = EncodeDelta(TDelta{HeadMeta(), {}});
    EXPECT_THROW(DecodeDelta(delta.substr(0, delta.size() - 1)), EDatabaseError);
    EXPECT_THROW(DecodeDelta(good), EDatabaseError);
    // A delta row count the bytes cannot hold.
    delta.pop_back();
    // The count byte 0 was dropped above and 0x10 takes its place: 16 rows claimed with three
    // bytes left.
    EXPECT_THROW(DecodeDelta(delta + std::string("\x10\x00\x04\x00", 4)), EDatabaseError);
    // A delta comes from a client: its texts are UTF-8 or refused.
    TDeltaRow ins;
    ins.kind = TUpdateKind::ukInsert;
    ins.current = HeadRow("2024", "20240101", 0).values;
    // 0x80 can only continue a UTF-8 sequence, so a text made of nothing else has no lead byte and
    // is invalid from its first byte.
    ins.current[2] = OleVariant::WideText(std::string(100, '\x80'));
    try {
        DecodeDelta(EncodeDelta(TDelta{HeadMeta(), {ins}}));
        ADD_FAILURE() << "a text of continuation bytes was read";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find("not valid UTF-8"), std::string::npos) << e.Message();
    }
}

// One byte per empty value here, a 56-byte variant once decoded: the rows a payload may build are
// bounded, not only their counts.
TEST(PacketCodecTest, RowsOfEmptyValuesPastTheDecodedBudgetAreRefused) {
    TPacketMeta meta;
    meta.tableName = "WIDE";
    meta.fields.resize(1024);
    for (size_t i = 0; i < meta.fields.size(); ++i) meta.fields[i].name = "F" + std::to_string(i);
    auto empties = [&meta](int rows) {
        TPacketEncoder w(meta, true);
        for (int r = 0; r < rows; ++r) {
            w.BeginRow();
            for (size_t f = 0; f < meta.fields.size(); ++f) w.Empty();
        }
        return w.Finish(true);
    };
    // 100 rows of 1024 fields are 102400 values, about 5.7 MB at 56 bytes each, and are accepted.
    // The 3000 rows below are 3072000 values, about 172 MB from some 3 MB of payload.
    EXPECT_EQ(DecodePacket(empties(100)).rows.size(), 100u);
    try {
        DecodePacket(empties(3000));
        ADD_FAILURE() << "3 MB of empty values were read";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find("once decoded"), std::string::npos) << e.Message();
    }
    // A delta of one inserted row of empties, its row repeated by hand behind a count of 3000.
    TDelta d{std::make_shared<TPacketMeta>(meta), {}};
    std::string none = EncodeDelta(d);
    TDeltaRow ins;
    ins.kind = TUpdateKind::ukInsert;
    ins.current.assign(meta.fields.size(), OleVariant());
    d.rows = {ins};
    // The counts 0 and 1 both take one byte, so the two encodings have the same length up to the
    // first row, and what lies beyond the length of the empty delta is exactly that row.
    std::string row = EncodeDelta(d).substr(none.size());
    // The last byte of the empty delta is its row count 0, replaced here by the varint 0x38 + 0x17
    // * 128 = 56 + 2944 = 3000.
    std::string many = none.substr(0, none.size() - 1) + "\xB8\x17";   // the row count 3000
    for (int i = 0; i < 3000; ++i) many += row;
    EXPECT_THROW(DecodeDelta(many), EDatabaseError);
    // The same row sent once is accepted, so it is the repetition that is refused and not the form
    // of the row.
    EXPECT_EQ(DecodeDelta(EncodeDelta(d)).rows.size(), 1u);
}

TEST(PacketCodecTest, PayloadsTravelAsByteStringsOnly) {
    std::string bytes = EncodePacket(SamplePacket());
    OleVariant v = PayloadVariant(bytes);
    EXPECT_EQ(PayloadBytes(v, "packet"), bytes);
    // A packet in its variant form, a text and an unassigned value all get the message about
    // different versions, which points the reader at a client and server that do not match.
    for (const OleVariant& old : {SamplePacket().ToVariant(), OleVariant::WideText("x"), OleVariant()}) {
        try {
            PayloadBytes(old, "packet");
            ADD_FAILURE() << "a variant of another kind was taken as a payload";
        } catch (const EDatabaseError& e) {
            EXPECT_NE(e.Message().find("different versions"), std::string::npos) << e.Message();
        }
    }
}

TEST(PacketCodecTest, RowsThatDoNotMatchTheirFieldsAreNotSent) {
    TDataPacket p = SamplePacket();
    p.rows[0].values.pop_back();
    EXPECT_THROW(EncodePacket(p), EDatabaseError);
    p = SamplePacket();
    p.rows[0].values[2] = OleVariant::ArrayOf({1, 2});
    try {
        EncodePacket(p);
        ADD_FAILURE() << "an array was sent as a value";
    } catch (const EDatabaseError& e) {
        // The error names the field that holds the bad value, here the remark at index 2.
        EXPECT_NE(e.Message().find("MG003"), std::string::npos) << e.Message();
    }
    // Written as read: a row short of its values or bodies, or a value too many, is refused.
    auto meta = HeadMeta();
    {
        TPacketEncoder e(*meta, true);
        e.BeginRow();
        // Five values for five fields: the nested field takes a value slot too, and its body is
        // written separately afterwards. The sixth value is one too many.
        for (int i = 0; i < 5; ++i) e.Null();
        EXPECT_THROW(e.Null(), EDatabaseError);
        EXPECT_THROW(e.BeginRow(), EDatabaseError);   // its body is missing
        // The two refused calls must leave the encoder as it was. The same row is completed here
        // with an empty body, and the packet then decodes to exactly one row.
        e.BeginBody();
        e.EndBody();
        TDataPacket back = DecodePacket(e.Finish(true));
        ASSERT_EQ(back.rows.size(), 1u);
        EXPECT_TRUE(back.rows[0].values[0].IsNull());
        EXPECT_TRUE(back.rows[0].nested.at(0).rows.empty());
    }
    {
        TPacketEncoder e(*meta, false);
        e.BeginRow();
        e.WideText("2024");
        EXPECT_THROW(e.BeginBody(), EDatabaseError);
        // The row has one value out of five, so neither a body nor the end of the packet is
        // accepted; otherwise a reader would take the following bytes for the missing values.
        EXPECT_THROW(e.Finish(true), EDatabaseError);
    }
    TDelta d{BodyMeta(), {}};
    TDeltaRow insert;
    insert.kind = TUpdateKind::ukInsert;   // without current values
    d.rows = {insert};
    EXPECT_THROW(EncodeDelta(d), EDatabaseError);
}

}  // namespace
