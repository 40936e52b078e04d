// The root data module against the application server's own library DEZID01I.so: a client
// configuration naming "127.0.0.1" makes ConnectServer create "DEZID01I.Class1" and "PickWinS.Class1"
// through CreateOleObject, which the registration store (a temporary registry file) resolves to the
// library. Nothing registers the server classes in this image, so every object comes from the library.
#include "datamodules/RadicalCD.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/BuildVariant.h"
#include "platform/classes/InprocServers.h"
#include "platform/classes/Registry.h"
#include "tests/datamodules/support/DataModuleTestSupport.h"

namespace {

#ifdef QW_DEZID01I

namespace fs = std::filesystem;

// The library makes its one server at the first object, from the environment as it is then; so the
// environment and the data folder are set once for the whole suite.
class InprocDataModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string tmpl = (fs::temp_directory_path() / "qwdmso-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = new fs::path(tmpl);
        fs::create_directories(*root_ / "data");
        for (auto [name, value] : {std::pair{"QW_APPSERVER_DATA", (*root_ / "data").string() + "/"},
                                   {"QW_APPSERVER_DATABASE", std::string(kDatabase)},
                                   {"QW_SEED_COMPANY", std::string(kCompany)},
                                   {"QW_SEED_USER", std::string(kUser)},
                                   {"QW_SEED_GROUP", std::string(kGroup)}})
            ::setenv(name, value.c_str(), 1);
        ::unsetenv("QW_APPSERVER_CONFIG");
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(*root_, ec);
        delete root_;
        root_ = nullptr;
    }

    void SetUp() override {
        // A registry file of this test only: the client path, then the two registrations.
        fs::path registry = *root_ / "registry";
        std::ofstream(registry, std::ios::binary | std::ios::trunc)
            << "[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\nClientPath=" << root_->string() << "\n";
        ::chmod(registry.c_str(), 0600);
        const char* old = std::getenv("QW_REGISTRY_FILE");
        if (old) oldRegistry_ = old;
        ::setenv("QW_REGISTRY_FILE", registry.c_str(), 1);
        RegisterInprocServer(kAppServerProgId, QW_DEZID01I);
        RegisterInprocServer(kLookupServerProgId, QW_DEZID01I);
        std::ofstream(*root_ / "VelmoraC.ini", std::ios::binary | std::ios::trunc)
            << "[Server Information]\r\nComputerName=127.0.0.1\r\nServerPort=211\r\n";
        dm.reset(CreateDataModule<TdmProbe>(nullptr));
        dm->Brokers = harness.brokers;
    }
    void TearDown() override {
        dm.reset();
        if (oldRegistry_)
            ::setenv("QW_REGISTRY_FILE", oldRegistry_->c_str(), 1);
        else
            ::unsetenv("QW_REGISTRY_FILE");
    }

    static fs::path* root_;
    std::optional<std::string> oldRegistry_;
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    TBrokerHarness harness;
    std::unique_ptr<TdmProbe> dm;
};
fs::path* InprocDataModuleTest::root_ = nullptr;

// Whether a file of that canonical path is mapped into this process.
bool IsMapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::string canonical = fs::canonical(path).string(), line;
    while (std::getline(maps, line))
        if (line.size() >= canonical.size() && line.compare(line.size() - canonical.size(), canonical.size(), canonical) == 0)
            return true;
    return false;
}

