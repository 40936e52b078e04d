// The attachment component over a session of the in-process application server: files added, listed,
// opened through the shell's "open" verb (recorded here) inside the check-out folder, refused when they
// could run, removed; read-only mode; and the dialog's list and commands.
#include "dialogs/AnnexoC.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "appserver/ServerSession.h"
#include "platform/classes/ShellAPI.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/StdCtrls.h"
#include "tests/datamodules/support/DataModuleTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Declaration order matters here: session is built from env.Server(), so env has to be declared
// before it, and destruction then runs in reverse, releasing the session before the environment.
class AnnexoTest : public ::testing::Test {
protected:
    AnnexoTest() {
        // Registration comes first because Annexo() creates the component by its class name
        // through CreateOleObject.
        RegisterAnnexoServer();
        OleVariant params = OleVariant::ArrayOf({"PERI07", kUser, kCompany, kDatabase, true, false});
        EXPECT_EQ(session->Connect(params), 0);
        folder = (env.Root() / "profile" / "Attachments").string();
        // The handler records the path instead of launching a program. It captures this, so it
        // must not stay installed after the fixture is gone; the handler it replaces is kept for
        // the destructor.
        previous = SetShellVerbHandler("open", [this](const std::string& file) {
            opened.push_back(file);
            return true;
        });
    }
    ~AnnexoTest() override { SetShellVerbHandler("open", previous); }

