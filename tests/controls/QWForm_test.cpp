// TQWForm read from its definition and a descendant's, shown offscreen: creation steps by code page,
// greyed glyphs computed on pixels, key preview, Enter and lookups, its message boxes, language
// packages along the class chain, and the form walk of the converter for each display mode.
#include "controls/QWForm.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/BuildVariant.h"
#include "platform/classes/DataModule.h"
#include "platform/classes/FormResources.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "tests/core/TranslationTestRoot.h"
#include "tests/platform/ui/support/QtBoxScript.h"
#include "tests/platform/ui/support/UiTestSupport.h"

namespace {

// A descendant whose fields and handlers are connected by name from the definition text. The log
// keeps the order in which the key handler and the lookup message arrive.
class TfrmQWTest : public TQWForm {
public:
    using TQWForm::TQWForm;
    std::string ClassName() const override { return "TfrmQWTest"; }
    TLabel* lblCode = nullptr;
    TEdit* edtCode = nullptr;
    TEdit* edtName = nullptr;
    TComboBox* cboKind = nullptr;
    TSpeedButton* spbFind = nullptr;
    std::vector<std::string> log;

    void FormKeyDown(TObject*, WORD& Key, TShiftState) {
        // Other keys leave with Key unchanged and go on to the control; setting Key to 0 below
        // uses up F2.
        if (Key != VK_F2) return;
        log.push_back("form F2");
        // Comes back through UMF2Key with the active control in the message. The log entry is
        // written before the call, so "form F2" precedes "lookup edtCode".
        SendLookupMessage(ActiveControl(), UM_F2KEY);
        Key = 0;
    }
    void FormKeyPress(TObject*, TKeyChar& Key) {
        if (Key != U'\r') return;
        // With both parameters 0 this message moves the focus to the next control in tab order,
        // which makes Enter act like Tab. The key is then cleared so the edit does not see the
        // return character.
        Perform(WM_NEXTDLGCTL, 0, 0);
        Key = 0;
    }

protected:
    void UMF2Key(TLookupMessage& m) override {
        if (m.Control) log.push_back("lookup " + m.Control->Name());
    }
};

// An edit that publishes an input-method name, as the platform's edits do.
class TImeEdit : public TEdit {
public:
    using TEdit::TEdit;
    std::string ClassName() const override { return "TImeEdit"; }
    // Starts non-empty so that a test can tell a cleared name from one that was never touched.
    std::string ImeName = "微软拼音";
};

class TdmQWTest : public TDataModule {
public:
    using TDataModule::TDataModule;
    std::string ClassName() const override { return "TdmQWTest"; }
    std::string Caption;
};

}  // namespace

// The strings must match the definition: field names are the component names there, handler names
// the values of OnKeyDown and OnKeyPress. Components without a field, such as btnSave, are reached
// through FindComponent.
QW_REGISTER_CLASS(TfrmQWTest, TQWForm) {
    c.Field("lblCode", &TfrmQWTest::lblCode);
    c.Field("edtCode", &TfrmQWTest::edtCode);
    c.Field("edtName", &TfrmQWTest::edtName);
    c.Field("cboKind", &TfrmQWTest::cboKind);
    c.Field("spbFind", &TfrmQWTest::spbFind);
    c.Handler("FormKeyDown", &TfrmQWTest::FormKeyDown);
    c.Handler("FormKeyPress", &TfrmQWTest::FormKeyPress);
}
QW_REGISTER_CLASS(TImeEdit, TEdit) { c.Property("ImeName", &TImeEdit::ImeName); }
QW_REGISTER_CLASS(TdmQWTest, TDataModule) { c.Property("Caption", &TdmQWTest::Caption); }

