// The accounting-period screen offscreen against an in-process application server and the host
// library's work centre: its definition, the period-type box, a new year whose periods are generated
// on entering the body grid and saved with it, the locking of the year editors, the keys it refuses
// and what F2 opens where.
#include "periods/Peri07CF.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QDropEvent>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "controls/QwkEdit.h"
#include "core/Brokers.h"
#include "host/FirstRun.h"
#include "host/MessageCentre.h"
#include "host/WorkCenterManager.h"
#include "platform/classes/ComponentRef.h"
#include "platform/classes/Registry.h"
#include "platform/classes/TypInfo.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/MaskUtils.h"
#include "platform/ui/Menus.h"
#include "platform/ui/wwdbdlg.h"
#include "screens/ToolImages.h"
#include "tests/datamodules/support/DataModuleTestSupport.h"
#include "tests/host/support/ScriptedPickers.h"
#include "tests/platform/ui/support/UiTestSupport.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

using TScreenPtr = std::unique_ptr<TfrmPeri07>;

class Peri07ScreenTest : public TScreenTest {
protected:

    TScreenPtr Opened(const std::string& sys016 = "1") {
        TComponent* c = GetClass("TfrmPeri07")->CreateComponent(nullptr);
        TScreenPtr s(dynamic_cast<TfrmPeri07*>(c));
        EXPECT_NE(s, nullptr);
        s->SetModuleFileName("/opt/velmora/C_PKG/PERI07C.so");
        s->Brokers()->WorkCenter = OleVariant(IDispatchPtr(workCenter));
        EXPECT_TRUE(s->Open(OleVariant::ArrayOf({OleVariant(kUser), OleVariant(kCompany), OleVariant(kDatabase),
                                                 OleVariant(0), OleVariant("")})));
        s->Brokers()->SetSysParam("SYS016", sys016);
        s->Show();
        ProcessUntil([&] { return s->Active(); });
        return s;
    }
    // Opened as the controller opens a hosted screen (nothing but the keys runs in the event loop) and
    // shown, with twelve periods a year.
    TScreenPtr Shown() {
        TScreenPtr s = OpenScreen<TfrmPeri07>();
        s->Brokers()->SetSysParam("SYS016", "1");
        Show(*s);
        return s;
    }
    static TdmPeri07* Dm(const TScreenPtr& s) { return s->PeriodModule(); }
    // Shown, the year in modification and the grid's focus on the period's end date.
    void ShownAtEndDate(TScreenPtr& s, const std::string& year, const std::string& period) {
        s = Shown();
        TdmPeri07* dm = Dm(s);
        ASSERT_TRUE(dm->cdsMain->Locate("MG001", OleVariant(year)));
        ASSERT_TRUE(s->Modify()) << LastText();
        s->gdBody1->SetFocus();
        ProcessMessages();
        ASSERT_TRUE(dm->cdsBody1->Locate("MH002", OleVariant(period)));
        s->gdBody1->SetSelectedField(dm->cdsBody1->FieldByName("MH004"));
    }
    // The screen's Add with the year and its start typed, then the body grid entered.
    void AddYear(TfrmPeri07& s, const std::string& year, const std::string& start) {
        ASSERT_TRUE(s.Add(true)) << LastText();
        TdmPeri07* dm = s.PeriodModule();
        dm->cdsMain->FieldByName("MG001")->SetAsString(year);
        dm->cdsMain->FieldByName("MG002")->SetAsString(start);
        // The handler the definition binds to the grid's enter event.
        ASSERT_TRUE(s.gdBody1->OnEnter);
        s.gdBody1->OnEnter(s.gdBody1);
    }
    void StoreYear(const std::string& year, int periods) {
        env.Exec("INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('" + year + "', '" +
                 year + "0101', '', 'C01', 'U01', 'G1', 1)");
        for (int i = 1; i <= periods; ++i) {
            const std::string m = FormatIntZero(2, i);
            env.Exec("INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('" + year +
                     "', '" + m + "', '" + year + m + "01', '" + year + m + "28', 'C01', 'U01', 'G1', 1)");
        }
    }
    std::string StoredPeriods(const std::string& year) const {
        return env.Query("SELECT COUNT(*) FROM PERMH WHERE MH001 = '" + year + "'");
    }

};

TEST_F(Peri07ScreenTest, DefinitionPlacesTheHeadEditorsOverTheDoubleScreen) {
    TScreenPtr s = Opened();
    EXPECT_NE(s->Caption().find("会计期间设置作业"), std::string::npos) << s->Caption();
    EXPECT_EQ(s->VersionText(), "881123-0.00.01");
    ASSERT_NE(dynamic_cast<TdmPeri07*>(s->DataModule), nullptr);
    ASSERT_NE(s->edMG001, nullptr);
    ASSERT_NE(s->edMG002, nullptr);
    ASSERT_NE(s->edMG003, nullptr);
    ASSERT_NE(s->edMA016, nullptr);
    EXPECT_EQ(s->edMG001->Caption(), "会计年度");
    EXPECT_EQ(s->edMG001->DataField(), "MG001");
    EXPECT_EQ(s->edMG001->Parent(), s->tbsHead1);
    EXPECT_EQ(s->edMG002->Caption(), "年度起始日期");
    EXPECT_EQ(s->edMG002->Hint(), "[F2]日期快手");
    EXPECT_EQ(s->edMG002->GlyphIndex(), 9);
    EXPECT_EQ(s->edMG002->GetButtonHint(), "日期快手");
    EXPECT_EQ(s->edMG003->Caption(), "备注");
    EXPECT_EQ(s->edMG003->Hint(), "[F2]常用语查询");
    EXPECT_EQ(s->edMG003->GlyphIndex(), 11);
    EXPECT_EQ(s->edMG003->GetButtonHint(), "常用语查询");
    EXPECT_EQ(s->edMA016->Caption(), "期间类型");
    EXPECT_FALSE(s->edMA016->Enabled());
    EXPECT_TRUE(s->edMA016->ReadOnly());
    // Add starts in the year, Modify in the start date.
    EXPECT_EQ(s->FocusOnAdd, s->edMG001);
    EXPECT_EQ(s->FocusOnModify, s->edMG002);
    EXPECT_TRUE(s->StatusKeyFields.empty());
    // Datasets are parted by semicolons and the fields within one by commas: one field of the
    // head, two of the body.
    EXPECT_EQ(s->RequiredFields, "CdsMain:MG002;CdsBody1:MH003,MH004");
}

