// The variant codec and framing of the socket transport: values keep their types through a round
// trip, and malformed or hostile bytes raise instead of allocating or crashing.
#include "platform/net/WireFormat.h"
#include "platform/variant/Automation.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

namespace {

// DecodeVariant moves the view past what it reads, so an empty view afterwards shows that decoding
// used exactly the bytes that encoding wrote. The view points into bytes, which must stay alive
// and unchanged until then.
OleVariant RoundTrip(const OleVariant& v) {
    std::string bytes;
    EncodeVariant(bytes, v);
    std::string_view in(bytes);
    OleVariant back = DecodeVariant(in);
    EXPECT_TRUE(in.empty());
    return back;
}

TEST(WireFormat, ScalarsKeepTypeAndValue) {
    struct Case {
        const char* name;
        OleVariant value;
    } cases[] = {
        {"unassigned", OleVariant()},
        {"null", OleVariant::Null()},
        {"missing parameter", OleVariant::EmptyParam()},
        {"integer", OleVariant(-42)},
        {"int64", OleVariant(static_cast<long long>(1) << 40)},
        {"double", OleVariant(2.5)},
        {"currency", OleVariant::FromCurrency(12.34)},
        {"date", OleVariant::FromDate(45292.5)},
        {"boolean", OleVariant(true)},
        {"wide text", OleVariant::WideText("会计期间")},
        {"ansi text", OleVariant::AnsiText("abc")},
        {"empty text", OleVariant("")},
    };
    for (auto& c : cases) {
        OleVariant back = RoundTrip(c.value);
        EXPECT_EQ(back.VarType(), c.value.VarType()) << c.name;
        // The missing parameter is checked by type alone. The others must also compare equal,
        // since a type check would not notice -42 coming back as 42.
        if (!c.value.IsEmptyParam()) {
            EXPECT_TRUE(back == c.value) << c.name;
        }
    }
}

TEST(WireFormat, ArraysKeepBoundsElementTypeAndNesting) {
    // The second dimension starts at 2, so a codec that assumed zero-based bounds would fail here.
    // Each element holds i * 10 + j, which makes a misplaced one visible: index {1, 4} must hold
    // 14. LowBound counts dimensions from 1.
    OleVariant a = OleVariant::CreateArray({{0, 1}, {2, 4}});
    for (int i = 0; i <= 1; ++i)
        for (int j = 2; j <= 4; ++j) a.PutElement({i, j}, OleVariant(i * 10 + j));
    OleVariant back = RoundTrip(a);
    ASSERT_EQ(back.DimCount(), 2);
    EXPECT_EQ(back.LowBound(2), 2);
    EXPECT_EQ(back.GetElement({1, 4}).AsInteger(), 14);
    OleVariant typed = OleVariant::CreateArray({{0, 1}}, varOleStr);
    typed.PutElement({0}, OleVariant("x"));
    EXPECT_EQ(RoundTrip(typed).ArrayElementType(), varOleStr);
    // The second inner array has no elements. Its bounds are 0 to -1, and the high bound of -1 has
    // to survive the trip.
    OleVariant nested = OleVariant::ArrayOf({OleVariant::ArrayOf({1, "two"}), OleVariant::ArrayOf(std::vector<OleVariant>{})});
    OleVariant nb = RoundTrip(nested);
    EXPECT_EQ(nb[0][1].AsString(), "two");
    EXPECT_EQ(nb[1].HighBound(1), -1);
    OleVariant target(5);
    EXPECT_EQ(RoundTrip(OleVariant::ByRef(&target)).AsInteger(), 5);   // by reference travels as its value
}

TEST(WireFormat, ArraysAtTheEdgesOfTheIndexRangeRoundTrip) {
    // At these limits an int index that steps past the high bound overflows, and high - low + 1
    // can overflow too, so encoder and decoder must count elements without relying on either.
    const int kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        std::vector<TVarArrayBound> bounds;
        std::vector<int> last;   // the last element's index
    } cases[] = {
        {{{kMax, kMax}}, {kMax}},
        {{{kMax - 2, kMax}}, {kMax}},
        {{{kMin, kMin + 1}}, {kMin + 1}},
        {{{0, 1}, {kMax, kMax}}, {1, kMax}},
        {{{kMax, kMax}, {kMin, kMin}}, {kMax, kMin}},
    };
    for (const Case& c : cases) {
        OleVariant a = OleVariant::CreateArray(c.bounds);
        // Only the last element is set. It comes back in place only if the walk over the indexes
        // reaches the high bound of every dimension, as with {1, kMax} in the fourth row.
        a.PutElement(c.last, OleVariant("last"));
        OleVariant back = RoundTrip(a);
        ASSERT_EQ(back.DimCount(), static_cast<int>(c.bounds.size())) << c.last.back();
        EXPECT_EQ(back.HighBound(back.DimCount()), c.bounds.back().high);
        EXPECT_EQ(back.GetElement(c.last).AsString(), "last") << c.last.back();
    }
    // The whole index range is 2^32 elements: counted in 64 bits and refused, whatever follows.
    std::string all("\x0C\x20\x01\x00\x00\x00\x80\xff\xff\xff\x7f", 11);
    all += std::string(64, '\0');
    std::string_view in(all);
    // A count kept in 32 bits would wrap from 2^32 to 0 and pass as an array without elements.
    EXPECT_THROW(DecodeVariant(in), EWireError);
}

