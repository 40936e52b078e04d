// Parsing and applying form definitions. A definition is read level by level (the base-most class
// first); references to components are resolved once every level is read, then Loaded runs, the root
// first. Any failure raises EReadError naming the definition and the line.
#include "platform/classes/FormReader.h"

#include <algorithm>
#include <mutex>

#include "platform/classes/Collection.h"
#include "platform/classes/FormResources.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

namespace {

std::string Where(const std::string& source, int line) { return " (" + source + ", line " + IntToStr(line) + ")"; }

bool IdentStart(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IdentChar(char c) { return IdentStart(c) || (c >= '0' && c <= '9'); }

// ---- parser ----

class Parser {
public:
    // The parser keeps a view of the text and a reference to the source name, so both must outlive
    // it. The callers here use it as a temporary inside one expression, and the tree it returns
    // owns its strings.
    Parser(std::string_view text, const std::string& source) : t_(text), source_(source) {}

    // Recursive descent over one definition: Object reads a component and its nested ones,
    // Property a name and value, Value the literal. The leading Skip matters because Object
    // records line_ before it reads its keyword. The trailing one lets blanks and comments follow
    // the last "end" while other text is refused.
    TFormObject Definition() {
        Skip();
        TFormObject root = Object();
        Skip();
        if (p_ < t_.size()) Fail("Text after the end of the definition");
        return root;
    }

private:
    [[noreturn]] void Fail(const std::string& message) const { throw EReadError(message + Where(source_, line_)); }

    // The parsing methods step over blanks and // comments here, and line_ is counted here. The
    // newline that ends a comment is left for the next round of the loop, so it is counted as
    // well.
    void Skip() {
        while (p_ < t_.size()) {
            char c = t_[p_];
            if (c == '\n') {
                ++line_;
                ++p_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++p_;
            } else if (c == '/' && p_ + 1 < t_.size() && t_[p_ + 1] == '/') {
                while (p_ < t_.size() && t_[p_] != '\n') ++p_;
            } else {
                break;
            }
        }
    }

    // Skips first, so a true result means p_ stands exactly on c and the caller may step over it
    // with a plain ++p_. At the end of the text the answer is false, so loops that wait for a
    // closing character need their own end check.
    bool Peek(char c) {
        Skip();
        return p_ < t_.size() && t_[p_] == c;
    }

    void Expect(char c) {
        if (!Peek(c)) Fail(std::string("'") + c + "' expected");
        ++p_;
    }

    std::string Ident() {
        Skip();
        if (p_ >= t_.size() || !IdentStart(t_[p_])) Fail("Identifier expected");
        size_t start = p_;
        while (p_ < t_.size() && IdentChar(t_[p_])) ++p_;
        return std::string(t_.substr(start, p_ - start));
    }

    std::string DottedIdent() {
        std::string s = Ident();
        while (p_ < t_.size() && t_[p_] == '.') {
            ++p_;
            s += '.';
            s += Ident();
        }
        return s;
    }

    // Matches a whole word without regard to case and consumes nothing. With "end", the text "END"
    // matches, but "EndColor" does not, because the character after the first three still belongs
    // to an identifier. Callers advance p_ by the keyword's length themselves.
    bool PeekKeyword(const char* kw) {
        Skip();
        size_t n = std::char_traits<char>::length(kw);
        if (p_ + n > t_.size() || !SameText(t_.substr(p_, n), kw)) return false;
        return p_ + n == t_.size() || !IdentChar(t_[p_ + n]);
    }

    TFormObject Object() {
        TFormObject o;
        o.line = line_;
        std::string kw = Ident();
        // "inline" (a frame with a definition of its own) is refused rather than read as something else.
        if (SameText(kw, "inline")) Fail("Frames (inline) are not supported");
        if (SameText(kw, "inherited")) o.inherited = true;
        else if (!SameText(kw, "object")) Fail("object or inherited expected");
        o.name = Ident();
        Expect(':');
        o.className = Ident();
        if (Peek('[')) {  // an order index that the text form carries but this reader does not need
            ++p_;
            while (p_ < t_.size() && t_[p_] != ']') ++p_;
            Expect(']');
        }
        // Properties and nested components are told apart only by the leading keyword, so they may
        // be mixed in the text. They are stored in separate lists, and the loader applies all
        // properties of a component before its children.
        for (;;) {
            Skip();
            if (p_ >= t_.size()) Fail("end expected for " + o.name);
            if (PeekKeyword("end")) {
                p_ += 3;
                return o;
            }
            // "inline" is included here so that the recursive call refuses it with its own
            // message; otherwise it would be taken for a property name.
            if (PeekKeyword("object") || PeekKeyword("inherited") || PeekKeyword("inline")) {
                o.children.push_back(Object());
                continue;
            }
            o.properties.push_back(Property());
        }
    }

    TFormValue::Property Property() {
        TFormValue::Property prop;
        Skip();
        prop.line = line_;
        prop.name = DottedIdent();
        Expect('=');
        prop.value = Value();
        return prop;
    }

    // The first character decides the kind of the value. No type is known yet: "clRed", "True" and
    // "DM.Query1" all come out as Ident, and the loader interprets them once it knows the property
    // they are meant for.
    TFormValue Value() {
        Skip();
        if (p_ >= t_.size()) Fail("Value expected");
        TFormValue v;
        v.line = line_;
        char c = t_[p_];
        if (c == '\'' || c == '#') {
            v.kind = TFormValue::Kind::String;
            v.text = String();
        } else if (c == '-' || c == '$' || (c >= '0' && c <= '9')) {
            Number(v);
        } else if (c == '[') {
            ++p_;
            v.kind = TFormValue::Kind::Set;
            // "[]" is a valid empty set. After a comma another identifier is required, so "[a,]"
            // fails.
            if (!Peek(']')) {
                for (;;) {
                    v.elements.push_back(Ident());
                    if (Peek(',')) {
                        ++p_;
                        continue;
                    }
                    break;
                }
            }
            Expect(']');
        } else if (c == '(') {
            ++p_;
            v.kind = TFormValue::Kind::List;
            // List values are separated by blanks alone and may be lists themselves, as in (1 'a'
            // (2 3)).
            while (!Peek(')')) {
                if (p_ >= t_.size()) Fail("')' expected");
                v.list.push_back(Value());
            }
            ++p_;
        } else if (c == '<') {
            ++p_;
            v.kind = TFormValue::Kind::Collection;
            while (!Peek('>')) {
                if (!PeekKeyword("item")) Fail("item expected");
                p_ += 4;
                if (Peek('[')) {
                    while (p_ < t_.size() && t_[p_] != ']') ++p_;
                    Expect(']');
                }
                // Each item becomes a plain list of properties. Items carry no class name, because
                // the collection they are added to creates them.
                std::vector<TFormValue::Property> props;
                for (;;) {
                    Skip();
                    if (p_ >= t_.size()) Fail("end expected for item");
                    if (PeekKeyword("end")) {
                        p_ += 3;
                        break;
                    }
                    props.push_back(Property());
                }
                v.items.push_back(std::move(props));
            }
            ++p_;
        } else if (c == '{') {
            ++p_;
            v.kind = TFormValue::Kind::Binary;
            std::string hex;
            // The digits may be spread over several lines, so they are gathered first and paired
            // afterwards. "0D 0A" gives the two bytes 13 and 10, while "0D0" is refused as odd.
            for (;;) {
                Skip();
                if (p_ >= t_.size()) Fail("'}' expected");
                char h = t_[p_];
                if (h == '}') {
                    ++p_;
                    break;
                }
                if (!std::isxdigit(static_cast<unsigned char>(h))) Fail("Hexadecimal digit expected");
                hex += h;
                ++p_;
            }
            if (hex.size() % 2) Fail("Odd number of hexadecimal digits");
            for (size_t i = 0; i < hex.size(); i += 2)
                v.text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        } else if (IdentStart(c)) {
            v.kind = TFormValue::Kind::Ident;
            v.text = DottedIdent();
        } else {
            Fail("Invalid property value");
        }
        return v;
    }

    // Quoted parts ('it''s') and character codes (#13, #20013) joined, parts continued by "+".
    std::string String() {
        // The text is gathered as UTF-8. 'it''s'#13#10'x' gives it's, the bytes 13 and 10, then x.
        // Quoted parts and codes must touch each other; a blank between them ends the string
        // unless a "+" follows.
        std::string out;
        for (;;) {
            bool any = false;
            while (p_ < t_.size() && (t_[p_] == '\'' || t_[p_] == '#')) {
                any = true;
                if (t_[p_] == '\'') {
                    ++p_;
                    for (;;) {
                        // A quoted part cannot span lines; long strings are continued with "+".
                        // Stopping at the newline reports a missing quote on the line where it is
                        // missing.
                        if (p_ >= t_.size() || t_[p_] == '\n') Fail("Unterminated string");
                        if (t_[p_] == '\'') {
                            if (p_ + 1 < t_.size() && t_[p_ + 1] == '\'') {
                                out += '\'';
                                p_ += 2;
                                continue;
                            }
                            ++p_;
                            break;
                        }
                        out += t_[p_++];
                    }
                } else {
                    ++p_;
                    size_t start = p_;
                    while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
                    // Seven digits at most keep std::stoul and the 32-bit cast from overflowing.
                    // 9999999 still passes this check, so the next one limits the code to the
                    // Unicode range.
                    if (start == p_ || p_ - start > 7) Fail("Character code expected");
                    uint32_t cp = static_cast<uint32_t>(std::stoul(std::string(t_.substr(start, p_ - start))));
                    if (cp > 0x10FFFF) Fail("Character code out of range");
                    AppendUtf8(out, cp);
                }
            }
            if (!any) Fail("String expected");
            // Looking for "+" skips blanks and newlines. When none is found, the position and the
            // line go back together, so that line_ stays in step with p_ and those newlines are
            // counted once when they are skipped again.
            size_t save = p_;
            int saveLine = line_;
            if (Peek('+')) {
                ++p_;
                Skip();
                continue;
            }
            p_ = save;
            line_ = saveLine;
            return out;
        }
    }

    // Sets both the kind and the value. A "$" means hexadecimal and always gives an Integer; a
    // decimal number becomes a Float as soon as it has a point or an exponent, so "3" is an
    // Integer and "3.0" a Float.
    void Number(TFormValue& v) {
        size_t start = p_;
        bool negative = false;
        if (t_[p_] == '-') {
            negative = true;
            ++p_;
        }
        if (p_ < t_.size() && t_[p_] == '$') {
            ++p_;
            size_t hs = p_;
            while (p_ < t_.size() && std::isxdigit(static_cast<unsigned char>(t_[p_]))) ++p_;
            // Sixteen digits fill 64 bits exactly, so std::stoull cannot overflow below. The count
            // of digits also chooses the width: $FFFFFFFF has eight and gives -1, $0FFFFFFFF has
            // nine and gives 4294967295.
            if (hs == p_ || p_ - hs > 16) Fail("Invalid number");
            uint64_t u = std::stoull(std::string(t_.substr(hs, p_ - hs)), nullptr, 16);
            v.kind = TFormValue::Kind::Integer;
            // $FFFFFFFF style values are 32-bit patterns (colours such as $80000005).
            int64_t n = p_ - hs <= 8 ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(u)))
                                     : static_cast<int64_t>(u);
            // The subtraction is done unsigned because negating the smallest int64_t directly
            // would be undefined. -$10 gives -16, and -$80000000 gives 2147483648, since the
            // pattern was already read as negative.
            v.integer = negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(n)) : n;  // wraps, as the pattern does
            return;
        }
        size_t ds = p_;
        while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
        if (ds == p_) Fail("Invalid number");
        bool isFloat = false;
        if (p_ < t_.size() && t_[p_] == '.') {
            isFloat = true;
            ++p_;
            while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
        }
        if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
            isFloat = true;
            ++p_;
            if (p_ < t_.size() && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
            while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
        }
        // The sign is part of the text handed to the conversion, which lets -9223372036854775808
        // be read although its positive counterpart does not fit. A number out of range makes the
        // conversion throw, and it is reported here with its line.
        std::string text(t_.substr(start, p_ - start));
        try {
            if (isFloat) {
                v.kind = TFormValue::Kind::Float;
                v.real = std::stold(text);
            } else {
                v.kind = TFormValue::Kind::Integer;
                v.integer = std::stoll(text);
            }
        } catch (const std::exception&) {
            Fail("Invalid number " + text);
        }
    }

    std::string_view t_;
    const std::string& source_;
    size_t p_ = 0;
    int line_ = 1;
};

