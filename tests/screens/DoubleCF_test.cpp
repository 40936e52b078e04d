// The header/body screen: a test screen derived from it over a header/body data module on PERMG/PERMH
// (the body nested in the head's qryBody), opened offscreen against an in-process application server
// and the host library's work centre: a new document with body rows saved in one apply, saves that fail
// at every step, a delete the server refuses, Ctrl+Delete in the body and the empty-body check.
#include "screens/DoubleCF.h"

#include <gtest/gtest.h>

#include <functional>

#include "controls/ExtPage.h"
#include "controls/FDBGrid.h"
#include "datamodules/DoubleCD.h"
#include "host/WorkCenterManager.h"
#include "platform/classes/FormResources.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "tests/datamodules/support/DataModuleTestSupport.h"
#include "tests/host/support/ScriptedPickers.h"
#include "tests/platform/ui/support/UiTestSupport.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

// Which step of the save fails.
enum class TSaveFault { None, Sync, ApplyRaises, ApplyRefuses };

class TdmDoubleScreenProbe : public TdmDouble {
public:
    explicit TdmDoubleScreenProbe(TComponent* owner) : TdmDouble(owner) {}
    std::string ClassName() const override { return "TdmDoubleScreenProbe"; }
    TSaveFault fault = TSaveFault::None;
    int applies = 0;
    void cdsMainAfterOpen(TDataSet* DataSet) {
        TdmDouble::cdsMainAfterOpen(DataSet);
        cdsBody1->SetDataSetField(dynamic_cast<TDataSetField*>(cdsMain->FieldByName("qryBody")));
    }
    void SyncBodyKeys() override {
        if (fault == TSaveFault::Sync) throw EDatabaseError("body keys refused");
        TdmDouble::SyncBodyKeys();
    }
    bool ApplyDataSet(TDataSet* DataSet) override {
        ++applies;
        if (fault == TSaveFault::ApplyRaises) throw EDatabaseError("server gone");
        if (fault == TSaveFault::ApplyRefuses) return false;
        return TdmDouble::ApplyDataSet(DataSet);
    }
};

class TfrmDoubleProbe : public TfrmDouble {
public:
    using TfrmDouble::TfrmDouble;
    std::string ClassName() const override { return "TfrmDoubleProbe"; }
    TDBEdit* edMG001 = nullptr;
    TDBEdit* edMG002 = nullptr;
    bool keepEdits = false;

    const TClassInfo* DataModuleClass() override { return FindClass("TdmDoubleScreenProbe"); }
    TdmDoubleScreenProbe* Module() const { return static_cast<TdmDoubleScreenProbe*>(DataModule); }
    TwwClientDataSet* Head() const { return Module()->cdsMain; }
    TwwClientDataSet* Body() const { return Module()->cdsBody1; }
    bool KeepEditsOnSaveError() override { return keepEdits; }
    std::vector<std::string> conditions;
    std::vector<std::string> lookups;
    void QueryDataSet(TDataSet* DataSet, const std::string& Condition, const std::string& OrderBy) override {
        if (DataSet == Head()) conditions.push_back(Condition);
        TfrmDouble::QueryDataSet(DataSet, Condition, OrderBy);
    }
    void HandleF2Key(WORD& Key, TWinControl* Control) override {
        lookups.push_back("F2 " + (Control ? Control->Name() : std::string("-")));
        Key = 0;
    }
    void HandleF3Key(WORD& Key, TWinControl* Control) override {
        lookups.push_back("F3 " + (Control ? Control->Name() : std::string("-")));
        Key = 0;
    }
    void HandleF4Key(WORD& Key, TWinControl* Control) override {
        lookups.push_back("F4 " + (Control ? Control->Name() : std::string("-")));
        Key = 0;
    }

    void FormCreate(TObject* Sender) {
        CreateScreenDataModule();
        TfrmDouble::FormCreate(Sender);
    }
};

}  // namespace

