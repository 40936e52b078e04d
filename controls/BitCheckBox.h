// TBitCheckBox: a check box that paints itself from three pictures, one per state, each optionally
// holding a second image for the disabled look; TFDbCheckBox binds one to a data field (a text field
// through configurable values with ";"-separated alternatives, a Boolean field by its value).
// Leans on the paint path of platform/ui/Controls.h, platform/db's field data link and controls/QwBitmaps.
#pragma once
#include <string>
#include <vector>

#include "platform/db/DB.h"
#include "platform/ui/StdCtrls.h"

class TBitCheckBox : public TCustomControl {
public:
    explicit TBitCheckBox(TComponent* owner);
    std::string ClassName() const override { return "TBitCheckBox"; }

    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment Value);
    bool AllowGrayed() const { return allowGrayed_; }
    void SetAllowGrayed(bool Value) { allowGrayed_ = Value; }
    TCheckBoxState State() const { return state_; }
    void SetState(TCheckBoxState Value);
    bool Checked() const { return state_ == cbChecked; }
    void SetChecked(bool Value) { SetState(Value ? cbChecked : cbUnchecked); }
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool Value);

    // The pictures: assigning one copies it, assigning none reloads the state's resource picture;
    // a picture whose width is a whole multiple of its height sets the state's image count.
    TBitmap* CheckedGlyph() { return &glyphs_[cbChecked]; }
    void SetCheckedGlyph(const TBitmap* Value) { SetGlyph(cbChecked, Value); }
    TBitmap* UncheckedGlyph() { return &glyphs_[cbUnchecked]; }
    void SetUncheckedGlyph(const TBitmap* Value) { SetGlyph(cbUnchecked, Value); }
    TBitmap* GrayedGlyph() { return &glyphs_[cbGrayed]; }
    void SetGrayedGlyph(const TBitmap* Value) { SetGlyph(cbGrayed, Value); }
    // Images in a picture: 1, or 2 (normal, disabled); other values are clamped to that range.
    int CheckedNumGlyphs() const { return numGlyphs_[cbChecked]; }
    void SetCheckedNumGlyphs(int Value) { SetNumGlyphs(cbChecked, Value); }
    int UncheckedNumGlyphs() const { return numGlyphs_[cbUnchecked]; }
    void SetUncheckedNumGlyphs(int Value) { SetNumGlyphs(cbUnchecked, Value); }
    int GrayedNumGlyphs() const { return numGlyphs_[cbGrayed]; }
    void SetGrayedNumGlyphs(int Value) { SetNumGlyphs(cbGrayed, Value); }

    // Unchecked goes to grayed with AllowGrayed, else to checked; checked to unchecked; grayed to checked.
    virtual void Toggle();
    // Toggle, the click event, then the focus when the box is showing and can take it.
    void Click() override;
    bool WantsCharacters() const override { return false; }
    // The caption's accelerator focuses an enabled box and toggles it once focused, with no click event.
    bool DialogChar(TKeyChar key) override;
    void SetEnabled(bool enabled) override;

    // The caption's rectangle for a glyph image w pixels wide, a caption of the given width (less the
    // "&") and height, in a client area of clientWidth x clientHeight.
    static TRect CaptionRect(TAlignment alignment, int w, int captionWidth, int captionHeight, int clientWidth,
                             int clientHeight);

protected:
    TPaintMode PaintMode() const override { return TPaintMode::Replace; }
    void Paint() override;
    void KeyPress(TKeyChar& key) override;
    void DoEnter() override;
    void DoExit() override;
    void TextChanged() override;
    void FontChanged() override;
    void ColorChanged() override;

private:
    void SetGlyph(TCheckBoxState state, const TBitmap* value);
    void SetNumGlyphs(TCheckBoxState state, int value);
    TAlignment alignment_ = taRightJustify;
    bool allowGrayed_ = false;
    TCheckBoxState state_ = cbUnchecked;
    bool ctl3D_ = true;
    TBitmap glyphs_[3];
    int numGlyphs_[3] = {1, 1, 1};
};

class TFDbCheckBox : public TBitCheckBox {
public:
    explicit TFDbCheckBox(TComponent* owner);
    ~TFDbCheckBox() override;
    std::string ClassName() const override { return "TFDbCheckBox"; }

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* Value);
    const std::string& DataField() const { return link_.FieldName(); }
    void SetDataField(const std::string& Value) { link_.SetFieldName(Value); }
    TField* Field() const { return link_.Field(); }
    bool ReadOnly() const { return link_.ReadOnly(); }
    void SetReadOnly(bool Value) { link_.SetReadOnly(Value); }
    // Texts of a text field for checked and unchecked; alternatives separated by ";" are all read,
    // the first is written.
    const std::string& ValueChecked() const { return valueChecked_; }
    void SetValueChecked(const std::string& Value);
    const std::string& ValueUnchecked() const { return valueUnchecked_; }
    void SetValueUnchecked(const std::string& Value);
    // True while a field is linked sets the caption to the field's display label.
    bool AutoCaption() const { return autoCaption_; }
    void SetAutoCaption(bool Value);
    // The control's data link, as the class library's request for it answers.
    TFieldDataLink& DataLink() { return link_; }

    // Toggles only once the link has put the data set into edit, and marks the link modified.
    void Toggle() override;

protected:
    void KeyPress(TKeyChar& key) override;
    void DoExit() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    void DataChange(TObject*);
    void UpdateData(TObject*);
    TFieldDataLink link_;
    std::string valueChecked_ = "Y";
    std::string valueUnchecked_ = "N";
    bool autoCaption_ = true;
};

// The alternatives of a value text, in order ("Y;1;T" gives Y, 1, T).
std::vector<std::string> SplitCheckValues(const std::string& values);

// Keeps this unit's class registrations in every program with the screen framework's forms.
void RegisterBitCheckBoxClasses();