// ---- global roots and waiting references ----

struct PendingFixup {
    TObject* target;
    TComponent* component;  // the component the target belongs to
    TComponent* root;
    const TPropInfo* prop;
    std::string reference;
    std::string description;
};

// State shared by all loads: the roots that others can refer to by name, and the references still
// waiting for such a root. The mutex is recursive because GlobalFixupReferences calls
// FindGlobalComponentFor while it already holds it.
struct GlobalState {
    std::recursive_mutex lock;
    std::vector<TComponent*> roots;
    std::vector<PendingFixup> pending;
};

// Never destroyed: components that are statics themselves may still be freed after it at exit.
GlobalState& Global() {
    static GlobalState* g = new GlobalState;
    return *g;
}

// A reference may name the root itself as well as a component the root finds by name, so the root
// is compared first.
TComponent* FindIn(TComponent* root, std::string_view name) {
    if (SameText(root->Name(), name)) return root;
    return root->FindComponent(std::string(name));
}

// ---- loader ----

class Loader {
public:
    // Applies one or more parsed levels to the same root. Read is called once for each level,
    // Finish once after the last; if either throws, the caller must call Abandon. fixups_ and
    // loaded_ gather over all levels, which is why one Loader has to serve a whole chain.
    explicit Loader(TComponent* root) : root_(root) {}

