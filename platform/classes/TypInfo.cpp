// The type and class registries and the by-name property routines. Registries are process-wide and
// locked, because registration runs from static initialisers and the server uses data sets in threads.
#include "platform/classes/TypInfo.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/rtl/SysUtils.h"

namespace {

// Builds the registry keys, which makes lookups ignore case. Letters outside a to z stay as they
// are, whatever the locale.
std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// Strips control characters as well as spaces, at both ends. Text made up of nothing else gives an
// empty string.
std::string TrimBlanks(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return std::string(s.substr(a, b - a));
}

// The map owns the types through pointers, so the address of a TTypeInfo stays the same as more
// types are added. Properties and static variables hold such addresses.
struct TypeRegistry {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<TTypeInfo>> types;  // key upper-cased
};

// Created on the first call, so a static initialiser in another source file can register a type
// whatever the order in which the initialisers run. It is never deleted, for the same reason as
// the class registry.
TypeRegistry& Types() {
    static TypeRegistry* r = new TypeRegistry;
    return *r;
}

// byName holds the names that can be looked up now and loses an entry on UnregisterClass. byType
// and owned keep the class, so objects of a withdrawn class still find their properties. The lock
// is not recursive: code that holds it must not call FindClass, FindClassInfo or ClassParent.
struct ClassRegistry {
    std::mutex lock;
    std::map<std::string, TClassInfo*> byName;  // key upper-cased
    std::unordered_map<std::type_index, TClassInfo*> byType;
    // Unregistered C++ types (a test's subclass, a control's private list class) and the nearest
    // registered class they descend from; cleared whenever a class is registered.
    std::unordered_map<std::type_index, const TClassInfo*> nearest;
    std::vector<std::unique_ptr<TClassInfo>> owned;
};

// The registries live to the end of the process: components freed during static destruction still
// look their classes up.
ClassRegistry& Classes() {
    static ClassRegistry* r = new ClassRegistry;
    return *r;
}

// The first registration of a name wins. A later one is discarded and its caller gets the existing
// type, so a second enumeration under the same name does not change the list of values.
const TTypeInfo* AddType(std::unique_ptr<TTypeInfo> info) {
    TypeRegistry& r = Types();
    std::lock_guard<std::mutex> guard(r.lock);
    auto& slot = r.types[Upper(info->Name())];
    if (!slot) slot = std::move(info);
    return slot.get();
}

[[noreturn]] void UnknownProperty(std::string_view name) {
    throw EPropertyError("Property " + std::string(name) + " does not exist");
}

// Turns a failed lookup into EPropertyError, so the accessors below can use the result without a
// null test. A null object ends here too, as it has no class to search.
const TPropInfo* Need(const TObject* object, std::string_view name) {
    const TPropInfo* p = GetPropInfo(object, name);
    if (!p) UnknownProperty(name);
    return p;
}

[[noreturn]] void NotWritable(const TPropInfo* p) {
    throw EPropertyError("Property " + p->Name() + " is read-only");
}

// Boolean is registered as an enumeration of two names, so the type name is what sets it apart
// from other enumerations.
bool IsBooleanType(const TTypeInfo* t) { return t->Kind() == tkEnumeration && SameText(t->Name(), "Boolean"); }
// These share tkFloat with Double; the name decides whether a value is passed on as a date.
bool IsDateType(const TTypeInfo* t) {
    return t->Kind() == tkFloat && (SameText(t->Name(), "TDateTime") || SameText(t->Name(), "TDate") || SameText(t->Name(), "TTime"));
}

}  // namespace

// ---- kinds ----

bool IsStringKind(TTypeKind k) {
    // Single characters count as strings here and as ordinals in IsOrdinalKind, so a Char property
    // can be reached through GetStrProp as well as GetOrdProp.
    return k == tkChar || k == tkWChar || k == tkString || k == tkLString || k == tkWString;
}

bool IsOrdinalKind(TTypeKind k) {
    return k == tkInteger || k == tkChar || k == tkEnumeration || k == tkSet || k == tkWChar || k == tkInt64;
}

std::string TypeKindName(TTypeKind kind) {
    // Indexed by the kind's value, so the names must stand in the order of TTypeKind. A new kind
    // needs an entry here and a new upper bound in the test below.
    static const char* const names[] = {"tkUnknown", "tkInteger", "tkChar", "tkEnumeration", "tkFloat", "tkString",
                                        "tkSet", "tkClass", "tkMethod", "tkWChar", "tkLString", "tkWString",
                                        "tkVariant", "tkArray", "tkRecord", "tkInterface", "tkInt64", "tkDynArray"};
    return kind >= tkUnknown && kind <= tkDynArray ? names[kind] : "tkUnknown";
}

