// Main and popup menus with their items: caption ("-" a separator, "&" the accelerator), shortcut,
// checked, radio groups, enabled, visible and OnClick. The item tree is the model; Qt menus are built
// from it after it changes: a main menu once for a run of changes (when control returns to the event
// loop, or at once when its bar is asked for), a popup menu when it pops up. As a menu opens, the item
// it belongs to runs its OnClick (a pop-up its OnPopup) and the menu shows its items as that left them.
// Leans on Controls.h (shortcuts) and QMenu/QMenuBar.
#pragma once
#include <string>
#include <vector>

#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "platform/ui/Controls.h"

class QAction;
class TMenu;
class TImageList;

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;
    std::string ClassName() const override { return "TMenuItem"; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& c);
    bool IsLine() const { return caption_ == "-"; }
    TShortCut ShortCut() const { return shortCut_; }
    void SetShortCut(TShortCut s);
    bool Checked() const { return checked_; }
    // A checked radio item turns off the other radio items of its group under the same parent.
    void SetChecked(bool c);
    bool RadioItem() const { return radioItem_; }
    void SetRadioItem(bool r);
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int g);
    bool AutoCheck() const { return autoCheck_; }
    void SetAutoCheck(bool a) { autoCheck_ = a; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool e);
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& h) { hint_ = h; }
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int i);

    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const;
    TMenuItem* Parent() const { return parent_; }
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    void Remove(TMenuItem* item);  // the item is no longer a child; it stays alive
    void Delete(int index);         // frees the child
    void Clear();                   // frees every child
    int IndexOf(const TMenuItem* item) const;
    TMenuItem* Find(const std::string& caption) const;  // ignoring "&" and case
    TMenu* GetParentMenu() const;

    TNotifyEvent OnClick;
    // In an owner-drawn menu: the colours the item is drawn in (text centred on the background).
    TEvent<void(TObject* Sender, bool Selected, TColor& FontColor, TColor& Background)> OnDrawItem;
    // A form definition nests an item in its menu or in its parent item; an item already on that
    // parent (an inherited item named again by a descendant's definition) keeps its place.
    void SetParentComponent(TComponent* value) override;
    TComponent* GetParentComponent() const override;
    bool HasParent() const override { return true; }
    // Runs the item: an auto-check item toggles, then OnClick; a disabled item does nothing.
    virtual void Click();

private:
    friend class TMenu;
    void Changed();
    std::string caption_;
    TShortCut shortCut_ = 0;
    bool checked_ = false, radioItem_ = false, autoCheck_ = false, enabled_ = true, visible_ = true;
    int groupIndex_ = 0;
    int imageIndex_ = -1;
    std::string hint_;
    TMenuItem* parent_ = nullptr;
    TMenu* menu_ = nullptr;  // set on the root item
    std::vector<TMenuItem*> items_;
};

class TMenu : public TComponent {
public:
    explicit TMenu(TComponent* owner);
    ~TMenu() override;
    std::string ClassName() const override { return "TMenu"; }
    TMenuItem* Items() const { return items_; }
    TImageList* Images() const { return images_; }
    void SetImages(TImageList* images);
    // The item whose shortcut this is, among the visible and enabled ones, or nullptr.
    TMenuItem* FindShortCut(TShortCut shortCut) const;
    // Runs the item of a shortcut; true when there was one.
    bool IsShortCut(TShortCut shortCut);
    // Builds Qt's menu entries for the items below parent into menu. A sub-menu runs its item's Click (the
    // item's hook) as it is about to show, and then shows its items as the hook left them.
    void BuildInto(QMenu* menu, const TMenuItem* parent) const;
    virtual void Rebuild() {}
    // Items with an OnDrawItem are drawn in its colours; Qt draws the others (in Unicode either way).
    bool OwnerDraw = false;

protected:
    void Notification(TComponent* component, TOperation operation) override;
    // Builds menu again from parent's items; its former sub-menus go once no event of theirs is running.
    void Refill(QMenu* menu, const TMenuItem* parent) const;
    // After the last item click started from a Qt action has returned.
    virtual void ClicksDone() const {}
    // Item clicks started from Qt actions that are still running.
    mutable int clicking_ = 0;
    // The action runs the item's Click; the menu's item runs its Click as the menu is about to show.
    void ConnectClick(QAction* action, TMenuItem* item) const;
    void RunHookOnShow(QMenu* menu, TMenuItem* item) const;

private:
    TMenuItem* items_;
    TImageList* images_ = nullptr;
};

class TMainMenu : public TMenu {
public:
    explicit TMainMenu(TComponent* owner);
    ~TMainMenu() override;
    std::string ClassName() const override { return "TMainMenu"; }
    // Marks the bar out of date; it is rebuilt once, however many items changed.
    void Rebuild() override;
    // The bar as the items now are; while one of its menus is open, or an item's click runs, the bar stays
    // as it is and follows once that is over.
    QMenuBar* MenuBar() const;
    // A key of this shortcut is coming: the items above each visible item of the shortcut run their Click,
    // top down, as opening their menus would, and the bar is brought up to date before Qt looks for the
    // shortcut's action.
    void PrepareShortCut(TShortCut shortCut);

protected:
    void ClicksDone() const override;

private:
    friend class TCustomForm;
    void AttachTo(TCustomForm* form);
    void DetachFrom(TCustomForm* form);
    void BuildBar() const;
    void ScheduleBuild() const;
    QMenu* OpenMenu() const;
    TComponentRef<TCustomForm> form_;
    QPointer<QMenuBar> bar_;
    mutable bool stale_ = false;
    mutable bool waitingForClose_ = false;
};

class TPopupMenu : public TMenu {
public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;
    std::string ClassName() const override { return "TPopupMenu"; }
    // Shows the menu at screen position (x, y) after OnPopup; the control it was called for is
    // PopupComponent.
    virtual void Popup(int x, int y);
    // Fills a Qt menu that Qt pops up itself (a tool button's drop-down): each time it is about to show,
    // PopupComponent becomes popupComponent, OnPopup runs and the items are built again.
    void ServeMenu(QMenu* menu, TComponent* popupComponent);
    QMenu* Menu() const { return menu_; }
    TComponent* PopupComponent = nullptr;
    TNotifyEvent OnPopup;

private:
    QPointer<QMenu> menu_;
};

// "&Save" -> "Save"
std::string StripHotkey(const std::string& caption);
