// TfrmRadical: the root of every screen form. It opens the screen for the host (user context, services,
// data module, rights, fonts and languages, caption), builds the rights set from the user's power data,
// routes the keys F1-F4 and F11 and the lookup messages to the screen's lookup code, serves the lookup
// window's two call-backs, and answers the controller (IRadicalForm), the broker (IBrokersOwner) and the
// data module (IDataModuleScreen). Leans on controls/QWForm, core (TBrokers, the controller's interface,
// configuration) and datamodules (TdmRadical).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/QWForm.h"
#include "controls/ShowStatusCF.h"
#include "core/Brokers.h"
#include "core/DLLMTCtrller.h"
#include "core/LibStrs.h"
#include "datamodules/DataModuleScreen.h"
#include "datamodules/RadicalCD.h"
#include "platform/classes/ComponentRef.h"
#include "platform/ui/ComCtrls.h"

class TField;
class TwwDBGrid;

// TRightSet: elements 0..63 in two 32-bit words (element n is bit n).
class TRightSet {
public:
    TRightSet() = default;
    bool Contains(int element) const { return element >= 0 && element < 64 && ((bits_ >> element) & 1u); }
    void Include(int element);
    void IncludeRange(int first, int last);
    bool Empty() const { return bits_ == 0; }
    uint32_t Word(int index) const { return static_cast<uint32_t>(index == 0 ? bits_ : bits_ >> 32); }
    bool operator==(const TRightSet&) const = default;
    // "[0..14,37]" for messages of tests and logs.
    std::string ToString() const;

private:
    uint64_t bits_ = 0;
};

// TOperationFlags: bit 0 add, 1 modify, 2 query, 3 delete, 4 print, 5 confirm, 6 unconfirm, 7 void,
// 8 always set.
using TOperationFlags = uint16_t;
inline constexpr TOperationFlags kAllOperations = 511;

// TLookupMode: the one F2 code path of a control serves three uses.
enum TLookupMode : uint8_t { lmOpen = 0, lmDescribe = 1, lmFinish = 2 };

// The rights that a "POWER_DATA" text grants: fields split at ",", field 0 unread; an empty text
// grants only the refusal of pages 1-14 ([15..29]).
TRightSet RightsFromPowerData(const std::string& PowerData);
// The program code of a module file: the name (without folder) up to the first ".", cut after its last
// digit and upper-cased ("PERI07C.so" gives "PERI07"); "" without a digit there.
std::string ModuleCodeOf(const std::string& FileName);
// The help prefix of a program code: group by its fourth character ("I", "Q" -> "1", "A" -> "6",
// "M" -> "8"), "1" for "I" else "4", then its last two characters ("PERI07" gives "1107"). False and
// nothing for any other fourth character or a shorter code.
// The older groups: "I" -> "1", "A" -> "6", "M" -> "8" (no "Q"), the middle digit always "1".
bool HelpPrefixOf(const std::string& ProgramCode, std::string& Prefix, bool OlderGroups = false);
// The topic of a field: Prefix + kind ("1" an editor of cdsMain, "2" a grid column) + characters 3-5
// of the name, when its third character is a digit; else "" (the topic stays what it was). Without
// DigitTest every name gives its topic.
std::string FieldHelpTopic(const std::string& Prefix, char Kind, const std::string& FieldName, bool DigitTest = true);
// Whether a file name names a program rather than a loadable module: no extension (this platform's
// programs) or ".exe".
bool IsProgramFileName(const std::string& FileName);

// Who the screen opens for when it runs on its own, outside a host. There is no built-in identity:
// the program's arguments (--user, --company, --database) come first, then QW_USER, QW_COMPANY and
// QW_DATABASE; the database defaults to the company code.
struct TStandAloneIdentity {
    std::string User, Company, Database;
    bool Complete() const { return !User.empty() && !Company.empty(); }
};
TStandAloneIdentity StandAloneIdentity(const std::vector<std::string>& Arguments);
// The refusal shown when the identity is incomplete.
extern const char* const SNoStandAloneIdentity;