TEST(WireFormat, MalformedBytesRaise) {
    std::string good;
    EncodeVariant(good, OleVariant::ArrayOf({"abc", 1}));
    std::string deep;
    // Each header announces one element, and the next header is that element, so the arrays nest
    // 100 deep. The explicit length of 11 is needed because the zero bytes would otherwise end the
    // literal early.
    for (int i = 0; i < 100; ++i) deep += std::string("\x0C\x20\x01\x00\x00\x00\x00\x00\x00\x00\x00", 11);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"truncated array", good.substr(0, good.size() - 3)},
        {"unknown type", std::string("\x33\x00", 2)},
        {"text longer than the data", std::string("\x08\x00\xff\xff\x00\x00x", 7)},
        {"huge element count", std::string("\x0C\x20\x01\x00\x00\x00\x00\xfe\xff\xff\x7f", 11)},
        {"zero dimensions", std::string("\x0C\x20\x00", 3)},
        {"too deep", deep},
        {"by-reference flag", std::string("\x0C\x60\x01\x00\x00\x00\x00\x00\x00\x00\x00", 11)},
        {"bad boolean", std::string("\x0B\x00\x07", 3)},
    };
    for (auto& c : cases) {
        std::string_view in(c.bytes);
        EXPECT_THROW(DecodeVariant(in), EWireError) << c.name;
    }
}

TEST(WireFormat, AThirtyTwoBitIntegerOutsideItsRangeIsRefusedNotWrapped) {
    struct Case {
        int64_t value;
        bool fits;
    } cases[] = {
        {INT32_MAX, true},
        {INT32_MIN, true},
        {int64_t{INT32_MAX} + 1, false},
        {int64_t{INT32_MIN} - 1, false},
        {int64_t{1} << 32, false},   // its low 32 bits are 0
    };
    for (const Case& c : cases) {
        std::string bytes("\x03\x00", 2);   // varInteger, then the value in 8 bytes
        // The low byte goes first. The value is made unsigned before the shift, so a negative one
        // keeps its upper bytes: INT32_MIN becomes 00 00 00 80 ff ff ff ff, while 2^32 has a
        // single 1 in its fifth byte.
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(static_cast<uint64_t>(c.value) >> (8 * i)));
        std::string_view in(bytes);
        if (c.fits) {
            OleVariant back = DecodeVariant(in);
            EXPECT_EQ(back.VarType(), varInteger) << c.value;
            EXPECT_EQ(back.AsInt64(), c.value);
        } else {
            // Exception is expected here rather than EWireError, so the refusal counts whichever
            // derived class is raised.
            EXPECT_THROW(DecodeVariant(in), Exception) << c.value;
        }
    }
}

TEST(WireFormat, ObjectsCannotCross) {
    std::string out;
    // An object pointer means something only within its own process, so the sending side must
    // raise instead of writing it.
    EXPECT_THROW(EncodeVariant(out, OleVariant(IDispatchPtr(std::make_shared<TRecordingDispatch>()))), EWireError);
}

