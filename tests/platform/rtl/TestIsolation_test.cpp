// Every test process runs in folders of its own (tests/support/TestIsolation.h): nothing of the user's
// session (home, configuration, runtime folder with a running message centre, QW_* settings) reaches it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tests/support/TestIsolation.h"

extern char** environ;

namespace {

bool Inside(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.rfind(folder + "/", 0) == 0;
}

TEST(TestIsolation, HomeXdgRuntimeAndTemporaryFoldersAreTheProcesssOwn) {
    const std::string& folder = TestProcessFolder();
    ASSERT_FALSE(folder.empty()) << "the test main isolates the process first";
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                             "XDG_RUNTIME_DIR", "QW_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        ASSERT_NE(value, nullptr) << name;
        EXPECT_TRUE(Inside(value, folder)) << name << "=" << value;
        EXPECT_TRUE(std::filesystem::is_directory(value)) << name;
    }
    EXPECT_TRUE(Inside(std::filesystem::temp_directory_path().string(), folder));
    // The message centre's sockets live in the runtime folder, which must be closed to others.
    const auto perms = std::filesystem::status(std::getenv("QW_RUNTIME_DIR")).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all), std::filesystem::perms::none);
}

TEST(TestIsolation, NoSettingOfTheUsersSessionIsInherited) {
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "QW_", 3) != 0) continue;
        EXPECT_EQ(std::string(*e).rfind("QW_RUNTIME_DIR=", 0), 0u) << *e;
    }
}

}  // namespace