// ---- types ----

const TClassInfo* TTypeInfo::ClassType() const {
    // The class may be registered after the type, so it is looked up on demand. A null result is
    // looked up again on the next call, while a found class is kept. Threads that get here
    // together repeat the lookup at worst.
    const TClassInfo* c = class_.load();
    if (!c && !className_.empty()) {
        c = FindClass(className_);
        class_.store(c);
    }
    return c;
}

// The pointer may be used after the lock is released, because types are not removed from the
// registry.
const TTypeInfo* FindTypeInfo(std::string_view name) {
    TypeRegistry& r = Types();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.types.find(Upper(name));
    return it == r.types.end() ? nullptr : it->second.get();
}

const TTypeInfo* RegisterOrdinalType(const std::string& name, TTypeKind kind) {
    return AddType(std::make_unique<TTypeInfo>(name, kind));
}

// A name's position is its ordinal, so the order of the vector fixes the values: "False", "True"
// gives 0 and 1.
const TTypeInfo* RegisterEnumType(const std::string& name, std::vector<std::string> names) {
    auto t = std::make_unique<TTypeInfo>(name, tkEnumeration);
    for (std::string& n : names) n = TrimBlanks(n);
    t->names_ = std::move(names);
    return AddType(std::move(t));
}

const TTypeInfo* RegisterEnumType(const std::string& name, std::string_view commaNames) {
    std::vector<std::string> names;
    size_t start = 0;
    // With <= the piece after the last comma is visited too; start then becomes size + 1 and ends
    // the loop. Empty pieces are dropped and take no ordinal, so "a,,b" gives a = 0 and b = 1.
    while (start <= commaNames.size()) {
        size_t comma = commaNames.find(',', start);
        if (comma == std::string_view::npos) comma = commaNames.size();
        std::string n = TrimBlanks(commaNames.substr(start, comma - start));
        if (!n.empty()) names.push_back(n);
        start = comma + 1;
    }
    return RegisterEnumType(name, std::move(names));
}

const TTypeInfo* RegisterSetType(const std::string& name, const TTypeInfo* elementType) {
    // A set is held as one bit per element in an int64_t, which limits the enumeration to 64
    // names.
    if (!elementType || elementType->Kind() != tkEnumeration || elementType->EnumNames().size() > 64)
        throw EPropertyError("Set type " + name + " needs an enumeration of at most 64 values");
    auto t = std::make_unique<TTypeInfo>(name, tkSet);
    t->element_ = elementType;
    return AddType(std::move(t));
}

// The type stays an integer that accepts values without a name; the entries add names for some of
// them.
const TTypeInfo* RegisterIdentType(const std::string& name, std::vector<TIdentMapEntry> idents) {
    auto t = std::make_unique<TTypeInfo>(name, tkInteger);
    t->idents_ = std::move(idents);
    return AddType(std::move(t));
}

const TTypeInfo* ClassTypeInfo(const std::string& className) {
    // Two threads may both miss here and build the type. AddType keeps the first and gives it to
    // both. The class itself need not be registered yet, since ClassType looks it up by name
    // later.
    if (const TTypeInfo* t = FindTypeInfo(className)) return t;
    auto t = std::make_unique<TTypeInfo>(className, tkClass);
    t->className_ = className;
    return AddType(std::move(t));
}

// Integer types have no names, so the number itself is written. An ordinal outside the enumeration
// gives an empty string, not an error.
std::string GetEnumName(const TTypeInfo* type, int64_t value) {
    if (!type) return "";
    if (type->Kind() == tkInteger || type->Kind() == tkInt64) return IntToStr(value);
    const auto& names = type->EnumNames();
    if (value < 0 || value >= static_cast<int64_t>(names.size())) return "";
    return names[static_cast<size_t>(value)];
}

// The inverse of GetEnumName: blanks around the name and its case are ignored, and the result is
// the position in the list. An unknown name gives -1, which StringToSet and SetPropValue turn into
// an error.
int64_t GetEnumValue(const TTypeInfo* type, std::string_view name) {
    if (!type) return -1;
    std::string n = TrimBlanks(name);
    if (type->Kind() == tkInteger || type->Kind() == tkInt64) {
        int64_t v;
        return TryStrToInt64(n, v) ? v : -1;
    }
    const auto& names = type->EnumNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], n)) return static_cast<int64_t>(i);
    return -1;
}

