// The two builds of the module library: the current one and the older one are made from the same
// sources, and every place where the older build behaves differently reads one entry of this table.
// The older module's main block selects the older table before anything else runs; each library image
// holds its own table, so the two builds never share one.
#pragma once
#include <string>
#include <vector>

struct TBuildFeatures {
    // ---- configuration ----
    bool MessageCentreSettings = true;    // [TaskMessageCenter Setting] of the client configuration is read
    bool SystemControlAddresses = true;   // SystemControlAddress and OtherSystemControlAddress of the server's
    // ---- host controller and broker ----
    bool CurrentHostVersionCheck = true;  // the host's version equals ours; older: 7000..7099 only
    bool ImportOpenMode = true;           // host mode 13 opens the XML import (open mode 11); older: mode 0
    bool LookupWindowExchange = true;     // lookup mode, open parameters and return value with the lookup window
    bool Calculator = true;               // the calculator picker, its button and menu item
    bool WorkflowDocumentKind = true;     // job arrays with the document kind (D of 17); older: D of 15, J of 11/13
    bool MessageCentre = true;            // SendDocument kind 3 and the header/body screen's message-centre item
    // ---- base form, layout document, spreadsheet writer, captioned controls ----
    bool RunTimeDisabledGlyphs = true;    // the base form makes greyed second glyphs
    bool LayoutUdfComboItems = true;      // a layout "Items" entry fills a user-defined combo box
    bool LayoutSkipsMemoFields = true;    // a grid section's entries are not applied to memo fields
    // ---- data modules ----
    bool LookupDataConnection = true;     // the lookup-data connection (scLookUpData)
    bool ColorManagement = true;          // colour data sets, rules, filter, colour query, settings
    bool Sys068Cache = true;              // quantity digits read once
    bool XlsExport = true;                // the file export through the report library, the body exports
    bool UdfFormulas = true;              // user-defined formula fields and their values
    bool UdfCombos = true;                // user-defined combo boxes (head and body) and the second twelve editors
    bool LayoutComboDefaults = true;      // new records and body rows take the layout's combo defaults
    bool HeadAfterPostHandler = true;     // the header/body data module binds the head's AfterPost
    bool ExportGaugeAfterFetch = true;    // the export's gauge counts the rows after every packet is fetched
    bool UnformattedExportAsFile = true;  // "资料转Excel(不含格式)" exports the file; older: tab text opened in the program
    // ---- root, record-editing and single-table screens ----
    bool XmlImport = true;                // ImportData, open mode 11, closing after the import
    bool OtherModuleLookups = true;       // GetDocTypeSetting, GetSignOffSetting, GetLinkedValues
    bool HelpTopicDigitTest = true;       // help groups by the code's fourth character with digits tested
    bool LayoutSkippedInMode10 = true;    // ApplyUserLayout is not run in open mode 10
    bool KeepLastCondition = true;        // QueryDataSet keeps LastCondition and LastOrderBy
    bool EmptyLayoutFallback = true;      // an unreadable layout text gives an empty document
    bool AnyReadOnlyStopsLookups = true;  // F2-F4 and the picker stop at every read-only lookup control
    bool RunTimeToolButtons = true;       // tool buttons made at run time, the second image list
    bool FastInput = true;                // fast input and the "+", "*", "/" keys
    bool ButtonHints = true;              // FormShow sets the buttons' hints
    bool DeleteRemovesAttachments = true; // a deleted record's attachments go with it
    // ---- header/body screen ----
    bool ConvertRefreshCondition = true;  // RefreshQuery reverts the composed condition by the display mode
    bool WebWorkflow = true;              // SYS174: the web rules, the web history, the rule choice
    bool WorkflowQueueLookup = true;      // the status becomes "S" when the job is found in the queue
    bool WorkflowFieldMap = true;         // jobs carry the table text and the field map
    bool WorkflowImagesByKeyText = true;  // image kind by attribute 5, names from the key text
    bool CopyKeepsSourceKeys = true;      // the copy keeps the source's keys and turns constraints off
    bool AttachImageResetOnDelete = true; // the attachment button's image is reset after a delete
    // ---- dialogs ----
    bool QbeVisibleKeyRows = true;        // only visible key fields get prefilled rows
    bool TopRowAddsToList = true;         // SetTopRow adds the number to the row-limit box's list
    bool SchemeClearsBlankValues = true;  // loading a grid scheme clears value cells of blanks
    bool SchemeRenameKeysAsGiven = true;  // ChangeConName takes both keys as they are; older: made wide from 936
    bool OptionsColourAndFuzzy = true;    // the options dialog's colour-management and fuzzy-input boxes
    bool OptionsPerProgram = true;        // the options dialog's settings are written per program
    bool ConfirmDateLanguageButtons = true;  // the confirmation-date dialog reads btnOK and btnCancel
};

// The table this image runs with.
const TBuildFeatures& BuildFeatures();
// The tables of the two builds.
TBuildFeatures CurrentBuildFeatures();
TBuildFeatures OlderBuildFeatures();
// Selects the table; the older module's main block calls it once before anything else.
void SetBuildFeatures(const TBuildFeatures& Features);
bool IsOlderBuild();

// One entry by name, for tests and for the table's own listing.
struct TBuildFeatureEntry {
    const char* Name;
    bool TBuildFeatures::*Member;
};
const std::vector<TBuildFeatureEntry>& BuildFeatureEntries();

// Runs with a table for its lifetime and puts the previous one back (tests).
class TBuildFeaturesScope {
public:
    explicit TBuildFeaturesScope(const TBuildFeatures& Features);
    ~TBuildFeaturesScope();
    TBuildFeaturesScope(const TBuildFeaturesScope&) = delete;
    TBuildFeaturesScope& operator=(const TBuildFeaturesScope&) = delete;

private:
    TBuildFeatures previous_;
};
