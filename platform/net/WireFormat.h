// The socket wire format between a client and the application server daemon: frames with a magic,
// a protocol version, a kind and a length (bounded by a maximum frame size), whose payloads are
// variants in a compact binary encoding. Reading has timeouts so a silent peer cannot hold a thread.
// Leans on POSIX sockets and platform/variant; failures are EWireError.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/variant/OleVariant.h"

QW_DECLARE_EXCEPTION(EWireError, EOleError)
QW_DECLARE_EXCEPTION(EWireTimeout, EWireError)
QW_DECLARE_EXCEPTION(EWireClosed, EWireError)

// 2: calls mark by-reference arguments, results carry only those; 3: packets and deltas as encoded bytes.
inline constexpr uint16_t kWireVersion = 3;
inline constexpr size_t kFrameHeaderSize = 12;   // "QWAS", version u16, kind u16, length u32 (little endian)
inline constexpr int kMaxVariantDepth = 32;

enum class TFrameKind : uint16_t {
    Hello = 1,     // client -> server: ProgID of the object wanted; over TCP then account and password
    HelloOk = 2,   // server -> client: empty
    Call = 3,      // member, invoke kind, arguments
    Result = 4,    // result, the by-reference arguments as the callee left them
    Error = 5,     // exception class name, message
};

// What decoding one payload may build (variants, array slots, texts), charged before each is made: a
// two-byte empty element becomes a 56-byte variant, so element counts alone let a frame grow thirtyfold.
// A payload gets a few times its size above a floor no ordinary call comes near, at most a cap.
inline constexpr size_t kDecodeFloorBytes = 16u << 20;
inline constexpr size_t kDecodeFactor = 4;
inline constexpr size_t kMaxDecodeBytes = 128u << 20;

class TDecodeBudget {
public:
    explicit TDecodeBudget(size_t bytes) : left_(bytes), total_(bytes) {}
    static TDecodeBudget ForPayload(size_t payloadBytes, size_t cap = kMaxDecodeBytes);
    // Raises EWireError, before anything is allocated, when bytes would go past the budget.
    void Charge(size_t bytes);
    size_t Left() const { return left_; }

private:
    size_t left_, total_;
};

// Variant codec. Dispatch handles cannot cross and raise; a by-reference variant travels as its value.
void EncodeVariant(std::string& out, const OleVariant& value);
OleVariant DecodeVariant(std::string_view& in);   // with the budget of a payload of in.size() bytes
OleVariant DecodeVariant(std::string_view& in, TDecodeBudget& budget);

void PutU8(std::string& out, uint8_t v);
void PutU32(std::string& out, uint32_t v);
void PutString(std::string& out, std::string_view s);
uint8_t GetU8(std::string_view& in);
uint32_t GetU32(std::string_view& in);
std::string GetString(std::string_view& in);

class IFrameStream;   // TlsStream.h: a plain socket or a TLS session

struct TFrame {
    TFrameKind kind;
    std::string payload;
};

std::string FrameHeader(TFrameKind kind, size_t payloadSize, uint16_t version = kWireVersion);
// Writes header and payload; raises EWireClosed/EWireTimeout.
void WriteFrame(int fd, TFrameKind kind, const std::string& payload, int timeoutMs);
// Waits up to idleTimeoutMs for a frame to begin (-1: forever), then up to frameTimeoutMs for the rest.
// A wrong magic, version or kind, or a length above maxPayload raises EWireError.
TFrame ReadFrame(int fd, size_t maxPayload, int idleTimeoutMs, int frameTimeoutMs);
// The same over a stream: the fd forms are these over the plain socket.
void WriteFrame(IFrameStream& stream, TFrameKind kind, const std::string& payload, int timeoutMs);
TFrame ReadFrame(IFrameStream& stream, size_t maxPayload, int idleTimeoutMs, int frameTimeoutMs);

// Call and result payloads. A call marks each by-reference argument (byRef answers which were); a
// result carries those only, in argument order, so a delta sent by value does not travel back.
// Decoding either refuses a payload whose values would pass its budget (TDecodeBudget::ForPayload).
std::string EncodeCall(const std::string& member, int invokeKind, const std::vector<OleVariant>& args);
void DecodeCall(const std::string& payload, std::string& member, int& invokeKind, std::vector<OleVariant>& args,
                std::vector<bool>& byRef, size_t maxDecodeBytes = kMaxDecodeBytes);
std::string EncodeResult(const OleVariant& result, const std::vector<OleVariant>& args, const std::vector<bool>& byRef);
// `back` receives the by-reference values in argument order.
void DecodeResult(const std::string& payload, OleVariant& result, std::vector<OleVariant>& back,
                  size_t maxDecodeBytes = kMaxDecodeBytes);
std::string EncodeError(const std::string& className, const std::string& message);
void DecodeError(const std::string& payload, std::string& className, std::string& message);
