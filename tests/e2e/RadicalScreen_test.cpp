// End to end with the root screen: the work centre loads a module built from the screen framework and a
// test screen derived from the root (radical/RadicalTestScreen.cpp) and drives it offscreen through the
// controller. The screen's data module reaches the application server over its socket, the work centre
// in process. The screen opens with its caption and rights, F2 reaches its lookup code with the focused
// control, Enter moves to the next control, F1 asks the work centre for help, and an open with four
// parameters shows E/000038 and closes.
#include <QApplication>
#include <QMainWindow>
#include <gtest/gtest.h>

#include "host/HostModule.h"
#include "host/WorkCentreHost.h"
#include "tests/e2e/support/E2ETestSupport.h"
#include "tests/host/support/ScriptedPickers.h"
#include "tests/platform/ui/support/QtBoxScript.h"

namespace {

std::string FocusedName() {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName().toStdString() : std::string();
}

class TNotifySink {
public:
    void Notify(int code, TObject*) { codes.push_back(code); }
    std::vector<int> codes;
};

class RadicalScreenE2E : public ::testing::Test {
protected:
    RadicalScreenE2E() : harness(true), client(TTransport::Socket, harness) {
        settings.modulePath = QW_E2E_RADICAL_MODULE;
        settings.workCenter.user = kTestUser;
        settings.workCenter.company = kTestCompany;
        settings.workCenter.database = kTestDatabase;
        settings.workCenter.program = ProgramCodeOfModule(settings.modulePath);
        manager = std::make_shared<TWorkCenterManager>(settings.workCenter, pickers);
    }
    void TearDown() override { EXPECT_EQ(boxes.Unscripted(), 0) << "the module showed a box nobody expected"; }

    TServerHarness harness;
    TClientRootScope client;
    THostSettings settings;
    TQtBoxScript boxes;
    std::shared_ptr<TScriptedPickers> pickers = std::make_shared<TScriptedPickers>();
    std::shared_ptr<TWorkCenterManager> manager;
};

TEST_F(RadicalScreenE2E, OpensWithCaptionAndRightsRoutesF2AndEnterAndAsksForHelp) {
    std::string afterEnter, afterF2;
    TWorkCentreHost host(settings, manager);
    host.WhileShown = [&](TDLLBaseController& c) {
        QMainWindow* screen = ShownScreen();
        ASSERT_NE(screen, nullptr);
        auto* edit = screen->findChild<QWidget*>("edMG002");
        ASSERT_NE(edit, nullptr);
        screen->activateWindow();
        edit->setFocus();
        QApplication::processEvents();
        Press(edit, Qt::Key_F2);
        afterF2 = FocusedName();
        Press(edit, Qt::Key_Return, "\r");
        afterEnter = FocusedName();
        Press(QApplication::focusWidget(), Qt::Key_F1);
        QTimer::singleShot(0, screen, [screen] { screen->close(); });
        RunUntil([&] { return c.IsClosed(); });
    };
    THostRun run = host.Run();
    EXPECT_EQ(run.openResult, 0);
    EXPECT_EQ(run.version, "881123-0.00.01");
    ASSERT_TRUE(run.info.IsArray());
    EXPECT_EQ(run.info[2], OleVariant("PERI07"));
    EXPECT_TRUE(run.closed);
    EXPECT_EQ(run.resultCode, 2);
    ASSERT_TRUE(run.resultValue.IsArray());
    EXPECT_EQ(run.resultValue[0], OleVariant("会计期间设置作业[Test company]"));
    // The seed user's power data, as the server sent it to the screen's data module.
    EXPECT_EQ(run.resultValue[1], OleVariant("[0..14,30..33,36..59]"));
    EXPECT_EQ(run.resultValue[2], OleVariant(511));
    EXPECT_EQ(run.resultValue[3], OleVariant("F2 edMG002 mode 0"));
    EXPECT_EQ(afterF2, "edMG002");
    EXPECT_EQ(afterEnter, "edMG003");
    ASSERT_FALSE(manager->Log.empty());
    EXPECT_EQ(manager->Log.back(), "CallHelp PER 11071003");
    EXPECT_EQ(run.notifications.front(), hnFormCreate);
    EXPECT_EQ(run.notifications.back(), hnFormDestroy);
}

TEST_F(RadicalScreenE2E, FourOpenParametersShowE000038AndClose) {
    THostModule module(settings.modulePath);
    TNotifySink sink;
    {
        TControllerPtr c = module.GetController();
        c->WorkCenter = OleVariant(IDispatchPtr(manager));
        c->OnHostNotify = THostNotifyEvent(&sink, &TNotifySink::Notify);
        boxes.Answer(mbOK);
        OleVariant params = OleVariant::ArrayOf({OleVariant(kTestUser), OleVariant(kTestCompany),
                                                 OleVariant(kTestDatabase), OleVariant(0)});
        EXPECT_EQ(c->Open(params), -1);
        RunUntil([&] { return c->IsClosed(); });
        EXPECT_TRUE(c->IsClosed());
        EXPECT_EQ(c->ResultCode, 2);
        EXPECT_EQ(ShownScreen(), nullptr);
    }
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].Text.find("作业参数不足,无法启动!"), std::string::npos);
    EXPECT_EQ(sink.codes, (std::vector<int>{hnFormCreate, hnFormClose, hnFormDestroy}));
}

}  // namespace
