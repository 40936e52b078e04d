// Standard controls: change events, check and radio rules, list-only combo text, list boxes, memos.
#include "platform/ui/StdCtrls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "platform/ui/Forms.h"
#include "platform/ui/ExtCtrls.h"

// The tests drive controls through their own setters and, in places, through the Qt widget
// underneath, then compare what the control reports with what Qt shows and which events fired.
// Make builds a control on the one form of the test, and handlers from Logger append a name to
// log, so one comparison checks both the number and the order of events. The owner-draw tests
// force painting with a grab, which runs the draw handler before it returns, and then check the
// recorded rectangles, states or pixels.
class StdCtrlsTest : public ::testing::Test {
protected:
    TForm* form = new TForm(nullptr);
    std::vector<std::string> log;
    // The name is captured by value because the handler is called long after the argument is gone.
    // Capturing this is fine: TearDown deletes the form while the fixture still exists.
    TNotifyEvent Logger(const std::string& what) {
        return TNotifyEvent(this, what, [this, what](TObject*) { log.push_back(what); });
    }
    template <class T>
    T* Make() {
        T* c = new T(form);
        c->SetParent(form);
        return c;
    }
    void TearDown() override { delete form; }
};

TEST_F(StdCtrlsTest, EditFiresOnChangeForCodeAndTyping) {
    auto* e = Make<TEdit>();
    e->OnChange = Logger("change");
    e->SetText("abc");
    e->SetText("abc");  // same text: no change
    // This goes past SetText, so the control has to learn of the change from the widget. With the
    // first SetText it makes the two logged events.
    e->LineEdit()->insert("d");
    EXPECT_EQ(log, (std::vector<std::string>{"change", "change"}));
    EXPECT_EQ(e->Text(), "abcd");
    e->SetCharCase(ecUpperCase);
    EXPECT_EQ(e->Text(), "ABCD");
    e->SetMaxLength(3);
    e->SetText("123456");
    EXPECT_EQ(e->Text(), "123");
}

TEST_F(StdCtrlsTest, CheckBoxClicksOnEveryChangeOfState) {
    auto* c = Make<TCheckBox>();
    c->OnClick = Logger("click");
    c->SetChecked(true);
    c->SetChecked(true);
    // Three calls give two events: false to true, a repeat that changes nothing, then true to
    // false.
    c->CheckBox()->click();  // the user unchecks it
    EXPECT_EQ(log, (std::vector<std::string>{"click", "click"}));
    EXPECT_FALSE(c->Checked());
    c->SetState(cbGrayed);  // not allowed: stays unchecked
    EXPECT_EQ(c->State(), cbUnchecked);
    c->SetAllowGrayed(true);
    c->SetState(cbGrayed);
    EXPECT_EQ(c->State(), cbGrayed);
}

TEST_F(StdCtrlsTest, RadioButtonsOfOneParentExcludeEachOther) {
    auto* a = Make<TRadioButton>();
    auto* b = Make<TRadioButton>();
    auto* panel = Make<TPanel>();
    // Not built with Make, which would parent it to the form; it needs the panel as parent to be
    // in a group of its own. It is checked first, so grouping that ignored the parent would clear
    // it below.
    auto* other = new TRadioButton(form);
    other->SetParent(panel);
    other->SetChecked(true);
    a->OnClick = Logger("a");
    b->OnClick = Logger("b");
    a->SetChecked(true);
    b->RadioButton()->click();
    EXPECT_FALSE(a->Checked());
    EXPECT_TRUE(b->Checked());
    EXPECT_TRUE(other->Checked());  // another parent, another group
    b->RadioButton()->click();      // clicking the checked one keeps it checked
    EXPECT_TRUE(b->Checked());
    // Clicking b also unchecks a, yet a logs nothing for that: its single entry comes from its own
    // SetChecked.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST_F(StdCtrlsTest, ComboBoxItemsAndText) {
    auto* c = Make<TComboBox>();
    c->Items()->SetText("年度\n期间\n");
    EXPECT_EQ(c->Combo()->count(), 2);
    // Filling the list selects nothing, so the index stays at -1 although there are two items.
    EXPECT_EQ(c->ItemIndex(), -1);
    c->SetItemIndex(1);
    EXPECT_EQ(c->Text(), "期间");
    EXPECT_THROW(c->SetItemIndex(2), EListError);
    c->SetStyle(csDropDownList);
    c->SetText("年度");
    EXPECT_EQ(c->ItemIndex(), 0);
    c->SetText("没有");  // a list-only box shows no item for a text it lacks
    EXPECT_EQ(c->ItemIndex(), -1);
    EXPECT_EQ(c->Text(), "");
    // Attached only now, so the changes made above cannot reach the log.
    c->OnChange = Logger("change");
    c->SetItemIndex(0);  // from code: no event
    EXPECT_TRUE(log.empty());
    // Qt emits this signal for a user's pick and not for an index set from code, so emitting it by
    // hand stands in for the pick.
    c->Combo()->activated(1);  // the user's choice
    EXPECT_EQ(log, std::vector<std::string>{"change"});
}

