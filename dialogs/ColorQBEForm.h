// TColorQBEForm "颜色筛选": the colour filter of a single-table screen. One check box per colour condition
// of the browse grid, in the condition's colours; the ticked conditions filter the grid. The head panel's
// colour-management switch says whether colour management stays on. Leans on TQWForm, the colour rules
// of core/ColorManager and the screens' IColorFilterDialog, whose factory RegisterColorQBEForm installs.
#pragma once
#include <memory>
#include <string>

#include "controls/QWForm.h"
#include "core/ColorManager.h"
#include "screens/SingleCF.h"

class TBitBtn;
class TBitCheckBox;
class TCheckBox;
class TPanel;
class TScrollBox;

// The colours of a condition's check box: each only when its text is a colour; a background that is no
// number leaves the text colour unset too.
struct TColorBoxLook {
    bool HasColor = false, HasFontColor = false;
    TColor Color = clBtnFace, FontColor = clWindowText;
};
TColorBoxLook ColorBoxLookOf(const TColorCondition& Condition);

class TColorQBEForm : public TQWForm, public IColorFilterDialog {
public:
    explicit TColorQBEForm(TComponent* owner);
    ~TColorQBEForm() override;
    std::string ClassName() const override { return "TColorQBEForm"; }

    // ---- parts of the definition ----
    TPanel* pnlHead = nullptr;
    TBitCheckBox* chkColorManage = nullptr;
    TPanel* pnlMain = nullptr;
    TScrollBox* boxMain = nullptr;
    TPanel* pnlFoot = nullptr;
    TBitBtn* BBOK = nullptr;
    TBitBtn* BBCancel = nullptr;

    // The working copy of the grid's conditions.
    TColorConditions& Conditions() { return *conditions_; }
    // The box of condition Index ("chkColor" + Index), or nullptr.
    TCheckBox* ConditionBox(int Index) const;
    void BuildCheckBoxes();

    // ---- IColorFilterDialog ----
    bool Execute(bool Enabled, TColorConditions& Conditions) override;
    bool IsColorManageEnabled() const override;

    // ---- handlers bound by the definition ----
    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void chkColorManageClick(TObject* Sender);

private:
    std::unique_ptr<TColorConditions> conditions_ = std::make_unique<TColorConditions>();
};

// Creates the dialog with the screen as owner, a copy of Conditions and its check boxes.
TColorQBEForm* CreateColorQBEForm(TfrmSingle* Owner, const TColorConditions& Conditions);
// Installs it as the single-table screens' colour filter dialog (the older build installs none, so
// its screens have no such dialog); keeps this unit linked.
void RegisterColorQBEForm();