// Walks the names in ordinal order and tests one bit for each: with names a, b, c the value 5 has
// bits 0 and 2 set and gives "a,c". Bits beyond the last name are left out.
std::string SetToString(const TTypeInfo* setType, int64_t value, bool brackets) {
    std::string out;
    const TTypeInfo* e = setType ? setType->ElementType() : nullptr;
    if (e) {
        const auto& names = e->EnumNames();
        for (size_t i = 0; i < names.size(); ++i) {
            if (value & (int64_t{1} << i)) {
                if (!out.empty()) out += ',';
                out += names[i];
            }
        }
    }
    return brackets ? "[" + out + "]" : out;
}

// Brackets and blanks are optional and order does not matter: "[c, a]" over a, b, c gives 4 | 1 =
// 5. Empty text and "[]" give 0. One unknown name fails the whole text.
int64_t StringToSet(const TTypeInfo* setType, std::string_view text) {
    const TTypeInfo* e = setType ? setType->ElementType() : nullptr;
    if (!e) throw EPropertyConvertError("Invalid property value");
    std::string s = TrimBlanks(text);
    if (!s.empty() && s.front() == '[') s.erase(0, 1);
    if (!s.empty() && s.back() == ']') s.pop_back();
    int64_t result = 0;
    size_t start = 0;
    while (start <= s.size()) {
        size_t comma = s.find(',', start);
        if (comma == std::string::npos) comma = s.size();
        std::string element = TrimBlanks(std::string_view(s).substr(start, comma - start));
        if (!element.empty()) {
            int64_t ord = GetEnumValue(e, element);
            if (ord < 0) throw EPropertyConvertError("Invalid property element: " + element);
            // Setting a bit twice changes nothing, so a repeated element is harmless.
            // RegisterSetType has limited the ordinals to 0 to 63, the width of the mask.
            result |= int64_t{1} << ord;
        }
        start = comma + 1;
    }
    return result;
}

// On false, for an unknown type as for an unknown name, value is left as the caller set it.
bool IdentToInt(std::string_view typeName, std::string_view ident, int64_t& value) {
    const TTypeInfo* t = FindTypeInfo(typeName);
    if (!t) return false;
    std::string id = TrimBlanks(ident);
    for (const TIdentMapEntry& e : t->Idents())
        if (SameText(e.name, id)) {
            value = e.value;
            return true;
        }
    return false;
}

bool IntToIdent(std::string_view typeName, int64_t value, std::string& ident) {
    const TTypeInfo* t = FindTypeInfo(typeName);
    if (!t) return false;
    // Where several names share a value, the first in the map is the one written.
    for (const TIdentMapEntry& e : t->Idents())
        if (e.value == value) {
            ident = e.name;
            return true;
        }
    return false;
}

bool HasIdentMap(std::string_view typeName) {
    const TTypeInfo* t = FindTypeInfo(typeName);
    return t && !t->Idents().empty();
}

// The built-in types. Long and long long are both the class library's Int64.
#define QW_BUILTIN_TYPE(CppType, Name, Kind)                                  \
    const TTypeInfo* TTypeOf<CppType>::Get() {                                \
        static const TTypeInfo* const info = RegisterOrdinalType(Name, Kind); \
        return info;                                                          \
    }
// Get registers its type on the first call and keeps the pointer. For long and long long AddType
// answers the same entry, so the two C++ types compare equal by pointer.
QW_BUILTIN_TYPE(int, "Integer", tkInteger)
QW_BUILTIN_TYPE(unsigned, "Cardinal", tkInteger)
QW_BUILTIN_TYPE(short, "Smallint", tkInteger)
QW_BUILTIN_TYPE(unsigned short, "Word", tkInteger)
QW_BUILTIN_TYPE(unsigned char, "Byte", tkInteger)
QW_BUILTIN_TYPE(char, "Char", tkChar)
QW_BUILTIN_TYPE(long, "Int64", tkInt64)
QW_BUILTIN_TYPE(long long, "Int64", tkInt64)
QW_BUILTIN_TYPE(double, "Double", tkFloat)
QW_BUILTIN_TYPE(float, "Single", tkFloat)
QW_BUILTIN_TYPE(std::string, "String", tkLString)
QW_BUILTIN_TYPE(OleVariant, "Variant", tkVariant)
#undef QW_BUILTIN_TYPE

const TTypeInfo* TTypeOf<bool>::Get() {
    // The order of the names matters: False must be 0 and True 1, since SetPropValue stores those
    // numbers.
    static const TTypeInfo* const info = RegisterEnumType("Boolean", std::vector<std::string>{"False", "True"});
    return info;
}

