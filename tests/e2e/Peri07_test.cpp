// End to end with the built module: the work centre loads PERI07C.so the way it loads any module and the
// user drives the accounting-period screen offscreen against an application server, in process and over
// its socket. A new year typed into the head gets its twelve periods on entering the body grid; an end
// date typed into the grid moves the next period's start; the save stores head and periods, the next
// open finds the year, a modification is stored and a delete removes head and periods. The older build
// of the module runs the same road under a host that answers the older version; each build refuses the
// other's host.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTableView>
#include <QToolButton>
#include <gtest/gtest.h>

#include "appserver/Database.h"
#include "host/HostModule.h"
#include "host/WorkCentreHost.h"
#include "tests/e2e/support/E2ETestSupport.h"
#include "tests/host/support/ScriptedPickers.h"
#include "tests/platform/ui/support/QtBoxScript.h"

namespace {

// This binary's build of the module: one build per process, as in the work centre.
#ifdef QW_E2E_OLDER
constexpr bool kOlderBuild = true;
#else
constexpr bool kOlderBuild = false;
#endif

void Type(QWidget* w, const std::string& text) {
    for (char ch : text) Press(w, ch >= 'a' && ch <= 'z' ? Qt::Key_A + (ch - 'a') : Qt::Key_0 + (ch - '0'), QString(QChar(ch)));
}

// Keys as a user types them: each goes to whatever has the focus by then.
void TypeFocused(const std::string& text) {
    for (char ch : text) {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        Type(w, std::string(1, ch));
    }
}

// The body grid as the user sees it: its visible rows and titled columns.
class TGridView {
public:
    explicit TGridView(QMainWindow* screen) : view_(screen->findChild<QTableView*>("gdBody1")) {}
    bool Found() const { return view_ != nullptr; }
    int Column(const QString& title) const {
        for (int c = 0; c < view_->model()->columnCount(); ++c)
            if (view_->model()->headerData(c, Qt::Horizontal).toString() == title) return c;
        return -1;
    }
    std::string Text(int row, int column) const {
        return view_->model()->data(view_->model()->index(row, column)).toString().toStdString();
    }
    // The grid draws its own titles and row indicator: their sections give the cells' places.
    void Click(int row, int column) const {
        QHeaderView* titles = Header(Qt::Horizontal);
        QHeaderView* rows = Header(Qt::Vertical);
        ASSERT_TRUE(titles && rows);
        QPoint p(titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2,
                 rows->sectionViewportPosition(row) + rows->sectionSize(row) / 2);
        QWidget* target = view_->viewport();
        QPointF global = target->mapToGlobal(QPointF(p));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        QApplication::processEvents();
    }

private:
    QHeaderView* Header(Qt::Orientation o) const {
        return o == Qt::Horizontal ? view_->horizontalHeader() : view_->verticalHeader();
    }
    QTableView* view_;
};

void Focus(QWidget* w) {
    w->setFocus();
    QApplication::processEvents();
}

// Which build of the module, over which transport.
struct TRoad {
    TTransport transport;
    bool older;
};

class Peri07Host : public ::testing::Test {
protected:
    Peri07Host(TTransport transport, bool older) : client(transport, harness, QW_INPROC_SERVER) {
        settings.modulePath = older ? QW_PERI07_OLDER_MODULE : QW_PERI07_MODULE;
        // The older build runs under the 70xx hosts.
        settings.workCenter.dependencyVersion = older ? 7000 : 8000;
        settings.workCenter.user = kTestUser;
        settings.workCenter.company = kTestCompany;
        settings.workCenter.database = kTestDatabase;
        settings.workCenter.program = ProgramCodeOfModule(settings.modulePath);
        manager = std::make_shared<TWorkCenterManager>(settings.workCenter, pickers);
    }
    void TearDown() override {
        std::string texts;
        for (const std::string& t : boxes.Texts()) texts += t + "\n";
        EXPECT_EQ(boxes.Unscripted(), 0) << "the module showed a box nobody expected:\n" << texts;
    }

