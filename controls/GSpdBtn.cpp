// TGSpeedButton: the glyph by number from the glyph library, the number as caption until a picture
// stands in its place, and a failing library reported in a box instead of breaking the form.
#include "controls/GSpdBtn.h"

#include "controls/ZiRivO5.h"
#include "platform/rtl/SysUtils.h"

const char* const SReadBmpError = "读取 BMP 发生错误";

namespace {

class TZiRivO5Source : public IGlyphSource {
public:
    int GetMaxBmpID() override { return ::GetMaxBmpID(); }
    bool LoadBmp(TBitmap& Bitmap, int Index) override { return ::LoadBmp(Bitmap, Index); }
};

IGlyphSource*& CurrentSource() {
    static TZiRivO5Source library;
    static IGlyphSource* current = &library;
    return current;
}

}  // namespace

TGlyphSourceScope::TGlyphSourceScope(IGlyphSource& source) : previous_(CurrentSource()) { CurrentSource() = &source; }
TGlyphSourceScope::~TGlyphSourceScope() { CurrentSource() = previous_; }

TGSpeedButton::TGSpeedButton(TComponent* owner) : TSpeedButton(owner) { RegisterGSpdBtnClasses(); }

void TGSpeedButton::SetGlyphIndex(int Value) {
    if (Value == glyphIndex_) return;
    glyphIndex_ = Value;
    try {
        LoadGlyph(Value);
    } catch (...) {
        // A picture that cannot be read must not stop the form that places the button.
        MessageDlg(SReadBmpError, mtError, mbOKOnly);
    }
}

void TGSpeedButton::LoadGlyph(int index) {
    SetCaption(IntToStr(index));
    IGlyphSource& library = *CurrentSource();
    TBitmap picture;
    // A number the library does not have, or a picture without pixels, leaves no glyph rather than
    // the previous number's picture beside the new number.
    const bool loaded = index != 0 && index <= library.GetMaxBmpID() && library.LoadBmp(picture, index) &&
                        !picture.Empty();
    if (!loaded) {
        TBitmap none;
        SetGlyph(&none);
        return;
    }
    SetGlyph(&picture);
    SetCaption("");
    // The states stand side by side, each as wide as the picture is high.
    SetNumGlyphs(picture.Width() / picture.Height());
}

void RegisterGSpdBtnClasses() {}

QW_REGISTER_CLASS(TGSpeedButton, TSpeedButton) {
    c.Property("GlyphIndex", &TGSpeedButton::GlyphIndex, &TGSpeedButton::SetGlyphIndex);
    c.Property("HintIndex", &TGSpeedButton::HintIndex);
}
