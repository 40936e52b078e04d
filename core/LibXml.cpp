// The XML routines over pugixml. Declared encodings are honoured only for files: bytes are decoded to
// UTF-8 through the code-page boundary, then parsed as UTF-8 whatever the declaration says.
#include "core/LibXml.h"

#include <fstream>
#include <sstream>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Predefined entities and character references only: no DOCTYPE processing, so no entity of a
// document's own (internal or external) is ever expanded.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments;

// Works on the bytes after the byte-order mark, which Load has already cut off. Units are taken
// two bytes at a time, so an odd byte at the end is dropped, and an unpaired surrogate becomes "?"
// because it has no valid UTF-8 form.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    auto unit = [&](size_t i) -> uint32_t {
        auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
            uint32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // Each half of a pair carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                // Steps over the low half as well; otherwise the next round would read it as a
                // lone surrogate and add a "?".
                i += 2;
            } else {
                // Only the high half is replaced. The unit after it is not consumed and is decoded
                // on its own in the next round.
                cp = '?';
            }
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // Reached by a low half without a high one before it, and by a high half with no
            // complete unit left after it.
            cp = '?';
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// The encoding named in the declaration of an 8-bit text ("" when none).
std::string DeclaredEncoding(std::string_view bytes) {
    // The declaration must be the very first thing in the text. Anything in front of it, even a
    // space, gives "" and so UTF-8.
    if (bytes.substr(0, 5) != "<?xml") return "";
    size_t end = bytes.find("?>");
    std::string_view decl = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end);
    size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return "";
    at = decl.find_first_of("\"'", at);
    if (at == std::string_view::npos) return "";
    // The value ends at the same kind of quote that opened it, so both encoding="GBK" and
    // encoding='GBK' give GBK.
    size_t close = decl.find(decl[at], at + 1);
    if (close == std::string_view::npos) return "";
    return Trim(decl.substr(at + 1, close - at - 1));
}

// 0 for UTF-8, the code page otherwise, -1 for an encoding this module does not read.
int CodePageOfEncoding(const std::string& name) {
    std::string n = UpperCase(name);
    // No declared encoding means UTF-8, the default of XML itself, so Load and Save treat such a
    // document as needing no conversion.
    if (n.empty() || n == "UTF-8" || n == "UTF8") return 0;
    if (n == "GB2312" || n == "GBK" || n == "GB18030" || n == "CP936" || n == "X-GBK") return 936;
    if (n == "BIG5" || n == "BIG-5" || n == "CP950") return 950;
    if (n == "WINDOWS-1252" || n == "ISO-8859-1" || n == "LATIN1" || n == "US-ASCII") return 1252;
    return -1;
}

enum class TWalk { Descend, Skip, Stop };

// Visits top and its descendants in document order by the tree's own links, not by recursion, so that
// a deep tree costs no stack. visit says whether to go below the node it is given, or to stop.
template <class F>
void WalkSubtree(pugi::xml_node top, F visit) {
    pugi::xml_node n = top;
    while (n) {
        TWalk step = visit(n);
        if (step == TWalk::Stop) return;
        if (step == TWalk::Descend && n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n != top && !n.next_sibling()) n = n.parent();
        if (n == top) return;
        n = n.next_sibling();
    }
}

// Whether some element below top has more than limit elements on its path from top.
bool NestedDeeperThan(const pugi::xml_node& top, int limit) {
    int depth = 0;
    for (pugi::xml_node n = top; n;) {
        if (n.first_child()) {
            n = n.first_child();
            if (++depth > limit && n.type() == pugi::node_element) return true;
            continue;
        }
        while (n != top && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n == top) break;
        n = n.next_sibling();
    }
    return false;
}

}  // namespace

bool TXmlDocument::Parse(std::string_view utf8) {
    doc_.reset();
    parseError_.clear();
    pugi::xml_parse_result r = doc_.load_buffer(utf8.data(), utf8.size(), kParseOptions, pugi::encoding_utf8);
    if (!r) {
        parseError_ = std::string(r.description()) + " at offset " + IntToStr(static_cast<int64_t>(r.offset));
        doc_.reset();  // nothing half-parsed stays behind
        return false;
    }
    if (!doc_.document_element()) {
        parseError_ = "No root element";
        return false;
    }
    if (NestedDeeperThan(doc_, kMaxXmlDepth)) {
        parseError_ = "The document is nested deeper than " + IntToStr(kMaxXmlDepth) + " levels";
        doc_.reset();
        return false;
    }
    return true;
}

bool TXmlDocument::LoadXml(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return Parse(text);
}