namespace {
// Type names that properties name explicitly and that are plain aliases of a built-in kind.
[[maybe_unused]] const bool kNamedTypes = [] {
    // These names have no C++ type of their own, so they are registered at start-up for
    // TPropInfo::PropType to find when a property gives its type by name.
    for (const char* n : {"TDateTime", "TDate", "TTime", "Currency", "Extended"}) RegisterOrdinalType(n, tkFloat);
    for (const char* n : {"TCaption", "TFontName", "TFileName", "AnsiString"}) RegisterOrdinalType(n, tkLString);
    for (const char* n : {"WideString"}) RegisterOrdinalType(n, tkWString);
    for (const char* n : {"ShortInt", "LongWord", "TImageIndex", "TTabOrder", "TModalResult", "THelpContext"})
        RegisterOrdinalType(n, tkInteger);
    RegisterOrdinalType("WideChar", tkWChar);
    return true;
}();
}  // namespace

// ---- properties ----

const TTypeInfo* TPropInfo::PropType() const {
    // Usually unset until first needed, because a property may be declared before its type or
    // class is registered. A failed lookup throws and stores nothing, so a later call tries again.
    const TTypeInfo* t = type_.load();
    if (t) return t;
    if (getObject) {
        std::string name = typeName_;
        // An object property that names no type takes the name of its registered class. It fails
        // only when that gives no name either.
        if (name.empty() && objectClass_)
            if (const TClassInfo* c = objectClass_()) name = c->ClassName();
        if (name.empty()) throw EPropertyError("Type of property " + name_ + " is not registered");
        t = ClassTypeInfo(name);
    } else {
        t = FindTypeInfo(typeName_);
        if (!t) throw EPropertyError("Type " + typeName_ + " of property " + name_ + " is not registered");
    }
    type_.store(t);
    return t;
}

const std::string& TPropInfo::TypeName() const { return PropType()->Name(); }

// Plain, object and method properties have separate setters; one of them being present is enough.
bool TPropInfo::IsWritable() const {
    return static_cast<bool>(set) || static_cast<bool>(setObject) || static_cast<bool>(setMethod);
}

TPropInfo& typinfo_detail::AddProp(TClassInfo& info, const char* name, const TTypeInfo* type, const char* typeName) {
    auto p = std::make_unique<TPropInfo>();
    p->name_ = name;
    p->owner_ = nullptr;  // set when the class is registered
    p->type_.store(type);
    if (typeName) p->typeName_ = typeName;
    // A redeclaration in the same class replaces the first.
    auto same = std::find_if(info.props_.begin(), info.props_.end(), [&](const auto& q) { return SameText(q->name_, name); });
    if (same != info.props_.end()) {
        *same = std::move(p);
        return **same;
    }
    // Properties are held by pointer, so the reference returned here stays valid while more are
    // added to the class.
    info.props_.push_back(std::move(p));
    return *info.props_.back();
}

// ---- classes ----

TClassInfo::TClassInfo(std::string name, std::type_index type, std::type_index parentType)
    : type_(type), parentType_(parentType), name_(std::move(name)) {}

// A parent type of void marks the root. Otherwise the parent is looked up by C++ type on demand,
// since static initialisers may register a child before its parent. A missing parent is null for
// now and is looked up again next time.
const TClassInfo* TClassInfo::ClassParent() const {
    const TClassInfo* p = parent_.load();
    if (!p && parentType_ != std::type_index(typeid(void))) {
        p = FindClassInfo(parentType_);
        parent_.store(p);
    }
    return p;
}

// A class inherits from itself by this test. A null argument gives false, because the walk stops
// before it compares null.
bool TClassInfo::InheritsFrom(const TClassInfo* other) const {
    for (const TClassInfo* c = this; c; c = c->ClassParent())
        if (c == other) return true;
    return false;
}

bool TClassInfo::InheritsFrom(std::string_view className) const {
    for (const TClassInfo* c = this; c; c = c->ClassParent())
        if (SameText(c->ClassName(), className)) return true;
    return false;
}

std::vector<std::string> TClassInfo::ClassNameChain() const {
    std::vector<std::string> chain;
    for (const TClassInfo* c = this; c; c = c->ClassParent()) chain.push_back(c->ClassName());
    return chain;
}

bool TClassInfo::IsInstance(const TObject* object) const { return object && isInstance_ && isInstance_(object); }

