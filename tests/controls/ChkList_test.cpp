// TFCheckListBox: the glyph rules, the flags and their event, toggling by a click on the glyph and by
// Space, and what an item paints.
#include "controls/ChkList.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QMouseEvent>

#include "platform/ui/Forms.h"
#include "tests/platform/ui/support/UiTestSupport.h"

namespace {

// Both events go through sendEvent, so their handlers have finished when the call returns and the
// tests can check flags without running an event loop. x and y are viewport coordinates, the same
// system ItemRect uses. The release passes NoButton as its held buttons, since Qt reports the
// state after the button went up.
void ClickViewport(TFCheckListBox* list, int x, int y) {
    QWidget* target = list->List()->viewport();
    const QPointF local(x, y), global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Right and bottom are exclusive, so Rect(4, 51, 22, 69) covers 18 x 18 pixels. ColorToRGB turns
// system colours such as clHighlightText into plain RGB first; the match is exact, so blended edge
// pixels of a glyph do not count.
int Count(const QImage& picture, const TRect& area, TColor colour) {
    int n = 0;
    for (int y = area.Top; y < area.Bottom; ++y)
        for (int x = area.Left; x < area.Right; ++x)
            if (FromQColor(picture.pixelColor(x, y)) == ColorToRGB(colour)) ++n;
    return n;
}

}  // namespace

TEST(ChkListRules, GlyphByStyleAndFlag) {
    // Styles 1 and 2 share one pair of glyphs with the flag reversed, and so do 3 and 4: style 1
    // checked and style 2 unchecked both give 254 in red. The styles outside 1 to 4 expect
    // character 0, meaning no glyph.
    struct Case {
        int style;
        bool checked;
        int glyph;
        TColor colour;
    } cases[] = {
        {1, true, 254, clRed}, {1, false, 168, clBlack}, {2, true, 168, clBlack}, {2, false, 254, clRed},
        {3, true, 233, clRed}, {3, false, 234, clBlack}, {4, true, 234, clBlack}, {4, false, 233, clRed},
        {0, true, 0, clBlack}, {-1, false, 0, clBlack}, {5, true, 0, clBlack},
    };
    for (const Case& c : cases) {
        const TCheckGlyph g = CheckGlyphFor(c.style, c.checked);
        EXPECT_EQ(g.Char, c.glyph) << c.style << " " << c.checked;
        EXPECT_EQ(g.Color, c.colour) << c.style << " " << c.checked;
    }
    // The box stands 4 pixels from the left and is centred in the height: (24 - 18) / 2 = 3, so it
    // runs from 48 + 3 = 51 to 69. With size 11 the spare 13 pixels halve to 6, and the odd pixel
    // stays below the box.
    EXPECT_EQ(CheckGlyphRect(Rect(0, 48, 200, 72), 24, 18), Rect(4, 51, 22, 69));
    EXPECT_EQ(CheckGlyphRect(Rect(0, 0, 200, 24), 24, 11), Rect(4, 6, 15, 17));
}

class ChkListTest : public ::testing::Test {
protected:
    // The form owns the list, so deleting the form in TearDown frees both. Members are initialised
    // in declaration order, so form must stay above list.
    TForm* form = new TForm(nullptr);
    TFCheckListBox* list = new TFCheckListBox(form);
    std::vector<int> checks;
    void SetUp() override {
        form->SetBounds(0, 0, 300, 200);
        list->SetParent(form);
        list->SetBounds(0, 0, 240, 150);
        list->SetName("lstSort");
        list->Items()->SetCommaText("MG001,MG002,MG003");
        // Records the item index of each event, so a test can check both how often OnCheck fired
        // and in which order.
        list->OnCheck = TCheckEvent(this, "check", [this](TObject*, int i) { checks.push_back(i); });
        form->Show();
        QApplication::processEvents();
    }
    void TearDown() override { delete form; }
};

TEST_F(ChkListTest, ConstructionAndSettings) {
    TFCheckListBox fresh(nullptr);
    EXPECT_EQ(fresh.Style(), lbOwnerDrawFixed);
    EXPECT_EQ(fresh.ItemHeight(), 24);
    EXPECT_EQ(fresh.BoxSize(), 18);
    EXPECT_EQ(fresh.CheckStyle(), 1);
    EXPECT_EQ(fresh.BarColor(), clActiveCaption);
    EXPECT_EQ(fresh.Font()->Name(), "宋体");
    EXPECT_EQ(fresh.Font()->Size(), 11);
    // A size above the item height of 24 is cut down to it rather than refused, so 30 reads back
    // as 24.
    fresh.SetBoxSize(30);
    EXPECT_EQ(fresh.BoxSize(), 24) << "no larger than the item height";
    fresh.SetBoxSize(12);
    EXPECT_EQ(fresh.BoxSize(), 12);
    const TClassInfo* info = GetClass("TFCheckListBox");
    ASSERT_NE(info, nullptr);
    for (const char* name : {"BarColor", "BoxSize", "CheckStyle", "OnCheck", "Items", "ItemHeight", "OnDrawItem"})
        EXPECT_NE(GetPropInfo(&fresh, name), nullptr) << name;
}

TEST_F(ChkListTest, FlagsAndTheirEvent) {
    EXPECT_FALSE(list->GetChecked(1)) << "a new item's flag";
    EXPECT_FALSE(list->GetChecked(7)) << "no item";
    list->SetChecked(1, true);
    EXPECT_TRUE(list->GetChecked(1));
    list->SetChecked(1, true);
    EXPECT_TRUE(list->GetChecked(1));
    list->ToggleChecked(2);
    EXPECT_TRUE(list->GetChecked(2));
    EXPECT_EQ(checks, (std::vector<int>{1, 1, 2})) << "the same value still fires";
    // The flags before this are off, on, on. Removing item 0 moves the other two up, and the item
    // added next lands on index 2, which was on a moment ago; it must still start unchecked.
    list->Items()->Delete(0);
    EXPECT_TRUE(list->GetChecked(0)) << "the flag goes with its item";
    list->Items()->Add("MG009");
    EXPECT_FALSE(list->GetChecked(2));
}

TEST_F(ChkListTest, ClickOnTheGlyphAndSpaceToggle) {
    const TRect item = list->ItemRect(1);
    // x = 10 lies inside the glyph box, which spans 4 to 22, and 12 is half the item height. The
    // next click, at 120, is well past the box.
    ClickViewport(list, 10, item.Top + 12);
    EXPECT_TRUE(list->GetChecked(1));
    ClickViewport(list, 120, item.Top + 12);
    EXPECT_TRUE(list->GetChecked(1)) << "a click on the text only selects";
    EXPECT_EQ(list->ItemIndex(), 1);
    // Same x as a glyph click but 30 pixels below the last item, so only the lack of an item there
    // keeps the flags and the event list unchanged.
    ClickViewport(list, 10, list->ItemRect(2).Bottom + 30);
    EXPECT_EQ(checks, (std::vector<int>{1}));
    list->SetFocus();
    // Space acts on the current item, which is still item 1 from the click on its text, so its
    // flag goes back to off and index 1 is reported again.
    PressKey(list, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_FALSE(list->GetChecked(1));
    EXPECT_EQ(checks, (std::vector<int>{1, 1}));
    // Style 0 draws no glyph, but the glyph box still toggles the flag.
    list->SetCheckStyle(0);
    ClickViewport(list, 10, list->ItemRect(0).Top + 12);
    EXPECT_TRUE(list->GetChecked(0));
}

TEST_F(ChkListTest, ItemsPaintTheirGlyphAndText) {
    // One picture covers three states: item 0 checked, item 1 unchecked and item 2 selected.
    list->SetChecked(0, true);
    list->SetItemIndex(2);
    list->SetBarColor(clLime);
    QImage picture = list->Grab();
    const QPoint origin = list->List()->viewport()->mapTo(list->Widget(), QPoint(0, 0));
    // ItemRect counts from the viewport while the grabbed picture starts at the outer widget, so
    // each rectangle is shifted by the viewport's offset before pixels are read.
    auto area = [&](const TRect& r) { return Rect(r.Left + origin.x(), r.Top + origin.y(), r.Right + origin.x(), r.Bottom + origin.y()); };
    const TRect box0 = area(CheckGlyphRect(list->ItemRect(0), 24, 18));
    const TRect box1 = area(CheckGlyphRect(list->ItemRect(1), 24, 18));
    EXPECT_GT(Count(picture, box0, clRed), 0) << "a checked item of style 1 shows a red glyph";
    EXPECT_EQ(Count(picture, box1, clRed), 0);
    EXPECT_GT(Count(picture, box1, clBlack), 0);
    const TRect item2 = area(list->ItemRect(2));
    EXPECT_GT(Count(picture, item2, clLime), 100) << "the bar colour behind a selected item";
    // Starts at 26, past the glyph box that ends at 22, so the highlight colour found here comes
    // from the text and not from a glyph.
    EXPECT_GT(Count(picture, Rect(item2.Left + 26, item2.Top, item2.Right, item2.Bottom), clHighlightText), 0);

    list->SetCheckStyle(0);
    picture = list->Grab();
    EXPECT_EQ(Count(picture, box0, clRed), 0) << "style 0 draws no glyph";
    EXPECT_GT(Count(picture, Rect(box0.Left + 4, box0.Top, box0.Left + 30, box0.Bottom), clBlack), 0)
        << "the text starts 8 pixels from the left";
}
