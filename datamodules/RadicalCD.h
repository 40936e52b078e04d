// TdmRadical: the root of the data-module chain. It owns the connections to the application server
// (MIDAS) and the lookup-window server, loads the program settings at connect time, carries the field
// handlers that module definitions bind by name, stamps the audit columns with the FLAG protocol and
// sends the changes of a document in one update. Leans on core (TBrokers, LibStrs), platform/db and
// platform/net; the screen reaches it through the virtual operations below.
#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/LibStrs.h"
#include "platform/classes/DataModule.h"
#include "platform/db/DB.h"
#include "platform/db/DBClient.h"
#include "platform/net/Connection.h"
#include "platform/variant/OleVariant.h"

class TBrokers;

// Creates a data module of class T and runs its construction steps (definitions, OnCreate), as the
// class registry's factory does for a module created by name; frees it when they fail.
template <class T>
T* CreateDataModule(TComponent* owner) {
    T* module = new T(owner);
    try {
        module->AfterConstruction();
    } catch (...) {
        delete module;
        throw;
    }
    return module;
}

// One virtual operation of the data-module chain: its name and the class that introduces it.
struct TDataModuleOperation {
    const char* name;
    const char* introducedBy;
};

// The first table, bound by position (slot order after the platform data module's own operations).
inline constexpr TDataModuleOperation kDataModuleVirtuals[] = {
    {"SetNewRecordDefaults", "TdmRadical"}, {"StampPendingAuditFields", "TdmRadical"},
    {"IsLocalServer", "TdmRadical"},        {"SetKeyFields", "TdmBase"},
    {"SetMainSelect", "TdmBase"},           {"SetDetailSelect", "TdmBase"},
    {"AfterDataSourcesReady", "TdmBase"},   {"LoadNumberFormats", "TdmBase"},
    {"ApplyCurrencyFormats", "TdmBase"},    {"HookCurrencyField", "TdmBase"},
    {"GetBaseDataRights", "TdmBase"},       {"CheckDataRights", "TdmBase"},
    {"SetAutoKey", "TdmSingle"},            {"ApplyDefaultValues", "TdmSingle"},
    {"GetAutoKeyFields", "TdmSingle"},      {"ExportToXLS", "TdmSingle"},
    {"SyncBodyKeys", "TdmSingle"},          {"ExportToExcel", "TdmSingle"},
    {"ExportToExcelAsText", "TdmSingle"},   {"FetchAll", "TdmSingle"},
    {"GetFieldDigits", "TdmSingle"},        {"GetDisplayText", "TdmSingle"},
    {"ApplyCurrencyDigits", "TdmSingle"},   {"InitBodyRecord", "TdmDouble"},
    {"EditHead", "TdmDouble"},              {"RestoreBodyIndex", "TdmDouble"},
};
// The second group, bound by identifier, in declaration order.
inline constexpr TDataModuleOperation kDataModuleDynamics[] = {
    {"OpenDataSets", "TdmRadical"},       {"ConnectServer", "TdmRadical"},    {"ConnectLookUp", "TdmRadical"},
    {"ApplyDataSet", "TdmRadical"},       {"OpenNestedDataSets", "TdmRadical"}, {"ShowAuditFields", "TdmBase"},
    {"ValidateBodyRecord", "TdmDouble"},  {"NextSeqNo", "TdmDouble"},         {"BodySumHook", "TdmDouble"},
    {"InitSumFlags", "TdmDouble"},        {"PrepareBody", "TdmDouble"},
};

// Rows (by row identity) whose pending change gave FLAG 0 (a counter at 999): a zero cannot be told
// from a saved value by its sign, so the mark says the row is already stamped.
using TPendingFlagMarks = std::set<int64_t>;

