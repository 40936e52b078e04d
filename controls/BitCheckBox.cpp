// TBitCheckBox paints everything itself on a plain widget: the background, the caption (greyed and,
// with Ctl3D, embossed when disabled), the focus rectangle and the state's image. TFDbCheckBox adds
// the field data link: field to state on every data change, state to field when the link writes.
#include "controls/BitCheckBox.h"

#include <algorithm>

#include "controls/QwBitmaps.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Forms.h"

namespace {

// Indexed by TCheckBoxState, so the names must stay in the order of the enum's values: unchecked,
// checked, grayed.
const char* const kResourceOf[3] = {"UNCHECKED", "CHECKED", "GRAYED"};

}  // namespace

// Cuts at each ";" without trimming blanks. The result has at least one item, since the piece
// after the last ";" is added even when empty; UpdateData relies on that when it takes front().
// "Y;1" finds ";" at 1, adds "Y", restarts at 2, finds no more and adds "1".
std::vector<std::string> SplitCheckValues(const std::string& values) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        size_t at = values.find(';', from);
        out.push_back(values.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return out;
        from = at + 1;
    }
}

// ---- TBitCheckBox -------------------------------------------------------------------------------

TBitCheckBox::TBitCheckBox(TComponent* owner) : TCustomControl(owner, new QWidget) {
    RegisterBitCheckBoxClasses();
    Widget()->setFocusPolicy(Qt::StrongFocus);
    SetTabStop(true);
    SetBounds(0, 0, 97, 17);
    for (int s = cbUnchecked; s <= cbGrayed; ++s) glyphs_[s] = LoadModuleBitmap(kResourceOf[s]);
    std::fill(std::begin(numGlyphs_), std::end(numGlyphs_), 1);
}

void TBitCheckBox::SetAlignment(TAlignment Value) {
    if (Value == alignment_) return;
    alignment_ = Value;
    Invalidate();
}

// Changes only the picture: no click event, and nothing reaches a field link. That lets
// TFDbCheckBox::DataChange call it without marking the record as modified.
void TBitCheckBox::SetState(TCheckBoxState Value) {
    if (Value == state_) return;
    state_ = Value;
    Invalidate();
}

void TBitCheckBox::SetCtl3D(bool Value) {
    if (Value == ctl3D_) return;
    ctl3D_ = Value;
    Invalidate();
}

void TBitCheckBox::SetGlyph(TCheckBoxState state, const TBitmap* value) {
    TBitmap& glyph = glyphs_[state];
    if (value) glyph = *value;
    else glyph = LoadModuleBitmap(kResourceOf[state]);
    // A 26x13 picture gives 2 images and a 13x13 one gives 1; 20x13 leaves a remainder, so the
    // previous count stays. The height test comes first to avoid dividing by zero.
    if (glyph.Height() > 0 && glyph.Width() % glyph.Height() == 0) SetNumGlyphs(state, glyph.Width() / glyph.Height());
    Invalidate();
}

void TBitCheckBox::SetNumGlyphs(TCheckBoxState state, int value) {
    // The lower bound matters to Paint, which divides the picture's width by this count.
    value = std::clamp(value, 1, 2);
    if (value == numGlyphs_[state]) return;
    numGlyphs_[state] = value;
    Invalidate();
}

// Virtual, so clicks, the space key and the accelerator all pass through TFDbCheckBox's edit
// check. Grayed is handled even without AllowGrayed, because DataChange can set it for a text it
// does not know.
void TBitCheckBox::Toggle() {
    switch (state_) {
        case cbUnchecked: SetState(allowGrayed_ ? cbGrayed : cbChecked); break;
        case cbChecked: SetState(cbUnchecked); break;
        case cbGrayed: SetState(cbChecked); break;
    }
}

void TBitCheckBox::Click() {
    // Toggle and the click event can run outside code that destroys this control, so the reference
    // is tested after each before a member is touched.
    TComponentRef<TBitCheckBox> self(this);
    Toggle();
    if (!self) return;
    TCustomControl::Click();
    if (self && Showing() && CanFocus()) SetFocus();
}

