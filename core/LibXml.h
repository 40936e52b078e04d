// The XML routines: DOM documents over pugixml, reading single values by XPath, and lookups that
// compare an ID or a name taken from data while walking the nodes, so that no data is pasted into an
// XPath text. Files with a declared encoding are decoded to UTF-8 before parsing; texts in memory are
// UTF-8 whatever they declare. Entities other than the five predefined ones are never expanded.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

// Texts nested deeper than this are refused when parsed: far beyond any real document, and it keeps
// walks over outside texts cheap.
constexpr int kMaxXmlDepth = 256;

// A DOM document: the parsed tree, the reason of the last failed parse, and the validate-on-parse
// setting the platform's DOM carries (this parser never validates).
class TXmlDocument {
public:
    // Parses UTF-8 text, replacing the tree. A malformed text leaves the document without a root.
    bool LoadXml(std::string_view text);
    // Reads a file, decoding it by its byte-order mark or declared encoding (GB2312, GBK, GB18030,
    // Big5, UTF-8, UTF-16, windows-1252/ISO-8859-1). False with ParseError set when the file cannot
    // be read, the encoding is unknown or the text is malformed.
    bool Load(const std::string& fileName);
    // The document as text (UTF-8, the declaration as the document holds it).
    std::string Xml() const;
    bool Save(const std::string& fileName) const;

    pugi::xml_node DocumentElement() const { return doc_.document_element(); }
    pugi::xml_document& Dom() { return doc_; }
    const pugi::xml_document& Dom() const { return doc_; }
    const std::string& ParseError() const { return parseError_; }
    bool ValidateOnParse = true;

private:
    bool Parse(std::string_view utf8);

    pugi::xml_document doc_;
    std::string parseError_;
};

// A new, empty document with validation on parse switched off.
void CreateXmlDocument(std::unique_ptr<TXmlDocument>& document);
// CreateXmlDocument, then the text parsed into it; a malformed text is not reported here and leaves
// a document without a root element.
void LoadXmlDocument(std::string_view xml, std::unique_ptr<TXmlDocument>& document);
// The text of the first node that path (+ "/@" + attribute when attribute is not blank) selects from
// the root element; an element gives the text of all its descendants. Never raises: no document, no
// node, a bad path or any failure gives defaultValue.
void ReadXmlValue(std::string_view xml, const std::string& path, const std::string& attribute, std::string& value,
                  const std::string& defaultValue);

// Concatenated text of the node and its descendants (the XPath string value).
std::string XmlNodeText(const pugi::xml_node& node);
// The first child of parent with that tag whose attribute equals value (ordinal comparison); with
// create set, a missing one is appended with the attribute.
pugi::xml_node FindChildByAttribute(pugi::xml_node parent, std::string_view tag, std::string_view attribute,
                                    std::string_view value, bool create = false);
// The first element named name anywhere below node (document order, node itself included): what the
// XPath "//" + name selects, without building that text.
pugi::xml_node FindFirstElement(const pugi::xml_node& node, std::string_view name);
