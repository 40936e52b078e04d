// Providers of the application server: "pvdMain" (head table with its body nested as "qryBody"),
// "pvdColor" (the same rows, body nested as "qryBodyColor") and "pvdConSave" (saved query schemes).
// Opening takes the key set of the query once, so packets page over a fixed list of rows while
// others write; applying runs one transaction with FLAG as the optimistic lock and checks rights and
// audit columns against the session.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appserver/ConditionCompiler.h"
#include "appserver/Database.h"
#include "appserver/Rights.h"
#include "appserver/Schema.h"
#include "platform/db/DataPacket.h"

// Who the session is, established by Connect; nothing a later call claims overrides it.
struct TSessionIdentity {
    std::string program;
    std::string user;
    std::string company;
    std::string database;
    std::string userGroup;
};

struct TProviderDef {
    std::string name;
    const TTableDef* head = nullptr;
    const TTableDef* body = nullptr;
    std::string nestedField;                       // name of the body's dataset field
    std::vector<std::pair<int, int>> keyPairs;     // head column -> body column, from M11_KEY/D11_KEY
    bool readOnly = false;
};

// Called before every row an apply writes; a test raises from it to inject a failure.
using TApplyHook = std::function<void(const std::string& table, TUpdateKind kind, int headIndex, int bodyIndex)>;

class TProviderCursor {
public:
    std::vector<std::vector<OleVariant>> keys;     // head keys in query order, taken at open
    size_t next = 0;
};

class TProviderEngine {
public:
    TProviderEngine(TSqlDatabase& db, const TSessionIdentity& who) : db_(db), who_(who) {}

    std::shared_ptr<TPacketMeta> Meta(const TProviderDef& def) const;
    // Key set of the query: condition and order compiled by the restricted grammar; topRows > 0 limits it.
    // `extraWhere` is server-written SQL with its own parameters (the scheme scope of pvdConSave).
    TProviderCursor OpenKeySet(const TProviderDef& def, const std::string& condition, const std::string& orderBy,
                               int topRows, const TCompiledSql& extraWhere = {}) const;
    // The next rows of the key set (all when packetRecords < 0); rows deleted since the open are skipped.
    TDataPacket Fetch(const TProviderDef& def, TProviderCursor& cursor, int packetRecords) const;
    // The same rows written straight to bytes for the socket (PacketCodec.h): with the field list for an
    // open, else rows only. The cursor is done when cursor.next reaches its keys' end.
    std::string FetchEncoded(const TProviderDef& def, TProviderCursor& cursor, int packetRecords, bool withMeta) const;
    TApplyResult Apply(const TProviderDef& def, const TDelta& delta, int maxErrors, const TApplyHook& hook) const;

private:
    TSqlDatabase& db_;
    const TSessionIdentity& who_;
};
