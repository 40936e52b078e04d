// Menu item trees and their Qt menus; QAction triggers run the items through the guard.
#include "platform/ui/Menus.h"

#include <algorithm>
#include <functional>

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidgetAction>

#include "platform/rtl/SysUtils.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"

namespace {

// Keeps a tree of menu items as the model and derives Qt menus from it in one direction. A change
// to an item climbs to the root, whose menu_ leads to the owning menu and its Rebuild. The main
// menu answers by marking its bar stale and building it later, while a popup menu builds its Qt
// menu afresh each time it is shown. Triggered Qt actions come back to the item through Click,
// which the shortcut search uses as well.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The low byte of the shortcut is the virtual key and the modifiers are separate flag bits. No
// shortcut, or a key Qt has no code for, gives an empty sequence.
QKeySequence KeySequenceOf(TShortCut s) {
    if (!s) return {};
    int key = QtKeyFromVirtualKey(static_cast<WORD>(s & 0xFF));
    if (key == Qt::Key_unknown) return {};
    TShiftState shift = 0;
    if (s & scShift) shift |= ssShift;
    if (s & scCtrl) shift |= ssCtrl;
    if (s & scAlt) shift |= ssAlt;
    return QKeySequence(QKeyCombination(QtModifiersFromShift(shift), static_cast<Qt::Key>(key)));
}

}  // namespace

// A single "&" is dropped and a double one yields one: "Fish && &Chips" becomes "Fish & Chips".
std::string StripHotkey(const std::string& caption) {
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') out.push_back('&'), ++i;
            continue;
        }
        out.push_back(caption[i]);
    }
    return out;
}

// ---- TMenuItem ----------------------------------------------------------------------------------

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) { RegisterUiClasses(); }

// A child's destructor takes it out of items_ through Remove, which is what ends the loop.
// Destroying() comes first so that Remove does not report a change for each child.
TMenuItem::~TMenuItem() {
    Destroying();
    while (!items_.empty()) delete items_.back();
    if (parent_) parent_->Remove(this);
}

// A tree that hangs on no menu has a null menu_ at its root, so changes there go unreported.
void TMenuItem::Changed() {
    if (TMenu* m = GetParentMenu()) m->Rebuild();
}

void TMenuItem::SetCaption(const std::string& c) {
    caption_ = c;
    Changed();
}
void TMenuItem::SetShortCut(TShortCut s) {
    shortCut_ = s;
    Changed();
}
void TMenuItem::SetEnabled(bool e) {
    enabled_ = e;
    Changed();
}
void TMenuItem::SetVisible(bool v) {
    visible_ = v;
    Changed();
}
void TMenuItem::SetImageIndex(int i) {
    imageIndex_ = i;
    Changed();
}
void TMenuItem::SetRadioItem(bool r) {
    radioItem_ = r;
    // An item that was checked before it became a radio item must now turn off its group, which
    // SetChecked does.
    if (r && checked_) SetChecked(true);
    Changed();
}
void TMenuItem::SetGroupIndex(int g) {
    groupIndex_ = g;
    Changed();
}

// Siblings have their flag written directly, so the whole switch reports one change instead of one
// per sibling. Radio items with another group index keep their state.
void TMenuItem::SetChecked(bool c) {
    checked_ = c;
    if (c && radioItem_ && parent_)
        for (TMenuItem* sibling : parent_->items_)
            if (sibling != this && sibling->radioItem_ && sibling->groupIndex_ == groupIndex_) sibling->checked_ = false;
    Changed();
}

