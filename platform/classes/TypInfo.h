// Stand-in for the class library's run-time type information: a registry of classes by their
// class-library name (parent, factory, class-name chain), published properties in declaration order
// with kind, type name and variant accessors, enumerations and sets by name, identifier maps of
// integer types (TColor, TCursor), handler-method tables and published component fields for the
// form-definition reader. Leans on the component model (Classes.h) and OleVariant.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/classes/Classes.h"
#include "platform/classes/Events.h"
#include "platform/rtl/Exceptions.h"
#include "platform/variant/OleVariant.h"

QW_DECLARE_EXCEPTION(EPropertyError, Exception)          // "Property %s does not exist"
QW_DECLARE_EXCEPTION(EPropertyConvertError, Exception)   // "Invalid property value", "Invalid property element: %s"
QW_DECLARE_EXCEPTION(EClassNotFound, Exception)          // "Class %s not found"

enum TTypeKind {
    tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod, tkWChar,
    tkLString, tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64, tkDynArray
};
// Character and string kinds (tkChar, tkWChar, tkString, tkLString, tkWString).
bool IsStringKind(TTypeKind kind);
bool IsOrdinalKind(TTypeKind kind);  // integer, char, enumeration, set, wide char, int64
std::string TypeKindName(TTypeKind kind);  // "tkInteger", ...

class TClassInfo;
class TCollection;
class TCollectionItem;
class TReader;
class TWriter;

// One identifier of an integer type: clRed = 0x0000FF.
struct TIdentMapEntry {
    int64_t value;
    const char* name;
};

class TTypeInfo {
public:
    TTypeInfo(std::string name, TTypeKind kind) : name_(std::move(name)), kind_(kind) {}
    const std::string& Name() const { return name_; }
    TTypeKind Kind() const { return kind_; }

    // Enumerations: value names in ordinal order.
    const std::vector<std::string>& EnumNames() const { return names_; }
    // Sets: the element enumeration; the set's value has bit n for element n.
    const TTypeInfo* ElementType() const { return element_; }
    // Integer types with identifiers (colours, cursors, charsets); empty otherwise.
    const std::vector<TIdentMapEntry>& Idents() const { return idents_; }
    // Class kind: the class, resolved by name on first use (nullptr when unregistered).
    const TClassInfo* ClassType() const;

    // Set up while registering; not for use afterwards.
    std::vector<std::string> names_;
    const TTypeInfo* element_ = nullptr;
    std::vector<TIdentMapEntry> idents_;
    std::string className_;
    mutable std::atomic<const TClassInfo*> class_{nullptr};

private:
    std::string name_;
    TTypeKind kind_;
};

// Types by name (ignoring case). Registering a name again answers the type already registered.
const TTypeInfo* FindTypeInfo(std::string_view name);
const TTypeInfo* RegisterOrdinalType(const std::string& name, TTypeKind kind);  // Integer, Char, Int64, ...
const TTypeInfo* RegisterEnumType(const std::string& name, std::vector<std::string> names);
// Names in one text separated by commas ("alNone, alTop, alBottom"), as QW_ENUM_TYPE writes them.
const TTypeInfo* RegisterEnumType(const std::string& name, std::string_view commaNames);
const TTypeInfo* RegisterSetType(const std::string& name, const TTypeInfo* elementType);
// An integer type whose values may be written as identifiers.
const TTypeInfo* RegisterIdentType(const std::string& name, std::vector<TIdentMapEntry> idents);
const TTypeInfo* ClassTypeInfo(const std::string& className);  // tkClass type of that name

// Enumerations: GetEnumName answers "" for an ordinal out of range; GetEnumValue answers -1 for an
// unknown name (trimmed, ignoring case).
std::string GetEnumName(const TTypeInfo* type, int64_t value);
int64_t GetEnumValue(const TTypeInfo* type, std::string_view name);
// "[fsBold,fsItalic]"; brackets optional on input, elements trimmed and matched ignoring case.
// An unknown element raises EPropertyConvertError "Invalid property element: <name>".
std::string SetToString(const TTypeInfo* setType, int64_t value, bool brackets = true);
int64_t StringToSet(const TTypeInfo* setType, std::string_view text);
// Identifier maps by type name: IdentToInt("TColor", "clRed", v). Identifiers match ignoring case.
bool IdentToInt(std::string_view typeName, std::string_view ident, int64_t& value);
bool IntToIdent(std::string_view typeName, int64_t value, std::string& ident);
bool HasIdentMap(std::string_view typeName);

