// A form read from a form definition, shown offscreen: the controls, menus and pages it names exist
// with their properties, key preview and Enter work through the bound handlers, a lookup reaches
// the form, and a scripted message box is answered.
#include <QPushButton>
#include <gtest/gtest.h>

#include "platform/classes/FormReader.h"
#include "platform/classes/FormResources.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Mask.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "support/UiTestSupport.h"

// Reads a form from definition text and checks that the text, the registered class description and
// the live controls agree. The registration block below ties names in the text to members: field
// names receive the created controls, and handler names are what event lines such as OnClick refer
// to. The fixture reads the definition into a new form for each test. Key, button and menu
// handlers append to the form's log, which the tests compare to see what ran and in which order.
// The last test takes another route, where a form is created by class name and its text comes from
// a registered resource.
class TfrmUiTest : public TForm {
public:
    using TForm::TForm;
    std::string ClassName() const override { return "TfrmUiTest"; }
    TEdit* edtCode = nullptr;
    TMaskEdit* edtDate = nullptr;
    TButton* btnSave = nullptr;
    std::vector<std::string> log;

    // Sees keys ahead of the focused control because the definition sets KeyPreview. It reads the
    // name of the active control, so F2 has to arrive while some control is active.
    void FormKeyDown(TObject*, WORD& Key, TShiftState) {
        if (Key == VK_F2) {
            log.push_back("F2 on " + ActiveControl()->Name());
            // The lookup runs inside this call and ends in UMF2Key, so its log entry comes
            // directly after the one written above.
            SendLookupMessage(ActiveControl(), UM_F2KEY);
            // Zero marks the key as used up, so the focused control does not handle F2 as well.
            Key = 0;
        }
    }
    void FormKeyPress(TObject*, TKeyChar& Key) {
        if (Key == U'\r') {
            // With both parameters zero, WM_NEXTDLGCTL moves the focus to the next tab stop, which
            // makes Enter act like Tab on this form.
            Perform(WM_NEXTDLGCTL, 0, 0);
            // Dropping the character keeps Enter from going on to the edit after the focus has
            // moved.
            Key = 0;
        }
    }
    void btnSaveClick(TObject*) {
        // The question goes through the message service, so a test must queue its answer before
        // the click. An answer other than Yes leaves the log unchanged.
        if (MessageDlg("保存吗?", mtConfirmation, mbYesNo) == mrYes) log.push_back("saved");
    }
    void mnuExitClick(TObject*) { log.push_back("exit"); }

protected:
    void UMF2Key(TLookupMessage& m) override { log.push_back("lookup " + m.Control->Name()); }
};

// These strings have to match the definition text. A field name matches an object name, and a
// handler name matches the value of an event property. Objects without a field, such as lblCode,
// are still created and are reached through FindComponent.
QW_REGISTER_CLASS(TfrmUiTest, TForm) {
    c.Field("edtCode", &TfrmUiTest::edtCode);
    c.Field("edtDate", &TfrmUiTest::edtDate);
    c.Field("btnSave", &TfrmUiTest::btnSave);
    c.Handler("FormKeyDown", &TfrmUiTest::FormKeyDown);
    c.Handler("FormKeyPress", &TfrmUiTest::FormKeyPress);
    c.Handler("btnSaveClick", &TfrmUiTest::btnSaveClick);
    c.Handler("mnuExitClick", &TfrmUiTest::mnuExitClick);
}

// Menu and ActivePage name objects that appear further down in the text, so such references can be
// settled only after the objects they name have been read. The active page is deliberately the
// second one, which tells a real ActivePage apart from a default of the first page. The status bar
// has neither bounds nor Align here.
static const char* const kDefinition = R"(object frmUiTest: TfrmUiTest
  Left = 10
  Top = 20
  Width = 400
  Height = 300
  Caption = '会计期间'
  Color = clBtnFace
  Font.Name = '宋体'
  Font.Height = -13
  KeyPreview = True
  Menu = mnuMain
  Position = poScreenCenter
  Scaled = False
  ShowHint = True
  OnKeyDown = FormKeyDown
  OnKeyPress = FormKeyPress
  object pnlTop: TPanel
    Left = 0
    Top = 0
    Width = 400
    Height = 41
    Align = alTop
    BevelOuter = bvNone
    object lblCode: TLabel
      Left = 8
      Top = 12
      Caption = '代码'
    end
    object edtCode: TEdit
      Left = 60
      Top = 8
      Hint = '输入代码'
      TabOrder = 0
    end
    object edtDate: TMaskEdit
      Left = 200
      Top = 8
      EditMask = '9999/99/99;1; '
      TabOrder = 1
    end
  end
  object pgcMain: TPageControl
    Left = 0
    Top = 41
    Width = 400
    Height = 200
    ActivePage = tsBrowse
    object tsEdit: TTabSheet
      Caption = '编辑'
      object chkConfirmed: TCheckBox
        Left = 8
        Top = 8
        Caption = '已确认'
        Checked = True
      end
    end
    object tsBrowse: TTabSheet
      Caption = '浏览'
      object cboKind: TComboBox
        Left = 8
        Top = 8
        Style = csDropDownList
        Items.Strings = (
          '年度'
          '期间')
      end
    end
  end
  object btnSave: TButton
    Left = 300
    Top = 250
    Caption = '保存'
    TabOrder = 3
    OnClick = btnSaveClick
  end
  object stbMain: TStatusBar
    Panels = <
      item
        Text = '浏览'
        Width = 60
      end
      item
        Width = 120
      end>
  end
  object mnuMain: TMainMenu
    object mnuFile: TMenuItem
      Caption = '文件'
      object mnuExit: TMenuItem
        Caption = '退出'
        ShortCut = 16472
        OnClick = mnuExitClick
      end
    end
  end