    void Read(std::string_view text, const std::string& source) {
        source_ = source;
        TFormObject top = Parser(text, source).Definition();
        root_->SetComponentState(csLoading | csReading);
        // InheritsFrom rather than an equal name: in a chain of levels, the base level names the
        // base class while the root is already an instance of the descendant.
        if (!root_->InheritsFrom(top.className))
            throw EReadError("The definition is for " + top.className + ", not for " + root_->ClassName() +
                             Where(source_, top.line));
        // Each level sets the name again, so the one of the most derived level remains. References
        // are resolved after that, and a dotted reference to the own root is compared with this
        // final name.
        Guard(top.name, "Name", top.line, [&] { root_->SetName(top.name); });
        ApplyObject(top, root_, nullptr);
    }

    // The order is fixed: references first, so that Loaded sees them set; then csReading is
    // cleared on every component before the first Loaded runs. csLoading is cleared on each
    // component only after its own Loaded, so that call still sees itself as loading while the
    // ones before it are done.
    void Finish() {
        for (const Fixup& f : fixups_) Resolve(f);
        fixups_.clear();
        // loaded_ holds a component before its children, because ReadChild adds it before it
        // descends. Loaded therefore runs from the root downwards.
        std::vector<TComponent*> all{root_};
        all.insert(all.end(), loaded_.begin(), loaded_.end());
        for (TComponent* c : all) c->ClearComponentState(csReading);
        for (TComponent* c : all) {
            c->Loaded();
            c->ClearComponentState(csLoading);
        }
    }

    // Only takes the loading flags back after a failure. Components that were created stay, and
    // properties already applied are not undone.
    void Abandon() {
        root_->ClearComponentState(csLoading | csReading);
        for (TComponent* c : loaded_) c->ClearComponentState(csLoading | csReading);
    }

private:
    struct Fixup {
        TObject* target;
        TComponent* component;
        const TPropInfo* prop;
        std::string reference;
        std::string what;
        int line;
    };

    // Adds the owner, property and line to errors raised by setters and constructors. An
    // EReadError passes unchanged because it has been worded by a deeper step; wrapping it again
    // would repeat the prefix for nested items. Exceptions not derived from Exception pass through
    // as well.
    template <class F>
    void Guard(const std::string& owner, const std::string& prop, int line, F&& fn) {
        try {
            fn();
        } catch (const EReadError&) {
            throw;
        } catch (const Exception& e) {
            throw EReadError("Error reading " + owner + "." + prop + ": " + e.Message() + Where(source_, line));
        }
    }

    [[noreturn]] void Fail(const std::string& owner, const std::string& prop, int line, const std::string& message) {
        throw EReadError("Error reading " + owner + "." + prop + ": " + message + Where(source_, line));
    }

