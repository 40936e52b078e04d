// Glyph buttons: the glyph is cut into its images and the enabled or disabled one shown as the icon.
#include "platform/ui/Buttons.h"

#include <QPushButton>
#include <QToolButton>

#include "platform/ui/Forms.h"

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The second image of a glyph is the disabled one, so the index is 0 or 1. An empty glyph gives a
// null icon, which takes any earlier picture off the button.
QIcon IconFor(const TBitmap& glyph, int numGlyphs, bool enabled) {
    if (glyph.Empty()) return {};
    QImage img = GlyphImage(glyph, numGlyphs, enabled ? 0 : 1);
    return QIcon(QPixmap::fromImage(img));
}

// Both glyph buttons show the enabled or disabled image at one image's size.
void ShowGlyph(QAbstractButton* button, const TBitmap& glyph, int numGlyphs, bool enabled) {
    button->setIcon(IconFor(glyph, numGlyphs, enabled));
    // One image's width, not the strip's: a 32 x 16 glyph with two images gives 16 x 16. The
    // division relies on numGlyphs being at least 1, which both SetNumGlyphs methods ensure by
    // clamping.
    if (!glyph.Empty()) button->setIconSize(QSize(glyph.Width() / numGlyphs, glyph.Height()));
}
}  // namespace

QImage GlyphImage(const TBitmap& glyph, int numGlyphs, int index) {
    if (glyph.Empty()) return {};
    int n = std::clamp(numGlyphs, 1, 4);
    int w = glyph.Width() / n;
    // A glyph without the requested image shows its first: with one image, index 1 (disabled)
    // becomes 0. With two images in 32 pixels, index 1 cuts from x = 16.
    if (index >= n) index = 0;
    // Works on a copy, because transparency is forced here and the caller's glyph is const.
    TBitmap copy(glyph);
    copy.Transparent = true;
    return copy.MaskedImage().copy(index * w, 0, w, glyph.Height());
}

TBitBtn::TBitBtn(TComponent* owner) : TButton(owner) {}

void TBitBtn::SetGlyph(const TBitmap* glyph) {
    glyph_.Assign(glyph);
    GlyphChanged();
}

void TBitBtn::SetNumGlyphs(int n) {
    numGlyphs_ = std::clamp(n, 1, 4);
    GlyphChanged();
}

void TBitBtn::SetKind(TBitBtnKind k) {
    kind_ = k;
    // Leaving here keeps the picture, default and cancel flags and modal result of an earlier
    // kind.
    if (k == bkCustom) return;
    // Both flags are written each time, so going from bkOK to bkCancel also takes the default role
    // away.
    SetDefault(k == bkOK);
    SetCancel(k == bkCancel);
    SetModalResult(k == bkOK ? mrOk : mrCancel);
    const TBitmap glyph = StandardButtonGlyph(k);
    glyph_.Assign(&glyph);
    // Set directly rather than through SetNumGlyphs, so that the icon is rebuilt once, with
    // picture and count already matching.
    numGlyphs_ = 2;
    GlyphChanged();
}

namespace {

// A 16 x 16 mark drawn twice on an olive background (the bottom-left pixel, so transparent): in its
// colour for the up image, in grey with a white shadow for the disabled one.
TBitmap TwoStateMark(TColor color, bool (*on)(int x, int y)) {
    constexpr int n = 16;
    TBitmap b;
    b.SetSize(2 * n, n);
    const TColor back = clOlive;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < 2 * n; ++x) b.Canvas().SetPixel(x, y, back);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            if (!on(x, y)) continue;
            b.Canvas().SetPixel(x, y, color);
            // The shadow lies one pixel right and down in the second image. For the mark's pixel
            // (6, 12), green goes to (6, 12), white to (23, 13) and grey to (22, 12). The bounds
            // keep the shadow inside the bitmap.
            if (x + 1 < n && y + 1 < n) b.Canvas().SetPixel(n + x + 1, y + 1, clWhite);
        }
    // The grey gets a later pass of its own, so it wins wherever the shadow falls on the mark.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (on(x, y)) b.Canvas().SetPixel(n + x, y, clGray);
    b.Transparent = true;
    return b;
}