// The message-centre item hands the year's link to the host's message centre and minimises the screen;
// with no message centre listening the user is told so.
TEST_F(Peri07ScreenTest, TheMessageCentreItemDeliversTheYearsLinkToTheHost) {
    // The process id in the directory name keeps test runs going on at the same time apart.
    const std::filesystem::path runtime =
        std::filesystem::temp_directory_path() / ("peri07_msg_" + std::to_string(::getpid()));
    std::filesystem::remove_all(runtime);
    std::filesystem::create_directories(runtime);
    // The default option of permissions replaces the mode, so the owner alone is left with access.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("QW_RUNTIME_DIR", runtime.c_str(), 1);
    // Stored before the screen opens and the only year there, so it is the current record whose
    // link gets sent.
    StoreYear("2025", 0);
    TScreenPtr s = Opened();
    ASSERT_TRUE(s->QWPager->OnClick) << "the definition binds the item";
    {
        // The inner block bounds the life of the message centre: once it is destroyed nobody
        // listens, which the second click below depends on.
        TMessageCentre centre;
        ASSERT_TRUE(centre.Listening()) << centre.Error();
        const size_t shown = messages.Shown().size();
        s->QWPager->Click();
        ASSERT_EQ(centre.Messages().size(), 1u);
        const std::string text = centre.Messages()[0];
        // rfind with position 0 matches at the very start only, so this is a prefix test.
        EXPECT_EQ(text.rfind("ZOMA:会计期间设置作业$$", 0), 0u) << text;
        // The quotes around the year arrive escaped as &#39; because the condition sits inside an
        // HTML attribute.
        EXPECT_NE(text.find("<A href=\"zoma://Norvik/C01/PERI07/query/PERMG.MG001 = &#39;2025&#39;\">"), std::string::npos)
            << text;
        EXPECT_NE(text.find("<p>" + s->PeriodModule()->cdsMain->FieldByName("MG001")->DisplayLabel() + " : 2025</p></font></A>"),
                  std::string::npos)
            << text;
        EXPECT_EQ(s->WindowState(), wsMinimized);
        EXPECT_EQ(messages.Shown().size(), shown) << LastText();
    }
    // Back to normal first, otherwise the minimised state left by the first click would satisfy
    // the last check.
    s->SetWindowState(wsNormal);
    s->QWPager->Click();
    EXPECT_EQ(LastText(), "目标窗口没找到！");
    EXPECT_EQ(s->WindowState(), wsMinimized) << "minimised all the same";
    ::unsetenv("QW_RUNTIME_DIR");
    std::filesystem::remove_all(runtime);
}

TEST_F(Peri07ScreenTest, AYearHasNoConfirmationSoItsCommandsStayOff) {
    StoreYear("2001", 2);
    StoreYear("2002", 1);
    TScreenPtr s = Opened();
    // The rights are there, so the disabled commands below cannot be put down to a user who lacks
    // them. What is missing is a confirmation field.
    ASSERT_TRUE(s->CanConfirm && s->CanUnconfirm && s->CanVoid) << "the user may confirm and void";
    EXPECT_TRUE(s->ConfirmFieldName.empty());
    // Both years are selected first, so the batch commands do have rows to work on when the menu
    // is updated.
    s->miBBSelectAllClick(nullptr);
    s->UpdateBatchMenu();
    ASSERT_EQ(s->gdHead->Selected()->Count(), 2);
    // Buttons and menu items are handled as plain TComponent, so Enabled is read by property name.
    for (TComponent* c : std::initializer_list<TComponent*>{s->btnConfirm, s->btnUnConfirm, s->btnInvalid, s->miConfirm,
                                                             s->miUnConfirm, s->miInvalid, s->miBBConfirm, s->miBBCancelConfirm})
        EXPECT_FALSE(GetOrdProp(c, "Enabled")) << c->Name();
    EXPECT_TRUE(s->ImgConfirm->Picture()->Empty()) << "no stamp";
    EXPECT_FALSE(s->IsDocumentLocked());
}

TEST_F(Peri07ScreenTest, PeriodTypeBoxFollowsSys016) {
    // Only "1" gives 12 periods here; "2" and an unset parameter both give 13.
    struct {
        const char* sys016;
        const char* text;
    } cases[] = {{"1", "12期"}, {"2", "13期"}, {"", "13期"}};
    TScreenPtr s = Opened();
    for (const auto& c : cases) {
        s->Brokers()->SetSysParam("SYS016", c.sys016);
        // Entering the head pages again refreshes the box, so one open screen serves all three
        // values.
        s->pgHeadEnter(s->pgHead);
        EXPECT_EQ(s->edMA016->Text(), c.text) << c.sys016;
    }
}

TEST_F(Peri07ScreenTest, NewYearGetsItsPeriodsOnEnteringTheBodyAndIsSavedWithThem) {
    struct {
        const char* sys016;
        const char* year;
        int periods;
    } cases[] = {{"1", "2030", 12}, {"2", "2031", 13}};
    for (const auto& c : cases) {
        {
            // The first screen is gone before the second opens, so what the second shows can only
            // come from the database.
            TScreenPtr s = Opened(c.sys016);
            // For 2030 the start typed is 20300101; SYS016 then decides between 12 and 13
            // generated periods.
            AddYear(*s, c.year, std::string(c.year) + "0101");
            TdmPeri07* dm = Dm(s);
            EXPECT_EQ(dm->cdsBody1->RecordCount(), c.periods) << c.sys016;
            // Generated: the year and its start stay as they are; no row by keyboard.
            EXPECT_FALSE(s->edMG001->Enabled());
            EXPECT_FALSE(s->edMG002->Enabled());
            // Masking with both flags and comparing with 0 proves that neither inserting nor
            // deleting is allowed.
            EXPECT_EQ(s->gdBody1->KeyOptions() & (dgAllowDelete | dgAllowInsert), 0u);
            ASSERT_TRUE(s->Save()) << LastText();
        }
        EXPECT_EQ(StoredPeriods(c.year), std::to_string(c.periods)) << c.sys016;
        TScreenPtr again = Opened(c.sys016);
        TdmPeri07* dm = Dm(again);
        // Moving to the head row brings that year's periods into cdsBody1, which the count below
        // relies on.
        ASSERT_TRUE(dm->cdsMain->Locate("MG001", OleVariant(c.year))) << c.year;
        EXPECT_EQ(dm->cdsBody1->RecordCount(), c.periods);
    }
}

TEST_F(Peri07ScreenTest, EnteringTheBodyWhileBrowsingGeneratesNothing) {
    // Without stored periods, existing rows cannot be the reason that nothing is generated.
    StoreYear("2040", 0);
    TScreenPtr s = Opened();
    TdmPeri07* dm = Dm(s);
    ASSERT_TRUE(dm->cdsMain->Locate("MG001", OleVariant("2040")));
    // A marker put in by hand, to be found untouched after the handler has run.
    dm->PeriodDates[1] = "20400101";
    s->gdBody1Enter(s->gdBody1);
    EXPECT_TRUE(dm->cdsBody1->IsEmpty());
    // The generator was not even started: it would have cleared the period dates first.
    EXPECT_EQ(dm->PeriodDates[1], "20400101");
}

