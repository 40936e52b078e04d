// The record-editing screen: edit states and commands, their enabling by state, rights and the extra
// power, rights per record owner and per field set, user settings, layouts, grid views, required fields,
// date editors, quick search and document fields.
#include "screens/BaseCF.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "core/BuildVariant.h"
#include "core/LibStrs.h"
#include "core/LibVCLs.h"
#include "core/LibXml.h"
#include "core/MT_Doc.h"
#include "controls/FDBGrid.h"
#include "datamodules/BaseCD.h"
#include "datamodules/KnlBase.h"
#include "platform/classes/ShellAPI.h"
#include "platform/classes/TypInfo.h"
#include "platform/db/DB.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/wwdbcomb.h"
#include "platform/variant/Automation.h"
#include "screens/ToolImages.h"

namespace {

// Turns the head data set's state, the user's rights and the operation flags into enabled
// commands, and carries those commands out against the data module. Free rule functions decide
// from the values handed to them, and the screen's methods gather those values and apply the
// answers. Changes of rights and of edit state both end in UpdateControls, so the controls are set
// in one place. QueryDataSet notes the head's condition, order and a running count; a command's
// snapshot takes these along, so that RestoreAfterFailure can tell whether the head was reopened
// and bring the former records back. Much of the screen works without a data module, and its
// methods then return early.
constexpr const char* kDocumentStoreClass = "DocvoC.DocvoClass1";
// A layout or settings text larger than this is not read: the screen keeps its design.
constexpr size_t kMaxSettingsText = 8 * 1024 * 1024;
// Field lists and document answers are the screen's own or the server's; still, a list past this many
// entries is cut there.
constexpr int kMaxListEntries = 1000;

// File types the desktop would start rather than show.
constexpr const char* kLauncherTypes[] = {".desktop", ".sh", ".bash", ".csh", ".run", ".bin", ".appimage", ".jar",
                                          ".exe", ".com", ".bat", ".cmd", ".msi", ".ps1", ".vbs", ".py", ".pl"};

// The entries of a list split at a delimiter, at most kMaxListEntries.
std::vector<std::string> Split(const std::string& s, char delimiter) {
    // The text after the last delimiter is an entry too: "a;b;" gives "a", "b" and "", and an
    // empty string gives one empty entry. Callers rely on this when they take front() without a
    // test.
    std::vector<std::string> out;
    size_t start = 0;
    // Once the limit is reached the rest of the text is dropped, not joined to the last entry.
    while (static_cast<int>(out.size()) < kMaxListEntries) {
        size_t at = s.find(delimiter, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return out;
}

// Blanks inside the text go as well as those at its ends: "cdsMain: A , B" becomes "cdsMain:A,B".
// The four characters are plain ASCII, so the bytes of a multi-byte UTF-8 character are never
// touched.
std::string WithoutBlanks(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    return out;
}

// A null data set counts as not editing, so callers may pass one on unchecked. Both an edited and
// a newly inserted record count.
bool IsEditing(const TDataSet* ds) { return ds && (ds->State() == dsEdit || ds->State() == dsInsert); }

// Whether the user changed anything: pending changes in the log, a new record that was written to, or
// an edited record whose fields other than the audit columns differ from their fetched values (the
// data module stamps the audit columns as the edit begins, which is no change of the user's), or a
// nested data set with changes.
bool HasUserChanges(TDataSet* ds) {
    // A data set of another kind has no change log to ask, and a closed one holds nothing to lose;
    // both count as unchanged.
    auto* cds = dynamic_cast<TCustomClientDataSet*>(ds);
    if (!cds || !cds->Active()) return false;
    if (cds->ChangeCount() > 0) return true;
    for (TField* f : cds->Fields()) {
        auto* nested = dynamic_cast<TDataSetField*>(f);
        auto* body = nested ? dynamic_cast<TCustomClientDataSet*>(nested->NestedDataSet()) : nullptr;
        // A nested set counts through its log of posted changes or through a row still being
        // edited, which has not reached that log yet.
        if (body && body->Active() && (body->ChangeCount() > 0 || (IsEditing(body) && body->Modified()))) return true;
    }
    // Tested after the nested sets, so a changed detail row counts even when the head record
    // itself was not written to.
    if (!cds->Modified()) return false;
    // From here on the record is an edited one with fetched values to compare. A new record has
    // none, so being written to is enough.
    if (cds->State() != dsEdit) return true;
    // Values are compared instead of trusting Modified alone: a field changed from 5 to 7 and back
    // to 5 is no change. Data set fields are left out here because the loop above has judged their
    // contents.
    for (TField* f : cds->Fields())
        if (f->FieldKind() == fkData && f->DataType() != TFieldType::ftDataSet && !TdmRadical::IsAuditField(f->FieldName()) &&
            !SameRowValue(f->Value(), f->OldValue()))
            return true;
    return false;
}

// Whether the focused editor holds typing not yet written to its field of ds or of a data set nested in
// it: an editor writes its text back only when it is left or the record is posted, so Esc or the close
// box may come first.
bool HasUnwrittenInput(TWinControl* focused, TDataSet* ds) {
    // Stays null for a control of any other class and for no focus at all, since a dynamic_cast of
    // null gives null; the answer is then false.
    TFieldDataLink* link = nullptr;
    if (auto* edit = dynamic_cast<TDBEdit*>(focused)) link = &edit->DataLink();
    else if (auto* combo = dynamic_cast<TwwDBCustomComboBox*>(focused)) link = &combo->DataLink();
    // The link's own data set has to be known before it can be matched with ds or one of its
    // nested sets. Typing in an editor bound to an unrelated data set does not count.
    if (!link || !link->Modified() || !ds || !link->DataSet()) return false;
    if (link->DataSet() == ds) return true;
    const std::vector<TDataSet*> nested = ds->NestedDataSets();
    return std::find(nested.begin(), nested.end(), link->DataSet()) != nested.end();
}

// A current record: assigned, open, browsing, not empty.
bool HasCurrentRecord(const TDataSet* ds) { return ds && ds->Active() && ds->State() == dsBrowse && !ds->IsEmpty(); }

// Goes by the published name and not by the control's class, so any editor with such a property
// qualifies. A null object, an unknown name or a property that holds no object all give nullptr.
TObject* ObjectProperty(const TObject* object, const char* name) {
    const TPropInfo* p = object ? GetPropInfo(object, name) : nullptr;
    return p && p->getObject ? p->getObject(object) : nullptr;
}

// Answers with an empty text for a null object, an unknown name or a property that is not text, so
// a caller can compare the result at once.
std::string TextProperty(const TObject* object, const char* name) {
    const TPropInfo* p = object ? GetPropInfo(object, name) : nullptr;
    return p && IsStringKind(p->Kind()) ? GetStrProp(object, name) : std::string();
}

// A missing property reads as false: a control that publishes no ReadOnly counts as writable.
bool BoolProperty(const TObject* object, const char* name) {
    const TPropInfo* p = object ? GetPropInfo(object, name) : nullptr;
    return p && IsOrdinalKind(p->Kind()) && GetOrdProp(object, name) != 0;
}

// Skips a property that is missing, not ordinal or not writable, so one loop can treat components
// of many classes. Unlike the readers above it makes no null test of its own: the caller passes an
// existing object.
void SetOrdinalIfPublished(TObject* object, const char* name, int64_t value) {
    const TPropInfo* p = GetPropInfo(object, name);
    if (p && IsOrdinalKind(p->Kind()) && p->IsWritable()) SetOrdProp(object, name, value);
}

// The store's automation object, late bound and created for each check-out.
class TAutomationDocumentStore : public IDocumentStore {
public:
    // Hands the store one array of parameters and a reference for its answer, then takes the file
    // name from that answer. True comes back only with a name that is not empty; whether the file
    // may be opened is settled later by IsViewableDocument.
    bool CheckOutForReading(const std::string& User, const OleVariant& Id1, const OleVariant& Id2,
                            const std::string& Folder, std::string& FileName) override {
        OleVariant store = CreateOleObject(kDocumentStoreClass);
        // The fifth element, empty in the store's default use, names the folder the copy goes to, so the
        // screen knows where it must lie.
        OleVariant params = OleVariant::ArrayOf({OleVariant(User), OleVariant("R"), Id1, Id2, OleVariant(Folder)});
        // Has to live until the answer has been read, because the by-reference argument below only
        // points to it.
        OleVariant result;
        int rc = store.Invoke("CheckOut", {params, OleVariant::ByRef(&result)}).AsInteger();
        // A negative code is the store's refusal; zero and above go on to the answer.
        if (rc < 0) return false;
        const OleVariant& r = result.Deref();
        if (r.IsArray()) {
            // Bounds such as 0 to -1 describe an empty array, and asking for its first element
            // would raise.
            if (r.HighBound(1) < r.LowBound(1)) return false;
            // Reads at the array's own low bound, which need not be 0. The element may itself be a
            // reference, hence the second Deref.
            FileName = VarToStr(r.GetElement({r.LowBound(1)}).Deref());
        } else {
            FileName = VarToStr(r);
        }
        // An empty name counts as a failed check-out. Joined to the folder it would otherwise name
        // the folder itself.
        return !FileName.empty();
    }
};

}  // namespace

// Menu items and controls are tried one after the other, each through its own class. Other
// components, and null, are passed over.
void SetEnabledOf(TComponent* c, bool enabled) {
    if (auto* item = dynamic_cast<TMenuItem*>(c))
        item->SetEnabled(enabled);
    else if (auto* control = dynamic_cast<TControl*>(c))
        control->SetEnabled(enabled);
}

// ---- rules ---------------------------------------------------------------------------------------------

std::string EditStateText(uint8_t Mode, const std::string& UICodePage) {
    // Both tables are indexed by Mode - 1, so mode 2 gives "Edit" or its Chinese counterpart.
    // Their order has to follow the edit states, since SetEditState passes the state's number plus
    // one.
    static const char* const kEnglish[] = {"Browse", "Edit", "Insert"};
    static const char* const kChinese[] = {"浏览", "更改", "新增"};
    // The empty answer tells ShowEditState to leave the status panel as it is.
    if (Mode < 1 || Mode > 3) return {};
    // Both Chinese code pages get the same simplified text; turning it into the other script is
    // left to ShowEditState.
    const bool chinese = UICodePage == "950" || UICodePage == "936";
    return (chinese ? kChinese : kEnglish)[Mode - 1];
}

// Decides from its input alone and touches no control, so the rules can be checked without a
// screen. Add, query, modify, delete and print each need browsing, the right and their bit in
// Flags; navigation and exit need no right.
TCommandEnabling CommandEnabling(const TEnablingInput& In) {
    // Reads bit n, counted from 0. Flags of 5, binary 00101, has bits 0 and 2 set and so lets only
    // Add and Query through among the commands that have a bit.
    auto bit = [&](int n) { return (In.Flags >> n) & 1u; };
    TCommandEnabling e;
    const bool browsing = !In.Editing;
    // Asks for no data: an empty data set can still take a new record.
    e.Add = browsing && In.CanAdd && bit(0);
    e.Query = browsing && In.CanQuery && bit(2) && In.QueryDialog;
    e.Modify = In.HasData && browsing && In.CanModify && bit(1);
    e.Delete = In.HasData && browsing && In.CanDelete && bit(3);
    e.Print = In.HasData && browsing && In.CanPrint && bit(4);
    e.Navigate = In.HasData && browsing;
    // Off while editing, so the user has to save or cancel first through the commands.
    e.Exit = browsing;
    // The one command here that does not ask for browsing, so a document can be looked at during
    // an edit.
    e.ViewDocument = In.HasData && In.HasDocumentFields;
    return e;
}

// Reads "name=Y" entries parted by semicolons: "btnAdd=Y; miEdit = N;btnPrint" gives btnAdd true,
// miEdit false and btnPrint false. Only a capital Y switches on. A name given twice is kept twice,
// and the caller, working in order, ends with the later one.
std::vector<std::pair<std::string, bool>> ExtraPowerEntries(const std::string& ExPower) {
    std::vector<std::pair<std::string, bool>> out;
    size_t start = 0;
    int read = 0;
    // After a closing semicolon start equals the length; that last empty entry has no name and is
    // dropped below. Empty entries count towards the limit too.
    while (start <= ExPower.size() && read++ < MaxExtraPowerEntries) {
        size_t end = ExPower.find(';', start);
        std::string entry = ExPower.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t eq = entry.find('=');
        // Without an equals sign eq is npos, and substr then takes the whole entry as the name.
        std::string name = Trim(entry.substr(0, eq));
        if (!name.empty())
            out.emplace_back(name, eq != std::string::npos && Trim(entry.substr(eq + 1)) == "Y");
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// Picks one of three groups of right numbers by who owns the record: the user, someone in one of
// the user's groups, or anyone else. The user's own records use the very numbers ApplyRights reads
// when there are no record-level rights.
TRecordRights RecordRightsFor(const TRightSet& Rights, const std::string& Creator, const std::string& Group,
                              const std::string& User, const std::string& GroupList) {
    // Each list must hold six numbers in the order of the fields of TRecordRights: modify, delete,
    // confirm, unconfirm, print, void. The lambda reads all six without looking at the length.
    auto from = [&](std::initializer_list<int> e) {
        const int* x = e.begin();
        return TRecordRights{Rights.Contains(x[0]), Rights.Contains(x[1]), Rights.Contains(x[2]),
                             Rights.Contains(x[3]), Rights.Contains(x[4]), Rights.Contains(x[5])};
    };
    // A record with no creator counts as the user's own. That includes a data set without a
    // CREATOR field, for which RecordScrolled passes an empty text.
    if (Creator.empty() || Creator == User) return from({38, 39, 40, 41, 42, 45});
    // The quotes are part of what is searched for, so group A1 is not found inside 'A10'. Either
    // kind of quote will do.
    const bool inGroup = GroupList.find("'" + Group + "'") != std::string::npos ||
                         GroupList.find("\"" + Group + "\"") != std::string::npos;
    if (inGroup) return from({47, 48, 49, 50, 51, 52});
    return from({54, 55, 56, 57, 58, 59});
}

// Keeps the first of equal items, in their order, and drops empty ones: "A, B,A,,b" becomes
// "A,B,b". Case counts in the comparison.
void MergeUniqueList(const std::string& List, std::string& Result) {
    std::vector<std::string> kept;
    for (const std::string& raw : Split(List, ',')) {
        std::string item = Trim(raw);
        if (!item.empty() && std::find(kept.begin(), kept.end(), item) == kept.end()) kept.push_back(item);
    }
    // Cleared only after List has been split into copies, so the same string may be passed as both
    // arguments.
    Result.clear();
    for (const std::string& item : kept) Result += (Result.empty() ? "" : ",") + item;
}

// Brings a "dataset:field,field" list to one entry per data set, matching names without regard to
// case. "cdsMain:A,B;cdsBody:C;CDSMAIN:B,D" becomes "cdsBody:C;CDSMAIN:A,B,D": the merged entry
// moves to the end and takes the later spelling.
std::string RebuildFieldList(const std::string& List) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& raw : Split(List, ';')) {
        std::string entry = Trim(raw);
        size_t colon = entry.find(':');
        // An entry without a colon names no data set and is dropped.
        if (colon == std::string::npos) continue;
        std::string name = Trim(entry.substr(0, colon));
        std::string fields = WithoutBlanks(entry.substr(colon + 1));
        // An entry without fields is dropped, so a caller may append "cdsMain:" with nothing
        // behind it.
        if (name.empty() || Trim(fields).empty()) continue;
        auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return SameText(e.first, name); });
        if (it != entries.end()) {
            // The earlier fields are put in front so that they keep their order, and they are
            // copied before erase makes the iterator invalid.
            fields = it->second + "," + fields;
            entries.erase(it);
        }
        std::string merged;
        MergeUniqueList(fields, merged);
        // Fields made of commas alone, such as ",", leave nothing after the merge.
        if (!merged.empty()) entries.emplace_back(name, merged);
    }
    std::string out;
    for (const auto& [name, fields] : entries) out += (out.empty() ? "" : ";") + name + ":" + fields;
    return out;
}