// Turns the pending (negative) FLAG values of a data set back to positive ones: the current record
// and its nested rows, or every row of a nested data set when AllRows is set. Rows named in marks
// lose their mark. Returns true.
bool NormalizeFlags(TDataSet* DataSet, bool AllRows, TPendingFlagMarks* marks = nullptr);
// Normalises the flags, posts a pending edit and applies the client data set's changes with no error
// allowed; true when the server reported none. An apply that raises is logged and raised again.
bool ApplyDataSetUpdates(TBrokers* Brokers, TDataSet* DataSet, TPendingFlagMarks* marks = nullptr);
// A typed year-month turned into its storage text YYYYMM by date kind and separator; "" when the
// text is empty or does not make one. The query dialog uses it too.
std::string YearMonthToStorage(const std::string& Text, TDateFormatKind Kind, const std::string& Separator);
// A field's value as a condition literal (SqlLiteral): the number fields' text checked and unquoted,
// every other type quoted. Raises EConvertError for a number field whose text is no number (null).
std::string FieldSqlLiteral(const TField* Field);
// "target=value" pairs joined by " and " over the current row of DataSet: one per comma item of
// Fields (its part after "." when it has one) that the data set has, paired in order with the items
// of TargetFields (Fields when empty); a target "Q.X" keeps its qualifier, any other is qualified by
// Alias (none when Alias is empty). Values through FieldSqlLiteral.
void BuildFieldCondition(TDataSet* DataSet, const std::string& Fields, std::string& Condition, const std::string& Alias,
                         const std::string& TargetFields);

class TdmRadical : public TDataModule {
public:
    explicit TdmRadical(TComponent* AOwner);
    ~TdmRadical() override;
    std::string ClassName() const override { return "TdmRadical"; }
    // Reads the definitions, binds the module's client data sets to MIDAS, then fires OnCreate.
    void AfterConstruction() override;

    // ---- parts ----
    TSocketConnection MIDAS;          // the application server
    TSocketConnection scLookUpData;   // the lookup-window server
    TClientDataSet* cdsSaveCondition = nullptr;   // saved query schemes ("pvdConSave")
    // The provider side of MIDAS, the remote server of every client data set of the module that names
    // a provider; it follows whatever MIDAS is connected to.
    IProviderServer* MidasProvider() { return &midasProvider_; }

    // ---- fields ----
    TDateFormatKind DateFormatKind = 1;
    std::string DateSeparator = "/";
    bool ConnectFlag = false;
    std::string ServerDate;
    OleVariant AppServer;
    TBrokers* Brokers = nullptr;   // the screen's, not owned
    TField* BarCodeModeField() const { return barCodeModeField_; }
    void SetBarCodeModeField(TField* field);
    // Rows already stamped whose FLAG is 0 (see TPendingFlagMarks).
    TPendingFlagMarks PendingFlagMarks;
    // Language texts of the module's sections ("TdmRadical", "TdmSingle", "TdmDouble"); installed by
    // the screen's language controller. Unset, or an empty answer, gives the built-in default.
    std::function<std::string(const std::string& Section, const std::string& Key)> LanguageLookup;
    std::string LanguageText(const std::string& Section, const std::string& Key, const std::string& Default) const;

    // ---- virtual operations, first table (slots 1-3) ----
    virtual void SetNewRecordDefaults() {}
    virtual void StampPendingAuditFields(TDataSet* DataSet);
    virtual bool IsLocalServer() = 0;

    // ---- virtual operations, second group ----
    virtual bool OpenDataSets() { return false; }
    // Connects to the first configured server ("127.0.0.1": the server object in this process), then
    // Connect and SvrData; a Connect that answers other than 0 loads nothing, opens nothing and
    // answers false. Raises when Brokers is not set or the connection fails.
    virtual bool ConnectServer();
    virtual bool ConnectLookUp();
    virtual bool ApplyDataSet(TDataSet* DataSet);
    virtual void OpenNestedDataSets();

    // ServerDate := the server's "TODAY" stamp; the local 17-character stamp when that call fails.
    void RefreshServerDate();
    // A text of the server or of the connection in the screen's language (as it is without a screen).
    std::string ServerText(const std::string& Text) const;
    // [program, user, company, database, ConnectFlag, program flag] as wide texts, bounds 0..5.
    OleVariant ConnectParams() const;

    // ---- program settings (TBrokers.UserInfo) ----
    std::string ProgramSetting(const std::string& Key) const;   // "" when absent
    std::string TableOfPrefix(const std::string& Prefix) const { return ProgramSetting(Prefix + "_TABLE"); }
    std::string KeyOfPrefix(const std::string& Prefix) const { return ProgramSetting(Prefix + "_KEY"); }
    std::string MainTable() const { return TableOfPrefix("M11"); }
    std::string MainKey() const { return KeyOfPrefix("M11"); }
    std::string MainSelect() const { return ProgramSetting("M11_SELECT"); }
    std::string DetailTable() const { return TableOfPrefix("D11"); }
    std::string DetailKey() const { return KeyOfPrefix("D11"); }
    std::string DetailSelect() const { return ProgramSetting("D11_SELECT"); }

