// Shared builders for the data-set tests: a head table (PERMG-like) with a nested body (PERMH-like),
// rows for them, and an in-memory server holding both.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/db/DBClient.h"
#include "platform/db/MemProvider.h"

// Head: MG001 text 4 (key), MG002 text 8, MG003 text 20, FLAG float, qryBody data set.
// Body: MH001 text 4 (key), MH002 text 2 (key), MH003 text 8, MH004 text 8, FLAG float.
std::shared_ptr<TPacketMeta> HeadMeta();
std::shared_ptr<TPacketMeta> BodyMeta();
TPacketRow BodyRow(const std::string& year, const std::string& period, const std::string& start,
                   const std::string& end, double flag = 1);
// A head row with `periods` body rows numbered from "01".
TPacketRow HeadRow(const std::string& year, const std::string& start, int periods, double flag = 1);
// Years 2021.. with `periods` body rows each, under provider "pvdMain".
void AddYears(TMemoryProviderServer& server, int years, int periods);

// A head data set on pvdMain with a nested body on qryBody, both with default fields, opened.
struct THeadBody {
    explicit THeadBody(TMemoryProviderServer& server, int packetRecords = -1);
    ~THeadBody();
    TComponent owner{nullptr};
    TClientDataSet* head;
    TClientDataSet* body;
};
