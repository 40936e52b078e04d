// The progress window from its definition, offscreen: the texts it shows (converted for a Big5 display),
// the gauge's range, steps that stop at the maximum, a restart, the text-only window and closing.
#include "controls/ShowStatusCF.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/classes/Graphics.h"
#include "tests/core/TranslationTestRoot.h"

namespace {

class ShowStatusTest : public ::testing::Test {
protected:
    TfrmShowStatus* Create(const std::string& ui) {
        root_ = std::make_unique<TTranslationTestRoot>(true, "[CodePage]\nUICodePage=" + ui + "\nDBCodePage=936\n");
        form_.reset(static_cast<TfrmShowStatus*>(GetClass("TfrmShowStatus")->CreateComponent(nullptr)));
        return form_.get();
    }
    std::unique_ptr<TTranslationTestRoot> root_;
    std::unique_ptr<TfrmShowStatus> form_;
};

TEST_F(ShowStatusTest, ShowsTheTextAndStepsTheGaugeWithinItsRange) {
    TfrmShowStatus* f = Create("936");
    EXPECT_EQ(f->Caption(), "Status");
    EXPECT_EQ(f->ClientWidth(), 501);
    EXPECT_EQ(f->Label1->Caption(), "处理进度");
    EXPECT_EQ(f->StatusBar->ForeColor(), clBlue);
    EXPECT_EQ(f->StatusBar->BackColor(), clWindow);
    EXPECT_EQ(f->StatusBar->Width(), 460);

    f->ShowProgress("查询结果转 Excel 文件进度", 0, 3);
    EXPECT_TRUE(f->Visible());
    EXPECT_EQ(f->Caption(), "查询结果转 Excel 文件进度");
    EXPECT_EQ(f->Label1->Caption(), "查询结果转 Excel 文件进度");
    EXPECT_TRUE(f->StatusBar->Visible());
    for (int i = 0; i < 5; ++i) f->StepIt();
    EXPECT_EQ(f->StatusBar->Progress(), 3) << "steps past the range leave the gauge at its maximum";
    EXPECT_EQ(f->StatusBar->PercentDone(), 100);

    // Again: the new texts, the gauge restarted at the new minimum (above the old maximum).
    f->ShowProgress("第二次", 5, 10);
    EXPECT_EQ(f->Label1->Caption(), "第二次");
    EXPECT_EQ(f->StatusBar->MinValue(), 5);
    EXPECT_EQ(f->StatusBar->MaxValue(), 10);
    EXPECT_EQ(f->StatusBar->Progress(), 5);
    f->StepIt();
    EXPECT_EQ(f->StatusBar->Progress(), 6);

    f->ShowProgress("只有文字", 0, 0);
    EXPECT_FALSE(f->StatusBar->Visible()) << "a range of 0 to 0 shows no gauge";
    EXPECT_TRUE(f->Visible());
    f->CloseProgress();
    EXPECT_FALSE(f->Visible());
}

TEST_F(ShowStatusTest, TextsAreConvertedForABig5Display) {
    TfrmShowStatus* f = Create("950");
    f->ShowProgress("会计期间", 0, 1);
    EXPECT_EQ(f->Caption(), "會計期間");
    EXPECT_EQ(f->Label1->Caption(), "會計期間");
    EXPECT_EQ(f->Label1->Font()->Charset(), CHINESEBIG5_CHARSET);
    f->CloseProgress();
}

TEST_F(ShowStatusTest, TheGaugePaintsItsProgress) {
    TfrmShowStatus* f = Create("936");
    f->ShowProgress("x", 0, 4);
    f->StepIt();
    f->StepIt();
    const QImage image = f->StatusBar->Grab();
    // Half the bar is the bar's colour, the far end the background.
    EXPECT_EQ(QColor(image.pixel(image.width() / 4, 3)), ToQColor(clBlue));
    EXPECT_EQ(QColor(image.pixel(image.width() * 3 / 4, 3)), ToQColor(clWindow));
    f->CloseProgress();
}

}  // namespace