// Classes can be registered without a factory, and asking for an instance of one is an error.
// CreateItem and CreateObject follow the same rule with their own factories.
TComponent* TClassInfo::CreateComponent(TComponent* owner) const {
    if (!componentFactory_) throw EClassNotFound("Cannot create an instance of " + name_);
    return componentFactory_(owner);
}

TCollectionItem* TClassInfo::CreateItem(TCollection* collection) const {
    if (!itemFactory_) throw EClassNotFound("Cannot create an instance of " + name_);
    return itemFactory_(collection);
}

TObject* TClassInfo::CreateObject() const {
    if (!plainFactory_) throw EClassNotFound("Cannot create an instance of " + name_);
    return plainFactory_();
}

// The walk starts at the class itself, so a redeclared property hides the ancestor's. Handlers,
// fields and defined properties are searched in the same way below.
const TPropInfo* TClassInfo::FindProperty(std::string_view name) const {
    for (const TClassInfo* c = this; c; c = c->ClassParent())
        for (const auto& p : c->props_)
            if (SameText(p->Name(), name)) return p.get();
    return nullptr;
}

// Lists the root class's properties first. A redeclaration takes over the ancestor's place: Left
// and Top, with Top declared again in a derived class, give Left and then the derived Top.
std::vector<const TPropInfo*> TClassInfo::Properties() const {
    std::vector<const TClassInfo*> chain;
    for (const TClassInfo* c = this; c; c = c->ClassParent()) chain.push_back(c);
    std::vector<const TPropInfo*> out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (const auto& p : (*it)->props_) {
            auto same = std::find_if(out.begin(), out.end(), [&](const TPropInfo* q) { return SameText(q->Name(), p->Name()); });
            if (same != out.end()) *same = p.get();
            else out.push_back(p.get());
        }
    }
    return out;
}

const THandlerInfo* TClassInfo::FindHandler(std::string_view name) const {
    for (const TClassInfo* c = this; c; c = c->ClassParent())
        for (const THandlerInfo& h : c->handlers_)
            if (SameText(h.name, name)) return &h;
    return nullptr;
}

const TFieldInfo* TClassInfo::FindField(std::string_view name) const {
    for (const TClassInfo* c = this; c; c = c->ClassParent())
        for (const TFieldInfo& f : c->fields_)
            if (SameText(f.name, name)) return &f;
    return nullptr;
}

const TDefinedProperty* TClassInfo::FindDefinedProperty(std::string_view name) const {
    for (const TClassInfo* c = this; c; c = c->ClassParent())
        for (const TDefinedProperty& d : c->defined_)
            if (SameText(d.name, name)) return &d;
    return nullptr;
}

const TClassInfo* typinfo_detail::Register(std::unique_ptr<TClassInfo> info) {
    ClassRegistry& r = Classes();
    std::lock_guard<std::mutex> guard(r.lock);
    std::string key = Upper(info->ClassName());
    auto it = r.byName.find(key);
    if (it != r.byName.end()) {
        // The same C++ class registered again (a second static initialiser) keeps the first.
        if (it->second->type_ == info->type_) return it->second;
        // Two C++ classes cannot share a name that is in use. After UnregisterClass the name is
        // free, and another class may take it.
        throw EInvalidOperation("Class " + info->ClassName() + " is registered twice");
    }
    // The same C++ class under the name it was withdrawn from: the first registration, members and all.
    if (auto same = r.byType.find(info->type_); same != r.byType.end() && Upper(same->second->ClassName()) == key) {
        r.byName[key] = same->second;
        return same->second;
    }
    // Done after the early returns above, so properties are tied to the object that is really
    // kept.
    for (auto& p : info->props_) p->owner_ = info.get();
    // Taken before the move below leaves info empty.
    TClassInfo* raw = info.get();
    r.nearest.clear();
    r.owned.push_back(std::move(info));
    r.byName[key] = raw;
    r.byType[raw->type_] = raw;
    return raw;
}

// Finds names currently registered; a class withdrawn by UnregisterClass is null here, though
// FindClassInfo still finds it by its C++ type.
const TClassInfo* FindClass(std::string_view className) {
    ClassRegistry& r = Classes();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.byName.find(Upper(className));
    return it == r.byName.end() ? nullptr : it->second;
}

// The class information itself stays: pointers to it are held by types, properties and objects.
bool UnregisterClass(std::string_view className) {
    ClassRegistry& r = Classes();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.byName.erase(Upper(className)) > 0;
}

const TClassInfo* GetClass(std::string_view className) {
    const TClassInfo* c = FindClass(className);
    if (!c) throw EClassNotFound("Class " + std::string(className) + " not found");
    return c;
}

