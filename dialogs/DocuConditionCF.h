// TfrmDocuCondition: the small dialog that asks for the name under which the query dialog saves a
// scheme, refuses a blank name and asks before an existing scheme of that name is replaced. Leans on
// TfrmQWDialog and the validator's DOCUS check.
#pragma once
#include <string>

#include "dialogs/QWDialogCF.h"
#include "platform/ui/Buttons.h"
#include "platform/variant/OleVariant.h"

class TDBLabel;
class TEdit;
class TfrmRadical;

class TfrmDocuCondition : public TfrmQWDialog {
public:
    explicit TfrmDocuCondition(TComponent* owner);
    std::string ClassName() const override { return "TfrmDocuCondition"; }

    // ---- parts of the definition ----
    TDBLabel* lblConName = nullptr;
    TEdit* edConName = nullptr;
    TBitBtn* btnOk = nullptr;
    TBitBtn* btnCancel = nullptr;

    // An existing scheme of the name is to be replaced.
    bool ReplaceExisting = false;

    // [""] when cancelled, else [name as typed, ReplaceExisting].
    OleVariant SchemeNameAnswer() const;

    // ---- handlers bound by the definition ----
    void FormCreate(TObject* Sender);
    void btnOkClick(TObject* Sender);

private:
    // The screen the query dialog stands on (owner chain), for its user and program.
    TfrmRadical* Screen() const;
};

// Shows the name dialog over the query dialog (Owner) and gives its answer; the dialog is freed.
void AskSchemeName(TComponent* Owner, OleVariant& Answer);

// Keeps this unit (and its class registration) linked.
void RegisterDocuConditionClasses();
