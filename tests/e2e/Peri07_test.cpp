// End to end with the built module: the work centre loads PERI07C.so the way it loads any module and the
// user drives the accounting-period screen offscreen against an application server, in process and over
// its socket. A new year typed into the head gets its twelve periods on entering the body grid; an end
// date typed into the grid moves the next period's start; the save stores head and periods, the next
// open finds the year, a modification is stored and a delete removes head and periods. After every
// command, every visible data-aware control shows its field's display text for the record on screen,
// and a delete removes the year that was shown. The older build of the module runs the same roads under
// a host that answers the older version; each build refuses the other's host.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTableView>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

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

// The in-process server library makes one server for the whole process, at its first use: every test
// of this binary gives it the same data folder, and each test starts without years.
std::string ProcessDataFolder() {
    static TTempFolder folder;
    return folder.Path();
}

class Peri07Host : public ::testing::Test {
protected:
    Peri07Host(TTransport transport, bool older)
        : harness(false, [](TAppServerConfig& c) { c.dataFolder = ProcessDataFolder(); }),
          client(transport, harness, QW_INPROC_SERVER) {
        Exec("DELETE FROM PERMH");
        Exec("DELETE FROM PERMG");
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
    // Writes to the server's database as another client would.
    void Exec(const std::string& sql) const {
        std::shared_ptr<TSqlDatabase> db = harness.Server()->OpenDatabase(kTestDatabase);
        std::lock_guard<std::recursive_mutex> lock(db->Lock());
        db->Exec(sql);
    }
    // Opens the screen, runs `drive` on it while shown, and closes it.
    THostRun Run(const std::function<void(QMainWindow*)>& drive) {
        TWorkCentreHost host(settings, manager);
        return RunWhileShown(host, drive);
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
        // The save goes on with the next new year; closing lets that untouched one go without a question.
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

// ---- every command shows the record it is on -------------------------------------------------------
// After each command of the screen, every visible data-aware control shows its field's display text
// for the record the screen is on, and a delete removes the year that was shown. The stored years are
// the test's own, so it knows each field's display text: years as they are, dates as yyyy/mm/dd.

struct TStoredYear {
    std::string start, remark;  // MG002 (yyyymmdd), MG003
};

std::string ShownDate(const std::string& ymd) {
    return ymd.size() == 8 ? ymd.substr(0, 4) + "/" + ymd.substr(4, 2) + "/" + ymd.substr(6, 2) : ymd;
}

// The year's periods as stored or generated: months from the first, each to the month's last day.
std::string PeriodDate(const std::string& year, int period, bool end) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int y = std::stoi(year);
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int last = period == 2 && leap ? 29 : days[period - 1];
    char text[9];
    std::snprintf(text, sizeof text, "%s%02d%02d", year.c_str(), period, end ? last : 1);
    return text;
}

// What the screen is on after a command: the head record ("" for a new record or none), the years the
// head data set holds (what the browse grid lists) and the body row whose end-date editor is open.
struct TOnScreen {
    TOnScreen(std::string y, std::vector<std::string> h, int row = -1)
        : year(std::move(y)), heads(std::move(h)), endDateRow(row) {}
    std::string year;
    std::vector<std::string> heads;
    int endDateRow;
};

// A masked editor with nothing in it shows its blank mask: blanks and the date separators.
std::string Unmasked(const std::string& shown) {
    return shown.find_first_not_of(" /") == std::string::npos ? std::string() : shown;
}

class TScreenCheck {
public:
    std::map<std::string, TStoredYear> years;

    // The display text of a head field of the year, or of a body field of its period.
    std::string HeadText(const std::string& year, const std::string& field) const {
        auto it = years.find(year);
        if (it == years.end()) return "";
        if (field == "MG001") return year;
        if (field == "MG002") return ShownDate(it->second.start);
        if (field == "MG003") return it->second.remark;
        ADD_FAILURE() << "no display text known for " << field;
        return "";
    }
    std::string BodyText(const std::string& year, int period, const std::string& field) const {
        if (field == "MH002") return (period < 10 ? "0" : "") + std::to_string(period);
        if (field == "MH003") return ShownDate(PeriodDate(year, period, false));
        if (field == "MH004") return ShownDate(PeriodDate(year, period, true));
        ADD_FAILURE() << "no display text known for " << field;
        return "";
    }

    // Walks every visible editor and grid of the screen; one the check does not know fails it, so a
    // data-aware control added to the form cannot go unchecked.
    void Check(QMainWindow* screen, const TOnScreen& on, const std::string& after) const {
        SCOPED_TRACE("after " + after);
        // The data-aware editors and their fields; the period type beside the year is no field's.
        static const std::map<std::string, std::string> headEditors = {
            {"edMG001", "MG001"}, {"edMG002", "MG002"}, {"edMG003", "MG003"}};
        int editors = 0;
        for (QLineEdit* edit : screen->findChildren<QLineEdit*>()) {
            if (!edit->isVisible()) continue;
            const std::string name = edit->objectName().toStdString();
            const std::string shown = edit->displayText().toStdString();
            if (name == "edMA016") continue;
            ++editors;
            if (auto head = headEditors.find(name); head != headEditors.end()) {
                EXPECT_EQ(Unmasked(shown), HeadText(on.year, head->second)) << name;
            } else if (name == "cboMH004G") {
                EXPECT_GE(on.endDateRow, 0) << "the end-date editor is open";
                EXPECT_EQ(Unmasked(shown), BodyText(on.year, on.endDateRow + 1, "MH004")) << name;
            } else {
                ADD_FAILURE() << "a visible editor that the check does not know: \"" << name << "\" showing \"" << shown
                              << "\"";
            }
        }
        int grids = 0;
        for (QTableView* view : screen->findChildren<QTableView*>()) {
            if (!view->isVisible()) continue;
            ++grids;
            const std::string name = view->objectName().toStdString();
            if (name == "gdHead") {
                CheckGrid(view, "MG001", on.heads, [&](const std::string& year, const std::string& field) {
                    return HeadText(year, field);
                });
            } else if (name == "gdBody1") {
                std::vector<std::string> periods;
                for (int k = 1; !on.year.empty() && k <= 12; ++k) periods.push_back(BodyText(on.year, k, "MH002"));
                CheckGrid(view, "MH002", periods, [&](const std::string& period, const std::string& field) {
                    return BodyText(on.year, std::atoi(period.c_str()), field);
                });
            } else {
                ADD_FAILURE() << "a visible grid that the check does not know: " << name;
            }
        }
        EXPECT_GT(editors + grids, 0) << "nothing data-aware was visible";
    }

private:
    // Each row's cells as the grid draws them, the row found by its key: every row is one of the
    // expected ones, and the grid holds no more rows than expected.
    template <class Text>
    static void CheckGrid(QTableView* view, const std::string& keyField, const std::vector<std::string>& keys, Text text) {
        static const std::map<QString, std::string> fields = {{"年度", "MG001"},    {"年度起始日期", "MG002"},
                                                              {"备注", "MG003"},    {"会计期间", "MH002"},
                                                              {"起始日期", "MH003"}, {"截止日期", "MH004"}};
        const std::string name = view->objectName().toStdString();
        QAbstractItemModel* model = view->model();
        int key = -1;
        std::vector<std::pair<int, std::string>> columns;
        for (int c = 0; c < model->columnCount(); ++c) {
            const QString title = model->headerData(c, Qt::Horizontal).toString();
            auto f = fields.find(title);
            if (f == fields.end()) {
                ADD_FAILURE() << name << " has a column that the check does not know: " << title.toStdString();
                continue;
            }
            if (f->second == keyField) key = c;
            columns.emplace_back(c, f->second);
        }
        ASSERT_GE(key, 0) << name << " has no column of " << keyField;
        std::set<std::string> seen;
        for (int r = 0; r < model->rowCount(); ++r) {
            const std::string k = model->data(model->index(r, key)).toString().toStdString();
            if (std::find(keys.begin(), keys.end(), k) == keys.end() || !seen.insert(k).second) {
                ADD_FAILURE() << name << " row " << r << " is not one of the expected rows: " << k;
                continue;
            }
            for (const auto& [c, field] : columns)
                EXPECT_EQ(model->data(model->index(r, c)).toString().toStdString(), text(k, field))
                    << name << " row " << k << " " << field;
        }
        EXPECT_LE(static_cast<size_t>(model->rowCount()), keys.size()) << name;
    }
};

// Presses a button of the next modal dialog that has one of this name (the query dialog's OK).
void PressInNextDialog(const char* button) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* b = modal ? modal->findChild<QAbstractButton*>(button) : nullptr;
        if (!b || !b->isVisible()) return;
        poll->deleteLater();
        poll->stop();
        b->click();
    });
    poll->start(5);
}

