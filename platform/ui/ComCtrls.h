// Page controls with tab sheets, status bars with panels, and tool bars with tool buttons (a drop-down
// button opens its menu). The page control keeps the class library's rule that only the active sheet
// is Visible, while the controls on the other sheets keep their own Visible. Leans on Controls.h,
// Menus.h and ImgList.h.
#pragma once
#include <memory>
#include <vector>

#include "platform/classes/Collection.h"
#include "platform/classes/StringList.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Menus.h"

class QTabWidget;
class QLabel;
class QToolButton;
class TPageControl;
class TImageList;

using TTabChangingEvent = TEvent<void(TObject* Sender, bool& AllowChange)>;
// Draws one tab of an owner-drawn page control: TabIndex counts the visible tabs, Rect is in the
// control's coordinates.
using TDrawTabEvent = TEvent<void(TPageControl* Control, int TabIndex, const TRect& Rect, bool Active)>;

class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* owner);
    ~TTabSheet() override;
    std::string ClassName() const override { return "TTabSheet"; }
    TPageControl* PageControl() const;
    void SetPageControl(TPageControl* pc);
    bool TabVisible() const { return tabVisible_; }
    void SetTabVisible(bool v);
    int PageIndex() const;
    void SetPageIndex(int index);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int i) { imageIndex_ = i; }
    TNotifyEvent OnShow, OnHide;

protected:
    void TextChanged() override;
    void ApplyShowState() override {}
    // The page control's stack sizes the sheet: its bounds follow, so aligned controls fill it.
    bool QtEvent(QObject* watched, QEvent* event) override;

private:
    friend class TPageControl;
    bool tabVisible_ = true;
    int imageIndex_ = -1;
};

class TPageControl : public TWinControl {
public:
    explicit TPageControl(TComponent* owner);
    ~TPageControl() override;
    std::string ClassName() const override { return "TPageControl"; }
    int PageCount() const { return static_cast<int>(pages_.size()); }
    TTabSheet* Pages(int index) const;
    TTabSheet* ActivePage() const { return active_; }
    // Changing the page from code fires neither OnChanging nor OnChange, as the class library does.
    void SetActivePage(TTabSheet* page);
    int ActivePageIndex() const;
    void SetActivePageIndex(int index);
    // The next (or previous) sheet with a visible tab, wrapping; checkTabVisible false takes any.
    TTabSheet* FindNextPage(TTabSheet* current, bool goForward, bool checkTabVisible) const;
    void SelectNextPage(bool goForward);
    TTabChangingEvent OnChanging;
    TNotifyEvent OnChange, OnResize;
    QTabWidget* Tabs() const;
    // A user's choice of tab: OnChanging may refuse it; then the page changes and OnChange runs.
    bool UserSelect(TTabSheet* page);
    // Owner-drawn tabs: the style draws each tab's frame, DrawTab (OnDrawTab) what is inside.
    bool OwnerDraw() const { return ownerDraw_; }
    void SetOwnerDraw(bool v);
    TDrawTabEvent OnDrawTab;
    // The tab bar's entry: draws the tabs through DrawTab with the canvas on the painter.
    void PaintTabs(QPainter& painter);
    // The TabIndex-th sheet whose tab is visible, or nullptr.
    TTabSheet* PageOfTab(int tabIndex) const;

protected:
    void ChildAdded(TControl* child) override;
    void ChildRemoved(TControl* child) override;
    void Resize() override {
        if (OnResize) OnResize(this);
    }
    // Whether the tabs are owner-drawn; a descendant may always draw them.
    virtual bool TabsOwnerDrawn() const { return ownerDraw_; }
    // Draws one tab: OnDrawTab when assigned, else the rectangle filled with the canvas brush.
    virtual void DrawTab(int TabIndex, const TRect& Rect, bool Active);
    // A change that the tabs must show (a descendant's look).
    void InvalidateTabs();

private:
    friend class TTabSheet;
    void ShowPage(TTabSheet* page);
    void SyncTabs();
    std::vector<TTabSheet*> pages_;
    TTabSheet* active_ = nullptr;
    bool syncing_ = false;
    bool ownerDraw_ = false;
    friend class TQwTabBar;
};

enum TStatusPanelBevel { pbNone, pbLowered, pbRaised };
QW_ENUM_TYPE(TStatusPanelBevel, pbNone, pbLowered, pbRaised)

class TStatusBar;

