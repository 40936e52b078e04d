// The XML routines: values by path with their defaults, malformed texts, declared encodings of files,
// entities that are never expanded, and lookups by an ID taken from data.
#include "core/LibXml.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/rtl/CodePage.h"

namespace {

// The declaration names GB2312 while the literal holds UTF-8, so the rows that read Chinese text
// pass only if in-memory text is not decoded by its declaration. The second Component has an empty
// Required, which separates "present but empty" from "absent".
const char* const kDoc =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?>"
    "<MT_User CompanyID=\"C01\" ProgID=\"PERI07\">"
    "<Components><Component ID=\"edMG001\"><Required>-1</Required><Caption>代码</Caption></Component>"
    "<Component ID=\"edMG002\"><Required></Required></Component></Components>"
    "<gdBody1><Field ID=\"MH004\"><Index>2</Index><Title>期<b>间</b></Title></Field></gdBody1>"
    "</MT_User>";

TEST(ReadXmlValue, PathsAttributesAndDefaults) {
    struct Case { const char* xml; const char* path; const char* attribute; const char* expected; };
    // Paths start at the root element: "." is MT_User itself. A step without an index takes the
    // first match, and [2] counts from one, so it gives edMG002.
    const Case cases[] = {
        {kDoc, ".", "CompanyID", "C01"},
        {kDoc, "Components/Component", "ID", "edMG001"},
        {kDoc, "Components/Component[2]", "ID", "edMG002"},
        {kDoc, "Components/Component/Caption", "", "代码"},
        {kDoc, "Components/Component/Caption", "   ", "代码"},  // a blank attribute reads the element
        {kDoc, "//Field/Title", "", "期间"},                    // the text of every descendant
        {kDoc, "//Field", "ID", "MH004"},
        {kDoc, "Components/Component[2]/Required", "", ""},     // present and empty
        {kDoc, "Components/Nothing", "", "DEF"},
        {kDoc, "Components/Component", "NoAttr", "DEF"},
        {kDoc, "Components/Component[", "", "DEF"},             // not a valid path
        {"", "a", "", "DEF"},
        {"<a><b>unclosed</a>", "b", "", "DEF"},
        {"not xml at all", ".", "x", "DEF"},
    };
    for (const Case& c : cases) {
        // The starting value shows that the output is overwritten in each row; a call that left it
        // alone on bad XML or a bad path would yield "junk" instead of "DEF".
        std::string value = "junk";
        ReadXmlValue(c.xml, c.path, c.attribute, value, "DEF");
        EXPECT_EQ(value, c.expected) << c.path << " @" << c.attribute;
    }
}

TEST(LoadXmlDocument, MalformedTextLeavesNoRoot) {
    std::unique_ptr<TXmlDocument> doc;
    LoadXmlDocument("<root><open></root>", doc);
    // The pointer is filled even when parsing fails, so callers learn of the failure from the
    // missing root and the error text, not from a null document.
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->DocumentElement());
    EXPECT_FALSE(doc->ParseError().empty());
    EXPECT_FALSE(doc->ValidateOnParse);
    // Loading again through the same pointer must also drop the earlier error, or a good text
    // would still look broken.
    LoadXmlDocument("<root a='1'/>", doc);
    EXPECT_TRUE(doc->DocumentElement());
    EXPECT_TRUE(doc->ParseError().empty());
}

TEST(LoadXmlDocument, InMemoryTextIgnoresItsDeclaration) {
    std::unique_ptr<TXmlDocument> doc;
    // The literal is UTF-8 although it declares Big5; decoding it by that name would garble the
    // two characters.
    LoadXmlDocument("<?xml version=\"1.0\" encoding=\"Big5\"?><r>中文</r>", doc);
    EXPECT_EQ(XmlNodeText(doc->DocumentElement()), "中文");
}

TEST(LoadXmlDocument, EntitiesOfTheDocumentAreNeverExpanded) {
    const char* xxe =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY xxe SYSTEM \"file:///etc/passwd\"><!ENTITY in \"inner\">]>"
        "<r>&xxe;|&in;|&lt;&#x4E2D;</r>";
    // A text refused outright would leave "DEF" and satisfy both negative checks below. The last
    // check rules that out, since "<中" can only come from a document that was parsed.
    std::string value;
    ReadXmlValue(xxe, ".", "", value, "DEF");
    EXPECT_EQ(value.find("root:"), std::string::npos);
    EXPECT_EQ(value.find("inner"), std::string::npos);
    EXPECT_NE(value.find("<中"), std::string::npos);  // the predefined and numeric ones still are
}

