// Language packages: the folder of the display language under the client (or server) root, message
// texts read from a package by key with a default, and the attribute-path grammar by which a package
// element sets properties of a component ("Font.Name", "Items_3", "Columns_1.Title.Caption").
// Leans on core/LibXml (pugixml) for the documents and on the type information for the properties.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include "core/CodeConverter.h"
#include "core/LibXml.h"
#include "platform/classes/Classes.h"
#include "platform/classes/StringList.h"
#include "platform/rtl/Exceptions.h"

QW_DECLARE_EXCEPTION(LanguageControllerError, Exception)

// "CHS" for "936", "CHT" for "950", "ENG" for "437"; "" for any other code page.
std::string LanguageCodeOf(const std::string& codePage);
// rootPath + "MultiLanguage/" + code + "/" when the code page has a code and that folder exists, else "".
std::string LangFolderFor(const std::string& rootPath, const std::string& uiCodePage);
// The folder of the configured display language: the client configuration's root and user-interface
// code page, or the server configuration's when isServer is set.
std::string GetLangFolder(bool isServer);

// The "Msg" attribute of the first element named key (at any depth, document order), or defaultText
// when the file does not exist, the element or the attribute is missing, or reading fails. Never raises.
void ReadLngMessage(const std::string& fileName, const std::string& key, const std::string& defaultText,
                    std::string& text);
// ReadLngMessage of the package in the display language's folder. Without a language folder there is
// no package: the default is the answer (the file name alone would be looked up in whatever folder the
// process happens to run in).
void GetLangMessage(bool isServer, const std::string& packageName, const std::string& key,
                    const std::string& defaultText, std::string& text);

// The application server and its connection raise their texts in English, knowing no display language.
// A known one ("record changed or deleted by another user", "connection closed", "condition not
// accepted: ... at position n" ...) comes back in the language of uiCodePage ("936", "950", "437") with
// its variable parts kept: the "Msg" of its key in the package "TdmRadical" of the display language, else
// the built-in text. Any other text, or a code page without a language, comes back as it is.
std::string ServerMessageText(const std::string& text, const std::string& uiCodePage);
// The client's own texts about the connection, by key, the same way: "sReconnectFailed" (the reason),
// "sSessionRefused" (the server's answer code).
std::string ServerMessageByKey(const std::string& key, const std::string& uiCodePage, const std::vector<std::string>& args);

// One step of an attribute path before its last segment.
struct TLangPathStep {
    enum Kind {
        Property,  // step into the object property of this name
        Indexed,   // the index-th element of the collection property Items or Columns
        Stop,      // any other segment with "_", or an index that is no number: the walk ends here
    };
    Kind kind = Property;
    std::string name;
    int index = -1;
    bool operator==(const TLangPathStep&) const = default;
};

// An attribute name parsed: the steps, the property to set, and for "Name_n" as the only segment the
// line n of the string list property Name (lineIndex -1 otherwise). The last segment split as "Name_n"
// whatever the steps (tailProperty, tailIndex) means a line as well when the walk never left the
// component (its steps stopped or indexed beyond the count).
struct TLangPath {
    std::vector<TLangPathStep> steps;
    std::string property;
    std::string lineProperty;
    int lineIndex = -1;
    std::string tailProperty;
    int tailIndex = -1;
};
TLangPath ParseLangPath(std::string_view attributeName);

// Applies one attribute of a package element to the component: walks the path, then sets a line of a
// string list or the property by name. A property that does not exist, cannot take the text, or a path
// that leads nowhere is skipped without a message, as packages are written for many builds.
void ApplyLangAttribute(TComponent* component, const std::string& name, const std::string& value);

// ---- the controller and its readers --------------------------------------------------------------

using TLangLoadEvent = TEvent<void(TObject* Sender, TComponent* Component, pugi::xml_node Node)>;

// Applies the attributes of one element to one component.
class TComponentRead {
public:
    TComponentRead(TComponent* component, pugi::xml_node node) : component_(component), node_(node) {}
    virtual ~TComponentRead() = default;
    TComponent* GetComponent() const { return component_; }
    void SetComponent(TComponent* c) { component_ = c; }
    pugi::xml_node GetNode() const { return node_; }
    void SetNode(pugi::xml_node n) { node_ = n; }
    virtual void ApplyAttribute(const pugi::xml_attribute& attribute);
    void ReadAttribute(int index);
    void ReadAttribute(const std::string& name);
    // Every attribute of the node, in document order.
    virtual void ReadAll();

private:
    TComponent* component_;
    pugi::xml_node node_;
};