QW_REGISTER_CLASS(TdmDoubleScreenProbe, TdmDouble) {
    c.Handler("cdsMainAfterOpen", &TdmDoubleScreenProbe::cdsMainAfterOpen);
}
QW_REGISTER_CLASS(TfrmDoubleProbe, TfrmDouble) {
    c.Field("edMG001", &TfrmDoubleProbe::edMG001);
    c.Field("edMG002", &TfrmDoubleProbe::edMG002);
    c.Handler("FormCreate", &TfrmDoubleProbe::FormCreate);
}

namespace {

const TFormResourceRegistration kProbeModule("DoubleScreenProbeCD.form", R"(inherited dmDoubleScreenProbe: TdmDoubleScreenProbe
  inherited cdsMain: TwwClientDataSet
    ProviderName = 'pvdMain'
    AfterOpen = cdsMainAfterOpen
  end
  inherited cdsBody1: TwwClientDataSet
    IndexFieldNames = 'MH002'
  end
end
)");

const TFormResourceRegistration kProbeScreen("DoubleProbeCF.form", R"(inherited frmDoubleProbe: TfrmDoubleProbe
  Width = 640
  Height = 480
  inherited pgHead: TExtPageControl
    inherited tbsHead1: TTabSheet
      object edMG001: TDBEdit
        Left = 8
        Top = 8
        Width = 120
        Height = 22
        DataSource = dmDoubleScreenProbe.dsMain
        DataField = 'MG001'
        TabOrder = 0
      end
      object edMG002: TDBEdit
        Left = 8
        Top = 40
        Width = 120
        Height = 22
        DataSource = dmDoubleScreenProbe.dsMain
        DataField = 'MG002'
        TabOrder = 1
      end
    end
  end
end
)");

using TScreenPtr = std::unique_ptr<TfrmDoubleProbe>;

class DoubleScreenTest : public TScreenTest {
protected:

