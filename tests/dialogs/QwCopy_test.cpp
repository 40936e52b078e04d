// The copy dialog over a header/body test screen (a year with its periods) on the in-process server:
// its definition and key rows, the blank checks, a reading step that fails, the keys, and the screen's
// copy command through the dialog end to end: a copy saved under its own key, a cancelled dialog. The
// accounting-period screen keeps the command hidden; the dialog still sets up its key there.
#include "dialogs/QwCopy.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QTimer>

#include "controls/QwkEdit.h"
#include "datamodules/DoubleCD.h"
#include "periods/Peri07CF.h"
#include "platform/classes/FormResources.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "tests/platform/ui/support/UiTestSupport.h"
#include "tests/screens/support/ScreenTestSupport.h"

// A header/body data module on PERMG/PERMH, the body nested in the head's qryBody and numbered.
class TdmCopyProbe : public TdmDouble {
public:
    explicit TdmCopyProbe(TComponent* owner) : TdmDouble(owner) {}
    std::string ClassName() const override { return "TdmCopyProbe"; }
    void cdsMainAfterOpen(TDataSet* DataSet) {
        TdmDouble::cdsMainAfterOpen(DataSet);
        cdsBody1->SetDataSetField(dynamic_cast<TDataSetField*>(cdsMain->FieldByName("qryBody")));
    }
};

// The test screen over it, recording the lookups it is asked for.
class TfrmCopyProbe : public TfrmDouble {
public:
    using TfrmDouble::TfrmDouble;
    std::string ClassName() const override { return "TfrmCopyProbe"; }
    const TClassInfo* DataModuleClass() override { return FindClass("TdmCopyProbe"); }
    TdmDouble* Module() const { return static_cast<TdmDouble*>(DataModule); }
    void FormCreate(TObject* Sender) {
        CreateScreenDataModule();
        TfrmDouble::FormCreate(Sender);
    }
    std::vector<std::string> f2;
    void HandleF2Key(WORD& Key, TWinControl* Control) override {
        f2.push_back(Control ? Control->Name() : std::string("-"));
        Key = 0;
    }
    // An add that answers true without starting a new record.
    bool addStartsNothing = false;
    bool Add(bool Reset) override { return addStartsNothing || TfrmDouble::Add(Reset); }
};

QW_REGISTER_CLASS(TdmCopyProbe, TdmDouble) { c.Handler("cdsMainAfterOpen", &TdmCopyProbe::cdsMainAfterOpen); }
QW_REGISTER_CLASS(TfrmCopyProbe, TfrmDouble) { c.Handler("FormCreate", &TfrmCopyProbe::FormCreate); }

