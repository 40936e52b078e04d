// Language packages without windows: folders by code page, message lookups with defaults, and the
// attribute-path grammar applied to registered test components.
#include "core/LanguageController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>

#include "platform/classes/Collection.h"
#include "platform/classes/DataModule.h"
#include "platform/classes/Graphics.h"
#include "platform/classes/Registry.h"
#include "platform/classes/StringList.h"
#include "platform/classes/TypInfo.h"

namespace {

// The innermost stop of a path such as Columns_0.Title.Caption. It is a plain object without a
// component name, so it can be reached only by walking through its column.
class TLngTitle : public TPersistent {
public:
    std::string ClassName() const override { return "TLngTitle"; }
    std::string Caption;
};

// The item class of the combo box's Columns. It gives the path tests an indexed step (Columns_0)
// followed by a property step (Title) before the final Caption.
class TLngColumn : public TCollectionItem {
public:
    explicit TLngColumn(TCollection* c) : TCollectionItem(c) {}
    std::string ClassName() const override { return "TLngColumn"; }
    // A const getter that hands out a mutable object: a path does not replace the title, it
    // changes the Caption inside it. The same pattern serves Font, Items and Columns below.
    TLngTitle* Title() const { return const_cast<TLngTitle*>(&title_); }
    std::string FieldName;

private:
    TLngTitle title_;
};

// Stands for a combo box: Items, ItemIndex, and the usual texts.
class TCustomComboBox : public TComponent {
public:
    // The collection gets its item class by name. The string must match the class registered
    // below, because the tests cast what Columns()->Add() returns to TLngColumn without a check.
    explicit TCustomComboBox(TComponent* owner) : TComponent(owner), columns_("TLngColumn") {}
    std::string ClassName() const override { return "TCustomComboBox"; }
    std::string Caption, Hint;
    TColor Color = clWindow;
    int Width = 100;
    // A plain number that nothing in this class adjusts when Items changes. A test that finds it
    // unchanged therefore shows that applying a line left the selection alone.
    int ItemIndex = -1;
    TFont* Font() const { return const_cast<TFont*>(&font_); }
    TStringList* Items() const { return const_cast<TStringList*>(&items_); }
    TCollection* Columns() const { return const_cast<TCollection*>(&columns_); }

private:
    TFont font_;
    TStringList items_;
    TCollection columns_;
};

// The root component of the controller tests: it owns the combo boxes and the controller, and has
// a Caption of its own to be translated.
class TdmLngTest : public TDataModule {
public:
    using TDataModule::TDataModule;
    std::string ClassName() const override { return "TdmLngTest"; }
    std::string Caption;
};

}  // namespace

// Attributes find properties through these registered names, not through the C++ members. A member
// added to a test class needs an entry here before a path can reach it.
QW_REGISTER_CLASS(TdmLngTest, TDataModule) { c.Property("Caption", &TdmLngTest::Caption); }
QW_REGISTER_CLASS(TLngTitle, TPersistent) { c.Property("Caption", &TLngTitle::Caption); }
QW_REGISTER_CLASS(TLngColumn, TCollectionItem) {
    c.Property("Title", &TLngColumn::Title, nullptr);
    c.Property("FieldName", &TLngColumn::FieldName);
}
// Font, Items and Columns pass nullptr after the getter, unlike the plain values: they are objects
// that paths step into or fill with lines, not values to assign.
QW_REGISTER_CLASS(TCustomComboBox, TComponent) {
    c.Property("Caption", &TCustomComboBox::Caption);
    c.Property("Hint", &TCustomComboBox::Hint);
    c.Property("Color", &TCustomComboBox::Color, "TColor");
    c.Property("Width", &TCustomComboBox::Width);
    c.Property("ItemIndex", &TCustomComboBox::ItemIndex);
    c.Property("Font", &TCustomComboBox::Font, nullptr);
    c.Property("Items", &TCustomComboBox::Items, nullptr);
    c.Property("Columns", &TCustomComboBox::Columns, nullptr);
}

