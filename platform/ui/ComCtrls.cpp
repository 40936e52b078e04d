// Tab widget, status labels and tool buttons behind the page control, status bar and tool bar.
#include "platform/ui/ComCtrls.h"

#include <algorithm>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "platform/rtl/SysUtils.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Menus.h"

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

// The tab bar of a page control: owner-drawn tabs get the style's frames and then the control's own
// drawing of what is inside; otherwise Qt paints them.
class TQwTabBar : public QTabBar {
public:
    // The bar is made before its control is ready, so the control is attached afterwards. Until
    // then paintEvent leaves the drawing to Qt.
    void Attach(TPageControl* control) { control_.Reset(control); }

protected:
    void paintEvent(QPaintEvent* event) override {
        TPageControl* pc = control_.Get();
        if (!pc || pc->IsDestroying() || !pc->TabsOwnerDrawn()) {
            QTabBar::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        for (int i = 0; i < count(); ++i) {
            if (!isTabVisible(i)) continue;
            QStyleOptionTab option;
            initStyleOption(&option, i);
            option.text.clear();
            option.icon = QIcon();
            painter.drawControl(QStyle::CE_TabBarTabShape, option);
        }
        QwGuard([&] { pc->PaintTabs(painter); });
    }

private:
    TComponentRef<TPageControl> control_;
};

namespace {
// QTabWidget takes its tab bar only from a descendant.
class TQwTabWidget : public QTabWidget {
public:
    explicit TQwTabWidget(QTabBar* bar) { setTabBar(bar); }
};
}  // namespace

// ---- TTabSheet ----------------------------------------------------------------------------------

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner, new QWidget) { SetVisibleFlag(false); }

TTabSheet::~TTabSheet() {
    Destroying();
    // Leave the page control while still a sheet, so that it can pick another active page.
    SetParent(nullptr);
}

bool TTabSheet::QtEvent(QObject* watched, QEvent* event) {
    if (watched == Widget() && event->type() == QEvent::Resize) {
        QRect g = Widget()->geometry();
        // QTabWidget sizes its pages itself, so the new size is copied back into the control. The
        // comparison keeps SetBounds from being called again for a size the control already has.
        if (g.width() != Width() || g.height() != Height()) SetBounds(g.x(), g.y(), g.width(), g.height());
    }
    return TWinControl::QtEvent(watched, event);
}

TPageControl* TTabSheet::PageControl() const { return dynamic_cast<TPageControl*>(Parent()); }
void TTabSheet::SetPageControl(TPageControl* pc) { SetParent(pc); }

void TTabSheet::TextChanged() {
    if (TPageControl* pc = PageControl()) pc->SyncTabs();
}

void TTabSheet::SetTabVisible(bool v) {
    tabVisible_ = v;
    TPageControl* pc = PageControl();
    if (!pc) return;
    // Another page with a tab takes over; without one this page stays shown, its tab hidden (a page
    // control used as a frame for its one page).
    if (!v && pc->active_ == this)
        if (TTabSheet* next = pc->FindNextPage(this, true, true)) pc->ShowPage(next);
    pc->SyncTabs();
}

// Counts all sheets, those with a hidden tab too, and so can differ from the index PageOfTab
// takes.
int TTabSheet::PageIndex() const {
    TPageControl* pc = PageControl();
    if (!pc) return -1;
    auto it = std::find(pc->pages_.begin(), pc->pages_.end(), this);
    return static_cast<int>(it - pc->pages_.begin());
}

void TTabSheet::SetPageIndex(int index) {
    TPageControl* pc = PageControl();
    if (!pc) return;
    auto& v = pc->pages_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    // Clamped after the sheet was taken out, so the highest index is the last place: moving A of
    // A, B, C to 2 leaves B, C and then gives B, C, A.
    index = std::clamp(index, 0, static_cast<int>(v.size()));
    v.insert(v.begin() + index, this);
    pc->SyncTabs();
}

// ---- TPageControl -------------------------------------------------------------------------------

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner, new TQwTabWidget(new TQwTabBar)) {
    static_cast<TQwTabBar*>(Tabs()->tabBar())->Attach(this);
    SetTabStop(true);
    Tabs()->setFocusPolicy(Qt::StrongFocus);
    SetBounds(0, 0, 289, 193);
    TComponentRef<TPageControl> ref(this);
    QObject::connect(Tabs(), &QTabWidget::currentChanged, Tabs(), [ref](int index) {
        QwGuard([&] {
            // syncing_ is set while the code itself moves tabs. Without this test SyncTabs and
            // ShowPage would pass for a choice of the user and raise OnChanging and OnChange.
            if (!ref || ref->syncing_ || ref->IsDestroying()) return;
            QWidget* w = ref->Tabs()->widget(index);
            for (TTabSheet* p : ref->pages_)
                if (p->Widget() == w) {
                    // UserSelect runs the program's handlers, which may destroy the control, so
                    // ref is tested again before SyncTabs.
                    if (!ref->UserSelect(p) && ref) ref->SyncTabs();  // refused: back to the old tab
                    return;
                }
        });
    });
}

