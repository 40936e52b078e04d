// Menu items: radio groups, auto-check, disabled items, shortcuts, the Qt menus built from them and
// the places of inherited items that descendants' definitions name again.
#include "platform/ui/Menus.h"

#include <functional>
#include <memory>
#include <vector>

#include <QAction>
#include <QMainWindow>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/classes/FormResources.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

#include "platform/ui/ComCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "tests/platform/ui/support/UiTestSupport.h"

namespace {

// Builds menus from items, in code and from form definitions, and checks them against the Qt menus
// made from them. The first tests cover the items' own rules, the later ones the rebuilding of the
// bar, the hooks that run on opening or on a shortcut, and the places of moved or inherited items.
// A change to an item does not alter the bar at once: it is rebuilt when someone asks for it or
// when events are processed. For that reason tests go back to the menu bar and find actions again
// by caption after a change.
QAction* ActionOf(const QWidget* w, const char* text) {
    // The whole text is compared, ampersands included, so callers pass the caption as it was set.
    for (QAction* a : w->actions())
        if (a->text() == QString::fromUtf8(text)) return a;
    return nullptr;
}

}  // namespace

class MenuTest : public ::testing::Test {
protected:
    TForm* form = new TForm(nullptr);
    TMainMenu* menu = new TMainMenu(form);
    // The form owns the item while the parent only gives it its place, so deleting the form cleans
    // up items wherever they were moved.
    TMenuItem* Item(TMenuItem* parent, const char* caption) {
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
    // Checked first, so that it would lose its check if the groups were not kept apart.
    c->SetChecked(true);
    a->SetChecked(true);
    // Takes the check from a, which shares group 1, and leaves c in group 2 alone.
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
    // With auto-check the first click also switches the item from unchecked to checked.
    save->SetAutoCheck(true);
    save->Click();
    EXPECT_TRUE(save->Checked());
    save->SetEnabled(false);
    // A click on the disabled item neither runs the handler nor counts, so clicks stays at 1.
    save->Click();
    EXPECT_EQ(clicks, 1);
}

TEST_F(MenuTest, ShortCutsFindVisibleEnabledItems) {
    TMenuItem* file = Item(menu->Items(), "文件");
    TMenuItem* save = Item(file, "&Save");
    save->SetShortCut(ShortCut('S', ssCtrl));
    int clicks = 0;
    save->OnClick = TNotifyEvent(this, "s", [&](TObject*) { ++clicks; });
    // This is more than a question: when an item matches, it is clicked too, which is why clicks
    // is 1 afterwards.
    EXPECT_TRUE(menu->IsShortCut(ShortCut('S', ssCtrl)));
    EXPECT_EQ(clicks, 1);
    // A hidden item no longer answers its shortcut, though Find below still returns it.
    save->SetVisible(false);
    EXPECT_FALSE(menu->IsShortCut(ShortCut('S', ssCtrl)));
    // Find ignores both the ampersand and the case, so "save" matches "&Save".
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
    EXPECT_TRUE(sub->actions()[1]->isSeparator());
    int clicks = 0;
    exit->OnClick = TNotifyEvent(this, "x", [&](TObject*) { ++clicks; });
    // The path is walked again from MenuBar, since a rebuild may have replaced the menu that sub
    // points to.
    menu->MenuBar()->actions()[0]->menu()->actions()[2]->trigger();
    EXPECT_EQ(clicks, 1);
    exit->SetVisible(false);
    // A hidden item is left out of the Qt menu altogether, so three actions become two.
    EXPECT_EQ(menu->MenuBar()->actions()[0]->menu()->actions().size(), 2);
    // Deleting an item takes it out of its parent, which leaves the first item and the separator.
    delete exit;
    EXPECT_EQ(file->Count(), 2);
}

TEST_F(MenuTest, ARunOfChangesRebuildsTheBarOnceAndLeavesNoMenusBehind) {
    TMenuItem* file = Item(menu->Items(), "文件");
    TMenuItem* edit = Item(menu->Items(), "编辑");
    // A nested sub-menu, so that the count below also covers menus under menus.
    Item(Item(file, "导出"), "Excel");
    TMenuItem* save = Item(edit, "保存");
    form->SetMenu(menu);
    QMenuBar* bar = menu->MenuBar();
    QApplication::processEvents();
    // Counted only after pending events ran, so that the first build is complete.
    const auto menusBefore = bar->findChildren<QMenu*>().size();
    for (int i = 0; i < 200; ++i) {
        // Two changes a pass make 400 in all. The last pass has i = 199, which is odd, so the item
        // ends up disabled with the caption 保存199.
        save->SetEnabled(i % 2 == 0);
        save->SetCaption("保存" + IntToStr(i));
    }
    // Nothing is built until the bar is asked for or the event loop runs.
    QApplication::processEvents();
    // Delivers pending deleteLater calls now, so that replaced menus waiting for deletion are not
    // counted as left behind.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bar->findChildren<QMenu*>().size(), menusBefore);
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[1]->menu()->actions()[0]->text().toStdString(), "保存199");
    EXPECT_FALSE(bar->actions()[1]->menu()->actions()[0]->isEnabled());
}

