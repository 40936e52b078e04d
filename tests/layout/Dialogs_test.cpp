// Every dialog and window the accounting-period screen can show, opened over the shown screen the way
// the screen opens it and filled with what its user would see, checked at the form's own size on every
// page in each display language and both builds. The pictures go to the build folder's layout-shots.
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "controls/FileProperties.h"
#include "controls/ShowStatusCF.h"
#include "core/Brokers.h"
#include "datamodules/SingleCD.h"
#include "dialogs/AnnexoC.h"
#include "dialogs/ColorQBEForm.h"
#include "dialogs/DocuConditionCF.h"
#include "dialogs/OVInfoCF.h"
#include "dialogs/OptionsCF.h"
#include "dialogs/QBEForm.h"
#include "dialogs/QBESchemePanel.h"
#include "dialogs/QWConfirmDate.h"
#include "dialogs/QwCopy.h"
#include "dialogs/QwSearch.h"
#include "dialogs/SetOVINFOCF.h"
#include "periods/Peri07CF.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "tests/layout/support/LayoutCheck.h"
#include "tests/layout/support/LayoutScreenTest.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

// A modal dialog is looked for this many turns of its loop before the run gives up on it.
constexpr int kMaxModalPolls = 200;

struct TModalPoll {
    std::function<TCustomForm*()> find;
    std::function<void(TCustomForm&)> check;
    bool seen = false, over = false;
    int polls = 0;
};

