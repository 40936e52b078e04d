// Menu items: radio groups, auto-check, disabled items, shortcuts and the Qt menus built from them.
#include "platform/ui/Menus.h"

#include <QMainWindow>
#include <QApplication>
#include <QMenuBar>
#include <gtest/gtest.h>

#include "platform/rtl/SysUtils.h"

#include "platform/ui/Forms.h"

// Each test builds a small tree of TMenuItem objects under the main menu's root and then acts on
// it directly, by shortcut, or through the Qt actions made from it. Attaching the menu to the form
// gives a QMenuBar that follows later changes to the items. Handlers count their calls, so a test
// can tell whether a click got through. The form owns the menu and the items, yet some tests
// delete one of them early and rely on it detaching itself before the form goes.
class MenuTest : public ::testing::Test {
protected:
    TForm* form = new TForm(nullptr);
    TMainMenu* menu = new TMainMenu(form);
    TMenuItem* Item(TMenuItem* parent, const char* caption) {
        // The form is the owner that frees the item; Add only places it in the menu tree.
        auto* i = new TMenuItem(form);
        i->SetCaption(caption);
        parent->Add(i);
        return i;
    }
    void TearDown() override { delete form; }
};

TEST_F(MenuTest, RadioItemsOfOneGroupExcludeEachOther) {
    TMenuItem* view = Item(menu->Items(), "查看");
    TMenuItem* a = Item(view, "浏览");
    TMenuItem* b = Item(view, "编辑");
    TMenuItem* c = Item(view, "其他");
    for (TMenuItem* i : {a, b}) {
        i->SetRadioItem(true);
        i->SetGroupIndex(1);
    }
    c->SetRadioItem(true);
    c->SetGroupIndex(2);
    // Checked first, so that the later checks in group 1 would show up if they reached into group
    // 2.
    c->SetChecked(true);
    a->SetChecked(true);
    b->SetChecked(true);
    EXPECT_FALSE(a->Checked());
    EXPECT_TRUE(b->Checked());
    EXPECT_TRUE(c->Checked());
}

TEST_F(MenuTest, ClickRunsEnabledItemsOnly) {
    TMenuItem* file = Item(menu->Items(), "文件");
    TMenuItem* save = Item(file, "保存");
    int clicks = 0;
    save->OnClick = TNotifyEvent(this, "s", [&](TObject*) { ++clicks; });
    save->SetAutoCheck(true);
    save->Click();
    EXPECT_TRUE(save->Checked());
    save->SetEnabled(false);
    save->Click();
    // The second click met a disabled item, so the count stays at 1.
    EXPECT_EQ(clicks, 1);
}

TEST_F(MenuTest, ShortCutsFindVisibleEnabledItems) {
    TMenuItem* file = Item(menu->Items(), "文件");
    TMenuItem* save = Item(file, "&Save");
    save->SetShortCut(ShortCut('S', ssCtrl));
    int clicks = 0;
    save->OnClick = TNotifyEvent(this, "s", [&](TObject*) { ++clicks; });
    // A match also runs the item, which is why the count is 1 afterwards without a call to Click.
    EXPECT_TRUE(menu->IsShortCut(ShortCut('S', ssCtrl)));
    EXPECT_EQ(clicks, 1);
    save->SetVisible(false);
    EXPECT_FALSE(menu->IsShortCut(ShortCut('S', ssCtrl)));
    // The search ignores case and the "&" of "&Save", and it still finds the item although it is
    // now hidden.
    EXPECT_EQ(file->Find("save"), save);
}

TEST_F(MenuTest, MainMenuBuildsTheMenuBarAndFollowsChanges) {
    TMenuItem* file = Item(menu->Items(), "文件");
    Item(file, "保存");
    Item(file, "-");
    TMenuItem* exit = Item(file, "退出");
    form->SetMenu(menu);
    QMenuBar* bar = menu->MenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 1);
    QMenu* sub = bar->actions()[0]->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->actions().size(), 3);
    // An item with the caption "-" becomes a separator but still takes a place among the actions,
    // which puts the exit item at index 2.
    EXPECT_TRUE(sub->actions()[1]->isSeparator());
    int clicks = 0;
    exit->OnClick = TNotifyEvent(this, "x", [&](TObject*) { ++clicks; });
    // The path is walked again from MenuBar() instead of using sub, because a change to an item
    // can replace the QMenu objects.
    menu->MenuBar()->actions()[0]->menu()->actions()[2]->trigger();
    EXPECT_EQ(clicks, 1);
    exit->SetVisible(false);
    EXPECT_EQ(menu->MenuBar()->actions()[0]->menu()->actions().size(), 2);
    // Deleting an item also takes it out of its parent, so two of the three children remain.
    delete exit;
    EXPECT_EQ(file->Count(), 2);
}

TEST_F(MenuTest, ARunOfChangesRebuildsTheBarOnceAndLeavesNoMenusBehind) {
    TMenuItem* file = Item(menu->Items(), "文件");
    TMenuItem* edit = Item(menu->Items(), "编辑");
    // A nested submenu makes the count below cover menus under the top level too.
    Item(Item(file, "导出"), "Excel");
    TMenuItem* save = Item(edit, "保存");
    form->SetMenu(menu);
    QMenuBar* bar = menu->MenuBar();
    // Lets any building left over from the setup finish, so the count taken next is a settled
    // baseline.
    QApplication::processEvents();
    const auto menusBefore = bar->findChildren<QMenu*>().size();
    // The last pass has i = 199, which is odd, so the item ends up disabled with the caption
    // "保存199"; the final checks look for exactly that state.
    for (int i = 0; i < 200; ++i) {
        save->SetEnabled(i % 2 == 0);
        save->SetCaption("保存" + IntToStr(i));
    }
    // Nothing is built until the bar is asked for or the event loop runs.
    QApplication::processEvents();
    // Processing events does not by itself carry out deleteLater here, so replaced menus would
    // still be counted unless their deletion is forced.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bar->findChildren<QMenu*>().size(), menusBefore);
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[1]->menu()->actions()[0]->text().toStdString(), "保存199");
    EXPECT_FALSE(bar->actions()[1]->menu()->actions()[0]->isEnabled());
}

TEST_F(MenuTest, FreeingTheMenuDetachesItFromTheForm) {
    form->SetMenu(menu);
    delete menu;
    EXPECT_EQ(form->Menu(), nullptr);
    // The pointer would dangle after the delete; TearDown frees only the form, which must no
    // longer hold the menu.
    menu = nullptr;
}
