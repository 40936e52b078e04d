// The check list box: flags as item objects, the symbol glyph drawn in front of each item's text, and
// toggling by a click on the glyph or by Space.
#include "controls/ChkList.h"

#include <QEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <algorithm>

#include "platform/classes/TypInfo.h"

namespace {

// Deleted items leave their flags behind; past this many more flags than items they are swept.
constexpr size_t kSweepSlack = 64;

}  // namespace

// Styles 2 and 4 are styles 1 and 3 with the flag read the other way round: style 1 checked and
// style 2 unchecked both give 254 in red. The default glyph has Char 0, which DrawItem takes as
// "draw nothing".
TCheckGlyph CheckGlyphFor(int CheckStyle, bool Checked) {
    switch (CheckStyle) {
    case 1: return Checked ? TCheckGlyph{254, clRed} : TCheckGlyph{168, clBlack};
    case 2: return Checked ? TCheckGlyph{168, clBlack} : TCheckGlyph{254, clRed};
    case 3: return Checked ? TCheckGlyph{233, clRed} : TCheckGlyph{234, clBlack};
    case 4: return Checked ? TCheckGlyph{234, clBlack} : TCheckGlyph{233, clRed};
    default: return {};
    }
}

void DrawSymbolGlyph(TCanvas& Canvas, int Char, const TRect& Box, TColor Color) {
    const int w = Box.Width(), h = Box.Height();
    // Leaves before the pen is touched, so nothing needs restoring. SetBoxSize has no lower limit,
    // so small and even negative boxes arrive here.
    if (w < 4 || h < 4) return;
    const int savedWidth = Canvas.Pen.Width;
    const TColor savedColor = Canvas.Pen.Color;
    Canvas.Pen.Color = Color;
    // The stroke grows with the box: 18 pixels wide gives a pen of 2, and anything under 18 a pen
    // of 1.
    Canvas.Pen.Width = std::max(1, w / 9);
    auto line = [&](int x1, int y1, int x2, int y2) {
        Canvas.MoveTo(Box.Left + x1, Box.Top + y1);
        Canvas.LineTo(Box.Left + x2, Box.Top + y2);
    };
    // A sixth of the box stays free on every side. For 18 by 18 this gives l = t = 3, r = b = 14
    // and mx = 9, relative to the box corner that the lambda adds.
    const int l = w / 6, t = h / 6, r = w - 1 - w / 6, b = h - 1 - h / 6, mx = w / 2;
    switch (Char) {
    case 168:
    case 254:
        line(l, t, r, t);
        line(r, t, r, b);
        line(r, b, l, b);
        line(l, b, l, t);
        if (Char == 254) {
            // The tick is two strokes inside the frame; in an 18-pixel box it runs (5,9), (8,12),
            // (12,5).
            line(l + 2, h / 2, mx - 1, b - 2);
            line(mx - 1, b - 2, r - 2, t + 2);
        }
        break;
    case 233:   // an open arrow pointing up
        // Seven strokes close the outline, starting and ending at the tip. In an 18-pixel box the
        // tip is (9,3), the head spans x 3 to 14 at y 9, and the shaft lies between x 6 and 12.
        line(mx, t, r, h / 2);
        line(r, h / 2, mx + w / 6, h / 2);
        line(mx + w / 6, h / 2, mx + w / 6, b);
        line(mx + w / 6, b, mx - w / 6, b);
        line(mx - w / 6, b, mx - w / 6, h / 2);
        line(mx - w / 6, h / 2, l, h / 2);
        line(l, h / 2, mx, t);
        break;
    case 234:   // the same pointing down
        line(mx, b, r, h / 2);
        line(r, h / 2, mx + w / 6, h / 2);
        line(mx + w / 6, h / 2, mx + w / 6, t);
        line(mx + w / 6, t, mx - w / 6, t);
        line(mx - w / 6, t, mx - w / 6, h / 2);
        line(mx - w / 6, h / 2, l, h / 2);
        line(l, h / 2, mx, b);
        break;
    default:
        break;
    }
    Canvas.Pen.Width = savedWidth;
    Canvas.Pen.Color = savedColor;
}