class TStatusPanel : public TCollectionItem {
public:
    explicit TStatusPanel(TCollection* collection) : TCollectionItem(collection) {}
    std::string ClassName() const override { return "TStatusPanel"; }
    void Assign(const TPersistent* source) override;
    const std::string& Text() const { return text_; }
    void SetText(const std::string& t);
    int Width() const { return width_; }
    void SetWidth(int w);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    TStatusPanelBevel Bevel() const { return bevel_; }
    void SetBevel(TStatusPanelBevel b);

private:
    friend class TStatusBar;
    std::string text_;
    int width_ = 50;
    TAlignment alignment_ = taLeftJustify;
    TStatusPanelBevel bevel_ = pbLowered;
};

class TStatusPanels : public TTypedCollection<TStatusPanel> {
public:
    explicit TStatusPanels(TStatusBar* bar);
    std::string ClassName() const override { return "TStatusPanels"; }

protected:
    void Update(TCollectionItem*) override;
    void Notify(TCollectionItem*, bool) override;

private:
    TStatusBar* bar_;
};

class TStatusBar : public TWinControl {
public:
    explicit TStatusBar(TComponent* owner);
    ~TStatusBar() override;
    std::string ClassName() const override { return "TStatusBar"; }
    // The panels, a collection of TStatusPanel: Panels()->Add(), Panels()->Items(i) (EListError out of range).
    TStatusPanels* Panels() const { return panels_.get(); }
    void SetPanels(const TStatusPanels* panels);
    void SetBounds(int left, int top, int width, int height) override;
    bool SimplePanel() const { return simplePanel_; }
    void SetSimplePanel(bool s);
    const std::string& SimpleText() const { return simpleText_; }
    void SetSimpleText(const std::string& t);
    // The text a panel shows on screen (tests).
    std::string ShownText(int index) const;

private:
    friend class TStatusPanels;
    void Relayout();
    void ScheduleLayout();
    std::unique_ptr<TStatusPanels> panels_;
    std::vector<QLabel*> labels_;
    QLabel* simpleLabel_ = nullptr;
    bool layoutPending_ = false;
    bool simplePanel_ = false;
    std::string simpleText_;
};

enum TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };
QW_ENUM_TYPE(TToolButtonStyle, tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider)

class TToolBar;

class TToolButton : public TGraphicControl {
public:
    explicit TToolButton(TComponent* owner);
    std::string ClassName() const override { return "TToolButton"; }
    TToolButtonStyle Style() const { return style_; }
    void SetStyle(TToolButtonStyle s);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int i);
    bool Down() const { return down_; }
    void SetDown(bool d);
    bool Grouped() const { return grouped_; }
    void SetGrouped(bool g) { grouped_ = g; }
    TPopupMenu* DropdownMenu() const { return dropdownMenu_.Get(); }
    void SetDropdownMenu(TPopupMenu* m);
    void SetEnabled(bool e) override;
    void Click() override;
    // The drop-down arrow: the menu pops up under the button.
    void DropDown();
    QToolButton* ToolButton() const;
    void Refresh();

protected:
    // A caption sets the width of the bar's buttons.
    void TextChanged() override;
    bool ClickOnMouseUp() const override { return false; }

private:
    TToolButtonStyle style_ = tbsButton;
    int imageIndex_ = -1;
    bool down_ = false, grouped_ = false;
    TComponentRef<TPopupMenu> dropdownMenu_;
};

class TToolBar : public TWinControl {
public:
    explicit TToolBar(TComponent* owner);
    std::string ClassName() const override { return "TToolBar"; }
    TImageList* Images() const { return images_.Get(); }
    void SetImages(TImageList* images);
    int ButtonWidth() const { return buttonWidth_; }
    void SetButtonWidth(int w);
    int ButtonHeight() const { return buttonHeight_; }
    void SetButtonHeight(int h);
    bool ShowCaptions() const { return showCaptions_; }
    void SetShowCaptions(bool s);
    bool Flat() const { return flat_; }
    void SetFlat(bool f);
    int ButtonCount() const;
    TToolButton* Buttons(int index) const;
    void ArrangeButtons();
    // The width a button takes: ButtonWidth, or its shown caption's when wider.
    int CaptionButtonWidth(const TToolButton* button) const;
    // The right edge of the last visible button.
    int ButtonsExtent() const;
    // The width of the visible buttons side by side.
    int RowWidth() const;
    // Buttons that do not fit the bar's width wrap to the next row, and the bar grows to show the rows.
    bool Wrapable() const { return wrapable_; }
    void SetWrapable(bool w);

protected:
    void ChildAdded(TControl* child) override;
    void Resize() override;

private:
    TComponentRef<TImageList> images_;
    int buttonWidth_ = 23, buttonHeight_ = 22;
    bool showCaptions_ = false, flat_ = false, wrapable_ = true;
    bool arranging_ = false, grown_ = false;
    int ownHeight_ = 0;
};

