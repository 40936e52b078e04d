// The captioned edits and lookup buttons on forms shown offscreen: where the caption label stands,
// label and button following the edit, lookups reaching the edit's own form only and only for a
// focused edit, OnDialog in place of the lookup, the refusal of a second lookup button, and the controls
// read from a form definition under the base form.
#include "controls/QwkEdit.h"

#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

#include "platform/classes/FormResources.h"
#include "platform/db/DBClient.h"
#include "tests/core/TranslationTestRoot.h"

namespace {

// A form that records the lookups it is asked for, in one log shared with the test's click handlers.
class TLookupForm : public TForm {
public:
    // The log is held by reference, so it must outlive the form. The name is set because each log
    // entry begins with it, which is how a test tells which form was asked.
    TLookupForm(const char* name, std::vector<std::string>& log) : TForm(nullptr), log_(log) {
        SetName(name);
        SetBounds(0, 0, 500, 300);
    }
    std::string ClassName() const override { return "TLookupForm"; }

protected:
    // Records the request and goes no further, since the base handler is not called. A lookup for
    // edRemark on frmOwner logs "frmOwner F2 edRemark"; a message without a control logs "?" in
    // place of the name.
    void UMF2Key(TLookupMessage& m) override { log_.push_back(Name() + " F2 " + (m.Control ? m.Control->Name() : "?")); }

private:
    // A reference rather than a copy: both forms and the fixture's handlers append to one vector,
    // so the order of a click and the lookup after it can be compared.
    std::vector<std::string>& log_;
};

class QwkEditTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the declaration order matters: the forms go
    // first, then the log they write to, then the scope, and last the messages object the scope
    // refers to.
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    std::vector<std::string> log;
    std::unique_ptr<TLookupForm> other = std::make_unique<TLookupForm>("frmOther", log);
    std::unique_ptr<TLookupForm> form = std::make_unique<TLookupForm>("frmOwner", log);

    // A control owned by form, standing on parent (form unless named).
    template <class T>
    T* Place(const char* name, int left, int top, TWinControl* parent = nullptr) {
        // The owner is form whatever the parent, so controls placed here need no delete. The fixed
        // size of 121 by 21 is what the expected numbers build on: at left 98 the right edge is
        // 219.
        auto* c = new T(form.get());
        c->SetName(name);
        c->SetParent(parent ? parent : form.get());
        c->SetBounds(left, top, 121, 21);
        return c;
    }
public:
    // Public because each TEST_F body is a class derived from this one, and C++ does not let a
    // derived class form &QwkEditTest::Clicked for a protected member. The cast requires the
    // sender to be a component.
    void Clicked(TObject* sender) { log.push_back("click " + static_cast<TComponent*>(sender)->Name()); }
    void Dialog(TObject* sender) { log.push_back("dialog " + static_cast<TComponent*>(sender)->Name()); }

protected:
    // Gives the label a known size of 50 by 13, so expected positions don't depend on the font.
    // Auto-size goes off first, or the caption text could decide the size. The origin 0, 0 is only
    // a start: callers then set the control's bounds, the label position or the spacing, and check
    // where the label ends up.
    static void FixLabel(TLabel* label) {
        label->SetAutoSize(false);
        label->SetBounds(0, 0, 50, 13);
    }
};

}  // namespace

// ---- the caption label ------------------------------------------------------------------------------

TEST(LabelOriginTest, ThePlacementTable) {
    struct Case {
        TLabelPosition position;
        TRect control;
        int w, h, spacing;
        TPoint expected;
    };
    // The right edge is 219 and the bottom 53. Left and right labels are centred on the height;
    // labels above and below share the left edge at 98. For the taller label, (21 - 26) div 2
    // gives -2, not -3, so its top is 30.
    const TRect edit = Rect(98, 32, 98 + 121, 32 + 21);
    for (const Case& c : {
             Case{lpLeft, edit, 50, 13, 4, {44, 36}},    // 98 - 50 - 4, 32 + (21 - 13) div 2
             Case{lpRight, edit, 50, 13, 4, {223, 36}},  // 98 + 121 + 4
             Case{lpAbove, edit, 50, 13, 4, {98, 15}},   // 32 - 13 - 4
             Case{lpBelow, edit, 50, 13, 4, {98, 57}},   // 32 + 21 + 4
             Case{lpLeft, edit, 50, 26, 0, {48, 30}},    // a taller label: (21 - 26) div 2 rounds toward zero
             Case{lpLeft, Rect(10, 0, 131, 21), 50, 13, 4, {-44, 4}},  // left of the parent: not pulled back
         }) {
        SCOPED_TRACE(static_cast<int>(c.position));
        EXPECT_EQ(LabelOrigin(c.position, c.control, c.w, c.h, c.spacing), c.expected);
    }
}

