// Page controls, status bars and tool bars.
#include "platform/ui/ComCtrls.h"

#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

class PageControlTest : public ::testing::Test {
protected:
    TForm* form = new TForm(nullptr);
    TPageControl* pages = new TPageControl(form);
    TTabSheet* sheets[3] = {new TTabSheet(form), new TTabSheet(form), new TTabSheet(form)};
    TEdit* onSecond = new TEdit(form);
    void SetUp() override {
        pages->SetParent(form);
        const char* captions[] = {"浏览", "编辑", "明细"};
        for (int i = 0; i < 3; ++i) {
            sheets[i]->SetPageControl(pages);
            sheets[i]->SetCaption(captions[i]);
        }
        onSecond->SetParent(sheets[1]);
        onSecond->SetTabStop(true);
    }
    void TearDown() override { delete form; }
};

TEST_F(PageControlTest, OnlyTheActiveSheetIsVisible) {
    EXPECT_EQ(pages->ActivePage(), sheets[0]);
    EXPECT_EQ(pages->Tabs()->tabText(1).toStdString(), "编辑");
    EXPECT_FALSE(sheets[1]->Visible());
    EXPECT_TRUE(onSecond->Visible());  // the control keeps its own flag
    EXPECT_FALSE(onSecond->CanFocus());
    pages->SetActivePage(sheets[1]);
    EXPECT_TRUE(sheets[1]->Visible());
    EXPECT_FALSE(sheets[0]->Visible());
    EXPECT_TRUE(onSecond->CanFocus());
    EXPECT_EQ(pages->Tabs()->currentWidget(), sheets[1]->Widget());
}

TEST_F(PageControlTest, HidingTheActiveTabMovesToTheNextVisibleOne) {
    pages->SetActivePage(sheets[1]);
    sheets[1]->SetTabVisible(false);
    EXPECT_EQ(pages->ActivePage(), sheets[2]);
    EXPECT_EQ(pages->FindNextPage(sheets[2], true, true), sheets[0]);
    EXPECT_EQ(pages->FindNextPage(sheets[0], true, false), sheets[1]);
}

TEST_F(PageControlTest, APageWhoseTabIsHiddenStaysShownWhenNoOtherTabIsLeftAndIsFilledByItsControls) {
    form->SetBounds(0, 0, 300, 200);
    pages->SetAlign(alClient);
    auto* filler = new TEdit(form);
    filler->SetParent(sheets[0]);
    filler->SetAlign(alClient);
    form->Show();
    sheets[1]->SetTabVisible(false);
    sheets[2]->SetTabVisible(false);
    sheets[0]->SetTabVisible(false);
    EXPECT_EQ(pages->ActivePage(), sheets[0]);
    QApplication::processEvents();
    EXPECT_TRUE(sheets[0]->Widget()->isVisible());
    // The tab widget sizes the page; the sheet's bounds follow, so its aligned control fills it.
    EXPECT_EQ(sheets[0]->Width(), sheets[0]->Widget()->width());
    EXPECT_GT(filler->Width(), 100);
    EXPECT_EQ(filler->Width(), sheets[0]->Widget()->width());
    pages->SetActivePage(sheets[2]);   // code may still show a page without a tab
    EXPECT_TRUE(sheets[2]->Widget()->isVisible());
    EXPECT_FALSE(sheets[0]->Widget()->isVisible());
}

TEST_F(PageControlTest, UserChoiceAsksOnChangingFirst) {
    std::vector<std::string> log;
    bool allow = false;
    pages->OnChanging = TTabChangingEvent(this, "ch", [&](TObject*, bool& a) {
        log.push_back("changing");
        a = allow;
    });
    pages->OnChange = TNotifyEvent(this, "c", [&](TObject*) { log.push_back("change"); });
    pages->Tabs()->setCurrentIndex(2);  // as a click on the tab
    EXPECT_EQ(pages->ActivePage(), sheets[0]);
    EXPECT_EQ(pages->Tabs()->currentIndex(), 0);  // refused: the old tab again
    allow = true;
    pages->Tabs()->setCurrentIndex(2);
    EXPECT_EQ(pages->ActivePage(), sheets[2]);
    pages->SetActivePage(sheets[0]);  // from code: no events
    EXPECT_EQ(log, (std::vector<std::string>{"changing", "changing", "change"}));
}

