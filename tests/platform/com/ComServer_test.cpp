// In-process servers: a test server library (hidden visibility) registered in a temporary registry file and
// created through CreateOleObject; calls by name, its exceptions, object lifetime, and the refused files.
#include "platform/classes/InprocServers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/classes/Registry.h"
#include "platform/rtl/Exceptions.h"
#include "platform/variant/ComServer.h"
#include "tests/platform/com/support/ComTestSupport.h"

namespace {

// Takes a real server library through registration, creation by ProgID, calls by name and refusal.
// Most tests register the library with RegisterInprocServer and let CreateOleObject find it again
// through the registry, so both halves are exercised together. Failures are compared by their full
// message, which OleErrorOf returns as text. Tests of bad libraries also write registrations
// directly, because loading must refuse what registering would have refused.
const std::string kServer = QW_TEST_SERVER;

// GoogleTest builds a new fixture for each test, so registrations and altered library copies made
// by one test are not seen by the next.
class ComServerTest : public ::testing::Test {
protected:
    // Writes a registration as a hand-edited file would, without the checks of RegisterInprocServer.
    void WriteRegistration(const std::string& progId, const std::string& path) {
        TRegistry reg;
        reg.SetRootKey(HKEY_CLASSES_ROOT);
        // A failed ASSERT_TRUE leaves only this helper, not the test that called it; it also
        // requires the helper to return void.
        ASSERT_TRUE(reg.OpenKey(progId, true));
        reg.WriteString(kInprocServerValue, path);
    }