// Answers whether the desktop may open a checked-out file, in steps that each end in a refusal:
// the folder, the path, the kind of file, its mode and its type. The disk is asked through calls
// that report errors as values, so a missing file is a plain false.
bool IsViewableDocument(const std::string& Folder, const std::string& FileName, std::string& Resolved) {
    namespace fs = std::filesystem;
    if (Folder.empty() || FileName.empty()) return false;
    // Only from the user's own folder, closed to others, so that nothing planted there is shown.
    if (!PrivateFolderFault(Folder).empty()) return false;
    std::error_code ec;
    // The folder with every link resolved, so it can be compared with the file's path resolved in
    // the same way.
    const fs::path folder = fs::canonical(fs::path(Folder), ec);
    if (ec) return false;
    // A bare name is looked for in the folder and not in the program's current directory.
    fs::path given(FileName);
    if (given.is_relative()) given = fs::path(Folder) / given;
    // The file's path below the folder, worked out from the text alone. The next step asks the
    // disk for the real path; if "a" in "a/b.pdf" is a link, the two disagree and the file is
    // refused.
    const fs::path below = given.lexically_normal().lexically_relative(fs::path(Folder).lexically_normal());
    const fs::path file = fs::canonical(given, ec);
    if (ec) return false;
    // No link between the folder and the file: the file is where its name says it is.
    if (below.empty() || file != folder / below) return false;
    // Inside the folder, component by component, and not the folder itself.
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    // All of the folder's components must be used up and at least one of the file's must remain.
    // Comparing whole components keeps "/x/docs/f" from passing as inside "/x/doc".
    if (f != folder.end() || p == file.end()) return false;
    struct stat st {};
    // Directories, pipes and devices are refused along with a file that can no longer be read.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // One execute bit is enough to refuse, whether it is set for the owner, the group or others.
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return false;
    // Lower case first, so ".EXE" meets the same entry as ".exe".
    const std::string ext = LowerCase(file.extension().string());
    for (const char* launcher : kLauncherTypes)
        if (ext == launcher) return false;
    // Set only on success. Callers have to open this path and not the name they passed in, because
    // this is the one the checks were made on.
    Resolved = file.string();
    return true;
}

// Builds only the wrapper; the automation object itself is created when a check-out is asked for.
std::unique_ptr<IDocumentStore> CreateAutomationDocumentStore() { return std::make_unique<TAutomationDocumentStore>(); }

// Runs for each screen that is built, so it sets a handler only where there is none. One installed
// earlier by someone else is kept.
void InstallDesktopOpener() {
    if (!HasShellVerbHandler("open"))
        SetShellVerbHandler("open", [](const std::string& file) {
            // fromLocalFile takes the text as a path, so characters such as '#' or '%' in a file
            // name stay part of the name.
            return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size()))));
        });
    // Web pages only: whatever else an address names is never handed to the desktop.
    if (!HasShellVerbHandler("openurl"))
        SetShellVerbHandler("openurl", [](const std::string& address) {
            // Strict mode turns a malformed address down instead of repairing it into something
            // else.
            const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())), QUrl::StrictMode);
            if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") || url.host().isEmpty()) return false;
            return QDesktopServices::openUrl(url);
        });
}

