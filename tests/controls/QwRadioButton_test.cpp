// TQwRadioButton: its own kind of exclusion, tab stops, clicks, the caption offset table and the
// caption painted over the system's button, the accelerator and the repaint after enabling.
#include "controls/QwRadioButton.h"

#include <QRadioButton>
#include <gtest/gtest.h>

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "tests/platform/ui/support/UiTestSupport.h"

namespace {

// Counts its paints; can check itself with clicks disabled.
class TCountingRadio : public TQwRadioButton {
public:
    using TQwRadioButton::TQwRadioButton;
    int paints = 0;
    void CheckSilently() {
        SetClicksDisabled(true);
        SetChecked(true);
        SetClicksDisabled(false);
    }

protected:
    void Paint() override {
        ++paints;
        TQwRadioButton::Paint();
    }
};

// The columns of a picture that hold anything but the background colour.
std::vector<int> InkColumns(const QImage& picture, TColor background) {
    std::vector<int> columns;
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < picture.height(); ++y)
            if (FromQColor(picture.pixelColor(x, y)) != background) {
                columns.push_back(x);
                break;
            }
    return columns;
}

}  // namespace

class QwRadioButtonTest : public ::testing::Test {
protected:
    TForm* form = new TForm(nullptr);
    TPanel* group = new TPanel(form);
    TCountingRadio* up = new TCountingRadio(form);
    TCountingRadio* down = new TCountingRadio(form);
    TRadioButton* platformRadio = new TRadioButton(form);
    TQwRadioButton* elsewhere = new TQwRadioButton(form);
    std::vector<std::string> clicks;
    void SetUp() override {
        group->SetBounds(0, 0, 300, 100);
        group->SetParent(form);
        up->SetParent(group);
        up->SetCaption("向上(&U)");
        down->SetParent(group);
        down->SetTop(20);
        down->SetCaption("向下(&D)");
        platformRadio->SetParent(group);
        platformRadio->SetTop(40);
        elsewhere->SetParent(form);
        elsewhere->SetTop(120);
        for (auto* r : {static_cast<TQwRadioButton*>(up), static_cast<TQwRadioButton*>(down), elsewhere})
            r->OnClick = TNotifyEvent(this, "click", [this, r](TObject*) { clicks.push_back(r->Caption()); });
    }
    void TearDown() override { delete form; }
};

TEST_F(QwRadioButtonTest, Construction) {
    EXPECT_EQ(up->Width(), 113);
    EXPECT_EQ(up->Height(), 17);
    EXPECT_EQ(up->Alignment(), taRightJustify);
    EXPECT_FALSE(up->Checked());
    EXPECT_FALSE(up->TabStop());
    EXPECT_FALSE(up->RadioButton()->autoExclusive());
    EXPECT_TRUE(up->RadioButton()->text().isEmpty());  // no Qt mnemonic beside the dialog character
}

TEST_F(QwRadioButtonTest, CheckingUnchecksItsOwnKindOnly) {
    platformRadio->SetChecked(true);
    elsewhere->SetChecked(true);
    clicks.clear();
    down->SetChecked(true);
    up->SetChecked(true);
    EXPECT_TRUE(up->Checked());
    EXPECT_FALSE(down->Checked());
    EXPECT_FALSE(down->RadioButton()->isChecked());
    EXPECT_TRUE(platformRadio->Checked());  // a platform radio button of the same parent is left alone
    EXPECT_TRUE(elsewhere->Checked());      // another parent is another group
    EXPECT_TRUE(up->TabStop());
    EXPECT_FALSE(down->TabStop());
    EXPECT_EQ(clicks, (std::vector<std::string>{"向下(&D)", "向上(&U)"}));  // unchecking fires nothing
    up->SetChecked(true);  // no change, no click
    EXPECT_EQ(clicks.size(), 2u);
    down->CheckSilently();
    EXPECT_TRUE(down->Checked());
    EXPECT_FALSE(up->Checked());
    EXPECT_EQ(clicks.size(), 2u);
}

TEST_F(QwRadioButtonTest, TheSystemButtonsClickChecksAndNeverUnchecks) {
    down->RadioButton()->click();
    EXPECT_TRUE(down->Checked());
    down->RadioButton()->click();  // Qt would toggle a checkable button off
    EXPECT_TRUE(down->Checked());
    EXPECT_TRUE(down->RadioButton()->isChecked());
    EXPECT_EQ(clicks, std::vector<std::string>{"向下(&D)"});
}

