// TExtPageControl: its own active and inactive tab look, and OnDrawTab in its place with the tab
// index counted over visible tabs.
#include "controls/ExtPage.h"

#include <QTabBar>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "platform/ui/Forms.h"

namespace {

// qtIndex is Qt's own index, which also counts hidden tabs, unlike the index OnDrawTab receives.
// The rectangle is moved from tab bar to tab widget coordinates to match the grabbed picture.
QRect TabRect(TPageControl* pc, int qtIndex) {
    QTabBar* bar = pc->Tabs()->tabBar();
    return bar->tabRect(qtIndex).translated(bar->mapTo(pc->Tabs(), QPoint(0, 0)));
}

// QRect's bottom() and right() are the last pixels inside, hence <= in both loops. One exact match
// is enough, which suits thin text of which few pixels have the pure colour.
bool HasColour(const QImage& picture, const QRect& area, TColor colour) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (FromQColor(picture.pixelColor(x, y)) == ColorToRGB(colour)) return true;
    return false;
}

}  // namespace

class ExtPageTest : public ::testing::Test {
protected:
    TForm* form = new TForm(nullptr);
    TExtPageControl* pages = new TExtPageControl(form);
    TTabSheet* sheets[3] = {new TTabSheet(form), new TTabSheet(form), new TTabSheet(form)};
    void SetUp() override {
        pages->SetParent(form);
        pages->SetBounds(0, 0, 320, 200);
        const char* captions[] = {"单头(&H)", "单身(&B)", "其他"};
        for (int i = 0; i < 3; ++i) {
            // The sheets join in array order, so sheets[i] is also the tab with Qt index i.
            sheets[i]->SetPageControl(pages);
            sheets[i]->SetCaption(captions[i]);
        }
    }
    void TearDown() override { delete form; }
};

TEST_F(ExtPageTest, DrawsTheActiveAndInactiveLook) {
    EXPECT_FALSE(pages->OwnerDraw());  // the property stays; the tabs are owner-drawn anyway
    pages->SetActivePage(sheets[1]);
    QImage picture = pages->Grab();
    QRect active = TabRect(pages, 1), inactive = TabRect(pages, 0);
    // The active tab is filled inset by 2, the inactive one to its edges.
    EXPECT_EQ(FromQColor(picture.pixelColor(active.topLeft() + QPoint(2, 2))), ColorToRGB(clActiveCaption));
    // One pixel further out than the filled corner at (2, 2) the caption colour must be missing,
    // which pins the inset at exactly 2.
    EXPECT_NE(FromQColor(picture.pixelColor(active.topLeft() + QPoint(1, 1))), ColorToRGB(clActiveCaption));
    EXPECT_EQ(FromQColor(picture.pixelColor(inactive.topLeft())), ColorToRGB(clInactiveCaption));
    EXPECT_EQ(FromQColor(picture.pixelColor(inactive.bottomRight())), ColorToRGB(clInactiveCaption));
    EXPECT_TRUE(HasColour(picture, active, clCaptionText));
    EXPECT_TRUE(HasColour(picture, inactive, clInactiveCaptionText));
    // The active tab's text colour must not turn up on an inactive tab, so the two looks cannot
    // have been mixed.
    EXPECT_FALSE(HasColour(picture, inactive, clCaptionText));
}

TEST_F(ExtPageTest, OnDrawTabGetsTheTabIndexOfVisibleTabs) {
    // With the first sheet hidden, visible tab 0 is sheets[1] and tab 1 is sheets[2]; PageOfTab
    // turns the index back into a sheet.
    sheets[0]->SetTabVisible(false);
    pages->SetActivePage(sheets[2]);
    std::vector<std::pair<TTabSheet*, bool>> drawn;
    pages->OnDrawTab = TDrawTabEvent(this, "draw", [&](TPageControl* c, int tab, const TRect& r, bool active) {
        drawn.emplace_back(c->PageOfTab(tab), active);
        c->Canvas()->Brush.Color = clLime;
        c->Canvas()->FillRect(r);
    });
    QImage picture = pages->Grab();
    // Comparing the whole list also requires that one grab draws each visible tab once, from left
    // to right, and the hidden one not at all.
    EXPECT_EQ(drawn, (std::vector<std::pair<TTabSheet*, bool>>{{sheets[1], false}, {sheets[2], true}}));
    // The handler draws in place of the own look.
    EXPECT_EQ(FromQColor(picture.pixelColor(TabRect(pages, 2).topLeft() + QPoint(2, 2))), clLime);
    // The handler got this tab as index 1, but Qt still counts it as 2. It filled the whole
    // rectangle, so any active caption colour left would come from the built-in look.
    EXPECT_FALSE(HasColour(picture, TabRect(pages, 2), clActiveCaption));
}

TEST(ExtPageClass, IsRegisteredWithOnDrawTab) {
    TForm form(nullptr);
    // Creates the control by class name, as a form definition would, with the form as owner; the
    // form's destructor frees it.
    auto* pages = dynamic_cast<TExtPageControl*>(GetClass("TExtPageControl")->CreateComponent(&form));
    ASSERT_NE(pages, nullptr);
    EXPECT_NE(GetPropInfo(pages, "OnDrawTab"), nullptr);
    EXPECT_NE(GetPropInfo(pages, "ActivePage"), nullptr);
}