    // A stored year with its periods.
    void StoreYear(const std::string& year, int periods) {
        env.Exec("INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('" + year + "', '" +
                 year + "0101', 'year', 'C01', 'U01', 'G1', 1)");
        for (int p = 1; p <= periods; ++p)
            env.Exec("INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('" +
                     year + "', '0" + std::to_string(p) + "', '" + year + "0101', '" + year + "0131', 'C01', 'U01', 'G1', 1)");
    }
    TScreenPtr Opened() { return OpenScreen<TfrmDoubleProbe>(); }
    // A new year with one body row per start date.
    void NewYear(TfrmDoubleProbe& s, const std::string& year, int rows) {
        ASSERT_TRUE(s.Add(true));
        s.Head()->FieldByName("MG001")->SetAsString(year);
        s.Head()->FieldByName("MG002")->SetAsString(year + "0101");
        for (int r = 1; r <= rows; ++r) {
            s.Body()->Append();
            s.Body()->FieldByName("MH002")->SetAsString("0" + std::to_string(r));
            s.Body()->FieldByName("MH003")->SetAsString(year + "0101");
            s.Body()->FieldByName("MH004")->SetAsString(year + "0131");
            s.Body()->Post();
        }
    }
    std::string Value(const std::string& sql) const { return env.Query(sql); }
    int CountOf(const std::string& text) const {
        int n = 0;
        for (const auto& m : messages.Shown()) n += m.Text == text;
        return n;
    }

};

TEST_F(DoubleScreenTest, TheBodyGridShowsTheNestedRowsBelowTheHead) {
    StoreYear("2001", 2);
    TScreenPtr s = Opened();
    Show(*s);
    ASSERT_NE(s->gdBody1, nullptr);
    EXPECT_EQ(s->gdBody1->DataSet(), s->Body());
    EXPECT_EQ(s->Body()->RecordCount(), 2);
    EXPECT_TRUE(s->gdBody1->ReadOnly()) << "read-only while browsing";
    EXPECT_EQ(s->HeadPageHeight, 84);
    // The browse page hides the body and counts heads; an input page shows it and counts rows.
    s->pgHead->SetActivePage(s->tbsBrowse);
    s->pgHeadChange(s->pgHead);
    EXPECT_FALSE(s->pgBody->Visible());
    EXPECT_EQ(s->Status->Panels()->Items(2)->Text(), "单头笔数");
    s->pgHead->SetActivePage(s->tbsHead1);
    s->pgHeadChange(s->pgHead);
    EXPECT_TRUE(s->pgBody->Visible());
    EXPECT_EQ(s->pgHead->Height(), 84);
    EXPECT_EQ(s->Status->Panels()->Items(2)->Text(), "单身笔数");
    EXPECT_EQ(s->Status->Panels()->Items(3)->Text(), "1/2");
    ASSERT_TRUE(s->Modify());
    EXPECT_FALSE(s->gdBody1->ReadOnly());
    // Its page has no tab, and still shows the grid filling it.
    EXPECT_TRUE(s->gdBody1->Widget()->isVisible());
    EXPECT_GT(s->gdBody1->Width(), 0);
    EXPECT_EQ(s->gdBody1->Width(), s->tbsBody1->Widget()->width());
}

TEST_F(DoubleScreenTest, TheConfirmStampMovesToTheTopRightOfTheShownHeadPanel) {
    TScreenPtr s = Opened();
    Show(*s);
    ASSERT_NE(s->ImgConfirm, nullptr);
    EXPECT_EQ(s->ImgConfirm->Parent(), s->tbsHead1);
    EXPECT_EQ(s->ImgConfirm->Width(), 49);
    EXPECT_EQ(s->ImgConfirm->Height(), 48);
    EXPECT_TRUE(s->ImgConfirm->Transparent());
    s->pnlHead->SetVisible(true);
    s->PlaceConfirmStamp();
    EXPECT_EQ(s->ImgConfirm->Parent(), s->pnlHead);
    EXPECT_EQ(s->ImgConfirm->Left(), s->pnlHead->Width() - 49 - 5);
    EXPECT_EQ(s->ImgConfirm->Top(), 5);
    // It follows the panel when the screen is made wider.
    const int before = s->pnlHead->Width();
    s->SetBounds(s->Left(), s->Top(), s->Width() + 100, s->Height());
    ProcessMessages();
    ASSERT_EQ(s->pnlHead->Width(), before + 100);
    EXPECT_EQ(s->ImgConfirm->Left(), before + 100 - 49 - 5);
}

TEST_F(DoubleScreenTest, ANewHeadWithBodyRowsIsSavedInOneApply) {
    TScreenPtr s = Opened();
    Show(*s);
    s->IsKeepOnAdd = false;
    NewYear(*s, "2030", 3);
    ASSERT_TRUE(s->Save()) << LastText();
    EXPECT_EQ(s->Module()->applies, 1);
    EXPECT_FALSE(s->SaveFailed);
    EXPECT_EQ(s->EditState, esBrowse);
    EXPECT_EQ(Value("SELECT MG001, MG002 FROM PERMG"), "2030|20300101");
    EXPECT_EQ(Value("SELECT MH001, MH002 FROM PERMH ORDER BY MH002"), "2030|01\n2030|02\n2030|03");
    EXPECT_EQ(s->Head()->ChangeCount(), 0);
    EXPECT_EQ(s->gdBody1->KeyOptions() & (dgAllowInsert | dgAllowDelete), 0u);
}

TEST_F(DoubleScreenTest, ASaveThatFailsKeepsTheEditsAndGivesBackOkAndTheEditState) {
    struct Case {
        const char* name;
        TSaveFault fault;
        bool keepEdits, raises, okAfter;
    } cases[] = {
        {"the body keys raise", TSaveFault::Sync, false, true, true},
        {"the apply raises", TSaveFault::ApplyRaises, false, true, true},
        {"the apply is refused, edits kept", TSaveFault::ApplyRefuses, true, false, true},
        {"the apply is refused, E/000008", TSaveFault::ApplyRefuses, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.Exec("DELETE FROM PERMH");
        env.Exec("DELETE FROM PERMG");
        messages.Clear();
        TScreenPtr s = Opened();
        Show(*s);
        s->keepEdits = c.keepEdits;
        NewYear(*s, "2031", 2);
        s->Module()->fault = c.fault;
        messages.Answer(mbOK);
        if (c.raises)
            EXPECT_THROW(s->Save(), EDatabaseError);
        else
            EXPECT_FALSE(s->Save());
        EXPECT_TRUE(s->SaveFailed);
        EXPECT_EQ(s->btnOK->Enabled(), c.okAfter);
        EXPECT_EQ(s->miOK->Enabled(), c.okAfter);
        EXPECT_TRUE(s->Head()->State() == dsEdit || s->Head()->State() == dsInsert);
        EXPECT_EQ(s->EditState, esAdd);
        EXPECT_EQ(s->Head()->FieldByName("MG001")->AsString(), "2031");
        EXPECT_EQ(s->Body()->RecordCount(), 2);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM PERMG"), "0");
        // Only a refused apply without kept edits tells the user (E/000008).
        EXPECT_EQ(messages.Shown().size(), !c.raises && !c.keepEdits ? 1u : 0u);
        // Once the fault is gone the same edits save.
        s->Module()->fault = TSaveFault::None;
        s->IsKeepOnAdd = false;
        EXPECT_TRUE(s->Save()) << LastText();
        EXPECT_FALSE(s->SaveFailed);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM PERMH WHERE MH001 = '2031'"), "2");
    }
}

TEST_F(DoubleScreenTest, ADeleteTheServerRefusesKeepsTheDocument) {
    StoreYear("2001", 2);
    StoreYear("2002", 1);
    TScreenPtr s = Opened();
    Show(*s);
    ASSERT_EQ(s->Head()->FieldByName("MG001")->AsString(), "2001");
    // Someone else changed the document meanwhile: the server refuses the delete.
    env.Exec("UPDATE PERMG SET FLAG = 7 WHERE MG001 = '2001'");
    messages.Answer(mbOK);  // C/000001
    EXPECT_FALSE(s->Delete(true));
    EXPECT_EQ(CountOf("删除失败! "), 1) << "one failure message";
    EXPECT_EQ(s->Head()->RecordCount(), 2);
    EXPECT_EQ(s->Head()->FieldByName("MG001")->AsString(), "2001");
    EXPECT_EQ(s->Body()->RecordCount(), 2);
    EXPECT_EQ(s->Head()->ChangeCount(), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM PERMH"), "3");
    EXPECT_EQ(s->EditState, esBrowse);
    // One the server accepts removes head and body.
    env.Exec("UPDATE PERMG SET FLAG = 1 WHERE MG001 = '2001'");
    s->RefreshFromCurrentKey = false;
    s->RefreshQuery();
    messages.Answer(mbOK);
    EXPECT_TRUE(s->Delete(true)) << LastText();
    EXPECT_EQ(Value("SELECT MG001 FROM PERMG"), "2002");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM PERMH"), "1");
}

TEST_F(DoubleScreenTest, CtrlDeleteInTheBodyAsksAndDeletesTheRowOnlyWhileEditing) {
    StoreYear("2001", 3);
    TScreenPtr s = Opened();
    Show(*s);
    auto press = [&] {
        WORD key = VK_DELETE;
        s->gdBody1KeyDown(s->gdBody1, key, ssCtrl);
        return key;
    };
    // Browsing: nothing asked, nothing deleted.
    press();
    EXPECT_TRUE(messages.Shown().empty());
    EXPECT_EQ(s->Body()->RecordCount(), 3);
    ASSERT_TRUE(s->Modify());
    s->Body()->SetRecNo(2);
    messages.Answer(mbCancel);
    EXPECT_EQ(press(), 0);
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(s->Body()->RecordCount(), 3);
    messages.Answer(mbOK);
    press();
    EXPECT_EQ(messages.Shown().size(), 2u);
    EXPECT_EQ(messages.Shown()[0].Text, messages.Shown()[1].Text) << "C/000005 both times";
    EXPECT_EQ(s->Body()->RecordCount(), 2);
    s->IsKeepOnAdd = false;
    ASSERT_TRUE(s->Save()) << LastText();
    EXPECT_EQ(Value("SELECT MH002 FROM PERMH ORDER BY MH002"), "01\n03");
}

TEST_F(DoubleScreenTest, TheEmptyBodyCheckWarnsOrRefuses) {
    struct Case {
        const char* name;
        uint8_t check;
        TMsgDlgBtn answer;
        bool saved;
        size_t boxes;
    } cases[] = {
        {"no check", 0, mbOK, true, 0},
        {"warned, OK goes on", 1, mbOK, true, 1},
        {"warned, cancelled", 1, mbCancel, false, 1},
        {"refused", 2, mbOK, false, 1},
        {"kind Z: no check", 3, mbOK, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.Exec("DELETE FROM PERMG");
        messages.Clear();
        TScreenPtr s = Opened();
        Show(*s);
        s->IsKeepOnAdd = false;
        s->EmptyBodyCheck = c.check;
        NewYear(*s, "2040", 0);
        if (c.boxes) messages.Answer(c.answer);
        EXPECT_EQ(s->Save(), c.saved) << LastText();
        EXPECT_EQ(messages.Shown().size(), c.boxes);
        if (c.boxes) {
            EXPECT_NE(LastText().find("单身没有资料"), std::string::npos) << LastText();
        }
        EXPECT_EQ(Value("SELECT COUNT(*) FROM PERMG"), c.saved ? "1" : "0");
        if (!c.saved) {
            EXPECT_EQ(s->EditState, esAdd);
            EXPECT_TRUE(s->btnOK->Enabled());
            EXPECT_TRUE(s->Head()->State() == dsEdit || s->Head()->State() == dsInsert);
            EXPECT_EQ(s->Module()->applies, 0);
        }
    }
}

TEST_F(DoubleScreenTest, RefreshReadsByTheHeadKeyAndTheBodyKeysAreRequired) {
    StoreYear("2001", 1);
    StoreYear("2002", 1);
    TScreenPtr s = Opened();
    Show(*s);
    // After a save that ended in browse the head is read by its key alone, then from it onward.
    s->RefreshFromCurrentKey = false;
    s->RefreshQuery();
    ASSERT_FALSE(s->conditions.empty());
    EXPECT_EQ(s->conditions.back(), "PERMG.MG001='2001'");
    EXPECT_TRUE(s->RefreshFromCurrentKey);
    s->RefreshQuery();
    const int size = s->Head()->FieldByName("MG001")->Size();
    EXPECT_EQ(s->conditions.back(), "PERMG.MG001>='2001" + std::string(size - 4, ' ') + "'");
    // A body row without its own key (the one after the head's) is refused.
    ASSERT_TRUE(s->Modify());
    s->Body()->Append();
    s->Body()->FieldByName("MH002")->Clear();
    messages.Answer(mbOK);
    EXPECT_FALSE(s->CheckRequired(s->Body()));
    EXPECT_NE(LastText().find("MH002"), std::string::npos) << LastText();
    s->Body()->FieldByName("MH002")->SetAsString("09");
    EXPECT_TRUE(s->CheckRequired(s->Body()));
}

TEST_F(DoubleScreenTest, TheLookupPopupSendsTheLookupToTheScreenForItsControl) {
    StoreYear("2001", 1);
    TScreenPtr s = Opened();
    Show(*s);
    s->popOpenPickWin->PopupComponent = s->edMG002;
    s->miOpenPickWinClick(nullptr);
    s->miOpenF3WindowClick(nullptr);
    s->miOpenF4WindowClick(nullptr);
    EXPECT_EQ(s->lookups, (std::vector<std::string>{"F2 edMG002", "F3 edMG002", "F4 edMG002"}));
}

}  // namespace