// ---- the screen ----------------------------------------------------------------------------------------

TfrmBase::TfrmBase(TComponent* owner) : TfrmRadical(owner) { InstallDesktopOpener(); }

// Called here while this class's members still exist; by the time a base class's destructor runs
// they are gone.
TfrmBase::~TfrmBase() { BeforeDestruction(); }

// Null when there is no data module and also when it is of a class not derived from TdmBase, so
// the result is tested before use.
TdmBase* TfrmBase::BaseModule() const { return dynamic_cast<TdmBase*>(DataModule); }

// Ignores an index the status bar does not have, so a screen with fewer panels, or without a
// status bar, needs no special case.
void TfrmBase::SetStatusPanel(int Index, const std::string& Text) {
    if (!Status || Index < 0 || Index >= Status->Panels()->Count()) return;
    Status->Panels()->Items(Index)->SetText(Text);
}

namespace {
// Set once by the dialogs' unit when the program starts; read by every screen.
std::atomic<TfrmBase::TSearchDialogFactory> searchDialogFactory{nullptr};
}  // namespace

// Reaches the screens whose FormCreate runs afterwards; a screen already created keeps the dialog
// it has, or none.
void TfrmBase::SetSearchDialogFactory(TSearchDialogFactory Factory) { searchDialogFactory = Factory; }

void TfrmBase::FormCreate(TObject* Sender) {
    // Filled before the buttons are refreshed, since the refresh is what makes them take their
    // pictures.
    FillToolImages(ImageList1);
    // The buttons took their pictures when the definition was read, from a list still empty.
    if (ToolBar1)
        for (int i = 0; i < ToolBar1->ButtonCount(); ++i) ToolBar1->Buttons(i)->Refresh();
    TfrmRadical::FormCreate(Sender);
    // The factory is read once into a local, so the test and the call use the same value. A search
    // dialog set beforehand is kept.
    if (TSearchDialogFactory factory = searchDialogFactory; factory && !SearchDialog) SetSearchDialog(factory(*this));
    // Comes last, so that the controls show the rights before the user can reach them.
    ApplyRights();
}

void TfrmBase::FormClose(TObject* Sender, TCloseAction& Action) {
    TfrmRadical::FormClose(Sender, Action);
    // Only a query dialog owned by this screen is destroyed; one that belongs to another owner is
    // left to it.
    if (auto* dialog = dynamic_cast<TComponent*>(QBEForm); dialog && dialog->Owner() == this) {
        // Cleared before the delete, because the dialog's destruction can call Notification, which
        // would otherwise cast a pointer to a half-destroyed object.
        QBEForm = nullptr;
        delete dialog;
    }
}

void TfrmBase::Notification(TComponent* component, TOperation operation) {
    TfrmRadical::Notification(component, operation);
    if (operation != TOperation::opRemove) return;
    // The dialogs are held as interfaces, whose address can differ from the component's; the cast
    // makes the two pointers comparable. Without this step the screen would go on using a
    // destroyed dialog.
    if (component == dynamic_cast<TComponent*>(QBEForm)) QBEForm = nullptr;
    if (component == dynamic_cast<TComponent*>(SearchDialog)) SearchDialog = nullptr;
}

void TfrmBase::SetQueryDialog(IQueryDialog* Dialog) {
    QBEForm = Dialog;
    // Asks to be told when the dialog goes away; Notification then clears QBEForm. An
    // implementation that is no component gives no such notice, so it has to outlive its use here.
    if (auto* c = dynamic_cast<TComponent*>(Dialog)) FreeNotification(c);
    // Query is enabled only while there is a dialog, so the controls are worked out again.
    UpdateControls();
}

// Needs no update of the controls: MenuItem11Click works out the state of the search item when it
// is called.
void TfrmBase::SetSearchDialog(IGridSearchDialog* Dialog) {
    SearchDialog = Dialog;
    if (auto* c = dynamic_cast<TComponent*>(Dialog)) FreeNotification(c);
}

void TfrmBase::InitSettings() {
    TfrmRadical::InitSettings();
    // True makes ViewDocument ask the check for an item first; false selects its other check.
    DocViewItemMode = true;
    SaveFailed = false;
    Preview = false;
}

// ---- edit state and enabling ------------------------------------------------------------------------------

void TfrmBase::SetEditState(TEditState State) {
    // Stored before the controls are updated, so whatever the update sets off already sees the new
    // state.
    EditState = State;
    // The state's number plus one is the mode EditStateText expects. A state above esAdd is only
    // stored; neither the panel nor the controls change.
    if (State <= esAdd) ShowEditState(static_cast<uint8_t>(State + 1));
}

// Shows a mode without storing it: EditState belongs to SetEditState. ConnectData uses this to
// show browsing when the screen opens.
void TfrmBase::ShowEditState(uint8_t Mode) {
    const std::string codePage = UICodePage();
    std::string text = EditStateText(Mode, codePage);
    if (!text.empty()) {
        // Only the Chinese text needs converting, and only when the screen displays in converted
        // form. The English words go out as they are.
        if (Converted && (codePage == "950" || codePage == "936")) {
            OleVariant converted;
            ConvertVariant(DisplayConvertMode(), OleVariant(text), converted);
            text = converted.AsString();
        }
        SetStatusPanel(0, text);
    }
    // Runs even when there is no text for the mode, so the controls follow the data set in any
    // case.
    UpdateControls();
}

// Collects the facts, has CommandEnabling decide, and writes the answer to the buttons and menu
// items. It has to run after each change of rights, edit state, record or query dialog, as nothing
// here is worked out by the controls themselves.
void TfrmBase::UpdateControls() {
    TdmBase* dm = BaseModule();
    if (!dm) return;
    TDataSet* cds = dm->cdsMain;
    TEnablingInput in;
    in.Editing = IsEditing(cds);
    // Being at the first and the last position at once means there are no records. A closed data
    // set counts as empty.
    in.HasData = cds && cds->Active() && !(cds->Bof() && cds->Eof());
    in.Flags = FOperationFlags;
    in.CanAdd = CanAdd;
    in.CanQuery = CanQuery;
    in.CanModify = CanModify;
    in.CanDelete = CanDelete;
    in.CanPrint = CanPrint;
    in.QueryDialog = QBEForm != nullptr;
    in.HasDocumentFields = !DocumentFields.empty();
    const TCommandEnabling e = CommandEnabling(in);
    // Pairs each button and its menu item with the same decision, so the two cannot drift apart. A
    // screen may lack some of them; null entries are skipped below.
    const std::pair<TComponent*, bool> table[] = {
        {btnAdd, e.Add},         {miAdd, e.Add},          {btnQuery, e.Query},     {miQuery, e.Query},
        {btnEdit, e.Modify},     {miEdit, e.Modify},      {btnDelete, e.Delete},   {miDelete, e.Delete},
        {btnPrint, e.Print},     {btnFirst, e.Navigate},  {btnPrior, e.Navigate},  {btnNext, e.Navigate},
        {btnLast, e.Navigate},   {miFirst, e.Navigate},   {miPrior, e.Navigate},   {miNext, e.Navigate},
        {miLast, e.Navigate},    {miExit, e.Exit},        {miViewItem, e.ViewDocument},
    };
    for (const auto& [component, enabled] : table)
        if (component) SetEnabledOf(component, enabled);
    // This item is hidden as well as disabled when there is no document to view.
    if (miViewItem) miViewItem->SetVisible(e.ViewDocument);
    // The extra power has the last word for the components it names.
    for (const auto& [name, enabled] : ExtraPowerEntries(ExPower)) {
        // Applied after the table, so an entry with Y enables a component the table has just
        // disabled. Since it is part of this method, each later update applies it again.
        TComponent* c = FindComponent(name);
        if (c && GetPropInfo(c, "Enabled")) SetOrdinalIfPublished(c, "Enabled", enabled);
    }
}

// Rebuilds the permission flags from the right numbers and refreshes the controls. It can be
// called any number of times, as it keeps nothing from an earlier call.
void TfrmBase::ApplyRights() {
    const TRightSet& r = Rights;
    CanQuery = r.Contains(37);
    FieldSetAVisible = r.Contains(32);
    FieldSetAReadOnly = r.Contains(34);
    FieldSetBVisible = r.Contains(33);
    FieldSetBReadOnly = r.Contains(35);
    CanAdd = r.Contains(36);
    CanSendWorkflow = r.Contains(43);
    SpareRight = r.Contains(44);
    // With record-level rights these six follow the record (RecordScrolled).
    if (!r.Contains(31)) {
        // Skipped under right 31. RecordScrolled sets the same six and then calls this method,
        // which would otherwise overwrite them.
        CanModify = r.Contains(38);
        CanDelete = r.Contains(39);
        CanConfirm = r.Contains(40);
        CanUnconfirm = r.Contains(41);
        CanPrint = r.Contains(42);
        CanVoid = r.Contains(45);
    }
    UpdateControls();
}