// DrawItem and QtEvent both take the box from here, so the clickable area is the drawn one; change
// the placement only in this function. With height 24 and size 18 the box starts 3 pixels below
// the item's top. The left edge is a fixed 4 and does not follow ItemRect.Left.
TRect CheckGlyphRect(const TRect& ItemRect, int ItemHeight, int BoxSize) {
    const int top = ItemRect.Top + (ItemHeight - BoxSize) / 2;
    return {4, top, 4 + BoxSize, top + BoxSize};
}

TFCheckListBox::TFCheckListBox(TComponent* owner) : TListBox(owner) {
    RegisterChkListClasses();
    SetStyle(lbOwnerDrawFixed);
    Font()->SetName("宋体");
    Font()->SetSize(11);
    SetItemHeight(24);
}

TFCheckListBox::~TFCheckListBox() {
    // The items go with the list; their objects must not point at freed flags meanwhile.
    for (int i = 0; i < Items()->Count(); ++i)
        if (dynamic_cast<TCheck*>(Items()->Objects(i))) Items()->SetObjects(i, nullptr);
}

void TFCheckListBox::SetBarColor(TColor Value) {
    if (Value == barColor_) return;
    barColor_ = Value;
    Invalidate();
}

// The limit is applied before the comparison, so asking for 30 twice with an item height of 24
// stores 24 once and repaints once. It uses the item height at the time of the call.
void TFCheckListBox::SetBoxSize(int Value) {
    if (Value >= ItemHeight()) Value = ItemHeight();
    if (Value == boxSize_) return;
    boxSize_ = Value;
    Invalidate();
}

void TFCheckListBox::SetCheckStyle(int Value) {
    if (Value == checkStyle_) return;
    checkStyle_ = Value;
    Invalidate();
}

// Finds the flag of an item, creating it on first use, so items added as plain text need no
// preparation. An object of another class on the item is replaced by a new TCheck. The pointer is
// owned by checks_; null means the index is out of range.
TCheck* TFCheckListBox::CheckOf(int Index) {
    if (Index < 0 || Index >= Items()->Count()) return nullptr;
    if (auto* check = dynamic_cast<TCheck*>(Items()->Objects(Index))) return check;
    // With 10 items the sweep starts once more than 74 flags are held. Each flag is searched for
    // in the whole item list, so the slack keeps this costly pass rare.
    if (checks_.size() > static_cast<size_t>(Items()->Count()) + kSweepSlack) {
        std::vector<std::unique_ptr<TCheck>> kept;
        for (auto& c : checks_)
            if (Items()->IndexOfObject(c.get()) >= 0) kept.push_back(std::move(c));
        // The assignment destroys the flags left behind in the old vector, those that no item
        // refers to any more.
        checks_ = std::move(kept);
    }
    // Each flag is a heap object of its own, so the raw pointer held by the item stays valid when
    // the vector grows or is swept.
    checks_.push_back(std::make_unique<TCheck>());
    Items()->SetObjects(Index, checks_.back().get());
    return checks_.back().get();
}

// Not a pure read: through CheckOf it may attach a new flag to the item, and DrawItem does so
// while painting.
bool TFCheckListBox::GetChecked(int Index) {
    TCheck* check = CheckOf(Index);
    return check && check->Checked;
}

// The flag is stored before DoCheck runs, so an OnCheck handler that asks GetChecked sees the new
// state. An index out of range fires no event.
void TFCheckListBox::SetChecked(int Index, bool Value) {
    TCheck* check = CheckOf(Index);
    if (!check) return;
    if (check->Checked != Value) check->Checked = Value;
    InvalidateItem(Index);
    DoCheck(Index);
}

// For an index out of range GetChecked answers false and SetChecked then finds no flag, so nothing
// happens.
void TFCheckListBox::ToggleChecked(int Index) { SetChecked(Index, !GetChecked(Index)); }

void TFCheckListBox::DoCheck(int Index) {
    if (OnCheck) OnCheck(this, Index);
}