    TTempRegistry registry_;
    TTempFolder files_;
};

TEST_F(ComServerTest, RegisteredServerIsCreatedAndCalledByName) {
    RegisterInprocServer("QwTest.Echo", kServer);
    // Checks the stored text itself: the key keeps the case it was registered with, although
    // lookups ignore case.
    EXPECT_NE(registry_.Text().find("[HKEY_CLASSES_ROOT\\QwTest.Echo]\nInprocServer32=" + kServer + "\n"),
              std::string::npos)
        << registry_.Text();
    EXPECT_EQ(InprocServerPath("QWTEST.ECHO"), kServer);

    OleVariant echo = CreateOleObject("qwtest.echo");   // ProgIDs ignore case
    EXPECT_EQ(echo.Invoke("echo", {"文本"}).AsString(), "文本");
    // The string "4" is converted to a number by the server, so 2 + 3 + 4 gives 9. The member name
    // is matched without regard to case as well.
    EXPECT_EQ(echo.Invoke("ADD", {2, 3, "4"}).AsInteger(), 9);
    EXPECT_EQ(echo.Get("Library").AsString(), "QwTestServer");
    OleVariant n = 21;
    // The argument refers to n itself, so the server's result comes back through it: 21 becomes
    // 42.
    echo.Invoke("Twice", {OleVariant::ByRef(&n)});
    EXPECT_EQ(n.AsInteger(), 42);
    // Mixes an integer, a string and a nested array, so the comparison below covers values at both
    // levels after the round trip.
    OleVariant array = OleVariant::ArrayOf({1, "two", OleVariant::ArrayOf({3.5})});
    EXPECT_EQ(echo.Invoke("Echo", {array}), array);
}

TEST_F(ComServerTest, ServerExceptionsAreCaughtByTheirBaseTypes) {
    RegisterInprocServer("QwTest.Echo", kServer);
    OleVariant echo = CreateOleObject("QwTest.Echo");
    try {
        echo.Invoke("Fail", {"disk full"});
        // Reached only when Invoke returns normally; without it, a call that raised nothing would
        // pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const EOleError& e) {   // the server's own descendant, unknown here
        EXPECT_EQ(e.Message(), "disk full");
        // Catching by reference keeps the object whole, so the virtual name still tells the
        // server's own type.
        EXPECT_STREQ(e.ClassName(), "ETestServerError");
    }
    // EAbort has to arrive as its own type, not turned into a general OLE error.
    EXPECT_THROW(echo.Invoke("Abort"), EAbort);
    EXPECT_EQ(OleErrorOf([&] { echo.Invoke("NoSuchMember"); }), "Unknown name: NoSuchMember");
    // A factory that raises passes its exception too.
    RegisterInprocServer("QwTest.Broken", kServer);
    EXPECT_EQ(OleErrorOf([] { CreateOleObject("QwTest.Broken"); }), "the server cannot make QwTest.Broken");
}

TEST_F(ComServerTest, ObjectsAreDestroyedByTheServerAndTheLibraryIsLoadedOnce) {
    RegisterInprocServer("QwTest.Echo", kServer);
    RegisterInprocServer("QwTest.Stats", kServer);
    OleVariant stats = CreateOleObject("QwTest.Stats");
    // Taken as a baseline, so objects that already exist, possibly stats itself, do not disturb
    // the count.
    int before = stats.Get("Alive").AsInteger();
    {
        OleVariant a = CreateOleObject("QwTest.Echo");
        OleVariant b = CreateOleObject("QwTest.Echo");
        EXPECT_EQ(stats.Get("Alive").AsInteger(), before + 2);   // one library, one count
    }
    EXPECT_EQ(stats.Get("Alive").AsInteger(), before);          // the server's destructor ran
    // Both returned handles live until the end of the statement, so equal pointers mean one shared
    // library and not an address used twice.
    EXPECT_EQ(LoadComServerLibrary(kServer).get(), LoadComServerLibrary(kServer).get());
}

TEST_F(ComServerTest, FactoriesOfThisImageComeFirst) {
    RegisterInprocServer("QwTest.Echo", kServer);
    auto local = std::make_shared<TRecordingDispatch>();
    local->Answer("Library", "local");
    // The factory holds a shared pointer and returns the same object at each call. The ProgID is
    // now served from two places, and the local one must win.
    RegisterComClass("QwTest.Echo", [local] { return local; });
    EXPECT_EQ(CreateOleObject("QwTest.Echo").Get("Library").AsString(), "local");
    // Removing the factory uncovers the registry entry, which was there all along, so the next
    // creation reaches the library.
    UnregisterComClass("QwTest.Echo");
    EXPECT_EQ(CreateOleObject("QwTest.Echo").Get("Library").AsString(), "QwTestServer");
}

TEST_F(ComServerTest, UnknownAndInvalidProgIdsAreInvalidClassStrings) {
    // Gives the malformed names below a real key to hit: if "QwTest.Echo=" were cut or cleaned up
    // somewhere, it would find this entry instead of failing.
    RegisterInprocServer("QwTest.Echo", kServer);
    EXPECT_EQ(OleErrorOf([] { CreateOleObject("QwTest.Nothing"); }), "Invalid class string");
    // Names that could address another key of the registry never reach it.
    for (const std::string& id : std::vector<std::string>{"", "QwTest.Echo\\InprocServer32", "QwTest.Echo/InprocServer32", "QwTest]Echo",
                                                          "1QwTest.Echo", "QwTest Echo", "QwTest.Echo=", std::string(40, 'Q')}) {
        EXPECT_FALSE(IsValidProgId(id)) << id;
        EXPECT_EQ(OleErrorOf([&] { CreateOleObject(id); }), "Invalid class string") << id;
    }
    // The longest accepted length is 39; the same letter repeated 40 times was refused above.
    EXPECT_TRUE(IsValidProgId(std::string(39, 'Q')));
    EXPECT_EQ(OleErrorOf([] { RegisterInprocServer("Qw Test", QW_TEST_SERVER); }), "Invalid class string");
    EXPECT_TRUE(UnregisterInprocServer("QwTest.Echo"));
    // The result tells whether there was an entry to remove, so a second removal gives false
    // without raising.
    EXPECT_FALSE(UnregisterInprocServer("QwTest.Echo"));
    EXPECT_EQ(InprocServerPath("QwTest.Echo"), "");
    EXPECT_EQ(OleErrorOf([] { CreateOleObject("QwTest.Echo"); }), "Invalid class string");
}

TEST_F(ComServerTest, ALibraryThatDoesNotServeTheClassSaysSo) {
    // Registering succeeds even though the library does not serve this class; the mismatch shows
    // only when an object is created.
    RegisterInprocServer("QwTest.Other", kServer);
    EXPECT_EQ(OleErrorOf([] { CreateOleObject("QwTest.Other"); }),
              "Class not registered: QwTest.Other (" + kServer + " does not serve it)");
}

TEST_F(ComServerTest, UnsafeOrForeignLibrariesAreRefused) {
    const std::string dir = files_.Path();
    CopyFileWithMode(kServer, dir + "/world.so", 0666);
    CopyFileWithMode(kServer, dir + "/group.so", 0664);
    // The link is judged by the file it leads to, so it is refused for the same reason as
    // world.so.
    std::filesystem::create_symlink(dir + "/world.so", dir + "/link-to-world.so");
    std::filesystem::create_directory(dir + "/open");
    // Set with chmod because the umask would limit the mode given at creation. The library inside
    // gets 0755, which leaves the folder as the only ground for refusal.
    chmod((dir + "/open").c_str(), 0777);   // writable by all, no sticky bit
    CopyFileWithMode(kServer, dir + "/open/server.so", 0755);
    std::filesystem::create_directory(dir + "/folder.so");

    struct Case {
        std::string path;
        std::string reason;
    };
    // The relative paths and the drive-letter path fail on their form alone; the others need the
    // file system or the library itself to be examined.
    const Case cases[] = {
        {"QwTestServer.so", "not an absolute path"},
        {"servers/QwTestServer.so", "not an absolute path"},
        {"./QwTestServer.so", "not an absolute path"},
        {"C:\\Velmora\\Bin\\QwTestServer.so", "not an absolute path"},
        {dir + "/missing.so", "no such file"},
        {dir + "/world.so", "the file is writable by group or others"},
        {dir + "/group.so", "the file is writable by group or others"},
        {dir + "/link-to-world.so", "the file is writable by group or others"},
        {dir + "/open/server.so", "folder " + dir + "/open is writable by group or others"},
        {dir + "/folder.so", "not a regular file"},
        {QW_TEST_NO_ENTRIES, "not an in-process server (it lacks QwComServerAbi or QwComCreateObject)"},
    };
    for (const Case& c : cases) {
        std::string expected = "Cannot load the in-process server " + c.path + ": " + c.reason;
        // Refused when registering (nothing is written) ...
        bool loadsOnly = c.path == QW_TEST_NO_ENTRIES;   // the file is fine; only loading tells
        if (!loadsOnly) {
            // Removes the entry that the previous round wrote by hand; otherwise the empty path
            // expected below could not show that this registration wrote nothing.
            UnregisterInprocServer("QwTest.Refused");
            EXPECT_EQ(OleErrorOf([&] { RegisterInprocServer("QwTest.Refused", c.path); }), expected);
            EXPECT_EQ(InprocServerPath("QwTest.Refused"), "") << c.path;
        }
        // ... and when a registration written by hand names it.
        WriteRegistration("QwTest.Refused", c.path);
        // Loading gives the same message as registering did, so the checks do not depend on how
        // the entry came about.
        EXPECT_EQ(OleErrorOf([] { CreateOleObject("QwTest.Refused"); }), expected);
    }
}

TEST_F(ComServerTest, RegistrationsOthersCanChangeAreNotFollowed) {
    RegisterInprocServer("QwTest.Echo", kServer);
    ASSERT_EQ(chmod(registry_.File().c_str(), 0666), 0);
    EXPECT_EQ(OleErrorOf([] { CreateOleObject("QwTest.Echo"); }),
              "The class registrations in " + registry_.File() + " can be changed by other users; QwTest.Echo is not loaded");
    // A name without an entry still gets the ordinary message while the file is open to others;
    // the refusal comes up only for an entry that exists.
    EXPECT_EQ(OleErrorOf([] { CreateOleObject("QwTest.Unregistered"); }), "Invalid class string");
    ASSERT_EQ(chmod(registry_.File().c_str(), 0600), 0);
    // No new registration is needed: the permissions are looked at when an object is created, so
    // closing the file is enough.
    EXPECT_TRUE(CreateOleObject("QwTest.Echo").IsDispatch());
}

TEST_F(ComServerTest, RegistrationsBelowAFolderOthersCanWriteAreNotFollowed) {
    // The file and its own folder are the user's alone; a folder further up is open to everyone.
    std::string open = files_.Path() + "/open", inner = open + "/inner", file = inner + "/registry";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(inner.c_str(), 0700), 0);
    // Moves the registry to the file inside the two folders, away from the one the fixture set up.
    TScopedEnv env("QW_REGISTRY_FILE", file);
    RegisterInprocServer("QwTest.Echo", kServer);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    // Shows that creation works in this place first, so the refusal after the next chmod can come
    // only from the outer folder.
    ASSERT_TRUE(CreateOleObject("QwTest.Echo").IsDispatch());
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    EXPECT_EQ(OleErrorOf([] { CreateOleObject("QwTest.Echo"); }),
              "The class registrations in " + file + " can be changed by other users; QwTest.Echo is not loaded");
    ASSERT_EQ(chmod(open.c_str(), 01777), 0);   // the sticky bit keeps others from replacing what they do not own
    EXPECT_TRUE(CreateOleObject("QwTest.Echo").IsDispatch());
    ASSERT_EQ(chmod(open.c_str(), 0700), 0);
}