// The classes are created by registered name and read through their published properties, so one
// body serves all five and also proves that each class is registered and publishes these
// properties.
TEST_F(QwkEditTest, EveryCaptionedControlCarriesItsOwnLabel) {
    for (const char* cls : {"TQwEdit", "TQwDBEdit", "TQwBtnDBEdit", "TQwDBComboBox", "TQwComboBox"}) {
        SCOPED_TRACE(cls);
        auto* control = dynamic_cast<TWinControl*>(GetClass(cls)->CreateComponent(form.get()));
        ASSERT_NE(control, nullptr);
        // The label is looked up among the control's own components, not the form's, so several
        // controls on one form can each have a label called EditLabel.
        auto* label = dynamic_cast<TLabel*>(control->FindComponent("EditLabel"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->Owner(), control);
        EXPECT_EQ(label->FocusControl(), control);
        EXPECT_EQ(GetStrProp(control, "Caption"), "");
        // The positions expected below rest on these two defaults, left of the control with a gap
        // of 4.
        EXPECT_EQ(GetEnumProp(control, "LabelPosition"), "lpLeft");
        EXPECT_EQ(GetOrdProp(control, "LabelSpacing"), 4);

        control->SetParentComponent(form.get());  // as a form definition nests it
        EXPECT_EQ(label->Parent(), form.get());
        SetStrProp(control, "Caption", "会计年度");
        EXPECT_EQ(label->Caption(), "会计年度");
        // Must come before the bounds are set, because the placement uses the label's size: 98 -
        // 50 - 4 = 44 and 32 + (21 - 13) / 2 = 36.
        FixLabel(label);
        control->SetBounds(98, 32, 121, 21);
        EXPECT_EQ(label->Left(), 44);
        EXPECT_EQ(label->Top(), 36);
        // Both coordinates change: 200 - 50 - 4 = 146, and the new height of 25 gives 100 + (25 -
        // 13) / 2 = 106.
        control->SetBounds(200, 100, 121, 25);  // moved and resized: the label follows
        EXPECT_EQ(label->Left(), 146);
        EXPECT_EQ(label->Top(), 106);

        // The label is a child of the form, not of the control, so it would not be hidden or
        // disabled along with the control by itself; the control has to pass both states on.
        control->SetEnabled(false);
        EXPECT_FALSE(label->Enabled());
        control->SetVisible(false);
        EXPECT_FALSE(label->Visible());
        control->SetEnabled(true);
        control->SetVisible(true);
        EXPECT_TRUE(label->Enabled() && label->Visible());
        // The form owns the control and would keep it until the test ends. Deleting it here lets
        // the next class start on an empty form.
        delete control;
    }
}

TEST_F(QwkEditTest, TheLabelStandsWhereItsPositionSays) {
    auto* edit = Place<TQwEdit>("edYear", 98, 32);
    FixLabel(edit->EditLabel());
    struct Case {
        TLabelPosition position;
        int left, top;
    };
    // The first case sets the position a new edit already has, so the label must stand at 44, 36
    // even when the value does not change.
    for (const Case& c : {Case{lpLeft, 44, 36}, Case{lpRight, 223, 36}, Case{lpAbove, 98, 15}, Case{lpBelow, 98, 57}}) {
        SCOPED_TRACE(static_cast<int>(c.position));
        edit->SetLabelPosition(c.position);
        EXPECT_EQ(edit->EditLabel()->Left(), c.left);
        EXPECT_EQ(edit->EditLabel()->Top(), c.top);
        EXPECT_EQ(edit->EditLabel()->Width(), 50);  // the label keeps its size
    }
}

TEST_F(QwkEditTest, ANegativeSpacingIsIgnored) {
    auto* edit = Place<TQwEdit>("edYear", 98, 32);
    FixLabel(edit->EditLabel());
    edit->SetLabelSpacing(10);
    EXPECT_EQ(edit->EditLabel()->Left(), 38);
    // The refused value changes neither the stored spacing nor the label, which stays at 98 - 50 -
    // 10 = 38. Zero is still accepted below and gives 98 - 50 = 48.
    edit->SetLabelSpacing(-1);
    EXPECT_EQ(edit->LabelSpacing(), 10);
    EXPECT_EQ(edit->EditLabel()->Left(), 38);
    edit->SetLabelSpacing(0);
    EXPECT_EQ(edit->EditLabel()->Left(), 48);
}

// The edit must drop its pointer when the label dies, or the setters called below would write to
// freed memory. The caption reads empty afterwards, even after being set again, because it is kept
// in the label alone.
TEST_F(QwkEditTest, ALabelFreedFirstIsForgotten) {
    auto* edit = Place<TQwComboBox>("cbTopRow", 98, 32);
    edit->SetCaption("总信息笔数限制");
    delete edit->EditLabel();
    EXPECT_EQ(edit->EditLabel(), nullptr);
    EXPECT_EQ(edit->GetCaption(), "");
    edit->SetCaption("x");  // nothing to write to
    edit->SetBounds(10, 10, 80, 21);
    edit->SetEnabled(false);
    edit->SetVisible(false);
    EXPECT_EQ(edit->GetCaption(), "");
}

TEST_F(QwkEditTest, DataFieldSetAtRunTimeKeepsTheCaption) {
    auto* ds = new TClientDataSet(form.get());
    ds->FieldDefs().Add("MA001", TFieldType::ftString, 4);
    ds->CreateDataSet();
    // Deliberately different from both captions, so that a caption overwritten from the field
    // would show up in the checks below.
    ds->FieldByName("MA001")->SetDisplayLabel("Year");
    ds->Append();
    ds->FieldByName("MA001")->SetAsString("2024");
    ds->Post();
    auto* src = new TDataSource(form.get());
    src->SetDataSet(ds);
    auto* year = Place<TQwDBEdit>("edYear", 98, 32);
    auto* kind = Place<TQwDBComboBox>("cboUDF01", 98, 60);
    year->SetDataSource(src);
    kind->SetDataSource(src);
    year->SetCaption("会计年度");
    kind->SetCaption("自定义项1");
    // The field name is set by two routes, the published property here and the setter on the next
    // line; neither may touch the caption.
    SetStrProp(year, "DataField", "MA001");
    kind->SetDataField("MA001");
    EXPECT_EQ(year->GetCaption(), "会计年度");
    EXPECT_EQ(kind->GetCaption(), "自定义项1");
    // The record's value in both controls proves that the binding took effect, so the caption
    // checks above are not passing merely because no field was attached.
    EXPECT_EQ(year->Text(), "2024");
    EXPECT_EQ(kind->Text(), "2024");
}

// ---- the button edit --------------------------------------------------------------------------------

TEST_F(QwkEditTest, TheButtonIsASquareBesideTheEditAndFollowsIt) {
    auto* edit = Place<TQwBtnDBEdit>("edStart", 98, 32);
    TGSpeedButton* button = edit->F2Button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Name(), "F2Button");
    EXPECT_EQ(button->Owner(), edit);
    EXPECT_EQ(button->Parent(), form.get());
    EXPECT_TRUE(button->Flat());
    EXPECT_EQ(button->GlyphIndex(), 8);
    EXPECT_EQ(edit->GlyphButtons(), std::vector<TControl*>{button});
    // The side of the square is the edit's height, and the default gap is 2: left 98 + 121 + 2 =
    // 221, right 242. After the resize below, the height of 25 gives a side of 25 and a left of 10
    // + 80 + 2 = 92.
    EXPECT_EQ(button->BoundsRect(), Rect(98 + 121 + 2, 32, 98 + 121 + 2 + 21, 32 + 21));
    edit->SetBounds(10, 50, 80, 25);
    EXPECT_EQ(button->BoundsRect(), Rect(92, 50, 92 + 25, 75));
    edit->SetButtonSpacing(6);
    EXPECT_EQ(button->Left(), 96);

    edit->SetGlyphIndex(9);
    edit->SetButtonHint("日期快手");
    EXPECT_EQ(button->GlyphIndex(), 9);
    EXPECT_EQ(button->Hint(), "日期快手");
    EXPECT_EQ(GetStrProp(edit, "ButtonHint"), "日期快手");

    // As with the label, the button's parent is the form, so the edit has to pass its enabled and
    // visible states on to both.
    edit->SetEnabled(false);
    EXPECT_FALSE(button->Enabled());
    EXPECT_FALSE(edit->EditLabel()->Enabled());
    edit->SetVisible(false);
    EXPECT_FALSE(button->Visible());
    EXPECT_FALSE(edit->EditLabel()->Visible());
}

