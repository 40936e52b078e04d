// What the screen tests share: a screen created the way the controller creates it, opened on the
// in-process application server of the data modules' test environment through the host's work centre,
// with boxes and pickers answered by script. Header only.
#pragma once
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appserver/Schema.h"
#include "core/BuildVariant.h"
#include "host/WorkCenterManager.h"
#include "platform/classes/MessageService.h"
#include "tests/datamodules/support/DataModuleTestSupport.h"
#include "tests/host/support/ScriptedPickers.h"

// The module file of a hosted screen: it ends in ".so" (a name without extension is a program running
// the screen itself).
inline constexpr const char* kHostedModuleFile = "/opt/velmora/C_PKG/PERI07C.so";

// Runs the event loop a bounded number of times until done answers true.
inline void ProcessUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) ProcessMessages();
}

// Created as the controller does, with the module file name known before FormCreate runs.
template <class TScreen>
std::unique_ptr<TScreen> NewScreen(const std::string& moduleFile = kHostedModuleFile) {
    auto* form = new TScreen(nullptr);
    form->SetModuleFileName(moduleFile);
    try {
        form->AfterConstruction();
    } catch (...) {
        delete form;
        throw;
    }
    return std::unique_ptr<TScreen>(form);
}

// The host's open parameters: user, company, database, open mode 0, an extra text; the first count.
inline OleVariant OpenParams(const std::string& user = kUser, int count = 5) {
    std::vector<OleVariant> all{OleVariant(user), OleVariant(kCompany), OleVariant(kDatabase), OleVariant(0),
                                OleVariant("extra")};
    all.resize(static_cast<size_t>(count));
    return OleVariant::ArrayOf(all);
}

// The two builds a scenario runs on: the current and the older feature table.
struct TBuild {
    const char* name;
    TBuildFeatures (*table)();
    bool current;
};
inline const TBuild kBuilds[] = {{"current", CurrentBuildFeatures, true}, {"older", OlderBuildFeatures, false}};

// The test document program TSTC01 over TSTCG/TSTCH (their tables made): its settings with the
// transaction server's confirmation fields, program attributes 5 and 6 as given, and the user's rights.
inline void CreateTestDocumentProgram(const TServerEnvironment& env, const std::string& attr5 = "",
                                      const std::string& attr6 = "") {
    env.Exec(TableDdl(*FindTableDef("TSTCG")));
    env.Exec(TableDdl(*FindTableDef("TSTCH")));
    env.Exec("INSERT INTO ADMMB VALUES ('TSTC01', 'document test', '', '', '', '', '" + attr5 + "', '" + attr6 +
             "', 'N', '', 'Document test', '', '')");
    const std::pair<const char*, const char*> settings[] = {
        {"M11_TABLE", "TSTCG"}, {"M11_KEY", "TC001,TC002"},  {"D11_TABLE", "TSTCH"},
        {"D11_KEY", "TD001,TD002,TD003"}, {"MAX_RECORD", "40"}, {"TXN_CONFIRM_FIELD", "TC004"},
        {"TXN_DATE_FIELD", "TC005"}, {"TXN_BODY_CONFIRM_FIELD", "TD004"},
    };
    for (auto& [n, v] : settings) env.Exec(std::string("INSERT INTO ADMMC VALUES ('TSTC01', '") + n + "', '" + v + "')");
    env.Exec("INSERT INTO QWKMR VALUES ('C01', 'U01', 'TSTC01', '0,Y,Y,YYYYYYYYYYYY,YYYYYYY,YYYYYYY', '''G1''', '', '')");
}

// The server with its client configuration, the host's work centre on it, boxes answered by script.
class TScreenTest : public ::testing::Test {
protected:
    // program: the program the work centre's own session serves (its counter and validator calls).
    explicit TScreenTest(std::vector<std::string> phrases = {}, const std::string& program = "PERI07") {
        TWorkCenterConfig config;
        config.user = kUser;
        config.company = kCompany;
        config.database = kDatabase;
        config.program = program;
        config.serverAddress = "127.0.0.1";
        config.serverPort = env.Port();
        config.phrases = std::move(phrases);
        workCenter = std::make_shared<TWorkCenterManager>(config, pickers);
    }

    // A new screen handed the work centre and opened; prepare runs between creation and Open.
    template <class TScreen>
    std::unique_ptr<TScreen> OpenScreen(const std::function<void(TScreen&)>& prepare = {}, const std::string& user = kUser) {
        std::unique_ptr<TScreen> s = NewScreen<TScreen>();
        if (prepare) prepare(*s);
        s->Brokers()->WorkCenter = OleVariant(IDispatchPtr(workCenter));
        EXPECT_TRUE(s->Open(OpenParams(user)));
        return s;
    }
    // Shown and active.
    template <class TScreen>
    void Show(TScreen& s) {
        s.Show();
        ProcessUntil([&] { return s.Active(); });
    }
    // Shown and active, the focus on the control.
    template <class TScreen>
    void ShowWithFocus(TScreen& s, TWinControl* control) {
        Show(s);
        control->SetFocus();
        ProcessMessages();
    }
    // Heads of years without periods, their remark "year <year>".
    void AddYears(std::initializer_list<const char*> years) {
        for (const char* y : years)
            env.Exec(std::string("INSERT INTO PERMG (MG001, MG002, MG003, FLAG, COMPANY) VALUES ('") + y + "', '" + y +
                     "0101', 'year " + y + "', 1, 'C01')");
    }
    std::string LastText() const { return messages.Shown().empty() ? std::string() : messages.Last().Text; }

    TServerEnvironment env;
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    std::shared_ptr<TScriptedPickers> pickers = std::make_shared<TScriptedPickers>();
    std::shared_ptr<TWorkCenterManager> workCenter;
};