// What the screen hands the lookup window when it asks for a lookup's description: the lookup's open
// parameters and the screen's settings for showing and converting values.
class TInteraParam : public TObject {
public:
    std::string ClassName() const override { return "TInteraParam"; }
    // Takes the lookup's open parameters (TLookupOpenParams as the broker wrote them).
    void SetFF2OpenParam(const OleVariant& Params) { OpenParams = Params; }

    OleVariant OpenParams;
    int DateFormatKind = 1;
    std::string DateSeparator;
    bool FieldSetAVisible = false;
    bool FieldSetBVisible = false;
    bool FastInput = false;
    // Convert a value in place by the screen's display mode and data mode; they do nothing once the
    // screen is gone.
    std::function<void(OleVariant& Value)> ConvertByDisplayMode;
    std::function<void(OleVariant& Value)> ConvertByDataMode;
    std::string Caption;
    std::string UICodePage;
};

class TfrmRadical : public TQWForm, public IRadicalForm, public IBrokersOwner, public IDataModuleScreen {
public:
    explicit TfrmRadical(TComponent* owner);
    // OnDestroy while this class and its interfaces still stand.
    ~TfrmRadical() override;
    std::string ClassName() const override { return "TfrmRadical"; }

    // ---- fields, in the system's order (the ones the interfaces read through accessors carry "F") ----
    TObject* OwnedObject = nullptr;            // freed by FormDestroy when set
    TDateFormatKind DateFormatKind = 1;        // "SYS001"
    std::string DateSeparator;                 // "SYS002"
    std::string FVersionText;                  // set by the module form
    TRightSet Rights;
    TOperationFlags FOperationFlags = 0;
    TdmRadical* DataModule = nullptr;          // owned by the form; cleared when it goes first
    uint8_t SqlType = 0;                       // 0 "+" dialect, 1 "||" dialect
    OleVariant ExtraValue;                     // TOpenParams[4], not read in this module
    int ProductID = 0;
    std::string HostText;
    OleVariant HostValue;
    uint8_t FOpenMode = 0;
    std::string PrintProgram;
    HWND HostWindow = 0;
    std::string GroupList;
    TBrokers* FBrokers = nullptr;              // owned by the form
    OleVariant ModeValue;
    OleVariant FResultValue;
    int32_t FResultCode = 0;
    std::string DatabaseName;
    std::string ProfileFolder;
    bool NoDatabasePrefix = false;
    std::string ClientIniFile;
    std::string ModuleFileName;
    std::string ExPower;
    std::string CreateGifBeforeSendOV;
    uint8_t FLookupMode = lmOpen;
    bool FastInputEnabled = false;
    bool OpenFailed = false;
    OleVariant LookupOpenParams;
    OleVariant FLookupReturnValue;

    // The form layer has no paint event of its own: the screen's definition binds this one.
    TNotifyEvent OnPaint;

