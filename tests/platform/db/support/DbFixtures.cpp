// Builders for the data-set tests.
#include "DbFixtures.h"

#include "platform/rtl/SysUtils.h"

namespace {
// Builds metadata and matching rows for a head table with one nested body table, and can load them
// into an in-memory server and open a pair of linked data sets on it. Values are placed by
// position, so the field lists and the row builders must keep the same order, and tests index into
// both.
TPacketField Text(const char* name, int size, bool key = false) {
    TPacketField f;
    f.name = name;
    f.type = TFieldType::ftString;
    f.size = size;
    f.inKey = key;
    return f;
}
TPacketField Float(const char* name) {
    TPacketField f;
    f.name = name;
    f.type = TFieldType::ftFloat;
    return f;
}
}  // namespace

std::shared_ptr<TPacketMeta> BodyMeta() {
    auto m = std::make_shared<TPacketMeta>();
    m->tableName = "PERMH";
    m->fields = {Text("MH001", 4, true), Text("MH002", 2, true), Text("MH003", 8), Text("MH004", 8), Float("FLAG")};
    return m;
}

std::shared_ptr<TPacketMeta> HeadMeta() {
    auto m = std::make_shared<TPacketMeta>();
    m->tableName = "PERMG";
    TPacketField body;
    body.name = "qryBody";
    body.type = TFieldType::ftDataSet;
    body.nested = BodyMeta();
    // The data-set field comes last, at index 4, and its metadata is built anew for each call.
    m->fields = {Text("MG001", 4, true), Text("MG002", 8), Text("MG003", 20), Float("FLAG"), body};
    return m;
}

TPacketRow BodyRow(const std::string& year, const std::string& period, const std::string& start,
                   const std::string& end, double flag) {
    TPacketRow r;
    r.values = {OleVariant::AnsiText(year), OleVariant::AnsiText(period), OleVariant::AnsiText(start),
                OleVariant::AnsiText(end), OleVariant(flag)};
    return r;
}

TPacketRow HeadRow(const std::string& year, const std::string& start, int periods, double flag) {
    TPacketRow r;
    // The final unassigned value fills the slot of qryBody, while the body rows themselves go into
    // nested.
    r.values = {OleVariant::AnsiText(year), OleVariant::AnsiText(start), OleVariant::AnsiText("remark " + year),
                OleVariant(flag), OleVariant()};
    // The single nested entry exists even for zero periods, so an empty body is still present.
    r.nested.resize(1);
    for (int p = 1; p <= periods; ++p) {
        // Padding keeps the period two characters wide up to 99, as MH002 is declared: 3 becomes
        // "03" and 12 stays "12".
        std::string no = (p < 10 ? "0" : "") + IntToStr(p);
        r.nested[0].rows.push_back(BodyRow(year, no, year + no + "01", year + no + "28"));
    }
    return r;
}

void AddYears(TMemoryProviderServer& server, int years, int periods) {
    std::vector<TPacketRow> rows;
    for (int y = 0; y < years; ++y) {
        std::string year = IntToStr(2021 + y);
        rows.push_back(HeadRow(year, year + "0101", periods));
    }
    server.AddProvider("pvdMain", HeadMeta(), std::move(rows));
}

THeadBody::THeadBody(TMemoryProviderServer& server, int packetRecords) {
    head = new TClientDataSet(&owner);
    head->SetName("cdsMain");
    head->SetRemoteServer(&server);
    head->SetProviderName("pvdMain");
    head->SetPacketRecords(packetRecords);
    // The head must be open before the body is linked, because qryBody is one of the default
    // fields and has to exist when it is looked up below.
    head->Open();
    body = new TClientDataSet(&owner);
    body->SetName("cdsBody1");
    body->SetDataSetField(static_cast<TDataSetField*>(head->FieldByName("qryBody")));
    body->Open();
}

// Both data sets were created with the owner member as their owner, so there is no delete here.
THeadBody::~THeadBody() = default;