// Tests rely on details here: edtCode and edtName are first and second in tab order, cboKind has
// three items and no selection, and spbTwo declares three images. The texts are simplified
// Chinese, so a conversion to traditional shows in most of them.
static const char* const kDefinition = R"(inherited frmQWTest: TfrmQWTest
  Caption = '会计期间'
  Hint = '期间'
  OnKeyDown = FormKeyDown
  OnKeyPress = FormKeyPress
  object lblCode: TLabel
    Caption = '代码'
    Hint = '输入代码'
  end
  object edtCode: TEdit
    Text = '会计'
    TabOrder = 0
  end
  object edtName: TEdit
    TabOrder = 1
  end
  object cboKind: TComboBox
    TabOrder = 2
    Items.Strings = (
      '年度'
      '期间'
      '会计')
  end
  object lstItems: TListBox
    TabOrder = 3
    Items.Strings = (
      '设置')
  end
  object memNote: TMemo
    TabOrder = 4
    Lines.Strings = (
      '说明')
  end
  object btnSave: TBitBtn
    Caption = '保存'
    TabOrder = 5
  end
  object spbFind: TSpeedButton
    Caption = '查询'
  end
  object spbTwo: TSpeedButton
    NumGlyphs = 3
  end
  object stbMain: TStatusBar
    Panels = <
      item
        Text = '浏览'
      end>
  end
  object pmuMain: TPopupMenu
    object mnuCopy: TMenuItem
      Caption = '复制'
    end
  end
end
)";

// A static object, so the definition is registered before main runs and is there when the first
// form is created.
static const TFormResourceRegistration kRegistration("QWTest.form", kDefinition);

namespace {

// The same words in simplified and traditional characters. kGB is also the caption in the form
// definition, so both serve as expected captions.
const char* kGB = "会计期间";
const char* kBig5 = "會計期間";

// The system code page for the life of the object.
class TSystemCodePageScope {
public:
    // The old page is read in the initializer, before the body sets the new one. Scopes that
    // overlap have to end in reverse order, or an older one puts its page back over a newer one.
    explicit TSystemCodePageScope(int cp) : previous_(SystemCodePage()) { SetSystemCodePage(cp); }
    ~TSystemCodePageScope() { SetSystemCodePage(previous_); }

private:
    int previous_;
};

// An installation root configured for the code pages, with the conversion library, and a test form
// created by class name as the program creates its screens.
class QWFormTest : public ::testing::Test {
protected:
    void Configure(const std::string& ui, int sys = 936) {
        // The old form goes first, while its root still exists. The old page scope must end before
        // the new one is made: assigning over it would build the new scope first, and the old
        // destructor would then undo the new page.
        form_.reset();
        sysScope_.reset();
        root_.reset();
        sysScope_ = std::make_unique<TSystemCodePageScope>(sys);
        // Only the display page varies between tests; the database page stays at 936.
        root_ = std::make_unique<TTranslationTestRoot>(true, "[CodePage]\nUICodePage=" + ui + "\nDBCodePage=936\n");
    }
    TfrmQWTest* Create() {
        // A test that needs no special pages can call Create directly and gets 936 for system and
        // display.
        if (!root_) Configure("936");
        // The cast relies on the class registered under this name being TfrmQWTest. The previous
        // form is deleted once the new one exists, so pointers from an earlier Create are no
        // longer valid.
        form_.reset(static_cast<TfrmQWTest*>(GetClass("TfrmQWTest")->CreateComponent(nullptr)));
        return form_.get();
    }
    // Needs the root, so Configure has to come first, and a later Configure replaces the root. The
    // language is the folder name and the class name the file name.
    void WritePackage(const std::string& language, const std::string& name, const std::string& xml) {
        std::string folder = root_->Path("MultiLanguage/" + language);
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/" + name + ".Lng") << xml;
    }
    // Returns null both for an unknown name and for a component of another type. Needs a form from
    // Create.
    template <class T>
    T* Find(const char* name) {
        return dynamic_cast<T*>(form_->FindComponent(name));
    }
    // Reads the published property, so it also works for menu items, which are not controls.
    std::string Caption(const char* name) { return GetStrProp(form_->FindComponent(name), "Caption"); }

