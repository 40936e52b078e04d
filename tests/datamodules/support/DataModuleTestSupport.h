// Test support for the data modules: a small concrete root data module with a head and a nested body
// (the way the header/body module binds them), a broker with recording host services, a screen
// stand-in with a display mode, and an application server over a temporary folder reachable in
// process and over the socket, with a client configuration naming it.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "appserver/AppServer.h"
#include "appserver/SocketServer.h"
#include "core/Brokers.h"
#include "datamodules/RadicalCD.h"
#include "platform/classes/MessageService.h"
#include "platform/classes/Registry.h"

inline const char* const kCompany = "C01";
inline const char* const kUser = "U01";
inline const char* const kGroup = "G1";
inline const char* const kDatabase = "TESTDB";

// A root data module with cdsMain ("pvdMain"), its body cdsBody1 nested through qryBody, and the
// audit events the descendants bind (stamp on new record and on edit).
class TdmProbe : public TdmRadical {
public:
    explicit TdmProbe(TComponent* owner) : TdmRadical(owner) {}
    std::string ClassName() const override { return "TdmProbe"; }
    bool IsLocalServer() override { return MIDAS.IsLocal(); }
    bool OpenDataSets() override;

    void cdsMainNewRecord(TDataSet* DataSet);
    void cdsBody1NewRecord(TDataSet* DataSet);
    void AnyAfterEdit(TDataSet* DataSet);

    TClientDataSet* cdsMain = nullptr;
    TClientDataSet* cdsBody1 = nullptr;
    TClientDataSet* cdsLocal = nullptr;   // local fields bound to handlers by the definition
    std::string OpenCondition;            // data request condition of cdsMain ("" all rows)
    int OpenDataSetsCalls = 0;
};

// A screen that owns the data module: display mode and a conversion that tests can see
// (mode 2 upper-cases ASCII, mode 1 lower-cases it).
class TScreenStub : public TComponent, public IBrokersOwner {
public:
    explicit TScreenStub(int mode) : TComponent(nullptr), mode_(mode) {}
    std::string BrokerCaption() const override { return "Screen"; }
    std::string UICodePage() const override { return "936"; }
    int DisplayConvertMode() const override { return mode_; }
    std::string ConvertText(const std::string& text, int mode) const override;
    uintptr_t BrokerWindowHandle() const override { return 0; }
    int ScreenProductID() const override { return 0; }
    bool HasRight(int) const override { return true; }
    int LookupMode() const override { return 0; }
    void SetLookupOpenParams(const OleVariant&) override {}
    OleVariant LookupReturnValue() const override { return {}; }
    void AfterMessageBox() override {}

private:
    int mode_;
};

// A broker with the user context and recording host services: messages answer "<kind>/<code>:%s",
// the validator answers from Found/ValidatorResult, the lookup window from LookupAnswer.
struct TBrokerHarness {
    explicit TBrokerHarness(TComponent* owner = nullptr);
    TBrokers* brokers;                       // owned by `owner`, or by this harness when none is given
    std::shared_ptr<TRecordingDispatch> workCenter = std::make_shared<TRecordingDispatch>();
    std::shared_ptr<TRecordingDispatch> validator = std::make_shared<TRecordingDispatch>();
    std::shared_ptr<TRecordingDispatch> pickWin = std::make_shared<TRecordingDispatch>();
    bool Found = false;
    OleVariant ValidatorResult;
    OleVariant LookupAnswer;
    std::unique_ptr<TBrokers> own;

    // Keys the validator received on its last CheckValue.
    OleVariant LastKeys() const;
};

// An application server over a temporary folder, its socket daemon, and a client configuration
// (registry and VelmoraC.ini) that names it; the alert logs go to <root>/Log.
class TServerEnvironment {
public:
    explicit TServerEnvironment(bool demoYear = false);
    ~TServerEnvironment();
    // Writes VelmoraC.ini with these servers ("" for none) and the daemon's port.
    void Configure(const std::string& computerName);
    std::shared_ptr<TAppServer> Server() const { return server_; }
    int Port() const { return socket_->Port(); }
    const std::filesystem::path& Root() const { return root_; }
    // Lines of today's alert log of a tag.
    std::vector<std::string> LogLines(const std::string& tag) const;
    // Trusted SQL against the test database (setting FLAG values, reading rows back).
    void Exec(const std::string& sql) const;
    std::string Query(const std::string& sql) const;   // rows "a|b|c" joined by "\n"

private:
    std::filesystem::path root_;
    std::shared_ptr<TAppServer> server_;
    std::unique_ptr<TSocketServer> socket_;
    std::unique_ptr<TRegistryOverride> registry_;
};

// A year of `periods` periods of 28 days from yyyy0101, added through the data sets.
void AddYear(TdmProbe& dm, const std::string& year, int periods);
