// The accounting-period screen and its application server over the socket, end to end under the work
// centre: the server's and the connection's texts shown in the screen's language (simplified, traditional,
// English) with the boxes' buttons in that language too, and an open screen that outlives a restart of
// the server: the next save connects again, a change that could not be saved stays on screen.
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QToolButton>
#include <gtest/gtest.h>

#include "appserver/Database.h"
#include "host/HostModule.h"
#include "host/WorkCentreHost.h"
#include "tests/appserver/support/HangUpListener.h"
#include "tests/e2e/support/E2ETestSupport.h"
#include "tests/host/support/ScriptedPickers.h"
#include "tests/platform/ui/support/QtBoxScript.h"

namespace {

void Type(QWidget* w, const std::string& letters) {
    for (char ch : letters) Press(w, Qt::Key_A + (ch - 'a'), QString(QChar(ch)));
}

// The screen over the socket in a display language, with the work centre's own session on the socket too;
// the server holds the current year (its demo year), whose remark the tests change.
class Peri07ServerHost : public ::testing::Test {
protected:
    explicit Peri07ServerHost(const std::string& codePage = {}, THostLanguage language = THostLanguage::SimplifiedChinese)
        : client(TTransport::Socket, harness, QW_INPROC_SERVER, codePage) {
        settings.modulePath = QW_PERI07_MODULE;
        settings.workCenter.user = kTestUser;
        settings.workCenter.company = kTestCompany;
        settings.workCenter.database = kTestDatabase;
        settings.workCenter.program = ProgramCodeOfModule(settings.modulePath);
        settings.workCenter.language = language;
        settings.workCenter.serverAddress = "localhost";
        settings.workCenter.serverPort = harness.Port();
        manager = std::make_shared<TWorkCenterManager>(settings.workCenter, pickers);
        // Traditional Chinese shows through the conversion library of the client root.
        std::filesystem::copy_file(std::string(QW_DEVIRIREDU_DIR) + "/Deviriredu.so", client.Root() + "/Deviriredu.so");
    }
    void TearDown() override {
        std::string texts;
        for (const std::string& t : boxes.Texts()) texts += t + "\n";
        EXPECT_EQ(boxes.Unscripted(), 0) << "the module showed a box nobody expected:\n" << texts;
    }

    std::string Remark() const {
        TSqlDatabase db(harness.DatabasePath(), false);
        TSqlStatement st(db, "SELECT MG003 FROM PERMG");
        return st.Step() ? st.ColumnText(0) : std::string("(no year)");
    }
    // Another user's save of the year: its FLAG moves on.
    void ChangeElsewhere() const {
        TSqlDatabase db(harness.DatabasePath(), false);
        db.Exec("UPDATE PERMG SET MG003 = 'x', FLAG = FLAG + 1");
    }
    THostRun Run(const std::function<void(QMainWindow*)>& drive) {
        TWorkCentreHost host(settings, manager);
        return RunWhileShown(host, drive);
    }
    // The year shown on open goes into modification and the letters are typed into its remark.
    static QLineEdit* ModifyRemark(QMainWindow* screen, const std::string& letters) {
        auto* edit = screen->findChild<QToolButton*>("btnEdit");
        auto* remark = screen->findChild<QLineEdit*>("edMG003");
        if (!edit || !remark) return nullptr;
        edit->click();
        QApplication::processEvents();
        remark->setFocus();
        QApplication::processEvents();
        Type(remark, letters);
        return remark;
    }
    static void Save(QMainWindow* screen) {
        screen->findChild<QToolButton*>("btnOK")->click();
        QApplication::processEvents();
    }

    TServerHarness harness{true};
    TClientRootScope client;
    THostSettings settings;
    TQtBoxScript boxes;
    std::shared_ptr<TScriptedPickers> pickers = std::make_shared<TScriptedPickers>();
    std::shared_ptr<TWorkCenterManager> manager;
};

struct TScreenLanguage {
    const char* codePage;
    THostLanguage host;
    const char* recordChanged;   // the server's reconcile error
    const char* lostAndDown;     // how a box begins when the server went away and stays away
    const char* ok;              // Qt's caption of the box's OK button
};

class Peri07ServerLanguage : public Peri07ServerHost, public ::testing::WithParamInterface<TScreenLanguage> {
protected:
    Peri07ServerLanguage() : Peri07ServerHost(GetParam().codePage, GetParam().host) {}
};

TEST_P(Peri07ServerLanguage, AReconcileErrorAndALostConnectionInTheScreensLanguage) {
    const TScreenLanguage& language = GetParam();
    THostRun reconcile = Run([&](QMainWindow* screen) {
        ASSERT_NE(ModifyRemark(screen, "ab"), nullptr);
        ChangeElsewhere();
        boxes.Answer(mbOK);   // the refusal
        boxes.Answer(mbOK);   // the save failed
        Save(screen);
        boxes.Answer(mbNo);   // closing: the modification is not saved
    });
    EXPECT_EQ(reconcile.openResult, 0);
    ASSERT_GE(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].Text.find(language.recordChanged), std::string::npos) << boxes.Shown()[0].Text;
    EXPECT_EQ(boxes.Shown()[0].ButtonTexts, std::vector<std::string>{language.ok});
    EXPECT_EQ(Remark(), "x");