TEST_F(QwkEditTest, AButtonFreedFirstIsForgotten) {
    auto* edit = Place<TQwBtnDBEdit>("edStart", 98, 32);
    edit->SetButtonHint("日期快手");
    delete edit->F2Button();
    // From here on each setter would normally reach the button. With it gone they must do nothing,
    // the hint reads as empty and the list of glyph buttons has no entry left.
    EXPECT_EQ(edit->F2Button(), nullptr);
    EXPECT_EQ(edit->GetButtonHint(), "");
    edit->SetButtonHint("x");
    edit->SetGlyphIndex(11);
    edit->SetBounds(0, 0, 50, 21);
    edit->SetEnabled(false);
    EXPECT_TRUE(edit->GlyphButtons().empty());
}

TEST_F(QwkEditTest, TheLookupReachesTheOwnerFormAndNoOther) {
    auto* first = Place<TQwEdit>("edYear", 98, 10);
    auto* edit = Place<TQwBtnDBEdit>("edRemark", 98, 40);
    // Owner and parent differ on purpose, so the log shows which of the two receives the lookup.
    auto* elsewhere = new TQwBtnDBEdit(form.get());  // owned here, standing on the other form
    elsewhere->SetName("edNote");
    elsewhere->SetParent(other.get());
    other->Show();
    form->Show();
    // The focus starts on another edit, so the click has to move it before the lookup goes out.
    ASSERT_TRUE(first->Focused());
    edit->F2Button()->ToolButton()->click();
    EXPECT_TRUE(edit->Focused());
    // The whole log is compared, so this also proves that the other form, which writes to the same
    // log, received nothing.
    EXPECT_EQ(log, std::vector<std::string>{"frmOwner F2 edRemark"});

    log.clear();
    other->Show();  // now the active one
    elsewhere->F2Button()->Click();
    EXPECT_TRUE(elsewhere->Focused());
    EXPECT_EQ(log, std::vector<std::string>{"frmOwner F2 edNote"});  // its owner, not the form it stands on
}

