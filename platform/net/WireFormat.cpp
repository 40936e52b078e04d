// Frames and the variant codec of the socket wire format (see WireFormat.h).
#include "platform/net/WireFormat.h"

#include "platform/net/TlsStream.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// The first four bytes of each frame, written by FrameHeader and compared by ReadFrame. They are
// raw characters without a terminating zero, so the length 4 is always given explicitly.
constexpr char kMagic[4] = {'Q', 'W', 'A', 'S'};
constexpr int kMaxDims = 8;
// Far above any packet page or delta the client sends, far below what would exhaust memory.
constexpr uint64_t kMaxArrayElements = 4u << 20;
// An array's own storage besides its slots: the heap block and its bounds.
constexpr size_t kArrayOverhead = 128;

// Every reader calls this before touching the bytes, since indexing a string_view past its end is
// undefined.
void Need(std::string_view in, size_t n) {
    if (in.size() < n) throw EWireError("truncated variant data");
}

void PutRaw(std::string& out, const void* p, size_t n) {
    out.append(static_cast<const char*>(p), n);
}

// Writes the low byte first by shifting, whatever the byte order of the host: a uint16_t 0x0102
// goes out as 02 01. Negative values are sign-extended by the cast and then cut to the width of T.
template <class T>
void PutLE(std::string& out, T v) {
    unsigned char b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<unsigned char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
    PutRaw(out, b, sizeof(T));
}

// Reverses PutLE and moves the view past the bytes read. The cast back to T restores the sign:
// four FF bytes read as int32_t give -1.
template <class T>
T GetLE(std::string_view& in) {
    Need(in, sizeof(T));
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(sizeof(T));
    return static_cast<T>(v);
}

// Sends the bit pattern, not a rounded text form, so a double arrives with exactly the bits it
// had.
void PutDouble(std::string& out, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    PutLE<uint64_t>(out, bits);
}