    // The parent comes first, so that a property setter that looks at it finds it in place.
    // Children follow the component's own properties. The root is applied without a parent, and
    // its own is left alone.
    void ApplyObject(const TFormObject& o, TComponent* comp, TComponent* parent) {
        if (parent) comp->SetParentComponent(parent);
        for (const TFormValue::Property& p : o.properties) ApplyProperty(comp, comp, o.name, p);
        for (const TFormObject& child : o.children) ReadChild(child, comp);
    }

    void ReadChild(const TFormObject& o, TComponent* parent) {
        TComponent* comp = nullptr;
        if (o.inherited) {
            // The search goes through the root and not through the parent, because components are
            // created with the root as owner however deeply they are nested. A descendant's level
            // can thus place an inherited component under another parent.
            comp = root_->FindComponent(o.name);
            if (!comp)
                throw EReadError("Component " + o.name + " is not in the inherited definition" + Where(source_, o.line));
            if (!comp->InheritsFrom(o.className))
                throw EReadError("Component " + o.name + " is a " + comp->ClassName() + ", not a " + o.className +
                                 Where(source_, o.line));
        } else {
            const TClassInfo* cls = FindClass(o.className);
            if (!cls) throw EReadError("Class " + o.className + " not found" + Where(source_, o.line));
            if (!cls->CreatesComponents())
                throw EReadError("Class " + o.className + " is not a component class" + Where(source_, o.line));
            // The root is passed as owner, while the parent is set later in ApplyObject.
            Guard(o.name, "Create", o.line, [&] { comp = cls->CreateComponent(root_); });
            comp->SetComponentState(csLoading | csReading);
            try {
                comp->SetName(o.name);
            } catch (const Exception& e) {
                // A refused name, such as one the root already uses, removes the new component at
                // once. It is not yet in loaded_, so Abandon will not touch the deleted object.
                delete comp;
                throw EReadError("Error reading " + o.name + ".Name: " + e.Message() + Where(source_, o.line));
            }
        }
        // A component met again in a later level is already listed and must not get Loaded twice.
        // One that comes from elsewhere, such as the root's constructor, is listed when a
        // definition first mentions it.
        if (std::find(loaded_.begin(), loaded_.end(), comp) == loaded_.end()) {
            comp->SetComponentState(csLoading | csReading);
            loaded_.push_back(comp);
        }
        ApplyObject(o, comp, parent);
    }