bool TXmlDocument::Load(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        // Parse is not reached on this path, so the old tree is dropped here; a failed load never
        // leaves the previous document in place.
        doc_.reset();
        parseError_ = "Cannot open " + fileName;
        return false;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    std::string bytes = buf.str();
    std::string utf8;
    // A byte-order mark wins over the declaration, which is consulted only when none of the three
    // marks is found.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        utf8 = bytes.substr(3);
    } else if (bytes.rfind("\xFF\xFE", 0) == 0) {
        utf8 = Utf16ToUtf8(std::string_view(bytes).substr(2), false);
    } else if (bytes.rfind("\xFE\xFF", 0) == 0) {
        utf8 = Utf16ToUtf8(std::string_view(bytes).substr(2), true);
    } else {
        std::string encoding = DeclaredEncoding(bytes);
        int cp = CodePageOfEncoding(encoding);
        if (cp < 0) {
            doc_.reset();
            parseError_ = "Unsupported encoding " + encoding;
            return false;
        }
        utf8 = cp == 0 ? bytes : FromCodePage(bytes, cp);
    }
    return Parse(utf8);
}

std::string TXmlDocument::Xml() const {
    // The output is UTF-8 even when the declaration names another encoding; Save does the
    // conversion. A document without a declaration gets the parser's default one in the text.
    std::ostringstream out;
    doc_.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

// Written in the encoding the declaration names, so that the file reads back as it was.
bool TXmlDocument::Save(const std::string& fileName) const {
    std::string encoding;
    for (pugi::xml_node n : doc_.children())
        if (n.type() == pugi::node_declaration) encoding = n.attribute("encoding").value();
    // Both the encoding check and the conversion come before the file is opened, because opening
    // truncates it. An encoding that cannot be written therefore leaves an existing file as it
    // was.
    int cp = CodePageOfEncoding(encoding);
    if (cp < 0) return false;
    std::string text = Xml();
    std::string bytes = cp == 0 ? text : ToCodePage(text, cp);
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

void CreateXmlDocument(std::unique_ptr<TXmlDocument>& document) {
    document = std::make_unique<TXmlDocument>();
    document->ValidateOnParse = false;
}

void LoadXmlDocument(std::string_view xml, std::unique_ptr<TXmlDocument>& document) {
    CreateXmlDocument(document);
    // The result is dropped on purpose of the contract: callers find out by testing
    // DocumentElement or ParseError.
    document->LoadXml(xml);
}

std::string XmlNodeText(const pugi::xml_node& node) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return node.value();
    std::string out;
    WalkSubtree(node, [&](const pugi::xml_node& n) {
        if (n == node || n.type() == pugi::node_element) return TWalk::Descend;
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
        return TWalk::Skip;
    });
    return out;
}

void ReadXmlValue(std::string_view xml, const std::string& path, const std::string& attribute, std::string& value,
                  const std::string& defaultValue) {
    // Written before xml is parsed, so xml must not be a view into the same string as value.
    value = defaultValue;
    try {
        std::unique_ptr<TXmlDocument> doc;
        LoadXmlDocument(xml, doc);
        pugi::xml_node root = doc->DocumentElement();
        if (!root) return;
        // The path is relative to the root element. "Head/Name" with attribute "ID" becomes
        // "Head/Name/@ID"; the trimming only tests for blank, and the attribute is appended as
        // given.
        std::string xpath = Trim(attribute).empty() ? path : path + "/@" + attribute;
        pugi::xpath_node found = root.select_node(xpath.c_str());
        // An attribute that exists but is empty gives "", not the default, which is kept only when
        // nothing was selected.
        if (found.attribute()) value = found.attribute().value();
        else if (found.node()) value = XmlNodeText(found.node());
    } catch (const std::exception&) {
        // A bad path or any failure of the parser gives the default, as callers expect.
        value = defaultValue;
    }
}

pugi::xml_node FindChildByAttribute(pugi::xml_node parent, std::string_view tag, std::string_view attribute,
                                    std::string_view value, bool create) {
    if (!parent) return {};
    std::string t(tag), a(attribute);
    // A missing attribute reads as "", so an empty value also matches the first child that lacks
    // the attribute altogether.
    for (pugi::xml_node child : parent.children(t.c_str()))
        if (std::string_view(child.attribute(a.c_str()).value()) == value) return child;
    if (!create) return {};
    // The new element goes after the existing children and gets its attribute at once, so the same
    // lookup finds it next time instead of adding a second one.
    pugi::xml_node made = parent.append_child(t.c_str());
    made.append_attribute(a.c_str()).set_value(std::string(value).c_str());
    return made;
}

pugi::xml_node FindFirstElement(const pugi::xml_node& node, std::string_view name) {
    pugi::xml_node found;
    WalkSubtree(node, [&](const pugi::xml_node& n) {
        if (n.type() == pugi::node_element && std::string_view(n.name()) == name) {
            found = n;
            return TWalk::Stop;
        }
        return n.type() == pugi::node_element || n.type() == pugi::node_document ? TWalk::Descend : TWalk::Skip;
    });
    return found;
}