TEST_F(MenuTest, FreeingTheMenuDetachesItFromTheForm) {
    form->SetMenu(menu);
    delete menu;
    // The form must drop its pointer itself, or it would go on pointing at a deleted menu.
    EXPECT_EQ(form->Menu(), nullptr);
    menu = nullptr;
}

// Opening a menu through Qt runs its item's hook first (a menu of the bar, a sub-menu, a pop-up's sub-menu,
// a tool button's drop-down), and the menu shows its items as the hook left them; the bar is rebuilt only
// once the menu is closed, never under the user.
TEST_F(MenuTest, OpeningAMenuRunsItsHookBeforeItShows) {
    struct THooked {
        TMenuItem* owner;  // the item (or the pop-up's root) whose menu opens
        TMenuItem* item;   // disabled until the hook runs
        int runs = 0;
    };
    // Adds a disabled item under the owner. The record is kept on the heap because the hooks and
    // the cases hold its address, which must not change when the pointer is returned.
    auto hooked = [&](TMenuItem* owner, const char* caption) {
        auto* h = new THooked{owner, Item(owner, caption)};
        h->item->SetEnabled(false);
        return std::unique_ptr<THooked>(h);
    };
    auto hook = [](THooked& h) { return TNotifyEvent(&h, "hook", [&h](TObject*) { ++h.runs, h.item->SetEnabled(true); }); };

    auto tools = hooked(Item(menu->Items(), "功能"), "定位");
    // This sub-menu stands in the first one, so opening it also means opening its parent.
    auto exports = hooked(Item(tools->owner, "汇出"), "Excel");
    auto* pop = new TPopupMenu(form);
    auto formats = hooked(Item(pop->Items(), "格式"), "凭证");
    auto* drop = new TPopupMenu(form);
    auto print = hooked(drop->Items(), "直接打印");
    for (THooked* h : {tools.get(), exports.get(), formats.get()}) h->owner->OnClick = hook(*h);
    // The drop-down's root items have no menu item above them to click, so the pop-up's own event
    // carries the hook.
    drop->OnPopup = hook(*print);
    auto* bar = new TToolBar(form);
    bar->SetParent(form);
    auto* button = new TToolButton(form);
    button->SetParent(bar);
    button->SetStyle(tbsDropDown);
    button->SetDropdownMenu(drop);
    form->SetMenu(menu);
    form->Show();
    QApplication::processEvents();

    struct Case {
        const char* name;
        THooked* hooked;
        // A function and not a ready pointer, because a sub-menu's parent has to be opened first,
        // and only when its case runs.
        std::function<QMenu*()> open;  // the Qt menu, shown as the user opens it
    } cases[] = {
        {"a menu of the bar", tools.get(), [&] { return ActionOf(menu->MenuBar(), "功能")->menu(); }},
        {"a sub-menu of the bar", exports.get(),
         [&] {
             QMenu* top = ActionOf(menu->MenuBar(), "功能")->menu();
             // Runs the hook of 功能 once more; the case checks only the count of the sub-menu it
             // opens.
             top->popup(QPoint(0, 0));
             return ActionOf(top, "汇出")->menu();
         }},
        {"a sub-menu of a pop-up", formats.get(),
         [&] {
             pop->Popup(0, 0);
             return ActionOf(pop->Menu(), "格式")->menu();
         }},
        {"a tool button's drop-down", print.get(), [&] { return button->ToolButton()->menu(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Turns null if the menu is deleted, so a rebuild while it is open is noticed below.
        QPointer<QMenu> shown = c.open();
        ASSERT_TRUE(shown);
        shown->popup(QPoint(10, 10));
        // Exactly once: opening the menu must not run its hook twice.
        EXPECT_EQ(c.hooked->runs, 1);
        QAction* item = ActionOf(shown, c.hooked->item->Caption().c_str());
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isEnabled()) << "shown as the hook left it";
        // The hook changed an item, which calls for a rebuild. These turns of the event loop give
        // that rebuild every chance to happen too early.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        ASSERT_TRUE(shown) << "the open menu is not rebuilt under the user";
        EXPECT_TRUE(shown->isVisible());
        while (QWidget* open = QApplication::activePopupWidget()) open->close();
        // With the pop-ups closed, the rebuild that was held back can take place before the next
        // case.
        QApplication::processEvents();
    }
    // The pop-up remembers the tool button it was opened from.
    EXPECT_EQ(drop->PopupComponent, button);
    EXPECT_TRUE(ActionOf(ActionOf(menu->MenuBar(), "功能")->menu(), "定位")->isEnabled()) << "the bar follows once closed";
}

// A shortcut runs the hooks of the menus above its item first, as opening them would: an item that only
// its menu's hook enables answers its shortcut; one the hook leaves disabled lets the key go on.
TEST_F(MenuTest, AShortCutRunsTheHooksOfTheMenusAboveItsItem) {
    TMenuItem* tools = Item(menu->Items(), "功能");
    // The item lies two levels below 功能, so a hook on the outer menu has to run for it as well.
    TMenuItem* find = Item(Item(tools, "查找"), "定位");
    find->SetShortCut(ShortCut('F', ssCtrl));
    find->SetEnabled(false);
    bool allow = false;
    int hooks = 0, clicks = 0;
    // The hook decides anew each time, from allow, whether the item can be used.
    tools->OnClick = TNotifyEvent(this, "hook", [&](TObject*) { ++hooks, find->SetEnabled(allow); });
    find->OnClick = TNotifyEvent(this, "find", [&](TObject*) { ++clicks; });
    auto* edit = new TEdit(form);
    edit->SetParent(form);
    std::vector<WORD> keys;
    edit->OnKeyDown = TKeyEvent(this, "keys", [&](TObject*, WORD& key, TShiftState) { keys.push_back(key); });
    form->SetMenu(menu);
    form->Show();
    edit->SetFocus();
    QApplication::processEvents();
    // The second pass starts with the item still enabled by the first. It stays unclicked only if
    // the hook runs before the item's state is looked at.
    for (bool enable : {true, false}) {
        SCOPED_TRACE(enable);
        allow = enable;
        hooks = clicks = 0;
        keys.clear();
        // Ctrl+F comes with the control character 6, F being the sixth letter, as a keyboard would
        // send it.
        PressKey(edit, Qt::Key_F, Qt::ControlModifier, QString(QChar(6)));
        // Only that the hook ran is required; how often is left open.
        EXPECT_GT(hooks, 0);
        EXPECT_EQ(clicks, enable ? 1 : 0);
        EXPECT_EQ(keys, enable ? std::vector<WORD>{} : std::vector<WORD>{'F'}) << "a key no item takes goes on";
    }
}

// An item set on the parent it already stands on keeps its place; set on another it goes to that one's
// end; a parent that is no menu is refused and leaves the item where it was.
TEST_F(MenuTest, AnItemSetOnItsOwnParentAgainKeepsItsPlace) {
    TMenuItem* data = Item(menu->Items(), "资料");
    TMenuItem* tools = Item(menu->Items(), "功能");
    TMenuItem* exit = Item(menu->Items(), "退出");
    TMenuItem* add = Item(data, "新增");
    TMenuItem* query = Item(data, "查询");
    // Giving the menu as parent means its top level, where the item already stands, so it must
    // stay at 0 and not move to the end.
    data->SetParentComponent(menu);
    add->SetParentComponent(data);
    EXPECT_EQ(menu->Items()->IndexOf(data), 0);
    EXPECT_EQ(menu->Items()->IndexOf(tools), 1);
    EXPECT_EQ(menu->Items()->IndexOf(exit), 2);
    EXPECT_EQ(data->IndexOf(add), 0);
    EXPECT_EQ(data->IndexOf(query), 1);
    // A real move: the item leaves its old parent, where its index becomes -1, and is the first
    // one in the new.
    add->SetParentComponent(tools);
    EXPECT_EQ(data->IndexOf(add), -1);
    EXPECT_EQ(tools->IndexOf(add), 0);
    EXPECT_EQ(add->Parent(), tools);
    data->SetParentComponent(exit);
    // 资料 now hangs under 退出, so the top level holds only 功能 and 退出.
    EXPECT_EQ(menu->Items()->Count(), 2);
    EXPECT_EQ(exit->IndexOf(data), 0);
    EXPECT_EQ(data->GetParentComponent(), exit);
    data->SetParentComponent(menu);
    EXPECT_EQ(menu->Items()->IndexOf(data), 2) << "a move goes to the end";
    // The form is a component but no menu, so the call throws before anything is moved.
    EXPECT_THROW(query->SetParentComponent(form), EInvalidOperation);
    EXPECT_EQ(query->Parent(), data);
    // Index 0 and not 1, because the item before it was moved away above.
    EXPECT_EQ(data->IndexOf(query), 0);
}

namespace {
// Three classes, each derived from the one before, so that a definition can build on one that
// itself builds on another.
class TfrmMenuBase : public TForm {
public:
    using TForm::TForm;
    // Has to match the class name written in the form definition and in the registration.
    std::string ClassName() const override { return "TfrmMenuBase"; }
};
class TfrmMenuChild : public TfrmMenuBase {
public:
    using TfrmMenuBase::TfrmMenuBase;
    std::string ClassName() const override { return "TfrmMenuChild"; }
};
class TfrmMenuGrandChild : public TfrmMenuChild {
public:
    using TfrmMenuChild::TfrmMenuChild;
    std::string ClassName() const override { return "TfrmMenuGrandChild"; }
};

// Gives the captions in the order Qt shows them, which is what the test compares.
QStringList TextsOf(const QWidget* w) {
    QStringList texts;
    for (const QAction* a : w->actions()) texts << a->text();
    return texts;
}
}  // namespace

// Registers each class with its ancestor; the last of them is later created by name.
QW_REGISTER_CLASS(TfrmMenuBase, TForm) {}
QW_REGISTER_CLASS(TfrmMenuChild, TfrmMenuBase) {}
QW_REGISTER_CLASS(TfrmMenuGrandChild, TfrmMenuChild) {}

// Descendants' definitions that name inherited items again ("inherited") to add to them leave them in
// the places their ancestors' definitions gave; new items come after them, in the order of the definition.
TEST(MenuDefinitions, InheritedItemsNamedAgainKeepTheirPlaces) {
    // Menu names mnuMain before the text defines it, so the reference can only be settled once the
    // object has been read. The check on form->Menu covers this.
    RegisterFormResource("frmMenuBase.form", R"(object frmMenuBase: TfrmMenuBase
  Menu = mnuMain
  object mnuMain: TMainMenu
    object mnuData: TMenuItem
      Caption = '资料(&D)'
      object miAdd: TMenuItem
        Caption = '新增(&A)'
      end
      object miQuery: TMenuItem
        Caption = '查询(&Q)'
      end
    end
    object mnuTools: TMenuItem
      Caption = '功能(&F)'
    end
    object mnuExit: TMenuItem
      Caption = '退出(&X)'
    end
  end
end
)");
    // Adds two items inside the inherited 资料 menu and two at the top level, all of which belong
    // behind those of the base.
    RegisterFormResource("frmMenuChild.form", R"(inherited frmMenuChild: TfrmMenuChild
  inherited mnuMain: TMainMenu
    inherited mnuData: TMenuItem
      object miExport: TMenuItem
        Caption = '汇出(&E)'
      end
      object miPrint: TMenuItem
        Caption = '打印(&T)'
      end
    end
    object mnuBatch: TMenuItem
      Caption = '整批处理(&P)'
    end
    object mnuUtil: TMenuItem
      Caption = '工具(&T)'
    end
  end
end
)");
    // The new miConfirm is written before the inherited miExport on purpose. Naming miExport again
    // changes its caption but must not move it behind the new item.
    RegisterFormResource("frmMenuGrandChild.form", R"(inherited frmMenuGrandChild: TfrmMenuGrandChild
  inherited mnuMain: TMainMenu
    inherited mnuData: TMenuItem
      object miConfirm: TMenuItem
        Caption = '单据审核'
      end
      inherited miExport: TMenuItem
        Caption = '汇出'
      end
    end
    inherited mnuBatch: TMenuItem
      object miBatchConfirm: TMenuItem
        Caption = '整批审核'
      end
    end
  end
end
)");
    // Created without an owner, so the unique_ptr is what frees the form and everything it owns.
    std::unique_ptr<TComponent> c(GetClass("TfrmMenuGrandChild")->CreateComponent(nullptr));
    auto* form = dynamic_cast<TfrmMenuGrandChild*>(c.get());
    ASSERT_NE(form, nullptr);
    auto* menu = dynamic_cast<TMainMenu*>(form->FindComponent("mnuMain"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(form->Menu(), menu);
    QMenuBar* bar = menu->MenuBar();
    ASSERT_NE(bar, nullptr);
    // The first three come from the base and the last two from the child; the grandchild adds none
    // at this level.
    EXPECT_EQ(TextsOf(bar), QStringList({"资料(&D)", "功能(&F)", "退出(&X)", "整批处理(&P)", "工具(&T)"}))
        << TextsOf(bar).join(" ").toStdString();
    ASSERT_NE(bar->actions()[0]->menu(), nullptr);
    // Base items first, then the child's two with the new caption 汇出 in the old place, then the
    // grandchild's 单据审核 at the end.
    EXPECT_EQ(TextsOf(bar->actions()[0]->menu()), QStringList({"新增(&A)", "查询(&Q)", "汇出", "打印(&T)", "单据审核"}))
        << TextsOf(bar->actions()[0]->menu()).join(" ").toStdString();
    // 整批处理 had no items in the child's definition; it has a menu only because the grandchild put
    // one in.
    ASSERT_NE(bar->actions()[3]->menu(), nullptr);
    EXPECT_EQ(TextsOf(bar->actions()[3]->menu()), QStringList({"整批审核"}));
}