TEST_F(Peri07ScreenTest, ModifyLocksTheYearOnlyWhenItHasPeriods) {
    StoreYear("2041", 12);
    StoreYear("2042", 0);
    struct {
        const char* year;
        bool enabled;
    } cases[] = {{"2041", false}, {"2042", true}};
    // A fresh screen for each year, so that editors locked by one case cannot affect the next.
    for (const auto& c : cases) {
        TScreenPtr s = Opened();
        TdmPeri07* dm = Dm(s);
        ASSERT_TRUE(dm->cdsMain->Locate("MG001", OleVariant(c.year)));
        ASSERT_TRUE(s->Modify()) << LastText();
        EXPECT_EQ(s->edMG001->Enabled(), c.enabled) << c.year;
        EXPECT_EQ(s->edMG002->Enabled(), c.enabled) << c.year;
        // Holds in both cases: even a year without periods takes no rows by keyboard.
        EXPECT_EQ(s->gdBody1->KeyOptions() & (dgAllowDelete | dgAllowInsert), 0u);
        // The stored ends, loaded before the framework's Modify.
        EXPECT_EQ(dm->PeriodDates[2], c.enabled ? "" : std::string(c.year) + "0128") << c.year;
        s->Cancel(false);
    }
}

TEST_F(Peri07ScreenTest, YearEditorDropsNonDigitsAndCtrlDeleteDoesNothing) {
    TScreenPtr s = Opened();
    // Both ends of the digit range, and 8, the backspace, which must pass or typing could not be
    // corrected.
    for (TKeyChar k : {U'0', U'9', TKeyChar(8)}) {
        // The handler takes the key by reference, so it needs a variable of its own.
        TKeyChar key = k;
        EXPECT_NO_THROW(s->edMG001KeyPress(s->edMG001, key)) << static_cast<int>(k);
    }
    for (TKeyChar k : {U'a', U'-', U' ', U'/'}) {
        TKeyChar key = k;
        // A refused character is reported by throwing EAbort, unlike the grid's handler below,
        // which sets the key to 0.
        EXPECT_THROW(s->edMG001KeyPress(s->edMG001, key), EAbort) << static_cast<int>(k);
    }
    StoreYear("2043", 12);
    TdmPeri07* dm = Dm(s);
    // The year was stored after the screen had opened, so the query must run again before Locate
    // can find it.
    s->RefreshQuery();
    ASSERT_TRUE(dm->cdsMain->Locate("MG001", OleVariant("2043")));
    ASSERT_TRUE(s->Modify()) << LastText();
    // 46 is the virtual key code of Delete.
    WORD key = 46;
    s->gdBody1KeyDown(s->gdBody1, key, ssCtrl);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(dm->cdsBody1->RecordCount(), 12);
    // With Shift instead of Ctrl the key comes through unchanged, so the handler looks at the
    // modifier too.
    key = 46;
    s->gdBody1KeyDown(s->gdBody1, key, ssShift);
    EXPECT_EQ(key, 46);
    s->Cancel(false);
}

TEST_F(Peri07ScreenTest, YearEditorLengthFollowsTheDateKind) {
    struct {
        TDateFormatKind kind;
        int length;
    } cases[] = {{4, 2}, {5, 3}};
    for (const auto& c : cases) {
        // SetupScreen changes the editor for good, so each case starts from a new screen with the
        // length of the definition.
        TScreenPtr s = Opened();
        const int before = s->edMG001->MaxLength();
        // Kind 1 leaves the length alone; only then are 4 and 5 tried, which cut it to 2 and 3.
        s->DateFormatKind = 1;
        s->SetupScreen();
        EXPECT_EQ(s->edMG001->MaxLength(), before);
        s->DateFormatKind = c.kind;
        s->SetupScreen();
        EXPECT_EQ(s->edMG001->MaxLength(), c.length) << int(c.kind);
    }
}

TEST_F(Peri07ScreenTest, F2OpensTheDatePickerOrThePhrasePickerWhereTheyBelong) {
    StoreYear("2044", 12);
    StoreYear("2045", 0);
    TScreenPtr s = Opened();
    TdmPeri07* dm = Dm(s);
    // A year without periods, so its year editor is open.
    ASSERT_TRUE(dm->cdsMain->Locate("MG001", OleVariant("2045")));
    ASSERT_TRUE(s->Modify()) << LastText();
    // 113 is the virtual key code of F2.
    WORD key = 113;
    EXPECT_NO_THROW(s->HandleF2Key(key, s->edMG001));
    // The year editor has no picker, so F2 there must pass without asking for anything.
    EXPECT_TRUE(pickers->asked.empty()) << pickers->asked.front();
    EXPECT_NO_THROW(s->HandleF2Key(key, s->edMG003));
    ASSERT_EQ(pickers->asked.size(), 1u);
    EXPECT_EQ(pickers->asked[0].rfind("phrase", 0), 0u) << pickers->asked[0];
    s->Cancel(false);

    // The body: MH003 only puts the row into edit state, MH004 opens the date picker.
    pickers->asked.clear();
    ASSERT_TRUE(dm->cdsMain->Locate("MG001", OleVariant("2044")));
    ASSERT_TRUE(s->Modify()) << LastText();
    // Modify edits the head only; the body is still browsing, so the edit state seen below comes
    // from F2.
    ASSERT_EQ(dm->cdsBody1->State(), dsBrowse);
    s->gdBody1->SetSelectedField(dm->cdsBody1->FieldByName("MH003"));
    EXPECT_NO_THROW(s->HandleF2Key(key, s->gdBody1));
    EXPECT_EQ(dm->cdsBody1->State(), dsEdit);
    EXPECT_TRUE(pickers->asked.empty());
    s->gdBody1->SetSelectedField(dm->cdsBody1->FieldByName("MH004"));
    EXPECT_NO_THROW(s->HandleF2Key(key, s->gdBody1));
    ASSERT_EQ(pickers->asked.size(), 1u);
    // The request carries a 2044 date, so the picker starts from the row's period and not from
    // today.
    EXPECT_EQ(pickers->asked[0].rfind("date 2044", 0), 0u) << pickers->asked[0];
    s->Cancel(false);
}

TEST_F(Peri07ScreenTest, TheEndDateEditsInItsDropDownWhoseButtonOpensTheDatePicker) {
    StoreYear("2044", 12);
    TScreenPtr s = Opened();
    TdmPeri07* dm = Dm(s);
    ASSERT_NE(s->cboMH004G, nullptr);
    EXPECT_EQ(s->cboMH004G->Hint(), "[F2]日期快手");
    EXPECT_TRUE(s->cboMH004G->ShowButton());
    EXPECT_EQ(s->cboMH004G->Style(), csDropDown);
    EXPECT_FALSE(s->cboMH004G->Visible());   // the grid holds it out of sight until the cell edits
    EXPECT_EQ(s->cboMH004G->Parent(), s->gdBody1);
    // Browsing: the button asks for nothing.
    s->cboMH004G->OnCustomDlg(s->cboMH004G);
    EXPECT_TRUE(pickers->asked.empty());

    ASSERT_TRUE(s->Modify()) << LastText();
    s->gdBody1->SetSelectedField(dm->cdsBody1->FieldByName("MH004"));
    // Showing the cell's editor is what brings the drop-down into view and binds it to the
    // selected field.
    s->gdBody1->SetEditorMode(true);
    EXPECT_EQ(s->cboMH004G->Parent(), s->gdBody1);
    EXPECT_TRUE(s->cboMH004G->Visible());
    EXPECT_EQ(s->cboMH004G->DataField(), "MH004");
    // The first period's stored end, 20440128, in its display form.
    EXPECT_EQ(s->cboMH004G->Text(), "2044/01/28");
    s->cboMH004G->ButtonClick();
    ASSERT_EQ(pickers->asked.size(), 1u);
    EXPECT_EQ(pickers->asked[0].rfind("date 2044", 0), 0u) << pickers->asked[0];
    s->Cancel(false);
}