    // The component for a record, as the screen hands it over.
    OleVariant Annexo(const std::string& user = kUser, const std::string& key = "2024", const std::string& mode = "1") {
        // Mode "1" permits changes and "0" is read-only. Each call yields a separate component on
        // the shared session, so two components given the same record see the same attachments.
        OleVariant a = CreateOleObject(kAnnexoClass);
        a.Invoke("Init", {OleVariant::ArrayOf({kCompany, user, "PERI07", key, "MG001", mode})});
        a.Put("Server", OleVariant(IDispatchPtr(session)));
        a.Put("Folder", OleVariant(folder));
        return a;
    }
    // The temporary stream closes at the end of its statement, so the bytes are on disk before the
    // path is returned. The source file lies directly under the root, outside the check-out
    // folder.
    std::string File(const std::string& name, const std::string& bytes) {
        const std::string path = (env.Root() / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A file that cannot be opened reads as an empty string, so compare the result with non-empty
    // content.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TServerEnvironment env;
    std::shared_ptr<TAppServerSession> session = std::make_shared<TAppServerSession>(env.Server());
    std::string folder;
    std::vector<std::string> opened;
    TShellVerbHandler previous;
};

TEST_F(AnnexoTest, AFileIsAddedListedOpenedInsideItsFolderAndRemoved) {
    OleVariant a = Annexo();
    // The explicit length keeps the bytes after the embedded NUL: four for %PDF, then 00, 01 and
    // FF make 7. Without it the string would end after 4.
    const std::string bytes("%PDF\0\x01\xff", 7);
    EXPECT_EQ(a.Invoke("AddFile", {File("scan.pdf", bytes)}).AsString(), "1");
    OleVariant rows = a.Invoke("List");
    // The bound is that of the last row, so 0 means one row and -1, as checked after the removal,
    // means none.
    ASSERT_EQ(rows.HighBound(1), 0);
    EXPECT_EQ(rows[0][1].AsString(), "scan.pdf");
    EXPECT_EQ(env.Query("SELECT Parent || '|' || KeyValues || '|' || KeyFields FROM ATTACH"), "PERI07|2024|MG001");

    const std::string path = a.Invoke("OpenFile", {"1"}).AsString();
    ASSERT_EQ(opened, std::vector<std::string>{path});
    EXPECT_EQ(fs::path(path).filename(), "scan.pdf");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The trailing slash keeps a sibling such as Attachments2 from matching. canonical
    // throws on a missing folder, so it is called after OpenFile.
    EXPECT_EQ(path.rfind(fs::canonical(folder).string() + "/", 0), 0u) << path;
    EXPECT_EQ(Read(path), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_TRUE(a.Invoke("RemoveFile", {"1"}).AsBoolean());
    EXPECT_EQ(a.Invoke("List").HighBound(1), -1);
    EXPECT_EQ(env.Query("SELECT COUNT(*) FROM ATTACH"), "0");
}

TEST_F(AnnexoTest, CodesThatNameFoldersCannotLeaveTheCheckoutFolder) {
    OleVariant a = Annexo("../../evil", "../..||x/y");
    a.Invoke("AddFile", {File("note.txt", "n")});
    const std::string path = a.Invoke("OpenFile", {"1"}).AsString();
    const std::string root = fs::canonical(folder).string() + "/";
    EXPECT_EQ(path.rfind(root, 0), 0u) << path;
    const fs::path inside(path.substr(root.size()));
    // The prefix test compares text only, and root followed by ../.. would still pass it, so each
    // component is checked as well.
    for (const fs::path& part : inside) EXPECT_NE(part, "..") << path;
    // A slash surviving from the user or the key would raise the count above 4.
    EXPECT_EQ(std::distance(inside.begin(), inside.end()), 4) << "user, program, key and file: one component each: " << path;
}

// The check-out never writes through a link planted in its folder, nor into a level others may write.
TEST_F(AnnexoTest, TheCheckoutIsNeverWrittenThroughALink) {
    OleVariant a = Annexo();
    a.Invoke("AddFile", {File("scan.pdf", "pdf")});
    const fs::path path = a.Invoke("OpenFile", {"1"}).AsString(), victim = env.Root() / "victim";
    std::ofstream(victim) << "keep";
    // Three steps up from the file pass the key and program folders and reach the user folder.
    const fs::path userLevel = path.parent_path().parent_path().parent_path();
    struct Case { const char* what; fs::path link; fs::perms userPerms; const char* why; };
    const Case cases[] = {
        {"a link at the file", path, fs::perms::owner_all, "is a link"},
        {"a link at its part file", path.string() + ".part", fs::perms::owner_all, "is a link"},
        {"a level others may write", {}, fs::perms::owner_all | fs::perms::group_write, "writable by others"},
    };
    for (const Case& c : cases) {
        // The earlier check-out leaves a real file here, and create_symlink fails when the name is
        // already taken.
        fs::remove(path);
        if (!c.link.empty()) fs::create_symlink(victim, c.link);
        fs::permissions(userLevel, c.userPerms);
        // The check-out that supplied the path was recorded too, so the list is emptied before
        // each attempt.
        opened.clear();
        try {
            a.Invoke("OpenFile", {"1"});
            ADD_FAILURE() << c.what << ": checked out";
        } catch (const EOleError& e) {
            // Matching the reason ensures that the case was refused for its own condition and not
            // by an unrelated error.
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
        EXPECT_TRUE(opened.empty()) << c.what;
        EXPECT_EQ(Read(victim.string()), "keep") << c.what;
        // This removes the link itself, not its target, so the next case starts without it.
        if (!c.link.empty()) fs::remove(c.link);
    }
    // The last case leaves the folder group-writable. With the permissions restored the same file
    // opens again, which ties the refusals to the planted conditions.
    fs::permissions(userLevel, fs::perms::owner_all);
    EXPECT_EQ(Read(a.Invoke("OpenFile", {"1"}).AsString()), "pdf");
}

TEST_F(AnnexoTest, WhatCouldRunIsNeverOpened) {
    OleVariant a = Annexo();
    for (const char* name : {"setup.sh", "start.desktop"}) {
        // Adding such a file succeeds; the refusal comes at opening, using the id that AddFile
        // returned.
        const std::string id = a.Invoke("AddFile", {File(name, "#!/bin/sh\n")}).AsString();
        EXPECT_THROW(a.Invoke("OpenFile", {id}), EOleError) << name;
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(AnnexoTest, TheReadOnlyModeOnlyListsAndOpens) {
    // A writable component adds the file first, since the read-only one for the same record
    // cannot.
    Annexo().Invoke("AddFile", {File("a.txt", "a")});
    OleVariant a = Annexo(kUser, "2024", "0");
    EXPECT_THROW(a.Invoke("AddFile", {File("b.txt", "b")}), EOleError);
    EXPECT_THROW(a.Invoke("RemoveFile", {"1"}), EOleError);
    // One row remains, so neither refused call changed the list.
    EXPECT_EQ(a.Invoke("List").HighBound(1), 0);
    a.Invoke("OpenFile", {"1"});
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(AnnexoTest, TheDialogListsAddsOpensAndRemoves) {
    // The dialog holds a plain pointer to the store, so the store is declared first and outlives
    // it.
    TAnnexoStore store;
    store.Init(OleVariant::ArrayOf({kCompany, kUser, "PERI07", "2024", "MG001", "1"}));
    store.Server = OleVariant(IDispatchPtr(session));
    store.Folder = folder;
    store.Add(File("first.txt", "1"));
    std::unique_ptr<TfrmAnnexo> dialog(new TfrmAnnexo(nullptr));
    dialog->Store = &store;
    dialog->AfterConstruction();
    // This stands in for choosing a file interactively, letting the add command run unattended.
    dialog->ChooseFile = [&] { return File("second.txt", "22"); };
    dialog->FormShow(dialog.get());
    ASSERT_EQ(dialog->lstFiles->Items()->Count(), 1);
    EXPECT_TRUE(dialog->btnRemove->Enabled());
    dialog->btnAddClick(dialog->btnAdd);
    ASSERT_EQ(dialog->lstFiles->Items()->Count(), 2);
    EXPECT_EQ(dialog->lstFiles->Items()->Strings(1), "second.txt  (3)");
    // Index 1 is the second row, and both the open and the remove below act on this selection.
    dialog->lstFiles->SetItemIndex(1);
    dialog->btnOpenClick(dialog->btnOpen);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(Read(opened[0]), "22");
    dialog->btnRemoveClick(dialog->btnRemove);
    EXPECT_EQ(dialog->lstFiles->Items()->Count(), 1);
    // The surviving row shows that the removal reached the database and took the selected file,
    // not the first one.
    EXPECT_EQ(env.Query("SELECT FileName FROM ATTACH"), "first.txt");
}

}  // namespace