double GetDouble(std::string_view& in) {
    uint64_t bits = GetLE<uint64_t>(in);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// This list decides the encoding on both sides: each of these types travels as eight bytes. A type
// added here changes EncodeScalar, MakeScalar and the element types DecodeAt accepts at once.
bool IsIntegerType(uint16_t t) {
    return t == varSmallint || t == varInteger || t == varShortInt || t == varByte || t == varWord ||
           t == varLongWord || t == varInt64;
}

bool IsFloatType(uint16_t t) {
    return t == varSingle || t == varDouble || t == varCurrency || t == varDate;
}

// Writes the type tag, then a body that depends on its group; MakeScalar must read the same
// widths. A varInteger 5 takes ten bytes: two of tag and eight of value.
void EncodeScalar(std::string& out, const OleVariant& v, uint16_t t) {
    PutLE<uint16_t>(out, t);
    // These three are complete with their tag. For varError nothing but the type crosses, and
    // MakeScalar returns EmptyParam for it.
    if (t == varEmpty || t == varNull || t == varError) return;
    if (IsIntegerType(t)) return PutLE<int64_t>(out, v.AsInt64());
    if (IsFloatType(t)) return PutDouble(out, v.AsDouble());
    if (t == varBoolean) return PutU8(out, v.AsBoolean() ? 1 : 0);
    if (t == varOleStr || t == varString) return PutString(out, v.AsString());
    if (t == varDispatch) throw EWireError("an object reference cannot be sent to the application server");
    throw EWireError("variant type " + std::to_string(t) + " cannot be sent");
}

// Reads the body that belongs to a tag already taken from the view. Texts never arrive here,
// because DecodeAt handles them first in order to charge the budget.
OleVariant MakeScalar(uint16_t t, std::string_view& in) {
    if (t == varEmpty) return OleVariant();
    if (t == varNull) return OleVariant::Null();
    if (t == varError) return OleVariant::EmptyParam();
    if (IsIntegerType(t)) {
        long long v = GetLE<int64_t>(in);
        OleVariant r(v);
        // The value was sent widened to 64 bits, so OfType brings back the declared type; varInt64
        // needs no conversion.
        return t == varInt64 ? r : OleVariant::OfType(static_cast<TVarType>(t), r);
    }
    if (IsFloatType(t)) {
        double d = GetDouble(in);
        if (t == varDate) return OleVariant::FromDate(d);
        if (t == varCurrency) return OleVariant::FromCurrency(d);
        if (t == varSingle) return OleVariant::OfType(varSingle, OleVariant(d));
        return OleVariant(d);
    }
    if (t == varBoolean) {
        uint8_t b = GetU8(in);
        // Only 0 and 1 are accepted, the two values EncodeScalar writes.
        if (b > 1) throw EWireError("malformed boolean");
        return OleVariant(b == 1);
    }
    throw EWireError("unknown variant type " + std::to_string(t));
}

// Reads the length through a copy of the view, so the charge is made before GetString allocates
// anything and GetString still finds the length prefix in place.
std::string GetBudgetedString(std::string_view& in, TDecodeBudget& budget) {
    std::string_view peek = in;
    uint32_t n = GetU32(peek);
    Need(peek, n);
    budget.Charge(n);
    return GetString(in);
}

// Elements of an array in index order, the last dimension fastest. A bound may be INT32_MAX, so the
// index is never stepped past it: the last index of a dimension wraps to its low bound instead.
template <class F>
void ForEachIndex(const std::vector<TVarArrayBound>& bounds, F f) {
    // One empty dimension, such as 0..-1, means no elements at all, so f is not called even if the
    // other dimensions have some.
    for (auto& b : bounds)
        if (static_cast<int64_t>(b.high) < b.low) return;
    std::vector<int> idx;
    for (auto& b : bounds) idx.push_back(b.low);
    for (;;) {
        f(idx);
        int d = static_cast<int>(bounds.size()) - 1;
        // Works like an odometer: dimensions at their high bound return to the low one and carry
        // to the left. Bounds 0..1 and 0..2 give (0,0), (0,1), (0,2), (1,0), (1,1), (1,2). A carry
        // out of the first dimension ends the walk.
        while (d >= 0 && idx[d] == bounds[d].high) {
            idx[d] = bounds[d].low;
            --d;
        }
        if (d < 0) return;
        ++idx[d];
    }
}

// False means the time ran out; -1 waits without limit. An error or hang-up on the socket also
// counts as ready, so the Receive or Send that follows reports it.
bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        int rc = ::poll(&p, 1, timeoutMs);
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) throw EWireClosed(std::string("connection failed: ") + std::strerror(errno));
    }
}

// Fills buf completely or raises. With first set, the wait for the very first byte uses
// idleTimeoutMs and the deadline is ignored; from then on only the time left until the deadline
// counts.
void ReadExact(IFrameStream& stream, char* buf, size_t n, std::chrono::steady_clock::time_point deadline, bool first, int idleTimeoutMs) {
    size_t got = 0;
    while (got < n) {
        int wait;
        if (first && got == 0) {
            wait = idleTimeoutMs;
        } else {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            wait = left < 0 ? 0 : static_cast<int>(left);
        }
        // Bytes a TLS session has already decoded are no longer in the socket, so poll could time
        // out while they lie ready. Pending is therefore asked first.
        if (stream.Pending() == 0 && !WaitFor(stream.Fd(), POLLIN, wait))
            throw EWireTimeout("timed out waiting for the application server connection");
        ssize_t r = stream.Receive(buf + got, n - got);
        if (r == 0) throw EWireClosed("connection closed");
        if (r < 0) {
            // Readiness does not promise data: a TLS record may have come only in part, which
            // Receive reports as EAGAIN. The loop then waits for the rest.
            if (errno == EINTR || errno == EAGAIN) continue;
            throw EWireClosed(std::string("connection failed: ") + std::strerror(errno));
        }
        got += static_cast<size_t>(r);
    }
}

}  // namespace