end
)";

class FormDefinitionTest : public ::testing::Test {
protected:
    TScriptedMessages messages;
    // Declared after messages because it refers to it; members are destroyed in reverse order, so
    // the scope ends while the messages object still exists.
    TMessageServiceScope scope{messages};
    TfrmUiTest* form = new TfrmUiTest(nullptr);
    void SetUp() override { ReadComponentText(form, kDefinition, "frmUiTest.form"); }
    // TearDown runs before the fixture members are destroyed, so the scripted message service is
    // still installed while the form goes away.
    void TearDown() override { delete form; }
    template <class T>
    T* Find(const char* name) {
        // The result is null both when no component has this name and when the component is of
        // another type.
        return dynamic_cast<T*>(form->FindComponent(name));
    }
};

TEST_F(FormDefinitionTest, ComponentsAndPropertiesComeFromTheDefinition) {
    EXPECT_EQ(form->Caption(), "会计期间");
    EXPECT_TRUE(form->KeyPreview());
    EXPECT_EQ(form->Position(), poScreenCenter);
    ASSERT_NE(form->edtCode, nullptr);
    // The parent comes from the nesting in the text: edtCode stands inside pnlTop, although the
    // pointer to it is a field of the form.
    EXPECT_EQ(form->edtCode->Parent(), Find<TPanel>("pnlTop"));
    EXPECT_EQ(form->edtCode->Hint(), "输入代码");
    EXPECT_EQ(form->edtCode->Font()->Name(), "宋体");  // from the form, through the panel
    // The last part of the mask is the blank character, here a space. Four digits, two and two
    // therefore read as four, two and two spaces with the slashes in place.
    EXPECT_EQ(form->edtDate->EditText(), "    /  /  ");
    EXPECT_EQ(Find<TLabel>("lblCode")->Caption(), "代码");
    auto* pages = Find<TPageControl>("pgcMain");
    EXPECT_EQ(pages->PageCount(), 2);
    EXPECT_EQ(pages->ActivePage(), Find<TTabSheet>("tsBrowse"));
    EXPECT_FALSE(Find<TTabSheet>("tsEdit")->Visible());
    EXPECT_TRUE(Find<TCheckBox>("chkConfirmed")->Visible());  // on the hidden page, still Visible
    EXPECT_TRUE(Find<TCheckBox>("chkConfirmed")->Checked());
    auto* kind = Find<TComboBox>("cboKind");
    EXPECT_EQ(kind->Items()->Count(), 2);
    EXPECT_EQ(kind->Items()->Strings(1), "期间");
    EXPECT_EQ(form->Menu(), Find<TMainMenu>("mnuMain"));
    auto* status = Find<TStatusBar>("stbMain");
    // An assertion rather than an expectation, because the following lines index both panels.
    ASSERT_EQ(status->Panels()->Count(), 2);
    EXPECT_EQ(status->Panels()->Items(0)->Text(), "浏览");
    EXPECT_EQ(status->Panels()->Items(1)->Width(), 120);
    EXPECT_EQ(status->ShownText(0), "浏览");
    // The definition gives the bar no position, so its place at the bottom comes from the class
    // itself.
    EXPECT_EQ(status->Top() + status->Height(), form->ClientHeight());  // aligned to the bottom
    auto* exit = Find<TMenuItem>("mnuExit");
    EXPECT_EQ(exit->Parent(), Find<TMenuItem>("mnuFile"));
    // The stored number is 16472 = 16384 + 88, where 16384 is the Ctrl bit and 88 is the code of
    // the letter X.
    EXPECT_EQ(ShortCutToText(exit->ShortCut()), "Ctrl+X");
    EXPECT_EQ(GetPropValue(form->btnSave, "Caption").AsString(), "保存");
    // Setting the property by name must take the same path as the setter: the next line looks at
    // the Qt button, not at the stored caption.
    SetPropValue(form->btnSave, "Caption", OleVariant(std::string("存盘")));
    EXPECT_EQ(form->btnSave->PushButton()->text().toStdString(), "存盘");
}