TEST_F(QwkEditTest, NothingIsSentForAnEditThatCannotHaveTheFocus) {
    struct Case {
        const char* what;
        bool enabled, visible, shown;
    };
    for (const Case& c : {Case{"disabled", false, true, true}, Case{"hidden", true, false, true},
                          Case{"on a form not shown", true, true, false}}) {
        SCOPED_TRACE(c.what);
        // A new form for each case, so focus and state from one case cannot affect the next. It
        // shares the fixture's log.
        auto f = std::make_unique<TLookupForm>("frmCase", log);
        auto* edit = new TQwBtnDBEdit(f.get());
        edit->SetName("edStart");
        edit->SetParent(f.get());
        if (c.shown) f->Show();  // the edit takes the focus, then loses the right to it
        edit->SetEnabled(c.enabled);
        edit->SetVisible(c.visible);
        // Called directly rather than through the button, which is disabled or hidden together
        // with its edit. This way the edit's own check is what stops the lookup.
        edit->ButtonClick(edit->F2Button());
        EXPECT_TRUE(log.empty());
    }
}

TEST_F(QwkEditTest, OnDialogTakesTheClickInsteadOfTheLookup) {
    auto* first = Place<TQwEdit>("edYear", 98, 10);
    auto* edit = Place<TQwBtnDBEdit>("edRemark", 98, 40);
    edit->OnDialog = TNotifyEvent(this, &QwkEditTest::Dialog);
    form->Show();
    edit->F2Button()->Click();
    EXPECT_EQ(log, std::vector<std::string>{"dialog edRemark"});
    EXPECT_TRUE(first->Focused());  // nothing else happens
    // With the handler cleared the same click falls back to the lookup. Only the last entry is
    // compared because the earlier dialog entry is still in the log.
    edit->OnDialog = TNotifyEvent();
    edit->F2Button()->Click();
    EXPECT_EQ(log.back(), "frmOwner F2 edRemark");
}

// ---- the lookup button ------------------------------------------------------------------------------