void PutU8(std::string& out, uint8_t v) {
    out.push_back(static_cast<char>(v));
}

void PutU32(std::string& out, uint32_t v) {
    PutLE<uint32_t>(out, v);
}

// The length prefix has 32 bits, so a longer text is refused; a cut-off length would misplace
// everything after it.
void PutString(std::string& out, std::string_view s) {
    if (s.size() > 0xFFFFFFFFu) throw EWireError("text too long");
    PutU32(out, static_cast<uint32_t>(s.size()));
    out.append(s);
}

uint8_t GetU8(std::string_view& in) {
    Need(in, 1);
    uint8_t v = static_cast<unsigned char>(in[0]);
    in.remove_prefix(1);
    return v;
}

uint32_t GetU32(std::string_view& in) {
    return GetLE<uint32_t>(in);
}

std::string GetString(std::string_view& in) {
    uint32_t n = GetU32(in);
    Need(in, n);
    std::string s(in.substr(0, n));
    in.remove_prefix(n);
    return s;
}

// Writes tag, dimension count, the bounds pairs and then each element as a complete variant with
// its own tag, the order DecodeAt reads. A one-dimensional variant array 0..1 holding two
// varInteger values takes 2 + 1 + 8 + 2 * 10 = 31 bytes.
void EncodeVariant(std::string& out, const OleVariant& value) {
    const OleVariant& v = value.Deref();
    if (!v.IsArray()) return EncodeScalar(out, v, static_cast<uint16_t>(v.BaseType()));
    uint16_t elem = static_cast<uint16_t>(v.ArrayElementType() & varTypeMask);
    PutLE<uint16_t>(out, static_cast<uint16_t>(varArray | elem));
    int dims = v.DimCount();
    PutU8(out, static_cast<uint8_t>(dims));
    std::vector<TVarArrayBound> bounds;
    for (int d = 1; d <= dims; ++d) {
        bounds.push_back({v.LowBound(d), v.HighBound(d)});
        PutLE<int32_t>(out, v.LowBound(d));
        PutLE<int32_t>(out, v.HighBound(d));
    }
    // Recursion lets an element be an array itself. DecodeAt walks the same ForEachIndex order, so
    // no index is sent.
    ForEachIndex(bounds, [&](const std::vector<int>& idx) { EncodeVariant(out, v.GetElement(idx)); });
}

TDecodeBudget TDecodeBudget::ForPayload(size_t payloadBytes, size_t cap) {
    // The division tests for overflow before the multiplication could wrap. With the default cap a
    // 1 MB payload gets 16 + 4 * 1 = 20 MB, and from 28 MB on the cap of 128 MB holds.
    size_t room = payloadBytes > (SIZE_MAX - kDecodeFloorBytes) / kDecodeFactor ? SIZE_MAX
                                                                                : kDecodeFloorBytes + kDecodeFactor * payloadBytes;
    return TDecodeBudget(std::min(room, cap));
}

void TDecodeBudget::Charge(size_t bytes) {
    // Compared before subtracting, because left_ is unsigned and would wrap to a huge allowance.
    if (bytes > left_)
        throw EWireError("payload refused: its values would take more than " + std::to_string(total_) +
                         " bytes of memory once decoded");
    left_ -= bytes;
}

