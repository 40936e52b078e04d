// TBrokers: a screen's one door to the host. It keeps the work-centre object and its three services,
// the user context, the cached system parameters, user information and program attributes, and shows
// the coded messages. Every host call is late bound by name; leans on platform/variant, the message
// service and LibStrs. What it needs of its owner screen is the small interface IBrokersOwner.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classes/Classes.h"
#include "platform/classes/MessageService.h"
#include "platform/classes/StringList.h"
#include "platform/rtl/Format.h"
#include "platform/variant/Automation.h"

class TDataSet;

// What the broker reads of (and calls back on) the screen that owns it. The screen form implements it;
// a broker whose owner does not gets the defaults: no caption, code page "936", no conversion, no
// window, lookup mode 0, no rights.
class IBrokersOwner {
public:
    virtual ~IBrokersOwner() = default;
    virtual std::string BrokerCaption() const = 0;          // caption of the coded message boxes
    virtual std::string UICodePage() const = 0;             // "936", "950" or "437"
    virtual int DisplayConvertMode() const = 0;             // TCodePageMode: 0, 1, 2, 4
    // Mode 1 Big5 to GB, 2 GB to Big5; any other mode answers the text unchanged.
    virtual std::string ConvertText(const std::string& text, int mode) const = 0;
    virtual uintptr_t BrokerWindowHandle() const = 0;       // the screen's window handle
    virtual int ScreenProductID() const = 0;                // TfrmRadical.ProductID
    virtual bool HasRight(int element) const = 0;           // element of the TRightSet
    virtual int LookupMode() const = 0;                     // TLookupMode: 0 open, 1 describe, 2 finish
    virtual void SetLookupOpenParams(const OleVariant& params) = 0;
    virtual OleVariant LookupReturnValue() const = 0;
    virtual void AfterMessageBox() = 0;                     // hook after every coded message
};

// Services the broker wants of the work centre.
enum TBrokerService : unsigned { bsValidator = 1, bsLookup = 2, bsCounter = 4 };

// The validator's ADMMB "06" answer as the broker keeps it.
struct TProgramAttrs {
    std::string Title;           // [0], or [9] with user-interface code page "437"
    std::string PrintProgram;    // [1]
    std::string TxnServerClass;  // [2]
    std::string TxnProgram;      // [3]
    std::string Attr4;           // [4] kept, not read
    std::string WorkflowA;       // [5] a "§" in it makes the send kind SP8
    std::string WorkflowB;       // [6]
    bool Flag7 = false;          // [7] = "Y"
    uint8_t Kind8 = 0;           // [8] "W" 1, "E" 2, "Z" 3, else 0
};

class TBrokers : public TComponent {
public:
    explicit TBrokers(TComponent* AOwner);
    ~TBrokers() override;
    std::string ClassName() const override { return "TBrokers"; }

    // ---- user context and caches ----
    std::string ProgramCode;
    std::string UserID;
    std::string UserGroup;
    std::string CompanyID;
    std::string DatabaseName;
    TProgramAttrs ProgramAttrs;
    TStringList SysParams;
    unsigned Services = bsValidator | bsLookup | bsCounter;
    OleVariant WorkCenter;
    OleVariant PickWin;
    OleVariant Validator;
    OleVariant Counter;
    TStringList UserInfo;

    // Obtains the services and loads the program attributes; never raises (failures beep, false).
    bool ConnectServices();
    // Raises when Counter holds something other than an automation object or the call fails.
    bool LoadSysParams();
    void SetSysParam(const std::string& Name, const std::string& Value);
    void GetSysParam(const std::string& Name, std::string& Value) const;
    std::string SysParam(const std::string& Name) const;   // '' when absent

    // ---- coded messages ----
    void GetMessageText(const std::string& Kind, const std::string& Code, std::string& Text);
    // Kinds T, C, D, E, I, Q, W (compared exactly); DefaultButton names a button 0-10 (mbYes..mbHelp).
    // A refused kind W raises the silent abort when AbortOnCancel holds.
    int ShowMessageByCode(const std::string& Kind, const std::string& Code, const std::vector<TVarRec>& Args,
                          int CodePage = 936, bool AbortOnCancel = true, int DefaultButton = 2);