TEST(WireFormat, CallAndResultPayloads) {
    std::string member;
    int kind = 0;
    std::vector<OleVariant> args;
    std::vector<bool> byRef;
    OleVariant cursor(0);
    // Arguments go in with their passing mode, and DecodeCall returns the values and the matching
    // flags separately. EncodeResult later needs those flags to choose what to send back.
    DecodeCall(EncodeCall("AS_Open", 0, {OleVariant::ArrayOf({"PERI07", "U"}), OleVariant::ByRef(&cursor)}), member, kind,
               args, byRef);
    EXPECT_EQ(member, "AS_Open");
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0][0].AsString(), "PERI07");
    EXPECT_EQ(byRef, (std::vector<bool>{false, true}));
    // Only the by-reference argument travels back, and a by-value one costs nothing in the answer.
    args[1] = OleVariant(7);
    std::string answer = EncodeResult(OleVariant(0), args, byRef);
    // The first argument is an array on one side and unassigned on the other. Equal sizes show
    // that it adds nothing to the answer.
    EXPECT_EQ(answer.size(), EncodeResult(OleVariant(0), {OleVariant(), OleVariant(7)}, byRef).size());
    std::vector<OleVariant> back;
    OleVariant result;
    DecodeResult(answer, result, back);
    EXPECT_EQ(result.AsInteger(), 0);
    // The answer numbers by-reference arguments among themselves, not by their place in the call:
    // back[0] is the new value of args[1].
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].AsInteger(), 7);
    // A complete call followed by one extra byte is refused, so a payload must be used up exactly.
    EXPECT_THROW(DecodeCall(EncodeCall("Connect", 0, {}) + "x", member, kind, args, byRef), EWireError);
    std::string badFlags = EncodeCall("Connect", 0, {OleVariant(1)});
    // A call without arguments is as long as everything before the first argument, so its size is
    // the offset of that flag. The value 2 is neither by value (0) nor by reference (1).
    badFlags[EncodeCall("Connect", 0, {}).size()] = 2;   // the first argument's flag byte
    EXPECT_THROW(DecodeCall(badFlags, member, kind, args, byRef), EWireError);
}

// A call of `args` arrays of `elements` empty values each: two bytes on the wire per element, a
// 56-byte variant once decoded.
std::string EmptiesCall(int args, int elements) {
    std::string array("\x0C\x20\x01", 3);
    // The low bound is written first, then the high one, each in four bytes with the low byte
    // first. For 1000 elements the high bound is 999, or e7 03 00 00.
    for (int32_t bound : {0, elements - 1})
        for (int i = 0; i < 4; ++i) array.push_back(static_cast<char>(static_cast<uint32_t>(bound) >> (8 * i)));
    array.append(2 * static_cast<size_t>(elements), '\0');
    std::string call = EncodeCall("AS_Open", 0, {});
    // A call without arguments ends in its four-byte argument count. That count is cut off and
    // replaced, and the arguments are then appended by hand, each behind a zero flag for by value.
    call.resize(call.size() - 4);
    PutU32(call, static_cast<uint32_t>(args));
    for (int i = 0; i < args; ++i) call += '\0' + array;
    return call;
}

TEST(WireFormat, ACallOrAnswerPastItsDecodedBudgetIsRefused) {
    struct Case {
        const char* name;
        int args, elements;
        size_t cap;
        bool decodes;
    } cases[] = {
        {"within the floor", 1, 100000, kMaxDecodeBytes, true},
        {"many empties, one array", 1, 1000000, kMaxDecodeBytes, false},
        {"many empties over many arguments", 64, 20000, kMaxDecodeBytes, false},
        {"past a configured cap", 1, 1000, 50000, false},
        {"within a configured cap", 1, 1000, 60000, true},
    };
    for (const Case& c : cases) {
        std::string payload = EmptiesCall(c.args, c.elements);
        std::string member;
        int kind = 0;
        std::vector<OleVariant> args;
        std::vector<bool> byRef;
        if (c.decodes) {
            DecodeCall(payload, member, kind, args, byRef, c.cap);
            ASSERT_EQ(args.size(), static_cast<size_t>(c.args)) << c.name;
            EXPECT_EQ(args[0].HighBound(1), c.elements - 1) << c.name;
        } else {
            EXPECT_THROW(DecodeCall(payload, member, kind, args, byRef, c.cap), EWireError) << c.name;
        }
    }
    // An answer is held to the same budget.
    OleVariant many = OleVariant::CreateArray({{0, 999999}});
    std::string answer = EncodeResult(many, {}, {});
    OleVariant result;
    std::vector<OleVariant> back;
    EXPECT_THROW(DecodeResult(answer, result, back), EWireError);
    // A small answer still decodes into the same variables after the refusal.
    DecodeResult(EncodeResult(OleVariant::CreateArray({{0, 999}}), {}, {}), result, back);
    EXPECT_EQ(result.HighBound(1), 999);
}