namespace {

// Decodes one variant and calls itself for array elements, with one budget shared by all levels.
// The top value has depth 0, so depth 32 is still accepted and 33 raises, which bounds the use of
// the stack.
OleVariant DecodeAt(std::string_view& in, TDecodeBudget& budget, int depth) {
    if (depth > kMaxVariantDepth) throw EWireError("variant nested too deeply");
    uint16_t t = GetLE<uint16_t>(in);
    if (t == varOleStr) return OleVariant::WideText(GetBudgetedString(in, budget));
    if (t == varString) return OleVariant::AnsiText(GetBudgetedString(in, budget));
    if (!(t & varArray)) return MakeScalar(t, in);
    if (t & varByRef) throw EWireError("malformed variant type");
    uint16_t elem = t & varTypeMask;
    // The element type is checked before CreateArray sees it, so a tag from the wire cannot ask
    // for an array of, say, dispatch handles.
    if (elem != varVariant && !IsIntegerType(elem) && !IsFloatType(elem) && elem != varBoolean && elem != varOleStr &&
        elem != varString)
        throw EWireError("unknown array element type " + std::to_string(elem));
    int dims = GetU8(in);
    if (dims < 1 || dims > kMaxDims) throw EWireError("malformed array dimensions");
    std::vector<TVarArrayBound> bounds;
    uint64_t count = 1;
    for (int d = 0; d < dims; ++d) {
        int32_t lo = GetLE<int32_t>(in), hi = GetLE<int32_t>(in);
        // In 64 bits: INT32_MIN..INT32_MAX holds 2^32 elements, more than an int counts.
        int64_t n = static_cast<int64_t>(hi) - static_cast<int64_t>(lo) + 1;
        // hi = lo - 1 gives n = 0, a valid empty dimension; anything lower is malformed.
        if (n < 0) throw EWireError("malformed array bounds");
        bounds.push_back({lo, hi});
        // Both factors stay below 2^33 here, so the product cannot wrap.
        count *= static_cast<uint64_t>(n);
        // Every element takes at least its two type bytes: a count the data cannot hold is a lie.
        if (count > in.size() / 2 + 1) throw EWireError("array larger than its data");
        if (count > kMaxArrayElements) throw EWireError("array too large");
    }
    // Charged before CreateArray, as the slots take memory even when each element is just a
    // two-byte tag. Texts and nested arrays inside charge their own share when they are decoded.
    budget.Charge(kArrayOverhead + count * sizeof(OleVariant));
    OleVariant a = OleVariant::CreateArray(bounds, static_cast<TVarType>(elem));
    ForEachIndex(bounds, [&](const std::vector<int>& idx) {
        OleVariant e = DecodeAt(in, budget, depth + 1);
        // Only an array of variants may hold arrays; in a typed one an element is a scalar or a
        // text.
        if (elem != varVariant && e.IsArray()) throw EWireError("array inside a typed array");
        a.PutElement(idx, std::move(e));
    });
    return a;
}

}  // namespace

OleVariant DecodeVariant(std::string_view& in, TDecodeBudget& budget) {
    return DecodeAt(in, budget, 0);
}

// Takes its budget from everything left in the view, so a caller decoding several values from one
// payload should pass a shared budget to the other overload; otherwise each value gets a new
// allowance.
OleVariant DecodeVariant(std::string_view& in) {
    TDecodeBudget budget = TDecodeBudget::ForPayload(in.size());
    return DecodeAt(in, budget, 0);
}

// Builds the twelve bytes in the order ReadFrame takes them apart: magic, version, kind, length.
// The size is cut to 32 bits here, so WriteFrame checks it beforehand.
std::string FrameHeader(TFrameKind kind, size_t payloadSize, uint16_t version) {
    std::string h(kMagic, 4);
    PutLE<uint16_t>(h, version);
    PutLE<uint16_t>(h, static_cast<uint16_t>(kind));
    PutU32(h, static_cast<uint32_t>(payloadSize));
    return h;
}

void WriteFrame(int fd, TFrameKind kind, const std::string& payload, int timeoutMs) {
    TFdStream stream(fd);
    WriteFrame(stream, kind, payload, timeoutMs);
}

