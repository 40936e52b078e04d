// TfrmOptions "选项": the user's settings a screen opens from its options command: input behaviour
// (continue after a save, first page on modify, colour management, fuzzy input) and the number
// display of quantities and amounts, read from and written to the server's user settings.
// Leans on TfrmQWDialog, the screens' IOptionsDialog and the counter service.
#pragma once
#include <string>

#include "dialogs/QWDialogCF.h"
#include "platform/classes/StringList.h"
#include "screens/SingleCF.h"

class TBitCheckBox;
class TButton;
class TExtPageControl;
class TLabel;
class TListBox;
class TMemo;
class TPanel;
class TTabSheet;

// The id under which a setting is kept for every program.
inline constexpr const char* kAllProgramsId = "********************";

// "#,##0.000" and the like: the thousands separator, then Decimals characters of "0" (AutoZero) or "#".
std::string OptionsNumberFormat(bool Thousands, bool AutoZero, int Decimals);
// The whole NumberFieldsSetting section as the dialog writes it.
std::string NumberFieldsSettingText(bool QuantityAutoZero, bool QuantityThousand, bool MoneyAutoZero, bool MoneyThousand);

class TfrmOptions : public TfrmQWDialog, public IOptionsDialog {
public:
    explicit TfrmOptions(TComponent* owner);
    ~TfrmOptions() override;
    std::string ClassName() const override { return "TfrmOptions"; }

    // ---- parts of the definition ----
    TExtPageControl* pgMain = nullptr;
    TTabSheet* tsGeneral = nullptr;
    TTabSheet* tsDisplay = nullptr;
    TBitCheckBox* chkKeepOnAdd = nullptr;
    TBitCheckBox* chkFocusPageOne = nullptr;
    TBitCheckBox* chkColorManage = nullptr;
    TBitCheckBox* chkFastInput = nullptr;
    TListBox* lstType = nullptr;
    TPanel* pnlNumber = nullptr;
    TLabel* lblNumberExample = nullptr;
    TBitCheckBox* chkNumberThousand = nullptr;
    TBitCheckBox* chkNumberAutoZero = nullptr;
    TPanel* pnlMoney = nullptr;
    TLabel* lblMoneyExample = nullptr;
    TBitCheckBox* chkMoneyThousand = nullptr;
    TBitCheckBox* chkMoneyAutoZero = nullptr;
    TButton* btnOK = nullptr;
    TButton* btnCancel = nullptr;
    TMemo* mmoMsg = nullptr;

    // "True"/"False" of the eight boxes by component name, taken when the dialog is shown.
    TStringList Snapshot;

    // ---- virtual operations added here, in slot order ----
    virtual void RefreshDisplay();
    virtual void AfterCreateHook() {}

    // ---- operations ----
    void LoadSettings();
    void SaveSettings();
    // One SetUserDefine; Answer is its text answer, or the error's message.
    void SaveUserDefine(const std::string& Path, const std::string& Value, const std::string& ProgramId,
                        std::string& Answer);
    std::string GetNumberFormat() const;
    std::string GetMoneyFormat() const;
    std::string GetNumberExample() const;
    std::string GetMoneyExample() const;
    // The money decimals of the local currency (SYS003) from the screen's data module, else 2.
    int GetMoneyDecimals() const;
    bool GetKeepOnAdd() const;
    bool GetFocusPageOne() const;
    bool GetColorManage() const;
    bool GetMoneyAutoZero() const;
    bool GetMoneyThousand() const;
    bool GetNumberAutoZero() const;
    bool GetNumberThousand() const;
    // The answers of the last SaveSettings, in the order written (never shown).
    const std::vector<std::string>& SaveAnswers() const { return answers_; }

    // ---- IOptionsDialog: shown modally; after OK Options holds the boxes' states ----
    bool Execute(TScreenOptions& Options) override;

    // ---- handlers bound by the definition ----
    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void btnOKClick(TObject* Sender);
    void lstTypeClick(TObject* Sender);
    void chkNumberClick(TObject* Sender);
    void chkMoneyClick(TObject* Sender);

private:
    void ShowTypePanel();
    void TakeSnapshot();
    bool Changed(const TBitCheckBox* Box) const;
    std::vector<std::string> answers_;
};

// Makes the options dialog the screens' options command opens (installed by RegisterOptionsDialog).
std::unique_ptr<IOptionsDialog> CreateOptionsDialogFor(TfrmSingle& Screen);
// Installs the dialog as the screens' options dialog; keeps this unit linked.
void RegisterOptionsDialog();