TPageControl::~TPageControl() {
    Destroying();
    // The sheets go with us; the tab widget must not report their removal to a half-gone control.
    QObject::disconnect(Tabs(), nullptr, nullptr, nullptr);
    pages_.clear();
    active_ = nullptr;
}

QTabWidget* TPageControl::Tabs() const { return static_cast<QTabWidget*>(Widget()); }

TTabSheet* TPageControl::Pages(int index) const {
    if (index < 0 || index >= PageCount()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return pages_[static_cast<size_t>(index)];
}

void TPageControl::ChildAdded(TControl* child) {
    auto sheet = dynamic_cast<TTabSheet*>(child);
    if (!sheet) return;
    pages_.push_back(sheet);
    // The tab must be in the widget before ShowPage can make it current. The first sheet with a
    // visible tab becomes the active page, without OnChanging or OnChange.
    SyncTabs();
    if (!active_ && sheet->tabVisible_) ShowPage(sheet);
}

void TPageControl::ChildRemoved(TControl* child) {
    auto sheet = dynamic_cast<TTabSheet*>(child);
    if (!sheet) return;
    // The successor is looked up while the sheet is still in pages_, because FindNextPage starts
    // from its place. If another sheet is active, that one stays.
    TTabSheet* next = active_ == sheet ? FindNextPage(sheet, true, true) : active_;
    pages_.erase(std::remove(pages_.begin(), pages_.end(), sheet), pages_.end());
    // removeTab can make Qt choose another current tab by itself; syncing_ keeps that from
    // counting as a choice of the user.
    syncing_ = true;
    int i = Tabs()->indexOf(sheet->Widget());
    if (i >= 0) Tabs()->removeTab(i);
    syncing_ = false;
    sheet->SetVisibleFlag(false);
    if (next == sheet) next = nullptr;
    // With active_ empty, ShowPage does not return early for the page that was active before, so
    // the widget gets its current tab set again. The removed sheet gets no OnHide on this path.
    active_ = nullptr;
    ShowPage(next);
}

// Makes the widget's tabs follow pages_, which holds the order. With pages B, A and tabs A, B, the
// sheet B is found at 1, taken out and put in at 0, which leaves A right at 1.
void TPageControl::SyncTabs() {
    syncing_ = true;
    for (size_t i = 0; i < pages_.size(); ++i) {
        TTabSheet* p = pages_[i];
        int at = Tabs()->indexOf(p->Widget());
        if (at != static_cast<int>(i)) {
            if (at >= 0) Tabs()->removeTab(at);
            Tabs()->insertTab(static_cast<int>(i), p->Widget(), Q(p->Caption()));
        }
        Tabs()->setTabText(static_cast<int>(i), Q(p->Caption()));
        Tabs()->setTabVisible(static_cast<int>(i), p->tabVisible_);
    }
    // Inserting, removing and hiding tabs can move Qt's current tab, so the active page is set
    // again once they are in order.
    if (active_) {
        Tabs()->setCurrentWidget(active_->Widget());
        // The tab widget hides the page of a hidden tab; the active page shows all the same.
        if (!active_->tabVisible_) active_->Widget()->setVisible(true);
    }
    syncing_ = false;
}

// Switches without asking: OnHide of the old sheet runs before OnShow of the new one, while
// OnChanging and OnChange belong to UserSelect. The page already active gets no events, and null
// leaves no page active.
void TPageControl::ShowPage(TTabSheet* page) {
    if (page == active_) return;
    TTabSheet* old = active_;
    // Set before the handlers run, so that they already find the new page as the active one.
    active_ = page;
    if (old) {
        old->SetVisibleFlag(false);
        if (old->OnHide) old->OnHide(old);
    }
    if (page) {
        page->SetVisibleFlag(true);
        syncing_ = true;
        Tabs()->setCurrentWidget(page->Widget());
        if (!page->tabVisible_) page->Widget()->setVisible(true);
        syncing_ = false;
        if (page->OnShow) page->OnShow(page);
    }
}

void TPageControl::SetActivePage(TTabSheet* page) {
    if (page && page->PageControl() != this) return;
    ShowPage(page);
}

int TPageControl::ActivePageIndex() const { return active_ ? active_->PageIndex() : -1; }

// An index out of range leaves no page active, where Pages() raises an error for it.
void TPageControl::SetActivePageIndex(int index) {
    if (index < 0 || index >= PageCount()) {
        ShowPage(nullptr);
        return;
    }
    ShowPage(pages_[static_cast<size_t>(index)]);
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* current, bool goForward, bool checkTabVisible) const {
    if (pages_.empty()) return nullptr;
    int n = PageCount();
    auto it = std::find(pages_.begin(), pages_.end(), current);
    // For an unknown current the search starts so that its first step lands on an end: forward
    // from n - 1 it looks at 0 first, backward from 0 it looks at n - 1.
    int start = it == pages_.end() ? (goForward ? n - 1 : 0) : static_cast<int>(it - pages_.begin());
    int i = start;
    do {
        // Goes round at the ends: of three pages, 2 is followed by 0, and 0 is preceded by (0 + 3
        // - 1) % 3 = 2. Adding n keeps the left side from going negative.
        i = goForward ? (i + 1) % n : (i + n - 1) % n;
        TTabSheet* p = pages_[static_cast<size_t>(i)];
        if (p != current && (!checkTabVisible || p->tabVisible_)) return p;
    } while (i != start);
    return nullptr;
}

void TPageControl::SelectNextPage(bool goForward) {
    if (TTabSheet* p = FindNextPage(active_, goForward, true)) UserSelect(p);
}

// The path for choices of the user, by a tab or through SelectNextPage: OnChanging may refuse,
// then ShowPage switches, then OnChange reports. For a page that is active already it gives true
// without any event.
bool TPageControl::UserSelect(TTabSheet* page) {
    if (page == active_) return true;
    bool allow = true;
    TComponentRef<TPageControl> self(this);
    if (OnChanging) OnChanging(this, allow);
    // The handler may have destroyed the control, so self is tested before another member is used.
    if (!self || !allow) return false;
    ShowPage(page);
    if (OnChange) OnChange(this);
    return true;
}

void TPageControl::SetOwnerDraw(bool v) {
    if (v == ownerDraw_) return;
    ownerDraw_ = v;
    InvalidateTabs();
}

void TPageControl::InvalidateTabs() { Tabs()->tabBar()->update(); }

// The index counts visible tabs only, the same way DrawTab gets it. With sheets A, B, C and the
// tab of B hidden, 1 means C.
TTabSheet* TPageControl::PageOfTab(int tabIndex) const {
    if (tabIndex < 0) return nullptr;
    int visible = 0;
    for (TTabSheet* p : pages_)
        if (p->tabVisible_ && visible++ == tabIndex) return p;
    return nullptr;
}

void TPageControl::PaintTabs(QPainter& painter) {
    TCanvas* canvas = Canvas();
    if (canvas->Painter()) return;
    QTabBar* bar = Tabs()->tabBar();
    // The handlers draw in the control's coordinates, as the platform gives them the control's canvas.
    const QPoint offset = bar->mapTo(Tabs(), QPoint(0, 0));
    painter.save();
    // The painter works in the bar's coordinates and the handlers in the control's. With the bar
    // at (0, 170), a handler's y of 170 has to land on 0 in the bar, hence the minus.
    painter.translate(-offset);
    canvas->SetPainter(&painter);
    // Takes the painter off the canvas on every way out, also when a handler throws; the canvas
    // must not keep a painter that ends with the paint event.
    struct Unbind {
        TCanvas* c;
        QPainter& p;
        ~Unbind() {
            c->SetPainter(nullptr);
            p.restore();
        }
    } unbind{canvas, painter};
    int tabIndex = 0;
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i)) continue;
        QRect r = bar->tabRect(i).translated(offset);
        // Font, brush and pen are set anew for each tab, so that what a handler changes for one
        // does not carry over to the next.
        canvas->Font.Assign(Font());
        canvas->Brush.Color = Color();
        canvas->Pen.Color = clBlack;
        canvas->Pen.Width = 1;
        // The right and bottom edges passed lie one past the tab: left 10 and width 50 give right
        // 60, where QRect::right() would say 59.
        DrawTab(tabIndex++, TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}, i == bar->currentIndex());
    }
}

