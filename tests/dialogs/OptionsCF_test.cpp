// The options dialog over the accounting-period screen: its formats and examples, its boxes read from
// the user's settings, what it writes (and only when something changed), and the screen's options
// command end to end: the change is stored on the server and a new screen reads it back.
#include "dialogs/OptionsCF.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "controls/BitCheckBox.h"
#include "controls/ExtPage.h"
#include "core/Brokers.h"
#include "core/BuildVariant.h"
#include "datamodules/BaseCD.h"
#include "periods/Peri07CF.h"
#include "platform/rtl/Format.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

// Format and example are checked as a pair. Auto zero writes 0 for each decimal place, so
// 9999999.9 with three places keeps its trailing zeros as 9,999,999.900, while # places drop them
// and give 9999999.9. With no places the value is rounded up to 10,000,000.
TEST(OptionsFormats, FormatsExamplesAndTheSettingsText) {
    struct Case {
        bool thousands, autoZero;
        // A count of -1 gives the same text as no decimals: the point stays, nothing follows it,
        // and auto zero has no place to fill, as in "###0.".
        int decimals;
        const char* format;
        const char* example;
    } cases[] = {
        {true, true, 3, "#,##0.000", "9,999,999.900"}, {false, false, 3, "###0.###", "9999999.9"},
        {true, true, 2, "#,##0.00", "9,999,999.90"},   {false, false, 2, "###0.##", "9999999.9"},
        {true, false, 0, "#,##0.", "10,000,000"},      {false, true, -1, "###0.", "10000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OptionsNumberFormat(c.thousands, c.autoZero, c.decimals), c.format) << c.format;
        // The expected format is used here, not the computed one, so a wrong format fails the line
        // above without also spoiling the check of the example.
        EXPECT_EQ(FormatFloat(c.format, 9999999.9L), c.example) << c.format;
    }
    // The arguments go quantity zero, quantity thousands, money zero, money thousands; alternating
    // values make a swap of two neighbours visible. The two blanks between the elements belong to
    // the stored text.
    EXPECT_EQ(NumberFieldsSettingText(true, false, true, false),
              "<NumberFieldsSetting Enabled=\"True\">  <QuantityFieldAutoZero>True</QuantityFieldAutoZero>  "
              "<QuantityFieldThousand>False</QuantityFieldThousand>  <MoneyFieldAutoZero>True</MoneyFieldAutoZero>  "
              "<MoneyFieldThousand>False</MoneyFieldThousand></NumberFieldsSetting>");
}

// The tests start with the dialog installed and an empty settings table, so a box shows its
// default unless the test itself inserts a row for it.
class OptionsTest : public TScreenTest {
protected:
    void SetUp() override {
        // Installing has to come before a screen is opened: a screen opened without the factory
        // keeps its options command disabled.
        RegisterOptionsDialog();
        env.Exec("DELETE FROM QWKUS");
    }
    // The factory is static state of TfrmSingle and would outlive the test, so it is taken out
    // again.
    void TearDown() override { TfrmSingle::SetOptionsDialogFactory(nullptr); }
    // The dialog over the screen, shown without its modal loop.
    TfrmOptions* ShownDialog(TfrmPeri07& s) {
        // The screen is the owner, but the callers delete the dialog themselves, so that a loop
        // can create the next one over the same screen.
        auto* d = new TfrmOptions(&s);
        d->AfterConstruction();
        d->Show();
        // Show returns at once, so events are pumped until the window is active; the tests read
        // and click the boxes after that.
        ProcessUntil([&] { return d->Active(); });
        return d;
    }
    // Fields are joined by | and rows by a line break, and an empty table gives "". The ordering
    // makes the text stable: * sorts before P, so rows for all programs come before those of
    // PERI07.
    std::string Stored() const { return env.Query("SELECT US003, US004, US005 FROM QWKUS ORDER BY US003, US004"); }
};

TEST_F(OptionsTest, CreationAndTheBoxesFromTheStore) {
    // The row covers a lower-case true, a proper False, a value that is neither (x, which leaves
    // the box unchecked) and a missing MoneyFieldAutoZero. The twenty asterisks in the third
    // column stand for all programs.
    env.Exec("INSERT INTO QWKUS VALUES ('C01', 'U01', '********************', 'NumberFieldsSetting', "
             "'<NumberFieldsSetting><QuantityFieldAutoZero>true</QuantityFieldAutoZero>"
             "<QuantityFieldThousand>False</QuantityFieldThousand><MoneyFieldThousand>x</MoneyFieldThousand>"
             "</NumberFieldsSetting>')");
    // This row carries the program's own id, and its box is off by default, so a checked box
    // proves that the row was read.
    env.Exec("INSERT INTO QWKUS VALUES ('C01', 'U01', 'PERI07', 'InputSettings003', "
             "'<InputSettings003><IsColorManage>True</IsColorManage></InputSettings003>')");
    env.Exec("INSERT INTO QWKUS VALUES ('C01', 'U01', '********************', 'InputSettings002', "
             "'<InputSettings002><IsKeepOnAdd>False</IsKeepOnAdd></InputSettings002>')");
    auto s = OpenScreen<TfrmPeri07>();
    TfrmOptions* d = ShownDialog(*s);
    EXPECT_EQ(d->Caption(), "选项");
    EXPECT_EQ(d->ClientWidth(), 474);
    EXPECT_EQ(d->pgMain->ActivePage(), d->tsGeneral);
    EXPECT_TRUE(d->chkNumberAutoZero->Checked()) << "\"true\" in lower case checks the box";
    EXPECT_FALSE(d->chkNumberThousand->Checked());
    EXPECT_TRUE(d->chkMoneyAutoZero->Checked()) << "a missing key is True";
    EXPECT_FALSE(d->chkMoneyThousand->Checked());
    EXPECT_TRUE(d->chkColorManage->Checked());
    EXPECT_FALSE(d->chkKeepOnAdd->Checked()) << "written for all programs, read for this one";
    // The first-page and fuzzy-input boxes have no row in the store; like keep-on-add they default
    // to True, whereas colour management defaults to False.
    EXPECT_TRUE(d->chkFocusPageOne->Checked());
    EXPECT_TRUE(d->chkFastInput->Checked());
    EXPECT_TRUE(d->pnlNumber->Visible());
    EXPECT_FALSE(d->pnlMoney->Visible());
    // Both examples lack separators because both thousands boxes are off. Auto zero is on for
    // both, so the quantity shows its three places and the money amount its two.
    EXPECT_EQ(d->lblNumberExample->Caption(), "9999999.900");
    EXPECT_EQ(d->lblMoneyExample->Caption(), "9999999.90");
    EXPECT_EQ(d->Snapshot.Values("chkColorManage"), "True");
    // Four number boxes and four input boxes make eight entries. The older build, tested at the
    // end, has two boxes fewer and counts six.
    EXPECT_EQ(d->Snapshot.Count(), 8);
    d->lstType->SetItemIndex(1);
    // The handler is called directly in place of a user's click on the second entry, which swaps
    // the number panel for the money panel.
    d->lstTypeClick(d->lstType);
    EXPECT_FALSE(d->pnlNumber->Visible());
    EXPECT_TRUE(d->pnlMoney->Visible());
    delete d;
}

TEST_F(OptionsTest, MoneyFormatFollowsTheLocalCurrency) {
    auto s = OpenScreen<TfrmPeri07>();
    TfrmOptions* d = ShownDialog(*s);
    EXPECT_EQ(d->GetMoneyDecimals(), 2);
    EXPECT_EQ(d->GetMoneyFormat(), "#,##0.00");
    EXPECT_EQ(d->GetMoneyExample(), "9,999,999.90");
    // Both money boxes start checked, so one click on each turns them off and the format goes from
    // "#,##0.00" to "###0.##". The quantity format must not move with them.
    d->chkMoneyThousand->Click();
    d->chkMoneyAutoZero->Click();
    EXPECT_EQ(d->GetMoneyFormat(), "###0.##");
    EXPECT_EQ(d->lblMoneyExample->Caption(), "9999999.9") << "a click refreshes the example";
    EXPECT_EQ(d->GetNumberFormat(), "#,##0.000");
    // The dialog stays open while the currency data changes. The answer going from 2 to -1 shows
    // that the decimals are looked up at each call and not kept from the first.
    env.Exec("UPDATE CMSMF SET MF004 = '0'");
    s->Brokers()->SetSysParam("sys003", "USD");
    EXPECT_EQ(d->GetMoneyDecimals(), -1) << "a currency the server does not know";
    EXPECT_EQ(d->GetMoneyFormat(), "###0.");
    delete d;
    // Without a record-editing screen: 2.
    std::unique_ptr<TfrmOptions> lone(new TfrmOptions(nullptr));
    // This dialog has no owner and is never shown, yet it still answers. The 2 is a fixed
    // fallback, since MF004 was set to '0' above.
    lone->AfterConstruction();
    EXPECT_EQ(lone->GetMoneyDecimals(), 2);
}

TEST_F(OptionsTest, OkWritesOnlyWhatChanged) {
    auto s = OpenScreen<TfrmPeri07>();
    // Each case changes a freshly shown dialog and then presses OK; an empty stored text means
    // that no row may be written. The four number boxes share one row, so changing one of them
    // writes all four values.
    struct Case {
        const char* name;
        std::function<void(TfrmOptions&)> change;
        const char* stored;
    } cases[] = {
        {"nothing", [](TfrmOptions&) {}, ""},
        {"money thousands",
         [](TfrmOptions& d) { d.chkMoneyThousand->Click(); },
         "********************|NumberFieldsSetting|<NumberFieldsSetting Enabled=\"True\">  <QuantityFieldAutoZero>True"
         "</QuantityFieldAutoZero>  <QuantityFieldThousand>True</QuantityFieldThousand>  <MoneyFieldAutoZero>True"
         "</MoneyFieldAutoZero>  <MoneyFieldThousand>False</MoneyFieldThousand></NumberFieldsSetting>"},
        {"colour management on and off again", [](TfrmOptions& d) { d.chkColorManage->Click(); d.chkColorManage->Click(); }, ""},
        {"colour management",
         [](TfrmOptions& d) { d.chkColorManage->Click(); },
         "PERI07|InputSettings003|<InputSettings003><IsColorManage>True</IsColorManage></InputSettings003>"},
        {"keep on add and first page",
         [](TfrmOptions& d) { d.chkKeepOnAdd->Click(); d.chkFocusPageOne->Click(); },
         "********************|InputSettings001|<InputSettings001><IsFocusPageOne>False</IsFocusPageOne></InputSettings001>\n"
         "********************|InputSettings002|<InputSettings002><IsKeepOnAdd>False</IsKeepOnAdd></InputSettings002>"},
        {"fuzzy input",
         [](TfrmOptions& d) { d.chkFastInput->Click(); },
         "PERI07|InputSettings004|<InputSettings004><FastInputEnabled>False</FastInputEnabled></InputSettings004>"},
    };
    for (const Case& c : cases) {
        // Clearing the table brings the defaults back for the next dialog, so the expected text
        // holds just the rows that this case wrote.
        env.Exec("DELETE FROM QWKUS");
        TfrmOptions* d = ShownDialog(*s);
        c.change(*d);
        d->btnOK->Click();
        // OK closes with mrOk even when there was nothing to write.
        EXPECT_EQ(d->ModalResult(), mrOk) << c.name;
        EXPECT_EQ(Stored(), c.stored) << c.name;
        // A write that succeeds leaves an empty answer; a case without writes may have no answers
        // at all, and the loop then checks nothing.
        for (const std::string& a : d->SaveAnswers()) EXPECT_EQ(a, "") << c.name;
        delete d;
    }
    // Unchecking colour management once it is on writes False for this program only.
    env.Exec("UPDATE QWKUS SET US004 = 'InputSettings003', US005 = '<InputSettings003><IsColorManage>True</IsColorManage>"
             "</InputSettings003>'");
    // The row updated above is the one left by the fuzzy-input case, so it already stands under
    // PERI07. The dialog reads it although the screen was opened earlier.
    TfrmOptions* d = ShownDialog(*s);
    // Without a checked box to start from, the click below would turn colour management on instead
    // of off.
    ASSERT_TRUE(d->chkColorManage->Checked());
    d->chkColorManage->Click();
    d->btnOK->Click();
    EXPECT_EQ(Stored(), "PERI07|InputSettings003|<InputSettings003><IsColorManage>False</IsColorManage></InputSettings003>");
    delete d;
}

TEST_F(OptionsTest, AFailedWriteIsCollectedAndTheOthersGoOn) {
    auto s = OpenScreen<TfrmPeri07>();
    TfrmOptions* d = ShownDialog(*s);
    d->chkKeepOnAdd->Click();
    d->chkColorManage->Click();
    // The user is changed after the dialog has read its boxes as U01, so it is the two writes that
    // fail and not the reading.
    s->Brokers()->UserID = "U99";   // the server refuses another user's settings
    d->btnOK->Click();
    // Two changed boxes in two different settings make two writes; a second answer proves that the
    // first refusal did not stop the loop. The size is asserted because both entries are indexed
    // below.
    ASSERT_EQ(d->SaveAnswers().size(), 2u);
    EXPECT_NE(d->SaveAnswers()[0].find("U99"), std::string::npos) << d->SaveAnswers()[0];
    EXPECT_NE(d->SaveAnswers()[1].find("U99"), std::string::npos);
    EXPECT_TRUE(messages.Shown().empty()) << "answers are not shown";
    EXPECT_EQ(d->ModalResult(), mrOk);
    delete d;
}

TEST_F(OptionsTest, TheScreensOptionsCommandStoresTheChangeForTheNextScreen) {
    auto s = OpenScreen<TfrmPeri07>();
    Show(*s);
    // Keep-on-add has to be on at the start, or the click in the dialog would switch it on and the
    // later checks would mean nothing.
    ASSERT_TRUE(s->IsKeepOnAdd);
    ASSERT_TRUE(s->miOptions->Enabled()) << "the command is on once the dialog is installed";
    bool seen = false;
    // The timer is armed before the command is clicked, because the click does not return until
    // the modal dialog closes. The lambda runs inside that modal loop and ends it with OK.
    QTimer::singleShot(0, [&] {
        auto* d = dynamic_cast<TfrmOptions*>(s->FindComponent("frmOptions"));
        ASSERT_NE(d, nullptr);
        // The timer can fire before the window is up, so the lambda waits for it.
        ProcessUntil([&] { return d->Showing(); });
        seen = d->Modal();
        EXPECT_TRUE(d->chkKeepOnAdd->Checked());
        d->chkKeepOnAdd->Click();
        d->btnOK->Click();
    });
    s->miOptions->Click();
    EXPECT_TRUE(seen) << "shown modally";
    EXPECT_EQ(s->FindComponent("frmOptions"), nullptr) << "freed after use";
    EXPECT_FALSE(s->IsKeepOnAdd) << "the screen takes the new value over";
    EXPECT_EQ(Stored(), "********************|InputSettings002|<InputSettings002><IsKeepOnAdd>False</IsKeepOnAdd></InputSettings002>");
    // The first screen is gone before the next one opens, so the next one can take the value from
    // nowhere but the store.
    s.reset();

    auto next = OpenScreen<TfrmPeri07>();
    EXPECT_FALSE(next->IsKeepOnAdd) << "read back under the program's id";

    // Without the dialog installed the command stays off.
    TfrmSingle::SetOptionsDialogFactory(nullptr);
    auto plain = OpenScreen<TfrmPeri07>();
    EXPECT_FALSE(plain->miOptions->Enabled());
}

TEST_F(OptionsTest, TheOlderBuildHasNoColourOrFuzzyBoxesAndWritesForAllPrograms) {
    auto s = OpenScreen<TfrmPeri07>();
    struct Case {
        const char* build;
        // The features decide which boxes are visible, how many enter the snapshot and under which
        // program id a setting is written.
        TBuildFeatures features;
        bool colourAndFuzzy;
        const char* thousandsCaption;
        int snapshot;
        const char* stored;     // after unticking keep-on-add and colour management
        const char* programId;  // the id a single write for this program goes under
    } cases[] = {
        {"current", CurrentBuildFeatures(), true, "使用(,)千位分隔符(&U)", 8,
         "********************|InputSettings002|<InputSettings002><IsKeepOnAdd>False</IsKeepOnAdd></InputSettings002>\n"
         "PERI07|InputSettings003|<InputSettings003><IsColorManage>False</IsColorManage></InputSettings003>",
         "PERI07"},
        {"older", OlderBuildFeatures(), false, "使用千位分隔符(,)(&U)", 6,
         "********************|InputSettings002|<InputSettings002><IsKeepOnAdd>False</IsKeepOnAdd></InputSettings002>\n"
         "PERI07|InputSettings003|<InputSettings003><IsColorManage>True</IsColorManage></InputSettings003>",
         "********************"},
    };
    for (const Case& c : cases) {
        env.Exec("DELETE FROM QWKUS");
        // Colour management starts as True in the store. The current build must turn it into
        // False, while the older build must leave this row as it is.
        env.Exec("INSERT INTO QWKUS VALUES ('C01', 'U01', 'PERI07', 'InputSettings003', "
                 "'<InputSettings003><IsColorManage>True</IsColorManage></InputSettings003>')");
        // The features apply for one round of the loop and are set before the dialog is created,
        // since its captions and visible boxes depend on them.
        TBuildFeaturesScope build(c.features);
        TfrmOptions* d = ShownDialog(*s);
        // The components exist in both builds and are merely hidden in the older one, so looking
        // them up by name works in either.
        for (const char* name : {"chkColorManage", "chkFastInput", "lblColorNote", "lblFastNote"})
            EXPECT_EQ(dynamic_cast<TControl*>(d->FindComponent(name))->Visible(), c.colourAndFuzzy) << c.build << " " << name;
        EXPECT_TRUE(d->chkKeepOnAdd->Visible() && d->chkFocusPageOne->Visible()) << c.build;
        EXPECT_EQ(d->chkNumberThousand->Caption(), c.thousandsCaption) << c.build;
        EXPECT_EQ(d->chkMoneyThousand->Caption(), "使用千位分隔符(,)(&U)") << c.build;
        EXPECT_EQ(d->Snapshot.Count(), c.snapshot) << c.build;
        EXPECT_EQ(d->GetColorManage(), c.colourAndFuzzy) << c.build << ": read from the store only where the box exists";
        d->chkKeepOnAdd->Click();
        // SetChecked flips the box even while it is hidden. In the older build the box changes but
        // nothing is stored for it.
        d->chkColorManage->SetChecked(!d->chkColorManage->Checked());
        d->btnOK->Click();
        EXPECT_EQ(Stored(), c.stored) << c.build;
        env.Exec("DELETE FROM QWKUS");
        std::string answer;
        // The part before the slash becomes the setting name and the part after it the element.
        // Both builds are handed PERI07, but the older one files the row under the asterisks.
        d->SaveUserDefine("InputSettings004/FastInputEnabled", "False", "PERI07", answer);
        EXPECT_EQ(answer, "") << c.build;
        EXPECT_EQ(env.Query("SELECT US003 FROM QWKUS"), c.programId) << c.build;
        delete d;
    }
}

}  // namespace