bool TBitCheckBox::DialogChar(TKeyChar key) {
    if (IsAccel(key, Caption()) && Enabled() && CanFocus()) {
        SetFocus();
        // SetFocus may fail to move the focus, and then the state must stay as it is; the key
        // still counts as handled.
        if (Focused()) Toggle();
        return true;
    }
    return TCustomControl::DialogChar(key);
}

void TBitCheckBox::KeyPress(TKeyChar& key) {
    TCustomControl::KeyPress(key);
    // Tested after the inherited call, which gets the key by reference and may have changed it.
    if (key == U' ') Click();
}

// Paint reads the enabled state, focus, caption, font and color afresh, so each of these hooks has
// to ask for a repaint.
void TBitCheckBox::SetEnabled(bool enabled) {
    TCustomControl::SetEnabled(enabled);
    Invalidate();
}

void TBitCheckBox::DoEnter() {
    TCustomControl::DoEnter();
    Invalidate();
}

void TBitCheckBox::DoExit() {
    TCustomControl::DoExit();
    Invalidate();
}

void TBitCheckBox::TextChanged() { Invalidate(); }

void TBitCheckBox::FontChanged() {
    TCustomControl::FontChanged();
    Invalidate();
}

void TBitCheckBox::ColorChanged() {
    TCustomControl::ColorChanged();
    Invalidate();
}

// With w 13, a 50x13 caption and a 97x17 client area, taRightJustify gives left 17, right 67, top
// (17-13)/2-2 = 0 and bottom 16. Other alignments start at 1.
TRect TBitCheckBox::CaptionRect(TAlignment alignment, int w, int captionWidth, int captionHeight, int clientWidth,
                                int clientHeight) {
    TRect r;
    r.Left = alignment == taRightJustify ? w + 4 : 1;
    r.Right = r.Left + captionWidth;
    r.Top = (clientHeight - captionHeight) / 2 - 2;
    r.Bottom = r.Top + captionHeight + 3;
    // Left and top are clamped first because they are the lower bounds for right and bottom. A
    // client area too small for the caption yields an empty rectangle, not an inverted one. The
    // client sizes must not be negative.
    r.Left = std::clamp(r.Left, 0, clientWidth);
    r.Right = std::clamp(r.Right, r.Left, clientWidth);
    r.Top = std::clamp(r.Top, 0, clientHeight);
    r.Bottom = std::clamp(r.Bottom, r.Top, clientHeight);
    return r;
}

void TBitCheckBox::Paint() {
    TCanvas* canvas = Canvas();
    const int cw = ClientWidth(), ch = ClientHeight();
    canvas->Brush.Color = Color();
    canvas->FillRect(Rect(0, 0, cw, ch));

    const TBitmap& picture = glyphs_[state_];
    const int n = numGlyphs_[state_];
    const int w = picture.Width() / n;

    const std::string caption = Caption();
    int captionWidth = canvas->TextWidth(caption);
    // TextWidth counts the "&", which takes up no room in the drawn caption.
    if (caption.find('&') != std::string::npos) captionWidth -= canvas->TextWidth("&");
    TRect text = CaptionRect(alignment_, w, captionWidth, canvas->TextHeight(caption), cw, ch);
    const unsigned flags = DT_SINGLELINE | DT_VCENTER | DT_LEFT;
    if (Enabled()) {
        canvas->DrawText(caption, text, flags);
    } else {
        // The highlight copy, one pixel right and down, must go first so that the gray text lies
        // on top of it.
        if (ctl3D_) {
            TRect raised{text.Left + 1, text.Top + 1, text.Right + 1, text.Bottom + 1};
            canvas->Font.SetColor(clBtnHighlight);
            canvas->DrawText(caption, raised, flags);
        }
        canvas->Font.SetColor(clGrayText);
        canvas->DrawText(caption, text, flags);
    }
    if (Focused()) {
        // Grows the caption's rectangle by a pixel per side, at the left, top and bottom only
        // where there is room: 17,0,67,16 in a box 17 high becomes 16,0,68,17.
        TRect focus = text;
        if (focus.Left > 0) --focus.Left;
        if (focus.Top > 0) --focus.Top;
        ++focus.Right;
        if (focus.Bottom < Height()) ++focus.Bottom;
        canvas->DrawFocusRect(focus);
    }

    // Comes after the text and focus drawing, so a box with no usable picture still shows its
    // caption.
    if (picture.Empty() || w <= 0) return;
    // With a single image the disabled box shows the normal picture.
    const int image = !Enabled() && n == 2 ? 1 : 0;
    TBitmap part;
    part.SetImage(picture.Image().copy(image * w, 0, w, picture.Height()));
    // Taken from the whole picture, so both of its images treat the same color as transparent.
    part.SetTransparentColor(picture.TransparentColor());
    part.Transparent = true;
    const int x = alignment_ == taRightJustify ? 0 : cw - w;
    canvas->Draw(x, (ch - picture.Height()) / 2, part);
}

