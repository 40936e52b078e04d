// Property paths and values; see LangCommon.h. Leans on the type information and its identifier maps.
#include "core/LangCommon.h"

#include "platform/rtl/SysUtils.h"

TObject* GetObjectProperty(const TObject* object, const std::string& name) {
    if (!object || name.empty()) return nullptr;
    const TPropInfo* p = GetPropInfo(object, name);
    if (!p || p->Kind() != tkClass || !p->getObject) return nullptr;
    return p->getObject(object);
}

void SetPropertyPath(TObject* object, const std::string& path, const OleVariant& value) {
    if (!object) throw EPropertyError("Property " + path + " does not exist");
    size_t dot = path.find('.');
    if (dot != std::string::npos) {
        std::string head = path.substr(0, dot);
        TObject* inner = GetObjectProperty(object, head);
        if (!inner) throw EPropertyError("Property " + head + " does not exist");
        SetPropertyPath(inner, path.substr(dot + 1), value);
        return;
    }
    const TPropInfo* p = GetPropInfo(object, path);
    if (!p) return;
    const OleVariant& v = value.Deref();
    TTypeKind kind = p->Kind();
    if (kind == tkInteger && HasIdentMap(p->TypeName()) && v.IsText()) {
        int64_t number = 0;
        if (IdentToInt(p->TypeName(), Trim(v.AsString()), number)) {
            SetPropValue(object, p, OleVariant(static_cast<long long>(number)));
            return;
        }
    }
    // A number is an ordinal already; only texts name elements (a Boolean variant converts as it is).
    if ((kind == tkEnumeration || kind == tkSet) && v.IsText()) {
        SetPropValue(object, p, OleVariant(Trim(v.AsString())));
        return;
    }
    SetPropValue(object, p, v);
}

bool SetPropertyValue(TObject* object, const std::string& path, const OleVariant& value) {
    try {
        SetPropertyPath(object, path, value);
        return true;
    } catch (...) {
        // The caller asked for a yes or no: a text that no property can take is reported by the result.
        return false;
    }
}