    // ---- components by name (ignoring case) ----
    TDataSet* FindDataSet(const std::string& Name) const;
    TField* FindDataSetField(const std::string& DataSetName, const std::string& FieldName) const;
    // A field list "cdsMain:MG002;cdsBody1:MH003,MH004" resolved to fields, in list order; entries
    // naming no data set or field of the module go to unknown ("cdsX:MG009") when it is given.
    std::vector<TField*> FieldsOfList(const std::string& List, std::vector<std::string>* unknown = nullptr) const;

    // ---- field handlers bound by name ----
    void TimeFieldGetText(TField* Sender, std::string& Text, bool DisplayText);
    void TimeFieldSetText(TField* Sender, const std::string& Text);
    void TimeFieldValidate(TField* Sender);
    void TimeFieldEditMask(std::string& Mask);
    void DayFieldSetText(TField* Sender, const std::string& Text);
    void DayFieldValidate(TField* Sender);
    void DayFieldEditMask(std::string& Mask);
    void MonthFieldSetText(TField* Sender, const std::string& Text);
    void MonthFieldValidate(TField* Sender);
    void MonthFieldEditMask(std::string& Mask);
    void DateFieldGetText(TField* Sender, std::string& Text, bool DisplayText);
    void DateFieldSetText(TField* Sender, const std::string& Text);
    void DateFieldValidate(TField* Sender);
    void DateFieldEditMask(std::string& Mask);
    void MDFieldGetText(TField* Sender, std::string& Text, bool DisplayText);
    void MDFieldSetText(TField* Sender, const std::string& Text);
    void MDFieldValidate(TField* Sender);
    void MDFieldEditMask(std::string& Mask);
    void YMFieldGetText(TField* Sender, std::string& Text, bool DisplayText);
    void YMFieldSetText(TField* Sender, const std::string& Text);
    void YMFieldValidate(TField* Sender);
    void YMFieldEditMask(std::string& Mask);
    void YearFieldGetText(TField* Sender, std::string& Text, bool DisplayText);
    void YearFieldSetText(TField* Sender, const std::string& Text);
    void YearFieldEditMask(std::string& Mask);
    void PercentFieldGetText(TField* Sender, std::string& Text, bool DisplayText);
    void PercentFieldSetText(TField* Sender, const std::string& Text);
    void PercentFieldEditMask(std::string& Mask);
    void SecondFldGetText(TField* Sender, std::string& Text, bool DisplayText);
    void SecondFldSetText(TField* Sender, const std::string& Text);
    void SecondFieldEditMask(std::string& Mask);
    void DOGetText(TField* Sender, std::string& Text, bool DisplayText);
    void DOSetText(TField* Sender, const std::string& Text);
    void DateTimeFieldGetText(TField* Sender, std::string& Text, bool DisplayText);
    void NumberFieldDisplayFormat(int Decimals, std::string& Format);
    void NumberFieldEditFormat(std::string& Format);
    // Code lookups through the lookup window.
    void CustomerFieldSetText(TField* Sender, const std::string& Text);
    void ProviderFieldSetText(TField* Sender, const std::string& Text, const std::string& LookupId);
    void CostFieldSetText(TField* Sender, const std::string& Text, const OleVariant& KeyValues = OleVariant(),
                          const std::string& LookupId = "", const std::string& Table = "");
    void BarCodeFieldSetText(TField* Sender, const std::string& Text, const OleVariant& KeyValues = OleVariant(),
                             const std::string& LookupId = "", const std::string& Table = "");

    // Display labels converted by the display mode, and DOGetText/DOSetText on text fields without handlers.
    void AttachTextConversion();
    // Validator checks; they read the field's stored value, never its display text.
    bool CheckValueExists(TField* Field, const std::string& Table, const std::string& QueryId, const OleVariant& Values,
                          OleVariant& Result, const std::string& Severity);
    bool CheckKeyUnique(TField* Field, const std::string& Table, const std::string& QueryId,
                        const std::string& KeyFields, const std::string& Severity);