// ---- TFDbCheckBox -------------------------------------------------------------------------------

TFDbCheckBox::TFDbCheckBox(TComponent* owner) : TBitCheckBox(owner) {
    link_.SetControl(this);
    link_.OnDataChange = TNotifyEvent(this, &TFDbCheckBox::DataChange);
    link_.OnActiveChange = TNotifyEvent(this, &TFDbCheckBox::DataChange);
    link_.OnUpdateData = TNotifyEvent(this, &TFDbCheckBox::UpdateData);
}

TFDbCheckBox::~TFDbCheckBox() {
    Destroying();
    // Detached here while the object is whole: link_ is declared before the value texts, so it is
    // destroyed after them, and its events lead to DataChange, which reads them.
    link_.SetDataSource(nullptr);
}

void TFDbCheckBox::SetDataSource(TDataSource* Value) {
    if (DataSource()) RemoveFreeNotification(DataSource());
    link_.SetDataSource(Value);
    // Asks to be told when the source is freed; Notification then drops the link's pointer to it.
    if (Value) FreeNotification(Value);
    DataChange(nullptr);
}

void TFDbCheckBox::Notification(TComponent* component, TOperation operation) {
    TBitCheckBox::Notification(component, operation);
    if (operation == TOperation::opRemove && component == DataSource()) link_.SetDataSource(nullptr);
}

void TFDbCheckBox::SetValueChecked(const std::string& Value) {
    valueChecked_ = Value;
    DataChange(nullptr);
}

void TFDbCheckBox::SetValueUnchecked(const std::string& Value) {
    valueUnchecked_ = Value;
    DataChange(nullptr);
}

void TFDbCheckBox::SetAutoCaption(bool Value) {
    autoCaption_ = Value;
    if (Value && Field()) SetCaption(Field()->DisplayLabel());
}

void TFDbCheckBox::DataChange(TObject*) {
    TField* f = Field();
    if (!f || f->IsNull()) {
        SetState(cbUnchecked);
        return;
    }
    if (f->DataType() == TFieldType::ftBoolean) {
        SetState(f->AsBoolean() ? cbChecked : cbUnchecked);
        return;
    }
    const std::string text = f->Text();
    // The checked list is searched first, so a text on both lists shows as checked. SameText
    // ignores case: "t" matches the last item of "Y;1;T".
    for (const std::string& v : SplitCheckValues(valueChecked_))
        if (SameText(text, v)) return SetState(cbChecked);
    for (const std::string& v : SplitCheckValues(valueUnchecked_))
        if (SameText(text, v)) return SetState(cbUnchecked);
    SetState(cbGrayed);
}

void TFDbCheckBox::UpdateData(TObject*) {
    TField* f = Field();
    if (!f) return;
    // Grayed is tested first because Checked() is false for it too, and the unchecked value would
    // be written.
    if (State() == cbGrayed) f->Clear();
    else if (f->DataType() == TFieldType::ftBoolean) f->SetAsBoolean(Checked());
    else f->SetText(SplitCheckValues(Checked() ? valueChecked_ : valueUnchecked_).front());
}

void TFDbCheckBox::Toggle() {
    // A read-only link must not toggle even while the data set already edits, so it is asked first.
    if (!link_.CanModify() || !link_.Edit()) return;
    // Runs after Edit, since a DataChange raised on entering edit would reload the state and undo
    // the toggle.
    TBitCheckBox::Toggle();
    // Marks the new state as pending; UpdateData stores it in the field when the link writes.
    link_.Modify();
}

