// Page controls, status bars, tool bars and list views.
#include "platform/ui/ComCtrls.h"

#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

// Builds one page control with three sheets and an edit on the second for each test. Everything is
// created with the form as owner, so the form must stay the first member: members are initialised
// in the order they are declared.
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
            // Sheets are attached in array order, which makes sheets[i] tab i. No test sets the
            // first page, so attaching must leave sheets[0] active.
            sheets[i]->SetPageControl(pages);
            sheets[i]->SetCaption(captions[i]);
        }
        onSecond->SetParent(sheets[1]);
        onSecond->SetTabStop(true);
    }
    // Frees the controls with their owner. A sheet deleted by a test must therefore have left the
    // form's list, or it would be freed twice here.
    void TearDown() override { delete form; }
};

TEST_F(PageControlTest, OnlyTheActiveSheetIsVisible) {
    EXPECT_EQ(pages->ActivePage(), sheets[0]);
    EXPECT_EQ(pages->Tabs()->tabText(1).toStdString(), "编辑");
    EXPECT_FALSE(sheets[1]->Visible());
    EXPECT_TRUE(onSecond->Visible());  // the control keeps its own flag
    // Focus depends on the whole chain of parents, not just on the control's own flag. The form is
    // not shown in this test, so the answer follows the Visible flags and not what is on the
    // screen.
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
    // The search runs forward from the last sheet and wraps round to the first. With false as last
    // argument hidden tabs count as well, so the next line gets sheets[1] although its tab is
    // hidden.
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
    // The order matters: the active sheet's tab is hidden last, when no visible tab is left to
    // move to.
    sheets[1]->SetTabVisible(false);
    sheets[2]->SetTabVisible(false);
    sheets[0]->SetTabVisible(false);
    EXPECT_EQ(pages->ActivePage(), sheets[0]);
    // Lets Qt deliver the pending show and layout events; the sizes below are settled only after
    // that.
    QApplication::processEvents();
    EXPECT_TRUE(sheets[0]->Widget()->isVisible());
    // The tab widget sizes the page; the sheet's bounds follow, so its aligned control fills it.
    EXPECT_EQ(sheets[0]->Width(), sheets[0]->Widget()->width());
    // Equal widths alone could also mean that neither was laid out; in a form 300 wide the filler
    // must really have grown.
    EXPECT_GT(filler->Width(), 100);
    EXPECT_EQ(filler->Width(), sheets[0]->Widget()->width());
    pages->SetActivePage(sheets[2]);   // code may still show a page without a tab
    EXPECT_TRUE(sheets[2]->Widget()->isVisible());
    EXPECT_FALSE(sheets[0]->Widget()->isVisible());
}

TEST_F(PageControlTest, UserChoiceAsksOnChangingFirst) {
    std::vector<std::string> log;
    bool allow = false;
    // The second parameter is a reference: what the handler stores in it decides whether the page
    // may change.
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
    // The refused try logs one "changing" and the allowed one "changing" then "change". Nothing
    // more may appear, so neither setting the old tab again nor SetActivePage from code may raise
    // an event.
    EXPECT_EQ(log, (std::vector<std::string>{"changing", "changing", "change"}));
}

TEST_F(PageControlTest, FreeingTheActiveSheetActivatesAnother) {
    pages->SetActivePage(sheets[1]);
    // Deleted directly, without detaching it first: the page control has to drop the sheet by
    // itself, or its active page would point at freed memory.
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
    // Five panels have indexes 0 to 4, so 5 is the first one out of range.
    EXPECT_THROW(bar->Panels()->Items(5), EListError);
    // Removing the empty panel moves the later ones down by one, so index 1 now shows what index 2
    // did.
    bar->Panels()->Delete(1);
    EXPECT_EQ(bar->ShownText(1), "单据笔数");
    EXPECT_EQ(bar->Top(), 300 - bar->Height());  // aligned to the bottom
    // In simple mode the one text takes the place of the panels, and ShownText(0) reports it
    // instead of the first panel.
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
    // With no captions set every button is ButtonWidth wide, so the second starts exactly one
    // width from the left.
    EXPECT_EQ(b[1]->Left(), bar->ButtonWidth());
    b[0]->Click();
    // The three neighbouring check buttons act as one group: pressing the third releases the
    // first.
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
    // The menu goes while a button still refers to it. The button must forget it, or DropdownMenu
    // would return a dangling pointer.
    delete menu;
    EXPECT_EQ(b[1]->DropdownMenu(), nullptr);
}