void TPageControl::DrawTab(int TabIndex, const TRect& Rect, bool Active) {
    // Without a handler the tab is filled with the brush, which PaintTabs has set to the control's
    // colour.
    if (OnDrawTab) OnDrawTab(this, TabIndex, Rect, Active);
    else Canvas()->FillRect(Rect);
}

// ---- TStatusBar ---------------------------------------------------------------------------------

void TStatusPanel::Assign(const TPersistent* source) {
    // Copies the fields directly and reports one change, where the four setters would report one
    // each.
    if (auto p = dynamic_cast<const TStatusPanel*>(source)) {
        text_ = p->text_;
        width_ = p->width_;
        alignment_ = p->alignment_;
        bevel_ = p->bevel_;
        Changed();
        return;
    }
    TCollectionItem::Assign(source);
}
void TStatusPanel::SetText(const std::string& t) {
    text_ = t;
    Changed();
}
void TStatusPanel::SetWidth(int w) {
    width_ = w;
    Changed();
}
void TStatusPanel::SetAlignment(TAlignment a) {
    alignment_ = a;
    Changed();
}
void TStatusPanel::SetBevel(TStatusPanelBevel b) {
    bevel_ = b;
    Changed();
}

TStatusPanels::TStatusPanels(TStatusBar* bar) : TTypedCollection<TStatusPanel>("TStatusPanel", bar), bar_(bar) {}
// One panel changed: lay out now. Panels added or removed are half built or half gone while the
// collection reports them: lay out once the event is done (or when the bar is asked what it shows).
void TStatusPanels::Update(TCollectionItem* item) {
    if (item) bar_->Relayout();
    else bar_->ScheduleLayout();
}
void TStatusPanels::Notify(TCollectionItem*, bool) { bar_->ScheduleLayout(); }

