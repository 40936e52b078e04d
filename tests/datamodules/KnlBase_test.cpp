// The data modules' free data-set routines: grid-view files in a temporary client root (folder rule,
// sub-folder first, section names, values, bad entries, codes that try to leave the folder), deleting a
// head with two levels of nested rows, the required-field search, and the shell's properties verb.
#include "datamodules/KnlBase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/classes/IniFiles.h"
#include "platform/classes/Registry.h"
#include "platform/classes/ShellAPI.h"
#include "platform/db/DBClient.h"

namespace fs = std::filesystem;

namespace {

// A client root in a temporary folder, named by the registry stand-in, with VelmoraC.ini.
class GridViewTest : public ::testing::Test {
protected:
    // Environment first, then the configuration: both variables point below base_, so state and
    // registry lookups through them stay in the folder that TearDown removes.
    void SetUp() override {
        // Process id plus test name gives each test its own folder, so test processes running side
        // by side don't delete each other's files.
        base_ = fs::temp_directory_path() /
                ("knlbase-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that crashed earlier may have left a folder with the same process id and test
        // name, and its old views would be counted by UgsFiles.
        fs::remove_all(base_);
        root_ = base_ / "root";
        fs::create_directories(root_);
        ::setenv("XDG_STATE_HOME", (base_ / "state").c_str(), 1);
        ::setenv("QW_REGISTRY_FILE", (base_ / "no-registry").c_str(), 1);
        Configure(std::nullopt);
    }
    void TearDown() override {
        // The override goes first because its registry text names root_, which the next step
        // deletes.
        registry_.reset();
        fs::remove_all(base_);
    }
    // GridViewDataPath as given, or none at all.
    void Configure(const std::optional<std::string>& gridViewDataPath) {
        // Rewrites the client's ini file and then installs a fresh registry override naming root_.
        // It can be called again within a test to switch folders, as FolderFromGridViewDataPath
        // does for each case.
        std::string ini = "[Client Components]\r\nLangType=CHS\r\n";
        if (gridViewDataPath) ini += "GridViewDataPath=" + *gridViewDataPath + "\r\n";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the new override is installed.
        std::ofstream(root_ / "VelmoraC.ini", std::ios::binary) << ini;
        // The explicit reset matters: assigning straight away would construct the new override
        // while the old one still exists, and the old one's destructor would run last.
        registry_.reset();
        registry_ = std::make_unique<TRegistryOverride>(TRegistryHive::FromText(
            "[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\nClientPath=" + root_.string() + "\n"));
    }
    // A closed-then-open local data set: two text fields, a float and an integer.
    TClientDataSet* MakeDataSet(const std::string& name) {
        // The set belongs to owner_ and is freed with the fixture. A test that needs the same name
        // again deletes the set itself or renames it first.
        auto* ds = new TClientDataSet(&owner_);
        ds->SetName(name);
        ds->FieldDefs().Add("MG001", TFieldType::ftString, 4);
        ds->FieldDefs().Add("MG002", TFieldType::ftString, 20);
        ds->FieldDefs().Add("MG003", TFieldType::ftFloat);
        ds->FieldDefs().Add("MG004", TFieldType::ftInteger);
        ds->CreateDataSet();
        return ds;
    }
    // Lists field names in the order of Fields(), which is the column order that SetIndex and a
    // loaded view change.
    static std::vector<std::string> FieldOrder(const TDataSet* ds) {
        std::vector<std::string> names;
        for (const TField* f : ds->Fields()) names.push_back(f->FieldName());
        return names;
    }
    // Searches all of base_, not just c_Data, so a view written beside or above the intended
    // folder but still below base_ is found too.
    std::vector<fs::path> UgsFiles() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(base_))
            if (e.path().extension() == ".ugs") out.push_back(e.path());
        return out;
    }

    fs::path base_, root_;
    std::unique_ptr<TRegistryOverride> registry_;
    TComponent owner_{nullptr};
};