// A caption wider than the bar's ButtonWidth widens its own button (the others keep ButtonWidth), a
// drop-down button adds its arrow, a caption changed later (another display language) moves the buttons
// after it; buttons past the bar's width wrap into rows; shown, the form is wide enough for one row.
TEST(ToolBar, ButtonsTakeTheRoomTheirCaptionsNeedAndTheFormTheBars) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 150);
    auto* bar = new TToolBar(&form);
    bar->SetParent(&form);
    bar->SetButtonWidth(45);
    bar->SetShowCaptions(true);
    // Taken while the bar has no buttons, to compare with the height after wrapping and
    // unwrapping.
    const int ownHeight = bar->Height();
    TToolButton* b[4];
    const char* captions[] = {"新增", "最后一个", "打印", "重取"};
    for (int i = 0; i < 4; ++i) {
        b[i] = new TToolButton(&form);
        b[i]->SetParent(bar);
        b[i]->SetCaption(captions[i]);
    }
    b[2]->SetStyle(tbsDropDown);
    QToolButton* last = b[1]->ToolButton();
    // The text is measured with the button's own font, so the test does not rely on the pixel
    // widths of a particular font.
    const int needed = last->fontMetrics().horizontalAdvance(last->text());
    EXPECT_EQ(b[0]->Width(), 45);
    EXPECT_GT(b[1]->Width(), needed) << "the caption fits its button";
    EXPECT_GT(b[2]->Width(), 45) << "the drop-down's arrow";
    EXPECT_EQ(b[2]->Left(), b[1]->Left() + b[1]->Width());
    // Kept because the next caption is longer and must widen the button beyond this width, not
    // just beyond ButtonWidth.
    const int widened = b[1]->Width();
    b[1]->SetCaption("最後一個了");
    EXPECT_GT(b[1]->Width(), widened);
    bar->SetShowCaptions(false);
    EXPECT_EQ(b[1]->Width(), 45) << "without captions every button is ButtonWidth wide";
    // Turning captions on again has to bring back the wider buttons; the row checks that follow
    // depend on it.
    bar->SetShowCaptions(true);

    // Narrower than its buttons, the bar wraps them into rows and grows to show them.
    ASSERT_GT(bar->RowWidth(), 200);
    // Four buttons of 45 make 180, but the long caption and the arrow push the row past the form's
    // 200, so the last button starts a second row at the left edge, one ButtonHeight down.
    EXPECT_EQ(b[3]->Left(), 0);
    EXPECT_EQ(b[3]->Top(), bar->ButtonHeight());
    EXPECT_GE(bar->Height(), 2 * bar->ButtonHeight());
    // A child widget is clipped to its parent, so a wrapped button outside this rectangle could
    // not be seen.
    EXPECT_TRUE(bar->Widget()->rect().contains(b[3]->Widget()->geometry()));
    // A form takes the width of its tool bar's row: one row again, at the bar's own height.
    form.Show();
    // Showing the form widens it, and the bar is laid out again through Qt events; they must have
    // run before positions are read.
    QApplication::processEvents();
    EXPECT_GE(form.ClientWidth(), bar->RowWidth());
    EXPECT_EQ(bar->Width(), form.ClientWidth());
    EXPECT_EQ(b[3]->Top(), 0);
    EXPECT_EQ(b[3]->Left(), b[2]->Left() + b[2]->Width());
    EXPECT_EQ(bar->Height(), ownHeight);
    EXPECT_TRUE(bar->Widget()->rect().contains(b[3]->Widget()->geometry())) << "the last button inside the bar";
}