void TStatusBar::ScheduleLayout() {
    // Many changes in a row lead to one layout: the first sets layoutPending_ and the others
    // return here. A bar being destroyed asks for none.
    if (IsDestroying() || layoutPending_) return;
    layoutPending_ = true;
    TComponentRef<TStatusBar> ref(this);
    QTimer::singleShot(0, QCoreApplication::instance(), [ref] {
        QwGuard([&] {
            // Relayout clears the flag, so if ShownText or a resize has laid out meanwhile, the
            // timer finds nothing to do. ref covers a bar destroyed before it fires.
            if (ref && ref->layoutPending_) ref->Relayout();
        });
    });
}

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner, new QWidget), panels_(std::make_unique<TStatusPanels>(this)) {
    // Must exist before SetBounds, which runs Relayout, and that writes to this label.
    simpleLabel_ = new QLabel(Widget());
    SetBounds(0, 0, 300, 19);
    SetAlign(alBottom);
    Relayout();
}

TStatusBar::~TStatusBar() {
    // Comes before reset(), so that panels reporting their removal find the bar destroying and
    // schedule no layout.
    Destroying();
    panels_.reset();
}

void TStatusBar::SetPanels(const TStatusPanels* panels) { panels_->Assign(panels); }

void TStatusBar::SetBounds(int left, int top, int width, int height) {
    TWinControl::SetBounds(left, top, width, height);
    Relayout();
}

void TStatusBar::SetSimplePanel(bool s) {
    simplePanel_ = s;
    Relayout();
}

void TStatusBar::SetSimpleText(const std::string& t) {
    simpleText_ = t;
    Relayout();
}

std::string TStatusBar::ShownText(int index) const {
    // A layout still waiting is done now, so that the answer matches the panels and not the labels
    // of before.
    if (layoutPending_) const_cast<TStatusBar*>(this)->Relayout();
    if (simplePanel_) return simpleLabel_->text().toStdString();
    if (index < 0 || index >= static_cast<int>(labels_.size())) return "";
    return labels_[static_cast<size_t>(index)]->text().toStdString();
}