const TClassInfo* FindClassInfo(std::type_index type) {
    ClassRegistry& r = Classes();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.byType.find(type);
    return it == r.byType.end() ? nullptr : it->second;
}

// Tries the exact C++ type, then the class name the object gives, and last the nearest registered
// ancestor. The first two take and release the lock themselves, so it is taken here only after
// both have failed.
const TClassInfo* ClassInfoOfObject(const TObject* object) {
    if (!object) return nullptr;
    std::type_index type = typeid(*object);
    if (const TClassInfo* c = FindClassInfo(type)) return c;
    // The class the object names, when it really is one; else the deepest registered ancestor.
    if (const TClassInfo* c = FindClass(object->ClassName()); c && c->IsInstance(object)) return c;
    ClassRegistry& r = Classes();
    std::lock_guard<std::mutex> guard(r.lock);
    if (auto it = r.nearest.find(type); it != r.nearest.end()) return it->second;
    const TClassInfo* best = nullptr;
    size_t bestDepth = 0;
    for (const auto& c : r.owned) {
        // Runs with the lock held, so an instance test must not call back into the registry.
        if (!c->isInstance_ || !c->isInstance_(object)) continue;
        size_t depth = 0;  // parents looked up here: ClassParent would take the lock again
        // Counts the links to the root: a class without a registered parent gets 1, its child 2.
        // The limit of 64 ends the walk even if the parent links formed a ring.
        for (const TClassInfo* p = c.get(); p && depth < 64; ++depth) {
            auto up = r.byType.find(p->parentType_);
            p = up == r.byType.end() ? nullptr : up->second;
        }
        // The deepest class that fits is the closest ancestor. At equal depth the one registered
        // first stays.
        if (!best || depth > bestDepth) {
            best = c.get();
            bestDepth = depth;
        }
    }
    // Null is remembered too, which saves the scan for types with no registered ancestor. Register
    // clears the table, so a class added later is still considered.
    r.nearest[type] = best;
    return best;
}

std::vector<std::string> RegisteredClassNames() {
    ClassRegistry& r = Classes();
    std::lock_guard<std::mutex> guard(r.lock);
    std::vector<std::string> names;
    for (const auto& c : r.owned) {
        // owned keeps withdrawn classes, so a name is listed only while it still leads to this
        // very class. The result is in order of registration.
        auto it = r.byName.find(Upper(c->ClassName()));
        if (it != r.byName.end() && it->second == c.get()) names.push_back(c->ClassName());
    }
    return names;
}

// ---- by-name access ----

const TPropInfo* GetPropInfo(const TObject* object, std::string_view name) {
    // Null for a null object, for an object with no registered class and for an unknown name.
    // Blanks around the name are ignored.
    const TClassInfo* c = ClassInfoOfObject(object);
    return c ? c->FindProperty(TrimBlanks(name)) : nullptr;
}

bool IsPublishedProp(const TObject* object, std::string_view name) { return GetPropInfo(object, name) != nullptr; }

std::vector<const TPropInfo*> GetPropList(const TObject* object) {
    const TClassInfo* c = ClassInfoOfObject(object);
    return c ? c->Properties() : std::vector<const TPropInfo*>{};
}

TTypeKind PropType(const TObject* object, std::string_view name) { return Need(object, name)->Kind(); }

int64_t GetOrdProp(const TObject* object, std::string_view name) {
    const TPropInfo* p = Need(object, name);
    if (!IsOrdinalKind(p->Kind()) || !p->get) throw EPropertyConvertError("Invalid property type: " + p->TypeName());
    return p->get(object).AsInt64();
}

// A wrong kind is reported before a missing setter, so "read-only" is said only of properties this
// routine could otherwise write.
void SetOrdProp(TObject* object, std::string_view name, int64_t value) {
    const TPropInfo* p = Need(object, name);
    if (!IsOrdinalKind(p->Kind())) throw EPropertyConvertError("Invalid property type: " + p->TypeName());
    if (!p->set) NotWritable(p);
    p->set(object, OleVariant(static_cast<long long>(value)));
}

std::string GetStrProp(const TObject* object, std::string_view name) {
    const TPropInfo* p = Need(object, name);
    if (!IsStringKind(p->Kind()) || !p->get) throw EPropertyConvertError("Invalid property type: " + p->TypeName());
    OleVariant v = p->get(object);
    // A getter may give a character as text or as its code; code 65 becomes "A".
    if (p->Kind() == tkChar || p->Kind() == tkWChar) return v.IsText() ? v.AsString() : std::string(1, static_cast<char>(v.AsInt64()));
    return v.AsString();
}

