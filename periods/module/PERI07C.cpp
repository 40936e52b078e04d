// The library's main block of PERI07C.so: after every unit's initialisation has run, the controller
// opens TfrmPeri07. The Big5 fix and the module's own message service come in at load; the fix goes
// again at unload so that a host that keeps running has its own conversion back.
#include "core/Big5Fix.h"
#include "core/BuildVariant.h"
#include "core/DLLMTCtrller.h"
#include "dialogs/AnnexoC.h"
#include "dialogs/ColorQBEForm.h"
#include "dialogs/OVInfoCF.h"
#include "dialogs/OptionsCF.h"
#include "dialogs/QWConfirmDate.h"
#include "dialogs/QBEForm.h"
#include "dialogs/QBESchemePanel.h"
#include "dialogs/QwCopy.h"
#include "dialogs/QwSearch.h"
#include "dialogs/SetOVINFOCF.h"
#include "periods/Peri07CF.h"
#include "platform/ui/Dialogs.h"

namespace {

// Through the class registry, so the form definition is read as for any other form.
IRadicalForm* NewPeri07Screen() {
    TComponent* c = GetClass("TfrmPeri07")->CreateComponent(nullptr);
    return dynamic_cast<TfrmPeri07*>(c);
}

struct TPeri07MainBlock {
    TPeri07MainBlock() {
#ifdef QW_OLDER_BUILD
        // Before anything reads it: this image is the older build.
        SetBuildFeatures(OlderBuildFeatures());
#endif
        InstallWideCharFix();
        InstallQtMessageService();
        frmRadicalClass = &NewPeri07Screen;
        RegisterOptionsDialog();   // the screens' options command opens the framework's dialog
        RegisterConfirmDateDialog();   // and the header/body screens' confirm command the date dialog
        RegisterCopyDialog();      // and the header/body screens' copy command the copy dialog
        RegisterQueryDialog();     // the query command the query-by-example dialog
        RegisterSchemePanel();     // and its panel of saved query schemes
        RegisterAnnexoServer();    // the attachment component the screens create by its ProgID
        RegisterSearchDialog();    // the record screens' quick search
        if (BuildFeatures().ColorManagement) RegisterColorQBEForm();   // the colour-query button's colour filter
        RegisterSendInfoDialog();  // the workflow send's settings
        RegisterSignOffWindow();   // and the sign-off history
    }
    ~TPeri07MainBlock() { RemoveWideCharFix(); }
};

// Needs nothing of the other units' initialisations: the screen class is looked up at open.
const TPeri07MainBlock mainBlock;

}  // namespace
