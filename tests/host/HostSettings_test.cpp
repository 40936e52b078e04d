// The work centre's settings: configuration file, command line over it, and no start without identity.
#include "host/HostSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/appserver/support/ServerTestSupport.h"

namespace {

// Names a configuration file that does not exist, so settings on the machine running the tests
// cannot leak in. Parsing still works then: a missing file named by the variable is no error.
class HostSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("QW_WORKCENTRE_CONFIG", "/nonexistent/workcentre.conf", 1); }
    void TearDown() override { unsetenv("QW_WORKCENTRE_CONFIG"); }
    // Returns the full path, ready to be passed as an argument or put in the variable.
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = folder.Path() + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    TTempFolder folder;
};

TEST_F(HostSettingsTest, CommandLine) {
    THostSettings s = ParseHostSettings({"--module", "/m/PERI07C.so", "--user", "DS", "--company", "C01", "--mode",
                                         "1", "--operations", "13", "--params", "MG001='2025'", "--modal",
                                         "--language", "ENG", "--dependency-version", "7010"});
    EXPECT_EQ(s.modulePath, "/m/PERI07C.so");
    EXPECT_EQ(s.workCenter.user, "DS");
    EXPECT_EQ(s.workCenter.company, "C01");
    // No database was given, so it takes the company's name.
    EXPECT_EQ(s.workCenter.database, "C01");
    // Derived from the module's file name: /m/PERI07C.so loses its folder, its extension and the
    // closing C.
    EXPECT_EQ(s.workCenter.program, "PERI07");
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.operations, 13);
    // Records that parameters were given at all, apart from their text. The text keeps its quotes.
    EXPECT_TRUE(s.setParams);
    EXPECT_EQ(s.hostText, "MG001='2025'");
    EXPECT_TRUE(s.modal);
    EXPECT_EQ(s.workCenter.language, THostLanguage::English);
    EXPECT_EQ(s.workCenter.dependencyVersion, 7010);
    EXPECT_EQ(s.workCenter.serverAddress, "127.0.0.1");
}

TEST_F(HostSettingsTest, ConfigurationUnderTheCommandLine) {
    // Mixes CR LF and LF line ends around a blank line. Two phrases must come out, without a stray
    // CR or an empty entry.
    std::string phrases = Write("phrases.txt", "年度\r\n\r\n期间\n");
    // The conf file has a comment line and spaces around one equals sign, and both must be
    // accepted. It names its own database, which must win over the company's name.
    std::string conf = Write("wc.conf", "# work centre\nmodule = /m/PERI07C.so\nuser=CFG\ncompany=C01\ndatabase=TESTDB\n"
                                        "port=2110\nphrases=" + phrases + "\n");
    // The user stands in both places and the command line wins. The values it leaves out still
    // come from the file.
    THostSettings s = ParseHostSettings({"--config", conf, "--user", "CLI"});
    EXPECT_EQ(s.workCenter.user, "CLI");
    EXPECT_EQ(s.workCenter.company, "C01");
    EXPECT_EQ(s.workCenter.database, "TESTDB");
    EXPECT_EQ(s.workCenter.serverPort, 2110);
    EXPECT_EQ(s.workCenter.phrases, (std::vector<std::string>{"年度", "期间"}));
    // With no arguments at all, the file named by the variable supplies everything, so the user is
    // CFG again.
    setenv("QW_WORKCENTRE_CONFIG", conf.c_str(), 1);
    EXPECT_EQ(ParseHostSettings({}).workCenter.user, "CFG");
}

TEST_F(HostSettingsTest, RefusalsAndErrors) {
    struct Case {
        std::vector<std::string> args;
        // A fragment that must occur in the message, so the rest of the wording may change freely.
        const char* says;
    } cases[] = {
        {{"--module", "m.so", "--company", "C01"}, "No user or company"},
        {{"--module", "m.so", "--user", "DS"}, "No user or company"},
        {{"--user", "DS", "--company", "C01"}, "No module"},
        {{"--module", "m.so", "--user", "DS", "--company", "C01", "--port", "x"}, "needs a number"},
        {{"--module", "m.so", "--user", "DS", "--company", "C01", "--colour", "red"}, "Unknown setting"},
        {{"--module", "m.so", "--user"}, "needs a value"},
        {{"stray"}, "Unexpected argument"},
        {{"--module", "m.so", "--user", "DS", "--company", "C01", "--language", "FR"}, "Unknown language"},
        {{"--setup", "--company", "C01"}, "No user or company"},
        {{"--setup", "--user", "DS"}, "No user or company"},
    };
    for (const Case& c : cases) {
        try {
            ParseHostSettings(c.args);
            // Reached only when no exception came. An exception of another type would leave the
            // loop and fail the test.
            ADD_FAILURE() << c.says;
        } catch (const EHostSettingsError& e) {
            EXPECT_NE(e.Message().find(c.says), std::string::npos) << e.Message();
        }
    }
    std::string bad = Write("bad.conf", "user=DS\nnonsense\n");
    try {
        ParseHostSettings({"--config", bad});
        ADD_FAILURE();
    } catch (const EHostSettingsError& e) {
        // The second line has no equals sign, and the message must point to it by file name and
        // line number.
        EXPECT_NE(e.Message().find("bad.conf:2"), std::string::npos) << e.Message();
    }
}

// The first-run set-up alone needs the identity but no module.
TEST_F(HostSettingsTest, SetupNeedsNoModule) {
    THostSettings s = ParseHostSettings({"--setup", "--user", "DS", "--company", "C01"});
    EXPECT_TRUE(s.setupOnly);
    EXPECT_EQ(s.modulePath, "");
    EXPECT_EQ(s.workCenter.database, "C01");
    // The program name comes from the module's file name, so without a module it stays empty.
    EXPECT_EQ(s.workCenter.program, "");
    EXPECT_FALSE(ParseHostSettings({"--module", "/m/PERI07C.so", "--user", "DS", "--company", "C01"}).setupOnly);
}

}  // namespace

// The environment is passed in as a lookup function, so the cases leave the real variables alone.
// Refusal is a non-empty message, and a platform named by variable or by Qt argument prevents it.
TEST(NoDisplay, SaysHowToRunOffscreenWhenNoWindowSystemIsNamed) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> qtArgs;
        bool refused;
    } cases[] = {
        {{}, {}, true},
        {{{"DISPLAY", ""}}, {}, true},               // set but empty names nothing
        {{{"DISPLAY", ":0"}}, {}, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}, false},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, {}, false},
        {{}, {"-platform", "offscreen"}, false},
        {{}, {"-style", "fusion"}, true},
    };
    for (const Case& c : cases) {
        // Answers null for an unset variable, as getenv does. The returned pointer belongs to the
        // row's map, which outlives the call.
        std::string message = NoDisplayMessage(c.qtArgs, [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(!message.empty(), c.refused) << message;
        if (c.refused) {
            EXPECT_NE(message.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << message;
        }
    }
}