// ---- list view ---------------------------------------------------------------------------------------
// Items with a caption, sub-items (the report columns after the first) and an image; sorted by caption
// when SortType is stText; captions edited in place end in OnEdited, whose handler may change the text
// (giving back the old caption keeps it). The view style is kept as data: every style shows the same
// rows, the report style adds the column header and the sub-items.

class QTreeWidget;
class QTreeWidgetItem;
class TListView;

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
QW_ENUM_TYPE(TViewStyle, vsIcon, vsSmallIcon, vsList, vsReport)
enum TSortType { stNone, stData, stText, stBoth };
QW_ENUM_TYPE(TSortType, stNone, stData, stText, stBoth)

// The width a column takes from its header text.
inline constexpr int ColumnHeaderWidth = -2;

class TListColumn {
public:
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& c);
    // ColumnHeaderWidth sizes the column to its header.
    int Width() const;
    void SetWidth(int w);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);

private:
    friend class TListView;
    TListView* view_ = nullptr;
    int index_ = 0;
    std::string caption_;
    int width_ = 50;
    TAlignment alignment_ = taLeftJustify;
};

class TListItem {
public:
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& c);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int i) { imageIndex_ = i; }
    // Texts of the columns after the first.
    TStrings* SubItems() { return &subItems_; }
    const TStrings* SubItems() const { return &subItems_; }
    int Index() const;
    TListView* ListView() const { return view_; }

private:
    friend class TListView;
    TListView* view_ = nullptr;
    QTreeWidgetItem* row_ = nullptr;
    std::string caption_;
    int imageIndex_ = -1;
    TStringList subItems_;
};

using TLVEditedEvent = TEvent<void(TObject* Sender, TListItem* Item, std::string& S)>;

class TListView : public TWinControl {
public:
    explicit TListView(TComponent* owner);
    ~TListView() override;
    std::string ClassName() const override { return "TListView"; }

    // ---- columns ----
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    TListColumn* Column(int index) const;   // EListError out of range
    TListColumn* AddColumn();
    void ClearColumns();

    // ---- items, in the order shown ----
    int ItemCount() const { return static_cast<int>(items_.size()); }
    TListItem* Item(int index) const;   // EListError out of range
    TListItem* AddItem();
    void DeleteItem(TListItem* item);
    void ClearItems();
    // While updates are suspended (counted) the widget is not refreshed and nothing is sorted.
    void BeginUpdate();
    void EndUpdate();

    TListItem* Selected() const;
    void SetSelected(TListItem* item);

    TViewStyle ViewStyle() const { return viewStyle_; }
    void SetViewStyle(TViewStyle s);
    TSortType SortType() const { return sortType_; }
    void SetSortType(TSortType s);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool r);
    TImageList* LargeImages() const { return largeImages_.Get(); }
    void SetLargeImages(TImageList* i) { largeImages_.Reset(i); }
    TImageList* SmallImages() const { return smallImages_.Get(); }
    void SetSmallImages(TImageList* i) { smallImages_.Reset(i); }

    // Starts editing the item's caption in place (nothing while ReadOnly).
    void EditCaption(TListItem* item);
    // The end of an in-place edit with Text: OnEdited may change it; the item then takes it.
    void FinishEdit(TListItem* item, std::string Text);
    TLVEditedEvent OnEdited;

    QTreeWidget* Tree() const;

private:
    friend class TListItem;
    friend class TListColumn;
    void RefreshRow(TListItem* item);
    void RefreshColumns();
    void Resort();
    std::vector<std::unique_ptr<TListColumn>> columns_;
    std::vector<std::unique_ptr<TListItem>> items_;
    TViewStyle viewStyle_ = vsIcon;
    TSortType sortType_ = stNone;
    bool readOnly_ = false;
    bool syncing_ = false;
    int updates_ = 0;
    TComponentRef<TImageList> largeImages_, smallImages_;
};
