// The form-definition reader: parses the text form of a definition (docs/FORMS.md), creates the
// components it names through the class registry, sets published properties through the type
// information, binds event properties to handler methods of the root's class by name, resolves
// component references, and calls Loaded. Definitions are compiled in as resources (FormResources.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/Classes.h"
#include "platform/rtl/Exceptions.h"
#include "platform/variant/OleVariant.h"

QW_DECLARE_EXCEPTION(EFilerError, Exception)
QW_DECLARE_EXCEPTION(EReadError, EFilerError)   // every reading failure, with the definition and line
QW_DECLARE_EXCEPTION(EResNotFound, Exception)   // "Resource %s not found"

// One value of a definition, as parsed.
struct TFormValue {
    enum class Kind { Integer, Float, String, Ident, Set, List, Collection, Binary };
    struct Property;
    Kind kind = Kind::Integer;
    int line = 0;
    int64_t integer = 0;
    long double real = 0;
    std::string text;                          // String, Ident, Binary (the bytes)
    std::vector<std::string> elements;         // Set
    std::vector<TFormValue> list;              // List
    std::vector<std::vector<Property>> items;  // Collection: the properties of each item
};

struct TFormValue::Property {
    std::string name;  // dotted path: Font.Color
    TFormValue value;
    int line = 0;
};

struct TFormObject {
    bool inherited = false;
    std::string name;
    std::string className;
    int line = 0;
    std::vector<TFormValue::Property> properties;
    std::vector<TFormObject> children;
};

// Raises EReadError naming source and line for text that does not follow the grammar.
TFormObject ParseFormDefinition(std::string_view text, const std::string& source);

// The typed values of a property that a class reads itself (TClassRegistrar::DefineProperty):
// a cursor over the value and, inside lists, over their elements.
class TReader {
public:
    enum class TValueType { vaNull, vaList, vaInt, vaExtended, vaString, vaIdent, vaFalse, vaTrue, vaSet, vaCollection, vaBinary };
    TReader(const TFormValue& value, std::string source, TComponent* root);

    TValueType NextValue() const;  // vaNull at the end of a list or of the value
    void ReadListBegin();
    void ReadListEnd();            // raises unless the list has been read to its end
    bool EndOfList() const;
    int ReadInteger();             // raises for anything but an integer of 32 bits
    int64_t ReadInt64();
    long double ReadFloat();       // integers too
    std::string ReadString();
    std::string ReadStr() { return ReadString(); }  // the untagged short string: a string in the text form
    bool ReadBoolean();            // True or False
    std::string ReadIdent();
    OleVariant ReadVariant();
    void SkipValue();

    TComponent* Root() const { return root_; }
    const std::string& Source() const { return source_; }
    int Line() const;  // of the next value

private:
    const TFormValue& Next(const char* expected);
    [[noreturn]] void Fail(const std::string& message) const;

    struct Frame {
        const std::vector<TFormValue>* values;
        size_t index;
    };
    std::vector<TFormValue> top_;
    std::vector<Frame> stack_;
    std::string source_;
    TComponent* root_;
    int lastLine_;
};

// Writes the typed values of a property that a class writes itself, into a value of the text form
// that TReader reads back: integers, texts, Booleans (True/False), identifiers and nested lists.
class TWriter {
public:
    TWriter();
    void WriteListBegin();
    void WriteListEnd();  // raises EFilerError without an open list
    void WriteInteger(int64_t value);
    void WriteString(const std::string& value);
    void WriteStr(const std::string& value) { WriteString(value); }  // the untagged short string
    void WriteBoolean(bool value);
    void WriteIdent(const std::string& value);
    // The value written: one value, or a list of what was written at the top level.
    TFormValue Value() const;

private:
    void Add(TFormValue value);
    std::vector<TFormValue> top_;
    std::vector<std::vector<TFormValue>> open_;
};

// A value in the text form of a definition ("(0 1 'a''b')").
std::string FormValueText(const TFormValue& value);
// The defined properties of object (its class and ancestors) that have data, each written by its
// class, as "Name = value" lines of a definition.
std::vector<TFormValue::Property> WriteDefinedProperties(const TObject* object);

// Reads a definition text into root: "object" creates the components it nests, "inherited" changes
// components the root already has. The root's class must be the definition's class or descend from it.
void ReadComponentText(TComponent* root, std::string_view text, const std::string& source);
// Reads the definitions of root's class chain below rootAncestor (exclusive, e.g. "TForm"), the
// base-most first, each from the resource of its class; Loaded runs once at the end. False when no
// class of the chain has a definition.
bool InitInheritedComponent(TComponent* root, std::string_view rootAncestor);

// Roots whose names other definitions may reference ("dmPeri07.dsMain"). Roots read through
// InitInheritedComponent register themselves; a destroyed component leaves the list by itself.
void RegisterGlobalRoot(TComponent* root);
void UnregisterGlobalRoot(TComponent* root);
TComponent* FindGlobalComponent(std::string_view name);
// The root of that name that a reference read into referrer binds to: one owned by referrer or by one
// of its owners, the nearest first, else an unowned one. A root owned by anything else (another screen's
// data module) is never taken, so two screens open at once each bind to their own data module.
TComponent* FindGlobalComponentFor(const TComponent* referrer, std::string_view name);
// References to roots not loaded yet wait here; each finished load resolves what it can.
void GlobalFixupReferences();
std::vector<std::string> PendingGlobalReferences();  // "frmX.edtName.DataSource -> dmX.dsMain"
