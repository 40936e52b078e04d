// One call per control unit; each unit's keep function lives beside its class registrations.
#include "controls/ControlsRegistry.h"
#include "controls/Aligrid.h"
#include "controls/BitCheckBox.h"
#include "controls/ChkList.h"
#include "controls/DBLabel.h"
#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "controls/FileProperties.h"
#include "controls/GSpdBtn.h"
#include "controls/QWCheckBox.h"
#include "controls/QwRadioButton.h"
#include "controls/QwkEdit.h"
#include "controls/SelectPanel.h"
#include "controls/ShowStatusCF.h"

void RegisterControlsClasses() {
    RegisterBitCheckBoxClasses();
    RegisterChkListClasses();
    RegisterExtPageClasses();
    RegisterQWCheckBoxClasses();
    RegisterQwRadioButtonClasses();
    RegisterDBLabelClasses();
    InstallFilePropertiesDialog();  // the shell's "properties" verb of the data modules
    RegisterGSpdBtnClasses();
    RegisterQwkEditClasses();
    RegisterSelectPanelClasses();
    RegisterFDBGridClasses();
    RegisterAligridClasses();
    RegisterShowStatusCFClasses();
}