    std::string Stored(const std::string& sql) const {
        TSqlDatabase db(harness.DatabasePath(), false);
        TSqlStatement st(db, sql);
        return st.Step() ? st.ColumnText(0) : std::string();
    }
    // Opens the screen, runs `drive` on it while shown, and closes it.
    THostRun Run(const std::function<void(QMainWindow*)>& drive) {
        TWorkCentreHost host(settings, manager);
        host.WhileShown = [&](TDLLBaseController& c) {
            QMainWindow* screen = ShownScreen();
            ASSERT_NE(screen, nullptr);
            screen->activateWindow();
            QApplication::processEvents();
            drive(screen);
            QTimer::singleShot(0, screen, [screen] { screen->close(); });
            RunUntil([&] { return c.IsClosed(); });
        };
        return host.Run();
    }

    TServerHarness harness;
    TClientRootScope client;
    THostSettings settings;
    TQtBoxScript boxes;
    std::shared_ptr<TScriptedPickers> pickers = std::make_shared<TScriptedPickers>();
    std::shared_ptr<TWorkCenterManager> manager;
};

class Peri07E2E : public Peri07Host, public ::testing::WithParamInterface<TRoad> {
protected:
    Peri07E2E() : Peri07Host(GetParam().transport, GetParam().older) {}
};

TEST_P(Peri07E2E, KeepsAYearFromAddThroughModifyToDelete) {
    std::string caption, kind, yearAfterTyping, secondStartShown;
    bool yearLocked = false, calculatorItem = false;
    THostRun run = Run([&](QMainWindow* screen) {
        caption = screen->windowTitle().toStdString();
        // The older build's menus have no calculator.
        for (QAction* a : screen->findChildren<QAction*>()) calculatorItem = calculatorItem || a->text() == "计算器";
        auto* add = screen->findChild<QToolButton*>("btnAdd");
        auto* ok = screen->findChild<QToolButton*>("btnOK");
        auto* year = screen->findChild<QLineEdit*>("edMG001");
        auto* start = screen->findChild<QLineEdit*>("edMG002");
        auto* period = screen->findChild<QLineEdit*>("edMA016");
        TGridView grid(screen);
        ASSERT_TRUE(add && ok && year && start && period && grid.Found());
        kind = period->text().toStdString();
        add->click();
        QApplication::processEvents();
        Focus(year);
        Type(year, "20x30");   // the letter is dropped
        yearAfterTyping = year->text().toStdString();
        Focus(start);
        Type(start, "20300101");
        Focus(screen->findChild<QWidget*>("gdBody1"));
        yearLocked = !year->isEnabled() && !start->isEnabled();
        // The first period ends a day early: typed over the end date, the second one starts a day early.
        const int endColumn = grid.Column("截止日期"), startColumn = grid.Column("起始日期");
        ASSERT_GE(endColumn, 0);
        ASSERT_GE(startColumn, 0);
        grid.Click(0, endColumn);
        TypeFocused("20300130");
        Press(QApplication::focusWidget(), Qt::Key_Return);
        QApplication::processEvents();
        secondStartShown = grid.Text(1, startColumn);
        ok->click();
        QApplication::processEvents();
        // The save goes on with the next new year; closing asks about that empty one.
        boxes.Answer(mbNo);
    });
    EXPECT_EQ(run.openResult, 0);
    EXPECT_EQ(calculatorItem, !GetParam().older);
    EXPECT_EQ(run.version, "881123-0.00.01");
    EXPECT_NE(caption.find("会计期间设置作业"), std::string::npos) << caption;
    EXPECT_EQ(kind, "12期");
    EXPECT_EQ(yearAfterTyping, "2030");
    EXPECT_TRUE(yearLocked);
    EXPECT_EQ(secondStartShown, "2030/01/31");
    EXPECT_EQ(Stored("SELECT MG002 FROM PERMG WHERE MG001 = '2030'"), "20300101");
    EXPECT_EQ(Stored("SELECT COUNT(*) FROM PERMG"), "1");
    EXPECT_EQ(Stored("SELECT COUNT(*) FROM PERMH WHERE MH001 = '2030'"), "12");
    EXPECT_EQ(Stored("SELECT MH004 FROM PERMH WHERE MH001 = '2030' AND MH002 = '01'"), "20300130");
    EXPECT_EQ(Stored("SELECT MH003 FROM PERMH WHERE MH001 = '2030' AND MH002 = '02'"), "20300131");
    EXPECT_EQ(Stored("SELECT MH004 FROM PERMH WHERE MH001 = '2030' AND MH002 = '12'"), "20301231");

    // The next open shows the stored year; a remark is added and saved.
    std::string shownYear;
    bool startLockedOnModify = false;
    THostRun modify = Run([&](QMainWindow* screen) {
        auto* year = screen->findChild<QLineEdit*>("edMG001");
        auto* start = screen->findChild<QLineEdit*>("edMG002");
        auto* remark = screen->findChild<QLineEdit*>("edMG003");
        auto* edit = screen->findChild<QToolButton*>("btnEdit");
        auto* ok = screen->findChild<QToolButton*>("btnOK");
        ASSERT_TRUE(year && start && remark && edit && ok);
        shownYear = year->text().toStdString();
        edit->click();
        QApplication::processEvents();
        startLockedOnModify = !year->isEnabled() && !start->isEnabled();
        Focus(remark);
        Type(remark, "ab");
        ok->click();
        QApplication::processEvents();
    });
    EXPECT_EQ(modify.openResult, 0);
    EXPECT_EQ(shownYear, "2030");
    EXPECT_TRUE(startLockedOnModify);
    EXPECT_EQ(Stored("SELECT MG003 FROM PERMG WHERE MG001 = '2030'"), "ab");
    EXPECT_EQ(Stored("SELECT COUNT(*) FROM PERMH WHERE MH001 = '2030'"), "12");

    // Deleting the year, confirmed, takes its periods with it.
    THostRun remove = Run([&](QMainWindow* screen) {
        auto* del = screen->findChild<QToolButton*>("btnDelete");
        ASSERT_NE(del, nullptr);
        boxes.Answer(mbOK);
        del->click();
        QApplication::processEvents();
    });
    EXPECT_EQ(remove.openResult, 0);
    EXPECT_EQ(Stored("SELECT COUNT(*) FROM PERMG"), "0");
    EXPECT_EQ(Stored("SELECT COUNT(*) FROM PERMH"), "0");
}

INSTANTIATE_TEST_SUITE_P(Roads, Peri07E2E,
                         ::testing::Values(TRoad{TTransport::InProcess, kOlderBuild}, TRoad{TTransport::Socket, kOlderBuild}),
                         [](const auto& paramInfo) {
                             return TransportName(paramInfo.param.transport) + (paramInfo.param.older ? "Older" : "Current");
                         });

// Each build refuses the other's host: the current one a host older than itself, the older one any host
// outside 7000..7099, with the version messages and no screen opened.
struct TRefusal {
    const char* name;
    bool older;
    int hostVersion;
    std::vector<std::string> boxes;
};

const std::vector<std::string> kVersionBoxes = {"VexlorWorkCenter version too old,please update.",
                                                "VexlorWorkCenter version too old,please update!"};

class Peri07VersionE2E : public Peri07Host, public ::testing::WithParamInterface<TRefusal> {
protected:
    Peri07VersionE2E() : Peri07Host(TTransport::InProcess, GetParam().older) {
        settings.workCenter.dependencyVersion = GetParam().hostVersion;
        manager = std::make_shared<TWorkCenterManager>(settings.workCenter, pickers);
    }
};

TEST_P(Peri07VersionE2E, TheOtherBuildsHostIsRefused) {
    for (size_t i = 0; i < GetParam().boxes.size(); ++i) boxes.Answer(mbOK);
    bool shown = false;
    TWorkCentreHost host(settings, manager);
    host.WhileShown = [&](TDLLBaseController&) { shown = true; };
    try {
        host.Run();
        ADD_FAILURE() << "the host was not refused";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("VexlorWorkCenter version too old,please update!", 0), 0u) << e.what();
    }
    EXPECT_FALSE(shown);
    EXPECT_EQ(boxes.Texts(), GetParam().boxes);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, Peri07VersionE2E,
    ::testing::ValuesIn(kOlderBuild ? std::vector<TRefusal>{{"OlderUnderCurrentHost", true, 8000, kVersionBoxes},
                                                            {"OlderUnderAnOlderHost", true, 6999, kVersionBoxes},
                                                            {"OlderUnderA7100Host", true, 7100, kVersionBoxes}}
                                    : std::vector<TRefusal>{{"CurrentUnderOlderHost", false, 7000, kVersionBoxes},
                                                            {"CurrentUnderA7999Host", false, 7999, kVersionBoxes}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