// An unknown code page gives an empty code rather than a fallback language. The folder tests
// further down build on this: with 1252 there is no language folder.
TEST(LanguageController, LanguageCodes) {
    struct Case {
        const char* codePage;
        const char* code;
    } cases[] = {{"936", "CHS"}, {"950", "CHT"}, {"437", "ENG"}, {"1252", ""}, {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(LanguageCodeOf(c.codePage), c.code) << c.codePage;
}

// The last segment becomes the property and the earlier ones become steps, with blanks around the
// dots dropped. Columns_1.Title.Caption gives the steps Columns[1] and Title, then the property
// Caption. A number after the underscore makes an indexed step for Columns and Items in any case
// of letters; Panels_1 and Items_x become Stop steps that keep the whole segment as their name.
TEST(LanguageController, ParseLangPath) {
    using S = TLangPathStep;
    struct Case {
        const char* name;
        std::vector<S> steps;
        const char* property;
        // Filled only when the whole name is a single segment ending in a valid line number. The
        // property keeps the unsplit text as well: Items_5 gives property Items_5, lineProperty
        // Items and lineIndex 5.
        const char* lineProperty;
        // -1 means that the name addresses no line, which is also the result for Items_-1, since a
        // negative number is not accepted as an index.
        int lineIndex;
    } cases[] = {
        {"Caption", {}, "Caption", "", -1},
        {" Font . Name ", {{S::Property, "Font", -1}}, "Name", "", -1},
        {"Items_5", {}, "Items_5", "Items", 5},
        {"Lines_0", {}, "Lines_0", "Lines", 0},
        {"Columns_1.Title.Caption", {{S::Indexed, "Columns", 1}, {S::Property, "Title", -1}}, "Caption", "", -1},
        {"items_2.Caption", {{S::Indexed, "items", 2}}, "Caption", "", -1},
        {"Panels_1.Text", {{S::Stop, "Panels_1", -1}}, "Text", "", -1},
        {"Items_x.Caption", {{S::Stop, "Items_x", -1}}, "Caption", "", -1},
        {"Items_-1", {}, "Items_-1", "", -1},
        {"Font.Items_2", {{S::Property, "Font", -1}}, "Items_2", "", -1},  // lines only on the component
    };
    for (const Case& c : cases) {
        TLangPath p = ParseLangPath(c.name);
        EXPECT_EQ(p.steps, c.steps) << c.name;
        EXPECT_EQ(p.property, c.property) << c.name;
        EXPECT_EQ(p.lineProperty, c.lineProperty) << c.name;
        EXPECT_EQ(p.lineIndex, c.lineIndex) << c.name;
    }
}

// Each test starts with a fresh combo box: two lines with the second one selected, and exactly one
// column, so Columns_0 exists and Columns_1 does not.
class ApplyTest : public ::testing::Test {
protected:
    TCustomComboBox combo{nullptr};
    void SetUp() override {
        combo.Items()->Add("one");
        combo.Items()->Add("two");
        combo.ItemIndex = 1;
        static_cast<TLngColumn*>(combo.Columns()->Add())->Title()->Caption = "代码";
    }
};

// Every value arrives as text and is converted to the type of the property it reaches: a string, a
// colour name or a number. Columns_0.Title.Caption goes through the single column to its title.
TEST_F(ApplyTest, PropertiesByPath) {
    ApplyLangAttribute(&combo, "Caption", "期间");
    ApplyLangAttribute(&combo, "Font.Name", "Tahoma");
    ApplyLangAttribute(&combo, "Color", "clRed");
    ApplyLangAttribute(&combo, "Width", "80");
    ApplyLangAttribute(&combo, "Columns_0.Title.Caption", "Code");
    EXPECT_EQ(combo.Caption, "期间");
    EXPECT_EQ(combo.Font()->Name(), "Tahoma");
    EXPECT_EQ(combo.Color, clRed);
    EXPECT_EQ(combo.Width, 80);
    EXPECT_EQ(static_cast<TLngColumn*>(combo.Columns()->Items(0))->Title()->Caption, "Code");
}

TEST_F(ApplyTest, LinesAreAddedUntilTheIndexExistsAndTheSelectionStays) {
    // The list holds two lines, so indexes 2, 3 and 4 are added empty and "six" lands at index 5,
    // which makes six lines in all.
    ApplyLangAttribute(&combo, "Items_5", "six");
    ASSERT_EQ(combo.Items()->Count(), 6);
    EXPECT_EQ(combo.Items()->Strings(2), "");
    EXPECT_EQ(combo.Items()->Strings(5), "six");
    EXPECT_EQ(combo.ItemIndex, 1);
    // An index that already exists is overwritten in place; nothing is inserted, so the other
    // lines keep their positions.
    ApplyLangAttribute(&combo, "Items_0", "壹");
    EXPECT_EQ(combo.Items()->Strings(0), "壹");
}

// A path may carry a line number in its last segment after other steps. The line is written only
// if those steps left the walk on the component itself.
TEST_F(ApplyTest, ALineAfterStepsThatNeverLeftTheComponent) {
    struct Case {
        const char* name;
        int line;  // -1: the list stays as it was
    } cases[] = {
        {"Columns_5.Items_1", 1},  // indexed beyond the count: still on the combo box
        {"Panels_1.Items_0", 0},   // a stopping segment: still on the combo box
        {"Font.Items_0", -1},      // moved to the font, which has no lines
    };
    for (const Case& c : cases) {
        // Puts the two lines back before each case, so a line written by the previous case cannot
        // satisfy this one.
        combo.Items()->SetText("one\ntwo\n");
        ApplyLangAttribute(&combo, c.name, "新");
        // Both lines are compared each time. For a case with line -1 neither index matches, so
        // neither line may hold the new text.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(combo.Items()->Strings(i) == "新", i == c.line) << c.name << " line " << i;
        EXPECT_EQ(combo.ItemIndex, 1) << c.name;
    }
    // The parser sees only the text and cannot know whether Columns_5 exists. It therefore keeps
    // the line apart in tailProperty and tailIndex, and leaves lineIndex at -1 because the name
    // has more than one segment.
    TLangPath p = ParseLangPath("Columns_5.Items_1");
    EXPECT_EQ(p.tailProperty, "Items");
    EXPECT_EQ(p.tailIndex, 1);
    EXPECT_EQ(p.lineIndex, -1);
}

TEST_F(ApplyTest, PathsThatLeadNowhereChangeNothing) {
    // Only index 0 exists, so the Columns_1 step does not move. The combo box has no Title either,
    // so the walk is still on it when Caption is reached.
    ApplyLangAttribute(&combo, "Columns_1.Title.Caption", "x");  // beyond the count: stays on the combo
    EXPECT_EQ(combo.Caption, "x");  // and its own Caption is what the last segment names
    combo.Caption.clear();
    // Two kinds of failure share this list. Some names reach no property or line, while Width and
    // Color do exist but cannot take the text "not a number" and keep 100 and clWindow.
    for (const char* name : {"NoSuch", "Font.NoSuch", "Width", "Items_-1", "Panels_1.Hint_2", "Color"}) {
        ApplyLangAttribute(&combo, name, "not a number");
    }
    EXPECT_EQ(combo.Width, 100);
    EXPECT_EQ(combo.Color, clWindow);
    EXPECT_EQ(combo.Hint, "");
    EXPECT_EQ(combo.Items()->Count(), 2);
    // A null component is accepted and ignored; the test passes if the call simply returns.
    ApplyLangAttribute(nullptr, "Caption", "x");
}

// Gives each test a client folder of its own. The registry is overridden so that ClientPath points
// there, and both VelmoraC.ini and the MultiLanguage folder are then looked up below it.
class LangFolderTest : public ::testing::Test {
protected:
    std::string root;
    std::shared_ptr<TRegistryHive> hive;
    std::unique_ptr<TRegistryOverride> guard;
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/qw_lang_XXXXXX";
        root = mkdtemp(pattern);
        hive = TRegistryHive::FromText("[HKEY_LOCAL_MACHINE\\Software\\QWK\\Velmora]\nClientPath=" + root + "\n");
        guard = std::make_unique<TRegistryOverride>(hive);
    }
    void TearDown() override {
        // The override ends before the folder is deleted, so the registry never points to a folder
        // that is already gone.
        guard.reset();
        std::filesystem::remove_all(root);
    }
    // Missing parent folders are created too. Writing a package therefore also brings its language
    // folder into existence, which the test of a late folder at the end relies on.
    void Write(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path());
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the next line of a test reads it.
        std::ofstream(root + "/" + name) << text;
    }
};