// Works out what may be done with the record now current and shows its position. It has to run on
// each move of the cursor under record-level rights, or the commands would keep the former
// record's permissions.
void TfrmBase::RecordScrolled(TDataSet* DataSet) {
    if (Rights.Contains(31) && DataSet) {
        // A closed data set or a missing field reads as an empty text, and an empty creator means
        // the record is treated as the user's own.
        auto text = [&](const char* name) {
            TField* f = DataSet->Active() ? DataSet->FindField(name) : nullptr;
            return f ? f->AsString() : std::string();
        };
        const TRecordRights own = RecordRightsFor(Rights, text("CREATOR"), text("USR_GROUP"),
                                                  FBrokers ? FBrokers->UserID : std::string(), GroupList);
        CanModify = own.Modify;
        CanDelete = own.Delete;
        CanConfirm = own.Confirm;
        CanUnconfirm = own.Unconfirm;
        CanPrint = own.Print;
        CanVoid = own.Void;
    }
    // Leaves the six flags set above alone and passes all of them on to the controls.
    ApplyRights();
    TdmBase* dm = BaseModule();
    const int count = dm ? dm->ServerRecordCount : 0;
    const int recNo = DataSet && DataSet->Active() ? DataSet->RecNo() : 0;
    // Shows "3/120" on the third of 120 records, and "120" alone when there is no record number.
    // The total is the server's count, which can be more than what has been fetched.
    SetStatusPanel(3, recNo > 0 ? IntToStr(recNo) + "/" + IntToStr(count) : IntToStr(count));
}

// ---- commands -----------------------------------------------------------------------------------------------

TfrmBase::TCommandSnapshot TfrmBase::SnapshotForCommand() const {
    // Taken before a command does anything; RestoreAfterFailure compares the screen with it.
    TCommandSnapshot s;
    s.State = EditState;
    TdmBase* dm = BaseModule();
    // Also true without a data module, where there is no edit that a restore could cancel.
    s.WasBrowsing = !(dm && IsEditing(dm->cdsMain));
    s.Condition = headCondition_;
    s.OrderBy = headOrderBy_;
    // The count and not the condition tells whether the head was reopened, since a command may
    // reopen it with the same condition.
    s.Requeries = headRequeries_;
    return s;
}

// Undoes a failed command in order: the edit it began, the query it replaced, then the state and
// the controls. Being noexcept, it would end the program if an error got out, so each step that
// can raise has its own catch.
void TfrmBase::RestoreAfterFailure(const TCommandSnapshot& Saved) noexcept {
    // Each repair stands alone: one failing must not keep the others from running.
    TdmBase* dm = BaseModule();
    TDataSet* cds = dm ? dm->cdsMain : nullptr;
    // Only an edit begun by the command is cancelled. One that was already open before it holds
    // the user's typing and stays.
    if (cds && Saved.WasBrowsing && IsEditing(cds)) {
        try {
            cds->Cancel();
        } catch (...) {
        }
    }
    // If Add has reopened the head with its empty condition and Append then raises, the count is
    // one above the saved one, and the former records are queried again.
    if (cds && headRequeries_ != Saved.Requeries) {
        try {
            QueryDataSet(cds, Saved.Condition, Saved.OrderBy);
        } catch (...) {
        }
    }
    // Set directly and not through SetEditState, so the state is right even if showing it raises.
    EditState = Saved.State;
    try {
        ShowEditState(static_cast<uint8_t>(EditState + 1));
    } catch (...) {
    }
}

bool TfrmBase::Add(bool /*Reset*/) {
    TdmBase* dm = BaseModule();
    if (!dm) return false;
    return RunCommand([&] {
        dm->RefreshServerDate();
        // "1=2" matches no record: the head opens with its fields but without rows, and the new
        // record stands alone.
        QueryDataSet(dm->cdsMain, "1=2", dm->KeyFields);
        // The data module's new-record handling reads the add state, so it is set before the append;
        // the second call shows the controls for the inserting data set.
        SetEditState(esAdd);
        dm->cdsMain->Append();
        SetEditState(esAdd);
        return true;
    });
}

bool TfrmBase::Modify() {
    TdmBase* dm = BaseModule();
    if (!dm) return false;
    return RunCommand([&] {
        // Rights are asked before the edit begins. Returning false here leaves the state and the
        // record as they were.
        if (!dm->CheckDataRights()) return false;
        // The record has to be in browse state, so a second call during an edit does nothing and
        // returns false.
        if (!HasCurrentRecord(dm->cdsMain)) return false;
        dm->RefreshServerDate();
        // The first call lets whatever Edit sets off see the modify state. UpdateControls goes by
        // the data set's own state, which is still browsing here, so the call is repeated after
        // Edit to disable the commands.
        SetEditState(esModify);
        dm->cdsMain->Edit();
        SetEditState(esModify);
        return true;
    });
}

bool TfrmBase::Delete(bool Confirm) {
    TdmBase* dm = BaseModule();
    if (!dm) return false;
    return RunCommand([&] {
        TwwClientDataSet* cds = dm->cdsMain;
        // The rights check is reached only when there is a record for it to judge.
        bool allowed = HasCurrentRecord(cds) && dm->CheckDataRights();
        if (allowed && Confirm)
            allowed = FBrokers->ShowMessageByCode("C", "000001", {std::string()}, 936, true, mbCancel) == mrOk;
        bool result = false;
        if (allowed) {
            // A delete the server refuses (its errors, or a raise) is a failure like any other: the
            // change goes back, so the record stays on screen as it stays on the server.
            std::string failure;
            // Taken before the delete moves the cursor, so that a failed delete can bring the user
            // back to the same record.
            const TBookmark current = cds->GetBookmark();
            try {
                CascadeDelete(cds, true, true);
                // Zero allows no errors at all, so a single refused row makes the whole delete
                // count as failed.
                const int errors = cds->ApplyUpdates(0);
                if (errors == 0)
                    result = true;
                else
                    failure = "the server refused the delete (" + IntToStr(errors) + " error(s))";
            } catch (const EAbort&) {
                failure = "aborted";
            } catch (const std::exception& e) {
                failure = e.what();
            }
            if (!result) {
                // Logged before the repair, so the cause is on record even if the repair fails
                // too.
                WriteAlertLog("BaseCF-484", failure, "D");
                try {
                    if (cds->Active()) {
                        // An edit still open is cancelled first; after that CancelUpdates drops
                        // the logged delete and the record comes back.
                        if (IsEditing(cds)) cds->Cancel();
                        cds->CancelUpdates();
                        // Checked because the rows may have changed meanwhile, and moving to a
                        // lost bookmark could fail.
                        if (cds->BookmarkValid(current)) cds->GotoBookmark(current);
                    }
                } catch (const std::exception& e) {
                    WriteAlertLog("BaseCF-484", e.what(), "D");
                }
                FBrokers->ShowMessageByCode("E", "000007", {});
            }
        }
        // Reached whether the delete was done, declined or refused, so the screen always ends in
        // browsing here.
        SetEditState(esBrowse);
        return result;
    });
}

void TfrmBase::DiscardEdits() {
    // Relies on the caller having made sure of the data module; Cancel does so before it gets
    // here.
    TwwClientDataSet* cds = BaseModule()->cdsMain;
    // Two layers are undone: Cancel drops the record being typed, and CancelUpdates drops changes
    // already posted to the log but not sent to the server.
    cds->Cancel();
    if (cds->Active()) cds->CancelUpdates();
    SetEditState(esBrowse);
}

// Returns true when the screen is free to go on or to close, and false when the user wants to keep
// editing. FormCloseQuery uses the result as its own answer.
bool TfrmBase::Cancel(bool Confirm) {
    TdmBase* dm = BaseModule();
    if (!dm) return true;
    return RunCommand([&] {
        TwwClientDataSet* cds = dm->cdsMain;
        // Typing still in the focused editor counts as well, or Esc would throw it away without a
        // question.
        const bool changes = HasUserChanges(cds) || HasUnwrittenInput(ActiveControl(), cds);
        bool goOn = true;
        if (changes && Confirm)
            goOn = FBrokers->ShowMessageByCode("C", EditState == esAdd ? "000004" : "000002", {std::string()}, 936, true,
                                               mbOK) == mrOk;
        if (goOn) {
            DiscardEdits();
            if (OneRecordMode) {
                // A screen opened for a single record gives back an unassigned result after a
                // cancel, and closes its data so that nothing of the record is left.
                FResultValue = OleVariant();
                cds->Close();
            }
            return true;
        }
        // A modification whose save failed is not kept behind the user's back.
        if (EditState == esModify && SaveFailed && !KeepEditsOnSaveError()) DiscardEdits();
        // False even when the edits were dropped just above: the user declined the cancel, so a
        // close in progress has to stop.
        return false;
    });
}

// True says only that the close was asked for; FormCloseQuery may still refuse it.
bool TfrmBase::Exit() {
    Close();
    return true;
}

void TfrmBase::QueryDataSet(TDataSet* DataSet, const std::string& Condition, const std::string& OrderBy) {
    TdmBase* dm = BaseModule();
    if (!dm || !DataSet) return;
    // Only the head's query is remembered. Reopening any other data set leaves the condition, the
    // order and the count alone.
    if (DataSet == dm->cdsMain) {
        if (BuildFeatures().KeepLastCondition) {
            LastCondition = Condition;
            LastOrderBy = OrderBy;
        }
        // Its result is not used: the head opens whether or not the colour data could be read.
        if (BuildFeatures().ColorManagement) OpenColorData(Condition, OrderBy);
        headCondition_ = Condition;
        headOrderBy_ = OrderBy;
        // Counted before the opening, so an opening that raises also counts and
        // RestoreAfterFailure asks for the former records again.
        ++headRequeries_;
    }
    dm->OpenForCompany(DataSet, Condition, OrderBy);
}

namespace {

// Reopens the colour data with [condition, order], as the head is opened, without the head's error box.
bool ReopenColorData(TdmBase* dm, const std::string& Condition, const std::string& OrderBy) {
    TClientDataSet* cds = dm ? dm->cdsMainColor : nullptr;
    if (!cds) return false;
    try {
        cds->Close();
        // Handed over between Close and Open. The condition goes out as wide text converted from
        // code page 936; the order is passed on as it is.
        cds->DataRequest(OleVariant::ArrayOf({OleVariant(CodePageToWide(Condition, 936)), OleVariant(OrderBy)}));
        cds->Open();
        return true;
    } catch (const std::exception&) {
        return false;   // the screens check whether the colour data is open before using it
    }
}

}  // namespace