// A panel shows its whole text: a longer text (another display language) widens it and moves the panels
// after it; a shorter one keeps the panel's own width.
TEST(StatusBar, APanelIsAsWideAsItsText) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    auto* bar = new TStatusBar(&form);
    bar->SetParent(&form);
    for (const char* t : {"浏览", "单据笔数"}) bar->Panels()->Add()->SetText(t);
    // The set widths act as minimums: 40 holds for the short text and gives way to the long one
    // below.
    bar->Panels()->Items(0)->SetWidth(40);
    bar->Panels()->Items(1)->SetWidth(65);
    form.Show();
    QApplication::processEvents();
    auto labels = bar->Widget()->findChildren<QLabel*>();
    // Finds a label by what it shows and skips hidden ones. The list is captured by reference, so
    // fetching the labels again below also updates what this function searches.
    auto shownAs = [&](const std::string& text) -> QLabel* {
        for (QLabel* l : labels)
            if (l->isVisible() && l->text().toStdString() == text) return l;
        return nullptr;
    };
    ASSERT_NE(shownAs("浏览"), nullptr);
    EXPECT_EQ(shownAs("浏览")->width(), 40);
    bar->Panels()->Items(0)->SetText("Browse the records");
    // Fetched again so that the test holds whether the bar keeps its labels or builds new ones for
    // a changed text.
    labels = bar->Widget()->findChildren<QLabel*>();
    QLabel* first = shownAs("Browse the records");
    ASSERT_NE(first, nullptr);
    // The contents rectangle leaves out the frame, so it must be wider than the text for nothing
    // to be cut off.
    EXPECT_GT(first->contentsRect().width(), first->fontMetrics().horizontalAdvance(first->text()));
    ASSERT_NE(shownAs("单据笔数"), nullptr);
    EXPECT_EQ(shownAs("单据笔数")->x(), first->width());
}

// ---- owner-drawn tabs ----------------------------------------------------------------------------

namespace {
// tabRect counts from the tab bar's own corner; mapTo moves it into the tab widget's coordinates,
// which the drawing event uses. The index is Qt's and includes hidden tabs.
QRect TabRectInControl(TPageControl* pc, int qtIndex) {
    QTabBar* bar = pc->Tabs()->tabBar();
    return bar->tabRect(qtIndex).translated(bar->mapTo(pc->Tabs(), QPoint(0, 0)));
}
}  // namespace

TEST_F(PageControlTest, OwnerDrawnTabsCountVisibleTabsAndDrawInControlCoordinates) {
    pages->SetBounds(0, 0, 300, 200);
    // The handler only records its calls, with the rectangle copied, and the comparison is made
    // after painting has ended.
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
    // The handler is already set, so the empty list shows that it is the owner-draw switch that
    // lets it run.
    pages->Grab();
    EXPECT_TRUE(calls.empty());  // not owner-drawn yet

    pages->SetOwnerDraw(true);
    // With the first tab hidden the two ways of counting differ: Qt indexes 1 and 2 become tabs 0
    // and 1 for the handler and for PageOfTab.
    sheets[0]->SetTabVisible(false);
    pages->SetActivePage(sheets[2]);
    QImage picture = pages->Grab();
    // Exactly two: the hidden tab is not drawn and no tab is drawn twice. Fatal, since the loop
    // reads both entries.
    ASSERT_EQ(calls.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        QRect q = TabRectInControl(pages, i + 1);
        EXPECT_EQ(calls[i].tab, i);
        // Right and bottom are left + width and top + height because QRect::right() and bottom()
        // lie one pixel short of that.
        EXPECT_EQ(calls[i].rect, Rect(q.left(), q.top(), q.left() + q.width(), q.top() + q.height()));
        EXPECT_EQ(pages->PageOfTab(i), sheets[i + 1]);
    }
    EXPECT_FALSE(calls[0].active);
    EXPECT_TRUE(calls[1].active);
    EXPECT_EQ(pages->PageOfTab(2), nullptr);
    // The pixels prove that the canvas draws where the rectangle says: red in the middle of the
    // inactive tab, lime in the active one.
    EXPECT_EQ(FromQColor(picture.pixelColor(TabRectInControl(pages, 1).center())), clRed);
    EXPECT_EQ(FromQColor(picture.pixelColor(TabRectInControl(pages, 2).center())), clLime);
}