class XmlFiles : public ::testing::Test {
protected:
    // Process id and test name together keep parallel runs and neighbouring tests out of each
    // other's folder.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("libxml_test_" + std::to_string(::getpid()) + "_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = (dir / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller opens the path. Binary mode keeps the encoded bytes unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Writes the byte order mark, then two bytes per code unit. U+4F1A becomes 4F 1A in big-endian
    // order and 1A 4F in little-endian.
    static std::string Utf16(const std::u16string& s, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t c : s) {
            char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
            out += bigEndian ? hi : lo;
            out += bigEndian ? lo : hi;
        }
        return out;
    }
};

TEST_F(XmlFiles, DeclaredEncodingsAreDecoded) {
    const std::string text = "会计期间";
    struct Case { const char* name; std::string bytes; };
    // The rows vary one thing at a time: quote style and letter case of the name, a mark without a
    // declaration, and neither of them, which must read as UTF-8. The big-endian row has only its
    // mark to go by.
    const Case cases[] = {
        {"gb.xml", "<?xml version=\"1.0\" encoding=\"GB2312\"?><r>" + ToCodePage(text, 936) + "</r>"},
        {"gbk.xml", "<?xml version='1.0' encoding='gbk'?><r>" + ToCodePage(text, 936) + "</r>"},
        {"big5.xml", "<?xml version=\"1.0\" encoding=\"Big5\"?><r>" + ToCodePage("會計期間", 950) + "</r>"},
        {"utf8.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>" + text + "</r>"},
        {"bom.xml", "\xEF\xBB\xBF<r>" + text + "</r>"},
        {"none.xml", "<r>" + text + "</r>"},
        {"utf16le.xml", Utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>会计期间</r>", false)},
        {"utf16be.xml", Utf16(u"<r>会计期间</r>", true)},
    };
    for (const Case& c : cases) {
        TXmlDocument doc;
        ASSERT_TRUE(doc.Load(Write(c.name, c.bytes))) << c.name << ": " << doc.ParseError();
        std::string got = XmlNodeText(doc.DocumentElement());
        // The Big5 row stores the traditional spelling and the others the simplified one, so
        // either counts as a match.
        EXPECT_TRUE(got == text || got == "會計期間") << c.name << ": " << got;
    }
}

TEST_F(XmlFiles, UnreadableFilesFailWithAReason) {
    // One document serves both failures, so the exact message expected below also shows that the
    // second load replaced the first error.
    TXmlDocument doc;
    EXPECT_FALSE(doc.Load((dir / "missing.xml").string()));
    EXPECT_FALSE(doc.ParseError().empty());
    // The bytes are well-formed ASCII, so the refusal rests on the declared name alone.
    EXPECT_FALSE(doc.Load(Write("ebcdic.xml", "<?xml version=\"1.0\" encoding=\"EBCDIC-US\"?><r/>")));
    EXPECT_EQ(doc.ParseError(), "Unsupported encoding EBCDIC-US");
    EXPECT_FALSE(doc.DocumentElement());
}

TEST_F(XmlFiles, SaveWritesTheDeclaredEncoding) {
    TXmlDocument doc;
    // The text is UTF-8 in memory; its declaration is not used for reading here but decides the
    // bytes that Save writes.
    ASSERT_TRUE(doc.LoadXml("<?xml version=\"1.0\" encoding=\"GB2312\"?><!--NorvikERP用户设置--><MT_User>期间</MT_User>"));
    std::string path = (dir / "out.xml").string();
    ASSERT_TRUE(doc.Save(path));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The raw bytes are searched because a round trip alone would also pass if Save wrote UTF-8:
    // these two characters take four bytes in code page 936 and six in UTF-8.
    EXPECT_NE(bytes.find(ToCodePage("期间", 936)), std::string::npos);
    TXmlDocument back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(XmlNodeText(back.DocumentElement()), "期间");
}

TEST(XmlLookups, IdFromDataIsComparedNotPastedIntoAPath) {
    std::unique_ptr<TXmlDocument> doc;
    // Pasted into a path such as Component[@ID='...'], the second ID would break the quoting and
    // the third would close it and select other elements. Compared as plain values, both are
    // ordinary names.
    LoadXmlDocument("<MT_User><Components><Component ID=\"a\"/><Component ID=\"O'Brien\"/>"
                    "<Component ID=\"x']|//*|//*[@ID='\"/></Components></MT_User>",
                    doc);
    pugi::xml_node components = doc->DocumentElement().child("Components");
    struct Case { const char* id; bool found; };
    // "A" must not find "a": the comparison is case-sensitive.
    const Case cases[] = {{"a", true}, {"O'Brien", true}, {"x']|//*|//*[@ID='", true}, {"A", false}, {"", false}};
    for (const Case& c : cases) {
        pugi::xml_node n = FindChildByAttribute(components, "Component", "ID", c.id);
        EXPECT_EQ(static_cast<bool>(n), c.found) << c.id;
        if (n) {
            EXPECT_EQ(std::string(n.attribute("ID").value()), c.id);
        }
    }
    // The last argument asks for the element to be created when no match exists, with the ID set
    // to the given text, quote included.
    pugi::xml_node made = FindChildByAttribute(components, "Component", "ID", "new\"one", true);
    ASSERT_TRUE(made);
    EXPECT_EQ(FindChildByAttribute(components, "Component", "ID", "new\"one"), made);
    // Three original elements plus one: neither the failed lookups nor the repeated one above
    // added anything.
    EXPECT_EQ(std::distance(components.children("Component").begin(), components.children("Component").end()), 4);
}

TEST(XmlLookups, FirstElementInDocumentOrder) {
    std::unique_ptr<TXmlDocument> doc;
    // The first btnOK in the text is also the deeper one, so a search level by level would wrongly
    // return "second".
    LoadXmlDocument("<frm><pnl><deep><btnOK Caption=\"first\"/></deep></pnl><btnOK Caption=\"second\"/></frm>", doc);
    pugi::xml_node n = FindFirstElement(doc->Dom(), "btnOK");
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(n.attribute("Caption").value()), "first");
    EXPECT_EQ(FindFirstElement(doc->Dom(), "frm"), doc->DocumentElement());
    EXPECT_FALSE(FindFirstElement(doc->Dom(), "missing"));
    // A null start node gives a null result instead of a failure.
    EXPECT_FALSE(FindFirstElement(pugi::xml_node(), "x"));
}