TEST_F(QwkEditTest, TheLookupButtonClicksFirstThenAsksForItsEdit) {
    auto* first = Place<TQwEdit>("edYear", 98, 10);
    auto* edit = Place<TEdit>("edName", 98, 40);
    auto* button = new TF2Button(form.get());
    button->SetName("btnName");
    button->SetParent(form.get());
    button->OnClick = TNotifyEvent(this, &QwkEditTest::Clicked);
    button->SetF2Control(edit);
    other->Show();
    form->Show();
    button->ToolButton()->click();
    // The order matters: OnClick runs first, and the lookup follows with the focus already on the
    // linked edit.
    EXPECT_EQ(log, (std::vector<std::string>{"click btnName", "frmOwner F2 edName"}));
    EXPECT_TRUE(edit->Focused());

    log.clear();
    edit->SetEnabled(false);  // disabled while it has the focus
    button->Click();
    EXPECT_EQ(log, std::vector<std::string>{"click btnName"});  // the click alone
    // A click that leads to no lookup must not move the focus either, so it is put on another edit
    // first and has to stay there.
    first->SetFocus();
    button->Click();
    EXPECT_TRUE(first->Focused());
    edit->SetEnabled(true);
    edit->SetFocus();
    edit->SetVisible(false);  // hidden while it has the focus
    button->Click();
    // Three clicks since the log was cleared, one entry each, so none of them led to a lookup.
    EXPECT_EQ(log.size(), 3u) << ::testing::PrintToString(log);
    EXPECT_EQ(log.back(), "click btnName");
    edit->SetVisible(true);

    log.clear();
    // The button holds a pointer to an edit it does not own, and must clear it when the edit is
    // freed. Its own click still works afterwards.
    delete edit;  // the button forgets it
    EXPECT_EQ(button->F2Control(), nullptr);
    button->Click();
    EXPECT_EQ(log, std::vector<std::string>{"click btnName"});
}

TEST_F(QwkEditTest, TheLookupButtonPlacesItselfBesideItsEdit) {
    auto* edit = Place<TEdit>("edName", 98, 40);
    auto* button = new TF2Button(form.get());
    button->SetParent(form.get());
    EXPECT_TRUE(button->Flat());
    EXPECT_EQ(button->GlyphIndex(), 8);
    EXPECT_TRUE(button->AutoAlign());
    EXPECT_EQ(button->Gap(), 2);
    button->SetF2Control(edit);
    // The edit ends at 98 + 121 = 219 and the gap is 2, so the button starts at 221. Its side is
    // the edit's height of 21, which gives 242 and 61 for right and bottom.
    EXPECT_EQ(button->BoundsRect(), Rect(221, 40, 242, 61));
    button->SetGap(6);
    EXPECT_EQ(button->Left(), 225);
    button->SetAutoAlign(false);
    // The gap is stored but not applied while alignment is off. Turning alignment on again places
    // the button at once with the stored value: 219 + 3 = 222.
    button->SetGap(3);
    EXPECT_EQ(button->Left(), 225);  // left where it is
    button->SetAutoAlign(true);
    EXPECT_EQ(button->Left(), 222);
}

TEST_F(QwkEditTest, ASecondLookupButtonForTheSameEditIsRefused) {
    auto* edit = Place<TEdit>("edName", 98, 40);
    auto make = [&](TWinControl* parent) {
        auto* b = new TF2Button(form.get());
        b->SetParent(parent);
        return b;
    };
    TF2Button* firstButton = make(form.get());
    TF2Button* secondButton = make(form.get());
    firstButton->SetF2Control(edit);
    EXPECT_TRUE(messages.Shown().empty());

    // The answer is set beforehand because the error box opens inside the SetF2Control call below.
    messages.Answer(mbOK);
    secondButton->SetF2Control(edit);
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Last().Text, "不能同时有两个 F2Button 指到同一个 Edit.");
    EXPECT_EQ(messages.Last().Type, mtError);
    EXPECT_EQ(messages.Last().Buttons, mbOKOnly);
    // A refused assignment leaves the second button without an edit, while the first keeps its
    // own.
    EXPECT_EQ(secondButton->F2Control(), nullptr);

    firstButton->SetF2Control(edit);  // the edit it serves already: refused without a word
    EXPECT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(firstButton->F2Control(), edit);

    // So the refusal does not cover every button: after this, firstButton and loose both point to
    // the same edit.
    TF2Button* loose = make(nullptr);  // no parent, nobody to compare with
    loose->SetF2Control(edit);
    EXPECT_EQ(loose->F2Control(), edit);
    EXPECT_EQ(messages.Shown().size(), 1u);
}

// ---- read from a form definition under the base form ------------------------------------------------

namespace {

class TfrmEditsTest : public TQWForm {
public:
    using TQWForm::TQWForm;
    std::string ClassName() const override { return "TfrmEditsTest"; }
    TQwBtnDBEdit* edStart = nullptr;
    TQwEdit* edName = nullptr;
    TQwComboBox* cbTopRow = nullptr;
    TQwDBComboBox* cboKind = nullptr;
    TF2Button* btnName = nullptr;
};

}  // namespace