TEST_F(InprocDataModuleTest, ConnectsThroughTheRegisteredLibraryAndSavesAYear) {
    ASSERT_EQ(InprocServerPath("DezID01I.Class1"), QW_DEZID01I);
    ASSERT_TRUE(dm->ConnectServer());
    EXPECT_TRUE(dm->IsLocalServer());
    EXPECT_TRUE(IsMapped(QW_DEZID01I));
    EXPECT_TRUE(dm->AppServer.IsDispatch());
    EXPECT_TRUE(dm->scLookUpData.Connected());
    EXPECT_TRUE(dm->scLookUpData.AppServer().IsDispatch());
    // The library's server made the database in the folder its environment names.
    EXPECT_TRUE(fs::exists(*root_ / "data" / (std::string(kDatabase) + ".db")));
    EXPECT_EQ(dm->MainTable(), "PERMG");
    EXPECT_EQ(dm->DetailKey(), "MH001,MH002");
    EXPECT_EQ(dm->ProgramSetting("USER_GROUP"), kGroup);
    EXPECT_EQ(dm->AppServer.Invoke("WhatIs", {OleVariant("SQLTYPE")}).AsInteger(), 0);
    ASSERT_TRUE(dm->cdsMain->Active());
    ASSERT_TRUE(dm->cdsBody1->Active());
    int seeded = dm->cdsMain->RecordCount();

    AddYear(*dm, "2030", 13);
    ASSERT_TRUE(dm->ApplyDataSet(dm->cdsMain));
    EXPECT_EQ(dm->ServerDate.size(), 17u);
    EXPECT_TRUE(messages.Shown().empty());

    // A new connection reads back what the library stored.
    ASSERT_TRUE(dm->ConnectServer());
    EXPECT_EQ(dm->cdsMain->RecordCount(), seeded + 1);
    ASSERT_TRUE(dm->cdsMain->Locate("MG001", OleVariant("2030")));
    EXPECT_EQ(dm->cdsMain->FieldByName("CREATOR")->AsString(), kUser);
    EXPECT_EQ(dm->cdsMain->FieldByName("FLAG")->AsInteger(), 1);
    EXPECT_EQ(dm->cdsBody1->RecordCount(), 13);
}

// The older build has no lookup-data connection: on "127.0.0.1" only the application server is made,
// so it connects without the lookup server's registration.
TEST_F(InprocDataModuleTest, OnlyTheCurrentBuildConnectsTheLookupServer) {
    struct Case {
        const char* build;
        TBuildFeatures features;
        bool lookup;
    };
    const Case cases[] = {{"current", CurrentBuildFeatures(), true}, {"older", OlderBuildFeatures(), false}};
    for (const Case& c : cases) {
        TBuildFeaturesScope buildScope(c.features);
        dm->scLookUpData.Close();
        if (!c.lookup) {
            ASSERT_TRUE(UnregisterInprocServer(kLookupServerProgId));
        }
        ASSERT_TRUE(dm->ConnectServer()) << c.build;
        EXPECT_TRUE(dm->AppServer.IsDispatch()) << c.build;
        EXPECT_TRUE(dm->cdsMain->Active()) << c.build;
        EXPECT_EQ(dm->scLookUpData.Connected(), c.lookup) << c.build;
        EXPECT_EQ(dm->ConnectLookUp(), c.lookup) << c.build;
        EXPECT_EQ(dm->scLookUpData.Connected(), c.lookup) << c.build;
    }
}

TEST_F(InprocDataModuleTest, RefusedSessionOfTheLibraryLoadsNothing) {
    harness.brokers->UserID = "NOBODY";
    harness.brokers->UserInfo.SetText("POWER_DATA=0,Y,Y,YYYYYYYYYYYY,YYYYYYY,YYYYYYY");
    EXPECT_FALSE(dm->ConnectServer());
    EXPECT_EQ(harness.brokers->UserInfo.Count(), 0);
    EXPECT_EQ(dm->OpenDataSetsCalls, 0);
    EXPECT_FALSE(dm->scLookUpData.Connected());
}

TEST_F(InprocDataModuleTest, WithoutTheRegistrationThereIsNoServer) {
    // No factory of this image serves the class: only the registration leads to it.
    ASSERT_TRUE(UnregisterInprocServer(kAppServerProgId));
    try {
        dm->ConnectServer();
        FAIL() << "ConnectServer found a server without its registration";
    } catch (const EOleError& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid class string");
    }
    EXPECT_FALSE(dm->cdsMain->Active());
}

#else

TEST(InprocDataModule, NotBuilt) { GTEST_SKIP() << "the build has no DEZID01I target"; }

#endif

}  // namespace
