// TQWCheckBox: the caption tables for both alignments, the 9-point caption two pixels lower, the
// accelerator and the repaint after enabling.
#include "controls/QWCheckBox.h"

#include <QCheckBox>
#include <gtest/gtest.h>

#include "platform/ui/Forms.h"
#include "tests/platform/ui/support/UiTestSupport.h"

namespace {

// Returns the topmost row holding a pixel that differs from the background at column fromX or to
// the right of it, or -1 if there is none. Starting at fromX keeps the box itself out of the
// search; partly blended edge pixels count as ink.
int FirstInkRow(const QImage& picture, int fromX, TColor background) {
    for (int y = 0; y < picture.height(); ++y)
        for (int x = fromX; x < picture.width(); ++x)
            if (FromQColor(picture.pixelColor(x, y)) != background) return y;
    return -1;
}

// Counts paints and still does the real painting, so Grab returns the normal picture.
class TCountingCheckBox : public TQWCheckBox {
public:
    using TQWCheckBox::TQWCheckBox;
    int paints = 0;

protected:
    void Paint() override {
        ++paints;
        TQWCheckBox::Paint();
    }
};

}  // namespace

// Several rows sit on both sides of a step in the size table: 44 and 60 share a place while 61
// moves on, and 80 differs from 81. Size 0 lands in the same place as 81.
TEST(QWCheckBoxCaption, CaptionLeftOfTheBoxByFontSize) {
    // 97 x 17 with a caption of 4 bytes: W = 97 - 24 = 73, so right - W = 24.
    struct Case {
        int size, height, right, top;
    } cases[] = {
        {9, 17, 24, 2},    {11, 17, 24, 2},  {13, 17, 24, 2},  {15, 17, 24, 2},  {12, 17, 38, 0},
        {16, 17, 14, 1},   {17, 17, 14, 1},  {18, 17, 24, 0},  {23, 17, 24, 0},  {24, 17, 20, -2},
        {30, 17, 18, -4},  {36, 17, 16, -6}, {42, 17, 14, -8}, {44, 17, 12, -10}, {60, 17, 12, -10},
        {61, 17, 4, -18},  {80, 17, 4, -18}, {81, 17, -1, -23}, {0, 17, -1, -23},
        {5, 17, 24, 2},    // 1-8: the 9-point place, so the caption stays inside the control
        {9, 30, 24, 8},    // (30 - 17) / 2 = 6
        {9, 10, 24, -1},   // (10 - 17) / 2 rounds toward zero: -3, not -4
    };
    for (const Case& c : cases) {
        TQWCheckBoxCaption place = QWCheckBoxCaptionLayout(Rect(0, 0, 97, c.height), c.size, taLeftJustify, 4);
        EXPECT_EQ(place.Text, Rect(0, c.top, c.right, c.height)) << c.size << " " << c.height;
        // The erased area is the text rectangle grown by 4 on each side: for size 9 and height 17,
        // (0, 2, 24, 17) becomes (-4, -2, 28, 21).
        EXPECT_EQ(place.Erase, Rect(-4, c.top - 4, c.right + 4, c.height + 4)) << c.size;
        // Only the alignment bit is compared; other flags may change without failing the test.
        EXPECT_EQ(place.Flags & DT_RIGHT, unsigned(DT_RIGHT));
    }
}

TEST(QWCheckBoxCaption, CaptionRightOfTheBox) {
    struct Case {
        int size;
        TRect text;
    } cases[] = {{9, Rect(19, 2, 97, 17)}, {10, Rect(19, 0, 97, 17)}, {8, Rect(17, 0, 97, 17)}, {24, Rect(23, 0, 97, 17)}};
    // Here the size moves the left edge, while right and bottom stay at 97 and 17. Only the
    // 9-point caption starts at y 2, so its erased area is (15, -2, 101, 21).
    for (const Case& c : cases) {
        TQWCheckBoxCaption place = QWCheckBoxCaptionLayout(Rect(0, 0, 97, 17), c.size, taRightJustify, 4);
        EXPECT_EQ(place.Text, c.text) << c.size;
        EXPECT_EQ(place.Erase, Rect(c.text.Left - 4, c.text.Top - 4, 101, 21)) << c.size;
    }
}

class QWCheckBoxTest : public ::testing::Test {
protected:
    TForm* form = new TForm(nullptr);
    TCountingCheckBox* box = new TCountingCheckBox(form);
    void SetUp() override {
        box->SetParent(form);
        box->SetCaption("启用(&E)");
        box->SetColor(clWhite);
        box->Font()->SetColor(clBlack);
    }
    // The form owns the box and the controls a test adds, so deleting it frees them too.
    void TearDown() override { delete form; }
};

TEST_F(QWCheckBoxTest, ANinePointCaptionIsDrawnFromYTwo) {
    box->Font()->SetSize(9);
    // The same caption drawn at the top of a blank picture shows where the font puts its first ink.
    QImage reference(box->Width(), box->Height(), QImage::Format_RGB888);
    reference.fill(Qt::white);
    TCanvas canvas(&reference);
    canvas.Font.Assign(box->Font());
    // Starts at x 19, where the layout puts a 9-point caption right of the box, so both pictures
    // are searched from the same column.
    TRect r = Rect(19, 0, box->Width(), box->Height());
    canvas.DrawText(box->Caption(), r, DT_LEFT | DT_TOP);
    const int atTop = FirstInkRow(reference, 19, clWhite);
    ASSERT_GE(atTop, 0);
    EXPECT_EQ(FirstInkRow(box->Grab(), 19, clWhite), atTop + 2);
    box->Font()->SetSize(10);
    // A 10-point caption starts at y 0, but its first ink may lie a row lower than the 9-point
    // one. One row of slack allows for that and still tells it from the offset of two.
    EXPECT_LE(FirstInkRow(box->Grab(), 19, clWhite), atTop + 1);
    EXPECT_TRUE(box->CheckBox()->text().isEmpty());  // the system draws the box only
}

TEST_F(QWCheckBoxTest, TheAcceleratorFocusesAndClicks) {
    auto* edit = new TEdit(form);
    edit->SetParent(form);
    edit->SetTop(40);
    int clicks = 0;
    box->OnClick = TNotifyEvent(this, "click", [&](TObject*) { ++clicks; });
    form->Show();
    edit->SetFocus();
    // The key goes to the edit, which has the focus; Alt+E matches the "&E" in the caption. The
    // box must take focus and toggle with a single click event, and the "e" must not end up in the
    // edit.
    PressKey(edit, Qt::Key_E, Qt::AltModifier, "e");
    EXPECT_TRUE(box->Focused());
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(edit->Text(), "");
}

TEST_F(QWCheckBoxTest, EnablingRepaintsAtOnce) {
    form->Show();
    // Handles the first paints before the count is taken. No messages are processed after
    // SetEnabled, so the additional paint has to happen inside that call.
    ProcessMessages();
    int before = box->paints;
    box->SetEnabled(false);
    EXPECT_GT(box->paints, before);
}