class FramePair : public ::testing::Test {
protected:
    // Tests write to fds[0] and read from fds[1]. Their short frames fit in the socket's buffer,
    // so one thread can write first and read afterwards without blocking.
    int fds[2];
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    void TearDown() override {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    // Bypasses WriteFrame, so a test can send a header that is wrong or a payload that stops
    // short.
    void Raw(const std::string& b) { ASSERT_EQ(::write(fds[0], b.data(), b.size()), static_cast<ssize_t>(b.size())); }
};

TEST_F(FramePair, FramesRoundTripAndBadHeadersRaise) {
    WriteFrame(fds[0], TFrameKind::Call, "payload", 1000);
    // The 100 is the largest payload the reader accepts, which is why a header claiming 101 is
    // refused below.
    TFrame f = ReadFrame(fds[1], 100, 1000, 1000);
    EXPECT_EQ(f.kind, TFrameKind::Call);
    EXPECT_EQ(f.payload, "payload");
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"wrong magic", "XXXX" + FrameHeader(TFrameKind::Call, 0).substr(4)},
        {"previous version", FrameHeader(TFrameKind::Call, 0, kWireVersion - 1)},
        {"next version", FrameHeader(TFrameKind::Call, 0, kWireVersion + 1)},
        {"unknown kind", FrameHeader(static_cast<TFrameKind>(9), 0)},
        {"oversized", FrameHeader(TFrameKind::Call, 101)},
    };
    // The cases share one socket and send headers without payload, so no payload bytes lie ahead
    // of the next header.
    for (auto& c : cases) {
        Raw(c.bytes);
        EXPECT_THROW(ReadFrame(fds[1], 100, 1000, 1000), EWireError) << c.name;
    }
}

// Resident memory of this process, in bytes.
size_t ResidentBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    // Zero means the figure could not be read. The test asserts that its first reading is above
    // zero before relying on it.
    if (!f) return 0;
    unsigned long size = 0, resident = 0;
    if (std::fscanf(f, "%lu %lu", &size, &resident) != 2) resident = 0;
    std::fclose(f);
    // statm counts in pages: 2,500 resident pages of 4,096 bytes are 10,240,000 bytes.
    return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

TEST_F(FramePair, APayloadGrowsWithTheBytesReceivedNotWithItsHeader) {
    // The claim is 256 MiB and is also passed as the reader's limit, so the header is not refused
    // as oversized and the reader goes on to the payload.
    constexpr uint32_t kClaimed = 256u << 20;
    size_t before = ResidentBytes();
    ASSERT_GT(before, 0u);
    Raw(FrameHeader(TFrameKind::Call, kClaimed) + std::string(1000, 'x'));
    size_t during = 0;
    std::thread peer([&] {
        // The reader waits for the rest; give it time to allocate, then hang up.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Measured while the reader is still waiting, before the shutdown ends its stream.
        during = ResidentBytes();
        ::shutdown(fds[0], SHUT_WR);
    });
    // The hang-up after about 200 ms comes well before the 2000 ms limits, so the error is
    // EWireClosed and not a timeout.
    EXPECT_THROW(ReadFrame(fds[1], kClaimed, 2000, 2000), EWireClosed);
    // The thread writes to during, so it must be joined before that value is read.
    peer.join();
    // A buffer filled to the claimed size at once would add 256 MiB, far beyond the 16 MiB allowed
    // for other growth.
    EXPECT_LT(during, before + (16u << 20)) << "resident before " << before << ", while reading " << during;
}

TEST_F(FramePair, SilenceAndHangUpAreTold) {
    EXPECT_THROW(ReadFrame(fds[1], 100, 50, 50), EWireTimeout);
    Raw(FrameHeader(TFrameKind::Call, 10) + "abc");
    // The header promises 10 bytes and 3 arrive. With the peer still connected, a frame that
    // stalls midway is a timeout, just like complete silence.
    EXPECT_THROW(ReadFrame(fds[1], 100, 50, 100), EWireTimeout);
    ::shutdown(fds[0], SHUT_WR);
    // Once the peer has shut down its sending side, the reader meets the end of the stream and
    // must report that instead of a timeout.
    EXPECT_THROW(ReadFrame(fds[1], 100, 50, 50), EWireClosed);
}

}  // namespace
