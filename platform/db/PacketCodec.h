// Packets and deltas straight to and from bytes, for the socket: no variant tree per row or packet.
// Each payload starts with a four-byte tag and a version byte; values are a kind byte and a compact
// body (variable-length integers, 8-byte floats, length-prefixed UTF-8 texts). The metadata travels
// with the open's packet only: the packets that follow carry rows and the fingerprint of the metadata
// they were written against. A delta names its fields (names and nesting, in the order its values
// come); the server matches them by name against its own provider.
// Decoding checks every count against the bytes left and a fixed limit before it allocates, limits
// nesting, and refuses truncated or trailing bytes; failures are EDatabaseError.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/db/DataPacket.h"

inline constexpr uint8_t kPacketCodecVersion = 1;

// Writes a packet as its rows are read, so a server need not build it first. Per row: BeginRow, one
// value per field, then for each data-set field BeginBody, its rows, EndBody. A row left unfinished or
// a value too many raises EDatabaseError.
class TPacketEncoder {
public:
    // withMeta: the open's packet, with the field list; otherwise rows only, with its fingerprint.
    // The encoder refers to meta while it writes: meta must outlive it.
    TPacketEncoder(const TPacketMeta& meta, bool withMeta);
    ~TPacketEncoder();
    TPacketEncoder(const TPacketEncoder&) = delete;
    TPacketEncoder& operator=(const TPacketEncoder&) = delete;

    void BeginRow();
    void Value(const OleVariant& v);
    void Empty();
    void Null();
    void Integer(int64_t v);   // varInteger within its range, else varInt64
    void Double(double v);
    void WideText(std::string_view v);
    void BeginBody();
    void EndBody();
    std::string Finish(bool eof);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A packet with its metadata (the answer to an open).
std::string EncodePacket(const TDataPacket& packet);
TDataPacket DecodePacket(std::string_view bytes);

// Rows and end flag only, for a cursor whose metadata the client kept from the open.
std::string EncodePacketRows(const TDataPacket& packet);
// Raises when the rows were written against other metadata than `meta`.
TDataPacket DecodePacketRows(std::string_view bytes, const std::shared_ptr<TPacketMeta>& meta);

// Identifies metadata as encoded: table, names, types, sizes, flags and nesting.
uint64_t MetaFingerprint(const TPacketMeta& meta);

// A delta's decoded metadata holds the field names and nesting only (types ftUnknown, sizes 0), so a
// server has to take types and keys from its own provider. Its texts (names and values) must be UTF-8.
std::string EncodeDelta(const TDelta& delta);
TDelta DecodeDelta(std::string_view bytes);

// An encoded payload as one call argument or result (a byte string), and back. `what` names the
// payload in the error when the variant holds anything else (as an older peer would send).
OleVariant PayloadVariant(std::string bytes);
std::string PayloadBytes(const OleVariant& v, const char* what);
