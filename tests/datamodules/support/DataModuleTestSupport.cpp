// Test support for the data modules (see DataModuleTestSupport.h).
#include "tests/datamodules/support/DataModuleTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "appserver/Database.h"
#include "tests/appserver/support/TestServerConfig.h"
#include "platform/classes/FormResources.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Builds the fixtures that data module tests run on. A form definition text and the class
// registration below supply the probe module's data sets and event bindings, and its handlers pass
// new and edited records to stamping and filling helpers. The broker harness answers host service
// calls with values a test sets on it. The server environment starts an application server and its
// socket over a temporary folder, then writes the client configuration that leads to it. AddYear
// needs the probe's data sets open, because it appends through them.
const TFormResourceRegistration kProbeDefinition("ProbeCD.form", R"(inherited dmProbe: TdmProbe
  object cdsMain: TClientDataSet
    ProviderName = 'pvdMain'
    OnNewRecord = cdsMainNewRecord
    AfterEdit = AnyAfterEdit
    OnReconcileError = MainReconcileError
  end
  object cdsBody1: TClientDataSet
    IndexFieldNames = 'MH002'
    OnNewRecord = cdsBody1NewRecord
    AfterEdit = AnyAfterEdit
    OnReconcileError = BodyReconcileError
  end
  object cdsLocal: TClientDataSet
    object cdsLocalYEAR: TStringField
      FieldName = 'YEAR'
      Size = 4
      OnGetText = YearFieldGetText
      OnSetText = YearFieldSetText
    end
  end
end
)");

}  // namespace

// Each string has to match a component or handler name in the definition text. AnyAfterEdit is
// registered once but bound to both cdsMain and cdsBody1.
QW_REGISTER_CLASS(TdmProbe, TdmRadical) {
    c.Field("cdsMain", &TdmProbe::cdsMain);
    c.Field("cdsBody1", &TdmProbe::cdsBody1);
    c.Field("cdsLocal", &TdmProbe::cdsLocal);
    c.Handler("cdsMainNewRecord", &TdmProbe::cdsMainNewRecord);
    c.Handler("cdsBody1NewRecord", &TdmProbe::cdsBody1NewRecord);
    c.Handler("AnyAfterEdit", &TdmProbe::AnyAfterEdit);
}

// The nested body is closed before its head and attached again after the head reopens, so repeated
// calls start from a fresh request.
bool TdmProbe::OpenDataSets() {
    ++OpenDataSetsCalls;
    if (cdsBody1->Active()) cdsBody1->Close();
    cdsMain->Close();
    cdsMain->DataRequest(OleVariant::ArrayOf({OleVariant(OpenCondition), OleVariant("MG001")}));
    cdsMain->Open();
    // The definition gives cdsMain no fields of its own, so qryBody is looked up only after Open.
    // The cast yields null if that field is not a TDataSetField.
    cdsBody1->SetDataSetField(dynamic_cast<TDataSetField*>(cdsMain->FieldByName("qryBody")));
    return cdsMain->Active();
}

// ZeroNullFields runs last, after the stamps and defaults have been set. The body handler has no
// defaults step.
void TdmProbe::cdsMainNewRecord(TDataSet* DataSet) {
    StampPendingAuditFields(DataSet);
    SetNewRecordDefaults();
    ZeroNullFields(DataSet);
}

void TdmProbe::cdsBody1NewRecord(TDataSet* DataSet) {
    StampPendingAuditFields(DataSet);
    ZeroNullFields(DataSet);
}

void TdmProbe::AnyAfterEdit(TDataSet* DataSet) { StampPendingAuditFields(DataSet); }

std::string TScreenStub::ConvertText(const std::string& text, int mode) const {
    if (mode == 2) return UpperCase(text);
    if (mode == 1) return LowerCase(text);
    return text;
}

TBrokerHarness::TBrokerHarness(TComponent* owner) {
    if (owner) {
        brokers = new TBrokers(owner);
    } else {
        own = std::make_unique<TBrokers>(nullptr);
        brokers = own.get();
    }
    brokers->ProgramCode = "peri07";
    brokers->UserID = kUser;
    brokers->CompanyID = kCompany;
    brokers->UserGroup = kGroup;
    brokers->DatabaseName = kDatabase;
    // Arguments "E" and "001" give "E/001:%s". Fewer than two arguments make at() throw.
    workCenter->Respond("GetMessage", [](std::vector<OleVariant>& args) {
        return OleVariant(args.at(0).Deref().AsString() + "/" + args.at(1).Deref().AsString() + ":%s");
    });
    // The lambda captures this and reads Found and ValidatorResult at call time, so a test can
    // change them after construction, but the harness must stay at the same address. The fifth
    // argument is an output and is written only when the caller passes one.
    validator->Respond("CheckValue", [this](std::vector<OleVariant>& args) {
        if (args.size() >= 5) args[4].Assign(ValidatorResult);
        return OleVariant(Found);
    });
    pickWin->Respond("F2GetData", [this](std::vector<OleVariant>&) { return LookupAnswer; });
    brokers->WorkCenter = OleVariant(workCenter);
    brokers->Validator = OleVariant(validator);
    brokers->PickWin = OleVariant(pickWin);
}

