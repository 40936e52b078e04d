// Buttons with glyphs: the bit button (a push button with a picture) and the speed button (a flat
// button that takes no focus, optionally in a group that stays down). A glyph holds NumGlyphs images
// side by side: up, disabled, down, stay-down. Leans on StdCtrls.h and Graphics.h.
#pragma once
#include "platform/ui/StdCtrls.h"

class QToolButton;

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
QW_ENUM_TYPE(TButtonLayout, blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom)

// The standard kinds a bit button can be: each brings its own two-image picture (up and disabled).
enum TBitBtnKind { bkCustom, bkOK, bkCancel };
QW_ENUM_TYPE(TBitBtnKind, bkCustom, bkOK, bkCancel)

// The two-image picture of a standard kind (empty for bkCustom).
TBitmap StandardButtonGlyph(TBitBtnKind Kind);

class TBitBtn : public TButton {
public:
    explicit TBitBtn(TComponent* owner);
    std::string ClassName() const override { return "TBitBtn"; }
    TBitmap* Glyph() { return &glyph_; }
    void SetGlyph(const TBitmap* glyph);
    int NumGlyphs() const { return numGlyphs_; }
    void SetNumGlyphs(int n);
    TButtonLayout Layout() const { return layout_; }
    void SetLayout(TButtonLayout l) { layout_ = l; }
    // A standard kind gives the button its picture (two images) and its role: bkOK the default
    // button with modal result OK, bkCancel the cancel button with modal result Cancel. The caption
    // stays as it is; bkCustom changes nothing.
    TBitBtnKind Kind() const { return kind_; }
    void SetKind(TBitBtnKind k);
    void SetEnabled(bool enabled) override;
    // Call after drawing into Glyph() directly.
    void GlyphChanged();

private:
    TBitmap glyph_;
    int numGlyphs_ = 1;
    TButtonLayout layout_ = blGlyphLeft;
    TBitBtnKind kind_ = bkCustom;
};

class TSpeedButton : public TGraphicControl {
public:
    explicit TSpeedButton(TComponent* owner);
    std::string ClassName() const override { return "TSpeedButton"; }
    TBitmap* Glyph() { return &glyph_; }
    void SetGlyph(const TBitmap* glyph);
    int NumGlyphs() const { return numGlyphs_; }
    void SetNumGlyphs(int n);
    bool Flat() const { return flat_; }
    void SetFlat(bool f);
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int g) { groupIndex_ = g; }
    bool Down() const { return down_; }
    // In a group (GroupIndex > 0) a button put down raises the others of the group on the same parent.
    void SetDown(bool d);
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool a) { allowAllUp_ = a; }
    void SetEnabled(bool enabled) override;
    void Click() override;
    void GlyphChanged();
    QToolButton* ToolButton() const;

protected:
    void TextChanged() override;
    bool ClickOnMouseUp() const override { return false; }

private:
    TBitmap glyph_;
    int numGlyphs_ = 1;
    bool flat_ = false, down_ = false, allowAllUp_ = false;
    int groupIndex_ = 0;
};

// The image of a multi-image glyph for a state: 0 up, 1 disabled (the up image when there is none).
QImage GlyphImage(const TBitmap& glyph, int numGlyphs, int index);
