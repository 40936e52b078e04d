// The scheme-name dialog over a query dialog of the accounting-period screen: its form, a blank name
// refused, a new name accepted, an existing one replaced only after the question (also when the name
// is typed on a Big5 display while the database keeps GB), and the modal round of AskSchemeName.
#include "dialogs/DocuConditionCF.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "controls/DBLabel.h"
#include "periods/Peri07CF.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/StdCtrls.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

class DocuConditionTest : public TScreenTest {
protected:
    void SetUp() override {
        screen = OpenScreen<TfrmPeri07>();
        // The name dialog stands on the query dialog, which stands on the screen.
        query = new TForm(screen.get());
        query->SetName("QBEForm");
        query->SetCaption("设置查询条件");
    }
    TfrmDocuCondition* Shown() {
        auto* d = new TfrmDocuCondition(query);
        d->AfterConstruction();
        d->Show();
        ProcessUntil([&] { return d->Active(); });
        return d;
    }
    void AddScheme(const std::string& name) {
        env.Exec("INSERT INTO DOCUS (COMPANY, NCONDITION, CREATOR, PROGRAMME, CREATE_DATE, VCONDITION, ActivePage) "
                 "VALUES ('C01', '" + name + "', 'U01', 'PERI07', '20240101', '500\a', 0)");
    }
    std::unique_ptr<TfrmPeri07> screen;
    TForm* query = nullptr;
};

TEST_F(DocuConditionTest, TheFormAndItsAnswers) {
    std::unique_ptr<TfrmDocuCondition> d(Shown());
    EXPECT_EQ(d->Caption(), "设置查询条件") << "the query dialog's caption";
    EXPECT_EQ(d->ClientWidth(), 327);
    EXPECT_EQ(d->ClientHeight(), 177);
    EXPECT_FALSE(d->ReplaceExisting);
    EXPECT_EQ(d->edConName->MaxLength(), 20);
    EXPECT_EQ(d->edConName->Color(), static_cast<TColor>(0xAFFFFF));
    EXPECT_EQ(d->lblConName->FocusControl(), d->edConName);
    EXPECT_EQ(d->btnCancel->ModalResult(), mrCancel);
    EXPECT_TRUE(d->btnCancel->Cancel());
    EXPECT_EQ(d->Brokers, screen->Brokers()) << "the screen's broker, through the query dialog";
    OleVariant cancelled = d->SchemeNameAnswer();
    EXPECT_EQ(cancelled.HighBound(1) - cancelled.LowBound(1), 0);
    EXPECT_EQ(cancelled[0].AsString(), "");
}

TEST_F(DocuConditionTest, BlankNewAndExistingNames) {
    AddScheme("kept");
    struct Case {
        const char* name;
        const char* typed;
        std::vector<TMsgDlgBtn> answers;
        const char* message;   // "" for none
        TModalResult result;
        bool replace;
    } cases[] = {
        {"blank", "   ", {mbOK}, "方案名不可空白!", 0, false},
        {"new", "fresh", {}, "", mrOk, false},
        {"existing, cancelled", "kept", {mbCancel}, "此方案名已存在！是否将原来的方案替换为此方案?", 0, false},
        {"existing, replaced", "kept", {mbOK}, "此方案名已存在！是否将原来的方案替换为此方案?", mrOk, true},
        {"another user's name is new", "theirs", {}, "", mrOk, false},
    };
    AddScheme("theirs");
    env.Exec("UPDATE DOCUS SET CREATOR = 'U09' WHERE NCONDITION = 'theirs'");
    for (const Case& c : cases) {
        std::unique_ptr<TfrmDocuCondition> d(Shown());
        const size_t before = messages.Shown().size();
        for (TMsgDlgBtn b : c.answers) messages.Answer(b);
        d->edConName->SetText(c.typed);
        d->btnOk->Click();
        ASSERT_EQ(messages.Shown().size() - before, std::string(c.message).empty() ? 0u : 1u) << c.name;
        if (*c.message) {
            EXPECT_EQ(Trim(messages.Last().Text), c.message) << c.name << ": the converter's box";
            EXPECT_EQ(messages.Last().Type, c.replace || c.answers[0] == mbCancel ? mtConfirmation : mtError) << c.name;
        }
        EXPECT_EQ(d->ModalResult(), c.result) << c.name << ": the dialog stays unless OK";
        EXPECT_EQ(d->ReplaceExisting, c.replace) << c.name;
        if (c.result == mrOk) {
            OleVariant answer = d->SchemeNameAnswer();
            EXPECT_EQ(answer[0].AsString(), c.typed) << c.name;
            EXPECT_EQ(answer[1].AsBoolean(), c.replace) << c.name;
        }
    }
}

// On a Big5 display over a GB database the name typed is traditional while the store keeps the
// simplified form: the check must ask for the stored form, or an existing scheme goes unnoticed.
TEST_F(DocuConditionTest, TheExistenceCheckAsksForTheStoredFormOfTheName) {
    AddScheme("会计方案");
    std::unique_ptr<TfrmDocuCondition> d(Shown());
    d->QwConverter = new TCodeConverter(d.get(), TCodeConverterSettings::FromCodePages("950", "950", "936", QW_DEVIRIREDU_DIR));
    messages.Answer(mbCancel);
    d->edConName->SetText("會計方案");
    d->btnOk->Click();
    ASSERT_EQ(messages.Shown().size(), 1u) << "the replace question";
    EXPECT_EQ(messages.Last().Type, mtConfirmation);
    EXPECT_EQ(d->ModalResult(), 0);
}

TEST_F(DocuConditionTest, AskSchemeNameShowsTheDialogModally) {
    struct Case {
        const char* name;
        bool ok;
        const char* expected;
    } cases[] = {{"OK", true, "mine"}, {"cancelled", false, ""}};
    for (const Case& c : cases) {
        QTimer::singleShot(0, [&] {
            auto* d = dynamic_cast<TfrmDocuCondition*>(query->FindComponent("frmDocuCondition"));
            ASSERT_NE(d, nullptr);
            d->edConName->SetText("mine");
            if (c.ok)
                d->btnOk->Click();
            else
                d->btnCancel->Click();
        });
        OleVariant answer;
        AskSchemeName(query, answer);
        EXPECT_EQ(answer[0].AsString(), c.expected) << c.name;
        EXPECT_EQ(query->FindComponent("frmDocuCondition"), nullptr) << c.name << ": freed";
    }
}

}  // namespace