namespace {

const TFormResourceRegistration kProbeModule("CopyProbeCD.form", R"(inherited dmCopyProbe: TdmCopyProbe
  inherited cdsMain: TwwClientDataSet
    ProviderName = 'pvdMain'
    AfterOpen = cdsMainAfterOpen
  end
  inherited cdsBody1: TwwClientDataSet
    IndexFieldNames = 'MH002'
  end
end
)");
const TFormResourceRegistration kProbeScreen("CopyProbeCF.form", R"(inherited frmCopyProbe: TfrmCopyProbe
  Width = 640
  Height = 480
end
)");

TEST(CopyDialogRules, KeyRowsAndLookupButtons) {
    struct Rows {
        const char* keys;
        int rows;
    } rows[] = {{"", 0}, {"MG001", 1}, {"MG001, MG002 desc", 2}, {"A,B,C,D,E,F,G,H,I,J", 8}};
    for (const Rows& r : rows) EXPECT_EQ(CopyKeyRowCount(r.keys), r.rows) << r.keys;
    struct Button {
        int row, rows;
        bool shown;
    } buttons[] = {{1, 1, true}, {1, 2, true}, {2, 2, false}, {7, 8, true}, {8, 8, false}};
    for (const Button& b : buttons) EXPECT_EQ(CopyLookupButtonShown(b.row, b.rows), b.shown) << b.row << "/" << b.rows;
}

using TScreenPtr = std::unique_ptr<TfrmCopyProbe>;

class CopyDialogTest : public TScreenTest {
protected:
    void SetUp() override {
        RegisterCopyDialog();
        env.Exec("INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES "
                 "('2001', '20010101', 'source year', 'C01', 'OTHER', 'GX', 1)");
        for (const char* p : {"01", "02"})
            env.Exec(std::string("INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, FLAG) "
                                 "VALUES ('2001', '") + p + "', '2001" + p + "01', '2001" + p + "28', 'C01', 'OTHER', 'GX', 1)");
        screen = OpenScreen<TfrmCopyProbe>();
        // The copy leaves the body keys behind: the new rows are numbered.
        screen->Module()->SetAutoSeqNo(true);
        screen->Show();
        ProcessUntil([&] { return screen->Active(); });
    }
    void TearDown() override { TfrmDouble::SetCopyDialogRunner(nullptr); }
    TwwClientDataSet* Head() const { return screen->Module()->cdsMain; }
    TwwClientDataSet* Body() const { return screen->Module()->cdsBody1; }
    // The dialog over the screen with its rows for Keys, shown without its modal loop.
    TfrmCopy* ShownDialog(const std::string& keys, bool allowBlank = false) {
        auto* d = new TfrmCopy(screen.get());
        d->AfterConstruction();
        d->AllowBlank = allowBlank;
        d->SetupKeyRows(Head(), screen->Module()->dsMain, keys);
        d->Show();
        ProcessUntil([&] { return d->Active(); });
        return d;
    }
    std::string Stored() const {
        return env.Query("SELECT * FROM PERMG ORDER BY MG001") + "\n" + env.Query("SELECT * FROM PERMH ORDER BY MH001, MH002");
    }
    using TStep = std::function<void(TfrmCopy&)>;
    // Each step runs from the dialog's own modal loop, so that a close the step asks for is decided
    // (and refused or done) before the next step.
    void Schedule(std::vector<TStep>& steps, size_t i, size_t& done) {
        QTimer::singleShot(0, [this, &steps, i, &done] {
            auto* d = dynamic_cast<TfrmCopy*>(screen->FindComponent("frmCopy"));
            ASSERT_NE(d, nullptr) << "step " << i;
            ProcessUntil([&] { return d->Showing(); });
            EXPECT_TRUE(d->Modal());
            if (i + 1 < steps.size()) Schedule(steps, i + 1, done);
            ++done;
            steps[i](*d);
            // After the last step the dialog must be gone; one left open is closed, so a fault
            // cannot hang the run (the timer dies with the dialog's window).
            if (i + 1 == steps.size())
                QTimer::singleShot(0, d->Widget(), [d] {
                    ADD_FAILURE() << "the dialog stayed open after the last step";
                    d->SetModalResult(mrCancel);
                });
        });
    }
    // Runs the screen's copy command with the dialog driven by the steps.
    void RunCopy(std::vector<TStep> steps) {
        size_t done = 0;
        Schedule(steps, 0, done);
        screen->CopyDocument();
        EXPECT_EQ(done, steps.size());
        EXPECT_EQ(screen->FindComponent("frmCopy"), nullptr) << "freed after use";
    }
    TScreenPtr screen;
};

TEST_F(CopyDialogTest, TheAccountingPeriodScreenKeepsTheCommandHidden) {
    std::unique_ptr<TfrmPeri07> periods = OpenScreen<TfrmPeri07>();
    periods->UpdateControls();
    EXPECT_FALSE(periods->mnuCopy->Visible());
    EXPECT_TRUE(TfrmDouble::CopyDialogAvailable());
    // Over it the dialog sets up the year's key row all the same.
    auto* d = new TfrmCopy(periods.get());
    d->AfterConstruction();
    d->SetupKeyRows(periods->PeriodModule()->cdsMain, periods->PeriodModule()->dsMain, periods->PeriodModule()->KeyFields);
    EXPECT_EQ(d->edSource[0]->Text(), "2001");
    EXPECT_EQ(d->edDest[0]->DataField(), "MG001");
    EXPECT_TRUE(d->btnDest[0]->Visible());
    EXPECT_FALSE(d->edSource[1]->Visible());
    d->Free();
}

TEST_F(CopyDialogTest, TheDefinitionAndTheKeyRows) {
    TfrmCopy* d = ShownDialog("MG001");
    EXPECT_EQ(d->Caption(), "复制");
    EXPECT_EQ(d->ClientWidth(), 507);
    EXPECT_EQ(d->ClientHeight(), 341);
    EXPECT_EQ(d->BorderStyle(), bsDialog);
    EXPECT_TRUE(d->KeyPreview());
    EXPECT_EQ(d->Font()->Height(), -13);
    EXPECT_EQ(d->pgCopy->ActivePage(), d->tbsSource);
    EXPECT_FALSE(d->tbsSource->TabVisible());
    EXPECT_FALSE(d->tbsDest->TabVisible());
    EXPECT_EQ(d->gbSource->Caption(), "来源");
    EXPECT_EQ(d->gbDest->Caption(), "目的");
    EXPECT_EQ(d->gbSource->GroupBox()->title().toStdString(), "来源") << "the frame shows its caption";
    EXPECT_EQ(d->BBOK->Caption(), "下一步(&N)");
    EXPECT_EQ(d->BBOK->ModalResult(), mrNone);
    EXPECT_EQ(d->BBCancel->Caption(), "取消(&C)");
    EXPECT_EQ(d->BBCancel->ModalResult(), mrCancel);
    EXPECT_TRUE(d->BBCancel->Cancel());
    EXPECT_EQ(d->BBPrior->Caption(), "上一步(&P)");
    EXPECT_FALSE(d->BBPrior->Visible());
    for (int i = 0; i < kCopyKeyRows; ++i) {
        EXPECT_EQ(d->edSource[i]->Color(), static_cast<TColor>(0xC8C800)) << i;
        EXPECT_EQ(d->edDest[i]->Color(), static_cast<TColor>(0xC8C800)) << i;
        EXPECT_EQ(d->btnDest[i]->F2Control(), d->edDest[i]) << i;
        EXPECT_EQ(d->edSource[i]->Visible(), i == 0) << i;
        EXPECT_EQ(d->edDest[i]->Visible(), i == 0) << i;
        EXPECT_EQ(d->btnDest[i]->Visible(), i == 0) << i;
    }
    // One key: its row on both pages, prefilled from the current record, the lookup button shown.
    TField* year = Head()->FieldByName("MG001");
    EXPECT_EQ(d->lblSource[0]->Caption(), year->DisplayLabel());
    EXPECT_EQ(d->lblDest[0]->Caption(), year->DisplayLabel());
    EXPECT_EQ(d->edSource[0]->Text(), "2001");
    EXPECT_EQ(d->edDest[0]->DataSource(), screen->Module()->dsMain);
    EXPECT_EQ(d->edDest[0]->DataField(), "MG001");
    d->Free();

    // Two keys: the last row's lookup button stays hidden.
    d = ShownDialog("MG001,MG002");
    EXPECT_TRUE(d->edSource[1]->Visible());
    EXPECT_TRUE(d->lblDest[1]->Visible());
    EXPECT_EQ(d->edSource[1]->Text(), "20010101");
    EXPECT_TRUE(d->btnDest[0]->Visible());
    EXPECT_FALSE(d->btnDest[1]->Visible());
    EXPECT_FALSE(d->edSource[2]->Visible());
    d->Free();

    // A key the head lacks: the message, and the rows set up so far.
    messages.Answer(mbOK);
    d = ShownDialog("MG001,NOSUCH,MG002");
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(LastText(), "Error happend in QwCopy");
    EXPECT_EQ(messages.Last().Type, mtError);
    EXPECT_TRUE(d->edSource[0]->Visible());
    EXPECT_FALSE(d->edSource[1]->Visible());
    EXPECT_FALSE(d->edSource[2]->Visible()) << "no rows after the missing key";
    d->Free();
}

TEST_F(CopyDialogTest, NextNeedsTheSourceKeysAndAFoundSource) {
    TfrmCopy* d = ShownDialog("MG001,MG002");
    // A blank key: the message names its row, the dialog stays on the source page.
    d->edSource[1]->SetText("");
    messages.Answer(mbOK);
    d->BBOK->Click();
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(Trim(LastText()), d->lblDest[1]->Caption() + " 不可空白 !");
    EXPECT_EQ(messages.Last().Type, mtError);
    EXPECT_EQ(d->ActiveControl(), d->edSource[1]);
    EXPECT_EQ(d->pgCopy->ActivePage(), d->tbsSource);
    EXPECT_EQ(screen->EditState, esBrowse);
    EXPECT_TRUE(d->GetSourceKeyValues().IsEmpty());
    // A source that is not there: the screen's message, the page and the typed keys stay.
    messages.Clear();
    d->edSource[0]->SetText("1999");
    d->edSource[1]->SetText("19990101");
    const OleVariant keys = d->GetSourceKeyValues();
    ASSERT_TRUE(keys.IsArray());
    EXPECT_EQ(keys.HighBound(1), 2);
    EXPECT_EQ(keys[0].AsString(), "1999");
    EXPECT_TRUE(keys[2].IsEmpty()) << "one unassigned element at the end";
    messages.Answer(mbOK);
    d->BBOK->Click();
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(LastText(), "来源信息不存在!!");
    EXPECT_EQ(d->pgCopy->ActivePage(), d->tbsSource);
    EXPECT_EQ(d->BBOK->ModalResult(), mrNone);
    EXPECT_EQ(d->edSource[0]->Text(), "1999");
    EXPECT_EQ(screen->EditState, esBrowse);
    d->Free();
}

TEST_F(CopyDialogTest, TheDestinationKeysAreOfferedOnlyForANewRecord) {
    screen->addStartsNothing = true;
    TfrmCopy* d = ShownDialog("MG001");
    d->BBOK->Click();
    EXPECT_EQ(d->pgCopy->ActivePage(), d->tbsSource) << "the key edits would write into the source";
    EXPECT_EQ(d->BBOK->ModalResult(), mrNone);
    EXPECT_EQ(Head()->State(), dsBrowse);
    EXPECT_EQ(Head()->FieldByName("MG001")->AsString(), "2001");
    d->Free();
}

TEST_F(CopyDialogTest, TheKeysMoveTheFocusAndLookupsGoToTheScreen) {
    TfrmCopy* d = ShownDialog("MG001,MG002");
    d->edSource[0]->SetFocus();
    ProcessMessages();
    PressKey(d->edSource[0], Qt::Key_Down);
    EXPECT_EQ(d->ActiveControl(), d->edSource[1]);
    PressKey(d->edSource[1], Qt::Key_Up);
    EXPECT_EQ(d->ActiveControl(), d->edSource[0]);
    PressKey(d->edSource[0], Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(d->ActiveControl(), d->edSource[1]);
    PressKey(d->edSource[1], Qt::Key_F2);
    // The destination page: the lookup button asks the screen for its edit.
    d->BBOK->Click();
    ASSERT_EQ(d->pgCopy->ActivePage(), d->tbsDest);
    EXPECT_EQ(d->ActiveControl(), d->edDest[0]);
    d->btnDest[0]->Click();
    EXPECT_EQ(screen->f2, (std::vector<std::string>{"edSource2", "edDest1"}));
    d->Free();
}

TEST_F(CopyDialogTest, TheCopyCommandThroughTheDialogSavesANewYearUnderItsOwnKey) {
    const std::string before = Stored();
    RunCopy({[&](TfrmCopy& d) {
                 EXPECT_EQ(d.edSource[0]->Text(), "2001");
                 EXPECT_FALSE(d.edSource[1]->Visible()) << "the period screen has one key";
                 d.BBOK->Click();
                 ASSERT_EQ(d.pgCopy->ActivePage(), d.tbsDest);
                 EXPECT_EQ(d.BBOK->ModalResult(), mrOk);
                 EXPECT_EQ(screen->EditState, esAdd) << "the reading step started the new year";
                 // An empty new key keeps the dialog open.
                 messages.Answer(mbOK);
                 d.BBOK->Click();
             },
             [&](TfrmCopy& d) {
                 EXPECT_EQ(Trim(LastText()), d.lblDest[0]->Caption() + " 不可空白 !");
                 EXPECT_EQ(d.ActiveControl(), d.edDest[0]);
                 // Typed into the new record and closed while the edit still has the focus.
                 TypeText(d.edDest[0], "2002");
                 d.BBOK->Click();
             }});
    ASSERT_EQ(screen->EditState, esAdd);
    EXPECT_EQ(Head()->FieldByName("MG001")->AsString(), "2002");
    EXPECT_EQ(Head()->FieldByName("MG002")->AsString(), "20010101");
    EXPECT_EQ(Head()->FieldByName("MG003")->AsString(), "source year");
    EXPECT_EQ(Body()->RecordCount(), 2);
    EXPECT_EQ(Stored(), before) << "nothing stored before the save";
    screen->IsKeepOnAdd = false;
    ASSERT_TRUE(screen->Save()) << LastText();
    EXPECT_EQ(env.Query("SELECT MG001, MG002, MG003, CREATOR FROM PERMG ORDER BY MG001"),
              "2001|20010101|source year|OTHER\n2002|20010101|source year|U01");
    EXPECT_EQ(env.Query("SELECT MH001, MH002, MH003, MH004 FROM PERMH ORDER BY MH001, MH002"),
              "2001|01|20010101|20010128\n2001|02|20010201|20010228\n2002|01|20010101|20010128\n2002|02|20010201|20010228");
}

TEST_F(CopyDialogTest, CancellingTheDialogChangesNothing) {
    const std::string before = Stored();
    struct Case {
        const char* name;
        bool afterNext, escape;
    } cases[] = {
        {"cancel button", false, false},
        {"Esc", false, true},
        {"cancel button after the source was read", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunCopy({[&](TfrmCopy& d) {
            if (c.afterNext) {
                d.BBOK->Click();
                ASSERT_EQ(d.pgCopy->ActivePage(), d.tbsDest);
            }
            if (c.escape)
                PressKey(d.edSource[0], Qt::Key_Escape);
            else
                d.BBCancel->Click();
        }});
        EXPECT_EQ(Stored(), before);
        if (c.afterNext) {
            // The new year the reading step started stays, with nothing copied into it.
            EXPECT_EQ(screen->EditState, esAdd);
            EXPECT_EQ(Head()->FieldByName("MG003")->AsString(), "");
            EXPECT_EQ(Body()->RecordCount(), 0);
            ASSERT_TRUE(screen->Cancel(false));
            continue;
        }
        EXPECT_EQ(screen->EditState, esBrowse);
        EXPECT_EQ(Head()->State(), dsBrowse);
        EXPECT_EQ(Head()->FieldByName("MG001")->AsString(), "2001");
        EXPECT_EQ(Body()->RecordCount(), 2);
    }
    EXPECT_TRUE(messages.Shown().empty()) << LastText();
}

TEST_F(CopyDialogTest, BlankKeysCloseTheDialogWhenAllowed) {
    std::vector<TStep> steps{[&](TfrmCopy& d) {
        d.BBOK->Click();
        ASSERT_EQ(d.pgCopy->ActivePage(), d.tbsDest);
        EXPECT_EQ(d.edDest[0]->Text(), "");
        d.BBOK->Click();
    }};
    size_t done = 0;
    Schedule(steps, 0, done);
    OleVariant head, rows, extras;
    EXPECT_TRUE(ExecuteCopyDialog(*screen, Head(), screen->Module()->dsMain, "MG001", head, rows, extras, true));
    EXPECT_EQ(done, 1u);
    EXPECT_TRUE(messages.Shown().empty()) << LastText();
    ASSERT_TRUE(head.IsArray());
    EXPECT_EQ(head.HighBound(1), Head()->FieldCount() - 1);
    ASSERT_TRUE(rows.IsArray());
    EXPECT_EQ(rows.HighBound(1), 2) << "two rows and the trailing empty element";
    EXPECT_TRUE(rows[2].IsEmpty());
}

}  // namespace