TEST_F(LangFolderTest, FolderOfTheDisplayLanguage) {
    Write("VelmoraC.ini", "[CodePage]\nUICodePage=437\n");
    // Code page 437 maps to ENG, but the folder must also exist: the result stays empty until it
    // has been created. It then ends in a slash, so a file name can be appended directly.
    EXPECT_EQ(GetLangFolder(false), "");  // no folder yet
    std::filesystem::create_directories(root + "/MultiLanguage/ENG");
    EXPECT_EQ(GetLangFolder(false), root + "/MultiLanguage/ENG/");
    EXPECT_EQ(LangFolderFor(root, "1252"), "");
}

TEST_F(LangFolderTest, MessagesByPackageKeyAndDefault) {
    Write("VelmoraC.ini", "[CodePage]\nUICodePage=950\n");
    // CHT is the code of page 950 set in the line above. The nested sQuery comes first in the
    // document and the later one holds "second", so a search of the top level alone would return
    // the wrong text.
    Write("MultiLanguage/CHT/TfrmRadical.Lng",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TfrmRadical><Msgs><sQuery Msg=\"查詢\"/></Msgs>"
          "<sNoMsg Other=\"x\"/><sQuery Msg=\"second\"/></TfrmRadical>");
    struct Case {
        const char* package;
        const char* key;
        const char* expected;
    } cases[] = {
        {"TfrmRadical", "sQuery", "查詢"},     // the first in document order, at any depth
        {"TfrmRadical", "sNoMsg", "default"},  // no Msg attribute
        {"TfrmRadical", "sMissing", "default"},
        {"TfrmOther", "sQuery", "default"},    // no such package
        {"TfrmRadical", "a']|//*[@Msg", "default"},  // a key is a name, never a query
    };
    for (const Case& c : cases) {
        // Starts with a text that no case expects, so a lookup that returns without writing its
        // result is noticed.
        std::string text = "unchanged";
        GetLangMessage(false, c.package, c.key, "default", text);
        EXPECT_EQ(text, c.expected) << c.package << " " << c.key;
    }
}