// Typed into the grid and ended with Enter, as a keyboard does: each key goes to the focus of the moment.
// A changed end moves the next start; the grid comes back to the edited period's end date, whether or not
// the change cascaded.
TEST_F(Peri07ScreenTest, EnterAfterAnEndDateChangeLeavesTheGridOnThatEndDate) {
    struct {
        const char* period;
        const char* end;
        const char* nextStart;   // the following period's start shown afterwards; nullptr for none
    } cases[] = {{"05", "20240520", "2024/05/21"}, {"12", "20241230", nullptr}};
    StoreYear("2024", 12);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        TScreenPtr s;
        ASSERT_NO_FATAL_FAILURE(ShownAtEndDate(s, "2024", c.period));
        auto* view = qobject_cast<QAbstractItemView*>(s->gdBody1->Widget());
        ASSERT_NE(view, nullptr);
        auto shown = [&](int row, const char* title) {
            for (int col = 0; col < view->model()->columnCount(); ++col)
                if (view->model()->headerData(col, Qt::Horizontal).toString() == title)
                    return view->model()->data(view->model()->index(row, col)).toString().toStdString();
            return std::string("no column ") + title;
        };
        for (QChar ch : QString(c.end)) {
            QWidget* w = QApplication::focusWidget();
            ASSERT_NE(w, nullptr);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (ch.unicode() - '0'), Qt::NoModifier, QString(ch));
            QApplication::sendEvent(w, &press);
        }
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(w, &enter);
        ProcessMessages();
        const int row = s->gdBody1->Row();
        EXPECT_EQ(shown(row, "会计期间"), c.period) << LastText();
        EXPECT_EQ(shown(row, "截止日期"), std::string(c.end).insert(6, "/").insert(4, "/"));
        EXPECT_EQ(s->gdBody1->Columns(s->gdBody1->SelectedIndex()).Title(), "截止日期");
        if (c.nextStart) {
            EXPECT_EQ(shown(row + 1, "起始日期"), c.nextStart);
        }
        // With the row posted, Enter moves on as it always does.
        QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(QApplication::focusWidget(), &again);
        EXPECT_EQ(s->gdBody1->Row(), c.nextStart ? row + 1 : row);
        s->Cancel(false);
    }
}

// A save writes what changed and nothing else: a remark alone leaves every period as stored (its
// modifier, modification date and FLAG); a changed end stamps that period and the next, whose start moved.
TEST_F(Peri07ScreenTest, SaveStampsOnlyThePeriodsThatChanged) {
    struct {
        const char* year;
        const char* period;   // whose end is changed; nullptr: only the remark
        const char* end;
        std::vector<std::string> changed;
    } cases[] = {{"2046", nullptr, nullptr, {}}, {"2047", "05", "20470520", {"05", "06"}}};
    const std::string stored = "U09|20200101120000000|3.0";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        StoreYear(c.year, 12);
        env.Exec(std::string("UPDATE PERMH SET MODIFIER = 'U09', MODI_DATE = '20200101120000000', FLAG = 3 WHERE MH001 = '") +
                 c.year + "'");
        TScreenPtr s = Shown();
        TdmPeri07* dm = Dm(s);
        ASSERT_TRUE(dm->cdsMain->Locate("MG001", OleVariant(c.year)));
        ASSERT_TRUE(s->Modify()) << LastText();
        s->edMG003->SetFocus();
        ProcessMessages();
        TypeText(s->edMG003, "note");
        if (c.period) {
            ASSERT_TRUE(dm->cdsBody1->Locate("MH002", OleVariant(c.period)));
            dm->cdsBody1->Edit();
            dm->cdsBody1->FieldByName("MH004")->SetAsString(c.end);
            dm->cdsBody1->Post();
        }
        ASSERT_TRUE(s->Save()) << LastText();
        EXPECT_EQ(env.Query(std::string("SELECT MG003 FROM PERMG WHERE MG001 = '") + c.year + "'"), "note");
        const std::string rows = env.Query(std::string("SELECT MH002 || '|' || IFNULL(MODIFIER, '') || '|' || IFNULL(MODI_DATE, '') "
                                                       "|| '|' || FLAG FROM PERMH WHERE MH001 = '") + c.year + "' ORDER BY MH002");
        std::istringstream lines(rows);
        int count = 0;
        for (std::string row; std::getline(lines, row);) {
            ++count;
            const std::string period = row.substr(0, 2), audit = row.substr(3);
            if (std::find(c.changed.begin(), c.changed.end(), period) == c.changed.end()) {
                EXPECT_EQ(audit, stored) << period;
            } else {
                EXPECT_EQ(audit.substr(0, 4), "U01|") << period;
                EXPECT_NE(audit.substr(4, 17), "20200101120000000") << period;
                EXPECT_EQ(audit.substr(audit.size() - 4), "|4.0") << period;
            }
        }
        EXPECT_EQ(count, 12);
    }
}

// A year is saved with all its periods: not one whose periods could not be generated (the calendar ends
// before them), nor one stored with some of them missing. The refusal says why and keeps what was typed.
TEST_F(Peri07ScreenTest, AYearWithoutAllItsPeriodsIsNotSaved) {
    struct {
        const char* year;
        const char* start;    // a new year from this start; nullptr: a stored year
        const char* stored;   // its periods in the database
    } cases[] = {{"9999", "99991201", "0"}, {"2048", nullptr, "11"}, {"2049", nullptr, "12"}};
    StoreYear("2048", 11);
    StoreYear("2049", 12);
    env.Exec("UPDATE PERMH SET MH002 = '13' WHERE MH001 = '2049' AND MH002 = '12'");   // twelve, one of them 13
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        TScreenPtr s = Shown();
        TdmPeri07* dm = Dm(s);
        if (c.start) {
            ASSERT_TRUE(s->Add(true)) << LastText();
            dm->cdsMain->FieldByName("MG001")->SetAsString(c.year);
            dm->cdsMain->FieldByName("MG002")->SetAsString(c.start);
            EXPECT_THROW(s->gdBody1Enter(s->gdBody1), EAbort);
            EXPECT_NE(LastText().find("9999/12/31"), std::string::npos) << LastText();
            EXPECT_TRUE(s->edMG002->Enabled()) << "the start date stays open";
        } else {
            ASSERT_TRUE(dm->cdsMain->Locate("MG001", OleVariant(c.year)));
            ASSERT_TRUE(s->Modify()) << LastText();
        }
        dm->cdsMain->FieldByName("MG003")->SetAsString("note");
        const size_t shown = messages.Shown().size();
        EXPECT_FALSE(s->Save());
        ASSERT_EQ(messages.Shown().size(), shown + 1);
        EXPECT_NE(LastText().find("会计期间不完整"), std::string::npos) << LastText();
        EXPECT_NE(s->EditState, esBrowse);
        EXPECT_EQ(dm->cdsMain->FieldByName("MG003")->AsString(), "note") << "nothing typed is lost";
        EXPECT_EQ(env.Query(std::string("SELECT COUNT(*) FROM PERMG WHERE MG001 = '") + c.year + "' AND MG003 = 'note'"), "0");
        EXPECT_EQ(StoredPeriods(c.year), c.stored);
        s->Cancel(false);
    }
}

}  // namespace