// Ties each object name in the definition to a member. The names must match those in the
// definition text, or the member stays null after loading.
QW_REGISTER_CLASS(TfrmEditsTest, TQWForm) {
    c.Field("edStart", &TfrmEditsTest::edStart);
    c.Field("edName", &TfrmEditsTest::edName);
    c.Field("cbTopRow", &TfrmEditsTest::cbTopRow);
    c.Field("cboKind", &TfrmEditsTest::cboKind);
    c.Field("btnName", &TfrmEditsTest::btnName);
}

// A static object, so the definition is registered before any test runs. btnName states no
// position or size; both have to come from edName, which it names as its F2Control, and from its
// Gap of 3.
static const TFormResourceRegistration kEditsDefinition("QwkEditTest.form", R"(inherited frmEditsTest: TfrmEditsTest
  object edStart: TQwBtnDBEdit
    Left = 98
    Top = 32
    Width = 121
    Height = 21
    Caption = '年度起始日期'
    GlyphIndex = 9
    ButtonHint = '日期快手'
    TabOrder = 0
  end
  object edName: TQwEdit
    Left = 98
    Top = 80
    Width = 121
    Height = 21
    Caption = '名称'
    LabelPosition = lpAbove
    LabelSpacing = 2
    TabOrder = 1
  end
  object cbTopRow: TQwComboBox
    Left = 98
    Top = 120
    Caption = '总信息笔数限制'
    Text = '500'
    Items.Strings = (
      '500'
      '0')
    TabOrder = 2
  end
  object cboKind: TQwDBComboBox
    Left = 98
    Top = 150
    Caption = '类别'
    Style = csDropDownList
    MapList = True
    TabOrder = 3
  end
  object btnName: TF2Button
    F2Control = edName
    Gap = 3
  end
end
)");

TEST(QwkEditDefinitionTest, ControlsReadFromADefinitionGetTheirGreyedGlyphs) {
    TScriptedMessages messages;
    TMessageServiceScope scope{messages};
    // Declared before the form, so it is in place when the form is created and is still there when
    // the form is destroyed.
    TTranslationTestRoot root(false, "[CodePage]\nUICodePage=936\nDBCodePage=936\n");
    // Created without an owner, so the unique_ptr is the only thing that frees it.
    std::unique_ptr<TfrmEditsTest> f(static_cast<TfrmEditsTest*>(GetClass("TfrmEditsTest")->CreateComponent(nullptr)));
    ASSERT_NE(f->edStart, nullptr);
    EXPECT_EQ(f->edStart->GetCaption(), "年度起始日期");
    EXPECT_EQ(f->edStart->EditLabel()->Parent(), f.get());
    EXPECT_EQ(f->edStart->GetButtonHint(), "日期快手");
    TGSpeedButton* button = f->edStart->F2Button();
    EXPECT_EQ(button->GlyphIndex(), 9);
    EXPECT_EQ(button->NumGlyphs(), 2);  // the base form's greyed twin
    // Two pictures side by side in one bitmap, each 16 wide.
    EXPECT_EQ(button->Glyph()->Width(), 32);
    EXPECT_EQ(button->Left(), 98 + 121 + 2);

    TLabel* above = f->edName->EditLabel();
    EXPECT_EQ(above->Left(), 98);
    // The label keeps its automatic size here, so the expected top is worked out from its real
    // height; a height of 13 would give 80 - 13 - 2 = 65.
    EXPECT_EQ(above->Top(), 80 - above->Height() - 2);
    EXPECT_EQ(f->cbTopRow->GetCaption(), "总信息笔数限制");
    EXPECT_EQ(f->cbTopRow->Items()->Count(), 2);
    EXPECT_EQ(f->cboKind->GetCaption(), "类别");
    EXPECT_TRUE(f->cboKind->MapList());

    EXPECT_EQ(f->btnName->F2Control(), f->edName);
    EXPECT_EQ(f->btnName->BoundsRect(), Rect(98 + 121 + 3, 80, 98 + 121 + 3 + 21, 101));
    EXPECT_EQ(f->btnName->NumGlyphs(), 2);
    // edName has a single lookup button and edStart uses the one it brings itself, so loading must
    // not raise the error about two buttons on one edit.
    EXPECT_TRUE(messages.Shown().empty());
}