TMenuItem* TMenuItem::Items(int index) const {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return items_[static_cast<size_t>(index)];
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

// All checks run before the list is touched, so a throw leaves both items as they were. An index
// equal to Count() appends.
void TMenuItem::Insert(int index, TMenuItem* item) {
    if (!item) return;
    if (item->parent_) throw EInvalidOperation("Menu inserted twice");
    if (index < 0 || index > Count()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    items_.insert(items_.begin() + index, item);
    item->parent_ = this;
    Changed();
}

void TMenuItem::Remove(TMenuItem* item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    items_.erase(it);
    item->parent_ = nullptr;
    if (!IsDestroying()) Changed();
}

void TMenuItem::Delete(int index) { delete Items(index); }

void TMenuItem::Clear() {
    while (!items_.empty()) delete items_.back();
    Changed();
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

// Searches the direct children only and returns the first match.
TMenuItem* TMenuItem::Find(const std::string& caption) const {
    for (TMenuItem* i : items_)
        if (SameText(StripHotkey(i->caption_), StripHotkey(caption))) return i;
    return nullptr;
}

TMenu* TMenuItem::GetParentMenu() const {
    const TMenuItem* i = this;
    while (i->parent_) i = i->parent_;
    return i->menu_;
}

void TMenuItem::SetParentComponent(TComponent* value) {
    TMenuItem* target = nullptr;
    if (auto menu = dynamic_cast<TMenu*>(value)) target = menu->Items();
    else if (auto item = dynamic_cast<TMenuItem*>(value)) target = item;
    else if (value) throw EInvalidOperation("Menu item '" + Name() + "' cannot stand on " + value->ClassName());
    // An item already on that parent keeps its place: a descendant's definition names its inherited
    // items again ("inherited miX: TMenuItem"), and the ancestors' order stays the menu's.
    if (target && target == parent_) return;
    if (parent_) parent_->Remove(this);
    if (target) target->Add(this);
}

// The root item stays hidden: a top-level item names the menu as its parent, matching what
// SetParentComponent takes.
TComponent* TMenuItem::GetParentComponent() const {
    if (parent_ && parent_->menu_) return parent_->menu_;
    return parent_;
}

void TMenuItem::Click() {
    if (!enabled_) return;
    // Toggles before the handler runs, so OnClick sees the new state.
    if (autoCheck_) SetChecked(!checked_);
    if (OnClick) OnClick(this);
}

// ---- TMenu --------------------------------------------------------------------------------------

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(nullptr)) { items_->menu_ = this; }

TMenu::~TMenu() {
    Destroying();
    // Cuts the link first, so that nothing walking up from an item during the deletion reaches
    // this half-destroyed menu.
    items_->menu_ = nullptr;
    delete items_;
}

void TMenu::SetImages(TImageList* images) {
    if (images_) RemoveFreeNotification(images_);
    images_ = images;
    // Asks to be told when the image list is freed; Notification then clears the pointer, which
    // would otherwise dangle.
    if (images_) FreeNotification(images_);
    Rebuild();
}

void TMenu::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == images_) images_ = nullptr;
}

// Searches depth first. A hidden or disabled item is skipped with everything below it, so its
// children's shortcuts do not fire either.
static TMenuItem* FindShortCutIn(const TMenuItem* parent, TShortCut s) {
    for (int i = 0; i < parent->Count(); ++i) {
        TMenuItem* item = parent->Items(i);
        if (!item->Visible() || !item->Enabled()) continue;
        if (item->ShortCut() == s) return item;
        if (TMenuItem* inner = FindShortCutIn(item, s)) return inner;
    }
    return nullptr;
}

// Items without a shortcut hold 0, so a search for 0 would match the first of them; hence the
// test.
TMenuItem* TMenu::FindShortCut(TShortCut shortCut) const { return shortCut ? FindShortCutIn(items_, shortCut) : nullptr; }

bool TMenu::IsShortCut(TShortCut shortCut) {
    TMenuItem* item = FindShortCut(shortCut);
    if (!item) return false;
    item->Click();
    return true;
}

void TMenu::ConnectClick(QAction* action, TMenuItem* item) const {
    TComponentRef<TMenuItem> ref(item);
    TComponentRef<TMenu> self(const_cast<TMenu*>(this));
    QObject::connect(action, &QAction::triggered, action, [ref, self] {
        QwGuard([&] {
            if (!ref || !self) return;
            // The click may open a dialog whose event loop must not free the menu this action belongs to.
            struct TCounted {
                const TComponentRef<TMenu>& menu;
                explicit TCounted(const TComponentRef<TMenu>& m) : menu(m) { ++menu->clicking_; }
                ~TCounted() {
                    if (menu && --menu->clicking_ == 0) menu->ClicksDone();
                }
                TCounted(const TCounted&) = delete;
                TCounted& operator=(const TCounted&) = delete;
            } counted(self);
            ref->Click();
        });
    });
}

void TMenu::RunHookOnShow(QMenu* menu, TMenuItem* item) const {
    TComponentRef<TMenuItem> ref(item);
    TComponentRef<TMenu> self(const_cast<TMenu*>(this));
    QObject::connect(menu, &QMenu::aboutToShow, menu, [ref, self, menu] {
        QwGuard([&] {
            if (!ref || !self) return;
            // The item's hook sets the states of its items as its menu opens.
            ref->Click();
            if (ref && self) self->Refill(menu, ref.Get());
        });
    });
}

void TMenu::Refill(QMenu* menu, const TMenuItem* parent) const {
    for (QAction* a : menu->actions())
        if (QMenu* m = a->menu(); m && m->parent() == menu) m->deleteLater();
    menu->clear();
    BuildInto(menu, parent);
}

