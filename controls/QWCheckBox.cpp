// TQWCheckBox over the platform's check box. The widget draws the box only (it carries no text, so Qt
// makes no mnemonic of it); the caption and its accelerator are the control's.
#include "controls/QWCheckBox.h"

#include <QCheckBox>

#include "controls/QwRadioButton.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/Menus.h"

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A caption left of the box: the right edge's shift from right - W and the top's from
// top + (height - 17) / 2, by font size.
struct LeftBand {
    int from, to, right, top;
};
// Sizes 1 to 8 would put the caption 49 pixels above and left of the control; they take the
// 9-point place instead, which keeps the caption visible.
constexpr LeftBand kLeftBands[] = {
    {1, 8, 0, 2},       {9, 11, 0, 2},       {12, 12, 14, 0},     {13, 15, 0, 2},      {16, 17, -10, 2 - 1},
    {18, 23, 0, 0},     {24, 29, -4, 2 - 4}, {30, 35, -6, 2 - 6}, {36, 41, -8, 2 - 8}, {42, 43, -10, 2 - 10},
    {44, 60, -12, 2 - 12}, {61, 80, -20, 2 - 20},
};
constexpr LeftBand kLeftOther = {0, 0, -25, 2 - 25};

}  // namespace

TQWCheckBoxCaption QWCheckBoxCaptionLayout(const TRect& client, int fontSize, TAlignment alignment, int captionLength) {
    TQWCheckBoxCaption c;
    if (alignment != taLeftJustify) {
        c.Text = client;
        c.Text.Left += CaptionOffsetForFontSize(fontSize);
        if (fontSize == 9) c.Text.Top = 2;
        c.Erase = Rect(c.Text.Left - 4, c.Text.Top - 4, c.Text.Right + 4, c.Text.Bottom + 4);
        c.Flags = DT_LEFT | DT_TOP;
        return c;
    }
    LeftBand band = kLeftOther;
    for (const LeftBand& b : kLeftBands)
        if (fontSize >= b.from && fontSize <= b.to) band = b;
    const int w = client.Width() - 6 * captionLength;
    const int right = client.Right - w + band.right;
    // The halving rounds toward zero (C++ division), never down.
    const int top = client.Top + (client.Height() - 17) / 2 + band.top;
    c.Text = Rect(client.Left, top, right, client.Bottom);
    c.Erase = Rect(client.Left - 4, top - 4, right + 4, client.Bottom + 4);
    c.Flags = DT_RIGHT | DT_TOP;
    return c;
}

TQWCheckBox::TQWCheckBox(TComponent* owner) : TCheckBox(owner) { RegisterQWCheckBoxClasses(); }

void TQWCheckBox::SetEnabled(bool enabled) {
    TCheckBox::SetEnabled(enabled);
    Repaint();
}

bool TQWCheckBox::DialogChar(TKeyChar key) {
    if (IsAccel(key, Caption()) && CanFocus()) {
        SetFocus();
        if (Focused()) CheckBox()->click();
        return true;
    }
    return TCheckBox::DialogChar(key);
}

void TQWCheckBox::TextChanged() {
    CheckBox()->setAccessibleName(Q(StripHotkey(text_)));
    Invalidate();
}

void TQWCheckBox::FontChanged() {
    TCheckBox::FontChanged();
    Invalidate();
}

void TQWCheckBox::ColorChanged() {
    TCheckBox::ColorChanged();
    Invalidate();
}

void TQWCheckBox::Paint() {
    TCanvas* canvas = Canvas();
    const std::string caption = Caption();
    TQWCheckBoxCaption place = QWCheckBoxCaptionLayout(Rect(0, 0, ClientWidth(), ClientHeight()), Font()->Size(),
                                                       Alignment(), ByteLengthInCodePage(caption, SystemCodePage()));
    canvas->Brush.Color = Color();
    canvas->Pen.Color = Color();
    canvas->FillRect(place.Erase);
    canvas->Font.Assign(Font());
    canvas->DrawText(caption, place.Text, place.Flags);
}

void RegisterQWCheckBoxClasses() {}

QW_REGISTER_CLASS(TQWCheckBox, TCheckBox) {}