// Sends header and payload as one buffer under a single deadline. An exception may leave part of
// the frame on the wire, after which the peer can no longer find the start of a next one.
void WriteFrame(IFrameStream& stream, TFrameKind kind, const std::string& payload, int timeoutMs) {
    if (payload.size() > 0xFFFFFFFFu) throw EWireError("frame too large");
    std::string data = FrameHeader(kind, payload.size()) + payload;
    // A negative timeout means a day, not forever, since the deadline needs a finite number.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 24 * 3600 * 1000 : timeoutMs);
    size_t sent = 0;
    while (sent < data.size()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (!WaitFor(stream.Fd(), POLLOUT, left < 0 ? 0 : static_cast<int>(left))) throw EWireTimeout("timed out sending to the connection");
        ssize_t w = stream.Send(data.data() + sent, data.size() - sent);
        if (w < 0) {
            // sent has not moved, so the next round passes the same pointer and size; GnuTLS
            // requires exactly that after a send that would block.
            if (errno == EINTR || errno == EAGAIN) continue;
            throw EWireClosed(std::string("connection failed: ") + std::strerror(errno));
        }
        // A send may take only part of the data, over TLS at most one record, so the loop goes on
        // from the new offset.
        sent += static_cast<size_t>(w);
    }
}

TFrame ReadFrame(int fd, size_t maxPayload, int idleTimeoutMs, int frameTimeoutMs) {
    TFdStream stream(fd);
    return ReadFrame(stream, maxPayload, idleTimeoutMs, frameTimeoutMs);
}

TFrame ReadFrame(IFrameStream& stream, size_t maxPayload, int idleTimeoutMs, int frameTimeoutMs) {
    char header[kFrameHeaderSize];
    // The deadline for the rest of the frame starts once its first byte is there.
    auto start = std::chrono::steady_clock::now();
    // One byte is read alone under the idle timeout, so a quiet connection may wait long, while a
    // frame once begun has to finish within frameTimeoutMs.
    ReadExact(stream, header, 1, start, true, idleTimeoutMs);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(frameTimeoutMs);
    ReadExact(stream, header + 1, kFrameHeaderSize - 1, deadline, false, 0);
    if (std::memcmp(header, kMagic, 4) != 0) throw EWireError("not an application server frame");
    std::string_view h(header + 4, kFrameHeaderSize - 4);
    uint16_t version = GetLE<uint16_t>(h);
    uint16_t kind = GetLE<uint16_t>(h);
    uint32_t length = GetLE<uint32_t>(h);
    if (version != kWireVersion) throw EWireError("protocol version " + std::to_string(version) + " is not supported");
    // The range matches TFrameKind, Hello = 1 to Error = 5, and makes the cast below valid. A new
    // kind needs this bound raised too.
    if (kind < 1 || kind > 5) throw EWireError("unknown frame kind " + std::to_string(kind));
    // Checked before any payload is read. The bytes stay in the stream, so the connection cannot
    // go on with a next frame after this error.
    if (length > maxPayload) throw EWireError("frame of " + std::to_string(length) + " bytes exceeds the maximum");
    // The payload grows with the bytes that arrive, not with what the header claims.
    TFrame f{static_cast<TFrameKind>(kind), {}};
    constexpr size_t kChunk = 64 * 1024;
    // A length of 150000 is read as 65536, 65536 and 18928 bytes. A length of 0 skips the loop and
    // returns an empty payload, as HelloOk has. All chunks share the deadline set after the first
    // byte.
    while (f.payload.size() < length) {
        size_t have = f.payload.size(), n = std::min<size_t>(kChunk, length - have);
        f.payload.resize(have + n);
        ReadExact(stream, f.payload.data() + have, n, deadline, false, 0);
    }
    return f;
}

namespace {
// A call carries a count, then a flag byte (1: by reference) and a variant per argument; a result the
// count of by-reference values, then each.
constexpr uint32_t kMaxArguments = 64;
constexpr uint8_t kArgByRef = 1;

// Reads the count and the values EncodeResult wrote after the result. The caller's budget goes on,
// so result and by-reference values together stay within one limit.
void GetValues(std::string_view& in, TDecodeBudget& budget, std::vector<OleVariant>& values) {
    uint32_t n = GetU32(in);
    if (n > kMaxArguments) throw EWireError("too many arguments");
    values.clear();
    for (uint32_t i = 0; i < n; ++i) {
        // Charges for the slot in the vector; what a text or an array needs beyond it is charged
        // during decoding.
        budget.Charge(sizeof(OleVariant));
        values.push_back(DecodeVariant(in, budget));
    }
}
}  // namespace

