// Data packets and deltas: what travels between a client data set and a provider of the application
// server. Packets carry field metadata, rows and nested body packets; deltas carry each changed row
// with its values as fetched, so the server can match the original key and FLAG.
// Both turn into variants (and back) for the client data set's Data and Delta; the socket moves them
// as bytes (PacketCodec.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/variant/OleVariant.h"

enum class TFieldType {
    ftUnknown, ftString, ftFixedChar, ftWideString, ftMemo, ftSmallint, ftInteger, ftWord, ftLargeint,
    ftAutoInc, ftFloat, ftCurrency, ftBCD, ftBoolean, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes,
    ftBlob, ftDataSet, ftVariant
};

struct TPacketField {
    std::string name;
    TFieldType type = TFieldType::ftString;
    int size = 0;              // bytes in the database code page for text fields
    bool required = false;
    bool readOnly = false;
    bool inKey = false;        // part of the provider's key
    std::shared_ptr<struct TPacketMeta> nested;  // ftDataSet only
};

struct TPacketMeta {
    std::string tableName;     // provider's table, for messages and the update SQL
    std::vector<TPacketField> fields;
    int IndexOf(const std::string& name) const;  // ignoring case; -1 when absent
};

struct TPacketRow;
// Rows of one nested body for one head row.
struct TPacketRows {
    std::vector<TPacketRow> rows;
};

struct TPacketRow {
    std::vector<OleVariant> values;               // one per field; nested fields hold Unassigned
    std::vector<TPacketRows> nested;              // one per ftDataSet field, in field order
};

struct TDataPacket {
    std::shared_ptr<TPacketMeta> meta;
    std::vector<TPacketRow> rows;
    bool eof = true;           // no further packet for this request

    OleVariant ToVariant() const;
    static TDataPacket FromVariant(const OleVariant& v);   // raises EDatabaseError on a malformed packet
};

enum class TUpdateKind { ukModify, ukInsert, ukDelete };

struct TDeltaRow;
struct TDeltaRows {
    std::vector<TDeltaRow> rows;
};

struct TDeltaRow {
    TUpdateKind kind = TUpdateKind::ukModify;
    std::vector<OleVariant> original;    // values as fetched (empty for an insert)
    std::vector<OleVariant> current;     // values now (empty for a delete)
    std::vector<bool> changed;           // per field, for a modify
    std::vector<TDeltaRows> nested;      // body changes under this head row, one per ftDataSet field
    bool headUnchanged = false;          // the row itself is unchanged; it only carries body changes
    int64_t rowId = 0;                   // client's identity of the row, echoed in errors
};

struct TDelta {
    std::shared_ptr<TPacketMeta> meta;
    std::vector<TDeltaRow> rows;

    OleVariant ToVariant() const;
    static TDelta FromVariant(const OleVariant& v);
};

// One row the server refused while applying.
struct TUpdateError {
    int64_t rowId = 0;                   // the delta row's rowId
    std::vector<int> path;               // head row index, then nested field and body row indices
    TUpdateKind kind = TUpdateKind::ukModify;
    std::string message;
    std::string context;                 // table and key
    int errorCode = 0;
};

struct TApplyResult {
    int errorCount = 0;
    bool committed = false;              // false: nothing was stored
    std::vector<TUpdateError> errors;

    OleVariant ToVariant() const;
    static TApplyResult FromVariant(const OleVariant& v);
};

// What a client data set needs of its remote server; the connection layer implements it for the
// in-process object and for the socket.
class IProviderServer {
public:
    virtual ~IProviderServer() = default;
    // Opens the provider with a data request ([condition, order by] for this module's providers) and
    // returns the first packet of at most packetRecords rows (-1 all, 0 metadata only); cursorId names
    // the key set taken at open for the packets that follow.
    virtual TDataPacket OpenProvider(const std::string& provider, const OleVariant& dataRequest,
                                     int packetRecords, int64_t& cursorId) = 0;
    virtual TDataPacket NextPacket(const std::string& provider, int64_t cursorId, int packetRecords) = 0;
    virtual void CloseCursor(const std::string& provider, int64_t cursorId) = 0;
    // One transaction: committed only when errorCount does not exceed maxErrors (-1 no limit).
    virtual TApplyResult ApplyUpdates(const std::string& provider, const TDelta& delta, int maxErrors) = 0;
};