TEST_F(StdCtrlsTest, ListBoxSelection) {
    auto* l = Make<TListBox>();
    l->Items()->SetText("a\nb\nc\n");
    l->SetItemIndex(2);
    EXPECT_EQ(l->ItemIndex(), 2);
    EXPECT_TRUE(l->Selected(2));
    l->SetMultiSelect(true);
    l->SetSelected(0, true);
    // Item 2, selected before the switch to multiple selection, is still selected and counts along
    // with item 0.
    EXPECT_EQ(l->SelCount(), 2);
    EXPECT_THROW(l->Selected(3), EListError);
    l->SetSorted(true);
    l->Items()->Add("0");
    // In a sorted list Add places the item by its text, so "0" lands before "a" instead of at the
    // end.
    EXPECT_EQ(l->Items()->Strings(0), "0");
}

TEST_F(StdCtrlsTest, MemoLinesAndText) {
    auto* m = Make<TMemo>();
    m->Lines()->Add("第一行");
    m->Lines()->Add("second");
    EXPECT_EQ(m->TextEdit()->toPlainText().toStdString(), "第一行\nsecond");
    // Qt separates lines with a bare line feed, while Text gives carriage return and line feed.
    // Neither form ends with a break after the last line.
    EXPECT_EQ(m->Text(), "第一行\r\nsecond");
    m->TextEdit()->setPlainText("x\ny\nz");
    // The text was replaced on the Qt side, so Lines must read the widget's present contents.
    EXPECT_EQ(m->Lines()->Count(), 3);
    EXPECT_EQ(m->Lines()->Strings(2), "z");
    EXPECT_TRUE(m->WantsKey(VK_RETURN));
    EXPECT_FALSE(m->WantsKey(VK_TAB));
}

TEST_F(StdCtrlsTest, LabelShowsTheCaptionWithoutTheAccelerator) {
    auto* l = Make<TLabel>();
    l->SetCaption("&Code && Name");
    EXPECT_EQ(l->Label()->text().toStdString(), "Code & Name");
    EXPECT_GT(l->Width(), 0);  // AutoSize
    l->SetShowAccelChar(false);
    // The full caption is kept behind the stripped display, so switching the accelerator off
    // brings back both the single and the doubled ampersand.
    EXPECT_EQ(l->Label()->text().toStdString(), "&Code && Name");
}

TEST_F(StdCtrlsTest, ButtonSetsTheFormsModalResultBeforeOnClick) {
    auto* b = Make<TButton>();
    b->SetModalResult(mrYes);
    TModalResult seen = mrNone;
    // The result is read during the event; reading it after Click would not show which came first.
    b->OnClick = TNotifyEvent(this, "c", [&](TObject*) { seen = form->ModalResult(); });
    b->Click();
    EXPECT_EQ(seen, mrYes);
}

// ---- owner-drawn list items ----------------------------------------------------------------------