namespace {

// Esc and the close box as the user gives them: Esc from whatever has the focus, with the text a keyboard
// gives it, and the close box as the window system sends it. A screen that frees itself on closing is let
// go by the test.
class Peri07CloseTest : public Peri07ScreenTest {
protected:
    static void PressAtFocus(int qtKey) {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        const QString text = KeyboardText(qtKey, Qt::NoModifier);
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
        if (QWidget* now = QApplication::focusWidget()) {
            QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
            QApplication::sendEvent(now, &release);
        }
    }
    // The window system's close request; answers whether the window system was let close the window.
    static bool CloseBox(TfrmPeri07& s) {
        QWindow* window = s.Window()->windowHandle();
        EXPECT_NE(window, nullptr);
        if (!window) return false;
        QCloseEvent close;
        QApplication::sendEvent(window, &close);
        return close.isAccepted();
    }
    // Runs the events; true when the screen freed itself meanwhile (it is then let go).
    static bool FreedItself(TScreenPtr& s) {
        TComponentRef<TfrmPeri07> ref(s.get());
        for (int i = 0; i < 5 && ref; ++i) ProcessMessages();
        if (ref) return false;
        (void)s.release();
        return true;
    }
    // Esc at the focus with the question answered: it asks once, the question as given, and the screen
    // stays shown. False when the screen went (it is then let go).
    bool EscAsksAndStays(TScreenPtr& s, TMsgDlgBtn answer, const std::string& question) {
        const size_t before = messages.Shown().size();
        messages.Answer(answer);
        PressAtFocus(Qt::Key_Escape);
        if (FreedItself(s)) {
            ADD_FAILURE() << "Esc closed the screen";
            return false;
        }
        EXPECT_TRUE(s->Window()->isVisible());
        EXPECT_EQ(messages.Shown().size(), before + 1) << LastText();
        EXPECT_EQ(LastText(), question);
        return true;
    }
};

// While editing, Esc in an editor asks whether to give the record up and does only that: the screen stays;
// a refused question keeps what was typed (in the year editor while adding, in the remark while modifying)
// and is not asked again.
TEST_F(Peri07CloseTest, EscInAnEditorWhileEditingOnlyCancels) {
    struct {
        bool add;   // else the stored year is modified
        const char* editor;
        const char* typed;
        TMsgDlgBtn answer;
        TEditState after;
        const char* shown;   // what the editor shows afterwards
    } cases[] = {{true, "edMG001", "2030", mbCancel, esAdd, "2030"},
                 {true, "edMG001", "2030", mbOK, esBrowse, ""},
                 {false, "edMG003", "note", mbCancel, esModify, "note"}};
    StoreYear("2045", 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + std::to_string(c.answer));
        TScreenPtr s = Shown();
        if (c.add) {
            ASSERT_TRUE(s->Add(true)) << LastText();
        } else {
            ASSERT_TRUE(Dm(s)->cdsMain->Locate("MG001", OleVariant("2045")));
            ASSERT_TRUE(s->Modify()) << LastText();
        }
        auto* editor = dynamic_cast<TQwDBEdit*>(s->FindComponent(c.editor));
        ASSERT_NE(editor, nullptr);
        editor->SetFocus();
        ProcessMessages();
        TypeText(editor, c.typed);
        ASSERT_EQ(Trim(editor->Text()), c.typed);
        ASSERT_TRUE(EscAsksAndStays(s, c.answer, c.add ? "确定要放弃新增的资料吗? " : "确定要放弃所做的修改吗? "));
        EXPECT_EQ(s->EditState, c.after);
        EXPECT_EQ(Trim(editor->Text()), c.shown);
        s->Cancel(false);
    }
}

// A save that keeps adding starts the next year; Esc gives that untouched year up without a question and
// leaves the screen open.
TEST_F(Peri07CloseTest, EscAfterASaveThatKeepsAddingCancelsTheNextYearOnly) {
    TScreenPtr s = Shown();
    ASSERT_TRUE(s->IsKeepOnAdd);
    AddYear(*s, "2030", "20300101");
    ASSERT_TRUE(s->Save()) << LastText();
    ASSERT_EQ(s->EditState, esAdd);
    s->edMG001->SetFocus();
    ProcessMessages();
    const size_t before = messages.Shown().size();
    PressAtFocus(Qt::Key_Escape);
    ASSERT_FALSE(FreedItself(s)) << "Esc closed the screen";
    EXPECT_TRUE(s->Window()->isVisible());
    EXPECT_EQ(s->EditState, esBrowse);
    EXPECT_EQ(messages.Shown().size(), before) << LastText();
    EXPECT_EQ(StoredPeriods("2030"), "12");
}

// Esc in the body grid while modifying, in its end-date editor or on a period whose end was changed, asks
// whether to give the changes up (entering the body posted the head) and does only that: the screen stays;
// a refused question keeps the modification, the changed end included, and is not asked again.
TEST_F(Peri07CloseTest, EscInTheBodyGridOnlyCancels) {
    struct {
        const char* end;   // the end typed for period 05 beforehand; nullptr: the editor is open instead
        TMsgDlgBtn answer;
        TEditState after;
    } cases[] = {{nullptr, mbCancel, esModify}, {nullptr, mbOK, esBrowse}, {"20440520", mbCancel, esModify}};
    StoreYear("2044", 12);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.end ? c.end : "editor") + " " + std::to_string(c.answer));
        TScreenPtr s;
        ASSERT_NO_FATAL_FAILURE(ShownAtEndDate(s, "2044", "05"));
        TdmPeri07* dm = Dm(s);
        if (c.end) {
            dm->cdsBody1->Edit();
            dm->cdsBody1->FieldByName("MH004")->SetAsString(c.end);
        } else {
            s->gdBody1->SetEditorMode(true);
            ProcessMessages();
            ASSERT_TRUE(s->cboMH004G->Visible());
        }
        ASSERT_TRUE(EscAsksAndStays(s, c.answer, "确定要放弃所做的修改吗? "));
        EXPECT_EQ(s->EditState, c.after);
        if (c.end) {
            auto* view = qobject_cast<QAbstractItemView*>(s->gdBody1->Widget());
            ASSERT_NE(view, nullptr);
            int column = -1;
            for (int col = 0; col < view->model()->columnCount(); ++col)
                if (view->model()->headerData(col, Qt::Horizontal).toString() == "截止日期") column = col;
            ASSERT_GE(column, 0);
            EXPECT_EQ(view->model()->data(view->model()->index(s->gdBody1->Row(), column)).toString().toStdString(),
                      "2044/05/20");
        }
        s->Cancel(false);
    }
}