    // ---- audit columns ----
    void StampAuditFields(TDataSet* DataSet);
    void ZeroNullFields(TDataSet* DataSet);
    static bool IsAuditField(const std::string& Name);
    void SetAuditFieldsVisible(TDataSet* DataSet, bool Visible);
    void SetAuditFieldLabels(TDataSet* DataSet);
    // Reconcile handlers of a head (cdsMain) and a body (cdsBody1) data set: a box and two log lines.
    void MainReconcileError(TCustomClientDataSet* DataSet, EReconcileError* E, TUpdateKind UpdateKind,
                            TReconcileAction& Action);
    void BodyReconcileError(TCustomClientDataSet* DataSet, EReconcileError* E, TUpdateKind UpdateKind,
                            TReconcileAction& Action);

    // OnCreate and OnDestroy of the definition.
    void DataModuleCreate(TObject* Sender);
    void DataModuleDestroy(TObject* Sender);

protected:
    void Notification(TComponent* component, TOperation operation) override;
    TBrokers& RequireBrokers() const;
    // Texts through the owner screen's display mode (mode 1 and 2 revert with each other).
    std::string ConvertByDisplayMode(const std::string& Text) const;
    std::string RevertByDisplayMode(const std::string& Text) const;
    // A coded message with the handlers' settings (code page 936, abort on cancel, default button 2).
    int ShowCoded(const std::string& Kind, const std::string& Code, const std::vector<std::string>& Args);

private:
    // Forwards the provider calls to whatever MIDAS is connected to, after a lost socket through a new
    // session (RestoreLostSession), and gives the server's known texts in the screen's language.
    class TMidasProvider : public IProviderServer {
    public:
        explicit TMidasProvider(TdmRadical& module) : module_(module) {}
        TDataPacket OpenProvider(const std::string& provider, const OleVariant& dataRequest, int packetRecords,
                                 int64_t& cursorId) override;
        TDataPacket NextPacket(const std::string& provider, int64_t cursorId, int packetRecords) override;
        void CloseCursor(const std::string& provider, int64_t cursorId) override;
        TApplyResult ApplyUpdates(const std::string& provider, const TDelta& delta, int maxErrors) override;
        // A new session numbers its cursors anew: those of the old one must not close its namesakes.
        void ForgetCursors() { cursors_.clear(); }

    private:
        std::shared_ptr<IProviderServer> Current();
        TdmRadical& module_;
        std::set<int64_t> cursors_;   // open on the current session
    };
    // AppServer: the server object behind MIDAS reached the same way, so that the copies handed out
    // (the transaction server, the attachment store) follow the connection too. One that outlives the
    // module answers "not connected".
    class TMidasDispatch : public IDispatch {
    public:
        explicit TMidasDispatch(TdmRadical* module) : module_(module) {}
        OleVariant Invoke(const std::string& member, InvokeKind kind, std::vector<OleVariant>& args) override;
        TdmRadical* module_;
    };

    // When the server closed the socket of a session that was connected (it stopped or restarted): a new
    // socket and a full Connect with the same identity, so the server checks it and the rights as at
    // first, and SvrData again. One attempt per command, within the connection's timeouts; a failure
    // raises and leaves the connection closed for the next command to try.
    void RestoreLostSession();
    // Runs a call to the server; a raised text of the server or the connection comes in the screen's language.
    template <class F>
    auto InScreenLanguage(F&& call) -> decltype(call()) {
        try {
            return call();
        } catch (Exception& e) {
            e.SetMessage(ServerText(e.Message()));
            throw;
        }
    }
    void CloseMidasDataSets();
    void LookupAndStore(TField* Sender, const std::string& Table, const std::string& LookupId, const OleVariant& Keys,
                        const std::string& Fallback);

    TMidasProvider midasProvider_{*this};
    std::shared_ptr<TMidasDispatch> midasDispatch_ = std::make_shared<TMidasDispatch>(this);
    bool sessionOpen_ = false;   // Connect accepted the identity on the current connection
    // Set by a failed reconnect until the screen says the command is over.
    std::shared_ptr<bool> reconnectSpent_ = std::make_shared<bool>(false);
    TField* barCodeModeField_ = nullptr;
};