// One command of the screen, the boxes it asks (answered in order), and what the screen is on after it.
struct TScreenCommand {
    TScreenCommand(std::string n, std::function<void(QMainWindow*)> r, TOnScreen o, std::vector<TMsgDlgBtn> a = {},
                   std::string gone = {})
        : name(std::move(n)), run(std::move(r)), on(std::move(o)), answers(std::move(a)), removes(std::move(gone)) {}
    std::string name;
    std::function<void(QMainWindow*)> run;
    TOnScreen on;
    std::vector<TMsgDlgBtn> answers;
    std::string removes;  // the year a delete takes away with its periods
};

TEST_P(Peri07E2E, EveryCommandShowsTheRecordItIsOn) {
    TScreenCheck check;
    for (const char* year : {"2031", "2032", "2033", "2034"}) {
        check.years[year] = {std::string(year) + "0101", std::string("r") + year};
        const std::string audit = std::string("'") + kTestCompany + "', '" + kTestUser + "', '" + kTestGroup + "', 1)";
        Exec("INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('" + std::string(year) +
             "', '" + check.years[year].start + "', '" + check.years[year].remark + "', " + audit);
        for (int k = 1; k <= 12; ++k)
            Exec("INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('" +
                 std::string(year) + "', '" + check.BodyText(year, k, "MH002") + "', '" + PeriodDate(year, k, false) +
                 "', '" + PeriodDate(year, k, true) + "', " + audit);
    }
    // The host opens the screen on the years from 2032 on.
    settings.setParams = true;
    settings.hostText = "PERMG.MG001 >= '2032'";

    auto button = [](const char* name) {
        return [name](QMainWindow* screen) {
            auto* b = screen->findChild<QToolButton*>(name);
            ASSERT_NE(b, nullptr) << name;
            ASSERT_TRUE(b->isEnabled()) << name;
            b->click();
            QApplication::processEvents();
        };
    };
    auto endDate = [](int row) {
        return [row](QMainWindow* screen) {
            TGridView grid(screen);
            const int column = grid.Column("截止日期");
            ASSERT_GE(column, 0);
            grid.Click(row, column);  // the row, then its end date opens
            grid.Click(row, column);
        };
    };
    // Enter on the browse grid opens the first page.
    auto firstPage = [](QMainWindow* screen) {
        auto* browse = screen->findChild<QTableView*>("gdHead");
        ASSERT_NE(browse, nullptr);
        Focus(browse);
        Press(browse, Qt::Key_Return, "\r");
        QApplication::processEvents();
    };
    const std::vector<std::string> from2032 = {"2032", "2033", "2034"}, all = {"2031", "2032", "2033", "2034"},
                                   withNew = {"2031", "2032", "2033", "2034", "2035"};
    const std::vector<TScreenCommand> commands = {
        {"the host's condition", [](QMainWindow*) {}, {"2032", from2032}},
        {"last", button("btnLast"), {"2034", from2032}},
        {"first", button("btnFirst"), {"2032", from2032}},
        {"next", button("btnNext"), {"2033", from2032}},
        {"prior", button("btnPrior"), {"2032", from2032}},
        {"refresh after another user changed the year",
         [&](QMainWindow* screen) {
             check.years["2032"] = {"20320102", "changed"};
             Exec("UPDATE PERMG SET MG002 = '20320102', MG003 = 'changed' WHERE MG001 = '2032'");
             button("btnReFresh")(screen);
         },
         {"2032", from2032}},
        {"query",
         [&](QMainWindow* screen) {
             PressInNextDialog("BBOK");
             button("btnQuery")(screen);
         },
         {"2031", all}},
        {"back to the first page", firstPage, {"2031", all}},
        {"modify", button("btnEdit"), {"2031", all}},
        {"the end date of period 1", endDate(0), {"2031", all, 0}},
        {"the end date of period 2", endDate(1), {"2031", all, 1}},
        {"cancel the modification", button("btnCancel"), {"2031", all}, {mbOK}},
        {"add", button("btnAdd"), {"", {}}},
        {"cancel the addition", button("btnCancel"), {"", {}}},
        {"save a new year",
         [&](QMainWindow* screen) {
             button("btnAdd")(screen);
             screen->activateWindow();  // back from the boxes before
             auto* year = screen->findChild<QLineEdit*>("edMG001");
             auto* start = screen->findChild<QLineEdit*>("edMG002");
             ASSERT_TRUE(year && start);
             Focus(year);
             Type(year, "2035");
             Focus(start);
             Type(start, "20350101");
             Focus(screen->findChild<QWidget*>("gdBody1"));  // its periods
             check.years["2035"] = {"20350101", ""};
             button("btnOK")(screen);
         },
         {"", {}}},  // the screen goes on with the next new year
        {"cancel the next new year", button("btnCancel"), {"", {}}},
        {"query again",
         [&](QMainWindow* screen) {
             PressInNextDialog("BBOK");
             button("btnQuery")(screen);
         },
         {"2031", withNew}},
        {"back to the first page again", firstPage, {"2031", withNew}},
        {"last again", button("btnLast"), {"2035", withNew}},
        {"prior again", button("btnPrior"), {"2034", withNew}},
        {"delete", button("btnDelete"), {"2035", {"2031", "2032", "2033", "2035"}}, {mbOK}, "2034"},
        {"first again", button("btnFirst"), {"2031", {"2031", "2032", "2033", "2035"}}},
        {"next again", button("btnNext"), {"2032", {"2031", "2032", "2033", "2035"}}},
        {"delete again", button("btnDelete"), {"2033", {"2031", "2033", "2035"}}, {mbOK}, "2032"},
    };

    THostRun run = Run([&](QMainWindow* screen) {
        for (const TScreenCommand& c : commands) {
            for (TMsgDlgBtn b : c.answers) boxes.Answer(b);
            const size_t before = boxes.Shown().size();
            auto* year = screen->findChild<QLineEdit*>("edMG001");
            const std::string yearShown = year ? year->displayText().toStdString() : std::string();
            c.run(screen);
            QApplication::processEvents();
            EXPECT_EQ(boxes.Pending(), 0) << c.name << ": a box it should have asked did not come";
            EXPECT_EQ(boxes.Shown().size() - before, c.answers.size()) << c.name;
            check.Check(screen, c.on, c.name);
            if (!c.removes.empty()) {
                EXPECT_EQ(yearShown, c.removes) << c.name << ": the year on screen is the one deleted";
                EXPECT_EQ(Stored("SELECT COUNT(*) FROM PERMG WHERE MG001 = '" + c.removes + "'"), "0") << c.name;
                EXPECT_EQ(Stored("SELECT COUNT(*) FROM PERMH WHERE MH001 = '" + c.removes + "'"), "0") << c.name;
                EXPECT_EQ(Stored("SELECT COUNT(*) FROM PERMG"), std::to_string(c.on.heads.size())) << c.name;
            }
            if (::testing::Test::HasFatalFailure()) return;
        }
    });
    EXPECT_EQ(run.openResult, 0);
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
