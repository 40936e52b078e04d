// The work centre's automation object "VexlorWorkCenter.Manager" and its three services: the validator
// (Com_Validator), the lookup windows and pickers (Com_PickWin) and the counter (Com_Counter). Checks,
// numbers, system parameters and the named server actions go to the work centre's own session on the
// application server (the workflow job queue too); the pickers are the host's dialogs.
// Leans on platform/variant automation and platform/net's connection.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/HostPickers.h"
#include "host/MessageCatalog.h"
#include "platform/net/Connection.h"
#include "platform/variant/Automation.h"

inline constexpr const char* kWorkCenterProgId = "VexlorWorkCenter.Manager";

struct TWorkCenterConfig {
    int dependencyVersion = 8000;      // the older build's host answers 70xx
    int productId = 3;
    THostLanguage language = THostLanguage::SimplifiedChinese;
    // The identity of the work centre's session; the host refuses to start without user and company.
    std::string user, company, database, program;
    std::string serverAddress = "127.0.0.1";
    int serverPort = 211;
    // TCP to the server: the certificates trusted for it (PEM), the account (empty: the login name) and
    // the file of its password, the user's own and closed to others (empty: the host asks).
    std::string trustFile, account, passwordFile;
    std::vector<std::string> phrases;  // the common phrases of the phrase picker
    std::string jobQueueFile;          // jobs the server queued are noted here too ("" in memory only)
};

// The work centre's session on the application server, connected on first use and again when the
// server has closed its socket.
class TServerLink {
public:
    explicit TServerLink(const TWorkCenterConfig& config) : config_(config) {}
    // Raises EOleError when the server cannot be reached or refuses the identity.
    const OleVariant& Session();
    bool Connected() const { return connected_; }
    // Forwards a call by name with the arguments as they came (by-reference ones stay references).
    OleVariant Call(const std::string& member, std::vector<OleVariant>& args);

private:
    const TWorkCenterConfig& config_;
    TSocketConnection connection_;
    OleVariant session_;
    bool connected_ = false;
};

// One job the server queued for the counter's "INSERTOVJOB", as this work centre noted it.
struct TWorkflowJob {
    std::string company, program, document, user, kind;
};

class TWorkCenterManager : public TDispatchObject {
public:
    // Make it with std::make_shared: its services refer back to it weakly.
    TWorkCenterManager(TWorkCenterConfig config, std::shared_ptr<IHostPickers> pickers);

    const TWorkCenterConfig& Config() const { return config_; }
    TServerLink& Server() { return server_; }
    const TMessageCatalog& Catalog() const { return catalog_; }
    const std::vector<TWorkflowJob>& Jobs() const { return jobs_; }
    // ExecWork's action 2: starts another program; answers the work action code (-1: no such program).
    std::function<int(const std::string& program, const OleVariant& param)> StartProgram;
    // ExecWork's action 11: renders a document's print images into files. Target [user, company, print
    // program], P [key values, 1 JPG / 2 GIF, folder and base name, 96, print format]; answers the work
    // action code. Without it the action answers -1.
    std::function<int(const OleVariant& target, const OleVariant& param)> RenderImages;
    // Every ExecWork and CallHelp the module made, one line each, and a job note that could not be written.
    std::vector<std::string> Log;

    IHostPickers& Pickers() { return *pickers_; }
    // The named counter actions, answered by the server; a job it queued is noted here as well.
    OleVariant Counter(const std::string& name, const OleVariant& params, const OleVariant& context);
    // F2GetData: a list of the table's rows for the tables the work centre knows, else a typed value;
    // answers [[chosen row]] or unassigned when the user cancels.
    OleVariant LookupWindow(OleVariant& params);

private:
    OleVariant ExecWork(std::vector<OleVariant>& args);
    void NoteJob(const OleVariant& params);
    std::weak_ptr<TWorkCenterManager> Self();

    TWorkCenterConfig config_;
    std::shared_ptr<IHostPickers> pickers_;
    TMessageCatalog catalog_;
    TServerLink server_;
    std::vector<TWorkflowJob> jobs_;
    IDispatchPtr validator_, pickWin_, counter_;
};

// Registers the ProgID for this process: CreateOleObject("VexlorWorkCenter.Manager") answers the object.
void RegisterWorkCenter(std::shared_ptr<TWorkCenterManager> manager);
void UnregisterWorkCenter();