    // The dotted name is split and every part but the last is followed as an object property:
    // "Font.Color" reads the object Font from the target and sets Color on it. component stays the
    // component that the target belongs to, even for sub-objects and collection items, because
    // waiting references are dropped by it.
    void ApplyProperty(TObject* target, TComponent* component, const std::string& ownerName,
                       const TFormValue::Property& prop) {
        std::vector<std::string> path;
        size_t start = 0;
        for (;;) {
            size_t dot = prop.name.find('.', start);
            path.push_back(prop.name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        TObject* obj = target;
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            const TPropInfo* p = GetPropInfo(obj, path[i]);
            if (!p) Fail(ownerName, prop.name, prop.line, "Property " + path[i] + " does not exist");
            if (!p->getObject) Fail(ownerName, prop.name, prop.line, "Property " + path[i] + " is not an object");
            obj = p->getObject(obj);
            if (!obj) Fail(ownerName, prop.name, prop.line, "Property " + path[i] + " is nil");
        }
        const std::string& last = path.back();
        // Published properties win over defined ones of the same name. Defined properties are
        // those that a class reads with its own function, through a TReader or as raw bytes.
        if (const TPropInfo* p = GetPropInfo(obj, last)) {
            Guard(ownerName, prop.name, prop.line, [&] { SetValue(obj, component, ownerName, prop, p); });
            return;
        }
        const TClassInfo* cls = ClassInfoOfObject(obj);
        const TDefinedProperty* d = cls ? cls->FindDefinedProperty(last) : nullptr;
        if (!d) Fail(ownerName, prop.name, prop.line, "Property " + last + " does not exist");
        Guard(ownerName, prop.name, prop.line, [&] {
            if (prop.value.kind == TFormValue::Kind::Binary) {
                if (!d->readBinary) throw EReadError("Invalid property value");
                d->readBinary(obj, prop.value.text);
            } else {
                if (!d->read) throw EReadError("Invalid property value");
                TReader reader(prop.value, source_, root_);
                try {
                    d->read(obj, reader);
                } catch (const EReadError& e) {
                    // The reader's message already carries the line.
                    throw EReadError("Error reading " + ownerName + "." + prop.name + ": " + e.Message());
                }
            }
        });
    }

    // Turns the untyped value into what the property accepts. Events are tried first, then
    // objects, then plain values by type kind. Anything that does not fit throws, and the Guard
    // around the call adds the place.
    void SetValue(TObject* obj, TComponent* component, const std::string& ownerName, const TFormValue::Property& prop,
                  const TPropInfo* p) {
        const TFormValue& v = prop.value;
        using K = TFormValue::Kind;
        auto invalid = [] { throw EPropertyConvertError("Invalid property value"); };
        if (p->getMethod) {
            if (v.kind != K::Ident) invalid();
            if (!p->setMethod) throw EPropertyError("Property " + p->Name() + " is read-only");
            if (SameText(v.text, "nil")) {
                p->setMethod(obj, TMethod());
                return;
            }
            // Handlers are looked up on the root's class, even for events of nested components,
            // and are bound to the root object.
            const TClassInfo* rootClass = root_->ClassType();
            const THandlerInfo* h = rootClass ? rootClass->FindHandler(v.text) : nullptr;
            if (!h) throw EPropertyError("Handler " + v.text + " not found in " + root_->ClassName());
            try {
                // The handler's signature is checked only when the event is assigned, where a
                // mismatch raises EConvertError. It is translated here to name the handler and the
                // event.
                p->setMethod(obj, h->bind(root_));
            } catch (const EConvertError&) {
                throw EPropertyConvertError("Handler " + v.text + " does not fit event " + p->Name());
            }
            return;
        }
        if (p->getObject) {
            if (v.kind == K::Collection) {
                auto* coll = dynamic_cast<TCollection*>(p->getObject(obj));
                if (!coll) throw EPropertyConvertError("Property " + p->Name() + " is not a collection");
                coll->BeginUpdate();
                try {
                    // Items from the definition replace those that are there, so a descendant's
                    // level that lists a collection must list all of its items.
                    coll->Clear();
                    for (const auto& itemProps : v.items) {
                        TCollectionItem* item = coll->Add();
                        // Gives errors inside an item a readable place, for example
                        // "Grid1.Columns[0]".
                        std::string itemName = ownerName + "." + p->Name() + "[" + IntToStr(item->Index()) + "]";
                        for (const TFormValue::Property& ip : itemProps) ApplyProperty(item, component, itemName, ip);
                    }
                } catch (...) {
                    coll->EndUpdate();
                    throw;
                }
                coll->EndUpdate();
                return;
            }
            if (v.kind != K::Ident) invalid();
            if (!p->setObject) throw EPropertyError("Property " + p->Name() + " is read-only");
            if (SameText(v.text, "nil")) {
                p->setObject(obj, nullptr);
                return;
            }
            // The reference may point to a component further down in the text or in a later level,
            // so only its name is kept until Finish. That setObject exists was checked above,
            // which lets Resolve call it without asking.
            fixups_.push_back({obj, component, p, v.text, ownerName + "." + prop.name, prop.line});
            return;
        }
        if (!p->set) throw EPropertyError("Property " + p->Name() + " is read-only");
        const TTypeInfo* t = p->PropType();
        OleVariant value;
        switch (t->Kind()) {
            case tkInteger: case tkInt64:
                if (v.kind == K::Integer) {
                    value = OleVariant(static_cast<long long>(v.integer));
                } else if (v.kind == K::Ident) {
                    // A named constant such as a colour is translated by the name of the
                    // property's type, so the same word can be valid for one integer type and
                    // unknown for another.
                    int64_t n;
                    if (!IdentToInt(t->Name(), v.text, n)) invalid();
                    value = OleVariant(static_cast<long long>(n));
                } else {
                    invalid();
                }
                break;
            case tkChar: case tkWChar:
                // The text is UTF-8, so only a character of one byte is accepted as a string;
                // others have to be given as a number.
                if (v.kind == K::String && v.text.size() == 1) value = OleVariant(static_cast<long long>(static_cast<unsigned char>(v.text[0])));
                else if (v.kind == K::Integer) value = OleVariant(static_cast<long long>(v.integer));
                else invalid();
                break;
            case tkEnumeration: {
                if (v.kind != K::Ident) invalid();
                int64_t ord = GetEnumValue(t, v.text);
                if (ord < 0) invalid();
                value = OleVariant(static_cast<long long>(ord));
                break;
            }
            case tkSet: {
                if (v.kind != K::Set) invalid();
                std::string text;
                // The names are joined as "a,b," for StringToSet. An empty set gives an empty
                // text.
                for (const std::string& e : v.elements) text += e + ",";
                value = OleVariant(static_cast<long long>(StringToSet(t, text)));
                break;
            }
            case tkFloat:
                // A whole number is written without a point in the text and was parsed as Integer,
                // so float properties must accept both kinds.
                if (v.kind == K::Integer) value = OleVariant(static_cast<double>(v.integer));
                else if (v.kind == K::Float) value = OleVariant(static_cast<double>(v.real));
                else invalid();
                break;
            case tkString: case tkLString: case tkWString:
                if (v.kind != K::String) invalid();
                value = OleVariant(v.text);
                break;
            case tkVariant:
                if (v.kind == K::Integer) value = OleVariant(static_cast<long long>(v.integer));
                else if (v.kind == K::Float) value = OleVariant(static_cast<double>(v.real));
                else if (v.kind == K::String) value = OleVariant(v.text);
                else if (v.kind == K::Ident && SameText(v.text, "True")) value = OleVariant(true);
                else if (v.kind == K::Ident && SameText(v.text, "False")) value = OleVariant(false);
                else if (v.kind == K::Ident && SameText(v.text, "Null")) value = OleVariant::Null();
                else invalid();
                break;
            default:
                invalid();
        }
        p->set(obj, value);
    }

    // A name without a dot must be found in this root, and so must one that starts with the root's
    // own name. "DM.Query1" with another root's name may wait: if DM or its Query1 does not exist
    // yet, the reference is queued instead of failing.
    void Resolve(const Fixup& f) {
        const std::string& ref = f.reference;
        size_t dot = ref.find('.');
        TComponent* found = nullptr;
        if (dot == std::string::npos) {
            found = FindIn(root_, ref);
            if (!found) throw EReadError("Error reading " + f.what + ": Unresolved reference to " + ref + Where(source_, f.line));
        } else {
            std::string rootName = ref.substr(0, dot), rest = ref.substr(dot + 1);
            if (SameText(rootName, root_->Name())) {
                found = root_->FindComponent(rest);
                if (!found)
                    throw EReadError("Error reading " + f.what + ": Unresolved reference to " + ref + Where(source_, f.line));
            } else {
                TComponent* other = FindGlobalComponentFor(root_, rootName);
                found = other ? other->FindComponent(rest) : nullptr;
                if (!found) {
                    GlobalState& g = Global();
                    std::lock_guard<std::recursive_mutex> guard(g.lock);
                    // The entry keeps the owning component and the root besides the target, so
                    // that FormReaderForget can drop it when either is destroyed.
                    g.pending.push_back({f.target, f.component, root_, f.prop, ref, f.what});
                    return;
                }
            }
        }
        try {
            f.prop->setObject(f.target, found);
        } catch (const Exception& e) {
            throw EReadError("Error reading " + f.what + ": " + e.Message() + Where(source_, f.line));
        }
    }

    TComponent* root_;
    std::string source_;
    std::vector<TComponent*> loaded_;
    std::vector<Fixup> fixups_;
};

}  // namespace

