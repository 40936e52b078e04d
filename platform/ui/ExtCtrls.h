// Panels and the other container and picture controls of the class library's extra set, over QFrame.
#pragma once
#include "platform/classes/StringList.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"

enum TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };
QW_ENUM_TYPE(TPanelBevel, bvNone, bvLowered, bvRaised, bvSpace)

class TCustomPanel : public TCustomControl {
public:
    explicit TCustomPanel(TComponent* owner);
    std::string ClassName() const override { return "TCustomPanel"; }
    TPanelBevel BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TPanelBevel b);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    TNotifyEvent OnResize;

protected:
    void Resize() override;
    void TextChanged() override;
    void ColorChanged() override;

private:
    void Refresh();
    TPanelBevel bevelOuter_ = bvRaised;
    TAlignment alignment_ = taCenter;
};

class TPanel : public TCustomPanel {
public:
    using TCustomPanel::TCustomPanel;
    std::string ClassName() const override { return "TPanel"; }
};

// A picture on the form (the stamps of the header/body screens). Transparent leaves the parent's
// background where the bitmap's transparent colour is; without a picture nothing is drawn.
class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* owner);
    std::string ClassName() const override { return "TImage"; }
    TBitmap* Picture() { return &picture_; }
    void SetPicture(const TBitmap* picture);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool t);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool s);
    bool Center() const { return center_; }
    void SetCenter(bool c);

protected:
    TPaintMode PaintMode() const override { return TPaintMode::Replace; }
    void Paint() override;

private:
    TBitmap picture_;
    bool transparent_ = false, stretch_ = false, center_ = false;
};

// A bevelled frame or line (the frames around groups of controls); it draws only its edges.
enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
QW_ENUM_TYPE(TBevelShape, bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer)
enum TBevelStyle { bsLowered, bsRaised };
QW_ENUM_TYPE(TBevelStyle, bsLowered, bsRaised)

class TBevel : public TGraphicControl {
public:
    explicit TBevel(TComponent* owner);
    std::string ClassName() const override { return "TBevel"; }
    TBevelShape Shape() const { return shape_; }
    void SetShape(TBevelShape shape);
    TBevelStyle Style() const { return style_; }
    void SetStyle(TBevelStyle style);

protected:
    TPaintMode PaintMode() const override { return TPaintMode::Replace; }
    void Paint() override;

private:
    TBevelShape shape_ = bsBox;
    TBevelStyle style_ = bsLowered;
};

class QGroupBox;
class QRadioButton;

// A titled frame holding one radio button per line of Items, laid out in Columns columns; ItemIndex
// is the checked one (-1 none). A change of ItemIndex, by the user or from code, fires OnClick, as on
// the platform; while the definition is read it is only stored.
class TRadioGroup : public TCustomControl {
public:
    explicit TRadioGroup(TComponent* owner);
    std::string ClassName() const override { return "TRadioGroup"; }
    TStrings* Items() { return &items_; }
    const TStrings* Items() const { return &items_; }
    void SetItems(const TStrings* items) { items_.Assign(items); }
    int ItemIndex() const { return itemIndex_; }
    // Out of range gives -1.
    void SetItemIndex(int index);
    int Columns() const { return columns_; }
    // 1 to 16.
    void SetColumns(int n);
    void SetEnabled(bool enabled) override;
    QGroupBox* GroupBox() const;
    QRadioButton* Button(int index) const;

protected:
    void TextChanged() override;
    void Resize() override;
    void Loaded() override;
    // The buttons' clicks change ItemIndex, which clicks the group once.
    bool ClickOnMouseUp() const override { return false; }

private:
    void Rebuild(TObject* = nullptr);
    void ArrangeButtons();
    void Sync();
    TStringList items_;
    int itemIndex_ = -1;
    int columns_ = 1;
    bool syncing_ = false;
};
