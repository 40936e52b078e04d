// TGSpeedButton: a speed button whose glyph is loaded by number from the glyph library (ZiRivO5). The
// base of the lookup button and of the captioned lookup edit's button (QwkEdit).
// Leans on platform/ui/Buttons.h and controls/ZiRivO5.
#pragma once
#include "platform/ui/Buttons.h"

// Where the buttons take their glyphs from: ZiRivO5, unless a scope puts another source in place
// (tests: pictures of other sizes, a library that fails).
class IGlyphSource {
public:
    virtual int GetMaxBmpID() = 0;
    virtual bool LoadBmp(TBitmap& Bitmap, int Index) = 0;

protected:
    virtual ~IGlyphSource() = default;
};

class TGlyphSourceScope {
public:
    explicit TGlyphSourceScope(IGlyphSource& source);
    ~TGlyphSourceScope();
    TGlyphSourceScope(const TGlyphSourceScope&) = delete;
    TGlyphSourceScope& operator=(const TGlyphSourceScope&) = delete;

private:
    IGlyphSource* previous_;
};

// The message of a glyph that could not be read.
extern const char* const SReadBmpError;  // "读取 BMP 发生错误"

class TGSpeedButton : public TSpeedButton {
public:
    explicit TGSpeedButton(TComponent* owner);
    std::string ClassName() const override { return "TGSpeedButton"; }

    int GlyphIndex() const { return glyphIndex_; }
    // The caption shows the number until a picture of it is loaded; 0 or a number above the
    // library's highest clears the glyph. A failure is shown, never passed on.
    void SetGlyphIndex(int Value);
    // Kept for the form definitions; nothing reads it.
    int HintIndex = 0;

private:
    void LoadGlyph(int index);
    int glyphIndex_ = 0;
};

// Keeps this unit's class registrations in every program with the screen framework's forms.
void RegisterGSpdBtnClasses();