void TFDbCheckBox::KeyPress(TKeyChar& key) {
    // A space has already toggled the box in here, by way of Click.
    TBitCheckBox::KeyPress(key);
    if (key == 8 || key == U' ') link_.Edit();
    else if (key == 0x1B) link_.Reset();
}

void TFDbCheckBox::DoExit() {
    // A record that cannot be written keeps the focus here: the form puts it back when an exit
    // raises, and the error goes on to the caller.
    link_.UpdateRecord();
    // Not reached when the write raises, so the inherited exit handling runs only after the record
    // update succeeds.
    TBitCheckBox::DoExit();
}

// Empty because a reference to it is enough: it makes the linker keep this object file and the
// registrations below.
void RegisterBitCheckBoxClasses() {}

QW_REGISTER_CLASS(TBitCheckBox, TCustomControl) {
    c.Property("Alignment", &TBitCheckBox::Alignment, &TBitCheckBox::SetAlignment);
    c.Property("AllowGrayed", &TBitCheckBox::AllowGrayed, &TBitCheckBox::SetAllowGrayed);
    c.Property("Caption", [](const TBitCheckBox& x) { return x.Caption(); },
               [](TBitCheckBox& x, std::string v) { x.SetCaption(v); }, "TCaption");
    c.Property("Checked", &TBitCheckBox::Checked, &TBitCheckBox::SetChecked);
    c.Property("State", &TBitCheckBox::State, &TBitCheckBox::SetState);
    c.Property("Ctl3D", &TBitCheckBox::Ctl3D, &TBitCheckBox::SetCtl3D);
    // The getter hands out the box's own bitmap. Edits through that pointer bypass SetGlyph, so
    // the image count is not worked out again.
    c.Property("CheckedGlyph", [](const TBitCheckBox& x) { return const_cast<TBitCheckBox&>(x).CheckedGlyph(); },
               [](TBitCheckBox& x, TBitmap* b) { x.SetCheckedGlyph(b); });
    c.Property("UncheckedGlyph", [](const TBitCheckBox& x) { return const_cast<TBitCheckBox&>(x).UncheckedGlyph(); },
               [](TBitCheckBox& x, TBitmap* b) { x.SetUncheckedGlyph(b); });
    c.Property("GrayedGlyph", [](const TBitCheckBox& x) { return const_cast<TBitCheckBox&>(x).GrayedGlyph(); },
               [](TBitCheckBox& x, TBitmap* b) { x.SetGrayedGlyph(b); });
    // Assigning a glyph can reset its count, so a count that should differ has to be set after the
    // glyph.
    c.Property("CheckedNumGlyphs", &TBitCheckBox::CheckedNumGlyphs, &TBitCheckBox::SetCheckedNumGlyphs);
    c.Property("UncheckedNumGlyphs", &TBitCheckBox::UncheckedNumGlyphs, &TBitCheckBox::SetUncheckedNumGlyphs);
    c.Property("GrayedNumGlyphs", &TBitCheckBox::GrayedNumGlyphs, &TBitCheckBox::SetGrayedNumGlyphs);
}

QW_REGISTER_CLASS(TFDbCheckBox, TBitCheckBox) {
    c.Property("DataSource", &TFDbCheckBox::DataSource, &TFDbCheckBox::SetDataSource);
    c.Property("DataField", [](const TFDbCheckBox& x) { return x.DataField(); },
               [](TFDbCheckBox& x, std::string v) { x.SetDataField(v); });
    c.Property("ReadOnly", &TFDbCheckBox::ReadOnly, &TFDbCheckBox::SetReadOnly);
    c.Property("ValueChecked", [](const TFDbCheckBox& x) { return x.ValueChecked(); },
               [](TFDbCheckBox& x, std::string v) { x.SetValueChecked(v); });
    c.Property("ValueUnchecked", [](const TFDbCheckBox& x) { return x.ValueUnchecked(); },
               [](TFDbCheckBox& x, std::string v) { x.SetValueUnchecked(v); });
    c.Property("AutoCaption", &TFDbCheckBox::AutoCaption, &TFDbCheckBox::SetAutoCaption);
}