namespace {
struct DrawnItem {
    int index;
    TRect rect;
    TOwnerDrawState state;
};
}  // namespace

TEST_F(StdCtrlsTest, OwnerDrawnListItemsReachTheHandlerWithTheirRectangles) {
    auto* l = Make<TListBox>();
    l->SetBounds(0, 0, 120, 100);
    for (const char* s : {"MH001", "MH002", "MH003"}) l->Items()->Add(s);
    std::vector<DrawnItem> drawn;
    l->OnDrawItem = TDrawItemEvent(this, "draw", [&](TWinControl* c, int index, const TRect& r, TOwnerDrawState state) {
        EXPECT_EQ(c, l);
        drawn.push_back({index, r, state});
        l->Canvas()->Brush.Color = index == 1 ? clLime : clRed;
        l->Canvas()->FillRect(r);
    });
    // Painting with the handler attached but the style unchanged shows that the style, not the
    // handler, turns owner drawing on.
    l->Grab();
    EXPECT_TRUE(drawn.empty());  // the standard style is Qt's own

    l->SetStyle(lbOwnerDrawFixed);
    l->SetItemHeight(24);
    l->SetItemIndex(1);
    QImage picture = l->Grab();
    // At least three, since a row may be painted more than once; each record is checked against
    // its own index.
    ASSERT_GE(drawn.size(), 3u);
    const int width = l->List()->viewport()->width();
    for (const DrawnItem& d : drawn) {
        EXPECT_EQ(d.rect, Rect(0, d.index * 24, width, d.index * 24 + 24)) << d.index;
        EXPECT_EQ(d.rect, l->ItemRect(d.index));
        EXPECT_EQ((d.state & odSelected) != 0, d.index == 1) << d.index;
    }
    // The picture starts at the list's corner but item rectangles start at the viewport's, so the
    // offset between them is added. With rows of 24, y 30 falls in row 1 (24 to 48) and y 60 in
    // row 2 (48 to 72).
    const QPoint origin = l->List()->viewport()->mapTo(l->List(), QPoint(0, 0));
    EXPECT_EQ(FromQColor(picture.pixelColor(origin + QPoint(10, 30))), clLime);
    EXPECT_EQ(FromQColor(picture.pixelColor(origin + QPoint(10, 60))), clRed);
    EXPECT_EQ(l->ItemAtPos({5, 30}, true), 1);
    // The rows end at 72, so 95 is below them all: -1 when an existing item is demanded, otherwise
    // the item count, 3.
    EXPECT_EQ(l->ItemAtPos({5, 95}, true), -1);
    EXPECT_EQ(l->ItemAtPos({5, 95}, false), 3);
}

TEST_F(StdCtrlsTest, VariableItemsTakeTheirMeasuredHeights) {
    auto* l = Make<TListBox>();
    l->SetBounds(0, 0, 120, 100);
    for (const char* s : {"a", "b", "c"}) l->Items()->Add(s);
    l->OnMeasureItem = TMeasureItemEvent(this, "measure", [](TWinControl*, int index, int& height) {
        // Item 0 gets 10 and item 1 gets 20, so item 1 spans 10 to 30. Item 2 asks for 1 << 30 and
        // reads back as 32767.
        height = index == 2 ? 1 << 30 : 10 + 10 * index;  // a runaway height is capped
    });
    l->SetStyle(lbOwnerDrawVariable);
    EXPECT_EQ(l->ItemRect(0).Height(), 10);
    EXPECT_EQ(l->ItemRect(1), Rect(0, 10, l->List()->viewport()->width(), 30));
    EXPECT_EQ(l->MeasuredItemHeight(2), 32767);
}

TEST_F(StdCtrlsTest, OwnerDrawnItemWithoutHandlerShowsItsText) {
    auto* l = Make<TListBox>();
    l->SetBounds(0, 0, 120, 60);
    l->Items()->Add("一月");
    l->SetStyle(lbOwnerDrawFixed);
    l->SetColor(clWhite);
    QImage picture = l->Grab();
    const QPoint origin = l->List()->viewport()->mapTo(l->List(), QPoint(0, 0));
    // On a white list, a pixel of another colour in the top left 40 by 16 of the viewport counts
    // as text.
    int ink = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 40; ++x)
            if (FromQColor(picture.pixelColor(origin + QPoint(x, y))) != clWhite) ++ink;
    EXPECT_GT(ink, 0);
}

