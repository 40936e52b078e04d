// Language packages: the folder of the display language under the client (or server) root, message
// texts read from a package by key with a default, and the attribute-path grammar by which a package
// element sets properties of a component ("Font.Name", "Items_3", "Columns_1.Title.Caption").
// Leans on core/LibXml (pugixml) for the documents and on the type information for the properties.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/Classes.h"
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
// line n of the string list property Name (lineIndex -1 otherwise).
struct TLangPath {
    std::vector<TLangPathStep> steps;
    std::string property;
    std::string lineProperty;
    int lineIndex = -1;
};
TLangPath ParseLangPath(std::string_view attributeName);

// Applies one attribute of a package element to the component: walks the path, then sets a line of a
// string list or the property by name. A property that does not exist, cannot take the text, or a path
// that leads nowhere is skipped without a message, as packages are written for many builds.
void ApplyLangAttribute(TComponent* component, const std::string& name, const std::string& value);