bool TfrmBase::OpenColorData(const std::string& Condition, const std::string& OrderBy) {
    if (!ReopenColorData(BaseModule(), Condition, OrderBy)) return false;
    try {
        // Called only with the data open. An error in this step is turned into false like a failed
        // opening, so colouring cannot stop the query that caused it.
        AfterColorDataOpen();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Narrows the colour data to the current head record, with a condition built from its key fields.
// For the keys A and B of table T this takes the form T.A=... and T.B=..., with each value written
// by SqlLiteral.
bool TfrmBase::RefreshColorData() {
    TdmBase* dm = BaseModule();
    if (!dm) return false;
    try {
        std::string condition;
        for (const std::string& name : KeyNames(dm->KeyFields)) {
            TField* f = dm->cdsMain->FindField(name);
            // A key name the head has no field for is left out of the condition.
            if (!f) continue;
            std::string qualified;
            QualifyFieldName(dm->MainTable, f->FieldName(), qualified);
            // Tells SqlLiteral how to write the value; a type not listed below is passed as not
            // numeric.
            bool numeric = false;
            switch (f->DataType()) {
                case TFieldType::ftSmallint: case TFieldType::ftInteger: case TFieldType::ftWord:
                case TFieldType::ftFloat: case TFieldType::ftBytes:
                    numeric = true;
                    break;
                default:
                    break;
            }
            condition += (condition.empty() ? "" : " and ") + qualified + "=" + SqlLiteral(f->AsString(), numeric);
        }
        // Set before the reopening, so it holds the key condition even if the colour data cannot
        // be opened.
        LastCondition = condition;
        if (!ReopenColorData(dm, condition, "")) return false;
        AfterColorDataOpen();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TfrmBase::RefreshQuery() {
    TdmBase* dm = BaseModule();
    // Without the query dialog there is no current condition to repeat.
    if (!dm || !QBEForm) return;
    // Takes the condition and the order from the dialog as they are now, not from what the last
    // query stored.
    QueryDataSet(dm->cdsMain, QBEForm->GetWhere(), QBEForm->OrderByText());
}

void TfrmBase::FormCloseQuery(TObject*, bool& CanClose) {
    // While browsing CanClose is left as the caller set it, so the close goes on without a
    // question.
    if (!DataModule || EditState == esBrowse) return;
    // A save or cancel that raises refuses the close, so the screen and what was typed stay; its error is
    // shown here as the command would show it, since the close goes on without it otherwise.
    try {
        // Nothing the user changed: let go without a question, as Cancel lets it go.
        TdmBase* dm = BaseModule();
        // The same two tests as in Cancel, so closing and Esc agree on when there is something to
        // lose.
        if (dm && !HasUserChanges(dm->cdsMain) && !HasUnwrittenInput(ActiveControl(), dm->cdsMain)) {
            // Still goes through Cancel, which takes the record out of editing before the screen
            // closes.
            CanClose = Cancel(false);
            return;
        }
        // Yes saves, No cancels without asking again, and any other answer keeps the screen open.
        // A save that returns false keeps it open as well.
        const int answer = FBrokers->ShowMessageByCode("D", EditState == esModify ? "000002" : "000001", {});
        if (answer == mrYes)
            CanClose = Save();
        else if (answer == mrNo)
            CanClose = Cancel(false);
        else
            CanClose = false;
    } catch (...) {
        CanClose = false;
        // Called inside the handler, while the caught exception is still the current one.
        QwShowCaught();
    }
}

void TfrmBase::FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
    TfrmRadical::FormKeyDown(Sender, Key, Shift);
    // The root's handler runs first and may set Key to 0; the key then no longer matches and
    // nothing more happens here.
    if (!DataModule || Key != VK_ESCAPE) return;
    if (EditState == esBrowse)
        Exit();
    else
        Cancel(true);
    // Esc is the screen's: the focused control's own Esc (dropping what was typed) would undo the answer.
    Key = 0;
}

void TfrmBase::FormKeyPress(TObject* Sender, TKeyChar& Key) {
    // Esc's character follows its key-down, which the screen has taken (FormKeyDown).
    if (DataModule && Key == 0x1B) {
        // Zero takes the character away, and the return keeps it from the root's handler too.
        Key = 0;
        return;
    }
    TfrmRadical::FormKeyPress(Sender, Key);
}

// ---- menu and tool bar handlers ---------------------------------------------------------------------------

void TfrmBase::miAddClick(TObject*) { Add(true); }
void TfrmBase::miQueryClick(TObject*) {
    // Disabled until the query dialog exists; a click that still arrives asks nothing.
    if (QBEForm) Query();
}
void TfrmBase::miEditClick(TObject*) { Modify(); }
void TfrmBase::miDeleteClick(TObject*) { Delete(true); }
void TfrmBase::miViewItemClick(TObject*) { ViewDocument(); }

void TfrmBase::miFirstClick(TObject*) {
    if (TdmBase* dm = BaseModule()) dm->cdsMain->First();
}

void TfrmBase::miPriorClick(TObject*) {
    TdmBase* dm = BaseModule();
    // A record number of 1 is the first record and 0 means there is none; in both cases there is
    // nowhere to go back to.
    if (dm && dm->cdsMain->RecNo() > 1) dm->cdsMain->Prior();
}

void TfrmBase::miNextClick(TObject*) {
    TdmBase* dm = BaseModule();
    if (!dm) return;
    // At the end of the fetched rows the second move lets the data module fetch the next packet.
    dm->cdsMain->Next();
    if (dm->cdsMain->Eof()) dm->cdsMain->Next();
}

void TfrmBase::miLastClick(TObject*) {
    if (TdmBase* dm = BaseModule()) dm->FetchNextPacketOrLast(dm->cdsMain);
}

void TfrmBase::NGClick(TObject*) { SaveGridViews(); }

void TfrmBase::MenuItem11Click(TObject*) {
    // The search dialog comes with its own unit; until it is there the item stays disabled.
    if (mnSearch) mnSearch->SetEnabled(SearchDialog && DataGridOf(ActiveControl()));
}

void TfrmBase::miToolBarClick(TObject*) {
    if (!miToolBar) return;
    // The item's check mark holds the setting: it is turned first, and the tool bar then follows
    // it.
    miToolBar->SetChecked(!miToolBar->Checked());
    if (ToolBar1) ToolBar1->SetVisible(miToolBar->Checked());
}

void TfrmBase::miManagerClick(TObject*) {
    if (!miManager) return;
    miManager->SetChecked(!miManager->Checked());
    // Follows the new check mark. ConnectData hides the audit fields when the screen opens, so
    // checking the item brings them up.
    if (TdmBase* dm = BaseModule()) dm->ShowAuditFields(miManager->Checked());
}

void TfrmBase::mnSearchClick(TObject*) {
    TwwDBGrid* grid = DataGridOf(ActiveControl());
    TdmBase* dm = BaseModule();
    // Leaves before the guard below is built, so the fetch setting is not touched when there is
    // nothing to search.
    if (!SearchDialog || !grid) return;
    // The fetch on scroll stays off while the dialog moves the cursor, and comes back however it ends.
    struct FetchOff {
        TdmBase* dm;
        bool saved;
        // Remembers the setting as it was, because the fetch may already have been off and must
        // then stay off. Without a data module the guard does nothing.
        explicit FetchOff(TdmBase* d) : dm(d), saved(d ? d->FetchOnScroll : false) {
            if (dm) dm->FetchOnScroll = false;
        }
        // The destructor runs on a normal return and also when the dialog raises, which a plain
        // assignment after Execute would not.
        ~FetchOff() {
            if (dm) dm->FetchOnScroll = saved;
        }
        // A copy would restore the setting a second time, at the end of its own life.
        FetchOff(const FetchOff&) = delete;
        FetchOff& operator=(const FetchOff&) = delete;
    } off(dm);
    SearchDialog->Execute(grid);
}

void TfrmBase::miExitClick(TObject*) { Close(); }

void TfrmBase::qwSearchDialog1SelectField(TObject*, const std::string& FieldName) {
    TwwDBGrid* grid = DataGridOf(ActiveControl());
    // Each link may be missing: no grid in focus, a grid without a data source, or a source
    // without a data set. In all these cases the choice is ignored.
    TDataSet* ds = grid && grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
    if (TField* f = ds ? ds->FindField(FieldName) : nullptr) grid->SetSelectedField(f);
}

void TfrmBase::qwSearchDialog1BeforeSearch(TObject*, const std::string& SearchText, bool& CanSearch) {
    // With something to search for, CanSearch is left as the caller set it.
    if (!SearchText.empty()) return;
    OleVariant text;
    ConvertByDisplayMode(OleVariant(std::string("查找的值不可为空。")), text);
    FBrokers->ShowMessageByCode("E", "000032", {text.AsString()});
    CanSearch = false;
}

void TfrmBase::qwSearchDialog1AfterSearch(TObject*, const std::string& SearchText, bool Found) {
    if (Found) return;
    OleVariant text;
    // Converted with its %s still in place and filled in afterwards, so the words the user typed
    // are shown unconverted.
    ConvertByDisplayMode(OleVariant(std::string("\"%s\"没有找到")), text);
    FBrokers->ShowMessageByCode("E", "000032", {Format(text.AsString(), {SearchText})});
}

// Fits the search dialog to the screen before it is shown: font, texts and the field chosen first.
// The dialog's own caption goes by the system code page, while the captions of its components go
// by the screen's display mode.
void TfrmBase::qwSearchDialog1InitDialog(TObject*, TCustomForm* Dialog) {
    if (!Dialog) return;
    if (ToolBar1) Dialog->SetFont(ToolBar1->Font());
    OleVariant caption;
    // Brought back to its unconverted form first, so the conversion below starts from the original
    // text.
    RevertByDisplayMode(OleVariant(Dialog->Caption()), caption);
    std::string text = caption.AsString();
    std::string sys;
    GetSysCodePage(sys);
    if (sys == "950" && QwConverter) text = QwConverter->GBToBig5(text);   // mode 2
    Dialog->SetCaption(text);
    for (int i = 0; i < Dialog->ComponentCount(); ++i) {
        TComponent* c = Dialog->Components(i);
        const TPropInfo* p = GetPropInfo(c, "Caption");
        // Components without a text caption are passed over; the published name decides, not the
        // class.
        if (!p || !IsStringKind(p->Kind())) continue;
        OleVariant converted;
        ConvertByDisplayMode(OleVariant(GetStrProp(c, "Caption")), converted);
        SetStrProp(c, "Caption", converted.AsString());
    }
    try {
        TwwDBGrid* grid = DataGridOf(ActiveControl());
        TField* selected = grid ? grid->SelectedField() : nullptr;
        auto* fields = dynamic_cast<TComboBox*>(Dialog->FindComponent("cbbFields"));
        if (selected && fields) {
            // Matched by the label the user sees, not by the field name. A label that is not in
            // the list gives a negative index, and the selection stays.
            const int index = fields->Items()->IndexOf(selected->DisplayLabel());
            if (index >= 0) fields->SetItemIndex(index);
        }
    } catch (const std::exception&) {
        // The preselection is a courtesy; the first field stays chosen.
    }
}

// ---- open sequence ---------------------------------------------------------------------------------------

void TfrmBase::ConnectData() {
    // Nothing at all, not even the root's step, without a data module.
    if (!DataModule) return;
    TfrmRadical::ConnectData();
    TdmBase* dm = BaseModule();
    if (dm) {
        // The audit fields start hidden; miManagerClick shows them on request.
        dm->ShowAuditFields(false);
        // All data sources are replaced before AfterDataSourcesReady is called, since that step
        // counts on finding them ready.
        for (int i = 0; i < dm->ComponentCount(); ++i)
            if (auto* source = dynamic_cast<TDataSource*>(dm->Components(i))) ReplaceDataSource(source);
        dm->AfterDataSourcesReady();
        ShowEditState(1);
        // Called once by hand, so the permissions and the record count are right for the first
        // record, before any move of the cursor.
        RecordScrolled(dm->cdsMain);
    }
    // Needs only the data module's root class, so it also runs for a module that is not a TdmBase.
    SetStatusPanel(4, DataModule->MIDAS.Address + " - " + IntToStr(DataModule->MIDAS.Port));
}

void TfrmBase::SetupScreen() {
    if (DataModule) {
        TfrmRadical::SetupScreen();
        // The read-only right is asked first and outweighs the visible one. With 34 the set is
        // shown but locked; with 32 alone it is left as it is; with neither it is hidden. Set B
        // follows the same pattern with 35 and 33.
        if (Rights.Contains(34))
            ApplyFieldRight(FieldSetA, "ReadOnly");
        else if (!Rights.Contains(32))
            ApplyFieldRight(FieldSetA, "Disabled");
        if (Rights.Contains(35))
            ApplyFieldRight(FieldSetB, "ReadOnly");
        else if (!Rights.Contains(33))
            ApplyFieldRight(FieldSetB, "Disabled");
        // "1" hides both lists, "2" only FieldListD and "3" only FieldListC; any other value hides
        // neither.
        const std::string sys024 = FBrokers->SysParam("SYS024");
        if (sys024 == "1" || sys024 == "3") ApplyFieldRight(FieldListC, "Disabled");
        if (sys024 == "1" || sys024 == "2") ApplyFieldRight(FieldListD, "Disabled");
        // A hint whose short part is blank would show an empty tip: a blank in front keeps the long part.
        for (int i = 0; i < ControlCount(); ++i) {
            TControl* c = Controls(i);
            // In "|Long text" the part before the bar is empty, so the hint becomes " |Long text".
            // A hint without a bar is judged as a whole.
            const std::string hint = c->Hint();
            if (!hint.empty() && Trim(hint.substr(0, hint.find('|'))).empty()) c->SetHint(" " + hint);
        }
        if (TdmBase* dm = BaseModule()) dm->LoadNumberDisplaySettings();
    }
    // Read outside the block above, so both settings get a value, true by default, even without a
    // data module.
    IsFocusPageOne = GetUserSettingBool("InputSettings001", "IsFocusPageOne", true);
    IsKeepOnAdd = GetUserSettingBool("InputSettings002", "IsKeepOnAdd", true);
}

// Applies one restriction to the fields of a list and to the components bound to them. "ReadOnly"
// locks, "Disabled" hides the field and cuts its editors loose, and any other mode does nothing.
void TfrmBase::ApplyFieldRight(const std::string& List, const std::string& Mode) {
    TdmRadical* dm = DataModule;
    if (!dm || List.empty()) return;
    const bool readOnly = Mode == "ReadOnly";
    if (!readOnly && Mode != "Disabled") return;
    for (TField* field : dm->FieldsOfList(List)) {
        if (readOnly)
            field->SetReadOnly(true);
        else
            field->SetVisible(false);
        // Treats the editors as well as the field, because an editor has a read-only or enabled
        // state of its own. Several editors may show the same field, so the search does not stop
        // at the first.
        for (int i = 0; i < ComponentCount(); ++i) {
            TComponent* c = Components(i);
            const TPropInfo* p = GetPropInfo(c, "DataField");
            if (!p || !IsStringKind(p->Kind()) || !SameText(GetStrProp(c, "DataField"), field->FieldName())) continue;
            if (readOnly) {
                SetOrdinalIfPublished(c, "ReadOnly", 1);
                // The Tab key then skips the locked editor.
                SetOrdinalIfPublished(c, "TabStop", 0);
            } else {
                // Without its field name the editor no longer shows the value, which disabling
                // alone would leave readable.
                if (p->IsWritable()) SetStrProp(c, "DataField", "");
                SetOrdinalIfPublished(c, "Enabled", 0);
            }
            // The form's own colour makes the editor look like background in both modes.
            SetOrdinalIfPublished(c, "Color", Color());
        }
    }
}

// Reads one setting from the server as XML. No broker, no answer, a text that is empty, too long
// or unreadable, and a missing key all end in the default.
bool TfrmBase::GetUserSettingBool(const std::string& Section, const std::string& Key, bool Default) {
    try {
        if (!FBrokers) return Default;
        TBrokers& b = *FBrokers;
        OleVariant answer;
        b.GetCounter("GetUserDefine",
                     OleVariant::ArrayOf({OleVariant(b.CompanyID), OleVariant(b.UserID), OleVariant(b.ProgramCode),
                                          OleVariant(Section)}),
                     answer);
        const OleVariant& a = answer.Deref();
        // Tested before AsString, which turns both into an empty text.
        if (a.IsEmpty() || a.IsNull()) return Default;
        const std::string text = a.AsString();
        if (text.empty() || text.size() > kMaxSettingsText) return Default;
        TXmlDocument doc;
        if (!doc.LoadXml(text)) return Default;
        // The first child element with the key's name decides, and case counts in the name. Only
        // "True" is true; an element with any other text gives false and not the default.
        for (pugi::xml_node n = doc.DocumentElement().first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_element && Key == n.name()) return XmlNodeText(n) == "True";
        return Default;
    } catch (const std::exception&) {
        return Default;  // a setting that cannot be read is the default, without a message
    }
}

// ---- after show: layouts, grid views, colours, number formats -----------------------------------------------

void TfrmBase::AfterShow() {
    TfrmRadical::AfterShow();
    // Skipped only when the mode is 10 and the build asks for it; in all other cases the layout is
    // applied.
    if (OpenMode() != 10 || !BuildFeatures().LayoutSkippedInMode10) ApplyUserLayout();
    LoadGridViews();
    // Comes after the layout, which can add to the required fields.
    ColorKeyAndRequiredFields();
    // Each prefix the data module has no table for gives an empty name and is passed over.
    if (TdmBase* dm = BaseModule())
        for (const char* prefix : {"M11", "D11", "H11", "F11"})
            if (std::string table = dm->TableOfPrefix(prefix); !table.empty()) dm->LoadNumberFormats(table);
}

// Reads the layout from the server on the first call and keeps it; later calls return the same
// document. The screen owns it, so callers must not delete the pointer.
TMT_Doc* TfrmBase::GetLayoutDoc() {
    if (LayoutDoc) return LayoutDoc.get();
    std::string text;
    // Without a connected server or a broker the text stays empty, and the result is an empty
    // document instead of an error.
    if (DataModule && DataModule->AppServer.Deref().IsDispatch() && FBrokers) {
        OleVariant answer = DataModule->AppServer.Invoke(
            "GetFormat", {OleVariant(FBrokers->CompanyID), OleVariant(FBrokers->ProgramCode)});
        // Converted to code page 936 before it is parsed or measured, so the size limit counts the
        // converted bytes.
        text = WideToCodePage(VarToStr(answer.Deref()), 936);
    }
    std::unique_ptr<TMT_Doc> doc;
    const bool fallback = BuildFeatures().EmptyLayoutFallback;
    // The text can be this long only after the call above, which needed the broker, so the message
    // may use it without a test.
    if (!fallback && text.size() > kMaxSettingsText)
        throw EConvertError("the layout text of " + FBrokers->ProgramCode + " is longer than " +
                            IntToStr(static_cast<int>(kMaxSettingsText)) + " bytes");
    // With the fallback an oversized text gets this far and is skipped, which leaves an empty
    // layout.
    if (!text.empty() && text.size() <= kMaxSettingsText) {
        try {
            doc = TMT_Doc::CreateFromText(text);
        } catch (const std::exception&) {
            if (!fallback) throw;  // raises out of every use until the layout can be read
            doc.reset();           // a malformed layout is no layout
        }
    }
    // No text, or an unusable one under the fallback, gives an empty document, so callers never
    // have to test for null.
    if (!doc) doc = std::make_unique<TMT_Doc>();
    doc->SetCodeConverter(QwConverter);
    // Stored only when finished. If reading raises, LayoutDoc stays empty and the next call asks
    // the server again.
    LayoutDoc = std::move(doc);
    return LayoutDoc.get();
}

TMT_Doc* TfrmBase::ScreenLayoutDocument() {
    try {
        return GetLayoutDoc();
    } catch (const std::exception&) {
        return nullptr;  // the data module's layout defaults are optional
    }
}

void TfrmBase::ApplyUserLayout() {
    TfrmRadical::ApplyUserLayout();
    TMT_Doc* doc = GetLayoutDoc();
    doc->ApplyToForm(this);
    std::string required;
    // Collects the components the layout marks as required.
    doc->ListIDs("Components/*[Required='-1']", required);
    // Appended as a second entry for cdsMain and merged by RebuildFieldList. With "cdsMain:A" and
    // a layout list "B,A" the result is "cdsMain:A,B"; an empty layout list adds nothing.
    SetRequiredFields(RequiredFields + ";cdsMain:" + required);
}

void TfrmBase::ApplyGridLayout(TFDBGrid* Grid) {
    if (Grid) GetLayoutDoc()->ApplyToGrid(Grid, Grid->Name());
}

void TfrmBase::SaveGridViews() {
    if (!DataModule || !FBrokers) return;
    // LoadGridViews builds the same base text. The two have to stay equal, or saved views would no
    // longer be found.
    const std::string base = ScreenProgramCode() + "C";
    for (int i = 0; i < DataModule->ComponentCount(); ++i)
        if (auto* ds = dynamic_cast<TDataSet*>(DataModule->Components(i))) SaveGridView(FBrokers->UserID, base, ds, -1);
}

void TfrmBase::LoadGridViews() {
    if (!DataModule || !FBrokers) return;
    const std::string base = ScreenProgramCode() + "C";
    for (int i = 0; i < DataModule->ComponentCount(); ++i)
        if (auto* ds = dynamic_cast<TDataSet*>(DataModule->Components(i))) LoadGridView(FBrokers->UserID, base, ds, -1);
}

// ---- required fields ----------------------------------------------------------------------------------------

void TfrmBase::SetRequiredFields(const std::string& List) {
    // What is kept is the rebuilt list, so passing back the current value costs nothing, while a
    // differently written list is rebuilt.
    if (List == RequiredFields) return;
    RequiredFields = RebuildFieldList(List);
}

bool TfrmBase::CheckRequired(TDataSet* DataSet) {
    // While browsing there is nothing to save, so nothing can be missing.
    if (EditState != esModify && EditState != esAdd) return true;
    return CheckRequiredFields(DataSet, RequiredFields);
}

// Reports the first empty required field and puts the user on it. True means nothing is missing;
// false asks the caller to stop. The way to the field depends on whether it is a grid column or an
// editor, perhaps on a hidden page.
bool TfrmBase::CheckRequiredFields(TDataSet* DataSet, const std::string& List) {
    TField* field = nullptr;
    if (!FindEmptyRequiredField(DataSet, List, field) || !field) return true;
    FBrokers->ShowMessageByCode("E", "000003", {field->DisplayLabel()});
    TdmBase* dm = BaseModule();
    TWinControl* active = ActiveControl();
    // For a detail data set with a grid in focus it is enough to move the grid to the column;
    // there is no separate editor to look for.
    if (dm && DataSet != dm->cdsMain && dynamic_cast<TwwDBGrid*>(active)) {
        static_cast<TwwDBGrid*>(active)->SetSelectedField(field);
        return false;
    }
    // The editor is bound to a data source and not to the data set, so the source that feeds this
    // data set is found first. Without one the search for an editor is skipped.
    TDataSource* source = nullptr;
    for (int i = 0; DataModule && i < DataModule->ComponentCount() && !source; ++i)
        if (auto* s = dynamic_cast<TDataSource*>(DataModule->Components(i)); s && s->DataSet() == DataSet) source = s;
    // The editor of the field: the last one placed that shows it.
    TControl* editor = nullptr;
    for (int i = ComponentCount() - 1; source && i >= 0 && !editor; --i) {
        auto* c = dynamic_cast<TControl*>(Components(i));
        if (c && c->Visible() && ObjectProperty(c, "DataSource") == source &&
            SameText(TextProperty(c, "DataField"), field->FieldName()))
            editor = c;
    }
    // Climbs from the editor to the form and brings each tab sheet on the way to the front, so
    // pages nested in pages all open.
    for (TWinControl* p = editor ? editor->Parent() : nullptr; p && p != this; p = p->Parent()) {
        auto* sheet = dynamic_cast<TTabSheet*>(p);
        if (!sheet) continue;
        TPageControl* pages = sheet->PageControl();
        // A hidden or disabled page control cannot be turned by the user either, so the climb ends
        // there.
        if (!pages || !pages->Visible() || !pages->Enabled()) break;
        if (sheet->TabVisible()) pages->SetActivePage(sheet);
    }
    // Done after the pages are turned, because an editor on a hidden page cannot take the focus.
    field->FocusControl();
    return false;
}

// ---- lookups, help, date editors ----------------------------------------------------------------------------------

void TfrmBase::RefuseLookupOnReadOnly(WORD& Key, TWinControl* Control) {
    // A control that can be written to goes on to its lookup; only a read-only one is stopped
    // here.
    if (!BoolProperty(Control, "ReadOnly")) return;
    // Without the lookup combo class only the lookup edit stops; other controls go on to the screen.
    if (!BuildFeatures().AnyReadOnlyStopsLookups) {
        const TClassInfo* cls = ClassInfoOfObject(Control);
        // InheritsFrom takes the class by name and accepts derived classes too. A control of any
        // other class keeps the key.
        if (!cls || !cls->InheritsFrom("TQwBtnDBEdit")) return;
    }
    // Cleared before Abort, which raises and so never returns; the key would otherwise still stand
    // for whoever catches the exception.
    Key = 0;
    Abort();
}

// On a read-only lookup this leaves by an exception, so a derived screen that calls it first never
// reaches its own lookup code. F3 and F4 work the same way.
void TfrmBase::HandleF2Key(WORD& Key, TWinControl* Control) {
    TfrmRadical::HandleF2Key(Key, Control);
    RefuseLookupOnReadOnly(Key, Control);
}

void TfrmBase::HandleF3Key(WORD& Key, TWinControl* Control) {
    TfrmRadical::HandleF3Key(Key, Control);
    RefuseLookupOnReadOnly(Key, Control);
}

void TfrmBase::HandleF4Key(WORD& Key, TWinControl* Control) {
    TfrmRadical::HandleF4Key(Key, Control);
    RefuseLookupOnReadOnly(Key, Control);
}

void TfrmBase::HandleF11Key(WORD& Key, TWinControl* Control) {
    TfrmRadical::HandleF11Key(Key, Control);
    PickDocument(Control);
    // F11 is used up whether or not a document was picked.
    Key = 0;
}

// While browsing the whole screen has one topic, the prefix followed by "0000"; while editing the
// root's choice applies.
void TfrmBase::GetHelpTopic(const std::string& Prefix, std::string& Topic) {
    if (EditState == esBrowse)
        Topic = Prefix + "0000";
    else
        TfrmRadical::GetHelpTopic(Prefix, Topic);
}

void TfrmBase::DateFieldDBComboDlgExit(TObject* Sender) {
    // Any editor that publishes its data binding and text qualifies: the grid library's combo-dialog
    // editor is one of them.
    auto* editor = dynamic_cast<TComponent*>(Sender);
    // A sender without a data source, or bound to a closed data set, ends at the test for the
    // field below.
    auto* source = dynamic_cast<TDataSource*>(ObjectProperty(editor, "DataSource"));
    TDataSet* ds = source ? source->DataSet() : nullptr;
    TField* field = ds && ds->Active() ? ds->FindField(TextProperty(editor, "DataField")) : nullptr;
    if (!field || !DataModule) return;
    std::string text = TextProperty(editor, "Text");
    // An emptied date editor still holds its separators, as in "    /  /  ". With them removed
    // only blanks are left, and the text counts as empty.
    if (!DateSeparator.empty()) text = StringReplace(text, DateSeparator, "", rfReplaceAll);
    // Goes on only if the user emptied the editor, the record is being edited, the field can be
    // changed and it still holds a value.
    if (!Trim(text).empty() || !field->CanModify() || !IsEditing(ds) || field->AsString().empty()) return;
    std::string mask;
    DataModule->DateFieldEditMask(mask);
    // Only a field with the data module's date mask is cleared; any other field left blank is not
    // touched.
    if (field->EditMask() == mask) field->Clear();
}

// ---- documents ---------------------------------------------------------------------------------------------------

std::string TfrmBase::DocumentCheckoutFolder() const {
    // Without a profile folder the answer is empty, and ViewDocument stops before anything is
    // created on disk.
    return ProfileFolder.empty() ? std::string() : IncludeTrailingPathDelimiter(ProfileFolder) + "Documents/";
}

// Finds the document that belongs to the current record, checks out a copy and has the desktop
// open it. False means only that there is no data module; the other ways out return true, whether
// or not a document was shown.
bool TfrmBase::ViewDocument() {
    if (!DataModule) return false;
    if (DocumentFields.empty()) return true;
    // Only the first entry is used, and below only its first field: "cdsBody:A,B;cdsMain:C" leads
    // to field A of cdsBody.
    const std::string entry = WithoutBlanks(Split(DocumentFields, ';').front());
    const size_t colon = entry.find(':');
    if (colon == std::string::npos) return true;
    TDataSet* ds = DataModule->FindDataSet(entry.substr(0, colon));
    TField* field = ds && ds->Active() ? ds->FindField(Split(entry.substr(colon + 1), ',').front()) : nullptr;
    if (!field) return true;
    OleVariant answer;
    const bool item = DocViewItemMode;
    // The field's value is looked up on the server, and the mode picks which of two checks is
    // asked.
    if (!FBrokers->CheckValue(item ? "INVMB" : "CMSMV", item ? "12" : "07", OleVariant::ArrayOf({OleVariant(field->AsString())}),
                              answer))
        return true;
    const OleVariant& a = answer.Deref();
    // Two elements are needed. Bounds 0 to 1 differ by 1 and pass; 0 to 0 does not.
    if (!a.IsArray() || a.HighBound(1) - a.LowBound(1) < 1) return true;
    // Taken as copies, since both are passed on to the store below.
    const OleVariant id1 = a.GetElement({a.LowBound(1)}).Deref(), id2 = a.GetElement({a.LowBound(1) + 1}).Deref();
    if (VarToStr(id1).empty()) return true;

    const std::string folder = DocumentCheckoutFolder();
    if (folder.empty() || !ForceDirectories(folder)) return true;
    // Created at the first use, so a screen that shows no document never needs the store. One
    // already in place is kept.
    if (!documentStore_) documentStore_ = CreateAutomationDocumentStore();
    std::string file, resolved;
    if (!documentStore_->CheckOutForReading(FBrokers->UserID, id1, id2, folder, file)) return true;
    // Only a checked-out copy is shown, never a program and never a file elsewhere.
    if (!IsViewableDocument(folder, file, resolved)) {
        WriteAlertLog("BaseCF", "document not opened: " + file, "D");
        return true;
    }
    // Opens the path that was checked, not the name the store reported.
    ShellExecuteVerb("open", resolved);
    return true;
}

// Lets the user pick a text for a field and writes it there, if List names that field for its data
// set. The tests run from the control to the field, and the dialog comes up only when all of them
// pass.
void TfrmBase::PickDocumentForField(TWinControl* Control, const std::string& List, bool Force) {
    if (OpenMode() == 10 || !DataModule || List.empty() || !Control) return;
    const TClassInfo* cls = ClassInfoOfObject(Control);
    // A read-only lookup edit always stops the pick; a read-only lookup combo does so only in
    // builds with this feature.
    const bool comboStops = BuildFeatures().AnyReadOnlyStopsLookups;
    if (cls && (cls->InheritsFrom("TQwBtnDBEdit") || (comboStops && cls->InheritsFrom("TQwBtnDBCombo"))) &&
        BoolProperty(Control, "ReadOnly"))
        return;
    auto* source = dynamic_cast<TDataSource*>(ObjectProperty(Control, "DataSource"));
    TDataSet* ds = source ? source->DataSet() : nullptr;
    if (!ds || !ds->Active()) return;
    // The part of the list that belongs to this data set. An empty answer means none of its fields
    // takes part.
    const std::string listed = FieldsOfDataSet(List, ds->Name());
    if (listed.empty()) return;
    TField* field = nullptr;
    if (auto* grid = dynamic_cast<TwwDBGrid*>(Control))
        field = grid->SelectedField();
    else
        field = ds->FindField(TextProperty(Control, "DataField"));
    // Force passes over the field's read-only flag, but not over the read-only lookup control
    // tested above.
    if (!field || (!Force && field->ReadOnly())) return;
    bool named = false;
    for (const std::string& f : Split(listed, ','))
        if (SameText(f, field->FieldName())) named = true;
    if (!named) return;
    OleVariant answer;
    FBrokers->ShowCharacters(2, false, FBrokers->UserID, FBrokers->CompanyID, "", Handle(), answer);
    const OleVariant& a = answer.Deref();
    // A cancelled or empty choice brings no usable array, and the field keeps its text.
    if (!a.IsArray() || a.HighBound(1) < a.LowBound(1)) return;
    // Tested after the dialog, so the choice can be looked at while browsing but nothing is
    // written.
    if (EditState != esModify && EditState != esAdd) return;
    // The head may be in editing while this data set, a detail for instance, is not yet.
    if (!IsEditing(ds)) ds->Edit();
    SetFieldText(field, VarToStr(a.GetElement({a.LowBound(1)}).Deref()));
}

// Table "T" and field "A" give "T.A"; with a blank table name the field stands alone.
void TfrmBase::QualifyFieldName(const std::string& Table, const std::string& Field, std::string& Result) const {
    Result = Trim(Table).empty() ? Field : Table + "." + Field;
}

void TfrmBase::ScreenBusyCursor(bool On) {
    // Counts nested calls, so the hourglass stays until the outermost one ends: two calls on need
    // two calls off. A surplus call off stops at zero and does not spoil the next call on.
    busyDepth_ = std::max(0, busyDepth_ + (On ? 1 : -1));
    Screen()->SetCursor(busyDepth_ > 0 ? crHourGlass : crDefault);
}

// Connects the names used in the screen's definition with the members and handlers here. The texts
// are what the definition is matched by, so renaming a member leaves its text as it is, and a new
// component or event needs a line of its own.
QW_REGISTER_CLASS(TfrmBase, TfrmRadical) {
    c.Field("MainMenu1", &TfrmBase::MainMenu1);
    c.Field("MenuItem1", &TfrmBase::MenuItem1);
    c.Field("miAdd", &TfrmBase::miAdd);
    c.Field("miQuery", &TfrmBase::miQuery);
    c.Field("miEdit", &TfrmBase::miEdit);
    c.Field("miDelete", &TfrmBase::miDelete);
    c.Field("miViewItem", &TfrmBase::miViewItem);
    c.Field("miFirst", &TfrmBase::miFirst);
    c.Field("miPrior", &TfrmBase::miPrior);
    c.Field("miNext", &TfrmBase::miNext);
    c.Field("miLast", &TfrmBase::miLast);
    c.Field("NG", &TfrmBase::NG);
    c.Field("MenuItem11", &TfrmBase::MenuItem11);
    c.Field("miToolBar", &TfrmBase::miToolBar);
    c.Field("miManager", &TfrmBase::miManager);
    c.Field("mnSearch", &TfrmBase::mnSearch);
    c.Field("MenuItem16", &TfrmBase::MenuItem16);
    c.Field("miExit", &TfrmBase::miExit);
    c.Field("ToolBar1", &TfrmBase::ToolBar1);
    c.Field("btnAdd", &TfrmBase::btnAdd);
    c.Field("btnQuery", &TfrmBase::btnQuery);
    c.Field("btnEdit", &TfrmBase::btnEdit);
    c.Field("btnDelete", &TfrmBase::btnDelete);
    c.Field("btnFirst", &TfrmBase::btnFirst);
    c.Field("btnPrior", &TfrmBase::btnPrior);
    c.Field("btnNext", &TfrmBase::btnNext);
    c.Field("btnLast", &TfrmBase::btnLast);
    c.Field("ToolButton6", &TfrmBase::ToolButton6);
    c.Field("btnPrint", &TfrmBase::btnPrint);
    c.Field("btnReFresh", &TfrmBase::btnReFresh);
    c.Field("Status", &TfrmBase::Status);
    c.Field("ImageList1", &TfrmBase::ImageList1);
    c.Handler("FormCreate", &TfrmBase::FormCreate);
    c.Handler("FormClose", &TfrmBase::FormClose);
    c.Handler("FormCloseQuery", &TfrmBase::FormCloseQuery);
    c.Handler("FormKeyDown", &TfrmBase::FormKeyDown);
    c.Handler("FormKeyPress", &TfrmBase::FormKeyPress);
    c.Handler("miAddClick", &TfrmBase::miAddClick);
    c.Handler("miQueryClick", &TfrmBase::miQueryClick);
    c.Handler("miEditClick", &TfrmBase::miEditClick);
    c.Handler("miDeleteClick", &TfrmBase::miDeleteClick);
    c.Handler("miViewItemClick", &TfrmBase::miViewItemClick);
    c.Handler("miFirstClick", &TfrmBase::miFirstClick);
    c.Handler("miPriorClick", &TfrmBase::miPriorClick);
    c.Handler("miNextClick", &TfrmBase::miNextClick);
    c.Handler("miLastClick", &TfrmBase::miLastClick);
    c.Handler("NGClick", &TfrmBase::NGClick);
    c.Handler("MenuItem11Click", &TfrmBase::MenuItem11Click);
    c.Handler("miToolBarClick", &TfrmBase::miToolBarClick);
    c.Handler("miManagerClick", &TfrmBase::miManagerClick);
    c.Handler("mnSearchClick", &TfrmBase::mnSearchClick);
    c.Handler("miExitClick", &TfrmBase::miExitClick);
    c.Handler("DateFieldDBComboDlgExit", &TfrmBase::DateFieldDBComboDlgExit);
}
