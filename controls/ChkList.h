// TFCheckListBox: an owner-drawn list box whose items carry a checked flag, drawn as a symbol-font
// glyph (a box, a ticked box, an up or down arrow by CheckStyle) in front of the text; a click on the
// glyph or the Space key toggles the current item. The query dialog's sort lists use it.
// Leans on TListBox's owner drawing in platform/ui/StdCtrls.h.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/StdCtrls.h"

using TCheckEvent = TEvent<void(TObject* Sender, int Index)>;

// An item's flag, kept as the item's object in the item list.
class TCheck : public TObject {
public:
    std::string ClassName() const override { return "TCheck"; }
    bool Checked = false;
};

// The glyph of a check style and flag: the symbol-font character and its colour; Char 0 for none
// (styles 0 or less, or above 4).
struct TCheckGlyph {
    int Char = 0;
    TColor Color = clBlack;
};
TCheckGlyph CheckGlyphFor(int CheckStyle, bool Checked);
// Draws a symbol-font glyph (168 box, 254 ticked box, 233 up arrow, 234 down arrow) into Box in
// Color with lines, so that it looks the same whether or not a symbol font is installed.
void DrawSymbolGlyph(TCanvas& Canvas, int Char, const TRect& Box, TColor Color);
// Where the glyph of an item goes: left 4, BoxSize wide and high, centred in the item's height.
TRect CheckGlyphRect(const TRect& ItemRect, int ItemHeight, int BoxSize);

class TFCheckListBox : public TListBox {
public:
    explicit TFCheckListBox(TComponent* owner);
    ~TFCheckListBox() override;
    std::string ClassName() const override { return "TFCheckListBox"; }

    TColor BarColor() const { return barColor_; }
    void SetBarColor(TColor Value);
    // At least the item height stores the item height.
    int BoxSize() const { return boxSize_; }
    void SetBoxSize(int Value);
    int CheckStyle() const { return checkStyle_; }
    void SetCheckStyle(int Value);
    bool IntegralHeight = false;   // kept for the definitions; Qt lists scroll by pixel
    int TabWidth = 0;
    bool Ctl3D = true;
    TCheckEvent OnCheck;

    // The item's flag; a missing TCheck is created (false) first. False for an index out of range.
    bool GetChecked(int Index);
    // Stores Value when it differs; then, in every case, draws the item again and calls DoCheck.
    void SetChecked(int Index, bool Value);
    void ToggleChecked(int Index);
    virtual void DoCheck(int Index);

protected:
    void DrawItem(int Index, const TRect& Rect, TOwnerDrawState State) override;
    bool QtEvent(QObject* watched, QEvent* event) override;
    void KeyPress(TKeyChar& key) override;

private:
    TCheck* CheckOf(int Index);
    TColor barColor_ = clActiveCaption;
    int boxSize_ = 18;
    int checkStyle_ = 1;
    // The flags belong to their items; the list box keeps them alive and drops those of deleted items.
    std::vector<std::unique_ptr<TCheck>> checks_;
};

// Keeps this unit (and its class registration) linked.
void RegisterChkListClasses();