TEST(QwRadioCaption, OffsetByFontSize) {
    struct Case {
        int size, offset;
    } cases[] = {{1, 17},  {8, 17},  {9, 19},  {15, 19}, {16, 20}, {17, 20}, {18, 21}, {23, 21}, {24, 23},
                 {29, 23}, {30, 25}, {35, 25}, {36, 27}, {41, 27}, {42, 29}, {43, 29}, {44, 31}, {60, 31},
                 {61, 39}, {80, 39}, {81, 44}, {0, 44},  {-3, 44}};
    for (const Case& c : cases) EXPECT_EQ(CaptionOffsetForFontSize(c.size), c.offset) << c.size;
    EXPECT_EQ(QwRadioCaptionRect(Rect(0, 0, 113, 17), 9, false), Rect(19, 0, 113, 17));
    EXPECT_EQ(QwRadioCaptionRect(Rect(0, 0, 113, 17), 9, true), Rect(0, 0, 94, 17));
}

TEST_F(QwRadioButtonTest, TheCaptionIsPaintedOverTheSystemsButton) {
    up->SetColor(clWhite);
    up->Font()->SetSize(9);
    up->Font()->SetColor(clBlack);
    std::vector<int> ink = InkColumns(up->Grab(), clWhite);
    ASSERT_FALSE(ink.empty());
    EXPECT_LT(ink.front(), 15);  // the system's button
    int captionStart = -1;
    for (int x : ink) {
        EXPECT_FALSE(x >= 15 && x < 19) << x;  // erased between the button and the caption
        if (x >= 19 && captionStart < 0) captionStart = x;
    }
    EXPECT_GE(captionStart, 19);
    EXPECT_GE(up->paints, 1);

    // The caption left of the button: the button moves to the right edge, the caption before it.
    up->SetAlignment(taLeftJustify);
    EXPECT_TRUE(up->CaptionLeft());
    ink = InkColumns(up->Grab(), clWhite);
    ASSERT_FALSE(ink.empty());
    EXPECT_GT(ink.back(), 113 - 15);
    for (int x : ink) EXPECT_FALSE(x >= 113 - 19 && x < 113 - 15) << x;
    up->SetBiDiMode(bdRightToLeft);  // right-to-left reading mirrors it back
    EXPECT_FALSE(up->CaptionLeft());
    EXPECT_EQ(up->GetControlsAlignment(), taRightJustify);
    up->SetAlignment(taRightJustify);
    EXPECT_EQ(up->GetControlsAlignment(), taLeftJustify);
}

TEST_F(QwRadioButtonTest, TheAcceleratorFocusesAndChecks) {
    auto* edit = new TEdit(form);
    edit->SetParent(form);
    edit->SetTop(150);
    form->Show();
    edit->SetFocus();
    PressKey(edit, Qt::Key_D, Qt::AltModifier, "d");
    EXPECT_TRUE(down->Focused());
    EXPECT_TRUE(down->Checked());
    EXPECT_EQ(edit->Text(), "");
    EXPECT_EQ(clicks, std::vector<std::string>{"向下(&D)"});
    up->SetEnabled(false);  // cannot take the focus: the character is not taken
    PressKey(down, Qt::Key_U, Qt::AltModifier, "u");
    EXPECT_FALSE(up->Checked());
    EXPECT_TRUE(down->Focused());
}

TEST_F(QwRadioButtonTest, EnablingRepaintsAtOnce) {
    form->Show();
    ProcessMessages();
    int before = up->paints;
    up->SetEnabled(false);
    EXPECT_GT(up->paints, before);
    before = up->paints;
    up->SetEnabled(true);
    EXPECT_GT(up->paints, before);
}

TEST(QwRadioButtonClass, IsRegisteredWithItsProperties) {
    TForm form(nullptr);
    auto* r = dynamic_cast<TQwRadioButton*>(GetClass("TQwRadioButton")->CreateComponent(&form));
    ASSERT_NE(r, nullptr);
    SetPropValue(r, "Alignment", "taLeftJustify");
    SetPropValue(r, "Checked", true);
    EXPECT_EQ(r->Alignment(), taLeftJustify);
    EXPECT_TRUE(r->Checked());
}
