// The record-editing screen: its rules as tables (enabling, extra power, status texts, record rights,
// field lists, viewable documents), and a test screen derived from it over a single-table data module on
// PERMG, opened offscreen against an in-process application server and the host library's work centre:
// the definition's parts, add/modify/cancel and the close question, Esc, required fields on a later
// page, deletes (also refused by the server), commands that fail half-way, rights per record owner,
// status texts per language, user settings, layouts, grid views, read-only lookups and documents.
#include "screens/BaseCF.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/BuildVariant.h"
#include "controls/QwkEdit.h"
#include "core/MT_Doc.h"
#include "datamodules/KnlBase.h"
#include "datamodules/SingleCD.h"
#include "host/WorkCenterManager.h"
#include "platform/classes/FormResources.h"
#include "platform/classes/ShellAPI.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Menus.h"
#include "tests/datamodules/support/DataModuleTestSupport.h"
#include "tests/host/support/ScriptedPickers.h"
#include "tests/platform/ui/support/UiTestSupport.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace fs = std::filesystem;

namespace {

// ---- rules ---------------------------------------------------------------------------------------------

TEST(CommandEnabling, ByStateRightsAndOperations) {
    // Rights and operations all granted unless a case says otherwise.
    auto input = [](auto change) {
        // Each case starts from an input with everything granted and changes one thing, so any
        // difference from the first row comes from that change alone.
        TEnablingInput in;
        in.HasData = true;
        in.Flags = kAllOperations;
        in.CanAdd = in.CanQuery = in.CanModify = in.CanDelete = in.CanPrint = true;
        in.QueryDialog = in.HasDocumentFields = true;
        change(in);
        return in;
    };
    // While editing, only the document view stays on. Without data, add, query and exit remain.
    // Query needs three things together, its right, its operation bit and a query dialog, and
    // lacking one of them is enough to turn it off.
    struct Case {
        const char* name;
        TEnablingInput in;
        TCommandEnabling out;  // add, query, modify, delete, print, navigate, exit, view
    } cases[] = {
        {"browse, all granted", input([](TEnablingInput&) {}), {true, true, true, true, true, true, true, true}},
        {"editing", input([](TEnablingInput& i) { i.Editing = true; }), {false, false, false, false, false, false, false, true}},
        {"no data", input([](TEnablingInput& i) { i.HasData = false; }), {true, true, false, false, false, false, true, false}},
        {"no add right", input([](TEnablingInput& i) { i.CanAdd = false; }), {false, true, true, true, true, true, true, true}},
        {"no query right", input([](TEnablingInput& i) { i.CanQuery = false; }), {true, false, true, true, true, true, true, true}},
        {"no modify right", input([](TEnablingInput& i) { i.CanModify = false; }), {true, true, false, true, true, true, true, true}},
        {"no delete right", input([](TEnablingInput& i) { i.CanDelete = false; }), {true, true, true, false, true, true, true, true}},
        {"no print right", input([](TEnablingInput& i) { i.CanPrint = false; }), {true, true, true, true, false, true, true, true}},
        // Each operation bit of the host goes with its right.
        {"host refuses add (bit 0)", input([](TEnablingInput& i) { i.Flags &= ~1u; }), {false, true, true, true, true, true, true, true}},
        {"host refuses modify (bit 1)", input([](TEnablingInput& i) { i.Flags &= ~2u; }), {true, true, false, true, true, true, true, true}},
        {"host refuses query (bit 2)", input([](TEnablingInput& i) { i.Flags &= ~4u; }), {true, false, true, true, true, true, true, true}},
        {"host refuses delete (bit 3)", input([](TEnablingInput& i) { i.Flags &= ~8u; }), {true, true, true, false, true, true, true, true}},
        {"host refuses print (bit 4)", input([](TEnablingInput& i) { i.Flags &= ~16u; }), {true, true, true, true, false, true, true, true}},
        {"no query dialog yet", input([](TEnablingInput& i) { i.QueryDialog = false; }), {true, false, true, true, true, true, true, true}},
        {"no document fields", input([](TEnablingInput& i) { i.HasDocumentFields = false; }), {true, true, true, true, true, true, true, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandEnabling(c.in), c.out) << c.name;
}

// Entries are separated by semicolons. One without a name is dropped, and one without a flag
// counts as disabled, so a mistyped entry can take a control away but not grant one.
TEST(ExtraPowerEntries, NameEqualsFlagAndOnlyYEnables) {
    using E = std::vector<std::pair<std::string, bool>>;
    struct Case {
        const char* text;
        E entries;
    } cases[] = {
        {"btnAdd=N;miDelete=Y", {{"btnAdd", false}, {"miDelete", true}}},
        {" btnAdd = Y ;;=Y;btnEdit", {{"btnAdd", true}, {"btnEdit", false}}},  // blanks trimmed, no flag disables
        {"btnAdd=y", {{"btnAdd", false}}},                                     // only upper-case Y
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtraPowerEntries(c.text), c.entries) << c.text;
    // Fifty entries more than the limit are passed in. The surplus is dropped without an error,
    // which bounds the work a long text can cause.
    std::string many;
    for (int i = 0; i < MaxExtraPowerEntries + 50; ++i) many += "x" + std::to_string(i) + "=Y;";
    EXPECT_EQ(ExtraPowerEntries(many).size(), static_cast<size_t>(MaxExtraPowerEntries));
}

// Modes count from 1 while the table counts from 0, hence mode - 1. Mode 0 has no text and answers
// an empty one. Both Chinese code pages get the same simplified wording here; the conversion for a
// Big5 display is tested with the screen further down.
TEST(EditStateText, ChineseForGbAndBig5CodePagesEnglishOtherwise) {
    struct Case {
        const char* codePage;
        const char* texts[3];
    } cases[] = {{"936", {"浏览", "更改", "新增"}}, {"950", {"浏览", "更改", "新增"}}, {"437", {"Browse", "Edit", "Insert"}}};
    for (const Case& c : cases)
        for (uint8_t mode = 1; mode <= 3; ++mode) EXPECT_EQ(EditStateText(mode, c.codePage), c.texts[mode - 1]) << c.codePage;
    EXPECT_EQ(EditStateText(0, "936"), "");
}

// The three rights held each belong to a different kind of owner, so the single true in a row
// shows how the record was classed. The order is own, then group, then others: the first row's
// group is in the list too, yet it only gets the own-record right.
TEST(RecordRightsFor, OwnGroupAndOtherRecords) {
    TRightSet rights;
    rights.Include(38);  // modify own
    rights.Include(48);  // delete the group's
    rights.Include(59);  // void others'
    struct Case {
        const char* creator;
        const char* group;
        const char* groupList;
        TRecordRights out;  // modify, delete, confirm, unconfirm, print, void
    } cases[] = {
        {"U01", "G1", "'G1'", {true, false, false, false, false, false}},
        {"", "G9", "", {true, false, false, false, false, false}},      // no creator: the user's own
        {"U05", "G1", "'G0','G1'", {false, true, false, false, false, false}},
        {"U05", "G1", "\"G1\"", {false, true, false, false, false, false}},
        {"U05", "G1", "G1", {false, false, false, false, false, true}},  // unquoted: not the group
        {"U06", "G9", "'G1'", {false, false, false, false, false, true}},
    };
    // The user is U01 throughout. The group list must hold the group in single or double quotes,
    // which is why the bare G1 falls through to the rights on others' records.
    for (const Case& c : cases)
        EXPECT_EQ(RecordRightsFor(rights, c.creator, c.group, "U01", c.groupList), c.out) << c.creator << " " << c.groupList;
}

// Parts for the same data set are merged whatever the case of the name. In the second row
// cdsMain:A waits for CDSMAIN:D, so the result is cdsBody1:MH003 followed by CDSMAIN:A,D. Parts
// without a data set, a colon or a field disappear.
TEST(FieldLists, MergedPerDataSetWithoutBlanksOrDuplicates) {
    struct Case {
        const char* list;
        const char* rebuilt;
    } cases[] = {
        {"cdsMain:A, B;cdsMain:B,C;;x", "cdsMain:A,B,C"},
        {"cdsMain:A;cdsBody1:MH003;CDSMAIN:D", "cdsBody1:MH003;CDSMAIN:A,D"},  // the later name, moved last
        {"CdsMain:MG002;CdsBody1:MH003,MH004", "CdsMain:MG002;CdsBody1:MH003,MH004"},
        {"cdsMain:;:MG001;cdsMain", ""},
        {"cdsMain:A,,A, ,B;", "cdsMain:A,B"},
    };
    for (const Case& c : cases) EXPECT_EQ(RebuildFieldList(c.list), c.rebuilt) << c.list;
    // The list passed in is replaced and not added to: merging a blank list leaves "" although it
    // held "x" before.
    std::string merged = "x";
    MergeUniqueList(" ", merged);
    EXPECT_EQ(merged, "");
    // The lookup ignores case and the blanks around names, and answers the fields without the data
    // set's name. A data set not in the list gives empty text.
    EXPECT_EQ(FieldsOfDataSet("cdsMain:MG003; cdsBody1 : MH003 ,MH004", "CDSBODY1"), "MH003,MH004");
    EXPECT_EQ(FieldsOfDataSet("cdsMain:MG003", "cdsBody1"), "");
}

// A temporary folder that goes with the test.
class TTempFolder {
public:
    // mkdtemp writes the unique name over the X characters and creates the folder, so it needs a
    // writable buffer. Its result points into pattern, which is why path_ takes a copy before the
    // constructor ends.
    TTempFolder() {
        std::string pattern = (fs::temp_directory_path() / "qwbase-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TTempFolder() {
        // The overload with an error code is used because a destructor that throws while a failed
        // assertion or exception is unwinding would end the whole test run.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }
    // Missing parent folders are created on the way. The permissions are set after writing, so the
    // final mode does not depend on the process's umask; the default gives an ordinary,
    // non-executable file.
    std::string File(const std::string& name, const std::string& text = "x", fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) const {
        fs::path p = path_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
        fs::permissions(p, perms);
        return p.string();
    }

private:
    fs::path path_;
};

TEST(IsViewableDocument, OnlyPlainFilesInsideTheFolder) {
    TTempFolder tmp;
    // The folder is passed with its closing slash, and the cases append relative names to it
    // directly.
    const std::string folder = (tmp.Path() / "Documents").string() + "/";
    tmp.File("Documents/plan.pdf");
    tmp.File("Documents/sub/memo.txt");
    // The tool is refused for its execute permission and the next two files for their names, as
    // they have the ordinary mode. START.SH shows that the ending is matched in any case.
    tmp.File("Documents/tool", "#!/bin/sh", fs::perms::owner_all);
    tmp.File("Documents/start.desktop");
    tmp.File("Documents/START.SH");
    const std::string outside = tmp.File("secret.txt");
    fs::create_symlink(outside, tmp.Path() / "Documents" / "link.txt");
    fs::create_symlink(tmp.Path() / "Documents" / "plan.pdf", tmp.Path() / "Documents" / "inner.pdf");
    fs::create_directory_symlink(tmp.Path() / "Documents", tmp.Path() / "Linked");
    fs::create_directory_symlink(tmp.Path() / "Documents" / "sub", tmp.Path() / "Documents" / "through");
    // The mode is set explicitly because the folder was created under the umask of the
    // environment, and a folder that others may write to is refused outright.
    fs::permissions(tmp.Path() / "Documents", fs::perms::owner_all);
    struct Case {
        std::string file;
        bool viewable;
    } cases[] = {
        {"plan.pdf", true},
        {folder + "sub/memo.txt", true},
        {"../secret.txt", false},            // climbs out
        {outside, false},                    // elsewhere
        {"link.txt", false},                 // a link to a file elsewhere
        {"inner.pdf", false},                // a link, even to a file of the folder
        {"through/memo.txt", false},         // a linked level
        {"tool", false},                     // executable
        {"start.desktop", false},            // a launcher
        {"START.SH", false},
        {"sub", false},                      // a folder
        {"missing.pdf", false},
        {".", false},
        {"", false},
    };
    for (const Case& c : cases) {
        std::string resolved;
        // A relative name is taken from the folder, and an absolute one is accepted as long as it
        // lies inside.
        EXPECT_EQ(IsViewableDocument(folder, c.file, resolved), c.viewable) << c.file;
        if (c.viewable) {
            // rfind with position 0 tests for a prefix. The folder is made canonical first because
            // the temporary directory may itself be reached through a link, while resolved holds
            // the real path.
            EXPECT_EQ(resolved.rfind(fs::canonical(folder).string() + "/", 0), 0u) << resolved;
        }
    }
    std::string resolved;
    EXPECT_FALSE(IsViewableDocument("", "plan.pdf", resolved));
    // Only from the user's own folder: not through a link in its place, not from one others may write.
    EXPECT_FALSE(IsViewableDocument((tmp.Path() / "Linked").string() + "/", "plan.pdf", resolved));
    // Only the write permission for others is added, and plan.pdf passed a moment ago, so the
    // refusal comes from the folder's mode alone.
    fs::permissions(tmp.Path() / "Documents", fs::perms::owner_all | fs::perms::others_write);
    EXPECT_FALSE(IsViewableDocument(folder, "plan.pdf", resolved));
}

// A date editor as the exit handler meets it: its binding and its text, published.
class TDateEditorProbe : public TComponent {
public:
    explicit TDateEditorProbe(TComponent* owner) : TComponent(owner) {}
    std::string ClassName() const override { return "TDateEditorProbe"; }
    TDataSource* DataSource = nullptr;
    std::string DataField;
    std::string Text;
};

// ---- a screen derived from the record-editing screen --------------------------------------------------------

class TdmBaseScreenProbe : public TdmSingle {
public:
    explicit TdmBaseScreenProbe(TComponent* owner) : TdmSingle(owner) {}
    std::string ClassName() const override { return "TdmBaseScreenProbe"; }
    // The override counts instead of loading anything, so a test can check that opening the screen
    // asks for the number settings exactly once.
    int numberSettingsLoaded = 0;
    void LoadNumberDisplaySettings() override { ++numberSettingsLoaded; }
};

// The smallest screen that can be edited: a head over PERMG with one editor per page, its own
// Save, and counters for saves and lookups. The control pointers start null and are linked by name
// from the definition, through the registration below.
class TfrmBaseProbe : public TfrmBase {
public:
    using TfrmBase::TfrmBase;
    std::string ClassName() const override { return "TfrmBaseProbe"; }

    TPageControl* pgHead = nullptr;
    TTabSheet* tbsHead1 = nullptr;
    TTabSheet* tbsHead3 = nullptr;
    TDBEdit* edMG001 = nullptr;
    TDBEdit* edMG002 = nullptr;
    TDBEdit* edMG003 = nullptr;
    int saves = 0;
    int lookups = 0;

    // The data module's class is found by its registered name, so this depends on the registration
    // of TdmBaseScreenProbe further down.
    const TClassInfo* DataModuleClass() override { return FindClass("TdmBaseScreenProbe"); }
    // The cast is unchecked. It holds because DataModule is of the class that DataModuleClass
    // answers, and it may be used only once that module has been created.
    TdmBaseScreenProbe* Module() const { return static_cast<TdmBaseScreenProbe*>(DataModule); }
    TwwClientDataSet* Head() const { return Module()->cdsMain; }

    void FormCreate(TObject* Sender) {
        // The data module comes first, so that it exists when the inherited step runs.
        CreateScreenDataModule();
        TfrmBase::FormCreate(Sender);
    }
    // Post and apply; the record stays in edit when either fails.
    bool Save() override {
        // Every attempt is counted, also one that fails, so a test can tell "saved once" from "not
        // tried".
        ++saves;
        bool ok = false;
        try {
            // Post raises when a check on the record fails, for example an empty required field,
            // and the exception is swallowed because the user has already been told by a message
            // box. ApplyDataSet is then skipped and ok stays false.
            Head()->Post();
            ok = Module()->ApplyDataSet(Head());
        } catch (const std::exception&) {
        }
        // SaveFailed is written on success and on failure, so an old failure does not linger.
        // Cancel depends on it: after a failed save it discards the edits even if the user
        // refuses. The state returns to browse only on success, which leaves a failed record open
        // for correction.
        SaveFailed = !ok;
        if (ok) SetEditState(esBrowse);
        return ok;
    }
    // A descendant's lookup runs after the inherited step, which refuses read-only controls.
    void HandleF2Key(WORD& Key, TWinControl* Control) override {
        // For a read-only control the inherited step raises EAbort, so the counter below is
        // reached only when the lookup may run.
        TfrmBase::HandleF2Key(Key, Control);
        ++lookups;
    }
};

}  // namespace

// The body is empty because the probe publishes nothing beyond what TdmSingle does. The
// registration is still needed, since the class is looked up by name.
QW_REGISTER_CLASS(TdmBaseScreenProbe, TdmSingle) {}
// The exit handler is given only a TObject and reaches these three by their published names, so
// the names must stay as they are.
QW_REGISTER_CLASS(TDateEditorProbe, TComponent) {
    c.Property("DataSource", &TDateEditorProbe::DataSource);
    c.Property("DataField", &TDateEditorProbe::DataField);
    c.Property("Text", &TDateEditorProbe::Text);
}
// The strings must match the object names in the form definition below, because the members are
// linked by name. FormCreate is registered so that a definition's event can reach the probe's
// version.
QW_REGISTER_CLASS(TfrmBaseProbe, TfrmBase) {
    c.Field("pgHead", &TfrmBaseProbe::pgHead);
    c.Field("tbsHead1", &TfrmBaseProbe::tbsHead1);
    c.Field("tbsHead3", &TfrmBaseProbe::tbsHead3);
    c.Field("edMG001", &TfrmBaseProbe::edMG001);
    c.Field("edMG002", &TfrmBaseProbe::edMG002);
    c.Field("edMG003", &TfrmBaseProbe::edMG003);
    c.Handler("FormCreate", &TfrmBaseProbe::FormCreate);
}

namespace {

// These registrations are objects at namespace scope, so the definition texts are in place before
// the first test opens a screen. "inherited" builds on the ancestor's definition and states only
// what differs, here the provider of cdsMain.
const TFormResourceRegistration kProbeModule("BaseScreenProbeCD.form", R"(inherited dmBaseScreenProbe: TdmBaseScreenProbe
  inherited cdsMain: TwwClientDataSet
    ProviderName = 'pvdMain'
  end
end
)");

// Three pages, one editor of the head on each.
const TFormResourceRegistration kProbeScreen("BaseProbeCF.form", R"(inherited frmBaseProbe: TfrmBaseProbe
  Width = 500
  Height = 400
  object pgHead: TPageControl
    Left = 0
    Top = 40
    Width = 480
    Height = 200
    ActivePage = tbsHead1
    object tbsHead1: TTabSheet
      Caption = 'one'
      object edMG001: TDBEdit
        Left = 8
        Top = 8
        Width = 120
        Height = 22
        DataSource = dmBaseScreenProbe.dsMain
        DataField = 'MG001'
        TabOrder = 0
      end
    end
    object tbsHead2: TTabSheet
      Caption = 'two'
      object edMG002: TDBEdit
        Left = 8
        Top = 8
        Width = 120
        Height = 22
        DataSource = dmBaseScreenProbe.dsMain
        DataField = 'MG002'
        TabOrder = 0
      end
    end
    object tbsHead3: TTabSheet
      Caption = 'three'
      object edMG003: TDBEdit
        Left = 8
        Top = 8
        Width = 200
        Height = 22
        DataSource = dmBaseScreenProbe.dsMain
        DataField = 'MG003'
        TabOrder = 0
      end
    end
  end
end
)");

using TScreenPtr = std::unique_ptr<TfrmBaseProbe>;

// Panel 0 shows the edit state, 3 the record position and count, and 4 the server address; the
// tests below read them by these numbers.
std::string PanelText(const TfrmBase& s, int index) { return s.Status->Panels()->Items(index)->Text(); }

// The server with its client configuration, the host's work centre on it, boxes answered by script.
class BaseScreenTest : public TScreenTest {
protected:

    // The rights are stored on the server for user U01, and the tests set them before calling
    // Opened(), so that the new screen starts with them. Leaving out the second argument clears
    // the extra power.
    void Rights(const std::string& power, const std::string& exPower = "") {
        env.Exec("UPDATE QWKMR SET MR004 = '" + power + "', MR006 = '" + exPower + "' WHERE MR002 = 'U01'");
    }
    TScreenPtr Opened() { return OpenScreen<TfrmBaseProbe>(); }
    // All boxes are joined because a failing command may show several, and the one a test looks
    // for need not be the last.
    std::string BoxTexts() const {
        std::string all;
        for (const TMessageRequest& r : messages.Shown()) all += r.Text + "\n";
        return all;
    }
    // Asks the server's own database and not the screen's data sets, so it shows what was really
    // stored.
    std::string ServerValue(const std::string& sql) const { return env.Query(sql); }

};

using THandler = void (TfrmBase::*)(TObject*);
// The event a definition binds to a handler of the screen; none for no handler.
TNotifyEvent Bound(TfrmBase& s, THandler handler) { return handler ? TNotifyEvent(&s, handler) : TNotifyEvent(); }

// Checks that captions, shortcuts and event bindings survive loading from the definition. A null
// handler in the tables means that the event must be unbound, so a stray binding fails as well.
TEST_F(BaseScreenTest, TheDefinitionCarriesTheMenusButtonsAndStatusBar) {
    TScreenPtr s = Opened();
    struct Item {
        TMenuItem* item;
        const char* caption;
        const char* shortCut;
        THandler handler;
    } items[] = {
        {s->miAdd, "新增(&A)", "F5", &TfrmBase::miAddClick},        {s->miQuery, "查询(&Q)", "F6", &TfrmBase::miQueryClick},
        {s->miEdit, "更改(&E)", "F7", &TfrmBase::miEditClick},      {s->miDelete, "删除(&D)", "F8", &TfrmBase::miDeleteClick},
        {s->miViewItem, "查看文档(&V)", "F10", &TfrmBase::miViewItemClick},
        {s->miFirst, "第一个(&F)", "Ctrl+H", &TfrmBase::miFirstClick}, {s->miPrior, "上一个(&P)", "", &TfrmBase::miPriorClick},
        {s->miNext, "下一个(&N)", "", &TfrmBase::miNextClick},      {s->miLast, "最后一个(&L)", "Ctrl+E", &TfrmBase::miLastClick},
        {s->NG, "保存视图(&G)", "", &TfrmBase::NGClick},             {s->miToolBar, "工具栏(&S)", "Ctrl+S", &TfrmBase::miToolBarClick},
        {s->miManager, "管理字段(&M)", "Ctrl+M", &TfrmBase::miManagerClick}, {s->mnSearch, "快速定位(&F)", "Ctrl+F", &TfrmBase::mnSearchClick},
        {s->miExit, "退出(&X)", "", &TfrmBase::miExitClick},
        {s->MenuItem1, "资料(&D)", "", nullptr},            {s->MenuItem11, "功能(&F)", "", &TfrmBase::MenuItem11Click},
        {s->MenuItem16, "退出(&X)", "", nullptr},
    };
    for (const Item& i : items) {
        // The check for null has to stop the test, because the lines after it use the pointer.
        ASSERT_NE(i.item, nullptr) << i.caption;
        EXPECT_EQ(i.item->Caption(), i.caption);
        EXPECT_EQ(ShortCutToText(i.item->ShortCut()), i.shortCut) << i.caption;
        EXPECT_TRUE(i.item->OnClick == Bound(*s, i.handler)) << i.caption;
    }
    EXPECT_EQ(s->Menu(), s->MainMenu1);
    EXPECT_TRUE(s->miToolBar->Checked());
    struct Button {
        TToolButton* button;
        const char* caption;
        THandler handler;
    } buttons[] = {{s->btnAdd, "新增", &TfrmBase::miAddClick},       {s->btnQuery, "查询", &TfrmBase::miQueryClick},
                   {s->btnEdit, "更改", &TfrmBase::miEditClick},     {s->btnDelete, "删除", &TfrmBase::miDeleteClick},
                   {s->btnFirst, "第一个", &TfrmBase::miFirstClick}, {s->btnPrior, "上一个", &TfrmBase::miPriorClick},
                   {s->btnNext, "下一个", &TfrmBase::miNextClick},   {s->btnLast, "最后一个", &TfrmBase::miLastClick},
                   {s->btnPrint, "打印", nullptr},          {s->btnReFresh, "重取", nullptr}};
    for (const Button& b : buttons) {
        ASSERT_NE(b.button, nullptr) << b.caption;
        EXPECT_EQ(b.button->Caption(), b.caption);
        // A tool button shows its caption as its hint too, so one text per row serves for both
        // checks.
        EXPECT_EQ(b.button->Hint(), b.caption);
        EXPECT_TRUE(b.button->OnClick == Bound(*s, b.handler)) << b.caption;
    }
    ASSERT_EQ(s->Status->Panels()->Count(), 5);
    EXPECT_EQ(PanelText(*s, 0), "浏览");
    EXPECT_EQ(PanelText(*s, 2), "单据笔数");
    EXPECT_EQ(PanelText(*s, 3), "0");  // no record: the count alone
    EXPECT_EQ(PanelText(*s, 4), "127.0.0.1 - " + std::to_string(env.Port()));
    // Opening the screen loads the number settings once, and it must not show any message box,
    // which the last line of the test checks.
    EXPECT_EQ(s->Module()->numberSettingsLoaded, 1);
    EXPECT_TRUE(s->DocViewItemMode);
    EXPECT_TRUE(messages.Shown().empty());
}

TEST_F(BaseScreenTest, ControlsFollowRightsOperationsAndTheExtraPower) {
    AddYears({"2001", "2002"});
    // The second text switches the add button off and the delete button on, and names a control
    // that does not exist. The unknown name must be skipped without an error.
    Rights("0,N,N,NYYNNNNNYNNN,NNNNNNN,NNNNNNN", "btnAdd=N;btnDelete=Y;miNoSuch=Y");
    TScreenPtr s = Opened();
    EXPECT_TRUE(s->CanAdd);
    EXPECT_TRUE(s->CanModify);
    EXPECT_TRUE(s->CanDelete);
    EXPECT_FALSE(s->CanPrint);
    // The extra power names btnAdd only, so the menu item for the same command stays enabled by
    // the normal rules.
    EXPECT_FALSE(s->btnAdd->Enabled()) << "the extra power has the last word";
    EXPECT_TRUE(s->miAdd->Enabled());
    EXPECT_FALSE(s->btnQuery->Enabled()) << "no query dialog yet";
    EXPECT_TRUE(s->btnEdit->Enabled());
    EXPECT_TRUE(s->btnDelete->Enabled());
    EXPECT_FALSE(s->btnPrint->Enabled());
    EXPECT_TRUE(s->btnNext->Enabled());
    EXPECT_EQ(PanelText(*s, 3), "1/2");
    // The host withdraws modify: the edit commands go, the extra power still enables delete.
    s->SetOperationFlags(kAllOperations & ~2u & ~8u);
    // The flags just set lack bits 1 and 3, modify and delete. miDelete follows them, while
    // btnDelete stays on because the extra power is applied after the rules.
    s->UpdateControls();
    EXPECT_FALSE(s->btnEdit->Enabled());
    EXPECT_FALSE(s->miDelete->Enabled());
    EXPECT_TRUE(s->btnDelete->Enabled());
    // While editing everything but the document view is off.
    s->SetOperationFlags(kAllOperations);
    // Entering the edit state refreshes the controls by itself; UpdateControls is not called again
    // here.
    ASSERT_TRUE(s->Modify());
    // The list mixes menu items and tool buttons, so Enabled is read as a published property by
    // name instead of through one common class.
    for (TComponent* c : std::initializer_list<TComponent*>{s->miAdd, s->btnEdit, s->miEdit, s->btnNext, s->miExit})
        EXPECT_FALSE(GetOrdProp(c, "Enabled")) << c->Name();
    // No document fields are set in this test, and that hides the item whatever the state; while
    // editing alone it would stay.
    EXPECT_FALSE(s->miViewItem->Visible());
}

TEST_F(BaseScreenTest, RightsFollowTheRecordOwnerWhileScrolling) {
    // Record-level rights on: own records may be modified, the group's deleted, others' neither.
    Rights("0,N,Y,NYNNNNNNYNNN,NNYNNNN,NNNNNNN");
    // One record for each kind of owner: the user, nobody, another member of the user's group, and
    // a stranger. A record without a creator counts as the user's own.
    for (auto [year, creator, group] : {std::tuple{"2001", "U01", "G1"}, {"2002", "", ""}, {"2003", "U05", "G1"},
                                        {"2004", "U06", "G9"}})
        env.Exec(std::string("INSERT INTO PERMG (MG001, MG002, FLAG, COMPANY, CREATOR, USR_GROUP) VALUES ('") + year +
                 "', '" + year + "0101', 1, 'C01', '" + creator + "', '" + group + "')");
    TScreenPtr s = Opened();
    struct Case {
        const char* year;
        bool modify, remove;
    } cases[] = {{"2001", true, false}, {"2002", true, false}, {"2003", false, true}, {"2004", false, false}};
    TwwClientDataSet* head = s->Head();
    head->First();
    for (const Case& c : cases) {
        // Stops the test if the table and the scroll position are out of step, since the checks
        // below would then judge the wrong record.
        ASSERT_EQ(head->FieldByName("MG001")->AsString(), c.year);
        EXPECT_EQ(s->btnEdit->Enabled(), c.modify) << c.year;
        EXPECT_EQ(s->btnDelete->Enabled(), c.remove) << c.year;
        EXPECT_EQ(PanelText(*s, 3), std::to_string(head->RecNo()) + "/4");
        // Moving on is the only action between two checks. Nothing calls UpdateControls, so
        // scrolling itself has to bring the buttons and the panel up to date.
        head->Next();
    }
}

TEST_F(BaseScreenTest, AddModifyAndCancelWithTheCloseQuestion) {
    AddYears({"2001", "2002"});
    TScreenPtr s = Opened();
    ShowWithFocus(*s, s->edMG001);
    TwwClientDataSet* head = s->Head();

    // Add: the head reopened empty, a new record appended, the state shown.
    ASSERT_TRUE(s->Add(true));
    // EditState belongs to the screen and State to the data set. Both must change together,
    // because the controls follow the first and posting depends on the second.
    EXPECT_EQ(s->EditState, esAdd);
    EXPECT_EQ(head->State(), dsInsert);
    EXPECT_EQ(head->RecordCount(), 0);
    // The condition 1=2 matches no record, so the head opens empty although the server holds two.
    // The new record is still being inserted and does not count yet.
    EXPECT_EQ(s->LastCondition, "1=2");
    EXPECT_EQ(s->LastOrderBy, "MG001");
    EXPECT_EQ(PanelText(*s, 0), "新增");
    EXPECT_FALSE(s->btnAdd->Enabled());
    head->FieldByName("MG001")->SetAsString("2030");
    head->FieldByName("MG002")->SetAsString("20300101");

    // Cancel asked and refused: the record stays.
    messages.Answer(mbCancel);
    // Answers are queued before the call because the box is answered by script as soon as it
    // opens. A refused question makes Cancel answer false.
    EXPECT_FALSE(s->Cancel(true));
    EXPECT_EQ(LastText(), "确定要放弃新增的资料吗? ");
    EXPECT_EQ(head->State(), dsInsert);

    // Closing asks D/000001; Cancel keeps the form, Yes saves and closes.
    messages.Answer(mbCancel);
    s->Close();
    EXPECT_TRUE(s->Visible());
    EXPECT_EQ(LastText(), "新增的资料尚未保存,是否保存? ");
    messages.Answer(mbYes);
    s->Close();
    EXPECT_FALSE(s->Visible());
    // Closing with Yes goes through the probe's Save once, and the row is then read from the
    // server to prove that it was applied and not merely posted locally.
    EXPECT_EQ(s->saves, 1);
    EXPECT_EQ(ServerValue("SELECT MG002 FROM PERMG WHERE MG001 = '2030'"), "20300101");

    // Modify, then close with No: the edits are discarded and the server keeps its value.
    TScreenPtr t = Opened();
    ShowWithFocus(*t, t->edMG001);
    ASSERT_TRUE(t->Modify());
    EXPECT_EQ(t->EditState, esModify);
    EXPECT_EQ(PanelText(*t, 0), "更改");
    t->Head()->FieldByName("MG003")->SetAsString("changed");
    messages.Answer(mbNo);
    t->Close();
    EXPECT_EQ(LastText(), "修改的资料尚未保存,是否保存? ");
    EXPECT_FALSE(t->Visible());
    // With No the edits are discarded before the form goes. A change count of 0 means that nothing
    // is left that a later apply could send, and saves stays 0 because Save was not called.
    EXPECT_EQ(t->EditState, esBrowse);
    EXPECT_EQ(t->Head()->ChangeCount(), 0);
    EXPECT_EQ(ServerValue("SELECT MG003 FROM PERMG WHERE MG001 = '2001'"), "year 2001");
    EXPECT_EQ(t->saves, 0);
}

// After a failed save the edits go whatever the user answers. Cancel still returns false, so a
// caller must not take false to mean that the record is still being edited.
TEST_F(BaseScreenTest, AFailedSaveIsDiscardedEvenWhenTheCancelIsRefused) {
    AddYears({"2001"});
    TScreenPtr s = Opened();
    ASSERT_TRUE(s->Modify());
    s->Head()->FieldByName("MG003")->SetAsString("mine");
    // Stands in for a Save that has failed, without needing a server that refuses.
    s->SaveFailed = true;
    messages.Answer(mbCancel);
    EXPECT_FALSE(s->Cancel(true));
    EXPECT_EQ(s->EditState, esBrowse);
    EXPECT_EQ(s->Head()->FieldByName("MG003")->AsString(), "year 2001");
}

TEST_F(BaseScreenTest, EscClosesInBrowseAndCancelsWhileEditing) {
    AddYears({"2001"});
    TScreenPtr s = Opened();
    ShowWithFocus(*s, s->edMG001);
    // Unchanged modification: cancelled without a question.
    ASSERT_TRUE(s->Modify());
    // The key is sent to the focused editor, so it takes the same way through the form as real
    // input.
    PressKey(s->edMG001, Qt::Key_Escape);
    EXPECT_EQ(s->EditState, esBrowse);
    // The question depends on whether anything was changed and not on the edit state alone.
    EXPECT_TRUE(messages.Shown().empty()) << LastText();
    EXPECT_TRUE(s->Visible());
    // Changed: C/000002, answered OK, discards.
    ASSERT_TRUE(s->Modify());
    s->Head()->FieldByName("MG003")->SetAsString("changed");
    messages.Answer(mbOK);
    PressKey(s->edMG001, Qt::Key_Escape);
    EXPECT_EQ(LastText(), "确定要放弃所做的修改吗? ");
    EXPECT_EQ(s->EditState, esBrowse);
    EXPECT_EQ(s->Head()->FieldByName("MG003")->AsString(), "year 2001");
    EXPECT_TRUE(s->Visible());
    // Browsing: Esc closes the form.
    PressKey(s->edMG001, Qt::Key_Escape);
    EXPECT_FALSE(s->Visible());
    // Three presses of Esc brought up one box: only the changed modification was asked about.
    EXPECT_EQ(messages.Shown().size(), 1u);
}

TEST_F(BaseScreenTest, ARequiredFieldOnTheThirdPageTurnsToItAndTakesTheFocus) {
    TScreenPtr s = Opened();
    // MG001 will be filled and MG003 left empty, so the check must go past the first page to find
    // the fault. The editor for MG003 is on the third.
    s->SetRequiredFields("cdsMain:MG001,MG003");
    ShowWithFocus(*s, s->edMG001);
    ASSERT_EQ(s->pgHead->ActivePage(), s->tbsHead1);
    ASSERT_TRUE(s->Add(true));
    s->Head()->FieldByName("MG001")->SetAsString("2030");
    s->Head()->FieldByName("MG002")->SetAsString("20300101");
    messages.Answer(mbOK);
    // The post is refused after the box has been shown; the probe's Save catches the exception and
    // answers false.
    EXPECT_FALSE(s->Save());
    // Lets pending events run first, so that the page change and the focus have settled before
    // they are checked.
    ProcessMessages();
    EXPECT_NE(LastText().find("不可为空"), std::string::npos) << LastText();
    EXPECT_NE(LastText().find("MG003"), std::string::npos) << LastText();
    // The page has to turn before the focus moves, because a control on a hidden page cannot take
    // it. The record stays in insert state and nothing has reached the server.
    EXPECT_EQ(s->pgHead->ActivePage(), s->tbsHead3);
    EXPECT_EQ(s->ActiveControl(), s->edMG003);
    EXPECT_EQ(s->Head()->State(), dsInsert);
    EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM PERMG"), "0");
    // In browse state nothing is required.
    s->Head()->FieldByName("MG003")->SetAsString("x");
    // Cancel(false) drops the new record without asking. With the head back in browse state
    // CheckRequired passes, although the list of required fields is unchanged.
    s->Cancel(false);
    EXPECT_TRUE(s->CheckRequired(s->Head()));
}

TEST_F(BaseScreenTest, ADeleteTheServerRefusesKeepsTheRecord) {
    AddYears({"2001", "2002"});
    TScreenPtr s = Opened();
    TwwClientDataSet* head = s->Head();
    // The changed row must be the current one, or the delete below would go to a record the server
    // still accepts.
    ASSERT_EQ(head->FieldByName("MG001")->AsString(), "2001");
    // Someone else changed the record meanwhile: the server refuses the delete.
    env.Exec("UPDATE PERMG SET FLAG = 7 WHERE MG001 = '2001'");
    messages.Answer(mbOK);  // C/000001
    EXPECT_FALSE(s->Delete(true));
    EXPECT_EQ(messages.Shown().front().Text, "确定要删除这笔资料吗? ");
    // The default button is Cancel, so a hasty Enter does not delete anything.
    EXPECT_EQ(messages.Shown().front().DefaultButton, mbCancel);
    EXPECT_EQ(LastText(), "删除失败! ");
    // The refused delete is taken back locally: both records are there, the cursor is on the same
    // one, and no pending change remains that would be sent with the next apply.
    EXPECT_EQ(head->RecordCount(), 2);
    EXPECT_EQ(head->FieldByName("MG001")->AsString(), "2001");
    EXPECT_EQ(head->ChangeCount(), 0);
    EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM PERMG"), "2");
    EXPECT_EQ(s->EditState, esBrowse);
    const auto log = env.LogLines("BaseCF-484");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().find("refused"), std::string::npos) << log.front();
    // The server's reason comes in an earlier box than the final "删除失败! ", so all boxes are
    // searched.
    EXPECT_NE(BoxTexts().find("资料已被其他使用者修改或删除"), std::string::npos) << BoxTexts();   // the server's refusal, in the screen's language

    // A delete the user declines changes nothing; one the server accepts removes the record.
    messages.Clear();
    messages.Answer(mbCancel);
    EXPECT_FALSE(s->Delete(true));
    EXPECT_EQ(head->RecordCount(), 2);
    // Moves to 2002, which the server still holds as it was read. Deleting 2001 would be refused
    // again, since its FLAG has changed there.
    head->Last();
    messages.Answer(mbOK);
    EXPECT_TRUE(s->Delete(true)) << LastText();
    EXPECT_EQ(head->RecordCount(), 1);
    EXPECT_EQ(ServerValue("SELECT MG001 FROM PERMG"), "2001");
}

TEST_F(BaseScreenTest, ACommandThatFailsHalfWayLeavesTheScreenAsItWas) {
    AddYears({"2001", "2002"});
    TScreenPtr s = Opened();
    TwwClientDataSet* head = s->Head();
    // An event with no object behind it, only a name and a function that throws. Hung on a data
    // set event, it makes a command fail in the middle.
    const TDataSetNotifyEvent fail(nullptr, "fail", [](TDataSet*) { throw EDatabaseError("the data module refused"); });
    struct Case {
        const char* command;
        // The event lies on the path of its command: Add fails when the new record is set up,
        // after the head has been emptied, and Modify fails before the edit begins.
        TDataSetNotifyEvent TDataSet::*event;
        std::function<bool()> run;
    } cases[] = {
        {"Add", &TDataSet::OnNewRecord, [&] { return s->Add(true); }},
        {"Modify", &TDataSet::BeforeEdit, [&] { return s->Modify(); }},
    };
    for (const Case& c : cases) {
        // The original event is put back straight after the call, so the checks and the next case
        // run with the normal data module.
        TDataSetNotifyEvent saved = head->*c.event;
        head->*c.event = fail;
        EXPECT_THROW(c.run(), EDatabaseError) << c.command;
        head->*c.event = saved;
        EXPECT_EQ(s->EditState, esBrowse) << c.command;
        EXPECT_EQ(head->State(), dsBrowse) << c.command;
        // This matters most for Add, which had already reopened the head with a condition that
        // matches nothing. A count of 2 shows that the earlier query was run again.
        EXPECT_EQ(head->RecordCount(), 2) << c.command << ": the head as it was queried";
        EXPECT_EQ(PanelText(*s, 0), "浏览") << c.command;
        EXPECT_TRUE(s->btnAdd->Enabled()) << c.command;
        EXPECT_TRUE(s->btnEdit->Enabled()) << c.command;
    }
}

TEST_F(BaseScreenTest, StatusTextsInEveryDisplayLanguage) {
    TScreenPtr s = Opened();
    // The converter belongs to the screen and is freed with it. It is a second one, for a Big5
    // display, and the screen's own is kept aside to be put back at the end.
    auto* big5 = new TCodeConverter(s.get(), TCodeConverterSettings::FromCodePages("950", "950", "936", QW_DEVIRIREDU_DIR));
    TCodeConverter* gb = s->QwConverter;
    struct Case {
        TCodeConverter* converter;
        const char* codePage;
        bool converted;
        const char* texts[3];
    } cases[] = {
        {gb, "936", false, {"浏览", "更改", "新增"}},
        {gb, "936", true, {"浏览", "更改", "新增"}},
        {big5, "950", false, {"浏览", "更改", "新增"}},
        {big5, "950", true, {"瀏覽", "更改", "新增"}},  // converted forms show the display mode's text
        {gb, "437", true, {"Browse", "Edit", "Insert"}},
    };
    for (const Case& c : cases) {
        s->QwConverter = c.converter;
        c.converter->UICodePage = c.codePage;
        s->Converted = c.converted;
        // The state itself is the index into the texts, so this relies on esBrowse, esModify and
        // esAdd being 0, 1 and 2.
        for (TEditState state : {esBrowse, esModify, esAdd}) {
            s->SetEditState(state);
            EXPECT_EQ(PanelText(*s, 0), c.texts[state]) << c.codePage << " converted " << c.converted;
        }
    }
    // Converter and code page are put back, so the screen ends in the state in which it was
    // opened.
    s->QwConverter = gb;
    gb->UICodePage = "936";
    s->SetEditState(esBrowse);
}

TEST_F(BaseScreenTest, UserSettingsComeFromTheServerAndFallBackToTheDefault) {
    TScreenPtr s = Opened();
    // There are no rows for the user yet, and both settings of the editing flow then come out as
    // true.
    EXPECT_TRUE(s->IsFocusPageOne);
    EXPECT_TRUE(s->IsKeepOnAdd);
    struct Case {
        const char* xml;  // nullptr: no row
        bool defaultValue;
        bool value;
    } cases[] = {
        {nullptr, true, true},
        {nullptr, false, false},
        {"<InputSettings002><IsKeepOnAdd>False</IsKeepOnAdd></InputSettings002>", true, false},
        {"<InputSettings002><IsKeepOnAdd>True</IsKeepOnAdd></InputSettings002>", false, true},
        {"<InputSettings002><IsKeepOnAdd>true</IsKeepOnAdd></InputSettings002>", true, false},  // exactly "True"
        {"<InputSettings002><Other>True</Other></InputSettings002>", false, false},
        {"<InputSettings002><IsKeepOnAdd>True", true, true},  // unreadable
    };
    for (const Case& c : cases) {
        // Each case starts without rows, so the previous one cannot supply the answer. A null text
        // stops there and tests the missing row.
        env.Exec("DELETE FROM QWKUS");
        if (c.xml)
            env.Exec(std::string("INSERT INTO QWKUS VALUES ('C01', 'U01', 'PERI07', 'InputSettings002', '") + c.xml + "')");
        // A value that is present decides on its own: "true" in lower case is not "True", so it
        // gives false even against a default of true. A missing row or a text that cannot be
        // parsed gives the default.
        EXPECT_EQ(s->GetUserSettingBool("InputSettings002", "IsKeepOnAdd", c.defaultValue), c.value)
            << (c.xml ? c.xml : "no row");
    }
    // SetupScreen reads the two settings of the editing flow.
    env.Exec("DELETE FROM QWKUS");
    env.Exec("INSERT INTO QWKUS VALUES ('C01', 'U01', 'PERI07', 'InputSettings002', "
             "'<InputSettings002><IsKeepOnAdd>False</IsKeepOnAdd></InputSettings002>')");
    env.Exec("INSERT INTO QWKUS VALUES ('C01', 'U01', 'PERI07', 'InputSettings001', "
             "'<InputSettings001><IsFocusPageOne>False</IsFocusPageOne></InputSettings001>')");
    // The settings are read while a screen opens, so the first screen would not notice the new
    // rows and a second one is needed.
    TScreenPtr t = Opened();
    EXPECT_FALSE(t->IsFocusPageOne);
    EXPECT_FALSE(t->IsKeepOnAdd);
}

TEST_F(BaseScreenTest, ShowingAppliesTheLayoutAndTheSavedGridViews) {
    AddYears({"2001"});
    // The layout makes the editor of MG003 required and gives it a hint; it takes effect when the
    // form is shown, not when it is created.
    env.Exec("INSERT INTO QWKLD VALUES ('C01', 'PERI07', '<MT_User><Components>"
             "<Component ID=\"edMG003\"><Required>-1</Required><Hint>layout hint</Hint></Component>"
             "</Components></MT_User>')");
    TScreenPtr s = Opened();
    s->SetRequiredFields("cdsMain:MG001");
    TField* label = s->Head()->FieldByName("MG003");
    // Width 33 goes into the saved view and is then overwritten with 5. Finding 33 after Show
    // proves that the view was read back and not just left unchanged.
    label->SetDisplayWidth(33);
    s->NG->Click();  // saves the views
    label->SetDisplayWidth(5);
    s->Show();
    ProcessMessages();
    // The layout names a control, and the list names its field. The screen translates edMG003 into
    // cdsMain:MG003 and adds it to the entry that was already there.
    EXPECT_EQ(s->RequiredFields, "cdsMain:MG001,MG003");
    EXPECT_EQ(s->edMG003->Hint(), "layout hint");
    EXPECT_EQ(label->DisplayWidth(), 33);
    EXPECT_TRUE(fs::exists(env.Root() / "c_Data" / kUser / "PERI07C.ugs"));
    // A second show keeps the one document and merges nothing twice.
    s->Hide();
    // Showing again must not append MG003 a second time or load the layout into another document.
    s->Show();
    EXPECT_EQ(s->RequiredFields, "cdsMain:MG001,MG003");
}

TEST_F(BaseScreenTest, LookupsOnReadOnlyControlsStopAndHelpIsGeneralWhileBrowsing) {
    AddYears({"2001"});
    TScreenPtr s = Opened();
    ShowWithFocus(*s, s->edMG001);
    s->edMG002->SetReadOnly(true);
    struct Case {
        const char* key;
        std::function<void(WORD&, TWinControl*)> handler;
    } cases[] = {
        {"F2", [&](WORD& k, TWinControl* c) { s->HandleF2Key(k, c); }},
        {"F3", [&](WORD& k, TWinControl* c) { s->HandleF3Key(k, c); }},
        {"F4", [&](WORD& k, TWinControl* c) { s->HandleF4Key(k, c); }},
    };
    for (const Case& c : cases) {
        // The same key value serves all three handlers, because the checks only ask whether it was
        // cleared or left alone.
        WORD key = VK_F2;
        // The refusal has two parts: EAbort stops the descendant's code, and the key set to 0
        // marks it as used up. For a writable control neither happens.
        EXPECT_THROW(c.handler(key, s->edMG002), EAbort) << c.key;
        EXPECT_EQ(key, 0) << c.key;
        key = VK_F2;
        EXPECT_NO_THROW(c.handler(key, s->edMG001)) << c.key;
        EXPECT_EQ(key, VK_F2) << c.key;
    }
    // Only HandleF2Key is overridden with a counter. It was called for both controls, but the
    // read-only one raised in the inherited step, so the count is 1.
    EXPECT_EQ(s->lookups, 1) << "the descendant's lookup ran for the writable control only";
    std::string topic;
    // The topic is the program's number with a suffix, 0000 while browsing and 1001 once the
    // record is being edited.
    s->GetHelpTopic("1107", topic);
    EXPECT_EQ(topic, "11070000");
    ASSERT_TRUE(s->Modify());
    s->GetHelpTopic("1107", topic);
    EXPECT_EQ(topic, "11071001");
}

TEST_F(BaseScreenTest, SearchStaysDisabledWithoutTheDialog) {
    TScreenPtr s = Opened();
    ShowWithFocus(*s, s->edMG001);
    // Opening the menu is what brings the search item up to date, so it is clicked before the
    // state is read.
    s->MenuItem11->Click();
    EXPECT_FALSE(s->mnSearch->Enabled());
    // The handler can still be called directly, and without a dialog it must return quietly.
    EXPECT_NO_THROW(s->mnSearchClick(s->mnSearch));
}

TEST_F(BaseScreenTest, TheColourDataFollowsTheHeadsConditionAndTheSavedRecord) {
    AddYears({"2023", "2024", "2025"});
    TScreenPtr s = Opened();
    TwwClientDataSet* colors = s->Module()->cdsMainColor;
    // Two of the three years match, and the descending order puts 2025 first. Colour data showing
    // 2024 first would have the condition but not the order.
    s->QueryDataSet(s->Head(), "MG001 >= '2024'", "MG001 DESC");
    ASSERT_TRUE(colors->Active()) << "reopened with the head's condition";
    ASSERT_EQ(colors->RecordCount(), 2);
    EXPECT_EQ(colors->FieldByName("MG001")->AsString(), "2025") << "and its order";
    ASSERT_TRUE(s->Head()->Locate("MG001", OleVariant("2024")));
    // After a save only the current record's colours are needed, so the condition shrinks to its
    // key. LastCondition keeps it with the table's name in front of the field.
    EXPECT_TRUE(s->RefreshColorData());
    EXPECT_EQ(s->LastCondition, "PERMG.MG001='2024'");
    ASSERT_EQ(colors->RecordCount(), 1);
    EXPECT_EQ(colors->FieldByName("MG001")->AsString(), "2024");
    // An incomplete condition makes the query fail. The method answers false and leaves the colour
    // data closed, without disturbing the user.
    EXPECT_FALSE(s->OpenColorData("MG001 =", "")) << "a condition the server refuses";
    EXPECT_FALSE(colors->Active());
    EXPECT_TRUE(messages.Shown().empty()) << "the colour data fails without a message";
}

TEST_F(BaseScreenTest, F11PicksADocumentNumberOnlyForTheListedFieldsWhileEditing) {
    AddYears({"2001"});
    TScreenPtr s = Opened();
    ShowWithFocus(*s, s->edMG001);
    s->DocumentFields = "cdsMain:MG003";
    auto picker = std::make_shared<TRecordingDispatch>();
    // The picker answers with an array even for a single choice, and the number is its first
    // element.
    picker->Answer("ShowCharaters", OleVariant::ArrayOf({OleVariant("DOC-7")}));
    s->Brokers()->PickWin = OleVariant(IDispatchPtr(picker));
    TField* doc = s->Head()->FieldByName("MG003");
    WORD key = VK_F11;
    s->HandleF11Key(key, s->edMG003);
    // The key is used up even while browsing, although the number picked is thrown away.
    EXPECT_EQ(key, 0);
    EXPECT_EQ(doc->AsString(), "year 2001") << "browsing: the answer is not written";
    ASSERT_TRUE(s->Modify());
    // The handler cleared the key in the call before, so it has to be set again.
    key = VK_F11;
    s->HandleF11Key(key, s->edMG002);
    EXPECT_EQ(s->Head()->FieldByName("MG002")->AsString(), "20010101") << "a field not listed";
    // One call in total: the attempt while browsing reached the picker, the one on the unlisted
    // field did not.
    EXPECT_EQ(picker->CallsTo("ShowCharaters").size(), 1u);
    s->HandleF11Key(key, s->edMG003);
    EXPECT_EQ(doc->AsString(), "DOC-7");
}

// Leaving an empty masked editor yields text that consists only of blanks and separators. It must
// become an empty date, but only in a date field and only while the record is being edited.
TEST_F(BaseScreenTest, ADateEditorLeftWithOnlyItsSeparatorsClearsTheDate) {
    AddYears({"2001"});
    TScreenPtr s = Opened();
    TField* date = s->Head()->FieldByName("MG002");
    std::string mask;
    // The data module supplies its own date mask, and a field counts as a date field by having it.
    // The test takes it from there instead of repeating it.
    s->Module()->DateFieldEditMask(mask);
    auto* editor = new TDateEditorProbe(s.get());
    editor->DataSource = s->Module()->dsMain;
    editor->DataField = "MG002";
    struct Case {
        const char* text;
        bool dateMask;
        bool editing;
        bool cleared;
    } cases[] = {
        {"    /  /  ", true, true, true},
        {"  /  /", true, true, true},
        {"2001/01/01", true, true, false},
        {"    /  /  ", false, true, false},  // not a date field of the data module
        {"    /  /  ", true, false, false},  // browsing
    };
    for (const Case& c : cases) {
        // Discards whatever the previous case did, so each case starts in browse state with the
        // stored date.
        s->Cancel(false);
        if (c.editing) {
            ASSERT_TRUE(s->Modify());
        }
        date->SetEditMask(c.dateMask ? mask : std::string());
        editor->Text = c.text;
        // The handler is called directly, with the probe as the control being left.
        s->DateFieldDBComboDlgExit(editor);
        // Null and empty text both count as cleared, since either may stand for a missing date.
        EXPECT_EQ(date->IsNull() || date->AsString().empty(), c.cleared) << c.text << " " << c.dateMask << c.editing;
    }
}

// The document store of the tests: copies a prepared file into the folder it is given.
class TFolderDocumentStore : public IDocumentStore {
public:
    // Each case decides here which file is placed and which name is reported, so the store can
    // also answer with files that the screen has to refuse.
    std::function<std::string(const std::string& folder)> place;
    std::vector<std::string> calls;
    bool CheckOutForReading(const std::string& User, const OleVariant& Id1, const OleVariant& Id2,
                            const std::string& Folder, std::string& FileName) override {
        calls.push_back(User + " " + VarToStr(Id1) + " " + VarToStr(Id2) + " " + Folder);
        // FileName is the answer to the caller. The method reports success in every case, so
        // whether a file is opened depends on the screen's own check of the path.
        FileName = place(Folder);
        return true;
    }
};

TEST_F(BaseScreenTest, ViewingADocumentOpensOnlyACopyInTheCheckoutFolder) {
    AddYears({"2001"});
    TScreenPtr s = Opened();
    TTempFolder profile;
    // Moves the checkout folder into the temporary folder, so nothing is written to a real
    // profile. The path needs its closing slash.
    s->ProfileFolder = profile.Path().string() + "/";
    s->DocumentFields = "cdsMain:MG003";
    s->UpdateControls();
    EXPECT_TRUE(s->miViewItem->Visible());
    auto validator = std::make_shared<TRecordingDispatch>();
    // The validator hands back the document's two identifiers through its fifth argument. Assign
    // writes to the caller's variable behind the reference; a plain assignment would only replace
    // the entry in args.
    validator->Respond("CheckValue", [](std::vector<OleVariant>& args) {
        args.at(4).Assign(OleVariant::ArrayOf({OleVariant("D01"), OleVariant("V2")}));
        return OleVariant(true);
    });
    s->Brokers()->Validator = OleVariant(IDispatchPtr(validator));
    auto owned = std::make_unique<TFolderDocumentStore>();
    // The screen takes over the store, so the raw pointer is kept for setting up the cases. It is
    // valid as long as the screen holds this store.
    TFolderDocumentStore* store = owned.get();
    s->SetDocumentStore(std::move(owned));
    std::vector<std::string> opened;
    // Takes the place of the system's open command and records the path instead. The previous
    // handler is kept, as the new one refers to the local list and must not outlive it.
    TShellVerbHandler old = SetShellVerbHandler("open", [&](const std::string& file) {
        opened.push_back(file);
        return true;
    });
    const std::string outside = profile.File("elsewhere.pdf");
    // The first case cuts the profile's path and its slash off the folder it is given, leaving
    // "Documents/", because File expects a name relative to the temporary folder.
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> place;
        bool opens;
    } cases[] = {
        {"a copy in the folder", [&](const std::string& f) { return profile.File(f.substr(profile.Path().string().size() + 1) + "doc.pdf"); }, true},
        {"a file elsewhere", [&](const std::string&) { return outside; }, false},
        {"a way out of the folder", [&](const std::string&) { return std::string("../elsewhere.pdf"); }, false},
        {"a program", [&](const std::string&) { return profile.File("Documents/run", "#!/bin/sh", fs::perms::owner_all); }, false},
    };
    for (const Case& c : cases) {
        opened.clear();
        store->place = c.place;
        // The result is true even for a refused file, so it only says that the command was
        // handled. Whether anything was opened is seen in the recorded list.
        EXPECT_TRUE(s->ViewDocument()) << c.name;
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.name;
        if (c.opens && !opened.empty()) {
            EXPECT_EQ(opened[0], (profile.Path() / "Documents" / "doc.pdf").string());
        }
    }
    SetShellVerbHandler("open", old);
    ASSERT_FALSE(store->calls.empty());
    // The identifiers D01 and V2 returned by the validator must arrive at the store in that order,
    // with the user in front and the checkout folder behind.
    EXPECT_EQ(store->calls[0], std::string(kUser) + " D01 V2 " + s->DocumentCheckoutFolder());
    auto checks = validator->CallsTo("CheckValue");
    ASSERT_FALSE(checks.empty());
    // The arguments may arrive as references, so they are dereferenced before being read as text.
    EXPECT_EQ(VarToStr(checks[0].args[0].Deref()), "INVMB");
    EXPECT_EQ(VarToStr(checks[0].args[1].Deref()), "12");
}

}  // namespace

namespace {

// ---- the two builds: each scenario runs on the current and on the older feature table (kBuilds) ----

// KeepLastCondition and ColorManagement: the older head query neither remembers its condition and order
// nor opens colour data; a command that fails half way still queries the head again as it was, in both.
TEST_F(BaseScreenTest, TheHeadsQueryOfBothBuilds) {
    AddYears({"2023", "2024", "2025"});
    const TDataSetNotifyEvent fail(nullptr, "fail", [](TDataSet*) { throw EDatabaseError("the data module refused"); });
    for (const TBuild& b : kBuilds) {
        // Puts the build's feature table in force for one round of the loop. It is declared before
        // the screen, so the screen is destroyed first and runs under the same table to its end.
        TBuildFeaturesScope buildScope(b.table());
        TScreenPtr s = Opened();
        TwwClientDataSet* head = s->Head();
        TwwClientDataSet* colors = s->Module()->cdsMainColor;
        // The colour data is closed and both texts are set to a marker, so whatever the query does
        // or leaves undone can be seen afterwards.
        colors->Close();
        s->LastCondition = s->LastOrderBy = "before";
        s->QueryDataSet(head, "MG001 >= '2024'", "MG001 DESC");
        EXPECT_EQ(s->LastCondition, b.current ? "MG001 >= '2024'" : "before") << b.name;
        EXPECT_EQ(s->LastOrderBy, b.current ? "MG001 DESC" : "before") << b.name;
        // The current build opens the colour data along with the head, the older one leaves it
        // closed.
        EXPECT_EQ(colors->Active(), b.current) << b.name;
        ASSERT_EQ(head->RecordCount(), 2) << b.name;

        TDataSetNotifyEvent saved = head->OnNewRecord;
        head->OnNewRecord = fail;
        EXPECT_THROW(s->Add(true), EDatabaseError) << b.name;
        head->OnNewRecord = saved;
        // Add had emptied the head before it failed. The older build's LastCondition still reads
        // "before", so the query to repeat cannot be taken from there, and yet both records return
        // in descending order.
        EXPECT_EQ(head->RecordCount(), 2) << b.name << ": queried again with the condition it had";
        EXPECT_EQ(head->FieldByName("MG001")->AsString(), "2025") << b.name << ": and its order";
    }
}

// LayoutSkippedInMode10 and EmptyLayoutFallback: the older screen applies the layout in open mode 10
// too, and a layout text that cannot be read raises out of every use instead of being no layout.
TEST_F(BaseScreenTest, TheLayoutOfBothBuilds) {
    AddYears({"2001"});
    const std::string valid =
        "<MT_User><Components><Component ID=\"edMG003\"><Hint>layout hint</Hint></Component></Components></MT_User>";
    struct Case {
        std::string layout;
        int mode;
        bool currentHint, olderHint;
        bool olderRaises;
    } cases[] = {
        {valid, 0, true, true, false},
        {valid, 10, false, true, false},
        {"<MT_User><Components>", 0, false, false, true},
    };
    for (const TBuild& b : kBuilds)
        for (const Case& c : cases) {
            // The table holds one layout for the program, so the previous row is removed before
            // the next is written.
            env.Exec("DELETE FROM QWKLD");
            env.Exec("INSERT INTO QWKLD VALUES ('C01', 'PERI07', '" + c.layout + "')");
            TBuildFeaturesScope buildScope(b.table());
            TScreenPtr s = Opened();
            // The mode is set before Show, because showing the form is the step that applies or
            // skips the layout.
            s->SetOpenMode(static_cast<uint8_t>(c.mode));
            const std::string what = std::string(b.name) + " mode " + std::to_string(c.mode) + " " + c.layout;
            if (!b.current && c.olderRaises) {
                // Asked twice, because a failed first read must not leave an empty document behind
                // that the second call would return as if it were valid.
                EXPECT_THROW(s->GetLayoutDoc(), EMT_DocError) << what;
                EXPECT_THROW(s->GetLayoutDoc(), EMT_DocError) << what << ": no empty document is kept";
                continue;
            }
            // In the current build an unreadable layout still yields a document, an empty one, so
            // Show goes on and the hint simply stays unset.
            ASSERT_NE(s->GetLayoutDoc(), nullptr) << what;
            s->Show();
            ProcessMessages();
            EXPECT_EQ(s->edMG003->Hint() == "layout hint", b.current ? c.currentHint : c.olderHint) << what;
        }
}

// AnyReadOnlyStopsLookups: the older screen stops F2-F4 only at a read-only lookup edit; any other
// read-only control goes on to the descendant's lookup.
TEST_F(BaseScreenTest, ReadOnlyControlsThatStopLookupsInBothBuilds) {
    AddYears({"2001"});
    for (const TBuild& b : kBuilds) {
        TBuildFeaturesScope buildScope(b.table());
        TScreenPtr s = Opened();
        // A lookup edit is the one kind of read-only control at which both builds stop. It is
        // created in code because the probe's definition holds plain editors only.
        auto* lookupEdit = new TQwBtnDBEdit(s.get());
        lookupEdit->SetParent(s->tbsHead1);
        lookupEdit->SetReadOnly(true);
        ShowWithFocus(*s, s->edMG001);
        s->edMG002->SetReadOnly(true);
        struct Case {
            TWinControl* control;
            bool currentStops, olderStops;
        } cases[] = {{s->edMG002, true, false}, {lookupEdit, true, true}, {s->edMG001, false, false}};
        for (const Case& c : cases)
            for (WORD code : {WORD(VK_F2), WORD(VK_F3), WORD(VK_F4)}) {
                const bool stops = b.current ? c.currentStops : c.olderStops;
                // The key is set afresh for each run, as a handler that stops the lookup clears
                // it.
                WORD key = code;
                auto run = [&] {
                    if (code == VK_F2) s->HandleF2Key(key, c.control);
                    if (code == VK_F3) s->HandleF3Key(key, c.control);
                    if (code == VK_F4) s->HandleF4Key(key, c.control);
                };
                // The counter goes on over all controls of a screen, so each run is measured from
                // its value just before.
                const int lookups = s->lookups;
                if (stops)
                    EXPECT_THROW(run(), EAbort) << b.name << " " << c.control->ClassName() << " " << code;
                else
                    EXPECT_NO_THROW(run()) << b.name << " " << c.control->ClassName() << " " << code;
                // A stopped lookup leaves 0 behind. One that goes on must leave the code as it
                // was, so that later handling still sees the key.
                EXPECT_EQ(key, stops ? 0 : code) << b.name << " " << c.control->ClassName();
                // The probe counts only in its F2 handler, so the other two keys have no counter
                // to compare.
                if (code == VK_F2) {
                    EXPECT_EQ(s->lookups, lookups + (stops ? 0 : 1)) << b.name;
                }
            }
    }
}

}  // namespace