void SetStrProp(TObject* object, std::string_view name, const std::string& value) {
    const TPropInfo* p = Need(object, name);
    if (!IsStringKind(p->Kind())) throw EPropertyConvertError("Invalid property type: " + p->TypeName());
    // Goes through SetPropValue because a Char property needs its text checked for length and
    // turned into a code.
    SetPropValue(object, p, OleVariant(value));
}

double GetFloatProp(const TObject* object, std::string_view name) {
    const TPropInfo* p = Need(object, name);
    // Accepts float kinds alone, so an Integer property is an error here, not a conversion. Dates
    // share the kind and come back as plain numbers.
    if (p->Kind() != tkFloat || !p->get) throw EPropertyConvertError("Invalid property type: " + p->TypeName());
    return p->get(object).AsDouble();
}

void SetFloatProp(TObject* object, std::string_view name, double value) {
    const TPropInfo* p = Need(object, name);
    if (p->Kind() != tkFloat) throw EPropertyConvertError("Invalid property type: " + p->TypeName());
    if (!p->set) NotWritable(p);
    p->set(object, OleVariant(value));
}

OleVariant GetVariantProp(const TObject* object, std::string_view name) { return GetPropValue(object, name, false); }
void SetVariantProp(TObject* object, std::string_view name, const OleVariant& value) { SetPropValue(object, name, value); }

std::string GetEnumProp(const TObject* object, std::string_view name) {
    const TPropInfo* p = Need(object, name);
    if (p->Kind() != tkEnumeration || !p->get) throw EPropertyConvertError("Invalid property type: " + p->TypeName());
    return GetEnumName(p->PropType(), p->get(object).AsInt64());
}

void SetEnumProp(TObject* object, std::string_view name, std::string_view value) {
    const TPropInfo* p = Need(object, name);
    if (p->Kind() != tkEnumeration) throw EPropertyConvertError("Invalid property type: " + p->TypeName());
    // Passed as text, so SetPropValue looks it up by name and rejects unknown ones. SetSetProp
    // relies on the same path for its elements.
    SetPropValue(object, p, OleVariant(std::string(value)));
}

std::string GetSetProp(const TObject* object, std::string_view name, bool brackets) {
    const TPropInfo* p = Need(object, name);
    if (p->Kind() != tkSet || !p->get) throw EPropertyConvertError("Invalid property type: " + p->TypeName());
    return SetToString(p->PropType(), p->get(object).AsInt64(), brackets);
}

void SetSetProp(TObject* object, std::string_view name, std::string_view value) {
    const TPropInfo* p = Need(object, name);
    if (p->Kind() != tkSet) throw EPropertyConvertError("Invalid property type: " + p->TypeName());
    SetPropValue(object, p, OleVariant(std::string(value)));
}

TObject* GetObjectProp(const TObject* object, std::string_view name) {
    const TPropInfo* p = Need(object, name);
    if (!p->getObject) throw EPropertyConvertError("Invalid property type: " + p->TypeName());
    return p->getObject(object);
}

void SetObjectProp(TObject* object, std::string_view name, TObject* value) {
    const TPropInfo* p = Need(object, name);
    // The getter is what marks an object property; without a setter it is then read-only. Method
    // properties are told apart in the same way by getMethod.
    if (!p->getObject) throw EPropertyConvertError("Invalid property type: " + p->TypeName());
    if (!p->setObject) NotWritable(p);
    p->setObject(object, value);
}

TMethod GetMethodProp(const TObject* object, std::string_view name) {
    const TPropInfo* p = Need(object, name);
    if (!p->getMethod) throw EPropertyConvertError("Invalid property type: " + p->TypeName());
    return p->getMethod(object);
}

void SetMethodProp(TObject* object, std::string_view name, const TMethod& value) {
    const TPropInfo* p = Need(object, name);
    if (!p->getMethod) throw EPropertyConvertError("Invalid property type: " + p->TypeName());
    if (!p->setMethod) NotWritable(p);
    try {
        // A handler of the wrong signature shows up as a conversion error, which is reported again
        // as a property error that names the property.
        p->setMethod(object, value);
    } catch (const EConvertError&) {
        throw EPropertyConvertError("Invalid property value: the handler does not fit " + p->Name());
    }
}

OleVariant GetPropValue(const TObject* object, std::string_view name, bool preferStrings) {
    return GetPropValue(object, Need(object, name), preferStrings);
}

void SetPropValue(TObject* object, std::string_view name, const OleVariant& value) {
    SetPropValue(object, Need(object, name), value);
}