// ---- list view ---------------------------------------------------------------------------------------

TEST(ListView, SortedItemsSubItemsAndColumns) {
    TForm form(nullptr);
    auto* list = new TListView(&form);
    list->SetParent(&form);
    list->SetSortType(stText);
    TListColumn* name = list->AddColumn();
    name->SetCaption("方案名称");
    // This constant asks for a width that fits the header text, so the check below wants a
    // positive result instead of a set number.
    name->SetWidth(ColumnHeaderWidth);
    list->AddColumn()->SetCaption("创建时间");
    EXPECT_GT(name->Width(), 0) << "sized to its header";
    // Adding and sorting are kept apart: until EndUpdate the items stay in the order b, a, C.
    list->BeginUpdate();
    for (const char* c : {"b", "a", "C"}) {
        TListItem* item = list->AddItem();
        item->SetCaption(c);
        item->SubItems()->Add(std::string(c) + " date");
    }
    EXPECT_EQ(list->Item(0)->Caption(), "b") << "nothing sorted while updates are suspended";
    list->EndUpdate();
    std::string shown;
    // Joins each item's caption with both texts of its tree row, so a sort that moved only the
    // items or only the rows shows at once. A byte order would put C first.
    for (int i = 0; i < list->ItemCount(); ++i) shown += list->Item(i)->Caption() + "/" + list->Tree()->topLevelItem(i)->text(0).toStdString() + "/" +
                                                   list->Tree()->topLevelItem(i)->text(1).toStdString() + ";";
    EXPECT_EQ(shown, "a/a/a date;b/b/b date;C/C/C date;") << "by caption ignoring case, rows and widget alike";
    // The header shows in the report style only.
    EXPECT_TRUE(list->Tree()->isHeaderHidden());
    list->SetViewStyle(vsReport);
    EXPECT_FALSE(list->Tree()->isHeaderHidden());
    list->SetSelected(list->Item(2));
    EXPECT_EQ(list->Selected(), list->Item(2));
    // "0 first" sorts before the letters, so the item moves from index 2 to 0. The item is looked
    // up again by its new index to check that the selection moved with it.
    list->Item(2)->SetCaption("0 first");
    EXPECT_EQ(list->Item(0)->Caption(), "0 first") << "a new caption sorts again";
    EXPECT_EQ(list->Selected(), list->Item(0)) << "the selection goes with its item";
    EXPECT_THROW(list->Item(3), EListError);
    // Items and tree rows are two lists that must shrink together, so both counts are checked.
    list->DeleteItem(list->Item(0));
    EXPECT_EQ(list->ItemCount(), 2);
    EXPECT_EQ(list->Tree()->topLevelItemCount(), 2);
}

TEST(ListView, AnEditedCaptionPassesOnEdited) {
    TForm form(nullptr);
    auto* list = new TListView(&form);
    list->SetParent(&form);
    TListItem* item = list->AddItem();
    item->SetCaption("old");
    std::vector<std::string> seen;
    // During the event the item still has its old caption and the new text comes as a reference;
    // whatever the handler leaves in it becomes the caption. Giving back the old caption refuses
    // the edit.
    list->OnEdited = TLVEditedEvent(&form, "edited", [&](TObject*, TListItem* i, std::string& s) {
        seen.push_back(i->Caption() + ">" + s);
        if (s == "refused") s = i->Caption();
    });
    list->FinishEdit(item, "refused");
    EXPECT_EQ(item->Caption(), "old") << "the handler gave the old caption back";
    list->FinishEdit(item, "new");
    EXPECT_EQ(item->Caption(), "new");
    EXPECT_EQ(list->Tree()->topLevelItem(0)->text(0).toStdString(), "new");
    // An edit the widget commits reaches the same path.
    list->Tree()->topLevelItem(0)->setText(0, "typed");
    // Three edits, three entries: when FinishEdit writes "new" into the tree, that change must not
    // come back as another edit.
    EXPECT_EQ(seen, (std::vector<std::string>{"old>refused", "old>new", "new>typed"}));
    EXPECT_EQ(item->Caption(), "typed");
}