    TScriptedMessages messages_;
    TMessageServiceScope scope_{messages_};
    // Destruction runs from the bottom up: the form goes first, then the root, then the system
    // code page is restored, and the message scope ends last.
    std::unique_ptr<TSystemCodePageScope> sysScope_;
    std::unique_ptr<TTranslationTestRoot> root_;
    std::unique_ptr<TfrmQWTest> form_;
};

TEST_F(QWFormTest, CreatedFromItsDefinition) {
    TfrmQWTest* f = Create();
    EXPECT_EQ(f->Name(), "frmQWTest");
    EXPECT_EQ(f->Color(), clBtnFace);
    EXPECT_EQ(f->Font()->Name(), "宋体");
    EXPECT_EQ(f->Font()->Height(), -13);
    EXPECT_TRUE(f->KeyPreview());
    EXPECT_EQ(f->Position(), poScreenCenter);
    EXPECT_FALSE(f->Scaled);
    EXPECT_TRUE(f->ShowHint());
    ASSERT_NE(f->QwConverter, nullptr);
    ASSERT_NE(f->LangController, nullptr);
    EXPECT_EQ(f->QwConverter->Owner(), f);
    EXPECT_EQ(f->QwConverter->DesignType(), dtClient);
    // Creation leaves the language packages unloaded and the texts unconverted; with
    // LoadLanguageOnShow set, the show handler loads the packages later.
    EXPECT_FALSE(f->LangController->Active());
    EXPECT_FALSE(f->Converted);
    EXPECT_TRUE(f->LoadLanguageOnShow);
    std::string sys, ui, db;
    f->GetSysCodePage(sys);
    f->GetUICodePage(ui);
    f->GetDBCodePage(db);
    // All three pages are 936, so neither display nor data needs a conversion and both modes are
    // 0.
    EXPECT_EQ(sys + ui + db, "936936936");
    EXPECT_EQ(f->DisplayConvertMode(), 0);
    EXPECT_EQ(f->DataConvertMode(), 0);
    // Buttons without a picture get two images all the same; three images are left alone.
    EXPECT_EQ(Find<TBitBtn>("btnSave")->NumGlyphs(), 2);
    EXPECT_TRUE(Find<TBitBtn>("btnSave")->Glyph()->Empty());
    EXPECT_EQ(f->spbFind->NumGlyphs(), 2);
    EXPECT_EQ(Find<TSpeedButton>("spbTwo")->NumGlyphs(), 3);
}

TEST_F(QWFormTest, KeyPreviewEnterLookupAndItsMessageBox) {
    TfrmQWTest* f = Create();
    f->Show();
    EXPECT_EQ(f->ActiveControl(), f->edtCode);
    // The key is sent to the edit, but KeyPreview lets the form's handler see it first; the lookup
    // then names the edit because it is the active control.
    PressKey(f->edtCode, Qt::Key_F2);
    EXPECT_EQ(f->log, (std::vector<std::string>{"form F2", "lookup edtCode"}));
    PressKey(f->edtCode, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(f->ActiveControl(), f->edtName);

    // Queued beforehand, since MessageDlg returns only when the box has been answered.
    messages_.Answer(mbNo);
    // Minimized on purpose, so the wsNormal check below shows that MessageDlg brought the window
    // back.
    f->SetWindowState(wsMinimized);
    EXPECT_EQ(f->MessageDlg("保存吗?", mtConfirmation, mbYesNo), mrNo);
    const TMessageRequest& box = messages_.Last();
    EXPECT_EQ(box.Text, "保存吗?      ");  // six blanks on a GB system
    EXPECT_EQ(box.Caption, "会计期间");
    EXPECT_EQ(box.Type, mtConfirmation);
    EXPECT_EQ(box.FontName, "SimSun");
    EXPECT_EQ(box.FontCharset, GB2312_CHARSET);
    EXPECT_EQ(f->WindowState(), wsNormal);  // restored before the box
    EXPECT_EQ(f->MessageDlg("", mtError, mbOKOnly), mrNone);
    // Still the one box from above: the second call returned mrNone without showing any.
    EXPECT_EQ(messages_.Shown().size(), 1u);
}

TEST_F(QWFormTest, EnglishCodePageGivesEveryOwnedFontTahomaWithTheGBCharset) {
    struct Case {
        const char* ui;
        const char* name;
        int charset;
    } cases[] = {{"437", "Tahoma", GB2312_CHARSET}, {"936", "宋体", DEFAULT_CHARSET}, {"950", "宋体", DEFAULT_CHARSET}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ui);
        // The fonts are set while the form is created, so each page needs a new root and a new
        // form. For 950 the font is still the original one, as the change to a Big5 charset
        // belongs to ConvertOnce.
        Configure(c.ui);
        TfrmQWTest* f = Create();
        for (const char* name : {"lblCode", "edtCode", "cboKind", "btnSave"}) {
            TControl* control = Find<TControl>(name);
            EXPECT_EQ(control->Font()->Name(), c.name) << name;
            EXPECT_EQ(control->Font()->Charset(), c.charset) << name;
        }
        EXPECT_EQ(f->Font()->Name(), "宋体");  // the form's own font stays
        EXPECT_EQ(f->Font()->Charset(), DEFAULT_CHARSET);
    }
}

// What Qt draws itself speaks the screen's language: the buttons of a standard box and the standard
// context menu of an edit, as the user sees them.
TEST_F(QWFormTest, QtsOwnTextsInTheScreensLanguage) {
    struct Case {
        const char* ui;
        const char* ok;
        const char* cancel;
        const char* copy;   // how the context menu's copy item begins
    } cases[] = {{"936", "确定", "取消", "复制"}, {"950", "確定", "取消", "複製"}, {"437", "OK", "Cancel", "&Copy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ui);
        Configure(c.ui);
        TfrmQWTest* f = Create();
        f->Show();
        TQtBoxScript boxes;
        boxes.Answer(mbOK);
        TMessageRequest r;
        r.Text = "保存吗?";
        r.Buttons = mbOKCancel;
        TQtMessageService().Show(r);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].ButtonTexts, (std::vector<std::string>{c.ok, c.cancel}));

        auto* line = qobject_cast<QLineEdit*>(f->edtCode->Widget());
        if (!line) line = f->edtCode->Widget()->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(2, 2), line->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(line, &menuEvent);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        std::vector<std::string> items;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) items.push_back(a->text().toStdString());
        menu->close();
        EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const std::string& t) { return t.rfind(c.copy, 0) == 0; }))
            << ::testing::PrintToString(items);
    }
}