TEST_F(GridViewTest, RoundTripRestoresWidthsOrderAndFormats) {
    TClientDataSet* saved = MakeDataSet("cdsMain");
    // Moving MG003 to position 0 pushes MG001 to 1 and MG002 to 2, while MG004 stays at 3. These
    // are the positions expected in the file below.
    saved->FieldByName("MG003")->SetIndex(0);
    saved->FieldByName("MG001")->SetDisplayWidth(8);
    saved->FieldByName("MG003")->SetDisplayWidth(12);
    saved->FieldByName("MG003")->SetDisplayFormat("#,##0.00;-#,##0.00");
    SaveGridView("U01", "PERI07C", saved, -1);

    const fs::path file = root_ / "c_Data" / "U01" / "PERI07C.ugs";
    ASSERT_TRUE(fs::exists(file));
    TMemIniFile ini(file.string());
    EXPECT_EQ(ini.ReadSection("cdsMain"), (std::vector<std::string>{"MG003", "MG001", "MG002", "MG004"}));
    // The format contains a semicolon of its own, so a reader may split off just the position and
    // the width and must take the whole rest as the format.
    EXPECT_EQ(ini.ReadString("cdsMain", "MG003", ""), "0;12;#,##0.00;-#,##0.00");
    EXPECT_EQ(ini.ReadString("cdsMain", "MG001", ""), "1;8");               // text: position;width
    EXPECT_EQ(ini.ReadString("cdsMain", "MG004", ""), "3;11;");             // numeric, empty format

    // A second data set of the same name with the default layout takes the saved one.
    saved->SetName("cdsOld");
    // The rename above frees the name "cdsMain": both sets share owner_, and a VCL owner refuses
    // two components with one name. The name has to match because it selects the section.
    TClientDataSet* loaded = MakeDataSet("cdsMain");
    LoadGridView("U01", "PERI07C", loaded, -1);
    EXPECT_EQ(FieldOrder(loaded), (std::vector<std::string>{"MG003", "MG001", "MG002", "MG004"}));
    EXPECT_EQ(loaded->FieldByName("MG001")->DisplayWidth(), 8);
    EXPECT_EQ(loaded->FieldByName("MG003")->DisplayWidth(), 12);
    EXPECT_EQ(loaded->FieldByName("MG003")->DisplayFormat(), "#,##0.00;-#,##0.00");
    EXPECT_EQ(loaded->FieldByName("MG004")->DisplayFormat(), "");

    // Saving again erases the section first: a key the data set no longer has is gone.
    ini.WriteString("cdsMain", "GONE", "0;1");
    // TMemIniFile keeps changes in memory, so without this call the extra key would never reach
    // the file and the check below would pass for no reason.
    ini.UpdateFile();
    SaveGridView("U01", "PERI07C", loaded, -1);
    // A new TMemIniFile reads the file again; the ini object above still holds GONE in its own
    // memory.
    EXPECT_FALSE(TMemIniFile(file.string()).ValueExists("cdsMain", "GONE"));
}

TEST_F(GridViewTest, FolderFromGridViewDataPath) {
    // The configured folders are not created here, so SaveGridView has to make them. Expected
    // paths end in one "/" and have each "\" turned into "/", so "\gv" becomes root_ + "/gv/".
    const std::string abs = (base_ / "views").string();
    struct Case {
        std::optional<std::string> configured;
        std::string expected;
    } cases[] = {
        {std::nullopt, root_.string() + "/c_Data/"},
        {abs, abs + "/"},                             // no trailing separator
        {(base_ / "win").string() + "\\views", (base_ / "win").string() + "/views/"},
        {"\\gv", root_.string() + "/gv/"},            // below the client root
        {"   ", root_.string() + "/c_Data/"},         // blank means the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured.value_or("(none)"));
        Configure(c.configured);
        EXPECT_EQ(GridViewFolder(""), c.expected);
        EXPECT_EQ(GridViewFolder("U01"), c.expected + "U01/");
        // Deleting the set at the end of each pass frees the name "cdsMain" for the next one.
        std::unique_ptr<TClientDataSet> ds(MakeDataSet("cdsMain"));
        // With an empty sub-folder the file lands directly in the base folder, without a further
        // level.
        SaveGridView("", "PERI07C", ds.get(), -1);
        EXPECT_TRUE(fs::exists(c.expected + "PERI07C.ugs"));
    }
}