    // ---- virtual operations of the screen chain, in slot order ----
    // 1-4: the lookups of a control; here each only moves the focus to the control when it is not
    // inside a grid and can take the focus.
    virtual void HandleF2Key(WORD& Key, TWinControl* Control);
    virtual void HandleF3Key(WORD& Key, TWinControl* Control);
    virtual void HandleF4Key(WORD& Key, TWinControl* Control);
    virtual void HandleF11Key(WORD& Key, TWinControl* Control);
    virtual void AfterShow() {}                // 5: on every show
    virtual void SetupScreen() {}              // 7: step 10 of Open
    virtual void ConnectData();                // 8: step 7 of Open
    virtual void InitSettings();               // 9: step 4 of Open
    virtual int RunProgram(const std::string& ProgramCode, const std::string& Parameter);  // 10
    virtual void GetProgramTitle(const std::string& ProgramCode, std::string& Title);       // 11
    virtual void ApplyUserLayout() {}          // 12
    virtual void SetupUDFControls() {}         // 13
    bool Open(const OleVariant& Params) override;   // 14
    void UpdateControls() override {}          // 15
    // 16: the class of the screen's data module (a registered class); the root names TDataModule.
    virtual const TClassInfo* DataModuleClass();
    // 17 onwards come with the descendants, each introduced where it first appears:
    //   TfrmBase: Add, Modify, Delete, Query, Print, Save, Cancel, Exit, ViewDocument, ApplyRights,
    //     RefreshQuery, KeepEditsOnSaveError, CheckRequired, ShowEditState, RecordScrolled, SaveGridViews,
    //     LoadGridViews, ColorKeyAndRequiredFields, TransformCondition, OpenColorData, RefreshColorData,
    //     AfterColorDataOpen (17-38);
    //   TfrmSingle: pgHeadChange, FindTableField, ShowAttachments, HasAttachment, LoadAttachmentKeys,
    //     AddComboRequiredFields, UpdateBatchMenu, QueryUDFValue, UDFSourceFieldChange, FindQualifiedField,
    //     ApplyColorFilter, ColorConditionClick, SetupQBE, OpenForAdd, OpenForModify, FollowLink,
    //     RunSavedCondition, GetDocTypeSetting, GetSignOffSetting, GetLinkedValues, GetPrintKeyValue,
    //     FillPrintFormatMenu, ImportData (39-61);
    //   TfrmDouble: LoadSignRules ... AfterSave (62-86).

    // ---- operations bound by index (dynamic) ----
    virtual void GetProgramCode(std::string& Code) const;
    virtual void GetHelpTopic(const std::string& Prefix, std::string& Topic);
    void AfterMessageBox() override {}