// Closing a new year, answered Yes, whose save fails for its empty start date: by the close box as the
// window system sends it, or by the screen's own Close (as its exit command closes it). The close is
// refused, the screen stays with what was typed, still adding.
TEST_F(Peri07CloseTest, AFailingSaveOnClosingKeepsTheScreenAndTheInput) {
    struct {
        const char* how;
        bool closeBox;
    } cases[] = {{"close box", true}, {"Close", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TScreenPtr s = Shown();
        ASSERT_TRUE(s->Add(true)) << LastText();
        s->edMG001->SetFocus();
        ProcessMessages();
        TypeText(s->edMG001, "2030");
        const size_t before = messages.Shown().size();
        messages.Answer(mbYes);   // D/000001: save it
        messages.Answer(mbOK);    // the start date is required
        if (c.closeBox)
            EXPECT_FALSE(CloseBox(*s)) << "the window system was let close the window";
        else
            EXPECT_NO_THROW(s->Close());
        ASSERT_FALSE(FreedItself(s)) << "the screen went";
        EXPECT_TRUE(s->Window()->isVisible());
        ASSERT_EQ(messages.Shown().size(), before + 2) << LastText();
        EXPECT_EQ(messages.Shown()[before].Text, "新增的资料尚未保存,是否保存? ");
        EXPECT_NE(LastText().find("不可为空"), std::string::npos) << LastText();
        EXPECT_EQ(s->EditState, esAdd);
        EXPECT_EQ(Trim(s->edMG001->Text()), "2030");
        EXPECT_EQ(env.Query("SELECT COUNT(*) FROM PERMG"), "0");
        s->Cancel(false);
    }
}

// A new year nobody touched is let go by the close box without a question, as Cancel lets it go.
TEST_F(Peri07CloseTest, ClosingAnUntouchedNewYearAsksNothing) {
    TScreenPtr s = Shown();
    ASSERT_TRUE(s->Add(true)) << LastText();
    const size_t before = messages.Shown().size();
    CloseBox(*s);
    EXPECT_EQ(messages.Shown().size(), before) << LastText();
    EXPECT_TRUE(FreedItself(s)) << "the screen stayed";
}

}  // namespace

namespace {

// The year's user-defined fields over formula definitions of the test's own database: UDF51 is
// UDF52 * UDF53, UDF01 comes from UDF02 through formulas the server cannot evaluate.
TEST_F(Peri07ScreenTest, UserDefinedFieldsShowTheirCaptionComputeTheirFormulasAndAreSaved) {
    StoreYear("2043", 12);
    env.Exec("INSERT INTO ADMTK (TK001, TK003) VALUES ('K1', 'Y')");
    // {1} and {2} stand for the listed fields in order. The first formula multiplies the two. The
    // second lacks its closing bracket, and the third asks for {2} where a single field is listed,
    // so both fail.
    env.Exec("INSERT INTO ADMTL (TL001, TL002, TL003, TL005, TL006, TL010, TL011, TL012, TL013) VALUES "
             "('K1', '1', 'PERI07', 'Z01', 'UDF51', 'Y', '1', 'PERMG.UDF52;PERMG.UDF53;', '{1}*{2}'), "
             "('K1', '2', 'PERI07', 'Z01', 'UDF01', 'Y', '2', 'PERMG.UDF02;', 'UPPER({1}'), "
             "('K1', '3', 'PERI07', 'Z01', 'UDF03', 'Y', '3', 'PERMG.UDF02;', '{2}')");
    TScreenPtr s = Opened();
    TdmPeri07* dm = Dm(s);
    auto* edUDF51 = dynamic_cast<TQwBtnDBEdit*>(s->FindComponent("edUDF51"));
    auto* edUDF07 = dynamic_cast<TQwBtnDBEdit*>(s->FindComponent("edUDF07"));
    ASSERT_NE(edUDF51, nullptr);
    ASSERT_NE(edUDF07, nullptr);
    EXPECT_EQ(edUDF51->Caption(), "自定义项13");
    EXPECT_EQ(dm->cdsMain->FieldByName("UDF51")->DisplayLabel(), "自定义项13");
    EXPECT_EQ(edUDF51->DataField(), "UDF51");
    ASSERT_TRUE(dm->cdsMain->Locate("MG001", OleVariant("2043")));
    ASSERT_TRUE(s->Modify()) << LastText();
    const size_t before = messages.Shown().size();   // the screen's own boxes of the open
    dm->cdsMain->FieldByName("UDF52")->SetAsString("1.5");
    dm->cdsMain->FieldByName("UDF53")->SetAsString("4");
    // Compared with the field's own display text, so the check does not depend on how the number
    // is formatted.
    EXPECT_EQ(edUDF51->Text(), dm->cdsMain->FieldByName("UDF51")->DisplayText());
    // 1.5 * 4 = 6, computed as soon as the factors change, without saving.
    EXPECT_EQ(dm->cdsMain->FieldByName("UDF51")->AsString(), "6");
    EXPECT_EQ(messages.Shown().size(), before) << LastText();
    // Both formulas of UDF02 fail; the change reports the first only and the record goes on.
    dm->cdsMain->FieldByName("UDF02")->SetAsString("abc");
    ASSERT_EQ(messages.Shown().size(), before + 1);
    // The message names the target by its caption, here that of UDF01, the first of the two
    // failing formulas.
    EXPECT_NE(LastText().find("自定义栏位(自定义项1)赋值错误，可能是类型不匹配！！"), std::string::npos) << LastText();
    // A value typed into an editor.
    edUDF07->SetVisible(true);
    s->tbsUDF->SetTabVisible(true);
    s->pgHead->SetActivePage(s->tbsUDF);
    // An editor can take the focus only while it, its tab and its page are showing, hence the
    // steps before this one.
    edUDF07->SetFocus();
    ProcessMessages();
    TypeText(edUDF07, "typed");
    ASSERT_TRUE(s->Save()) << LastText();
    // The database joins the computed number as 6.0, while the dataset gives the same value as 6.
    EXPECT_EQ(env.Query("SELECT UDF51 || '|' || UDF02 || '|' || UDF07 FROM PERMG WHERE MG001 = '2043'"), "6.0|abc|typed");
    TScreenPtr again = Opened();
    ASSERT_TRUE(Dm(again)->cdsMain->Locate("MG001", OleVariant("2043")));
    EXPECT_EQ(Dm(again)->cdsMain->FieldByName("UDF07")->AsString(), "typed");
    EXPECT_EQ(Dm(again)->cdsMain->FieldByName("UDF51")->AsString(), "6");
}

}  // namespace