TEST_F(LangFolderTest, WithoutALanguageFolderOnlyDefaultsApply) {
    Write("VelmoraC.ini", "[CodePage]\nUICodePage=1252\n");
    // A package in the current folder must not be picked up.
    auto cwd = std::filesystem::current_path();
    // With an empty language folder, the folder plus the file name would be the bare relative name
    // TfrmRadical.Lng. Making the root the current folder puts a matching file exactly where that
    // name would lead.
    std::filesystem::current_path(root);
    Write("TfrmRadical.Lng", "<TfrmRadical><sQuery Msg=\"from the current folder\"/></TfrmRadical>");
    std::string text;
    GetLangMessage(false, "TfrmRadical", "sQuery", "默认", text);
    // The current folder belongs to the whole process, so it is put back before TearDown deletes
    // the root and before other tests run.
    std::filesystem::current_path(cwd);
    EXPECT_EQ(text, "默认");
}

TEST_F(LangFolderTest, MalformedPackageGivesTheDefault) {
    // The sQuery element is still open when TfrmX closes, so the document is not well formed. Its
    // Msg could be read before the error, yet the default is expected.
    Write("broken.Lng", "<TfrmX><sQuery Msg=\"x\"></TfrmX>");
    std::string text;
    ReadLngMessage(root + "/broken.Lng", "sQuery", "d", text);
    EXPECT_EQ(text, "d");
    ReadLngMessage(root + "/none.Lng", "sQuery", "d", text);
    EXPECT_EQ(text, "d");
}