// Stores width 30 in the base folder and 50 under U01, so the width found after a load tells which
// of the two files was read.
TEST_F(GridViewTest, UserSubFolderFirstThenBaseFolder) {
    TClientDataSet* ds = MakeDataSet("cdsMain");
    TField* f = ds->FieldByName("MG002");
    f->SetDisplayWidth(30);
    SaveGridView("", "PERI07C", ds, -1);
    f->SetDisplayWidth(50);
    SaveGridView("U01", "PERI07C", ds, -1);

    // Neither file holds 5, so a load that did nothing would show up.
    f->SetDisplayWidth(5);
    LoadGridView("U01", "PERI07C", ds, -1);
    EXPECT_EQ(f->DisplayWidth(), 50);
    LoadGridView("U02", "PERI07C", ds, -1);   // nothing of U02's own: the base folder's view
    EXPECT_EQ(f->DisplayWidth(), 30);
}

TEST_F(GridViewTest, SectionNames) {
    struct Case {
        std::string name;
        int index;
        std::string section;
    } cases[] = {
        {"cdsBody1", 0, "cdsBody1_0"}, {"cdsbody2", 3, "cdsbody2_3"}, {"cdsBody1", -1, "cdsBody1"},
        {"cdsMain", 0, "cdsMain"},     {"cdsMain", -1, "cdsMain"},
    };
    // An index of 0 or more is appended to names starting with "cdsBody" in any case, so
    // "cdsbody2" with 3 gives "cdsbody2_3" in its own spelling. An index of -1, or a name such as
    // "cdsMain", gives the bare name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.index));
        TClientDataSet* ds = MakeDataSet(c.name);
        EXPECT_EQ(GridViewSectionName(ds, c.index), c.section);
        SaveGridView("", "V", ds, c.index);
        EXPECT_TRUE(TMemIniFile((root_ / "c_Data" / "V.ugs").string()).SectionExists(c.section));
        // Some names occur twice in the table, so the set must be gone before the next pass
        // creates its successor under the same owner.
        delete ds;
    }
}

TEST_F(GridViewTest, BadEntriesAreSkipped) {
    TClientDataSet* ds = MakeDataSet("cdsMain");
    const std::vector<std::string> before = FieldOrder(ds);
    // A missing file and a missing section change nothing.
    LoadFieldLayout((base_ / "none.ugs").string(), ds, -1);
    // LoadFieldLayout takes a complete path, so this file can lie outside the grid-view folder.
    const fs::path file = base_ / "bad.ugs";
    std::ofstream(file, std::ios::binary) << "[other]\r\nMG001=3;40\r\n"
                                             "[cdsMain]\r\n"
                                             "MG001=x;40\r\n"      // position not a number
                                             "MG002=2;wide\r\n"    // width not a number
                                             "MG003=1\r\n"         // no width
                                             "NOPE=0;5\r\n"        // no such field
                                             "MG002=\r\n"          // empty value
                                             "MG004=0;33;0.0\r\n"; // integer field: format applies
    // Width 4 follows from the field's size. It must still be 4 after the load, which shows that
    // neither "x;40" nor the 40 in section [other] was applied.
    ASSERT_EQ(ds->FieldByName("MG001")->DisplayWidth(), 4);
    std::string windowsPath = file.string();   // "\" separates as "/" does
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    LoadFieldLayout(windowsPath, ds, -1);
    EXPECT_EQ(ds->FieldByName("MG001")->DisplayWidth(), 4);
    EXPECT_EQ(ds->FieldByName("MG002")->DisplayWidth(), 20);
    EXPECT_EQ(ds->FieldByName("MG004")->DisplayWidth(), 33);
    EXPECT_EQ(ds->FieldByName("MG004")->DisplayFormat(), "0.0");
    // MG004 is the one entry that is fully valid. It moves from position 3 to 0, and the other
    // three keep their relative order behind it.
    EXPECT_EQ(FieldOrder(ds), (std::vector<std::string>{"MG004", "MG001", "MG002", "MG003"}));

    // Only the first MaxGridViewEntries entries are read.
    std::ofstream big(base_ / "big.ugs", std::ios::binary);
    // MG001 is the first entry, the X entries number MaxGridViewEntries, and MG002 follows as
    // entry MaxGridViewEntries + 2. The X entries match no field but still use up the limit, so
    // MG002 keeps its width of 20.
    big << "[cdsMain]\r\nMG001=0;41\r\n";
    for (int i = 0; i < MaxGridViewEntries; ++i) big << "X" << i << "=0;1\r\n";
    big << "MG002=0;42\r\n";
    // Closing flushes the stream; otherwise the load could see a file cut short.
    big.close();
    LoadFieldLayout((base_ / "big.ugs").string(), ds, -1);
    EXPECT_EQ(ds->FieldByName("MG001")->DisplayWidth(), 41);
    EXPECT_EQ(ds->FieldByName("MG002")->DisplayWidth(), 20);
}