namespace {

// However the year arrives, its rules hold: "20a4" pasted, dropped or handed by an input method loses
// its letter to the key rule, and the three digits left are refused with the masked edit's message when
// the editor is left, never padded to 0204; a whole year arriving the same way is taken. A click into
// the empty editor puts the caret on its first place, so a typed year is not lost.
TEST_F(Peri07ScreenTest, AYearArrivesAsDigitsAndWholeHoweverItComes) {
    TScreenPtr s = Opened();
    TdmPeri07* dm = Dm(s);
    QLineEdit* le = s->edMG001->LineEdit();
    struct {
        const char* way;
        std::function<void(const QString&)> deliver;
    } ways[] = {
        {"a paste", [&](const QString& text) { s->edMG001->PasteText(text.toStdU32String()); }},
        {"a drop", [&](const QString& text) { DropText(le, text); }},
        {"an input method",
         [&](const QString& text) {
             QInputMethodEvent composed;
             composed.setCommitString(text);
             QApplication::sendEvent(le, &composed);
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        ASSERT_TRUE(s->Add(true)) << LastText();
        ASSERT_TRUE(s->edMG001->Focused());
        w.deliver("20a4");
        EXPECT_EQ(le->text().toStdString(), "204 ");
        const size_t before = messages.Shown().size();
        PressKey(s->edMG001, Qt::Key_Tab);  // leaving it, as the user does
        ASSERT_EQ(messages.Shown().size(), before + 1);
        EXPECT_EQ(LastText(), SMaskEditErr);
        EXPECT_TRUE(s->edMG001->Focused()) << "the year keeps the focus";
        EXPECT_EQ(dm->cdsMain->FieldByName("MG001")->AsString(), "");
        le->selectAll();
        w.deliver("2031");
        PressKey(s->edMG001, Qt::Key_Tab);
        EXPECT_EQ(messages.Shown().size(), before + 1) << LastText();
        EXPECT_EQ(dm->cdsMain->FieldByName("MG001")->AsString(), "2031");
        ASSERT_TRUE(s->Cancel(false));
    }
    ASSERT_TRUE(s->Add(true)) << LastText();
    const QPointF end(le->width() - 3, le->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, end, le->mapToGlobal(end), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(le, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, end, le->mapToGlobal(end), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(le, &release);
    TypeText(s->edMG001, "2032");
    EXPECT_EQ(le->text().toStdString(), "2032");
    PressKey(s->edMG001, Qt::Key_Tab);
    EXPECT_EQ(dm->cdsMain->FieldByName("MG001")->AsString(), "2032") << LastText();
    s->Cancel(false);
}

// Right after the screen is shown, before anything else runs, its window shows the menu bar with the items'
// texts and, below the bar, the status bar with its panels; under a traditional-Chinese display (950) the
// bar's texts are converted already.
TEST_F(Peri07ScreenTest, TheFirstPaintShowsTheMenuBarAndTheStatusBarAsTheyAre) {
    struct Case {
        const char* uiCodePage;
        std::vector<QString> bar;   // texts among the bar's own
        QString batchItem;          // an item of "整批处理"
        QString browse;             // the first panel
    } cases[] = {{"936", {"资料(&D)", "整批处理(&P)"}, "全选", "浏览"}, {"950", {"資料(&D)", "整批處理(&P)"}, "全選", "瀏覽"}};
    std::filesystem::copy_file(std::string(QW_DEVIRIREDU_DIR) + "/Deviriredu.so", env.Root() / "Deviriredu.so");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uiCodePage);
        env.Configure("127.0.0.1");
        std::ofstream(env.Root() / "VelmoraC.ini", std::ios::app) << "[CodePage]\r\nUICodePage=" << c.uiCodePage << "\r\n";
        TScreenPtr s = OpenScreen<TfrmPeri07>();
        s->Show();
        for (bool later : {false, true}) {
            SCOPED_TRACE(later ? "after the events of the show" : "as shown");
            auto* bar = qobject_cast<QMenuBar*>(s->Window()->menuWidget());
            ASSERT_NE(bar, nullptr);
            QStringList texts;
            QMenu* batch = nullptr;
            for (QAction* a : bar->actions()) {
                texts << a->text();
                if (a->text() == c.bar.back()) batch = a->menu();
            }
            for (const QString& t : c.bar) EXPECT_TRUE(texts.contains(t)) << texts.join(" ").toStdString();
            QStringList items;
            if (batch)
                for (QAction* a : batch->actions()) items << a->text();
            EXPECT_TRUE(items.contains(c.batchItem)) << items.join(" ").toStdString();
            QWidget* status = s->Status->Widget();
            QWidget* client = s->Window()->centralWidget();
            EXPECT_TRUE(status->isVisible());
            EXPECT_TRUE(client->rect().contains(QRect(status->mapTo(client, QPoint(0, 0)), status->size())))
                << "the status bar lies inside the client area below the menu bar";
            QStringList shown;
            for (QLabel* l : status->findChildren<QLabel*>())
                if (l->isVisible() && !l->text().isEmpty()) shown << l->text();
            ASSERT_FALSE(shown.isEmpty());
            EXPECT_EQ(shown.front(), c.browse) << shown.join(" ").toStdString();
            // What the show left to the event loop (the window's layout among it) runs its course.
            for (int i = 0; i < 5; ++i) ProcessMessages();
        }
    }
    env.Configure("127.0.0.1");
}

// The menu bar in the order the form definitions give (Parts 4.102, 4.104): the record-editing screen's
// 资料, 功能 and 退出, then the single-table screen's 整批处理 and 工具. The single-table and header/body
// definitions name 资料 and 整批处理 again to add to them (inherited items), which moves neither of them,
// nor, within 资料, the inherited items that they name again (上一个, 下一个, 汇出).
TEST_F(Peri07ScreenTest, TheMenuBarKeepsTheOrderOfTheFormDefinitions) {
    TScreenPtr s = OpenScreen<TfrmPeri07>();
    Show(*s);
    auto* bar = qobject_cast<QMenuBar*>(s->Window()->menuWidget());
    ASSERT_NE(bar, nullptr);
    QStringList texts;
    QMenu* data = nullptr;
    for (QAction* a : bar->actions()) {
        texts << a->text();
        if (a->text() == "资料(&D)") data = a->menu();
    }
    EXPECT_EQ(texts, QStringList({"资料(&D)", "功能(&F)", "退出(&X)", "整批处理(&P)", "工具(&T)"}))
        << texts.join(" ").toStdString();
    ASSERT_NE(data, nullptr);
    QStringList items;
    for (QAction* a : data->actions())
        if (!a->isSeparator()) items << a->text();
    // Items of the three definitions, each after the one before it.
    const QStringList order = {"新增(&A)", "查询(&Q)", "第一个(&F)", "上一个(&P)", "下一个(&N)", "最后一个(&L)",
                               "保存视图(&G)", "确定", "取消", "预览(&B)", "汇出(&E)", "凭证格式", "单据审核"};
    qsizetype last = -1;
    for (const QString& t : order) {
        const qsizetype at = items.indexOf(t);
        EXPECT_GT(at, last) << t.toStdString() << " in " << items.join(" ").toStdString();
        last = std::max(last, at);
    }
}

// The first exports on a client root as the work centre's first run makes it, which has no export folder
// yet: Ctrl+F1 and Ctrl+F2 in the browse grid each write their file into c_data/<user>/.
TEST_F(Peri07ScreenTest, TheFirstExportsOnANewClientRootWriteTheirFiles) {
    namespace fs = std::filesystem;
    StoreYear("2024", 12);
    std::string root;
    {
        // The first run in a home of its own, with a registry of its own, as on a new machine.
        const fs::path home = env.Root() / "new-home";
        const std::string saved = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        ::setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
        TRegistryOverride ownRegistry(nullptr);
        try {
            root = EnsureFirstRun({kUser, kCompany}, {QW_TEST_DEVIRIREDU, QW_TEST_MAKELANGUAGETABLE, QW_TEST_INPROC_LIBRARY},
                                  std::nullopt)
                       .clientRoot;
        } catch (const Exception& e) {
            ADD_FAILURE() << e.Message();
        }
        if (saved.empty()) ::unsetenv("XDG_DATA_HOME");
        else ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    }
    ASSERT_FALSE(root.empty());
    ASSERT_FALSE(fs::exists(fs::path(root) / "c_data"));
    // Opened as the controller opens a hosted screen.
    TScreenPtr s = Shown();
    s->ProfileFolder = root;
    s->QueryDataSet(Dm(s)->cdsMain, "1=1", "MG001");
    s->pgHead->SetActivePage(s->tbsBrowse);
    for (int key : {Qt::Key_F1, Qt::Key_F2}) {
        SCOPED_TRACE(key == Qt::Key_F1 ? "Ctrl+F1" : "Ctrl+F2");
        // Back in the grid of the screen (the offscreen platform gives no window the activation back when
        // the progress window closes).
        s->Window()->activateWindow();
        s->gdHead->SetFocus();
        ProcessMessages();
        messages.Clear();
        messages.Answer(mbNo);  // open the file?
        PressKey(s->gdHead, key, Qt::ControlModifier);
        std::vector<fs::path> files;
        if (fs::exists(fs::path(root) / "c_data"))
            for (const auto& e : fs::recursive_directory_iterator(fs::path(root) / "c_data"))
                if (!e.is_directory()) files.push_back(e.path());
        ASSERT_EQ(files.size(), 1u) << LastText();
        EXPECT_EQ(files[0].parent_path(), fs::path(root) / "c_data" / kUser);
        EXPECT_EQ(files[0].filename().string().rfind("PERI07_", 0), 0u) << files[0];
        EXPECT_NE(LastText().find(files[0].string()), std::string::npos) << "the user is asked about the written file";
        fs::remove(files[0]);
    }
}

// Every tool button the screen shows has a picture or a caption, with the machine's icon theme and with
// none (the glyphs); 新增 and 查询 show their own pictures, not the calculator behind them.
TEST_F(Peri07ScreenTest, EveryShownToolButtonHasAPictureOrACaption) {
    const QStringList installed = QIcon::themeSearchPaths();
    QTemporaryDir empty;
    struct Case {
        const char* theme;
        QStringList paths;
    } cases[] = {{"installed", installed}, {"none", {empty.path()}}};
    auto picture = [](TToolButton* b) {
        return b->ToolButton()->icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        QIcon::setThemeSearchPaths(c.paths);
        TScreenPtr s = Opened();
        ASSERT_NE(s->CalculatorButton, nullptr);
        for (int i = 0; i < s->ToolBar1->ButtonCount(); ++i) {
            TToolButton* b = s->ToolBar1->Buttons(i);
            QToolButton* q = b->ToolButton();
            if (b->Style() == tbsSeparator || b->Style() == tbsDivider || !q->isVisibleTo(s->ToolBar1->Widget())) continue;
            EXPECT_TRUE(!q->icon().isNull() || !q->text().isEmpty()) << b->Name();
        }
        for (TToolButton* b : {s->btnConfirm, s->btnUnConfirm, s->btnInvalid, s->btnAttach, s->CalculatorButton})
            EXPECT_FALSE(b->ToolButton()->icon().isNull()) << b->Name();
        const QImage calculator = picture(s->CalculatorButton);
        EXPECT_EQ(calculator, ToolPictureImage(CalculatorPicture(), 16).convertToFormat(QImage::Format_ARGB32_Premultiplied));
        EXPECT_EQ(picture(s->btnAdd), ToolPictureImage(ToolPictures()[0], 16).convertToFormat(QImage::Format_ARGB32_Premultiplied));
        EXPECT_EQ(picture(s->btnQuery), ToolPictureImage(ToolPictures()[1], 16).convertToFormat(QImage::Format_ARGB32_Premultiplied));
        EXPECT_NE(picture(s->btnAdd), calculator);
        EXPECT_NE(picture(s->btnQuery), calculator);
        if (c.paths == QStringList{empty.path()}) {
            EXPECT_EQ(picture(s->btnAdd), ToolGlyphImage(TToolGlyph::Plus, 16).convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
    }
    QIcon::setThemeSearchPaths(installed);
}

// The browse grid's columns fill it up to its scroll bar, and a requery keeps them so: neither back to
// their first widths nor any column more than the three the head shows.
TEST_F(Peri07ScreenTest, TheBrowseGridsColumnsFillItBeforeAndAfterARequery) {
    StoreYear("2024", 12);
    TScreenPtr s = Shown();
    s->pgHead->SetActivePage(s->tbsBrowse);
    ProcessMessages();
    TdmPeri07* dm = Dm(s);
    auto* view = dynamic_cast<QTableView*>(s->gdHead->Widget());
    ASSERT_NE(view, nullptr);
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        QHeaderView* titles = view->horizontalHeader();
        std::vector<std::string> shown;
        int right = 0;
        for (int i = 0; i < titles->count(); ++i) {
            if (titles->isSectionHidden(i) || titles->sectionSize(i) <= 0) continue;
            shown.push_back(s->gdHead->Columns(i).Title());
            right = std::max(right, view->viewport()->x() + titles->sectionViewportPosition(i) + titles->sectionSize(i));
        }
        EXPECT_EQ(shown, (std::vector<std::string>{"年度", "年度起始日期", "备注"}));
        // What is left at the right: the fit's two pixels and under a pixel a column of rounding.
        const int blank = s->gdHead->ClientWidth() - right;
        EXPECT_GE(blank, 0);
        EXPECT_LT(blank, 2 + static_cast<int>(shown.size()));
    };
    check("shown");
    struct Case {
        const char* name;
        std::function<void()> requery;
    };
    const Case cases[] = {
        {"query", [&] { s->QueryDataSet(dm->cdsMain, "1=1", "MG001"); }},
        {"refresh of the query", [&] { s->RefreshQuery(); }},
        {"refresh button", [&] { s->btnReFresh->Click(); }},
    };
    int years = dm->cdsMain->RecordCount();
    for (const Case& c : cases) {
        StoreYear(std::to_string(2030 + years), 12);
        c.requery();
        ProcessMessages();
        ASSERT_EQ(dm->cdsMain->RecordCount(), ++years) << c.name << ": the head was read again";
        check(c.name);
    }
}

}  // namespace