    // ---- program attributes and user information ----
    // Raises when the answer holds fewer than nine elements; nothing is stored then.
    void LoadProgramInfo();
    void GetProgramName(std::string& Title) const { Title = ProgramAttrs.Title; }
    void GetPrintProgram(std::string& Code) const { Code = ProgramAttrs.PrintProgram; }
    void GetTxnServerInfo(std::string& Info) const { Info = ProgramAttrs.TxnServerClass + ";" + ProgramAttrs.TxnProgram; }
    std::string DocumentKind() const;  // "SP8" or "SP7"
    int GetProductID();                // raises when the host cannot answer
    int GetMaxRecord() const;          // MAX_RECORD, at most 40; 0 when missing or not a number

    // ---- lookups and pickers ----
    void OpenLookupWindow(const OleVariant& V1, const OleVariant& V2, const OleVariant& V3, const std::string& Text,
                          bool Flag1, bool Flag2, const std::string& Spare, uintptr_t Handle, const std::string& Text1,
                          const std::string& Text2, const std::string& Text3, OleVariant& Result);
    void FillLookupReturn(const OleVariant& V1, const OleVariant& V2, const OleVariant& V3, const std::string& Text,
                          bool Flag1, bool Flag2, const std::string& Spare, uintptr_t Handle, const std::string& Text1,
                          const std::string& Text2, const std::string& Text3, OleVariant& Result);
    void ShowInputDay(bool Flag, const std::string& Date, std::string& Chosen);
    void GetPhrase(const std::string& Text, std::string& Chosen);
    void ShowCharacters(int Kind, bool Flag, const std::string& User, const std::string& Company,
                        const std::string& Spare, uintptr_t Handle, OleVariant& Result);
    void GetCalcValue(const std::string& Expression, std::string& Value);

    // ---- validator ----
    bool CheckValue(const std::string& Table, const std::string& Kind, const OleVariant& Keys, OleVariant& Result);
    bool QueryData(const std::string& Table, const std::string& Kind, const OleVariant& Keys, OleVariant& Result);
    void QueryMaxSeq(const TDataSet& DataSet, const std::string& Table, const std::string& KeyFields,
                     const std::string& Date, std::string& Seq);
    // QueryMaxSeq with the key values already read (the texts of every key field but the last).
    void QueryMaxSeqValues(const std::vector<std::string>& KeyValues, const std::string& Table,
                           const std::string& KeyFields, const std::string& Date, std::string& Seq);

    // ---- counter and work centre ----
    void GetCounter(const std::string& Name, const OleVariant& Params, OleVariant& Result);
    void GetProgramTitle(const std::string& Code, std::string& Title);
    int RunProgram(const std::string& Program, const OleVariant& Param, const OleVariant& Options, OleVariant& Result,
                   bool ShowErrors);
    void NotifyWorkCenter(const OleVariant& Target, const OleVariant& Data);

    // ---- sending documents ----
    // 1 workflow job queue, 2 the pager's send dialog, 3 the message program; any other kind false.
    bool SendDocument(int Kind, const OleVariant& Params);

    // The owner's interface, nullptr when the owner does not implement it.
    IBrokersOwner* Screen() const;

private:
    bool CallValidator(const char* member, const std::string& Table, const std::string& Kind, const OleVariant& Keys,
                       OleVariant& Result);
    void PrepareValidator();
    int ProductIdOr3();
    uintptr_t WindowHandle(uintptr_t handle) const;
    std::string UICodePage() const;
    int DisplayMode() const;
    std::string Convert(const std::string& text, int mode) const;
    OleVariant CounterContext() const;
    bool SendToWorkflow(const OleVariant& Params);
    // The older build's workflow job layout (no document kind), and the queue's answer shown.
    bool SendToWorkflowOlder(const OleVariant& Params);
    bool WorkflowAnswer(const OleVariant& Answer);
    // What both layouts share: D's first fifteen elements, J's first eleven around D.
    std::vector<OleVariant> WorkflowDocument(const OleVariant& Params) const;
    std::vector<OleVariant> WorkflowJob(const OleVariant& Params, std::vector<OleVariant> Document) const;
    void SendToPager(const OleVariant& Params);
    void SendToMessageCentre(const OleVariant& Params);
};

// The coded message dialog (ShowCodedMessageDialog): type and buttons, the owner's caption, Chinese
// button captions, the default button, the font by display mode; answers the modal result.
int ShowCodedMessageDialog(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons, int DefaultButton,
                           const IBrokersOwner* Owner);