    // ---- handlers bound by the definition ----
    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormResize(TObject* Sender);
    void FormPaint(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormDestroy(TObject* Sender);
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void FormKeyPress(TObject* Sender, TKeyChar& Key);

    // ---- the lookup window's call-backs, found by name ----
    void GetBaseClassParam(TObject* Sender, TInteraParam* Params);
    void SetReturn(TObject* Sender, const OleVariant& Answer);

    // ---- operations ----
    void GetModuleCode(std::string& Code) const;
    bool IsHosted();
    void SetRights(const std::string& PowerData, const std::string& GroupList, const std::string& ExPower);
    void ShowHelp();
    void PickDate(TField* Field);
    void PickPhrase(TField* Field);
    void ReplaceDataSource(TDataSource* Source);
    void ArrangeToolBar(TToolBar* ToolBar);
    void ApplyScreenFonts();
    void TranslateDataModule();
    void ShowFileProperties();
    void ConvertVariant(int Mode, const OleVariant& Value, OleVariant& Result) const;
    void ConvertByDataMode(const OleVariant& Value, OleVariant& Result) const;
    void ConvertByDisplayMode(const OleVariant& Value, OleVariant& Result) const;
    void RevertByDisplayMode(const OleVariant& Value, OleVariant& Result) const;
    // The stand-alone run of FormCreate: the work centre created by its class name, then Open with the
    // identity from the settings; any failure shows its text and leaves OpenFailed set.
    void OpenStandAlone();
    // Creates the data module of DataModuleClass with the form as owner and keeps it; the module form
    // calls it in its FormCreate before the inherited one. Raises for a class that is no TdmRadical.
    TdmRadical* CreateScreenDataModule();
    void SetResultCode(int32_t code) { FResultCode = code; }
    void SetResultValue(const OleVariant& value) { FResultValue = value; }
    void SetVersionText(const std::string& text) { FVersionText = text; }
    // The close request posted to the form (WM_CLOSE): it runs once the current event is done.
    void PostClose();

    // ---- IRadicalForm ----
    uint16_t OperationFlags() const override { return FOperationFlags; }
    void SetOperationFlags(uint16_t flags) override { FOperationFlags = flags; }
    uint8_t OpenMode() const override { return FOpenMode; }
    void SetOpenMode(uint8_t mode) override { FOpenMode = mode; }
    void SetModeValue(const OleVariant& value) override { ModeValue = value; }
    void SetHostText(const std::string& text) override { HostText = text; }
    void SetHostValue(const OleVariant& value) override { HostValue = value; }
    int32_t ResultCode() const override { return FResultCode; }
    OleVariant ResultValue() const override { return FResultValue; }
    std::string VersionText() const override { return FVersionText; }
    void SetModuleFileName(const std::string& path) override { ModuleFileName = path; }
    TBrokers* Brokers() const override { return FBrokers; }
    TObject* FormObject() override { return this; }
    bool FormVisible() const override { return Visible(); }
    void SetFormVisible(bool visible) override { SetVisible(visible); }
    bool FormMinimized() const override { return WindowState() == wsMinimized; }
    void RestoreForm() override { SetWindowState(wsNormal); }
    void BringFormToTop() override;
    THostHandle FormHandle() override { return Handle(); }
    int ShowFormModal() override { return ShowModal(); }
    bool FormDestroying() const override { return IsDestroying(); }
    void FreeForm() override { Free(); }
    TFormEventHooks ExchangeEventHooks(const TFormEventHooks& hooks) override;

    // ---- IBrokersOwner ----
    std::string BrokerCaption() const override { return Caption(); }
    std::string UICodePage() const override;
    int DisplayConvertMode() const override { return TQWForm::DisplayConvertMode(); }
    std::string ConvertText(const std::string& text, int mode) const override;
    uintptr_t BrokerWindowHandle() const override { return Handle(); }
    int ScreenProductID() const override { return ProductID; }
    bool HasRight(int element) const override { return Rights.Contains(element); }
    // Without the lookup window's exchange the screen is always in the open mode and keeps nothing.
    int LookupMode() const override;
    void SetLookupOpenParams(const OleVariant& params) override;
    OleVariant LookupReturnValue() const override;

    // ---- IDataModuleScreen ----
    std::string ScreenUICodePage() const override { return UICodePage(); }
    std::string ScreenProgramCode() const override;
    // The progress window (TfrmShowStatus) of the data module's long runs, owned by the screen.
    void ScreenProgressShow(const std::string& Text, int Min, int Max) override;
    void ScreenProgressStepIt() override;
    void ScreenProgressClose() override;
    std::string ScreenProfileFolder() const override { return ProfileFolder; }
    // Done runs once control is back in the event loop: the command has ended, or a box it shows waits
    // for the user.
    bool ScreenAfterCommand(std::function<void()> Done) override;

protected:
    // The lookup messages: the control that asked, only while it lives and belongs to this form.
    void UMF2Key(TLookupMessage& Message) override;
    void UMF3Key(TLookupMessage& Message) override;
    void UMF4Key(TLookupMessage& Message) override;
    void UMF11Key(TLookupMessage& Message) override;
    // WM_MOVE: the host window is repainted after the screen moved. A paint of the client area runs
    // OnPaint after the area painted itself.
    bool QtEvent(QObject* watched, QEvent* event) override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    TComponentRef<TfrmShowStatus> progressWindow_;
    void RepaintHostWindow();
    void MoveFocusTo(TWinControl* Control);
    // Runs one F2 call of the lookup window in the given mode; the mode is back at 0 afterwards, also
    // when the screen's lookup code raises.
    void RunLookupInMode(TLookupMode Mode, TObject* Sender);
};

// Whether a component is a grid, by class name: "TCustomGrid" or "TwwDBGrid" in its class chain.
bool IsGridControl(const TComponent* Control);
// The data grid a control is or stands in, else nullptr.
TwwDBGrid* DataGridOf(TWinControl* Control);