// Turns the raw value into the variant type that suits the property. preferStrings affects
// enumerations and sets alone; numbers stay numbers.
OleVariant GetPropValue(const TObject* object, const TPropInfo* p, bool preferStrings) {
    const TTypeInfo* t = p->PropType();
    if (!p->get) throw EPropertyConvertError("Invalid property type: " + t->Name());
    OleVariant v = p->get(object);
    switch (t->Kind()) {
        case tkEnumeration:
            if (preferStrings) return OleVariant(GetEnumName(t, v.AsInt64()));
            // Gives a real Boolean variant; other enumerations give their ordinal as an integer.
            if (IsBooleanType(t)) return OleVariant(v.AsInt64() != 0);
            return OleVariant(static_cast<int>(v.AsInt64()));
        case tkSet:
            if (preferStrings) return OleVariant(SetToString(t, v.AsInt64(), false));
            return OleVariant(static_cast<long long>(v.AsInt64()));
        case tkInteger: {
            int64_t n = v.AsInt64();
            // Uses the 32-bit variant where the value fits. A Cardinal of 3000000000 lies above
            // INT32_MAX and is given as 64-bit.
            if (n >= INT32_MIN && n <= INT32_MAX) return OleVariant(static_cast<int>(n));
            return OleVariant(static_cast<long long>(n));
        }
        case tkInt64:
            return OleVariant(static_cast<long long>(v.AsInt64()));
        case tkChar: case tkWChar:
            return v.IsText() ? v : OleVariant(std::string(1, static_cast<char>(v.AsInt64())));
        case tkFloat:
            return IsDateType(t) ? OleVariant::FromDate(v.AsDouble()) : OleVariant(v.AsDouble());
        default:
            return v;
    }
}

// Converts the variant to the form the setter receives: enumerations, sets, characters and
// integers all arrive as a 64-bit number, whatever form the caller used.
void SetPropValue(TObject* object, const TPropInfo* p, const OleVariant& value) {
    const TTypeInfo* t = p->PropType();
    if (p->getObject || p->getMethod) throw EPropertyConvertError("Invalid property type: " + t->Name());
    if (!p->set) NotWritable(p);
    const OleVariant& v = value.Deref();
    switch (t->Kind()) {
        case tkEnumeration:
            if (v.IsText()) {
                // Text must be one of the enumeration's names. The digits of an ordinal are not
                // accepted as text; an ordinal has to come as a number.
                int64_t ord = GetEnumValue(t, v.AsString());
                if (ord < 0) throw EPropertyConvertError("Invalid property element: " + TrimBlanks(v.AsString()));
                p->set(object, OleVariant(static_cast<long long>(ord)));
            } else {
                // A Boolean is reduced to 0 or 1, so the range test is for other enumerations:
                // with three names, 0 to 2 pass and 3 is an error.
                int64_t ord = IsBooleanType(t) ? (v.AsBoolean() ? 1 : 0) : v.AsInt64();
                if (!IsBooleanType(t) && (ord < 0 || ord >= static_cast<int64_t>(t->EnumNames().size())))
                    throw EPropertyConvertError("Invalid property value");
                p->set(object, OleVariant(static_cast<long long>(ord)));
            }
            return;
        case tkSet:
            // Text is read as a list of element names; a number is taken as the bit mask itself.
            p->set(object, OleVariant(static_cast<long long>(v.IsText() ? StringToSet(t, v.AsString()) : v.AsInt64())));
            return;
        case tkChar: case tkWChar:
            if (v.IsText()) {
                std::string s = v.AsString();
                if (s.size() != 1) throw EPropertyConvertError("Invalid property value");
                // Widened through unsigned char so that byte 0xE9 is passed as 233 and not as a
                // negative number. Empty or longer text has been refused above.
                p->set(object, OleVariant(static_cast<long long>(static_cast<unsigned char>(s[0]))));
            } else {
                p->set(object, OleVariant(static_cast<long long>(v.AsInt64())));
            }
            return;
        case tkInteger: case tkInt64:
            p->set(object, OleVariant(static_cast<long long>(v.AsInt64())));
            return;
        case tkFloat:
            // Text for a date property is read as a date; for other float properties it has to
            // convert to a number.
            p->set(object, OleVariant(v.IsText() && IsDateType(t) ? v.AsDateTime() : v.AsDouble()));
            return;
        case tkString: case tkLString: case tkWString:
            p->set(object, OleVariant(v.AsString()));
            return;
        default:
            p->set(object, v);
            return;
    }
}