namespace {

// An item of an owner-drawn menu: painted in the colours its OnDrawItem gives; a click runs it.
class TDrawnMenuItem : public QWidget {
public:
    TDrawnMenuItem(TMenuItem* item, QWidgetAction* action) : item_(item), action_(action) {
        setMouseTracking(true);
        setAutoFillBackground(true);
        TakeColours(false);
    }
    QSize sizeHint() const override {
        const QSize text = fontMetrics().size(Qt::TextSingleLine, action_ ? action_->text() : QString());
        return {text.width() + 24, text.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        TakeColours(underMouse());
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter, action_ ? action_->text() : QString());
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || !action_ || !action_->isEnabled()) return;
        QPointer<QWidgetAction> action(action_);
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* menu = qobject_cast<QMenu*>(w)) menu->close();
        if (action) action->trigger();
    }

private:
    void TakeColours(bool selected) {
        TColor font = clMenuText, background = clMenu;
        QwGuard([&] {
            if (item_ && item_->OnDrawItem) item_->OnDrawItem(item_.Get(), selected, font, background);
        });
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, ToQColor(font));
        colours.setColor(QPalette::Window, ToQColor(background));
        // Painting asks again; an unchanged palette must not ask for another paint.
        if (colours != palette()) setPalette(colours);
    }
    TComponentRef<TMenuItem> item_;
    QPointer<QWidgetAction> action_;
};

}  // namespace

void TMenu::BuildInto(QMenu* menu, const TMenuItem* parent) const {
    std::vector<std::pair<int, QActionGroup*>> groups;
    for (int i = 0; i < parent->Count(); ++i) {
        TMenuItem* item = parent->Items(i);
        if (!item->Visible()) continue;
        if (item->IsLine()) {
            menu->addSeparator();
            continue;
        }
        QAction* action;
        if (OwnerDraw && item->OnDrawItem && item->Count() == 0) {
            auto* drawn = new QWidgetAction(menu);
            drawn->setText(Q(item->Caption()));
            drawn->setDefaultWidget(new TDrawnMenuItem(item, drawn));
            menu->addAction(drawn);
            ConnectClick(drawn, item);
            action = drawn;
        } else if (item->Count() > 0) {
            QMenu* sub = menu->addMenu(Q(item->Caption()));
            BuildInto(sub, item);
            RunHookOnShow(sub, item);
            action = sub->menuAction();
        } else {
            action = menu->addAction(Q(item->Caption()));
            ConnectClick(action, item);
        }
        action->setEnabled(item->Enabled());
        action->setShortcut(KeySequenceOf(item->ShortCut()));
        if (item->Checked() || item->RadioItem() || item->AutoCheck()) {
            action->setCheckable(true);
            action->setChecked(item->Checked());
        }
        if (images_ && item->ImageIndex() >= 0 && item->ImageIndex() < images_->Count())
            action->setIcon(images_->Icon(item->ImageIndex()));
    }
}

// ---- TMainMenu ----------------------------------------------------------------------------------

TMainMenu::TMainMenu(TComponent* owner) : TMenu(owner) {}

// Destroying() turns Rebuild into a no-op for the rest of the teardown. The QPointer is null if
// the bar is already gone, and deleting null does nothing.
TMainMenu::~TMainMenu() {
    Destroying();
    if (form_ && form_->Menu() == this) form_->SetMenu(nullptr);
    delete bar_.data();
}

void TMainMenu::AttachTo(TCustomForm* form) {
    form_.Reset(form);
    bar_ = new QMenuBar;
    form->Window()->setMenuBar(bar_);
    // Must follow the assignment of bar_, because Rebuild returns at once without a bar.
    Rebuild();
}

void TMainMenu::DetachFrom(TCustomForm* form) {
    // Takes the bar out only if the window still shows this one, so a bar set in its place stays.
    if (bar_ && form->Window()->menuWidget() == bar_) {
        form->Window()->setMenuWidget(nullptr);
    }
    bar_ = nullptr;
    form_.Reset();
}

void TMainMenu::Rebuild() {
    if (!bar_ || IsDestroying()) return;
    if (stale_) return;
    stale_ = true;
    ScheduleBuild();
}

void TMainMenu::ScheduleBuild() const {
    if (!bar_) return;
    TComponentRef<TMainMenu> self(const_cast<TMainMenu*>(this));
    // The bar is the timer's context: the call goes with it.
    QTimer::singleShot(0, bar_.data(), [self] {
        QwGuard([&] {
            if (self) self->MenuBar();
        });
    });
}

void TMainMenu::ClicksDone() const {
    if (stale_) ScheduleBuild();
}

