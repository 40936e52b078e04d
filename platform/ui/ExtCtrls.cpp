// A panel is a frame with its caption drawn in the middle; its children stand on the frame.
#include "platform/ui/ExtCtrls.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>

#include "platform/rtl/SysUtils.h"

namespace {
// Implements panels, pictures, bevels and radio groups on top of Qt widgets. Setters store the new
// value first; the panel then reapplies its state to the frame and caption label, while pictures
// and bevels only invalidate and draw later in Paint. The radio group makes new buttons whenever
// its item list changes and keeps the chosen index itself, so the Qt buttons merely display it. A
// user's click and a call from code meet in SetItemIndex, which updates the buttons before it
// fires the click.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner, new QFrame) {
    auto* caption = new QLabel(Widget());
    // Refresh finds the label by this name, so the two strings must stay equal.
    caption->setObjectName("caption");
    // Lets mouse events on the caption reach the panel beneath it.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetBounds(0, 0, 185, 41);
    Refresh();
}

void TCustomPanel::Resize() {
    if (OnResize) OnResize(this);
}

void TCustomPanel::Refresh() {
    auto* frame = static_cast<QFrame*>(Widget());
    frame->setAutoFillBackground(true);
    switch (bevelOuter_) {
        case bvNone: frame->setFrameStyle(QFrame::NoFrame); break;
        case bvLowered: frame->setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
        case bvRaised: frame->setFrameStyle(QFrame::Panel | QFrame::Raised); break;
        case bvSpace: frame->setFrameStyle(QFrame::NoFrame); break;
    }
    // Only direct children are searched, because a panel standing on this one has a "caption"
    // label of its own.
    if (auto* caption = frame->findChild<QLabel*>("caption", Qt::FindDirectChildrenOnly)) {
        caption->setText(Q(text_));
        caption->setAlignment((alignment_ == taLeftJustify ? Qt::AlignLeft : alignment_ == taRightJustify ? Qt::AlignRight
                                                                                                            : Qt::AlignHCenter) |
                              Qt::AlignVCenter);
        // Leaves two pixels free on each side: a panel of 185 by 41 gets a label of 181 by 37.
        // Tiny panels stop at zero instead of going negative.
        caption->setGeometry(2, 2, std::max(Width() - 4, 0), std::max(Height() - 4, 0));
        // Keeps the caption below the child controls, which share the frame as parent.
        caption->lower();
        caption->show();
    }
}

void TCustomPanel::SetBevelOuter(TPanelBevel b) {
    bevelOuter_ = b;
    Refresh();
}

void TCustomPanel::SetAlignment(TAlignment a) {
    alignment_ = a;
    Refresh();
}

void TCustomPanel::TextChanged() { Refresh(); }

void TCustomPanel::ColorChanged() {
    TCustomControl::ColorChanged();
    Refresh();
}

// ---- TImage -------------------------------------------------------------------------------------

TImage::TImage(TComponent* owner) : TGraphicControl(owner, new QWidget) {
    Widget()->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    SetBounds(0, 0, 105, 105);
}

void TImage::SetPicture(const TBitmap* picture) {
    // A null picture resets the bitmap instead of keeping the last one.
    if (picture) picture_.Assign(picture);
    else picture_ = TBitmap();
    Invalidate();
}

void TImage::SetTransparent(bool t) {
    transparent_ = t;
    Invalidate();
}

void TImage::SetStretch(bool s) {
    stretch_ = s;
    Invalidate();
}

void TImage::SetCenter(bool c) {
    center_ = c;
    Invalidate();
}

void TImage::Paint() {
    if (picture_.Empty()) return;
    QPainter* painter = Canvas()->Painter();
    if (!painter) return;
    const QImage image = transparent_ ? picture_.MaskedImage() : picture_.Image();
    // Stretching fills the whole control without keeping the proportions, and it wins over
    // centring.
    if (stretch_) {
        painter->drawImage(QRect(0, 0, Width(), Height()), image);
        return;
    }
    // In a control 105 wide, an image of 45 starts at 30 and one of 205 starts at -50, so it is
    // cut equally on both sides.
    int x = center_ ? (Width() - image.width()) / 2 : 0;
    int y = center_ ? (Height() - image.height()) / 2 : 0;
    painter->drawImage(QPoint(x, y), image);
}

// ---- TBevel -------------------------------------------------------------------------------------

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner, new QWidget) { SetBounds(0, 0, 50, 50); }

void TBevel::SetShape(TBevelShape shape) {
    shape_ = shape;
    Invalidate();
}

void TBevel::SetStyle(TBevelStyle style) {
    style_ = style;
    Invalidate();
}