TEST_F(ComServerTest, ALibraryOfAnotherLayoutIsRefusedBeforeAnyCall) {
    WriteRegistration("QwTest.Other", QW_TEST_OTHER_LAYOUT);
    std::string message = OleErrorOf([] { CreateOleObject("QwTest.Other"); });
    // With position 0, rfind can match only at the very start, so this is a prefix test. This
    // program's own tag is asked for at run time instead of being spelled out.
    EXPECT_EQ(message.rfind(std::string("Cannot load the in-process server ") + QW_TEST_OTHER_LAYOUT +
                                ": built for another layout (QWCOM/0 other, this program has " + ComServerAbiTag() + ")",
                            0),
              0u)
        << message;
}

TEST_F(ComServerTest, ALibraryOfAnotherOwnerIsRefused) {
    // Giving a file away with chown needs root, so the test is skipped for ordinary users instead
    // of failing.
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    std::string path = files_.Path() + "/foreign.so";
    // Mode 0755 satisfies the check for group and others, which leaves the owner as the only
    // difference.
    CopyFileWithMode(kServer, path, 0755);
    ASSERT_EQ(chown(path.c_str(), 4242, 4242), 0);
    EXPECT_EQ(OleErrorOf([&] { RegisterInprocServer("QwTest.Echo", path); }),
              "Cannot load the in-process server " + path + ": the file belongs to another user");
}

}  // namespace