QMenu* TMainMenu::OpenMenu() const {
    for (QMenu* m : bar_->findChildren<QMenu*>())
        if (m->isVisible()) return m;
    return nullptr;
}

QMenuBar* TMainMenu::MenuBar() const {
    if (stale_ && bar_ && !IsDestroying()) BuildBar();
    return bar_;
}

void TMainMenu::BuildBar() const {
    // Nothing is torn down under the user: a running click builds the bar when it returns (ClicksDone), an
    // open menu (brought up to date as it opened) when it closes.
    if (clicking_ > 0) return;
    if (QMenu* open = OpenMenu()) {
        if (waitingForClose_) return;
        waitingForClose_ = true;
        TComponentRef<TMainMenu> self(const_cast<TMainMenu*>(this));
        auto resume = [self] {
            if (!self || !self->waitingForClose_) return;
            self->waitingForClose_ = false;
            self->ScheduleBuild();
        };
        QObject::connect(open, &QMenu::aboutToHide, bar_.data(), resume, Qt::SingleShotConnection);
        QObject::connect(open, &QObject::destroyed, bar_.data(), resume, Qt::SingleShotConnection);
        return;
    }
    stale_ = false;
    const int height = bar_->sizeHint().height();
    // clear() leaves the menus of the bar's actions alive; they go once no event of theirs is running.
    for (QAction* a : bar_->actions())
        if (QMenu* m = a->menu(); m && m->parent() == bar_) m->deleteLater();
    bar_->clear();
    for (int i = 0; i < Items()->Count(); ++i) {
        TMenuItem* top = Items()->Items(i);
        if (!top->Visible()) continue;
        if (top->Count() == 0) {
            QAction* a = bar_->addAction(Q(top->Caption()));
            a->setEnabled(top->Enabled());
            ConnectClick(a, top);
            continue;
        }
        QMenu* m = bar_->addMenu(Q(top->Caption()));
        m->setEnabled(top->Enabled());
        BuildInto(m, top);
        RunHookOnShow(m, top);
    }
    // The bar's height is taken from the form's client area: the controls follow when it changes.
    if (form_ && bar_->sizeHint().height() != height) form_->AlignControls();
}

void TMainMenu::PrepareShortCut(TShortCut shortCut) {
    if (!shortCut || IsDestroying()) return;
    std::vector<TComponentRef<TMenuItem>> items;
    // Only visible items have actions; the walk is bounded by the tree.
    std::function<void(const TMenuItem*)> collect = [&](const TMenuItem* parent) {
        for (int i = 0; i < parent->Count(); ++i) {
            TMenuItem* item = parent->Items(i);
            if (!item->Visible()) continue;
            if (item->ShortCut() == shortCut) items.emplace_back(item);
            collect(item);
        }
    };
    collect(Items());
    if (items.empty()) return;
    std::vector<const TMenuItem*> ran;
    for (const TComponentRef<TMenuItem>& item : items) {
        if (!item) continue;
        std::vector<TComponentRef<TMenuItem>> above;
        for (TMenuItem* p = item->Parent(); p && p->Parent(); p = p->Parent()) above.emplace(above.begin(), p);
        // As the platform does for a shortcut: each menu from the top runs its hook; a disabled one stops it.
        for (const TComponentRef<TMenuItem>& owner : above) {
            if (!owner || !owner->Enabled()) break;
            if (std::find(ran.begin(), ran.end(), owner.Get()) != ran.end()) continue;
            ran.push_back(owner.Get());
            owner->Click();
        }
    }
    MenuBar();
}

// ---- TPopupMenu ---------------------------------------------------------------------------------

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) {}

TPopupMenu::~TPopupMenu() {
    Destroying();
    delete menu_.data();
}

void TPopupMenu::ServeMenu(QMenu* menu, TComponent* popupComponent) {
    BuildInto(menu, Items());
    TComponentRef<TPopupMenu> self(this);
    TComponentRef<TComponent> component(popupComponent);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [self, component, menu] {
        QwGuard([&] {
            if (!self) return;
            self->PopupComponent = component.Get();
            if (self->OnPopup) self->OnPopup(self.Get());
            if (self) self->Refill(menu, self->Items());
        });
    });
}

// OnPopup runs before the build, so items the handler changes appear in the menu being shown.
// QMenu::popup returns without waiting for a choice, so the menu must outlive this call; it is
// kept in menu_ until the next popup or the destructor.
void TPopupMenu::Popup(int x, int y) {
    if (OnPopup) OnPopup(this);
    delete menu_.data();
    menu_ = new QMenu;
    BuildInto(menu_, Items());
    menu_->popup(QPoint(x, y));
}
