// An application server held in memory, for tests and benchmarks: named providers over rows with
// nested bodies, key sets taken at open and served in packets, and an apply that works on a copy and
// stores it only when the errors stay within the maximum (matching key fields and FLAG, as the real
// server's optimistic lock does). Leans only on DataPacket.h.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/DataPacket.h"

class TMemoryProviderServer : public IProviderServer {
public:
    struct TProvider {
        std::shared_ptr<TPacketMeta> meta;
        std::vector<TPacketRow> rows;
        // Rows the request selects; all rows when unset.
        std::function<bool(const TPacketRow& row, const OleVariant& request)> filter;
    };

    // Registers (or replaces) a provider; rows must have one value per field and one body per
    // data-set field. Raises EDatabaseError otherwise.
    void AddProvider(const std::string& name, std::shared_ptr<TPacketMeta> meta, std::vector<TPacketRow> rows = {});
    TProvider& Provider(const std::string& name);   // raises EDatabaseError for an unknown name
    const std::vector<TPacketRow>& Rows(const std::string& name) { return Provider(name).rows; }

    // Asked for every delta row before it is applied (depth 0 head, 1 body, ...); an answer refuses it.
    std::function<std::optional<TUpdateError>(const TDeltaRow& row, int depth)> OnApplyRow;
    // The next ApplyUpdates raises this message instead of applying (a server that cannot be reached).
    void FailNextApply(std::string message) { failNextApply_ = std::move(message); }
    // The next OpenProvider raises this message.
    void FailNextOpen(std::string message) { failNextOpen_ = std::move(message); }

    // What the client sent last.
    const TDelta& LastDelta() const { return lastDelta_; }
    const OleVariant& LastRequest() const { return lastRequest_; }
    int LastMaxErrors() const { return lastMaxErrors_; }
    int OpenCount() const { return openCount_; }
    int ApplyCount() const { return applyCount_; }
    int NextPacketCount() const { return nextPacketCount_; }
    int OpenCursorCount() const { return static_cast<int>(cursors_.size()); }

    TDataPacket OpenProvider(const std::string& provider, const OleVariant& dataRequest, int packetRecords,
                             int64_t& cursorId) override;
    TDataPacket NextPacket(const std::string& provider, int64_t cursorId, int packetRecords) override;
    void CloseCursor(const std::string& provider, int64_t cursorId) override;
    TApplyResult ApplyUpdates(const std::string& provider, const TDelta& delta, int maxErrors) override;

private:
    struct TCursor {
        std::string provider;
        std::vector<TPacketRow> rows;   // the key set taken at open
        size_t next = 0;
    };
    TDataPacket Take(TCursor& cursor, const std::shared_ptr<TPacketMeta>& meta, int packetRecords);

    std::map<std::string, TProvider> providers_;   // key upper-cased
    std::map<int64_t, TCursor> cursors_;
    int64_t nextCursor_ = 1;
    TDelta lastDelta_;
    OleVariant lastRequest_;
    int lastMaxErrors_ = 0;
    int openCount_ = 0, applyCount_ = 0, nextPacketCount_ = 0;
    std::string failNextApply_, failNextOpen_;
};