bool CheckMark(int x, int y) {
    // The short stroke down to (6, 12), then the long one up to the right.
    if (x >= 2 && x <= 6 && (y == x + 6 || y == x + 5)) return true;
    return x >= 6 && x <= 13 && (y == 18 - x || y == 17 - x);
}

bool CrossMark(int x, int y) {
    if (x < 3 || x > 12 || y < 3 || y > 12) return false;
    // Two diagonals, each widened by one pixel to the right: row 5 is set at x = 5, 6, 10 and 11.
    return x == y || x == y + 1 || x + y == 15 || x + y == 16;
}

}  // namespace

TBitmap StandardButtonGlyph(TBitBtnKind Kind) {
    switch (Kind) {
        case bkOK: return TwoStateMark(clGreen, &CheckMark);
        case bkCancel: return TwoStateMark(clRed, &CrossMark);
        default: return TBitmap();
    }
}

void TBitBtn::GlyphChanged() {
    ShowGlyph(PushButton(), glyph_, numGlyphs_, Enabled());
}

void TBitBtn::SetEnabled(bool enabled) {
    // The inherited call comes first, since GlyphChanged picks the image from Enabled().
    TButton::SetEnabled(enabled);
    GlyphChanged();
}

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner, new QToolButton) {
    ToolButton()->setFocusPolicy(Qt::NoFocus);
    ToolButton()->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SetBounds(0, 0, 23, 22);
    TComponentRef<TSpeedButton> ref(this);
    // The widget is the connection's context, so the connection ends with it; the reference is
    // tested in case the control has gone first.
    QObject::connect(ToolButton(), &QToolButton::clicked, ToolButton(), [ref] {
        QwGuard([&] {
            if (ref) ref->Click();
        });
    });
}

QToolButton* TSpeedButton::ToolButton() const { return static_cast<QToolButton*>(Widget()); }
void TSpeedButton::TextChanged() { ToolButton()->setText(Q(text_)); }

void TSpeedButton::SetGlyph(const TBitmap* glyph) {
    glyph_.Assign(glyph);
    GlyphChanged();
}

void TSpeedButton::SetNumGlyphs(int n) {
    numGlyphs_ = std::clamp(n, 1, 4);
    GlyphChanged();
}

void TSpeedButton::GlyphChanged() {
    ShowGlyph(ToolButton(), glyph_, numGlyphs_, Enabled());
}

void TSpeedButton::SetEnabled(bool enabled) {
    TGraphicControl::SetEnabled(enabled);
    GlyphChanged();
}

void TSpeedButton::SetFlat(bool f) {
    flat_ = f;
    ToolButton()->setAutoRaise(f);
}

void TSpeedButton::SetDown(bool d) {
    if (d == down_) return;
    if (!d && groupIndex_ > 0 && !allowAllUp_) return;  // the last button of a group stays down
    down_ = d;
    // Qt ignores setChecked on a button that is not checkable, so this must come before it.
    ToolButton()->setCheckable(groupIndex_ > 0);
    ToolButton()->setChecked(d);
    if (d && groupIndex_ > 0 && Parent())
        for (int i = 0; i < Parent()->ControlCount(); ++i)
            if (auto other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
                other && other != this && other->groupIndex_ == groupIndex_ && other->down_) {
                // Written directly, because SetDown(false) would refuse to raise a grouped button
                // whose allowAllUp_ is false.
                other->down_ = false;
                other->ToolButton()->setChecked(false);
            }
}

void TSpeedButton::Click() {
    // The state changes before the inherited click runs. Without allowAllUp_ a click can only put
    // a grouped button down.
    if (groupIndex_ > 0) SetDown(allowAllUp_ ? !down_ : true);
    TGraphicControl::Click();
}