// The keys are the fourth argument. With no recorded call, or a shorter one, the result is an
// empty variant.
OleVariant TBrokerHarness::LastKeys() const {
    auto calls = validator->CallsTo("CheckValue");
    if (calls.empty() || calls.back().args.size() < 4) return {};
    return calls.back().args[3].Deref();
}

TServerEnvironment::TServerEnvironment(bool demoYear) {
    // mkdtemp replaces the six X characters in place, so the path needs a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qwdm-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    std::filesystem::create_directories(root_ / "data");
    TAppServerConfig c = TestServerConfig((root_ / "data").string() + "/", kDatabase, kCompany, kUser, kGroup, demoYear);
    server_ = std::make_shared<TAppServer>(c);
    RegisterAppServerClasses(server_);
    socket_ = std::make_unique<TSocketServer>(server_);
    socket_->Start();
    registry_ = std::make_unique<TRegistryOverride>(TRegistryHive::FromText(
        "[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\nClientPath=" + root_.string() + "\n"));
    // Runs after the socket has started, because the file records its port.
    Configure("127.0.0.1");
}

TServerEnvironment::~TServerEnvironment() {
    registry_.reset();
    socket_->Stop();
    UnregisterAppServerClasses();
    // With an error code, remove_all reports failure without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

void TServerEnvironment::Configure(const std::string& computerName) {
    // The temporary stream closes at the end of this statement, so the file is complete on return
    // and replaces any earlier one.
    std::ofstream(root_ / "VelmoraC.ini", std::ios::binary | std::ios::trunc)
        << "[Server Information]\r\nComputerName=" << computerName << "\r\nServerPort=" << Port() << "\r\n";
}

std::vector<std::string> TServerEnvironment::LogLines(const std::string& tag) const {
    std::ifstream in(root_ / "Log" / AlertLogFileName(tag, "D", Date()), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string text = FromCodePage(bytes.str(), SystemCodePage());
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        // Skips the two-byte line break. A final break adds no empty line, while a last line
        // without one is still kept.
        at = end + 2;
    }
    return lines;
}

void TServerEnvironment::Exec(const std::string& sql) const {
    auto db = server_->OpenDatabase(kDatabase);
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    db->Exec(sql);
}

std::string TServerEnvironment::Query(const std::string& sql) const {
    auto db = server_->OpenDatabase(kDatabase);
    // Held until all rows are read; the statement, declared later, is destroyed before the lock is
    // released.
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    TSqlStatement s(*db, sql);
    std::string out;
    while (s.Step()) {
        if (!out.empty()) out += "\n";
        for (int i = 0; i < s.ColumnCount(); ++i) out += (i ? "|" : "") + s.ColumnText(i);
    }
    return out;
}

void AddYear(TdmProbe& dm, const std::string& year, int periods) {
    dm.RefreshServerDate();
    dm.cdsMain->Append();
    dm.cdsMain->FieldByName("MG001")->SetAsString(year);
    dm.cdsMain->FieldByName("MG002")->SetAsString(year + "0101");
    // Periods run back to back: for 2024, period 01 is 20240101 to 20240128 and period 02 is
    // 20240129 to 20240225. A count of zero adds no body rows, and stoi throws if the year does
    // not start with a number.
    TDateTime start = EncodeDate(std::stoi(year), 1, 1);
    for (int i = 1; i <= periods; ++i) {
        dm.cdsBody1->Append();
        dm.cdsBody1->FieldByName("MH001")->SetAsString(year);
        dm.cdsBody1->FieldByName("MH002")->SetAsString(FormatIntZero(2, i));
        dm.cdsBody1->FieldByName("MH003")->SetAsString(FormatDateTime("yyyymmdd", start + 28 * (i - 1)));
        dm.cdsBody1->FieldByName("MH004")->SetAsString(FormatDateTime("yyyymmdd", start + 28 * (i - 1) + 27));
        dm.cdsBody1->Post();
    }
}