// From inside the modal loop: once the dialog shows, it is checked and cancelled. A dialog that never
// shows is reported, and whatever modal window is up is closed so that the run cannot hang.
void Poll(const std::shared_ptr<TModalPoll>& p) {
    if (p->over) return;
    TCustomForm* d = p->find();
    if (d && d->Modal() && d->Showing()) {
        p->seen = true;
        p->check(*d);
        d->SetModalResult(mrCancel);
        return;
    }
    if (++p->polls < kMaxModalPolls) {
        QTimer::singleShot(0, [p] { Poll(p); });
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
}

// open runs the command that shows the dialog modally (and returns once it closed); check sees it shown.
template <class TDialog>
void WhileShownModally(const std::function<TDialog*()>& find, const std::function<void()>& open,
                       const std::function<void(TDialog&)>& check) {
    auto p = std::make_shared<TModalPoll>();
    p->find = [find] { return find(); };
    p->check = [check](TCustomForm& d) { check(dynamic_cast<TDialog&>(d)); };
    QTimer::singleShot(0, [p] { Poll(p); });
    open();
    p->over = true;
    EXPECT_TRUE(p->seen) << "the dialog showed modally";
}

class DialogLayoutTest : public TLayoutScreenTest {
protected:
    void SetUp() override {
        TLayoutScreenTest::SetUp();
        // As the module's main block installs them (the colour filter per build, in its own test).
        RegisterOptionsDialog();
        RegisterConfirmDateDialog();
        RegisterCopyDialog();
        RegisterQueryDialog();
        RegisterSchemePanel();
        RegisterSearchDialog();
        RegisterSendInfoDialog();
        RegisterSignOffWindow();
    }
    void TearDown() override {
        TfrmSingle::SetOptionsDialogFactory(nullptr);
        TfrmDouble::SetConfirmDateDialogFactory(nullptr);
        TfrmDouble::SetCopyDialogRunner(nullptr);
        TfrmSingle::SetQueryDialogFactory(nullptr);
        TQBEForm::SetSchemePanelFactory(nullptr);
        TfrmBase::SetSearchDialogFactory(nullptr);
        TfrmSingle::SetColorFilterFactory(nullptr);
        TfrmDouble::SetSendInfoDialogRunner(nullptr);
        TfrmDouble::SetSignOffWindowRunner(nullptr);
    }

    // The scenario over the screen opened and shown in each display language, on both builds or on the
    // current one; ExpectLaidOut names the dialog, language and build of every failure.
    void InEveryLanguage(const std::function<void(TfrmPeri07&)>& scenario, bool bothBuilds = true) {
        for (const TBuild& build : kBuilds) {
            if (!build.current && !bothBuilds) continue;
            TBuildFeaturesScope features(build.table());
            for (const TLanguage& language : kLanguages) {
                where_ = std::string(language.name) + " (" + language.codePage + "), " + build.name + " build";
                shotSuffix_ = std::string("-") + language.codePage + "-" + build.name;
                SCOPED_TRACE(where_);
                InLanguage(language);
                std::unique_ptr<TfrmPeri07> s = ShownScreen();
                scenario(*s);
            }
        }
        env.Configure("127.0.0.1");
    }
    // A dialog shown without its modal loop, active.
    static void ShowModeless(TCustomForm& d) {
        d.Show();
        ProcessUntil([&] { return d.Active(); });
    }
    // No offence on any page of the dialog as it shows now; its picture saved.
    void ExpectLaidOut(TWinControl* dialog, const std::string& name, const TLayoutRules& rules = {}) {
        const std::vector<std::string> offences = LayoutOffencesOnEveryPage(dialog, rules, [&](const std::string& page) {
            const std::string shot = name + (page.empty() ? "" : "-" + page) + shotSuffix_;
            EXPECT_TRUE(SaveLayoutShot(dialog, QW_LAYOUT_SHOT_DIR, shot)) << shot;
        });
        EXPECT_TRUE(offences.empty()) << name << " in " << where_ << ":\n" << Joined(offences);
    }
    static std::string Year(TfrmPeri07& s) { return s.PeriodModule()->cdsMain->FieldByName("MG001")->AsString(); }

    std::string where_, shotSuffix_;
};

TEST_F(DialogLayoutTest, QueryDialogBothBuilds) {
    InEveryLanguage([&](TfrmPeri07& s) {
        auto* d = dynamic_cast<TQBEForm*>(s.QueryDialog());
        ASSERT_NE(d, nullptr);
        ASSERT_GT(d->CbOperator->Items()->Count(), 1);
        d->SetGridRows({{d->RecordInfos.Info(0)->DisplayLabel, d->CbOperator->Items()->Strings(1), "2026", "AND"}});
        ShowModeless(*d);
        // The field boxes draw their items with tabs expanded at the dialog's tab stop.
        const int tabChars = static_cast<int>(((d->DrawTabFormat + 704) >> 8) & 0xFF);
        TLayoutRules rules;
        rules.TabStops = {{"cboField", tabChars}, {"cboField2", tabChars}};
        ExpectLaidOut(d, "QBEForm", rules);
        d->Hide();
    });
}

TEST_F(DialogLayoutTest, OptionsDialogBothBuilds) {
    InEveryLanguage([&](TfrmPeri07& s) {
        std::unique_ptr<IOptionsDialog> owned = CreateOptionsDialogFor(s);
        auto* d = dynamic_cast<TfrmOptions*>(owned.get());
        ASSERT_NE(d, nullptr);
        ShowModeless(*d);
        ExpectLaidOut(d, "Options");
        // The money formats take the number formats' place when their type is chosen.
        d->pgMain->SetActivePage(d->tsDisplay);
        d->lstType->SetItemIndex(1);
        d->lstTypeClick(d->lstType);
        ExpectLaidOut(d, "OptionsMoney");
    });
}

TEST_F(DialogLayoutTest, SearchDialogBothBuilds) {
    InEveryLanguage([&](TfrmPeri07& s) {
        s.QueryDataSet(s.PeriodModule()->cdsMain, "1=1", "MG001");
        s.pgHead->SetActivePage(s.tbsBrowse);
        s.gdHead->SetFocus();
        ProcessMessages();
        auto* component = dynamic_cast<TqwSearchDialog*>(s.FindComponent("qwSearchDialog1"));
        ASSERT_NE(component, nullptr);
        WhileShownModally<TfrmSearchDlg>([component] { return component->SearchForm; }, [&] { s.mnSearchClick(nullptr); },
                                         [&](TfrmSearchDlg& d) {
                                             d.cbbText->SetText("2027");
                                             ExpectLaidOut(&d, "QwSearch");
                                         });
    });
}

TEST_F(DialogLayoutTest, CopyDialogBothBuilds) {
    InEveryLanguage([&](TfrmPeri07& s) {
        TdmPeri07* dm = s.PeriodModule();
        OleVariant head, body, extras;
        WhileShownModally<TfrmCopy>([&] { return dynamic_cast<TfrmCopy*>(s.FindComponent("frmCopy")); },
                                    [&] { ExecuteCopyDialog(s, dm->cdsMain, dm->dsMain, dm->KeyFields, head, body, extras, false); },
                                    [&](TfrmCopy& d) { ExpectLaidOut(&d, "QwCopy"); });
    });
}

TEST_F(DialogLayoutTest, ConfirmDateDialogBothBuilds) {
    InEveryLanguage([&](TfrmPeri07& s) {
        std::unique_ptr<IConfirmDateDialog> owned = CreateConfirmDateDialogFor(s);
        auto* d = dynamic_cast<TQWConfirmDateForm*>(owned.get());
        ASSERT_NE(d, nullptr);
        // As the confirm command prepares it: the system's date rule, the head's date field.
        TField* date = s.PeriodModule()->cdsMain->FieldByName("MG002");
        d->Prepare(s.Brokers()->SysParam("SYS025"), date->AsString(), date->DisplayLabel());
        ShowModeless(*d);
        ExpectLaidOut(d, "QWConfirmDate");
    });
}

TEST_F(DialogLayoutTest, AttachmentDialogBothBuilds) {
    const std::filesystem::path file = env.Root() / "2027年度会计期间核对表.xlsx";
    std::ofstream(file, std::ios::binary) << std::string(48213, 'x');
    InEveryLanguage([&](TfrmPeri07& s) {
        // What the attachment command hands the component, and the component its dialog.
        TBrokers* b = s.Brokers();
        TAnnexoStore store;
        store.Init(OleVariant::ArrayOf({OleVariant(b->CompanyID), OleVariant(b->UserID), OleVariant(b->ProgramCode),
                                        OleVariant(Year(s)), OleVariant("MG001"), OleVariant("1")}));
        store.Server = s.PeriodModule()->AppServer;
        store.Folder = (env.Root() / "profile" / "Attachments").string() + "/";
        if (store.List().empty()) store.Add(file.string());
        std::unique_ptr<TfrmAnnexo> d(new TfrmAnnexo(nullptr));
        d->Store = &store;
        d->AfterConstruction();
        ShowModeless(*d);
        ExpectLaidOut(d.get(), "AnnexoC");
    });
}

// The older build has no colour filter dialog.
TEST_F(DialogLayoutTest, ColourFilterDialogOfTheCurrentBuild) {
    RegisterColorQBEForm();
    env.Exec("DELETE FROM QWKUS");
    env.Exec("DELETE FROM ADMNH");
    env.Exec("INSERT INTO QWKUS VALUES ('C01', 'U01', 'PERI07', 'InputSettings003', "
             "'<InputSettings003><IsColorManage>True</IsColorManage></InputSettings003>')");
    env.Exec("INSERT INTO ADMNH VALUES ('PERI07', '', '<colormanager><head>"
             "<component name=\"gdHead\" enable=\"Y\">"
             "<condition value=\"MG001 &gt;= ''2027''\" colorx=\"16777215\" bkcolor=\"255\" msg=\"本年度及以后的年度\"/>"
             "<condition value=\"MG003 LIKE ''%2026%''\" colorx=\"0\" bkcolor=\"65280\" msg=\"上一年度\"/>"
             "</component></head></colormanager>')");
    InEveryLanguage(
        [&](TfrmPeri07& s) {
            ASSERT_NE(s.ColorFilterForm(), nullptr);
            WhileShownModally<TColorQBEForm>([&] { return dynamic_cast<TColorQBEForm*>(s.ColorFilterForm()); },
                                             [&] { s.btnColorQueryClick(nullptr); },
                                             [&](TColorQBEForm& d) { ExpectLaidOut(&d, "ColorQBEForm"); });
        },
        false);
}

TEST_F(DialogLayoutTest, SchemeNameDialogBothBuilds) {
    InEveryLanguage([&](TfrmPeri07& s) {
        // The name dialog stands on the screen's query dialog.
        auto* query = dynamic_cast<TQBEForm*>(s.QueryDialog());
        ASSERT_NE(query, nullptr);
        OleVariant answer;
        WhileShownModally<TfrmDocuCondition>(
            [query] { return dynamic_cast<TfrmDocuCondition*>(query->FindComponent("frmDocuCondition")); },
            [&] { AskSchemeName(query, answer); },
            [&](TfrmDocuCondition& d) {
                d.edConName->SetText("近两年会计期间");
                ExpectLaidOut(&d, "DocuCondition");
            });
    });
}

TEST_F(DialogLayoutTest, SignOffStatusWindowBothBuilds) {
    InEveryLanguage([&](TfrmPeri07& s) {
        std::string key;
        ASSERT_TRUE(s.SingleModule()->BuildKeyCondition(key));
        env.Exec("DELETE FROM OVAPPR");
        const char* const steps[][6] = {{"1", "1", "会计主管", "U01", "王小明", "张会计"},
                                        {"1", "2", "财务经理", "U02", "李华", "陈经理"},
                                        {"2", "1", "总经理", "U03", "赵总", "赵总"}};
        for (int i = 0; i < 3; ++i)
            env.Exec("INSERT INTO OVAPPR VALUES ('C01', 'PERI07', '', " + QuotedStr(key) + ", " + std::to_string(i + 1) + ", '" +
                     steps[i][0] + "', '" + steps[i][1] + "', '" + steps[i][2] + "', '20270105 09:30:00', '20270106 14:05:12', 'Y', '" +
                     steps[i][3] + "', '" + steps[i][4] + "', 'A" + std::to_string(i + 1) + "', '" + steps[i][5] + "')");
        auto* view = dynamic_cast<TMenuItem*>(s.FindComponent("miViewOrvanto"));
        ASSERT_NE(view, nullptr);
        WhileShownModally<TfrmOVInfo>([&] { return dynamic_cast<TfrmOVInfo*>(s.FindComponent("frmOVInfo")); },
                                      [&] { view->Click(); },
                                      [&](TfrmOVInfo& d) { ExpectLaidOut(&d, "OVInfo"); });
    });
}

TEST_F(DialogLayoutTest, SendSettingsDialogBothBuilds) {
    InEveryLanguage([&](TfrmPeri07& s) {
        OleVariant info;
        WhileShownModally<TfrmSetOVINFO>([&] { return dynamic_cast<TfrmSetOVINFO*>(s.FindComponent("frmSetOVINFO")); },
                                         [&] { ShowSendFormInfo(&s, info); },
                                         [&](TfrmSetOVINFO& d) { ExpectLaidOut(&d, "SetOVINFO"); });
    });
}

TEST_F(DialogLayoutTest, ProgressWindowBothBuilds) {
    InEveryLanguage([&](TfrmPeri07& s) {
        // As the export to a sheet shows it, part way.
        IDataModuleScreen& screen = s;
        screen.ScreenProgressShow("查询结果转 Excel 文件进度", 0, 24);
        for (int i = 0; i < 10; ++i) screen.ScreenProgressStepIt();
        auto* d = dynamic_cast<TfrmShowStatus*>(s.FindComponent("frmShowStatus"));
        ASSERT_NE(d, nullptr);
        ProcessUntil([&] { return d->Showing(); });
        ExpectLaidOut(d, "ShowStatus");
        screen.ScreenProgressClose();
    });
}

TEST_F(DialogLayoutTest, FilePropertiesWindowBothBuilds) {
    const std::filesystem::path file = env.Root() / "PERI07C.so";
    std::ofstream(file, std::ios::binary) << std::string(2345678, 'x');
    InEveryLanguage([&](TfrmPeri07& s) {
        // The module file's window: its size and time read from a file of that size, its place the module's.
        TFileProperties properties = ReadFileProperties(file.string());
        ASSERT_TRUE(properties.Exists);
        properties.Name = ExtractFileName(s.ModuleFileName);
        properties.Folder = ExtractFilePath(s.ModuleFileName);
        std::unique_ptr<TfrmFileProperties> d(new TfrmFileProperties(nullptr));
        d->AfterConstruction();
        d->ShowFile(properties);
        ShowModeless(*d);
        ExpectLaidOut(d.get(), "FileProperties");
    });
}

}  // namespace