void TBevel::Paint() {
    QPainter* painter = Canvas()->Painter();
    if (!painter || shape_ == bsSpacer) return;
    const QColor dark = ToQColor(clBtnShadow), light = ToQColor(clBtnHighlight);
    // Lowered puts the dark colour on the top and left edges, raised the light one; the second
    // colour takes the opposite edges.
    const QColor first = style_ == bsLowered ? dark : light, second = style_ == bsLowered ? light : dark;
    const int r = Width() - 1, b = Height() - 1;
    auto line = [&](const QColor& c, int x1, int y1, int x2, int y2) {
        painter->setPen(c);
        painter->drawLine(x1, y1, x2, y2);
    };
    switch (shape_) {
        case bsBox:
            // The order decides the shared corners: the right and bottom lines come last, so top
            // right and bottom left end in the second colour.
            line(first, 0, 0, r, 0), line(first, 0, 0, 0, b), line(second, r, 0, r, b), line(second, 0, b, r, b);
            break;
        case bsFrame:
            // Two rectangles one pixel apart: the etched frame.
            painter->setPen(first);
            // With a one-pixel pen drawRect covers one pixel more than its size. At width 50, r is
            // 49: this rectangle spans columns 0 to 48 and the next one 1 to 49.
            painter->drawRect(0, 0, r - 1, b - 1);
            painter->setPen(second);
            painter->drawRect(1, 1, r - 1, b - 1);
            break;
        case bsTopLine: line(first, 0, 0, r, 0), line(second, 0, 1, r, 1); break;
        case bsBottomLine: line(first, 0, b - 1, r, b - 1), line(second, 0, b, r, b); break;
        case bsLeftLine: line(first, 0, 0, 0, b), line(second, 1, 0, 1, b); break;
        case bsRightLine: line(first, r - 1, 0, r - 1, b), line(second, r, 0, r, b); break;
        case bsSpacer: break;
    }
}

// ---- TRadioGroup --------------------------------------------------------------------------------

namespace {
constexpr int kMaxRadioColumns = 16;
// More buttons than this is no group a person reads.
constexpr int kMaxRadioItems = 256;
}  // namespace

TRadioGroup::TRadioGroup(TComponent* owner) : TCustomControl(owner, new QGroupBox) {
    SetBounds(0, 0, 185, 105);
    // From here on an edit of the item list, also through Items(), rebuilds the buttons.
    items_.OnChange = TNotifyEvent(this, &TRadioGroup::Rebuild);
}

QGroupBox* TRadioGroup::GroupBox() const { return static_cast<QGroupBox*>(Widget()); }

QRadioButton* TRadioGroup::Button(int index) const {
    // Rebuild creates the buttons in item order, so the position among the children is the item
    // index.
    const QList<QRadioButton*> buttons = GroupBox()->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    return index >= 0 && index < buttons.size() ? buttons[index] : nullptr;
}

void TRadioGroup::TextChanged() { GroupBox()->setTitle(Q(text_)); }

void TRadioGroup::Resize() { ArrangeButtons(); }

void TRadioGroup::Loaded() {
    TCustomControl::Loaded();
    // SetItemIndex only stores the index during loading, so the buttons catch up here.
    Sync();
}

void TRadioGroup::Rebuild(TObject*) {
    // Tested before the old buttons are deleted, so a refused list leaves them standing.
    if (items_.Count() > kMaxRadioItems) throw EListError("Too many radio group items (" + IntToStr(items_.Count()) + ")");
    for (QRadioButton* b : GroupBox()->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly)) delete b;
    TComponentRef<TRadioGroup> ref(this);
    for (int i = 0; i < items_.Count(); ++i) {
        auto* b = new QRadioButton(Q(items_.Strings(i)), GroupBox());
        b->setAutoExclusive(false);   // the checked button is ItemIndex, kept here
        b->setFocusPolicy(Qt::StrongFocus);
        b->setEnabled(Enabled());
        Bridge(b);
        // The button is the connection's context, so the captured index disappears with it at the
        // next rebuild; the reference covers a group that is already gone.
        QObject::connect(b, &QRadioButton::clicked, b, [ref, i](bool) {
            QwGuard([&] {
                if (ref && !ref->IsDestroying()) {
                    if (ref->itemIndex_ == i) ref->Sync();   // clicking the checked one keeps it
                    else ref->SetItemIndex(i);
                }
            });
        });
        b->show();
    }
    // A shorter list can lose the chosen item; the choice is then cleared without firing a click.
    if (itemIndex_ >= items_.Count()) itemIndex_ = -1;
    ArrangeButtons();
    Sync();
}

void TRadioGroup::ArrangeButtons() {
    const int count = items_.Count();
    if (count == 0) return;
    const int cols = std::min(columns_, count);
    // Rounds up: five items in two columns give three rows, so items 0 to 2 fill the first column.
    // At 185 by 105, w is 84 and h is 28, and item 4 lands at x 92, y 44.
    const int rowsPerCol = (count + cols - 1) / cols;
    // The frame's title takes the top; the buttons share the rest evenly, column by column.
    const int top = 16, left = 8;
    const int w = std::max((Width() - 2 * left) / cols, 1);
    const int h = std::max((Height() - top - 4) / rowsPerCol, 1);
    for (int i = 0; i < count; ++i)
        if (QRadioButton* b = Button(i)) b->setGeometry(left + (i / rowsPerCol) * w, top + (i % rowsPerCol) * h, w, std::min(h, 20));
}

void TRadioGroup::Sync() {
    syncing_ = true;
    for (int i = 0; i < items_.Count(); ++i)
        if (QRadioButton* b = Button(i)) b->setChecked(i == itemIndex_);
    syncing_ = false;
}

void TRadioGroup::SetItemIndex(int index) {
    if (index < -1 || index >= items_.Count()) index = -1;
    if (IsLoading()) {
        itemIndex_ = index;
        return;
    }
    if (index == itemIndex_) {
        Sync();
        return;
    }
    itemIndex_ = index;
    Sync();
    // Comes last, so the handler already reads the new index and sees the right button checked.
    Click();
}

void TRadioGroup::SetColumns(int n) {
    columns_ = std::clamp(n, 1, kMaxRadioColumns);
    ArrangeButtons();
}

void TRadioGroup::SetEnabled(bool enabled) {
    TCustomControl::SetEnabled(enabled);
    for (int i = 0; i < items_.Count(); ++i)
        if (QRadioButton* b = Button(i)) b->setEnabled(enabled);
}
