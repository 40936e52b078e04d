// The accounting-period screen offscreen against an in-process application server and the host
// library's work centre: its definition, the period-type box, a new year whose periods are generated
// on entering the body grid and saved with it, the locking of the year editors, the keys it refuses
// and what F2 opens where.
#include "periods/Peri07CF.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "controls/QwkEdit.h"
#include "core/Brokers.h"
#include "host/MessageCentre.h"
#include "host/WorkCenterManager.h"
#include "platform/classes/TypInfo.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/wwdbdlg.h"
#include "tests/datamodules/support/DataModuleTestSupport.h"
#include "tests/host/support/ScriptedPickers.h"
#include "tests/platform/ui/support/UiTestSupport.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

using TScreenPtr = std::unique_ptr<TfrmPeri07>;

// Fixture for the screen tests. A test normally stores its years with StoreYear, gets a shown
// screen from Opened, drives it through its own methods and handlers, and checks editors,
// datasets, scripted pickers, shown messages or, through env, the database itself. Each Opened
// call builds a separate screen, so a second one shows what was really saved.
class Peri07ScreenTest : public TScreenTest {
protected:

    // Builds the screen through the class registry, as a caller knowing only its name would, then
    // opens it with user, company and database. Checks use EXPECT because gtest's ASSERT needs a
    // function returning void.
    TScreenPtr Opened(const std::string& sys016 = "1") {
        TComponent* c = GetClass("TfrmPeri07")->CreateComponent(nullptr);
        TScreenPtr s(dynamic_cast<TfrmPeri07*>(c));
        EXPECT_NE(s, nullptr);
        s->SetModuleFileName("/opt/velmora/C_PKG/PERI07C.so");
        s->Brokers()->WorkCenter = OleVariant(IDispatchPtr(workCenter));
        EXPECT_TRUE(s->Open(OleVariant::ArrayOf({OleVariant(kUser), OleVariant(kCompany), OleVariant(kDatabase),
                                                 OleVariant(0), OleVariant("")})));
        // SYS016 goes in after Open and before Show, so it is in place when the screen becomes
        // active.
        s->Brokers()->SetSysParam("SYS016", sys016);
        s->Show();
        // Activation is awaited by pumping messages; the tests must not start on a screen that is
        // shown but not yet active.
        ProcessUntil([&] { return s->Active(); });
        return s;
    }
    static TdmPeri07* Dm(const TScreenPtr& s) { return s->PeriodModule(); }
    // The screen's Add with the year and its start typed, then the body grid entered.
    void AddYear(TfrmPeri07& s, const std::string& year, const std::string& start) {
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(s.Add(true)) << LastText();
        TdmPeri07* dm = s.PeriodModule();
        // Year and start must be in the head record before the grid is entered, since that is when
        // the periods are generated.
        dm->cdsMain->FieldByName("MG001")->SetAsString(year);
        dm->cdsMain->FieldByName("MG002")->SetAsString(start);
        // The handler the definition binds to the grid's enter event.
        ASSERT_TRUE(s.gdBody1->OnEnter);
        s.gdBody1->OnEnter(s.gdBody1);
    }
    // Writes a year straight to the database, past the screen. Period i runs from day 01 to day 28
    // of month i, so period 2 of 2041 is 20410201 to 20410228. With 0 only the head row is stored.
    // More than 12 would give month numbers that are no dates.
    void StoreYear(const std::string& year, int periods) {
        env.Exec("INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('" + year + "', '" +
                 year + "0101', '', 'C01', 'U01', 'G1', 1)");
        for (int i = 1; i <= periods; ++i) {
            const std::string m = FormatIntZero(2, i);
            env.Exec("INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('" + year +
                     "', '" + m + "', '" + year + m + "01', '" + year + m + "28', 'C01', 'U01', 'G1', 1)");
        }
    }
    // Counts in the database rather than in a dataset, so unsaved rows do not show. The count
    // comes back as text.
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