TEST_F(PageControlTest, FreeingTheActiveSheetActivatesAnother) {
    pages->SetActivePage(sheets[1]);
    delete sheets[1];
    EXPECT_EQ(pages->PageCount(), 2);
    EXPECT_EQ(pages->ActivePage(), sheets[2]);
}

TEST(StatusBar, PanelsShowTheirTexts) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    auto* bar = new TStatusBar(&form);
    bar->SetParent(&form);
    for (const char* t : {"浏览", "", "单据笔数", "1/10", "127.0.0.1 - 211"}) bar->Panels()->Add()->SetText(t);
    EXPECT_EQ(bar->Panels()->Count(), 5);
    EXPECT_EQ(bar->ShownText(0), "浏览");
    bar->Panels()->Items(3)->SetText("2/10");
    EXPECT_EQ(bar->ShownText(3), "2/10");
    EXPECT_THROW(bar->Panels()->Items(5), EListError);
    bar->Panels()->Delete(1);
    EXPECT_EQ(bar->ShownText(1), "单据笔数");
    EXPECT_EQ(bar->Top(), 300 - bar->Height());  // aligned to the bottom
    bar->SetSimplePanel(true);
    bar->SetSimpleText("正在读取");
    EXPECT_EQ(bar->ShownText(0), "正在读取");
}

TEST(ToolBar, ButtonsInARowAndCheckGroups) {
    TForm form(nullptr);
    auto* bar = new TToolBar(&form);
    bar->SetParent(&form);
    TToolButton* b[3];
    for (auto& x : b) {
        x = new TToolButton(&form);
        x->SetParent(bar);
        x->SetStyle(tbsCheck);
        x->SetGrouped(true);
    }
    EXPECT_EQ(bar->ButtonCount(), 3);
    EXPECT_EQ(b[1]->Left(), bar->ButtonWidth());
    b[0]->Click();
    b[2]->Click();
    EXPECT_FALSE(b[0]->Down());
    EXPECT_TRUE(b[2]->Down());
    auto* menu = new TPopupMenu(&form);
    auto* item = new TMenuItem(&form);
    item->SetCaption("打印预览");
    menu->Items()->Add(item);
    b[1]->SetStyle(tbsDropDown);
    b[1]->SetDropdownMenu(menu);
    ASSERT_NE(b[1]->ToolButton()->menu(), nullptr);
    EXPECT_EQ(b[1]->ToolButton()->menu()->actions().size(), 1);
    delete menu;
    EXPECT_EQ(b[1]->DropdownMenu(), nullptr);
}

// ---- owner-drawn tabs ----------------------------------------------------------------------------

namespace {
QRect TabRectInControl(TPageControl* pc, int qtIndex) {
    QTabBar* bar = pc->Tabs()->tabBar();
    return bar->tabRect(qtIndex).translated(bar->mapTo(pc->Tabs(), QPoint(0, 0)));
}
}  // namespace

TEST_F(PageControlTest, OwnerDrawnTabsCountVisibleTabsAndDrawInControlCoordinates) {
    pages->SetBounds(0, 0, 300, 200);
    struct Call {
        int tab;
        TRect rect;
        bool active;
    };
    std::vector<Call> calls;
    pages->OnDrawTab = TDrawTabEvent(this, "tab", [&](TPageControl* c, int tab, const TRect& r, bool active) {
        EXPECT_EQ(c, pages);
        calls.push_back({tab, r, active});
        c->Canvas()->Brush.Color = active ? clLime : clRed;
        c->Canvas()->FillRect(r);
    });
    pages->Grab();
    EXPECT_TRUE(calls.empty());  // not owner-drawn yet

    pages->SetOwnerDraw(true);
    sheets[0]->SetTabVisible(false);
    pages->SetActivePage(sheets[2]);
    QImage picture = pages->Grab();
    ASSERT_EQ(calls.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        QRect q = TabRectInControl(pages, i + 1);
        EXPECT_EQ(calls[i].tab, i);
        EXPECT_EQ(calls[i].rect, Rect(q.left(), q.top(), q.left() + q.width(), q.top() + q.height()));
        EXPECT_EQ(pages->PageOfTab(i), sheets[i + 1]);
    }
    EXPECT_FALSE(calls[0].active);
    EXPECT_TRUE(calls[1].active);
    EXPECT_EQ(pages->PageOfTab(2), nullptr);
    EXPECT_EQ(FromQColor(picture.pixelColor(TabRectInControl(pages, 1).center())), clRed);
    EXPECT_EQ(FromQColor(picture.pixelColor(TabRectInControl(pages, 2).center())), clLime);
}