// The server and its connection speak English; the screen shows their known texts in its own language,
// the variable parts kept, and anything else as it came.
TEST_F(LangFolderTest, ServerTextsInTheDisplayLanguage) {
    // No package is written here, so the built-in texts answer. A text must match as a whole:
    // "connection closed" is known, "connection closed by the peer" is not and comes back
    // unchanged. A leading "MIDAS: " is dropped. "condition not accepted: column MX009 of no table
    // at position 12" is split into the reason and 12, which the target text then places in its
    // own way. Code page 1252 has no language, so even a known text passes through.
    struct Case {
        const char* text;
        const char* codePage;
        const char* expected;
    } cases[] = {
        {"record changed or deleted by another user", "936", "资料已被其他使用者修改或删除,请重新查询!"},
        {"record changed or deleted by another user", "950", "資料已被其他使用者修改或刪除,請重新查詢!"},
        {"record changed or deleted by another user", "437", "The record was changed or deleted by another user; read it again."},
        {"connection closed", "936", "与应用服务器的连接已中断!"},
        {"connection closed", "950", "與應用伺服器的連線已中斷!"},
        {"connection closed", "437", "The connection to the application server was closed."},
        {"not connected to the application server", "950", "未連接到應用伺服器!"},
        {"MIDAS: not connected to the application server", "936", "未连接到应用服务器!"},
        {"connection failed: Broken pipe", "936", "与应用服务器的连接出错: Broken pipe"},
        {"cannot connect to the application server localhost:5: Connection refused", "950",
         "無法連接到應用伺服器 localhost:5: Connection refused"},
        {"condition not accepted: column MX009 of no table at position 12", "936",
         "查询条件不被接受: column MX009 of no table (位置 12)"},
        {"condition not accepted: too many terms at position 3", "437", "Condition not accepted: too many terms at position 3"},
        {"no open cursor 7 of provider pvdMain on this connection", "936", "查询结果已随旧的连接失效,请重新查询!"},
        {"a record with this key already exists", "936", "a record with this key already exists"},
        {"connection closed by the peer", "936", "connection closed by the peer"},
        {"connection closed", "1252", "connection closed"},
    };
    for (const Case& c : cases) EXPECT_EQ(ServerMessageText(c.text, c.codePage), c.expected) << c.text << " " << c.codePage;
    // Here the caller names the message and supplies the variable part itself. The value is
    // inserted as it stands, so its own full stop ends the sentence.
    EXPECT_EQ(ServerMessageByKey("sReconnectFailed", "437", {"Not connected to the application server."}),
              "The connection to the application server was lost and could not be made again: Not connected to the "
              "application server.");
}

TEST_F(LangFolderTest, APackageOfTheDisplayLanguageHasTheLastWordOnServerTexts) {
    Write("VelmoraC.ini", "[CodePage]\nUICodePage=950\n");
    // Three kinds of override: a plain text, one with two %s placeholders, and one whose %d cannot
    // take the text value it would be given.
    Write("MultiLanguage/CHT/TdmRadical.Lng",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TdmRadical><sConnectionClosed Msg=\"連線斷了\"/>"
          "<sConditionRefused Msg=\"第 %s 字起: %s\"/><sCannotConnect Msg=\"%d\"/></TdmRadical>");
    EXPECT_EQ(ServerMessageText("connection closed", "950"), "連線斷了");
    // Placeholders are filled in a fixed order, the reason first and the position second, whatever
    // the wording around them says. So "why" lands in the first %s and 4 in the second.
    EXPECT_EQ(ServerMessageText("condition not accepted: why at position 4", "950"), "第 why 字起: 4");
    // A package text whose placeholders do not fit: the built-in text.
    EXPECT_EQ(ServerMessageText("cannot connect to the application server h:1: no", "950"), "無法連接到應用伺服器 h:1: no");
}

// A module with two combo boxes and a controller. The components are named because the reader
// matches element names with component names.
class ControllerTest : public ::testing::Test {
protected:
    TdmLngTest* dm = new TdmLngTest(nullptr);
    TCustomComboBox* cboKind = new TCustomComboBox(dm);
    TCustomComboBox* cboOther = new TCustomComboBox(dm);
    TQwLangController* lang = new TQwLangController(dm);
    void SetUp() override {
        dm->SetName("dmLngTest");
        cboKind->SetName("cboKind");
        cboOther->SetName("cboOther");
        cboKind->Items()->SetText("a\nb\n");
        cboKind->ItemIndex = 1;
    }
    // The module owns the combo boxes and the controller, so deleting it removes them all; they
    // must not be deleted separately.
    void TearDown() override { delete dm; }
    // Replacing the text also closes an open controller, so a test calls this before
    // SetActive(true).
    void UseXml(const std::string& xml) { lang->XmlLines()->SetText(xml); }
};