// Called by every component's destructor.
void FormReaderForget(TComponent* component) {
    // Pending entries hold raw pointers. Dropping those of a dying component keeps a later
    // GlobalFixupReferences from setting a property on a freed object, and dropping it from the
    // roots keeps lookups from returning it.
    GlobalState& g = Global();
    std::lock_guard<std::recursive_mutex> guard(g.lock);
    g.roots.erase(std::remove(g.roots.begin(), g.roots.end(), component), g.roots.end());
    g.pending.erase(std::remove_if(g.pending.begin(), g.pending.end(),
                                   [&](const PendingFixup& f) { return f.component == component || f.root == component; }),
                    g.pending.end());
}

TFormObject ParseFormDefinition(std::string_view text, const std::string& source) {
    return Parser(text, source).Definition();
}

// Applies a single definition to an existing component. Unlike InitInheritedComponent, it neither
// registers the root for others nor retries waiting references, so a caller that needs this does
// it afterwards.
void ReadComponentText(TComponent* root, std::string_view text, const std::string& source) {
    Loader loader(root);
    try {
        loader.Read(text, source);
        loader.Finish();
    } catch (...) {
        loader.Abandon();
        throw;
    }
}

// Loads the definitions of the root's class and its ancestors up to, but not including,
// rootAncestor. Returns false and changes nothing when none of these classes has a definition.
bool InitInheritedComponent(TComponent* root, std::string_view rootAncestor) {
    std::vector<const TFormResource*> levels;
    // The walk goes from the most derived class upwards, and classes without a definition are
    // passed over. For C derived from B derived from A, levels holds C, B, A, and the reverse loop
    // below reads A, B, C, so that later levels override earlier ones.
    for (const TClassInfo* c = root->ClassType(); c && !SameText(c->ClassName(), rootAncestor); c = c->ClassParent())
        if (const TFormResource* r = FindFormResourceForClass(c->ClassName())) levels.push_back(r);
    if (levels.empty()) return false;
    Loader loader(root);
    try {
        for (auto it = levels.rbegin(); it != levels.rend(); ++it) loader.Read((*it)->text, (*it)->name);
        loader.Finish();
    } catch (...) {
        loader.Abandon();
        throw;
    }
    // Registered only after a complete load, so a root whose load failed is not offered to others.
    // The retry comes next because other roots may have been waiting for exactly this one.
    RegisterGlobalRoot(root);
    GlobalFixupReferences();
    return true;
}

void RegisterGlobalRoot(TComponent* root) {
    GlobalState& g = Global();
    std::lock_guard<std::recursive_mutex> guard(g.lock);
    // A root registered twice is kept once, at its first position. The position matters, since
    // lookups prefer the earlier of equal candidates.
    if (std::find(g.roots.begin(), g.roots.end(), root) == g.roots.end()) g.roots.push_back(root);
}

void UnregisterGlobalRoot(TComponent* root) {
    GlobalState& g = Global();
    std::lock_guard<std::recursive_mutex> guard(g.lock);
    g.roots.erase(std::remove(g.roots.begin(), g.roots.end(), root), g.roots.end());
}

// Returns the first registered root of that name. Where several may share a name,
// FindGlobalComponentFor chooses by ownership.
TComponent* FindGlobalComponent(std::string_view name) {
    GlobalState& g = Global();
    std::lock_guard<std::recursive_mutex> guard(g.lock);
    for (TComponent* r : g.roots)
        if (SameText(r->Name(), name)) return r;
    return nullptr;
}

// Several roots may have the same name, such as one data module for each open window, so the
// nearest by ownership is chosen. The distance is the number of owner steps from the referrer up
// to the candidate's owner or the candidate itself.
TComponent* FindGlobalComponentFor(const TComponent* referrer, std::string_view name) {
    GlobalState& g = Global();
    std::lock_guard<std::recursive_mutex> guard(g.lock);
    TComponent* best = nullptr;
    size_t bestDistance = SIZE_MAX;
    for (TComponent* r : g.roots) {
        if (!SameText(r->Name(), name)) continue;
        // An unowned root is everybody's; an owned one only counts for what stands below its owner.
        size_t distance = SIZE_MAX - 1;
        if (const TComponent* owner = r->Owner()) {
            // If F and DM are both owned by M, the walk from F reaches M after one step and DM
            // gets distance 1, which beats an unowned root at SIZE_MAX - 1. An owned root that the
            // walk never meets keeps SIZE_MAX, which is not below the starting value, so it is
            // never returned.
            distance = SIZE_MAX;
            size_t d = 0;
            for (const TComponent* c = referrer; c; c = c->Owner(), ++d)
                if (c == owner || c == r) {
                    distance = d;
                    break;
                }
        }
        // Strictly smaller, so among equally near roots the one registered first wins.
        if (distance < bestDistance) {
            best = r;
            bestDistance = distance;
        }
    }
    return best;
}