// Each pair of codes must still give a usable view: one file below c_Data, which a load with the
// same pair finds again.
TEST_F(GridViewTest, CodesCannotLeaveTheGridViewFolder) {
    const std::string folder = root_.string() + "/c_Data/";
    struct Case {
        std::string subFolder, baseName;
    } cases[] = {
        {"../../evil", "PERI07C"}, {"U01", "..\\..\\..\\x"}, {"..", "../y"}, {"/tmp", "a/b"}, {"U01\\..\\..", "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subFolder + " | " + c.baseName);
        // Clears the previous pass's view so that the count below speaks for this pass alone.
        fs::remove_all(base_ / "root" / "c_Data");
        TClientDataSet* ds = MakeDataSet("cdsMain");
        ds->FieldByName("MG002")->SetDisplayWidth(77);
        SaveGridView(c.subFolder, c.baseName, ds, -1);
        std::vector<fs::path> files = UgsFiles();
        // A count of 0 would mean that no view was written or that it landed outside base_. The
        // assertion also protects files[0] from an empty list.
        ASSERT_EQ(files.size(), 1u);
        // Resolving ".." and links first makes a comparison of plain text meaningful. The "/"
        // added to the folder keeps a sibling such as "c_Data2" from matching, and rfind with
        // position 0 tests for a prefix.
        const std::string path = fs::weakly_canonical(files[0]).string();
        EXPECT_EQ(path.rfind(fs::weakly_canonical(folder).string() + "/", 0), 0u) << path;
        // Width 1 differs from the saved 77, so reading 77 back proves that the load reached the
        // same file.
        ds->FieldByName("MG002")->SetDisplayWidth(1);
        LoadGridView(c.subFolder, c.baseName, ds, -1);
        EXPECT_EQ(ds->FieldByName("MG002")->DisplayWidth(), 77);
        delete ds;
    }
}

// Covers both a data set with an empty name and a null one. The search runs over all of base_, so
// a view stored in an odd place would fail the test as well.
TEST_F(GridViewTest, DataSetWithoutNameWritesNothing) {
    TClientDataSet* ds = MakeDataSet("cdsMain");
    ds->SetName("");
    SaveGridView("U01", "PERI07C", ds, -1);
    SaveGridView("U01", "PERI07C", nullptr, -1);
    EXPECT_TRUE(UgsFiles().empty());
}

// ---- CascadeDelete --------------------------------------------------------------------------------

// A head with 3 body rows, each with 2 sub-body rows; every delete is logged by the BeforeDelete
// handlers as data set name + key.
class CascadeDeleteTest : public ::testing::Test {
protected:
    // Builds three linked levels from the outside in, because each nested set takes its field from
    // the set above, which must already be open. H1 and H2 get identical keys below them, B1 to B3
    // and S11 to S32.
    void SetUp() override {
        head = new TClientDataSet(&owner);
        head->SetName("cdsMain");
        head->FieldDefs().Add("K", TFieldType::ftString, 4);
        TFieldDef& body = head->FieldDefs().Add("BODY", TFieldType::ftDataSet);
        body.ChildDefs().Add("K", TFieldType::ftString, 4);
        TFieldDef& sub = body.ChildDefs().Add("SUB", TFieldType::ftDataSet);
        sub.ChildDefs().Add("K", TFieldType::ftString, 4);
        head->CreateDataSet();
        body1 = new TClientDataSet(&owner);
        body1->SetName("cdsBody1");
        body1->SetDataSetField(static_cast<TDataSetField*>(head->FieldByName("BODY")));
        body1->Open();
        sub1 = new TClientDataSet(&owner);
        sub1->SetName("cdsSub1");
        sub1->SetDataSetField(static_cast<TDataSetField*>(body1->FieldByName("SUB")));
        sub1->Open();
        for (const char* h : {"H1", "H2"}) {
            head->Append();
            head->FieldByName("K")->SetAsString(h);
            for (int b = 1; b <= 3; ++b) {
                body1->Append();
                body1->FieldByName("K")->SetAsString("B" + std::to_string(b));
                for (int s = 1; s <= 2; ++s) {
                    // Inner rows are added while the body row, and above it the head row, is still
                    // being inserted. Posting then runs from the inside out, so each row closes
                    // with its nested rows in place.
                    sub1->Append();
                    sub1->FieldByName("K")->SetAsString("S" + std::to_string(b) + std::to_string(s));
                    sub1->Post();
                }
                body1->Post();
            }
            head->Post();
        }
        // Makes H1 the current head before the handlers are attached, so the scrolling caused by
        // filling and by this step is not recorded.
        head->First();
        for (TClientDataSet* ds : {head, body1, sub1}) {
            // The key is read in BeforeDelete, while the row still exists, so the log holds the
            // exact order of deletions.
            ds->BeforeDelete = TDataSetNotifyEvent(&owner, "log" + ds->Name(), [this](TDataSet* d) {
                log.push_back(d->Name() + ":" + d->FieldByName("K")->AsString());
            });
            ds->AfterScroll = TDataSetNotifyEvent(&owner, "scroll" + ds->Name(), [this](TDataSet* d) { scrolled.push_back(d->Name()); });
        }
    }

    TComponent owner{nullptr};
    TClientDataSet* head = nullptr;
    TClientDataSet* body1 = nullptr;
    TClientDataSet* sub1 = nullptr;
    std::vector<std::string> log;
    std::vector<std::string> scrolled;
};

TEST_F(CascadeDeleteTest, HeadGoesLastAfterEachBodyRowAndItsSubRows) {
    // Rows go from the last to the first, each after its own sub-rows: S32, S31, then B3, and so
    // on down to B1 and finally H1. The flag covers all nested rows, yet of the head just the
    // current row goes.
    EXPECT_TRUE(CascadeDelete(head, true, false));
    EXPECT_EQ(log, (std::vector<std::string>{"cdsSub1:S32", "cdsSub1:S31", "cdsBody1:B3", "cdsSub1:S22", "cdsSub1:S21",
                                             "cdsBody1:B2", "cdsSub1:S12", "cdsSub1:S11", "cdsBody1:B1", "cdsMain:H1"}));
    ASSERT_EQ(head->RecordCount(), 1);
    // With H1 gone the cursor stands on H2, and body1 follows it, so the next count is that of
    // H2's rows.
    EXPECT_EQ(head->FieldByName("K")->AsString(), "H2");
    EXPECT_EQ(body1->RecordCount(), 3);   // the other head keeps its rows
    EXPECT_FALSE(head->ControlsDisabled() || body1->ControlsDisabled() || sub1->ControlsDisabled());
}

TEST_F(CascadeDeleteTest, SuspendedEventsAreSilentAndComeBack) {
    // Copies taken beforehand allow a check that the very same handlers return, not merely that
    // some handler is assigned.
    const TDataSetNotifyEvent before = body1->BeforeDelete, scroll = body1->AfterScroll;
    EXPECT_TRUE(CascadeDelete(head, true, true));
    EXPECT_TRUE(log.empty());
    // Each data set is silent while its own rows go; a body whose head moves afterwards still follows.
    EXPECT_EQ(std::count(scrolled.begin(), scrolled.end(), "cdsMain"), 0);
    EXPECT_EQ(head->RecordCount(), 1);
    EXPECT_TRUE(body1->BeforeDelete == before && body1->AfterScroll == scroll);
    EXPECT_TRUE(head->BeforeDelete.Assigned() && sub1->AfterScroll.Assigned());
}

TEST_F(CascadeDeleteTest, EventsAndControlsComeBackAfterAFailedDelete) {
    // The innermost set refuses the first deletion, S32, when the call has already worked its way
    // down through head and body1. Restoring therefore has to happen on all three levels while the
    // exception passes up.
    sub1->SetReadOnly(true);
    const TDataSetNotifyEvent headBefore = head->BeforeDelete, bodyBefore = body1->BeforeDelete,
                              subBefore = sub1->BeforeDelete;
    EXPECT_THROW(CascadeDelete(head, true, true), EDatabaseError);
    EXPECT_TRUE(head->BeforeDelete == headBefore && body1->BeforeDelete == bodyBefore && sub1->BeforeDelete == subBefore);
    EXPECT_TRUE(head->AfterScroll.Assigned() && body1->AfterScroll.Assigned() && sub1->AfterScroll.Assigned());
    EXPECT_FALSE(body1->ControlsDisabled() || sub1->ControlsDisabled());
    // The failure comes before the head's own turn, so both heads remain.
    EXPECT_EQ(head->RecordCount(), 2);
}

TEST_F(CascadeDeleteTest, BodyWithoutAllRowsDeletesItsCurrentRowOnly) {
    // Places the cursor on B3, the row that the call below is to delete.
    body1->Last();
    // Without the all-rows flag B1 and B2 stay, but B3 still takes both of its sub-rows with it.
    EXPECT_TRUE(CascadeDelete(body1, false, false));
    EXPECT_EQ(log, (std::vector<std::string>{"cdsSub1:S32", "cdsSub1:S31", "cdsBody1:B3"}));
    EXPECT_EQ(body1->RecordCount(), 2);
    // A null data set counts as success: there is nothing to delete, and the caller may go on.
    EXPECT_TRUE(CascadeDelete(nullptr, true, true));
}

// ---- FindEmptyRequiredField -----------------------------------------------------------------------

TEST(FindEmptyRequiredFieldTest, Cases) {
    TComponent owner(nullptr);
    auto* ds = new TClientDataSet(&owner);
    ds->SetName("cdsMain");
    // The fields are created by hand rather than through FieldDefs, so that CALC can be given its
    // kind before the data set is created.
    for (const char* n : {"MG001", "MG002", "MG003", "MG004", "MG005", "MG006", "CALC"}) {
        auto* f = new TStringField(&owner);
        f->SetFieldName(n);
        f->SetSize(10);
        f->SetDataSet(ds);
    }
    ds->FieldByName("CALC")->SetFieldKind(fkCalculated);   // calculated fields are no data fields
    ds->CreateDataSet();
    // The new row starts empty. MG003, MG004, MG006 and CALC never get a value, so the first two
    // and CALC can be passed over just because of their settings, while MG006 is a true hit.
    ds->Append();
    ds->FieldByName("MG001")->SetAsString("Y");
    ds->FieldByName("MG002")->SetAsString("   ");   // blank after trimming
    ds->FieldByName("MG003")->SetReadOnly(true);
    ds->FieldByName("MG004")->SetVisible(false);
    ds->FieldByName("MG005")->SetAsString("x");

    // A list holds items separated by ";", each a data set name, a ":" and field names separated
    // by ",". The first empty field in list order is reported: in "MG001,MG002" MG001 holds "Y",
    // so MG002 is the result.
    struct Case {
        std::string fieldList;
        bool found;
        std::string field;
    } cases[] = {
        {"cdsMain:MG001,MG002", true, "MG002"},
        {"CDSMAIN:MG002", true, "MG002"},                         // the name ignores case
        {"cdsBody1:MG006;cdsMain:MG005,MG006", true, "MG006"},    // only this data set's item
        {"cdsMain:MG003,MG004,CALC,NOPE,MG006", true, "MG006"},   // read-only, hidden, calculated, missing
        {"cdsMain:MG001,MG005", false, ""},
        {"cdsMain:MG003,MG004", false, ""},
        {"cdsBody1:MG006", false, ""},
        {"", false, ""},
        {"cdsMain", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fieldList);
        // Starting from a field that is not null shows that a search without a hit resets the
        // result to null instead of leaving the old value.
        TField* field = ds->FieldByName("MG001");
        EXPECT_EQ(FindEmptyRequiredField(ds, c.fieldList, field), c.found);
        EXPECT_EQ(field ? field->FieldName() : "", c.field);
    }
    TField* field = nullptr;
    EXPECT_FALSE(FindEmptyRequiredField(nullptr, "cdsMain:MG006", field));
}

// ---- ShowFileProperties ---------------------------------------------------------------------------

TEST(ShowFilePropertiesTest, RunsThePropertiesVerbWhenAHandlerIsInstalled) {
    ShowFileProperties("/nowhere/PERI07C.so");   // no handler: nothing happens
    std::vector<std::string> asked;
    // Installing a handler returns the one it replaces, which is kept so that it can be put back.
    TShellVerbHandler previous = SetShellVerbHandler("Properties", [&](const std::string& f) {
        asked.push_back(f);
        return true;
    });
    ShowFileProperties("/opt/velmora/PERI07C.so");
    // Restoring matters because the lambda holds asked by reference, and asked ends with this
    // test.
    SetShellVerbHandler("properties", previous);
    // One entry is expected: the call made before the handler was installed is not delivered
    // later.
    EXPECT_EQ(asked, (std::vector<std::string>{"/opt/velmora/PERI07C.so"}));
}

}  // namespace