void TStatusBar::Relayout() {
    layoutPending_ = false;
    // Null while the destructor takes the panels down, since reset() empties the pointer before it
    // destroys the collection.
    if (!panels_) return;
    const size_t count = static_cast<size_t>(panels_->Count());
    // Labels belong to panels by index, so surplus ones go from the end and the rest are used
    // again.
    while (labels_.size() > count) {
        delete labels_.back();
        labels_.pop_back();
    }
    while (labels_.size() < count) labels_.push_back(new QLabel(Widget()));
    simpleLabel_->setVisible(simplePanel_);
    simpleLabel_->setText(Q(simpleText_));
    simpleLabel_->setGeometry(2, 0, std::max(Width() - 4, 0), Height());
    int x = 0;
    for (size_t i = 0; i < count; ++i) {
        TStatusPanel* p = panels_->Items(static_cast<int>(i));
        QLabel* l = labels_[i];
        l->setText(Q(p->text_));
        l->setFrameStyle(p->bevel_ == pbNone ? QFrame::NoFrame : QFrame::Panel | (p->bevel_ == pbRaised ? QFrame::Raised : QFrame::Sunken));
        l->setAlignment((p->alignment_ == taRightJustify ? Qt::AlignRight : p->alignment_ == taCenter ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
        // A panel is as wide as its text needs (a display language's longer word), at least its own
        // width; the last panel takes the rest of the bar.
        const QFontMetrics fm = l->fontMetrics();
        // A QLabel with a frame and no indent of its own keeps half the width of an "x" beside the
        // text; left out of the sum, the text could be cut off.
        const int indent = l->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2 : 0;
        // With a width of 50, a text of 60 pixels, a frame of 1 and an indent of 3 the panel gets
        // 60 + 2 + 3 + 2 = 67. A text of 20 pixels leaves it at 50.
        const int shown = std::max(p->width_, fm.horizontalAdvance(l->text()) + 2 * l->frameWidth() + indent + 2);
        int w = i + 1 == count ? std::max(Width() - x, shown) : shown;
        l->setGeometry(x, 0, w, Height());
        l->setVisible(!simplePanel_);
        x += shown;
    }
}

// ---- TToolBar, TToolButton ----------------------------------------------------------------------

TToolButton::TToolButton(TComponent* owner) : TGraphicControl(owner, new QToolButton) {
    ToolButton()->setFocusPolicy(Qt::NoFocus);
    SetBounds(0, 0, 23, 22);
    TComponentRef<TToolButton> ref(this);
    QObject::connect(ToolButton(), &QToolButton::clicked, ToolButton(), [ref] {
        QwGuard([&] {
            if (ref) ref->Click();
        });
    });
    QObject::connect(ToolButton(), &QToolButton::triggered, ToolButton(), [](QAction*) {});
}

QToolButton* TToolButton::ToolButton() const { return static_cast<QToolButton*>(Widget()); }

// Writes the button's whole state to Qt, so a setter need only store its value and come here.
// Without a tool bar as parent the button shows no picture and no caption and is not flat.
void TToolButton::Refresh() {
    QToolButton* b = ToolButton();
    auto bar = dynamic_cast<TToolBar*>(Parent());
    b->setText(Q(text_));
    // Comes before setChecked, which Qt ignores on a button that is not checkable.
    b->setCheckable(style_ == tbsCheck);
    b->setChecked(down_);
    b->setEnabled(Enabled() && style_ != tbsSeparator && style_ != tbsDivider);
    b->setPopupMode(style_ == tbsDropDown ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
    b->setAutoRaise(bar && bar->Flat());
    b->setToolButtonStyle(bar && bar->ShowCaptions() ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    TImageList* images = bar ? bar->Images() : nullptr;
    if (images && imageIndex_ >= 0 && imageIndex_ < images->Count()) b->setIcon(images->Icon(imageIndex_));
    else b->setIcon(QIcon());
    if (style_ == tbsDropDown && DropdownMenu()) {
        TPopupMenu* menu = DropdownMenu();
        auto* qmenu = new QMenu(b);
        // Qt pops the drop-down up by itself: the menu's OnPopup runs as it opens.
        menu->ServeMenu(qmenu, this);
        // setMenu does not take ownership, so the old menu is deleted here, once the new one is in
        // its place. Otherwise each Refresh would leave a menu behind.
        QMenu* old = b->menu();
        b->setMenu(qmenu);
        delete old;
    } else {
        QMenu* old = b->menu();
        b->setMenu(nullptr);
        delete old;
    }
}

void TToolButton::TextChanged() {
    // A new caption can change the button's width and move the buttons after it, so the whole bar
    // is arranged, which refreshes this button too.
    if (auto bar = dynamic_cast<TToolBar*>(Parent())) bar->ArrangeButtons();
    else Refresh();
}

void TToolButton::SetStyle(TToolButtonStyle s) {
    style_ = s;
    if (s == tbsSeparator || s == tbsDivider) SetWidth(8);
    TextChanged();
}
void TToolButton::SetImageIndex(int i) {
    imageIndex_ = i;
    Refresh();
}
void TToolButton::SetEnabled(bool e) {
    TGraphicControl::SetEnabled(e);
    Refresh();
}
void TToolButton::SetDropdownMenu(TPopupMenu* m) {
    dropdownMenu_.Reset(m);
    Refresh();
}

void TToolButton::SetDown(bool d) {
    down_ = d;
    // Putting a button down raises the other grouped check buttons on the same parent, wherever
    // they stand; raising one leaves the others as they are. The fields of the others are set
    // directly, so SetDown does not call itself.
    if (d && grouped_ && style_ == tbsCheck && Parent())
        for (int i = 0; i < Parent()->ControlCount(); ++i)
            if (auto other = dynamic_cast<TToolButton*>(Parent()->Controls(i));
                other && other != this && other->grouped_ && other->style_ == tbsCheck)
                other->down_ = false, other->Refresh();
    Refresh();
}

void TToolButton::Click() {
    // Qt has already flipped a checkable button when clicked arrives; SetDown ends in Refresh,
    // which sets the mark to down_. So a grouped button stays down at a second click, while a
    // single one toggles. The click handler that follows sees the new state.
    if (style_ == tbsCheck) SetDown(grouped_ ? true : !down_);
    TGraphicControl::Click();
}

void TToolButton::DropDown() {
    TPopupMenu* m = DropdownMenu();
    if (!m) return;
    QPoint p = ToolButton()->mapToGlobal(QPoint(0, Height()));
    m->PopupComponent = this;
    m->Popup(p.x(), p.y());
}

TToolBar::TToolBar(TComponent* owner) : TWinControl(owner, new QWidget) {
    SetBounds(0, 0, 150, 29);
    SetAlign(alTop);
}

void TToolBar::SetImages(TImageList* images) {
    images_.Reset(images);
    ArrangeButtons();
}
void TToolBar::SetButtonWidth(int w) {
    buttonWidth_ = w;
    ArrangeButtons();
}
void TToolBar::SetButtonHeight(int h) {
    buttonHeight_ = h;
    ArrangeButtons();
}
void TToolBar::SetShowCaptions(bool s) {
    showCaptions_ = s;
    ArrangeButtons();
}
void TToolBar::SetFlat(bool f) {
    flat_ = f;
    ArrangeButtons();
}

int TToolBar::ButtonCount() const {
    int n = 0;
    for (int i = 0; i < ControlCount(); ++i)
        if (dynamic_cast<TToolButton*>(Controls(i))) ++n;
    return n;
}

// Counts the tool buttons in the order of the controls and passes over other controls on the bar.
// A negative index matches none and ends in the error.
TToolButton* TToolBar::Buttons(int index) const {
    int n = 0;
    for (int i = 0; i < ControlCount(); ++i)
        if (auto b = dynamic_cast<TToolButton*>(Controls(i)); b && n++ == index) return b;
    throw EListError("List index out of bounds (" + IntToStr(index) + ")");
}

void TToolBar::ChildAdded(TControl*) { ArrangeButtons(); }

int TToolBar::CaptionButtonWidth(const TToolButton* b) const {
    if (!showCaptions_ || b->Style() == tbsSeparator || b->Style() == tbsDivider) return buttonWidth_;
    QToolButton* q = b->ToolButton();
    // The "&" that marks a shortcut letter is not drawn, so it must not be measured: "&Open"
    // counts as "Open".
    const QString text = QString::fromStdString(b->Caption()).remove(QRegularExpression("&(?=.)"));
    if (text.isEmpty()) return buttonWidth_;
    // The caption between the button's frame, with a few pixels of air.
    const int frame = q->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, q);
    // A text of 40 pixels with a frame of 2 needs 40 + 4 + 4 = 48 and so widens a button of 23; a
    // short text keeps buttonWidth_.
    return std::max(buttonWidth_, q->fontMetrics().horizontalAdvance(text) + 2 * frame + 4);
}

int TToolBar::ButtonsExtent() const {
    int right = 0;
    for (int i = 0; i < ControlCount(); ++i)
        if (auto b = dynamic_cast<TToolButton*>(Controls(i)); b && b->Visible()) right = std::max(right, b->Left() + b->Width());
    return right;
}

// Adds up the widths as if all visible buttons stood in one row, while ButtonsExtent gives the
// right edge as they are placed now.
int TToolBar::RowWidth() const {
    int width = 0;
    for (int i = 0; i < ControlCount(); ++i)
        if (auto b = dynamic_cast<TToolButton*>(Controls(i)); b && b->Visible()) width += b->Width();
    return width;
}

void TToolBar::SetWrapable(bool w) {
    wrapable_ = w;
    ArrangeButtons();
}

void TToolBar::Resize() { ArrangeButtons(); }

void TToolBar::ArrangeButtons() {
    // SetBounds and SetHeight below can lead back here through Resize; the flag ends such an inner
    // call.
    if (arranging_) return;
    arranging_ = true;
    int x = 0, y = 0;
    for (int i = 0; i < ControlCount(); ++i) {
        auto b = dynamic_cast<TToolButton*>(Controls(i));
        if (!b) continue;
        // A caption wider than ButtonWidth widens its button; a drop-down button adds its arrow.
        int w = b->Style() == tbsSeparator || b->Style() == tbsDivider ? 8 : CaptionButtonWidth(b);
        if (b->Style() == tbsDropDown)
            w += b->ToolButton()->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, b->ToolButton());
        // A hidden button takes no room but is still refreshed, so it is up to date when it
        // appears.
        if (b->Visible()) {
            // A button past the bar's right edge starts the next row.
            if (wrapable_ && x > 0 && Width() > 0 && x + w > Width()) {
                // In a bar of 100 with buttons of 40, the third would end at 120 and starts the
                // next row. The test x > 0 keeps a button wider than the whole bar from leaving an
                // empty row above it.
                x = 0;
                y += buttonHeight_;
            }
            b->SetBounds(x, y, w, buttonHeight_);
            x += w;
        }
        b->Refresh();
    }
    // The bar grows to show every row, and takes its own height again once one row holds the buttons.
    if (y + buttonHeight_ > Height()) {
        // Saved at the first growth only, since later the height is one the bar gave itself. With
        // buttons 22 high in a bar of 29, a second row needs 44, so 29 is kept and the bar becomes
        // 46.
        if (!grown_) ownHeight_ = Height();
        grown_ = true;
        SetHeight(y + buttonHeight_ + 2);
    } else if (grown_ && y == 0) {
        grown_ = false;
        SetHeight(ownHeight_);
    }
    arranging_ = false;
}

// ---- list view ----------------------------------------------------------------------------------------


namespace {
// Items are bounded by what a list view is for; a runaway fill stops with an error.
constexpr int kMaxListViewItems = 100000;
constexpr int kMaxListViewColumns = 256;

Qt::Alignment ColumnAlign(TAlignment a) {
    switch (a) {
        case taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
        case taCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
        default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}
}  // namespace

void TListColumn::SetCaption(const std::string& c) {
    caption_ = c;
    if (view_) view_->RefreshColumns();
}

int TListColumn::Width() const {
    // ColumnHeaderWidth stands for a width that fits the caption. It is measured at each call, so
    // it follows a new caption or font.
    if (width_ != ColumnHeaderWidth || !view_) return width_;
    return view_->Tree()->header()->fontMetrics().horizontalAdvance(Q(caption_)) + 12;
}

void TListColumn::SetWidth(int w) {
    width_ = w;
    if (view_) view_->RefreshColumns();
}

void TListColumn::SetAlignment(TAlignment a) {
    alignment_ = a;
    if (view_) view_->RefreshColumns();
}

void TListItem::SetCaption(const std::string& c) {
    caption_ = c;
    if (!view_) return;
    // Between BeginUpdate and EndUpdate both calls return without work, and EndUpdate makes up for
    // them. In a sorted view the item may move, so an index taken earlier can be out of date.
    view_->RefreshRow(this);
    view_->Resort();
}

int TListItem::Index() const {
    if (!view_) return -1;
    for (int i = 0; i < view_->ItemCount(); ++i)
        if (view_->items_[static_cast<size_t>(i)].get() == this) return i;
    return -1;
}

TListView::TListView(TComponent* owner) : TWinControl(owner, new QTreeWidget) {
    SetTabStop(true);
    SetColor(clWindow);
    SetBounds(0, 0, 250, 150);
    Tree()->setFocusPolicy(Qt::StrongFocus);
    Tree()->setRootIsDecorated(false);
    Tree()->setColumnCount(1);
    Tree()->setHeaderHidden(true);
    // A double click is the owner's (it opens); a click on the selected item or F2 edits.
    Tree()->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    Bridge(Tree()->viewport());
    QObject::connect(Tree(), &QTreeWidget::itemChanged, Tree(), [ref = TComponentRef<TListView>(this)](QTreeWidgetItem* row, int column) {
        QwGuard([&] {
            TListView* v = ref.Get();
            // itemChanged also comes when the program writes a text, which syncing_ marks. Only a
            // caption typed into column 0 goes on to FinishEdit.
            if (!v || v->IsDestroying() || v->syncing_ || column != 0) return;
            for (auto& item : v->items_)
                if (item->row_ == row) {
                    v->FinishEdit(item.get(), row->text(0).toStdString());
                    // Leaves the loop at once, since the handler run by FinishEdit may have added
                    // or deleted items and made the iterator invalid.
                    return;
                }
        });
    });
}

TListView::~TListView() {
    // The rows go with the widget; the items must not reach them any more.
    for (auto& item : items_) item->row_ = nullptr;
}

QTreeWidget* TListView::Tree() const { return static_cast<QTreeWidget*>(Widget()); }

TListColumn* TListView::Column(int index) const {
    if (index < 0 || index >= ColumnCount()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return columns_[static_cast<size_t>(index)].get();
}

TListColumn* TListView::AddColumn() {
    if (ColumnCount() >= kMaxListViewColumns) throw EListError("List view with more than " + IntToStr(kMaxListViewColumns) + " columns");
    auto column = std::make_unique<TListColumn>();
    column->view_ = this;
    column->index_ = ColumnCount();
    columns_.push_back(std::move(column));
    RefreshColumns();
    // RefreshRow writes only as many texts as there are columns, so sub items that had no column
    // until now appear here. RefreshColumns must have widened the widget first.
    for (auto& item : items_) RefreshRow(item.get());
    return columns_.back().get();
}

void TListView::ClearColumns() {
    columns_.clear();
    RefreshColumns();
}

void TListView::RefreshColumns() {
    if (!Tree()) return;
    syncing_ = true;
    // The widget keeps one column for the captions even when the view has no columns of its own.
    const int n = std::max(1, ColumnCount());
    Tree()->setColumnCount(n);
    QStringList titles;
    for (int i = 0; i < n; ++i) titles << (i < ColumnCount() ? Q(columns_[static_cast<size_t>(i)]->caption_) : QString());
    Tree()->setHeaderLabels(titles);
    for (int i = 0; i < ColumnCount(); ++i) {
        Tree()->setColumnWidth(i, columns_[static_cast<size_t>(i)]->Width());
        Tree()->headerItem()->setTextAlignment(i, ColumnAlign(columns_[static_cast<size_t>(i)]->alignment_));
    }
    Tree()->setHeaderHidden(viewStyle_ != vsReport);
    syncing_ = false;
}

TListItem* TListView::Item(int index) const {
    if (index < 0 || index >= ItemCount()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return items_[static_cast<size_t>(index)].get();
}

TListItem* TListView::AddItem() {
    if (ItemCount() >= kMaxListViewItems) throw EListError("List view with more than " + IntToStr(kMaxListViewItems) + " items");
    auto item = std::make_unique<TListItem>();
    item->view_ = this;
    // Changing the flags of a row makes Qt send itemChanged; syncing_ keeps that from passing for
    // an edit.
    syncing_ = true;
    item->row_ = new QTreeWidgetItem(Tree());
    item->row_->setFlags(item->row_->flags() | Qt::ItemIsEditable);
    syncing_ = false;
    TListItem* added = item.get();
    // The captured pointer stays good while items_ grows or is sorted, because the vector holds
    // unique_ptrs and the item itself does not move.
    item->subItems_.OnChange = TNotifyEvent(this, "SubItemsChanged", [this, added](TObject*) { RefreshRow(added); });
    items_.push_back(std::move(item));
    return added;
}

void TListView::DeleteItem(TListItem* item) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](auto& p) { return p.get() == item; });
    if (it == items_.end()) return;
    syncing_ = true;
    // Deleting the row takes it out of the tree. It goes before the item, since row_ is read from
    // there.
    delete (*it)->row_;
    syncing_ = false;
    items_.erase(it);
}

void TListView::ClearItems() {
    syncing_ = true;
    Tree()->clear();
    syncing_ = false;
    // clear() has deleted the rows, so the pointers to them are dropped before the items go.
    for (auto& item : items_) item->row_ = nullptr;
    items_.clear();
}

// Calls may nest: updates_ counts them, and just the outermost pair stops and restarts the
// drawing.
void TListView::BeginUpdate() {
    if (updates_++ == 0) Tree()->setUpdatesEnabled(false);
}

void TListView::EndUpdate() {
    if (updates_ == 0) return;
    if (--updates_ > 0) return;
    // The count is back at 0 by now, which lets RefreshRow and Resort work again. All rows are
    // rewritten, then sorted, and only then drawn.
    for (auto& item : items_) RefreshRow(item.get());
    Resort();
    Tree()->setUpdatesEnabled(true);
}

void TListView::RefreshRow(TListItem* item) {
    if (!item->row_ || updates_ > 0) return;
    syncing_ = true;
    item->row_->setText(0, Q(item->caption_));
    // Sub item i stands in column i + 1, after the caption. With three columns and five sub items
    // the first two are written and the rest wait for more columns.
    for (int i = 0; i < item->subItems_.Count() && i + 1 < std::max(1, ColumnCount()); ++i)
        item->row_->setText(i + 1, Q(item->subItems_.Strings(i)));
    syncing_ = false;
}

void TListView::Resort() {
    if (updates_ > 0 || sortType_ == stNone || sortType_ == stData) return;
    // Taking a row out of the tree can lose its selection, so the selected item is remembered and
    // selected again at the end.
    TListItem* selected = Selected();
    // Stable, so items whose captions are equal or differ only in case keep the order they had.
    std::stable_sort(items_.begin(), items_.end(),
                     [](const auto& a, const auto& b) { return CompareText(a->caption_, b->caption_) < 0; });
    syncing_ = true;
    for (int i = 0; i < ItemCount(); ++i) {
        QTreeWidgetItem* row = items_[static_cast<size_t>(i)]->row_;
        if (!row) continue;
        int at = Tree()->indexOfTopLevelItem(row);
        // Rows before i are in place already. With rows B, A and items sorted to A, B, the row of
        // A is taken from 1 and put in at 0, after which B stands right.
        if (at != i) Tree()->insertTopLevelItem(i, Tree()->takeTopLevelItem(at));
    }
    syncing_ = false;
    SetSelected(selected);
}

TListItem* TListView::Selected() const {
    QTreeWidgetItem* current = Tree()->currentItem();
    // Qt can have a current row that is not selected; it does not count as the selection.
    if (!current || !current->isSelected()) return nullptr;
    for (auto& item : items_)
        if (item->row_ == current) return item.get();
    return nullptr;
}

void TListView::SetSelected(TListItem* item) {
    syncing_ = true;
    if (!item || !item->row_) {
        Tree()->clearSelection();
        Tree()->setCurrentItem(nullptr);
    } else {
        Tree()->setCurrentItem(item->row_);
        item->row_->setSelected(true);
    }
    syncing_ = false;
}

void TListView::SetViewStyle(TViewStyle s) {
    viewStyle_ = s;
    RefreshColumns();
}

void TListView::SetSortType(TSortType s) {
    sortType_ = s;
    Resort();
}

void TListView::SetReadOnly(bool r) {
    readOnly_ = r;
    Tree()->setEditTriggers(r ? QAbstractItemView::NoEditTriggers
                              : QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
}

void TListView::EditCaption(TListItem* item) {
    // editItem starts an edit whatever the edit triggers are, so read-only has to be tested here
    // as well.
    if (readOnly_ || !item || !item->row_) return;
    Tree()->editItem(item->row_, 0);
}

void TListView::FinishEdit(TListItem* item, std::string Text) {
    if (!item || item->view_ != this) return;
    if (OnEdited) OnEdited(this, item, Text);
    // Whatever Text holds after the handler becomes the caption, and in a sorted view the row may
    // move.
    item->SetCaption(Text);
    // The widget may hold the typed text while the handler kept the old caption.
    RefreshRow(item);
}