TEST_F(ControllerTest, ReadsTheTreeFromTheDocument) {
    // The first cboKind sits inside a Group element that matches no component, so it must be found
    // at any depth. Its Items_3 extends the two lines of the fixture to four.
    UseXml("<dmLngTest Caption=\"期间资料\"><Group><cboKind Caption=\"种类\" Items_3=\"第四\"/></Group>"
           "<cboKind Caption=\"second\"/><cboOther Hint=\" 提示 \"/></dmLngTest>");
    std::vector<std::string> events;
    lang->BeforeOpen = TNotifyEvent(this, "bo", [&](TObject*) { events.push_back("BeforeOpen"); });
    lang->AfterOpen = TNotifyEvent(this, "ao", [&](TObject*) { events.push_back("AfterOpen"); });
    lang->BeforeLoadComponent = TLangLoadEvent(this, "bl", [&](TObject*, TComponent* c, pugi::xml_node n) {
        events.push_back(c->Name() + "<" + n.name());
    });
    lang->SetActive(true);
    ASSERT_TRUE(lang->Active());
    // Reading the module also reads the components it owns, in the order they were created, which
    // is the order of the events expected below.
    lang->GetReader()->ReadComponent(dm);
    EXPECT_EQ(dm->Caption, "期间资料");
    EXPECT_EQ(cboKind->Caption, "种类");  // the first element of its name, in document order
    EXPECT_EQ(cboKind->Items()->Count(), 4);
    EXPECT_EQ(cboKind->Items()->Strings(3), "第四");
    EXPECT_EQ(cboKind->ItemIndex, 1);
    EXPECT_EQ(cboOther->Hint, " 提示 ");
    // The module is read twice: as the document element, then by its own name.
    EXPECT_EQ(events, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "dmLngTest<dmLngTest", "dmLngTest<dmLngTest",
                                                "cboKind<cboKind", "cboOther<cboOther"}));
}

// The controller holds the event, but the sender it receives is the reader. One entry is expected
// because cboKind, unlike the module, is read once.
TEST_F(ControllerTest, LoadEventsComeFromTheReader) {
    UseXml("<dmLngTest><cboKind Caption=\"k\"/></dmLngTest>");
    std::vector<TObject*> senders;
    lang->AfterLoadComponent = TLangLoadEvent(this, "al", [&](TObject* s, TComponent*, pugi::xml_node) { senders.push_back(s); });
    lang->SetActive(true);
    TLangReader* reader = lang->GetReader();
    reader->ReadComponent(cboKind);
    EXPECT_EQ(senders, std::vector<TObject*>{reader});
    EXPECT_EQ(cboKind->Caption, "k");
}

TEST_F(ControllerTest, ExcludedNamesIgnoreCaseAndBlanks) {
    // The document element matches no component, and its children are still found by name. The
    // document therefore does not have to be named after the module.
    UseXml("<x><cboKind Caption=\"no\"/><cboOther Caption=\"yes\"/></x>");
    lang->ExcludeControls()->Add("  CBOKIND ");
    lang->SetActive(true);
    lang->GetReader()->ReadComponent(dm);
    EXPECT_EQ(cboKind->Caption, "");
    EXPECT_EQ(cboOther->Caption, "yes");
}

TEST_F(ControllerTest, Failures) {
    // The cases share one controller and run in order: first there is no source at all, then
    // nothing is open, and last the text is malformed. An empty message means that any non-empty
    // wording is accepted.
    struct Case {
        std::function<void()> act;
        std::string message;
    } cases[] = {
        {[this] { lang->SetActive(true); }, "Cannot Find File !"},
        {[this] { lang->GetReader(); }, "No active LanguageController!"},
        {[this] {
             UseXml("<x><unclosed></x>");
             lang->SetActive(true);
         },
         ""},
    };
    for (const Case& c : cases) {
        try {
            c.act();
            FAIL() << c.message;
        } catch (const LanguageControllerError& e) {
            if (!c.message.empty()) EXPECT_EQ(e.Message(), c.message);
            else EXPECT_FALSE(e.Message().empty());
        }
        // A failed opening must not leave the controller marked as active, or the next case would
        // start from the wrong state.
        EXPECT_FALSE(lang->Active());
    }
}