TEST_F(StdCtrlsTest, OwnerDrawnComboListItemsAndTheDropDownWidth) {
    form->SetBounds(0, 0, 400, 300);
    auto* c = Make<TComboBox>();
    c->SetBounds(10, 10, 100, 21);
    for (const char* s : {"年度\tMG001", "日期\tMG002"}) c->Items()->Add(s);
    std::vector<int> drawn;
    std::vector<TRect> edits;
    c->OnDrawItem = TDrawItemEvent(this, "draw", [&](TWinControl* w, int index, const TRect& r, TOwnerDrawState state) {
        EXPECT_EQ(w, c);
        c->Canvas()->FillRect(r);
        // The handler serves both the closed box and the list rows. Only rows must be 24 high, so
        // the edit area is recorded apart and returns early.
        if (state & odComboBoxEdit) {
            EXPECT_EQ(index, c->ItemIndex());
            edits.push_back(r);
            return;
        }
        EXPECT_EQ(r.Height(), 24);
        drawn.push_back(index);
    });
    c->SetStyle(csOwnerDrawFixed);
    c->SetItemHeight(24);
    c->SetItemHeight(0);   // ignored
    EXPECT_EQ(c->ItemHeight(), 24);
    c->SetDropDownWidth(250);
    form->Show();
    c->Combo()->showPopup();
    QApplication::processEvents();
    c->Combo()->view()->grab();
    c->Combo()->hidePopup();
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), 1), drawn.end()) << "every item through the handler";
    EXPECT_EQ(c->Combo()->view()->sizeHintForRow(0), 24);
    EXPECT_GE(c->Combo()->view()->width(), 250);
    // The closed box shows its item as the list draws it, inside the box left of the arrow.
    c->SetItemIndex(1);
    edits.clear();
    c->Grab();
    // Stops the test here when nothing was drawn, because back() on an empty vector is undefined.
    ASSERT_FALSE(edits.empty()) << "the edit area through the handler";
    EXPECT_GE(edits.back().Left, 0);
    EXPECT_LT(edits.back().Right, c->Width() - 10);
    EXPECT_LE(edits.back().Bottom, c->Height());
    drawn.clear();
    c->SetStyle(csDropDownList);
    c->Combo()->view()->grab();
    EXPECT_TRUE(drawn.empty()) << "the other styles are Qt's";
}

// A check or radio box of a colour of its own shows its caption on that colour (a colour rule's box,
// white on red); in the button face it lets its parent's colour through.
TEST_F(StdCtrlsTest, ABoxOfItsOwnColourPaintsItsBackground) {
    form->SetBounds(0, 0, 300, 200);
    form->SetColor(clWhite);
    TCheckBox* check = Make<TCheckBox>();
    TRadioButton* radio = Make<TRadioButton>();
    TControl* boxes[] = {check, radio};
    for (int i = 0; i < 2; ++i) {
        boxes[i]->SetBounds(10, 10 + 30 * i, 200, 20);
        boxes[i]->SetCaption("本年度");
    }
    form->Show();
    for (TControl* box : boxes) {
        SCOPED_TRACE(box->ClassName());
        // Right of the caption, inside the box, as the form paints it.
        auto shown = [&] {
            QWidget* window = form->Widget()->window();
            const QPoint spot = box->Widget()->mapTo(window, QPoint(190, 10));
            return FromQColor(window->grab().toImage().pixelColor(spot));
        };
        EXPECT_EQ(shown(), static_cast<TColor>(clWhite)) << "the form shows through";
        box->SetColor(clRed);
        box->Font()->SetColor(clWhite);
        EXPECT_EQ(shown(), static_cast<TColor>(clRed));
    }
}