TEST_F(QWFormTest, InputMethodNamesAreCleared) {
    TfrmQWTest* f = Create();
    auto* edit = new TImeEdit(f);
    auto* inner = new TImeEdit(edit);  // owned by another component: not the form's to change
    // Called again by hand because the edits were added after creation had already run its steps.
    f->FormCreate(f);
    EXPECT_EQ(edit->ImeName, "");
    EXPECT_EQ(inner->ImeName, "微软拼音");
}

// ---- greyed glyphs ----------------------------------------------------------------------------------

// A picture from rows of letters: T transparent (fuchsia), K black, W white, others as given.
TBitmap Picture(const std::vector<std::string>& rows, TColor other = clGray) {
    // The first row gives the width, so the rows must all be equally long. Any letter besides T, K
    // and W gets the colour in other.
    TBitmap b(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            char ch = rows[y][x];
            b.Canvas().SetPixel(x, y, ch == 'T' ? clFuchsia : ch == 'K' ? clBlack : ch == 'W' ? clWhite : other);
        }
    return b;
}

// S shadow, H highlight, . button face.
std::vector<std::string> Emboss(const TBitmap& b) {
    std::vector<std::string> rows;
    for (int y = 0; y < b.Height(); ++y) {
        std::string row;
        for (int x = 0; x < b.Width(); ++x) {
            TColor p = b.Pixel(x, y);
            // Pixels hold plain RGB values, so the system colours are resolved before comparing.
            // Any other colour becomes '?' and shows up in the failed comparison.
            row += p == ColorToRGB(clBtnShadow) ? 'S' : p == ColorToRGB(clBtnHighlight) ? 'H' : p == ColorToRGB(clBtnFace) ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(QWFormGlyphs, GreyedImageMarksDarkPixelsAndLightOutlines) {
    // A dark dot, and a light block whose centre does not touch the background.
    TBitmap glyph = Picture({"TTTTTTT",
                             "TKTWWWT",
                             "TTTWWWT",
                             "TTTWWWT",
                             "TTTTTTT"});
    EXPECT_EQ(Emboss(CreateDisabledBitmap(glyph)), (std::vector<std::string>{".......",
                                                                             ".S.SSS.",
                                                                             "..HSHSH",
                                                                             "...SSSH",
                                                                             "....HHH"}));
}

TEST(QWFormGlyphs, DarkMeansASumBelow384) {
    struct Case {
        TColor centre;
        bool marked;
    } cases[] = {{RGB(128, 128, 127), true}, {RGB(128, 128, 128), false}, {RGB(0xFE, 0, 0xFF), false}};
    for (const Case& c : cases) {
        // The centre's four neighbours are light and not transparent; only the corner is.
        TBitmap glyph = Picture({"WWW", "WWW", "TWW"});
        glyph.Canvas().SetPixel(1, 1, c.centre);
        TBitmap greyed = CreateDisabledBitmap(glyph);
        EXPECT_EQ(greyed.Pixel(1, 1) == ColorToRGB(clBtnShadow), c.marked) << std::hex << c.centre;
    }
}

TEST(QWFormGlyphs, TwoImageGlyphKeepsTheOriginalOnTheLeft) {
    TBitmap glyph = Picture({"TKT", "TWT", "TTT"});
    // A copy is needed because AddDisabledGlyph widens the picture in place, here from 3 to 6
    // pixels.
    TBitmap original = glyph;
    AddDisabledGlyph(&glyph);
    ASSERT_EQ(glyph.Width(), 6);
    TBitmap greyed = CreateDisabledBitmap(original);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(glyph.Pixel(x, y), original.Pixel(x, y)) << x << "," << y;
            // The greyed image starts at x 3, right after the original, so pixel x of it is found
            // at x + 3.
            EXPECT_EQ(glyph.Pixel(x + 3, y), greyed.Pixel(x, y)) << x << "," << y;
        }
    TBitmap empty;
    // An empty picture stays empty, and the null pointer below has to be accepted without a crash.
    AddDisabledGlyph(&empty);
    EXPECT_TRUE(empty.Empty());
    AddDisabledGlyph(nullptr);
}

TEST_F(QWFormTest, SingleImageButtonsGetTheirGreyedImageOnce) {
    TfrmQWTest* f = Create();
    auto* bit = new TBitBtn(f);
    bit->SetParent(f);
    TBitmap picture = Picture({"TKT", "TWT", "TTT"});
    bit->SetGlyph(&picture);
    auto* speed = new TSpeedButton(f);
    speed->SetParent(f);
    speed->SetGlyph(&picture);
    // Declared as two images although the picture is only 3 wide: the step goes by NumGlyphs and
    // not by the size, so it must leave this button alone.
    speed->SetNumGlyphs(2);
    f->FormCreate(f);
    EXPECT_EQ(bit->NumGlyphs(), 2);
    EXPECT_EQ(bit->Glyph()->Width(), 6);
    EXPECT_EQ(speed->Glyph()->Width(), 3);  // had two images already
    // A second run must not widen the glyph to 12; the image count of 2 set by the first run stops
    // it.
    f->FormCreate(f);
    EXPECT_EQ(bit->Glyph()->Width(), 6);  // now two images: nothing more
}

// The older build has no glyph step: a single image stays single and is the disabled look as well.
TEST_F(QWFormTest, GlyphStepOnBothBuilds) {
    struct Case { const char* build; TBuildFeatures features; int numGlyphs, width; };
    const Case cases[] = {{"current", CurrentBuildFeatures(), 2, 6}, {"older", OlderBuildFeatures(), 1, 3}};
    for (const Case& c : cases) {
        // Set before Create, so creation and the explicit FormCreate see the same features; the
        // scope ends with each round.
        TBuildFeaturesScope scope(c.features);
        TfrmQWTest* f = Create();
        auto* speed = new TSpeedButton(f);
        speed->SetParent(f);
        TBitmap picture = Picture({"TKT", "TWT", "TTT"});
        speed->SetGlyph(&picture);
        f->FormCreate(f);
        EXPECT_EQ(speed->NumGlyphs(), c.numGlyphs) << c.build;
        ASSERT_EQ(speed->Glyph()->Width(), c.width) << c.build;
        // The left image must keep the original pixels in both builds, whether or not a greyed one
        // was added to its right.
        for (int x = 0; x < 3; ++x) EXPECT_EQ(speed->Glyph()->Pixel(x, 0), picture.Pixel(x, 0)) << c.build;
    }
}

// A control with glyph buttons of its own names them; only those get the second image.
class TGlyphOwner : public TPanel, public IGlyphButtons {
public:
    // Both buttons are owned by the panel and not by the form, so the form learns of them only
    // through GlyphButtons. That list leaves out second, which therefore keeps its single image.
    explicit TGlyphOwner(TComponent* owner) : TPanel(owner), first(new TSpeedButton(this)), second(new TSpeedButton(this)) {}
    std::vector<TControl*> GlyphButtons() const override { return {first}; }
    TSpeedButton* first;
    TSpeedButton* second;
};

TEST_F(QWFormTest, CompositeControlsNameTheirGlyphButtons) {
    TfrmQWTest* f = Create();
    auto* panel = new TGlyphOwner(f);
    f->FormCreate(f);
    EXPECT_EQ(panel->first->NumGlyphs(), 2);
    EXPECT_EQ(panel->second->NumGlyphs(), 1);
}

// ---- language packages ------------------------------------------------------------------------------

TEST_F(QWFormTest, PackagesAlongTheClassChainLaterOnesWin) {
    Configure("936");
    WritePackage("CHS", "TQWForm", "<TQWForm><lblCode Caption=\"基类\" Hint=\"基类提示\"/></TQWForm>");
    // The root element is not spelled like the class here, and the package still applies: the file
    // name selects it. Items_1 addresses the second item, as the index counts from 0.
    WritePackage("CHS", "TfrmQWTest", "<frmQWTest Caption=\"派生窗体\"><lblCode Caption=\"派生\"/>"
                                      "<cboKind Items_1=\"期\"/><spbFind Caption=\"找\"/></frmQWTest>");
    TfrmQWTest* f = Create();
    // Base classes come first, so a derived package is applied later and overrides them: the label
    // ends with the derived caption but keeps the base hint, which the derived package does not
    // mention. For this form, setting the last flag leaves TQWForm out.
    EXPECT_EQ(TQWForm::LangPackageNames(f, true, false), (std::vector<std::string>{"TQWForm", "TfrmQWTest"}));
    EXPECT_EQ(TQWForm::LangPackageNames(f, true, true), std::vector<std::string>{"TfrmQWTest"});
    EXPECT_EQ(TQWForm::LangPackageNames(f, false, false), std::vector<std::string>{"TfrmQWTest"});
    // Selected before loading, to show that replacing the text of an item does not lose the
    // selection.
    f->cboKind->SetItemIndex(2);
    EXPECT_EQ(f->lblCode->Caption(), "代码");
    f->Show();  // the show handler loads them
    EXPECT_EQ(f->Caption(), "派生窗体");
    EXPECT_EQ(f->lblCode->Caption(), "派生");
    EXPECT_EQ(f->lblCode->Hint(), "基类提示");
    EXPECT_EQ(f->cboKind->Items()->Strings(1), "期");
    EXPECT_EQ(f->cboKind->ItemIndex(), 2);
    EXPECT_EQ(f->spbFind->Caption(), "找");
}

TEST_F(QWFormTest, NoPackagesWithoutAFolderOrAFile) {
    for (const char* ui : {"936", "1252"}) {
        Configure(ui);
        WritePackage("ENG", "TfrmQWTest", "<x><lblCode Caption=\"Code\"/></x>");  // another language
        TfrmQWTest* f = Create();
        // Neither page leads to the ENG folder. A package that is not there is no error: texts
        // stay as they are, and GetLangString returns the default it was given.
        EXPECT_NO_THROW(f->LoadLanguage(true));
        EXPECT_EQ(f->lblCode->Caption(), "代码");
        std::string text;
        f->GetLangString("TfrmQWTest", "sQuery", "查询", false, text);
        EXPECT_EQ(text, "查询");
    }
}

TEST_F(QWFormTest, ABrokenPackageReachesTheCaller) {
    Configure("936");
    // The lblCode element is never closed, so the XML is not well formed. Unlike an absent
    // package, this has to raise an error.
    WritePackage("CHS", "TfrmQWTest", "<x><lblCode Caption=\"x\"></x>");
    TfrmQWTest* f = Create();
    EXPECT_THROW(f->LoadLanguage(false), LanguageControllerError);
}

TEST_F(QWFormTest, DataModulePackagesStopOnlyAtTheRoot) {
    Configure("936");
    WritePackage("CHS", "TdmQWTest", "<TdmQWTest Caption=\"期间资料\"/>");
    TfrmQWTest* f = Create();
    TdmQWTest dm(nullptr);
    std::vector<std::string> names = TQWForm::LangPackageNames(&dm, true, true);
    // Guards the index below, which would wrap around for a shorter list. Only the last two names
    // are fixed; further base classes may come before them.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names.back(), "TdmQWTest");
    EXPECT_EQ(names[names.size() - 2], "TDataModule");
    // The form's loader works on any component passed to it; the data module is not owned by the
    // form.
    f->LoadDerivedLangPackages(&dm, true);
    EXPECT_EQ(dm.Caption, "期间资料");
}

TEST_F(QWFormTest, LanguageStrings) {
    Configure("950");
    // No class TfrmDouble is needed: the name only selects the file, and the display page 950
    // selects the CHT folder.
    WritePackage("CHT", "TfrmDouble", "<TfrmDouble><sQuery Msg=\"查詢\"/><sNoMsg/></TfrmDouble>");
    TfrmQWTest* f = Create();
    struct Case {
        const char* key;
        bool convertDefault;
        std::string expected;
    } cases[] = {
        {"sQuery", true, "查詢"},
        {"sNoMsg", false, kGB},   // no Msg attribute: the default as given
        {"sMissing", false, kGB},
        {"sMissing", true, kBig5},  // the default in the display code page
    };
    for (const Case& c : cases) {
        std::string text;
        f->GetLangString("TfrmDouble", c.key, kGB, c.convertDefault, text);
        EXPECT_EQ(text, c.expected) << c.key;
    }
}

// ---- the form walk ----------------------------------------------------------------------------------

TEST_F(QWFormTest, TraditionalChineseDisplayConvertsTextsAndFonts) {
    Configure("950");
    TfrmQWTest* f = Create();
    EXPECT_EQ(f->DisplayConvertMode(), 2);
    // A selection that exists has to survive the conversion of the items.
    f->cboKind->SetItemIndex(1);
    f->ConvertOnce();
    EXPECT_TRUE(f->Converted);
    EXPECT_EQ(f->lblCode->Caption(), "代碼");
    EXPECT_EQ(f->lblCode->Hint(), "輸入代碼");
    EXPECT_EQ(f->lblCode->Font()->Name(), "SimSun");
    EXPECT_EQ(f->lblCode->Font()->Charset(), CHINESEBIG5_CHARSET);
    EXPECT_EQ(Caption("btnSave"), "保存");
    EXPECT_EQ(Caption("spbFind"), "查詢");
    EXPECT_EQ(Caption("mnuCopy"), "復制");
    // The hint of the form itself stays simplified, although the label's hint above is converted.
    EXPECT_EQ(f->Hint(), "期間");
    EXPECT_EQ(f->Caption(), kGB);  // the caption bar follows the system code page, 936 here
    EXPECT_EQ(f->edtCode->Text(), "会计");  // edit texts are data
    EXPECT_EQ(f->cboKind->Items()->Text(), "年度\r\n期間\r\n會計\r\n");
    EXPECT_EQ(f->cboKind->ItemIndex(), 1);
    // The combo box, the list box and the popup menu are all switched to owner drawing in this
    // mode.
    EXPECT_EQ(f->cboKind->Style(), csOwnerDrawFixed);
    EXPECT_EQ(Find<TListBox>("lstItems")->Items()->Strings(0), "設置");
    EXPECT_EQ(Find<TListBox>("lstItems")->Style(), lbOwnerDrawFixed);
    EXPECT_EQ(Find<TMemo>("memNote")->Lines()->Strings(0), "說明");
    EXPECT_EQ(Find<TStatusBar>("stbMain")->Panels()->Items(0)->Text(), "瀏覽");
    EXPECT_TRUE(Find<TPopupMenu>("pmuMain")->OwnerDraw);
    EXPECT_EQ(Screen()->HintFont()->Charset(), CHINESEBIG5_CHARSET);

    // A simplified text is put back, so a second walk would show by turning it into traditional
    // characters again.
    f->lblCode->SetCaption("代码");
    f->ConvertOnce();  // once per form
    EXPECT_EQ(f->lblCode->Caption(), "代码");
}

TEST_F(QWFormTest, ComboBoxWithoutSelectionSelectsTheFirstItem) {
    Configure("950");
    TfrmQWTest* f = Create();
    // The definition sets no selection. In this mode the walk moves -1 to 0, while an existing
    // selection is kept.
    EXPECT_EQ(f->cboKind->ItemIndex(), -1);
    f->ConvertOnce();
    EXPECT_EQ(f->cboKind->ItemIndex(), 0);
    EXPECT_EQ(f->cboKind->Style(), csOwnerDrawFixed);
}

TEST_F(QWFormTest, GBDisplayOnABig5SystemChangesFontsAndTheCaptionBarOnly) {
    // The reverse pairing of pages: the data is already in the display's script, so the texts stay
    // and only the fonts get a charset. The caption bar follows the system page, 950, and becomes
    // traditional.
    Configure("936", 950);
    TfrmQWTest* f = Create();
    EXPECT_EQ(f->DisplayConvertMode(), 4);
    f->ConvertOnce();
    EXPECT_EQ(f->lblCode->Caption(), "代码");
    EXPECT_EQ(f->lblCode->Font()->Name(), "SimSun");
    EXPECT_EQ(f->lblCode->Font()->Charset(), GB2312_CHARSET);
    EXPECT_EQ(f->Caption(), kBig5);
    // Variable height in this mode, where the Big5 display uses the fixed style.
    EXPECT_EQ(f->cboKind->Style(), csOwnerDrawVariable);
    EXPECT_EQ(f->cboKind->ItemIndex(), -1);  // the selection rule is for the Big5 display only
    EXPECT_TRUE(Find<TPopupMenu>("pmuMain")->OwnerDraw);
    EXPECT_EQ(Screen()->MenuFont()->Charset(), GB2312_CHARSET);
}

TEST_F(QWFormTest, GBDisplayOnAGBSystemChangesNothing) {
    Configure("936");
    TfrmQWTest* f = Create();
    // With equal pages no translator is created, yet ConvertOnce still marks the form as
    // converted.
    EXPECT_EQ(f->QwConverter->Translator(), nullptr);
    f->ConvertOnce();
    EXPECT_TRUE(f->Converted);
    EXPECT_EQ(f->lblCode->Font()->Name(), "宋体");
    EXPECT_EQ(f->cboKind->Style(), csDropDown);
    EXPECT_FALSE(Find<TPopupMenu>("pmuMain")->OwnerDraw);
    // With a translator, naming lblCode would switch its ParentFont off, as the next test shows;
    // here it stays on.
    f->QwConverter->ConvertFormByList(f, VarArrayOf({OleVariant("lblCode")}), true);
    EXPECT_TRUE(f->lblCode->ParentFont());  // without a translator the list is not even read
}

TEST_F(QWFormTest, ConvertByListKeepsWhatTheLinesName) {
    Configure("950");
    TfrmQWTest* f = Create();
    // A line is a component name, alone or followed by fields that are to be kept. A named
    // component is converted except for those fields, and a name alone keeps all its texts.
    OleVariant list = VarArrayOf({
        VarArrayOf({OleVariant("LBLCODE"), OleVariant("Hint")}),  // names compare ignoring case
        OleVariant("spbFind"),                                     // no second field: nothing converted
        VarArrayOf({OleVariant("cboKind"), OleVariant("TitleFont")}),  // keeps Font too
        VarArrayOf({OleVariant("pmuMain"), OleVariant("Caption")}),   // no ParentFont: left alone
    });
    f->QwConverter->ConvertFormByList(f, list, true);
    EXPECT_EQ(f->lblCode->Caption(), "代碼");
    // Hint is the field kept for this label, so it stays simplified while caption and font are
    // converted.
    EXPECT_EQ(f->lblCode->Hint(), "输入代码");
    EXPECT_FALSE(f->lblCode->ParentFont());
    EXPECT_EQ(f->lblCode->Font()->Charset(), CHINESEBIG5_CHARSET);
    EXPECT_EQ(f->spbFind->Caption(), "查询");
    // Nothing of this button is converted, but being named is enough to detach it from the form's
    // font.
    EXPECT_FALSE(f->spbFind->ParentFont());
    EXPECT_EQ(f->cboKind->Items()->Strings(1), "期間");
    // Keeping TitleFont keeps Font as well, so the original name remains while the items are
    // translated.
    EXPECT_EQ(f->cboKind->Font()->Name(), "宋体");
    EXPECT_EQ(f->cboKind->Style(), csOwnerDrawVariable);  // by the Style step, not the class step
    EXPECT_FALSE(Find<TPopupMenu>("pmuMain")->OwnerDraw);
    // The walk went on past it: components after it and the ones no line names are converted.
    EXPECT_EQ(Caption("mnuCopy"), "復制");
    EXPECT_EQ(Caption("btnSave"), "保存");
    EXPECT_EQ(Find<TMemo>("memNote")->Lines()->Strings(0), "說明");
}

}  // namespace