// A controller has one source at a time. Setting a file name empties the text, setting a text
// empties the file name, and either change closes what was open.
TEST_F(ControllerTest, FileNameAndTextReplaceEachOtherAndClose) {
    UseXml("<x/>");
    lang->SetActive(true);
    // The file does not exist and nothing is raised: setting the name only records it, and opening
    // is left to SetActive.
    lang->SetFileName("/nowhere/TfrmX.Lng");
    EXPECT_FALSE(lang->Active());
    EXPECT_EQ(lang->XmlLines()->Count(), 0);
    UseXml("<x/>");
    EXPECT_EQ(lang->FileName(), "");
    lang->SetActive(true);
    UseXml("<y/>");
    EXPECT_FALSE(lang->Active());
}

TEST_F(ControllerTest, ActiveFromADefinitionWaitsForLoaded) {
    UseXml("<x/>");
    // While a definition is being read, Active may arrive before the text or file it needs. The
    // request is only remembered, and Loaded() carries it out once the properties are in place.
    lang->SetComponentState(csLoading);
    lang->SetActive(true);
    EXPECT_FALSE(lang->Active());
    lang->Loaded();
    EXPECT_TRUE(lang->Active());
}

TEST_F(LangFolderTest, PackageNameGivesTheFileInTheLanguageFolder) {
    Write("VelmoraC.ini", "[CodePage]\nUICodePage=936\n");
    Write("MultiLanguage/CHS/TdmLngTest.Lng", "<TdmLngTest Caption=\"从文件\"/>");
    TdmLngTest dm(nullptr);
    // Declared after its owner, so it is destroyed first. The same order matters in the next test.
    TQwLangController lang(&dm);
    lang.SetLangPackageName("TdmLngTest");
    EXPECT_EQ(lang.FileName(), root + "/MultiLanguage/CHS/TdmLngTest.Lng");
    lang.SetActive(true);
    lang.GetReader()->ReadComponent(&dm);
    EXPECT_EQ(dm.Caption, "从文件");
    lang.SetLangPackageName("../../etc/passwd");  // a package is a name, never a path
    EXPECT_EQ(lang.FileName().find(".."), std::string::npos);
    EXPECT_FALSE(lang.Active());
}

// Setting the same package name again is not without effect. While the controller is closed it
// looks for the folder once more; while a package is open it is ignored, so the open document
// survives.
TEST_F(LangFolderTest, SameNameLooksAgainForAFolderUntilAPackageIsOpen) {
    Write("VelmoraC.ini", "[CodePage]\nUICodePage=936\n");
    TdmLngTest dm(nullptr);
    TQwLangController lang(&dm);
    lang.SetLangPackageName("TdmLngTest");
    EXPECT_EQ(lang.FileName(), "");  // no language folder yet
    lang.SetLangPackageName("TdmLngTest");
    EXPECT_EQ(lang.FileName(), "");
    Write("MultiLanguage/CHS/TdmLngTest.Lng", "<TdmLngTest Caption=\"从文件\"/>");
    lang.SetLangPackageName("TdmLngTest");  // the folder has appeared
    const std::string file = root + "/MultiLanguage/CHS/TdmLngTest.Lng";
    EXPECT_EQ(lang.FileName(), file);
    lang.SetActive(true);
    ASSERT_TRUE(lang.Active());
    // Open: the same name changes nothing, even with the folder gone.
    std::filesystem::remove_all(root + "/MultiLanguage");
    lang.SetLangPackageName("TdmLngTest");
    EXPECT_TRUE(lang.Active());
    EXPECT_EQ(lang.FileName(), file);
    // The file has been deleted by now, so this reading has to come from the document already
    // loaded in memory.
    lang.GetReader()->ReadComponent(&dm);
    EXPECT_EQ(dm.Caption, "从文件");
    // Closed again: the same name sees that the folder is gone.
    lang.SetActive(false);
    lang.SetLangPackageName("TdmLngTest");
    EXPECT_EQ(lang.FileName(), "");
    // The name is kept even though it leads to no file at the moment, so setting it again later
    // can still find a folder that has appeared.
    EXPECT_EQ(lang.LangPackageName(), "TdmLngTest");
}