// Combo boxes keep their selected index across the reading.
class TCustomComboBoxRead : public TComponentRead {
public:
    using TComponentRead::TComponentRead;
    void ReadAll() override;
};
class TwwDBCustomComboBoxRead : public TCustomComboBoxRead {
public:
    using TCustomComboBoxRead::TCustomComboBoxRead;
};

class TReaderFactory {
public:
    static std::unique_ptr<TComponentRead> CreateReader(TComponent* component, pugi::xml_node node);
};

// Walks a component tree and applies the document to it; the load events it copied from the controller
// receive the reader as Sender.
class TLangReader : public TObject {
public:
    TLangReader(const TXmlDocument* document, const TStrings* excludeControls, TLangLoadEvent before, TLangLoadEvent after);
    std::string ClassName() const override { return "TLangReader"; }
    // A form or data module takes the document element; every named component not excluded takes the
    // first element of its name (any depth); then the components it owns, in order.
    virtual void ReadComponent(TComponent* component);
    TStringList ExcludeControls;
    TLangLoadEvent BeforeLoadComponent, AfterLoadComponent;

protected:
    virtual void DoBeforeLoadComponent(TComponent* component, pugi::xml_node node);
    virtual void DoAfterLoadComponent(TComponent* component, pugi::xml_node node);

private:
    void Read(TComponent* component, pugi::xml_node node);
    bool Excluded(const std::string& name) const;
    const TXmlDocument* document_;
};

// Opens one package document at a time, from a file or from XML text lines.
class TLanguageController : public TComponent {
public:
    explicit TLanguageController(TComponent* owner);
    ~TLanguageController() override;
    std::string ClassName() const override { return "TLanguageController"; }

    // A document with a root element is loaded.
    bool Active() const;
    // Raises LanguageControllerError "Cannot Find File %s!" with neither text nor file, or the parser's
    // reason for a malformed document. While the controller is being read from a definition only the
    // value is kept; Loaded opens it then.
    void SetActive(bool value);
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& name);  // closes; clears the XML lines
    TStrings* XmlLines() { return &xmlLines_; }  // non-empty lines clear the file name and close
    TStrings* ExcludeControls() { return &excludeControls_; }
    void SetExcludeControls(const TStrings* names) { excludeControls_.Assign(names); }
    // Raises LanguageControllerError "No active LanguageController!" when no document is loaded.
    TLangReader* GetReader() const;
    const TXmlDocument* Document() const { return document_.get(); }
    void Loaded() override;

    TLangLoadEvent BeforeLoadComponent, AfterLoadComponent;
    TNotifyEvent BeforeClose, BeforeOpen, AfterOpen, AfterClose;

protected:
    virtual void DoAfterClose();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoBeforeOpen();
    // The controller's own load events, for descendants that read components themselves.
    virtual void DoAfterLoadComponent(TComponent* component, pugi::xml_node node);
    virtual void DoBeforeLoadComponent(TComponent* component, pugi::xml_node node);

private:
    void Open();
    void Close();
    void XmlLinesChanged(TObject*);
    void ExcludeChanged(TObject*);
    std::string fileName_;
    std::unique_ptr<TXmlDocument> document_;
    TStringList excludeControls_;
    std::unique_ptr<TLangReader> reader_;
    TStringList xmlLines_;
    bool streamedActive_ = false;
    bool settingText_ = false;
};

class TQwLangController : public TLanguageController {
public:
    explicit TQwLangController(TComponent* owner) : TLanguageController(owner) {}
    std::string ClassName() const override { return "TQwLangController"; }
    TDesignType DesignType() const { return designType_; }
    void SetDesignType(TDesignType t) { designType_ = t; }
    const std::string& LangPackageName() const { return packageName_; }
    // The file becomes the language folder + name + ".Lng" (which closes the controller). Without a
    // language folder there is no package file: the file name becomes empty. The same name again is
    // skipped while a package is open, and otherwise looks for the folder again.
    void SetLangPackageName(const std::string& name);

private:
    TDesignType designType_ = dtClient;
    std::string packageName_;
};
