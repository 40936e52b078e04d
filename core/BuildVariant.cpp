// The table of the build this image is (see BuildVariant.h).
#include "core/BuildVariant.h"

namespace {

// Set once by the older module's main block, before any screen exists; read everywhere after.
TBuildFeatures features;

}  // namespace

// Hands out a reference to the live table, not a copy: a caller that keeps it sees each later
// switch, while a snapshot needs its own TBuildFeatures. Until a table is selected every flag has
// its header default, true, so an image that selects nothing runs as the current build.
const TBuildFeatures& BuildFeatures() { return features; }

TBuildFeatures CurrentBuildFeatures() { return TBuildFeatures(); }

// Starts from the all-true defaults and clears the flags listed in BuildFeatureEntries. A flag
// added to the struct but not to that list would stay true here, and the older build would
// silently take the current behaviour.
TBuildFeatures OlderBuildFeatures() {
    // The older build is an earlier state: every entry names something it lacks or does otherwise.
    TBuildFeatures f;
    // Member is a pointer to member, so f.*e.Member writes that flag in this local copy; the
    // running table is untouched until the result goes to SetBuildFeatures.
    for (const TBuildFeatureEntry& e : BuildFeatureEntries()) f.*e.Member = false;
    return f;
}

void SetBuildFeatures(const TBuildFeatures& Features) { features = Features; }

// One flag stands for the whole build. A custom table with only Calculator cleared still counts as
// current; one with only CurrentHostVersionCheck cleared counts as older.
bool IsOlderBuild() { return !features.CurrentHostVersionCheck; }

const std::vector<TBuildFeatureEntry>& BuildFeatureEntries() {
    // Built on the first call and kept, so the returned reference stays valid and callers in other
    // files don't depend on static initialisation order. The names are typed by hand, and the
    // compiler doesn't match them with the members beside them.
    static const std::vector<TBuildFeatureEntry> entries = {
        {"MessageCentreSettings", &TBuildFeatures::MessageCentreSettings},
        {"SystemControlAddresses", &TBuildFeatures::SystemControlAddresses},
        {"CurrentHostVersionCheck", &TBuildFeatures::CurrentHostVersionCheck},
        {"ImportOpenMode", &TBuildFeatures::ImportOpenMode},
        {"LookupWindowExchange", &TBuildFeatures::LookupWindowExchange},
        {"Calculator", &TBuildFeatures::Calculator},
        {"WorkflowDocumentKind", &TBuildFeatures::WorkflowDocumentKind},
        {"MessageCentre", &TBuildFeatures::MessageCentre},
        {"RunTimeDisabledGlyphs", &TBuildFeatures::RunTimeDisabledGlyphs},
        {"LayoutUdfComboItems", &TBuildFeatures::LayoutUdfComboItems},
        {"LayoutSkipsMemoFields", &TBuildFeatures::LayoutSkipsMemoFields},
        {"LookupDataConnection", &TBuildFeatures::LookupDataConnection},
        {"ColorManagement", &TBuildFeatures::ColorManagement},
        {"Sys068Cache", &TBuildFeatures::Sys068Cache},
        {"XlsExport", &TBuildFeatures::XlsExport},
        {"UdfFormulas", &TBuildFeatures::UdfFormulas},
        {"UdfCombos", &TBuildFeatures::UdfCombos},
        {"LayoutComboDefaults", &TBuildFeatures::LayoutComboDefaults},
        {"HeadAfterPostHandler", &TBuildFeatures::HeadAfterPostHandler},
        {"ExportGaugeAfterFetch", &TBuildFeatures::ExportGaugeAfterFetch},
        {"UnformattedExportAsFile", &TBuildFeatures::UnformattedExportAsFile},
        {"XmlImport", &TBuildFeatures::XmlImport},
        {"OtherModuleLookups", &TBuildFeatures::OtherModuleLookups},
        {"HelpTopicDigitTest", &TBuildFeatures::HelpTopicDigitTest},
        {"LayoutSkippedInMode10", &TBuildFeatures::LayoutSkippedInMode10},
        {"KeepLastCondition", &TBuildFeatures::KeepLastCondition},
        {"EmptyLayoutFallback", &TBuildFeatures::EmptyLayoutFallback},
        {"AnyReadOnlyStopsLookups", &TBuildFeatures::AnyReadOnlyStopsLookups},
        {"RunTimeToolButtons", &TBuildFeatures::RunTimeToolButtons},
        {"FastInput", &TBuildFeatures::FastInput},
        {"ButtonHints", &TBuildFeatures::ButtonHints},
        {"DeleteRemovesAttachments", &TBuildFeatures::DeleteRemovesAttachments},
        {"ConvertRefreshCondition", &TBuildFeatures::ConvertRefreshCondition},
        {"WebWorkflow", &TBuildFeatures::WebWorkflow},
        {"WorkflowQueueLookup", &TBuildFeatures::WorkflowQueueLookup},
        {"WorkflowFieldMap", &TBuildFeatures::WorkflowFieldMap},
        {"WorkflowImagesByKeyText", &TBuildFeatures::WorkflowImagesByKeyText},
        {"CopyKeepsSourceKeys", &TBuildFeatures::CopyKeepsSourceKeys},
        {"AttachImageResetOnDelete", &TBuildFeatures::AttachImageResetOnDelete},
        {"QbeVisibleKeyRows", &TBuildFeatures::QbeVisibleKeyRows},
        {"TopRowAddsToList", &TBuildFeatures::TopRowAddsToList},
        {"SchemeClearsBlankValues", &TBuildFeatures::SchemeClearsBlankValues},
        {"SchemeRenameKeysAsGiven", &TBuildFeatures::SchemeRenameKeysAsGiven},
        {"OptionsColourAndFuzzy", &TBuildFeatures::OptionsColourAndFuzzy},
        {"OptionsPerProgram", &TBuildFeatures::OptionsPerProgram},
        {"ConfirmDateLanguageButtons", &TBuildFeatures::ConfirmDateLanguageButtons},
    };
    return entries;
}

// The initialiser list saves the running table before the body overwrites it.
TBuildFeaturesScope::TBuildFeaturesScope(const TBuildFeatures& Features) : previous_(features) { features = Features; }

// Scopes must end in reverse order, as nested locals do. With A running, an outer scope sets B and
// an inner one C; unwinding gives B, then A. A SetBuildFeatures call made inside a scope is undone
// here too.
TBuildFeaturesScope::~TBuildFeaturesScope() { features = previous_; }
