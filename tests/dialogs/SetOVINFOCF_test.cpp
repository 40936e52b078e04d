// The send-settings dialog over the accounting-period screen: its definition and what it shows, the
// answer array for each choice, the checks on OK (empty person, a person not in the company's user
// table), Cancel, and the user lookup on F2 through the work centre.
#include "dialogs/SetOVINFOCF.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "controls/QwkEdit.h"
#include "core/Brokers.h"
#include "periods/Peri07CF.h"
#include "platform/ui/StdCtrls.h"
#include "tests/platform/ui/support/UiTestSupport.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

class SetOVINFOTest : public TScreenTest {
protected:
    void SetUp() override { env.Exec("INSERT INTO QWKMA VALUES ('C01', 'U02', 'Bea', 'G1'), ('C02', 'U09', 'Other', 'G1')"); }
    // ShowSendFormInfo with the dialog driven by `drive` once it shows; the dialog it saw.
    bool Run(const std::function<void(TfrmSetOVINFO&)>& drive, OleVariant& info) {
        auto running = std::make_shared<bool>(true);
        QTimer::singleShot(0, [&, running] {
            auto* d = dynamic_cast<TfrmSetOVINFO*>(screen->FindComponent("frmSetOVINFO"));
            ASSERT_NE(d, nullptr);
            ProcessUntil([&] { return d->Active(); });
            EXPECT_TRUE(d->Modal());
            drive(*d);
            // A dialog a check kept open is closed by Cancel, so the loop always ends.
            QTimer::singleShot(0, [this, running] {
                if (!*running) return;
                auto* open = dynamic_cast<TfrmSetOVINFO*>(screen->FindComponent("frmSetOVINFO"));
                stayedOpen = open && open->Showing();
                focused = stayedOpen && open->ActiveControl() ? open->ActiveControl()->Name() : "";
                if (stayedOpen) open->btnCancel->Click();
            });
        });
        const bool ok = ShowSendFormInfo(screen.get(), info);
        *running = false;
        return ok;
    }
    std::unique_ptr<TfrmPeri07> screen = OpenScreen<TfrmPeri07>();
    // After the dialog was driven: whether the close was refused, and what then had the focus.
    bool stayedOpen = false;
    std::string focused;
};

TEST_F(SetOVINFOTest, TheDefinitionAndWhatItShows) {
    OleVariant info("stale");
    Run([&](TfrmSetOVINFO& d) {
        EXPECT_EQ(d.Caption(), screen->Caption());
        EXPECT_EQ(d.ClientWidth(), 311);
        EXPECT_EQ(d.ClientHeight(), 183);
        EXPECT_EQ(d.Position(), poDesktopCenter);
        EXPECT_EQ(d.Font()->Name(), "宋体");
        EXPECT_EQ(d.Font()->Height(), -16);
        EXPECT_EQ(d.lbl01->Caption(), "急件");
        EXPECT_EQ(d.cbo01->Style(), csDropDownList);
        EXPECT_EQ(d.cbo01->Color(), static_cast<TColor>(0xAFFFFF));
        EXPECT_EQ(d.cbo01->Items()->Text(), "1.一般\r\n2.急件\r\n \r\n");
        EXPECT_EQ(d.lbl02->Caption(), "表单关系人");
        EXPECT_EQ(d.lbl02->FocusControl(), d.ed02);
        EXPECT_EQ(d.ed02->Hint(), "[F2]人员信息查询");
        EXPECT_EQ(d.ed02->Color(), static_cast<TColor>(0xAFFFFF));
        EXPECT_EQ(d.ed02->MaxLength(), 10);
        EXPECT_EQ(d.btn02->F2Control(), d.ed02);
        EXPECT_EQ(d.btn02->GlyphIndex(), 39);
        EXPECT_EQ(d.btn02->Hint(), "人员信息查询");
        EXPECT_EQ(d.btnOK->Caption(), "审核");
        EXPECT_EQ(d.btnOK->ModalResult(), mrOk);
        EXPECT_EQ(d.btnCancel->Caption(), "取消");
        EXPECT_EQ(d.btnCancel->ModalResult(), mrCancel);
        // Shown: the ordinary urgency and the current user.
        EXPECT_EQ(d.cbo01->Text(), "1.一般");
        EXPECT_EQ(d.ed02->Text(), kUser);
        d.btnCancel->Click();
    }, info);
    EXPECT_TRUE(info.IsEmpty()) << "cleared, and unassigned after Cancel";
}

TEST_F(SetOVINFOTest, OkAnswersTheUrgencyAndThePerson) {
    struct Case {
        int item;              // -1: left as shown
        const char* person;    // nullptr: left as shown
        int urgency;
        const char* answered;
    } cases[] = {
        {-1, nullptr, 1, kUser},
        {1, "U02", 2, "U02"},
        {2, nullptr, 3, kUser},   // the blank third item
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.urgency);
        OleVariant info;
        const bool ok = Run([&](TfrmSetOVINFO& d) {
            if (c.item >= 0) d.cbo01->SetItemIndex(c.item);
            if (c.person) d.ed02->SetText(c.person);
            d.btnOK->Click();
        }, info);
        EXPECT_TRUE(ok);
        ASSERT_TRUE(info.IsArray());
        EXPECT_EQ(info[0].AsInteger(), c.urgency);
        EXPECT_EQ(info[1].AsString(), c.answered);
    }
    EXPECT_TRUE(messages.Shown().empty()) << LastText();
}

TEST_F(SetOVINFOTest, APersonMustBeGivenAndBeAUserOfTheCompany) {
    struct Case {
        const char* person;
        const char* message;
    } cases[] = {
        {"", "表单关系人 不可为空"},
        {"U09", "表单关系人 的资料不存在!"},               // another company's user
        {"O'x<../", "表单关系人 的资料不存在!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.person);
        messages.Clear();
        OleVariant info;
        const bool ok = Run([&](TfrmSetOVINFO& d) {
            d.ed02->SetText(c.person);
            messages.Answer(mbOK);
            d.btnOK->Click();
        }, info);
        EXPECT_TRUE(stayedOpen);
        if (*c.person) {
            EXPECT_EQ(focused, "ed02");
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(info.IsEmpty());
        ASSERT_EQ(messages.Shown().size(), 1u);
        EXPECT_NE(LastText().find(c.message), std::string::npos) << LastText();
    }
}

TEST_F(SetOVINFOTest, F2LooksTheUserUp) {
    OleVariant info;
    Run([&](TfrmSetOVINFO& d) {
        pickers->rows.push_back(1);   // the second user of the company's list: U02
        WORD key = VK_F2;
        d.HandleF2Key(key, d.ed02);
        EXPECT_EQ(d.ed02->Text(), "U02");
        ASSERT_FALSE(pickers->asked.empty());
        EXPECT_EQ(pickers->asked.back(), "row QWKMA 2") << "the company's users only";
        d.btnOK->Click();
    }, info);
    ASSERT_TRUE(info.IsArray());
    EXPECT_EQ(info[1].AsString(), "U02");
}

}  // namespace