// C++ types with a type of their own. Specialise (QW_ENUM_TYPE does it for enumerations) to let the
// registrar deduce a property's type; otherwise name the type when registering the property.
template <class T>
struct TTypeOf;
template <> struct TTypeOf<bool> { static const TTypeInfo* Get(); };
template <> struct TTypeOf<int> { static const TTypeInfo* Get(); };
template <> struct TTypeOf<unsigned> { static const TTypeInfo* Get(); };
template <> struct TTypeOf<short> { static const TTypeInfo* Get(); };
template <> struct TTypeOf<unsigned short> { static const TTypeInfo* Get(); };
template <> struct TTypeOf<unsigned char> { static const TTypeInfo* Get(); };
template <> struct TTypeOf<char> { static const TTypeInfo* Get(); };
template <> struct TTypeOf<long> { static const TTypeInfo* Get(); };
template <> struct TTypeOf<long long> { static const TTypeInfo* Get(); };
template <> struct TTypeOf<double> { static const TTypeInfo* Get(); };
template <> struct TTypeOf<float> { static const TTypeInfo* Get(); };
template <> struct TTypeOf<std::string> { static const TTypeInfo* Get(); };
template <> struct TTypeOf<OleVariant> { static const TTypeInfo* Get(); };

// Declares an enumeration's type information next to the enumeration:
//   enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
//   QW_ENUM_TYPE(TAlign, alNone, alTop, alBottom, alLeft, alRight, alClient)
// The names must be listed in ordinal order, every value from 0.
#define QW_ENUM_TYPE(Type, ...)                                                     \
    template <>                                                                     \
    struct TTypeOf<Type> {                                                          \
        static const TTypeInfo* Get() {                                             \
            static const TTypeInfo* const info = RegisterEnumType(#Type, #__VA_ARGS__); \
            return info;                                                            \
        }                                                                           \
    };

// ---- properties ----

class TPropInfo {
public:
    const std::string& Name() const { return name_; }
    // Resolved on first use when the property was registered with a type name; raises EPropertyError
    // when that name was never registered.
    const TTypeInfo* PropType() const;
    TTypeKind Kind() const { return PropType()->Kind(); }
    const std::string& TypeName() const;
    const TClassInfo* Owner() const { return owner_; }
    bool IsWritable() const;

    // Accessors in the canonical form of the kind: ordinals (Boolean, enumerations, sets as bit masks)
    // as integers, floats as doubles, texts as text, variants as they are.
    std::function<OleVariant(const TObject*)> get;
    std::function<void(TObject*, const OleVariant&)> set;
    // Class kind.
    std::function<TObject*(const TObject*)> getObject;
    std::function<void(TObject*, TObject*)> setObject;
    // Method kind.
    std::function<TMethod(const TObject*)> getMethod;
    std::function<void(TObject*, const TMethod&)> setMethod;

    // Set up while registering.
    std::string name_;
    const TClassInfo* owner_ = nullptr;
    mutable std::atomic<const TTypeInfo*> type_{nullptr};
    std::string typeName_;
    std::function<const TClassInfo*()> objectClass_;  // class kind registered without a type name
};

// A handler method of a class that a form definition may name in an event property.
struct THandlerInfo {
    std::string name;
    std::function<TMethod(TObject* self)> bind;
};

// A published component field of a form or data module: set when a component of that name is owned.
struct TFieldInfo {
    std::string name;
    std::string typeName;
    // False when the component is not of the field's class.
    std::function<bool(TObject* self, TComponent* value)> assign;
    std::function<bool(TComponent* value)> accepts;
};

// A property that a class reads itself from its form definition (the grid's "Cells", a string
// list's "Strings", binary data).
struct TDefinedProperty {
    std::string name;
    std::function<void(TObject* self, TReader& reader)> read;          // typed values
    std::function<void(TObject* self, const std::string& bytes)> readBinary;  // { hex }
    // Writing back (WriteDefinedProperties): the value is written only while hasData answers true.
    std::function<void(const TObject* self, TWriter& writer)> write;
    std::function<bool(const TObject* self)> hasData;
};

class TClassInfo {
public:
    TClassInfo(std::string name, std::type_index type, std::type_index parentType);
    const std::string& ClassName() const { return name_; }
    const TClassInfo* ClassParent() const;
    bool InheritsFrom(const TClassInfo* other) const;
    bool InheritsFrom(std::string_view className) const;  // ignoring case
    // This class and its ancestors, the class first ("TfrmPeri07", ..., "TForm", ..., "TObject").
    std::vector<std::string> ClassNameChain() const;
    bool IsAbstract() const { return !componentFactory_ && !itemFactory_ && !plainFactory_; }
    bool IsInstance(const TObject* object) const;  // object is of this class or a descendant

    // Creates an instance (then AfterConstruction); raises EClassNotFound for an abstract class.
    TComponent* CreateComponent(TComponent* owner) const;
    TCollectionItem* CreateItem(TCollection* collection) const;
    TObject* CreateObject() const;
    bool CreatesComponents() const { return static_cast<bool>(componentFactory_); }

    // Published properties: FindProperty looks in this class and then its ancestors; Properties lists
    // the ancestors' first, a redeclared property in its ancestor's place.
    const TPropInfo* FindProperty(std::string_view name) const;
    std::vector<const TPropInfo*> Properties() const;
    const THandlerInfo* FindHandler(std::string_view name) const;
    const TFieldInfo* FindField(std::string_view name) const;
    const TDefinedProperty* FindDefinedProperty(std::string_view name) const;

    // Set up while registering.
    std::vector<std::unique_ptr<TPropInfo>> props_;
    std::vector<THandlerInfo> handlers_;
    std::vector<TFieldInfo> fields_;
    std::vector<TDefinedProperty> defined_;
    std::function<TComponent*(TComponent*)> componentFactory_;
    std::function<TCollectionItem*(TCollection*)> itemFactory_;
    std::function<TObject*()> plainFactory_;
    std::function<bool(const TObject*)> isInstance_;
    std::type_index type_;
    std::type_index parentType_;

private:
    std::string name_;
    mutable std::atomic<const TClassInfo*> parent_{nullptr};
};

// The registry. Names compare ignoring case; registering a name twice raises EInvalidOperation,
// because two classes answering to one name would make definitions ambiguous.
const TClassInfo* FindClass(std::string_view className);       // nullptr when unknown
// Withdraws the name (a library unloading): FindClass and GetClass no longer know it, while the class
// stays known by its C++ type, so its existing objects keep their properties. Registering the same C++
// class under the name again brings back that class with its members. False when the name is unknown.
bool UnregisterClass(std::string_view className);
const TClassInfo* GetClass(std::string_view className);        // raises EClassNotFound "Class %s not found"
const TClassInfo* FindClassInfo(std::type_index type);         // by C++ type
template <class T>
const TClassInfo* ClassInfoOf() { return FindClassInfo(typeid(T)); }
// The class of an object: its registered C++ type, else its ClassName(); nullptr when neither is known.
const TClassInfo* ClassInfoOfObject(const TObject* object);
std::vector<std::string> RegisteredClassNames();

// ---- by-name access on objects ----

const TPropInfo* GetPropInfo(const TObject* object, std::string_view name);  // nullptr when absent
bool IsPublishedProp(const TObject* object, std::string_view name);
std::vector<const TPropInfo*> GetPropList(const TObject* object);
// The by-name forms raise EPropertyError "Property <name> does not exist" for an unknown name.
TTypeKind PropType(const TObject* object, std::string_view name);
int64_t GetOrdProp(const TObject* object, std::string_view name);
void SetOrdProp(TObject* object, std::string_view name, int64_t value);
std::string GetStrProp(const TObject* object, std::string_view name);
void SetStrProp(TObject* object, std::string_view name, const std::string& value);
double GetFloatProp(const TObject* object, std::string_view name);
void SetFloatProp(TObject* object, std::string_view name, double value);
OleVariant GetVariantProp(const TObject* object, std::string_view name);
void SetVariantProp(TObject* object, std::string_view name, const OleVariant& value);
std::string GetEnumProp(const TObject* object, std::string_view name);
void SetEnumProp(TObject* object, std::string_view name, std::string_view value);   // by value name
std::string GetSetProp(const TObject* object, std::string_view name, bool brackets = false);
void SetSetProp(TObject* object, std::string_view name, std::string_view value);    // "[a,b]"
TObject* GetObjectProp(const TObject* object, std::string_view name);
void SetObjectProp(TObject* object, std::string_view name, TObject* value);  // raises for a value of another class
TMethod GetMethodProp(const TObject* object, std::string_view name);
void SetMethodProp(TObject* object, std::string_view name, const TMethod& value);  // raises for another event type
// Variants as the class library converts them: enumerations and sets as their names when
// preferStrings is set, Boolean as a Boolean. Class and method properties raise EPropertyConvertError.
OleVariant GetPropValue(const TObject* object, std::string_view name, bool preferStrings = true);
// Enumerations and sets take a text as value names (trimmed); integers take a number or numeric text
// (anything else raises EVariantError); class and method properties raise EPropertyConvertError.
void SetPropValue(TObject* object, std::string_view name, const OleVariant& value);
// The same on a property already looked up.
OleVariant GetPropValue(const TObject* object, const TPropInfo* prop, bool preferStrings = true);
void SetPropValue(TObject* object, const TPropInfo* prop, const OleVariant& value);

// ---- registering a class ----

namespace typinfo_detail {
template <class T>
concept HasTypeOf = requires { TTypeOf<T>::Get(); };

template <class T>
struct IsEvent : std::false_type {};
template <class Sig>
struct IsEvent<TEvent<Sig>> : std::true_type {};

template <class T>
OleVariant ToCanonical(const T& v) {
    if constexpr (std::is_same_v<T, bool>) return OleVariant(static_cast<long long>(v ? 1 : 0));
    else if constexpr (std::is_enum_v<T>) return OleVariant(static_cast<long long>(v));
    else if constexpr (std::is_integral_v<T>) return OleVariant(static_cast<long long>(v));
    else if constexpr (std::is_floating_point_v<T>) return OleVariant(static_cast<double>(v));
    else if constexpr (std::is_same_v<T, std::string>) return OleVariant(v);
    else if constexpr (std::is_same_v<T, OleVariant>) return v;
    else static_assert(sizeof(T) == 0, "property type has no variant form");
}

template <class T>
T FromCanonical(const OleVariant& v) {
    if constexpr (std::is_same_v<T, bool>) return v.AsBoolean();
    else if constexpr (std::is_enum_v<T>) return static_cast<T>(v.AsInt64());
    else if constexpr (std::is_same_v<T, int>) return v.AsInteger();
    else if constexpr (std::is_integral_v<T>) {
        int64_t n = v.AsInt64();
        if (n < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            (n > 0 && static_cast<uint64_t>(n) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
            throw EPropertyConvertError("Invalid property value");
        return static_cast<T>(n);
    } else if constexpr (std::is_floating_point_v<T>) return static_cast<T>(v.AsDouble());
    else if constexpr (std::is_same_v<T, std::string>) return v.AsString();
    else if constexpr (std::is_same_v<T, OleVariant>) return v;
    else static_assert(sizeof(T) == 0, "property type has no variant form");
}

template <class C>
C* Cast(TObject* o) {
    C* c = dynamic_cast<C*>(o);
    if (!c) throw EPropertyError("Invalid class typecast");
    return c;
}
template <class C>
const C* Cast(const TObject* o) {
    const C* c = dynamic_cast<const C*>(o);
    if (!c) throw EPropertyError("Invalid class typecast");
    return c;
}

TPropInfo& AddProp(TClassInfo& info, const char* name, const TTypeInfo* type, const char* typeName);
const TClassInfo* Register(std::unique_ptr<TClassInfo> info);
}  // namespace typinfo_detail

// Registers the members of class C; see QW_REGISTER_CLASS. Each Property deduces its type from the
// getter (bool, int, double, std::string, OleVariant, enumerations with QW_ENUM_TYPE, pointers to
// registered classes, TEvent<...>) unless a type name is given ("TColor", "TFontStyles", "TDateTime").
template <class C>
class TClassRegistrar {
public:
    explicit TClassRegistrar(TClassInfo& info) : info_(info) {}

    // getter: member function, data member or callable(const C&); setter: member function,
    // data member, callable(C&, value) or nullptr for a read-only property.
    template <class G, class S>
    TClassRegistrar& Property(const char* name, G getter, S setter, const char* typeName = nullptr) {
        using R = std::decay_t<std::invoke_result_t<G, const C&>>;
        if constexpr (std::is_pointer_v<R>) {
            AddObject<std::remove_cv_t<std::remove_pointer_t<R>>>(name, getter, setter, typeName);
        } else if constexpr (typinfo_detail::IsEvent<R>::value) {
            AddEvent<R>(name, getter, setter);
        } else {
            AddScalar<R>(name, getter, setter, typeName);
        }
        return *this;
    }
    // A data member read and written directly.
    template <class T, class Base>
    TClassRegistrar& Property(const char* name, T Base::*field, const char* typeName = nullptr) {
        return Property(name, field, field, typeName);
    }
    // An event property held in a data member: Event("OnChange", &TField::OnChange).
    template <class Sig, class Base>
    TClassRegistrar& Event(const char* name, TEvent<Sig> Base::*field) {
        return Property(name, field, field);
    }
    // A handler method that event properties of a form definition may name.
    template <class R, class Base, class... A>
    TClassRegistrar& Handler(const char* name, R (Base::*method)(A...)) {
        info_.handlers_.push_back({name, [method](TObject* self) -> TMethod {
                                       C* c = typinfo_detail::Cast<C>(self);
                                       return TMethod(TEvent<R(A...)>(c, method));
                                   }});
        return *this;
    }
    // A published component field, set while a component of that name belongs to the object.
    template <class T, class Base>
    TClassRegistrar& Field(const char* name, T* Base::*field) {
        TFieldInfo f;
        f.name = name;
        const TClassInfo* type = ClassInfoOf<T>();
        f.typeName = type ? type->ClassName() : std::string();
        f.accepts = [](TComponent* value) { return !value || dynamic_cast<T*>(value) != nullptr; };
        f.assign = [field](TObject* self, TComponent* value) {
            T* typed = value ? dynamic_cast<T*>(value) : nullptr;
            if (value && !typed) return false;
            typinfo_detail::Cast<C>(self)->*field = typed;
            return true;
        };
        info_.fields_.push_back(std::move(f));
        return *this;
    }
    TClassRegistrar& DefineProperty(const char* name, std::function<void(C&, TReader&)> read) {
        info_.defined_.push_back({name, [read](TObject* self, TReader& r) { read(*typinfo_detail::Cast<C>(self), r); }, {}, {}, {}});
        return *this;
    }
    // A property read and written by the class itself, as the class library's filer DefineProperty does:
    // written only while hasData answers true.
    TClassRegistrar& DefineProperty(const char* name, std::function<void(C&, TReader&)> read,
                                    std::function<void(const C&, TWriter&)> write, std::function<bool(const C&)> hasData) {
        info_.defined_.push_back(
            {name, [read](TObject* self, TReader& r) { read(*typinfo_detail::Cast<C>(self), r); }, {},
             [write](const TObject* self, TWriter& w) { write(*typinfo_detail::Cast<C>(self), w); },
             [hasData](const TObject* self) { return hasData(*typinfo_detail::Cast<C>(self)); }});
        return *this;
    }
    TClassRegistrar& DefineBinaryProperty(const char* name, std::function<void(C&, const std::string&)> read) {
        info_.defined_.push_back({name, {}, [read](TObject* self, const std::string& b) { read(*typinfo_detail::Cast<C>(self), b); }, {}, {}});
        return *this;
    }

private:
    template <class T, class G, class S>
    void AddScalar(const char* name, G getter, S setter, const char* typeName) {
        const TTypeInfo* type = nullptr;
        if (!typeName) {
            if constexpr (typinfo_detail::HasTypeOf<T>) type = TTypeOf<T>::Get();
            else throw EPropertyError(std::string("Property ") + name + " needs a type name");
        }
        TPropInfo& p = typinfo_detail::AddProp(info_, name, type, typeName);
        p.get = [getter](const TObject* o) {
            return typinfo_detail::ToCanonical<T>(std::invoke(getter, *typinfo_detail::Cast<C>(o)));
        };
        if constexpr (!std::is_null_pointer_v<S>) {
            p.set = [setter](TObject* o, const OleVariant& v) {
                C& c = *typinfo_detail::Cast<C>(o);
                T value = typinfo_detail::FromCanonical<T>(v);
                if constexpr (std::is_member_object_pointer_v<S>) std::invoke(setter, c) = std::move(value);
                else std::invoke(setter, c, std::move(value));
            };
        }
    }
    template <class T, class G, class S>
    void AddObject(const char* name, G getter, S setter, const char* typeName) {
        std::string tn = typeName ? typeName : "";
        if (tn.empty()) {
            const TClassInfo* ci = ClassInfoOf<T>();
            if (ci) tn = ci->ClassName();
        }
        TPropInfo& p = typinfo_detail::AddProp(info_, name, nullptr, nullptr);
        p.typeName_ = tn;
        p.objectClass_ = [] { return ClassInfoOf<T>(); };
        p.getObject = [getter](const TObject* o) -> TObject* {
            return const_cast<std::remove_cv_t<T>*>(std::invoke(getter, *typinfo_detail::Cast<C>(o)));
        };
        if constexpr (!std::is_null_pointer_v<S>) {
            p.setObject = [setter](TObject* o, TObject* value) {
                T* typed = value ? dynamic_cast<T*>(value) : nullptr;
                if (value && !typed) throw EPropertyConvertError("Invalid property value");
                C& c = *typinfo_detail::Cast<C>(o);
                if constexpr (std::is_member_object_pointer_v<S>) std::invoke(setter, c) = typed;
                else std::invoke(setter, c, typed);
            };
        }
    }
    template <class E, class G, class S>
    void AddEvent(const char* name, G getter, S setter) {
        TPropInfo& p = typinfo_detail::AddProp(info_, name, MethodType(), nullptr);
        p.getMethod = [getter](const TObject* o) { return TMethod(std::invoke(getter, *typinfo_detail::Cast<C>(o))); };
        if constexpr (!std::is_null_pointer_v<S>) {
            p.setMethod = [setter](TObject* o, const TMethod& m) {
                C& c = *typinfo_detail::Cast<C>(o);
                E event = m.template As<typename EventSig<E>::type>();
                if constexpr (std::is_member_object_pointer_v<S>) std::invoke(setter, c) = std::move(event);
                else std::invoke(setter, c, std::move(event));
            };
        }
    }
    template <class E>
    struct EventSig;
    template <class Sig>
    struct EventSig<TEvent<Sig>> { using type = Sig; };
    static const TTypeInfo* MethodType();

    TClassInfo& info_;
};

template <class C>
const TTypeInfo* TClassRegistrar<C>::MethodType() {
    static const TTypeInfo* const info = RegisterOrdinalType("TMethod", tkMethod);
    return info;
}

namespace typinfo_detail {
template <class C>
void SetFactories(TClassInfo& info) {
    if constexpr (!std::is_abstract_v<C>) {
        if constexpr (std::is_constructible_v<C, TComponent*>)
            info.componentFactory_ = [](TComponent* owner) -> TComponent* {
                C* c = new C(owner);
                try {
                    c->AfterConstruction();
                } catch (...) {
                    delete c;
                    throw;
                }
                return c;
            };
        else if constexpr (std::is_constructible_v<C, TCollection*>)
            info.itemFactory_ = [](TCollection* collection) -> TCollectionItem* { return new C(collection); };
        else if constexpr (std::is_default_constructible_v<C>)
            info.plainFactory_ = []() -> TObject* { return new C(); };
    }
    info.isInstance_ = [](const TObject* o) { return dynamic_cast<const C*>(o) != nullptr; };
}
}  // namespace typinfo_detail

// Registers class C under its class-library name with parent class P (void for a root) and lets
// body add its published members. Answers the registered class; call it from a static initialiser
// (QW_REGISTER_CLASS) or a function-local static.
template <class C, class P>
const TClassInfo* RegisterClass(const char* name, void (*body)(TClassRegistrar<C>&) = nullptr) {
    auto info = std::make_unique<TClassInfo>(name, typeid(C), typeid(P));
    typinfo_detail::SetFactories<C>(*info);
    if (body) {
        TClassRegistrar<C> r(*info);
        body(r);
    }
    return typinfo_detail::Register(std::move(info));
}

// In the class's .cpp, next to its methods:
//   QW_REGISTER_CLASS(TStringField, TField) {
//       c.Property("Size", &TStringField::Size, &TStringField::SetSize);
//       c.Event("OnValidate", &TStringField::OnValidate);
//   }
#define QW_REGISTER_CLASS(Class, Parent)                                                      \
    static void QwRegisterMembers_##Class(TClassRegistrar<Class>& c);                         \
    [[maybe_unused]] static const TClassInfo* const qwClassInfo_##Class =                     \
        RegisterClass<Class, Parent>(#Class, &QwRegisterMembers_##Class);                     \
    static void QwRegisterMembers_##Class([[maybe_unused]] TClassRegistrar<Class>& c)
