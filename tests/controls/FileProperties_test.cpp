// The file properties window: what it reads of a file (size, time, read-only flag), the size text, the
// error box for a missing file, and the window shown modally through the shell's "properties" verb
// once the controls layer is registered.
#include "controls/FileProperties.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "controls/ControlsRegistry.h"
#include "platform/classes/ShellAPI.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a real 1234-byte file with a fixed modification time under a folder of its own,
// and sets the zone to UTC, so that size and time texts can be compared literally.
class FilePropertiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folder.
        // Tests within one process reuse the path one after another, as TearDown removes it.
        folder_ = fs::temp_directory_path() / ("fileprops-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        file_ = (folder_ / "PERI07C.so").string();
        std::ofstream(file_, std::ios::binary) << std::string(1234, 'x');
        // 2024-01-02 03:04:05 in UTC, shown in UTC.
        savedTz_ = std::getenv("TZ") ? std::getenv("TZ") : "";
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // Access and modification time get the same value. 1704067200 is 2024-01-01 00:00:00 UTC;
        // one day (86400) and 11045 seconds (3:04:05) more give 1704164645.
        utimbuf times{1704164645, 1704164645};
        ::utime(file_.c_str(), &times);
    }
    void TearDown() override {
        // The zone is process-wide state, so it is put back for later tests, and tzset has to
        // follow the change to make the C library take it up.
        if (savedTz_.empty()) ::unsetenv("TZ");
        else ::setenv("TZ", savedTz_.c_str(), 1);
        ::tzset();
        fs::permissions(file_, fs::perms::owner_write, fs::perm_options::add);
        fs::remove_all(folder_);
    }
    fs::path folder_;
    std::string file_;
    std::string savedTz_;
    // Declared before scope, which is built from it; members are destroyed in reverse order, so
    // the scope ends while the service still exists.
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
};

TEST_F(FilePropertiesTest, ReadsNameFolderSizeTimeAndReadOnly) {
    TFileProperties p = ReadFileProperties(file_);
    ASSERT_TRUE(p.Exists);
    EXPECT_EQ(p.Name, "PERI07C.so");
    EXPECT_EQ(p.Folder, folder_.string() + "/");
    EXPECT_EQ(p.Size, 1234);
    EXPECT_EQ(p.Modified, "2024-01-02 03:04:05");
    EXPECT_FALSE(p.ReadOnly);
    fs::permissions(file_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_TRUE(ReadFileProperties(file_).ReadOnly);
    EXPECT_FALSE(ReadFileProperties(file_ + ".missing").Exists);
}

TEST_F(FilePropertiesTest, SizeText) {
    struct Case {
        int64_t bytes;
        const char* text;
    } cases[] = {{0, "0 字节"}, {999, "999 字节"}, {1000, "1,000 字节"}, {1234567, "1,234,567 字节"}};
    // 999 is the last value without a separator and 1000 the first with one; 1234567 needs two, so
    // the grouping has to repeat.
    for (const Case& c : cases) EXPECT_EQ(FileSizeText(c.bytes), c.text);
}

TEST_F(FilePropertiesTest, MissingFileShowsAnErrorBox) {
    EXPECT_FALSE(ShowFilePropertiesDialog(file_ + ".missing"));
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Last().Type, mtError);
    EXPECT_NE(messages.Last().Text.find("PERI07C.so.missing"), std::string::npos);
}

TEST_F(FilePropertiesTest, PropertiesVerbShowsTheWindowUntilOK) {
    // Holds only while nothing earlier in the process has registered the controls layer. Together
    // with the second check it shows that the registration call is what adds the verb.
    ASSERT_FALSE(HasShellVerbHandler("properties"));
    RegisterControlsClasses();
    ASSERT_TRUE(HasShellVerbHandler("properties"));

    std::vector<std::string> seen;
    bool pressed = false;
    QTimer poll;
    int rounds = 0;
    // The window is modal and blocks the test at ShellExecuteVerb, so the texts are collected and
    // the button is clicked from a timer that fires inside the window's event loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != "frmFileProperties" || !w->isVisible()) continue;
            seen.push_back(w->windowTitle().toStdString());
            for (QLabel* l : w->findChildren<QLabel*>()) seen.push_back(l->text().toStdString());
            if (auto* ok = w->findChild<QPushButton*>("btnOK")) {
                pressed = true;
                ok->click();
            }
            return;
        }
        // Reached only on rounds that did not find the window. After 2500 rounds of 2 ms, about
        // five seconds, visible windows are closed so that a blocked call can return; pressed is
        // then still false and the test fails.
        if (++rounds > 2500)   // never left open if the window does not come
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible()) w->close();
    });
    poll.start(2);
    EXPECT_TRUE(ShellExecuteVerb("properties", file_));
    poll.stop();
    EXPECT_TRUE(pressed);
    auto has = [&](const std::string& text) { return std::find(seen.begin(), seen.end(), text) != seen.end(); };
    EXPECT_TRUE(has("PERI07C.so 属性"));
    EXPECT_TRUE(has("1,234 字节"));
    EXPECT_TRUE(has("2024-01-02 03:04:05"));
    EXPECT_TRUE(has(folder_.string() + "/"));
}

}  // namespace