// DecodeCall reads the fields in this same order, so both must change together, and kWireVersion
// with them.
std::string EncodeCall(const std::string& member, int invokeKind, const std::vector<OleVariant>& args) {
    std::string out;
    PutString(out, member);
    PutU8(out, static_cast<uint8_t>(invokeKind));
    PutU32(out, static_cast<uint32_t>(args.size()));
    for (auto& a : args) {
        // The flag goes separately because EncodeVariant dereferences: the encoded value no longer
        // shows that the argument was by reference.
        PutU8(out, a.IsByRef() ? kArgByRef : 0);
        EncodeVariant(out, a);
    }
    return out;
}

// Fills args and byRef in step, so byRef[i] belongs to args[i]; EncodeResult relies on that
// pairing. The outputs are written while reading, so after an exception they may be partly filled.
void DecodeCall(const std::string& payload, std::string& member, int& invokeKind, std::vector<OleVariant>& args,
                std::vector<bool>& byRef, size_t maxDecodeBytes) {
    std::string_view in(payload);
    TDecodeBudget budget = TDecodeBudget::ForPayload(payload.size(), maxDecodeBytes);
    member = GetString(in);
    if (member.empty() || member.size() > 128) throw EWireError("malformed member name");
    invokeKind = GetU8(in);
    if (invokeKind > 2) throw EWireError("malformed invoke kind");
    uint32_t n = GetU32(in);
    if (n > kMaxArguments) throw EWireError("too many arguments");
    args.clear();
    byRef.clear();
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t flags = GetU8(in);
        // Any bit other than the by-reference one is refused, so an unknown flag raises instead of
        // being dropped unnoticed.
        if (flags & ~kArgByRef) throw EWireError("malformed argument flags");
        byRef.push_back(flags == kArgByRef);
        budget.Charge(sizeof(OleVariant));
        args.push_back(DecodeVariant(in, budget));
    }
    // Left-over bytes mean that the two sides disagree about the layout, so the call is refused
    // even though its arguments decoded.
    if (!in.empty()) throw EWireError("trailing bytes after the call");
}

std::string EncodeResult(const OleVariant& result, const std::vector<OleVariant>& args, const std::vector<bool>& byRef) {
    std::string out;
    EncodeVariant(out, result);
    uint32_t n = 0;
    // Counted in a pass of its own because the count precedes the values. byRef {false, true,
    // true} writes 2, then args[1] and args[2]; the positions are not sent, so the receiver has to
    // match them by order.
    for (size_t i = 0; i < args.size() && i < byRef.size(); ++i) n += byRef[i];
    PutU32(out, n);
    for (size_t i = 0; i < args.size() && i < byRef.size(); ++i)
        if (byRef[i]) EncodeVariant(out, args[i]);
    return out;
}

// Fills back with the by-reference values alone. The caller must remember which arguments it sent
// by reference and assign these to them in turn.
void DecodeResult(const std::string& payload, OleVariant& result, std::vector<OleVariant>& back,
                  size_t maxDecodeBytes) {
    std::string_view in(payload);
    TDecodeBudget budget = TDecodeBudget::ForPayload(payload.size(), maxDecodeBytes);
    result = DecodeVariant(in, budget);
    GetValues(in, budget, back);
    if (!in.empty()) throw EWireError("trailing bytes after the result");
}

std::string EncodeError(const std::string& className, const std::string& message) {
    std::string out;
    PutString(out, className);
    PutString(out, message);
    return out;
}

// Reads the class name first and then the message, as EncodeError wrote them; a payload that ends
// early raises EWireError from GetString.
void DecodeError(const std::string& payload, std::string& className, std::string& message) {
    std::string_view in(payload);
    className = GetString(in);
    message = GetString(in);
}