TEST_F(FormDefinitionTest, KeysEnterLookupAndMessageThroughBoundHandlers) {
    form->Show();
    // Nobody sets the focus here. Show picks edtCode, which has TabOrder 0 on the panel.
    EXPECT_EQ(form->ActiveControl(), form->edtCode);
    TypeText(form->edtCode, "A1");
    PressKey(form->edtCode, Qt::Key_F2);  // the form sees F2 first and asks for a lookup
    EXPECT_EQ(form->log, (std::vector<std::string>{"F2 on edtCode", "lookup edtCode"}));
    EXPECT_EQ(form->edtCode->Text(), "A1");
    // The carriage return is passed as the text of the key because FormKeyPress compares
    // characters, not key codes.
    PressKey(form->edtCode, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(form->ActiveControl(), form->edtDate);
    // Only the eight digits are typed; the mask supplies the slashes, giving 2024/01/31.
    TypeText(form->edtDate, "20240131");
    EXPECT_EQ(form->edtDate->Text(), "2024/01/31");
    // Queued before the click, since MessageDlg takes its answer while the click is still running.
    messages.Answer(mbYes);
    form->btnSave->PushButton()->click();
    EXPECT_EQ(messages.Last().Text, "保存吗?");
    EXPECT_EQ(form->log.back(), "saved");
    // Called on the item directly, so the bound handler runs without a menu being opened.
    Find<TMenuItem>("mnuExit")->Click();
    EXPECT_EQ(form->log.back(), "exit");
}

TEST_F(FormDefinitionTest, UnknownPropertyNamesTheLine) {
    TfrmUiTest other(nullptr);
    try {
        // The unknown name Colour stands on the third line of this text, so the error message must
        // contain a 3.
        ReadComponentText(&other, "object f: TfrmUiTest\n  object e: TEdit\n    Colour = clRed\n  end\nend\n", "bad.form");
        // Reached only when no exception was thrown. An exception of another type is not caught
        // here and fails the test too.
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_NE(std::string(e.what()).find("3"), std::string::npos) << e.what();
    }
}

namespace {
class TfrmResourceTest : public TForm {
public:
    using TForm::TForm;
    std::string ClassName() const override { return "TfrmResourceTest"; }
    int created = 0;
    void FormCreate(TObject*) { ++created; }
};
// Registered as a class but given no definition text, which is the case where creation by name
// must fail.
class TfrmNoResource : public TForm {
public:
    using TForm::TForm;
    std::string ClassName() const override { return "TfrmNoResource"; }
};
}  // namespace

QW_REGISTER_CLASS(TfrmResourceTest, TForm) { c.Handler("FormCreate", &TfrmResourceTest::FormCreate); }
QW_REGISTER_CLASS(TfrmNoResource, TForm) {}

TEST(FormResources, CreatedByClassNameReadsTheDefinitionThenRunsOnCreate) {
    // The text has to be registered before CreateComponent runs, because creation looks it up. It
    // is also the only place where OnCreate is bound.
    RegisterFormResource("frmResourceTest.form",
                         "object frmResourceTest: TfrmResourceTest\n  Caption = '资源'\n  OnCreate = FormCreate\n"
                         "  object btnGo: TButton\n    Caption = 'Go'\n  end\nend\n");
    // Created without an owner, so the smart pointer is what deletes the form.
    std::unique_ptr<TComponent> c(GetClass("TfrmResourceTest")->CreateComponent(nullptr));
    auto* form = dynamic_cast<TfrmResourceTest*>(c.get());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Caption(), "资源");
    // A count of one shows the order: had OnCreate fired before the text was read, no handler
    // would have been bound and the count would be zero.
    EXPECT_EQ(form->created, 1);
    EXPECT_NE(form->FindComponent("btnGo"), nullptr);
    EXPECT_THROW(GetClass("TfrmNoResource")->CreateComponent(nullptr), EResNotFound);
    std::unique_ptr<TComponent> plain(GetClass("TForm")->CreateComponent(nullptr));  // no definition needed
    EXPECT_NE(plain, nullptr);
}