// Outside texts may nest without end: the parser refuses past the bound, and the walks follow the
// tree's links, so even a tree built deeper in memory costs no stack.
TEST(XmlDepth, DeepTextsAreRefusedAndWalksNeedNoStack) {
    std::string deep;
    for (int i = 0; i < 60000; ++i) deep += "<a>";
    deep += "x";
    for (int i = 0; i < 60000; ++i) deep += "</a>";
    // 60000 opening tags of 3 bytes, one letter and 60000 closing tags of 4 make 420001 bytes,
    // just over the 409600 required.
    ASSERT_GT(deep.size(), 400u * 1024);
    // The inner b adds a level, so nested(n) is n + 1 elements deep. Thus kMaxXmlDepth - 1 lands
    // exactly on the bound and is read, while kMaxXmlDepth is one too deep.
    auto nested = [](int levels) {
        std::string s;
        for (int i = 0; i < levels; ++i) s += "<a>";
        s += "<b>t</b>";
        for (int i = 0; i < levels; ++i) s += "</a>";
        return s;
    };
    struct Case { std::string xml; bool reads; };
    const Case cases[] = {{deep, false}, {nested(kMaxXmlDepth), false}, {nested(kMaxXmlDepth - 1), true}, {kDoc, true}};
    for (const Case& c : cases) {
        TXmlDocument doc;
        // Only the size is printed on failure, as the text may run to hundreds of kilobytes.
        EXPECT_EQ(doc.LoadXml(c.xml), c.reads) << c.xml.size();
        EXPECT_EQ(static_cast<bool>(doc.DocumentElement()), c.reads);
        if (!c.reads) {
            EXPECT_NE(doc.ParseError().find("nested deeper than"), std::string::npos) << doc.ParseError();
        }
    }
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(nested(kMaxXmlDepth - 1)));
    EXPECT_EQ(XmlNodeText(doc.DocumentElement()), "t");
    EXPECT_EQ(std::string(FindFirstElement(doc.Dom(), "b").name()), "b");

    // Building the tree through pugixml directly bypasses the bound of LoadXml, which leaves the
    // walks themselves to be tested.
    pugi::xml_document built;
    pugi::xml_node n = built.append_child("top");
    for (int i = 0; i < 300000; ++i) n = n.append_child("a");
    n.append_child("leaf").append_child(pugi::node_pcdata).set_value("end");
    built.append_child("after").append_child(pugi::node_pcdata).set_value("!");
    // To reach "!" the walk must climb from the deepest leaf back to the sibling of "top", 300000
    // levels up, without recursion.
    EXPECT_EQ(XmlNodeText(built), "end!");
    EXPECT_EQ(std::string(FindFirstElement(built, "leaf").child_value()), "end");
    EXPECT_EQ(std::string(FindFirstElement(built, "after").child_value()), "!");
    EXPECT_FALSE(FindFirstElement(built.first_child(), "after"));  // the walk stays below its node
}

}  // namespace