// Retries every waiting reference and leaves those that still have no target in the queue. Found
// ones are copied out and erased before any setter runs, so a setter that calls back into this
// function does not meet them again.
void GlobalFixupReferences() {
    std::vector<std::pair<PendingFixup, TComponent*>> ready;
    {
        GlobalState& g = Global();
        std::lock_guard<std::recursive_mutex> guard(g.lock);
        for (auto it = g.pending.begin(); it != g.pending.end();) {
            // Only references with a dot are queued, so the split always finds one.
            size_t dot = it->reference.find('.');
            TComponent* other = FindGlobalComponentFor(it->root, it->reference.substr(0, dot));
            TComponent* found = other ? other->FindComponent(it->reference.substr(dot + 1)) : nullptr;
            if (found) {
                ready.emplace_back(*it, found);
                it = g.pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock: a setter may ask for free notification, which may destroy nothing but still
    // must not find the lock held.
    for (auto& [f, found] : ready) f.prop->setObject(f.target, found);
}

std::vector<std::string> PendingGlobalReferences() {
    GlobalState& g = Global();
    std::lock_guard<std::recursive_mutex> guard(g.lock);
    std::vector<std::string> out;
    for (const PendingFixup& f : g.pending) out.push_back(f.root->Name() + "." + f.description + " -> " + f.reference);
    return out;
}

// ---- TReader ----

TReader::TReader(const TFormValue& value, std::string source, TComponent* root)
    : top_{value}, source_(std::move(source)), root_(root), lastLine_(value.line) {
    // The single value is treated as a list of one, so the top level and nested lists are read by
    // the same code. Each frame is a list and the index of its next value; this bottom frame is
    // never popped, which keeps stack_.back() valid.
    stack_.push_back({&top_, 0});
}

void TReader::Fail(const std::string& message) const { throw EReadError(message + Where(source_, Line())); }

int TReader::Line() const {
    const Frame& f = stack_.back();
    // Past the last value there is no line to ask for, so errors such as a missing value point to
    // the value read last.
    return f.index < f.values->size() ? (*f.values)[f.index].line : lastLine_;
}

TReader::TValueType TReader::NextValue() const {
    const Frame& f = stack_.back();
    // vaNull means that the current list is used up, not that a null value follows; EndOfList
    // relies on this.
    if (f.index >= f.values->size()) return TValueType::vaNull;
    const TFormValue& v = (*f.values)[f.index];
    switch (v.kind) {
        case TFormValue::Kind::Integer: return TValueType::vaInt;
        case TFormValue::Kind::Float: return TValueType::vaExtended;
        case TFormValue::Kind::String: return TValueType::vaString;
        case TFormValue::Kind::Ident:
            if (SameText(v.text, "True")) return TValueType::vaTrue;
            if (SameText(v.text, "False")) return TValueType::vaFalse;
            return TValueType::vaIdent;
        case TFormValue::Kind::Set: return TValueType::vaSet;
        case TFormValue::Kind::List: return TValueType::vaList;
        case TFormValue::Kind::Collection: return TValueType::vaCollection;
        case TFormValue::Kind::Binary: return TValueType::vaBinary;
    }
    return TValueType::vaNull;
}

// The one place where the reader moves on. The typed methods check NextValue first and call this
// only when the kind fits, so a failed read leaves the position where it was.
const TFormValue& TReader::Next(const char* expected) {
    Frame& f = stack_.back();
    if (f.index >= f.values->size()) Fail(std::string(expected) + " expected");
    const TFormValue& v = (*f.values)[f.index++];
    lastLine_ = v.line;
    return v;
}

void TReader::ReadListBegin() {
    if (NextValue() != TValueType::vaList) Fail("List expected");
    // Next steps the outer frame past the list before the inner one is pushed. When ReadListEnd
    // pops the inner frame, reading continues with the value after the list.
    const TFormValue& v = Next("List");
    stack_.push_back({&v.list, 0});
}

bool TReader::EndOfList() const { return NextValue() == TValueType::vaNull; }

void TReader::ReadListEnd() {
    // The check keeps the bottom frame in place. Values left unread in the list are an error, so a
    // reader that wants to ignore them must call SkipValue until EndOfList.
    if (stack_.size() < 2) Fail("No list to end");
    if (!EndOfList()) Fail("End of list expected");
    stack_.pop_back();
}

int64_t TReader::ReadInt64() {
    if (NextValue() != TValueType::vaInt) Fail("Integer expected");
    return Next("Integer").integer;
}

int TReader::ReadInteger() {
    // The line is taken before the value is consumed; afterwards Line() would already point to the
    // next value. $FFFFFFFF passes the range check because the parser made it -1, while 4294967295
    // fails.
    int line = Line();
    int64_t n = ReadInt64();
    if (n < INT32_MIN || n > INT32_MAX) throw EReadError("Integer out of range" + Where(source_, line));
    return static_cast<int>(n);
}

long double TReader::ReadFloat() {
    TValueType t = NextValue();
    if (t == TValueType::vaInt) return static_cast<long double>(Next("Number").integer);
    if (t != TValueType::vaExtended) Fail("Number expected");
    return Next("Number").real;
}

std::string TReader::ReadString() {
    if (NextValue() != TValueType::vaString) Fail("String expected");
    return Next("String").text;
}

bool TReader::ReadBoolean() {
    TValueType t = NextValue();
    if (t != TValueType::vaTrue && t != TValueType::vaFalse) Fail("Boolean expected");
    Next("Boolean");
    return t == TValueType::vaTrue;
}

std::string TReader::ReadIdent() {
    // True and False are identifiers too and have value types of their own, so they must be
    // accepted here. The text comes back as spelled in the definition.
    TValueType t = NextValue();
    if (t != TValueType::vaIdent && t != TValueType::vaTrue && t != TValueType::vaFalse) Fail("Identifier expected");
    return Next("Identifier").text;
}

OleVariant TReader::ReadVariant() {
    switch (NextValue()) {
        case TValueType::vaInt: return OleVariant(static_cast<long long>(ReadInt64()));
        case TValueType::vaExtended: return OleVariant(static_cast<double>(ReadFloat()));
        case TValueType::vaString: return OleVariant(ReadString());
        case TValueType::vaTrue: case TValueType::vaFalse: return OleVariant(ReadBoolean());
        default: Fail("Invalid property value");
    }
}

void TReader::SkipValue() { Next("Value"); }

// ---- TWriter ----

TWriter::TWriter() = default;

// Values go into the innermost open list, or to the top level when none is open.
void TWriter::Add(TFormValue value) {
    if (open_.empty()) top_.push_back(std::move(value));
    else open_.back().push_back(std::move(value));
}

void TWriter::WriteListBegin() { open_.emplace_back(); }

void TWriter::WriteListEnd() {
    if (open_.empty()) throw EFilerError("No list to end");
    TFormValue v;
    v.kind = TFormValue::Kind::List;
    // The finished list is taken off open_ before it is added, so that Add puts it into the list
    // around it. Begin, 1, Begin, 2, End, End gives (1 (2)).
    v.list = std::move(open_.back());
    open_.pop_back();
    Add(std::move(v));
}

void TWriter::WriteInteger(int64_t value) {
    TFormValue v;
    v.kind = TFormValue::Kind::Integer;
    v.integer = value;
    Add(std::move(v));
}

void TWriter::WriteString(const std::string& value) {
    TFormValue v;
    v.kind = TFormValue::Kind::String;
    v.text = value;
    Add(std::move(v));
}

void TWriter::WriteBoolean(bool value) { WriteIdent(value ? "True" : "False"); }

void TWriter::WriteIdent(const std::string& value) {
    TFormValue v;
    v.kind = TFormValue::Kind::Ident;
    v.text = value;
    Add(std::move(v));
}

// One value stands for itself; none or several are wrapped in a list, so writing 1 and 'a' without
// a list gives the same as (1 'a'). A list still open is an error because its values would be
// lost.
TFormValue TWriter::Value() const {
    if (!open_.empty()) throw EFilerError("List not ended");
    if (top_.size() == 1) return top_.front();
    TFormValue v;
    v.kind = TFormValue::Kind::List;
    v.list = top_;
    return v;
}

namespace {
void AppendQuoted(std::string& out, const std::string& text) {
    // The loop below writes nothing for an empty text, and the parser needs at least one quoted
    // part.
    if (text.empty()) {
        out += "''";
        return;
    }
    bool inQuote = false;
    // Taken as unsigned, because bytes of 128 and above would be negative in a signed char and
    // would be written as codes. They stay inside the quotes, so UTF-8 sequences remain whole.
    for (unsigned char ch : text) {
        // Control characters end the quoted part and are written as codes: a, 13, 10, b becomes
        // 'a'#13#10'b'. The parser joins such parts again only when nothing stands between them.
        if (ch < 32) {
            if (inQuote) out += '\'';
            inQuote = false;
            out += '#' + std::to_string(static_cast<int>(ch));
            continue;
        }
        if (!inQuote) out += '\'';
        inQuote = true;
        if (ch == '\'') out += "''";
        else out += static_cast<char>(ch);
    }
    if (inQuote) out += '\'';
}
}  // namespace

// Writes a value in the form that the parser reads. Only the kinds that the TWriter methods above
// build are covered; Float, Set, Collection and Binary throw.
std::string FormValueText(const TFormValue& value) {
    std::string out;
    switch (value.kind) {
        case TFormValue::Kind::Integer: out = std::to_string(value.integer); break;
        case TFormValue::Kind::String: AppendQuoted(out, value.text); break;
        case TFormValue::Kind::Ident: out = value.text; break;
        case TFormValue::Kind::List:
            out = "(";
            for (size_t i = 0; i < value.list.size(); ++i) {
                if (i) out += ' ';
                out += FormValueText(value.list[i]);
            }
            out += ")";
            break;
        default: throw EFilerError("Value cannot be written");
    }
    return out;
}

std::vector<TFormValue::Property> WriteDefinedProperties(const TObject* object) {
    std::vector<TFormValue::Property> out;
    const TClassInfo* cls = ClassInfoOfObject(object);
    // Ancestors first, as the class library's filer calls the inherited DefineProperties first.
    std::vector<const TClassInfo*> chain;
    for (const TClassInfo* c = cls; c; c = c->ClassParent()) chain.insert(chain.begin(), c);
    for (const TClassInfo* c : chain)
        for (const TDefinedProperty& d : c->defined_) {
            // A property without a hasData function is written every time; with one, the object
            // decides whether there is anything to store.
            if (!d.write || (d.hasData && !d.hasData(object))) continue;
            TWriter w;
            d.write(object, w);
            // Value throws if the write function left a list open, so an incomplete value ends the
            // whole call rather than being returned.
            out.push_back({d.name, w.Value(), 0});
        }
    return out;
}