    const size_t before = boxes.Shown().size();
    std::string typed, shownAfterFailure;
    THostRun lost = Run([&](QMainWindow* screen) {
        QLineEdit* remark = ModifyRemark(screen, "cd");
        ASSERT_NE(remark, nullptr);
        typed = remark->text().toStdString();
        harness.StopSocket();
        boxes.Answer(mbOK);
        Save(screen);
        shownAfterFailure = remark->text().toStdString();
        harness.StartSocket();
        Save(screen);
    });
    EXPECT_EQ(lost.openResult, 0);
    ASSERT_EQ(boxes.Shown().size(), before + 1);
    const TQtBoxScript::TShownBox& box = boxes.Shown()[before];
    EXPECT_EQ(box.Text.rfind(language.lostAndDown, 0), 0u) << box.Text;
    EXPECT_EQ(box.ButtonTexts, std::vector<std::string>{language.ok});
    EXPECT_NE(typed.find("cd"), std::string::npos) << typed;
    EXPECT_EQ(shownAfterFailure, typed);
    EXPECT_EQ(Remark(), typed);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, Peri07ServerLanguage,
    ::testing::Values(
        TScreenLanguage{"936", THostLanguage::SimplifiedChinese, "资料已被其他使用者修改或删除,请重新查询!",
                        "与应用服务器的连接已中断,重新连接失败: 无法连接到应用服务器 localhost:", "确定"},
        TScreenLanguage{"950", THostLanguage::TraditionalChinese, "資料已被其他使用者修改或刪除,請重新查詢!",
                        "與應用伺服器的連線已中斷,重新連接失敗: 無法連接到應用伺服器 localhost:", "確定"},
        TScreenLanguage{"437", THostLanguage::English, "The record was changed or deleted by another user; read it again.",
                        "The connection to the application server was lost and could not be made again: Cannot connect "
                        "to the application server localhost:",
                        "OK"}),
    [](const ::testing::TestParamInfo<TScreenLanguage>& p) { return std::string("CodePage") + p.param.codePage; });

// The server restarts while the screen is open with a change: the first save either goes through or
// fails with a clear message leaving the change on screen; the next one goes through, and so do later ones.
TEST_F(Peri07ServerHost, ASaveAfterTheServerRestartedConnectsAgain) {
    bool savedFirst = false;
    std::string shownAfterFirst;
    THostRun run = Run([&](QMainWindow* screen) {
        QLineEdit* remark = ModifyRemark(screen, "ab");
        ASSERT_NE(remark, nullptr);
        harness.StopSocket();
        harness.StartSocket();
        boxes.Answer(mbOK);   // should the first save fail
        Save(screen);
        savedFirst = Remark() == "ab";
        shownAfterFirst = remark->text().toStdString();
        if (!savedFirst) Save(screen);
        EXPECT_EQ(Remark(), "ab");
        ModifyRemark(screen, "c");
        Save(screen);
    });
    EXPECT_EQ(run.openResult, 0);
    EXPECT_EQ(shownAfterFirst, "ab");
    EXPECT_EQ(boxes.Shown().size(), savedFirst ? 0u : 1u);
    if (!savedFirst && !boxes.Shown().empty()) {
        // A clear message in the screen's language, about the connection.
        EXPECT_EQ(boxes.Shown()[0].Text.rfind("与应用服务器的连接", 0), 0u) << boxes.Shown()[0].Text;
    }
    EXPECT_EQ(Remark(), "abc");
}

// While the server is away each save makes one attempt to connect, within the connection's timeouts,
// says so and keeps the change; once the server is back the save goes through.
TEST_F(Peri07ServerHost, EachSaveTriesOnceWhileTheServerIsAway) {
    int afterFirst = -1, afterSecond = -1;
    std::string typed, shown;
    THostRun run = Run([&](QMainWindow* screen) {
        QLineEdit* remark = ModifyRemark(screen, "ab");
        ASSERT_NE(remark, nullptr);
        typed = remark->text().toStdString();
        harness.StopSocket();
        {
            THangUpListener away(harness.Port());
            ASSERT_TRUE(away.Listening());
            boxes.Answer(mbOK);
            Save(screen);
            afterFirst = away.Accepted();
            boxes.Answer(mbOK);
            Save(screen);
            afterSecond = away.Accepted();
            shown = remark->text().toStdString();
        }
        harness.StartSocket();
        Save(screen);
    });
    EXPECT_EQ(run.openResult, 0);
    EXPECT_EQ(afterFirst, 1);
    EXPECT_EQ(afterSecond, 2);
    EXPECT_EQ(typed, "ab");
    EXPECT_EQ(shown, typed);
    ASSERT_EQ(boxes.Shown().size(), 2u);
    for (const auto& box : boxes.Shown())
        EXPECT_EQ(box.Text.rfind("与应用服务器的连接已中断,重新连接失败: ", 0), 0u) << box.Text;
    EXPECT_EQ(Remark(), "ab");
}

}  // namespace