void TFCheckListBox::DrawItem(int Index, const TRect& Rect, TOwnerDrawState State) {
    TCanvas* canvas = Canvas();
    const bool selected = State & odSelected;
    // The background is filled before the index is tested, so a rectangle without an item is still
    // cleared.
    if (selected) canvas->Brush.Color = barColor_;
    canvas->FillRect(Rect);
    if (Index < 0 || Index >= Items()->Count()) return;
    // The text sits on the signed font height as the platform measures it (negative for points).
    const int textTop = Rect.Top + (ItemHeight() + Font()->Height()) / 2;
    const std::string text = Items()->Strings(Index);
    // Without a check style there is no glyph column, and the text starts 8 pixels in.
    if (checkStyle_ <= 0) {
        canvas->TextOut(Rect.Left + 8, textTop, text);
        return;
    }
    const TCheckGlyph glyph = CheckGlyphFor(checkStyle_, GetChecked(Index));
    // A style above 4 has no glyph but keeps the indent of the text. On the selected row a black
    // glyph switches to the highlight text colour to stand out from the bar; a red one stays red.
    if (glyph.Char) {
        const TRect box = CheckGlyphRect(Rect, ItemHeight(), boxSize_);
        // The platform draws these from its symbol font; drawn here as lines of the glyph's colour.
        DrawSymbolGlyph(*canvas, glyph.Char, box, selected && glyph.Color == clBlack ? clHighlightText : glyph.Color);
    }
    if (selected) canvas->Font.SetColor(clHighlightText);
    // With a box of 18 at left 4 the glyph ends at 22 and the text starts at 26, when the item
    // starts at 0.
    canvas->TextOut(Rect.Left + boxSize_ + 8, textTop, text);
}

// The base class handles the event first and its answer is returned unchanged, so a click on the
// glyph also selects as usual; the toggle comes on top.
bool TFCheckListBox::QtEvent(QObject* watched, QEvent* event) {
    const bool handled = TListBox::QtEvent(watched, event);
    // Only presses on the viewport count, because the mouse position must be in the same
    // coordinates as the item rectangles.
    if (event->type() == QEvent::MouseButtonPress && watched == List()->viewport()) {
        auto* me = static_cast<QMouseEvent*>(event);
        const TPoint at{static_cast<int>(me->position().x()), static_cast<int>(me->position().y())};
        const int index = me->button() == Qt::LeftButton ? ItemAtPos(at, true) : -1;
        if (index >= 0) {
            const TRect box = CheckGlyphRect(ItemRect(index), ItemHeight(), boxSize_);
            // Right and bottom are exclusive: a box of 18 takes x from 4 to 21.
            if (at.X >= box.Left && at.X < box.Right && at.Y >= box.Top && at.Y < box.Bottom) ToggleChecked(index);
        }
    }
    return handled;
}

// The base class goes first and may change the key through the reference; only a blank that is
// still there afterwards toggles.
void TFCheckListBox::KeyPress(TKeyChar& key) {
    TListBox::KeyPress(key);
    if (key == U' ' && ItemIndex() >= 0) {
        ToggleChecked(ItemIndex());
        key = 0;   // Qt's list would take the blank as a selection toggle
    }
}

void RegisterChkListClasses() {}

// Values from a form definition pass through the setters, so BoxSize is limited by the item height
// in force when it is read. The three properties without a setter are bound straight to their data
// members.
QW_REGISTER_CLASS(TFCheckListBox, TListBox) {
    c.Property("BarColor", &TFCheckListBox::BarColor, &TFCheckListBox::SetBarColor, "TColor");
    c.Property("BoxSize", &TFCheckListBox::BoxSize, &TFCheckListBox::SetBoxSize);
    c.Property("CheckStyle", &TFCheckListBox::CheckStyle, &TFCheckListBox::SetCheckStyle);
    c.Property("IntegralHeight", &TFCheckListBox::IntegralHeight);
    c.Property("TabWidth", &TFCheckListBox::TabWidth);
    c.Property("Ctl3D", &TFCheckListBox::Ctl3D);
    c.Event("OnCheck", &TFCheckListBox::OnCheck);
}
